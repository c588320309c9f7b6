// The HOME-button menu stand-in.
//
// Resource formats (text, one entry a line, '#' starts a comment line, at most 127
// characters a line):
// - layout: "panel L T R B" and "button N L T R B KEY" (N 0 back, 1 reset, 2 system menu;
//   the rectangle in the 608 x 456 menu area, origin in its middle, y upwards; KEY the
//   label's row in the message table).
// - message table: "KEY,text0,text1,...,text6", one column per console language 0 to 6.
// - configuration: "dim A" (the panel's alpha), "button R G B", "highlight R G B".
// - sound lists: "sound NAME" lines (kept for the audio stand-in; nothing plays yet).
#include "platform/hbm/hbm.h"

#include <cstdio>
#include <cstring>

#include "platform/gx/gx.h"
#include "platform/gx/mtx.h"
#include "platform/os/os.h"
#include "platform/os/osfont.h"

namespace {

constexpr int kButtons = 3;
constexpr int kLanguages = 7;
// One byte goes to the closing zero that ForEachLine adds.
constexpr u32 kLineMax = 128;
// Closing zero included. Field refuses a text of 48 bytes or more, and LoadMessages then tries the
// English column.
constexpr u32 kLabelMax = 48;
// The smallest work buffer in which HBMCreate unpacks the font; with less, the menu runs without
// labels.
constexpr u32 kFontBytes = 131360;
// Half the sides of the menu area. ParseRect's limits, the projection and the pointer scaling all
// use them and have to agree.
constexpr f32 kHalfW = 304.0f, kHalfH = 228.0f;
constexpr f32 kZ = -1.0f;  // inside the menu projection's depth range

// The three buttons in the order they are shown, and the choice each stands for.
constexpr s32 kChoice[kButtons] = {HBM_SELECT_BACK, HBM_SELECT_BTN2, HBM_SELECT_HOMEBTN};
constexpr const char* kDefaultKey[kButtons] = {"back", "reset", "menu"};
constexpr const char* kDefaultLabel[kButtons] = {"Back to the game", "Reset", "System menu"};

// The whole state of the one menu. The member defaults describe a menu that does not exist, so
// assigning Menu{} is the reset used by HBMCreate and HBMDelete.
struct Menu {
  bool created = false;
  bool open = false;
  bool adjust = false;
  bool firstCalc = true;  // the next HBMCalc only records what is held
  bool sound = false;
  s32 region = 1;
  // A button index, not a choice value: index 1 (reset) stands for choice 2 and index 2 (system
  // menu) for choice 1, by way of kChoice.
  s32 highlighted = 0;
  s32 choice = HBM_SELECT_NULL;
  f32 adjustX = 1.0f, adjustY = 1.0f;
  u32 prevHold[KPAD_MAX_CHANNELS] = {};
  u32 speakerSounds = 0;
  // Element 0 is the panel and 1 + b is button b, stored before the adjust scale.
  HBMRect rect[1 + kButtons] = {};
  char key[kButtons][32] = {};
  char label[kButtons][kLabelMax] = {};
  // Alpha of the black panel: 160 of 255 leaves about 37 percent of the picture behind it.
  u8 dim = 160;
  GXColor button = {60, 64, 96, 255};
  GXColor highlight = {232, 152, 40, 255};
  // Points into the caller's work buffer; while it is null, Label draws nothing.
  OSFontHeader* font = nullptr;
};

Menu sMenu;

// Runs before the loaders, which replace only what their files supply. The buttons are 60 high and
// step down by 70: 100 to 40, 30 to -30 and -40 to -100, all within the panel's 150 to -150.
void DefaultLayout(Menu* m) {
  m->rect[0] = {-220.0f, 150.0f, 220.0f, -150.0f};
  for (int i = 0; i < kButtons; ++i) {
    const f32 top = 100.0f - 70.0f * (f32)i;
    m->rect[1 + i] = {-180.0f, top, 180.0f, top - 60.0f};
    std::snprintf(m->key[i], sizeof m->key[i], "%s", kDefaultKey[i]);
    std::snprintf(m->label[i], sizeof m->label[i], "%s", kDefaultLabel[i]);
  }
}

// Walks the lines of a text file of `size` bytes; fn(line, number) returns false to
// report the line as bad. Returns false (with a console line) on the first bad line.
template <class Fn>
bool ForEachLine(const char* what, const void* data, u32 size, Fn fn) {
  if (!data || size == 0) {
    OSReport("HBM: the %s is missing; the built-in one is used\n", what);
    return false;
  }
  const char* p = static_cast<const char*>(data);
  const char* const end = p + size;
  for (int number = 1; p < end; ++number) {
    // The data needs no closing zero, so the search is bounded by the bytes left, and a last line
    // without a newline ends at end.
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', (size_t)(end - p)));
    const char* stop = nl ? nl : end;
    size_t len = (size_t)(stop - p);
    if (len && p[len - 1] == '\r') --len;
    // Tested before the copy, as the buffer must also take the closing zero. Comment lines are
    // held to the same length, since they are told apart only further down.
    if (len >= kLineMax) {
      OSReport("HBM: line %d of the %s is too long\n", number, what);
      return false;
    }
    char line[kLineMax];
    std::memcpy(line, p, len);
    line[len] = 0;
    // Moved on before the skip below, or a blank line would be read again without end.
    p = nl ? nl + 1 : end;
    if (len == 0 || line[0] == '#') continue;
    // fn reads the line as a C string, so a zero byte would silently hide the rest of it.
    if (std::memchr(line, 0, len)) {
      OSReport("HBM: line %d of the %s holds a zero byte\n", number, what);
      return false;
    }
    if (!fn(line, number)) {
      OSReport("HBM: line %d of the %s is not understood: \"%s\"\n", number, what, line);
      return false;
    }
  }
  return true;
}

// A NaN, which sscanf accepts for %f, fails both comparisons and is refused.
bool InRange(f32 v, f32 limit) { return v >= -limit && v <= limit; }

// Writes r while parsing, so a failed call can leave it changed; LoadLayout therefore passes
// scratch storage. As y grows upwards, "-180 100 180 40" passes and "-180 40 180 100" does not.
bool ParseRect(const char* text, HBMRect* r) {
  if (std::sscanf(text, "%f %f %f %f", &r->left, &r->top, &r->right, &r->bottom) != 4) return false;
  return InRange(r->left, kHalfW) && InRange(r->right, kHalfW) && InRange(r->top, kHalfH) &&
         InRange(r->bottom, kHalfH) && r->left < r->right && r->bottom < r->top;
}

// All or nothing: the lines fill a copy, which replaces the menu only if the whole file parsed and
// named the panel and all the buttons. For a button given twice, the last line counts.
void LoadLayout(Menu* m, const void* data, u32 size, const char* what) {
  Menu parsed = *m;
  bool seen[1 + kButtons] = {};
  const bool ok = ForEachLine(what, data, size, [&](const char* line, int) {
    int n = 0, used = 0;
    if (std::strncmp(line, "panel ", 6) == 0) {
      if (!ParseRect(line + 6, &parsed.rect[0])) return false;
      seen[0] = true;
      return true;
    }
    // %n stores the number of characters read but is not counted in sscanf's result, hence the
    // comparison with 1. The rectangle starts at line + used.
    if (std::sscanf(line, "button %d %n", &n, &used) != 1 || n < 0 || n >= kButtons) return false;
    HBMRect r;
    char key[32] = {};
    if (std::sscanf(line + used, "%f %f %f %f %31s", &r.left, &r.top, &r.right, &r.bottom, key) != 5) return false;
    if (!ParseRect(line + used, &r)) return false;
    parsed.rect[1 + n] = r;
    std::snprintf(parsed.key[n], sizeof parsed.key[n], "%s", key);
    seen[1 + n] = true;
    return true;
  });
  if (!ok) return;
  for (bool s : seen)
    if (!s) {
      OSReport("HBM: the %s lacks the panel or a button; the built-in layout is used\n", what);
      return;
    }
  *m = parsed;
}

// The field'th comma-separated field of a line, into out; false when there is none.
bool Field(const char* line, int field, char* out, size_t outSize) {
  // Skips one comma for each field before the wanted one: in "back,A,B" field 2 is "B".
  for (int i = 0; i < field; ++i) {
    line = std::strchr(line, ',');
    if (!line) return false;
    ++line;
  }
  const char* comma = std::strchr(line, ',');
  const size_t len = comma ? (size_t)(comma - line) : std::strlen(line);
  // An empty or overlong field counts as absent and leaves out untouched, so the caller can try
  // another column.
  if (len == 0 || len >= outSize) return false;
  std::memcpy(out, line, len);
  out[len] = 0;
  return true;
}

// Matches rows against m->key, so the layout has to be loaded first. The texts wait in labels
// until the whole table has been read, so a bad line leaves the menu's labels as they were. Region
// 3 reads field 4, because field 0 is the key and field 1 belongs to language 0.
void LoadMessages(Menu* m, const void* data, u32 size, const char* what) {
  char labels[kButtons][kLabelMax];
  bool found[kButtons] = {};
  const bool ok = ForEachLine(what, data, size, [&](const char* line, int) {
    char key[32];
    if (!Field(line, 0, key, sizeof key)) return false;
    for (int b = 0; b < kButtons; ++b) {
      // There is no break after a match, so buttons that share a key all get the text.
      if (std::strcmp(key, m->key[b]) != 0) continue;
      // The console language's column, else English.
      if (Field(line, 1 + m->region, labels[b], kLabelMax) || Field(line, 1 + 1, labels[b], kLabelMax)) found[b] = true;
    }
    return true;
  });
  if (!ok) return;
  for (int b = 0; b < kButtons; ++b) {
    if (found[b])
      std::memcpy(m->label[b], labels[b], kLabelMax);
    else
      OSReport("HBM: the %s has no text for \"%s\"\n", what, m->key[b]);
  }
}

// Parses into ints so that 256 or -1 is refused instead of wrapping when narrowed to a byte.
bool ParseColor(const char* text, GXColor* c) {
  int r, g, b;
  if (std::sscanf(text, "%d %d %d", &r, &g, &b) != 3) return false;
  if (r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255) return false;
  *c = GXColor{(u8)r, (u8)g, (u8)b, 255};
  return true;
}

// Settings the file leaves out keep their values, but one bad or unknown line discards the whole
// file.
void LoadConfig(Menu* m, const void* data, u32 size, const char* what) {
  Menu parsed = *m;
  const bool ok = ForEachLine(what, data, size, [&](const char* line, int) {
    int a = 0;
    if (std::sscanf(line, "dim %d", &a) == 1) {
      if (a < 0 || a > 255) return false;
      parsed.dim = (u8)a;
      return true;
    }
    if (std::strncmp(line, "button ", 7) == 0) return ParseColor(line + 7, &parsed.button);
    if (std::strncmp(line, "highlight ", 10) == 0) return ParseColor(line + 10, &parsed.highlight);
    return false;
  });
  if (ok) *m = parsed;
}

u32 CountSounds(const char* what, const void* data, u32 size) {
  u32 count = 0;
  const bool ok = ForEachLine(what, data, size, [&](const char* line, int) {
    char name[64];
    if (std::sscanf(line, "sound %63s", name) != 1) return false;
    ++count;
    return true;
  });
  return ok ? count : 0;
}

// ---- Drawing ------------------------------------------------------------------------------

void SetUpView() {
  Mtx44 ortho;
  // Near 0 and far 500 take view z from 0 .. -500 to -1 .. 0, so kZ = -1 lands at -0.998, just
  // inside the range.
  C_MTXOrtho(ortho, kHalfH, -kHalfH, -kHalfW, kHalfW, 0.0f, 500.0f);
  GXSetProjection(ortho, GX_PROJ_ORTHOGRAPHIC);
  Mtx identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  GXLoadPosMtxImm(identity, GX_PNMTX0);
  GXSetCurrentMtx(GX_PNMTX0);
  GXSetCullMode(GX_CULL_NONE);
  // Without depth test or depth writes, later quads cover earlier ones, so the order of calls in
  // HBMDraw decides what is seen.
  GXSetZMode(0, GX_CMP_ALWAYS, 0);
  GXSetAlphaCompare(GX_CMP_ALWAYS, 0, GX_AOP_AND, GX_CMP_ALWAYS, 0);
  GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, 0);
  GXSetColorUpdate(1);
  GXSetNumIndStages(0);
}

// Scales about the middle of the menu area. Drawing, Inside and HBMHost_Rect all go through X and
// Y, which keeps the pointer's targets on the buttons as drawn.
f32 X(f32 x) { return sMenu.adjust ? x * sMenu.adjustX : x; }
f32 Y(f32 y) { return sMenu.adjust ? y * sMenu.adjustY : y; }

// The vertex colour reaches the frame untextured and unlit. ColorQuad must send exactly the format
// set here: position, then RGBA.
void SetUpColorQuads() {
  GXClearVtxDesc();
  GXSetVtxDesc(GX_ATTR_POS, GX_DESC_DIRECT);
  GXSetVtxDesc(GX_ATTR_CLR0, GX_DESC_DIRECT);
  GXSetVtxAttrFmt(0, GX_ATTR_POS, GX_CNT_POS_XYZ, GX_COMP_F32, 0);
  GXSetVtxAttrFmt(0, GX_ATTR_CLR0, GX_CNT_CLR_RGBA, GX_COMP_RGBA8, 0);
  GXSetNumChans(1);
  GXSetChanCtrl(GX_CHAN_COLOR0A0, 0, GX_SRC_REG, GX_SRC_VTX, 0, 0, 0);
  GXSetNumTexGens(0);
  GXSetNumTevStages(1);
  GXSetTevOrder(0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_CHAN_COLOR0A0);
  GXSetTevOp(0, GX_TEV_PASSCLR);
}

void ColorQuad(const HBMRect& r, GXColor c) {
  GXBegin(GX_PRIM_QUADS, 0, 4);
  GXPosition3f32(X(r.left), Y(r.top), kZ);
  GXColor4u8(c.r, c.g, c.b, c.a);
  GXPosition3f32(X(r.right), Y(r.top), kZ);
  GXColor4u8(c.r, c.g, c.b, c.a);
  GXPosition3f32(X(r.right), Y(r.bottom), kZ);
  GXColor4u8(c.r, c.g, c.b, c.a);
  GXPosition3f32(X(r.left), Y(r.bottom), kZ);
  GXColor4u8(c.r, c.g, c.b, c.a);
  GXEnd();
}

int TextWidth(const char* text) {
  int w = 0;
  for (const char* p = text; *p;) {
    void* sheet;
    s32 s, t, width = 0;
    // The step to the next character is left to OSGetFontTexture's return value, not assumed to be
    // one byte.
    p = OSGetFontTexture(p, &sheet, &s, &t, &width);
    w += width;
  }
  return w;
}

// The label centred in its button, white, in the built-in font.
void Label(const HBMRect& r, const char* text) {
  const OSFontHeader* f = sMenu.font;
  if (!f || !*text) return;
  // Replaces the vertex and TEV state that ColorQuad relies on, which is why HBMDraw draws all
  // rectangles before the first label.
  GXClearVtxDesc();
  GXSetVtxDesc(GX_ATTR_POS, GX_DESC_DIRECT);
  GXSetVtxDesc(GX_ATTR_TEX0, GX_DESC_DIRECT);
  GXSetVtxAttrFmt(0, GX_ATTR_POS, GX_CNT_POS_XYZ, GX_COMP_F32, 0);
  GXSetVtxAttrFmt(0, GX_ATTR_TEX0, GX_CNT_TEX_ST, GX_COMP_F32, 0);
  GXSetNumChans(0);
  GXSetNumTexGens(1);
  GXSetTexCoordGen(GX_TEXCOORD0, GX_MTX_2x4, GX_TG_TEX0, GX_IDENTITY);
  GXSetNumTevStages(1);
  GXSetTevOrder(0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
  GXSetTevOp(0, GX_TEV_REPLACE);
  GXInvalidateTexAll();

  const f32 sw = f->sheetWidth, sh = f->sheetHeight;
  // In a button from -180 to 180, a text 100 wide starts at x = -50. In one from 100 down to 40, a
  // cell 24 high spans 82 to 58.
  f32 x = (r.left + r.right) * 0.5f - (f32)TextWidth(text) * 0.5f;
  const f32 top = (r.top + r.bottom) * 0.5f + (f32)f->cellHeight * 0.5f, bottom = top - (f32)f->cellHeight;
  void* loaded = nullptr;
  for (const char* p = text; *p;) {
    void* sheet = nullptr;
    s32 s = 0, t = 0, width = 0;
    p = OSGetFontTexture(p, &sheet, &s, &t, &width);
    if (!sheet) continue;
    if (sheet != loaded) {
      GXTexObj tex;
      GXInitTexObj(&tex, sheet, f->sheetWidth, f->sheetHeight, f->sheetFormat, GX_WRAP_CLAMP, GX_WRAP_CLAMP, 0);
      GXInitTexObjLOD(&tex, GX_FILTER_NEAR, GX_FILTER_NEAR, 0, 0, 0, 0, 0, 0);
      GXLoadTexObj(&tex, GX_TEXMAP0);
      loaded = sheet;
    }
    // The quad covers the whole font cell, while the pen moves on by the character's own width.
    const f32 right = x + (f32)f->cellWidth;
    const f32 s0 = (f32)s / sw, s1 = (f32)(s + f->cellWidth) / sw;
    const f32 t0 = (f32)t / sh, t1 = (f32)(t + f->cellHeight) / sh;
    GXBegin(GX_PRIM_QUADS, 0, 4);
    GXPosition3f32(X(x), Y(top), kZ);
    GXTexCoord2f32(s0, t0);
    GXPosition3f32(X(right), Y(top), kZ);
    GXTexCoord2f32(s1, t0);
    GXPosition3f32(X(right), Y(bottom), kZ);
    GXTexCoord2f32(s1, t1);
    GXPosition3f32(X(x), Y(bottom), kZ);
    GXTexCoord2f32(s0, t1);
    GXEnd();
    x += (f32)width;
  }
}

bool Inside(const HBMRect& r, f32 x, f32 y) {
  return x >= X(r.left) && x <= X(r.right) && y <= Y(r.top) && y >= Y(r.bottom);
}

// The choice outlives the closing: HBMCalc and HBMGetSelectBtnNum return it until HBMInit,
// HBMCreate or HBMDelete clears it.
void Close(s32 choice) {
  sMenu.choice = choice;
  sMenu.open = false;
}

}  // namespace

// Drops any earlier menu first, even when info is null. The new menu is created but stays closed
// until HBMInit.
void HBMCreate(const HBMDataInfo* info) {
  HBMDelete();
  if (!info) return;
  Menu& m = sMenu;
  m = Menu{};
  m.created = true;
  m.region = info->region >= 0 && info->region < kLanguages ? info->region : 1;
  m.adjustX = info->adjustX > 0.0f ? info->adjustX : 1.0f;
  m.adjustY = info->adjustY > 0.0f ? info->adjustY : 1.0f;
  DefaultLayout(&m);
  // Each file's lines name it: "the layout archive data/hbm/homeBtn_ENG.arc".
  const auto what = [](char* out, size_t n, const char* kind, const char* name) {
    // Without a name the format has a single %s and the extra argument is ignored, so a null name
    // is not read.
    std::snprintf(out, n, name && *name ? "%s %s" : "%s", kind, name);
    return out;
  };
  char text[128];
  LoadLayout(&m, info->layoutBuf, info->layoutSize, what(text, sizeof text, "layout archive", info->layoutName));
  LoadMessages(&m, info->msgBuf, info->msgSize, what(text, sizeof text, "message table", info->msgName));
  LoadConfig(&m, info->configBuf, info->configSize, what(text, sizeof text, "configuration", info->configName));
  m.speakerSounds =
      CountSounds(what(text, sizeof text, "speaker sound list", info->spkSeName), info->spkSeBuf, info->spkSeSize);
  if (info->mem && info->memSize >= kFontBytes && ((uintptr_t)info->mem & 31) == 0) {
    if (OSInitFont(static_cast<OSFontHeader*>(info->mem)))
      m.font = static_cast<OSFontHeader*>(info->mem);
    else
      OSReport("HBM: the console font could not be unpacked; the labels are not drawn\n");
  } else {
    OSReport("HBM: the work buffer cannot hold the console font; the labels are not drawn\n");
  }
}

void HBMDelete() {
  HBMDeleteSound();
  OSHost_FontFreed(sMenu.font);  // the work buffer goes with the menu
  sMenu = Menu{};
}

// prevHold need not be cleared, because firstCalc makes the next HBMCalc overwrite it without
// counting presses.
void HBMInit() {
  if (!sMenu.created) return;
  sMenu.open = true;
  sMenu.firstCalc = true;
  sMenu.highlighted = 0;
  sMenu.choice = HBM_SELECT_NULL;
}

// HBMCreate and HBMDelete reset this flag, so it has to be set after the menu is created.
void HBMSetAdjustFlag(int flag) { sMenu.adjust = flag != 0; }

// Takes the channels in order and stops at the first one that closes the menu. Within a channel
// the pointer comes first, then the direction buttons, then the decision, so A takes the button
// pointed at in the same step. HOME or B wins over A.
s32 HBMCalc(const HBMControllerData* controllers) {
  Menu& m = sMenu;
  if (!m.created) return HBM_SELECT_NULL;
  if (!m.open) return m.choice;
  for (int ch = 0; ch < KPAD_MAX_CHANNELS && m.open; ++ch) {
    const KPADStatus* s = controllers ? controllers->wiiCon[ch].kpad : nullptr;
    const u32 hold = s ? s->hold : 0;
    // Presses are taken from the held buttons: a stale sample repeats nothing, and what
    // was held when the menu opened (the HOME button) counts only once let go.
    const u32 pressed = m.firstCalc ? 0 : hold & ~m.prevHold[ch];
    m.prevHold[ch] = hold;
    if (s && s->dpdValid) {
      // Scales a pointer position of -1 .. 1 to menu units and turns y upwards: (0.5, -0.5)
      // becomes (152, 114).
      const f32 x = s->pos.x * kHalfW, y = -s->pos.y * kHalfH;
      for (int b = 0; b < kButtons; ++b)
        if (Inside(m.rect[1 + b], x, y)) m.highlighted = b;
    }
    // Adding kButtons first keeps the remainder from going negative: from 0, (0 + 3 - 1) % 3 = 2.
    if (pressed & (KPAD_BUTTON_UP | KPAD_BUTTON_LEFT)) m.highlighted = (m.highlighted + kButtons - 1) % kButtons;
    if (pressed & (KPAD_BUTTON_DOWN | KPAD_BUTTON_RIGHT)) m.highlighted = (m.highlighted + 1) % kButtons;
    if (pressed & (KPAD_BUTTON_HOME | KPAD_BUTTON_B))
      Close(HBM_SELECT_BACK);
    else if (pressed & KPAD_BUTTON_A)
      Close(kChoice[m.highlighted]);
  }
  m.firstCalc = false;
  return m.open ? HBM_SELECT_NULL : m.choice;
}

// Leaves its GX state set, so a caller that draws afterwards must set up its own.
void HBMDraw() {
  const Menu& m = sMenu;
  if (!m.created || !m.open) return;
  SetUpView();
  SetUpColorQuads();
  ColorQuad(m.rect[0], GXColor{0, 0, 0, m.dim});
  for (int b = 0; b < kButtons; ++b) ColorQuad(m.rect[1 + b], b == m.highlighted ? m.highlight : m.button);
  for (int b = 0; b < kButtons; ++b) Label(m.rect[1 + b], m.label[b]);
}

s32 HBMGetSelectBtnNum() { return sMenu.created ? sMenu.choice : HBM_SELECT_NULL; }

void HBMCreateMemorySound(void* soundArchive, void* buffer, u32 size) {
  if (!sMenu.created || !soundArchive || !buffer || size == 0) return;
  sMenu.sound = true;
}

void HBMUpdateSound() {}

void HBMDeleteSound() { sMenu.sound = false; }

s32 HBMHost_Highlighted() { return sMenu.created ? sMenu.highlighted : -1; }

// The index runs up to kButtons itself, as the panel takes element 0. Any other index gives an
// all-zero rectangle.
HBMRect HBMHost_Rect(int element) {
  if (element < 0 || element > kButtons) return {};
  const HBMRect& r = sMenu.rect[element];
  return {X(r.left), Y(r.top), X(r.right), Y(r.bottom)};
}

// The pointer leads into the menu's own storage, whose text changes with the next HBMCreate or
// HBMDelete.
const char* HBMHost_Label(int button) {
  return sMenu.created && button >= 0 && button < kButtons ? sMenu.label[button] : "";
}

bool HBMHost_SoundActive() { return sMenu.sound; }
