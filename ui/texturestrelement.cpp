#include "ui/texturestrelement.h"

#include "core/reversecrc32mgr.h"
#include "platform/os/os.h"
#include "resources/texromstr.h"
#include "script/vm.h"
#include "ui/elementeffects.h"

namespace {

NomvexClassTable gTextureStrClass;

bool Resident(TexRomStr* stream) { return stream && stream->Is(StreamDataEntry::kReady); }

// Nothing more will come for it: resident, or held by no stream file (never requested, or
// its read gave up).
bool Settled(TexRomStr* stream) { return !stream || stream->Is(StreamDataEntry::kReady | StreamDataEntry::kMissing); }

// A texture no stream file holds is said once, when the element asks for it: by the name the
// script gave, and where the script asked for it. A compiled script keeps only the name's key,
// so then the key is given (the script's line has the name).
TexRomStr* Request(u32 texture) {
  TexRomStr* stream = TexRomStr::Create(texture, 0, 0);
  if (stream) return stream;
  char where[256];
  VM::CodePlace(where, sizeof where);
  if (const char* name = Corvanth::ReverseCrc32Mgr::Instance()->Find(Corvanth::Crc32::FromValue(texture)))
    OSReport("TextureStrElement: texture '%s' is on no stream file, the element is shown without it%s\n", name, where);
  else
    OSReport("TextureStrElement: texture 0x%08x is on no stream file, the element is shown without it%s\n", texture,
             where);
  return nullptr;
}

void Release(TexRomStr*& stream) {
  if (stream) stream->Delete(0);
  stream = nullptr;
}

}  // namespace

TextureStrElement::TextureStrElement(const Corvanth::Crc32* texture, float x, float y, float height, float width,
                                     int layer, UnloadCallback unloadCallback)
    : OverlayElement(texture, x, y, height, width, layer),
      mpUnloadCB(unloadCallback),
      mpTexStream(Request(mName.Value())),
      mpSecondStream(nullptr),
      mSecondTexture(0),
      mTextureMode(kModeQuad) {}

TextureStrElement::~TextureStrElement() {
  Release(mpTexStream);
  Release(mpSecondStream);
  if (mpUnloadCB) mpUnloadCB(this);
}

int TextureStrElement::IsNomvexType(int typeCrc) {
  return typeCrc == kTypeCrc || OverlayElement::IsNomvexType(typeCrc);
}

int TextureStrElement::IsReady() {
  if (!Resident(mpTexStream)) return 0;
  if (mTextureMode == kModeTopBottomSeparate || mTextureMode == kModeLeftRightSeparate)
    return Resident(mpSecondStream) ? 1 : 0;
  return 1;
}

int TextureStrElement::IsSettled() {
  if (!Settled(mpTexStream)) return 0;
  return mTextureMode == kModeTopBottomSeparate || mTextureMode == kModeLeftRightSeparate ? Settled(mpSecondStream)
                                                                                          : 1;
}

void TextureStrElement::Update(Input* input, float dt, int menuActive) {
  if (IsReady()) OverlayElement::Update(input, dt, menuActive);
}

void TextureStrElement::RenderElement() {
  if (!IsReady()) return;
  if (mTextureMode != kModeLeftRightSeparate) {
    DrawTextureMode(mTextureMode, mName.Value(), mSecondTexture);
    return;
  }
  // Its effects do not move the element in this mode.
  f32 v[4][2];
  for (int corner = 0; corner < 4; ++corner) ElementEffects_RectCorner(mX, mY, mWidth, mHeight, corner, &v[corner][0], &v[corner][1]);
  const f32 colour[4] = {1.0f, 1.0f, 1.0f, mAlpha};
  DrawLeftRightSeparate(mName.Value(), mSecondTexture, v, colour);
}

int TextureStrElement::IsReadyToDie() {
  // Not while a texture is still on its way: its read must land before the element goes.
  return OverlayElement::IsReadyToDie() && Settled(mpTexStream) && Settled(mpSecondStream) ? 1 : 0;
}

// ---- Script class ----------------------------------------------------------------------

void TextureStrElement::DestroyNomvexClass() { gTextureStrClass.Destroy(); }

VM::VMObject* TextureStrElement::GetNomvexClass() {
  return gTextureStrClass.Get([](VM::VMObject* table) {
    DScriptMgr::AddClassFunction(table, "settexturemode", "texturestrelement_settexturemode", -1, &DSetTextureMode,
                                 nullptr);
    AddBaseNomvexFunctions(table, "texturestrelement");
  });
}

void TextureStrElement::DSetTextureMode(int nargs, int) {
  TextureStrElement* e = static_cast<TextureStrElement*>(ScriptSelf(nargs, kTypeCrc, nullptr));
  if (!e) return;
  int mode;
  u32 second;
  TextureModeArgs(nargs, &mode, &second);
  e->mTextureMode = mode;
  // Only a second texture given for a mode that shows one is requested.
  if ((mode == kModeTopBottomSeparate || mode == kModeLeftRightSeparate) && nargs == 3) {
    Release(e->mpSecondStream);
    e->mSecondTexture = second;
    e->mpSecondStream = Request(second);
  }
}
