// Live remotes from SDL2 input.
//
// Channel 0: the keyboard, the mouse and the first game pad together; channels 1 to 3: further
// game pads, one each, plugged in and out with the pad. Which key, mouse button or pad control
// stands for which button or motion is in the tables below, which the key map (PadHost_KeyMap,
// printed by --help) is written from. The window's close button is the power button, F5 the
// reset button. A button pressed and released between two frames is held for one frame.
// Keyboard (kbd.h): Backspace, Tab, Return (also the keypad's), Up and Down go down and
// repeat as themselves; printable characters come from SDL's text input.
#include <SDL.h>

#include <atomic>
#include <cmath>
#include <string>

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

// The buttons of the remote and its Nunchuk, by key (remote 0).
struct KeyButton {
  SDL_Scancode key;
  u32 bit;
};
constexpr KeyButton kKeyButtons[] = {
    {SDL_SCANCODE_SPACE, KPAD_BUTTON_A},
    {SDL_SCANCODE_X, KPAD_BUTTON_A},
    {SDL_SCANCODE_LSHIFT, KPAD_BUTTON_B},
    {SDL_SCANCODE_1, KPAD_BUTTON_1},
    {SDL_SCANCODE_2, KPAD_BUTTON_2},
    {SDL_SCANCODE_RETURN, KPAD_BUTTON_PLUS},
    {SDL_SCANCODE_BACKSPACE, KPAD_BUTTON_MINUS},
    {SDL_SCANCODE_H, KPAD_BUTTON_HOME},
    {SDL_SCANCODE_UP, KPAD_BUTTON_UP},
    {SDL_SCANCODE_DOWN, KPAD_BUTTON_DOWN},
    {SDL_SCANCODE_LEFT, KPAD_BUTTON_LEFT},
    {SDL_SCANCODE_RIGHT, KPAD_BUTTON_RIGHT},
    {SDL_SCANCODE_Z, KPAD_BUTTON_Z},
    {SDL_SCANCODE_C, KPAD_BUTTON_C},
};
// The mouse's buttons (while the pointer is over the window).
struct MouseButton {
  u8 button;
  u32 bit;
  const char* name;
};
constexpr MouseButton kMouseButtons[] = {{SDL_BUTTON_LEFT, KPAD_BUTTON_A, "left mouse button"},
                                         {SDL_BUTTON_RIGHT, KPAD_BUTTON_B, "right mouse button"}};
// The game pad's buttons (the left trigger is Z, below).
struct PadButton {
  SDL_GameControllerButton button;
  u32 bit;
  const char* name;
};
constexpr PadButton kPadButtons[] = {
    {SDL_CONTROLLER_BUTTON_A, KPAD_BUTTON_A, "pad A"},
    {SDL_CONTROLLER_BUTTON_B, KPAD_BUTTON_B, "pad B"},
    {SDL_CONTROLLER_BUTTON_X, KPAD_BUTTON_1, "pad X"},
    {SDL_CONTROLLER_BUTTON_Y, KPAD_BUTTON_2, "pad Y"},
    {SDL_CONTROLLER_BUTTON_START, KPAD_BUTTON_PLUS, "pad Start"},
    {SDL_CONTROLLER_BUTTON_BACK, KPAD_BUTTON_MINUS, "pad Back"},
    {SDL_CONTROLLER_BUTTON_GUIDE, KPAD_BUTTON_HOME, "pad Guide"},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, KPAD_BUTTON_UP, "pad d-pad"},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, KPAD_BUTTON_DOWN, "pad d-pad"},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, KPAD_BUTTON_LEFT, "pad d-pad"},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, KPAD_BUTTON_RIGHT, "pad d-pad"},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, KPAD_BUTTON_C, "pad left shoulder"},
};
constexpr const char* kPadTriggerZ = "pad left trigger";
// The Nunchuk's stick: up, left, down, right.
constexpr SDL_Scancode kStickKeys[4] = {SDL_SCANCODE_W, SDL_SCANCODE_A, SDL_SCANCODE_S, SDL_SCANCODE_D};
constexpr SDL_Scancode kShakeRemoteKey = SDL_SCANCODE_Q, kShakeNunchukKey = SDL_SCANCODE_E;
constexpr SDL_Scancode kNunchukPlugKey = SDL_SCANCODE_N, kResetKey = SDL_SCANCODE_F5;
// The motions, by key.
struct KeyMotion {
  SDL_Scancode key;
  PadGesture gesture;
  const char* name;
};
constexpr KeyMotion kKeyMotions[] = {
    {SDL_SCANCODE_I, kPadFlickUp, "flick the remote up"},
    {SDL_SCANCODE_J, kPadFlickNegativeX, "flick the remote left"},
    {SDL_SCANCODE_L, kPadFlickPositiveX, "flick the remote right"},
    {SDL_SCANCODE_U, kPadDodgeNegativeX, "swing the Nunchuk left"},
    {SDL_SCANCODE_O, kPadDodgePositiveX, "swing the Nunchuk right"},
    {SDL_SCANCODE_K, kPadJoltRemote, "jolt the remote"},
    {SDL_SCANCODE_M, kPadJoltNunchuk, "jolt the Nunchuk"},
};

// The motion of a key, or kPadGestureCount for none.
PadGesture KeyGesture(SDL_Scancode key) {
  for (const KeyMotion& m : kKeyMotions)
    if (m.key == key) return m.gesture;
  return kPadGestureCount;
}

// The buttons pressed since the last poll, by channel: a press and release between two polls
// still holds its button for the frame.
u32 gTapped[KPAD_MAX_CHANNELS] = {};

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
  for (const PadButton& m : kPadButtons)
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
  for (const KeyButton& m : kKeyButtons)
    if (k[m.key]) s->buttons |= m.bit;
  f32 x = (f32)(k[kStickKeys[3]] - k[kStickKeys[1]]);
  f32 y = (f32)(k[kStickKeys[0]] - k[kStickKeys[2]]);
  if (x != 0.0f && y != 0.0f) x *= 0.70710677f, y *= 0.70710677f;
  s->stickX = x;
  s->stickY = y;
  s->shakeRemote = k[kShakeRemoteKey] != 0;
  s->shakeNunchuk = k[kShakeNunchukKey] != 0;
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
    for (const MouseButton& m : kMouseButtons)
      if (mouse & SDL_BUTTON(m.button)) s->buttons |= m.bit;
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
        if (e.key.keysym.scancode == kResetKey) OSHost_PressReset();
        if (gKeyboardTyping) break;
        if (e.key.keysym.scancode == kNunchukPlugKey) gNunchuk = !gNunchuk;
        if (const PadGesture g = KeyGesture(e.key.keysym.scancode); g != kPadGestureCount) PadHost_Gesture(0, g);
        for (const KeyButton& m : kKeyButtons)
          if (m.key == e.key.keysym.scancode) gTapped[0] |= m.bit;
        break;
      case SDL_KEYUP:
        PadHost_KeyUp(KeyCode(e.key.keysym.sym));
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (!SDL_GetMouseFocus()) break;
        for (const MouseButton& m : kMouseButtons)
          if (m.button == e.button.button) gTapped[0] |= m.bit;
        break;
      case SDL_CONTROLLERBUTTONDOWN:
        if (const int c = ChannelOf(e.cbutton.which); c >= 0)
          for (const PadButton& m : kPadButtons)
            if (m.button == e.cbutton.button) gTapped[c] |= m.bit;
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
    s.buttons |= gTapped[c];
    gTapped[c] = 0;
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

namespace {

// Adds the names of a table's entries with the bit to `out` (", " between them), each once.
template <class Table, class Name>
void AddNames(std::string* out, const Table& table, u32 bit, Name name) {
  for (const auto& m : table) {
    if (m.bit != bit) continue;
    const std::string n = name(m);
    if ((", " + *out + ",").find(", " + n + ",") != std::string::npos) continue;  // the d-pad's four directions
    *out += (out->empty() ? "" : ", ") + n;
  }
}

std::string KeyName(SDL_Scancode key) { return SDL_GetScancodeName(key); }

void Line(std::string* out, const char* what, const std::string& keys) {
  std::string line = "  " + std::string(what);
  line.resize(26, ' ');
  *out += line + keys + "\n";
}

}  // namespace

std::string PadHost_KeyMap() {
  using namespace PadInternal;
  struct Button {
    const char* name;
    u32 bits[4];
  };
  static const Button kButtons[] = {
      {"A", {KPAD_BUTTON_A}},
      {"B", {KPAD_BUTTON_B}},
      {"1", {KPAD_BUTTON_1}},
      {"2", {KPAD_BUTTON_2}},
      {"PLUS (+)", {KPAD_BUTTON_PLUS}},
      {"MINUS (-)", {KPAD_BUTTON_MINUS}},
      {"HOME", {KPAD_BUTTON_HOME}},
      {"cross key", {KPAD_BUTTON_UP, KPAD_BUTTON_DOWN, KPAD_BUTTON_LEFT, KPAD_BUTTON_RIGHT}},
      {"Nunchuk Z", {KPAD_BUTTON_Z}},
      {"Nunchuk C", {KPAD_BUTTON_C}},
  };
  std::string out = "keys (the first remote with its Nunchuk; a game pad drives it too):\n";
  for (const Button& b : kButtons) {
    std::string keys;
    for (u32 bit : b.bits)
      if (bit) AddNames(&keys, kKeyButtons, bit, [](const KeyButton& m) { return KeyName(m.key); });
    for (u32 bit : b.bits)
      if (bit) AddNames(&keys, kMouseButtons, bit, [](const MouseButton& m) { return std::string(m.name); });
    for (u32 bit : b.bits)
      if (bit) AddNames(&keys, kPadButtons, bit, [](const PadButton& m) { return std::string(m.name); });
    if (b.bits[0] == KPAD_BUTTON_Z) keys += std::string(", ") + kPadTriggerZ;
    Line(&out, b.name, keys);
  }
  Line(&out, "Nunchuk stick",
       KeyName(kStickKeys[0]) + " " + KeyName(kStickKeys[1]) + " " + KeyName(kStickKeys[2]) + " " +
           KeyName(kStickKeys[3]) + ", pad left stick");
  Line(&out, "pointer", "the mouse over the window (its x also tilts the remote), pad right stick x tilts");
  Line(&out, "shake the remote", KeyName(kShakeRemoteKey) + ", pad right shoulder");
  Line(&out, "shake the Nunchuk", KeyName(kShakeNunchukKey));
  for (const KeyMotion& m : kKeyMotions) Line(&out, m.name, KeyName(m.key));
  Line(&out, "Nunchuk in or out", KeyName(kNunchukPlugKey));
  Line(&out, "reset button", KeyName(kResetKey));
  Line(&out, "power button", "the window's close button");
  out +=
      "  (pad: the right trigger flicks the remote towards the side the right stick leans, else up;\n"
      "  pressing the right stick jolts the remote, the left stick swings the Nunchuk towards the\n"
      "  side it leans, else jolts it)\n";
  return out;
}
