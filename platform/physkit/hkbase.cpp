/*
 * Gives the physics kit its allocation, reference counts and start/stop state. A chunk request
 * goes to the thread memory's free lists first, then to the pool, then to the installed system
 * hooks, or to the host allocator when there are none. Freed chunks travel the same way back and
 * stop in a free list while it has room. The base system holds references to both memory objects
 * between init and quit.
 */
#include "platform/physkit/hkbase.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/os/os.h"

void hkMatrix3::setIdentity() { setDiagonal(1.0f, 1.0f, 1.0f); }

void hkMatrix3::setDiagonal(f32 a, f32 b, f32 c) {
  col[0] = hkVector4{a, 0.0f, 0.0f, 0.0f};
  col[1] = hkVector4{0.0f, b, 0.0f, 0.0f};
  col[2] = hkVector4{0.0f, 0.0f, c, 0.0f};
}

void hkTransform::setIdentity() {
  m_rotation.setIdentity();
  m_translation.setZero();
}

void* hkHostAlloc(std::size_t size, std::size_t align) {
  if (align < 16) align = 16;
  // Rounding up must not wrap: a size this large can never be served anyway.
  if (size > (std::size_t)PTRDIFF_MAX - align) return nullptr;
  // The size is rounded up to a multiple of the alignment, which aligned_alloc may require: with
  // 16, a request for 20 bytes takes 32. A request for 0 takes one full unit of 16.
  return std::aligned_alloc(align, (size + align - 1) / align * align + (size ? 0 : align));
}

void hkHostFree(void* p) { std::free(p); }

// ---- Reference counts -------------------------------------------------------------------------

void hkReferencedObject::addReference() {
  // Objects with a size field of 0 skip counting here and in removeReference, so their count stays
  // as it was.
  if (m_memSizeAndFlags != 0) ++m_referenceCount;
}

void hkReferencedObject::removeReference() {
  if (m_memSizeAndFlags == 0) return;
  if (m_referenceCount <= 0) {
    OSReport("hkReferencedObject::removeReference - object %p has no reference left\n", (void*)this);
    return;
  }
  // The object may be gone after this line, so nothing here or in the caller may touch it unless
  // another reference is held.
  if (--m_referenceCount == 0) delete this;
}

// ---- Memory -----------------------------------------------------------------------------------

namespace {

hkSystemMallocFunc sMalloc = nullptr;
hkSystemFreeFunc sFree = nullptr;

bool sInitialized = false;
hkPoolMemory* sPool = nullptr;
hkThreadMemory* sThread = nullptr;
hkErrorReportFunction sReport = nullptr;
void* sReportObject = nullptr;

}  // namespace

void hkSetSystemMemoryHooks(hkSystemMallocFunc malloc, hkSystemFreeFunc free) {
  sMalloc = malloc;
  sFree = free;
}

void* hkSystemMalloc(int size, int alignment) {
  // A negative size would turn into a huge unsigned one in the cast below.
  if (size < 0) return nullptr;
  if (sMalloc) return sMalloc(size, alignment);
  return hkHostAlloc((std::size_t)size, (std::size_t)alignment);
}

void hkSystemFree(void* p) {
  if (!p) return;
  if (sFree)
    sFree(p);
  else
    hkHostFree(p);
}

void* hkPoolMemory::allocateChunk(int size) { return hkSystemMalloc(size, 16); }

void hkPoolMemory::deallocateChunk(void* p, int) { hkSystemFree(p); }

hkThreadMemory::hkThreadMemory(hkPoolMemory* pool, int maxNumElemsOnFreeList)
    : m_pool(pool), m_maxFree(maxNumElemsOnFreeList) {
  // This reference keeps the pool alive until the destructor has handed the cached blocks back.
  if (m_pool) m_pool->addReference();
}

hkThreadMemory::~hkThreadMemory() {
  for (FreeList* list : m_freeLists) {
    for (void* p : list->blocks) m_pool ? m_pool->deallocateChunk(p, list->size) : hkSystemFree(p);
    // The list was built by placement new in hkHostAlloc memory, so it is destroyed and freed in
    // two steps.
    list->~FreeList();
    hkHostFree(list);
  }
  if (m_pool) m_pool->removeReference();
}

void* hkThreadMemory::allocateChunk(int size) {
  for (FreeList* list : m_freeLists) {
    // Only an exact size matches: a cached block of 32 does not serve a request for 24. The block
    // freed last is reused first.
    if (list->size == size && !list->blocks.isEmpty()) {
      void* p = list->blocks[list->blocks.getSize() - 1];
      list->blocks.removeAt(list->blocks.getSize() - 1);
      return p;
    }
  }
  return m_pool ? m_pool->allocateChunk(size) : hkSystemMalloc(size, 16);
}

// The size must be the one the block was allocated with, since it picks the list from which the
// block is handed out again.
void hkThreadMemory::deallocateChunk(void* p, int size) {
  if (!p) return;
  FreeList* found = nullptr;
  for (FreeList* list : m_freeLists)
    if (list->size == size) found = list;
  if (!found && m_maxFree > 0) {
    found = new (hkHostAlloc(sizeof(FreeList))) FreeList{size, {}};
    m_freeLists.pushBack(found);
  }
  // With a limit of 2, the third free block of a size goes back to the pool. A limit of 0 or less
  // caches nothing.
  if (found && found->blocks.getSize() < m_maxFree) {
    found->blocks.pushBack(p);
    return;
  }
  m_pool ? m_pool->deallocateChunk(p, size) : hkSystemFree(p);
}

void hkThreadMemory::setStackArea(void* buffer, int size) {
  // The buffer stays the caller's; the destructor does not free it.
  m_stack = buffer;
  m_stackSize = buffer ? size : 0;
}

// ---- Base system ------------------------------------------------------------------------------

int hkBaseSystem::init(hkPoolMemory* pool, hkThreadMemory* thread, hkErrorReportFunction report, void* object) {
  if (sInitialized) return 0;
  sPool = pool;
  sThread = thread;
  // These references are in addition to the caller's own, which quit does not drop.
  if (sPool) sPool->addReference();
  if (sThread) sThread->addReference();
  sReport = report;
  sReportObject = object;
  sInitialized = true;
  return 1;
}

int hkBaseSystem::quit() {
  if (!sInitialized) return 0;
  if (sThread) sThread->removeReference();
  if (sPool) sPool->removeReference();
  sThread = nullptr;
  sPool = nullptr;
  sReport = nullptr;
  sReportObject = nullptr;
  sInitialized = false;
  return 1;
}

bool hkBaseSystem::isInitialized() { return sInitialized; }

hkThreadMemory* hkBaseSystem::getThreadMemory() { return sThread; }

void hkBaseSystem::report(const char* fmt, ...) {
  char text[256];
  va_list ap;
  va_start(ap, fmt);
  // Longer text is cut to 255 characters plus the terminator.
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  if (sReport)
    sReport(text, sReportObject);
  else
    OSReport("%s\n", text);
}
