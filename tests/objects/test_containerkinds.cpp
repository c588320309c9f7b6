// Container kinds and the map, surface-properties and surface-reference components.
#include <cstring>

#include "components/gameplay/breakablecomponent.h"
#include "components/gameplay/collisionlistenercomponent.h"
#include "core/guest.h"
#include "core/qornheap.h"
#include "objects/containerkinds.h"
#include "objects/mapcomponent.h"
#include "objects/surfacepropertiescomponent.h"
#include "resources/dataset.h"
#include "resources/mesh3dstr.h"
#include "tests/objects/containertestutil.h"
#include "tests/objects/surfaceblock.h"

using namespace containertest;
using surfacetest::SurfaceBlock;

namespace {

// The shapes differ on purpose: "crate" lists mesh then body, "stub" has no body and "swapped" has
// the two in the wrong order, so the three tell apart when the "physical" factory can embed its
// components. "halfvase" likewise leaves out the listener that "vase" has. "default" and "rocks"
// each own a surface component for the surface tests.
const char* kKindArchetypes = R"(<archetypes>
  <archetype name="lamp" factory="gfx" persistent="false">
    <component name="mesh" type="mesh"/>
  </archetype>
  <archetype name="crate" factory="physical" persistent="false">
    <component name="mesh" type="mesh"/>
    <component name="body" type="physical"/>
  </archetype>
  <archetype name="pebble" factory="physicalsurfaceref" persistent="false">
    <component name="mesh" type="mesh"/>
    <component name="body" type="physical"/>
    <component name="ref" type="surfaceref"/>
  </archetype>
  <archetype name="stub" factory="physical" persistent="false">
    <component name="mesh" type="mesh"/>
  </archetype>
  <archetype name="swapped" factory="physical" persistent="false">
    <component name="body" type="physical"/>
    <component name="mesh" type="mesh"/>
  </archetype>
  <archetype name="vase" factory="breakable_collision" persistent="false">
    <component name="breakable" type="breakable"/>
    <component name="listener" type="collisionlistener"/>
  </archetype>
  <archetype name="halfvase" factory="breakable_collision" persistent="false">
    <component name="breakable" type="breakable"/>
  </archetype>
  <archetype name="root" persistent="false"/>
  <archetype name="surfaces" parent="root" persistent="false"/>
  <archetype name="default" parent="root|surfaces" persistent="false">
    <component name="surface" type="surfaceproperties"/>
  </archetype>
  <archetype name="rocks" persistent="false">
    <component name="surface" type="surfaceproperties"/>
  </archetype>
  <archetype name="bare" persistent="false">
    <component name="A" type="probe"/>
  </archetype>
</archetypes>)";

// Packs the words big-endian, four bytes apiece, as the payload of a rom entry. The mesh lists
// below put their count in the first word: {2, id, id} becomes 12 bytes.
std::vector<u8> Words(std::initializer_list<u32> words) {
  std::vector<u8> b(4 * words.size());
  size_t at = 0;
  for (u32 w : words) be_store<u32>(&b[at], w), at += 4;
  return b;
}

// One property record chain: a component record, then one parameter record by raw name.
std::vector<u8> OneParam(const char* component, const char* type, u32 param, u32 value) {
  // Two records of 12 bytes. The vector starts zeroed, so bytes that are not written below, such
  // as 4 and 5, stay 0.
  std::vector<u8> b(24);
  be_store<u32>(&b[0], Name(component));
  be_store<u16>(&b[6], 12);
  be_store<u32>(&b[8], Name(type));
  be_store<u32>(&b[12], param);
  b[16] = 1;
  b[17] = kComponentHeaderLast;
  be_store<u16>(&b[18], 12);
  be_store<u32>(&b[20], value);
  return b;
}

// Base fixture for the tests here. MapTest and SurfaceTest derive from it and chain their SetUp
// through this one, so the archetypes above exist in their tests too.
class KindsTest : public ContainerTest {
 protected:
  void SetUp() override {
    ContainerTest::SetUp();
    ArchetypeMgr::ParseFile(kKindArchetypes, (int)std::strlen(kKindArchetypes));
  }
  // Places the instance at the origin and asks for deletion when unlocked, so a single Release by
  // the test destroys the container at once.
  ComponentContainer* FromRom(Rom& rom) {
    Mtx_t m = At(0, 0, 0);
    return ComponentContainerMgr::CreateContainer(&m, rom.Make(), 1, 0, nullptr);
  }
  // Joins the type names in index order with single spaces, so one string comparison checks the
  // count, the kinds and the order of the components. Probe's type is compared directly instead of
  // going through Text.
  static std::string Types(ComponentContainer* c) {
    std::string s;
    for (int i = 0; i < c->GetNumComponents(); ++i) {
      const u32 t = (u32)c->GetComponent(i)->GetType();
      s += (i ? " " : "") + (t == Probe::Type() ? std::string("probe") : Text(t));
    }
    return s;
  }
};

TEST_F(KindsTest, PhysicalInstanceEmbedsItsTwoComponentsUnlessItCarriesRecords) {
  // Called for its side effect: it records the strings, so that Text can turn the type hashes back
  // into the words Types prints.
  for (const char* n : {"mesh", "physical", "surfaceref", "P"}) Name(n);
  Rom plain("crate1", "crate", {0, 0, 0});
  ComponentContainer* c = FromRom(plain);
  ASSERT_NE(dynamic_cast<PhysicalComponentContainer*>(c), nullptr);
  EXPECT_EQ(Types(c), "mesh physical");
  EXPECT_EQ(c->GetComponent(0)->GetName(), MeshComponent::kType);
  EXPECT_EQ(c->GetComponent(7), c->GetComponent(1));  // any index past the mesh is the body
  EXPECT_EQ(c->PersistenceSize(), 0);
  auto* p = static_cast<PhysicalComponentContainer*>(c);
  // The embedded mesh reads the archetype entry's block in place.
  EXPECT_EQ(p->mMesh.mpParams, c->GetArchetype()->components[0].params);
  EXPECT_EQ(p->mMesh.mOwnsParams, 0);
  // The body's parameters are the archetype entry's own block (an embedded kind takes no
  // records), and without a collision shape the body never comes.
  EXPECT_EQ(p->mPhysical.mpParams, c->GetArchetype()->components[1].params);
  EXPECT_FALSE(p->mPhysical.Is(PhysicalComponent::kOwnsParams));
  EXPECT_EQ(p->mPhysical.mpShapeEntry, nullptr);
  // A factory's list has its newest component at the front. The crate's embedded members are
  // linked there by address, just like separately allocated components.
  EXPECT_EQ(MeshComponentFactory::mpFactory->First(0), &p->mMesh);
  EXPECT_EQ(PhysicalComponentFactory::mpFactory->First(0), &p->mPhysical);

  Rom overridden("crate2", "crate", {0, 0, 0});
  // One added component record is enough to change the container's class. The archetype's mesh and
  // body still come first, and the probe from the record follows at index 2.
  overridden.Entry(kRomEntryComponents, Records().Component("P", "probe").Param("value", 9).Bytes());
  ComponentContainer* g = FromRom(overridden);
  ASSERT_NE(dynamic_cast<ComponentContainerGeneral*>(g), nullptr);
  EXPECT_EQ(dynamic_cast<PhysicalComponentContainer*>(g), nullptr);
  EXPECT_EQ(Types(g), "mesh physical probe");
  EXPECT_EQ(ProbeOf(g, 2)->Word(kProbeValue), 9u);

  // Destroyed, the embedded components leave their update lists.
  ASSERT_EQ(MeshComponentFactory::mpFactory->First(0), g->GetComponent(0));
  // The second crate was built later, so its mesh heads the list and the first crate's embedded
  // mesh comes right behind it. Releasing the first crate must unlink that member, or the list
  // would point into freed memory.
  EXPECT_EQ(g->GetComponent(0)->mpNext, &p->mMesh);
  c->Release();
  EXPECT_EQ(g->GetComponent(0)->mpNext, nullptr);
  EXPECT_EQ(PhysicalComponentFactory::mpFactory->First(0)->mpNext, nullptr);
}

TEST_F(KindsTest, SurfaceReferenceIsTheThirdComponent) {
  Rom rom("pebble1", "pebble", {0, 0, 0});
  ComponentContainer* c = FromRom(rom);
  ASSERT_NE(dynamic_cast<PhysicalSurfaceRefComponentContainer*>(c), nullptr);
  EXPECT_EQ(c->GetNumComponents(), 3);
  EXPECT_EQ(c->GetComponentByType(SurfaceRefComponent::kType), c->GetComponent(2));
  // An index past the end gives the last component, so here 9 means the reference at index 2,
  // where in a plain crate it would mean the body.
  EXPECT_EQ(c->GetComponent(9), c->GetComponent(2));
  EXPECT_EQ(SurfaceRefComponentFactory::mpFactory->First(0), c->GetComponent(2));
}

// Embedding goes by position as well as by type: "stub" runs out after the mesh, and "swapped" has
// both types but begins with the body. Neither is an error; each still yields a working container,
// plus a console line.
TEST_F(KindsTest, ArchetypesThatDoNotBeginWithTheEmbeddedComponentsGiveGeneralContainers) {
  for (const char* archetype : {"stub", "swapped"}) {
    Rom rom(archetype, archetype, {0, 0, 0});
    ComponentContainer* c = FromRom(rom);
    ASSERT_NE(c, nullptr) << archetype;
    EXPECT_EQ(dynamic_cast<GfxComponentContainer*>(c), nullptr) << archetype;
    EXPECT_NE(dynamic_cast<ComponentContainerGeneral*>(c), nullptr) << archetype;
    EXPECT_TRUE(mConsole->Contains("built as a general container")) << archetype;
  }
}

// Every listed id takes one reference, and duplicates are not merged. The test's own Create
// accounts for 1, so the light mesh goes to 1 + 1 = 2 and the reflection mesh, listed twice, to 1
// + 2 = 3. Releasing the container gives back exactly what it took, leaving 1 each.
TEST_F(KindsTest, LightAndReflectionMeshesAreHeldForTheContainersLife) {
  constexpr u32 kLightMesh = 0x100, kReflectionMesh = 0x101;
  const int group = StreamRecords::AddDataset({{kSectionMeshes, {kLightMesh, vaps::ByteVec(16, 0)}},
                                               {kSectionMeshes, {kReflectionMesh, vaps::ByteVec(16, 0)}}});
  ASSERT_NE(group, 0);
  Mesh3dStr* light = Mesh3dStr::Create(kLightMesh, 0, 0);
  Mesh3dStr* reflection = Mesh3dStr::Create(kReflectionMesh, 0, 0);
  ASSERT_TRUE(light && reflection);
  {
    Rom rom("lamp1", "lamp", {0, 0, 0});
    rom.Entry(kRomEntryLightMeshes, Words({1, kLightMesh}));
    rom.Entry(kRomEntryReflectionMeshes, Words({2, kReflectionMesh, kReflectionMesh}));
    ComponentContainer* c = FromRom(rom);
    auto* g = dynamic_cast<GfxComponentContainer*>(c);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->mNumLightMeshes, 1u);
    EXPECT_EQ(g->mNumReflectionMeshes, 2u);
    EXPECT_EQ(light->GetRefCount(), 2);
    EXPECT_EQ(reflection->GetRefCount(), 3);
    c->Release();
    EXPECT_EQ(light->GetRefCount(), 1);
    EXPECT_EQ(reflection->GetRefCount(), 1);
  }
  // The test's own references go before the data set that holds the mesh records is flushed.
  light->Delete(0);
  reflection->Delete(0);
  DB_Flush(group);
}

// A hit is only remembered by the listener; the breaking happens in the container's next update,
// which polls the listener and passes its direction on. That is why each check of mBroken follows
// a call to Update.
TEST_F(KindsTest, BreakableBreaksAtEveryUpdateWhileItsListenerIsHit) {
  Mtx_t m = At(0, 0, 0);
  ComponentContainer* c = ComponentContainerMgr::CreateContainer(&m, (int)Name("vase"), 1, (int)Name("v"), 0, nullptr);
  auto* b = dynamic_cast<BreakableCollisionContainer*>(c);
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(b->mpBreakable && b->mpListener);
  BreakableComponent* br = b->mpBreakable;
  ComponentContainerMgr::Update(0.1f);
  EXPECT_EQ(br->mBroken, 0);
  const V_t direction = {1, 2, 3};
  b->mpListener->Hit(&direction);
  ComponentContainerMgr::Update(0.1f);
  EXPECT_EQ(br->mBroken, 1);
  EXPECT_EQ(br->mHitDirection.y, 2.0f);  // the listener's hit direction
  // While the listener stays hit, every update asks again: a mended object breaks anew.
  br->Unbreak();
  EXPECT_EQ(br->mBroken, 0);
  ComponentContainerMgr::Update(0.1f);
  EXPECT_EQ(br->mBroken, 1);
  b->mpListener->PersistenceReset();  // a fresh start forgets the hit
  br->Unbreak();
  ComponentContainerMgr::Update(0.1f);
  EXPECT_EQ(br->mBroken, 0);

  // Without its listener: a console line, and the update is the base one.
  ComponentContainer* half =
      ComponentContainerMgr::CreateContainer(&m, (int)Name("halfvase"), 1, (int)Name("h"), 0, nullptr);
  ASSERT_NE(half, nullptr);
  EXPECT_TRUE(mConsole->Contains("lacks its collision listener component"));
  // Nothing is asserted after this call. The step passes if updating a container that has no
  // listener simply returns.
  ComponentContainerMgr::Update(0.1f);
}

// ---- Map component ----------------------------------------------------------------------------------

std::vector<std::string>& MapLog() {
  // A function static, because the minimap callbacks are plain function pointers and cannot
  // capture a fixture member. It outlives each test, so SetUp has to clear it.
  static std::vector<std::string> log;
  return log;
}

class MapTest : public KindsTest {
 protected:
  void SetUp() override {
    KindsTest::SetUp();
    MapLog().clear();
    // Static because SetMinimapCalls receives its address: the table must still exist after SetUp
    // has returned.
    static const MapComponent::MinimapCalls calls = {[](MapComponent*) { MapLog().push_back("add"); },
                                                     [](MapComponent*) { MapLog().push_back("remove"); }};
    MapComponent::SetMinimapCalls(&calls);
  }
  void TearDown() override {
    MapComponent::SetMinimapCalls(nullptr);
    KindsTest::TearDown();
  }
  // Builds a big-endian parameter block: shown-at-start flag, show message, hide message, icon,
  // then the box at kAtBox as minimum x, y, z and maximum x, y, z. An empty box list leaves those
  // floats at zero.
  static std::vector<u8> Block(u32 shownAtStart, u32 show, u32 hide, std::initializer_list<f32> box) {
    std::vector<u8> b(MapComponent::kParamBytes, 0);
    be_store<u32>(&b[0], shownAtStart);
    be_store<u32>(&b[4], show);
    be_store<u32>(&b[8], hide);
    be_store<u32>(&b[12], 0xDEAD);  // an icon found nowhere
    u32 at = MapComponent::kAtBox;
    for (f32 f : box) be_store<u32>(&b[at], __builtin_bit_cast(u32, f)), at += 4;
    return b;
  }
};

// The expected values come from the box alone: half sizes (10 + 10) / 2 = 10 and (4 + 4) / 2 = 4,
// with the centre at the container's position. Bounds taken around the turned box would differ,
// for example a half x of about 10.2 at angle 0.7, so the nonzero angles are what give this test
// its force.
TEST_F(MapTest, RectangleIgnoresTheContainersRotation) {
  std::vector<u8> block = Block(0, 1, 2, {-10, 0, -4, 10, 5, 4});
  for (float angle : {0.0f, 0.7f, 2.0f}) {
    Mtx_t m;
    Mtx_EulerY(&m, angle);
    // Written after Mtx_EulerY, which fills the so far uninitialised matrix. Elements 12 to 14 are
    // the translation.
    m.m[12] = 100, m.m[13] = 7, m.m[14] = 50;
    ComponentContainer holder(&m, nullptr, nullptr, nullptr, 1, nullptr, 0, 0, 0, 0);
    // Declared after the holder, so it is destroyed first and its container pointer stays valid
    // throughout its life.
    MapComponent map(MapComponent::kType, &holder, block.data());
    map.Init();
    EXPECT_FLOAT_EQ(map.mCentreX, 100.0f) << angle;
    EXPECT_FLOAT_EQ(map.mCentreZ, 50.0f) << angle;
    EXPECT_FLOAT_EQ(map.mHalfX, 10.0f) << angle;
    EXPECT_FLOAT_EQ(map.mHalfZ, 4.0f) << angle;
    EXPECT_EQ(map.IsResolved(), 0);
  }
}

// The minimap is called only when the state changes. The leading 12 finds the map already hidden
// and logs nothing, and the second 11 finds it shown; the remaining messages give add, remove,
// add, and the destructor adds the last remove.
TEST_F(MapTest, MessagesShowAndHideAndTheSameMessageOnlyShows) {
  std::vector<u8> block = Block(0, 11, 12, {});
  {
    MapComponent map(MapComponent::kType, nullptr, block.data());
    map.Message(12);
    map.Message(11);
    map.Message(11);
    EXPECT_EQ(map.mShown, 1u);
    map.Message(12);
    map.Message(11);
  }
  EXPECT_EQ(MapLog(), (std::vector<std::string>{"add", "remove", "add", "remove"}));  // the last at destruction

  MapLog().clear();
  // With one id for both roles the show test wins: the second 11 does not hide the map again.
  std::vector<u8> same = Block(0, 11, 11, {});
  MapComponent map(MapComponent::kType, nullptr, same.data());
  map.Message(11);
  map.Message(11);
  EXPECT_EQ(map.mShown, 1u);
  // The component is still alive when the log is compared, so the "remove" comes from this call
  // and not from the destructor.
  map.Disable();
  EXPECT_EQ(MapLog(), (std::vector<std::string>{"add", "remove"}));
}

TEST_F(MapTest, ShownWordIsSavedBigEndianAndResetFollowsShownAtStart) {
  std::vector<u8> block = Block(1, 11, 12, {});
  MapComponent map(MapComponent::kType, nullptr, block.data());
  EXPECT_EQ(map.PersistenceSize(), 4);
  map.Enable();
  // Filled with 9 so that a byte the save failed to write would show up. Save and load both return
  // the pointer moved past their four bytes, which lets components be chained in one buffer.
  u8 saved[4] = {9, 9, 9, 9};
  EXPECT_EQ(map.PersistenceSave(saved), saved + 4);
  EXPECT_EQ(std::vector<u8>(saved, saved + 4), (std::vector<u8>{0, 0, 0, 1}));
  const u8 hidden[4] = {0, 0, 0, 0};
  EXPECT_EQ(map.PersistenceLoad(const_cast<u8*>(hidden)), const_cast<u8*>(hidden) + 4);
  EXPECT_EQ(map.mShown, 0u);
  map.PersistenceReset();
  EXPECT_EQ(map.mShown, 1u);
  // Clears the shown-at-start word in place. The following reset sees the change, so the flag is
  // read at each reset and not remembered from construction.
  be_store<u32>(map.mParams, 0);
  map.PersistenceReset();
  EXPECT_EQ(map.mShown, 0u);
}

// ---- Surface properties ------------------------------------------------------------------------------

std::vector<std::pair<u32, float>>& Played() {
  // Keeps the sound and only the x of its position, which is enough to show that the contact point
  // was passed through. Like MapLog it survives from test to test and is cleared in SetUp.
  static std::vector<std::pair<u32, float>> played;
  return played;
}

class SurfaceTest : public KindsTest {
 protected:
  void SetUp() override {
    KindsTest::SetUp();
    Played().clear();
    SurfacePropertiesComponent::SetPlayFn([](u32 sound, const V_t& p) { Played().push_back({sound, p.x}); });
  }
  void TearDown() override {
    SurfacePropertiesComponent::SetPlayFn(nullptr);
    KindsTest::TearDown();
  }
};

TEST_F(SurfaceTest, StrengthPicksTheRowWithTheGreatestMinimumReached) {
  constexpr u32 A = 0xA, B = 0xB, C = 0xC;
  // Rows are surface, sound and minimum strength. For surface 7, strength 0.4 reaches only row 0,
  // while 0.5 and 0.6 also reach rows 1 and 2; the minimum is inclusive, and of two equal minimums
  // the earlier row wins, giving 1. Surface 8 needs 0.9, so 0.5 finds nothing and gives -1.
  SurfaceBlock block(1, {{7, A, 0.0f}, {7, B, 0.5f}, {7, C, 0.5f}, {8, C, 0.9f}});
  const SurfacePropertiesComponent s(block.mBlock);
  struct Case {
    u32 surface;
    float strength;
    int index;
  };
  for (const Case& k : {Case{7, 0.4f, 0}, Case{7, 0.6f, 1}, Case{7, 0.5f, 1}, Case{8, 0.5f, -1}, Case{9, 1.0f, -1}})
    EXPECT_EQ(s.GetMaterialIndex(k.surface, k.strength), k.index) << k.surface << " " << k.strength;
  // GetSound takes no strength: surface 8 answers although its only row asks for 0.9, and surface
  // 7 gives the sound of its highest row. An unknown surface or a null block gives 0.
  EXPECT_EQ(s.GetSound(7), B);
  EXPECT_EQ(s.GetSound(8), C);
  EXPECT_EQ(s.GetSound(9), 0u);
  const SurfacePropertiesComponent none(nullptr);
  EXPECT_EQ(none.GetMaterialIndex(7, 1.0f), -1);
  EXPECT_EQ(none.GetSound(7), 0u);
}

// Each side looks up the other's surface id in its own table: wood (1) struck by stone (2) plays
// 0x12, and stone struck by wood plays 0x21. Two wooden objects would both choose 0x11, so it is
// played once. If either side is null, neither sound plays.
TEST_F(SurfaceTest, CollisionsPlayOneSoundPerDistinctSurface) {
  SurfaceBlock wood(1, {{1, 0x11, 0.0f}, {2, 0x12, 0.0f}});
  SurfaceBlock stone(2, {{1, 0x21, 0.0f}, {2, 0x22, 0.0f}});
  const SurfacePropertiesComponent a(wood.mBlock), b(stone.mBlock), a2(wood.mBlock);
  const V_t at = {5, 0, 0};
  SurfacePropertiesComponent::LookupAndPlayCollisionSounds(&a, &b, 1.0f, at);
  EXPECT_EQ(Played(), (std::vector<std::pair<u32, float>>{{0x12, 5.0f}, {0x21, 5.0f}}));
  Played().clear();
  SurfacePropertiesComponent::LookupAndPlayCollisionSounds(&a, &a2, 1.0f, at);
  EXPECT_EQ(Played(), (std::vector<std::pair<u32, float>>{{0x11, 5.0f}}));
  Played().clear();
  SurfacePropertiesComponent::LookupAndPlayCollisionSounds(&a, nullptr, 1.0f, at);
  SurfacePropertiesComponent::LookupAndPlayCollisionSounds(nullptr, &b, 1.0f, at);
  EXPECT_TRUE(Played().empty());
}

// The lookup has two fallbacks to tell apart: no surface component at all leads to the shared
// default instance, while a surface reference leads to the single instance of the archetype it
// names. A reference that cannot be resolved gives null and does not fall back to the default.
TEST_F(SurfaceTest, ContainersWithoutSurfacesShareTheDefaultAndReferencesNameTheirArchetype) {
  ComponentContainer* one = Make("bare", "one");
  ComponentContainer* two = Make("bare", "two");
  SurfacePropertiesComponent* shared = SurfacePropertiesComponent::FromComponentContainer(one);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(SurfacePropertiesComponent::FromComponentContainer(two), shared);
  EXPECT_EQ(shared->mpContainer,
            ComponentContainerMgr::GetSingleInstance((int)CrcLower(SurfacePropertiesComponent::kDefaultSurface)));

  Archetype* pebble = ArchetypeMgr::Find((int)CrcLower("pebble"));
  ASSERT_NE(pebble, nullptr);
  // Component 2 of "pebble" is the reference, and the first word of its parameters is the hash of
  // the target archetype's name. It is changed in the archetype's own block, before the instance
  // is created.
  be_store<u32>(pebble->components[2].params, CrcLower("rocks"));
  Rom rom("pebble2", "pebble", {0, 0, 0});
  ComponentContainer* c = FromRom(rom);
  SurfacePropertiesComponent* rocks = SurfacePropertiesComponent::FromComponentContainer(c);
  ASSERT_NE(rocks, nullptr);
  EXPECT_NE(rocks, shared);
  EXPECT_EQ(rocks->mpContainer, ComponentContainerMgr::GetSingleInstance((int)CrcLower("rocks")));

  // A reference to an archetype that does not exist finds nothing.
  be_store<u32>(pebble->components[2].params, CrcLower("nowhere"));
  Rom lost("pebble3", "pebble", {0, 0, 0});
  EXPECT_EQ(SurfacePropertiesComponent::FromComponentContainer(FromRom(lost)), nullptr);
  Destroy(one);
  Destroy(two);
}

// Plain instances point straight at the archetype's block, so writing through one would change
// them all. An instance with a parameter record gets its own block and owns it: its id becomes 42
// while the others still read 0.
TEST_F(SurfaceTest, ObjectsShareTheArchetypesBlockUntilTheyOverrideIt) {
  Archetype* rocks = ArchetypeMgr::Find((int)CrcLower("rocks"));
  ASSERT_NE(rocks, nullptr);
  Rom plain("rock1", "rocks", {0, 0, 0});
  Rom plain2("rock2", "rocks", {0, 0, 0});
  Rom special("rock3", "rocks", {0, 0, 0});
  special.Entry(kRomEntryComponents,
                OneParam("surface", "surfaceproperties", SurfacePropertiesComponent::kKeySurfaceId, 42));
  auto surfaceOf = [&](Rom& r) {
    return static_cast<SurfacePropertiesComponent*>(FromRom(r)->GetComponentByType(SurfacePropertiesComponent::kType));
  };
  SurfacePropertiesComponent* a = surfaceOf(plain);
  SurfacePropertiesComponent* b = surfaceOf(plain2);
  SurfacePropertiesComponent* s = surfaceOf(special);
  ASSERT_TRUE(a && b && s);
  EXPECT_EQ(a->mpParams, rocks->components[0].params);
  EXPECT_EQ(b->mpParams, rocks->components[0].params);
  EXPECT_EQ(a->mOwnsParams, 0u);
  EXPECT_NE(s->mpParams, rocks->components[0].params);
  EXPECT_EQ(s->mOwnsParams, 1u);
  EXPECT_EQ(s->GetSurfaceId(), 42u);
  EXPECT_EQ(a->GetSurfaceId(), 0u);
}

TEST_F(SurfaceTest, GrappleMatrixIsThePointInWorldSpace) {
  SurfaceBlock block(1, {});
  const f32 grapple[7] = {1, 2, 3, 0, 0, 0, 1};
  // Overwrites the first 28 bytes of the block: the point (1, 2, 3), then the rotation 0, 0, 0, 1,
  // which turns nothing.
  for (int i = 0; i < 7; ++i) be_store<u32>(block.mBlock + 4 * i, __builtin_bit_cast(u32, grapple[i]));
  Mtx_t m = At(10, 20, 30);
  ComponentContainer holder(&m, nullptr, nullptr, nullptr, 1, nullptr, 0, 0, 0, 0);
  SurfacePropertiesComponent s(block.mBlock);
  Mtx_t out;
  // No container is set yet, so the matrix comes back in local space with x = 1. Once the holder
  // is attached its translation is added: 1 + 10 = 11, 2 + 20 = 22, 3 + 30 = 33.
  s.GetGrappleMtx(&out);
  EXPECT_FLOAT_EQ(out.m[12], 1.0f);
  s.mpContainer = &holder;
  s.GetGrappleMtx(&out);
  EXPECT_FLOAT_EQ(out.m[12], 11.0f);
  EXPECT_FLOAT_EQ(out.m[13], 22.0f);
  EXPECT_FLOAT_EQ(out.m[14], 33.0f);
  EXPECT_FLOAT_EQ(out.m[0], 1.0f);
}

}  // namespace
