// The save flow over the storage manager and the flash stand-in, driven frame by frame
// with the test disc's save script ("data/scripts/sgiistat.ds"), which records every
// menu call in script globals. Answers come through the input's auto-repeat and pressed
// words.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/cdvd.h"
#include "core/input.h"
#include "core/job.h"
#include "core/qorncrc32.h"
#include "platform/dvd/dvd.h"
#include "platform/nand/nand.h"
#include "platform/os/reportfile.h"
#include "resources/db.h"
#include "save/gamestate.h"
#include "save/mcmgr_wii.h"
#include "save/savegame.h"
#include "save/savegame_include.h"
#include "script/dscriptmgr.h"
#include "tests/save/ownmounts.h"
#include "tests/save/savetestutil.h"
#include "tests/support/consolecapture.h"
#include "tests/support/tempflash.h"

namespace {

constexpr float kFrame = 1.0f / 60;
constexpr u32 kNoticeType = 8;

// The game image the flow saves: a used header, then a pattern.
int gTakeOver = 1;  // what the take-over callback answers
int gTaken = 0;
u8 gImageFill = 0x5A;
u32 GameSizeof() { return kSaveGameFileSize; }
void GameGet(void* buf) {
  std::memset(buf, gImageFill, kSaveGameFileSize);
  auto* hdr = static_cast<SaveGameHdr*>(buf);
  SaveGameHdr_Init(hdr);
  hdr->nameId = 0x1234;
  hdr->used = 1;
  std::strcpy(hdr->profileName, "Tester");
}
std::string gTakenFrom;   // the file the flow named while the image was handed over
std::string gTakenImage;  // the image handed over last
int GameSet(const void* buf) {
  ++gTaken;
  gTakenFrom = ReportFile_Name();
  gTakenImage.assign(static_cast<const char*>(buf), kSaveGameFileSize);
  return gTakeOver;
}
u32 GlobalSizeof() { return kGlobalFileSize; }
void GlobalGet(void* buf) { std::memset(buf, 0x33, kGlobalFileSize); }
int GlobalSet(const void*) { return 1; }

std::string FreshGame() {
  std::string s(kSaveGameFileSize, '\0');
  SaveGame_FreshGameFile(s.data(), kSaveGameFileSize);
  return s;
}
std::string Image(u8 fill) {
  const u8 keep = gImageFill;
  gImageFill = fill;
  std::string s(kSaveGameFileSize, '\0');
  GameGet(s.data());
  gImageFill = keep;
  return s;
}
std::string GameName(int slot) { return "/home/game" + std::to_string(slot + 1) + ".dat"; }

NANDFault Completes(NANDCall call, s32 code, u32 times = 1, const char* pathPart = "") {
  return NANDFault{call, pathPart, 1, NANDFaultKind::Complete, code, times};
}
NANDFault Refused(NANDCall call, s32 code, const char* pathPart = "") {
  return NANDFault{call, pathPart, 1, NANDFaultKind::Refuse, code, 1};
}
NANDFault CheckBits(u32 bits) { return NANDFault{NANDCall::Check, "", 1, NANDFaultKind::CheckBits, 0, 1, bits}; }
NANDFault ShortRead() { return NANDFault{NANDCall::Read, "", 1, NANDFaultKind::Short, 0, 1, 10}; }

struct MenuEvent {
  bool open;
  u32 menu;
  bool operator==(const MenuEvent& o) const { return open == o.open && menu == o.menu; }
};

class SaveFlowTest : public testing::Test {
 protected:
  void SetUp() override {
    gTakeOver = 1;
    gTaken = 0;
    mConsole.reset();
    mConsole = std::make_unique<ConsoleCapture>();
    mFlash = std::make_unique<TempFlash>();
    // A storage manager of this test's own.
    McMgr_Wii*& storage = Corvanth::Singleton<McMgr_Wii, 10>::m_instance;
    if (storage) {
      delete storage;
      storage = new McMgr_Wii;
    }
    mStorage = McMgr_Wii::Instance();
    mDisc = std::make_unique<savetest::DiscWithDatabase>(Z_TEST_DISC);
    DScriptMgr::Create();
    GameState::pGS = &mGameState;
    mInput = Input_New(kInputTypeRemote, 0);
    mSave = std::make_unique<SaveGame>("dir", "title", 20, GameSizeof, GameGet, GameSet, GlobalSizeof, GlobalGet,
                                       GlobalSet);
    for (int i = 0; i < 100 && !mSave->mScriptReady; ++i) Frame();
    ASSERT_TRUE(mSave->mScriptReady);
    ASSERT_FALSE(mConsole->Contains("did not load"));
    DScriptMgr::Call(Str_Crc32("sgtest_reset"), 0, -1);
    mEvents.clear();
  }
  void TearDown() override {
    EXPECT_TRUE(NANDTest_WaitIdle(5000));
    mSave.reset();
    Input_Delete(mInput);
    GameState::pGS = nullptr;
    DScriptMgr::Destroy();
    mDisc.reset();
    mFlash.reset();
  }

  // Every save file of the title, game files holding fresh images.
  void Populate() {
    mFlash->Put("/home/banner.bin", std::string(kBannerFileSize, 'b'));
    for (int i = 0; i < 4; ++i) mFlash->Put(GameName(i), FreshGame());
    mFlash->Put("/home/globals.dat", std::string(kGlobalFileSize, 'g'));
  }

  // One frame as the game state runs it: the storage manager, the flow, then the script
  // manager (which runs the per-frame menu call). Buttons given for the frame are let go
  // afterwards.
  void Frame(float dt = kFrame) {
    EXPECT_TRUE(NANDTest_WaitIdle(5000));
    JobLib_ExecuteUpdateJobs(dt);
    mStorage->Update();
    mSave->Update(mInput, dt);
    DScriptMgr::Update(dt);
    mInput->repeat = 0;
    mInput->pressed = 0;
    if (mSave->mScriptReady && Var("opens")) {
      const int opens = (int)Num("opens"), closes = (int)Num("closes");
      // A close and an open in one frame: the close came first when its event is older.
      const bool closeFirst = Num("lastclose") < Num("lastopen");
      if (closes != mCloses && (closeFirst || opens == mOpens)) mEvents.push_back({false, Ud("closemenu")});
      if (opens != mOpens) mEvents.push_back({true, Ud("openmenu")});
      if (closes != mCloses && !closeFirst && opens != mOpens) mEvents.push_back({false, Ud("closemenu")});
      mOpens = opens;
      mCloses = closes;
    }
    ++mFrames;
  }
  // Frames until done() (at most n); false if it never held.
  bool RunUntil(const std::function<bool()>& done, int n = 600) {
    for (int i = 0; i < n && !done(); ++i) Frame();
    return done();
  }
  bool RunUntilIdle(int n = 600) {
    return RunUntil([&] { return mSave->isIdle() && !mSave->mbMessagePosted && !mSave->mMenuShown; }, n);
  }
  bool RunUntilMenu(u32 menu, int n = 600) {
    return RunUntil([&] { return mSave->mMenuShown == menu; }, n);
  }
  // Answers the question shown: DOWN `down` times, then A.
  void Answer(int down) {
    for (int i = 0; i < down; ++i) {
      mInput->repeat = kInputDown;
      Frame();
    }
    mInput->pressed = kInputA;
    Frame();
  }

  static VM::VarType* Var(const char* name) { return VM::GetVar(Str_Crc32(name)); }
  static float Num(const char* name) {
    const VM::VarType* v = Var(name);
    return v && v->type == VM::TYPE_NUMBER ? VM::BitsFloat(v->payload) : -1000.0f;
  }
  static u32 Ud(const char* name) {
    const VM::VarType* v = Var(name);
    return v && v->type == VM::TYPE_USERDATA ? v->payload : 0xFFFFFFFF;
  }
  static void Call(const char* fn, std::vector<VM::VarType> args = {}) {
    for (size_t i = 0; i < args.size(); ++i) VM::mpStack[i] = args[i];
    DScriptMgr::Call(Str_Crc32(fn), (int)args.size(), -1);
  }
  static VM::VarType Bool(bool b) { return VM::MakeValue(VM::TYPE_BOOLEAN, b ? 1 : 0); }

  bool Opened(u32 menu) const {
    for (const MenuEvent& e : mEvents)
      if (e.open && e.menu == menu) return true;
    return false;
  }

  std::unique_ptr<ConsoleCapture> mConsole;
  std::unique_ptr<TempFlash> mFlash;
  McMgr_Wii* mStorage = nullptr;
  std::unique_ptr<savetest::DiscWithDatabase> mDisc;
  GameState mGameState;
  Input* mInput = nullptr;
  std::unique_ptr<SaveGame> mSave;
  std::vector<MenuEvent> mEvents;
  int mOpens = 0, mCloses = 0, mFrames = 0;
};

}  // namespace

TEST_F(SaveFlowTest, ScriptClassMethods) {
  EXPECT_EQ(SaveGame::mpInstance, mSave.get());
  Call("sgtest_isautosaveon");
  EXPECT_EQ(Var("autosaveon")->type, VM::TYPE_BOOLEAN);
  EXPECT_EQ(Var("autosaveon")->payload, 1u);

  // Auto-save off: Save is refused and changes nothing; CheckGames turns it on again.
  Call("sgtest_setautosave", {Bool(false)});
  Call("sgtest_isautosaveon");
  EXPECT_EQ(Var("autosaveon")->payload, 0u);
  const u32 status = mSave->mStatus;
  for (int variant : {0, 1}) EXPECT_EQ(mSave->Save(0, 0, 7, variant), 0);
  EXPECT_EQ(mSave->Save(0, 1, 7, 0), 0);
  EXPECT_TRUE(mSave->isIdle());
  EXPECT_EQ(mSave->mbMessagePosted, 0);
  EXPECT_EQ(mSave->mStatus, status);
  Populate();
  ASSERT_EQ(mSave->CheckGames(1, 0), 1);
  EXPECT_EQ(mSave->mbAutoSaveOn, 1);
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(mSave->mStatus, 0u);

  // No step runs while updates are not allowed.
  Call("sgtest_allowupdates", {Bool(false)});
  ASSERT_EQ(mSave->Load(1, 1), 1);
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_EQ(mSave->mStep, 0u);
  EXPECT_EQ(Num("opens"), 0.0f);
  Call("sgtest_allowupdates", {Bool(true)});
  Frame();
  EXPECT_EQ(mSave->mStep, 1u);
  Answer(0);  // no: nothing is loaded
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(mSave->mStatus, 1u);
  EXPECT_EQ(gTaken, 0);

  // A method given the wrong argument changes nothing.
  Call("sgtest_allowupdates", {VM::MakeValue(VM::TYPE_NIL, 0)});
  EXPECT_EQ(mSave->mbUpdatesAllowed, 1);
  Call("sgtest_setautosave", {VM::MakeValue(VM::TYPE_NUMBER, VM::FloatBits(0.0f))});
  EXPECT_EQ(mSave->mbAutoSaveOn, 0);
}

TEST_F(SaveFlowTest, TheSaveAllowedFlagRefusesSavesWhileClear) {
  Populate();
  SaveGame::AllowSaving(0);
  EXPECT_EQ(SaveGame::IsSavingAllowed(), 0);
  EXPECT_EQ(mSave->Save(2, 1, 5, 0), 0);
  EXPECT_TRUE(mSave->isIdle());
  SaveGame::AllowSaving(1);  // what the title does
  EXPECT_EQ(SaveGame::IsSavingAllowed(), 1);
  EXPECT_EQ(mSave->Save(2, 1, 5, 0), 1);
  ASSERT_TRUE(RunUntilIdle());
}

TEST_F(SaveFlowTest, AutoSaveEndsWithTheStorageCallback) {
  Populate();
  mSave->mStatus = 1;  // an earlier operation failed
  ASSERT_EQ(mSave->Save(2, 1, 5, 0), 1);
  bool wrote = false;
  while (!mSave->isIdle() && mFrames < 600) {
    const u32 opBefore = mStorage->GetOperation();
    Frame();
    wrote |= GameState::isSaving() != 0;
    // The frame in which the storage manager finished is the frame the flow ended.
    if (opBefore != kMcOpIdle && mStorage->GetOperation() == kMcOpIdle) {
      EXPECT_TRUE(mSave->isIdle());
    }
  }
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(wrote);
  EXPECT_EQ(GameState::isSaving(), 0);
  EXPECT_EQ(mSave->mStatus, 0u);
  EXPECT_TRUE(Opened(kSaveMenuAutoSaving));
  EXPECT_FALSE(Opened(kSaveMenuDone));
  EXPECT_EQ(mFlash->Get(GameName(2)), Image(gImageFill));
}

TEST_F(SaveFlowTest, ManualSaveIntoAUsedSlotAsksFirst) {
  Populate();
  // A save without asking into a free slot...
  ASSERT_EQ(mSave->Save(1, 0, 5, 1), 1);
  ASSERT_TRUE(RunUntilMenu(kSaveMenuDone));
  EXPECT_TRUE(Opened(kSaveMenuSaving));
  EXPECT_FALSE(Opened(kSaveMenuConfirmOverwrite));
  EXPECT_GT(mSave->mTimer, 1.9f);  // the notice's two seconds
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(mSave->mStatus, 0u);
  EXPECT_EQ(mSave->IsFileUsed(1), 1);

  // ...then a save that asks: the slot was saved in this run.
  gImageFill = 0x77;
  mEvents.clear();
  ASSERT_EQ(mSave->Save(1, 0, 5, 0), 1);
  ASSERT_TRUE(RunUntilMenu(kSaveMenuConfirmOverwrite));
  EXPECT_EQ(Ud("opentype"), 0x4EDC9E7Bu);
  EXPECT_EQ(Num("opencount"), 2.0f);
  Frame();
  EXPECT_EQ(Num("updatevalue"), 1.0f);
  // DOWN wraps over the two answers, UP the other way.
  const struct {
    u32 button;
    float shown;
  } moves[] = {{kInputDown, 2}, {kInputDown, 1}, {kInputUp, 2}, {kInputUp, 1}};
  for (const auto& m : moves) {
    mInput->repeat = m.button;
    Frame();
    Frame();  // the per-frame call shows the selection of the frame before
    EXPECT_EQ(Num("updatevalue"), m.shown);
  }
  EXPECT_EQ(mInput->flags & 0x18u, 0x18u);
  mInput->pressed = kInputA;  // answer 0: no
  Frame();
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(mSave->mStatus, 1u);
  EXPECT_EQ(mFlash->Get(GameName(1)), Image(0x5A));

  // Answer 1 saves over it.
  ASSERT_EQ(mSave->Save(1, 0, 5, 0), 1);
  ASSERT_TRUE(RunUntilMenu(kSaveMenuConfirmOverwrite));
  Answer(1);
  ASSERT_TRUE(RunUntilMenu(kSaveMenuDone));
  EXPECT_TRUE(Opened(kSaveMenuSavingOver));
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(mSave->mStatus, 0u);
  EXPECT_EQ(mFlash->Get(GameName(1)), Image(0x77));

  // Variant 1 never asks, used slot or not.
  mEvents.clear();
  ASSERT_EQ(mSave->Save(1, 0, 5, 1), 1);
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_FALSE(Opened(kSaveMenuConfirmOverwrite));
  EXPECT_TRUE(Opened(kSaveMenuDone));
  gImageFill = 0x5A;
}

TEST_F(SaveFlowTest, MenuCallsAndTheCreationProgress) {
  // No banner at boot: the notice, then the creation with its progress menu.
  ASSERT_EQ(mSave->BootCheck(), 1);
  ASSERT_TRUE(RunUntilMenu(kSaveMenuBootNoData));
  EXPECT_EQ(Ud("opentype"), 0x13E32ADFu);
  EXPECT_EQ(Num("opencount"), 1.0f);
  EXPECT_EQ(Num("openvalue"), 9.0f);  // -1 becomes the blocks the save data needs
  EXPECT_EQ(Num("openextra"), 0.0f);  // the last two arguments are nil
  EXPECT_EQ(mSave->mStep, 22u);
  // The boot-check menu was closed before this one opened.
  ASSERT_GE(mEvents.size(), 3u);
  EXPECT_EQ(mEvents[0], (MenuEvent{true, kSaveMenuBootChecking}));
  EXPECT_EQ(mEvents[1], (MenuEvent{false, kSaveMenuBootChecking}));
  EXPECT_EQ(mEvents[2], (MenuEvent{true, kSaveMenuBootNoData}));
  Frame();
  EXPECT_EQ(Ud("updatemenu"), kSaveMenuBootNoData);
  EXPECT_EQ(Num("updatevalue"), 1.0f);

  Answer(0);
  ASSERT_TRUE(RunUntilMenu(kSaveMenuCreating, 3));
  EXPECT_EQ(GameState::isSaving(), 1);
  std::vector<float> progress;
  bool writingThroughout = true;
  while (mSave->mStep != 28 && mFrames < 900) {
    Frame();
    if (mSave->mStep == 24 && mStorage->GetOperation() != kMcOpIdle) writingThroughout &= GameState::isSaving() == 1;
    if (Ud("updatemenu") == kSaveMenuProgress) progress.push_back(Num("updatevalue"));
  }
  EXPECT_TRUE(writingThroughout);
  EXPECT_EQ(GameState::isSaving(), 0);
  EXPECT_EQ(mSave->mMenuShown, kSaveMenuDone);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), 0.0f);
  EXPECT_EQ(progress.back(), 1.0f);
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i], progress[i - 1]);
  for (float p : progress) EXPECT_TRUE(p == 0.0f || p == 1.0f);
  EXPECT_TRUE(Opened(kSaveMenuCreating));
  EXPECT_TRUE(Opened(kSaveMenuProgress));
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(mSave->mStatus, 0u);
  EXPECT_EQ(mFlash->Names("home"), (std::vector<std::string>{"banner.bin", "game1.dat", "game2.dat", "game3.dat",
                                                             "game4.dat", "globals.dat"}));
  EXPECT_EQ(mEvents.back(), (MenuEvent{false, kSaveMenuDone}));
  // A checked boot ends without a menu.
  mEvents.clear();
  ASSERT_EQ(mSave->BootCheck(), 1);
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(mSave->mStatus, 0u);
  EXPECT_EQ(mEvents, (std::vector<MenuEvent>{{true, kSaveMenuBootChecking}, {false, kSaveMenuBootChecking}}));
}

TEST_F(SaveFlowTest, StorageOutcomesGiveTheirMenus) {
  struct Case {
    const char* name;
    bool populate;
    std::vector<NANDFault> faults;
    std::function<int(SaveGame*)> start;
    u32 answerMenu;  // answered with 0 on the way (0: none)
    u32 menu;
    u32 type;
    u32 step;
    u32 status;
  };
  const auto save = [](SaveGame* s) { return s->Save(0, 0, 1, 1); };
  const auto load = [](SaveGame* s) { return s->Load(2, 0); };
  const auto boot = [](SaveGame* s) { return s->BootCheck(); };
  const auto checkSaving = [](SaveGame* s) { return s->CheckGames(1, 1); };
  const auto checkLoading = [](SaveGame* s) { return s->CheckGames(0, 1); };
  const auto del = [](SaveGame* s) { return s->Delete(3); };
  const NANDCall open = NANDCall::Open;
  const Case cases[] = {
      {"busy three times on save", true, {Completes(open, NAND_RESULT_BUSY, 3)}, save, 0, kSaveMenuBusy, 9, 19, 1},
      {"write -5 on save", true, {Completes(NANDCall::Write, NAND_RESULT_ECC)}, save, 0, kSaveMenuDamaged, 6, 17, 1},
      {"-4 on save", true, {Refused(NANDCall::Write, NAND_RESULT_CORRUPT)}, save, 0, kSaveMenuCorrupt, 5, 15, 1},
      {"a write answered with no space",
       true,
       {Completes(NANDCall::Write, NAND_RESULT_NOSPACE)},
       save,
       0,
       kSaveMenuDamaged,
       6,
       17,
       1},
      // Every other failed write (storage result 12) wrote nothing: the game was not saved.
      {"a write refused at once",
       true,
       {Refused(NANDCall::Write, NAND_RESULT_FATAL)},
       save,
       0,
       kSaveMenuNotSaved,
       5,
       15,
       1},
      {"a failed close on save",
       true,
       {Completes(NANDCall::Close, NAND_RESULT_FATAL)},
       save,
       0,
       kSaveMenuNotSaved,
       5,
       15,
       1},
      {"no game file on save", false, {}, save, 0, kSaveMenuDamaged, 11, 18, 1},
      {"-4 at boot", true, {Completes(NANDCall::Status, NAND_RESULT_CORRUPT)}, boot, 0, kSaveMenuCorrupt, 5, 27, 1},
      {"busy at boot", true, {Completes(NANDCall::Status, NAND_RESULT_BUSY, 3)}, boot, 0, kSaveMenuBusy, 9, 29, 0},
      {"no banner at boot", false, {}, boot, 0, kSaveMenuBootNoData, 9, 22, 0},
      {"check 0x1 at boot",
       false,
       {CheckBits(NAND_CHECK_TOO_FEW_BLOCKS)},
       boot,
       kSaveMenuBootNoData,
       kSaveMenuNoBlocks,
       5,
       27,
       1},
      {"check 0x2 at boot",
       false,
       {CheckBits(NAND_CHECK_TOO_FEW_FILES)},
       boot,
       kSaveMenuBootNoData,
       kSaveMenuNoFiles,
       5,
       27,
       1},
      {"damaged file on load", true, {ShortRead()}, load, 0, kSaveMenuDamaged, 4, 5, 1},
      {"-4 on load", true, {Refused(NANDCall::Read, NAND_RESULT_CORRUPT)}, load, 0, kSaveMenuCorrupt, 7, 6, 1},
      {"busy on load", true, {Completes(open, NAND_RESULT_BUSY, 3)}, load, 0, kSaveMenuBusy, 13, 4, 1},
      {"no game file on load", false, {}, load, 0, kSaveMenuDamaged, 10, 9, 1},
      {"no save data while checking", false, {}, checkSaving, 0, kSaveMenuNoSaveData, 14, 78, 0},
      {"damaged slot, saving", true, {ShortRead()}, checkSaving, 0, kSaveMenuDamaged, 6, 75, 1},
      {"damaged slot, loading", true, {ShortRead()}, checkLoading, 0, kSaveMenuDamaged, 4, 75, 1},
      {"busy slot check, saving",
       true,
       {Completes(open, NAND_RESULT_BUSY, 3)},
       checkSaving,
       0,
       kSaveMenuBusy,
       12,
       72,
       1},
      {"busy slot check, loading",
       true,
       {Completes(open, NAND_RESULT_BUSY, 3)},
       checkLoading,
       0,
       kSaveMenuBusy,
       13,
       72,
       1},
      {"check 0x1 while checking",
       false,
       {CheckBits(NAND_CHECK_TOO_FEW_BLOCKS)},
       checkSaving,
       kSaveMenuNoSaveData,
       kSaveMenuNoBlocks,
       5,
       76,
       1},
      {"-4 on delete",
       true,
       {Completes(NANDCall::Delete, NAND_RESULT_CORRUPT)},
       del,
       kSaveMenuConfirmDelete,
       kSaveMenuCorrupt,
       5,
       55,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    if (c.populate) Populate();
    // Delete answers 1 (yes); every other question on the way answers 0.
    const int answer = c.answerMenu == kSaveMenuConfirmDelete ? 1 : 0;
    for (const NANDFault& f : c.faults) NANDTest_AddFault(f);
    mSave->mStatus = 0;
    ASSERT_EQ(c.start(mSave.get()), 1);
    if (c.answerMenu) {
      ASSERT_TRUE(RunUntilMenu(c.answerMenu));
      Answer(answer);
    }
    ASSERT_TRUE(RunUntilMenu(c.menu));
    EXPECT_EQ(mSave->mMenuOptionType, c.type);
    EXPECT_EQ(Ud("opentype"), SaveGame::OptionType2Crc(c.type));
    EXPECT_EQ(mSave->mStep, c.step);
    EXPECT_EQ(mSave->mStatus, c.status);
    EXPECT_EQ(GameState::isSaving(), 0);
  }
}

// An auto-save the flash refuses shows the failure; going on without saving turns auto-saving
// off, so no later auto-save is taken for a saved game.
TEST_F(SaveFlowTest, AFailedAutoSaveIsShownAndTurnsAutoSavingOff) {
  Populate();
  const std::string before = mFlash->Get(GameName(2));
  NANDTest_AddFault(Completes(NANDCall::Close, NAND_RESULT_FATAL));
  ASSERT_EQ(mSave->Save(2, 1, 5, 0), 1);
  ASSERT_TRUE(RunUntilMenu(kSaveMenuNotSaved));
  EXPECT_EQ(mSave->mStep, 15u);
  EXPECT_EQ(mSave->mStatus, 1u);
  EXPECT_EQ(mSave->mbAutoSaveOn, 1);
  Answer(0);
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(mSave->mbAutoSaveOn, 0);
  EXPECT_EQ(mSave->Save(2, 1, 5, 0), 0);
  EXPECT_EQ(mFlash->Get(GameName(2)), before);
}

// A save the flash cannot write, over a slot holding a game (a checkpoint saved before): on a
// file system filled to its last byte just before the save, and with the home folder not
// writable (read only, which holds for root too). Nothing was damaged, so nothing is offered for
// deleting: the player is told the game was not saved, with "continue without saving" (auto-saving
// off) and "back to the system menu"; after either answer every save file is as it was byte for
// byte, nothing is left in the folders, and a load hands over the game saved before.
TEST_F(SaveFlowTest, ASaveTheFlashCannotWriteLeavesEverySaveAsItWas) {
  if (!ownmounts::Have()) GTEST_SKIP() << ownmounts::Refusal();
  static int quits = 0;
  McMgr_Wii::mpfReturnToMenu = [] { ++quits; };
  // Every file of the two flash folders, by name.
  const auto files = [this] {
    std::map<std::string, std::string> all;
    for (const char* folder : {"home", "tmp"})
      for (const std::string& name : mFlash->Names(folder))
        all[std::string("/") + folder + "/" + name] = mFlash->Get(std::string("/") + folder + "/" + name);
    return all;
  };
  for (const bool full : {true, false}) {
    for (const int answer : {0, 1}) {
      SCOPED_TRACE(std::string(full ? "a full file system" : "a home folder not writable") + ", answer " +
                   std::to_string(answer));
      TearDown();
      SetUp();
      quits = 0;
      std::optional<ownmounts::Mount> mount;
      if (full) {
        // Room for the title's save files and a little more, then filled up.
        mount.emplace(ownmounts::Mount::Small(mFlash->Dir(), 2u << 20));
        ASSERT_TRUE(mount->ok()) << mount->Error();
        NANDTest_Reset();
      }
      Populate();
      mFlash->Put(GameName(2), Image(0x41));
      if (full) {
        const int fd = ::open((mFlash->Dir() + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        const int error = errno;
        ::close(fd);
        ASSERT_EQ(error, ENOSPC);
      } else {
        mount.emplace(ownmounts::Mount::ReadOnly(mFlash->Dir() + "/home"));
        ASSERT_TRUE(mount->ok()) << mount->Error();
      }
      const auto before = files();
      ASSERT_EQ(before.size(), 6u);

      // The pause's Save: an auto-save into the slot played.
      ASSERT_EQ(mSave->Save(2, 1, 5, 0), 1);
      ASSERT_TRUE(RunUntil([&] { return mSave->mMenuShown && SaveGame::MenuOptionSize(mSave->mMenuOptionType) > 0; }));
      const u32 menu = mSave->mMenuShown, type = mSave->mMenuOptionType;
      EXPECT_EQ(mSave->mStatus, 1u);
      Answer(answer);
      ASSERT_TRUE(RunUntilIdle());
      EXPECT_TRUE(files() == before);
      EXPECT_EQ(menu, kSaveMenuNotSaved);
      EXPECT_EQ(type, 5u);
      EXPECT_FALSE(Opened(kSaveMenuDamaged));
      EXPECT_EQ(mSave->mStatus, 1u);
      EXPECT_EQ(mSave->mbAutoSaveOn, answer == 0 ? 0 : 1);
      EXPECT_EQ(quits, answer);
      EXPECT_EQ(GameState::isSaving(), 0);

      const int taken = gTaken;
      ASSERT_EQ(mSave->Load(2, 0), 1);
      ASSERT_TRUE(RunUntilIdle());
      EXPECT_EQ(mSave->mStatus, 0u);
      EXPECT_EQ(gTaken, taken + 1);
      EXPECT_TRUE(gTakenImage == Image(0x41));
    }
  }
  McMgr_Wii::mpfReturnToMenu = nullptr;
}

TEST_F(SaveFlowTest, DamagedFileOnLoadOffersToReformatThatSlot) {
  Populate();
  mFlash->Put(GameName(2), Image(0x41));
  NANDTest_AddFault(ShortRead());
  ASSERT_EQ(mSave->Load(2, 1), 1);
  ASSERT_TRUE(RunUntilMenu(kSaveMenuConfirmLoad));
  Answer(1);
  ASSERT_TRUE(RunUntilMenu(kSaveMenuDamaged));
  Answer(1);
  ASSERT_TRUE(RunUntilMenu(kSaveMenuDeleted));
  EXPECT_EQ(mSave->mState, u32(SaveGame::SAVEGAME_FORMATFILE));
  EXPECT_EQ(mSave->mStatus, 0u);
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(Opened(kSaveMenuDeleting));
  EXPECT_EQ(mFlash->Get(GameName(2)), FreshGame());
  EXPECT_EQ(gTaken, 0);

  // A whole load hands the image over and marks the game loaded; what the game says of the
  // image names the slot's file.
  mFlash->Put(GameName(0), Image(0x42));
  ASSERT_EQ(mSave->Load(0, 0), 1);
  EXPECT_EQ(mSave->Load(1, 0), 0);  // a second load while one runs
  EXPECT_EQ(mSave->mSlot, 0u);
  gTakenFrom.clear();
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(gTaken, 1);
  EXPECT_EQ(gTakenFrom, "game1.dat");
  EXPECT_EQ(mSave->mbGameLoaded, 1);
  EXPECT_EQ(mSave->mStatus, 0u);
  EXPECT_TRUE(Opened(kSaveMenuLoaded));
  // An image the game refuses is offered for reformatting too.
  gTakeOver = 0;
  ASSERT_EQ(mSave->Load(0, 0), 1);
  ASSERT_TRUE(RunUntilMenu(kSaveMenuDamaged));
  EXPECT_EQ(mSave->mStep, 5u);
  Answer(0);
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(mSave->mStatus, 1u);
  EXPECT_EQ(mSave->mpBuffer[0], nullptr);
  EXPECT_EQ(mSave->mpBuffer[1], nullptr);
}

// A slot file the flash cannot open (storage result 12) shows the damaged-file menu as a
// failed save does; agreeing makes that slot's file anew, and a save over it then holds.
TEST_F(SaveFlowTest, ASlotFileThatCannotBeOpenedIsOfferedForReformattingAndSavedOver) {
  Populate();
  mFlash->Put(GameName(1), Image(0x43));
  NANDTest_AddFault(Completes(NANDCall::Open, NAND_RESULT_FATAL));
  ASSERT_EQ(mSave->Load(1, 0), 1);
  ASSERT_TRUE(RunUntilMenu(kSaveMenuDamaged));
  EXPECT_EQ(mSave->mStep, 5u);
  EXPECT_EQ(mSave->mStatus, 1u);
  Answer(1);
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(mFlash->Get(GameName(1)), FreshGame());
  EXPECT_EQ(gTaken, 0);
  ASSERT_EQ(mSave->Save(1, 1, 5, 0), 1);  // an auto-save: no question
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(mSave->mStatus, 0u);
  EXPECT_NE(mFlash->Get(GameName(1)), FreshGame());
}

// A slot whose file a load found damaged, kept by the player ("no" to making it anew), is not
// written by the next save, auto-save or not: the damaged-file menu of a failed save asks
// again, and the file stays until the player agrees; then the slot is made anew and the
// following save holds. Both for a file whose image is refused and for one of 80 MiB that the
// flash cannot open (storage result 12).
TEST_F(SaveFlowTest, ADamagedSlotThePlayerKeptIsWrittenOnlyOnceThePlayerAgrees) {
  // The slot's file as it stands: its size and first bytes (an 80 MiB file is never read whole).
  const auto mark = [this] {
    const std::string host = mFlash->Dir() + GameName(1);
    std::ifstream in(host, std::ios::binary);
    char head[4096] = {};
    in.read(head, sizeof head);
    return std::to_string(std::filesystem::file_size(host)) + std::string(head, (size_t)in.gcount());
  };
  for (const bool huge : {false, true}) {
    SCOPED_TRACE(huge ? "an 80 MiB file" : "an image the game refuses");
    Populate();
    mFlash->Put(GameName(1), Image(0x41));
    if (huge) std::filesystem::resize_file(mFlash->Dir() + GameName(1), 80u << 20);
    gTakeOver = huge ? 1 : 0;
    const std::string kept = mark();
    ASSERT_EQ(mSave->Load(1, 0), 1);
    ASSERT_TRUE(RunUntilMenu(kSaveMenuDamaged));
    EXPECT_EQ(mSave->mStep, 5u);
    Answer(0);  // keep it
    ASSERT_TRUE(RunUntilIdle());
    gTakeOver = 1;

    for (const int autoSave : {1, 0}) {
      ASSERT_EQ(mSave->Save(1, autoSave, 5, 0), 1);
      ASSERT_TRUE(RunUntilMenu(kSaveMenuDamaged));
      EXPECT_EQ(mSave->mState, u32(SaveGame::SAVEGAME_SAVEGAMEFILE));
      EXPECT_EQ(mSave->mStep, 17u);
      EXPECT_EQ(mSave->mStatus, 1u);
      Answer(0);  // kept again: nothing is written, auto-saving stops
      ASSERT_TRUE(RunUntilIdle());
      EXPECT_TRUE(mark() == kept);
      EXPECT_EQ(mSave->mbAutoSaveOn, 0);
      EXPECT_EQ(mSave->Save(1, 1, 5, 0), 0);
      mSave->mbAutoSaveOn = 1;  // as the script's "setautosave" turns it on again
    }
    EXPECT_FALSE(Opened(kSaveMenuAutoSaving));

    // The player agrees: the slot is made anew, and the next save holds.
    ASSERT_EQ(mSave->Save(1, 1, 5, 0), 1);
    ASSERT_TRUE(RunUntilMenu(kSaveMenuDamaged));
    Answer(1);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(mFlash->Get(GameName(1)), FreshGame());
    ASSERT_EQ(mSave->Save(1, 1, 5, 0), 1);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(mSave->mStatus, 0u);
    EXPECT_EQ(mFlash->Get(GameName(1)), Image(gImageFill));
    const int taken = gTaken;
    ASSERT_EQ(mSave->Load(1, 0), 1);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(mSave->mStatus, 0u);
    EXPECT_EQ(gTaken, taken + 1);
    mEvents.clear();
  }
}

TEST_F(SaveFlowTest, DeleteAMissingSlotAndTheDeleteCallback) {
  Populate();
  std::remove((mFlash->Dir() + GameName(1)).c_str());
  Call("sgtest_watchdelete");
  ASSERT_NE(mSave->mpDeleteCB, nullptr);
  ASSERT_EQ(mSave->Delete(1), 1);
  ASSERT_TRUE(RunUntilMenu(kSaveMenuConfirmDelete));
  EXPECT_EQ(Ud("opentype"), 0x4EDC9E7Bu);
  Answer(1);
  ASSERT_TRUE(RunUntil([&] { return mSave->mStep == 51 || mSave->mMenuShown == kSaveMenuDeleted; }));
  ASSERT_TRUE(RunUntilMenu(kSaveMenuDeleted));
  EXPECT_EQ(mSave->mStatus, 0u);
  EXPECT_EQ(Num("deletes"), 1.0f);
  EXPECT_EQ(Var("deleteresult")->type, VM::TYPE_BOOLEAN);
  EXPECT_EQ(Var("deleteresult")->payload, 1u);
  EXPECT_EQ(mSave->mpDeleteCB, nullptr);
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(mFlash->Get(GameName(1)), FreshGame());
  // Cleared: the next delete calls nothing.
  ASSERT_EQ(mSave->Delete(2), 1);
  ASSERT_TRUE(RunUntilMenu(kSaveMenuConfirmDelete));
  Answer(1);
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(Num("deletes"), 1.0f);
  // A failed delete answers false; "setdeletecb" with the object only drops the callback.
  Call("sgtest_watchdelete");
  NANDTest_AddFault(Completes(NANDCall::Create, NAND_RESULT_CORRUPT));
  ASSERT_EQ(mSave->Delete(0), 1);
  ASSERT_TRUE(RunUntilMenu(kSaveMenuConfirmDelete));
  Answer(1);
  ASSERT_TRUE(RunUntilMenu(kSaveMenuCorrupt));
  EXPECT_EQ(Num("deletes"), 2.0f);
  EXPECT_EQ(Var("deleteresult")->payload, 0u);
  Answer(0);
  ASSERT_TRUE(RunUntilIdle());
  Call("sgtest_watchdelete");
  Call("sgtest_unwatchdelete");
  EXPECT_EQ(mSave->mpDeleteCB, nullptr);
}

TEST_F(SaveFlowTest, ProfileResults) {
  Call("sgtest_watchprofiles");
  struct Case {
    const char* name;
    std::function<void()> setup;
    unsigned forSaving, withMenus;
    u32 status;
    float calls;  // how many times the callback ran
    u32 result;   // the last result it got
  };
  const Case cases[] = {
      {"every slot read", [&] { Populate(); }, 1, 1, 0, 1, kSaveProfilesRead},
      {"every slot read, no menus", [&] { Populate(); }, 0, 0, 0, 1, kSaveProfilesRead},
      {"missing slot, no menus",
       [&] {
         Populate();
         std::remove((mFlash->Dir() + GameName(2)).c_str());
       },
       0, 0, 1, 1, kSaveProfilesBadData},
      {"missing slot, loading",
       [&] {
         Populate();
         std::remove((mFlash->Dir() + GameName(2)).c_str());
       },
       0, 1, 0, 1, kSaveProfilesRead},
      {"busy, no menus",
       [&] {
         Populate();
         NANDTest_AddFault(Completes(NANDCall::Open, NAND_RESULT_BUSY, 3));
       },
       0, 0, 1, 0, 0},
      {"other failure, no menus",
       [&] {
         Populate();
         NANDTest_AddFault(Completes(NANDCall::Open, NAND_RESULT_FATAL));
       },
       0, 0, 1, 1, kSaveProfilesFailed},
      {"other failure, saving",
       [&] {
         Populate();
         NANDTest_AddFault(Completes(NANDCall::Open, NAND_RESULT_FATAL));
       },
       1, 1, 1, 1, kSaveProfilesFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Call("sgtest_watchprofiles");
    c.setup();
    ASSERT_EQ(mSave->CheckGames(c.forSaving, c.withMenus), 1);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(mSave->mStatus, c.status);
    EXPECT_EQ(Num("profiles"), c.calls);
    if (c.calls > 0) {
      EXPECT_EQ(Ud("profileresult"), c.result);
    }
    if (!c.withMenus) {
      EXPECT_EQ(Num("opens"), 0.0f);
    }
  }

  // Refused while an operation runs.
  TearDown();
  SetUp();
  Call("sgtest_watchprofiles");
  ASSERT_EQ(mSave->Load(0, 1), 1);
  EXPECT_EQ(mSave->CheckGames(1, 1), 0);
  EXPECT_EQ(Ud("profileresult"), kSaveProfilesRefused);
  EXPECT_EQ(mSave->mState, u32(SaveGame::SAVEGAME_LOADGAMEFILE));
  ASSERT_TRUE(RunUntilMenu(kSaveMenuConfirmLoad));
  Answer(0);
  ASSERT_TRUE(RunUntilIdle());

  // No save data: declining the creation turns auto-save off; accepting it creates
  // the files, writing all the way, and calls back when the notice shows.
  ASSERT_EQ(mSave->CheckGames(1, 1), 1);
  ASSERT_TRUE(RunUntilMenu(kSaveMenuNoSaveData));
  Answer(1);
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(Ud("profileresult"), kSaveProfilesDeclined);
  EXPECT_EQ(mSave->mbAutoSaveOn, 0);
  EXPECT_EQ(mSave->mStatus, 1u);
  EXPECT_EQ(mSave->Save(0, 1, 1, 0), 0);

  ASSERT_EQ(mSave->CheckGames(1, 1), 1);
  ASSERT_TRUE(RunUntilMenu(kSaveMenuNoSaveData));
  Answer(0);
  ASSERT_TRUE(RunUntilMenu(kSaveMenuCreating));
  bool writing = true;
  const float before = Num("profiles");
  while (mSave->mMenuShown != kSaveMenuDone && mFrames < 2000) {
    writing &= GameState::isSaving() == 1;
    Frame();
  }
  EXPECT_TRUE(writing);
  EXPECT_EQ(GameState::isSaving(), 0);
  EXPECT_EQ(mSave->mStep, 74u);
  EXPECT_EQ(Num("profiles"), before + 1);  // once, on the notice's first frame
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(Num("profiles"), before + 1);
  EXPECT_EQ(Ud("profileresult"), kSaveProfilesBadData);
  EXPECT_EQ(mSave->mStatus, 0u);
  EXPECT_EQ(mSave->mbAutoSaveOn, 1);
}

TEST_F(SaveFlowTest, FormatAllRecreatesTheSaveDataWhileWriting) {
  // A missing game file on save offers to recreate all save data.
  mFlash->Put("/home/banner.bin", "old");
  ASSERT_EQ(mSave->Save(0, 0, 1, 1), 1);
  ASSERT_TRUE(RunUntilMenu(kSaveMenuDamaged));
  EXPECT_EQ(mSave->mStep, 18u);
  Answer(1);
  ASSERT_TRUE(RunUntilMenu(kSaveMenuDeletingAll));
  bool writing = true;
  while (mSave->mMenuShown != kSaveMenuRecreated && mFrames < 2000) {
    writing &= GameState::isSaving() == 1;
    Frame();
  }
  EXPECT_TRUE(writing);
  EXPECT_EQ(GameState::isSaving(), 0);
  EXPECT_EQ(mSave->mStatus, 1u);  // the save itself failed
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(mFlash->Names("home").size(), 6u);
  EXPECT_EQ(mFlash->Get("/home/game1.dat"), FreshGame());
}

TEST_F(SaveFlowTest, SlotsOutsideTheTableAreRefused) {
  for (int slot : {-1, 4, 1000}) {
    SCOPED_TRACE(slot);
    mConsole->Clear();
    EXPECT_EQ(mSave->Load(slot, 0), 0);
    EXPECT_EQ(mSave->Save(slot, 0, 1, 0), 0);
    EXPECT_EQ(mSave->Save(slot, 1, 1, 0), 0);
    EXPECT_EQ(mSave->Delete(slot), 0);
    EXPECT_EQ(mSave->IsFileUsed(slot), 0);
    EXPECT_EQ(mSave->GetSaveGameName(slot), 0u);
    EXPECT_EQ(mSave->GetSaveDescID(slot), 0u);
    EXPECT_EQ(mSave->GetSaveNameString(slot), nullptr);
    mSave->InitSaveGame((unsigned)slot);
    EXPECT_TRUE(mSave->isIdle());
    EXPECT_EQ(mConsole->Count("is not a game slot (0 to 3)"), 9);
  }
  // The header queries read the storage manager's table.
  SaveGameHdr* h = &mStorage->GetHeaders()[3];
  h->used = 1;
  h->nameId = 0xAB;
  h->descriptionId = 0xCD;
  std::strcpy(h->profileName, "Zed");
  EXPECT_EQ(mSave->IsFileUsed(3), 1);
  EXPECT_EQ(mSave->GetSaveGameName(3), 0xABu);
  EXPECT_EQ(mSave->GetSaveDescID(3), 0xCDu);
  EXPECT_STREQ(mSave->GetSaveNameString(3), "Zed");
  mSave->InitSaveGame(3u);
  EXPECT_EQ(mSave->IsFileUsed(3), 0);
  EXPECT_EQ(SaveGame::SaveGameHdr_Sizeof(), 64);
  u8 buf[64];
  std::memset(buf, 0xEE, sizeof buf);
  SaveGame::InitSaveGame(static_cast<void*>(buf));
  EXPECT_EQ(std::memcmp(buf, &mStorage->GetHeaders()[3], 64), 0);
}

TEST(SaveFlow, OptionTypes) {
  const u32 crcs[] = {0x4EDC9E7B, 0x2EE051E3, 0xF3AB60B9, 0x486A1D50, 0x58DF33BB, 0x28BFED78, 0xBDBD6853, 0x10EE2F37,
                      0,          0x13E32ADF, 0xD066B0F4, 0xC22FAA73, 0x88EC555E, 0xF88C8B9D, 0xD4C7A7B7};
  for (u32 t = 0; t < 15; ++t) {
    EXPECT_EQ(SaveGame::OptionType2Crc(t), crcs[t]) << t;
    EXPECT_EQ(SaveGame::MenuOptionSize(t), t == 8 ? 0 : t == 1 || t == 9 ? 1 : 2) << t;
  }
  EXPECT_EQ(SaveGame::OptionType2Crc(15), 0u);
  EXPECT_EQ(SaveGame::MenuOptionSize(99), 0);
}
