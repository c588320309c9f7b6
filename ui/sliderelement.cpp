/*
 * Draws a slider as two textured quads and lets scripts read and change its value. Each draw takes
 * the track's corners after the effects, draws the track, and interpolates the knob along those
 * same corners, so the knob follows the track wherever the effects put it. The script methods come
 * from ScaleMethods bound to mValue, the field that also places the knob, so a change shows at the
 * next draw.
 */
#include "ui/sliderelement.h"

#include "ui/barelement.h"

namespace {

using Scale = ScaleMethods<SliderElement, &SliderElement::mValue>;

NomvexClassTable gSliderClass;

}  // namespace

SliderElement::SliderElement(const Corvanth::Crc32* name, float x, float y, float height, float width, int layer,
                             const Corvanth::Crc32* knob, float value, float knobHalfWidth)
    : OverlayElement(name, x, y, height, width, layer),
      mKnobTexture(knob ? *knob : Corvanth::Crc32()),
      mValue(value),
      mKnobHalfWidth(knobHalfWidth) {}

SliderElement::~SliderElement() {}

void SliderElement::KnobCorners(const f32 (*c)[2], f32 (*out)[2]) const {
  // With a bottom edge from x 100 to 300, v 0.25 and k 8, bx is 150 and the knob's bottom runs
  // from 142 to 158. v is not clamped here: a value above 1 puts the knob past the right end.
  const f32 k = mKnobHalfWidth, v = mValue;
  // b and t: the knob's place on the bottom and the top edge.
  const f32 bx = c[0][0] + v * (c[1][0] - c[0][0]), by = c[0][1] + v * (c[1][1] - c[0][1]);
  const f32 tx = c[2][0] + v * (c[3][0] - c[2][0]), ty = c[2][1] + v * (c[3][1] - c[2][1]);
  const f32 corners[4][2] = {{bx - k, by}, {bx + k, by}, {tx - k, ty}, {tx + k, ty}};
  for (int i = 0; i < 4; ++i) out[i][0] = corners[i][0], out[i][1] = corners[i][1];
}

void SliderElement::RenderElement() {
  f32 c[4][2], knob[4][2];
  GetPostEffectCorners(c);
  const f32 colour[4] = {1.0f, 1.0f, 1.0f, mAlpha};
  DrawQuad(mName.Value(), c, colour);
  KnobCorners(c, knob);
  DrawQuad(mKnobTexture.Value(), knob, colour);
}

// ---- Script class ----------------------------------------------------------------------

void SliderElement::DestroyNomvexClass() { gSliderClass.Destroy(); }

VM::VMObject* SliderElement::GetNomvexClass() {
  return gSliderClass.Get([](VM::VMObject* table) {
    AddBaseNomvexFunctions(table, kClassName);
    static const ClassMethod kMethods[] = {
        {"getscale", "barelement_getscale", 1, &Scale::DGetScale},
        {"setscale", "barelement_setscale", 2, &Scale::DSetScale},
        {"addscale", "barelement_addscale", 2, &Scale::DAddScale},
        {"remove", "barelement_remove", 1, &DRemove},
    };
    AddClassMethods(table, kMethods);
  });
}
