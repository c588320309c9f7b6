// The texture modes and the elastic piece drawn through the GL layer: positions, texture
// coordinates and colour of every strip, the texture each strip is drawn with and its wrap.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/qornheap.h"
#include "tests/render/glfixture.h"
#include "ui/elasticspring.h"
#include "ui/overlayelement.h"

namespace {

constexpr u32 kTexture = 0x1234;  // no image of its own: the 8 x 8 default
constexpr u32 kSecond = 0x5678;   // a 4 x 4 image

class Plain : public OverlayElement {
 public:
  Plain() : OverlayElement(nullptr, 10, 20, 50, 100, 1) {}
  VM::VMObject* GetNomvexClass() override { return nullptr; }
  void RenderElement() override {}
};

class TextureModes : public GLFixture {
 protected:
  void SetUp() override {
    GLFixture::SetUp();
    glBindTexture(kGLTexture2D, kSecond);
    glTexImage2D(40, 0, 0, 4, 4, 0, GX_TF_I8, 0, mImage);
    glEnable(kGLTexture2D);
    GXRecord_Start(false, true);
  }
  // Both textures repeat in both directions.
  static void Repeat() {
    for (u32 name : {kTexture, kSecond}) {
      glBindTexture(kGLTexture2D, name);
      glTexParameteri(40, 45, 1);
      glTexParameteri(40, 46, 1);
    }
  }
  // The strips drawn since the last look, each after the size and wrap of the texture
  // loaded for it.
  static std::vector<std::string> Events() {
    std::vector<std::string> out;
    for (const GXCallRecord& c : GXRecord_Calls()) {
      const std::string name = c.name;
      if (name == "GXPrimitive") out.push_back(c.args);
      unsigned w, h, fmt, s, t;
      if (name == "GXLoadTexObj" && c.args.back() == '0' &&
          std::sscanf(c.args.c_str(), "%*p %ux%u fmt %u wrap %u %u", &w, &h, &fmt, &s, &t) == 5)
        out.push_back(std::to_string(w) + "x" + std::to_string(h) + " wrap " + std::to_string(s) + " " +
                      std::to_string(t));
    }
    GXRecord_Clear();
    return out;
  }
  alignas(32) u8 mImage[32] = {};
};

// A vertex as the recorder writes it, in the colour (1, 1, 1, 0.5).
struct V {
  f32 x, y, s = 0, t = 0;
};
std::string Strip(std::initializer_list<V> vs) {
  std::string text = "0x98, " + std::to_string(vs.size()) + ":";
  bool first = true;
  for (const V& v : vs) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s %g %g 0 / %g %g / 0xFFFFFF7F", first ? "" : ";", v.x, v.y, v.s, v.t);
    text += buf;
    first = false;
  }
  return text;
}

TEST_F(TextureModes, EachModeDrawsItsGridWithItsTexturesAndWraps) {
  // The element's rectangle 10..110 x 20..70: its corners, the midpoints of its edges and
  // its centre.
  const f32 c0x = 10, c0y = 20, c1x = 110, c2y = 70, mx = 60, my = 45;
  const V b0{c0x, c0y}, b1{c1x, c0y}, t0{c0x, c2y}, t1{c1x, c2y};
  auto at = [](V p, f32 s, f32 t) { return V{p.x, p.y, s, t}; };
  const V bm{mx, c0y}, tm{mx, c2y}, lm{c0x, my}, rm{c1x, my}, ce{mx, my};
  struct Case {
    u32 modeName;
    std::vector<std::string> events;
  };
  const std::string tex8clamp = "8x8 wrap 0 0", tex8wrap = "8x8 wrap 1 1";
  const std::string tex4clamp = "4x4 wrap 0 0", tex4wrap = "4x4 wrap 1 1";
  const Case cases[] = {
      {0x32C8975D, {tex8clamp, Strip({at(b0, 0, 1), at(b1, 1, 1), at(t0, 0, 0), at(t1, 1, 0)})}},
      {0x640A6A12,
       {tex8wrap, Strip({at(b0, 0, 0), at(bm, 1, 0), at(lm, 0, 1), at(ce, 1, 1), at(t0, 0, 0), at(tm, 1, 0)}), tex8wrap,
        Strip({at(bm, 1, 0), at(b1, 0, 0), at(ce, 1, 1), at(rm, 0, 1), at(tm, 1, 0), at(t1, 0, 0)})}},
      {0x8369B1E6,
       {tex8clamp, Strip({at(b0, 0, 0), at(b1, 1, 0), at(lm, 0, 1), at(rm, 1, 1), at(t0, 0, 0), at(t1, 1, 0)})}},
      {0x7D41DCD0,
       {tex8clamp, Strip({at(t0, 0, 0), at(b0, 0, 1), at(tm, 1, 0), at(bm, 1, 1), at(t1, 0, 0), at(b1, 0, 1)})}},
      {0x427D1D44,
       {tex4clamp, Strip({at(b0, 0, 1), at(b1, 1, 1), at(lm, 0, 0), at(rm, 1, 0)}), tex8clamp,
        Strip({at(lm, 0, 1), at(rm, 1, 1), at(t0, 0, 0), at(t1, 1, 0)})}},
      {0x31E826F0,
       {tex8clamp, Strip({at(t0, 0, 0), at(b0, 0, 1), at(tm, 1, 0), at(bm, 1, 1)}), tex4wrap,
        Strip({at(tm, 0, 0), at(bm, 0, 1), at(t1, 1, 0), at(b1, 1, 1)})}},
      {0x12345678, {}},
  };
  Plain element;
  element.mAlpha = 0.5f;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(OverlayElement::ModeCrc2Enum((int)c.modeName)));
    Repeat();
    Events();
    element.DrawTextureMode(OverlayElement::ModeCrc2Enum((int)c.modeName), kTexture, kSecond);
    EXPECT_EQ(Events(), c.events);
  }
}

TEST_F(TextureModes, TheVerticalBarDrawsTheLowerPartWithTheLowerPartOfTheTexture) {
  ElasticPiece piece(10, 20, 100, 50, 1.0f, 1.0f, 0.0f);  // stands at its rectangle
  glColor4f(1, 1, 1, 0.5f);
  Events();
  piece.RenderVerticalBar(0.5f);
  piece.Render();
  const std::vector<std::string> events = Events();
  std::vector<std::string> strips;
  for (const std::string& e : events)
    if (e.rfind("0x98", 0) == 0) strips.push_back(e);
  EXPECT_EQ(strips,
            (std::vector<std::string>{Strip({{10, 20, 0, 1}, {110, 20, 1, 1}, {10, 45, 0, 0.5f}, {110, 45, 1, 0.5f}}),
                                      Strip({{10, 20, 0, 1}, {110, 20, 1, 1}, {10, 70, 0, 0}, {110, 70, 1, 0}})}));

  // A springing piece draws its current quad.
  ElasticPiece springing(0, 0, 100, 50, 10.0f, 10.0f, 0.1f);
  springing.Update(1.0f / 60.0f);
  Events();
  springing.Render();
  char want[160];
  std::snprintf(want, sizeof want, "0x98, 4: %g %g 0 / 0 1 / 0xFFFFFF7F", springing.mAnchorX, springing.mAnchorY);
  const std::vector<std::string> after = Events();
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.back().rfind(want, 0), 0u) << after.back();
}

}  // namespace
