// The sound library's sharing with the output thread and the loader thread: sounds
// prepared, started, stopped and shut down on the main thread while another thread pulls
// the output. Memory is overwritten as soon as the library gives it back, so a mixer or
// loader that still touched it would show as a race (ThreadSanitizer) or a wrong sample.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/audio/ai.h"
#include "platform/audio/aihost.h"
#include "platform/audio/ax.h"
#include "platform/snd/snd.h"
#include "tests/support/outputthread.h"
#include "tests/support/tempdisc.h"
#include "tools/sndarcwriter.h"

namespace snd = nw4r::snd;

namespace {

sndarc::Sound Tone(u32 number, u32 frames, u32 channels, bool loop) {
  sndarc::Sound s;
  s.number = number;
  s.channels = channels;
  s.loop = loop;
  s.rate = 24000 + number * 1000;
  for (u32 i = 0; i < frames * channels; ++i) s.samples.push_back((s16)(100 + i % 1000));
  return s;
}

sndarc::Sound Streamed(sndarc::Sound s, const char* path) {
  s.streamed = true;
  s.path = path;
  return s;
}

std::string Bytes(const std::vector<u8>& v) { return std::string(v.begin(), v.end()); }

}  // namespace

TEST(SoundThreads, PreparesStopsAndShutdownsAgainstTheMixAndTheLoader) {
  TempDisc disc;
  const sndarc::Sound loopStream = Streamed(Tone(10, 30000, 2, true), "sound/l.zstm");
  const sndarc::Sound onceStream = Streamed(Tone(11, 5000, 1, false), "sound/o.zstm");
  disc.Add("data/sound/s.brsar", Bytes(sndarc::WriteArchive({loopStream, onceStream})));
  disc.Add("data/sound/l.zstm", Bytes(sndarc::WriteStream(loopStream)));
  disc.Add("data/sound/o.zstm", Bytes(sndarc::WriteStream(onceStream)));
  disc.Mount();
  const std::vector<u8> memArchive =
      sndarc::WriteArchive({Tone(1, 2000, 1, true), Tone(2, 700, 2, false), Tone(3, 300, 1, false)});

  AIInit(nullptr);
  snd::SoundSystemParam param;
  std::vector<u8> work(snd::SoundSystem::GetRequiredMemSize(param));
  // Every sample played is positive: none comes from overwritten memory.
  OutputThread output([](const std::vector<s16>& block) {
    for (s16 s : block) EXPECT_GE(s, 0);
  });
  for (int round = 0; round < 12; ++round) {
    snd::SoundSystem::InitSoundSystem(param, work.data(), (u32)work.size());
    std::vector<u8> file = memArchive, heapMem(1 << 16), mem, strm, dmem, dstrm, header;
    snd::MemorySoundArchive archive;
    ASSERT_TRUE(archive.Setup(file.data(), (u32)file.size()));
    snd::SoundArchivePlayer player, streams;
    mem.resize(player.GetRequiredMemSize(&archive));
    ASSERT_TRUE(player.Setup(&archive, mem.data(), (u32)mem.size(), nullptr, 0));
    snd::SoundHeap heap;
    ASSERT_TRUE(heap.Create(heapMem.data(), (u32)heapMem.size()));
    ASSERT_TRUE(player.LoadGroup(0, &heap, 0));
    snd::DvdSoundArchive dvd;
    ASSERT_TRUE(dvd.Open("data/sound/s.brsar"));
    header.resize((dvd.GetHeaderSize() + 31) & ~31u);
    ASSERT_TRUE(dvd.LoadHeader(header.data(), (u32)header.size()));
    dvd.SetExternalFileRoot("data/");
    dmem.resize(streams.GetRequiredMemSize(&dvd));
    dstrm.resize(streams.GetRequiredStrmBufferSize(&dvd));
    ASSERT_TRUE(streams.Setup(&dvd, dmem.data(), (u32)dmem.size(), dstrm.data(), (u32)dstrm.size()));

    snd::SoundHandle h[6];
    for (int step = 0; step < 40; ++step) {
      snd::SoundHandle& a = h[step % 6];
      if (step % 3 == 2)
        streams.detail_PrepareSound(&a, 10 + step % 2, nullptr, nullptr, nullptr);
      else
        player.detail_PrepareSound(&a, 1 + step % 3, nullptr, nullptr, nullptr);
      if (step % 4 == 0) a.StartPrepared();
      player.Update();
      streams.Update();
      h[(step + 3) % 6].SetVolume(0.5f, 0);
      h[(step + 2) % 6].Pause(step % 2 == 0, 0);
      if (step % 5 == 0) h[(step + 1) % 6].Stop(step % 10 == 0 ? 0 : 2);
      if (step % 7 == 0) h[(step + 4) % 6].DetachSound();
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    if (round % 2 == 0) player.GetSoundPlayer(0).StopAllSound(0);
    // Given back: overwritten at once with samples the output thread would notice.
    heap.Clear();
    std::memset(heapMem.data(), 0x80, heapMem.size());
    streams.Shutdown();
    std::memset(dstrm.data(), 0x80, dstrm.size());
    std::memset(dmem.data(), 0x80, dmem.size());
    player.Shutdown();
    std::memset(mem.data(), 0x80, mem.size());
    for (snd::SoundHandle& x : h) EXPECT_FALSE(x.IsAttachedSound());
    dvd.Close();
    archive.Shutdown();
    heap.Destroy();
    snd::SoundSystem::ShutdownSoundSystem();
  }
  EXPECT_GT(output.frames.load(), 0u);
  EXPECT_EQ(AXVoicesInUse(), 0u);
  AXQuit();
  AIReset();
}

// Waits for the streams that come while the loader is in a stream's first step (its header
// read and check): a wait reads nothing of a stream in a step until the step ends (the loader
// writes the stream's state then, so ThreadSanitizer shows a read made during the step), and it
// reports the streams filled once the loader has filled them.
TEST(SoundThreads, AWaitForTheStreamsLeavesAStreamInAStepToTheLoader) {
  TempDisc disc;
  const sndarc::Sound stream = Streamed(Tone(10, 30000, 2, true), "sound/l.zstm");
  disc.Add("data/sound/s.brsar", Bytes(sndarc::WriteArchive({stream})));
  disc.Add("data/sound/l.zstm", Bytes(sndarc::WriteStream(stream)));
  disc.Mount();
  AIInit(nullptr);
  snd::SoundSystemParam param;
  std::vector<u8> work(snd::SoundSystem::GetRequiredMemSize(param));
  snd::SoundSystem::InitSoundSystem(param, work.data(), (u32)work.size());
  snd::DvdSoundArchive dvd;
  ASSERT_TRUE(dvd.Open("data/sound/s.brsar"));
  std::vector<u8> header((dvd.GetHeaderSize() + 31) & ~31u), mem, strm;
  ASSERT_TRUE(dvd.LoadHeader(header.data(), (u32)header.size()));
  dvd.SetExternalFileRoot("data/");
  snd::SoundArchivePlayer player;
  mem.resize(player.GetRequiredMemSize(&dvd));
  strm.resize(player.GetRequiredStrmBufferSize(&dvd));
  ASSERT_TRUE(player.Setup(&dvd, mem.data(), (u32)mem.size(), strm.data(), (u32)strm.size()));
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    snd::SoundHandle h;
    ASSERT_EQ(player.detail_PrepareSound(&h, 10, nullptr, nullptr, nullptr), 0);
    player.Update();
    // Waits that give up at once, over and over while the loader reads the header and the
    // first chunks: some come in the middle of a step.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
    while (std::chrono::steady_clock::now() < until) SNDHost_WaitStreamsFilled(0);
    EXPECT_TRUE(SNDHost_WaitStreamsFilled(5000));
    EXPECT_TRUE(h.IsAttachedSound());
    h.Stop(0);
    player.Update();
  }
  player.Shutdown();
  dvd.Close();
  snd::SoundSystem::ShutdownSoundSystem();
  AXQuit();
  AIReset();
}
