// A camera rail laid out in the level ("railcamera"): the path track of the object's rom
// instance, in the object's own space. The player's rail camera asks it for the rail point
// closest to the player, for the point at a fraction of the rail and for the rail time
// closest to the player. The rail keeps a current rail time (ticks) that glides towards the
// last requested target time at the rate parameter, so the camera slides along the rail.
//
// Times: -1 means not set; the first query after the on message (or a reset) puts the
// current time straight onto its target. GetPositionAtTime stores the bare fraction it is
// given as both times when they are unset (the rail camera's offset query reads it so).
//
// A rail without a track (none, or one refused by the track check) answers nothing: the
// queries leave their output alone and return 0.
//
// Saved form (4 bytes, big-endian): the active word.
//
// Main thread only.
#pragma once
#include "core/qornmath.h"
#include "objects/component.h"

struct AnimTrack;

class RailCameraComponent : public Component {
 public:
  static constexpr int kType = (int)0x53427A93;  // "railcamera"
  static constexpr u32 kParamBytes = 28;
  static constexpr int kNumParams = 7;
  static constexpr int kPersistBytes = 4;
  // Parameter words: active after a reset, on and off messages, two stored floats, the
  // rate (rail ticks a second) at which the current time follows the target time, and the
  // rail length the rail camera's offsets use.
  enum : u32 { kActive = 0, kOnMsg = 4, kOffMsg = 8, kRate = 20, kLength = 24 };

  RailCameraComponent(int name, ComponentContainer* container, const void* params);
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  // Takes the track. A follow rate of 0 is said (the camera point stays where it lands); one
  // below 0 or no number is said and 0 taken.
  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  int PersistenceSize() override { return kPersistBytes; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // The world point at the current time, after the target time became the rail time
  // closest to point.
  void GetClosestPosition(V_t* out, const V_t* point);
  // The same target, then the current time as a fraction of the track's duration (0 for a
  // track of no duration).
  float GetClosestTime(const V_t* point);
  // The world point at fraction x the duration.
  void GetPositionAtTime(V_t* out, float fraction);
  // The rail time closest to the world point and its squared distance; 0 when nothing was
  // measured.
  int FindClosestPoint(const V_t* point, float* time, float* distance);
  // The world point at the time (ticks) with the key cursor; 0 without a track.
  int CalcPosition(float* time, unsigned short* cursor, V_t* out);
  // Last key time less the first; 0 without a track.
  float GetDuration() const;
  // The rail length parameter.
  float GetLength() const;
  // Forgets the times: the next query starts afresh (the rail camera's "reset").
  void ResetTimes() { mCurrentTime = mTargetTime = -1.0f; }

  u8 mParams[kParamBytes];
  const AnimTrack* mpTrack = nullptr;
  u16 mCursor = 0;
  s32 mActive = 0;
  f32 mCurrentTime = -1.0f;  // ticks; -1: not set yet
  f32 mTargetTime = -1.0f;

 private:
  void Restart();
  // The target becomes the closest rail time; an unset current time takes it at once.
  void Target(const V_t* point);
};

class RailCameraComponentFactory : public ComponentFactory {
 public:
  RailCameraComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};
