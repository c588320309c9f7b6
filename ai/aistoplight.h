// Traffic lights: timed cycles of states read from "aistoplight" descriptors. A state says
// which lanes of an intersection are open (car lanes from one side to another, and the
// pedestrian crossings) and which messages the lamps of the intersection receive.
// AiStopLightMgr runs one cycle per descriptor; intersections of the road map read the current
// state of their light through its state slot; TrafficLightMgrComponent sits on the object
// that groups the lamps of one light and hands the state's messages to its children whenever
// the state changes.
//
// Main thread only.
#pragma once
#include "ai/aiclassdesc.h"
#include "core/bigendian.h"
#include "core/types.h"
#include "objects/component.h"

// One state of a light, as stored in the descriptor record (big-endian).
struct AiStopLightState {
  static constexpr int kNumMessages = 25;
  be_f32 duration;                 // "time", seconds
  be_u32 openLanes;                // "openlanes": bit per lane (IntersectionLane_Add)
  be_u32 messages[kNumMessages];  // "message", "message2" ... "message25"; 0 when absent
  u8 reserved[4];
};
static_assert(sizeof(AiStopLightState) == 112);

// The "aistoplight" record.
struct AiStopLightDesc {
  static constexpr u32 kMaxStates = 32;
  be_u32 key;        // CRC of the "type" text: the light's key
  be_u32 numStates;  // 0 to 32
  AiStopLightState states[kMaxStates];
};
static_assert(sizeof(AiStopLightDesc) == kAiStopLightDescSize);

// The lane bit of an unknown lane name; no lane reads it.
constexpr u32 kIntersectionLaneUnknown = 1u << 25;

// The open-lane mask of a lane list: names split at '|' and ' ', each "ab" with digits 1 to 5
// giving bit 5 (a - 1) + (b - 1) (a car lane from side a - 1 to side b - 1, or the crossing of
// corner a - 1 when a = b); a name that is none of them gives kIntersectionLaneUnknown.
u32 IntersectionLane_Add(const char* list);

class AiStopLightMgr {
 public:
  // The current-state slot of a light: its key and its current state.
  struct Slot {
    be_u32 key;
    be_ptr<AiStopLightState> state;
  };
  static_assert(sizeof(Slot) == 8);

  // Makes the manager once, with a light for every "aistoplight" descriptor known now, each in
  // its state 0. A later call does nothing.
  static void Create();
  static void Destroy();
  // Each light's time runs down by dt; a light whose time left goes below 0 moves to its next
  // state, the overshoot carried over (one change a light a frame).
  static void Update(float dt);
  // The address of the current-state pointer of the first light with this key, or null. It
  // stays valid while the manager exists: holders read the current state through it.
  static be_ptr<AiStopLightState>* GetCurrentState(u32 key);

  static AiStopLightMgr* spAiStopLightMgr;

  int mNumLights = 0;
  f32* mpTimeLeft = nullptr;
  u32* mpStateIndex = nullptr;
  AiStopLightDesc** mppDescs = nullptr;  // the records, in the registry
  Slot* mpSlots = nullptr;  // in console memory: holders may keep their guest addresses

 private:
  AiStopLightMgr() = default;
  ~AiStopLightMgr();
  bool Allocate(int n);
};

// Hands its light's state messages to its container's children whenever the state changes.
class TrafficLightMgrComponent : public Component {
 public:
  static constexpr int kType = (int)0xA1B9F237;
  static constexpr u32 kParamBytes = 4;
  static constexpr int kNumParams = 1;

  // params: a block of kParamBytes to copy, or null for zeros.
  TrafficLightMgrComponent(int name, ComponentContainer* container, const void* params);
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override {}
  void Update(float dt) override;

  // The light's key ("type").
  u32 Key() const { return be_load<u32>(mParams); }

  u8 mParams[kParamBytes];
  const AiStopLightState* mpLastState = nullptr;  // the state last handed on; not owned
};

class TrafficLightMgrComponentFactory : public ComponentFactory {
 public:
  TrafficLightMgrComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};
