// Scrolling textures: the wrapped offsets in the mesh data (shared by every instance of it),
// messages, saved state, the "uvscroll" script class, objects without a mesh or with an
// unloaded one. Traffic-light lamps: their placement and squares, halos shown at once and
// faded out into the spare record, blinking, and the destroy message.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "components/gameplay/meshshockwavecomponent.h"
#include "components/presentation/meshcomponent.h"
#include "components/presentation/trafficlightrendercomponent.h"
#include "components/presentation/uvscrollcomponent.h"
#include "objects/archetypes.h"
#include "render/halodesc.h"
#include "render/halogroup.h"
#include "render/halomgr.h"
#include "render/mesh3d.h"
#include "render/mesh3d_data.h"
#include "render/renderobjbin.h"
#include "render/varnis.h"
#include "resources/descmgr.h"
#include "resources/mesh3dstr.h"
#include "resources/rominstance.h"
#include "resources/streamreaders.h"
#include "script/vm.h"
#include "tests/components/presentation/presentationfixture.h"
#include "tests/render/descxml.h"
#include "tests/resources/blobs.h"
#include "tests/resources/streamrecords.h"
#include "tools/meshwriter.h"

namespace {

using containertest::Name;
using presentationtest::Block;
using presentationtest::MeshData;
using presentationtest::MeshRecord;
using presentationtest::Prim;
using presentationtest::Primitives;
using UV = UVScrollComponent;
using TL = TrafficLightRenderComponent;

constexpr float kStep = 1.0f / 60.0f;

// Two meshes drawing one mesh data, a second data, and scrolling objects on them: the mesh
// component comes first, so that the scroll finds its mesh when it is set up.
const char* kArchetypes = R"(<archetypes>
  <archetype name="river" persistent="false">
    <component name="mesh" type="mesh">
      <bool name="isactive" value="true"/>
      <crc32 name="0xACD1EBB8" value="pool_a"/>
    </component>
    <component name="scroll" type="uvscroll">
      <crc32 name="startmessage" value="flow"/>
      <crc32 name="stopmessage" value="still"/>
      <crc32 name="0xBF49DA72" value="rewind"/>
      <float name="uspeed" value="0.25"/>
      <float name="vspeed" value="-0.5"/>
    </component>
  </archetype>
  <archetype name="pond" persistent="false">
    <component name="mesh" type="mesh">
      <bool name="isactive" value="true"/>
      <crc32 name="0xACD1EBB8" value="pool_b"/>
    </component>
  </archetype>
  <archetype name="belt" persistent="false">
    <component name="mesh" type="mesh">
      <bool name="isactive" value="true"/>
      <crc32 name="0xACD1EBB8" value="belt"/>
    </component>
    <component name="scroll" type="uvscroll">
      <bool name="isactive" value="true"/>
      <float name="uspeed" value="1"/>
    </component>
  </archetype>
  <archetype name="bare" persistent="false">
    <component name="scroll" type="uvscroll">
      <crc32 name="startmessage" value="flow"/>
      <float name="uspeed" value="2"/>
    </component>
  </archetype>
  <archetype name="ring" persistent="false">
    <component name="wave" type="meshshockwave"/>
    <component name="scroll" type="uvscroll"><bool name="isactive" value="true"/></component>
  </archetype>
</archetypes>)";

template <class T>
T* Of(ComponentContainer* c, int type) {
  return c ? static_cast<T*>(c->GetComponentByType(type)) : nullptr;
}

// The mesh data header of a mesh entry.
Mesh3dData* DataOf(Mesh3dStr* m) { return m && m->Mesh3d() ? Mesh3d_Data(m->Mesh3d()) : nullptr; }

// The u and v offsets as they stand in the header's bytes.
std::pair<float, float> StoredOffsets(const Mesh3dData* d) {
  const u8* raw = reinterpret_cast<const u8*>(d) + 0x28;
  return {be_load<f32>(raw), be_load<f32>(raw + 4)};
}

class ScrollTest : public presentationtest::PresentationTest {
 protected:
  void SetUp() override {
    PresentationTest::SetUp();
    Varnis_InstallDatasetCalls();
    Varnis_InstallStreamCalls();
    const char* quad = "arrays 9\nkind unlit\ngroup base 0 1 0 0\nbox 0 0 0 1 0.1 1\n";
    mGroup = StreamRecords::AddDataset({
        {kSectionMeshData, {vaps::NameKey("water_data"), MeshData(quad)}},
        {kSectionMeshData, {vaps::NameKey("belt_data"), MeshData(quad)}},
        {kSectionMeshes, {vaps::NameKey("pool_a"), MeshRecord("water_data")}},
        {kSectionMeshes, {vaps::NameKey("pool_b"), MeshRecord("water_data")}},
        {kSectionMeshes, {vaps::NameKey("belt"), MeshRecord("belt_data")}},
    });
    ASSERT_NE(mGroup, 0);
    ArchetypeMgr::ParseFile(kArchetypes, (int)std::strlen(kArchetypes));
    for (const char* n : {"flow", "still", "rewind"}) Name(n);
  }
  void TearDown() override {
    for (ComponentContainer* c : mMade) Destroy(c);
    if (mGroup) DB_Flush(mGroup);
    StreamReaders_SetRenderCalls(nullptr);
    StreamMgr_SetRenderCalls(nullptr);
    Dataset_SetRenderCalls(nullptr);
    PresentationTest::TearDown();
  }
  ComponentContainer* Object(const char* archetype) {
    ComponentContainer* c = Make(archetype, archetype);
    EXPECT_NE(c, nullptr) << archetype;
    if (c) mMade.push_back(c);
    return c;
  }
  // Calls a method of the "uvscroll" class with the component (or nil) and the arguments.
  static VM::VarType CallMethod(UV* c, const char* method, std::vector<VM::VarType> args) {
    constexpr int kResult = 40;
    UV probe(0, nullptr, nullptr);
    const VM::VarType* fn = VM::GetTableVar(probe.GetNomvexClass(), Str_Crc32(method));
    EXPECT_TRUE(fn && fn->type == VM::TYPE_FUNCTION) << method;
    if (!fn || fn->type != VM::TYPE_FUNCTION) return VM::MakeValue(VM::TYPE_NIL, 0);
    if (c)
      VM::SetObject(&VM::mpStack[0], c->GetNomvexTable());
    else
      VM::mpStack[0] = VM::MakeValue(VM::TYPE_NIL, 0);
    for (size_t i = 0; i < args.size(); ++i) VM::mpStack[1 + i] = args[i];
    VM::mpStack[kResult] = VM::MakeValue(VM::TYPE_USERDATA, 0xDEADBEEF);
    DScriptMgr::Call(VM::GetObject(fn), 1 + (int)args.size(), kResult);
    return VM::mpStack[kResult];
  }
  static VM::VarType Number(float f) {
    VM::VarType v;
    VM::SetNumber(&v, f);
    return v;
  }

  int mGroup = 0;
  std::vector<ComponentContainer*> mMade;
};

// One step of speed x dt from an offset, wrapped once: a step past a whole unit stays
// outside 0 .. 1. The header's bytes are big-endian, and a second mesh drawing the same mesh
// data scrolls with it.
TEST_F(ScrollTest, OffsetsStepWrapOnceAndLandInTheSharedMeshData) {
  ComponentContainer* river = Object("river");
  ComponentContainer* pond = Object("pond");
  UV* s = Of<UV>(river, UV::kType);
  ASSERT_NE(s, nullptr);
  ASSERT_NE(s->mpMesh, nullptr);
  EXPECT_EQ(s->mUSpeed, 0.25f);  // the archetype's, without property records of its own
  EXPECT_EQ(s->mVSpeed, -0.5f);
  Mesh3dData* shared = DataOf(Of<MeshComponent>(pond, MeshComponent::kType)->mpMesh);
  ASSERT_NE(shared, nullptr);
  ASSERT_EQ(DataOf(s->mpMesh), shared);

  struct Case {
    float from, speed, dt, to;
  };
  const Case cases[] = {
      {0.5f, 1.7f, 1.0f, 1.2f},    // 2.2 wraps once only
      {0.5f, 0.3f, 1.0f, 0.8f},    // inside: no wrap
      {0.9f, 0.2f, 1.0f, 0.1f},    // just past 1
      {0.1f, -0.3f, 1.0f, 0.8f},   // below 0
      {0.0f, -1.5f, 1.0f, -0.5f},  // a whole unit below: once
      {0.25f, 3.0f, 0.5f, 0.75f},  // 1.75 in a half second
  };
  s->Message((int)Name("flow"));
  for (const Case& c : cases) {
    s->mUOffset = c.from;
    s->mVOffset = c.from;
    s->SetU(c.speed);
    s->SetV(c.speed);
    s->Update(c.dt);
    EXPECT_NEAR(s->mUOffset, c.to, 1e-5f) << c.from << " + " << c.speed;
    EXPECT_NEAR(s->mVOffset, c.to, 1e-5f) << c.from << " + " << c.speed;
    EXPECT_EQ(StoredOffsets(shared).first, s->mUOffset);
    EXPECT_EQ(StoredOffsets(shared).second, s->mVOffset);
  }
  s->mUOffset = 0.0f;
  s->SetU(0.5f);
  s->SetV(0.0f);
  s->mVOffset = 0.0f;
  s->Update(1.0f);
  const u8* raw = reinterpret_cast<const u8*>(shared) + 0x28;
  const u8 half[4] = {0x3F, 0x00, 0x00, 0x00};  // 0.5, big-endian
  EXPECT_EQ(std::memcmp(raw, half, 4), 0);
  EXPECT_EQ(be_load<u32>(raw + 4), 0u);

  // The other data is untouched.
  ComponentContainer* belt = Object("belt");
  EXPECT_EQ(StoredOffsets(DataOf(Of<UV>(belt, UV::kType)->mpMesh)).first, 0.0f);
}

// Start, stop and reset messages; the saved on word only with a start or a stop message; a
// mesh that is not loaded makes the scroll wait with its offsets kept.
TEST_F(ScrollTest, MessagesSavesAndAnUnloadedMeshWait) {
  UV* s = Of<UV>(Object("river"), UV::kType);
  ASSERT_NE(s, nullptr);
  Mesh3dData* d = DataOf(s->mpMesh);
  ASSERT_NE(d, nullptr);
  s->PersistenceReset();
  EXPECT_EQ(s->mOn, 0u);
  s->Update(1.0f);
  EXPECT_EQ(s->mUOffset, 0.0f);  // off: nothing moves
  s->Message((int)Name("flow"));
  s->Update(1.0f);
  EXPECT_EQ(s->mUOffset, 0.25f);
  EXPECT_EQ(s->mVOffset, 0.5f);  // -0.5 wrapped

  // Not loaded: nothing moves and nothing is written until it is.
  s->mpMesh->ClearFlags(StreamDataEntry::kReady);
  s->Update(1.0f);
  EXPECT_EQ(s->mUOffset, 0.25f);
  s->mpMesh->SetFlags(StreamDataEntry::kReady);
  s->Update(1.0f);
  EXPECT_EQ(s->mUOffset, 0.5f);
  EXPECT_EQ(StoredOffsets(d).first, 0.5f);

  s->Message((int)Name("rewind"));
  EXPECT_EQ(s->mUOffset, 0.0f);
  EXPECT_EQ(s->mVOffset, 0.0f);
  EXPECT_EQ(s->mOn, 1u);  // a reset leaves it on
  EXPECT_EQ(StoredOffsets(d).first, 0.5f);  // the data keeps its offsets until the next step
  s->Message((int)Name("still"));
  s->Update(1.0f);
  EXPECT_EQ(s->mUOffset, 0.0f);
  EXPECT_EQ(s->mOn, 0u);

  // Saved state: one word with a start or stop message, nothing otherwise.
  struct Case {
    const char* archetype;
    int size;
  };
  for (const Case& c : {Case{"river", 4}, Case{"bare", 4}, Case{"belt", 0}}) {
    UV* u = Of<UV>(Object(c.archetype), UV::kType);
    ASSERT_NE(u, nullptr) << c.archetype;
    EXPECT_EQ(u->PersistenceSize(), c.size) << c.archetype;
    u8 block[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    u->mOn = 1;
    EXPECT_EQ(u->PersistenceSave(block), block + c.size) << c.archetype;
    if (c.size == 0) {
      EXPECT_EQ(block[0], 0xAA) << c.archetype;
      u->mOn = 0;
      EXPECT_EQ(u->PersistenceLoad(block), block) << c.archetype;  // a reset: "isactive" is set
      EXPECT_EQ(u->mOn, 1u) << c.archetype;
      continue;
    }
    EXPECT_EQ(be_load<u32>(block), 1u) << c.archetype;
    be_store<u32>(block, 0u);
    EXPECT_EQ(u->PersistenceLoad(block), block + 4) << c.archetype;
    EXPECT_EQ(u->mOn, 0u) << c.archetype;
  }
}

// Without a mesh the messages and the scripts still change the stored values; nothing is
// written anywhere. A mesh shockwave's mesh is taken when there is no mesh component.
TEST_F(ScrollTest, WithoutAMeshValuesChangeAndAShockwavesMeshIsTheFallback) {
  UV* bare = Of<UV>(Object("bare"), UV::kType);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->mpMesh, nullptr);
  bare->Message((int)Name("flow"));
  EXPECT_EQ(bare->mOn, 1u);
  bare->Update(0.1f);
  EXPECT_EQ(bare->mUOffset, 0.0f);
  EXPECT_EQ(CallMethod(bare, "setu", {Number(3.0f)}).type, VM::TYPE_NIL);
  EXPECT_EQ(bare->mUSpeed, 3.0f);

  ComponentContainer* ring = Object("ring");
  auto* wave = Of<MeshShockwaveComponent>(ring, MeshShockwaveComponent::kType);
  UV* s = Of<UV>(ring, UV::kType);
  ASSERT_NE(wave, nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->mpMesh, nullptr);  // the wave has no mesh here (no rom instance)
  wave->mpMesh = Mesh3dStr::Create(vaps::NameKey("belt"), 0, 0);
  ASSERT_NE(wave->mpMesh, nullptr);
  s->Init();
  EXPECT_EQ(s->mpMesh, wave->mpMesh);
  s->SetU(0.25f);
  s->PersistenceReset();
  s->Update(1.0f);
  EXPECT_EQ(StoredOffsets(DataOf(wave->mpMesh)).first, 0.25f);
  // The scroll's own reference keeps the entry while the wave goes first.
  Mesh3dStr* held = wave->mpMesh;
  const u16 refs = held->GetRefCount();
  s->Init();
  EXPECT_EQ(held->GetRefCount(), refs);  // a second set-up takes no second reference
}

// The script class: setters and adders take numbers only, getters answer the speeds, and a
// call without the component's object does nothing.
TEST_F(ScrollTest, TheScriptClassSetsAddsAndReadsTheSpeeds) {
  UV* s = Of<UV>(Object("river"), UV::kType);
  ASSERT_NE(s, nullptr);
  VM::VarType text;
  VM::SetObject(&text, VM::NewString("fast"));
  struct Case {
    const char* method;
    VM::VarType arg;
    float u, v;  // speeds after the call, from 0.25 and -0.5
  };
  const Case cases[] = {
      {"setu", Number(2.0f), 2.0f, -0.5f},    {"setv", Number(1.5f), 0.25f, 1.5f},
      {"modifyu", Number(0.5f), 0.75f, -0.5f}, {"modifyv", Number(-1.0f), 0.25f, -1.5f},
      {"setu", text, 0.25f, -0.5f},           {"modifyv", text, 0.25f, -0.5f},
  };
  for (const Case& c : cases) {
    s->SetU(0.25f);
    s->SetV(-0.5f);
    EXPECT_EQ(CallMethod(s, c.method, {c.arg}).type, VM::TYPE_NIL) << c.method;
    EXPECT_EQ(s->mUSpeed, c.u) << c.method;
    EXPECT_EQ(s->mVSpeed, c.v) << c.method;
  }
  s->SetU(0.125f);
  s->SetV(-4.0f);
  VM::VarType u = CallMethod(s, "getu", {});
  ASSERT_EQ(u.type, VM::TYPE_NUMBER);
  EXPECT_EQ(VM::GetNumber(&u), 0.125f);
  VM::VarType v = CallMethod(s, "getv", {});
  ASSERT_EQ(v.type, VM::TYPE_NUMBER);
  EXPECT_EQ(VM::GetNumber(&v), -4.0f);
  // Setters without the object: nothing changes.
  EXPECT_EQ(CallMethod(nullptr, "setu", {Number(9.0f)}).type, VM::TYPE_NIL);
  EXPECT_EQ(s->mUSpeed, 0.125f);
  EXPECT_EQ(CallMethod(nullptr, "getu", {}).type, VM::TYPE_NIL);
  // The class is let go by the game's end and made again on the next use.
  UV::DestroyNomvexClass();
  EXPECT_EQ(CallMethod(s, "getv", {}).type, VM::TYPE_NUMBER);
}

// ---- Traffic-light lamps --------------------------------------------------------------------

const u32 kOn[3] = {0x101, 0x102, 0x103}, kOff[3] = {0x201, 0x202, 0x203};
constexpr u32 kBlinkGo = 0x301, kBlinkStop = 0x302, kDestroy = 0x303;

class LampTest : public presentationtest::PresentationTest {
 protected:
  void SetUp() override {
    PresentationTest::SetUp();
    DescMgr::Create(kDescMgrHeapSize);
    DescMgr::RegisterType((int)Str_Crc32("halodesc"), "halodesc", HaloDesc_ParseXML, nullptr, kHaloDescSize, nullptr,
                          0, HaloDesc_FlipEndian);
    AddDescriptors(R"(<halodesc name="signal">
  <settings texture="glow" fade_max="50" fade_min="1" radius="0.4" color="255 0 0"/>
</halodesc>)");
    HaloMgr::Create();
    ASSERT_NE(HaloMgr::mpMgr, nullptr);
  }
  void TearDown() override {
    mLamps.clear();
    HaloMgr::Destroy();
    DescMgr::Destroy();
    for (ComponentContainer* c : mHolders) Destroy(c);
    PresentationTest::TearDown();
  }
  // A signal at (2, 3, 0): lamps 0.5 up from it and 0.6 apart, half-size 0.2, blinking every
  // 0.5 s; lamps 1 and 3 have a halo, lamp 2 none.
  static Block<TL::kParamBytes> Signal() {
    Block<TL::kParamBytes> p;
    p.F(TL::kAtPlacement + 4, 0.5f).F(TL::kAtPlacement + 24, 1.0f);
    for (u32 i = 0; i < 3; ++i) {
      p.U(TL::kAtOnMsg + 4 * i, kOn[i]).U(TL::kAtOffMsg + 4 * i, kOff[i]);
      p.U(TL::kAtTexture + 4 * i, 0x7E0 + i);
    }
    p.U(TL::kAtHaloDesc, Str_Crc32("signal")).U(TL::kAtHaloDesc + 8, Str_Crc32("signal"));
    p.F(TL::kAtHalfSize, 0.2f).F(TL::kAtSpacing, 0.6f);
    p.U(TL::kAtBlinkStartMsg, kBlinkGo).U(TL::kAtBlinkStopMsg, kBlinkStop).F(TL::kAtBlinkInterval, 0.5f);
    p.U(TL::kAtDestroyMsg, kDestroy);
    return p;
  }
  TL* Lamp(const Block<TL::kParamBytes>& p = Signal()) {
    ComponentContainer* c = Make("quiet", "signal", 1, At(2, 3, 0));
    mHolders.push_back(c);
    mLamps.push_back(std::make_unique<TL>(1, c, p.b));
    mLamps.back()->Init();
    return mLamps.back().get();
  }
  static int Registered() {
    const HaloGroup* g = HaloMgr::FindGroup(Str_Crc32("signal"));
    return g ? g->mnCount : 0;
  }
  static void Run(TL* t, float seconds) {
    for (int i = 0; i < (int)(seconds / kStep + 0.5f); ++i) t->Update(kStep);
  }

  std::vector<std::unique_ptr<TL>> mLamps;
  std::vector<ComponentContainer*> mHolders;
};

// The lamps stand above one another over the object; lit ones draw one textured square each,
// now or queued in the opaque bin; dark ones draw nothing.
TEST_F(LampTest, LitLampsDrawTheirSquaresAtTheirPlaces) {
  TL* t = Lamp();
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(t->maLampMtx[i].m[12], 2.0f, 1e-5f) << i;
    EXPECT_NEAR(t->maLampMtx[i].m[13], 3.5f + 0.6f * (float)i, 1e-5f) << i;
  }
  EXPECT_NE(t->mpSpareHalo[0], nullptr);
  EXPECT_EQ(t->mpSpareHalo[1], nullptr);  // no descriptor
  EXPECT_NE(t->mpSpareHalo[2], nullptr);

  Primitives();
  EXPECT_EQ(t->Render(0), 0);
  EXPECT_TRUE(Primitives().empty());  // all dark
  EXPECT_EQ(t->Render(1), 0);
  EXPECT_EQ(Bin(TL::kBin)->count, 0u);

  t->Message((int)kOn[0]);
  t->Message((int)kOn[2]);
  t->Render(0);
  std::vector<Prim> prims = Primitives();
  ASSERT_EQ(prims.size(), 2u);
  const float corners[4][4] = {{-0.2f, -0.2f, 0, 1}, {0.2f, -0.2f, 1, 1}, {-0.2f, 0.2f, 0, 0}, {0.2f, 0.2f, 1, 0}};
  for (const Prim& p : prims) {
    ASSERT_EQ(p.v.size(), 4u);
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(p.v[k].x, corners[k][0], 1e-5f) << k;
      EXPECT_NEAR(p.v[k].y, corners[k][1], 1e-5f) << k;
      EXPECT_EQ(p.v[k].s, corners[k][2]) << k;
      EXPECT_EQ(p.v[k].t, corners[k][3]) << k;
    }
  }
  EXPECT_EQ(glIsEnabled(kGLTexture2D), 0);  // texturing is off again
  EXPECT_EQ(t->Render(1), 0);
  EXPECT_EQ(Bin(TL::kBin)->count, 1u);
  RenderMgr_Render();
  EXPECT_EQ(Primitives().size(), 2u);

  // On a movable object the lamps follow it.
  ComponentContainer* c = t->mpContainer;
  c->SetFlags(ComponentContainer::kMovable);
  Mtx_t moved = At(5, 3, 0);
  c->SetLocalMtx(&moved);
  t->Update(kStep);
  EXPECT_NEAR(t->maLampMtx[1].m[12], 5.0f, 1e-5f);
}

// A lit lamp's halo shows at once; dark, it fades out within half a second, leaves the halo
// manager and is the spare again, to come back on the next lighting. A lamp without a
// descriptor lights and darkens without one.
TEST_F(LampTest, HalosShowAtOnceAndFadeOutIntoTheSpare) {
  TL* t = Lamp();
  EXPECT_EQ(Registered(), 0);
  t->Message((int)kOn[1]);  // no descriptor
  EXPECT_EQ(t->mLit[1], 1);
  EXPECT_EQ(t->mpActiveHalo[1], nullptr);
  EXPECT_EQ(Registered(), 0);
  t->Message((int)kOff[1]);
  Run(t, 1.0f);
  EXPECT_EQ(t->mLit[1], 0);
  EXPECT_EQ(t->mpSpareHalo[1], nullptr);

  for (int round = 0; round < 2; ++round) {
    t->Message((int)kOn[0]);
    RomHalo* h = t->mpActiveHalo[0];
    ASSERT_NE(h, nullptr) << round;
    EXPECT_EQ(t->mpSpareHalo[0], nullptr);
    EXPECT_EQ((f32)h->alpha, 1.0f);
    EXPECT_EQ((f32)h->dir[2], 1.0f);
    EXPECT_EQ((u32)h->desc, Str_Crc32("signal"));
    EXPECT_EQ(Registered(), 1) << round;
    EXPECT_EQ(HaloMgr::FindGroup(Str_Crc32("signal"))->mpInstances[0]->mtx, &t->maLampMtx[0]);
    Run(t, 1.0f);
    EXPECT_EQ((f32)h->alpha, 1.0f);  // lit: stays full
    t->Message((int)kOff[0]);
    Run(t, 0.25f);
    EXPECT_NEAR((f32)h->alpha, 0.5f, 1e-3f) << round;
    EXPECT_EQ(Registered(), 1) << round;
    Run(t, 0.25f + kStep);
    EXPECT_EQ(t->mpActiveHalo[0], nullptr) << round;
    EXPECT_EQ(t->mpSpareHalo[0], h) << round;
    EXPECT_EQ(Registered(), 0) << round;
  }
  // Lit again before the fade ends: the same record fades back up to full.
  t->Message((int)kOn[2]);
  RomHalo* h = t->mpActiveHalo[2];
  t->Message((int)kOff[2]);
  Run(t, 0.25f);
  t->Message((int)kOn[2]);
  EXPECT_EQ(t->mpActiveHalo[2], h);
  EXPECT_EQ(t->mpSpareHalo[2], nullptr);
  Run(t, 0.25f + kStep);
  EXPECT_EQ((f32)h->alpha, 1.0f);
  EXPECT_EQ(Registered(), 1);
}

// Blinking flashes the lit lamps; stopping it in a dark phase lights them again; an off
// message during it takes that lamp out; a lamp relit by the blink gets its halo back.
TEST_F(LampTest, BlinkingFlashesTheLitLamps) {
  TL* t = Lamp();
  t->Message((int)kOn[0]);
  t->Message((int)kOn[2]);
  t->Message((int)kBlinkGo);
  EXPECT_EQ(t->mBlinking, 1);
  const u8 pattern[][3] = {{0, 0, 0}, {1, 0, 1}, {0, 0, 0}, {1, 0, 1}};
  for (int k = 0; k < 4; ++k) {
    Run(t, 0.5f);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(t->mLit[i], pattern[k][i]) << k << " " << i;
  }
  // Dark phase, then stop: both lit again.
  Run(t, 0.5f);
  ASSERT_EQ(t->mLit[0], 0);
  t->Message((int)kBlinkStop);
  EXPECT_EQ(t->mBlinking, 0);
  EXPECT_EQ(t->mLit[0], 1);
  EXPECT_EQ(t->mLit[2], 1);
  Run(t, 2.0f);
  EXPECT_EQ(t->mLit[0], 1);  // no more flashing

  // An off message while blinking: that lamp stays dark, the other flashes on.
  t->Message((int)kBlinkGo);
  Run(t, 0.5f);
  t->Message((int)kOff[0]);
  for (int k = 0; k < 4; ++k) {
    Run(t, 0.5f);
    EXPECT_EQ(t->mLit[0], 0) << k;
  }
  t->Message((int)kBlinkStop);
  EXPECT_EQ(t->mLit[0], 0);
  EXPECT_EQ(t->mLit[2], 1);

  // A slow blink: the dark phase outlasts the halo's fade, and the relit lamp glows again.
  TL* slow = Lamp(Signal().F(TL::kAtBlinkInterval, 1.0f));
  slow->Message((int)kOn[0]);
  slow->Message((int)kBlinkGo);
  Run(slow, 1.0f + kStep);
  ASSERT_EQ(slow->mLit[0], 0);
  Run(slow, 0.75f);
  EXPECT_EQ(slow->mpActiveHalo[0], nullptr);
  Run(slow, 0.3f);
  ASSERT_EQ(slow->mLit[0], 1);
  ASSERT_NE(slow->mpActiveHalo[0], nullptr);
  EXPECT_EQ((f32)slow->mpActiveHalo[0]->alpha, 1.0f);
}

// The destroy message darkens everything, lets every halo record go and makes the lamp deaf;
// its destruction afterwards deletes nothing twice.
TEST_F(LampTest, AfterTheDestroyMessageNothingChanges) {
  TL* t = Lamp();
  t->Message((int)kOn[0]);
  t->Message((int)kOn[2]);
  t->Message((int)kOff[2]);
  t->Update(kStep);
  EXPECT_EQ(Registered(), 2);
  t->Message((int)kBlinkGo);
  t->Message((int)kDestroy);
  EXPECT_EQ(t->mDestroyed, 1);
  EXPECT_EQ(Registered(), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(t->mLit[i], 0) << i;
    EXPECT_EQ(t->mpActiveHalo[i], nullptr) << i;
    EXPECT_EQ(t->mpSpareHalo[i], nullptr) << i;
  }
  for (u32 msg : {kOn[0], kOn[1], kBlinkStop, kBlinkGo, kOn[2]}) t->Message((int)msg);
  t->ToggleLight(true, 1);
  Run(t, 2.0f);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(t->mLit[i], 0) << i;
  EXPECT_EQ(Registered(), 0);
  Primitives();
  t->Render(0);
  EXPECT_TRUE(Primitives().empty());
  t->ToggleLight(true, 7);  // no such lamp
  mLamps.clear();  // destructed after the destroy message
  EXPECT_EQ(Registered(), 0);

  // Destructed while lit, with the halo manager still there: its halo leaves it.
  TL* lit = Lamp();
  lit->Message((int)kOn[0]);
  EXPECT_EQ(Registered(), 1);
  mLamps.clear();
  EXPECT_EQ(Registered(), 0);
}

// ---- The test disc's signal set -------------------------------------------------------------

std::string DiscFile(const char* name) {
  std::ifstream in(std::string(Z_TEST_DISC) + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The belt scrolls its data set mesh between its messages; the signal's lamps answer the
// crossing light's messages, red and green with the disc's halo descriptors, amber without.
TEST_F(LampTest, TheDiscsBeltScrollsAndItsSignalGlows) {
  const std::string at = DiscFile("/data/objects/signals.at"), wii = DiscFile("/data/objects/signals.wii"),
                    halos = DiscFile("/data/scripts/halo.ddf");
  ASSERT_FALSE(at.empty());
  ASSERT_FALSE(wii.empty());
  ASSERT_FALSE(halos.empty());
  HaloMgr::Destroy();
  DescMgr::AddXML(halos.data(), (int)halos.size(), 1);
  HaloMgr::Create();  // with the disc's descriptors
  ArchetypeMgr::ParseFile(at.data(), (int)at.size());
  Varnis_InstallDatasetCalls();
  Varnis_InstallStreamCalls();
  const int group = StreamRecords::AddDatasetBlob(vaps::ByteVec(wii.begin(), wii.end()));
  ASSERT_NE(group, 0);

  ComponentContainer* belt = Make("signal_belt", "belt");
  mHolders.push_back(belt);
  UV* s = Of<UV>(belt, UV::kType);
  ASSERT_NE(s, nullptr);
  ASSERT_NE(s->mpMesh, nullptr);
  Mesh3dData* d = DataOf(s->mpMesh);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(s->PersistenceSize(), 4);
  s->PersistenceReset();
  s->Update(0.5f);
  EXPECT_EQ(s->mVOffset, 0.0f);  // stopped after a reset
  belt->SendMsg((int)Str_Crc32("belt_start"), 0);
  s->Update(0.5f);
  EXPECT_EQ(s->mVOffset, 0.75f);  // -0.25 wrapped
  EXPECT_EQ(StoredOffsets(d).second, 0.75f);
  belt->SendMsg((int)Str_Crc32("belt_reset"), 0);
  belt->SendMsg((int)Str_Crc32("belt_stop"), 0);
  s->Update(0.5f);
  EXPECT_EQ(s->mVOffset, 0.0f);

  ComponentContainer* post = Make("signal_lamps", "post", 1, At(1, 0, 1));
  mHolders.push_back(post);
  TL* t = Of<TL>(post, TL::kType);
  ASSERT_NE(t, nullptr);
  EXPECT_NEAR(t->maLampMtx[0].m[13], 2.0f, 1e-5f);
  EXPECT_NEAR(t->maLampMtx[2].m[13], 1.2f, 1e-5f);  // green lowest
  EXPECT_NE(t->mpSpareHalo[0], nullptr);
  EXPECT_EQ(t->mpSpareHalo[1], nullptr);
  EXPECT_NE(t->mpSpareHalo[2], nullptr);
  post->SendMsg((int)Str_Crc32("lamp_red_on"), 0);
  post->SendMsg((int)Str_Crc32("lamp_amber_on"), 0);
  EXPECT_EQ(t->mLit[0], 1);
  EXPECT_EQ(t->mLit[1], 1);
  const HaloGroup* red = HaloMgr::FindGroup(Str_Crc32("signal_red_glow"));
  ASSERT_NE(red, nullptr);
  EXPECT_EQ(red->mnCount, 1);
  post->SendMsg((int)Str_Crc32("lamp_red_off"), 0);
  post->SendMsg((int)Str_Crc32("lamp_green_on"), 0);
  Run(t, 0.5f + kStep);
  EXPECT_EQ(red->mnCount, 0);
  ASSERT_NE(HaloMgr::FindGroup(Str_Crc32("signal_green_glow")), nullptr);
  EXPECT_EQ(HaloMgr::FindGroup(Str_Crc32("signal_green_glow"))->mnCount, 1);
  post->SendMsg((int)Str_Crc32("signal_broken"), 0);
  EXPECT_EQ(t->mDestroyed, 1);
  EXPECT_EQ(HaloMgr::FindGroup(Str_Crc32("signal_green_glow"))->mnCount, 0);

  for (ComponentContainer* c : mHolders) Destroy(c);
  mHolders.clear();
  DB_Flush(group);
  StreamReaders_SetRenderCalls(nullptr);
  StreamMgr_SetRenderCalls(nullptr);
  Dataset_SetRenderCalls(nullptr);
}

}  // namespace
