/*
 * Gives callers one shared stream entry per AI map block and tracks whether its data is loaded.
 */
#include "resources/aimapstr.h"

#include "resources/streammgr.h"

AiMapStr::AiMapStr(unsigned crc, int cityData) : StreamDataEntry(crc, kStreamAiMap, cityData, 0) {}

AiMapStr* AiMapStr::Create(unsigned crc, int cityData) {
  if (StreamDataEntry* found = StreamMgr::FindEntry(crc, kStreamAiMap)) {
    found->AddRef();
    // The lookup matches the type too, so the cast holds.
    return static_cast<AiMapStr*>(found);
  }
  return new AiMapStr(crc, cityData);
}

void AiMapStr::Resolve(int reloaded) {
  if (reloaded) SetFlags(kLoaded);
}

void AiMapStr::OnFlushData() { ClearFlags(kLoaded | kResolved); }
