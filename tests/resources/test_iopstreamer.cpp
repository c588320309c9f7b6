/*
 * Drives IopStreamer without any disc reads: requests are queued, the loader callback is called
 * directly, and the batches it hands out are compared with expected ids. The fixture owns the
 * files, the destination bytes and the output array, and each request carries its id in both its
 * CRC and its destination address, so a batch can be turned back into ids. A request moves from
 * waiting to taken when a batch picks it up, and the removal tests depend on that order. The
 * comparison function is also tested by itself, over every triple of a small set of requests.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/file.h"
#include "resources/iopstreamer.h"

namespace {

struct Req {
  int id;
  int file;        // index into the test's files
  u32 fileNumber;  // top 4 bits of the position word
  u32 offset;      // 16-byte units
  u32 size;
  int priority;
};

// Packs a request's place into one word: file number 1 with offset 16 gives 0x10000010. The offset
// must stay below 2^28, or it would run into the file number's bits.
u32 Position(const Req& r) { return (r.fileNumber << 28) | r.offset; }

class LoaderTest : public testing::Test {
 protected:
  // Start addresses are stored in 4-byte words while lengths are in bytes. The first file covers
  // bytes 0x20000 to 0x28000, which is where the second begins.
  void SetUp() override {
    // Two files side by side on the disc: the second starts where the first ends.
    mFiles[0].info.startAddr = 0x20000 >> 2;
    mFiles[0].info.length = 0x8000;
    mFiles[1].info.startAddr = 0x28000 >> 2;
    mFiles[1].info.length = 0x8000;
    mStreamer = new IopStreamer;
    ASSERT_NE(mStreamer, nullptr);
  }
  void TearDown() override { delete mStreamer; }

  // The id goes into the CRC as 0x1000 + id and into the destination as mDest + id, so ids must
  // stay below 64 to point inside mDest.
  void Add(const Req& r) {
    mStreamer->AddRequest(&mFiles[r.file], 0x1000 + r.id, Position(r), r.size, mDest + r.id, nullptr, nullptr,
                          r.priority);
  }
  // The ids of the next batch.
  std::vector<int> Batch(int max) {
    std::vector<int> ids;
    // The callback fills the front of mOut and returns how many entries it wrote. The entries
    // after that may be left from an earlier batch, and max must not exceed the 400 that mOut
    // holds.
    const int n = IopStreamer::RequestListLoaderCB(mOut, max, mStreamer);
    for (int i = 0; i < n; ++i) {
      const int id = (int)((u8*)mOut[i].dest - mDest);
      ids.push_back(id);
      // Taking a request overwrites its position word with the marker, so the disc position can no
      // longer be read back from it.
      EXPECT_EQ(mOut[i].request->position.load(), kIopTaken);
      EXPECT_EQ(mOut[i].request->crc, 0x1000u + id);
      EXPECT_EQ(mOut[i].size, mOut[i].request->size);
      EXPECT_EQ(mOut[i].file, mOut[i].request->file);
    }
    return ids;
  }

  WiiFile mFiles[2] = {};
  u8 mDest[64] = {};
  _IOPRequestData mOut[400] = {};
  IopStreamer* mStreamer = nullptr;
};

}  // namespace

TEST_F(LoaderTest, BatchesFollowPriorityFileAndDiscPosition) {
  struct Case {
    const char* what;
    std::vector<Req> requests;
    bool cellMode;
    int max;
    std::vector<std::vector<int>> batches;
    u32 leftWaiting;
  };
  const u32 kMB = 1048576;
  // Offsets count 16-byte units. In the 1 MB case, (1048576 - 256) / 16 = 65520, so that request
  // ends at 65520 * 16 + 256 = 1048576, exactly the limit; one unit further ends at 1048592 and
  // falls into the next batch. In cell mode the two ordinary requests stay in the list, hence the
  // 2 left waiting.
  const Case cases[] = {
      {"one file within 1 MB is one batch; another file, or 2 MB away, is not",
       {{0, 0, 0, 0, 256, 0}, {1, 0, 0, 64, 256, 0}, {2, 1, 0, 0, 256, 0}, {3, 0, 0, (2 * kMB) / 16, 256, 0}},
       false,
       400,
       {{0, 1}, {2}, {3}},
       0},
      {"the file number orders files before their disc position",
       {{0, 1, 0, 0, 256, 0}, {1, 0, 1, 0, 256, 0}, {2, 0, 1, 16, 256, 0}},
       false,
       400,
       {{0}, {1, 2}},
       0},
      {"a batch reaches exactly 1 MB and no further",
       {{0, 0, 0, 0, 256, 0}, {1, 0, 0, (kMB - 256) / 16, 256, 0}, {2, 0, 0, (kMB - 256) / 16 + 1, 256, 0}},
       false,
       400,
       {{0, 1}, {2}},
       0},
      {"a high-priority request goes first, on its own",
       {{0, 0, 0, 0, 256, 0}, {1, 0, 0, 100, 256, 1}, {2, 0, 0, 200, 256, 0}},
       false,
       400,
       {{1}, {0, 2}},
       0},
      {"in cell mode only high-priority requests are read",
       {{0, 0, 0, 0, 256, 0}, {1, 0, 0, 100, 256, 1}, {2, 0, 0, 200, 256, 0}, {3, 0, 0, 300, 256, 1}},
       true,
       400,
       {{1, 3}},
       2},
      {"a batch holds at most max requests",
       {{0, 0, 0, 0, 32, 0}, {1, 0, 0, 2, 32, 0}, {2, 0, 0, 4, 32, 0}, {3, 0, 0, 6, 32, 0}, {4, 0, 0, 8, 32, 0}},
       false,
       2,
       {{0, 1}, {2, 3}, {4}},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken requests stay counted in a streamer and cell mode persists, so each case starts with a
    // new one. TearDown deletes the last.
    delete mStreamer;
    mStreamer = new IopStreamer;
    mStreamer->SetCellMode(c.cellMode);
    u32 highBytes = 0;
    for (const Req& r : c.requests) {
      Add(r);
      if (r.priority > 0) highBytes += r.size;
    }
    EXPECT_EQ(mStreamer->HighPriorityBytes(), highBytes);
    std::vector<std::vector<int>> batches;
    // An empty batch normally ends the loop; the bound stops a loader that keeps returning
    // requests from hanging the test.
    for (int guard = 0; guard < 10; ++guard) {
      std::vector<int> b = Batch(c.max);
      if (b.empty()) break;
      batches.push_back(b);
    }
    EXPECT_EQ(batches, c.batches);
    EXPECT_EQ(mStreamer->HighPriorityBytes(), 0u);  // every high-priority request was taken
    u32 waiting = 0;
    // Removal succeeds just for requests that are still waiting, so counting the successes gives
    // the number no batch picked up.
    for (const Req& r : c.requests)
      if (mStreamer->RemoveRequestBySector(0x1000 + r.id, Position(r))) ++waiting;
    EXPECT_EQ(waiting, c.leftWaiting);
  }
}

TEST_F(LoaderTest, WholeListTakenWaitsForTheNextRequest) {
  Add({0, 0, 0, 0, 256, 0});
  Add({1, 0, 0, 32, 256, 0});
  EXPECT_EQ(Batch(400), (std::vector<int>{0, 1}));
  EXPECT_EQ(Batch(400), std::vector<int>{});
  // A taken request cannot be taken back; a waiting one can, once.
  EXPECT_EQ(mStreamer->RemoveRequestBySector(0x1000, 0), 0);
  Add({2, 0, 0, 64, 256, 0});
  Add({3, 0, 0, 96, 256, 0});
  EXPECT_EQ(mStreamer->RemoveRequestBySector(0x1003, 96), 1);
  EXPECT_EQ(mStreamer->RemoveRequestBySector(0x1003, 96), 0);
  EXPECT_EQ(mStreamer->RemoveRequestBySector(0x1002, 65), 0);  // the position must match too
  EXPECT_EQ(Batch(400), std::vector<int>{2});
  // Ids 0, 1 and 2 are taken but still counted; id 3 left the list when it was removed.
  EXPECT_EQ(mStreamer->NumRequests(), 3u);
}

TEST_F(LoaderTest, RequestOrderIsAStrictWeakOrder) {
  // Waiting requests of both priorities (two whose key equals the done marker),
  // taken and done ones.
  WiiFile far = {};
  far.info.startAddr = 0x70000000u << 2;  // 16-byte units 0x70000000
  std::vector<IopRequest> reqs(9);
  // Indices 0 to 4 and 8 are waiting, 5 and 6 taken, 7 done. Indices 0 and 2 share a position and
  // file, so priority alone separates them.
  const u32 positions[9] = {0x10, 0x20, 0x10, 0x8FFFFFFF, 0x8FFFFFFF, kIopTaken, kIopTaken, kIopDone, 0x5};
  const int priorities[9] = {0, 0, 1, 0, 1, 0, 1, 1, 0};
  for (int i = 0; i < 9; ++i) {
    reqs[i].position.store(positions[i]);
    reqs[i].priority = priorities[i];
    reqs[i].file = (i == 3 || i == 4) ? &far : &mFiles[0];
  }
  auto less = [&](int a, int b) {
    const IopRequest* pa = &reqs[a];
    const IopRequest* pb = &reqs[b];
    // The comparison receives pointers to request pointers, as qsort passes the elements of a
    // pointer array.
    return IopStreamer::RequestCmp(&pa, &pb) < 0;
  };
  for (int a = 0; a < 9; ++a) {
    EXPECT_FALSE(less(a, a));
    for (int b = 0; b < 9; ++b) {
      if (less(a, b)) {
        EXPECT_FALSE(less(b, a)) << a << " " << b;
      }
      for (int c = 0; c < 9; ++c) {
        if (less(a, b) && less(b, c)) {
          EXPECT_TRUE(less(a, c)) << a << b << c;
        }
        const bool eqAB = !less(a, b) && !less(b, a);
        const bool eqBC = !less(b, c) && !less(c, b);
        // Sorting also needs equivalence to carry over: if a ties with b and b with c, then a must
        // tie with c. Otherwise the result would depend on the order in which elements are
        // compared.
        if (eqAB && eqBC) {
          EXPECT_TRUE(!less(a, c) && !less(c, a)) << a << b << c;
        }
      }
    }
  }
  // Waiting before taken before done; higher priority first; then by key.
  EXPECT_TRUE(less(2, 0));  // priority
  EXPECT_TRUE(less(8, 0));  // key
  EXPECT_TRUE(less(0, 1));
  EXPECT_TRUE(less(3, 5));  // a key as large as a marker still sorts before the taken ones
  EXPECT_TRUE(less(4, 5));
  EXPECT_TRUE(less(5, 7));
  EXPECT_TRUE(less(6, 7));
  // Requests 5 and 6 differ in priority, yet tie: priority no longer counts once a request is
  // taken.
  EXPECT_FALSE(less(5, 6));
  EXPECT_FALSE(less(6, 5));
}

TEST_F(LoaderTest, RequestsTakenBackByCallbackAndArgument) {
  void (*done)(void*) = [](void*) {};
  int a = 0, b = 0;
  mStreamer->AddRequest(&mFiles[0], 0x1000, 0, 256, mDest, done, &a, 0);
  EXPECT_EQ(Batch(400), std::vector<int>{0});  // taken: it stays
  EXPECT_EQ(mStreamer->RemoveRequest(done, &a), 0);
  // Equal sector and CRC, other argument: only the matching one goes.
  mStreamer->AddRequest(&mFiles[0], 0x1000, 0, 256, mDest + 1, done, &a, 1);
  mStreamer->AddRequest(&mFiles[0], 0x1000, 0, 256, mDest + 2, done, &b, 1);
  EXPECT_EQ(mStreamer->RemoveRequest(done, &b), 1);
  EXPECT_EQ(mStreamer->RemoveRequest(done, &b), 0);
  EXPECT_EQ(mStreamer->NumHighPriority(), 1u);
  EXPECT_EQ(mStreamer->HighPriorityBytes(), 256u);
  // The taken request has the same callback and argument, but the removal finds the waiting one.
  EXPECT_EQ(mStreamer->RemoveRequest(done, &a), 1);
  EXPECT_EQ(mStreamer->NumRequests(), 1u);  // the taken one
  EXPECT_EQ(mStreamer->HighPriorityBytes(), 0u);
}
