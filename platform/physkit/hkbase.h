// The physics kit's foundation: vectors and boxes, host-memory arrays, the objects every
// kit class derives from (host-allocated, 16-byte aligned, reference counted), and the
// kit's memory objects over the engine's allocation hooks.
//
// Kit objects and the simulation behind them live in host memory, outside the game's
// heaps; only the blocks asked of the thread memory (`allocateChunk`, the stack area)
// come through the hooks. Main thread only.
#pragma once
#include <cstddef>
#include <new>
#include <vector>

#include "core/types.h"

// ---- Math -------------------------------------------------------------------------------------

struct hkVector4 {
  f32 x, y, z, w;

  void set(f32 a, f32 b, f32 c, f32 d = 0.0f) { x = a, y = b, z = c, w = d; }
  void setZero() { x = y = z = w = 0.0f; }
  f32& operator()(int i) { return (&x)[i]; }
  f32 operator()(int i) const { return (&x)[i]; }
};

// Three columns.
struct hkMatrix3 {
  hkVector4 col[3];

  void setIdentity();
  void setDiagonal(f32 a, f32 b, f32 c);
};
typedef hkMatrix3 hkRotation;

// x, y, z the imaginary part, w the real part.
struct hkQuaternion {
  f32 x, y, z, w;

  static hkQuaternion identity() { return hkQuaternion{0.0f, 0.0f, 0.0f, 1.0f}; }
};

struct hkTransform {
  hkRotation m_rotation;
  hkVector4 m_translation;

  void setIdentity();
};

// An axis-aligned box (w unused).
struct hkAabb {
  hkVector4 m_min;
  hkVector4 m_max;
};

// ---- Host memory ------------------------------------------------------------------------------

// Blocks outside the game's heaps, whatever heap is current.
void* hkHostAlloc(std::size_t size, std::size_t align = 16);
void hkHostFree(void* p);

template <class T>
struct hkHostAllocator {
  typedef T value_type;
  hkHostAllocator() = default;
  template <class U>
  hkHostAllocator(const hkHostAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(hkHostAlloc(n * sizeof(T), alignof(T) > 16 ? alignof(T) : 16)); }
  void deallocate(T* p, std::size_t) { hkHostFree(p); }
  template <class U>
  bool operator==(const hkHostAllocator<U>&) const {
    return true;
  }
  template <class U>
  bool operator!=(const hkHostAllocator<U>&) const {
    return false;
  }
};

// A growing array in host memory.
template <class T>
class hkArray {
 public:
  int getSize() const { return (int)m_data.size(); }
  bool isEmpty() const { return m_data.empty(); }
  T& operator[](int i) { return m_data[(std::size_t)i]; }
  const T& operator[](int i) const { return m_data[(std::size_t)i]; }
  void pushBack(const T& v) { m_data.push_back(v); }
  void clear() { m_data.clear(); }
  void setSize(int n) { m_data.resize((std::size_t)n); }
  // Moves the last element into slot i.
  void removeAt(int i) {
    m_data[(std::size_t)i] = m_data.back();
    m_data.pop_back();
  }
  void removeAtAndCopy(int i) { m_data.erase(m_data.begin() + i); }
  int indexOf(const T& v) const {
    for (std::size_t i = 0; i < m_data.size(); ++i)
      if (m_data[i] == v) return (int)i;
    return -1;
  }
  T* begin() { return m_data.data(); }
  T* end() { return m_data.data() + m_data.size(); }
  const T* begin() const { return m_data.data(); }
  const T* end() const { return m_data.data() + m_data.size(); }

 private:
  std::vector<T, hkHostAllocator<T>> m_data;
};

// ---- Objects ----------------------------------------------------------------------------------

// Every kit class: allocated one by one in host memory, 16-byte aligned.
class hkBaseObject {
 public:
  virtual ~hkBaseObject() = default;

  static void* operator new(std::size_t size) { return hkHostAlloc(size, 16); }
  static void operator delete(void* p) { hkHostFree(p); }
  static void* operator new(std::size_t, void* p) { return p; }
  static void operator delete(void*, void*) {}
};

// Reference counting: an object starts with one reference (its creator's); dropping the
// last one deletes it. Objects that were not allocated one by one (a memory-size field of
// 0) are never deleted by their count.
class hkReferencedObject : public hkBaseObject {
 public:
  hkReferencedObject() : m_memSizeAndFlags(1), m_referenceCount(1) {}
  hkReferencedObject(const hkReferencedObject&) = delete;
  hkReferencedObject& operator=(const hkReferencedObject&) = delete;

  void addReference();
  void removeReference();
  int getReferenceCount() const { return m_referenceCount; }

  u16 m_memSizeAndFlags;
  s16 m_referenceCount;
};

// ---- Memory and the base system ---------------------------------------------------------------

// The kit's system allocation hooks: size and byte alignment in, block out.
typedef void* (*hkSystemMallocFunc)(int size, int alignment);
typedef void (*hkSystemFreeFunc)(void* p);
// Installs the hooks (null for both: host memory).
void hkSetSystemMemoryHooks(hkSystemMallocFunc malloc, hkSystemFreeFunc free);
void* hkSystemMalloc(int size, int alignment);
void hkSystemFree(void* p);

// Hands out blocks through the system hooks, 16-byte aligned.
class hkPoolMemory : public hkReferencedObject {
 public:
  void* allocateChunk(int size);
  void deallocateChunk(void* p, int size);
};

// Blocks of the pool memory behind a cache of freed blocks (up to a number per size), and
// the solver's stack area.
class hkThreadMemory : public hkReferencedObject {
 public:
  hkThreadMemory(hkPoolMemory* pool, int maxNumElemsOnFreeList);
  ~hkThreadMemory() override;

  void* allocateChunk(int size);
  void deallocateChunk(void* p, int size);

  void setStackArea(void* buffer, int size);
  void* getStackArea() const { return m_stack; }
  int getStackSize() const { return m_stackSize; }

 private:
  struct FreeList {
    int size;
    hkArray<void*> blocks;
  };
  hkPoolMemory* m_pool;
  int m_maxFree;
  hkArray<FreeList*> m_freeLists;
  void* m_stack = nullptr;
  int m_stackSize = 0;
};

typedef void (*hkErrorReportFunction)(const char* text, void* object);

// Starts and stops the kit: keeps a reference on the memory objects while running, and
// the function that receives the kit's reports.
class hkBaseSystem {
 public:
  static int init(hkPoolMemory* pool, hkThreadMemory* thread, hkErrorReportFunction report, void* object = nullptr);
  static int quit();
  static bool isInitialized();
  static hkThreadMemory* getThreadMemory();
  // Hands a line to the installed report function (to the console when none is).
  static void report(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
};
