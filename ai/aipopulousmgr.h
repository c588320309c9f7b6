// The ambient crowd and traffic. Until it is built there is no crowd: the manager's life
// and frame are only recorded (AiCallRecord), it keeps the counts of its crowd agents that
// the agent pool lowers and the numbers the zones and scripts want (targets at most 30,
// the fare rate), and it never takes an agent back onto a dummy.
#pragma once
#include "core/types.h"

class AiNpc;

class AiPopulousMgr {
 public:
  static void Create();
  static void Destroy();
  static void Update(float dt);
  // 1 when the crowd moved the agent onto one of its dummies near the camera (never yet).
  static int BeamAi2AiDummy(AiNpc* agent);
  // A crowd agent of the population kind (1 pedestrian, 2 fare, 3 car) went away.
  static void LowerCount(int kind);
  // The wanted numbers of pedestrians, fares and cars (each at most kMaxTarget; nothing
  // without a manager).
  static void SetTargetPeds(int n);
  static void SetTargetFares(int n);
  static void SetTargetCars(int n);

  static constexpr int kMaxTarget = 30;

  static AiPopulousMgr* spAiPopulousMgr;  // null while no level runs

  u8 mPedestrians = 0;
  u8 mFares = 0;
  u8 mCars = 0;
  u8 mTargetPeds = 0;
  u8 mTargetFares = 0;
  u8 mTargetCars = 0;
  f32 mFareRate = 0.0f;  // the pedestrian-set zone of the player's person sets it
};
