// The flash stand-in's worker and the pump on the main thread, under ThreadSanitizer: the
// main thread pumps while the worker works, and every call is issued from the main thread
// as the storage manager does, never waiting for the worker.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/nand/nand.h"
#include "tests/support/tempdisc.h"
#include "tests/support/tempflash.h"

namespace {

struct Chain {
  int step = 0;
  bool waiting = false;
  s32 result = 0;
  int completions = 0;
  static void Done(s32 result, NANDCommandBlock* block) {
    Chain* c = static_cast<Chain*>(block->userData);
    c->result = result;
    c->waiting = false;
    ++c->completions;
  }
};

TEST(NANDThreads, WorkerAndPump) {
  TempFlash flash;
  constexpr int kRounds = 40;
  NANDCommandBlock block;
  Chain chain;
  block.userData = &chain;
  NANDFileInfo file;
  NANDStatus status[4];
  std::vector<u8> back;
  int issued = 0;
  for (int round = 0; round < kRounds; ++round) {
    const std::string data = TempDisc::Pattern(1000 + 37 * round, (u32)round);
    const std::string name = "f" + std::to_string(round % 3) + ".dat";
    const std::string tmp = "/tmp/" + name, home = "/home/" + name;
    back.assign(data.size() + 8, 0);
    for (chain.step = 0; chain.step < 9;) {
      if (chain.waiting) {
        NANDRunCompletions();
        std::this_thread::yield();
        continue;
      }
      ASSERT_TRUE(chain.step == 0 || chain.result >= 0) << "round " << round << " step " << chain.step;
      chain.waiting = true;
      ++issued;
      s32 answer = 0;
      switch (chain.step++) {
        case 0:
          answer = NANDCreateAsync(tmp.c_str(), 0x30, 0, Chain::Done, &block);
          break;
        case 1:
          answer = NANDOpenAsync(tmp.c_str(), &file, NAND_ACCESS_WRITE, Chain::Done, &block);
          break;
        case 2:
          answer = NANDWriteAsync(&file, data.data(), (u32)data.size(), Chain::Done, &block);
          break;
        case 3:
          answer = NANDCloseAsync(&file, Chain::Done, &block);
          break;
        case 4:
          answer = NANDMoveAsync(tmp.c_str(), kNANDHomeDir, Chain::Done, &block);
          break;
        case 5:
          answer = NANDOpenAsync(home.c_str(), &file, NAND_ACCESS_READ, Chain::Done, &block);
          break;
        case 6:
          answer = NANDReadAsync(&file, back.data(), (u32)back.size(), Chain::Done, &block);
          break;
        case 7:
          EXPECT_EQ(chain.result, (s32)data.size());
          answer = NANDCloseAsync(&file, Chain::Done, &block);
          break;
        default: {
          // Several calls outstanding at once, their completions in one pump.
          NANDCommandBlock others[4];
          Chain counts[4];
          for (int i = 0; i < 4; ++i) {
            others[i].userData = &counts[i];
            EXPECT_EQ(NANDGetStatusAsync(home.c_str(), &status[i], Chain::Done, &others[i]), 0);
          }
          int seen = 0;
          while (seen < 4) {
            NANDRunCompletions();
            seen = counts[0].completions + counts[1].completions + counts[2].completions + counts[3].completions;
          }
          for (int i = 0; i < 4; ++i) EXPECT_EQ(status[i].length, data.size());
          answer = 0;
          chain.waiting = false;
          break;
        }
      }
      ASSERT_EQ(answer, 0);
    }
    EXPECT_TRUE(std::string(back.begin(), back.begin() + (long)data.size()) == data) << "round " << round;
  }
  EXPECT_EQ(chain.completions, issued - kRounds);
}

// The free space a test gives the flash changes while the worker checks a call against it (the
// check is worked late, as a busy host's flash works it, so the change comes while the worker
// has the call): the check answers by the space before or after the change, never by a half of
// each.
TEST(NANDThreads, TheFreeSpaceChangesWhileTheWorkerChecks) {
  TempFlash flash;
  NANDFault slow;
  slow.call = NANDCall::Check;
  slow.occurrence = 0;
  slow.kind = NANDFaultKind::Slow;
  slow.amount = 20;
  NANDTest_AddFault(slow);
  NANDCommandBlock block;
  Chain chain;
  block.userData = &chain;
  for (int round = 0; round < 20; ++round) {
    const bool tight = round % 2 == 0;
    u32 answer = 0xFFFFFFFF;
    chain.waiting = true;
    ASSERT_EQ(NANDCheckAsync(10, 2, &answer, Chain::Done, &block), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Room for both, or for neither: a check that read one value of each would answer one bit.
    NANDTest_SetFreeSpace(tight ? 5 : 20, tight ? 1 : 3);
    while (chain.waiting) {
      NANDRunCompletions();
      std::this_thread::yield();
    }
    EXPECT_TRUE(answer == 0 || answer == (NAND_CHECK_TOO_FEW_BLOCKS | NAND_CHECK_TOO_FEW_FILES))
        << "round " << round << ": " << answer;
  }
  NANDTest_ClearFaults();
  NANDTest_SetFreeSpace(0xFFFFFFFF, 0xFFFFFFFF);
}

}  // namespace
