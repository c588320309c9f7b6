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
// Wakes the request thread (stepped: at the next frame boundary).
void streamActivateThread();
// The frame boundary, run by the remote stand-in's session at every boundary. While a session
// steps the host's work (PadHost_Stepping), the batches whose reads are in are handed to the
// game only here: a recording hands over what has arrived by now (with a fixed frame time, all
// that is under way) and writes the groups down, a replay hands over the recorded groups,
// waiting for their reads; then the request thread takes them back and sends the next batches
// while the game stands. Otherwise nothing is held back.
void streamFrameBoundary();
// Waits until no batch is in flight (with no loader, none is sent again), handing the arrived
// ones over at once.
void streamDrain();
// Both batch slots are free.
int streamIsIdle();
// Nothing is under way: both batch slots are free and the request thread sleeps without a
// wake-up waiting, so requests queued since the last wake-up stay where they are until the
// next one (also 1 before the threads are started). Stepped, the request thread sleeps: the
// boundary has kept the game in step.
int streamIsSettled();
// Waits until the request thread has settled, at most timeoutMs; gives up at once while the
// drive can read nothing (no disc, the cover open), since no read can end before that
// changes. Returns whether it settled.
int streamWaitSettled(u32 timeoutMs);
// Requests marked done and not yet collected.
u32 streamNumOfLoadedReq();
void streamRequestReceived(int n);
void streamLockReqAccess();
void streamUnLockReqAccess();
void streamBatchUpdate();
// The drive's error status: 4, 6 or 11, else 0 (while commands wait, the last one).
int streamIsDVDError();
