// Driving the HOME-button menu in run-loop tests: the menu library made without resource
// files (its built-in layout), and remote buttons held through the pad stand-in.
#pragma once
#include <cstdint>

#include "core/wii_hbm.h"
#include "platform/pad/padhost.h"

namespace homemenu {

// The six resource files "arrive" empty: the library is created with its built-in layout.
inline void CreateWithoutFiles() {
  for (u32 id = 1; id <= HBMmgr::kFiles; ++id)
    HBMmgr::HBMLoadFileCB(nullptr, nullptr, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(id)));
}

// What the game flow does once its start-up is done, with the menu enabled.
inline void ReadyAndEnabled() {
  HBMmgr::SetHomeMenuReady(1, 0xDC7439E7);
  HBMmgr::SetHomeMenuEnable(1);
}

// The remote on the channel holds exactly these buttons from now on.
inline void Hold(s32 channel, u32 buttons) {
  PadHostState s = PadHost_GetState(channel);
  s.buttons = buttons;
  PadHost_SetState(channel, s);
}

}  // namespace homemenu
