// Console-font text. All coordinates are kept in sixteenths of a pixel.
#include "render/wiiromfont.h"

#include "core/qornheap.h"
#include "platform/os/os.h"
#include "platform/os/osfont.h"
#include "render/framebuffer.h"

namespace {

OSFontHeader* sFontData = nullptr;
int sUsers = 0;  // InitROMFont calls not yet matched by FreeROMFont
void* sLastSheet = nullptr;
s16 sFontSize = 0;       // glyph size in sixteenths of a pixel
s16 sLetterSpacing = 0;  // added to every advance

// Any encoding other than 0 and 1 gets 1314848 bytes, exactly the sum of the other two sizes
// (131360 + 1183488).
u32 FontBufferSize(u16 encoding) {
  if (encoding == 0) return 131360;
  if (encoding == 1) return 0x120F00;
  return 1314848;
}

// A scaled font measure in sixteenths of a pixel.
int Scaled(int v) { return v * sFontSize / sFontData->cellWidth; }

}  // namespace

void InitROMFont() {
  // Counted before the load is tried, so a caller whose load failed still owes one FreeROMFont,
  // and a later call tries the load again.
  ++sUsers;
  if (sFontData) return;
  const u32 size = FontBufferSize(OSGetFontEncode());
  OSFontHeader* font = (OSFontHeader*)_Mem2_AllocAlign(size, 5);
  if (!font) {
    OSReport("InitROMFont: no room in MEM2 for the console font (%u bytes); its text is not drawn\n", size);
    return;
  }
  if (!OSInitFont(font)) {
    OSReport("InitROMFont: the console font could not be unpacked; its text is not drawn\n");
    Mem_Free(font);
    return;
  }
  sFontData = font;
  // At this size Scaled turns font units into whole pixels: with cellWidth 48, sFontSize is 768
  // and Scaled(24) is 24 * 768 / 48 = 384, or 24 pixels.
  sFontSize = (s16)(font->cellWidth * 16);
  sLetterSpacing = -16;
}

void FreeROMFont() {
  // The font stays while another user (the test view's text, the disc-error screen) holds it.
  if (sUsers > 0 && --sUsers > 0) return;
  if (!sFontData) return;
  OSHost_FontFreed(sFontData);
  Mem_Free(sFontData);
  sFontData = nullptr;
  sLastSheet = nullptr;
}

void LoadSheet(void* sheet, u32 map) {
  if (sheet == sLastSheet) return;
  sLastSheet = sheet;
  const OSFontHeader* f = sFontData;
  const GXRenderModeObj* rm = wiiglGetRenderModePtr();

  GXSetCullMode(GX_CULL_NONE);
  Mtx identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  GXLoadPosMtxImm(identity, GX_PNMTX0);
  GXSetCurrentMtx(GX_PNMTX0);
  GXSetViewport(0.0f, 0.0f, rm ? rm->fbWidth : 640, rm ? rm->efbHeight : 480, 0.0f, 1.0f);
  // Orthographic: 2/640 and 2/480 scale the frame to -1..1, so x = 0 is the left edge, x = 640 the
  // right, and y = 0 the bottom.
  const f32 ortho[7] = {1.0f, 0.003125f, -1.0f, 0.0041667f, -1.0f, -0.0005f, -0.5f};
  GXSetProjectionv(ortho);

  GXInvalidateTexAll();
  GXSetNumChans(0);
  GXSetNumTevStages(1);
  GXSetTevOp(0, GX_TEV_REPLACE);
  GXSetTevOrder(0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);

  GXTexObj tex;
  GXInitTexObj(&tex, sheet, f->sheetWidth, f->sheetHeight, f->sheetFormat, GX_WRAP_CLAMP, GX_WRAP_CLAMP, 0);
  GXInitTexObjLOD(&tex, GX_FILTER_LINEAR, GX_FILTER_LINEAR, 0, 0, 0, 0, 0, 0);
  GXLoadTexObj(&tex, map);

  // Texture coordinates arrive in whole texels; with a sheet 512 texels wide, s = 48 becomes
  // 0.09375.
  const f32 texMtx[2][4] = {{1.0f / f->sheetWidth, 0, 0, 0}, {0, 1.0f / f->sheetHeight, 0, 0}};
  GXLoadTexMtxImm(texMtx, GX_TEXMTX0, GX_MTX_2x4);
  GXSetNumTexGens(1);
  GXSetTexCoordGen2(0, GX_MTX_2x4, GX_TG_TEX0, GX_TEXMTX0, 0, GX_PTIDENTITY);

  GXSetZMode(1, GX_CMP_ALWAYS, 1);
  GXSetAlphaCompare(GX_CMP_ALWAYS, 0, GX_AOP_AND, GX_CMP_ALWAYS, 0);
  // Source and destination are added, so texels of zero leave the picture as it was, and
  // neighbouring glyph quads may overlap without rubbing each other out.
  GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, 5);
  GXSetAlphaUpdate(0);
}

void DrawFontChar(int x, int y, int z, int s, int t) {
  const OSFontHeader* f = sFontData;
  // The quad is a full cell wide, although the pen moves by the glyph's own width.
  const int bottom = y - Scaled(f->ascent), top = y + Scaled(f->descent), right = x + sFontSize;
  const int cw = f->cellWidth, ch = f->cellHeight;
  GXBegin(GX_PRIM_QUADS, 0, 4);
  GXPosition3s16((s16)x, (s16)bottom, (s16)z);
  GXTexCoord2s16((s16)s, (s16)(t + ch));
  GXPosition3s16((s16)right, (s16)bottom, (s16)z);
  GXTexCoord2s16((s16)(s + cw), (s16)(t + ch));
  GXPosition3s16((s16)right, (s16)top, (s16)z);
  GXTexCoord2s16((s16)(s + cw), (s16)t);
  GXPosition3s16((s16)x, (s16)top, (s16)z);
  GXTexCoord2s16((s16)s, (s16)t);
  GXEnd();
}

int ROMFontPutsEx(s16 x, s16 y, s16 z, const char* text, s16 wrapWidth, int length) {
  if (!sFontData || !text) return 0;
  // Other code may have changed GX state since the last string, so the first glyph must go through
  // the whole of LoadSheet.
  sLastSheet = nullptr;
  GXClearVtxDesc();
  GXSetVtxDesc(GX_ATTR_POS, GX_DESC_DIRECT);
  GXSetVtxDesc(GX_ATTR_TEX0, GX_DESC_DIRECT);
  // Four fraction bits make the s16 positions sixteenths; they reach just under 2048 pixels.
  GXSetVtxAttrFmt(0, GX_ATTR_POS, GX_CNT_POS_XYZ, GX_COMP_S16, 4);
  GXSetVtxAttrFmt(0, GX_ATTR_TEX0, GX_CNT_TEX_ST, GX_COMP_S16, 0);

  const int lineStep = Scaled(sFontData->leading);
  int pen = 0, line = 16 * y;
  const char* p = text;
  const char* const end = text + (length < 0 ? 0 : length);
  while (p < end && *p) {
    if (*p == '\n') {
      pen = 0;
      line -= lineStep;
      ++p;
      continue;
    }
    void* sheet = nullptr;
    s32 s = 0, t = 0, width = 0;
    p = OSGetFontTexture(p, &sheet, &s, &t, &width);
    const int advance = sLetterSpacing + Scaled(width);
    // Tested before drawing: with wrapWidth 100 the limit is 1600, so a pen at 1500 and an advance
    // of 128 (1628) moves down first.
    if (16 * wrapWidth < pen + advance) {
      pen = 0;
      line -= lineStep;
    }
    LoadSheet(sheet, GX_TEXMAP0);
    DrawFontChar(16 * x + pen, line, 16 * z, s, t);
    pen += advance;
  }
  // 161 sixteenths give (161 + 15) / 16 = 11 pixels.
  return (pen + 15) / 16;
}
