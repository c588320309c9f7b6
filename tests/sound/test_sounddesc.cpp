// The sound descriptors, the definition and group registries, the groups' volumes and
// the duckers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "sound/soundgroup.h"
#include "platform/os/reportfile.h"
#include "sound/soundinfo.h"
#include "tests/sound/soundtestutil.h"

using namespace soundtest;

namespace {

using Corvanth::Sound::SoundBankDesc;
using Corvanth::Sound::SoundGroup;
using Corvanth::Sound::SoundInfo;

// Every test starts from a flushed sound manager whose Init found no descriptors.
class SoundDescTest : public SoundDescFixture {
 protected:
  static void AddBody(const std::string& body) {
    Add("<?xml version=\"1.0\"?>\n<descriptors>\n" + body + "\n</descriptors>\n");
  }
  // An emitter of a sound of the named group, without a bank: it counts for the
  // group's duckers as long as it exists.
  static SoundEmitter* GroupEmitter(const char* group) {
    Mgr()->AddSound(Crc32(group), 1, Crc32(group), Crc32("none"), false, "", Crc32(), 0.0f, 0.0f);
    SoundInfo* info = Mgr()->GetSoundInfo(Crc32(group));
    info->MakeReady();
    return new SoundEmitter(*info, nullptr, nullptr, nullptr);
  }
  static float Ducking(const char* group) { return Mgr()->GetGroupByName(Crc32(group))->GetDuckingLevel(); }
};

}  // namespace

TEST_F(SoundDescTest, TheDiscFileRegistersBanksSoundsGroupsAndTheDucker) {
  InitFromDisc();
  ASSERT_EQ(Mgr()->Banks().size(), 4u);
  const SoundBank* sfx = Mgr()->GetBank(Crc32("sfx"));
  ASSERT_NE(sfx, nullptr);
  EXPECT_TRUE(sfx->IsAlwaysLoaded());
  EXPECT_EQ(sfx->GetState(), SoundBank::kRequested);  // Init loads it
  // The music and the voices are always loaded too (the music stays on the disc, streamed).
  EXPECT_TRUE(Mgr()->GetBank(Crc32("music"))->IsStreamed());
  EXPECT_TRUE(Mgr()->GetBank(Crc32("music"))->IsAlwaysLoaded());
  EXPECT_EQ(Mgr()->GetBank(Crc32("voice"))->GetState(), SoundBank::kRequested);
  EXPECT_EQ(Mgr()->GetBank(Crc32("ambience"))->GetState(), SoundBank::kIdle);  // loaded by a zone

  const SoundInfo* blip = Mgr()->GetSoundInfo(Crc32("blip"));
  ASSERT_NE(blip, nullptr);
  EXPECT_EQ(blip->GetSoundNumber(), 1u);
  EXPECT_EQ(blip->GetGroupName(), Crc32("sfx"));
  EXPECT_EQ(blip->GetBank(), sfx);
  EXPECT_FALSE(blip->IsStreamed());
  EXPECT_EQ(blip->GetFalloffStart(), 0.0f);  // none given
  EXPECT_EQ(blip->GetFalloffEnd(), 0.0f);
  const SoundInfo* hum = Mgr()->GetSoundInfo(Crc32("hum"));
  EXPECT_EQ(hum->GetFalloffStart(), 2.0f);
  EXPECT_EQ(hum->GetFalloffEnd(), 10.0f);
  const SoundInfo* track = Mgr()->GetSoundInfo(Crc32("track"));
  ASSERT_NE(track, nullptr);
  EXPECT_TRUE(track->IsStreamed());
  EXPECT_EQ(track->GetGroupName(), Crc32("music"));

  // The settings: the three fixed groups and "dialog" ducking "music".
  EXPECT_EQ(Mgr()->GroupMask(), 7u);
  EXPECT_STREQ(Mgr()->GetGroupByName(Crc32("sfx"))->GetCategory(), "effects");
  ASSERT_EQ(Mgr()->Duckers().size(), 1u);
  EXPECT_EQ(Mgr()->Duckers()[0]->Sources(), std::vector<SoundGroup*>{Mgr()->GetGroupByName(Crc32("dialog"))});
  const auto* settings = static_cast<const Corvanth::Sound::SoundSettingsDesc*>(
      DescMgr::FindID(Str_Crc32("soundsettings"), (int)Str_Crc32("soundsettings")));
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->soundBankMem.get(), 512000u);
  EXPECT_STREQ(settings->file, "data/sound/sound.txt");
  EXPECT_EQ(settings->duckers[0].attack.get(), 0.2f);
  EXPECT_EQ(settings->duckers[0].release.get(), 1.0f);
}

TEST_F(SoundDescTest, TheDialogueFilesDefineVoiceLinesWithSubtitles) {
  for (const char* file : {"data/scripts/dlg_usa.ddf", "data/scripts/dlg_ger.ddf"}) {
    SCOPED_TRACE(file);
    Mgr()->Flush();
    Add(DiscText(file));
    const SoundInfo* hello = Mgr()->GetSoundInfo(Crc32("vo_hello"));
    ASSERT_NE(hello, nullptr);
    EXPECT_EQ(hello->GetGroupName(), Crc32("dialog"));
    EXPECT_EQ(hello->GetSubtitle(), Crc32("sub_hello"));
    EXPECT_EQ(hello->GetBankName(), Crc32("voice"));
  }
}

TEST_F(SoundDescTest, SoundRowsKeepTheirGroupAndTheFirstDefinition) {
  AddBody(R"(<sfxbanks name="b"><sfxbank name="SFX" file="data/sound/sfx" alwaysloaded="yes"/></sfxbanks>
<sounds name="s">
  <sound name="loose" bank="sfx" cue="x" id="4"/>
  <group name="Music"><sound name="first" bank="sfx" cue="~Stream" id="2" subtitle="Line"/></group>
  <sound name="after" bank="sfx" cue="y" falloffstart="1.5" falloffend="3"/>
  <sound name="first" bank="other" cue="z" id="9"/>
  <extra><sound name="hidden" bank="sfx" cue="h"/></extra>
</sounds>
<sounds name="empty"/>
<soundbank name="cues"><cue name="a" file="one.wav"/><cue name="b" file="two.wav"/></soundbank>)");
  ASSERT_EQ(Mgr()->Banks().size(), 1u);
  EXPECT_EQ(Mgr()->GetBank(Crc32("sfx"))->GetName(), Crc32("sfx"));  // names are lower-cased
  EXPECT_TRUE(Mgr()->GetBank(Crc32("sfx"))->IsAlwaysLoaded());

  EXPECT_EQ(Mgr()->GetSoundInfo(Crc32("loose"))->GetGroupName(), Crc32());  // before any group
  const SoundInfo* first = Mgr()->GetSoundInfo(Crc32("first"));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetSoundNumber(), 2u);  // the second "first" was ignored
  EXPECT_EQ(first->GetBankName(), Crc32("sfx"));
  EXPECT_TRUE(first->IsStreamed());
  EXPECT_EQ(first->GetSubtitle(), Crc32("line"));
  const SoundInfo* after = Mgr()->GetSoundInfo(Crc32("after"));
  EXPECT_EQ(after->GetGroupName(), Crc32("music"));  // "/group" keeps the group
  EXPECT_EQ(after->GetFalloffStart(), 1.5f);
  EXPECT_EQ(after->GetSoundNumber(), 0u);
  EXPECT_EQ(Mgr()->GetSoundInfo(Crc32("hidden")), nullptr);  // inside an unknown element
  // Both parsed types are found by name, with their one-byte records.
  EXPECT_NE(DescMgr::FindName("s", (int)Str_Crc32("sounds")), nullptr);
  EXPECT_NE(DescMgr::FindName("b", (int)Str_Crc32("sfxbanks")), nullptr);

  const auto* cues = static_cast<const SoundBankDesc*>(DescMgr::FindName("cues", (int)Str_Crc32("soundbank")));
  ASSERT_NE(cues, nullptr);
  ASSERT_EQ(cues->cueCount.get(), 2u);
  EXPECT_EQ(cues->cues[1].name.get(), Crc32("b").Value());
  EXPECT_STREQ(cues->cues[1].file, "two.wav");
}

// A bank file or a sound file with thousands of extra rows: what fits in the sound heap is
// kept, the rest is refused with one console line naming the file, and the game goes on.
TEST_F(SoundDescTest, RowsBeyondTheSoundHeapAreRefusedWithOneLineNamingTheFile) {
  struct Case {
    const char* file;
    const char* open;
    const char* row;
    const char* close;
  } cases[] = {{"data/scripts/sndbnk.ddf", "<sfxbanks name=\"many\">", "<sfxbank name=\"bank%d\" file=\"data/sound/b%d\"/>",
                "</sfxbanks>"},
               {"data/scripts/dlg_usa.ddf", "<sounds name=\"many\">",
                "<sound name=\"line%d\" bank=\"voice\" cue=\"~a_rather_long_cue_name_%d\" id=\"1\"/>", "</sounds>"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Mgr()->Flush();
    mCapture->Clear();
    std::string body = c.open;
    char row[256];
    for (int i = 0; i < 40000; ++i) {
      std::snprintf(row, sizeof row, c.row, i, i);
      body += row;
      body += "\n";
    }
    body += c.close;
    {
      ReportFileScope named(c.file);
      EXPECT_NO_THROW(AddBody(body));
    }
    EXPECT_EQ(mCapture->Count(c.file), 1) << mCapture->Text();
    EXPECT_TRUE(Mgr()->GetBank(Crc32("bank0")) || Mgr()->GetSoundInfo(Crc32("line0")));
  }
  Mgr()->Flush();
}

// The disc's bank file with thousands of extra banks whose archives are on the disc: the
// rows beyond the banks' share are refused with one line naming the file (not blamed on the
// disc), the file's own sounds still fit, and Init and play go on: the groups and the ducker
// are made and a sound of a loaded bank plays.
TEST_F(SoundDescTest, ExtraBankRowsLeaveRoomForTheSoundsAndPlay) {
  for (const int extra : {2000, 20000}) {
    SCOPED_TRACE(extra);
    Mgr()->Flush();
    mCapture->Clear();
    std::string text = DiscText("data/scripts/sndbnk.ddf");
    std::string rows;
    char row[160];
    for (int i = 0; i < extra; ++i) {
      std::snprintf(row, sizeof row, "<sfxbank name=\"extra%d\" file=\"data/sound/ambience\"/>\n", i);
      rows += row;
    }
    const size_t at = text.find("</sfxbanks>");
    ASSERT_NE(at, std::string::npos);
    text.insert(at, rows);
    {
      ReportFileScope named("data/scripts/sndbnk.ddf");
      ASSERT_NO_THROW(Add(text));
    }
    ASSERT_NO_THROW(Mgr()->Init());
    EXPECT_EQ(mCapture->Count("data/scripts/sndbnk.ddf"), 1) << mCapture->Text().substr(0, 2000);
    EXPECT_EQ(mCapture->Count("no room in the sound heap for bank"), 1);
    EXPECT_EQ(mCapture->Count("not on the disc"), 0);
    EXPECT_EQ(mCapture->Count("NO MEMORY"), 0) << mCapture->Text().substr(0, 2000);
    EXPECT_GT(Mgr()->Banks().size(), 100u);
    EXPECT_LT(Mgr()->Banks().size(), (size_t)extra);
    EXPECT_NE(Mgr()->GetSoundInfo(Crc32("gunshot")), nullptr);
    EXPECT_EQ(Mgr()->GroupMask(), 7u);
    EXPECT_EQ(Mgr()->Duckers().size(), 1u);
    SoundBank* sfx = Mgr()->GetBank(Crc32("sfx"));
    ASSERT_NE(sfx, nullptr);
    ASSERT_TRUE(Pump([sfx] { return sfx->GetState() == SoundBank::kReady; }, true));
    SoundEmitter* e = Mgr()->CreateEmitter(Crc32("blip"));
    ASSERT_NE(e, nullptr);
    e->Start();
    e->Release();
    Frames(2);
  }
  Mgr()->Flush();
}

TEST_F(SoundDescTest, FixedGroupsKeepTheirBitsAndOthersCountOn) {
  Mgr()->Flush();
  EXPECT_EQ(Mgr()->RegisterGroup(Crc32("crowd"), "crowd"), 8u);
  EXPECT_EQ(Mgr()->RegisterGroup(Crc32("dialog"), ""), 4u);
  EXPECT_EQ(Mgr()->RegisterGroup(Crc32("music"), ""), 2u);
  EXPECT_EQ(Mgr()->RegisterGroup(Crc32("sfx"), ""), 1u);
  EXPECT_EQ(Mgr()->RegisterGroup(Crc32("crowd"), "again"), 8u);  // registered already
  EXPECT_STREQ(Mgr()->GetGroupByName(Crc32("crowd"))->GetCategory(), "crowd");
  EXPECT_EQ(Mgr()->RegisterGroup(Crc32("wind"), "a category of 24 letters"), 16u);
  EXPECT_STREQ(Mgr()->GetGroupByName(Crc32("wind"))->GetCategory(), "a category of 2");  // cut to 15

  EXPECT_EQ(Mgr()->GetGroupBit("crowd|wind"), 24u);
  EXPECT_EQ(Mgr()->GetGroupBit("wind crowd"), 24u);
  EXPECT_EQ(Mgr()->GetGroupBit("crowd crowd|CROWD"), 8u);
  EXPECT_EQ(Mgr()->GetGroupBit(""), 0u);
  EXPECT_EQ(Mgr()->GetGroup(24), Mgr()->GetGroupByName(Crc32("crowd")));  // the lowest bit

  // Index 32 and on: registered by name, reached by no mask.
  for (int i = 5; i < 32; ++i) Mgr()->RegisterGroup(Crc32::FromValue(0x1000u + (u32)i), "");
  EXPECT_EQ(Mgr()->GroupMask(), 0xFFFFFFFFu);
  EXPECT_EQ(Mgr()->RegisterGroup(Crc32("late"), ""), 0u);
  ASSERT_NE(Mgr()->GetGroupByName(Crc32("late")), nullptr);
  EXPECT_EQ(Mgr()->GetGroupBit("late"), 0u);
  EXPECT_EQ(Mgr()->GetGroup(0), nullptr);
}

TEST_F(SoundDescTest, GroupsStartAtTheUserVolumesOfTheOptions) {
  InitFromDisc();
  Mgr()->RegisterGroup(Crc32("crowd"), "");
  // No game state: the options' defaults.
  EXPECT_EQ(Mgr()->GetGroup(1)->GetVolume(), 1.0f);
  EXPECT_EQ(Mgr()->GetGroup(2)->GetVolume(), 0.6f);
  EXPECT_EQ(Mgr()->GetGroup(4)->GetVolume(), 1.0f);
  EXPECT_EQ(Mgr()->GetGroup(8)->GetVolume(), 1.0f);

  // Emitters get their group's volume, the full one from the group's next update; an
  // emitter of a group that is not registered keeps 1.0.
  SoundEmitter* music = GroupEmitter("music");
  SoundEmitter* stray = GroupEmitter("nosuch");
  EXPECT_EQ(music->GetGroupVolume(), 0.6f);
  Mgr()->SetGlobalVolumeFactor(0.5f);
  EXPECT_FLOAT_EQ(music->GetGroupVolume(), 0.3f);
  Mgr()->SetGroupVolume(2 | 8, 0.8f);
  EXPECT_FLOAT_EQ(music->GetGroupVolume(), 0.4f);
  EXPECT_EQ(Mgr()->GetGroup(8)->GetVolume(), 0.8f);
  EXPECT_EQ(Mgr()->GetGroup(1)->GetVolume(), 1.0f);
  Frames(1);
  EXPECT_EQ(stray->GetGroupVolume(), 1.0f);
  delete music;
  delete stray;
}

TEST_F(SoundDescTest, ADuckerFollowsItsSourceEmitters) {
  InitFromDisc();  // "dialog" ducks "music" to 0.5: attack 0.2 s, release 1 s
  EXPECT_EQ(Ducking("music"), 1.0f);
  SoundEmitter* line = GroupEmitter("dialog");  // never started: it counts while it exists
  Frames(11);
  EXPECT_GT(Ducking("music"), 0.5f);
  Frames(1);
  EXPECT_NEAR(Ducking("music"), 0.5f, 1e-5f);
  Frames(30);
  EXPECT_EQ(Ducking("music"), 0.5f);
  EXPECT_EQ(Ducking("sfx"), 1.0f);
  EXPECT_EQ(Ducking("dialog"), 1.0f);

  delete line;
  Frames(30);  // half a second at 0.5 per second
  EXPECT_NEAR(Ducking("music"), 0.75f, 1e-4f);
  Frames(31);
  EXPECT_EQ(Ducking("music"), 1.0f);

  // Disabled duckers let the group rise, whatever the sources hold.
  line = GroupEmitter("dialog");
  Mgr()->EnableDucking(0);
  Frames(5);
  EXPECT_EQ(Ducking("music"), 1.0f);
  delete line;
}

TEST_F(SoundDescTest, TwoDuckersOnOneGroupTheSmallerLevelWins) {
  AddBody(R"(<soundsettings name="soundsettings">
  <group name="sfx"/><group name="music"/><group name="dialog"/>
  <ducker source="dialog" dest="music" factor="0.5" attack="0.2" release="1"/>
  <ducker source="sfx" dest="music|dialog" factor="0.25" attack="0" release="0"/>
</soundsettings>)");
  Mgr()->Flush();
  Mgr()->Init();
  ASSERT_EQ(Mgr()->Duckers().size(), 2u);
  SoundEmitter* line = GroupEmitter("dialog");
  Frames(20);
  EXPECT_NEAR(Ducking("music"), 0.5f, 1e-5f);
  SoundEmitter* shot = GroupEmitter("sfx");
  Frames(1);  // no attack time: at once
  EXPECT_EQ(Ducking("music"), 0.25f);
  EXPECT_EQ(Ducking("dialog"), 0.25f);
  delete shot;
  Frames(1);  // no release time: at once
  EXPECT_NEAR(Ducking("music"), 0.5f, 1e-5f);
  EXPECT_EQ(Ducking("dialog"), 1.0f);
  delete line;
}
