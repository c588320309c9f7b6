// The road actions of the agents' plans: walking along sidewalks and across intersections,
// and driving along roads to a target (getting into, out of and stopping vehicles is in
// ai/actionsvehicle.h).
//
// So far placeholders: each keeps what it was built with and, when it runs, reports 4 (the
// plan fails, its goal is not barred).
#pragma once
#include "ai/actionbase.h"
#include "ai/aiworlddb.h"

class AiNpc;

// What a road action was built with.
class ActionRoadPlaceholder : public ActionBase {
 public:
  ActionRoadPlaceholder(AiNpcVariables* vars, AiWorldDbEntry* entry = nullptr, const V_t* position = nullptr)
      : ActionBase(vars), mpEntry(entry), mPos(position ? *position : V_t{0, 0, 0}) {
    if (mpEntry) mpEntry->Lock();
  }
  ~ActionRoadPlaceholder() override { ActionUtilsReleaseEntry(&mpEntry); }
  int Update() override { return kActionFailed; }

  AiWorldDbEntry* mpEntry;
  V_t mPos;
  f32 maValues[3] = {};
  u32 maRaw[3] = {};
};

// Walks the intersection the agent stands on.
class ActionWalkIntersection : public ActionRoadPlaceholder {
 public:
  ActionWalkIntersection(AiNpcVariables* vars, float speed) : ActionRoadPlaceholder(vars) { maValues[0] = speed; }
};

// Walks along the sidewalk of the section the agent stands on.
class ActionWalkRoad : public ActionRoadPlaceholder {
 public:
  ActionWalkRoad(AiNpcVariables* vars, float speed) : ActionRoadPlaceholder(vars) { maValues[0] = speed; }
};

// Walks the section from where the entry stands.
class MovWalkSectionFrom : public ActionRoadPlaceholder {
 public:
  MovWalkSectionFrom(AiNpcVariables* vars, AiWorldDbEntry* entry, float speed, float third)
      : ActionRoadPlaceholder(vars, entry) {
    maValues[0] = speed;
    maValues[1] = third;
  }
};

// Drives the agent's vehicle to an entry or a position (speeds in units a second).
class MovDriveTo : public ActionRoadPlaceholder {
 public:
  MovDriveTo(AiNpc* agent, AiNpcVariables* vars, AiWorldDbEntry* entry, float speed, float second, u32 flags)
      : ActionRoadPlaceholder(vars, entry), mpAgent(agent) {
    Keep(speed, second, flags);
  }
  MovDriveTo(AiNpc* agent, AiNpcVariables* vars, const V_t* position, float speed, float second, u32 flags)
      : ActionRoadPlaceholder(vars, nullptr, position), mpAgent(agent) {
    Keep(speed, second, flags);
  }
  AiNpc* mpAgent;

 private:
  void Keep(float speed, float second, u32 flags) {
    maValues[0] = speed;
    maValues[1] = second;
    maRaw[0] = flags;
  }
};

// Drives along the section the agent's vehicle is on.
class ActionDriveSection : public ActionRoadPlaceholder {
 public:
  using ActionRoadPlaceholder::ActionRoadPlaceholder;
};
