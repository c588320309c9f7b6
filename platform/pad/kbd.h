// Keyboard reading stand-in: a state byte for each of 256 key codes and the code of the
// key press of the current frame.
//
// Key codes: 8 backspace, 9 tab, 13 return, 32 to 126 the printable characters as
// typed (shift and layout applied), 228 to 231 the left, up, right and down arrows. A key that is
// down has KBD_KEY_HELD in its state (printable characters by their unshifted code,
// 96 for the key left of 1); the frame's press, a new press or a repeat step of a held
// key, has KBD_KEY_PRESSED and is the last key code. Presses that arrive faster than
// frames wait their turn, one a frame, so none is lost.
//
// Read once a frame on the main thread. A recorded session carries what was read, and
// its replay reads it back (see padhost.h).
#pragma once
#include "core/types.h"

constexpr u8 KBD_KEY_PRESSED = 0x08;
constexpr u8 KBD_KEY_HELD = 0x04;

constexpr u8 KBD_BACKSPACE = 8;
constexpr u8 KBD_TAB = 9;
constexpr u8 KBD_RETURN = 13;
constexpr u8 KBD_LEFT = 228;
constexpr u8 KBD_UP = 229;
constexpr u8 KBD_RIGHT = 230;
constexpr u8 KBD_DOWN = 231;

constexpr int KBD_NUM_KEYS = 256;

// Copies this frame's key states into keys (KBD_NUM_KEYS bytes) and the frame's press
// into lastKey (0 when no key was pressed).
void KBDRead(u8* keys, u8* lastKey);
