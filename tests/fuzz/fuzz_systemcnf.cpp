// Parses any bytes as a boot configuration, from a buffer of exactly their length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/systemcnf.h"
#include "platform/os/os.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  OSSetReportQuiet(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char* text = (char*)std::malloc(size ? size : 1);
  std::memcpy(text, data, size);
  SystemCnf cnf;
  SystemCnf_Init(&cnf);
  SystemCnf_Parse(&cnf, text, (u32)size);
  std::free(text);
  // Every field stays a terminated string of its own size.
  if (strnlen(cnf.idText, sizeof cnf.idText) == sizeof cnf.idText) std::abort();
  if (strnlen(cnf.region, sizeof cnf.region) == sizeof cnf.region) std::abort();
  if (strnlen(cnf.saveId, sizeof cnf.saveId) == sizeof cnf.saveId) std::abort();
  if (strnlen(cnf.videoMode, sizeof cnf.videoMode) == sizeof cnf.videoMode) std::abort();
  return 0;
}
