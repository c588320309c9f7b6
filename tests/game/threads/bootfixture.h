// The whole program headless over a disc folder: the system layer on a manual clock, the run
// loop at a fixed 20 frames a second (or the rate a test sets in mFps before SetUp), with the
// real reader threads (each frame waits until the disc has settled, as the launcher does at a
// fixed rate), the game job and its roots, player 1's remote with its Nunchuk. The rasteriser is off: the frames are run, not looked at.
// Frame() records every state the game flow passes through and the frame it was entered.
#pragma once
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "anim/character.h"
#include "anim/characterdesc.h"
#include "core/boot_all.h"
#include "core/cdvd.h"
#include "core/gameroot.h"
#include "core/job.h"
#include "core/qorncrc32.h"
#include "core/qornrand.h"
#include "core/memdelay.h"
#include "core/wii_hbm.h"
#include "game/unittestgame.h"
#include "game/unittestmgr.h"
#include "person/personsim.h"
#include "person/personsimmgr.h"
#include "player/playermgr.h"
#include "platform/audio/aihost.h"
#include "platform/dvd/dvd.h"
#include "platform/gx/gxstandin.h"
#include "platform/nand/nand.h"
#include "platform/os/osreset.h"
#include "platform/pad/kpad.h"
#include "platform/sc/sc.h"
#include "platform/snd/snd.h"
#include "platform/vi/vihost.h"
#include "render/camera.h"
#include "render/gl.h"
#include "render/gltextmgr.h"
#include "resources/db.h"
#include "resources/sifstreamer_ee_stream.h"
#include "save/gamestate.h"
#include "save/mcmgr_wii.h"
#include "save/savegame.h"
#include "save/savegame_include.h"
#include "script/vm.h"
#include "sound/soundmgr.h"
#include "tests/game/threads/heroinview.h"
#include "tests/game/threads/sessionwatch.h"
#include "tests/support/systemfixture.h"
#include "tests/support/tempfiles.h"
#include "tests/support/tempflash.h"
#include "ui/overlay.h"
#include "ui/overlayelement.h"

// A number the level's scripts keep (-1 while unset).
inline float ScriptNumber(const char* name) {
  const VM::VarType* v = VM::GetVar(Str_Crc32(name));
  return v && v->type == VM::TYPE_NUMBER ? VM::GetNumber(v) : -1.0f;
}

// Persons in use, over all the person pools.
inline int PersonsInUse() {
  int n = 0;
  if (PersonSimMgr::mpMgr)
    for (const auto& pool : PersonSimMgr::mpMgr->maPools) n += pool.mNumInUse;
  return n;
}

// The body a person is drawn with (the name CRC of its full-detail mesh), once its mesh and
// textures have arrived; 0 before (and without a person).
inline u32 DrawnBody(const PersonSim* p) {
  return p && p->mpCharacter && p->mpCharDesc && p->mpCharacter->GetMesh(0) ? (u32)p->mpCharDesc->mesh[0] : 0u;
}

// A position as its three floats' bits, for comparing runs.
inline std::string Bits(const V_t& p) {
  u32 w[3];
  std::memcpy(&w[0], &p.x, 4);
  std::memcpy(&w[1], &p.y, 4);
  std::memcpy(&w[2], &p.z, 4);
  char text[40];
  std::snprintf(text, sizeof text, "%08x %08x %08x", w[0], w[1], w[2]);
  return text;
}

// The share of the shown picture's pixels that are not black (a channel above 16).
inline double NonBlack() {
  std::vector<u8> rgb;
  int w = 0, h = 0;
  if (!VIHost_GetShownFrame(&rgb, &w, &h) || w * h == 0) return 0.0;
  int lit = 0;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) lit += std::max({rgb[i], rgb[i + 1], rgb[i + 2]}) > 16;
  return (double)lit / (w * h);
}

// The first shown overlay element of the type T (in layer order), or null.
template <class T>
inline T* Shown() {
  const Overlay* o = Overlay::mpOverlay;
  if (!o) return nullptr;
  for (int layer = 0; layer < Overlay::kNumLayers; ++layer)
    for (int i = 0; i < o->manLayerCount[layer]; ++i)
      if (OverlayElement* e = o->mapLayer[layer][i]; e && e->IsNomvexType(T::kTypeCrc) && e->IsVisisble())
        return static_cast<T*>(e);
  return nullptr;
}

// The seed the session replays take in place of their recorded one (the environment's
// Z_SESSION_SEED, a number from 0 to 4294967295): the same input played over other random
// draws. False when none is given.
inline bool SessionSeed(u32* seed) {
  const char* text = std::getenv("Z_SESSION_SEED");
  if (!text || !*text) return false;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (*end || text[0] == '-' || v > 0xFFFFFFFFull) {
    ADD_FAILURE() << "Z_SESSION_SEED is not a seed (0 to 4294967295): " << text;
    return false;
  }
  *seed = (u32)v;
  return true;
}

// A replay's checkpoints compared with those of the same test in a fresh process: in that
// child (the environment variable env names the file to write) WriteChildCheckpoints writes
// them and says so (the test ends there); in the first process ExpectSameInFreshProcess runs
// this program again with the filter's tests and compares what the child wrote.
inline bool WriteChildCheckpoints(const char* env, const std::string& checkpoints) {
  const char* out = std::getenv(env);
  if (!out) return false;
  if (std::FILE* f = std::fopen(out, "w")) {
    std::fputs(checkpoints.c_str(), f);
    std::fclose(f);
  }
  return true;
}

inline void ExpectSameInFreshProcess(const char* env, const char* filter, const std::string& checkpoints) {
  // Replayed under another seed (Z_SESSION_SEED), the test checks the play those draws give;
  // that a replay gives the same checkpoints in every process is checked under its own.
  if (u32 seed; SessionSeed(&seed)) return;
  const std::string out = TempPath("replay_");
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const std::string cmd =
      std::string(env) + "=" + out + " " + self + " --gtest_filter=" + filter + " > " + out + ".log 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadWholeFile(out + ".log");
  EXPECT_EQ(ReadWholeFile(out), checkpoints);
  std::remove(out.c_str());
  std::remove((out + ".log").c_str());
}

class BootFixture : public SystemFixture {
 public:
  static constexpr float kFps = 20.0f;
  static constexpr float kDt = 1.0f / kFps;

  // The disc folder the run reads (the build's test disc unless a test changes it first).
  virtual std::string Disc() const { return Z_TEST_DISC; }

  // The flash holds the save files of an earlier boot (without them the storage check asks the
  // player whether to make them).
  virtual bool SavedBefore() const { return true; }

  void SetUp() override {
    // A session replayed in this boot starts from the seed given, if any.
    if (u32 seed; SessionSeed(&seed)) {
      QornRand_FixSeed(seed);
      RecordProperty("seed", std::to_string(seed));
    }
    glTextMgr::ResetCutItems();
    mFlash = std::make_unique<TempFlash>();
    if (SavedBefore())
      for (const SaveGameFlashFile& f : SaveGame_EarlierBootFiles()) mFlash->Put(f.path, f.bytes);
    DVDSetRoot(Disc().c_str());
    CDVD_SetStreamCreate(streamCreateEx);
    SystemFixture::SetUp();  // the disc layer starts the reader threads
    Kestrune_vFPS = mFps;
    Kestrune_vScreenW = 640.0f;
    Kestrune_vScreenH = 480.0f;
    VIHost_SetRetraceHook([](u32) { PadHost_Frame(); });
    // The ways out of the program only count (the game powers off when its flow has ended).
    sPowerOffs = 0;
    gbWiiPowerButtonPressed = 0;
    gbWiiShutdown = 0;
    static const OSProcessActions kCount = {[](u32) {}, [] {}, [] { ++sPowerOffs; }};
    OSHost_SetProcessActions(&kCount);
    wiiglInit();
    GXStandIn_SetRasterEnabled(false);
    HBMmgr::Create();
    Game_RegisterRoots();
    JobLib_Flush();
    mJob = Job__New(Game_New, 0);
    Job__New(MemDelay_New, 0);
    PadHostState pad;
    pad.nunchuk = true;
    Plug(0, pad);
  }

  void TearDown() override {
    EXPECT_EQ(mHidden, "") << "the player's camera lost the hero (each line: what stood between its eye and the hero)";
    if (!mViewedSession.empty()) {
      std::printf("session %s watched: %s\n", mViewedSession.c_str(), mWatch.Figures().c_str());
      EXPECT_EQ(mWatch.Report(), "") << "session " << mViewedSession << " shows what no session should (sessionwatch.h)";
      EXPECT_EQ(ConsoleErrors(), "") << "session " << mViewedSession << " printed error lines";
    }
    EXPECT_EQ(LooksAmiss(), "") << "the persons of session " << mViewedSession << " look alike";
    // Every text the game queued showed whole (a queued text shows 63 characters at most).
    EXPECT_EQ(glTextMgr::CutItems(), 0) << "queued texts cut short (their console lines: \"glTextMgr::print - ...\")";
    // The title world is taken down as the title does it, then the root and the job.
    UTGame& g = gtheUTGame;
    if (g.mpCityMgr || (g.mState >= UTGame::kTitleLoadMission && g.mState <= UTGame::kTitleRunMission)) {
      g.SwitchState(UTGame::kTitleEndToTitle, 0);
      RunUntil([&] { return g.mState == UTGame::kTitleLoadTitle; }, 400);
    }
    if (Root() && Root()->running) Root()->running->Destroy();
    // The game's file data base goes with its job: a next test in this process boots anew.
    DB_Delete();
    JobLib_Flush();
    mJob = nullptr;
    ForgetTheBoot();
    HBMmgr::Destroy();
    VIHost_SetRetraceHook(nullptr);
    OSHost_SetProcessActions(nullptr);
    gbWiiPowerButtonPressed = 0;
    gbWiiShutdown = 0;
    GXStandIn_SetRasterEnabled(true);
    SystemFixture::TearDown();
    mFlash.reset();
    DVDSetRoot(Z_TEST_DISC);
    QornRand_UnfixSeed();
  }

  // What a boot leaves behind it that a program booting once keeps to its end: the storage
  // manager (made at the first use, with the save headers it read and the descriptor it found),
  // the sound manager (its groups' volumes, its banks) and the game-flow root (its state, the
  // worlds it chose, its timers). Made afresh, the next boot in this process starts as the
  // program's first does.
  static void ForgetTheBoot() {
    McMgr_Wii*& storage = Corvanth::Singleton<McMgr_Wii, 10>::m_instance;
    delete storage;
    storage = nullptr;
    Corvanth::Sound::SoundMgr*& sound = Corvanth::Sound::SoundMgrSingleton::m_instance;
    delete sound;
    sound = nullptr;
    gtheUTGame.~UTGame();
    new (&gtheUTGame) UTGame();
  }

  GameRoot* Root() const { return mJob ? static_cast<GameRoot*>(mJob->userData) : nullptr; }

  // One frame with these remote buttons held (KPAD_BUTTON_*); they reach the game one frame
  // later, at the frame boundary. A test may run the game at another fixed rate (dt: its frame
  // time, with Kestrune_vFPS set to match); by default a frame lasts 1 / mFps.
  void Frame(u32 buttons = 0, float dt = 0) {
    PadHostState pad = PadHost_GetState(0);
    pad.buttons = buttons;
    PadHost_SetState(0, pad);
    OSAdvanceManualTime(OSSecondsToTicks(dt > 0 ? dt : 1.0f / mFps));
    const bool viewed = !mViewedSession.empty() && (mFrame + 1) % kViewedEvery == 0 && PadHost_ReplayFrames() > 0 &&
                        !PadHost_ReplayFinished();
    if (viewed) DrawnMeshView::Arm();
    Kestrune_RunFrame(Kestrune_Mainloop);
    const std::array<std::string, kHeroViewPoints> drawnHits =
        viewed ? DrawnMeshView::Hit() : std::array<std::string, kHeroViewPoints>{};
    streamWaitSettled(1000);
    NANDHost_WaitIdle(1000);  // as the launcher waits at a fixed frame rate
    SNDHost_WaitStreamsFilled(1000);
    if (mPullSound) AIHost_Frame(dt > 0 ? dt : 1.0 / mFps);
    ++mFrame;
    const UTGame& g = gtheUTGame;
    if (mStates.empty() || g.mState != mStates.back()) {
      mStates.push_back(g.mState);
      mEntered.push_back(mFrame);
    }
    if (g.mErrorScreenShown || (Overlay::mpOverlay && Overlay::mpOverlay->mSystemCondition)) mErrorScreen = true;
    if (!mViewedSession.empty() && (g.mState == UTGame::kRun || g.mState == UTGame::kTitleRunMission))
      mWatch.Observe((int)PadHost_FrameCount(), dt > 0 ? dt : 1.0f / mFps, g.mState == UTGame::kRun);
    if (viewed) NoteLooks();
    if (viewed)
      if (const std::string hidden = HeroHiddenBy(drawnHits); !hidden.empty())
        mHidden += "session " + mViewedSession + ", frame " + std::to_string(PadHost_FrameCount()) + ": " + hidden + "\n";
  }

  // The bodies the persons of the running mission are drawn with, by their character
  // descriptors' names (the hero's apart).
  void NoteLooks() {
    if (!PersonSimMgr::mpMgr || gtheUTGame.mState != UTGame::kRun) return;
    const PersonSim* hero = PlayerMgr::GetPersonSim(0);
    if (const u32 body = DrawnBody(hero)) mHeroBodies.insert(body);
    for (const auto& pool : PersonSimMgr::mpMgr->maPools)
      for (int i = 0; pool.mpSlots && i < pool.mCapacity; ++i) {
        const PersonSim* p = pool.mpSlots[i].mInUse ? pool.mpSlots[i].mpPerson : nullptr;
        if (!p || p == hero) continue;
        if (const u32 body = DrawnBody(p))
          mBodies[body].insert(std::string(p->mpCharDesc->name, strnlen(p->mpCharDesc->name, sizeof p->mpCharDesc->name)));
      }
  }

  // What the looks of the persons shown break: a person drawn with the hero's body, or two
  // kinds of person (two character descriptors) drawn with the same body.
  std::string LooksAmiss() const {
    std::string amiss;
    for (const auto& [body, names] : mBodies) {
      std::string list;
      for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%08X", body);
      if (mHeroBodies.count(body)) amiss += "wearing the hero's body " + std::string(hex) + ": " + list + "\n";
      else if (names.size() > 1) amiss += "sharing the body " + std::string(hex) + ": " + list + "\n";
    }
    return amiss;
  }

  // From here on, every 6 frames while the session (by its name) replays, the hero must be in
  // the view of the player's camera (heroinview.h); TearDown reports the frames it was not.
  // The session is watched for what no session should show (sessionwatch.h) in every frame
  // the mission or the title world runs, and its console for error lines. The test's output
  // says that the session starts (tools/sessionseeds.sh tells by it a session that failed from
  // one that could not start).
  static constexpr int kViewedEvery = 6;
  void CheckHeroInView(const std::string& session) {
    mViewedSession = session;
    std::printf("session %s starts\n", session.c_str());
  }

  // The console's error lines (those that say "error" in any case), each once with its count.
  std::string ConsoleErrors() const {
    const std::string text = mCapture->Text();
    std::map<std::string, int> lines;
    std::vector<std::string> order;
    for (size_t from = 0; from < text.size();) {
      size_t end = text.find('\n', from);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(from, end - from);
      from = end + 1;
      std::string lower = line;
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return (char)std::tolower(c); });
      if (lower.find("error") != std::string::npos && lines[line]++ == 0) order.push_back(line);
    }
    std::string out;
    for (const std::string& line : order)
      out += line + (lines[line] > 1 ? " (" + std::to_string(lines[line]) + " times)" : "") + "\n";
    return out;
  }

  // Boots with a press 2 s into each warning page until the title world runs.
  bool BootToTitle() {
    const UTGame& g = gtheUTGame;
    const auto secs = [this](float t) { return (int)(t * mFps + 0.5f); };
    for (unsigned warning : {UTGame::kStrapWarning, UTGame::kNunchukWarning}) {
      if (!RunUntil([&] { return g.mState == warning; }, secs(20))) return false;
      for (int i = 0; i < secs(2.0f); ++i) Frame();
      Frame(KPAD_BUTTON_A);
      Frame();
    }
    return RunUntil([&] { return g.mState == UTGame::kTitleRunMission; }, secs(60));
  }

  // Frames until done() holds (at most max); true when it did.
  template <class F>
  bool RunUntil(F done, int max) {
    for (int i = 0; i < max; ++i) {
      if (done()) return true;
      Frame();
    }
    return done();
  }

  // The states passed, and the console, for failure messages.
  std::string Road() const {
    std::string r = "states:";
    for (size_t i = 0; i < mStates.size(); ++i)
      r += " " + std::to_string(mStates[i]) + "@" + std::to_string(mEntered[i]);
    r += " (step " + std::to_string(gtheUTGame.mStep) + ", frame " + std::to_string(mFrame) + ")";
    if (const GameState* gs = GameState::pGS)
      r += " save flow: busy " + std::to_string(gs->mBusy) + " request " + std::to_string(gs->mRequest) + " state " +
           std::to_string(gs->mpSaveGame->mState) + " menu " + std::to_string(gs->mpSaveGame->mMenuShown);
    return r + "\n" + mCapture->Text();
  }

  // Frames spent in the state so far (its last visit).
  int FramesIn(unsigned state) const {
    for (size_t i = mStates.size(); i-- > 0;)
      if (mStates[i] == state) return (i + 1 < mStates.size() ? mEntered[i + 1] : mFrame) - mEntered[i];
    return 0;
  }

  // Times the console powered off (the run loop's power-off, which on the console ends the run).
  static inline int sPowerOffs = 0;
  float mFps = kFps;
  // Each frame pulls a frame's worth of the mixer's output, as the launcher does without an
  // audio device, so that sounds play on and end (otherwise they stand still where they began).
  bool mPullSound = false;
  std::unique_ptr<TempFlash> mFlash;
  Job* mJob = nullptr;
  std::vector<unsigned> mStates;
  std::vector<int> mEntered;
  int mFrame = 0;
  bool mErrorScreen = false;
  std::string mViewedSession;  // the session whose replay is watched for the hero in view
  SessionWatch mWatch;         // and for what no session should show
  std::string mHidden;         // a line for each frame the hero was out of the view
  std::set<u32> mHeroBodies;   // the bodies the hero was drawn with
  std::map<u32, std::set<std::string>> mBodies;  // the other persons' bodies: their descriptors' names
};

// The sessions of tools/sessions that the tests below replay (their names, without ".txt"),
// listed before the tests run by the fixtures that replay them (ListedReplay). A session that
// none lists is replayed by the sessions' own test (test_sessions.cpp), so the view of every
// session is checked once.
inline std::set<std::string>& ReplayedSessions() {
  static std::set<std::string> names;
  return names;
}
struct ListedReplay {
  explicit ListedReplay(const char* session) { ReplayedSessions().insert(session); }
};

// A string as a template argument.
template <size_t N>
struct SessionName {
  constexpr SessionName(const char (&s)[N]) { std::copy_n(s, N, text); }
  char text[N];
};

// A boot that replays a recorded session at 60 frames a second from its first frame, the
// hero watched in the view of the player's camera.
class SessionReplay : public BootFixture {
 protected:
  explicit SessionReplay(const char* session) : mSession(session) { mFps = 60.0f; }
  void SetUp() override {
    BootFixture::SetUp();
    ASSERT_TRUE(PadHost_StartReplay(mSession)) << mCapture->Text();
    CheckHeroInView(std::filesystem::path(mSession).stem().string());
  }
  void TearDown() override {
    PadHost_StopSession();
    BootFixture::TearDown();
  }

 private:
  const char* mSession;
};

// The replay of the session named (tools/sessions/<name>.txt, built into the build's
// sessions folder), listed among the sessions the tests replay.
template <SessionName Name>
class SessionReplayOf : public SessionReplay {
 protected:
  SessionReplayOf() : SessionReplay(sPath.c_str()) { (void)sListed; }

 private:
  static inline const std::string sPath = std::string(Z_SESSIONS_DIR) + "/" + Name.text + ".zpad";
  static inline const ListedReplay sListed{Name.text};
};
