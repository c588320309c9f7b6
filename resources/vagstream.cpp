/*
 * Create numbers the stream slots, points the argument and result pointers at static buffers and
 * marks the layer initialised; Update and SetStreamerBusy do nothing, whether Create has run or
 * not.
 */
#include "resources/vagstream.h"

VAGStream VAGStreamMaster::mStreams[VAGStreamMaster::kNumStreams];
u8 VAGStreamMaster::mArgBuffer[2048];
u8 VAGStreamMaster::mResultBuffer[512];
u8* VAGStreamMaster::mpArgs = nullptr;
u8* VAGStreamMaster::mpResults = nullptr;
int VAGStreamMaster::mDiscErrorCount = 0;
int VAGStreamMaster::mInitialised = 0;

void VAGStreamMaster::Create() {
  for (int i = 0; i < kNumStreams; ++i) mStreams[i].index = i;
  mpArgs = mArgBuffer;
  mpResults = mResultBuffer;
  mDiscErrorCount = 0;
  mInitialised = 1;
}

void VAGStreamMaster::Update(float) {}

void VAGStreamMaster::SetStreamerBusy(int) {}
