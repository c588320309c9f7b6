// Host launcher: reads the host settings and starts the game.
#include <cstdio>
#include <cstring>

#include "core/qornheap.h"
#include "platform/os/os.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::printf("usage: zendrabo [--disc DIR] [--flash DIR] [--headless] [--frames N] [--screenshot FILE]\n");
      return 0;
    }
  }
  OSInit();
  Mem_InitMainHeaps();
  Heap_DumpLowWater();
  return 0;
}
