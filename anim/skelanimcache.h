// The skeletal-animation cache: one interface over the animations resident in the
// loaded data sets and those streamed on demand (SkelAnimStr). A user asks for an
// animation by name CRC with a callback, which runs at once for a resident or already
// streamed animation and otherwise when the stream arrives (inside the stream
// manager's update); it holds a reference while it plays and gives it back with
// ReleaseAnim and the same callback. Streamed animations nobody uses stay in memory
// on the eviction list, least recently released last, until their slot is needed.
// Main thread only.
#pragma once
#include "core/types.h"

class MemPool;
class SkelAnimStr;
class StreamDataEntry;
struct HashFixed;
struct SkelAnim;

typedef void (*SkelAnimCallback)(void* data, SkelAnim* anim);

class SkelAnimCache {
 public:
  static constexpr int kStreamEntries = 32;
  static constexpr int kStaticEntries = 128;
  static constexpr int kResolveCallbacks = 32;
  static constexpr u32 kHashBuckets = 251;
  static constexpr unsigned kResolveKey = 42;  // the cache's callback on a stream entry

  struct ResolveCB {
    SkelAnimCallback fn;
    void* data;
    ResolveCB* next;
  };
  struct Entry {
    SkelAnimStr* stream;  // null for a resident animation
    SkelAnim* anim;       // resident animations
    Entry* moreUsed;      // neighbours on the eviction list
    Entry* lessUsed;
    ResolveCB* callbacks;  // waiting for the stream, the newest first
  };

  // Pools, hash table and lists; collects the resident animations; registers
  // "skelanimcache_printstats".
  static void Create();
  // Evicts every entry and deletes the pools and the hash table.
  static void Destroy();
  // Enters every skeletal animation of the loaded data sets (up to 128) as resident;
  // the streamed entries stay entered.
  static void CollectAnim();
  // Takes a reference; the callback (optional) gets the animation now or on arrival.
  // A new streamed animation while all streamed entries are in use, or one found
  // nowhere, is refused with a console line (no reference, no callback); 1 when a
  // reference was taken.
  static int GetAnim(int crc, SkelAnimCallback cb, void* data);
  // Drops the caller's reference and its waiting callback; a CRC the caller never got
  // prints a console line and changes nothing.
  static int ReleaseAnim(int crc, SkelAnimCallback cb, void* data);
  static void AnimResolveCB(StreamDataEntry* entry, void* user);

  static MemPool* gpEntryPool;
  static Entry gaStaticEntries[kStaticEntries];
  static int gnStaticEntries;
  static MemPool* gpResolveCBPool;
  static HashFixed* gpHash;
  static Entry* gpMostUsed;
  static Entry* gpLeastUsed;

 private:
  static Entry* Find(int crc);
  static void Evict(Entry* e);
  static void Unlink(Entry* e);
  static bool OnList(const Entry* e);
  static void ListIfUnused(Entry* e);
  static void FreeCallbacks(Entry* e);
  static void DPrintStats(int nargs, int result);
};
