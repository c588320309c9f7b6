// Remote stand-in: live samples, connection changes at the frame boundary, the frame clock,
// session files that are broken, the keyboard with its recording, and the deliveries of the
// host's work that a session keeps in step.
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>
#if !defined(Z_ASAN)
#include <malloc.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/qornheap.h"
#include "platform/os/consolemem.h"
#include "platform/os/ostime.h"
#include "platform/pad/kbd.h"
#include "platform/pad/kpad.h"
#include "platform/pad/padhost.h"
#include "platform/pad/wpad.h"
#include "tests/platform/padrecording.h"
#include "tests/support/consolecapture.h"

namespace {

class Pad : public testing::Test {
 protected:
  void SetUp() override {
    PadHost_Reset();
    OSSetManualTime(true, OSSecondsToTicks(10.0));
  }
  void TearDown() override {
    PadHost_Reset();
    OSSetManualTime(false);
  }
};

std::vector<std::pair<s32, s32>> sEvents;
void Record(s32 channel, s32 reason) { sEvents.push_back({channel, reason}); }

#if defined(Z_ASAN)
extern "C" size_t __sanitizer_get_current_allocated_bytes();  // the sanitizer's allocator
#endif

// Bytes the host allocator holds now.
size_t HostAllocatedBytes() {
#if defined(Z_ASAN)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

std::string TempFile(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string("zendrabo_") + name)).string();
}

TEST_F(Pad, ConnectionChangesArriveAtTheFrameBoundary) {
  sEvents.clear();
  for (s32 c = 0; c < KPAD_MAX_CHANNELS; ++c) WPADSetConnectCallback(c, Record);
  PadHost_Connect(1, true);
  EXPECT_TRUE(sEvents.empty());
  EXPECT_FALSE(PadHost_IsConnected(1));
  PadHost_Frame();
  EXPECT_EQ(sEvents, (std::vector<std::pair<s32, s32>>{{1, WPAD_CONNECTED}}));
  EXPECT_TRUE(PadHost_IsConnected(1));

  WPADDisconnect(1);
  EXPECT_FALSE(PadHost_IsConnected(1));
  WPADDisconnect(1);  // already gone: no second notice
  PadHost_Frame();
  EXPECT_EQ(sEvents.size(), 2u);
  EXPECT_EQ(sEvents[1], std::make_pair(1, WPAD_DISCONNECTED));
  PadHost_Frame();
  EXPECT_EQ(sEvents.size(), 2u);
}

TEST_F(Pad, LiveSamplesCarryPressAndReleaseAndTheExtension) {
  PadHost_Connect(0, true);
  PadHost_Frame();
  KPADStatus s[KPAD_MAX_SAMPLES];
  PadHostState st;
  st.buttons = KPAD_BUTTON_A | KPAD_BUTTON_Z;
  st.stickX = 0.5f;
  PadHost_SetState(0, st);
  ASSERT_EQ(KPADRead(0, s, KPAD_MAX_SAMPLES), 1);  // the first read after a connection has one sample
  EXPECT_EQ(s[0].trig, KPAD_BUTTON_A | KPAD_BUTTON_Z);
  EXPECT_EQ(s[0].devType, KPAD_DEV_NUNCHUK);
  EXPECT_EQ(s[0].exStick.x, 0.5f);
  EXPECT_EQ(s[0].err, KPAD_ERR_NONE);

  OSAdvanceManualTime(OS_TIMER_CLOCK / 50);  // 20 ms: four samples at 200 Hz
  ASSERT_EQ(KPADRead(0, s, KPAD_MAX_SAMPLES), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s[i].trig, 0u);

  st.buttons = 0;
  st.nunchuk = false;
  PadHost_SetState(0, st);
  OSAdvanceManualTime(OS_TIMER_CLOCK / 200);
  ASSERT_EQ(KPADRead(0, s, KPAD_MAX_SAMPLES), 1);
  EXPECT_EQ(s[0].release, KPAD_BUTTON_A | KPAD_BUTTON_Z);
  EXPECT_EQ(s[0].devType, KPAD_DEV_REMOTE);
  EXPECT_EQ(s[0].exStick.x, 0.0f);

  // The pointer shows while it is enabled; shaking moves the acceleration away from 1 g.
  st.pointerValid = true;
  st.pointerX = 0.25f;
  st.shakeRemote = true;
  PadHost_SetState(0, st);
  OSAdvanceManualTime(OS_TIMER_CLOCK / 20);
  ASSERT_EQ(KPADRead(0, s, KPAD_MAX_SAMPLES), 10);
  EXPECT_EQ(s[0].dpdValid, 1);
  EXPECT_EQ(s[0].pos.x, 0.25f);
  f32 swing = 0.0f;
  for (int i = 0; i < 10; ++i) swing = std::max(swing, std::fabs(s[i].acc.x));
  EXPECT_GT(swing, 1.0f);
  KPADDisableDPD(0);
  OSAdvanceManualTime(OS_TIMER_CLOCK / 200);
  ASSERT_EQ(KPADRead(0, s, KPAD_MAX_SAMPLES), 1);
  EXPECT_EQ(s[0].dpdValid, 0);

  // A disconnected channel has nothing to read.
  EXPECT_EQ(KPADRead(2, s, KPAD_MAX_SAMPLES), 0);
}

TEST_F(Pad, FixedFrameTimeStepsTheClockAtEachBoundary) {
  const OSTime start = OSGetTime();
  PadHost_SetFixedFrameTime(OS_TIMER_CLOCK / 30);
  for (int i = 1; i <= 3; ++i) {
    PadHost_Frame();
    EXPECT_EQ(OSGetTime(), start + i * (OS_TIMER_CLOCK / 30));
  }
}

TEST_F(Pad, ARecordingIsOnDiscUpToTheLastFrameBoundaryWhileItRuns) {
  const std::string path = TempFile("pad_live.zpad");
  PadHost_SetFixedFrameTime(OS_TIMER_CLOCK / 60);
  ASSERT_TRUE(PadHost_StartRecording(path.c_str()));
  PadHost_Connect(0, true);
  KPADStatus s[KPAD_MAX_SAMPLES];
  auto onDisc = [&] {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  EXPECT_EQ(onDisc().size(), kHeader + 9u);  // the header and the first frame's start
  size_t before = onDisc().size();
  for (int f = 0; f < 4; ++f) {
    KPADRead(0, s, KPAD_MAX_SAMPLES);
    PadHost_Frame();
    // Everything the finished frame recorded is in the file, with no process exit needed.
    const size_t now = onDisc().size();
    EXPECT_GT(now, before) << f;
    before = now;
  }
  // A copy taken now (as a killed run leaves it: no end record) replays its frames.
  const std::string copy = TempFile("pad_live_copy.zpad");
  std::ofstream(copy, std::ios::binary) << onDisc();
  PadHost_StopSession();
  ConsoleCapture capture;
  ASSERT_TRUE(PadHost_StartReplay(copy.c_str())) << capture.Text();
  EXPECT_FALSE(capture.Contains("ends inside a record"));  // only whole records were written
  for (int f = 0; f < 4; ++f) {
    EXPECT_FALSE(PadHost_ReplayFinished()) << f;
    KPADRead(0, s, KPAD_MAX_SAMPLES);
    PadHost_Frame();
  }
  EXPECT_FALSE(capture.Contains("no longer follows"));
  PadHost_Frame();
  EXPECT_TRUE(PadHost_ReplayFinished());
  PadHost_StopSession();
  std::remove(copy.c_str());
  std::remove(path.c_str());
}

// A key, a mouse button or a game pad's button pressed and released between two frames (a tap
// at a few frames a second) holds its button for the frame after them, as one press of one
// frame; the session's recording keeps it, so its replay reads the same.
TEST_F(Pad, AButtonPressedAndReleasedBetweenTwoFramesIsHeldForOneFrameAndRecorded) {
  const std::string path = TempFile("pad_tap.zpad");
  PadHost_SetFixedFrameTime(OS_TIMER_CLOCK / 5);
  ASSERT_TRUE(PadHost_StartRecording(path.c_str()));
  PadHost_Connect(0, true);
  ASSERT_TRUE(PadHost_OpenSDL());
  const auto key = [](Uint32 type, SDL_Scancode code) {
    SDL_Event e = {};
    e.type = type;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = SDL_GetKeyFromScancode(code);
    SDL_PushEvent(&e);
  };
  KPADStatus s[KPAD_MAX_SAMPLES];
  // Each frame's newest sample: held, pressed and released buttons.
  const auto read = [&] {
    const s32 n = KPADRead(0, s, KPAD_MAX_SAMPLES);
    u32 trig = 0, release = 0;
    for (s32 i = 0; i < n; ++i) trig |= s[i].trig, release |= s[i].release;
    return n > 0 ? std::vector<u32>{s[0].hold, trig, release} : std::vector<u32>{};
  };
  std::vector<std::vector<u32>> live;
  for (int f = 0; f < 5; ++f) {
    if (f == 1) key(SDL_KEYDOWN, SDL_SCANCODE_SPACE), key(SDL_KEYUP, SDL_SCANCODE_SPACE);
    if (f == 3) key(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT), key(SDL_KEYUP, SDL_SCANCODE_LSHIFT);
    PadHost_Frame();
    live.push_back(read());
  }
  PadHost_CloseSDL();
  PadHost_StopSession();
  const u32 a = KPAD_BUTTON_A, b = KPAD_BUTTON_B;
  EXPECT_EQ(live, (std::vector<std::vector<u32>>{{0, 0, 0}, {a, a, 0}, {0, 0, a}, {b, b, 0}, {0, 0, b}}));
  ASSERT_TRUE(PadHost_StartReplay(path.c_str()));
  std::vector<std::vector<u32>> replayed;
  for (int f = 0; f < 5; ++f) {
    PadHost_Frame();
    replayed.push_back(read());
  }
  EXPECT_EQ(replayed, live);
  PadHost_StopSession();
  std::remove(path.c_str());
}

// The key map names keys for every button of the remote and its Nunchuk, the stick and the
// motions, from the tables the live input reads.
TEST_F(Pad, TheKeyMapNamesTheKeysOfEveryButtonTheStickAndTheMotions) {
  const std::string map = PadHost_KeyMap();
  for (const char* line : {"  A                       Space, X, left mouse button, pad A\n",
                           "  B                       Left Shift, right mouse button, pad B\n",
                           "  PLUS (+)                Return, pad Start\n",
                           "  MINUS (-)               Backspace, pad Back\n",
                           "  HOME                    H, pad Guide\n",
                           "  cross key               Up, Down, Left, Right, pad d-pad\n",
                           "  Nunchuk Z               Z, pad left trigger\n",
                           "  Nunchuk stick           W A S D, pad left stick\n",
                           "  flick the remote up     I\n",
                           "  Nunchuk in or out       N\n"})
    EXPECT_NE(map.find(line), std::string::npos) << line << map;
}

// A session of the given header whose frames have these times and nothing else.
std::string Frames(const std::string& recording, std::initializer_list<OSTime> times) {
  std::string out = recording.substr(0, kHeader);
  for (OSTime t : times) {
    out += 'F';
    for (int i = 0; i < 8; ++i) out += (char)((u64)t >> (8 * i));
  }
  return out;
}

// A long session (20,000 frames: over five minutes) is read into host memory: the console
// heaps give nothing to it, and it replays to its end.
TEST_F(Pad, ALongSessionReplaysToItsEndOutsideTheConsoleHeaps) {
  constexpr int kFrames = 20000;
  const std::string path = TempFile("pad_long.zpad");
  ASSERT_TRUE(RecordFrames(path, kFrames, KPAD_BUTTON_A));
  KPADStatus s[KPAD_MAX_SAMPLES];

  const u32 freeBefore = Heap_FreeBytes(Mem_pCore1Heap);
  ConsoleCapture capture;
  ASSERT_TRUE(PadHost_StartReplay(path.c_str())) << capture.Text();
  EXPECT_EQ(Heap_FreeBytes(Mem_pCore1Heap), freeBefore);
  int frames = 0, reads = 0;
  while (!PadHost_ReplayFinished() && frames <= kFrames + 1) {
    PadHost_Frame();
    ++frames;
    if (KPADRead(0, s, KPAD_MAX_SAMPLES) > 0 && s[0].hold == KPAD_BUTTON_A) ++reads;
  }
  EXPECT_EQ(frames, kFrames + 1);  // the recording's frames after its first, then the end
  EXPECT_EQ(reads, kFrames);
  EXPECT_TRUE(capture.Contains("replay finished after 20001 frames")) << capture.Text();
  EXPECT_FALSE(capture.Contains("no longer follows"));
  EXPECT_EQ(Heap_FreeBytes(Mem_pCore1Heap), freeBefore);
  PadHost_StopSession();
  std::remove(path.c_str());
}

// A session of 100,000 frames (one read a frame of three samples, new every frame, the
// keyboard changing now and then) replays what was recorded. Replayed from its file it is
// read as the frames come: what the replay holds stays the same small amount from its
// start to its end, whatever the file's length; from memory it holds a copy of the bytes.
TEST_F(Pad, AHundredThousandFrameSessionIsReadAsItsFramesCome) {
  constexpr int kFrames = 100000;
  ConsoleMem::HostAllocScope host;  // the test's own bytes stay out of the console heaps
  std::string bytes = {'Z', 'P', 'A', 'D', 3, 0, 0, 0, 68, 0, 0, 0};
  bytes.resize(kHeader, 0);
  auto put = [&bytes](u64 v, int n) {
    for (int i = 0; i < n; ++i) bytes += (char)(v >> (8 * i));
  };
  for (int f = 0; f < kFrames; ++f) {
    bytes += 'F';
    put((u64)OSSecondsToTicks(10.0) + (u64)f * (OS_TIMER_CLOCK / 60), 8);
    if (f == 0) bytes += std::string("C\0\0", 3);  // remote 0 connected
    bytes += 'R';
    put(0, 1);
    put(3, 1);  // the remote samples faster than the frames come
    for (int k = 0; k < 3; ++k) {
      std::string sample(68, 0);
      sample[0] = (char)(f & 1);  // hold
      const float x = (float)f * 0.001f + (float)k;
      std::memcpy(&sample[12], &x, 4);  // acc x
      bytes += sample;
    }
    if (f % 100 < 3) {  // a key held for three frames
      bytes += 'K';
      put(0, 1);
      put(1, 2);
      put(0x41, 1);
      put(1, 1);
    }
  }
  const std::string path = TempFile("pad_100k.zpad");
  std::ofstream(path, std::ios::binary) << bytes;
  KPADStatus s[KPAD_MAX_SAMPLES];
  u8 keys[KBD_NUM_KEYS];
  u8 last = 0;
  for (const bool fromFile : {true, false}) {
    SCOPED_TRACE(fromFile ? "from its file" : "from memory");
    const size_t before = HostAllocatedBytes();
    if (fromFile) {
      ASSERT_TRUE(PadHost_StartReplay(path.c_str()));
    } else {
      ASSERT_TRUE(PadHost_StartReplayData(reinterpret_cast<const u8*>(bytes.data()), bytes.size(), "long"));
    }
    const size_t held = HostAllocatedBytes() - before;
    EXPECT_LT(held, fromFile ? (256u << 10) : bytes.size() + (256u << 10));
    EXPECT_EQ(PadHost_ReplayFrames(), (size_t)kFrames);
    int keyFrames = 0;
    for (int f = 1; f < kFrames; ++f) {
      PadHost_Frame();
      ASSERT_EQ(KPADRead(0, s, KPAD_MAX_SAMPLES), 3) << f;
      ASSERT_EQ(s[0].hold, (u32)(f & 1)) << f;
      ASSERT_EQ(s[2].acc.x, (float)f * 0.001f + 2.0f) << f;
      KBDRead(keys, &last);
      keyFrames += keys[0x41] != 0;
      if (f % 20000 == 0) {
        EXPECT_LT(HostAllocatedBytes() - before, held + (64u << 10)) << f;
      }
    }
    EXPECT_EQ(keyFrames, 3 * kFrames / 100 - 1);  // frame 0's key came before the first read
    PadHost_Frame();
    EXPECT_TRUE(PadHost_ReplayFinished());
    PadHost_StopSession();
  }
  std::remove(path.c_str());

  // A file longer than the machine's memory is not read whole to start: one whose first
  // record is no session's is refused at once.
  const std::string huge = TempFile("pad_huge.zpad");
  {
    std::ofstream out(huge, std::ios::binary);
    out << bytes.substr(0, kHeader);
  }
  std::filesystem::resize_file(huge, (uintmax_t)sysconf(_SC_PHYS_PAGES) * (uintmax_t)sysconf(_SC_PAGE_SIZE) + 1);
  ConsoleCapture capture;
  EXPECT_FALSE(PadHost_StartReplay(huge.c_str()));
  EXPECT_TRUE(capture.Contains("has an unknown record 0x00")) << capture.Text();
  std::remove(huge.c_str());
}

// A session is recorded into and replayed from regular files only: a device node is refused
// and left as it was (a named pipe too: the launcher's tests give it one).
TEST_F(Pad, SessionsAreRecordedAndReplayedOnlyThroughRegularFiles) {
  const std::string device = TempFile("pad_device");
  std::remove(device.c_str());
  const std::string node = ::mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0 ? device : "/dev/null";
  struct stat before = {};
  ASSERT_EQ(::stat(node.c_str(), &before), 0);
  ConsoleCapture capture;
  EXPECT_FALSE(PadHost_StartRecording(node.c_str()));
  EXPECT_TRUE(capture.Contains("is not a regular file; nothing is recorded into it")) << capture.Text();
  EXPECT_FALSE(PadHost_StartReplay(node.c_str()));
  EXPECT_TRUE(capture.Contains("is not a regular file; not replayed")) << capture.Text();
  EXPECT_FALSE(PadHost_Stepping());
  struct stat st = {};
  ASSERT_EQ(::stat(node.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(st.st_rdev, before.st_rdev);
  if (node == device) std::remove(device.c_str());
}

// A recording is made beside its name and renamed over it, as a screenshot is: a symbolic link
// at the name is replaced by the recording, and what the link leads to (a file elsewhere, or
// nothing yet) is never written or made.
TEST_F(Pad, ARecordingReplacesALinkAtItsNameAndNeverWritesWhereTheLinkLeads) {
  namespace fs = std::filesystem;
  const fs::path dir = TempFile(("pad_links_" + std::to_string(::getpid())).c_str());
  fs::remove_all(dir);
  fs::create_directories(dir / "elsewhere");
  const fs::path target = dir / "elsewhere" / "notes.txt";
  std::ofstream(target, std::ios::binary) << "the player's own notes";
  const fs::path missing = dir / "elsewhere" / "made.zpad";
  for (const fs::path& leadsTo : {target, missing}) {
    SCOPED_TRACE(leadsTo.filename().string());
    const fs::path name = dir / "session.zpad";
    fs::remove(name);
    fs::create_symlink(leadsTo, name);
    ConsoleCapture capture;
    ASSERT_TRUE(RecordFrames(name.string(), 3)) << capture.Text();
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(name)));  // the link itself replaced
    EXPECT_FALSE(fs::exists(missing));
    std::ifstream in(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              "the player's own notes");
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(dir / "elsewhere"), fs::directory_iterator()),
              std::vector<fs::path>{target});
    // The recording at the name replays, and nothing was left beside it.
    ASSERT_TRUE(PadHost_StartReplay(name.string().c_str())) << capture.Text();
    EXPECT_EQ(PadHost_ReplayFrames(), 4u);
    PadHost_StopSession();
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
  }
  fs::remove_all(dir);
}

TEST_F(Pad, BrokenSessionFilesAreRefusedOrCutAtTheirLastWholeRecord) {
  // A short recording to cut up.
  const std::string good = TempFile("pad_good.zpad");
  ASSERT_TRUE(RecordFrames(good, 3));
  KPADStatus s[KPAD_MAX_SAMPLES];
  std::ifstream in(good, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 100u);
  ASSERT_EQ(bytes.substr(0, 4), "ZPAD");

  struct Case {
    const char* name;
    std::string content;
    bool accepted;
    const char* line;
  };
  std::string badVersion = bytes;
  badVersion[4] = 9;
  // One frame holding one record, in a file of the given version.
  const auto ofVersion = [&](int version, const std::string& record) {
    const std::string one = Frames(bytes, {1000}) + record;
    return version >= 3 ? one.substr(0, 4) + (char)version + one.substr(5) : AsVersion(one, version);
  };
  std::string badChannel = bytes.substr(0, kHeader + 9) + "R\x07\x00";
  const Case cases[] = {
      {"not a recording", "hello, world, this is text", false, "is no input recording"},
      {"empty", "", false, "is no input recording"},
      {"another version", badVersion, false, "has version 9"},
      {"a channel that does not exist", badChannel, false, "names channel 7"},
      {"a record before the first frame", bytes.substr(0, kHeader) + "C\x00\x00", false, "before its first frame"},
      {"a checkpoint before the first frame", bytes.substr(0, kHeader) + "P\x00\x00\x00\x00", false,
       "before its first frame"},
      {"an unknown record", bytes.substr(0, kHeader + 9) + "Q", false, "unknown record"},
      // A record of a later version than the file's is no recording's.
      {"a disc fault in version 4", ofVersion(4, "X\x01"), false, "record 'X', which its version 4 does not have"},
      {"deliveries in version 3", ofVersion(3, std::string("D\x01\0\x07\0\0\0", 7)), false,
       "record 'D', which its version 3 does not have"},
      {"a checkpoint in version 2", ofVersion(2, std::string("P\0\0\0\0", 5)), false,
       "record 'P', which its version 2 does not have"},
      {"the keyboard in version 1", ofVersion(1, std::string("K\0\0\0", 4)), false,
       "record 'K', which its version 1 does not have"},
      {"a disc fault in version 5", ofVersion(5, "X\x01"), true, ""},
      {"deliveries in version 4", ofVersion(4, std::string("D\x01\0\x07\0\0\0", 7)), true, ""},
      {"cut inside the header", bytes.substr(0, 20), false, "ends inside its header"},
      {"cut inside a read", bytes.substr(0, bytes.size() - 30), true, "ends inside a record"},
      // Frame times a console clock cannot show are refused, naming the frame.
      {"a frame back in time", Frames(bytes, {1000, 2000, 1500}), false, "frame 2 runs back in time"},
      {"a frozen clock", Frames(bytes, {1000, 2000, 2000}), false, "frame 2 has the same time as the frame before"},
      {"a jump of a day", Frames(bytes, {1000, 1000 + (OSTime)OS_TIMER_CLOCK * 86400}), false,
       "frame 1 comes 5248800000000 ticks after the frame before"},
      {"a time at the clock's end", Frames(bytes, {1000, INT64_MAX - 10}), false,
       "frame 1 has the time 9223372036854775797, which no console clock shows"},
      {"a first time at the clock's end", Frames(bytes, {INT64_MAX - 10}), false, "frame 0 has the time"},
      {"a negative time", Frames(bytes, {-5}), false, "frame 0 has the time -5"},
      {"a minute's pause", Frames(bytes, {1000, 1000 + (OSTime)OS_TIMER_CLOCK * 60}), true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = TempFile("pad_case.zpad");
    std::ofstream(path, std::ios::binary) << c.content;
    ConsoleCapture capture;
    EXPECT_EQ(PadHost_StartReplay(path.c_str()), c.accepted);
    EXPECT_TRUE(capture.Contains(c.line)) << capture.Text();
    if (c.accepted) {
      // It replays its whole frames and then runs on without input.
      for (int f = 0; f < 6; ++f) {
        const OSTime before = OSGetTime();
        PadHost_Frame();
        EXPECT_GT(OSGetTime(), before);
        KPADRead(0, s, KPAD_MAX_SAMPLES);
      }
      EXPECT_TRUE(PadHost_ReplayFinished());
    }
    PadHost_StopSession();
    std::remove(path.c_str());
  }
  ConsoleCapture capture;
  EXPECT_FALSE(PadHost_StartReplay(TempFile("pad_missing.zpad").c_str()));
  EXPECT_TRUE(capture.Contains("cannot open"));
  std::remove(good.c_str());
}

// The record that begins a frame at time t.
std::string FrameAt(u64 t) {
  std::string out = "F";
  for (int i = 0; i < 8; ++i) out += (char)(t >> (8 * i));
  return out;
}

// A session's header and `count` frames `step` ticks apart from a time of 1000.
std::string Spaced(const std::string& header, size_t count, OSTime step) {
  std::string out = header.substr(0, kHeader);
  out.reserve(kHeader + count * 9);
  for (size_t f = 0; f < count; ++f) out += FrameAt(1000 + (u64)f * (u64)step);
  return out;
}

// The bytes of a short recording made with this disc's identity.
std::string ShortRecording(u32 disc = 0) {
  const std::string path = TempFile("pad_header.zpad");
  PadHost_SetDiscIdentity(disc);
  if (!RecordFrames(path, 1)) return "";
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  return bytes;
}

// A session lasts at most an hour, holds at most 216,000 frames (an hour's at 60 frames a
// second) and 256 MiB: a file that goes on past any of them replays its frames up to there,
// saying so; one within all three says nothing.
TEST_F(Pad, ASessionPastAnHourItsFramesOrItsBytesReplaysItsFramesUpToThereSayingSo) {
  const std::string header = ShortRecording();
  ASSERT_EQ(header.substr(0, 4), "ZPAD");
  const OSTime second = OS_TIMER_CLOCK;
  // 256 MiB and more: frames of 262,152 bytes, each a group of 65,535 deliveries (of id 0),
  // written with holes where the ids are.
  const std::string big = TempFile("pad_bounds_big.zpad");
  const size_t frameBytes = 9 + 3 + 65535 * 4;
  {
    const int fd = ::open(big.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, header.data(), kHeader, 0), (ssize_t)kHeader);
    for (size_t f = 0; f < 1025; ++f) {
      const std::string frame = FrameAt(1000 + f * (u64)(second / 60)) + std::string("D\xff\xff", 3);
      ASSERT_EQ(::pwrite(fd, frame.data(), frame.size(), (off_t)(kHeader + f * frameBytes)), (ssize_t)frame.size());
    }
    ASSERT_EQ(::ftruncate(fd, (off_t)(kHeader + 1025 * frameBytes)), 0);
    ::close(fd);
  }
  struct Case {
    const char* name;
    std::string content;  // empty: the big file
    const char* line;     // "": none of the bounds' lines
    size_t frames;
  };
  const Case cases[] = {
      {"216,001 frames at 60 a second", Spaced(header, 216001, second / 60),
       "holds more than the 216000 frames a session holds; replaying its first 216000", 216000},
      {"216,001 frames at 1000 a second", Spaced(header, 216001, second / 1000),
       "holds more than the 216000 frames a session holds; replaying its first 216000", 216000},
      {"sixty hours at a frame a second", Spaced(header, 216000, second),
       "lasts more than an hour; replaying its first 3600 frames", 3600},
      {"an hour and a frame at a frame a second", Spaced(header, 3601, second),
       "lasts more than an hour; replaying its first 3600 frames", 3600},
      {"an hour at a frame a second", Spaced(header, 3600, second), "", 3600},
      {"216,000 frames at 60 a second", Spaced(header, 216000, second / 60), "", 216000},
      // The last frame begun within the bytes may be cut: it is left out.
      {"past 256 MiB", "",
       "is 268705832 bytes, more than the 268435456 a session holds; replaying its first 1023 frames", 1023},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.content.empty() ? big : TempFile("pad_bounds.zpad");
    if (!c.content.empty()) std::ofstream(path, std::ios::binary) << c.content;
    ConsoleCapture capture;
    ASSERT_TRUE(PadHost_StartReplay(path.c_str())) << capture.Text();
    EXPECT_EQ(PadHost_ReplayFrames(), c.frames);
    if (*c.line) {
      EXPECT_EQ(capture.Count(c.line), 1) << capture.Text();
    } else {
      EXPECT_FALSE(capture.Contains("more than")) << capture.Text();
    }
    PadHost_StopSession();
    std::remove(path.c_str());
  }
}

// A recording ends before a frame past an hour or past the 216,000 frames a session holds,
// saying so, and what it wrote replays whole.
TEST_F(Pad, ARecordingEndsBeforeAFramePastAnHourOrTheFramesASessionHolds) {
  const struct {
    const char* name;
    OSTime step;
    int frames;  // frame boundaries run
    size_t recorded;
  } cases[] = {
      {"a frame a second", OS_TIMER_CLOCK, 3700, 3600},
      {"a thousand frames a second", OS_TIMER_CLOCK / 1000, 216100, 216000},
      {"sixty frames a second for a minute", OS_TIMER_CLOCK / 60, 3600, 3601},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = TempFile("pad_bounded.zpad");
    ConsoleCapture capture;
    PadHost_SetFixedFrameTime(c.step);
    ASSERT_TRUE(PadHost_StartRecording(path.c_str()));
    for (int f = 0; f < c.frames; ++f) PadHost_Frame();
    PadHost_StopSession();
    const std::string line = "ends after " + std::to_string(c.recorded) +
                             " frames: a session lasts at most an hour and holds at most 216000 frames";
    EXPECT_EQ(capture.Count(line), c.recorded == (size_t)c.frames + 1 ? 0 : 1) << capture.Text();
    ASSERT_TRUE(PadHost_StartReplay(path.c_str())) << capture.Text();
    EXPECT_EQ(PadHost_ReplayFrames(), c.recorded);
    EXPECT_FALSE(capture.Contains("replaying its first")) << capture.Text();
    PadHost_StopSession();
    std::remove(path.c_str());
  }
}

// A recording carries the identity of the disc it was made on, and a replay on another disc is
// refused at its start, saying so. One that carries none (written from a script, or recorded
// before recordings carried it) replays on any disc without a word, as does any replayed where
// the disc is not known.
TEST_F(Pad, ARecordingMadeOnAnotherDiscIsRefusedAtItsStart) {
  const struct {
    const char* name;
    u32 recordedOn;
    int version;  // the file's version (6: as recorded)
    u32 replayedOn;
    bool accepted;
  } cases[] = {
      {"another disc", 0x1234, 6, 0x5678, false},
      {"the same disc", 0x1234, 6, 0x1234, true},
      {"a disc not known here", 0x1234, 6, 0, true},
      {"a recording without a disc", 0, 6, 0x5678, true},
      {"a recording of version 5", 0, 5, 0x5678, true},
      // Version 5's header held a reserved word where the disc is now.
      {"a recording of version 5 whose reserved word is set", 0x1234, 5, 0x5678, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = ShortRecording(c.recordedOn);
    ASSERT_EQ(bytes[4], 6);
    bytes[4] = (char)c.version;
    const std::string path = TempFile("pad_disc.zpad");
    std::ofstream(path, std::ios::binary) << bytes;
    PadHost_SetDiscIdentity(c.replayedOn);
    ConsoleCapture capture;
    EXPECT_EQ(PadHost_StartReplay(path.c_str()), c.accepted) << capture.Text();
    if (c.accepted) {
      EXPECT_EQ(capture.Text(), "");
    } else {
      EXPECT_TRUE(
          capture.Contains("was recorded on another disc (disc 0x00001234; this one is 0x00005678); not replayed"))
          << capture.Text();
    }
    PadHost_StopSession();
    std::remove(path.c_str());
  }
}

// A replay that parts from its recording (the game reads another remote than it did, or does
// not send a batch of disc reads that the recording handed over) says so once, naming the
// frame, and ends with that frame; asked to go on, it plays on to its end, the disc's work then
// handed over as it comes. Either way it is known to have parted.
TEST_F(Pad, AReplayThatPartsFromItsRecordingSaysSoOnceAndEndsThereUnlessAskedToGoOn) {
  const std::string header = ShortRecording();
  ASSERT_FALSE(header.empty());
  const struct {
    const char* name;
    int otherRemoteAt;  // the frame whose recording read remote 3 before remote 0 (-1: none)
    int unsentAt;       // the frame where a batch of disc reads was not sent (-1: none)
    bool goesOn;
    const char* line;
  } cases[] = {
      {"another remote read", 4, -1, false,
       "(frame 4: it read channel 0 where the recording read channel 3); the replay ends there"},
      {"a batch of disc reads not sent", -1, 6, false,
       "(frame 6: a batch of disc reads it handed over was not sent); the replay ends there"},
      {"another remote read, asked to go on", 4, -1, true,
       "(frame 4: it read channel 0 where the recording read channel 3); it goes on as asked"},
      {"a batch of disc reads not sent, asked to go on", -1, 6, true,
       "(frame 6: a batch of disc reads it handed over was not sent); it goes on as asked"},
      {"none", -1, -1, false, ""},
  };
  constexpr int kFrames = 10;
  KPADStatus s[KPAD_MAX_SAMPLES];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every frame reads remote 0 and hands over an empty group of deliveries.
    std::string bytes = header.substr(0, kHeader);
    for (int f = 0; f < kFrames; ++f) {
      bytes += FrameAt(1000 + (u64)f * (OS_TIMER_CLOCK / 60));
      if (f == c.otherRemoteAt) bytes += std::string("R\x03\x00", 3);
      bytes += std::string("R\x00\x00", 3) + std::string("D\x00\x00", 3);
    }
    const std::string path = TempFile("pad_parts.zpad");
    std::ofstream(path, std::ios::binary) << bytes;
    PadHost_SetReplayGoesOn(c.goesOn);
    ConsoleCapture capture;
    ASSERT_TRUE(PadHost_StartReplay(path.c_str())) << capture.Text();
    int played = 0;  // frames begun from the recording
    for (int f = 0; f < kFrames + 3 && !PadHost_ReplayFinished(); ++f) {
      ++played;
      EXPECT_TRUE(PadHost_ReplayHoldsDeliveries() == !(PadHost_ReplayParted() && c.goesOn)) << f;
      KPADRead(0, s, KPAD_MAX_SAMPLES);
      if (f == c.unsentAt) {
        PadHost_ReportDivergence("a batch of disc reads it handed over was not sent");
        PadHost_ReportDivergence("a batch of disc reads it handed over did not arrive");
      }
      PadHost_Frame();
    }
    const int partedAt = c.otherRemoteAt >= 0 ? c.otherRemoteAt : c.unsentAt;
    EXPECT_EQ(PadHost_ReplayParted(), partedAt >= 0);
    EXPECT_EQ(played, partedAt >= 0 && !c.goesOn ? partedAt + 1 : kFrames);
    EXPECT_EQ(capture.Count("no longer follows"), partedAt >= 0 ? 1 : 0) << capture.Text();
    if (*c.line) {
      EXPECT_TRUE(capture.Contains(c.line)) << capture.Text();
    }
    // A replay that ended where it parted did not finish its recording.
    EXPECT_EQ(capture.Contains("replay finished"), partedAt < 0 || c.goesOn) << capture.Text();
    PadHost_StopSession();
    PadHost_Reset();
    OSSetManualTime(true, OSSecondsToTicks(10.0));
    std::remove(path.c_str());
  }
}

}  // namespace

namespace {

struct KeyRead {
  u8 last;
  std::vector<std::pair<u8, u8>> states;  // every key whose state is not 0
  bool operator==(const KeyRead&) const = default;
};

KeyRead ReadKeys() {
  u8 keys[KBD_NUM_KEYS];
  KeyRead r{};
  KBDRead(keys, &r.last);
  for (int k = 0; k < KBD_NUM_KEYS; ++k)
    if (keys[k]) r.states.push_back({(u8)k, keys[k]});
  return r;
}

constexpr u8 kBoth = KBD_KEY_PRESSED | KBD_KEY_HELD;

}  // namespace

TEST_F(Pad, KeyboardPressesComeOneAFrameBesideTheKeysHeld) {
  struct Step {
    const char* what;
    std::function<void()> before;  // host input before the frame boundary
    KeyRead read;                  // what the frame reads
  };
  const Step steps[] = {
      {"a key goes down and types two characters",
       [] {
         PadHost_KeyDown('a', false);
         PadHost_TypeText("aB");
       },
       {'a', {{'a', kBoth}}}},
      {"the second character waits for its frame", [] {}, {'B', {{'B', KBD_KEY_PRESSED}, {'a', KBD_KEY_HELD}}}},
      {"held only", [] {}, {0, {{'a', KBD_KEY_HELD}}}},
      {"released", [] { PadHost_KeyUp('a'); }, {0, {}}},
      {"return goes down", [] { PadHost_KeyDown(KBD_RETURN, false); }, {KBD_RETURN, {{KBD_RETURN, kBoth}}}},
      {"and repeats", [] { PadHost_KeyDown(KBD_RETURN, true); }, {KBD_RETURN, {{KBD_RETURN, kBoth}}}},
      {"history up while return is released",
       [] {
         PadHost_KeyUp(KBD_RETURN);
         PadHost_KeyDown(KBD_UP, false);
         PadHost_KeyUp(KBD_UP);
       },
       {KBD_UP, {{KBD_UP, KBD_KEY_PRESSED}}}},
      {"control characters of a text, the rest dropped", [] { PadHost_TypeText("\t\xC3\xA9\x01\b\n"); },
       {KBD_TAB, {{KBD_TAB, KBD_KEY_PRESSED}}}},
      {"backspace", [] {}, {KBD_BACKSPACE, {{KBD_BACKSPACE, KBD_KEY_PRESSED}}}},
      {"newline as return", [] {}, {KBD_RETURN, {{KBD_RETURN, KBD_KEY_PRESSED}}}},
      {"nothing left", [] {}, {0, {}}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.before();
    PadHost_Frame();
    EXPECT_EQ(ReadKeys(), s.read);
    EXPECT_EQ(ReadKeys(), s.read);  // a second read in the frame reads the same
  }
  PadHost_KeyDown('x', false);
  PadHost_TypeText("x");
  PadHost_Reset();
  PadHost_Frame();
  EXPECT_EQ(ReadKeys(), (KeyRead{0, {}}));
}

TEST_F(Pad, AReplayTypesWhatTheRecordingTyped) {
  const std::string path = TempFile(("pad_keys_" + std::to_string(::getpid()) + ".zpad").c_str());
  PadHost_SetFixedFrameTime(OS_TIMER_CLOCK / 60);
  ASSERT_TRUE(PadHost_StartRecording(path.c_str()));
  PadHost_KeyDown('`', false);
  PadHost_TypeText("`x=1\n");
  std::vector<KeyRead> recorded;
  for (int f = 0; f < 6; ++f) {
    PadHost_Frame();
    if (f == 1) PadHost_KeyUp('`');
    recorded.push_back(ReadKeys());
  }
  PadHost_StopSession();
  ASSERT_EQ(recorded[0], (KeyRead{'`', {{'`', kBoth}}}));
  ASSERT_EQ(recorded[3].last, '1');

  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  PadHost_Reset();
  PadHost_SetFixedFrameTime(OS_TIMER_CLOCK / 60);
  ASSERT_TRUE(PadHost_StartReplayData(reinterpret_cast<const u8*>(bytes.data()), bytes.size(), "keys"));
  PadHost_TypeText("live text is ignored");
  std::vector<KeyRead> replayed;
  for (int f = 0; f < 6; ++f) {
    PadHost_Frame();
    replayed.push_back(ReadKeys());
  }
  EXPECT_EQ(replayed, recorded);
  PadHost_StopSession();

  // The same session as a file of the second version (a header without settings) replays
  // alike.
  const std::string v2 = AsVersion(bytes, 2);
  ASSERT_TRUE(PadHost_StartReplayData(reinterpret_cast<const u8*>(v2.data()), v2.size(), "v2"));
  EXPECT_FALSE(PadHost_GetSessionSettings(nullptr));
  replayed.clear();
  for (int f = 0; f < 6; ++f) {
    PadHost_Frame();
    replayed.push_back(ReadKeys());
  }
  EXPECT_EQ(replayed, recorded);
  PadHost_StopSession();

  // A file of the first version (no keyboard records) still replays.
  ASSERT_TRUE(PadHost_StartRecording(path.c_str()));
  PadHost_Frame();
  PadHost_StopSession();
  std::ifstream in1(path, std::ios::binary);
  std::string v1((std::istreambuf_iterator<char>(in1)), std::istreambuf_iterator<char>());
  ASSERT_EQ(v1[4], 6);
  v1 = AsVersion(v1, 1);
  ConsoleCapture capture;
  EXPECT_TRUE(PadHost_StartReplayData(reinterpret_cast<const u8*>(v1.data()), v1.size(), "old")) << capture.Text();
  PadHost_Frame();
  EXPECT_EQ(ReadKeys(), (KeyRead{0, {}}));
  PadHost_StopSession();
  std::remove(path.c_str());
}

namespace {

// The host's work at each boundary, as the disc's batches do it: a recording hands over what
// the test says has arrived; a replay takes the groups back.
std::vector<std::vector<u32>> sArrived;  // by frame: what the recording hands over
std::vector<std::vector<std::vector<u32>>> sHanded;  // by frame: the groups seen
size_t sBoundary = 0;
void DeliveryWork() {
  if (!PadHost_Stepping()) {
    sHanded.push_back({});
    return;
  }
  std::vector<std::vector<u32>> groups;
  if (PadHost_ReplayHoldsDeliveries()) {
    std::vector<u32> g;
    while (PadHost_NextDeliveries(&g)) groups.push_back(g);
  } else if (sBoundary < sArrived.size() && !sArrived[sBoundary].empty()) {
    PadHost_RecordDeliveries(sArrived[sBoundary].data(), (u32)sArrived[sBoundary].size());
    groups.push_back(sArrived[sBoundary]);
  }
  ++sBoundary;
  sHanded.push_back(groups);
}

TEST_F(Pad, DeliveriesComeBackAtTheBoundariesTheyWereRecordedAt) {
  PadHost_AddBoundaryWork(DeliveryWork);
  const std::string path = ::testing::TempDir() + "pad_deliveries_" + std::to_string(getpid());
  // Recorded: the work steps while the session records.
  sArrived = {{}, {7}, {}, {8, 9}, {}};
  sHanded.clear();
  sBoundary = 0;
  EXPECT_FALSE(PadHost_Stepping());
  ASSERT_TRUE(PadHost_StartRecording(path.c_str()));
  EXPECT_TRUE(PadHost_Stepping());
  for (int f = 0; f < 5; ++f) PadHost_Frame();
  PadHost_StopSession();
  EXPECT_FALSE(PadHost_Stepping());
  const std::vector<std::vector<std::vector<u32>>> recorded = sHanded;

  // Replayed: the same groups at the same boundaries; past the end the work no longer steps.
  sHanded.clear();
  sBoundary = 0;
  ASSERT_TRUE(PadHost_StartReplay(path.c_str()));
  EXPECT_TRUE(PadHost_Stepping());
  EXPECT_TRUE(PadHost_ReplayHoldsDeliveries());
  for (int f = 0; f < 5; ++f) PadHost_Frame();
  EXPECT_EQ(sHanded, recorded);
  PadHost_Frame();
  EXPECT_TRUE(PadHost_ReplayFinished());
  EXPECT_FALSE(PadHost_Stepping());
  EXPECT_FALSE(PadHost_ReplayHoldsDeliveries());
  PadHost_StopSession();

  // A recording that holds no deliveries (one made without such work, or written by hand) still
  // steps, its work handed over whole at each boundary rather than in recorded groups.
  sArrived.clear();
  sBoundary = 0;
  ASSERT_TRUE(RecordFrames(path, 3));
  ASSERT_TRUE(PadHost_StartReplay(path.c_str()));
  EXPECT_TRUE(PadHost_Stepping());
  EXPECT_FALSE(PadHost_ReplayHoldsDeliveries());
  PadHost_StopSession();
  EXPECT_FALSE(PadHost_Stepping());

  // A file cut inside a delivery record replays its whole frames.
  sArrived = {{}, {5}, {6}};
  sBoundary = 0;
  ASSERT_TRUE(PadHost_StartRecording(path.c_str()));
  for (int f = 0; f < 3; ++f) PadHost_Frame();
  PadHost_StopSession();
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const size_t last = bytes.rfind('D');
  ASSERT_NE(last, std::string::npos);
  bytes.resize(last + 3);  // the tag and its count, without the id
  ConsoleCapture capture;
  ASSERT_TRUE(PadHost_StartReplayData(reinterpret_cast<const u8*>(bytes.data()), bytes.size(), "cut"));
  EXPECT_TRUE(capture.Contains("ends inside a record")) << capture.Text();
  PadHost_StopSession();
  std::remove(path.c_str());
}

// Boundary work that keeps its thread busy for sBusyMs of processor time (0: none).
double sBusyMs = 0.0;
double ThreadCpuMs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return 1000.0 * (double)t.tv_sec + (double)t.tv_nsec / 1e6;
}
void BusyWork() {
  const double start = ThreadCpuMs();
  while (ThreadCpuMs() - start < sBusyMs) {
  }
}

// A benchmark takes the boundary's waits out of a frame's wall time and out of its processor time
// alike: both are kept while stepping, and only then.
TEST_F(Pad, TheBoundarysProcessorTimeIsKeptBesideItsWallTimeWhileStepping) {
  PadHost_AddBoundaryWork(BusyWork);
  sBusyMs = 2.0;
  const auto seconds = [] {
    return std::pair<double, double>{PadHost_SteppedBoundarySeconds(), PadHost_SteppedBoundaryCpuSeconds()};
  };
  auto before = seconds();
  PadHost_Frame();  // not stepping
  EXPECT_EQ(seconds(), before);

  const std::string path = ::testing::TempDir() + "pad_boundary_time_" + std::to_string(getpid());
  ASSERT_TRUE(PadHost_StartRecording(path.c_str()));
  before = seconds();
  for (int f = 0; f < 3; ++f) PadHost_Frame();
  const double wall = 1000.0 * (seconds().first - before.first), cpu = 1000.0 * (seconds().second - before.second);
  EXPECT_GE(cpu, 3 * sBusyMs);
  // (The processor time is read just outside the wall time's readings.)
  EXPECT_LE(cpu, wall + 0.1);
  PadHost_StopSession();
  sBusyMs = 0.0;
  std::remove(path.c_str());
}

}  // namespace
