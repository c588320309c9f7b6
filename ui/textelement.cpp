/*
 * Draws one wrapped, coloured text whose content is settled in two stages. The constructor fills
 * numbers into the "@" fields and keeps the result in mText; each draw then uses mText as a printf
 * format for the integers a script last set. Both stages pass their formats through
 * FormatCheck_Copy before printing, because the text itself supplies the conversions. The text
 * manager's scale and font are shared state, so a draw sets its own, then restores the scale and
 * selects font 1.
 */
#include "ui/textelement.h"

#include <cstdio>
#include <cstring>

#include "render/gltextmgr.h"
#include "ui/formatcheck.h"

namespace {

NomvexClassTable gTextClass;

// The element of argument 0; the text methods change nothing without one, silently.
TextElement* Self(int nargs) {
  return static_cast<TextElement*>(OverlayElement::ScriptSelf(nargs, TextElement::kTypeCrc, nullptr));
}

float NumberAt(int nargs, int i) { return VM::GetNumber(OverlayElement::ScriptArg(nargs, i)); }

// A draw-time argument: truncated toward zero, negatives (and what is no number) 0, the
// largest values saturated.
u32 ToArgument(float v) {
  // Written as a negated comparison so that NaN, for which v > 0 is false, also gives 0.
  if (!(v > 0.0f)) return 0;
  // This is 2 to the 32nd. Converting a float that large to u32 is undefined in C++, so it is
  // caught before the cast.
  if (v >= 4294967296.0f) return 0xFFFFFFFFu;
  return (u32)v;
}

}  // namespace

TextElement::TextElement(float x, float y, int layer, const char* text, float width, float height, int alignmentCrc,
                         float red, float green, float blue, int font, int numberCount, const float* numbers)
    : OverlayElement(nullptr, x, y, height, width, layer),
      mRed(red),
      mGreen(green),
      mBlue(blue),
      mScaleX(1.0f),
      mScaleY(1.0f),
      mSavedScaleX(1.0f),
      mSavedScaleY(1.0f),
      mAlignment(AlignmentOf(alignmentCrc)),
      mText{},
      mFont(font),
      mnArgs(0),
      mLineHeight(0.0f),
      maArgs{} {
  // CalcHeight is given no font, so the element's own is selected first for mLineHeight to be
  // measured with it.
  glTextMgr::SetFont(font);
  mLineHeight = glTextMgr::CalcHeight(1.0f);
  if (!text) return;
  if (numberCount > 0 && numbers) {
    ParseString(mText, text, numbers, numberCount);
  } else {
    std::strncpy(mText, text, kTextSize - 1);
    mText[kTextSize - 1] = '\0';
  }
}

TextElement::~TextElement() {}

int TextElement::IsNomvexType(int typeCrc) { return typeCrc == kTypeCrc || OverlayElement::IsNomvexType(typeCrc); }

int TextElement::AlignmentOf(int alignmentCrc) {
  switch ((u32)alignmentCrc) {
    case 0x66D24070:
      return kCentred;
    case 0x4F518D24:
      return kRight;
    default:  // 0x35D3B237, and what is not an alignment
      return kLeft;
  }
}

void TextElement::ParseString(char* out, const char* in, const float* numbers, int numberCount) {
  int len = 0;
  const char* p = in ? in : "";
  while (*p && len < kTextSize - 1) {
    // With numbers[1] at 2.5, "@1%.1f" becomes "2.5". When a field fails a test below, its "@" is
    // copied as plain text and the scan goes on at the digit.
    if (p[0] == '@' && p[1] >= '0' && p[1] <= '9') {
      const int d = p[1] - '0';
      char format[5] = {};
      int n = 0;
      while (n < 4 && p[2 + n]) {
        format[n] = p[2 + n];
        ++n;
      }
      // The checked copy must hold one conversion and equal the field's format, so a format is
      // printed with only when it came through the check unchanged.
      char checked[16];
      if (n == 4 && d < numberCount && numbers &&
          FormatCheck_Copy(checked, sizeof checked, format, kFormatFloatArgs, 1) == 1 &&
          std::strcmp(checked, format) == 0) {
        char number[64];
        // A wide format such as "%99f" is cut to 63 characters here, and the loop below also stops
        // when out is full.
        std::snprintf(number, sizeof number, checked, (double)numbers[d]);
        for (const char* q = number; *q && len < kTextSize - 1; ++q) out[len++] = *q;
        p += 6;
        continue;
      }
    }
    out[len++] = *p++;
  }
  out[len] = '\0';
}

void TextElement::RenderElement() {
  f32 scaleX = 1.0f, scaleY = 1.0f;
  glTextMgr::GetScale(scaleX, scaleY);
  glTextMgr::SetScale(mScaleX, mScaleY);
  glTextMgr::SetFont(mFont);
  // With a count outside this range the text is skipped, but the scale and font are still put back
  // below.
  if (mnArgs >= 0 && mnArgs <= kMaxArgs) {
    // Every '%' doubled at most: 255 bytes become 510.
    char format[2 * kTextSize];
    FormatCheck_Copy(format, sizeof format, mText, kFormatIntArgs, mnArgs);
    glTextMgr::printWrapNow(mX, mY, mHeight, mWidth, mRed, mGreen, mBlue, mAlpha, (u32)mAlignment, format, maArgs[0],
                            maArgs[1], maArgs[2], maArgs[3]);
  }
  glTextMgr::SetScale(scaleX, scaleY);
  glTextMgr::SetFont(1);
}

// ---- Script class ----------------------------------------------------------------------

void TextElement::DestroyNomvexClass() { gTextClass.Destroy(); }

VM::VMObject* TextElement::GetNomvexClass() {
  return gTextClass.Get([](VM::VMObject* table) {
    static const ClassMethod kMethods[] = {
        {"setcolor", "textelement_setcolor", 4, &DSetColor},
        {"setscale", "textelement_setscale", 3, &DSetScale},
        {"setargs", "textelement_setargs", -1, &DSetArgs},
        {"getfontheight", "textelement_getfontheight", 1, &DGetFontHeight},
        {"settempscale", "textelement_settempscale", 3, &DSetTempScale},
        {"restore", "textelement_restore", 1, &DRestore},
    };
    AddClassMethods(table, kMethods);
    AddBaseNomvexFunctions(table, "textelement");
  });
}

void TextElement::DSetColor(int nargs, int) {
  TextElement* e = Self(nargs);
  if (!e) return;
  e->mRed = NumberAt(nargs, 1);
  e->mGreen = NumberAt(nargs, 2);
  e->mBlue = NumberAt(nargs, 3);
}

void TextElement::DSetScale(int nargs, int) {
  TextElement* e = Self(nargs);
  if (!e) return;
  // Both pairs change together, so a later restore returns to this scale and not to an older one.
  e->mScaleX = e->mSavedScaleX = NumberAt(nargs, 1);
  e->mScaleY = e->mSavedScaleY = NumberAt(nargs, 2);
}

void TextElement::DSetArgs(int nargs, int) {
  TextElement* e = Self(nargs);
  if (!e) return;
  // More than four values are counted (and then nothing is drawn) but not kept.
  e->mnArgs = nargs > 0 ? nargs - 1 : 0;
  // Argument 0 is the element, so value i comes from argument i + 1. Slots past the count keep
  // their earlier values.
  for (int i = 0; i < e->mnArgs && i < kMaxArgs; ++i) e->maArgs[i] = ToArgument(NumberAt(nargs, i + 1));
}

void TextElement::DGetFontHeight(int nargs, int result) {
  TextElement* e = Self(nargs);
  // Uses the present scale, temporary factors included; dividing by kScreenH makes the result a
  // fraction of the screen height.
  if (e)
    VM::ReturnNumber(result, e->mLineHeight * e->mScaleY / kScreenH);
  else
    VM::ReturnNil(result);
}

void TextElement::DSetTempScale(int nargs, int) {
  TextElement* e = Self(nargs);
  if (!e) return;
  // Factors multiply the present scale and so pile up: from scale 1, two calls with 2 give 4. The
  // saved scale is left alone for restore.
  e->mScaleX *= NumberAt(nargs, 1);
  e->mScaleY *= NumberAt(nargs, 2);
}

void TextElement::DRestore(int nargs, int) {
  TextElement* e = Self(nargs);
  if (!e) return;
  e->mScaleX = e->mSavedScaleX;
  e->mScaleY = e->mSavedScaleY;
}
