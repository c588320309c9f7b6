// Stream entries of AI map blocks (stream type 5). The entry never resolves here:
// the AI map cells relocate a block themselves once it has arrived and then mark it
// resolved.
#pragma once
#include "resources/streamdataentry.h"

class AiMapStr : public StreamDataEntry {
 public:
  // The registered entry with one more reference, else a new one (low priority). A
  // record found nowhere gives an entry with the missing flag, unregistered, which
  // its caller drops with Delete(0).
  static AiMapStr* Create(unsigned crc, int cityData);

 private:
  AiMapStr(unsigned crc, int cityData);
};
