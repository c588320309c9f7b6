// An X server of its own for a test: Xvfb on a free display number.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

// An X server of our own on a free display number; empty when none could be started.
class XServer {
 public:
  XServer() {
    for (int n = 90 + (int)(getpid() % 400); n < 600; n += 7) {
      const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
      if (std::filesystem::exists(lock)) continue;
      const std::string display = ":" + std::to_string(n);
      mPid = fork();
      if (mPid == 0) {
        // A session of its own, as a display server has: the scheduler shares the processor
        // between sessions first, so what the test's session runs does not slow the server.
        setsid();
        const int devnull = ::open("/dev/null", O_WRONLY);
        if (devnull >= 0) dup2(devnull, 1), dup2(devnull, 2);
        execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp", (char*)nullptr);
        _exit(127);
      }
      if (mPid < 0) return;
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
      for (int i = 0; i < 100; ++i) {
        int status = 0;
        if (waitpid(mPid, &status, WNOHANG) == mPid) {
          mPid = -1;
          break;
        }
        if (std::filesystem::exists(socket)) {
          mDisplay = display;
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (mPid > 0) Stop();
    }
  }
  ~XServer() { Stop(); }
  const std::string& Display() const { return mDisplay; }

 private:
  void Stop() {
    if (mPid <= 0) return;
    kill(mPid, SIGTERM);
    waitpid(mPid, nullptr, 0);
    mPid = -1;
  }
  pid_t mPid = -1;
  std::string mDisplay;
};
