#include "components/presentation/rumblecomponent.h"

float RumbleComponent::CalculateRumbleStrength(const V_t*) { return mStrength; }
