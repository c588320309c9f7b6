// Fixed-width names used across the engine. `long` in the engine's interfaces is 32 bits: use s32/u32.
#pragma once
#include <cstddef>
#include <cstdint>

typedef uint8_t u8;
typedef int8_t s8;
typedef uint16_t u16;
typedef int16_t s16;
typedef uint32_t u32;
typedef int32_t s32;
typedef uint64_t u64;
typedef int64_t s64;
typedef float f32;
typedef double f64;
