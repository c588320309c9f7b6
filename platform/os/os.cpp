/*
 * Hands out console memory from two bump arenas and sends console lines to stdout and an optional
 * sink. Each arena is one cursor that moves up and never back, and an allocation brings console
 * memory up if it is not up yet. Report lines and the sink share one mutex, so lines from
 * different threads do not mix.
 */
#include "platform/os/os.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/os/consolemem.h"

namespace {
std::mutex gReportMutex;
OSReportSink gSink = nullptr;
void* gSinkUser = nullptr;
bool gQuiet = false;
// 0 means nothing is allocated yet; the arena then starts at its low bound.
u32 gMem1Cursor = 0;
u32 gMem2Cursor = 0;

void* ArenaAlloc(u32& cursor, u32 lo, u32 hi, u32 size, u32 align, const char* bank) {
  if (!ConsoleMem::IsUp()) OSInit();
  if (cursor == 0) cursor = lo;
  if (align == 0) align = 1;
  // Rounds up to align, which must be a power of two: cursor 0x1001 with align 32 gives 0x1020.
  // The sum is 64-bit so that it cannot wrap past the bound check below; a refused request leaves
  // the cursor unmoved.
  u64 start = ((u64)cursor + align - 1) & ~(u64)(align - 1);
  if (start + size > hi) {
    OSReport("OSAllocFrom%sArenaLo: %u bytes do not fit\n", bank, size);
    return nullptr;
  }
  cursor = (u32)(start + size);
  return ConsoleMem::gBase + start;
}
}  // namespace

void OSInit() { ConsoleMem::Init(); }

namespace {
thread_local unsigned tReportCount = 0;
}  // namespace

unsigned OSReportCount() { return tReportCount; }

void OSVReport(const char* fmt, va_list ap) {
  ++tReportCount;
  char buf[2048];
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  std::lock_guard<std::mutex> lock(gReportMutex);
  if (!gQuiet) {
    std::fputs(buf, stdout);
    std::fflush(stdout);
  }
  // Runs with the mutex held, so a sink must not report a line itself.
  if (gSink) gSink(buf, gSinkUser);
}

void OSReport(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  OSVReport(fmt, ap);
  va_end(ap);
}

void OSPanic(const char* file, int line, const char* fmt, ...) {
  std::fprintf(stderr, "PANIC at %s:%d: ", file, line);
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
  std::fflush(stderr);
  std::abort();
}

void OSSetReportSink(OSReportSink sink, void* user) {
  std::lock_guard<std::mutex> lock(gReportMutex);
  gSink = sink;
  gSinkUser = user;
}

void OSSetReportQuiet(bool quiet) { gQuiet = quiet; }

void* OSGetMEM1ArenaLo() { return ConsoleMem::gBase + (gMem1Cursor ? gMem1Cursor : ConsoleMem::Mem1Lo()); }
void* OSGetMEM1ArenaHi() { return ConsoleMem::gBase + ConsoleMem::Mem1Hi(); }
void* OSGetMEM2ArenaLo() { return ConsoleMem::gBase + (gMem2Cursor ? gMem2Cursor : ConsoleMem::Mem2Lo()); }
void* OSGetMEM2ArenaHi() { return ConsoleMem::gBase + ConsoleMem::Mem2Hi(); }

void* OSAllocFromMEM1ArenaLo(u32 size, u32 align) {
  return ArenaAlloc(gMem1Cursor, ConsoleMem::Mem1Lo(), ConsoleMem::Mem1Hi(), size, align, "MEM1");
}
void* OSAllocFromMEM2ArenaLo(u32 size, u32 align) {
  return ArenaAlloc(gMem2Cursor, ConsoleMem::Mem2Lo(), ConsoleMem::Mem2Hi(), size, align, "MEM2");
}
