// Runs stream-manager frames until a condition holds, for the tests over the reader
// threads.
#pragma once
#include <chrono>
#include <functional>
#include <thread>

#include "resources/streammgr.h"

// Runs frames until done() holds (at most two seconds); false when it never did.
inline bool PumpStreamMgr(const std::function<bool()>& done) {
  for (int i = 0; i < 2000; ++i) {
    StreamMgr::Update(0);
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}
