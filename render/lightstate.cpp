#include "render/lightstate.h"

// Until the light manager lands: the position is kept, no light is chosen or loaded.
LightState::LightState() = default;
LightState::~LightState() = default;
void LightState::Update(const V_t* position, float) {
  if (position) mPosition = *position;
}
void LightState::Render() {}
