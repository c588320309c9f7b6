// The sound and the front end (tools/sessions/show.txt), replayed headless in this process at
// 60 frames a second over the test disc: the main menu's options page, the mission's music and
// its music zone, the voice lines with their subtitles, the pause menu's options page and a
// save, then a restart that continues the saved game. What the mixer sends to the output is
// listened to: each music track is a tone of its own (the mission's 220 Hz, the zone's
// 262 Hz), and its strength in the last quarter second of output tells which track plays and
// how loud.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "ai/aivomanager.h"
#include "core/qorncrc32.h"
#include "platform/audio/aihost.h"
#include "platform/gx/gxstandin.h"
#include "platform/pad/padhost.h"
#include "platform/vi/vihost.h"
#include "player/playermgr.h"
#include "person/personsim.h"
#include "sound/musicmgr.h"
#include "sound/soundemitter.h"
#include "save/gamestate.h"
#include "save/savegame_include.h"
#include "render/renderobjbin.h"
#include "sound/soundinfo.h"
#include "ui/subtitlemgr.h"
#include "tests/game/threads/bootfixture.h"
#include "tests/game/threads/storycheck.h"

namespace {

// The output of the last frames, as the mono sum of the two channels.
class OutputWindow {
 public:
  static constexpr size_t kFrames = 8000;  // a quarter of a second at the output rate

  // Pulls a frame's output, as the launcher's run loop does, and keeps it.
  void Take(float seconds) {
    AIHost_Frame(seconds);
    u32 n = 0;
    const s16* stereo = AIHost_LastFrame(&n);
    for (u32 i = 0; i < n; ++i) mSamples.push_back(0.5f * ((float)stereo[2 * i] + (float)stereo[2 * i + 1]));
    while (mSamples.size() > kFrames) mSamples.pop_front();
  }

  // The amplitude of the tone of the frequency in the window (Goertzel's filter).
  float Tone(float hz) const {
    if (mSamples.size() < kFrames) return 0.0f;
    const double w = 2.0 * M_PI * hz / 32000.0, c = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (float x : mSamples) {
      const double s0 = x + c * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    return (float)(2.0 * std::sqrt(std::max(power, 0.0)) / (double)mSamples.size());
  }

 private:
  std::deque<float> mSamples;
};

constexpr float kMissionHz = 220.0f, kZoneHz = 262.0f, kClickHz = 880.0f;

// The subtitle's drawings in the frame drawn last.
int gSubtitleDraws = 0;

// The white pixels (text's) of the shown picture where the subtitles stand: the middle of the
// screen's width, a band along its bottom.
int SubtitleBandWhite() {
  std::vector<u8> rgb;
  int w = 0, h = 0;
  if (!VIHost_GetShownFrame(&rgb, &w, &h) || w != 640 || h != 480) return -1;
  int white = 0;
  for (int y = 400; y < 480; ++y)
    for (int x = 100; x < 540; ++x) {
      const u8* p = &rgb[(size_t)(y * w + x) * 3];
      white += p[0] > 240 && p[1] > 240 && p[2] > 240;
    }
  return white;
}

// The top row of the white text nearest the bottom of the shown picture's lower half (the
// middle of its width; rows with a few white pixels, gaps of a few rows between them), or -1
// when there is none.
int WhiteTextTop() {
  std::vector<u8> rgb;
  int w = 0, h = 0;
  if (!VIHost_GetShownFrame(&rgb, &w, &h) || w != 640 || h != 480) return -1;
  int top = -1;
  for (int y = 479; y >= 240; --y) {
    int white = 0;
    for (int x = 100; x < 540; ++x) {
      const u8* p = &rgb[(size_t)(y * w + x) * 3];
      white += p[0] > 235 && p[1] > 235 && p[2] > 235;
    }
    if (white >= 3) top = y;
    else if (top >= 0 && top - y > 8) break;
  }
  return top;
}

class Show : public SessionReplayOf<"show"> {
 protected:
  void SetUp() override {
    SessionReplayOf::SetUp();
    ObjBin_pDrawnHook = [](const ObjBin*, const RenderObj* obj) {
      gSubtitleDraws += obj->kind == kRenderObjCallback && obj->cb.fn == &SubtitleMgr::RenderCB;
    };
  }
  void TearDown() override {
    ObjBin_pDrawnHook = nullptr;
    SessionReplayOf::TearDown();
  }
  bool InMission() const { return gtheUTGame.mState == UTGame::kRun && PlayerMgr::GetPersonSim(0) != nullptr; }
  static bool MusicPlays(const char* track) {
    return MusicMgr::smCurrentMusic == Str_Crc32(track) && MusicMgr::smMusicID && MusicMgr::smMusicID->IsPlaying();
  }

  // The subtitle shown now ("" when none).
  static std::string Subtitle() {
    const SubtitleMgr* m = SubtitleMgr::mpMgr;
    return m && m->mCurrentLine >= 0 ? m->maLines[m->mCurrentLine].text : "";
  }
  // The voice line that plays now (its sound's name CRC), 0 when none.
  static u32 VoiceLine() {
    if (!AiVoManager::spInstance) return 0;
    for (const AiVoManager::VOInfo& slot : AiVoManager::spInstance->maSlots)
      if (slot.emitter && slot.emitter->IsPlaying() && slot.emitter->GetInfo())
        return slot.emitter->GetInfo()->GetName().Value();
    return 0;
  }

  // One stretch of frames in which a subtitle was shown, and what the voice played meanwhile.
  struct Span {
    std::string text;
    int from = 0, to = 0;
    u32 voice = 0;  // the voice line playing in its first frame
    int voiced = 0;  // its frames with that line playing
    int running = 0;  // its frames in the running mission (whose pictures draw the subtitles)
    int drawn = 0;    // its frames with the line drawn
  };
  void Watch() {
    const std::string now = Subtitle();
    if (!now.empty() && (mSpans.empty() || mSpans.back().to != mFrame - 1 || mSpans.back().text != now))
      mSpans.push_back({now, mFrame, mFrame, VoiceLine(), 0, 0, 0});
    else if (!now.empty())
      mSpans.back().to = mFrame;
    if (!now.empty() && VoiceLine() == mSpans.back().voice) ++mSpans.back().voiced;
    const unsigned state = gtheUTGame.mState;
    if (!now.empty() && (state == UTGame::kPreRun || state == UTGame::kRun)) ++mSpans.back().running;
    if (!now.empty() && gSubtitleDraws > 0) ++mSpans.back().drawn;
  }
  const Span* SpanOf(const std::string& text) const {
    for (const Span& s : mSpans)
      if (s.text == text) return &s;
    return nullptr;
  }

  // One frame with the buttons held, its output pulled and its subtitle noted; drawn when asked.
  void Step(u32 buttons = 0, bool draw = false) {
    gSubtitleDraws = 0;
    GXStandIn_SetRasterEnabled(draw);
    Frame(buttons);
    GXStandIn_SetRasterEnabled(false);
    mOut.Take(1.0f / mFps);
    Watch();
  }

  OutputWindow mOut;
  std::vector<Span> mSpans;
};

TEST_F(Show, MusicVoicesSubtitlesAndTheOptionsPageInTheMixerAndAfterARestart) {
  int missionFrame = -1, heardMission = -1, heardZone = -1, leverFrame = -1, saved = -1;
  int rumbled = 0;  // the mission's frames with the remote's motor on
  bool vibrationBefore = true;  // the vibration option as the mission starts
  float click = 0.0f, quietClick = 0.0f;
  float missionTone = 0.0f, zoneTone = 0.0f, missionInZone = 0.0f, quieter = 0.0f;
  // The white of the subtitles' place in a picture 0.75 s into the hero's line at the lever
  // and in one a second after it (the hero standing where it stood), each drawn over 4 frames.
  int whiteWith = -1, whiteWithout = -1;
  // Every 20 frames of a line shown in the mission, a picture (drawn over 4 frames): the top of
  // the line's white text and where the hero's feet and head stand in it.
  struct Look {
    int frame, textTop;
    float feetY, headY;
  };
  std::vector<Look> looks;
  int lookAt = -1;
  while (!PadHost_ReplayFinished() && mFrame < 60 * 60) {
    const Span* lever = SpanOf("That should open the door.");
    const int with = lever ? lever->from + 45 : -1, without = lever && lever->to < mFrame ? lever->to + 60 : -1;
    const int next = mFrame + 1;
    if (lookAt < mFrame && !Subtitle().empty() && InMission() && mFrame % 20 == 0) lookAt = mFrame + 4;
    Step(0, (next > with - 4 && next <= with) || (next > without - 4 && next <= without) ||
                (next > lookAt - 4 && next <= lookAt));
    if (mFrame == with) whiteWith = SubtitleBandWhite();
    if (mFrame == without) whiteWithout = SubtitleBandWhite();
    if (mFrame == lookAt && !Subtitle().empty() && InMission() && gtheUTGame.mState == UTGame::kRun)
      if (BaseCamera* camera = PlayerMgr::GetBaseCamera(); camera && camera->GetCamera()) {
        const PersonSim* hero = PlayerMgr::GetPersonSim(0);
        float x, feetY = -1.0f, headY = -1.0f;
        ScreenPoint(camera->GetCamera(), hero->mPos, &x, &feetY);
        ScreenPoint(camera->GetCamera(), {hero->mPos.x, hero->mPos.y + 1.84f, hero->mPos.z}, &x, &headY);
        looks.push_back({mFrame, WhiteTextTop(), feetY, headY});
      }
    if (!InMission()) continue;
    if (missionFrame < 0) {
      missionFrame = mFrame;
      vibrationBefore = GameState::isVibrationOn() != 0;
    }
    if (PadHost_MotorOn(0)) ++rumbled;
    const PersonSim* hero = PlayerMgr::GetPersonSim(0);
    const bool inZone = hero->mPos.z > 5.2f && hero->mPos.z < 7.8f && std::fabs(hero->mPos.x - 11.0f) < 1.8f;
    // The mission's track, heard once it has risen from silence (4 s) and before the zone.
    if (heardMission < 0 && mFrame > missionFrame + 60 && MusicPlays("track") &&
        MusicMgr::smMusicID->GetVolume() >= 1.0f) {
      heardMission = mFrame + 15;
    }
    if (heardMission == mFrame) {
      missionTone = mOut.Tone(kMissionHz);
      EXPECT_LT(mOut.Tone(kZoneHz), missionTone * 0.2f);
    }
    if (inZone && heardZone < 0 && MusicPlays("southtrack") && MusicMgr::smMusicID->GetVolume() >= 1.0f)
      heardZone = mFrame + 60;  // a second later the hero's first words no longer duck it
    if (heardZone == mFrame) {
      zoneTone = mOut.Tone(kZoneHz);
      missionInZone = mOut.Tone(kMissionHz);
    }
    // The lever's click (the effects bank's 880 Hz blip, 0.12 s), which the mission script plays
    // through the sound manager's script class as the lever is pulled.
    if (ScriptNumber("testgrid_lever") >= 1.0f && leverFrame < 0) leverFrame = mFrame;
    if (leverFrame < 0) quietClick = std::max(quietClick, mOut.Tone(kClickHz));
    if (leverFrame >= 0 && mFrame <= leverFrame + 12) click = std::max(click, mOut.Tone(kClickHz));
    // Back in the game after the options page and the save: the music plays at the new volume.
    if (saved < 0 && GameState::VolumeBgm() < 0.5f && !Overlay::IsPauseMenu()) saved = mFrame;
    if (saved >= 0 && mFrame == saved + 60) quieter = mOut.Tone(kMissionHz);
  }
  // The session's story (storycheck.h): what its input makes happen.
  Story story;
  ASSERT_GE(missionFrame, 0) << Road();
  ASSERT_GE(heardMission, 0) << "the mission's music never played\n" << Road();
  // A 220 Hz sine of amplitude 7000 at the music volume (0.6 by default): 4200.
  EXPECT_NEAR(missionTone, 4200.0f, 300.0f);
  ASSERT_GE(heardZone, 0) << "the music zone's track never played\n" << Road();
  EXPECT_NEAR(zoneTone, 3600.0f, 300.0f);  // amplitude 6000
  EXPECT_LT(missionInZone, zoneTone * 0.2f);

  // The main menu's options page switched the vibration off before the new game: the
  // mission start's quake, which rumbles the remote when it is on, left the motor still.
  EXPECT_FALSE(vibrationBefore);
  EXPECT_EQ(rumbled, 0);

  ASSERT_GE(leverFrame, 0) << Road();
  EXPECT_GT(click, 100.0f);
  EXPECT_GT(click, quietClick * 4.0f);

  // The voice lines: the hero's first words at the mission's start, and the hero's line that
  // the lever's voice component says once it is pulled. Each subtitle shows the string
  // table's text while its line (1.5 s) plays, and goes with it; the main menu's options page
  // turned the subtitles on, so each is drawn on the screen.
  for (const auto& [text, sound] : {std::pair<std::string, const char*>{"Right. Let's find that lever.", "vo_hero_start"},
                                    {"That should open the door.", "vo_hero_lever"}}) {
    SCOPED_TRACE(text);
    const Span* span = SpanOf(text);
    ASSERT_NE(span, nullptr) << Road();
    EXPECT_EQ(span->voice, Str_Crc32(sound));
    // 90 frames: a line said once (said again, each start cutting the last, its text shows
    // longer; cut short, shorter).
    const int shown = span->to - span->from + 1;
    EXPECT_GE(shown, 88);
    EXPECT_LE(shown, 92);
    EXPECT_GE(span->voiced, shown - 1);  // the manager sees the line end in the next frame
    EXPECT_GT(span->running, 30);
    EXPECT_GE(span->drawn, span->running - 1);
  }
  // Each line was drawn at the bottom of the screen, below the hero (its feet), in every
  // picture looked at.
  EXPECT_GE(looks.size(), 4u);
  for (const Look& l : looks) {
    EXPECT_GE(l.textTop, 0) << "frame " << l.frame << ": no text drawn";
    EXPECT_GT(l.textTop, l.feetY) << "frame " << l.frame << ": the line's top at row " << l.textTop
                                  << ", the hero from row " << l.headY << " to row " << l.feetY;
  }
  EXPECT_GT(whiteWith, 40) << "the line's text in the picture";
  EXPECT_LT(whiteWithout * 4, whiteWith) << "the subtitles' place a second after the line";

  // The options page turned the music down to 0.3, and the mixer plays the track at it.
  ASSERT_GE(saved, 0) << Road();
  EXPECT_FLOAT_EQ(GameState::VolumeBgm(), 0.3f);
  EXPECT_NEAR(quieter, 2100.0f, 200.0f);

  // A restart over the flash as the session left it: a new boot, Continue from the main menu,
  // and the saved game's options are back: the music plays at 0.3 again.
  std::vector<SaveGameFlashFile> flash;
  for (const SaveGameFlashFile& f : SaveGame_EarlierBootFiles()) flash.push_back({f.path, mFlash->Get(f.path)});
  PadHost_StopSession();
  BootFixture::TearDown();
  mStates.clear();
  mEntered.clear();
  mFrame = 0;
  BootFixture::SetUp();
  for (const SaveGameFlashFile& f : flash) mFlash->Put(f.path, f.bytes);
  const UTGame& g = gtheUTGame;
  const auto secs = [&](float t) { return (int)(t * mFps + 0.5f); };
  for (unsigned warning : {UTGame::kStrapWarning, UTGame::kNunchukWarning}) {
    ASSERT_TRUE(RunUntil([&] { return g.mState == warning; }, secs(20))) << Road();
    for (int i = 0; i < secs(2.0f); ++i) Step();
    Step(KPAD_BUTTON_A);
    Step();
  }
  ASSERT_TRUE(RunUntil([&] { return g.mState == UTGame::kTitleRunMission; }, secs(60))) << Road();
  for (int i = 0; i < secs(3.0f); ++i) Step();
  Step(KPAD_BUTTON_PLUS);
  for (int i = 0; i < secs(1.5f); ++i) Step();
  Step(KPAD_BUTTON_DOWN);  // the save files' headers are read, and the highlight goes to Continue
  for (int i = 0; i < secs(1.5f); ++i) Step();
  Step(KPAD_BUTTON_A);
  ASSERT_TRUE(RunUntil([&] { return InMission() && MusicPlays("track"); }, secs(60))) << Road();
  EXPECT_FLOAT_EQ(GameState::VolumeBgm(), 0.3f);
  // Once the track has risen and the hero's first words (which duck the music) are over.
  for (int quiet = 0, i = 0; quiet < secs(1.5f) && i < secs(10); ++i) {
    Step();
    const bool risen = MusicMgr::smMusicID && MusicMgr::smMusicID->GetVolume() >= 1.0f;
    quiet = risen && VoiceLine() == 0 ? quiet + 1 : 0;
  }
  EXPECT_NEAR(mOut.Tone(kMissionHz), 2100.0f, 200.0f) << Road();
}

}  // namespace
