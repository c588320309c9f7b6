// Dynamic lights: the grid, weights, the choice of three with their GL slots, easing and
// loading; external light groups and their script switch.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/qorncrc32.h"
#include "render/extlightmgr.h"
#include "render/hashgrid.h"
#include "render/lightmgr.h"
#include "render/lightstate.h"
#include "render/mesh3d.h"
#include "script/dscriptmgr.h"
#include "script/vm.h"
#include "tests/render/glfixture.h"

namespace {

// Each test gets a fresh light set and a black ambient colour. Lights come from NewLight, which
// files them in the set while the fixture keeps ownership.
class LightsTest : public GLFixture {
 protected:
  void SetUp() override {
    GLFixture::SetUp();
    LightMgr::Create(50);
    // global_ambient outlives a test, and one test below writes to it, so it is cleared here.
    for (f32& c : global_ambient) c = 0;
  }
  void TearDown() override {
    // The set goes before the lights, since it was handed pointers to them.
    LightMgr::Destroy();
    for (Light* l : mLights) delete l;
    GLFixture::TearDown();
  }
  // A light in console memory with the default radii 5 and 10.
  Light* NewLight(f32 x, f32 y, f32 z, f32 strength = 1.0f, bool add = true) {
    Light* l = new Light;
    Light_Init(l, 1.0f, x, y, z);
    // The fourth diffuse component is the strength that Weight multiplies in.
    l->diffuse[3] = strength;
    mLights.push_back(l);
    if (add) LightMgr::AddLight(l);
    return l;
  }
  std::vector<Light*> mLights;
};

TEST_F(LightsTest, WeightFallsFromTheInnerToTheOuterRadius) {
  // Between the radii the weight is strength * (10 - d) / (10 - 5), so 7.5 gives 0.5. Below the
  // inner radius it is 1 whatever the strength (4.9 with 0.2), but at exactly 5 the falloff
  // already applies and strength 0.5 shows.
  struct Case {
    f32 d, strength, weight;
  } cases[] = {{7.5f, 1.0f, 0.5f}, {4.9f, 0.2f, 1.0f}, {10.0f, 1.0f, 0.0f}, {5.0f, 0.5f, 0.5f}, {12.0f, 1.0f, 0.0f}};
  Light l;
  Light_Init(&l, 0, 0, 0, 0);
  for (const Case& c : cases) {
    l.diffuse[3] = c.strength;
    EXPECT_FLOAT_EQ(LightMgr::Weight(&l, c.d), c.weight) << c.d;
  }
  // Through the grid: a light at exactly the outer radius is not chosen.
  NewLight(10, 0, 0);
  SortedLightWork work;
  const V_t origin{0, 0, 0};
  LightMgr::ChooseLights(&work, &origin);
  EXPECT_EQ(work.count, 0u);
  NewLight(0, 0, 7.5f);
  LightMgr::ChooseLights(&work, &origin);
  ASSERT_EQ(work.count, 1u);
  EXPECT_FLOAT_EQ(work.entries[0].weight, 0.5f);
  EXPECT_FLOAT_EQ(work.entries[0].distance, 7.5f);
  // The direction runs from the queried point to the light at unit length: (0, 0, 7.5) becomes z =
  // 1.
  EXPECT_FLOAT_EQ(work.entries[0].direction.z, 1.0f);
}

TEST_F(LightsTest, TheThreeStrongestAreChosenAndTheWeakestReplaced) {
  SortedLightWork work;
  const V_t origin{0, 0, 0};
  // With no lights in the set this puts work into its empty state, which the Consider calls below
  // start from.
  LightMgr::ChooseLights(&work, &origin);
  EXPECT_EQ(work.weakest, 1000.0f);
  Light lights[5];
  const f32 weights[5] = {0.9f, 0.8f, 0.7f, 0.95f, 0.85f};
  auto chosen = [&work] {
    std::vector<f32> w;
    for (u32 i = 0; i < work.count; ++i) w.push_back(work.entries[i].weight);
    return w;
  };
  // The first three fill the entries and leave 0.7 as the weakest. Then 0.95 overwrites 0.7 in
  // place, so the entries are not sorted by weight and the new weakest is 0.8.
  for (int i = 0; i < 4; ++i) LightMgr::Consider(&work, SortedLightWork::Entry{1, weights[i], {0, 0, 1}, &lights[i]});
  EXPECT_EQ(chosen(), (std::vector<f32>{0.9f, 0.8f, 0.95f}));
  EXPECT_FLOAT_EQ(work.weakest, 0.8f);
  LightMgr::Consider(&work, SortedLightWork::Entry{1, weights[4], {0, 0, 1}, &lights[4]});
  EXPECT_EQ(chosen(), (std::vector<f32>{0.9f, 0.85f, 0.95f}));
  EXPECT_FLOAT_EQ(work.weakest, 0.85f);

  // Through the grid, over neighbouring cells: the three nearest of five win.
  for (f32 d : {6.0f, 9.0f, 7.0f, 8.0f, 5.5f}) NewLight(20 + d, 0, 20);
  const V_t at{20, 0, 20};
  // work still holds the hand-made entries. Their weights 0.9, 0.85 and 0.95 would beat the 0.6 of
  // the light at distance 7, so the choice has to start afresh.
  LightMgr::ChooseLights(&work, &at);
  ASSERT_EQ(work.count, 3u);
  std::vector<f32> got;
  for (u32 i = 0; i < 3; ++i) got.push_back(work.entries[i].distance);
  // The order of the entries is not part of the contract, so the distances are sorted before
  // comparing.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<f32>{5.5f, 6.0f, 7.0f}));
}

// Update eases colour and direction per slot. A light that changed slots would blend from another
// light's values, so SetTargets matches lights already held before it places new ones.
TEST_F(LightsTest, AChosenLightKeepsItsSlot) {
  Light a, b, c, d;
  for (Light* l : {&a, &b, &c, &d}) Light_Init(l, 0, 0, 0, 0);
  a.diffuse[0] = 0.5f;
  LightState s;
  using E = SortedLightWork::Entry;
  const E first[3] = {{1, 1, {0, 0, 2}, &a}, {1, 1, {0, 1, 0}, &b}, {1, 1, {1, 0, 0}, &c}};
  s.SetTargets(3, first);
  EXPECT_EQ(s.mpTarget[0], &a);
  EXPECT_EQ(s.mpTarget[1], &b);
  EXPECT_EQ(s.mpTarget[2], &c);
  EXPECT_FLOAT_EQ(s.mTargetDir[0][2], 1.0f);  // scaled to unit length
  EXPECT_FLOAT_EQ(s.mTargetColour[0][0], 0.5f);
  // b leaves, d enters first in the list: d takes b's slot, a and c stay.
  const E second[3] = {{1, 0.5f, {0, 0, 1}, &d}, {1, 1, {0, 0, 1}, &c}, {1, 1, {0, 0, 1}, &a}};
  s.SetTargets(3, second);
  EXPECT_EQ(s.mpTarget[0], &a);
  EXPECT_EQ(s.mpTarget[1], &d);
  EXPECT_EQ(s.mpTarget[2], &c);
  // The target colour includes the entry's weight, here 0.5 for d.
  EXPECT_FLOAT_EQ(s.mTargetColour[1][1], 0.5f);
  // Only c: the other slots go dark, c stays in slot 2.
  const E third[1] = {{1, 1, {0, 0, 1}, &c}};
  s.SetTargets(1, third);
  EXPECT_EQ(s.mpTarget[0], nullptr);
  EXPECT_EQ(s.mpTarget[1], nullptr);
  EXPECT_EQ(s.mpTarget[2], &c);
  EXPECT_EQ(s.mTargetColour[0][0], 0.0f);
  // None: every slot dark, the directions stay.
  s.SetTargets(0, nullptr);
  EXPECT_EQ(s.mpTarget[2], nullptr);
  EXPECT_EQ(s.mTargetColour[2][0], 0.0f);
  // The colour eases to black over several updates, so keeping the direction lets the light fade
  // out from where it was.
  EXPECT_FLOAT_EQ(s.mTargetDir[2][2], 1.0f);
}

TEST_F(LightsTest, UpdateEasesTowardTheTargets) {
  struct Case {
    f32 dt, t;
  } cases[] = {{0.05f, 1.0f}, {1.0f / 60.0f, 32.0f / 60.0f}};
  for (const Case& c : cases) {
    LightState s;
    s.mTargetColour[0][0] = 1.0f;
    s.mTargetColour[0][3] = 1.0f;
    s.mTargetDir[0][0] = 1.0f;
    s.mTargetDir[0][2] = 0.0f;
    const V_t at{1, 2, 3};
    s.Update(&at, c.dt);
    EXPECT_NEAR(s.mColour[0][0], c.t, 1e-6f);
    EXPECT_EQ(s.mColour[0][3], 0.0f);  // alpha untouched
    // The direction starts at +z and turns by an even share of the angle: 0.533 of 90 degrees is
    // 48. Mixing the vectors linearly and normalising would give about 48.8, outside the
    // tolerance.
    EXPECT_NEAR(std::atan2(s.mDir[0][0], s.mDir[0][2]), c.t * 1.5707964f, 1e-4f);
    EXPECT_NEAR(std::hypot(s.mDir[0][0], s.mDir[0][1], s.mDir[0][2]), 1.0f, 1e-6f);
    // The position is taken over at once, even when the easing step is below 1.
    EXPECT_EQ(s.mPosition.z, 3.0f);
  }
  EXPECT_NEAR(32.0f / 60.0f, 0.533f, 1e-3f);
}

TEST_F(LightsTest, GridCellsTruncateTowardZero) {
  const V_t a{-0.5f, 0, 3}, b{0.5f, 0, 3}, c{-1.5f, 0, 3}, far{-17.0f, 0, 3};
  // The coordinate is first truncated to an integer, then divided into 16-unit cells rounding
  // down. So -0.5 becomes 0 and shares cell 0 with 0.5, -1.5 becomes -1 in cell -1 (0xFFFF), and
  // -17 falls in cell -2 (0xFFFE). The x cell fills the upper half of the key.
  EXPECT_EQ(HashGrid::Key(&a), HashGrid::Key(&b));
  EXPECT_NE(HashGrid::Key(&c), HashGrid::Key(&a));
  EXPECT_EQ(HashGrid::Key(&c), 0xFFFF0000u);
  EXPECT_EQ(HashGrid::Key(&far), 0xFFFE0000u);
  const V_t huge{1e30f, 0, -1e30f}, nan{NAN, 0, 0};
  // Converting a NaN or an out-of-range float to an integer is undefined in C++. The keys
  // themselves are not checked, just that the calls return.
  HashGrid::Key(&huge);  // no overflow
  HashGrid::Key(&nan);

  HashGrid grid(16, 64, 16);
  EXPECT_EQ(grid.GridSize().y, 64.0f);
  int item = 0;
  grid.Insert(&a, 7, &item);
  EXPECT_NE(grid.FindTable(&b), nullptr);  // same cell
  EXPECT_EQ(grid.FindTable(&c), nullptr);
  grid.Move(&a, &b, 7);    // same cell: nothing
  grid.Move(&c, &far, 7);  // not in that cell: nothing
  EXPECT_NE(grid.FindTable(&a), nullptr);
  // A real move takes the entry out of the old cell, drops that cell's table once empty, and makes
  // a table for the new cell.
  grid.Move(&a, &c, 7);
  EXPECT_EQ(grid.FindTable(&a), nullptr);  // the emptied cell is gone
  ASSERT_NE(grid.FindTable(&c), nullptr);
  EXPECT_EQ(HashTab_Find(grid.FindTable(&c), 7), &item);
  grid.Remove(&c, 7);
  EXPECT_EQ(grid.FindTable(&c), nullptr);
  // The grid frees its tables but not the items, as this one is a local variable.
  grid.Insert(&far, 8, &item);  // left for the destructor
}

TEST_F(LightsTest, LightsMoveThroughTheGridAndRenderLoadsThreeLights) {
  EXPECT_EQ(LightMgr::GetAmbientColorPtr(), global_ambient);
  Light* l = NewLight(100, 0, 100);
  l->diffuse[0] = 0.25f;
  EXPECT_EQ(gpActiveLights->numLights, 1u);
  const V_t to{0, 0, 3};
  // The light starts about 141 units from the origin, out of reach. Writing its position directly
  // would leave it filed under its old cell; UpdateLight changes both.
  LightMgr::UpdateLight(l, &to);
  EXPECT_EQ(l->position[3], 1.0f);
  EXPECT_EQ(l->position[2], 3.0f);
  global_ambient[1] = 0.5f;

  LightState s;
  const V_t at{0, 0, 0};
  // Update supplies the position that Render chooses lights for, and Render sets the targets that
  // the next Update eases toward. The light's colour therefore shows in mColour after the second
  // Update, in full because 0.05 s is a whole step.
  s.Update(&at, 0.05f);
  s.Render();  // chooses the moved light
  EXPECT_EQ(s.mpTarget[0], l);
  EXPECT_EQ(s.mAmbient[1], 0.5f);
  // The three GL lights stay enabled although one slot has a light; the empty ones are simply
  // black.
  EXPECT_EQ(__gl.lighting.mask & 7u, 7u);
  // 0.5 * 255 = 127.5, truncated.
  EXPECT_EQ(__gl.lighting.ambient.g, 127);
  s.Update(&at, 0.05f);
  EXPECT_FLOAT_EQ(s.mColour[0][0], 0.25f);

  LightMgr::RemoveLight(l);
  EXPECT_EQ(gpActiveLights->numLights, 0u);
  s.Render();
  EXPECT_EQ(s.mpTarget[0], nullptr);
}

TEST_F(LightsTest, WithoutASetNothingHappens) {
  LightMgr::Destroy();
  Light* l = NewLight(0, 0, 1);  // not added: no set
  const V_t to{5, 0, 5};
  LightMgr::UpdateLight(l, &to);
  EXPECT_EQ(l->position[0], 0.0f);
  LightState s;
  s.mpTarget[1] = l;
  // Without a set Render leaves the targets as they are, whereas an empty set clears them, as the
  // test above shows.
  s.Render();
  EXPECT_EQ(s.mpTarget[1], l);
  LightMgr::Create(50);
  LightMgr::Create(50);  // once
  // Create takes its size in kilobytes.
  EXPECT_EQ(gpActiveLights->heapSize, 50u * 1024u);
}

// ---- External lights ----------------------------------------------------------------------

class ExtLightsTest : public GLFixture {
 protected:
  void SetUp() override {
    GLFixture::SetUp();
    ExtLightMgr::Create();
  }
  void TearDown() override {
    // The groups refer to the meshes, so the manager goes before they are freed.
    ExtLightMgr::Destroy();
    for (Mesh3d* m : mMeshes) Mem_Free(m);
    GLFixture::TearDown();
  }
  Mesh3d* NewMesh(std::initializer_list<u32> ids) {
    // The id list sits right behind the mesh in the same block, so one Mem_Free releases both. An
    // id's place in this list is its bit in extLightMask.
    auto* m = static_cast<Mesh3d*>(_Mem_Alloc(sizeof(Mesh3d) + 4 * (u32)ids.size()));
    std::memset(static_cast<void*>(m), 0, sizeof(Mesh3d));
    m->flags = 0x1;
    m->numExtLights = (u8)ids.size();
    auto* list = reinterpret_cast<be_u32*>(m + 1);
    u32 i = 0;
    for (u32 id : ids) list[i++] = id;
    m->extLightIds = list;
    mMeshes.push_back(m);
    return m;
  }
  std::vector<Mesh3d*> mMeshes;
};

// A group lives while it has member meshes or has been announced by AddLight; it goes when neither
// holds.
TEST_F(ExtLightsTest, GroupsSwitchTheirMembersAndGoWhenUnused) {
  Mesh3d* m1 = NewMesh({0xA, 0xB});
  Mesh3d* m2 = NewMesh({0xB});
  ExtLightMgr::AddMesh(m1);
  ExtLightMgr::AddMesh(m2);
  ExtLightContoller* b = ExtLightMgr::Find(0xB);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->NumMembers(), 2u);
  b->SetState(1);
  EXPECT_EQ(m1->extLightMask, 0x2);  // id 0xB is m1's second
  EXPECT_EQ(m2->extLightMask, 0x1);
  b->SetState(0);
  EXPECT_EQ(m1->extLightMask, 0x0);

  // A present group that is on switches a mesh that joins.
  ExtLightMgr::AddLight(0xA);
  ExtLightMgr::Find(0xA)->SetState(1);
  Mesh3d* m3 = NewMesh({0xC, 0xA});
  // 0xA is already on and is second in m3's list, so bit 1 is set on joining. 0xC is created here
  // and starts off.
  ExtLightMgr::AddMesh(m3);
  EXPECT_EQ(m3->extLightMask, 0x2);

  ExtLightMgr::RemoveMesh(m2);
  ExtLightMgr::RemoveMesh(m1);
  EXPECT_EQ(ExtLightMgr::Find(0xB), nullptr);  // no members, not present
  EXPECT_NE(ExtLightMgr::Find(0xA), nullptr);  // m3 still follows it
  ExtLightMgr::RemoveLight(0xA);
  // RemoveLight withdraws the announcement, but m3 is still a member and keeps the group alive.
  EXPECT_NE(ExtLightMgr::Find(0xA), nullptr);
  ExtLightMgr::RemoveMesh(m3);
  EXPECT_EQ(ExtLightMgr::Find(0xA), nullptr);
  EXPECT_EQ(ExtLightMgr::Find(0xC), nullptr);
  ExtLightMgr::RemoveLight(0x99);  // unknown: skipped
  ExtLightMgr::RemoveMesh(m3);
}

TEST_F(ExtLightsTest, FullTablesRefuseWithAConsoleLine) {
  // The table holds 50 groups, and a group holds 200 meshes.
  for (u32 id = 1; id <= 50; ++id) ExtLightMgr::AddLight(id);
  ExtLightMgr::AddLight(51);
  EXPECT_EQ(ExtLightMgr::Find(51), nullptr);
  EXPECT_NE(mCapture->Text().find("no room for light group"), std::string::npos);
  // Id 1 already has a group, so the full table does not matter.
  ExtLightMgr::AddLight(1);
  ExtLightMgr::Find(1)->SetState(1);
  for (int i = 0; i < 200; ++i) ExtLightMgr::AddMesh(NewMesh({1}));
  Mesh3d* extra = NewMesh({1});
  ExtLightMgr::AddMesh(extra);
  EXPECT_EQ(extra->extLightMask, 0);  // not a member, not switched
  EXPECT_EQ(mMeshes[0]->extLightMask, 1);
  EXPECT_NE(mCapture->Text().find("is full"), std::string::npos);
  ExtLightMgr::RemoveMesh(extra);
}

TEST_F(ExtLightsTest, TheScriptSwitchTakesAUserdataIdAndANumber) {
  DScriptMgr::Create();
  ExtLightMgr::RegisterNomvexFunctions();
  Mesh3d* m1 = NewMesh({0x77});
  Mesh3d* m2 = NewMesh({0x5, 0x77});
  ExtLightMgr::AddMesh(m1);
  ExtLightMgr::AddMesh(m2);
  constexpr int kSlot = 40;
  auto call = [](VM::VarType id, f32 on) {
    VM::mpStack[0] = id;
    VM::SetNumber(&VM::mpStack[1], on);
    // The result slot is filled with a non-nil value first, so a nil there afterwards was written
    // by the call.
    VM::mpStack[kSlot] = VM::MakeValue(VM::TYPE_USERDATA, 0xDEADBEEF);
    DScriptMgr::Call(Str_Crc32("extlightmgr_setlight"), 2, kSlot);
    return VM::mpStack[kSlot].type;
  };
  // 1.9 truncates to 1 and switches the group on. 0x77 is first in m1's list and second in m2's,
  // hence masks 1 and 2.
  EXPECT_EQ(call(VM::MakeValue(VM::TYPE_USERDATA, 0x77), 1.9f), VM::TYPE_NIL);
  EXPECT_EQ(m1->extLightMask, 1);
  EXPECT_EQ(m2->extLightMask, 2);
  VM::SetObject(&VM::mpStack[0], VM::NewString("x"));
  const VM::VarType str = VM::mpStack[0];
  // The state passed is 0, so an accepted string would have shown as a cleared mask.
  call(str, 0.0f);  // a string: nothing
  EXPECT_EQ(m1->extLightMask, 1);
  call(VM::MakeValue(VM::TYPE_USERDATA, 0x78), 0.0f);  // unknown id: nothing
  EXPECT_EQ(m1->extLightMask, 1);
  call(VM::MakeValue(VM::TYPE_USERDATA, 0x77), 0.5f);  // truncated to 0
  EXPECT_EQ(m1->extLightMask, 0);
  EXPECT_EQ(m2->extLightMask, 0);
  DScriptMgr::Destroy();
}

}  // namespace
