// Texture objects and names: the name table, image attachment, frame copies, parameters, the
// upload of level textures and the load of an object into GX.
#include "render/texture.h"

#include "core/qorncrc32.h"
#include "core/qornhash.h"
#include "core/qornheap.h"
#include "platform/os/os.h"
#include "platform/os/oscache.h"
#include "render/gl.h"

namespace {

// The default object's 8 x 8 intensity image in GX tile order (two 8 x 4 tiles).
alignas(32) u8 sDefaultImage[64] = {0xff, 0xff, 0xff, 0xff, 0x80, 0x80, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0x80,
                                    0x80, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0x40, 0x40, 0x80, 0x80, 0xff, 0xff,
                                    0xff, 0xff, 0x40, 0x40, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0xff, 0xff, 0xff,
                                    0xff, 0x80, 0x80, 0x80, 0x80, 0xff, 0xff, 0xff, 0xff, 0xc0, 0xc0, 0x80, 0x80,
                                    0xff, 0xff, 0xff, 0xff, 0xc0, 0xc0, 0x80, 0x80, 0xff, 0xff, 0xff, 0xff};

constexpr u32 kNameBuckets = 512;
constexpr u32 kPaletteEntries = 256;
constexpr u32 kPaletteHalfBytes = kPaletteEntries * 2;

// A copy of the default object under `name`, entered in the table; null when the heap is full.
TextureObject_t* NewObject(u32 name) {
  GLState::Texturing& t = __gl.texturing;
  auto* obj = static_cast<TextureObject_t*>(Heap_Alloc(__gl.heap1, sizeof(TextureObject_t)));
  if (!obj) return nullptr;
  *obj = g_vDefaultTexObj_I8;
  obj->name = name;
  HeapScope scope(__gl.heap1);
  // The entry count shows whether the insert worked, so `name` must not be in the table yet:
  // glBindTexture looks it up first, and start-up begins with a new table. An object that could
  // not be entered is freed at once, since no look-up would ever find it.
  const u32 before = HashTab_NumEntries(t.names);
  HashTab_Insert(t.names, name, obj);
  if (HashTab_NumEntries(t.names) == before) {
    Heap_Free(obj);
    return nullptr;
  }
  return obj;
}

// Frees the object alone; its image and palette belong to the caller.
void FreeObject(HashTab*, u32, void* value, void*) { Heap_Free(value); }

// Makes obj the active unit's texture.
void SetActiveUnitTexture(TextureObject_t* obj) { __gl.texturing.stages[__gl.texturing.activeUnit].texture = obj; }

// Keeps only the pointer to the texels, so they must outlive the object's use. Width and height
// are cut to 16 bits, and a level other than 0 merely sets the mipmap flag. The bound object also
// becomes the active unit's texture, even if another unit was active when it was bound.
void AttachImage(u32 format, u32 width, u32 height, int level, void* data) {
  TextureObject_t* obj = __gl.texturing.bound;
  if (!obj) return;
  obj->format = format;
  obj->width = (u16)width;
  obj->height = (u16)height;
  obj->image = data;
  obj->mipmap = level != 0;
  SetActiveUnitTexture(obj);
}

}  // namespace

TextureObject_t g_vDefaultTexObj_I8 = {0,
                                       sDefaultImage,
                                       nullptr,
                                       0,
                                       {},
                                       {},
                                       {},
                                       GX_TF_I8,
                                       8,
                                       8,
                                       GX_WRAP_REPEAT,
                                       GX_WRAP_REPEAT,
                                       GX_FILTER_NEAR,
                                       GX_FILTER_NEAR,
                                       0};

// ---- Name table -----------------------------------------------------------------------------

void _glTextureManager_Init() {
  GLState::Texturing& t = __gl.texturing;
  t.nameCounter = 0;
  HeapScope scope(__gl.heap1);
  // A second start-up on the same heaps starts the table afresh.
  if (t.names) {
    // The objects go first, while the table can still reach them. The texture units may go on
    // pointing at freed objects until TextureStage_t::Init gives them the new default, so
    // _glTexturing_Init runs that afterwards.
    HashTab_Call(t.names, FreeObject, nullptr);
    HashTab_Delete(t.names);
  }
  t.bound = nullptr;
  t.names = HashTab_New(kNameBuckets);
  if (!t.names)
    OSPanic(__FILE__, __LINE__, "_glTextureManager_Init: no room in the heap \"WiiGL1\" for the texture names\n");
  for (u32 name : {kTexNameDefault, kTexNameFrameCopy0, kTexNameFrameCopy1})
    if (!NewObject(name))
      OSPanic(__FILE__, __LINE__, "_glTextureManager_Init: no room in the heap \"WiiGL1\" for texture %u\n", name);
  t.nameCounter = kTexNameFirstGenerated;
}

TextureObject_t* _glTextureManager_Find(u32 name) {
  if (!__gl.texturing.names) return nullptr;
  return static_cast<TextureObject_t*>(HashTab_Find(__gl.texturing.names, name));
}

TextureObject_t* _glTextureManager_GetTexObject_Default() { return _glTextureManager_Find(kTexNameDefault); }

// ---- Names ----------------------------------------------------------------------------------

void glGenTextures(u32 n, u32* names) {
  for (u32 i = 0; i < n; ++i) {
    // A name is the CRC of eight characters spelled from the counter: the low four bits of its
    // bytes, top byte first, then the high four bits in the same order, each added to 0x30.
    // Counter 5 gives "00050000" and 0x1A gives "000:0001", as 10 to 15 become ':' to '?'. No
    // object exists until the name is bound.
    const u32 c = __gl.texturing.nameCounter++;
    char text[9];
    for (int b = 0; b < 4; ++b) {
      const u32 byte = (c >> (24 - 8 * b)) & 0xFF;
      text[b] = (char)(0x30 + (byte & 0xF));
      text[4 + b] = (char)(0x30 + (byte >> 4));
    }
    text[8] = 0;
    names[i] = Str_Crc32(text);
  }
}

void glBindTexture(u32, u32 name) {
  TextureObject_t* obj = _glTextureManager_Find(name);
  // A new name starts as a copy of the default object, so it draws the checker until an image is
  // attached.
  if (!obj) obj = NewObject(name);
  if (!obj) {
    // Nothing is bound, so images meant for this name cannot land on the default object.
    OSReport("glBindTexture: no room in the heap \"WiiGL1\" for texture %08x; the default texture is used\n", name);
    __gl.texturing.bound = nullptr;
    SetActiveUnitTexture(_glTextureManager_GetTexObject_Default());
    return;
  }
  __gl.texturing.bound = obj;
  SetActiveUnitTexture(obj);
}

void glDeleteTextures(u32 n, const u32* names) {
  GLState::Texturing& t = __gl.texturing;
  for (u32 i = 0; i < n; ++i) {
    // Object 0 has to stay: it is what units fall back to here and when glBindTexture finds no
    // room.
    if (names[i] == kTexNameDefault) continue;
    TextureObject_t* obj = _glTextureManager_Find(names[i]);
    if (!obj) continue;
    TextureObject_t* fallback = _glTextureManager_GetTexObject_Default();
    // The units and the binding must let go of the object before its memory is freed, or the next
    // flush would read freed memory.
    for (TextureStage_t& stage : t.stages)
      if (stage.texture == obj) {
        stage.texture = fallback;
        t.bound = fallback;
      }
    if (t.bound == obj) t.bound = fallback;
    HashTab_Remove(t.names, names[i]);
    Heap_Free(obj);
  }
}

// ---- Images ---------------------------------------------------------------------------------

void glTexImage2D(u32, int level, int, u32 width, u32 height, int, u32 format, u32 type, void* data) {
  // Type 8 overrides the format the caller passed.
  AttachImage(type == 8 ? GX_TF_RGB5A3 : format, width, height, level, data);
  TextureObject_t* obj = __gl.texturing.bound;
  if (!obj || obj->format != GX_TF_C8) return;
  // With type 1 the palette lies straight after the indices, one byte per texel: a 64 x 64 image
  // has it at offset 4096. Other types keep the palette the object already has, which is why
  // GL_AddTexRom sets it before calling.
  if (type == 1 && data) obj->palette = static_cast<u8*>(data) + width * height;
  if (!obj->palette)
    OSReport("glTexImage2D: palettised texture %08x has no palette; the default texture is drawn\n", obj->name);
}

void glCompressedTexImage2D(u32, int level, u32, u32 width, u32 height, int, u32, void* data) {
  AttachImage(GX_TF_CMPR, width, height, level, data);
}

void glCopyTexImage2D(u32, int, u32 format, int x, int y, u32 width, u32 height, int clear) {
  TextureObject_t* obj = __gl.texturing.bound;
  if (!obj) return;
  const GXRenderModeObj* rm = __gl.frameBuffer.renderMode;
  // Signed 64-bit sums keep a negative x or y, added to an unsigned size, from wrapping around.
  const s64 efbW = rm->fbWidth, efbH = rm->efbHeight;
  const s64 w = width, h = height;
  if (x + w < 0 || y + h < 0 || x > efbW || y > efbH) return;
  s64 cx = x, cy = y, cw = w, ch = h;
  if (x < 0) {
    cw = x + w;
    cx = 0;
  }
  if (y < 0) {
    ch = y + h;
    cy = 0;
  }
  if (x + w > efbW) cw = efbW - cx;
  if (y + h > efbH) ch = efbH - cy;
  if (cw == 0 || ch == 0) return;
  obj->format = format;
  obj->width = (u16)width;
  obj->height = (u16)height;
  // Turns the copy's vertical filter off so that rows are not blended into each other; the render
  // mode's own filter is put back after the copy.
  GXSetCopyFilter(0, nullptr, 0, nullptr);
  // GX counts rows from the top while y counts from the bottom. With an efbHeight of 480, a
  // 128-row copy at y 0 starts at row 480 - 0 - 128 = 352.
  GXSetTexCopySrc((u16)cx, (u16)(efbH - cy - ch), (u16)width, (u16)height);
  GXSetTexCopyDst((u16)width, (u16)height, format, 0);
  // GX writes straight into the bound object's image. That memory must already be attached, be
  // 32-byte aligned and hold width x height texels in this format.
  GXCopyTex(obj->image, clear != 0);
  // Keeps later drawing from overtaking the copy, because the image may be sampled next.
  GXPixModeSync();
  GXSetCopyFilter(rm->aa, rm->samplePattern, 1, rm->vfilter);
  const u32 unit = __gl.texturing.activeUnit;
  // The active unit's texture may be the object whose size and format have just changed, so it is
  // loaded again. Its slot is set first because the object may last have been flushed for another
  // unit.
  if (TextureObject_t* active = __gl.texturing.stages[unit].texture) {
    active->slot = 2 * unit;
    active->Flush();
  }
}

// ---- Parameters -----------------------------------------------------------------------------

void glTexParameteri(u32, u32 name, int value) {
  TextureObject_t* obj = __gl.texturing.bound;
  if (!obj) return;
  u32* field;
  // The value is stored unchecked and reaches GX at the object's next flush; names other than
  // these four are ignored.
  switch (name) {
    case 43:
      field = &obj->magFilter;
      break;
    case 44:
      field = &obj->minFilter;
      break;
    case 45:
      field = &obj->wrapS;
      break;
    case 46:
      field = &obj->wrapT;
      break;
    default:
      return;
  }
  *field = (u32)value;
}

void glTexGeni(u32, u32, int value) {
  TextureObject_t* obj = __gl.texturing.bound;
  if (value != 2 || !obj) return;
  obj->wrapS = GX_WRAP_CLAMP;
  obj->wrapT = GX_WRAP_CLAMP;
}

// ---- Level textures -------------------------------------------------------------------------

u32 glPixelFormat(PixType_t type) {
  // Only the top four bits count: 0x60434000 has 6 there and would give RGB565, but GL_AddTexRom
  // sends that type down its compressed path before asking.
  switch (type >> 28) {
    case 1:
      return GX_TF_I8;
    case 2:
      return GX_TF_IA8;
    case 3:
      return GX_TF_C8;
    case 5:
    case 8:
      return GX_TF_RGBA8;
    default:
      return GX_TF_RGB565;
  }
}

void GL_AddTexRom(TexRom* t, u32 name) {
  glBindTexture(kGLTexture2D, name);
  TextureObject_t* obj = __gl.texturing.bound;
  // Null when the heap had no room; glBindTexture has already reported it, and the texture is left
  // out.
  if (!obj) return;
  const u32 flags = t->flags;
  obj->wrapS = (flags & kTexRomWrapS) ? GX_WRAP_REPEAT : GX_WRAP_CLAMP;
  obj->wrapT = (flags & kTexRomWrapT) ? GX_WRAP_REPEAT : GX_WRAP_CLAMP;
  obj->magFilter = GX_FILTER_LINEAR;
  obj->minFilter = (flags & kTexRomFilter) ? GX_FILTER_LINEAR : GX_FILTER_NEAR;
  const PixType_t type = t->pixType;
  const u32 width = t->width, height = t->height;
  u8* image = TexRom_MipMapImage(t, 0);
  // Compared in full, because the switch below drops the top four bits: 0x80528004 is compressed,
  // while another type ending in 0x528004 gets code 9.
  if (type == 0x60434000 || type == 0x70848000 || type == 0x80528004) {
    glCompressedTexImage2D(40, 0, GX_TF_CMPR, width, height, 0, TexRom_MipMapSizeofLevel(t, 0), image);
    return;
  }
  u32 code;
  // Only two codes matter to glTexImage2D: 8 forces RGB5A3, and 1 makes it look for a palette
  // behind the indices.
  switch (type & 0x0FFFFFFF) {
    case 0x528004:
    case 0x1045551:
      code = 9;
      break;
    case 0x1035650:
      code = 10;
      break;
    case 0x1044444:
      code = 8;
      break;
    default:
      code = 1;
      break;
  }
  const u32 format = glPixelFormat(type);
  // The palette follows the mip levels: it is found from the end of level 0 by the record's offset.
  if (format == GX_TF_C8) obj->palette = TexRom_Palette(t);
  glTexImage2D(40, 0, (int)((type >> 16) & 0xF), width, height, 0, format, code, image);
  // With code 1 glTexImage2D has just pointed the palette at the end of level 0, where further mip
  // levels may lie, so the record's own palette is put back.
  if (format == GX_TF_C8 && code == 1) obj->palette = TexRom_Palette(t);
}

void GL_RemoveTex(TexRom*, u32 name) { glDeleteTextures(1, &name); }

// ---- Loading into GX ------------------------------------------------------------------------

void TextureObject_t::Flush() {
  if (format == GX_TF_C8) {
    if (palette) {
      FlushPalettized8Bit32Entry();
      return;
    }
    // Without a palette the indices mean nothing: the default pattern is drawn instead.
    TextureObject_t fallback = g_vDefaultTexObj_I8;
    // The slot is set on a local copy, which leaves the shared template alone. The copy's format
    // is I8, so this call goes only one level deep.
    fallback.slot = slot;
    fallback.Flush();
    return;
  }
  GXInitTexObj(&texObj, image, width, height, format, wrapS, wrapT, mipmap);
  // The last filter settings win, so this call must follow GXInitTexObj. A LOD range of 0 to 0
  // keeps sampling on level 0 even with the mipmap flag set.
  GXInitTexObjLOD(&texObj, minFilter, magFilter, 0.0f, 0.0f, 0.0f, 0, 0, 0);
  GXLoadTexObj(&texObj, slot);
}

void TextureObject_t::FlushPalettized8Bit32Entry() {
  u8* first = static_cast<u8*>(palette);
  // Each half is 256 entries of 2 bytes, so the second starts at byte 512 and the palette must be
  // 1024 bytes long.
  u8* second = first + kPaletteHalfBytes;
  // GX reads the tables from main memory, so entries still in the CPU cache have to be written out
  // before the load.
  DCFlushRange(first, kPaletteHalfBytes);
  DCFlushRange(second, kPaletteHalfBytes);
  GXInitTlutObj(&tlut[0], first, GX_TL_IA8, kPaletteEntries);
  GXInitTlutObj(&tlut[1], second, GX_TL_IA8, kPaletteEntries);
  // Palettes take the same numbers as the maps: unit 1, with slot 2, uses palettes and maps 2 and
  // 3. PaletteStagesAB counts on this when it reads map + 1.
  GXLoadTlut(&tlut[0], slot);
  GXLoadTlut(&tlut[1], slot + 1);
  GXInitTexObjCI(&texObj, image, width, height, GX_TF_C8, wrapS, wrapT, 0, slot);
  GXInitTexObjLOD(&texObj, minFilter, magFilter, 0.0f, 0.0f, 0.0f, 0, 0, 0);
  GXInitTexObjCI(&texObj2, image, width, height, GX_TF_C8, wrapS, wrapT, 0, slot + 1);
  GXInitTexObjLOD(&texObj2, minFilter, magFilter, 0.0f, 0.0f, 0.0f, 0, 0, 0);
  GXLoadTexObj(&texObj, slot);
  GXLoadTexObj(&texObj2, slot + 1);
}
