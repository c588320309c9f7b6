// Drawing meshes through the GL layer: arrays by vertex kind, the group walk with its layers, the
// material of a group, the alpha drawing of skinned bodies and the skinned mesh's own normals.
#include <cstring>
#include <functional>

#include "platform/gx/gxstate.h"
#include "render/vu1skinmesh.h"
#include "tests/render/glfixture.h"
#include "tests/render/meshblocks.h"

namespace {

using meshtest::DataBlock;
using meshtest::MeshDataText;
using meshtest::MeshRecord;
using meshtest::MeshText;

// Eight values a vertex: position, a normal along +z and two texture coordinates, which is what
// "arrays 11" in Make asks for. The unit normal on z is what the skinning test later looks for.
const char kTriangle[] = "v 0 0 0 0 0 1 0 0\nv 1 0 0 0 0 1 1 0\nv 0 1 0 0 0 1 0 1\n";

class MeshDraw : public GLFixture {
 protected:
  // A block of three lit, textured vertices with the given further lines, and a mesh over it.
  void Make(const std::string& lines, const std::string& meshLines = "data 1\n") {
    // The mesh is built over block->Data(), so the block has to be resolved first and has to stay
    // alive while the mesh is drawn.
    block = std::make_unique<DataBlock>(MeshDataText("arrays 11\nkind lit\n" + std::string(kTriangle) + lines));
    ASSERT_TRUE(block->ok);
    mesh = std::make_unique<MeshRecord>(MeshText(meshLines), block->Data());
  }
  Mesh3d* M() { return mesh->Get(); }
  // The last call before call index `before` that starts with `name` and "(" (or with `name`
  // when it holds the "(" already), as text; "" when none.
  static std::string LastBefore(const CallList& calls, size_t before, const std::string& name) {
    // The bracket ends the name, so a longer call name with the same beginning does not match. A
    // caller that passes "GXSetChanCtrl(0," narrows the search to channel 0.
    const std::string start = name.find('(') == std::string::npos ? name + "(" : name;
    // The test comes before the decrement, so the walk starts at before - 1, still visits index 0
    // and stops without wrapping the unsigned counter. With `before` 0 it looks at nothing.
    for (size_t i = before; i-- > 0;)
      if (calls[i].rfind(start, 0) == 0) return calls[i];
    return "";
  }
  static std::vector<size_t> IndicesOf(const CallList& calls, const std::string& name) {
    std::vector<size_t> out;
    for (size_t i = 0; i < calls.size(); ++i)
      if (calls[i].rfind(name + "(", 0) == 0) out.push_back(i);
    return out;
  }
  // The calls of one alpha drawing of the mesh; `begins` gets where its draws begin.
  CallList DrawAlpha(f32 alpha, std::vector<size_t>* begins) {
    // Takes away what was recorded during setup, so that the indices in `begins` count from this
    // drawing.
    Calls();
    Mesh3d_RenderAlpha_v(M(), nullptr, nullptr, alpha, 0);
    const CallList calls = Calls();
    *begins = IndicesOf(calls, "GXBegin");
    return calls;
  }

  // Declared before the mesh that points into it, so the mesh is destroyed first.
  std::unique_ptr<DataBlock> block;
  std::unique_ptr<MeshRecord> mesh;
};

TEST_F(MeshDraw, TextureOffsetTranslatesTextureMatrix30ForTheDrawOnly) {
  Make("texoffset 0.5 0\ngroup base 0 1 0 0\ni 0 1 2\n");
  Calls();
  Mesh3d_Render(M());
  const CallList calls = Calls();
  const std::vector<size_t> begins = IndicesOf(calls, "GXBegin");
  ASSERT_EQ(begins.size(), 1u);
  // The offset lands in the fourth value of the first row, the translation of s. The rest is the
  // identity.
  EXPECT_EQ(LastBefore(calls, begins[0], "GXLoadTexMtxImm"), "GXLoadTexMtxImm([1 0 0 0.5 0 1 0 0 0 0 1 0], 30, 0)");
  MatrixStack* tex = __gl.texturing.stages[0].mtxStack;
  // The stack is back at its bottom entry and that entry has no translation, so the offset does
  // not leak into the next draw.
  EXPECT_EQ(tex->top, 0);
  EXPECT_EQ(tex->Top()[3], 0.0f);

  // Without an offset the texture matrix stays as it is.
  Make("group base 0 1 0 0\ni 0 1 2\n");
  Calls();
  Mesh3d_Render(M());
  for (const std::string& c : Calls()) EXPECT_EQ(c.find("0.5"), std::string::npos) << c;
}

TEST_F(MeshDraw, GroupsDrawInOrderLayersRideTheirBaseAndALeadingLayerIsIgnored) {
  // Five groups give two draws. The leading layer has no base before it, layer b has no indices of
  // its own and goes with a's, and kind 7 is not drawn. That leaves a with 3 indices and c with 6.
  Make(
      "group layer 0 1 0 0\ni 0 1 2\ngroup base a 1 0 0\ni 0 1 2\ngroup layer b 1 0 0\ngroup 7 0 1 0 0\ni 0 1 2\n"
      "group base c 1 0 0\ni 2 1 0 0 1 2\n");
  Calls();
  Mesh3d_Render(M());
  EXPECT_EQ(Begins(), (std::vector<std::string>{"0x90, 0, 3", "0x90, 0, 6"}));
  // The layer's unit is put back: combine mode 0, no texturing, identity texture matrix.
  const TextureStage_t& unit1 = __gl.texturing.stages[1];
  EXPECT_EQ(unit1.combineMode, 0u);
  EXPECT_EQ(unit1.flags & kStageTexturing, 0);
  EXPECT_EQ(__gl.texturing.activeUnit, 0u);
  EXPECT_EQ(__gl.mode & kGLModeTexGen, 0u);
  // Strips when the block says so.
  Make("strips\ngroup base 0 1 0 0\ni 0 1 2\n");
  Calls();
  Mesh3d_Render(M());
  EXPECT_EQ(Begins(), std::vector<std::string>{"0x98, 0, 3"});
}

TEST_F(MeshDraw, ArraysFollowTheVertexKindAndTheStateIsPutBack) {
  Make("group base 0 1 0 0\ni 0 1 2\n");
  // Switched on beforehand to show that the draw leaves the caller's fog alone, while lighting,
  // blending and texturing end up off.
  glEnable(kGLFog);
  Calls();
  Mesh3d_Render(M());
  const CallList calls = Calls();
  const std::vector<size_t> begins = IndicesOf(calls, "GXBegin");
  ASSERT_EQ(begins.size(), 1u);
  // The first 20 characters reach just past the enable argument: channel 0, lighting on. The
  // remaining arguments are not compared.
  EXPECT_EQ(LastBefore(calls, begins[0], "GXSetChanCtrl(0,").substr(0, 20), "GXSetChanCtrl(0, 1, ");
  // GX reads the normals straight from the block, so the block's memory must outlive the draw.
  EXPECT_EQ(gxsi::gState.arrayBase[GX_ATTR_NRM], reinterpret_cast<const u8*>(block->Data()->normals.get()));
  EXPECT_EQ(glIsEnabled(kGLLighting), 0);
  EXPECT_EQ(glIsEnabled(kGLBlend), 0);
  EXPECT_EQ(glIsEnabled(kGLTexture2D), 0);
  EXPECT_EQ(glIsEnabled(kGLCullFace), 1);
  EXPECT_EQ(glIsEnabled(kGLFog), 1);
  EXPECT_EQ(__gl.vertex.clientBits, 0);
  EXPECT_EQ(__gl.depth.writeEnabled, 1);

  // Pre-lit: the current mask's colour set, or none without colour sets.
  DataBlock prelit(MeshDataText("kind prelit\nv 0 0 0\nv 1 0 0\nv 0 1 0\ngroup base 0 1 0 0\ni 0 1 2\n"));
  MeshRecord withSets(MeshText("data 1\nlights 5\nfill 3 1 1 1 1\nfill 3 9 9 9 9\n"), prelit.Data());
  // Light 0 sets mask bit 0, which selects colour set 1. That set starts after the 16-byte record,
  // one 4-byte light id and set 0 with 3 vertices of 4 bytes, hence 16 + 4 + 12 below.
  Mesh3d_SetExtLightState(withSets.Get(), 0, true);
  // Cleared so that the address checked below can come from this draw alone.
  gxsi::gState.arrayBase[GX_ATTR_CLR0] = nullptr;
  Mesh3d_Render(withSets.Get());
  EXPECT_EQ(gxsi::gState.arrayBase[GX_ATTR_CLR0], withSets.blob.data() + 16 + 4 + 12);
  MeshRecord plain(MeshText("data 1\n"), prelit.Data());
  gxsi::gState.arrayBase[GX_ATTR_CLR0] = nullptr;
  Calls();
  Mesh3d_Render(plain.Get());
  EXPECT_EQ(gxsi::gState.arrayBase[GX_ATTR_CLR0], nullptr);
  EXPECT_EQ(Begins().size(), 1u);

  // A mesh whose data did not resolve draws nothing.
  MeshRecord none(MeshText("data 1\n"), nullptr);
  // Both ways of drawing have to cope with null data, the plain one and the alpha one.
  Mesh3d_Render(none.Get());
  Mesh3d_RenderAlpha_v(none.Get(), nullptr, nullptr, 0.5f, 0);
  EXPECT_TRUE(Begins().empty());
}

TEST_F(MeshDraw, GroupMaterialsSetBlendingDepthAndColour) {
  // One row gives the group's opacity and material bits, the forced alpha (-1 for none), optional
  // caller state, and the state expected after the group has drawn. Alpha is the opacity or forced
  // alpha times 255, cut down: 0.5 gives 127 and 0.25 gives 63.
  struct Case {
    const char* what;
    f32 opacity;
    u32 material;
    f32 fixedAlpha;
    std::function<void()> before;
    u8 blend, depthWrite, depthTest, alphaTest, fog, cull;
    u32 src, dst;
    u8 colour[4];
  } cases[] = {
      {"opaque", 1.0f, 0, -1.0f, nullptr, 0, 1, 1, 1, 1, 1, 4, 5, {10, 20, 30, 255}},
      {"opaque, no depth", 1.0f, 0x10, -1.0f, nullptr, 0, 0, 0, 1, 1, 1, 4, 5, {10, 20, 30, 255}},
      {"translucent", 0.5f, 0x40, -1.0f, nullptr, 1, 0, 1, 0, 1, 1, 4, 5, {10, 20, 30, 127}},
      {"additive drops fog", 0.5f, 0x80, -1.0f, nullptr, 1, 0, 1, 0, 0, 1, 4, 1, {10, 20, 30, 127}},
      {"darkening", 0.5f, 0xC0, -1.0f, nullptr, 1, 0, 1, 0, 1, 1, 0, 3, {10, 20, 30, 127}},
      {"white, double-sided", 0.25f, 0x6, -1.0f, nullptr, 1, 0, 1, 0, 1, 0, 4, 5, {255, 255, 255, 63}},
      {"fixed alpha makes an opaque group translucent",
       1.0f,
       0,
       0.5f,
       nullptr,
       1,
       0,
       1,
       0,
       1,
       1,
       4,
       5,
       {10, 20, 30, 127}},
      {"fixed alpha under blending keeps the caller's blend",
       1.0f,
       0,
       0.5f,
       [] {
         // One and one differs from the 4 and 5 that a translucent group sets for itself, so the
         // result shows whose factors were kept.
         glEnable(kGLBlend);
         glBlendFunc(1, 1);
       },
       1,
       0,
       1,
       0,
       1,
       1,
       1,
       1,
       {10, 20, 30, 127}},
      {"forced depth writes",
       0.5f,
       0,
       -1.0f,
       [] { glForceDepthWriteEXT(1); },
       1,
       1,
       1,
       0,
       1,
       1,
       4,
       5,
       {10, 20, 30, 127}},
  };
  for (const Case& c : cases) {
    // The order matters: fresh GL state, then the common defaults, then the case's own changes.
    // Run earlier, the forced depth writes of the last case would be undone by the reset that
    // follows.
    wiiglInit();
    glForceDepthWriteEXT(0);
    glEnable(kGLDepthTest);
    glEnable(kGLFog);
    if (c.before) c.before();
    glForceFixedAlphaEXT(c.fixedAlpha);
    const std::string material = std::to_string(c.material);
    // The 0.5 is the same for all cases, and so is the camera offset expected at the end of the
    // loop.
    Make("group base 0 " + std::to_string(c.opacity) + " 0.5 " + material + "\ni 0 1 2\n");
    // The colour comes from here unless the material asks for white. The alpha of 40 shows up in
    // none of the results, because the group supplies its own.
    const u8 saved[4] = {10, 20, 30, 40};
    // The group is drawn directly because Mesh3d_Render puts the state back afterwards, and then
    // nothing would be left to check.
    Mesh3dGrp_Render(block->Data()->groups.get(), true, saved);
    SCOPED_TRACE(c.what);
    EXPECT_EQ(__gl.blend.enabled, c.blend);
    EXPECT_EQ(__gl.depth.writeEnabled, c.depthWrite);
    EXPECT_EQ(__gl.depth.testEnabled, c.depthTest);
    EXPECT_EQ(__gl.alphaTest.enabled, c.alphaTest);
    EXPECT_EQ(glIsEnabled(kGLFog), c.fog);
    EXPECT_EQ(__gl.cullFace.enabled, c.cull);
    EXPECT_EQ(__gl.blend.src, c.src);
    EXPECT_EQ(__gl.blend.dst, c.dst);
    EXPECT_EQ(std::memcmp(__gl.vertex.color, c.colour, 4), 0)
        << (int)__gl.vertex.color[0] << " " << (int)__gl.vertex.color[3];
    EXPECT_EQ(__gl.cameraOffset.enabled, 1);
    EXPECT_FLOAT_EQ(__gl.cameraOffset.offset, 0.0002f * -5.0f);
  }
  // The last case leaves depth writes forced. Both forced settings are cleared here for the tests
  // that follow.
  glForceFixedAlphaEXT(-1.0f);
  glForceDepthWriteEXT(0);
}

TEST_F(MeshDraw, NearlyOpaqueAlphaBlendsTheFirstGroupAtOneAndDrawsTheRestOpaque) {
  Make("group base 0 1 0 0\ni 0 1 2\ngroup base 0 1 0 0\ni 2 1 0\n");
  glEnable(kGLDepthTest);
  std::vector<size_t> begins;
  const CallList calls = DrawAlpha(0.995f, &begins);
  ASSERT_EQ(begins.size(), 2u);
  // Source alpha and inverse source alpha. The last argument of GXSetZMode is the depth write, so
  // the first group tests depth without writing it, and the second does both.
  EXPECT_EQ(LastBefore(calls, begins[0], "GXSetBlendMode"), "GXSetBlendMode(1, 4, 5, 5)");
  EXPECT_EQ(LastBefore(calls, begins[0], "GXSetZMode"), "GXSetZMode(1, 1, 0)");
  EXPECT_EQ(LastBefore(calls, begins[1], "GXSetBlendMode"), "GXSetBlendMode(0, 1, 0, 5)");
  EXPECT_EQ(LastBefore(calls, begins[1], "GXSetZMode"), "GXSetZMode(1, 1, 1)");
  // Lit for the draw, unlit after; blending off.
  EXPECT_EQ(LastBefore(calls, begins[0], "GXSetChanCtrl(0,").substr(0, 20), "GXSetChanCtrl(0, 1, ");
  EXPECT_EQ(glIsEnabled(kGLLighting), 0);
  EXPECT_EQ(glIsEnabled(kGLBlend), 0);

  // Additive groups blend one and one, darkening zero and inverse colour.
  Make("group base 0 1 0 0x80\ni 0 1 2\ngroup base 0 1 0 0xC0\ni 2 1 0\n");
  std::vector<size_t> b2;
  const CallList more = DrawAlpha(0.5f, &b2);
  ASSERT_EQ(b2.size(), 2u);
  // The alpha drawing picks its own additive factors, one and one, where Mesh3dGrp_Render uses
  // source alpha and one.
  EXPECT_EQ(LastBefore(more, b2[0], "GXSetBlendMode"), "GXSetBlendMode(1, 1, 1, 5)");
  EXPECT_EQ(LastBefore(more, b2[1], "GXSetBlendMode"), "GXSetBlendMode(1, 0, 3, 5)");
}

TEST_F(MeshDraw, ProjectedShadowsDrawEveryGroupAtItsWorldMatrix) {
  // A leading layer and an unknown kind 9 are included on purpose: Mesh3d_Render leaves such
  // groups out, but a shadow has to draw all three.
  Make("group layer 0 1 0 0\ni 0 1 2\ngroup base 0 1 0.5 0\ni 2 1 0\ngroup 9 0 1 0 0\ni 0 1 2\n");
  Mtx_t projection, world;
  Corvanth::Math::Identity(&projection);
  Corvanth::Math::Identity(&world);
  // The x translation of a column-major matrix.
  world.m[12] = 3.0f;
  Calls();
  Mesh3d_RenderProjectiveTexture(M(), &projection, &world);
  EXPECT_EQ(Begins().size(), 3u);
  // Texture generation, shadow projection, the camera offset and the pushed world matrix all have
  // to be gone after the draw, or later draws would inherit them.
  EXPECT_EQ(__gl.mode & (kGLModeTexGen | kGLModeShadowProject), 0u);
  EXPECT_EQ(glIsEnabled(kGLCameraOffset), 0);
  EXPECT_EQ(__gl.matrix.modelview->top, 0);
}

// Read by FakeXform at the moment it is called, so a test sets it just before SetBoneMatrix.
V_t gSkinNormal{9, 8, 7};
// Stands in for the real skinning and writes vertex 0 alone. Whatever the other vertices hold
// afterwards was put there by the caller.
void FakeXform(Skin4*, unsigned int, const Mtx_t*, V_t* positions, V_t* normals) {
  positions[0] = V_t{5, 5, 5};
  if (normals) normals[0] = gSkinNormal;
}

TEST_F(MeshDraw, SkinnedNormalsStayWithTheirBodyNotTheSharedMesh) {
  Make("group base 0 1 0 0\ni 0 1 2\n");
  SkinMesh_SetXform(FakeXform);
  SkinMesh a, b;
  V_t posA[3] = {}, posB[3] = {};
  Mtx_t bones[1];
  Corvanth::Math::Identity(&bones[0]);
  Skin4* skin = reinterpret_cast<Skin4*>(&bones[0]);  // the fake skinning does not read it
  // SetBoneMatrix takes no mesh, so both bodies are first drawn with the shared one to tie them to
  // it.
  a.Render(M(), 1.0f, 0);
  b.Render(M(), 1.0f, 0);
  gSkinNormal = V_t{1, 0, 0};
  a.SetBoneMatrix(1, bones, skin, &posA[0].x);
  gSkinNormal = V_t{0, 1, 0};
  b.SetBoneMatrix(1, bones, skin, &posB[0].x);
  ASSERT_NE(a.Normals(), nullptr);
  // Body a is read after b was skinned, so a buffer shared by the two would show b's normal here.
  EXPECT_EQ(a.Normals()[0].x, 1.0f);
  EXPECT_EQ(b.Normals()[0].y, 1.0f);
  EXPECT_EQ(a.Normals()[1].z, 1.0f);  // the bind normals the skinning left alone
  // The shared mesh still has its +z normal: the skinning wrote to the bodies' copies.
  EXPECT_EQ(Mesh3d_Nrm(M())[0].z, 1.0f);
  EXPECT_EQ(Mesh3d_Nrm(M())[0].x, 0.0f);
  Calls();
  a.Render(M(), 1.0f, 0);
  // The second draw takes its normals from the body and its positions from the caller's posA,
  // which must therefore stay alive until the draw is done.
  EXPECT_EQ(gxsi::gState.arrayBase[GX_ATTR_NRM], reinterpret_cast<const u8*>(a.Normals()));
  EXPECT_EQ(gxsi::gState.arrayBase[GX_ATTR_POS], reinterpret_cast<const u8*>(posA));
  EXPECT_EQ(Begins().size(), 1u);
  // The skinning function is shared by all skinned meshes, so the fake is taken out again.
  SkinMesh_SetXform(nullptr);
}

}  // namespace
