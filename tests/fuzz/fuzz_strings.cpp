// Any bytes as a language file, in its text form and in its compiled form (as it is and
// behind the compiled-form word), each into a fresh string table. Every key the input
// names is looked up and its text read through, and the token expansion of the whole
// input must stay within its buffer.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "platform/os/os.h"
#include "resources/stringmgr.h"

namespace {

volatile u32 gSink;

// Looks up the keys the input itself names (every line) and reads their texts through.
void ReadBack(const StringMgr& mgr, const char* text, size_t size) {
  size_t start = 0;
  for (size_t i = 0; i <= size; ++i) {
    if (i < size && text[i] != '\n') continue;
    const std::string key(text + start, i - start);
    start = i + 1;
    gSink = gSink + (u32)std::strlen(mgr.GetString(CrcLower(key.c_str())));
  }
}

// Loads a compiled file into a fresh table and looks up every word of it as an id.
void LoadCompiled(const u8* file, size_t size) {
  StringMgr mgr(64, 500);
  mgr.LoadStrings2Mem(file, (unsigned)size);
  for (size_t at = 0; at + 4 <= size; at += 4) gSink = gSink + (u32)std::strlen(mgr.GetString(be_load<u32>(file + at)));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  OSInit();
  Mem_InitMainHeaps();
  OSSetReportQuiet(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  // The bytes alone, so a read past them is caught.
  const std::vector<u8> bytes(data, data + size);
  {
    StringMgr mgr(64, 500);
    mgr.ParseStrings2Mem(bytes.data(), (unsigned)bytes.size());
    ReadBack(mgr, reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::vector<char> line(bytes.begin(), bytes.end());
    line.push_back(0);
    std::vector<char> out(kStringLineMax);
    mgr.ParseString(out.data(), line.data());
    if (std::strlen(out.data()) >= kStringLineMax) __builtin_trap();
  }
  // The compiled form: as it is, and behind the compiled-form word.
  LoadCompiled(bytes.data(), bytes.size());
  std::vector<u8> compiled(4 + size);
  be_store<u32>(compiled.data(), kCompiledTextMagic);
  if (size) std::memcpy(compiled.data() + 4, data, size);
  LoadCompiled(compiled.data(), compiled.size());
  return 0;
}
