// Host launcher: reads the host settings, hands them to the stand-ins and starts the game's
// own entry function, which never returns: the program ends through the console's ways
// out (power off, return to the menu, restart).
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "core/boot_all.h"
#include "core/cdvd.h"
#include "core/gameroot.h"
#include "core/qornheap.h"
#include "core/qornrand.h"
#include "game/unittestmgr.h"
#include "platform/audio/ai.h"
#include "platform/audio/aihost.h"
#include "platform/dvd/dvd.h"
#include "platform/gx/gxstandin.h"
#include "platform/host/hostsettings.h"
#include "platform/nand/nand.h"
#include "platform/os/consolemem.h"
#include "platform/os/os.h"
#include "platform/os/osreset.h"
#include "platform/pad/padhost.h"
#include "platform/sc/sc.h"
#include "platform/snd/snd.h"
#include "platform/vi/vihost.h"
#include "resources/sifstreamer_ee_stream.h"
#include "save/savegame_include.h"

namespace {

HostSettings sSettings;
s64 sFrames = 0;
bool sFramesDone = false;
bool sScreenshotDone = false;
// The replay parted from its recording: the run fails with this status however it ends.
bool sParted = false;
constexpr int kPartedStatus = 3;
// A headless run is looked at only in its screenshot: its pictures are drawn from this frame
// on (a second before the last, so what builds on earlier pictures has settled); -1: all.
constexpr s64 kDrawnFrames = 60;
s64 sDrawFrom = -1;

// Runs a step whose failure ends the program: the console lines it prints go to stdout as
// usual when it succeeds, and to stderr when it fails.
template <typename F>
bool FatalStep(F step) {
  std::string lines;
  OSSetReportSink([](const char* text, void* user) { static_cast<std::string*>(user)->append(text); }, &lines);
  OSSetReportQuiet(true);
  const bool ok = step();
  OSSetReportQuiet(false);
  OSSetReportSink(nullptr, nullptr);
  if (ok) {
    std::fputs(lines.c_str(), stdout);
  } else {
    std::string text;
    size_t start = 0;
    for (size_t nl; (nl = lines.find('\n', start)) != std::string::npos; start = nl + 1)
      text += "zendrabo: " + lines.substr(start, nl + 1 - start);
    if (start < lines.size()) text += "zendrabo: " + lines.substr(start) + "\n";
    std::fputs(text.c_str(), stderr);
  }
  std::fflush(ok ? stdout : stderr);
  return ok;
}

// A recording is written out when the program dies of a signal; the signal then takes
// its course through the handler that was there before.
constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction sPrevious[std::size(kFatalSignals)];

void OnFatalSignal(int sig) {
  PadHost_FlushRecordingFromSignal();
  for (size_t i = 0; i < std::size(kFatalSignals); ++i)
    if (kFatalSignals[i] == sig) sigaction(sig, &sPrevious[i], nullptr);
  raise(sig);
}

void CatchFatalSignals() {
  struct sigaction sa = {};
  sa.sa_handler = OnFatalSignal;
  sigemptyset(&sa.sa_mask);
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) sigaction(kFatalSignals[i], &sa, &sPrevious[i]);
  std::atexit(PadHost_FlushRecording);
}

// Everything the host opened is closed before the process ends or starts again.
void CloseHost() {
  PadHost_StopSession();
  AIReset();  // closes the audio device before SDL2 goes
  PadHost_CloseSDL();
  VIHost_Close();
  Heap_DumpLowWater();
}

void Restart(u32) {
  CloseHost();
  OSHost_Reexecute();
}

// Writes the picture asked for (the last frame shown), once; the run was for the picture:
// it fails without it.
void WriteScreenshot() {
  if (sSettings.screenshot.empty() || sScreenshotDone) return;
  sScreenshotDone = true;
  VIHost_SetScreenshot(sSettings.screenshot.c_str(), 0);
  if (!FatalStep(VIHost_WriteScreenshot)) {
    CloseHost();
    std::exit(1);
  }
}

// A run that ends (the game powered off) before its frame count or its replay's end gets its
// picture of the last frame shown.
void Leave() {
  WriteScreenshot();
  CloseHost();
  if (sParted) {
    std::fflush(nullptr);
    std::exit(kPartedStatus);
  }
  OSHost_Exit();
}

// The frame boundary, after every retrace.
void OnRetrace(u32) {
  // The boundary of the remote's session. A session that records, or replays a recording
  // made so, also hands the disc's reads to the game here, at the boundaries the recording
  // wrote down, and waits for the flash's calls: a recording made at the host's own pace
  // replays the same.
  PadHost_Frame();
  // At a fixed frame rate the disc keeps step with the frames: the reads under way finish
  // before the next frame starts (at most a second), so a run reads its files in the same
  // frames every time.
  // So do the flash's calls: a save or a load ends in the same frame every time. And the
  // sound's streams: their rings are filled before the frame's output is mixed, so a frame
  // mixes the same every time.
  if (sSettings.fps > 0.0) {
    streamWaitSettled(1000);
    NANDHost_WaitIdle(1000);
    SNDHost_WaitStreamsFilled(1000);
  }
  // Without an audio device nothing pulls the sound: one frame's worth per frame.
  AIHost_Frame(sSettings.fps > 0.0 ? 1.0 / sSettings.fps : 1.0 / 60.0);
  if (VIHost_QuitRequested()) OSHost_PressPower();
  ++sFrames;
  if (sDrawFrom >= 0 && sFrames >= sDrawFrom) {
    GXStandIn_SetRasterEnabled(true);
    sDrawFrom = -1;
  }
  // A headless replay that ends where it parts from its recording ends the run there, whatever
  // frame count was given (what follows is not what the recording holds), its picture of the
  // frame after it drawn.
  if (!sSettings.replay.empty() && !sParted && PadHost_ReplayParted()) {
    sParted = true;
    if (sSettings.headless && !sSettings.replayGoesOn && !sFramesDone) {
      sSettings.frames = sFrames + 1;
      if (sDrawFrom >= 0) {
        GXStandIn_SetRasterEnabled(true);
        sDrawFrom = -1;
      }
    }
  }
  // The demo in a window hands the remote to the player once its session has ended; a headless
  // replay (the demo's or another) without a frame count ends with it.
  if (!sSettings.replay.empty() && PadHost_ReplayFinished() && !sFramesDone) {
    if (sSettings.demo && !sSettings.headless) {
      PadHost_StopSession();
      sSettings.demo = false;
    } else if (sSettings.headless && sSettings.frames < 0) {
      sSettings.frames = sFrames;
    }
  }
  if (sSettings.frames >= 0 && !sFramesDone && sFrames >= sSettings.frames) {
    sFramesDone = true;
    WriteScreenshot();
  }
  // The press is repeated at every retrace until the game takes it: a count that ends during the
  // start-up's own retraces comes before the game has installed its power callback.
  if (sFramesDone) OSHost_PressPower();
}

// The folder of the running program (for the files the build puts beside it).
std::filesystem::path ProgramFolder() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path(ec) : self.parent_path();
}

// The demo's flash: the given empty folder, or demo-flash beside the program emptied; it gets
// the files of an earlier boot, so the demo's session is not asked whether to make save files
// and never writes into the player's. False with a console line when it cannot be made.
bool PrepareDemoFlash(std::string* flash) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (flash->empty()) {
    *flash = (ProgramFolder() / "demo-flash").string();
    fs::remove_all(*flash, ec);
  }
  fs::create_directories(*flash + "/home", ec);
  fs::create_directories(*flash + "/tmp", ec);
  for (const SaveGameFlashFile& f : SaveGame_EarlierBootFiles()) {
    std::ofstream out(*flash + f.path, std::ios::binary);
    if (!out.write(f.bytes.data(), (std::streamsize)f.bytes.size())) {
      std::fprintf(stderr, "zendrabo: cannot write the demo's flash file %s%s\n", flash->c_str(), f.path.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  if (!HostSettings_Parse(argc, argv, &sSettings, &error)) {
    std::fprintf(stderr, "zendrabo: %s\n%s", error.c_str(), kHostUsage);
    return 2;
  }
  if (sSettings.help) {
    std::printf("%s\n%s", kHostUsage, PadHost_KeyMap().c_str());
    return 0;
  }
  if (!HostSettings_CheckPaths(sSettings, &error)) {
    std::fprintf(stderr, "zendrabo: %s\n", error.c_str());
    return 2;
  }
  if (!sSettings.root.empty()) {
    Game_RegisterRoots();
    if (!Game_FindRoot(sSettings.root.c_str())) {
      std::string names;
      for (u32 i = 0; i < UnittestMgr_NumEntries(); ++i) names += std::string("  ") + UnittestMgr_Entry(i)->Name() + "\n";
      u32 count = 0;
      UnittestRoot* const* development = Game_DevelopmentRoots(&count);
      for (u32 i = 0; i < count; ++i) names += std::string("  ") + development[i]->Name() + " (development)\n";
      std::fprintf(stderr, "zendrabo: no root is named %s; the roots are:\n%s", sSettings.root.c_str(), names.c_str());
      return 2;
    }
    Game_SetStartRoot(sSettings.root.c_str());
  }
  Game_SetChooser(sSettings.chooser);
  if (sSettings.demo) {
    sSettings.replay = (ProgramFolder() / "sessions" / (sSettings.demoSession + ".zpad")).string();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(sSettings.replay, ec)) {
      std::fprintf(stderr, "zendrabo: no demo session \"%s\" (%s)\n", sSettings.demoSession.c_str(),
                   sSettings.replay.c_str());
      return 2;
    }
    if (!PrepareDemoFlash(&sSettings.flash)) return 1;
  }
  OSHost_SetCommandLine(argc, argv);
  if (!sSettings.disc.empty()) DVDSetRoot(sSettings.disc.c_str());
  if (!sSettings.flash.empty()) NANDSetRoot(sSettings.flash.c_str());
  if (sSettings.language >= 0) SCSetLanguage((u8)sSettings.language);
  if (sSettings.seed >= 0) QornRand_FixSeed((u32)sSettings.seed);
  OSInit();
  ConsoleMem::MapHostHeap();
  Mem_InitMainHeaps();
  CDVD_SetStreamCreate(streamCreateEx);  // the reader threads live above the disc layer

  // ZENDRABO_GX_BASELINE=1 draws with the rasteriser's baseline pixel loops on a processor
  // with AVX2 too, as a machine without it would (they give the same pictures).
  if (const char* baseline = std::getenv("ZENDRABO_GX_BASELINE"); baseline && *baseline && std::strcmp(baseline, "0"))
    GXStandIn_SetBaselinePixelLoops(true);
  GXStandIn_SetRasterThreads(HostSettings_RasterThreads(sSettings, std::thread::hardware_concurrency()));
  if (VIHost_Open(sSettings.headless, "Zendrabo")) {
    PadHost_OpenSDL();
    AIHost_UseDevice(true);  // sound through SDL2 while a window is shown
  }
  if (sSettings.fps > 0.0) {
    PadHost_SetFixedFrameTime((OSTime)std::llround(OS_TIMER_CLOCK / sSettings.fps));
    VIHost_SetPacing(sSettings.demo && !sSettings.headless);  // the demo in a window runs in time
  }
  // A recording carries the disc it was made on; a replay is of a recording made on this one.
  if (!sSettings.replay.empty() || !sSettings.record.empty()) PadHost_SetDiscIdentity(DVDHost_DiscIdentity());
  PadHost_SetReplayGoesOn(sSettings.replayGoesOn);
  if (!sSettings.replay.empty() && !FatalStep([] { return PadHost_StartReplay(sSettings.replay.c_str()); })) return 1;
  if (!sSettings.record.empty() && !FatalStep([] { return PadHost_StartRecording(sSettings.record.c_str()); }))
    return 1;
  if (sSettings.headless) {
    const s64 last = sSettings.frames >= 0       ? sSettings.frames
                     : !sSettings.replay.empty() ? (s64)PadHost_ReplayFrames() + 1
                                                 : -1;
    if (last > kDrawnFrames) {
      sDrawFrom = last - kDrawnFrames;
      GXStandIn_SetRasterEnabled(false);
    }
  }
  CatchFatalSignals();
  PadHost_Connect(0, true);  // the first remote is there from the start
  VIHost_SetRetraceHook(OnRetrace);
  static const OSProcessActions kActions = {Restart, Leave, Leave};
  OSHost_SetProcessActions(&kActions);

  Zendrabo::main();
}
