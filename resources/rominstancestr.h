// Stream entries of rom instances. Placeholder until the stream manager: an entry
// here only hands out the record it was made for.
#pragma once
#include "resources/rominstance.h"

class RomInstanceStr {
 public:
  explicit RomInstanceStr(::RomInstance* record) : mpRecord(record) {}
  // The record, or null while the entry is not ready.
  ::RomInstance* RomInstance() const { return mpRecord; }

 private:
  ::RomInstance* mpRecord;
};
