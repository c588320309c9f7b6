/*
 * Keeps two ordered lists of pieces and answers nearest-piece queries by running each candidate's
 * own TestPoint. Pieces reach the lists through the table of calls that Create puts in
 * PathISectInterface::spRegistry. The static calls check mpMgr first, so they do nothing while no
 * registry exists. The lists hold plain pointers and own no piece, so a piece must be removed
 * before its memory goes.
 */
#include "physics/pathmgr.h"

#include <cstring>
#include <new>

#include "anim/animtrack.h"
#include "core/dynarray.h"
#include "physics/pathisectinterface.h"
#include "platform/os/os.h"

PathMgr* PathMgr::mpMgr = nullptr;

namespace {

DynArray* NewList() {
  DynArray* list = DynArray_New((int)sizeof(PathISectInterface*));
  // Failing to reserve the room is only reported; the list is still returned and used.
  if (list && !DynArray_Grow(list, PathMgr::kInitialEntries))
    OSReport("PathMgr - Error, no room for %d entries: the list grows as pieces come\n", PathMgr::kInitialEntries);
  return list;
}

void Append(DynArray* list, PathISectInterface* piece, const char* what) {
  if (!list || !piece) return;
  // The element added is the pointer itself, hence the address of the local.
  if (!DynArray_Add(list, &piece)) OSReport("PathMgr::Add%s - Error, no memory: the piece is not registered\n", what);
}

PathISectInterface* At(const DynArray* list, int i) {
  return *static_cast<PathISectInterface**>(DynArray_Element(list, i));
}

// Removes the first occurrence, keeping the order of the others (ties go by it). 1 when it
// was there.
int RemoveFrom(DynArray* list, const PathISectInterface* piece) {
  const int n = list ? DynArray_NumElements(list) : 0;
  for (int i = 0; i < n; ++i) {
    if (At(list, i) != piece) continue;
    auto* slots = static_cast<PathISectInterface**>(list->data);
    // Closes the gap: with five entries and a match at index 1, the three behind it move down one
    // slot.
    std::memmove(slots + i, slots + i + 1, sizeof(*slots) * (size_t)(n - 1 - i));
    --list->count;
    return 1;
  }
  return 0;
}

// Tests the list's pieces in order; a hit replaces the best one when it is the first or
// strictly nearer.
void Search(const DynArray* list, const V_t* point, int kind, PathISectInterface*& best, float& bestDistance,
            V_t& bestPoint) {
  // The best hit so far comes in and goes out by reference, so a second call on another list goes
  // on from the first one's result. A missing list counts as empty.
  const int n = list ? DynArray_NumElements(list) : 0;
  for (int i = 0; i < n; ++i) {
    PathISectInterface* piece = At(list, i);
    if (kind != PathMgr::kAnyKind && piece->GetType() != kind) continue;
    V_t candidate = {0, 0, 0};
    float distance = 0.0f;
    if (!piece->TestPoint(point, &candidate, &distance)) continue;
    // The best pointer is tested first because bestDistance means nothing before the first hit;
    // its starting zero would beat every candidate.
    if (best && !(distance < bestDistance)) continue;
    best = piece;
    bestDistance = distance;
    bestPoint = candidate;
  }
}

// What the pieces are handed: the registry's own calls.
const PathRegistryCalls kRegistryCalls = {PathMgr::AddPath, PathMgr::AddSurface, PathMgr::AddRope,
                                          PathMgr::RemoveInterface, PathMgr::Margin};

}  // namespace

void PathMgr::Create() {
  // The table is handed over even when the registry already exists or can't be allocated; the
  // calls in it cope with a null mpMgr.
  PathISectInterface::spRegistry = &kRegistryCalls;
  if (mpMgr) return;
  mpMgr = new (std::nothrow) PathMgr;
  if (!mpMgr) {
    OSReport("PathMgr::Create - Error, no memory for the registry\n");
    return;
  }
  mpMgr->mpPaths = NewList();
  mpMgr->mpSurfaces = NewList();
}

void PathMgr::Destroy() {
  if (!mpMgr) return;
  // Only the arrays go. The table stays in spRegistry, so a piece destroyed after this still calls
  // RemoveInterface, which returns at once.
  if (mpMgr->mpPaths) DynArray_Delete(mpMgr->mpPaths);
  if (mpMgr->mpSurfaces) DynArray_Delete(mpMgr->mpSurfaces);
  delete mpMgr;
  mpMgr = nullptr;
}

void PathMgr::Update(float) {}

void PathMgr::Render() {}

void PathMgr::AddPath(PathISectInterface* path, const AnimTrack*, PathISectInterface*, PathISectInterface*) {
  if (mpMgr) Append(mpMgr->mpPaths, path, "Path");
}

void PathMgr::AddSurface(PathISectInterface* surface) {
  if (mpMgr) Append(mpMgr->mpSurfaces, surface, "Surface");
}

void PathMgr::AddRope(PathISectInterface* rope) {
  if (mpMgr) Append(mpMgr->mpPaths, rope, "Rope");
}

void PathMgr::RemoveInterface(PathISectInterface* piece) {
  if (!mpMgr) return;
  // The surfaces are searched only when the paths did not hold the piece, so one call removes one
  // entry at most.
  if (!RemoveFrom(mpMgr->mpPaths, piece)) RemoveFrom(mpMgr->mpSurfaces, piece);
}

PathISectInterface* PathMgr::ISect(const V_t* point, float* distance, V_t* nearest, int kind) {
  if (!mpMgr || !point) return nullptr;
  const bool paths = kind == kAnyKind || (u32)kind == kTypeSwingRope;
  const bool surfaces = kind == kAnyKind || (u32)kind == kTypeClimbable;
  PathISectInterface* best = nullptr;
  float bestDistance = 0.0f;
  V_t bestPoint = {0, 0, 0};
  // Paths go first, so a surface at exactly the same distance as a path loses to it.
  if (paths) Search(mpMgr->mpPaths, point, kind, best, bestDistance, bestPoint);
  if (surfaces) Search(mpMgr->mpSurfaces, point, kind, best, bestDistance, bestPoint);
  if (best) {
    // Both outputs are optional and keep their old values when nothing was hit.
    if (distance) *distance = bestDistance;
    if (nearest) *nearest = bestPoint;
  }
  return best;
}

PathISectInterface* PathMgr::ISectTimed(const V_t* point, int type, float* time) {
  // A null point or a missing registry gives a null list, which the count below turns into an
  // empty search.
  const DynArray* list = mpMgr && point ? mpMgr->mpPaths : nullptr;
  const int n = list ? DynArray_NumElements(list) : 0;
  PathISectInterface* best = nullptr;
  float bestDistance = 0.0f, bestTime = 0.0f;
  for (int i = 0; i < n; ++i) {
    PathISectInterface* piece = At(list, i);
    // The type is compared as it is: unlike in ISect, kAnyKind is no wildcard here. Ropes share
    // this list and pass if their type matches.
    if (piece->GetType() != type) continue;
    float t = 0.0f, distance = 0.0f;
    if (!piece->TestPoint(point, &t, &distance)) continue;
    if (best && !(distance < bestDistance)) continue;
    best = piece;
    bestDistance = distance;
    bestTime = t;
  }
  if (best && time) *time = bestTime;
  return best;
}

void PathMgr::Calc(const AnimTrack* track, const Mtx_t* matrix, float time, unsigned short* cursor, V_t* out) {
  PathISectInterface::Calc(track, matrix, time, cursor, out);
}
