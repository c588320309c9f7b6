// The level builder's parts: the description as read (its cells, instances, shapes, meshes and
// textures) and the builder that reads it (tools/levelsource.cpp), checks it
// (tools/levelchecks.cpp), makes its shapes' and meshes' bytes (tools/levelmeshes.cpp), works
// out what each cell lists (tools/levelcells.cpp) and writes the level's files
// (tools/levelwriter.cpp). The writer's own; tools/levelwriter.h is what others use.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "render/camera.h"
#include "tools/aimapwriter.h"
#include "tools/collisionwriter.h"
#include "tools/levelwriter.h"
#include "tools/meshwriter.h"
#include "tools/streamwriter.h"
#include "tools/trackwriter.h"
#include "tools/vapswriter.h"

namespace vaps {
namespace levelbuild {

// Cell list kinds (cell record order) and the duplicated-data table kind of each.
enum : uint32_t { kCells = 0, kInstances = 1, kCollision = 2, kMeshes = 3, kMeshData = 4, kTextures = 5 };
constexpr uint32_t kListDuplKind[kCellRecordLists] = {0, 1, 2, 5, 4, 3};
constexpr uint32_t kViews = 4;
constexpr uint32_t kDatasetTextures = 0;  // the data-set section of textures
constexpr uint32_t kRecordUnit = 128;
constexpr uint8_t kNoDiffData = 0x20;
constexpr uint32_t kMaxTreeParticles = 64;
// Bounds of the level's numbers where nothing else bounds them.
constexpr float kMaxLightRadius = 1000.0f;                  // units
constexpr float kMinFrameTime = 0.01f, kMaxFrameTime = 60.0f;  // seconds a texture frame shows
constexpr float kMaxNoteTime = 3600.0f;                      // seconds into a note track
constexpr float kMaxKeyTime = 1.0e6f;                        // a path key's time
constexpr float kMaxKeyValue = 1.0e5f;                       // a path key's values, either sign

typedef std::array<float, 3> Vec;

typedef std::array<std::vector<uint32_t>, kCellRecordLists> Lists;

struct Cell {
  std::string name;
  Vec lo, hi;
  std::vector<std::string> neighbours;
  uint32_t physical = 0;
  int neighboursLine = 0;
  uint8_t create = 15, release = 20, flags = 0;
  std::vector<size_t> instances;  // rows placed in the cell (their origin in it)
  std::vector<size_t> reached;    // rows whose reach (Builder::ReachOf) lies partly in the cell
  std::vector<size_t> seen;       // rows its views list: those reaching it, then its physical neighbours'
  Lists lists;                    // the complete lists
};

// A dynamic light of an instance: its colour (alpha: its strength) and its radii.
struct InstanceLight {
  bool present = false;
  bool group = false;   // also an external light: the meshes that name the instance follow it
  uint32_t colour = 0;  // the writer's r | g << 8 | b << 16 | a << 24
  float inner = 0, outer = 0;
};

// A value of one parameter of one of the instance's components, over its archetype's.
struct InstanceProperty {
  std::string component, type, param;
  uint32_t word = 0;
  std::string value;  // the value as written
  bool adds = false;  // "add": the component is the instance's own; no parameter
};

// A note of the instance's note track: its time and what it plays and sends (empty: nothing).
struct InstanceNote {
  float time = 0;
  std::string sound, message;
};

// A tree of an instance: its particle count and the texture of its kind.
struct InstanceTree {
  uint32_t particles = 0;
  std::string texture;
};

struct Instance {
  std::string name, archetype, shape, mesh, path;
  std::string mission;  // the mission it belongs to (empty: every mission)
  std::string track;  // a path written as its position track (entry 21), in its own frame
  std::vector<std::string> textures;
  InstanceLight light;
  InstanceTree tree;
  bool hasBox = false;  // a box of its own (else its shape's, or a unit cube)
  float priority = 0;   // its sort value (zones: the smaller decides)
  Vec boxLo{}, boxHi{};
  Vec pos;
  int line;
  bool start = false;  // carries the name of its cell
  std::string cell;    // the cell it lies in
  uint32_t mapBlock = 0;  // a start marker's AI map block (0: none)
  bool slide = false;  // a position track there and back
  bool slideOnce = false;  // ... or there only, where it stays
  Vec slideBy{};
  float slideTime = 0;
  float yaw = 0;  // degrees it stands turned about +y, as a turn turns (+z toward +x for -90)
  bool turn = false;  // a rotation track about turnAxis from turnFrom to turnDegrees
  Vec turnAxis{};
  float turnDegrees = 0, turnTime = 0, turnFrom = 0;
  std::string parent;          // a piece of that instance: made by it, not by its cell
  std::vector<size_t> pieces;  // rows of its pieces, in the order they are described
  std::vector<InstanceProperty> properties;  // its property records, by component in order
  std::vector<InstanceNote> notes;           // its note track's notes, in time order
};

struct Shape {
  Vec lo, hi;
  ByteVec bytes;
  bool isSoup = false;
  CollisionSoup soup;  // a soup's triangles, made into bytes when the level is built
};

// A placed mesh and its mesh data (named "<mesh>_data"), drawn with one texture, and how it
// is made (once the whole description is read): a box, lit by the game's lights (its
// texture once a face) or pre-lit (its texture repeated every `tile` units); the triangles
// of a soup, pre-lit; or a sky dome, unlit.
struct Mesh {
  enum Kind { kBox, kSoup, kDome } kind = kBox;
  std::string texture;
  ByteVec mesh, data;
  Vec lo{}, hi{};
  std::string soup;
  bool prelit = false;
  float tile = 1;    // world units a texture repeat (pre-lit meshes)
  float radius = 0;  // a dome's
  int line = 0;
  // Texture animation: the texture, then these, each shown for frameTime seconds, in a loop.
  std::vector<std::string> frames;
  float frameTime = 0;
  // An external light the mesh follows (pre-lit meshes): its id's name, and the point light
  // (in the mesh's own frame) whose light its second colour set adds to the first.
  std::string extLight;
  ShadeLight extPoint;
};

// A number of seconds for a message.
std::string Seconds(float s);

// The instance entries its rom record carries (tools/levelwriter.cpp).
ByteVec TrackEntry(uint32_t kind, const TrackDesc& desc);
ByteVec SlideEntry(const Instance& inst);
ByteVec TurnEntry(const Instance& inst);
ByteVec LightEntry(const InstanceLight& l);
ByteVec TreeEntry(const InstanceTree& t);
ByteVec ComponentEntry(const std::vector<InstanceProperty>& props);
ByteVec NotesEntry(const std::vector<InstanceNote>& notes);

// The parts of soups (tools/levelmeshes.cpp).
void AddTriangle(CollisionSoup& soup, const Vec& a, const Vec& b, const Vec& c);
void AddQuad(CollisionSoup& soup, const Vec& a, const Vec& b, const Vec& c, const Vec& d);
void AddBlock(CollisionSoup& soup, const Vec& lo, const Vec& hi);
void AddWedge(CollisionSoup& soup, const Vec& lo, const Vec& hi, int direction);

// A key added to a list once; whether a list holds a key (tools/levelcells.cpp).
void AddOnce(std::vector<uint32_t>& list, uint32_t key);
bool Holds(const std::vector<uint32_t>& list, uint32_t key);

class Builder {
 public:
  explicit Builder(const LevelArchetypes* archetypes = nullptr) : mArchetypes(archetypes) {}
  bool Parse(const std::string& text);
  bool Build(LevelFiles* out);
  bool Find(const std::string& name, LevelInstance* out);
  std::string error;

 private:
  bool Fail(int line, const std::string& what) {
    error = line > 0 ? "line " + std::to_string(line) + ": " + what : what;
    return false;
  }
  bool Statement(int line, const std::vector<std::string>& w);
  bool Number(int line, const std::string& s, float* v);
  bool Int(int line, const std::string& s, uint32_t* v);
  bool Colour(int line, const std::string& s, uint32_t* v);
  bool Options(int line, const std::vector<std::string>& w, size_t from, Instance* inst);
  // The instance's "set" and "add" against each other and against its archetype's components
  // (the instance described as "who").
  bool CheckComponents(int line, const std::string& who, const Instance& inst);
  // The messages the instances' components send, against what hears them.
  bool CheckMessages();
  bool AddCell(int line, const std::string& name, Vec lo, Vec hi);
  Cell* FindCell(const std::string& name) {
    auto it = mCellIndex.find(name);
    return it == mCellIndex.end() ? nullptr : &mCells[it->second];
  }
  bool Check();
  // Makes the bytes of every mesh the description names.
  bool BuildMeshes();
  void MakeLists();
  // The instance's box: its own, else its shape's, else a unit cube round it.
  void BoxOf(const Instance& inst, Vec* lo, Vec* hi) const;
  // Where the instance stands in the level: the world box round its box (its own or its
  // shape's; the unit cube only without a mesh) and its mesh, turned by its yaw, over the way
  // its slide takes it and, when it turns, all round its turn's axis.
  void ReachOf(const Instance& inst, Vec* lo, Vec* hi) const;
  ByteVec RomInstanceBytes(const Instance& inst) const;
  // The shape's collision blob (a soup's made from its triangles).
  const ByteVec& ShapeBytes(Shape& shape);

  const LevelArchetypes* mArchetypes;
  std::string mLevel;
  std::vector<Cell> mCells;
  std::map<std::string, size_t> mCellIndex;
  std::map<std::string, ByteVec> mTextures;
  std::set<std::string> mResident;  // textures the level's data set holds ("resident")
  std::map<std::string, Shape> mShapes;
  std::map<std::string, Mesh> mMeshes;
  std::vector<ShadeLight> mShade;  // the light baked into pre-lit meshes ("ambient", "sun")
  std::map<std::string, std::string> mIcons;  // archetype -> texture
  std::map<std::string, ByteVec> mPaths;      // built path tracks
  std::map<std::string, TrackDesc> mPathKeys;  // their keys as given
  std::vector<Instance> mInstances;
  std::set<std::string> mInstanceNames;
  std::vector<std::vector<size_t>> mEntries;  // per cell: the cells it can be entered from
  // The "aimap" statements as the AI map writer reads them, one line per description line
  // (blank for the others), so that its messages name the description's lines.
  std::string mAiMapText;
  bool mHasAiMap = false;
  aimap::Map mAiMap;
};

}  // namespace levelbuild
}  // namespace vaps
