/*
 * Keeps pointers to the registered roots packed at the front of one fixed array, in registration
 * order until sorted; sorting or removal can change the index a root had before.
 */
#include "game/unittestmgr.h"

#include <algorithm>
#include <cstring>

#include "platform/os/os.h"

namespace {

UnittestRoot* sRoots[kUnittestMaxRoots];
u32 sCount = 0;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

// name contains part, upper and lower case alike.
bool ContainsFolded(const char* name, const char* part) {
  if (!*part) return true;
  for (; *name; ++name) {
    u32 i = 0;
    while (part[i] && name[i] && Lower(name[i]) == Lower(part[i])) ++i;
    // Part "unit" in "Game Unittest": from the U on, i reaches 4, the end of part, so it matches.
    if (!part[i]) return true;
  }
  return false;
}

}  // namespace

int UnittestMgr_Register(UnittestRoot* root) {
  if (!root || std::find(sRoots, sRoots + sCount, root) != sRoots + sCount) return 0;
  if (sCount >= kUnittestMaxRoots) {
    OSReport("UnittestMgr: no room for the root \"%s\", %u roots are registered\n", root->Name(), kUnittestMaxRoots);
    return 0;
  }
  sRoots[sCount++] = root;
  return 1;
}

void UnittestMgr_Unregister(UnittestRoot* root) {
  // std::remove closes the gap and keeps the others in order; for an absent root it returns the
  // old end, so the count stays.
  UnittestRoot** end = std::remove(sRoots, sRoots + sCount, root);
  sCount = (u32)(end - sRoots);
}

void UnittestMgr_Sort() {
  // strcmp compares the bytes as unsigned characters.
  std::stable_sort(sRoots, sRoots + sCount,
                   [](const UnittestRoot* a, const UnittestRoot* b) { return std::strcmp(a->Name(), b->Name()) < 0; });
}

u32 UnittestMgr_NumEntries() { return sCount; }

UnittestRoot* UnittestMgr_Entry(u32 index) { return index < sCount ? sRoots[index] : nullptr; }

UnittestRoot* UnittestMgr_FindName(const char* name, u32* index) {
  // On null or no match *index keeps its old value; an empty name matches entry 0, if there is
  // one.
  if (!name) return nullptr;
  for (u32 i = 0; i < sCount; ++i)
    if (ContainsFolded(sRoots[i]->Name(), name)) {
      if (index) *index = i;
      return sRoots[i];
    }
  return nullptr;
}
