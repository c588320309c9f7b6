// The script classes of gameplay components that a level lets go of at its end.
#pragma once
#include "components/gameplay/healthcomponent.h"
#include "components/gameplay/menucomponent.h"
#include "components/gameplay/pushboxcomponent.h"
#include "components/gameplay/heatcomponent.h"
