/*
 * Implements the nodes of a pose tree: leaves play one animation each, inner nodes merge or bend
 * what their children wrote. SetDestBones must run first and hands out the poses from the root
 * down. Update moves the clocks and returns note flags; CalcBones then fills the poses from the
 * leaves up, and its result tells the parent whether a pose was written. A node with two children
 * sends A to the destination and B to a spare pose, then combines both in the destination. Script
 * calls reach the same fields through the static D functions.
 */
#include "anim/animtreeskelanim.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "anim/animtable.h"
#include "anim/cs_skelanim.h"
#include "core/reversecrc32mgr.h"
#include "platform/os/os.h"
#include "resources/db.h"
#include "resources/descmgr.h"

namespace {

NomvexClassTable gLeafClass;
NomvexClassTable gMaskerClass;

// The text behind a CRC for messages.
const char* CrcName(u32 crc) { return Corvanth::ReverseCrc32Mgr::Instance()->Get(Corvanth::Crc32::FromValue(crc)); }

void SetQ(be_Q& out, const Q_t& q) {
  out.x = q.x;
  out.y = q.y;
  out.z = q.z;
  out.w = q.w;
}

}  // namespace

// ---- The leaf ------------------------------------------------------------------------

AnimTreeSkelAnim::AnimTreeSkelAnim(NoteCallback cb, void* data) : mpNoteCB(cb), mpNoteData(data) {}

void AnimTreeSkelAnim::ResetCursors() { std::memset(mCursors, 0, sizeof mCursors); }

void AnimTreeSkelAnim::SetDestBones(BoneArray* dest, BoneArray**, int, BoneArray*) {
  if (dest && BoneArray_NumBones(dest) > kMaxBones) {
    // The key cursors have room for 64 bones: a bigger skeleton is not animated.
    OSReport("AnimTreeSkelAnim::SetDestBones - a skeleton of %u bones is more than %u, not animated\n",
             BoneArray_NumBones(dest), kMaxBones);
    dest = nullptr;
  }
  if (!dest) {
    mpDest = nullptr;
    mpTranslation = nullptr;
    return;
  }
  // Runs before mpDest changes, since it compares the old skeleton with the new one: equal
  // bone-type hashes keep the table. With no animation set, the lookup is left to SetAnim.
  if (mpAnim && (!mpDest || BoneArray_BoneTypesHash(mpDest) != BoneArray_BoneTypesHash(dest)))
    mpTranslation = AnimTableMgr::GetTranslationTable(dest, mpAnim);
  mpDest = dest;
  ResetCursors();
}

void AnimTreeSkelAnim::SetAnim(const SkelAnim* anim) {
  // The table is kept only when the old and new animations share a bone-type hash, so this test
  // must precede the assignment to mpAnim. A null table, as after a failed lookup, is asked for
  // again.
  if (mpDest && anim && !(mpAnim && mpTranslation && SkelAnim_BoneTypesHash(mpAnim) == SkelAnim_BoneTypesHash(anim)))
    mpTranslation = AnimTableMgr::GetTranslationTable(mpDest, anim);
  mpAnim = anim;
  mTime = 0.0f;
  ResetCursors();
  mFlags &= ~kEnd;
}

float AnimTreeSkelAnim::GetDuration() const { return mpAnim ? SkelAnim_Duration(mpAnim) / 4800.0f : 0.0f; }

int AnimTreeSkelAnim::Update(float dt) {
  if ((mFlags & kPaused) || !mpAnim) return 0;
  const float duration = SkelAnim_Duration(mpAnim);
  if (duration <= 0.0f) return 0;
  const float old = mTime;
  // mTime is a fraction of the duration, while dt is in seconds and the duration in ticks: 0.5 s
  // at speed 1 in an animation of 9600 ticks adds 2400 / 9600 = 0.25.
  mTime += 4800.0f * dt * mSpeed / duration;
  if (mTime >= 1.0f) {
    mFlags |= kEnd;
    if (mFlags & kLoop) {
      mTime -= 1.0f;
      ResetCursors();
    } else {
      mTime = 1.0f;
      // The pause is tested only on entry, so this last step still runs the notetrack below; later
      // calls return at the top.
      mFlags |= kPaused;
    }
  }
  const AnimTrack* notes = SkelAnim_Notetrack(mpAnim);
  if (!notes) return 0;
  const float start = SkelAnim_StartTime(mpAnim);
  int flags = 0;
  // Both times are in ticks and include the start time. After a loop the new time is below the old
  // one: with start 100, duration 1000 and mTime going from 0.95 to 0.05, the call gets 150 and
  // 1050.
  Notetrack_Interp(notes, start + mTime * duration, start + old * duration, duration, &flags, mpNoteCB, mpNoteData, 0);
  return flags;
}

int AnimTreeSkelAnim::CalcBones(const float*, int) {
  // Without a translation table (the manager's cache full) nothing is sampled.
  if (!mpAnim || !mpDest || !mpTranslation) return 0;
  // kPaused is not tested, so a paused leaf keeps writing the pose of its held time.
  BoneArray_AnimateFast(mpDest, mpAnim, mpTranslation, SkelAnim_StartTime(mpAnim) + mTime * SkelAnim_Duration(mpAnim),
                        mCursors);
  return 1;
}

VM::VMObject* AnimTreeSkelAnim::GetNomvexClass() {
  return gLeafClass.Get([](VM::VMObject* table) {
    DScriptMgr::AddClassFunction(table, "setanim", "animtreeskelanim_setanim", 2, &DSetAnim, nullptr);
    DScriptMgr::AddClassFunction(table, "setpause", "animtreeskelanim_setpause", 2, &DSetPause, nullptr);
    DScriptMgr::AddClassFunction(table, "setloop", "animtreeskelanim_setloop", 2, &DSetLoop, nullptr);
    DScriptMgr::AddClassFunction(table, "setspeed", "animtreeskelanim_setspeed", 2, &DSetSpeed, nullptr);
    DScriptMgr::AddClassFunction(table, "settime", "animtreeskelanim_settime", 2, &DSetTime, nullptr);
    DScriptMgr::AddClassFunction(table, "gettime", "animtreeskelanim_gettime", 1, &DGetTime, nullptr);
    DScriptMgr::AddClassFunction(table, "getduration", "animtreeskelanim_getduration", 1, &DGetDuration, nullptr);
  });
}

void AnimTreeSkelAnim::DestroyNomvexClass() { gLeafClass.Destroy(); }

namespace {

AnimTreeSkelAnim* Leaf() { return static_cast<AnimTreeSkelAnim*>(NomvexObject::GetThis(AnimTreeSkelAnim::kTypeCrc)); }

// A flag argument of a boolean setter: 1, 0, or -1 when it is no boolean.
int BoolArg(int nargs) {
  if (nargs != 2 || VM::mpStack[1].type != VM::TYPE_BOOLEAN) return -1;
  return VM::mpStack[1].payload ? 1 : 0;
}

void SetNumberFromScript(int nargs, float AnimTreeSkelAnim::*field, const char* syntax) {
  if (nargs != 2 || VM::mpStack[1].type != VM::TYPE_NUMBER) {
    VM::Error("*** %s ***\n", syntax);
    return;
  }
  if (AnimTreeSkelAnim* leaf = Leaf()) leaf->*field = VM::GetNumber(&VM::mpStack[1]);
}

void SetFlagFromScript(int nargs, u32 bit, const char* syntax) {
  const int on = BoolArg(nargs);
  if (on < 0) {
    VM::Error("*** %s ***\n", syntax);
    return;
  }
  AnimTreeSkelAnim* leaf = Leaf();
  if (!leaf) return;
  if (on)
    leaf->mFlags |= bit;
  else
    leaf->mFlags &= ~bit;
}

}  // namespace

void AnimTreeSkelAnim::DSetAnim(int nargs, int result) {
  VM::ReturnNil(result);
  const VM::VarType* arg = nargs == 2 ? &VM::mpStack[1] : nullptr;
  if (!arg || (arg->type != VM::TYPE_NIL && arg->type != VM::TYPE_USERDATA)) {
    VM::Error("*** AnimTreeSkelAnim::DSetAnim - Error, syntax is treeanim:setanim('animation_name'/nil) ***\n");
    return;
  }
  AnimTreeSkelAnim* leaf = Leaf();
  if (!leaf) return;
  if (arg->type == VM::TYPE_NIL) {
    leaf->SetAnim(nullptr);
    return;
  }
  const SkelAnim* anim = static_cast<const SkelAnim*>(DB_GetSkelAnim(arg->payload));
  // An id without an animation leaves the current one playing; only nil clears it.
  if (!anim) {
    VM::Error("*** AnimTreeSkelAnim::DSetAnim - Error, couldn't find animation '%s' ***\n", CrcName(arg->payload));
    return;
  }
  leaf->SetAnim(anim);
}

void AnimTreeSkelAnim::DSetPause(int nargs, int result) {
  VM::ReturnNil(result);
  // Unpausing a leaf that stopped at 1 makes the next Update stop it again at positive speed,
  // unless it now loops or settime moved it back. With looping, a step of 0.25 goes to 1.25 and on
  // to 0.25.
  SetFlagFromScript(nargs, kPaused, "AnimTreeSkelAnim::DSetPause - Error, syntax is treeanim:setpause(true/false)");
}

void AnimTreeSkelAnim::DSetLoop(int nargs, int result) {
  VM::ReturnNil(result);
  SetFlagFromScript(nargs, kLoop, "AnimTreeSkelAnim::DSetLoop - Error, syntax is treeanim:setloop(true/false)");
}

void AnimTreeSkelAnim::DSetSpeed(int nargs, int result) {
  VM::ReturnNil(result);
  SetNumberFromScript(nargs, &AnimTreeSkelAnim::mSpeed,
                      "AnimTreeSkelAnim::DSetSpeed - Error, syntax is treeanim:setspeed(speed)");
}

// Stores the normalised time, not seconds: in an animation whose getduration is 12, second 3 is
// settime(0.25).
void AnimTreeSkelAnim::DSetTime(int nargs, int result) {
  VM::ReturnNil(result);
  SetNumberFromScript(nargs, &AnimTreeSkelAnim::mTime,
                      "AnimTreeSkelAnim::DSetTime - Error, syntax is treeanim:settime(time)");
}

void AnimTreeSkelAnim::DGetTime(int, int result) {
  AnimTreeSkelAnim* leaf = Leaf();
  VM::ReturnNumber(result, leaf ? leaf->mTime : 0.0f);
}

void AnimTreeSkelAnim::DGetDuration(int, int result) {
  AnimTreeSkelAnim* leaf = Leaf();
  VM::ReturnNumber(result, leaf ? leaf->GetDuration() : 0.0f);
}

// ---- Two children ------------------------------------------------------------------

int AnimTreeTwoChildren::Update(float dt) {
  // Both children are updated whatever the flags, so their clocks keep running; the two pass bits
  // only choose whose notes go up, and without them the result is 0.
  mNotesA = mpA ? mpA->Update(dt) : 0;
  mNotesB = mpB ? mpB->Update(dt) : 0;
  return ((mFlags & kPassNotesA) ? mNotesA : 0) | ((mFlags & kPassNotesB) ? mNotesB : 0);
}

void AnimTreeTwoChildren::SetDestBones(BoneArray* dest, BoneArray** temporaries, int count, BoneArray* provided) {
  mpDest = dest;
  mFlags &= ~kBFirst;
  if (!dest) {
    mpTemp = nullptr;
    if (mpA) mpA->SetDestBones(nullptr, nullptr, 0, nullptr);
    if (mpB) mpB->SetDestBones(nullptr, nullptr, 0, nullptr);
    return;
  }
  // The spare pose: the lent one, else the first of the list (the rest is passed on).
  if (provided) {
    mpTemp = provided;
  } else if (count > 0 && temporaries) {
    mpTemp = temporaries[0];
    ++temporaries;
    --count;
  } else {
    // With no spare pose, B gets a null destination and writes nothing, so the node gives A's pose
    // alone.
    mpTemp = nullptr;
  }
  if (count <= 0) temporaries = nullptr;
  // A runs first and may use B's pose as scratch, since B fills it only afterwards. A masker whose
  // A is another masker of two leaves thus needs one spare pose in all: the inner one borrows
  // mpTemp for its B and writes the destination, then the outer B overwrites mpTemp.
  if (mpA && mpA->IsTemporaryNeeded()) {
    mpA->SetDestBones(dest, temporaries, count, mpTemp);
    if (mpB) mpB->SetDestBones(mpTemp, temporaries, count, nullptr);
  } else if (mpB && mpB->IsTemporaryNeeded()) {
    // B evaluates first and uses the destination before A writes there.
    mFlags |= kBFirst;
    if (mpA) mpA->SetDestBones(dest, temporaries, count, nullptr);
    mpB->SetDestBones(mpTemp, temporaries, count, dest);
  } else {
    if (mpA) mpA->SetDestBones(dest, temporaries, count, nullptr);
    if (mpB) mpB->SetDestBones(mpTemp, temporaries, count, nullptr);
  }
}

void AnimTreeTwoChildren::CalcChildren(const float* weights, int* wroteA, int* wroteB) {
  *wroteA = *wroteB = 0;
  // The order must match the lending done in SetDestBones, or one child would overwrite the
  // other's finished pose.
  if (mFlags & kBFirst) {
    if (mpB) *wroteB = mpB->CalcBones(weights, 1);
    if (mpA) *wroteA = mpA->CalcBones(weights, 0);
  } else {
    if (mpA) *wroteA = mpA->CalcBones(weights, 0);
    if (mpB) *wroteB = mpB->CalcBones(weights, 1);
  }
}

// ---- The masker ---------------------------------------------------------------------

void AnimTreeMasker::SetDestBones(BoneArray* dest, BoneArray** temporaries, int count, BoneArray* provided) {
  // The base call comes first because it stores the mpDest that the weights are looked up for.
  AnimTreeTwoChildren::SetDestBones(dest, temporaries, count, provided);
  mpWeights = mpMask && mpDest ? AnimTableMgr::GetMask(mpMask, mpDest) : nullptr;
}

void AnimTreeMasker::SetMask(const CharacterBlendMaskDesc* mask) {
  mpMask = mask;
  mpWeights = mpMask && mpDest ? AnimTableMgr::GetMask(mpMask, mpDest) : nullptr;
}

int AnimTreeMasker::CalcBones(const float*, int) {
  if (!mpDest) return 0;
  // Without weights the mask animation is not evaluated.
  if (!mpMask || !mpWeights) return mpA ? mpA->CalcBones(nullptr, 0) : 0;
  int a, b;
  CalcChildren(mpWeights, &a, &b);
  if (a && b) {
    BoneArray_Mask(mpDest, mpDest, mpTemp, mpWeights);
    return 1;
  }
  // Only B wrote, and its pose lies in the spare one, so it is copied to where the parent looks.
  // When only A wrote, its pose is already there.
  if (b) {
    BoneArray_CopyBones(mpDest, mpTemp);
    return 1;
  }
  return a;
}

VM::VMObject* AnimTreeMasker::GetNomvexClass() {
  return gMaskerClass.Get([](VM::VMObject* table) {
    DScriptMgr::AddClassFunction(table, "setmask", "animtreemasker_setmask", 2, &DSetMask, nullptr);
  });
}

void AnimTreeMasker::DestroyNomvexClass() { gMaskerClass.Destroy(); }

void AnimTreeMasker::DSetMask(int nargs, int result) {
  VM::ReturnNil(result);
  const VM::VarType* arg = nargs == 2 ? &VM::mpStack[1] : nullptr;
  if (!arg || (arg->type != VM::TYPE_NIL && arg->type != VM::TYPE_USERDATA)) {
    VM::Error("*** AnimTreeMasker::DSetMask - Error, syntax is masker:setmask('mask_name') ***\n");
    return;
  }
  AnimTreeMasker* masker = static_cast<AnimTreeMasker*>(GetThis(kTypeCrc));
  if (!masker) return;
  if (arg->type == VM::TYPE_NIL) {
    masker->SetMask(nullptr);
    return;
  }
  const auto* mask =
      static_cast<const CharacterBlendMaskDesc*>(DescMgr::FindID(arg->payload, (int)kCharacterBlendMaskType));
  if (!mask) {
    VM::Error("*** AnimTreeMasker::DSetMask - Error, couldn't find mask named '%s' ***\n", CrcName(arg->payload));
    return;
  }
  masker->SetMask(mask);
}

// ---- The adder ----------------------------------------------------------------------

int AnimTreeAdder::CalcBones(const float* weights, int) {
  if (!mpDest) return 0;
  int a, b;
  CalcChildren(weights, &a, &b);
  if (a && b) {
    BoneArray_Add(mpDest, mpDest, mpTemp);
    return 1;
  }
  // B alone is passed on as it stands, without a base to add it to.
  if (b) {
    BoneArray_CopyBones(mpDest, mpTemp);
    return 1;
  }
  return a;
}

// ---- Weapon aim ---------------------------------------------------------------------

void AnimTreeWeaponAim::SetDestBones(BoneArray* dest, BoneArray** temporaries, int count, BoneArray* provided) {
  mpDest = dest;
  // Cleared first so that a skeleton lacking an arm bone keeps -1 instead of an index into the
  // previous skeleton.
  mRUpperArm = mLUpperArm = mRForeArm = mLForeArm = -1;
  if (dest) {
    // The last bone of each type wins.
    for (u32 i = 0, n = BoneArray_NumBones(dest); i < n; ++i) {
      const int type = BoneArray_Bone(dest, i)->type;
      if (type == kRUpperArm) mRUpperArm = (s32)i;
      if (type == kLUpperArm) mLUpperArm = (s32)i;
      if (type == kRForeArm) mRForeArm = (s32)i;
      if (type == kLForeArm) mLForeArm = (s32)i;
    }
  }
  if (mpChild) mpChild->SetDestBones(dest, temporaries, count, provided);
}

void AnimTreeWeaponAim::Aim(s32 upper, s32 fore, float foreAngle) {
  SkelBone* arm = BoneArray_Bone(mpDest, (u32)upper);
  Q_t q = {0, 0, 0, 1};
  // q becomes the product of the ancestors' rotations, nearest first up to the root, read from the
  // pose the child has just written. An arm without a parent leaves it at identity.
  for (u32 p = arm->parent; p != kSkelBoneNoParent; p = BoneArray_Bone(mpDest, p)->parent) {
    const Q_t ancestor = BoneArray_Bone(mpDest, p)->rot.get();
    Q_MulQ(&q, &q, &ancestor);
  }
  const Q_t rot = arm->rot.get();
  Q_t absolute;
  // Taken from the rotation before the bend, so the forearm's axis does not depend on mArmAngle.
  Q_MulQ(&absolute, &rot, &q);
  const V_t x = {1, 0, 0};
  V_t axis;
  Q_RotateV(&q, &x, &axis);
  // Axis and angle become a quaternion through the half angle: a right angle gives the sine and
  // cosine of 45 degrees, both about 0.707. At angle 0 the bend is the identity and the arm keeps
  // its rotation.
  const float s = std::sin(mArmAngle * 0.5f);
  const Q_t bend = {axis.x * s, axis.y * s, axis.z * s, std::cos(mArmAngle * 0.5f)};
  Q_t out;
  Q_MulQ(&out, &rot, &bend);
  SetQ(arm->rot, out);
  // The upper arm is already stored; the forearm bends only for an angle above 0.
  if (fore < 0 || foreAngle <= 0.0f) return;
  SkelBone* forearm = BoneArray_Bone(mpDest, (u32)fore);
  Q_RotateV(&absolute, &x, &axis);
  const float fs = std::sin(foreAngle * 0.5f);
  const Q_t foreBend = {axis.x * fs, axis.y * fs, axis.z * fs, std::cos(foreAngle * 0.5f)};
  const Q_t foreRot = forearm->rot.get();
  Q_MulQ(&out, &foreRot, &foreBend);
  SetQ(forearm->rot, out);
}

int AnimTreeWeaponAim::CalcBones(const float* weights, int which) {
  const int wrote = mpChild ? mpChild->CalcBones(weights, which) : 0;
  // Bending needs a fresh pose: Aim multiplies onto the stored rotation, so a second pass over an
  // old pose would add the angle again.
  if (!mpDest || !wrote) return 0;
  if (mRightArm && mRUpperArm >= 0) Aim(mRUpperArm, mRForeArm, mRForeArmAngle);
  if (mLeftArm && mLUpperArm >= 0) Aim(mLUpperArm, mLForeArm, mLForeArmAngle);
  return 1;
}
