// Objects that persons use, ride and fight over: interactions
// (components/gameplay/interactcomponent.h), struggles (strugglecomponent.h), zip lines
// (ziplinecomponent.h), swing ropes (swingropecomponent.h) and grapple targets
// (grappletargetcomponent.h). Gathered for the person's states.
#pragma once
#include "anim/animtrack.h"
#include "components/gameplay/grappletargetcomponent.h"
#include "components/gameplay/interactcomponent.h"
#include "components/gameplay/strugglecomponent.h"
#include "components/gameplay/swingropecomponent.h"
#include "components/gameplay/ziplinecomponent.h"
#include "core/qornmath.h"
#include "objects/component.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"
