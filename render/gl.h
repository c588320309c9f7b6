// The GL-style drawing layer over GX (start-up only, so far).
#pragma once

// Brings the graphics processor and the video output up.
void wiiglInit();
