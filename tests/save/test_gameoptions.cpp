/*
 * Checks the options and settings records at two levels: the words they hold, and what a setter
 * does outside the record. A change to a record can reach the sound groups, the library's output
 * mode, the rumble flags in Sys_Inputs and the string files, so the tests set that shared state to
 * a known value, make one call, then read back both sides. The last two tests cover the language
 * and volume getters of GameState, which the sound layer reaches through installed calls. That
 * state is global, so tests that install calls or a game state take them out again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "core/job.h"
#include "platform/sc/sc.h"
#include "resources/db.h"
#include "save/gameoptions.h"
#include "save/gamesettings.h"
#include "save/gamestate.h"
#include "sound/soundgroup.h"
#include "sound/soundmgr.h"
#include "tests/save/savetestutil.h"

namespace {

using Corvanth::Sound::SoundMgr;
using Corvanth::Sound::SoundMgrSingleton;
using savetest::Words;

SoundMgr* Sound() { return SoundMgrSingleton::Instance(); }

// The user volume of the group at a bit index: the effects, music and voice groups,
// registered once (later calls find them).
float GroupVolume(int index) {
  // Registering here lets a test ask for a volume before anything else has made the groups. The
  // lookup takes a mask, not an index: index 2 asks for 1 << 2 = 4, the voice group.
  for (u32 name : {0xC48F3A34u, 0xCD52224Au, 0x4561D862u}) Sound()->RegisterGroup(Corvanth::Crc32::FromValue(name), "");
  return Sound()->GetGroup(1u << index)->GetVolume();
}

// The library's output mode (0 stereo, 2 surround, 3 mono).
u32 LibraryMode() { return nw4r::snd::SoundSystem::GetOutputMode(); }

class OptionsTest : public testing::Test {
 protected:
  void SetUp() override {
    // Called for its registration alone; the volume it returns is dropped.
    GroupVolume(0);
    GameOptions_Init(&mOptions);
    // Must follow GameOptions_Init, which sets the motor bit on the controllers itself. With the
    // flags cleared, a bit seen later comes from the call under test.
    for (int i = 0; i < 4; ++i) Sys_Inputs[i]->flags = 0;
  }
  savetest::FourInputs mInputs;
  GameOptions mOptions;
};

TEST(GameOptionsRecord, DefaultsAreTheStoredWords) {
  GameOptions o;
  // The fill makes a field that Init leaves unwritten show up as 0xABABABAB.
  std::memset(&o, 0xAB, sizeof o);
  GameOptions_Init(&o);
  // The 17 words make up the 68 bytes. The float words read 0x3F266666 = 0.65, 0x3F000000 = 0.5,
  // 0x3F800000 = 1.0 and 0x3F19999A = 0.6.
  EXPECT_EQ(Words(&o, 17), (std::vector<u32>{0, 0, 0, 1, 0x3F266666, 0x3F000000, 0x3F000000, 0, 0, 3, 0x3F800000,
                                             0x3F19999A, 0x3F800000, 1, 1, 0, 3}));
  EXPECT_EQ(GameOptions_Sizeof(), 68);
}

TEST(GameSettingsRecord, DefaultsInUseAndApplyChanges) {
  GameSettings s;
  std::memset(&s, 0xAB, sizeof s);
  GameSettings_Init(&s);
  EXPECT_EQ(Words(&s, 3), (std::vector<u32>{0, 0xB8BE94CE, 0}));
  EXPECT_EQ(GameSettings_Sizeof(), 12);
  GameSettings_InUseSet(&s, 1);
  EXPECT_EQ(GameSettings_InUse(&s), 1);
  // Reads the two bytes at offset 10 directly, which pins both the place of the in-use value and
  // its big-endian storage.
  EXPECT_EQ(be_load<u16>(reinterpret_cast<u8*>(&s) + 10), 1);

  GameSettings src;
  // Each field gets a value unlike the one in s, so a field left out of the copy fails the byte
  // comparison.
  src.value0 = 2.5f, src.nameCrc = 7, src.value8 = 9, src.inUse = -2;
  GameSettings_ApplyChanges(&s, &src);
  EXPECT_EQ(std::memcmp(&s, &src, sizeof s), 0);
}

TEST_F(OptionsTest, FreshRecordHasVibrationAndEveryControllerMayRumble) {
  EXPECT_EQ(GameOptions_isVibrationOn(&mOptions), 1u);
  GameOptions fresh;
  // Initialising this second record is what sets the motor bits checked below, since SetUp cleared
  // them after its own Init.
  GameOptions_Init(&fresh);
  for (Input* in : Sys_Inputs) {
    EXPECT_EQ(in->flags & kInputHasMotor, kInputHasMotor);
    EXPECT_EQ(in->rumbleTime, 0.0f);  // no buzz from the defaults
  }
}

TEST_F(OptionsTest, VibrationSetsTheRumbleBitsAndBuzzesOnlyWithFeedback) {
  for (Input* in : Sys_Inputs) in->flags = 0x18 | kInputHasMotor;
  // Feedback is asked for here, yet no buzz may follow, because vibration is being turned off.
  GameOptions_VibrationSet(&mOptions, 0, 1);
  EXPECT_EQ(GameOptions_isVibrationOn(&mOptions), 0u);
  for (Input* in : Sys_Inputs) {
    EXPECT_EQ(in->flags, 0x18u);  // other flag bits stay
    EXPECT_EQ(in->rumbleTime, 0.0f);
  }
  GameOptions_VibrationSet(&mOptions, 1, 1);
  for (Input* in : Sys_Inputs) {
    EXPECT_EQ(in->flags, 0x18u | kInputHasMotor);
    EXPECT_EQ(in->rumbleTime, 0.15f);
    EXPECT_EQ(in->rumbleValue, 1.0f);
  }
  // Controllers that do not exist are skipped.
  Input* second = Sys_Inputs[1];
  Sys_Inputs[1] = nullptr;
  GameOptions_VibrationSet(&mOptions, 0, 0);
  Sys_Inputs[1] = second;
  // The bit was set by the earlier call that turned vibration on; still finding it shows that the
  // empty slot was passed over.
  EXPECT_EQ(second->flags & kInputHasMotor, kInputHasMotor);
  EXPECT_EQ(Sys_Inputs[0]->flags & kInputHasMotor, 0u);
}

TEST_F(OptionsTest, FlagGettersReturnTheMaskedBit) {
  struct Case {
    void (*set)(GameOptions*, s32);
    u32 (*get)(const GameOptions*);
    u32 bit;
  };
  const Case cases[] = {{GameOptions_YawInvertedSet, GameOptions_isYawInverted, 4},
                        {GameOptions_PitchInvertedSet, GameOptions_isPitchInverted, 2},
                        {GameOptions_SprayToggleSet, GameOptions_isSprayToggle, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bit);
    // 7 has several bits set, so a setter that merged its argument into the flags would disturb
    // its neighbours. Any nonzero value must set just the setter's own bit.
    c.set(&mOptions, 7);
    EXPECT_EQ(c.get(&mOptions), c.bit);
    // Bit 1 is vibration, on by default, and must survive: inverted yaw gives 1 | 4 = 5.
    EXPECT_EQ(mOptions.flags, 1u | c.bit);
    c.set(&mOptions, 0);
    EXPECT_EQ(c.get(&mOptions), 0u);
    EXPECT_EQ(mOptions.flags, 1u);
  }
}

TEST_F(OptionsTest, SettersClampAndVolumesGoToTheirGroups) {
  struct Case {
    void (*set)(GameOptions*, f32);
    f32 (*get)(const GameOptions*);
    int group;  // bit index, -1 for none
  };
  const Case cases[] = {
      {GameOptions_VolumeSfxSet, GameOptions_VolumeSfx, 0}, {GameOptions_VolumeBgmSet, GameOptions_VolumeBgm, 1},
      {GameOptions_VolumeVoSet, GameOptions_VolumeVo, 2},   {GameOptions_AimDeadZoneSet, GameOptions_AimDeadZone, -1},
      {GameOptions_AimSpeedSet, GameOptions_AimSpeed, -1},  {GameOptions_AimAccSet, GameOptions_AimAcc, -1}};
  // Above the range, below it, inside it, and not a number, which must come out as 0 rather than
  // slip through the comparisons of a clamp.
  const f32 inputs[][2] = {{1.5f, 1.0f}, {-0.2f, 0.0f}, {0.25f, 0.25f}, {NAN, 0.0f}};
  for (const Case& c : cases) {
    for (const auto& in : inputs) {
      SCOPED_TRACE(testing::Message() << "group " << c.group << " value " << in[0]);
      // 0.5 is none of the expected results, so a group that the setter touched by mistake can't
      // pass as untouched.
      for (int g = 0; g < 3; ++g) Sound()->SetGroupVolume(1u << g, 0.5f);
      c.set(&mOptions, in[0]);
      EXPECT_EQ(c.get(&mOptions), in[1]);
      // For music set to 1.5, group 1 must read 1.0 and the other two 0.5. With group -1 no index
      // matches, so the aim setters must leave all three at 0.5.
      for (int g = 0; g < 3; ++g) EXPECT_EQ(GroupVolume(g), g == c.group ? in[1] : 0.5f);
    }
  }
}

TEST_F(OptionsTest, AudioOutputAppliesOnlyTheThreeModes) {
  GameOptions_AudioOutputSet(&mOptions, 2);
  EXPECT_EQ(LibraryMode(), nw4r::snd::OUTPUT_MODE_SURROUND);
  // 3 is stored and read back, but the library stays in the surround mode set just before.
  GameOptions_AudioOutputSet(&mOptions, 3);
  EXPECT_EQ(GameOptions_AudioOutput(&mOptions), 3);
  EXPECT_EQ(LibraryMode(), nw4r::snd::OUTPUT_MODE_SURROUND);
  // The option's numbers are not the library's: option 0 gives mono, which is 3 there, and option
  // 1 gives stereo, which is 0.
  GameOptions_AudioOutputSet(&mOptions, 0);
  EXPECT_EQ(LibraryMode(), nw4r::snd::OUTPUT_MODE_MONO);
  GameOptions_AudioOutputSet(&mOptions, 1);
  EXPECT_EQ(LibraryMode(), nw4r::snd::OUTPUT_MODE_STEREO);
}

TEST_F(OptionsTest, PlainWordsStoreAsGiven) {
  GameOptions_ScreenAdjustSet(&mOptions, -3, 5);
  // The getter must return 9 itself, not a 1 for true; these setters neither clamp nor normalise.
  GameOptions_DisplaySubtitlesSet(&mOptions, 9);
  GameOptions_ControllerLayoutSet(&mOptions, 2);
  EXPECT_EQ(GameOptions_ScreenAdjustX(&mOptions), -3);
  EXPECT_EQ(GameOptions_ScreenAdjustY(&mOptions), 5);
  EXPECT_EQ(GameOptions_isSubtitlesDisplayed(&mOptions), 9);
  EXPECT_EQ(GameOptions_ControllerLayout(&mOptions), 2);
}

TEST_F(OptionsTest, LanguageSetStoresAndQueuesTheStringFile) {
  GameOptions_LanguageSet(&mOptions, TEXT_LANGUAGE_FRENCH);  // no data base: only stored
  EXPECT_EQ(GameOptions_Language(&mOptions), TEXT_LANGUAGE_FRENCH);

  JobLib_Flush();
  DB_New(nullptr, nullptr);
  ASSERT_NE(DB_pDB, nullptr);
  // The path has to be registered before the language is set, so that the change has a file to
  // queue; the pending count then reads 1.
  DB_RegisterLanguageFile(TEXT_LANGUAGE_ITALIAN, "data/scripts/wiistrit.txt");
  GameOptions_LanguageSet(&mOptions, TEXT_LANGUAGE_ITALIAN);
  EXPECT_EQ(GameOptions_Language(&mOptions), TEXT_LANGUAGE_ITALIAN);
  EXPECT_EQ(DB_Pending(), 1u);
  // The data base is global, and the first step of this test relies on there being none, so it is
  // removed again.
  DB_Delete();
  JobLib_Flush();
}

TEST_F(OptionsTest, ApplyChangesLeavesRumbleBitsWhenVibrationIsEqual) {
  GameOptions src = mOptions;
  // These two calls make the flags words differ while the vibration bit stays equal, so comparing
  // whole words would wrongly set the rumble bits again.
  GameOptions_PitchInvertedSet(&src, 1);
  GameOptions_SprayToggleSet(&src, 1);
  for (Input* in : Sys_Inputs) in->flags = 0;  // would be set again by a vibration change
  GameOptions_ApplyChanges(&mOptions, &src);
  for (Input* in : Sys_Inputs) EXPECT_EQ(in->flags, 0u);
  EXPECT_EQ(std::memcmp(&mOptions, &src, sizeof src), 0);

  GameOptions_VibrationSet(&src, 0, 0);
  // The call above already cleared the motor bits, as controllers are shared by both records.
  // Setting them again proves that ApplyChanges does the clearing.
  for (Input* in : Sys_Inputs) in->flags = kInputHasMotor;
  GameOptions_ApplyChanges(&mOptions, &src);
  for (Input* in : Sys_Inputs) {
    EXPECT_EQ(in->flags, 0u);
    EXPECT_EQ(in->rumbleTime, 0.0f);
  }
}

TEST_F(OptionsTest, CancelAfterAMusicChangeSetsTheGroupBack) {
  GameOptions committed = mOptions;  // music 0.6
  GameOptions_VolumeBgmSet(&mOptions, 0.2f);
  EXPECT_EQ(GroupVolume(1), 0.2f);
  // The mask 1 | 4 moves effects and voice behind the record's back, so a volume applied without
  // need would overwrite the 0.9.
  Sound()->SetGroupVolume(1 | 4, 0.9f);
  GameOptions_ApplyChanges(&mOptions, &committed);
  EXPECT_EQ(GameOptions_VolumeBgm(&mOptions), 0.6f);
  EXPECT_EQ(GroupVolume(1), 0.6f);
  EXPECT_EQ(GroupVolume(2), 0.9f);  // voice volumes were equal: not applied
}

TEST_F(OptionsTest, ApplyChangesCopiesEveryByteAndAppliesOnlyWhatDiffers) {
  GameOptions src;
  // A different value in each of the 68 bytes exposes any byte the copy misses; the fields with
  // effects to check are then given chosen values.
  for (u32 i = 0; i < sizeof src; ++i) reinterpret_cast<u8*>(&src)[i] = u8(i * 7);
  src.flags = 0;  // vibration off
  src.volumeSfx = 3.0f, src.volumeBgm = 0.4f, src.volumeVo = -1.0f;
  src.audioOutput = 2;
  // Starts from another mode, so that surround can only come from the change applied below.
  Sound()->SetOutputMode(SoundMgr::kOutputStereo);
  GameOptions_ApplyChanges(&mOptions, &src);
  EXPECT_EQ(std::memcmp(&mOptions, &src, sizeof src), 0);  // the stored values stay unclamped
  EXPECT_EQ(GroupVolume(0), 1.0f);
  EXPECT_EQ(GroupVolume(1), 0.4f);
  EXPECT_EQ(GroupVolume(2), 0.0f);
  EXPECT_EQ(LibraryMode(), nw4r::snd::OUTPUT_MODE_SURROUND);
  for (Input* in : Sys_Inputs) EXPECT_EQ(in->flags & kInputHasMotor, 0u);
}

TEST(GameStateLanguage, FromTheConsoleSetting) {
  // Japanese and the unlisted value 9 both fall back to English.
  const std::pair<u8, TextLanguage_t> cases[] = {
      {SC_LANG_JAPANESE, TEXT_LANGUAGE_ENGLISH}, {SC_LANG_ENGLISH, TEXT_LANGUAGE_ENGLISH},
      {SC_LANG_GERMAN, TEXT_LANGUAGE_GERMAN},    {SC_LANG_FRENCH, TEXT_LANGUAGE_FRENCH},
      {SC_LANG_SPANISH, TEXT_LANGUAGE_SPANISH},  {SC_LANG_ITALIAN, TEXT_LANGUAGE_ITALIAN},
      {SC_LANG_DUTCH, TEXT_LANGUAGE_DUTCH},      {9, TEXT_LANGUAGE_ENGLISH}};
  for (const auto& c : cases) {
    SCSetLanguage(c.first);
    EXPECT_EQ(GameState::Language(), c.second) << int(c.first);
  }
  // The sound layer asks through the installed call.
  SCSetLanguage(SC_LANG_ITALIAN);
  GameState::InstallSoundCalls();
  EXPECT_EQ(Sound_Language(), TEXT_LANGUAGE_ITALIAN);
  // The console is still set to Italian here, so the English answer comes from the sound layer's
  // own fallback.
  Sound_SetStateCalls(nullptr);
  EXPECT_EQ(Sound_Language(), TEXT_LANGUAGE_ENGLISH);
  SCSetLanguage(SC_LANG_ENGLISH);
}

TEST(GameStateVolumes, FromTheWorkingOptionsOnceAGameStateHoldsThem) {
  using Corvanth::Sound::SoundGroup;
  // No game state: the options' defaults, here and in the sound layer.
  ASSERT_EQ(GameState::pGS, nullptr);
  EXPECT_EQ(GameState::VolumeSfx(), 1.0f);
  EXPECT_EQ(GameState::VolumeBgm(), 0.6f);
  EXPECT_EQ(GameState::VolumeVo(), 1.0f);
  EXPECT_EQ(Sound_VolumeBgm(), 0.6f);

  auto gs = std::make_unique<GameState>();
  GameOptions options;
  GameOptions_Init(&options);
  options.volumeSfx = 0.25f;
  options.volumeBgm = 0.5f;
  options.volumeVo = 0.75f;
  GameState::pGS = gs.get();
  EXPECT_EQ(GameState::VolumeBgm(), 0.6f);  // a game state without options
  // The game state only points at this local record, so pGS has to be cleared before the test
  // returns.
  gs->mpWorkingOptions = &options;
  GameState::InstallSoundCalls();
  // New groups of the three bits start at the user's volumes; others at 1.0.
  const std::pair<u32, float> cases[] = {{1, 0.25f}, {2, 0.5f}, {4, 0.75f}, {8, 1.0f}};
  for (const auto& c : cases) EXPECT_EQ(SoundGroup(Corvanth::Crc32("g"), c.first, "").GetVolume(), c.second) << c.first;
  GameState::pGS = nullptr;
  Sound_SetStateCalls(nullptr);
}

}  // namespace
