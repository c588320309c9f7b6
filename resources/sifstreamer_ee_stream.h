// The stream request thread: it takes batches of disc requests from the request
// list's loader, hands them to the disc thread, and marks the requests of finished
// batches done for the main thread to collect.
#pragma once
#include "core/types.h"

struct IopRequest;
struct WiiFile;

// One request of a batch.
struct _IOPRequestData {
  u32 offset;  // within the file, in 16-byte units
  u32 failed;  // set by the disc thread when the read was given up
  u32 size;    // bytes
  void* dest;
  IopRequest* request;
  WiiFile* file;
};

typedef int (*StreamRequestLoader)(_IOPRequestData* out, int max, void* data);

// Sets up the two batch slots and starts the request thread and the disc thread;
// -1 when the batch arrays cannot be allocated (no thread is started then).
int streamCreateEx(int maxRequests, int sectorsInBuffer, unsigned useCdRom, int arg);
// The batch builder the request thread calls (null: none). Once this returns, the
// previous loader is no longer running and will not be called again.
void streamSetRequestLoader(StreamRequestLoader loader, void* data);
// Wakes the request thread.
void streamActivateThread();
// Both batch slots are free.
int streamIsIdle();
// Nothing is under way: both batch slots are free and the request thread sleeps without a
// wake-up waiting, so requests queued since the last wake-up stay where they are until the
// next one (also 1 before the threads are started).
int streamIsSettled();
// Requests marked done and not yet collected.
u32 streamNumOfLoadedReq();
void streamRequestReceived(int n);
void streamLockReqAccess();
void streamUnLockReqAccess();
void streamBatchUpdate();
// The drive's error status: 4, 6 or 11, else 0 (while commands wait, the last one).
int streamIsDVDError();
