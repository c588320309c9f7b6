// Level builder: turns one text description of a streamed level into its data set (the
// grid definition, section 5, and the resident textures, section 0) and its eight stream
// files: per-type files of rom instances ("_r"), meshes ("_m"), mesh data ("_d"), textures
// ("_t"), cells ("_c"), AI map blocks ("_a") and collision shapes ("_i"), and the
// duplicated-data file ("_s").
//
// Description, one statement per line ('#' starts a comment; names are lower case and
// keyed by their CRC-32; numbers may be decimal or 0x hexadecimal):
//   level testgrid                 the level's name (the grid definition's key)
//   grid 6 6 10 8                  columns, rows, cell size, height: cells "cell_<x>_<z>"
//                                  over x, z in [0, size) steps, neighbours the eight
//                                  adjacent cells (physical) and then the next ring
//   cell c1 0 0 0 10 8 10          a box cell from (x0 y0 z0) to (x1 y1 z1)
//   neighbours c1 2 c2 c3 c4       the cell's neighbours, the first 2 physical
//   budget c1 10 12                objects created and released per frame (at most 15, 20)
//   flags c1 0x08                  the cell's flags (0x08 outdoor, 0x20 no diff data)
//   texture t1 8 8 fill ff0000ff   a generated RGBA8 texture (or: checker <n> <c1> <c2>, or
//                                  radial <c1> <c2> [<c3> ...]: c1 at the centre blending
//                                  through the others, evenly spaced, to the last at the
//                                  middles of the edges and beyond, or gradient <c1> <c2>
//                                  [<c3> ...]: c1 on the first row blending through the
//                                  others, evenly spaced, to the last on the last row;
//                                  clamped)
//   resident t1 [t2 ...]           textures the level's data set holds rather than its
//                                  stream: drawable while the level is loaded, for what
//                                  draws with a texture by its name alone (halos, lens
//                                  flares, particles, lightning, decals, blob shadows); a
//                                  streamed texture is drawable only once a mesh or
//                                  another user of its entry takes it. No cell lists them.
//   shape s1 box x0 y0 z0 x1 y1 z1 a collision shape of one convex box
//   soup s1 quad x0 y0 z0 ... x3 y3 z3
//                                  a collision shape of triangles, each "soup" line of a
//                                  name adding to it: a quad of four corners counter-
//                                  clockwise seen from its front;
//   soup s1 block x0 y0 z0 x1 y1 z1
//                                  the top and the four sides of a box;
//   soup s1 wedge x0 y0 z0 x1 y1 z1 +x
//                                  a wedge in the box rising from y0 to y1 towards +x
//                                  (or -x, +z, -z): its slope, its high end and sides
//   mesh m1 box x0 y0 z0 x1 y1 z1 texture t1 [prelit] [tile u]
//                                  a box mesh drawn with texture t1, lit by the game's
//                                  lights (the texture once a face) or pre-lit (the
//                                  texture repeated every u units, default 1); its mesh
//                                  data is named "m1_data"
//        ... [frames s t2 [t3 ...]] its texture animated: t1, t2, ... each shown s seconds,
//                                  in a loop (at most 32 frames)
//        ... [lights id x y z RRGGBBAA r]
//                                  (pre-lit meshes) follows the external light "id" (the
//                                  light group of the instance of that name): a second
//                                  colour set, shown while the light is on, adds a point
//                                  light at (x y z) in the mesh's frame, of that colour
//                                  (alpha: its strength), reaching r units
//   mesh m1 soup s1 texture t1 [tile u]
//                                  a pre-lit mesh of the soup's triangles (as far as its
//                                  lines go, wherever they stand), the texture projected
//                                  along the axis each triangle faces most, repeated
//                                  every u units
//   mesh m1 dome r texture t1      an unlit sky sphere of radius r round its origin, seen
//                                  from inside: t1's first row at the top, its middle row
//                                  at the horizon, its last row from 12 degrees below it
//                                  down; the camera the game starts with sees it whole
//                                  (render/skydome.h: r from 2 to below 4000)
//   ambient r g b                  the light baked into the pre-lit meshes' vertex colours
//   sun dx dy dz r g b             (values 0..1 and more; the sun shines along d); a level
//                                  with a pre-lit mesh has at least one
//   archetype lamp icon t1         an archetype whose objects show texture t1 on the map
//   path p1 KeySplV 0 x y z ...    one key of the path track p1 (a line a key, in time
//                                  order, all of one key type): its time in ticks, then
//                                  its values as the track writer takes them
//   instance i1 lamp 5 0 5 [mesh m1] [shape s1] [texture t1 ...] [light ffd08cff 3 8]
//            [box x0 y0 z0 x1 y1 z1] [priority p] [slide dx dy dz t [once]] [turn ax ay az deg t [from d0]]
//            [yaw deg] [path p1] [track p1] [tree t1 n] [start] [piece i0] [mission m1]
//            [add component type] [set component type parameter int|float|bool|crc value ...]
//            [note s sound message ...]
//                                  "texture" may be given more than once (textures its
//                                  components draw with); "light" gives the instance a
//                                  point light of that colour (alpha: its strength), full
//                                  inside the first radius and gone beyond the second;
//                                  "light ... group" also makes it the light group (its
//                                  light component's external light) named by the
//                                  instance, which meshes follow ("lights" above);
//                                  "set": a property record (component area, entry 14)
//                                  giving the parameter of the instance's component of
//                                  that name and type the value in place of its
//                                  archetype's (a crc: the name's CRC-32), the records
//                                  of each component after the one that begins it; the
//                                  types and parameters are those of the game's
//                                  kComponentBounds (objects/componentbounds.h), each
//                                  of its kind and bounds;
//                                  "add": the instance adds a component of that name and
//                                  type (trigger or interact) to its archetype's, which
//                                  "set" may then give parameters (a component record of
//                                  its own, begun even without a "set");
//                                  "note": a note at s seconds of its note track (entry
//                                  25, played by its animator) playing the sound and
//                                  sending the message to the instance's object (- for
//                                  none);
//                                  "box" gives the instance's own box (else its shape's, or
//                                  a unit cube round it; a zone's box); "priority" its
//                                  sort value (a zone's priority, 0 when not given);
//                                  "slide" gives it a position
//                                  track (entry 21) from where it stands to (dx dy dz)
//                                  farther and back in t seconds, for its animator ("once":
//                                  there in t seconds, where it stays);
//                                  "turn" a rotation track (entry 22) from upright (or
//                                  d0 degrees) to deg degrees about the axis in t
//                                  seconds, where it stays (360 degrees at most); "yaw"
//                                  stands it turned deg degrees about +y, as "turn"
//                                  turns (-90: its +z along +x);
//                                  "path": the instance carries the track (its path
//                                  entry, in its own frame);
//                                  "track": the instance carries the path as its
//                                  position track (entry 21, in its own frame, not
//                                  with "slide"), the way a person held to the
//                                  instance walks;
//                                  "tree": a tree record (entry 12) of n particles (1 to
//                                  64) winding up a cone, drawn with texture t1;
//                                  "piece": a child of the instance i0 (described
//                                  before it), at a place in i0's frame: no cell makes
//                                  it, but the cells that see i0 load it, and i0's
//                                  record lists its pieces (its children entry) for it
//                                  to make them when it asks for its children (a piece
//                                  may have pieces of its own, loaded with it);
//                                  "mission": the instance is the mission m1's (its
//                                  record's mission id; the game makes its object only
//                                  while that mission runs);
//                                  "start": a start marker, whose cell information names
//                                  its cell (where the grid starts streaming) and
//                                  the AI map block whose box holds it
//   aimap cell aimap_1_1 11        one line of the level's AI map in the AI map writer's
//                                  text form (tools/aimapwriter.h), written into "_a"
//   each crate crate 3 0 7 [...] [except c1 c2 ...]
//                                  one instance per cell at its low corner plus (3 0 7),
//                                  named "<prefix>_<cell name>", but in the cells after
//                                  "except"
//
// Each view of a cell (facing +x, +z, -x, -z) lists the instances seen from the cell that
// reach that side of its centre: its own first, then those of its physical neighbours. A
// cell's own instances are those that reach into it: what its box (its own or its shape's, or
// without a mesh its unit cube) or its mesh covers, turned by its yaw, over its slide's way
// and all round its turn's axis when it turns, lies partly in the cell; so a long piece is
// listed by every cell it crosses (and drawn from beside any part of it), and the cell that
// holds its origin lists it in any case. Every physical cell creates what its views list, so
// a cell's complete lists hold what standing in it needs: the cell and its neighbours, the rom
// instances seen from it and from each of its physical neighbours (two rings of cells round
// it), their meshes, mesh data, collision shapes and textures. Its diff part lists what any
// cell it can be entered from (a cell that has it as a physical neighbour) lacks, and its
// release lists what any of those held that it no longer needs. A cell without diff data
// (flag 0x20) loads nothing when it is entered, so the cells it is entered from hold its
// complete lists in theirs. The duplicated-data file holds for every cell a table block per
// cell it can be entered from (its diff records) and one for the level start (origin 0, its
// complete lists).
#pragma once
#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <cstddef>

#include "tools/vapswriter.h"

namespace vaps {

constexpr uint32_t kLevelMaxNeighbours = 40;
constexpr uint32_t kLevelMaxViews = 8;
constexpr uint32_t kLevelMaxCreatePerFrame = 15;
constexpr uint32_t kLevelMaxReleasePerFrame = 20;

struct LevelFiles {
  std::string name;                     // the level's name
  ByteVec dataset;                      // "<name>.wii"
  std::map<std::string, ByteVec> streams;  // by suffix ("_r" ... "_s"): "<name><suffix>.wii"
};

// The suffixes of a level's stream files, in the order the game registers them.
extern const char* const kLevelStreamSuffixes[8];

// The game's archetypes as far as the writer checks an instance against them: each
// archetype's components with their rows (by the archetype's name key, as the game finds it),
// and the names the game's scripts hold, as far as the writer checks the messages a level's
// objects send.
struct LevelArchetypes {
  // A name a parameter row gives: a word row's (crc32, int, texture), a list's items and a
  // table's cells (by their column; -1 for the others).
  struct Name {
    int column = -1;
    uint32_t word = 0;
    std::string text;
  };
  struct Component {
    uint32_t name = 0, type = 0;  // keys, as the game's reader makes them
    std::string nameText, typeText;
    std::map<uint32_t, std::string> rows;         // by parameter key: the row as written
    std::map<uint32_t, std::vector<Name>> names;  // by parameter key
  };
  struct Archetype {
    std::string name;  // its full name
    std::string file;  // where it was read
    int line = 0;
    std::string attributes;  // its own row's, as written
    std::vector<Component> components;
  };
  std::map<uint32_t, Archetype> archetypes;
  std::map<uint32_t, uint32_t> renames;  // old name key to new
  // The names that parameters which listen give (objects/componentsends.h): what the
  // components of the files listen for.
  std::set<uint32_t> hears;
  // The constants ('quoted', "texts", 0x keys) the scripts' event functions test the message
  // they are handed against (msg == 'x'); scriptsRead once a script was read (the sent
  // messages are checked only then).
  std::set<uint32_t> scriptHears;
  bool scriptsRead = false;
  // The key of the archetype a name leads to through the renames (the name when none).
  uint32_t Find(uint32_t name) const;
};
// Reads the text form of an archetype file ("file" names it in messages) into *out as the
// game's reader reads it: a parent's components inherited with their rows, the full name
// "parent|name", at most 16 components kept. False with a message naming the file (and its
// line) when it is not an archetype file in the text form, or when a row is given twice: a
// parameter row twice for one component, a component twice in one archetype, an archetype
// again with other rows than before (the game takes the last one).
bool ReadLevelArchetypes(const std::string& text, const std::string& file, LevelArchetypes* out, std::string* error);
// Reads the source text of a script (".ds") for the messages it hears into *out: the constants
// a function of two or more parameters compares its second (the message) with. False with a
// message naming the file when it is a compiled script.
bool ReadLevelScript(const std::string& text, const std::string& file, LevelArchetypes* out, std::string* error);

// False with a message naming the line when the description is wrong or over a limit, or an
// instance's "set" gives a parameter of a component twice ("add" a component twice). With
// archetypes, every instance's archetype must be in them, and every "set" and "add" is
// checked against it: a component of another type under the name, a name the archetype lacks
// (unless "add" adds it) and an "add" of a name it has are refused. With the scripts read too,
// a message an instance's component sends (its archetype's row or its "set") that nothing
// hears is refused: no parameter that listens of the archetype files or of the level's "set"s,
// no script's test of the message it is handed and none of the engine's own code names it.
bool BuildLevel(const std::string& text, LevelFiles* out, std::string* error,
                const LevelArchetypes* archetypes = nullptr);

// One placed instance of a description: where it stands, its archetype and the
// collision blob of its shape (empty without one), as the level's files carry them.
struct LevelInstance {
  std::array<float, 3> pos = {0, 0, 0};
  std::string archetype;
  std::array<float, 3> boxLo = {0, 0, 0}, boxHi = {0, 0, 0};  // its box, as its record holds it
  float priority = 0;                                        // its sort value
  ByteVec shape;
  ByteVec mesh, meshData;  // its mesh record and mesh data, empty without a mesh
  ByteVec light;  // its light entry (header words included), empty without one
  ByteVec path;   // its path track (the path entry's payload), empty without one
  ByteVec components;  // its component area (entry 14, header words included), empty without one
  ByteVec notes;       // its note track entry (header words included), empty without one
  uint32_t mapBlock = 0;  // a start marker's AI map block, as its cell information names it (0: none)
  uint32_t missionId = 0;  // the mission it belongs to, as its record holds it (0: every mission)
};

// The instance of that name; false with a message when the description is wrong or has
// no such instance.
bool FindLevelInstance(const std::string& text, const std::string& name, LevelInstance* out, std::string* error);

}  // namespace vaps
