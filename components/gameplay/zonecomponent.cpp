#include "components/gameplay/zonecomponent.h"

int ZoneList::IsInZone(int name) const {
  for (int i = 0; i < mNumZones; ++i)
    if (maZones[i] == name) return 1;
  return 0;
}

void ZoneList::Enter(int name) {
  if (mNumZones < kMaxZones) maZones[mNumZones++] = name;
}

void ZoneList::Leave(int name) {
  for (int i = 0; i < mNumZones; ++i)
    if (maZones[i] == name) {
      maZones[i] = maZones[--mNumZones];
      return;
    }
}
