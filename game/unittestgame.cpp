/*
 * Drives the whole game as one state machine. Each frame UTGame::Update scales the time step,
 * looks for lost controllers, feeds the city streaming and then calls the update handler that
 * maStateTable holds for mState; Render calls the paired render handler, which mostly queues draw
 * callbacks. A handler advances through mStep and leaves through SwitchState, which also raises
 * and drops the error screens. Boot, title, mission load, run, tear-down and post-mission states
 * pass flags such as mCredits, mReturnToTitle and mGameOver to one another, while disc, controller
 * and streaming interruptions save the state and step they broke into and return there. The world
 * managers run from ordered step tables, and the static D functions serve the "world" script class
 * through the global instance.
 */
#include "game/unittestgame.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ai/aimanager.h"
#include "anim/animatorcomponent.h"
#include "anim/animtable.h"
#include "anim/character.h"
#include "anim/skelanimcache.h"
#include "components/gameplay/objectlockcomponent.h"
#include "components/gameplay/scriptclasses.h"
#include "components/presentation/scriptclasses.h"
#include "ai/aispatialmgr.h"
#include "core/filedev.h"
#include "core/gameroot_descs.h"
#include "core/movie_avi.h"
#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "core/qornrand.h"
#include "core/qornsys_wii.h"
#include "core/reversecrc32mgr.h"
#include "core/wii_hbm.h"
#include "game/attract.h"
#include "game/cutsceneingame.h"
#include "game/mission.h"
#include "game/pausemenu.h"
#include "game/scrollcredits.h"
#include "game/timescale.h"
#include "objects/archetypes.h"
#include "objects/component.h"
#include "objects/componentcontainer.h"
#include "objects/persistencemgr.h"
#include "person/personsim.h"
#include "person/personsimmgr.h"
#include "physics/eventmgr.h"
#include "physics/havokphysics.h"
#include "physics/pathmgr.h"
#include "physics/triggermgr.h"
#include "platform/dvd/dvd.h"
#include "platform/gx/gx.h"
#include "platform/os/os.h"
#include "platform/sc/sc.h"
#include "player/playermgr.h"
#include "player/cartridgemgr.h"
#include "player/seekerfume.h"
#include "player/vehicle.h"
#include "render/camera.h"
#include "render/decalmgr.h"
#include "render/extlightmgr.h"
#include "render/gl.h"
#include "render/gltextmgr.h"
#include "render/halomgr.h"
#include "render/lightmgr.h"
#include "render/rainmgr.h"
#include "render/rendermgr.h"
#include "render/skydome.h"
#include "render/texanimmgr.h"
#include "render/texture.h"
#include "render/treemgr.h"
#include "resources/blockheap.h"
#include "resources/citygrid.h"
#include "resources/citymgr.h"
#include "resources/db.h"
#include "resources/descmgr.h"
#include "resources/rominstance.h"
#include "resources/rominstancestr.h"
#include "resources/streammgr.h"
#include "resources/texromstr.h"
#include "save/gamestate.h"
#include "save/savegame.h"
#include "script/debugobjmenu.h"
#include "script/dscriptmgr.h"
#include "sound/musicmgr.h"
#include "sound/soundmgr.h"
#include "ui/overlay.h"
#include "ui/subtitlemgr.h"

// The one instance that the script natives work on: they are static and receive no object, so they
// reach the game through this global.
UTGame gtheUTGame;
// Set by RegisterWorldClass and cleared in Destroy; it stays null when no script VM exists.
VM::VMObject* UTGame::World_pClassTable = nullptr;

namespace {

// Files queued under one group number are flushed together: the level group goes with each level's
// tear-down, the static group in Destroy.
constexpr int kStaticGroup = 10;
constexpr int kScriptGroup = 5;
constexpr int kLevelGroup = 20;
constexpr const char* kStaticScriptFile = "data/scripts/ruvovid.ds";
// The bins under which the full-screen callbacks are queued. Most states put their pictures in the
// first and the fade in the second; the running title swaps the two, see RenderGameRunning.
constexpr unsigned kBinFullScreen = 15, kBinFade = 17;
constexpr float kRadToDeg = 57.29578f;
// The world grid streams around the eye of the player's camera as long as the eye stays this
// near the hero (across the ground); a camera left farther behind (a fixed or rail camera
// the hero walked away from) has the grid follow the point this far from the hero on the way
// to the eye, so that the hero never walks off the cells the grid holds in. Every cell within
// two cells of the grid's current cell has its ground in (the cells beside the current one
// make what they see, and they see their neighbours); a cell is 10 across, and the player's
// own cameras trail the hero by up to 17.
constexpr float kMostGridLead = 18.0f;

// Both hooks are null until a caller sets them, so an untraced, untimed frame pays one pointer
// test per step.
UTGameTraceFn sTrace = nullptr;
UTGameStepTimeFn sStepTime = nullptr;
NomvexClassTable gWorldClass;

void Trace(const char* step) {
  if (sTrace) sTrace(step);
}

void TraceF(const char* format, ...) OS_PRINTF_LIKE(1, 2);
void TraceF(const char* format, ...) {
  // Tested before formatting, so that without a trace hook the argument list is not even read.
  if (!sTrace) return;
  // vsnprintf cuts a longer line at 599 characters and still ends it with a zero.
  char text[600];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  sTrace(text);
}

// The data base and the stream manager's queues, traced.
void QueueFile(int group, const char* name, DBFileCallback callback, void* user) {
  TraceF("DB_QFile %d %s", group, name);
  DB_QFile(group, name, callback, user);
}

void QueueStream(unsigned type, const char* name, int priority) {
  TraceF("StreamMgr::AddStreamFile %u %s %d", type, name, priority);
  StreamMgr::AddStreamFile(type, name, priority);
}

Corvanth::Sound::SoundMgr* Sound() { return Corvanth::Sound::SoundMgrSingleton::Instance(); }

// The global volume factor, traced.
void SetVolumeFactor(float f) {
  TraceF("SoundMgr::SetGlobalVolumeFactor(%g)", (double)f);
  Sound()->SetGlobalVolumeFactor(f);
}

// One shared constant, so that Arg can return a pointer that stays valid after it returns. Callers
// test the type and need no null check.
const VM::VarType kNil = VM::MakeValue(VM::TYPE_NIL, 0);

// Argument i of the running native; nil when it was not passed.
const VM::VarType* Arg(int nargs, int i) { return i < nargs ? &VM::mpStack[i] : &kNil; }

// The name argument of a "world" function: after the table when called as a method, else
// the only one. 0 when it is no name.
bool NameArg(int nargs, int wanted, int index, u32* name) {
  // Counts back from the end to skip the table of a method call. With one name wanted,
  // world:obj('x') passes 2 arguments and first is 1; the global form world_obj('x') passes 1 and
  // first is 0.
  const int first = nargs > wanted ? nargs - wanted : 0;
  const VM::VarType* v = Arg(nargs, first + index);
  // A name arrives as userdata whose payload is the CRC of its text, the form that NameText and
  // the finders take. A plain number or nil is refused and *name stays unset.
  if (v->type != VM::TYPE_USERDATA) return false;
  *name = v->payload;
  return true;
}

// The number argument of the selectable-world functions (the last one given).
bool NumberArg(int nargs, float* n) {
  if (nargs < 1) return false;
  // Taking the last argument serves both call forms: world:getselmission(3) has the table in slot
  // 0 and the 3 in slot 1, the global form has the 3 in slot 0.
  const VM::VarType* v = &VM::mpStack[nargs - 1];
  if (v->type != VM::TYPE_NUMBER) return false;
  *n = VM::GetNumber(v);
  return true;
}

const char* NameText(u32 crc) { return Corvanth::ReverseCrc32Mgr::Instance()->Get(Corvanth::Crc32::FromValue(crc)); }

// Gives the entry back through its own Delete and clears the caller's pointer, so a second release
// of the same field does nothing.
void ReleaseEntry(RomInstanceStr*& e) {
  if (e) e->Delete(0);
  e = nullptr;
}

void ReleaseEntry(TexRomStr*& e) {
  if (e) e->Delete(0);
  e = nullptr;
}

// One step of the world managers' creation, update or destruction.
struct WorldStep {
  // The same text labels the trace line and the benchmark's timing. It must outlive the call, as
  // the string literals of the tables do.
  const char* name;
  // A plain function pointer, so the table lambdas cannot capture; whatever they need comes
  // through game. Creation, destruction and rendering pass a dt of 0.
  void (*run)(UTGame* game, float dt);
};

// Runs a step of the frame, timed when a benchmark asks.
template <class F>
void Timed(const char* step, F run) {
  // Without a timing hook the step runs directly and no clock is read.
  if (!sStepTime) {
    run();
    return;
  }
  // The steady clock cannot jump back when the system time is set, so a step's seconds are not
  // negative.
  const auto t0 = std::chrono::steady_clock::now();
  run();
  sStepTime(step, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
}

// Runs the rows strictly in table order. The name is traced before its step runs, so after a hang
// the last traced line names the step that did not return.
void RunSteps(const WorldStep* steps, size_t count, UTGame* game, float dt) {
  for (size_t i = 0; i < count; ++i) {
    Trace(steps[i].name);
    Timed(steps[i].name, [&] { steps[i].run(game, dt); });
  }
}

// The empty handler that the debug menu's registrations below take wherever they want a function.
void NoMenu(void*) {}
const char* aDefaultDebugMenu[] = {"Default", nullptr};

// Order matters: managers made later may use those made earlier. kDestroySteps runs these rows
// backwards, except that PersonSimMgr goes before PlayerMgr, so a new manager needs a row at the
// matching place in both tables.
const WorldStep kCreateSteps[] = {
    {"HavokPhysics::Create", [](UTGame*, float) { HavokPhysics::Create(); }},
    {"VehicleMgr::Create", [](UTGame*, float) { VehicleMgr::CreateForGame(); }},
    {"SkelAnimCache::Create", [](UTGame*, float) { SkelAnimCache::Create(); }},
    {"AnimTableMgr::Create", [](UTGame*, float) { AnimTableMgr::Create(); }},
    {"EventMgr::Create", [](UTGame*, float) { EventMgr::Create(); }},
    {"DecalMgr::Create", [](UTGame*, float) { DecalMgr::Create(); }},
    {"HaloMgr::Create", [](UTGame*, float) { HaloMgr::Create(); }},
    {"ComponentContainerMgr::Create", [](UTGame*, float) { ComponentContainerMgr::Create(); }},
    {"TreeMgr::Create", [](UTGame*, float) { TreeMgr::Create(); }},
    {"MapCellMgr::Create", [](UTGame*, float) { MapCellMgr::Create(); }},
    {"LightMgr::Create", [](UTGame*, float) { LightMgr::Create(50); }},
    {"CartridgeMgr::Create", [](UTGame*, float) { CartridgeMgr::Create(); }},
    {"RainMgr::Create", [](UTGame*, float) { RainMgr::Create(0); }},
    {"SubtitleMgr::Create", [](UTGame*, float) { SubtitleMgr::Create(); }},
    {"SeekerFumeMgr::Create", [](UTGame*, float) { SeekerFumeMgr::Create(); }},
    {"MissionMgr::Create", [](UTGame*, float) { MissionMgr::Create(); }},
    {"PathMgr::Create", [](UTGame*, float) { PathMgr::Create(); }},
    {"AiManager::Create", [](UTGame*, float) { AiManager::Create(); }},
    {"PersonSimMgr::Create", [](UTGame*, float) { PersonSimMgr::Create(); }},
    {"PlayerMgr::Create", [](UTGame*, float) { PlayerMgr::Create(); }},
    {"CutSceneInGameMgr::Create", [](UTGame*, float) { CutSceneInGameMgr::Create(); }},
    {"AiStopLightMgr::Create", [](UTGame*, float) { AiStopLightMgr::Create(); }},
    {"DebugObjMenu::Create",
     [](UTGame*, float) {
       DebugObjMenu::Create();
       DebugObjMenu::RegisterDefaultMenu(aDefaultDebugMenu, NoMenu);
       DebugObjMenu::Register(NoMenu, NoMenu, nullptr, NoMenu, nullptr);
     }},
    {"AiDbgVisual_Register", [](UTGame*, float) { AiDbgVisual_Register(); }},
};

// Roughly the creation order reversed. AiManager is flushed near the top, while the persons and
// players its contents may refer to still exist, and is destroyed only after them. The script
// manager is flushed last, when the managers are gone.
const WorldStep kDestroySteps[] = {
    {"DebugObjMenu::Destroy", [](UTGame*, float) { DebugObjMenu::Destroy(); }},
    {"AiManager::Flush", [](UTGame*, float) { AiManager::Flush(); }},
    {"AiStopLightMgr::Destroy", [](UTGame*, float) { AiStopLightMgr::Destroy(); }},
    {"CutSceneInGameMgr::Destroy", [](UTGame*, float) { CutSceneInGameMgr::Destroy(); }},
    {"PersonSimMgr::Destroy", [](UTGame*, float) { PersonSimMgr::Destroy(); }},
    {"PlayerMgr::Destroy", [](UTGame*, float) { PlayerMgr::Destroy(); }},
    {"AiManager::Destroy", [](UTGame*, float) { AiManager::Destroy(); }},
    {"PathMgr::Destroy", [](UTGame*, float) { PathMgr::Destroy(); }},
    {"MissionMgr::Destroy", [](UTGame*, float) { MissionMgr::Destroy(); }},
    {"SeekerFumeMgr::Destroy", [](UTGame*, float) { SeekerFumeMgr::Destroy(); }},
    // The subtitle manager itself is destroyed by the states.
    {"SubtitleMgr::Stop", [](UTGame*, float) { SubtitleMgr::Stop(); }},
    {"RainMgr::Destroy", [](UTGame*, float) { RainMgr::Destroy(); }},
    {"CartridgeMgr::Destroy", [](UTGame*, float) { CartridgeMgr::Destroy(); }},
    {"LightMgr::Destroy", [](UTGame*, float) { LightMgr::Destroy(); }},
    {"MapCellMgr::Destroy", [](UTGame*, float) { MapCellMgr::Destroy(); }},
    {"TreeMgr::Destroy", [](UTGame*, float) { TreeMgr::Destroy(); }},
    {"ComponentContainerMgr::Destroy", [](UTGame*, float) { ComponentContainerMgr::Destroy(); }},
    {"HaloMgr::Destroy", [](UTGame*, float) { HaloMgr::Destroy(); }},
    {"DecalMgr::Destroy", [](UTGame*, float) { DecalMgr::Destroy(); }},
    {"EventMgr::Destroy", [](UTGame*, float) { EventMgr::Destroy(); }},
    {"AnimTableMgr::Destroy", [](UTGame*, float) { AnimTableMgr::Destroy(); }},
    {"SkelAnimCache::Destroy", [](UTGame*, float) { SkelAnimCache::Destroy(); }},
    {"VehicleMgr::Destroy", [](UTGame*, float) { VehicleMgr::Destroy(); }},
    {"HavokPhysics::Destroy", [](UTGame*, float) { HavokPhysics::Destroy(); }},
    {"DScriptMgr::Flush", [](UTGame*, float) { DScriptMgr::Flush(); }},
    {"DScriptMgr::PrintStats", [](UTGame*, float) { DScriptMgr::PrintStats(); }},
};

// The options' subtitle switch (off while no game state holds options).
int SubtitlesShown() { return GameState::pGS ? GameState::isSubtitlesDisplayed() : 0; }

void UpdateSubtitles(float dt) {
  // Set again on each update because the manager is destroyed and created anew between movies and
  // levels, and a fresh one would not carry the setting.
  if (SubtitleMgr::mpMgr) SubtitleMgr::mpMgr->mWideLayout = 1;
  SubtitleMgr::Update(dt);
}

// The world's frame while the overlay is paused in its state 10.
const WorldStep kPausedWorldSteps[] = {
    {"SubtitleMgr::Update", [](UTGame*, float dt) { UpdateSubtitles(dt); }},
    {"ComponentContainerMgr::UpdateInternalForCreateContainer",
     [](UTGame*, float) { ComponentContainerMgr::UpdateInternalForCreateContainer(); }},
    {"AiManager::Update", [](UTGame*, float dt) { AiManager::Update(dt); }},
};

// The controller a player of the world reads this frame. The title world runs on under the
// main menu, whose keys are the player's: while the overlay holds a menu the world's players
// read a controller at rest, so that a key the menu takes (the held cross key stands in for
// the hero's stick) moves neither the title's hero nor its camera.
Input* WorldController(Input* in) {
  // A null controller passes through as null, so the players see "no controller" rather than one
  // at rest.
  if (!in || !Overlay::IsPaused()) return in;
  // Built once, on the first paused frame, and static so that the returned pointer outlives the
  // call.
  static Input sAtRest = [] {
    Input r;
    Input_Init(&r, kInputTypeRemote, 0);
    return r;
  }();
  return &sAtRest;
}

// One frame of the live world, in table order. The mission runs first, persons and players move
// after the physics step, and the effect managers come after the containers. Moving a row changes
// which of its neighbours see this frame's values and which see last frame's.
const WorldStep kWorldSteps[] = {
    {"MissionMgr::Update", [](UTGame*, float dt) { MissionMgr::Update(dt); }},
    {"SubtitleMgr::Update", [](UTGame*, float dt) { UpdateSubtitles(dt); }},
    // The vehicles move first, so that their bodies reach them in this step and the persons
    // in them sit where they are drawn.
    {"VehicleMgr::Update", [](UTGame*, float dt) { VehicleMgr::Update(dt); }},
    {"HavokPhysics::Update", [](UTGame*, float dt) { HavokPhysics::Update(dt); }},
    {"PersonSimMgr::Update", [](UTGame*, float dt) { PersonSimMgr::Update(dt); }},
    {"PlayerMgr::Update",
     [](UTGame* g, float dt) {
       // Both controllers are filtered separately, so either may be null without affecting the
       // other.
       PlayerMgr::Update(WorldController(g->mpActiveController), WorldController(g->mpController2), dt);
     }},
    {"ComponentFactoryMgr::Update", [](UTGame*, float dt) { ComponentFactoryMgr::Update(dt); }},
    {"ComponentContainerMgr::Update", [](UTGame*, float dt) { ComponentContainerMgr::Update(dt); }},
    {"MapCellMgr::Update", [](UTGame*, float dt) { MapCellMgr::Update(dt); }},
    {"AiManager::Update", [](UTGame*, float dt) { AiManager::Update(dt); }},
    {"AiStopLightMgr::Update", [](UTGame*, float dt) { AiStopLightMgr::Update(dt); }},
    {"SeekerFumeMgr::Update", [](UTGame*, float dt) { SeekerFumeMgr::Update(dt); }},
    {"DecalMgr::Update", [](UTGame*, float dt) { DecalMgr::Update(dt); }},
    {"HaloMgr::Update", [](UTGame*, float dt) { HaloMgr::Update(dt); }},
    {"TreeMgr::Update", [](UTGame*, float dt) { TreeMgr::Update(dt); }},
    {"RainMgr::Update", [](UTGame*, float dt) { RainMgr::Update(dt); }},
    {"TriggerMgr::Update", [](UTGame*, float dt) { TriggerMgr::Update(dt); }},
    {"PathMgr::Update", [](UTGame*, float dt) { PathMgr::Update(dt); }},
    {"CartridgeMgr::Update", [](UTGame*, float dt) { CartridgeMgr::Update(dt); }},
    {"TexAnimMgr::Update", [](UTGame*, float dt) { TexAnimMgr::Update(dt); }},
};

// The level's drawing, in order (each only queues callbacks).
const WorldStep kRenderSteps[] = {
    {"AiManager::Render", [](UTGame*, float) { AiManager::Render(); }},
    {"DecalMgr::Render", [](UTGame*, float) { DecalMgr::Render(); }},
    {"HaloMgr::Render", [](UTGame*, float) { HaloMgr::Render(); }},
    {"SeekerFumeMgr::Render", [](UTGame*, float) { SeekerFumeMgr::Render(); }},
    {"ComponentContainerMgr::Render", [](UTGame*, float) { ComponentContainerMgr::Render(); }},
    {"TreeMgr::Render", [](UTGame*, float) { TreeMgr::Render(); }},
    {"CartridgeMgr::Render", [](UTGame*, float) { CartridgeMgr::Render(); }},
    {"RainMgr::Render", [](UTGame*, float) { RainMgr::Render(); }},
    {"MapCellMgr::Render", [](UTGame*, float) { MapCellMgr::Render(); }},
    {"PathMgr::Render", [](UTGame*, float) { PathMgr::Render(); }},
    {"MissionMgr::Render", [](UTGame*, float) { MissionMgr::Render(); }},
    {"PersonSimMgr::Render", [](UTGame*, float) { PersonSimMgr::Render(); }},
    {"VehicleMgr::Render", [](UTGame*, float) { VehicleMgr::Render(); }},
    {"DebugObjMenu::Render", [](UTGame*, float) { DebugObjMenu::Render(); }},
    {"CutSceneInGameMgr::Render", [](UTGame*, float) { CutSceneInGameMgr::Render(); }},
    {"SubtitleMgr::Render", [](UTGame*, float) { SubtitleMgr::Render(SubtitlesShown()); }},
    {"PlayerMgr::Render", [](UTGame*, float) { PlayerMgr::Render(); }},
    {"CityMgrPub::RenderCell",
     [](UTGame* g, float) {
       // Null between levels; the other managers of this table exist from CreateGameManagers on.
       if (g->mpCityMgr) g->mpCityMgr->RenderCell();
     }},
};

// Takes the row count from the array type, so a table can grow without a count to keep in step.
template <size_t N>
void RunSteps(const WorldStep (&steps)[N], UTGame* game, float dt) {
  // The explicit count selects the pointer overload above; without it the call would find this
  // template again.
  RunSteps(steps, N, game, dt);
}

// A black quad over the screen with the alpha given, blended by source alpha.
void DrawQuad(float x0, float y0, float x1, float y1) {
  // A strip of four corners in the order (x0,y0), (x1,y0), (x0,y1), (x1,y1). The texture's v is 1
  // at y0 and 0 at y1. Colour, blending and texture are what the caller set last, which is why
  // both FadeCB and DrawPicture can use it.
  glBegin(GX_PRIM_TRIANGLESTRIP);
  glTexCoord2f(0.0f, 1.0f);
  glVertex3f(x0, y0, 0.0f);
  glTexCoord2f(1.0f, 1.0f);
  glVertex3f(x1, y0, 0.0f);
  glTexCoord2f(0.0f, 0.0f);
  glVertex3f(x0, y1, 0.0f);
  glTexCoord2f(1.0f, 0.0f);
  glVertex3f(x1, y1, 0.0f);
  glEnd();
}

// A picture texture over a band of the screen (nothing while it is not resident).
void DrawPicture(TexRomStr* texture, float y0, float y1) {
  // Covers an empty slot and a texture that is still streaming: the band is left undrawn for the
  // frame and the caller need not check.
  if (!texture || !texture->Is(StreamDataEntry::kReady)) return;
  glEnable(kGLTexture2D);
  glBindTexture(kGLTexture2D, texture->GetCrc());
  // Blended by the picture's alpha: the title pictures leave the title world in view between them.
  glEnable(kGLBlend);
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  // White leaves the picture's own colours; a colour left over from a fade would tint it.
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  DrawQuad(0.0f, y0, 640.0f, y1);
  // Texturing is turned off again so that a plain quad drawn later, such as the fade's, is not
  // textured. Blending stays on.
  glDisable(kGLTexture2D);
}

}  // namespace

// Passing null turns the hook off again.
void UTGame_SetTrace(UTGameTraceFn fn) { sTrace = fn; }
void UTGame_SetStepTime(UTGameStepTimeFn fn) { sStepTime = fn; }

// Adds each native as a method of the table and also as a global script function, stored under the
// CRC of its global name. A method that could not be added gets no global either.
void UTGame_AddClassMethods(VM::VMObject* table, const UTClassMethod* methods, int count) {
  for (int i = 0; i < count; ++i) {
    const UTClassMethod& m = methods[i];
    if (VM::VMObject* fn = DScriptMgr::AddClassFunction(table, m.method, m.global, m.nargs, m.native, nullptr))
      VM::SetVarFunction(Str_Crc32(m.global), fn);
  }
}

// A state is an error state exactly when it has a status code. A new error screen therefore needs
// its case in UTState2Status, and SwitchState then shows and hides it without further changes.
bool UTIsErrorState(unsigned state) { return UTState2Status(state) != kStatusNone; }

bool UTIsControllerState(unsigned s) {
  // The range test relies on the enum keeping the Nunchuk and unsupported states next to each
  // other; a state put between them would count as a controller state.
  return s == UTGame::kControllerLost || s == UTGame::kController2Lost ||
         (s >= UTGame::kNunchukLost && s <= UTGame::kController2Unsupported);
}

// The code is what the status script receives to choose its screen, in both ShowStatus and
// HideStatus.
u32 UTState2Status(unsigned state) {
  switch (state) {
    case UTGame::kBadStreaming:
      return kStatusBadStreaming;
    case UTGame::kControllerLost:
      return kStatusControllerLost;
    case UTGame::kController2Lost:
      return kStatusController2Lost;
    case UTGame::kDVDError:
      return kStatusDVDError;
    case UTGame::kNunchukLost:
      return kStatusNunchukLost;
    case UTGame::kNunchuk2Lost:
      return kStatusNunchuk2Lost;
    case UTGame::kControllerUnsupported:
      return kStatusControllerUnsupported;
    case UTGame::kController2Unsupported:
      return kStatusController2Unsupported;
    default:
      return kStatusNone;
  }
}

// ---- Life ------------------------------------------------------------------------------

UTGame::UTGame() : UnittestRoot("Game Unittest") { InitializeStateTable(); }

UTGame::~UTGame() = default;

// Clears the pointers without releasing what they hold, so it fits only where nothing is owned
// yet. Create calls it before it makes anything.
void UTGame::ClearLevelFields() {
  mDone = 0;
  mpStartMarker = mpCarMarker = nullptr;
  mCheckpointSpline = 0;
  mpActiveController = mpController1 = mpController2 = nullptr;
  mScreenFade = 0.0f;
  mLoadingAlpha = 0.0f;
  mLoadingShown = 0;
  for (TexRomStr*& t : mapTextures) t = nullptr;
  mpCityMgr = nullptr;
  mLanguage = 0;
  // Minus one stands for "no world chosen"; LoadingCB leaves the loading picture out while it
  // holds.
  mSelectedWorld = -1;
  mpStartMarkerChecked = nullptr;
  mErrorScreenShown = 0;
}

UnittestRoot* UTGame::Create() {
  ClearLevelFields();
  // Both error callbacks are in place before the first file is queued below, so a disc error
  // during that read already reaches OnDVDErrorCB.
  StreamMgr::SetDVDErrorCB(OnDVDErrorCB, this);
  File_SetDVDErrorCB(OnDVDErrorCB, this);
  InitializeStateTable();
  mDiscError = 0;

  Overlay::Create();
  mStatusScriptLoaded = 0;
  // Queued first because the error screens are script functions. StatusFnReadyCB loads it on
  // arrival and UpdateStateStartup waits for the outcome.
  QueueFile(kStaticGroup, kStatusScriptFile, StatusFnReadyCB, this);

  MusicMgr::RegisterNomvexInterface();
  StreamMgr::RegisterNomvexFunctions();
  ParamParticlesComponent::RegisterNomvexFunctions();
  ExtLightMgr::RegisterNomvexFunctions();
  TimeScale::RegisterNomvexFunctions();
  RegisterWorldClass();

  HavokPhysics::Init();
  TriggerMgr::Create((int)0xF8000000, 0x1FFFF, nullptr, nullptr);

  // Reads the world records out of DescMgr, so the file that holds them has to be loaded before
  // Create is called.
  CollectWorlds();
  ArchetypeMgr::Create();
  ComponentFactoryMgr::Create();
  // With no controller watched, SwitchStateOnControllerLost stays quiet until a state turns the
  // watch on.
  for (u32& w : maControllerWatch) w = 0;
  // Both fields are set by hand so that SwitchState finds a valid, non-error previous state and
  // does not try to hide an error screen.
  mState = mPrevState = kPreStartup;
  SwitchState(kPreStartup, 0);
  return this;
}

void UTGame::RegisterWorldClass() {
  // The script side is optional: without a VM the class is left out and World_pClassTable stays
  // null.
  if (!VM::IsCreated()) return;
  World_pClassTable = gWorldClass.Get([](VM::VMObject* table) {
    // Each method is a global function too.
    static const UTClassMethod kMethods[] = {
        {"obj", "world_obj", 2, DGetObject},
        {"objpos", "world_objpos", 2, DGetObjectPos},
        {"objmessage", "world_objmessage", 3, DObjectMessage},
        {"changeskybox", "world_changeskybox", 2, DChangeSkybox},
        {"worldstart", "world_worldstart", 2, DWorldStart},
        {"getselworldcount", "world_getselworldcount", 1, DGetSelWorldCount},
        {"getselmission", "world_getselmission", 2, DGetSelMission},
        {"getselmissiontxt", "world_getselmissiontxt", 2, DGetSelMissionTxt},
        {"getselmissionthumb", "world_getselmissionthumb", 2, DGetSelMissionThumb},
        {"getselmissionimage", "world_getselmissionimage", 2, DGetSelMissionImage},
    };
    // The count comes from the array itself, so a new native needs only its row above.
    UTGame_AddClassMethods(table, kMethods, (int)(sizeof kMethods / sizeof kMethods[0]));
  });
  if (!World_pClassTable) return;
  // Scripts use an instance, not the class: a table whose class is World_pClassTable is stored as
  // the global "world", which is what makes world:obj('x') find the natives.
  if (VM::VMObject* face = VM::NewTable(World_pClassTable)) {
    VM::VarType v;
    VM::SetObject(&v, face);
    VM::SetVar(Str_Crc32("world"), &v);
  }
}

void UTGame::CollectWorlds() {
  // The worlds, sorted by their sequence with neighbour swaps (equal keys keep their order).
  void* found[kMaxWorlds];
  mnWorlds = DescMgr::FindAllByType((int)Str_Crc32("world"), found, kMaxWorlds);
  // A negative result counts as no worlds, so the loops below and the bounds test in World() hold.
  if (mnWorlds < 0) mnWorlds = 0;
  for (int i = 0; i < mnWorlds; ++i) mapWorlds[i] = static_cast<const WorldDesc*>(found[i]);
  // Starts false with fewer than two worlds, so the loop is skipped. Sequences 3, 1, 2 become 1,
  // 3, 2 and then 1, 2, 3 in the first pass; the second pass swaps nothing and ends the sort.
  for (bool swapped = mnWorlds > 1; swapped;) {
    swapped = false;
    for (int i = 0; i + 1 < mnWorlds; ++i) {
      // The patterns compared as signed integers order non-negative floats correctly.
      const s32 a = (s32)be_load<u32>(mapWorlds[i]->sequence.raw),
                b = (s32)be_load<u32>(mapWorlds[i + 1]->sequence.raw);
      // The comparison must stay strict: swapping equal keys would lose their order and the loop
      // would not end. As an example of the pattern order, 1.0 is 0x3F800000 and 2.0 is
      // 0x40000000.
      if (a > b) {
        const WorldDesc* t = mapWorlds[i];
        mapWorlds[i] = mapWorlds[i + 1];
        mapWorlds[i + 1] = t;
        swapped = true;
      }
    }
  }
  // One world starts a new game: the first in sequence order; any other that says so is named.
  const WorldDesc* newGame = nullptr;
  // Runs after the sort, so "first" means lowest sequence. UpdateStateTitleEndToNewGame scans the
  // same list the same way and therefore starts the world that this message calls taken.
  for (int i = 0; i < mnWorlds; ++i) {
    if (!mapWorlds[i]->isNewGameStartWorld) continue;
    if (!newGame)
      newGame = mapWorlds[i];
    else
      OSReport("UTGame: data/scripts/universe.ddf: world '%s' starts a new game as world '%s' does, which comes "
               "first in sequence and is taken\n",
               WorldName(mapWorlds[i]), WorldName(newGame));
  }
  // Title worlds are not sorted: UpdateStateTitleLoadMission picks one of them at random.
  void* titles[kMaxTitleWorlds];
  mnTitleWorlds = DescMgr::FindAllByType((int)Str_Crc32("titlescreenworld"), titles, kMaxTitleWorlds);
  if (mnTitleWorlds < 0) mnTitleWorlds = 0;
  for (int i = 0; i < mnTitleWorlds; ++i) mapTitleWorlds[i] = static_cast<const TitleScreenWorldDesc*>(titles[i]);
}

// Ends what Create set up and also drops a level that is still held. Streamed entries and scripts
// go first, while the managers that own them still stand; the overlay goes before the static files
// are flushed, and physics goes near the end.
void UTGame::Destroy() {
  ReleaseEntry(mpStartMarker);
  ReleaseEntry(mpCarMarker);
  ReleaseTitleTextures();
  DScriptMgr::UnloadScript(kStaticScriptFile, 0);
  ComponentFactoryMgr::Destroy();
  ArchetypeMgr::Destroy();
  Sound()->Flush();
  if (mpCityMgr) {
    // The object locks are opened before the city manager is deleted, as on the other tear-down
    // paths, so that no lock outlives the cells.
    ObjectLockComponent_ForceUnlockAll();
    delete mpCityMgr;
    mpCityMgr = nullptr;
  }
  Overlay::Destroy();
  DescMgr::Flush(kStaticGroup);
  DB_Flush(kStaticGroup);
  HealthComponent::DestroyNomvexClass();
  HeatComponent::DestroyNomvexClass();
  MenuComponent::DestroyNomvexClass();
  PushBoxComponent::DestroyNomvexClass();
  AnimatorComponent::DestroyNomvexClass();
  UVScrollComponent::DestroyNomvexClass();
  MusicMgr::DestroyNomvexClass();
  SubtitleMgr::DestroyNomvexClass();
  gWorldClass.Destroy();
  // The class object was just destroyed, so the raw pointer to its table must not be used any
  // more.
  World_pClassTable = nullptr;
  TriggerMgr::Destroy();
  HavokPhysics::Quit();
  DScriptMgr::UnloadScript(kStatusScriptFile, 0);
  // Cleared together with the unload, so the flag does not claim functions that are gone.
  mStatusScriptLoaded = 0;
}

// ---- The frame -------------------------------------------------------------------------

bool UTGame::StreamFeed(V_t* pos, V_t* dir) {
  // Without a level nothing is written to *pos or *dir; the caller uses them only when the result
  // is true.
  if (!mpCityMgr) return false;
  *dir = {1.0f, 0.0f, 0.0f};
  // Until a player exists mLastGridPos keeps its old value, which FindStartPos set to the start
  // marker. That is what lets the grid load the start area before the player is created.
  if (const V_t* player = PlayerMgr::GetPos(0)) {
    if (Cam* cam = GetCamera()) {
      Mtx_t view, camToWorld;
      Cam_Mtx(cam, &view, &camToWorld);
      // The camera-to-world matrix has its translation, the eye, in elements 12 to 14. The camera
      // looks along its negative z axis, hence the minus signs on elements 8 to 10.
      const float* m = camToWorld.m;
      mLastGridPos = {m[12], m[13], m[14]};
      V_t fwd = {-m[8], -m[9], -m[10]};
      const float len = std::sqrt(fwd.x * fwd.x + fwd.y * fwd.y + fwd.z * fwd.z);
      // A zero vector is passed on as it is rather than divided by zero.
      if (len > 0.0f) fwd = {fwd.x / len, fwd.y / len, fwd.z / len};
      *dir = fwd;
      // A cut-scene's camera has the grid stream what it shows; the player's camera is held
      // near the hero.
      const V_t away = {mLastGridPos.x - player->x, mLastGridPos.y - player->y, mLastGridPos.z - player->z};
      // Distance over the ground only; a camera high above the hero does not count as far away.
      const float across = std::sqrt(away.x * away.x + away.z * away.z);
      if (cam != CutSceneInGameMgr::GetCamera() && across > kMostGridLead) {
        // Pulls the point back along the line from hero to eye. An eye 30 across and 10 up gives k
        // = 18 / 30 = 0.6, so the grid follows a point 18 across and 6 up from the hero.
        const float k = kMostGridLead / across;
        mLastGridPos = {player->x + away.x * k, player->y + away.y * k, player->z + away.z * k};
      }
    } else {
      // Without a camera the grid follows the player himself, and *dir keeps its default along x.
      mLastGridPos = *player;
    }
  }
  *pos = mLastGridPos;
  return true;
}

// The order counts: controller checks come before the table lookup, so a lost controller's state
// already runs in this frame, and streaming is fed before the handler asks whether the grid is
// idle.
void UTGame::Update(float dt) {
  TimeScale::mvUnscaledDelta = dt;
  // What follows sees scaled time, the overlay and the state timers included: a multiplier of 0.5
  // turns a 0.04 s frame into 0.02 s. Code that needs real time reads mvUnscaledDelta.
  dt *= TimeScale::mvMultiplier;
  if (mState != kPreStartup) SwitchStateOnControllerLost();
  if (GameState::pGS) GameState::Update(mpActiveController, dt);
  Timed("Overlay::Update", [&] { Overlay::Update(mpActiveController, mpController2, dt); });
  V_t pos, dir;
  if (StreamFeed(&pos, &dir)) Timed("CityMgrPub::Update", [&] { mpCityMgr->Update(dt, &pos, &dir); });
  if (VM::IsCreated()) VM::CollectGarbage();
  // SwitchState resets mStateTimerB but not this timer, so the loading icon that it drives keeps
  // moving across state changes.
  mStateTimer += dt;
  // Guards the table index; Render makes the same test.
  if (mState >= kNumStates) return;
  // The handler may call SwitchState. The new state's render handler then runs in this frame's
  // Render, its update handler not before the next frame.
  const UpdateFn update = maStateTable[mState].update;
  (this->*update)(dt);
}

// The state queues its drawing first and the overlay follows whatever the state is, so menus and
// status screens appear even in states that render nothing.
void UTGame::Render() {
  if (mState < kNumStates) {
    const RenderFn render = maStateTable[mState].render;
    (this->*render)();
  }
  Timed("Overlay::Render", [] { Overlay::Render(); });
}

// A cut-scene's camera takes precedence over the player's. StreamFeed compares against the same
// cut-scene camera to decide whether to hold the grid near the hero.
Cam* UTGame::GetCamera() {
  if (Cam* cam = CutSceneInGameMgr::GetCamera()) return cam;
  return PlayerMgr::GetVarnisCamera();
}

// ---- The switch ------------------------------------------------------------------------

void UTGame::SwitchState(unsigned state, unsigned step) {
  // Leaves the old state and enters the new one in a single call: first the error screen of the
  // state being left is undone, then that of the new state is raised. Going from kNunchukLost to
  // kControllerLost therefore resumes the sounds and pauses them again within the call.
  mPrevState = mState;
  mState = state;
  mStep = step;
  // Restarts on every switch, also when an interrupted state is resumed: that state gets its old
  // step back but counts this timer from zero.
  mStateTimerB = 0.0f;

  if (UTIsErrorState(mPrevState)) {
    HideStatus(mPrevState);
    Overlay::SetSystemCondition(0);
    mErrorScreenShown = 0;
    // Must mirror what entering did below: the disc error mutes through the global volume factor,
    // the other error states pause the sounds.
    if (mPrevState != kDVDError) {
      Trace("SoundMgr::ResumeAllSounds");
      Sound()->ResumeAllSounds();
    } else {
      SetVolumeFactor(1.0f);
    }
  }
  // One error screen at a time. The block above has cleared the flag when an error state was left,
  // so a change from one error to another still gets through.
  if (mErrorScreenShown) return;
  if (UTIsErrorState(state)) {
    // The overlay is told before the script draws its screen, and told again with 0 on the way
    // out.
    Overlay::SetSystemCondition(1);
    ShowStatus(state);
    mErrorScreenShown = 1;
    // The frames that would have ended a rumble no longer run behind the error screen, so the
    // motors are stopped here.
    System_StopRumbling();
    if (state == kDVDError) {
      SetVolumeFactor(0.0f);
    } else {
      Trace("SoundMgr::PauseAllSounds");
      Sound()->PauseAllSounds();
    }
  }
}

// Calls the status script's show function with the status code and, for a disc error, its number
// (nil otherwise). Without the script the state still works; there is just no screen.
void UTGame::ShowStatus(unsigned state) {
  if (!VM::IsCreated()) return;
  const VM::VarType* fn = VM::GetVar(kStatusShowFn);
  if (!fn || fn->type != VM::TYPE_FUNCTION) {
    OSReport("UTGame: no status script to show the screen %08x\n", UTState2Status(state));
    return;
  }
  // Arguments go on the script stack from the first free slot on, and the call is told that slot
  // and the count. HideStatus does the same with the code alone.
  const int base = VM::mnSafeStackIndex;
  VM::SetUserdata(&VM::mpStack[base], UTState2Status(state));
  if (state == kDVDError)
    VM::SetNumber(&VM::mpStack[base + 1], (float)mDiscError);
  else
    VM::SetNil(&VM::mpStack[base + 1]);
  VM::Call(kStatusShowFn, base, 2, -1);
}

void UTGame::HideStatus(unsigned state) {
  if (!VM::IsCreated()) return;
  const VM::VarType* fn = VM::GetVar(kStatusHideFn);
  if (!fn || fn->type != VM::TYPE_FUNCTION) {
    OSReport("UTGame: no status script to hide the screen %08x\n", UTState2Status(state));
    return;
  }
  const int base = VM::mnSafeStackIndex;
  VM::SetUserdata(&VM::mpStack[base], UTState2Status(state));
  VM::Call(kStatusHideFn, base, 1, -1);
}

// ---- The world -------------------------------------------------------------------------

void UTGame::UpdateWorld(float dt) {
  Trace("VM::CollectGarbage");
  if (VM::IsCreated()) VM::CollectGarbage();
  Trace("DebugObjMenu::Update");
  DebugObjMenu::Update(dt);
  // The title world keeps running under the main menu.
  if (Overlay::IsPaused() && mState != kTitleRunMission) {
    if (Overlay::mpOverlay && Overlay::mpOverlay->mState == Overlay::kCustomization)
      RunSteps(kPausedWorldSteps, this, dt);
    return;
  }
  Trace("CutSceneInGameMgr::Update");
  CutSceneInGameMgr::Update(mpActiveController, mpController2, dt);
  // The cut-scene has had its update above and may hold the rest of the world still; the steps
  // below then wait until it lets go.
  if (CutSceneInGameMgr::mpMgr && CutSceneInGameMgr::mpMgr->mHold) return;
  RunSteps(kWorldSteps, this, dt);
}

void UTGame::RenderGameRunning() {
  // While the overlay plays a movie the level is not queued at all, only the subtitles that belong
  // to the movie.
  if (!Overlay::mpOverlay || Overlay::mpOverlay->mState != Overlay::kMovie) {
    if (mpSkyDome) {
      Trace("Skydome::Render");
      // Checked with the camera that is in use this frame, just before the dome is drawn.
      CheckSkyDome(GetCamera());
      mpSkyDome->Render();
    }
    RunSteps(kRenderSteps, this, 0.0f);
  } else {
    Trace("SubtitleMgr::Render");
    SubtitleMgr::Render(SubtitlesShown());
  }
  // Queued here, on top of the world's own steps, because the loading picture fades out over a
  // level that is already running.
  if (mLoadingShown) RenderObj_AddCB(kBinFade, 0, LoadingScreenCB, this, nullptr);
  // A fade of exactly 0 queues nothing. In the two title states the fade takes the other bin,
  // because RenderStateTitleMission puts the title pictures in kBinFade and they are not part of
  // what fades.
  if (mScreenFade != 0.0f)
    RenderObj_AddCB(mState == kTitlePreRunMission || mState == kTitleRunMission ? kBinFullScreen : kBinFade, 0, FadeCB,
                    this, nullptr);
}

void UTGame::CreateGameManagers(int) {
  // The overlay's world flag goes up after the last manager exists, and DestroyGameManagers lowers
  // it before the first one goes, so the overlay does not take a half-built set for a live world.
  RunSteps(kCreateSteps, this, 0.0f);
  if (Overlay::mpOverlay) Overlay::mpOverlay->mWorldActive = 1;
}

void UTGame::DestroyGameManagers(int) {
  if (Overlay::mpOverlay) Overlay::mpOverlay->mWorldActive = 0;
  RunSteps(kDestroySteps, this, 0.0f);
}

// ---- Files -----------------------------------------------------------------------------

void UTGame::SetCityData(const char* path, const char* file) {
  // Room for both names, the slash, the two-character suffix and the end.
  char name[2 * kPathSize + 8];
  std::snprintf(name, sizeof name, "%s/%s", path, file);
  // For path "data/a" and file "b" this queues data base file "data/a/b" in the level group; the
  // loop below adds the streams "data/a/b_r", "data/a/b_m" and so on.
  QueueFile(kLevelGroup, name, nullptr, nullptr);
  ComponentContainer_SetLevel(name);
  static const struct {
    // Suffix, stream type and priority of a level's stream files. The "_s" file is the odd one out
    // with priority 0 where the others have 100.
    const char* suffix;
    unsigned type;
    int priority;
  } kStreams[] = {{"_r", 0, 100}, {"_m", 1, 100}, {"_d", 2, 100}, {"_t", 3, 100},
                  {"_c", 4, 100}, {"_a", 5, 100}, {"_i", 6, 100}, {"_s", 9, 0}};
  for (const auto& s : kStreams) {
    std::snprintf(name, sizeof name, "%s/%s%s", path, file, s.suffix);
    QueueStream(s.type, name, s.priority);
  }
}

void UTGame::FlushCityData() {
  // The counterpart of SetCityData for the data base file; TearDownLevel calls it after the
  // managers that use the data are destroyed.
  TraceF("DB_Flush %d", kLevelGroup);
  DB_Flush(kLevelGroup);
}

// Only queues the files. UpdateStateBootLogos waits until they have all arrived before it fixes up
// the records and checks the worlds.
void UTGame::LoadStaticData() {
  static const char* const kFiles[] = {
      "data/a_plyr",
      "data/a_mnstr",
      "data/scripts/player.ddf",
      "data/scripts/halo.ddf",
      "data/scripts/rain.ddf",
      "data/scripts/wissions.ddf",
      "data/scripts/ai_descs.ddf",
      "data/scripts/vehicles.ddf",
      "data/scripts/char.ddf",
      "data/scripts/sounds.ddf",
      "data/scripts/effects.ddf",
      "data/scripts/archetyp.at",
  };
  for (const char* f : kFiles) QueueFile(kStaticGroup, f, nullptr, nullptr);
  // The script goes into a group of its own, so flushing the static group does not touch it;
  // Destroy unloads it by name.
  QueueFile(kScriptGroup, kStaticScriptFile, nullptr, nullptr);
}

void UTGame::LoadGlobalStreamData() { QueueStream(7, "data/a_strm_s", 200); }

// ---- Shared steps ----------------------------------------------------------------------

const WorldDesc* UTGame::World(int index) const { return index >= 0 && index < mnWorlds ? mapWorlds[index] : nullptr; }

int UTGame::SelectableWorld(int n) const {
  // Counts from 1 among the selectable worlds and returns an index into the whole list. With
  // selectable, not selectable, selectable, n = 2 gives index 2.
  if (n < 1) return -1;
  int last = -1;
  for (int i = 0; i < mnWorlds; ++i) {
    if (!mapWorlds[i]->selectable) continue;
    last = i;
    if (--n == 0) return i;
  }
  // A number past the end gives the last selectable world: n = 5 in the example also gives 2. With
  // none selectable this is -1, which World() turns into null.
  return last;
}

void UTGame::StartNewGame() {
  // Decided before mMissionMode is raised at the end: a mission that is already running must first
  // be torn down, otherwise the load can start at once. The chosen state's handler runs on the
  // next frame, after the new game record is in place.
  SwitchState(mMissionMode ? kPreEndMission : kLoadMission, 0);
  if (GameState::pGS) {
    // The old mission and game records are emptied before the new mission state is written;
    // flushing later would wipe the new game.
    GameState::FlushMission();
    GameState::FlushGame();
  }
  const WorldDesc* world = SelectedWorld();
  const u32 mission = world ? (u32)world->mission : 0;
  // Without a world the mission load that follows finds no mission and says so.
  MissionMgr::NewMissionGameState((int)mission);
  // The new game's start is also what abandoning a mission goes back to until a hub mission
  // has ended (the second snapshot would otherwise hold no game, and abandoning the first
  // mission would wipe the game and find no mission to load).
  if (GameState::pGS) {
    GameState::CommitMission(1);
    GameState::CommitGame(1);
  }
  // Raised only for a real mission, so a world without one does not switch mission mode on.
  if (mission) mMissionMode = 1;
}

void UTGame::StartMission() {
  if (mMissionMode) MissionMgr::StartMission();
}

bool UTGame::CreateStartMarker() {
  // Meant to be called each frame until it returns true. Entries that already carry the wanted
  // names are kept, so repeated calls do not restart the streaming.
  mCheckpointSpline = 0;
  u32 marker = 0, car = 0;
  if (mMissionMode) {
    u32 airplane = 0;
    MissionMgr::GetMissionCheckpointMarker(&marker, &car, &airplane, &mCheckpointSpline);
  } else if (const WorldDesc* world = SelectedWorld()) {
    marker = world->startMarker;
  }
  const bool stale =
      (mpStartMarker && mpStartMarker->GetCrc() != marker) || (mpCarMarker && mpCarMarker->GetCrc() != car);
  // One changed name drops both markers, since DestroyStartMarker releases the pair; the lines
  // below then ask again for whichever names are set.
  if (stale) DestroyStartMarker();
  if (!mpStartMarker && marker) mpStartMarker = RomInstanceStr::Create(marker, 0, 0);
  if (!mpCarMarker && car) mpCarMarker = RomInstanceStr::Create(car, 0, 0);
  // A marker that is not wanted or could not be created counts as ready, so the start goes on
  // without it instead of waiting for good.
  return (!mpStartMarker || mpStartMarker->isReady()) && (!mpCarMarker || mpCarMarker->isReady());
}

void UTGame::DestroyStartMarker() {
  ReleaseEntry(mpStartMarker);
  ReleaseEntry(mpCarMarker);
}

void UTGame::FindStartPos() {
  // The start marker is preferred; the car's place serves only when there is no start marker.
  RomInstanceStr* entry = mpStartMarker ? mpStartMarker : mpCarMarker;
  const RomInstance* ri = entry ? entry->RomInstance() : nullptr;
  if (!ri) return;
  const be_u32* cells = RomInstance_CellInfo(ri);
  if (!cells) return;
  // The first word of the cell information is the city grid's cell and the second the map cell; 0
  // means the marker names none, and the current setting stays.
  if (const u32 grid = cells[0]) {
    if (mpCityMgr) mpCityMgr->SetStartCellID(grid);
    // StreamFeed returns this position while no player exists, so the grid begins to load around
    // the marker.
    mLastGridPos = {ri->pos[0], ri->pos[1], ri->pos[2]};
  }
  if (const u32 map = cells[1]) MapCellMgr::SetStartCellID(map);
}

void UTGame::CreatePlayer() {
  if (PlayerMgr::mpMgr) PlayerMgr::mpMgr->mFirst = 1;
  // Either marker may be absent, in which case the player manager is given null for it.
  const RomInstance* start = mpStartMarker ? mpStartMarker->RomInstance() : nullptr;
  const RomInstance* car = mpCarMarker ? mpCarMarker->RomInstance() : nullptr;
  PlayerMgr::CreatePlayer(start, car, nullptr, (int)MissionMgr::CurrentPlayerDesc(), (int)mCheckpointSpline);
}

void UTGame::DestroyPlayer() { ReleaseLevelObjects(true); }

void UTGame::ReleaseTitleTextures() {
  // The same slots serve the warning, legal, title and game-over pictures in turn, so a state has
  // to empty them before the next one creates its own.
  for (TexRomStr*& t : mapTextures) ReleaseEntry(t);
}

// ---- Callbacks -------------------------------------------------------------------------

void UTGame::OnBadStreamingCB(int on, void* self) {
  UTGame* g = static_cast<UTGame*>(self);
  if (on) {
    // A repeated report must not save kBadStreaming as the state to go back to.
    if (g->mState != kBadStreaming) {
      g->mStreamSavedState = g->mState;
      g->mStreamSavedStep = g->mStep;
    }
    Overlay::StartBadStreaming();
    g->SwitchState(kBadStreaming, 0);
    return;
  }
  // The title world's states go on where they were; every other state to the run.
  const unsigned s = g->mStreamSavedState;
  // The range test relies on the title states standing in order in the enum. They keep their step;
  // the other states go to the start of kRun.
  const bool title = (s >= kTitleLoadMission && s <= kTitleRunMission) || s == kCreditsRunMission;
  const unsigned back = title ? s : (unsigned)kRun;
  const unsigned backStep = title ? g->mStreamSavedStep : 0;
  if (g->mState == kBadStreaming) {
    // The plain case: the bad-streaming screen is up. The two cases below find it interrupted by a
    // disc or controller error and change that error's saved state, so that its return does not
    // land in a streaming pause that has already ended.
    g->SwitchState(back, backStep);
  } else if (g->mState == kDVDError && g->mDVDSavedState == kBadStreaming) {
    g->mDVDSavedState = back;
    g->mDVDSavedStep = backStep;
  } else if (UTIsControllerState(g->mState) && g->mControllerSavedState == kBadStreaming) {
    g->mControllerSavedState = back;
    g->mControllerSavedStep = backStep;
  }
  Overlay::EndBadStreaming();
}

void UTGame::OnDVDErrorCB(int error, void* self) {
  UTGame* g = static_cast<UTGame*>(self);
  if (!error) {
    // The disc reads again: back to what the error interrupted.
    if (g->mState != kDVDError) return;
    // Player 1 and his Nunchuk are watched from the first frame after the return; the resumed
    // state then sets the watch it wants in its update.
    g->maControllerWatch[0] = 1;
    g->maControllerWatch[1] = 0;
    g->maControllerWatch[2] = 1;
    g->maControllerWatch[3] = 0;
    g->SwitchState(g->mDVDSavedState, g->mDVDSavedStep);
    return;
  }
  // The first error's saved state is kept: a second report would save kDVDError as its own return
  // target.
  if (g->mState == kDVDError) return;
  const unsigned s = g->mState;
  const bool controllerState = UTIsControllerState(s);
  // A controller interruption is dropped: the disc error returns where it would have.
  g->mDVDSavedState = controllerState ? g->mControllerSavedState : s;
  // So kRun, interrupted by kControllerLost and then by the disc, saves kRun. If the controller is
  // still gone after the disc returns, the watch finds that out again.
  g->mDVDSavedStep = controllerState ? g->mControllerSavedStep : g->mStep;
  g->mDiscError = error;
  // No controller screen may replace the disc screen, so the watch is off until the disc reads
  // again.
  for (u32& w : g->maControllerWatch) w = 0;
  g->SwitchState(kDVDError, 0);
}

// The city manager asks this to learn whether player 0 stands in the world; before creation and
// after tear-down the answer is 0.
int UTGame::OnIsPlayerInWorld(void*) { return PlayerMgr::GetPersonSim(0) != nullptr; }

void UTGame::StatusFnReadyCB(Database*, void* data, unsigned size, void* self) {
  UTGame* g = static_cast<UTGame*>(self);
  // The file's bytes are the callback's to free.
  if (data && DScriptMgr::LoadScript(static_cast<const char*>(data), (int)size, kStatusScriptFile))
    g->mStatusScriptLoaded = 1;
  else
    OSReport("UTGame: the status script \"%s\" did not load, error screens show nothing\n", kStatusScriptFile);
  // Freed whether or not the script loaded; a failed read arrives with null data.
  if (data) Mem_Free(data);
}

// ---- Render callbacks ------------------------------------------------------------------

void UTGame::FadeCB(void* self) {
  const UTGame* g = static_cast<const UTGame*>(self);
  float a = g->mScreenFade;
  // The handlers may leave mScreenFade slightly outside its range, so the alpha is clamped where
  // it is used.
  a = a < 0.0f ? 0.0f : a > 1.0f ? 1.0f : a;
  GL_PushOrtho();
  glEnable(kGLBlend);
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  glColor4f(0.0f, 0.0f, 0.0f, a);
  // The fade covers a fixed 640 by 480 space set by the orthographic projection, whatever the real
  // frame size.
  DrawQuad(0.0f, 0.0f, 640.0f, 480.0f);
  GL_PopOrtho();
}

void UTGame::LoadingScreenCB(void* self) {
  const UTGame* g = static_cast<const UTGame*>(self);
  GL_PushOrtho();
  Overlay::RenderLoadingScreen(g->mLoadingAlpha, 0);
  GL_PopOrtho();
}

void UTGame::LoadingCB(void* self) {
  const UTGame* g = static_cast<const UTGame*>(self);
  GL_PushOrtho();
  // The picture is left out while there is none to show: no world chosen, the boot movies, or the
  // mission load before step 4, where step 2 has only just asked for the new mission's pictures.
  // Step 999 is the last step of a level's start and is passed on to the overlay.
  if (g->mSelectedWorld != -1 && g->mState != kMovies && !(g->mState == kLoadMission && g->mStep < 4))
    Overlay::RenderLoadingScreen(1.0f, g->mStep == 999);
  // The icon runs from mStateTimer and disappears in the final step of the mission start.
  if (!(g->mState == kStartMission && g->mStep == 999)) Overlay::RenderLoadingIcon(g->mStateTimer);
  GL_PopOrtho();
}

void UTGame::TitlePicturesCB(void* self) {
  const UTGame* g = static_cast<const UTGame*>(self);
  GL_PushOrtho();
  // Each picture is 319.968 tall, so the pair spans 639.936 around the middle of a 480 screen and
  // 79.968 is cut off at the top and at the bottom.
  DrawPicture(g->mapTextures[0], 240.0f, 559.968f);
  DrawPicture(g->mapTextures[1], -79.968f, 240.0f);
  // The prompt waits for the state that reads the button; the boot's legal pictures use this
  // callback too and get no prompt.
  if (g->mState == kTitleRunMission) Overlay::RenderPressToContinue();
  GL_PopOrtho();
}

void UTGame::WarningPagesCB(void* self) {
  const UTGame* g = static_cast<const UTGame*>(self);
  // Page 1 uses slots 0 and 1, page 0 slots 2 and 3. The Nunchuk warning fills only two slots and
  // does not flip, so its page stays 1.
  const int first = g->mWarningPage ? 0 : 2;
  GL_PushOrtho();
  DrawPicture(g->mapTextures[first], 240.0f, 480.0f);
  DrawPicture(g->mapTextures[first + 1], 0.0f, 240.0f);
  GL_PopOrtho();
}

void UTGame::StartupCB(void*) {
  GL_PushOrtho();
  GameState::Render();
  GL_PopOrtho();
}

// ---- The "world" script class ----------------------------------------------------------

void UTGame::DGetObject(int nargs, int result) {
  u32 name;
  if (!NameArg(nargs, 1, 0, &name)) {
    VM::Error("*** DGetObject - Error, syntax is world:obj('object_name') ***\n");
    VM::ReturnNil(result);
    return;
  }
  ComponentContainer* c = ComponentContainerMgr::FindContainer((int)name);
  // An object without a script table is reported like one that was not found, since a script could
  // do nothing with it.
  VM::VMObject* table = c ? c->GetNomvexTable() : nullptr;
  if (!table) {
    VM::Error("*** DGetObject - Error, Object '%s' not found.\n", NameText(name));
    VM::ReturnNil(result);
    return;
  }
  VM::VarType v;
  VM::SetObject(&v, table);
  VM::ReturnValue(result, v);
}

void UTGame::DGetObjectPos(int nargs, int result) {
  u32 name;
  if (!NameArg(nargs, 1, 0, &name)) {
    VM::Error("*** DGetObjectPos - Error, syntax is world:objpos('name') ***\n");
    VM::ReturnNil(result);
    return;
  }
  // Looks in the streamed instances, not among the live containers as DGetObject does, so it also
  // answers for markers and gives the position stored in the record.
  StreamDataEntry* e = StreamMgr::FindEntry(name, 0);
  const RomInstance* ri = e ? static_cast<RomInstanceStr*>(e)->RomInstance() : nullptr;
  if (!ri) {
    VM::Error("*** DGetObjectPos - Error, Object '%s' not found.\n", NameText(name));
    VM::ReturnNil(result);
    return;
  }
  // The heading: the forward axis of the rotation (its third row), in degrees.
  const float x = ri->rot[0], y = ri->rot[1], z = ri->rot[2], w = ri->rot[3];
  // The rotation is a quaternion. With no turn (0, 0, 0, 1) this is fx = 0, fz = 1 and the angle
  // 0; a quarter turn about y (y = w = 0.7071) gives fx = 1, fz = 0 and 90 degrees.
  const float fx = 2.0f * (x * z + w * y), fz = 1.0f - 2.0f * (x * x + y * y);
  const float angle = std::atan2(fx, fz) * kRadToDeg;
  const V_t pos = {ri->pos[0], ri->pos[1], ri->pos[2]};
  VM::VMObject* table = DScriptMgr::PosAngle2Table(&pos, angle);
  VM::VarType v;
  VM::SetObject(&v, table);
  VM::ReturnValue(result, v);
}

void UTGame::DObjectMessage(int nargs, int result) {
  u32 name, message;
  // Asking for two names shifts both past the table in the method form: with 3 arguments the names
  // are taken from slots 1 and 2.
  if (!NameArg(nargs, 2, 0, &name) || !NameArg(nargs, 2, 1, &message)) {
    VM::Error("*** DObjectMessage - Error, syntax is world:objmessage('object_name', 'message') ***\n");
    VM::ReturnNil(result);
    return;
  }
  if (ComponentContainer* c = ComponentContainerMgr::FindContainer((int)name))
    c->SendMsg((int)message, 0);
  else
    VM::Error("*** DObjectMessage - Error, Object '%s' not found.\n", NameText(name));
  // The script gets nil whether or not the object was found; the error line is the only
  // difference.
  VM::ReturnNil(result);
}

void UTGame::DChangeSkybox(int nargs, int result) {
  u32 name;
  if (!NameArg(nargs, 1, 0, &name)) {
    VM::Error("*** DChangeSkybox - Error, syntax is world:changeskybox('skybox_name') ***\n");
    VM::ReturnNil(result);
    return;
  }
  // The lines about the sky name the mission and where its script asked for it.
  char owner[320], place[256];
  VM::CodePlace(place, sizeof place);
  // A script may change the sky with no mission current, so the mission's name is used only when
  // there is one.
  const Mission* mission = MissionMgr::CurrentMission();
  if (mission)
    std::snprintf(owner, sizeof owner, "mission '%s'%s", NameText(mission->mId), place);
  else
    std::snprintf(owner, sizeof owner, "world:changeskybox%s", place);
  gtheUTGame.ChangeSkyDome(name, owner);
  VM::ReturnNil(result);
}

void UTGame::DWorldStart(int nargs, int result) {
  UTGame& g = gtheUTGame;
  u32 mission;
  // Only notes the wish: the selection, the mission and the overlay's load request. The level
  // stays until a state acts on the request, which lets a script call this in the middle of its
  // own mission's frame.
  if (NameArg(nargs, 1, 0, &mission)) {
    int i = 0;
    while (i < g.mnWorlds && (u32)g.mapWorlds[i]->mission != mission) ++i;
    // No world with that mission leaves the count as the selection: no world is selected.
    g.mSelectedWorld = i;
    // UpdateStateLoadMission hands this to CreateMission and clears it, so one request starts one
    // load.
    g.mRequestedMission = mission;
    if (Overlay::mpOverlay) Overlay::mpOverlay->maRequest[Overlay::kRequestLoad] = 1;
  }
  VM::ReturnNil(result);
}

void UTGame::DGetSelWorldCount(int, int result) {
  int n = 0;
  for (int i = 0; i < gtheUTGame.mnWorlds; ++i)
    if (gtheUTGame.mapWorlds[i]->selectable) ++n;
  VM::ReturnNumber(result, (float)n);
}

namespace {

// The selectable world that the number argument names, or null (reported by nothing: the
// script gets nil).
const WorldDesc* SelectedByArg(int nargs) {
  float n;
  // Written as "not at least 1" so that a NaN is refused as well.
  if (!NumberArg(nargs, &n) || !(n >= 1.0f)) return nullptr;
  // Cuts the fraction, 2.7 to 2, and caps huge numbers before the conversion, because a float too
  // large for an int has no defined result. SelectableWorld then settles on the last world.
  const int count = n > 1e6f ? 1000000 : (int)n;
  return gtheUTGame.World(gtheUTGame.SelectableWorld(count));
}

// The name field of the selectable world the number argument names, or nil.
void ReturnSelField(int nargs, int result, be_u32 WorldDesc::*field) {
  // The member pointer picks the field, so the four natives below differ only in that argument.
  // The value goes out as userdata, the form names have in scripts.
  if (const WorldDesc* w = SelectedByArg(nargs)) {
    VM::VarType v;
    VM::SetUserdata(&v, w->*field);
    VM::ReturnValue(result, v);
  } else {
    VM::ReturnNil(result);
  }
}

}  // namespace

void UTGame::DGetSelMission(int nargs, int result) { ReturnSelField(nargs, result, &WorldDesc::mission); }
void UTGame::DGetSelMissionTxt(int nargs, int result) { ReturnSelField(nargs, result, &WorldDesc::caption); }
void UTGame::DGetSelMissionThumb(int nargs, int result) { ReturnSelField(nargs, result, &WorldDesc::missionThumb); }
void UTGame::DGetSelMissionImage(int nargs, int result) { ReturnSelField(nargs, result, &WorldDesc::missionImage); }

// ---- The state table -------------------------------------------------------------------

void UTGame::InitializeStateTable() {
  // Row i belongs to state i, so the rows must follow the enum exactly; a state added in one place
  // only would shift the handlers of those after it. The error states render nothing here because
  // the status script draws their screens.
  static const StateRow kRows[kNumStates] = {
      {&UTGame::UpdateStatePreStartup, &UTGame::RenderNothing},
      {&UTGame::UpdateStateStartup, &UTGame::RenderStateStartup},
      {&UTGame::UpdateStateLanguage, &UTGame::RenderStateLanguage},
      {&UTGame::UpdateStateMovies, &UTGame::RenderStateMovie},
      {&UTGame::UpdateStateWorldSelect, &UTGame::RenderStateWorldSelect},
      {&UTGame::UpdateStateLoadMission, &UTGame::RenderStateMovieOrLoading},
      {&UTGame::UpdateStateStartMission, &UTGame::RenderStateMovieOrLoading},
      {&UTGame::UpdateStatePreRun, &UTGame::RenderGameRunning},
      {&UTGame::UpdateStateRun, &UTGame::RenderGameRunning},
      {&UTGame::UpdateStateBadStreaming, &UTGame::RenderGameRunning},
      {&UTGame::UpdateStateControllerLost, &UTGame::RenderNothing},
      {&UTGame::UpdateStateController2Lost, &UTGame::RenderNothing},
      {&UTGame::UpdateStatePause, &UTGame::RenderStatePause},
      {&UTGame::UpdateStateDebugPause, &UTGame::RenderStateDebugPause},
      {&UTGame::UpdateStateSave, &UTGame::RenderStateDebugPause},
      {&UTGame::UpdateStateRestartMission, &UTGame::RenderGameRunning},
      {&UTGame::UpdateStateRestartMissionNow, &UTGame::RenderNothing},
      {&UTGame::UpdateStatePreEndMission, &UTGame::RenderGameRunning},
      {&UTGame::UpdateStateEndMission, &UTGame::RenderStateEndMovie},
      {&UTGame::UpdateStatePostMission, &UTGame::RenderNothing},
      {&UTGame::UpdateStateGameoverScreen, &UTGame::RenderStateTitleMission},
      {&UTGame::UpdateStateDestroy, &UTGame::RenderNothing},
      {&UTGame::UpdateStateBootLogos, &UTGame::RenderStateBootLogos},
      {&UTGame::UpdateStateShowControllerMap, &UTGame::RenderStateShowControllerMap},
      {&UTGame::UpdateStateAttract, &UTGame::RenderStateAttract},
      {&UTGame::UpdateStateTitleLoadTitle, &UTGame::RenderStateTitleMissionLoading},
      {&UTGame::UpdateStateTitleLoadMission, &UTGame::RenderStateTitleMissionLoading},
      {&UTGame::UpdateStateTitleStartMission, &UTGame::RenderStateTitleMissionLoading},
      {&UTGame::UpdateStateTitlePreRunMission, &UTGame::RenderStateTitleMission},
      {&UTGame::UpdateStateTitleRunMission, &UTGame::RenderStateTitleMission},
      {&UTGame::UpdateStateTitleEndToWorldSelect, &UTGame::RenderNothing},
      {&UTGame::UpdateStateTitleEndToNewGame, &UTGame::RenderNothing},
      {&UTGame::UpdateStateTitleEndToLoadGame, &UTGame::RenderNothing},
      {&UTGame::UpdateStateTitleEndToMinigame, &UTGame::RenderNothing},
      {&UTGame::UpdateStateTitleEndToTitle, &UTGame::RenderNothing},
      {&UTGame::UpdateStateTitleEndToCredits, &UTGame::RenderNothing},
      {&UTGame::UpdateStateTitleEndToBootMovies, &UTGame::RenderNothing},
      {&UTGame::UpdateStateCreditsRunMission, &UTGame::RenderStateCredits},
      {&UTGame::UpdateStateDVDError, &UTGame::RenderNothing},
      {&UTGame::UpdateStateNunchukLost, &UTGame::RenderNothing},
      {&UTGame::UpdateStateNunchuk2Lost, &UTGame::RenderNothing},
      {&UTGame::UpdateStateControllerUnsupported, &UTGame::RenderNothing},
      {&UTGame::UpdateStateController2Unsupported, &UTGame::RenderNothing},
      {&UTGame::UpdateStateStrapWarning, &UTGame::RenderStateStrapWarning},
      {&UTGame::UpdateStateNunchukWarning, &UTGame::RenderStateNunchukWarning},
  };
  for (unsigned i = 0; i < kNumStates; ++i) maStateTable[i] = kRows[i];
}

// ---- Pictures, movies and controllers of the front end ------------------------------------

const UTMovieRow aMovies[kBootMovies] = {
    {"data/mov/vexlo", 512, 448, 1},    {"data/mov/zevlogo", 512, 448, 1},  {"data/mov/tessik", 512, 448, 1},
    {"data/mov/havok", 512, 448, 1},    {"data/mov/quillogo", 512, 448, 1}, {"data/mov/vasklogo", 512, 448, 1},
};

// These tables are indexed by PictureLanguage, 0 to 5; languages 0 and 5 share their pictures. The
// 01 table gives the half drawn from y 240 upward, the 02 table the half below it.
const u32 UTGame::sLegalScreens01[6] = {0x9F7EEB8F, 0xF88B0E89, 0x7489F7BF, 0xD9FE9835, 0x1C80A16F, 0x9F7EEB8F};
const u32 UTGame::sLegalScreens02[6] = {0xD8DE915F, 0xBF2B7459, 0x33298D6F, 0x9E5EE2E5, 0x5B20DBBF, 0xD8DE915F};
const u32 UTGame::sTitleScreens01[6] = {0x82670045, 0xF5DD6F1A, 0x430E45CB, 0x6AD58583, 0x14C3C2F6, 0x82670045};
const u32 UTGame::sTitleScreens02[6] = {0x50F4AE0D, 0x274EC152, 0x919DEB83, 0xB8462BCB, 0xC6506CBE, 0x50F4AE0D};
const u32 UTGame::kNunchukWarningPages[2] = {0x5E997B27, 0x193901F7};
const u32 UTGame::kGameOverPictures[2] = {0x9A99391D, 0xC490F618};

// Uses the console's language because this screen comes before UpdateStateLanguage has checked the
// saved game. Returns four names: two halves for the first page and two for the page it flips to.
// The arrays are static, so the pointer stays valid.
const u32* UTGame::StrapWarningPages(u8 consoleLanguage) {
  static const u32 kGerman[4] = {0xBA43AFB1, 0xFDE3D561, 0xAB3EC5C8, 0xEC9EBF18};
  static const u32 kFrench[4] = {0x9B36390D, 0xDC9643DD, 0x8A4B5374, 0xCDEB29A4};
  static const u32 kSpanish[4] = {0x5CC98780, 0x1B69FD50, 0x75013372, 0x32A149A2};
  static const u32 kItalian[4] = {0x34C0D150, 0x7360AB80, 0x1D0865A2, 0x5AA81F72};
  static const u32 kDutch[4] = {0x535CC58A, 0x14FCBF5A, 0x2F3DE051, 0x689D9A81};
  static const u32 kOther[4] = {0x3B094611, 0x7CA93CC1, 0x12C1F2E3, 0x55618833};
  switch (consoleLanguage) {
    case SC_LANG_GERMAN:
      return kGerman;
    case SC_LANG_FRENCH:
      return kFrench;
    case SC_LANG_SPANISH:
      return kSpanish;
    case SC_LANG_ITALIAN:
      return kItalian;
    case SC_LANG_DUTCH:
      return kDutch;
    default:
      return kOther;
  }
}

namespace {

// The legal pictures have a group of their own so that they can be flushed as soon as the screen
// is over, apart from the static data loading meanwhile.
constexpr int kLegalGroup = 999;
constexpr const char* kLegalFile = "data/legal";
constexpr const char* kSoundDescFile = "data/scripts/sndbnk.ddf";
constexpr const char* kGlobalTextures = "data/gtex_s";
constexpr u32 kStartMessage = 0x9F79558F;  // "start"
// A step of no return: the state waits there for good (bad data, said once on entry).
constexpr unsigned kStepStuck = 9000;

bool DataIdle() { return !DB_Pending(); }
// The stronger wait: the queued data base files are in and the stream manager is ready too. States
// that go on to use streamed files need this one.
bool DataAndStreamReady() { return !DB_Pending() && StreamMgr::isReady(); }

// Without a game state there is nothing to wait for; returning false would hold the waiting states
// for good.
bool GameStateIdle() { return !GameState::pGS || GameState::isIdle(); }

// The game language as an index of the picture tables.
int PictureLanguage() {
  const int lang = GameState::pGS ? (int)GameState::Language() : 0;
  // The picture tables have six entries, so a language outside them falls back to the first.
  return lang >= 0 && lang < 6 ? lang : 0;
}

float Clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

// A controller that has dropped out counts as pressing nothing, whatever its last word holds.
u32 Pressed(const Input* in) { return in && in->connected ? in->pressed : 0; }

void SetOverlayDrawing(int on) {
  if (Overlay::mpOverlay) Overlay::mpOverlay->mVisible = (s8)on;
}

void SetHome(int on) { HBMmgr::SetHomeMenuEnable(on); }

}  // namespace

void UTGame::SetControllerWatch(u32 p1, u32 p2, u32 nunchuk1, u32 nunchuk2) {
  // Slot 0 is player 1 and also the master switch: SwitchStateOnControllerLost does nothing while
  // it is 0. Slot 1 is player 2, slots 2 and 3 the players' Nunchuks.
  maControllerWatch[0] = p1;
  maControllerWatch[1] = p2;
  maControllerWatch[2] = nunchuk1;
  maControllerWatch[3] = nunchuk2;
}

// The first connected controller that is not `other`; null without one.
static Input* FirstConnectedControllerBut(const Input* other) {
  for (Input* in : Sys_Inputs)
    if (in && in->connected && in != other) return in;
  return nullptr;
}

void UTGame::PretendWeClickedStartOnFirstAvailableController() {
  // Keeps a controller that was already claimed and leaves out player 2's, so the two players
  // cannot end up on the same one.
  if (!mpController1) mpController1 = FirstConnectedControllerBut(mpController2);
}

void UTGame::AttemptToGetSecondAvailableController() {
  if (!mpController2) mpController2 = FirstConnectedControllerBut(mpController1);
}

int UTGame::SwitchToPlayer1Controller() {
  // On failure the active controller stays as it was; the result lets SwitchControlsAsked tell the
  // mission whether the change took place.
  if (!mpController1 || !mpController1->connected) return 0;
  mpActiveController = mpController1;
  return 1;
}

int UTGame::SwitchToPlayer2Controller() {
  if (!mpController2 || !mpController2->connected) return 0;
  mpActiveController = mpController2;
  return 1;
}

void UTGame::ClaimControllers() {
  // Player 1 is served first, so that with a single controller connected it goes to him and player
  // 2 stays empty.
  PretendWeClickedStartOnFirstAvailableController();
  AttemptToGetSecondAvailableController();
  SwitchToPlayer1Controller();
}

int UTGame::CheckForStartButtonController1() {
  // A connected player 1 is asked alone. Otherwise the slot is emptied and the first other
  // connected controller pressing A takes it over, player 2's excepted.
  if (mpController1 && mpController1->connected) return (mpController1->pressed & kInputA) ? 1 : 0;
  mpController1 = nullptr;
  for (Input* in : Sys_Inputs)
    if (in && in->connected && in != mpController2 && (in->pressed & kInputA)) {
      mpController1 = in;
      return 1;
    }
  return 0;
}

bool UTGame::CreatePictures(const u32* names, int n, const char* what) {
  for (int i = 0; i < n; ++i) {
    // Fills only empty slots, so leftovers from an earlier screen would be kept and shown; callers
    // release the slots when a screen ends.
    if (!mapTextures[i]) mapTextures[i] = TexRomStr::Create(names[i], 0, 0);
    if (!mapTextures[i]) {
      OSReport("UTGame: the %s picture %08x is on no disc file, the %s is skipped\n", what, names[i], what);
      // Pictures created before the failing one stay in their slots. The callers answer false with
      // ReleaseTitleTextures.
      return false;
    }
  }
  return true;
}

bool UTGame::PicturesReady(int n) const {
  for (int i = 0; i < n; ++i)
    if (!mapTextures[i] || !mapTextures[i]->Is(StreamDataEntry::kReady)) return false;
  return true;
}

const TitleScreenWorldDesc* UTGame::TitleRecord() const {
  if (mCredits) {
    // The credits world's record has the title world's layout (with its end mission).
    void* found = nullptr;
    return DescMgr::FindAllByType((int)Str_Crc32("creditsscreenworld"), &found, 1) == 1
               ? static_cast<const TitleScreenWorldDesc*>(found)
               : nullptr;
  }
  // The range test covers a disc without title worlds, where the caller gets null.
  return mTitleWorld >= 0 && mTitleWorld < mnTitleWorlds ? mapTitleWorlds[mTitleWorld] : nullptr;
}

// ---- States ----------------------------------------------------------------------------

void UTGame::UpdateStatePreStartup(float) {
  // The Home menu stays off until its icon has been handed over in the last step.
  SetHome(0);
  WatchNone();
  switch (mStep) {
    case 0:
      // The global textures are wanted by the screens that follow, so this state does not end
      // before the stream manager has them.
      QueueStream(3, kGlobalTextures, 200);
      mStep = 1;
      break;
    case 1:
      // The start-up files, the string table among them, have all arrived.
      if (DataAndStreamReady()) mStep = 2;
      break;
    default:
      HBMmgr::SetHomeMenuReady(1, kHomeMenuIcon);
      SetHome(1);
      SwitchState(kStrapWarning, 0);
      break;
  }
}

namespace {

// The frames of a warning page's fade in, show and fade out (steps 2 to 4); true in the
// frame the fade out ends.
struct WarningTiming {
  // These point at UTGame's own fields: RunWarning is a free function and moves the state's
  // timers, page, fade and step through them.
  float* timer;
  float* shown;
  s32* page;
  float* fade;
  unsigned* step;
  bool flips;
};

bool RunWarning(const WarningTiming& w, const Input* active, float dt) {
  // Steps 0 and 1 belong to UpdateWarningPages, which creates the pictures; this function knows
  // steps 2 to 4 and returns false for others.
  switch (*w.step) {
    case 2:
      *w.timer += dt;
      *w.fade = Clamp01(1.0f - *w.timer / UTGame::kWarningFade);
      if (*w.timer >= UTGame::kWarningFade) {
        *w.timer = 0.0f;
        *w.step = 3;
      }
      return false;
    case 3: {
      *w.timer += dt;
      if (*w.timer >= UTGame::kWarningPage) {
        // A single page has nothing to flip to, so it fades out after one page time.
        if (!w.flips) {
          *w.timer = 0.0f;
          *w.step = 4;
          return false;
        }
        *w.shown += UTGame::kWarningPage;
        *w.timer = 0.0f;
        // The time shown adds up page by page, and the page turns over as long as the total is not
        // reached; reaching it starts the fade out instead of another flip.
        if (*w.shown < UTGame::kWarningTotal)
          *w.page = !*w.page;
        else
          *w.step = 4;
        return false;
      }
      const u32 pressed = Pressed(active);
      // A press counts only after the least time on the current page, so a button held from before
      // does not skip the warning unseen. A press that includes Home is ignored, because it
      // belongs to the Home menu.
      if (*w.timer > UTGame::kWarningMinShown && pressed && !(pressed & kInputHome)) {
        *w.timer = 0.0f;
        *w.step = 4;
      }
      return false;
    }
    case 4:
      *w.timer += dt;
      *w.fade = Clamp01(*w.timer / UTGame::kWarningFade);
      // True is the caller's signal to release the pictures and change state; the fade is at its
      // full value in that frame.
      return *w.timer >= UTGame::kWarningFade;
    default:
      return false;
  }
}

}  // namespace

void UTGame::UpdateWarningPages(float dt, const u32* pages, int count, unsigned next) {
  WatchNone();
  ClaimControllers();
  switch (mStep) {
    case 0:
      // The overlay is hidden for as long as the warning is up. Both ways out of this function
      // show it again.
      SetOverlayDrawing(0);
      mTimerA = 0.0f;
      mWarningTime = 0.0f;
      mWarningPage = 1;
      // The step stays 0 until the streams are ready, so the resets above repeat without effect.
      if (!StreamMgr::isReady()) return;
      // A warning without its pictures is skipped rather than shown empty, so a gap in the data
      // cannot stop the boot.
      if (!CreatePictures(pages, count, count == 4 ? "strap warning" : "Nunchuk warning")) {
        ReleaseTitleTextures();
        SetOverlayDrawing(1);
        SwitchState(next, 0);
        return;
      }
      mStep = 1;
      break;
    case 1:
      if (!PicturesReady(count)) return;
      // Starts fully covered; step 2 of RunWarning then uncovers the picture.
      mScreenFade = 1.0f;
      mStep = 2;
      break;
    default: {
      // Two pictures of two pages each flip until the time is up; one picture stays.
      const WarningTiming w = {&mTimerA, &mWarningTime, &mWarningPage, &mScreenFade, &mStep, count == 4};
      if (RunWarning(w, mpActiveController, dt)) {
        SetOverlayDrawing(1);
        ReleaseTitleTextures();
        SwitchState(next, 0);
      }
      break;
    }
  }
}

void UTGame::UpdateStateStrapWarning(float dt) {
  // The Home menu is off during the strap warning and on again during the Nunchuk warning.
  SetHome(0);
  UpdateWarningPages(dt, StrapWarningPages(SCGetLanguage()), 4, kNunchukWarning);
}

void UTGame::UpdateStateNunchukWarning(float dt) {
  SetHome(1);
  UpdateWarningPages(dt, kNunchukWarningPages, 2, kStartup);
}

void UTGame::UpdateStateStartup(float) {
  SetHome(1);
  WatchNone();
  switch (mStep) {
    case 0:
      // Loads the common sound stream and sound descriptions once the status script has been dealt
      // with. The steps go 0, 1, 3, and RenderStateStartup draws from 2 on, which means during the
      // last wait.
      if (!mStatusScriptLoaded) {
        // The status script comes with the data base's first files: when nothing is pending
        // any more it is not coming, and the boot goes on without error screens.
        if (!DataIdle()) return;
        OSReport("UTGame: no status script after start-up, the boot goes on without error screens\n");
      }
      mStep = 1;
      break;
    case 1:
      LoadGlobalStreamData();
      QueueFile(kStaticGroup, kSoundDescFile, nullptr, nullptr);
      mStep = 3;
      break;
    default:
      if (!DataAndStreamReady()) return;
      SwitchState(kLanguage, 0);
      Overlay::SetHUD(0);
      break;
  }
}

void UTGame::UpdateStateLanguage(float) {
  SetHome(1);
  ClaimControllers();
  switch (mStep) {
    case 0:
      WatchNone();
      // A pause raised by the system side is waited out before the save check starts.
      if (!Overlay::IsUserPause()) mStep = 2;
      break;
    case 2:
      WatchNone();
      if (!DataIdle()) return;
      WatchP1();
      // Starts the check of the saved game and leaves; the last step polls until the game state is
      // idle.
      if (GameState::pGS) GameState::McBootCheck();
      mStep = 3;
      break;
    default:
      WatchP1();
      if (GameStateIdle()) SwitchState(kBootLogos, 0);
      break;
  }
}

void UTGame::UpdateStateBootLogos(float dt) {
  SetHome(0);
  WatchP1();
  switch (mStep) {
    // The legal screen doubles as loading time: the static data is read while the pictures stand,
    // and the state ends when both the data and the display time are done.
    case 0:
      QueueFile(kLegalGroup, kLegalFile, nullptr, nullptr);
      mStep = 1;
      break;
    case 1: {
      if (!DataAndStreamReady()) return;
      const int lang = PictureLanguage();
      const u32 names[2] = {sLegalScreens01[lang], sLegalScreens02[lang]};
      mBootLogoTimer = 0.0f;
      if (CreatePictures(names, 2, "legal screen")) {
        mStep = 2;
      } else {
        // Without the pictures the data still has to be loaded, so the flow joins at step 3 as if
        // they were showing.
        ReleaseTitleTextures();
        LoadStaticData();
        mStep = 3;
      }
      break;
    }
    case 2:
      if (!PicturesReady(2)) return;
      // Counts from the moment the pictures can be seen, so that their own loading does not
      // shorten the display.
      mBootLogoTimer = 0.0f;
      LoadStaticData();
      mStep = 3;
      break;
    case 3:
      mBootLogoTimer += dt;
      if (!DataAndStreamReady()) return;
      // Runs only when the whole set of descriptions is in memory, because records from one file
      // can name records from another; the checks of the worlds depend on it.
      DescMgr::Fixup();
      DescMgr::Dump();
      CheckWorlds();
      Sound()->Init();
      PretendWeClickedStartOnFirstAvailableController();
      mStep = 4;
      break;
    case 4:
      mBootLogoTimer += dt;
      // The time spent loading in step 3 is part of this count, so slow loading does not lengthen
      // the screen by the full display time.
      if (mBootLogoTimer <= kBootLogoTime) return;
      ReleaseTitleTextures();
      // The textures are released first and the file that holds them is flushed after.
      DB_Flush(kLegalGroup);
      mStep = 5;
      break;
    default:
      if (DataAndStreamReady()) SwitchState(kMovies, 0);
      break;
  }
}

void UTGame::UpdateStateMovies(float dt) {
  SetHome(1);
  switch (mStep) {
    case 0:
      WatchNone();
      // No level exists during the boot movies, so the subtitle manager is made here and destroyed
      // in the last step; the level's managers later create their own.
      SubtitleMgr::Create();
      mBootMovie = 0;
      mStep = 1;
      break;
    case 1: {
      const UTMovieRow& row = aMovies[mBootMovie];
      if (GameState::pGS) {
        // While a movie is open the music volume takes the value of the voice volume; the old
        // setting is kept and put back in step 2.
        mSavedMusicVolume = GameState::VolumeBgm();
        GameState::VolumeBgmSet(GameState::VolumeVo());
      }
      // The movie's buffers are allocated from the block heap. The heap choice must be undone
      // right after, or later allocations would go there too.
      Mem_SetHeap(BlockHeap::GetHeapPointer());
      mpMovie = Movie_New(row.path, row.width, row.height, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 640.0f, 480.0f, 0);
      Mem_SetHeap(nullptr);
      WatchNone();
      mStep = 2;
      break;
    }
    case 2: {
      WatchNone();
      // A movie that could not be opened counts as finished.
      bool next = !mpMovie;
      if (mpMovie) {
        Movie_Update(mpMovie, nullptr, dt, aMovies[mBootMovie].skippable);
        // A finished movie is held until the stream manager is idle, and only then deleted.
        if (!Movie_isDone(mpMovie) || !StreamMgr::isIdle()) return;
        Movie_Delete(mpMovie);
        mpMovie = nullptr;
        next = true;
      }
      // The music volume comes back also when the movie could not be opened.
      if (next && GameState::pGS) GameState::VolumeBgmSet(mSavedMusicVolume);
      // Goes back to step 1 for the next row of aMovies and on to step 3 after the last.
      mStep = ++mBootMovie < kBootMovies ? 1 : 3;
      break;
    }
    default:
      WatchNone();
      SubtitleMgr::Destroy();
      SwitchState(kTitleLoadTitle, 0);
      break;
  }
}

void UTGame::UpdateStateTitleLoadTitle(float) {
  SetHome(0);
  WatchP1();
  switch (mStep) {
    case 0:
      mStep = 1;
      break;
    case 1:
      // The title puts the overlay bits, volumes, vibration and subtitles back to their defaults,
      // so options from a previous game do not carry over.
      if (Overlay::mpOverlay) Overlay::mpOverlay->mUserBits = 0;
      if (GameState::pGS) {
        GameState::AudioDefaultsRestore();
        GameState::VibrationSet(1, 0);
        GameState::DisplaySubtitlesSet(0);
      }
      SaveGame::AllowSaving(1);
      mStep = 2;
      break;
    case 2: {
      if (!StreamMgr::isReady()) return;
      // Stored as well as used, from the same checked index that the picture tables need.
      mLanguage = PictureLanguage();
      const u32 names[2] = {sTitleScreens01[mLanguage], sTitleScreens02[mLanguage]};
      if (!CreatePictures(names, 2, "title")) {
        // The title runs without its pictures.
        ReleaseTitleTextures();
        mScreenFade = 1.0f;
        SwitchState(kTitleLoadMission, 0);
        return;
      }
      mStep = 3;
      break;
    }
    default:
      if (!PicturesReady(2)) return;
      mScreenFade = 1.0f;
      SwitchState(kTitleLoadMission, 0);
      break;
  }
}

void UTGame::UpdateStateTitleLoadMission(float dt) {
  SetHome(0);
  WatchP1();
  mStateTimerB += dt;
  // The pictures fade in while the world loads: the fade runs from 1 to 0 over vTitleFadeInTime,
  // whatever step the load has reached.
  mScreenFade = 1.0f - Clamp01(mStateTimerB / vTitleFadeInTime);
  switch (mStep) {
    case 0:
      mStep = 1;
      break;
    case 1:
      // Waits for the previous level's entries to be gone. Two may remain, because the title
      // pictures created in the state before are streamed entries themselves.
      if (StreamMgr::GetNumEntries(-1) <= 2) mStep = 2;
      break;
    case 2: {
      CreateGameManagers(0);
      // The credits have a single record of their own; otherwise one of the title worlds is drawn
      // at random. The test for an empty list also keeps the remainder from dividing by zero.
      if (!mCredits && mnTitleWorlds > 0) mTitleWorld = QornRand_Rand() % mnTitleWorlds;
      const TitleScreenWorldDesc* record = TitleRecord();
      if (!record) {
        OSReport("UTGame: no \"%s\" record, the title waits\n", mCredits ? "creditsscreenworld" : "titlescreenworld");
        // No step follows: the default branch does nothing and the pictures stay on the screen.
        mStep = kStepStuck;
        return;
      }
      // The precision limits the read to the field's size, so a path that fills its field without
      // a closing zero is not read past its end.
      std::snprintf(macLevelPath, sizeof macLevelPath, "%.*s", kWorldPathSize, record->path);
      std::snprintf(macLevelFile, sizeof macLevelFile, "%.*s", kWorldPathSize, record->file);
      SetCityData(macLevelPath, macLevelFile);
      mStep = 3;
      break;
    }
    case 3: {
      if (!DataAndStreamReady()) return;
      // The grid is found by the CRC of the level's file name, which works only after the level
      // file queued by SetCityData has arrived.
      GridDefinition* grid = static_cast<GridDefinition*>(DB_GetCityGrid(Str_Crc32(macLevelFile)));
      if (!grid) {
        OSReport("UTGame: the title world %s/%s has no grid, the title waits\n", macLevelPath, macLevelFile);
        mStep = kStepStuck;
        return;
      }
      mpCityMgr = new CityMgrPub(grid);
      // Both callbacks go in before the manager's first update, which comes with the next frame's
      // StreamFeed.
      mpCityMgr->SetBadStreamingCB(OnBadStreamingCB, this);
      mpCityMgr->SetIsPlayerInWorldCB(OnIsPlayerInWorld, this);
      mStep = 4;
      break;
    }
    case 4:
      PersonSimMgr::Update(dt);
      mStep = 5;
      break;
    case 5:
      // The load takes at least 2 seconds from its first frame, so a fast load does not cut the
      // title pictures short.
      if (mStateTimerB >= 2.0f) SwitchState(kTitleStartMission, 0);
      break;
    default:
      break;
  }
}

void UTGame::UpdateStateTitleStartMission(float dt) {
  SetHome(0);
  WatchP1();
  const TitleScreenWorldDesc* record = TitleRecord();
  // No city manager counts as idle, so the steps below cannot wait for one that does not exist.
  const bool gridIdle = !mpCityMgr || mpCityMgr->isIdle();
  switch (mStep) {
    case 0:
      mMissionMode = 0;
      mStep = 1;
      break;
    case 1: {
      const u32 marker = record ? (u32)record->startMarker : 0;
      mSkyDomeName = record ? (u32)record->skyDome : 0;
      // A marker kept from another level would put the player in the wrong place.
      if (mpStartMarker && mpStartMarker->GetCrc() != marker) DestroyStartMarker();
      if (!mpStartMarker && marker) {
        mpStartMarker = RomInstanceStr::Create(marker, 0, 0);
        if (!mpStartMarker) OSReport("UTGame: the title world's start marker %s is on no disc file\n", NameText(marker));
      }
      // Waits for a marker that exists; one that could not be created was reported above and the
      // start goes on without it.
      if (mpStartMarker && !mpStartMarker->isReady()) return;
      mStep = 2;
      break;
    }
    case 2:
      FindStartPos();
      mStep = 3;
      break;
    case 3: {
      // The cells around the start position must be in before the player is placed on them.
      if (!gridIdle) return;
      const char* type = mCredits ? "creditsscreenworld" : "titlescreenworld";
      char owner[200];
      std::snprintf(owner, sizeof owner, "data/scripts/universe.ddf: %s '%s'", type, RecordName(record, type));
      ChangeSkyDome(mSkyDomeName, owner);
      const RomInstance* start = mpStartMarker ? mpStartMarker->RomInstance() : nullptr;
      const u32 playerDesc = record ? (u32)record->playerDesc : 0;
      PlayerMgr::CreatePlayer(start, nullptr, nullptr, (int)playerDesc, 0);
      // A short tick lets factories and containers take up the new player before the camera is set
      // up on him.
      ComponentFactoryMgr::Update(0.01f);
      ComponentContainerMgr::Update(0.01f);
      PlayerMgr::InitCamera();
      mStep = 4;
      break;
    }
    case 4:
    case 5:
      // SettleLevel itself moves step 4 to 5; this only makes the change to 6 when the level has
      // settled.
      if (SettleLevel(dt, gridIdle)) mStep = 6;
      break;
    case 6:
      AiManager::Update(dt);
      if (VM::IsCreated()) VM::CollectGarbage();
      mStep = 999;
      break;
    default:
      // The record may name a camera object, which is set going by a message once it exists as a
      // container.
      if (record && record->camera)
        if (ComponentContainer* c = ComponentContainerMgr::FindContainer((int)(u32)record->camera))
          c->SendMsg((int)kStartMessage, 0);
      if (mCredits) ScrollCredits::Create();
      SwitchState(kTitlePreRunMission, 0);
      // Set after the switch so that the next state begins fully covered; it then uncovers the
      // running world.
      mScreenFade = 1.0f;
      break;
  }
}

void UTGame::UpdateStateTitlePreRunMission(float dt) {
  SetHome(0);
  WatchNone();
  if (mStep == 0) {
    // The volume may still be down from an earlier mission's end, so it is raised before the music
    // starts.
    SetVolumeFactor(1.0f);
    if (Overlay::IsPauseMenu()) Overlay::ExitPause();
    const TitleScreenWorldDesc* record = TitleRecord();
    if (record && record->music) MusicMgr::PlayMusic((int)(u32)record->music, 1, -1.0f);
    mStep = 1;
    return;
  }
  mStateTimerB += dt;
  UpdateWorld(dt);
  // Half the time as fade: at 1 s it is 0.5, and at 2 s it is 0 and the state ends.
  mScreenFade = Clamp01(1.0f - mStateTimerB * 0.5f);
  if (mStateTimerB >= 2.0f) SwitchState(mCredits ? kCreditsRunMission : kTitleRunMission, 0);
}

void UTGame::UpdateStateTitleRunMission(float dt) {
  SetHome(1);
  // While the game state is reading or writing, the world stands still and no key is taken.
  if (!GameStateIdle()) return;
  WatchP1();
  mScreenFade = 0.0f;
  UpdateWorld(dt);
  if (Pressed(mpActiveController) & kInputPlus) {
    mStateTimerB = 0.0f;
    Overlay::StartMainMenu();
  }
  // Past this line a menu is open, and its choice decides which way the title ends. The world
  // above has still been updated, since UpdateWorld makes an exception for this state.
  if (!Overlay::IsPaused()) return;
  MissionMgr::Update(dt);
  if (Overlay::IsSelectWorld()) {
    SwitchState(kTitleEndToWorldSelect, 0);
    Overlay::ExitMainMenu();
  } else if (Overlay::IsNewGame()) {
    SwitchState(kTitleEndToNewGame, 0);
    Overlay::ExitMainMenu();
  } else if (Overlay::IsLoadRequested()) {
    SwitchState(kTitleEndToLoadGame, 0);
    Overlay::ExitMainMenu();
  } else if (Overlay::IsCreditsRequested()) {
    SwitchState(kTitleEndToCredits, 0);
  }
}

void UTGame::UpdateStateCreditsRunMission(float dt) {
  SetHome(1);
  if (!GameStateIdle()) return;
  WatchP1();
  mScreenFade = 0.0f;
  UpdateWorld(dt);
  ScrollCredits::Update(mpActiveController, dt);
  if (ScrollCredits::IsDone() || (Pressed(mpActiveController) & (kInputPlus | kInputB)))
    SwitchState(mCreditsMission ? kTitleEndToLoadGame : kTitleEndToTitle, 0);
}

void UTGame::ReleaseLevelObjects(bool flushOverlay) {
  // Clears what belongs to one play of a level while the managers and the city stay alive. A
  // mission restart uses it through DestroyPlayer and then starts again in the same level; the
  // title's end passes false to leave the overlay's contents alone.
  DestroyStartMarker();
  PlayerMgr::DestroyPlayer();
  delete mpSkyDome;
  // Cleared because RenderGameRunning tests this pointer and the level may go on being drawn.
  mpSkyDome = nullptr;
  MusicMgr::Flush();
  AiManager::Flush();
  MapCellMgr::Reset();
  PersonSimMgr::Restart();
  TriggerMgr::Flush();
  if (flushOverlay) Overlay::Flush();
  ComponentContainerMgr::Flush();
  DecalMgr::Flush();
  SeekerFumeMgr::Flush();
  RainMgr::Disable();
}

bool UTGame::internalUpdateTitleEnd(float dt) {
  // Spreads the title world's tear-down over many frames and returns true in the frame it is
  // finished; the UpdateStateTitleEndTo handlers then pick the next state. It must be called once
  // per frame until then.
  SetHome(0);
  WatchNone();
  mStateTimerB += dt;
  mScreenFade = Clamp01(mStateTimerB / vTitleFadeOutTime);
  switch (mStep) {
    case 0:
      // Waits for the game state first, so that nothing is torn down in the middle of a save or
      // load.
      if (GameStateIdle()) mStep = 1;
      return false;
    case 1:
      ObjectLockComponent_ForceUnlockAll();
      CutSceneInGameMgr::Stop(1, nullptr);
      AiManager::Flush();
      ReleaseLevelObjects(false);
      if (mCredits) {
        // Cleared here, in mid tear-down. A caller that wants credits next has to set the flag
        // after this function has returned true.
        mCredits = 0;
        ScrollCredits::Destroy();
      }
      mStep = 2;
      return false;
    case 2:
    case 4:
      // Step 2 runs part 0 and step 4 part 2; TearDownLevel raises mStep itself when a part is
      // complete.
      TearDownLevel(mStep - 2);
      return false;
    case 3:
      TearDownLevel(1);
      // The step has moved on only if the part was completed in this call, so the subtitle manager
      // is destroyed once and in the same frame as the others.
      if (mStep == 4) SubtitleMgr::Destroy();  // with the world managers
      return false;
    case 5:
      // A nonzero answer from FlushDelayedDelete is taken as entries still waiting to be freed, so
      // the step repeats.
      if (StreamMgr::isIdle() && !StreamMgr::FlushDelayedDelete()) mStep = 6;
      return false;
    default:
      mMissionMode = 0;
      mScreenFade = 0.0f;
      // Puts the selection on the first world; callers that want another set it after this
      // returns.
      mSelectedWorld = 0;
      ReleaseTitleTextures();
      Overlay::FreeContinuePrompt();
      Overlay::SetHUD(0);
      if (GameState::pGS) GameState::FlushMission();
      return true;
  }
}

void UTGame::UpdateStateTitleEndToWorldSelect(float dt) {
  if (internalUpdateTitleEnd(dt)) SwitchState(kWorldSelect, 0);
}

void UTGame::UpdateStateTitleEndToNewGame(float dt) {
  if (!internalUpdateTitleEnd(dt)) return;
  // Stays 0 when no world says that it starts a new game.
  mSelectedWorld = 0;
  for (int i = 0; i < mnWorlds; ++i)
    if (mapWorlds[i]->isNewGameStartWorld) {
      mSelectedWorld = i;
      break;
    }
  StartNewGame();
}

void UTGame::UpdateStateTitleEndToLoadGame(float dt) {
  if (!internalUpdateTitleEnd(dt)) return;
  if (GameState::pGS) {
    // The working copies are dropped in favour of the stored ones before the mission load reads
    // them.
    GameState::CancelMission(0);
    GameState::CancelGame(0);
    GameState::CancelOptions();
  }
  mMissionMode = 1;
  SwitchState(kLoadMission, 0);
}

void UTGame::UpdateStateTitleEndToMinigame(float dt) {
  if (!internalUpdateTitleEnd(dt)) return;
  mSelectedWorld = mMinigameWorld;
  // Used once: the request is cleared as it is taken.
  mMinigameWorld = 0;
  const WorldDesc* world = SelectedWorld();
  const u32 mission = world ? (u32)world->mission : 0;
  MissionMgr::NewMissionGameState((int)mission);
  if (mission) mMissionMode = 1;
  SwitchState(kLoadMission, 0);
}

void UTGame::UpdateStateTitleEndToTitle(float dt) {
  if (internalUpdateTitleEnd(dt)) SwitchState(kTitleLoadTitle, 0);
}

void UTGame::UpdateStateTitleEndToCredits(float dt) {
  if (!internalUpdateTitleEnd(dt)) return;
  // Must come after the tear-down, which clears the flag. The title states then load the credits
  // world in place of a title world.
  mCredits = 1;
  SwitchState(kTitleLoadTitle, 0);
}

void UTGame::UpdateStateTitleEndToBootMovies(float dt) {
  if (internalUpdateTitleEnd(dt)) SwitchState(kMovies, 0);
}

void UTGame::UpdateStateWorldSelect(float) {
  SetHome(1);
  WatchP1();
  if (mStep == 0) {
    if (StreamMgr::isReady()) mStep = 1;
    return;
  }
  Input* in = mpActiveController;
  if (!in) return;
  // The stick is turned into cross-key input, so the two lines below need to look at the cross
  // keys alone.
  in->flags |= kInputStickToCrossX | kInputStickToCrossY;
  if (!in->connected) return;
  // The repeat word steps again while a key is held; the bounds keep the index inside the list of
  // worlds.
  if ((in->repeat & kInputUp) && mSelectedWorld > 0) --mSelectedWorld;
  if ((in->repeat & kInputDown) && mSelectedWorld < mnWorlds - 1) ++mSelectedWorld;
  if (in->pressed & kInputA) StartNewGame();
}

void UTGame::UpdateStateShowControllerMap(float) {
  // Returns to whichever state was left to come here, at its first step.
  if (mStep == 0 && (Pressed(mpActiveController) & (kInputB | kInputA | kInputPlus))) SwitchState(mPrevState, 0);
}

void UTGame::UpdateStateGameoverScreen(float dt) {
  SetHome(1);
  WatchP1();
  switch (mStep) {
    case 0:
      if (!CreatePictures(kGameOverPictures, 2, "game-over")) {
        ReleaseTitleTextures();
        // Goes to the last step, which leaves at once because the first picture slot is empty.
        mStep = 4;
        return;
      }
      mStep = 1;
      break;
    case 1:
      if (!PicturesReady(2)) return;
      mScreenFade = 1.0f;
      mTimerA = 0.0f;
      mStep = 2;
      break;
    case 2:
      mTimerA += dt;
      // Uncovers the pictures in 1.5 s: 0.5 remains at 0.75 s.
      mScreenFade = Clamp01(1.0f - mTimerA / 1.5f);
      if (mTimerA >= 1.5f) mStep = 3;
      break;
    case 3:
      if (Pressed(mpActiveController) & (kInputPlus | kInputA)) {
        // The timer is used twice, for the fade in and the fade out, so it restarts at the key
        // press.
        mTimerA = 0.0f;
        mStep = 4;
      }
      break;
    default:
      mTimerA += dt;
      mScreenFade = Clamp01(mTimerA / 3.0f);
      // Runs the 3 s fade out only when there is a picture to fade.
      if (mTimerA < 3.0f && mapTextures[0]) return;
      ReleaseTitleTextures();
      mMissionMode = 0;
      mScreenFade = 0.0f;
      SwitchState(kTitleLoadTitle, 0);
      break;
  }
}

// ---- Mission states --------------------------------------------------------------------

namespace {

// The post-mission script: its three functions and the keys of its input table.
constexpr u32 kPostMissionStartFn = 0x718A56CA;
// Called each frame with the input table and the time step; the start and end functions are called
// without arguments.
constexpr u32 kPostMissionFrameFn = 0x51301B44;
constexpr u32 kPostMissionEndFn = 0x44FB484C;
// One row per entry of the script's input table: the key under which the script reads it, and the
// controller bits that make it true.
struct PostMissionKey {
  u32 key;
  u32 bits;
  bool held;  // from the held word, else from the newly pressed one
};
const PostMissionKey kPostMissionKeys[] = {
    {0xE585980F, kInputA, false},     {0x6CFF61E4, kInputC, false},    {0x0862BB0E, 0x20000, true},
    {0xDC2384D1, 0x4000, true},       {0x121E04C6, kInputUp, false},   {0xDCE586BF, kInputRight, false},
    {0xEEBFC3E9, kInputDown, false},  {0x8827B4BA, kInputLeft, false},
};

// Steps of the mission load and tear-down that follow the movies.
constexpr unsigned kStepLevelLoad = 1111, kStepMissionLoad = 1112, kStepMissionLoaded = 1113;
constexpr unsigned kStepDeleteSubtitles = 2222, kStepDeleteDone = 2223;

// The post-movie of the mission being torn down, kept when it is finished.
char sPostMovie[256] = {};
// Kept outside the mission together with the movie's name, because the mission is destroyed
// several steps before its post-movie plays.
u32 sPostMovieSubtitle = 0;
bool sPostMovieAllowed = false;

// The post-mission script's input table (locked while the state runs it).
VM::VMObject* sPostMissionInput = nullptr;

// The (first) credits world, or null.
const CreditsScreenWorldDesc* CreditsWorld() {
  // Asks for one record at most; with none found the pointer stays unused and the result is null.
  void* found = nullptr;
  return DescMgr::FindAllByType((int)Str_Crc32("creditsscreenworld"), &found, 1) == 1
             ? static_cast<const CreditsScreenWorldDesc*>(found)
             : nullptr;
}

PersistenceMgr* GamePersistence() { return GameState::pGS ? GameState::GetGamePersistence() : nullptr; }

// Whether a mission movie has been played to its end before.
bool MovieSeen(const char* name) {
  PersistenceMgr* store = GamePersistence();
  // The record's existence is the answer and its value is not looked at. With no store or no name
  // the movie counts as unseen.
  return name && *name && store && store->Load(Str_Crc32(name));
}

// Records that a mission movie was played to its end, and commits the game store.
void MarkMovieSeen(const char* name) {
  PersistenceMgr* store = GamePersistence();
  if (!name || !*name || !store) return;
  // The record is 4 bytes under the CRC of the movie's name, written in the big-endian form of the
  // game's data.
  if (void* record = store->Save(Str_Crc32(name), 4)) be_store<u32>(record, 1);
  GameState::CommitGame(0);
}

bool ScriptFunctionExists(u32 crc) {
  if (!VM::IsCreated()) return false;
  // Tested before a call because the post-mission functions are optional; a global of another type
  // does not count.
  const VM::VarType* fn = VM::GetVar(crc);
  return fn && fn->type == VM::TYPE_FUNCTION;
}

void CallPostMission(u32 crc, VM::VMObject* table, float dt) {
  if (!ScriptFunctionExists(crc)) return;
  const int base = VM::mnSafeStackIndex;
  int nargs = 0;
  // With a table the function receives (table, dt), without one nothing. Where the script does not
  // define the function the call is skipped silently.
  if (table) {
    VM::SetObject(&VM::mpStack[base], table);
    VM::SetNumber(&VM::mpStack[base + 1], dt);
    nargs = 2;
  }
  VM::Call(crc, base, nargs, -1);
}

}  // namespace

void UTGame::OpenMissionMovie(const char* name, u32 subtitle) {
  if (GameState::pGS) {
    // Must be paired with setting the volume back: UpdateMissionMovie does so when the movie ends,
    // and step 4 of the mission load when it could not be opened.
    mSavedMusicVolume = GameState::VolumeBgm();
    GameState::VolumeBgmSet(GameState::VolumeVo());
  }
  Mem_SetHeap(BlockHeap::GetHeapPointer());
  mpMovie = Movie_New(name, 640, 480, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 640.0f, 480.0f,
                      GameState::pGS ? (int)GameState::Language() : 0);
  Mem_SetHeap(nullptr);
  // A subtitle name of 0 means the movie has none.
  if (subtitle) {
    if (SubtitleMgr::mpMgr) SubtitleMgr::mpMgr->mWideLayout = 1;
    SubtitleMgr::Start((int)subtitle);
  }
}

// One frame of a mission movie (not skippable): true once it has ended and the stream
// manager is idle; the music volume is back, the subtitles stopped and the movie deleted.
bool UTGame::UpdateMissionMovie(float dt) {
  Movie_Update(mpMovie, mpActiveController, dt, 0);
  UpdateSubtitles(dt);
  // Both must hold: the last frame has been shown and no stream read is still running for the
  // movie about to be deleted.
  if (!Movie_isDone(mpMovie) || !StreamMgr::isIdle()) return false;
  if (GameState::pGS) GameState::VolumeBgmSet(mSavedMusicVolume);
  SubtitleMgr::Stop();
  Movie_Delete(mpMovie);
  mpMovie = nullptr;
  return true;
}

void UTGame::LoadMissionLoadingScreen() {
  const Mission* m = MissionMgr::CurrentMission();
  // Without a mission both picture names are 0.
  Overlay::LoadLoadingScreen(m ? m->GetLoadingScreenTop() : 0, m ? m->GetLoadingScreenBottom() : 0);
  // From here on the picture is drawn by whichever state renders, until FadeLoadingScreen or an
  // abort clears the flag.
  mLoadingShown = 1;
}

bool UTGame::MissionHoldsLoadingScreen() const {
  const Mission* m = MissionMgr::CurrentMission();
  return m && m->mLoadingScreenLocked;
}

void UTGame::AbortMissionLoad(const char* why) {
  OSReport("UTGame: %s, back to the title\n", why);
  // Its loading screen's pictures go: the title's load waits until the stream holds none.
  mLoadingShown = 0;
  Overlay::FreeLoadingScreen();
  mReturnToTitle = 1;
  // Goes through the ordinary mission end rather than straight to the title, because the world
  // managers already exist and have to be torn down. UpdateStatePostMission then finds
  // mReturnToTitle.
  SwitchState(kPreEndMission, 0);
}

void UTGame::UpdateStateLoadMission(float dt) {
  SetHome(0);
  WatchP1();
  switch (mStep) {
    case 0:
      mStep = 1;
      break;
    case 1:
      // Stricter than the title's load, which lets two pictures stay: here the stream must hold
      // nothing from before.
      if (StreamMgr::GetNumEntries(-1) == 0) mStep = 2;
      break;
    case 2:
      // The managers come first, since MissionMgr itself is among them and is used right below.
      CreateGameManagers(0);
      if (mMissionMode) {
        // After the credits of a finished game the end mission takes the place of the saved one;
        // the flag is dropped so that this happens once.
        if (mCreditsMission) {
          mCreditsMission = 0;
          if (const CreditsScreenWorldDesc* credits = CreditsWorld())
            MissionMgr::NewMissionGameState((int)(u32)credits->endMission);
        }
        MissionMgr::CreateMission((int)mRequestedMission);
        // Fills the level's path and file name, which SetCityData and the later grid lookup use.
        MissionMgr::GetMissionCityData(macLevelPath, macLevelFile);
        mRequestedMission = 0;
      }
      // Caught before any level file is queued, so the abort has only managers to undo.
      if (!MissionMgr::CurrentMission()) {
        AbortMissionLoad(NoMissionReason());
        return;
      }
      LoadMissionLoadingScreen();
      SetCityData(macLevelPath, macLevelFile);
      mStep = 3;
      break;
    case 3: {
      // The first movie's record stands for the whole sequence. It is written after the last movie
      // has ended, so between two movies this test still says unseen.
      if (MovieSeen(MissionMgr::GetMissionPreMovie(0))) {
        mStep = kStepLevelLoad;
        return;
      }
      if (!mMissionMode || !StreamMgr::isReady()) return;
      // A mission has at most two pre-movies, indexes 0 and 1; an empty name ends the sequence
      // early.
      const char* name = mPreMovieIndex < 2 ? MissionMgr::GetMissionPreMovie(mPreMovieIndex) : nullptr;
      if (!name || !*name) {
        mStep = kStepLevelLoad;
        return;
      }
      mPreMoviePlaying = 1;
      OpenMissionMovie(name, MissionMgr::GetMissionPreMovieSubtitle(mPreMovieIndex));
      mStep = 4;
      break;
    }
    case 4: {
      if (!mpMovie) {
        // Not on the disc: the sequence ends without its seen record.
        if (GameState::pGS) GameState::VolumeBgmSet(mSavedMusicVolume);
        mPreMovieIndex = 0;
        mStep = kStepLevelLoad;
        return;
      }
      SetHome(1);
      // The movie takes no key, so a controller dropping out need not interrupt it.
      WatchNone();
      if (!UpdateMissionMovie(dt)) return;
      ++mPreMovieIndex;
      const char* next = mPreMovieIndex < 2 ? MissionMgr::GetMissionPreMovie(mPreMovieIndex) : nullptr;
      if (next && *next) {
        // Back to step 3, which waits for the streams and opens the second movie.
        mStep = 3;
        return;
      }
      mPreMovieIndex = 0;
      MarkMovieSeen(MissionMgr::GetMissionPreMovie(0));
      mStep = kStepLevelLoad;
      break;
    }
    case kStepLevelLoad: {
      // The level files queued in step 2 have been loading behind the movies; this waits for the
      // rest of them.
      if (!DataAndStreamReady()) return;
      mPreMoviePlaying = 0;
      GridDefinition* grid = static_cast<GridDefinition*>(DB_GetCityGrid(Str_Crc32(macLevelFile)));
      if (!grid) {
        char why[2 * kPathSize + 64];
        std::snprintf(why, sizeof why, "the mission's level %s/%s has no grid", macLevelPath, macLevelFile);
        AbortMissionLoad(why);
        return;
      }
      mpCityMgr = new CityMgrPub(grid);
      mpCityMgr->SetBadStreamingCB(OnBadStreamingCB, this);
      mpCityMgr->SetIsPlayerInWorldCB(OnIsPlayerInWorld, this);
      if (const Mission* m = MissionMgr::CurrentMission(); m && m->mpDesc) {
        // The mission's ambient colour is written straight into the light manager, which
        // CreateGameManagers made anew for this level.
        f32* ambient = LightMgr::GetAmbientColorPtr();
        ambient[0] = m->mpDesc->r;
        ambient[1] = m->mpDesc->g;
        ambient[2] = m->mpDesc->b;
      }
      // Only begins the mission's own loading; the next step keeps updating until IsMissionLoaded
      // answers.
      MissionMgr::LoadMission();
      mStep = kStepMissionLoad;
      break;
    }
    case kStepMissionLoad:
      MissionMgr::Update(dt);
      PersonSimMgr::Update(dt);
      if (MissionMgr::IsMissionLoaded()) mStep = kStepMissionLoaded;
      break;
    default:
      SwitchState(kStartMission, 0);
      break;
  }
}

void UTGame::UpdateStateStartMission(float dt) {
  SetHome(0);
  WatchP1();
  // Starting a mission can set off a save or a load, so the steps wait while the game state is
  // busy.
  if (!GameStateIdle()) return;
  const bool gridIdle = !mpCityMgr || mpCityMgr->isIdle();
  switch (mStep) {
    case 0:
      StartMission();
      mStep = 1;
      break;
    case 1:
      // Repeats each frame until the markers have streamed in.
      if (!CreateStartMarker()) break;
      CheckWorldStartMarker();
      mStep = 2;
      break;
    case 2:
      // Points the grid at the start position; step 3 then waits until the cells there have loaded
      // before the player is created.
      FindStartPos();
      mStep = 3;
      break;
    case 3:
      if (!gridIdle) return;
      CreatePlayer();
      // First of three stages; UpdateStatePreRun runs stages 2 and 3 once the streams and the
      // overlay are ready for them.
      PlayerMgr::CustomizationSetup(1);
      ComponentFactoryMgr::Update(0.01f);
      ComponentContainerMgr::Update(0.01f);
      PlayerMgr::InitCamera();
      mStep = 4;
      break;
    case 4:
    case 5:
      if (!SettleLevel(dt, gridIdle)) return;
      // Only after the level has settled is the mission allowed its own preparations, which step 6
      // waits for.
      MissionMgr::MissionPreStartup();
      mStep = 6;
      break;
    case 6:
      AiManager::Update(dt);
      MissionMgr::Update(dt);
      if (VM::IsCreated()) VM::CollectGarbage();
      if (MissionMgr::IsMissionPreStartupDone()) mStep = 999;
      break;
    default:
      // The loading picture is at full strength and the fade off, so the run-up can fade from the
      // picture straight into the world.
      mLoadingAlpha = 1.0f;
      mScreenFade = 0.0f;
      SwitchState(kPreRun, 0);
      break;
  }
}

bool UTGame::SettleLevel(float dt, bool gridIdle) {
  // Shared by the title's and the mission's start, whose steps 4 and 5 must stay reserved for it.
  // Step 4 sets up once when the grid is idle, step 5 waits for calm, and on true the caller moves
  // the step on.
  if (mStep == 4) {
    if (!gridIdle) return false;
    AiSpatialMgr::InitCamera();
    RainMgr::Init();
    mTimerA = 0.0f;
    mStep = 5;
    return false;
  }
  if (!gridIdle) {
    // The half second must be unbroken: a grid that starts loading again restarts the count. With
    // frames of 0.2 s the third idle call in a row, at 0.6, returns true.
    mTimerA = 0.0f;
    return false;
  }
  mTimerA += dt;
  return mTimerA > 0.5f;
}

void UTGame::FadeLoadingScreen(float dt) {
  mStateTimerB += dt;
  // Fades over 2 seconds, so the alpha is 0.5 after one. It counts on mStateTimerB being 0 when
  // the state was entered and on nothing else advancing it in that state.
  mLoadingAlpha = Clamp01(1.0f - mStateTimerB * 0.5f);
  if (mStateTimerB < 2.0f) return;
  mLoadingShown = 0;
  // The pictures are freed only when they are no longer drawn.
  Overlay::FreeLoadingScreen();
}

void UTGame::UpdateStatePreRun(float dt) {
  SetHome(0);
  WatchNone();
  if (!GameStateIdle()) return;
  const bool gridIdle = !mpCityMgr || mpCityMgr->isIdle();
  switch (mStep) {
    case 0:
      Overlay::SetHUD(1);
      SetVolumeFactor(1.0f);
      MissionMgr::IsRestart();  // a restart asked for before the run is dropped
      mStep = 1;
      break;
    case 1: {
      PersonSimMgr::Update(dt);
      PlayerMgr::Update(mpActiveController, mpController2, dt);
      const PersonSim* p = PlayerMgr::GetPersonSim(0);
      // The step is repeated, persons and player included, until the hair has its mesh, so the
      // player does not appear without it.
      if (p && p->mpHairCharacter && !p->mpHairCharacter->GetSkinMesh()) return;
      mStep = 2;
      break;
    }
    case 2:
      if (!gridIdle || !StreamMgr::isIdle()) return;
      PlayerMgr::CustomizationSetup(2);
      mStep = 3;
      break;
    case 3:
      if (!Overlay::IsPreloadFinished()) return;
      PlayerMgr::CustomizationSetup(3);
      mStep = 4;
      break;
    case 4:
      if (Overlay::IsDynArrayCleared()) mStep = 5;
      break;
    default:
      // The mission wants its loading picture to stay: the run starts beneath it, and
      // UpdateStateRun fades it when the mission lets go.
      if (MissionHoldsLoadingScreen()) {
        SwitchState(kRun, 0);
        return;
      }
      // The world already runs during the fade, but its restart and end requests are not looked at
      // until kRun.
      UpdateWorld(dt);
      FadeLoadingScreen(dt);
      if (!mLoadingShown) SwitchState(kRun, 0);
      break;
  }
}

// Whether the plus key may open the pause menu now: not in a cut-scene, not while the overlay's
// iris moves or its fade covers the screen or runs, and not behind a held loading picture.
bool UTGame::PauseAllowed() const {
  if (CutSceneInGameMgr::IsPlaying() || (CutSceneInGameMgr::mpMgr && CutSceneInGameMgr::mpMgr->mHold)) return false;
  if (const Overlay* o = Overlay::mpOverlay) {
    if (o->mIris.state == OverlayIris::kOpening || o->mIris.state == OverlayIris::kClosing) return false;
    if (o->mFadeAlpha >= 1.0f || o->mFadeSpeed != 0.0f) return false;
  }
  return !MissionHoldsLoadingScreen();
}

bool UTGame::SwitchControlsAsked() {
  MissionMgr* mgr = MissionMgr::mpMgr;
  if (!mgr) return false;
  // True means that a switch was asked for, not that it worked: the mission is told the outcome.
  // Either way the caller skips its pause checks for this frame. A change to player 2 is taken up
  // only in kRun.
  if (mgr->mSwitchToPlayer1) {
    MissionMgr::WasAbleToSwitchToPlayer1Controller(SwitchToPlayer1Controller());
    return true;
  }
  if (mgr->mSwitchToPlayer2 && mState == kRun) {
    MissionMgr::WasAbleToSwitchToPlayer2Controller(SwitchToPlayer2Controller());
    return true;
  }
  return false;
}

void UTGame::UpdateStateRun(float dt) {
  SetHome(1);
  const Mission* m = MissionMgr::CurrentMission();
  // Only for a picture carried over from the run-up; it fades once the mission has released it and
  // no longer locks it.
  if (mLoadingShown && m && m->mLoadingScreenReleased && !m->mLoadingScreenLocked) FadeLoadingScreen(dt);
  if (mStep == 0) {
    mStep = 1;
    return;
  }
  WatchP1();
  if (!GameStateIdle()) return;
  // A second controller may join at any time during the run.
  if (!mpController2) AttemptToGetSecondAvailableController();
  if (PlayerMgr::mpMgr && PlayerMgr::mpMgr->mNumPlayers > 1) {
    // With two players a lost second controller brings up no error screen; the mission is told
    // instead whether both slots are filled.
    maControllerWatch[1] = 0;
    maControllerWatch[3] = 0;
    if (MissionMgr::mpMgr) MissionMgr::mpMgr->mBothControllers = mpController1 && mpController2;
  }
  mScreenFade = 0.0f;
  UpdateWorld(dt);
  // The first request that holds wins, so a restart goes before an end of the mission, and the
  // pause comes last. Endings go through kPreEndMission, with a flag that UpdateStatePostMission
  // reads to choose what follows.
  if (MissionMgr::IsRestarting()) {
    SwitchState(kRestartMission, 0);
  } else if (MissionMgr::IsRestart()) {
    SwitchState(kRestartMissionNow, 0);
  } else if (MissionMgr::IsReturnToTitle()) {
    mReturnToTitle = 1;
    SwitchState(kPreEndMission, 0);
  } else if (MissionMgr::IsNextMission()) {
    ++mSelectedWorld;
    SwitchState(kPreEndMission, 0);
  } else if (MissionMgr::IsGameOver()) {
    mGameOver = 1;
    SwitchState(kPreEndMission, 0);
  } else if (MissionMgr::IsGameFailed()) {
    mReturnToTitle = 1;
    SwitchState(kPreEndMission, 0);
  } else if (SwitchControlsAsked()) {
  } else if (Overlay::IsPaused()) {
    SwitchState(kPause, 0);
  } else if (PauseAllowed() && (Pressed(mpActiveController) & kInputPlus)) {
    if (Overlay::HasPauseMenuFunc()) {
      Overlay::StartPauseMenu(0);
      SwitchState(kPause, 0);
    } else {
      // Without its menu script the overlay's pause could never be left: the debug pause
      // menu stands in.
      OSReport("UTGame: the overlay has no pause-menu function, the debug pause menu opens\n");
      SwitchState(kDebugPause, 0);
    }
  }
}

void UTGame::UpdateStatePause(float dt) {
  SetHome(1);
  WatchP1();
  // Reached while the overlay is paused, this does little, but it keeps the customization screen's
  // steps running.
  UpdateWorld(dt);
  const Overlay* o = Overlay::mpOverlay;
  // The overlay has several kinds of pause; when none of them holds any longer the run goes on.
  const bool paused = Overlay::IsWorldMap() || Overlay::IsPauseMenu() || Overlay::IsMainMenu() ||
                      Overlay::IsUserPause() || Overlay::IsReturnToTitleRequested() ||
                      (o && o->mState == Overlay::kCustomization);
  if (Overlay::IsQuit()) {
    SwitchState(kDestroy, 0);
  } else if (SwitchControlsAsked()) {
  } else if (!paused) {
    SwitchState(kRun, 0);
  } else if (Overlay::IsAbandonMissionRequested()) {
    // Requests are cleared before the switch, so the same one is not acted on again after the next
    // mission has started.
    Overlay::ResetAllRequested();
    // The mission given up starts again, also one started by name outside the game's order
    // (the main menu's Ledge run), which the restored game record does not name.
    if (const Mission* m = MissionMgr::CurrentMission()) mRequestedMission = m->mId;
    // Comes after the mission's name was read above, since abandoning may change what is current.
    MissionMgr::AbandonMission();
    SwitchState(kPreEndMission, 0);
  } else if (Overlay::IsReturnToTitleRequested()) {
    Overlay::ResetAllRequested();
    mReturnToTitle = 1;
    SwitchState(kPreEndMission, 0);
  } else if (Overlay::IsLoadRequested()) {
    Overlay::ResetAllRequested();
    if (GameState::pGS) {
      // As at the title: drop the working state, so the load that follows the tear-down reads the
      // stored one.
      GameState::CancelMission(0);
      GameState::CancelGame(0);
      GameState::CancelOptions();
    }
    SwitchState(kPreEndMission, 0);
  } else if (!Overlay::IsPaused()) {
    Overlay::ResetAllRequested();
    SwitchState(kRun, 0);
  }
}

void UTGame::RunDebugPause(float dt, int mode) {
  SetHome(1);
  if (mode) WatchP1();
  // Compared at the end to notice a switch made by any branch, StartNewGame's included; the menu
  // is then deleted exactly once.
  const unsigned self = mState;
  if (mStep == 0) {
    delete mpPauseMenu;
    // Allocated without throwing: a null menu answers -1 in the next step, which goes back to the
    // run.
    mpPauseMenu = new (std::nothrow) PauseMenu(mpActiveController, mode);
    mStep = 1;
  } else if (mStep == 1) {
    const int answer = mpPauseMenu ? mpPauseMenu->Update(dt) : -1;
    if (answer == (int)0x796CBFE3 || answer == -1)
      SwitchState(kRun, 0);
    else if (answer == (int)0x7B85EAAB)
      SwitchState(kDestroy, 0);
    else if (mode == 0 && answer == (int)0xB88D1925)
      StartNewGame();
  } else {
    SwitchState(kPreEndMission, 0);
  }
  if (mState != self) {
    delete mpPauseMenu;
    mpPauseMenu = nullptr;
  }
}

void UTGame::UpdateStateDebugPause(float dt) { RunDebugPause(dt, 0); }
void UTGame::UpdateStateSave(float dt) { RunDebugPause(dt, 1); }

void UTGame::UpdateStateRestartMission(float dt) {
  SetHome(0);
  WatchNone();
  if (!GameStateIdle()) return;
  mStateTimerB += dt;
  // The world keeps moving while the screen darkens.
  UpdateWorld(dt);
  if (mStep != 0) {
    SwitchState(kRestartMissionNow, 0);
    return;
  }
  SetVolumeFactor(0.0f);
  // Three seconds to full black, 0.5 at 1.5 s. The sound factor is 0 meanwhile and goes back to 1
  // when the fade is complete.
  mScreenFade = Clamp01(mStateTimerB / 3.0f);
  if (mStateTimerB < 3.0f) return;
  SetVolumeFactor(1.0f);
  // Faded out: the HUD goes, so that the loading picture the restart shows has none over it
  // (as at a mission's end; the run shows it again).
  Overlay::SetHUD(0);
  // The next frame makes the switch, so one fully dark frame is drawn before the restart.
  mStep = 1;
}

void UTGame::UpdateStateRestartMissionNow(float) {
  SetHome(0);
  WatchNone();
  if (!GameStateIdle()) return;
  HaloMgr::ResetHaloTrailHistory();
  // The level itself stays loaded: mission, AI and player are ended here, and kStartMission sets
  // them up again in the same city. That is why no tear-down step appears in this state.
  MissionMgr::FinishMission();
  AiManager::Flush();
  DestroyPlayer();
  CutSceneInGameMgr::Stop(1, nullptr);
  SubtitleMgr::Stop();
  Overlay::SetHUD(0);  // a restart asked by the mission comes here without the fade
  LoadMissionLoadingScreen();
  SwitchState(kStartMission, 0);
}

void UTGame::UpdateStatePreEndMission(float dt) {
  SetHome(1);
  WatchNone();
  if (!GameStateIdle()) return;
  if (mStep == 0) {
    Overlay::SetHUD(0);
    SetVolumeFactor(0.0f);
    mStep = 1;
    return;
  }
  mStateTimerB += dt;
  // Nothing visible happens for the first 2 seconds after the sound went off.
  if (mStateTimerB <= 2.0f) return;
  // Then one second of fade, 0.5 at 2.5 s, which is waited for only when the mission asks to fade
  // at its end; otherwise the switch follows at once.
  mScreenFade = Clamp01(mStateTimerB - 2.0f);
  if (MissionMgr::IsMissionFadeAtEnd() && mStateTimerB < 3.0f) return;
  SwitchState(kEndMission, 0);
  SetVolumeFactor(1.0f);
}

bool UTGame::internalUpdateMissionDelete(float dt, bool allowMovie) {
  SetHome(0);
  WatchNone();
  switch (mStep) {
    case 0: {
      // Tear-down starts from a grid at rest, with no cell halfway in.
      if (mpCityMgr && !mpCityMgr->isIdle()) return false;
      // A load that found no mission has no movie to ask for.
      const bool mission = MissionMgr::CurrentMission() != nullptr;
      // Success, the movie and its subtitle are read before FinishMission and DestroyMission below
      // take the mission away.
      sPostMovieAllowed = mMissionMode && mission && MissionMgr::IsMissionSucceeded();
      const char* post = mission ? MissionMgr::GetMissionPostMovie() : nullptr;
      std::snprintf(sPostMovie, sizeof sPostMovie, "%s", post ? post : "");
      sPostMovieSubtitle = mission ? MissionMgr::GetMissionPostMovieSubtitle() : 0;
      MissionMgr::FinishMission();
      ObjectLockComponent_ForceUnlockAll();
      CutSceneInGameMgr::Stop(1, nullptr);
      AiManager::Flush();
      // Finishing the mission, opening the locks, stopping the cut-scene and flushing the AI come
      // before the player goes, as they may still refer to him.
      DestroyPlayer();
      MissionMgr::DestroyMission();
      mStep = 1;
      return false;
    }
    case 1:
    case 2:
    case 3:
      // Steps 1 to 3 are parts 0 to 2; TearDownLevel raises the step when a part is done and
      // leaves it when it has to be called again.
      TearDownLevel(mStep - 1);
      return false;
    case 4:
      if (!StreamMgr::isIdle() || StreamMgr::FlushDelayedDelete()) return false;
      if (GameState::pGS) GameState::FlushMission();
      // Quitting the game passes false and goes straight to the last clean-up.
      mStep = allowMovie ? 5 : kStepDeleteSubtitles;
      return false;
    case 5:
      if (MovieSeen(sPostMovie) || !sPostMovieAllowed || !StreamMgr::isReady() || !sPostMovie[0]) {
        mStep = kStepDeleteSubtitles;
        return false;
      }
      OpenMissionMovie(sPostMovie, sPostMovieSubtitle);
      mStep = 6;
      return false;
    case 6:
      SetHome(1);
      if (mpMovie) {
        if (!UpdateMissionMovie(dt)) return false;
        // Written only after the movie has really ended, so one that could not be opened is not
        // recorded as seen.
        MarkMovieSeen(sPostMovie);
      }
      mStep = kStepDeleteSubtitles;
      return false;
    case kStepDeleteSubtitles:
      // Last of all, because the post-movie above needs the subtitle manager; the world's destroy
      // steps only stop it.
      SubtitleMgr::Destroy();
      mStep = kStepDeleteDone;
      return false;
    default:
      return true;
  }
}

void UTGame::TearDownLevel(unsigned part) {
  switch (part) {
    case 0:
      // Only starts the city's own shut-down, which takes several frames; part 1 waits for it.
      if (mpCityMgr) mpCityMgr->Destroy();
      break;
    case 1:
      // Returning without raising mStep makes the caller come back next frame. Destroying the
      // managers earlier would take them away from cells that are still shutting down.
      if (mpCityMgr && !mpCityMgr->isDead()) return;
      DestroyGameManagers(0);
      delete mpCityMgr;
      mpCityMgr = nullptr;
      // The level's data base files go last, after the managers and the grid built from them.
      FlushCityData();
      break;
    default:
      // The city's memory is released only when no deleted entry is still waiting to be freed.
      if (StreamMgr::FlushDelayedDelete()) return;
      StreamMgr::ReleaseCityMemory();
      break;
  }
  // Steps the calling state on, so each caller must map its consecutive steps to the parts in
  // order.
  ++mStep;
}

void UTGame::UpdateStateEndMission(float dt) {
  if (internalUpdateMissionDelete(dt, true)) SwitchState(kPostMission, 0);
}

void UTGame::UpdateStateDestroy(float dt) {
  if (internalUpdateMissionDelete(dt, false)) mDone = 1;
}

void UTGame::UpdateStatePostMission(float dt) {
  WatchP1();
  Overlay* o = Overlay::mpOverlay;
  switch (mStep) {
    case 0:
      // A continue that is already set skips the whole script screen.
      if (o && o->mContinue) {
        o->mContinue = 0;
        mStep = 2;
        break;
      }
      if (!ScriptFunctionExists(kPostMissionStartFn) && !ScriptFunctionExists(kPostMissionFrameFn)) {
        // Nobody would ask to continue: the flow goes on.
        mStep = 2;
        break;
      }
      if (o) o->mWorldActive = 1;
      if (!sPostMissionInput && VM::IsCreated()) {
        sPostMissionInput = VM::NewTable(nullptr);
        // The table is held only by this C++ pointer, and the garbage collector runs at the end of
        // this very function; the lock keeps it from being collected.
        if (sPostMissionInput) VM::LockObject(sPostMissionInput);
      }
      CallPostMission(kPostMissionStartFn, nullptr, 0.0f);
      mStep = 1;
      break;
    case 1:
      if (o && o->mContinue) {
        o->mContinue = 0;
        CallPostMission(kPostMissionEndFn, nullptr, 0.0f);
        // The lock is given back and the pointer cleared, so the next post-mission makes a new
        // table.
        if (sPostMissionInput) VM::UnlockObject(sPostMissionInput);
        sPostMissionInput = nullptr;
        mStep = 2;
        break;
      }
      if (sPostMissionInput) {
        const Input* in = mpActiveController;
        for (const PostMissionKey& k : kPostMissionKeys) {
          // Without a connected controller each key is written as false, so the script does not
          // see an old press again.
          const u32 word = !in || !in->connected ? 0 : k.held ? in->held : in->pressed;
          VM::VarType value;
          VM::SetBool(&value, (word & k.bits) != 0);
          VM::SetTableVar(sPostMissionInput, k.key, &value);
        }
      }
      CallPostMission(kPostMissionFrameFn, sPostMissionInput, dt);
      break;
    default:
      if (mReturnToTitle) {
        SwitchState(kTitleLoadTitle, 0);
        // The flags are used once. Return to title goes before game over, and with neither the
        // next mission is loaded.
        mReturnToTitle = 0;
      } else if (mGameOver) {
        // When the credits record names an end mission, the credits will be followed by it instead
        // of the title.
        if (const CreditsScreenWorldDesc* credits = CreditsWorld(); credits && credits->endMission) mCreditsMission = 1;
        mCredits = 1;
        SwitchState(kTitleLoadTitle, 0);
        mGameOver = 0;
      } else {
        SwitchState(kLoadMission, 0);
      }
      break;
  }
  if (VM::IsCreated()) VM::CollectGarbage();
}

// ---- Interruptions ---------------------------------------------------------------------

std::atomic<float> gDvdErrorTimer{0.0f};
// These are atomics because the disc callback below writes them while the frame code reads them.
std::atomic<int> gDvdErrorCheckDisk{0};
std::atomic<int> gDvdErrorCheckDiskReturn{0};
// Global, since the asynchronous check goes on using the block after the function that started it
// has returned.
DVDCommandBlock gDvdErrorCheckDiskCmdBlk;

void Wii_DvdErrorCheckDVDCB(s32 result, DVDCommandBlock*) {
  // Sets the pause before the next check; the frame counts it down.
  gDvdErrorTimer.store(1.0f);
  gDvdErrorCheckDiskReturn.store(result != 0 ? 1 : 0);
  // Cleared last, so that whoever sees the check as finished also finds its result.
  gDvdErrorCheckDisk.store(0);
}

namespace {

constexpr u32 kExtensionNunchuk = 1;
constexpr u32 kExtensionUnsupported = 252;

// The drive states in which the player must do something (no disc, wrong disc, retry).
bool DriveNeedsThePlayer(s32 status) {
  return status == DVD_STATUS_NO_DISC || status == DVD_STATUS_WRONG_DISC || status == DVD_STATUS_RETRY;
}

bool Connected(const Input* in) { return in && in->connected; }

}  // namespace

// An empty slot counts as lost for player 1, who must have a controller; for player 2 below it
// only means that he never had one.
int UTGame::wasController1Lost() { return !Connected(mpController1); }
int UTGame::wasController2Lost() { return mpController2 && !mpController2->connected; }

int UTGame::CheckForControllerInput(Input** slot) {
  // Returns 1 when the player confirms with A. A controller still connected answers for itself; if
  // it dropped out, the slot is emptied and another controller can take it over by pressing A.
  if (Connected(*slot)) return ((*slot)->pressed & kInputA) ? 1 : 0;
  *slot = nullptr;
  for (Input* in : Sys_Inputs) {
    if (!in || in == mpController1 || in == mpController2 || !(Pressed(in) & kInputA)) continue;
    // When the lost controller is known, only that same one may return to the slot.
    if (mpLostController && in != mpLostController) continue;
    *slot = in;
    return 1;
  }
  return 0;
}

void UTGame::SwitchStateOnControllerLost() {
  // Once a controller screen is up, a second loss does not replace it from here, so the saved
  // state remains the interrupted game state.
  if (!maControllerWatch[0] || UTIsControllerState(mState)) return;
  const Input* p1 = mpController1;
  const Input* p2 = mpController2;
  unsigned to;
  Input* lost;
  // The order sets the priority: player 1 before player 2, and for each a missing controller
  // before an unsupported extension before a missing Nunchuk, so the player sees the most basic
  // problem first.
  if (!Connected(p1)) {
    to = kControllerLost, lost = mpController1;
  } else if (p1->deviceType == kExtensionUnsupported) {
    to = kControllerUnsupported, lost = mpController1;
  } else if (maControllerWatch[2] && p1->deviceType != kExtensionNunchuk) {
    to = kNunchukLost, lost = mpController1;
  } else if (maControllerWatch[1] && p2 && !p2->connected) {
    to = kController2Lost, lost = mpController2;
  } else if (maControllerWatch[1] && p2 && p2->deviceType == kExtensionUnsupported) {
    to = kController2Unsupported, lost = mpController2;
  } else if (maControllerWatch[1] && maControllerWatch[3] && p2 && p2->deviceType != kExtensionNunchuk) {
    to = kNunchuk2Lost, lost = mpController2;
  } else {
    return;
  }
  // Saved before the switch, which overwrites both fields.
  mControllerSavedState = mState;
  mControllerSavedStep = mStep;
  // Null when the slot was empty; then any unclaimed controller may take the place.
  mpLostController = lost;
  SwitchState(to, 0);
}

void UTGame::ResumeAfterControllerLoss() {
  mpLostController = nullptr;
  // Goes back to the exact step; SwitchState hides the screen and resumes the sounds.
  SwitchState(mControllerSavedState, mControllerSavedStep);
}

void UTGame::UpdateStateControllerLost(float) {
  SetHome(1);
  if (CheckForControllerInput(&mpController1)) {
    // The slot may now hold a different controller, so the active one has to be set again.
    SwitchToPlayer1Controller();
    ResumeAfterControllerLoss();
  }
}

void UTGame::UpdateStateController2Lost(float) {
  SetHome(1);
  if (CheckForControllerInput(&mpController2)) ResumeAfterControllerLoss();
}

void UTGame::UpdateStateNunchukLost(float) {
  SetHome(1);
  if (CheckForControllerInput(&mpController1)) {
    // Pressing A is not enough: the screen stays until the Nunchuk is plugged in as well.
    if (mpController1->deviceType == kExtensionNunchuk) {
      SwitchToPlayer1Controller();
      ResumeAfterControllerLoss();
    }
  } else if (wasController1Lost()) {
    // The saved state stays the one the Nunchuk screen interrupted.
    SwitchState(kControllerLost, 0);
  }
}

void UTGame::UpdateStateNunchuk2Lost(float) {
  SetHome(1);
  if (CheckForControllerInput(&mpController2)) {
    if (mpController2->deviceType == kExtensionNunchuk) ResumeAfterControllerLoss();
  } else if (wasController2Lost() || !mpController2) {
    // The empty-slot test is needed beside wasController2Lost, because CheckForControllerInput
    // clears a dropped controller's slot and an empty player 2 does not count as lost.
    SwitchState(kController2Lost, 0);
  }
}

void UTGame::UpdateStateControllerUnsupported(float) {
  SetHome(1);
  // A is accepted only once the unsupported extension has been removed.
  if (CheckForControllerInput(&mpController1) && mpController1->deviceType != kExtensionUnsupported) {
    SwitchToPlayer1Controller();
    ResumeAfterControllerLoss();
  }
}

void UTGame::UpdateStateController2Unsupported(float) {
  SetHome(1);
  if (CheckForControllerInput(&mpController2) && mpController2->deviceType != kExtensionUnsupported)
    ResumeAfterControllerLoss();
}

void UTGame::UpdateStateDVDError(float dt) {
  SetHome(1);
  WatchNone();
  // Counts down to the next disc check, about one a second, so the drive is not asked on every
  // frame.
  float timer = gDvdErrorTimer.load() - dt;
  gDvdErrorTimer.store(timer);
  if (timer <= 0.0f) {
    gDvdErrorTimer.store(1.0f);
    // One check at a time: the command block is in use until its callback has run.
    if (!gDvdErrorCheckDisk.load()) {
      // Raised before the call, since the callback clears it and could run before the next line; a
      // check that did not start clears it at once and is tried again later.
      gDvdErrorCheckDisk.store(1);
      if (!DVDCheckDiskAsync(&gDvdErrorCheckDiskCmdBlk, Wii_DvdErrorCheckDVDCB)) gDvdErrorCheckDisk.store(0);
    }
  }
  const s32 status = DVDGetDriveStatus();
  // Both must agree: the drive reports no state that needs the player, and a finished check found
  // the disc readable.
  if (!DriveNeedsThePlayer(status) && gDvdErrorCheckDiskReturn.load()) {
    gDvdErrorCheckDisk.store(0);
    gDvdErrorCheckDiskReturn.store(0);
    gDvdErrorTimer.store(0.0f);
    mLastDriveStatus = 0;
    // Takes the same way back as a recovery reported by the file code, which restores the saved
    // state and step.
    OnDVDErrorCB(0, this);
    return;
  }
  // When the problem changes, say from no disc to a wrong one, the screen is hidden and shown
  // again with the new number. The first status seen only becomes the one to compare with.
  if (mLastDriveStatus > 0 && mLastDriveStatus != status && DriveNeedsThePlayer(status)) {
    HideStatus(kDVDError);
    mDiscError = status;
    ShowStatus(kDVDError);
  }
  mLastDriveStatus = status;
}

void UTGame::UpdateStateBadStreaming(float dt) {
  SetHome(0);
  WatchNone();
  // The world goes on while the cells catch up. This state has no exit of its own:
  // OnBadStreamingCB leaves it when the city manager reports that streaming has recovered.
  UpdateWorld(dt);
}

void UTGame::UpdateStateAttract(float dt) {
  switch (mStep) {
    case 0:
      E3::Attract::Start();
      mStep = 1;
      break;
    case 1:
      // A on player 1's remote ends it once the movie has faded out.
      if (E3::Attract::Update(mpActiveController, dt) || CheckForStartButtonController1()) mStep = 2;
      break;
    default:
      // Keeps updating until the attract movie reports its end, then stops it and returns to the
      // running title.
      if (!E3::Attract::Update(mpActiveController, dt)) return;
      E3::Attract::Stop();
      SwitchState(kTitleRunMission, 0);
      break;
  }
}

// ---- Renders ---------------------------------------------------------------------------

void UTGame::MovieCB(void* self) {
  const UTGame* g = static_cast<const UTGame*>(self);
  // Tested again when the callback runs, since it was queued earlier in the frame.
  if (!g->mpMovie) return;
  Trace("Movie_Render");
  Movie_Render(g->mpMovie);
}

void UTGame::AttractMovieCB(void*) {
  if (!E3::Attract::mpCurrentMovie) return;
  Trace("Movie_Render");
  E3::Attract::Render();
}

void UTGame::RenderStateStartup() {
  // From step 2 on, which in UpdateStateStartup is the wait for the queued files.
  if (mStep >= 2) RenderObj_AddCB(kBinFullScreen, 0, StartupCB, this, nullptr);
}

void UTGame::RenderStateMovie() {
  // The subtitles are rendered even when the movie itself could not be opened.
  if (mpMovie) RenderObj_AddCB(kBinFullScreen, 0, MovieCB, this, nullptr);
  SubtitleMgr::Render(SubtitlesShown());
}

void UTGame::RenderStateWorldSelect() {
  const WorldDesc* world = SelectedWorld();
  if (world) {
    const u32 caption = world->caption;
    const char* text = DB_GetString(caption);
    if (text && *text)
      glTextMgr::printText(320.0f, 240.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0, text);
    else
      glTextMgr::print(320.0f, 240.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0, "0x%x", caption);
  }
  glTextMgr::SetScale(1.0f, 1.0f);
  glTextMgr::printText(320.0f, 72.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0, "\x12\x16-select | \x01-start");
}

void UTGame::RenderStateMovieOrLoading() {
  // The pre-movie while it plays, with its subtitles; the loading picture otherwise.
  if (mState == kLoadMission && mStep == 4 && mpMovie) {
    RenderStateMovie();
    return;
  }
  RenderObj_AddCB(kBinFullScreen, 0, LoadingCB, this, nullptr);
}
void UTGame::RenderStateDebugPause() {
  if (mpPauseMenu) mpPauseMenu->Render();
}
void UTGame::RenderStateEndMovie() {
  // The post-movie while it plays, with its subtitles.
  if (GameStateIdle() && mpMovie) RenderStateMovie();
}

void UTGame::RenderStateTitleMission() {
  if (!mCredits) {
    // The pictures are hidden while a menu is open, leaving the title world behind it in view.
    if (PicturesReady(2) && !Overlay::IsPaused()) RenderObj_AddCB(kBinFade, 0, TitlePicturesCB, this, nullptr);
  } else {
    ScrollCredits::Render();
  }
  RenderGameRunning();
}

void UTGame::RenderStateBootLogos() {
  // Only the steps in which the legal pictures are resident and still held; the title's callback
  // draws them, as they use the same two slots.
  if ((mStep == 3 || mStep == 4) && PicturesReady(2))
    RenderObj_AddCB(kBinFullScreen, 0, TitlePicturesCB, this, nullptr);
}

void UTGame::RenderStateAttract() {
  if (E3::Attract::mpCurrentMovie) RenderObj_AddCB(kBinFullScreen, 0, AttractMovieCB, this, nullptr);
}

void UTGame::RenderStateTitleMissionLoading() {
  if (PicturesReady(2)) {
    // The credits load in the same states but show only the loading callback, not the title
    // pictures.
    if (!mCredits) RenderObj_AddCB(kBinFullScreen, 0, TitlePicturesCB, this, nullptr);
    RenderObj_AddCB(kBinFullScreen, 0, LoadingCB, this, nullptr);
  }
  // Queued even when the pictures are not ready, so the screen is still covered during the fade.
  if (mScreenFade != 0.0f) RenderObj_AddCB(kBinFade, 0, FadeCB, this, nullptr);
}

void UTGame::RenderStateCredits() {
  RenderGameRunning();
  ScrollCredits::Render();
}

void UTGame::RenderStateStrapWarning() {
  // Before step 2 the pictures are still streaming and there is nothing to show.
  if (mStep < 2) return;
  RenderObj_AddCB(kBinFullScreen, 0, WarningPagesCB, this, nullptr);
  if (mScreenFade != 0.0f) RenderObj_AddCB(kBinFade, 0, FadeCB, this, nullptr);
}

void UTGame::RenderStateNunchukWarning() {
  if (const char* text = DB_GetString(kNunchukWarningText))
    glTextMgr::printWrap(64.0f, 86.4f, 28.0f, 512.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0, "%s", text);
  // Both warnings share the steps, the page fields and the fade, so the Nunchuk screen only adds
  // its text, when the string table has one.
  RenderStateStrapWarning();
}
