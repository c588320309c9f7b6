// A whole frame of the test mission on one core: the game flow's frame (the world's
// simulation with the hero running back and forth, the scene, the overlay) and the swap with
// the software rasteriser drawing 640 x 480, over the test disc the build made.
//
// The game runs headless as the launcher runs it at a fixed 60 frames a second: the reader
// threads, each frame waiting until the disc has settled, a console that has saved before.
// The remote presses its way into the mission (not timed): A 2 s into each warning page, PLUS
// in the title world, A in the main menu. Then the stick runs the hero forward and back for
// ten seconds; those frames are timed, every other one with rasterising off as the reference
// (the simulation and the renderer's own work). Goal: under 8 ms a frame with rasterising on.
//
// Usage: bench_frame [disc folder]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/boot_all.h"
#include "core/cdvd.h"
#include "core/gameroot.h"
#include "core/job.h"
#include "core/memdelay.h"
#include "core/qornheap.h"
#include "core/qornsys_wii.h"
#include "core/wii_hbm.h"
#include "game/unittestgame.h"
#include "platform/dvd/dvd.h"
#include "platform/gx/gxstandin.h"
#include "platform/nand/nand.h"
#include "platform/os/os.h"
#include "platform/os/ostime.h"
#include "platform/pad/padhost.h"
#include "platform/vi/vihost.h"
#include "player/playermgr.h"
#include "render/gl.h"
#include "resources/sifstreamer_ee_stream.h"
#include "save/savegame.h"
#include "save/savegame_include.h"

namespace fs = std::filesystem;

namespace {

constexpr float kFps = 60.0f;
constexpr int kTimedFrames = 600;
constexpr int kTurnFrames = 90;  // the stick turns from forward to back and again
constexpr double kGoalMs = 8.0;

constexpr int Secs(float s) { return (int)(s * kFps + 0.5f); }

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

// One frame as the launcher runs it at a fixed rate, with the remote's buttons held and its
// stick pushed up by y.
void Frame(u32 buttons = 0, float y = 0.0f) {
  PadHostState pad = PadHost_GetState(0);
  pad.buttons = buttons;
  pad.stickY = y;
  PadHost_SetState(0, pad);
  OSAdvanceManualTime(OSSecondsToTicks(1.0f / kFps));
  Kestrune_RunFrame(Kestrune_Mainloop);
  for (int i = 0; i < 4000 && !streamIsSettled(); ++i) std::this_thread::sleep_for(std::chrono::microseconds(250));
}

// Frames until the game flow is in the state (at most a minute); true when it is.
bool Reach(unsigned state) {
  for (int i = 0; i < Secs(60.0f) && gtheUTGame.mState != state; ++i) Frame();
  return gtheUTGame.mState == state;
}

void Wait(float seconds) {
  for (int i = 0; i < Secs(seconds); ++i) Frame();
}

struct Times {
  std::vector<double> ms;
  double Median() {
    if (ms.empty()) return 0.0;
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
  }
  double Mean() const {
    double sum = 0.0;
    for (double m : ms) sum += m;
    return ms.empty() ? 0.0 : sum / (double)ms.size();
  }
};

struct Result {
  Times on, off;
  bool inMission = false;
  float distance = 0.0f;  // the hero's way along the ground over the timed frames
  unsigned state = 0;     // the game flow's state where the way into the mission ended
};

// From power-on: into the mission, then the timed frames.
Result Run(const std::string& disc) {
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
  PadHostState pad;
  pad.nunchuk = true;
  PadHost_SetState(0, pad);
  PadHost_Connect(0, true);
  PadHost_Frame();

  const UTGame& g = gtheUTGame;
  for (unsigned warning : {UTGame::kStrapWarning, UTGame::kNunchukWarning}) {
    if (!Reach(warning)) break;
    Wait(2.0f);
    Frame(KPAD_BUTTON_A);
  }
  if (Reach(UTGame::kTitleRunMission)) {
    Wait(1.0f);
    Frame(KPAD_BUTTON_PLUS);
    Wait(1.0f);
    Frame(KPAD_BUTTON_A);
    if (Reach(UTGame::kRun)) Wait(1.0f);
  }
  r.state = g.mState;
  r.inMission = g.mState == UTGame::kRun && PlayerMgr::GetPersonSim(0);
  if (r.inMission) {
    V_t last = *PlayerMgr::GetPos(0);
    for (int i = 0; i < 2 * kTimedFrames; ++i) {
      const bool raster = (i & 1) == 0;
      GXStandIn_SetRasterEnabled(raster);
      const auto t0 = std::chrono::steady_clock::now();
      Frame(0, (i / kTurnFrames) % 2 ? -1.0f : 1.0f);
      (raster ? r.on : r.off)
          .ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      const V_t p = *PlayerMgr::GetPos(0);
      r.distance += std::hypot(p.x - last.x, p.z - last.z);
      last = p;
    }
  }
  fs::remove_all(flash);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string disc = argc > 1 ? argv[1] : Z_DISC_DIR;
  OSInit();
  Mem_InitMainHeaps();
  Result r = Run(disc);
  if (!r.inMission) {
    std::printf("bench_frame: the way into the mission over %s ended in state %u\n", disc.c_str(), r.state);
    return 1;
  }
  const double on = r.on.Median(), off = r.off.Median();
  std::printf("test mission frame, 640 x 480, %zu + %zu frames of 1/60 s, one core (the hero ran %.1f units)\n",
              r.on.ms.size(), r.off.ms.size(), r.distance);
  std::printf("  %-28s %8.3f ms median, %.3f ms mean (goal under %.1f ms): %s\n", "rasterising on", on, r.on.Mean(),
              kGoalMs, on < kGoalMs ? "met" : "MISSED");
  std::printf("  %-28s %8.3f ms median, %.3f ms mean (%.0f%% of the frame)\n", "rasterising off (reference)", off,
              r.off.Mean(), on > 0.0 ? 100.0 * off / on : 0.0);
  return 0;
}
