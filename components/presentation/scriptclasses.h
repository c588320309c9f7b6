// The script classes of presentation components that the game flow sets up and lets go of.
#pragma once
#include "components/presentation/paramparticlescomponent.h"
#include "components/presentation/uvscrollcomponent.h"
