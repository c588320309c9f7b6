// Runs this benchmark again as a process of its own, with other arguments: for readings that need
// a fresh process (a library that reads its settings once a process, a game that starts once), or
// several processes to set side by side; or another program (a tool that measures this one).
#pragma once
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

// The running program's own path.
inline std::string SelfPath() {
  std::string path(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
  path.resize(n > 0 ? (size_t)n : 0);
  return path;
}

// Runs the program at `path` (or of that name on the PATH) with `args`. Its standard
// output is gathered into *out, or, with out null, goes where ours goes (ours is flushed first).
// Returns its exit status, or -1 when it could not be started or did not end by itself.
inline int Run(const std::string& path, const std::vector<std::string>& args, std::string* out = nullptr) {
  if (path.empty()) return -1;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  int pipeFds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out) {
    if (pipe(pipeFds) != 0) return -1;
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
  }
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (out) {
    close(pipeFds[1]);
    if (spawned == 0) {
      char buffer[65536];
      for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0) out->append(buffer, (size_t)n);
        else if (errno != EINTR) break;
      }
    }
    close(pipeFds[0]);
  }
  if (spawned != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs this program with `args`, as Run does.
inline int RunSelf(const std::vector<std::string>& args, std::string* out = nullptr) {
  return Run(SelfPath(), args, out);
}

// The lines of a run's output, without their line ends.
inline std::vector<std::string> Lines(const std::string& out) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    lines.push_back(out.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

}  // namespace bench
