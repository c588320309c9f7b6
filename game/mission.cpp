/*
 * Holds one mission at a time and takes it from loading through running to its end, driven by
 * script functions that a descriptor record names. MissionMgr::CreateMission builds the Mission,
 * LoadMission queues its data, Mission::Update steps through the loading states, and StartMission
 * sets it running. Script calls such as finish, fail and setcheckpoint leave flags on the mission;
 * the next MissionMgr::Update acts on them and raises one-shot flags that the level code reads
 * through the Is... queries. Progress sits in a mission store and a game store, committed and
 * cancelled as a pair, and the two script "save" tables are rebuilt from those records.
 */
#include "game/mission.h"

#include <cstring>
#include <new>
#include <vector>

#include "ai/aimanager.h"
#include "ai/aicreatecomponent.h"
#include "ai/ainpc.h"
#include "ai/aispatialmgr.h"
#include "anim/skelanimcache.h"
#include "components/gameplay/missioncheckcomponent.h"
#include "components/gameplay/railcamzonecomponent.h"
#include "core/crc32.h"
#include "core/guest.h"
#include "core/qorncrc32.h"
#include "core/reversecrc32mgr.h"
#include "game/unittestgame.h"
#include "objects/componentcontainer.h"
#include "objects/persistencemgr.h"
#include "person/personsimmgr.h"
#include "platform/os/os.h"
#include "player/playermgr.h"
#include "resources/citymgr.h"
#include "resources/db.h"
#include "resources/descmgr.h"
#include "save/gamestate.h"
#include "ui/overlaydesc.h"

// Null before Create and after Destroy. The static queries further down test for it and answer 0
// then.
MissionMgr* MissionMgr::mpMgr = nullptr;
// Set when a mission hands over to the next one and cleared by the StartMission that autosaves for
// it. It is static, so it outlives the Mission object that set it.
u8 MissionMgr::sisPreviousMissionFinished = 0;
NomvexClassTable Mission_pClassTable;
NomvexClassTable MissionMgr_pClassTable;

namespace {

// The rail-camera zones set the current mission's camera argument.
u32* MissionCameraZone() {
  // The pointer leads into the Mission object itself, so it is good only while that mission
  // exists. Ask again after a mission change instead of keeping it.
  Mission* m = MissionMgr::CurrentMission();
  return m ? &m->mRailCamZone : nullptr;
}
// The comma expression does the assignment during static initialisation, so the hook needs no call
// from Create. The bool has no use beyond carrying that side effect.
[[maybe_unused]] const bool kCameraZoneHanded = (RailCamZoneComponent_pCameraZone = MissionCameraZone, true);

// The mission checks compare the current mission's id.
int MissionCheckCurrent(u32* id) {
  // Without a mission the answer is 0 and *id keeps what the caller had in it.
  const Mission* m = MissionMgr::CurrentMission();
  if (m) *id = m->mId;
  return m ? 1 : 0;
}
[[maybe_unused]] const bool kMissionCheckHanded = (MissionCheckComponent_pCurrentMission = MissionCheckCurrent, true);

constexpr u32 kDestroyMethod = 0x7C4A867B;  // "destroy"
constexpr u32 kReleaseMethod = 0x9E47031D;  // "release"
constexpr u32 kGoNextLevelFn = 0x6E4EE342;
constexpr u32 kVisionMode0 = 0x0C751B40;
constexpr u32 kVisionMode1 = 0x8C65590E;
constexpr int kAiRequestKind = 4;

// Bits of an agent's creation flags, put together in DAiCreateTable. Agents made there get
// kAiFlagMission; the other bits come from the "physical" and "cutsceneexclude" keys of the
// script's table.
enum : u32 {
  kAiFlagMission = 0x80,
  kAiFlagAlways = 0x2,
  kAiFlagNever = 0x4,
  kAiFlagCutSceneExclude = 0x400,
};

// Serves two uses: Arg hands out its address for a missing argument, and writing it to a table key
// clears that entry.
const VM::VarType kNil = VM::MakeValue(VM::TYPE_NIL, 0);

u32 Crc(const char* text) { return Str_Crc32(text); }

const char* NameText(u32 crc) { return Corvanth::ReverseCrc32Mgr::Instance()->Get(Corvanth::Crc32::FromValue(crc)); }

// The result is never null: a missing argument reads as nil, so callers test the type straight
// away. For an argument that is there, the pointer leads into the value stack, so use it before
// something else writes to that slot.
const VM::VarType* Arg(int nargs, int i) { return i >= 0 && i < nargs ? &VM::mpStack[i] : &kNil; }

// Names travel through scripts as userdata whose payload is the 32-bit crc. DFinish and NameKey
// read the payload back the same way.
VM::VarType Name(u32 crc) {
  VM::VarType v;
  VM::SetUserdata(&v, crc);
  return v;
}

// A null object becomes nil, so callers can pass the result of a lookup or a NewTable without
// testing it first.
VM::VarType Object(VM::VMObject* o) {
  VM::VarType v;
  if (o)
    VM::SetObject(&v, o);
  else
    VM::SetNil(&v);
  return v;
}

VM::VarType Bool(int b) {
  VM::VarType v;
  VM::SetBool(&v, b);
  return v;
}

bool HaveGameState() { return GameState::GetGamePersistence() != nullptr; }

// The world grid of the running level, or null.
CityMgrPub* Grid() { return gtheUTGame.mpCityMgr; }

// A level without a grid counts as idle; otherwise a mission would wait for ever in its loading
// states.
bool GridIdle() {
  CityMgrPub* grid = Grid();
  return !grid || grid->isIdle();
}

// The game record (made zeroed when missing), or null without a game state.
// The record of `key` in the store when it has its whole size; otherwise null, or with
// `make` a new zeroed one (a record of a cut save is refused with a console line and
// replaced, as if there had been none).
template <class Record>
Record* StoreRecord(PersistenceMgr* store, u32 key, bool make, const char* who) {
  if (!store) return nullptr;
  if (void* p = store->Load(key, sizeof(Record), who)) return static_cast<Record*>(p);
  if (!make) return nullptr;
  void* p = store->Save(key, sizeof(Record));
  // Zero is the empty state that the readers expect: checkpoint 0, no start marker, mission 0, no
  // dead agents.
  if (p) std::memset(p, 0, sizeof(Record));
  return static_cast<Record*>(p);
}

// CheckpointRecord below uses the same key. The two do not clash because this record lives in the
// game store and that one in the mission store.
MissionGameRecord* GameRecord(bool make) {
  return StoreRecord<MissionGameRecord>(GameState::GetGamePersistence(), kMissionRecordKey, make,
                                        "MissionMgr (game record)");
}

MissionCheckpointRecord* CheckpointRecord(bool make) {
  return StoreRecord<MissionCheckpointRecord>(GameState::GetMissionPersistence(), kMissionRecordKey, make,
                                              "MissionMgr (checkpoint record)");
}

// The dead-agent list when whole with a count it can hold; otherwise null, or with `make`
// a new empty one.
DeadAgentRecord* DeadAgents(bool make) {
  PersistenceMgr* store = GameState::GetMissionPersistence();
  DeadAgentRecord* rec = StoreRecord<DeadAgentRecord>(store, kDeadAgentRecordKey, make, "Mission (dead agents)");
  // The count comes out of saved data and then serves as an array index in DeadAiSave and as a
  // loop bound in IsDeadAi, so it is checked here for both. A count equal to kMaxDeadAgents is
  // valid and means a full list.
  if (rec && (rec->count < 0 || rec->count > kMaxDeadAgents)) {
    OSReport("Mission (dead agents) - the saved list holds a count of %d (0 to %d): it is not used\n",
             (int)rec->count, kMaxDeadAgents);
    if (!make) return nullptr;
    std::memset(rec, 0, sizeof *rec);
  }
  return rec;
}

// The global "missionmgr" table, or null.
VM::VMObject* MissionMgrTable() {
  if (!VM::IsCreated()) return nullptr;
  const VM::VarType* v = VM::GetVar(Crc("missionmgr"));
  return v ? VM::GetTable(v) : nullptr;
}

// Writes a table's boolean and number fields into a 1,024-byte area (zeroed first).
void SaveTableInto(VM::VMObject* table, char* area) {
  // Clearing first keeps fields of an earlier, longer save from staying behind the new ones. With
  // a null table the area ends up all zero.
  std::memset(area, 0, kSavedTableArea);
  if (table) DScriptMgr::SaveTable(table, area, kSavedTableArea);
}

// "missionmgr".save := the table of the game record's area.
void RebuildGlobalSave() {
  // Installs a new table instead of refilling the old one, so a script that kept a reference to
  // the earlier "save" table holds outdated values. Call it after the stores have been cancelled
  // or loaded, since it copies what the game record holds at that moment.
  VM::VMObject* mgr = MissionMgrTable();
  const MissionGameRecord* rec = GameRecord(false);
  if (!mgr || !rec) return;
  const VM::VarType v = Object(DScriptMgr::LoadTable(rec->save, kSavedTableArea));
  VM::SetTableVar(mgr, Crc("save"), &v);
}

// The mission and game stores go together under the same snapshot number, so the checkpoint and
// the game record stay in step. CancelBoth is the counterpart.
void CommitBoth(int snapshot) {
  if (!HaveGameState()) return;
  GameState::CommitMission(snapshot);
  GameState::CommitGame(snapshot);
}

void CancelBoth(int snapshot) {
  if (!HaveGameState()) return;
  GameState::CancelMission(snapshot);
  GameState::CancelGame(snapshot);
}

// Calls a script function value with the arguments (no result).
void CallValue(VM::VMObject* fn, const VM::VarType* args, int nargs) {
  // A null function is simply ignored, which lets MissionMgr::Update fire a countdown for which no
  // callback was set.
  if (fn && VM::IsCreated()) DScriptMgr::CallWithArgs(fn, args, nargs);
}

// The mission a "mission" method works on: the one whose table is the first argument
// (the arguments then start after it), else the current mission.
Mission* MissionArg(int nargs, int* first) {
  *first = 0;
  // A table as first argument is not enough; it must belong to a mission. In
  // mission:aicreatetable(t) argument 0 is the mission and *first becomes 1, while in
  // mission_aicreatetable(t) argument 0 is the agent's own table, so *first stays 0 and the
  // current mission is used.
  if (nargs > 0 && VM::mpStack[0].type == VM::TYPE_TABLE) {
    NomvexObject* o = NomvexObject::GetThis(&VM::mpStack[0], 0);
    if (o && o->IsNomvexType((int)kMissionDescType)) {
      *first = 1;
      return static_cast<Mission*>(o);
    }
  }
  return MissionMgr::CurrentMission();
}

// Where the arguments of a "missionmgr" function start: after the manager's table when
// called as a method.
int MgrFirstArg(int nargs) {
  if (nargs <= 0 || VM::mpStack[0].type != VM::TYPE_TABLE) return 0;
  const VM::VMObject* t = VM::GetTable(&VM::mpStack[0]);
  // A table whose direct parent is the manager's table counts as the manager too. The test of
  // t->parent matters: with no global "missionmgr" the lookup gives null, and a table without a
  // parent would otherwise match it.
  return t && (t == MissionMgrTable() || (t->parent && t->parent == MissionMgrTable())) ? 1 : 0;
}

MissionMgr* MgrOrSay() {
  if (!MissionMgr::mpMgr) VM::Error("Error, missionmgr doesn't exist\n");
  return MissionMgr::mpMgr;
}

}  // namespace

// ---- Descriptors ------------------------------------------------------------------------------

namespace {

DescriptorEntry Group(const char* tag) { return DescEntry(kDescGroup, 0, tag); }

// Describes an array inside the record: element i starts at offset + i * stride, capacity is its
// limit, and the number of elements in use is stored at countOffset. The entries that follow give
// their offsets from the start of one element, as "name" at 0 does.
DescriptorEntry List(const char* tag, u32 offset, u32 stride, s32 capacity, u32 countOffset) {
  DescriptorEntry e = DescEntry(kDescGroup, offset, tag);
  e.count = capacity;
  e.countOffset = countOffset;
  e.length = stride;
  return e;
}

DescriptorEntry CrcField(u32 offset, const char* name, u32 value = 0) {
  DescriptorEntry e = DescEntry(kDescCrc, offset, name);
  e.defaultWord = value;
  return e;
}

DescriptorEntry TextField(u32 offset, const char* name, u32 size) {
  DescriptorEntry e = DescEntry(kDescString, offset, name);
  e.length = size;
  return e;
}

DescriptorEntry BoolField(u32 offset, const char* name) { return DescEntry(kDescBool, offset, name); }

DescriptorEntry IntField(u32 offset, const char* name, u32 value, f32 minimum, f32 maximum) {
  DescriptorEntry e = DescEntry(kDescInt, offset, name);
  e.defaultWord = value;
  e.minimum = minimum;
  e.maximum = maximum;
  e.step = 1.0f;
  return e;
}

// One colour part in the range up to 1. The step of 0.002 is about half of 1/255 (0.0039), finer
// than one level of an 8-bit colour.
DescriptorEntry Ambient(u32 offset, const char* name, f32 value) {
  DescriptorEntry e = DescEntry(kDescFloat, offset, name);
  e.defaultFloat = value;
  e.maximum = 1.0f;
  e.step = 0.002f;
  return e;
}

// Shorthands for offsets into the three record types, undefined again after the tables because
// one-letter macros would disturb later code. Use C inside the "checkpoint" list only, as its
// offsets count from one checkpoint.
#define M(field) (u32) offsetof(MissionDesc, field)
#define G(field) (u32) offsetof(MinigameDesc, field)
#define C(field) (u32) offsetof(MissionCheckpointDesc, field)

const DescriptorEntry aMissionDescriptor[] = {
    Group("main"),
    CrcField(M(preload), "preload"),
    CrcField(M(unload), "unload"),
    CrcField(M(startup), "startup"),
    CrcField(M(update), "update"),
    CrcField(M(cleanup), "cleanup"),
    CrcField(M(camUpdate), "camupdate"),
    CrcField(M(preStartup), "prestartup"),
    CrcField(M(preStartupDone), "prestartupdone"),
    Group("settings"),
    TextField(M(cityPath), "citypath", kMissionTextSize),
    TextField(M(cityFile), "cityfile", kMissionTextSize),
    TextField(M(preMovie), "premovie", kMissionTextSize),
    TextField(M(preMovieB), "premovieb", kMissionTextSize),
    CrcField(M(preMovieSubtitle), "premoviesubtitle"),
    CrcField(M(preMovieBSubtitle), "premoviebsubtitle"),
    TextField(M(postMovie), "postmovie", kMissionTextSize),
    CrcField(M(postMovieSubtitle), "postmoviesubtitle"),
    CrcField(M(minigame), "minigamedesc"),
    BoolField(M(fadeAtEnd), "fadeatend"),
    BoolField(M(isHub), "ishub"),
    CrcField(M(loadTopScreen), "loadtopscreen"),
    CrcField(M(loadBottomScreen), "loadbottomscreen"),
    CrcField(M(globalSaveId), "globalsaveid"),
    Group("ambient"),
    Ambient(M(r), "r", 95.0f / 255.0f),
    Ambient(M(g), "g", 100.0f / 255.0f),
    Ambient(M(b), "b", 110.0f / 255.0f),
    Group("playermgr"),
    CrcField(M(player1Create), "player1create"),
    CrcField(M(player2Create), "player2create"),
    CrcField(M(playerDesc), "PlayerDesc", 0x98197A65),
    List("file", M(files), sizeof(MissionFileDesc), kMissionMaxFiles, M(numFiles)),
    TextField(0, "name", kMissionTextSize),
    List("lockobject", M(lockObjects), 4, kMissionMaxLockObjects, M(numLockObjects)),
    CrcField(0, "name"),
    List("checkpoint", M(checkpoints), sizeof(MissionCheckpointDesc), kMissionMaxCheckpoints, M(numCheckpoints)),
    CrcField(C(marker), "marker"),
    CrcField(C(carMarker), "carmarker"),
    CrcField(C(airplaneMarker), "airplanemarker"),
    CrcField(C(spline), "spline"),
    CrcField(C(saveName), "savename"),
};

// The eight instruction lines are one array of 4-byte crcs, so "line3" sits at byte 8 of it and
// "line8" at byte 28.
const DescriptorEntry aMinigameDescriptor[] = {
    Group("settings"),
    BoolField(G(isRoundPersistent), "isroundpersistent"),
    IntField(G(minPlayers), "minplayers", 1, 1.0f, 10.0f),
    IntField(G(maxPlayers), "maxplayers", 1, 1.0f, 10.0f),
    BoolField(G(showScore), "showscore"),
    CrcField(G(endRoundFunc), "endroundfunc"),
    CrcField(G(startFunc), "startfunc"),
    Group("overlay"),
    CrcField(G(titleTexture), "titletexture"),
    CrcField(G(player1Message), "player1message"),
    CrcField(G(player2Message), "player2message"),
    Group("instructions"),
    CrcField(G(title), "title"),
    CrcField(G(lines) + 0, "line1"),
    CrcField(G(lines) + 4, "line2"),
    CrcField(G(lines) + 8, "line3"),
    CrcField(G(lines) + 12, "line4"),
    CrcField(G(lines) + 16, "line5"),
    CrcField(G(lines) + 20, "line6"),
    CrcField(G(lines) + 24, "line7"),
    CrcField(G(lines) + 28, "line8"),
};

#undef M
#undef G
#undef C

}  // namespace

void MissionDesc_Register() {
  // The mission type brings a fixup because its minigame field refers to another record; the
  // minigame type has nothing to resolve.
  DescMgr::RegisterType((int)kMissionDescType, "mission", nullptr, MissionDesc_Fixup, (int)sizeof(MissionDesc),
                        aMissionDescriptor, (int)(sizeof aMissionDescriptor / sizeof aMissionDescriptor[0]), nullptr);
  DescMgr::RegisterType((int)kMinigameDescType, "minigame", nullptr, nullptr, (int)sizeof(MinigameDesc),
                        aMinigameDescriptor, (int)(sizeof aMinigameDescriptor / sizeof aMinigameDescriptor[0]),
                        nullptr);
}

void MissionDesc_Fixup(void* record) {
  MissionDesc* desc = static_cast<MissionDesc*>(record);
  // The field holds the minigame's crc when the record comes in and a pointer to its record
  // afterwards, so a second run would look up a pointer as if it were a crc. Zero means no
  // minigame and stays zero, which the minigame.get() tests in MissionMgr depend on.
  const u32 v = desc->minigame.addr();
  if (!v) return;
  desc->minigame = static_cast<MinigameDesc*>(DescMgr::FindRef(v, (int)kMinigameDescType));
}

// ---- Mission ----------------------------------------------------------------------------------

Mission::Mission(u32 id) : mId(id) {
  // Without a record mpDesc stays null for the life of the mission, so code that reads it has to
  // test it. Update then passes the mission through its states with nothing to load or call.
  mpDesc = static_cast<const MissionDesc*>(DescMgr::FindID(id, (int)kMissionDescType));
  if (!mpDesc) OSReport("Mission: no \"mission\" record %s, the mission has no files, functions or checkpoints\n",
                        NameText(id));
  // A ramp with the mission's own id wins; "defaultramp" is the fallback.
  mpGammaRamp = static_cast<const GammaRampDesc*>(DescMgr::FindID(id, (int)kGammaRampDescType));
  if (!mpGammaRamp) mpGammaRamp = static_cast<const GammaRampDesc*>(DescMgr::FindName("defaultramp", (int)kGammaRampDescType));
}

Mission::~Mission() {
  // DAiCreateTable hands this mission to its agents through AddMission, so the agent manager is
  // told before the object goes away.
  AiSpatialMgr::ForgetMission(this);
  if (mpDesc) {
    // The unload function runs first, while the mission's scripts and data are still loaded.
    CallFunction(mpDesc->unload, nullptr, 0);
    const int locks = mpDesc->numLockObjects;
    if (CityMgrPub* grid = Grid(); grid && locks > 0) {
      unsigned names[kMissionMaxLockObjects];
      // The same limit as in LoadMission, so the names removed here are the ones that were added
      // there, and the local array cannot overflow.
      const int n = locks < kMissionMaxLockObjects ? locks : kMissionMaxLockObjects;
      for (int i = 0; i < n; ++i) names[i] = mpDesc->lockObjects[i];
      grid->RemovePermanentObjects((unsigned)n, names);
    }
  }
  DescMgr::Flush((int)mId);
  DB_Flush((int)mId);
  if (mpDesc && VM::IsCreated()) {
    const int files = mpDesc->numFiles < kMissionMaxFiles ? (int)mpDesc->numFiles : kMissionMaxFiles;
    for (int i = 0; i < files; ++i)
      if (mpDesc->files[i].name[0]) DScriptMgr::UnloadScript(mpDesc->files[i].name, 0);
  }
}

// MissionArg relies on this answer before it casts an object to Mission.
int Mission::IsNomvexType(int typeCrc) {
  return typeCrc == (int)kMissionDescType || NomvexObject::IsNomvexType(typeCrc);
}

VM::VMObject* Mission::GetNomvexClass() {
  return Mission_pClassTable.Get([](VM::VMObject* table) {
    // Each method is a global function too.
    static const UTClassMethod kMethods[] = {
        {"finish", "mission_finish", 2, DFinish},
        {"fail", "mission_fail", 1, DFail},
        {"failduetoblackout", "mission_failduetoblackout", 1, DFailDueToBlackout},
        {"setcheckpoint", "mission_setcheckpoint", 2, DSetCheckpoint},
        {"getcheckpoint", "mission_getcheckpoint", 1, DGetCheckpoint},
        {"getdelta", "mission_getdelta", 1, DGetDelta},
        {"aicreatetable", "mission_aicreatetable", 2, DAiCreateTable},
        {"restartcheckpoint", "mission_restartcheckpoint", 1, DRestartCheckpoint},
        {"getname", "mission_getname", 1, DGetName},
        {"lockloadingscreen", "mission_lockloadingscreen", 2, DLockLoadingScreen},
    };
    UTGame_AddClassMethods(table, kMethods, (int)(sizeof kMethods / sizeof kMethods[0]));
  });
}

void Mission::DestroyNomvexClass() { Mission_pClassTable.Destroy(); }

// Calls a global script function by crc at once, unlike the DelayedCall in Update. False means
// that nothing was called: crc 0, no machine, no such function or no room. The result is nil in
// those cases, so a caller that must tell "missing" from "returned nil" has to look at the return
// value.
bool Mission::CallFunction(u32 crc, const VM::VarType* args, int nargs, VM::VarType* result) {
  if (result) VM::SetNil(result);
  if (!crc || !VM::IsCreated()) return false;
  const VM::VarType* v = VM::GetVar(crc);
  if (!v || !VM::GetFunction(v)) return false;
  const int base = VM::mnSafeStackIndex;
  // Arguments go to the slots from base on and the result to the slot after them. With base 10 and
  // one argument, slot 10 holds the argument and slot 11 the result, so base + nargs + 1 = 12
  // slots are needed. mvBase is added because mpStack indices count from the current frame, while
  // kStackSize is the size of the whole stack.
  if (VM::mvBase + base + nargs + 1 > VM::kStackSize) {
    OSReport("Mission: no room on the value stack to call %s\n", NameText(crc));
    return false;
  }
  for (int i = 0; i < nargs; ++i) VM::mpStack[base + i] = args[i];
  // The result slot starts as nil, so a function that returns nothing does not hand back an old
  // stack value.
  VM::SetNil(&VM::mpStack[base + nargs]);
  // A result index of -1 says that the caller wants no result.
  VM::Call(crc, base, nargs, result ? base + nargs : -1);
  if (result) *result = VM::mpStack[base + nargs];
  return true;
}

const MissionCheckpointDesc* Mission::Checkpoint(int index) const {
  if (!mpDesc) return nullptr;
  const int n = mpDesc->numCheckpoints < kMissionMaxCheckpoints ? (int)mpDesc->numCheckpoints : kMissionMaxCheckpoints;
  if (index < 0 || index >= n) {
    // A mission without checkpoints still starts at index 0, which is normal and gives no message.
    // Another index out of range is reported. Null comes back either way, so callers must test for
    // it.
    if (n > 0 || index != 0)
      OSReport("Mission: %s has no checkpoint %d (it has %d), no marker\n", NameText(mId), index, n);
    return nullptr;
  }
  return &mpDesc->checkpoints[index];
}

u32 Mission::GetLoadingScreenTop() const { return mpDesc ? (u32)mpDesc->loadTopScreen : 0; }
u32 Mission::GetLoadingScreenBottom() const { return mpDesc ? (u32)mpDesc->loadBottomScreen : 0; }

VM::VMObject* Mission::AiTable() const {
  VM::VMObject* table = mpNomvexTable;
  const VM::VarType* ai = table && VM::IsCreated() ? VM::GetTableVar(table, Crc("ai")) : nullptr;
  return ai ? VM::GetTable(ai) : nullptr;
}

// The agents' entries are keyed by the whole 32-bit identity, as a name userdata keys them
// (a number key would round the identity and could clear another agent's entry).
void Mission::ClrAiTable(int index) {
  if (VM::VMObject* aiTable = AiTable()) VM::SetTableVar(aiTable, (u32)index, &kNil);
}

// The list is made when the first agent dies. An identity that is already in it is added again:
// IsDeadAi answers the same, but another place is used up.
void Mission::DeadAiSave(int identity) {
  DeadAgentRecord* rec = DeadAgents(true);
  if (!rec) return;
  const s32 n = rec->count;
  if (n >= kMaxDeadAgents) {
    OSReport("Mission::DeadAiSave - the list of dead agents is full (%d), %s is not kept\n", kMaxDeadAgents,
             NameText((u32)identity));
    return;
  }
  rec->ids[n] = (u32)identity;
  rec->count = n + 1;
}

// Read-only: it asks for the list without making one, and a missing or refused list means that
// nobody is dead.
bool Mission::IsDeadAi(u32 identity) const {
  const DeadAgentRecord* rec = DeadAgents(false);
  if (!rec) return false;
  const s32 n = rec->count;
  for (s32 i = 0; i < n; ++i)
    if ((u32)rec->ids[i] == identity) return true;
  return false;
}

void Mission::Start() {
  VM::VMObject* table = GetNomvexTable();
  if (table) {
    // New empty tables replace those of an earlier run, so a restart does not see its objects.
    // Finish goes through these same five lists; a list added here needs an entry there too.
    for (const char* field : {"timers", "pdamarkers", "ai", "components", "vehicles"}) {
      const VM::VarType v = Object(VM::NewTable(nullptr));
      VM::SetTableVar(table, Crc(field), &v);
    }
  }
  const MissionCheckpointRecord* rec = CheckpointRecord(false);
  if (table) {
    // On a restart the scripts get back the values of the last checkpoint record. Without a
    // record, as on a first start, they begin with an empty table.
    const VM::VarType save = Object(rec ? DScriptMgr::LoadTable(rec->save, kSavedTableArea) : VM::NewTable(nullptr));
    VM::SetTableVar(table, Crc("save"), &save);
  }
  // Flags left from the previous run would make MissionMgr::Update end or save the new one in its
  // first frame.
  mFinished = mFailed = mFailedByBlackout = 0;
  mCheckpointReached = mCheckpointSetThisRun = 0;
  // The starting point comes from the record, not from the member, so a restart goes back to the
  // checkpoint in the store and not to a number the scripts set later.
  mCheckpoint = rec ? (s32)rec->checkpoint : 0;
  mStartMarkerOverride = rec ? (u32)rec->startMarker : 0;
  mState = kStarting;
}

// Ends a run without unloading: the scripts' objects are ended, then the cleanup function is
// called, and the state goes back to kLoaded. The files stay in memory, so StartMission can run
// the mission again without a load.
void Mission::Finish() {
  VM::VMObject* table = mpNomvexTable;
  if (table && VM::IsCreated()) {
    // The scripts' objects of each list: their entries first (a call may change the list).
    const struct {
      const char* list;
      u32 method;
    } kLists[] = {{"timers", kDestroyMethod},
                  {"pdamarkers", kDestroyMethod},
                  {"ai", kDestroyMethod},
                  {"vehicles", kDestroyMethod},
                  {"components", kReleaseMethod}};
    // Entries of "components" are released, those of the other four lists destroyed. In both cases
    // the method is looked up on the object itself and called with the object as its one argument;
    // an object without that method is passed over.
    for (const auto& l : kLists) {
      const VM::VarType* v = VM::GetTableVar(table, Crc(l.list));
      VM::VMObject* list = v ? VM::GetTable(v) : nullptr;
      if (!list) continue;
      std::vector<VM::VarType> entries;
      // The list is copied before a method is called, because a destroy or release may remove
      // entries from the table being walked. The lambda captures nothing and gets the vector
      // through the user pointer.
      VM::TableCall(
          list,
          [](int, VM::VarType* value, void* user) {
            if (NomvexObject::IsCreated(value)) static_cast<std::vector<VM::VarType>*>(user)->push_back(*value);
          },
          &entries);
      for (const VM::VarType& e : entries) {
        if (!NomvexObject::IsCreated(&e)) continue;  // an earlier call ended it
        const VM::VarType* m = VM::GetTableVar(VM::GetTable(&e), l.method);
        if (VM::VMObject* fn = m ? VM::GetFunction(m) : nullptr) CallValue(fn, &e, 1);
      }
    }
    DScriptMgr::Flush();
    const VM::VarType self = Object(table);
    // Cleanup comes after the objects are gone, so a cleanup function must not count on timers,
    // markers or agents from these lists.
    if (mpDesc) CallFunction(mpDesc->cleanup, &self, 1);
  }
  // Comes after the cleanup call, so creation requests that cleanup itself made are dropped as
  // well.
  AiSpatialMgr::AiCreateRequestPurgeMission(this);
  mState = kLoaded;
}

void Mission::Update(float dt) {
  // Stored before the script calls, so getdelta gives them the time of the present frame.
  mLastDelta = dt;
  if (!mpDesc) {
    // Nothing to load or run: the mission goes through its states at once.
    if (mState == kLoading || mState == kPreloadWait) mState = kLoaded;
    if (mState == kStarting || mState == kPreStarting) mState = kRunning;
    return;
  }
  switch (mState) {
    case kLoading:
      // Waits for the files that LoadMission queued and for the grid, which was given the
      // permanent objects. The preload function may come from those files, so it cannot be called
      // earlier.
      if (DB_Pending() || !GridIdle()) return;
      SkelAnimCache::CollectAnim();
      CallFunction(mpDesc->preload, nullptr, 0);
      // The preload function can ask for more data, so the next state waits for the database and
      // the grid a second time, and for the person data too.
      mState = kPreloadWait;
      break;
    case kPreloadWait:
      if (PersonSimMgr::IsPreloadingDone() && !DB_Pending() && GridIdle()) mState = kLoaded;
      break;
    case kStarting: {
      // The startup function is queued with the mission's table as its argument and runs when the
      // delayed calls are executed. The state moves on at once, so the first update call is queued
      // one frame later.
      if (mpDesc->startup && VM::IsCreated()) {
        const int base = VM::mnSafeStackIndex;
        VM::mpStack[base] = Object(GetNomvexTable());
        DScriptMgr::DelayedCall((u32)mpDesc->startup, 1, base);
      }
      mState = kRunning;
      break;
    }
    case kRunning:
      if (VM::IsCreated()) {
        const int base = VM::mnSafeStackIndex;
        if (mpDesc->update) {
          VM::mpStack[base] = Object(GetNomvexTable());
          DScriptMgr::DelayedCall((u32)mpDesc->update, 1, base);
        }
        if (mpDesc->camUpdate) {
          // The camera function gets the name that the rail-camera zones wrote through
          // MissionCameraZone, not the mission's table.
          VM::mpStack[base] = Name(mRailCamZone);
          DScriptMgr::DelayedCall((u32)mpDesc->camUpdate, 1, base);
        }
      }
      break;
    case kPreStarting: {
      VM::VarType done;
      // Polled once a frame until it answers true. A mission without such a function counts as
      // done at the first poll, because CallFunction returns false; a function that returns
      // nothing keeps the mission waiting, because nil is not true.
      if (!CallFunction(mpDesc->preStartupDone, nullptr, 0, &done) || VM::Truth(&done)) mState = kStarting;
      break;
    }
    // A loaded mission rests here until MissionPreStartup or StartMission changes its state.
    default:
      break;
  }
}

// ---- The "mission" script class ----------------------------------------------------------------

void Mission::DFinish(int nargs, int result) {
  int first;
  Mission* m = MissionArg(nargs, &first);
  const VM::VarType* next = Arg(nargs, first);
  if (next->type != VM::TYPE_USERDATA) {
    VM::Error("Error, syntax is mission:end('next_mission')");
  } else if (m) {
    // Nothing ends here: the calling script runs on, and the manager acts at its next update. The
    // name can be a mission or one of the special kNextMission values.
    m->mFinished = 1;
    m->mNextMission = next->payload;
  }
  VM::ReturnNil(result);
}

void Mission::DFail(int nargs, int result) {
  int first;
  if (Mission* m = MissionArg(nargs, &first)) {
    m->mFailed = 1;
    // Cleared on purpose: when both kinds of fail are called in one frame, the later call decides
    // the reason.
    m->mFailedByBlackout = 0;
  }
  VM::ReturnNil(result);
}

void Mission::DFailDueToBlackout(int nargs, int result) {
  int first;
  if (Mission* m = MissionArg(nargs, &first)) {
    m->mFailed = 1;
    m->mFailedByBlackout = 1;
  }
  VM::ReturnNil(result);
}

void Mission::DSetCheckpoint(int nargs, int result) {
  int first;
  Mission* m = MissionArg(nargs, &first);
  const VM::VarType* n = Arg(nargs, first);
  if (n->type != VM::TYPE_NUMBER) {
    VM::Error("Error, syntax is mission_setcheckpoint(num)");
  } else if (m) {
    // A fraction is cut off, so 2.7 selects checkpoint 2. The range is not tested here; Checkpoint
    // does that when the number is used.
    m->mCheckpoint = (s32)VM::GetNumber(n);
    m->mCheckpointSetThisRun = 1;
    // Makes the manager write the checkpoint record at its next running update, not during this
    // call.
    m->mCheckpointReached = 1;
  }
  VM::ReturnNil(result);
}

void Mission::DGetCheckpoint(int nargs, int result) {
  int first;
  Mission* m = MissionArg(nargs, &first);
  if (m)
    VM::ReturnNumber(result, (float)m->mCheckpoint);
  else
    VM::ReturnNil(result);
}

void Mission::DGetDelta(int nargs, int result) {
  int first;
  Mission* m = MissionArg(nargs, &first);
  if (m)
    VM::ReturnNumber(result, m->mLastDelta);
  else
    VM::ReturnNil(result);
}

void Mission::DRestartCheckpoint(int nargs, int result) {
  int first;
  // Picked up and cleared by MissionMgr::IsRestart.
  if (Mission* m = MissionArg(nargs, &first)) m->mRestartRequest = 1;
  VM::ReturnNil(result);
}

void Mission::DGetName(int nargs, int result) {
  int first;
  Mission* m = MissionArg(nargs, &first);
  if (m)
    VM::ReturnValue(result, Name(m->mId));
  else
    VM::ReturnNil(result);
}

void Mission::DLockLoadingScreen(int nargs, int result) {
  int first;
  if (Mission* m = MissionArg(nargs, &first)) {
    const u8 lock = VM::Truth(Arg(nargs, first)) ? 1 : 0;
    // Only the change from locked to unlocked counts as a release; unlocking a screen that was not
    // locked sets no flag. A call without an argument reads as nil and therefore unlocks.
    if (m->mLoadingScreenLocked && !lock) m->mLoadingScreenReleased = 1;
    m->mLoadingScreenLocked = lock;
  }
  VM::ReturnNil(result);
}

namespace {

// One typed key of the agent table: its value when the key holds the type wanted, the
// message when it holds another (the default then stays); absent keys keep the default.
const VM::VarType* TableKey(VM::VMObject* table, const char* key) { return VM::GetTableVar(table, Crc(key)); }

// Writes *out and returns true only for a name. An absent key and a wrong type both return false,
// and of the two only the wrong type prints the message.
bool NameKey(VM::VMObject* table, const char* key, u32* out, const char* message) {
  const VM::VarType* v = TableKey(table, key);
  if (!v || v->type == VM::TYPE_NIL) return false;
  if (v->type != VM::TYPE_USERDATA) {
    VM::Error("%s", message);
    return false;
  }
  *out = v->payload;
  return true;
}

// The caller's default stays when the key is absent or has the wrong type. A fraction is cut off.
void NumberKey(VM::VMObject* table, const char* key, int* out, const char* message) {
  const VM::VarType* v = TableKey(table, key);
  if (!v || v->type == VM::TYPE_NIL) return;
  if (v->type != VM::TYPE_NUMBER)
    VM::Error("%s", message);
  else
    *out = (int)VM::GetNumber(v);
}

void FunctionKey(VM::VMObject* table, const char* key, VM::VMObject** out, const char* message) {
  const VM::VarType* v = TableKey(table, key);
  if (!v || v->type == VM::TYPE_NIL) return;
  if (VM::VMObject* fn = VM::GetFunction(v))
    *out = fn;
  else
    VM::Error("%s", message);
}

}  // namespace

// Turns a script's description of an agent into a creation request. Most wrong keys are reported
// and replaced by a default, and the request still goes out. It stops early when there is no
// table, when the agent is on the dead list, or when no agent can be allocated.
void Mission::DAiCreateTable(int nargs, int result) {
  int first;
  Mission* m = MissionArg(nargs, &first);
  VM::VMObject* t = VM::GetTable(Arg(nargs, first));
  // Set before the early returns below, so each of them leaves nil as the answer.
  VM::ReturnNil(result);
  if (!t) {
    VM::Error("Mission::DAiCreateTable - Error, syntax is mission:aicreatetable(table)\n");
    return;
  }
  // The identity: "name", else "marker".
  u32 identity = 0;
  const VM::VarType* name = TableKey(t, "name");
  const VM::VarType* marker = TableKey(t, "marker");
  // "name" takes precedence as soon as it is there: with a wrong type the identity stays 0, and
  // "marker" is not tried in its place.
  const bool hasName = name && name->type != VM::TYPE_NIL;
  const bool hasMarker = marker && marker->type != VM::TYPE_NIL;
  if (hasName) {
    if (name->type == VM::TYPE_USERDATA)
      identity = name->payload;
    else
      VM::Error("Mission::DAiCreateTable - Error, table.name must be a userdata\n");
  } else if (hasMarker) {
    if (marker->type == VM::TYPE_USERDATA)
      identity = marker->payload;
    else
      VM::Error("Mission::DAiCreateTable - Error, table.marker must be a userdata\n");
  } else {
    VM::Error("Mission::DAiCreateTable - Error, table.marker must exist\n");
  }
  // Keeps an agent on the mission's dead list from being created again, for instance when the
  // mission restarts from a later checkpoint and its scripts ask for the same agents. Both sides
  // use the same identity, so a changed "name" makes a dead agent count as a new one.
  if (m && m->IsDeadAi(identity)) return;

  u32 aiClass = 0;
  const VM::VarType* cls = TableKey(t, "aiclass");
  if (cls && cls->type == VM::TYPE_USERDATA) {
    aiClass = cls->payload;
    if (!DescMgr::FindID(aiClass, -1))
      VM::Error("Mission::DAiCreateTable -> ERROR: Problems with AiClassDesc [%s] when trying to create [%s]!\n",
               NameText(aiClass), NameText(identity));
  } else {
    VM::Error("Mission::DAiCreateTable - Error table.aiclass must exist and be a userdata\n");
  }

  // The values set here and below are the defaults for absent or mistyped keys, for example
  // texture index -1 and priority 2.
  u32 person = 0, character = 0, animTable = 0x75EB13FF, fumesEmitter = 0, fumesCannon = 0;
  // NameKey already reports a wrong type. The second lookup limits the "must exist" message to a
  // missing key, so a wrong type is not reported twice.
  if (!NameKey(t, "person", &person, "Mission::DAiCreateTable - Error, table.person must exist and be a userdata") &&
      !TableKey(t, "person"))
    VM::Error("Mission::DAiCreateTable - Error, table.person must exist and be a userdata\n");
  if (!NameKey(t, "character", &character,
               "Mission::DAiCreateTable - Error, table.character must exist and be a userdata") &&
      !TableKey(t, "character"))
    VM::Error("Mission::DAiCreateTable - Error, table.character must exist and be a userdata\n");
  NameKey(t, "animtable", &animTable, "Mission::DAiCreateTable - Error, table.animtable must be a userdata");
  NameKey(t, "fumesemitter", &fumesEmitter, "Mission::DAiCreateTable - Error, table.fumesemitter must be a userdata");
  NameKey(t, "fumescannon", &fumesCannon, "Mission::DAiCreateTable - Error, table.fumescannon must be a userdata");
  int texIndex = -1, priority = 2;
  NumberKey(t, "texindex", &texIndex, "Mission::DAiCreateTable - Error, table.texindex must be a number");
  VM::VMObject *createCb = nullptr, *deathCb = nullptr, *deleteCb = nullptr, *voLookup = nullptr;
  FunctionKey(t, "createcb", &createCb, "Mission::DAiCreateTable - Error, table.createcb must be a function");
  FunctionKey(t, "deathcb", &deathCb, "Mission::DAiCreateTable - Error, table.deathcb must be a function");
  FunctionKey(t, "deletecb", &deleteCb, "Mission::DAiCreateTable - Error, table.deletecb must be a function");
  FunctionKey(t, "volookup", &voLookup, "Mission::DAiCreateTable - Error, table.volookup must be a function");

  // The bits add up: "physical" set to 'always' with "cutsceneexclude" true gives 0x80 | 0x2 |
  // 0x400 = 0x482. Another name under "physical" sets neither of its two bits.
  u32 flags = kAiFlagMission;
  u32 physical = 0;
  if (NameKey(t, "physical", &physical,
              "Mission::DAiCreateTable - Error, table.physical must be a crc32 ('always' or 'never')")) {
    if (physical == Crc("always")) flags |= kAiFlagAlways;
    if (physical == Crc("never")) flags |= kAiFlagNever;
  }
  if (const VM::VarType* v = TableKey(t, "cutsceneexclude"); v && v->type != VM::TYPE_NIL) {
    if (v->type != VM::TYPE_BOOLEAN)
      VM::Error("Mission::DAiCreateTable - Error, table.cutsceneexclude must be a boolean\n");
    else if (v->payload)
      flags |= kAiFlagCutSceneExclude;
  }
  int visionMode = 0;
  u32 vision = 0;
  if (NameKey(t, "visionmode", &vision, "Mission::DAiCreateTable - Error, table.visionmode must be a userdata / crc32")) {
    // An unknown mode is reported and the agent keeps mode 0.
    if (vision == kVisionMode1)
      visionMode = 1;
    else if (vision != kVisionMode0)
      VM::Error("Mission::DAiCreateTable - Error, table.visionmode unrecognized mode!\n");
  }
  NumberKey(t, "priority", &priority, "Mission::DAiCreateTable - Error, table.priority must be a number");

  AiNpc* agent = AiSpatialMgr::AiAlloc((int)identity, (unsigned)priority);
  if (!agent) return;
  u32 markerName = 0;
  // A missing or mistyped marker is reported but does not stop the request, which then goes out
  // with marker name 0.
  if (!hasMarker)
    VM::Error("Mission::DAiCreateTable - Error, table.marker must be specified!\n");
  else if (marker->type != VM::TYPE_USERDATA)
    VM::Error("Mission::DAiCreateTable - Error, table.marker must exist and be a userdata\n");
  else
    markerName = marker->payload;
  AiSpatialMgr::CreateArgs args = {static_cast<const AiClassDesc*>(DescMgr::FindID(aiClass, (int)kAiClassDescType)),
                                   person,
                                   character,
                                   animTable,
                                   fumesEmitter,
                                   fumesCannon,
                                   texIndex,
                                   createCb,
                                   deathCb,
                                   deleteCb,
                                   voLookup,
                                   (unsigned)priority,
                                   kAiRequestKind,
                                   (int)flags,
                                   visionMode};
  AiSpatialMgr::AiCreateRequestNormal(agent, args, (int)markerName);
  agent->AddMission(m);
}

// ---- MissionMgr -------------------------------------------------------------------------------

MissionMgr::MissionMgr() {
  // Makes the record at once, so the later lookups that do not create one find it when there is a
  // game state.
  GameRecord(true);
  if (!VM::IsCreated()) return;
  VM::VMObject* cls = MissionMgr_pClassTable.Get([](VM::VMObject* table) {
    // Each method is a global function too.
    static const UTClassMethod kMethods[] = {
        {"startcountdown", "missionmgr_startcountdown", 2, DStartCountdown},
        {"stopcountdown", "missionmgr_stopcountdown", 1, DStopCountdown},
        {"countdown", "missionmgr_countdown", 1, DCountdown},
        {"addcountdowntime", "missionmgr_addcountdowntime", 2, DAddCountdownTime},
        {"setcountdowncallback", "missionmgr_setcountdowncallback", 2, DSetCountdownCallback},
        {"getcurrentmission", "missionmgr_getcurrentmission", 1, DGetCurrentMission},
        {"savegame", "missionmgr_savegame", 2, DSaveGame},
        {"loadgame", "missionmgr_loadgame", 4, DLoadGame},
        {"dogonextlevel", "missionmgr_dogonextlevel", 1, DDoGoNextLevel},
        {"isgameloaded", "overlay_isgameloaded", 1, DIsGameLoaded},
    };
    UTGame_AddClassMethods(table, kMethods, (int)(sizeof kMethods / sizeof kMethods[0]));
  });
  if (!cls) return;
  // The global "missionmgr" is an object on top of the class table, so its methods come from the
  // class and its "save" field belongs to the object. MgrFirstArg recognises method calls by this
  // table.
  VM::VMObject* face = VM::NewTable(cls);
  if (!face) return;
  const VM::VarType v = Object(face);
  VM::SetVar(Crc("missionmgr"), &v);
  const VM::VarType save = Object(VM::NewTable(nullptr));
  // Gives scripts a table to write to before a game has been started or loaded; RebuildGlobalSave
  // replaces it later.
  VM::SetTableVar(face, Crc("save"), &save);
}

MissionMgr::~MissionMgr() {
  if (VM::IsCreated()) {
    // The callbacks are locked script objects, so each lock is returned here. Once the machine is
    // gone its objects are gone too, and the pointers are merely dropped.
    if (mpCountdownCB) VM::UnlockObject(mpCountdownCB);
    if (mpLoadCB) VM::UnlockObject(mpLoadCB);
  }
  mpCountdownCB = mpLoadCB = nullptr;
  Mission_pClassTable.Destroy();
  MissionMgr_pClassTable.Destroy();
}

void MissionMgr::Create() {
  // A second call keeps the existing manager and only sets the hooks again. If memory runs out
  // mpMgr stays null.
  if (!mpMgr) mpMgr = new (std::nothrow) MissionMgr;
  PlayerMgr_pCustomizationFunction = [](int n) -> u32 {
    const Mission* m = CurrentMission();
    if (!m || !m->mpDesc) return 0;
    // Player 2 has its own function; another number gets player 1's.
    return n == 2 ? (u32)m->mpDesc->player2Create : (u32)m->mpDesc->player1Create;
  };
  // These hooks let the agent code reach the mission's dead list and "ai" table through plain
  // function pointers.
  AiNpc::spDeadAiSave = [](Mission* mission, u32 identity) { mission->DeadAiSave((int)identity); };
  AiNpc::spMissionAgents = [](Mission* mission) { return mission->AiTable(); };
  AiNpc::spClrAiTable = [](Mission* mission, u32 identity) { mission->ClrAiTable((int)identity); };
  AiCreateComponent::spCurrentMission = &CurrentMission;
}

void MissionMgr::Destroy() {
  if (!mpMgr) return;
  // The mission goes while mpMgr is still set, because its destructor calls the unload function,
  // and scripts may use the manager from there.
  delete mpMgr->mpMission;
  mpMgr->mpMission = nullptr;
  delete mpMgr;
  mpMgr = nullptr;
}

void MissionMgr::DestroyNomvexClass() { MissionMgr_pClassTable.Destroy(); }

void MissionMgr::CreateMission(int id) {
  if (!mpMgr) {
    OSReport("MissionMgr::CreateMission - no mission manager\n");
    return;
  }
  u32 mission = (u32)id;
  // Id 0 means the mission kept in the game record, which is how a saved game continues. Without a
  // record the id stays 0.
  if (!mission) {
    const MissionGameRecord* rec = GameRecord(false);
    mission = rec ? (u32)rec->mission : 0;
  }
  // The old mission must be gone before the new one is built: its destructor flushes data by
  // mission id, and on a reload both have the same id.
  delete mpMgr->mpMission;
  mpMgr->mpMission = new (std::nothrow) Mission(mission);
}

void MissionMgr::DestroyMission() {
  if (!mpMgr || !mpMgr->mpMission) return;
  delete mpMgr->mpMission;
  mpMgr->mpMission = nullptr;
  // Runs what the scripts queued up to and including the unload function, so those calls do not
  // wait until the next mission.
  if (VM::IsCreated()) DScriptMgr::ExecuteDelayedCalls();
}

void MissionMgr::NewMissionGameState(int id) {
  MissionGameRecord* rec = GameRecord(true);
  if (!rec) {
    OSReport("MissionMgr::NewMissionGameState - no game state, mission %s not kept\n", NameText((u32)id));
    return;
  }
  rec->mission = (u32)id;
  // The mission store holds the checkpoint and the dead agents of the mission being left. It is
  // flushed before the commit so that they are not taken for the new mission's.
  GameState::FlushMission();
  CommitBoth(0);
}

// Only queues the work and returns. Mission::Update waits for it in kLoading, so it has to be
// called every frame until IsMissionLoaded answers 1.
void MissionMgr::LoadMission() {
  Mission* m = CurrentMission();
  if (!m) {
    OSReport("MissionMgr::LoadMission - no mission\n");
    return;
  }
  if (const MissionDesc* d = m->mpDesc) {
    const int files = d->numFiles < kMissionMaxFiles ? (int)d->numFiles : kMissionMaxFiles;
    // The files are queued under the mission's id, the same id that the destructor passes to
    // DB_Flush.
    for (int i = 0; i < files; ++i)
      if (d->files[i].name[0]) DB_QFile((int)m->mId, d->files[i].name, nullptr, nullptr);
    const int locks = d->numLockObjects < kMissionMaxLockObjects ? (int)d->numLockObjects : kMissionMaxLockObjects;
    if (CityMgrPub* grid = Grid(); grid && locks > 0) {
      unsigned names[kMissionMaxLockObjects];
      for (int i = 0; i < locks; ++i) names[i] = d->lockObjects[i];
      grid->AddPermanentObjects((unsigned)locks, names);
    }
  }
  m->mState = Mission::kLoading;
}

int MissionMgr::IsMissionLoaded() {
  const Mission* m = CurrentMission();
  // Depends on the order of the states: those from kLoaded on count as loaded. A new loading state
  // must come before kLoaded.
  return m && m->mState >= Mission::kLoaded ? 1 : 0;
}

void MissionMgr::MissionPreStartup() {
  Mission* m = CurrentMission();
  if (!m) return;
  const bool minigame = m->mpDesc && m->mpDesc->minigame.get();
  if (minigame) {
    // A minigame's pre-startup waits until mPreStartupMarker holds kPreStarting. The marker is
    // used up here, so calling again does nothing until it is set once more.
    if (mpMgr->mPreStartupMarker != Mission::kPreStarting) return;
    mpMgr->mPreStartupMarker = 0;
  }
  const VM::VarType self = Object(m->GetNomvexTable());
  if (m->mpDesc) m->CallFunction(m->mpDesc->preStartup, &self, 1);
  m->mState = Mission::kPreStarting;
}

int MissionMgr::IsMissionPreStartupDone() {
  const Mission* m = CurrentMission();
  // A missing mission counts as done, so a caller that waits for this does not hang.
  return !m || m->mState != Mission::kPreStarting ? 1 : 0;
}

// The order matters. The stores are cancelled first, because the components, the map cells, the
// global "save" table and then Mission::Start are all filled from them. Afterwards the checkpoint
// number is known, and the saved game's name can be taken from it.
void MissionMgr::StartMission() {
  Mission* m = CurrentMission();
  if (!m) {
    OSReport("MissionMgr::StartMission - no mission to start\n");
    return;
  }
  CancelBoth(0);
  ComponentContainerMgr::ForcePersistenceLoad();
  MapCellMgr::PersistenceUpdate();
  RebuildGlobalSave();
  m->Start();
  if (HaveGameState()) {
    GameState::SetGlobalSaveID(m->mpDesc ? (u32)m->mpDesc->globalSaveId : 0);
    const MissionCheckpointDesc* cp = m->Checkpoint(m->mCheckpoint);
    GameState::SetSaveGameName(cp ? (u32)cp->saveName : 0);
  }
  const bool minigame = m->mpDesc && m->mpDesc->minigame.get();
  // The autosave for a finished mission waits until the next one has been set up. A minigame in
  // between leaves the flag set, so the save comes with the first start that is not a minigame.
  if (sisPreviousMissionFinished && !minigame) {
    if (HaveGameState()) GameState::McAutoSave();
    sisPreviousMissionFinished = 0;
  }
  mpMgr->mState = kRunning;
}

// Collects the state of the player, both script "save" tables and the components, then commits.
// The commit has to stay last, since the earlier steps only fill the stores.
void MissionMgr::WriteCheckpointRecord() {
  Mission* m = mpMission;
  if (!m) return;
  PlayerMgr::UpdateGameState();
  MissionCheckpointRecord* rec = CheckpointRecord(true);
  if (!rec) {
    OSReport("MissionMgr: no game state, checkpoint %d of %s not saved\n", (int)m->mCheckpoint, NameText(m->mId));
    return;
  }
  rec->checkpoint = m->mCheckpoint;
  rec->startMarker = m->mStartMarkerOverride;
  VM::VMObject* table = m->ScriptTable();
  const VM::VarType* save = table ? VM::GetTableVar(table, Crc("save")) : nullptr;
  // A mission without a "save" table writes an area of zeros, which replaces the one of the
  // previous checkpoint.
  SaveTableInto(save ? VM::GetTable(save) : nullptr, rec->save);
  const MissionCheckpointDesc* cp = m->Checkpoint(m->mCheckpoint);
  GameState::SetSaveGameName(cp ? (u32)cp->saveName : 0);
  ComponentContainerMgr::ForcePersistenceSave();
  if (MissionGameRecord* game = GameRecord(true)) {
    VM::VMObject* mgr = MissionMgrTable();
    const VM::VarType* global = mgr ? VM::GetTableVar(mgr, Crc("save")) : nullptr;
    SaveTableInto(global ? VM::GetTable(global) : nullptr, game->save);
  }
  CommitBoth(0);
}

void MissionMgr::FinishMission() {
  Mission* m = CurrentMission();
  if (!m) return;
  m->Finish();
  // Runs the calls queued by the destroy methods and the cleanup function before the caller goes
  // on.
  if (VM::IsCreated()) DScriptMgr::ExecuteDelayedCalls();
}

void MissionMgr::AbandonMission() {
  Mission* m = CurrentMission();
  if (m && m->mpDesc && m->mpDesc->minigame.get()) return;
  // Update commits snapshot 1 when a hub mission ends, before the next mission's id is written.
  // Going back to it undoes what was done since the hub, and the commit to snapshot 0 makes that
  // the state the next StartMission works from. The rebuilds that follow then read the restored
  // stores.
  CancelBoth(1);
  CommitBoth(0);
  ComponentContainerMgr::ForcePersistenceLoad();
  MapCellMgr::PersistenceUpdate();
  RebuildGlobalSave();
}

void MissionMgr::Update(float dt) {
  MissionMgr* mgr = mpMgr;
  if (!mgr) return;
  mgr->mRunningTime += dt;
  // An autosave asked for by savegame happens here, ahead of the state switch, so it does not
  // depend on a running mission.
  if (mgr->mAutoSave) {
    mgr->mAutoSave = 0;
    if (HaveGameState()) GameState::McAutoSave();
  }
  Mission* m = mgr->mpMission;
  switch (mgr->mState) {
    case kLoadingGame:
      mgr->UpdateLoadGame();
      return;
    case kSaving:
      // Nothing asks for this step: the manager goes back to where it was.
      mgr->mState = mgr->mReturnState;
      return;
    case kRunning:
      break;
    // The mission is updated outside kRunning too, because its loading and pre-startup states have
    // to move on before StartMission. Its finish and fail flags are not looked at here.
    default:
      if (m) m->Update(dt);
      return;
  }
  if (!m) {
    mgr->mState = kIdle;
    return;
  }
  // Handled before fail and finish: when a script sets a checkpoint and fails in the same frame,
  // the restart begins at the new checkpoint.
  if (m->mCheckpointReached) {
    m->mCheckpointReached = 0;
    mgr->WriteCheckpointRecord();
  }
  // Failing wins over finishing when both flags are set. The countdown stops as well, so its
  // callback cannot fire into the restarted mission.
  if (m->mFailed) {
    m->mFailed = 0;
    mgr->mRestart = 1;
    mgr->mCountdownActive = 0;
    mgr->mState = kIdle;
  } else if (m->mFinished) {
    m->mFinished = 0;
    const u32 next = m->mNextMission;
    // A game lost is no success: no post-movie of a won mission follows it.
    mgr->mSucceeded = next != kNextMissionGameFailed;
    // The three special values end the game or lead to the title and write no next mission. Game
    // over alone commits the game store, after the player's state has been put into it.
    if (next == kNextMissionGameOver) {
      PlayerMgr::UpdateGameState();
      if (HaveGameState()) GameState::CommitGame(0);
      mgr->mGameOver = 1;
    } else if (next == kNextMissionTitle) {
      mgr->mReturnToTitle = 1;
    } else if (next == kNextMissionGameFailed) {
      mgr->mGameFailed = 1;
    } else {
      // A minigame leaves no checkpoint of its own; for it just the next mission's id is kept.
      if (!(m->mpDesc && m->mpDesc->minigame.get())) {
        mgr->WriteCheckpointRecord();
        if (m->mpDesc && m->mpDesc->isHub) {
          mgr->WriteCheckpointRecord();
          // Keeps the end of the hub as snapshot 1, the state to which AbandonMission returns.
          CommitBoth(1);
        }
      }
      // The next mission is entered and the old mission's store flushed before the commit, so the
      // committed state does not pair the new mission with the old checkpoint.
      if (MissionGameRecord* rec = GameRecord(true)) rec->mission = next;
      if (HaveGameState()) GameState::FlushMission();
      CommitBoth(0);
      sisPreviousMissionFinished = 1;
      mgr->mNextMission = 1;
    }
    if (mgr->mAutoSave) {
      mgr->mAutoSave = 0;
      if (HaveGameState()) GameState::McAutoSave();
    }
    mgr->mState = kIdle;
  } else {
    m->Update(dt);
  }
  if (mgr->mCountdownActive) {
    mgr->mCountdown -= dt;
    // Fires below zero, not at zero. With 0.05 s left and frames of 0.033 s the value goes to
    // 0.017 and then to -0.016, where the callback is called.
    if (mgr->mCountdown < 0.0f) {
      // Cleared before the call, so the callback can start a new countdown that stays active.
      mgr->mCountdownActive = 0;
      CallValue(mgr->mpCountdownCB, nullptr, 0);
    }
  }
}

// Takes one step per update: check the slot and begin the load, wait for it, test the result,
// rebuild the global table, then answer two updates later. The mission is not updated meanwhile,
// because Update returns straight after this call.
void MissionMgr::UpdateLoadGame() {
  switch (mStep) {
    case 0:
      // mSlot counts from 0 here, while scripts use 1 to 4. An unused slot ends the load with a
      // false answer.
      if (HaveGameState() && mSlot >= 0 && mSlot < 4 && GameState::isSaveUsed(mSlot)) {
        GameState::McLoad((unsigned)mSlot, 1);
        mStep = 3;
      } else {
        EndLoadGame(false);
      }
      break;
    case 3:
      if (GameState::isIdle()) mStep = 4;
      break;
    case 4:
      if (GameState::IsSaveStatusOK()) {
        // The mission, game and options stores are reset to the loaded data before the next step
        // reads the game record.
        GameState::CancelMission(0);
        GameState::CancelGame(0);
        GameState::CancelOptions();
        mStep = 5;
      } else {
        EndLoadGame(false);
      }
      break;
    case 5:
      if (GameRecord(false)) RebuildGlobalSave();
      mStep = 6;
      break;
    case 6:
      mStep = 7;
      break;
    default:
      EndLoadGame(true);
      break;
  }
}

// The state is restored and mpLoadCB emptied before the callback runs, so the callback may itself
// start another load. The lock is given back after the call, which keeps the function alive while
// it runs.
void MissionMgr::EndLoadGame(bool ok) {
  mState = mReturnState;
  VM::VMObject* cb = mpLoadCB;
  mpLoadCB = nullptr;
  if (!cb) return;
  const VM::VarType answer = Bool(ok ? 1 : 0);
  CallValue(cb, &answer, 1);
  if (VM::IsCreated()) VM::UnlockObject(cb);
}

// ---- Queries ------------------------------------------------------------------------------------

namespace {

// Null has two causes: no mission, which is reported, and a mission without a record, which the
// constructor reported already.
const MissionDesc* CurrentDesc(const char* who) {
  const Mission* m = MissionMgr::CurrentMission();
  if (!m) {
    OSReport("MissionMgr::%s - no mission\n", who);
    return nullptr;
  }
  return m->mpDesc;
}

}  // namespace

void MissionMgr::GetMissionCityData(char* path, char* file) {
  const MissionDesc* d = CurrentDesc("GetMissionCityData");
  // Both buffers must hold kMissionTextSize bytes. They are emptied first, so a caller without a
  // mission gets two empty strings.
  path[0] = file[0] = 0;
  if (!d) return;
  std::memcpy(path, d->cityPath, kMissionTextSize);
  std::memcpy(file, d->cityFile, kMissionTextSize);
  // A text that fills its whole field has no terminator of its own, so the last byte is forced to
  // zero.
  path[kMissionTextSize - 1] = file[kMissionTextSize - 1] = 0;
}

const char* MissionMgr::GetMissionPreMovie(int n) {
  const MissionDesc* d = CurrentDesc("GetMissionPreMovie");
  if (!d || n < 0 || n >= 2) return nullptr;
  // Points into the mission's record, so copy the text if it has to outlive the mission.
  return n == 0 ? d->preMovie : d->preMovieB;
}

u32 MissionMgr::GetMissionPreMovieSubtitle(int n) {
  const MissionDesc* d = CurrentDesc("GetMissionPreMovieSubtitle");
  if (!d || n < 0 || n >= 2) return 0;
  return n == 0 ? (u32)d->preMovieSubtitle : (u32)d->preMovieBSubtitle;
}

const char* MissionMgr::GetMissionPostMovie() {
  const MissionDesc* d = CurrentDesc("GetMissionPostMovie");
  return d ? d->postMovie : nullptr;
}

u32 MissionMgr::GetMissionPostMovieSubtitle() {
  const MissionDesc* d = CurrentDesc("GetMissionPostMovieSubtitle");
  return d ? (u32)d->postMovieSubtitle : 0;
}

void MissionMgr::GetMissionCheckpointMarker(u32* marker, u32* carMarker, u32* airplaneMarker, u32* spline) {
  *marker = *carMarker = *airplaneMarker = *spline = 0;
  const Mission* m = CurrentMission();
  if (!m) {
    OSReport("MissionMgr::GetMissionCheckpointMarker - no mission\n");
    return;
  }
  const MissionCheckpointDesc* cp = m->Checkpoint(m->mCheckpoint);
  // Without a checkpoint all four names stay 0, even when a start marker override is set. With
  // one, the override replaces the player's marker alone; the car, the airplane and the spline
  // still come from the checkpoint.
  if (!cp) return;
  *marker = m->mStartMarkerOverride ? m->mStartMarkerOverride : (u32)cp->marker;
  *carMarker = cp->carMarker;
  *airplaneMarker = cp->airplaneMarker;
  *spline = cp->spline;
}

int MissionMgr::IsMissionFadeAtEnd() {
  const Mission* m = CurrentMission();
  return m && m->mpDesc && m->mpDesc->fadeAtEnd ? 1 : 0;
}

int MissionMgr::IsMissionSucceeded() { return mpMgr && mpMgr->mSucceeded ? 1 : 0; }

namespace {

// Reading uses the event up: a second question in the same frame gets 0. Ask from one place, and
// do not add a query just to print the flag.
int ReadAndClear(u8* flag) {
  const int v = *flag ? 1 : 0;
  *flag = 0;
  return v;
}

}  // namespace

// Answers for a failed mission, while IsRestart below answers for a script that asked for
// restartcheckpoint. Both mean going back to the checkpoint, but the flags are separate and each
// is cleared on its own.
int MissionMgr::IsRestarting() { return mpMgr ? ReadAndClear(&mpMgr->mRestart) : 0; }
int MissionMgr::IsRestart() {
  Mission* m = CurrentMission();
  return m ? ReadAndClear(&m->mRestartRequest) : 0;
}
int MissionMgr::IsNextMission() { return mpMgr ? ReadAndClear(&mpMgr->mNextMission) : 0; }
int MissionMgr::IsGameOver() { return mpMgr ? ReadAndClear(&mpMgr->mGameOver) : 0; }
int MissionMgr::IsGameFailed() { return mpMgr ? ReadAndClear(&mpMgr->mGameFailed) : 0; }
int MissionMgr::IsReturnToTitle() { return mpMgr ? ReadAndClear(&mpMgr->mReturnToTitle) : 0; }

int MissionMgr::WasAbleToSwitchToPlayer1Controller(int answer) {
  if (!mpMgr) return 0;
  // Keeps the answer for later and drops the pending request, whatever the answer was.
  mpMgr->mSwitchAnswer = answer;
  mpMgr->mSwitchToPlayer1 = 0;
  return answer;
}

int MissionMgr::WasAbleToSwitchToPlayer2Controller(int answer) {
  if (!mpMgr) return 0;
  mpMgr->mSwitchAnswer = answer;
  mpMgr->mSwitchToPlayer2 = 0;
  return answer;
}

u32 MissionMgr::CurrentMissionId() {
  const Mission* m = CurrentMission();
  return m ? m->mId : kNoMissionId;
}

// Id 0 marks an object that belongs to no particular mission and is active in all of them, even
// when none is loaded.
int MissionMgr::IsObjectActive(u32 missionId) { return missionId == 0 || missionId == CurrentMissionId() ? 1 : 0; }

u32 MissionMgr::CurrentPlayerDesc() {
  const Mission* m = CurrentMission();
  return m && m->mpDesc ? (u32)m->mpDesc->playerDesc : 0;
}

// ---- The "missionmgr" script class -------------------------------------------------------------

void MissionMgr::DStartCountdown(int nargs, int result) {
  const int first = MgrFirstArg(nargs);
  const VM::VarType* t = Arg(nargs, first);
  if (MissionMgr* mgr = MgrOrSay()) {
    if (t->type == VM::TYPE_NUMBER) {
      mgr->mCountdownActive = 1;
      // Replaces the time left. The value goes down only while the manager is in kRunning.
      mgr->mCountdown = VM::GetNumber(t);
    } else {
      VM::Error("Error: Syntax is missionmgr:startcountdown(time)\n");
    }
  }
  VM::ReturnNil(result);
}

void MissionMgr::DStopCountdown(int, int result) {
  // The time left is kept, so addcountdowntime(0) continues from where it stopped.
  if (MissionMgr* mgr = MgrOrSay()) mgr->mCountdownActive = 0;
  VM::ReturnNil(result);
}

void MissionMgr::DCountdown(int, int result) {
  if (MissionMgr* mgr = MgrOrSay())
    VM::ReturnNumber(result, mgr->mCountdown);
  else
    VM::ReturnNil(result);
}

void MissionMgr::DAddCountdownTime(int nargs, int result) {
  const VM::VarType* t = Arg(nargs, MgrFirstArg(nargs));
  if (MissionMgr* mgr = MgrOrSay()) {
    if (t->type == VM::TYPE_NUMBER) {
      // Adding time also starts a stopped countdown: stopped at 12, adding 5 lets it run from 17.
      mgr->mCountdownActive = 1;
      mgr->mCountdown += VM::GetNumber(t);
    } else {
      VM::Error("Error, syntax is missionmgr:addcountdowntime(time)\n");
    }
  }
  VM::ReturnNil(result);
}

void MissionMgr::DSetCountdownCallback(int nargs, int result) {
  VM::VMObject* fn = VM::GetFunction(Arg(nargs, MgrFirstArg(nargs)));
  if (MissionMgr* mgr = MgrOrSay()) {
    if (fn) {
      // The new function is locked before the old one is unlocked. When a script sets the same
      // function again, it is thus never without a lock.
      VM::LockObject(fn);
      if (mgr->mpCountdownCB) VM::UnlockObject(mgr->mpCountdownCB);
      mgr->mpCountdownCB = fn;
    } else {
      VM::Error("Error, syntax is missionmgr:setcountdowncallback(function)\n");
    }
  }
  VM::ReturnNil(result);
}

void MissionMgr::DGetCurrentMission(int, int result) {
  Mission* m = CurrentMission();
  VM::VMObject* table = m ? m->GetNomvexTable() : nullptr;
  if (table)
    VM::ReturnValue(result, Object(table));
  else
    VM::ReturnNil(result);
}

void MissionMgr::DSaveGame(int nargs, int result) {
  const VM::VarType* flag = Arg(nargs, MgrFirstArg(nargs));
  MissionMgr* mgr = mpMgr;
  if (!mgr || !mgr->mpMission) {
    OSReport("MissionMgr::DSaveGame - no mission to save\n");
  } else {
    PlayerMgr::UpdateGameState();
    // The record is written during this call, while the autosave waits for the next update. Only a
    // boolean true asks for it; another argument also withdraws a request still pending.
    mgr->WriteCheckpointRecord();
    mgr->mAutoSave = flag->type == VM::TYPE_BOOLEAN && flag->payload ? 1 : 0;
  }
  VM::ReturnNil(result);
}

void MissionMgr::DLoadGame(int nargs, int result) {
  const int first = MgrFirstArg(nargs);
  const VM::VarType* slot = Arg(nargs, first);
  // The callback is the third argument after the manager. It is called with false when the request
  // is refused, so a script that waits for it gets an answer in each case.
  VM::VMObject* cb = nargs - first >= 3 ? VM::GetFunction(Arg(nargs, first + 2)) : nullptr;
  VM::ReturnNil(result);
  MissionMgr* mgr = mpMgr;
  // An argument that is not a number becomes 0, which the range test below refuses.
  const int n = slot->type == VM::TYPE_NUMBER ? (int)VM::GetNumber(slot) : 0;
  if (!mgr || n < 1 || n > 4) {
    if (mgr)
      OSReport("MissionMgr::DLoadGame - no slot %d: the slots are 1 to 4\n", n);
    else
      VM::Error("Error, missionmgr doesn't exist\n");
    if (cb) {
      const VM::VarType answer = Bool(0);
      CallValue(cb, &answer, 1);
    }
    return;
  }
  // Starting over now would store kLoadingGame as the state to return to, and the manager would
  // not leave it when the load ends.
  if (mgr->mState == kLoadingGame) {
    OSReport("MissionMgr::DLoadGame - a saved game is loading already\n");
    if (cb) {
      const VM::VarType answer = Bool(0);
      CallValue(cb, &answer, 1);
    }
    return;
  }
  mgr->mReturnState = mgr->mState;
  mgr->mState = kLoadingGame;
  mgr->mStep = 0;
  mgr->mSlot = n - 1;
  mgr->mLoadValue = *Arg(nargs, first + 1);
  if (mgr->mpLoadCB) VM::UnlockObject(mgr->mpLoadCB);
  mgr->mpLoadCB = cb;
  // Holds the function until EndLoadGame has called it, because the script that passed it may be
  // long gone by then.
  if (cb) VM::LockObject(cb);
}

void MissionMgr::DDoGoNextLevel(int, int result) {
  VM::ReturnNil(result);
  if (VM::IsCreated()) DScriptMgr::CallWithArgs(kGoNextLevelFn, nullptr, 0);
}

// Tells whether the current mission is past its loading states. It says nothing about a saved game
// that loadgame is still reading.
void MissionMgr::DIsGameLoaded(int, int result) { VM::ReturnBool(result, IsMissionLoaded()); }
