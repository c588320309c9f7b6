// The streamed-audio layer over the request list. Present but inactive: nothing
// reads its state.
#pragma once

class VAGStreamMaster {
 public:
  // The stream manager says when its cell request mode starts (1) and ends (0).
  static void SetStreamerBusy(int busy);
};
