// Blend-tree nodes: the leaf's time, looping, end and notes; the spare-pose hand-out;
// the masker's weights; the adder; the transition's cross-fade and its hand-over on a
// change of skeleton; the script methods and their errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "anim/animtable.h"
#include "anim/animtreeskelanim.h"
#include "anim/animtreetransition.h"
#include "anim/cs_skelanim.h"
#include "core/qornheap.h"
#include "tests/anim/posetestutil.h"
#include "tests/anim/tracktestutil.h"
#include "tests/script/scriptmgrtestutil.h"
#include "tests/support/consolecapture.h"

namespace {

using vaps::TrackKey;

constexpr int kRoot = 30, kPelvis = 31, kSpine = 32;

// The note's flags travel in the fourth value of the key, as a double, which holds a u32 exactly.
TrackKey Note(float time, u32 flags) { return {time, {0, 0, 0, (double)flags, 0, 0, 0, 0}}; }

// A skeletal animation in console memory: one animated bone of type kPelvis whose
// rotation turns about y from angle0 to angle1 over `ticks`, and optional notes.
struct TestAnim {
  SkelAnim* anim = nullptr;
  // Builds one memory block in this order: header, one bone record, rotation track, padding, note
  // track. Without notes the note track is left out and its offset becomes kSkelAnimNoTrack.
  TestAnim(float ticks, float angle0, float angle1, std::vector<TrackKey> notes = {}, u32 hash = 0x77) {
    // A turn by a about y is the quaternion (0, sin(a/2), 0, cos(a/2)), so an angle of 1 stores y
    // = sin(0.5).
    auto q = [](float a) { return std::vector<double>{0, std::sin(a / 2), 0, std::cos(a / 2)}; };
    const TestTrack rot = MakeTrack(kKeyLinQ, 0, {{0, q(angle0)}, {ticks, q(angle1)}});
    TestTrack note;
    if (!notes.empty()) note = MakeTrack(kKeyNote, 0, notes);
    const u32 head = sizeof(SkelAnim) + sizeof(SkelAnimBoneTracks);
    // The rotation track's length is rounded up to a multiple of four so that the note track
    // starts on a word boundary: 50 bytes would take 52.
    const u32 noteAt = head + (u32)((rot.bytes.size() + 3) & ~3u);
    const u32 size = noteAt + (u32)note.bytes.size();
    anim = static_cast<SkelAnim*>(_Mem_AllocAlign(size, 4));
    std::memset(anim, 0, size);
    std::memcpy(reinterpret_cast<u8*>(anim) + head, rot.bytes.data(), rot.bytes.size());
    if (!notes.empty()) std::memcpy(reinterpret_cast<u8*>(anim) + noteAt, note.bytes.data(), note.bytes.size());
    anim->startTime = 0;
    anim->endTime = ticks;
    anim->numAnims = 1;
    anim->boneTypesHash = hash;
    anim->boneTypes[0] = kPelvis;
    anim->notetrack = notes.empty() ? kSkelAnimNoTrack : noteAt;
    SkelAnim_Bone(anim, 0)->pos = kSkelAnimNoTrack;
    SkelAnim_Bone(anim, 0)->rot = head;
    SkelAnim_Bone(anim, 0)->scale = kSkelAnimNoTrack;
    // Up to here the track fields hold byte offsets from the start of the block. The call must
    // come last, once every offset and the bone count are in place.
    SkelAnim_ResolveOffsets(anim);
  }
  ~TestAnim() { Mem_Free(anim); }
  // The destructor frees the block, so a copy would free it a second time.
  TestAnim(const TestAnim&) = delete;
};

// Collects the times of the notes in the order in which the callback receives them. The data
// pointer registered with a leaf must point to a Notes object that outlives the leaf's updates.
struct Notes {
  std::vector<float> times;
  static void Cb(KeyNote* note, void* data) { static_cast<Notes*>(data)->times.push_back(note->time); }
};

// Stack slot for a method's result, far above the few arguments that are written from slot 0
// upwards.
constexpr int kMethodResult = 40;

// Calls a node's script method by its key, with the node's table as argument 0.
// (self, when given, stands in for the node as argument 0).
VM::VarType CallMethod(AnimTreeBase& node, const char* method, std::initializer_list<VM::VarType> args,
                       NomvexObject* self = nullptr) {
  const VM::VarType* fn = VM::GetTableVar(node.GetNomvexClass(), Str_Crc32(method));
  EXPECT_TRUE(fn && fn->type == VM::TYPE_FUNCTION) << method;
  // The missing method is already recorded as a test failure; returning nil here keeps the helper
  // from calling through a null pointer.
  if (!fn || fn->type != VM::TYPE_FUNCTION) return VM::MakeValue(VM::TYPE_NIL, 0);
  VM::SetObject(&VM::mpStack[0], (self ? self : &node)->GetNomvexTable());
  int i = 1;
  // Arguments start at slot 1, behind the node's table. After the loop i is the argument count
  // including that table, which is what the call is given: one script argument makes 2.
  for (const VM::VarType& a : args) VM::mpStack[i++] = a;
  // The result slot is filled with a recognisable userdata first, so a nil read back afterwards
  // was written by the call and is no leftover.
  VM::mpStack[kMethodResult] = VM::MakeValue(VM::TYPE_USERDATA, 0xDEADBEEF);
  DScriptMgr::Call(VM::GetFunction(fn), i, kMethodResult);
  return VM::mpStack[kMethodResult];
}

class AnimTreeTest : public ScriptMgrTest {
 protected:
  void SetUp() override {
    ScriptMgrTest::SetUp();
    AnimTableMgr::Create();
  }
  // Runs in the reverse order of SetUp: the table manager and the node classes go while the script
  // manager from the base fixture still exists.
  void TearDown() override {
    AnimTableMgr::Destroy();
    AnimTreeSkelAnim::DestroyNomvexClass();
    AnimTreeMasker::DestroyNomvexClass();
    AnimTreeTransition::DestroyNomvexClass();
    ScriptMgrTest::TearDown();
  }
  // The three poses have the same bones and the same hash, so each can serve as destination or as
  // spare. Index 1 is the pelvis, the bone that TestAnim turns.
  TestPose mPose{{kRoot, kPelvis, kSpine}, 0x1234};
  TestPose mSpare1{{kRoot, kPelvis, kSpine}, 0x1234};
  TestPose mSpare2{{kRoot, kPelvis, kSpine}, 0x1234};
  BoneArray* mSpares[2] = {mSpare1.get(), mSpare2.get()};
};

TEST_F(AnimTreeTest, NonLoopingLeafClampsAtItsEndAndFiresItsNotesOnce) {
  TestAnim a(2400, 0, 1, {Note(600, 0x80), Note(2000, 0x100), Note(2399, 0x400)});
  Notes fired;
  AnimTreeSkelAnim leaf(&Notes::Cb, &fired);
  leaf.SetDestBones(mPose.get(), nullptr, 0, nullptr);
  leaf.SetAnim(a.anim);
  // 2400 ticks last half a second, that is 4800 ticks per second.
  EXPECT_FLOAT_EQ(leaf.GetDuration(), 0.5f);
  // 0.3 s of 0.5 s is 0.6 of the animation, or tick 1440, so the note at 600 is passed and the one
  // at 2000 is not.
  EXPECT_EQ(leaf.Update(0.3f), 0x80);
  EXPECT_FLOAT_EQ(leaf.mTime, 0.6f);
  EXPECT_EQ(leaf.mFlags, 0u);
  // The time would reach 1.2 and is clamped to 1. The interval from 1440 to 2400 holds the notes
  // 0x100 and 0x400, and their flags are combined into 0x500.
  EXPECT_EQ(leaf.Update(0.3f), 0x500);
  EXPECT_EQ(leaf.mTime, 1.0f);
  EXPECT_EQ(leaf.mFlags, AnimTreeSkelAnim::kEnd | AnimTreeSkelAnim::kPaused);
  // The leaf paused itself at its end, so a further update neither moves it nor reports the last
  // notes again.
  EXPECT_EQ(leaf.Update(0.3f), 0);
  EXPECT_EQ(fired.times, (std::vector<float>{600, 2000, 2399}));
  ASSERT_EQ(leaf.CalcBones(nullptr, 0), 1);
  EXPECT_NEAR(mPose.Yaw(1), 1.0f, 1e-4f);
  // A new animation clears the end bit and starts over.
  leaf.SetAnim(a.anim);
  // SetAnim leaves the pause bit alone. A leaf that stopped at its end therefore stays still with
  // its new animation until the bit is cleared.
  EXPECT_EQ(leaf.mFlags, AnimTreeSkelAnim::kPaused);
  EXPECT_EQ(leaf.mTime, 0.0f);
}

TEST_F(AnimTreeTest, LoopingLeafWrapsAndFiresTheWrappedInterval) {
  TestAnim a(2400, 0, 1, {Note(300, 0x80), Note(2300, 0x100), Note(1200, 0x200)});
  Notes fired;
  AnimTreeSkelAnim leaf(&Notes::Cb, &fired);
  // SetAnim keeps the loop bit, so it can be set before the animation is known.
  leaf.mFlags = AnimTreeSkelAnim::kLoop;
  leaf.SetAnim(a.anim);
  leaf.Update(0.4f);  // 0.8
  // The first step ran from 0 to tick 1920 and reported the notes at 300 and 1200; they are
  // dropped so that the wrapped step can be judged alone.
  fired.times.clear();
  // The step covers ticks 1920 to 2400 and then 0 to 480. It finds 2300 and 300 but not 1200,
  // hence 0x100 | 0x80. The callback receives 300 before 2300, although play passes 2300 first.
  EXPECT_EQ(leaf.Update(0.2f), 0x180);  // to 1.2, wrapped to 0.2
  EXPECT_NEAR(leaf.mTime, 0.2f, 1e-5f);
  EXPECT_EQ(fired.times, (std::vector<float>{300, 2300}));
  // A looping leaf raises the end bit when it wraps but does not pause, unlike one that stops.
  EXPECT_EQ(leaf.mFlags, AnimTreeSkelAnim::kLoop | AnimTreeSkelAnim::kEnd);
  // Paused or without animation nothing moves.
  leaf.mFlags |= AnimTreeSkelAnim::kPaused;
  EXPECT_EQ(leaf.Update(0.1f), 0);
  EXPECT_NEAR(leaf.mTime, 0.2f, 1e-5f);
  AnimTreeSkelAnim empty(nullptr, nullptr);
  EXPECT_EQ(empty.Update(0.1f), 0);
  EXPECT_EQ(empty.GetDuration(), 0.0f);
  EXPECT_EQ(empty.CalcBones(nullptr, 0), 0);
}

TEST_F(AnimTreeTest, LeafRefusesWhatItCannotAnimate) {
  TestAnim a(2400, 0.5f, 0.5f);
  AnimTreeSkelAnim leaf(nullptr, nullptr);
  leaf.SetAnim(a.anim);
  EXPECT_EQ(leaf.CalcBones(nullptr, 0), 0);  // no destination
  // One bone more than the 64 a leaf accepts.
  std::vector<int> many(65, kSpine);
  TestPose big(many, 0x99);
  {
    ConsoleCapture captured;
    leaf.SetDestBones(big.get(), nullptr, 0, nullptr);
    EXPECT_TRUE(captured.Contains("65 bones"));
  }
  EXPECT_EQ(leaf.CalcBones(nullptr, 0), 0);
  // The rotation is still the identity. Had the animation been applied to the pose, its angle of
  // 0.5 would give w = cos(0.25), about 0.97.
  EXPECT_EQ(BoneArray_Bone(big.get(), 0)->rot.w, 1.0f);
  // A full translation cache leaves the leaf without table: nothing written.
  std::vector<TestPose> others;
  // Each pose gets a hash of its own, so that the 64 requests below are 64 different pairs and not
  // repeats of one.
  for (u32 i = 0; i < 64; ++i) others.emplace_back(std::vector<int>{kRoot}, 0x500 + i);
  for (TestPose& o : others) AnimTableMgr::GetTranslationTable(mPose.get(), o.get());
  leaf.SetDestBones(mPose.get(), nullptr, 0, nullptr);
  EXPECT_EQ(leaf.mpTranslation, nullptr);
  EXPECT_EQ(leaf.CalcBones(nullptr, 0), 0);
  EXPECT_EQ(BoneArray_Bone(mPose.get(), 1)->rot.w, 1.0f);
}

TEST_F(AnimTreeTest, MaskerWeightsPickTheMainOrTheMaskPose) {
  // Both animations hold one angle throughout, so the poses can be judged without updating any
  // leaf.
  TestAnim mainAnim(2400, 0.2f, 0.2f), maskAnim(2400, 1.0f, 1.0f);
  AnimTreeSkelAnim a(nullptr, nullptr), b(nullptr, nullptr);
  a.SetAnim(mainAnim.anim);
  b.SetAnim(maskAnim.anim);
  AnimTreeMasker masker(&a, &b);
  // The main child writes straight into the destination, the mask child into the spare, and the
  // masker then blends the spare into the destination.
  masker.SetDestBones(mPose.get(), mSpares, 2, nullptr);
  EXPECT_EQ(masker.mpTemp, mSpare1.get());
  EXPECT_EQ(a.mpDest, mPose.get());
  EXPECT_EQ(b.mpDest, mSpare1.get());
  // Without a mask only the main animation plays.
  ASSERT_EQ(masker.CalcBones(nullptr, 0), 1);
  EXPECT_NEAR(mPose.Yaw(1), 0.2f, 1e-4f);

  CharacterBlendMaskDesc zero{}, one{};
  zero.count = 1;
  zero.boneTypes[0] = kPelvis;
  zero.weights[0] = 0.0f;
  one = zero;
  std::strcpy(one.name, "one");
  one.weights[0] = 1.0f;
  // The mask is set after the destination, whose bones the weights are worked out for. The pelvis
  // weight 0 keeps the main pose's 0.2; the weight 1 further down takes the mask's 1.0.
  masker.SetMask(&zero);
  ASSERT_NE(masker.mpWeights, nullptr);
  ASSERT_EQ(masker.CalcBones(nullptr, 0), 1);
  EXPECT_NEAR(mPose.Yaw(1), 0.2f, 1e-4f);
  masker.SetMask(&one);
  ASSERT_EQ(masker.CalcBones(nullptr, 0), 1);
  EXPECT_NEAR(mPose.Yaw(1), 1.0f, 1e-4f);
  // Only the mask animation: its pose is copied.
  a.SetAnim(nullptr);
  // Spoils the rotation left by the previous step, so that the yaw checked below has to come from
  // a fresh copy of the mask pose.
  BoneArray_Bone(mPose.get(), 1)->rot.w = 1;
  ASSERT_EQ(masker.CalcBones(nullptr, 0), 1);
  EXPECT_NEAR(mPose.Yaw(1), 1.0f, 1e-4f);
  masker.SetMask(nullptr);
  EXPECT_EQ(masker.mpWeights, nullptr);
  // Without a mask the main child alone counts, and it has no animation. The mask child's
  // animation does not make up for it.
  EXPECT_EQ(masker.CalcBones(nullptr, 0), 0);
  masker.SetDestBones(nullptr, nullptr, 0, nullptr);
  EXPECT_EQ(masker.CalcBones(nullptr, 0), 0);
  // A null destination is passed on to the children, so no leaf keeps a pointer to a pose that is
  // no longer in use.
  EXPECT_EQ(b.mpDest, nullptr);
}

TEST_F(AnimTreeTest, SparePosesAreHandedDownTheTree) {
  AnimTreeSkelAnim l1(nullptr, nullptr), l2(nullptr, nullptr), l3(nullptr, nullptr);
  // A needs a spare: it is lent the node's own, B writes into it.
  AnimTreeAdder inner(&l1, &l2);
  AnimTreeMasker outer(&inner, &l3);
  outer.SetDestBones(mPose.get(), mSpares, 2, nullptr);
  EXPECT_EQ(outer.mpTemp, mSpare1.get());
  EXPECT_EQ(outer.mFlags & AnimTreeTwoChildren::kBFirst, 0u);
  EXPECT_EQ(inner.mpDest, mPose.get());
  // The same spare can serve twice because A runs first: the inner adder is done with it before l3
  // writes its pose there.
  EXPECT_EQ(inner.mpTemp, mSpare1.get());  // lent
  EXPECT_EQ(l2.mpDest, mSpare1.get());
  EXPECT_EQ(l3.mpDest, mSpare1.get());
  // B needs one: B first, lent the destination.
  AnimTreeAdder inner2(&l1, &l2);
  AnimTreeMasker outer2(&l3, &inner2);
  outer2.SetDestBones(mPose.get(), mSpares, 2, nullptr);
  // With the order turned round, inner2 may use the destination as scratch space, since l3 fills
  // it only afterwards. One spare is enough in either case.
  EXPECT_NE(outer2.mFlags & AnimTreeTwoChildren::kBFirst, 0u);
  EXPECT_EQ(l3.mpDest, mPose.get());
  EXPECT_EQ(inner2.mpDest, mSpare1.get());
  EXPECT_EQ(inner2.mpTemp, mPose.get());
  EXPECT_EQ(l2.mpDest, mPose.get());
  // The transition keeps the first spare and passes the rest down.
  AnimTreeMasker m3(&l1, &l2);
  AnimTreeWeaponAim aim(&m3);
  AnimTreeTransition root(&aim);
  EXPECT_EQ(root.IsTemporaryNeeded(), 1);
  root.SetDestBones(mPose.get(), mSpares, 2, nullptr);
  // The snapshot has to last through a whole fade, so it cannot be lent out; the masker further
  // down gets the second spare.
  EXPECT_EQ(root.mpSnapshot, mSpare1.get());
  EXPECT_EQ(m3.mpTemp, mSpare2.get());
  // A type query also accepts the base type, while a sibling type is refused.
  EXPECT_TRUE(root.IsNomvexType(AnimTreeBase::kTypeCrc));
  EXPECT_TRUE(root.IsNomvexType(AnimTreeTransition::kTypeCrc));
  EXPECT_FALSE(root.IsNomvexType(AnimTreeMasker::kTypeCrc));
  EXPECT_TRUE(aim.IsNomvexType(AnimTreeBase::kTypeCrc));
}

TEST_F(AnimTreeTest, AdderMultipliesTheAdditiveRotation) {
  TestAnim base(2400, 0.25f, 0.25f), add(2400, 0.5f, 0.5f);
  AnimTreeSkelAnim a(nullptr, nullptr), b(nullptr, nullptr);
  a.SetAnim(base.anim);
  AnimTreeAdder adder(&a, &b);
  adder.SetDestBones(mPose.get(), mSpares, 2, nullptr);
  ASSERT_EQ(adder.CalcBones(nullptr, 0), 1);  // an idle additive leaf: the base alone
  EXPECT_NEAR(mPose.Yaw(1), 0.25f, 1e-4f);
  b.SetAnim(add.anim);
  ASSERT_EQ(adder.CalcBones(nullptr, 0), 1);
  // Both turns are about y, so multiplying the rotations adds the angles: 0.25 + 0.5 = 0.75.
  EXPECT_NEAR(mPose.Yaw(1), 0.75f, 1e-4f);
  EXPECT_EQ(adder.Update(0.1f), 0);
}

TEST_F(AnimTreeTest, TransitionFadesFromTheSnapshotToTheLivePose) {
  TestAnim from(2400, 0.0f, 0.0f), to(2400, 1.0f, 1.0f);
  AnimTreeSkelAnim leaf(nullptr, nullptr);
  leaf.SetAnim(from.anim);
  AnimTreeTransition root(&leaf);
  root.StartTransition(0.25f);  // no destination yet: nothing happens
  EXPECT_EQ(root.mWeight, 1.0f);
  root.SetDestBones(mPose.get(), mSpares, 2, nullptr);
  // Fills the destination with the old pose. StartTransition takes its snapshot from there, so
  // this has to come before the start.
  ASSERT_EQ(root.CalcBones(nullptr, 0), 1);
  leaf.SetAnim(to.anim);
  root.StartTransition(0.25f);
  EXPECT_EQ(root.mWeight, 0.0f);
  const float expected[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  for (float w : expected) {
    // A fade of 0.25 s gains 4 per second, so 1/16 s adds 0.25 to the weight. The angles run from
    // 0 to 1, which makes the expected yaw equal to the weight; the tolerance allows for a blend
    // that is not quite linear in the angle.
    root.Update(1.0f / 16);
    EXPECT_FLOAT_EQ(root.mWeight, w);
    ASSERT_EQ(root.CalcBones(nullptr, 0), 1);
    EXPECT_NEAR(mPose.Yaw(1), w, 0.02f);
  }
}

TEST_F(AnimTreeTest, ChangeOfSkeletonMidFadeCarriesTheSnapshotOver) {
  TestAnim from(2400, 0.6f, 0.6f), to(2400, 0.0f, 0.0f);
  AnimTreeSkelAnim leaf(nullptr, nullptr);
  leaf.SetAnim(from.anim);
  AnimTreeTransition root(&leaf);
  root.SetDestBones(mPose.get(), mSpares, 2, nullptr);
  // Marks the old root. If the hand-over copied bones by index and not by type, this 5 would turn
  // up in the new skeleton's bone 0.
  BoneArray_Bone(mPose.get(), 0)->pos.x = 5;
  ASSERT_EQ(root.CalcBones(nullptr, 0), 1);
  leaf.SetAnim(to.anim);
  root.StartTransition(0.5f);
  root.Update(0.25f);  // half way
  // The lower level of detail: the pelvis comes first, the spine is gone.
  TestPose low({kPelvis, kRoot}, 0x4321), lowSnap({kPelvis, kRoot}, 0x4321), lowSpare({kPelvis, kRoot}, 0x4321);
  BoneArray* spares[2] = {lowSnap.get(), lowSpare.get()};
  root.SetDestBones(low.get(), spares, 2, nullptr);
  EXPECT_EQ(root.mpSnapshot, lowSnap.get());
  EXPECT_NEAR(lowSnap.Yaw(0), 0.6f, 1e-4f);                       // the old pelvis
  EXPECT_EQ((f32)BoneArray_Bone(lowSnap.get(), 0)->pos.x, 0.0f);  // bone 0's position from the old bone 1
  // The hand-over does not restart the fade: 0.25 s of 0.5 s stays a weight of 0.5. The yaw then
  // lies half way between the snapshot's 0.6 and the live 0, at 0.3.
  EXPECT_FLOAT_EQ(root.mWeight, 0.5f);
  ASSERT_EQ(root.CalcBones(nullptr, 0), 1);
  EXPECT_NEAR(low.Yaw(0), 0.3f, 0.02f);
}

TEST_F(AnimTreeTest, WeaponAimBendsTheArms) {
  TestPose arms({kRoot, AnimTreeWeaponAim::kRUpperArm, AnimTreeWeaponAim::kRForeArm}, 0x55);
  // The pelvis it animates is not among these bones, so the arms keep their identity rotations and
  // show nothing but the aim's bends.
  TestAnim still(2400, 0, 0);
  AnimTreeSkelAnim leaf(nullptr, nullptr);
  leaf.SetAnim(still.anim);
  AnimTreeWeaponAim aim(&leaf);
  aim.SetDestBones(arms.get(), nullptr, 0, nullptr);
  // SetDestBones looks the arm bones up by type; a bone the skeleton lacks gets -1.
  EXPECT_EQ(aim.mRUpperArm, 1);
  EXPECT_EQ(aim.mRForeArm, 2);
  EXPECT_EQ(aim.mLUpperArm, -1);
  aim.mRightArm = 1;
  aim.mArmAngle = 0.5f;
  aim.mRForeArmAngle = 0.25f;
  ASSERT_EQ(aim.CalcBones(nullptr, 0), 1);
  // Identity ancestors: both bend about x.
  const Q_t upper = BoneArray_Bone(arms.get(), 1)->rot.get(), fore = BoneArray_Bone(arms.get(), 2)->rot.get();
  // A bend by 0.5 about x has x = sin(0.25), half the angle. The forearm's 0.25 gives sin(0.125),
  // so it is stored relative to the upper arm's bend.
  EXPECT_NEAR(upper.x, std::sin(0.25f), 1e-5f);
  EXPECT_NEAR(upper.w, std::cos(0.25f), 1e-5f);
  EXPECT_NEAR(fore.x, std::sin(0.125f), 1e-5f);
  aim.SetDestBones(nullptr, nullptr, 0, nullptr);
  EXPECT_EQ(aim.CalcBones(nullptr, 0), 0);
}

TEST_F(AnimTreeTest, ScriptMethods) {
  TestAnim a(2400, 0, 1);
  // Script objects hold their node's console address: the nodes are made with new.
  std::unique_ptr<AnimTreeSkelAnim> leafPtr(new AnimTreeSkelAnim(nullptr, nullptr));
  AnimTreeSkelAnim& leaf = *leafPtr;
  leaf.SetAnim(a.anim);
  CallMethod(leaf, "setloop", {Bool(1)});
  EXPECT_EQ(leaf.mFlags, AnimTreeSkelAnim::kLoop);
  CallMethod(leaf, "setpause", {Bool(1)});
  EXPECT_EQ(leaf.mFlags, AnimTreeSkelAnim::kLoop | AnimTreeSkelAnim::kPaused);
  CallMethod(leaf, "setspeed", {Num(2)});
  EXPECT_EQ(leaf.mSpeed, 2.0f);
  // The script time is the fraction of the duration that mTime holds, not seconds: 0.25 here is
  // 0.125 s into the animation.
  const VM::VarType set = CallMethod(leaf, "settime", {Num(0.25f)});
  EXPECT_EQ(set.type, VM::TYPE_NIL);
  EXPECT_EQ(Number(CallMethod(leaf, "gettime", {})), 0.25f);
  EXPECT_EQ(Number(CallMethod(leaf, "getduration", {})), 0.5f);

  // One refused call: the method, an argument it does not accept, and a piece of the message
  // expected on the console. The userdata row has an accepted type but names an animation that
  // does not exist.
  struct Bad {
    const char* method;
    VM::VarType arg;
    const char* text;
  };
  const Bad bad[] = {
      {"setanim", Num(3), "Error, syntax is treeanim:setanim('animation_name'/nil)"},
      {"setpause", Num(0), "Error, syntax is treeanim:setpause(true/false)"},
      {"setloop", Nil(), "Error, syntax is treeanim:setloop(true/false)"},
      {"setspeed", Bool(1), "Error, syntax is treeanim:setspeed(speed)"},
      {"settime", Nil(), "Error, syntax is treeanim:settime(time)"},
      {"setanim", Udata(0x1234), "Error, couldn't find animation '0x00001234"},
  };
  for (const Bad& b : bad) {
    ConsoleCapture captured;
    CallMethod(leaf, b.method, {b.arg});
    EXPECT_TRUE(captured.Contains(b.text)) << b.method << ": " << captured.Text();
  }
  // None of the refused calls may have altered the state that the accepted ones set above.
  EXPECT_EQ(leaf.mFlags, AnimTreeSkelAnim::kLoop | AnimTreeSkelAnim::kPaused);
  EXPECT_EQ(leaf.mSpeed, 2.0f);
  EXPECT_EQ(leaf.mTime, 0.25f);
  EXPECT_EQ(leaf.mpAnim, a.anim);
  CallMethod(leaf, "setanim", {Nil()});
  EXPECT_EQ(leaf.mpAnim, nullptr);

  AnimTreeSkelAnim l1(nullptr, nullptr), l2(nullptr, nullptr);
  std::unique_ptr<AnimTreeMasker> maskerPtr(new AnimTreeMasker(&l1, &l2));
  AnimTreeMasker& masker = *maskerPtr;
  masker.SetDestBones(mPose.get(), mSpares, 2, nullptr);
  // An empty mask is enough here: it gives the refused calls a mask that they must leave in place.
  CharacterBlendMaskDesc mask{};
  mask.count = 0;
  masker.SetMask(&mask);
  {
    ConsoleCapture captured;
    CallMethod(masker, "setmask", {Num(1)});
    EXPECT_TRUE(captured.Contains("Error, syntax is masker:setmask('mask_name')"));
    CallMethod(masker, "setmask", {Udata(0xABCD)});
    EXPECT_TRUE(captured.Contains("Error, couldn't find mask named '0x0000abcd"));
  }
  EXPECT_EQ(masker.mpMask, &mask);
  CallMethod(masker, "setmask", {Nil()});
  EXPECT_EQ(masker.mpMask, nullptr);
  EXPECT_EQ(masker.mpWeights, nullptr);

  std::unique_ptr<AnimTreeTransition> rootPtr(new AnimTreeTransition(&l1));
  AnimTreeTransition& root = *rootPtr;
  // Without a destination a start does nothing, so the script call further down would leave the
  // weight at 1.
  root.SetDestBones(mPose.get(), mSpares, 2, nullptr);
  {
    ConsoleCapture captured;
    CallMethod(root, "start", {Bool(1)});
    EXPECT_TRUE(captured.Contains("Error, syntax is transition:start(time)"));
  }
  EXPECT_EQ(root.mWeight, 1.0f);
  CallMethod(root, "start", {Num(0.5f)});
  EXPECT_EQ(root.mWeight, 0.0f);
  // A fade of 0.5 s gains 2 per second.
  EXPECT_EQ(root.mRate, 2.0f);
  // A method called on the wrong kind of node changes nothing.
  {
    ConsoleCapture captured;
    // The method is looked up in l1's class, while the table passed as argument 0 is the
    // transition's.
    CallMethod(l1, "setspeed", {Num(3)}, &root);
  }
  EXPECT_EQ(l1.mSpeed, 1.0f);
}

}  // namespace
