// Culling benchmark: Mesh3dStr::Cull over 1,000 placed meshes against the camera's
// frustums, one frame at a time on one core, next to the bare sphere test over the
// same 1,000 spheres as the reference measured in the same frames, in turn (processor time).
// Prints the best frame of each and the ratio; the goal: the cull (a sphere test, then for those
// it keeps the box's tests against the screen and the clip frustums) at most 10 x the bare sphere
// test, the medians of their frames.
//
// Usage: bench_streamcull [frames]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "bench/clockprobe.h"
#include "bench/goal.h"
#include "core/qornfrustum.h"
#include "core/qornheap.h"
#include "platform/os/os.h"
#include "resources/mesh3dstr.h"
#include "tests/resources/readerrecords.h"
#include "tests/resources/streamrecords.h"

namespace {

constexpr int kMeshes = 1000;
constexpr double kGoalOverSphere = 10.0;

double Now() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

volatile int gSink;

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
  OSInit();
  Mem_InitMainHeaps();
  OSSetReportQuiet(true);
  readertest::RenderLog render;
  StreamRecords stream;
  const float sphere[4] = {0, 0, 0, 1.5f};
  if (!StreamRecords::AddDataset({{kSectionMeshData, {1, readertest::MeshDataBytes({}, {}, 0, sphere)}},
                                  {kSectionMeshes, {2, readertest::MeshBytes(1)}}})) {
    std::printf("bench_streamcull: the data set was refused\n");
    return 1;
  }
  Mesh3dStr* mesh = Mesh3dStr::Create(2, 0, 0);
  if (!mesh) return 1;

  // A camera at the origin looking along -z over a 40 x 25 grid of placed meshes,
  // most of them outside the view, some crossing its sides.
  Mtx_t camera;
  Corvanth::Math::Identity(&camera);
  Frustum_Init(&render.screen, &camera, 200.0f, 100.0f, 60.0f);
  Frustum_Init(&render.clip, &camera, 220.0f, 130.0f, 80.0f);
  std::vector<Mtx_t> placed(kMeshes);
  std::vector<Sphere> spheres(kMeshes);
  for (int i = 0; i < kMeshes; ++i) {
    Mtx_t& m = placed[i];
    Corvanth::Math::Identity(&m);
    const float s = 0.5f + (i % 5) * 0.25f;
    m.m[0] = m.m[5] = m.m[10] = s;
    m.m[12] = -150.0f + (i % 40) * 7.5f;
    m.m[13] = -60.0f + (i / 40) * 5.0f;
    m.m[14] = -5.0f - (i % 23) * 9.0f;
    spheres[i] = Sphere{{m.m[12], m.m[13], m.m[14]}, 1.5f * s};
  }

  bench::PrintClockProbe("before");
  double bestCull = 1e9, bestSphere = 1e9;
  std::vector<double> cull, sphereTest;  // every frame's
  int counts[3] = {};
  for (int f = 0; f < frames; ++f) {
    double t0 = Now();
    int n = 0;
    for (int i = 0; i < kMeshes; ++i) n += mesh->Cull(&placed[i]);
    double t1 = Now();
    bestCull = std::min(bestCull, t1 - t0);
    cull.push_back(t1 - t0);
    gSink = n;
    t0 = Now();
    n = 0;
    for (int i = 0; i < kMeshes; ++i) n += Frustum_x_Sphere(&render.screen, &spheres[i]);
    t1 = Now();
    bestSphere = std::min(bestSphere, t1 - t0);
    sphereTest.push_back(t1 - t0);
    gSink = n;
  }
  for (int i = 0; i < kMeshes; ++i) ++counts[mesh->Cull(&placed[i])];
  std::printf("meshes %d: outside %d, inside %d, crossing %d\n", kMeshes, counts[0], counts[1], counts[2]);
  std::printf("%-28s %10s\n", "best frame of", "ms");
  std::printf("%-28s %10.4f\n", "Mesh3dStr::Cull", bestCull);
  std::printf("%-28s %10.4f\n", "Frustum_x_Sphere (reference)", bestSphere);
  std::printf("ratio cull / sphere test: %.2f\n", bestSphere > 0 ? bestCull / bestSphere : 0.0);
  char how[96];
  std::snprintf(how, sizeof how, "processor time, the medians of %d frames each, in the same frames", frames);
  const bool met = bench::GoalAtMost("Mesh3dStr::Cull", kGoalOverSphere, "the bare sphere test", how,
                                     bench::Ratio(bench::Median(cull), bench::Median(sphereTest)));
  bench::PrintClockProbe("after");
  mesh->Delete(0);
  return met ? 0 : 2;
}
