// The HOME-button menu manager driven frame by frame through the run loop: the remotes
// through the pad stand-in, the clock by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/boot_all.h"
#include "core/cdvd.h"
#include "core/job.h"
#include "core/qornqueue.h"
#include "core/qornsys_wii.h"
#include "platform/dvd/dvd.h"
#include "platform/gx/gxstandin.h"
#include "platform/hbm/hbm.h"
#include "platform/pad/padhost.h"
#include "platform/sc/sc.h"
#include "platform/vi/vihost.h"
#include "render/gl.h"
#include "resources/db.h"
#include "resources/texromstr.h"
#include "sound/soundmgr.h"
#include "tests/resources/streamrecords.h"
#include "tests/support/homemenu.h"
#include "tests/support/runloopfixture.h"
#include "tests/support/tempdisc.h"
#include "tools/texwriter.h"
#include "ui/overlay.h"

namespace {

using homemenu::Hold;

int sJobRuns = 0;
void CountingJob(Job*, void*) { ++sJobRuns; }

constexpr u32 kIconName = 0xDC7439E7;

// The ban icon's texture record.
vaps::ByteVec IconRecord() {
  texw::Source src;
  std::string error;
  std::vector<u8> bytes;
  EXPECT_TRUE(texw::ParseSource("size 8 8\nformat rgba8\nfill ffffffff\n", &src, &error)) << error;
  EXPECT_TRUE(texw::Build(src, &bytes, &error)) << error;
  return vaps::ByteVec(bytes.begin(), bytes.end());
}

class HomeMenuTest : public RunLoopFixture {
 protected:
  void SetUp() override {
    RunLoopFixture::SetUp();
    Overlay::Create();
    ASSERT_NE(Overlay::mpOverlay, nullptr);
    sJobRuns = 0;
  }
  void TearDown() override {
    Overlay::Destroy();
    RunLoopFixture::TearDown();
  }

  // One frame per step, each with the buttons given held on channel 0.
  static void Steps(std::initializer_list<u32> buttons) {
    for (u32 b : buttons) {
      Hold(0, b);
      Loop();
    }
  }

  // The menu opened by HOME on channel 0, the HOME button let go again.
  static void OpenMenu() {
    homemenu::CreateWithoutFiles();
    homemenu::ReadyAndEnabled();
    Steps({KPAD_BUTTON_HOME, 0});
    ASSERT_TRUE(HBMmgr::IsHomeMenuStart());
  }

  static u32 PauseCount() { return Corvanth::Sound::SoundMgrSingleton::Instance()->PauseCount(); }

  static Overlay& Ov() { return *Overlay::mpOverlay; }
};

TEST_F(HomeMenuTest, OpeningFreezesSilencesAndUnrumblesTheGameAndClosingWithHomeGivesItBack) {
  ASSERT_NE(Job__New(CountingJob, 0), nullptr);
  const u32 paused = PauseCount();
  Input_Rumble(Sys_Input1, 10.0f, 1.0f);
  Loop();
  ASSERT_TRUE(PadHost_MotorOn(0));
  ASSERT_EQ(sJobRuns, 1);

  homemenu::CreateWithoutFiles();
  homemenu::ReadyAndEnabled();
  Steps({KPAD_BUTTON_HOME});
  EXPECT_TRUE(HBMmgr::IsHomeMenuStart());
  EXPECT_FALSE(PadHost_MotorOn(0));
  EXPECT_EQ(PauseCount(), paused + 1);
  for (int ch = 0; ch < 4; ++ch) EXPECT_TRUE(PadHost_PointerEnabled(ch)) << ch;
  EXPECT_EQ(sJobRuns, 2);  // the game ran in the frame of the press
  // Still held, and then let go: the press that opened the menu does not close it.
  Steps({KPAD_BUTTON_HOME, 0, 0});
  EXPECT_TRUE(HBMmgr::IsHomeMenuStart());
  EXPECT_EQ(sJobRuns, 2);
  EXPECT_FALSE(PadHost_MotorOn(0));  // the rumble stays off behind the menu
  EXPECT_EQ(PauseCount(), paused + 1);

  __gl.matrix.projection->dirty = 0;
  Steps({KPAD_BUTTON_HOME});
  EXPECT_FALSE(HBMmgr::IsHomeMenuStart());
  EXPECT_EQ(__gl.matrix.projection->dirty, 1);  // the GL layer loads its own projection again
  EXPECT_EQ(PauseCount(), paused);
  for (int ch = 0; ch < 4; ++ch) EXPECT_FALSE(PadHost_PointerEnabled(ch)) << ch;
  EXPECT_EQ(HBMmgr::mpMgr->mSoundWork, nullptr);
  EXPECT_EQ(sJobRuns, 2);
  EXPECT_EQ(sRestarts + sReturns, 0);
  // The next frame runs the game; HOME held on does not open the menu again.
  Loop();
  EXPECT_EQ(sJobRuns, 3);
  EXPECT_FALSE(HBMmgr::IsHomeMenuStart());
}

TEST_F(HomeMenuTest, BackWithBClosesTheMenuAndTheGameGoesOn) {
  OpenMenu();
  Steps({KPAD_BUTTON_DOWN, 0, KPAD_BUTTON_B});
  EXPECT_FALSE(HBMmgr::IsHomeMenuStart());
  EXPECT_EQ(HBMGetSelectBtnNum(), HBM_SELECT_BACK);
  EXPECT_EQ(sRestarts + sReturns, 0);
}

TEST_F(HomeMenuTest, HomeOnTwoRemotesInOneFrameOpensTheMenuOnce) {
  Plug(1);
  homemenu::CreateWithoutFiles();
  homemenu::ReadyAndEnabled();
  const u32 paused = PauseCount();
  Hold(1, KPAD_BUTTON_HOME);
  Steps({KPAD_BUTTON_HOME});
  EXPECT_TRUE(HBMmgr::IsHomeMenuStart());
  EXPECT_EQ(PauseCount(), paused + 1);
  Hold(1, 0);
  Steps({0, KPAD_BUTTON_HOME});
  EXPECT_FALSE(HBMmgr::IsHomeMenuStart());
  EXPECT_EQ(PauseCount(), paused);
}

TEST_F(HomeMenuTest, ResetChoiceStopsTheMediaInTheSameFrame) {
  RumbleAndStartSaving();
  mGameState.mbWriting = 0;
  OpenMenu();
  Steps({KPAD_BUTTON_DOWN, 0});
  EXPECT_EQ(HBMHost_Highlighted(), 1);
  DVDTest_HoldDrive(true);
  Steps({KPAD_BUTTON_A});
  DVDTest_HoldDrive(false);
  EXPECT_FALSE(HBMmgr::IsHomeMenuStart());
  EXPECT_EQ(HBMGetSelectBtnNum(), HBM_SELECT_BTN2);
  EXPECT_TRUE(ScreenBlack());  // the media stop blacked the screen out in this frame
  EXPECT_EQ(sReturns, 0);
  ASSERT_TRUE(DVDTest_WaitIdle(5000));
  EXPECT_TRUE(gbWiiDiscResetChecked.load());  // the disc check was started
  gbWiiDiscResetChecked = 0;
}

TEST_F(HomeMenuTest, SystemMenuChoiceLeavesAtOnceWithoutTheMediaStop) {
  RumbleAndStartSaving();
  mGameState.mbWriting = 0;
  OpenMenu();
  Steps({KPAD_BUTTON_UP, 0});
  EXPECT_EQ(HBMHost_Highlighted(), 2);
  Steps({KPAD_BUTTON_A});
  EXPECT_EQ(sReturns, 1);
  EXPECT_EQ(sRestarts, 0);
  EXPECT_FALSE(ScreenBlack());
  EXPECT_FALSE(gbWiiDiscResetChecked.load());
}

TEST_F(HomeMenuTest, NothingHappensBeforeStartUpIsReady) {
  ASSERT_NE(Job__New(CountingJob, 0), nullptr);
  homemenu::CreateWithoutFiles();
  HBMmgr::SetHomeMenuEnable(1);
  Steps({KPAD_BUTTON_HOME, 0});
  EXPECT_FALSE(HBMmgr::IsHomeMenuStart());
  EXPECT_EQ(HBMmgr::mpMgr->mBannerActive, 0u);
  EXPECT_EQ(sJobRuns, 2);
}

TEST_F(HomeMenuTest, DisabledMenuFadesTheIconInHoldsItAndFadesItOut) {
  StreamRecords records;
  ASSERT_TRUE(StreamRecords::AddDataset(kSectionTextures, kIconName, IconRecord()));
  homemenu::CreateWithoutFiles();
  HBMmgr::SetHomeMenuReady(1, kIconName);  // the menu stays disabled
  Steps({KPAD_BUTTON_HOME});
  EXPECT_FALSE(HBMmgr::IsHomeMenuStart());
  EXPECT_EQ(HBMmgr::mpMgr->mBannerActive, 1u);
  EXPECT_EQ(Ov().mHBMBanIcon, kIconName);  // asked for
  ASSERT_NE(Ov().mpHBMBanIconEntry, nullptr);
  Ov().mpHBMBanIconEntry->ClearFlags(StreamDataEntry::kReady);  // on its way
  Steps({0, 0});
  EXPECT_EQ(HBMmgr::mpMgr->mBannerPhase, 0);  // still loading

  Ov().mpHBMBanIconEntry->SetFlags(StreamDataEntry::kReady);  // arrived
  Steps({0});  // the fade-in starts now
  EXPECT_EQ(HBMmgr::mpMgr->mBannerPhase, 1);
  struct Step {
    f32 dt;
    u32 buttons;
    f32 alpha;
    u8 phase;
  };
  const Step steps[] = {
      {0.100f, 0, 0.4f, 1},
      {0.050f, KPAD_BUTTON_HOME, 0.6f, 1},  // a second HOME meanwhile does nothing
      {0.050f, 0, 0.8f, 1},
      {0.050f, 0, 1.0f, 2},  // 250 ms: held
      {0.600f, KPAD_BUTTON_HOME, 1.0f, 2},
      {0.400f, 0, 1.0f, 3},  // 1,000 ms: fading out
      {0.050f, 0, 0.8f, 3},
      {0.125f, 0, 0.3f, 3},
  };
  for (const Step& s : steps) {
    Hold(0, s.buttons);
    Loop(s.dt);
    EXPECT_NEAR(Ov().mHBMBanIconAlpha, s.alpha, 0.002f);
    EXPECT_EQ(HBMmgr::mpMgr->mBannerPhase, s.phase);
    EXPECT_FALSE(HBMmgr::IsHomeMenuStart());
    EXPECT_EQ(HBMmgr::mpMgr->mBannerActive, 1u);
  }
  Hold(0, 0);
  Loop(0.075f);  // 250 ms of fading: the banner ends and the icon is freed
  EXPECT_EQ(HBMmgr::mpMgr->mBannerActive, 0u);
  EXPECT_EQ(Ov().mHBMBanIcon, 0u);
  EXPECT_EQ(Ov().mpHBMBanIconEntry, nullptr);
  EXPECT_EQ(Ov().mHBMBanIconAlpha, 0.0f);

  // Enabled again, HOME opens the menu.
  HBMmgr::SetHomeMenuEnable(1);
  Steps({KPAD_BUTTON_HOME});
  EXPECT_TRUE(HBMmgr::IsHomeMenuStart());
}

TEST_F(HomeMenuTest, AnIconThatNeverLoadsIsGivenUpAndHomeWorksAgain) {
  homemenu::CreateWithoutFiles();
  HBMmgr::SetHomeMenuReady(1, kIconName);
  Steps({KPAD_BUTTON_HOME, 0});
  Loop(1.4f);
  EXPECT_EQ(HBMmgr::mpMgr->mBannerActive, 1u);
  Loop(0.2f);
  EXPECT_EQ(HBMmgr::mpMgr->mBannerActive, 0u);
  EXPECT_EQ(Ov().mHBMBanIcon, 0u);
  HBMmgr::SetHomeMenuEnable(1);
  Steps({KPAD_BUTTON_HOME});
  EXPECT_TRUE(HBMmgr::IsHomeMenuStart());
}

TEST_F(HomeMenuTest, OverlayCursorKeepsItsPointerOn) {
  Ov().mCursorEnable[1] = 1;
  OpenMenu();
  Steps({KPAD_BUTTON_B});
  EXPECT_FALSE(HBMmgr::IsHomeMenuStart());
  EXPECT_FALSE(PadHost_PointerEnabled(0));
  EXPECT_TRUE(PadHost_PointerEnabled(1));  // left to the overlay
  EXPECT_FALSE(PadHost_PointerEnabled(2));
}

// ---- The frozen frame and the menu on screen -------------------------------------------------

struct Pixel {
  int r, g, b;
};

class HomeMenuPictureTest : public HomeMenuTest {
 protected:
  // The shown pixel at a point of the 608 x 456 menu area (origin in the middle, y upwards),
  // from the picture taken by Grab.
  static void Grab() { VIHost_GetShownFrame(&sRgb, &sW, &sH); }
  static inline std::vector<u8> sRgb;
  static inline int sW = 0, sH = 0;
  static Pixel At(f32 x, f32 y) {
    const std::vector<u8>& rgb = sRgb;
    const int w = sW, h = sH;
    const int px = (int)((x + 304.0f) * (f32)w / 608.0f), py = (int)((228.0f - y) * (f32)h / 456.0f);
    const u8* p = &rgb[3 * ((size_t)py * w + px)];
    return {p[0], p[1], p[2]};
  }
  // A point inside button b near its left edge, where no label is drawn.
  static Pixel ButtonEdge(int b) {
    const HBMRect r = HBMHost_Rect(1 + b);
    return At(r.left + 4.0f, (r.top + r.bottom) * 0.5f);
  }
  static int WhitePixelsIn(const HBMRect& r) {
    int n = 0;
    for (f32 y = r.bottom + 1.0f; y < r.top; y += 1.0f)
      for (f32 x = r.left + 1.0f; x < r.right; x += 1.0f) {
        const Pixel p = At(x, y);
        n += p.r > 200 && p.g > 200 && p.b > 200;
      }
    return n;
  }
};

bool Near(const Pixel& p, int r, int g, int b, int tolerance = 12) {
  return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance;
}

TEST_F(HomeMenuPictureTest, MenuDrawsOverTheFrozenFrameAndTheHighlightFollowsTheDPad) {
  glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  for (int i = 0; i < 32; ++i) Loop();  // past the black start-up frames: the game shows red
  Grab();
  ASSERT_TRUE(Near(At(0, 0), 255, 0, 0));
  OpenMenu();
  glClearColor(0.0f, 0.0f, 1.0f, 1.0f);  // the live frame would now be blue
  Loop();
  Grab();

  // The copied red frame around the panel, darkened red inside it.
  for (const auto& xy : {std::pair{-290.0f, 220.0f}, std::pair{290.0f, -220.0f}, std::pair{0.0f, 200.0f}})
    EXPECT_TRUE(Near(At(xy.first, xy.second), 255, 0, 0)) << xy.first << "," << xy.second;
  const HBMRect panel = HBMHost_Rect(0);
  const Pixel dim = At(panel.left + 8.0f, panel.bottom + 8.0f);
  EXPECT_TRUE(Near(dim, 255 * 95 / 255, 0, 0)) << dim.r << " " << dim.g << " " << dim.b;
  // The first button highlighted, the others not, each with its label.
  EXPECT_TRUE(Near(ButtonEdge(0), 232, 152, 40));
  EXPECT_TRUE(Near(ButtonEdge(1), 60, 64, 96));
  EXPECT_TRUE(Near(ButtonEdge(2), 60, 64, 96));
  for (int b = 0; b < 3; ++b) EXPECT_GT(WhitePixelsIn(HBMHost_Rect(1 + b)), 20) << b;

  Steps({KPAD_BUTTON_DOWN});
  Grab();
  EXPECT_TRUE(Near(ButtonEdge(0), 60, 64, 96));
  EXPECT_TRUE(Near(ButtonEdge(1), 232, 152, 40));
  Steps({0, KPAD_BUTTON_DOWN});
  Grab();
  EXPECT_TRUE(Near(ButtonEdge(2), 232, 152, 40));
  EXPECT_TRUE(Near(At(-290.0f, 220.0f), 255, 0, 0));

  // Closed: the live (blue) frame again.
  Steps({0, KPAD_BUTTON_B, 0});
  Grab();
  EXPECT_TRUE(Near(At(0, 0), 0, 0, 255));
}

// The frame of the press shows the frame buffer as the game left it under the menu, where the
// frames after it draw the still copied from it: the two pictures are the same to the last bit.
// A pattern with every pixel unlike its neighbours shows any texel landing off its pixel.
TEST_F(HomeMenuPictureTest, TheFrameOfThePressLooksAsTheFramesAfterIt) {
  static bool sPaint = false;
  ASSERT_NE(Job__New([](Job*, void*) {
              if (!sPaint) return;
              for (int y = 0; y < 480; ++y)
                for (int x = 0; x < 640; ++x)
                  GXStandIn_PokeColor(x, y, ((u32)(x * 37 + y * 11) & 0xFF) | (((u32)(x * 5 ^ y * 29) & 0xFF) << 8) |
                                                (((x + y) & 1) ? 0xE00000u : 0x100000u));
            }, 0),
            nullptr);
  for (int i = 0; i < 32; ++i) Loop();  // past the black start-up frames
  homemenu::CreateWithoutFiles();
  homemenu::ReadyAndEnabled();
  sPaint = true;
  Steps({KPAD_BUTTON_HOME});
  sPaint = false;
  ASSERT_TRUE(HBMmgr::IsHomeMenuStart());
  Grab();
  const std::vector<u8> press = sRgb;
  EXPECT_FALSE(Near(At(-290.0f, 220.0f), 64, 64, 64, 0));  // the pattern, not the clear colour
  Steps({0});
  Grab();
  ASSERT_EQ(sRgb.size(), press.size());
  size_t differ = 0;
  for (size_t i = 0; i < press.size(); ++i) differ += press[i] != sRgb[i];
  EXPECT_EQ(differ, 0u);
}

// ---- The resource files ------------------------------------------------------------------------

class HomeMenuFilesTest : public HomeMenuTest {
 protected:
  void SetUp() override {
    HomeMenuTest::SetUp();
    mLanguage = SCGetLanguage();
  }
  void TearDown() override {
    if (DB_pDB) {
      DB_Delete();
      JobLib_Flush();
    }
    SCSetLanguage(mLanguage);
    HomeMenuTest::TearDown();
  }

  // The disc at `root` with a file data base over it.
  static void MountWithDatabase(const char* root) {
    JobLib_Flush();
    DVDSetRoot(root);
    DVDInit();
    CDVD_Create(0, 0);
    DB_New(nullptr, nullptr);
  }

  // Frames until the data base has read everything queued.
  static void LoadAll() {
    for (int i = 0; i < 200 && DB_Pending(); ++i) Loop();
    ASSERT_EQ(DB_Pending(), 0u);
  }

  // The names queued in the data base, in order, with their file ids.
  static std::vector<std::pair<std::string, u32>> Queued() {
    std::vector<std::pair<std::string, u32>> out;
    Queue* q = DB_pDB->mpDatabase->queue;
    for (int i = 0; i < q->count; ++i) {
      const auto* e = static_cast<const DBFileQEntry*>(Queue_PeekEntry(q, i));
      EXPECT_EQ(e->group, HBMmgr::kFileGroup);
      EXPECT_EQ(e->callback, &HBMmgr::HBMLoadFileCB);
      out.emplace_back(e->name, (u32) reinterpret_cast<uintptr_t>(e->user));
    }
    return out;
  }

  u8 mLanguage = 1;
};

TEST_F(HomeMenuFilesTest, LayoutArchiveFollowsTheConsoleLanguage) {
  TempDisc disc;
  disc.Mount();
  MountWithDatabase(disc.Dir().c_str());
  struct Case {
    u8 language;
    int messages;
    const char* layout;
    s32 region;
    s32 messageFlag;
  };
  const Case cases[] = {
      {2, 1, "data/hbm/homebtn_ger.arc", 2, 3},
      {0, 1, "data/hbm/homebtn.arc", 0, 3},
      {6, 0, "data/hbm/homebtn_ned.arc", 6, 0},
      {9, 1, "data/hbm/homebtn_eng.arc", 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    SCSetLanguage(c.language);
    Queue_Flush(DB_pDB->mpDatabase->queue);
    HBMmgr::WiiHomeMenuInit(c.messages);
    const auto queued = Queued();
    const std::vector<std::pair<std::string, u32>> expected = {
        {c.layout, 1},
        {"data/hbm/homebuttonse.brsar", 2},
        {"data/hbm/speakerse.arc", 3},
        {"data/hbm/config.txt", 4},
        {"data/hbm/homebtnicon.tpl", 5},
        {"data/hbm/home.csv", 6},
    };
    EXPECT_EQ(queued, expected);
    EXPECT_EQ(HBMmgr::mpMgr->mData.region, c.region);
    EXPECT_EQ(HBMmgr::mpMgr->mData.messageFlag, c.messageFlag);
  }
  Queue_Flush(DB_pDB->mpDatabase->queue);
  DB_pDB->mpDatabase->pending = 0;
}

TEST_F(HomeMenuFilesTest, TestDiscFilesMakeTheMenuInTheConsoleLanguage) {
  SCSetLanguage(SC_LANG_GERMAN);
  MountWithDatabase(Z_TEST_DISC);
  HBMmgr::WiiHomeMenuInit(1);
  LoadAll();
  const HBMmgr& m = *HBMmgr::mpMgr;
  ASSERT_EQ(m.mLibCreated, 1);
  EXPECT_EQ(m.mFilesLoaded, 6u);
  EXPECT_NE(m.mData.mem, nullptr);
  EXPECT_EQ(m.mData.memSize, HBMmgr::kWorkSize);
  EXPECT_GT(m.mData.iconSize, 0u);
  EXPECT_NE(m.mIconData, nullptr);
  EXPECT_EQ(m.mData.adjustX, 1.0f);
  // Every file understood, the icon a good palette.
  EXPECT_FALSE(mCapture->Contains("HBM")) << mCapture->Text();
  EXPECT_FALSE(mCapture->Contains("TPLBind")) << mCapture->Text();
  EXPECT_STREQ(HBMHost_Label(0), "Zurueck zum Spiel");
  EXPECT_STREQ(HBMHost_Label(1), "Neustart");
  EXPECT_STREQ(HBMHost_Label(2), "Systemmenue");
  homemenu::ReadyAndEnabled();
  Steps({KPAD_BUTTON_HOME});
  EXPECT_TRUE(HBMmgr::IsHomeMenuStart());
  EXPECT_TRUE(HBMHost_SoundActive());
  Steps({0, KPAD_BUTTON_B});
  EXPECT_FALSE(HBMmgr::IsHomeMenuStart());
  EXPECT_FALSE(HBMHost_SoundActive());
}

TEST_F(HomeMenuFilesTest, HomeBeforeTheSixFilesHaveArrivedDoesNothing) {
  TempDisc disc;
  disc.Add("data/hbm/homeBtn_ENG.arc", "panel -200 150 200 -150\n");
  disc.Add("data/hbm/HomeButtonSe.brsar", "sound open\n");
  disc.Add("data/hbm/SpeakerSe.arc", "sound open\n");
  disc.Add("data/hbm/homeBtnIcon.tpl", "not a palette");
  disc.Add("data/hbm/home.csv", "back,a,b\n");
  // No "data/hbm/config.txt".
  disc.Mount();
  SCSetLanguage(SC_LANG_ENGLISH);
  MountWithDatabase(disc.Dir().c_str());
  HBMmgr::WiiHomeMenuInit(1);
  homemenu::ReadyAndEnabled();
  Steps({KPAD_BUTTON_HOME, 0});  // while the files are still on their way
  LoadAll();
  EXPECT_EQ(HBMmgr::mpMgr->mLibCreated, 0);
  EXPECT_EQ(HBMmgr::mpMgr->mFilesLoaded, 5u);
  for (int i = 0; i < 3; ++i) Steps({KPAD_BUTTON_HOME, 0});
  EXPECT_FALSE(HBMmgr::IsHomeMenuStart());
  EXPECT_EQ(mCapture->Count("\"data/hbm/config.txt\" has not arrived"), 1) << mCapture->Text();
  EXPECT_EQ(mCapture->Count("has not arrived"), 1);
}

}  // namespace
