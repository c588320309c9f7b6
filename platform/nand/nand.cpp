/*
 * Carries out the console's flash calls on a folder of the host. An asynchronous call becomes a
 * Command that is logged, checked and queued under one mutex; a single worker thread takes the
 * commands in order, does the file work without the lock and leaves a Completion. The callbacks
 * run in NANDRunCompletions, on the thread that calls it, so a caller that waits for an answer
 * needs it called. A writer's bytes reach the host file only at its close. Fault rules and the
 * call log let a test refuse, delay, shorten or cut calls, and NANDInit brings the flash back to a
 * powered state with no open handles.
 */
#include "platform/nand/nand.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "core/bigendian.h"
#include "platform/os/consolemem.h"
#include "platform/os/hostfile.h"
#include "platform/os/os.h"

namespace fs = std::filesystem;

namespace {

// Files written through a handle are kept in memory until their close: a write ending past
// this answers "no space" (a seek far out cannot make the host allocate gigabytes). The
// console's files are far smaller: a larger file is refused at its open.
constexpr u64 kMaxFileBytes = 64u << 20;

// A host file descriptor, closed with its owner.
struct HostFd {
  // -1 is no descriptor. A move leaves -1 in its source, so one owner at a time closes the
  // descriptor.
  int fd = -1;
  HostFd() = default;
  explicit HostFd(int d) : fd(d) {}
  HostFd(HostFd&& o) noexcept : fd(o.fd) { o.fd = -1; }
  HostFd& operator=(HostFd&& o) noexcept {
    // Without this check a self-move would close the descriptor and lose it.
    if (this != &o) {
      if (fd >= 0) ::close(fd);
      fd = o.fd;
      o.fd = -1;
    }
    return *this;
  }
  ~HostFd() {
    if (fd >= 0) ::close(fd);
  }
};

// A reader keeps the file it opened (a commit replaces the host file, never changes it) and
// reads from it on demand; a writer works on a copy in memory that its close commits.
struct OpenFile {
  std::string host;
  // Decides which fields count: a reader uses reader and size, a writer uses data and failed.
  u8 mode = 0;
  std::vector<u8> data;  // writers
  HostFd reader;         // readers
  u64 size = 0;          // readers: the file's bytes
  // May lie past the end after a seek: a read there moves 0 bytes, a write fills the gap with
  // zeros.
  u64 pos = 0;
  bool failed = false;  // a write since the open did not move all its bytes: the close commits nothing
  u64 Size() const { return mode == NAND_ACCESS_READ ? size : data.size(); }
};

// One queued call. The pointers stay the caller's: file, buf, src, status and answer are used
// later, on the worker, so they must stay valid until the call completes. The host paths are fixed
// at submission, so a later NANDSetRoot does not change a queued call.
struct Command {
  NANDCall call = NANDCall::Any;
  NANDCallback cb = nullptr;
  NANDCommandBlock* block = nullptr;
  size_t logIndex = 0;
  u32 logGeneration = 0;
  bool faulted = false;
  NANDFault fault;
  std::string host;     // the file's host path (move: the source)
  std::string hostDir;  // the folder a create, move or delete changes (move: the destination)
  bool inTmp = false;
  NANDFileInfo* file = nullptr;
  // Taken from the NANDFileInfo at submission, so an open must have completed before a call on its
  // file is made.
  s32 handle = 0;
  u8 mode = 0;
  s32 offset = 0;
  s32 origin = 0;
  void* buf = nullptr;
  const void* src = nullptr;
  u32 length = 0;
  NANDStatus* status = nullptr;
  u32* answer = nullptr;
  u32 blocks = 0;
  u32 files = 0;
};

struct Completion {
  NANDCallback cb;
  NANDCommandBlock* block;
  s32 result;
};

// A fault with the count of calls it has matched, including those on which it did not fire.
struct Rule {
  NANDFault fault;
  u32 seen = 0;
};

struct Flash {
  std::mutex m;
  std::condition_variable work;  // a call was queued
  std::condition_variable idle;  // a call was worked
  std::string root = "flash";
  std::deque<Command> queue;
  // True while the worker has a command out of the queue; an empty queue alone does not mean idle.
  bool working = false;
  std::deque<Completion> done;
  // Touched only by the worker, and by NANDInit while the worker is idle.
  std::map<s32, OpenFile> files;
  // Starts at 1 because handle 0 marks a NANDFileInfo that is not open.
  s32 nextHandle = 1;
  std::vector<Rule> rules;
  std::vector<NANDLogEntry> log;
  u32 logGeneration = 0;
  // The largest value means no limit, since no u32 request can exceed it. Only the Check call
  // looks at the free space.
  u32 freeBlocks = 0xFFFFFFFF;
  u32 freeFiles = 0xFFFFFFFF;
  // Set when a cutting fault matches at submission. Later calls are accepted and dropped until
  // NANDInit; those queued earlier are still worked.
  bool cut = false;
  std::thread* thread = nullptr;
};

// Never destroyed: the worker runs until the process ends.
Flash& TheFlash() {
  static Flash* f = [] {
    ConsoleMem::HostAllocScope host;
    return new Flash;
  }();
  return *f;
}

std::string HostFolder(const Flash& f, bool tmp) { return f.root + (tmp ? "/tmp" : "/home"); }

// Maps a flash path "/home/<name>" or "/tmp/<name>" to its host file.
s32 MapPath(const Flash& f, const char* path, std::string* host, std::string* hostDir, bool* inTmp) {
  if (!path) return NAND_RESULT_INVALID;
  const size_t len = std::strlen(path);
  // Leaves room for the terminating zero: NANDOpenAsync keeps the path in kNANDMaxPath bytes and
  // would cut a longer one.
  if (len >= kNANDMaxPath) return NAND_RESULT_INVALID;
  const std::string p(path, len);
  // The slash belongs to the prefix, so "/homework" is not taken for a file of "/home".
  const std::string home = std::string(kNANDHomeDir) + "/", tmp = std::string(kNANDTmpDir) + "/";
  bool isTmp;
  if (p.compare(0, home.size(), home) == 0)
    isTmp = false;
  else if (p.compare(0, tmp.size(), tmp) == 0)
    isTmp = true;
  else
    return NAND_RESULT_ACCESS;
  const std::string name = p.substr(isTmp ? tmp.size() : home.size());
  // The flash is flat: "/home/a/b" is refused. So are names with a leading dot, which covers ".."
  // and keeps callers away from the names NANDInit deletes from the home folder as leftovers.
  if (name.empty() || name[0] == '.' || name.find('/') != std::string::npos) return NAND_RESULT_ACCESS;
  *hostDir = HostFolder(f, isTmp);
  *host = *hostDir + "/" + name;
  if (inTmp) *inTmp = isTmp;
  return NAND_RESULT_OK;
}

// The first rule that fires on this call, counting the call against every rule it matches.
const NANDFault* MatchFault(Flash& f, NANDCall call, const std::string& path) {
  // The earliest rule added wins, but the loop goes on so that later rules count the call too. The
  // pointer leads into f.rules, so it holds only while the lock does.
  const NANDFault* fired = nullptr;
  for (Rule& r : f.rules) {
    if (r.fault.call != NANDCall::Any && r.fault.call != call) continue;
    // An empty pathPart is found in any path, so such a rule matches by call alone.
    if (path.find(r.fault.pathPart) == std::string::npos) continue;
    ++r.seen;
    const NANDFault& x = r.fault;
    // Occurrence 0 fires on every match. With occurrence 2 and times 3, matches 2, 3 and 4 fire
    // and the fifth does not (5 - 2 is not below 3). The first comparison keeps the unsigned
    // subtraction from wrapping.
    const bool fires = x.occurrence == 0 || (r.seen >= x.occurrence && r.seen - x.occurrence < x.times);
    if (fires && !fired) fired = &x;
  }
  return fired;
}

bool IsCut(NANDFaultKind k) {
  return k == NANDFaultKind::PowerCut || k == NANDFaultKind::CutBeforeRename || k == NANDFaultKind::CutBeforeSync;
}

void StartWorker(Flash& f);

// Logs a call, applies the faults and queues it; answers the immediate result.
s32 Submit(Command&& c, const std::string& path, s32 invalid) {
  ConsoleMem::HostAllocScope host;
  Flash& f = TheFlash();
  std::lock_guard<std::mutex> lock(f.m);
  // Logged before any check, so refused and dropped calls show up as well. The entry stays
  // uncompleted until the worker marks it.
  f.log.push_back(NANDLogEntry{c.call, path, NAND_RESULT_OK, false, 0});
  NANDLogEntry& entry = f.log.back();
  if (f.cut) return NAND_RESULT_OK;  // accepted, never worked: the power is off
  if (invalid != NAND_RESULT_OK) return entry.answer = invalid;
  // Comes after the validity check, so an invalid call does not count against the rules.
  if (const NANDFault* fault = MatchFault(f, c.call, path)) {
    if (fault->kind == NANDFaultKind::Refuse) return entry.answer = fault->code;
    if (IsCut(fault->kind)) f.cut = true;
    // A plain power cut loses this call too. The other two cuts are still queued, because the
    // worker has to stop partway through their steps.
    if (fault->kind == NANDFaultKind::PowerCut) return NAND_RESULT_OK;
    // The fault is copied, since the rules may be cleared before the worker gets to the command.
    c.faulted = true;
    c.fault = *fault;
  }
  // An index and not a pointer: the log vector may move its entries as it grows.
  c.logIndex = f.log.size() - 1;
  c.logGeneration = f.logGeneration;
  StartWorker(f);
  f.queue.push_back(std::move(c));
  f.work.notify_all();
  return NAND_RESULT_OK;
}

// A handle held by a writer on this host file (none: end).
std::map<s32, OpenFile>::iterator Holder(Flash& f, const std::string& host, bool writersOnly) {
  // Without writersOnly a reader's handle counts too, which a creation in /tmp needs to know.
  for (auto it = f.files.begin(); it != f.files.end(); ++it)
    if (it->second.host == host && (!writersOnly || it->second.mode == NAND_ACCESS_WRITE)) return it;
  return f.files.end();
}

// Opens a flash file for reading; -1 (with a console line for a file too large) when it
// cannot be used. A link is never followed.
int OpenForReading(const std::string& host, u64* size) {
  // O_NOFOLLOW makes the open fail when the last part of the path is a link.
  const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return -1;
  struct stat st;
  // Asks the open descriptor and not the path, so the check is on the very file that will be read,
  // even if the name is replaced meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  // A file of exactly 64 MiB (67108864 bytes) still opens.
  if ((u64)st.st_size > kMaxFileBytes) {
    OSReport("NAND: %s holds %llu bytes, more than a flash file can (%llu); not opened\n", host.c_str(),
             (unsigned long long)st.st_size, (unsigned long long)kMaxFileBytes);
    ::close(fd);
    return -1;
  }
  *size = (u64)st.st_size;
  return fd;
}

bool ReadWhole(const std::string& host, std::vector<u8>* out) {
  u64 size = 0;
  // HostFd closes the descriptor on both ways out; a writer works on the copy and needs the file
  // no more.
  HostFd in(OpenForReading(host, &size));
  if (in.fd < 0) return false;
  out->assign(size, 0);
  return HostFile_ReadAt(in.fd, out->data(), size, 0);
}

// 1: a regular file, 0: none (a link is none: links are never followed), -1: the host
// cannot tell.
int Exists(const std::string& host, u64* size = nullptr) {
  struct stat st;
  // Only a missing name, or a path part that is no folder, counts as none. Other errors give -1,
  // which the calls answer with a fatal result instead of "does not exist".
  if (::lstat(host.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
  if (!S_ISREG(st.st_mode)) return 0;
  if (size) *size = (u64)st.st_size;
  return 1;
}

// Stops a file replacement at a chosen step, as if the power had gone there.
struct CutHook {
  HostFileStep at;
  bool armed = false;
  bool hit = false;
  static bool Proceed(HostFileStep step, void* user) {
    CutHook* h = static_cast<CutHook*>(user);
    // The hit is kept, so every step asked about after the cut is refused as well.
    if (h->armed && step == h->at) h->hit = true;
    return !h->hit;
  }
};

// Writes a whole file crash-safely; false with *cut set when the command's cut stopped it.
bool Commit(const Command& c, const std::string& host, const std::vector<u8>& data, bool* cut) {
  CutHook hook;
  // Unless the command carries one of these two cuts the hook is unarmed and lets every step
  // proceed, whatever step is set below.
  hook.armed =
      c.faulted && (c.fault.kind == NANDFaultKind::CutBeforeRename || c.fault.kind == NANDFaultKind::CutBeforeSync);
  hook.at = c.faulted && c.fault.kind == NANDFaultKind::CutBeforeSync ? HostFileStep::SyncFolder : HostFileStep::Rename;
  HostFileReplaceOptions opt;
  opt.strictFolderSync = true;
  opt.proceed = CutHook::Proceed;
  opt.user = &hook;
  // A cut and an ordinary failure are told apart by hook.hit: a failure is answered with a fatal
  // result, a cut gets no answer at all.
  const bool ok = HostFile_Replace(host.c_str(), data.data(), data.size(), &opt);
  *cut = hook.hit;
  return ok;
}

// Works one call on the worker; false: the power was cut inside it (no completion).
bool Work(Flash& f, Command& c, s32* result) {
  // Runs on the worker without the lock; f.files may be touched here because NANDInit waits for
  // the worker first. The returns of the form "*result = code, true" store the answer and report
  // the call as completed.
  const bool forced = c.faulted && c.fault.kind == NANDFaultKind::Complete;
  const s32 code = c.fault.code;
  const bool cutBeforeRename = c.faulted && c.fault.kind == NANDFaultKind::CutBeforeRename;
  const bool cutBeforeSync = c.faulted && c.fault.kind == NANDFaultKind::CutBeforeSync;
  // Caps a transfer at the asked length less the fault's amount: length 100 and amount 30 allow 70
  // bytes, so 100 becomes 70 while 40 stays 40. An amount at or above the length gives 0.
  auto shortBy = [&c](u32 n) {
    if (!c.faulted || c.fault.kind != NANDFaultKind::Short) return n;
    const u32 want = c.length > c.fault.amount ? c.length - c.fault.amount : 0;
    return n < want ? n : want;
  };
  auto find = [&f, &c]() { return c.handle ? f.files.find(c.handle) : f.files.end(); };
  bool cut = false;
  // Calls that change no folder have no steps to cut between: the cut comes at the call.
  if ((cutBeforeRename || cutBeforeSync) && c.call != NANDCall::Create && c.call != NANDCall::Close &&
      c.call != NANDCall::Move && c.call != NANDCall::Delete)
    return false;
  switch (c.call) {
    case NANDCall::Status: {
      if (forced) return *result = code, true;
      u64 size = 0;
      const int e = Exists(c.host, &size);
      *result = e < 0 ? NAND_RESULT_FATAL : e == 0 ? NAND_RESULT_NOEXISTS : NAND_RESULT_OK;
      // The status is filled only for a file that exists; a size beyond 32 bits is held at the
      // largest u32.
      if (e > 0) c.status->length = (u32)(size > 0xFFFFFFFFu ? 0xFFFFFFFFu : size);
      return true;
    }
    case NANDCall::Check: {
      if (forced) return *result = code, true;
      u32 bits = 0;
      if (c.faulted && c.fault.kind == NANDFaultKind::CheckBits) {
        // The fault's bits replace the comparison with the free space altogether.
        bits = c.fault.amount;
      } else {
        // A test may change the free space while the worker has the call.
        std::lock_guard<std::mutex> lock(f.m);
        // A request for exactly the free amount passes. A shortage is told by the bits alone: the
        // call's own result is still OK.
        if (c.blocks > f.freeBlocks) bits |= NAND_CHECK_TOO_FEW_BLOCKS;
        if (c.files > f.freeFiles) bits |= NAND_CHECK_TOO_FEW_FILES;
      }
      *c.answer = bits;
      *result = NAND_RESULT_OK;
      return true;
    }
    case NANDCall::Create: {
      if (forced) return *result = code, true;
      const int e = Exists(c.host);
      // A /tmp file no handle holds was left by a creation that failed on the way: replace it.
      if (e < 0) return *result = NAND_RESULT_FATAL, true;
      // In /home an existing file is refused. In /tmp it is replaced by an empty one, unless some
      // handle, even a reader's, is open on it.
      if (e > 0 && (!c.inTmp || Holder(f, c.host, false) != f.files.end())) return *result = NAND_RESULT_EXISTS, true;
      const bool ok = Commit(c, c.host, {}, &cut);
      *result = ok ? NAND_RESULT_OK : NAND_RESULT_FATAL;
      // False after a cut, so the worker posts no completion.
      return !cut;
    }
    case NANDCall::Open: {
      if (forced) return *result = code, true;
      const int e = Exists(c.host);
      if (e <= 0) return *result = e < 0 ? NAND_RESULT_FATAL : NAND_RESULT_NOEXISTS, true;
      // One writer at a time; readers see the file as it was committed last.
      if (c.mode == NAND_ACCESS_WRITE && Holder(f, c.host, true) != f.files.end())
        return *result = NAND_RESULT_ACCESS, true;
      // A writer starts at position 0 with the old contents loaded. Opening does not truncate:
      // writing 10 bytes over a file of 100 leaves the other 90 in place.
      OpenFile of;
      of.host = c.host;
      of.mode = c.mode;
      if (c.mode == NAND_ACCESS_READ) {
        of.reader = HostFd(OpenForReading(c.host, &of.size));
        if (of.reader.fd < 0) return *result = NAND_RESULT_FATAL, true;
      } else if (!ReadWhole(c.host, &of.data)) {
        return *result = NAND_RESULT_FATAL, true;
      }
      const s32 h = f.nextHandle++;
      if (f.nextHandle <= 0) f.nextHandle = 1;
      f.files[h] = std::move(of);
      // Filled on the worker, before the completion is posted, so the caller finds the handle in
      // its callback.
      c.file->handle = h;
      c.file->mode = c.mode;
      *result = NAND_RESULT_OK;
      return true;
    }
    case NANDCall::Seek: {
      auto it = find();
      if (it == f.files.end()) return *result = NAND_RESULT_INVALID, true;
      if (forced) return *result = code, true;
      OpenFile& of = it->second;
      // Worked in 64 bits, so adding an s32 offset to a position within the file cannot wrap. From
      // position 10, an offset of -4 by NAND_SEEK_CUR gives 6; 20 past the end of a 100 byte file
      // gives 120, which is allowed. A negative target is refused and the position stays.
      const s64 base = c.origin == NAND_SEEK_SET ? 0 : c.origin == NAND_SEEK_CUR ? (s64)of.pos : (s64)of.Size();
      const s64 pos = base + c.offset;
      if (c.origin < NAND_SEEK_SET || c.origin > NAND_SEEK_END || pos < 0) return *result = NAND_RESULT_INVALID, true;
      of.pos = (u64)pos;
      *result = NAND_RESULT_OK;
      return true;
    }
    case NANDCall::Read: {
      auto it = find();
      if (it == f.files.end()) return *result = NAND_RESULT_INVALID, true;
      OpenFile& of = it->second;
      if (of.mode != NAND_ACCESS_READ) return *result = NAND_RESULT_ACCESS, true;
      // The handle and the mode are checked first, so a forced result reaches only a read that
      // could have been worked.
      if (forced) return *result = code, true;
      // At position 90 of 100 bytes, a read of 32 moves 10. At or past the end it moves 0 and
      // answers 0, not an error.
      const u64 left = of.pos < of.size ? of.size - of.pos : 0;
      const u32 n = shortBy(left < c.length ? (u32)left : c.length);
      if (n && !HostFile_ReadAt(of.reader.fd, c.buf, n, of.pos)) return *result = NAND_RESULT_FATAL, true;
      of.pos += n;
      *result = (s32)n;
      return true;
    }
    case NANDCall::Write: {
      auto it = find();
      if (it == f.files.end()) return *result = NAND_RESULT_INVALID, true;
      OpenFile& of = it->second;
      if (of.mode != NAND_ACCESS_WRITE) return *result = NAND_RESULT_ACCESS, true;
      // Once a write has failed the handle stays marked: later writes may succeed, but the close
      // commits nothing.
      if (forced) return of.failed = true, *result = code, true;
      const u32 n = shortBy(c.length);
      // Refused whole: neither the data nor the position changes. A write that ends exactly at the
      // limit passes.
      if (of.pos + n > kMaxFileBytes) return of.failed = true, *result = NAND_RESULT_NOSPACE, true;
      // The resize fills with zeros: 5 bytes written at position 20 of a 10 byte file make 25,
      // with bytes 10 to 19 zero.
      if (of.pos + n > of.data.size()) of.data.resize(of.pos + n);
      if (n) std::memcpy(of.data.data() + of.pos, c.src, n);
      of.pos += n;
      if (n != c.length) of.failed = true;
      *result = (s32)n;
      return true;
    }
    case NANDCall::Close: {
      auto it = find();
      if (it == f.files.end()) return *result = NAND_RESULT_INVALID, true;
      // BUSY is the one forced code that keeps the handle; it must be tested before the entry is
      // taken out of the table.
      if (forced && code == NAND_RESULT_BUSY) return *result = code, true;  // still open
      // The handle goes before the commit is tried, so it is gone even when the commit fails. The
      // entry is moved out because the erase would destroy it.
      OpenFile of = std::move(it->second);
      f.files.erase(it);
      c.file->handle = 0;
      if (forced) return *result = code, true;  // nothing committed
      // A reader or a failed writer has no file to replace, so a cut comes at the call itself. A
      // writer that wrote nothing still commits its copy.
      if (of.failed || of.mode != NAND_ACCESS_WRITE) {
        if (cutBeforeRename || cutBeforeSync) return false;
        return *result = of.failed ? NAND_RESULT_FATAL : NAND_RESULT_OK, true;
      }
      const bool ok = Commit(c, of.host, of.data, &cut);
      *result = ok ? NAND_RESULT_OK : NAND_RESULT_FATAL;
      return !cut;
    }
    case NANDCall::Move: {
      if (forced) return *result = code, true;
      const int e = Exists(c.host);
      if (e <= 0) return *result = e < 0 ? NAND_RESULT_FATAL : NAND_RESULT_NOEXISTS, true;
      // The tail keeps its slash: a source ending in "/tmp/save" moved to a folder ending in
      // "/home" gives a path ending in "/home/save".
      const std::string dest = c.hostDir + c.host.substr(c.host.rfind('/'));
      if (dest == c.host) return *result = NAND_RESULT_OK, true;
      // A writer's close would put its copy back under the old name, or over the file just moved.
      // Readers do not stand in the way, as they read through their own descriptors. A file
      // already at the destination is replaced by the rename.
      if (Holder(f, c.host, true) != f.files.end() || Holder(f, dest, true) != f.files.end())
        return *result = NAND_RESULT_ACCESS, true;
      if (cutBeforeRename) return false;
      if (::rename(c.host.c_str(), dest.c_str()) != 0) {
        OSReport("NAND: cannot move %s: %s\n", c.host.c_str(), std::strerror(errno));
        return *result = NAND_RESULT_FATAL, true;
      }
      // The rename has been done by now, but the folder has not been synced.
      if (cutBeforeSync) return false;
      *result = HostFile_SyncFolder(c.hostDir.c_str()) ? NAND_RESULT_OK : NAND_RESULT_FATAL;
      return true;
    }
    case NANDCall::Delete: {
      if (forced) return *result = code, true;
      const int e = Exists(c.host);
      if (e <= 0) return *result = e < 0 ? NAND_RESULT_FATAL : NAND_RESULT_NOEXISTS, true;
      // Only a writer blocks the deletion; a reader's open descriptor keeps the file's bytes until
      // it is closed.
      if (Holder(f, c.host, true) != f.files.end()) return *result = NAND_RESULT_ACCESS, true;
      if (cutBeforeRename) return false;
      if (::unlink(c.host.c_str()) != 0) {
        OSReport("NAND: cannot delete %s: %s\n", c.host.c_str(), std::strerror(errno));
        return *result = NAND_RESULT_FATAL, true;
      }
      if (cutBeforeSync) return false;
      *result = HostFile_SyncFolder(c.hostDir.c_str()) ? NAND_RESULT_OK : NAND_RESULT_FATAL;
      return true;
    }
    // NANDGetHomeDir answers by itself and queues nothing, so HomeDir has no case here.
    default:
      *result = NAND_RESULT_INVALID;
      return true;
  }
}

void Worker() {
  Flash& f = TheFlash();
  std::unique_lock<std::mutex> lock(f.m);
  for (;;) {
    f.work.wait(lock, [&f] { return !f.queue.empty(); });
    Command c = std::move(f.queue.front());
    f.queue.pop_front();
    // Set before the lock is let go; otherwise NANDInit and NANDHost_WaitIdle could take the empty
    // queue for an idle worker.
    f.working = true;
    lock.unlock();
    // The delay is slept without the lock, so other calls can still be submitted; they wait behind
    // this one.
    if (c.faulted && c.fault.kind == NANDFaultKind::Slow)
      std::this_thread::sleep_for(std::chrono::milliseconds(c.fault.amount));
    s32 result = NAND_RESULT_OK;
    const bool completes = Work(f, c, &result);
    lock.lock();
    // A call cut inside leaves no completion, so its callback never runs and its log entry stays
    // uncompleted.
    if (completes) {
      f.done.push_back(Completion{c.cb, c.block, result});
      // The log may have been cleared while the call was under way; the same index could then be
      // another call's entry, and the generation tells them apart.
      if (c.logGeneration == f.logGeneration && c.logIndex < f.log.size()) {
        f.log[c.logIndex].completed = true;
        f.log[c.logIndex].result = result;
      }
    }
    f.working = false;
    f.idle.notify_all();
  }
}

// Called with the lock held, so only one thread is ever made. It starts with the first call that
// is queued.
void StartWorker(Flash& f) {
  if (!f.thread) f.thread = new std::thread(Worker);
}

Command Make(NANDCall call, NANDCallback cb, NANDCommandBlock* block) {
  Command c;
  c.call = call;
  c.cb = cb;
  c.block = block;
  return c;
}

// A call on a path: maps it and submits it.
s32 SubmitPath(Command&& c, const char* path) {
  ConsoleMem::HostAllocScope host;
  s32 invalid;
  {
    Flash& f = TheFlash();
    std::lock_guard<std::mutex> lock(f.m);
    // Mapped under the lock because the root may change. The lock must be let go before Submit,
    // which takes the same non-recursive mutex.
    invalid = MapPath(f, path, &c.host, &c.hostDir, &c.inTmp);
  }
  return Submit(std::move(c), path ? path : "", invalid);
}

// A call on an open file: the path it was opened with names it in the log and the faults.
s32 SubmitFile(Command&& c, NANDFileInfo* file, bool bufferOk) {
  ConsoleMem::HostAllocScope host;
  // The handle is 0 before an open completes and after a close, so calls on such a file are
  // refused here.
  const s32 invalid = file && file->handle > 0 && bufferOk ? NAND_RESULT_OK : NAND_RESULT_INVALID;
  c.file = file;
  c.handle = file ? file->handle : 0;
  std::string path;
  // The length is bounded in case the caller's path array holds no terminating zero.
  if (file) path.assign(file->path, strnlen(file->path, kNANDMaxPath));
  return Submit(std::move(c), path, invalid);
}

}  // namespace

// Affects the paths of calls submitted from now on. The folders under the new root are made by
// NANDInit.
void NANDSetRoot(const char* hostDir) {
  ConsoleMem::HostAllocScope host;
  Flash& f = TheFlash();
  std::lock_guard<std::mutex> lock(f.m);
  f.root = hostDir ? hostDir : "";
}

// The pointer leads into the stored string and holds only until the next NANDSetRoot.
const char* NANDGetRoot() {
  Flash& f = TheFlash();
  std::lock_guard<std::mutex> lock(f.m);
  return f.root.c_str();
}

s32 NANDInit() {
  ConsoleMem::HostAllocScope host;
  Flash& f = TheFlash();
  std::unique_lock<std::mutex> lock(f.m);
  // Calls still waiting are dropped without a callback; the one in hand is waited for, since it
  // may be using the open files.
  f.queue.clear();
  f.idle.wait(lock, [&f] { return !f.working; });
  // Calls already worked lose their callbacks too if NANDRunCompletions has not delivered them.
  f.done.clear();
  // Open writers vanish without a commit. nextHandle is not reset, so a stale handle is answered
  // as invalid instead of meeting a new file.
  f.files.clear();
  f.cut = false;
  std::error_code ec;
  const std::string home = HostFolder(f, false), tmp = HostFolder(f, true);
  // Links inside the flash folder are never followed: "home" or "tmp" made a link (to a
  // folder whose files /tmp's emptying would delete) is replaced by a folder of its own.
  for (const std::string& dir : {home, tmp}) {
    std::error_code none;
    if (ec || !fs::is_symlink(fs::symlink_status(dir, none))) continue;
    OSReport("NAND: %s is a link; it is replaced by a folder\n", dir.c_str());
    fs::remove(dir, ec);
  }
  if (!ec) fs::create_directories(home, ec);
  if (!ec) fs::create_directories(tmp, ec);
  if (ec) {
    OSReport("NAND: cannot make the flash folders in %s: %s\n", f.root.c_str(), ec.message().c_str());
    return NAND_RESULT_FATAL;
  }
  // /tmp starts empty; the temporary files of commits a power cut interrupted go.
  std::vector<fs::path> gone;
  // The entries are gathered first and deleted afterwards, so the folders do not change while they
  // are being walked.
  for (const auto& e : fs::directory_iterator(tmp, ec)) gone.push_back(e.path());
  for (const auto& e : fs::directory_iterator(home, ec))
    if (e.path().filename().string()[0] == '.') gone.push_back(e.path());
  for (const fs::path& p : gone) fs::remove_all(p, ec);
  HostFile_SyncFolder(home.c_str());
  HostFile_SyncFolder(tmp.c_str());
  return NAND_RESULT_OK;
}

// Answered at once, without the worker or a callback, so its log entry is never marked completed.
// Only refusing, completing and cutting faults act here; after a cut the path is still given.
s32 NANDGetHomeDir(char* path) {
  ConsoleMem::HostAllocScope host;
  Flash& f = TheFlash();
  std::lock_guard<std::mutex> lock(f.m);
  f.log.push_back(NANDLogEntry{NANDCall::HomeDir, "", NAND_RESULT_OK, false, 0});
  NANDLogEntry& entry = f.log.back();
  if (!path) return entry.answer = NAND_RESULT_INVALID;
  if (!f.cut) {
    if (const NANDFault* fault = MatchFault(f, NANDCall::HomeDir, "")) {
      if (IsCut(fault->kind))
        f.cut = true;
      else if (fault->kind == NANDFaultKind::Refuse || fault->kind == NANDFaultKind::Complete)
        return entry.answer = fault->code;
    }
  }
  std::snprintf(path, kNANDMaxPath, "%s", kNANDHomeDir);
  return NAND_RESULT_OK;
}

s32 NANDGetStatusAsync(const char* path, NANDStatus* status, NANDCallback cb, NANDCommandBlock* block) {
  Command c = Make(NANDCall::Status, cb, block);
  c.status = status;
  // A null path makes MapPath answer invalid, so the bad argument is still logged, under an empty
  // path.
  if (!status) path = nullptr;
  return SubmitPath(std::move(c), path);
}

s32 NANDCheckAsync(u32 blocks, u32 files, u32* answer, NANDCallback cb, NANDCommandBlock* block) {
  Command c = Make(NANDCall::Check, cb, block);
  c.blocks = blocks;
  c.files = files;
  c.answer = answer;
  // There is no path, so only rules with an empty pathPart can match this call.
  return Submit(std::move(c), "", answer ? NAND_RESULT_OK : NAND_RESULT_INVALID);
}

s32 NANDCreateAsync(const char* path, u8, u8, NANDCallback cb, NANDCommandBlock* block) {
  return SubmitPath(Make(NANDCall::Create, cb, block), path);
}

s32 NANDOpenAsync(const char* path, NANDFileInfo* file, u8 mode, NANDCallback cb, NANDCommandBlock* block) {
  Command c = Make(NANDCall::Open, cb, block);
  c.file = file;
  c.mode = mode;
  if (!file || (mode != NAND_ACCESS_READ && mode != NAND_ACCESS_WRITE)) path = nullptr;
  if (file) {
    // Cleared at once, so the file counts as not open until the worker succeeds, and stays so if
    // the open fails. The path is kept to name later calls on the file.
    file->handle = 0;
    file->mode = 0;
    std::snprintf(file->path, kNANDMaxPath, "%s", path ? path : "");
  }
  return SubmitPath(std::move(c), path);
}

s32 NANDSeekAsync(NANDFileInfo* file, s32 offset, s32 origin, NANDCallback cb, NANDCommandBlock* block) {
  Command c = Make(NANDCall::Seek, cb, block);
  c.offset = offset;
  c.origin = origin;
  return SubmitFile(std::move(c), file, true);
}

s32 NANDReadAsync(NANDFileInfo* file, void* buf, u32 length, NANDCallback cb, NANDCommandBlock* block) {
  Command c = Make(NANDCall::Read, cb, block);
  c.buf = buf;
  c.length = length;
  // A null buffer is accepted when nothing is to be read.
  return SubmitFile(std::move(c), file, buf || !length);
}

s32 NANDWriteAsync(NANDFileInfo* file, const void* buf, u32 length, NANDCallback cb, NANDCommandBlock* block) {
  Command c = Make(NANDCall::Write, cb, block);
  // The worker copies the bytes later, so the buffer must stay unchanged until the call completes.
  c.src = buf;
  c.length = length;
  return SubmitFile(std::move(c), file, buf || !length);
}

s32 NANDCloseAsync(NANDFileInfo* file, NANDCallback cb, NANDCommandBlock* block) {
  return SubmitFile(Make(NANDCall::Close, cb, block), file, true);
}

s32 NANDMoveAsync(const char* path, const char* dir, NANDCallback cb, NANDCommandBlock* block) {
  ConsoleMem::HostAllocScope host;
  Command c = Make(NANDCall::Move, cb, block);
  s32 invalid;
  {
    Flash& f = TheFlash();
    std::lock_guard<std::mutex> lock(f.m);
    invalid = MapPath(f, path, &c.host, &c.hostDir, nullptr);
    if (invalid == NAND_RESULT_OK) {
      // The folder must be named exactly, without a trailing slash. Its host folder then takes the
      // place of the source's, which MapPath has just put in hostDir.
      if (!dir)
        invalid = NAND_RESULT_INVALID;
      else if (std::strcmp(dir, kNANDHomeDir) == 0 || std::strcmp(dir, kNANDTmpDir) == 0)
        c.hostDir = HostFolder(f, std::strcmp(dir, kNANDTmpDir) == 0);
      else
        invalid = NAND_RESULT_ACCESS;
    }
  }
  return Submit(std::move(c), path ? path : "", invalid);
}

s32 NANDDeleteAsync(const char* path, NANDCallback cb, NANDCommandBlock* block) {
  return SubmitPath(Make(NANDCall::Delete, cb, block), path);
}

s32 NANDRunCompletions() {
  std::deque<Completion> ready;
  {
    ConsoleMem::HostAllocScope host;
    Flash& f = TheFlash();
    std::lock_guard<std::mutex> lock(f.m);
    // Taken out under the lock but run without it, so a callback may submit new calls. Their
    // completions wait for the next run.
    ready.swap(f.done);
  }
  for (const Completion& c : ready)
    if (c.cb) c.cb(c.result, c.block);
  // Counts the completions without a callback too.
  const s32 ran = (s32)ready.size();
  ConsoleMem::HostAllocScope host;
  ready.clear();
  return ran;
}

namespace {
// Writes each unit high byte first, unit 3 at byte 6. A null text writes nothing, and a text that
// fills every unit gets no terminating zero.
void PutText(u8* out, const u16* text) {
  if (!text) return;
  for (u32 i = 0; i < kNANDBannerTextUnits && text[i]; ++i) be_store<u16>(out + 2 * i, text[i]);
}
}  // namespace

// The buffer must hold at least kNANDBannerHeaderSize bytes. They are zeroed first, so short texts
// end in zeros.
void NANDInitBanner(void* banner, u32 flag, const u16* title, const u16* comment) {
  u8* b = static_cast<u8*>(banner);
  std::memset(b, 0, kNANDBannerHeaderSize);
  be_store<u32>(b, kNANDBannerTag);
  be_store<u32>(b + 4, flag);
  PutText(b + kNANDBannerTitleOffset, title);
  PutText(b + kNANDBannerCommentOffset, comment);
}

void NANDTest_AddFault(const NANDFault& fault) {
  ConsoleMem::HostAllocScope host;
  Flash& f = TheFlash();
  std::lock_guard<std::mutex> lock(f.m);
  f.rules.push_back(Rule{fault, 0});
}

// Commands already queued keep their copy of a fault, and a power cut stays until NANDInit.
void NANDTest_ClearFaults() {
  ConsoleMem::HostAllocScope host;
  Flash& f = TheFlash();
  std::lock_guard<std::mutex> lock(f.m);
  f.rules.clear();
}

// Changes only what Check answers; creations and writes do not use up this space.
void NANDTest_SetFreeSpace(u32 blocks, u32 files) {
  Flash& f = TheFlash();
  std::lock_guard<std::mutex> lock(f.m);
  f.freeBlocks = blocks;
  f.freeFiles = files;
}

std::vector<NANDLogEntry> NANDTest_Log() {
  ConsoleMem::HostAllocScope host;
  Flash& f = TheFlash();
  std::lock_guard<std::mutex> lock(f.m);
  // A copy, so the caller can read it while the worker goes on marking entries.
  return f.log;
}

void NANDTest_ClearLog() {
  ConsoleMem::HostAllocScope host;
  Flash& f = TheFlash();
  std::lock_guard<std::mutex> lock(f.m);
  f.log.clear();
  // Keeps calls still under way from marking entries of the new log.
  ++f.logGeneration;
}

void NANDTest_Reset() {
  NANDTest_ClearFaults();
  NANDTest_ClearLog();
  NANDTest_SetFreeSpace(0xFFFFFFFF, 0xFFFFFFFF);
  NANDInit();
}

bool NANDHost_WaitIdle(u32 timeoutMs) {
  Flash& f = TheFlash();
  std::unique_lock<std::mutex> lock(f.m);
  // False when the time runs out first. Idle means the calls are worked; their callbacks may still
  // be waiting for NANDRunCompletions.
  return f.idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&f] { return f.queue.empty() && !f.working; });
}

bool NANDTest_PowerIsCut() {
  Flash& f = TheFlash();
  std::lock_guard<std::mutex> lock(f.m);
  return f.cut;
}

const char* NANDTest_CallName(NANDCall call) {
  // Indexed by the value of NANDCall, so the names must follow the order of its members.
  static const char* const kNames[] = {"any",  "homedir", "status", "check", "create", "open",
                                       "seek", "read",    "write",  "close", "move",   "delete"};
  const size_t i = (size_t)call;
  return i < sizeof kNames / sizeof kNames[0] ? kNames[i] : "?";
}
