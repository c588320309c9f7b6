// A component's parameter block of N bytes for tests, written word by word in the stored
// (big-endian) form.
#pragma once
#include "core/bigendian.h"
#include "core/types.h"

namespace paramblock {

template <unsigned N>
struct Block {
  u8 b[N] = {};
  Block& U(unsigned at, u32 v) {
    be_store<u32>(b + at, v);
    return *this;
  }
  Block& F(unsigned at, float v) {
    be_store<f32>(b + at, v);
    return *this;
  }
  Block& V(unsigned at, float x, float y, float z) { return F(at, x).F(at + 4, y).F(at + 8, z); }
};

}  // namespace paramblock
