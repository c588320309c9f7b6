// Trampolines: the launch of each mode for landings of several kinds, bounce directions
// without an upward part, switching by messages, the bounce direction in the world and the
// saved block; the slingshot made from its archetype.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "components/gameplay/slingshotcomponent.h"
#include "components/gameplay/trampolinecomponent.h"
#include "tests/components/gameplay/gameplayfixture.h"

namespace {

using namespace gameplaytest;
using containertest::Name;

// Bounce height 2 and rebound 0.8 for all; the mode flags differ. 0x44F8FBB5 reflect,
// 0x9EB27952 set height, 0xCC6C0898 height, 0x2341CB55 rebound, 0xFE4C1C6A the bounce
// message.
const char* kTrampolineArchetypes = R"(<archetypes>
  <archetype name="tramp_height" eventscript="thingevent" persistent="false">
    <component name="t" type="trampoline">
      <bool name="isactive" value="true"/>
      <crc32 name="createmessage" value="t_on"/>
      <crc32 name="destroymessage" value="t_off"/>
      <crc32 name="0xFE4C1C6A" value="boing"/>
      <bool name="0x9EB27952" value="true"/>
      <float name="0xCC6C0898" value="2"/>
      <float name="0x2341CB55" value="0.8"/>
      <markmtx name="position" pos="5 5 5" quat="0 0 0 1"/>
    </component>
  </archetype>
  <archetype name="tramp_reflect" eventscript="thingevent" persistent="false">
    <component name="t" type="trampoline">
      <bool name="isactive" value="true"/>
      <crc32 name="0xFE4C1C6A" value="boing"/>
      <bool name="0x44F8FBB5" value="true"/>
      <float name="0xCC6C0898" value="2"/>
      <float name="0x2341CB55" value="0.8"/>
      <markmtx name="position" pos="0 0 0" quat="0 0 0 1"/>
    </component>
  </archetype>
  <archetype name="tramp_plain" eventscript="thingevent" persistent="false">
    <component name="t" type="trampoline">
      <bool name="isactive" value="true"/>
      <crc32 name="0xFE4C1C6A" value="boing"/>
      <float name="0xCC6C0898" value="2"/>
      <markmtx name="position" pos="0 0 0" quat="0 0 0 1"/>
    </component>
  </archetype>
  <archetype name="sling" persistent="false">
    <component name="s" type="slingshot"><bool name="isactive" value="true"/></component>
  </archetype>
</archetypes>)";

// Each test gets the parsed archetypes and a list of the objects it made. The fixture owns those
// objects, so a test uses the pointers from MakeTramp but must not release them itself.
class TrampolineTest : public GameplayTest {
 protected:
  void SetUp() override {
    GameplayTest::SetUp();
    Parse(kTrampolineArchetypes);
    for (const char* n : {"t_on", "t_off", "boing"}) Name(n);
  }
  // The objects are released and the manager is updated once while the base fixture is still up;
  // its own teardown comes last.
  void TearDown() override {
    for (ComponentContainer* c : mMade) c->Release();
    ComponentContainerMgr::Update(kStep);
    GameplayTest::TearDown();
  }
  // Names run "tramp0", "tramp1" and so on from the length of mMade, so objects in one test don't
  // share a name. A failed creation is returned as null and not recorded, which keeps null out of
  // the release loop.
  ComponentContainer* MakeTramp(const char* archetype, const Mtx_t& m) {
    ComponentContainer* c = Object(archetype, (std::string("tramp") + std::to_string(mMade.size())).c_str(), m);
    if (c) mMade.push_back(c);
    return c;
  }
  // A null object or a missing component records a failure but still returns null, because an
  // ASSERT cannot leave a function that returns a value. Callers assert on the result before using
  // it.
  static TrampolineComponent* TrampolineOf(ComponentContainer* c) {
    auto* t = c ? static_cast<TrampolineComponent*>(c->GetComponentByType(TrampolineComponent::kType)) : nullptr;
    EXPECT_NE(t, nullptr);
    return t;
  }

  std::vector<ComponentContainer*> mMade;
};

TEST_F(TrampolineTest, LaunchesByModeAndLandingUnderEarthGravity) {
  // The speed that just reaches height h under gravity g is sqrt(2gh), here sqrt(39.2) for the
  // archetypes' height of 2.
  const float kSetHeightSpeed = std::sqrt(2.0f * 2.0f * 9.8f);  // 6.261
  // A value no launch here produces. It tells an output Hit left alone from one it set to zero, as
  // the two sideways directions expect.
  const V_t kUnchanged = {9, 9, 9};
  const V_t kAlongZ = {0, 0, 1}, kAgainstZ = {0, 0, -1};
  struct Case {
    const char* what;
    const char* archetype;
    const V_t* direction;  // null: as set up (straight up)
    bool switchedOff;
    V_t velocity;
    int result;
    V_t out;
  };
  // Set height drops the landing's sideways speed: (2, -30, 1) leaves straight up at 6.261.
  // Reflect keeps it and scales the upward part by the rebound of 0.8: a fall of 20 would give 16
  // and is capped at 6.261, a fall of 5 gives 4. With neither mode the hit still counts and sends
  // its message, but the output stays as it was.
  const Case cases[] = {
      {"barely into it", "tramp_height", nullptr, false, {0, -0.05f, 0}, 0, kUnchanged},
      {"rising", "tramp_height", nullptr, false, {0, 3, 0}, 0, kUnchanged},
      {"set height", "tramp_height", nullptr, false, {0, -3, 0}, 1, {0, kSetHeightSpeed, 0}},
      {"set height, fast and sideways", "tramp_height", nullptr, false, {2, -30, 1}, 1, {0, kSetHeightSpeed, 0}},
      {"reflect, hard: capped", "tramp_reflect", nullptr, false, {3, -20, 0}, 1, {3, kSetHeightSpeed, 0}},
      {"reflect, soft: rebound", "tramp_reflect", nullptr, false, {3, -5, 0}, 1, {3, 4, 0}},
      {"along +z: no upward part", "tramp_height", &kAlongZ, false, {0, 0, -5}, 1, {0, 0, 0}},
      {"along -z: sin pi is not 0 in floats", "tramp_height", &kAgainstZ, false, {0, 0, 5}, 1, {0, 0, 0}},
      {"neither mode", "tramp_plain", nullptr, false, {0, -5, 0}, 1, kUnchanged},
      {"switched off", "tramp_height", nullptr, true, {0, -5, 0}, 0, kUnchanged},
  };
  for (const Case& c : cases) {
    // A new object for each case, so a changed direction or a switch-off cannot carry over into
    // the next one.
    ComponentContainer* obj = MakeTramp(c.archetype, At(0, 0, 0));
    TrampolineComponent* t = TrampolineOf(obj);
    ASSERT_NE(t, nullptr) << c.what;
    if (c.direction) t->mBounceDir = *c.direction;
    // Of these archetypes only tramp_height names "t_off" as its destroymessage, so a switched-off
    // case has to use it.
    if (c.switchedOff) obj->SendMsg((int)Name("t_off"), 0);
    // Emptied after the switch-off message, so that only what Hit sends is compared below.
    containertest::Log().clear();
    V_t out = kUnchanged;
    // Gravity goes in signed, pointing down, while the speed worked out above uses its size.
    EXPECT_EQ(t->Hit(c.velocity, -9.8f, out), c.result) << c.what;
    EXPECT_NEAR(out.x, c.out.x, 1e-4f) << c.what;
    EXPECT_NEAR(out.y, c.out.y, 1e-4f) << c.what;
    EXPECT_NEAR(out.z, c.out.z, 1e-4f) << c.what;
    EXPECT_EQ(containertest::Heard(obj), c.result ? "boing" : "") << c.what;
  }
}

TEST_F(TrampolineTest, MessagesSwitchItAndTheBounceDirectionAndOnFlagAreSaved) {
  // A trampoline tipped a quarter round about x, in an object turned a quarter round about
  // y: its up axis lies along the object's z, which is the world's x.
  const float h = std::sqrt(0.5f);
  const Mtx_t turned = {{0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}};
  ComponentContainer* obj = MakeTramp("tramp_height", turned);
  TrampolineComponent* t = TrampolineOf(obj);
  ASSERT_NE(t, nullptr);
  // The placement holds three position floats and then the quaternion, so x is at +12 and w at
  // +24. The y and z between them stay 0 from the archetype.
  t->SetParamF(TrampolineComponent::kAtPlacement + 12, h);  // quaternion (h, 0, 0, h)
  t->SetParamF(TrampolineComponent::kAtPlacement + 24, h);
  // The direction was already worked out from the archetype's placement when the object was made;
  // changed parameters count only after another Init.
  t->Init();
  // Either sign along the world's x is accepted. The placement's position of 5 5 5 must not leak
  // into the direction, so y and z stay 0.
  EXPECT_NEAR(std::fabs(t->mBounceDir.x), 1.0f, 1e-5f);
  EXPECT_NEAR(t->mBounceDir.y, 0.0f, 1e-5f);
  EXPECT_NEAR(t->mBounceDir.z, 0.0f, 1e-5f);
  EXPECT_EQ(t->mOn, 1);

  obj->SendMsg((int)Name("t_off"), 0);
  EXPECT_EQ(t->mOn, 0);
  obj->SendMsg((int)Name("t_on"), 0);
  EXPECT_EQ(t->mOn, 1);

  ASSERT_EQ(t->PersistenceSize(), 20);
  u8 saved[20];
  // Filled with a non-zero pattern so the three zero bytes after the on flag are shown to be
  // written, not left over.
  std::memset(saved, 0xAA, sizeof saved);
  EXPECT_EQ(t->PersistenceSave(saved), saved + 20);
  const u8 head[4] = {1, 0, 0, 0};
  EXPECT_EQ(std::memcmp(saved, head, 4), 0);
  EXPECT_EQ(be_load<f32>(saved + 4), t->mBounceDir.x);

  // Another trampoline takes them; a reset takes only the on flag, from the parameters.
  ComponentContainer* other = MakeTramp("tramp_reflect", At(0, 0, 0));
  TrampolineComponent* u = TrampolineOf(other);
  ASSERT_NE(u, nullptr);
  // Cleared first, so the flag can only come back from the saved block.
  u->mOn = 0;
  EXPECT_EQ(u->PersistenceLoad(saved), saved + 20);
  EXPECT_EQ(u->mOn, 1);
  EXPECT_EQ(u->mBounceDir.x, t->mBounceDir.x);
  u->mOn = 0;
  u->PersistenceReset();
  EXPECT_EQ(u->mOn, 1);
  // Still the loaded direction, not the straight up that this archetype's own placement gives.
  EXPECT_EQ(u->mBounceDir.x, t->mBounceDir.x);
}

TEST_F(TrampolineTest, TheSlingshotIsMadeFromItsArchetypeAndKeepsNothing) {
  ComponentContainer* c = MakeTramp("sling", At(0, 0, 0));
  ASSERT_NE(c, nullptr);
  auto* s = static_cast<SlingshotComponent*>(c->GetComponentByType(SlingshotComponent::kType));
  ASSERT_NE(s, nullptr);
  // The parameter block starts with isactive, held as a big-endian 32-bit 1.
  EXPECT_EQ(be_load<u32>(s->mParams), 1u);
  EXPECT_EQ(s->PersistenceSize(), 0);
}

}  // namespace
