// The AI map writer: breaches of the authoring rules named by line, the planes and spheres it
// computes and the lists it derives from the portals, and its command.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "tests/support/tempfiles.h"
#include "tools/aimapwriter.h"
#include "tools/streamwriter.h"

namespace {

const std::string kTwo = R"(cell a 1
box -10 -5 -10 10 10 10
neighbours b
sector west walk floor 0 ceiling 3 outline -4 -2  0 -2  0 2  -4 2
sector east walk floor 1 ceiling 4 outline 0 2  4 2  4 -2  0 -2
portal west east 0 0 -2 0 0 2
portal east b.far 4 0 -1 4 0 1
cell b 2
box 10 -5 -10 30 10 10
sector far walk planes
plane 0 -1 0 0
plane 0 1 0 3
plane -1 0 0 -4
plane 1 0 0 8
plane 0 0 -1 2
plane 0 0 1 2
portal far a.east 4 0 -1 4 0 1
)";

struct Case {
  std::string text;
  const char* error;
};

// Each text is refused with a message starting as given.
template <size_t N>
void ExpectRefused(const Case (&cases)[N]) {
  for (const Case& c : cases) {
    vaps::ByteVec out;
    std::string error;
    EXPECT_FALSE(aimap::BuildFromText(c.text, &out, &error)) << c.text;
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error << "\n  wanted: " << c.error;
  }
}

TEST(AiMapWriter, BreachesOfTheAuthoringRulesAreRefusedNamingTheirLine) {
  const Case cases[] = {
      {"cell a 1\nsector s walk floor 0 ceiling 3 outline 0 0 2 0 1 1 2 2 0 2\n", "line 2: sector 's': the wall outline is not convex"},
      {"cell a 1\nsector s walk floor 0 ceiling 0.9 outline 0 0 1 0 1 1\n", "line 2: sector 's': the ceiling is less than 1.0"},
      {"cell a 1\nsector s walk floor 0 ceiling 3 outline 0 0 1 0 1 1\nsector t walk floor 0 ceiling 3 outline 1 0 2 0 2 1 1 1\n"
       "portal s t 1.01 0 0 1 0 1\n",
       "line 4: portal 0: not within 0.001 of a wall plane of 's'"},
      {"cell a 1\nsector s walk floor 0 ceiling 3 outline 0 0 1 0 1 1 0 1\nportal s x 1 0 0 1 0 1\n",
       "line 3: portal 0: unknown sector 'x'"},
      {"cell a 1\nsector s walk floor 0 ceiling 3 outline 0 0 1 0 1 1 0 1\nsector s walk planes\n", "line 3: sector 's': named twice"},
      {"cell a 1\nsector s walk planes\nplane 0 -1 0 0\n", "line 2: sector 's': fewer than three planes"},
      {"cell a 1\nsector s walk floor 0 ceiling 3 outline 0 0 1 0 1 1 0 1\nswitch 5 0\n",
       "line 3: switch names portal 0, past the cell's portals"},
      {"cell a 1\nsector s jump floor 0 ceiling 3 outline 0 0 1 0 1 1 0 1\nlands nowhere\n",
       "line 2: sector 's': lands in unknown sector 'nowhere'"},
      {"cell a 1\nforeign a.s\nsector s walk floor 0 ceiling 3 outline 0 0 1 0 1 1 0 1\n",
       "line 1: foreign sector 'a.s' is no sector of another cell"},
      {"cell a 1\ncell b 1\n", "line 2: cell 'b' repeats another cell's name or number"},
      {"cell a 1\nbox 1 2 3\n", "line 2: box <min x y z> <max x y z>"},
      {"sector s walk planes\n", "line 1: 'sector' before any cell"},
      {"cell a 1\nwalls 3\n", "line 2: unknown statement 'walls'"},
      {"cell a 40000\n", "line 1: cell <name> <number 0..32766>"},
      // Numbers are finite: no nan, no inf, nothing a float cannot hold.
      {"cell a 1\nbox -10 nan -10 10 10 10\n", "line 2: box: 'nan' is no finite number"},
      {"cell a 1\nsector s walk floor inf ceiling 3 outline 0 0 1 0 1 1\n", "line 2: floor and ceiling must be numbers"},
      {"cell a 1\nsector s walk floor 0 ceiling 3 outline 0 0 1 -nan 1 1\n", "line 2: outline: numbers expected"},
      {"cell a 1\nsector s walk planes\nplane 0 -1 0 1e999\n", "line 3: plane: numbers expected"},
      {"cell a 1\nsector s walk floor 0 ceiling 3 outline 0 0 1 0 1 1 0 1\nportal s s 0 0 0 0 -inf 1\n",
       "line 3: portal: numbers expected"},
      // A portal to another cell's sector that does not list this one back.
      {kTwo.substr(0, kTwo.find("portal east")) + kTwo.substr(kTwo.find("cell b")),
       "line 16: portal 0: cell 'a' does not list this neighbour back"},
  };
  ExpectRefused(cases);
  vaps::ByteVec out;
  std::string error;
  EXPECT_TRUE(aimap::BuildFromText(kTwo, &out, &error)) << error;
}

TEST(AiMapWriter, RoadStatementBreachesAreRefusedNamingTheirLine) {
  const std::string cell = "cell a 1\nbox -100 -5 -100 100 5 100\nnowalk\n";
  const std::string road = "rsection r lanes 0 2 0 1 0 points 0 0 10  0 0 40\n";
  // (Exit r meets corners 0 and 1.)
  const std::string cross =
      "rcross x at 0 0 0 exits r corners -6 0 -6  6 0 -6  6 0 6  -6 0 6\nrwait 0 -7 0 -7\nrwait 2 7 0 -7\n";
  const Case cases[] = {
      {cell + "rsection r points 0 0 0\n", "line 4: a section has 2 to 255 points"},
      {cell + "rsection r points 0 0 0  0.05 0 0.05\n", "line 4: section segment of 0.1 or less across"},
      {cell + "rsection r start nowhere points 0 0 0  0 0 9\n", "line 4: section links to an unknown road part"},
      {cell + "rsection r half 0 points 0 0 0  0 0 9\n", "line 4: half and walk widths must be above 0"},
      {cell + "rsection r speed 1 2 points 0 0 0  0 0 9\n", "line 4: more speed codes than segments"},
      {cell + "rsection r lanes 0 1 8 0 0 points 0 0 0  0 0 9\n", "line 4: rsection: lanes takes five kinds 0 to 7"},
      {cell + "rsection r points 0 0\n", "line 4: rsection: points x y z ... expected"},
      {cell + "rsection r points 0 0 0  0 0 9  0 0 1\n", "line 4: a bend of the section is too sharp for its width"},
      {cell + "rsection r half 4 walk 2 points 0 0 0  0 0 9  3 0 1\n",
       "line 4: a bend of the section is too sharp for its width (its quads fold)"},
      // A word that gives a value, given twice in one statement.
      {cell + "rsection r half 2 half 5 points 0 0 0  0 0 9\n", "line 4: rsection: 'half' is given twice"},
      {cell + "rsection r walk 2 lanes 0 1 0 1 0 walk 3 points 0 0 0  0 0 9\n", "line 4: rsection: 'walk' is given twice"},
      {cell + road + "rcross x at 0 0 0 at 0 0 40 exits r corners -6 0 -6  6 0 -6  6 0 6  -6 0 6\n",
       "line 5: rcross: 'at' is given twice"},
      {cell + road + "rcross x at 0 0 0 light a exits r light b corners -6 0 -6  6 0 -6  6 0 6  -6 0 6\n",
       "line 5: rcross: 'light' is given twice"},
      // A corner that a section with pedestrians meets has a waiting point, beside one of
      // a section without (corner 0 meets the sidewalks of r).
      {cell + road + "rsection q nopeds points 10 0 0  40 0 0\n" +
           "rcross x at 0 0 0 exits r q corners -6 0 -6  6 0 -6  6 0 6  -6 0 6\nrwait 2 7 0 -7\n",
       "line 6: corner 0 of intersection 'x' has no waiting point (0), though exit 'r' meets it"},
      // A waiting point past the reach across names its distance as far as it lies past it:
      // the corners reach 8.49, the waiting point lies 0.04 past their 16.49.
      {cell + road + "rcross x at 0 0 0 exits r corners -6 0 -6  6 0 -6  6 0 6  -6 0 6\nrwait 0 -7 0 -7\n"
           "rwait 2 16.53 0 0\n",
       "line 7: waiting point 2 of intersection 'x' lies 16.53 from its place, more than 16.5"},
      {cell + road + "rcross x at 0 0 0 exits r corners -6 0 -6  -6 0 6  6 0 6  6 0 -6\n",
       "line 5: an intersection's outline is 3 to 5 corners, convex and clockwise seen from +y"},
      {cell + road + "rcross x at 0 0 0 exits r corners -6 0 -6  6 0 -6\n", "line 5: an intersection's outline"},
      {cell + road + "rcross x at 0 0 0 exits x corners -6 0 -6  6 0 -6  6 0 6\n",
       "line 5: intersection exit 'x' is no section"},
      {cell + road + cross + "rtrack 4 0 0 0 key 0 0 0 0\n", "line 8: car track side past the intersection's corners"},
      {cell + road + cross + "rtrack 0 0 1 0\n", "line 8: a car track has at least 2 keys, this one 0"},
      {cell + road + cross + "rtrack 1 1 0 1 key 0 0 0 0 key 9 1 0 1\n",
       "line 8: car track comes in from side 1, which has no exit section"},
      {cell + road + cross + "rtrack 0 5 1 0 key 0 0 0 0\n", "line 8: rtrack <entry side>"},
      {cell + "rwait 0 1 2 3\n", "line 4: rwait without an intersection"},
      {cell + road + cross + "rwait 10 1 2 3\n", "line 8: rwait <0 to 9> x y z"},
      {cell + road + cross + "rswitch 5 x\n", "line 8: switch names 'x', no section of this cell"},
      {cell + road + "rforeign a.r\n", "line 1: foreign road part 'a.r' is none of another cell"},
      {cell + road + "road 1 0 0 0\n", "line 1: a cell has either road words or road statements"},
      {cell + "rsections r\n", "line 4: unknown statement 'rsections'"},
      // Numbers are finite (the intersection's parts: see the road map's own test).
      {cell + "rsection r points 0 0 0  0 nan 9\n", "line 4: rsection: points x y z ... expected: 'nan' is no finite number"},
      {cell + "rsection r half inf points 0 0 0  0 0 9\n", "line 4: rsection: half <width>"},
      {cell + road + "rcross x at 0 inf 0 exits r corners -6 0 -6  6 0 -6  6 0 6\n",
       "line 5: rcross: at x y z: 'inf' is no finite number"},
      {cell + road + "rcross x at 0 0 0 exits r corners -6 0 -6  6 0 -6  6 1e999 6\n",
       "line 5: rcross: corners x y z ... expected: '1e999' is no finite number"},
  };
  ExpectRefused(cases);
  vaps::ByteVec out;
  std::string error;
  EXPECT_TRUE(aimap::BuildFromText(cell + road + cross + "rwait 3 1 0 1\nrtrack 0 1 0 3 key 0 0 0 0 key 9 1 1 1\n"
                                   "rswitch 4 r\n", &out, &error)) << error;
  // A corner that only sections without pedestrians meet needs no waiting point: no walker
  // comes to it (q and p meet corners 2 and 3 only, r corners 0 and 1).
  EXPECT_TRUE(aimap::BuildFromText(cell + road + "rsection q nopeds points 10 0 0  40 0 0\n" +
                                       "rsection p nopeds points 0 0 -10  0 0 -40\n" +
                                       "rcross x at 0 0 0 exits r - q p corners -6 0 -6  6 0 -6  6 0 6  -6 0 6\n"
                                       "rwait 0 -7 0 -7\nrwait 2 7 0 -7\n",
                                   &out, &error)) << error;
}

float F(const vaps::ByteVec& b, size_t at) {
  const uint32_t u = vaps::GetU32(b, at);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

TEST(AiMapWriter, PlanesPointOutSpheresHoldTheSectorAndPortalsMakeTheLists) {
  aimap::Map map;
  std::string error;
  ASSERT_TRUE(aimap::Parse(kTwo, &map, &error)) << error;
  const vaps::ByteVec a = aimap::BlockBytes(map, 0);
  EXPECT_EQ(vaps::GetU32(a, 0), 1u << 16);
  EXPECT_EQ(vaps::GetU32(a, 0x1C), 1u);                     // one neighbour name
  EXPECT_EQ(vaps::GetU32(a, 0x30), 0u);                     // no road map
  EXPECT_EQ(vaps::GetU32(a, 0x40), aimap::BlockKey("b"));  // the name follows the header
  const size_t area = 0x44;
  EXPECT_EQ(vaps::GetU32(a, 0x28), a.size() - area);
  EXPECT_EQ(vaps::GetU32(a, area + 0), 2u);  // sectors
  EXPECT_EQ(vaps::GetU32(a, area + 8), 2u);  // portals
  // Both sectors, one outline clockwise and one counter-clockwise: every plane has the
  // sector's centre inside and its corners on or inside.
  const size_t sectors = area + 60 + 8;
  for (int s = 0; s < 2; ++s) {
    const size_t rec = sectors + vaps::GetU32(a, area + 60 + 4 * s);
    const float cx = F(a, rec + 4), cy = F(a, rec + 8), cz = F(a, rec + 12), r = F(a, rec + 16);
    const float floor = s == 0 ? 0.0f : 1.0f;
    EXPECT_NEAR(cx, s == 0 ? -2.0f : 2.0f, 1e-6f);
    EXPECT_NEAR(cy, floor + 1.5f, 1e-6f);
    EXPECT_NEAR(r, std::sqrt(4.0f + 2.25f + 4.0f), 1e-5f);
    ASSERT_EQ(a[rec + 0x17], 6);  // floor, ceiling, four walls
    EXPECT_EQ(a[rec + 0x16], s == 0 ? 1 : 2);  // east also has b's sector
    for (int k = 0; k < 6; ++k) {
      const size_t p = rec + 36 + 16 * k;
      const float nx = F(a, p), ny = F(a, p + 4), nz = F(a, p + 8), d = F(a, p + 12);
      EXPECT_LT(nx * cx + ny * cy + nz * cz - d, -0.5f) << s << " " << k;
      for (float x : {cx - 2, cx + 2})
        for (float z : {-2.0f, 2.0f})
          for (float y : {floor, floor + 3}) EXPECT_LE(nx * x + ny * y + nz * z - d, 1e-5f);
    }
    EXPECT_EQ(F(a, rec + 36 + 12), -floor);  // floor plane: normal down, y >= floor
    const size_t lists = rec + 36 + 96, portals = lists + 4 * a[rec + 0x16];
    EXPECT_EQ(vaps::GetU32(a, lists), (1u << 16) | (1u - s));  // the other sector
    EXPECT_EQ(a[portals] << 8 | a[portals + 1], 0);            // through portal 0
  }
  // The portals between the cells give each side a neighbour of the other cell.
  const size_t eastLists = sectors + vaps::GetU32(a, area + 64) + 36 + 96;
  EXPECT_EQ(vaps::GetU32(a, eastLists + 4), 2u << 16);
  EXPECT_EQ(a[eastLists + 8 + 2] << 8 | a[eastLists + 8 + 3], 1);
  const vaps::ByteVec b = aimap::BlockBytes(map, 1);
  const size_t bArea = 0x40, bRec = bArea + 60 + 4;
  EXPECT_EQ(vaps::GetU32(b, bRec + 36 + 96), (1u << 16) | 1u);
  EXPECT_EQ(F(b, bRec + 16), std::sqrt(4.0f + 2.25f + 4.0f));  // from the planes' corners
}

TEST(AiMapWriter, TheCommandWritesTheStreamFileOrNamesTheLine) {
  const std::string good = TempPath("aimap_good.txt"), bad = TempPath("aimap_bad.txt");
  const std::string out = TempPath("aimap_a.wii"), log = TempPath("aimap_log.txt");
  std::ofstream(good) << kTwo;
  std::ofstream(bad) << "cell a 1\nsector s walk floor 0 ceiling 0 outline 0 0 1 0 1 1\n";
  EXPECT_EQ(std::system((std::string(AIMAPBUILD_EXE) + " " + good + " " + out).c_str()), 0);
  vaps::ByteVec expected;
  std::string error;
  ASSERT_TRUE(aimap::BuildFromText(kTwo, &expected, &error));
  EXPECT_EQ(ReadWholeFile(out), std::string(expected.begin(), expected.end()));
  EXPECT_NE(std::system((std::string(AIMAPBUILD_EXE) + " " + bad + " " + out + " 2>" + log).c_str()), 0);
  const std::string text = ReadWholeFile(log);
  EXPECT_NE(text.find(bad + ": line 2: sector 's': the ceiling is less than 1.0"), std::string::npos) << text;
  // A road map's bad number: the file and the line.
  std::ofstream(bad) << "cell a 1\nbox -10 -5 -10 10 5 10\nnowalk\nrsection r points 0 0 -9  0 0 9\n"
                        "rcross x at 0 0 -12 exits r corners -3 0 -15  3 0 -15  3 0 -9  -3 0 -9\nrwait 2 nan 0 25\n";
  EXPECT_NE(std::system((std::string(AIMAPBUILD_EXE) + " " + bad + " " + out + " 2>" + log).c_str()), 0);
  EXPECT_NE(ReadWholeFile(log).find(bad + ": line 6: rwait <0 to 9> x y z: 'nan' is no finite number"), std::string::npos)
      << ReadWholeFile(log);
  for (const std::string& f : {good, bad, out, log}) std::remove(f.c_str());
}

}  // namespace
