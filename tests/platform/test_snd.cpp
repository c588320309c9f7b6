// The sound library over archives built by our writer and over the test disc's archives.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "platform/audio/ai.h"
#include "platform/audio/aihost.h"
#include "platform/audio/ax.h"
#include "platform/dvd/dvd.h"
#include "platform/snd/snd.h"
#include "tests/support/consolecapture.h"
#include "tests/support/tempdisc.h"
#include "tools/sndarcwriter.h"

namespace snd = nw4r::snd;
using snd::SoundStartable;

namespace {

// Samples that are never 0, so a frame of silence is always a pause of the sound.
s16 RampValue(u32 i) { return (s16)(1 + i % 20000); }

sndarc::Sound Ramp(u32 number, u32 frames, u32 channels = 1, bool loop = false, u32 loopStart = 0) {
  sndarc::Sound s;
  s.number = number;
  s.channels = channels;
  s.loop = loop;
  s.loopStart = loopStart;
  for (u32 i = 0; i < frames; ++i) {
    s.samples.push_back(RampValue(i));
    if (channels == 2) s.samples.push_back((s16)-RampValue(i));
  }
  return s;
}

std::vector<s16> Pull(u32 frames) {
  std::vector<s16> out(frames * 2);
  AIHost_Render(out.data(), frames);
  return out;
}

bool Silent(const std::vector<s16>& out) {
  for (s16 s : out)
    if (s != 0) return false;
  return true;
}

// A memory bank set up as the sound manager does it.
struct MemBank {
  std::vector<u8> file, mem, strm, heapMem;
  snd::MemorySoundArchive archive;
  snd::SoundArchivePlayer player;
  snd::SoundHeap heap;

  bool Setup(const std::vector<u8>& bytes, u32 heapSize = 1 << 20) {
    file = bytes;
    if (!archive.Setup(file.data(), (u32)file.size())) return false;
    mem.resize(player.GetRequiredMemSize(&archive));
    strm.resize(player.GetRequiredStrmBufferSize(&archive) + 1);
    if (!player.Setup(&archive, mem.data(), (u32)mem.size(), strm.data(), (u32)strm.size())) return false;
    heapMem.resize(heapSize);
    return heap.Create(heapMem.data(), heapSize) && player.LoadGroup(0, &heap, 0);
  }
  ~MemBank() {
    player.Shutdown();
    heap.Destroy();
  }
};

// A streamed bank on the disc, set up as the sound manager does it.
struct DiscBank {
  std::vector<u8> header, mem, strm;
  snd::DvdSoundArchive archive;
  snd::SoundArchivePlayer player;

  bool Setup(const char* path) {
    if (!archive.Open(path)) return false;
    header.resize((archive.GetHeaderSize() + 31) & ~31u);
    if (!archive.LoadHeader(header.data(), (u32)header.size())) return false;
    mem.resize(player.GetRequiredMemSize(&archive));
    strm.resize(player.GetRequiredStrmBufferSize(&archive));
    if (!player.Setup(&archive, mem.data(), (u32)mem.size(), strm.data(), (u32)strm.size())) return false;
    archive.SetExternalFileRoot("data/");
    return true;
  }
  ~DiscBank() {
    player.Shutdown();
    archive.Close();
  }
};

std::string Bytes(const std::vector<u8>& v) { return std::string(v.begin(), v.end()); }

class SndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    snd::SoundSystemParam param;
    work.resize(snd::SoundSystem::GetRequiredMemSize(param));
    snd::SoundSystem::InitSoundSystem(param, work.data(), (u32)work.size());
    snd::AxManager::GetInstance().SetMainOutVolume(1.0f, 0);
    snd::AxManager::GetInstance().SetMasterVolume(1.0f, 0);
    snd::SoundSystem::SetOutputMode(snd::OUTPUT_MODE_STEREO);
  }
  void TearDown() override {
    snd::SoundSystem::ShutdownSoundSystem();
    AXQuit();
    AIReset();
  }
  std::vector<u8> work;
};

TEST_F(SndTest, PreparedSoundsStartAtTheNextUpdateAndOneShotsEmptyTheirHandles) {
  MemBank bank;
  ASSERT_TRUE(bank.Setup(sndarc::WriteArchive({Ramp(7, 1000), Ramp(8, 500, 2, true, 100)})));
  snd::SoundHandle once, loop;
  ASSERT_EQ(bank.player.detail_PrepareSound(&once, 7, nullptr, nullptr, nullptr), SoundStartable::kPrepareOk);
  ASSERT_EQ(bank.player.detail_PrepareSound(&loop, 8, nullptr, nullptr, nullptr), SoundStartable::kPrepareOk);
  EXPECT_TRUE(once.IsAttachedSound());
  EXPECT_TRUE(Silent(Pull(300)));  // nothing before the next Update
  bank.player.Update();
  std::vector<s16> out = Pull(1000);
  for (u32 i = 0; i < 1000; ++i) {  // unchanged at volume 1, on top of the stereo loop
    const u32 j = i < 500 ? i : 100 + (i - 500) % 400;
    ASSERT_EQ(out[i * 2], RampValue(i) + RampValue(j)) << i;
    ASSERT_EQ(out[i * 2 + 1], RampValue(i) - RampValue(j)) << i;
  }
  EXPECT_FALSE(once.IsAttachedSound());  // its last frame played
  Pull(32000);
  bank.player.Update();
  EXPECT_TRUE(loop.IsAttachedSound());  // a loop never ends
  EXPECT_EQ(bank.player.GetSoundPlayer(0).GetPlayingSoundCount(), 1u);
}

TEST_F(SndTest, HandleControls) {
  MemBank bank;
  ASSERT_TRUE(bank.Setup(sndarc::WriteArchive({Ramp(1, 4000, 1, true, 0)})));
  snd::SoundHandle h;
  auto prepare = [&] { ASSERT_EQ(bank.player.detail_PrepareSound(&h, 1, nullptr, nullptr, nullptr), 0); };
  // Stopped before the Update: never starts.
  prepare();
  h.Stop(0);
  EXPECT_FALSE(h.IsAttachedSound());
  bank.player.Update();
  EXPECT_TRUE(Silent(Pull(100)));
  // Paused before the Update: waits; resumed, it starts at the next Update.
  prepare();
  h.Pause(true, 0);
  bank.player.Update();
  EXPECT_TRUE(Silent(Pull(100)));
  EXPECT_TRUE(h.IsAttachedSound());
  h.Pause(false, 0);
  bank.player.Update();
  EXPECT_EQ(Pull(1)[0], RampValue(0));
  // Pause freezes where it is and resumes there.
  Pull(9);
  h.Pause(true, 0);
  EXPECT_TRUE(Silent(Pull(50)));
  h.Pause(false, 0);
  EXPECT_EQ(Pull(1)[0], RampValue(10));
  // SetVolume acts now (within one mix block).
  h.SetVolume(0.5f, 0);
  Pull(AX_BLOCK_FRAMES);
  EXPECT_EQ(Pull(1)[0], (s16)std::lrint(RampValue(11 + AX_BLOCK_FRAMES) * 0.5f));
  // Stop(0) ends now and empties the handle.
  h.Stop(0);
  EXPECT_FALSE(h.IsAttachedSound());
  EXPECT_TRUE(Silent(Pull(10)));
  // StartPrepared starts at once, without an Update.
  prepare();
  h.StartPrepared();
  EXPECT_EQ(Pull(1)[0], RampValue(0));
  // StopAllSound(n) fades out over n blocks, then the sound ends.
  bank.player.GetSoundPlayer(0).StopAllSound(3);
  Pull(3 * AX_BLOCK_FRAMES + 1);
  EXPECT_TRUE(Silent(Pull(10)));
  EXPECT_FALSE(h.IsAttachedSound());
  // A detached sound plays out.
  MemBank once;
  ASSERT_TRUE(once.Setup(sndarc::WriteArchive({Ramp(2, 300)})));
  ASSERT_EQ(once.player.detail_PrepareSound(&h, 2, nullptr, nullptr, nullptr), 0);
  once.player.Update();
  h.DetachSound();
  std::vector<s16> out = Pull(300);
  EXPECT_EQ(out[299 * 2], RampValue(299));
  once.player.Update();
  EXPECT_EQ(once.player.SoundsInUse(), 0u);
}

TEST_F(SndTest, SoundsWhoseSamplesAreNotAtHandDoNotPrepare) {
  sndarc::Sound outside = Ramp(2, 100);
  outside.inGroup = false;
  MemBank bank;
  ASSERT_TRUE(bank.Setup(sndarc::WriteArchive({Ramp(1, 100), outside})));
  snd::SoundHandle h;
  EXPECT_EQ(bank.player.detail_PrepareSound(&h, 2, nullptr, nullptr, nullptr), SoundStartable::kPrepareNotLoaded);
  EXPECT_EQ(bank.player.detail_PrepareSound(&h, 99, nullptr, nullptr, nullptr), SoundStartable::kPrepareUnknownSound);
  EXPECT_FALSE(h.IsAttachedSound());
  // A group too big for the heap: the load fails, keeps nothing, and nothing prepares.
  MemBank small;
  EXPECT_FALSE(small.Setup(sndarc::WriteArchive({Ramp(1, 100), Ramp(2, 1000)}), 1024));
  EXPECT_EQ(small.heap.GetUsed(), 0u);
  EXPECT_EQ(small.player.detail_PrepareSound(&h, 1, nullptr, nullptr, nullptr), SoundStartable::kPrepareNotLoaded);
  // A cleared heap ends its sounds, and they no longer prepare.
  ASSERT_EQ(bank.player.detail_PrepareSound(&h, 1, nullptr, nullptr, nullptr), 0);
  bank.player.Update();
  bank.heap.Clear();
  EXPECT_FALSE(h.IsAttachedSound());
  EXPECT_EQ(bank.player.detail_PrepareSound(&h, 1, nullptr, nullptr, nullptr), SoundStartable::kPrepareNotLoaded);
}

TEST_F(SndTest, BadArchivesGetAConsoleLineAndHoldNoSound) {
  sndarc::Sound streamed = Ramp(3, 10);
  streamed.streamed = true;
  streamed.path = "sound/x.zstm";
  const std::vector<u8> good = sndarc::WriteArchive({Ramp(1, 100, 2, true, 10), streamed});
  struct Case {
    const char* name;
    std::function<void(std::vector<u8>&)> spoil;
  };
  const size_t sound0 = 32, sound1 = 64;
  const Case cases[] = {
      {"truncated", [](std::vector<u8>& b) { b.erase(b.end() - 2, b.end()); }},
      {"header only", [](std::vector<u8>& b) { b.erase(b.begin() + 20, b.end()); }},
      {"magic", [](std::vector<u8>& b) { b[0] ^= 1; }},
      {"sound count", [](std::vector<u8>& b) { be_store<u16>(&b[6], 0xFFFF); }},
      {"group count", [](std::vector<u8>& b) { be_store<u32>(&b[8], 0x40000000); }},
      {"info size", [](std::vector<u8>& b) { be_store<u32>(&b[12], 0xFFFFFFF0); }},
      {"data size", [](std::vector<u8>& b) { be_store<u32>(&b[16], 0xFFFFFFF0); }},
      {"sound table offset", [](std::vector<u8>& b) { be_store<u32>(&b[20], 0xFFFFFFF0); }},
      {"group entry", [](std::vector<u8>& b) { be_store<u32>(&b[be_load<u32>(&b[24])], 2); }},
      {"data offset", [=](std::vector<u8>& b) { be_store<u32>(&b[sound0 + 20], 0x7FFFFFF0); }},
      {"frames", [=](std::vector<u8>& b) { be_store<u32>(&b[sound0 + 12], 0xFFFFFFFF); }},
      {"rate", [=](std::vector<u8>& b) { be_store<u32>(&b[sound0 + 8], 0); }},
      {"channels", [=](std::vector<u8>& b) { be_store<u16>(&b[sound0 + 6], 3); }},
      {"loop start", [=](std::vector<u8>& b) { be_store<u32>(&b[sound0 + 16], 100); }},
      {"volume", [=](std::vector<u8>& b) { be_store<f32>(&b[sound0 + 24], NAN); }},
      {"path offset", [=](std::vector<u8>& b) { be_store<u32>(&b[sound1 + 20], 0xFFFFFF00); }},
      {"path end",
       [=](std::vector<u8>& b) {
         const u32 at = be_load<u32>(&b[sound1 + 20]);
         std::memset(&b[at], 'a', be_load<u32>(&b[12]) - at);
       }},
  };
  for (const Case& c : cases) {
    std::vector<u8> bad = good;
    c.spoil(bad);
    ConsoleCapture console;
    snd::MemorySoundArchive archive;
    EXPECT_FALSE(archive.Setup(bad.data(), (u32)bad.size())) << c.name;
    EXPECT_TRUE(console.Contains("snd: sound archive")) << c.name;
    EXPECT_EQ(archive.GetSoundCount(), 0u) << c.name;
    snd::SoundArchivePlayer player;
    u8 mem[256];
    EXPECT_FALSE(player.Setup(&archive, mem, sizeof mem, nullptr, 0)) << c.name;
  }
  snd::MemorySoundArchive archive;
  EXPECT_TRUE(archive.Setup(good.data(), (u32)good.size()));
}

// Pulls output until `want` frames of the stream matched (pauses of silence skipped);
// `expect(k)` is the k-th frame's left sample.
u32 PullStream(u32 want, const std::function<s16(u32)>& expect, u32 start, u32 timeoutMs, u32* silent) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  u32 k = start;
  while (k < want && std::chrono::steady_clock::now() < until) {
    const u32 n = std::min<u32>(256, want - k);  // never more than the stream still has
    const std::vector<s16> out = Pull(n);
    for (u32 i = 0; i < n; ++i) {
      if (out[i * 2] == 0 && out[i * 2 + 1] == 0) {
        ++*silent;
        continue;
      }
      EXPECT_EQ(out[i * 2], expect(k)) << "frame " << k;
      EXPECT_EQ(out[i * 2 + 1], -expect(k)) << "frame " << k;
      if (out[i * 2] != expect(k)) return k;
      ++k;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return k;
}

TEST_F(SndTest, StreamsGoOnWithTheRightSamplesAfterADriveError) {
  TempDisc disc;
  sndarc::Sound once = Ramp(5, 40000, 2);
  once.streamed = true;
  once.path = "sound/once.zstm";
  sndarc::Sound loop = Ramp(6, 3000, 2, true, 1000);
  loop.streamed = true;
  loop.path = "sound/loop.zstm";
  sndarc::Sound missing = Ramp(7, 10);
  missing.streamed = true;
  missing.path = "sound/missing.zstm";
  disc.Add("data/sound/s.brsar", Bytes(sndarc::WriteArchive({once, loop, missing})));
  disc.Add("data/sound/once.zstm", Bytes(sndarc::WriteStream(once)));
  disc.Add("data/sound/loop.zstm", Bytes(sndarc::WriteStream(loop)));
  disc.Mount();
  DiscBank bank;
  ASSERT_TRUE(bank.Setup("data/sound/s.brsar"));
  snd::SoundHandle h;
  {
    ConsoleCapture console;
    EXPECT_EQ(bank.player.detail_PrepareSound(&h, 7, nullptr, nullptr, nullptr), SoundStartable::kPrepareCannotOpen);
    EXPECT_TRUE(console.Contains("data/sound/missing.zstm"));
  }
  ASSERT_EQ(bank.player.detail_PrepareSound(&h, 5, nullptr, nullptr, nullptr), 0);
  bank.player.Update();
  u32 silent = 0;
  u32 k = PullStream(10000, RampValue, 0, 5000, &silent);
  ASSERT_EQ(k, 10000u);
  DVDTest_SetDriveStatus(DVD_STATUS_RETRY);  // every read fails: the ring runs dry
  silent = 0;
  k = PullStream(40000, RampValue, k, 300, &silent);
  EXPECT_LT(k, 40000u);
  EXPECT_GT(silent, 0u);
  EXPECT_TRUE(h.IsAttachedSound());  // stalled, not ended
  DVDTest_SetDriveStatus(0);
  k = PullStream(40000, RampValue, k, 5000, &silent);
  EXPECT_EQ(k, 40000u);
  Pull(1);
  bank.player.Update();
  EXPECT_FALSE(h.IsAttachedSound());
  // A looping stream goes back to its loop start for ever.
  ASSERT_EQ(bank.player.detail_PrepareSound(&h, 6, nullptr, nullptr, nullptr), 0);
  bank.player.Update();
  auto looped = [](u32 at) { return RampValue(at < 3000 ? at : 1000 + (at - 3000) % 2000); };
  EXPECT_EQ(PullStream(9000, looped, 0, 5000, &silent), 9000u);
  EXPECT_TRUE(h.IsAttachedSound());
  h.Stop(0);
  EXPECT_FALSE(h.IsAttachedSound());
}

// A run at a fixed frame rate pulls a frame's output after waiting for the loader: however
// fast the frames come and however late the loader's reads end, a stream plays every one of
// its frames in turn with no gap of silence. Where no read can end, the wait gives up.
TEST_F(SndTest, FramesThatWaitForTheLoaderMixTheirStreamWithoutAGap) {
  TempDisc disc;
  sndarc::Sound once = Ramp(5, 40000, 2);
  once.streamed = true;
  once.path = "sound/once.zstm";
  disc.Add("data/sound/s.brsar", Bytes(sndarc::WriteArchive({once})));
  disc.Add("data/sound/once.zstm", Bytes(sndarc::WriteStream(once)));
  disc.Mount();
  DiscBank bank;
  ASSERT_TRUE(bank.Setup("data/sound/s.brsar"));
  EXPECT_TRUE(SNDHost_WaitStreamsFilled(5000));  // no stream: nothing to wait for
  // Every frame of the stream (a frame's worth of output at a time, 533 at 60 a second),
  // while the drive: reads; is held for a while at frames 10 and 40 (the loader's thread
  // late), released by another thread.
  struct Case {
    const char* what;
    bool hold;
  };
  for (const Case& c : {Case{"reads", false}, Case{"held for a while", true}}) {
    SCOPED_TRACE(c.what);
    snd::SoundHandle h;
    ASSERT_EQ(bank.player.detail_PrepareSound(&h, 5, nullptr, nullptr, nullptr), 0);
    bank.player.Update();
    u32 k = 0;
    for (int frame = 0; k < 40000; ++frame) {
      std::thread release;
      if (c.hold && (frame == 10 || frame == 40)) {
        DVDTest_HoldDrive(true);
        release = std::thread([] {
          std::this_thread::sleep_for(std::chrono::milliseconds(30));
          DVDTest_HoldDrive(false);
        });
      }
      EXPECT_TRUE(SNDHost_WaitStreamsFilled(5000)) << "frame " << frame;
      if (release.joinable()) release.join();
      const u32 n = std::min<u32>(533, 40000 - k), first = k;
      const std::vector<s16> out = Pull(n);
      u32 i = 0;
      for (; i < n && out[i * 2] == RampValue(k); ++i) ++k;
      ASSERT_EQ(i, n) << "frame " << frame << ": the stream's frame " << first + i << " is " << out[i * 2];
    }
    Pull(1);
    bank.player.Update();
    EXPECT_FALSE(h.IsAttachedSound());
  }
  // The drive reads nothing: the wait gives up, and the stream stalls where it is.
  DVDTest_SetDriveStatus(DVD_STATUS_RETRY);
  snd::SoundHandle h;
  ASSERT_EQ(bank.player.detail_PrepareSound(&h, 5, nullptr, nullptr, nullptr), 0);
  bank.player.Update();
  EXPECT_FALSE(SNDHost_WaitStreamsFilled(5000));
  EXPECT_TRUE(Silent(Pull(533)));
  EXPECT_TRUE(h.IsAttachedSound());
  DVDTest_SetDriveStatus(0);
  h.Stop(0);
}

TEST_F(SndTest, AStreamFileThatDiffersFromItsArchiveEndsItsSound) {
  TempDisc disc;
  sndarc::Sound s = Ramp(1, 1000);
  s.streamed = true;
  s.path = "sound/a.zstm";
  sndarc::Sound other = s;
  other.rate = 16000;
  disc.Add("data/sound/a.brsar", Bytes(sndarc::WriteArchive({s})));
  disc.Add("data/sound/a.zstm", Bytes(sndarc::WriteStream(other)));
  disc.Mount();
  DiscBank bank;
  ASSERT_TRUE(bank.Setup("data/sound/a.brsar"));
  ConsoleCapture console;
  snd::SoundHandle h;
  ASSERT_EQ(bank.player.detail_PrepareSound(&h, 1, nullptr, nullptr, nullptr), 0);
  bank.player.Update();
  for (int i = 0; i < 2000 && h.IsAttachedSound(); ++i) {
    Pull(64);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(h.IsAttachedSound());
  EXPECT_TRUE(console.Contains("differs from its archive entry"));
}

TEST_F(SndTest, DiscArchivesThatAreMissingOrBadDoNotOpen) {
  TempDisc disc;
  disc.Add("data/sound/junk.brsar", std::string(64, 'x'));
  disc.Mount();
  ConsoleCapture console;
  snd::DvdSoundArchive archive;
  EXPECT_FALSE(archive.Open("data/sound/none.brsar"));
  EXPECT_FALSE(archive.Open("data/sound/junk.brsar"));
  EXPECT_EQ(console.Count("snd: sound archive"), 2);
  std::vector<u8> buf(64);
  EXPECT_FALSE(archive.LoadHeader(buf.data(), (u32)buf.size()));
}

std::vector<u8> ReadDiscFile(const std::string& path) {
  std::ifstream in(std::string(Z_TEST_DISC) + "/" + path, std::ios::binary);
  return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Sign changes of the left channel: twice the tone's frequency per second.
u32 Crossings(const std::vector<s16>& out) {
  u32 n = 0;
  for (size_t i = 2; i < out.size(); i += 2) n += (out[i - 2] < 0) != (out[i] < 0);
  return n;
}

TEST_F(SndTest, TheTestDiscsArchives) {
  DVDSetRoot(Z_TEST_DISC);
  DVDInit();
  // Effects: a blip that ends, a hum that loops, a sound outside group 0.
  MemBank sfx;
  ASSERT_TRUE(sfx.Setup(ReadDiscFile("data/sound/sfx.brsar")));
  snd::SoundHandle blip, hum, outside;
  ASSERT_EQ(sfx.player.detail_PrepareSound(&blip, 1, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(sfx.player.detail_PrepareSound(&hum, 2, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(sfx.player.detail_PrepareSound(&outside, 3, nullptr, nullptr, nullptr), SoundStartable::kPrepareNotLoaded);
  sfx.player.Update();
  EXPECT_FALSE(Silent(Pull(AI_OUTPUT_RATE / 2)));
  EXPECT_FALSE(blip.IsAttachedSound());
  EXPECT_TRUE(hum.IsAttachedSound());
  hum.Stop(0);
  // Music: two streamed tracks.
  DiscBank music;
  ASSERT_TRUE(music.Setup("data/sound/music.brsar"));
  snd::SoundHandle track;
  for (u32 n : {1u, 2u}) {
    ASSERT_EQ(music.player.detail_PrepareSound(&track, n, nullptr, nullptr, nullptr), 0) << n;
    track.StartPrepared();
    bool heard = false;
    for (int i = 0; i < 500 && !heard; ++i) {
      heard = !Silent(Pull(256));
      if (!heard) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(heard) << n;
    track.Stop(0);
  }
  // Voices: each language's version has its own tone, higher in this order.
  u32 last = 0;
  for (const char* name : {"voice", "voice_de", "voice_sp", "voice_fr", "voice_it", "voice_du"}) {
    MemBank voice;
    ASSERT_TRUE(voice.Setup(ReadDiscFile(std::string("data/sound/") + name + ".brsar"))) << name;
    snd::SoundHandle h;
    ASSERT_EQ(voice.player.detail_PrepareSound(&h, 1, nullptr, nullptr, nullptr), 0) << name;
    h.StartPrepared();
    const u32 n = Crossings(Pull(AI_OUTPUT_RATE / 4));
    EXPECT_GT(n, last + 10) << name;
    last = n;
  }
}

TEST_F(SndTest, OutputModeAndVolumes) {
  MemBank bank;
  ASSERT_TRUE(bank.Setup(sndarc::WriteArchive({Ramp(1, 1000, 2, true, 0)})));
  snd::SoundHandle h;
  ASSERT_EQ(bank.player.detail_PrepareSound(&h, 1, nullptr, nullptr, nullptr), 0);
  h.StartPrepared();
  snd::SoundSystem::SetOutputMode(snd::OUTPUT_MODE_MONO);
  EXPECT_EQ(snd::SoundSystem::GetOutputMode(), 3u);
  std::vector<s16> out = Pull(1);
  EXPECT_EQ(out[0], 0);  // (x + -x) / 2
  EXPECT_EQ(out[1], 0);
  snd::SoundSystem::SetOutputMode(snd::OUTPUT_MODE_STEREO);
  snd::AxManager::GetInstance().SetMasterVolume(0.5f, 0);
  out = Pull(1);
  EXPECT_EQ(out[0], (s16)std::lrint(RampValue(1) * 0.5f));
  snd::AxManager::GetInstance().SetMasterVolume(1.0f, 0);
}

}  // namespace
