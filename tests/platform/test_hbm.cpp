// The HOME-button menu stand-in: its resource files, its choices and its safety.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/hbm/hbm.h"
#include "tests/support/consolecapture.h"

namespace {

// Each rectangle is left, top, right, bottom with y growing upwards, so top must exceed bottom.
// The last word of a button line is the key of its label in the message table.
const char kLayout[] =
    "# test layout\n"
    "panel -250 200 250 -200\n"
    "button 0 -100 150 100 100 back\n"
    "button 1 -100 50 100 0 reset\n"
    "button 2 -100 -50 100 -100 menu\n";
// The first field is the key and the next ones are indexed by region: 0 is empty, 1 is English, 6
// is the last. Region 3 on the menu line gives "Menu systeme".
const char kMessages[] =
    "back,,Back,Zurueck,Retour,Volver,Torna,Terug\n"
    "reset,,Reset,Neustart,Redemarrer,Reiniciar,Riavvia,Opnieuw\n"
    "menu,,Menu,Menue,Menu systeme,Menu,Menu,Menu\n";
const char kConfig[] = "dim 100\nbutton 1 2 3\nhighlight 4 5 6\n";
const char kSounds[] = "sound open\nsound close\n";

class HBMStandIn : public testing::Test {
 protected:
  void SetUp() override {
    // The size is a multiple of the alignment, as aligned_alloc requires.
    mWork = std::aligned_alloc(32, kWorkSize);
    Files(kLayout, kMessages, kConfig);
    mInfo.spkSeBuf = const_cast<char*>(kSounds);
    // The terminating zero is not part of the file, so it is not counted.
    mInfo.spkSeSize = sizeof kSounds - 1;
    mInfo.mem = mWork;
    mInfo.memSize = kWorkSize;
    mInfo.region = 1;
    mInfo.adjustX = mInfo.adjustY = 1.0f;
  }
  void TearDown() override {
    // The menu goes before the work memory it was given is freed.
    HBMDelete();
    std::free(mWork);
  }

  // Only the pointers are stored, so the strings must still exist when HBMCreate reads them. The
  // sizes are recomputed here, so a test that wants a shorter one must set it afterwards.
  void Files(const char* layout, const char* messages, const char* config) {
    mInfo.layoutBuf = const_cast<char*>(layout);
    mInfo.layoutSize = (u32)std::strlen(layout);
    mInfo.msgBuf = const_cast<char*>(messages);
    mInfo.msgSize = (u32)std::strlen(messages);
    mInfo.configBuf = const_cast<char*>(config);
    mInfo.configSize = (u32)std::strlen(config);
  }

  // One step with the newest sample of channel 0 holding these buttons.
  s32 Calc(u32 hold, bool pointer = false, f32 x = 0.0f, f32 y = 0.0f) {
    // Only the hold bits are filled in, no trigger bits, so a new press shows only as a change
    // from the step before. The other channels keep null samples.
    KPADStatus s{};
    s.hold = hold;
    s.dpdValid = pointer;
    s.pos = {x, y};
    HBMControllerData data{};
    data.wiiCon[0].kpad = &s;
    return HBMCalc(&data);
  }

  static constexpr u32 kWorkSize = 524288;
  void* mWork = nullptr;
  HBMDataInfo mInfo{};
  ConsoleCapture mCapture;
};

TEST_F(HBMStandIn, EveryCallIsHarmlessBeforeCreateAndWhenRepeated) {
  HBMDelete();
  HBMInit();
  HBMSetAdjustFlag(1);
  EXPECT_EQ(HBMCalc(nullptr), HBM_SELECT_NULL);
  HBMDraw();
  // With no menu created, the sound call must have no effect.
  HBMCreateMemorySound(mWork, mWork, 16);
  EXPECT_FALSE(HBMHost_SoundActive());
  EXPECT_EQ(HBMGetSelectBtnNum(), HBM_SELECT_NULL);
  EXPECT_EQ(HBMHost_Highlighted(), -1);
  EXPECT_STREQ(HBMHost_Label(0), "");

  HBMCreate(&mInfo);
  // A second create without a delete in between must be accepted.
  HBMCreate(&mInfo);
  HBMInit();
  HBMInit();
  EXPECT_EQ(HBMCalc(nullptr), HBM_SELECT_NULL);  // no controllers: stays open
  HBMCreateMemorySound(mWork, mWork, 16);
  HBMCreateMemorySound(mWork, mWork, 16);
  EXPECT_TRUE(HBMHost_SoundActive());
  HBMDeleteSound();
  HBMDeleteSound();
  EXPECT_FALSE(HBMHost_SoundActive());
  HBMDelete();
  HBMDelete();
  EXPECT_EQ(HBMHost_Highlighted(), -1);
  // None of the repeated or early calls may print a line with the HBM prefix.
  EXPECT_FALSE(mCapture.Contains("HBM")) << mCapture.Text();
}

TEST_F(HBMStandIn, LabelsComeFromTheConsoleLanguagesColumnElseEnglish) {
  struct Case {
    s32 region;
    const char* back;
    const char* menu;
  };
  const Case cases[] = {
      {2, "Zurueck", "Menue"}, {3, "Retour", "Menu systeme"}, {0, "Back", "Menu"}, {1, "Back", "Menu"}};
  // The menu is created again for each region without a delete, so labels from the previous region
  // must not linger. Region 0 finds its empty column and falls back to "Back".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.region);
    mInfo.region = c.region;
    HBMCreate(&mInfo);
    EXPECT_STREQ(HBMHost_Label(0), c.back);
    EXPECT_STREQ(HBMHost_Label(2), c.menu);
  }
  // Rectangle 0 is the panel and button b is rectangle b + 1, so 3 is the menu button.
  const HBMRect panel = HBMHost_Rect(0), menu = HBMHost_Rect(3);
  EXPECT_EQ(panel.left, -250.0f);
  EXPECT_EQ(panel.top, 200.0f);
  EXPECT_EQ(menu.bottom, -100.0f);
  EXPECT_FALSE(mCapture.Contains("HBM")) << mCapture.Text();
}

TEST_F(HBMStandIn, BadFilesGetALineAndTheBuiltInOnesStand) {
  const std::string longLine = "panel " + std::string(200, '1') + "\n";
  struct Case {
    const char* what;
    std::string layout, messages, config;
    const char* line;
  };
  // Each row spoils just one of the three files and leaves the other two good.
  const Case cases[] = {
      {"unknown layout line", "panel -250 200 250 -200\nwindow 1 2 3 4\n", kMessages, kConfig, "not understood"},
      {"button out of the area", std::string(kLayout) + "button 1 -100 50 400 0 reset\n", kMessages, kConfig,
       "not understood"},
      {"button number 3", std::string(kLayout) + "button 3 -100 50 100 0 reset\n", kMessages, kConfig,
       "not understood"},
      {"upside-down rectangle", "panel -250 -200 250 200\n", kMessages, kConfig, "not understood"},
      {"a button missing", "panel -250 200 250 -200\nbutton 0 -100 150 100 100 back\n", kMessages, kConfig,
       "lacks the panel or a button"},
      {"line too long", longLine, kMessages, kConfig, "too long"},
      {"no label for a key", kLayout, "back,,Back\n", kConfig, "no text for \"reset\""},
      {"config value out of range", kLayout, kMessages, "dim 300\n", "not understood"},
      {"empty layout", "", kMessages, kConfig, "layout archive is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clearing first ensures that the line found comes from this create and not from an earlier
    // case.
    mCapture.Clear();
    Files(c.layout.c_str(), c.messages.c_str(), c.config.c_str());
    HBMCreate(&mInfo);
    EXPECT_TRUE(mCapture.Contains(c.line)) << mCapture.Text();
    // Named by their files, as the HOME-menu manager hands them on.
    mCapture.Clear();
    mInfo.layoutName = "data/hbm/homeBtn_ENG.arc";
    mInfo.msgName = "data/hbm/home.csv";
    mInfo.configName = "data/hbm/config.txt";
    HBMCreate(&mInfo);
    // One match is enough, since which file is named depends on the row.
    const bool named = mCapture.Contains("layout archive data/hbm/homeBtn_ENG.arc") ||
                       mCapture.Contains("message table data/hbm/home.csv") ||
                       mCapture.Contains("configuration data/hbm/config.txt");
    EXPECT_TRUE(named) << mCapture.Text();
    // The names are members of the fixture, so they are cleared for the next row to start unnamed
    // again.
    mInfo.layoutName = mInfo.msgName = mInfo.configName = nullptr;
    // Still a menu with three labelled buttons in the area.
    for (int b = 0; b < 3; ++b) {
      EXPECT_STRNE(HBMHost_Label(b), "");
      const HBMRect r = HBMHost_Rect(1 + b);
      EXPECT_LT(r.left, r.right);
      EXPECT_GT(r.top, r.bottom);
    }
    HBMInit();
    // A step with nothing held comes first, because buttons already down at the opening do not
    // count until released.
    Calc(0);
    EXPECT_EQ(Calc(KPAD_BUTTON_B), HBM_SELECT_BACK);
  }
}

TEST_F(HBMStandIn, FilesAreReadNoFurtherThanTheirSize) {
  // The bytes after the stated size are not part of the file.
  const std::string layout = std::string(kLayout) + "garbage that is not read";
  Files(layout.c_str(), kMessages, kConfig);
  // Files() counted the garbage too; this cuts the size back to the good layout. Reading on would
  // print a complaint.
  mInfo.layoutSize = (u32)(sizeof kLayout - 1);
  const std::string messages = std::string(kMessages, sizeof kMessages - 2) + "XYZ";  // no final newline
  mInfo.msgBuf = const_cast<char*>(messages.c_str());
  // Minus 2 drops the terminating zero and the last newline, so the final field ends at the size
  // alone. Reading past it would give "MenuXYZ".
  mInfo.msgSize = (u32)(sizeof kMessages - 2);
  // Region 6 picks the last column, the one that touches the end of the file.
  mInfo.region = 6;
  HBMCreate(&mInfo);
  EXPECT_FALSE(mCapture.Contains("HBM")) << mCapture.Text();
  EXPECT_STREQ(HBMHost_Label(2), "Menu");
}

TEST_F(HBMStandIn, DPadPointerAndButtonsChoose) {
  HBMCreate(&mInfo);
  HBMInit();
  // The HOME press that opened the menu is still held: it counts only once let go.
  EXPECT_EQ(Calc(KPAD_BUTTON_HOME), HBM_SELECT_NULL);
  EXPECT_EQ(Calc(KPAD_BUTTON_HOME), HBM_SELECT_NULL);
  EXPECT_EQ(HBMHost_Highlighted(), 0);
  // HOME is released in this same step, which must not choose anything by itself.
  Calc(KPAD_BUTTON_UP);  // wraps to the last
  EXPECT_EQ(HBMHost_Highlighted(), 2);
  Calc(KPAD_BUTTON_UP);  // held: no repeat
  EXPECT_EQ(HBMHost_Highlighted(), 2);
  Calc(0);
  Calc(KPAD_BUTTON_DOWN);
  EXPECT_EQ(HBMHost_Highlighted(), 0);
  // The pointer over the reset button (menu y 25 is pos.y -25/228).
  Calc(0, true, 0.0f, -25.0f / 228.0f);
  EXPECT_EQ(HBMHost_Highlighted(), 1);
  // A pos.y of 0.9 is menu y -205.2, below the last button's bottom edge of -100.
  Calc(0, true, 0.9f, 0.9f);  // off every button: the highlight stays
  EXPECT_EQ(HBMHost_Highlighted(), 1);
  // The pointer is no longer valid here, so A takes the button still highlighted, number 1.
  EXPECT_EQ(Calc(KPAD_BUTTON_A), HBM_SELECT_BTN2);
  EXPECT_EQ(HBMGetSelectBtnNum(), HBM_SELECT_BTN2);
  EXPECT_EQ(Calc(0), HBM_SELECT_BTN2);  // closed: the answer stands until the next opening

  struct Case {
    const char* what;
    u32 before;  // a step before the deciding press
    u32 press;
    s32 choice;
  };
  // LEFT moves from button 0 round to 2, as UP does, so A then picks the last button. After DOWN
  // the highlight is on 1, yet B still goes back.
  const Case cases[] = {
      {"HOME goes back", 0, KPAD_BUTTON_HOME, HBM_SELECT_BACK},
      {"B goes back", KPAD_BUTTON_DOWN, KPAD_BUTTON_B, HBM_SELECT_BACK},
      {"A on the first button goes back", 0, KPAD_BUTTON_A, HBM_SELECT_BACK},
      {"A on the last button leaves to the system menu", KPAD_BUTTON_LEFT, KPAD_BUTTON_A, HBM_SELECT_HOMEBTN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Opening again needs no new create; it clears the old answer and puts the highlight back on
    // the first button.
    HBMInit();
    EXPECT_EQ(HBMGetSelectBtnNum(), HBM_SELECT_NULL);
    Calc(0);
    Calc(c.before);
    // Letting go between the two presses makes the deciding one a fresh press.
    Calc(0);
    EXPECT_EQ(Calc(c.press), c.choice);
  }
}

TEST_F(HBMStandIn, AnyChannelChooses) {
  HBMCreate(&mInfo);
  HBMInit();
  KPADStatus idle{}, press{};
  press.hold = KPAD_BUTTON_B;
  HBMControllerData data{};
  // Channels 0 to 2 have null samples and must be passed over.
  data.wiiCon[3].kpad = &idle;
  // This idle step also serves as the release that lets the next press count.
  EXPECT_EQ(HBMCalc(&data), HBM_SELECT_NULL);
  data.wiiCon[3].kpad = &press;
  EXPECT_EQ(HBMCalc(&data), HBM_SELECT_BACK);
}

}  // namespace
