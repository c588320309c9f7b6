/*
 * Stops the program when toGuest gets a pointer outside console memory.
 */
#include "core/guest.h"

#include "platform/os/os.h"

void Guest_BadPointer(const void* p) {
  OSPanic(__FILE__, __LINE__, "toGuest: %p is not in console memory\n", p);
}
