// Spline paths ("splinepath"): curves placed in the level along which a hanging person
// moves, the ledges the hero grabs and shimmies along. The curve is the position track
// that the object's rom instance carries (its path entry), in the object's frame. Splines
// form a network: each names the objects of the splines joined at its start and at its
// end. A spline's start or end can be marked as a ledge end that a person grabs.
//
// Points are world points; tangents and ledge directions are derivatives of the track in
// the spline's own frame (not turned by the object); times are the track's key times.
// A spline that is off takes no part in the searches but still answers for itself.
//
// Main thread only.
#pragma once
#include "core/qornmath.h"
#include "objects/component.h"

struct AnimTrack;
struct ComponentListHeader;

class SplinePathComponent : public Component {
 public:
  static constexpr int kType = (int)0xDE01EBFE;  // "splinepath"
  static constexpr u32 kParamBytes = 28;
  static constexpr int kNumParams = 7;
  // Parameter keys and where they lie in the block (big-endian).
  static constexpr u32 kKeyOnAtReset = 0x28A5A514, kAtOnAtReset = 0;
  static constexpr u32 kKeyOnMsg = 0x8B630753, kAtOnMsg = 4;
  static constexpr u32 kKeyOffMsg = 0xD14A8998, kAtOffMsg = 8;
  static constexpr u32 kKeyStartLinks = 0xAE72A393, kAtStartLinks = 12;  // list of object names
  static constexpr u32 kKeyEndLinks = 0xD2F554E3, kAtEndLinks = 16;
  static constexpr u32 kKeyStartLedge = 0x91C25719, kAtStartLedge = 20;
  static constexpr u32 kKeyEndLedge = 0x3AD6EE2E, kAtEndLedge = 24;
  // Flag bits (the saved word).
  static constexpr u16 kFlagOn = 1, kFlagDebug = 2;
  static constexpr u32 kDebugBin = 6;
  // The distance of a spline without a path: farther than any search looks.
  static constexpr float kNoDistance = 1.0e30f;

  // params: a block of kParamBytes to copy, or null for zeros.
  SplinePathComponent(int name, ComponentContainer* container, const void* params);

  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  // The on bit from parameter 1 (the other bits cleared); the path from the rom instance.
  void Init() override;
  // With the debug bit, queues the (empty) debug drawing.
  void Update(float dt) override;
  // The on message sets the on bit; then the off message clears it.
  void Message(int msg) override;
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // The world point at the time.
  void GetPosVec(float t, V_t* out, unsigned short cursor = 0);
  // The unit tangent at the time, in the spline's own frame.
  void GetSplineTangent(V_t* out, float t, unsigned short& cursor);
  // Moves p onto the spline (its closest point) and gives the time there. Without a path
  // p stays and the time is 0.
  float GetSplinePosition(V_t* p, unsigned short& cursor);
  // The squared distance that the closest-point search reports (kNoDistance without a path).
  float GetDistanceToSpline(const V_t& p);
  // The spline of the network that a person at p hangs from: the lowest one not more
  // than 0.15 above p near the caller's cursor, else along the joined splines of the
  // nearer end; null only when this one is off and no joined spline answers.
  SplinePathComponent* FindNearestSpline(const V_t* p, unsigned short& cursor, float& t, V_t* outPos);
  // The ledge end that p holds: the start when it is a ledge within 1 m across, else the
  // end; the direction points away from the spline past that end.
  void GetLedgePosition(const V_t& p, V_t& outPos, V_t& outDir, float unused);
  // The first grabbable ledge end within the radius of p: this spline's own (unless
  // skipOwn; none while p is within 0.15 of its height), then those of the joined splines.
  SplinePathComponent* TestLedgeGrab(const V_t& p, V_t& outPos, V_t& outDir, float radius, int skipOwn);
  void RenderDebug(float, float, float, float) {}
  static void RenderCB(void*) {}
  // Draws the splines of a list (a guest address, as the link parameters hold) as line
  // strips of 16 points, purple when on and red when off.
  void PrintConnections(u32 list);

  float GetStart() const;
  float GetStop() const;
  int IsOn() const { return (mFlags & kFlagOn) != 0; }
  const AnimTrack* GetPath() const { return mpPath; }

  u8 mParams[kParamBytes];
  const AnimTrack* mpPath = nullptr;
  u16 mFlags = 0;

 private:
  u32 Param(u32 at) const;
  const Mtx_t& WorldMtx() const;
  V_t ToLocal(const V_t& p) const;
  // The world point at the time; false (nothing written) without a path.
  bool WorldAt(float t, V_t* out, unsigned short cursor = 0);
  // The normalised derivative at the time (own frame); (0, 0, 1) without a path.
  V_t Tangent(float t, unsigned short& cursor);
  V_t Tangent(float t);
  // The live spline of a list entry, or null.
  static SplinePathComponent* Joined(u32 name);
  // Tests the spline's ledge ends against p; true with the end's point and direction.
  bool LedgeEnd(const V_t& p, float radius, V_t& outPos, V_t& outDir);
};

class SplinePathComponentFactory : public ComponentFactory {
 public:
  // Pre-registers the factory.
  SplinePathComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};
