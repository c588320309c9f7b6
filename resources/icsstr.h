// Stream entries of collision shapes. Placeholder until the stream readers: an entry
// is a plain reference-counted stream entry of the collision type.
#pragma once
#include "resources/streamdataentry.h"

class IcsStr : public StreamDataEntry {
 public:
  IcsStr(unsigned crc, int cityData, unsigned priority) : StreamDataEntry(crc, kStreamIcs, cityData, priority) {}
};
