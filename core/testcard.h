// The renderer's test card as a named root.
#pragma once
#include "game/unittestmgr.h"

UnittestRoot* TestCard_Root();
