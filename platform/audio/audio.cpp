// Placeholder of the audio stand-ins: nothing plays yet, so stopping does nothing.
#include "platform/audio/ai.h"
#include "platform/audio/ax.h"
#include "platform/audio/mix.h"

void AIReset() {}
void AXQuit() {}
void MIXQuit() {}
