/*
 * Fades a child tree's live pose in over a frozen one. SetDestBones provides the output pose and
 * the snapshot, StartTransition copies the output into the snapshot and sets the weight to 0, and
 * Update raises the weight. CalcBones lets the child write the output first and then blends the
 * snapshot into it. Without both poses no fade starts and CalcBones returns 0.
 */
#include "anim/animtreetransition.h"

#include "anim/animtable.h"
#include "anim/cs_skelanim.h"

namespace {
NomvexClassTable gTransitionClass;
}  // namespace

void AnimTreeTransition::SetDestBones(BoneArray* dest, BoneArray** temporaries, int count, BoneArray* provided) {
  BoneArray* snapshot = dest && count > 0 && temporaries ? temporaries[0] : nullptr;
  if (snapshot && mpSnapshot && snapshot != mpSnapshot && mWeight < 1.0f) {
    // A change of skeleton (level of detail) mid-fade: the new snapshot takes the old
    // one's pose bone by bone type, so the fade carries on.
    const s16* table = AnimTableMgr::GetTranslationTable(snapshot, mpSnapshot);
    if (table) {
      const u32 n = BoneArray_NumBones(snapshot), old = BoneArray_NumBones(mpSnapshot);
      for (u32 i = 0; i < n; ++i) {
        const s16 j = table[i];
        // A bone with no counterpart in the old skeleton keeps what the new snapshot already held.
        if (j < 0 || (u32)j >= old) continue;
        const SkelBone* from = BoneArray_Bone(mpSnapshot, (u32)j);
        SkelBone* to = BoneArray_Bone(snapshot, i);
        if (i == 0) to->pos = from->pos;
        to->rot = from->rot;
      }
    } else {
      mWeight = 1.0f;  // no way to carry the old pose over: the fade ends
    }
  }
  mpDest = dest;
  mpSnapshot = snapshot;
  if (!mpChild) return;
  if (snapshot)
    mpChild->SetDestBones(dest, count > 1 ? temporaries + 1 : nullptr, count - 1, provided);
  else
    mpChild->SetDestBones(dest, nullptr, 0, dest ? provided : nullptr);
}

void AnimTreeTransition::StartTransition(float seconds) {
  if (!mpDest || !mpSnapshot) return;
  // mpDest still holds the last evaluated pose, so the copy has to come before the child writes
  // there again.
  BoneArray_CopyBones(mpSnapshot, mpDest);
  mWeight = 0.0f;
  // A fade of 0.2 seconds gives a rate of 5: each update of 0.02 adds 0.1.
  mRate = 1.0f / seconds;
}

int AnimTreeTransition::Update(float dt) {
  // The weight isn't clamped. From 1 upwards CalcBones skips the blend and the child's pose stands
  // alone.
  mWeight += mRate * dt;
  return mpChild ? mpChild->Update(dt) : 0;
}

int AnimTreeTransition::CalcBones(const float* weights, int which) {
  if (!mpDest || !mpSnapshot || !mpChild) return 0;
  if (!mpChild->CalcBones(weights, which)) return 0;
  if (mWeight < 1.0f) BoneArray_Blend(mpDest, mpSnapshot, mpDest, mWeight);
  return 1;
}

VM::VMObject* AnimTreeTransition::GetNomvexClass() {
  return gTransitionClass.Get([](VM::VMObject* table) {
    DScriptMgr::AddClassFunction(table, "start", "animtreetransition_start", 2, &DStart, nullptr);
  });
}

void AnimTreeTransition::DestroyNomvexClass() { gTransitionClass.Destroy(); }

void AnimTreeTransition::DStart(int nargs, int result) {
  VM::ReturnNil(result);
  if (nargs != 2 || VM::mpStack[1].type != VM::TYPE_NUMBER) {
    VM::Error("*** AnimTreeTransition::DStart - Error, syntax is transition:start(time) ***\n");
    return;
  }
  auto* transition = static_cast<AnimTreeTransition*>(GetThis(kTypeCrc));
  if (transition) transition->StartTransition(VM::GetNumber(&VM::mpStack[1]));
}
