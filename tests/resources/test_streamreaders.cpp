// The stream readers over records of data sets: meshes ready at once, culling against
// the camera's frustums and a six-plane frustum, the render bins, collision shapes and
// their references, AI map entries found nowhere and loops of rom instances.
#include <gtest/gtest.h>

#include <cmath>

#include "core/qornmath.h"
#include "resources/aimapstr.h"
#include "resources/icsstr.h"
#include "resources/mesh3dstr.h"
#include "resources/meshdata_str.h"
#include "resources/rominstancestr.h"
#include "tests/resources/readerrecords.h"
#include "tests/resources/streamrecords.h"

namespace {

using readertest::RenderLog;

constexpr u32 kMesh = 0x3E500001, kData = 0xDA7A0001;
constexpr u32 kGlassMesh = 0x3E500002, kGlassData = 0xDA7A0002;

// A frustum of planes x = +-w, y = +-w, z = +-w (outward normals, n . p = d); the
// camera-style one has no near plane (z = +w is its far plane, which it lists last).
void Box(FrustumPlane* planes, int n, float w) {
  const V_t normals[6] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (int i = 0; i < n; ++i) planes[i] = FrustumPlane{{normals[i], w}, {0, 0, 0}};
}

Mtx_t Scaled(float s, float x) {
  Mtx_t m;
  Corvanth::Math::Identity(&m);
  m.m[0] = m.m[5] = m.m[10] = s;
  m.m[12] = x;
  return m;
}

class StreamReaderRecordsTest : public testing::Test {
 protected:
  void SetUp() override {
    const float sphere[4] = {0, 0, 0, 1};
    ASSERT_TRUE(StreamRecords::AddDataset({
        {kSectionMeshData, {kData, readertest::MeshDataBytes({}, {}, 0, sphere)}},
        {kSectionMeshData, {kGlassData, readertest::MeshDataBytes({}, {}, kMesh3dDataTranslucent, sphere)}},
        {kSectionMeshes, {kMesh, readertest::MeshBytes(kData)}},
        {kSectionMeshes, {kGlassMesh, readertest::MeshBytes(kGlassData)}},
    }));
    Box(mRender.screen.planes, 5, 10);
    Box(mRender.clip.planes, 5, 20);
  }

  RenderLog mRender;
  StreamRecords mStream;
};

TEST_F(StreamReaderRecordsTest, MeshOfADataSetIsReadyInsideItsResolveAndQueuesTranslucentInBin11) {
  Mesh3dStr* mesh = Mesh3dStr::Create(kMesh, 0, 0);
  Mesh3dStr* glass = Mesh3dStr::Create(kGlassMesh, 0, 0);
  ASSERT_TRUE(mesh && glass);
  EXPECT_TRUE(mesh->Is(StreamDataEntry::kReady));
  EXPECT_TRUE(mesh->Is(StreamDataEntry::kResolved));
  EXPECT_EQ(mesh->GetMeshData(), nullptr);  // the data set joined them
  Mtx_t m = Scaled(1, 0);
  struct Case {
    Mesh3dStr* mesh;
    unsigned bin;
    const char* queued;
  } cases[] = {
      {glass, 6, "bin 11 5"}, {glass, 9, "bin 11 5"}, {glass, 7, "bin 7 5"}, {mesh, 6, "bin 6 5"}, {mesh, 9, "bin 9 5"},
  };
  for (const Case& c : cases) {
    mRender.calls.clear();
    EXPECT_EQ(c.mesh->RenderDelayed(&m, c.bin, 5), 1);
    ASSERT_EQ(mRender.calls.size(), 1u);
    EXPECT_EQ(mRender.calls[0], c.queued) << c.bin;
  }
  mRender.calls.clear();
  mesh->RenderNow(&m);
  mesh->RenderNow(nullptr);
  EXPECT_EQ(mRender.calls, (std::vector<std::string>{"push", "render", "pop", "render"}));
  mesh->Delete(0);
  glass->Delete(0);
}

TEST_F(StreamReaderRecordsTest, CullScalesTheRadiusByTheMatrixAndTheSixPlaneTestDoesNot) {
  Mesh3dStr* mesh = Mesh3dStr::Create(kMesh, 0, 0);
  ASSERT_NE(mesh, nullptr);
  Frustum6 six;
  Box(six.planes, 6, 10);
  // A unit sphere (and box) placed at x against planes 10 from the origin (the clip
  // frustum's at 20); scale 2 makes both reach 2 from the centre.
  struct Case {
    float scale, x;
    int cull, six;
  } cases[] = {
      {1, 0, 1, 1},      // well inside
      {1, 9.5f, 1, 2},   // crossing the screen, not the clip frustum
      {1, 11.5f, 0, 0},  // outside by more than the radius
      {2, 11.5f, 1, 0},  // the doubled radius still reaches in; the unscaled one does not
      {2, 12.5f, 0, 0}, {2, 7.5f, 1, 1}, {1, 21.5f, 0, 0},
  };
  for (const Case& c : cases) {
    Mtx_t m = Scaled(c.scale, c.x);
    EXPECT_EQ(mesh->Cull(&m), c.cull) << c.scale << " " << c.x;
    EXPECT_EQ(mesh->CullAgainstFrustum6(&m, &six), c.six) << c.scale << " " << c.x;
  }
  // Crossing the screen and the clip frustum gives 2.
  Mtx_t edge = Scaled(1, 9.5f);
  Box(mRender.clip.planes, 5, 10);
  EXPECT_EQ(mesh->Cull(&edge), 2);
  mesh->Delete(0);
}

struct FakeShapes {
  static int& Alive() {
    static int n = 0;
    return n;
  }
  static hkShape* Create(void*, u32, f32 vec[3], f32 diag[3]) {
    vec[0] = 1, vec[1] = 2, vec[2] = 3;
    diag[0] = 4, diag[1] = 5, diag[2] = 6;
    ++Alive();
    static int shape;
    return reinterpret_cast<hkShape*>(&shape);
  }
  static void Remove(hkShape*) { --Alive(); }
};

TEST(StreamReaderIcs, ADyingCollisionEntryDropsItsShapeReference) {
  StreamRecords stream;
  ASSERT_TRUE(StreamRecords::AddDataset(kSectionCollision, 0x1C5, vaps::ByteVec(64, 0)));
  static const StreamReaderPhysicsCalls calls = {FakeShapes::Create, FakeShapes::Remove};
  StreamReaders_SetPhysicsCalls(&calls);
  IcsStr* ics = IcsStr::Create(0x1C5, 0, 0);
  ASSERT_NE(ics, nullptr);
  EXPECT_TRUE(ics->Is(StreamDataEntry::kReady));
  EXPECT_NE(ics->GetShape(), nullptr);
  EXPECT_EQ(ics->GetVector()[2], 3.0f);
  EXPECT_EQ(ics->GetDiagonal()[1], 5.0f);
  EXPECT_EQ(FakeShapes::Alive(), 1);
  ASSERT_EQ(IcsStr::Create(0x1C5, 0, 0), ics);  // shared: one shape
  EXPECT_EQ(FakeShapes::Alive(), 1);
  ics->Delete(0);
  EXPECT_EQ(FakeShapes::Alive(), 1);
  ics->Delete(0);
  EXPECT_EQ(FakeShapes::Alive(), 0);
  StreamReaders_SetPhysicsCalls(nullptr);
}

TEST(StreamReaderAiMap, AMissingBlockIsHandedBackUnregisteredAndDeletesSafely) {
  StreamRecords stream;
  AiMapStr* map = AiMapStr::Create(0xA1, 0);
  ASSERT_NE(map, nullptr);
  EXPECT_TRUE(map->Is(StreamDataEntry::kMissing));
  EXPECT_EQ(StreamMgr::FindEntry(0xA1, kStreamAiMap), nullptr);
  EXPECT_EQ(map->Delete(0), 0);
}

TEST(StreamReaderRomInstance, ALoopOfChildrenIsCountedAsPendingWithoutEnd) {
  StreamRecords stream;
  ASSERT_TRUE(StreamRecords::AddDataset({
      {kSectionInstances, {0xA, RomInstanceBytes(0xA, {{kRomEntryChildren, {2, 0xB, 0xA}}})}},
      {kSectionInstances, {0xB, RomInstanceBytes(0xB, {{kRomEntryChildren, {1, 0xA}}})}},
      {kSectionInstances, {0xC, RomInstanceBytes(0xC, {})}},
  }));
  RomInstanceStr* c = RomInstanceStr::Create(0xC, 0, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->isReady());  // resolved, no children
  RomInstanceStr* a = RomInstanceStr::Create(0xA, 0, 0);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->Is(StreamDataEntry::kReady));
  EXPECT_FALSE(a->isReady());
  EXPECT_GE(RomInstanceStr_CountPending(a), 1);
  c->Delete(0);
  // The two hold each other: the test gives back the reference A holds on B.
  RomInstanceStr* b = static_cast<RomInstanceStr*>(StreamMgr::FindEntry(0xB, kStreamRomInstance));
  ASSERT_NE(b, nullptr);
  b->Delete(0);
  a->Delete(0);
}

}  // namespace
