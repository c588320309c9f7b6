#include "resources/vagstream.h"

// Placeholder until the streamed-audio layer: nothing reads the busy state.
void VAGStreamMaster::SetStreamerBusy(int) {}
