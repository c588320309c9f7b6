// The game started by its launcher in a window (Xvfb's) on a machine whose every core is busy
// with another process, its screen read back from the display server as the player sees it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/game/threads/screenwatch.h"
#include "tests/game/threads/xserver.h"
#include "tests/support/tempfiles.h"

namespace {

// Every core the test may run on busy with a process of its own (a plain loop) for as long as
// this lives; the processes die with the test's.
class BusyCores {
 public:
  BusyCores() {
    const pid_t parent = getpid();
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int cores = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    for (int i = 0; i < std::max(1, cores); ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(0);
        for (volatile unsigned n = 0;; n = n + 1) {
        }
      }
      if (pid > 0) mPids.push_back(pid);
    }
  }
  ~BusyCores() {
    for (pid_t pid : mPids) kill(pid, SIGKILL);
    for (pid_t pid : mPids) waitpid(pid, nullptr, 0);
  }
  size_t Count() const { return mPids.size(); }

 private:
  std::vector<pid_t> mPids;
};

// The launcher as a player starts it, in a window on the display, over an empty flash of its
// own (the sound to a device that plays nothing); what it prints goes to a file.
class Launcher {
 public:
  explicit Launcher(const std::string& display)
      : mFlash(TempPath("window_boot_flash_")), mOut(TempPath("window_boot_out_")) {
    std::filesystem::create_directories(mFlash);
    std::vector<std::string> env = {"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy"};
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "SDL_AUDIODRIVER=", 16) != 0) env.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const char* argv[] = {ZENDRABO_EXE, "--disc", Z_TEST_DISC, "--flash", mFlash.c_str(), nullptr};
    const pid_t parent = getpid();
    mPid = fork();
    if (mPid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(0);
      const int out = ::open(mOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out >= 0) dup2(out, 1), dup2(out, 2);
      execve(ZENDRABO_EXE, const_cast<char**>(argv), envp.data());
      _exit(127);
    }
  }
  ~Launcher() {
    if (Running()) kill(mPid, SIGKILL);
    if (mPid > 0 && !mEnded) waitpid(mPid, nullptr, 0);
    std::error_code ec;
    std::filesystem::remove_all(mFlash, ec);
    std::remove(mOut.c_str());
  }
  bool Running() {
    if (mPid <= 0 || mEnded) return false;
    int status = 0;
    mEnded = waitpid(mPid, &status, WNOHANG) == mPid;
    return !mEnded;
  }
  std::string Output() const { return ReadWholeFile(mOut); }

 private:
  std::string mFlash, mOut;
  pid_t mPid = -1;
  bool mEnded = false;
};

// The pages the screen showed: the pictures it stood still on for a second or more (a frame of a
// fade may stand a moment on a slow machine), when each was first seen, and when last.
struct Page {
  std::uint64_t look;
  double from, to;
};
std::vector<Page> Pages(const std::vector<ScreenWatch::Sample>& samples) {
  std::vector<Page> out;
  for (size_t i = 0, j; i < samples.size(); i = j) {
    for (j = i + 1; j < samples.size() && samples[j].look == samples[i].look;) ++j;
    if (samples[i].lit && samples[j - 1].at - samples[i].at >= 1.0)
      out.push_back({samples[i].look, samples[i].at, samples[j - 1].at});
  }
  return out;
}

// Whether the screen has shown the strap warning's second page for a second: a page, then another.
bool SecondPageShown(const std::vector<ScreenWatch::Sample>& samples) {
  const std::vector<Page> pages = Pages(samples);
  return pages.size() >= 2 && pages[1].look != pages[0].look;
}

// The first warning page is on the screen within five seconds of the window, and from there on
// the screen never goes black: the strap warning's first page flips to its second (after five
// seconds) with no black page between them.
TEST(WindowBoot, OnABusyMachineTheFirstWarningPageShowsSoonAfterTheWindowAndNoBlackPageComesBetweenPages) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "the thread checker slows the game down more than any busy machine";
#endif
  XServer x;
  if (x.Display().empty()) GTEST_SKIP() << "Xvfb could not be started (tools/deps.sh installs it): no window";
  BusyCores busy;
  ScreenWatch watch(x.Display());
  Launcher game(x.Display());
  const double start = ScreenWatchNow();
  std::vector<ScreenWatch::Sample> samples;
  while (game.Running() && ScreenWatchNow() - start < 90.0 && !SecondPageShown(samples)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    samples = watch.Samples();
  }
  ASSERT_TRUE(game.Running()) << "the game ended:\n" << game.Output();
  samples = watch.Stop();
  const double window = watch.WindowShownAt();
  ASSERT_GE(window, 0.0) << "the window was never shown (" << samples.size() << " samples of the screen)";
  const auto firstPage = std::find_if(samples.begin(), samples.end(), [](const auto& s) { return s.lit; });
  ASSERT_NE(firstPage, samples.end()) << "no page ever showed on the screen";
  const double toFirstPage = firstPage->at - window;
  EXPECT_LE(toFirstPage, 5.0) << "the window stayed black for " << toFirstPage << " s";

  // From the first page on: the samples of a black screen, and the longest time it was seen black
  // (from its first black sample to the next page's).
  int blackSamples = 0;
  double black = 0.0, blackFrom = -1.0;
  for (auto s = firstPage; s != samples.end(); ++s) {
    if (!s->lit && blackFrom < 0.0) blackFrom = s->at;
    blackSamples += !s->lit;
    black = std::max(black, blackFrom < 0.0 ? 0.0 : s->at - blackFrom);
    if (s->lit) blackFrom = -1.0;
  }
  const std::vector<Page> pages = Pages(samples);
  EXPECT_TRUE(SecondPageShown(samples)) << "the strap warning's second page never showed (" << pages.size()
                                        << " pages)";
  EXPECT_EQ(blackSamples, 0) << "a black page of " << black << " s between two warning pages";
  std::printf("%zu busy processes; window to first page %.2f s, on it %.2f s; %d black samples after it; %zu "
              "screen samples over %.1f s\n",
              busy.Count(), toFirstPage, pages.empty() ? 0.0 : pages[0].to - pages[0].from, blackSamples,
              samples.size(), samples.back().at - samples.front().at);
}

}  // namespace
