/*
 * Turns each reading of a controller into the state the game asks for: held, pressed, released and
 * repeating buttons, axis changes and motion histories. Input_Update runs UpdateButtons, unless
 * the input is frozen, and then UpdateHistory; the shorter overload does this without pointer or
 * samples. Edges and deltas come from comparing with the values kept in Input since the last call,
 * so a second call in the same frame would lose them.
 */
#include "core/input.h"

#include <cmath>
#include <cstring>

#include "core/qornheap.h"

const InputButtonMap Input_aButtonMap[13] = {
    {KPAD_BUTTON_LEFT, kInputLeft},   {KPAD_BUTTON_RIGHT, kInputRight}, {KPAD_BUTTON_DOWN, kInputDown},
    {KPAD_BUTTON_UP, kInputUp},       {KPAD_BUTTON_PLUS, kInputPlus},   {KPAD_BUTTON_2, kInput2},
    {KPAD_BUTTON_1, kInput1},         {KPAD_BUTTON_B, kInputB},         {KPAD_BUTTON_A, kInputA},
    {KPAD_BUTTON_MINUS, kInputMinus}, {KPAD_BUTTON_Z, kInputZ},         {KPAD_BUTTON_C, kInputC},
    {KPAD_BUTTON_HOME, kInputHome},
};

// Remote bits that have no row in the table are dropped.
u32 Input_MapButtons(u32 remoteBits) {
  u32 out = 0;
  for (const InputButtonMap& m : Input_aButtonMap)
    if (remoteBits & m.remote) out |= m.input;
  return out;
}

void Input_Init(Input* input, u32 type, s32 index) {
  std::memset(input, 0, sizeof *input);
  input->connected = type;
  input->flags = kInputHasMotor | kInputStickToCrossX | kInputStickToCrossY;
  input->index = index;
  input->repeatInterval = 0.16f;
  input->repeatTimer = 0.32f;
  input->deadZone = 0.16f;
}

Input* Input_New(u32 type, s32 index) {
  // A type past the last known one is turned into kInputTypeNone rather than refused.
  if (type > kInputTypePointer) type = kInputTypeNone;
  Input* input = static_cast<Input*>(_Mem_Alloc(sizeof(Input)));
  if (input) Input_Init(input, type, index);
  return input;
}

void Input_Delete(Input* input) { Mem_Free(input); }

Keyboard* Keyboard_New() {
  Keyboard* kb = static_cast<Keyboard*>(_Mem_Alloc(sizeof(Keyboard)));
  if (!kb) return nullptr;
  std::memset(kb, 0, sizeof *kb);
  kb->repeatInterval = 0.16f;
  return kb;
}

void Input_Rumble(Input* input, f32 time, f32 value) {
  input->rumbleTime = time;
  input->rumbleValue = value;
}

namespace {

constexpr u32 kResetCombo = kInputA | kInputB | kInputPlus | kInputMinus;

void UpdateButtons(Input* in, u32 connected, f32 dt, const f32* axes, const u8* bytes, u32 buttons, const f32* analog,
                   f32 angle, f32 magnitude, f32 polar2, f32 polar3) {
  in->connected = connected;
  // A null axes, bytes or analog leaves the old values standing.
  if (axes) {
    for (int i = 0; i < 4; ++i) {
      InputAxis& a = in->axes[i];
      a.prev = a.cur;
      a.cur = axes[i];
      a.delta = a.cur - a.prev;
    }
  }
  if (bytes) std::memcpy(in->bytes, bytes, sizeof in->bytes);

  std::memcpy(in->prevPolar, in->polar, sizeof in->polar);
  in->polar[0] = angle;
  in->polar[1] = magnitude;
  in->polar[2] = polar2;
  in->polar[3] = polar3;

  // Menus ask for the stick to act as the cross key for one update at a time.
  if (in->flags & kInputStickToCrossX) {
    if (in->axes[0].cur > 0.5f) buttons |= kInputRight;
    if (in->axes[0].cur < -0.5f) buttons |= kInputLeft;
    in->flags &= ~kInputStickToCrossX;
  }
  if (in->flags & kInputStickToCrossY) {
    if (in->axes[1].cur < -0.5f) buttons |= kInputUp;
    if (in->axes[1].cur > 0.5f) buttons |= kInputDown;
    in->flags &= ~kInputStickToCrossY;
  }

  in->prevRaw = in->raw;
  // raw keeps the reset keys that held loses below. When one of the four is let go, the other
  // three are still in prevRaw, so they do not count as newly pressed.
  in->raw = buttons;
  // The console's reset combination never reaches the game as buttons.
  if ((buttons & kResetCombo) == kResetCombo) buttons &= ~kResetCombo;

  in->held = buttons;
  in->pressed = buttons & ~in->prevRaw;
  // Compares with raw, not held, so completing the reset combination, which empties those keys
  // from held, reports no release.
  in->released = in->prevRaw & ~in->raw;
  in->repeat = in->pressed;

  // The new presses are stored before the ring is combined, so recent covers this update and the
  // kInputRecentUpdates - 1 before it.
  in->recentRing[in->recentIndex] = in->pressed;
  u32 recent = 0;
  for (u32 w : in->recentRing) recent |= w;
  in->recent = recent;
  in->recentIndex = (in->recentIndex + 1) % kInputRecentUpdates;

  if (analog) std::memcpy(in->analog, analog, sizeof in->analog);

  // A change of buttons sets the timer to two intervals, and unchanged buttons count it down. With
  // an interval of 0.16 and dt 0.1 it runs 0.32, 0.22, 0.12, 0.02, -0.08: the fourth unchanged
  // update repeats, and after that every second one, as 0.16 falls to 0.06 and -0.04.
  if (in->prevRaw == buttons) {
    in->repeatTimer -= dt;
    if (in->repeatTimer < 0.0f) {
      in->repeat = in->held;
      in->repeatTimer = in->repeatInterval;
    }
  } else {
    in->repeatTimer = in->repeatInterval * 2.0f;
  }

  in->rumbleTime -= dt;
  if (in->rumbleTime < 0.0f) in->rumbleTime = 0.0f;
}

inline f32 Len(const KPADVec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// Shifts a history (slot 0 = average, slots 1..len = values, newest first) back by m places.
template <class T>
void ShiftBack(T* hist, int len, int m) {
  // Runs from the old end so that no value is overwritten before it is moved. With len 5 and m 2,
  // slots 3, 2 and 1 go to 5, 4 and 3, leaving 1 and 2 for new samples. Slot 0 is not touched.
  for (int i = len; i > m; --i) hist[i] = hist[i - m];
}

void AverageV(V_t* hist, int m) {
  V_t sum = {0.0f, 0.0f, 0.0f};
  for (int i = 1; i <= m; ++i) {
    sum.x += hist[i].x;
    sum.y += hist[i].y;
    sum.z += hist[i].z;
  }
  const f32 k = (f32)m;
  hist[0] = {sum.x / k, sum.y / k, sum.z / k};
}

void AverageF(f32* hist, int m) {
  f32 sum = 0.0f;
  for (int i = 1; i <= m; ++i) sum += hist[i];
  hist[0] = sum / (f32)m;
}

void UpdateHistory(Input* in, const KPADStatus* samples, u32 n) {
  if (n > 0 && samples) {
    const int m = n < (u32)kInputAccHistory ? (int)n : kInputAccHistory;
    ShiftBack(in->acc, kInputAccHistory, m);
    ShiftBack(in->shake, kInputAccHistory, m);
    ShiftBack(in->nunchukAcc, kInputAccHistory, m);
    ShiftBack(in->nunchukShake, kInputAccHistory, m);
    for (int i = 0; i < m; ++i) {
      const KPADStatus& s = samples[i];
      in->acc[i + 1] = {s.acc.x, s.acc.y, s.acc.z};
      // Shake is how far the acceleration's length is from 1, in either direction: (0, 0, 1) gives
      // 0 and (0, 3, 4) gives 4.
      in->shake[i + 1] = std::fabs(Len(s.acc) - 1.0f);
      in->nunchukAcc[i + 1] = {s.exAcc.x, s.exAcc.y, s.exAcc.z};
      in->nunchukShake[i + 1] = std::fabs(Len(s.exAcc) - 1.0f);
    }
    if (n < (u32)kInputVerticalHistory) {
      ShiftBack(in->vertical, kInputVerticalHistory, (int)n);
      for (u32 i = 0; i < n; ++i) in->vertical[i + 1] = samples[i].vertical.y;
    }
    // Averages only the m samples just stored, not the whole history. m is at least 1 here, so the
    // division is defined.
    AverageV(in->acc, m);
    AverageF(in->shake, m);
    AverageV(in->nunchukAcc, m);
    AverageF(in->nunchukShake, m);
    AverageF(in->vertical, n < (u32)kInputVerticalHistory ? (int)n : kInputVerticalHistory);
  }
  // Also runs without new samples; the slots are then unchanged and the difference stays the same.
  in->accDiff = {in->acc[1].x - in->acc[2].x, in->acc[1].y - in->acc[2].y, in->acc[1].z - in->acc[2].z};
  in->nunchukAccDiff = {in->nunchukAcc[1].x - in->nunchukAcc[2].x, in->nunchukAcc[1].y - in->nunchukAcc[2].y,
                        in->nunchukAcc[1].z - in->nunchukAcc[2].z};
}

}  // namespace

void Input_Update(Input* input, u32 connected, f32 dt, const f32* axes, const u8* bytes, u32 buttons, const f32* analog,
                  f32 angle, f32 magnitude, f32 polar2, f32 polar3, u8 pointerValid, f32 pointerX, f32 pointerY,
                  u16 deviceType, const KPADStatus* samples, u32 sampleCount) {
  // Frozen holds the buttons, axes, repeat and rumble time as they are, while motion and pointer
  // go on.
  if (!(input->flags & kInputFrozen))
    UpdateButtons(input, connected, dt, axes, bytes, buttons, analog, angle, magnitude, polar2, polar3);
  UpdateHistory(input, samples, sampleCount);
  input->deviceType = deviceType;
  input->sampleCount = (u16)sampleCount;
  input->pointerValid = pointerValid;
  // While the pointer is not valid, its last position is kept.
  if (pointerValid) {
    input->pointerX = pointerX;
    input->pointerY = pointerY;
  }
}

void Input_Update(Input* input, u32 connected, f32 dt, const f32* axes, const u8* bytes, u32 buttons,
                  const f32* analog) {
  // With no samples the histories stay as they are; passing the input's own deviceType keeps that
  // too, but the pointer is marked not valid.
  Input_Update(input, connected, dt, axes, bytes, buttons, analog, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0.0f, 0.0f,
               input->deviceType, nullptr, 0);
}
