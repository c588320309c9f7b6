// Writer of AI map blocks (the level's "_a" stream file), for tests and the test disc.
//
// A description names cells (blocks) with their cell number, box and neighbour block names;
// each cell's walking map is a list of convex sectors (a wall outline between a floor and a
// ceiling, or explicit planes), the portals joining them, the switchable portals and the
// landing sectors of jump sectors. The writer computes the planes (normals out) and bounding
// spheres, derives every sector's neighbour and portal lists from the portals, checks the
// authoring rules and writes the blocks, all values big-endian.
//
// Text form, one statement a line ('#' starts a comment; block names are CRC-32 keys unless
// given as numbers):
//   cell town_01 3                  a block keyed "town_01" with cell number 3 (ids 0x00030000 | index)
//   box -10 -1 -10 10 5 10          its bounding box: minimum x y z, maximum x y z
//   neighbours town_02 town_05      blocks to keep loaded while the viewer is in this one
//   sector a walk floor 0 ceiling 3 outline -4 -2  0 -2  0 2  -4 2
//                                   kinds: walk, jump, open; the outline is x z pairs, convex
//   sector b walk planes            explicit planes follow (floor first, then the ceiling,
//   plane 0 -1 0 0                  then the side walls): normal x y z, distance
//   lands b c                       a jump sector's landing sectors (its bound entries)
//   portal a b 0 0 -2 0 0 2         a portal between two sectors, end points p0 p1
//   portal a town_02.c 10 0 -2 10 0 2 closed
//                                   a sector of another cell: <cell>.<sector>
//   switch 77 0 3                   persistence id 77 switches portals 0 and 3 of the cell
//   foreign town_02.c               a sector of another cell reaching into this one
//   road 1 0 0 0                    the road map's bytes as 32-bit words (none: no road map)
//   nowalk                          the cell has no walking map
//
// The road map (instead of "road" words), in the cell's statements:
//   rsection main half 4 walk 2 lanes 0 1 0 2 0 [narrow] [nopeds] [notraffic] [closed] [start <link>]
//            [end <link>] [speed 3 3 ...] points x y z  x y z ...
//                                   a section along its centre line: carriageway half-width,
//                                   sidewalk width, lane kinds of lanes -4 -2 0 2 4, one speed
//                                   code a segment; side = up x forward, side +2 lies there
//   rcross x1 at x y z [uncontrolled] [light <type>] [facing <bits>] exits a b c d [e]
//          corners x y z  x y z ...  an intersection: its place, the light's "type" text, the
//                                   exit section of each side ("-": none), the outline (world
//                                   positions, clockwise seen from +y)
//   rwait 3 x y z                   waiting point 3 of the last intersection (world position);
//                                   points 2s and 2s+1 belong to corner s, 2s+1 (the crossing's
//                                   second) only with 2s; a corner that an exit meets (exit e
//                                   meets corners e and e + 1) has its point 2s
//   rtrack 0 2 1 2 key t x y z key t x y z ...
//                                   a car track of the last intersection: entry side and lane
//                                   number, exit side and lane number (sides with an exit
//                                   section, lanes that cars drive on it), KeyLinV keys (world
//                                   positions; a key's time is the distance driven to it), at
//                                   least two, in increasing time within 100000 of 0; no track
//                                   given twice
// An intersection's corners lie within 40 of its place, its waiting points and track keys
// within 8 beyond its farthest corner across the ground and less than 2 above its highest
// corner or below its lowest (ai/maproadlimits.h).
//   rswitch 7003 main side          persistence id switching sections
//   rforeign town_02.main           another cell's section (or intersection) reaching in
// Links are section or intersection names, "<cell>.<name>" for another cell's, "-" for none.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/vapswriter.h"

namespace aimap {

enum SectorKind : uint8_t { kWalk = 0, kJump = 1, kOpen = 2 };

struct Sector {
  std::string name;
  uint8_t kind = kWalk;
  float floor = 0.0f, ceiling = 0.0f;
  std::vector<std::array<float, 2>> outline;  // x z
  std::vector<std::array<float, 4>> planes;   // explicit planes (outline empty)
  std::vector<std::string> lands;             // jump sectors: landing sectors
  int line = 0;
};

struct Portal {
  std::string a, b;  // sector names, "<cell>.<sector>" for another cell's
  std::array<float, 3> p0{}, p1{};
  bool closed = false;
  int line = 0;
};

struct Switch {
  uint32_t id = 0;
  std::vector<uint32_t> portals;  // indices in the cell's portal table
  int line = 0;
};

struct RoadSection {
  std::string name;
  std::vector<std::array<float, 3>> centre;
  float half = 3.0f, walk = 2.0f;
  float middle = 0.0f;  // where the carriageway's middle lies from the centre line, along the side vector
  std::array<uint32_t, 5> lanes{};
  bool narrow = false;
  uint8_t flags = 0;
  std::string start = "-", end = "-";
  std::vector<uint32_t> speeds;
  int line = 0;
};

struct RoadTrack {
  uint32_t entrySide = 0, entryLane = 0, exitSide = 0, exitLane = 0;
  std::vector<std::array<float, 4>> keys;  // time x y z
  int line = 0;
};

struct RoadCross {
  std::string name;
  std::array<float, 3> at{};
  bool uncontrolled = false;
  std::string light;
  uint32_t facing = 0;
  std::vector<std::string> exits;
  std::vector<std::array<float, 3>> corners;
  std::array<bool, 10> hasWait{};
  std::array<std::array<float, 3>, 10> waits{};
  std::array<int, 10> waitLines{};
  std::vector<RoadTrack> tracks;
  int line = 0;
};

struct RoadSwitch {
  uint32_t id = 0;
  std::vector<std::string> sections;
  int line = 0;
};

struct Cell {
  std::string name;
  uint32_t number = 0;  // the cell part is number << 16
  std::array<float, 6> box{};
  std::vector<std::string> neighbours;
  std::vector<Sector> sectors;
  std::vector<Portal> portals;
  std::vector<Switch> switches;
  std::vector<std::string> foreign;
  std::vector<uint32_t> road;  // the road map's words
  std::vector<RoadSection> roadSections;
  std::vector<RoadCross> roadCrosses;
  std::vector<RoadSwitch> roadSwitches;
  std::vector<std::string> roadForeign;
  bool walking = true;
  int line = 0;
  // The index of the first sector of each name, taken as sectors are appended (lookups check
  // its answer and fall back on a scan).
  mutable std::unordered_map<std::string, size_t> sectorIndex;
  mutable size_t sectorsIndexed = 0;
};

struct Map {
  std::vector<Cell> cells;
};

// A word of the text form as a finite number (no nan or inf, nothing a float cannot hold) / as
// an unsigned 32-bit value (decimal, 0x or 0 octal).
bool Number(const std::string& s, float* out);
bool Unsigned(const std::string& s, uint32_t* out);

// The record key of a block name.
uint32_t BlockKey(const std::string& name);

// Reads one road statement ("r..." words) into the cell; false with a message (no line).
bool ParseRoadStatement(const std::vector<std::string>& words, int line, Cell* cell, std::string* error);
// The road rules: names known, at least 2 points a section with segments longer than 0.1,
// outlines of 3 to 5 corners convex and clockwise within reach of their place, waiting points
// 0 to 9 of the outline's corners (each given once, a corner's second only with its first, the
// first of every corner an exit meets), car tracks of at least 2 keys in increasing time
// within reach of 0, each given once, sides and lane numbers in range, from and to lanes that
// cars drive on the sides' exit sections, waiting points and track keys within reach of the
// intersection and its corners' heights (ai/maproadlimits.h); not both road words and road
// statements.
bool CheckRoads(const Map& map, std::string* error);
// The road map of one cell from its road statements (empty when it has none).
vaps::ByteVec RoadBytes(const Map& map, size_t cell);

// Reads the text form; false with a message naming the line on error.
bool Parse(const std::string& text, Map* out, std::string* error);
// The authoring rules: convex outlines, a ceiling at least 1.0 above the floor, every named
// sector known, portals within 0.001 of a wall plane of each of their sectors, portals to
// another cell's sector listed back by that cell, switches naming existing portals.
bool Check(const Map& map, std::string* error);
// The block of one cell as the stream file holds it (no checks: tests make faulty blocks so).
vaps::ByteVec BlockBytes(const Map& map, size_t cell);
// Checks the map and writes every cell's block into a per-type stream file.
bool BuildStreamFile(const Map& map, vaps::ByteVec* out, std::string* error);
// Parse, then BuildStreamFile.
bool BuildFromText(const std::string& text, vaps::ByteVec* out, std::string* error);

}  // namespace aimap
