#include "core/singleton.h"

#include <cstdlib>

namespace Corvanth {
namespace Private {
namespace SingletonLongevity {

namespace {
// Kept sorted by ascending longevity. Plain storage from the system allocator: it
// outlives every heap user and is touched again only at exit.
LifetimeTracker** g_trackerArray = nullptr;
u32 g_trackerCount = 0;
u32 g_trackerCapacity = 0;
}  // namespace

void Register(LifetimeTracker* tracker) {
  if (g_trackerCount == g_trackerCapacity) {
    u32 cap = g_trackerCapacity ? g_trackerCapacity * 2 : 16;
    void* grown = std::realloc(g_trackerArray, cap * sizeof(LifetimeTracker*));
    if (!grown) std::abort();
    g_trackerArray = static_cast<LifetimeTracker**>(grown);
    g_trackerCapacity = cap;
  }
  // Upper bound: behind every tracker whose longevity is smaller or equal.
  u32 pos = g_trackerCount;
  while (pos > 0 && LifetimeTracker::Compare(tracker, g_trackerArray[pos - 1])) --pos;
  for (u32 i = g_trackerCount; i > pos; --i) g_trackerArray[i] = g_trackerArray[i - 1];
  g_trackerArray[pos] = tracker;
  ++g_trackerCount;
  std::atexit(AtExitFn);
}

void AtExitFn() {
  if (g_trackerCount == 0) return;
  LifetimeTracker* last = g_trackerArray[--g_trackerCount];
  delete last;
}

u32 TrackerCount() { return g_trackerCount; }

}  // namespace SingletonLongevity
}  // namespace Private
}  // namespace Corvanth
