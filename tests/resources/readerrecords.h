// Records of the stream readers' tests (textures, mesh data, meshes, cells) and a
// renderer stand-in that logs what the readers ask of it; the mesh-data functions are
// the renderer's own.
#pragma once
#include <string>
#include <vector>

#include "core/qornfrustum.h"
#include "render/mesh3d.h"
#include "render/mesh3d_data.h"
#include "resources/streamreaders.h"
#include "resources/texrom.h"
#include "tools/vapswriter.h"

namespace readertest {

// A 4 x 4 texture of 32-bit pixels.
inline vaps::ByteVec TextureBytes() {
  vaps::Bytes b;
  b.U32(kPixType32).U16(0).U16(4).U16(4).U16(0).U32(0).Zeros(112).Zeros(64);
  return b.bytes;
}

struct AnimGroup {
  u32 texture;
  u8 animCount;
};

// Mesh data of one vertex (positions only): a group per texture name, then the
// animation table's texture names (the animation entries go to the first group).
inline vaps::ByteVec MeshDataBytes(const std::vector<u32>& textures, const std::vector<u32>& animTextures = {},
                                   u32 flags = 0, const float sphere[4] = nullptr) {
  static const float kSphere[4] = {0, 0, 0, 1};
  if (!sphere) sphere = kSphere;
  vaps::Bytes b;
  b.U32(flags).U32(1).Zeros(12).U32(0).Zeros(4).U16((u16)textures.size()).U8(0).U8(animTextures.empty() ? 0 : 1);
  b.Zeros(8).F32(0).F32(0);
  for (int i = 0; i < 4; ++i) b.F32(sphere[i]);
  // A unit box around the sphere's centre.
  b.F32(1).F32(0).F32(0).F32(sphere[3]).F32(0).F32(1).F32(0).F32(sphere[3]).F32(0).F32(0).F32(1).F32(sphere[3]);
  b.F32(sphere[0]).F32(sphere[1]).F32(sphere[2]).Zeros(4);
  b.F32(0).F32(0).F32(0).Zeros(20);  // the position and its padding
  for (size_t i = 0; i < textures.size(); ++i) {
    b.U32(textures[i]).F32(1).F32(0).U32(0).U16(0).U16(0).U16(1).Zeros(6);
    b.U8(0).U8(i == 0 ? (u8)animTextures.size() : 0).U8(0).U8(0).F32(0);
  }
  for (u32 t : animTextures) b.F32(0.1f).U32(t);
  return b.bytes;
}

inline vaps::ByteVec MeshBytes(u32 meshData) {
  vaps::Bytes b;
  b.U16(0).U8(0).U8(0).U32(0).U32(meshData).U32(0);
  return b.bytes;
}

// What the renderer was asked.
struct RenderLog {
  std::vector<std::string> calls;
  Frustum screen{};
  Frustum clip{};

  static RenderLog*& Current() {
    static RenderLog* log = nullptr;
    return log;
  }
  static void Add(const std::string& s) {
    if (Current()) Current()->calls.push_back(s);
  }
  static std::string Hex(u32 v) {
    char s[16];
    std::snprintf(s, sizeof s, "%08x", v);
    return s;
  }
  int Count(const std::string& s) const {
    int n = 0;
    for (const std::string& c : calls) n += c == s;
    return n;
  }

  RenderLog() {
    Current() = this;
    static const StreamReaderRenderCalls kCalls = {
        [](TexRom*, u32 name) { Add("add " + Hex(name)); },
        [](TexRom*, u32 name) { Add("remove " + Hex(name)); },
        Mesh3d_SetPtrs,
        [](Mesh3d*) { Add("render"); },
        Mesh3dData_Resolve,
        Mesh3dData_GetTexNames,
        Mesh3dData_GetTexAnimIDs,
        Mesh3dData_SetTex,
        Mesh3dData_SetTexID,
        [](const f32*) { Add("push"); },
        [] { Add("pop"); },
        [](u32 bin, u32 key, Mesh3d*, const Mtx_t*) { Add("bin " + std::to_string(bin) + " " + std::to_string(key)); },
        [](Mesh3d*) { Add("light add"); },
        [](Mesh3d*) { Add("light remove"); },
        [](Mesh3dData*) { Add("texanim add"); },
        [](Mesh3dData*) { Add("texanim remove"); },
        nullptr,
        nullptr,
    };
    StreamReaderRenderCalls render = kCalls;
    render.screenFrustum = &screen;
    render.clipFrustum = &clip;
    StreamReaders_SetRenderCalls(&render);
  }
  ~RenderLog() {
    StreamReaders_SetRenderCalls(nullptr);
    Current() = nullptr;
  }
  RenderLog(const RenderLog&) = delete;
  RenderLog& operator=(const RenderLog&) = delete;
};

}  // namespace readertest
