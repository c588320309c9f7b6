/*
 * Draws a bar as two layers, a cropped fill and then the frame, and offers it to scripts. The
 * script methods only change fields: the scale methods write mFill through ScaleMethods, and
 * settexturemode sets the frame's mode and second texture. RenderElement reads these fields afresh
 * on each call, so a change shows at the next draw.
 */
#include "ui/barelement.h"

#include "render/gl.h"
#include "ui/elementeffects.h"

namespace {

// One method table for the class, not one for each bar.
NomvexClassTable gBarClass;
using Scale = ScaleMethods<BarElement, &BarElement::mFill>;


// The result can be null, so callers test it before use.
BarElement* Self(int nargs, const char* missingLine) {
  return static_cast<BarElement*>(OverlayElement::ScriptSelf(nargs, BarElement::kTypeCrc, missingLine));
}

// A factor of the moved quad's size to the rectangle's; 1 for an empty rectangle.
f32 Factor(f32 moved, f32 size) { return size != 0.0f ? moved / size : 1.0f; }

// The texture coordinate must come first, since glVertex3f takes the one current at that moment.
void Vertex(f32 x, f32 y, f32 s, f32 t) {
  glTexCoord2f(s, t);
  glVertex3f(x, y, 0.0f);
}

}  // namespace

// Takes width before height, while the base class takes height before width; the two are swapped
// in the call below.
BarElement::BarElement(const Corvanth::Crc32* frame, float x, float y, float width, float height, int layer,
                       const Corvanth::Crc32* fillTexture, float fillX, float fillY, float fillWidth, float fillHeight,
                       float fill, int directionCrc)
    : OverlayElement(frame, x, y, height, width, layer),
      mFillTexture(fillTexture ? fillTexture->Value() : 0),
      mFill(ClampFill(fill)),
      mFillX(fillX),
      mFillY(fillY),
      mFillWidth(fillWidth),
      mFillHeight(fillHeight),
      mDirection(DirectionOf(directionCrc)),
      mSecondTexture(0),
      mTextureMode(kModeQuad) {
  // The element is still built, and RenderElement then draws the frame alone.
  if (mDirection == kNoDirection)
    VM::Error(
        "***BareElement::Constructor - Error: arguement needs to be changed to 'grow_up', 'grow_right', 'grow_down' or "
        "'grow_left'.\n");
}

BarElement::~BarElement() {}

int BarElement::IsNomvexType(int typeCrc) { return typeCrc == kTypeCrc || OverlayElement::IsNomvexType(typeCrc); }

int BarElement::DirectionOf(int directionCrc) {
  switch ((u32)directionCrc) {
    case 0x1DB0EC64:
      return kGrowUp;
    case 0xA1D0F8B5:
      return kGrowRight;
    case 0xDC5F7866:
      return kGrowDown;
    case 0xBAC70F35:
      return kGrowLeft;
    default:
      return kNoDirection;
  }
}

f32 BarElement::ClampFill(f32 v) {
  // Written as a negated test because comparisons with NaN are false: v < 0 would let NaN through.
  if (!(v >= 0.0f)) return 0.0f;
  return v > 1.0f ? 1.0f : v;
}

void BarElement::RenderElement() {
  // The quad after the effects: c0 bottom-left, c1 bottom-right, c2 top-left.
  f32 c[3][2];
  // Three corners are enough, as width is read along the bottom edge and height along the left
  // one.
  for (int corner = 0; corner < 3; ++corner) {
    ElementEffects_RectCorner(mX, mY, mWidth, mHeight, corner, &c[corner][0], &c[corner][1]);
    GetPostEffectPos(corner, &c[corner][0], &c[corner][1]);
  }
  const f32 sx = Factor(c[1][0] - c[0][0], mWidth);
  const f32 sy = Factor(c[2][1] - c[0][1], mHeight);
  const f32 cx = c[0][0] + (c[1][0] - c[0][0]) / 2.0f;
  const f32 cy = c[0][1] + (c[2][1] - c[0][1]) / 2.0f;
  // The full fill rectangle scaled about the quad's centre.
  const f32 left = mX + mFillX, bottom = mY + mFillY;
  // With a quad grown from 100 to 200 wide about its centre 50, sx is 2, and a fill from 10 to 90
  // becomes -30 to 130.
  const f32 L = cx + sx * (left - cx), R = cx + sx * (left + mFillWidth - cx);
  const f32 B = cy + sy * (bottom - cy), T = cy + sy * (bottom + mFillHeight - cy);
  const f32 f = mFill;

  if (mDirection != kNoDirection) {
    glBindTexture(kGLTexture2D, mFillTexture);
    glColor4f(1.0f, 1.0f, 1.0f, mAlpha);
    glBegin(GX_PRIM_TRIANGLESTRIP);
    switch (mDirection) {
      // Texture t is 1 at the bottom and 0 at the top. Cropping it along with the edge uncovers
      // the picture instead of squeezing it: with B 0, T 40 and f 0.25, top is 10 and its t is
      // 0.75.
      case kGrowUp: {
        const f32 top = B + f * (T - B);
        Vertex(L, B, 0, 1), Vertex(R, B, 1, 1), Vertex(L, top, 0, 1 - f), Vertex(R, top, 1, 1 - f);
        break;
      }
      case kGrowRight: {
        const f32 right = L + f * (R - L);
        Vertex(L, B, 0, 1), Vertex(right, B, f, 1), Vertex(L, T, 0, 0), Vertex(right, T, f, 0);
        break;
      }
      // The top edge stays put: with B 0, T 40 and f 0.25 the lower edge is at 30, with t 0.25.
      case kGrowDown: {
        const f32 bottomEdge = T + f * (B - T);
        Vertex(L, bottomEdge, 0, f), Vertex(R, bottomEdge, 1, f), Vertex(L, T, 0, 0), Vertex(R, T, 1, 0);
        break;
      }
      // The right edge stays put: with L 20, R 100 and f 0.25 the left edge is at 80, with s 0.75.
      default: {  // growing left
        const f32 leftEdge = R + f * (L - R);
        Vertex(leftEdge, B, 1 - f, 1), Vertex(R, B, 1, 1), Vertex(leftEdge, T, 1 - f, 0), Vertex(R, T, 1, 0);
        break;
      }
    }
    glEnd();
  }

  // Comes after the fill so that the frame lies over it, and runs even when no fill was drawn.
  DrawTextureMode(mTextureMode, mName.Value(), mSecondTexture);
}

// ---- Script class ----------------------------------------------------------------------

void BarElement::DestroyNomvexClass() { gBarClass.Destroy(); }

VM::VMObject* BarElement::GetNomvexClass() {
  return gBarClass.Get([](VM::VMObject* table) {
    AddBaseNomvexFunctions(table, "barelement");
    static const ClassMethod kMethods[] = {
        {"getscale", "barelement_getscale", 1, &Scale::DGetScale},
        {"setscale", "barelement_setscale", 2, &Scale::DSetScale},
        {"addscale", "barelement_addscale", 2, &Scale::DAddScale},
        {"settexturemode", "barelement_settexturemode", -1, &DSetTextureMode},
        {"remove", "barelement_remove", 1, &DRemove},
    };
    AddClassMethods(table, kMethods);
  });
}

// Passes the addresses of both fields, which RenderElement later hands to DrawTextureMode; without
// an element nothing changes.
void BarElement::DSetTextureMode(int nargs, int) {
  BarElement* e = Self(nargs, nullptr);
  if (e) TextureModeArgs(nargs, &e->mTextureMode, &e->mSecondTexture);
}
