// Rom-instance animation and the animator component over rom instances built by the
// data-set builder: tracks of every key type and what each drives, the interval and its
// loops, jumps without notes, notes that call scripts, spawn objects and send messages,
// the scaled diagonal; then the component: no tracks, forwarding, start and stop
// messages, the finished message, persistence, a separate rom instance over many frames,
// the script class and the factory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "anim/animatorcomponent.h"
#include "anim/animctrl2.h"
#include "components/gameplay/animationcontrolcomponent.h"
#include "core/qorncrc32.h"
#include "platform/os/reportfile.h"
#include "resources/db.h"
#include "resources/rominstancestr.h"
#include "tests/objects/containertestutil.h"
#include "tests/objects/romtext.h"
#include "tools/trackwriter.h"
#include "tools/vapstext.h"

namespace {

using namespace containertest;
using romtext::Rom;
using romtext::Track;

constexpr float kStep = 1.0f / 60.0f;

const char* kAnimArchetypes = R"(<archetypes>
  <archetype name="animated" persistent="false">
    <component name="A" type="animator"/>
    <component name="P" type="probe"/>
  </archetype>
  <archetype name="twoanimators" persistent="false">
    <component name="A" type="animator"/>
    <component name="B" type="animator"/>
    <component name="P" type="probe"/>
  </archetype>
  <archetype name="crankanim" persistent="false">
    <component name="A" type="animator"/>
    <component name="C" type="animationcontrol"><int name="0xE0720E7A" value="4"/></component>
  </archetype>
  <archetype name="spark" persistent="false">
    <component name="P" type="probe"/>
  </archetype>
</archetypes>)";

// One parameter of a component record.
struct Param {
  u32 key;
  u32 word;
  bool isFloat = false;
  float value = 0;
};
Param Int(u32 key, u32 word) { return {key, word}; }
Param Float(u32 key, float v) { return {key, 0, true, v}; }

// The property records of one component of the rom instance (entry 14).
std::string Params(const char* component, const std::vector<Param>& params) {
  std::string t = "entry 14\n" + romtext::Record(CrcLower(component), 0, {(u32)AnimatorComponent::kType}, params.empty());
  for (size_t i = 0; i < params.size(); ++i) {
    const u32 word = params[i].isFloat ? __builtin_bit_cast(u32, params[i].value) : params[i].word;
    t += romtext::Record(params[i].key, 2, {word}, i + 1 == params.size());
  }
  return t + "end\n";
}

// A position track from the origin to (10, 0, 0) over one second.
std::string Slide(u32 flags = 0) {
  return Track(kRomEntryTrack0, kKeyLinV, {{0, {0, 0, 0}}, {4800, {10, 0, 0}}}, flags);
}

// A note at the time with flags, sound, archetype, script and message.
vaps::TrackKey Note(float time, u32 flags, const char* sound, const char* archetype, const char* script,
                    const char* message) {
  auto crc = [](const char* s) { return (double)(s ? CrcLower(s) : 0u); };
  return {time, {0, 0, 0, (double)flags, crc(sound), crc(archetype), crc(script), crc(message)}};
}

int gScriptCalls = 0;

class AnimatorTest : public ContainerTest {
 protected:
  void SetUp() override {
    ContainerTest::SetUp();
    ArchetypeMgr::ParseFile(kAnimArchetypes, (int)std::strlen(kAnimArchetypes));
    for (const char* n : {"P", "ding", "done", "go", "halt", "lamp", "carrier", "twins", "spark"}) Name(n);
    gScriptCalls = 0;
    DScriptMgr::AddFunction(
        "notescript", -1,
        [](int, int result) {
          ++gScriptCalls;
          VM::ReturnNil(result);
        },
        nullptr);
  }
  void TearDown() override { ContainerTest::TearDown(); }

  // Loads the rom instance records as a data set.
  void Load(const std::string& records) {
    vaps::ByteVec blob;
    std::string error;
    ASSERT_TRUE(vaps::BuildFromText("dataset\nsection 14\n" + records, &blob, &error)) << error;
    ASSERT_NE(StreamRecords::AddDatasetBlob(blob), 0);
  }
  static const RomInstance* Record(const char* name) {
    RomInstanceStr* e = RomInstanceStr::Create(CrcLower(name), 0, 0);
    const RomInstance* ri = e ? e->RomInstance() : nullptr;
    if (e) e->Delete(0);  // data-set records stay
    return ri;
  }
  static AnimatorComponent* Animator(ComponentContainer* c, int name = 'a') {
    const char n[2] = {(char)name, 0};
    return static_cast<AnimatorComponent*>(c->GetComponentByName((int)CrcLower(n)));
  }
  // Frames of the world: components, containers, then the script manager's calls.
  static void Frames(int n, float dt = kStep) {
    for (int i = 0; i < n; ++i) {
      ComponentFactoryMgr::Update(dt);
      ComponentContainerMgr::Update(dt);
      DScriptMgr::Update(dt);
    }
  }
  // Calls a script method of the animator class with self as argument 0.
  static VM::VarType Method(AnimatorComponent* a, const char* method, NomvexObject* self,
                            std::initializer_list<VM::VarType> args) {
    constexpr int kResult = 40;
    const VM::VarType* fn = VM::GetTableVar(a->GetNomvexClass(), Str_Crc32(method));
    EXPECT_TRUE(fn && fn->type == VM::TYPE_FUNCTION) << method;
    if (!fn || fn->type != VM::TYPE_FUNCTION) return VM::MakeValue(VM::TYPE_NIL, 0);
    VM::SetObject(&VM::mpStack[0], self->GetNomvexTable());
    int i = 1;
    for (const VM::VarType& v : args) VM::mpStack[i++] = v;
    VM::mpStack[kResult] = VM::MakeValue(VM::TYPE_USERDATA, 0xDEADBEEF);
    DScriptMgr::Call(VM::GetFunction(fn), i, kResult);
    return VM::mpStack[kResult];
  }
  static int Logged(const std::string& line) {
    int n = 0;
    for (const std::string& l : Log()) n += l == line;
    return n;
  }
};

TEST_F(AnimatorTest, EveryKeyTypeDrivesWhatItShould) {
  // Three keys per track; the second and third differ from the rest values.
  auto values = [](u32 type, int k) -> std::vector<double> {
    const double a = k == 0 ? 0.0 : k == 1 ? 0.5 : 0.9;
    const double s = std::sin(a / 2), c = std::cos(a / 2);
    switch (type) {
      case kKeyLinQ:
      case kKeyLinQ16:
      case kKeyLinQ8:
      case kKeyLinQ14:
        return {0, s, 0, c};
      case kKeyLinQV:
        return {0, s, 0, c, 0, 0, 0};
      case kKeyTcbQ:
        return {0, 0, 0, 0, 0, 0, s, 0, c};
      case kKeyLinV2:
        return {1 + a, 1 + a, 1 + a};
      case kKeyBezV2:
        return {0, 0, 0, 0, 0, 0, 1 + a, 1 + a, 1 + a};
      case kKeyNote:
        return {0, 0, 0, (double)(k == 0 ? 0x80 : 0x100), 0, 0, 0, 0};
      default: {
        std::vector<double> v((size_t)vaps::TrackValueCount(type), 0.0);
        for (double& x : v) x = 10 * a;
        return v;
      }
    }
  };
  std::string records;
  for (u32 type = 0; type < kAnimKeyTypes; ++type) {
    std::vector<vaps::TrackKey> keys;
    for (int k = 0; k < 3; ++k) keys.push_back({(float)(2400 * k), values(type, k)});
    records += Rom(("k" + std::to_string(type)).c_str(), nullptr, {0, 0, 0}, Track(kRomEntryTrack0, type, keys));
  }
  Load(records);

  for (u32 type = 0; type < kAnimKeyTypes; ++type) {
    SCOPED_TRACE(type);
    const RomInstance* ri = Record(("k" + std::to_string(type)).c_str());
    ASSERT_NE(ri, nullptr);
    AnimStateRom state;
    mConsole->Clear();
    const int n = AnimStateRom_InitRomInstance(ri, &state);
    if (type == 7) {
      // No evaluator: left out, with one console line.
      EXPECT_EQ(n, 0);
      EXPECT_EQ(mConsole->Count("key type 7"), 1);
      continue;
    }
    ASSERT_EQ(n, 1);
    EXPECT_EQ(state.header, CrcLower(("k" + std::to_string(type)).c_str()));
    EXPECT_EQ(state.start, 0.0f);
    EXPECT_EQ(state.end, 4800.0f);
    const V_t p0 = {1, 2, 3};
    const Q_t q0 = {0, 0, 0, 1};
    AnimCtrl2 ctrl(&state, &p0, &q0);
    ctrl.Play(1.0f);
    ctrl.Update(0.75f);  // 3600 ticks: between the second and the third key
    const AnimCtrl2::TrackRole role = AnimCtrl2::RoleOf(type);
    EXPECT_EQ(ctrl.mPos.x != p0.x, role == AnimCtrl2::kRolePosition);
    EXPECT_EQ(ctrl.mRot.y != 0.0f, role == AnimCtrl2::kRoleRotation);
    EXPECT_EQ(ctrl.mScale.x != 1.0f, role == AnimCtrl2::kRoleScale);
    // The notes passed: the ones at 0 and 2400 (the one at 4800 is not reached).
    EXPECT_EQ(ctrl.mNoteFlags, role == AnimCtrl2::kRoleNotes ? 0x180 : 0);
    EXPECT_EQ(ctrl.GetTrackPosition() != nullptr, role == AnimCtrl2::kRolePosition);
    // The matrix is the rotation and the position.
    EXPECT_EQ(ctrl.mMtx.m[12], ctrl.mPos.x);
  }
  EXPECT_EQ((int)AnimCtrl2::RoleOf(kKeyLinV), (int)AnimCtrl2::kRolePosition);
  EXPECT_EQ((int)AnimCtrl2::RoleOf(kKeyStpV), (int)AnimCtrl2::kRolePosition);
  EXPECT_EQ((int)AnimCtrl2::RoleOf(kKeyLinQ14), (int)AnimCtrl2::kRoleRotation);
  EXPECT_EQ((int)AnimCtrl2::RoleOf(kKeyBezV2), (int)AnimCtrl2::kRoleScale);
  EXPECT_EQ((int)AnimCtrl2::RoleOf(kKeySplV), (int)AnimCtrl2::kRoleNone);
}

TEST_F(AnimatorTest, IntervalLoopsAndJumps) {
  Load(Rom("loopy", nullptr, {0, 0, 0},
           Track(kRomEntryTrack0, kKeyLinV, {{480, {0, 0, 0}}, {5280, {10, 0, 0}}}, 0x04) +
               Track(kRomEntryData, kKeyNote, {Note(1200, 0x80, nullptr, nullptr, nullptr, nullptr)})) +
       Rom("once", nullptr, {0, 0, 0}, Slide()) +
       Rom("broken", nullptr, {0, 0, 0}, "entry 22\nu32 0x01050000 0x00100010\nend\n") +
       Rom("bare", nullptr, {0, 0, 0}, ""));
  AnimStateRom loopy, once;
  ASSERT_EQ(AnimStateRom_InitRomInstance(Record("loopy"), &loopy), 2);
  EXPECT_EQ(loopy.start, 480.0f);
  EXPECT_EQ(loopy.end, 5280.0f);
  EXPECT_EQ(loopy.looping, 1);
  ASSERT_EQ(AnimStateRom_InitRomInstance(Record("once"), &once), 1);
  EXPECT_EQ(once.looping, 0);
  // A track whose keys lie outside its entry is left out with a line (and was already
  // refused, with its own line, when the rom instance was loaded); no tracks at all.
  AnimStateRom none;
  EXPECT_EQ(AnimStateRom_InitRomInstance(Record("broken"), &none), 0);
  EXPECT_EQ(mConsole->Count("track 22 is bad"), 1);
  EXPECT_EQ(mConsole->Count("track entry 22 is bad"), 1);
  EXPECT_EQ(Record("broken")->tracks[1].get(), nullptr);
  EXPECT_EQ(AnimStateRom_InitRomInstance(Record("bare"), &none), 0);

  {
    AnimCtrl2 ctrl(&loopy, nullptr, nullptr);
    EXPECT_EQ(ctrl.mTime.loops, 0);  // a looping set plays endlessly
    EXPECT_NE(ctrl.mTime.flags & kTimeCtrlStopped, 0u);
    EXPECT_EQ(ctrl.mPos.x, 0.0f);  // nothing moves before a start
    // A jump sets the place without firing notes.
    ctrl.Set(0.5f);
    ctrl.Update(kStep);
    EXPECT_NEAR(ctrl.mPos.x, 5.0f, 1e-4f);
    EXPECT_EQ(ctrl.mNoteFlags, 0);
    EXPECT_NE(ctrl.mTime.flags & kTimeCtrlFinished, 0u);
  }
  // Play(0) loops endlessly, whether the set loops or not.
  for (AnimStateRom* s : {&loopy, &once}) {
    AnimCtrl2 ctrl(s, nullptr, nullptr);
    ctrl.Play(0.0f);
    int notes = 0;
    for (int i = 0; i < 200; ++i) {  // over three lengths
      ctrl.Update(kStep);
      notes += ctrl.mNoteFlags != 0;
      EXPECT_EQ(ctrl.mTime.flags & kTimeCtrlStopped, 0u);
    }
    EXPECT_LT(ctrl.mTime.time, ctrl.mTime.length);
    EXPECT_EQ(notes, s == &loopy ? 4 : 0);  // once a pass: at 0.15, 1.15, 2.15 and 3.15 s
  }
  // Play(1) stops at the end.
  AnimCtrl2 ctrl(&once, nullptr, nullptr);
  ctrl.Play(1.0f);
  for (int i = 0; i < 70; ++i) ctrl.Update(kStep);
  EXPECT_NE(ctrl.mTime.flags & kTimeCtrlStopped, 0u);
  EXPECT_NEAR(ctrl.mPos.x, 10.0f, 1e-4f);
  // Half speed takes twice as long.
  ctrl.mSpeed = 0.5f;
  ctrl.Set(0.0f);
  ctrl.PlayTo(0.5f);
  for (int i = 0; i < 60; ++i) ctrl.Update(kStep);
  EXPECT_NEAR(ctrl.mPos.x, 5.0f, 1e-4f);
  EXPECT_NE(ctrl.mTime.flags & kTimeCtrlStopped, 0u);
}

TEST_F(AnimatorTest, AScaleTrackScalesOnlyTheDiagonal) {
  const float s = std::sin(0.3f), c = std::cos(0.3f);  // 0.6 rad about z
  Load(Rom("scaled", nullptr, {0, 0, 0},
           Track(kRomEntryTrack0, kKeyLinQ, {{0, {0, 0, s, c}}, {4800, {0, 0, s, c}}}) +
               Track(kRomEntryTrack1, kKeyLinV2, {{0, {2, 3, 4}}, {4800, {2, 3, 4}}})));
  AnimStateRom state;
  ASSERT_EQ(AnimStateRom_InitRomInstance(Record("scaled"), &state), 2);
  AnimCtrl2 ctrl(&state, nullptr, nullptr);
  ctrl.Set(0.5f);
  ctrl.Update(kStep);
  Mtx_t r;
  const Q_t q = {0, 0, s, c};
  Mtx_Q(&r, &q);
  EXPECT_NEAR(ctrl.mMtx.m[0], r.m[0] * 2, 1e-5f);
  EXPECT_NEAR(ctrl.mMtx.m[5], r.m[5] * 3, 1e-5f);
  EXPECT_NEAR(ctrl.mMtx.m[10], r.m[10] * 4, 1e-5f);
  EXPECT_NEAR(ctrl.mMtx.m[1], r.m[1], 1e-5f);  // off the diagonal: unscaled
  EXPECT_NEAR(ctrl.mMtx.m[4], r.m[4], 1e-5f);
  EXPECT_EQ(ctrl.mMtx.m[15], 1.0f);
}

TEST_F(AnimatorTest, NotesCallScriptsSpawnObjectsAndSendMessages) {
  Load(Rom("lamp", "animated", {0, 0, 0},
           Slide() + Track(kRomEntryTrack1, kKeyNote,
                           {Note(1200, 0x200 | 0x80, nullptr, "spark", "notescript", "ding"),
                            Note(3600, 0x100, nullptr, nullptr, nullptr, "ding")})));
  ComponentContainer* c = Place("lamp");
  ASSERT_NE(c, nullptr);
  AnimatorComponent* a = Animator(c);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a->mpCtrl, nullptr);
  EXPECT_EQ(a->mpCtrl->mpOwner, c);
  EXPECT_TRUE(c->IsMovable());
  // A jump fires nothing.
  a->SetTime(0.5f);
  Frames(2);
  EXPECT_EQ(Logged("lamp.P.msg ding"), 0);
  a->SetTime(0.0f);
  a->Play(1.0f);
  Frames(20);  // to 1600 ticks
  EXPECT_EQ(Logged("lamp.P.msg ding"), 1);
  EXPECT_EQ(gScriptCalls, 1);        // queued once for the note
  EXPECT_EQ(Logged("?.P.init"), 1);  // the one-shot spark
  Frames(50);
  EXPECT_EQ(Logged("lamp.P.msg ding"), 2);
  EXPECT_EQ(gScriptCalls, 1);
  EXPECT_EQ(Logged("?.P.init"), 1);
}

TEST_F(AnimatorTest, WithoutTracksNothingPlays) {
  Load(Rom("bare", "animated", {1, 2, 3}, Params("A", {Int(AnimatorComponent::kKeyOnAtReset, 1)})));
  ComponentContainer* c = Place("bare");
  AnimatorComponent* a = Animator(c);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->mpCtrl, nullptr);
  EXPECT_EQ(a->mpDelegate, nullptr);
  EXPECT_FALSE(c->IsMovable());
  a->TurnOn();
  a->Play(0);
  a->PlayTo(1);
  a->SetTime(0.5f);
  a->SetSpeed(2);
  a->Stop();
  a->TurnOff();
  EXPECT_EQ(a->mPlaying, 0);
  EXPECT_EQ(a->mFinishedSent, 1);
  EXPECT_EQ(a->GetTime(), 0.0f);
  EXPECT_EQ(a->GetTimeAsTicks(), 0.0f);
  EXPECT_EQ(a->GetPositionTrack(), nullptr);
  EXPECT_EQ(a->PersistenceSize(), 8);
  Frames(3);
  EXPECT_EQ(c->GetWorldMtx()->m[12], 1.0f);  // placed by the rom instance, never moved
}

TEST_F(AnimatorTest, StartStopAndTheFinishedMessageOncePerStart) {
  const u32 go = CrcLower("go"), halt = CrcLower("halt"), done = CrcLower("done");
  Load(Rom("lamp", "animated", {0, 0, 0},
           Slide() +
               Params("A", {Int(AnimatorComponent::kKeyStartMsg, go), Int(AnimatorComponent::kKeyStopMsg, halt),
                            Int(AnimatorComponent::kKeyFinishedMsg, done), Int(AnimatorComponent::kKeyModePlayTo, 1),
                            Float(AnimatorComponent::kKeyValue, 1.0f)})) +
       Rom("same", "animated", {0, 0, 0},
           Slide() + Params("A", {Int(AnimatorComponent::kKeyStartMsg, go), Int(AnimatorComponent::kKeyStopMsg, go),
                                  Int(AnimatorComponent::kKeyModePlay, 1)})));
  ComponentContainer* c = Place("lamp");
  AnimatorComponent* a = Animator(c);
  ASSERT_NE(a->mpCtrl, nullptr);
  EXPECT_EQ(a->Param(AnimatorComponent::kAtMode), AnimatorComponent::kModePlayTo);
  Frames(5);
  EXPECT_EQ(a->GetTime(), 0.0f);  // off after the reset: nothing moves
  c->SendMsg((int)go, 0);
  EXPECT_EQ(a->mPlaying, 1);
  EXPECT_EQ(a->mFinishedMsg, done);
  Frames(30);
  EXPECT_NEAR(a->GetTime(), 0.5f, 0.01f);
  EXPECT_NEAR(c->GetWorldMtx()->m[12], 5.0f, 0.1f);  // the object rides the track
  Frames(40);
  EXPECT_EQ(Logged("lamp.P.msg done"), 1);
  EXPECT_EQ(a->mPlaying, 0);
  EXPECT_FLOAT_EQ(c->GetWorldMtx()->m[12], 10.0f);
  Frames(40);
  EXPECT_EQ(Logged("lamp.P.msg done"), 1);  // once per start
  // A jump re-arms it and is over at the next update.
  a->SetTime(0.0f);
  Frames(1);
  EXPECT_EQ(Logged("lamp.P.msg done"), 2);
  c->SendMsg((int)go, 0);
  Frames(5);
  c->SendMsg((int)halt, 0);  // stopped half-way: no finished message
  Frames(80);
  EXPECT_EQ(Logged("lamp.P.msg done"), 2);
  EXPECT_EQ(a->mPlaying, 0);
  a->PlayTo(1.0f);
  Frames(80);
  EXPECT_EQ(Logged("lamp.P.msg done"), 3);

  // One CRC as start and stop message only starts.
  ComponentContainer* same = Place("same");
  AnimatorComponent* s = Animator(same);
  same->SendMsg((int)go, 0);
  EXPECT_EQ(s->mPlaying, 1);
  EXPECT_EQ(s->mpCtrl->mTime.flags & kTimeCtrlStopped, 0u);
  same->SendMsg((int)go, 0);
  EXPECT_EQ(s->mPlaying, 1);
}

// A play count that is no count (not a number, infinite, negative, a fraction, past the
// bound) would loop the animation for ever, its notes ringing on every pass: it is refused
// with a line naming the object and its archetype's file, and the animation plays once. A
// whole count, and 0 for endless play, stand.
TEST_F(AnimatorTest, APlayCountThatIsNoCountIsRefusedAndTheAnimationPlaysOnce) {
  const u32 go = CrcLower("go"), done = CrcLower("done");
  const float nan = std::nanf(""), inf = HUGE_VALF;
  struct Row {
    const char* object;
    float count;
    bool refused;
    int finishes;  // finished messages within four lengths
  } rows[] = {
      {"c_nan", nan, true, 1},     {"c_inf", inf, true, 1},       {"c_minf", -inf, true, 1},
      {"c_huge", 1e30f, true, 1},  {"c_minus", -1.0f, true, 1},   {"c_half", 2.5f, true, 1},
      {"c_past", 1001.0f, true, 1}, {"c_zero", 0.0f, false, 0},   {"c_three", 3.0f, false, 1},
      {"c_most", 1000.0f, false, 0},
  };
  std::string records;
  for (const Row& r : rows) {
    Name(r.object);
    records += Rom(r.object, "animated", {0, 0, 0},
                   Slide() + Params("A", {Int(AnimatorComponent::kKeyStartMsg, go),
                                          Int(AnimatorComponent::kKeyFinishedMsg, done),
                                          Int(AnimatorComponent::kKeyModePlay, 1),
                                          Float(AnimatorComponent::kKeyValue, r.count)}));
  }
  Load(records);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.object);
    mConsole->Clear();
    ComponentContainer* c = Place(r.object);
    AnimatorComponent* a = Animator(c);
    ASSERT_NE(a->mpCtrl, nullptr);
    char line[64];
    std::snprintf(line, sizeof line, "object %08x at (0, 0, 0) of archetype 'animated'", CrcLower(r.object));
    // A value that is no float at all (not finite, or far out of any range) is refused with the
    // record already, and the count stays the archetype's (none here: endless play); the rest
    // the animator refuses.
    if (!std::isfinite(r.count) || std::fabs(r.count) > 1e10f) {
      EXPECT_EQ(mConsole->Count("not applied"), 1) << mConsole->Text();
      EXPECT_EQ(mConsole->Count(line), 1) << mConsole->Text();
      EXPECT_EQ(a->ParamF(AnimatorComponent::kAtValue), 0.0f);
      continue;
    }
    EXPECT_EQ(mConsole->Count("is no count"), r.refused ? 1 : 0) << mConsole->Text();
    if (r.refused) {
      EXPECT_EQ(mConsole->Count(line), 1) << mConsole->Text();
      EXPECT_EQ(a->ParamF(AnimatorComponent::kAtValue), 1.0f);
    }
    c->SendMsg((int)go, 0);
    const int before = Logged(std::string(r.object) + ".P.msg done");
    Frames(240);
    EXPECT_EQ(Logged(std::string(r.object) + ".P.msg done") - before, r.finishes);
    if (r.refused) EXPECT_FLOAT_EQ(c->GetWorldMtx()->m[12], 10.0f);  // played once, to its end
  }
  // Written in an archetype, the line names the archetype's file and line.
  const char* text = R"(<archetypes>
  <archetype name="spinner" persistent="false">
    <component name="A" type="animator"><bool name="0xA050A7DC" value="true"/><float name="0x6F949845" value="-1"/></component>
  </archetype>
</archetypes>)";
  {
    ReportFileScope file("data/objects/spinner.at");
    ArchetypeMgr::ParseFile(text, (int)std::strlen(text));
  }
  Name("spinner");
  Load(Rom("spun", "spinner", {0, 0, 0}, Slide()));
  mConsole->Clear();
  Place("spun");
  EXPECT_EQ(mConsole->Count("archetype 'spinner' (data/objects/spinner.at line 2): play count -1 is no count"), 1)
      << mConsole->Text();
}

TEST_F(AnimatorTest, ASecondAnimatorForwardsToTheFirst) {
  const u32 go = CrcLower("go"), done = CrcLower("done");
  Load(Rom(
      "twins", "twoanimators", {0, 0, 0},
      Slide() + Params("B", {Int(AnimatorComponent::kKeyStartMsg, go), Int(AnimatorComponent::kKeyFinishedMsg, done),
                             Int(AnimatorComponent::kKeyModePlay, 1), Float(AnimatorComponent::kKeyValue, 1.0f)})));
  ComponentContainer* c = Place("twins");
  AnimatorComponent* first = Animator(c, 'a');
  AnimatorComponent* second = Animator(c, 'b');
  ASSERT_NE(first->mpCtrl, nullptr);
  EXPECT_EQ(second->mpCtrl, nullptr);
  EXPECT_EQ(second->mpDelegate, first);
  EXPECT_EQ(second->Target(), first);
  EXPECT_EQ(second->PersistenceSize(), 8);
  c->SendMsg((int)go, 0);  // only the second listens
  EXPECT_EQ(first->mPlaying, 1);
  EXPECT_EQ(first->mFinishedMsg, done);
  Frames(30);
  EXPECT_GT(first->GetTime(), 0.4f);
  EXPECT_EQ(second->GetTime(), first->GetTime());
  EXPECT_EQ(second->GetTimeAsTicks(), first->GetTimeAsTicks());
  EXPECT_EQ(second->GetPositionTrack(), first->GetPositionTrack());
  second->SetSpeed(2.0f);
  EXPECT_EQ(first->mpCtrl->mSpeed, 2.0f);
  Frames(40);
  EXPECT_EQ(Logged("twins.P.msg done"), 1);
  second->Stop();
  EXPECT_NE(first->mpCtrl->mTime.flags & kTimeCtrlStopped, 0u);
}

TEST_F(AnimatorTest, PersistenceRoundTripsTwentyBytes) {
  const u32 done = CrcLower("done");
  Load(Rom("lamp", "animated", {0, 0, 0}, Slide(0x04) + Params("A", {Int(AnimatorComponent::kKeyFinishedMsg, done)})));
  ComponentContainer* c = Place("lamp");
  AnimatorComponent* a = Animator(c);
  ASSERT_EQ(a->PersistenceSize(), 20);
  a->Play(0.0f);
  a->mFinishedMsg = done;
  Frames(45);
  const float time = a->GetTime();
  EXPECT_NEAR(time, 0.75f, 0.01f);
  u8 saved[24];
  std::memset(saved, 0xCC, sizeof saved);
  EXPECT_EQ(a->PersistenceSave(saved), saved + 20);
  EXPECT_EQ(be_load<s32>(saved), 0);  // armed
  EXPECT_EQ(be_load<u32>(saved + 4), done);
  EXPECT_EQ(be_load<u32>(saved + 8) & kTimeCtrlSavedLoops, kTimeCtrlSavedLoops);  // endless
  EXPECT_EQ(saved[20], 0xCC);

  // Back to the start (off at reset), then the saved state.
  a->PersistenceReset();
  EXPECT_EQ(a->GetTime(), 0.0f);
  EXPECT_EQ(a->mPlaying, 0);
  EXPECT_EQ(a->PersistenceLoad(saved), saved + 20);
  EXPECT_EQ(a->GetTime(), time);
  EXPECT_EQ(a->mFinishedSent, 0);
  EXPECT_EQ(a->mFinishedMsg, done);
  EXPECT_EQ(a->mPlaying, 1);  // it was running
  Frames(1);
  EXPECT_NEAR(c->GetWorldMtx()->m[12], 10.0f * (time + 1.0f / 60.0f), 0.01f);

  // Without a controller: the two words.
  Load(Rom("bare", "animated", {0, 0, 0}, ""));
  AnimatorComponent* b = Animator(Place("bare"));
  be_store<s32>(saved, -1);
  EXPECT_EQ(b->PersistenceLoad(saved), saved + 8);
  EXPECT_EQ(b->mFinishedSent, 0xFFFF);
  EXPECT_EQ(b->PersistenceSave(saved + 4), saved + 12);
  EXPECT_EQ(be_load<s32>(saved + 4), -1);  // sign-extended
}

TEST_F(AnimatorTest, ASeparateRomInstanceKeepsItsObjectOnTheTrack) {
  const u32 path = CrcLower("path");
  Load(Rom("path", nullptr, {0, 0, 0}, Slide(0x04)) +
       Rom("carrier", "animated", {5, 1, 0},
           Params("A", {Int(AnimatorComponent::kKeyRomInstance, path), Int(AnimatorComponent::kKeyOnAtReset, 1),
                        Int(AnimatorComponent::kKeyModePlay, 1)})) +
       Rom("lost", "animated", {0, 0, 0}, Params("A", {Int(AnimatorComponent::kKeyRomInstance, CrcLower("nowhere"))})));
  ComponentContainer* c = Place("carrier");
  AnimatorComponent* a = Animator(c);
  ASSERT_NE(a->mpCtrl, nullptr);
  EXPECT_NE(a->mpRomEntry, nullptr);
  EXPECT_TRUE(c->IsMovable());
  EXPECT_EQ(a->mPlaying, 1);  // on at reset
  float worst = 0.0f;
  for (int i = 0; i < 300; ++i) {
    Frames(1);
    const Mtx_t* w = c->GetWorldMtx();
    worst = std::fmax(worst, std::fabs(w->m[12] - (a->mpCtrl->mPos.x + 5.0f)));
    worst = std::fmax(worst, std::fabs(w->m[13] - 1.0f));
  }
  EXPECT_LT(worst, 1e-4f);
  EXPECT_GT(c->GetWorldMtx()->m[12], 5.0f);
  // Not resident: no controller.
  mConsole->Clear();
  ComponentContainer* lost = Place("lost");
  EXPECT_EQ(Animator(lost)->mpCtrl, nullptr);
  EXPECT_EQ(mConsole->Count("is not resident"), 1);
  EXPECT_FALSE(lost->IsMovable());
}

TEST_F(AnimatorTest, ScriptClassAndFactory) {
  EXPECT_EQ((u32)AnimatorComponent::kType, CrcExact("animator"));
  EXPECT_EQ((u32)AnimatorComponent::kTypeCrc, CrcExact("animatorcomponent"));
  EXPECT_EQ(ComponentFactoryMgr::FindFactory(AnimatorComponent::kType), &gAnimatorCompFact);
  EXPECT_EQ(gAnimatorCompFact.GetPriority(), 20);
  EXPECT_EQ(
      Component_CheckTable(AnimatorComponent::kParamBytes, aAnimatorComponentStructDesc, AnimatorComponent::kNumParams),
      nullptr);
  EXPECT_EQ(AnimatorComponent::kKeyStartMsg, CrcLower("startmessage"));

  Load(Rom("lamp", "animated", {0, 0, 0}, Slide()));
  ComponentContainer* c = Place("lamp");
  AnimatorComponent* a = Animator(c);
  EXPECT_TRUE(a->IsNomvexType(AnimatorComponent::kTypeCrc));
  EXPECT_TRUE(a->IsNomvexType(Component::kTypeCrc));
  auto num = [](float v) { return VM::MakeValue(VM::TYPE_NUMBER, VM::FloatBits(v)); };
  Method(a, "setat", a, {num(0.25f)});
  EXPECT_EQ(a->mpCtrl->mTime.time, 1200.0f);
  VM::VarType t = Method(a, "gettime", a, {});
  ASSERT_EQ(t.type, VM::TYPE_NUMBER);
  EXPECT_EQ(VM::GetNumber(&t), 0.25f);
  Method(a, "setspeed", a, {num(3.0f)});
  EXPECT_EQ(a->mpCtrl->mSpeed, 3.0f);
  EXPECT_EQ(Method(a, "playto", a, {num(0.5f)}).type, VM::TYPE_NIL);
  EXPECT_EQ(a->mPlaying, 1);
  EXPECT_EQ(a->mpCtrl->mTime.target, 2400.0f);
  Method(a, "stop", a, {});
  EXPECT_EQ(a->mPlaying, 0);
  // Not an animator: nil, and nothing happens.
  EXPECT_EQ(Method(a, "gettime", c->GetComponentByName((int)CrcLower("P")), {}).type, VM::TYPE_NIL);
  EXPECT_EQ(Method(a, "playto", c, {num(1.0f)}).type, VM::TYPE_NIL);
  EXPECT_EQ(a->mPlaying, 0);
  AnimatorComponent::DestroyNomvexClass();
}

// The animation control drives a real animator through the calls the animator's factory
// hands it: a stepped push from 0.3 runs the object to the notch at 0.5 and stops there.
TEST_F(AnimatorTest, AnAnimationControlDrivesTheAnimatorByHand) {
  ASSERT_NE(AnimationControlComponent_AnimatorCalls(), nullptr);
  Load(Rom("crank", "crankanim", {0, 0, 0}, Slide()));
  ComponentContainer* c = Place("crank");
  AnimatorComponent* a = Animator(c);
  auto* control = static_cast<AnimationControlComponent*>(c->GetComponentByType(AnimationControlComponent::kType));
  ASSERT_NE(control, nullptr);
  control->UpdateDirInput(0, 0);  // finds the animator
  a->SetTime(0.3f);
  control->UpdateDirInput(1.0f, 0);
  EXPECT_EQ(a->mPlaying, 1);
  for (int i = 0; i < 60 && a->mPlaying; ++i) {
    Frames(1);
    control->UpdateDirInput(0, 0);
  }
  EXPECT_EQ(a->mPlaying, 0);
  EXPECT_NEAR(a->GetTime(), 0.5f, 0.02f);
  EXPECT_NEAR(c->GetWorldMtx()->m[12], 5.0f, 0.2f);
}

}  // namespace
