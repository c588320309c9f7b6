// The hero's frame step over the person manager, on a flat floor at fixed steps of 1/60 s
// with controller records set by hand: the double jump, the scan for usable objects and
// its prompts, the camera basis frozen by a cut, the random idle, the enemies messages,
// animation controls, menus, the turning of UpdateAngle, the ride speed and the hammer
// throw's target.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "ai/aiclassdesc.h"
#include "ai/aimanager.h"
#include "ai/ainpc.h"
#include "ai/aispatialmgr.h"
#include "components/gameplay/animationcontrolcomponent.h"
#include "components/gameplay/interactcomponent.h"
#include "components/gameplay/menucomponent.h"
#include "core/input.h"
#include "core/qornrand.h"
#include "person/personsim.h"
#include "person/personsimmgr.h"
#include "physics/triggercomponent.h"
#include "player/basecamera.h"
#include "player/playerinput.h"
#include "tests/ai/agentplay.h"
#include "tests/player/hero/herofixture.h"
#include "tests/objects/standinfactory.h"

namespace {

using namespace herotest;
using containertest::Name;
using persontest::kStep;

constexpr float kPi = 3.14159265358979f;

const char kHeroes[] = R"(<descriptors>
  <player name="stepper">
    <person persondesc="zoned" chardesc="body" animdesc="animtable_body"/>
    <face turnspeed="5" anglethreshold="0.5"/>
    <movement acc="2" dec="4"/>
    <randomidle basetime="15" variance="5"/>
    <hammerthrow Threshold="1.0" Radius="6" EnterText="grab" ExitText="letgo"/>
    <listener Radius="3"/>
  </player>
  <player name="rider">
    <person persondesc="zoned" chardesc="body" animdesc="animtable_body"/>
    <VundStomp DoVundStomp="1" Acceleration="2" IdleSpeed="1"/>
  </player>
</descriptors>)";

// 562391268 is the use button's mode; the triggers' lists (by key) put them in the player's
// group, where the hero's listeners meet them.
const char kObjects[] = R"(<archetypes>
  <archetype name="levera" eventscript="thingevent" persistent="false">
    <component name="trigger" type="trigger">
      <bool name="isactive" value="true"/>
      <float name="range" value="3"/>
      <list name="0xCEE85D67"><item value="player"/></list>
    </component>
    <component name="use" type="interact">
      <bool name="isactive" value="true"/>
      <int name="interactmode" value="562391268"/>
      <crc32 name="activatemessage" value="used"/>
      <crc32 name="activatetext" value="texta"/>
    </component>
  </archetype>
  <archetype name="leverb" eventscript="thingevent" persistent="false">
    <component name="trigger" type="trigger">
      <bool name="isactive" value="true"/>
      <float name="range" value="3"/>
      <list name="0xCEE85D67"><item value="player"/></list>
    </component>
    <component name="use" type="interact">
      <bool name="isactive" value="true"/>
      <int name="interactmode" value="562391268"/>
      <crc32 name="activatemessage" value="used"/>
      <crc32 name="activatetext" value="textb"/>
    </component>
  </archetype>
  <archetype name="leverc" eventscript="thingevent" persistent="false">
    <component name="trigger" type="trigger">
      <bool name="isactive" value="true"/>
      <float name="range" value="3"/>
      <list name="0xCEE85D67"><item value="player"/></list>
    </component>
    <component name="use" type="interact">
      <bool name="isactive" value="true"/>
      <int name="interactmode" value="562391268"/>
      <crc32 name="activatemessage" value="used"/>
      <crc32 name="activatetext" value="textc"/>
    </component>
  </archetype>
  <archetype name="board" eventscript="thingevent" persistent="false">
    <component name="trigger" type="trigger">
      <bool name="isactive" value="true"/>
      <float name="range" value="3"/>
      <list name="0xCEE85D67"><item value="player"/></list>
    </component>
    <component name="menu" type="menu">
      <bool name="isactive" value="true"/>
      <crc32 name="activatetext" value="menutext"/>
      <int name="numrows" value="1"/>
      <int name="numcolumns" value="2"/>
      <list name="highlightmessages"><item value="h0"/><item value="h1"/></list>
      <list name="unhighlightmessages"><item value="u0"/><item value="u1"/></list>
      <list name="selectmessages"><item value="s0"/><item value="s1"/></list>
    </component>
  </archetype>
  <archetype name="post" eventscript="thingevent" persistent="false">
    <component name="trigger" type="trigger">
      <bool name="isactive" value="true"/>
      <float name="range" value="3"/>
      <list name="0xCEE85D67"><item value="player"/></list>
    </component>
  </archetype>
  <archetype name="quake" eventscript="thingevent" persistent="false">
    <component name="trigger" type="trigger">
      <bool name="isactive" value="true"/>
      <float name="range" value="5"/>
      <list name="0xCEE85D67"><item value="player"/></list>
    </component>
    <component name="rumble" type="rumble">
      <float name="innerradius" value="1"/>
      <float name="outerradius" value="5"/>
      <float name="strength" value="0.8"/>
    </component>
    <component name="shake" type="camerashake">
      <bool name="isactive" value="true"/>
      <crc32 name="stopmessage" value="calm"/>
      <float name="time" value="0.5"/>
      <float name="strength" value="2"/>
    </component>
  </archetype>
  <archetype name="crank" eventscript="thingevent" persistent="false">
    <component name="trigger" type="trigger">
      <bool name="isactive" value="true"/>
      <float name="range" value="3"/>
      <list name="0xCEE85D67"><item value="player"/></list>
    </component>
    <component name="control" type="animationcontrol"><bool name="isactive" value="true"/></component>
    <component name="anim" type="testanimator"/>
  </archetype>
</archetypes>)";

// The animation layer's animator as far as the control drives it: its speed.
class SpeedAnimator : public Component {
 public:
  int GetType() override { return AnimationControlComponent::kAnimatorType; }
  float speed = 0.0f;
  int stops = 0;
};
SpeedAnimator* AsAnimator(Component* c) { return static_cast<SpeedAnimator*>(c); }
const AnimatorDriveCalls kAnimatorCalls = {
    [](Component*) { return 0.0f; },
    [](Component*, float) {},
    [](Component* c, float s) { AsAnimator(c)->speed = s; },
    [](Component*, float) {},
    [](Component* c) { ++AsAnimator(c)->stops; },
    nullptr,
    nullptr,
    nullptr,
};
using SpeedAnimatorFactory = StandInFactory<SpeedAnimator, AnimationControlComponent::kAnimatorType>;

// A player camera that keeps what it is told and moves only when the test moves it.
class StillCamera : public BaseCamera {
 public:
  explicit StillCamera(const Mtx_t* m) : BaseCamera(m) {}
  void Update(PlayerInput*, float) override {}
  void Blend(const BaseCamera*) override {}
  void Reset() override {}
};

class PlayerUpdateTest : public HeroFixture {
 protected:
  void SetUp() override {
    HeroFixture::SetUp();
    if (HasFatalFailure()) return;
    DescMgr::AddXML(kHeroes, (int)sizeof kHeroes - 1, 5);
    DescMgr::Fixup();
    static SpeedAnimatorFactory animators;
    animators.Create();
    ComponentFactoryMgr::Register(CrcLower("testanimator"), &animators);
    ArchetypeMgr::RegisterComponent(CrcLower("testanimator"), 0, nullptr, 0);
    AnimationControlComponent_SetAnimatorCalls(&kAnimatorCalls);
    ArchetypeMgr::ParseFile(kObjects, (int)std::strlen(kObjects));
    for (const char* n : {"used", "texta", "textb", "textc", "menutext", "h0", "h1", "u0", "u1", "s0", "s1", "grab",
                          "letgo", "calm"})
      Name(n);
    Mtx_t at;
    Corvanth::Math::Identity(&at);
    mCamera = new StillCamera(&at);
    PlayerMgr::mpMgr->mpCurrentCamera = mCamera;
    SetCamera(0.0f);
    mIn.connected = 1;
  }
  void TearDown() override {
    AnimationControlComponent_SetAnimatorCalls(nullptr);
    mPlayer.reset();
    for (ComponentContainer* c : mMade) c->Release();
    ComponentContainerMgr::Update(kStep);
    if (PlayerMgr::mpMgr) PlayerMgr::mpMgr->mpCurrentCamera = nullptr;
    delete mCamera;
    HeroFixture::TearDown();
  }

  // The camera looks along (cos a, 0, sin a) in its third row, its first row to the side.
  void SetCamera(float a) {
    Mtx_t& m = mCamera->mCamToWorldMtx;
    Corvanth::Math::Identity(&m);
    const float c = std::cos(a), s = std::sin(a);
    m.m[0] = s, m.m[2] = -c;
    m.m[8] = c, m.m[10] = s;
  }
  ComponentContainer* Object(const char* archetype, V_t at) {
    const std::string name = std::string(archetype) + std::to_string(mMade.size());
    Mtx_t m;
    Corvanth::Math::Identity(&m);
    m.m[12] = at.x, m.m[13] = at.y, m.m[14] = at.z;
    ComponentContainer* c = ComponentContainerMgr::CreateContainer(&m, (int)Name(archetype), 1,
                                                                   (int)Name(name.c_str()), 0, nullptr);
    EXPECT_NE(c, nullptr) << archetype;
    if (!c) return nullptr;
    mMade.push_back(c);
    return c;
  }
  static TriggerComponent* TriggerOf(ComponentContainer* c) {
    return static_cast<TriggerComponent*>(c->GetComponentByType(TriggerComponent::kType));
  }
  // The stick: magnitude and angle (0 right, pi/2 up).
  void Stick(float magnitude, float angle) {
    mIn.polar[0] = angle;
    mIn.polar[1] = magnitude;
    mIn.axes[0].cur = magnitude * std::cos(angle);
    mIn.axes[1].cur = -magnitude * std::sin(angle);
  }
  void Press(u32 buttons) {
    mIn.pressed |= buttons;
    mIn.held |= buttons;
  }
  // One frame: physics, the triggers (unless the test lists them itself), the hero, the
  // persons, the components, the objects. Presses last one frame, holds stay.
  void Frame(bool triggers = true) {
    HavokPhysics::Update(kStep);
    if (triggers) TriggerMgr::Update(kStep);
    mPlayer->Update(&mIn, kStep);
    PersonSimMgr::Update(kStep);
    ComponentFactoryMgr::Update(kStep);
    ComponentContainerMgr::Update(kStep);
    mIn.held &= ~mIn.pressed;
    mIn.pressed = 0;
  }
  std::vector<u32> Prompts() const {
    return std::vector<u32>(mPlayer->maPromptKeys, mPlayer->maPromptKeys + mPlayer->mnPrompts);
  }
  static std::string Heard(ComponentContainer* c, bool keep = false) { return containertest::Heard(c, keep); }
  Player* Standing(u32 desc = Str_Crc32("stepper")) {
    Player* p = Hero(desc);
    for (int i = 0; i < Player::kNumAbilities; ++i) p->maAbilities[i] = 1;
    for (int i = 0; i < 20; ++i) Frame();
    containertest::Log().clear();
    return p;
  }

  Input mIn = {};
  StillCamera* mCamera = nullptr;
  std::vector<ComponentContainer*> mMade;
};

TEST_F(PlayerUpdateTest, ASecondJumpNeedsTheDoubleJumpAndTellsTheCamera) {
  for (int doubleJump : {0, 1}) {
    SCOPED_TRACE(doubleJump);
    Player* p = Standing();
    p->maAbilities[Player::kDoubleJump] = (s8)doubleJump;
    PersonSim* person = p->mpPersonSim;
    ASSERT_EQ(person->mState, PersonSim::kStateIdle);
    Press(kInputA);
    Frame();
    EXPECT_EQ(person->mState, PersonSim::kStateJump);
    EXPECT_EQ(mCamera->mAction, 1);
    mCamera->mAction = 0;
    Frame();
    ASSERT_EQ(person->mState, PersonSim::kStateJump);
    Press(kInputA);
    Frame();
    EXPECT_EQ(person->mJumpDoubleRequest, doubleJump);
    EXPECT_EQ(mCamera->mAction, doubleJump);
    // Without the jump ability nothing jumps at all.
    for (int i = 0; i < 120 && person->mState != PersonSim::kStateIdle; ++i) Frame();
    p->maAbilities[Player::kJump] = 0;
    Press(kInputA);
    Frame();
    EXPECT_NE(person->mState, PersonSim::kStateJump);
  }
}

TEST_F(PlayerUpdateTest, TheScanKeepsTheFirstCandidateAndListsAtMostFourPrompts) {
  Player* p = Standing();
  // Listener order: a at 1, b farther at 2, c nearer at 0.5.
  ComponentContainer* a = Object("levera", {1, 0, 0});
  ComponentContainer* b = Object("leverb", {0, 0, 2});
  ComponentContainer* c = Object("leverc", {-0.5f, 0, 0});
  auto list = [&](std::vector<ComponentContainer*> objects) {
    p->mnUsable = 0;
    for (ComponentContainer* o : objects) p->mapUsable[p->mnUsable++] = TriggerOf(o);
  };
  list({a, b, c});
  Frame(false);
  // Nothing held: every interact lists its prompt (b, farther than none yet, too).
  EXPECT_EQ(Prompts(), (std::vector<u32>{CrcLower("texta"), CrcLower("textb"), CrcLower("textc")}));
  EXPECT_EQ(p->mHasUsable, 1);

  // Z held: a becomes the candidate; b, farther, is not examined; c, nearer, only lists.
  list({a, b, c});
  Press(kInputZ);
  Frame(false);
  EXPECT_EQ(Prompts(), (std::vector<u32>{CrcLower("texta"), CrcLower("textc")}));
  EXPECT_EQ(Heard(b, true), "");
  EXPECT_EQ(Heard(c, true), "");
  EXPECT_EQ(Heard(a), "used");

  // A menu first: its prompt again for every trigger after it, never more than four.
  for (int i = 0; i < 60 && p->mpPersonSim->mState != PersonSim::kStateIdle; ++i) Frame(false);
  ComponentContainer* m = Object("board", {0, 0, 1});
  ComponentContainer* posts[3] = {Object("post", {0, 0, 9}), Object("post", {0, 0, 9}), Object("post", {0, 0, 9})};
  list({m, posts[0], posts[1]});
  Frame(false);
  const u32 menu = CrcLower("menutext");
  EXPECT_EQ(Prompts(), (std::vector<u32>{menu, menu, menu}));
  EXPECT_EQ(p->mHasMenu, 1);
  list({m, posts[0], posts[1], posts[2], a});
  Frame(false);
  EXPECT_EQ(Prompts(), (std::vector<u32>{menu, menu, menu, menu}));
  // A trigger marked as a vehicle without one (only car objects mark it) offers none.
  ComponentContainer* bare = Object("post", {0, 0, 1});
  TriggerOf(bare)->mActiveMask |= 0x10;
  list({bare});
  Press(kInputZ);
  Frame(false);
  EXPECT_EQ(p->mHasVehicle, 0);
  EXPECT_EQ(p->mMode, kPlayerModeNormal);
  // The no-prompt key is never listed.
  p->mnPrompts = 0;
  p->ListPrompt(InteractComponent::kNoPrompt);
  EXPECT_EQ(p->mnPrompts, 0);
}

TEST_F(PlayerUpdateTest, ARumbleAndShakeSourceReachesTheControllerAndTheCamera) {
  Player* p = Standing();
  const V_t at = *p->GetPosition();
  ComponentContainer* q = Object("quake", {at.x + 3.0f, at.y, at.z});
  auto scan = [&] {
    mIn.rumbleTime = mIn.rumbleValue = 0.0f;
    mCamera->SetShake(0.0f, 0.0f);
    p->mnUsable = 0;
    p->mapUsable[p->mnUsable++] = TriggerOf(q);
    Frame(false);
  };
  // 3 away: half way between the radii, the shake as the source gives it.
  scan();
  EXPECT_EQ(mIn.rumbleTime, 0.2f);
  EXPECT_NEAR(mIn.rumbleValue, 0.4f, 1e-4f);
  EXPECT_EQ(mCamera->mShakeStrength, 2.0f);
  EXPECT_EQ(mCamera->mShakeTime, 0.5f);
  // Beyond its range (the listener, wider, still touches it) the source neither rumbles nor
  // shakes.
  ComponentContainer* far = Object("quake", {at.x + 5.5f, at.y, at.z});
  std::swap(q, far);
  scan();
  EXPECT_EQ(mIn.rumbleValue, 0.0f);
  EXPECT_EQ(mCamera->mShakeStrength, 0.0f);
  EXPECT_EQ(mCamera->mShakeTime, 0.0f);
  std::swap(q, far);
  // A shake switched off shakes with nothing.
  q->SendMsg((int)Name("calm"), 0);
  scan();
  EXPECT_EQ(mCamera->mShakeStrength, 0.0f);
  EXPECT_EQ(mCamera->mShakeTime, 0.0f);
  EXPECT_NEAR(mIn.rumbleValue, 0.4f, 1e-4f);
}

TEST_F(PlayerUpdateTest, ACameraCutFreezesTheBasisUntilTheStickTurns) {
  struct Case {
    float cut;
    bool frozen;
  };
  for (const Case& c : {Case{kPi / 3.0f, true}, Case{2.0f * kPi / 3.0f, false}}) {
    SCOPED_TRACE(c.cut);
    Player* p = Standing();
    Stick(1.0f, kPi / 2.0f);
    Frame();
    const V_t before = p->mBasisForward;
    EXPECT_NEAR(before.x, 1.0f, 1e-5f);
    SetCamera(c.cut);
    Frame();
    EXPECT_EQ(p->mCamBasisHold, c.frozen ? 1 : 0);
    EXPECT_NEAR(p->mBasisForward.x, c.frozen ? 1.0f : std::cos(c.cut), 1e-5f);
    // A stick turn of 0.05 keeps it, one of 0.15 lets the new basis in.
    Stick(1.0f, kPi / 2.0f + 0.05f);
    Frame();
    EXPECT_NEAR(p->mBasisForward.x, c.frozen ? 1.0f : std::cos(c.cut), 1e-5f);
    Stick(1.0f, kPi / 2.0f + 0.2f);
    Frame();
    Frame();
    EXPECT_NEAR(p->mBasisForward.x, std::cos(c.cut), 1e-5f);
    mPlayer.reset();
    SetCamera(0.0f);
    Stick(0.0f, 0.0f);
  }
}

// The player tells the camera which of the hero's turns its stick made: the steering, and the
// turn round at once of a hero crouching with the stick pulled back against its facing; a
// facing the hero took otherwise (a wall jump turns it in its own update) is not the stick's.
TEST_F(PlayerUpdateTest, TheTurnsTheStickMadeAreToldFromTheOthers) {
  Player* p = Standing();
  PersonSim* person = p->mpPersonSim;
  const auto heading = [](const Mtx_t& m) { return std::atan2(m.m[10], m.m[8]); };
  // The stick up steers the hero round away from the camera (which looks along -x).
  Stick(1.0f, kPi / 2.0f);
  for (int i = 0; i < 40; ++i) {
    Frame();
    EXPECT_TRUE(p->FacesAsSteered(person->mMtx)) << "steering, frame " << i;
  }
  EXPECT_NEAR(std::fabs(heading(person->mMtx)), kPi, 0.1f);
  // Pulled fully back the stick crouches the hero, facing away from where the stick points:
  // it turns round at once.
  Stick(1.0f, 1.5f * kPi);
  int turnedRound = -1;
  for (int i = 0; i < 10 && turnedRound < 0; ++i) {
    const float was = heading(person->mMtx);
    Frame();
    if (std::fabs(std::remainder(heading(person->mMtx) - was, 2.0f * kPi)) > 2.0f * kPi / 3.0f) {
      turnedRound = i;
      EXPECT_EQ(person->mState, PersonSim::kStateCrouch);
      EXPECT_TRUE(p->FacesAsSteered(person->mMtx)) << "turned round crouching";
    }
  }
  EXPECT_GE(turnedRound, 0) << "the crouching hero never turned round";
  // A facing the hero took after the player's update is not the stick's.
  Mtx_t other = person->mMtx;
  for (int k : {0, 2}) other.m[k] = -other.m[k], other.m[8 + k] = -other.m[8 + k];
  EXPECT_FALSE(p->FacesAsSteered(other));
  // Nor is the facing the player gives back to a hero that turned by itself (as a jump off a
  // climbing net turns it) at its next update; from the one after, the stick's again.
  Stick(1.0f, kPi / 2.0f);
  for (int i = 0; i < 20; ++i) Frame();
  person->mAngle += kPi / 2.0f;
  Frame();
  EXPECT_FALSE(p->FacesAsSteered(person->mMtx)) << "given back";
  Frame();
  EXPECT_TRUE(p->FacesAsSteered(person->mMtx)) << "steered again";
  Stick(0.0f, 0.0f);
}

// A crouching hero pulled round by the stick turns round once: as the camera comes round
// behind it, the stick held where it is keeps its meaning (it would point behind the hero
// again, and turn it round again); moved, it takes the camera's axes.
TEST_F(PlayerUpdateTest, ACrouchingHeroPulledRoundTurnsRoundOnceWhileTheCameraComesRound) {
  Player* p = Standing();
  PersonSim* person = p->mpPersonSim;
  Stick(1.0f, kPi / 2.0f);  // away from the camera, which looks along -x
  for (int i = 0; i < 40; ++i) Frame();
  Stick(1.0f, 1.5f * kPi);  // pulled back: crouches
  int turns = 0;
  float was = person->mAngle;
  for (int i = 0; i < 60; ++i) {
    if (turns == 1) SetCamera(kPi);  // the camera behind the hero again
    Frame();
    if (std::fabs(std::remainder(person->mAngle - was, 2.0f * kPi)) > 2.0f * kPi / 3.0f) ++turns;
    was = person->mAngle;
  }
  EXPECT_EQ(person->mState, PersonSim::kStateCrouch);
  EXPECT_EQ(turns, 1);
  EXPECT_NEAR(p->mBasisForward.x, 1.0f, 1e-5f);  // the meaning the stick had
  Stick(1.0f, 1.5f * kPi + 0.2f);
  Frame();
  Frame();
  EXPECT_NEAR(p->mBasisForward.x, -1.0f, 1e-5f);  // the camera's
  SetCamera(0.0f);
  Stick(0.0f, 0.0f);
}

TEST_F(PlayerUpdateTest, TheRandomIdleStartsBetweenBaseTimeAndBaseTimePlusVariance) {
  Player* p = Standing();
  PersonSim* person = p->mpPersonSim;
  // The threshold is drawn anew every frame: the animation starts after more than 15 s
  // and at most 20 s of idling, and the timer starts afresh.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 600 && person->mState != PersonSim::kStateIdle; ++i) Frame();
    p->mIdleTimer = 0.0f;
    float last = 0.0f;
    int frames = 0;
    for (; frames < 25 * 60; ++frames) {
      Frame();
      if (p->mIdleTimer < last) break;
      last = p->mIdleTimer;
    }
    EXPECT_LT(frames, 25 * 60) << round;
    EXPECT_GT(last + kStep, 15.0f) << round;
    EXPECT_LE(last, 20.0f) << round;
  }
  // Input resets the timer.
  for (int i = 0; i < 600 && person->mState != PersonSim::kStateIdle; ++i) Frame();
  Frame();
  EXPECT_GT(p->mIdleTimer, 0.0f);
  Stick(0.5f, 0.0f);
  Frame();
  EXPECT_EQ(p->mIdleTimer, 0.0f);
  Stick(0.0f, 0.0f);
  // The threshold's number comes from the engine's second generator, which a recorded session
  // seeds and checks: one number a frame, and the idle starts in the same frame from the same
  // seed whatever the C library's own generator has done meanwhile.
  int startedAt[2] = {-1, -1}, undrawn = 0;
  for (int run = 0; run < 2; ++run) {
    for (int i = 0; i < 600 && person->mState != PersonSim::kStateIdle; ++i) Frame();
    p->mIdleTimer = 0.0f;
    QornRand_Seed(0x5EED0000u);
    std::srand(run == 0 ? 1u : 77u);
    for (int k = 0; k < run * 5; ++k) (void)std::rand();
    for (int frames = 0; frames < 25 * 60 && startedAt[run] < 0; ++frames) {
      const u32 before = QornRand_LookState();
      Frame();
      if (person->mState != PersonSim::kStateIdle) startedAt[run] = frames;
      else
        undrawn += QornRand_LookState() == before;
    }
  }
  EXPECT_GE(startedAt[0], 0);
  EXPECT_EQ(startedAt[1], startedAt[0]);
  EXPECT_EQ(undrawn, 0) << "idle frames that drew no number of the engine's generator";
}

TEST_F(PlayerUpdateTest, EnemiesComingAndGoingAreToldOnce) {
  Player* p = Standing();
  PersonSim* person = p->mpPersonSim;
  ComponentContainer* own = person->mpContainer;
  ComponentContainer* box = Object("post", {0, 0, 30});
  person->mpContainer = box;
  containertest::Names()[0x3EAF1997] = "near";
  containertest::Names()[0x32432B21] = "gone";
  // An agent of a class that counts the hero's faction among its enemies, walking up to the
  // hero (within 10 units) and away again; the agent pool places it in the grid each frame.
  AiManager::Create();
  AiClassDesc hostile = {};
  hostile.enemiesFaction = 0x40000000u;
  AiNpc* enemy = AiSpatialMgr::AiAlloc(77, 4);
  ASSERT_NE(enemy, nullptr);
  PersonSimCreateParams params;
  params.Init();
  params.Init(0, (int)Str_Crc32("zoned"), (int)Str_Crc32("personbody"), (int)Str_Crc32("animtable_body"));
  V_t far = {person->mPos.x + 40.0f, person->mPos.y, person->mPos.z};
  PersonSim* body = PersonSimMgr::GetPersonSim(&far, 0.0f, params);
  ASSERT_NE(body, nullptr);
  enemy->PersonUse(body, 0);
  body->Unlock();  // the agent's use holds it
  enemy->mVars.mpClass = &hostile;
  aitest::PutInPlay(enemy);
  containertest::Log().clear();
  std::vector<int> flags;
  for (int enemies : {0, 1, 1, 1, 0, 0, 1}) {
    const V_t near = {person->mPos.x + 3.0f, person->mPos.y, person->mPos.z};
    body->mPos = enemies ? near : V_t{person->mPos.x + 40.0f, person->mPos.y, person->mPos.z};
    AiSpatialMgr::Update(kStep);
    Frame();
    flags.push_back(p->mEnemiesNear);
  }
  EXPECT_EQ(flags, (std::vector<int>{0, 1, 1, 1, 0, 0, 1}));
  EXPECT_EQ(Heard(box), "near gone near");
  person->mpContainer = own;
  AiManager::Flush();
  AiManager::Destroy();
}

TEST_F(PlayerUpdateTest, AnAnimationControlIsTakenByZAndDrivenByTheTilt) {
  Player* p = Standing();
  ComponentContainer* crank = Object("crank", {1, 0, 0});
  auto* control = static_cast<AnimationControlComponent*>(crank->GetComponentByType(AnimationControlComponent::kType));
  auto* animator = AsAnimator(crank->GetComponentByType(AnimationControlComponent::kAnimatorType));
  ASSERT_NE(control, nullptr);
  ASSERT_NE(animator, nullptr);
  Frame();
  Frame();
  Press(kInputZ);
  Frame();
  EXPECT_EQ(p->mMode, kPlayerModeAnimationControl);
  EXPECT_EQ(p->mAnimControlState, 100);
  EXPECT_EQ(p->mpAnimControl, control);
  EXPECT_EQ(control->GetInteractingPlayer(), p);
  // The same press seen again does not leave; the first frame without one moves on.
  Press(kInputZ);
  Frame();
  EXPECT_EQ(p->mMode, kPlayerModeAnimationControl);
  EXPECT_EQ(p->mAnimControlState, 100);
  Frame();
  EXPECT_EQ(p->mAnimControlState, 101);

  // The remote rolled by t: a roll of pi/6 is half the input; under pi/10, pointing up or
  // with no reading (0/0) it is none; beyond pi/3 it is full.
  struct Case {
    float ax, az;
    float speed;
  };
  const Case cases[] = {
      {-std::tan(kPi / 6.0f), -1.0f, 0.5f}, {std::tan(kPi / 6.0f), -1.0f, -0.5f}, {-0.2f, -1.0f, 0.0f},
      {-1.0f, 1.0f, 0.0f},                  {0.0f, 0.0f, 0.0f},                    {-5.0f, -1.0f, 1.0f},
  };
  Frame();  // the first input only finds the animator
  for (const Case& c : cases) {
    animator->speed = 0.0f;
    mIn.acc[1] = {c.ax, 0.0f, c.az};
    Frame();
    EXPECT_NEAR(animator->speed, std::fabs(c.speed), 1e-5f) << c.ax << " " << c.az;
  }
  // Z leaves: the interaction stops and the hero walks again.
  mIn.acc[1] = {0, 0, -1};
  Press(kInputZ);
  Frame();
  Frame();
  EXPECT_EQ(p->mMode, kPlayerModeNormal);
  EXPECT_EQ(p->mpAnimControl, nullptr);
  EXPECT_EQ(control->IsInteracting(), 0);
  // The script method names the interacting player.
  p->mpAnimControl = nullptr;
  control->StartInteraction(p);
  constexpr int kResult = 40;
  const VM::VarType* fn = VM::GetTableVar(control->GetNomvexClass(), Str_Crc32("getinteractingplayer"));
  ASSERT_TRUE(fn && fn->type == VM::TYPE_FUNCTION);
  VM::SetObject(&VM::mpStack[0], control->GetNomvexTable());
  VM::mpStack[kResult] = VM::MakeValue(VM::TYPE_USERDATA, 0);
  DScriptMgr::Call(VM::GetObject(fn), 1, kResult);
  const VM::VarType r = VM::mpStack[kResult];
  EXPECT_EQ(r.type, VM::TYPE_TABLE);
  if (r.type == VM::TYPE_TABLE) {
    EXPECT_EQ(VM::GetTable(&r), p->GetNomvexTable());
  }
  control->StopInteraction(p);
}

TEST_F(PlayerUpdateTest, AMenuOpensMovesSelectsClosesAndLetsTheCameraGo) {
  Player* p = Standing();
  ComponentContainer* board = Object("board", {1, 0, 0});
  auto* menu = static_cast<MenuComponent*>(board->GetComponentByType(MenuComponent::kType));
  ASSERT_NE(menu, nullptr);
  Frame();
  const int locks = board->GetLockCount();
  containertest::Log().clear();
  Press(kInputZ);
  Frame();
  ASSERT_EQ(p->mMode, kPlayerModeMenu);
  EXPECT_EQ(p->mpMenu, menu);
  EXPECT_EQ(board->GetLockCount(), locks + 1);
  Frame();
  EXPECT_EQ(mCamera->mHold, 1);
  // Right moves the highlight, A selects, B closes.
  Press(kInputRight);
  Frame();
  Press(kInputA);
  Frame();
  Press(kInputB);
  Frame();
  EXPECT_EQ(Heard(board), "h0 u1 u0 h1 s1 u0 u1");
  EXPECT_EQ(p->mMode, kPlayerModeMenu);
  // The next frame leaves the menu: the object is let go, the camera moves again.
  Frame();
  EXPECT_EQ(p->mMode, kPlayerModeNormal);
  EXPECT_EQ(p->mpMenu, nullptr);
  EXPECT_EQ(board->GetLockCount(), locks);
  EXPECT_EQ(mCamera->mHold, 0);
}

TEST_F(PlayerUpdateTest, UpdateAngleTurnsWhileStandingThenSteersWhileMoving) {
  Player* p = Standing();
  PersonSim* person = p->mpPersonSim;
  p->mpInput->mStickMagnitude = 1.0f;
  p->mDesiredAngle = 0.0f;
  p->mMoving = 0;
  p->mFacingHold = 0;
  person->mState = PersonSim::kStateIdle;
  const float dt = 0.1f;
  // Standing: turns at "turnspeed" (5) towards the target; far from it, nothing moves.
  V_t out;
  const V_t left = {0, 0, 1};  // target pi/2
  p->UpdateAngle(left, out, dt);
  EXPECT_NEAR(p->mDesiredAngle, 5.0f * (kPi / 2.0f) * dt, 1e-5f);
  EXPECT_EQ(p->mMoving, 0);
  EXPECT_EQ(out.x, 0.0f);
  EXPECT_EQ(out.z, 0.0f);
  // Within "anglethreshold" (0.5) the hero starts moving, with no move in that frame.
  p->mDesiredAngle = kPi / 2.0f - 0.4f;
  p->UpdateAngle(left, out, dt);
  EXPECT_EQ(p->mMoving, 1);
  EXPECT_EQ(out.z, 0.0f);
  // Moving: desired += 10 dt (target - desired); the speed factor grows at "acc" (2).
  const float before = p->mDesiredAngle;
  p->mSpeedFactor = 0.0f;
  p->UpdateAngle(left, out, dt);
  EXPECT_NEAR(p->mDesiredAngle, before + 10.0f * dt * (kPi / 2.0f - before), 1e-5f);
  EXPECT_NEAR(out.z, 0.2f, 1e-5f);
  // The difference is taken the short way round.
  p->mDesiredAngle = 3.0f;
  const V_t back = {-1.0f, 0.0f, -0.01f};  // just below -pi
  p->UpdateAngle(back, out, 0.01f);
  EXPECT_GT(p->mDesiredAngle, 3.0f);
  // Letting go: the factor falls at "dec" (4) and the hero stops at 0.
  p->mpInput->mStickMagnitude = 0.0f;
  p->mSpeedFactor = 0.6f;
  p->UpdateAngle(left, out, dt);
  EXPECT_NEAR(p->mSpeedFactor, 0.2f, 1e-5f);
  p->UpdateAngle(left, out, dt);
  EXPECT_EQ(p->mMoving, 0);
  EXPECT_EQ(p->mLastMove.z, 0.0f);
}

// A turn speed of the data of 1e10 or infinity (or an angle carried that far) is wrapped
// at once into [-pi, pi] (stepping by whole turns would never end).
TEST_F(PlayerUpdateTest, AHugeOrInfiniteTurnIsWrappedAtOnce) {
  Player* p = Standing();
  p->mpInput->mStickMagnitude = 1.0f;
  p->mFacingHold = 0;
  p->mpPersonSim->mState = PersonSim::kStateIdle;
  PlayerDesc* desc = const_cast<PlayerDesc*>(p->mpDesc);
  ASSERT_NE(desc, nullptr);
  const float speed = desc->turnSpeed, inf = std::numeric_limits<float>::infinity();
  const V_t left = {0, 0, 1};
  V_t out;
  for (float turn : {1e10f, -1e10f, inf, -inf}) {
    desc->turnSpeed = turn;
    p->mMoving = 0;
    p->mDesiredAngle = 0.0f;
    p->UpdateAngle(left, out, 0.1f);
    EXPECT_TRUE(p->mDesiredAngle >= -kPi && p->mDesiredAngle <= kPi) << turn << " gave " << p->mDesiredAngle;
  }
  desc->turnSpeed = speed;
  for (float angle : {1e10f, -3e9f, 7.0f * kPi, inf}) {
    p->mMoving = 0;
    p->mDesiredAngle = angle;
    p->UpdateAngle(left, out, 0.1f);
    EXPECT_TRUE(p->mDesiredAngle >= -kPi && p->mDesiredAngle <= kPi) << angle << " gave " << p->mDesiredAngle;
  }
}

TEST_F(PlayerUpdateTest, TheRideSpeedFollowsTheStick) {
  Player* p = Standing(Str_Crc32("rider"));
  ASSERT_EQ(p->mMode, kPlayerModeRide);
  const PersonSimDesc* d = p->mpPersonSim->mpDesc;
  const float maxSpeed = d->speedMax, walk = d->speedWalk;
  struct Case {
    const char* what;
    float speed;
    float stickY;  // down positive
    float expect;
  };
  const float dt = kStep;
  const Case cases[] = {
      {"forward", 1.0f, -1.0f, 1.0f + dt * 2.0f},
      {"forward at the top", maxSpeed, -1.0f, maxSpeed},
      {"back", maxSpeed, 1.0f, maxSpeed - dt * 2.0f},
      {"back at walking speed", walk, 1.0f, walk},
      {"neutral below idle", 0.5f, 0.0f, 0.5f + dt * 2.0f},
      {"neutral above idle", 3.0f, 0.0f, 3.0f - dt * 2.0f},
      {"neutral from 0", 0.0f, 0.0f, dt * 2.0f},
  };
  for (const Case& c : cases) {
    p->mRideSpeed = c.speed;
    mIn.axes[1].cur = c.stickY;
    Frame();
    EXPECT_NEAR(p->mRideSpeed, c.expect, 1e-4f) << c.what;
    EXPECT_EQ(p->mpPersonSim->Is(1ull << 48), c.stickY != 0.0f) << c.what;
  }
}

TEST_F(PlayerUpdateTest, TheHammerThrowTakesTheNearestTargetOnTheSpinSide) {
  Player* p = Standing();
  PersonSim* person = p->mpPersonSim;
  // Targets as triggers of plain objects around the hero (angle, distance).
  struct Target {
    float angle, dist;
  };
  const Target targets[] = {{0.5f, 3.0f}, {0.3f, 5.0f}, {-0.3f, 1.0f}, {1.5f, 1.0f}};
  p->mnHammer = 0;
  for (const Target& t : targets) {
    const V_t at = {person->mPos.x + t.dist * std::cos(t.angle), 0, person->mPos.z + t.dist * std::sin(t.angle)};
    ComponentContainer* o = Object("post", at);
    p->mapHammer[p->mnHammer++] = TriggerOf(o);
  }
  struct Case {
    float spin, spinVel;
    float expect;
  };
  const Case cases[] = {
      {0.0f, 1.0f, 0.5f},    // turning up: 0.5 at 3 beats 0.3 at 5; 1.5 is beyond 1.0
      {0.0f, -1.0f, -0.3f},  // turning down: only -0.3
      {2.8f, 1.0f, 2.8f},    // nothing ahead within 1.0: the spin angle
  };
  for (const Case& c : cases) {
    person->mState = PersonSim::kStateHammerThrow;
    person->mHammerPhase = 3;
    person->mHammerAngle = c.spin;
    person->mHammerSpinVel = c.spinVel;
    person->mHammerTargetAngle = -100.0f;
    p->mMode = kPlayerModeHammerThrow;
    mIn.pressed = kInputZ;
    mIn.held = kInputZ;
    mPlayer->Update(&mIn, kStep);
    mIn.pressed = mIn.held = 0;
    EXPECT_NEAR(person->mHammerTargetAngle, c.expect, 1e-5f) << c.spin << " " << c.spinVel;
    EXPECT_EQ(Prompts().back(), CrcLower("letgo"));
  }
  person->mState = PersonSim::kStateIdle;
}

}  // namespace

namespace {

TEST_F(PlayerUpdateTest, WithoutACameraTheStickFollowsTheStartFacing) {
  PlayerMgr::mpMgr->mpCurrentCamera = nullptr;
  for (float angle : {0.0f, kPi / 2.0f}) {
    SCOPED_TRACE(angle);
    Player* p = Hero(Str_Crc32("stepper"), {0, 0, 0}, angle);
    for (int i = 0; i < 10; ++i) Frame();
    const V_t from = *p->GetPosition();
    Stick(1.0f, kPi / 2.0f);  // up
    for (int i = 0; i < 60; ++i) Frame();
    const V_t to = *p->GetPosition();
    const float along = (to.x - from.x) * std::cos(angle) + (to.z - from.z) * std::sin(angle);
    const float aside = -(to.x - from.x) * std::sin(angle) + (to.z - from.z) * std::cos(angle);
    EXPECT_GT(along, 1.0f);
    EXPECT_LT(std::fabs(aside), 0.2f * along);
    Stick(0.0f, 0.0f);
  }
  PlayerMgr::mpMgr->mpCurrentCamera = mCamera;
}

}  // namespace
