/*
 * Hands the format and its variable arguments to OSVReport unchanged.
 */
#include "core/qorndbg.h"

#include <cstdarg>

void DbgPrintf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  OSVReport(format, ap);
  va_end(ap);
}
