// The streamed-audio layer: present and set up, but it streams nothing.
#pragma once
#include "core/types.h"

struct VAGStream {
  int index;
};

class VAGStreamMaster {
 public:
  static constexpr int kNumStreams = 4;

  static void Create();
  static void Update(float dt);
  static void SetStreamerBusy(int busy);

  static VAGStream mStreams[kNumStreams];
  static u8 mArgBuffer[2048];
  static u8 mResultBuffer[512];
  static u8* mpArgs;
  static u8* mpResults;
  static int mDiscErrorCount;
  static int mInitialised;
};
