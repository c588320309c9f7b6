// The text manager.
#include "render/gltextmgr.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "platform/os/os.h"
#include "render/fontset.h"
#include "render/gl.h"
#include "render/texstr.h"
#include "resources/texrom.h"

// Prints screen text by two routes: text for later is copied into pooled items that a render pass
// draws in queue order, and immediate text goes straight to the current slot's string object. Both
// routes fill that shared object just before the draw. Items move between three pointer stacks,
// and those drawn return to the free stack at the next pass. Wrapping splits text into one shared
// set of line buffers, then sends the chosen lines down either route. Queuing or drawing text
// creates the manager on first use, but nothing shows until font sets are added.
glTextMgr* glTextMgr::mpMgr = nullptr;
int glTextMgr::msCutItems = 0;
u32 glTextMgr::msCutsTold[glTextMgr::kCutsTold] = {};
int glTextMgr::msCutsToldCount = 0;

namespace {

constexpr int kItemChars = 63;
constexpr u32 kAlign16 = 4;

// The alignment bits a TexStr takes from an item's flags: other values become 0 (centred).
u32 TexStrAlign(u32 flags) {
  // With flags 0x13 the horizontal value 3 is neither left nor right and becomes 0, while 0x10 is
  // kept, giving centred text at the top.
  u32 h = flags & kTexStrHMask, v = flags & kTexStrVMask;
  if (h != kTexStrLeft && h != kTexStrRight) h = 0;
  if (v != kTexStrTop && v != kTexStrBottom) v = 0;
  return h | v;
}

u32 PackColour(f32 r, f32 g, f32 b, f32 a) {
  return (u32)_gl_FloatToByte(r * 255.0f) << 24 | (u32)_gl_FloatToByte(g * 255.0f) << 16 |
         (u32)_gl_FloatToByte(b * 255.0f) << 8 | (u32)_gl_FloatToByte(a * 255.0f);
}

// Rewrites alignment, scale, colour, text and position together, because the slot's object still
// holds those of the text drawn before. Only the text pointer is stored, so the characters must
// stay alive until the draw is done.
void SetUp(TexStr* s, u32 flags, f32 sx, f32 sy, u32 colour, const char* text, f32 x, f32 y, f32 z) {
  s->flags = (s->flags & ~(kTexStrHMask | kTexStrVMask)) | TexStrAlign(flags);
  s->scale[0] = sx;
  s->scale[1] = sy;
  s->scale[2] = 1.0f;
  s->colour = colour;
  s->text = text;
  s->pos[0] = x;
  s->pos[1] = y;
  s->pos[2] = z;
}

// Formats into buf (cut at 1,023 characters).
void Format(char (&buf)[glTextMgr::kFormatChars], const char* format, va_list args) {
  if (!format) {
    buf[0] = 0;
    return;
  }
  std::vsnprintf(buf, sizeof buf, format, args);
}

// The x of wrapped lines from the horizontal alignment: left at x, right at x + width, centred
// (any other value) at the middle.
f32 WrappedX(f32 x, f32 width, u32 align) {
  // For x 100 and width 200 the anchors are 100, 300 and 200; the same alignment is passed on with
  // the lines, so the text sits inside the box.
  switch (align & kTexStrHMask) {
    case kTexStrLeft:
      return x;
    case kTexStrRight:
      return x + width;
    default:
      return x + width * 0.5f;
  }
}

}  // namespace

// ---- Life ----------------------------------------------------------------------------------

void glTextMgr::Create() {
  if (mpMgr) return;
  void* mem = _Mem_Alloc(sizeof(glTextMgr));
  void* items = _Mem_AllocAlign(kItems * sizeof(glTextBase), kAlign16);
  void* lines = _Mem_Alloc(kLines * kLineChars);
  // The three blocks succeed together or not at all: mpMgr stays null after a failure, so the next
  // Get tries again.
  if (!mem || !items || !lines) {
    OSReport("glTextMgr::Create: out of memory\n");
    Mem_Free(mem);
    Mem_Free(items);
    Mem_Free(lines);
    return;
  }
  glTextMgr* m = new (mem) glTextMgr{};
  m->mCurrent = 0;
  m->mScale[0] = m->mScale[1] = 1.0f;
  m->mpItems = static_cast<glTextBase*>(items);
  for (int i = 0; i < kItems; ++i) m->mFree[i] = new (&m->mpItems[i]) glTextBase{};
  m->mFreeCount = kItems;
  m->mpLines = static_cast<char(*)[kLineChars]>(lines);
  std::memset(lines, 0, kLines * kLineChars);
  mpMgr = m;
}

void glTextMgr::Destroy() {
  glTextMgr* m = mpMgr;
  if (!m) return;
  for (Slot& s : m->mSlots) TexStr_Delete(s.str);
  Mem_Free(m->mpItems);
  Mem_Free(m->mpLines);
  m->~glTextMgr();
  Mem_Free(m);
  mpMgr = nullptr;
}

glTextMgr* glTextMgr::Get() {
  Create();
  return mpMgr;
}

void glTextMgr::SetScale(f32 x, f32 y) {
  // Does not create the manager, so a scale set before Create is lost and Create starts at 1.
  if (!mpMgr) return;
  mpMgr->mScale[0] = x;
  mpMgr->mScale[1] = y;
}

void glTextMgr::GetScale(f32& x, f32& y) {
  if (!mpMgr) return;
  x = mpMgr->mScale[0];
  y = mpMgr->mScale[1];
}

// ---- Fonts ---------------------------------------------------------------------------------

void glTextMgr::AddFont(Fontset* set) {
  glTextMgr* m = Get();
  if (!m || !set) return;
  if (m->mSlots[0].font == set || m->mSlots[1].font == set) return;
  int slot = -1;
  // There is no break, so the last empty slot wins: the second set goes to slot 0. Render waits
  // for slot 0, so queued text shows only once that second set is added.
  for (int i = 0; i < 2; ++i)
    if (!m->mSlots[i].font) slot = i;
  if (slot < 0) return;
  // Made before the slot is touched, so a failure leaves the slot empty and usable.
  TexStr* str = TexStr_New(set, nullptr, 0.0f, 0.0f, 0.0f);
  if (!str) {
    OSReport("glTextMgr::AddFont: out of memory\n");
    return;
  }
  Slot& s = m->mSlots[slot];
  s.font = set;
  s.page = Fontset_GetPage(set, 0);
  s.texW = s.page->texture ? (f32)(u16)s.page->texture->width : 0.0f;
  s.texH = s.page->texture ? (f32)(u16)s.page->texture->height : 0.0f;
  s.str = str;
}

void glTextMgr::SetFont(Fontset* set) {
  glTextMgr* m = Get();
  if (!m || !set) return;
  for (int i = 0; i < 2; ++i)
    if (m->mSlots[i].font == set) m->mCurrent = i;
}

void glTextMgr::SetFont(int slot) {
  glTextMgr* m = Get();
  if (m && (slot == 0 || slot == 1)) m->mCurrent = slot;
}

int glTextMgr::CurrentSlot() { return mpMgr ? mpMgr->mCurrent : 0; }
Fontset* glTextMgr::SlotFont(int slot) { return mpMgr && (slot & ~1) == 0 ? mpMgr->mSlots[slot].font : nullptr; }
TexStr* glTextMgr::SlotTexStr(int slot) { return mpMgr && (slot & ~1) == 0 ? mpMgr->mSlots[slot].str : nullptr; }
int glTextMgr::FreeCount() { return mpMgr ? mpMgr->mFreeCount : 0; }
int glTextMgr::ActiveCount() { return mpMgr ? mpMgr->mActiveCount : 0; }
int glTextMgr::DrawnCount() { return mpMgr ? mpMgr->mDrawnCount : 0; }
const glTextBase* glTextMgr::ActiveItem(int i) {
  return mpMgr && i >= 0 && i < mpMgr->mActiveCount ? mpMgr->mActive[i] : nullptr;
}
const glTextBase* glTextMgr::DrawnItem(int i) {
  return mpMgr && i >= 0 && i < mpMgr->mDrawnCount ? mpMgr->mDrawn[i] : nullptr;
}
int glTextMgr::CutItems() { return msCutItems; }
void glTextMgr::ResetCutItems() {
  msCutItems = 0;
  msCutsToldCount = 0;
}

// ---- Queued text ---------------------------------------------------------------------------

void glTextMgr::Queue(f32 x, f32 y, f32 r, f32 g, f32 b, f32 a, u32 align, const char* text) {
  glTextMgr* m = Get();
  // Items drawn in the last pass stay out of the free stack until the next Render: after a pass
  // that drew 60, only 40 can be queued before it. With none free the text is dropped silently.
  if (!m || m->mFreeCount == 0 || m->mActiveCount >= kItems) return;
  glTextBase* item = m->mFree[--m->mFreeCount];
  m->mActive[m->mActiveCount++] = item;
  // The scale and the current slot's string object are taken now, so changing either setting later
  // does not affect text already queued.
  item->mScale[0] = m->mScale[0];
  item->mScale[1] = m->mScale[1];
  item->SetAlignment(align);
  static const f32 kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::memcpy(item->mMtx, kIdentity, sizeof kIdentity);
  item->mMtx[12] = x;
  item->mMtx[13] = y;
  item->mMtx[14] = 0.0f;
  item->mColour[0] = r;
  item->mColour[1] = g;
  item->mColour[2] = b;
  item->mColour[3] = a;
  item->mpTexStr = m->mSlots[m->mCurrent].str;
  std::strncpy(item->mText, text, kItemChars);
  item->mText[kItemChars] = 0;
  if (strnlen(text, kItemChars + 1) <= (size_t)kItemChars) return;
  // The rest of the text is lost to the screen: say so (a page drawing the same texts every
  // frame says each once).
  ++msCutItems;
  const u32 name = Str_Crc32(text);
  const int told = msCutsToldCount < kCutsTold ? msCutsToldCount : kCutsTold;
  for (int i = 0; i < told; ++i)
    if (msCutsTold[i] == name) return;
  msCutsTold[msCutsToldCount % kCutsTold] = name;
  // The count drops from 32 to 16 rather than growing without end. Both leave 0 modulo 16, so the
  // next write still replaces the oldest name, and staying at 16 or more keeps the whole table
  // searched.
  if (++msCutsToldCount == 2 * kCutsTold) msCutsToldCount = kCutsTold;
  OSReport("glTextMgr::print - a text of %d characters shows its first %d: \"%s\"\n", (int)std::strlen(text),
           kItemChars, item->mText);
}

void glTextMgr::print(f32 x, f32 y, f32 r, f32 g, f32 b, f32 a, u32 align, const char* format, ...) {
  char buf[kFormatChars];
  va_list args;
  va_start(args, format);
  Format(buf, format, args);
  va_end(args);
  Queue(x, y, r, g, b, a, align, buf);
}

void glTextMgr::printText(f32 x, f32 y, f32 r, f32 g, f32 b, f32 a, u32 align, const char* text) {
  Queue(x, y, r, g, b, a, align, text ? text : "");
}

void glTextMgr::DrawItem(glTextBase* item) {
  const size_t n = std::strlen(item->mText);
  TexStr* s = item->mpTexStr;
  // Empty texts still took an item but draw nothing, as does text queued while its slot had no
  // string object.
  if (n == 0 || n > (size_t)kItemChars || !s) return;
  SetUp(s, item->mAlign, item->mScale[0], item->mScale[1],
        PackColour(item->mColour[0], item->mColour[1], item->mColour[2], item->mColour[3]), item->mText, item->mMtx[12],
        item->mMtx[13], item->mMtx[14]);
  TexStr_Render(s, kTexStrPlain);
}

void glTextMgr::Render(void*) {
  glTextMgr* m = Get();
  // Without a set in slot 0 nothing is moved: queued items stay active and wait for a later pass.
  if (!m || !m->mSlots[0].font) return;
  while (m->mDrawnCount > 0) m->mFree[m->mFreeCount++] = m->mDrawn[--m->mDrawnCount];
  if (m->mActiveCount == 0) return;
  GL_PushOrtho();
  for (int i = 0; i < m->mActiveCount; ++i) {
    DrawItem(m->mActive[i]);
    m->mDrawn[m->mDrawnCount++] = m->mActive[i];
  }
  GL_PopOrtho();
  m->mActiveCount = 0;
}

// ---- Text drawn at once --------------------------------------------------------------------

void glTextMgr::DrawNow(f32 x, f32 y, f32 r, f32 g, f32 b, f32 a, u32 align, const char* text) {
  glTextMgr* m = Get();
  // No projection is set up here, unlike in Render: the text lands in whatever matrices are
  // current.
  if (!m) return;
  TexStr* s = m->mSlots[m->mCurrent].str;
  if (!s) return;
  SetUp(s, align, m->mScale[0], m->mScale[1], PackColour(r, g, b, a), text, x, y, 0.0f);
  TexStr_Render(s, m->mCurrent == 0 ? kTexStrCapitals : kTexStrPlain);
  // The text may be a caller's stack buffer, as in printNow, so the pointer is cleared before it
  // can dangle.
  s->text = nullptr;
}

void glTextMgr::printNow(f32 x, f32 y, f32 r, f32 g, f32 b, f32 a, u32 align, const char* format, ...) {
  char buf[kFormatChars];
  va_list args;
  va_start(args, format);
  Format(buf, format, args);
  va_end(args);
  DrawNow(x, y, r, g, b, a, align, buf);
}

void glTextMgr::printNowText(f32 x, f32 y, f32 r, f32 g, f32 b, f32 a, u32 align, const char* text) {
  if (text) DrawNow(x, y, r, g, b, a, align, text);
}

// ---- Wrapped text --------------------------------------------------------------------------

void glTextMgr::WrapAndDraw(f32 x, f32 y, f32 lineStep, f32 width, f32 r, f32 g, f32 b, f32 a, u32 align, int first,
                            int count, bool now) {
  glTextMgr* m = mpMgr;
  if (!m) return;
  const f32 lx = WrappedX(x, width, align);
  // Stops at the wrapped line count too, so the last page may be short: 5 lines by 2 ends with a
  // page of one.
  for (int i = first; i < first + count && i < m->mLineCount; ++i) {
    if (now)
      DrawNow(lx, y, r, g, b, a, align, m->mpLines[i]);
    else
      Queue(lx, y, r, g, b, a, align, m->mpLines[i]);
    y -= lineStep;
  }
}

void glTextMgr::WrapV(f32 x, f32 y, f32 lineStep, f32 width, f32 r, f32 g, f32 b, f32 a, u32 align, bool now,
                      int linesPerPage, f32 duration, f32 time, const char* format, va_list args) {
  char buf[kFormatChars];
  Format(buf, format, args);
  // The line buffers are shared by all wraps, so they hold this text only until the next WordWrap.
  const int n = WordWrap(buf, width);
  if (linesPerPage == 0) {
    WrapAndDraw(x, y, lineStep, width, r, g, b, a, align, 0, n, now);
    return;
  }
  if (n <= 0 || linesPerPage < 0) return;
  for (int i = 0; i < n; i += linesPerPage) {
    // With n 5, 2 lines a page and duration 10 the pages start at 0, 4 and 8; the last is shown
    // until 12, past the duration. A negative time, or one of 12 or later, shows nothing.
    if (duration * (f32)i / (f32)n <= time && time < duration * (f32)(i + linesPerPage) / (f32)n) {
      WrapAndDraw(x, y, lineStep, width, r, g, b, a, align, i, linesPerPage, now);
      return;
    }
  }
}

void glTextMgr::printWrap(f32 x, f32 y, f32 lineStep, f32 width, f32 r, f32 g, f32 b, f32 a, u32 align,
                          const char* format, ...) {
  va_list args;
  va_start(args, format);
  WrapV(x, y, lineStep, width, r, g, b, a, align, false, 0, 0.0f, 0.0f, format, args);
  va_end(args);
}

void glTextMgr::printWrapNow(f32 x, f32 y, f32 lineStep, f32 width, f32 r, f32 g, f32 b, f32 a, u32 align,
                             const char* format, ...) {
  va_list args;
  va_start(args, format);
  WrapV(x, y, lineStep, width, r, g, b, a, align, true, 0, 0.0f, 0.0f, format, args);
  va_end(args);
}

void glTextMgr::printWrapNowWithTime(f32 x, f32 y, f32 lineStep, f32 width, f32 r, f32 g, f32 b, f32 a, u32 align,
                                     int linesPerPage, f32 duration, f32 time, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Zero lines a page would mean "all lines" to WrapV: here it shows nothing.
  WrapV(x, y, lineStep, width, r, g, b, a, align, true, linesPerPage > 0 ? linesPerPage : -1, duration, time, format,
        args);
  va_end(args);
}

// ---- Measuring and wrapping ----------------------------------------------------------------

f32 glTextMgr::CalcWidth(const char* text, f32 scale) {
  glTextMgr* m = Get();
  if (!m || !text) return 0.0f;
  const Fontset* set = m->mSlots[m->mCurrent].font;
  if (!set) return 0.0f;
  f32 widest = 0.0f, line = 0.0f;
  for (const char* p = text; *p; ++p) {
    // The width is added before the escape is looked at, so the character that ends a line counts
    // in that line's width.
    line += scale * Fontset_CharW(set, (signed char)*p);
    const int step = TexStr_MeasureEscape(&p);
    if (step == 2) break;
    if (step == 1) {
      if (line > widest) widest = line;
      line = 0.0f;
    }
  }
  return line > widest ? line : widest;
}

f32 glTextMgr::CalcHeight(f32 scale) {
  glTextMgr* m = Get();
  if (!m) return 0.0f;
  const TexStr* s = m->mSlots[m->mCurrent].str;
  if (!s || !s->font) return 0.0f;
  return scale * (f32)TexStr_LineHeight(s);
}

int glTextMgr::WordWrap(const char* text, f32 width) {
  glTextMgr* m = Get();
  if (!m) return 0;
  char(*lines)[kLineChars] = m->mpLines;
  // n counts the lines in use, the last being the current one; len is its length and brk the index
  // just past its last usable space, 0 for none. Starting at 1 means that even empty text gives
  // one line.
  int n = 1, len = 0, brk = 0;
  lines[0][0] = 0;
  // Starts line n with the given characters; false when all 16 lines are used.
  auto newLine = [&](const char* carry, int carryLen) {
    if (n == kLines) return false;
    std::memcpy(lines[n], carry, (size_t)carryLen);
    lines[n][carryLen] = 0;
    ++n;
    len = carryLen;
    brk = 0;
    return true;
  };
  // Appends one character; false when the text must stop.
  auto append = [&](char c) {
    // A line holds 127 characters and a terminator; a longer run is split here whatever its width,
    // even inside a word.
    if (len == kLineChars - 1 && !newLine("", 0)) return false;
    char* line = lines[n - 1];
    line[len++] = c;
    line[len] = 0;
    return true;
  };
  for (const char* p = text ? text : ""; *p; ++p) {
    char c = *p;
    bool lineEnd = c == '\n';
    if (c == '\\' && p[1]) {
      if (p[1] == 'n') {
        lineEnd = true;
        ++p;
      } else {
        // The escape stays in the line for the drawing to read.
        if (!append(c)) break;
        c = *++p;
      }
    }
    if (lineEnd) {
      if (!newLine("", 0)) break;
      continue;
    }
    if (!append(c)) break;
    char* line = lines[n - 1];
    if (CalcWidth(line, m->mScale[0]) < width) {
      if (c == ' ') brk = len;
    } else if (brk == 0) {
      // A word wider than the line: the next word still starts a new line.
      if (c == ' ') brk = len;
    } else {
      char carry[kLineChars];
      // Take "hello big" reaching the width at its g: brk is 6 and len 9, so "big" is carried over
      // and "hello " stays. The copy comes before the cut because the terminator overwrites the
      // first carried character.
      const int carryLen = len - brk;
      std::memcpy(carry, line + brk, (size_t)carryLen);
      line[brk] = 0;
      // When all 16 lines are used, the carried word is lost along with the rest of the text.
      if (!newLine(carry, carryLen)) break;
    }
  }
  m->mLineCount = n;
  return n;
}

int glTextMgr::WrappedLines() { return mpMgr ? mpMgr->mLineCount : 0; }
// An index out of range gives an empty string, never null, so the result can be printed directly.
const char* glTextMgr::WrappedLine(int i) { return mpMgr && i >= 0 && i < mpMgr->mLineCount ? mpMgr->mpLines[i] : ""; }
