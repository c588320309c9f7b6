// Big-endian field types for records stored on disc and in save files. Records are
// declared with these and accessed in place; each access swaps the bytes. The types
// are 1-byte aligned so a record can lie at any offset of a loaded blob.
#pragma once
#include <cstring>
#include <type_traits>

#include "core/guest.h"
#include "core/types.h"

namespace be_detail {
inline u16 swap(u16 v) { return __builtin_bswap16(v); }
inline u32 swap(u32 v) { return __builtin_bswap32(v); }
inline u64 swap(u64 v) { return __builtin_bswap64(v); }
template <size_t N> struct UInt;
template <> struct UInt<1> { typedef u8 type; };
template <> struct UInt<2> { typedef u16 type; };
template <> struct UInt<4> { typedef u32 type; };
template <> struct UInt<8> { typedef u64 type; };
}  // namespace be_detail

// Load and store of a big-endian value at any address.
template <class T>
inline T be_load(const void* p) {
  typedef typename be_detail::UInt<sizeof(T)>::type U;
  U u;
  std::memcpy(&u, p, sizeof u);
  if constexpr (sizeof(T) > 1) u = be_detail::swap(u);
  T v;
  std::memcpy(&v, &u, sizeof v);
  return v;
}
template <class T>
inline void be_store(void* p, T v) {
  typedef typename be_detail::UInt<sizeof(T)>::type U;
  U u;
  std::memcpy(&u, &v, sizeof u);
  if constexpr (sizeof(T) > 1) u = be_detail::swap(u);
  std::memcpy(p, &u, sizeof u);
}

template <class T>
struct be {
  static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>);
  u8 raw[sizeof(T)];

  be() = default;
  be(T v) { set(v); }
  T get() const { return be_load<T>(raw); }
  void set(T v) { be_store<T>(raw, v); }
  operator T() const { return get(); }
  be& operator=(T v) {
    set(v);
    return *this;
  }
  be& operator+=(T v) { set(get() + v); return *this; }
  be& operator-=(T v) { set(get() - v); return *this; }
  be& operator|=(T v) { set(get() | v); return *this; }
  be& operator&=(T v) { set(get() & v); return *this; }
  be& operator++() { set(get() + 1); return *this; }
  be& operator--() { set(get() - 1); return *this; }
};

typedef be<u16> be_u16;
typedef be<s16> be_s16;
typedef be<u32> be_u32;
typedef be<s32> be_s32;
typedef be<f32> be_f32;
typedef be<u64> be_u64;

// A 32-bit guest address of a T, stored big-endian.
template <class T>
struct be_ptr {
  u8 raw[4];

  be_ptr() = default;
  be_ptr(T* p) { set(p); }
  u32 addr() const { return be_load<u32>(raw); }
  void setAddr(u32 a) { be_store<u32>(raw, a); }
  T* get() const { return fromGuest<T>(addr()); }
  void set(T* p) { setAddr(toGuest(p)); }
  operator T*() const { return get(); }
  T* operator->() const { return get(); }
  be_ptr& operator=(T* p) {
    set(p);
    return *this;
  }
};

static_assert(sizeof(be_u16) == 2 && alignof(be_u16) == 1);
static_assert(sizeof(be_u32) == 4 && alignof(be_u32) == 1);
static_assert(sizeof(be_f32) == 4 && alignof(be_f32) == 1);
static_assert(sizeof(be_ptr<int>) == 4 && alignof(be_ptr<int>) == 1);
