/*
 * Scrolls a credits text up the screen through a ring of line slots held by one heap-allocated
 * scroller. Create reads the look from a descriptor record and queues the text file; the text
 * itself sits in statics filled by LoadCredits, and Update does nothing until it is there. Update
 * turns time into whole units, moves the slots together and passes each one that reaches the top
 * to Recycle, which puts it at the bottom and has DecodeLine fill it from the shared read
 * position. Render only queues RenderCB, which draws the background and the faded lines.
 */
#include "game/scrollcredits.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "core/qorncrc32.h"
#include "platform/gx/gx.h"
#include "platform/os/os.h"
#include "render/gl.h"
#include "render/gltextmgr.h"
#include "render/rendermgr.h"
#include "resources/db.h"
#include "resources/descmgr.h"

char* ScrollCredits::mpText = nullptr;
const char* ScrollCredits::mpRead = nullptr;
const char* ScrollCredits::mpEnd = nullptr;
ScrollCredits* ScrollCredits::mpSC = nullptr;

namespace {

constexpr f32 kScreenW = 640.0f, kScreenH = 480.0f;
// Units a slot may move before the slots are checked for recycling: below one line spacing,
// so a long frame still hands every slot its lines in order.
constexpr int kMaxMove = 19;

DescriptorEntry Group(const char* tag) { return DescEntry(kDescGroup, 0, tag); }

DescriptorEntry Float(u32 offset, const char* name, f32 value, f32 lo, f32 hi, f32 step) {
  DescriptorEntry e = DescEntry(kDescFloat, offset, name);
  e.defaultFloat = value;
  e.minimum = lo;
  e.maximum = hi;
  e.step = step;
  return e;
}

DescriptorEntry Colour(u32 offset, const char* name) {
  DescriptorEntry e = Float(offset, name, 0.0f, 0.0f, 255.0f, 0.51f);
  e.kind = kDescVector;
  return e;
}

DescriptorEntry Text(u32 offset, const char* name, u32 size) {
  DescriptorEntry e = DescEntry(kDescString, offset, name);
  e.length = size;
  return e;
}

// Registration and Create's fallback both use this table, so a new field of the record needs its
// entry here. The steps are a five-hundredth of the range: 255 / 500 = 0.51, 1 / 500 = 0.002, 10 /
// 500 = 0.02.
const DescriptorEntry aScrollCreditsDescriptor[] = {
    Group("settings"),
    Colour(offsetof(ScrollCreditsDesc, textColor), "textcolor"),
    Colour(offsetof(ScrollCreditsDesc, bgColor), "bgcolor"),
    Float(offsetof(ScrollCreditsDesc, bgAlpha), "bgalpha", 0.7f, 0.0f, 1.0f, 0.002f),
    Text(offsetof(ScrollCreditsDesc, filename), "filename", 64),
    Float(offsetof(ScrollCreditsDesc, scrollRate), "scrollrate", 0.2f, 0.0f, 10.0f, 0.02f),
    Float(offsetof(ScrollCreditsDesc, leftAlignX), "leftalignx", 0.1f, 0.0f, 1.0f, 0.002f),
    Float(offsetof(ScrollCreditsDesc, rightAlignX), "rightalignx", 0.9f, 0.0f, 1.0f, 0.002f),
    Group("fading"),
    Float(offsetof(ScrollCreditsDesc, fadeInStartY), "fadeinstarty", 0.05f, 0.0f, 1.0f, 0.002f),
    Float(offsetof(ScrollCreditsDesc, fadeInEndY), "fadeinendy", 0.2f, 0.0f, 1.0f, 0.002f),
    Float(offsetof(ScrollCreditsDesc, fadeOutStartY), "fadeoutstarty", 0.8f, 0.0f, 1.0f, 0.002f),
    Float(offsetof(ScrollCreditsDesc, fadeOutEndY), "fadeoutendy", 0.95f, 0.0f, 1.0f, 0.002f),
    Group("fonts"),
    DescEntry(kDescCrc, offsetof(ScrollCreditsDesc, normal), "normal"),
    Float(offsetof(ScrollCreditsDesc, normalSizeX), "normalsizex", 1.0f, 0.0f, 10.0f, 0.02f),
    Float(offsetof(ScrollCreditsDesc, normalSizeY), "normalsizey", 1.0f, 0.0f, 10.0f, 0.02f),
    DescEntry(kDescCrc, offsetof(ScrollCreditsDesc, header), "header"),
    Float(offsetof(ScrollCreditsDesc, headerSizeX), "headersizex", 1.0f, 0.0f, 10.0f, 0.02f),
    Float(offsetof(ScrollCreditsDesc, headerSizeY), "headersizey", 1.0f, 0.0f, 10.0f, 0.02f),
};
constexpr int kEntries = (int)(sizeof aScrollCreditsDescriptor / sizeof aScrollCreditsDescriptor[0]);

f32 Ramp(f32 v, f32 from, f32 to) { return to > from ? (v - from) / (to - from) : 1.0f; }

// The text as the text layer draws it: a backslash there starts an escape, so each one of the
// line is doubled.
void EscapeForDrawing(const char* text, char* out, size_t size) {
  // A character may take two bytes and one must stay for the terminator, hence the test of n + 2.
  // A full line of 255 backslashes gives 510 bytes and the zero, which fits RenderCB's buffer of
  // 512.
  size_t n = 0;
  for (const char* p = text; *p && n + 2 < size; ++p) {
    if (*p == '\\') out[n++] = '\\';
    out[n++] = *p;
  }
  out[n] = 0;
}

}  // namespace

void ScrollCredits::Create() {
  if (mpSC) return;
  mpSC = new (std::nothrow) ScrollCredits;
  if (!mpSC) {
    OSReport("ScrollCredits: no memory for the scroller\n");
    return;
  }
  ScrollCredits& sc = *mpSC;
  ScrollCreditsDesc defaults;
  const ScrollCreditsDesc* desc =
      static_cast<const ScrollCreditsDesc*>(DescMgr::FindName("scrollcredits", (int)kScrollCreditsDescType));
  if (!desc) {
    OSReport("ScrollCredits: no \"scrollcredits\" record, the defaults scroll no text\n");
    std::memset(&defaults, 0, sizeof defaults);
    DescMgr::SetDefaults(&defaults, aScrollCreditsDescriptor, kEntries, 0);
    desc = &defaults;
  }
  for (int i = 0; i < 3; ++i) {
    sc.mTextColor[i] = desc->textColor[i] / 255.0f;
    sc.mBgColor[i] = desc->bgColor[i] / 255.0f;
  }
  sc.mBgAlpha = desc->bgAlpha;
  sc.mLeftAlignX = desc->leftAlignX;
  sc.mRightAlignX = desc->rightAlignX;
  sc.mFadeInStartY = desc->fadeInStartY;
  sc.mFadeInEndY = desc->fadeInEndY;
  sc.mFadeOutStartY = desc->fadeOutStartY;
  sc.mFadeOutEndY = desc->fadeOutEndY;
  sc.mNormalFont = desc->normal;
  sc.mHeaderFont = desc->header;
  sc.mNormalSize[0] = desc->normalSizeX;
  sc.mNormalSize[1] = desc->normalSizeY;
  sc.mHeaderSize[0] = desc->headerSizeX;
  sc.mHeaderSize[1] = desc->headerSizeY;

  char file[sizeof desc->filename + 1];
  std::memcpy(file, desc->filename, sizeof desc->filename);
  file[sizeof desc->filename] = 0;
  // Without a file there is nothing to wait for: the scroller runs out at once.
  if (file[0])
    DB_QFile(kDataGroup, file, nullptr, nullptr);
  else
    LoadCredits("", 0);

  for (int i = 0; i < kLines; ++i) {
    Line& l = sc.maLines[i];
    l.flags = 0;
    l.text[0] = 0;
    // Slot 0 starts at 480 and slot 26 at 480 - 26 x 19.2 = -19.2. All are empty, so the first
    // text line enters from below the screen.
    l.y = sc.mRecycleY - sc.mSpacing * (f32)i;
  }
  const f32 rate = desc->scrollRate;
  if (rate > 0.0f && std::isfinite(rate)) {
    // At the default rate of 0.2 the text moves 96 units a second: a step lasts 1 / 96 = 0.0104 s
    // and a line needs 5 s for the screen's height.
    sc.mStepTime = 1.0f / (kScreenH * rate);
  } else {
    OSReport("ScrollCredits: \"scrollrate\" %g is not above 0, the credits stand still\n", (double)rate);
    sc.mStepTime = 0.0f;
  }
  sc.mAccumulator = 0.0f;
  sc.mEndCount = 0;
}

void ScrollCredits::Destroy() {
  Unload();
  delete mpSC;
  mpSC = nullptr;
}

// For example, "\h\lCast" gives the text "Cast" with flags 4 + 1 = 5. A call with *read before end
// consumes at least one byte, so repeated calls reach the end; a last line without a line feed
// leaves *read at end.
void ScrollCredits::DecodeLine(const char** read, const char* end, Line* line) {
  const char* p = *read;
  u32 flags = 0;
  int n = 0;
  for (; p < end && *p != '\n'; ++p) {
    char c = *p;
    if (c == '\\') {
      // The line feed must not be taken as the code's second character, or this line would run on
      // into the next one.
      if (p + 1 >= end || p[1] == '\n') continue;  // a backslash ending the line is dropped
      c = *++p;
      if (c == 'h') {
        flags |= kHeader;
        continue;
      }
      if (c == 'l') {
        flags |= kLeft;
        continue;
      }
      if (c == 'r') {
        flags |= kRight;
        continue;
      }
      if (c != '\\') continue;
    }
    if (n < kLineChars - 1) line->text[n++] = c;  // the rest of an overlong line is skipped
  }
  line->text[n] = 0;
  line->flags = flags;
  if (p < end) ++p;  // past the line feed
  *read = p;
}

void ScrollCredits::Recycle(int slot) {
  Line& l = maLines[slot];
  // The slots form a ring: the one before this is the lowest, and slot 0 looks to slot 26. Placing
  // by that neighbour keeps the spacing at 19.2 however far this slot overshot 480.
  l.y = maLines[(slot + kLines - 1) % kLines].y + mNegSpacing;
  l.flags = 0;
  l.text[0] = 0;
  if (mpRead && mpRead < mpEnd) {
    DecodeLine(&mpRead, mpEnd, &l);
  } else {
    // An empty line within the text does not come here, so only lines after its end count towards
    // IsDone.
    l.text[0] = ' ';
    l.text[1] = 0;
    ++mEndCount;
  }
}

void ScrollCredits::Update(Input*, float dt) {
  ScrollCredits* sc = mpSC;
  if (!sc || !mpText || !(sc->mStepTime > 0.0f)) return;
  if (dt > 0.0f) sc->mAccumulator += dt;
  int steps = 0;
  if (sc->mAccumulator >= sc->mStepTime) {
    const f32 whole = std::floor(sc->mAccumulator / sc->mStepTime);
    steps = whole > 1.0e6f ? 1000000 : (int)whole;
    sc->mAccumulator -= (f32)steps * sc->mStepTime;
    if (sc->mAccumulator < 0.0f) sc->mAccumulator = 0.0f;
  }
  while (steps > 0) {
    const int move = steps < kMaxMove ? steps : kMaxMove;
    steps -= move;
    for (Line& l : sc->maLines) l.y += (f32)move;
    // A pass moves less than one spacing, so at most one slot crosses 480 in it. If slots 26 and 0
    // crossed together, slot 0 would be handled first and placed below a neighbour that had not
    // moved down yet.
    for (int i = 0; i < kLines; ++i)
      if (sc->maLines[i].y >= sc->mRecycleY) sc->Recycle(i);
  }
}

// 27 blanks fill the ring; the 28th takes the slot of the first blank, which shows that the last
// text line, ahead of it, has passed the top.
int ScrollCredits::IsDone() { return !mpSC || mpSC->mEndCount > kLines; }

// With the defaults a line is invisible up to 24, full from 96 to 384 and gone from 456, short of
// the 480 where its slot is reused. At 60 it has (60 - 24) / 72 = 0.5.
f32 ScrollCredits::Opacity(f32 y) const {
  const f32 inStart = kScreenH * mFadeInStartY, inEnd = kScreenH * mFadeInEndY;
  const f32 outStart = kScreenH * mFadeOutStartY, outEnd = kScreenH * mFadeOutEndY;
  if (y <= inStart || y >= outEnd) return 0.0f;
  if (y < inEnd) return Ramp(y, inStart, inEnd);
  if (y > outStart) return 1.0f - Ramp(y, outStart, outEnd);
  return 1.0f;
}

void ScrollCredits::Render() {
  if (mpSC) RenderObj_AddCB(kRenderBin, 0, &RenderCB, mpSC, nullptr);
}

void ScrollCredits::RenderCB(void* data) {
  const ScrollCredits* sc = static_cast<const ScrollCredits*>(data);
  // The scroller may have been destroyed since Render queued this call, so the pointer is compared
  // with the current one before it is read.
  if (!sc || sc != mpSC) return;
  GL_PushOrtho();
  glDisable(kGLTexture2D);
  glEnable(kGLBlend);
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  glColor4f(sc->mBgColor[0], sc->mBgColor[1], sc->mBgColor[2], sc->mBgAlpha);
  glBegin(GX_PRIM_TRIANGLESTRIP);
  glVertex3f(0.0f, 0.0f, 0.0f);
  glVertex3f(kScreenW, 0.0f, 0.0f);
  glVertex3f(0.0f, kScreenH, 0.0f);
  glVertex3f(kScreenW, kScreenH, 0.0f);
  glEnd();

  const int slot = glTextMgr::CurrentSlot();
  char text[2 * kLineChars];
  for (const Line& l : sc->maLines) {
    const f32 alpha = sc->Opacity(l.y);
    if (alpha <= 0.0f || !l.text[0]) continue;
    const bool header = (l.flags & kHeader) != 0;
    const u32 font = header ? sc->mHeaderFont : sc->mNormalFont;
    const f32* size = header ? sc->mHeaderSize : sc->mNormalSize;
    glTextMgr::SetScale(size[0], size[1]);
    if (font)
      if (Fontset* set = DB_GetFont((int)font)) glTextMgr::SetFont(set);
    f32 x = 0.5f * kScreenW;
    u32 align = 0x20;
    // A line with both codes is aligned left.
    if (l.flags & kLeft) {
      x = kScreenW * sc->mLeftAlignX;
      align = 0x21;
    } else if (l.flags & kRight) {
      x = kScreenW * sc->mRightAlignX;
      align = 0x22;
    }
    EscapeForDrawing(l.text, text, sizeof text);
    glTextMgr::printNowText(x, l.y, sc->mTextColor[0], sc->mTextColor[1], sc->mTextColor[2], alpha, align, text);
  }
  glTextMgr::SetScale(1.0f, 1.0f);
  glTextMgr::SetFont(slot);
  GL_PopOrtho();
}

void ScrollCredits::LoadCredits(const char* text, unsigned size) {
  // The old text goes first, so after a failed allocation there is none and Update stands still.
  // The text passed in must therefore not point into the stored copy.
  Unload();
  mpText = new (std::nothrow) char[size + 1];
  if (!mpText) {
    OSReport("ScrollCredits::LoadCredits: no memory for %u bytes\n", size);
    return;
  }
  if (size) std::memcpy(mpText, text, size);
  mpText[size] = 0;
  mpRead = mpText;
  mpEnd = mpText + size;
}

void ScrollCredits::Unload() {
  delete[] mpText;
  mpText = nullptr;
  mpRead = nullptr;
  mpEnd = nullptr;
}

void ScrollCreditsDesc_Register() {
  DescMgr::RegisterType((int)kScrollCreditsDescType, "scrollcredits", nullptr, nullptr, (int)sizeof(ScrollCreditsDesc),
                        aScrollCreditsDescriptor, kEntries, nullptr);
}
