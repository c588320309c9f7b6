// Movie-player stand-in (only what is used so far).
#pragma once

bool THPIsInitialized();
void THPSimpleAudioStop();
void THPSimpleLoadStop();
void THPSimpleClose();
void THPSimpleQuit();
