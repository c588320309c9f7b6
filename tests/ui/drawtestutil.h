// Shared fixture of the tests of drawing elements: the GL layer started afresh, a vertex heap,
// a font whose every glyph is a solid 8 x 8 block (a white 128 x 128 texture of 16 x 16 cells;
// line height 7) in both slots of the text manager, then the script manager and the overlay of
// the element tests. Helpers build level textures, draw an element as the overlay does and
// read back the frame and the strips drawn.
#pragma once
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/qornheap.h"
#include "platform/gx/gxstandin.h"
#include "render/fontset.h"
#include "render/gl.h"
#include "render/gltextmgr.h"
#include "render/vtxheap.h"
#include "resources/texrom.h"
#include "tests/support/consolecapture.h"
#include "tests/ui/elementtestutil.h"
#include "tools/texwriter.h"

// A level texture built from a source text, kept 32-byte aligned.
struct TestTexture {
  alignas(32) u8 storage[20 * 1024];
  TexRom* rom = nullptr;

  static std::unique_ptr<TestTexture> Build(const std::string& source) {
    texw::Source src;
    std::string error;
    std::vector<u8> bytes;
    auto t = std::make_unique<TestTexture>();
    EXPECT_TRUE(texw::ParseSource(source, &src, &error)) << error;
    EXPECT_TRUE(texw::Build(src, &bytes, &error)) << error;
    EXPECT_LE(bytes.size(), sizeof t->storage);
    std::memcpy(t->storage, bytes.data(), std::min(bytes.size(), sizeof t->storage));
    t->rom = reinterpret_cast<TexRom*>(t->storage);
    return t;
  }
  // The bytes of the record, for a stream file.
  static std::vector<u8> Bytes(const std::string& source) {
    texw::Source src;
    std::string error;
    std::vector<u8> bytes;
    EXPECT_TRUE(texw::ParseSource(source, &src, &error)) << error;
    EXPECT_TRUE(texw::Build(src, &bytes, &error)) << error;
    return bytes;
  }
};

// The strips recorded since the last look (GXRecord_Start(false, true)), each as
// "0x98, n: x y 0 / s t / colour; ...".
inline std::vector<std::string> RecordedStrips() {
  std::vector<std::string> out;
  for (const GXCallRecord& c : GXRecord_Calls())
    if (std::string(c.name) == "GXPrimitive") out.push_back(c.args);
  GXRecord_Clear();
  return out;
}

// One vertex of a recorded strip: position and texture coordinates.
struct StripVertex {
  f32 x, y, s, t;
};

// The vertices of a recorded strip ("0x98, n: x y z / s t / colour; ...").
inline std::vector<StripVertex> StripVertices(const std::string& strip) {
  std::vector<StripVertex> out;
  std::stringstream in(strip.substr(strip.find(':') + 1));
  std::string item;
  while (std::getline(in, item, ';')) {
    StripVertex v{};
    if (std::sscanf(item.c_str(), " %f %f %*f / %f %f", &v.x, &v.y, &v.s, &v.t) == 4) out.push_back(v);
  }
  return out;
}

class DrawElementTest : public ElementTest {
 protected:
  static constexpr u32 kVtxBytes = 64 * 1024;
  static constexpr u32 kFontTexture = 0xF0F0F0F0;
  static constexpr f32 kLineHeight = 7.0f;

  void SetUp() override {
    mCapture = std::make_unique<ConsoleCapture>();
    Mem_InitMainHeaps();
    wiiglInit();
    mVtx = static_cast<u8*>(_Mem_AllocAlign(kVtxBytes, 6));
    VtxHeap_Init(mVtx, kVtxBytes);
    mFontTexture = TestTexture::Build("size 128 128\nformat i8\nfill ffffffff\n");
    GL_AddTexRom(mFontTexture->rom, kFontTexture);
    mCells = static_cast<MyBitmapST*>(_Mem_Alloc(256 * sizeof(MyBitmapST)));
    for (int i = 0; i < 256; ++i) {
      const f32 u = (f32)(i % 16) / 16.0f, v = (f32)(i / 16) / 16.0f;
      mCells[i] = {u, v, u + 1.0f / 16.0f, v + 1.0f / 16.0f};
    }
    mFont = Fontset_New2("font_body", mFontTexture->rom, (int)kFontTexture, mCells);
    mHeader = Fontset_New2("font_header", mFontTexture->rom, (int)kFontTexture, mCells);
    ASSERT_NE(mFont, nullptr);
    glTextMgr::AddFont(mFont);    // slot 1
    glTextMgr::AddFont(mHeader);  // slot 0
    ElementTest::SetUp();
  }
  void TearDown() override {
    ElementTest::TearDown();
    glTextMgr::Destroy();
    Fontset_Delete(mHeader);
    Fontset_Delete(mFont);
    GXRecord_Stop();
    mCapture.reset();
  }

  // Enters a new element in its layer and puts its table in the global "e".
  template <class T>
  T* Enter(T* e) {
    EXPECT_EQ(Overlay::AddElement(e), 1);
    const VM::VarType v = Obj(e->GetNomvexTable());
    VM::SetVar(Str_Crc32("e"), &v);
    return e;
  }

  // Draws the element as the overlay's element pass does (2D projection, blending and
  // texturing on).
  static void Draw(OverlayElement* e) {
    GL_PushOrtho();
    glEnable(kGLBlend);  // blending
    glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
    glEnable(kGLTexture2D);  // 2D texturing
    e->RenderElement();
    glDisable(kGLTexture2D);
    glDisable(kGLBlend);
    GL_PopOrtho();
  }
  // A frame cleared to the colour (0..1 each).
  static void Clear(f32 r, f32 g, f32 b) {
    glClearColor(r, g, b, 1.0f);
    glClear(1);
  }
  // The strips of one drawing of the element, each as its vertices.
  static std::vector<std::vector<StripVertex>> DrawnStrips(OverlayElement* e) {
    GXRecord_Start(false, true);
    Draw(e);
    std::vector<std::vector<StripVertex>> out;
    for (const std::string& strip : RecordedStrips()) out.push_back(StripVertices(strip));
    GXRecord_Stop();
    return out;
  }
  // The colour of the overlay's point (x, y) (y up) on the frame, without alpha.
  static u32 Pixel(f32 x, f32 y) { return GXStandIn_PeekColor((int)x, 479 - (int)y) & 0xFFFFFF; }

  // Runs each script call and expects its console line (repeats of a line are forgotten
  // between the calls).
  void ExpectLines(const std::vector<std::pair<const char*, const char*>>& cases) {
    for (const auto& [call, line] : cases) {
      SCOPED_TRACE(call);
      mCapture->Clear();
      Run(call);
      EXPECT_TRUE(mCapture->Contains(line)) << mCapture->Text();
      VM::ForgetRepeatedErrors();
    }
  }

  // The vertex-heap glyphs drawn since the last rewind.
  void Rewind() { Varnis_VtxHeap.current = Varnis_VtxHeap.base; }
  int Glyphs() const { return (int)((Varnis_VtxHeap.current - mVtx + 127) / 128); }
  const V_t* Glyph(int k) const { return reinterpret_cast<const V_t*>(mVtx + k * 128); }

  std::unique_ptr<ConsoleCapture> mCapture;
  u8* mVtx = nullptr;
  std::unique_ptr<TestTexture> mFontTexture;
  MyBitmapST* mCells = nullptr;
  Fontset* mFont = nullptr;
  Fontset* mHeader = nullptr;
};
