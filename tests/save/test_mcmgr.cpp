// The flash-memory storage manager over the flash stand-in, driven frame by frame: the
// results of injected answers, the operations' calls and files, and saves that survive a
// failure at any call.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/cdvd.h"
#include "core/job.h"
#include "core/qornheap.h"
#include "objects/persistencemgr.h"
#include "platform/dvd/dvd.h"
#include "platform/nand/nand.h"
#include "resources/db.h"
#include "save/gameoptions.h"
#include "save/gamesettings.h"
#include "save/gamestate.h"
#include "save/mcmgr_wii.h"
#include "save/savegame_include.h"
#include "tests/save/savetestutil.h"
#include "tests/support/consolecapture.h"
#include "tests/support/tempflash.h"

namespace {

// The faults of one case, added to the flash in this order before its operation starts.
typedef std::vector<NANDFault> Faults;

// Contents that can be rebuilt from size and seed. Since 31 * 256 is 0 modulo 256, the first term
// alone would repeat every 256 bytes; the i >> 8 term shifts each block. With seed 1, byte 0 is 7,
// byte 1 is 38 and byte 256 is 8, so a block written at the wrong offset shows up.
std::string Pattern(size_t n, u32 seed) {
  std::string s(n, '\0');
  char* p = s.data();
  for (size_t i = 0; i < n; ++i) p[i] = char((i * 31 + seed * 7 + (i >> 8)) & 0xFF);
  return s;
}

// The expected contents of a reformatted game file. Tests compare whole files with it, so every
// byte of the size counts, not just the header.
std::string FreshGame(u32 size = kSaveGameFileSize) {
  std::string s(size, '\0');
  SaveGame_FreshGameFile(s.data(), size);
  return s;
}

std::string FreshGlobal(u32 size = kGlobalFileSize) {
  std::string s(size, '\0');
  SaveGame_FreshGlobalFile(s.data(), size);
  return s;
}

// Slots count from 0 and file names from 1: slot 2 is /home/game3.dat. Expected paths and
// GetLastCorruptedGameFile values in the tests differ by this one.
std::string GameName(int slot) { return "/home/game" + std::to_string(slot + 1) + ".dat"; }

// Reads in binary, so that no byte is translated. A file that cannot be opened gives an empty
// string, which Banner takes as no texture.
std::string ReadDisc(const std::string& name) {
  std::ifstream in(std::string(Z_TEST_DISC) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Copies the bytes into memory from _Mem_Alloc, where a texture pointer of the manager is expected
// to point. The caller owns the block; Banner hands it to the manager's field and does not free it
// itself.
void* HeapCopy(const std::string& bytes) {
  void* p = _Mem_Alloc(u32(bytes.size()));
  std::memcpy(p, bytes.data(), bytes.size());
  return p;
}

// The banner a manager builds with the given texture files ("": none).
std::string Banner(const McMgrWiiDesc* desc, const std::string& bannerTpl, const std::string& iconTpl) {
  // A manager of its own, so that building the expected banner leaves the one under test alone.
  // Only the fields SetupBannerData needs are set by hand; no operation runs.
  McMgr_Wii m;
  m.mpDesc = desc;
  if (!bannerTpl.empty()) {
    m.mpBannerTexture = HeapCopy(bannerTpl);
    m.mBannerTextureSize = u32(bannerTpl.size());
  }
  if (!iconTpl.empty()) {
    m.mpIconTexture = HeapCopy(iconTpl);
    m.mIconTextureSize = u32(iconTpl.size());
  }
  // The buffer starts as zeros and has the full file size, so the result can be compared with the
  // whole of banner.bin.
  std::string out(kBannerFileSize, '\0');
  m.SetupBannerData(out.data());
  return out;
}

// A manager over the flash, its callback's results and frames.
struct Rig {
  // Held by pointer because Restart replaces it. A reference into the manager, such as a header
  // entry, does not outlive a Restart.
  std::unique_ptr<McMgr_Wii> mgr = std::make_unique<McMgr_Wii>();
  // One entry for each call of the callback, in order. Comparing the whole vector therefore also
  // catches a result that is reported twice or not at all.
  std::vector<int> results;
  int frames = 0;
  std::function<void()> perFrame;  // runs before each update (the file data base's jobs)

  // The user pointer must be the Rig itself, so tests pass &rig along with Rig::Cb, and the Rig
  // has to live until the operation has ended.
  static void Cb(int result, void* user) { static_cast<Rig*>(user)->results.push_back(result); }

  // One frame: the flash's worker finishes what it was given, then the update.
  void Frame() {
    // Waiting here makes the frames repeatable: a flash call issued by one update has its answer
    // ready before the next update, however slow the worker thread is.
    EXPECT_TRUE(NANDTest_WaitIdle(5000));
    if (perFrame) perFrame();
    mgr->Update();
    ++frames;
  }
  // Frames until the manager is idle (at most n); false if it never got there.
  bool Run(int n = 400) {
    // The idle test comes before each frame, so an operation that is already finished costs no
    // frame. The limit keeps an operation whose answer does not come, as after a power cut, from
    // hanging the test.
    for (int i = 0; i < n && mgr->GetOperation() != kMcOpIdle; ++i) Frame();
    return mgr->GetOperation() == kMcOpIdle;
  }
  // A restart: the flash started afresh over the same folder and a new manager.
  void Restart() {
    // The worker has to finish before the flash is reset under it. The files in the folder stay,
    // as they would over a real restart; the old manager, with its operation and header table, is
    // dropped. The frame count and perFrame carry on.
    EXPECT_TRUE(NANDTest_WaitIdle(5000));
    NANDTest_Reset();
    mgr = std::make_unique<McMgr_Wii>();
    results.clear();
  }
};

// The kinds of the logged calls in the order they were issued, for checks on order and on calls
// that must not occur.
std::vector<NANDCall> Calls() {
  std::vector<NANDCall> out;
  for (const NANDLogEntry& e : NANDTest_Log()) out.push_back(e.call);
  return out;
}

// The paths of one kind of call, in log order. For a move this is the path the file is moved from,
// such as /tmp/game4.dat.
std::vector<std::string> CallPaths(NANDCall call) {
  std::vector<std::string> out;
  for (const NANDLogEntry& e : NANDTest_Log())
    if (e.call == call) out.push_back(e.path);
  return out;
}

// Every save file of the title, with contents unlike any fresh form.
void Populate(TempFlash& flash) {
  // The seeds are 1 for the banner, 2 to 5 for the games and 9 for the globals. Tests rebuild
  // these contents to tell an untouched file from a rewritten one: game3.dat holds seed 4.
  flash.Put("/home/banner.bin", Pattern(kBannerFileSize, 1));
  for (int i = 0; i < 4; ++i) flash.Put(GameName(i), Pattern(kSaveGameFileSize, 2 + i));
  flash.Put("/home/globals.dat", Pattern(kGlobalFileSize, 9));
}

// Fault rules on the first matching call.
NANDFault Completes(NANDCall call, s32 code, u32 times = 1, const char* pathPart = "") {
  // The flash accepts the call and the code arrives later as its completion. The 1 starts the
  // fault at the first matching call, times says how many calls in a row get it, and an empty
  // pathPart matches any path.
  return NANDFault{call, pathPart, 1, NANDFaultKind::Complete, code, times};
}
NANDFault Refused(NANDCall call, s32 code, u32 times = 1, const char* pathPart = "") {
  // Here the call itself answers the code at once and no completion follows, which takes the
  // manager through another path than Completes. Some codes give different results on the two.
  return NANDFault{call, pathPart, 1, NANDFaultKind::Refuse, code, times};
}
NANDFault ShortBy(NANDCall call, u32 amount, const char* pathPart = "") {
  // The call completes, but with amount fewer bytes than asked for. The code stays 0, so the
  // manager can notice the failure by the byte count alone.
  return NANDFault{call, pathPart, 1, NANDFaultKind::Short, 0, 1, amount};
}
constexpr s32 kBusy = NAND_RESULT_BUSY;

}  // namespace

// Each case runs one operation against a flash with the given faults and checks the single result
// the callback gets. The table pins down how flash codes become results, so a change to that
// mapping or to the retry limit shows up as a named row.
TEST(McMgr, InjectedAnswersGiveTheirResults) {
  ConsoleCapture console;
  struct Case {
    const char* name;
    Faults faults;
    // Starts the operation on a buffer owned by the loop below. The buffer is passed by reference
    // because the manager reads or fills it in later frames, after this function has returned.
    std::function<int(Rig&, std::string&)> start;
    int result;
    int damagedSlot;  // -1: not looked at
  };
  const auto load = [](unsigned slot) {
    return [slot](Rig& r, std::string& buf) {
      // The buffer is sized before its address is taken; a later resize could move it while the
      // manager still holds the pointer.
      buf.assign(256, '\0');
      return r.mgr->Load(slot, buf.data(), 256, Rig::Cb, &r);
    };
  };
  const auto save = [](unsigned slot) {
    return [slot](Rig& r, std::string& buf) {
      buf = Pattern(256, 50);
      return r.mgr->Save(slot, buf.data(), 256, Rig::Cb, &r);
    };
  };
  const auto check = [](Rig& r, std::string&) { return r.mgr->CheckSavedTitle(Rig::Cb, &r); };
  const auto reformat = [](Rig& r, std::string&) { return r.mgr->ReformatGameFile(0, 256, Rig::Cb, &r); };
  const NANDCall open = NANDCall::Open;
  // Two busy answers in a row are retried and the third ends the operation: times 2 gives 0, times
  // 3 gives 4. Read and write errors of -5 and short counts give 1 with the slot recorded, -4
  // gives 2 except on open, a missing file gives 10, and the other failures here give 12.
  const Case cases[] = {
      {"no fault: load", {}, load(0), 0, -1},
      {"open busy once, then ok", {Completes(open, kBusy)}, load(0), 0, -1},
      {"open busy three times", {Completes(open, kBusy, 3)}, load(0), 4, -1},
      {"seek busy twice, then ok", {Completes(NANDCall::Seek, kBusy, 2)}, save(0), 0, -1},
      {"seek busy three times", {Completes(NANDCall::Seek, kBusy, 3)}, save(0), 4, -1},
      {"status -4", {Completes(NANDCall::Status, NAND_RESULT_CORRUPT)}, check, 2, -1},
      {"status busy three times", {Completes(NANDCall::Status, kBusy, 3)}, check, 4, -1},
      {"open -12 on game2.dat", {Completes(open, NAND_RESULT_NOEXISTS, 1, "game2.dat")}, load(1), 10, 1},
      {"open -4 is no corruption report", {Completes(open, NAND_RESULT_CORRUPT)}, load(0), 12, -1},
      {"short read", {ShortBy(NANDCall::Read, 10)}, load(2), 1, 2},
      {"read -5 at once", {Refused(NANDCall::Read, NAND_RESULT_ECC)}, load(3), 1, 3},
      {"read -4 at once", {Refused(NANDCall::Read, NAND_RESULT_CORRUPT)}, load(3), 2, -1},
      {"read busy at once three times", {Refused(NANDCall::Read, kBusy, 3)}, load(0), 4, -1},
      {"read busy at once twice, then ok", {Refused(NANDCall::Read, kBusy, 2)}, load(0), 0, -1},
      {"write -5", {Completes(NANDCall::Write, NAND_RESULT_ECC)}, save(2), 1, 2},
      {"write -5 at once", {Refused(NANDCall::Write, NAND_RESULT_ECC)}, save(1), 1, 1},
      {"write refused at once", {Refused(NANDCall::Write, NAND_RESULT_FATAL)}, save(1), 12, -1},
      {"home directory failure", {Refused(NANDCall::HomeDir, NAND_RESULT_FATAL)}, load(0), 12, -1},
      {"failed close", {Completes(NANDCall::Close, NAND_RESULT_FATAL)}, save(0), 12, -1},
      {"close -4", {Completes(NANDCall::Close, NAND_RESULT_CORRUPT)}, save(0), 2, -1},
      {"close busy three times", {Completes(NANDCall::Close, kBusy, 3)}, save(0), 4, -1},
      {"close refused at once", {Refused(NANDCall::Close, NAND_RESULT_FATAL)}, save(0), 12, -1},
      {"delete -4", {Completes(NANDCall::Delete, NAND_RESULT_CORRUPT)}, reformat, 2, -1},
      {"create busy three times", {Completes(NANDCall::Create, kBusy, 3)}, reformat, 4, -1},
      {"failed move", {Completes(NANDCall::Move, NAND_RESULT_FATAL)}, reformat, 12, -1},
      {"move busy once, then ok", {Completes(NANDCall::Move, kBusy)}, reformat, 0, -1},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFlash flash;
    Populate(flash);
    // The game files are cut to 256 bytes, the size the loads and saves here ask for, so that a
    // transfer without a fault covers the whole file.
    for (int i = 0; i < 4; ++i) flash.Put(GameName(i), Pattern(256, 20 + i));
    Rig rig;
    for (const NANDFault& f : c.faults) NANDTest_AddFault(f);
    std::string buf;
    // A start function answers 1 when it takes the operation. The result of the operation itself
    // comes later, through the callback.
    ASSERT_EQ(c.start(rig, buf), 1);
    ASSERT_TRUE(rig.Run());
    EXPECT_EQ(rig.results, std::vector<int>{c.result});
    // The slot is looked at just in the rows that expect one, since the other results do not say
    // what the record holds.
    if (c.damagedSlot >= 0) {
      EXPECT_EQ(rig.mgr->GetLastCorruptedGameFile(), c.damagedSlot);
    }
    // A success must leave the attempt count at 0 even when busy answers came on the way, so that
    // the retries of one step are not held against the next.
    if (c.result == 0) {
      EXPECT_EQ(rig.mgr->GetAttempts(), 0);
    }
  }
}

// A damaged game file (cut short, empty, or a folder where the file should be) ends a load, and
// the load of the slot headers at boot, as damaged: one line names the file and what is wrong
// with it, and the file stays as it was for the player's answer to the save menu.
TEST(McMgr, ADamagedGameFileIsNamedAndKept) {
  struct Row {
    const char* what;
    // Spoils game2.dat in a flash that already holds four fresh game files.
    std::function<void(TempFlash&)> damage;
    // The two results differ for the file cut short: a load wants all 242848 bytes and ends with
    // 1, while the 100 bytes left still cover the slot header, so LoadHeaders ends with 0.
    int loadResult, headersResult;
    const char* line;  // "": none
  };
  const std::string path = GameName(1);
  const Row rows[] = {
      {"whole", [&](TempFlash&) {}, 0, 0, ""},
      {"cut short", [&](TempFlash& f) { f.Put(path, FreshGame().substr(0, 100)); }, 1, 0,
       "McMgr_Wii - /home/game2.dat: 100 of its 242848 bytes could be read (a file cut short, or empty): it is "
       "taken as damaged and left as it is\n"},
      {"empty", [&](TempFlash& f) { f.Put(path, ""); }, 1, 1, "McMgr_Wii - /home/game2.dat: 0 of its "},
      {"a folder",
       [&](TempFlash& f) {
         // The file has to go first, since create_directory cannot make a folder where a file of
         // that name stands.
         std::filesystem::remove(f.Dir() + path);
         std::filesystem::create_directory(f.Dir() + path);
       },
       10, 10,
       "McMgr_Wii - /home/game2.dat: there is no such file to open (it is missing, or a folder or another entry that "
       "is no file stands in its place): it is taken as damaged and left as it is\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Each kind of damage is met twice, on a flash of its own: once by a load of the slot and once
    // by the load of all headers.
    for (const bool headers : {false, true}) {
      SCOPED_TRACE(headers ? "the slot headers" : "the slot");
      TempFlash flash;
      for (int i = 0; i < 4; ++i) flash.Put(GameName(i), FreshGame());
      r.damage(flash);
      // Noted before the run, because only a plain file has contents that can be read now and
      // compared afterwards.
      const bool folder = std::filesystem::is_directory(flash.Dir() + path);
      const std::string before = folder ? "" : flash.Get(path);
      // Created after the damage is done and once per run, so the line counts below cover this
      // manager alone.
      ConsoleCapture console;
      Rig rig;
      std::string buf(kSaveGameFileSize, '\0');
      ASSERT_EQ(headers ? rig.mgr->LoadHeaders(Rig::Cb, &rig)
                        : rig.mgr->Load(1, buf.data(), kSaveGameFileSize, Rig::Cb, &rig),
                1);
      ASSERT_TRUE(rig.Run());
      const int result = headers ? r.headersResult : r.loadResult;
      EXPECT_EQ(rig.results, std::vector<int>{result});
      if (result != 0) EXPECT_EQ(rig.mgr->GetLastCorruptedGameFile(), 1);
      // *r.line is 0 for an empty text. The result is needed too: the file cut short has a text,
      // but its header load succeeds and must print nothing.
      const bool line = *r.line && result != 0;
      // Counting line ends checks the whole output: exactly one line on damage and none otherwise,
      // whatever the wording.
      EXPECT_EQ(console.Count("\n"), line ? 1 : 0) << console.Text();
      if (line) EXPECT_EQ(console.Count(r.line), 1) << console.Text();
      // Kept: nothing was written, moved or deleted.
      EXPECT_EQ(std::filesystem::is_directory(flash.Dir() + path), folder);
      if (!folder) EXPECT_EQ(flash.Get(path), before);
      for (const NANDCall c : Calls())
        EXPECT_TRUE(c != NANDCall::Write && c != NANDCall::Move && c != NANDCall::Delete && c != NANDCall::Create);
    }
  }
}

TEST(McMgr, BusyOpenIsReportedAndTheLoadReadsTheFile) {
  ConsoleCapture console;
  TempFlash flash;
  flash.Put("/home/game3.dat", Pattern(300, 3));
  Rig rig;
  NANDTest_AddFault(Completes(NANDCall::Open, kBusy));
  std::string buf(300, '\0');
  ASSERT_EQ(rig.mgr->Load(2, buf.data(), 300, Rig::Cb, &rig), 1);
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.results, std::vector<int>{0});
  EXPECT_EQ(buf, Pattern(300, 3));
  // One line for the one busy answer; the second open succeeds and reports nothing.
  EXPECT_EQ(console.Count("OpenCB - RC=NAND_RESULT_BUSY\n"), 1);
  // The retry issues the same open again with the same path, so the log holds it twice.
  EXPECT_EQ(CallPaths(NANDCall::Open), (std::vector<std::string>{"/home/game3.dat", "/home/game3.dat"}));
}

TEST(McMgr, HomeDirectoryFailureIssuesNoFurtherCall) {
  ConsoleCapture console;
  TempFlash flash;
  Populate(flash);
  Rig rig;
  NANDTest_AddFault(Refused(NANDCall::HomeDir, NAND_RESULT_FATAL));
  // ReserveSpace would delete every save file first. Looking up the home directory comes before
  // that, so its failure has to end the operation while the files are still there.
  ASSERT_EQ(rig.mgr->ReserveSpace(kSaveGameFileSize, kGlobalFileSize, Rig::Cb, &rig), 1);
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.results, std::vector<int>{12});
  // The log holds the failed lookup and nothing else, so no delete was issued on a path built
  // without a home directory.
  EXPECT_EQ(Calls(), std::vector<NANDCall>{NANDCall::HomeDir});
  EXPECT_EQ(flash.Get("/home/banner.bin"), Pattern(kBannerFileSize, 1));
}

TEST(McMgr, SpaceCheckAnswers) {
  ConsoleCapture console;
  struct Case {
    NANDFault fault;
    int result;
  };
  // The first four rows let the check succeed and answer with bits. Too few blocks and 0x4 both
  // give 7, too few files gives 8, and 0x10 gives 12. The last two rows fail the call itself and
  // follow the usual busy and error results.
  const Case cases[] = {
      {{NANDCall::Check, "", 1, NANDFaultKind::CheckBits, 0, 1, NAND_CHECK_TOO_FEW_BLOCKS}, 7},
      {{NANDCall::Check, "", 1, NANDFaultKind::CheckBits, 0, 1, NAND_CHECK_TOO_FEW_FILES}, 8},
      {{NANDCall::Check, "", 1, NANDFaultKind::CheckBits, 0, 1, 0x4}, 7},
      {{NANDCall::Check, "", 1, NANDFaultKind::CheckBits, 0, 1, 0x10}, 12},
      {Completes(NANDCall::Check, kBusy, 3), 4},
      {Completes(NANDCall::Check, NAND_RESULT_FATAL), 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    TempFlash flash;
    Rig rig;
    NANDTest_AddFault(c.fault);
    ASSERT_EQ(rig.mgr->ReserveSpace(kSaveGameFileSize, kGlobalFileSize, Rig::Cb, &rig), 1);
    ASSERT_TRUE(rig.Run());
    // The result stands alone: the 11 that a successful ReserveSpace reports on its way does not
    // come when the check fails.
    EXPECT_EQ(rig.results, std::vector<int>{c.result});
    // Files are created after the check has passed, so a failed check must leave no create in the
    // log.
    EXPECT_EQ(CallPaths(NANDCall::Create).size(), 0u);
  }
  // The stand-in's own measure: too little room answers the bits too.
  TempFlash flash;
  Rig rig;
  // No fault is set this time. The test flash finds by its own count that the files do not fit,
  // and the manager must give the same 7 as for the injected bit.
  NANDTest_SetFreeSpace(10, 100);
  ASSERT_EQ(rig.mgr->ReserveSpace(kSaveGameFileSize, kGlobalFileSize, Rig::Cb, &rig), 1);
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.results, std::vector<int>{7});
}

TEST(McMgr, CheckSavedTitle) {
  ConsoleCapture console;
  TempFlash flash;
  Rig rig;
  ASSERT_EQ(rig.mgr->CheckSavedTitle(Rig::Cb, &rig), 1);
  ASSERT_TRUE(rig.Run());
  // One byte is enough, since the check asks for the status of the banner file and does not read
  // it. Without the file the result was 10; now it is 9.
  flash.Put("/home/banner.bin", "x");
  ASSERT_EQ(rig.mgr->CheckSavedTitle(Rig::Cb, &rig), 1);
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.results, (std::vector<int>{10, 9}));
  EXPECT_EQ(CallPaths(NANDCall::Status), (std::vector<std::string>{"/home/banner.bin", "/home/banner.bin"}));
}

TEST(McMgr, CompletionsRunOnlyInsideUpdate) {
  ConsoleCapture console;
  TempFlash flash;
  Rig rig;
  ASSERT_EQ(rig.mgr->CheckSavedTitle(Rig::Cb, &rig), 1);
  rig.Frame();  // issues the status call
  ASSERT_TRUE(NANDTest_WaitIdle(5000));
  const std::vector<NANDLogEntry> log = NANDTest_Log();
  // The lookup of the home directory and the status call.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(log[1].completed);  // the answer waits in the stand-in
  // The flash has finished, yet neither the callback nor the operation has moved. Game code can
  // thus rely on callbacks running on its own thread, inside Update, and not on the worker's.
  EXPECT_TRUE(rig.results.empty());
  EXPECT_EQ(rig.mgr->GetOperation(), u32(kMcOpCheckSavedTitle));
  // Update is called directly, as the wait above has already been done. This one call takes the
  // answer, runs the callback and makes the manager idle.
  rig.mgr->Update();
  EXPECT_EQ(rig.results, std::vector<int>{10});
  EXPECT_EQ(rig.mgr->GetOperation(), u32(kMcOpIdle));
}

TEST(McMgr, StartDuringAnOperationIsRefusedAndChangesNothing) {
  ConsoleCapture console;
  TempFlash flash;
  flash.Put("/home/game1.dat", Pattern(400, 5));
  Rig rig;
  std::string buf(400, '\0'), other(400, 'o');
  ASSERT_EQ(rig.mgr->Load(0, buf.data(), 400, Rig::Cb, &rig), 1);
  // Two frames bring the load past its first calls, so that step, attempts and path belong to an
  // operation in progress when the other starts are tried.
  rig.Frame();
  rig.Frame();
  const u32 step = rig.mgr->mStep, attempts = rig.mgr->GetAttempts();
  // A copy, not a pointer: mPath is overwritten in place by whichever operation builds the next
  // path.
  const std::string path = rig.mgr->mPath;
  int otherResults = 0;
  // Counts its calls through a pointer of its own, so a callback that a refused start had
  // installed would show up in otherResults and not in rig.results.
  const McMgr_Wii::Callback otherCb = [](int, void* n) { ++*static_cast<int*>(n); };
  // A refused start answers 0. It must not store its slot, buffer, size or callback either, since
  // the running load still needs its own until it ends.
  EXPECT_EQ(rig.mgr->Save(1, other.data(), 400, otherCb, &otherResults), 0);
  EXPECT_EQ(rig.mgr->Load(3, other.data(), 400, otherCb, &otherResults), 0);
  EXPECT_EQ(rig.mgr->ReserveSpace(1, 1, otherCb, &otherResults), 0);
  EXPECT_EQ(rig.mgr->LoadHeaders(otherCb, &otherResults), 0);
  EXPECT_EQ(rig.mgr->ReformatGameFile(0, 10, otherCb, &otherResults), 0);
  EXPECT_EQ(rig.mgr->ReformatGlobalFile(10, otherCb, &otherResults), 0);
  EXPECT_EQ(rig.mgr->DeleteTitle(otherCb, &otherResults), 0);
  EXPECT_EQ(rig.mgr->CheckSavedTitle(otherCb, &otherResults), 0);
  EXPECT_EQ(rig.mgr->LoadGlobalFile(other.data(), 400, otherCb, &otherResults), 0);
  EXPECT_EQ(rig.mgr->SaveGlobalFile(other.data(), 400, otherCb, &otherResults), 0);
  EXPECT_EQ(rig.mgr->GetOperation(), u32(kMcOpLoad));
  EXPECT_EQ(rig.mgr->mStep, step);
  EXPECT_EQ(rig.mgr->GetAttempts(), attempts);
  EXPECT_EQ(rig.mgr->mPath, path);
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.results, std::vector<int>{0});
  EXPECT_EQ(otherResults, 0);
  EXPECT_EQ(buf, Pattern(400, 5));
  // No game2.dat has appeared from the refused save, and the refused reformat and title deletion
  // have not touched game1.dat.
  EXPECT_EQ(flash.Names("home"), std::vector<std::string>{"game1.dat"});
}

TEST(McMgr, StartFunctionsClearAnEarlierOperationsAttempts) {
  ConsoleCapture console;
  TempFlash flash;
  flash.Put("/home/game1.dat", Pattern(100, 1));
  Rig rig;
  std::string buf(100, '\0');
  // Busy twice, then missing: the load ends with its attempts at 3.
  NANDTest_AddFault(Completes(NANDCall::Open, kBusy, 2, "game2"));
  ASSERT_EQ(rig.mgr->Load(1, buf.data(), 100, Rig::Cb, &rig), 1);
  ASSERT_TRUE(rig.Run());
  // Two busy answers and the missing file count as three attempts. A failed operation leaves its
  // count standing, so each start function has to clear it.
  EXPECT_EQ(rig.mgr->GetAttempts(), 3);
  struct Start {
    const char* name;
    // The first call with a file path that the operation makes, and so the one a leftover attempt
    // count would spoil.
    NANDCall firstCall;
    std::function<int()> start;
  };
  const Start starts[] = {
      {"Load", NANDCall::Open, [&] { return rig.mgr->Load(0, buf.data(), 100, Rig::Cb, &rig); }},
      {"Save", NANDCall::Open, [&] { return rig.mgr->Save(0, buf.data(), 100, Rig::Cb, &rig); }},
      {"ReformatGameFile", NANDCall::Delete, [&] { return rig.mgr->ReformatGameFile(0, 100, Rig::Cb, &rig); }},
  };
  for (const Start& s : starts) {
    SCOPED_TRACE(s.name);
    // The first call of each operation is busy twice; a count carried over would end it.
    NANDTest_AddFault(Completes(s.firstCall, kBusy, 2, "game1"));
    rig.results.clear();
    ASSERT_EQ(s.start(), 1);
    // Checked before any frame has run: the start function itself clears the count, not the first
    // step.
    EXPECT_EQ(rig.mgr->GetAttempts(), 0);
    ASSERT_TRUE(rig.Run());
    EXPECT_EQ(rig.results, std::vector<int>{0});
    // A fault that was not used up would otherwise hit the load that follows.
    NANDTest_ClearFaults();
    // End the next one with attempts left over again.
    NANDTest_AddFault(Completes(NANDCall::Open, kBusy, 2, "game2"));
    ASSERT_EQ(rig.mgr->Load(1, buf.data(), 100, Rig::Cb, &rig), 1);
    ASSERT_TRUE(rig.Run());
    // This is the precondition of the next turn of the loop; without leftover attempts that turn
    // would prove nothing, hence ASSERT.
    ASSERT_EQ(rig.mgr->GetAttempts(), 3);
    NANDTest_ClearFaults();
  }
}

TEST(McMgr, FailureBetweenOpenAndCloseClosesTheFileBeforeReporting) {
  ConsoleCapture console;
  struct Case {
    const char* name;
    NANDFault fault;
    int result;
  };
  // The faults strike after the open has succeeded. The short write stores 192 of the 200 bytes.
  const Case cases[] = {
      {"seek fails", Completes(NANDCall::Seek, NAND_RESULT_FATAL), 12},
      {"short write", ShortBy(NANDCall::Write, 8), 1},
      {"write refused", Refused(NANDCall::Write, NAND_RESULT_FATAL), 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFlash flash;
    flash.Put("/home/game1.dat", Pattern(200, 1));
    Rig rig;
    NANDTest_AddFault(c.fault);
    std::string data = Pattern(200, 2);
    ASSERT_EQ(rig.mgr->Save(0, data.data(), 200, Rig::Cb, &rig), 1);
    ASSERT_TRUE(rig.Run());
    EXPECT_EQ(rig.results, std::vector<int>{c.result});
    // The close came after the failure, and its completion before the report.
    const std::vector<NANDLogEntry> log = NANDTest_Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().call, NANDCall::Close);
    EXPECT_TRUE(log.back().completed);
    // The failed save leaves the earlier contents whole, even after the short write.
    EXPECT_EQ(flash.Get("/home/game1.dat"), Pattern(200, 1));
    // Nothing holds the file: the next save opens it and writes.
    NANDTest_ClearFaults();
    rig.results.clear();
    ASSERT_EQ(rig.mgr->Save(0, data.data(), 200, Rig::Cb, &rig), 1);
    ASSERT_TRUE(rig.Run());
    EXPECT_EQ(rig.results, std::vector<int>{0});
    EXPECT_EQ(flash.Get("/home/game1.dat"), data);
  }
}

TEST(McMgr, GlobalFileLoadAndSaveFailAtOnce) {
  ConsoleCapture console;
  TempFlash flash;
  flash.Put("/home/globals.dat", FreshGlobal());
  Rig rig;
  std::string buf(kGlobalFileSize, 'x');
  ASSERT_EQ(rig.mgr->LoadGlobalFile(buf.data(), kGlobalFileSize, Rig::Cb, &rig), 1);
  // One frame is enough: both operations end with 12 in their first update and reach no flash
  // call, not even the home directory lookup. A caller must be ready for this failure, and its
  // buffer and the file stay unchanged.
  rig.Frame();
  EXPECT_EQ(rig.results, std::vector<int>{12});
  ASSERT_EQ(rig.mgr->SaveGlobalFile(buf.data(), kGlobalFileSize, Rig::Cb, &rig), 1);
  rig.Frame();
  EXPECT_EQ(rig.results, (std::vector<int>{12, 12}));
  EXPECT_TRUE(NANDTest_Log().empty());
  EXPECT_EQ(buf, std::string(kGlobalFileSize, 'x'));
  EXPECT_EQ(flash.Get("/home/globals.dat"), FreshGlobal());
}

TEST(McMgr, OneManagerMadeByTheFirstUse) {
  McMgr_Wii* m = McMgr_Wii::Instance();
  ASSERT_NE(m, nullptr);
  // Later calls answer the same manager, so all callers share one operation state and one header
  // table.
  EXPECT_EQ(McMgr_Wii::Instance(), m);
  EXPECT_EQ(m->GetOperation(), u32(kMcOpIdle));
  EXPECT_EQ(m->GetPercentageDone(), 0.0f);
  SaveGameHdr fresh;
  SaveGameHdr_Init(&fresh);
  // The table holds fresh headers for all four slots before any LoadHeaders, so the menus can read
  // it at once and find every slot unused.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(std::memcmp(&m->GetHeaders()[i], &fresh, 64), 0) << i;
}

TEST(McMgr, NeededUserBlocks) {
  // Four game files of 15 blocks each (242848 / 16384, rounded up), 1 block for the globals and 4
  // more make 65 blocks. Eight blocks go into a user block, so 65 rounds up to 9.
  EXPECT_EQ(McMgr_Wii::GetNeededUserBlockSize(242848, 1056), 9u);
  EXPECT_EQ(McMgr_Wii::GetNeededUserBlockSize(0, 0), 1u);          // the 4 blocks always added
  EXPECT_EQ(McMgr_Wii::GetNeededUserBlockSize(16384, 0), 1u);      // 4 + 0 + 4 = 8 blocks
  EXPECT_EQ(McMgr_Wii::GetNeededUserBlockSize(16384, 16384), 2u);  // 4 + 1 + 4 = 9 blocks
}

TEST(McMgr, LoadHeadersFillsTheTable) {
  ConsoleCapture console;
  TempFlash flash;
  std::string files[4];
  for (int i = 0; i < 4; ++i) {
    files[i] = Pattern(512, 30 + i);
    SaveGameHdr* hdr = reinterpret_cast<SaveGameHdr*>(files[i].data());
    // Slots 1 and 3 are marked used and 0 and 2 are not, so entries put in the wrong place would
    // be noticed.
    hdr->used = u32(i & 1);
    std::memset(hdr->profileName, 'A' + i, sizeof hdr->profileName);  // no terminator on the flash
    flash.Put(GameName(i), files[i]);
  }
  Rig rig;
  ASSERT_EQ(rig.mgr->LoadHeaders(Rig::Cb, &rig), 1);
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.results, std::vector<int>{0});
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // An entry is the first 64 bytes of its file, apart from one byte: the name starts at offset
    // 44 and has 12 bytes, so byte 55 is forced to 0. Callers can then treat the name as a C
    // string whatever the flash holds.
    std::string expect = files[i].substr(0, 64);
    expect[44 + 11] = 0;  // the name ends at its twelfth byte
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&rig.mgr->GetHeaders()[i]), 64), expect);
    EXPECT_EQ(std::strlen(rig.mgr->GetHeaders()[i].profileName), 11u);
  }
  // game3 missing: the whole operation ends with 10 and that slot is recorded.
  std::remove((flash.Dir() + GameName(2)).c_str());
  rig.results.clear();
  ASSERT_EQ(rig.mgr->LoadHeaders(Rig::Cb, &rig), 1);
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.results, std::vector<int>{10});
  EXPECT_EQ(rig.mgr->GetLastCorruptedGameFile(), 2);
  // The last open is that of game3.dat: the operation stops at the first missing slot and does not
  // go on to game4.dat.
  EXPECT_EQ(CallPaths(NANDCall::Open).back(), "/home/game3.dat");
  // InitHeader resets one entry.
  rig.mgr->InitHeader(1);
  SaveGameHdr fresh;
  SaveGameHdr_Init(&fresh);
  EXPECT_EQ(std::memcmp(&rig.mgr->GetHeaders()[1], &fresh, 64), 0);
}

TEST(McMgr, TheHeaderTableFollowsSavesAndReformats) {
  ConsoleCapture console;
  TempFlash flash;
  for (int i = 0; i < 4; ++i) flash.Put(GameName(i), FreshGame());
  Rig rig;
  ASSERT_EQ(rig.mgr->LoadHeaders(Rig::Cb, &rig), 1);
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.mgr->GetHeaders()[1].used.get(), 0u);
  std::string image = FreshGame();
  SaveGameHdr* hdr = reinterpret_cast<SaveGameHdr*>(image.data());
  // The image differs from a fresh one in its header, so an entry that was not refreshed by the
  // save is easy to tell.
  hdr->used = 1;
  hdr->nameId = 0x1234;
  std::memset(hdr->profileName, 'N', sizeof hdr->profileName);
  ASSERT_EQ(rig.mgr->Save(1, image.data(), u32(image.size()), Rig::Cb, &rig), 1);
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.results, (std::vector<int>{0, 0}));
  // A reference into the manager's table, bound once. The checks further down see each later
  // change through it, because the table is updated in place.
  const SaveGameHdr& entry = rig.mgr->GetHeaders()[1];
  EXPECT_EQ(entry.used.get(), 1u);  // the next save there asks first
  EXPECT_EQ(entry.nameId.get(), 0x1234u);
  // Twelve letters without a terminator went in; the entry keeps eleven and ends the name at its
  // last byte, as LoadHeaders does.
  EXPECT_EQ(std::string(entry.profileName), std::string(11, 'N'));
  EXPECT_EQ(flash.Get(GameName(1)), image);
  // A failed save changes no entry.
  NANDTest_AddFault(Completes(NANDCall::Write, NAND_RESULT_ECC));
  hdr->nameId = 0x9999;
  ASSERT_EQ(rig.mgr->Save(1, image.data(), u32(image.size()), Rig::Cb, &rig), 1);
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.results.back(), 1);
  // The entry describes what is on the flash: it changes after the save has succeeded, not when it
  // starts, so the refused 0x9999 does not appear.
  EXPECT_EQ(entry.nameId.get(), 0x1234u);
  NANDTest_ClearFaults();
  ASSERT_EQ(rig.mgr->ReformatGameFile(1, kSaveGameFileSize, Rig::Cb, &rig), 1);
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.results.back(), 0);
  // The reformat resets the entry as well, so the slot counts as free without another LoadHeaders.
  EXPECT_EQ(entry.used.get(), 0u);
  EXPECT_EQ(flash.Get(GameName(1)), FreshGame());
}

TEST(McMgr, ReformatFiles) {
  ConsoleCapture console;
  TempFlash flash;
  Populate(flash);
  Rig rig;
  ASSERT_EQ(rig.mgr->ReformatGameFile(3, kSaveGameFileSize, Rig::Cb, &rig), 1);
  ASSERT_TRUE(rig.Run());
  ASSERT_EQ(rig.mgr->ReformatGlobalFile(kGlobalFileSize, Rig::Cb, &rig), 1);
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.results, (std::vector<int>{0, 0}));
  EXPECT_EQ(flash.Get("/home/game4.dat"), FreshGame());
  EXPECT_EQ(flash.Get("/home/globals.dat"), FreshGlobal());
  // The neighbouring slot is untouched, which a slot number off by one would not leave so.
  EXPECT_EQ(flash.Get("/home/game3.dat"), Pattern(kSaveGameFileSize, 4));
  // The three lists show the order of a reformat: the old file is deleted, the new one is created
  // and filled under /tmp, and the move puts it under /home once it is complete. A failure on the
  // way leaves the file absent, not half written.
  EXPECT_EQ(CallPaths(NANDCall::Delete), (std::vector<std::string>{"/home/game4.dat", "/home/globals.dat"}));
  EXPECT_EQ(CallPaths(NANDCall::Create), (std::vector<std::string>{"/tmp/game4.dat", "/tmp/globals.dat"}));
  EXPECT_EQ(CallPaths(NANDCall::Move), (std::vector<std::string>{"/tmp/game4.dat", "/tmp/globals.dat"}));
  EXPECT_EQ(flash.Names("tmp"), std::vector<std::string>{});
  // A missing file counts as deleted.
  std::remove((flash.Dir() + "/home/game4.dat").c_str());
  ASSERT_EQ(rig.mgr->ReformatGameFile(3, kSaveGameFileSize, Rig::Cb, &rig), 1);
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.results.back(), 0);
  EXPECT_EQ(flash.Get("/home/game4.dat"), FreshGame());
}

TEST(McMgr, ReserveSpaceRecreatesEveryFile) {
  ConsoleCapture console;
  TempFlash flash;
  Populate(flash);
  // A file of the same name from an interrupted run must not stop the creation of the new one.
  flash.Put("/tmp/game2.dat", "left over");
  // The banner's textures come from the test disc through the file data base.
  savetest::DiscWithDatabase disc(Z_TEST_DISC);
  ASSERT_NE(DB_pDB, nullptr);
  Rig rig;
  // The texture loads are jobs of the file data base. Nothing else runs them in this test, so they
  // are driven once per frame before the update.
  rig.perFrame = [] { JobLib_ExecuteUpdateJobs(1.0f / 60); };
  EXPECT_EQ(rig.mgr->GetPercentageDone(), 0.0f);
  ASSERT_EQ(rig.mgr->ReserveSpace(kSaveGameFileSize, kGlobalFileSize, Rig::Cb, &rig), 1);
  int checkedAt = -1;
  // Written out in place of Run, because the progress has to be looked at after every frame.
  while (rig.mgr->GetOperation() != kMcOpIdle && rig.frames < 400) {
    rig.Frame();
    if (checkedAt < 0 && !rig.results.empty()) checkedAt = rig.frames;
    // Six files are moved into place. Until the sixth move is in the log the progress must stay at
    // 0, so it cannot hint at a finished save area too early.
    const size_t moves = CallPaths(NANDCall::Move).size();
    if (rig.mgr->GetOperation() != kMcOpIdle && moves < 6) {
      EXPECT_EQ(rig.mgr->GetPercentageDone(), 0.0f) << rig.frames;
    }
  }
  EXPECT_EQ(rig.mgr->GetPercentageDone(), 1.0f);
  // The callback runs twice: 11 comes partway, after the space check has passed, and 0 at the end.
  // A caller must not take the first result for the last.
  EXPECT_EQ(rig.results, (std::vector<int>{11, 0}));
  EXPECT_EQ(rig.mgr->mProgressDone, 8);
  const std::vector<std::string> deletes = CallPaths(NANDCall::Delete);
  EXPECT_EQ(deletes, (std::vector<std::string>{"/home/banner.bin", "/home/game1.dat", "/home/game2.dat",
                                               "/home/game3.dat", "/home/game4.dat", "/home/globals.dat"}));
  // The banner is deleted first and created last. CheckSavedTitle looks at the banner alone, so a
  // run that breaks off in between leaves a title that counts as missing, not one with files
  // lacking behind a valid banner.
  EXPECT_EQ(CallPaths(NANDCall::Create),
            (std::vector<std::string>{"/tmp/globals.dat", "/tmp/game1.dat", "/tmp/game2.dat", "/tmp/game3.dat",
                                      "/tmp/game4.dat", "/tmp/banner.bin"}));
  // Every delete comes before the space check, every create after it.
  const std::vector<NANDCall> calls = Calls();
  // calls.size() stands for no create seen yet. The loop keeps the last delete but the first
  // create, which are the two calls nearest to the check.
  size_t check = 0, lastDelete = 0, firstCreate = calls.size();
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i] == NANDCall::Check) check = i;
    if (calls[i] == NANDCall::Delete) lastDelete = i;
    if (calls[i] == NANDCall::Create && firstCreate == calls.size()) firstCreate = i;
  }
  EXPECT_LT(lastDelete, check);
  EXPECT_LT(check, firstCreate);
  EXPECT_EQ(flash.Names("home"), (std::vector<std::string>{"banner.bin", "game1.dat", "game2.dat", "game3.dat",
                                                           "game4.dat", "globals.dat"}));
  EXPECT_EQ(flash.Names("tmp"), std::vector<std::string>{});
  for (int i = 0; i < 4; ++i) EXPECT_EQ(flash.Get(GameName(i)), FreshGame()) << i;
  EXPECT_EQ(flash.Get("/home/globals.dat"), FreshGlobal());
  // The expected banner is built from textures read straight from the disc folder, past the file
  // data base, so a texture damaged or mixed up while loading would differ.
  const std::string banner =
      Banner(rig.mgr->mpDesc, ReadDisc("data/icons/wii_banner.tpl"), ReadDisc("data/icons/wii_icons.tpl"));
  EXPECT_EQ(flash.Get("/home/banner.bin"), banner);
  // Guards the comparison above: if both banners had been built without textures they would still
  // be equal, but the image area would be blank.
  EXPECT_NE(banner.substr(kBannerImageOffset, kBannerImageSize), std::string(kBannerImageSize, '\0'));
  EXPECT_EQ(rig.mgr->mpBannerTexture, nullptr);  // both palettes freed
  EXPECT_EQ(rig.mgr->mpIconTexture, nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(rig.mgr->GetHeaders()[i].used.get(), 0u);
}

TEST(McMgr, ReserveSpaceWithoutTexturesMakesTheBannerWithoutThem) {
  ConsoleCapture console;
  TempFlash flash;
  Rig rig;  // no file data base: nothing can deliver the textures
  ASSERT_EQ(rig.mgr->ReserveSpace(kSaveGameFileSize, kGlobalFileSize, Rig::Cb, &rig), 1);
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.results, (std::vector<int>{11, 0}));
  EXPECT_EQ(rig.mgr->GetPercentageDone(), 1.0f);
  // Missing textures do not fail the operation. The banner has the same form as one built with
  // null texture pointers, and the console says so.
  EXPECT_EQ(flash.Get("/home/banner.bin"), Banner(rig.mgr->mpDesc, "", ""));
  EXPECT_TRUE(console.Contains("banner texture missing"));
}

TEST(McMgr, DeleteTitle) {
  ConsoleCapture console;
  TempFlash flash;
  Populate(flash);
  std::remove((flash.Dir() + GameName(1)).c_str());  // a missing file counts as deleted
  Rig rig;
  ASSERT_EQ(rig.mgr->DeleteTitle(Rig::Cb, &rig), 1);
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.results, std::vector<int>{0});
  EXPECT_EQ(flash.Names("home"), std::vector<std::string>{});
  // One delete is issued for each of the six files, the missing one included; its answer is not
  // treated as a failure.
  EXPECT_EQ(CallPaths(NANDCall::Delete).size(), 6u);
}

TEST(McMgr, ReserveSpaceAndReformatSucceedAgainAfterAFailedWriteOrMove) {
  ConsoleCapture console;
  struct Case {
    const char* name;
    // The path part picks which file the fault hits, so the first try breaks off at a different
    // stage from case to case.
    NANDFault fault;
    bool reserve;
    int result;
  };
  const Case cases[] = {
      {"reserve: write -5", Completes(NANDCall::Write, NAND_RESULT_ECC, 1, "game3"), true, 1},
      {"reserve: short write", ShortBy(NANDCall::Write, 100, "banner"), true, 1},
      {"reserve: write refused", Refused(NANDCall::Write, NAND_RESULT_FATAL, 1, "globals"), true, 12},
      {"reserve: move fails", Completes(NANDCall::Move, NAND_RESULT_FATAL, 1, "game2"), true, 12},
      {"reserve: move busy three times", Completes(NANDCall::Move, kBusy, 3, "game4"), true, 4},
      {"reformat: write -5", Completes(NANDCall::Write, NAND_RESULT_ECC), false, 1},
      {"reformat: move fails", Completes(NANDCall::Move, NAND_RESULT_FATAL), false, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFlash flash;
    Populate(flash);
    Rig rig;
    NANDTest_AddFault(c.fault);
    // Both tries go through the same start, on the same manager and flash. Whatever the first one
    // left behind, in /tmp or in the manager's fields, must not disturb the second.
    const auto start = [&] {
      return c.reserve ? rig.mgr->ReserveSpace(kSaveGameFileSize, kGlobalFileSize, Rig::Cb, &rig)
                       : rig.mgr->ReformatGameFile(1, kSaveGameFileSize, Rig::Cb, &rig);
    };
    ASSERT_EQ(start(), 1);
    ASSERT_TRUE(rig.Run());
    // The last result is the one to look at, since a reservation that passed its space check has
    // already reported 11.
    EXPECT_EQ(rig.results.back(), c.result);
    NANDTest_ClearFaults();
    rig.results.clear();
    ASSERT_EQ(start(), 1);
    ASSERT_TRUE(rig.Run());
    EXPECT_EQ(rig.results.back(), 0);
    EXPECT_EQ(flash.Get(GameName(1)), FreshGame());
    if (c.reserve) {
      EXPECT_EQ(rig.results, (std::vector<int>{11, 0}));
      for (int i = 0; i < 4; ++i) EXPECT_EQ(flash.Get(GameName(i)), FreshGame()) << i;
      EXPECT_EQ(flash.Get("/home/globals.dat"), FreshGlobal());
      // No file data base exists here, so the expected banner is the one without textures.
      EXPECT_EQ(flash.Get("/home/banner.bin"), Banner(rig.mgr->mpDesc, "", ""));
    }
  }
}

TEST(McMgr, PowerCutAtEachCallOfReserveSpaceLeavesFilesAbsentOrComplete) {
  ConsoleCapture console;
  // The calls of one whole run.
  std::vector<NANDLogEntry> calls;
  {
    // The inner block ends this flash and manager before the loop makes its own; just the list of
    // calls is kept.
    TempFlash flash;
    Populate(flash);
    Rig rig;
    ASSERT_EQ(rig.mgr->ReserveSpace(kSaveGameFileSize, kGlobalFileSize, Rig::Cb, &rig), 1);
    ASSERT_TRUE(rig.Run());
    ASSERT_EQ(rig.results, (std::vector<int>{11, 0}));
    calls = NANDTest_Log();
  }
  // Built without a description, to match the managers in the loop, whose mpDesc is set to null.
  const std::string banner = Banner(nullptr, "", "");
  for (size_t i = 0; i < calls.size(); ++i) {
    const NANDCall call = calls[i].call;
    u32 occurrence = 0;
    // Faults are counted per kind of call, so position i is turned into a count among its equals.
    // If the log began with HomeDir, Delete, Delete, then i = 2 would give the second Delete.
    for (size_t j = 0; j <= i; ++j) occurrence += calls[j].call == call;
    SCOPED_TRACE(std::string(NANDTest_CallName(call)) + " #" + std::to_string(occurrence));
    TempFlash flash;
    Populate(flash);
    Rig rig;
    rig.mgr->mpDesc = nullptr;
    NANDTest_AddFault({call, "", occurrence, NANDFaultKind::PowerCut, 0, 1});
    ASSERT_EQ(rig.mgr->ReserveSpace(kSaveGameFileSize, kGlobalFileSize, Rig::Cb, &rig), 1);
    while (!NANDTest_PowerIsCut() && rig.frames < 400) rig.Frame();
    // More frames after the cut, to show that the manager goes on waiting and does not make up a
    // result.
    for (int f = 0; f < 3; ++f) rig.Frame();
    EXPECT_NE(rig.mgr->GetOperation(), u32(kMcOpIdle));  // the answer never comes
    // A cut after the space check has already let 11 through; a final result must not appear.
    EXPECT_TRUE(rig.results.empty() || rig.results == std::vector<int>{11});
    rig.Restart();
    const struct {
      std::string path, fresh, old;
    } files[] = {
        {"/home/banner.bin", banner, Pattern(kBannerFileSize, 1)},
        {GameName(0), FreshGame(), Pattern(kSaveGameFileSize, 2)},
        {GameName(1), FreshGame(), Pattern(kSaveGameFileSize, 3)},
        {GameName(2), FreshGame(), Pattern(kSaveGameFileSize, 4)},
        {GameName(3), FreshGame(), Pattern(kSaveGameFileSize, 5)},
        {"/home/globals.dat", FreshGlobal(), Pattern(kGlobalFileSize, 9)},
    };
    for (const auto& file : files) {
      // An absent file is allowed: the old one may be deleted and the new one not yet moved.
      if (!flash.Has(file.path)) continue;
      const std::string now = flash.Get(file.path);
      // Old or new as a whole, but no mixture and no partial file. The size is printed in place of
      // the contents, which would flood the output.
      EXPECT_TRUE(now == file.fresh || now == file.old) << file.path << " holds " << now.size() << " bytes";
    }
    // After the restart nothing is left of the files that were being prepared.
    EXPECT_EQ(flash.Names("tmp"), std::vector<std::string>{});
  }
}

// A game state whose images the save tests write: each image holds other store contents.
class SaveImageTest : public testing::Test {
 protected:
  // GameState works through the static pGS and through pointers to working and committed options
  // and settings, so all of these must be in place before an image is taken or set.
  void SetUp() override {
    mHeap = Heap_NewInMem1(256 * 1024, "mcmgr test", 3);
    mState = std::make_unique<GameState>();
    GameOptions_Init(&mOptions[0]);
    GameOptions_Init(&mOptions[1]);
    GameSettings_Init(&mSettings[0]);
    GameSettings_Init(&mSettings[1]);
    mState->mpWorkingOptions = &mOptions[0];
    mState->mpCommittedOptions = &mOptions[1];
    mState->mpWorkingSettings = &mSettings[0];
    mState->mpCommittedSettings = &mSettings[1];
    GameState::pGS = mState.get();
  }
  void TearDown() override {
    // The pointer is cleared while the state still exists; the members are destroyed after
    // TearDown, and pGS would otherwise dangle into the next test.
    GameState::pGS = nullptr;
    Heap_Delete(mHeap);
  }

  // Builds the save image of a game with the given store contents, name and name id. Two calls
  // with different arguments must give images that differ, since the test tells the saves apart by
  // comparing them.
  std::string Image(u8 fill, const char* profile) {
    GameState* gs = mState.get();
    {
      // The store lives just long enough to be written into the snapshots; the image is then made
      // from the snapshots, not from the store.
      PersistenceMgr store(mHeap);
      std::memset(store.Save(0x100, 200), fill, 200);
      std::memset(store.Save(0x101, 33), fill + 1, 33);
      for (u8* region :
           {gs->mMissionSnapshot0, gs->mGameSnapshot0, gs->mMissionSnapshot1, gs->mGameSnapshot1, gs->mOptionsSnapshot})
        store.SavegameSave(region);
    }
    // strncpy fills the rest with zeros, so "Bob" after "Alice" leaves no letters of the longer
    // name behind. The last byte is not written and stays the terminator.
    std::strncpy(gs->mProfileName, profile, sizeof gs->mProfileName - 1);
    gs->mSaveNameID = fill;
    std::string image(GameState::SavedataSizeof(), '\0');
    GameState::GetSaveData(image.data());
    return image;
  }

  Heap* mHeap = nullptr;
  std::unique_ptr<GameState> mState;
  GameOptions mOptions[2];
  GameSettings mSettings[2];
};

TEST_F(SaveImageTest, AFailedSaveAtAnyCallLeavesTheEarlierSave) {
  ConsoleCapture console;
  const std::string a = Image(0x41, "Alice"), b = Image(0x42, "Bob");
  // If the images were equal, the checks below could not tell the earlier save from the later one.
  ASSERT_NE(a, b);
  // Both images must be accepted as they are, so that a refusal after loading points to the flash
  // and not to the image.
  ASSERT_EQ(GameState::SetSaveData(a.data()), 1);
  ASSERT_EQ(GameState::SetSaveData(b.data()), 1);
  const u32 size = GameState::SavedataSizeof();
  // Saves a into slot 2, then b with the fault (if any), each after a restart; answers
  // the results of the second save and what slot 2 loads after a further restart.
  const auto saveOverAndLoad = [&](const NANDFault* fault, std::vector<int>* results) {
    // Every call gets a new flash with fresh files, so no failure builds on what an earlier one
    // left.
    TempFlash flash;
    for (int i = 0; i < 4; ++i) flash.Put(GameName(i), FreshGame());
    Rig rig;
    std::string data = a;
    EXPECT_EQ(rig.mgr->Save(2, data.data(), size, Rig::Cb, &rig), 1);
    EXPECT_TRUE(rig.Run());
    EXPECT_EQ(rig.results, std::vector<int>{0});
    rig.Restart();
    // Added after the first save and the restart, so that the fault meets the second save and the
    // earlier one is whole.
    if (fault) NANDTest_AddFault(*fault);
    data = b;
    EXPECT_EQ(rig.mgr->Save(2, data.data(), size, Rig::Cb, &rig), 1);
    // The return value is left unused: after a power cut the manager does not become idle, and 60
    // frames are enough for the other failures to end.
    rig.Run(60);
    *results = rig.results;
    // The new start also brings the flash back after a power cut, so the load reads what really
    // reached the folder.
    rig.Restart();
    std::string loaded(size, '\0');
    EXPECT_EQ(rig.mgr->Load(2, loaded.data(), size, Rig::Cb, &rig), 1);
    EXPECT_TRUE(rig.Run());
    EXPECT_EQ(rig.results, std::vector<int>{0});
    EXPECT_EQ(GameState::SetSaveData(loaded.data()), 1);
    return loaded;
  };
  struct Failure {
    const char* name;
    NANDFaultKind kind;
    s32 code;
    u32 times;
    u32 amount;
  };
  // Busy is given three times because two would be retried and the save would succeed. The amount
  // matters to the short write alone, which loses 1000 bytes.
  const Failure failures[] = {
      {"refused at once", NANDFaultKind::Refuse, NAND_RESULT_FATAL, 1, 0},
      {"busy three times", NANDFaultKind::Complete, NAND_RESULT_BUSY, 3, 0},
      {"-4", NANDFaultKind::Complete, NAND_RESULT_CORRUPT, 1, 0},
      {"-5", NANDFaultKind::Complete, NAND_RESULT_ECC, 1, 0},
      {"short write", NANDFaultKind::Short, 0, 1, 1000},
      {"power cut", NANDFaultKind::PowerCut, 0, 1, 0},
  };
  const NANDCall calls[] = {NANDCall::HomeDir, NANDCall::Open, NANDCall::Seek, NANDCall::Write, NANDCall::Close};
  for (NANDCall call : calls) {
    for (const Failure& failure : failures) {
      // A short count is tried on the write, the one call in this list that transfers bytes.
      if (failure.kind == NANDFaultKind::Short && call != NANDCall::Write) continue;
      // The home directory call is tried with a refusal and a power cut alone; the failures that
      // arrive as a completion are left out for it.
      if (call == NANDCall::HomeDir && failure.kind != NANDFaultKind::Refuse && failure.kind != NANDFaultKind::PowerCut)
        continue;
      SCOPED_TRACE(std::string(NANDTest_CallName(call)) + ": " + failure.name);
      const NANDFault fault{call, "", 1, failure.kind, failure.code, failure.times, failure.amount};
      std::vector<int> results;
      const std::string loaded = saveOverAndLoad(&fault, &results);
      for (int r : results) EXPECT_NE(r, 0);
      // A failed save reports once. After a power cut there is no report at all, as the answer
      // does not come.
      EXPECT_EQ(results.size(), failure.kind == NANDFaultKind::PowerCut ? 0u : 1u);
      // EXPECT_TRUE on the comparison keeps a failure from printing two whole images, as EXPECT_EQ
      // would.
      EXPECT_TRUE(loaded == a) << "slot 2 does not hold the earlier save";
    }
  }
  // With no fault the second save is what loads.
  std::vector<int> results;
  // The counterpart to the loop: without it, a save that wrote nothing at all would pass every
  // check above.
  EXPECT_TRUE(saveOverAndLoad(nullptr, &results) == b);
  EXPECT_EQ(results, std::vector<int>{0});
}
