// The sound manager over the test disc's banks and the mixer in buffer mode.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/job.h"
#include "core/qornqueue.h"
#include "platform/audio/ax.h"
#include "resources/db.h"
#include "resources/descmgr.h"
#include "sound/sounddesc.h"
#include "sound/soundgroup.h"
#include "tests/sound/soundtestutil.h"

using namespace soundtest;

namespace {

using Corvanth::Sound::SoundDucker;
using Corvanth::Sound::SoundGroup;
using Corvanth::Sound::SoundListener;
using Corvanth::Sound::SoundSettingsDesc;

// Passed to Crc32::FromValue where a test registers the effects group itself, so the group and the
// sounds filed under it share one key.
constexpr u32 kEffects = 0xC48F3A34;  // the effects group ("sfx")

// The record the test's "soundsettings" parser stores.
SoundSettingsDesc gSettings;

// Stores gSettings whatever the XML says, so a test fills the record in code and its descriptor
// text needs just an empty element. The section is skipped so that reading goes on after it, and
// the return value is the same type number that RegisterType is given.
int ParseSettings(XML* xml, void* record) {
  std::memcpy(record, &gSettings, sizeof gSettings);
  XML_SkipSection(xml);
  return (int)Str_Crc32("soundsettings");
}

// The effects bank ready, its blip (a short one-shot) and hum (a loop) defined.
class SoundMgrTest : public SoundFixture {
 protected:
  // The sounds are defined before their bank is loaded, and Pump then waits until the bank is
  // ready, because CreateEmitter returns null before that. With a group passed in, both sounds
  // belong to it and follow its pauses and volume. A failed ASSERT here leaves this helper but not
  // the calling test.
  void LoadEffects(Crc32 group = Crc32()) {
    Mgr()->AddBank(Crc32("sfx"), false, false, "data/sound/sfx");
    Mgr()->AddSound(Crc32("blip"), 1, group, Crc32("sfx"), false, "blip", Crc32(), 0.0f, 0.0f);
    Mgr()->AddSound(Crc32("hum"), 2, group, Crc32("sfx"), false, "hum", Crc32(), 10.0f, 20.0f);
    Mgr()->LoadBank(Crc32("sfx"));
    ASSERT_TRUE(Pump([] { return Mgr()->GetBank(Crc32("sfx"))->IsReady(); }, true));
  }
};

}  // namespace

TEST_F(SoundMgrTest, OutputModesMapOntoTheLibrary) {
  struct Case {
    s32 mode;
    u32 library;
  };
  // The order matters: 5 and -1 are no modes, so they must leave what the case before them set.
  // Surround comes just ahead of them and differs from the first two results, which shows that
  // neither falls back to stereo or mono.
  const Case cases[] = {{1, nw4r::snd::OUTPUT_MODE_STEREO},
                        {0, nw4r::snd::OUTPUT_MODE_MONO},
                        {2, nw4r::snd::OUTPUT_MODE_SURROUND},
                        {5, nw4r::snd::OUTPUT_MODE_SURROUND},  // unchanged
                        {-1, nw4r::snd::OUTPUT_MODE_SURROUND}};
  for (const Case& c : cases) {
    Mgr()->SetOutputMode((SoundMgr::OutputMode)c.mode);
    EXPECT_EQ(nw4r::snd::SoundSystem::GetOutputMode(), c.library) << c.mode;
  }
  // The output mode belongs to the library and outlives this test, so stereo is put back for the
  // tests that follow.
  Mgr()->SetOutputMode(SoundMgr::kOutputStereo);
}

TEST_F(SoundMgrTest, InitQueuesTheDialogueFileAndLoadsTheAlwaysLoadedBanksInListOrder) {
  JobLib_Flush();
  // Init queues the language's dialogue file in the database, so the database has to exist before
  // Init runs.
  DB_New(nullptr, nullptr);
  ASSERT_NE(DB_pDB, nullptr);
  // Starts from an empty bank list, so that the order checked below holds just the three banks
  // added here.
  Mgr()->Flush();
  SCSetLanguage(SC_LANG_GERMAN);
  // The second flag asks Init to load the bank: a and c have it and end up requested, while b
  // stays idle.
  Mgr()->AddBank(Crc32("a"), true, true, "data/sound/music");
  Mgr()->AddBank(Crc32("b"), false, false, "data/sound/sfx");
  Mgr()->AddBank(Crc32("c"), false, true, "data/sound/voice");
  // Drops earlier console text, so that the message looked for below can only come from this Init.
  mCapture->Clear();
  Mgr()->Init();
  EXPECT_TRUE(Mgr()->IsInitialised());

  DBFileQEntry queued;
  ASSERT_EQ(DB_Pending(), 1u);
  // Peeking leaves the entry in the queue. With one file pending, the last entry is the one that
  // Init added.
  ASSERT_TRUE(Queue_PeekLast(DB_pDB->mpDatabase->queue, &queued));
  EXPECT_STREQ(queued.name, "data/scripts/dlg_ger.ddf");
  EXPECT_EQ(queued.group, 10);

  std::vector<Crc32> order;
  for (const SoundBank* b : Mgr()->Banks()) order.push_back(b->GetName());
  // The list does not follow the order of the calls: b was added second but stands first, ahead of
  // a and c.
  EXPECT_EQ(order, (std::vector<Crc32>{Crc32("b"), Crc32("a"), Crc32("c")}));
  EXPECT_EQ(Mgr()->GetBank(Crc32("a"))->GetState(), SoundBank::kRequested);
  EXPECT_EQ(Mgr()->GetBank(Crc32("b"))->GetState(), SoundBank::kIdle);
  EXPECT_EQ(Mgr()->GetBank(Crc32("c"))->GetState(), SoundBank::kRequested);
  // This disc has no settings record yet.
  EXPECT_TRUE(mCapture->Contains("no \"soundsettings\" record"));
  // A missing settings record is reported but does not stop Init; it leaves the manager without
  // groups and duckers.
  EXPECT_EQ(Mgr()->GroupMask(), 0u);
  EXPECT_TRUE(Mgr()->Duckers().empty());

  DB_Delete();
  JobLib_Flush();
}

TEST_F(SoundMgrTest, InitRegistersTheSettingsGroupsAndDuckers) {
  std::memset(&gSettings, 0, sizeof gSettings);
  gSettings.groupCount = 200;  // more than the record holds: the first 10
  // "dialog" is the voice group's name.
  const char* names[] = {"crowd", "dialog", "sfx", "music", "g5", "g6", "g7", "g8", "g9", "g10"};
  for (int i = 0; i < 10; ++i) {
    gSettings.groups[i].name = Crc32(names[i]);
    std::snprintf(gSettings.groups[i].category, sizeof gSettings.groups[i].category, "%s category", names[i]);
  }
  // The field is filled to its last byte, so a reader that trusts a terminator would run on into
  // the next field.
  std::memset(gSettings.groups[0].category, 'c', sizeof gSettings.groups[0].category);  // no terminator
  gSettings.duckerCount = 2;
  // Upper case on purpose: group names are matched without regard to case, so this still finds
  // "crowd".
  std::snprintf(gSettings.duckers[0].source, 64, "CROWD|dialog");
  std::snprintf(gSettings.duckers[0].dest, 64, "sfx  music|unknown");
  gSettings.duckers[0].factor = 0.5f;
  gSettings.duckers[0].attack = 0.2f;
  gSettings.duckers[0].release = 1.0f;
  // This ducker matches no group, yet it is still registered, with an empty source list. Its name
  // also fills the whole field, so reading has to stop at the field's end.
  std::memset(gSettings.duckers[1].source, 'x', 64);  // no terminator, no such group
  gSettings.duckers[1].attack = gSettings.duckers[1].release = 1.0f;

  DescMgr::Create(0x80000);
  // The type must be known before AddXML, which needs its parser to turn the element into a
  // record. The record in turn has to be there before Init looks for it.
  DescMgr::RegisterType((int)Str_Crc32("soundsettings"), "soundsettings", ParseSettings, nullptr,
                        sizeof(SoundSettingsDesc), nullptr, 0, nullptr);
  const std::string text = "<?xml version=\"1.0\"?>\n<descriptors>\n<soundsettings/>\n</descriptors>\n";
  DescMgr::AddXML(text.data(), (int)text.size(), 1);
  Mgr()->Flush();
  mCapture->Clear();
  Mgr()->Init();
  EXPECT_FALSE(mCapture->Contains("soundsettings"));

  // The fixed three keep bits 1, 2 and 4; the others count on from bit 8.
  EXPECT_EQ(Mgr()->GetGroupByName(Crc32("crowd"))->GetBit(), 8u);
  EXPECT_EQ(Mgr()->GetGroupByName(Crc32("dialog"))->GetBit(), 4u);
  EXPECT_EQ(Mgr()->GetGroupByName(Crc32("sfx"))->GetBit(), 1u);
  EXPECT_EQ(Mgr()->GetGroupByName(Crc32("g10"))->GetBit(), 1u << 9);
  // Ten groups take the bits 0 to 9, which together make 0x3FF.
  EXPECT_EQ(Mgr()->GroupMask(), 0x3FFu);
  // The stored copy is cut short and terminated even though the record's field was not.
  EXPECT_STREQ(Mgr()->GetGroupByName(Crc32("crowd"))->GetCategory(), "ccccccccccccccc");
  EXPECT_STREQ(Mgr()->GetGroupByName(Crc32("g5"))->GetCategory(), "g5 category");
  // Spaces and bars both separate names, and empty parts between them are skipped. Music gives 2,
  // g5 gives 16 and g6 gives 32, so the result is 50; an unknown name adds nothing.
  EXPECT_EQ(Mgr()->GetGroupBit("voice|g5 g6||Music "), 0u | 2 | 16 | 32);  // no group is named "voice"

  ASSERT_EQ(Mgr()->Duckers().size(), 2u);
  const SoundDucker* d = Mgr()->Duckers()[0];
  // Sources come in the order of their bits, not of the text: "CROWD|dialog" yields dialog (4)
  // before crowd (8).
  EXPECT_EQ(d->Sources(), (std::vector<SoundGroup*>{Mgr()->GetGroup(4), Mgr()->GetGroup(8)}));
  EXPECT_TRUE(Mgr()->Duckers()[1]->Sources().empty());
  Mgr()->EnableDucking(0);
  EXPECT_EQ(d->IsDisabled(), 1u);
  // Any value but 0 enables, and the stored flag stays 0 or 1.
  Mgr()->EnableDucking(7);
  EXPECT_EQ(d->IsDisabled(), 0u);

  // Flush drops the groups while the descriptor manager still exists, so nothing but the sound
  // manager's own state is being tested here.
  Mgr()->Flush();
  EXPECT_EQ(Mgr()->GroupMask(), 0u);
  EXPECT_EQ(Mgr()->GetGroupByName(Crc32("crowd")), nullptr);
  DescMgr::Destroy();
}

TEST_F(SoundMgrTest, EmittersOnlyForKnownSoundsOfReadyBanks) {
  // The counter is static and shared by all emitters, so the test compares with its starting value
  // instead of assuming 0.
  const u32 live = SoundEmitter::g_SoundEmitterRefCount;
  Mgr()->Play(Crc32("nothing"));
  Mgr()->Play(Crc32("nothing"), Corvanth::Math::Vector3(1, 2, 3));
  EXPECT_EQ(Mgr()->CreateEmitter(Crc32("nothing")), nullptr);

  Mgr()->AddBank(Crc32("sfx"), false, false, "data/sound/sfx");
  Mgr()->AddSound(Crc32("blip"), 1, Crc32(), Crc32("sfx"), false, "blip", Crc32(), 0.0f, 0.0f);
  // The sound is known but its bank was never added, so creation has to cope with a failed bank
  // lookup.
  Mgr()->AddSound(Crc32("orphan"), 1, Crc32(), Crc32("unregistered"), false, "x", Crc32(), 0.0f, 0.0f);
  EXPECT_EQ(Mgr()->CreateEmitter(Crc32("blip")), nullptr);  // idle bank
  Mgr()->LoadBank(Crc32("sfx"));
  // One update moves the load along but does not finish it, which gives a bank that is neither
  // idle nor ready.
  Mgr()->Update(1.0f / 60);
  EXPECT_EQ(Mgr()->CreateEmitter(Crc32("blip")), nullptr);  // loading
  EXPECT_EQ(Mgr()->CreateEmitter(Crc32("orphan")), nullptr);
  EXPECT_EQ(SoundEmitter::g_SoundEmitterRefCount, live);
  // A refused creation must leave no entry in either list, as well as no live object.
  EXPECT_EQ(Mgr()->HeldEmitterCount() + Mgr()->ReleasedEmitterCount(), 0u);

  ASSERT_TRUE(Pump([] { return Mgr()->GetBank(Crc32("sfx"))->IsReady(); }, true));
  SoundEmitter* e = Mgr()->CreateEmitter(Crc32("blip"));
  ASSERT_NE(e, nullptr);
  EXPECT_FALSE(e->IsPlaying());  // made unstarted
  // A sound whose bank is unloaded plays nothing.
  Mgr()->UnloadBank(Crc32("sfx"));
  // The emitter was made while the bank was ready and outlives it. Start has to notice that the
  // bank is gone and leave the emitter stopped; Release then destroys it at once, since nothing is
  // playing.
  e->Start();
  EXPECT_FALSE(e->IsPlaying());
  e->Release();
  EXPECT_EQ(SoundEmitter::g_SoundEmitterRefCount, live);
}

TEST_F(SoundMgrTest, APlayedSoundReachesTheMixAndItsEmitterGoesAfterItEnded) {
  LoadEffects();
  const u32 live = SoundEmitter::g_SoundEmitterRefCount;
  EXPECT_TRUE(Silent(Pull(1000)));
  Mgr()->Play(Crc32("blip"));
  EXPECT_EQ(Mgr()->ReleasedEmitterCount(), 1u);  // released at once, still playing
  EXPECT_EQ(Mgr()->HeldEmitterCount(), 0u);
  Mgr()->Update(1.0f / 60);  // the bank's player starts it
  EXPECT_EQ(Mgr()->ReleasedEmitterCount(), 1u);
  EXPECT_FALSE(Silent(Pull(1000)));
  // At 800 samples for a sixtieth of a second, 0.12 s is 5760 samples. The 1000 pulled above and
  // these 8000 run well past that end.
  Pull(8000);  // the blip is 0.12 s long
  EXPECT_TRUE(Silent(Pull(1000)));
  // The end of the sound alone does not remove the emitter; the next Update finds it finished and
  // destroys it.
  EXPECT_EQ(Mgr()->ReleasedEmitterCount(), 1u);
  Mgr()->Update(1.0f / 60);
  EXPECT_EQ(Mgr()->ReleasedEmitterCount(), 0u);
  EXPECT_EQ(SoundEmitter::g_SoundEmitterRefCount, live);
}

TEST_F(SoundMgrTest, StopAllLeavesHeldEmittersStoppedUntilTheyAreReleased) {
  LoadEffects();
  const u32 live = SoundEmitter::g_SoundEmitterRefCount;
  SoundEmitter* held = Mgr()->CreateEmitter(Crc32("hum"));
  ASSERT_NE(held, nullptr);
  held->Start();
  Mgr()->Play(Crc32("hum"));  // released while it loops
  // A fade is left running so that StopAll has one to drop; a fade kept past this point would go
  // on changing an emitter that the manager no longer lists.
  Mgr()->FadeEmitter(held, 0.5f, -0.1f, false);
  Mgr()->Update(1.0f / 60);
  EXPECT_FALSE(Silent(Pull(1000)));

  Mgr()->StopAll();
  EXPECT_EQ(Mgr()->HeldEmitterCount(), 0u);
  EXPECT_EQ(Mgr()->GetFade(held), nullptr);
  EXPECT_FALSE(held->IsFading());
  EXPECT_FALSE(held->IsPlaying());
  held->Start();  // cut loose: it never plays again
  EXPECT_FALSE(held->IsPlaying());
  Pull(2000);  // the library's stop fade
  Mgr()->Update(1.0f / 60);
  EXPECT_TRUE(Silent(Pull(1000)));
  EXPECT_EQ(Mgr()->ReleasedEmitterCount(), 0u);  // its sound was stopped, so it went
  // Just the held emitter is left. StopAll took it off the manager's list, but the object belongs
  // to its holder until Release.
  EXPECT_EQ(SoundEmitter::g_SoundEmitterRefCount, live + 1);
  held->Release();
  EXPECT_EQ(SoundEmitter::g_SoundEmitterRefCount, live);
}

TEST_F(SoundMgrTest, FlushWhileSoundsPlayGivesEverythingBack) {
  LoadEffects();
  Mgr()->AddBank(Crc32("music"), true, false, "data/sound/music");
  Mgr()->AddSound(Crc32("track"), 1, Crc32(), Crc32("music"), true, "~track", Crc32(), 0.0f, 0.0f);
  Mgr()->LoadBank(Crc32("music"));
  // A single update is enough for this bank, unlike the effects bank: the count of 2 below holds
  // only if "track" got its emitter too.
  Mgr()->Update(1.0f / 60);
  const u32 live = SoundEmitter::g_SoundEmitterRefCount;
  Mgr()->Play(Crc32("hum"));
  Mgr()->Play(Crc32("track"));
  Mgr()->Update(1.0f / 60);
  Pull(4000);
  EXPECT_EQ(Mgr()->ReleasedEmitterCount(), 2u);
  // No StopAll and no Update come first: Flush itself has to stop the sounds, destroy their
  // emitters and give back the mixer's voices.
  Mgr()->Flush();
  EXPECT_EQ(SoundEmitter::g_SoundEmitterRefCount, live);
  EXPECT_TRUE(Mgr()->Banks().empty());
  EXPECT_EQ(AXVoicesInUse(), 0u);
  EXPECT_TRUE(Silent(Pull(1000)));
}

TEST_F(SoundMgrTest, NestedPausesOfTheGroups) {
  EXPECT_EQ(Mgr()->RegisterGroup(Crc32::FromValue(kEffects), "sfx"), 1u);
  // The pauses work through groups, so the sounds must be filed under the group registered above.
  LoadEffects(Crc32::FromValue(kEffects));
  SoundEmitter* hum = Mgr()->CreateEmitter(Crc32("hum"));
  ASSERT_NE(hum, nullptr);
  hum->Start();
  Mgr()->Update(1.0f / 60);
  EXPECT_FALSE(Silent(Pull(1000)));

  // Pauses are counted: two calls need two resumes, so the first resume below leaves a count of 1
  // and silence.
  Mgr()->PauseAllSounds();
  Mgr()->PauseAllSounds();
  Pull(200);  // the volume ramp of the pause
  EXPECT_TRUE(Silent(Pull(1000)));
  Mgr()->ResumeAllSounds();
  EXPECT_EQ(Mgr()->PauseCount(), 1u);
  EXPECT_TRUE(Silent(Pull(1000)));
  Mgr()->ResumeAllSounds();
  EXPECT_FALSE(Silent(Pull(1000)));

  // Masked groups, outside the count: bit 2 names no registered group.
  Mgr()->PauseGroup(2);
  EXPECT_FALSE(Silent(Pull(1000)));
  // The mask 3 holds the registered bit 1 and the unknown bit 2; the unknown one must not keep the
  // effects group from pausing.
  Mgr()->PauseGroup(1 | 2);
  Pull(200);
  EXPECT_TRUE(Silent(Pull(1000)));
  // Every bit is set, so the group resumes whichever bit it has, and bits without a group are
  // passed over.
  Mgr()->ResumeGroup(~0u);
  EXPECT_FALSE(Silent(Pull(1000)));
  hum->Stop();
  hum->Release();
}

TEST_F(SoundMgrTest, FadesEndAtTheirTarget) {
  LoadEffects();
  struct Case {
    float start, target, rate;
    bool stop;
    int frames;  // updates until the fade has ended
  };
  // The frame count is the distance over the rate at 60 updates a second: from 0.2 to 1.0 is 0.8,
  // which at 1.6 a second takes 0.5 s, or 30 updates.
  const Case cases[] = {
      {0.5f, 0.5f, 0.0f, false, 1},   // rate 0 at the target: the next update
      {0.8f, 0.0f, -0.8f, true, 60},  // one second down, then stopped
      {0.2f, 1.0f, 1.6f, false, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    SoundEmitter* e = Mgr()->CreateEmitter(Crc32("hum"));
    ASSERT_NE(e, nullptr);
    e->Start();
    e->SetVolume(c.start);
    // FadeEmitter is called directly, so the flag is raised by hand; otherwise the later check
    // that it was cleared could pass without proving anything.
    e->SetFading(true);
    Mgr()->FadeEmitter(e, c.target, c.rate, c.stop);
    for (int i = 0; i < c.frames - 1; ++i) Mgr()->Update(1.0f / 60);
    EXPECT_NE(Mgr()->GetFade(e), nullptr);
    // The last step is slightly longer than a frame, so that rounding in the summed steps cannot
    // leave the fade just short of its target.
    Mgr()->Update(1.0f / 60 + 1e-5f);
    EXPECT_EQ(Mgr()->GetFade(e), nullptr);
    EXPECT_FALSE(e->IsFading());
    // Compared exactly: the fade must land on the target itself, although the longer last step
    // would carry it past.
    EXPECT_EQ(e->GetVolume(), c.target);
    EXPECT_EQ(e->IsPlaying(), !c.stop);
    e->Stop();
    e->Release();
  }
}

TEST_F(SoundMgrTest, PositionalEmittersStaySilentWithoutAListener) {
  Mgr()->RegisterGroup(Crc32::FromValue(kEffects), "sfx");  // its update hands the volume down
  LoadEffects(Crc32::FromValue(kEffects));
  SoundEmitter* e = Mgr()->CreateEmitter(Crc32("hum"), Corvanth::Math::Vector3(15, 0, 0));
  ASSERT_NE(e, nullptr);
  e->Start();
  Mgr()->Update(1.0f / 60);
  // A positional emitter starts at attenuation 0 and gets another value only from a listener, so
  // without one it plays unheard.
  EXPECT_EQ(e->GetAttenuation(), 0.0f);
  Pull(200);
  EXPECT_TRUE(Silent(Pull(1000)));

  SoundListener ear(Corvanth::Math::Vector3(0, 0, 0), Corvanth::Math::Vector3(0, 0, 1),
                    Corvanth::Math::Vector3(0, 1, 0), Corvanth::Math::Vector3());
  Mgr()->AddListener(&ear);
  Mgr()->Update(1.0f / 60);
  // At distance 15 the result is (20 - 15) / (20 - 10) = 0.5.
  EXPECT_FLOAT_EQ(e->GetAttenuation(), 0.5f);  // halfway between fall-off 10 and 20
  EXPECT_FALSE(Silent(Pull(1000)));
  Mgr()->RemoveListener(&ear);
  // The second removal finds the listener already gone and must do nothing.
  Mgr()->RemoveListener(&ear);
  e->Stop();
  e->Release();
}

TEST_F(SoundMgrTest, PoolsHandOutEachEntryOnce) {
  // Each loop takes entries until the pool answers null, so the sizes checked below are the full
  // capacities.
  std::vector<nw4r::snd::SoundArchivePlayer*> players;
  while (auto* p = Mgr()->RequestArchivePlayer()) players.push_back(p);
  std::vector<nw4r::snd::MemorySoundArchive*> memory;
  while (auto* a = Mgr()->RequestSoundArchive()) memory.push_back(a);
  std::vector<nw4r::snd::DvdSoundArchive*> disc;
  while (auto* a = Mgr()->RequestDVDSoundArchive()) disc.push_back(a);
  std::vector<nw4r::snd::SoundHeap*> heaps;
  while (auto* h = Mgr()->RequestSoundHeap()) heaps.push_back(h);
  EXPECT_EQ(players.size(), 6u);
  EXPECT_EQ(memory.size(), 4u);
  EXPECT_EQ(disc.size(), 4u);
  EXPECT_EQ(heaps.size(), 5u);
  for (auto* h : heaps) EXPECT_EQ(h->GetFreeSize(), SoundMgr::kSoundHeapSize);

  nw4r::snd::SoundArchivePlayer stranger;
  // If this freed an entry by mistake, the request on the next line would succeed instead of
  // returning null.
  Mgr()->ReleaseArchivePlayer(&stranger);  // held by no entry: nothing
  EXPECT_EQ(Mgr()->RequestArchivePlayer(), nullptr);
  Mgr()->ReleaseArchivePlayer(players[3]);
  // With the rest of the pool in use, the one freed entry is the only one that can be handed out.
  EXPECT_EQ(Mgr()->RequestArchivePlayer(), players[3]);

  // players[3] was requested again above, so each pointer in the list is held and goes back
  // exactly once.
  for (auto* p : players) Mgr()->ReleaseArchivePlayer(p);
  for (auto* a : memory) Mgr()->ReleaseSoundArchive(a);
  for (auto* a : disc) Mgr()->ReleaseDVDSoundArchive(a);
  for (auto* h : heaps) Mgr()->ReleaseSoundHeap(h);
}
