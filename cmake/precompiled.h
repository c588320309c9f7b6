// The headers most of the engine's sources include, compiled once for the whole test build
// (cmake/Precompiled.cmake) instead of once for each source. Every source still includes what
// it uses itself: the builds without this header (the game's own, with GCC) check that.
#pragma once

#include "cmake/precompiledstd.h"

#include "anim/character.h"
#include "components/gameplay/physicalcomponents.h"
#include "components/gameplay/zonecomponent.h"
#include "core/bigendian.h"
#include "core/compiledform.h"
#include "core/guest.h"
#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "core/qornisect.h"
#include "core/qornmath.h"
#include "core/reversecrc32mgr.h"
#include "core/types.h"
#include "objects/component.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "person/personsim.h"
#include "physics/havokphysics.h"
#include "platform/os/consolemem.h"
#include "platform/os/os.h"
#include "platform/os/osthread.h"
#include "platform/physkit/hkworld.h"
#include "render/gl.h"
#include "script/dscriptmgr.h"
#include "script/vm.h"
#include "sound/soundmgr.h"
