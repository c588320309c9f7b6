// Mesh components: the factory's updating and resting lists, shows, hides and fades, shared
// parameter blocks, render types and bins; the mesh animation's one-frame flashes, the
// blinking mesh's timer, the rotating mesh and the tree's registration.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "components/presentation/meshanimcomponent.h"
#include "components/presentation/meshblinkingcomponent.h"
#include "components/presentation/meshcomponent.h"
#include "components/presentation/meshrotatecomponent.h"
#include "components/presentation/treecomponent.h"
#include "core/guest.h"
#include "objects/archetypes.h"
#include "render/lightstate.h"
#include "render/renderobjbin.h"
#include "render/treemgr.h"
#include "render/varnis.h"
#include "resources/mesh3dstr.h"
#include "resources/rominstance.h"
#include "resources/streamreaders.h"
#include "tests/components/presentation/presentationfixture.h"
#include "tests/resources/blobs.h"
#include "tools/meshwriter.h"

namespace {

using containertest::Name;
using containertest::Rom;
using presentationtest::Block;
using presentationtest::MeshData;
using presentationtest::MeshRecord;
using presentationtest::Primitives;
using MC = MeshComponent;

constexpr float kStep = 1.0f / 60.0f;

const char* kArchetypes = R"(<archetypes>
  <archetype name="grove" persistent="false">
    <component name="A" type="probe"/>
    <component name="T" type="tree"><bool name="isactive" value="true"/></component>
  </archetype>
</archetypes>)";

// Meshes of the mesh writer in a data set: an unlit cube, a lit cube and two frames.
class MeshTest : public presentationtest::PresentationTest {
 protected:
  void SetUp() override {
    PresentationTest::SetUp();
    Varnis_InstallDatasetCalls();
    Varnis_InstallStreamCalls();
    Varnis_ClipFrustum = Varnis_ScreenFrustum;  // meshes crossing the screen's edge cross it too
    const char* unlit = "arrays 9\nkind unlit\ngroup base 0 1 0 0\nbox 0 0 0 1 1 1\n";
    const char* lit = "arrays 11\nkind lit\ngroup base 0 1 0 0\nbox 0 0 0 1 1 1\n";
    mGroup = StreamRecords::AddDataset({
        {kSectionMeshData, {vaps::NameKey("cube_data"), MeshData(unlit)}},
        {kSectionMeshData, {vaps::NameKey("lit_data"), MeshData(lit)}},
        {kSectionMeshes, {vaps::NameKey("cube"), MeshRecord("cube_data")}},
        {kSectionMeshes, {vaps::NameKey("litcube"), MeshRecord("lit_data")}},
        {kSectionMeshes, {vaps::NameKey("flash_a"), MeshRecord("cube_data")}},
        {kSectionMeshes, {vaps::NameKey("flash_b"), MeshRecord("cube_data")}},
    });
    ASSERT_NE(mGroup, 0);
    ArchetypeMgr::ParseFile(kArchetypes, (int)std::strlen(kArchetypes));
    for (const char* n : {"show", "hide", "fadeout", "fadein", "gone", "shown", "blink", "still"}) Name(n);
  }
  void TearDown() override {
    mComponents.clear();
    if (mGroup) DB_Flush(mGroup);
    StreamReaders_SetRenderCalls(nullptr);
    StreamMgr_SetRenderCalls(nullptr);
    Dataset_SetRenderCalls(nullptr);
    PresentationTest::TearDown();
  }
  using ContainerTest::Make;
  // The block is kept for the test's length: mesh components read their creator's block in place.
  template <class C, unsigned N>
  C* Make(const Block<N>& params, ComponentContainer* in = nullptr) {
    mBlocks.emplace_back(params.b, params.b + N);
    mComponents.push_back(std::make_unique<C>(1, in ? in : mContainer, (void*)mBlocks.back().data()));
    C* c = static_cast<C*>(mComponents.back().get());
    c->Init();
    return c;
  }
  // A mesh component made through the factory (linked in its depth's list), owned by the test.
  MC* Created(void* params, ComponentContainer* in) {
    Component* c = ComponentFactoryMgr::CreateComponent(1, MC::kType, in, params);
    EXPECT_NE(c, nullptr);
    mComponents.emplace_back(c);
    c->Init();
    return static_cast<MC*>(c);
  }
  static bool InList(const Component* first, const Component* c) {
    for (const Component* i = first; i; i = i->mpNext)
      if (i == c) return true;
    return false;
  }
  // Draws every queued bin; the number of primitives drawn.
  static size_t DrawFrame() {
    Primitives();
    RenderMgr_Render();
    return Primitives().size();
  }

  int mGroup = 0;
  std::vector<std::unique_ptr<Component>> mComponents;
  std::deque<std::vector<u8>> mBlocks;
};

// One property record setting a parameter by its name CRC.
std::vector<u8> ParamRecord(u32 param, u32 value) {
  std::vector<u8> b(12);
  be_store<u32>(&b[0], param);
  b[4] = 1;
  b[5] = kComponentHeaderLast;
  be_store<u16>(&b[6], 12);
  be_store<u32>(&b[8], value);
  return b;
}

Block<MC::kParamBytes> Mesh(const char* mesh) {
  Block<MC::kParamBytes> p;
  p.U(MC::kAtVisible, 1).U(MC::kAtMeshName, mesh ? vaps::NameKey(mesh) : 0);
  return p;
}

// Once loaded, a mesh with nothing to do each frame rests for good; fades, a light state or a
// movable container keep it updating; a mesh that never loads stays in the new list.
TEST_F(MeshTest, LoadedMeshesLeaveForTheUpdatingOrTheRestingList) {
  MeshComponentFactory* f = MeshComponentFactory::mpFactory;
  ASSERT_NE(f, nullptr);
  ComponentContainer* still = Make("quiet", "still");
  ComponentContainer* moving = Make("quiet", "moving");
  moving->SetFlags(ComponentContainer::kMovable);
  struct Case {
    const char* name;
    Block<MC::kParamBytes> params;
    ComponentContainer* container;
    const char* list;  // "resting", "updating" or "new"
  };
  std::vector<Case> cases = {
      {"static unlit", Mesh("cube"), still, "resting"},
      {"fade-out message", Mesh("cube").U(MC::kAtFadeOutMsg, Name("fadeout")), still, "updating"},
      {"fade-in message", Mesh("cube").U(MC::kAtFadeInMsg, Name("fadein")), still, "updating"},
      {"fade out on show", Mesh("cube").U(MC::kAtFadeOutOnShow, 1), still, "updating"},
      {"fade in on show", Mesh("cube").U(MC::kAtFadeInOnShow, 1), still, "updating"},
      {"lit", Mesh("litcube"), still, "updating"},
      {"movable", Mesh("cube"), moving, "updating"},
      {"no such mesh", Mesh("nothing"), still, "new"},
  };
  std::vector<MC*> made;
  for (Case& c : cases) made.push_back(Created(c.params.b, c.container));
  for (int frame = 0; frame < 3; ++frame) f->Update(kStep, 0);
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string list = InList(f->FirstResting(0), made[i])    ? "resting"
                             : InList(f->FirstUpdating(0), made[i]) ? "updating"
                             : InList(f->First(0), made[i])         ? "new"
                                                                    : "none";
    EXPECT_EQ(list, cases[i].list) << cases[i].name;
  }
  EXPECT_NE(made[5]->mpLightState, nullptr);  // the lit mesh has normals
  EXPECT_EQ(made[0]->mpLightState, nullptr);

  // A resting mesh is never updated again: a fade started on it never ends.
  made[0]->Message((int)Name("fadeout"));  // not its message: nothing
  made[0]->mFade = MC::kFadeOut;
  made[0]->mFadeTimer = 0.01f;
  for (int frame = 0; frame < 10; ++frame) f->Update(kStep, 0);
  EXPECT_EQ(made[0]->mFade, MC::kFadeOut);
  EXPECT_EQ(made[0]->mFadeTimer, 0.01f);
  // An updating one fades and hides.
  made[1]->Message((int)Name("fadeout"));
  for (int frame = 0; frame < 3; ++frame) f->Update(kStep, 0);
  EXPECT_EQ(made[1]->mVisible, 0);

  // Destroyed components leave their lists.
  mComponents.clear();
  EXPECT_EQ(f->FirstResting(0), nullptr);
  EXPECT_EQ(f->FirstUpdating(0), nullptr);
  Destroy(still);
  Destroy(moving);
}

// Shows, hides and fades by message, their end messages, a fade time of 0, persistence and
// a shared block.
TEST_F(MeshTest, ShowsHidesFadesAndSharedBlocks) {
  const u32 show = Name("show"), hide = Name("hide"), fadeout = Name("fadeout"), fadein = Name("fadein");
  // Show equal to the fade-out message: shown and fading at once.
  {
    MC* m = Make<MC>(Mesh("cube").U(MC::kAtShowMsg, fadeout).U(MC::kAtFadeOutMsg, fadeout).F(MC::kAtFadeOutTime, 2));
    m->mVisible = 0;
    m->Message((int)fadeout);
    EXPECT_EQ(m->mVisible, 1);
    EXPECT_EQ(m->mFade, MC::kFadeOut);
    EXPECT_EQ(m->mFadeTimer, 2.0f);
  }
  // Fade out on show: visible for the fade-out time after each show, then hidden with the
  // end message sent to its own object.
  {
    MC* m = Make<MC>(Mesh("cube")
                         .U(MC::kAtShowMsg, show)
                         .U(MC::kAtHideMsg, hide)
                         .U(MC::kAtFadeOutOnShow, 1)
                         .F(MC::kAtFadeOutTime, 0.5f)
                         .U(MC::kAtFadeOutDoneMsg, Name("gone")));
    for (int round = 0; round < 2; ++round) {
      m->Message((int)show);
      int frames = 0;
      while (m->mVisible && frames < 100) m->Update(0.125f), ++frames;
      EXPECT_EQ(frames, 4) << round;
      EXPECT_EQ(Sent("gone"), round + 1);
      EXPECT_EQ(m->IsDead(), 1);
    }
    m->Message((int)show);
    m->Message((int)hide);
    EXPECT_EQ(m->IsDead(), 1);
  }
  // Fade in on show: the opacity climbs to 1, then the end message.
  {
    MC* m = Make<MC>(Mesh("cube")
                         .U(MC::kAtShowMsg, show)
                         .U(MC::kAtFadeInOnShow, 1)
                         .F(MC::kAtFadeInTime, 1.0f)
                         .U(MC::kAtFadeInDoneMsg, Name("shown")));
    m->Message((int)show);
    EXPECT_EQ(m->mFade, MC::kFadeIn);
    EXPECT_FLOAT_EQ(m->FadeAlpha(), 0.0f);
    m->Update(0.25f);
    EXPECT_FLOAT_EQ(m->FadeAlpha(), 0.25f);
    for (int i = 0; i < 3; ++i) m->Update(0.25f);
    EXPECT_EQ(m->mFade, MC::kFadeNone);
    EXPECT_EQ(Sent("shown"), 1);
    EXPECT_EQ(m->mVisible, 1);
  }
  // Fade times of 0 or less end the fade at the next update, with an opacity in 0 to 1.
  for (float time : {0.0f, -1.0f}) {
    MC* m = Make<MC>(Mesh("cube").U(MC::kAtFadeOutMsg, fadeout).U(MC::kAtFadeInMsg, fadein)
                         .F(MC::kAtFadeOutTime, time).F(MC::kAtFadeInTime, time));
    m->Message((int)fadein);
    EXPECT_EQ(m->FadeAlpha(), 1.0f) << time;
    m->Update(kStep);
    EXPECT_EQ(m->mFade, MC::kFadeNone) << time;
    m->Message((int)fadeout);
    EXPECT_EQ(m->FadeAlpha(), 0.0f) << time;
    m->Update(kStep);
    EXPECT_EQ(m->mFade, MC::kFadeNone) << time;
    EXPECT_EQ(m->mVisible, 0) << time;
  }
  // Persistence: a block only with a show, hide or fade-out message; fading out saves 0.
  {
    EXPECT_EQ(Make<MC>(Mesh("cube").U(MC::kAtFadeInMsg, fadein))->PersistenceSize(), 0);
    MC* m = Make<MC>(Mesh("cube").U(MC::kAtHideMsg, hide).U(MC::kAtFadeOutMsg, fadeout).F(MC::kAtFadeOutTime, 1));
    ASSERT_EQ(m->PersistenceSize(), 4);
    u8 saved[4];
    EXPECT_EQ(m->PersistenceSave(saved), saved + 4);
    EXPECT_EQ(be_load<u32>(saved), 1u);
    m->Message((int)fadeout);
    m->PersistenceSave(saved);
    EXPECT_EQ(be_load<u32>(saved), 0u);
    m->PersistenceReset();
    EXPECT_EQ(m->mVisible, 1);
    EXPECT_EQ(m->mFade, MC::kFadeNone);
    EXPECT_EQ(m->PersistenceLoad(saved), saved + 4);
    EXPECT_EQ(m->mVisible, 0);
    // Without a block the load is a reset and takes nothing.
    MC* plain = Make<MC>(Mesh("cube"));
    plain->mVisible = 0;
    EXPECT_EQ(plain->PersistenceLoad(saved), saved);
    EXPECT_EQ(plain->mVisible, 1);
  }
  // Two components sharing a block: records give one a private copy.
  {
    Block<MC::kParamBytes> shared = Mesh("cube").U(MC::kAtShowMsg, show);
    auto ownerA = std::make_unique<MC>(1, mContainer, shared.b);
    auto ownerB = std::make_unique<MC>(1, mContainer, shared.b);
    MC* a = ownerA.get();
    MC* b = ownerB.get();
    EXPECT_EQ(a->mpParams, shared.b);
    const std::vector<u8> records = ParamRecord(0x750F694A, hide);
    a->LoadParams(reinterpret_cast<const ComponentHeader*>(records.data()), 0);
    EXPECT_EQ(a->mOwnsParams, 1);
    EXPECT_NE(a->mpParams, shared.b);
    EXPECT_EQ(a->W(MC::kAtShowMsg), hide);
    EXPECT_EQ(a->W(MC::kAtMeshName), vaps::NameKey("cube"));
    EXPECT_EQ(b->mpParams, shared.b);
    EXPECT_EQ(b->W(MC::kAtShowMsg), show);
    // A second set of records replaces the private copy, not the shared block.
    a->LoadParams(reinterpret_cast<const ComponentHeader*>(records.data()), 1);
    EXPECT_EQ(be_load<u32>(shared.b + MC::kAtShowMsg), show);
  }
}

// The bins by render type and fade; hidden, unloaded or out-of-view meshes queue nothing.
TEST_F(MeshTest, RenderTypesChooseBinsAndFlags) {
  struct Case {
    const char* name;
    u32 type;
    const char* mesh;
    bool fading;
    float x;  // placement across the view
    u32 bin;
    int flags;  // of the queued entry; -1: nothing queued
  };
  const Case kCases[] = {
      {"plain", 0, "cube", false, 0, 6, 1},
      {"unknown name", 0x1234, "cube", false, 0, 6, 1},
      {"type 3", 0x30CF19B2, "cube", false, 0, 3, 1},
      {"type 4", 0xA7FF8368, "cube", false, 0, 4, 1},
      {"type 5", 0x4EF0C5B0, "cube", false, 0, 5, 1},
      {"type 7", 0xC84A24A7, "cube", false, 0, 7, 1},
      {"type -1 inside", 0x491864D6, "cube", false, 0, 6, 3},
      {"type -1 crossing", 0x491864D6, "cube", false, 15.5f, 6, 2},
      {"crossing", 0, "cube", false, 15.5f, 6, 0},
      {"plain fading", 0, "cube", true, 0, 11, 1},
      {"type 4 fading", 0xA7FF8368, "cube", true, 0, 11, 1},
      {"type -1 fading crossing", 0x491864D6, "cube", true, 15.5f, 11, 2},
      {"lit", 0, "litcube", false, 0, 6, 1},
      {"out of view", 0, "cube", false, 40, 0, -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ComponentContainer* holder = Make("quiet", "placed", 1, At(c.x, 0, 0));
    MC* m = Make<MC>(Mesh(c.mesh).U(MC::kAtRenderType, c.type), holder);
    m->Update(kStep);  // the lit mesh makes its light state
    if (c.fading) m->mFade = MC::kFadeOut, m->mFadeTimer = 1;
    const int cull = m->Render(1);
    u32 queued = 0;
    for (u32 b = 0; b < kRenderMgrBins; ++b) {
      ObjBin* bin = Bin(b);
      if (!bin || !bin->count) continue;
      queued += bin->count;
      EXPECT_EQ(b, c.bin);
      EXPECT_EQ((int)bin->objs[0]->flags, c.flags);
      // Lit meshes and fades draw through the component; the rest as plain meshes.
      const bool callback = c.fading || std::string(c.mesh) == "litcube";
      EXPECT_EQ(bin->objs[0]->kind, callback ? kRenderObjCallback : kRenderObjMesh);
    }
    EXPECT_EQ(queued, c.flags < 0 ? 0u : 1u);
    EXPECT_EQ(cull, c.flags < 0 ? 0 : (c.x == 0 ? 1 : 2));
    if (c.flags < 0) {
      EXPECT_EQ(DrawFrame(), 0u);
    } else {
      EXPECT_GT(DrawFrame(), 0u);
    }
    // Hidden, it queues nothing but still reports the cull.
    m->mVisible = 0;
    EXPECT_EQ(m->Render(1), cull);
    for (u32 b = 0; b < kRenderMgrBins; ++b) EXPECT_EQ(Bin(b) ? Bin(b)->count : 0u, 0u);
    mComponents.clear();
    Destroy(holder);
  }
  // No mesh: nothing queued, cull 0; drawing now draws nothing but answers 1.
  MC* none = Make<MC>(Mesh(nullptr));
  EXPECT_EQ(none->Render(1), 0);
  EXPECT_EQ(none->Render(0), 1);
  EXPECT_EQ(none->IsLoaded(), 0);
  // The fading draw blends at the fade's opacity and leaves blending and alpha as it found them.
  MC* fading = Make<MC>(Mesh("cube").U(MC::kAtFadeOutMsg, Name("fadeout")).F(MC::kAtFadeOutTime, 2));
  fading->Message((int)Name("fadeout"));
  fading->Update(1.0f);
  Primitives();
  MC::RenderIntFade(fading);
  EXPECT_GT(Primitives().size(), 0u);
  EXPECT_EQ(glIsEnabled(kGLBlend), 0);
  EXPECT_FLOAT_EQ(fading->FadeAlpha(), 0.5f);
}

// ---- Mesh animation ---------------------------------------------------------------------

using MA = MeshAnimComponent;

// A list of mesh names in console memory.
struct NameList {
  explicit NameList(std::vector<const char*> names) : blob(Bytes(names)) {}
  static vaps::ByteVec Bytes(const std::vector<const char*>& names) {
    vaps::ByteVec b(4 + 4 * names.size());
    be_store<u32>(b.data(), (u32)names.size());
    for (size_t i = 0; i < names.size(); ++i) be_store<u32>(b.data() + 4 + 4 * i, vaps::NameKey(names[i]));
    return b;
  }
  u32 Guest() const { return toGuest(blob.data()); }
  HeapBlob blob;
};

Block<MA::kParamBytes> Anim(const NameList& frames, bool loop, float frameTime = 0.05f) {
  Block<MA::kParamBytes> p;
  p.U(MA::kAtStartMsg, CrcLower("go")).U(MA::kAtStopMsg, CrcLower("halt")).U(MA::kAtMeshes, frames.Guest());
  p.F(MA::kAtFrameTime, frameTime).F(MA::kAtRollRange, 0.1f).U(MA::kAtLoop, loop ? 1 : 0);
  return p;
}

// One frame of the game: the start (when asked), the update, the queueing and the drawing; whether
// anything was drawn.
bool Frame(MeshAnimComponent* a, bool start, size_t (*draw)()) {
  if (start) a->Message((int)CrcLower("go"));
  a->Update(kStep);
  a->Render(1);
  return draw() > 0;
}

TEST_F(MeshTest, MeshAnimationFlashesForOneFrameAfterEachStart) {
  NameList frames({"flash_a", "flash_b"});
  // Started once: drawn in the next frame only, with its first mesh.
  {
    MA* a = Make<MA>(Anim(frames, false));
    ASSERT_EQ(a->mNumFrames, 2u);
    EXPECT_FALSE(Frame(a, false, DrawFrame));
    EXPECT_TRUE(Frame(a, true, DrawFrame));
    EXPECT_EQ(a->mFrame, 0u);
    EXPECT_EQ(a->IsOn(), 1);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(Frame(a, false, DrawFrame)) << i;
    EXPECT_EQ(a->IsDead(), 1);
  }
  // Started every frame: a non-looping one draws every frame, a looping one every other.
  struct Case {
    bool loop;
    std::string expected;
  };
  for (const Case& c : {Case{false, "111111"}, Case{true, "101010"}}) {
    MA* a = Make<MA>(Anim(frames, c.loop));
    std::string drawn;
    for (int i = 0; i < 6; ++i) drawn += Frame(a, true, DrawFrame) ? "1" : "0";
    EXPECT_EQ(drawn, c.expected) << c.loop;
    EXPECT_EQ(a->mFrame, 0u);
  }
  // Stop ends a pending start; a frame time of 0 or less does no frame step.
  for (float frameTime : {0.0f, -1.0f}) {
    MA* a = Make<MA>(Anim(frames, true, frameTime));
    a->Start();
    a->Stop();
    EXPECT_FALSE(Frame(a, false, DrawFrame));
    EXPECT_TRUE(Frame(a, true, DrawFrame)) << frameTime;
  }
  // The flip-book step itself: with the frame timer past two frame times, a looping animation
  // wraps to its first frame and a one-shot stops.
  for (bool loop : {true, false}) {
    MA* a = Make<MA>(Anim(frames, loop, 0.05f));
    a->Start();
    a->mFrameTimer = 0.1f;
    a->mStartPending = 1;
    a->Update(kStep);
    EXPECT_EQ(a->mRunning, loop ? 1 : 0) << loop;
    EXPECT_EQ(a->mFrame, loop ? 0u : 2u) << loop;
  }
  // A frame time of the data far below the update's (1e-30 s, a frame timer of 1e30 frames)
  // steps a bounded number of frames and keeps less than one frame of time.
  {
    MA* fast = Make<MA>(Anim(frames, true, 1e-30f));
    fast->Start();
    fast->mFrameTimer = kStep;
    fast->Update(kStep);
    EXPECT_LE(fast->mFrameTimer, kStep);
    EXPECT_LT(fast->mFrame, 2u);
  }
  // Persistence: the running word; a reset starts it only with its flag.
  MA* a = Make<MA>(Anim(frames, false));
  u8 saved[4];
  a->PersistenceSave(saved);
  EXPECT_EQ(be_load<u32>(saved), 0u);
  be_store<u32>(saved, 1);
  EXPECT_EQ(a->PersistenceLoad(saved), saved + 4);
  EXPECT_TRUE(Frame(a, false, DrawFrame));
  a->PersistenceReset();
  EXPECT_FALSE(Frame(a, false, DrawFrame));
  // Behind the camera it is culled: nothing queued.
  ComponentContainer* behind = Make("quiet", "behind", 1, At(0, 0, 40));
  MA* hidden = Make<MA>(Anim(frames, false), behind);
  EXPECT_FALSE(Frame(hidden, true, DrawFrame));
  EXPECT_EQ(hidden->mCulled, 1);
  mComponents.pop_back();
  Destroy(behind);
}

TEST_F(MeshTest, MeshAnimationListsAndPlacement) {
  // A list over 16 meshes keeps the first 16, with a console line; unknown names leave empty
  // frames that draw nothing.
  std::vector<const char*> many(20, "flash_a");
  many[1] = "nothing";
  NameList long_list(many);
  MA* a = Make<MA>(Anim(long_list, false));
  EXPECT_EQ(a->mNumFrames, 16u);
  EXPECT_TRUE(mConsole->Contains("20 meshes listed, only the first 16"));
  EXPECT_NE(a->mpFrames[0], nullptr);
  EXPECT_EQ(a->mpFrames[1], nullptr);
  a->Start();
  a->Update(kStep);
  a->mFrame = 1;
  Primitives();
  a->RenderInternal();
  EXPECT_EQ(Primitives().size(), 0u);
  // No list: no frames.
  Block<MA::kParamBytes> bare;
  EXPECT_EQ(Make<MA>(bare)->mNumFrames, 0u);

  // The world matrix is the roll (about z, within the roll range) under the object's matrix, and
  // Place puts it under any matrix.
  NameList one({"flash_a"});
  MA* b = Make<MA>(Anim(one, false));
  const Mtx_t& r = b->mRollMtx;
  const float angle = std::atan2(r.m[1], r.m[0]);
  EXPECT_LE(std::fabs(angle), 0.1f * 0.02f * 50.0f + 1e-6f);
  EXPECT_FLOAT_EQ(r.m[10], 1.0f);
  Mtx_t m = At(3, 4, 5);
  b->Place(&m);
  EXPECT_FLOAT_EQ(b->mWorldMtx.m[12], 3.0f);
  EXPECT_FLOAT_EQ(b->mWorldMtx.m[14], 5.0f);
  EXPECT_FLOAT_EQ(b->mWorldMtx.m[0], r.m[0]);
  // The finishing-move queueing flags its entry 2.
  b->Start();
  b->Update(kStep);
  EXPECT_EQ(b->RenderFinishingMove(), 2);
  ASSERT_EQ(Bin(MA::kBin)->count, 1u);
  EXPECT_EQ(Bin(MA::kBin)->objs[0]->flags, 2u);
  EXPECT_GT(DrawFrame(), 0u);
}

// ---- Blinking, rotating, tree ------------------------------------------------------------

using MB = MeshBlinkingComponent;
using MR = MeshRotateComponent;

TEST_F(MeshTest, BlinkingMeshTogglesOnItsTimer) {
  Block<MB::kParamBytes> p;
  p.F(MB::kAtOffset + 24, 1);  // unit quaternion
  p.V(MB::kAtOffset, 0, 1, 0).U(MB::kAtVisible, 1).U(MB::kAtMeshName, vaps::NameKey("cube"));
  p.U(MB::kAtShowMsg, Name("show")).U(MB::kAtHideMsg, Name("hide"));
  p.U(MB::kAtBlinkMsg, Name("blink")).U(MB::kAtStopBlinkMsg, Name("still")).F(MB::kAtInterval, 0.5f);
  for (u32 visibleAfter : {0u, 1u}) {
    p.U(MB::kAtVisibleAfterBlink, visibleAfter);
    MB* b = Make<MB>(p);
    EXPECT_FLOAT_EQ(b->mWorldMtx.m[13], 1.0f);  // at its offset
    b->PersistenceReset();
    b->Message((int)Name("blink"));
    int toggles = 0;
    for (int i = 0; i < 16; ++i) {  // 2 s
      const s16 before = b->mVisible;
      b->Update(0.125f);
      toggles += b->mVisible != before;
    }
    EXPECT_EQ(toggles, 4) << "two a second";
    // Queued in bin 6 while visible only.
    b->mVisible = 1;
    EXPECT_EQ(b->Render(1), 1);
    EXPECT_EQ(Bin(6)->count, 1u);
    DrawFrame();
    b->mVisible = 0;
    EXPECT_EQ(b->IsDead(), 1);
    b->Render(1);
    EXPECT_EQ(Bin(6)->count, 0u);
    b->Message((int)Name("still"));
    EXPECT_EQ(b->mBlinking, 0);
    EXPECT_EQ(b->mVisible, (s16)visibleAfter);
    // Saved as two 16-bit words.
    b->Message((int)Name("show"));
    b->Message((int)Name("blink"));
    u8 saved[4];
    b->PersistenceSave(saved);
    EXPECT_EQ(be_load<u16>(saved), 1u);
    EXPECT_EQ(be_load<u16>(saved + 2), 1u);
  }
}

TEST_F(MeshTest, RotatingMeshSwitchedOffDisappears) {
  Block<MR::kParamBytes> p;
  p.U(MR::kAtActive, 1).U(MR::kAtOnMsg, Name("show")).U(MR::kAtOffMsg, Name("hide"));
  p.U(MR::kAtMeshName, vaps::NameKey("cube")).F(MR::kAtSpeed, 2.0f);
  MR* r = Make<MR>(p);
  r->PersistenceReset();
  for (int i = 0; i < 10; ++i) r->Update(0.1f);
  EXPECT_NEAR(r->mAngle, 2.0f, 1e-5f);
  EXPECT_EQ(r->Render(1), 1);
  EXPECT_EQ(Bin(9)->count, 1u);
  EXPECT_NEAR(Bin(9)->objs[0]->m.mtx.m[0], std::cos(2.0f), 1e-5f);
  EXPECT_GT(DrawFrame(), 0u);
  r->Message((int)Name("hide"));
  const float angle = r->mAngle;
  r->Update(0.1f);
  EXPECT_EQ(r->mAngle, angle);
  EXPECT_EQ(r->Render(1), 0);
  EXPECT_EQ(r->Render(0), 0);
  EXPECT_EQ(DrawFrame(), 0u);
  u8 saved[4];
  r->PersistenceSave(saved);
  EXPECT_EQ(be_load<u32>(saved), 0u);
}

// A tree record: count, texture name, 8 spare bytes, then the particles.
std::vector<u8> TreeRecord(u32 claimed, u32 present) {
  std::vector<u8> b(16 + 16 * present);
  be_store<u32>(b.data(), claimed);
  be_store<u32>(b.data() + 4, vaps::NameKey("leaves"));
  for (u32 i = 0; i < present; ++i) {
    be_store<s16>(b.data() + 16 + 16 * i + 2, (s16)(16 * (i + 1)));  // y
    be_store<s16>(b.data() + 16 + 16 * i + 6, 4096);                  // half width
    be_store<s16>(b.data() + 16 + 16 * i + 14, 4096);                 // half height
  }
  return b;
}

TEST_F(MeshTest, TreeRegistersWhileOnAndRefusesRecordsPastTheirEntry) {
  TreeMgr::Create();
  ASSERT_NE(TreeMgr::mpMgr, nullptr);
  Rom rom("oak", "grove", {0, 0, 0});
  rom.Entry(TreeComponent::kTreeEntryTag, TreeRecord(3, 3));
  Mtx_t m = At(0, 0, 0);
  ComponentContainer* c = ComponentContainerMgr::CreateContainer(&m, rom.Make(), 1, 0, nullptr);
  ASSERT_NE(c, nullptr);
  auto* t = static_cast<TreeComponent*>(c->GetComponentByType(TreeComponent::kType));
  ASSERT_NE(t, nullptr);
  t->PersistenceReset();  // on after a reset
  ASSERT_NE(t->mpTree, nullptr);
  EXPECT_EQ(TreeMgr::mpMgr->mNumTrees, 1u);
  // In view it is visible; moved behind the camera it is not.
  t->mpTree->SetVisible(false);
  t->Update(kStep);
  EXPECT_NE(t->mpTree->mFlags & TreeBase::kVisible, 0u);
  t->mpTree->mMtx.m[14] = 100;
  t->Update(kStep);
  EXPECT_EQ(t->mpTree->mFlags & TreeBase::kVisible, 0u);
  // Off and on again: a new tree is registered.
  u8 saved[4];
  t->TurnOff();
  EXPECT_EQ(t->mpTree, nullptr);
  EXPECT_EQ(TreeMgr::mpMgr->mNumTrees, 0u);
  t->PersistenceSave(saved);
  EXPECT_EQ(be_load<u32>(saved), 0u);
  t->TurnOn();
  ASSERT_NE(t->mpTree, nullptr);
  EXPECT_EQ(t->mpTree->mMtx.m[14], 0.0f);
  EXPECT_EQ(TreeMgr::mpMgr->mNumTrees, 1u);
  t->TurnOn();  // once only
  EXPECT_EQ(TreeMgr::mpMgr->mNumTrees, 1u);
  c->Release();
  EXPECT_EQ(TreeMgr::mpMgr->mNumTrees, 0u);

  // A record claiming more particles than its entry holds is refused.
  Rom bad("elm", "grove", {0, 0, 0});
  bad.Entry(TreeComponent::kTreeEntryTag, TreeRecord(1000, 2));
  ComponentContainer* d = ComponentContainerMgr::CreateContainer(&m, bad.Make(), 1, 0, nullptr);
  ASSERT_NE(d, nullptr);
  auto* u = static_cast<TreeComponent*>(d->GetComponentByType(TreeComponent::kType));
  u->TurnOn();
  EXPECT_EQ(u->mpTree, nullptr);
  EXPECT_TRUE(mConsole->Contains("particles run past its"));
  d->Release();
  TreeMgr::Destroy();
}

}  // namespace
