// Banks unloaded and flushed while another thread pulls the output, as SDL2's audio
// thread does: the mixer must have let go of a bank's samples, file and player memory
// before they are given back (the heap poisons freed blocks under AddressSanitizer; the
// thread tests also run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <thread>

#include "platform/audio/ax.h"
#include "tests/sound/soundtestutil.h"
#include "tests/support/outputthread.h"

using namespace soundtest;

namespace {

// The banks and their sounds.
void Declare() {
  Mgr()->AddBank(Crc32("sfx"), false, false, "data/sound/sfx");
  Mgr()->AddBank(Crc32("music"), true, false, "data/sound/music");
  Mgr()->AddSound(Crc32("blip"), 1, Crc32(), Crc32("sfx"), false, "blip", Crc32(), 0.0f, 0.0f);
  Mgr()->AddSound(Crc32("hum"), 2, Crc32(), Crc32("sfx"), false, "hum", Crc32(), 0.0f, 0.0f);
  Mgr()->AddSound(Crc32("track"), 1, Crc32(), Crc32("music"), true, "~track", Crc32(), 0.0f, 0.0f);
}

using SoundMgrThreads = SoundFixture;

}  // namespace

TEST_F(SoundMgrThreads, BanksGoWhileTheirSoundsPlayOnTheMixersThread) {
  Declare();
  OutputThread output;
  for (int round = 0; round < 8; ++round) {
    Mgr()->LoadBank(Crc32("sfx"));
    Mgr()->LoadBank(Crc32("music"));
    ASSERT_TRUE(Pump([] { return Mgr()->GetBank(Crc32("sfx"))->IsReady(); }, true));
    SoundEmitter* hum = Mgr()->CreateEmitter(Crc32("hum"));
    ASSERT_NE(hum, nullptr);
    hum->Start();
    for (int frame = 0; frame < 6; ++frame) {
      Mgr()->Play(Crc32("blip"));
      if (frame == 2) Mgr()->Play(Crc32("track"));
      Mgr()->Update(1.0f / 60);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (round % 2 == 0) {
      Mgr()->UnloadBank(Crc32("sfx"));
      Mgr()->UnloadBank(Crc32("music"));
      EXPECT_FALSE(hum->IsPlaying());
      hum->Release();
      Mgr()->Update(1.0f / 60);
    } else {
      hum->Release();  // still playing: the flush takes it
      Mgr()->Flush();
      Mgr()->Init();
      Declare();
    }
    EXPECT_EQ(AXVoicesInUse(), 0u);
  }
  EXPECT_EQ(Mgr()->ReleasedEmitterCount(), 0u);
  EXPECT_GT(output.frames.load(), 0u);
}
