// Recorded sessions of the remote stand-in, and the console clock they carry.
//
// File format, version 6 (a host file of our own; every number little-endian):
//
//   header, 32 bytes:
//     0  "ZPAD"                magic
//     4  u32 version           6 (versions 1, without 'K' records, and 2, both without
//                              'P' records and with a header of the first 16 bytes only,
//                              3, without 'D' records, 4, without 'X' records, and 5,
//                              without the disc, are read too)
//     8  u32 sample size       68 (the size of one sample below)
//     12 u32 reserved          0
//     16 u32 settings          1 when the next two hold the game's settings, else 0
//     20 u32 seed              the state of the game's random numbers
//     24 f32 aim dead zone     the stick dead-zone option
//     28 u32 disc              the identity of the disc the session was recorded on
//                              (PadHost_SetDiscIdentity); 0 when it was recorded without
//                              one (a session written from a script plays on any disc).
//                              Reserved, 0, before version 6
//   then records, each a tag byte followed by its fields:
//     'F'  s64 time            a frame begins; time = the console clock (ticks at
//                              60,750,000 Hz) during that frame. The game's frame time is
//                              the difference between two frames' times.
//     'C'  u8 channel, s8 reason
//                              a connection change delivered at this frame's start
//                              (0 connected, -1 disconnected)
//     'R'  u8 channel, u8 count, count samples
//                              one read of the channel in this frame, newest sample first
//     'K'  u8 last key, u16 count, count x {u8 key code, u8 state}
//                              the keyboard as read in this frame (kbd.h): the frame's
//                              press and the keys whose state is not 0; a frame
//                              without one read no key
//     'P'  u32 checkpoint      the game's checkpoint at this frame's start
//     'D'  u16 count, count x u32 id
//                              one group of deliveries made at this frame's boundary: work
//                              the host did beside the game (the disc's batches of reads)
//                              handed to it together, by the ids the host gives them
//     'X'  u8 fault            the disc drive from this frame on (PadDiscFault): 0 well,
//                              1 the disc out, 2 slow
//     'E'                      the end of the session
//   sample, 68 bytes: u32 hold, trig, release; f32 acc x, y, z; f32 pos x, y;
//     f32 vertical x, y; u32 device type; s8 error; u8 pointer valid; u16 zero;
//     f32 stick x, y; f32 Nunchuk acc x, y, z.
//
// The first frame record comes right after the header (the frame the game starts in);
// records up to the next 'F' belong to that frame, in the order they happened. A file
// cut short replays up to its last whole record; one that holds a record its version does
// not have is refused.
//
// Frame times only go forwards, by at most a minute a frame, and stay below a century of
// ticks: a file whose times run backwards, stand still or jump is refused as a whole.
//
// A session holds at most what padhost.h bounds it to (kPadSessionMax*): a recording stops at
// the frame that would go past an hour or the frames, and a replay plays the frames of a file
// up to the first that goes past them (or past its bytes), saying so.
//
// A replay whose game no longer does what it did in the recording (it reads another channel,
// or does not send a batch of disc reads that the recording handed over) says so once, naming
// the frame, and ends with that frame, unless it was asked to go on (PadHost_SetReplayGoesOn).
// A replay of a recording made on another disc than this one is refused at its start.
//
// What a live run takes from the clock is in the frame records; what it takes from work done
// beside the game (when the disc's reads arrive) is in the 'D' records: a recording steps such
// work, handing it to the game only at frame boundaries and writing down what it handed over,
// and a replay of a recording that holds 'D' records hands over the same at the same
// boundaries, however fast the work goes this time.
//
// The session's own records are host memory (a recording of an hour holds hundreds of
// thousands of frames): they are never made in the console's heaps, whose room is the
// game's. A replay reads its file as the frames are needed: the whole file is checked once
// when the replay starts (without keeping it), then each frame's records are read when the
// frame begins, so a replay holds one frame and a window of the file whatever its length. A
// session file must be a regular file (a named pipe or a device is refused, and opening it
// never waits).
//
// A recording matters most when the run crashes: its records are held in a buffer of
// fixed size that goes to the file at every frame boundary, and the launcher's signal
// handlers write out what is held when the program dies.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/os/consolemem.h"
#include "platform/os/hostfile.h"
#include "platform/os/os.h"
#include "platform/pad/padinternal.h"

namespace PadInternal {
namespace {

constexpr char kMagic[4] = {'Z', 'P', 'A', 'D'};
constexpr u32 kVersion = 6;
constexpr u32 kOldestVersion = 1;
constexpr u32 kSettingsVersion = 3;  // the first version whose header holds the settings
constexpr u32 kDiscVersion = 6;      // the first version whose header names the disc
constexpr off_t kSettingsOffset = 16;
constexpr u32 kSampleSize = 68;
constexpr OSTime kDefaultFrame = OS_TIMER_CLOCK / 60;
constexpr OSTime kMaxFrameStep = (OSTime)OS_TIMER_CLOCK * 60;                // one minute
constexpr OSTime kMaxClock = (OSTime)OS_TIMER_CLOCK * 60 * 60 * 24 * 36525;  // a century
constexpr OSTime kMaxSessionTicks = (OSTime)OS_TIMER_CLOCK * kPadSessionMaxSeconds;

enum Mode { kLive, kRecording, kReplaying };

// A read of the replayed frame: its samples are [first, first + count) of the frame's.
struct RecRead {
  s32 channel;  // -1 once the game has taken it
  u32 count;
  u32 first;
};
// A group of deliveries: its ids are [first, first + count) of the frame's.
struct RecGroup {
  u32 first;
  u32 count;
};
// The replayed frame: its connection changes, reads, keyboard, checkpoint and groups of
// deliveries, read from the file when the frame begins.
struct RecFrame {
  OSTime time = 0;
  std::vector<ConnEvent> events;
  std::vector<RecRead> reads;
  std::vector<KPADStatus> samples;
  KeyboardState keyboard;  // all zero for a frame without one
  u32 checkpoint = 0;
  bool hasCheckpoint = false;
  s8 discFault = -1;  // the drive's state from this frame on (-1: as before)
  std::vector<RecGroup> groups;
  std::vector<u32> deliveries;
  void clear() {
    time = 0;
    events.clear();
    reads.clear();
    samples.clear();
    keyboard = KeyboardState{};
    checkpoint = 0;
    hasCheckpoint = false;
    discFault = -1;
    groups.clear();
    deliveries.clear();
  }
};

// The bytes of a replayed session: a host file read through a window as the frames are
// needed, or a copy of bytes given in memory.
class SessionBytes {
 public:
  void UseFile(int fd, u64 size) {
    Close();
    mFd = fd;
    mSize = size;
  }
  void UseMemory(const u8* data, size_t size) {
    Close();
    mMemory.assign(data, data + size);
    mSize = size;
  }
  void Close() {
    if (mFd >= 0) ::close(mFd);
    mFd = -1;
    mSize = 0;
    std::vector<u8>().swap(mMemory);
    std::vector<u8>().swap(mWindow);
    mWindowAt = mWindowLength = 0;
  }
  u64 Size() const { return mSize; }
  // Copies n bytes at `at`; false when they are not all there.
  bool Read(u64 at, void* out, size_t n) {
    if (at > mSize || n > mSize - at) return false;
    if (mFd < 0) {
      std::memcpy(out, mMemory.data() + at, n);
      return true;
    }
    if (at < mWindowAt || at + n > mWindowAt + mWindowLength) {
      if (n > kWindow) return ReadAt(at, out, n);
      if (mWindow.size() < kWindow) mWindow.resize(kWindow);
      const u64 want = mSize - at < kWindow ? mSize - at : kWindow;
      mWindowAt = at;
      mWindowLength = 0;
      if (!ReadAt(at, mWindow.data(), (size_t)want)) return false;
      mWindowLength = want;
    }
    std::memcpy(out, mWindow.data() + (at - mWindowAt), n);
    return true;
  }

 private:
  static constexpr size_t kWindow = 64 * 1024;
  bool ReadAt(u64 at, void* out, size_t n) { return HostFile_ReadAt(mFd, out, n, at); }
  int mFd = -1;
  std::vector<u8> mMemory;
  u64 mSize = 0;
  std::vector<u8> mWindow;
  u64 mWindowAt = 0, mWindowLength = 0;
};

Mode gMode = kLive;
int gFd = -1;  // the recording being written
std::string gPath;
// Records not yet written. The length grows only once a record is copied in whole, so a
// signal handler that writes out the buffer writes whole records.
constexpr size_t kPendingMax = 65536;
char gPending[kPendingMax];
std::atomic<size_t> gPendingLength{0};
std::atomic<bool> gWriting{false};  // a write of the buffer is under way
OSTime gFixedStep = 0;
OSTime gLastTime = 0;
bool gClockOwned = false;  // the clock is stepped at frame boundaries
SessionBytes gBytes;       // the replayed session
u64 gRecordsEnd = 0;       // where its whole records end
u64 gNextRecord = 0;       // where the next frame's records begin
size_t gFrameCount = 0;    // its frames
RecFrame gFrame;           // the frame being replayed
size_t gCurrent = 0;     // the frame being replayed
size_t gReadCursor = 0;  // next unread entry of the current frame's reads
bool gFinished = false;
bool gParted = false;            // the replay no longer follows its recording
bool gGoesOn = false;            // and goes on after it parts
u32 gDiscIdentity = 0;           // this disc's (0: not known)
bool gKeyboardRecorded = false;  // this frame's keyboard is in the recording
PadSessionSettings gSettings = {};
bool gHaveSettings = false;  // recording: given for the header; replay: the header held them
PadCheckpointFn gCheckpoint = nullptr;
u32 gCheckpointInterval = 0;
u32 gCheckpointDifferences = 0;
u64 gRecordedFrames = 0;  // frames begun in the recording after its first
OSTime gFirstRecordedTime = 0;
bool gReplaySteps = false;   // the replayed file holds deliveries
u32 gNextGroup = 0;          // the next group of the current frame to hand over (replay)
PadDiscFault gDiscFault = kPadDiscWell;
PadDiscFaultFn gDiscFaultHandler = nullptr;
// Work done beside the game, run at every frame boundary once the frame has begun.
constexpr int kMaxBoundaryWork = 4;
PadBoundaryFn gBoundaryWork[kMaxBoundaryWork] = {};
std::atomic<s64> gSteppedBoundaryNs{0};     // time in that work while stepping
std::atomic<s64> gSteppedBoundaryCpuNs{0};  // and the processor time of the thread doing it

// Little-endian writing and reading.
struct Writer {
  std::string bytes;
  void u8_(u8 v) { bytes.push_back((char)v); }
  void u16_(u16 v) {
    for (int i = 0; i < 2; ++i) u8_((u8)(v >> (8 * i)));
  }
  void u32_(u32 v) {
    for (int i = 0; i < 4; ++i) u8_((u8)(v >> (8 * i)));
  }
  void u64_(u64 v) {
    for (int i = 0; i < 8; ++i) u8_((u8)(v >> (8 * i)));
  }
  void f32_(f32 f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    u32_(v);
  }
};

// Reads the session's bytes in order from `at` up to `end`.
struct Reader {
  SessionBytes* bytes;
  u64 at;
  u64 end;
  bool ok = true;
  u64 left() const { return at < end ? end - at : 0; }
  bool take(void* out, size_t n) {
    if (!ok || left() < n || !bytes->Read(at, out, n)) return ok = false;
    at += n;
    return true;
  }
  u8 u8_() {
    u8 v = 0;
    take(&v, 1);
    return v;
  }
  u16 u16_() {
    u8 b[2] = {};
    take(b, 2);
    return (u16)(b[0] | b[1] << 8);
  }
  u32 u32_() {
    u8 b[4] = {};
    take(b, 4);
    return (u32)b[0] | (u32)b[1] << 8 | (u32)b[2] << 16 | (u32)b[3] << 24;
  }
  u64 u64_() {
    const u64 lo = u32_();
    return lo | (u64)u32_() << 32;
  }
  f32 f32_() {
    const u32 v = u32_();
    f32 f;
    std::memcpy(&f, &v, 4);
    return f;
  }
};

void WriteSample(Writer& w, const KPADStatus& s) {
  w.u32_(s.hold);
  w.u32_(s.trig);
  w.u32_(s.release);
  w.f32_(s.acc.x), w.f32_(s.acc.y), w.f32_(s.acc.z);
  w.f32_(s.pos.x), w.f32_(s.pos.y);
  w.f32_(s.vertical.x), w.f32_(s.vertical.y);
  w.u32_(s.devType);
  w.u8_((u8)s.err);
  w.u8_(s.dpdValid);
  w.u16_(0);
  w.f32_(s.exStick.x), w.f32_(s.exStick.y);
  w.f32_(s.exAcc.x), w.f32_(s.exAcc.y), w.f32_(s.exAcc.z);
}

KPADStatus ReadSample(Reader& r) {
  KPADStatus s = {};
  s.hold = r.u32_();
  s.trig = r.u32_();
  s.release = r.u32_();
  s.acc.x = r.f32_(), s.acc.y = r.f32_(), s.acc.z = r.f32_();
  s.pos.x = r.f32_(), s.pos.y = r.f32_();
  s.vertical.x = r.f32_(), s.vertical.y = r.f32_();
  s.devType = r.u32_();
  s.err = (s8)r.u8_();
  s.dpdValid = r.u8_();
  r.u16_();
  s.exStick.x = r.f32_(), s.exStick.y = r.f32_();
  s.exAcc.x = r.f32_(), s.exAcc.y = r.f32_(), s.exAcc.z = r.f32_();
  return s;
}

// Writes n bytes whatever the interruptions; false when the file refuses them.
bool WriteBytes(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t k = ::write(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= (size_t)k;
  }
  return true;
}

void CloseRecording() {
  if (gFd >= 0) ::close(gFd);
  gFd = -1;
  gPendingLength.store(0, std::memory_order_release);
}

// Writes the held records to the file.
void Flush() {
  const size_t n = gPendingLength.load(std::memory_order_acquire);
  if (gFd < 0 || n == 0) return;
  gWriting.store(true, std::memory_order_seq_cst);
  const bool ok = WriteBytes(gFd, gPending, n);
  gPendingLength.store(0, std::memory_order_release);
  gWriting.store(false, std::memory_order_seq_cst);
  if (!ok) {
    OSReport("pad: cannot write the recording %s; recording stopped\n", gPath.c_str());
    CloseRecording();
  }
}

void Emit(const Writer& w) {
  if (gFd < 0) return;
  const size_t n = w.bytes.size();
  if (gPendingLength.load(std::memory_order_relaxed) + n > kPendingMax) Flush();
  if (gFd < 0) return;
  if (n > kPendingMax) {  // not a record this format has: written straight away
    if (!WriteBytes(gFd, w.bytes.data(), n)) Flush();
    return;
  }
  const size_t at = gPendingLength.load(std::memory_order_relaxed);
  std::memcpy(gPending + at, w.bytes.data(), n);
  gPendingLength.store(at + n, std::memory_order_release);
}

// A frame begins: what the previous frame recorded goes to the file first.
void WriteFrame(OSTime time) {
  Flush();
  gKeyboardRecorded = false;
  Writer w;
  w.u8_('F');
  w.u64_((u64)time);
  Emit(w);
}

// The header's settings fields and the disc.
void SettingsBytes(Writer& w) {
  w.u32_(gHaveSettings ? 1 : 0);
  w.u32_(gHaveSettings ? gSettings.seed : 0);
  w.f32_(gHaveSettings ? gSettings.aimDeadZone : 0.0f);
  w.u32_(gDiscIdentity);
}

void SetClock(OSTime t) {
  gLastTime = t;
  OSSetManualTime(true, t);
}

// A frame's time after the previous frame's (none for the first frame); false with a
// console line naming the frame when the time cannot be a console clock's.
bool FrameTimeOk(size_t frame, OSTime time, const OSTime* previous) {
  if (time < 0 || time > kMaxClock) {
    OSReport("pad: %s: frame %zu has the time %lld, which no console clock shows\n", gPath.c_str(), frame,
             (long long)time);
    return false;
  }
  if (!previous) return true;
  if (time < *previous) {
    OSReport("pad: %s: frame %zu runs back in time (%lld ticks before the frame before)\n", gPath.c_str(), frame,
             (long long)(*previous - time));
    return false;
  }
  if (time == *previous) {
    OSReport("pad: %s: frame %zu has the same time as the frame before\n", gPath.c_str(), frame);
    return false;
  }
  if (time - *previous > kMaxFrameStep) {
    OSReport("pad: %s: frame %zu comes %lld ticks after the frame before (more than a minute)\n", gPath.c_str(), frame,
             (long long)(time - *previous));
    return false;
  }
  return true;
}

// What checking a whole session file finds: its frames, where its records begin and where
// its whole records end, and whether it holds deliveries.
struct Summary {
  size_t frames = 0;
  u64 firstRecord = 0;
  u64 recordsEnd = 0;
  OSTime firstTime = 0;
  bool deliveries = false;
};

// Reads one record after its tag; `frame` (null while checking) takes what it holds. False
// when the bytes end inside it or a value is refused (`refused`, with a console line).
bool ReadRecord(Reader& r, u8 tag, size_t frames, RecFrame* frame, bool* refused) {
  *refused = false;
  auto refuse = [&](const char* what, unsigned value) {
    OSReport(what, gPath.c_str(), value);
    *refused = true;
    return false;
  };
  if (tag != 'F' && tag != 'E' && frames == 0 &&
      (tag == 'C' || tag == 'R' || tag == 'K' || tag == 'P' || tag == 'D' || tag == 'X'))
    return refuse("pad: %s has a record before its first frame\n", 0);
  if (tag == 'C' || tag == 'R') {
    const u8 channel = r.u8_();
    if (r.ok && channel >= KPAD_MAX_CHANNELS) return refuse("pad: %s names channel %u\n", channel);
    if (tag == 'C') {
      const s8 reason = (s8)r.u8_();
      if (r.ok && frame) frame->events.push_back({channel, reason});
      return r.ok;
    }
    const u8 count = r.u8_();
    if (r.ok && count > KPAD_MAX_SAMPLES) return refuse("pad: %s has a read of %u samples\n", count);
    KPADStatus samples[KPAD_MAX_SAMPLES];
    for (u8 i = 0; i < count && r.ok; ++i) samples[i] = ReadSample(r);
    if (r.ok && frame) {
      frame->reads.push_back({channel, count, (u32)frame->samples.size()});
      frame->samples.insert(frame->samples.end(), samples, samples + count);
    }
    return r.ok;
  }
  if (tag == 'K') {
    KeyboardState k;
    k.last = r.u8_();
    const u16 count = r.u16_();
    for (u16 i = 0; i < count && r.ok; ++i) {
      const u8 code = r.u8_();
      k.keys[code] = r.u8_();
    }
    if (r.ok && frame) frame->keyboard = k;
    return r.ok;
  }
  if (tag == 'P') {
    const u32 value = r.u32_();
    if (r.ok && frame) frame->hasCheckpoint = true, frame->checkpoint = value;
    return r.ok;
  }
  if (tag == 'D') {
    const u16 count = r.u16_();
    const size_t at = frame ? frame->deliveries.size() : 0;
    for (u16 i = 0; i < count && r.ok; ++i) {
      const u32 id = r.u32_();
      if (frame) frame->deliveries.push_back(id);
    }
    if (!frame) return r.ok;
    if (r.ok)
      frame->groups.push_back({(u32)at, count});
    else
      frame->deliveries.resize(at);
    return r.ok;
  }
  if (tag == 'X') {
    const u8 fault = r.u8_();
    if (r.ok && fault > kPadDiscSlow) return refuse("pad: %s names the disc fault %u\n", fault);
    if (r.ok && frame) frame->discFault = (s8)fault;
    return r.ok;
  }
  return refuse("pad: %s has an unknown record 0x%02x\n", tag);
}

// The first version whose files hold the record (frames and the end are in every version).
u32 FirstVersionOf(u8 tag) {
  switch (tag) {
    case 'K':
      return 2;
    case 'P':
      return 3;
    case 'D':
      return 4;
    case 'X':
      return 5;
    default:
      return kOldestVersion;
  }
}

// Checks a whole session file from its header to its end without keeping it; false with a
// console line when it is not one.
bool Scan(SessionBytes* bytes, Summary* out) {
  // Only the bytes a session may hold are read.
  const bool tooLarge = bytes->Size() > kPadSessionMaxBytes;
  Reader r{bytes, 0, tooLarge ? kPadSessionMaxBytes : bytes->Size()};
  char magic[4] = {};
  r.take(magic, 4);
  const u32 version = r.u32_();
  const u32 sampleSize = r.u32_();
  r.u32_();
  if (!r.ok || std::memcmp(magic, kMagic, 4) != 0) {
    OSReport("pad: %s is no input recording\n", gPath.c_str());
    return false;
  }
  if (version < kOldestVersion || version > kVersion || sampleSize != kSampleSize) {
    OSReport("pad: %s has version %u (sample size %u); this program reads version %u\n", gPath.c_str(), version,
             sampleSize, kVersion);
    return false;
  }
  gHaveSettings = false;
  if (version >= kSettingsVersion) {
    const u32 flags = r.u32_();
    gSettings.seed = r.u32_();
    gSettings.aimDeadZone = r.f32_();
    const u32 disc = r.u32_();
    if (!r.ok) {
      OSReport("pad: %s ends inside its header\n", gPath.c_str());
      return false;
    }
    gHaveSettings = flags == 1;
    // What the game reads from another disc is not what it read in the recording.
    if (version >= kDiscVersion && disc != 0 && gDiscIdentity != 0 && disc != gDiscIdentity) {
      OSReport("pad: %s was recorded on another disc (disc 0x%08x; this one is 0x%08x); not replayed\n", gPath.c_str(),
               disc, gDiscIdentity);
      return false;
    }
  }
  *out = Summary();
  out->firstRecord = r.at;
  OSTime previous = 0;
  u64 lastFrameAt = r.at;
  bool ended = false, bounded = false;
  while (r.left() > 0 && !ended) {
    const u64 recordAt = r.at;
    const u8 tag = r.u8_();
    bool whole = true;
    if (tag == 'F') {
      const OSTime time = (OSTime)r.u64_();
      whole = r.ok;
      if (whole) {
        if (!FrameTimeOk(out->frames, time, out->frames ? &previous : nullptr)) return false;
        const bool pastFrames = out->frames == kPadSessionMaxFrames;
        if (pastFrames || (out->frames > 0 && time - out->firstTime >= kMaxSessionTicks)) {
          if (pastFrames)
            OSReport("pad: %s holds more than the %u frames a session holds; replaying its first %zu\n", gPath.c_str(),
                     kPadSessionMaxFrames, out->frames);
          else
            OSReport("pad: %s lasts more than an hour; replaying its first %zu frames (the hour's)\n", gPath.c_str(),
                     out->frames);
          r.at = recordAt;
          bounded = true;
          break;
        }
        if (out->frames == 0) out->firstTime = time;
        previous = time;
        lastFrameAt = recordAt;
        ++out->frames;
      }
    } else if (tag == 'E') {
      ended = true;
    } else if (version < FirstVersionOf(tag)) {
      // A record its version does not have: the file was not written by a recording.
      OSReport("pad: %s holds the record '%c', which its version %u does not have\n", gPath.c_str(), tag, version);
      return false;
    } else {
      bool refused = false;
      whole = ReadRecord(r, tag, out->frames, nullptr, &refused);
      if (refused) return false;
      if (whole && tag == 'D') out->deliveries = true;
    }
    if (!whole) {
      r.at = recordAt;
      if (!tooLarge)
        OSReport("pad: %s ends inside a record; replaying its first %zu frames\n", gPath.c_str(), out->frames);
      break;
    }
  }
  if (tooLarge && !ended && !bounded) {
    // The bytes a session holds end inside its last frame read, or after it: it is left out.
    if (out->frames > 0) --out->frames;
    r.at = lastFrameAt;
    OSReport("pad: %s is %llu bytes, more than the %llu a session holds; replaying its first %zu frames\n",
             gPath.c_str(), (unsigned long long)bytes->Size(), (unsigned long long)kPadSessionMaxBytes, out->frames);
  }
  out->recordsEnd = ended ? r.at - 1 : r.at;
  if (out->frames == 0) {
    OSReport("pad: %s holds no frame\n", gPath.c_str());
    return false;
  }
  return true;
}

// Reads the frame whose 'F' record is at gNextRecord into gFrame (the file was checked, so
// only a file changed since can fail it).
bool ReadFrame() {
  gFrame.clear();
  Reader r{&gBytes, gNextRecord, gRecordsEnd};
  if (r.u8_() != 'F' || !r.ok) return false;
  gFrame.time = (OSTime)r.u64_();
  while (r.ok && r.left() > 0) {
    const u64 recordAt = r.at;
    const u8 tag = r.u8_();
    if (tag == 'F') {
      r.at = recordAt;
      break;
    }
    bool refused = false;
    if (!ReadRecord(r, tag, 1, &gFrame, &refused)) return false;
  }
  gNextRecord = r.at;
  return r.ok;
}

// The replay no longer follows its recording: said once, naming the frame; the frame being
// played is its last unless it goes on, its disc's work then handed over as it comes (the
// recorded groups are of a game that went otherwise).
void Part(const char* what) {
  if (gParted) return;
  gParted = true;
  OSReport("pad: the replay no longer follows the recording (frame %zu: %s); %s\n", gCurrent, what,
           gGoesOn ? "it goes on as asked" : "the replay ends there");
  if (gGoesOn)
    gReplaySteps = false;
  else if (gCurrent < gFrameCount)
    gFrameCount = gCurrent + 1;
}

// The drive's state changes (the handler puts the drive in it).
void ApplyDiscFault(PadDiscFault fault) {
  if (fault == gDiscFault) return;
  gDiscFault = fault;
  if (gDiscFaultHandler) gDiscFaultHandler(fault);
}

}  // namespace

bool SessionReplaying() { return gMode == kReplaying; }
bool SessionRecording() { return gMode == kRecording; }

void SessionBeginFrame(std::vector<ConnEvent>* events) {
  ConsoleMem::HostAllocScope host;
  if (gMode == kReplaying) {
    if (gCurrent + 1 < gFrameCount && !ReadFrame()) {
      OSReport("pad: %s can no longer be read at frame %zu; the replay ends there\n", gPath.c_str(), gCurrent + 1);
      gFrameCount = gCurrent + 1;
    }
    if (gCurrent + 1 < gFrameCount) {
      ++gCurrent;
      gReadCursor = 0;
      gNextGroup = 0;
      const RecFrame& f = gFrame;
      SetClock(f.time);
      if (f.discFault >= 0) ApplyDiscFault((PadDiscFault)f.discFault);
      events->assign(f.events.begin(), f.events.end());
      if (f.hasCheckpoint && gCheckpoint) {
        const u32 now = gCheckpoint();
        if (now != f.checkpoint) {
          ++gCheckpointDifferences;
          OSReport("pad: %s: the checkpoint of frame %zu differs from the recording (0x%08x, recorded 0x%08x)\n",
                   gPath.c_str(), gCurrent, now, f.checkpoint);
        }
      }
      return;
    }
    if (!gFinished) {
      if (!gParted || gGoesOn) OSReport("pad: replay finished after %zu frames\n", gFrameCount);
      gFinished = true;
      ApplyDiscFault(kPadDiscWell);
      gCurrent = gFrameCount;
      gFrame.clear();
    }
    SetClock(gLastTime + (gFixedStep > 0 ? gFixedStep : kDefaultFrame));
    return;
  }
  if (!gClockOwned) return;
  if (gFixedStep > 0)
    SetClock(gLastTime + gFixedStep);
  else
    SetClock(OSGetRealTime());
  if (gMode == kRecording &&
      (gRecordedFrames + 1 >= kPadSessionMaxFrames || gLastTime - gFirstRecordedTime >= kMaxSessionTicks)) {
    // A replay would not play the frame: the session ends before it.
    OSReport(
        "pad: the recording %s ends after %llu frames: a session lasts at most an hour and holds at most %u "
        "frames\n",
        gPath.c_str(), (unsigned long long)(gRecordedFrames + 1), kPadSessionMaxFrames);
    PadHost_StopSession();
  }
  if (gMode == kRecording) {
    WriteFrame(gLastTime);
    ++gRecordedFrames;
    if (gCheckpoint && gCheckpointInterval > 0 && gRecordedFrames % gCheckpointInterval == 0) {
      Writer w;
      w.u8_('P');
      w.u32_(gCheckpoint());
      Emit(w);
    }
  }
}

u32 SessionTakeRead(s32 channel, KPADStatus* out, u32 max) {
  if (gCurrent >= gFrameCount) return 0;
  RecRead* reads = gFrame.reads.data();
  const size_t numReads = gFrame.reads.size();
  // Reads of a frame come back in the order they were made; a read of another channel
  // than recorded means the game went another way than in the recording.
  for (size_t i = gReadCursor; i < numReads; ++i) {
    if (reads[i].channel != channel) continue;
    if (i != gReadCursor) {
      char what[96];
      std::snprintf(what, sizeof what, "it read channel %d where the recording read channel %d", (int)channel,
                    (int)reads[gReadCursor].channel);
      Part(what);
    }
    const u32 n = reads[i].count < max ? reads[i].count : max;
    for (u32 k = 0; k < n; ++k) out[k] = gFrame.samples[reads[i].first + k];
    reads[i].channel = -1;  // used
    while (gReadCursor < numReads && reads[gReadCursor].channel < 0) ++gReadCursor;
    return n;
  }
  return 0;
}

void SessionRecordRead(s32 channel, const KPADStatus* samples, u32 count) {
  if (gMode != kRecording) return;
  ConsoleMem::HostAllocScope host;
  Writer w;
  w.u8_('R');
  w.u8_((u8)channel);
  w.u8_((u8)count);
  for (u32 i = 0; i < count; ++i) WriteSample(w, samples[i]);
  Emit(w);
}

void SessionRecordKeyboard(const KeyboardState& state) {
  if (gMode != kRecording || gKeyboardRecorded || state == KeyboardState{}) return;
  ConsoleMem::HostAllocScope host;
  gKeyboardRecorded = true;
  Writer w;
  w.u8_('K');
  w.u8_(state.last);
  u16 count = 0;
  for (u8 v : state.keys) count += v != 0;
  w.u16_(count);
  for (int k = 0; k < 256; ++k) {
    if (!state.keys[k]) continue;
    w.u8_((u8)k);
    w.u8_(state.keys[k]);
  }
  Emit(w);
}

void SessionTakeKeyboard(KeyboardState* out) {
  *out = gCurrent < gFrameCount ? gFrame.keyboard : KeyboardState{};
}

void SessionRecordConnection(const ConnEvent& e) {
  if (gMode != kRecording) return;
  ConsoleMem::HostAllocScope host;
  Writer w;
  w.u8_('C');
  w.u8_((u8)e.channel);
  w.u8_((u8)(s8)e.reason);
  Emit(w);
}

void SessionReset() {
  PadHost_StopSession();
  gHaveSettings = false;
  gCheckpoint = nullptr;
  gCheckpointInterval = 0;
  gCheckpointDifferences = 0;
  gFixedStep = 0;
  if (gClockOwned) OSSetManualTime(false);
  gClockOwned = false;
  gParted = false;
  gGoesOn = false;
  gDiscIdentity = 0;
}

}  // namespace PadInternal

using namespace PadInternal;

void PadHost_SetFixedFrameTime(OSTime ticks) {
  gFixedStep = ticks > 0 ? ticks : 0;
  if (gFixedStep > 0 && !gClockOwned) {
    gClockOwned = true;
    SetClock(OSGetTime());
  }
}

bool PadHost_StartRecording(const char* path) {
  ConsoleMem::HostAllocScope host;
  PadHost_StopSession();
  gPath = path ? path : "";
  // A new file made beside the name and renamed over it, as a screenshot is written: a link
  // at the name is replaced itself (what it leads to is never written), and a named pipe or a
  // device is left as it is.
  bool refused = false;
  gFd = HostFile_CreateOver(gPath.c_str(), &refused);
  if (refused) {
    OSReport("pad: %s is not a regular file; nothing is recorded into it\n", gPath.c_str());
    return false;
  }
  if (gFd < 0) {
    OSReport("pad: cannot create the recording %s: %s\n", gPath.c_str(), std::strerror(errno));
    return false;
  }
  Writer w;
  for (char c : kMagic) w.u8_((u8)c);
  w.u32_(kVersion);
  w.u32_(kSampleSize);
  w.u32_(0);
  SettingsBytes(w);
  Emit(w);
  gMode = kRecording;
  gRecordedFrames = 0;
  gClockOwned = true;
  SetClock(gFixedStep > 0 ? OSGetTime() : OSGetRealTime());
  gFirstRecordedTime = gLastTime;
  WriteFrame(gLastTime);
  Flush();
  return gFd >= 0;
}

namespace PadInternal {
namespace {

// Checks the session in gBytes and starts replaying it; false (the bytes let go) when it is
// no session.
bool StartReplaying() {
  Summary summary;
  {
    ConsoleMem::HostAllocScope host;
    if (!Scan(&gBytes, &summary)) {
      gBytes.Close();
      return false;
    }
    gFrameCount = summary.frames;
    gRecordsEnd = summary.recordsEnd;
    gNextRecord = summary.firstRecord;
    if (!ReadFrame()) {
      OSReport("pad: %s can no longer be read; not replayed\n", gPath.c_str());
      gBytes.Close();
      return false;
    }
  }
  gReplaySteps = summary.deliveries;
  gNextGroup = 0;
  gMode = kReplaying;
  gClockOwned = true;
  gCheckpointDifferences = 0;
  gCurrent = 0;
  gReadCursor = 0;
  gFinished = false;
  gParted = false;
  SetClock(gFrame.time);
  if (gFrame.discFault >= 0) ApplyDiscFault((PadDiscFault)gFrame.discFault);
  // The game's connection callbacks run outside the host scope: what they make is the game's.
  for (size_t i = 0; i < gFrame.events.size(); ++i) Deliver(gFrame.events[i]);
  return true;
}

}  // namespace
}  // namespace PadInternal

bool PadHost_StartReplay(const char* path) {
  PadHost_StopSession();
  {
    ConsoleMem::HostAllocScope host;
    gPath = path ? path : "";
    // Opened without waiting: a named pipe with nobody writing would hold the start for ever.
    const int fd = ::open(gPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      OSReport("pad: cannot open the recording %s\n", gPath.c_str());
      return false;
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      OSReport("pad: %s is not a regular file; not replayed\n", gPath.c_str());
      return false;
    }
    gBytes.UseFile(fd, (u64)st.st_size);
  }
  return StartReplaying();
}

bool PadHost_StartReplayData(const u8* data, size_t size, const char* name) {
  PadHost_StopSession();
  {
    ConsoleMem::HostAllocScope host;
    gPath = name ? name : "";
    try {
      gBytes.UseMemory(data, size);
    } catch (const std::bad_alloc&) {
      OSReport("pad: the recording %s (%zu bytes) is larger than this machine can hold; not replayed\n",
               gPath.c_str(), size);
      return false;
    }
  }
  return StartReplaying();
}

void PadHost_StopSession() {
  ConsoleMem::HostAllocScope host;
  if (gMode == kRecording && gFd >= 0) {
    Writer w;
    w.u8_('E');
    Emit(w);
    Flush();
  }
  CloseRecording();
  ApplyDiscFault(kPadDiscWell);
  gMode = kLive;
  gReplaySteps = false;
  gBytes.Close();
  gFrame.clear();
  gFrameCount = 0;
  gRecordsEnd = gNextRecord = 0;
  gCurrent = 0;
  gReadCursor = 0;
}

bool PadHost_ReplayFinished() { return gFinished; }

void PadHost_SetDiscFault(PadDiscFault fault) {
  if (fault > kPadDiscSlow || fault == gDiscFault) return;
  if (gMode == kRecording) {
    ConsoleMem::HostAllocScope host;
    Writer w;
    w.u8_('X');
    w.u8_((u8)fault);
    Emit(w);
  }
  ApplyDiscFault(fault);
}

PadDiscFault PadHost_DiscFault() { return gDiscFault; }

void PadHost_SetDiscFaultHandler(PadDiscFaultFn fn) { gDiscFaultHandler = fn; }
size_t PadHost_ReplayFrames() { return gMode == kReplaying ? gFrameCount : 0; }

void PadHost_SetSessionSettings(const PadSessionSettings& settings) {
  gSettings = settings;
  gHaveSettings = true;
  if (gMode != kRecording || gFd < 0) return;
  ConsoleMem::HostAllocScope host;
  Writer w;
  SettingsBytes(w);
  if (::pwrite(gFd, w.bytes.data(), w.bytes.size(), kSettingsOffset) != (ssize_t)w.bytes.size())
    OSReport("pad: cannot write the settings into the recording %s\n", gPath.c_str());
}

bool PadHost_GetSessionSettings(PadSessionSettings* out) {
  if (gMode != kReplaying || !gHaveSettings) return false;
  if (out) *out = gSettings;
  return true;
}

void PadHost_SetCheckpoint(PadCheckpointFn checkpoint, u32 interval) {
  gCheckpoint = checkpoint;
  gCheckpointInterval = interval;
}

u32 PadHost_CheckpointDifferences() { return gCheckpointDifferences; }

void PadHost_FlushRecording() { Flush(); }

void PadHost_FlushRecordingFromSignal() {
  // Only calls that are safe in a signal handler; a write already under way is left alone.
  if (gFd < 0 || gWriting.load(std::memory_order_seq_cst)) return;
  const size_t n = gPendingLength.load(std::memory_order_acquire);
  if (n > 0 && WriteBytes(gFd, gPending, n)) gPendingLength.store(0, std::memory_order_release);
}

void PadHost_AddBoundaryWork(PadBoundaryFn fn) {
  for (PadBoundaryFn& slot : gBoundaryWork) {
    if (slot == fn) return;
    if (!slot) {
      slot = fn;
      return;
    }
  }
  OSPanic(__FILE__, __LINE__, "PadHost_AddBoundaryWork: more than %d functions\n", kMaxBoundaryWork);
}

double PadHost_SteppedBoundarySeconds() { return 1e-9 * (double)gSteppedBoundaryNs.load(std::memory_order_relaxed); }

double PadHost_SteppedBoundaryCpuSeconds() {
  return 1e-9 * (double)gSteppedBoundaryCpuNs.load(std::memory_order_relaxed);
}

bool PadHost_Stepping() { return gMode == kRecording || (gMode == kReplaying && !gFinished); }

bool PadHost_ReplayHoldsDeliveries() { return gMode == kReplaying && gReplaySteps && !gFinished; }

bool PadHost_FixedPace() { return gFixedStep > 0; }

void PadHost_RecordDeliveries(const u32* ids, u32 count) {
  if (gMode != kRecording) return;
  ConsoleMem::HostAllocScope host;
  Writer w;
  w.u8_('D');
  w.u16_((u16)count);
  for (u32 i = 0; i < count; ++i) w.u32_(ids[i]);
  Emit(w);
}

bool PadHost_NextDeliveries(std::vector<u32>* ids) {
  if (gMode != kReplaying || gCurrent >= gFrameCount) return false;
  const RecFrame& f = gFrame;
  if (gNextGroup >= f.groups.size()) return false;
  const RecGroup& g = f.groups[gNextGroup++];
  ConsoleMem::HostAllocScope host;
  ids->assign(f.deliveries.begin() + g.first, f.deliveries.begin() + g.first + g.count);
  return true;
}

void PadHost_ReportDivergence(const char* what) {
  if (gMode == kReplaying && !gFinished) Part(what);
}

void PadHost_SetReplayGoesOn(bool on) { gGoesOn = on; }

bool PadHost_ReplayParted() { return gParted; }

void PadHost_SetDiscIdentity(u32 identity) { gDiscIdentity = identity; }

namespace PadInternal {

static s64 ThreadCpuNs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (s64)t.tv_sec * 1000000000 + t.tv_nsec;
}

void SessionBoundaryWork() {
  const bool stepping = PadHost_Stepping();
  // The processor time is read outside the wall time's readings: a caller that takes both away
  // from a span holding this work is left with no more processor time than wall time.
  const s64 cpu0 = stepping ? ThreadCpuNs() : 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (PadBoundaryFn fn : gBoundaryWork)
    if (fn) fn();
  if (stepping) {
    gSteppedBoundaryNs.fetch_add(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count(),
        std::memory_order_relaxed);
    gSteppedBoundaryCpuNs.fetch_add(ThreadCpuNs() - cpu0, std::memory_order_relaxed);
  }
}

}  // namespace PadInternal
