// The registry of paths, surfaces and ropes: the traversal geometry registers here so that
// the player can ask which piece is nearest to a point near the hero's hands, and where.
// Paths and ropes share one list, surfaces have another; both keep the order of
// registration, which settles ties. The game-flow root creates it with a level's world
// managers; its frame and drawing do nothing. Main thread only.
#pragma once
#include "core/qornmath.h"
#include "core/types.h"

struct AnimTrack;
struct DynArray;
class PathISectInterface;

class PathMgr {
 public:
  static constexpr int kInitialEntries = 300;
  static constexpr u32 kTypeSwingRope = 0x1E2AB75D;
  static constexpr u32 kTypeClimbable = 0x714C13F0;
  static constexpr int kAnyKind = -1;

  // The registry with room for 300 entries in each list (nothing when it exists); hands
  // the pieces its calls.
  static void Create();
  // Deletes both lists (not the interfaces).
  static void Destroy();
  static void Update(float dt);
  static void Render();

  // Append to their list; the track and the links are not kept here.
  static void AddPath(PathISectInterface* path, const AnimTrack* track, PathISectInterface* next,
                      PathISectInterface* previous);
  static void AddSurface(PathISectInterface* surface);
  static void AddRope(PathISectInterface* rope);
  // Removes the first occurrence from the paths and ropes, else from the surfaces.
  static void RemoveInterface(PathISectInterface* piece);

  // The nearest piece that the point hits, of a kind: the swing-rope type tests the paths
  // and ropes, the climbable type the surfaces, -1 both, any other kind nothing. Pieces of
  // another type are skipped unless kind is -1; a tie goes to the earlier piece. Writes the
  // distance and point of the best hit; null when nothing was hit.
  static PathISectInterface* ISect(const V_t* point, float* distance, V_t* nearest, int kind);
  // The nearest path of the given type (the pieces' own type) whose sphere test, the timed
  // form of TestPoint, the point passes; writes the path's time there. Null when none does.
  static PathISectInterface* ISectTimed(const V_t* point, int type, float* time);
  // The track's first derivative at the time (using and updating the caller's key cursor),
  // turned by the matrix's rotation.
  static void Calc(const AnimTrack* track, const Mtx_t* matrix, float time, unsigned short* cursor, V_t* out);

  // How far a path's box reaches beyond its control points.
  static float Margin() { return mpMgr ? mpMgr->mMargin : 2.0f; }

  static PathMgr* mpMgr;  // null while no level runs

  DynArray* mpPaths = nullptr;     // PathISectInterface*: paths and ropes
  DynArray* mpSurfaces = nullptr;  // PathISectInterface*
  float mMargin = 2.0f;
};
