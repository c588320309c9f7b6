// Placeholder of the movie player: no movie plays yet.
#include "platform/thp/thp.h"

bool THPIsInitialized() { return false; }
void THPSimpleAudioStop() {}
void THPSimpleLoadStop() {}
void THPSimpleClose() {}
void THPSimpleQuit() {}
