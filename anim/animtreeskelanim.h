// Blend-tree nodes: a character's pose is computed by a small tree. Leaves sample
// skeletal animations into a pose; inner nodes combine their children's poses: the
// masker replaces chosen bones by a second animation with per-bone weights, the
// weapon-aim node bends the arms, the adder multiplies additive rotations on (the
// transition at the root lives in animtreetransition.h).
//
// A tree evaluates in two passes each frame: Update(dt) moves time and collects note
// flags, CalcBones writes the poses bottom-up. Nodes own nothing they are given:
// children, poses and animations belong to the character. Every node is a script
// object; the leaf, the masker and the transition carry script methods.
#pragma once
#include "anim/notetrack.h"
#include "core/types.h"
#include "script/dscriptmgr.h"

struct BoneArray;
struct CharacterBlendMaskDesc;
struct SkelAnim;

class AnimTreeBase : public NomvexObject {
 public:
  static constexpr int kTypeCrc = 0x7AC9245A;

  AnimTreeBase() = default;
  ~AnimTreeBase() override = default;
  int IsNomvexType(int typeCrc) override { return typeCrc == kTypeCrc || NomvexObject::IsNomvexType(typeCrc); }
  // Moves time on; returns the note flags fired.
  virtual int Update(float /*dt*/) { return 0; }
  // Whether the node needs a spare pose of its own while it evaluates.
  virtual int IsTemporaryNeeded() { return 0; }
  // Where to write the pose, spare poses to take from (count of them) and a spare pose
  // the parent lends (may be null).
  virtual void SetDestBones(BoneArray* /*dest*/, BoneArray** /*temporaries*/, int /*count*/, BoneArray* /*provided*/) {}
  // Writes the pose into the destination; 1 when it wrote one.
  virtual int CalcBones(const float* /*weights*/, int /*which*/) { return 0; }
};

// The leaf: plays one skeletal animation.
class AnimTreeSkelAnim : public AnimTreeBase {
 public:
  static constexpr int kTypeCrc = (int)0xF6C9AB74;  // "animtreeskelanim"
  static constexpr u32 kPaused = 1, kLoop = 2, kEnd = 4;
  static constexpr u32 kMaxBones = 64;

  AnimTreeSkelAnim(NoteCallback cb, void* data);
  int IsNomvexType(int typeCrc) override { return typeCrc == kTypeCrc || AnimTreeBase::IsNomvexType(typeCrc); }
  VM::VMObject* GetNomvexClass() override;
  int Update(float dt) override;
  void SetDestBones(BoneArray* dest, BoneArray** temporaries, int count, BoneArray* provided) override;
  int CalcBones(const float* weights, int which) override;

  // Null clears.
  void SetAnim(const SkelAnim* anim);
  // Seconds; 0 without animation.
  float GetDuration() const;

  static void DestroyNomvexClass();
  static void DSetAnim(int nargs, int result);
  static void DSetPause(int nargs, int result);
  static void DSetLoop(int nargs, int result);
  static void DSetSpeed(int nargs, int result);
  static void DSetTime(int nargs, int result);
  static void DGetTime(int nargs, int result);
  static void DGetDuration(int nargs, int result);

  const SkelAnim* mpAnim = nullptr;
  BoneArray* mpDest = nullptr;
  const s16* mpTranslation = nullptr;
  float mTime = 0.0f;  // normalised, 0 to 1
  float mSpeed = 1.0f;
  u32 mFlags = 0;
  u16 mCursors[3 * kMaxBones] = {};
  NoteCallback mpNoteCB;
  void* mpNoteData;

 private:
  void ResetCursors();
};

// Shared by the masker and the adder: two children evaluated into the destination and
// a spare pose of the node's own.
class AnimTreeTwoChildren : public AnimTreeBase {
 public:
  static constexpr u32 kBFirst = 1, kPassNotesA = 2, kPassNotesB = 4;

  AnimTreeTwoChildren(AnimTreeBase* a, AnimTreeBase* b) : mpA(a), mpB(b) {}
  int Update(float dt) override;
  int IsTemporaryNeeded() override { return 1; }
  void SetDestBones(BoneArray* dest, BoneArray** temporaries, int count, BoneArray* provided) override;

  AnimTreeBase* mpA;
  AnimTreeBase* mpB;
  BoneArray* mpDest = nullptr;
  BoneArray* mpTemp = nullptr;
  u32 mFlags = 0;
  int mNotesA = 0;
  int mNotesB = 0;

 protected:
  // Evaluates both children (B first when its bit is set) into the destination and
  // the spare pose, each with the given weights; sets which wrote.
  void CalcChildren(const float* weights, int* wroteA, int* wroteB);
};

class AnimTreeMasker : public AnimTreeTwoChildren {
 public:
  static constexpr int kTypeCrc = (int)0xF104A9C4;  // "animtreemasker"

  AnimTreeMasker(AnimTreeBase* main, AnimTreeBase* mask) : AnimTreeTwoChildren(main, mask) {}
  int IsNomvexType(int typeCrc) override { return typeCrc == kTypeCrc || AnimTreeBase::IsNomvexType(typeCrc); }
  VM::VMObject* GetNomvexClass() override;
  void SetDestBones(BoneArray* dest, BoneArray** temporaries, int count, BoneArray* provided) override;
  int CalcBones(const float* weights, int which) override;
  // Null clears.
  void SetMask(const CharacterBlendMaskDesc* mask);

  static void DestroyNomvexClass();
  static void DSetMask(int nargs, int result);

  const CharacterBlendMaskDesc* mpMask = nullptr;
  const float* mpWeights = nullptr;
};

class AnimTreeAdder : public AnimTreeTwoChildren {
 public:
  AnimTreeAdder(AnimTreeBase* base, AnimTreeBase* additive) : AnimTreeTwoChildren(base, additive) {}
  int CalcBones(const float* weights, int which) override;
};

class AnimTreeWeaponAim : public AnimTreeBase {
 public:
  static constexpr int kRUpperArm = 57, kLUpperArm = 38, kRForeArm = 58, kLForeArm = 39;

  explicit AnimTreeWeaponAim(AnimTreeBase* child) : mpChild(child) {}
  int Update(float dt) override { return mpChild ? mpChild->Update(dt) : 0; }
  int IsTemporaryNeeded() override { return mpChild ? mpChild->IsTemporaryNeeded() : 0; }
  void SetDestBones(BoneArray* dest, BoneArray** temporaries, int count, BoneArray* provided) override;
  int CalcBones(const float* weights, int which) override;

  AnimTreeBase* mpChild;
  BoneArray* mpDest = nullptr;
  s32 mRUpperArm = -1, mLUpperArm = -1, mRForeArm = -1, mLForeArm = -1;
  s32 mRightArm = 0, mLeftArm = 0;  // switches
  float mArmAngle = 0.0f;           // radians, both arms
  float mRForeArmAngle = 0.0f, mLForeArmAngle = 0.0f;

 private:
  void Aim(s32 upper, s32 fore, float foreAngle);
};
