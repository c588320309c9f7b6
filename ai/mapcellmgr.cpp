/*
 * Keeps the AI map blocks around the player in a set of slots and finds the block for a position
 * or an id. In a frame, UpdateInt resolves the blocks that have arrived, steps the queued
 * requests, then picks the player's block; when that changes, it releases blocks the new one does
 * not name and asks for the missing ones. Switch changes go to the persistence store as well as to
 * the loaded blocks, so that a block resolved later picks them up. Create has to run first:
 * without a manager the lookups return null and requests are refused.
 */
#include "ai/mapcellmgr.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "ai/maproad.h"
#include "components/gameplay/aimapctrlcomponent.h"
#include "core/guest.h"
#include "core/qornhash.h"
#include "objects/persistencemgr.h"
#include "platform/os/os.h"
#include "platform/os/reportfile.h"
#include "player/playermgr.h"
#include "render/halomgr.h"
#include "resources/aimapstr.h"
#include "resources/streammgr.h"
#include "script/dscriptmgr.h"
#include "script/vm.h"

MapCellMgr* MapCellMgr::spMapCellMgr = nullptr;
MemPool MapCellMgr::sMemPoolRequest;

namespace {

// The "halodesc" records of the three halos of each group.
constexpr u32 kHaloDescs[3] = {0xF2F2E832, 0xDF007B55, 0xD4F41068};

NomvexClassTable gAiMapClass;

// The objects' walking-map switches open and close portals here.
[[maybe_unused]] const bool kPortalSwitchesHanded = (AiMapCtrlComponent_pActivatePortal = MapCellMgr::ActivatePortal,
                                                     AiMapCtrlComponent_pDeactivatePortal = MapCellMgr::DeactivatePortal,
                                                     true);

// Both ends of the box count as inside, so a point on the face between two cells lies in both and
// the order of search decides.
bool BoxHolds(const AiMapHeader* b, const V_t* p) {
  return p->x >= b->box[0] && p->y >= b->box[1] && p->z >= b->box[2] && p->x <= b->box[3] && p->y <= b->box[4] &&
         p->z <= b->box[5];
}

// Stored big-endian, as LookupSwitch reads it. Without room the change still reaches the loaded
// blocks through Switch, but a block resolved later will not see it.
void StoreSwitch(s32 id, u32 value) {
  u32 key;
  PersistenceMgr* store = Persistence_StoreFor((u32)id, 0, &key);
  void* p = store ? store->Save(key, 4) : nullptr;
  if (p)
    be_store<u32>(p, value);
  else
    OSReport("MapCellMgr: no room to keep switch %08x in the mission's persistence\n", (u32)id);
}

// A native's persistence id: the payload of its second argument as it stands.
bool ScriptId(int nargs, const char* method, s32* id) {
  if (nargs < 2) {
    VM::Error("*** MapCellMgr::%s - Error, no persistence id given ***\n", method);
    return false;
  }
  *id = (s32)VM::mpStack[1].payload;
  return true;
}

template <void (*kOperation)(s32)>
void Native(int nargs, int result, const char* method) {
  // Set before the argument check, so that a call without an id also ends with nil.
  VM::ReturnNil(result);
  s32 id;
  if (ScriptId(nargs, method, &id)) kOperation(id);
}

void FillClass(VM::VMObject* table) {
  DScriptMgr::AddClassFunction(
      table, "area_activateportal", "aimap_area_activateportal", 2,
      [](int n, int r) { Native<MapCellMgr::ActivatePortal>(n, r, "area_activateportal"); }, nullptr);
  DScriptMgr::AddClassFunction(
      table, "area_deactivateportal", "aimap_area_deactivateportal", 2,
      [](int n, int r) { Native<MapCellMgr::DeactivatePortal>(n, r, "area_deactivateportal"); }, nullptr);
  DScriptMgr::AddClassFunction(
      table, "road_activatesection", "aimap_road_activatesection", 2,
      [](int n, int r) { Native<MapCellMgr::ActivateRoadSection>(n, r, "road_activatesection"); }, nullptr);
  DScriptMgr::AddClassFunction(
      table, "road_deactivatesection", "aimap_road_deactivatesection", 2,
      [](int n, int r) { Native<MapCellMgr::DeactivateRoadSection>(n, r, "road_deactivatesection"); }, nullptr);
}

}  // namespace

// ---- Requests ------------------------------------------------------------------------------

MapReqBase::~MapReqBase() { MapCellMgr::RemoveMapRequest(this); }

// A success is handed out once: the flags are cleared, and the next call gives false until the
// request is done again. A failed request keeps its flags.
bool MapReqBase::GetResult() {
  if (!(mStatus & kStatusDone) || (mStatus & kStatusFailed)) return false;
  mStatus &= (u8) ~(kStatusDone | kStatusFailed);
  return true;
}

// ---- Life ----------------------------------------------------------------------------------

MapCellMgr::MapCellMgr() {
  sMemPoolRequest.Init(kRequestPages, kRequestPageSize);
  mpSections = HashTab_New(kSectionBuckets);
  std::memset(mHalos, 0, sizeof mHalos);
  for (auto& group : mHalos) {
    for (int k = 0; k < 3; ++k) {
      group[k].alpha = 0.0f;
      group[k].desc = kHaloDescs[k];
      // HaloMgr is given an address inside this object, so the destructor has to take the halos
      // out again.
      HaloMgr::AddHalo(&group[k], nullptr, nullptr);
    }
  }
  if (VM::IsCreated()) {
    if (VM::VMObject* table = gAiMapClass.Get(FillClass)) {
      VM::VarType value;
      VM::SetObject(&value, table);
      VM::SetVar(kScriptClassCrc, &value);
    }
  }
}

MapCellMgr::~MapCellMgr() {
  ReleaseAll();
  while (mNumRequests) mpRequests[--mNumRequests]->mQueued = 0;
  if (mpSections) {
    // The inner tables still registered go with the registry.
    HashTab_Call(
        mpSections, [](HashTab*, u32, void* inner, void*) { HashTab_Delete(static_cast<HashTab*>(inner)); }, nullptr);
    // The outer table goes last, since the call above still walks it to reach the inner ones.
    HashTab_Delete(mpSections);
  }
  sMemPoolRequest.Destroy();
  for (auto& group : mHalos) {
    for (RomHalo& h : group) HaloMgr::RemoveHalo(&h);
  }
  gAiMapClass.Destroy();
}

MapCellMgr* MapCellMgr::Create() {
  if (!spMapCellMgr) spMapCellMgr = new (std::nothrow) MapCellMgr;
  if (!spMapCellMgr) OSReport("MapCellMgr - Error, no memory for the AI map cells\n");
  return spMapCellMgr;
}

void MapCellMgr::Destroy() {
  MapCellMgr* m = spMapCellMgr;
  // Cleared before the delete, so that static calls made during destruction find no manager rather
  // than one half taken down.
  spMapCellMgr = nullptr;
  delete m;
}

void MapCellMgr::ReleaseAll() {
  while (mNumBlocks) {
    AiMapStr* e = mpBlocks[--mNumBlocks];
    mpBlocks[mNumBlocks] = nullptr;
    e->Delete(0);
  }
  // Without a current slot, ValidateMapCell goes back to waiting for a single start block.
  mCurrent = -1;
}

// True as soon as a slot holds the entry, even before its data has arrived, which keeps UpdateInt
// from asking for it twice.
bool MapCellMgr::IsLoaded(u32 name) const {
  for (int i = 0; i < mNumBlocks; ++i) {
    if (mpBlocks[i]->GetCrc() == name) return true;
  }
  return false;
}

// Gives null for a block still on its way or rejected at resolution, so the lookups pass over it.
// The slot has to be below mNumBlocks.
AiMapHeader* MapCellMgr::Usable(int slot) const {
  const AiMapStr* e = mpBlocks[slot];
  if (!e->Is(StreamDataEntry::kResolved) || e->mEmpty) return nullptr;
  return static_cast<AiMapHeader*>(e->GetData());
}

// ---- Frame ---------------------------------------------------------------------------------

void MapCellMgr::Update(float) {
  if (spMapCellMgr) spMapCellMgr->UpdateInt();
}

void MapCellMgr::UpdateInt() {
  const V_t* player = PlayerMgr::GetPos(0);
  mViewer = player ? *player : V_t{0.0f, 0.0f, 0.0f};

  // Resolving comes first, so that blocks which arrived since the last frame already serve the
  // requests and the choice of cell below.
  for (int i = 0; i < mNumBlocks; ++i) {
    AiMapStr* e = mpBlocks[i];
    if (!e->Is(StreamDataEntry::kLoaded) || e->Is(StreamDataEntry::kResolved) || !e->GetData()) continue;
    // Lines about a bad block name its stream file and the block.
    char where[160];
    std::snprintf(where, sizeof where, "%s, block %08x", StreamMgr::FileName(e->GetFile()), e->GetCrc());
    ReportFileScope file(where);
    e->mEmpty = MapArea_ResolveBlock(static_cast<AiMapHeader*>(e->GetData()), e->GetSize(), LookupSwitch) ? 0 : 1;
    // Set for a rejected block too, or it would be checked and reported again in the next frame;
    // mEmpty keeps its contents from being used.
    e->SetFlags(StreamDataEntry::kResolved);
  }

  if (mNumRequests) {
    // An even share, rounded down. Finished requests that are still queued count in the division
    // for this frame.
    const int budget = kStepsPerFrame / mNumRequests;
    for (int i = 0; i < mNumRequests;) {
      MapReqBase* r = mpRequests[i];
      if (r->IsDone()) {
        r->mQueued = 0;
        // The last request moves into the gap, so i stays where it is to look at that one next.
        mpRequests[i] = mpRequests[--mNumRequests];
        mpRequests[mNumRequests] = nullptr;
      } else {
        r->Update(budget);
        ++i;
      }
    }
  }

  const int now = ValidateMapCell(&mViewer);
  // The neighbours were dealt with when this block became current. This also covers -1 on both
  // sides, while the start block is on its way.
  if (now == mCurrent) return;
  // The current block lost its resolved state (its memory was lent out): wait until it is
  // resolved again rather than releasing everything around it.
  if (now < 0) return;
  mCurrent = now;
  const AiMapHeader* current = static_cast<const AiMapHeader*>(mpBlocks[mCurrent]->GetData());
  // A rejected block has no neighbour list to go by, so the other blocks are all released.
  const be_u32* names = mpBlocks[mCurrent]->mEmpty ? nullptr : current->neighbours.get();
  const u32 numNames = names ? (u32)current->numNeighbours : 0;

  for (int i = 0; i < mNumBlocks;) {
    bool keep = i == mCurrent;
    for (u32 k = 0; !keep && k < numNames; ++k) keep = names[k] == mpBlocks[i]->GetCrc();
    if (keep) {
      ++i;
      continue;
    }
    mpBlocks[i]->Delete(0);
    const int last = --mNumBlocks;
    mpBlocks[i] = mpBlocks[last];
    mpBlocks[last] = nullptr;
    // Keeps mCurrent on its block when that is the one moved: with four blocks, current slot 3 and
    // slot 1 dropped, the block goes from 3 to 1 and mCurrent becomes 1.
    if (last == mCurrent) mCurrent = i;
  }

  for (u32 k = 0; k < numNames; ++k) {
    const u32 name = names[k];
    if (IsLoaded(name)) continue;
    if (mNumBlocks >= kMaxBlocks) {
      OSReport("MapCellMgr: block %08x names more neighbours than the %d slots hold; the rest stay unloaded\n",
               mpBlocks[mCurrent]->GetCrc(), kMaxBlocks - 1);
      break;
    }
    AiMapStr* e = AiMapStr::Create(name, 0);
    if (!e) continue;
    // An entry marked missing would take up a slot for nothing. The name is tried again when a
    // later current block lists it.
    if (e->Is(StreamDataEntry::kMissing)) {
      e->Delete(0);
      continue;
    }
    mpBlocks[mNumBlocks++] = e;
  }
}

// Leaves one block, which ValidateMapCell picks once it is resolved, without testing its box. If
// the entry cannot be had, the manager stays empty until the next call.
void MapCellMgr::SetStartCellID(u32 name) {
  MapCellMgr* m = spMapCellMgr;
  if (!m) return;
  m->ReleaseAll();
  AiMapStr* e = AiMapStr::Create(name, 0);
  if (!e) return;
  if (e->Is(StreamDataEntry::kMissing)) {
    e->Delete(0);
    return;
  }
  m->mpBlocks[m->mNumBlocks++] = e;
}

int MapCellMgr::ValidateMapCell(const V_t* pos) {
  const MapCellMgr* m = spMapCellMgr;
  if (!m) return -1;
  if (m->mCurrent < 0) return m->mNumBlocks == 1 && m->mpBlocks[0]->Is(StreamDataEntry::kResolved) ? 0 : -1;
  if (!m->mpBlocks[m->mCurrent]->Is(StreamDataEntry::kResolved)) return -1;
  // The current block is tried first, so that the choice does not flip between blocks whose boxes
  // touch or overlap.
  if (const AiMapHeader* b = m->Usable(m->mCurrent); b && BoxHolds(b, pos)) return m->mCurrent;
  for (int i = 0; i < m->mNumBlocks; ++i) {
    if (i == m->mCurrent) continue;
    if (const AiMapHeader* b = m->Usable(i); b && BoxHolds(b, pos)) return i;
  }
  // Outside all usable boxes the current block stays, so leaving the mapped space does not release
  // its neighbours.
  return m->mCurrent;
}

// ---- Requests --------------------------------------------------------------------------------

bool MapCellMgr::AddMapRequest(MapReqBase* request) {
  MapCellMgr* m = spMapCellMgr;
  if (!m || !request || m->mNumRequests >= kMaxRequests) return false;
  if (request->mQueued) return true;
  // The queue holds a bare pointer and does not own the request; ~MapReqBase takes it out before
  // the memory goes.
  m->mpRequests[m->mNumRequests++] = request;
  request->mQueued = 1;
  return true;
}

void MapCellMgr::RemoveMapRequest(MapReqBase* request) {
  MapCellMgr* m = spMapCellMgr;
  if (!m || !request) return;
  for (int i = 0; i < m->mNumRequests; ++i) {
    if (m->mpRequests[i] != request) continue;
    // The last entry fills the gap, so requests do not keep their order.
    m->mpRequests[i] = m->mpRequests[--m->mNumRequests];
    m->mpRequests[m->mNumRequests] = nullptr;
    request->mQueued = 0;
    return;
  }
}

// ---- Lookups ---------------------------------------------------------------------------------

AiMapHeader* MapCellMgr::GetCell(const V_t* pos) {
  const MapCellMgr* m = spMapCellMgr;
  if (!m || !pos) return nullptr;
  // The first slot whose box holds the point wins, with no preference for the current block.
  for (int i = 0; i < m->mNumBlocks; ++i) {
    if (AiMapHeader* b = m->Usable(i); b && BoxHolds(b, pos)) return b;
  }
  return nullptr;
}

AiMapHeader* MapCellMgr::GetCell(u32 id) {
  const MapCellMgr* m = spMapCellMgr;
  if (!m) return nullptr;
  for (int i = 0; i < m->mNumBlocks; ++i) {
    // The index bits are masked off, so a full sector id works: 0x00030005 finds cell 0x00030000.
    if (AiMapHeader* b = m->Usable(i); b && b->cellId == (id & kAiMapCellMask)) return b;
  }
  return nullptr;
}

AiMapHeader* MapCellMgr::GetBlock(int slot) {
  const MapCellMgr* m = spMapCellMgr;
  return m && slot >= 0 && slot < m->mNumBlocks && m->mpBlocks[slot] ? m->Usable(slot) : nullptr;
}

MapAreaData* MapCellMgr::GetCellArea(u32 id) {
  const AiMapHeader* b = GetCell(id);
  MapAreaData* area = b ? b->area.get() : nullptr;
  return area && area->numSectors != 0 ? area : nullptr;
}

namespace {
MapRoadData* RoadOf(const AiMapHeader* b) {
  MapRoadData* road = b ? b->road.get() : nullptr;
  return road && road->inUse != 0 ? road : nullptr;
}
}  // namespace

MapRoadData* MapCellMgr::GetCellRoad(const V_t* pos) { return RoadOf(GetCell(pos)); }
MapRoadData* MapCellMgr::GetCellRoad(u32 id) { return RoadOf(GetCell(id)); }

// ---- Switches --------------------------------------------------------------------------------

int MapCellMgr::LookupSwitch(u32 id, u32* value) {
  u32 key;
  PersistenceMgr* store = Persistence_StoreFor(id, 0, &key);
  const void* p = store ? store->Load(key) : nullptr;
  // A block too small for the value (from a foreign save image) counts as none.
  if (!p || static_cast<const PersistenceRecord*>(p)[-1].size < 4) return 0;
  *value = be_load<u32>(p);
  return 1;
}

void MapCellMgr::PersistenceUpdate() {
  MapCellMgr* m = spMapCellMgr;
  if (!m) return;
  for (int i = 0; i < m->mNumBlocks; ++i) {
    if (AiMapHeader* b = m->Usable(i)) {
      // Unlike at resolution, openMissing is set, so a portal closed earlier opens when the store
      // holds no value for it.
      MapArea_ApplySwitches(b, LookupSwitch, true);
      MapRoad_ApplySwitches(b, LookupSwitch, true);
    }
  }
}

void MapCellMgr::Switch(s32 id, bool on, bool portals) {
  // Stored before the manager is looked at, so the change is kept even when no blocks are loaded.
  StoreSwitch(id, on ? 1 : 0);
  MapCellMgr* m = spMapCellMgr;
  if (!m) return;
  for (int i = 0; i < m->mNumBlocks; ++i) {
    AiMapHeader* b = m->Usable(i);
    if (!b) continue;
    if (portals)
      MapArea_SwitchPortals(b, (u32)id, on);
    else
      MapRoad_SwitchSections(b, (u32)id, on);
  }
}

void MapCellMgr::ActivatePortal(s32 id) { Switch(id, true, true); }
void MapCellMgr::DeactivatePortal(s32 id) { Switch(id, false, true); }
void MapCellMgr::ActivateRoadSection(s32 id) { Switch(id, true, false); }
void MapCellMgr::DeactivateRoadSection(s32 id) { Switch(id, false, false); }

// ---- Section registry ------------------------------------------------------------------------

void MapCellMgr::HashSectionAdd(ActionDriveSection* action, u32 section) {
  MapCellMgr* m = spMapCellMgr;
  if (!m || !m->mpSections || !action) return;
  HashTab* inner = static_cast<HashTab*>(HashTab_Find(m->mpSections, section));
  if (!inner) {
    inner = HashTab_New(kActionBuckets);
    if (!inner) return;
    HashTab_Insert(m->mpSections, section, inner);
    // Looks the table up again to see whether the insert took; if not, nothing would be left
    // pointing to the new table to free it.
    if (HashTab_Find(m->mpSections, section) != inner) {
      HashTab_Delete(inner);
      return;
    }
  }
  HashTab_Insert(inner, toGuest(action), action);
}

void MapCellMgr::HashSectionRem(ActionDriveSection* action, u32 section) {
  MapCellMgr* m = spMapCellMgr;
  if (!m || !m->mpSections || !action) return;
  HashTab* inner = static_cast<HashTab*>(HashTab_Find(m->mpSections, section));
  if (!inner) return;
  HashTab_Remove(inner, toGuest(action));
  // The inner table goes with its last action, so HashSectionGet gives null for a section without
  // actions rather than an empty table.
  if (HashTab_NumEntries(inner) != 0) return;
  HashTab_Delete(inner);
  HashTab_Remove(m->mpSections, section);
}

// The registry keeps ownership. A returned table must not be held across HashSectionRem, which may
// delete it.
HashTab* MapCellMgr::HashSectionGet(u32 section) {
  const MapCellMgr* m = spMapCellMgr;
  return m && m->mpSections ? static_cast<HashTab*>(HashTab_Find(m->mpSections, section)) : nullptr;
}
