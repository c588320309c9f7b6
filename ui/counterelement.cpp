/*
 * Keeps one float that scripts read, set and add to, and prints it over the background at draw
 * time. The stored format is arbitrary text, so each draw passes it through FormatCheck_Copy
 * before it reaches the printer. The natives write the fields that the next RenderElement reads.
 */
#include "ui/counterelement.h"

#include <cstring>

#include "render/gltextmgr.h"
#include "ui/formatcheck.h"
#include "ui/textelement.h"

namespace {

NomvexClassTable gCounterClass;

CounterElement* Self(int nargs, const char* missingLine) {
  return static_cast<CounterElement*>(OverlayElement::ScriptSelf(nargs, CounterElement::kTypeCrc, missingLine));
}

}  // namespace

CounterElement::CounterElement(int layer, const Corvanth::Crc32* background, float x, float y, float width,
                               float height, const char* format, float textX, float textY, int alignmentCrc, float red,
                               float green, float blue)
    : OverlayElement(background, x, y, height, width, layer),
      mCounter(0.0f),
      mFormat{},
      mAlignment(TextElement::AlignmentOf(alignmentCrc)),
      mTextX(textX),
      mTextY(textY),
      mRed(red),
      mGreen(green),
      mBlue(blue),
      mSecondTexture(0),
      mTextureMode(kModeQuad) {
  // mFormat starts zeroed and at most 31 bytes are copied, so the last byte stays a terminator
  // even for a longer format. A null format leaves the text empty.
  if (format) std::strncpy(mFormat, format, kFormatSize - 1);
}

CounterElement::~CounterElement() {}

int CounterElement::IsNomvexType(int typeCrc) { return typeCrc == kTypeCrc || OverlayElement::IsNomvexType(typeCrc); }

void CounterElement::RenderElement() {
  glTextMgr::SetFont(1);
  DrawTextureMode(mTextureMode, mName.Value(), mSecondTexture);
  // The copy can at most double the text: 31 bytes become no more than 62, which with the
  // terminator fits in 64.
  char format[2 * kFormatSize];
  // The limit of 1 matches the single double passed below. "%.1f" is kept, while "%d" becomes
  // "%%d" and prints as plain text, as does a second "%f".
  FormatCheck_Copy(format, sizeof format, mFormat, kFormatFloatArgs, 1);
  glTextMgr::printNow(mX + mTextX, mY + mTextY, mRed, mGreen, mBlue, mAlpha, (u32)mAlignment, format,
                      (double)mCounter);
}

// ---- Script class ----------------------------------------------------------------------

void CounterElement::DestroyNomvexClass() { gCounterClass.Destroy(); }

VM::VMObject* CounterElement::GetNomvexClass() {
  return gCounterClass.Get([](VM::VMObject* table) {
    AddBaseNomvexFunctions(table, "counterelement");
    static const ClassMethod kMethods[] = {
        {"getcounter", "counterelement_getcounter", 2, &DGetCounter},
        {"setcounter", "counterelement_setcounter", 2, &DSetCounter},
        {"incrcounter", "counterelement_addcounter", 2, &DAddCounter},
        {"settexturemode", "counterelement_settexturemode", 2, &DSetTextureMode},
    };
    AddClassMethods(table, kMethods);
  });
}

void CounterElement::DGetCounter(int nargs, int result) {
  CounterElement* e = Self(nargs, "*** CounterElement::DGetCounter - Error, could not find Nomvex Object ***\n");
  if (e)
    VM::ReturnNumber(result, e->mCounter);
  else
    VM::ReturnNil(result);
}

void CounterElement::DSetCounter(int nargs, int) {
  CounterElement* e = Self(nargs, "*** CounterElement::DSetCounter - Error, could not find Nomvex Object ***\n");
  float v;
  // v is read only after ScriptNumber succeeds; a bad argument leaves the counter as it was.
  if (e && ScriptNumber(nargs, "*** CounterElement::DSetCounter - Error, value passed in is not a number ***\n", &v))
    e->mCounter = v;
}

void CounterElement::DAddCounter(int nargs, int) {
  CounterElement* e = Self(nargs, "Error: incrcounter() - could not find Nomvex Object ***\n");
  float v;
  // A negative argument counts down: 10 with -3 leaves 7.
  if (e && ScriptNumber(nargs, "Error: incrcounter() - param 1 is not a number ***\n", &v)) e->mCounter += v;
}

void CounterElement::DSetTextureMode(int nargs, int) {
  CounterElement* e = Self(nargs, nullptr);
  // Mode and second texture are passed together because DrawTextureMode uses both.
  if (e) TextureModeArgs(nargs, &e->mTextureMode, &e->mSecondTexture);
}
