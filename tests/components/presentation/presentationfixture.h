// Fixture of the presentation component tests: the container fixture with the GL layer,
// the render manager, the delayed-free job, a seeded engine generator and a camera at
// (0, 0, 20) looking down -z; parameter blocks built word by word; the GX call recorder's
// primitives read back as vertices.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/bigendian.h"
#include "core/job.h"
#include "core/memdelay.h"
#include "core/qornrand.h"
#include "platform/gx/gxstandin.h"
#include "render/gl.h"
#include "render/rendermgr.h"
#include "tests/objects/containertestutil.h"
#include "tests/objects/paramblock.h"
#include "tests/render/axiscamera.h"
#include "tools/meshwriter.h"

namespace presentationtest {

// A parameter block of N bytes, written as the stored (big-endian) form.
template <unsigned N>
using Block = paramblock::Block<N>;

// Mesh data and mesh records of the mesh writer's text.
inline vaps::ByteVec MeshData(const char* text) {
  vaps::ByteVec b;
  std::string error;
  EXPECT_TRUE(vaps::BuildMeshDataFromText(std::string("meshdata\n") + text, &b, &error)) << error;
  return b;
}
inline vaps::ByteVec MeshRecord(const char* data) {
  vaps::ByteVec b;
  std::string error;
  EXPECT_TRUE(vaps::BuildMeshFromText(std::string("mesh\ndata ") + data + "\n", &b, &error)) << error;
  return b;
}

// One recorded vertex: position as sent, first texture coordinate, colour as RGBA bytes.
struct Vtx {
  float x, y, z, s, t;
  u32 rgba;  // r << 24 | g << 16 | b << 8 | a
};
struct Prim {
  u32 code;
  std::vector<Vtx> v;
};

// The primitives recorded since the last look (the record starts again).
inline std::vector<Prim> Primitives() {
  std::vector<Prim> out;
  for (const GXCallRecord& c : GXRecord_Calls()) {
    if (std::string(c.name) != "GXPrimitive") continue;
    Prim p;
    unsigned n = 0;
    const char* s = c.args.c_str();
    int used = 0;
    if (std::sscanf(s, "0x%X, %u:%n", &p.code, &n, &used) < 2) continue;
    s += used;
    for (unsigned i = 0; i < n; ++i) {
      Vtx v;
      if (std::sscanf(s, " %f %f %f / %f %f / 0x%X%n", &v.x, &v.y, &v.z, &v.s, &v.t, &v.rgba, &used) < 6) break;
      p.v.push_back(v);
      s += used;
      if (*s == ';') ++s;
    }
    out.push_back(p);
  }
  GXRecord_Clear();
  return out;
}

class PresentationTest : public containertest::ContainerTest {
 protected:
  void SetUp() override {
    ContainerTest::SetUp();
    wiiglInit();
    MemDelay_New(&mFreeJob, nullptr);
    ASSERT_NE(RenderMgr_New(), nullptr);
    QornRand_Seed(1234);
    SetAxisCamera({0, 0, 20});
    GXRecord_Start(false, true);
    mContainer = Make("quiet", "holder");
    for (const char* n : {"go", "halt", "done", "struck"}) containertest::Name(n);
  }
  void TearDown() override {
    GXRecord_Stop();
    if (mContainer) Destroy(mContainer);
    RenderMgr_pSingleton = nullptr;
    MemDelay_Clean(&mFreeJob, mFreeJob.userData);
    ContainerTest::TearDown();
  }
  // How often the holder's probe was sent the message.
  static int Sent(const char* msg) {
    int n = 0;
    for (const std::string& line : containertest::Log()) n += line == std::string("holder.A.msg ") + msg;
    return n;
  }
  static ObjBin* Bin(u32 i) { return RenderMgr_pSingleton->bins[i]; }

  Job mFreeJob = {};
  ComponentContainer* mContainer = nullptr;
};

}  // namespace presentationtest
