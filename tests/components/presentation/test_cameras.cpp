// Authored cameras: the record read from the rom instance and moved by the tracks under the
// object's name and by named tracks, looping and finished cameras, the notes (time scale,
// messages, script calls), a camera in a child object, the cut track and the halo trail, the
// saved form, bad data; the camera animator; the camera-shake and rumble sources and the
// trigger bits they set.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "components/presentation/cameraanimatorcomponent.h"
#include "components/presentation/cameracomponent.h"
#include "components/presentation/camerashakecomponent.h"
#include "components/presentation/rumblecomponent.h"
#include "anim/notetrack.h"
#include "core/qorncrc32.h"
#include "game/timescale.h"
#include "objects/archetypes.h"
#include "physics/triggercomponent.h"
#include "resources/db_fix.h"
#include "render/halomgr.h"
#include "resources/dataset.h"
#include "resources/rominstance.h"
#include "script/vm.h"
#include "tests/components/gameplay/gameplayfixture.h"
#include "tests/components/presentation/presentationfixture.h"
#include "tools/trackwriter.h"

namespace {

using containertest::Heard;
using containertest::Name;
using containertest::Rom;

constexpr float kDt = 0.125f;         // 600 ticks a frame, exactly
constexpr float kSecond = 4800.0f;   // ticks
constexpr float kFov = 34.3775f;      // 0.8 radians at the aspect 1.333333, in degrees

// Keys that are not the CRCs of their names appear by key: 0x8C1D1043 the animator's finished
// message, 0xA050A7DC and 0x6E023A40 its play and play-to bits, 0xD14D703E its start-jump flag.
const char* kCameraArchetypes = R"(<archetypes>
  <archetype name="cam" eventscript="thingevent" persistent="false">
    <component name="C" type="camera">
      <bool name="isactive" value="true"/>
      <crc32 name="createmessage" value="cam_on"/>
      <crc32 name="destroymessage" value="cam_off"/>
    </component>
  </archetype>
  <archetype name="cam_play" eventscript="thingevent" persistent="false">
    <component name="C" type="camera"/>
    <component name="P" type="cameraanimator">
      <crc32 name="startmessage" value="go"/>
      <crc32 name="stopmessage" value="halt"/>
      <crc32 name="0x8C1D1043" value="done"/>
      <bool name="0xA050A7DC" value="true"/>
      <float name="time" value="1"/>
    </component>
  </archetype>
  <archetype name="cam_set" eventscript="thingevent" persistent="false">
    <component name="C" type="camera"/>
    <component name="P" type="cameraanimator">
      <bool name="isactive" value="true"/>
      <crc32 name="startmessage" value="go"/>
      <crc32 name="0x8C1D1043" value="done"/>
      <float name="time" value="0.5"/>
    </component>
  </archetype>
  <archetype name="cam_part" eventscript="thingevent" persistent="false">
    <component name="C" type="camera"/>
    <component name="P" type="cameraanimator">
      <crc32 name="startmessage" value="go"/>
      <crc32 name="0x8C1D1043" value="done"/>
      <bool name="0x6E023A40" value="true"/>
      <bool name="0xD14D703E" value="true"/>
      <float name="startpos" value="0.25"/>
      <float name="time" value="0.75"/>
    </component>
  </archetype>
  <archetype name="rig" eventscript="thingevent" persistent="false">
    <component name="A" type="probe"/>
  </archetype>
</archetypes>)";

// The rom instance's camera entry (26 big-endian words).
struct CamEntry {
  u32 kind = kCamLookAt;
  V_t look = {0, 0, 0};
  V_t eye = {0, 0, 10};
  Q_t orient = {0, 0, 0, 0};
  float roll = 0, distance = 0, rotY = 0, fromVertical = 0;
  float nearZ = 1, farZ = 100, fov = 0.8f, aspect = 1.333333f;
  u32 tracks[7] = {};  // look point, eye, orientation, near, far, field of view, cut

  std::vector<u8> Bytes() const {
    std::vector<u8> b;
    auto u = [&b](u32 v) {
      b.resize(b.size() + 4);
      be_store<u32>(&b[b.size() - 4], v);
    };
    auto f = [&u](float v) { u(__builtin_bit_cast(u32, v)); };
    u(kind);
    for (float v : {look.x, look.y, look.z, eye.x, eye.y, eye.z, orient.x, orient.y, orient.z, orient.w, roll, distance,
                    rotY, fromVertical, nearZ, farZ, fov, aspect})
      f(v);
    for (u32 t : tracks) u(t);
    return b;
  }
};

vaps::ByteVec Track(const std::string& text) {
  vaps::ByteVec b;
  std::string error;
  EXPECT_TRUE(vaps::BuildTrackFromText(text, &b, &error)) << error << "\n" << text;
  return b;
}

// A note: its time, time scale, flags, script and message.
std::string NoteKey(float time, float scale, u32 flags, u32 script, u32 message) {
  char line[160];
  std::snprintf(line, sizeof line, "key %g 0 0 %g %u 0 0 %u %u\n", (double)time, (double)scale, flags, script, message);
  return line;
}

int gScriptCalls = 0;

class CameraTest : public presentationtest::PresentationTest {
 protected:
  void SetUp() override {
    PresentationTest::SetUp();
    ArchetypeMgr::ParseFile(kCameraArchetypes, (int)std::strlen(kCameraArchetypes));
    for (const char* n : {"cam_on", "cam_off", "note", "done", "cut"}) Name(n);
    TimeScale::mvMultiplier = 1.0f;
    TimeScale::mvUnscaledDelta = 0.0f;
    gScriptCalls = 0;
    DScriptMgr::AddFunction(
        "camscript", -1,
        [](int, int result) {
          ++gScriptCalls;
          VM::ReturnNil(result);
        },
        nullptr);
  }
  void TearDown() override {
    for (auto it = mObjects.rbegin(); it != mObjects.rend(); ++it) Destroy(*it);
    mObjects.clear();
    mRoms.clear();
    for (int g : mGroups) DB_Flush(g);
    HaloMgr::Destroy();
    TimeScale::mvMultiplier = 1.0f;
    PresentationTest::TearDown();
  }

  // Tracks (key, bytes) in a data set of their own.
  void Tracks(const std::vector<std::pair<const char*, vaps::ByteVec>>& tracks) {
    std::vector<std::pair<s32, std::pair<u32, vaps::ByteVec>>> records;
    for (const auto& t : tracks) records.push_back({kSectionAnimTracks, {Name(t.first), t.second}});
    const int g = StreamRecords::AddDataset(records);
    ASSERT_NE(g, 0);
    mGroups.push_back(g);
  }
  // The object of a rom instance with the camera entry (none when entry is null), placed as
  // the world would place it, under parent when one is given.
  ComponentContainer* Object(const char* name, const char* archetype, const std::vector<u8>* entry,
                             ComponentContainer* parent = nullptr) {
    mRoms.push_back(std::make_unique<Rom>(name, archetype, V_t{0, 0, 0}));
    if (entry) mRoms.back()->Entry(kRomEntryCamera, *entry);
    RomInstanceStr* e = mRoms.back()->Make();
    EXPECT_NE(e, nullptr);
    if (!e) return nullptr;
    const Mtx_t m = At(0, 0, 0);
    ComponentContainer* c = ComponentContainerMgr::CreateContainer(&m, e, 0, 0, parent);
    EXPECT_NE(c, nullptr) << name;
    if (c) mObjects.push_back(c);
    return c;
  }
  ComponentContainer* Object(const char* name, const char* archetype, const CamEntry& entry,
                             ComponentContainer* parent = nullptr) {
    const std::vector<u8> bytes = entry.Bytes();
    return Object(name, archetype, &bytes, parent);
  }
  static CameraComponent* Cam(ComponentContainer* c) {
    return c ? static_cast<CameraComponent*>(c->GetComponentByType(CameraComponent::kType)) : nullptr;
  }
  static CameraAnimatorComponent* Animator(ComponentContainer* c) {
    return static_cast<CameraAnimatorComponent*>(c->GetComponentByType(CameraAnimatorComponent::kType));
  }
  // Frames of kDt as the game runs them: the world's time scaled, the unscaled time kept.
  static void Run(float seconds) {
    for (float t = 0; t < seconds - 1e-4f; t += kDt) {
      TimeScale::mvUnscaledDelta = kDt;
      ComponentFactoryMgr::Update(kDt * TimeScale::mvMultiplier);
      ComponentContainerMgr::Update(kDt * TimeScale::mvMultiplier);
    }
  }
  static float Ticks(const CameraComponent* c) { return c->mTime.start + c->mTime.time; }

  std::deque<std::unique_ptr<Rom>> mRoms;
  std::vector<ComponentContainer*> mObjects;
  std::vector<int> mGroups;
};

TEST_F(CameraTest, TheRecordFollowsItsTracksAndTheFieldOfViewIsConvertedOnce) {
  // An eye track under the object's name, a named look-point track, a channel that drives
  // nothing but lengthens the time range to 2 s, and a field-of-view track on a second camera.
  Tracks({
      {"cam1", Track("track KeyLinV\nchannel 1\nkey 0 0 0 10\nkey 4800 10 0 10\n")},
      {"cam1", Track("track KeyLinF\nchannel 3\nkey 0 5\nkey 9600 5\n")},
      {"cam1_look", Track("track KeyLinV\nkey 0 0 0 0\nkey 4800 0 4 0\n")},
      {"cam2_fov", Track("track KeyLinF\nkey 0 0.8\nkey 4800 0.4\n")},
      {"cam3", Track("track KeyLinQ\nchannel 2\nkey 0 0 0 0 1\nkey 4800 0 1 0 0\n")},
      {"cam4", Track("track KeyLinQ\nchannel 4\nkey 0 0.1 20 1 2\nkey 4800 0.3 40 3 4\n")},
  });
  CamEntry e;
  e.tracks[CameraComponent::kSlotLook] = Name("cam1_look");
  ComponentContainer* o1 = Object("cam1", "cam", e);
  CameraComponent* c1 = Cam(o1);
  ASSERT_NE(c1, nullptr);
  ASSERT_NE(c1->mpCam, nullptr);
  EXPECT_EQ(c1->mpCam->kind, (u32)kCamLookAt);
  EXPECT_NEAR(c1->mpCam->fovY, kFov, 1e-3f);
  EXPECT_EQ(c1->mTime.start, 0.0f);
  EXPECT_EQ(c1->mTime.end, 2.0f * kSecond);
  EXPECT_EQ(c1->mActive, 1);
  EXPECT_NE(o1->GetFlags() & ComponentContainer::kMovable, 0u);

  CamEntry e2;
  e2.tracks[CameraComponent::kSlotFov] = Name("cam2_fov");
  CameraComponent* c2 = Cam(Object("cam2", "cam", e2));
  CamEntry e3;
  e3.orient = {0, 0, 0, 1};
  CameraComponent* c3 = Cam(Object("cam3", "cam", e3));
  CameraComponent* c4 = Cam(Object("cam4", "cam", CamEntry()));
  EXPECT_EQ(c3->mpCam->kind, (u32)kCamOriented);  // a quaternion in the entry orients the record
  EXPECT_EQ(c4->mpCam->kind, CameraComponent::kKindAngles);

  for (CameraComponent* c : {c1, c2, c3, c4}) c->AnimPlay(1.0f);
  Run(0.5f);
  EXPECT_NEAR(c1->mpCam->eye.x, 5.0f, 1e-4f);
  EXPECT_NEAR(c1->mpCam->look.y, 2.0f, 1e-4f);
  EXPECT_NEAR(c1->mpCam->fovY, kFov, 1e-3f);  // no field-of-view track: converted once only
  EXPECT_NEAR(c2->mpCam->fovY, 0.6f * 57.2958f / 1.333333f, 1e-3f);
  const Q_t q = c3->mpCam->orient;
  EXPECT_NEAR(q.y / std::sqrt(q.y * q.y + q.w * q.w), std::sqrt(0.5f), 1e-3f);  // half way round
  EXPECT_NEAR(c4->mpCam->roll, 0.2f, 1e-4f);
  EXPECT_NEAR(c4->mpCam->distance, 30.0f, 1e-4f);
  EXPECT_NEAR(c4->mpCam->rotY, 2.0f, 1e-4f);
  EXPECT_NEAR(c4->mpCam->fromVertical, 3.0f, 1e-4f);
  // The object stands where the camera is.
  EXPECT_NEAR(o1->GetWorldMtx()->m[12], 5.0f, 1e-4f);
  EXPECT_NEAR(o1->GetWorldMtx()->m[14], 10.0f, 1e-4f);

  // On and off by messages.
  o1->SendMsg((int)Name("cam_off"), 0);
  EXPECT_EQ(c1->mActive, 0);
  o1->SendMsg((int)Name("cam_on"), 0);
  EXPECT_EQ(c1->mActive, 1);
}

TEST_F(CameraTest, ALoopingTrackKeepsPlayingAndOtherwiseTheCameraStopsDone) {
  Tracks({
      {"loop", Track("track KeyLinV\nchannel 1\nflags 0x04\nkey 0 0 0 10\nkey 4800 10 0 10\n")},
      {"once", Track("track KeyLinV\nchannel 1\nkey 0 0 0 10\nkey 4800 10 0 10\n")},
  });
  CameraComponent* loop = Cam(Object("loop", "cam", CamEntry()));
  CameraComponent* once = Cam(Object("once", "cam", CamEntry()));
  EXPECT_EQ(loop->mTime.loops, 0);
  EXPECT_EQ(once->mTime.loops, 1);
  once->AnimPlay(1.0f);
  Run(1.5f);
  EXPECT_EQ(loop->AnimIsDone(), 0);
  EXPECT_NEAR(Ticks(loop), 0.5f * kSecond, 1e-2f);  // round again
  EXPECT_NEAR(loop->mpCam->eye.x, 5.0f, 1e-3f);
  EXPECT_NE(once->AnimIsDone(), 0);
  EXPECT_EQ(Ticks(once), kSecond);
  EXPECT_NEAR(once->mpCam->eye.x, 10.0f, 1e-4f);
  Run(1.0f);
  EXPECT_EQ(loop->AnimIsDone(), 0);
  EXPECT_NEAR(once->mpCam->eye.x, 10.0f, 1e-4f);
}

TEST_F(CameraTest, NotesScaleTheWorldsTimeMessageTheObjectAndCallTheirScriptOnce) {
  const u32 script = Str_Crc32("camscript");
  std::string notes = "track KeyNote\n";
  notes += NoteKey(1200, -1, kNoteFlagScriptCall, script, 0);  // 0.25 s: the world stops, the script runs
  notes += NoteKey(2400, 0, 0, 0, Name("note"));               // 0.5 s: a message; 0 leaves the time scale
  notes += NoteKey(3000, -2, 0, 0, 0);                          // other negative values change nothing
  notes += NoteKey(3600, 1, 0, 0, 0);                           // 0.75 s: the world runs again
  Tracks({
      {"shot", Track(notes)},
      {"shot", Track("track KeyLinV\nchannel 1\nkey 0 0 0 10\nkey 4800 10 0 10\n")},
  });
  ComponentContainer* rig = Object("shotrig", "rig", nullptr);
  ComponentContainer* o = Object("shot", "cam", CamEntry());
  ComponentContainer* child = Object("shotchild", "rig", nullptr, o);
  CameraComponent* c = Cam(o);
  ASSERT_NE(c->mpNoteTrack, nullptr);
  c->AnimPlay(1.0f);
  Heard(o);
  Run(0.25f);
  EXPECT_EQ(TimeScale::mvMultiplier, 1.0f);  // a note at the new time fires next frame
  Run(kDt);
  EXPECT_EQ(TimeScale::mvMultiplier, 0.0f);
  // The world is stopped; the camera moves on in unscaled time.
  const float x = c->mpCam->eye.x;
  Run(0.25f);
  EXPECT_NEAR(c->mpCam->eye.x, x + 2.5f, 1e-3f);
  EXPECT_EQ(TimeScale::mvMultiplier, 0.0f);
  EXPECT_EQ(Heard(o, true), "note");  // to the camera's own object only
  EXPECT_EQ(Heard(child, true), "");
  EXPECT_EQ(Heard(rig), "");
  Run(0.25f);
  EXPECT_EQ(TimeScale::mvMultiplier, 1.0f);
  // The script function runs once, in the script manager's update.
  DScriptMgr::Update(0.0f);
  DScriptMgr::Update(0.0f);
  EXPECT_EQ(gScriptCalls, 1);

  // Played backwards (to an earlier fraction) nothing fires.
  Heard(o);
  c->AnimPlayTo(0.0f);
  Run(1.0f);
  EXPECT_EQ(Heard(o), "");
  EXPECT_EQ(TimeScale::mvMultiplier, 1.0f);
}

TEST_F(CameraTest, AChildCameraFollowsItsParentAndTheCutTrackMakesItLive) {
  Tracks({
      {"kid", Track("track KeyLinV\nchannel 1\nkey 0 0 0 10\nkey 4800 10 0 10\n")},
      {"kid_look", Track("track KeyLinV\nkey 0 0 1 0\nkey 4800 0 1 0\n")},
      {"kid_cut", Track("track KeyLinF\nkey 0 0\nkey 2399 0\nkey 2400 1\nkey 4800 1\n")},
  });
  HaloMgr::Create();
  ComponentContainer* rig = Object("kidrig", "rig", nullptr);
  // The parent stands at (10, 0, 0), turned a quarter round y.
  Mtx_t parent;
  Mtx_EulerY(&parent, 1.5707964f);
  parent.m[12] = 10.0f;
  rig->SetLocalMtx(&parent);
  rig->SetWorldMtx(&parent);
  CamEntry e;
  e.kind = kCamOriented;
  e.orient = {0.38268343f, 0, 0, 0.92387953f};  // an eighth round x
  e.look = {0, 0, -5};
  e.tracks[CameraComponent::kSlotLook] = Name("kid_look");
  e.tracks[CameraComponent::kSlotCut] = Name("kid_cut");
  ComponentContainer* o = Object("kid", "cam", e, rig);
  CameraComponent* c = Cam(o);
  ASSERT_NE(c->mpCam, nullptr);
  EXPECT_EQ(c->mpCam->kind, (u32)kCamOriented);

  // The record's matrix is the local camera's matrix times the parent's.
  auto expect = [&](float x, const Mtx_t& p) {
    ::Cam local = *c->mpCam;
    local.eye = {x, 0, 10};
    local.orient = e.orient;
    Mtx_t w2c, localMtx, want, got;
    Cam_Mtx(&local, &w2c, &localMtx);
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 4; ++k) {
        float s = 0;
        for (int j = 0; j < 4; ++j) s += localMtx.m[4 * r + j] * p.m[4 * j + k];
        want.m[4 * r + k] = s;
      }
    Cam_Mtx(c->mpCam, &w2c, &got);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(got.m[i], want.m[i], 1e-4f) << i;
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(o->GetWorldMtx()->m[i], want.m[i], 1e-4f) << i;
    V_t look, localLook = {0, 1, 0};
    Mtx_MulV(&p, &localLook, &look);
    EXPECT_NEAR(c->mpCam->look.x, look.x, 1e-4f);
    EXPECT_NEAR(c->mpCam->look.y, look.y, 1e-4f);
    EXPECT_NEAR(c->mpCam->look.z, look.z, 1e-4f);
  };
  c->AnimPlay(1.0f);
  HaloMgr::SetTrailEnabled(1);
  Run(0.25f);
  expect(2.5f, parent);
  EXPECT_EQ(c->mLive, 0);  // the cut track is 0: not a view
  EXPECT_FALSE(c->IsView());
  EXPECT_EQ(HaloMgr::IsTrailEnabled(), 1);
  // The parent moves on: the camera follows. The cut track rises: the halo trail stops once.
  parent.m[12] = 20.0f;
  parent.m[13] = 3.0f;
  rig->SetLocalMtx(&parent);
  Run(0.375f);
  expect(6.25f, parent);
  EXPECT_EQ(c->mLive, 1);
  EXPECT_TRUE(c->IsView());
  EXPECT_EQ(HaloMgr::IsTrailEnabled(), 0);
  HaloMgr::SetTrailEnabled(1);
  Run(0.25f);
  EXPECT_EQ(HaloMgr::IsTrailEnabled(), 1);  // still live: no second stop
  // Switched off and on again while live: a new rising edge.
  o->SendMsg((int)Name("cam_off"), 0);
  Run(kDt);
  o->SendMsg((int)Name("cam_on"), 0);
  Run(kDt);
  EXPECT_EQ(HaloMgr::IsTrailEnabled(), 0);
}

TEST_F(CameraTest, TheSavedFormRoundTripsAndRestoresTheTime) {
  Tracks({{"keep", Track("track KeyLinV\nchannel 1\nkey 0 0 0 10\nkey 4800 10 0 10\n")}});
  CameraComponent* c = Cam(Object("keep", "cam", CamEntry()));
  c->AnimPlay(3.0f);
  Run(0.5f);
  c->mActive = 1;
  ASSERT_EQ(c->PersistenceSize(), 16);
  u8 saved[20];
  std::memset(saved, 0xAB, sizeof saved);
  EXPECT_EQ(c->PersistenceSave(saved), saved + 16);
  EXPECT_EQ(be_load<u32>(saved), 1u);
  EXPECT_EQ(be_load<f32>(saved + 8), 0.5f * kSecond);  // the controller's time, big-endian
  EXPECT_EQ(saved[16], 0xAB);

  CameraComponent* d = Cam(Object("keep2", "cam", CamEntry()));
  d->mActive = 0;
  EXPECT_EQ(d->PersistenceLoad(saved), saved + 16);
  EXPECT_EQ(d->mActive, 1);
  EXPECT_EQ(d->mRefresh, 1);
  EXPECT_EQ(d->mTime.time, c->mTime.time);
  EXPECT_EQ(d->mTime.loops, 3);
  EXPECT_EQ(d->mTime.flags & kTimeCtrlStopped, 0u);
  // The reset: active from the parameter, the time back to 0.
  c->mActive = 0;
  c->PersistenceReset();
  EXPECT_EQ(c->mActive, 1);
  EXPECT_EQ(c->mTime.time, 0.0f);
}

TEST_F(CameraTest, BadDataLeavesACameraOffWithALine) {
  // No camera entry, an entry cut short: no record, never active or live, every operation
  // does nothing and the saved form keeps its size.
  const std::vector<u8> shortEntry(40, 0);
  struct Case {
    const char* name;
    const std::vector<u8>* entry;
    const char* line;
  } cases[] = {
      {"bare", nullptr, "has no camera entry"},
      {"stub", &shortEntry, "camera entry of 40 bytes, 104 needed"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    mConsole->Clear();
    ComponentContainer* o = Object(k.name, "cam", k.entry);
    CameraComponent* c = Cam(o);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(mConsole->Contains(k.line)) << mConsole->Text();
    EXPECT_EQ(c->mpCam, nullptr);
    o->SendMsg((int)Name("cam_on"), 0);
    c->AnimPlay(1.0f);
    Run(0.5f);
    EXPECT_EQ(c->mActive, 0);
    EXPECT_FALSE(c->IsView());
    EXPECT_NE(c->AnimIsDone(), 0);
    u8 saved[16] = {};
    EXPECT_EQ(c->PersistenceSave(saved), saved + 16);
    be_store<u32>(saved, 1);
    EXPECT_EQ(c->PersistenceLoad(saved), saved + 16);
    EXPECT_EQ(c->mActive, 0);
  }

  // An aspect of 0 leaves the field of view as it is; a track of the wrong kind for its slot
  // is not played; a named track that is missing leaves its field alone.
  Tracks({
      {"odd", Track("track KeyLinQ\nchannel 1\nkey 0 0 0 0 1\nkey 4800 0 1 0 0\n")},
      {"odd_fov", Track("track KeyLinV\nkey 0 1 2 3\n")},
  });
  CamEntry e;
  e.aspect = 0;
  e.tracks[CameraComponent::kSlotFov] = Name("odd_fov");
  e.tracks[CameraComponent::kSlotNear] = Name("odd_missing");
  mConsole->Clear();
  CameraComponent* c = Cam(Object("odd", "cam", e));
  ASSERT_NE(c->mpCam, nullptr);
  EXPECT_TRUE(mConsole->Contains("aspect 0 is not above 0")) << mConsole->Text();
  EXPECT_TRUE(mConsole->Contains("eye track of key type 2 gives 4 values, not 3")) << mConsole->Text();
  EXPECT_TRUE(mConsole->Contains("field-of-view track of key type 1 gives 3 values, not 1")) << mConsole->Text();
  EXPECT_TRUE(mConsole->Contains("no near-clip track")) << mConsole->Text();
  EXPECT_EQ(c->mpCam->fovY, 0.8f);
  c->AnimPlay(1.0f);
  Run(0.5f);
  EXPECT_EQ(c->mpCam->eye.z, 10.0f);
  EXPECT_EQ(c->mpCam->nearZ, 1.0f);
  EXPECT_EQ(c->mpCam->fovY, 0.8f);
}

TEST_F(CameraTest, TheAnimatorPlaysTheCameraAndSaysOncePerPlayWhenItIsDone) {
  const char* eye = "track KeyLinV\nchannel 1\nkey 0 0 0 10\nkey 4800 10 0 10\n";
  Tracks({{"play", Track(eye)}, {"set", Track(eye)}, {"part", Track(eye)}});

  // Play to the end once: the finished message once per play.
  ComponentContainer* o = Object("play", "cam_play", CamEntry());
  CameraComponent* c = Cam(o);
  CameraAnimatorComponent* a = Animator(o);
  ASSERT_EQ(a->mpCamera, c);
  EXPECT_EQ(a->mDone, 1);
  Run(0.5f);
  EXPECT_EQ(Heard(o), "");  // stopped by the reset, nothing played
  o->SendMsg((int)Name("go"), 0);
  EXPECT_EQ(a->mDone, 0);
  Run(0.5f);
  EXPECT_EQ(Heard(o, true), "go");
  Run(1.0f);
  EXPECT_EQ(Heard(o), "go done");
  EXPECT_NEAR(c->mpCam->eye.x, 10.0f, 1e-4f);
  // Played again from its end, the camera is done at once: one more message.
  o->SendMsg((int)Name("go"), 0);
  EXPECT_EQ(a->mDone, 0);
  Run(1.0f);
  EXPECT_EQ(Heard(o), "go done");
  // The stop message stops the camera where it is.
  c->AnimSet(0.0f);
  o->SendMsg((int)Name("go"), 0);
  Run(0.25f);
  o->SendMsg((int)Name("halt"), 0);
  Run(0.5f);
  EXPECT_NEAR(c->mpCam->eye.x, 2.5f, 1e-4f);
  EXPECT_EQ(a->mDone, 0);

  // A load restores only the done flag: the camera is neither played nor stopped.
  const TimeCtrl before = c->mTime;
  u8 saved[4];
  be_store<u32>(saved, 1);
  EXPECT_EQ(a->PersistenceLoad(saved), saved + 4);
  EXPECT_EQ(a->mDone, 1);
  EXPECT_EQ(c->mTime.flags, before.flags);
  EXPECT_EQ(c->mTime.time, before.time);
  be_store<u32>(saved, 7);
  a->mDone = 0;
  EXPECT_EQ(a->PersistenceSave(saved), saved + 4);
  EXPECT_EQ(be_load<u32>(saved), 0u);

  // Neither mode bit: the reset (play after a reset set) only jumps to the play value.
  ComponentContainer* s = Object("set", "cam_set", CamEntry());
  CameraComponent* sc = Cam(s);
  EXPECT_EQ(sc->mTime.time, 0.5f * kSecond);
  Run(1.0f);
  EXPECT_NEAR(sc->mpCam->eye.x, 5.0f, 1e-4f);
  EXPECT_EQ(Heard(s), "done");

  // The start fraction first, then a play to the fraction.
  ComponentContainer* p = Object("part", "cam_part", CamEntry());
  CameraComponent* pc = Cam(p);
  p->SendMsg((int)Name("go"), 0);
  EXPECT_EQ(pc->mTime.time, 0.25f * kSecond);
  Run(kDt);
  EXPECT_NEAR(pc->mpCam->eye.x, 2.5f + 1.25f, 1e-4f);
  Run(1.0f);
  EXPECT_NEAR(pc->mpCam->eye.x, 7.5f, 1e-4f);
  EXPECT_EQ(Heard(p), "go done");
}

// The disc's camera over the effects walk's west end: its instance and tracks in
// data/objects/cutcam.wii, its archetype (camera and animator) among the test grid's.
TEST_F(CameraTest, TheDiscsCameraPlaysItsTracks) {
  auto read = [](const char* path) {
    std::ifstream in(std::string(Z_TEST_DISC) + "/" + path, std::ios::binary);
    return vaps::ByteVec((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const vaps::ByteVec archetypes = read("data/objects/testgrid.at");
  ASSERT_FALSE(archetypes.empty());
  DBFileQEntry at = {};
  at.length = (u32)archetypes.size();
  at.buffer = _Mem_Alloc(at.length);
  ASSERT_NE(at.buffer, nullptr);
  std::memcpy(at.buffer, archetypes.data(), at.length);
  std::snprintf(at.name, sizeof at.name, "%s", "data/objects/testgrid.at");
  Dataset_ExtensionCB_at(&at, ".at", nullptr);
  const int group = StreamRecords::AddDatasetBlob(read("data/objects/cutcam.wii"));
  ASSERT_NE(group, 0);
  mGroups.push_back(group);

  ComponentContainer* o = Place("cutcam");
  ASSERT_NE(o, nullptr);
  mObjects.push_back(o);
  CameraComponent* c = Cam(o);
  CameraAnimatorComponent* a = Animator(o);
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->mpCam, nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(c->mTime.end, 4.0f * kSecond);
  ASSERT_NE(c->mpNoteTrack, nullptr);
  EXPECT_EQ((u32)reinterpret_cast<const KeyNote*>(AnimTrack_Key(c->mpNoteTrack, 0))->messageCrc, Name("cutcam_mid"));

  o->SendMsg((int)Name("cutcam_play"), 0);
  Run(0.25f);
  EXPECT_NEAR(c->mpCam->eye.x, 6.15625f, 1e-4f);
  EXPECT_NEAR(c->mpCam->look.y, 0.99375f, 1e-4f);
  EXPECT_NEAR(c->mpCam->fovY, (0.9f - 0.00625f) * 57.2958f / 1.333333f, 1e-3f);
  EXPECT_FALSE(c->IsView());  // the cut track is still 0
  Run(0.5f);
  EXPECT_TRUE(c->IsView());
  EXPECT_EQ(a->mDone, 0);
  Run(3.5f);
  EXPECT_NEAR(c->mpCam->eye.x, 1.0f, 1e-4f);
  EXPECT_NEAR(c->mpCam->look.z, 5.0f, 1e-4f);
  EXPECT_NE(c->AnimIsDone(), 0);
  EXPECT_EQ(a->mDone, 1);
  EXPECT_FALSE(mConsole->Contains("CameraComponent")) << mConsole->Text();
}

// ---- Camera shake and rumble ----------------------------------------------------------------

const char* kSourceArchetypes = R"(<archetypes>
  <archetype name="quake" eventscript="thingevent" persistent="false">
    <component name="trigger" type="trigger"><float name="range" value="6"/></component>
    <component name="shake" type="camerashake">
      <crc32 name="startmessage" value="shake_on"/>
      <crc32 name="stopmessage" value="shake_off"/>
      <float name="time" value="0.5"/>
      <float name="strength" value="2"/>
    </component>
    <component name="rumble" type="rumble">
      <float name="innerradius" value="2"/>
      <float name="outerradius" value="6"/>
      <float name="strength" value="0.8"/>
    </component>
  </archetype>
  <archetype name="tight" persistent="false">
    <component name="trigger" type="trigger"><float name="range" value="3"/></component>
    <component name="rumble" type="rumble">
      <float name="innerradius" value="3"/>
      <float name="outerradius" value="3"/>
      <float name="strength" value="0.8"/>
    </component>
  </archetype>
  <archetype name="loosequake" persistent="false">
    <component name="shake" type="camerashake"><bool name="isactive" value="true"/></component>
    <component name="rumble" type="rumble"/>
  </archetype>
</archetypes>)";

// The gameplay components' fixture: a physics world with its trigger manager.
class SourceTest : public gameplaytest::GameplayTest {
 protected:
  void SetUp() override {
    GameplayTest::SetUp();
    Parse(kSourceArchetypes);
    for (const char* n : {"shake_on", "shake_off"}) Name(n);
  }
  void TearDown() override {
    for (ComponentContainer* c : mMade) Destroy(c);
    GameplayTest::TearDown();
  }
  ComponentContainer* Object(const char* archetype, V_t at) {
    const std::string name = std::string(archetype) + std::to_string(mMade.size());
    ComponentContainer* c = GameplayTest::Object(archetype, name.c_str(), At(at.x, at.y, at.z));
    if (c) mMade.push_back(c);
    return c;
  }
  template <class C>
  static C* Of(ComponentContainer* c) {
    return static_cast<C*>(c->GetComponentByType(C::kType));
  }
  std::vector<ComponentContainer*> mMade;
};

TEST_F(SourceTest, RumbleFallsOffBetweenItsRadiiAndTheShakeAnswersOnlyWhileOn) {
  ComponentContainer* q = Object("quake", {10, 0, 0});
  ComponentContainer* t = Object("tight", {0, 0, 0});
  const struct {
    ComponentContainer* source;
    V_t at;
    float strength;
  } cases[] = {
      {q, {12, 0, 0}, 0.8f}, {q, {10, 0, 1}, 0.8f},  {q, {10, 4, 0}, 0.4f}, {q, {10, 0, -5}, 0.2f},
      {q, {16, 0, 0}, 0.0f}, {q, {20, 0, 0}, 0.0f},  {t, {3, 0, 0}, 0.8f},  {t, {3.01f, 0, 0}, 0.0f},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.at.x << " " << k.at.y << " " << k.at.z);
    EXPECT_NEAR(Of<RumbleComponent>(k.source)->CalculateRumbleStrength(&k.at), k.strength, 1e-5f);
  }
  EXPECT_EQ(Of<RumbleComponent>(q)->CalculateRumbleStrength(nullptr), 0.0f);

  // The shake: off after the reset (0, 0), on and off by messages, its on word saved.
  CameraShakeComponent* s = Of<CameraShakeComponent>(q);
  EXPECT_EQ(s->GetStrength(), 0.0f);
  EXPECT_EQ(s->GetTime(), 0.0f);
  q->SendMsg((int)Name("shake_on"), 0);
  EXPECT_EQ(s->GetStrength(), 2.0f);
  EXPECT_EQ(s->GetTime(), 0.5f);
  u8 saved[4];
  EXPECT_EQ(s->PersistenceSave(saved), saved + 4);
  EXPECT_EQ(be_load<u32>(saved), 1u);
  q->SendMsg((int)Name("shake_off"), 0);
  EXPECT_EQ(s->GetStrength(), 0.0f);
  EXPECT_EQ(s->PersistenceLoad(saved), saved + 4);
  EXPECT_EQ(s->GetTime(), 0.5f);
  s->PersistenceReset();
  EXPECT_EQ(s->GetTime(), 0.0f);
}

TEST_F(SourceTest, TheSourcesMarkTheirTriggerAndWithoutOneNothing) {
  ComponentContainer* q = Object("quake", {0, 0, 0});
  auto* trigger = Of<TriggerComponent>(q);
  ASSERT_NE(trigger, nullptr);
  EXPECT_EQ(trigger->mActiveMask & (RumbleComponent::kTriggerBit | CameraShakeComponent::kTriggerBit),
            RumbleComponent::kTriggerBit | CameraShakeComponent::kTriggerBit);

  // Without a trigger: a line for each, and no trigger anywhere takes the bits.
  ComponentContainer* other = Object("tight", {30, 0, 0});
  const u32 otherMask = Of<TriggerComponent>(other)->mActiveMask;
  mConsole->Clear();
  ComponentContainer* loose = Object("loosequake", {0, 0, 0});
  EXPECT_TRUE(mConsole->Contains("CameraShakeComponent::Init - object")) << mConsole->Text();
  EXPECT_TRUE(mConsole->Contains("RumbleComponent::Init - object")) << mConsole->Text();
  EXPECT_EQ(Of<TriggerComponent>(other)->mActiveMask, otherMask);
  EXPECT_EQ(Of<CameraShakeComponent>(loose)->GetStrength(), 0.0f);  // on, with no strength given
}

}  // namespace
