#include "components/presentation/cutscenecomponents.h"

#include <algorithm>

#include "objects/componentcontainer.h"

int CutsceneComponent::GetCameras(CameraComponent** out, int max) const {
  const int n = std::max(0, std::min({max, mNumCameras, kMaxListed}));
  for (int i = 0; i < n; ++i) out[i] = mapCameras[i];
  return n;
}

void CutsceneComponent::SendFinishedMessage() {
  ++mFinishedMessages;
  mFinished = 1;
  if (mpContainer && mFinishedMsg) mpContainer->SendMsg(mFinishedMsg, 0);
}
