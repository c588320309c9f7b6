// The movement integrator of a person: turns the velocities the person's states choose
// into positions. Implementations: HavokLocoMotion (a character proxy, or a rigid body,
// in the physics world), the proxy held to a spline and a non-physical spline mover.
//
// The operations keep their slot order; the base's answers below are what an
// implementation that has no use for an operation gives.
#pragma once
#include "core/qornmath.h"
#include "platform/physkit/hkbase.h"

class hkRigidBody;
class hkShape;
class hkShapePhantom;

class LocoMotion {
 public:
  virtual ~LocoMotion() = default;
  virtual void Destroy() {}
  // 0 a physical mover, 1 a spline mover.
  virtual int GetMotionType() { return 0; }
  // Builds the physical representation; physical: whether it enters the world now.
  virtual void InitPhysical(int /*physical*/) {}
  virtual void SetPhysical(int /*physical*/) {}
  virtual void SetPhysicalInternal(int /*on*/) {}
  virtual void ProcessPhysicalStateChange() {}
  virtual hkRigidBody* GetRigidBody() { return nullptr; }
  virtual hkShapePhantom* GetPhantomShape() { return nullptr; }
  // 1 when the shape is as asked.
  virtual int SetCrouch(int /*crouch*/) { return 0; }
  // The direction the person moves along.
  virtual V_t* GetDirection() = 0;
  virtual void SetPosition(V_t* /*position*/) {}
  virtual V_t* GetVelocity() = 0;
  virtual void SetProxyVelocity(V_t* /*velocity*/) {}
  virtual void SetVelocity(V_t* /*velocity*/) {}
  virtual void SetVelChange(V_t* /*change*/) {}
  virtual void ClearVelocity() {}
  virtual void IncrVelocity(const V_t* /*add*/) {}
  // Added once by the next CalcNewPosition.
  virtual void IncrVelChange(const V_t* add) = 0;
  virtual void CalcIdleAcc() {}
  virtual void CalcClimbIdleAcc() {}
  virtual void CalcMoveAcc(const V_t* /*wanted*/) {}
  // wanted may be null.
  virtual void CalcAirAcc(const V_t* /*wanted*/) {}
  // Copies the result of the last step into the person.
  virtual void UpdateMotion(float dt) = 0;
  // Hands the velocity on for the next step.
  virtual void CalcNewPosition(float dt) = 0;
  virtual int IsInAir(float minTime, float minHeight) = 0;
  virtual int IsHitGround() = 0;
  virtual void CheckSupport(float /*dt*/) {}
  virtual void Beam(V_t* /*position*/) {}
  virtual void Freeze() {}
  // 1 when the new shape was taken.
  virtual int SwapPhantomShape(hkShape* /*shape*/, const hkVector4& /*position*/) { return 1; }
  virtual void RotatePhantomShape(const hkRotation& /*rotation*/, const hkVector4& /*position*/) {}
  virtual void RenderShape() {}
  virtual void RenderDebug(float, float, float, float) {}
};
