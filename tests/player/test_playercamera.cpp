// The player cameras' common part and the fixed camera: the lens of the "basecamera"
// record, the offsets and lag of "fixedcamera", the hold flag, the "fixedcamera" script
// class; the camera and player descriptor types with the test disc's records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "player/basecamera.h"
#include "player/camerafixed.h"
#include "player/playerdesc.h"
#include "player/playermgr.h"
#include "render/camera.h"
#include "resources/descmgr.h"
#include "script/vm.h"
#include "tests/objects/containertestutil.h"

namespace {

std::string DiscFile(const char* name) {
  std::ifstream in(std::string(Z_TEST_DISC) + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class PlayerCameraTest : public containertest::ContainerTest {
 protected:
  void SetUp() override {
    ContainerTest::SetUp();
    DescMgr::Create(kDescMgrHeapSize);
    BaseCamDesc_Register();
    FixedCamDesc_Register();
    Camera3rdPersonDesc_Register();
    CamFPSDesc_Register();
    PlayerDesc_Register();
    TorvoObjectMgrDesc_Register();
    const std::string ddf = DiscFile("/data/scripts/player.ddf");
    ASSERT_FALSE(ddf.empty());
    DescMgr::AddXML(ddf.data(), (int)ddf.size(), 1);
  }
  void TearDown() override {
    CameraFixed::DestroyNomvexClass();
    DescMgr::Destroy();
    ContainerTest::TearDown();
  }
  // A record of the type from a descriptor text.
  static void Add(const char* text) { DescMgr::AddXML(text, (int)std::strlen(text), 1); }
  // The player at p, turned by yaw about the up axis (rows right, up, forward, position).
  static Mtx_t Player(V_t p, float yaw) {
    const float s = std::sin(yaw), c = std::cos(yaw);
    Mtx_t m = At(p.x, p.y, p.z);
    m.m[0] = s, m.m[1] = 0, m.m[2] = -c;
    m.m[8] = c, m.m[9] = 0, m.m[10] = s;
    return m;
  }
  static void ExpectNear(const V_t& a, const V_t& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
  }
};

TEST_F(PlayerCameraTest, TheRecordsOfTheDiscAndTheirDefaults) {
  const auto* base = static_cast<const BaseCamDesc*>(DescMgr::FindName("basecamera", (int)kBaseCamDescType));
  const auto* fixed = static_cast<const FixedCamDesc*>(DescMgr::FindName("fixedcamera", (int)kFixedCamDescType));
  ASSERT_NE(base, nullptr);
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ((float)base->fov, 45.0f);
  EXPECT_EQ((float)fixed->camFwdOffset, -10.0f);
  EXPECT_EQ((float)fixed->lagTime, 0.25f);
  // Records that give nothing take the defaults; the two angles are read as spelled.
  Add(R"(<descriptors><fixedcamera name="bare"/><camera3rdperson name="third">
      <settings pitchmaxangel="2" maxdolly="12"/><collision coldistancey="0.75"/></camera3rdperson>
      <camerafps name="fps"><settings posonplayer="1 2 3"/></camerafps></descriptors>)");
  const auto* bare = static_cast<const FixedCamDesc*>(DescMgr::FindName("bare", (int)kFixedCamDescType));
  ASSERT_NE(bare, nullptr);
  const float defaults[7] = {0, 5, -10, 0, 3, 15, 0.25f};
  const be_f32* values = &bare->camLeftOffset;
  for (int i = 0; i < 7; ++i) EXPECT_EQ((float)values[i], defaults[i]) << i;
  const auto* third = static_cast<const Camera3rdPersonDesc*>(DescMgr::FindName("third", (int)kCamera3rdPersonDescType));
  ASSERT_NE(third, nullptr);
  EXPECT_EQ((float)third->pitchMaxAngle, 2.0f);
  EXPECT_NEAR((float)third->pitchMinAngle, 0.349066f, 1e-6f);
  EXPECT_EQ((float)third->maxDolly, 12.0f);
  EXPECT_EQ((float)third->initPosition[2], -8.0f);
  EXPECT_EQ((s32)third->isAutoRecover, 1);
  EXPECT_EQ((float)third->colDistanceY, 0.75f);
  EXPECT_EQ((float)third->colDistanceX, 0.5f);
  const auto* fps = static_cast<const CamFPSDesc*>(DescMgr::FindName("fps", (int)kCamFPSDescType));
  ASSERT_NE(fps, nullptr);
  EXPECT_EQ((float)fps->posOnPlayer[2], 3.0f);
  EXPECT_EQ((float)fps->transitionMoveSpeed, 15.0f);
}

TEST_F(PlayerCameraTest, ThePlayerRecordsOfTheDiscAndTheirDefaults) {
  const auto* player = static_cast<const PlayerDesc*>(DescMgr::FindName("player", (int)kPlayerDescType));
  ASSERT_NE(player, nullptr);
  EXPECT_EQ((u32)player->personDesc, CrcLower("hero"));
  EXPECT_EQ((u32)player->charDesc, CrcLower("hero_body"));
  EXPECT_EQ((u32)player->animDesc, CrcLower("animtable_hero"));
  EXPECT_EQ((s32)player->aimCurveCount, 2);
  EXPECT_EQ((float)player->aimCurve[1].response, 1.0f);
  EXPECT_EQ((float)player->hammerRadius, 8.0f);
  EXPECT_EQ((float)player->listenerRadius, 3.0f);
  const auto* cue =
      static_cast<const StruggleGraphicDesc*>(DescMgr::FindName("strugglegraphic", (int)kStruggleGraphicDescType));
  ASSERT_NE(cue, nullptr);
  EXPECT_EQ((s32)cue->count, 1);
  EXPECT_EQ((u32)cue->array[0].texture, CrcLower("struggle_cue"));
  EXPECT_EQ((float)cue->array[0].width, 64.0f);

  // An empty record takes the defaults; the ride group reads its names as spelled.
  Add(R"(<descriptors><player name="bare"/><player name="rider"><VundStomp DoVundStomp="true" IdleSpeed="2"/>
      <listener Radius="4"/></player><torvoobjects name="torvo"><heavyobject name="anvil"/>
      <heavyobject name="safe"/><energyobject name="battery"/></torvoobjects></descriptors>)");
  const auto* bare = static_cast<const PlayerDesc*>(DescMgr::FindName("bare", (int)kPlayerDescType));
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ((float)bare->turnSpeed, 5.0f);
  EXPECT_NEAR((float)bare->angleThreshold, 0.610865f, 1e-6f);
  EXPECT_EQ((float)bare->acc, 1000.0f);
  EXPECT_EQ((float)bare->randomIdleBaseTime, 15.0f);
  EXPECT_EQ((float)bare->hammerThreshold, 3.14f);
  EXPECT_EQ((float)bare->hammerRadius, 8.0f);
  EXPECT_EQ((float)bare->listenerRadius, 3.0f);
  EXPECT_EQ((u32)bare->lifeCount, 1u);
  EXPECT_EQ((s32)bare->aimCurveCount, 0);
  EXPECT_EQ((s32)bare->doVundStomp, 0);
  const auto* rider = static_cast<const PlayerDesc*>(DescMgr::FindName("rider", (int)kPlayerDescType));
  ASSERT_NE(rider, nullptr);
  EXPECT_EQ((s32)rider->doVundStomp, 1);
  EXPECT_EQ((float)rider->rideIdleSpeed, 2.0f);
  EXPECT_EQ((float)rider->listenerRadius, 4.0f);
  EXPECT_EQ((float)rider->hammerRadius, 8.0f);  // the other "Radius" keeps its own
  const auto* torvo = static_cast<const TorvoObjectsDesc*>(DescMgr::FindName("torvo", (int)kTorvoObjectsDescType));
  ASSERT_NE(torvo, nullptr);
  EXPECT_EQ((s32)torvo->heavyCount, 2);
  EXPECT_EQ((u32)torvo->heavyObjects[1], CrcLower("safe"));
  EXPECT_EQ((s32)torvo->energyCount, 1);
}

TEST_F(PlayerCameraTest, TheFixedCameraSitsAtItsOffsetsOrLagsAndOvershoots) {
  const Mtx_t start = Player({1, 0, 2}, 0.5f);
  CameraFixed cam(&start);
  ASSERT_NE(cam.GetCamera(), nullptr);
  EXPECT_EQ(cam.GetCamera()->kind, (u32)kCamLookAt);
  EXPECT_NEAR(cam.GetCamera()->nearZ, 1.0f, 1e-6f);
  EXPECT_NEAR(cam.GetCamera()->fovY, 45.0f / cam.GetCamera()->aspect, 1e-4f);
  // At once at its targets (the disc's record): 10 behind and 3.6 above the player, looking
  // 15 ahead and 0.5 up.
  const V_t f = {std::cos(0.5f), 0, std::sin(0.5f)};
  ExpectNear(cam.GetCamera()->eye, {1 - 10 * f.x, 3.6f, 2 - 10 * f.z}, "eye at creation");
  ExpectNear(cam.GetCamera()->look, {1 + 15 * f.x, 0.5f, 2 + 15 * f.z}, "look at creation");
  const Mtx_t& c2w = *cam.GetCamToWorldMtx();
  EXPECT_NEAR(c2w.m[12], cam.GetCamera()->eye.x, 1e-4f);
  EXPECT_NEAR(c2w.m[14], cam.GetCamera()->eye.z, 1e-4f);

  // Lag 0.25 s: a 1/60 s frame moves the camera a fifteenth of its way after a player who ran
  // on (half a unit); a 0.5 s frame twice its way (past the target by as much as it was short).
  Mtx_t moved = Player({1.5f, 0, 2}, 0.5f);
  cam.SetPlayerMtx(&moved);
  V_t eye0 = cam.GetCamera()->eye;
  V_t eye, look;
  cam.Targets(&eye, &look);
  cam.Update(nullptr, 1.0f / 60.0f);
  EXPECT_NEAR(cam.GetCamera()->eye.x, eye0.x + (eye.x - eye0.x) / 15.0f, 1e-4f);
  eye0 = cam.GetCamera()->eye;
  cam.Update(nullptr, 0.5f);
  EXPECT_NEAR(cam.GetCamera()->eye.x, eye0.x + 2.0f * (eye.x - eye0.x), 1e-4f);
  EXPECT_NEAR(cam.GetCamToWorldMtx()->m[12], cam.GetCamera()->eye.x, 1e-4f);

  // Without lag it sits at the offsets every frame, wherever the player goes.
  Add(R"(<descriptors><fixedcamera name="fixedcamera"><settings LagTime="0" camleftoffset="2"/></fixedcamera>
      </descriptors>)");
  CameraFixed still(&start);
  for (const V_t p : {V_t{0, 0, 0}, V_t{3, 1, -4}, V_t{-7, 0, 9}}) {
    const Mtx_t m = Player(p, 1.2f);
    still.SetPlayerMtx(&m);
    still.Update(nullptr, 1.0f / 60.0f);
    const V_t fw = {std::cos(1.2f), 0, std::sin(1.2f)}, right = {std::sin(1.2f), 0, -std::cos(1.2f)};
    ExpectNear(still.GetCamera()->eye, {p.x - 10 * fw.x + 2 * right.x, p.y + 5, p.z - 10 * fw.z + 2 * right.z}, "eye");
    ExpectNear(still.GetCamera()->look, {p.x + 15 * fw.x, p.y + 3, p.z + 15 * fw.z}, "look");
  }
}

// A player turned round in a moment (a wall jump) has the view cut to its targets, where the
// chase would take the eye straight over the player looking down past it; so does a player put
// somewhere faster than anything runs (40 a second). Each cut is counted. A turn by less in a
// frame, however far it goes over a few frames, a turn the player's own stick made however
// quick (a crouching player pulled round turns round at once), and a run are chased as ever:
// cutting as the stick turns the player would turn the stick's meaning round with the view.
TEST_F(PlayerCameraTest, TheFixedCameraCutsToItsTargetsWhenThePlayerTurnsRoundOrIsPutElsewhereAtOnce) {
  struct Case {
    const char* what;
    float turn;  // radians, in each frame
    float move;  // along x, in each frame
    int frames;
    bool own;  // the turn is the player's own stick's
    bool cut;
  };
  const Case cases[] = {{"half a turn", 3.14159265f, 0.5f, 1, false, true},
                        {"two thirds of a half turn and a little", 2.2f, 0.5f, 1, false, true},
                        {"a quarter turn", 1.5707963f, 0.5f, 1, false, false},
                        {"a twelfth of a turn a frame for 8 frames", 0.5235988f, 0.5f, 8, false, false},
                        {"half a turn by the player's own stick", 3.14159265f, 0.0f, 1, true, false},
                        {"no turn, a run at 30 a second", 0.0f, 0.5f, 1, false, false},
                        {"no turn, put 45 a second away", 0.0f, 0.75f, 1, false, true},
                        {"no turn, put 4 away", 0.0f, 4.0f, 1, false, true},
                        {"put 4 away by the player's own stick's turn", 3.14159265f, 4.0f, 1, true, true}};
  for (const Case& k : cases) {
    const Mtx_t start = Player({1, 0, 2}, 0.5f);
    CameraFixed cam(&start);
    V_t chased = cam.GetCamera()->eye;
    for (int i = 1; i <= k.frames; ++i) {
      const Mtx_t turned = Player({1.0f + k.move * (float)i, 0, 2}, 0.5f + k.turn * (float)i);
      cam.SetPlayerMtx(&turned);
      cam.mOwnTurn = k.own ? 1 : 0;
      V_t eye, look;
      cam.Targets(&eye, &look);
      cam.Update(nullptr, 1.0f / 60.0f);
      if (k.cut) {
        ExpectNear(cam.GetCamera()->eye, eye, k.what);
        ExpectNear(cam.GetCamera()->look, look, k.what);
      } else {
        chased = {chased.x + (eye.x - chased.x) / 15.0f, chased.y + (eye.y - chased.y) / 15.0f,
                  chased.z + (eye.z - chased.z) / 15.0f};
        ExpectNear(cam.GetCamera()->eye, chased, k.what);
      }
    }
    EXPECT_EQ(cam.mCuts, k.cut ? 1u : 0u) << k.what;
  }
}

// A shake jitters only the eye drawn from, within the strength on each axis, for the shake's
// time: the matrices that steer the hero, and the eye the next frame eases from, stay where an
// unshaken camera has them; once the time is spent the eye is steady again.
TEST_F(PlayerCameraTest, AShakenFixedCameraJittersOnlyThePictureForTheShakesTime) {
  const Mtx_t start = Player({1, 0, 2}, 0.5f);
  CameraFixed shaken(&start), steady(&start);
  const Mtx_t moved = Player({4, 0, 3}, 0.7f);
  shaken.SetPlayerMtx(&moved);
  steady.SetPlayerMtx(&moved);
  shaken.SetShake(0.4f, 0.1f);
  float most = 0.0f;
  int jittered = 0;
  for (int frame = 0; frame < 12; ++frame) {
    shaken.Update(nullptr, 1.0f / 60.0f);
    steady.Update(nullptr, 1.0f / 60.0f);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(shaken.GetCamToWorldMtx()->m[i], steady.GetCamToWorldMtx()->m[i]) << frame;
    ExpectNear(shaken.GetCamera()->look, steady.GetCamera()->look, "look");
    const V_t& a = shaken.GetCamera()->eye;
    const V_t& b = steady.GetCamera()->eye;
    const float off = std::fmax(std::fabs(a.x - b.x), std::fmax(std::fabs(a.y - b.y), std::fabs(a.z - b.z)));
    most = std::fmax(most, off);
    if (frame < 6) {
      jittered += off > 0.0f;  // 0.1 s of frames (a seventh when the sum of the steps falls short)
    } else if (frame > 6) {
      ExpectNear(a, b, "eye after the shake");
    }
  }
  EXPECT_GE(jittered, 5);
  EXPECT_GT(most, 0.1f);
  EXPECT_LE(most, 0.4f + 1e-5f);
}

TEST_F(PlayerCameraTest, AHeldCameraKeepsItsMatricesAndTheSettersLastOneUpdate) {
  const Mtx_t start = Player({0, 0, 0}, 0.0f);
  std::unique_ptr<CameraFixed> owned(new CameraFixed(&start));  // in console memory: scripts see it
  CameraFixed& cam = *owned;
  ASSERT_NE(cam.GetCamera(), nullptr);
  const Mtx_t before = *cam.GetCamToWorldMtx();
  const V_t eye = cam.GetCamera()->eye;
  cam.mHold = 1;
  const Mtx_t away = Player({20, 3, -5}, 2.0f);
  cam.SetPlayerMtx(&away);
  for (int i = 0; i < 10; ++i) cam.Update(nullptr, 0.1f);
  EXPECT_EQ(std::memcmp(&before, cam.GetCamToWorldMtx(), sizeof before), 0);
  ExpectNear(cam.GetCamera()->eye, eye, "held eye");
  cam.mHold = 0;

  // The script setters: a number replaces the value until the next update copies the
  // record again; anything else reports its line and changes nothing.
  VM::VarType table;
  VM::SetObject(&table, cam.GetNomvexTable());
  VM::SetVar(Str_Crc32("cam"), &table);
  struct Case {
    const char* call;
    const f32* field;
    float value;
    const char* error;
  };
  const Case cases[] = {
      {"cam:setcamupoffset(7)", &cam.mCamUpOffset, 7, nullptr},
      {"cam:setcamfwdoffset(-3)", &cam.mCamFwdOffset, -3, nullptr},
      {"cam:setcamleftoffset(1)", &cam.mCamLeftOffset, 1, nullptr},
      {"cam:setlookatfwdoffset(4)", &cam.mLookAtFwdOffset, 4, nullptr},
      {"cam:setlookatupoffset(2)", &cam.mLookAtUpOffset, 2, nullptr},
      {"cam:setlookatleftoffset(-1)", &cam.mLookAtLeftOffset, -1, nullptr},
      {"cam:setLagTime(0.5)", &cam.mLagTime, 0.5f, nullptr},
      {"cam:setcamupoffset('x')", &cam.mCamUpOffset, 3.6f, "*** DSetCamUpOffset() : Bad parameter - Must be a number \n"},
      {"cam:setLagTime(true)", &cam.mLagTime, 0.25f, "*** DSetLagTime() : Bad parameter - Must be a number \n"},
  };
  for (const Case& c : cases) {
    cam.Update(nullptr, 0.0f);  // back to the record's values
    VM::ForgetRepeatedErrors();
    mConsole->Clear();
    const std::string text = std::string("function t() ") + c.call + " end";
    ASSERT_EQ(DScriptMgr::LoadScript(text.c_str(), (int)text.size(), "camtest.ds"), 1) << c.call;
    DScriptMgr::Call(Str_Crc32("t"), 0, -1);
    EXPECT_FLOAT_EQ(*c.field, c.value) << c.call;
    if (c.error) {
      std::string line = c.error;
      line.pop_back();
      EXPECT_TRUE(mConsole->Contains(line)) << c.call << "\n" << mConsole->Text();
    }
  }
  // Each method is also known by its own name.
  VM::VarType* fn = VM::GetTableVar(cam.GetNomvexClass(), CrcExact("setlookatfwdoffset"));
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(VM::GetFunction(fn)->func->name, Str_Crc32("fixedcam_setlookatforwardoffset"));
  cam.Update(nullptr, 0.0f);
  EXPECT_EQ(cam.mCamUpOffset, 3.6f);
  EXPECT_EQ(cam.mLookAtFwdOffset, 15.0f);
  EXPECT_EQ(cam.IsNomvexType(CameraFixed::kTypeCrc), 1);
  EXPECT_EQ(cam.IsNomvexType(NomvexObject::kTypeCrc), 1);
}

TEST_F(PlayerCameraTest, WithoutRecordsTheCamerasUseTheirDefaults) {
  DescMgr::Destroy();
  DescMgr::Create(kDescMgrHeapSize);
  const Mtx_t start = Player({0, 0, 0}, 0.0f);
  CameraFixed cam(&start);
  ASSERT_NE(cam.GetCamera(), nullptr);
  EXPECT_TRUE(mConsole->Contains("no \"basecamera\" record")) << mConsole->Text();
  EXPECT_TRUE(mConsole->Contains("no \"fixedcamera\" record")) << mConsole->Text();
  EXPECT_NEAR(cam.GetCamera()->fovY, 45.0f / cam.GetCamera()->aspect, 1e-4f);
  ExpectNear(cam.GetCamera()->eye, {-10, 5, 0}, "default eye");
  cam.Update(nullptr, 0.1f);
  EXPECT_EQ(cam.mLagTime, 0.25f);
}

}  // namespace
