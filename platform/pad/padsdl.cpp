// Live remotes from SDL2 input.
//
// Channel 0: the keyboard, the mouse and the first game pad together.
//   keyboard: arrows = cross key, Space or X = A, Left Shift = B, Enter = PLUS,
//             Backspace = MINUS, 1 and 2 = buttons 1 and 2, H = HOME, Z and C = the
//             Nunchuk's Z and C, W A S D = the Nunchuk stick, Q = shake the remote,
//             E = shake the Nunchuk, N = plug the Nunchuk in or out; motions: I = flick
//             the remote up, J = towards -x, L = towards +x, U = flick the Nunchuk
//             towards -x, O = towards +x, K = jolt the remote, M = jolt the Nunchuk
//   mouse: the pointer (while it is over the window), its x also tilting the remote;
//          left button = A, right button = B
//   game pad: A = A, B = B, X = 1, Y = 2, Start = PLUS, Back = MINUS, Guide = HOME,
//             D-pad = cross key, left stick = Nunchuk stick, left shoulder = C,
//             left trigger = Z, right shoulder = shake the remote, right stick x = tilt;
//             right trigger = flick the remote (towards the side the right stick leans,
//             else up), right stick press = jolt the remote, left stick press = flick the
//             Nunchuk towards the side the left stick leans, else jolt it; rumble = the motor
// Channels 1 to 3: further game pads, one each, plugged in and out with the pad.
// Console buttons: the window's close button is the power button, F5 the reset button.
// Keyboard (kbd.h): Backspace, Tab, Return (also the keypad's), Up and Down go down and
// repeat as themselves; printable characters come from SDL's text input.
#include <SDL.h>

#include <atomic>
#include <cmath>

#include "platform/os/os.h"
#include "platform/os/osreset.h"
#include "platform/pad/kbd.h"
#include "platform/pad/padinternal.h"

namespace PadInternal {
namespace {

bool gOpen = false;
std::atomic<bool> gKeyboardTyping{false};
bool gNunchuk = true;
SDL_GameController* gPads[KPAD_MAX_CHANNELS] = {};  // pad of each channel (channel 0: the first pad)
// The pad's motion controls held at the last poll: right trigger, right stick, left stick.
bool gMotionHeld[KPAD_MAX_CHANNELS][3] = {};

// The tilt of a full turn of the mouse across the window or of the right stick.
constexpr f32 kMaxTilt = 0.7853982f;  // 45 degrees

// The motion of a key, or kPadGestureCount for none.
PadGesture KeyGesture(SDL_Scancode key) {
  switch (key) {
    case SDL_SCANCODE_I:
      return kPadFlickUp;
    case SDL_SCANCODE_J:
      return kPadFlickNegativeX;
    case SDL_SCANCODE_L:
      return kPadFlickPositiveX;
    case SDL_SCANCODE_U:
      return kPadDodgeNegativeX;
    case SDL_SCANCODE_O:
      return kPadDodgePositiveX;
    case SDL_SCANCODE_K:
      return kPadJoltRemote;
    case SDL_SCANCODE_M:
      return kPadJoltNunchuk;
    default:
      return kPadGestureCount;
  }
}

int ChannelOf(SDL_JoystickID id) {
  for (int c = 0; c < KPAD_MAX_CHANNELS; ++c)
    if (gPads[c] && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(gPads[c])) == id) return c;
  return -1;
}

void AddPad(int deviceIndex) {
  if (!SDL_IsGameController(deviceIndex)) return;
  for (int c = 0; c < KPAD_MAX_CHANNELS; ++c) {
    if (gPads[c]) continue;
    gPads[c] = SDL_GameControllerOpen(deviceIndex);
    if (gPads[c] && c > 0) PadHost_Connect(c, true);
    return;
  }
}

void RemovePad(SDL_JoystickID id) {
  const int c = ChannelOf(id);
  if (c < 0) return;
  SDL_GameControllerClose(gPads[c]);
  gPads[c] = nullptr;
  for (bool& h : gMotionHeld[c]) h = false;
  if (c > 0) PadHost_Connect(c, false);
}

f32 Axis(SDL_GameController* pad, SDL_GameControllerAxis axis) {
  const f32 v = SDL_GameControllerGetAxis(pad, axis) / 32767.0f;
  return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
}

// The pad's motions, each on the press of its control.
void PadMotions(int channel, SDL_GameController* pad) {
  const f32 rightX = Axis(pad, SDL_CONTROLLER_AXIS_RIGHTX), leftX = Axis(pad, SDL_CONTROLLER_AXIS_LEFTX);
  const bool held[3] = {Axis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) > 0.5f,
                        SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_RIGHTSTICK) != 0,
                        SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_LEFTSTICK) != 0};
  const PadGesture gestures[3] = {
      rightX < -0.5f ? kPadFlickNegativeX : rightX > 0.5f ? kPadFlickPositiveX : kPadFlickUp,
      kPadJoltRemote,
      leftX < -0.5f ? kPadDodgeNegativeX : leftX > 0.5f ? kPadDodgePositiveX : kPadJoltNunchuk,
  };
  for (int i = 0; i < 3; ++i) {
    if (held[i] && !gMotionHeld[channel][i]) PadHost_Gesture(channel, gestures[i]);
    gMotionHeld[channel][i] = held[i];
  }
}

void ReadPad(SDL_GameController* pad, PadHostState* s) {
  struct Map {
    SDL_GameControllerButton button;
    u32 bit;
  };
  static const Map kMap[] = {
      {SDL_CONTROLLER_BUTTON_A, KPAD_BUTTON_A},
      {SDL_CONTROLLER_BUTTON_B, KPAD_BUTTON_B},
      {SDL_CONTROLLER_BUTTON_X, KPAD_BUTTON_1},
      {SDL_CONTROLLER_BUTTON_Y, KPAD_BUTTON_2},
      {SDL_CONTROLLER_BUTTON_START, KPAD_BUTTON_PLUS},
      {SDL_CONTROLLER_BUTTON_BACK, KPAD_BUTTON_MINUS},
      {SDL_CONTROLLER_BUTTON_GUIDE, KPAD_BUTTON_HOME},
      {SDL_CONTROLLER_BUTTON_DPAD_LEFT, KPAD_BUTTON_LEFT},
      {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, KPAD_BUTTON_RIGHT},
      {SDL_CONTROLLER_BUTTON_DPAD_UP, KPAD_BUTTON_UP},
      {SDL_CONTROLLER_BUTTON_DPAD_DOWN, KPAD_BUTTON_DOWN},
      {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, KPAD_BUTTON_C},
  };
  for (const Map& m : kMap)
    if (SDL_GameControllerGetButton(pad, m.button)) s->buttons |= m.bit;
  if (Axis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT) > 0.5f) s->buttons |= KPAD_BUTTON_Z;
  if (SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER)) s->shakeRemote = true;
  const f32 x = Axis(pad, SDL_CONTROLLER_AXIS_LEFTX), y = -Axis(pad, SDL_CONTROLLER_AXIS_LEFTY);
  if (std::fabs(x) > std::fabs(s->stickX)) s->stickX = x;
  if (std::fabs(y) > std::fabs(s->stickY)) s->stickY = y;
  const f32 tilt = Axis(pad, SDL_CONTROLLER_AXIS_RIGHTX) * kMaxTilt;
  if (std::fabs(tilt) > std::fabs(s->tilt)) s->tilt = tilt;
}

void ReadMouse(PadHostState* s);

void ReadKeyboardAndMouse(PadHostState* s) {
  const Uint8* k = SDL_GetKeyboardState(nullptr);
  if (gKeyboardTyping) {
    ReadMouse(s);
    return;
  }
  struct Map {
    SDL_Scancode key;
    u32 bit;
  };
  static const Map kMap[] = {
      {SDL_SCANCODE_LEFT, KPAD_BUTTON_LEFT},
      {SDL_SCANCODE_RIGHT, KPAD_BUTTON_RIGHT},
      {SDL_SCANCODE_UP, KPAD_BUTTON_UP},
      {SDL_SCANCODE_DOWN, KPAD_BUTTON_DOWN},
      {SDL_SCANCODE_SPACE, KPAD_BUTTON_A},
      {SDL_SCANCODE_X, KPAD_BUTTON_A},
      {SDL_SCANCODE_LSHIFT, KPAD_BUTTON_B},
      {SDL_SCANCODE_RETURN, KPAD_BUTTON_PLUS},
      {SDL_SCANCODE_BACKSPACE, KPAD_BUTTON_MINUS},
      {SDL_SCANCODE_1, KPAD_BUTTON_1},
      {SDL_SCANCODE_2, KPAD_BUTTON_2},
      {SDL_SCANCODE_H, KPAD_BUTTON_HOME},
      {SDL_SCANCODE_Z, KPAD_BUTTON_Z},
      {SDL_SCANCODE_C, KPAD_BUTTON_C},
  };
  for (const Map& m : kMap)
    if (k[m.key]) s->buttons |= m.bit;
  f32 x = (f32)(k[SDL_SCANCODE_D] - k[SDL_SCANCODE_A]);
  f32 y = (f32)(k[SDL_SCANCODE_W] - k[SDL_SCANCODE_S]);
  if (x != 0.0f && y != 0.0f) x *= 0.70710677f, y *= 0.70710677f;
  s->stickX = x;
  s->stickY = y;
  s->shakeRemote = k[SDL_SCANCODE_Q] != 0;
  s->shakeNunchuk = k[SDL_SCANCODE_E] != 0;
  ReadMouse(s);
}

void ReadMouse(PadHostState* s) {
  SDL_Window* w = SDL_GetMouseFocus();
  int mx = 0, my = 0, ww = 0, wh = 0;
  const Uint32 mouse = SDL_GetMouseState(&mx, &my);
  if (w) SDL_GetWindowSize(w, &ww, &wh);
  if (w && ww > 0 && wh > 0) {
    s->pointerValid = true;
    s->pointerX = 2.0f * mx / ww - 1.0f;
    s->pointerY = 2.0f * my / wh - 1.0f;
    s->tilt = s->pointerX * kMaxTilt;
    if (mouse & SDL_BUTTON(SDL_BUTTON_LEFT)) s->buttons |= KPAD_BUTTON_A;
    if (mouse & SDL_BUTTON(SDL_BUTTON_RIGHT)) s->buttons |= KPAD_BUTTON_B;
  }
}

// The keyboard code of a key, 0 for one the keyboard does not have.
u8 KeyCode(SDL_Keycode sym) {
  switch (sym) {
    case SDLK_BACKSPACE:
      return KBD_BACKSPACE;
    case SDLK_TAB:
      return KBD_TAB;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return KBD_RETURN;
    case SDLK_LEFT:
      return KBD_LEFT;
    case SDLK_UP:
      return KBD_UP;
    case SDLK_RIGHT:
      return KBD_RIGHT;
    case SDLK_DOWN:
      return KBD_DOWN;
    default:
      // The keycodes of the character keys are their unshifted ASCII codes.
      return sym >= 32 && sym <= 126 ? (u8)sym : 0;
  }
}

}  // namespace

bool SDLIsOpen() { return gOpen; }

void SDLPoll() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        OSHost_PressPower();
        break;
      case SDL_KEYDOWN:
        PadHost_KeyDown(KeyCode(e.key.keysym.sym), e.key.repeat != 0);
        if (e.key.repeat) break;
        if (e.key.keysym.scancode == SDL_SCANCODE_F5) OSHost_PressReset();
        if (gKeyboardTyping) break;
        if (e.key.keysym.scancode == SDL_SCANCODE_N) gNunchuk = !gNunchuk;
        if (const PadGesture g = KeyGesture(e.key.keysym.scancode); g != kPadGestureCount) PadHost_Gesture(0, g);
        break;
      case SDL_KEYUP:
        PadHost_KeyUp(KeyCode(e.key.keysym.sym));
        break;
      case SDL_TEXTINPUT:
        PadHost_TypeText(e.text.text);
        break;
      case SDL_CONTROLLERDEVICEADDED:
        AddPad(e.cdevice.which);
        break;
      case SDL_CONTROLLERDEVICEREMOVED:
        RemovePad(e.cdevice.which);
        break;
      default:
        break;
    }
  }
  for (int c = 0; c < KPAD_MAX_CHANNELS; ++c) {
    PadHostState s;
    s.nunchuk = gNunchuk;
    if (c == 0) ReadKeyboardAndMouse(&s);
    if (gPads[c]) {
      ReadPad(gPads[c], &s);
      PadMotions(c, gPads[c]);
    }
    gChannels[c].live = s;
  }
}

void SDLApplyMotors() {
  for (int c = 0; c < KPAD_MAX_CHANNELS; ++c) {
    if (!gPads[c]) continue;
    // Renewed every frame while the motor runs; lapses on its own otherwise.
    if (gChannels[c].motor)
      SDL_GameControllerRumble(gPads[c], 0x6000, 0xC000, 100);
    else
      SDL_GameControllerRumble(gPads[c], 0, 0, 0);
  }
}

}  // namespace PadInternal

bool PadHost_OpenSDL() {
  using namespace PadInternal;
  if (gOpen) return true;
  if (SDL_InitSubSystem(SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER) != 0) {
    OSReport("pad: no host input (%s)\n", SDL_GetError());
    return false;
  }
  gOpen = true;
  // Text input events (off unless asked for on some systems).
  SDL_StartTextInput();
  // Pads present at start-up arrive as SDL_CONTROLLERDEVICEADDED events.
  return true;
}

void PadHost_CloseSDL() {
  using namespace PadInternal;
  if (!gOpen) return;
  for (SDL_GameController*& p : gPads) {
    if (p) SDL_GameControllerClose(p);
    p = nullptr;
  }
  SDL_QuitSubSystem(SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER);
  gOpen = false;
}

void PadHost_SetKeyboardTyping(bool on) { PadInternal::gKeyboardTyping = on; }
bool PadHost_KeyboardTyping() { return PadInternal::gKeyboardTyping; }
