// The flash stand-in over a host folder: single calls against the folder's state, the
// injected faults, when completions run, and writes that survive a failure at any step.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/nand/nand.h"
#include "tests/support/consolecapture.h"
#include "tests/support/tempdisc.h"
#include "tests/support/tempflash.h"

namespace {

using namespace nandcalls;
// Stands in the result when no completion came: the call was refused at once, or the power was cut
// while it was under way.
constexpr s32 kNone = NANDAnswer::kNone;
using Names = std::vector<std::string>;

// A file open for writing with these bytes written, not yet closed.
struct Writer {
  NANDFileInfo file;
  explicit Writer(const char* path) { EXPECT_EQ(Open(path, &file, NAND_ACCESS_WRITE).result, 0) << path; }
};

// Each row runs against its own fresh flash in the order setup, call, check, so no row depends on
// files another row left behind.
TEST(NAND, SingleCallsAgainstTheFolder) {
  struct Case {
    const char* name;
    std::function<void(TempFlash&)> setup;
    std::function<NANDAnswer()> call;
    // What the call itself returned at once. Zero means it was accepted, and only then does the
    // completion's result below carry a code; a refused call pairs a negative answer with kNone.
    s32 answer;
    s32 result;
    std::function<void(TempFlash&)> check;
  };
  // Lives outside the table because two setups open it by reference and leave it open. The file
  // must still be open for writing when the row's call runs, after the setup has returned.
  NANDFileInfo held;
  const Case cases[] = {
      {"open of a missing file", nullptr,
       [] {
         NANDFileInfo f;
         return Open("/home/none.dat", &f, NAND_ACCESS_READ);
       },
       0, NAND_RESULT_NOEXISTS, nullptr},
      {"open for writing of a missing file", nullptr,
       [] {
         NANDFileInfo f;
         // Write access does not create the file: the caller has to Create it first, and the check
         // finds /home still empty.
         return Open("/home/none.dat", &f, NAND_ACCESS_WRITE);
       },
       0, NAND_RESULT_NOEXISTS, [](TempFlash& t) { EXPECT_EQ(t.Names("home"), Names{}); }},
      {"create of a new /tmp file", nullptr, [] { return Create("/tmp/new.dat"); }, 0, 0,
       [](TempFlash& t) {
         EXPECT_TRUE(t.Has("/tmp/new.dat"));
         EXPECT_EQ(t.Get("/tmp/new.dat"), "");
       }},
      {"create of a /tmp file still open",
       [&held](TempFlash& t) {
         // The contents let the check tell a refused create from one that emptied the file under
         // its writer.
         t.Put("/tmp/open.dat", "partial");
         EXPECT_EQ(Open("/tmp/open.dat", &held, NAND_ACCESS_WRITE).result, 0);
       },
       [] { return Create("/tmp/open.dat"); }, 0, NAND_RESULT_EXISTS,
       [](TempFlash& t) { EXPECT_EQ(t.Get("/tmp/open.dat"), "partial"); }},
      {"create of a stale /tmp file replaces it", [](TempFlash& t) { t.Put("/tmp/stale.dat", "partial"); },
       [] { return Create("/tmp/stale.dat"); }, 0, 0,
       [](TempFlash& t) {
         // A leftover in /tmp that nobody has open gives way to an empty file. The same call
         // answers NAND_RESULT_EXISTS when the /tmp file is open, or when the file lies in /home.
         EXPECT_TRUE(t.Has("/tmp/stale.dat"));
         EXPECT_EQ(t.Get("/tmp/stale.dat"), "");
       }},
      {"create of an existing home file", [](TempFlash& t) { t.Put("/home/a.dat", "old"); },
       [] { return Create("/home/a.dat"); }, 0, NAND_RESULT_EXISTS,
       [](TempFlash& t) { EXPECT_EQ(t.Get("/home/a.dat"), "old"); }},
      {"delete of a missing file", nullptr, [] { return Delete("/home/none.dat"); }, 0, NAND_RESULT_NOEXISTS, nullptr},
      {"delete of a file", [](TempFlash& t) { t.Put("/home/a.dat", "old"); }, [] { return Delete("/home/a.dat"); }, 0,
       0, [](TempFlash& t) { EXPECT_EQ(t.Names("home"), Names{}); }},
      {"delete of a file open for writing",
       [&held](TempFlash& t) {
         t.Put("/home/a.dat", "old");
         // The open writer is what blocks the delete; the row before deletes the same file with
         // nothing open and succeeds.
         EXPECT_EQ(Open("/home/a.dat", &held, NAND_ACCESS_WRITE).result, 0);
       },
       [] { return Delete("/home/a.dat"); }, 0, NAND_RESULT_ACCESS,
       [](TempFlash& t) { EXPECT_EQ(t.Get("/home/a.dat"), "old"); }},
      {"a move replaces the home file",
       [](TempFlash& t) {
         t.Put("/home/a.dat", "old");
         t.Put("/tmp/a.dat", "new");
       },
       [] { return Move("/tmp/a.dat", kNANDHomeDir); }, 0, 0,
       [](TempFlash& t) {
         // Move takes a destination folder, not a file name: the file keeps its last name and
         // takes the place of the one already there.
         EXPECT_EQ(t.Get("/home/a.dat"), "new");
         EXPECT_EQ(t.Names("tmp"), Names{});
       }},
      {"move of a missing file", nullptr, [] { return Move("/tmp/none.dat", kNANDHomeDir); }, 0, NAND_RESULT_NOEXISTS,
       nullptr},
      {"move into a folder that is not on the flash", [](TempFlash& t) { t.Put("/tmp/a.dat", "new"); },
       [] { return Move("/tmp/a.dat", "/other"); }, NAND_RESULT_ACCESS, kNone,
       [](TempFlash& t) { EXPECT_EQ(t.Names("tmp"), Names{"a.dat"}); }},
      {"status of a file", [](TempFlash& t) { t.Put("/home/banner.bin", std::string(300, 'b')); },
       [] {
         NANDStatus st;
         const NANDAnswer a = Status("/home/banner.bin", &st);
         // 300 does not fit in one byte, so a length cut to its low byte would show up as 44.
         EXPECT_EQ(st.length, 300u);
         return a;
       },
       0, 0, nullptr},
      {"status of a missing file", nullptr,
       [] {
         NANDStatus st;
         return Status("/home/banner.bin", &st);
       },
       0, NAND_RESULT_NOEXISTS, nullptr},
      {"space check within the budget", nullptr,
       [] {
         // Starts at a value no good answer has, so the zero below must have been written by the
         // call.
         u32 answer = 99;
         const NANDAnswer a = Check(100000, 6, &answer);
         EXPECT_EQ(answer, 0u);
         return a;
       },
       0, 0, nullptr},
      {"space check over the budget", nullptr,
       [] {
         // The budget is 30 blocks and 6 files, and using all of it is allowed. 31 blocks with 6
         // files lacks only blocks, 30 with 7 lacks only files, and 31 with 7 sets both bits. A
         // shortage is not a failed call: the result stays 0 and the bits come back through the
         // pointer.
         NANDTest_SetFreeSpace(30, 6);
         u32 a1 = 0, a2 = 0, a3 = 0;
         EXPECT_EQ(Check(31, 6, &a1).result, 0);
         EXPECT_EQ(Check(30, 7, &a2).result, 0);
         const NANDAnswer a = Check(31, 7, &a3);
         EXPECT_EQ(a1, NAND_CHECK_TOO_FEW_BLOCKS);
         EXPECT_EQ(a2, NAND_CHECK_TOO_FEW_FILES);
         EXPECT_EQ(a3, NAND_CHECK_TOO_FEW_BLOCKS | NAND_CHECK_TOO_FEW_FILES);
         return a;
       },
       0, 0, nullptr},
      {"a path outside the flash", nullptr,
       [] {
         // A path outside the known folders is refused at the call itself, so nothing is queued
         // and no completion follows.
         NANDStatus st;
         return Status("/shared/a.dat", &st);
       },
       NAND_RESULT_ACCESS, kNone, nullptr},
      {"a path that climbs out", nullptr, [] { return Create("/home/../../escape.dat"); }, NAND_RESULT_ACCESS, kNone,
       [](TempFlash& t) { EXPECT_EQ(t.Names("home"), Names{}); }},
      {"a hidden name (the stand-in's own files)", [](TempFlash& t) { t.Put("/home/.a.dat.tmp1_0", "shadow"); },
       [] {
         // The file does exist on the host, so the refusal comes from its name with the leading
         // dot and not from a failed lookup.
         NANDFileInfo f;
         return Open("/home/.a.dat.tmp1_0", &f, NAND_ACCESS_READ);
       },
       NAND_RESULT_ACCESS, kNone, nullptr},
      {"a path too long", nullptr, [] { return Create(("/tmp/" + std::string(60, 'x')).c_str()); }, NAND_RESULT_INVALID,
       kNone, nullptr},
      {"a handle never opened", nullptr,
       [] {
         // Its handle was never set by an Open, which is caught at once and not in a completion.
         NANDFileInfo f;
         return Seek(&f, 0, NAND_SEEK_SET);
       },
       NAND_RESULT_INVALID, kNone, nullptr},
  };
  for (const Case& c : cases) {
    // Adds the row's name to a failure, since the expectations below are shared by the whole
    // table.
    SCOPED_TRACE(c.name);
    TempFlash flash;
    if (c.setup) c.setup(flash);
    const NANDAnswer a = c.call();
    EXPECT_EQ(a.answer, c.answer);
    EXPECT_EQ(a.result, c.result);
    if (c.check) c.check(flash);
  }
}

TEST(NAND, ReadsWritesAndSeeks) {
  TempFlash flash;
  flash.Put("/home/a.dat", "0123456789");
  NANDFileInfo f;
  ASSERT_EQ(Open("/home/a.dat", &f, NAND_ACCESS_READ).result, 0);
  char buf[16] = {};
  // The position moves with each step: 4 after this read, 7 after seeking 3 back from the end at
  // 10, then 10 after the last three bytes.
  EXPECT_EQ(Read(&f, buf, 4).result, 4);
  EXPECT_EQ(std::string(buf, 4), "0123");
  EXPECT_EQ(Seek(&f, -3, NAND_SEEK_END).result, 0);
  EXPECT_EQ(Read(&f, buf, 16).result, 3);  // past the end moves fewer bytes
  EXPECT_EQ(std::string(buf, 3), "789");
  // Reading at the end is no error; it moves 0 bytes.
  EXPECT_EQ(Read(&f, buf, 16).result, 0);
  // From position 10 this would land at -10. The seek is accepted and fails in its completion,
  // unlike one on an unopened handle, which is refused at once.
  EXPECT_EQ(Seek(&f, -20, NAND_SEEK_CUR).result, NAND_RESULT_INVALID);
  EXPECT_EQ(Write(&f, "x").result, NAND_RESULT_ACCESS);  // opened for reading
  EXPECT_EQ(Close(&f).result, 0);
  EXPECT_EQ(f.handle, 0);
  // The first close set the handle to 0, so a second one is refused before any work is queued.
  EXPECT_EQ(Close(&f).answer, NAND_RESULT_INVALID);

  // Writing in place: the bytes land over the old ones, the file grows past its end, and
  // nothing reaches the folder before the close.
  ASSERT_EQ(Open("/home/a.dat", &f, NAND_ACCESS_WRITE).result, 0);
  NANDFileInfo second;
  EXPECT_EQ(Open("/home/a.dat", &second, NAND_ACCESS_WRITE).result, NAND_RESULT_ACCESS);  // one writer
  // Four bytes written at 8 replace "89" and add two more, so the length goes from 10 to 12.
  EXPECT_EQ(Seek(&f, 8, NAND_SEEK_SET).result, 0);
  EXPECT_EQ(Write(&f, "abcd").result, 4);
  // The modes exclude each other both ways: a writer cannot read, just as the reader above could
  // not write.
  EXPECT_EQ(Read(&f, buf, 1).result, NAND_RESULT_ACCESS);
  EXPECT_EQ(flash.Get("/home/a.dat"), "0123456789");
  EXPECT_EQ(Close(&f).result, 0);
  EXPECT_EQ(flash.Get("/home/a.dat"), "01234567abcd");
  // The name list would also show a temporary file if the commit had left one beside a.dat.
  EXPECT_EQ(flash.Names("home"), Names{"a.dat"});
}

TEST(NAND, ACloseWhoseCommitFailsAnswersAFailure) {
  TempFlash flash;
  ConsoleCapture console;
  flash.Put("/home/a.dat", "old");
  NANDFileInfo f;
  ASSERT_EQ(Open("/home/a.dat", &f, NAND_ACCESS_WRITE).result, 0);
  EXPECT_EQ(Write(&f, "new").result, 3);
  // The host takes the name away under the open file: nothing replaces the folder now there.
  std::filesystem::remove(flash.Dir() + "/home/a.dat");
  // The child keeps the folder from being empty, so the test also shows that the close does not
  // clear away what it finds under the name.
  std::filesystem::create_directories(flash.Dir() + "/home/a.dat/x");
  // The write above reported all 3 bytes, so the close is the only place where the caller learns
  // that the save was lost. Its result must be checked.
  EXPECT_EQ(Close(&f).result, NAND_RESULT_FATAL);
  EXPECT_TRUE(console.Contains("home/a.dat is not a regular file; it is left as it is")) << console.Text();
  EXPECT_TRUE(std::filesystem::is_directory(flash.Dir() + "/home/a.dat/x"));
  EXPECT_EQ(flash.Names("home"), Names{"a.dat"});  // no temporary file left
}

TEST(NAND, HomeDirectory) {
  TempFlash flash;
  char home[kNANDMaxPath];
  // With no zero byte in the buffer beforehand, the string comparison holds only if the call
  // writes the terminator too.
  std::memset(home, 0x55, sizeof home);
  EXPECT_EQ(NANDGetHomeDir(home), 0);
  EXPECT_STREQ(home, kNANDHomeDir);

  // The 2 counts matching calls from here on: the call above does not count, the next one passes,
  // the one after it fails. The rule fires once, so the last call succeeds again.
  NANDTest_AddFault(NANDFault{NANDCall::HomeDir, "", 2, NANDFaultKind::Refuse, NAND_RESULT_FATAL});
  std::memset(home, 0, sizeof home);
  EXPECT_EQ(NANDGetHomeDir(home), 0);
  std::memset(home, 0, sizeof home);
  EXPECT_EQ(NANDGetHomeDir(home), NAND_RESULT_FATAL);  // the home-directory failure
  // A failed call leaves the buffer as it was, so a caller must not use it without checking the
  // return value.
  EXPECT_EQ(home[0], 0);
  EXPECT_EQ(NANDGetHomeDir(home), 0);
}

TEST(NAND, EveryInjectedKindGivesItsAnswer) {
  struct Case {
    const char* name;
    // In order: the call, text its path must contain, which matching call to hit, the kind, the
    // code, how many times in a row, and an amount. For a short transfer the amount is the bytes
    // held back; for a space check it is the answer bits.
    NANDFault fault;
    std::function<NANDAnswer()> call;
    s32 answer;
    s32 result;
    std::string home;  // a.dat afterwards
  };
  const std::string old = "old contents";
  // Folds two calls into one answer. If all 3 bytes were written, the close's own answer is
  // returned. If not, the answer column holds the write's result and the result column the
  // close's: a write short by one gives 2 and NAND_RESULT_FATAL.
  auto writeNew = [] {
    NANDFileInfo f;
    EXPECT_EQ(Open("/home/a.dat", &f, NAND_ACCESS_WRITE).result, 0);
    const NANDAnswer w = Write(&f, "NEW");
    const NANDAnswer c = Close(&f);
    // Holds for a close that failed as well: apart from busy, a failed close still gives up the
    // handle, so it cannot be tried again.
    EXPECT_EQ(f.handle, 0);
    return w.result == 3 ? c : NANDAnswer{w.result, c.result};
  };
  // Builds a row's call for a given length. The buffer is filled with '#' first, so its first byte
  // shows whether data arrived: an ECC error leaves '#', while 8 bytes short by 3 still bring 5,
  // starting with the 'o' of "old".
  auto read = [](u32 length, s32 expectFirst) {
    return [=] {
      NANDFileInfo f;
      EXPECT_EQ(Open("/home/a.dat", &f, NAND_ACCESS_READ).result, 0);
      char buf[32];
      std::memset(buf, '#', sizeof buf);
      const NANDAnswer a = Read(&f, buf, length);
      EXPECT_EQ(buf[0], (char)expectFirst);
      Close(&f);
      return a;
    };
  };
  const Case cases[] = {
      {"refused at once",
       {NANDCall::Delete, "", 1, NANDFaultKind::Refuse, NAND_RESULT_BUSY},
       [] { return Delete("/home/a.dat"); },
       NAND_RESULT_BUSY,
       kNone,
       old},
      {"corrupt",
       {NANDCall::Delete, "", 1, NANDFaultKind::Complete, NAND_RESULT_CORRUPT},
       [] { return Delete("/home/a.dat"); },
       0,
       NAND_RESULT_CORRUPT,
       old},
      {"no such file",
       {NANDCall::Open, "a.dat", 1, NANDFaultKind::Complete, NAND_RESULT_NOEXISTS},
       [] {
         NANDFileInfo f;
         const NANDAnswer a = Open("/home/a.dat", &f, NAND_ACCESS_READ);
         // A failed open leaves no handle, so there is nothing to close.
         EXPECT_EQ(f.handle, 0);
         return a;
       },
       0,
       NAND_RESULT_NOEXISTS,
       old},
      {"ECC on a read",
       {NANDCall::Read, "", 1, NANDFaultKind::Complete, NAND_RESULT_ECC},
       read(4, '#'),
       0,
       NAND_RESULT_ECC,
       old},
      {"short read", {NANDCall::Read, "", 1, NANDFaultKind::Short, 0, 1, 3}, read(8, 'o'), 0, 5, old},
      {"any code on a create",
       {NANDCall::Create, "", 1, NANDFaultKind::Complete, -77},
       [] { return Create("/tmp/b.dat"); },
       0,
       -77,
       old},
      {"ECC on a write: the close commits nothing",
       {NANDCall::Write, "", 1, NANDFaultKind::Complete, NAND_RESULT_ECC},
       writeNew,
       NAND_RESULT_ECC,
       NAND_RESULT_FATAL,
       old},
      {"short write: the close commits nothing",
       {NANDCall::Write, "", 1, NANDFaultKind::Short, 0, 1, 1},
       writeNew,
       2,
       NAND_RESULT_FATAL,
       old},
      {"a write refused at once counts by its retry",
       {NANDCall::Write, "", 1, NANDFaultKind::Refuse},
       [] {
         NANDFileInfo f;
         EXPECT_EQ(Open("/home/a.dat", &f, NAND_ACCESS_WRITE).result, 0);
         // A refused write never started, so it does not spoil the file for the commit, unlike one
         // that completes with an error or falls short. With no code given in the rule, the
         // refusal answers busy.
         EXPECT_EQ(Write(&f, "NEW").answer, NAND_RESULT_BUSY);
         EXPECT_EQ(Write(&f, "NEW").result, 3);
         return Close(&f);
       },
       0,
       0,
       "NEW contents"},
      {"a failed close commits nothing",
       {NANDCall::Close, "", 1, NANDFaultKind::Complete, NAND_RESULT_CORRUPT},
       writeNew,
       0,
       NAND_RESULT_CORRUPT,
       old},
      {"busy on a close leaves the file open",
       {NANDCall::Close, "", 1, NANDFaultKind::Complete, NAND_RESULT_BUSY},
       [] {
         NANDFileInfo f;
         EXPECT_EQ(Open("/home/a.dat", &f, NAND_ACCESS_WRITE).result, 0);
         EXPECT_EQ(Write(&f, "NEW").result, 3);
         EXPECT_EQ(Close(&f).result, NAND_RESULT_BUSY);
         // Busy is the one close failure here that keeps the handle. The written bytes are kept
         // with it, and the second close commits them.
         EXPECT_NE(f.handle, 0);
         return Close(&f);
       },
       0,
       0,
       "NEW contents"},
      {"busy twice, then through",
       {NANDCall::Status, "a.dat", 1, NANDFaultKind::Complete, NAND_RESULT_BUSY, 2},
       [] {
         // The rule's last number is 2, so it holds for two calls in a row and the third gets the
         // real status.
         NANDStatus st;
         EXPECT_EQ(Status("/home/a.dat", &st).result, NAND_RESULT_BUSY);
         EXPECT_EQ(Status("/home/a.dat", &st).result, NAND_RESULT_BUSY);
         return Status("/home/a.dat", &st);
       },
       0,
       0,
       old},
      {"check answer bits",
       {NANDCall::Check, "", 1, NANDFaultKind::CheckBits, 0, 1, 0x2},
       [] {
         // One block and one file fit, so the bits can only come from the rule; the call itself
         // still succeeds.
         u32 answer = 0;
         const NANDAnswer a = Check(1, 1, &answer);
         EXPECT_EQ(answer, 0x2u);
         return a;
       },
       0,
       0,
       old},
      {"the rule's path and occurrence pick the call",
       {NANDCall::Any, "b.dat", 2, NANDFaultKind::Complete, -77},
       [] {
         // The rule takes any kind of call, but only calls on b.dat count towards its 2. The
         // creates of a.dat and c.dat pass it by, the create of b.dat is the first match and the
         // delete the second.
         EXPECT_EQ(Create("/tmp/a.dat").result, 0);
         EXPECT_EQ(Create("/tmp/b.dat").result, 0);
         EXPECT_EQ(Create("/tmp/c.dat").result, 0);
         return Delete("/tmp/b.dat");  // the second call on b.dat
       },
       0,
       -77,
       old},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFlash flash;
    flash.Put("/home/a.dat", old);
    NANDTest_AddFault(c.fault);
    const NANDAnswer a = c.call();
    EXPECT_EQ(a.answer, c.answer);
    EXPECT_EQ(a.result, c.result);
    // Checked for every row, also those that never touch a.dat: a fault must leave either the old
    // contents or the complete new ones.
    EXPECT_EQ(flash.Get("/home/a.dat"), c.home);
    EXPECT_EQ(flash.Names("home"), Names{"a.dat"});
  }
}

TEST(NAND, PowerCutStopsEverythingUntilTheRestart) {
  TempFlash flash;
  flash.Put("/home/a.dat", "old");
  NANDTest_AddFault(NANDFault{NANDCall::Open, "", 1, NANDFaultKind::PowerCut});
  NANDFileInfo f;
  const NANDAnswer open = Open("/home/a.dat", &f, NAND_ACCESS_WRITE);
  // The call was accepted before the power went, so the answer is 0 and just the completion is
  // missing. Waiting for a result alone would never end here.
  EXPECT_EQ(open.answer, 0);
  EXPECT_EQ(open.result, kNone);
  EXPECT_TRUE(NANDTest_PowerIsCut());
  // Later calls get no completion either and change nothing in the folder.
  EXPECT_EQ(Delete("/home/a.dat").result, kNone);
  EXPECT_EQ(Create("/tmp/b.dat").result, kNone);
  EXPECT_EQ(flash.Names("home"), Names{"a.dat"});
  EXPECT_EQ(flash.Names("tmp"), Names{});

  const std::vector<NANDLogEntry> log = NANDTest_Log();
  // Calls made after the cut are still logged, marked as not completed, so the entries are the
  // open, the delete and the create.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1].call, NANDCall::Delete);
  EXPECT_EQ(log[1].path, "/home/a.dat");
  EXPECT_FALSE(log[1].completed);

  // The rule goes first and NANDInit then plays the restart; after both, the power is back.
  NANDTest_ClearFaults();
  EXPECT_EQ(NANDInit(), 0);
  EXPECT_FALSE(NANDTest_PowerIsCut());
  // This would answer NAND_RESULT_ACCESS if the open for writing from before the cut still held
  // the file.
  EXPECT_EQ(Delete("/home/a.dat").result, 0);
}

TEST(NAND, InitMakesTheFoldersAndClearsWhatACutLeft) {
  TempFlash flash;
  flash.Put("/tmp/game1.dat", "half");
  // Has the form of a temporary file from an unfinished commit: a leading dot, the target's name,
  // then .tmp and numbers. The start removes it but keeps the finished game1.dat beside it.
  flash.Put("/home/.game1.dat.tmp77_0", "half");
  flash.Put("/home/game1.dat", "whole");
  EXPECT_EQ(NANDInit(), 0);
  EXPECT_EQ(flash.Names("tmp"), Names{});
  EXPECT_EQ(flash.Names("home"), Names{"game1.dat"});

  // A fresh folder gets both.
  const std::string root = flash.Dir() + "/fresh";
  // The folder does not exist yet. The two creates below succeed only if NANDInit made it along
  // with its home and tmp.
  NANDSetRoot(root.c_str());
  EXPECT_EQ(NANDInit(), 0);
  EXPECT_EQ(Create("/home/x.dat").result, 0);
  EXPECT_EQ(Create("/tmp/x.dat").result, 0);
  // The root outlasts this block of calls, so it is pointed back at the test's own folder before
  // the test ends.
  NANDSetRoot(flash.Dir().c_str());
  NANDInit();
}

TEST(NAND, LinksInsideTheFlashFolderAreNeverFollowed) {
  namespace fs = std::filesystem;
  TempFlash flash;
  // "tmp" made a link to a folder of the user's: the start empties /tmp, never that folder.
  const std::string mine = flash.Dir() + "/mine";
  fs::create_directories(mine);
  { std::ofstream(mine + "/keep.txt") << "mine"; }
  // The name has to be free before a link can be made under it.
  fs::remove_all(flash.Dir() + "/tmp");
  fs::create_directory_symlink(mine, flash.Dir() + "/tmp");
  ConsoleCapture console;
  EXPECT_EQ(NANDInit(), 0);
  EXPECT_TRUE(console.Contains("/tmp is a link; it is replaced by a folder")) << console.Text();
  EXPECT_TRUE(fs::exists(mine + "/keep.txt"));
  EXPECT_FALSE(fs::is_symlink(flash.Dir() + "/tmp"));
  EXPECT_TRUE(fs::is_directory(flash.Dir() + "/tmp"));
  EXPECT_EQ(Create("/tmp/x.dat").result, 0);
  // The create went into the new real folder and did not pass through the old link.
  EXPECT_FALSE(fs::exists(mine + "/x.dat"));

  // A file in /home that is a link reads as no file; a save over it replaces the link.
  fs::create_symlink(mine + "/keep.txt", flash.Dir() + "/home/game1.dat");
  NANDFileInfo f;
  EXPECT_EQ(Open("/home/game1.dat", &f, NAND_ACCESS_READ).result, NAND_RESULT_NOEXISTS);
  // A regular file under this name would answer NAND_RESULT_EXISTS; the link counts as absent here
  // as well.
  EXPECT_EQ(Create("/home/game1.dat").result, 0);
  ASSERT_EQ(Open("/home/game1.dat", &f, NAND_ACCESS_WRITE).result, 0);
  EXPECT_EQ(Write(&f, "save").result, 4);
  EXPECT_EQ(Close(&f).result, 0);
  EXPECT_FALSE(fs::is_symlink(flash.Dir() + "/home/game1.dat"));
  EXPECT_EQ(flash.Get("/home/game1.dat"), "save");
  // Read last, so it covers the restart, the create and the commit: none of them wrote through a
  // link.
  std::ifstream in(mine + "/keep.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "mine");
}

TEST(NAND, AFileLargerThanFlashHoldsIsRefusedAtItsOpen) {
  TempFlash flash;
  flash.Put("/home/big.dat", "");
  const std::string host = flash.Dir() + "/home/big.dat";
  // The limit is 64 MiB inclusive: 67108865 bytes are refused in both modes, and the 67108864 set
  // further down open normally.
  std::filesystem::resize_file(host, (64u << 20) + 1);  // sparse: no 64 MiB written
  NANDFileInfo f;
  for (u8 mode : {NAND_ACCESS_READ, NAND_ACCESS_WRITE}) {
    // A new capture for each mode, so the message from the first open cannot satisfy the check for
    // the second.
    ConsoleCapture console;
    EXPECT_EQ(Open("/home/big.dat", &f, mode).result, NAND_RESULT_FATAL);
    EXPECT_TRUE(console.Contains("more than a flash file can")) << console.Text();
  }
  // A file just within reads its first bytes as they are, and its last.
  std::filesystem::resize_file(host, 64u << 20);
  ASSERT_EQ(Open("/home/big.dat", &f, NAND_ACCESS_READ).result, 0);
  char header[64];
  // The unwritten part of a sparse file reads as zeros, so filling with 1 first proves that the
  // read stored something.
  std::memset(header, 1, sizeof header);
  EXPECT_EQ(Read(&f, header, sizeof header).result, 64);
  EXPECT_EQ(header[0], 0);
  EXPECT_EQ(Seek(&f, -1, NAND_SEEK_END).result, 0);
  // Asks for 4 bytes with one left, which shows that the last byte of the largest file can be
  // reached.
  EXPECT_EQ(Read(&f, header, 4).result, 1);
  // The reader keeps the file it opened while a writer commits a new one.
  flash.Put("/home/small.dat", "first");
  NANDFileInfo r, w;
  ASSERT_EQ(Open("/home/small.dat", &r, NAND_ACCESS_READ).result, 0);
  // An open reader does not keep a writer out; only a second writer is refused.
  ASSERT_EQ(Open("/home/small.dat", &w, NAND_ACCESS_WRITE).result, 0);
  EXPECT_EQ(Write(&w, "SECOND").result, 6);
  EXPECT_EQ(Close(&w).result, 0);
  char buf[8] = {};
  // Five bytes of "first", not six of "SECOND": the commit puts a new file under the name and
  // leaves the opened one alone.
  EXPECT_EQ(Read(&r, buf, 8).result, 5);
  EXPECT_EQ(std::string(buf, 5), "first");
  EXPECT_EQ(Close(&r).result, 0);
  EXPECT_EQ(Close(&f).result, 0);
}

// What a block's userData points at. It must live until the completion has run, as must the list
// it adds to.
struct Flag {
  std::vector<int>* order;
  int id;
};

// Notes only which completion ran and when; the result is ignored, so failed calls are recorded
// too.
void Record(s32, NANDCommandBlock* block) {
  Flag* f = static_cast<Flag*>(block->userData);
  f->order->push_back(f->id);
}

TEST(NAND, CompletionsRunOnlyInThePumpInOrder) {
  TempFlash flash;
  flash.Put("/home/a.dat", "x");
  std::vector<int> order;
  Flag flags[3] = {{&order, 1}, {&order, 2}, {&order, 3}};
  NANDCommandBlock blocks[3];
  NANDStatus st[2];
  u32 answer = 0;
  // Set before any call is issued, because Record reads it through the block it is handed.
  for (int i = 0; i < 3; ++i) blocks[i].userData = &flags[i];
  EXPECT_EQ(NANDGetStatusAsync("/home/a.dat", &st[0], Record, &blocks[0]), 0);
  EXPECT_EQ(NANDCheckAsync(1, 1, &answer, Record, &blocks[1]), 0);
  EXPECT_EQ(NANDGetStatusAsync("/home/none.dat", &st[1], Record, &blocks[2]), 0);
  // Waits until the queued work is done but delivers nothing, so the empty list below is not just
  // a matter of timing.
  ASSERT_TRUE(NANDTest_WaitIdle(5000));
  EXPECT_TRUE(order.empty());  // worked, but nothing ran outside the pump
  // Returns how many completions it ran. They come in the order of issue, whatever the kind of
  // call, and each is delivered once.
  EXPECT_EQ(NANDRunCompletions(), 3);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(NANDRunCompletions(), 0);

  const std::vector<NANDLogEntry> log = NANDTest_Log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[2].call, NANDCall::Status);
  // Completed means that an answer was reached, not that it was good: this entry is the status of
  // the missing file.
  EXPECT_TRUE(log[2].completed);
  EXPECT_EQ(log[2].result, NAND_RESULT_NOEXISTS);

  // A restart drops what was never delivered.
  EXPECT_EQ(NANDGetStatusAsync("/home/a.dat", &st[0], Record, &blocks[0]), 0);
  ASSERT_TRUE(NANDTest_WaitIdle(5000));
  NANDInit();
  EXPECT_EQ(NANDRunCompletions(), 0);
}

// The save of B over the home file A, as the storage manager makes it: every call tried
// up to three times while the flash is busy, and a file opened is closed after a failure.
enum class Road { InPlace, CreateThenMove };

// True only if every step gave exactly the result wanted, including the one that puts B under its
// final name. False does not prove that A is still there: a cut just after the rename leaves B in
// place.
bool SaveB(Road road, const std::string& b) {
  // Issues one step until it is no longer busy. A third busy answer ends the loop and counts as
  // failure.
  auto call = [](const std::function<NANDAnswer()>& issue, s32 want) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      const NANDAnswer a = issue();
      // Busy can come in two ways, as a refusal at once or as a completion's result, and both are
      // worth another try.
      if (a.answer == NAND_RESULT_BUSY || (a.answer == 0 && a.result == NAND_RESULT_BUSY)) continue;
      // Anything else is final. A short write fails because 2999 is not 3000, and a power cut
      // because kNone is never the wanted result.
      return a.answer == 0 && a.result == want;
    }
    return false;
  };
  char home[kNANDMaxPath] = {};
  // Asked once without a retry, so a single busy answer here already fails the save.
  if (NANDGetHomeDir(home) != 0) return false;
  const std::string dest = std::string(home) + "/save.dat";
  const std::string path = road == Road::InPlace ? dest : "/tmp/save.dat";
  // In place the home file must already exist, since opening for writing does not create it.
  if (road == Road::CreateThenMove && !call([&] { return Create(path.c_str()); }, 0)) return false;
  NANDFileInfo f;
  if (!call([&] { return Open(path.c_str(), &f, NAND_ACCESS_WRITE); }, 0)) return false;
  bool ok = road == Road::CreateThenMove || call([&] { return Seek(&f, 0, NAND_SEEK_SET); }, 0);
  ok = ok && call([&] { return Write(&f, b); }, (s32)b.size());
  // After a failed seek or write the close may still succeed (it commits the old bytes,
  // or nothing); the save has failed either way.
  const bool closed = call([&] { return Close(&f); }, 0);
  if (!ok || !closed) return false;
  // The move comes only after a good close, because until then the bytes written are not in the
  // /tmp file.
  return road == Road::InPlace || call([&] { return Move(path.c_str(), home); }, 0);
}

TEST(NAND, ASaveSurvivesAFailureAtEveryCall) {
  // Both have the same length because writing in place keeps whatever lies past the last byte
  // written: a shorter B would end in a piece of A.
  const std::string a = TempDisc::Pattern(3000, 1), b = TempDisc::Pattern(3000, 2);
  struct Fault {
    const char* name;
    NANDFaultKind kind;
    s32 code;
    // Three in a row use up all the attempts SaveB makes, while a single busy is overcome by the
    // retry.
    u32 times;
    u32 amount;
  };
  const Fault faults[] = {
      {"busy at once", NANDFaultKind::Refuse, NAND_RESULT_BUSY, 1, 0},
      {"corrupt at once", NANDFaultKind::Refuse, NAND_RESULT_CORRUPT, 1, 0},
      {"busy three times", NANDFaultKind::Complete, NAND_RESULT_BUSY, 3, 0},
      {"corrupt", NANDFaultKind::Complete, NAND_RESULT_CORRUPT, 1, 0},
      {"ECC", NANDFaultKind::Complete, NAND_RESULT_ECC, 1, 0},
      {"no such file", NANDFaultKind::Complete, NAND_RESULT_NOEXISTS, 1, 0},
      {"short transfer", NANDFaultKind::Short, 0, 1, 1},
      {"power cut", NANDFaultKind::PowerCut, 0, 1, 0},
      {"cut before the rename", NANDFaultKind::CutBeforeRename, 0, 1, 0},
      {"cut before the folder sync", NANDFaultKind::CutBeforeSync, 0, 1, 0},
  };
  struct RoadCalls {
    Road road;
    // In exactly the order SaveB issues them, since a call's place in this list decides which call
    // the fault hits. A step added to SaveB has to be added here.
    std::vector<NANDCall> calls;
    NANDCall commit;  // the call whose rename puts B under the final name
  };
  const RoadCalls roads[] = {
      {Road::InPlace,
       {NANDCall::HomeDir, NANDCall::Open, NANDCall::Seek, NANDCall::Write, NANDCall::Close},
       NANDCall::Close},
      {Road::CreateThenMove,
       {NANDCall::HomeDir, NANDCall::Create, NANDCall::Open, NANDCall::Write, NANDCall::Close, NANDCall::Move},
       NANDCall::Move},
  };
  for (const RoadCalls& r : roads) {
    for (size_t i = 0; i < r.calls.size(); ++i) {
      for (const Fault& fault : faults) {
        SCOPED_TRACE(std::string(r.road == Road::InPlace ? "in place, " : "create then move, ") + "at the " +
                     NANDTest_CallName(r.calls[i]) + ": " + fault.name);
        TempFlash flash;
        ConsoleCapture console;
        flash.Put("/home/save.dat", a);
        // With any call and an empty path everything matches, so the number is simply the place in
        // the sequence: the write is the fourth call on both roads.
        NANDTest_AddFault(NANDFault{NANDCall::Any, "", (u32)i + 1, fault.kind, fault.code, fault.times, fault.amount});
        const bool ok = SaveB(r.road, b);
        // The one case where the save reports failure and B is there all the same: the rename was
        // done, but the power went before the completion.
        const bool afterCommit = fault.kind == NANDFaultKind::CutBeforeSync && r.calls[i] == r.commit;

        // The restart.
        ASSERT_TRUE(NANDTest_WaitIdle(5000));
        NANDTest_ClearFaults();
        ASSERT_EQ(NANDInit(), 0);
        const std::string now = flash.Get("/home/save.dat");
        // The file must be A or B as a whole, never a mix. Comparing inside EXPECT_TRUE keeps
        // 3000-byte strings out of a failure message.
        EXPECT_TRUE(now == (ok || afterCommit ? b : a)) << "ok " << ok << ", " << now.size() << " bytes";
        EXPECT_EQ(flash.Names("home"), Names{"save.dat"});
        // A failed save may leave its file in /tmp; this holds because the restart above empties
        // that folder.
        EXPECT_EQ(flash.Names("tmp"), Names{});
      }
    }
  }
  // With no fault, B is saved on both roads.
  for (const RoadCalls& r : roads) {
    TempFlash flash;
    flash.Put("/home/save.dat", a);
    EXPECT_TRUE(SaveB(r.road, b));
    EXPECT_TRUE(flash.Get("/home/save.dat") == b);
    // There was no restart here, so it is the move itself that leaves /tmp empty.
    EXPECT_EQ(flash.Names("tmp"), Names{});
  }
}

}  // namespace
