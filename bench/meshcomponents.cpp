// Mesh component benchmark: 3,000 loaded mesh components, 300 of which need updates (on
// movable objects), on one core. Times, per frame, the mesh factory's updates of the frame
// (the resting 2,700 cost nothing), and Render(1) of the 375 meshes in view (render bin 6's
// capacity): their cull and queueing, without drawing. Prints the median of each.
//
// Beside them, in the same frames, taken in turn: the factory's updates of 300 more of the same
// that update, alone at a depth of their own, and the 375 meshes' own cull and queueing called
// straight on their stream meshes with the same matrices and bin.
// The goals: the updates with all 3,000 loaded at most 1.5 x those with the 300 alone, and
// Render(1) at most 1.5 x the stream meshes' own calls.
//
// Usage: bench_meshcomponents [frames]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/benchview.h"
#include "bench/clockprobe.h"
#include "bench/goal.h"
#include "components/presentation/meshcomponent.h"
#include "core/bigendian.h"
#include "core/qornheap.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "platform/gx/gxstandin.h"
#include "platform/os/os.h"
#include "render/gl.h"
#include "render/rendermgr.h"
#include "render/varnis.h"
#include "resources/mesh3dstr.h"
#include "tests/resources/streamrecords.h"
#include "tools/meshwriter.h"

namespace {

using benchview::Median;
using benchview::Ms;
using MC = MeshComponent;

constexpr int kMeshes = 3000, kUpdating = 300, kInView = 375;
constexpr float kFrameTime = 1.0f / 60.0f;
constexpr double kGoalOverUpdatingAlone = 1.5, kGoalOverStreamMeshes = 1.5;

vaps::ByteVec Built(bool data, const std::string& text) {
  vaps::ByteVec b;
  std::string error;
  const bool ok = data ? vaps::BuildMeshDataFromText(text, &b, &error) : vaps::BuildMeshFromText(text, &b, &error);
  if (!ok) std::printf("bench_meshcomponents: %s\n", error.c_str());
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
  OSInit();
  Mem_InitMainHeaps();
  OSSetReportQuiet(true);
  wiiglInit();
  StreamRecords stream;
  Varnis_InstallDatasetCalls();
  Varnis_InstallStreamCalls();
  ArchetypeMgr::Create();
  ComponentFactoryMgr::Create();
  if (!RenderMgr_New() || !MeshComponentFactory::mpFactory) {
    std::printf("bench_meshcomponents: no render manager or mesh factory\n");
    return 1;
  }
  const u32 meshName = vaps::NameKey("crate");
  if (!StreamRecords::AddDataset({
          {kSectionMeshData,
           {vaps::NameKey("crate_data"),
            Built(true, "meshdata\narrays 9\nkind unlit\ngroup base 0 1 0 0\nbox 0 0.5 0 1 1 1\n")}},
          {kSectionMeshes, {meshName, Built(false, "mesh\ndata crate_data\n")}},
      })) {
    std::printf("bench_meshcomponents: the data set was refused\n");
    return 1;
  }
  benchview::SetCamera({0, 5, 0}, {0, 5, -1});
  bench::PrintClockProbe("before");

  // 375 meshes in view on a 25 x 15 wall 30 to 40 units ahead; the rest behind the camera.
  // The first 300 stand on movable objects.
  u8 params[MC::kParamBytes] = {};
  be_store<u32>(params + MC::kAtVisible, 1);
  be_store<u32>(params + MC::kAtMeshName, meshName);
  std::vector<std::unique_ptr<ComponentContainer>> objects;
  std::vector<std::unique_ptr<MC>> meshes;
  for (int i = 0; i < kMeshes; ++i) {
    Mtx_t m;
    Corvanth::Math::Identity(&m);
    const int k = i % kInView;
    m.m[12] = -18.0f + 1.5f * (float)(k % 25);
    m.m[13] = -2.0f + 1.5f * (float)(k / 25);
    m.m[14] = i < kInView ? -30.0f - (float)(i % 7) : 30.0f + (float)(i / kInView);
    objects.emplace_back(new ComponentContainer(&m, nullptr, nullptr, nullptr, i + 1, nullptr, 0, 0, 0, 0));
    if (i < kUpdating) objects.back()->SetFlags(ComponentContainer::kMovable);
    meshes.emplace_back(new MC(i + 1, objects.back().get(), params));
    meshes.back()->Init();
    meshes.back()->PersistenceReset();
  }
  // Beside them, at depth 1 of the factory, 300 more of the same on movable objects of their own:
  // the updates with the 300 that update alone loaded.
  for (int i = 0; i < kUpdating; ++i) {
    objects.emplace_back(new ComponentContainer(objects[i]->GetWorldMtx(), nullptr, nullptr, nullptr, kMeshes + i + 1,
                                                nullptr, 0, 0, 0, 0));
    objects.back()->SetFlags(ComponentContainer::kMovable);
    meshes.emplace_back(new MC(kMeshes + i + 1, objects.back().get(), params));
    meshes.back()->Init();
    meshes.back()->PersistenceReset();
  }
  for (size_t i = 0; i < meshes.size(); ++i) MeshComponentFactory::mpFactory->Add(meshes[i].get(), i < kMeshes ? 0 : 1);
  // The first update sorts every loaded mesh into the updating or the resting list.
  MeshComponentFactory::mpFactory->Update(kFrameTime, 0);
  MeshComponentFactory::mpFactory->Update(kFrameTime, 1);
  int updating = 0, resting = 0, inView = 0, alone = 0, aloneResting = 0;
  for (Component* c = MeshComponentFactory::mpFactory->FirstUpdating(0); c; c = c->mpNext) ++updating;
  for (Component* c = MeshComponentFactory::mpFactory->FirstResting(0); c; c = c->mpNext) ++resting;
  for (Component* c = MeshComponentFactory::mpFactory->FirstUpdating(1); c; c = c->mpNext) ++alone;
  for (Component* c = MeshComponentFactory::mpFactory->FirstResting(1); c; c = c->mpNext) ++aloneResting;
  for (int i = 0; i < kInView; ++i) inView += meshes[i]->Render(1) != 0;
  GXStandIn_SetRasterEnabled(false);
  RenderMgr_Render();
  if (alone != kUpdating || aloneResting != 0) {
    std::printf("bench_meshcomponents: %d updating and %d resting alone (expected %d and none)\n", alone,
                aloneResting, kUpdating);
    return 1;
  }
  if (updating != kUpdating || resting != kMeshes - kUpdating || inView != kInView) {
    std::printf("bench_meshcomponents: %d updating, %d resting, %d in view (expected %d, %d, %d)\n", updating,
                resting, inView, kUpdating, kMeshes - kUpdating, kInView);
    return 1;
  }

  std::vector<double> update, updatingAlone, render, own;
  for (int f = 0; f < frames; ++f) {
    const auto t00 = std::chrono::steady_clock::now();
    MeshComponentFactory::mpFactory->Update(kFrameTime, 1);
    const auto t0 = std::chrono::steady_clock::now();
    MeshComponentFactory::mpFactory->Update(kFrameTime, 0);
    const auto t1 = std::chrono::steady_clock::now();
    updatingAlone.push_back(Ms(t00, t0));
    for (int i = 0; i < kInView; ++i) meshes[i]->Render(1);
    const auto t2 = std::chrono::steady_clock::now();
    update.push_back(Ms(t0, t1));
    render.push_back(Ms(t1, t2));
    RenderMgr_Render();  // empties the bins (rasterising off)
    // The stream meshes' own calls, as Render(1) makes them for a mesh in view.
    const auto t3 = std::chrono::steady_clock::now();
    for (int i = 0; i < kInView; ++i) {
      const Mtx_t* w = objects[i]->GetWorldMtx();
      const int cull = meshes[i]->mpMesh->Cull(w);
      if (cull == 1 || cull == 2) meshes[i]->mpMesh->RenderDelayed(w, MC::kBinOpaque, cull == 1 ? 1u : 0u);
    }
    own.push_back(Ms(t3, std::chrono::steady_clock::now()));
    RenderMgr_Render();
  }
  GXStandIn_SetRasterEnabled(true);

  const double u = Median(update), a = Median(updatingAlone), r = Median(render), o = Median(own);
  std::printf("bench_meshcomponents: %d loaded meshes (%d updating, %d resting), %d in view, median of %d frames\n",
              kMeshes, updating, resting, inView, frames);
  std::printf("  factory updates of a frame:  %.4f ms\n", u);
  std::printf("  %d more that update, alone:  %.4f ms\n", kUpdating, a);
  std::printf("  Render(1) of %d in view:    %.4f ms\n", kInView, r);
  std::printf("  their stream meshes' own cull and queueing: %.4f ms\n", o);
  char how[96];
  std::snprintf(how, sizeof how, "the medians of %d frames, taken in turn", frames);
  bench::GoalAtMost("the mesh factory's updates with 3,000 loaded", kGoalOverUpdatingAlone,
                    "with the 300 that update alone", how, bench::Ratio(u, a));
  bench::GoalAtMost("Render(1) of the meshes in view", kGoalOverStreamMeshes, "their stream meshes' own calls", how,
                    bench::Ratio(r, o));
  bench::PrintClockProbe("after");
  meshes.clear();
  objects.clear();
  return 0;
}
