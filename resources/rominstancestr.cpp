/*
 * Keeps trees of rom instances alive through references that parents hold on their children, which
 * are found by name among the stream entries. Resolve prepares a record, marks it resolved and
 * then takes its children; suspending or destroying the entry gives them back, and resuming takes
 * them again. Two bounded recursive walks support this: one counts what is still unresolved, the
 * other looks for loops before references are taken.
 */
#include "resources/rominstancestr.h"

#include "platform/os/os.h"
#include "resources/streammgr.h"

namespace {

constexpr int kMaxDepth = 64;       // deeper chains count as pending
constexpr int kMaxVisits = 100000;  // so a web of shared children cannot run away

// path[0..depth) holds the ancestors of the entry being visited, not every entry seen, so a child
// shared by two parents is not mistaken for a loop.
struct PendingWalk {
  const StreamDataEntry* path[kMaxDepth];
  int depth;
  int visits;
};

// Sums over paths, not distinct entries: if A lists B and C and both list an unresolved D, the
// result is 2. isReady relies only on zero.
int CountPending(const StreamDataEntry* e, PendingWalk* w) {
  if (!e || !e->Is(StreamDataEntry::kResolved)) return 1;
  if (w->depth >= kMaxDepth || ++w->visits > kMaxVisits) return 1;
  for (int i = 0; i < w->depth; ++i)
    if (w->path[i] == e) return 1;  // a loop of names never finishes resolving
  const be_u32* children = RomInstance_Children(static_cast<const RomInstance*>(e->GetData()));
  if (!children) return 0;
  w->path[w->depth++] = e;
  int pending = 0;
  for (u32 i = 0, n = children[0]; i < n; ++i)
    pending += CountPending(StreamMgr::FindEntry(children[1 + i], kStreamRomInstance), w);
  --w->depth;
  return pending;
}

// Whether `target` is `from` or one of its descendants among the entries there now.
bool Reaches(const StreamDataEntry* from, const StreamDataEntry* target, PendingWalk* w) {
  if (!from) return false;
  if (from == target) return true;
  if (!from->Is(StreamDataEntry::kResolved)) return false;
  if (w->depth >= kMaxDepth || ++w->visits > kMaxVisits) return false;
  for (int i = 0; i < w->depth; ++i)
    if (w->path[i] == from) return false;
  const be_u32* children = RomInstance_Children(static_cast<const RomInstance*>(from->GetData()));
  if (!children) return false;
  w->path[w->depth++] = from;
  bool found = false;
  for (u32 i = 0, n = children[0]; i < n && !found; ++i)
    found = Reaches(StreamMgr::FindEntry(children[1 + i], kStreamRomInstance), target, w);
  --w->depth;
  return found;
}

}  // namespace

int RomInstanceStr_CountPending(const RomInstanceStr* e) {
  PendingWalk w;
  w.depth = 0;
  w.visits = 0;
  return CountPending(e, &w);
}

RomInstanceStr::RomInstanceStr(unsigned crc, int cityData, unsigned priority)
    : StreamDataEntry(crc, kStreamRomInstance, cityData, priority) {}

RomInstanceStr* RomInstanceStr::Create(unsigned crc, int cityData, unsigned priority) {
  if (StreamDataEntry* found = Share(crc, kStreamRomInstance, cityData)) return static_cast<RomInstanceStr*>(found);
  RomInstanceStr* e = static_cast<RomInstanceStr*>(Keep(new RomInstanceStr(crc, cityData, priority)));
  if (e && e->Is(kFromDataset)) {
    e->SetFlags(kLoaded);
    e->ResolveEntry();
  }
  return e;
}

RomInstanceStr::~RomInstanceStr() { ReleaseChildren(); }

int RomInstanceStr::isReady() const { return RomInstanceStr_CountPending(this) == 0; }

void RomInstanceStr::Resolve(int reloaded) {
  ::RomInstance* ri = static_cast<::RomInstance*>(mpData);
  if (!ri) return;
  if (!Is(kFromDataset)) {
    if (const char* why = RomInstance_Check(ri, mSize)) {
      OSReport("RomInstanceStr: rom instance %08x is bad (%s), not used\n", mCrc, why);
      return;
    }
    RomInstance_SetEntryPointers(ri);
  }
  if (reloaded) return;
  // The flags come first because a data set child resolves inside Create and walks back through
  // this instance, and Reaches does not look past an unresolved entry. If A lists B and B lists A,
  // B finds the loop and takes no reference on A.
  SetFlags(kResolved | kReady);
  TakeChildren();
}

void RomInstanceStr::TakeChildren() {
  if (mChildrenTaken) return;
  const be_u32* children = RomInstance_Children(static_cast<::RomInstance*>(mpData));
  if (!children) return;
  // A child that holds this instance already (through its own children) would be held by it
  // in turn, and neither would ever go: such an instance takes no children at all.
  for (u32 i = 0, n = children[0]; i < n; ++i) {
    if ((u32)children[1 + i] == mCrc) continue;
    PendingWalk w;
    w.depth = 0;
    w.visits = 0;
    if (Reaches(StreamMgr::FindEntry(children[1 + i], kStreamRomInstance), this, &w)) {
      OSReport(
          "RomInstanceStr: rom instance %08x names %08x, which holds it already (a loop); its children are not "
          "taken\n",
          mCrc, (u32)children[1 + i]);
      return;
    }
  }
  // Set only once every child has passed the test, so the early return above leaves no half-taken
  // set to release.
  mChildrenTaken = true;
  for (u32 i = 0, n = children[0]; i < n; ++i) {
    if ((u32)children[1 + i] == mCrc) continue;  // its own child: no reference on itself
    // The entry is not kept: ReleaseChildren finds it again by name. A name listed twice goes
    // through Create twice and Delete twice.
    RomInstanceStr::Create(children[1 + i], 0, 0);
  }
}

void RomInstanceStr::ReleaseChildren() {
  // Suspending and then destroying runs this twice; the flag stops the second run from dropping
  // references already given back.
  if (!mChildrenTaken) return;
  mChildrenTaken = false;
  const be_u32* children = RomInstance_Children(static_cast<::RomInstance*>(mpData));
  if (!children) return;
  for (u32 i = 0, n = children[0]; i < n; ++i) {
    if ((u32)children[1 + i] == mCrc) continue;
    if (StreamDataEntry* child = StreamMgr::FindEntry(children[1 + i], kStreamRomInstance)) child->Delete(0);
  }
}

void RomInstanceStr::OnSuspend() { ReleaseChildren(); }

void RomInstanceStr::OnResume() { TakeChildren(); }
