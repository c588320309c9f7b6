// Spline paths ("splinepath"), so far what persons ask of them: a path placed in the
// level, drawn as the straight segments between the keys of the position track that
// its rom instance carries (in the container's frame, so the path moves with its
// object). Paths form a network: each names the containers of the paths joined at its
// start and at its end. A path's start or end can be marked as a ledge that a person
// grabs; the direction of a ledge points from the path out past that end, where the
// hanging person is. The smooth curves, the debug drawing and the saved on flag come
// with the gameplay components.
//
// Points, tangents and ledge directions are in the world; times are the track's key
// times (ticks), linear along each segment.
//
// Main thread only.
#pragma once
#include "core/qornmath.h"
#include "objects/component.h"

class SplinePathComponent : public Component {
 public:
  static constexpr int kType = (int)0xDE01EBFE;  // "splinepath"
  static constexpr u32 kParamBytes = 28;
  static constexpr int kNumParams = 7;
  // Parameter keys and where they lie in the block (big-endian).
  static constexpr u32 kKeyOnAtReset = 0x28A5A514, kAtOnAtReset = 0;
  static constexpr u32 kKeyOnMsg = 0x8B630753, kAtOnMsg = 4;
  static constexpr u32 kKeyOffMsg = 0xD14A8998, kAtOffMsg = 8;
  static constexpr u32 kKeyStartLinks = 0xAE72A393, kAtStartLinks = 12;  // list of container names
  static constexpr u32 kKeyEndLinks = 0xD2F554E3, kAtEndLinks = 16;
  static constexpr u32 kKeyStartLedge = 0x91C25719, kAtStartLedge = 20;
  static constexpr u32 kKeyEndLedge = 0x3AD6EE2E, kAtEndLedge = 24;
  static constexpr int kMaxPoints = 64;
  // The distance of a path without points: farther than any search looks.
  static constexpr float kNoDistance = 1.0e30f;

  // params: a block of kParamBytes to copy, or null for zeros.
  SplinePathComponent(int name, ComponentContainer* container, const void* params);

  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  // The on flag from the block; the points from the rom instance's path track.
  void Init() override;
  void Message(int msg) override;

  // Moves the position onto the path (its nearest point); the time there. A path
  // without points leaves the position and gives 0.
  float GetSplinePosition(V_t* position, unsigned short& cursor);
  // The unit direction of the segment at the time.
  void GetSplineTangent(V_t* tangent, float parameter, unsigned short& cursor);
  // The world point at the time.
  void GetPosVec(float parameter, V_t* out);
  // The path of this one and those joined to it (that are on) whose nearest point is
  // nearest to the point, preferring those not more than 0.15 above it (the ground a
  // person is on); this one when none is on. Never null.
  SplinePathComponent* FindNearestSpline(const V_t* point, unsigned short& cursor, float* parameter, V_t* nearest);
  float GetDistanceToSpline(const V_t& point);
  void RenderDebug(float, float, float, float) {}
  // The first ledge end within the radius of the probe among this path and those joined
  // to it (that are on), with its point and direction; null when none.
  SplinePathComponent* TestLedgeGrab(const V_t& probe, V_t& pos, V_t& dir, float radius, int fromAir);
  // The ledge end of this path that the probe holds: the start when it is a ledge and
  // the probe is within 1 m of it across, else the end.
  void GetLedgePosition(const V_t& probe, V_t& pos, V_t& dir, float radius);

  int IsOn() const { return mOn; }
  int NumPoints() const { return mNumPoints; }

  u8 mParams[kParamBytes];
  int mOn = 1;
  int mNumPoints = 0;
  V_t maPoints[kMaxPoints];  // in the container's frame
  float maTimes[kMaxPoints];

 private:
  u32 Param(u32 at) const;
  V_t WorldPoint(int i) const;
  // The nearest point of the path: its segment, time and world point; the squared
  // distance (kNoDistance without points).
  float Closest(const V_t& p, int* segment, float* parameter, V_t* at) const;
  // The world direction of segment i (from point i to i + 1), unit; (0, 0, 1) without one.
  V_t SegmentDir(int i) const;
  // The end's ledge direction: horizontal, pointing past the end.
  V_t LedgeDir(bool start) const;
  // The live joined paths that are on, start list first; at most max.
  int Joined(SplinePathComponent** out, int max) const;
};

class SplinePathComponentFactory : public ComponentFactory {
 public:
  // Pre-registers the factory.
  SplinePathComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};
