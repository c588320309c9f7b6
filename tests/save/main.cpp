// The save tests' main: the program takes a mount table of its own before anything else (see
// ownmounts.h), then brings console memory up as every test program does.
#include <gtest/gtest.h>

#include "core/qornheap.h"
#include "platform/os/os.h"
#include "tests/save/ownmounts.h"

int main(int argc, char** argv) {
  ownmounts::Take();
  testing::InitGoogleTest(&argc, argv);
  OSInit();
  Mem_InitMainHeaps();
  return RUN_ALL_TESTS();
}
