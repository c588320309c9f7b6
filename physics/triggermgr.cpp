/*
 * Keeps the spheres of listeners and triggers as boxes in a private broadphase and turns pairs
 * that begin or end overlapping into enter and exit callbacks. Handles and boxes sit in parallel
 * packed arrays, so a handle's mIndex names both its slot and its box. Update reports the pairs of
 * all moved boxes together, while adding or removing one handle reports its pairs at once. Both
 * routes end in WalkEnters and the OwedExits batches, which allow callbacks to change handles
 * midway: enters compare stamps with sChanges, exits are paid before a handle changes. The manager
 * must exist before handles or listeners can be made.
 */
#include "physics/triggermgr.h"

#include <cstring>
#include <new>
#include <vector>

#include "components/gameplay/triggerlistenercalls.h"
#include "core/qorncrc32.h"
#include "physics/triggercomponent.h"
#include "platform/os/os.h"

// The position in this table is the bit number, so entries cannot be reordered or dropped: "heat"
// at index 2 is 0x00000004, and the empty names hold the places that put "enemies" at index 27,
// 0x08000000.
constexpr const char* TriggerMgr_apzParse[32] = {
    "person",
    "explosion",
    "heat",
    "fire",
    "vehiclepos",
    "sound_explosion",
    "rumble",
    "interact",
    "attract",
    "hotspot",
    "hotspot_cover",
    "worlddbentrycomponent",
    "grenade",
    "camerashake",
    "shockwave",
    "playercallback",
    "hammerthrow",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "enemies",
    "neutral",
    "ally",
    "player",
    "data",
};

namespace {

// Hashes the names at compile time, so the CRC table follows any change to the name table without
// being edited.
struct CrcTable {
  int v[32];
  constexpr CrcTable() : v() {
    for (int i = 0; i < 32; ++i) v[i] = (int)CrcExact(TriggerMgr_apzParse[i]);
  }
};
constexpr CrcTable kCrcs;

bool IsSeparator(char c) { return c == '|' || c == ',' || c == ' '; }

// Compares the n characters at a, which need no terminator, with the whole of b. Both lengths must
// agree: "hot" fails against "hotspot" at the final test, and "hotspot_cover" fails against
// "hotspot" when b runs out. Only the letters A to Z are folded.
bool SameIgnoringCase(const char* a, size_t n, const char* b) {
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (y == 0) return false;
    if (x >= 'A' && x <= 'Z') x = (char)(x + 0x20);
    if (y >= 'A' && y <= 'Z') y = (char)(y + 0x20);
    if (x != y) return false;
  }
  return b[n] == 0;
}

// The built-in table stands in while there is no manager, so filters can be parsed before Create
// and after Destroy.
const char* const* Names() {
  return TriggerMgr::spTriggerMgr ? TriggerMgr::spTriggerMgr->mpNames : TriggerMgr_apzParse;
}
const int* Crcs() { return TriggerMgr::spTriggerMgr ? TriggerMgr::spTriggerMgr->mpCrcs : TriggerMgr_apiParse; }

// Drops every pair that both began and ended during one update, one against one: boxes
// moved one after another can part and meet again (or meet and part) within the call,
// and what counts is the state before and after it.
void CancelOut(hkArray<hkBroadPhaseHandlePair>& began, hkArray<hkBroadPhaseHandlePair>& ended) {
  for (int i = 0; i < began.getSize();) {
    const hkBroadPhaseHandlePair p = began[i];
    int j = 0;
    // The two arrays may name the same pair in opposite order, so both orders count as a match.
    while (j < ended.getSize() &&
           !((ended[j].m_a == p.m_a && ended[j].m_b == p.m_b) || (ended[j].m_a == p.m_b && ended[j].m_b == p.m_a)))
      ++j;
    if (j == ended.getSize()) {
      ++i;
      continue;
    }
    // After a removal i stays where it is, because another pair now occupies that index.
    began.removeAtAndCopy(i);
    ended.removeAtAndCopy(j);
  }
}

}  // namespace

// Built from constants, so the table is filled before any dynamic initialiser of the program runs.
const int TriggerMgr_apiParse[32] = {
    kCrcs.v[0],  kCrcs.v[1],  kCrcs.v[2],  kCrcs.v[3],  kCrcs.v[4],  kCrcs.v[5],  kCrcs.v[6],  kCrcs.v[7],
    kCrcs.v[8],  kCrcs.v[9],  kCrcs.v[10], kCrcs.v[11], kCrcs.v[12], kCrcs.v[13], kCrcs.v[14], kCrcs.v[15],
    kCrcs.v[16], kCrcs.v[17], kCrcs.v[18], kCrcs.v[19], kCrcs.v[20], kCrcs.v[21], kCrcs.v[22], kCrcs.v[23],
    kCrcs.v[24], kCrcs.v[25], kCrcs.v[26], kCrcs.v[27], kCrcs.v[28], kCrcs.v[29], kCrcs.v[30], kCrcs.v[31],
};

const char* const* TriggerMgr_GetParseArrayString() { return TriggerMgr_apzParse; }
const int* TriggerMgr_GetParseArrayCrc32() { return TriggerMgr_apiParse; }

u32 TriggerMgrHkBroadPhaseHandle::sGroupMask = 0;
u32 TriggerMgrHkBroadPhaseHandle::sTripMask = 0;

TriggerMgr* TriggerMgr::spTriggerMgr = nullptr;
hkBroadPhase* TriggerMgr::spBroadPhase = nullptr;
hkBroadPhaseHandle* TriggerMgr::sapBroadPhaseObjects[kMaxHandles];
int TriggerMgr::scBroadPhaseObjects = 0;
hkAabb TriggerMgr::saAABBs[kMaxHandles];
MemPool TriggerMgr::sMemPoolListeners;
TriggerMgrHkBroadPhaseHandle* TriggerMgr::spHandleBlock = nullptr;
bool TriggerMgr::sHandlesFromKit = false;
u32 TriggerMgr::sChanges = 0;

// ---- Manager ------------------------------------------------------------------------------------

namespace {

// What the gameplay components reach of the listeners (valid for the program's life).
void HandOverGameplayListenerCalls() {
  static const GameplayTriggerListenerCalls calls = {
      [](const V_t* pos, float radius, TriggerCallback enter, TriggerCallback exit, void* user) {
        // These listeners get no touched list; their owners learn of triggers through the
        // callbacks alone.
        return TriggerListener::Create(pos, radius, enter, exit, user, nullptr, nullptr, 0);
      },
      [](TriggerListener* l) {
        if (TriggerMgr::spTriggerMgr) l->Destroy();  // the pool went with the manager
      },
      [](TriggerListener* l) { l->Add(); },
      [](TriggerListener* l) { l->Remove(); },
      [](TriggerListener* l, u32 mask) {
        // Entry 0 is the only one in use, as Create sets mNumMasks to 1. ApplyMasks may run exit
        // and enter callbacks before it returns.
        l->maMasks[0].pending = mask;
        l->ApplyMasks();
      },
      [](TriggerListener* l, const V_t* pos) {
        l->mPos = *pos;
        l->UpdateAABB();
      },
      [](const TriggerComponent* trigger) {
        V_t centre;
        trigger->GetPos(&centre);
        return centre;
      },
  };
  GameplayTriggerListeners_SetCalls(&calls);
}

}  // namespace

// The first successful call decides the masks and tables; later calls return the same manager and
// ignore their arguments.
TriggerMgr* TriggerMgr::Create(int groupMask, int tripMask, const char* const* names, const int* crcs) {
  if (spTriggerMgr) return spTriggerMgr;
  TriggerMgrHkBroadPhaseHandle::sGroupMask = (u32)groupMask;
  TriggerMgrHkBroadPhaseHandle::sTripMask = (u32)tripMask;
  TriggerMgr* m = new (std::nothrow) TriggerMgr(names ? names : TriggerMgr_apzParse, crcs ? crcs : TriggerMgr_apiParse);
  if (!m) {
    OSReport("TriggerMgr: no room for the manager\n");
    return nullptr;
  }
  // Nothing but the handles ever enters the private broadphase.
  spBroadPhase = new hkBroadPhase(kWorldSize, kMaxHandles);

  // The handles, one block of the kit's thread memory (host memory without the kit).
  const int bytes = (int)sizeof(TriggerMgrHkBroadPhaseHandle) * kMaxHandles;
  hkThreadMemory* thread = hkBaseSystem::getThreadMemory();
  void* block = thread ? thread->allocateChunk(bytes) : nullptr;
  // Remembers which allocator supplied the block, because Destroy must give it back to the same
  // one.
  sHandlesFromKit = block != nullptr;
  if (!block) block = hkHostAlloc((std::size_t)bytes);
  spHandleBlock = static_cast<TriggerMgrHkBroadPhaseHandle*>(block);
  for (int i = 0; i < kMaxHandles; ++i) {
    // The block is raw memory, so each handle is constructed in place. An m_id of 0 marks a handle
    // as outside the broadphase.
    TriggerMgrHkBroadPhaseHandle* h = new (&spHandleBlock[i]) TriggerMgrHkBroadPhaseHandle;
    h->m_id = 0;
    h->mKind = 0;
    h->mIndex = i;
    h->mpOwner = nullptr;
    h->mStamp = 0;
    sapBroadPhaseObjects[i] = h;
    saAABBs[i] = hkAabb{};
  }
  scBroadPhaseObjects = 0;
  sMemPoolListeners.Init(kMaxListeners, (int)sizeof(TriggerListener));
  // Published only once the broadphase, handles and pool are ready, since handle and listener
  // creation take this pointer as their go-ahead.
  spTriggerMgr = m;
  HandOverGameplayListenerCalls();
  return m;
}

void TriggerMgr::Destroy() {
  TriggerMgr* m = spTriggerMgr;
  if (!m) return;
  if (scBroadPhaseObjects) OSReport("TriggerMgr::Destroy: %d handles are still in use\n", scBroadPhaseObjects);
  // The broadphase is released while the handles it may still refer to exist; their block is freed
  // after it.
  spBroadPhase->removeReference();
  spBroadPhase = nullptr;
  const int bytes = (int)sizeof(TriggerMgrHkBroadPhaseHandle) * kMaxHandles;
  hkThreadMemory* thread = hkBaseSystem::getThreadMemory();
  if (sHandlesFromKit && thread)
    thread->deallocateChunk(spHandleBlock, bytes);
  else if (!sHandlesFromKit)
    hkHostFree(spHandleBlock);
  spHandleBlock = nullptr;
  for (hkBroadPhaseHandle*& h : sapBroadPhaseObjects) h = nullptr;
  scBroadPhaseObjects = 0;
  sMemPoolListeners.Destroy();
  spTriggerMgr = nullptr;
  delete m;
}

void TriggerMgr::Update(float dt) {
  // Written as a negated comparison so that a NaN time step is turned away along with zero and
  // negative ones.
  if (!spTriggerMgr || !(dt > 0.0f)) return;
  hkArray<hkBroadPhaseHandlePair> began, ended;
  spBroadPhase->updateAabbs(sapBroadPhaseObjects, saAABBs, scBroadPhaseObjects, began, ended);
  // Must come before the callbacks: a pair left in both arrays would get an enter and an exit
  // although its overlap did not change over the update.
  if (!began.isEmpty() && !ended.isEmpty()) CancelOut(began, ended);
  TriggerMgrHkBroadPhaseHandle::DoCallbacks(began, ended);
}

// For centre (1, 2, 3) and radius 0.5 the box runs from (0.5, 1.5, 2.5) to (1.5, 2.5, 3.5).
void TriggerMgr::SphereBox(hkAabb* box, const V_t& c, f32 r) {
  box->m_min.set(c.x - r, c.y - r, c.z - r, 0.0f);
  box->m_max.set(c.x + r, c.y + r, c.z + r, 0.0f);
}

// Cuts the text into words in place, without copying, and looks each one up in the name table.
// With the built-in names "Heat|fire, player" sets bits 2, 3 and 30, giving 0x4000000C. Null text
// gives 0.
u32 TriggerMgr::ParseCollisionFilterStr(const char* text) {
  if (!text) return 0;
  const char* const* names = Names();
  u32 mask = 0;
  for (const char* p = text; *p;) {
    if (IsSeparator(*p)) {
      ++p;
      continue;
    }
    // The word starts on a non-separator, so n ends at 1 or more and the outer loop always
    // advances.
    size_t n = 0;
    while (p[n] && !IsSeparator(p[n])) ++n;
    for (int bit = 0; bit < 32; ++bit) {
      if (names[bit] && names[bit][0] && SameIgnoringCase(p, n, names[bit])) {
        mask |= 1u << bit;
        break;
      }
    }
    p += n;
  }
  return mask;
}

u32 TriggerMgr::ParseCollisionFilterCrc32(const int* crcs, int count) {
  if (!crcs) return 0;
  const int* table = Crcs();
  u32 mask = 0;
  for (int i = 0; i < count; ++i)
    for (int bit = 0; bit < 32; ++bit)
      if (table[bit] == crcs[i]) {
        // The search stops at the first match, so a CRC that occurs more than once in the table
        // sets only its lowest bit.
        mask |= 1u << bit;
        break;
      }
  return mask;
}

// Writes whole names only; when one does not fit, the earlier ones stay as a terminated string.
// With the built-in names mask 0x5 gives "person|heat", 11 characters, which needs an outSize of
// 12.
void TriggerMgr::ParseCollisionFilterToStr(u32 mask, char* out, int outSize) {
  if (!out || outSize <= 0) return;
  const char* const* names = Names();
  int at = 0;
  out[0] = 0;
  for (int bit = 0; bit < 32; ++bit) {
    if (!(mask & (1u << bit))) continue;
    const char* name = names[bit] ? names[bit] : "";
    const int need = (at ? 1 : 0) + (int)std::strlen(name);
    // Equality is refused too, because the terminator needs one byte beyond the text.
    if (at + need >= outSize) {
      OSReport("TriggerMgr::ParseCollisionFilterToStr: the names of %08x do not fit in %d bytes, cut\n", mask, outSize);
      return;
    }
    if (at) out[at++] = '|';
    // The terminator is copied with each name, so the buffer is a valid string after every step.
    std::memcpy(out + at, name, std::strlen(name) + 1);
    at += (int)std::strlen(name);
  }
}

// ---- Handles ------------------------------------------------------------------------------------

TriggerMgrHkBroadPhaseHandle* TriggerMgrHkBroadPhaseHandle::Create(int kind, void* owner) {
  if (!TriggerMgr::spTriggerMgr) return nullptr;
  if (TriggerMgr::scBroadPhaseObjects >= TriggerMgr::kMaxHandles) {
    OSReport("TriggerMgrHkBroadPhaseHandle::Create: all %d handles are in use, refused\n", TriggerMgr::kMaxHandles);
    return nullptr;
  }
  // The slot just past the packed range holds a free handle, so taking one is a matter of raising
  // the count.
  const int i = TriggerMgr::scBroadPhaseObjects++;
  TriggerMgrHkBroadPhaseHandle* h = TriggerMgr::Handle(i);
  h->mKind = kind;
  h->mpOwner = owner;
  h->mIndex = i;
  // The new stamp is higher than the start of any enter walk under way, so pairs that walk holds
  // for this handle's previous use are skipped.
  h->mStamp = ++TriggerMgr::sChanges;
  // Clears the box left by the slot's previous user; the owner writes its own through GetAABB
  // before calling AddToBroadPhase.
  TriggerMgr::saAABBs[i] = hkAabb{};
  return h;
}

void TriggerMgrHkBroadPhaseHandle::Destroy() {
  RemoveFromBroadPhase();  // pays its owed exits too
  // A callback above may have destroyed this handle already.
  const int i = mIndex;
  // Freeing parks a handle at an index equal to the lowered count, which the first test catches;
  // going on would lower the count twice.
  if (i >= TriggerMgr::scBroadPhaseObjects || TriggerMgr::sapBroadPhaseObjects[i] != this) return;
  // Fills the gap with the last handle so the range stays packed. With 5 in use, freeing index 1
  // moves handle 4 and its box to slot 1, parks this one in slot 4 and leaves a count of 4.
  // Pointers to handles stay good, but their indices may change.
  const int last = --TriggerMgr::scBroadPhaseObjects;
  if (i != last) {
    TriggerMgrHkBroadPhaseHandle* moved = TriggerMgr::Handle(last);
    moved->mIndex = i;
    TriggerMgr::sapBroadPhaseObjects[i] = moved;
    TriggerMgr::saAABBs[i] = TriggerMgr::saAABBs[last];
  }
  // Parked just past the packed ones, ready to be taken again.
  TriggerMgr::sapBroadPhaseObjects[last] = this;
  mIndex = last;
  mpOwner = nullptr;
  mKind = 0;
  mStamp = ++TriggerMgr::sChanges;
}

void TriggerMgrHkBroadPhaseHandle::AddToBroadPhase() {
  if (m_id != 0 || !TriggerMgr::spBroadPhase) return;
  // Old exits run before new enters; otherwise a late exit could strike a trigger from the touched
  // list just after it was entered again.
  PayOwedExits(this, nullptr);
  hkArray<hkBroadPhaseHandlePair> began;
  if (!TriggerMgr::spBroadPhase->addObject(this, TriggerMgr::saAABBs[mIndex], began)) return;
  DoEnterCallbacks(began);
}

void TriggerMgrHkBroadPhaseHandle::RemoveFromBroadPhase() {
  // Also out of the broadphase, a handle may still owe the exits of a walk that took it out.
  PayOwedExits(this, nullptr);
  if (m_id == 0 || !TriggerMgr::spBroadPhase) return;
  hkArray<hkBroadPhaseHandlePair> ended;
  TriggerMgr::spBroadPhase->removeObject(this, ended);
  // Stamped before the exit callbacks, so that an enter walk further up the stack already sees
  // this handle as changed.
  mStamp = ++TriggerMgr::sChanges;
  DoExitCallbacks(ended);
}

hkAabb& TriggerMgrHkBroadPhaseHandle::GetAABB() { return TriggerMgr::saAABBs[mIndex]; }

void TriggerMgrHkBroadPhaseHandle::WalkEnters(const hkArray<hkBroadPhaseHandlePair>& pairs) {
  if (pairs.isEmpty()) return;
  // Handles changed from here on (by a callback) drop out of this walk: a handle taken out
  // has had its exits, one added again its enters.
  const u32 start = TriggerMgr::sChanges;
  for (int i = 0; i < pairs.getSize(); ++i) {
    TriggerMgrHkBroadPhaseHandle* a = static_cast<TriggerMgrHkBroadPhaseHandle*>(pairs[i].m_a);
    TriggerMgrHkBroadPhaseHandle* b = static_cast<TriggerMgrHkBroadPhaseHandle*>(pairs[i].m_b);
    // Two listeners or two triggers may overlap as well; such pairs have no callbacks.
    if (a->mKind == b->mKind) continue;
    TriggerMgrHkBroadPhaseHandle* lh = a->mKind == kListener ? a : b;
    TriggerMgrHkBroadPhaseHandle* th = a->mKind == kListener ? b : a;
    for (int e = 0;; ++e) {
      // Tested again for each mask entry, because the CallEnter before it may have removed, freed
      // or reused either handle. The owners are read only after this test, as a freed handle has a
      // null owner.
      if (lh->mStamp > start || th->mStamp > start || lh->mKind != kListener || th->mKind != kTrigger) break;
      TriggerListener* l = static_cast<TriggerListener*>(lh->mpOwner);
      if (e >= l->mNumMasks) break;
      TriggerComponent* t = static_cast<TriggerComponent*>(th->mpOwner);
      // One shared bit of each sort is needed. With group mask 0xF8000000 and trip mask
      // 0x0001FFFF, a listener of 0x40000001 and a trigger of 0x40000005 share 0x40000001 and
      // pass; a trigger of 0x40000004 shares only the group bit and is skipped.
      const u32 x = l->maMasks[e].active & t->mActiveMask;
      if (!(x & sGroupMask) || !(x & sTripMask)) continue;
      l->CallEnter(t);
    }
  }
}

// Exits are owed from the moment the broadphase drops a pair until its callbacks have run.
// The broadphase has forgotten such a pair, so nothing taking a handle out later would
// exit it again: when a callback changes or frees a handle (or destroys a listener) whose
// exits are still owed, they are paid first, with the masks the pair was made with. A
// trigger that left a listener therefore always leaves its touched list.
struct TriggerMgrHkBroadPhaseHandle::OwedExit {
  TriggerMgrHkBroadPhaseHandle* lh;
  TriggerMgrHkBroadPhaseHandle* th;
  u32 entries;  // the listener's mask entries still to exit, one bit each
};

// The exits of one batch of ended pairs, owed while it is on the stack.
struct TriggerMgrHkBroadPhaseHandle::OwedExits {
  // Settles which exits are due before any callback of this batch runs, so later mask changes
  // cannot alter them. A listener whose entries 0 and 2 match gets entries 5, binary 101. Pairs
  // with no matching entry are left out.
  explicit OwedExits(const hkArray<hkBroadPhaseHandlePair>& pairs) : outer(spOwed) {
    for (int i = 0; i < pairs.getSize(); ++i) {
      TriggerMgrHkBroadPhaseHandle* a = static_cast<TriggerMgrHkBroadPhaseHandle*>(pairs[i].m_a);
      TriggerMgrHkBroadPhaseHandle* b = static_cast<TriggerMgrHkBroadPhaseHandle*>(pairs[i].m_b);
      TriggerMgrHkBroadPhaseHandle* lh = a->mKind == kListener ? a : b;
      TriggerMgrHkBroadPhaseHandle* th = a->mKind == kListener ? b : a;
      if (lh->mKind != kListener || th->mKind != kTrigger) continue;
      const TriggerListener* l = static_cast<const TriggerListener*>(lh->mpOwner);
      const u32 mask = static_cast<const TriggerComponent*>(th->mpOwner)->mActiveMask;
      u32 entries = 0;
      for (int e = 0; e < l->mNumMasks; ++e) {
        const u32 x = l->maMasks[e].active & mask;
        if ((x & sGroupMask) && (x & sTripMask)) entries |= 1u << e;
      }
      if (entries) exits.push_back({lh, th, entries});
    }
    // Joins the chain last, when the list is complete. Batches live on the stack and nest as
    // callbacks cause further removals, so the destructor can simply restore outer.
    spOwed = this;
  }
  ~OwedExits() { spOwed = outer; }
  void PayAll() {
    for (OwedExit& o : exits) Pay(o);
  }

  // Filled only in the constructor; references into it therefore hold while callbacks run.
  std::vector<OwedExit> exits;
  OwedExits* outer;
};

TriggerMgrHkBroadPhaseHandle::OwedExits* TriggerMgrHkBroadPhaseHandle::spOwed = nullptr;

void TriggerMgrHkBroadPhaseHandle::Pay(OwedExit& o) {
  // Each entry is struck off before its callback runs; a callback that changes either
  // handle pays the rest of this pair itself, before the change.
  while (o.entries) {
    // Clears the lowest set bit: 5 becomes 4, then 0. A nested call for the same pair thus finds
    // only what is left and repeats nothing.
    o.entries &= o.entries - 1;
    // The owners are still set here, because a handle's Destroy pays its owed exits before it
    // clears mpOwner.
    static_cast<TriggerListener*>(o.lh->mpOwner)->CallExit(static_cast<TriggerComponent*>(o.th->mpOwner));
  }
}

// Searches every batch on the stack from the innermost outwards, since a handle can owe exits in
// several nested walks. The listener is compared only when given, so that a null argument cannot
// match the null owner of a freed handle.
void TriggerMgrHkBroadPhaseHandle::PayOwedExits(const TriggerMgrHkBroadPhaseHandle* h, const void* listener) {
  for (OwedExits* w = spOwed; w; w = w->outer)
    for (OwedExit& o : w->exits)
      if (o.entries && (o.lh == h || o.th == h || (listener && o.lh->mpOwner == listener))) Pay(o);
}

void TriggerMgrHkBroadPhaseHandle::DoEnterCallbacks(const hkArray<hkBroadPhaseHandlePair>& pairs) { WalkEnters(pairs); }

void TriggerMgrHkBroadPhaseHandle::DoExitCallbacks(const hkArray<hkBroadPhaseHandlePair>& pairs) {
  if (pairs.isEmpty()) return;
  OwedExits owed(pairs);
  owed.PayAll();
}

void TriggerMgrHkBroadPhaseHandle::DoCallbacks(const hkArray<hkBroadPhaseHandlePair>& began,
                                               const hkArray<hkBroadPhaseHandlePair>& ended) {
  // The ended pairs are owed while the enter callbacks run.
  OwedExits owed(ended);
  WalkEnters(began);
  // Pairs already paid during the enter callbacks have entries of 0 and are passed over.
  owed.PayAll();
}

// ---- Listeners ----------------------------------------------------------------------------------

TriggerListener* TriggerListener::Create(const V_t* pos, float radius, TriggerCallback enter, TriggerCallback exit,
                                         void* user, TriggerComponent** list, int* count, int capacity) {
  if (!TriggerMgr::spTriggerMgr) return nullptr;
  TriggerListener* l = static_cast<TriggerListener*>(TriggerMgr::sMemPoolListeners.AllocDataPage());
  if (!l) {
    OSReport("TriggerListener::Create: all %d listeners are in use, refused\n", TriggerMgr::kMaxListeners);
    return nullptr;
  }
  // The pool record has no constructor, so each field is set by hand here; a new field needs its
  // line too.
  l->mPos = pos ? *pos : V_t{0.0f, 0.0f, 0.0f};
  // A radius of 0.05 becomes 0.1, and so does NaN, as its comparison fails.
  l->mRadius = radius > TriggerMgr::kMinRadius ? radius : TriggerMgr::kMinRadius;
  l->mpHandle = nullptr;
  l->mpEnter = enter;
  l->mpExit = exit;
  l->mpUser = user;
  l->mpList = list;
  l->mpCount = list ? count : nullptr;
  l->mCapacity = list && count && capacity > 0 ? capacity : 0;
  // With all masks 0 the listener matches no trigger until pending masks are written and
  // ApplyMasks has run.
  for (Mask& m : l->maMasks) m = Mask{0, 0};
  l->mNumMasks = 1;
  return l;
}

void TriggerListener::Add() {
  if (mpHandle) return;
  TriggerMgrHkBroadPhaseHandle* h = TriggerMgrHkBroadPhaseHandle::Create(TriggerMgrHkBroadPhaseHandle::kListener, this);
  if (!h) return;
  // Stored before the handle enters the broadphase, so that an enter callback calling Remove or
  // Destroy finds it.
  mpHandle = h;
  // The box must be written first, because AddToBroadPhase begins pairs from what the slot holds.
  TriggerMgr::SphereBox(&h->GetAABB(), mPos, mRadius);
  h->AddToBroadPhase();
}

void TriggerListener::Remove() {
  TriggerMgrHkBroadPhaseHandle* h = mpHandle;
  if (!h) return;
  // Cleared before the exit callbacks run, so a callback that calls Remove again finds nothing to
  // do.
  mpHandle = nullptr;
  h->Destroy();
}

void TriggerListener::UpdateAABB() {
  if (mpHandle) TriggerMgr::SphereBox(&mpHandle->GetAABB(), mPos, mRadius);
}

void TriggerListener::Destroy() {
  Remove();
  // Called back while its own removal walks, it still owes that walk's exits.
  TriggerMgrHkBroadPhaseHandle::PayOwedExits(nullptr, this);
  // Last, because the exits above still use this record.
  TriggerMgr::sMemPoolListeners.DeletePage(this);
}

void TriggerListener::ApplyMasks() {
  TriggerMgrHkBroadPhaseHandle* h = mpHandle;
  // Runs while the old active masks are in place, since they decide which exits are due.
  if (h) h->RemoveFromBroadPhase();
  for (Mask& m : maMasks) m.active = m.pending;
  // A callback above may have taken the listener out meanwhile.
  if (h && mpHandle == h) h->AddToBroadPhase();
}

void TriggerListener::CallEnter(TriggerComponent* trigger) {
  // A full list does not hold back the callback; the trigger is just not recorded. The list is
  // updated first, so the callback already sees the trigger in it.
  if (mpList && *mpCount >= 0 && *mpCount < mCapacity) mpList[(*mpCount)++] = trigger;
  if (mpEnter) mpEnter(trigger, mpUser);
}

void TriggerListener::CallExit(TriggerComponent* trigger) {
  if (mpList) {
    // The caller owns the count and may have raised it, so the search is held within the capacity.
    const int n = *mpCount < mCapacity ? *mpCount : mCapacity;
    for (int i = 0; i < n; ++i) {
      if (mpList[i] != trigger) continue;
      // The last entry fills the gap, so order is not kept: removing A from A, B, C leaves C, B. A
      // trigger entered through two mask entries is listed twice, and each exit takes out one.
      mpList[i] = mpList[n - 1];
      *mpCount = n - 1;
      break;
    }
  }
  if (mpExit) mpExit(trigger, mpUser);
}
