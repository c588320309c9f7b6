// A session recorded as a player records one: in a window (Xvfb's), at the host's own pace
// (every frame as long as the host took, the disc's reads finishing whenever they do), with the
// sound pulled by an audio device. A player boots, starts a new game and runs the hero across a
// cell boundary; a first game goes to the lever and about; a game is saved, continued from the
// title and its hero left standing. The launcher replays each recording headless: no checkpoint
// of it may differ from the recorded one.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/boot_all.h"
#include "core/cdvd.h"
#include "core/gameroot.h"
#include "core/job.h"
#include "core/memdelay.h"
#include "core/wii_hbm.h"
#include "game/unittestgame.h"
#include "game/unittestmgr.h"
#include "platform/audio/aihost.h"
#include "platform/dvd/dvd.h"
#include "platform/nand/nand.h"
#include "platform/pad/kpad.h"
#include "platform/pad/padhost.h"
#include "platform/vi/vihost.h"
#include "player/player.h"
#include "player/playermgr.h"
#include "render/gl.h"
#include "resources/db.h"
#include "resources/sifstreamer_ee_stream.h"
#include "save/gamestate.h"
#include "save/savegame.h"
#include "save/savegame_include.h"
#include "tests/game/threads/bootfixture.h"
#include "tests/game/threads/xserver.h"
#include "tests/support/systemfixture.h"
#include "tests/support/tempfiles.h"
#include "tests/support/tempflash.h"
#include "ui/overlay.h"

#ifdef Z_ASAN
#include <sanitizer/lsan_interface.h>
#endif

// What the desktop's libraries under SDL (the bus, the X server's connection) keep for the
// process is theirs, not a leak of the game's: the leak check leaves the blocks made while the
// window is open alone (the game's own live in the console's memory), and the bus library's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

#ifdef Z_ASAN
void LeakChecksOff() { __lsan_disable(); }
void LeakChecksOn() { __lsan_enable(); }
#else
void LeakChecksOff() {}
void LeakChecksOn() {}
#endif

// A drive as slow as a disc once the mission loads: every read takes a while, so that reads
// arrive frames after they were asked for, at times of the drive's own.
std::atomic<bool> sSlowDrive{false};
void SlowRead(s32, u32, u32, void*) {
  if (sSlowDrive.load(std::memory_order_relaxed)) std::this_thread::sleep_for(std::chrono::milliseconds(25));
}

// The launcher's frame boundary in a window: the remote's and the session's, then the sound
// (pulled by the device when one is open).
void WindowRetrace(u32) {
  PadHost_Frame();
  AIHost_Frame(1.0 / 60.0);
}

class WindowSession : public SystemFixture {
 protected:
  void SetUp() override {
    mX = std::make_unique<XServer>();
    if (mX->Display().empty()) GTEST_SKIP() << "Xvfb could not be started (tools/deps.sh installs it): no window";
    setenv("DISPLAY", mX->Display().c_str(), 1);
    LeakChecksOff();
    mLeakChecksOff = true;
    setenv("SDL_AUDIODRIVER", "dummy", 1);  // a device that pulls the sound at its own pace
    mFlash = std::make_unique<TempFlash>();
    if (SavedBefore())
      for (const SaveGameFlashFile& f : SaveGame_EarlierBootFiles()) mFlash->Put(f.path, f.bytes);
    DVDSetRoot(Z_TEST_DISC);
    CDVD_SetStreamCreate(streamCreateEx);
    SystemFixture::SetUp();
    mSystemUp = true;
    OSSetManualTime(false);
    Kestrune_vFPS = 0.0f;  // the frame time is measured
    Kestrune_vScreenW = 640.0f;
    Kestrune_vScreenH = 480.0f;
    ASSERT_TRUE(VIHost_Open(false, "Zendrabo")) << "no window on " << mX->Display();
    PadHost_OpenSDL();
    AIHost_UseDevice(true);
    mPath = TempPath("window_session_");
    ASSERT_TRUE(PadHost_StartRecording(mPath.c_str())) << mCapture->Text();
    PadHostState pad;
    pad.nunchuk = true;
    PadHost_SetState(0, pad);
    PadHost_Connect(0, true);
    VIHost_SetRetraceHook(WindowRetrace);
    sSlowDrive = false;
    DVDTest_SetReadObserver(SlowRead, nullptr);
    wiiglInit();
    HBMmgr::Create();
    Game_RegisterRoots();
    JobLib_Flush();
    mJob = Job__New(Game_New, 0);
    Job__New(MemDelay_New, 0);
  }

  void TearDown() override {
    Close();
    if (mLeakChecksOff) LeakChecksOn();
  }

  void Close() {
    if (!mSystemUp) return;
    PadHost_StopSession();
    if (mJob) {
      UTGame& g = gtheUTGame;
      if (g.mpCityMgr || (g.mState >= UTGame::kTitleLoadMission && g.mState <= UTGame::kTitleRunMission)) {
        g.SwitchState(UTGame::kTitleEndToTitle, 0);
        for (int i = 0; i < 400 && g.mState != UTGame::kTitleLoadTitle; ++i) Kestrune_RunFrame(Kestrune_Mainloop);
      }
      GameRoot* root = static_cast<GameRoot*>(mJob->userData);
      if (root && root->running) root->running->Destroy();
      DB_Delete();
      JobLib_Flush();
      HBMmgr::Destroy();
    }
    DVDTest_SetReadObserver(nullptr, nullptr);
    VIHost_SetRetraceHook(nullptr);
    AIHost_UseDevice(false);
    PadHost_CloseSDL();
    VIHost_Close();
    SystemFixture::TearDown();
    mFlash.reset();
    std::remove(mPath.c_str());
  }

  // The player's way through the boot and the title: A now and then once a warning page has
  // shown for a while, A a second after the question to make the save files (on a first boot),
  // PLUS in the title world, A in the main menu. False (no buttons) in any other state.
  bool BootButtons(u32* buttons) {
    const UTGame& g = gtheUTGame;
    const SaveGame* save = GameState::pGS ? GameState::pGS->mpSaveGame : nullptr;
    const bool question = save && save->mMenuShown == kSaveMenuBootNoData;
    if (question || g.mState == UTGame::kTitleRunMission) {
      if (mPressAt < 0.0) mPressAt = mGameTime;
      const double t = mGameTime - mPressAt;
      if (question)
        *buttons = t > 1.0 && t < 1.1 ? KPAD_BUTTON_A : 0;
      else if (!Overlay::IsMainMenu())
        *buttons = t > 0.5 && t < 0.6 ? KPAD_BUTTON_PLUS : 0;
      else
        *buttons = t > 1.5 && t < 1.6 ? KPAD_BUTTON_A : 0;
      mAsked = mAsked || question;
      return true;
    }
    mPressAt = -1.0;
    if (g.mState != UTGame::kStrapWarning && g.mState != UTGame::kNunchukWarning) return false;
    // A, a tenth of a second in every half, once the page has shown for a while.
    *buttons = g.mStep == 3 && g.mStateTimer > 1.6f && std::fmod(mGameTime, 0.5) < 0.1 ? KPAD_BUTTON_A : 0;
    return true;
  }

  // Whether the flash holds the files of an earlier boot (else the boot asks to make them).
  virtual bool SavedBefore() const { return true; }

  // One frame as the launcher runs it, with these buttons held and the stick where it is.
  void Frame(u32 buttons = 0, float stickX = 0.0f, float stickY = 0.0f) {
    PadHostState pad = PadHost_GetState(0);
    pad.buttons = buttons;
    pad.stickX = stickX;
    pad.stickY = stickY;
    PadHost_SetState(0, pad);
    Kestrune_RunFrame(Kestrune_Mainloop);
    mGameTime += Kestrune_vDelta;
    ++mFrames;
  }

  // The launcher replays the recording headless over a flash as it was at the start; the
  // number of its checkpoints that differ from the recorded ones (-1: it did not finish), with
  // what went wrong in `why`.
  int ReplayedDifferences(std::string* why) {
    const std::string flash = TempPath("window_session_flash_");
    std::filesystem::create_directories(flash + "/home");
    std::filesystem::create_directories(flash + "/tmp");
    if (SavedBefore())
      for (const SaveGameFlashFile& f : SaveGame_EarlierBootFiles())
        std::ofstream(flash + f.path, std::ios::binary).write(f.bytes.data(), (std::streamsize)f.bytes.size());
    const std::string out = TempPath("window_session_replay_");
    const std::string cmd = std::string(ZENDRABO_EXE) + " --headless --disc " + Z_TEST_DISC + " --flash " + flash +
                            " --replay " + mPath + " --frames " + std::to_string(mFrames + 5) + " > " + out + " 2>&1";
    const int status = std::system(cmd.c_str());
    const std::string log = ReadWholeFile(out);
    std::filesystem::remove_all(flash);
    std::remove(out.c_str());
    int differences = 0;
    for (size_t at = log.find("differs from the recording"); at != std::string::npos;
         at = log.find("differs from the recording", at + 1))
      ++differences;
    *why = log.substr(log.find("pad:") == std::string::npos ? 0 : log.find("pad:"), 3000);
    if (status != 0 || log.find("replay finished") == std::string::npos) return -1;
    if (log.find("no longer follows") != std::string::npos) return differences + 1000000;
    return differences;
  }

  std::unique_ptr<XServer> mX;
  bool mLeakChecksOff = false;
  bool mSystemUp = false;
  std::unique_ptr<TempFlash> mFlash;
  std::string mPath;
  Job* mJob = nullptr;
  double mGameTime = 0.0;
  int mFrames = 0;
  double mPressAt = -1.0;  // when the page or menu to answer showed
  bool mAsked = false;     // the boot asked to make the save files
};

// The stick (x right, y up) that moves player 1 along a level direction d: the stick at angle a
// moves it along cos a * right - sin a * forward of its camera basis. A stick pulled back past
// about three quarters crouches the hero instead of running it, so a way towards the camera is
// taken with the stick held short of that (the hero walks it).
void StickToward(const V_t& d, float* x, float* y) {
  const Player* p = PlayerMgr::GetPlayer(0);
  if (!p) return;
  const V_t& r = p->mBasisRight;
  const V_t& f = p->mBasisForward;
  const float rl = std::sqrt(r.x * r.x + r.z * r.z), fl = std::sqrt(f.x * f.x + f.z * f.z);
  if (rl < 1e-3f || fl < 1e-3f) return;
  const float c = (d.x * r.x + d.z * r.z) / rl, s = -(d.x * f.x + d.z * f.z) / fl;
  const float len = std::max(std::fabs(c), std::fabs(s));
  if (len < 1e-3f) return;
  *x = c / len, *y = s / len;
  constexpr float kShortOfCrouch = 0.7f;
  if (*y < -kShortOfCrouch) *x *= kShortOfCrouch / -*y, *y = -kShortOfCrouch;
}

std::string CellOf(const V_t& p) {
  return std::to_string((int)std::floor(p.x / 10.0f)) + "_" + std::to_string((int)std::floor(p.z / 10.0f));
}

TEST_F(WindowSession, ARecordingMadeInAWindowAtTheHostsPaceReplaysHeadlessWithEveryCheckpointEqual) {
  const UTGame& g = gtheUTGame;
  // The player: through the boot and the title (BootButtons); in the mission half a turn and a
  // run south into the next cell.
  double runFrom = -1.0;
  std::string cells;
  bool done = false;
  for (int i = 0; i < 20000 && !done; ++i) {
    u32 buttons = 0;
    float x = 0.0f, y = 0.0f;
    if (!BootButtons(&buttons)) switch (g.mState) {
        case UTGame::kLoadMission:
          sSlowDrive = true;
          break;
        case UTGame::kRun:
          if (!PlayerMgr::GetPersonSim(0)) break;
          if (runFrom < 0.0) runFrom = mGameTime;
          {
            const double t = mGameTime - runFrom;
            if (t > 0.5 && t < 1.22) x = -1.0f;  // half a turn
            if (t > 1.6 && t < 3.1) y = 1.0f;    // south, into cell_1_0
            done = t > 3.6;
            const std::string cell = CellOf(*PlayerMgr::GetPos(0));
            if (cells.empty() || cells.substr(cells.rfind(' ') + 1) != cell) cells += " " + cell;
          }
          break;
        default:
          break;
      }
    Frame(buttons, x, y);
  }
  ASSERT_TRUE(done) << "states reached: " << g.mState << "\n" << mCapture->Text();
  // Out of the start cell into the next (0.5 south): cells streamed in and out on the way.
  EXPECT_GE(std::count(cells.begin(), cells.end(), ' '), 2) << cells;
  PadHost_StopSession();
  std::printf("recorded %d frames over %.1f s of game time\n", mFrames, mGameTime);

  // Replayed by the launcher, headless, over a flash as it was.
  std::string why;
  EXPECT_EQ(ReplayedDifferences(&why), 0) << why;
}

// Buttons tapped at given times (seconds) into a stretch of the game: each held a tenth of a
// second, so that a menu reads one press.
u32 Taps(std::initializer_list<std::pair<double, u32>> taps, double t) {
  u32 buttons = 0;
  for (const auto& [at, button] : taps)
    if (t >= at && t < at + 0.1) buttons |= button;
  return buttons;
}

// A game saved and continued: New Game, Save from the pause menu, Quit to title, Continue from
// the main menu, then twenty seconds of a hero left standing, whose random idle draws a number
// every frame it stands. The host stalls now and then, and its own libraries draw from the C
// library's random numbers as they please (here at every stall): nothing of the game may hang
// on them. The replay follows the whole recording.
TEST_F(WindowSession, AContinuedGameWithAStandingHeroReplaysWithEveryCheckpointEqual) {
  const UTGame& g = gtheUTGame;
  u32 rng = 0x9E3779B9u;  // the host's stalls, the same every run
  auto next = [&rng] {
    rng ^= rng << 13, rng ^= rng >> 17, rng ^= rng << 5;
    return rng;
  };
  // 0 the boot and New Game; 1 the mission: Save, then Quit to title; 2 the title: Continue;
  // 3 the continued game: standing.
  int phase = 0;
  double since = -1.0;
  int idles = 0;  // random idles begun while standing
  bool wasIdleAnim = false, done = false;
  for (int i = 0; i < 20000 && !done; ++i) {
    u32 buttons = 0;
    const bool running = g.mState == UTGame::kRun && PlayerMgr::GetPersonSim(0);
    const bool title = g.mState == UTGame::kTitleRunMission;
    if (phase == 0) {
      BootButtons(&buttons);
      if (running) phase = 1, since = mGameTime;
    } else if (phase == 1) {
      // The pause menu's second item (Save), then its fourth (Quit to title).
      buttons = Taps({{0.5, KPAD_BUTTON_PLUS},
                      {1.0, KPAD_BUTTON_DOWN},
                      {1.5, KPAD_BUTTON_A},
                      {3.0, KPAD_BUTTON_PLUS},
                      {3.5, KPAD_BUTTON_DOWN},
                      {4.0, KPAD_BUTTON_DOWN},
                      {4.5, KPAD_BUTTON_DOWN},
                      {5.0, KPAD_BUTTON_A}},
                     mGameTime - since);
      if (title) phase = 2, since = mGameTime;
      if (mGameTime - since > 60.0) break;
    } else if (phase == 2) {
      // PLUS opens the main menu, DOWN moves to Continue once the save files' headers are read,
      // A there continues the saved game.
      const double t = mGameTime - since;
      buttons = Taps({{0.5, KPAD_BUTTON_PLUS}, {2.0, KPAD_BUTTON_DOWN}}, t);
      if (t > 3.0 && ScriptNumber("menu_choice") == 2.0f && std::fmod(t, 1.0) < 0.1) buttons = KPAD_BUTTON_A;
      if (running) phase = 3, since = mGameTime;
      if (t > 60.0) break;
    } else {
      const PersonSim* hero = PlayerMgr::GetPersonSim(0);
      const bool idleAnim = hero && hero->mState == PersonSim::kStateUserAnim;
      idles += idleAnim && !wasIdleAnim;
      wasIdleAnim = idleAnim;
      done = mGameTime - since > 20.0;
    }
    const u32 stall = next() % 100;
    if (stall < 30) {
      (void)std::rand();
      std::this_thread::sleep_for(std::chrono::milliseconds(stall < 3 ? 60 : stall % 12));
    }
    Frame(buttons);
  }
  ASSERT_TRUE(done) << "phase " << phase << ", state " << g.mState << "\n" << mCapture->Text();
  EXPECT_GE(idles, 1) << "the hero left standing began no random idle";
  PadHost_StopSession();
  std::printf("recorded %d frames over %.1f s of game time, %d random idles at the end\n", mFrames, mGameTime, idles);

  std::string why;
  EXPECT_EQ(ReplayedDifferences(&why), 0) << why;
}

class FirstBootWindowSession : public WindowSession {
 protected:
  bool SavedBefore() const override { return false; }
  void SetUp() override {
    WindowSession::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The host's disc as slow as a loaded machine's now and then: the first game's file takes a
    // second and a half to commit.
    NANDFault slow;
    slow.call = NANDCall::Close;
    slow.pathPart = "game1";
    slow.occurrence = 0;
    slow.kind = NANDFaultKind::Slow;
    slow.amount = 1500;
    NANDTest_AddFault(slow);
  }
  void TearDown() override {
    NANDTest_ClearFaults();
    WindowSession::TearDown();
  }
};

// A new player's first game: the boot over an empty flash asks to make the save files (A makes
// them), New Game, then twenty seconds in the mission: to the lever, where the game is saved
// (slowly), and about, across cells that stream in and out. The frames take as long as they
// happen to (a host that stalls now and then), and the sound is pulled by its device as it
// plays. The replay follows the whole recording.
TEST_F(FirstBootWindowSession, AFirstGameRecordedAtVaryingFrameTimesReplaysWithEveryCheckpointEqual) {
  const UTGame& g = gtheUTGame;
  u32 rng = 0x2545F491u;  // the player's own whims, the same every run
  auto next = [&rng] {
    rng ^= rng << 13, rng ^= rng >> 17, rng ^= rng << 5;
    return rng;
  };
  double runFrom = -1.0, changeAt = 0.0;
  float x = 0.0f, y = 0.0f;
  int way = 4;
  double leverAt = -1.0, usedAt = -1.0, southAt = -1.0;  // the lever reached and used; south of z 8
  std::string cells;
  bool done = false;
  for (int i = 0; i < 30000 && !done; ++i) {
    u32 buttons = 0;
    const bool running = !BootButtons(&buttons) && g.mState == UTGame::kRun && PlayerMgr::GetPersonSim(0);
    x = y = 0.0f;
    if (running) {
      // Straight ahead from the start (facing +z) to the lever 8.7 units on, Z uses it (the
      // mission saves there); once used, round to the south and a run into the next cell; then
      // eight seconds of the stick this way and that.
      if (runFrom < 0.0) runFrom = mGameTime;
      const double t = mGameTime - runFrom;
      if (leverAt < 0.0 && t > 0.5) {
        if (PlayerMgr::GetPos(0)->z < 18.5 && t < 8.0)
          y = 1.0f;
        else
          leverAt = t;
      }
      if (leverAt >= 0.0) {
        const double s = t - leverAt;
        if (s > 0.4 && s < 0.6) buttons = KPAD_BUTTON_Z;
        if (usedAt < 0.0 && ScriptNumber("testgrid_lever") == 1234.0f) usedAt = t;
        const double u = usedAt < 0.0 ? -1.0 : t - usedAt;
        // South into the next cell: the stick pushed the way that the player's camera basis (the
        // axes its stick moves along, held while the camera swings) turns into south, whatever
        // the camera did on the way (a fixed stick's way depends on the frames' lengths).
        if (u > 0.5 && southAt < 0.0) {
          if (PlayerMgr::GetPos(0)->z > 8.0 && u < 14.0)
            StickToward({0.0f, 0.0f, -1.0f}, &x, &y);
          else
            southAt = t;
        }
        if (southAt >= 0.0) {
          if (mGameTime >= changeAt) {
            way = (int)(next() % 9);
            changeAt = mGameTime + 0.3 + (next() % 1500) / 1000.0;
          }
          x = (float)(way % 3) - 1.0f, y = (float)(way / 3) - 1.0f;
          if (next() % 40 == 0) buttons = KPAD_BUTTON_A;
        }
        done = southAt >= 0.0 && t - southAt > 8.0;
      }
      const std::string cell = CellOf(*PlayerMgr::GetPos(0));
      if (cells.empty() || cells.substr(cells.rfind(' ') + 1) != cell) cells += " " + cell;
    }
    // A host that stalls now and then: some frames take a few milliseconds more, some many.
    const u32 stall = next() % 100;
    if (stall < 30) std::this_thread::sleep_for(std::chrono::milliseconds(stall < 3 ? 60 : stall % 12));
    Frame(buttons, x, y);
  }
  ASSERT_TRUE(mAsked) << "the boot never asked to make the save files\n" << mCapture->Text();
  ASSERT_TRUE(done) << "states reached: " << g.mState << "\n" << mCapture->Text();
  EXPECT_EQ(ScriptNumber("testgrid_lever"), 1234.0f);
  // The save files made at the boot, and the first game's file saved again at the lever.
  int commits = 0;
  for (const NANDLogEntry& e : NANDTest_Log())
    commits += e.call == NANDCall::Close && e.path.find("game1") != std::string::npos;
  EXPECT_GE(commits, 2);
  EXPECT_GE(std::count(cells.begin(), cells.end(), ' '), 2) << cells;  // the wander may stay in the next cell
  PadHost_StopSession();
  std::printf("recorded %d frames over %.1f s of game time; cells:%s\n", mFrames, mGameTime, cells.c_str());

  std::string why;
  EXPECT_EQ(ReplayedDifferences(&why), 0) << why;
}

}  // namespace
