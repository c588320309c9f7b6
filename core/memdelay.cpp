/*
 * Puts off frees by one full run of a job, using two lists that swap roles. MemDelay_Free appends
 * to the receiving list, while MemDelay_Run frees the other list and then exchanges the two. The
 * job starts in MemDelay_New, which is repeated on each execution until the record and both lists
 * exist. MemDelay_Clean frees what is pending when the job is deleted.
 */
#include "core/memdelay.h"

#include "core/dynarray.h"
#include "core/qornheap.h"
#include "platform/os/os.h"

struct MemDelay {
  Job* job;
  DynArray* toFree;     // freed at the next run
  DynArray* receiving;  // takes new requests
};

MemDelay* spMemDelay = nullptr;

namespace {

constexpr int kReserved = 128;

DynArray* NewList() {
  DynArray* a = DynArray_New(sizeof(void*));
  if (a && !DynArray_Grow(a, kReserved)) {
    DynArray_Delete(a);
    a = nullptr;
  }
  return a;
}

void FreeAll(DynArray* a) {
  for (int i = 0; i < DynArray_NumElements(a); ++i) Mem_Free(*static_cast<void**>(DynArray_Element(a, i)));
  DynArray_Empty(a);
}

}  // namespace

void MemDelay_New(Job* job, void*) {
  MemDelay* d = static_cast<MemDelay*>(_Mem_Alloc(sizeof(MemDelay)));
  DynArray* toFree = NewList();
  DynArray* receiving = NewList();
  if (!d || !toFree || !receiving) {
    // Tried again on the next run.
    OSReport("MemDelay_New - no memory for the delayed-free lists\n");
    DynArray_Delete(receiving);
    DynArray_Delete(toFree);
    Mem_Free(d);
    return;
  }
  d->job = job;
  d->toFree = toFree;
  d->receiving = receiving;
  spMemDelay = d;
  // The job system passes userData to update and clean, so this is how the record reaches both
  // functions.
  job->userData = d;
  job->update = MemDelay_Run;
  job->clean = MemDelay_Clean;
}

void MemDelay_Free(void* block) {
  if (!block) return;
  // Without the record the block cannot be freed safely later; it is kept rather
  // than freed while something may still use it.
  if (!spMemDelay) {
    OSReport("MemDelay_Free - no delayed-free job, block %p is not freed\n", block);
    return;
  }
  if (!DynArray_Add(spMemDelay->receiving, &block))
    OSReport("MemDelay_Free - list full, block %p is not freed\n", block);
}

void MemDelay_Run(Job*, void* userData) {
  MemDelay* d = static_cast<MemDelay*>(userData);
  // Freeing comes before the swap; the other way round, blocks handed over since the previous run
  // would be freed at once.
  FreeAll(d->toFree);
  DynArray* emptied = d->toFree;
  d->toFree = d->receiving;
  d->receiving = emptied;
}

void MemDelay_Clean(Job*, void* userData) {
  MemDelay* d = static_cast<MemDelay*>(userData);
  if (!d) return;
  FreeAll(d->toFree);
  FreeAll(d->receiving);
  DynArray_Delete(d->toFree);
  DynArray_Delete(d->receiving);
  // From here on MemDelay_Free keeps its blocks instead of adding them to a deleted list.
  if (spMemDelay == d) spMemDelay = nullptr;
  Mem_Free(d);
}
