// The test grid's walk, headless, over the test disc with the real reader threads: the
// camera goes round the path across the grid and back, and at every step the grid is run
// until it is idle and then compared with the level: the current cell holds the camera, the
// active cells are it and its neighbours, exactly the instances of it and its physical
// neighbours exist (and the scripts count them), and cell changes read their table blocks
// from the duplicated-data file, most of them preloaded. After each round trip the heaps
// and the stream entries are back where they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "components/gameplay/healthcomponent.h"
#include "components/gameplay/physicalcomponent.h"
#include "components/gameplay/pushboxcomponent.h"
#include "components/presentation/flockcomponent.h"
#include "components/presentation/halocomponent.h"
#include "components/presentation/lensflarecomponent.h"
#include "components/presentation/lightcomponent.h"
#include "components/presentation/lightningcomponent.h"
#include "components/presentation/meshcomponent.h"
#include "components/presentation/treecomponent.h"
#include "components/presentation/uvscrollcomponent.h"
#include "sound/soundcomponent.h"
#include "components/presentation/paramparticlescomponent.h"
#include "components/presentation/shadowcomponent.h"
#include "components/presentation/watercomponent.h"
#include "core/cdvd.h"
#include "core/gameroot.h"
#include "core/job.h"
#include "core/memdelay.h"
#include "core/mempool.h"
#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "game/testgridroot.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/containerkinds.h"
#include "physics/havokphysics.h"
#include "platform/dvd/dvd.h"
#include "render/halodesc.h"
#include "render/halogroup.h"
#include "render/halomgr.h"
#include "render/lightmgr.h"
#include "render/treemgr.h"
#include "resources/blockheap.h"
#include "resources/celliteratorlist.h"
#include "resources/citygrid.h"
#include "resources/citymgr.h"
#include "resources/db.h"
#include "resources/dataset.h"
#include "resources/db_fix.h"
#include "resources/descmgr.h"
#include "resources/duplic_file.h"
#include "resources/rominstance.h"
#include "resources/sifstreamer_ee_stream.h"
#include "resources/stream_mem_alloc.h"
#include "resources/streammgr.h"
#include "tests/script/scriptmgrtestutil.h"
#include "tests/support/consolecapture.h"

namespace {

constexpr float kStep = 3.0f;  // units a walking step
constexpr int kMaxFrames = 4000;
// Bytes a heap's used count may differ by for the same blocks: an aligned block carries
// the padding its place in the free list leaves, and the reader threads' timing decides
// the order blocks are freed in, and so where they land.
constexpr double kPaddingSlack = 256;

struct HeapMark {
  u32 used, lowestFree;
};

class TestGridWalk : public ScriptMgrTest {
 protected:
  void SetUp() override {
    ScriptMgrTest::SetUp();
    DVDSetRoot(Z_TEST_DISC);
    DVDInit();
    CDVD_SetStreamCreate(streamCreateEx);
    CDVD_Create(1, 0);  // starts the reader threads, once
    StreamMgr::Create(13812, 8192, aDataInfo);
    ASSERT_NE(StreamMgr::mpMgr, nullptr);
    DB_New(Dataset_Fixup, Dataset_Fixdown);
    DB_RegisterExtension(".ds", Dataset_ExtensionCB_ds, nullptr);
    DB_RegisterExtension(".at", Dataset_ExtensionCB_at, nullptr);
    DB_RegisterExtension(".ddf", Dataset_ExtensionCB_ddf, nullptr);
    // The halo descriptors' type, as the game registers it.
    DescMgr::Create(kDescMgrHeapSize);
    DescMgr::RegisterType((int)Str_Crc32("halodesc"), "halodesc", HaloDesc_ParseXML, nullptr, kHaloDescSize, nullptr, 0,
                          HaloDesc_FlipEndian);
    DBFix_Loaders.loadScript = DScriptMgr::LoadScript;
    mChangeFrames.reserve(4096);
    // As the run loop does: the delayed-free job in the update list (emitters hand their
    // particle pools to it).
    mFreeJob = Job__New(MemDelay_New, 0);
    ASSERT_NE(mFreeJob, nullptr);
    mRoot.Create();
    ASSERT_TRUE(Run([&] { return mRoot.mState != TestGridRoot::kLoading; }));
    ASSERT_EQ(mRoot.mState, TestGridRoot::kWalking);
    ASSERT_TRUE(Settle());
  }
  void TearDown() override {
    DVDTest_SetDriveStatus(0);
    mRoot.Destroy();
    Job_Delete(mFreeJob);  // frees what is still pending
    mFreeJob = nullptr;
    DB_Delete();
    DescMgr::Destroy();
    DBFix_Loaders = {};
    StreamMgr::Destroy();
    ScriptMgrTest::TearDown();
  }

  // One frame of the game job: the data base's loader, the streams, the root.
  void Frame(float dt) {
    JobLib_ExecuteUpdateJobs(1.0f / 60);
    StreamMgr::Update(0);
    Watch();
    mRoot.Update(dt);
    ++mFrame;
  }
  bool Run(const std::function<bool()>& done) {
    for (int i = 0; i < kMaxFrames; ++i) {
      Frame(0);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  bool Idle() {
    CityMgrPub* c = mRoot.mpCity;
    return c && c->mpMgr->mCellKnown && c->isIdle() && c->IsCityLoaded() && StreamMgr::isIdle() && !DB_Pending();
  }
  // Runs until the grid is idle, then two frames more so the container manager has let
  // go of what the grid released and every object has updated.
  bool Settle() {
    if (!Run([&] { return Idle(); })) return false;
    if (mChangeFrame >= 0) {
      mChangeFrames.push_back(mFrame - mChangeFrame);
      mChangeFrame = -1;
    }
    Frame(0);
    Frame(0);
    return Idle();
  }

  CDuplDataFile* Dupl() {
    StreamMgr* m = StreamMgr::mpMgr;
    for (u32 i = 0; i < m->mNumFiles; ++i)
      if (m->mpFiles[i] && m->mpFiles[i]->type == kStreamDuplicatedFile) return m->mpFiles[i]->dupl;
    return nullptr;
  }
  // Before each frame: the preloaded blocks; after the grid changed cell, whether the block
  // for that change was among them and whether the tables came from the file.
  void Watch() {
    CityMgrPub* c = mRoot.mpCity;
    CDuplDataFile* d = Dupl();
    if (!c || !d) return;
    const u32 now = c->mpMgr->mCurrent.cellId;
    if (mLastCell && now != mLastCell) {
      ++mChanges;
      if (std::count(mPreloaded, mPreloaded + mNumPreloaded, std::make_pair(now, mLastCell))) ++mFromPreload;
      if (d->GetCurrentCell() == now) ++mFromFile;
      if (mChangeFrame < 0) mChangeFrame = mFrame;
    }
    mLastCell = now;
    // Kept in the fixture's own arrays: the walk's bookkeeping takes nothing from the heaps.
    mNumPreloaded = 0;
    for (u32 i = 0; i < d->GetNumPreloads() && i < CDuplDataFile::kPreloadSlots; ++i)
      mPreloaded[mNumPreloaded++] = {d->GetPreload(i).cellId, d->GetPreload(i).originId};
    TrackPeaks();
  }
  void TrackPeaks() {
    const Heap* block = BlockHeap::GetHeapPointer();
    if (block) mPeakBlockHeap = std::max(mPeakBlockHeap, block->size - block->lowestFree);
    const StreamMgrMemory* mem = StreamMgr::mpMgr->mpMemory;
    u32 used = 0;
    for (int i = 1; i < StreamMgrMemory::kNumPools; ++i)
      if (const MemPool* p = mem->GetPool(i)) used += (u32)((p->NumBlocks() - p->NumFree()) * p->BlockSize());
    mPeakPools = std::max(mPeakPools, used);
  }

  // The grid compared with the level while idle.
  void CheckIdle() {
    CityMgr* m = mRoot.mpCity->mpMgr;
    const CityGridCell* cur = m->mpCurrentCell;
    ASSERT_NE(cur, nullptr);
    const V_t pos = mRoot.Position();
    EXPECT_EQ(CityGridCell_Contains(cur, &pos), 1) << pos.x << ", " << pos.z;

    std::map<u32, const CityGridCell*> active;
    for (u32 i = 0; i < m->mpCells->NumOfActive(); ++i) {
      u32 id = 0;
      const CityGridCell* cell = m->mpCells->GetActiveCell(i, &id);
      active[id] = cell;
    }
    std::set<u32> want = {m->mCurrent.cellId}, got;
    for (u32 i = 0; i < cur->numNeighbours; ++i) want.insert(cur->neighbours.get()[i]);
    for (const auto& a : active) got.insert(a.first);
    EXPECT_EQ(got, want) << "at " << pos.x << ", " << pos.z;

    // The instances of the current cell and its physical neighbours, from their views.
    std::set<u32> rows;
    std::vector<u32> near = {m->mCurrent.cellId};
    for (u32 i = 0; i < cur->numPhysicalNeighbours; ++i) near.push_back(cur->neighbours.get()[i]);
    for (u32 id : near) {
      ASSERT_TRUE(active.count(id)) << std::hex << id;
      const CityGridCell* cell = active[id];
      for (u32 v = 0; v < cell->numViews; ++v) {
        const CityGridCellView* view = CityGridCell_View(cell, v);
        for (u32 k = 0; k < view->count; ++k) rows.insert(view->instances[k]);
      }
    }
    const GridDefinition* grid = mRoot.mpGrid;
    u32 alive = 0;
    for (u32 r = 0; r < grid->numInstances; ++r) {
      const bool exists = grid->instances.get()[r].object.get() != nullptr;
      alive += exists;
      EXPECT_EQ(exists, rows.count(r) == 1) << "row " << r << " at " << pos.x << ", " << pos.z;
    }
    EXPECT_EQ(alive, (u32)rows.size());
    // One object an instance, however many cells list it (a long piece is listed by every cell
    // it reaches): the grid made one container for each row, the row's object, and the row's
    // use count counts every view of the physical cells that lists it, and the container's locks.
    std::map<const CityGridInstance*, std::vector<const ComponentContainer*>> made;
    for (const ComponentContainer* c = ComponentContainerMgr::GetFirstContainer(); c; c = c->GetNext())
      if (c->GetCityInstance() && !c->GetParent()) made[c->GetCityInstance()].push_back(c);
    u32 shared = 0;
    for (u32 r : rows) {
      const CityGridInstance& row = grid->instances.get()[r];
      const std::vector<const ComponentContainer*>& objects = made[&row];
      ASSERT_EQ(objects.size(), 1u) << "row " << r << " at " << pos.x << ", " << pos.z;
      EXPECT_EQ(objects[0], row.object.get());
      u32 views = 0, cells = 0;
      for (u32 id : near) {
        u32 here = 0;
        for (u32 v = 0; v < active[id]->numViews && v < 4; ++v) {
          const CityGridCellView* view = CityGridCell_View(active[id], v);
          for (u32 k = 0; k < view->count; ++k) here += view->instances[k] == r;
        }
        views += here;
        cells += here > 0;
      }
      shared += cells > 1;
      EXPECT_EQ((u32)row.useCount, views + (u32)objects[0]->GetCityLockCount()) << "row " << r;
    }
    EXPECT_GT(shared, 0u);

    // The grid draws only the current cell's views: they list what stands in the cell and in
    // its physical neighbours (and what reaches into them), so the viewer's surroundings are
    // drawn wherever it stands.
    std::set<u32> drawn;
    for (u32 v = 0; v < cur->numViews; ++v) {
      const CityGridCellView* view = CityGridCell_View(cur, v);
      for (u32 k = 0; k < view->count; ++k) drawn.insert(view->instances[k]);
    }
    u32 around = 0;
    for (u32 r = 0; r < grid->numInstances; ++r) {
      const ComponentContainer* object = grid->instances.get()[r].object.get();
      if (!object || !object->GetRomInstance()) continue;
      const RomInstance* ri = object->GetRomInstance();
      const V_t at = {ri->pos[0], ri->pos[1], ri->pos[2]};
      bool inNear = false, inFar = false;
      for (const auto& a : active) {
        if (!CityGridCell_Contains(a.second, &at)) continue;
        (std::count(near.begin(), near.end(), a.first) ? inNear : inFar) = true;
      }
      if (!inNear || inFar) continue;
      ++around;
      EXPECT_EQ(drawn.count(r), 1u) << "row " << r << " at " << pos.x << ", " << pos.z;
    }
    EXPECT_GE(around, 3 * (1 + cur->numPhysicalNeighbours));  // a lamp, a crate and a marker each
    // A maker's pieces (rows the grid makes no object for: their maker makes them as its
    // children) exist with their maker; those that count themselves are counted too.
    u32 pieces = 0;
    const u32 counting = Str_Crc32("testgrid_update");
    for (const ComponentContainer* c = ComponentContainerMgr::GetFirstContainer(); c; c = c->GetNext()) {
      const CityGridInstance* row =
          c->GetParent() ? GridDefinition_FindInstanceIndex(mRoot.mpGrid, (u32)c->GetName()) : nullptr;
      if (!row || row->object.get() == c) continue;
      const ComponentContainer* maker = c->GetParent();
      while (maker->GetParent()) maker = maker->GetParent();
      const CityGridInstance* makerRow = GridDefinition_FindInstanceIndex(mRoot.mpGrid, (u32)maker->GetName());
      EXPECT_TRUE(makerRow && makerRow->object.get() == maker) << "a piece of " << std::hex << (u32)maker->GetName();
      pieces += c->GetArchetype() && c->GetArchetype()->updateScript == counting;
    }
    const VM::VarType* count = Global("testgrid_count");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(Number(*count), (float)(rows.size() + pieces)) << "at " << pos.x << ", " << pos.z;
  }

  // One round trip in steps; checks the grid at each. mid (when set) runs at halfway.
  void RoundTrip(const std::function<void()>& mid = nullptr) {
    const float length = TestGridRoot::PathLength();
    const int steps = (int)std::floor(length / kStep);
    for (int i = 0; i <= steps; ++i) {
      const float step = i < steps ? kStep : length - steps * kStep;
      Frame(step / TestGridRoot::kSpeed);
      if (mid && i == steps / 2) mid();
      ASSERT_TRUE(Settle()) << "step " << i;
      CheckIdle();
      if (HasFatalFailure()) return;
    }
  }

  // The live heaps' marks, into an array of the fixture (taking no heap memory).
  struct Marks {
    int n = 0;
    const char* names[64];
    HeapMark marks[64];
  };
  void TakeMarks(Marks* out) {
    // Every preloaded table block has arrived, so no read is in flight.
    ASSERT_TRUE(Run([&] {
      CDuplDataFile* d = Dupl();
      for (u32 i = 0; d && i < d->GetNumPreloads(); ++i)
        if (!d->GetPreload(i).buffer) return false;
      return Idle() && d && d->GetPendingReads() == 0;
    }));
    VM::CollectGarbage();
    const Heap* heaps[64];
    out->n = Heap_LiveHeaps(heaps, 64);
    for (int i = 0; i < out->n; ++i) {
      out->names[i] = heaps[i]->name;
      out->marks[i] = {heaps[i]->used, heaps[i]->lowestFree};
    }
  }

  ConsoleCapture mConsole;
  Job* mFreeJob = nullptr;
  TestGridRoot mRoot;
  int mFrame = 0;
  u32 mLastCell = 0;
  std::pair<u32, u32> mPreloaded[CDuplDataFile::kPreloadSlots];
  u32 mNumPreloaded = 0;
  int mChanges = 0, mFromPreload = 0, mFromFile = 0;
  int mChangeFrame = -1;
  std::vector<int> mChangeFrames;
  u32 mPeakBlockHeap = 0, mPeakPools = 0;
};

void Report(const char* what, const std::vector<int>& frames, u32 blockHeap, u32 pools) {
  if (frames.empty()) return;
  const int most = *std::max_element(frames.begin(), frames.end());
  double sum = 0;
  for (int f : frames) sum += f;
  std::printf("%s: %zu cell changes, frames until their objects exist: mean %.1f, most %d; peak bytes: block heap %u, pools %u\n",
              what, frames.size(), sum / (double)frames.size(), most, blockHeap, pools);
}

// The component of that type of the level object of that name, or null.
template <class T>
T* Find(const char* object) {
  ComponentContainer* c = ComponentContainerMgr::FindContainer((int)Str_Crc32(object));
  return c ? static_cast<T*>(c->GetComponentByType(T::kType)) : nullptr;
}

TEST_F(TestGridWalk, TwoRoundTripsStreamTheCellsInAndOutAndLeaveTheMemoryAsTheyFoundIt) {
  CheckIdle();
  // The start corner's smoke and lightning arc exist, switched on by their reset, and show
  // particles and a bolt once they have run a second.
  ParamParticlesComponent* smoke = nullptr;
  LightningComponent* arc = nullptr;
  for (ComponentContainer* c = ComponentContainerMgr::GetFirstContainer(); c; c = c->GetNext()) {
    if (Component* p = c->GetComponentByType(ParamParticlesComponent::kType))
      smoke = static_cast<ParamParticlesComponent*>(p);
    if (Component* l = c->GetComponentByType(LightningComponent::kType)) arc = static_cast<LightningComponent*>(l);
  }
  ASSERT_NE(smoke, nullptr);
  ASSERT_NE(arc, nullptr);
  EXPECT_EQ(smoke->mCount, 32);
  EXPECT_TRUE(smoke->IsOn());
  EXPECT_EQ(arc->mNumBolts, 4);
  EXPECT_EQ(arc->mOn, 1);
  for (int i = 0; i < 10; ++i) ComponentFactoryMgr::Update(0.1f);
  int drawn = 0, visible = 0;
  for (int k = 0; k < smoke->mCount; ++k) {
    float age;
    drawn += smoke->IsDrawn(k, &age) ? 1 : 0;
  }
  for (int i = 0; i < arc->mNumBolts; ++i) visible += arc->mpBolts[i]->mVisible;
  EXPECT_GT(drawn, 8);
  EXPECT_GT(visible, 0);

  // By the start: the lit lamp's halo has faded in (the walk made the halo manager over the
  // disc's "halodesc" record), its light is among the dynamic lights at the lamp's head with
  // the level's colour and radii, three lens flares are on, and the hovering crate's blob
  // shadow lies on the floor half a unit below it (just over the hit), at nine tenths of its
  // alpha and size: the floor is the level's own fixed body (its walking ground).
  HaloComponent* halo = nullptr;
  LightComponent* light = nullptr;
  LensFlareComponent* flare = nullptr;
  ShadowComponent* shadow = nullptr;
  for (ComponentContainer* c = ComponentContainerMgr::GetFirstContainer(); c; c = c->GetNext()) {
    if (Component* h = c->GetComponentByType(HaloComponent::kType)) halo = static_cast<HaloComponent*>(h);
    if (Component* l = c->GetComponentByType(LightComponent::kType)) light = static_cast<LightComponent*>(l);
    if (Component* f = c->GetComponentByType(LensFlareComponent::kType)) flare = static_cast<LensFlareComponent*>(f);
    if (Component* b = c->GetComponentByType(ShadowComponent::kType)) shadow = static_cast<ShadowComponent*>(b);
  }
  ASSERT_TRUE(halo && light && flare && shadow);
  const HaloGroup* lamps = HaloMgr::FindGroup(Str_Crc32(TestGridRoot::kLampHalo));
  ASSERT_NE(lamps, nullptr);
  EXPECT_EQ(lamps->mnCount, 1);
  ASSERT_NE(halo->mpHalo, nullptr);
  EXPECT_FLOAT_EQ((float)halo->mpHalo->alpha, 1.0f);
  ASSERT_NE(gpActiveLights, nullptr);
  EXPECT_EQ(gpActiveLights->numLights, 1u);
  EXPECT_EQ(light->mOn, 1u);
  ASSERT_EQ(light->mpLight, &light->mLight);
  const Light& l = light->mLight;
  const float want[] = {12, 2.2f, 12, 1, 1, 0xd8 / 255.0f, 0x90 / 255.0f, 1, 3, 9};
  const float got[] = {l.position[0], l.position[1], l.position[2], l.position[3], l.diffuse[0],
                       l.diffuse[1],  l.diffuse[2],  l.diffuse[3],  l.innerRadius, l.outerRadius};
  for (size_t i = 0; i < std::size(want); ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << i;
  EXPECT_EQ(flare->numHalos(), 3);
  shadow->Update(1.0f / 60);
  EXPECT_NEAR(shadow->mAlpha, 0.9f, 1e-4f);
  EXPECT_NEAR(shadow->mSize, 0.9f * 1.2f, 1e-4f);                    // of the 1.2 it has next to the ground
  EXPECT_NEAR(shadow->mShadowPos.y, ShadowComponent::kLift, 1e-4f);  // just above the floor

  // The start cell's lamp, a gfx object, has its mesh streamed in with the cell: shown, and
  // moved out of the factory's list of new meshes (this walk resolves no mesh data for
  // drawing, so it has no normals and rests).
  {
    auto* lamp = dynamic_cast<GfxComponentContainer*>(ComponentContainerMgr::FindContainer((int)Str_Crc32("lamp_cell_1_1")));
    ASSERT_NE(lamp, nullptr);
    MeshComponent& mesh = lamp->mMesh;
    EXPECT_EQ(mesh.IsLoaded(), 1);
    EXPECT_EQ(mesh.mVisible, 1);
    bool resting = false, fresh = false;
    for (Component* c = MeshComponentFactory::mpFactory->FirstResting(lamp->GetDepth()); c; c = c->mpNext)
      resting |= c == &mesh;
    for (Component* c = MeshComponentFactory::mpFactory->First(lamp->GetDepth()); c; c = c->mpNext) fresh |= c == &mesh;
    EXPECT_TRUE(resting);
    EXPECT_FALSE(fresh);
    // The tree beyond the pool: its record of twelve leaves registered with the tree manager
    // the walk made.
    TreeComponent* tree = Find<TreeComponent>("start_tree");
    ASSERT_NE(tree, nullptr);
    ASSERT_NE(tree->mpTree, nullptr);
    EXPECT_EQ(tree->mpTree->mpParticles->numParticles, 12u);
    ASSERT_NE(TreeMgr::mpMgr, nullptr);
    EXPECT_EQ(TreeMgr::mpMgr->mNumTrees, 1u);
  }

  // The stream into the pool scrolls its water along +z once the cell streamed its mesh in
  // (this walk resolves no mesh data for drawing, so only the offsets are seen); the mission
  // start's hum is playing or waiting for its bank from the start.
  {
    UVScrollComponent* stream = Find<UVScrollComponent>("start_stream");
    ASSERT_NE(stream, nullptr);
    ASSERT_NE(stream->mpMesh, nullptr);
    EXPECT_EQ(stream->mOn, 1u);
    EXPECT_EQ(stream->mVSpeed, 0.25f);
    const float v = stream->mVOffset;
    ComponentFactoryMgr::Update(0.5f);
    EXPECT_NEAR(stream->mVOffset, v + 0.125f - (v + 0.125f > 1.0f ? 1.0f : 0.0f), 1e-5f);
    SoundComponent* hum = Find<SoundComponent>("start_hum");
    ASSERT_NE(hum, nullptr);
    EXPECT_EQ(hum->mActive, 1u);
    EXPECT_TRUE(hum->mpEmitter || hum->mStartPending);
  }

  // The pool by the steps: a grid of 1.8 x 4 in cells of 0.2 with a ghost line round it,
  // stirred by its drops, its sky texture streamed in with the cell; the birds: twelve on the
  // flocking rule inside their box round (15 4 13), their mesh found in data/objects/birds,
  // moving once drawn (the walk test draws nothing: the drawn mark is set for it).
  WaterComponent* pool = nullptr;
  FlockComponent* birds = nullptr;
  for (ComponentContainer* c = ComponentContainerMgr::GetFirstContainer(); c; c = c->GetNext()) {
    if (Component* w = c->GetComponentByType(WaterComponent::kType)) pool = static_cast<WaterComponent*>(w);
    if (Component* f = c->GetComponentByType(FlockComponent::kType)) birds = static_cast<FlockComponent*>(f);
  }
  ASSERT_TRUE(pool && birds);
  ASSERT_TRUE(pool->Built());
  EXPECT_EQ(pool->mColumns, 12u);
  EXPECT_EQ(pool->mRows, 23u);
  EXPECT_TRUE(pool->ReflectionReady());
  float most = 0.0f;
  for (u32 i = 0; i < pool->mColumns * pool->mRows; ++i) most = std::max(most, std::fabs(pool->mpHeights[i]));
  EXPECT_GT(most, 0.0f);
  // Its drops ripple it, but it stays a pool at rest: over half a minute of its steps no
  // height leaves 0.1 of the still surface.
  most = 0.0f;
  for (int step = 0; step < 1500; ++step) {
    ASSERT_TRUE(pool->Step());
    for (u32 i = 0; i < pool->mColumns * pool->mRows; ++i) most = std::max(most, std::fabs(pool->mpHeights[i]));
  }
  EXPECT_GT(most, 0.01f);
  EXPECT_LE(most, 0.1f);
  EXPECT_EQ(birds->Count(), 12);
  EXPECT_EQ(birds->mNumMeshes, 1u);
  EXPECT_EQ(birds->mMode, FlockComponent::kFlying);
  EXPECT_FLOAT_EQ(birds->mBoxMin.x, -4.0f);
  EXPECT_FLOAT_EQ(birds->mBoxMax.y, 1.5f);
  const V_t was = birds->mpMembers[0].pos;
  birds->mDrawn = 1;
  birds->Update(1.0f / 60);
  EXPECT_NE(birds->mpMembers[0].pos.x, was.x);
  // The level's physical objects have bodies: the lift by the ledge key-framed, riding up
  // its track with its animator; the barrel, its health gone, blows up at the next update
  // and its blast (4 round, in full within 1) hurts the crate 3.04 away once.
  auto* lift = Find<PhysicalComponent>("testgrid_lift");
  auto* barrel = Find<HealthComponent>("testgrid_barrel");
  auto* crate = Find<HealthComponent>("testgrid_healthcrate");
  ASSERT_TRUE(lift && barrel && crate);
  ASSERT_NE(lift->GetRigidBody(), nullptr);
  EXPECT_EQ(lift->GetRigidBody()->getMotionType(), hkMotion::MOTION_KEYFRAMED);
  const float low = lift->GetRigidBody()->getPosition().y;
  for (int i = 0; i < 30; ++i) {
    HavokPhysics::Update(1.0f / 60);
    ComponentFactoryMgr::Update(1.0f / 60);
  }
  EXPECT_GT(lift->GetRigidBody()->getPosition().y, low + 0.05f);
  EXPECT_EQ(crate->mHealth, 1.0f);
  barrel->SubHealth(1.0f);
  ComponentFactoryMgr::Update(1.0f / 60);
  EXPECT_EQ(barrel->mActive, 0);
  EXPECT_NEAR(crate->mHealth, 1.0f - (1.0f - (9.25f - 1.0f) / 15.0f), 1e-5f);
  // By the start: the push box holds its body key-framed on the push box layer, free and on
  // the ground; the loose crate's body is dynamic and rests on the floor.
  auto* box = Find<PushBoxComponent>("start_pushbox");
  auto* loose = Find<PhysicalDynamicComponent>("start_loosecrate");
  ASSERT_TRUE(box && loose);
  ASSERT_NE(box->mpBody, nullptr);
  EXPECT_EQ(box->mpBody->getMotionType(), hkMotion::MOTION_KEYFRAMED);
  EXPECT_EQ(box->mpBody->getCollidable()->getCollisionFilterInfo(), 8u);  // "layer_dynamic_pushbox"
  EXPECT_TRUE(box->IsOnGround());
  EXPECT_FALSE(box->IsPushing());
  ASSERT_NE(loose->GetRigidBody(), nullptr);
  EXPECT_TRUE(loose->IsDynamic());
  EXPECT_NEAR(loose->GetRigidBody()->getPosition().y, 0.0f, 0.05f);

  // The start loaded every physical cell's complete lists; a cell entered on the way
  // holds its own complete list and what it added, so the marks are taken on return.
  RoundTrip();
  ASSERT_FALSE(HasFatalFailure());
  Marks first, second;
  TakeMarks(&first);
  const int entries = StreamMgr::GetNumEntries(-1);

  RoundTrip();
  ASSERT_FALSE(HasFatalFailure());
  TakeMarks(&second);
  EXPECT_EQ(StreamMgr::GetNumEntries(-1), entries);
  ASSERT_EQ(second.n, first.n);
  for (int i = 0; i < second.n; ++i) {
    // Within the padding slack: anything more would be a block kept. The peak of a trip
    // moves by the same padding (where the cells' view arrays fall among the other blocks).
    EXPECT_NEAR((double)second.marks[i].used, (double)first.marks[i].used, kPaddingSlack) << second.names[i];
    EXPECT_NEAR((double)second.marks[i].lowestFree, (double)first.marks[i].lowestFree, kPaddingSlack)
        << second.names[i];
  }

  EXPECT_GT(mChanges, 30);
  EXPECT_EQ(mFromFile, mChanges);
  EXPECT_GT(mFromPreload * 2, mChanges) << mFromPreload << " of " << mChanges;
  // No errors, but for the practice ground's charm: the walk runs without the trigger
  // manager, so nothing can attract it, and it says so.
  std::string errors;
  const std::string text = mConsole.Text();
  for (size_t from = 0, end; from < text.size(); from = end + 1) {
    end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(from, end - from);
    const bool charm = line.find("AttractComponent::Init") != std::string::npos && line.find("'prac_charm'") != std::string::npos;
    if (line.find("rror") != std::string::npos && !charm)
      errors += line + "\n";
  }
  EXPECT_EQ(errors, "");
  std::printf("Test grid walk: %d of %d cell changes found their table block preloaded\n", mFromPreload, mChanges);
  Report("Test grid walk", mChangeFrames, mPeakBlockHeap, mPeakPools);
}

TEST_F(TestGridWalk, AWalkThroughADiscErrorFinishesOnceReadsWorkAgain) {
  static std::vector<int> codes;
  codes.clear();
  codes.reserve(16);
  StreamMgr::SetDVDErrorCB([](int code, void*) { codes.push_back(code); }, nullptr);
  RoundTrip([&] {
    // Midway, the step's frame has moved the camera; the drive fails for a while.
    DVDTest_SetDriveStatus(11);
    for (int i = 0; i < 30; ++i) {
      Frame(0);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    DVDTest_SetDriveStatus(0);
  });
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(codes, (std::vector<int>{11, 0}));
  EXPECT_GT(mChanges, 15);
}

}  // namespace
