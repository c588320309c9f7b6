// A whole frame of the test mission on one core, as the demo plays it: the game flow's frame
// (the world's simulation, the scene, the overlay), the swap with the software rasteriser
// drawing 640 x 480 and the sound mix, over the test disc the build made.
//
// The game runs headless as `zendrabo --demo` runs it: at a fixed 60 frames a second, the
// reader threads, each frame waiting until the disc and the flash have settled, a console
// that has saved before, the demo's session (tools/sessions/demo.txt) replayed. The way into
// the mission is not timed (nor drawn); from the mission's first frame to its end (the demo
// wins it) every frame is timed, every other one with rasterising off (the simulation and the
// renderer's own work). The table gives the mean, the 99th percentile and the slowest frame (with
// its number: the frames count from the mission's first) of both, the slowest over the mean, and
// each stage's share of the frame with rasterising on: game flow and scripts, persons and physics,
// the AI (its agents' perception, goals, plans and steering), streaming, render bins (the
// scene's queues and their drawing calls), raster, overlay and sound mix; and the AI's time
// a frame (mean and most) over the frames where agents act: where an agent of a class with
// goals is in play (the fight's guards; the course's training dummy, of a class without
// goals, only stands). When the session meets the ambient crowd (the town's streets), the same
// table again over the frames where the crowd is out.
//
// Usage:
//   bench_frame                            every session the build made that plays the mission
//   bench_frame --runs N [session ...]     (or those named: course, fight, ...) timed in 3 runs (N),
//                                          each a process of its own, one after another; each frame's
//                                          time is the main thread's processor time in it (what the
//                                          frame's work took of the processor, whatever else the
//                                          machine ran), its median over the runs, so that a frame
//                                          the host slowed in one run does not count. A row a
//                                          session: its mean frame and its slowest with rasterising
//                                          on (and that frame's wall time), the slowest over the mean
//                                          (and each run's own), and the goal: in every session the
//                                          slowest frame at most 3 x the mean frame. The demo's first
//                                          run prints its whole table first.
//   bench_frame DISC [SESSION [hash] [frames]]
//                                          one run of a session (a .zpad the build made, such as
//                                          sessions/course.zpad, the course of the hero's moves,
//                                          sessions/fight.zpad, the guards' fight, sessions/streets.zpad,
//                                          the walk through the town's crowd, sessions/town.zpad, the
//                                          taxi's drive and the rail airplane's flight), its whole table.
// The vehicles' frame counts with the persons and physics.
//
// The replay's waits for the disc reader and the flash are not part of the frame: those at the
// frame's boundary (where a replay hands the game the reads as the recording had them, once they
// are in, and waits for the flash's calls under way to end, as a live run never does) and those
// after it for the reader and the flash to settle; their time a frame is shown apart, with the
// wall time and the process's processor time (every thread's) a frame over the same span, the
// waits included. The slowest frames with rasterising on are listed with their stages, the main
// thread's processor time in them, taken over the same span as the frame's wall time (the waits
// at the boundary, on the same thread, left out of both; what is not processor time is time the
// thread waited or was kept off its core, as a loaded machine does) and the pages the process
// mapped in them (minor faults: memory written for the first time, which the host may make slow).
// A frame's processor time over its wall time is reported as a failed check. Frames on a shared
// core are best set beside the mean of the same run: an argument "frames" lists every timed frame
// with those figures.
//
// An argument "hash" also hashes the frame's colours at every display copy of the run
// (GXStandIn_SetFrameHash) and prints the hash: two builds that draw every frame alike print the
// same (the hashing slows the frames a little). A clock-probe reading (bench/clockprobe.h) comes
// before the figures and another after them.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ai/aiclassdesc.h"
#include "bench/clockprobe.h"
#include "bench/selfrun.h"
#include "ai/ainpc.h"
#include "ai/aipopulousmgr.h"
#include "ai/aispatialmgr.h"
#include "core/boot_all.h"
#include "core/cdvd.h"
#include "core/gameroot.h"
#include "core/job.h"
#include "core/memdelay.h"
#include "core/qornheap.h"
#include "core/qornsys_wii.h"
#include "core/wii_hbm.h"
#include "game/unittestgame.h"
#include "platform/audio/aihost.h"
#include "platform/dvd/dvd.h"
#include "platform/gx/gxstandin.h"
#include "platform/nand/nand.h"
#include "platform/os/consolemem.h"
#include "platform/os/os.h"
#include "platform/os/ostime.h"
#include "platform/pad/padhost.h"
#include "platform/snd/snd.h"
#include "platform/vi/vihost.h"
#include "player/playermgr.h"
#include "render/gl.h"
#include "resources/sifstreamer_ee_stream.h"
#include "save/savegame.h"
#include "save/savegame_include.h"

namespace fs = std::filesystem;

namespace {

constexpr float kFps = 60.0f;
// The goal: every session's slowest frame (rasterising on) at most this many times its mean frame,
// a frame's time being its median over the runs.
constexpr double kGoalSlowestOverMean = 3.0;
constexpr int kDefaultRuns = 3;
constexpr int kSlowestListed = 5;

// A flash folder holding the files of an earlier boot.
std::string MakeFlash() {
  std::string tmpl = (fs::temp_directory_path() / "zendrabo-bench-flash-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return "";
  fs::create_directories(tmpl + "/home");
  fs::create_directories(tmpl + "/tmp");
  for (const SaveGameFlashFile& f : SaveGame_EarlierBootFiles())
    std::ofstream(tmpl + f.path, std::ios::binary) << f.bytes;
  return tmpl;
}

// The stages of the frame the table names, and the steps of the game flow in each (the
// steps not named here are the game flow's).
enum Stage { kFlow, kAi, kPersons, kStreaming, kBins, kRaster, kOverlay, kSound, kNumStages };
const char* const kStageNames[kNumStages] = {"game flow and scripts", "AI", "persons and physics", "streaming",
                                             "render bins",           "raster", "overlay",           "sound mix"};
double sStageSeconds[kNumStages];
bool sTiming = false;

void OnStepTime(const char* step, double seconds) {
  if (!sTiming) return;
  const std::string s = step;
  Stage stage = kFlow;
  if (s == "HavokPhysics::Update" || s == "PersonSimMgr::Update" || s == "PlayerMgr::Update" ||
      s == "VehicleMgr::Update")
    stage = kPersons;
  else if (s == "AiManager::Update")
    stage = kAi;
  else if (s == "CityMgrPub::Update" || s == "MapCellMgr::Update")
    stage = kStreaming;
  else if (s == "Overlay::Update" || s == "Overlay::Render")
    stage = kOverlay;
  else if (s.find("::Render") != std::string::npos || s == "CityMgrPub::RenderCell")
    stage = kBins;
  sStageSeconds[stage] += seconds;
}

double Ms(std::chrono::steady_clock::time_point t0, std::chrono::steady_clock::time_point t1) {
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

// The processor time of the process (all its threads), or of the calling thread, in ms.
double CpuMs(clockid_t clock) {
  timespec t;
  clock_gettime(clock, &t);
  return 1000.0 * (double)t.tv_sec + (double)t.tv_nsec / 1e6;
}
double ProcessCpuMs() { return CpuMs(CLOCK_PROCESS_CPUTIME_ID); }
double ThreadCpuMs() { return CpuMs(CLOCK_THREAD_CPUTIME_ID); }

// What one frame took, as the launcher runs it at a fixed rate: the frame itself, its sound mix
// (part of it), and the replay's waits for the disc reader (not part of it): at the frame's
// boundary, and after it for the reader and the flash to settle.
struct FrameTime {
  double ms = 0.0, soundMs = 0.0, boundaryMs = 0.0, settleMs = 0.0;
  double cpuMs = 0.0;  // the main thread's processor time in the frame
  long faults = 0;     // pages mapped in the frame (the process's minor faults)
};
long MinorFaults() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}
FrameTime Frame() {
  FrameTime f;
  const long faults0 = MinorFaults();
  const double boundary0 = PadHost_SteppedBoundarySeconds(), boundaryCpu0 = PadHost_SteppedBoundaryCpuSeconds();
  // The processor time is read inside the wall time's readings, over the same work: on this one
  // thread it can be no more than the wall time.
  const auto t0 = std::chrono::steady_clock::now();
  const double cpu0 = ThreadCpuMs();
  OSAdvanceManualTime(OSSecondsToTicks(1.0f / kFps));
  Kestrune_RunFrame(Kestrune_Mainloop);
  const auto t1 = std::chrono::steady_clock::now();
  AIHost_Frame(1.0 / kFps);
  const double cpu1 = ThreadCpuMs();
  const auto t2 = std::chrono::steady_clock::now();
  f.soundMs = Ms(t1, t2);
  // The boundary's waits ran on this thread, inside both spans: taken away from both.
  f.boundaryMs = 1000.0 * (PadHost_SteppedBoundarySeconds() - boundary0);
  f.ms = Ms(t0, t2) - f.boundaryMs;
  f.cpuMs = cpu1 - cpu0 - 1000.0 * (PadHost_SteppedBoundaryCpuSeconds() - boundaryCpu0);
  f.faults = MinorFaults() - faults0;
  const auto t3 = std::chrono::steady_clock::now();
  streamWaitSettled(1000);
  NANDHost_WaitIdle(1000);
  SNDHost_WaitStreamsFilled(1000);
  f.settleMs = Ms(t3, std::chrono::steady_clock::now());
  return f;
}

// A frame's processor time on its one thread over its wall time, beyond what the two clocks may
// differ by (the wall clock's rate is trimmed by up to 0.05 %; the figures are printed to 1 us).
bool CpuOverWall(double cpuMs, double wallMs) { return cpuMs > wallMs * 1.001 + 0.002; }

struct Times {
  std::vector<double> ms;
  double most = 0.0;  // the slowest frame
  int mostAt = -1;    // and its number
  void Add(double frameMs, int frame) {
    ms.push_back(frameMs);
    if (frameMs > most) most = frameMs, mostAt = frame;
  }
  double Mean() const {
    double sum = 0.0;
    for (double m : ms) sum += m;
    return ms.empty() ? 0.0 : sum / (double)ms.size();
  }
  double P99() {
    if (ms.empty()) return 0.0;
    std::sort(ms.begin(), ms.end());
    return ms[std::min(ms.size() - 1, (size_t)std::ceil(0.99 * (double)ms.size()) - 1)];
  }
};

struct Result {
  Times on, off;
  double onStages[kNumStages] = {};  // seconds over the frames with rasterising on
  // The same over the frames where the crowd (its pedestrians, fares and cars) is out.
  Times crowdOn, crowdOff;
  double crowdStages[kNumStages] = {};
  double aiActing = 0.0;             // the AI's seconds over the frames where agents act
  double aiActingMost = 0.0;         // the most of them in one frame
  int actingFrames = 0;
  double boundaryMs = 0.0;  // the replay's waits at the frames' boundaries, over the timed frames
  double settleMs = 0.0;    // its waits after them for the reader and the flash
  double cpuMs = 0.0;       // the process's processor time over them (waits included)
  double wallMs = 0.0;      // and the wall time over the same span
  // Frames whose processor time came out over their wall time (CpuOverWall): how many, the most by
  // which one did and its number.
  int overWall = 0;
  double mostOverMs = 0.0;
  int mostOverAt = -1;
  u64 vertices = 0;         // vertices transformed over the frames with rasterising on
  // The frames with rasterising on, each with its number, its time and its stages' seconds.
  struct Slow {
    int frame;
    double ms, cpuMs;
    long faults;
    double stages[kNumStages];
  };
  std::vector<Slow> slowest;  // the slowest kSlowestListed, slowest first
  // Every timed frame, in order.
  struct Each {
    int frame;
    bool raster;
    double ms, cpuMs;
    long faults;
  };
  std::vector<Each> each;
  bool inMission = false;
  unsigned state = 0;  // the game flow's state where the way into the mission ended
};

// An agent of a class with goals is in play (not dead).
bool AgentsAct() {
  const AiSpatialMgr* m = AiSpatialMgr::spAiSpatialMgr;
  if (!m) return false;
  for (int i = 0; i < m->mActiveCount; ++i) {
    const AiNpc* a = m->mapActive[i];
    if (a->mVars.mpClass && a->mVars.mpClass->function != 0u && !(a->mFlags & AiNpc::kFlagDead)) return true;
  }
  return false;
}

// From power-on: the demo's way into the mission, then its mission frames timed.
Result Run(const std::string& disc, const std::string& session) {
  Result r;
  const std::string flash = MakeFlash();
  NANDSetRoot(flash.c_str());
  DVDSetRoot(disc.c_str());
  CDVD_SetStreamCreate(streamCreateEx);
  PadHost_Reset();
  OSSetManualTime(true, OSSecondsToTicks(100.0));
  System_Init(1, 1, 0, nullptr, 0, 1);
  Kestrune_vFPS = kFps;
  Kestrune_vScreenW = 640.0f;
  Kestrune_vScreenH = 480.0f;
  VIHost_SetRetraceHook([](u32) { PadHost_Frame(); });
  wiiglInit();
  GXStandIn_SetRasterEnabled(false);  // the way into the mission is not looked at
  HBMmgr::Create();
  Game_RegisterRoots();
  JobLib_Flush();
  Job__New(Game_New, 0);
  Job__New(MemDelay_New, 0);
  PadHost_Connect(0, true);
  if (!PadHost_StartReplay(session.c_str())) return r;
  UTGame_SetStepTime(OnStepTime);

  const UTGame& g = gtheUTGame;
  for (int i = 0; i < 60 * 60 && !PadHost_ReplayFinished() && !(g.mState == UTGame::kRun && PlayerMgr::GetPersonSim(0));
       ++i)
    Frame();
  r.state = g.mState;
  r.inMission = g.mState == UTGame::kRun && PlayerMgr::GetPersonSim(0);
  // The mission's frames: until the session ends or the mission does (the demo wins it).
  const auto wall0 = std::chrono::steady_clock::now();
  const double cpu0 = ProcessCpuMs();
  for (int i = 0; r.inMission && !PadHost_ReplayFinished() && g.mState == UTGame::kRun; ++i) {
    const bool raster = (i & 1) == 0;
    GXStandIn_SetRasterEnabled(raster);
    std::fill(std::begin(sStageSeconds), std::end(sStageSeconds), 0.0);
    sTiming = true;
    const u64 vertices0 = GXStandIn_VerticesTransformed();
    const FrameTime f = Frame();
    sTiming = false;
    const double ms = f.ms, sound = f.soundMs;
    r.boundaryMs += f.boundaryMs;
    r.settleMs += f.settleMs;
    (raster ? r.on : r.off).Add(ms, i);
    r.each.push_back(Result::Each{i, raster, ms, f.cpuMs, f.faults});
    if (CpuOverWall(f.cpuMs, ms)) {
      ++r.overWall;
      if (f.cpuMs - ms > r.mostOverMs) r.mostOverMs = f.cpuMs - ms, r.mostOverAt = i;
    }
    if (raster) {
      r.vertices += GXStandIn_VerticesTransformed() - vertices0;
      Result::Slow slow{i, ms, f.cpuMs, f.faults, {}};
      std::copy(std::begin(sStageSeconds), std::end(sStageSeconds), slow.stages);
      slow.stages[kSound] = sound / 1000.0;
      const auto at = std::find_if(r.slowest.begin(), r.slowest.end(), [ms](const Result::Slow& x) { return x.ms < ms; });
      if (at != r.slowest.end() || r.slowest.size() < (size_t)kSlowestListed) {
        r.slowest.insert(at, slow);
        if (r.slowest.size() > (size_t)kSlowestListed) r.slowest.pop_back();
      }
    }
    const AiPopulousMgr* crowd = AiPopulousMgr::spAiPopulousMgr;
    const bool crowdOut = crowd && crowd->mPedestrians + crowd->mFares + crowd->mCars > 0;
    if (crowdOut) (raster ? r.crowdOn : r.crowdOff).Add(ms, i);
    if (AgentsAct()) {
      r.aiActing += sStageSeconds[kAi];
      r.aiActingMost = std::max(r.aiActingMost, sStageSeconds[kAi]);
      ++r.actingFrames;
    }
    if (raster) {
      for (int s = 0; s < kNumStages; ++s) r.onStages[s] += sStageSeconds[s];
      r.onStages[kSound] += sound / 1000.0;
      if (crowdOut) {
        for (int s = 0; s < kNumStages; ++s) r.crowdStages[s] += sStageSeconds[s];
        r.crowdStages[kSound] += sound / 1000.0;
      }
    }
  }
  r.cpuMs = ProcessCpuMs() - cpu0;
  r.wallMs = Ms(wall0, std::chrono::steady_clock::now());
  UTGame_SetStepTime(nullptr);
  PadHost_StopSession();
  fs::remove_all(flash);
  return r;
}

// The stages' shares of the frame with rasterising on: the timed steps, the sound mix, the
// raster as the difference of the two means, and the render bins' drawing calls with what
// else the frame does. seconds: each stage's over the frames with rasterising on.
void PrintStages(const double* seconds, size_t frames, double onMean, double offMean) {
  double stages[kNumStages];
  for (int s = 0; s < kNumStages; ++s) stages[s] = frames ? 1000.0 * seconds[s] / (double)frames : 0.0;
  stages[kRaster] = std::max(0.0, onMean - offMean);
  double named = 0.0;
  for (int s = 0; s < kNumStages; ++s)
    if (s != kBins) named += stages[s];
  stages[kBins] = std::max(stages[kBins], onMean - named);
  std::printf("  %-26s %9s %9s\n", "stage (rasterising on)", "mean ms", "share");
  for (int s = 0; s < kNumStages; ++s)
    std::printf("  %-26s %9.3f %8.1f%%\n", kStageNames[s], stages[s], onMean > 0.0 ? 100.0 * stages[s] / onMean : 0.0);
}

// The slowest frames with rasterising on and their stages (ms); the render bins' column holds
// their drawing calls with the rasterising of their triangles, and "rest" what no step timed (the
// swap's display copy among it).
void PrintSlowest(const std::vector<Result::Slow>& slowest) {
  std::printf("  slowest frames (rasterising on), ms:\n  %6s %7s", "frame", "frame");
  const char* const shortNames[kNumStages] = {"flow", "AI", "persons", "stream", "bins+ras", "", "overlay", "sound"};
  for (int s = 0; s < kNumStages; ++s)
    if (s != kRaster) std::printf(" %8s", shortNames[s]);
  std::printf(" %8s %7s %7s\n", "rest", "cpu", "faults");
  for (const Result::Slow& x : slowest) {
    double named = 0.0;
    std::printf("  %6d %7.3f", x.frame, x.ms);
    for (int s = 0; s < kNumStages; ++s) {
      if (s == kRaster) continue;
      named += 1000.0 * x.stages[s];
      std::printf(" %8.3f", 1000.0 * x.stages[s]);
    }
    std::printf(" %8.3f %7.3f %7ld\n", std::max(0.0, x.ms - named), x.cpuMs, x.faults);
  }
}

// One run of a session, with the whole table.
int RunOnce(const std::string& disc, const std::string& session, bool hash, bool each) {
  OSInit();
  ConsoleMem::MapHostHeap();  // as the launcher does
  Mem_InitMainHeaps();
  bench::PrintClockProbe("before");
  GXStandIn_SetFrameHash(hash);
  Result r = Run(disc, session);
  if (!r.inMission) {
    std::printf("bench_frame: the way of %s into the mission over %s ended in state %u\n", session.c_str(),
                disc.c_str(), r.state);
    return 1;
  }
  const size_t frames = r.on.ms.size();
  const double onMean = r.on.Mean(), offMean = r.off.Mean(), onP99 = r.on.P99(), offP99 = r.off.P99();
  std::printf("test mission frame as %s plays it, 640 x 480, %zu + %zu frames of 1/60 s, one core\n",
              fs::path(session).stem().c_str(), frames, r.off.ms.size());
  std::printf("  %-26s %9s %9s %9s %8s %10s\n", "", "mean ms", "p99 ms", "most ms", "at frame", "most/mean");
  std::printf("  %-26s %9.3f %9.3f %9.3f %8d %8.2f x\n", "rasterising on", onMean, onP99, r.on.most, r.on.mostAt,
              onMean > 0 ? r.on.most / onMean : 0.0);
  std::printf("  %-26s %9.3f %9.3f %9.3f %8d %8.2f x\n", "rasterising off", offMean, offP99, r.off.most, r.off.mostAt,
              offMean > 0 ? r.off.most / offMean : 0.0);
  std::printf("  (the goal on the slowest frame takes each frame's median over runs: bench_frame with no arguments)\n");
  const double timed = (double)(frames + r.off.ms.size());
  std::printf("  not in the frame, ms a frame: the replay's waits for the reader and the flash at the boundary %.3f, "
              "after it %.3f\n",
              r.boundaryMs / timed, r.settleMs / timed);
  std::printf("  the mission's frames with the waits, a frame: wall time %.3f ms, the process's processor time (every "
              "thread) %.3f ms\n",
              r.wallMs / timed, r.cpuMs / timed);
  if (r.overWall == 0)
    std::printf("  check: the main thread's processor time is within its wall time in every frame\n");
  else
    std::printf("  check FAILED: the main thread's processor time is over its wall time in %d frames (by up to %.3f ms, "
                "frame %d): the two are not timed over the same span\n",
                r.overWall, r.mostOverMs, r.mostOverAt);
  std::printf("  vertices transformed %.0f a frame with rasterising on\n", frames ? (double)r.vertices / (double)frames : 0.0);
  PrintStages(r.onStages, frames, onMean, offMean);
  PrintSlowest(r.slowest);
  if (!r.crowdOn.ms.empty()) {
    const size_t n = r.crowdOn.ms.size();
    const double cOn = r.crowdOn.Mean(), cOff = r.crowdOff.Mean(), cP99 = r.crowdOn.P99();
    std::printf("  with the crowd out, %zu + %zu frames:\n", n, r.crowdOff.ms.size());
    std::printf("  %-26s %9.3f %9.3f %9.3f %8d\n", "rasterising on", cOn, cP99, r.crowdOn.most, r.crowdOn.mostAt);
    std::printf("  %-26s %9.3f %9.3f %9.3f %8d\n", "rasterising off", cOff, r.crowdOff.P99(), r.crowdOff.most,
                r.crowdOff.mostAt);
    PrintStages(r.crowdStages, n, cOn, cOff);
  }
  if (r.actingFrames > 0)
    std::printf("  AI while agents act: %.3f ms a frame (most %.3f) over %d frames\n",
                1000.0 * r.aiActing / r.actingFrames, 1000.0 * r.aiActingMost, r.actingFrames);
  if (hash) std::printf("  frame hash %016llx\n", (unsigned long long)GXStandIn_FrameHash());
  if (each) {
    std::printf("  every frame: %6s %7s %8s %8s %7s\n", "frame", "raster", "ms", "cpu ms", "faults");
    for (const Result::Each& x : r.each)
      std::printf("  every frame: %6d %7s %8.3f %8.3f %7ld\n", x.frame, x.raster ? "on" : "off", x.ms, x.cpuMs,
                  x.faults);
  }
  bench::PrintClockProbe("after");
  return r.overWall == 0 ? 0 : 3;
}

// ---- Every session, several runs ----------------------------------------------------------------
// Each run is a process of its own (the game starts once a process): this program again, with a
// session and "frames", its lines read back.

struct RunFrames {
  std::vector<double> ms, cpuMs;  // by frame number
  std::vector<bool> raster;
  double ghz[2] = {0.0, 0.0};  // its clock probe before and after
  std::string table;           // what it printed but its frames
};

// The frames a run printed ("every frame:" lines), or false when it played no mission.
bool ParseRun(const std::string& out, RunFrames* run) {
  int probes = 0;
  for (const std::string& line : bench::Lines(out)) {
    int frame = 0;
    char raster[8] = {};
    double ms = 0.0, cpu = 0.0;
    double ghz = 0.0;
    if (std::sscanf(line.c_str(), "  every frame: %d %7s %lf %lf", &frame, raster, &ms, &cpu) == 4) {
      if (frame != (int)run->ms.size()) return false;
      run->ms.push_back(ms);
      run->cpuMs.push_back(cpu);
      run->raster.push_back(std::strcmp(raster, "on") == 0);
      continue;
    }
    if (line.rfind("  every frame:", 0) == 0) continue;  // the column names
    if (std::sscanf(line.c_str(), "clock probe %*s %lf GHz", &ghz) == 1 && probes < 2) run->ghz[probes++] = ghz;
    run->table += line + "\n";
  }
  return !run->ms.empty();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// What a session's runs give: each frame's processor time, its median over the runs, and of those
// with rasterising on, the mean and the slowest.
struct SessionFigures {
  size_t frames = 0;    // timed in every run
  size_t onFrames = 0;  // of them with rasterising on
  double mean = 0.0, slowest = 0.0;
  int slowestAt = -1;
  double slowestWall = 0.0;       // that frame's wall time (the median)
  double offRatio = 0.0;          // the same ratio over the frames with rasterising off
  std::vector<double> runRatios;  // each run's own slowest over its mean (rasterising on)
  int overWall = 0;               // frames of all runs with processor time over wall time
  bool framesDiffer = false;      // the runs timed different numbers of frames
};

SessionFigures Figures(const std::vector<RunFrames>& runs) {
  SessionFigures f;
  f.frames = runs[0].ms.size();
  for (const RunFrames& r : runs) {
    f.framesDiffer = f.framesDiffer || r.ms.size() != f.frames;
    f.frames = std::min(f.frames, r.ms.size());
  }
  double sum[2] = {0.0, 0.0}, most[2] = {0.0, 0.0};
  size_t count[2] = {0, 0};
  std::vector<double> each(runs.size());
  for (size_t i = 0; i < f.frames; ++i) {
    for (size_t k = 0; k < runs.size(); ++k) each[k] = runs[k].cpuMs[i];
    const double m = Median(each);
    const int on = runs[0].raster[i] ? 1 : 0;
    sum[on] += m;
    ++count[on];
    if (m > most[on]) {
      most[on] = m;
      if (on) f.slowestAt = (int)i;
    }
  }
  if (f.slowestAt >= 0) {
    for (size_t k = 0; k < runs.size(); ++k) each[k] = runs[k].ms[(size_t)f.slowestAt];
    f.slowestWall = Median(each);
  }
  f.onFrames = count[1];
  f.mean = count[1] ? sum[1] / (double)count[1] : 0.0;
  f.slowest = most[1];
  f.offRatio = count[0] && sum[0] > 0 ? most[0] / (sum[0] / (double)count[0]) : 0.0;
  for (const RunFrames& r : runs) {
    double s = 0.0, m = 0.0;
    size_t n = 0;
    for (size_t i = 0; i < r.ms.size(); ++i) {
      f.overWall += CpuOverWall(r.cpuMs[i], r.ms[i]);
      if (!r.raster[i]) continue;
      s += r.cpuMs[i], ++n, m = std::max(m, r.cpuMs[i]);
    }
    f.runRatios.push_back(n && s > 0 ? m / (s / (double)n) : 0.0);
  }
  return f;
}

// The sessions the build made, the demo first; or those named (a name stands for sessions/NAME.zpad).
std::vector<std::string> Sessions(const std::vector<std::string>& named) {
  const fs::path folder = fs::path(Z_DEMO_FILE).parent_path();
  std::vector<std::string> sessions;
  for (const std::string& n : named)
    sessions.push_back(n.find('/') == std::string::npos && n.find(".zpad") == std::string::npos
                           ? (folder / (n + ".zpad")).string()
                           : n);
  if (!named.empty()) return sessions;
  std::error_code error;
  for (const fs::directory_entry& e : fs::directory_iterator(folder, error))
    if (e.path().extension() == ".zpad" && e.path() != fs::path(Z_DEMO_FILE)) sessions.push_back(e.path().string());
  std::sort(sessions.begin(), sessions.end());
  sessions.insert(sessions.begin(), Z_DEMO_FILE);
  return sessions;
}

int Sweep(const std::string& disc, int runs, const std::vector<std::string>& named) {
  bench::PrintClockProbe("before");
  std::printf("every session that plays the test mission, %d runs each (a process each, one after another): each "
              "frame's time the median of its runs; the demo's first run in full first\n",
              runs);
  struct Row {
    std::string name;
    SessionFigures f;
    int runs;
  };
  std::vector<Row> rows;
  std::vector<std::string> noMission;
  double ghzLow = 1e30, ghzHigh = 0.0;
  for (const std::string& session : Sessions(named)) {
    const std::string name = fs::path(session).stem().string();
    std::vector<RunFrames> done;
    for (int k = 0; k < runs; ++k) {
      std::string out;
      const int status = bench::RunSelf({disc, session, "frames"}, &out);
      RunFrames run;
      if (!ParseRun(out, &run)) {
        if (k == 0 && status == 1) break;  // a session that never reaches the mission
        std::printf("  %s: run %d printed no frames (exit status %d)\n", name.c_str(), k + 1, status);
        continue;
      }
      for (double g : run.ghz)
        if (g > 0) ghzLow = std::min(ghzLow, g), ghzHigh = std::max(ghzHigh, g);
      if (k == 0 && session == Z_DEMO_FILE) std::printf("%s", run.table.c_str());
      done.push_back(std::move(run));
    }
    if (done.empty()) {
      noMission.push_back(name);
      continue;
    }
    rows.push_back(Row{name, Figures(done), (int)done.size()});
  }
  std::printf("each session's frames with rasterising on, each frame's time the main thread's processor time in it, "
              "the median of its %d runs:\n",
              runs);
  std::printf("  %-12s %7s %9s %10s %8s %8s %10s  %-22s %9s %8s\n", "session", "frames", "mean ms", "slowest ms",
              "at frame", "its wall", "most/mean", "each run's most/mean", "off: m/m", "cpu>wall");
  double worst = 0.0;
  std::string worstName;
  int worstAt = -1, overWall = 0, fewestRuns = runs;
  for (const Row& row : rows) {
    const SessionFigures& f = row.f;
    const double ratio = f.mean > 0 ? f.slowest / f.mean : 0.0;
    std::string eachRun;
    for (double x : f.runRatios) {
      char b[16];
      std::snprintf(b, sizeof b, "%s%.2f", eachRun.empty() ? "" : " ", x);
      eachRun += b;
    }
    std::printf("  %-12s %7zu %9.3f %10.3f %8d %8.3f %8.2f x  %-22s %7.2f x %8d%s\n", row.name.c_str(), f.onFrames,
                f.mean, f.slowest, f.slowestAt, f.slowestWall, ratio, eachRun.c_str(), f.offRatio, f.overWall,
                f.framesDiffer ? "  (the runs timed different numbers of frames: the fewest taken)"
                : row.runs < runs ? "  (a run failed: the others taken)"
                                  : "");
    fewestRuns = std::min(fewestRuns, row.runs);
    overWall += f.overWall;
    if (ratio > worst) worst = ratio, worstName = row.name, worstAt = f.slowestAt;
  }
  if (!noMission.empty()) {
    std::printf("  not timed (no mission played):");
    for (const std::string& n : noMission) std::printf(" %s", n.c_str());
    std::printf("\n");
  }
  if (ghzLow <= ghzHigh) std::printf("  the runs' clock probes: %.2f-%.2f GHz\n", ghzLow, ghzHigh);
  if (overWall == 0)
    std::printf("  check: the main thread's processor time is within its wall time in every frame of every run\n");
  else
    std::printf("  check FAILED: the main thread's processor time is over its wall time in %d frames\n", overWall);
  if (rows.empty())
    std::printf("goal: every session's slowest frame at most %.1f x its mean frame: no session played its mission: "
                "MISSED\n",
                kGoalSlowestOverMean);
  else
    std::printf("goal: every session's slowest frame at most %.1f x its mean frame (processor time, each frame the "
                "median of %d runs): most %.2f x (%s, frame %d): %s\n",
                kGoalSlowestOverMean, runs, worst, worstName.c_str(), worstAt,
                fewestRuns < 3 ? "not judged (fewer than 3 runs)" : worst <= kGoalSlowestOverMean ? "met" : "MISSED");
  bench::PrintClockProbe("after");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--runs") {
    const int runs = args.size() > 1 ? std::max(1, std::atoi(args[1].c_str())) : kDefaultRuns;
    return Sweep(Z_DISC_DIR, runs, std::vector<std::string>(args.begin() + std::min<size_t>(2, args.size()), args.end()));
  }
  bool hash = false, each = false;
  for (size_t a = 2; a < args.size(); ++a) {
    hash = hash || args[a] == "hash";
    each = each || args[a] == "frames";
  }
  return RunOnce(args[0], args.size() > 1 ? args[1] : Z_DEMO_FILE, hash, each);
}
