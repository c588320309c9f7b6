// A linear congruential generator with 15-bit results: the classic C library
// form (multiplier 1103515245, increment 12345, bits 16 to 30 of the state).
#include "core/qornrand.h"

#include "platform/os/ostime.h"

namespace {
u32 gState = 1;  // as if seeded with 1 when nothing seeded it
u32 gLook = 1;   // the second generator
bool gSeedFixed = false;
u32 gFixedSeed = 0;

// The second generator starts elsewhere in the sequence than the first.
u32 LookSeed(u32 seed) { return seed ^ 0x9E3779B9u; }

s32 Next(u32* state) {
  *state = *state * 1103515245u + 12345u;
  return (s32)((*state >> 16) & 0x7FFFu);
}
}  // namespace

void QornRand_Open() { QornRand_Seed(gSeedFixed ? gFixedSeed : (u32)OSGetTime()); }

void QornRand_FixSeed(u32 seed) {
  gSeedFixed = true;
  gFixedSeed = seed;
}

void QornRand_UnfixSeed() { gSeedFixed = false; }

bool QornRand_FixedSeed(u32* seed) {
  if (gSeedFixed) *seed = gFixedSeed;
  return gSeedFixed;
}

void QornRand_Seed(u32 seed) {
  gState = seed;
  gLook = LookSeed(seed);
}

u32 QornRand_State() { return gState; }

s32 QornRand_Rand() { return Next(&gState); }

s32 QornRand_RandLook() { return Next(&gLook); }

u32 QornRand_LookState() { return gLook; }
