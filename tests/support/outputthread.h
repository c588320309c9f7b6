// Stands in for SDL2's audio thread: pulls the audio output in blocks of 128 frames
// until it is destroyed. A check, when given, sees every block on that thread.
#pragma once
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "core/types.h"
#include "platform/audio/aihost.h"

struct OutputThread {
  explicit OutputThread(std::function<void(const std::vector<s16>&)> check = nullptr) {
    thread = std::thread([this, check] {
      std::vector<s16> buf(2 * 128);
      while (!stop.load()) {
        AIHost_Render(buf.data(), 128);
        if (check) check(buf);
        frames.fetch_add(128);
      }
    });
  }
  ~OutputThread() {
    stop.store(true);
    thread.join();
  }
  OutputThread(const OutputThread&) = delete;
  OutputThread& operator=(const OutputThread&) = delete;

  std::atomic<bool> stop{false};
  std::atomic<u64> frames{0};
  std::thread thread;
};
