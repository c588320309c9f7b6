// Operating-system stand-in: console memory and its two arenas, console lines.
#pragma once
#include <cstdarg>

#include "core/types.h"

#if defined(__GNUC__)
#define OS_PRINTF_LIKE(f, a) __attribute__((format(printf, f, a)))
#else
#define OS_PRINTF_LIKE(f, a)
#endif

// Brings console memory up (once) and marks the calling thread as the main thread.
void OSInit();

// Console lines. Every engine message goes through here.
void OSReport(const char* fmt, ...) OS_PRINTF_LIKE(1, 2);
void OSVReport(const char* fmt, va_list ap);
// Console lines reported so far by the calling thread (a caller compares two readings to
// learn whether the code between them said anything).
unsigned OSReportCount();
// Stops the program with a message (used for broken invariants, never for bad data).
[[noreturn]] void OSPanic(const char* file, int line, const char* fmt, ...) OS_PRINTF_LIKE(3, 4);

// A sink that receives every console line as well (tests capture lines with it).
typedef void (*OSReportSink)(const char* text, void* user);
void OSSetReportSink(OSReportSink sink, void* user);
// Silences the copy on stdout (the sink still receives every line).
void OSSetReportQuiet(bool quiet);

// The two memory banks' arenas. Allocation from the low end, as the console does.
void* OSGetMEM1ArenaLo();
void* OSGetMEM1ArenaHi();
void* OSGetMEM2ArenaLo();
void* OSGetMEM2ArenaHi();
void* OSAllocFromMEM1ArenaLo(u32 size, u32 align);
void* OSAllocFromMEM2ArenaLo(u32 size, u32 align);
