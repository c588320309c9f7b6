// The stream manager: owns every resource read from the disc piece by piece while
// a level runs. Each resource is one StreamDataEntry, keyed by name CRC and data
// type and shared by its users. The manager registers the level's stream files,
// locates records in them (or in the loaded data sets), queues their reads, runs
// the per-frame streaming step, keeps the world grid's cell request mode and lends
// grid memory to front-end screens. Main thread only.
#pragma once
#include "core/types.h"
#include "resources/streamdataentry.h"
#include "resources/vararray.h"

struct DynArray;
struct GridDefinition;
struct HashFixed;
class CDuplDataFile;
class IopStreamer;
class StreamMgrMemory;
class VarArrayCd;

// One registered stream file.
struct StreamFileEntry {
  u32 type;              // a data type 0 to 7, or 9 for the duplicated-data file
  u32 ready;             // the file has read its index
  u32 blocking;          // the duplicated-data file is reading a cell's tables
  s32 priority;          // registration priority: smaller is searched first
  VarArrayCd* varArray;  // types 0 to 7
  CDuplDataFile* dupl;   // type 9

  // Asks the file for the entry's record; 1 with its position, size and file
  // written into the entry.
  int FindElement(StreamDataEntry* entry);
};

// The renderer lies above this library: it installs the managers the stream manager
// makes and ends with itself.
struct StreamMgrRenderCalls {
  void (*texAnimCreate)();
  void (*texAnimDestroy)();
  void (*extLightCreate)();
  void (*extLightDestroy)();
};
void StreamMgr_SetRenderCalls(const StreamMgrRenderCalls* calls);

// The script manager lies above this library: it installs how a native function is
// bound to a script global and how a native's result slot is set to nil.
typedef void (*StreamMgrNativeFn)(int nArgs, int resultSlot);
struct StreamMgrScriptCalls {
  void (*addFunction)(const char* name, StreamMgrNativeFn fn);
  void (*returnNil)(int resultSlot);
};
void StreamMgr_SetScriptCalls(const StreamMgrScriptCalls* calls);

class StreamMgr {
 public:
  struct DataTypeInfo {
    u32 maxEntries;
    u32 entrySize;  // size of the entry class (recorded, not used)
  };
  static constexpr int kMaxFiles = 10;
  static constexpr int kDelayedDeleteSize = 2048;
  static constexpr u32 kCityRequestLimit = 1600;
  static constexpr u32 kCityHighBytesLimit = 204800;
  static constexpr u32 kUnlockFreePlaces = 10;

  typedef void (*DVDErrorCB)(int code, void* user);
  typedef int (*CallFn)(void* record, u32 key, u32 size, void* user);

  static StreamMgr* mpMgr;

  static void Create(unsigned blockHeapKB, unsigned poolMaxKB, DataTypeInfo* table);
  static void Destroy();
  static void Update(float dt);

  static void AddStreamFile(unsigned type, const char* name, int priority);
  static void SortStreamFiles();

  static StreamDataEntry* FindEntry(unsigned crc, unsigned type);
  // Whether the entry of that name and type is in memory, in the index of a stream file that
  // has read its index, or in the loaded data sets: what Create of its entry would find.
  static int Holds(unsigned crc, unsigned type);
  // The name of the stream file a record was found in (for console lines), or
  // "(no stream file)".
  static const char* FileName(const WiiFile* file);
  static void StreamEntry(StreamDataEntry* entry);
  // Unregisters exactly this entry.
  static void Remove(unsigned crc, unsigned type, StreamDataEntry* entry);
  static void DelayDelete(StreamDataEntry* entry);
  // Destroys released entries whose records have arrived; returns how many still wait.
  static int FlushDelayedDelete();
  static void DeletePrestreamedData(int unused);

  static int isIdle();
  static int isReady();
  static int GetNumEntries(int type);
  static void SetDVDErrorCB(DVDErrorCB cb, void* user);

  static int SetGameCell(unsigned cellId, unsigned fromCellId);
  static void StopCellReq();
  static int IsBlockCellRequests();
  static void PreloadDuplicatedDataHash(unsigned cellId, u32* neighbourIds, unsigned count);
  static int IsAddCityRequest();
  static void Call(unsigned type, CallFn fn, void* user);

  static void InitCityMemory(GridDefinition* grid);
  static void ReleaseCityMemory();
  static void* LockCityMemory(unsigned bytes, int prepare, unsigned unitSize);
  static int UnlockCityMemory();

  static void RegisterNomvexFunctions();
  static void DRederStreamingInfo(int nArgs, int resultSlot);
  static void RenderStreamingStatistics() {}

  // The manager's parts (the request list, the stream memory) for the entries.
  u32 mShowInfo;
  HashFixed* mpTables[kStreamNumTypes];
  u32 mMaxEntries[kStreamNumTypes];
  DynArray* mpDelayed;
  u32 mNumFiles;
  StreamFileEntry* mpFiles[kMaxFiles];
  // Files replaced while reads of their records still travelled (or wait to be read back
  // after a memory lock): closed once nothing reads from them.
  u32 mNumRetired;
  StreamFileEntry* mpRetired[kMaxFiles];
  u32 mFilesActive;
  u32 mCityRequestsIssued;
  u32 mCellRequestMode;
  u32 mCellChangePending;
  StreamDataEntry** mpReload;
  u32 mNumReload;
  IopStreamer* mpStreamer;
  StreamMgrMemory* mpMemory;
  DVDErrorCB mpErrorCB;
  void* mpErrorUser;
  u32 mErrorReported;

 private:
  StreamMgr(unsigned blockHeapKB, unsigned poolMaxKB, DataTypeInfo* table);
  ~StreamMgr();
  StreamMgr(const StreamMgr&) = delete;
  StreamMgr& operator=(const StreamMgr&) = delete;
  // Closes a file slot's file now, or retires it while reads still use it.
  void CloseFile(StreamFileEntry* f, bool now);
  bool FileInUse(const StreamFileEntry* f) const;
  void CloseRetiredFiles(bool all);

  void RemoveFileSlot(u32 index);
  void SortFiles();
  void EndCellRequestMode();
};
