// The player manager: the hero at the start marker with its cameras and listener, the
// frame's order, the use prompts, the lives kept over a save, the "playermgr" record and
// script object, and the checkpoint of recorded sessions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/qornheap.h"
#include "player/camerafixed.h"
#include "player/camerarail.h"
#include "player/playermgr.h"
#include "player/vehicle.h"
#include "render/camera.h"
#include "render/gltextmgr.h"
#include "render/varnis.h"
#include "resources/descmgr.h"
#include "resources/rominstance.h"
#include "script/vm.h"
#include "sound/soundemitter.h"
#include "tests/objects/containertestutil.h"
#include "ui/minimapelement.h"
#include "ui/overlay.h"
#include "ui/overlaydesc.h"

namespace {

std::string DiscFile(const char* name) {
  std::ifstream in(std::string(Z_TEST_DISC) + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A camera that only notes what the manager hands it.
class ProbeCamera : public BaseCamera {
 public:
  explicit ProbeCamera(const Mtx_t* m) : BaseCamera(m) {}
  void Update(PlayerInput* input, float) override {
    ++updates;
    seen = input;
  }
  void Blend(const BaseCamera*) override {}
  void Reset() override {}
  void SetSpeed(float s) override { speed = s; }
  int updates = 0;
  PlayerInput* seen = reinterpret_cast<PlayerInput*>(1);
  float speed = -1.0f;
};

struct Printed {
  f32 x, y, r, a;
  u32 align;
};
std::vector<Printed>& Prints() {
  static std::vector<Printed> prints;
  return prints;
}

int sPlaying = 0, sControl = 1;

class PlayerMgrTest : public containertest::ContainerTest {
 protected:
  void SetUp() override {
    ContainerTest::SetUp();
    mHeap = Heap_NewInMem1(64 * 1024, "playermgr test stores", 3);
    mStores = std::make_unique<containertest::GameStores>(mHeap);
    DescMgr::Create(kDescMgrHeapSize);
    BaseCamDesc_Register();
    RailCamDesc_Register();
    FixedCamDesc_Register();
    PlayerDesc_Register();
    PlayerMgrDesc_Register();
    const std::string ddf = DiscFile("/data/scripts/player.ddf");
    ASSERT_FALSE(ddf.empty());
    DescMgr::AddXML(ddf.data(), (int)ddf.size(), 1);
  }
  void TearDown() override {
    Player_pCutSceneCalls = nullptr;
    PlayerInteractText_pPrint = &glTextMgr::printNowText;
    PlayerMgr::Destroy();
    Overlay::Destroy();
    CameraRail::DestroyNomvexClass();
    CameraFixed::DestroyNomvexClass();
    Player::DestroyNomvexClass();
    DescMgr::Destroy();
    mStores.reset();
    ContainerTest::TearDown();
  }
  // A start marker at p, turned by angle about the up axis (quaternion x y z w given).
  static RomInstance Marker(V_t p, Q_t q) {
    RomInstance r;
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    r.pos[0] = p.x, r.pos[1] = p.y, r.pos[2] = p.z;
    r.rot[0] = q.x, r.rot[1] = q.y, r.rot[2] = q.z, r.rot[3] = q.w;
    return r;
  }
  void Run(const std::string& body) {
    const std::string text = "function t() " + body + " end";
    ASSERT_EQ(DScriptMgr::LoadScript(text.c_str(), (int)text.size(), "pmtest.ds"), 1) << body;
    DScriptMgr::Call(Str_Crc32("t"), 0, -1);
  }
  static const VM::VarType* Global(const char* name) { return VM::GetVar(Str_Crc32(name)); }
  // The manager with the player at the origin.
  static Player* PlayerAtTheOrigin() {
    PlayerMgr::Create();
    const V_t start = {0, 0, 0};
    return PlayerMgr::CreatePlayer(&start, 0, 0, 0, 0);
  }
  // The manager with the player at the origin, the camera in use replaced by `probe` (the
  // manager's own handed back in `own`, to be put back before the manager goes).
  static Player* PlayerWatchedBy(ProbeCamera* probe, BaseCamera** own) {
    Player* p = PlayerAtTheOrigin();
    *own = PlayerMgr::mpMgr->mpCurrentCamera;
    PlayerMgr::mpMgr->mpCurrentCamera = probe;
    return p;
  }

  Heap* mHeap = nullptr;
  std::unique_ptr<containertest::GameStores> mStores;
};

TEST_F(PlayerMgrTest, ThePlayerComesWithItsCamerasAndListenerAtTheMarkerAndOnlyOnce) {
  EXPECT_EQ(PlayerMgr::GetPos(-1), nullptr);  // no manager
  PlayerMgr::Create();
  EXPECT_EQ(PlayerMgr::GetBaseCamera(), nullptr);
  EXPECT_EQ(PlayerMgr::GetListener(), nullptr);
  EXPECT_EQ(PlayerMgr::GetPos(-1), nullptr);
  EXPECT_EQ(PlayerMgr::GetHealth(), 0.0f);

  // A marker turned a quarter about the up axis: the hero faces the forward row of the
  // marker's matrix as objects are placed from it (-x).
  const float h = std::sqrt(0.5f);
  const RomInstance start = Marker({1, 2, 3}, {0, h, 0, h});
  Player* p = PlayerMgr::CreatePlayer(&start, nullptr, nullptr, 0, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_NEAR(std::fabs(p->mDesiredAngle), 3.1415927f, 1e-5f);
  EXPECT_EQ(PlayerMgr::mpMgr->mNumPlayers, 1);
  const V_t* focus = PlayerMgr::GetPos(-1);
  ASSERT_NE(focus, nullptr);
  EXPECT_EQ(focus->x, 1.0f);
  EXPECT_EQ(focus->z, 3.0f);
  CameraRail* rail = PlayerMgr::GetRailCamera();
  ASSERT_NE(rail, nullptr);
  ASSERT_NE(PlayerMgr::GetFixedCamera(), nullptr);
  EXPECT_EQ(PlayerMgr::GetBaseCamera(), rail);
  EXPECT_EQ(PlayerMgr::GetVarnisCamera(), rail->GetCamera());
  EXPECT_NEAR(rail->mEye.y, 2.0f + 2.8f, 1e-5f);
  Corvanth::Sound::SoundListener* ear = PlayerMgr::GetListener();
  ASSERT_NE(ear, nullptr);
  EXPECT_NEAR(ear->GetPosition().x, rail->GetCamToWorldMtx()->m[12], 1e-5f);
  EXPECT_NEAR(ear->GetPosition().y, rail->GetCamToWorldMtx()->m[13], 1e-5f);
  EXPECT_EQ(PlayerMgr::GetHealth(), 1.0f);  // no person: unhurt

  // A second player is never made; the first slot keeps its player and cameras.
  const V_t elsewhere = {9, 9, 9};
  EXPECT_EQ(PlayerMgr::CreatePlayer(&start, nullptr, nullptr, 0, 0), nullptr);
  EXPECT_EQ(PlayerMgr::CreatePlayer(&elsewhere, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(PlayerMgr::GetPlayer(0), p);
  EXPECT_EQ(PlayerMgr::GetPlayer(1), nullptr);
  EXPECT_EQ(PlayerMgr::GetRailCamera(), rail);
  EXPECT_EQ(PlayerMgr::mpMgr->mNumPlayers, 1);

  // With the player go the cameras and the listener.
  PlayerMgr::DestroyPlayer();
  EXPECT_EQ(PlayerMgr::GetPlayer(0), nullptr);
  EXPECT_EQ(PlayerMgr::GetBaseCamera(), nullptr);
  EXPECT_EQ(PlayerMgr::GetRailCamera(), nullptr);
  EXPECT_EQ(PlayerMgr::GetListener(), nullptr);
  EXPECT_EQ(PlayerMgr::GetVarnisCamera(), nullptr);
  EXPECT_EQ(PlayerMgr::mpMgr->mNumPlayers, 0);

  // A marker without a usable rotation: a console line, and the hero faces +z.
  const RomInstance flat = Marker({0, 0, 0}, {0, 0, 0, 0});
  p = PlayerMgr::CreatePlayer(&flat, nullptr, nullptr, 0, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(mConsole->Contains("the start marker has no usable rotation")) << mConsole->Text();
  EXPECT_NEAR(p->mDesiredAngle, 1.5707963f, 1e-5f);
  // The manager's end lets the player, cameras and listener go.
  PlayerMgr::Destroy();
  EXPECT_EQ(PlayerMgr::GetBaseCamera(), nullptr);
}

TEST_F(PlayerMgrTest, TheFrameRunsCameraPlayerListenerMiniMapAndPrompts) {
  Overlay::Create();
  ASSERT_NE(Overlay::mpOverlay, nullptr);
  const Mtx_t at = At(0, 0, 0);
  ProbeCamera probe(&at);
  BaseCamera* own = nullptr;
  Player* p = PlayerWatchedBy(&probe, &own);
  ASSERT_NE(p, nullptr);
  static const PlayerCutSceneCalls kScenes = {[] { return sPlaying; }, [] { return sControl; }, [] { return 0; },
                                              []() -> Cam* { return nullptr; }};
  Player_pCutSceneCalls = &kScenes;

  // A cut-scene holding the player: the camera updates without input, the player still
  // updates; with control, or without a scene, the camera gets the player's input.
  struct Case {
    int playing, control;
    bool input;
  };
  const Case cases[] = {{1, 0, false}, {1, 1, true}, {0, 0, true}, {0, 1, true}};
  for (const Case& c : cases) {
    sPlaying = c.playing, sControl = c.control;
    p->mVel = {3, 7, 4};
    p->mFrameTime = 0.0f;
    const int before = probe.updates;
    PlayerMgr::Update(nullptr, nullptr, 0.05f);
    EXPECT_EQ(probe.updates, before + 1) << c.playing << c.control;
    EXPECT_EQ(probe.seen, c.input ? p->mpInput : nullptr) << c.playing << c.control;
    EXPECT_EQ(p->mFrameTime, 0.05f) << c.playing << c.control;
    EXPECT_NEAR(probe.speed, 5.0f, 1e-5f);  // horizontal only
  }

  // The listener hears from the renderer's camera while a scene plays, else from the
  // player camera.
  Varnis_CamToWorldMtx = At(40, 41, 42);
  sPlaying = 1;
  PlayerMgr::Update(nullptr, nullptr, 0.05f);
  EXPECT_EQ(PlayerMgr::GetListener()->GetPosition().x, 40.0f);
  sPlaying = 0;
  probe.mCamToWorldMtx = At(-5, 6, 7);
  PlayerMgr::Update(nullptr, nullptr, 0.05f);
  EXPECT_EQ(PlayerMgr::GetListener()->GetPosition().x, -5.0f);

  // The mini-map is told the view and the player's matrix only while it shows.
  MinimapElement* map = MinimapElement::mpMinimapElement;
  ASSERT_NE(map, nullptr);
  map->mVisible = 0;
  map->mnPlayers = 0;  // what the map keeps when nothing tells it
  map->mCameraPos = V_t{0, 0, 0};
  PlayerMgr::Update(nullptr, nullptr, 0.05f);
  EXPECT_EQ(map->mnPlayers, 0);
  map->mVisible = 1;
  PlayerMgr::Update(nullptr, nullptr, 0.05f);
  EXPECT_EQ(map->mnPlayers, 1);
  EXPECT_EQ(map->mCameraPos.x, PlayerMgr::GetPos(-1)->x);  // centred on the focus
  EXPECT_EQ(map->mCameraPos.z, PlayerMgr::GetPos(-1)->z);

  // The prompt counter grows while there is something to use, and never below 0.
  Overlay* o = Overlay::mpOverlay;
  o->mnInteractRequests = 0;
  // (The hero's frame step finds what it can use; here the finding is set by hand.)
  p->mHasUsable = 1;
  for (int i = 0; i < 3; ++i) PlayerMgr::UpdatePrompts(p);
  EXPECT_EQ(o->mnInteractRequests, 3);
  EXPECT_EQ(o->mpMessageDisplay, PlayerInteractText::Instance());
  p->mHasUsable = 0;
  for (int i = 0; i < 5; ++i) PlayerMgr::UpdatePrompts(p);
  EXPECT_EQ(o->mnInteractRequests, 0);
  PlayerMgr::Update(nullptr, nullptr, 0.05f);  // nothing to use near the player
  EXPECT_EQ(o->mnInteractRequests, 0);

  // The prompts, one under the other, 24 apart, at the overlay's place, in white.
  OverlayDesc desc;
  std::memset(static_cast<void*>(&desc), 0, sizeof desc);
  desc.interactX = 0.5f, desc.interactY = 0.25f, desc.interactSize = 0.8f;
  OverlayDesc* kept = o->mpDesc;
  o->mpDesc = &desc;
  p->mnPrompts = 3;
  p->maPromptKeys[0] = 1, p->maPromptKeys[1] = 2, p->maPromptKeys[2] = 3;
  Prints().clear();
  PlayerInteractText_pPrint = [](f32 x, f32 y, f32 r, f32, f32, f32 a, u32 align, const char*) {
    Prints().push_back({x, y, r, a, align});
  };
  PlayerInteractText::Instance()->RenderMessage(0.75f);
  ASSERT_EQ(Prints().size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Prints()[i].x, 320.0f);
    EXPECT_EQ(Prints()[i].y, 120.0f - 24.0f * (float)i);
    EXPECT_EQ(Prints()[i].r, 1.0f);
    EXPECT_EQ(Prints()[i].a, 0.75f);
    EXPECT_EQ(Prints()[i].align, 2u);
  }
  o->mpDesc = kept;
  PlayerMgr::mpMgr->mpCurrentCamera = own;
  // The manager's end takes its display off the overlay.
  PlayerMgr::Destroy();
  EXPECT_EQ(o->mpMessageDisplay, nullptr);
}

TEST_F(PlayerMgrTest, TheScriptObjectSwitchesCamerasCountsLivesAndReportsMisuse) {
  PlayerMgr::Create();
  EXPECT_EQ(PlayerMgr::mpMgr->mLives, 3);  // the disc's "lifecount"
  const V_t start = {0, 0, 0};
  Player* p = PlayerMgr::CreatePlayer(&start, 0, 0, 0, 0);
  ASSERT_NE(p, nullptr);
  BaseCamera* rail = PlayerMgr::GetRailCamera();
  BaseCamera* fixed = PlayerMgr::GetFixedCamera();

  // A switch to another camera is a cut of the view; asking for the camera in use is none.
  struct Case {
    const char* call;
    BaseCamera* camera;  // current afterwards
    int lives;
    u32 cuts;  // cuts of the view it made
  };
  const Case cases[] = {
      {"playermgr:setcameramode('topdown')", rail, 3, 0},
      {"playermgr:setcameramode(3)", rail, 3, 0},
      {"playermgr:setcameramode('railcam')", rail, 3, 0},
      {"playermgr:setcameramode('fixedcam')", fixed, 3, 1},
      {"playermgr_setcameramode(playermgr, 'railcam')", rail, 3, 1},
      {"playermgr:addlife(-1.7)", rail, 2, 0},
      {"playermgr:addlife(2.9)", rail, 4, 0},
      {"playermgr:addlife(-6)", rail, -2, 0},
  };
  for (const Case& c : cases) {
    const u32 cuts = PlayerMgr::ViewCuts();
    Run(c.call);
    EXPECT_EQ(PlayerMgr::GetBaseCamera(), c.camera) << c.call;
    EXPECT_EQ(PlayerMgr::mpMgr->mLives, c.lives) << c.call;
    EXPECT_EQ(PlayerMgr::ViewCuts(), cuts + c.cuts) << c.call;
  }
  Run("lives = playermgr:getlife() hero = playermgr:player(0) none = playermgr:player(1) cam = playermgr:railcam()");
  EXPECT_EQ(VM::GetNumber(Global("lives")), -2.0f);
  ASSERT_EQ(Global("hero")->type, VM::TYPE_TABLE);
  EXPECT_EQ(NomvexObject::GetThis(Global("hero"), Player::kTypeCrc), p);
  EXPECT_EQ(Global("none")->type, VM::TYPE_NIL);
  EXPECT_EQ(NomvexObject::GetThis(Global("cam"), CameraRail::kTypeCrc), rail);
  Run("playermgr:lockmovement(0)");
  EXPECT_EQ(p->mMovementLocked, 1);
  Run("playermgr:unlockmovement()");
  EXPECT_EQ(p->mMovementLocked, 0);
  Run("playermgr:lockcamera()");
  EXPECT_EQ(PlayerMgr::mpMgr->mCameraLock, 1);
  Run("playermgr:unlockcamera()");
  EXPECT_EQ(PlayerMgr::mpMgr->mCameraLock, 0);
  Run("playermgr:beam({x = 4, y = 0, z = 6, angle = 90})");
  EXPECT_EQ(p->GetPos()->x, 4.0f);
  EXPECT_EQ(p->GetPos()->z, 6.0f);

  // Misuse: its line, nothing changed.
  struct Bad {
    const char* call;
    const char* line;
  };
  const Bad bad[] = {
      {"playermgr:player(2)", "*** PlayerMgr::DPlayer - Error, player number is not set to 0 or 1 ***"},
      {"playermgr:player('x')", "*** PlayerMgr::DGetPlayer - Error, syntax is playermgr:getplayer(number) ***"},
      {"playermgr:beam(5)", "Error: Syntax is playermgr:beam(position) ***"},
      {"playermgr:beam({x = 1}, 5)", "Error: Syntax is playermgr:beam(position1, position2) ***"},
      {"playermgr:lockmovement(3)", "*** PlayerMgr::DLockMovement - Error, player number is not set to 0 or 1 ***"},
      {"playermgr:unlockmovement('x')",
       "*** PlayerMgr::DLockMovement - Error, syntax is playermgr:getplayer(number) ***"},
      {"playermgr:addlife('x')", "*** DAddLife - Error, syntax is playermgr:addlife(amount) ***"},
      {"playermgr:addhealth(nil)", "*** DAddHealth - Error, syntax is playermgr:addhealth(amount) ***"},
      {"playermgr:allplayerinzone(1)", "Error: Syntax is playermgr:allplayerinzone('zone_name') ***"},
      {"playermgr:oneplayerinzone()", "Error: Syntax is playermgr:oneplayerinzone('zone_name') ***"},
  };
  for (const Bad& b : bad) {
    VM::ForgetRepeatedErrors();
    mConsole->Clear();
    Run(b.call);
    EXPECT_TRUE(mConsole->Contains(b.line)) << b.call << "\n" << mConsole->Text();
    EXPECT_EQ(PlayerMgr::mpMgr->mLives, -2) << b.call;
    EXPECT_EQ(p->GetPos()->x, 4.0f) << b.call;
    EXPECT_EQ(p->mMovementLocked, 0) << b.call;
  }
  // Without a first person, health and zones change nothing and answer false.
  Run("a = playermgr:addhealth(0.5) b = playermgr:allplayerinzone('zone') c = playermgr:oneplayerinzone('zone')");
  for (const char* g : {"a", "b", "c"}) ASSERT_EQ(Global(g)->type, VM::TYPE_BOOLEAN) << g;
  EXPECT_FALSE(VM::GetVar(Str_Crc32("a"))->payload);
  EXPECT_FALSE(VM::GetVar(Str_Crc32("b"))->payload);
  EXPECT_FALSE(VM::GetVar(Str_Crc32("c"))->payload);
  // Methods are global functions too.
  EXPECT_NE(Global("playermgr_getlife"), nullptr);
  EXPECT_NE(Global("playermgr_removeplayer2"), nullptr);
}

// A script that hands the view back to the rail camera after the player has moved on: the
// rail camera starts at its targets, its eye on the rail and looking at the player (left
// where it last showed the view, its first pictures looked at the start, away from the
// player, while it chased them).
TEST_F(PlayerMgrTest, TheRailCameraStartsAtItsTargetsWhenItIsSwitchedBackTo) {
  Player* p = PlayerAtTheOrigin();
  ASSERT_NE(p, nullptr);
  CameraRail* rail = PlayerMgr::GetRailCamera();
  ASSERT_NE(rail, nullptr);
  for (int i = 0; i < 10; ++i) PlayerMgr::Update(nullptr, nullptr, 1.0f / 60.0f);  // the rail camera shows the start
  Run("playermgr:setcameramode('fixedcam')");
  Run("playermgr:beam({x = 30, y = 0, z = 20, angle = 90})");
  for (int i = 0; i < 40; ++i) PlayerMgr::Update(nullptr, nullptr, 1.0f / 60.0f);
  Run("playermgr:setcameramode('railcam')");
  ASSERT_EQ(PlayerMgr::GetBaseCamera(), rail);
  rail->mEyeTarget = {30, 3, 14};
  PlayerMgr::Update(nullptr, nullptr, 1.0f / 60.0f);
  const Cam* now = rail->GetCamera();
  EXPECT_NEAR(now->eye.x, 30.0f, 1e-4f);
  EXPECT_NEAR(now->eye.y, 3.0f, 1e-4f);
  EXPECT_NEAR(now->eye.z, 14.0f, 1e-4f);
  EXPECT_NEAR(now->look.x, PlayerMgr::GetPos(-1)->x, 1e-4f);
  EXPECT_NEAR(now->look.z, PlayerMgr::GetPos(-1)->z, 1e-4f);
  // Then the lag again: a new target is chased, not jumped to.
  rail->mEyeTarget = {40, 3, 14};
  PlayerMgr::Update(nullptr, nullptr, 1.0f / 60.0f);
  EXPECT_NEAR(rail->GetCamera()->eye.x, 30.0f + 10.0f * 4.0f / 60.0f, 1e-3f);
}

// Made the player's camera again after the rail camera showed the view, the fixed camera
// starts at its targets behind the player, a cut of the view (left where it last showed the
// view, its first pictures showed that place, then swooped to the player); then it chases
// them again.
TEST_F(PlayerMgrTest, TheFixedCameraStartsAtItsTargetsWhenItIsSwitchedBackTo) {
  Player* p = PlayerAtTheOrigin();
  ASSERT_NE(p, nullptr);
  CameraFixed* fixed = PlayerMgr::GetFixedCamera();
  ASSERT_NE(fixed, nullptr);
  Run("playermgr:setcameramode('fixedcam')");
  for (int i = 0; i < 10; ++i) PlayerMgr::Update(nullptr, nullptr, 1.0f / 60.0f);
  Run("playermgr:setcameramode('railcam')");
  for (int i = 0; i < 60; ++i) PlayerMgr::Update(nullptr, nullptr, 1.0f / 60.0f);
  fixed->GetCamera()->eye = {20, 5, 20};  // where the fixed camera was left
  const u32 cuts = fixed->mCuts, viewCuts = PlayerMgr::ViewCuts();
  Run("playermgr:setcameramode('fixedcam')");
  PlayerMgr::Update(nullptr, nullptr, 1.0f / 60.0f);
  V_t eye, look;
  fixed->Targets(&eye, &look);
  EXPECT_NEAR(fixed->GetCamera()->eye.x, eye.x, 1e-4f);
  EXPECT_NEAR(fixed->GetCamera()->eye.y, eye.y, 1e-4f);
  EXPECT_NEAR(fixed->GetCamera()->eye.z, eye.z, 1e-4f);
  EXPECT_EQ(fixed->mCuts, cuts + 1);
  EXPECT_EQ(PlayerMgr::ViewCuts(), viewCuts + 2);  // the switch, and the camera's own cut
  // Then the chase again: a step of the player is followed a fifteenth of the way.
  p->mPos.x += 0.1f;
  PlayerMgr::Update(nullptr, nullptr, 1.0f / 60.0f);
  PlayerMgr::Update(nullptr, nullptr, 1.0f / 60.0f);  // the camera is handed the step
  fixed->Targets(&eye, &look);
  EXPECT_NEAR(fixed->GetCamera()->eye.x, eye.x - 0.1f * 14.0f / 15.0f, 1e-3f);
  EXPECT_EQ(fixed->mCuts, cuts + 1);
}

TEST_F(PlayerMgrTest, AboardARailAirplaneTheCameraGoesThePlanesWayAndNotTheRidersOnTheGround) {
  const Mtx_t at = At(0, 0, 0);
  ProbeCamera probe(&at);
  BaseCamera* own = nullptr;
  Player* p = PlayerWatchedBy(&probe, &own);
  ASSERT_NE(p, nullptr);
  // The rider's own frame is the start's (+z ahead); the plane's frame, climbing and banked,
  // has its third row along +x.
  Mtx_t frame = At(5, 2, 7);
  const float rows[3][3] = {{0, 0.3f, -0.95f}, {-0.6f, 0.8f, 0}, {0.8f, 0.6f, 0}};
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) frame.m[4 * r + k] = rows[r][k];
  struct Case {
    const char* what;
    bool rail;
    V_t side, up, forward;
  };
  const Case cases[] = {
      {"on its rail: the plane's, level", true, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
      {"an airplane off its rail: the rider's own", false, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
  };
  for (const Case& k : cases) {
    Airplane plane;
    plane.mMtx = frame;
    if (k.rail) plane.mpSim = &plane.mRailSim;
    p->mpVehicle = &plane;
    PlayerMgr::Update(nullptr, nullptr, 1.0f / 60.0f);
    p->mpVehicle = nullptr;
    const float* m = probe.mPlayerMtx.m;
    const V_t got[3] = {{m[0], m[1], m[2]}, {m[4], m[5], m[6]}, {m[8], m[9], m[10]}};
    const V_t want[3] = {k.side, k.up, k.forward};
    for (int r = 0; r < 3; ++r) {
      EXPECT_NEAR(got[r].x, want[r].x, 1e-5f) << k.what << " row " << r;
      EXPECT_NEAR(got[r].y, want[r].y, 1e-5f) << k.what << " row " << r;
      EXPECT_NEAR(got[r].z, want[r].z, 1e-5f) << k.what << " row " << r;
    }
    // Where the camera stands is the rider's place (the focus) all the same.
    EXPECT_EQ(m[12], PlayerMgr::GetPos(-1)->x) << k.what;
    EXPECT_EQ(m[14], PlayerMgr::GetPos(-1)->z) << k.what;
  }
  PlayerMgr::mpMgr->mpCurrentCamera = own;
}

TEST_F(PlayerMgrTest, TheLivesGoIntoTheSaveAndTheRecordIsScaledOnce) {
  // Without a block: the record's "lifecount"; the block written holds 0 and the lives.
  PlayerMgr::Create();
  EXPECT_EQ(PlayerMgr::mpMgr->mLives, 3);
  PlayerMgr::mpMgr->mLives = -4;
  PlayerMgr::UpdateGameState();
  PersistenceMgr& game = mStores->game;
  const u8* block = static_cast<const u8*>(game.Load(PlayerMgr::kPersistKey));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(static_cast<const PersistenceRecord*>(static_cast<const void*>(block))[-1].size, 8u);
  const u8 want[8] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFC};
  EXPECT_EQ(std::memcmp(block, want, 8), 0);
  PlayerMgr::Destroy();
  PlayerMgr::Create();
  EXPECT_EQ(PlayerMgr::mpMgr->mLives, -4);
  PlayerMgr::Destroy();
  // A block too short for the lives: a console line and the record's count.
  game.Flush();
  ASSERT_NE(game.Save(PlayerMgr::kPersistKey, 4), nullptr);
  PlayerMgr::Create();
  EXPECT_EQ(PlayerMgr::mpMgr->mLives, 3);
  EXPECT_TRUE(mConsole->Contains("the saved \"playermgr\" block has 4 bytes")) << mConsole->Text();
  PlayerMgr::Destroy();

  // The colours come as 0..255 and are scaled once however often the fix-ups run.
  const auto* d = static_cast<const PlayerMgrDesc*>(DescMgr::FindName("playermgr", (int)kPlayerMgrDescType));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ((float)d->p1Color[0], 65.0f);  // as loaded, until the fix-ups run
  DescMgr::Fixup();
  EXPECT_NEAR((float)d->p1Color[0], 65.0f / 255.0f, 1e-6f);
  EXPECT_NEAR((float)d->p2Color[2], 49.0f / 255.0f, 1e-6f);
  DescMgr::Fixup();
  EXPECT_NEAR((float)d->p1Color[0], 65.0f / 255.0f, 1e-6f);
  EXPECT_NEAR((float)d->p2Color[2], 49.0f / 255.0f, 1e-6f);
  DescMgr::AddXML(R"(<descriptors><playermgr name="bare"/></descriptors>)", 49, 1);
  DescMgr::Fixup();
  EXPECT_NEAR((float)d->p1Color[0], 65.0f / 255.0f, 1e-6f);
  const auto* bare = static_cast<const PlayerMgrDesc*>(DescMgr::FindName("bare", (int)kPlayerMgrDescType));
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ((s32)bare->lifeCount, 1);
  EXPECT_EQ((float)bare->cameraInitPos[1], 5.0f);
  EXPECT_EQ((float)bare->p2RelativePos[0], 1.1f);
  EXPECT_NEAR((float)bare->p1Color[2], 212.0f / 255.0f, 1e-6f);
}

TEST_F(PlayerMgrTest, TheCheckpointFollowsTheHerosPlaceAndMode) {
  PlayerMgr::Create();
  EXPECT_EQ(PlayerMgr::Checkpoint(7), 7u);  // no player: unchanged
  const V_t start = {1, 0, 1};
  Player* p = PlayerMgr::CreatePlayer(&start, 0, 0, 0, 0);
  ASSERT_NE(p, nullptr);
  const u32 first = PlayerMgr::Checkpoint(7);
  EXPECT_NE(first, 7u);
  EXPECT_EQ(PlayerMgr::Checkpoint(7), first);
  p->mMode = kPlayerModeNoControl;
  const u32 dead = PlayerMgr::Checkpoint(7);
  EXPECT_NE(dead, first);
  EXPECT_EQ(PlayerMgr::IsDead(), 1);
  p->mMode = kPlayerModeNormal;
  p->mPos.x = 1.5f;
  EXPECT_NE(PlayerMgr::Checkpoint(7), first);
  EXPECT_NE(PlayerMgr::Checkpoint(7), dead);
}

}  // namespace
