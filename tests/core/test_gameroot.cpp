// The game root job without a disc: languages, the disc-error screen, the descriptor types
// it registers, and the tear-down of a finished root, frame by frame, which powers off or,
// with the development chooser, leads back to the chooser.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/boot_all.h"
#include "core/gameroot.h"
#include "core/gameroot_descs.h"
#include "core/input.h"
#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "game/unittestmgr.h"
#include "platform/dvd/dvd.h"
#include "platform/sc/sc.h"
#include "render/gl.h"
#include "resources/descmgr.h"
#include "tests/core/proberoot.h"
#include "tests/support/systemfixture.h"

namespace {

TEST(GameRootLanguage, ConsoleLanguagesMapToTextAndMessageLanguages) {
  struct Case {
    u8 console;
    TextLanguage_t text;
    int message;
  };
  const Case cases[] = {
      {SC_LANG_JAPANESE, TEXT_LANGUAGE_JAPANESE, 0},
      {SC_LANG_ENGLISH, TEXT_LANGUAGE_ENGLISH, 0},
      {SC_LANG_GERMAN, TEXT_LANGUAGE_GERMAN, 1},
      {SC_LANG_FRENCH, TEXT_LANGUAGE_FRENCH, 3},
      {SC_LANG_SPANISH, TEXT_LANGUAGE_SPANISH, 2},
      {SC_LANG_ITALIAN, TEXT_LANGUAGE_ITALIAN, 4},
      {SC_LANG_DUTCH, TEXT_LANGUAGE_DUTCH, 0},  // Dutch text, English disc messages
      {9, TEXT_LANGUAGE_ENGLISH, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.console));
    EXPECT_EQ(Game_TextLanguage(c.console), c.text);
    EXPECT_EQ(Game_DvdErrorLanguage(c.console), c.message);
  }
  EXPECT_EQ(TEXT_LANGUAGE_JAPANESE, 10);
}

TEST(GameRootLanguage, DriveStatusesPickTheMessage) {
  EXPECT_EQ(Game_DvdErrorText(DVD_STATUS_NO_DISC, SC_LANG_FRENCH), saNoDiskMsg[3]);
  EXPECT_EQ(Game_DvdErrorText(DVD_STATUS_WRONG_DISC, SC_LANG_GERMAN), saNoDiskMsg[1]);
  EXPECT_EQ(Game_DvdErrorText(DVD_STATUS_RETRY, SC_LANG_SPANISH), saRetryMsg[2]);
  EXPECT_EQ(Game_DvdErrorText(DVD_STATUS_RETRY, SC_LANG_DUTCH), saRetryMsg[0]);
  for (s32 status : {DVD_STATUS_READY, DVD_STATUS_BUSY, DVD_STATUS_COVER_OPEN, DVD_STATUS_FATAL, DVD_STATUS_CANCELED})
    EXPECT_EQ(Game_DvdErrorText(status, SC_LANG_ENGLISH), nullptr) << status;
  // One ISO 8859-1 byte per character.
  EXPECT_EQ((u8)saNoDiskMsg[3][12], 0xE9);  // "ins\xE9rer"
  EXPECT_EQ(std::strlen(saNoDiskMsg[3]), std::strlen("Veuillez insérer le disque Zendrabo.") - 1);
  EXPECT_NE(std::strchr(saRetryMsg[2], '\xE1'), nullptr);
  EXPECT_EQ(std::string(saRetryMsg[3])
                .find("r\xE9"
                      "f\xE9rer"),
            44u);
}

// The game job as a job record and its root, driven by hand in Game_Run, without the
// services of the start-up.
class GameJobFixture : public SystemFixture {
 protected:
  void SetUp() override {
    SystemFixture::SetUp();
    wiiglInit();
    mJob.update = Game_Run;
    mRoot.job = &mJob;
  }

  Job mJob{};
  GameRoot mRoot{};
};

// The disc-error screen: the game job's state is only its update function and the root's
// saved one.
class GameDvdErrorTest : public GameJobFixture {
 protected:
  void SetUp() override {
    GameJobFixture::SetUp();
    mMem2Free = Heap_FreeBytes(Mem_pCore2Heap);
  }
  void TearDown() override {
    DVDTest_SetDriveStatus(0);
    SCSetLanguage(SC_LANG_ENGLISH);
    SystemFixture::TearDown();
  }
  void Frame() { mJob.update(&mJob, &mRoot); }

  u32 mMem2Free = 0;
};

TEST_F(GameDvdErrorTest, TheScreenHoldsUntilTheDriveIsReadyAndThenGivesTheJobBack) {
  SCSetLanguage(SC_LANG_DUTCH);
  DVDTest_SetDriveStatus(DVD_STATUS_NO_DISC);
  Game_OnDvdError(DVD_STATUS_NO_DISC, &mRoot);
  ASSERT_EQ(mJob.update, Game_DvdError);
  EXPECT_EQ(mRoot.savedUpdate, Game_Run);
  // A second report and the stream manager's code 0 while the screen shows change nothing:
  // the function to go back to is kept.
  Game_OnDvdError(DVD_STATUS_RETRY, &mRoot);
  Game_OnDvdError(0, &mRoot);
  EXPECT_EQ(mJob.update, Game_DvdError);
  EXPECT_EQ(mRoot.savedUpdate, Game_Run);
  for (s32 status : {DVD_STATUS_NO_DISC, DVD_STATUS_COVER_OPEN, DVD_STATUS_WRONG_DISC, DVD_STATUS_RETRY}) {
    DVDTest_SetDriveStatus(status);
    Frame();
    EXPECT_EQ(mJob.update, Game_DvdError) << status;
  }
  DVDTest_SetDriveStatus(0);
  Frame();
  EXPECT_EQ(mJob.update, Game_Run);
  EXPECT_EQ(Heap_FreeBytes(Mem_pCore2Heap), mMem2Free);  // the font is gone again
}

TEST_F(GameDvdErrorTest, CodeZeroAloneDoesNothing) {
  Game_OnDvdError(0, &mRoot);
  EXPECT_EQ(mJob.update, Game_Run);
  EXPECT_EQ(mRoot.savedUpdate, nullptr);
  EXPECT_EQ(Heap_FreeBytes(Mem_pCore2Heap), mMem2Free);
}

// ---- Descriptor types ----------------------------------------------------------------

class GameDescTest : public SystemFixture {
 protected:
  void SetUp() override {
    SystemFixture::SetUp();
    DescMgr::Destroy();
    Game_RegisterDesc();
    ASSERT_NE(DescMgr::mpMgr, nullptr);
  }
  void TearDown() override {
    DescMgr::Destroy();
    SystemFixture::TearDown();
  }
};

TEST_F(GameDescTest, TheEngineTypesAreRegisteredWithTheirSizesAndTables) {
  struct Case {
    const char* key;
    const char* tag;
    u32 size;
    int fields;
  };
  const Case cases[] = {
      {"wiiinput", "WiiInput", 32, 12},
      {"world", "world", 32, 10},
      {"titlescreenworld", "titlescreenworld", 280, 8},
      {"creditsscreenworld", "creditsscreenworld", 280, 9},
      {"halodesc", "halodesc", 56, 0},
      {"font", "font", 4368, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const DescMgr::DescType* t = DescMgr::GetType((int)Str_Crc32(c.key));
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->name, c.tag);
    EXPECT_EQ(t->size, c.size);
    EXPECT_EQ(t->entryCount, c.fields);
  }
  const DescMgr::DescType* title = DescMgr::GetType((int)Str_Crc32("titlescreenworld"));
  EXPECT_STREQ(title->entries[5].name, "PlayerDesc");
  EXPECT_EQ(title->entries[5].defaultWord, 0x98197A65u);
  EXPECT_NE(DescMgr::GetType((int)Str_Crc32("halodesc"))->parse, nullptr);
  EXPECT_NE(DescMgr::GetType((int)Str_Crc32("font"))->parse, nullptr);
  // The game's own types are there too (those built so far).
  EXPECT_NE(DescMgr::GetType((int)Str_Crc32("character")), nullptr);
  EXPECT_NE(DescMgr::GetType((int)Str_Crc32("animtable")), nullptr);
  EXPECT_NE(DescMgr::GetType((int)Str_Crc32("person")), nullptr);
  EXPECT_NE(DescMgr::GetType((int)Str_Crc32("mcmgr_wii")), nullptr);
  EXPECT_NE(DescMgr::GetType((int)Str_Crc32("soundsettings")), nullptr);
}

TEST_F(GameDescTest, RecordsReadFromTextGetTheirDefaults) {
  const std::string text =
      "<descriptors>\n"
      "<world name=\"w\"><settings caption=\"cap\" mission=\"m1\"/><levelselect selectable=\"true\"/></world>\n"
      "<titlescreenworld name=\"t\"><settings path=\"data/title\" camera=\"cam\"/></titlescreenworld>\n"
      "<creditsscreenworld name=\"c\"><settings endmission=\"last\" skydome=\"sky\"/></creditsscreenworld>\n"
      "<WiiInput name=\"wiiinput\"><cursor play_radius=\"0.25\"/></WiiInput>\n"
      "</descriptors>\n";
  DescMgr::AddXML(text.c_str(), (int)text.size(), 1);

  const WorldDesc* w = static_cast<const WorldDesc*>(DescMgr::FindName("w", (int)Str_Crc32("world")));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ((f32)w->sequence, 1000.0f);
  EXPECT_EQ((u32)w->caption, Str_Crc32("cap"));
  EXPECT_EQ((u32)w->mission, Str_Crc32("m1"));
  EXPECT_EQ((s32)w->isNewGameStartWorld, 0);
  EXPECT_EQ((s32)w->selectable, 1);

  const auto* t = static_cast<const TitleScreenWorldDesc*>(DescMgr::FindName("t", (int)Str_Crc32("titlescreenworld")));
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->path, "data/title");
  EXPECT_EQ((u32)t->camera, Str_Crc32("cam"));
  EXPECT_EQ((u32)t->playerDesc, kDefaultPlayerDesc);
  for (u8 b : t->unused) EXPECT_EQ(b, 0);

  const auto* c =
      static_cast<const CreditsScreenWorldDesc*>(DescMgr::FindName("c", (int)Str_Crc32("creditsscreenworld")));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ((u32)c->endMission, Str_Crc32("last"));
  EXPECT_EQ((u32)c->skyDome, Str_Crc32("sky"));
  EXPECT_EQ((u32)c->playerDesc, kDefaultPlayerDesc);

  const auto* in = static_cast<const WiiInputDesc*>(DescMgr::FindName("wiiinput", -1));
  ASSERT_NE(in, nullptr);
  EXPECT_EQ((f32)in->cursor.playRadius, 0.25f);
  EXPECT_EQ((f32)in->cursor.sensitivity, 1.0f);
  EXPECT_EQ((f32)in->distance.sensitivity, 1.0f);
}

// ---- The chooser and a root's tear-down -------------------------------------------------

// Game_Run from the chooser state, the development chooser on.
class GameChooserTest : public GameJobFixture {
 protected:
  void SetUp() override {
    GameJobFixture::SetUp();
    Game_SetChooser(true);
    mRoot.state = kGameChooser;
    gbWiiPowerButtonPressed = 0;
  }
  void TearDown() override {
    Game_SetChooser(false);
    gbWiiPowerButtonPressed = 0;
    for (ProbeRoot* r : mRoots) UnittestMgr_Unregister(r);
    SystemFixture::TearDown();
  }
  void Register(std::vector<ProbeRoot*> roots) {
    mRoots = roots;
    for (ProbeRoot* r : roots) ASSERT_EQ(UnittestMgr_Register(r), 1);
    UnittestMgr_Sort();
  }
  // One frame with these words in the first remote's auto-repeat and newly-pressed words.
  void Frame(u32 repeat = 0, u32 pressed = 0) {
    Sys_Input1->repeat = repeat;
    Sys_Input1->pressed = pressed;
    mJob.update(&mJob, &mRoot);
    Sys_Input1->repeat = Sys_Input1->pressed = 0;
  }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (u32 i = 0; i < UnittestMgr_NumEntries(); ++i) out.push_back(UnittestMgr_Entry(i)->Name());
    return out;
  }

  std::vector<ProbeRoot*> mRoots;
};

TEST_F(GameChooserTest, TheCursorWrapsRoundTheSortedRootsAndAStartsTheSelection) {
  ProbeRoot zeta("zeta"), alpha("Alpha"), beta("beta"), under("_under");
  Register({&zeta, &alpha, &beta, &under});
  // Byte by byte: capitals before the underscore before small letters.
  EXPECT_EQ(Names(), (std::vector<std::string>{"Alpha", "_under", "beta", "zeta"}));
  EXPECT_EQ(UnittestMgr_Entry(4), nullptr);
  u32 index = 9;
  EXPECT_EQ(UnittestMgr_FindName("ETA", &index), &beta);  // the first containing it
  EXPECT_EQ(index, 2u);
  EXPECT_EQ(UnittestMgr_FindName("gamma", &index), nullptr);

  Frame();
  EXPECT_EQ(mRoot.selected, 0u);
  Frame(kInputUp);  // up from the first: the last
  EXPECT_EQ(mRoot.selected, 3u);
  Frame(kInputDown);  // down from the last: the first
  EXPECT_EQ(mRoot.selected, 0u);
  Frame(kInputDown);
  Frame(kInputDown);
  EXPECT_EQ(mRoot.selected, 2u);
  EXPECT_EQ(mRoot.state, kGameChooser);
  Frame(0, kInputA);
  EXPECT_EQ(mRoot.state, kGameRunning);
  EXPECT_EQ(mRoot.running, &beta);
  EXPECT_EQ(beta.creates, 1);
  EXPECT_EQ(alpha.creates + zeta.creates + under.creates, 0);
}

TEST_F(GameChooserTest, AFinishedRootIsDestroyedAfterSixFramesAndTheChooserReturnsFiveLater) {
  ProbeRoot one("one");
  Register({&one});
  Frame(0, kInputPlus);
  ASSERT_EQ(mRoot.running, &one);
  Frame();
  EXPECT_EQ(one.updates, 1);
  EXPECT_EQ(one.renders, 1);
  one.done = 1;
  Frame();  // frame n: IsDone
  EXPECT_EQ(mRoot.state, kGameDone);
  Frame();  // n + 1: the counter is set
  EXPECT_EQ(mRoot.state, kGameDestroyWait);
  EXPECT_EQ(mRoot.frameCounter, 5);
  for (int i = 2; i <= 5; ++i) Frame();
  EXPECT_EQ(one.destroys, 0);
  Frame();  // n + 6
  EXPECT_EQ(one.destroys, 1);
  EXPECT_EQ(mRoot.running, nullptr);
  EXPECT_EQ(mRoot.state, kGameReturnWait);
  for (int i = 7; i <= 10; ++i) Frame();
  EXPECT_EQ(mRoot.state, kGameReturnWait);
  Frame();  // n + 11
  EXPECT_EQ(mRoot.state, kGameChooser);
  EXPECT_EQ(one.updates, 2);
  EXPECT_EQ(one.destroys, 1);
  EXPECT_EQ(gbWiiPowerButtonPressed.load(), 0u);
}

// Without the chooser the run ends with its root: eleven frames after the frame the root is
// done, the job presses the power button (the run loop powers off once no save is being written) and
// from then on runs no root and shows no chooser; so does a root that makes nothing.
TEST_F(GameChooserTest, WithoutTheChooserTheEndOfTheRootPowersOff) {
  ProbeRoot one("one"), empty("empty");
  empty.giveNothing = true;
  Register({&one, &empty});
  Frame(kInputDown, 0);
  Frame(0, kInputA);  // "one" (sorted after "empty")
  ASSERT_EQ(mRoot.running, &one);
  Game_SetChooser(false);
  one.done = 1;
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(gbWiiPowerButtonPressed.load(), 0u) << "frame " << i;
    Frame();
  }
  EXPECT_EQ(one.destroys, 1);
  EXPECT_EQ(mRoot.state, kGamePoweredOff);
  EXPECT_EQ(gbWiiPowerButtonPressed.load(), 1u);
  gbWiiPowerButtonPressed = 0;
  for (int i = 0; i < 10; ++i) Frame(kInputDown, kInputA | kInputPlus);
  EXPECT_EQ(mRoot.state, kGamePoweredOff);
  EXPECT_EQ(mRoot.selected, 1u);  // no chooser moved its cursor
  EXPECT_EQ(one.creates, 1);
  EXPECT_EQ(one.updates, 1);
  EXPECT_EQ(empty.creates, 0);
  EXPECT_EQ(gbWiiPowerButtonPressed.load(), 0u);  // pressed once

  mRoot.state = kGameChooser;  // (as the chooser shows when a run starts with no root named)
  mRoot.selected = 0;
  Frame(0, kInputA);  // "empty"
  EXPECT_EQ(empty.creates, 1);
  EXPECT_EQ(mRoot.state, kGamePoweredOff);
  EXPECT_EQ(gbWiiPowerButtonPressed.load(), 1u);
}

TEST_F(GameChooserTest, WithoutRootsTheKeysChangeNothing) {
  ASSERT_EQ(UnittestMgr_NumEntries(), 0u);
  Frame();
  Frame(kInputUp);
  Frame(kInputDown);
  Frame(0, kInputA | kInputPlus);
  EXPECT_EQ(mRoot.selected, 0u);
  EXPECT_EQ(mRoot.state, kGameChooser);
  EXPECT_EQ(mRoot.running, nullptr);
}

TEST_F(GameChooserTest, ARootThatMakesNothingLeavesTheChooser) {
  ProbeRoot empty("empty");
  empty.giveNothing = true;
  Register({&empty});
  Frame(0, kInputA);
  EXPECT_EQ(empty.creates, 1);
  EXPECT_EQ(mRoot.state, kGameChooser);
  EXPECT_EQ(mRoot.running, nullptr);
  Frame();  // the chooser goes on
  EXPECT_EQ(mRoot.state, kGameChooser);
}

TEST(UnittestMgr, RegistrationRefusesDoublesAndNull) {
  ProbeRoot a("a");
  EXPECT_EQ(UnittestMgr_Register(nullptr), 0);
  EXPECT_EQ(UnittestMgr_Register(&a), 1);
  EXPECT_EQ(UnittestMgr_Register(&a), 0);
  EXPECT_EQ(UnittestMgr_NumEntries(), 1u);
  UnittestMgr_Unregister(&a);
  UnittestMgr_Unregister(&a);
  EXPECT_EQ(UnittestMgr_NumEntries(), 0u);
}

}  // namespace
