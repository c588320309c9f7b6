// The engine's pseudo-random numbers. The engine draws every random number from
// its own generator (never the host C library's), with the console's range.
#pragma once
#include "core/types.h"

constexpr s32 QORNRAND_MAX = 32767;

// Seeds the generator from the current tick count (once at start-up), or with the seed
// fixed before.
void QornRand_Open();
// Makes QornRand_Open seed with this value (a launcher setting: runs that repeat), and a
// replayed session start from it in place of the seed it was recorded with.
void QornRand_FixSeed(u32 seed);
// Forgets the seed fixed: the clock seeds again, a replay its recorded seed.
void QornRand_UnfixSeed();
// The seed fixed; false when none is.
bool QornRand_FixedSeed(u32* seed);
// Seeds the generator with a given value (tests, replays), and the second generator below from
// the same value.
void QornRand_Seed(u32 seed);
// The generator's state: seeding with it later goes on with the same numbers.
u32 QornRand_State();
// The next number, 0 to QORNRAND_MAX. Main thread only.
s32 QornRand_Rand();
// The second generator, of the same kind, seeded with the first: the numbers the hero's stance and
// the look draw (the random idle's threshold every frame the hero stands, the rail camera's shake,
// the animated meshes' roll). Drawn apart, they leave the first generator's sequence, which the
// foes, the fights and the animation tables draw from, as it is. Main thread only.
s32 QornRand_RandLook();
u32 QornRand_LookState();
