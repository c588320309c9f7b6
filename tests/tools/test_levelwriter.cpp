// The level builder: the test disc's level built twice, the grid definition it sizes, and
// descriptions over the limits refused with their line named.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tools/levelwriter.h"

namespace {

std::string DiscLevel() {
  std::ifstream in(Z_LEVEL_SOURCE, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(LevelWriter, TheDiscLevelBuildsTheSameBytesTwiceWithEveryStreamFile) {
  const std::string text = DiscLevel();
  ASSERT_FALSE(text.empty());
  vaps::LevelFiles a, b;
  std::string error;
  ASSERT_TRUE(vaps::BuildLevel(text, &a, &error)) << error;
  ASSERT_TRUE(vaps::BuildLevel(text, &b, &error)) << error;
  EXPECT_EQ(a.name, "testgrid");
  EXPECT_EQ(a.dataset, b.dataset);
  EXPECT_EQ(a.streams, b.streams);
  for (const char* suffix : vaps::kLevelStreamSuffixes) EXPECT_EQ(a.streams.count(suffix), 1u) << suffix;

  // The data set's one section (5) holds the grid definition: 108 instance rows (a lamp,
  // a crate and a marker in each of 36 cells), then the block statistics, whose counts
  // add up to the streamed records: 108 instances, 3 textures, 1 shape, 2 meshes with
  // their mesh data and 36 cells.
  const vaps::ByteVec& ds = a.dataset;
  const std::string bytes(ds.begin(), ds.end());
  const size_t at = bytes.find(std::string("\0\0\0\x6c\0\0\0\0", 8));
  ASSERT_NE(at, std::string::npos);
  const uint32_t bins = (uint32_t)ds[at + 8] << 8 | ds[at + 9];
  EXPECT_EQ(ds[at + 10], 1);  // full counts
  uint32_t total = 0, last = 0;
  for (uint32_t i = 0; i < bins; ++i) {
    const size_t s = at + 16 + 12 * 108 + 8 * i;
    const uint32_t size = vaps::GetU32(ds, s);
    EXPECT_EQ(size % 128, 0u);
    EXPECT_GT(size, last);  // one bin per size, smallest first
    last = size;
    total += (uint32_t)ds[s + 4] << 8 | ds[s + 5];
  }
  EXPECT_EQ(total, 108u + 3 + 1 + 4 + 36);
}

TEST(LevelWriter, DescriptionsOverTheLimitsAreRefusedNamingTheLine) {
  std::string many = "neighbours big 0";
  for (int i = 0; i < 41; ++i) many += " n" + std::to_string(i);
  std::string cells;
  for (int i = 0; i < 41; ++i) cells += "cell n" + std::to_string(i) + " 0 0 100 1 1 101\n";
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"level l\ncell big 0 0 0 10 10 10\n" + cells + many + "\n", "line 44: cell big has 41 neighbours, at most 40"},
      {"level l\ngrid 2 2 10 5\nbudget cell_0_0 16 20\n", "line 3: cell cell_0_0 creates at most 15"},
      {"level l\ngrid 2 2 10 5\nbudget cell_0_0 15 21\n", "line 3: cell cell_0_0 creates at most 15"},
      {"level l\ngrid 2 2 10 5\nneighbours cell_0_0 1 cell_9_9\n", "line 3: cell cell_0_0: no neighbour cell cell_9_9"},
      {"level l\ngrid 2 2 10 5\nneighbours cell_0_0 3 cell_1_0\n", "line 3: cell cell_0_0 has more physical"},
      {"level l\ngrid 2 2 10 5\ninstance far lamp 50 0 50\n", "line 3: instance far lies in no cell"},
      {"level l\ngrid 2 2 10 5\ninstance a lamp 1 0 1 shape none\n", "line 3: no shape none"},
      {"level l\ngrid 2 2 10 5\nmesh m box 0 0 0 1 1 1 texture none\n", "line 3: no texture none"},
      {"level l\ngrid 2 2 10 5\nview cell_0_0\n", "line 3: unknown statement \"view\""},
      {"grid 2 2 10 5\n", "no \"level\" statement"},
  };
  for (const auto& c : cases) {
    vaps::LevelFiles out;
    std::string error;
    EXPECT_FALSE(vaps::BuildLevel(c.text, &out, &error)) << c.message;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

}  // namespace
