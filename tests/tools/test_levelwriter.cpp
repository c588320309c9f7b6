// The level builder: the test disc's level built twice, the grid definition it sizes, and
// descriptions over the limits refused with their line named.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/consolemem.h"
#include "tests/support/consolecapture.h"
#include "tools/aimapwriter.h"
#include "tools/levelwriter.h"
#include "tools/trackwriter.h"
#include "tools/vapswriter.h"

namespace {

// The level builder runs as its tool does, on the system's allocator: in the test program the
// main thread would otherwise take its many blocks from the console heaps, whose best-fit search
// over a long free list was most of these tests' time in the sanitizer build.
class LevelWriter : public ::testing::Test {
  ConsoleMem::HostAllocScope mHost;
};

// A file's text (the disc's test level by default).
std::string DiscLevel(const char* path = Z_LEVEL_SOURCE) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(LevelWriter, TheDiscLevelBuildsTheSameBytesTwiceWithEveryStreamFile) {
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

  // The data set holds the resident textures (section 0: the smoke's, the lightning's, the blob
  // shadow's and the halo's) and the grid definition (section 5): an instance row for each object
  // the level's source places (the lamp, crate and marker of each of the 36 cells, the grounds,
  // the test mission's stations, the course, the fight's yard, the town, the ledge run, the
  // practice ground, the byway, the fences along the level's edges, the map table and the
  // tank), then the block statistics, whose counts add up to the streamed records: 352
  // instances, then the textures, shapes, meshes with their mesh data and 36 cells, 740 in all.
  // A piece added to the level adds to them.
  const vaps::ByteVec& ds = a.dataset;
  const std::string bytes(ds.begin(), ds.end());
  const size_t at = bytes.find(std::string("\0\0\x01\x60\0\0\0\0", 8));
  ASSERT_NE(at, std::string::npos);
  const uint32_t bins = (uint32_t)ds[at + 8] << 8 | ds[at + 9];
  EXPECT_EQ(ds[at + 10], 1);  // full counts
  uint32_t total = 0, last = 0;
  for (uint32_t i = 0; i < bins; ++i) {
    const size_t s = at + 16 + 12 * 352 + 8 * i;
    const uint32_t size = vaps::GetU32(ds, s);
    EXPECT_EQ(size % 128, 0u);
    EXPECT_GT(size, last);  // one bin per size, smallest first
    last = size;
    total += (uint32_t)ds[s + 4] << 8 | ds[s + 5];
  }
  EXPECT_EQ(total, 740u);
}

TEST_F(LevelWriter, DescriptionsOverTheLimitsAreRefusedNamingTheLine) {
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
      {"level l\ngrid 2 2 10 5\nsoup s wedge 0 0 0 1 1 1 up\n", "line 3: a wedge rises towards +x"},
      {"level l\ngrid 2 2 10 5\nsoup s block 0 0 0 0 1 1\n", "line 3: soup s: an empty block"},
      {"level l\ngrid 2 2 10 5\nsoup s cone 0 0 0 1 1 1\n", "line 3: unknown soup part \"cone\""},
      {"level l\ngrid 2 2 10 5\nshape s box 0 0 0 1 1 1\nsoup s block 0 0 0 1 1 1\n", "line 4: shape s is described twice"},
      {"grid 2 2 10 5\n", "no \"level\" statement"},
      {"level l\ngrid 2 2 10 5\ninstance a lamp 1 0 1 light ffffffff 3\n", "line 3: \"light\" needs a colour and two radii"},
      {"level l\ngrid 2 2 10 5\ninstance a lamp 1 0 1 light fff 3 4\n", "line 3: \"fff\" is not an RRGGBBAA colour"},
      {"level l\ngrid 2 2 10 5\ninstance a lamp 1 0 1 light ffffffff 5 2\n", "line 3: a light's outer radius"},
      {"level l\ngrid 2 2 10 5\ntexture t 4 4 radial ffffffff\n", "line 3: \"texture\" needs 6 values"},
      {"level l\ngrid 2 2 10 5\ntexture t 4 4 fill ffffffff\nresident t none\n", "line 4: no texture none"},
      {"level l\ngrid 2 2 10 5\ninstance a lamp 1 0 1 box 0 0 0 1 1\n", "line 3: \"box\" needs its low and high corners"},
      {"level l\ngrid 2 2 10 5\ninstance a lamp 1 0 1 box 0 0 0 1 0 1\n", "line 3: an instance's box is empty"},
      {"level l\ngrid 2 2 10 5\ninstance a lamp 1 0 1 priority\n", "line 3: \"priority\" needs a value"},
      {"level l\ngrid 2 2 10 5\ninstance a lamp 1 0 1 piece b\n", "line 3: no instance b described before it"},
      {"level l\ngrid 2 2 10 5\ninstance a lamp 1 0 1 slide 0 1 0\n", "line 3: \"slide\" needs a distance and a time"},
      {"level l\ngrid 2 2 10 5\ninstance a lamp 1 0 1 slide 0 1 0 0\n", "line 3: a slide takes a time above 0"},
      {"level l\ngrid 2 2 10 5\ninstance a rope 1 0 1 path none\n", "line 3: no path none"},
      {"level l\ngrid 2 2 10 5\ninstance a beat 1 0 1 track none\n", "line 3: no path none"},
      {"level l\ngrid 2 2 10 5\npath p KeyLinV 0 0 0 0\npath p KeyLinV 40 5 0 0\n"
       "instance a beat 1 0 1 track p slide 0 1 0 2\n",
       "line 5: a slide and a track are both a position track"},
      {"level l\ngrid 2 2 10 5\npath p KeyWobble 0 1 2 3\n", "line 3: \"KeyWobble\" is no key type"},
      {"level l\ngrid 2 2 10 5\npath p KeyLinV 0 1 2 3\npath p KeySplV 1 1 2 3 1 2 3 1 2 3\n",
       "line 4: path p mixes key types"},
      {"level l\ngrid 2 2 10 5\npath p KeyLinV 5 1 2 3\npath p KeyLinV 5 1 2 3\n", "line 4: path p: keys out of time"},
      {"level l\ngrid 2 2 10 5\npath p KeyLinV 0 1 2\n", "line 3: path p: "},
      {"level l\ngrid 2 2 10 5\ninstance a tree 1 0 1 tree none 4\n", "line 3: no texture none"},
      {"level l\ngrid 2 2 10 5\ninstance a lamp 1 0 1 set use interact range float\n",
       "line 3: \"set\" needs a component, its type, a parameter, a kind and a value"},
      {"level l\ngrid 2 2 10 5\ninstance a lamp 1 0 1 set use interact range real 2\n",
       "line 3: a property is an int, a float, a bool or a crc, not \"real\""},
      {"level l\ngrid 2 2 10 5\ninstance a lamp 1 0 1 set use interact on bool yes\n",
       "line 3: \"yes\" is not true or false"},
      {"level l\ngrid 2 2 10 5\ninstance a lamp 1 0 1 note 1 - m note 0.5 - m\n", "line 3: notes out of time order"},
      {"level l\ngrid 2 2 10 5\ninstance a lamp 1 0 1 note 1 blip\n", "line 3: \"note\" needs a time, a sound"},
      {"level l\ngrid 2 2 10 5\ntexture t 4 4 fill ffffffff\nmesh m box 0 0 0 1 1 1 texture t frames 0.2 u\n",
       "line 4: no texture u"},
      {"level l\ngrid 2 2 10 5\ntexture t 4 4 fill ffffffff\nmesh m box 0 0 0 1 1 1 texture t frames 0 t\n",
       "line 4: a frame lasts a time above 0"},
      {"level l\ngrid 2 2 10 5\ntexture t 4 4 fill ffffffff\nmesh m box 0 0 0 1 1 1 texture t lights l 0 1 0 ffffffff 3\n",
       "line 4: mesh m: only a pre-lit mesh follows an external light"},
      {"level l\ngrid 2 2 10 5\ntexture t 4 4 fill ffffffff\ninstance a tree 1 0 1 tree t\n",
       "line 4: \"tree\" needs a texture and a particle count"},
      {"level l\ngrid 2 2 10 5\ntexture t 4 4 fill ffffffff\ninstance a tree 1 0 1 tree t 0\n",
       "line 4: a tree has 1 to 64 particles"},
      {"level l\ngrid 2 2 10 5\ntexture t 4 4 fill ffffffff\ninstance a tree 1 0 1 tree t 65\n",
       "line 4: a tree has 1 to 64 particles"},
      {"level l\ngrid 2 2 10 5\ntexture t 4 4 fill ffffffff\nmesh m soup none texture t\n", "line 4: no soup none"},
      {"level l\ngrid 2 2 10 5\ntexture t 4 4 fill ffffffff\nmesh m dome 0 texture t\n",
       "line 4: a dome's radius is above 0"},
      {"level l\ngrid 2 2 10 5\ntexture t 4 4 fill ffffffff\nmesh m cone 1 texture t\n",
       "line 4: a mesh is a box, a soup or a dome"},
      {"level l\ngrid 2 2 10 5\ntexture t 4 4 fill ffffffff\nmesh m box 0 0 0 1 1 1 texture t shiny\n",
       "line 4: unknown mesh option \"shiny\""},
      {"level l\ngrid 2 2 10 5\ntexture t 4 4 fill ffffffff\nmesh m box 0 0 0 1 1 1 texture t prelit tile 0\n",
       "line 4: a texture tiles every so many units above 0"},
      {"level l\ngrid 2 2 10 5\ntexture t 4 4 fill ffffffff\nmesh m box 0 0 0 1 1 1 texture t prelit\n",
       "line 4: mesh m is pre-lit, but the level has no \"ambient\" or \"sun\""},
      {"level l\ngrid 2 2 10 5\nsun 0 -1 0 1 1\n", "line 3: \"sun\" needs 6 values"},
      {"level l\ngrid 2 2 10 5\ntexture t 4 4 gradient ffffffff\n", "line 3: \"texture\" needs 6 values"},
      {"level l\ngrid 2 2 10 5\neach a lamp 0 0 0 except cell_9_9\n", "line 3: no cell cell_9_9"},
      {"level l\ngrid 2 2 10 5\ninstance a lamp 1 0 1 turn 1 0 0 30\n", "line 3: \"turn\" needs an axis"},
      {"level l\ngrid 2 2 10 5\ninstance a lamp 1 0 1 turn 1 0 0 30 0\n", "line 3: a turn takes a time above 0"},
      {"level l\ngrid 2 2 10 5\ninstance a lamp 1 0 1 turn 0 0 0 30 1\n", "line 3: a turn's axis is not 0 0 0"},
      {"level l\ngrid 2 2 10 5\ninstance a lamp 1 0 1 turn 0 1 0 300 1 from -90\n",
       "line 3: a turn turns 360 degrees at most"},
      {"level l\ngrid 2 2 10 5\ninstance a lamp 1 0 1 turn 0 1 0 30 1 from\n", "line 3: \"from\" needs an angle"},
  };
  for (const auto& c : cases) {
    vaps::LevelFiles out;
    std::string error;
    EXPECT_FALSE(vaps::BuildLevel(c.text, &out, &error)) << c.message;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

// Numbers no level can hold, anywhere the description gives one, and numbers past the bounds
// of lights, texture frames, notes and path keys: each refused with its line.
TEST_F(LevelWriter, NumbersTheLevelCannotHoldAreRefusedNamingTheLine) {
  const std::string head = "level l\ngrid 2 2 10 5\ntexture t 4 4 fill ffffffff\nambient 1 1 1\n";
  const std::string lamp = "instance lamp lamp 1 0 1 light ffffffff 1 2 group\n";
  const struct {
    std::string text;  // after the head (line 5 on)
    std::string message;
  } cases[] = {
      {"instance a lamp nan 0 1\n", "line 5: \"nan\" is not a finite number"},
      {"instance a lamp 1 0 1 priority inf\n", "line 5: \"inf\" is not a finite number"},
      {"instance a lamp 1 0 1 yaw 1e999\n", "line 5: \"1e999\" is not a finite number"},
      {"instance a lamp 1 0 1 set use interact range float nan\n", "line 5: \"nan\" is not a finite number"},
      {"instance a lamp 1 0 1 set use interact range float -inf\n", "line 5: \"-inf\" is not a finite number"},
      {"instance a lamp 1 0 1 set use interact mode int 99999999999\n",
       "line 5: \"99999999999\" does not fit in 32 bits"},
      {"instance a lamp 1 0 1 set use interact mode int -2147483649\n",
       "line 5: \"-2147483649\" does not fit in 32 bits"},
      {"budget cell_0_0 99999999999 1\n", "line 5: \"99999999999\" is not a count"},
      {"instance a lamp 1 0 1 light ffffffff 1 inf\n", "line 5: \"inf\" is not a finite number"},
      {"instance a lamp 1 0 1 light ffffffff 1 1e30\n", "line 5: a light reaches 1000 units at most"},
      {"mesh m box 0 0 0 1 1 1 texture t prelit lights lamp 0 1 0 ffffffff 1e30\n" + lamp,
       "line 5: a light reaches 1000 units at most"},
      {"mesh m box 0 0 0 1 1 1 texture t frames 1e-30 t\n", "line 5: a frame lasts 0.01 to 60 seconds"},
      {"mesh m box 0 0 0 1 1 1 texture t frames 1e30 t\n", "line 5: a frame lasts 0.01 to 60 seconds"},
      {"mesh m box 0 0 0 1 1 1 texture t frames inf t\n", "line 5: \"frames\" needs a time and a texture"},
      {"instance a lamp 1 0 1 note 1e30 - m\n", "line 5: a note comes 3600 seconds into its track at most"},
      // A note where the animation ends: a play stops there before the note's turn.
      {"instance a lamp 1 0 1 turn 1 0 0 70 0.8 note 0.9 - m\n",
       "line 5: the note at 0.9 s comes at or after the end of the instance's slide, turn or track (0.8 s), where a "
       "play ends before it sounds"},
      {"instance a lamp 1 0 1 turn 1 0 0 70 0.8 note 0.8 - m\n", "the note at 0.8 s comes at or after the end"},
      {"instance a lamp 1 0 1 slide 1 0 0 2 note 0.5 - m note 2.5 - m\n",
       "line 5: the note at 2.5 s comes at or after the end of the instance's slide, turn or track (2 s)"},
      {"path p KeyLinV 0 0 0 0\npath p KeyLinV 4800 1 0 0\ninstance a beat 1 0 1 track p note 1 - m\n",
       "line 7: the note at 1 s comes at or after the end of the instance's slide, turn or track (1 s)"},
      {"instance a lamp 1 0 1 note 0 - m note 1 - m\n",
       "line 5: the note at 1 s is the last key of the instance's notes, where a play ends before it sounds"},
      {"path p KeyLinV nan 0 0 0\n", "line 5: \"nan\" is not a finite number"},
      {"path p KeyLinV 0 0 0 0\npath p KeyLinV inf 1 0 0\n", "line 6: \"inf\" is not a finite number"},
      {"path p KeyLinV 1e30 0 0 0\n", "line 5: path p: a key's time lies in 0 to 1000000"},
      {"path p KeyLinV -5 0 0 0\n", "line 5: path p: a key's time lies in 0 to 1000000"},
      {"path p KeyLinV 0 0 nan 0\n", "line 5: \"nan\" is not a finite number"},
      {"path p KeyLinV 0 0 1e30 0\n", "line 5: path p: a key's value lies in -100000 to 100000"},
      // Property records the game cannot apply: a component type or parameter no level sets,
      // a value of another kind than the parameter's, or past its bounds.
      {"instance a lamp 1 0 1 set trigger trgger range float 2\n",
       "line 5: set trigger trgger range: \"trgger\" is no component type a level sets (trigger, interact)"},
      {"instance a lamp 1 0 1 set trigger trigger rnage float 2\n",
       "line 5: set trigger trigger rnage: the trigger component has no parameter \"rnage\" a level sets"},
      {"instance a lamp 1 0 1 set trigger trigger offset float 2\n",
       "the trigger component has no parameter \"offset\""},
      {"instance a lamp 1 0 1 set trigger trigger range float -0.5\n",
       "line 5: set trigger trigger range: lies in 0 to 1000"},
      {"instance a lamp 1 0 1 set trigger trigger range float 1e30\n", "range: no float a parameter holds"},
      {"instance a lamp 1 0 1 set trigger trigger range int 3\n",
       "line 5: set trigger trigger range: a float, not int"},
      {"instance a lamp 1 0 1 set trigger trigger range crc far\n", "range: a float, not crc"},
      {"instance a lamp 1 0 1 set trigger trigger range bool true\n", "range: a float, not bool"},
      {"instance a lamp 1 0 1 set use interact isactive float nan\n", "line 5: \"nan\" is not a finite number"},
      {"instance a lamp 1 0 1 set use interact isactive float 1\n",
       "line 5: set use interact isactive: true or false (bool, or int 0 or 1), not float 1"},
      {"instance a lamp 1 0 1 set use interact isauto int 2\n",
       "isauto: true or false (bool, or int 0 or 1), not int 2"},
      {"instance a lamp 1 0 1 set use interact interactmode int -1\n",
       "line 5: set use interact interactmode: the hero's interact mode, crc normal or crc magic, not int -1"},
      {"instance a lamp 1 0 1 set use interact interactmode crc jump\n", "interactmode: the hero's interact mode"},
      {"instance a lamp 1 0 1 set use interact animloops int -3\n",
       "line 5: set use interact animloops: a count from 0 to 1000 (int), not int -3"},
      {"instance a lamp 1 0 1 set use interact activatetext float 2\n",
       "activatetext: a name (crc) or its key (int), not float"},
      // A mesh following a light that no instance's light group is (none, or a light not a group).
      {"mesh m box 0 0 0 1 1 1 texture t prelit lights nolamp 0 1 0 ffffffff 3\n" + lamp,
       "line 5: mesh m follows light nolamp, which no instance's light group is"},
      {"mesh m box 0 0 0 1 1 1 texture t prelit lights a 0 1 0 ffffffff 3\ninstance a lamp 1 0 1 light ffffffff 1 2\n",
       "line 5: mesh m follows light a, which no instance's light group is"},
  };
  for (const auto& c : cases) {
    vaps::LevelFiles out;
    std::string error;
    EXPECT_FALSE(vaps::BuildLevel(head + c.text, &out, &error)) << c.message;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  // The same lines within the bounds build.
  for (const std::string& good :
       {"mesh m box 0 0 0 1 1 1 texture t prelit lights lamp 0 1 0 ffffffff 1000\n" + lamp,
        std::string("mesh m box 0 0 0 1 1 1 texture t frames 60 t\ninstance a lamp 1 0 1 note 3600 - m\n"),
        std::string("instance a lamp 1 0 1 set use interact activatetext int 0xFFFFFFFF set use interact sound int "
                    "-2147483648\n"),
        std::string(
            "instance a lamp 1 0 1 set trigger trigger range float 0 set trigger trigger isactive int 1 set use "
            "interact interactmode crc magic set use interact animloops int 1000 set use interact isauto bool "
            "true\n"),
        std::string("path p KeyLinV 0 0 0 0\npath p KeyLinV 1000000 100000 -100000 0\ninstance a beat 1 0 1 track p\n"),
        std::string("instance a lamp 1 0 1 turn 1 0 0 70 0.8 note 0.6 - m note 0.7 - m\n"),
        std::string("instance a lamp 1 0 1 slide 1 0 0 2 once note 1.99 - m\n")}) {
    vaps::LevelFiles out;
    std::string error;
    EXPECT_TRUE(vaps::BuildLevel(head + good, &out, &error)) << good << ": " << error;
  }
}

// An instance's "set" and "add" against its archetype's components, read from archetype files
// as the game reads them (a parent's components inherited under the name "parent|name", a
// rename followed): a name the archetype lacks, of a type it has (the map table's misspelt
// trigger) or of one it has none of, is refused unless "add" adds it; "add" of a name it has,
// a name of another type, an archetype in none of the files and one component of two types
// are refused too. Each message names the description's line and the archetype's file and line.
TEST_F(LevelWriter, InstanceComponentsAreCheckedAgainstTheirArchetypes) {
  const char* kFile = R"(<archetypes>
  <renaming><rename from="oldtable" to="table"/></renaming>
  <archetype name="table">
    <component name="trigger" type="trigger"><float name="range" value="1"/></component>
    <component name="use" type="interact"/>
  </archetype>
  <archetype name="post"><component name="reach" type="trigger"/></archetype>
  <archetype name="tall" parent="post"><component name="lamp" type="light"/></archetype>
</archetypes>)";
  vaps::LevelArchetypes archetypes;
  std::string error;
  ASSERT_TRUE(vaps::ReadLevelArchetypes(kFile, "objects.at", &archetypes, &error)) << error;
  const std::string head = "level l\ngrid 2 2 10 5\n";
  const struct {
    std::string instance;  // line 3
    std::string message;   // "": it builds
  } cases[] = {
      {"instance m table 1 0 1 set trigger trigger range float 2.5 set use interact activatetext crc read", ""},
      {"instance m table 1 0 1 set nosuch trigger range float 2.5",
       "line 3: set nosuch trigger range: archetype table (objects.at line 3) has no component nosuch (its trigger is "
       "named trigger): the record would add a second trigger (\"add nosuch trigger\" adds one)"},
      {"instance m table 1 0 1 add nosuch trigger set nosuch trigger range float 2.5", ""},
      {"instance m post 1 0 1 set use interact interactmode crc normal",
       "line 3: set use interact interactmode: archetype post (objects.at line 7) has no component use and no "
       "interact: the record would add one (\"add use interact\" adds it)"},
      {"instance m post 1 0 1 add use interact set use interact interactmode crc normal", ""},
      {"instance m post 1 0 1 add use interact", ""},
      {"instance m post 1 0 1 add reach trigger",
       "line 3: add reach trigger: archetype post (objects.at line 7) has a component reach already"},
      {"instance m post 1 0 1 add lamp light", "line 3: add lamp: \"light\" is no component type a level sets"},
      {"instance m table 1 0 1 set use trigger range float 2",
       "line 3: set use trigger range: component use of archetype table (objects.at line 3) is of type interact, not "
       "trigger"},
      {"instance m table 1 0 1 add x trigger set x interact isauto bool true",
       "line 3: set x interact isauto: component x is of type trigger in the instance's earlier \"set\" or \"add\""},
      // An archetype the game has not read makes no object, whatever the instance sets.
      {"instance m shelf 1 0 1 set trigger trigger range float 2",
       "line 3: instance m: archetype shelf is in none of the archetype files, so the game makes no object of it"},
      {"instance m shelf 1 0 1", "line 3: instance m: archetype shelf is in none of the archetype files"},
      {"each m shelf 1 0 1", "line 3: each m: archetype shelf is in none of the archetype files"},
      // A value given twice: the game would take the last without a word.
      {"instance m table 1 0 1 set trigger trigger range float 2 set trigger trigger range float 3",
       "line 3: set trigger trigger range: the instance gives component trigger's range twice (the game takes the "
       "last)"},
      {"instance m table 1 0 1 set use interact isauto bool true set trigger trigger range float 2 set use interact "
       "isauto int 0",
       "line 3: set use interact isauto: the instance gives component use's isauto twice"},
      {"instance m post 1 0 1 add use interact add use interact",
       "line 3: add use interact: the instance adds component use twice"},
      {"instance m table 1 0 1 set trigger trigger range float 2 set use interact isauto bool true", ""},
      // The parent's components are the child's; a renamed archetype is the new one.
      {"instance m post|tall 1 0 1 set reach trigger range float 3", ""},
      {"instance m oldtable 1 0 1 set use interact isauto bool true", ""},
      {"each m post 1 0 1 set raech trigger range float 3",
       "line 3: set raech trigger range: archetype post (objects.at line 7) has no component raech (its trigger is "
       "named reach)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.instance);
    vaps::LevelFiles out;
    error.clear();
    EXPECT_EQ(vaps::BuildLevel(head + c.instance + "\n", &out, &error, &archetypes), c.message.empty()) << error;
    if (!c.message.empty()) EXPECT_EQ(error.substr(0, c.message.size()), c.message);
  }
  // Without archetype files the same misspelt name builds (nothing to check it against).
  vaps::LevelFiles out;
  EXPECT_TRUE(vaps::BuildLevel(head + cases[1].instance + "\n", &out, &error)) << error;
  // "add" alone begins the component's records: its own record without parameters.
  vaps::LevelInstance added;
  ASSERT_TRUE(vaps::FindLevelInstance(head + "instance m post 1 0 1 add use interact\n", "m", &added, &error)) << error;
  const uint32_t bare[] = {14, 2 + 3, vaps::NameKey("use"), 0x0080000C, vaps::NameKey("interact")};
  ASSERT_EQ(added.components.size(), sizeof bare);
  for (size_t w = 0; w < std::size(bare); ++w) EXPECT_EQ(vaps::GetU32(added.components, 4 * w), bare[w]) << w;
  // The compiled form is not read; a file of another kind is refused.
  EXPECT_FALSE(vaps::ReadLevelArchetypes(std::string("\x1b\xad\xba\xbe\0\0\0\0", 8), "c.at", &archetypes, &error));
  EXPECT_EQ(error, "c.at: a compiled archetype file; the writer reads the text form");
  EXPECT_FALSE(vaps::ReadLevelArchetypes("<descriptors/>", "d.ddf", &archetypes, &error));
  // The test disc's levels build against the game's archetype files and scripts (every
  // instance's archetype is in them, every message its objects send heard).
  vaps::LevelArchetypes disc;
  for (const char* file : {Z_DISC_DATA "/scripts/archetyp.at", Z_DISC_DATA "/objects/testgrid.at"})
    ASSERT_TRUE(vaps::ReadLevelArchetypes(DiscLevel(file), file, &disc, &error)) << error;
  std::vector<std::string> scripts;
  for (const char* folder : {Z_DISC_DATA "/scripts", Z_DISC_DATA "/../sources/scripts"})
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.path().extension() == ".ds") scripts.push_back(entry.path().string());
  ASSERT_GT(scripts.size(), 4u);
  for (const std::string& file : scripts)
    ASSERT_TRUE(vaps::ReadLevelScript(DiscLevel(file.c_str()), file, &disc, &error)) << error;
  for (const char* level : {"testgrid/testgrid", "title/title", "t_char"})
    EXPECT_TRUE(vaps::BuildLevel(DiscLevel((std::string(Z_DISC_DATA "/../sources/levels/") + level + ".txt").c_str()),
                                 &out, &error, &disc))
        << level << ": " << error;
}

// The archetype files as the writer reads them: a row given twice, where the game takes the
// last one without a word, is refused with the file and the lines of both.
TEST_F(LevelWriter, ArchetypeRowsGivenTwiceAreRefused) {
  const std::string kFirst = R"(<archetypes>
  <archetype name="table">
    <component name="use" type="interact"><crc32 name="activatemessage" value="use"/></component>
  </archetype>
</archetypes>)";
  const struct {
    const char* what;
    std::string text;     // read after kFirst, as "second.at"
    std::string message;  // "": read
    const char* line = "";  // the reader's console line, when it says one
  } cases[] = {
      // The XML reader's own lines name the file.
      {"a file cut short", "<archetypes>\n<archetype name=\"a\">\n", "",
       "XML: second.at: the text ends at line 3 inside 2 open elements (cut short?)"},
      {"a parameter twice",
       "<archetypes>\n<archetype name=\"lamp\">\n<component name=\"light\" type=\"light\">\n"
       "<crc32 name=\"startmessage\" value=\"on\"/>\n<crc32 name=\"startmessage\" value=\"off\"/>\n"
       "</component></archetype></archetypes>",
       "second.at line 5: archetype lamp, component light: parameter startmessage is given twice (first at line 4; "
       "the game takes the last)"},
      {"a list twice",
       "<archetypes><archetype name=\"relay\"><component name=\"r\" type=\"messager\">\n"
       "<list name=\"objlist\"><item value=\"a\"/></list>\n<list name=\"objlist\"/>\n"
       "</component></archetype></archetypes>",
       "second.at line 3: archetype relay, component r: parameter objlist is given twice (first at line 2"},
      {"a component twice",
       "<archetypes><archetype name=\"lamp\">\n<component name=\"light\" type=\"light\"/>\n"
       "<component name=\"light\" type=\"light\"><bool name=\"isactive\" value=\"true\"/></component>\n"
       "</archetype></archetypes>",
       "second.at line 3: archetype lamp: component light is given twice (first at line 2)"},
      {"an archetype again with other rows",
       "<archetypes>\n<archetype name=\"table\">\n<component name=\"use\" type=\"interact\">"
       "<crc32 name=\"activatemessage\" value=\"used\"/></component></archetype></archetypes>",
       "second.at line 2: archetype table is given again with other rows than in first.at line 2 (the game takes "
       "the later one)"},
      {"an archetype again with the same rows",
       "<archetypes><archetype name=\"table\"><component  name=\"use\"   type=\"interact\">\n"
       "<crc32 name=\"activatemessage\" value=\"use\" /></component></archetype></archetypes>",
       ""},
      {"an inherited component and parameter given again by the child",
       "<archetypes><archetype name=\"stiff\" parent=\"table\"><component name=\"use\" type=\"interact\">"
       "<crc32 name=\"activatemessage\" value=\"pull\"/></component></archetype></archetypes>",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    vaps::LevelArchetypes archetypes;
    std::string error;
    ASSERT_TRUE(vaps::ReadLevelArchetypes(kFirst, "first.at", &archetypes, &error)) << error;
    if (c.line[0]) {
      ConsoleCapture console;
      vaps::ReadLevelArchetypes(c.text, "second.at", &archetypes, &error);
      EXPECT_EQ(console.Count(c.line), 1) << console.Text();
      continue;
    }
    EXPECT_EQ(vaps::ReadLevelArchetypes(c.text, "second.at", &archetypes, &error), c.message.empty()) << error;
    if (!c.message.empty()) EXPECT_EQ(error.substr(0, c.message.size()), c.message);
  }
}

// With the game's scripts read, a message an instance's object sends (an archetype's row, its
// "set", a note of its animator, an item of a relay's list) that nothing hears is refused:
// heard, it is named by a parameter that listens (of an archetype file or a level's "set"), a
// script's test of the message it is handed or the game's own code. The map table's use whose
// message was misspelt left the world map shut without a word, as did one whose message was
// its own prompt's text.
TEST_F(LevelWriter, MessagesNothingHearsAreRefused) {
  const char* kFile = R"(<archetypes>
  <archetype name="table">
    <component name="trigger" type="trigger"/>
    <component name="use" type="interact"><crc32 name="activatemessage" value="table_use"/></component>
    <component name="lid" type="messager"><crc32 name="startmessage" value="table_use"/>
      <crc32 name="sendmessage" value="lid_open"/></component>
  </archetype>
  <archetype name="lid"><component name="animator" type="animator">
    <crc32 name="startmessage" value="lid_open"/></component></archetype>
  <archetype name="mute"><component name="use" type="interact"><crc32 name="activatemessage" value="unheard"/>
    </component></archetype>
  <archetype name="steps"><component name="steps" type="messager2">
    <list name="sendmessages"><item value="lid_open"/><item value="unheard_step"/></list></component></archetype>
  <archetype name="timed"><component name="cycle" type="timedstatecontrol">
    <multilist name="0x31c2774d" numlists="2" numitems="1"><mllist type="float"><mlitem value="1"/></mllist>
    <mllist type="crc32"><mlitem value="unheard_cycle"/></mllist></multilist></component></archetype>
  <archetype name="post"><component name="reach" type="trigger"/></archetype>
  <archetype name="prompt"><component name="use" type="interact">
    <crc32 name="activatetext" value="a_prompt"/><crc32 name="sound" value="a_sound"/></component></archetype>
</archetypes>)";
  const char* kScript =
      "function tableevent(self, msg)\n  if msg == 'heard_by_script' then x = \"opened\" end\n"
      "  if 'heard_reversed' == msg or msg ~= 'heard_unless' then playsound('a_played_sound') end\n"
      "  if state == 'a_state' then state = 'b_state' end\n"
      "  -- 'only_in_a_comment'\nend\n"
      "function tableupdate(self)\n  if msg == 'no_message_here' then end\nend\n";
  vaps::LevelArchetypes archetypes;
  std::string error;
  ASSERT_TRUE(vaps::ReadLevelArchetypes(kFile, "objects.at", &archetypes, &error)) << error;
  const std::string head = "level l\ngrid 2 2 10 5\n";
  const struct {
    std::string instances;  // from line 3
    std::string message;    // "": it builds
  } cases[] = {
      {"instance t table 1 0 1\ninstance l lid 2 0 2", ""},
      {"instance t table 1 0 1 set use interact activatemessage crc table_usr",
       "line 3: instance t: component use (interact) sends activatemessage 'table_usr' (its \"set\"), which nothing "
       "hears: no parameter that listens (of the archetype files or the level's \"set\"s), no script's test of its "
       "message and none of the game's own code names it"},
      {"instance t table 1 0 1 set use interact activatemessage crc heard_by_script", ""},
      {"instance t table 1 0 1 set use interact activatemessage crc heard_reversed", ""},
      {"instance t table 1 0 1 set use interact activatemessage crc heard_unless", ""},
      // A name that something other than a listener or a script's test of its message gives
      // is not heard: a text or a sound of a component, a script's other constants.
      {"instance t table 1 0 1 set use interact activatemessage crc opened",
       "line 3: instance t: component use (interact) sends activatemessage 'opened'"},
      {"instance t table 1 0 1 set use interact activatemessage crc a_played_sound",
       "line 3: instance t: component use (interact) sends activatemessage 'a_played_sound'"},
      {"instance t table 1 0 1 set use interact activatemessage crc b_state",
       "line 3: instance t: component use (interact) sends activatemessage 'b_state'"},
      {"instance t table 1 0 1 set use interact activatemessage crc no_message_here",
       "line 3: instance t: component use (interact) sends activatemessage 'no_message_here'"},
      {"instance t table 1 0 1 set use interact activatemessage crc a_prompt\ninstance p prompt 2 0 2",
       "line 3: instance t: component use (interact) sends activatemessage 'a_prompt'"},
      {"instance t table 1 0 1 set use interact activatemessage crc a_sound\ninstance p prompt 2 0 2",
       "line 3: instance t: component use (interact) sends activatemessage 'a_sound'"},
      {"instance t table 1 0 1 set use interact activatemessage crc maptable_read set use interact activatetext crc "
       "maptable_read",
       "line 3: instance t: component use (interact) sends activatemessage 'maptable_read'"},
      {"instance t table 1 0 1 set use interact activatemessage crc only_in_a_comment",
       "line 3: instance t: component use (interact) sends activatemessage 'only_in_a_comment'"},
      // Heard by another instance's listener the level sets.
      {"instance t table 1 0 1 set use interact activatemessage crc go\ninstance p post 2 0 2 set reach trigger "
       "startmessage crc go",
       ""},
      // Its own "set" of a message another instance sends is no listener.
      {"instance t table 1 0 1 set use interact activatemessage crc go\ninstance u table 2 0 2 set use interact "
       "activatemessage crc go",
       "line 3: instance t: component use (interact) sends activatemessage 'go'"},
      {"instance m mute 1 0 1",
       "line 3: instance m: component use (interact) sends activatemessage 'unheard' (archetype mute, objects.at line "
       "10), which nothing hears"},
      {"instance m mute 1 0 1 set use interact activatemessage crc table_use", ""},
      {"instance p post 1 0 1 set reach trigger entermessage crc lid_open", ""},
      {"instance p post 1 0 1 add use interact set use interact activatemessage crc nobody",
       "line 3: instance p: component use (interact) sends activatemessage 'nobody'"},
      {"instance s steps 1 0 1", "line 3: instance s: component steps (messager2) sends sendmessages 'unheard_step'"},
      {"instance c timed 1 0 1",
       "line 3: instance c: component cycle (timedstatecontrol) sends 0x31c2774d "
       "'unheard_cycle'"},
      {"instance l lid 1 0 1 note 0.5 - heard_by_script", ""},
      {"instance l lid 1 0 1 note 0.5 - lid_opend",
       "line 3: instance l: its note at 0.5 s sends 'lid_opend', which nothing hears"},
      // "start" is heard by the engine's own code.
      {"instance l lid 1 0 1 note 0.5 - start", ""},
      {"each m mute 1 0 1", "line 3: instance m_cell_0_0: component use (interact) sends activatemessage 'unheard'"},
  };
  vaps::LevelArchetypes withScript = archetypes;
  ASSERT_TRUE(vaps::ReadLevelScript(kScript, "table.ds", &withScript, &error)) << error;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.instances);
    vaps::LevelFiles out;
    error.clear();
    EXPECT_EQ(vaps::BuildLevel(head + c.instances + "\n", &out, &error, &withScript), c.message.empty()) << error;
    if (!c.message.empty()) EXPECT_EQ(error.substr(0, c.message.size()), c.message);
    // Without the scripts the writer cannot know what hears a message: nothing is refused.
    EXPECT_TRUE(vaps::BuildLevel(head + c.instances + "\n", &out, &error, &archetypes)) << error;
  }
  // A compiled script is not read.
  EXPECT_FALSE(vaps::ReadLevelScript(std::string("\x1b\xad\xba\xbe\0\0\0\0", 8), "c.ds", &withScript, &error));
  EXPECT_EQ(error, "c.ds: a compiled script; the writer reads the source text");
}

// The triangles of a blob of one soup (the writer's layout): corners and front normals.
struct Tri {
  std::array<float, 3> c[3];
  std::array<float, 3> n;  // unit
};
std::vector<Tri> SoupTriangles(const vaps::ByteVec& blob) {
  auto f32 = [&](size_t at) {
    const uint32_t u = vaps::GetU32(blob, at);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
  };
  std::vector<Tri> out;
  if (blob.size() < 96 || vaps::GetU32(blob, 52) != 1 || vaps::GetU32(blob, 64) != 1) return out;
  const uint32_t verts = vaps::GetU32(blob, 68), tris = vaps::GetU32(blob, 72);
  const size_t v0 = 96, t0 = v0 + 12 * verts;
  for (uint32_t t = 0; t < tris; ++t) {
    Tri tri;
    for (int k = 0; k < 3; ++k) {
      const size_t i = (size_t)blob[t0 + 6 * t + 2 * k] << 8 | blob[t0 + 6 * t + 2 * k + 1];
      for (int a = 0; a < 3; ++a) tri.c[k][a] = f32(v0 + 12 * i + 4 * a);
    }
    float e[2][3];
    for (int a = 0; a < 3; ++a) e[0][a] = tri.c[1][a] - tri.c[0][a], e[1][a] = tri.c[2][a] - tri.c[0][a];
    tri.n = {e[0][1] * e[1][2] - e[0][2] * e[1][1], e[0][2] * e[1][0] - e[0][0] * e[1][2],
             e[0][0] * e[1][1] - e[0][1] * e[1][0]};
    const float len = std::sqrt(tri.n[0] * tri.n[0] + tri.n[1] * tri.n[1] + tri.n[2] * tri.n[2]);
    for (float& x : tri.n) x /= len;
    out.push_back(tri);
  }
  return out;
}

}  // namespace

// Each part of a soup faces out of the solid it bounds: a block's five faces point away
// from its centre, and a wedge's slope faces up and away from the end it rises to, for
// each of the four directions.
TEST_F(LevelWriter, SoupPartsFaceOutOfTheirSolids) {
  const struct {
    const char* part;
    std::array<float, 3> slope;  // the slope's normal; zero for a block
    std::array<float, 3> in;     // a point inside the solid
  } cases[] = {
      {"block 1 0 1 3 2 4", {0, 0, 0}, {2, 1, 2.5f}},
      {"wedge 1 0 1 3 2 4 +x", {-0.7071f, 0.7071f, 0}, {2.5f, 0.3f, 2.5f}},
      {"wedge 1 0 1 3 2 4 -x", {0.7071f, 0.7071f, 0}, {1.5f, 0.3f, 2.5f}},
      {"wedge 1 0 1 3 2 3 +z", {0, 0.7071f, -0.7071f}, {2, 0.3f, 2.5f}},
      {"wedge 1 0 1 3 2 3 -z", {0, 0.7071f, 0.7071f}, {2, 0.3f, 1.5f}},
  };
  for (const auto& c : cases) {
    const std::string text = std::string("level l\ngrid 1 1 10 5\nsoup s ") + c.part + "\ninstance i a 1 0 1 shape s\n";
    vaps::LevelInstance inst;
    std::string error;
    ASSERT_TRUE(vaps::FindLevelInstance(text, "i", &inst, &error)) << c.part << ": " << error;
    const std::vector<Tri> tris = SoupTriangles(inst.shape);
    ASSERT_EQ(tris.size(), c.slope[1] == 0 ? 10u : 6u) << c.part;
    int slopes = 0;
    for (const Tri& t : tris) {
      float out = 0;
      for (int a = 0; a < 3; ++a) out += t.n[a] * ((t.c[0][a] + t.c[1][a] + t.c[2][a]) / 3 - c.in[a]);
      EXPECT_GT(out, 0.0f) << c.part;
      if (std::fabs(t.n[0] - c.slope[0]) < 1e-3f && std::fabs(t.n[1] - c.slope[1]) < 1e-3f &&
          std::fabs(t.n[2] - c.slope[2]) < 1e-3f)
        ++slopes;
    }
    if (c.slope[1] != 0) {
      EXPECT_EQ(slopes, 2) << c.part;
    }
  }
}

// The disc's soup floor has the documented normals: 0.707 up on the 45-degree slope, 0.6
// on the low step's edge, straight up on the floor and platform tops, and walls.
// The lit lamp's light entry: tag 4, 21 words, a point light of the level's colour (alpha its
// strength) with no ambient or specular part, and its radii; an instance without one has none.
// The level's AI map: "aimap" lines go to the AI map writer, whose blocks make "_a"; a start
// marker names the block whose box holds it; a refused AI map names the description's line.
TEST_F(LevelWriter, TheAiMapLinesMakeTheAiMapFileAndTheStartNamesItsBlock) {
  const std::string level = "level l\ngrid 2 1 10 5\ninstance s start_marker 12 0 5 start\n"
                            "instance t start_marker 3 0 5 start\n";
  const std::string map = "aimap cell here 3\naimap box 10 -5 0 20 5 10\n"
                          "aimap sector a walk floor 0 ceiling 3 outline 10 0 20 0 20 10 10 10\n";
  vaps::LevelFiles files, bare;
  std::string error;
  ASSERT_TRUE(vaps::BuildLevel(level + map, &files, &error)) << error;
  ASSERT_TRUE(vaps::BuildLevel(level, &bare, &error)) << error;
  const vaps::ByteVec& a = files.streams["_a"];
  EXPECT_GT(a.size(), bare.streams["_a"].size());
  const uint32_t key = aimap::BlockKey("here");
  const uint8_t be[4] = {uint8_t(key >> 24), uint8_t(key >> 16), uint8_t(key >> 8), uint8_t(key)};
  EXPECT_NE(std::search(a.begin(), a.end(), be, be + 4), a.end());
  // Everything but the AI map and the start marker's record is as without it.
  for (const char* suffix : {"_m", "_d", "_t", "_c", "_i"}) EXPECT_EQ(files.streams[suffix], bare.streams[suffix]) << suffix;

  vaps::LevelInstance s, t;
  ASSERT_TRUE(vaps::FindLevelInstance(level + map, "s", &s, &error)) << error;
  ASSERT_TRUE(vaps::FindLevelInstance(level + map, "t", &t, &error)) << error;
  EXPECT_EQ(s.mapBlock, key);
  EXPECT_EQ(t.mapBlock, 0u);  // in no block
  vaps::LevelInstance disc;
  ASSERT_TRUE(vaps::FindLevelInstance(DiscLevel(), "start_test", &disc, &error)) << error;
  EXPECT_EQ(disc.mapBlock, aimap::BlockKey("aimap_1_1"));

  EXPECT_FALSE(vaps::BuildLevel(level + map + "aimap portal a nowhere 10 0 0 10 0 10\n", &files, &error));
  EXPECT_NE(error.find("AI map: line 8"), std::string::npos) << error;
}

// A resident texture is in the level's data set (loaded with the level, so that what draws
// with it by its name finds it) and in none of its stream files or cells' lists; the other
// textures stream with the cells that use them.
TEST_F(LevelWriter, ResidentTexturesAreInTheDataSetAndInNoStreamFile) {
  const std::string level =
      "level l\ngrid 2 1 10 5\ntexture wall 4 4 fill 808080ff\ntexture glow 8 8 radial ffffffff 806030ff 000000ff\n"
      "mesh m box 0 0 0 1 1 1 texture wall\ninstance lamp lamp 2 0 2 mesh m texture glow\n";
  vaps::LevelFiles streamed, resident;
  std::string error;
  ASSERT_TRUE(vaps::BuildLevel(level, &streamed, &error)) << error;
  ASSERT_TRUE(vaps::BuildLevel(level + "resident glow\n", &resident, &error)) << error;
  auto holds = [](const vaps::ByteVec& v, const std::string& name) {
    const uint32_t key = vaps::NameKey(name);
    const uint8_t be[4] = {uint8_t(key >> 24), uint8_t(key >> 16), uint8_t(key >> 8), uint8_t(key)};
    return std::search(v.begin(), v.end(), be, be + 4) != v.end();
  };
  EXPECT_FALSE(holds(streamed.dataset, "glow"));
  EXPECT_TRUE(holds(streamed.streams["_t"], "glow"));
  EXPECT_TRUE(holds(streamed.streams["_c"], "glow"));
  // The glow's record (a 128-byte header and 8 x 8 texels of 4 bytes) joins the data set.
  EXPECT_TRUE(holds(resident.dataset, "glow"));
  EXPECT_GE(resident.dataset.size(), streamed.dataset.size() + 128 + 256);
  for (const char* suffix : {"_t", "_c", "_s"}) {
    EXPECT_FALSE(holds(resident.streams[suffix], "glow")) << suffix;
    EXPECT_TRUE(holds(resident.streams[suffix], "wall")) << suffix;
  }
  EXPECT_FALSE(holds(resident.dataset, "wall"));
}

// A maker's record lists its pieces in its children entry; the cells that see the maker
// load each piece's record and mesh (and its pieces'), though a piece stands in its maker's
// frame, in no cell.
TEST_F(LevelWriter, PiecesAreListedByTheirMakerAndLoadedWithIt) {
  const std::string level =
      "level l\ngrid 2 1 10 5\ntexture wall 4 4 fill 808080ff\nmesh m box 0 0 0 1 1 1 texture wall\n"
      "mesh bit box 0 0 0 0.5 0.5 0.5 texture wall\ninstance box crate 2 0 2 mesh m\n"
      "instance box_a shard 0.5 0 0 mesh bit piece box\ninstance box_b shard -30 0 0 piece box\n"
      "instance box_b_tip shard 0 1 0 piece box_b\n";
  vaps::LevelFiles files;
  std::string error;
  ASSERT_TRUE(vaps::BuildLevel(level, &files, &error)) << error;
  auto holds = [](const vaps::ByteVec& v, std::initializer_list<uint32_t> words) {
    vaps::ByteVec be;
    for (uint32_t w : words)
      for (int k = 3; k >= 0; --k) be.push_back(uint8_t(w >> (8 * k)));
    return std::search(v.begin(), v.end(), be.begin(), be.end()) != v.end();
  };
  EXPECT_TRUE(holds(files.streams["_r"], {20, 5, 2, vaps::NameKey("box_a"), vaps::NameKey("box_b")}));
  EXPECT_TRUE(holds(files.streams["_r"], {20, 4, 1, vaps::NameKey("box_b_tip")}));
  EXPECT_TRUE(holds(files.streams["_c"], {vaps::NameKey("box_b")}));
  EXPECT_TRUE(holds(files.streams["_c"], {vaps::NameKey("box_b_tip")}));
  EXPECT_TRUE(holds(files.streams["_c"], {vaps::NameKey("bit")}));
}

// An instance of one mission carries that mission's id (the game makes its object only while
// the mission runs), the others 0: the disc's notice board is the test mission's, whose
// scripts hear it.
TEST_F(LevelWriter, AnInstanceOfOneMissionCarriesItsId) {
  const std::string text = "level l\ngrid 2 2 10 5\ninstance a lamp 1 0 1 mission mission_test\ninstance b lamp 2 0 2\n";
  vaps::LevelInstance a, b, board;
  std::string error;
  ASSERT_TRUE(vaps::FindLevelInstance(text, "a", &a, &error)) << error;
  ASSERT_TRUE(vaps::FindLevelInstance(text, "b", &b, &error)) << error;
  EXPECT_EQ(a.missionId, vaps::NameKey("mission_test"));
  EXPECT_EQ(b.missionId, 0u);
  ASSERT_TRUE(vaps::FindLevelInstance(DiscLevel(), "board_notice", &board, &error)) << error;
  EXPECT_EQ(board.missionId, vaps::NameKey("mission_test"));
}

TEST_F(LevelWriter, TheDiscLampCarriesItsLightEntry) {
  vaps::LevelInstance lamp, crate;
  std::string error;
  ASSERT_TRUE(vaps::FindLevelInstance(DiscLevel(), "start_lamplight", &lamp, &error)) << error;
  ASSERT_TRUE(vaps::FindLevelInstance(DiscLevel(), "start_crate", &crate, &error)) << error;
  EXPECT_TRUE(crate.light.empty());
  ASSERT_EQ(lamp.light.size(), 21u * 4);
  auto f32 = [&](size_t word) {
    const uint32_t u = vaps::GetU32(lamp.light, 4 * word);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
  };
  EXPECT_EQ(vaps::GetU32(lamp.light, 0), 4u);
  EXPECT_EQ(vaps::GetU32(lamp.light, 4), 21u);
  EXPECT_EQ(vaps::GetU32(lamp.light, 8), 0u);  // no flags: no light group
  const float want[18] = {0, 0, 0, 1, 0, 0, 0, 1, 1, 0xd8 / 255.0f, 0x90 / 255.0f, 1, 0, 0, 0, 1, 3, 9};
  for (size_t w = 0; w < 18; ++w) EXPECT_FLOAT_EQ(f32(3 + w), want[w]) << "word " << 3 + w;
}

// The map table south of the start: its instance's property records (the trigger's reach and
// the use's prompt, each after the record that begins its component, the last one flagged),
// its top's mesh following the lamp's light group with a set of colours for each of the
// lamp's states (the second lit by the lamp), the lamp's light record flagged as the group,
// and the lid's note track (its note at 0.6 s ringing and sending its message) and its mesh
// data's texture animation (its three screens, a quarter of a second each).
TEST_F(LevelWriter, TheDiscMapTableCarriesItsPropertiesLightGroupNoteAndTextureAnimation) {
  vaps::LevelInstance table, lid, lamp;
  std::string error;
  ASSERT_TRUE(vaps::FindLevelInstance(DiscLevel(), "maptable", &table, &error)) << error;
  ASSERT_TRUE(vaps::FindLevelInstance(DiscLevel(), "maptable_lid", &lid, &error)) << error;
  ASSERT_TRUE(vaps::FindLevelInstance(DiscLevel(), "maptable_lamp", &lamp, &error)) << error;
  auto bits = [](float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
  };
  // Tag, words, then (name, kind | flags | size, data) a record.
  const uint32_t records[] = {14,
                              2 + 4 * 3,
                              vaps::NameKey("trigger"), 0x0000000C, vaps::NameKey("trigger"),
                              vaps::NameKey("range"), 0x0100000C, bits(2.5f),
                              vaps::NameKey("use"), 0x0000000C, vaps::NameKey("interact"),
                              vaps::NameKey("activatetext"), 0x0180000C, vaps::NameKey("maptable_read")};
  ASSERT_EQ(table.components.size(), sizeof records);
  for (size_t w = 0; w < std::size(records); ++w) EXPECT_EQ(vaps::GetU32(table.components, 4 * w), records[w]) << w;
  EXPECT_TRUE(lid.components.empty());

  // The mesh: flag 0x1, one light id, mask 0, its mesh data; the id, then two sets of colours.
  ASSERT_GE(table.mesh.size(), 24u);
  EXPECT_EQ(vaps::GetU32(table.mesh, 0), 0x00010100u);
  EXPECT_EQ(vaps::GetU32(table.mesh, 8), vaps::NameKey("maptable_mesh_data"));
  EXPECT_EQ(vaps::GetU32(table.mesh, 16), vaps::NameKey("maptable_lamp"));
  const size_t sets = table.mesh.size() - 20;
  ASSERT_EQ(sets % 8, 0u);
  const vaps::ByteVec off(table.mesh.begin() + 20, table.mesh.begin() + 20 + sets / 2),
      on(table.mesh.begin() + 20 + sets / 2, table.mesh.end());
  int brighter = 0;
  for (size_t i = 0; i < off.size(); ++i) {
    EXPECT_GE(on[i], off[i]) << i;
    brighter += on[i] > off[i];
  }
  EXPECT_GT(brighter, (int)off.size() / 4);
  EXPECT_EQ(vaps::GetU32(lamp.light, 8), 0x10u);

  // The note track: tag 25, one key of KeyNote (time 2880 ticks, the sound, the message).
  ASSERT_FALSE(lid.notes.empty());
  EXPECT_EQ(vaps::GetU32(lid.notes, 0), 25u);
  auto holds = [](const vaps::ByteVec& v, std::initializer_list<uint32_t> words) {
    vaps::ByteVec be;
    for (uint32_t w : words)
      for (int k = 3; k >= 0; --k) be.push_back(uint8_t(w >> (8 * k)));
    return std::search(v.begin(), v.end(), be.begin(), be.end()) != v.end();
  };
  EXPECT_TRUE(holds(lid.notes, {bits(2880.0f), 0, 0, bits(1.0f), 0, vaps::NameKey("blip"), 0, 0,
                                vaps::NameKey("maptable_opened")}));
  // The lid's texture animation table: each screen a quarter of a second.
  EXPECT_TRUE(holds(lid.meshData, {bits(0.25f), vaps::NameKey("tex_mapscreen_a"), bits(0.25f),
                                   vaps::NameKey("tex_mapscreen_b"), bits(0.25f), vaps::NameKey("tex_mapscreen_c")}));
}

// The zones at the mission start: the wind zone's own box and priority inside the ambience
// zone of a larger priority value; an instance without them keeps its shape's box and 0.
TEST_F(LevelWriter, TheDiscZonesCarryTheirBoxesAndPriorities) {
  vaps::LevelInstance wind, ambience, crate;
  std::string error;
  ASSERT_TRUE(vaps::FindLevelInstance(DiscLevel(), "start_wind", &wind, &error)) << error;
  ASSERT_TRUE(vaps::FindLevelInstance(DiscLevel(), "start_ambience", &ambience, &error)) << error;
  ASSERT_TRUE(vaps::FindLevelInstance(DiscLevel(), "start_crate", &crate, &error)) << error;
  EXPECT_EQ(wind.priority, 2.0f);
  EXPECT_EQ(ambience.priority, 5.0f);
  EXPECT_EQ(crate.priority, 0.0f);
  EXPECT_EQ(wind.boxLo, (std::array<float, 3>{-1.5f, 0, -1.5f}));
  EXPECT_EQ(wind.boxHi, (std::array<float, 3>{1.5f, 3, 1.5f}));
  for (int k = 0; k < 3; ++k) {
    EXPECT_GE(wind.pos[k] + wind.boxLo[k], ambience.pos[k] + ambience.boxLo[k]) << k;
    EXPECT_LE(wind.pos[k] + wind.boxHi[k], ambience.pos[k] + ambience.boxHi[k]) << k;
  }
  // In the level's files the record holds the priority at byte 76 and the box after it.
  vaps::LevelFiles files;
  ASSERT_TRUE(vaps::BuildLevel(DiscLevel(), &files, &error)) << error;
  const vaps::ByteVec& r = files.streams.at("_r");
  const std::string bytes(r.begin(), r.end());
  std::string name(4, '\0');
  const uint32_t key = vaps::NameKey("start_wind");
  for (int i = 0; i < 4; ++i) name[i] = (char)(key >> (24 - 8 * i));
  size_t at = bytes.find(name);
  while (at != std::string::npos && vaps::GetU32(r, at + 24) != vaps::NameKey("testgrid_windzone"))
    at = bytes.find(name, at + 1);
  ASSERT_NE(at, std::string::npos);
  auto f32 = [&](size_t offset) {
    const uint32_t u = vaps::GetU32(r, at + offset);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
  };
  EXPECT_EQ(f32(76), 2.0f);
  EXPECT_EQ(f32(80), -1.5f);
  EXPECT_EQ(f32(96), 3.0f);
}

// The ledge spline's path entry: the track of its two spline keys, as the track writer
// builds it; the rope carries none.
TEST_F(LevelWriter, TheDiscLedgeCarriesItsPathTrack) {
  vaps::LevelInstance ledge, rope;
  std::string error;
  ASSERT_TRUE(vaps::FindLevelInstance(DiscLevel(), "start_ledge", &ledge, &error)) << error;
  ASSERT_TRUE(vaps::FindLevelInstance(DiscLevel(), "start_rope", &rope, &error)) << error;
  EXPECT_EQ(ledge.archetype, "testgrid_ledge");
  EXPECT_TRUE(rope.path.empty());
  vaps::ByteVec expected;
  ASSERT_TRUE(vaps::BuildTrackFromText("track KeySplV\nkey 0 0 0 0 0 0 0 0 0 1.16666667\n"
                                       "key 4800 0 0 3.5 0 0 2.33333333 0 0 3.5\n",
                                       &expected, &error))
      << error;
  EXPECT_EQ(ledge.path, expected);
  ASSERT_EQ(ledge.path.size(), 8u + 2 * 4 * 10);  // the header and two 10-word keys
  EXPECT_EQ(ledge.path[0], 9);                     // spline keys
  // In the level's files the instance's entry area ends with it: tag 24, its length in
  // words, then the track.
  vaps::LevelFiles files;
  ASSERT_TRUE(vaps::BuildLevel(DiscLevel(), &files, &error)) << error;
  const vaps::ByteVec& r = files.streams.at("_r");
  const std::string bytes(r.begin(), r.end());
  std::string entry(8, '\0');
  entry[3] = 24, entry[7] = (char)(2 + ledge.path.size() / 4);
  const size_t at = bytes.find(entry + std::string(ledge.path.begin(), ledge.path.end()));
  EXPECT_NE(at, std::string::npos);
}

// The practice ground's beat carries its path as its position track (entry 21), the track
// its sentry's person is held to: two linear keys 40 ticks apart, 5 along x, in the beat's
// own frame.
TEST_F(LevelWriter, TheDiscBeatCarriesItsPathAsItsPositionTrack) {
  vaps::LevelInstance beat;
  std::string error;
  ASSERT_TRUE(vaps::FindLevelInstance(DiscLevel(), "prac_beat", &beat, &error)) << error;
  EXPECT_TRUE(beat.path.empty());
  vaps::ByteVec expected;
  ASSERT_TRUE(vaps::BuildTrackFromText("track KeyLinV\nkey 0 0 0 0\nkey 40 5 0 0\n", &expected, &error)) << error;
  vaps::LevelFiles files;
  ASSERT_TRUE(vaps::BuildLevel(DiscLevel(), &files, &error)) << error;
  const vaps::ByteVec& r = files.streams.at("_r");
  std::string entry(8, '\0');
  entry[3] = 21, entry[7] = (char)(2 + expected.size() / 4);
  EXPECT_NE(std::string(r.begin(), r.end()).find(entry + std::string(expected.begin(), expected.end())),
            std::string::npos);
}

// The title's start marker (in the title world's own level) carries the path its hero walks as
// its position track: tag 21, the length in words, then the path's track.
TEST_F(LevelWriter, TheDiscTitleStartCarriesItsWalkAsItsPositionTrack) {
  vaps::ByteVec expected;
  std::string error;
  ASSERT_TRUE(vaps::BuildTrackFromText("track KeySplV\nkey 0 0 0 0 0 0 0 0.66666667 0 0\n"
                                       "key 4800 2 0 0 1.33333333 0 0 2 0 0\n",
                                       &expected, &error))
      << error;
  vaps::LevelFiles files;
  ASSERT_TRUE(vaps::BuildLevel(DiscLevel(Z_TITLE_LEVEL_SOURCE), &files, &error)) << error;
  EXPECT_EQ(files.name, "title");
  const vaps::ByteVec& r = files.streams.at("_r");
  const std::string bytes(r.begin(), r.end());
  std::string entry(8, '\0');
  entry[3] = 21, entry[7] = (char)(2 + expected.size() / 4);
  EXPECT_NE(bytes.find(entry + std::string(expected.begin(), expected.end())), std::string::npos);
}

TEST_F(LevelWriter, TheDiscFloorHasItsSlopeStepEdgeAndWalls) {
  vaps::LevelInstance floor;
  std::string error;
  ASSERT_TRUE(vaps::FindLevelInstance(DiscLevel(), "testgrid_floor", &floor, &error)) << error;
  EXPECT_EQ(floor.archetype, "testgrid_floor");
  EXPECT_EQ(floor.pos, (std::array<float, 3>{10, 0, 10}));
  int slope = 0, edge = 0, up = 0, wall = 0;
  for (const Tri& t : SoupTriangles(floor.shape)) {
    if (std::fabs(t.n[1] - 0.7071f) < 1e-3f && t.n[0] < 0) ++slope;
    if (std::fabs(t.n[1] - 0.6f) < 1e-3f && std::fabs(t.n[0] + 0.8f) < 1e-3f) ++edge;
    if (t.n[1] > 0.999f) ++up;
    if (std::fabs(t.n[1]) < 1e-4f) ++wall;
  }
  EXPECT_EQ(slope, 2);
  EXPECT_EQ(edge, 2);
  EXPECT_EQ(up, 2 * 5);  // the floor, the low step's top, the high step, the ledge, the wall's top
  EXPECT_GT(wall, 0);
  vaps::LevelInstance none;
  EXPECT_FALSE(vaps::FindLevelInstance(DiscLevel(), "nothing", &none, &error));
  EXPECT_NE(error.find("no instance nothing"), std::string::npos) << error;
}

// The meshes of a level: a soup's mesh has a vertex for each corner of its triangles, where
// they are, and a baked colour set in which the faces the sun shines on are lit brighter than
// those in the shade (the ambient alone); a lit box mesh bakes nothing; the sky sphere's mesh
// data is in the level's files though no instance carries it. "each ... except" leaves the
// cells named out, and a turn gives its instance a rotation track that ends turned (one from
// an angle of its own, a key every 90 degrees), a slide "once" a position track that ends
// there.
TEST_F(LevelWriter, SoupMeshesFollowTheirTrianglesLitByTheLevelsDaylight) {
  const std::string text =
      "level l\ngrid 2 2 10 5\ntexture t 4 4 fill ffffffff\ntexture sky 4 8 gradient 0000ffff ffffffff 00ff00ff\n"
      "ambient 0.25 0.25 0.25\nsun 0 -1 0 0.5 0.5 0.5\n"
      "soup s block 1 0 1 2 1 2\nmesh ms soup s texture t tile 2\nmesh mb box 0 0 0 1 1 1 texture t\n"
      "mesh sky_mesh dome 50 texture sky\n"
      "instance block lamp 1 0 1 mesh ms shape s\ninstance crate lamp 5 0 5 mesh mb turn 1 0 0 90 0.5\n"
      "instance tilt lamp 6 0 6 mesh mb turn 1 0 0 90 1 from -90\n"
      "instance sink lamp 7 0 7 mesh mb slide 0 -2 0 0.5 once\n"
      "each floor lamp 0 0 0 mesh mb except cell_1_1 cell_0_1\n";
  vaps::LevelInstance block, crate, floor;
  std::string error;
  ASSERT_TRUE(vaps::FindLevelInstance(text, "block", &block, &error)) << error;
  ASSERT_TRUE(vaps::FindLevelInstance(text, "crate", &crate, &error)) << error;
  auto f32 = [](const vaps::ByteVec& v, size_t at) {
    const uint32_t u = vaps::GetU32(v, at);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
  };
  const std::vector<Tri> tris = SoupTriangles(block.shape);
  ASSERT_EQ(tris.size(), 10u);  // a block's top and four sides
  const vaps::ByteVec& data = block.meshData;
  ASSERT_GE(data.size(), 128u);
  EXPECT_EQ(vaps::GetU32(data, 0), 0x10000u | 9);  // pre-lit, positions and texture coordinates
  const uint32_t verts = vaps::GetU32(data, 4);
  ASSERT_EQ(verts, 30u);
  for (uint32_t i = 0; i < verts; ++i)
    for (int a = 0; a < 3; ++a) EXPECT_EQ(f32(data, 128 + 12 * i + 4 * a), tris[i / 3].c[i % 3][a]) << i;
  // The mesh record: its colour-set flag, then one colour set of four bytes a vertex.
  ASSERT_EQ(block.mesh.size(), 16u + 4 * verts);
  EXPECT_EQ(block.mesh[1], 1);
  for (uint32_t i = 0; i < verts; ++i) {
    const int want = tris[i / 3].n[1] > 0.9f ? 191 : 64;  // sun and ambient on the top, ambient on the sides
    EXPECT_NEAR(block.mesh[16 + 4 * i], want, 1) << i;
    EXPECT_EQ(block.mesh[16 + 4 * i + 3], 255) << i;
  }
  EXPECT_EQ(vaps::GetU32(crate.meshData, 0), 0x20000u | 11);  // lit: positions, normals, coordinates
  EXPECT_EQ(crate.mesh.size(), 16u);
  // The crate's rotation track: upright, then 90 degrees about x at 0.5 s (2400 ticks).
  vaps::ByteVec turn;
  ASSERT_TRUE(
      vaps::BuildTrackFromText("track KeyLinQ\nkey 0 0 0 0 1\nkey 2400 0.70710678 0 0 0.70710678\n", &turn, &error))
      << error;
  vaps::LevelFiles files;
  ASSERT_TRUE(vaps::BuildLevel(text, &files, &error)) << error;
  const vaps::ByteVec& r = files.streams.at("_r");
  std::string entry(8, '\0');
  entry[3] = 22, entry[7] = (char)(2 + turn.size() / 4);
  EXPECT_NE(std::string(r.begin(), r.end()).find(entry + std::string(turn.begin(), turn.end())), std::string::npos);
  // The tilt's: from -90 degrees about x through upright at 0.5 s to 90 at 1 s.
  ASSERT_TRUE(vaps::BuildTrackFromText("track KeyLinQ\nkey 0 -0.70710678 0 0 0.70710678\nkey 2400 0 0 0 1\n"
                                       "key 4800 0.70710678 0 0 0.70710678\n",
                                       &turn, &error))
      << error;
  entry[7] = (char)(2 + turn.size() / 4);
  EXPECT_NE(std::string(r.begin(), r.end()).find(entry + std::string(turn.begin(), turn.end())), std::string::npos);
  // The sink's: from where it stands to 2 lower at 0.5 s, where it stays.
  ASSERT_TRUE(vaps::BuildTrackFromText("track KeyLinV\nkey 0 7 0 7\nkey 2400 7 -2 7\n", &turn, &error)) << error;
  entry[3] = 21, entry[7] = (char)(2 + turn.size() / 4);
  EXPECT_NE(std::string(r.begin(), r.end()).find(entry + std::string(turn.begin(), turn.end())), std::string::npos);
  // The sky sphere: unlit (flags 9) with its 10 rings of 25 vertices, in the mesh data file.
  const vaps::ByteVec& d = files.streams.at("_d");
  EXPECT_NE(std::string(d.begin(), d.end()).find(std::string("\0\0\0\x09\0\0\0\xfa", 8)), std::string::npos);
  // "each" made the floors of cell_0_0 and cell_1_0 only.
  EXPECT_TRUE(vaps::FindLevelInstance(text, "floor_cell_0_0", &floor, &error)) << error;
  EXPECT_TRUE(vaps::FindLevelInstance(text, "floor_cell_1_0", &floor, &error)) << error;
  EXPECT_FALSE(vaps::FindLevelInstance(text, "floor_cell_1_1", &floor, &error));
  EXPECT_FALSE(vaps::FindLevelInstance(text, "floor_cell_0_1", &floor, &error));
}

// Everything the hero can touch is seen: every instance of the test level placed with a
// collision shape is given a mesh.
TEST_F(LevelWriter, EveryDiscInstanceWithAShapeHasAMesh) {
  std::istringstream in(DiscLevel());
  int shaped = 0;
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> w = vaps::StatementWords(line);
    if (w.empty() || (w[0] != "instance" && w[0] != "each")) continue;
    const bool shape = std::find(w.begin(), w.end(), "shape") != w.end();
    const bool mesh = std::find(w.begin(), w.end(), "mesh") != w.end();
    shaped += shape;
    EXPECT_TRUE(!shape || mesh) << line;
  }
  EXPECT_GT(shaped, 10);
}

// The crate hovering by the start reads as hovering: its underside a little over the ground
// beneath it, and the whole crate in the picture of the test mission's start (the camera 10
// behind and 3.6 over the hero, looking at the point 15 ahead and 0.5 up, 34.5 degrees high
// and 4:3). And it never comes between the hero and the camera following it: the hero
// standing anywhere within the camera's reach of it on the floor (y 0, the lowest ground
// about the start: a higher stand lifts the whole line), turned any way, the line from its
// chest (1.3 up) to the camera's eye (10 behind and 3.6 up, or nearer while it catches up
// after a turn) misses the crate's drawn box.
TEST_F(LevelWriter, TheDiscHoveringCrateHoversInTheStartsPictureAndOutOfTheCamerasWay) {
  const std::string level = DiscLevel();
  vaps::LevelInstance crate, start;
  std::string error;
  ASSERT_TRUE(vaps::FindLevelInstance(level, "start_crate", &crate, &error)) << error;
  ASSERT_TRUE(vaps::FindLevelInstance(level, "start_test", &start, &error)) << error;
  // It has a body: a hero walking into it stops at it, not through it.
  EXPECT_FALSE(crate.shape.empty());
  // The crate's drawn box from its mesh data's positions (after the 128-byte header).
  const vaps::ByteVec& data = crate.meshData;
  ASSERT_GE(data.size(), 128u);
  const uint32_t verts = vaps::GetU32(data, 4);
  ASSERT_GE(data.size(), 128u + 12 * verts);
  std::array<float, 3> lo = {1e9f, 1e9f, 1e9f}, hi = {-1e9f, -1e9f, -1e9f};
  for (uint32_t i = 0; i < verts; ++i)
    for (int a = 0; a < 3; ++a) {
      const uint32_t u = vaps::GetU32(data, 128 + 12 * i + 4 * a);
      float f;
      std::memcpy(&f, &u, 4);
      lo[a] = std::min(lo[a], crate.pos[a] + f), hi[a] = std::max(hi[a], crate.pos[a] + f);
    }
  const float cx = (lo[0] + hi[0]) / 2, cz = (lo[2] + hi[2]) / 2;

  // By the start: its middle in the start's cell or the next.
  EXPECT_LT(std::hypot(cx - start.pos[0], cz - start.pos[2]), 10.0f);

  // The ground under its middle: the open ground's top (y 0) or the floor of a walking ground
  // (each placed at its cell's low corner) over it.
  float ground = 0;
  std::istringstream in(level);
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> w = vaps::StatementWords(line);
    if (w.size() < 6 || w[0] != "instance" || w[2] != "testgrid_floor" || std::find(w.begin(), w.end(), "shape") == w.end())
      continue;
    const float fx = std::stof(w[3]), fz = std::stof(w[5]);
    if (cx < fx || cx >= fx + 10 || cz < fz || cz >= fz + 10) continue;
    vaps::LevelInstance floor;
    ASSERT_TRUE(vaps::FindLevelInstance(level, w[1], &floor, &error)) << error;
    for (const Tri& t : SoupTriangles(floor.shape)) {
      if (t.n[1] < 0.5f) continue;
      // Where the point lies in the triangle (on the ground plane), and the height there.
      const float px = cx - floor.pos[0], pz = cz - floor.pos[2];
      const float ax = t.c[1][0] - t.c[0][0], az = t.c[1][2] - t.c[0][2], bx = t.c[2][0] - t.c[0][0],
                  bz = t.c[2][2] - t.c[0][2], qx = px - t.c[0][0], qz = pz - t.c[0][2];
      const float det = ax * bz - az * bx;
      if (std::fabs(det) < 1e-6f) continue;
      const float u = (qx * bz - qz * bx) / det, v = (ax * qz - az * qx) / det;
      if (u < 0 || v < 0 || u + v > 1) continue;
      const float y = floor.pos[1] + t.c[0][1] + u * (t.c[1][1] - t.c[0][1]) + v * (t.c[2][1] - t.c[0][1]);
      if (y < lo[1]) ground = std::max(ground, y);
    }
  }
  EXPECT_GE(lo[1] - ground, 0.3f) << "the crate's underside on the ground";
  EXPECT_LE(lo[1] - ground, 1.0f) << "the crate high over the ground";

  // In the start's picture: every corner of the box.
  const float pi = 3.14159265f, tanUp = std::tan(34.516f / 2 * pi / 180), tanAcross = tanUp * 4 / 3;
  const std::array<float, 3> eye = {start.pos[0], start.pos[1] + 3.6f, start.pos[2] - 10},
                             look = {start.pos[0], start.pos[1] + 0.5f, start.pos[2] + 15};
  std::array<float, 3> f = {look[0] - eye[0], look[1] - eye[1], look[2] - eye[2]};
  const float fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
  for (float& x : f) x /= fl;
  const std::array<float, 3> right = {-f[2], 0, f[0]};  // level, across the view
  const float rl = std::sqrt(right[0] * right[0] + right[2] * right[2]);
  const std::array<float, 3> up = {f[1] * right[2] / rl, (f[2] * right[0] - f[0] * right[2]) / rl, -f[1] * right[0] / rl};
  for (int k = 0; k < 8; ++k) {
    const std::array<float, 3> p = {k & 1 ? hi[0] : lo[0], k & 2 ? hi[1] : lo[1], k & 4 ? hi[2] : lo[2]};
    const std::array<float, 3> d = {p[0] - eye[0], p[1] - eye[1], p[2] - eye[2]};
    const float ahead = d[0] * f[0] + d[1] * f[1] + d[2] * f[2];
    ASSERT_GT(ahead, 0.0f) << "corner " << k;
    EXPECT_LT(std::fabs((d[0] * right[0] + d[2] * right[2]) / rl) / ahead, tanAcross) << "corner " << k;
    EXPECT_LT(std::fabs(d[0] * up[0] + d[1] * up[1] + d[2] * up[2]) / ahead, tanUp) << "corner " << k;
  }

  // Out of the camera's way: the segment from the chest to the eye against the box (slabs).
  const auto crosses = [&](const std::array<float, 3>& a, const std::array<float, 3>& b) {
    float t0 = 0, t1 = 1;
    for (int k = 0; k < 3; ++k) {
      const float d = b[k] - a[k];
      if (std::fabs(d) < 1e-9f) {
        if (a[k] < lo[k] || a[k] > hi[k]) return false;
        continue;
      }
      float s0 = (lo[k] - a[k]) / d, s1 = (hi[k] - a[k]) / d;
      if (s0 > s1) std::swap(s0, s1);
      t0 = std::max(t0, s0), t1 = std::min(t1, s1);
      if (t0 > t1) return false;
    }
    return true;
  };
  int stands = 0;
  for (float x = cx - 11.5f; x <= cx + 11.5f; x += 0.25f)
    for (float z = cz - 11.5f; z <= cz + 11.5f; z += 0.25f) {
      if (x < 0 || z < 0 || x > 60 || z > 60) continue;  // past the grid's edges: the pits
      ++stands;
      const std::array<float, 3> chest = {x, 1.3f, z};
      for (int h = 0; h < 72; ++h) {
        const float a = h * pi / 36;
        for (float behind : {10.0f, 7.5f, 5.0f, 2.5f}) {
          const std::array<float, 3> at = {x - behind * std::sin(a), 3.6f, z - behind * std::cos(a)};
          ASSERT_FALSE(crosses(chest, at)) << "the hero at " << x << " " << z << " facing " << h * 5
                                           << " degrees from +z, the eye " << behind << " behind";
        }
      }
    }
  EXPECT_GT(stands, 1000);
}
