#include "resources/aimapstr.h"

#include "resources/streammgr.h"

AiMapStr::AiMapStr(unsigned crc, int cityData) : StreamDataEntry(crc, kStreamAiMap, cityData, 0) {}

AiMapStr* AiMapStr::Create(unsigned crc, int cityData) {
  if (StreamDataEntry* found = StreamMgr::FindEntry(crc, kStreamAiMap)) {
    found->AddRef();
    return static_cast<AiMapStr*>(found);
  }
  AiMapStr* e = new AiMapStr(crc, cityData);
  // A block of a loaded data set is there at once, to be resolved by the AI map cells.
  if (e->Is(kFromDataset)) e->SetFlags(kLoaded);
  return e;
}

void AiMapStr::Resolve(int reloaded) {
  if (reloaded) SetFlags(kLoaded);
}

void AiMapStr::OnFlushData() { ClearFlags(kLoaded | kResolved); }
