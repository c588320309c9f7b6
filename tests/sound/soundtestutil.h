// The sound manager over the bundled test disc, the real stream layer and the mixer in
// buffer mode: what the sound tests share.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/cdvd.h"
#include "platform/audio/aihost.h"
#include "platform/dvd/dvd.h"
#include "platform/sc/sc.h"
#include "resources/descmgr.h"
#include "resources/iopstreamer.h"
#include "resources/sifstreamer_ee_stream.h"
#include "resources/streammgr.h"
#include "save/gamestate.h"
#include "sound/soundbank.h"
#include "sound/sounddesc.h"
#include "sound/soundemitter.h"
#include "sound/soundmgr.h"
#include "tests/support/consolecapture.h"

namespace soundtest {

using Corvanth::Crc32;
using Corvanth::Sound::SoundBank;
using Corvanth::Sound::SoundEmitter;
using Corvanth::Sound::SoundMgr;

inline SoundMgr* Mgr() { return Corvanth::Sound::SoundMgrSingleton::Instance(); }
inline IopStreamer* Streamer() { return StreamMgr::mpMgr->mpStreamer; }

inline std::vector<s16> Pull(u32 frames) {
  std::vector<s16> out(frames * 2);
  AIHost_Render(out.data(), frames);
  return out;
}

inline bool Silent(const std::vector<s16>& out) {
  for (s16 s : out)
    if (s != 0) return false;
  return true;
}

// The bundled disc, the disc request layer and a stream manager for the test program;
// every test starts with a flushed sound manager in English.
class SoundFixture : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    DVDSetRoot(Z_TEST_DISC);
    DVDInit();
    CDVD_SetStreamCreate(streamCreateEx);
    CDVD_Create(0, 0);
    static StreamMgr::DataTypeInfo table[kStreamNumTypes] = {{4000, 36}, {4000, 40}, {2000, 232}, {500, 36},
                                                             {150, 40},  {50, 36},   {2000, 64},  {50, 36}};
    if (!StreamMgr::mpMgr) StreamMgr::Create(13812, 8192, table);
    GameState::InstallSoundCalls();
  }

  void SetUp() override {
    mCapture = std::make_unique<ConsoleCapture>();
    SCSetLanguage(SC_LANG_ENGLISH);
    Mgr()->Flush();
    Mgr()->Init();
  }

  void TearDown() override {
    Mgr()->Flush();
    // Reads left under way land in buffers that their records free.
    Pump([] { return Streamer()->NumRequests() == 0; });
    SCSetLanguage(SC_LANG_ENGLISH);
    mCapture.reset();
  }

  // Runs frames of the stream manager (and, when asked, of the sound manager) until
  // done() holds; false after two seconds.
  template <class F>
  static bool Pump(F done, bool soundFrames = false) {
    for (int i = 0; i < 2000; ++i) {
      StreamMgr::Update(0);
      if (soundFrames) Mgr()->Update(1.0f / 60);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  // Adds and loads a bank and runs frames until it is ready.
  static SoundBank* LoadReady(const char* name, const char* file, bool streamed = false) {
    Mgr()->AddBank(Crc32(name), streamed, false, file);
    Mgr()->LoadBank(Crc32(name));
    SoundBank* bank = Mgr()->GetBank(Crc32(name));
    EXPECT_TRUE(Pump([bank] { return bank->GetState() == SoundBank::kReady; }, true)) << name;
    return bank;
  }

  std::unique_ptr<ConsoleCapture> mCapture;
};

// A file of the bundled disc as text.
inline std::string DiscText(const char* path) {
  std::ifstream in(std::string(Z_TEST_DISC) + "/" + path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The fixture with a descriptor registry that knows the sound descriptors.
class SoundDescFixture : public SoundFixture {
 protected:
  void SetUp() override {
    SoundFixture::SetUp();
    DescMgr::Create(kDescMgrHeapSize);
    Corvanth::Sound::SoundDesc_Register();
  }
  void TearDown() override {
    SoundFixture::TearDown();
    DescMgr::Destroy();
  }
  static void Add(const std::string& text, int group = 1) { DescMgr::AddXML(text.data(), (int)text.size(), group); }
  // The disc's sound descriptors on a flushed manager, then Init (which reads the
  // settings and loads the effects bank).
  static void InitFromDisc() {
    Mgr()->Flush();
    Add(DiscText("data/scripts/sndbnk.ddf"));
    Mgr()->Init();
  }
  // Frames of the sound manager alone.
  static void Frames(int n) {
    for (int i = 0; i < n; ++i) Mgr()->Update(1.0f / 60);
  }
};

}  // namespace soundtest
