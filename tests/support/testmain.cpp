// Test main: console memory comes up before any test, so engine objects are
// allocated from the heaps as in the game.
#include <gtest/gtest.h>

#include "core/qornheap.h"
#include "platform/os/os.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  OSInit();
  Mem_InitMainHeaps();
  return RUN_ALL_TESTS();
}
