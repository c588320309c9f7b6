// The trigger manager's moving spheres (listeners) as the gameplay components reach them.
//
// The trigger manager lies above the object model and these components: it hands its
// calls over (GameplayTriggerListeners_SetCalls) when it is made, and they stay valid for
// the program's life. Without them (no trigger manager) a component has no listener.
//
// Main thread only.
#pragma once
#include "core/qornmath.h"
#include "core/types.h"

class TriggerComponent;
struct TriggerListener;

struct GameplayTriggerListenerCalls {
  // A listener outside the trigger broadphase, or null (with a console line) when none is
  // free. The callbacks get the trigger entered or left and the user pointer.
  TriggerListener* (*create)(const V_t* pos, float radius, void (*enter)(TriggerComponent* trigger, void* user),
                             void (*exit)(TriggerComponent* trigger, void* user), void* user);
  // Out of the broadphase (exit callbacks) and back to the pool.
  void (*destroy)(TriggerListener* listener);
  // Into (out of) the broadphase, with the enter (exit) callbacks at once.
  void (*add)(TriggerListener* listener);
  void (*remove)(TriggerListener* listener);
  // Its one mask, brought into the broadphase's copy (exits and enters at once).
  void (*setMask)(TriggerListener* listener, u32 mask);
  // Its centre; its box follows when it is in the broadphase (the pairs change at the
  // manager's next update).
  void (*moveTo)(TriggerListener* listener, const V_t* pos);
  // A trigger's centre.
  V_t (*triggerCentre)(const TriggerComponent* trigger);
};

// The calls, or null before the trigger manager handed them over.
const GameplayTriggerListenerCalls* GameplayTriggerListeners();
void GameplayTriggerListeners_SetCalls(const GameplayTriggerListenerCalls* calls);
