// The game's root job: the update job that main queues first. Game_New builds the
// services of the whole run, Game_Load walks the start-up states while the start-up files
// load, and Game_Run then runs every frame: the render manager, the running root (the
// game flow, or a root named by the launcher or picked in the development chooser), the
// scene, sound, music, streams and scripts. When the running root has finished and been
// taken down the console powers off, or, with the development chooser on, the chooser
// shows. While the disc cannot be read Game_DvdError takes the job's place and shows a
// message in the console's own font.
#pragma once
#include "core/job.h"
#include "core/systemcnf.h"
#include "core/types.h"
#include "resources/db.h"
#include "resources/streammgr.h"

struct CamCtrl;
struct Scene;
class UnittestRoot;

// The game job's user data.
struct GameRoot {
  Job* job;
  Scene* scene;
  CamCtrl* camCtrl;
  SystemCnf cnf;          // the boot configuration
  JobFunc savedUpdate;    // the update function a disc error took over from
  s32 state;              // 0 to 2 in Game_Load, 2 to 7 in Game_Run
  s32 frameCounter;       // the wait of the tear-down states
  u32 selected;           // the chooser's cursor
  UnittestRoot* running;  // the root driven every frame, or null
};

// Game_Run states.
enum GameRunState : s32 {
  kGameChooser = 2,
  kGameRunning = 3,
  kGameDone = 4,
  kGameDestroyWait = 5,
  kGameReturnWait = 6,
  kGamePoweredOff = 7,  // the last root has gone and the power was pressed: nothing runs
};

constexpr u32 kGameStartupGroup = 10000;  // the data base group of the start-up files
constexpr int kGamePadDelay = 12;         // frames between loading and the first root
constexpr int kGameTearDownFrames = 5;
// The name the start-up looks for (in any case, anywhere in a root's name).
constexpr const char* kGameRootName = "Game Unittest";

// The start-up wait counter.
extern int pad_delay;
// The stream manager's entry tables: {max entries, entry object size} by data type.
extern StreamMgr::DataTypeInfo aDataInfo[8];
// The disc-error texts by message language (English, German, Spanish, French, Italian),
// one ISO 8859-1 byte per character.
extern const char* const saNoDiskMsg[5];
extern const char* const saRetryMsg[5];

// Job functions; userData is the GameRoot.
void Game_New(Job* job, void* userData);
void Game_Load(Job* job, void* userData);
void Game_Run(Job* job, void* userData);
void Game_Clean(Job* job, void* userData);
void Game_DvdError(Job* job, void* userData);
// The stream manager's disc-error callback while the game starts.
void Game_OnDvdError(int code, void* root);
// The file callback of "system.cnf".
void Game_LoadSystemCnfCB(Database* db, void* buffer, unsigned int length, void* root);
// Registers every descriptor type.
void Game_RegisterDesc();
// Builds the two text fonts and makes "font_ingame" current.
void Game_InitFonts();

// The text language of a console language setting (Japanese 10, English 0, German 1,
// French 3, Spanish 2, Italian 4, Dutch 5, anything else English).
TextLanguage_t Game_TextLanguage(u8 consoleLanguage);
// The index of the disc-error texts for a console language (English for every language
// without texts of its own).
int Game_DvdErrorLanguage(u8 consoleLanguage);
// The disc-error text shown for a drive status, or null when nothing is shown.
const char* Game_DvdErrorText(s32 driveStatus, u8 consoleLanguage);

// Registers the game's two roots, the game flow and the character viewer (called by main
// before the jobs; again is harmless).
void Game_RegisterRoots();
// The development roots (the renderer's test view, the test grid's walk): never registered
// nor listed by the chooser, started only by name (Game_SetStartRoot); count of them to *count.
UnittestRoot* const* Game_DevelopmentRoots(u32* count);
// The root of a name, registered or a development root: the one named exactly so (in any
// case), else the first whose name contains it (as the chooser's search, the registered
// first); null when none matches.
UnittestRoot* Game_FindRoot(const char* name);
// Names the root the start-up runs (null or empty: the game flow, kGameRootName).
void Game_SetStartRoot(const char* name);
// The development chooser: with it on, the start-up shows the chooser unless a root is named
// (Game_SetStartRoot), and a root that has finished leads back to it; off (the default), the
// console powers off once the running root has finished, or when there is no root to run.
void Game_SetChooser(bool on);
