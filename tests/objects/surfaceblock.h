// A surface's parameter block in console memory with its collision sound table, for tests
// that build SurfacePropertiesComponents without archetypes.
#pragma once
#include <cstring>
#include <initializer_list>
#include <tuple>

#include "core/bigendian.h"
#include "core/guest.h"
#include "core/qornheap.h"
#include "objects/surfacepropertiescomponent.h"

namespace surfacetest {

class SurfaceBlock {
 public:
  // rows: the other surface's id, the sound and the least strength.
  SurfaceBlock(u32 surfaceId, std::initializer_list<std::tuple<u32, u32, f32>> rows) {
    const u32 tableBytes = 4 + 12 * (u32)rows.size();
    mBlock = static_cast<u8*>(_Mem_Alloc(SurfacePropertiesComponent::kParamBytes + tableBytes));
    std::memset(mBlock, 0, SurfacePropertiesComponent::kParamBytes);
    u8* table = mBlock + SurfacePropertiesComponent::kParamBytes;
    be_store<u32>(mBlock + SurfacePropertiesComponent::kAtSurfaceId, surfaceId);
    be_store<u32>(mBlock + SurfacePropertiesComponent::kAtSounds, toGuest(table));
    be_store<u32>(table, (u32)rows.size());
    u8* row = table + 4;
    for (const auto& [surface, sound, minimum] : rows) {
      be_store<u32>(row, surface);
      be_store<u32>(row + 4, sound);
      be_store<u32>(row + 8, __builtin_bit_cast(u32, minimum));
      row += 12;
    }
  }
  ~SurfaceBlock() { Mem_Free(mBlock); }
  SurfaceBlock(const SurfaceBlock&) = delete;
  SurfaceBlock& operator=(const SurfaceBlock&) = delete;

  // Another parameter word, at its place in the block.
  SurfaceBlock& Word(u32 at, u32 value) {
    be_store<u32>(mBlock + at, value);
    return *this;
  }
  SurfaceBlock& Float(u32 at, f32 value) { return Word(at, __builtin_bit_cast(u32, value)); }

  u8* mBlock;
};

}  // namespace surfacetest
