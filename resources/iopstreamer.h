// The stream request list. Placeholder until the reader threads: each waiting
// request is read on its own through the disc stand-in when SendRequests runs, and
// its completion is collected on the main thread by ReceiveRequests.
#pragma once
#include <atomic>

#include "core/types.h"
#include "platform/dvd/dvd.h"

struct WiiFile;

class IopStreamer {
 public:
  static constexpr int kMaxRequests = 2000;
  static constexpr u32 kTaken = 0xFFFFFFFE;
  static constexpr u32 kDone = 0xFFFFFFFF;

  IopStreamer();
  ~IopStreamer();
  IopStreamer(const IopStreamer&) = delete;
  IopStreamer& operator=(const IopStreamer&) = delete;

  void AddRequest(WiiFile* file, unsigned crc, unsigned position, unsigned size, void* dest, void (*cb)(void*),
                  void* arg, int priority);
  // Takes back a request no batch has taken; 1 when removed.
  int RemoveRequestBySector(unsigned crc, unsigned position);
  // Runs the completion callbacks of finished requests.
  void ReceiveRequests();
  void SendRequests();
  int isIdle(int highOnly);
  int IsDVDError();

  u32 GetNumRequests() const { return mNumRequests; }
  u32 GetHighPriorityBytes() const { return mHighBytes; }
  void SetCellMode(int on) { mCellMode = (u32)on; }
  void SetSorted(int sorted) { mSorted = (u32)sorted; }
  void SetHasCellData(int on) { mHasCellData = (u32)on; }
  u32 GetHasCellData() const { return mHasCellData; }
  u32 GetCellMode() const { return mCellMode; }

 private:
  struct Request {
    std::atomic<u32> position;
    u32 size;
    void* dest;
    u32 crc;
    WiiFile* file;
    void (*cb)(void*);
    void* arg;
    s32 priority;
    DVDFileInfo info;
    u8* buffer;  // the read lands here and is copied on the main thread
  };
  static void ReadDone(s32 result, DVDFileInfo* info);
  void Free(int i);

  u32 mNumRequests;
  u32 mHighCount;
  u32 mHighBytes;
  Request* mpList[kMaxRequests];
  u32 mCellMode;
  u32 mSorted;
  u32 mHasCellData;
  u32 mInFlight;
  s32 mLastError;
};
