/*
 * Checks the conversion between host pointers and 32-bit console addresses, and the big-endian
 * field types that store numbers and such addresses in records.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/bigendian.h"
#include "core/guest.h"
#include "core/qornheap.h"

TEST(Guest, RoundTripAndNull) {
  void* p = _Mem_Alloc(32);
  const u32 g = toGuest(p);
  EXPECT_GE(g, ConsoleMem::kNullGuard);
  EXPECT_EQ(fromGuest<void>(g), p);
  EXPECT_EQ(toGuest(nullptr), 0u);
  EXPECT_EQ(fromGuest<int>(0), nullptr);
  EXPECT_EQ(fromGuest<int>(0xFFFFFFF0u), nullptr);  // outside the region
  Mem_Free(p);
}

TEST(GuestDeathTest, HostPointerOutsideConsoleMemoryStops) {
  // A stack variable lies outside console memory, and toGuest ends the process for it, where
  // fromGuest returns null for an address outside the region.
  int local = 0;
  EXPECT_DEATH(toGuest(&local), "not in console memory");
}

TEST(BigEndian, FieldsAreStoredMostSignificantByteFirst) {
  struct Rec {
    be_u16 a;
    be_u32 b;
    be_s32 c;
    be_f32 d;
    be_ptr<Rec> self;
  };
  // 2 + 4 + 4 + 4 + 4 = 18: the fields need no padding, and a pointer takes four bytes whatever
  // its size on the host.
  static_assert(sizeof(Rec) == 18);
  static_assert(offsetof(Rec, b) == 2 && offsetof(Rec, self) == 14);

  // self stores the record's own console address, so the record must come from the console heap.
  Rec* r = static_cast<Rec*>(_Mem_Alloc(sizeof(Rec)));
  r->a = 0x1234;
  r->b = 0xDEADBEEF;
  r->c = -2;
  r->d = 1.0f;
  r->self = r;
  const u8* bytes = reinterpret_cast<const u8*>(r);
  const u8 expect[14] = {0x12, 0x34, 0xDE, 0xAD, 0xBE, 0xEF, 0xFF, 0xFF, 0xFF, 0xFE, 0x3F, 0x80, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(bytes, expect, sizeof expect), 0);
  EXPECT_EQ(r->a, 0x1234);
  EXPECT_EQ(r->b, 0xDEADBEEFu);
  EXPECT_EQ(r->c, -2);
  EXPECT_EQ(r->d, 1.0f);
  EXPECT_EQ(r->self.get(), r);
  EXPECT_EQ(be_load<u32>(bytes + 14), toGuest(r));
  r->b += 1;
  EXPECT_EQ(r->b, 0xDEADBEF0u);
  Mem_Free(r);
}
