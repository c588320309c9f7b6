/*
 * Serves a host folder as if it were a disc. A scan turns the folder into a table sorted by name,
 * gives each file a made-up disc address, and the index in that table is the entry number callers
 * use. Reads and disc checks are queued as commands; one background thread takes them by priority,
 * does the host work, stores the result state in the command block and runs the callback. One
 * mutex guards the shared drive state, but it is released during file reads and callbacks, so
 * callbacks may call back into this code. DVDInit does the first scan and starts the thread, and
 * the calls that open files or queue commands run it themselves.
 */
#include "platform/dvd/dvd.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/consolemem.h"
#include "platform/os/os.h"
#include "platform/os/oscache.h"

#ifndef Z_DEFAULT_DISC_DIR
// A relative path, so it is looked up from the process's working directory unless the build or
// DVDSetRoot gives another.
#define Z_DEFAULT_DISC_DIR "disc"
#endif

namespace {

namespace fs = std::filesystem;

constexpr u64 kFirstFileByte = 0x20000;  // the disc's first bytes hold no file
constexpr u64 kFileAlign = 0x8000;       // every file starts on a 32 KiB boundary

struct Entry {
  std::string name;      // lower case, forward slashes
  std::string hostPath;  // where the bytes are
  u64 size;
  // Dividing by 4 lets 32 bits cover 16 GiB of disc addresses.
  u32 startAddr;  // disc byte address / 4
};

struct Command {
  // Owned by the caller, like info. It must stay alive until the command has finished, callback
  // included, or was cancelled.
  DVDCommandBlock* block;
  DVDFileInfo* info;  // null for a disc check
  s32 priority;
  // Grows with each queued command and keeps equal priorities in arrival order.
  u64 serial;
};

// The whole drive state, guarded by m. Both condition variables wait on that mutex.
struct Drive {
  std::mutex m;
  std::condition_variable work;  // a command arrived or the hold was released
  std::condition_variable idle;  // a command finished
  std::string root = Z_DEFAULT_DISC_DIR;
  bool scanned = false;
  bool discPresent = false;
  std::vector<Entry> entries;
  std::vector<Command> queue;
  DVDCommandBlock* current = nullptr;     // the command being carried out
  // Kept apart from current so that a callback may queue its own block again, while DVDCancel on
  // another thread still waits for the callback to return.
  DVDCommandBlock* inCallback = nullptr;  // the command whose callback runs
  u64 serial = 0;
  std::thread* thread = nullptr;
  // Test controls.
  s32 forcedStatus = 0;
  // Reads left to fail: a positive count runs down to 0, a negative one fails every read until it
  // is changed.
  s32 failReads = 0;
  bool coverOpen = false;
  // While set, the thread starts no new command; one already running is finished.
  bool hold = false;
  DVDReadObserver observer = nullptr;
  void* observerUser = nullptr;
};

// Never destroyed: the drive thread runs until the process ends.
Drive& TheDrive() {
  static Drive* drive = [] {
    ConsoleMem::HostAllocScope host;
    return new Drive;
  }();
  return *drive;
}

void StoreState(DVDCommandBlock* block, s32 state) {
  // The release store pairs with the acquire load in DVDGetCommandBlockStatus: a thread that polls
  // and sees the final state also sees the bytes the read stored.
  std::atomic_ref<s32>(block->state).store(state, std::memory_order_release);
}

// A forced READY, BUSY or WAITING is not an error: it changes what DVDGetDriveStatus reports but
// does not stop reads.
bool IsErrorStatus(s32 status) {
  return status != DVD_STATUS_READY && status != DVD_STATUS_BUSY && status != DVD_STATUS_WAITING;
}

// The state that stops every read, or READY. Called with the lock held.
s32 BlockingStatus(const Drive& d) {
  // A forced error wins over an open cover, and an open cover over a missing folder.
  if (d.forcedStatus != 0 && IsErrorStatus(d.forcedStatus)) return d.forcedStatus;
  if (d.coverOpen) return DVD_STATUS_COVER_OPEN;
  if (!d.discPresent) return DVD_STATUS_NO_DISC;
  return DVD_STATUS_READY;
}

void LowerSlashes(std::string& s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    if (c == '\\') c = '/';
  }
}

// Reads the folder into the entry table. Called with the lock held.
void Scan(Drive& d) {
  d.entries.clear();
  // Set even when the folder is missing, so DVDInit does not scan again; after that only
  // DVDSetRoot does.
  d.scanned = true;
  std::error_code ec;
  d.discPresent = fs::is_directory(d.root, ec);
  if (!d.discPresent) {
    OSReport("DVD: disc folder \"%s\" not found\n", d.root.c_str());
    return;
  }
  // An error while walking ends the loop without throwing; the files found so far stay in the
  // table.
  for (fs::recursive_directory_iterator it(d.root, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fec;
    if (!it->is_regular_file(fec)) continue;
    Entry e;
    e.hostPath = it->path().string();
    e.name = fs::relative(it->path(), d.root, fec).generic_string();
    if (fec) continue;
    LowerSlashes(e.name);
    e.size = it->file_size(fec);
    if (fec) continue;
    e.startAddr = 0;
    d.entries.push_back(std::move(e));
  }
  // DVDConvertPathToEntrynum searches by halving and the duplicate check below compares
  // neighbours, so both depend on this order. It also makes entry numbers independent of the order
  // in which the host lists files.
  std::sort(d.entries.begin(), d.entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  u64 cursor = kFirstFileByte;
  size_t out = 0;
  for (size_t i = 0; i < d.entries.size(); ++i) {
    if (out > 0 && d.entries[out - 1].name == d.entries[i].name) {
      OSReport("DVD: \"%s\" exists twice in different case; the first is used\n", d.entries[i].name.c_str());
      continue;
    }
    // Rounds up to the next boundary: a 5-byte file at 0x20000 leaves the cursor at 0x20005, and
    // the next file starts at 0x28000.
    const u64 start = (cursor + kFileAlign - 1) / kFileAlign * kFileAlign;
    if ((start >> 2) > 0xFFFFFFFFull || d.entries[i].size > 0xFFFFFFFFull) {
      OSReport("DVD: the disc is full at \"%s\"; the remaining files are left out\n", d.entries[i].name.c_str());
      break;
    }
    d.entries[i].startAddr = (u32)(start >> 2);
    cursor = start + std::max<u64>(d.entries[i].size, 1);  // every file has an address of its own
    // Closes the gaps left by skipped duplicates; out is the number of entries kept so far and
    // never passes i.
    if (out != i) d.entries[out] = std::move(d.entries[i]);
    ++out;
  }
  d.entries.resize(out);
}

// Needs the lock. A block whose callback is running does not count, which is what allows its reuse
// from there.
bool InFlight(const Drive& d, const DVDCommandBlock* block) {
  if (d.current == block) return true;
  for (const Command& c : d.queue)
    if (c.block == block) return true;
  return false;
}

// Carries out one read; false when the host file cannot be read.
bool ReadHostFile(const std::string& path, u64 fileSize, void* addr, u32 length, u32 offset) {
  u8* dst = (u8*)addr;
  u32 got = 0;
  // A read past the end still succeeds and the missing part becomes zeros: 64 bytes at offset 64
  // of a 100-byte file give 36 bytes of data and 28 zeros.
  if (offset < fileSize) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const u32 want = (u32)std::min<u64>(length, fileSize - offset);
    while (got < want) {
      // One call may return fewer bytes than asked for, hence the loop.
      const ssize_t n = ::pread(fd, dst + got, want - got, (off_t)offset + got);
      if (n < 0) {
        ::close(fd);
        return false;
      }
      if (n == 0) break;  // the file shrank: the rest reads as zeros
      got += (u32)n;
    }
    ::close(fd);
  }
  if (got < length) std::memset(dst + got, 0, length - got);
  return true;
}

// Body of the drive thread. Each round picks one command under the lock, works without it, then
// takes it again to publish the end of the command.
void DriveThread() {
  Drive& d = TheDrive();
  std::unique_lock<std::mutex> lock(d.m);
  for (;;) {
    d.work.wait(lock, [&d] { return !d.queue.empty() && !d.hold; });
    auto best = d.queue.begin();
    for (auto it = d.queue.begin(); it != d.queue.end(); ++it) {
      // The lower number goes first, then the older command: with priorities 2, 1, 1 queued in
      // that order, the second one runs.
      if (it->priority < best->priority || (it->priority == best->priority && it->serial < best->serial)) best = it;
    }
    const Command cmd = *best;
    d.queue.erase(best);
    // Set under the same lock hold as the removal from the queue, so InFlight and DVDCancel never
    // find the block in neither place.
    d.current = cmd.block;
    StoreState(cmd.block, DVD_STATUS_BUSY);

    if (!cmd.info) {
      std::error_code ec;
      const bool away = d.coverOpen || d.forcedStatus == DVD_STATUS_NO_DISC || d.forcedStatus == DVD_STATUS_WRONG_DISC;
      // Looks at the folder afresh instead of using discPresent, so a folder that vanished or
      // appeared since the scan is noticed. The block ends as READY either way; the answer goes to
      // the callback.
      const s32 present = (!away && fs::is_directory(d.root, ec)) ? 1 : 0;
      const DVDCBCallback cb = cmd.block->checkCallback;
      StoreState(cmd.block, DVD_STATUS_READY);
      d.current = nullptr;
      d.inCallback = cmd.block;
      lock.unlock();
      if (cb) cb(present, cmd.block);
      lock.lock();
    } else {
      DVDFileInfo* info = cmd.info;
      const DVDCommandBlock* b = &info->cb;
      // Judged when the command starts, not when it was queued, so a cover opened in between fails
      // the read.
      s32 failState = BlockingStatus(d);
      if (failState == DVD_STATUS_READY && d.failReads != 0) {
        if (d.failReads > 0) --d.failReads;
        failState = DVD_STATUS_FATAL;
      }
      std::string path;
      u64 size = 0;
      if (failState == DVD_STATUS_READY) {
        if (info->entry >= 0 && (size_t)info->entry < d.entries.size()) {
          // Copied because DVDSetRoot may rebuild the table while the read runs without the lock.
          path = d.entries[info->entry].hostPath;
          size = std::min<u64>(d.entries[info->entry].size, info->length);
        } else {
          failState = DVD_STATUS_FATAL;
        }
      }
      const DVDReadObserver observer = d.observer;
      void* observerUser = d.observerUser;
      const DVDCallback cb = info->callback;
      lock.unlock();
      s32 result = DVD_RESULT_FAILED;
      if (failState == DVD_STATUS_READY) {
        // Runs on the drive thread without the lock, before the host read, and only for reads that
        // were not already refused.
        if (observer) observer(info->entry, b->offset, b->length, observerUser);
        if (ReadHostFile(path, size, b->addr, b->length, b->offset)) {
          // The full requested length, including any part filled with zeros.
          result = (s32)b->length;
          OSStandIn_MemoryWritten(b->addr, b->length);  // the drive wrote memory past the data cache
        }
        else
          failState = DVD_STATUS_FATAL;
      }
      StoreState(&info->cb, failState);
      lock.lock();
      // The block may be used again from here on, even inside its callback.
      d.current = nullptr;
      // Switched together with current under one lock hold, so a waiting DVDCancel sees no gap
      // between the read and its callback.
      d.inCallback = &info->cb;
      lock.unlock();
      if (cb) cb(result, info);
      lock.lock();
    }
    // The block itself is not touched after its callback; only the pointer is cleared, and waiters
    // in DVDCancel and DVDTest_WaitIdle are woken.
    d.inCallback = nullptr;
    d.idle.notify_all();
  }
}

// Needs the lock, and a block that is not in flight. WAITING is stored before the thread can pick
// the command up, so it cannot overwrite a later state.
void Queue(Drive& d, DVDCommandBlock* block, DVDFileInfo* info, s32 priority) {
  StoreState(block, DVD_STATUS_WAITING);
  d.queue.push_back(Command{block, info, priority, d.serial++});
  d.work.notify_all();
}

}  // namespace

void DVDSetRoot(const char* hostDir) {
  ConsoleMem::HostAllocScope host;
  Drive& d = TheDrive();
  std::lock_guard<std::mutex> lock(d.m);
  d.root = hostDir ? hostDir : "";
  // Before the first scan only the path is stored. Afterwards the table is rebuilt at once, and
  // entry numbers obtained earlier index the new table.
  if (d.scanned) Scan(d);
}

const char* DVDGetRoot() {
  Drive& d = TheDrive();
  std::lock_guard<std::mutex> lock(d.m);
  // Points into the stored string, so it holds only until the next DVDSetRoot.
  return d.root.c_str();
}

// Can be repeated: the scan and the thread start each happen once.
void DVDInit() {
  ConsoleMem::HostAllocScope host;
  Drive& d = TheDrive();
  std::lock_guard<std::mutex> lock(d.m);
  if (!d.scanned) Scan(d);
  if (!d.thread) d.thread = new std::thread(DriveThread);
}

u32 DVDHost_DiscIdentity() {
  ConsoleMem::HostAllocScope host;
  std::vector<Entry> entries;
  {
    Drive& d = TheDrive();
    std::lock_guard<std::mutex> lock(d.m);
    if (!d.scanned) Scan(d);
    if (!d.discPresent) return 0;
    // Hashing works on a copy, so the drive is not locked out while every file is read.
    entries = d.entries;
  }
  // FNV-1a over every entry's name, size and bytes, in the entries' order.
  u32 h = 2166136261u;
  const auto mix = [&h](const void* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ ((const u8*)p)[i]) * 16777619u;
  };
  std::vector<u8> chunk(64 * 1024);
  for (const Entry& e : entries) {
    // The closing zero byte is mixed in too, so a name cannot run into the data after it.
    mix(e.name.c_str(), e.name.size() + 1);
    u8 size[8];
    // Lowest byte first by shifting, so the result does not depend on the host's byte order.
    for (int i = 0; i < 8; ++i) size[i] = (u8)(e.size >> (8 * i));
    mix(size, sizeof size);
    for (u64 at = 0; at < e.size; at += chunk.size()) {
      const u32 n = (u32)std::min<u64>(chunk.size(), e.size - at);
      // A file that cannot be read counts as zeros (its reads fail in the game anyway).
      if (!ReadHostFile(e.hostPath, e.size, chunk.data(), n, (u32)at)) std::memset(chunk.data(), 0, n);
      mix(chunk.data(), n);
    }
  }
  // 0 is reserved for a missing disc.
  return h != 0 ? h : 1;
}

s32 DVDConvertPathToEntrynum(const char* path) {
  if (!path) return -1;
  DVDInit();
  while (*path == '/') ++path;
  Drive& d = TheDrive();
  std::lock_guard<std::mutex> lock(d.m);
  // strcmp orders bytes the same way as the string comparison in Scan, which the search requires.
  auto it = std::lower_bound(d.entries.begin(), d.entries.end(), path,
                             [](const Entry& e, const char* p) { return std::strcmp(e.name.c_str(), p) < 0; });
  if (it == d.entries.end() || std::strcmp(it->name.c_str(), path) != 0) return -1;
  return (s32)(it - d.entries.begin());
}

bool DVDFastOpen(s32 entry, DVDFileInfo* info) {
  if (!info) return false;
  DVDInit();
  Drive& d = TheDrive();
  std::lock_guard<std::mutex> lock(d.m);
  if (entry < 0 || (size_t)entry >= d.entries.size()) return false;
  // Wipes the command block as well, so info must not belong to a command still in flight. A
  // failed open leaves it untouched.
  std::memset(info, 0, sizeof *info);
  info->startAddr = d.entries[entry].startAddr;
  info->length = (u32)d.entries[entry].size;
  info->entry = entry;
  return true;
}

bool DVDClose(DVDFileInfo* info) {
  if (!info) return false;
  // Waits out a running read, so the caller may then discard info, unless the call comes from a
  // callback on the drive thread.
  DVDCancel(&info->cb);
  return true;
}

// True means only that the read was queued; its outcome arrives through the callback and the
// block's state.
bool DVDReadAsyncPrio(DVDFileInfo* info, void* addr, u32 length, u32 offset, DVDCallback callback, s32 priority) {
  if (!info || !addr) return false;
  if (length % 32 != 0 || offset % 4 != 0)
    OSPanic(__FILE__, __LINE__, "DVDReadAsyncPrio: %u bytes at %u (reads are whole 32-byte units at 4-byte offsets)\n",
            length, offset);
  DVDInit();
  ConsoleMem::HostAllocScope host;
  Drive& d = TheDrive();
  std::lock_guard<std::mutex> lock(d.m);
  // The drive thread uses these fields without the lock during a read, so they must not change
  // under it.
  if (InFlight(d, &info->cb)) {
    OSReport("DVDReadAsyncPrio: the command block is still busy\n");
    return false;
  }
  info->cb.addr = addr;
  info->cb.length = length;
  info->cb.offset = offset;
  info->cb.priority = priority;
  info->callback = callback;
  Queue(d, &info->cb, info, priority);
  return true;
}

s32 DVDGetDriveStatus() {
  Drive& d = TheDrive();
  std::lock_guard<std::mutex> lock(d.m);
  // Returned as it is, even when it is not an error; BlockingStatus would pass over a forced BUSY.
  if (d.forcedStatus != 0) return d.forcedStatus;
  const s32 blocked = BlockingStatus(d);
  if (blocked != DVD_STATUS_READY) return blocked;
  return (d.current || !d.queue.empty()) ? DVD_STATUS_BUSY : DVD_STATUS_READY;
}

s32 DVDGetCommandBlockStatus(const DVDCommandBlock* block) {
  if (!block) return DVD_STATUS_FATAL;
  return std::atomic_ref<s32>(const_cast<DVDCommandBlock*>(block)->state).load(std::memory_order_acquire);
}

bool DVDCheckDiskAsync(DVDCommandBlock* block, DVDCBCallback callback) {
  if (!block) return false;
  DVDInit();
  ConsoleMem::HostAllocScope host;
  Drive& d = TheDrive();
  std::lock_guard<std::mutex> lock(d.m);
  if (InFlight(d, block)) return false;
  block->checkCallback = callback;
  // The null info marks the command as a disc check for the drive thread.
  Queue(d, block, nullptr, 0);
  return true;
}

// True only when the command was still queued; its callback then never runs. A command already
// started is not interrupted: the call waits for its read and callback and returns false.
bool DVDCancel(DVDCommandBlock* block) {
  if (!block) return false;
  Drive& d = TheDrive();
  std::unique_lock<std::mutex> lock(d.m);
  bool dropped = false;
  for (auto it = d.queue.begin(); it != d.queue.end(); ++it) {
    if (it->block == block) {
      d.queue.erase(it);
      StoreState(block, DVD_STATUS_CANCELED);
      d.idle.notify_all();
      dropped = true;
      break;
    }
  }
  // The drive thread itself (a callback) cannot wait for itself.
  if (d.thread && std::this_thread::get_id() != d.thread->get_id())
    d.idle.wait(lock, [&d, block] { return d.current != block && d.inCallback != block; });
  return dropped;
}

bool DVDHost_ReadsBlocked() {
  Drive& d = TheDrive();
  std::lock_guard<std::mutex> lock(d.m);
  // The same test a read faces when it starts, without the failures set by DVDTest_FailReads.
  return BlockingStatus(d) != DVD_STATUS_READY;
}

void DVDTest_SetDriveStatus(s32 status) {
  Drive& d = TheDrive();
  std::lock_guard<std::mutex> lock(d.m);
  d.forcedStatus = status;
}

void DVDTest_FailReads(s32 count) {
  Drive& d = TheDrive();
  std::lock_guard<std::mutex> lock(d.m);
  d.failReads = count;
}

void DVDTest_SetCoverOpen(bool open) {
  Drive& d = TheDrive();
  std::lock_guard<std::mutex> lock(d.m);
  d.coverOpen = open;
}

void DVDTest_SetReadObserver(DVDReadObserver observer, void* user) {
  Drive& d = TheDrive();
  std::lock_guard<std::mutex> lock(d.m);
  d.observer = observer;
  d.observerUser = user;
}

// Holding lets a test pile up commands and then see the order in which they run; the wake-up
// matters on release.
void DVDTest_HoldDrive(bool hold) {
  Drive& d = TheDrive();
  std::lock_guard<std::mutex> lock(d.m);
  d.hold = hold;
  d.work.notify_all();
}

// Clears the test controls only: queued commands, the folder and its table stay, and held commands
// start to run.
void DVDTest_Reset() {
  Drive& d = TheDrive();
  std::lock_guard<std::mutex> lock(d.m);
  d.forcedStatus = 0;
  d.failReads = 0;
  d.coverOpen = false;
  d.hold = false;
  d.observer = nullptr;
  d.observerUser = nullptr;
  d.work.notify_all();
}

bool DVDTest_WaitIdle(u32 timeoutMs) {
  Drive& d = TheDrive();
  std::unique_lock<std::mutex> lock(d.m);
  // False on timeout, for instance when commands are queued while the drive is held.
  return d.idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [&d] { return d.queue.empty() && d.current == nullptr && d.inCallback == nullptr; });
}
