// Sound banks over the test disc's archives and the real stream layer.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "tests/sound/soundtestutil.h"

using namespace soundtest;

namespace {

// Asks the host's file system, not the disc layer, so the sizes the tests expect don't depend on
// the code under test. A missing file throws.
u32 DiscSize(const std::string& path) { return (u32)std::filesystem::file_size(std::string(Z_TEST_DISC) + "/" + path); }

// Counts the reads of the drive that start at the beginning of one disc file.
struct StartReads {
  // The observer gets the address of this object, so the object has to stay where it was built
  // until its destructor takes the observer off again.
  explicit StartReads(const char* path) : entry(DVDConvertPathToEntrynum(path)) {
    DVDTest_SetReadObserver(Observe, this);
  }
  ~StartReads() { DVDTest_SetReadObserver(nullptr, nullptr); }
  static void Observe(s32 e, u32 offset, u32, void* user) {
    StartReads* self = static_cast<StartReads*>(user);
    // A read of the file done in several pieces has only one at offset 0, so each load from the
    // start counts once.
    if (e == self->entry && offset == 0) ++self->count;
  }
  s32 entry;
  std::atomic<int> count{0};
};

// How many archive players are free (taken and given back).
int FreePlayers() {
  // Players are taken until the manager hands out null, then all go back, so the count leaves the
  // pool as it found it.
  std::vector<nw4r::snd::SoundArchivePlayer*> taken;
  while (nw4r::snd::SoundArchivePlayer* p = Mgr()->RequestArchivePlayer()) taken.push_back(p);
  for (auto* p : taken) Mgr()->ReleaseArchivePlayer(p);
  return (int)taken.size();
}

using SoundBankTest = SoundFixture;

}  // namespace

TEST_F(SoundBankTest, FileNamesTakeTheVoiceSuffixOfTheLanguage) {
  struct Case {
    const char* bank;
    u8 console;
    const char* file;
  };
  const Case cases[] = {
      {"voice", SC_LANG_SPANISH, "data/sound/voice_sp.brsar"}, {"voice", SC_LANG_ENGLISH, "data/sound/voice.brsar"},
      {"voice", SC_LANG_JAPANESE, "data/sound/voice.brsar"},   {"voice", SC_LANG_GERMAN, "data/sound/voice_de.brsar"},
      {"voice", SC_LANG_DUTCH, "data/sound/voice_du.brsar"},   {"sfx", SC_LANG_SPANISH, "data/sound/sfx.brsar"},
      {"Voice", SC_LANG_FRENCH, "data/sound/voice_fr.brsar"},  // the name CRC folds capitals
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    SCSetLanguage(c.console);
    // The suffix is settled in the constructor, so the console language has to be set before the
    // bank is built. The first letter picks the path: "voice" and "Voice" both take the voice
    // stem.
    SoundBank bank(Crc32(c.bank), false, false, c.bank[0] == 's' ? "data/sound/sfx" : "data/sound/voice");
    EXPECT_STREQ(bank.GetFileName(), c.file);
    // The size is rounded up to a multiple of 32: 100 bytes would give 131 & ~31 = 128, while 96
    // stays 96.
    EXPECT_EQ(bank.GetFileSize(), (DiscSize(c.file) + 31) & ~31u);
    EXPECT_EQ(bank.GetState(), SoundBank::kIdle);
  }
}

TEST_F(SoundBankTest, NamesOverSixtyThreeCharactersAreRefused) {
  const std::string fits(57, 'a');  // 57 + ".brsar" = 63
  // A name that fits is kept even though no such file exists; the missing file is only reported.
  SoundBank ok(Crc32("x"), false, false, fits.c_str());
  EXPECT_EQ(std::string(ok.GetFileName()), fits + ".brsar");
  EXPECT_TRUE(mCapture->Contains("the file is not on the disc"));

  SCSetLanguage(SC_LANG_GERMAN);
  // One character past the limit. The bank is still added, but with an empty file name.
  Mgr()->AddBank(Crc32("voice"), false, false, std::string(55, 'v').c_str());  // + "_de.brsar" = 64
  SoundBank* bank = Mgr()->GetBank(Crc32("voice"));
  EXPECT_STREQ(bank->GetFileName(), "");
  EXPECT_TRUE(mCapture->Contains("is over 63 characters with \"_de.brsar\": refused"));
  Mgr()->LoadBank(Crc32("voice"));
  // The load is acted on in the update, so the line about the missing name can only be looked for
  // after it. No time needs to pass.
  Mgr()->Update(0.0f);
  EXPECT_EQ(bank->GetState(), SoundBank::kIdle);
  EXPECT_TRUE(mCapture->Contains("has no file name"));
}

TEST_F(SoundBankTest, AMemoryBankLoadsThroughOneReadAndAStreamedBankAtOnce) {
  StartReads reads("data/sound/sfx.brsar");
  Mgr()->AddBank(Crc32("sfx"), false, false, "data/sound/sfx");
  Mgr()->AddBank(Crc32("music"), true, false, "data/sound/music");
  SoundBank* sfx = Mgr()->GetBank(Crc32("sfx"));
  SoundBank* music = Mgr()->GetBank(Crc32("music"));
  EXPECT_EQ(Mgr()->GetBank(Crc32("nothing")), nullptr);

  Mgr()->LoadBank(Crc32("sfx"));
  // A second request before the first is acted on must not lead to a second read; the count of 1
  // further down checks it.
  Mgr()->LoadBank(Crc32("sfx"));
  Mgr()->LoadBank(Crc32("music"));
  EXPECT_EQ(sfx->GetState(), SoundBank::kRequested);
  EXPECT_EQ(music->GetState(), SoundBank::kRequested);
  Mgr()->Update(1.0f / 60);
  EXPECT_EQ(sfx->GetState(), SoundBank::kLoading);
  EXPECT_EQ(music->GetState(), SoundBank::kReady);  // opened in the first update
  // The one request is that of the memory bank; the streamed bank was opened without one.
  EXPECT_EQ(Streamer()->NumRequests(), 1u);
  Mgr()->LoadBank(Crc32("sfx"));  // loading: no second read
  Mgr()->Update(1.0f / 60);
  EXPECT_EQ(Streamer()->NumRequests(), 1u);

  // Ready when the read lands, in the stream manager's update.
  ASSERT_TRUE(Pump([&] { return sfx->GetState() != SoundBank::kLoading; }));
  EXPECT_EQ(sfx->GetState(), SoundBank::kReady);
  EXPECT_EQ(reads.count.load(), 1);
  // Loading a ready bank reads nothing and keeps its state, but it still moves the bank to the end
  // of the list, which the check of Banks().back() relies on.
  Mgr()->LoadBank(Crc32("sfx"));
  Mgr()->Update(1.0f / 60);
  EXPECT_EQ(sfx->GetState(), SoundBank::kReady);
  EXPECT_EQ(Streamer()->NumRequests(), 0u);

  // Unknown names do nothing; LoadBank moves the bank to the end of the list.
  Mgr()->LoadBank(Crc32("nothing"));
  Mgr()->UnloadBank(Crc32("nothing"));
  EXPECT_EQ(Mgr()->Banks().back(), sfx);
  Mgr()->LoadBank(Crc32("music"));
  EXPECT_EQ(Mgr()->Banks().back(), music);
  EXPECT_EQ(Mgr()->Banks().size(), 2u);

  // Unloaded at once, and loaded again from the disc.
  Mgr()->UnloadBank(Crc32("sfx"));
  Mgr()->UnloadBank(Crc32("music"));
  EXPECT_EQ(sfx->GetState(), SoundBank::kIdle);
  EXPECT_EQ(music->GetState(), SoundBank::kIdle);
  EXPECT_EQ(FreePlayers(), 6);  // what they held is free again
  // The old bank pointers aren't used after the flush; LoadReady adds the bank again and looks it
  // up anew.
  Mgr()->Flush();
  Mgr()->Init();
  LoadReady("sfx", "data/sound/sfx");
  EXPECT_EQ(reads.count.load(), 2);
}

TEST_F(SoundBankTest, UnloadingWhileTheReadIsQueuedWithdrawsIt) {
  StartReads reads("data/sound/sfx.brsar");
  Mgr()->AddBank(Crc32("sfx"), false, false, "data/sound/sfx");
  SoundBank* sfx = Mgr()->GetBank(Crc32("sfx"));
  Streamer()->SetCellMode(1);  // only high-priority reads are taken: the bank's waits
  Mgr()->LoadBank(Crc32("sfx"));
  Mgr()->Update(1.0f / 60);
  // Gives the streamer a chance to take the read, so the request still counted below was really
  // held back by the cell mode.
  StreamMgr::Update(0);
  ASSERT_EQ(sfx->GetState(), SoundBank::kLoading);
  ASSERT_EQ(Streamer()->NumRequests(), 1u);
  Mgr()->UnloadBank(Crc32("sfx"));
  EXPECT_EQ(sfx->GetState(), SoundBank::kIdle);
  EXPECT_EQ(Streamer()->NumRequests(), 0u);
  // The streamer is shared by the whole test program, so the mode must go back. It also lets the
  // frames below carry out any request that was left behind, which would show in the read count.
  Streamer()->SetCellMode(0);
  for (int i = 0; i < 20; ++i) {
    StreamMgr::Update(0);
    Mgr()->Update(1.0f / 60);
  }
  EXPECT_EQ(sfx->GetState(), SoundBank::kIdle);
  EXPECT_EQ(reads.count.load(), 0);

  // The same bank can be loaded after a withdrawal, and the single read counted is this one.
  Mgr()->LoadBank(Crc32("sfx"));
  ASSERT_TRUE(Pump([&] { return sfx->GetState() == SoundBank::kReady; }, true));
  EXPECT_EQ(reads.count.load(), 1);
}

TEST_F(SoundBankTest, AReadUnderWayLandsInItsOwnBufferAndSetsNothingUp) {
  // Freed or destroyed while the drive holds the read: the buffer is freed only when the
  // read has landed (the heap poisons freed blocks, so a late write would show), and the
  // bank, or the one built in its place, is left alone.
  for (int destroy = 0; destroy < 2; ++destroy) {
    SCOPED_TRACE(destroy ? "destroyed" : "freed");
    Mgr()->AddBank(Crc32("sfx"), false, false, "data/sound/sfx");
    SoundBank* sfx = Mgr()->GetBank(Crc32("sfx"));
    // The drive is held before the load is asked for, so the read can't finish before the bank is
    // freed or destroyed.
    DVDTest_HoldDrive(true);
    Mgr()->LoadBank(Crc32("sfx"));
    Mgr()->Update(1.0f / 60);
    // Waits until the drive is busy, since a read still in the queue would simply be withdrawn, as
    // in the test above.
    ASSERT_TRUE(Pump([] { return DVDGetDriveStatus() == DVD_STATUS_BUSY; }));  // taken by the reader
    EXPECT_EQ(Streamer()->NumRequests(), 1u);
    if (destroy) {
      Mgr()->Flush();
      Mgr()->Init();
      Mgr()->AddBank(Crc32("sfx"), false, false, "data/sound/sfx");
      // The flush ended the old bank, so the pointer is fetched again for the one built under the
      // same name.
      sfx = Mgr()->GetBank(Crc32("sfx"));
    } else {
      Mgr()->UnloadBank(Crc32("sfx"));
    }
    EXPECT_EQ(sfx->GetState(), SoundBank::kIdle);
    DVDTest_HoldDrive(false);
    // Sound frames run as well, so a bank wrongly set up by the late read would show in the state
    // and the player count.
    ASSERT_TRUE(Pump([] { return Streamer()->NumRequests() == 0; }, true));
    EXPECT_EQ(sfx->GetState(), SoundBank::kIdle);
    EXPECT_EQ(FreePlayers(), 6);  // none was taken
    Mgr()->Flush();
    Mgr()->Init();
  }
}

TEST_F(SoundBankTest, AFifthMemoryBankFindsNoArchiveUntilAnotherIsUnloaded) {
  const char* names[] = {"m1", "m2", "m3", "m4"};
  // Banks are told apart by name, so four of them over one file take four memory archives.
  for (const char* n : names) LoadReady(n, "data/sound/sfx");
  Mgr()->AddSound(Crc32("blip"), 1, Crc32(), Crc32("m2"), false, "blip", Crc32(), 0.0f, 0.0f);

  Mgr()->AddBank(Crc32("m5"), false, false, "data/sound/voice");
  SoundBank* fifth = Mgr()->GetBank(Crc32("m5"));
  Mgr()->LoadBank(Crc32("m5"));
  // Waits for any state past loading, so a bank that wrongly became ready fails the next check at
  // once instead of running into the time limit.
  ASSERT_TRUE(Pump(
      [&] { return fifth->GetState() != SoundBank::kRequested && fifth->GetState() != SoundBank::kLoading; }, true));
  EXPECT_EQ(fifth->GetState(), SoundBank::kIdle);
  EXPECT_TRUE(mCapture->Contains("SoundBank data/sound/voice.brsar"));
  EXPECT_TRUE(mCapture->Contains("finds no free memory archive"));

  // The others play on.
  Mgr()->Play(Crc32("blip"));
  Mgr()->Update(1.0f / 60);
  EXPECT_FALSE(Silent(Pull(2000)));

  Mgr()->UnloadBank(Crc32("m1"));
  Mgr()->LoadBank(Crc32("m5"));
  ASSERT_TRUE(Pump([&] { return fifth->GetState() == SoundBank::kReady; }, true));
  EXPECT_EQ(Mgr()->GetBank(Crc32("m1"))->GetState(), SoundBank::kIdle);
}

TEST_F(SoundBankTest, MissingAndBadArchivesLeaveTheBankIdle) {
  struct Case {
    bool streamed;
    const char* file;
    const char* line;
  };
  // A memory bank tells a missing file from a bad one; a streamed bank reports the same line for
  // both.
  const Case cases[] = {
      {false, "data/sound/none", "has no file on the disc"},
      {true, "data/sound/none", "cannot open its archive"},
      {false, "data/sound/bad", "holds no valid archive"},
      {true, "data/sound/bad", "cannot open its archive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The streamed cases expect the same text, so what the case before printed has to go first.
    mCapture->Clear();
    const Crc32 name(c.line);
    Mgr()->AddBank(name, c.streamed, false, c.file);
    SoundBank* bank = Mgr()->GetBank(name);
    Mgr()->LoadBank(name);
    // LoadBank marks the bank as requested at once, so the idle state awaited here is the one
    // after the failure.
    ASSERT_TRUE(Pump([&] { return bank->GetState() == SoundBank::kIdle; }, true));
    EXPECT_TRUE(mCapture->Contains(c.line)) << mCapture->Text();
  }
  EXPECT_EQ(FreePlayers(), 6);  // nothing was kept
}
