// The walking ground of the test level's cell (1, 1), built into the physics world as the
// level places it: the triangle soup with its slope, steps, ledge and wall. Shared by the
// tests that walk persons over it; the level source's path comes from Z_LEVEL_SOURCE.
#pragma once
#include <gtest/gtest.h>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "physics/havokphysics.h"
#include "platform/physkit/hkshape.h"
#include "tests/support/fixedbody.h"
#include "tools/levelwriter.h"

// Adds the level's "testgrid_floor" as a fixed body; null (with a test failure) when the
// level source lacks it.
inline hkRigidBody* AddTestGridFloor() {
  std::ifstream in(Z_LEVEL_SOURCE, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  vaps::LevelInstance floor;
  std::string error;
  EXPECT_TRUE(vaps::FindLevelInstance(text.str(), "testgrid_floor", &floor, &error)) << error;
  std::vector<u32> blob((floor.shape.size() + 3) / 4);
  std::memcpy(blob.data(), floor.shape.data(), floor.shape.size());
  hkShape* shape = HavokPhysics::CreateShapeFromStream(blob.data(), nullptr, nullptr, (u32)floor.shape.size());
  EXPECT_NE(shape, nullptr);
  if (!shape) return nullptr;
  return AddFixedBody(shape, {floor.pos[0], floor.pos[1], floor.pos[2]});
}
