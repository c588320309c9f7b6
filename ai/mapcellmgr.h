// The AI map cells of a running level: the manager keeps the AI map blocks of the cells
// around the viewer loaded and resolved, answers which block holds a point or an id, runs
// the queued path requests within a fixed budget of steps per frame, switches portals and
// road sections by persistence id (the setting kept in the mission's persistence) and keeps
// the registry of driving actions per road section. Main thread only.
#pragma once
#include "ai/maparea.h"
#include "core/mempool.h"
#include "core/qornmath.h"
#include "core/types.h"
#include "resources/rominstance.h"

class ActionDriveSection;
class AiMapStr;
struct HashTab;

// An incremental map request (a walking or a road route) in one page of the request pool,
// queued with MapCellMgr::AddMapRequest and advanced by the manager a few steps a frame.
class MapReqBase {
 public:
  enum : u8 { kStatusDone = 0x01, kStatusFailed = 0x02, kStatusResult = 0x04 };

  MapReqBase() = default;
  // Leaves the request queue.
  virtual ~MapReqBase();
  MapReqBase(const MapReqBase&) = delete;
  MapReqBase& operator=(const MapReqBase&) = delete;

  virtual void Setup() {}
  // True when done and not failed; the done and failed bits are then cleared.
  virtual bool GetResult();
  virtual bool IsDone() { return (mStatus & kStatusDone) != 0; }
  virtual bool IsResult() { return (mStatus & kStatusResult) != 0; }
  // Advances the search by at most `budget` steps.
  virtual void Update(int budget) = 0;
  virtual void Render() = 0;

  u8 mStatus = 0;
  u8 mQueued = 0;  // set and cleared by the manager's queue
};

class MapCellMgr {
 public:
  static constexpr int kMaxBlocks = 25;
  static constexpr int kMaxRequests = 30;
  static constexpr int kStepsPerFrame = 30;
  static constexpr int kRequestPages = 30;
  // A page holds the largest request (a walking-route search); every request type checks
  // that it fits.
  static constexpr int kRequestPageSize = 4096;
  static constexpr int kHaloGroups = 42;
  static constexpr u32 kSectionBuckets = 64;
  static constexpr u32 kActionBuckets = 10;
  // The script global holding the "aimap_" class table.
  static constexpr u32 kScriptClassCrc = 0x48B262C0;

  // The manager exists while a level is loaded.
  static MapCellMgr* Create();
  static void Destroy();
  static void Reset() {}
  static void Update(float dt);
  static void Render() {}

  // Releases every loaded block and requests the named one as the only block (not yet
  // current).
  static void SetStartCellID(u32 name);
  // The index of the loaded block holding the position, -1 when undecidable.
  static int ValidateMapCell(const V_t* pos);

  // False when the queue is full; true when queued (or already queued).
  static bool AddMapRequest(MapReqBase* request);
  // Takes the request out of the queue (the last one moves into its slot).
  static void RemoveMapRequest(MapReqBase* request);

  // The first resolved block whose box holds the point / whose cell part is the id's.
  static AiMapHeader* GetCell(const V_t* pos);
  static AiMapHeader* GetCell(u32 id);
  // The walking map of the id's block (null: none, or no sectors).
  static MapAreaData* GetCellArea(u32 id);
  // The road map of the block (null: none, or its first word is 0).
  static MapRoadData* GetCellRoad(const V_t* pos);
  static MapRoadData* GetCellRoad(u32 id);
  // The block of a slot of the loaded blocks when it is resolved and usable, else null.
  static AiMapHeader* GetBlock(int slot);

  // Re-applies the stored switch states to every resolved block; a portal or section
  // without a stored value is opened.
  static void PersistenceUpdate();
  // Store 1 / 0 under the id in the mission's persistence and switch every portal (road
  // section) listed under it in the resolved blocks.
  static void ActivatePortal(s32 id);
  static void DeactivatePortal(s32 id);
  static void ActivateRoadSection(s32 id);
  static void DeactivateRoadSection(s32 id);

  // The registry of driving actions per road section (or intersection, bit 31 set).
  static void HashSectionAdd(ActionDriveSection* action, u32 section);
  static void HashSectionRem(ActionDriveSection* action, u32 section);
  // The actions on the section keyed by their guest addresses, or null.
  static HashTab* HashSectionGet(u32 section);

  // The switch value stored for a persistence id in the mission's persistence.
  static int LookupSwitch(u32 id, u32* value);

  static MapCellMgr* spMapCellMgr;
  static MemPool sMemPoolRequest;

  u8 mNumBlocks = 0;
  u8 mNumRequests = 0;
  s32 mCurrent = -1;
  AiMapStr* mpBlocks[kMaxBlocks] = {};
  MapReqBase* mpRequests[kMaxRequests] = {};
  V_t mViewer = {0.0f, 0.0f, 0.0f};
  RomHalo mHalos[kHaloGroups][3];
  HashTab* mpSections = nullptr;

 private:
  MapCellMgr();
  ~MapCellMgr();
  MapCellMgr(const MapCellMgr&) = delete;
  MapCellMgr& operator=(const MapCellMgr&) = delete;

  void UpdateInt();
  void ReleaseAll();
  bool IsLoaded(u32 name) const;
  // The block of a slot when it is resolved and usable.
  AiMapHeader* Usable(int slot) const;
  static void Switch(s32 id, bool on, bool portals);
};
