// A stream manager and a data base for tests that take streamed entries (rom
// instances, meshes, textures, collision) from data sets: each call adds one data
// set holding the given records, as if its file had been loaded.
#pragma once
#include <utility>
#include <vector>

#include "core/node.h"
#include "resources/database.h"
#include "resources/dataset.h"
#include "resources/db.h"
#include "resources/streammgr.h"
#include "tests/resources/blobs.h"
#include "tools/vapswriter.h"

class StreamRecords {
 public:
  // Small tables: tests make a few entries of each type.
  StreamRecords() {
    static StreamMgr::DataTypeInfo table[kStreamNumTypes] = {{200, 36}, {200, 40}, {200, 232}, {200, 36},
                                                             {50, 40},  {20, 36},  {200, 64},  {20, 36}};
    StreamMgr::Create(64, 64, table);
    DB_New(nullptr, nullptr);
  }
  ~StreamRecords() {
    DB_Delete();
    StreamMgr::Destroy();
  }
  StreamRecords(const StreamRecords&) = delete;
  StreamRecords& operator=(const StreamRecords&) = delete;

  // A loaded data set with the records (key, bytes) in their sections, in a group of
  // its own (DB_Flush(group) unloads it); 0 when it could not be made.
  static int AddDataset(const std::vector<std::pair<s32, std::pair<u32, vaps::ByteVec>>>& records) {
    vaps::DatasetWriter w;
    for (const auto& r : records) w.Section((u32)r.first).Add(r.second.first, r.second.second);
    return AddDatasetBlob(w.Build());
  }
  static int AddDataset(s32 section, u32 key, const vaps::ByteVec& bytes) {
    return AddDataset({{section, {key, bytes}}});
  }
  // The same for a data set's bytes as they stand.
  static int AddDatasetBlob(const vaps::ByteVec& blob) {
    static int group = 1000;
    Dataset* ds = LoadDataset(blob);
    if (!ds) return 0;
    Dataset_Fixup(ds, nullptr);
    DatabaseEntry* entry = DatabaseEntry_New(++group, DB_ENTRY_DATASET, ds, "test records");
    if (!entry) {
      Dataset_Delete(ds);
      return 0;
    }
    List_AddTail(&DB_pDB->mpDatabase->loaded, &entry->node);
    return group;
  }
};
