// Keyboard stand-in: the keys down, the presses waiting for their frame, and the state
// the game reads.
#include <cstring>
#include <deque>

#include "platform/pad/kbd.h"
#include "platform/pad/padinternal.h"

namespace PadInternal {
namespace {

// Presses beyond this many waiting ones are dropped (a paste of a long text).
constexpr size_t kMaxWaiting = 256;

bool gDown[KBD_NUM_KEYS] = {};
std::deque<u8> gWaiting;
// Rebuilt only at the frame boundary or a reset, so repeated live reads within a frame agree.
KeyboardState gState;

void Press(u8 code) {
  // When full, the newest press is lost and the earlier ones keep their order.
  if (gWaiting.size() < kMaxWaiting) gWaiting.push_back(code);
}

bool PressedByGoingDown(u8 code) {
  return code == KBD_BACKSPACE || code == KBD_TAB || code == KBD_RETURN || (code >= KBD_LEFT && code <= KBD_DOWN);
}

}  // namespace

bool operator==(const KeyboardState& a, const KeyboardState& b) {
  return a.last == b.last && std::memcmp(a.keys, b.keys, sizeof a.keys) == 0;
}

void KeyboardFrame() {
  for (int k = 0; k < KBD_NUM_KEYS; ++k) gState.keys[k] = gDown[k] ? KBD_KEY_HELD : 0;
  // 0 means no press this frame.
  gState.last = 0;
  // One press a frame, since `last` holds a single code: typing "abc" takes three frames to read.
  // The OR keeps the held bit of a key that is also down.
  if (!gWaiting.empty()) {
    gState.last = gWaiting.front();
    gWaiting.pop_front();
    gState.keys[gState.last] |= KBD_KEY_PRESSED;
  }
}

void KeyboardReset() {
  std::memset(gDown, 0, sizeof gDown);
  gWaiting.clear();
  gState = KeyboardState{};
}

}  // namespace PadInternal

using namespace PadInternal;

void KBDRead(u8* keys, u8* lastKey) {
  KeyboardState s;
  if (SessionReplaying()) {
    SessionTakeKeyboard(&s);
  } else {
    // Recorded even if the caller passes two null pointers.
    s = gState;
    SessionRecordKeyboard(s);
  }
  if (keys) std::memcpy(keys, s.keys, sizeof s.keys);
  if (lastKey) *lastKey = s.last;
}

void PadHost_KeyDown(u8 code, bool repeat) {
  // Code 0 stands for a key the keyboard lacks.
  if (code == 0) return;
  // A repeat adds at most a press; only a first key-down marks the key held.
  if (!repeat) gDown[code] = true;
  if (PressedByGoingDown(code)) Press(code);
}

void PadHost_KeyUp(u8 code) { gDown[code] = false; }

void PadHost_TypeText(const char* text) {
  // Null text types nothing.
  for (const char* p = text; p && *p; ++p) {
    const u8 c = (u8)*p;
    if (c >= 32 && c <= 126)
      Press(c);
    else if (c == '\n' || c == '\r')
      Press(KBD_RETURN);
    else if (c == '\b')
      Press(KBD_BACKSPACE);
    else if (c == '\t')
      Press(KBD_TAB);
  }
}
