// One computer-driven agent (so far what the persons and the person manager need of it:
// taking a person as its body, the movement constraint it puts on that person, the death
// notice and giving the person back). Its perception, goals and plans are not built yet.
#pragma once
#include "ai/aispatialreader.h"
#include "core/qornisect.h"
#include "core/qornmath.h"
#include "core/types.h"

class Mission;
class PersonSim;

class AiNpc : public AiSpatialReader {
 public:
  // Agent flags.
  enum : u32 {
    kFlagDeathNoted = 0x1,  // the body died: the agent is about to fade away
    kFlagReevaluate = 0x2,  // choose the goals afresh
  };

  AiNpc() : AiSpatialReader(kKindAgent) {}

  // What the grid sees of the agent: its body's position, velocity and ball radius (none
  // and 0 without a body).
  const V_t* GetPosition() const override;
  const V_t* GetVelocity() const override;
  f32 GetRadius() const override;

  // Binds the person as the agent's body: locks it, names it with the agent's id, puts
  // the agent's constraint on its moves, lets the agent supply its ground, and shows it
  // (alpha 1.0) or hides it (0.0, startInvisible).
  void PersonUse(PersonSim* person, int startInvisible);
  // The share of the move to dest that stays in the agent's walkable sector (1.0: all of
  // it). Without an AI map every move is allowed.
  static float PersonSimConstraintCB(PersonSim* person, const V_t* dest);
  // Once a frame: notices the death of its body.
  void Update(int lod, float dt);
  // Ties the agent to the mission that made it.
  void AddMission(Mission* mission);
  // Gives the body back to the person manager and clears the agent.
  void Remove();
  // The walking-map sector at the position: the ground plane of a new sector, and the
  // walls around the agent recomputed in any case.
  void CheckMapSector(const V_t* pos);

  u32 mId = 0;
  PersonSim* mpPerson = nullptr;
  u32 mFlags = 0;
  float mDeathTimer = 0.0f;  // time since the body's death was noticed
  Mission* mpMission = nullptr;
  int mInUse = 0;
  unsigned int mMapSector = 0;
  Plane mGndPlane = {{0.0f, 1.0f, 0.0f}, 0.0f};
};
