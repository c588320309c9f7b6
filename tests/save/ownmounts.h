// A mount table of the test program's own, for flash folders on file systems a test makes: a
// small file system that fills up, a folder that cannot be written even by root (whom
// permissions do not stop). main takes it before anything else runs (a user namespace can only
// be entered while the program has one thread); what is mounted in it is seen by this program
// alone and goes with it, however the run ends.
#pragma once
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace ownmounts {

// Why the program has no mount table of its own (empty: it has).
inline std::string& Refusal() {
  static std::string why = "the program did not ask for a mount table of its own";
  return why;
}

inline bool Have() { return Refusal().empty(); }

namespace detail {
inline bool WriteFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == (ssize_t)text.size();
  ::close(fd);
  return ok;
}
}  // namespace detail

// Takes a mount table of the program's own: with the privilege to (root), at once; without it, in
// a user namespace of its own where the program is root. Call it first in main.
inline void Take() {
  if (::unshare(CLONE_NEWNS) != 0) {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      Refusal() = std::string("no mount table of its own could be had: ") + std::strerror(errno);
      return;
    }
    detail::WriteFile("/proc/self/setgroups", "deny");
    if (!detail::WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
        !detail::WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n")) {
      Refusal() = std::string("the user namespace could not map the program's user: ") + std::strerror(errno);
      return;
    }
  }
  // Nothing mounted here reaches the host's table.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    Refusal() = std::string("the mount table could not be made private: ") + std::strerror(errno);
    return;
  }
  Refusal().clear();
}

// A file system mounted for as long as it lives (nothing mounted when `ok` is false).
class Mount {
 public:
  // A memory file system of `bytes` over the folder `dir`.
  static Mount Small(const std::string& dir, size_t bytes) {
    Mount m;
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("zendrabo-test", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
      m.mDir = dir;
    else
      m.mError = std::strerror(errno);
    return m;
  }
  // The folder `dir` over itself, read only: nothing can be made, changed or removed in it.
  static Mount ReadOnly(const std::string& dir) {
    Mount m;
    if (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      m.mError = std::strerror(errno);
      return m;
    }
    m.mDir = dir;
    if (::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      m.mError = std::strerror(errno);
      m.Release();
    }
    return m;
  }

  Mount(Mount&& o) noexcept : mDir(std::move(o.mDir)), mError(std::move(o.mError)) { o.mDir.clear(); }
  Mount& operator=(Mount&&) = delete;
  Mount(const Mount&) = delete;
  ~Mount() { Release(); }

  bool ok() const { return !mDir.empty(); }
  const std::string& Error() const { return mError; }
  void Release() {
    if (!mDir.empty()) ::umount2(mDir.c_str(), MNT_DETACH);
    mDir.clear();
  }

 private:
  Mount() = default;
  std::string mDir;
  std::string mError;
};

}  // namespace ownmounts
