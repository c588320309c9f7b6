// The crowd benchmark's town: one AI map block of 320 x 320 units with streets every 40 units
// (8 along x and 8 along z, centred 20 units in from the edges) and a light-controlled
// intersection at each of the 64 crossings. Every street between two crossings is one road
// section of three segments (22 units together), two lanes (one each way) and sidewalks on both sides;
// the crossings have their corners, eight waiting points and car tracks from every entry
// to every other exit. One walking sector covers the whole block. The lights are one
// "aistoplight" of the key "gridlight": north-south 10 s, then east-west 10 s.
#pragma once
#include <memory>
#include <string>

#include "core/types.h"
#include "tools/aimapwriter.h"

class HeldAiMapBlock;

namespace streetgrid {

constexpr float kSize = 320.0f;
constexpr float kStreetStep = 40.0f;
constexpr int kStreets = 8;  // along each axis
constexpr float kFirstStreet = 20.0f;
constexpr float kCrossHalf = 9.0f;  // half the side of a crossing (carriageway 6 + sidewalk 3)
constexpr u32 kCellNumber = 1;      // road ids 0x0001xxxx
constexpr const char* kCellName = "streetgrid";

// Centre of street i (0..7) along either axis.
inline float Street(int i) { return kFirstStreet + kStreetStep * (float)i; }

// The map as the AI map writer's text form.
std::string MapText();
// The "aistoplight" descriptor of the crossings' light.
std::string LightText();

// The block held by the AI map cells as their only block (the manager must exist), after the
// light descriptor is added to the descriptors and the light manager made (AiDesc_Register
// must have run; the holder destroys the light manager). Hold is false, with a console line,
// when the map is refused or a crossing finds no light. Release before the map cells go.
class Town {
 public:
  Town();
  ~Town();
  bool Hold();
  void Release();

  aimap::Map mMap;
  std::unique_ptr<u8[]> mpRecord;
  std::unique_ptr<HeldAiMapBlock> mpBlock;
};

}  // namespace streetgrid
