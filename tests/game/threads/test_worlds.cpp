// The worlds session (tools/sessions/worlds.txt), replayed headless at 60 frames a second over
// the test disc: New Game starts the test mission (the world-select states are never entered).
// There the hero runs south to the map table and uses it (Z): the table's instance gives its
// trigger's reach and its prompt in place of its archetype's; its lamp comes on, and the
// table's pre-lit colours follow it; the hero nods over the table (a streamed animation added
// over its own); the lid's screen runs through its frames, and the lid's note opens the world
// map over the game, whose picture is read into the locked top of the stream memory; the map's
// title blinks, its marker wobbles, and UP answers its arrow prompt in time; its hint's B badge
// reads as a B in the drawn frame; B closes the map.
// The hero walks into the tank, where the rail camera looks at it under the water through the
// underwater effect, and out again. The pause menu then abandons the mission (it starts again
// at its start) and, opened again, quits the game: the mission is taken down and the console
// powers off before the session's end, leaving the flash as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "anim/character.h"
#include "components/gameplay/interactcomponent.h"
#include "components/presentation/meshcomponent.h"
#include "core/qorncrc32.h"
#include "game/mission.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"
#include "physics/triggercomponent.h"
#include "platform/gx/gxstandin.h"
#include "platform/vi/vihost.h"
#include "player/playermgr.h"
#include "render/extlightmgr.h"
#include "render/mesh3d.h"
#include "render/mesh3d_data.h"
#include "resources/mesh3dstr.h"
#include "resources/stream_mem_alloc.h"
#include "resources/streammgr.h"
#include "resources/texromstr.h"
#include "tests/game/threads/bootfixture.h"
#include "tests/game/threads/storycheck.h"
#include "ui/arrowinputelement.h"
#include "ui/elementeffects.h"
#include "ui/overlay.h"
#include "ui/textelement.h"
#include "ui/texturestrelement.h"
#include "ui/timereffect.h"
#include "ui/wobbleeffect.h"

namespace {

class Worlds : public SessionReplayOf<"worlds"> {
 protected:
  // Whether the states were entered one after the other, somewhere on the road.
  bool Entered(const std::vector<unsigned>& run) const {
    return std::search(mStates.begin(), mStates.end(), run.begin(), run.end()) != mStates.end();
  }
};

template <class T>
T* Part(const char* object) {
  ComponentContainer* c = ComponentContainerMgr::FindContainer((int)Str_Crc32(object));
  return c ? static_cast<T*>(c->GetComponentByType(T::kType)) : nullptr;
}

// The mesh an object draws, once streamed in.
Mesh3d* MeshOf(const char* object) {
  MeshComponent* m = Part<MeshComponent>(object);
  return m && m->mpMesh ? m->mpMesh->Mesh3d() : nullptr;
}

// The current vertex colours of a pre-lit mesh (red, green, blue and alpha a vertex; empty
// without).
std::vector<u8> Colours(Mesh3d* mesh) {
  if (!mesh) return {};
  const u8* c = Mesh3d_ColourSet(mesh);
  const Mesh3dData* d = Mesh3d_Data(mesh);
  if (!c || !d) return {};
  return std::vector<u8>(c, c + 4 * d->numVerts);
}

// The first shown overlay element of a dynamic type T, or carrying an effect of that name.
template <class T>
T* ShownOf() {
  const Overlay* o = Overlay::mpOverlay;
  if (!o) return nullptr;
  for (int layer = 0; layer < Overlay::kNumLayers; ++layer)
    for (int i = 0; i < o->manLayerCount[layer]; ++i)
      if (T* e = dynamic_cast<T*>(o->mapLayer[layer][i])) return e;
  return nullptr;
}

OverlayElement* WithEffect(u32 name) {
  const Overlay* o = Overlay::mpOverlay;
  if (!o) return nullptr;
  for (int layer = 0; layer < Overlay::kNumLayers; ++layer)
    for (int i = 0; i < o->manLayerCount[layer]; ++i)
      if (OverlayElement* e = o->mapLayer[layer][i])
        for (int k = 0; k < e->mnEffects; ++k)
          if (e->mapEffects[k] && e->mapEffects[k]->GetName() == name) return e;
  return nullptr;
}

// What a button badge at the start of a text shows in a drawn 640 x 480 frame: the height in
// pixels of the letter inside the badge and of the first capital after it, and whether the
// letter is closed across its middle (a B is, a 0 is not).
struct BadgeLook {
  int letterRows = 0, capitalRows = 0;
  bool barAcross = false;
};

// The badge is the run of near-white pixels (every channel 240 or more: the text itself is
// drawn greyer) in the window of the frame from column x0 and rows y0 to y1 (from the top);
// its letter the pixels inside it, between a row's leftmost and rightmost white pixel, a third
// of the way from white down to the darkest of them or darker. The capital is the first glyph
// to the right of the badge: its 6 columns from the first lit one, lit meaning a third of the
// way from the background (the window's darkest pixel) up to the glyph's brightest or brighter.
BadgeLook LookAtBadge(const std::vector<u8>& rgb, int width, int x0, int y0, int y1) {
  const auto grey = [&](int x, int y) {
    const u8* p = &rgb[3 * ((size_t)y * width + x)];
    return (p[0] + p[1] + p[2]) / 3;
  };
  const auto white = [&](int x, int y) {
    const u8* p = &rgb[3 * ((size_t)y * width + x)];
    return p[0] >= 240 && p[1] >= 240 && p[2] >= 240;
  };
  BadgeLook look;
  int right = -1;
  std::vector<std::pair<int, int>> spans(y1 - y0, {-1, -1});
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x0 + 24 && x < width; ++x)
      if (white(x, y)) {
        auto& s = spans[y - y0];
        if (s.first < 0) s.first = x;
        s.second = x;
        right = std::max(right, x);
      }
  if (right < 0) return look;
  int darkest = 255;
  for (int y = y0; y < y1; ++y)
    for (int x = spans[y - y0].first; x >= 0 && x <= spans[y - y0].second; ++x) darkest = std::min(darkest, grey(x, y));
  const int dark = 255 - (255 - darkest) / 3;
  int top = -1, bottom = -1;
  std::vector<int> darkInRow(y1 - y0, 0);
  for (int y = y0; y < y1; ++y) {
    for (int x = spans[y - y0].first; x >= 0 && x <= spans[y - y0].second; ++x) darkInRow[y - y0] += grey(x, y) <= dark;
    if (darkInRow[y - y0] > 0) {
      if (top < 0) top = y;
      bottom = y;
    }
  }
  if (top >= 0) {
    look.letterRows = bottom - top + 1;
    look.barAcross = darkInRow[(top + bottom) / 2 - y0] >= 3;
  }
  // The capital after the badge (past the badge's own soft edge).
  int background = 255, brightest = 0, first = -1;
  for (int y = y0; y < y1; ++y)
    for (int x = right + 2; x < right + 40 && x < width; ++x) background = std::min(background, grey(x, y));
  for (int x = right + 2; x < right + 40 && x < width && first < 0; ++x)
    for (int y = y0; y < y1; ++y)
      if (grey(x, y) > background + 40) first = x;
  if (first < 0) return look;
  for (int y = y0; y < y1; ++y)
    for (int x = first; x < first + 6; ++x) brightest = std::max(brightest, grey(x, y));
  const int lit = background + (brightest - background) / 3;
  top = bottom = -1;
  for (int y = y0; y < y1; ++y)
    for (int x = first; x < first + 6; ++x)
      if (grey(x, y) >= lit) {
        if (top < 0) top = y;
        bottom = y;
      }
  look.capitalRows = top < 0 ? 0 : bottom - top + 1;
  return look;
}

// The files of the flash folder by their paths, with their bytes.
std::map<std::string, std::string> FlashFiles(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files[e.path().string()] = ReadWholeFile(e.path().string());
  return files;
}

TEST_F(Worlds, NewGameMapTableWorldMapTankAbandonAndQuit) {
  const UTGame& g = gtheUTGame;
  std::map<std::string, std::string> flashAtQuit;
  int quitFrame = -1;
  int useFrame = -1, mapFrame = -1, mapClosed = -1;
  float reach = -1.0f;
  u32 prompt = 0;
  bool lampOffBefore = false, lampOnAfter = false;
  std::vector<u8> darkTable, litTable;
  u32 tableMask = 0, lampMembers = 0;
  bool nodded = false;
  std::set<int> lidFrames;
  std::vector<int> lidChanges;  // the frames its screen changed, before the map opened
  int lastLid = -1;
  bool lockedWhileMap = true, pictureLocked = false, unlockedAfter = false;
  u32 lockedBytes = 0;
  float timerMin = 2.0f, timerMax = -1.0f, wobbleMost = 0.0f;
  bool wobbleMoved = false;
  int arrowAnswered = 0;
  float arrowResult = -2.0f;  // what the arrow's completion function heard
  int mapShown = -1;  // the first frame of the map's page
  std::string hint;
  BadgeLook badge;
  int underFrames = 0, underWrong = 0, railUnder = 0, insideFrames = 0;
  int runs = 0;  // times the mission began to run (state 8 after 7)
  V_t restartAt = {0, 0, 0};
  unsigned lastState = 0;

  while (!PadHost_ReplayFinished() && !sPowerOffs && mFrame < 60 * 85) {
    Frame();
    if (g.mState == UTGame::kDestroy && quitFrame < 0) {
      quitFrame = mFrame;
      flashAtQuit = FlashFiles(mFlash->Dir());
    }
    const Overlay* o = Overlay::mpOverlay;
    PersonSim* hero = PlayerMgr::GetPersonSim(0);
    if (g.mState == 8 && lastState == 7) {
      ++runs;
      if (runs == 2 && hero) restartAt = hero->mPos;
    }
    lastState = g.mState;
    if (runs != 1 || !o) continue;

    // Before the use: the instance's own values, the lamp off, the table dark.
    const float uses = ScriptNumber("maptable_uses");
    if (uses < 0) {
      if (auto* t = Part<TriggerComponent>("maptable")) reach = t->ParamF(TriggerComponent::kAtRange);
      if (auto* i = Part<InteractComponent>("maptable")) prompt = i->ActivateText();
      if (ExtLightContoller* lamp = ExtLightMgr::Find(Str_Crc32("maptable_lamp")))
        lampOffBefore = lamp->IsPresent() && !lamp->IsOn();
      darkTable = Colours(MeshOf("maptable"));
    } else if (useFrame < 0) {
      useFrame = mFrame;
    }
    if (useFrame >= 0 && mFrame == useFrame + 20) {
      ExtLightContoller* lamp = ExtLightMgr::Find(Str_Crc32("maptable_lamp"));
      lampOnAfter = lamp && lamp->IsOn();
      lampMembers = lamp ? lamp->NumMembers() : 0;
      if (Mesh3d* m = MeshOf("maptable")) tableMask = m->extLightMask;
      litTable = Colours(MeshOf("maptable"));
    }
    if (useFrame >= 0 && mFrame < useFrame + 60 && hero && hero->mpCharacter && hero->mpCharacter->IsAddActive())
      nodded = true;

    // The lid's screen: the frame of its animated group.
    if (Mesh3d* lid = MeshOf("maptable_lid"))
      if (Mesh3dData* d = Mesh3d_Data(lid); d && d->numGroups > 0) {
        const int current = d->groups[d->numGroups - 1].animCurrent;
        lidFrames.insert(current);
        // (The frame moves on as the lid is drawn: while it is in view, and the game runs.)
        if (lastLid >= 0 && current != lastLid && mapFrame < 0) lidChanges.push_back(mFrame);
        lastLid = current;
      }

    // The world map.
    if (o->mState == Overlay::kWorldMap) {
      if (mapFrame < 0) mapFrame = mFrame;
      StreamMgrMemory* mem = StreamMgr::mpMgr ? StreamMgr::mpMgr->mpMemory : nullptr;
      if (o->mWorldMapStep == 106) {
        lockedWhileMap = lockedWhileMap && mem && mem->IsLocked();
        // The locked range: the top 1,600,000 bytes of the region, not a block more.
        if (mem && mem->IsLocked()) {
          u8* end = mem->GetRegionEnd();
          lockedBytes = mem->IsInLockedMemory(end - 1600000, 1) && !mem->IsInLockedMemory(end - 1600000 - 130, 1)
                            ? 1600000u
                            : 1u;
        }
        if (auto* picture = ShownOf<TextureStrElement>(); picture && picture->mpTexStream && mem)
          pictureLocked = pictureLocked ||
                          (picture->mpTexStream->GetData() &&
                           mem->IsInLockedMemory(picture->mpTexStream->GetData(), picture->mpTexStream->GetSize()));
        if (OverlayElement* title = WithEffect(TimerEffect::kName)) {
          timerMin = std::min(timerMin, title->mAlpha);
          timerMax = std::max(timerMax, title->mAlpha);
        }
        if (OverlayElement* marker = WithEffect(WobbleEffect::kName)) {
          float x, y;
          marker->GetPostEffectPos(0, &x, &y);
          const float off = std::max(std::fabs(x - marker->mX), std::fabs(y - marker->mY));
          wobbleMost = std::max(wobbleMost, off);
          wobbleMoved = wobbleMoved || off > 0.1f;
        }
        if (auto* arrow = ShownOf<ArrowInputElement>()) arrowAnswered = arrow->mAnswered;
        // Half a second into the page its last frames are drawn, and the hint's badge looked at.
        if (mapShown < 0) mapShown = mFrame;
        GXStandIn_SetRasterEnabled(mFrame >= mapShown + 27 && mFrame < mapShown + 30);
        if (mFrame == mapShown + 30) {
          const TextElement* shown = nullptr;
          for (int layer = 0; layer < Overlay::kNumLayers; ++layer)
            for (int i = 0; i < o->manLayerCount[layer]; ++i)
              if (auto* e = dynamic_cast<const TextElement*>(o->mapLayer[layer][i]); e && e->mText[0] == '\x02')
                shown = e;
          std::vector<u8> rgb;
          int w = 0, h = 0;
          if (shown && VIHost_GetShownFrame(&rgb, &w, &h) && w == 640 && h == 480) {
            hint = shown->mText;
            const int row = h - (int)shown->mY;  // the text's line is centred on its y
            badge = LookAtBadge(rgb, w, (int)shown->mX - 2, std::max(0, row - 12), std::min(h, row + 12));
          }
        }
      }
    } else if (mapFrame >= 0 && mapClosed < 0) {
      mapClosed = mFrame;
      arrowResult = ScriptNumber("map_result");
      StreamMgrMemory* mem = StreamMgr::mpMgr ? StreamMgr::mpMgr->mpMemory : nullptr;
      unlockedAfter = mem && !mem->IsLocked();
    }

    // The tank.
    if (hero && g.mState == 8) {
      const bool inside = hero->mPos.x > 20.8f && hero->mPos.x < 24.2f && hero->mPos.z > 1.0f && hero->mPos.z < 3.6f;
      const bool outside = hero->mPos.x < 20.4f;
      insideFrames += inside;
      if (inside && o->mpUnderwater) {
        ++underFrames;
        railUnder += PlayerMgr::GetBaseCamera() == (const BaseCamera*)PlayerMgr::GetRailCamera();
      }
      if ((inside && !o->mpUnderwater && underFrames > 0) || (outside && o->mpUnderwater)) ++underWrong;
    }
  }
  // The session's story (storycheck.h): what its input makes happen.
  Story story;
  SCOPED_TRACE(Road());

  // New Game from the title starts the test mission; nothing leads to the world-select screen.
  EXPECT_TRUE(Entered({UTGame::kTitleRunMission, UTGame::kTitleEndToNewGame, 5, 6, 7, 8}));
  for (unsigned state : {UTGame::kTitleEndToWorldSelect, UTGame::kWorldSelect})
    EXPECT_EQ(std::count(mStates.begin(), mStates.end(), state), 0) << state;

  // The map table's instance's own reach and prompt, over its archetype's 1 and MAPTABLE_PROMPT.
  EXPECT_FLOAT_EQ(reach, 2.5f);
  EXPECT_EQ(prompt, Str_Crc32("maptable_read"));

  // Its lamp: a light group off until the use, then on; the table's colours follow it.
  ASSERT_GE(useFrame, 0);
  EXPECT_TRUE(lampOffBefore);
  EXPECT_TRUE(lampOnAfter);
  EXPECT_GE(lampMembers, 1u);
  EXPECT_EQ(tableMask, 1u);
  // The corners the lamp reaches turn brighter, the more so in their red than in their blue
  // (its light is orange), the nearest by far the most; none turns darker.
  ASSERT_FALSE(darkTable.empty());
  ASSERT_EQ(litTable.size(), darkTable.size());
  int warmer = 0, mostRed = 0;
  for (size_t v = 0; v < darkTable.size(); v += 4) {
    for (int k = 0; k < 3; ++k) EXPECT_GE(litTable[v + k], darkTable[v + k]) << "vertex " << v / 4;
    const int red = litTable[v] - darkTable[v], blue = litTable[v + 2] - darkTable[v + 2];
    warmer += red >= 5 && red > blue;
    mostRed = std::max(mostRed, red);
  }
  EXPECT_GE(warmer, 8);
  EXPECT_GE(mostRed, 60);

  // The hero's nod, added over its own animation.
  EXPECT_TRUE(nodded);

  // The lid's screen runs through its three frames, a quarter of a second each.
  EXPECT_EQ(lidFrames, (std::set<int>{0, 1, 2}));
  ASSERT_GE(lidChanges.size(), 7u);
  for (size_t i = lidChanges.size() - 6; i < lidChanges.size(); ++i)
    EXPECT_EQ(lidChanges[i] - lidChanges[i - 1], 15) << "change " << i;

  // The lid's note, 0.6 s into its lift, opens the world map.
  ASSERT_GE(mapFrame, 0);
  EXPECT_GE(mapFrame - useFrame, 34);
  EXPECT_LE(mapFrame - useFrame, 42);
  // While it shows, the stream memory's top is locked and holds the map's picture; closed, it
  // is given back.
  EXPECT_TRUE(lockedWhileMap);
  EXPECT_EQ(lockedBytes, 1600000u);
  EXPECT_TRUE(pictureLocked);
  ASSERT_GE(mapClosed, 0);
  EXPECT_TRUE(unlockedAfter);
  // The title blinks, the marker wobbles by at most its 3 pixels, UP came in time.
  EXPECT_LT(timerMin, 0.05f);
  EXPECT_GT(timerMax, 0.95f);
  EXPECT_TRUE(wobbleMoved);
  EXPECT_LE(wobbleMost, 3.0f + 1e-3f);
  EXPECT_EQ(arrowAnswered, 1);
  EXPECT_GT(arrowResult, 0.0f);
  EXPECT_LT(arrowResult, 1.0f);
  // The hint, B's badge and "Close the map": at 640 x 480 the badge's letter stands as tall as
  // the hint's capitals (7 rows of the font) and is closed across its middle, as a B is and a
  // 0 is not.
  EXPECT_EQ(hint, "\x02 Close the map");
  EXPECT_GE(badge.capitalRows, 6);
  EXPECT_GE(badge.letterRows, badge.capitalRows);
  EXPECT_TRUE(badge.barAcross);

  // In the tank the picture is seen through water, by the rail camera under it.
  EXPECT_GT(insideFrames, 60);
  EXPECT_GE(underFrames, insideFrames - 10);
  EXPECT_EQ(railUnder, underFrames);
  EXPECT_EQ(underWrong, 0);

  // The pause menu's Abandon mission: the mission ends and starts again at its start.
  EXPECT_TRUE(Entered({8, UTGame::kPause, UTGame::kPreEndMission, UTGame::kEndMission, UTGame::kPostMission, 5, 6, 7,
                       8}));
  EXPECT_EQ(runs, 2);
  EXPECT_NEAR(restartAt.x, 11.0f, 0.05f);
  EXPECT_NEAR(restartAt.z, 10.5f, 0.05f);
  // Its Quit game ends the game: the mission is taken down, the game flow's root is done and
  // destroyed, and the console powers off (on the console the run ends there), before the
  // session's end, the flash as it was when the game was quit.
  EXPECT_EQ(mStates.back(), (unsigned)UTGame::kDestroy);
  EXPECT_EQ(mStates[mStates.size() - 2], (unsigned)UTGame::kPause);
  EXPECT_EQ(sPowerOffs, 1);
  EXPECT_FALSE(PadHost_ReplayFinished());
  ASSERT_GE(quitFrame, 0);
  std::printf("Quit game: powered off %d frames after the game flow's state %u began\n", mFrame - quitFrame,
              (unsigned)UTGame::kDestroy);
  EXPECT_TRUE(g.mDone);
  ASSERT_NE(Root(), nullptr);
  EXPECT_EQ(Root()->state, kGamePoweredOff);
  EXPECT_EQ(Root()->running, nullptr);
  EXPECT_FALSE(flashAtQuit.empty());
  EXPECT_EQ(FlashFiles(mFlash->Dir()), flashAtQuit);
}

}  // namespace
