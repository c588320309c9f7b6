// Compiled on its own: the X headers' macros (None, Bool, Status...) stay out of the tests.
#include "tests/game/threads/screenwatch.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>

#ifdef Z_ASAN
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Reads eight rows across the screen: whether more than one in a hundred of their pixels has a
// channel above 32, and a hash of them. Rows, not the whole screen: a read is quick, even of a
// server that is slow to take its turn.
ScreenWatch::Sample ReadScreen(Display* d, Window root, int width, int height) {
  ScreenWatch::Sample s = {0.0, false, 14695981039346656037ull};
  int looked = 0, lit = 0;
  for (int row = 0; row < 8; ++row) {
    XImage* image = XGetImage(d, root, 0, height * (2 * row + 1) / 16, (unsigned)width, 1, AllPlanes, ZPixmap);
    if (!image) return s;
    for (int x = 0; x < width; ++x) {
      const unsigned long p = XGetPixel(image, x, 0) & 0xFFFFFF;
      ++looked;
      lit += std::max({p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF}) > 32;
      s.look = (s.look ^ p) * 1099511628211ull;
    }
    XDestroyImage(image);
  }
  s.lit = lit * 100 > looked;
  return s;
}

}  // namespace

double ScreenWatchNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

ScreenWatch::ScreenWatch(const std::string& display) : mThread(&ScreenWatch::Run, this, display) {
  std::unique_lock<std::mutex> lock(mLock);
  mReadyCond.wait(lock, [this] { return mReady; });
}

ScreenWatch::~ScreenWatch() { Stop(); }

std::vector<ScreenWatch::Sample> ScreenWatch::Samples() {
  std::lock_guard<std::mutex> lock(mLock);
  return mSamples;
}

std::vector<ScreenWatch::Sample> ScreenWatch::Stop() {
  mStop = true;
  if (mThread.joinable()) mThread.join();
  return Samples();
}

double ScreenWatch::WindowShownAt() {
  std::lock_guard<std::mutex> lock(mLock);
  return mWindowAt;
}

void ScreenWatch::Run(std::string display) {
#ifdef Z_ASAN
  __lsan_disable();  // what the X library keeps for the process is its own
#endif
  Display* d = XOpenDisplay(display.c_str());
  const Window root = d ? DefaultRootWindow(d) : 0;
  if (d) {
    // A window shown is told by the server (a request about another client's window could
    // come after the window is gone, which the X library takes for a fatal error).
    XSelectInput(d, root, SubstructureNotifyMask);
    XSync(d, False);
  }
  {
    std::lock_guard<std::mutex> lock(mLock);
    mReady = true;
  }
  mReadyCond.notify_all();
  if (!d) return;
  while (!mStop) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      std::lock_guard<std::mutex> lock(mLock);
      if (e.type == MapNotify && mWindowAt < 0.0) mWindowAt = ScreenWatchNow();
    }
    Sample sample = ReadScreen(d, root, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d)));
    sample.at = ScreenWatchNow();
    {
      std::lock_guard<std::mutex> lock(mLock);
      mSamples.push_back(sample);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  XCloseDisplay(d);
}
