// The stream request thread. Placeholder until the reader threads: the request list
// reads through the disc stand-in directly.
#pragma once

int streamCreateEx(int maxRequests, int sectorsInBuffer, unsigned useCdRom, int arg);
