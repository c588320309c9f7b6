// The world's sky dome when it cannot be seen: a mesh on no disc file, or one the camera's clip
// planes cut away, each named once with who asked for it; and the level writer refusing the
// same domes for the camera the game starts with.
#include <memory>
#include <string>

#include "core/qorncrc32.h"
#include "core/reversecrc32mgr.h"
#include "render/camera.h"
#include "render/mesh3d.h"
#include "render/mesh3d_data.h"
#include "render/skydome.h"
#include "resources/dataset.h"
#include "resources/mesh3dstr.h"
#include "resources/streamreaders.h"
#include "tests/game/gametestutil.h"
#include "tests/resources/readerrecords.h"
#include "tests/resources/streamrecords.h"
#include "tools/levelwriter.h"

namespace {

class WorldSkyTest : public FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    mStream = std::make_unique<StreamRecords>();
    StreamReaderRenderCalls calls = {};
    calls.mesh3dSetPtrs = Mesh3d_SetPtrs;
    calls.mesh3dDataResolve = Mesh3dData_Resolve;
    calls.mesh3dDataGetTexNames = Mesh3dData_GetTexNames;
    calls.mesh3dDataGetTexAnimIDs = Mesh3dData_GetTexAnimIDs;
    StreamReaders_SetRenderCalls(&calls);
  }
  void TearDown() override {
    mGame.ChangeSkyDome(0, nullptr);
    StreamReaders_SetRenderCalls(nullptr);
    mStream.reset();
    FlowTest::TearDown();
  }
  // A sky mesh whose mesh data's bounding sphere is centred on the origin with that radius.
  static u32 AddSky(const char* name, float radius) {
    Corvanth::ReverseCrc32Mgr::Instance()->Add(name);  // as the level's names are known
    const u32 mesh = Str_Crc32(name), data = Str_Crc32((std::string(name) + "_data").c_str());
    const float sphere[4] = {0, 0, 0, radius};
    EXPECT_NE(StreamRecords::AddDataset({{kSectionMeshData, {data, readertest::MeshDataBytes({}, {}, 0, sphere)}},
                                         {kSectionMeshes, {mesh, readertest::MeshBytes(data)}}}),
              0);
    return mesh;
  }
  // What the level writer says of a dome of that radius (empty: it takes it).
  static std::string Writer(const std::string& radius) {
    vaps::LevelFiles out;
    std::string error;
    const bool ok = vaps::BuildLevel("level l\ngrid 2 2 10 5\ntexture t 4 4 fill ffffffff\nmesh sky dome " + radius +
                                         " texture t\n",
                                     &out, &error);
    return ok ? "" : error;
  }

  std::unique_ptr<StreamRecords> mStream;
};

TEST_F(WorldSkyTest, ASkyTheCameraCannotSeeIsNamedOnceAndTheWriterRefusesTheSameDomes) {
  Cam start;
  Cam_Init(&start, 0, 0, 0);  // the clip distances the player's camera has (1 and 4000)
  const char* owner = "mission 'mission_test' (script 'data/scripts/testgrid.ds', line 13)";
  const struct {
    const char* radius;
    const char* fault;  // what the game's line and the writer's message say (null: none)
  } kCases[] = {
      {"0.001", "comes nearer than twice the near plane's distance"},
      {"1.9", "comes nearer than twice the near plane's distance"},
      {"2.1", nullptr},
      {"150", nullptr},
      {"3990", nullptr},
      {"4010", "reaches past the far plane"},
      {"1e+09", "reaches past the far plane"},
  };
  int row = 0;
  for (const auto& c : kCases) {
    const std::string name = "sky_" + std::to_string(row++);
    mCapture.Clear();
    mGame.ChangeSkyDome(AddSky(name.c_str(), std::stof(c.radius)), owner);
    ASSERT_NE(mGame.mpSkyDome, nullptr);
    ASSERT_NE(mGame.mpSkyDome->mpMesh, nullptr) << c.radius;

    EXPECT_FALSE(mCapture.Contains("UTGame")) << c.radius << ": " << mCapture.Text();
    for (int frame = 0; frame < 3; ++frame) mGame.CheckSkyDome(&start);
    const std::string writer = Writer(c.radius);
    if (!c.fault) {
      EXPECT_FALSE(mCapture.Contains("UTGame")) << c.radius << ": " << mCapture.Text();
      EXPECT_EQ(writer, "") << c.radius;
      continue;
    }
    EXPECT_EQ(mCapture.Count("UTGame: sky dome '" + name + "' of " + owner + " ((no stream file)): its mesh lies from " +
                             c.radius + " to " + c.radius + " round the eye and " + c.fault +
                             " (the camera sees from 1 to 4000; a sky lies from 2 to below 4000), the sky is cut away"),
              1)
        << c.radius << ": " << mCapture.Text();
    EXPECT_EQ(writer.rfind(std::string("line 4: the dome sky of radius ") + c.radius + " " + c.fault, 0), 0u)
        << c.radius << ": " << writer;
  }

  // A camera of its own (a cut-scene's, nearer and shorter) may cut away a sky the writer
  // takes: named when it does, once.
  mCapture.Clear();
  mGame.ChangeSkyDome(AddSky("sky_far", 1000), owner);
  mGame.CheckSkyDome(&start);
  EXPECT_FALSE(mCapture.Contains("UTGame"));
  Cam scene = start;
  scene.nearZ = 0.5f;
  scene.farZ = 200;
  mGame.CheckSkyDome(&scene);
  mGame.CheckSkyDome(&scene);
  EXPECT_EQ(mCapture.Count("the camera sees from 0.5 to 200; a sky lies from 1 to below 200"), 1) << mCapture.Text();
  EXPECT_EQ(Writer("1000"), "");
  // No camera, or a mesh not ready yet: nothing is judged.
  mCapture.Clear();
  mGame.ChangeSkyDome(AddSky("sky_none", 1e9f), owner);
  mGame.CheckSkyDome(nullptr);
  EXPECT_FALSE(mCapture.Contains("UTGame"));
}

TEST_F(WorldSkyTest, ASkyOnNoDiscFileIsNamedWithWhoAskedForIt) {
  mGame.ChangeSkyDome(Str_Crc32("sky_nowhere"), "mission 'mission_test' (script 'data/scripts/testgrid.ds', line 13)");
  ASSERT_NE(mGame.mpSkyDome, nullptr);
  EXPECT_EQ(mGame.mpSkyDome->mpMesh, nullptr);
  EXPECT_EQ(mCapture.Count("UTGame: sky dome '"), 1) << mCapture.Text();
  EXPECT_TRUE(mCapture.Contains("of mission 'mission_test' (script 'data/scripts/testgrid.ds', line 13) is on no disc "
                                "file of the level, the sky stays black"))
      << mCapture.Text();
  // Through the script function, with no mission: the line names the function.
  mCapture.Clear();
  UTGame::RegisterWorldClass();
  CallGlobal("world_changeskybox", {Udata(Str_Crc32("sky_nowhere"))});
  EXPECT_TRUE(mCapture.Contains("UTGame: sky dome '")) << mCapture.Text();
  EXPECT_TRUE(mCapture.Contains(" of world:changeskybox")) << mCapture.Text();
  CallGlobal("world_changeskybox", {Udata(0)});
  EXPECT_EQ(gtheUTGame.mpSkyDome, nullptr);
  // No sky asked for: nothing to say.
  mCapture.Clear();
  mGame.ChangeSkyDome(0, "mission 'mission_test'");
  EXPECT_EQ(mGame.mpSkyDome, nullptr);
  EXPECT_FALSE(mCapture.Contains("UTGame"));
}

}  // namespace
