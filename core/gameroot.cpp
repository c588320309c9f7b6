#include "core/gameroot.h"

#include <strings.h>

#include <cstring>
#include <iterator>
#include <string>

#include "core/boot_all.h"
#include "core/input.h"
#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "core/qornrand.h"
#include "core/qornsys_wii.h"
#include "core/wii_hbm.h"
#include "game/cutsceneingame.h"
#include "game/mission.h"
#include "game/scrollcredits.h"
#include "game/testgridroot.h"
#include "game/unittestchar.h"
#include "game/unittestgame.h"
#include "game/unittestmgr.h"
#include "platform/dvd/dvd.h"
#include "platform/os/os.h"
#include "platform/pad/padhost.h"
#include "platform/sc/sc.h"
#include "player/playermgr.h"
#include "render/cameractrl.h"
#include "render/gl.h"
#include "render/gltextmgr.h"
#include "render/mffontdesc.h"
#include "render/rendermgr.h"
#include "render/scene.h"
#include "render/testlights.h"
#include "render/testmeshes.h"
#include "render/testtext.h"
#include "render/testview.h"
#include "render/varnis.h"
#include "render/wiiromfont.h"
#include "resources/dataset.h"
#include "resources/db_fix.h"
#include "resources/descmgr.h"
#include "resources/factorymgr.h"
#include "resources/vagstream.h"
#include "save/gamestate.h"
#include "script/dscriptmgr.h"
#include "sound/musicmgr.h"
#include "sound/soundmgr.h"
#include "ui/overlay.h"
#include "ui/testoverlay.h"

int pad_delay = 0;

// Rom instances, meshes, mesh data, textures, cells, AI map blocks, collision shapes,
// skeletal animations.
StreamMgr::DataTypeInfo aDataInfo[8] = {{4000, 36}, {4000, 40}, {2000, 232}, {500, 36},
                                        {150, 40},  {50, 36},   {2000, 64},  {50, 36}};

const char* const saNoDiskMsg[5] = {
    "Please insert the Zendrabo\nGame Disc.",  "Bitte schiebe die Zendrabo-Disc ein.", "Inserta el disco de Zendrabo .",
    "Veuillez ins\xE9rer le disque Zendrabo.", "Inserisci il disco di Zendrabo .",
};

const char* const saRetryMsg[5] = {
    "The Game Disc could not be read.  Please read the Wii Operations Manual for more\ninformation.",
    "Diese Disc kann nicht gelesen werden.\nBitte lies die Wii-Bedienungsanleitung, um\nweitere Informationen zu "
    "erhalten.",
    "No se puede leer el disco. Consulta el\nmanual de instrucciones de la consola\nWii para obtener m\xE1s "
    "informaci\xF3n.",
    "Impossible de lire le disque. Veuillez vous\nr\xE9"
    "f\xE9rer au mode d'emploi Wii pour plus de\nd\xE9tails.",
    "Impossibile leggere il disco. Per maggiori\ninformazioni, consulta il manuale di\nistruzioni della console Wii.",
};

namespace {

constexpr u32 kVtxHeapSize = 153600;
constexpr unsigned kStreamBlockHeapKB = 13812;
constexpr unsigned kStreamPoolMaxKB = 8192;
constexpr f32 kSceneCullDistance = 400.0f;
constexpr f32 kDvdErrorX = 64, kDvdErrorY = 400;
std::string sStartRoot;  // the root the start-up runs; empty: the game flow
bool sChooser = false;   // the development chooser is on
constexpr s16 kDvdErrorWrap = 512;

// Render bins and GL codes of the chooser.
constexpr u32 kTextBin = 16;
constexpr u32 kTriangleStrip = 152;

GameRoot* Root(void* userData) { return static_cast<GameRoot*>(userData); }

// The overlay's system-condition count, for the game state.
int OverlaySystemCondition() { return Overlay::mpOverlay ? Overlay::mpOverlay->mSystemCondition : 0; }

// The controller session's checkpoint: the random numbers' state (both generators') and, in a
// mission, the hero's place, mode and person state.
u32 SessionCheckpoint() {
  const u32 seed[2] = {QornRand_State(), QornRand_LookState()};
  u32 crc = qorncrc32(0, seed, sizeof seed);
  // The hero counts while a mission runs: the title world's hero is placed before its floor
  // has streamed in, so where it falls to differs from run to run.
  return MissionMgr::CurrentMission() ? PlayerMgr::Checkpoint(crc) : crc;
}

constexpr u32 kSessionCheckpointFrames = 60;

// The game's side of a recorded or replayed controller session, once the game state is
// made: the player input reads its dead-zone option; a recording keeps the settings in
// force and a replay puts its recording's back (but for the random numbers, when a seed was
// fixed: the same input played over other draws); checkpoints every second.
void StartControllerSession() {
  PlayerInput::spAimDeadZone = GameState::AimDeadZone;
  PadSessionSettings settings;
  if (PadHost_GetSessionSettings(&settings)) {
    u32 fixed;
    QornRand_Seed(QornRand_FixedSeed(&fixed) ? fixed : settings.seed);
    GameState::AimDeadZoneSet(settings.aimDeadZone);
  } else {
    // Both generators from the one seed the session keeps, as its replay seeds them.
    QornRand_Seed(QornRand_State());
    PadHost_SetSessionSettings({QornRand_State(), GameState::AimDeadZone()});
  }
  PadHost_SetCheckpoint(SessionCheckpoint, kSessionCheckpointFrames);
}

void PrintHeap(Heap* heap, const char* title) {
  u32 blocks = 0, freeBytes = 0;
  Heap_PrintFreeList(heap, title, &blocks, &freeBytes);
  OSReport("Number of blocks [%d] Free memory [%d]\n", (int)blocks, (int)freeBytes);
}

// Scripts get no time while a system message is up or a cut-scene holds the game.
bool ScriptsHeld() {
  if (Overlay::mpOverlay && Overlay::mpOverlay->mSystemCondition) return true;
  return CutSceneInGameMgr::mpMgr && CutSceneInGameMgr::mpMgr->mHold;
}

// Nothing runs any more: the chooser shows when it is on, otherwise the console powers off
// as its power button would have it (once no save is being written).
void NothingToRun(GameRoot* root) {
  if (sChooser) {
    root->state = kGameChooser;
    return;
  }
  OSReport("Game: nothing more to run: power off\n");
  root->state = kGamePoweredOff;
  PowerCallback();
}

// Runs what the root's Create gives from the next frame on; a root that gives nothing leaves
// the chooser where it is, and without the chooser ends the run.
void StartRoot(GameRoot* root, UnittestRoot* chosen) {
  UnittestRoot* running = chosen->Create();
  if (!running) {
    OSReport("Game: the root \"%s\" made nothing to run\n", chosen->Name());
    NothingToRun(root);
    return;
  }
  root->running = running;
  root->state = kGameRunning;
}

// The development chooser: the registered roots over a dark red screen, the selected one bright.
// UP and DOWN move the cursor round the list, A or PLUS starts the selected root.
void Chooser(GameRoot* root, f32 dt) {
  if (root->scene) {
    Scene_Update(root->scene, dt);
    Scene_Render(root->scene);
  }
  GL_PushOrtho();
  glDisable(kGLBlend);
  glBegin(kTriangleStrip);
  glColor4f(0.25f, 0.0f, 0.0f, 0.0f);
  glVertex3f(0.0f, 0.0f, 0.0f);
  glVertex3f(640.0f, 0.0f, 0.0f);
  glVertex3f(0.0f, 480.0f, 0.0f);
  glVertex3f(640.0f, 480.0f, 0.0f);
  glEnd();
  glTextMgr::print(320.0f, 456.0f, 0.9f, 0.9f, 0.9f, 1.0f, 16, "Brumok build %d %s %s", 333, "Dec  6 2007", "11:11:17");
  const u32 count = UnittestMgr_NumEntries();
  const Input* input = Sys_Input1;
  // Without a root there is nothing to list, move through or start.
  if (count) {
    if (root->selected >= count) root->selected = 0;
    for (u32 i = 0; i < count; ++i) {
      const f32 grey = i == root->selected ? 0.9f : 0.2f;
      glTextMgr::print(10240.0f / Kestrune_vScreenW, 408.0f - 14.4f * (f32)i, grey, grey, grey, 1.0f, 1, "%s",
                       UnittestMgr_Entry(i)->Name());
    }
    if (input && (input->repeat & kInputUp)) root->selected = (count + root->selected - 1) % count;
    if (input && (input->repeat & kInputDown)) root->selected = (root->selected + 1) % count;
  }
  GL_PopOrtho();
  if (count && input && (input->pressed & (kInputA | kInputPlus))) StartRoot(root, UnittestMgr_Entry(root->selected));
}

void RunRoot(GameRoot* root, f32 dt) {
  UnittestRoot* r = root->running;
  r->Update(dt);
  if (root->camCtrl) CamCtrl_Update(root->camCtrl, dt);
  if (root->scene) {
    Scene_SetCamera(root->scene, r->GetCamera());
    Scene_SetViewport(root->scene, 0, 0, (int)Kestrune_vScreenW, (int)Kestrune_vScreenH);
    root->scene->flags |= 0x100;
    Scene_Render(root->scene);
  }
  r->Render();
  if (r->IsDone()) root->state = kGameDone;
}

}  // namespace

// ---- Language ------------------------------------------------------------------------

TextLanguage_t Game_TextLanguage(u8 consoleLanguage) {
  return consoleLanguage == SC_LANG_JAPANESE ? TEXT_LANGUAGE_JAPANESE : GameState_TextLanguageOf(consoleLanguage);
}

int Game_DvdErrorLanguage(u8 consoleLanguage) {
  switch (consoleLanguage) {
    case SC_LANG_GERMAN:
      return 1;
    case SC_LANG_FRENCH:
      return 3;
    case SC_LANG_SPANISH:
      return 2;
    case SC_LANG_ITALIAN:
      return 4;
    default:
      return 0;
  }
}

const char* Game_DvdErrorText(s32 driveStatus, u8 consoleLanguage) {
  const int language = Game_DvdErrorLanguage(consoleLanguage);
  switch (driveStatus) {
    case DVD_STATUS_NO_DISC:
    case DVD_STATUS_WRONG_DISC:
      return saNoDiskMsg[language];
    case DVD_STATUS_RETRY:
      return saRetryMsg[language];
    default:
      return nullptr;
  }
}

// ---- The job -------------------------------------------------------------------------

void Game_New(Job* job, void*) {
  Varnis_Open(kVtxHeapSize);

  DB_New(Dataset_Fixup, Dataset_Fixdown);
  DB_RegisterExtension(".ds", Dataset_ExtensionCB_ds, nullptr);
  DB_RegisterExtension(".ddf", Dataset_ExtensionCB_ddf, nullptr);
  DB_RegisterExtension(".at", Dataset_ExtensionCB_at, nullptr);
  DB_RegisterExtension(".cre", Dataset_ExtensionCB_cre, nullptr);
  DB_RegisterLanguageFile(TEXT_LANGUAGE_ENGLISH, "data/scripts/wiistrus.txt");
  DB_RegisterLanguageFile(TEXT_LANGUAGE_GERMAN, "data/scripts/wiistrde.txt");
  DB_RegisterLanguageFile(TEXT_LANGUAGE_SPANISH, "data/scripts/wiistrsp.txt");
  DB_RegisterLanguageFile(TEXT_LANGUAGE_FRENCH, "data/scripts/wiistrfr.txt");
  DB_RegisterLanguageFile(TEXT_LANGUAGE_ITALIAN, "data/scripts/wiistrit.txt");
  DB_RegisterLanguageFile(TEXT_LANGUAGE_DUTCH, "data/scripts/wiistrdu.txt");
  // The handlers' loaders of the layers above the data base (archetypes install their
  // own when their manager is made).
  DBFix_Loaders.loadScript = DScriptMgr::LoadScript;
  DBFix_Loaders.loadCredits = ScrollCredits::LoadCredits;
  // The stream manager's script function ("citymgr_streaming") through the script manager.
  static const StreamMgrScriptCalls kStreamScriptCalls = {
      [](const char* name, StreamMgrNativeFn fn) { DScriptMgr::AddFunction(name, 0, fn, nullptr); },
      [](int slot) { VM::ReturnNil(slot); }};
  StreamMgr_SetScriptCalls(&kStreamScriptCalls);
  GameState_SetSystemConditionCall(OverlaySystemCondition);

  RenderMgr_New();
  Game_RegisterDesc();
  FactoryMgr::RegisterActiveCB(MissionMgr::IsObjectActive);
  VAGStreamMaster::Create();

  GameRoot* root = static_cast<GameRoot*>(_Mem_Alloc(sizeof(GameRoot)));
  if (!root) {
    OSReport("Game_New: no memory for the game root\n");
    job->update = nullptr;
    return;
  }
  std::memset(root, 0, sizeof *root);
  root->job = job;
  root->scene = Scene_New(nullptr);
  if (root->scene) {
    Scene_SetDefaultLighting(root->scene);
    root->scene->cullDistance = kSceneCullDistance;
    Cam* cam = root->scene->camera ? root->scene->camera : &root->scene->ownCamera;
    root->camCtrl = CamCtrl_New(cam, Sys_Mouse);
    // The free camera's start (the view of a root that has no camera): over the test
    // level's walking ground, where the title world stands.
    cam->look = {15.0f, 1.0f, 15.0f};
    cam->distance = 22.0f;
    cam->rotY = 0.6f;
    cam->fromVertical = 1.1f;
    if (root->camCtrl) CamCtrl_SetType(root->camCtrl, 0);
  } else {
    OSReport("Game_New: no memory for the scene\n");
  }
  SystemCnf_Init(&root->cnf);

  job->userData = root;
  job->update = Game_Load;
  job->clean = Game_Clean;
}

void Game_Load(Job* job, void* userData) {
  GameRoot* root = Root(userData);
  switch (root->state) {
    case 0: {
      StreamMgr::Create(kStreamBlockHeapKB, kStreamPoolMaxKB, aDataInfo);
      StreamMgr::SetDVDErrorCB(Game_OnDvdError, root);
      static const char* const kStartupFiles[] = {"system.cnf", "data/global", "data/scripts/universe.ddf",
                                                  "data/scripts/wii.ddf"};
      bool anyOnDisc = false;
      for (const char* name : kStartupFiles) {
        DB_QFile(kGameStartupGroup, name, name == kStartupFiles[0] ? Game_LoadSystemCnfCB : nullptr,
                 name == kStartupFiles[0] ? root : nullptr);
        char disc[kDBNameSize + 4];
        DB_DiscName(disc, name);
        anyOnDisc |= DVDConvertPathToEntrynum(disc) >= 0;
      }
      // A folder that is no game disc at all shows only the test card: say why.
      if (!anyOnDisc)
        OSReport(
            "Game: the disc %s holds none of the start-up files (system.cnf, data/global.wii, "
            "data/scripts/universe.ddf, data/scripts/wii.ddf): the game cannot start\n",
            DVDGetRoot());
      HBMmgr::WiiHomeMenuInit(1);
      root->state = 1;
      break;
    }
    case 1: {
      if (DB_Pending()) break;
      DScriptMgr::Create();
      // The front-end script (the HUD builder and the menu root functions that the "overlay"
      // record names) comes with the start-up files, before the first root runs.
      DB_QFile(kGameStartupGroup, kTestOverlayScript, nullptr, nullptr);
      GameState::Create(&root->cnf, 256, "Zendrabo", 10);
      StartControllerSession();
      GameState::InstallSoundCalls();
      GameState::InstallPersistenceCalls();
      MusicMgr::Create();
      GameState::LanguageSet(Game_TextLanguage(SCGetLanguage()));
      Game_InitFonts();
      System_DescriptorReady(static_cast<const WiiInputDesc*>(DescMgr::FindName("wiiinput", -1)));
      pad_delay = kGamePadDelay;
      root->state = 2;
      break;
    }
    case 2: {
      if (--pad_delay > 0) break;
      UnittestMgr_Sort();
      job->update = Game_Run;
      // The chooser, when it is on and no root is named, shows first.
      if (sChooser && sStartRoot.empty()) break;
      // The game flow is looked for among the registered roots only; a named root among the
      // development roots too.
      const char* name = sStartRoot.empty() ? kGameRootName : sStartRoot.c_str();
      if (UnittestRoot* g = sStartRoot.empty() ? UnittestMgr_FindName(name, nullptr) : Game_FindRoot(name)) {
        StartRoot(root, g);
      } else {
        OSReport("Game: no root is named \"%s\"\n", name);
        NothingToRun(root);
      }
      break;
    }
    default:
      break;
  }
  StreamMgr::Update(job->frameTime);
}

void Game_Run(Job* job, void* userData) {
  GameRoot* root = Root(userData);
  const f32 dt = job->frameTime;
  if (Sys_Input1 && (Sys_Input1->pressed & kInputC)) {
    PrintHeap(Mem_apPushedHeap[0], "core1 Heap");
    PrintHeap(Mem_pCore2Heap, "core2 - Heap");
  }
  RenderObj_AddCB(kTextBin, 2, glTextMgr::Render, nullptr, nullptr);
  RenderMgr_Update(dt);
  switch (root->state) {
    case kGameChooser:
      Chooser(root, dt);
      break;
    case kGameRunning:
      RunRoot(root, dt);
      break;
    case kGameDone:
      root->frameCounter = kGameTearDownFrames;
      root->state = kGameDestroyWait;
      break;
    case kGameDestroyWait:
      if (--root->frameCounter <= 0) {
        root->running->Destroy();
        root->running = nullptr;
        root->frameCounter = kGameTearDownFrames;
        root->state = kGameReturnWait;
      }
      break;
    case kGameReturnWait:
      if (--root->frameCounter <= 0) NothingToRun(root);
      break;
    default:
      break;
  }
  RenderMgr_Render();
  Corvanth::Sound::SoundMgrSingleton::Instance()->Update(dt);
  VAGStreamMaster::Update(dt);
  MusicMgr::Update(dt);
  StreamMgr::Update(dt);
  DScriptMgr::Update(ScriptsHeld() ? 0.0f : dt);
}

void Game_Clean(Job*, void* userData) {
  GameRoot* root = Root(userData);
  DB_Flush(kGameStartupGroup);
  MusicMgr::Destroy();
  PadHost_SetCheckpoint(nullptr, 0);
  GameState::Destroy();
  glTextMgr::Destroy();
  DescMgr::Destroy();
  if (root) {
    if (root->scene) Scene_Delete(root->scene);
    if (root->camCtrl) CamCtrl_Delete(root->camCtrl);
  }
  StreamMgr::Destroy();
  DScriptMgr::Destroy();
  Mem_Free(root);
}

void Game_LoadSystemCnfCB(Database*, void* buffer, unsigned int length, void* root) {
  SystemCnf_Parse(&Root(root)->cnf, static_cast<char*>(buffer), length);
  Mem_Free(buffer);
}

// ---- Disc errors ---------------------------------------------------------------------

void Game_OnDvdError(int code, void* userData) {
  // The stream manager reports 0 when reads work again: the screen ends by its own look
  // at the drive, so nothing happens here.
  if (code == 0) return;
  GameRoot* root = Root(userData);
  Job* job = root->job;
  // A second report while the screen shows keeps the function to go back to.
  if (job->update == Game_DvdError) return;
  InitROMFont();  // the screen's own hold on the font, given back when it ends
  root->savedUpdate = job->update;
  job->update = Game_DvdError;
}

void Game_DvdError(Job* job, void* userData) {
  GameRoot* root = Root(userData);
  const s32 status = DVDGetDriveStatus();
  if (status == DVD_STATUS_READY) {
    FreeROMFont();
    job->update = root->savedUpdate;
    root->savedUpdate = nullptr;
  } else if (const char* text = Game_DvdErrorText(status, SCGetLanguage())) {
    ROMFontPutsEx((s16)kDvdErrorX, (s16)kDvdErrorY, 0, text, kDvdErrorWrap, (int)std::strlen(text));
  }
  wiigl_HomeMenu_Reset();
}

// ---- Roots ---------------------------------------------------------------------------

namespace {

// The renderer's test view as a root, a development root started by its name.
class TestViewRoot : public UnittestRoot {
 public:
  TestViewRoot() : UnittestRoot("Test view (game unittest)") {}
  UnittestRoot* Create() override {
    // Started once: the passes added to the view stay with it when it runs again.
    if (!mStarted) {
      mStarted = true;
      TestView_Start();
      TestText_Start();
      TestMeshes_Start();
      TestLights_Start();
      TestOverlay_Start();
    }
    return this;
  }
  void Destroy() override {}
  void Update(float dt) override { mDt = dt; }
  // The game job updates the render manager before and draws its bins after.
  void Render() override { TestView_Render(mDt); }
  Cam* GetCamera() override { return nullptr; }
  int IsDone() override { return 0; }

 private:
  bool mStarted = false;
  f32 mDt = 0.0f;
};

}  // namespace

UnittestRoot* const* Game_DevelopmentRoots(u32* count) {
  static TestViewRoot sTestView;
  static UnittestRoot* const kRoots[] = {&gTestGridRoot, &sTestView};
  if (count) *count = (u32)std::size(kRoots);
  return kRoots;
}

UnittestRoot* Game_FindRoot(const char* name) {
  if (!name || !*name) return nullptr;
  u32 developed = 0;
  UnittestRoot* const* development = Game_DevelopmentRoots(&developed);
  for (u32 i = 0; i < UnittestMgr_NumEntries(); ++i)
    if (strcasecmp(UnittestMgr_Entry(i)->Name(), name) == 0) return UnittestMgr_Entry(i);
  for (u32 i = 0; i < developed; ++i)
    if (strcasecmp(development[i]->Name(), name) == 0) return development[i];
  if (UnittestRoot* r = UnittestMgr_FindName(name, nullptr)) return r;
  for (u32 i = 0; i < developed; ++i)
    if (strcasestr(development[i]->Name(), name)) return development[i];
  return nullptr;
}

void Game_SetStartRoot(const char* name) { sStartRoot = name ? name : ""; }

void Game_SetChooser(bool on) { sChooser = on; }

void Game_RegisterRoots() {
  UnittestMgr_Register(&gtheUTGame);
  UnittestMgr_Register(&gtheUTChar);
}
