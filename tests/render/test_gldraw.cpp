// Immediate mode and vertex arrays: batches, restarts, per-vertex data and the array draws.
#include <gtest/gtest.h>

#include "tests/render/glfixture.h"

namespace {

// Tests look at two places: the GX call record, and the staging arrays in __gl.vertex, where
// glVertex3f collects vertices until a batch is sent. Vertex writes are recorded only after
// GXRecord_Start(true).
class GLDraw : public GLFixture {
 protected:
  // The per-vertex writes recorded since the last look (vertex recording on).
  static CallList Writes() {
    CallList out;
    for (const GXCallRecord& c : GXRecord_Calls()) {
      const std::string name = c.name;
      // rfind with position 0 tests for a prefix, so indexed writes (GXColor1x16) and direct ones
      // (GXColor4u8) are both kept, in their recorded order.
      if (name.rfind("GXPosition", 0) == 0 || name.rfind("GXNormal", 0) == 0 || name.rfind("GXColor", 0) == 0 ||
          name.rfind("GXTexCoord", 0) == 0)
        out.push_back(c.Text());
    }
    // Clearing drops the other calls too, so after one draw only one of Writes, Calls and Begins
    // can be used.
    GXRecord_Clear();
    return out;
  }
  static void Vertices(u32 primitive, int n) {
    glBegin(primitive);
    // x equals the vertex number, which lets StagedX tell which vertex sits in a staging slot.
    for (int i = 0; i < n; ++i) glVertex3f((f32)i, (f32)(i * 2), 0.0f);
    glEnd();
  }
  static f32 StagedX(int i) { return __gl.vertex.stagePos[3 * i]; }
};

TEST_F(GLDraw, ImmediateModeDrawsOnlyCountsThatFitThePrimitive) {
  struct Case {
    u32 primitive;
    int n;
    bool drawn;
  };
  // A count that doesn't fit drops the whole primitive: 7 triangle vertices draw nothing, not the
  // first two triangles.
  const Case cases[] = {
      {GX_PRIM_TRIANGLES, 7, false}, {GX_PRIM_TRIANGLES, 6, true},    {GX_PRIM_LINESTRIP, 1, false},
      {GX_PRIM_LINESTRIP, 2, true},  {GX_PRIM_QUADS, 6, false},       {GX_PRIM_QUADS, 8, true},
      {GX_PRIM_LINES, 3, false},     {GX_PRIM_TRIANGLEFAN, 2, false}, {GX_PRIM_TRIANGLESTRIP, 3, true},
      {GX_PRIM_POINTS, 1, true},     {GX_PRIM_POINTS, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.primitive) + " x " + std::to_string(c.n));
    Calls();
    Vertices(c.primitive, c.n);
    const std::vector<std::string> begins = Begins();
    if (c.drawn) {
      char want[32];
      std::snprintf(want, sizeof want, "0x%X, 0, %d", c.primitive, c.n);
      EXPECT_EQ(begins, std::vector<std::string>{want});
    } else {
      EXPECT_TRUE(begins.empty());
    }
  }
}

TEST_F(GLDraw, ImmediateModeSendsEveryVertexAsOneIndexPerArray) {
  // The fixture started the recorder without vertex writes; this starts it again with them.
  GXRecord_Start(true);
  glBegin(GX_PRIM_LINESTRIP);
  glColor4f(1.0f, 0.5f, 0.0f, 1.0f);
  glVertex3f(1, 2, 3);
  glVertex3f(4, 5, 6);
  // Emptying the record after the last vertex shows that every write below comes from glEnd.
  Calls();
  glEnd();
  EXPECT_EQ(Writes(), (CallList{"GXPosition1x16(0)", "GXNormal1x16(0)", "GXColor1x16(0)", "GXTexCoord1x16(0)",
                                "GXPosition1x16(1)", "GXNormal1x16(1)", "GXColor1x16(1)", "GXTexCoord1x16(1)"}));
  // Staged colours take four bytes per vertex, so bytes 4 to 7 belong to the second vertex. 0.5 *
  // 255 = 127.5 is cut to 127, not rounded.
  const u8* c = __gl.vertex.stageClr;
  EXPECT_EQ((std::vector<int>{c[4], c[5], c[6], c[7]}), (std::vector<int>{255, 127, 0, 255}));
  EXPECT_EQ(__gl.vertex.stageNrm[5], 1.0f);  // the current normal (0, 0, 1)
}

TEST_F(GLDraw, LongPrimitivesContinueInANewBatch) {
  // A fan keeps its centre and goes on from vertex 6,143.
  glBegin(GX_PRIM_TRIANGLEFAN);
  Calls();
  for (int i = 0; i < 6145; ++i) glVertex3f((f32)i, 0, 0);
  EXPECT_EQ(Begins(), std::vector<std::string>{"0xA0, 0, 6144"});
  // The new batch holds the centre, vertex 6,143 and vertex 6,144. Without the repeated pair, the
  // triangle that joins the two batches would be missing.
  EXPECT_EQ(__gl.vertex.count, 3);
  EXPECT_EQ(StagedX(0), 0.0f);
  EXPECT_EQ(StagedX(1), 6143.0f);
  EXPECT_EQ(StagedX(2), 6144.0f);
  glEnd();
  EXPECT_EQ(Begins(), std::vector<std::string>{"0xA0, 0, 3"});

  // Two strips share vertices 6,142 and 6,143.
  glBegin(GX_PRIM_TRIANGLESTRIP);
  for (int i = 0; i < 6146; ++i) glVertex3f((f32)i, 0, 0);
  glEnd();
  // The second batch is 6,142 to 6,145, four vertices. It starts on an even vertex, so the
  // triangles keep their alternating winding across the split.
  EXPECT_EQ(Begins(), (std::vector<std::string>{"0x98, 0, 6144", "0x98, 0, 4"}));
  EXPECT_EQ(StagedX(0), 6142.0f);
  EXPECT_EQ(StagedX(1), 6143.0f);
  EXPECT_EQ(StagedX(2), 6144.0f);

  // A line strip goes on from the last vertex; lists split on whole primitives.
  glBegin(GX_PRIM_LINESTRIP);
  for (int i = 0; i < 6145; ++i) glVertex3f((f32)i, 0, 0);
  glEnd();
  EXPECT_EQ(Begins(), (std::vector<std::string>{"0xB0, 0, 6144", "0xB0, 0, 2"}));
  EXPECT_EQ(StagedX(0), 6143.0f);
  // 6,144 divides by 2, 3 and 4, so a full batch never cuts through a line, triangle or quad, and
  // lists repeat no vertex: 6,147 - 6,144 = 3.
  Vertices(GX_PRIM_TRIANGLES, 6147);
  EXPECT_EQ(Begins(), (std::vector<std::string>{"0x90, 0, 6144", "0x90, 0, 3"}));
}

TEST_F(GLDraw, TexCoordsBelongToTheActiveUnit) {
  // The unit is set straight in the state. The pair (5, 6) must stay with unit 1 while the later
  // calls change unit 0 only.
  __gl.texturing.activeUnit = 1;
  glTexCoord2f(5.0f, 6.0f);
  __gl.texturing.activeUnit = 0;
  glTexCoord2f(0.25f, 0.75f);
  glBegin(GX_PRIM_POINTS);
  glVertex_V3f_C3f_T2f(1, 2, 3, 0.0f, 1.0f, 0.0f, 0.5f, 0.125f);
  glVertex3f(4, 5, 6);
  EXPECT_EQ(__gl.vertex.stageTex[0], 0.5f);
  EXPECT_EQ(__gl.vertex.stageTex[1], 0.125f);
  // The second vertex sets no coordinate of its own. It gets 0.5 because the combined call also
  // changes the current coordinate, replacing the 0.25 set before glBegin.
  EXPECT_EQ(__gl.vertex.stageTex[2], 0.5f);
  EXPECT_EQ(__gl.vertex.texCoord[1][0], 5.0f);
  EXPECT_EQ(__gl.vertex.stageClr[1], 255);
  EXPECT_EQ(__gl.vertex.stageClr[0], 0);
  glEnd();
}

TEST_F(GLDraw, ArrayDrawsSendTheCurrentColourUnlessAColourArrayIsUsed) {
  static const f32 pos[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  static const f32 nrm[3][3] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  static const u8 clr[3][4] = {};
  static const f32 tex[3][2] = {};
  glVertexPointer(3, 6, 0, pos);
  glNormalPointer(6, 0, nrm);
  glColorPointer(4, 0, 0, clr);
  glTexCoordPointer(2, 6, 0, tex);
  glColor4f(1.0f, 0.0f, 0.5f, 1.0f);
  GXRecord_Start(true);
  struct Case {
    u8 bits;
    CallList first;  // the writes of the first vertex
  };
  // Bit 1 is the normal array, 2 the colour array and 4 the coordinate array. Every row writes a
  // colour, as an index when the colour array is in use and otherwise as the current colour's
  // bytes. In the row 1 | 2 the normal array wins and the colour goes out direct.
  const Case cases[] = {
      {0, {"GXPosition1x16(1)", "GXColor4u8(255, 0, 127, 255)"}},
      {1 | 2, {"GXPosition1x16(1)", "GXNormal1x16(1)", "GXColor4u8(255, 0, 127, 255)"}},
      {2, {"GXPosition1x16(1)", "GXColor1x16(1)"}},
      {4, {"GXPosition1x16(1)", "GXColor4u8(255, 0, 127, 255)", "GXTexCoord1x16(1)"}},
      {1 | 4, {"GXPosition1x16(1)", "GXNormal1x16(1)", "GXColor4u8(255, 0, 127, 255)", "GXTexCoord1x16(1)"}},
      {2 | 4, {"GXPosition1x16(1)", "GXColor1x16(1)", "GXTexCoord1x16(1)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((int)c.bits);
    glDisableClientState(kGLNormalArray);
    glDisableClientState(kGLColorArray);
    glDisableClientState(kGLTexCoordArray);
    // Arrays are switched on in rising order, so in the row 1 | 2 colour is asked for after the
    // normal.
    for (u8 b : {1, 2, 4})
      if (c.bits & b) glEnableClientState(b);
    Calls();
    // Starting at element 1 makes the first index 1, which shows that the offset is applied. Two
    // vertices are sent although they make no triangle: array draws don't have glEnd's count
    // check.
    glDrawArrays(GX_PRIM_TRIANGLES, 1, 2);
    const CallList writes = Writes();
    // This must stop the test on a wrong size, since the next line builds a range that could run
    // past the end of a shorter list.
    ASSERT_EQ(writes.size(), 2 * c.first.size());
    EXPECT_EQ(CallList(writes.begin(), writes.begin() + (long)c.first.size()), c.first);
  }
  // With a normal array the colour array is dropped: lit geometry takes its colour from lighting.
  EXPECT_EQ(__gl.vertex.clientBits, 2 | 4);

  // Indices of glDrawElements go out as they are.
  glDisableClientState(kGLColorArray);
  glDisableClientState(kGLTexCoordArray);
  static const u16 indices[2] = {2, 0};
  Calls();
  glDrawElements(GX_PRIM_LINES, 2, 0, indices);
  EXPECT_EQ(Writes(), (CallList{"GXPosition1x16(2)", "GXColor4u8(255, 0, 127, 255)", "GXPosition1x16(0)",
                                "GXColor4u8(255, 0, 127, 255)"}));
  // A count of zero sends no vertices at all.
  glDrawArrays(GX_PRIM_LINES, 0, 0);
  EXPECT_TRUE(Writes().empty());
}

TEST_F(GLDraw, ClientStateSwitchesAndRegistrationsOnlyOnChange) {
  // The position array has no bit of its own: switching it on or off changes nothing, so the 4
  // below comes from the coordinate array alone.
  glEnableClientState(kGLVertexArray);
  EXPECT_EQ(__gl.vertex.clientBits, 0);
  glEnableClientState(kGLTexCoordArray);
  glEnableClientState(kGLVertexArray);
  glDisableClientState(kGLVertexArray);
  EXPECT_EQ(__gl.vertex.clientBits, 4);
  glDisableClientState(kGLTexCoordArray);

  static const f32 pos[3][3] = {};
  glVertexPointer(3, 6, 0, pos);
  // Drops the earlier calls so that the counts cover just the two equal draws; the second must
  // reuse the array and descriptors set by the first.
  Calls();
  glDrawArrays(GX_PRIM_TRIANGLES, 0, 3);
  glDrawArrays(GX_PRIM_TRIANGLES, 0, 3);
  EXPECT_EQ(GXRecord_Count("GXSetArray"), 1);
  EXPECT_EQ(GXRecord_Count("GXSetVtxDesc"), 1);  // colour direct; normal and coordinate were already off
}

TEST_F(GLDraw, AnArrayDrawInsideAnOpenPrimitiveDrawsAtOnceAndGlEndRegistersTheStagingAgain) {
  static const f32 pos[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  glVertexPointer(3, 6, 0, pos);
  glBegin(GX_PRIM_TRIANGLES);
  glVertex3f(0, 0, 0);
  glVertex3f(1, 0, 0);
  glVertex3f(0, 1, 0);
  Calls();
  glDrawArrays(GX_PRIM_TRIANGLES, 0, 3);
  // One begin only: the array draw leaves the three staged vertices waiting for glEnd. Begins also
  // clears the record, so the calls read below are glEnd's own.
  EXPECT_EQ(Begins(), std::vector<std::string>{"0x90, 0, 3"});
  glEnd();
  const CallList calls = Calls();
  // The expected text holds the address of stagePos and its stride, three floats of 4 bytes. An
  // array registration that still pointed at pos would not match.
  const std::string staging = "GXSetArray(9, " + [] {
    char p[32];
    std::snprintf(p, sizeof p, "%p", (void*)__gl.vertex.stagePos);
    return std::string(p);
  }() + ", 12)";
  EXPECT_NE(std::find(calls.begin(), calls.end(), staging), calls.end());
  // 7 is 1 | 2 | 4: normal, colour and coordinate are all on again, as immediate mode needs.
  EXPECT_EQ(__gl.vertex.descBits, 7);
}

TEST_F(GLDraw, ImmediateModeColoursReachThePixels) {
  GL_PushOrtho();
  glBegin(GX_PRIM_QUADS);
  glColor3f(1, 0, 0);
  glVertex3f(100, 300, 0);
  glVertex3f(200, 300, 0);
  glVertex3f(200, 200, 0);
  glVertex3f(100, 200, 0);
  glEnd();
  GL_PopOrtho();
  // The ortho view has y going up while the frame's rows count from the top, so y = 250, inside
  // the quad, is row 230. Red sits in the low byte, and the mask drops the top one.
  EXPECT_EQ(GXStandIn_PeekColor(150, 480 - 250) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(GXStandIn_PeekColor(50, 480 - 250) & 0xFFFFFF, 0u);
}

}  // namespace
