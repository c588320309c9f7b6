// The world's sky dome: made by name for the mission's script or the title world's record, and
// named when it cannot be seen: a mesh on no disc file, or one that the camera's clip planes
// cut away. Either leaves the whole sky black, so each gets a line naming who asked for it.
#include <cstdio>

#include "core/qorncrc32.h"
#include "core/reversecrc32mgr.h"
#include "game/unittestgame.h"
#include "platform/os/os.h"
#include "render/camera.h"
#include "render/skydome.h"
#include "resources/mesh3dstr.h"
#include "resources/streammgr.h"

namespace {

const char* NameText(u32 crc) { return Corvanth::ReverseCrc32Mgr::Instance()->Get(Corvanth::Crc32::FromValue(crc)); }

}  // namespace

void UTGame::ChangeSkyDome(u32 name, const char* owner) {
  delete mpSkyDome;
  mpSkyDome = name ? new Skydome(name) : nullptr;
  mSkyDomeName = name;
  mSkyDomeReported = false;
  std::snprintf(macSkyDomeOwner, sizeof macSkyDomeOwner, "%s", owner ? owner : "");
  if (mpSkyDome && !mpSkyDome->mpMesh)
    OSReport("UTGame: sky dome '%s' of %s is on no disc file of the level, the sky stays black\n", NameText(name),
             macSkyDomeOwner);
}

void UTGame::CheckSkyDome(const Cam* cam) {
  if (!mpSkyDome || mSkyDomeReported) return;
  f32 inner, outer;
  if (!cam || !mpSkyDome->Reach(&inner, &outer)) return;
  const char* fault = Skydome_ReachFault(inner, outer, cam->nearZ, cam->farZ);
  if (!fault) return;
  mSkyDomeReported = true;
  OSReport("UTGame: sky dome '%s' of %s (%s): its mesh lies from %g to %g round the eye and %s (the camera sees from "
           "%g to %g; a sky lies from %g to below %g), the sky is cut away\n",
           NameText(mSkyDomeName), macSkyDomeOwner, StreamMgr::FileName(mpSkyDome->mpMesh->GetFile()), inner, outer,
           fault, cam->nearZ, cam->farZ, kSkydomeNearFactor * cam->nearZ, cam->farZ);
}
