// The blend-tree root: cross-fades from a frozen pose (the snapshot of the last
// evaluation) to its child's live pose.
#pragma once
#include "anim/animtreeskelanim.h"

class AnimTreeTransition : public AnimTreeBase {
 public:
  static constexpr int kTypeCrc = (int)0xABCFB10D;  // "animtreetransition"

  explicit AnimTreeTransition(AnimTreeBase* child) : mpChild(child) {}
  int IsNomvexType(int typeCrc) override { return typeCrc == kTypeCrc || AnimTreeBase::IsNomvexType(typeCrc); }
  VM::VMObject* GetNomvexClass() override;
  int Update(float dt) override;
  int IsTemporaryNeeded() override { return mpChild ? mpChild->IsTemporaryNeeded() : 0; }
  // Keeps the first spare pose as its snapshot and hands the rest, with the lent pose,
  // to the child; a cross-fade under way carries on in the new snapshot.
  void SetDestBones(BoneArray* dest, BoneArray** temporaries, int count, BoneArray* provided) override;
  int CalcBones(const float* weights, int which) override;
  // Freezes the pose of the last evaluation and fades to the live one over that time.
  void StartTransition(float seconds);

  static void DestroyNomvexClass();
  static void DStart(int nargs, int result);

  AnimTreeBase* mpChild;
  BoneArray* mpDest = nullptr;
  BoneArray* mpSnapshot = nullptr;
  float mWeight = 1.0f;  // 0 shows the snapshot, 1 the live pose
  float mRate = 0.0f;    // per second
};
