// Streamed entries: the shared, reference-counted base of every resource the
// stream manager reads piece by piece (rom instances, meshes, mesh data, textures,
// cells, AI map blocks, collision shapes, skeletal animations). One entry exists per
// (type, name CRC); its users take references through the entry class's Create and
// give them back with Delete(0).
#pragma once
#include <cstdint>

#include "core/types.h"

struct WiiFile;
class StreamDataEntry;

// Data types of the stream manager's entry tables.
enum : u32 {
  kStreamRomInstance = 0,
  kStreamMesh3d = 1,
  kStreamMesh3dData = 2,
  kStreamTexture = 3,
  kStreamCell = 4,
  kStreamAiMap = 5,
  kStreamIcs = 6,
  kStreamSkelAnim = 7,
  kStreamNumTypes = 8,
  kStreamDuplicatedFile = 9,  // a file type only, never an entry type
};

typedef void (*StreamResolveFn)(StreamDataEntry* entry, void* user);

// The entry argument of a resolve callback that a reader calls itself after its
// record was read back (a memory lock), rather than because a dependency became ready.
inline StreamDataEntry* const kStreamReloadedEntry = reinterpret_cast<StreamDataEntry*>(~(uintptr_t)0);

struct StreamResolveNode {
  StreamResolveFn fn;
  void* user;
  u32 key;
  StreamResolveNode* next;
};

class StreamDataEntry {
 public:
  enum : u8 {
    kRequested = 0x01,  // a read is queued or in flight
    kLoaded = 0x02,     // the record is in memory
    kResolved = 0x04,   // Resolve(0) has run
    kMissing = 0x08,    // no stream file and no data set holds the record
    kFromDataset = 0x10,
    kReady = 0x20,      // the record and all it depends on are usable
    kCityData = 0x40,   // held by the world grid without a reference
    kSuspended = 0x80,  // unreferenced city data kept in memory
  };
  static constexpr int kCallbackNodes = 5000;

  StreamDataEntry(unsigned crc, unsigned type, int cityData, unsigned priority);
  virtual ~StreamDataEntry();
  StreamDataEntry(const StreamDataEntry&) = delete;
  StreamDataEntry& operator=(const StreamDataEntry&) = delete;

  // Drops a reference (force 0) or the city hold (force 1); 1 when the deletion was
  // deferred to the stream manager's next flush.
  virtual int Delete(int force);
  // Makes the record usable; reloaded is 1 after a memory lock read it back.
  virtual void Resolve(int /*reloaded*/) {}
  // No longer referenced but kept in memory: release what the record lent out.
  virtual void OnSuspend() {}
  // Referenced again after a suspension, or resumed while resolved.
  virtual void OnResume() {}
  // The record's memory is about to be taken by a memory lock.
  virtual void OnFlushData() {}

  // Destroys the entry now (0) or hands it to the delayed-delete list (1).
  int Destroy();
  // A user references a suspended entry again.
  void Resume();
  // The record has arrived: resolve it, or keep it suspended while only the city
  // hold keeps it.
  void ResolveEntry();

  // Calls fn at once (0) when resolved; else queues it for OnObjectReadyToUse (1).
  // 0 without a call when no node is left.
  int AddResolveCallback(StreamResolveFn fn, void* user, unsigned key);
  // The readers' form: calls fn at once (0) only when the entry is ready, since a
  // resolved entry may still wait for its own dependencies; else queues it (1).
  int AddReadyCallback(StreamResolveFn fn, void* user, unsigned key);
  // Removes the first callback with the key; 1 when one was removed.
  int DeleteResolveCallback(unsigned key);
  // Runs the waiting callbacks, newest first, and frees their nodes.
  void OnObjectReadyToUse();

  // The first steps of every entry class's Create: the registered entry of (crc, type)
  // shared with one more user (city data: the city hold set; suspended: resumed; else
  // one more reference), or null when none is registered.
  static StreamDataEntry* Share(unsigned crc, unsigned type, int cityData);
  // The next step for a new entry: deleted (null) when its record is found nowhere.
  static StreamDataEntry* Keep(StreamDataEntry* e);

  static void CreateCBMemPool();
  static void DestroyCBMemPool();

  u16 GetRefCount() const { return mRefCount; }
  void AddRef() { ++mRefCount; }
  u8 GetFlags() const { return mFlags; }
  void SetFlags(u8 f) { mFlags |= f; }
  void ClearFlags(u8 f) { mFlags &= (u8)~f; }
  bool Is(u8 f) const { return (mFlags & f) != 0; }
  u8 GetType() const { return mType; }
  u32 GetCrc() const { return mCrc; }
  u32 GetPosition() const { return mPosition; }
  u32 GetSize() const { return mSize; }
  void* GetData() const { return mpData; }
  WiiFile* GetFile() const { return mpFile; }
  u32 GetPriority() const { return mPriority; }

 protected:
  int QueueCallback(StreamResolveFn fn, void* user, unsigned key);

  u16 mRefCount;
  u8 mFlags;
  u8 mType;
  u32 mCrc;
  u32 mPosition;  // file number in the top 4 bits, 16-byte units below
  u32 mSize;      // bytes to read
  void* mpData;
  WiiFile* mpFile;
  StreamResolveNode* mpCallbacks;
  u32 mPriority;  // 1: high-priority read
  u8 mOnDelayList;

  friend class StreamMgr;
  friend struct StreamFileEntry;
  friend void StreamDataEntry_StreamFailedCB(void* entry);
};

// Completion of a record's read, and of its read-back after a memory lock.
void StreamDataEntry_StreamCB(void* entry);
// A read the disc gave up: the record's memory is freed at once and the entry counts as
// missing (it never resolves).
void StreamDataEntry_StreamFailedCB(void* entry);
void StreamDataEntry_ReloadedCB(void* entry);
