// Host launcher: reads the host settings and starts the game.
#include <cstdio>
#include <cstring>

#include "core/cdvd.h"
#include "core/qornheap.h"
#include "platform/dvd/dvd.h"
#include "platform/os/os.h"
#include "resources/sifstreamer_ee_stream.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::printf("usage: zendrabo [--disc DIR] [--flash DIR] [--headless] [--frames N] [--screenshot FILE]\n");
      return 0;
    }
    if (std::strcmp(argv[i], "--disc") == 0 && i + 1 < argc) DVDSetRoot(argv[++i]);
  }
  // The disc-file layer starts the disc reader threads of the resource layer.
  CDVD_SetStreamCreate(streamCreateEx);
  OSInit();
  Mem_InitMainHeaps();
  Heap_DumpLowWater();
  return 0;
}
