#include "game/timescale.h"

#include "components/presentation/cameracomponent.h"
#include "platform/os/os.h"
#include "player/camerarail.h"
#include "script/dscriptmgr.h"
#include "script/vm.h"

float TimeScale::mvMultiplier = 1.0f;
float TimeScale::mvUnscaledDelta = 0.0f;

namespace {
// The rail camera keeps moving while the world is frozen.
[[maybe_unused]] const bool sRailCameraTime = (CameraRail_pTimeScale = &TimeScale::mvMultiplier,
                                               CameraRail_pUnscaledDelta = &TimeScale::mvUnscaledDelta, true);
// So do the authored cameras, whose note tracks change the time scale.
[[maybe_unused]] const bool sCameraTime = (CameraComponent_pTimeScale = &TimeScale::mvMultiplier,
                                           CameraComponent_pUnscaledDelta = &TimeScale::mvUnscaledDelta,
                                           CameraComponent_pSetTimeScale = &TimeScale::SetDeltaMultiplier, true);
}  // namespace

void TimeScale::SetDeltaMultiplier(float value) {
  if (value == -1.0f)
    mvMultiplier = 0.0f;
  else if (value > 0.0f)
    mvMultiplier = value;
  else
    mvMultiplier = 1.0f;
}

void TimeScale::RegisterNomvexFunctions() {
  if (DScriptMgr::IsCreated())
    DScriptMgr::AddFunction("timescale_set", 1, DSet, nullptr);
  else
    OSReport("TimeScale::RegisterNomvexFunctions - no script manager\n");
}

void TimeScale::DSet(int nargs, int result) {
  // Called as a function the number is the only argument; called as a method it follows
  // the table.
  const VM::VarType* arg = nargs >= 1 ? &VM::mpStack[nargs - 1] : nullptr;
  if (arg && arg->type == VM::TYPE_NUMBER)
    SetDeltaMultiplier(VM::GetNumber(arg));
  else
    VM::Error("*** TimeScale::DSet - Error, syntax is timescale:set(number)\n");
  VM::ReturnNil(result);
}
