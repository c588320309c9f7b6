// Placeholder of the texture objects until the name table exists: the reserved names below 16
// only (the default pattern and the two frame copies are all that draws so far).
#include "render/texture.h"

#include "render/gl.h"

namespace {

alignas(32) const u8 kDefaultImage[64] = {0xff, 0xff, 0xff, 0xff, 0x80, 0x80, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0x80,
                                          0x80, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0x40, 0x40, 0x80, 0x80, 0xff, 0xff,
                                          0xff, 0xff, 0x40, 0x40, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0xff, 0xff, 0xff,
                                          0xff, 0x80, 0x80, 0x80, 0x80, 0xff, 0xff, 0xff, 0xff, 0xc0, 0xc0, 0x80, 0x80,
                                          0xff, 0xff, 0xff, 0xff, 0xc0, 0xc0, 0x80, 0x80, 0xff, 0xff, 0xff, 0xff};

TextureObject_t sObjects[16];

TextureObject_t MakeDefault(u32 name) {
  TextureObject_t o{};
  o.name = name;
  o.image = const_cast<u8*>(kDefaultImage);
  o.format = GX_TF_I8;
  o.width = o.height = 8;
  o.wrapS = o.wrapT = GX_WRAP_REPEAT;
  return o;
}

TextureObject_t* Bound() { return __gl.texturing.bound; }

void SetActive(TextureObject_t* o) { __gl.texturing.stages[__gl.texturing.activeUnit].texture = o; }

}  // namespace

void GL_AddTexRom(TexRom*, u32) {}
void GL_RemoveTex(TexRom*, u32) {}

TextureObject_t* _glTextureManager_GetTexObject_Default() {
  if (sObjects[0].image != kDefaultImage) sObjects[0] = MakeDefault(0);
  return &sObjects[0];
}

void glBindTexture(u32, u32 name) {
  TextureObject_t* o = name < 16 ? &sObjects[name] : _glTextureManager_GetTexObject_Default();
  if (!o->image) *o = MakeDefault(name);
  __gl.texturing.bound = o;
  SetActive(o);
}

void glTexImage2D(u32, int level, int, u32 width, u32 height, int, u32 format, u32 type, void* data) {
  TextureObject_t* o = Bound();
  if (!o) return;
  o->format = type == 8 ? GX_TF_RGB5A3 : format;
  o->width = (u16)width;
  o->height = (u16)height;
  o->image = data;
  o->mipmap = level != 0;
  SetActive(o);
}

void glTexParameteri(u32, u32 name, int value) {
  TextureObject_t* o = Bound();
  if (!o) return;
  switch (name) {
    case 43:
      o->magFilter = (u32)value;
      break;
    case 44:
      o->minFilter = (u32)value;
      break;
    case 45:
      o->wrapS = (u32)value;
      break;
    case 46:
      o->wrapT = (u32)value;
      break;
    default:
      break;
  }
}

void glCopyTexImage2D(u32, int, u32 format, int x, int y, u32 width, u32 height, int clear) {
  TextureObject_t* o = Bound();
  const int efbW = __gl.frameBuffer.renderMode ? __gl.frameBuffer.renderMode->fbWidth : 640;
  const int efbH = _gl_EfbHeight();
  if (!o || x + (int)width < 0 || y + (int)height < 0 || x > efbW || y > efbH) return;
  int cw = (int)width, ch = (int)height;
  if (x < 0) cw = x + (int)width, x = 0;
  if (y < 0) ch = y + (int)height, y = 0;
  if (x + (int)width > efbW) cw = efbW - x;
  if (y + (int)height > efbH) ch = efbH - y;
  if (cw <= 0 || ch <= 0) return;
  o->format = format;
  o->width = (u16)width;
  o->height = (u16)height;
  GXSetTexCopySrc((u16)x, (u16)(efbH - y - ch), (u16)width, (u16)height);
  GXSetTexCopyDst((u16)width, (u16)height, format, 0);
  GXCopyTex(o->image, clear != 0);
  GXPixModeSync();
}
