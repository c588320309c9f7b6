// The registry of named roots: the objects the game job can run as the whole game (the
// game flow itself, the renderer's test view, test benches). The job looks a root up by
// name or lists them all in its debug chooser, then creates the chosen one and drives it
// every frame. Main thread only.
#pragma once
#include "core/types.h"

struct Cam;

class UnittestRoot {
 public:
  // name: the text the chooser lists and FindName matches; kept as given, not copied.
  explicit UnittestRoot(const char* name) : mpName(name ? name : "") {}
  virtual ~UnittestRoot() = default;
  UnittestRoot(const UnittestRoot&) = delete;
  UnittestRoot& operator=(const UnittestRoot&) = delete;

  const char* Name() const { return mpName; }

  // The object to run (never null); the registered root itself unless it makes another.
  virtual UnittestRoot* Create() = 0;
  // Tears the running object down (called on what Create returned).
  virtual void Destroy() = 0;
  virtual void Update(float dt) = 0;
  // Queues the object's drawing for this frame.
  virtual void Render() = 0;
  // The camera the scene looks through, or null for the free camera.
  virtual Cam* GetCamera() = 0;
  // Non-zero once the object has finished.
  virtual int IsDone() = 0;

 private:
  const char* mpName;
};

constexpr u32 kUnittestMaxRoots = 100;

// Adds a root to the registry (at the end, unsorted). A root already registered, a null
// root or one over the limit is refused with 0 (the last with a console line); else 1.
int UnittestMgr_Register(UnittestRoot* root);
// Takes a root out of the registry; nothing when it is not in it.
void UnittestMgr_Unregister(UnittestRoot* root);
// Sorts the registry by name, byte by byte (upper and lower case differ).
void UnittestMgr_Sort();
u32 UnittestMgr_NumEntries();
// The root at that index, or null when the index is not below the count.
UnittestRoot* UnittestMgr_Entry(u32 index);
// The first root, in registry order, whose name contains name (both lower-cased), or
// null; its index goes to *index when index is given.
UnittestRoot* UnittestMgr_FindName(const char* name, u32* index);
