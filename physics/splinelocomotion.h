// The non-physical mover that carries a person along a path laid in the level: the
// position track of a placed object (a rom instance). The person slides along the
// track's time forwards or backwards as its wanted velocity points along or against the
// path, and falls onto the path under its own vertical speed when it is above it.
// Nothing is put into the physics world.
#pragma once
#include "core/qornmath.h"
#include "core/types.h"
#include "physics/locomotion.h"

struct AnimTrack;
class PersonSim;
class RomInstanceStr;

class SplineLocoMotion : public LocoMotion {
 public:
  static constexpr float kGravity = 19.6f;
  static constexpr float kDeadBand = 0.4f;        // wanted speed along the path below this stands
  static constexpr float kHitGroundHeight = 0.15f;

  // The engine's shared zero vector: the velocity this mover reports.
  static const V_t* m_zerovec;

  // Starts the person at the path's first key. A rom instance that is unknown, not yet
  // resolved or without a usable position track leaves the person where it is, without
  // a path, with a console line.
  SplineLocoMotion(PersonSim* person, int romInstance);
  // Gives the rom instance's stream entry back.
  ~SplineLocoMotion() override;
  SplineLocoMotion(const SplineLocoMotion&) = delete;
  SplineLocoMotion& operator=(const SplineLocoMotion&) = delete;

  int GetMotionType() override { return 1; }
  int SetCrouch(int) override { return 0; }
  V_t* GetDirection() override;
  V_t* GetVelocity() override { return const_cast<V_t*>(m_zerovec); }
  // Only the vertical part counts.
  void IncrVelChange(const V_t* v) override { mVertChange += v->y; }
  void UpdateMotion(float dt) override;
  void CalcNewPosition(float dt) override;
  int IsInAir(float minTime, float minHeight) override;
  int IsHitGround() override;
  int SwapPhantomShape(hkShape*, const hkVector4&) override { return 1; }

  float mTime = 0.0f;  // on the track, in ticks
  AnimTrack* mpTrack = nullptr;
  float mStartTime = 0.0f;
  float mEndTime = 0.0f;
  u16 mCursor = 0;
  PersonSim* mpPerson;
  Mtx_t mMtx;  // the rom instance's placement
  float mVertSpeed = 0.0f;
  float mVertChange = 0.0f;

 private:
  // The placed track point at the time.
  V_t PathPoint(float time);
  // The track's derivative at the time (at most the end of the last segment), turned
  // into the world by the placement.
  V_t PathDerivative(float time);

  RomInstanceStr* mpEntry = nullptr;  // held while the track is used
};

// Null when the allocation fails.
LocoMotion* CreateSplineLocoMotion(PersonSim* person, int romInstance);
