// An AI map block entry that holds a record of the test's own, as if the stream manager had
// read it, for tests that hand the AI map cells a block without a disc.
#pragma once
#include "ai/mapcellmgr.h"
#include "resources/aimapstr.h"

class HeldAiMapBlock : public AiMapStr {
 public:
  // The record must lie in console memory and outlive the entry.
  HeldAiMapBlock(unsigned crc, void* record, u32 size) : AiMapStr(crc, 0) {
    ClearFlags(kMissing);
    SetFlags(kLoaded);
    mpData = record;
    mSize = size;
  }
  ~HeldAiMapBlock() override { mpData = nullptr; }

  // Makes the entry the manager's only block (not yet current).
  void HandTo(MapCellMgr* m) {
    m->mpBlocks[0] = this;
    m->mNumBlocks = 1;
    m->mCurrent = -1;
  }
  // Takes it back from the manager.
  static void TakeBack(MapCellMgr* m) {
    m->mpBlocks[0] = nullptr;
    m->mNumBlocks = 0;
    m->mCurrent = -1;
  }
};
