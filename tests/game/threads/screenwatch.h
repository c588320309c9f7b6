// What an X display shows, as its user sees it: a thread of its own reads the screen from the
// display server over a connection of its own, every few hundredths of a second, whatever the
// program under test does meanwhile (its frames may be slow, or queued at the server).
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The steady clock in seconds: the samples' times, and the times a test notes to set beside them.
double ScreenWatchNow();

class ScreenWatch {
 public:
  struct Sample {
    double at;           // ScreenWatchNow() when the screen had been read
    bool lit;            // more than a speck of the screen is not black
    std::uint64_t look;  // a hash of the pixels read: the same while the picture stays
  };

  // Watches the display (":N") from its return on; Stop() ends it.
  explicit ScreenWatch(const std::string& display);
  ~ScreenWatch();
  ScreenWatch(const ScreenWatch&) = delete;
  ScreenWatch& operator=(const ScreenWatch&) = delete;

  // The samples taken so far, in order (none when the display could not be opened).
  std::vector<Sample> Samples();
  // Ends the watch; the samples taken.
  std::vector<Sample> Stop();
  // When a window was first shown on the display (told by the server); -1: none was.
  double WindowShownAt();

 private:
  void Run(std::string display);

  std::atomic<bool> mStop{false};
  std::mutex mLock;
  std::condition_variable mReadyCond;
  bool mReady = false;  // the display is watched (or could not be opened)
  std::vector<Sample> mSamples;
  double mWindowAt = -1.0;
  std::thread mThread;
};
