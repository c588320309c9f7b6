#include "ui/arrowinputelement.h"

#include "core/input.h"
#include "render/gl.h"
#include "ui/barelement.h"

namespace {

using Scale = ScaleMethods<ArrowInputElement, &ArrowInputElement::mProgress>;

NomvexClassTable gArrowClass;

constexpr f32 kNoPress = -1.0f;

// a + p (b - a), per axis.
void Towards(const f32* a, const f32* b, f32 p, f32* out) {
  out[0] = a[0] + p * (b[0] - a[0]);
  out[1] = a[1] + p * (b[1] - a[1]);
}

void Copy(const f32* a, f32* out) {
  out[0] = a[0];
  out[1] = a[1];
}

void Unlock(VM::VMObject* function) {
  if (function && VM::IsCreated()) VM::UnlockObject(function);
}

}  // namespace

ArrowInputElement::ArrowInputElement(const Corvanth::Crc32* name, float x, float y, float height, float width,
                                     int layer, const Corvanth::Crc32* arrow, int directionCrc, float timeLimit,
                                     VM::VMObject* completion)
    : OverlayElement(name, x, y, height, width, layer),
      mArrowTexture(arrow ? arrow->Value() : 0),
      mpCompletion(completion),
      mProgress(0.0f),
      mTimeLimit(timeLimit),
      mElapsed(0.0f),
      mDirection(DirectionOf(directionCrc)),
      mAnswered(0) {
  if (mpCompletion) VM::LockObject(mpCompletion);
  // A limit of 0.1 to 60 seconds is kept; a longer or shorter one is clamped, and one that is
  // no time (0 or less, not a number) leaves the prompt out of time at once; each with a line.
  if (!(timeLimit > 0.0f)) {
    mTimeLimit = 0.0f;
    VM::Error("***ArrowInputElement::Constructor - Error: time limit %g is no time, the prompt is out of time at "
              "once.\n",
              (double)timeLimit);
  } else if (timeLimit < kMinTimeLimit || timeLimit > kMaxTimeLimit) {
    mTimeLimit = timeLimit < kMinTimeLimit ? kMinTimeLimit : kMaxTimeLimit;
    VM::Error("***ArrowInputElement::Constructor - Error: time limit %g lies outside %g to %g seconds, %g taken.\n",
              (double)timeLimit, (double)kMinTimeLimit, (double)kMaxTimeLimit, (double)mTimeLimit);
  }
  if (mDirection == kNoDirection)
    VM::Error(
        "***ArrowInputeElement::Constructor - Error: arguement needs to be changed to 'up_arrow', 'right_arrow', "
        "'down_arrow' or 'left_arrow'.\n");
}

ArrowInputElement::~ArrowInputElement() { Unlock(mpCompletion); }

// 'up_button' ... 'left_button', and the names the error line asks for, 'up_arrow' ...
// 'left_arrow' (which the element once refused with that same line).
int ArrowInputElement::DirectionOf(int directionCrc) {
  switch ((u32)directionCrc) {
    case 0xAE349764:
    case 0x8E3733B7:
      return kUp;
    case 0x3AFE46A6:
    case 0x20DD753E:
      return kRight;
    case 0xA49C83FE:
    case 0x268D8E39:
      return kDown;
    case 0x5FBD89A3:
    case 0xD3CBB666:
      return kLeft;
    default:
      return kNoDirection;
  }
}

void ArrowInputElement::Update(Input* input, float dt, int menuActive) {
  OverlayElement::Update(input, dt, menuActive);
  if (!input || mAnswered) return;
  mElapsed += dt;
  // No time at all (a limit of 0 or less, or not a number): out of time at once.
  const bool noTime = !(mTimeLimit > 0.0f);
  mProgress = noTime ? 1.0f : mElapsed / mTimeLimit;

  f32 answer;
  if (noTime || mElapsed > mTimeLimit) {
    answer = kNoPress;
  } else {
    int pressed = kNoDirection;
    for (int d = 0; d < 4 && pressed == kNoDirection; ++d)
      if (input->pressed & kButtonBits[d]) pressed = d;
    if (pressed == kNoDirection) return;
    answer = pressed == mDirection ? mProgress : kNoPress;
  }

  // Answered for good; the function is let go of once called, and nothing of the element is
  // touched after the call.
  mAnswered = 1;
  VM::VMObject* completion = mpCompletion;
  mpCompletion = nullptr;
  if (completion && VM::IsCreated()) {
    VM::VarType arg;
    VM::SetNumber(&arg, answer);
    DScriptMgr::CallWithArgs(completion, &arg, 1);
  }
  Unlock(completion);
}

bool ArrowInputElement::FillCorners(int direction, f32 p, const f32 (*c)[2], f32 (*out)[2]) {
  switch (direction) {
    case kUp:  // from the bottom edge upward
      Copy(c[0], out[0]), Copy(c[1], out[1]);
      Towards(c[0], c[2], p, out[2]), Towards(c[1], c[3], p, out[3]);
      return true;
    case kRight:  // from the left edge rightward
      Copy(c[0], out[0]), Towards(c[0], c[1], p, out[1]);
      Copy(c[2], out[2]), Towards(c[2], c[3], p, out[3]);
      return true;
    case kDown:  // from the top edge downward
      Towards(c[2], c[0], p, out[0]), Towards(c[3], c[1], p, out[1]);
      Copy(c[2], out[2]), Copy(c[3], out[3]);
      return true;
    case kLeft:  // from the right edge leftward
      Towards(c[1], c[0], p, out[0]), Copy(c[1], out[1]);
      Towards(c[3], c[2], p, out[2]), Copy(c[3], out[3]);
      return true;
    default:
      return false;
  }
}

void ArrowInputElement::RenderElement() {
  f32 c[4][2];
  GetPostEffectCorners(c);
  const f32 colour[4] = {1.0f, 1.0f, 1.0f, mAlpha};
  DrawQuad(mName.Value(), c, colour);
  f32 fill[4][2];
  if (FillCorners(mDirection, mProgress, c, fill)) DrawQuad(mArrowTexture, fill, colour);
}

// ---- Script class ----------------------------------------------------------------------

void ArrowInputElement::DestroyNomvexClass() { gArrowClass.Destroy(); }

VM::VMObject* ArrowInputElement::GetNomvexClass() {
  return gArrowClass.Get([](VM::VMObject* table) {
    AddBaseNomvexFunctions(table, kClassName);
    static const ClassMethod kMethods[] = {
        {"getscale", "arrowinputelement_getscale", 1, &Scale::DGetScale},
        {"setscale", "arrowinputelement_setscale", 2, &Scale::DSetScale},
        {"addscale", "arrowinputelement_addscale", 2, &Scale::DAddScale},
        {"remove", "arrowinputelement_remove", 1, &DRemove},
    };
    AddClassMethods(table, kMethods);
  });
}
