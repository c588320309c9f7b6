// The end of a frame: the embedded frame buffer goes to the external one that VI shows.
#pragma once
#include "platform/gx/gx.h"

// Start-up of the graphics FIFO, the external frame buffer and the video output.
void _glFrameBuffer_Init();
// The display copy's gamma.
void _glFrameBuffer_GammaInit();
// The render mode in use.
const GXRenderModeObj* wiiglGetRenderModePtr();
// Ends the frame (noEffects: while the HOME-button menu is shown).
void wiiglSwapBuffers(bool noEffects);
// Clears the "frame already grabbed" mark; the run loop calls it after every swap.
void glEffectResetFrameBufferEXT();
