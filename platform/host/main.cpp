// Host launcher: reads the host settings and starts the game.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/qornheap.h"
#include "platform/dvd/dvd.h"
#include "platform/host/placeholderframes.h"
#include "platform/os/os.h"

int main(int argc, char** argv) {
  PlaceholderFrameSettings video;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(a, "--help") == 0) {
      std::printf("usage: zendrabo [--disc DIR] [--flash DIR] [--headless] [--frames N] [--screenshot FILE]\n");
      return 0;
    } else if (std::strcmp(a, "--headless") == 0) {
      video.headless = true;
    } else if (std::strcmp(a, "--frames") == 0 && hasValue) {
      video.frames = std::atoi(argv[++i]);
    } else if (std::strcmp(a, "--screenshot") == 0 && hasValue) {
      video.screenshot = argv[++i];
    } else if (std::strcmp(a, "--disc") == 0 && hasValue) {
      DVDSetRoot(argv[++i]);
    } else if (std::strcmp(a, "--flash") == 0 && hasValue) {
      ++i;  // taken over by the full settings parser
    }
  }
  OSInit();
  Mem_InitMainHeaps();
  const int rc = PlaceholderFrames_Run(video);
  Heap_DumpLowWater();
  return rc;
}
