// Mirror zones, so far what persons ask of them: the plane a person inside is mirrored in.
#pragma once
#include "core/qornmath.h"
#include "objects/component.h"

class MirrorZoneComponent : public Component {
 public:
  V_t mNormal = {0, 1, 0};
  V_t mPoint = {0, 0, 0};
};
