// Corvanth::Crc32: the name hash as a value type.
#pragma once
#include <functional>

#include "core/qorncrc32.h"
#include "core/types.h"

namespace Corvanth {

class Crc32 {
 public:
  constexpr Crc32() : mValue(0) {}
  constexpr explicit Crc32(u32 value, int /*raw*/) : mValue(value) {}
  // The hash of a text with ASCII capitals folded to lower case.
  explicit Crc32(const char* text);
  // The hash of length bytes, folding capitals when foldCase is set.
  Crc32(const void* data, unsigned long length, bool foldCase);
  void Set(const void* data, unsigned long length, bool foldCase);

  static constexpr Crc32 FromValue(u32 v) { return Crc32(v, 0); }
  constexpr u32 Value() const { return mValue; }
  constexpr operator u32() const { return mValue; }
  constexpr bool operator==(const Crc32& o) const { return mValue == o.mValue; }

 private:
  u32 mValue;
};

}  // namespace Corvanth

template <>
struct std::hash<Corvanth::Crc32> {
  size_t operator()(const Corvanth::Crc32& c) const noexcept { return c.Value(); }
};
