// The demo that `make run` shows (tools/sessions/demo.txt), replayed headless in this process
// at 60 frames a second over the test disc: into the test mission, half a turn and a run south
// into cell_1_0, back north into cell_1_1, the lever (its use prompt shows; it saves the game
// and opens the goal's door), a jump onto the 0.7 m step, a run north through the court's door
// onto the goal pad: the mission is won (states 17, 18 with its post-movie drawn, 19) and the
// game goes back to the title, whose main menu continues the won game at the goal's
// checkpoint with the lives it had. The hero must keep its feet on the ground of every cell it
// crosses and be where it was, bit for bit, when the demo is replayed in a fresh process; the
// mission's pre-movie plays before the new game, not before the continued one; nothing of the
// main menu stays on the screen once the mission runs, after New Game and after Continue; the
// HOME-button menu opens over the game and closes again; the lever, pulled before the save,
// is drawn pulled as it was saved after the Continue and after a death that starts the mission
// again. The hero's steps and its jump start
// voices in the mixer, and MINUS shows the mission's HUD: the hero's health and lives. Each
// voice line the hero says (its first words, its line at the lever) is said once and heard to
// its end.
// Through the fixed camera the hero's feet stay in the picture in every frame, and the
// pictures at 34, 44 and 53 s (drawn for the test) are mostly not black: the level's ground,
// walls and sky fill them; the effects that draw with a texture by its name find it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "ai/aivomanager.h"
#include "anim/animatorcomponent.h"
#include "core/qorncrc32.h"
#include "core/wii_hbm.h"
#include "game/cutsceneingame.h"
#include "game/mission.h"
#include "objects/componentcontainer.h"
#include "objects/persistencemgr.h"
#include "person/personsim.h"
#include "physics/locomotion.h"
#include "platform/audio/ax.h"
#include "platform/vi/vihost.h"
#include "player/camerafixed.h"
#include "player/player.h"
#include "player/playermgr.h"
#include "render/camera.h"
#include "render/texobj.h"
#include "resources/db.h"
#include "script/vm.h"
#include "ui/barelement.h"
#include "ui/counterelement.h"
#include "ui/minimapelement.h"
#include "ui/overlay.h"
#include "ui/overlayelement.h"
#include "tests/game/threads/bootfixture.h"
#include "tests/game/threads/storycheck.h"
#include "tests/support/tempfiles.h"

namespace {

constexpr const char* kChildEnv = "ZENDRABO_DEMO_OUT";

class Demo : public SessionReplayOf<"demo"> {
 protected:
  Demo() { mPullSound = true; }
};

// What the overlay shows of the front end: its visible elements but the HUD's mini-map, as
// the layer and index of each ("" when none is).
std::string FrontEndShown() {
  std::string shown;
  const Overlay* o = Overlay::mpOverlay;
  if (!o) return shown;
  for (int layer = 0; layer < Overlay::kNumLayers; ++layer)
    for (int i = 0; i < o->manLayerCount[layer]; ++i) {
      OverlayElement* e = o->mapLayer[layer][i];
      if (e && e != MinimapElement::mpMinimapElement && e->IsVisisble())
        shown += " " + std::to_string(layer) + ":" + std::to_string(i);
    }
  return shown;
}

// The share of the shown picture's pixels within tol of the colour (each channel).
double ShareOf(int r, int g, int b, int tol) {
  std::vector<u8> rgb;
  int w = 0, h = 0;
  if (!VIHost_GetShownFrame(&rgb, &w, &h) || w * h == 0) return 0.0;
  int near = 0;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3)
    near += std::abs(rgb[i] - r) <= tol && std::abs(rgb[i + 1] - g) <= tol && std::abs(rgb[i + 2] - b) <= tol;
  return (double)near / (w * h);
}

// What became of each voice line (by its sound) while a Lines lives: how often it started,
// finished and was cut.
struct LineCount {
  int started = 0, finished = 0, cut = 0;
  bool operator==(const LineCount&) const = default;
  friend std::ostream& operator<<(std::ostream& o, const LineCount& n) {
    return o << "started " << n.started << ", finished " << n.finished << ", cut " << n.cut;
  }
};
std::map<u32, LineCount> gLines;

struct Lines {
  Lines() {
    gLines.clear();
    AiVoManager::spLineHook = [](u32 sound, AiVoManager::LineEvent event) {
      LineCount& n = gLines[sound];
      ++(event == AiVoManager::kLineStarted ? n.started : event == AiVoManager::kLineFinished ? n.finished : n.cut);
    };
  }
  ~Lines() { AiVoManager::spLineHook = nullptr; }
};

// The lever's handle as drawn and as the mission's store holds it: the turn of its up axis about
// x in degrees (its pull turns it 50 towards the hero), and the share of the pull its animator
// was saved at (-1 without a saved state).
struct LeverHandle {
  float drawn = -1.0f, saved = -1.0f;
};
LeverHandle LeverHandleNow() {
  LeverHandle h;
  ComponentContainer* handle = ComponentContainerMgr::FindContainer((int)Str_Crc32("testgrid_leverhandle"));
  if (!handle) return h;
  const Mtx_t* w = handle->GetWorldMtx();
  h.drawn = std::atan2(w->m[6], w->m[5]) * 57.29578f;
  // The saved block holds the components' states one after the other in their order.
  u32 key = 0, at = 0;
  PersistenceMgr* store = handle->GetPersistenceStore(&key);
  const u8* block = store ? static_cast<const u8*>(store->Load(key)) : nullptr;
  for (int i = 0; block && i < handle->GetNumComponents(); ++i) {
    Component* c = handle->GetComponent((unsigned)i);
    if (c->GetType() != AnimatorComponent::kType) {
      at += (u32)c->PersistenceSize();
      continue;
    }
    const AnimCtrl2* ctrl = static_cast<AnimatorComponent*>(c)->mpCtrl;
    if (!ctrl || ctrl->mTime.length <= 0.0f || PersistenceMgr::SizeOf(block) < at + 8 + sizeof(TimeCtrlSave)) break;
    TimeCtrlSave saved;
    std::memcpy(&saved, block + at + 8, sizeof saved);  // after the finished flag and message
    h.saved = (float)saved.time / ctrl->mTime.length;
    break;
  }
  return h;
}

// The grid cell (10 units square) of a point, as "x_z".
std::string CellOf(const V_t& p) {
  return std::to_string((int)std::floor(p.x / 10.0f)) + "_" + std::to_string((int)std::floor(p.z / 10.0f));
}

TEST_F(Demo, TheHeroCrossesCellsUsesTheLeverWinsTheMissionTheSameEveryRunAndContinuesAtTheGoal) {
  const UTGame& g = gtheUTGame;
  std::optional<Lines> lines(std::in_place);
  // The mission's pre-movie plays the first time it loads.
  int movieFrames = 0;
  ASSERT_TRUE(RunUntil(
      [&] {
        movieFrames += g.mState == UTGame::kLoadMission && g.mpMovie;
        return g.mState == UTGame::kRun && PlayerMgr::GetPersonSim(0);
      },
      60 * 40))
      << Road();
  EXPECT_GE(movieFrames, 59);  // a second at 60 frames a second
  const size_t runFrom = mStates.size() - 1;
  // Every second of the mission: the hero's place (its bits) and cell; the feet on the
  // ground while it is not jumping (the step's jump at 49.5 s; the drop off it at 52 s).
  std::string checkpoints, cells = CellOf(*PlayerMgr::GetPos(0));
  float lowest = 1.0f, highest = -1.0f;
  const int jumpFrame = 60 * 49;
  // The voices started in each stretch of the demo: standing before the run, the run south
  // (1.5 s, steps every third of a second), the jump (A at 49.5 s) and its first frames.
  struct Stretch {
    float from, to;
    u64 voices;
  } stretches[] = {{33.0f, 34.0f, 0}, {35.9f, 37.3f, 0}, {49.5f, 49.6f, 0}};
  // Nothing of the main menu is shown once the mission runs (until MINUS shows the HUD).
  const int hudFrame = 60 * 46;
  std::string frontEnd;
  // The pictures looked at (drawn from a few frames before, so what builds on earlier
  // pictures has settled): the share of their pixels that are not black; and one frame of
  // the post-movie.
  struct Picture {
    int frame;
    double nonBlack;
  } pictures[] = {{34 * 60, -1}, {44 * 60, -1}, {53 * 60, -1}};
  constexpr int kDrawnBefore = 4;
  double movieNonBlack = -1, movieGold = -1, movieLetters = -1;
  int postMovieFrames = 0;
  // The frames seen through the fixed camera, and those with the hero's feet out of the
  // picture (the first one's place on the screen).
  int seen = 0, feetOut = 0;
  std::string firstOut;
  // The lever's use prompt while the hero stands at it; the HUD's values; where the hero
  // stands on the step.
  std::string prompt;
  int pulledAt = -1;        // the frame the lever's pull began
  int promptAfterPull = 0;  // frames the lever's prompt was still offered after that frame
  float promptAlpha = 0.0f, hudBar = -1.0f, hudCount = -1.0f;
  V_t onStep = {}, onPad = {};
  int wonAt = 0;  // the frame the mission's end began
  float lever = -1.0f;
  std::string levelTextures;  // the level's textures drawn by name, found registered in the mission
  // The session ends on the goal pad; the game goes on to the title (the replay in a fresh
  // process stops with the session).
  const char* child = std::getenv(kChildEnv);
  while (g.mState != UTGame::kTitleRunMission && mFrame < 60 * 90 && !(child && PadHost_ReplayFinished())) {
    const u64 voices = AXVoicesStarted();
    if (mFrame < hudFrame && g.mState == UTGame::kRun && frontEnd.empty() && !FrontEndShown().empty())
      frontEnd = "frame " + std::to_string(mFrame) + ":" + FrontEndShown();
    bool drawn = false;
    for (const Picture& pic : pictures) drawn = drawn || (mFrame + 1 >= pic.frame - kDrawnBefore && mFrame + 1 <= pic.frame);
    const bool movie = g.mState == UTGame::kEndMission && g.mpMovie;
    postMovieFrames += movie;
    const bool drawMovie = movie && postMovieFrames == 30;
    GXStandIn_SetRasterEnabled(drawn || drawMovie);
    Frame();
    GXStandIn_SetRasterEnabled(false);
    if (drawMovie) {
      movieNonBlack = NonBlack();
      movieGold = ShareOf(0xe8, 0xb0, 0x40, 24) + ShareOf(0xf6, 0xd6, 0x78, 24);
      movieLetters = ShareOf(0x3a, 0x1c, 0x08, 24);
    }
    for (Picture& pic : pictures)
      if (mFrame == pic.frame) pic.nonBlack = NonBlack();
    if (g.mState == UTGame::kPreEndMission && !wonAt) wonAt = mFrame;
    if (PadHost_ReplayFinished() && g.mState == UTGame::kPreEndMission && onPad.z == 0.0f) onPad = *PlayerMgr::GetPos(0);
    if (mFrame == 60 * 50 + 30) {
      onStep = *PlayerMgr::GetPos(0);
      lever = ScriptNumber("testgrid_lever");
      for (const char* name : {"tex_flare", "tex_blob", "tex_smoke", "tex_bolt"}) {
        const TextureObject_t* t = _glTextureManager_Find(Str_Crc32(name));
        if (t && t->format == (u32)GX_TF_RGBA8 && t->image) levelTextures += std::string(name) + " " + std::to_string(t->width) + " ";
      }
    }
    if (mFrame == 60 * 43 + 30 && PlayerMgr::GetPlayer(0)) {
      // Standing at the lever, before Z: its prompt, fading in.
      const Player* p = PlayerMgr::GetPlayer(0);
      for (int i = 0; i < p->mnPrompts; ++i) prompt += DB_GetString(p->maPromptKeys[i]) ? DB_GetString(p->maPromptKeys[i]) : "?";
      if (Overlay::mpOverlay && Overlay::mpOverlay->mpMessageDisplay == PlayerInteractText::Instance())
        promptAlpha = Overlay::mpOverlay->mInteractAlpha;
    }
    if (pulledAt < 0 && ScriptNumber("testgrid_lever") >= 1.0f) pulledAt = mFrame;
    if (const Player* p = PlayerMgr::GetPlayer(0); p && pulledAt >= 0 && mFrame > pulledAt)
      for (int i = 0; i < p->mnPrompts; ++i)
        if (const char* text = DB_GetString(p->maPromptKeys[i]); text && std::strcmp(text, "Z: pull the lever") == 0)
          ++promptAfterPull;
    if (mFrame == 60 * 48) {
      hudBar = Shown<BarElement>() ? Shown<BarElement>()->mFill : -1.0f;
      hudCount = Shown<CounterElement>() ? Shown<CounterElement>()->mCounter : -1.0f;
    }
    BaseCamera* view = PlayerMgr::GetBaseCamera();
    Cam* cam = gtheUTGame.GetCamera();
    if (g.mState == UTGame::kRun && !CutSceneInGameMgr::GetCamera() && view &&
        view->IsNomvexType(CameraFixed::kTypeCrc) && cam && PlayerMgr::GetPos(0)) {
      ++seen;
      float x = -1, y = -1;
      const bool front = ScreenPoint(cam, *PlayerMgr::GetPos(0), &x, &y);
      if (!front || x < 0 || x >= 640 || y < 0 || y >= 480) {
        if (feetOut++ == 0) firstOut = "frame " + std::to_string(mFrame) + ": " + std::to_string(x) + ", " + std::to_string(y);
      }
    }
    for (Stretch& s : stretches)
      if (mFrame > s.from * 60.0f && mFrame <= s.to * 60.0f) s.voices += AXVoicesStarted() - voices;
    if (const V_t* at = PlayerMgr::GetPos(0); at && g.mState == UTGame::kRun) {
      const V_t p = *at;
      if (mFrame < jumpFrame) {
        lowest = std::min(lowest, p.y);
        highest = std::max(highest, p.y);
      }
      if (CellOf(p) != cells.substr(cells.rfind(' ') + 1)) cells += " " + CellOf(p);
      if (mFrame % 60 == 0) checkpoints += Bits(p) + "\n";
    }
  }
  // The session's story (storycheck.h): what its input makes happen.
  Story story;
  lines.reset();
  // The same demo in a fresh process passes the same places at every checkpoint.
  if (WriteChildCheckpoints(kChildEnv, checkpoints)) return;
  // The hero said each of its lines once and was heard to the end of each: its first words once
  // it stood in the world after the intro (not with each of the mission's three calls of its
  // player-create function, each cutting the last), and its line at the lever.
  EXPECT_EQ(gLines, (std::map<u32, LineCount>{{Str_Crc32("vo_hero_start"), {1, 1, 0}},
                                              {Str_Crc32("vo_hero_lever"), {1, 1, 0}}}));
  // The mission won as the session ends (the hero on the goal pad): its end (states 17, 18
  // with the post-movie, 19), then the title's road.
  EXPECT_TRUE(PadHost_ReplayFinished());
  EXPECT_GT(wonAt, 60 * 53) << Road();
  EXPECT_LT(wonAt, 60 * 55) << Road();
  EXPECT_NEAR(onPad.x, 13.0f, 0.8f);  // on the pad
  EXPECT_NEAR(onPad.z, 27.4f, 0.8f);
  std::string road;
  for (size_t i = runFrom; i < mStates.size(); ++i) road += " " + std::to_string(mStates[i]);
  EXPECT_EQ(road, " 8 17 18 19 25 26 27 28 29") << Road();
  EXPECT_GE(postMovieFrames, 40);  // a second and a half at 30 pictures a second
  EXPECT_GT(movieNonBlack, 0.5) << "the post-movie's picture";
  // It says the mission is won: dark letters (MISSION COMPLETE) on gold.
  EXPECT_GT(movieGold, 0.6);
  EXPECT_GT(movieLetters, 0.03);
  EXPECT_EQ(frontEnd, "");
  // The fixed camera showed the mission from the intro's end on (more than 15 s), the hero's
  // feet always in the picture; the pictures are mostly the level, not black.
  EXPECT_GT(seen, 60 * 15);
  EXPECT_EQ(feetOut, 0) << firstOut;
  for (const Picture& pic : pictures) EXPECT_GT(pic.nonBlack, 0.4) << "the picture of frame " << pic.frame;
  // South into cell_1_0, back into cell_1_1 on the ground (within 0.05), never falling; then
  // north into the goal's cell.
  EXPECT_EQ(cells, "1_1 1_0 1_1 1_2");
  EXPECT_GT(lowest, -0.05f);
  EXPECT_LT(highest, 0.05f);
  // The lever showed its prompt and was used (its script heard the activation and the three
  // phases); the hero stood on the step at the spot the script aims at.
  EXPECT_EQ(prompt, "Z: pull the lever");
  EXPECT_GT(promptAlpha, 0.5f);
  EXPECT_EQ(promptAfterPull, 0) << "the lever, pulled, still offered its prompt";
  EXPECT_EQ(lever, 1234.0f);
  EXPECT_NEAR(onStep.x, 12.91f, 0.1f);
  EXPECT_NEAR(onStep.y, 0.7f, 0.05f);
  EXPECT_NEAR(onStep.z, 19.1f, 0.1f);
  // MINUS showed the HUD: the hero's full health and its three lives.
  EXPECT_EQ(hudBar, 1.0f);
  EXPECT_EQ(hudCount, 3.0f);
  EXPECT_FALSE(mErrorScreen);
  // Nothing the boot or the mission reads is missing or refused: no error, no bad block, no
  // file skipped, no picture or script that failed.
  const std::string said = mCapture->Text();
  for (const char* complaint : {"rror", "ERROR", "is bad", "not on the disc", "not found", "did not compile", "not used"})
    EXPECT_EQ(said.find(complaint), std::string::npos) << complaint << "\n" << said;
  // Standing still starts no voice; every step of the run and the jump start one.
  EXPECT_EQ(stretches[0].voices, 0u);
  EXPECT_GE(stretches[1].voices, 4u);
  EXPECT_EQ(stretches[2].voices, 1u);
  // What draws with a texture by its name alone (the lit lamp's halo and lens flare, the
  // smoke, the lightning, the blob shadow) finds the level's texture registered, not an empty
  // name that draws flat.
  // (Looked at in the mission: the title world's level, loaded since, has textures of its own.)
  EXPECT_EQ(levelTextures, "tex_flare 16 tex_blob 16 tex_smoke 8 tex_bolt 8 ");

  // The HOME-button menu opens over the game (the game stands still behind it) and closes
  // again; the game then goes on with the player's remote.
  PadHost_StopSession();
  Frame();
  ASSERT_TRUE(HBMmgr::IsStartUpReady());
  Frame(KPAD_BUTTON_HOME);
  Frame();
  EXPECT_TRUE(HBMmgr::IsHomeMenuStart());
  const float timer = g.mStateTimer;
  Frame();
  Frame();
  EXPECT_EQ(g.mStateTimer, timer);
  Frame(KPAD_BUTTON_HOME);
  Frame();
  EXPECT_FALSE(HBMmgr::IsHomeMenuStart());
  Frame();
  EXPECT_GT(g.mStateTimer, timer);

  // The win saved the game into the first slot: the main menu offers Continue (DOWN, A), and
  // the game goes on at the goal's checkpoint (2) with the hero standing in the court, the
  // lives it had and the won mission recorded.
  EXPECT_TRUE(GameState::isSaveUsed(0));
  {
    const std::string bytes = mFlash->Get("/home/game1.dat");
    ASSERT_GE(bytes.size(), sizeof(SaveGameHdr));
    SaveGameHdr h;
    std::memcpy(&h, bytes.data(), sizeof h);
    EXPECT_EQ((u32)h.used, 1u);
  }
  const size_t continueFrom = mStates.size();
  Frame(KPAD_BUTTON_PLUS);
  for (int i = 0; i < 60; ++i) Frame();
  ASSERT_TRUE(Overlay::IsMainMenu());
  Frame(KPAD_BUTTON_DOWN);
  for (int i = 0; i < 60; ++i) Frame();
  Frame(KPAD_BUTTON_A);
  // The saved game holds the seen record of the mission's pre-movie: none plays.
  bool movie = false;
  ASSERT_TRUE(RunUntil(
      [&] {
        movie = movie || (g.mState == UTGame::kLoadMission && g.mpMovie);
        return g.mState == UTGame::kRun && PlayerMgr::GetPersonSim(0);
      },
      60 * 20))
      << Road();
  EXPECT_FALSE(movie);
  // Nothing of the main menu stays over the game, now or later.
  for (int i = 0; i < 120; ++i) {
    ASSERT_EQ(FrontEndShown(), "") << "frame " << i << " of the continued mission";
    Frame();
  }
  // Through the load path of the game flow, not a new game.
  EXPECT_NE(std::find(mStates.begin() + continueFrom, mStates.end(), (unsigned)UTGame::kTitleEndToLoadGame),
            mStates.end())
      << Road();
  ASSERT_NE(MissionMgr::CurrentMission(), nullptr);
  EXPECT_EQ(MissionMgr::CurrentMission()->mCheckpoint, 2) << Road();
  EXPECT_EQ(PlayerMgr::mpMgr->mLives, 3);
  const V_t at = *PlayerMgr::GetPos(0);
  EXPECT_NEAR(at.x, 13.0f, 0.05f);
  EXPECT_NEAR(at.y, 0.0f, 0.05f);
  EXPECT_NEAR(at.z, 24.6f, 0.05f);
  {
    VM::VMObject* mgr = VM::GetTable(VM::GetVar(Str_Crc32("missionmgr")));
    ASSERT_NE(mgr, nullptr);
    const VM::VarType* save = VM::GetTableVar(mgr, Str_Crc32("save"));
    ASSERT_TRUE(save && save->type == VM::TYPE_TABLE);
    const VM::VarType* won = VM::GetTableVar(VM::GetTable(save), Str_Crc32("testgrid_won"));
    EXPECT_TRUE(won && won->type == VM::TYPE_BOOLEAN && won->payload != 0);
  }
  // The lever was pulled before the save: its handle is drawn as it was saved, pulled down.
  const LeverHandle continued = LeverHandleNow();
  EXPECT_NEAR(continued.saved, 1.0f, 1e-3f);
  EXPECT_NEAR(continued.drawn, 50.0f * continued.saved, 1.0f);
  // A death there: the mission fades out and starts again at its checkpoint, the lever's handle
  // drawn as saved again.
  ASSERT_NE(PlayerMgr::GetPersonSim(0), nullptr);
  PlayerMgr::GetPersonSim(0)->Kill(0);
  ASSERT_TRUE(RunUntil([&] { return g.mState == UTGame::kRestartMission; }, 60 * 10)) << Road();
  ASSERT_TRUE(RunUntil([&] { return g.mState == UTGame::kRun && PlayerMgr::GetPersonSim(0); }, 60 * 20)) << Road();
  for (int i = 0; i < 30; ++i) Frame();
  EXPECT_EQ(MissionMgr::CurrentMission()->mCheckpoint, 2) << Road();
  EXPECT_EQ(PlayerMgr::mpMgr->mLives, 2);
  const LeverHandle restarted = LeverHandleNow();
  std::printf("the lever's handle drawn at %.2f degrees, saved at %.3f of its pull; after the death %.2f, %.3f\n",
              continued.drawn, continued.saved, restarted.drawn, restarted.saved);
  EXPECT_NEAR(restarted.saved, 1.0f, 1e-3f);
  EXPECT_NEAR(restarted.drawn, 50.0f * restarted.saved, 1.0f);
  EXPECT_FALSE(mCapture->Contains("rror")) << mCapture->Text();

  ExpectSameInFreshProcess(kChildEnv, "Demo.*", checkpoints);
}

}  // namespace
