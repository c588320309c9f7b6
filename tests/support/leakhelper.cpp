// A program that leaks on purpose, for the test that proves the leak check still
// reports under the settings every test runs with. It brings console memory up as the
// test main does, keeps one system block reachable only through console memory (which
// must not be reported) and drops the last pointer to another (which must be).
#include <cstdlib>
#include <cstring>

#include "core/qornheap.h"
#include "platform/os/os.h"

namespace {

void** gHolder = nullptr;  // console memory: the only reference to the kept block

__attribute__((noinline)) void Keep() {
  // From the second main heap, so the page holding the pointer is one the program
  // touched itself, deep in console memory.
  gHolder = static_cast<void**>(_Mem2_Alloc(64));
  void* kept = std::malloc(4343);
  std::memset(kept, 0x43, 4343);
  gHolder[0] = kept;
}

__attribute__((noinline)) void Lose() {
  void* volatile lost = std::malloc(4242);
  std::memset(lost, 0x42, 4242);
  lost = nullptr;
}

}  // namespace

int main() {
  OSInit();
  Mem_InitMainHeaps();
  Keep();
  Lose();
  return 0;
}
