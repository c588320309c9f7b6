// The end of a frame: the embedded frame buffer goes to the external one that VI shows.
#pragma once

// Start-up of the graphics FIFO, the external frame buffer and the video output.
void _glFrameBuffer_Init();
// Ends the frame (noEffects: while the HOME-button menu is shown).
void wiiglSwapBuffers(bool noEffects);
// Clears the "frame already grabbed" mark; the run loop calls it after every swap.
void glEffectResetFrameBufferEXT();
