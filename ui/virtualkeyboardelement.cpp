/*
 * Runs an on-screen keyboard that asks the player for a line of text and hands it to a script
 * function. PromptInput resets the state and takes the function; with filtering on, the keyboard
 * stays hidden until GetInputCB has dealt with the list of forbidden words. Update moves the
 * highlight and edits the text, and Complete ends the prompt. RenderElement is more than drawing:
 * it also moves the highlight to the key under the pointer, which the next Update's press then
 * acts on. Script calls and drawing both depend on the key grid's fixed row and column positions.
 */
#include "ui/virtualkeyboardelement.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/input.h"
#include "platform/os/os.h"
#include "render/gltextmgr.h"
#include "resources/db.h"
#include "resources/descmgr.h"
#include "save/gamestate.h"
#include "sound/soundmgr.h"
#include "ui/overlay.h"
#include "ui/overlaydesc.h"

// Indexed by the value of GameState::Language(), so the order must match the language numbering.
// Entry 0 also serves a language out of range.
const char* const VirtualKeyboardElement::filter_files[kLanguages] = {
    "data/scripts/filt_us.txt", "data/scripts/filt_de.txt", "data/scripts/filt_sp.txt", "data/scripts/filt_fr.txt",
    "data/scripts/filt_it.txt", "data/scripts/filt_du.txt", "data/scripts/filt_da.txt", "data/scripts/filt_no.txt",
    "data/scripts/filt_fi.txt", "data/scripts/filt_sw.txt",
};

namespace {

void PlayBySoundMgr(u32 nameCrc) { Corvanth::Sound::SoundMgrSingleton::Instance()->Play(Corvanth::Crc32::FromValue(nameCrc)); }

NomvexClassTable gKeyboardClass;

// The live keyboards, so that a filter file that arrives after its keyboard is gone finds
// nobody: the load's user value is a ticket, not the element.
constexpr int kMaxKeyboards = 8;
VirtualKeyboardElement* gLive[kMaxKeyboards];
// A ticket of 0 means that no load is awaited, so it is never handed out.
u32 gNextTicket = 0;

VirtualKeyboardElement* Self(int nargs, const char* method) {
  NomvexObject* o = OverlayElement::ScriptSelf(nargs, VirtualKeyboardElement::kTypeCrc, nullptr);
  if (!o) VM::Error("*** VirtualKeyboardElement::%s - Error, could not find Nomvex Object ***\n", method);
  return static_cast<VirtualKeyboardElement*>(o);
}

// The position of the first occurrence of what in [from, end), or end.
const char* Find(const char* from, const char* end, const char* what) {
  const size_t n = std::strlen(what);
  // Bounded by end because file data need not be zero-terminated; strstr could run past the
  // buffer.
  return std::search(from, end, what, what + n);
}

bool IsBreak(char c) { return c == '\n' || c == '\r'; }

// The key grid as built: digits and Backspace, q..p and Caps, a..l and Done, z..m,
// Cancel and Space.
void FillKeys(VirtualKeyboardElementKey* keys) {
  static const char* const kRows[VirtualKeyboardElement::kRows] = {"1234567890", "qwertyuiop", "asdfghjkl",
                                                                    "zxcvbnm"};
  for (int r = 0; r < VirtualKeyboardElement::kRows; ++r) {
    for (int c = 0; c < VirtualKeyboardElement::kColumns; ++c) {
      VirtualKeyboardElementKey& k = keys[r * VirtualKeyboardElement::kColumns + c];
      const size_t n = std::strlen(kRows[r]);
      // Letters fill a row from the left and the columns after them stay disabled with character
      // 0. In row 3 "zxcvbnm" takes columns 0 to 6, so 7 and 8 are gaps that the highlight must
      // jump over.
      k.character = (size_t)c < n ? kRows[r][c] : 0;
      k.enabled = (size_t)c < n ? 1 : 0;
      k.special = 0;
    }
    // Column 10 holds the special key of each row: Backspace, Caps, Done and, in row 3, Space.
    // Movement, Press and RenderElement all address these keys by position.
    VirtualKeyboardElementKey& last = keys[r * VirtualKeyboardElement::kColumns + 10];
    last = {r == 3 ? ' ' : (char)0, 1, 1};
  }
  keys[3 * VirtualKeyboardElement::kColumns + 9] = {0, 1, 1};  // Cancel
}

}  // namespace

// Replaceable hook; when it is null, Play makes no sound.
void (*VirtualKeyboardElement::spPlaySound)(u32 nameCrc) = &PlayBySoundMgr;

VirtualKeyboardElement::VirtualKeyboardElement(int layer, int texture, int secondTexture, float red, float green,
                                               float blue, int filter)
    : OverlayElement(nullptr, 0.0f, 0.0f, 1.0f, 1.0f, layer),
      mFilter(filter),
      mpDesc(static_cast<const VirtualKeyboardDesc*>(DescMgr::FindID(kVirtualKeyboardDescType, -1))),
      mRemembered{2, 10},
      mCurrent{2, 10},
      mText{},
      mMaskedText{},
      mShift(0),
      mOn(0),
      mMaxLength(0),
      mIsMasked(0),
      mPromptText(0),
      mpCompletion(nullptr),
      mRejected(0),
      maTextColour{red, green, blue},
      maRejectedColour{1.0f, 0.2f, 0.2f},
      mTexture((u32)texture),
      mSecondTexture((u32)secondTexture),
      maPointer{-1, -1},
      mSecondPlayer(0),
      maHighlight{},
      mTextureMode(kModeTopBottomSeparate),
      mnFilterEntries(0),
      mFilterSize(0),
      mpFilter(nullptr),
      maKeys{},
      mCompletionGeneration(0),
      mTicket(0),
      mpFilterFile(nullptr) {
  // Hidden until PromptInput shows it, or GetInputCB when a filter has to load first.
  mVisible = 0;
  if (mpDesc) {
    // The record gives positions as shares of the screen, so 0.5 lands at half the screen width.
    mX = kScreenW * mpDesc->backgroundX;
    UpdateEffects();
    mY = kScreenH * mpDesc->backgroundY;
    UpdateEffects();
    mHeight = kScreenH * mpDesc->backgroundWidth;
    UpdateEffects();
    mWidth = kScreenW * mpDesc->backgroundHeight;
    UpdateEffects();
  } else {
    OSReport("VirtualKeyboardElement - Error, no \"virtualkeyboardelement\" record: the keyboard is not drawn\n");
  }
  FillKeys(maKeys);
  if (Overlay::mpOverlay) Overlay::mpOverlay->mPauseEnabled = 0;
  // Registered here, before a prompt can queue a load, because GetInputCB finds its keyboard only
  // through this table.
  for (VirtualKeyboardElement*& slot : gLive) {
    if (slot) continue;
    slot = this;
    break;
  }
}

// Deleting the keyboard in the middle of a prompt drops the completion function without calling
// it. Clearing the live slot makes a filter load still under way find no owner.
VirtualKeyboardElement::~VirtualKeyboardElement() {
  for (VirtualKeyboardElement*& slot : gLive)
    if (slot == this) slot = nullptr;
  ReleaseCompletion();
  FreeFilter();
  Overlay::SetCursorEnable(0, 0);
  Overlay::SetCursorEnable(1, 0);
  if (Overlay::mpOverlay) {
    Overlay::mpOverlay->mActivePlayer = 0;
    Overlay::mpOverlay->mPauseEnabled = 1;
  }
}

int VirtualKeyboardElement::IsNomvexType(int typeCrc) {
  return typeCrc == kTypeCrc || OverlayElement::IsNomvexType(typeCrc);
}

void VirtualKeyboardElement::Play(const char* name) {
  if (spPlaySound) spPlaySound(Str_Crc32(name));
}

// ---- Prompting ---------------------------------------------------------------------------

void VirtualKeyboardElement::PromptInput(unsigned maxLength, VM::VMObject* completion, int promptTextId, int masked,
                                         int secondPlayer) {
  // Disowns a load still pending from an earlier prompt, so its late arrival cannot show or alter
  // this one.
  mTicket = 0;
  if (mFilter) {
    int language = (int)GameState::Language();
    if (language < 0 || language >= kLanguages) language = 0;
    // The second increment skips 0 when the counter wraps: after 0xFFFFFFFF comes 1. The ticket is
    // stored before the file is queued, so the callback matches however soon it comes.
    mTicket = ++gNextTicket ? gNextTicket : ++gNextTicket;
    mpFilterFile = filter_files[language];
    DB_QFile(kFilterGroup, mpFilterFile, &GetInputCB, reinterpret_cast<void*>((uintptr_t)mTicket));
  } else {
    mVisible = 1;
  }
  // Leaves room for the terminator. Press relies on this bound when it writes the character and
  // then a zero after it.
  mMaxLength = std::min<unsigned>(maxLength, kTextSize - 1);
  // A prompt started over another one replaces its function, which is unlocked but not called.
  ReleaseCompletion();
  mpCompletion = completion;
  if (completion && VM::IsCreated()) {
    VM::LockObject(completion);
    // The lock belongs to this run of the VM. Remembering the generation prevents a later unlock,
    // or call, in a VM that has since been recreated.
    mCompletionGeneration = VM::mnGeneration;
  }
  mPromptText = (u32)promptTextId;
  mIsMasked = masked;
  mSecondPlayer = secondPlayer;
  mText[0] = 0;
  mShift = 0;
  mRejected = 0;
  mOn = 1;
  // Row 2, column 10 is the Done key, where each prompt starts.
  mCurrent[0] = mRemembered[0] = 2;
  mCurrent[1] = mRemembered[1] = 10;
  std::fill(std::begin(maHighlight), std::end(maHighlight), 0.0f);
  if (Overlay::mpOverlay) Overlay::mpOverlay->mActivePlayer = secondPlayer ? 1 : 0;
}

void VirtualKeyboardElement::GetInputCB(Database*, void* data, unsigned int size, void* user) {
  const u32 ticket = (u32)(uintptr_t)user;
  VirtualKeyboardElement* e = nullptr;
  // Idle keyboards hold ticket 0, so a ticket of 0 must not match one of them.
  for (VirtualKeyboardElement* k : gLive)
    if (k && ticket && k->mTicket == ticket) e = k;
  if (e) {
    e->mTicket = 0;
    if (data && size) {
      e->BuildFilterTable(static_cast<const char*>(data), size);
    } else {
      OSReport("VirtualKeyboardElement - the name filter file %s could not be read: names are not filtered\n",
               e->FilterFileName());
      DB_Flush(kFilterGroup);
    }
    // Shown whether or not the filter could be used, so a missing or malformed file does not block
    // the prompt.
    e->mVisible = 1;
  }
  // Freed even when the keyboard is gone. BuildFilterTable copies the entries it keeps, so nothing
  // points into this buffer afterwards.
  if (data) Mem_Free(data);
}

// Turns the file text into consecutive zero-terminated strings. For ":number 2 :entries (", then
// foo and bar on lines of their own, then ")", the table holds foo, a zero, bar, a zero, and the
// entry count is 2. On failure no table is left, because the old one is freed first.
bool VirtualKeyboardElement::BuildFilterTable(const char* text, u32 size) {
  if (!mFilter) return false;
  FreeFilter();
  const char* end = text + size;
  // The markers must come in this order. Each search starts at the previous hit, and a miss passes
  // end along, so the single test of close below catches a missing marker anywhere. The first ")"
  // ends the list, so no entry can contain one.
  const char* number = Find(text, end, ":number");
  const char* entries = number < end ? Find(number, end, ":entries") : end;
  const char* open = entries < end ? std::find(entries, end, '(') : end;
  const char* close = open < end ? std::find(open, end, ')') : end;
  DB_Flush(kFilterGroup);
  if (close >= end) {
    OSReport("VirtualKeyboardElement - the name filter file %s lacks \":number\", \":entries\", \"(\" or \")\": "
             "no names are forbidden\n",
             FilterFileName());
    return false;
  }
  // The count: a decimal number after optional white space, ended by white space or the
  // entries' marker (a sign, another character or no digit at all refuses the file).
  const char* p = number + std::strlen(":number");
  while (p < entries && std::isspace((unsigned char)*p)) ++p;
  const char* digits = p;
  u32 wanted = 0;
  // Digits stop counting once the value reaches 100000000. The largest value that is still
  // multiplied is 99999999, giving at most 999999999, which fits a u32.
  for (; p < entries && *p >= '0' && *p <= '9'; ++p)
    if (wanted < 100000000u) wanted = wanted * 10 + (u32)(*p - '0');
  // "12" followed by a space or directly by the entries' marker passes; "12a" and "-5" do not.
  if (p == digits || (p < entries && !std::isspace((unsigned char)*p))) {
    // At most 16 characters of the bad count are quoted, with an explicit length since the text
    // has no terminator of its own.
    const char* stop = digits;
    while (stop < entries && stop - digits < 16 && !std::isspace((unsigned char)*stop)) ++stop;
    OSReport("VirtualKeyboardElement - the name filter file %s gives the count \"%.*s\", not a decimal number: "
             "no names are forbidden\n",
             FilterFileName(), (int)(stop - digits), digits);
    return false;
  }
  // Always enough: each entry's terminator takes the place of the line break after it, and the
  // last entry, which may run right up to ")", has the extra bytes.
  const u32 bytes = (u32)(close - open) + 1;
  char* table = new (std::nothrow) char[bytes];
  if (!table) {
    OSReport("VirtualKeyboardElement - no memory for the name filter (%u bytes): no names are forbidden\n", bytes);
    return false;
  }
  std::memset(table, 0, bytes);
  u32 found = 0, at = 0;
  p = open + 1;
  while (p < close && IsBreak(*p)) ++p;
  // Runs of line breaks are skipped as one, so "\r\n" endings and blank lines produce no empty
  // entries.
  while (p < close && found < wanted) {
    while (p < close && !IsBreak(*p)) table[at++] = *p++;
    table[at++] = 0;
    ++found;
    while (p < close && IsBreak(*p)) ++p;
  }
  mpFilter = table;
  mFilterSize = bytes;
  mnFilterEntries = found;  // a count above the entries present counts only those
  return true;
}

// Returns 1 when the name must be refused. An entry matches anywhere inside the name, so "bad"
// refuses "Sinbad". With filtering on, an empty or all-space name is refused too, even if no table
// was loaded; with it off, everything passes.
int VirtualKeyboardElement::SequenceFilter() {
  if (!mFilter) return 0;
  char lower[kTextSize];
  bool onlySpaces = true;
  int n = 0;
  for (; mText[n] && n < kTextSize - 1; ++n) {
    const unsigned char c = (unsigned char)mText[n];
    // Only the typed text is lowered, so entries must be lower case in the file to match. Bytes
    // from 0x80 up are compared unchanged.
    lower[n] = c < 0x80 ? (char)std::tolower(c) : (char)c;
    if (c != ' ') onlySpaces = false;
  }
  lower[n] = 0;
  if (onlySpaces) return 1;
  const char* entry = mpFilter;
  for (u32 i = 0; entry && i < mnFilterEntries; ++i) {
    // strstr finds an empty string in every text, so an empty entry would refuse all names.
    if (*entry && std::strstr(lower, entry)) return 1;
    entry += std::strlen(entry) + 1;
  }
  return 0;
}

void VirtualKeyboardElement::FreeFilter() {
  delete[] mpFilter;
  mpFilter = nullptr;
  // Cleared along with the table, because SequenceFilter walks it by the entry count.
  mnFilterEntries = mFilterSize = 0;
}

void VirtualKeyboardElement::ReleaseCompletion() {
  VM::VMObject* fn = mpCompletion;
  mpCompletion = nullptr;
  // Unlocks only in the VM generation that took the lock; in a later one the pointer no longer
  // refers to a live object.
  if (fn && VM::IsCreated() && mCompletionGeneration == VM::mnGeneration) VM::UnlockObject(fn);
}

// Ends the prompt and calls the completion function with the name, or with nil when name is null,
// which is how a cancel reaches the script.
void VirtualKeyboardElement::Complete(const char* name) {
  // The prompt ends first: the function may start the next one.
  VM::VMObject* fn = mpCompletion;
  // Taken into locals because the function may start another prompt, which overwrites both
  // members. After the call only the locals are used.
  const u32 generation = mCompletionGeneration;
  mpCompletion = nullptr;
  mOn = 0;
  Overlay::SetCursorEnable(0, 0);
  Overlay::SetCursorEnable(1, 0);
  if (!fn || !VM::IsCreated() || generation != VM::mnGeneration) return;
  const int base = VM::mnSafeStackIndex;
  if (VM::mvBase + base + 1 > VM::kStackSize) {
    VM::Error("VirtualKeyboardElement - Error, no room on the value stack to call the completion function");
  } else {
    // The name is usually mText itself, which a new prompt clears, so it becomes a script string
    // before the call. If the string cannot be made, the script gets nil, just as for a cancel.
    VM::VMObject* text = name ? VM::NewString(name) : nullptr;
    if (text)
      VM::SetObject(&VM::mpStack[base], text);
    else
      VM::SetNil(&VM::mpStack[base]);
    VM::Call(fn, base, 1, -1);
  }
  // Released only after the call, so the lock covers the function's whole run.
  VM::UnlockObject(fn);
}

// ---- Input -------------------------------------------------------------------------------

void VirtualKeyboardElement::Update(Input* input, float dt, int menuActive) {
  OverlayElement::Update(input, dt, menuActive);
  if (!input || (Overlay::mpOverlay && Overlay::mpOverlay->mSystemCondition != 0)) return;
  if (!mOn) {
    // The table serves one prompt: it is dropped on the first Update that finds no prompt running,
    // and the next prompt loads the file again.
    if (mFilter && mpFilter && mnFilterEntries) FreeFilter();
    return;
  }
  Overlay::SetCursorEnable(mSecondPlayer ? 1 : 0, 1);
  if (input->pointerValid) {
    // Maps the pointer from -1..1 to screen units: x of -1, 0 and 1 gives 0, half and the full
    // width. The y axis is flipped, so 1 gives 0 and -1 the full height.
    maPointer[0] = (s32)(kScreenW * (1.0f + input->pointerX) * 0.5f);
    maPointer[1] = (s32)(kScreenH * (input->pointerY - 1.0f) / -2.0f);
  } else {
    maPointer[0] = maPointer[1] = -1;
  }
  for (f32& t : maHighlight)
    if (t > 0.0f) t -= dt;
  input->flags |= kInputStickToCrossX | kInputStickToCrossY;
  const u32 pressed = input->pressed;
  // One direction is taken per Update, in the order up, down, left, right, and its sound plays
  // even if the highlight cannot move. Moves come before the buttons, so A pressed in the same
  // Update acts on the newly reached key.
  if (pressed & kInputUp) {
    Play("ui_cursor");
    MoveUp();
  } else if (pressed & kInputDown) {
    Play("ui_cursor");
    MoveDown();
  } else if (pressed & kInputLeft) {
    Play("ui_cursor");
    MoveLeft();
  } else if (pressed & kInputRight) {
    Play("ui_cursor");
    MoveRight();
  }
  if (pressed & kInputA) {
    Press();
  } else if (pressed & kInputZ) {
    Play("ui_select");
    RemoveLast();
  } else if (pressed & kInputC) {
    Play("ui_select");
    mShift = !mShift;
  } else if ((pressed & kInputB) && mVisible && Key(3, 9).enabled) {
    // B does nothing while the keyboard is still hidden waiting for its filter, or while Cancel is
    // disabled. Like Press, this ends in the script's function, so nothing may follow it here.
    Play("ui_cancel");
    Complete(nullptr);
  }
}

void VirtualKeyboardElement::MoveUp() {
  int& row = mCurrent[0];
  int& col = mCurrent[1];
  if (row == 3 && col == 10) {  // Space: back to where the highlight came from
    row = mRemembered[0];
    col = mRemembered[1];
    return;
  }
  // Stored before moving, so that Up from Space can return to the key the player came from.
  mRemembered[0] = row;
  mRemembered[1] = col;
  if (row == 3 && col == 9) {  // Cancel
    row = 2;
    col = 10;
    return;
  }
  // Goes to the nearest enabled key above in the same column, for example from m to j. In the top
  // row the highlight stays put.
  for (int r = row - 1; r >= 0; --r) {
    if (!Key(r, col).enabled) continue;
    row = r;
    return;
  }
}

void VirtualKeyboardElement::MoveDown() {
  int& row = mCurrent[0];
  int& col = mCurrent[1];
  if (row == 3 && (col == 9 || col == 10)) return;  // Cancel, Space
  mRemembered[0] = row;
  mRemembered[1] = col;
  // The next cases handle keys with no key directly below: k and l go to m, and p goes to l.
  if (row == 2 && (col == 7 || col == 8)) {  // k, l
    row = 3;
    col = 6;
  } else if (row == 1 && col == 9) {  // p
    row = 2;
    col = 8;
  } else if (row == 2 && col == 10) {  // Done
    // With Cancel disabled, Done is the bottom of its column and the highlight stays there.
    if (Key(3, 9).enabled) {
      row = 3;
      col = 9;
    }
  } else if (row == 3) {  // a letter of the last row
    // Moves onto Space, which lies under all the letters of the last row.
    col = 10;
  } else {
    // Backspace and Caps step down no further than Done; row 3 of column 10 is Space, which is
    // reached from the letters instead.
    const int lowest = col == 10 ? 2 : kRows - 1;
    for (int r = row + 1; r <= lowest; ++r) {
      if (!Key(r, col).enabled) continue;
      row = r;
      return;
    }
  }
}

void VirtualKeyboardElement::MoveLeft() {
  int& col = mCurrent[1];
  if (mCurrent[0] == 3 && col == 10) return;  // Space
  mRemembered[0] = mCurrent[0];
  mRemembered[1] = col;
  // Jumps over gaps: Left from Cancel reaches m past columns 7 and 8, and from Done reaches l.
  // There is no wrap at the row's start.
  for (int c = col - 1; c >= 0; --c) {
    if (!Key(mCurrent[0], c).enabled) continue;
    col = c;
    return;
  }
}

void VirtualKeyboardElement::MoveRight() {
  int& col = mCurrent[1];
  if (mCurrent[0] == 3 && col == 9) return;  // Cancel
  mRemembered[0] = mCurrent[0];
  mRemembered[1] = col;
  // Right from m reaches Cancel, or Space when Cancel is disabled.
  for (int c = col + 1; c < kColumns; ++c) {
    if (!Key(mCurrent[0], c).enabled) continue;
    col = c;
    return;
  }
}

void VirtualKeyboardElement::RemoveLast() {
  const size_t n = std::strlen(mText);
  if (n) mText[n - 1] = 0;
  // The verdict is renewed because removing a character can end a match.
  mRejected = SequenceFilter();
}

void VirtualKeyboardElement::Press() {
  const int row = mCurrent[0], col = mCurrent[1];
  const size_t length = std::strlen(mText);
  // The special keys act by row: Backspace, Caps, Done, Space.
  if (col == 10) {
    Play("ui_select");
    if (row == 0) {
      RemoveLast();
    } else if (row == 1) {
      mShift = !mShift;
    } else if (row == 2) {
      if (!length) return;
      // Checked again because typing a space does not refresh mRejected. A refused name keeps the
      // prompt open for editing.
      mRejected = SequenceFilter();
      if (!mRejected) Complete(mText);
    } else if (length < mMaxLength) {
      mText[length] = ' ';
      mText[length + 1] = 0;
      mShift = 0;
    }
    return;
  }
  if (row == 3 && col == 9) {
    Play("ui_cancel");
    Complete(nullptr);
    return;
  }
  const char c = Key(row, col).character;
  // A full text ignores the key without a sound. A maximum length of 0 therefore accepts no
  // characters.
  if (!c || length >= mMaxLength) return;
  Play("ui_select");
  // Subtracting 32 gives the ASCII capital, 'a' (97) to 'A' (65). Row 0 is left out because digits
  // have no capitals.
  mText[length] = mShift && row > 0 ? (char)(c - 32) : c;
  mText[length + 1] = 0;
  mRejected = SequenceFilter();
  // Shift lasts for one character.
  mShift = 0;
}

// ---- Drawing -----------------------------------------------------------------------------

void VirtualKeyboardElement::RenderKey(int row, int column, float x, float y, float w, float h, const char* label,
                                       int texture) {
  // The key rectangles are known only while drawing, so the pointer is tested here. A pointer
  // resting on a key takes the highlight back on every draw, whatever the buttons did. Up from
  // Space then leads to Done.
  if (maPointer[0] >= x && maPointer[0] <= x + w && maPointer[1] >= y && maPointer[1] <= y + h) {
    mCurrent[0] = row;
    mCurrent[1] = column;
    mRemembered[0] = 2;
    mRemembered[1] = 10;
  }
  f32& timer = maHighlight[row * kColumns + column];
  const f32 rest = mpDesc->keyAlpha, selected = mpDesc->keySelectedAlpha;
  f32 share = 0.0f, margin = 0.0f;
  if (mCurrent[0] == row && mCurrent[1] == column) {
    share = 1.0f;
    margin = 6.4f;
    // Refreshed while the key is highlighted; Update runs it down afterwards, so a key that was
    // just left shrinks back in steps instead of at once.
    timer = kHighlightTime;
  } else if (timer >= 0.225f && timer < 0.3f) {
    share = 0.75f;
    margin = 4.8f;
  } else if (timer >= 0.15f && timer < 0.225f) {
    share = 0.5f;
    margin = 3.2f;
  } else if (timer >= 0.075f && timer < 0.15f) {
    share = 0.25f;
    margin = 1.6f;
  }
  // Blends between the two alphas. With a resting alpha of 0.4, a selected alpha of 0.8 and 0.2
  // left on the timer, the share is 0.5 and the alpha 0.6.
  const f32 colour[4] = {1, 1, 1, rest + share * (selected - rest)};
  const f32 v[4][2] = {
      {x - margin, y - margin}, {x + w + margin, y - margin}, {x - margin, y + h + margin}, {x + w + margin, y + h + margin}};
  DrawQuad((u32)texture, v, colour);
  if (label)
    glTextMgr::printNowText(x + w / 2.0f, y + h / 2.0f, maTextColour[0], maTextColour[1], maTextColour[2], mAlpha, 0,
                            label);
}

void VirtualKeyboardElement::RenderElement() {
  // RenderKey reads the record without a test of its own, so this check must stay ahead of it.
  if (!mOn || !mpDesc) return;
  const VirtualKeyboardDesc& d = *mpDesc;
  // Sizes are shares of the screen width in both directions, which keeps the letter keys square.
  const f32 s = kScreenW * d.keySize, g = kScreenW * d.keyGap, l = kScreenW * d.lineGap, step = s + g;
  const f32 X = kScreenW * d.x, Y = kScreenH * d.y;
  // The overlay turns blending and 2D texturing on around each element.
  DrawTextureMode(mTextureMode, mTexture, mSecondTexture);
  if (mPromptText) {
    glTextMgr::SetScale(d.promptScale, d.promptScale);
    glTextMgr::printNowText(kScreenW * d.promptX, kScreenH * d.promptY, maTextColour[0], maTextColour[1],
                            maTextColour[2], mAlpha, 0, DB_GetString(mPromptText));
  }
  glTextMgr::SetScale(d.textScale, d.textScale);
  for (int r = 0; r < kRows; ++r) {
    // Each row starts one line gap further right than the row before it, giving the staggered
    // layout.
    f32 x = X + (f32)r * l;
    const f32 y = Y - (f32)r * step;
    for (int c = 0; c < kColumns; ++c) {
      const VirtualKeyboardElementKey& k = Key(r, c);
      // Special keys have their own places and textures and are drawn after the loop.
      if (!k.enabled || k.special) continue;
      const char label[2] = {mShift && r > 0 ? (char)(k.character - 32) : k.character, 0};
      RenderKey(r, c, x, y, s, s, label, (int)(u32)d.keyTexture);
      x += step;
    }
  }
  RenderKey(3, 10, X + 4.0f * l, Y - 4.0f * step, kScreenW * d.spaceWidth, s, DB_GetString(kSpaceLabel),
            (int)(u32)d.spaceKeyTexture);
  const f32 sx = kScreenW * d.specialX, sw = kScreenW * d.specialWidth;
  const int specialTexture = (int)(u32)d.specialKeyTexture;
  RenderKey(0, 10, sx, Y, sw, s, DB_GetString(kBackspaceLabel), specialTexture);
  RenderKey(1, 10, sx, Y - step, sw, s, DB_GetString(kCapsLabel), specialTexture);
  RenderKey(2, 10, sx, Y - 2.0f * step, sw, s, DB_GetString(kDoneLabel), specialTexture);
  // Not drawing a disabled Cancel also keeps the pointer from selecting it.
  if (Key(3, 9).enabled) RenderKey(3, 9, sx, Y - 3.0f * step, sw, s, DB_GetString(kCancelLabel), specialTexture);
  const f32 bx = kScreenW * d.inputX, by = kScreenH * d.inputY, bw = kScreenW * d.inputWidth,
            bh = kScreenH * d.inputHeight;
  const f32 white[4] = {1, 1, 1, 1};
  const f32 box[4][2] = {{bx, by}, {bx + bw, by}, {bx, by + bh}, {bx + bw, by + bh}};
  DrawQuad((u32)d.inputTexture, box, white);
  if (mText[0]) {
    // A masked text never shows the rejected colour.
    const f32* colour = !mIsMasked && mRejected ? maRejectedColour : maTextColour;
    const char* shown = mText;
    if (mIsMasked) {
      const size_t n = std::strlen(mText);
      std::memset(mMaskedText, '*', n);
      mMaskedText[n] = 0;
      shown = mMaskedText;
    }
    glTextMgr::printText(bx + bw / 2.0f, by + bh / 2.0f, colour[0], colour[1], colour[2], mAlpha, 0, shown);
  }
  // The text scale is shared by everything printed through glTextMgr, so it is put back for
  // whatever draws next.
  glTextMgr::SetScale(1.0f, 1.0f);
}

// ---- Script class ------------------------------------------------------------------------

void VirtualKeyboardElement::DestroyNomvexClass() { gKeyboardClass.Destroy(); }

VM::VMObject* VirtualKeyboardElement::GetNomvexClass() {
  return gKeyboardClass.Get([](VM::VMObject* table) {
    static const ClassMethod kMethods[] = {
        {"promptinput", "virtualkeyboardelement_promptinput", -1, &DPromptInput},
        {"getinput", "virtualkeyboardelement_getinput", 0, &DGetInput},
        {"ison", "virtualkeyboardelement_ison", 0, &DIsOn},
        {"settexturemode", "virtualkeyboardelement_settexturemode", -1, &DSetTextureMode},
        {"enablecancel", "virtualkeyboardelement_enablecancel", 2, &DEnableCancel},
    };
    AddClassMethods(table, kMethods);
    AddBaseNomvexFunctions(table, "virtualkeyboardelement");
  });
}

// Takes the maximum length, the completion function, the prompt's text id, the masked flag and an
// optional second-player flag. The object itself counts as an argument, so the last flag is read
// only from six arguments up.
void VirtualKeyboardElement::DPromptInput(int nargs, int result) {
  VM::ReturnNil(result);
  VirtualKeyboardElement* e = Self(nargs, "DPromptInput");
  if (!e) return;
  const VM::VarType* length = ScriptArg(nargs, 1);
  const VM::VarType* fn = ScriptArg(nargs, 2);
  const f32 n = length->type == VM::TYPE_NUMBER ? VM::GetNumber(length) : 0.0f;
  // Limited before the cast, since converting an out-of-range float to unsigned is undefined. 8.9
  // becomes 8; a negative number or a value that is not a number becomes 0.
  const unsigned maxLength = n > 0.0f ? (n < (f32)kTextSize ? (unsigned)n : (unsigned)kTextSize) : 0u;
  e->PromptInput(maxLength, fn->type == VM::TYPE_FUNCTION ? VM::GetFunction(fn) : nullptr,
                 (int)ScriptArg(nargs, 3)->payload, ScriptArg(nargs, 4)->payload != 0 ? 1 : 0,
                 nargs >= 6 && ScriptArg(nargs, 5)->payload != 0 ? 1 : 0);
}

// Returns nil while the text is empty. The text is cleared only when a prompt starts, so it can
// still be read after one has ended.
void VirtualKeyboardElement::DGetInput(int nargs, int result) {
  VM::ReturnNil(result);
  VirtualKeyboardElement* e = Self(nargs, "DGetInput");
  if (!e || !e->mText[0]) return;
  VM::VMObject* text = VM::NewString(e->mText);
  if (!text) return;
  VM::VarType value;
  VM::SetObject(&value, text);
  VM::ReturnValue(result, value);
}

void VirtualKeyboardElement::DIsOn(int nargs, int result) {
  VirtualKeyboardElement* e = Self(nargs, "DIsOn");
  // Already true while the filter is loading and the keyboard is still hidden.
  VM::ReturnBool(result, e && e->mOn ? 1 : 0);
}

void VirtualKeyboardElement::DSetTextureMode(int nargs, int result) {
  VM::ReturnNil(result);
  VirtualKeyboardElement* e = Self(nargs, "DSetTextureMode");
  if (e) TextureModeArgs(nargs, &e->mTextureMode, &e->mSecondTexture);
}

void VirtualKeyboardElement::DEnableCancel(int nargs, int result) {
  VM::ReturnNil(result);
  VirtualKeyboardElement* e = Self(nargs, "DEnableCancel");
  // The setting stays for later prompts, because the key grid is filled only in the constructor.
  if (e) e->Key(3, 9).enabled = ScriptArg(nargs, 1)->payload != 0 ? 1 : 0;
}
