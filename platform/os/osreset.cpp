/*
 * Holds the two button callbacks and the ways out of the program. Pressing a button calls what was
 * last installed; each way out reports a line, then runs the replacement action if one is set,
 * else the default. The saved command line serves only the re-execution.
 */
#include "platform/os/osreset.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os/os.h"

namespace {

std::atomic<OSResetCallback> gReset{nullptr};
std::atomic<OSPowerCallback> gPower{nullptr};
std::vector<std::string> gArgs;
OSProcessActions gActions = {nullptr, nullptr, nullptr};

}  // namespace

OSResetCallback OSSetResetCallback(OSResetCallback callback) { return gReset.exchange(callback); }
OSPowerCallback OSSetPowerCallback(OSPowerCallback callback) { return gPower.exchange(callback); }

void OSHost_PressReset() {
  if (OSResetCallback cb = gReset.load()) cb();
}

void OSHost_PressPower() {
  if (OSPowerCallback cb = gPower.load()) cb();
}

void OSHost_SetCommandLine(int argc, char** argv) {
  gArgs.clear();
  for (int i = 0; i < argc; ++i) gArgs.emplace_back(argv[i]);
}

void OSHost_SetProcessActions(const OSProcessActions* actions) {
  gActions = actions ? *actions : OSProcessActions{nullptr, nullptr, nullptr};
}

void OSHost_Reexecute() {
  std::vector<char*> argv;
  // The pointers lead into gArgs' own strings, which stay put until execv; the list must end in
  // null.
  for (std::string& a : gArgs) argv.push_back(a.data());
  // argv[0] must exist even when no command line was saved.
  if (argv.empty()) argv.push_back(const_cast<char*>("zendrabo"));
  argv.push_back(nullptr);
  // A successful execv discards unflushed stdio buffers, so they are flushed first. It returns
  // only on failure.
  std::fflush(nullptr);
  execv("/proc/self/exe", argv.data());
  OSReport("OS: cannot start the program again (%s)\n", std::strerror(errno));
  std::exit(1);
}

void OSHost_Exit() {
  std::fflush(nullptr);
  std::exit(0);
}

void OSRestart(u32 resetCode) {
  OSReport("OS: restart\n");
  if (gActions.restart)
    gActions.restart(resetCode);
  else
    OSHost_Reexecute();
}

void OSReturnToMenu() {
  OSReport("OS: return to the system menu\n");
  if (gActions.returnToMenu)
    gActions.returnToMenu();
  else
    OSHost_Exit();
}

void OSShutdownSystem() {
  OSReport("OS: power off\n");
  if (gActions.shutdown)
    gActions.shutdown();
  else
    OSHost_Exit();
}
