// Mesh data blocks and placed meshes of the renderer's tests, built by the mesh writer
// and copied into console memory.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "render/mesh3d.h"
#include "render/mesh3d_data.h"
#include "tests/resources/blobs.h"
#include "tools/meshwriter.h"

namespace meshtest {

inline vaps::ByteVec MeshDataText(const std::string& text) {
  vaps::ByteVec b;
  std::string error;
  EXPECT_TRUE(vaps::BuildMeshDataFromText("meshdata\n" + text, &b, &error)) << error;
  return b;
}

inline vaps::ByteVec MeshText(const std::string& text) {
  vaps::ByteVec b;
  std::string error;
  EXPECT_TRUE(vaps::BuildMeshFromText("mesh\n" + text, &b, &error)) << error;
  return b;
}

// A block in console memory, resolved.
struct DataBlock {
  explicit DataBlock(const vaps::ByteVec& v) : blob(v) { ok = Mesh3dData_Resolve(Data(), blob.size()); }
  Mesh3dData* Data() const { return reinterpret_cast<Mesh3dData*>(blob.data()); }
  HeapBlob blob;
  bool ok;
};

// A placed mesh over a block.
struct MeshRecord {
  MeshRecord(const vaps::ByteVec& v, Mesh3dData* data) : blob(v) {
    Mesh3d_SetPtrs(Get());
    Get()->meshData = data;
  }
  Mesh3d* Get() const { return reinterpret_cast<Mesh3d*>(blob.data()); }
  HeapBlob blob;
};

}  // namespace meshtest
