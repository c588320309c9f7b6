// The request list of every streamed disc read: the main thread queues requests,
// the reader threads batch and read them, and the main thread collects the finished
// ones and runs their completion callbacks.
#pragma once
#include <atomic>

#include "core/mempool.h"
#include "core/types.h"
#include "platform/os/osthread.h"
#include "resources/sifstreamer_ee_stream.h"

struct WiiFile;

constexpr u32 kIopMaxRequests = 2000;
constexpr u32 kIopTaken = 0xFFFFFFFE;   // position word once a batch has the request
constexpr u32 kIopDone = 0xFFFFFFFF;    // position word once its batch has finished
constexpr u32 kIopBatchSpan = 1048576;  // a batch read covers at most this many bytes

struct IopRequest {
  // The file number in the top 4 bits and the offset in the file, in 16-byte units,
  // in the low 28; or kIopTaken / kIopDone.
  std::atomic<u32> position;
  u32 size;
  void* dest;
  u32 crc;  // the record's name CRC; 0 for headers, indexes and whole files
  WiiFile* file;
  void (*callback)(void* arg);
  void* arg;
  s32 priority;                       // 1 high, 0 normal
  void (*failedCallback)(void* arg);  // instead of callback when the read failed; may be null
  u32 failed;                         // the disc thread gave the read up (valid once the position is kIopDone)
};

class IopStreamer {
 public:
  IopStreamer();
  ~IopStreamer();
  IopStreamer(const IopStreamer&) = delete;
  IopStreamer& operator=(const IopStreamer&) = delete;

  // A read that the disc thread gives up calls failedCb (with the same argument) in
  // place of cb; without one the request ends with a console line and no call.
  void AddRequest(WiiFile* file, unsigned crc, unsigned position, unsigned size, void* dest, void (*cb)(void*),
                  void* arg, int priority, void (*failedCb)(void*) = nullptr);
  // Takes back a request that no batch has taken yet; 1 when removed.
  int RemoveRequestBySector(unsigned crc, unsigned position);
  // Takes back a request that no batch has taken yet, found by its completion callback
  // and argument; 1 when removed. After 0 the request runs to its end as queued.
  int RemoveRequest(void (*cb)(void*), void* arg);
  // Points every request with callback `cb` and argument `arg` at `newCb` and
  // `newArg`, for its completion and its failure alike, whatever its state (an owner
  // going away while its reads travel); returns how many.
  int RetargetCallbacks(void (*cb)(void*), void* arg, void (*newCb)(void*), void* newArg);
  // Whether a request not yet received reads from this file (waiting, travelling or done).
  bool UsesFile(const WiiFile* file);
  // Stops taking new batches and waits for the one under way (the reader threads then
  // hold no request and no file).
  void Quiesce();
  // Removes the finished requests and runs their callbacks, or the failure callbacks
  // of those whose reads failed (main thread).
  void ReceiveRequests();
  // Wakes the request thread when it is idle and requests wait.
  void SendRequests();
  int isIdle(int highOnly);
  int IsDVDError();

  // List order: waiting requests first (higher priority first, then by file and
  // disc position), then taken ones, then done ones.
  static int RequestCmp(const void* a, const void* b);
  // The batch builder, called on the request thread.
  static int RequestListLoaderCB(_IOPRequestData* out, int max, void* self);

  // The stream manager's controls and questions.
  void SetCellMode(int on);
  int IsCellMode() const { return (int)mCellMode.load(std::memory_order_relaxed); }
  void SetHasCellData(int on) { mHasCellData = on ? 1 : 0; }
  int HasCellData() const { return (int)mHasCellData; }
  u32 NumRequests() const { return mNumRequests; }
  u32 NumHighPriority() const { return mNumHighPriority; }
  u32 HighPriorityBytes() const { return mHighPriorityBytes.load(std::memory_order_relaxed); }

 private:
  void Sort();
  // Removes the first request that match accepts (the caller checks it is not taken).
  template <class Match>
  int RemoveWaiting(const Match& match);

  u32 mNumRequests;
  u32 mNumHighPriority;                 // high-priority requests not yet done
  std::atomic<u32> mHighPriorityBytes;  // sizes of high-priority requests not yet taken
  IopRequest* mpRequests[kIopMaxRequests];
  MemPool mPool;
  std::atomic<u32> mCellMode;  // only high-priority requests are batched
  u32 mSorted;
  u32 mAllTaken;  // the last batch took the whole list
  u32 mHasCellData;
  OSMutex mMutex;
};
