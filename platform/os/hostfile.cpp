#include "platform/os/hostfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/os/os.h"

namespace {

std::atomic<s64> sFailAfter{-1};
std::atomic<u32> sTempCounter{0};

// Writes all bytes, or fails with errno set.
bool WriteAll(int fd, const u8* p, size_t size) {
  const s64 limit = sFailAfter.load(std::memory_order_relaxed);
  size_t done = 0;
  while (done < size) {
    size_t chunk = size - done;
    if (limit >= 0) {
      if ((s64)done >= limit) {
        errno = ENOSPC;
        return false;
      }
      if ((s64)(done + chunk) > limit) chunk = (size_t)(limit - (s64)done);
    }
    const ssize_t n = ::write(fd, p + done, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += (size_t)n;
  }
  return true;
}

// Whether what is under the name may be replaced: nothing, a regular file, or a symbolic link
// (the rename replaces the link itself, never what it leads to); false, with a console line,
// for anything else (a named pipe, a device, a socket, a folder), which is left as it is.
bool Replaceable(const char* path) {
  struct stat st = {};
  if (::lstat(path, &st) != 0 || S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return true;
  OSReport("HostFile: %s is not a regular file; it is left as it is and nothing is written\n", path);
  return false;
}

// A hidden name of our own beside the final one (the rename stays in one file system); empty
// when the path names a folder.
std::string TempBeside(const std::string& final) {
  const size_t slash = final.rfind('/');
  const std::string base = slash == std::string::npos ? final : final.substr(slash + 1);
  if (base.empty()) return std::string();
  return (slash == std::string::npos ? std::string() : final.substr(0, slash + 1)) + "." + base + ".tmp" +
         std::to_string(::getpid()) + "_" + std::to_string(sTempCounter.fetch_add(1));
}

}  // namespace

bool HostFile_SyncFolder(const char* folder) {
  const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL;  // some file systems cannot sync folders
  const int err = errno;
  ::close(fd);
  errno = err;
  return ok;
}

bool HostFile_Replace(const char* path, const void* data, size_t size, const HostFileReplaceOptions* options) {
  const HostFileReplaceOptions none;
  const HostFileReplaceOptions& opt = options ? *options : none;
  auto proceed = [&opt](HostFileStep step) { return !opt.proceed || opt.proceed(step, opt.user); };
  if (!path || !*path || (!data && size)) return false;
  if (!Replaceable(path)) return false;
  const std::string final = path;
  const size_t slash = final.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : final.substr(0, slash);
  const std::string temp = TempBeside(final);
  if (temp.empty()) {
    OSReport("HostFile: %s names a folder, not a file\n", path);
    return false;
  }
  const char* step = "create";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  bool ok = fd >= 0;
  if (ok) {
    step = "write";
    ok = WriteAll(fd, static_cast<const u8*>(data), size);
    if (ok) {
      step = "sync";
      ok = ::fsync(fd) == 0;
    }
    const int err = errno;
    if (::close(fd) != 0 && ok) {
      step = "close";
      ok = false;
    } else {
      errno = err;
    }
    if (ok) {
      if (!proceed(HostFileStep::Rename)) return false;  // cut short: the temporary file stays
      step = "rename";
      ok = ::rename(temp.c_str(), final.c_str()) == 0;
    }
  }
  if (!ok) {
    const int err = errno;
    if (fd >= 0) ::unlink(temp.c_str());
    OSReport("HostFile: cannot %s %s: %s\n", step, path, std::strerror(err));
    return false;
  }
  if (!proceed(HostFileStep::SyncFolder)) return false;
  if (!HostFile_SyncFolder(folder.c_str())) {
    // The file is in place; only its survival of a power cut is in doubt.
    OSReport("HostFile: cannot sync the folder of %s: %s\n", path, std::strerror(errno));
    return !opt.strictFolderSync;
  }
  return true;
}

int HostFile_CreateOver(const char* path, bool* refused) {
  *refused = false;
  struct stat st = {};
  if (!path || (::lstat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))) {
    *refused = true;
    return -1;
  }
  const std::string temp = TempBeside(path);
  if (temp.empty()) {
    errno = EISDIR;
    return -1;
  }
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  if (::rename(temp.c_str(), path) != 0) {
    const int err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    errno = err;
    return -1;
  }
  return fd;
}

void HostFileTest_FailWritesAfter(s64 bytes) { sFailAfter.store(bytes, std::memory_order_relaxed); }

bool HostFile_ReadAt(int fd, void* out, u64 n, u64 pos) {
  u8* p = static_cast<u8*>(out);
  while (n > 0) {
    const ssize_t k = ::pread(fd, p, (size_t)n, (off_t)pos);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    pos += (u64)k;
    n -= (u64)k;
  }
  return true;
}
