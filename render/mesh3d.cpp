/*
 * Draws placed meshes through the GL layer and picks the pre-lit colour set that fits a mesh's
 * external-light mask. Mesh3d_Data guards the drawing paths: a mesh whose data is not resolved
 * draws nothing. Mesh3d_Render sets up the vertex arrays and leaves the groups to
 * Mesh3d_RenderElements, which joins each base group with its layers. The alpha path takes arrays
 * from the caller and gives its groups one shared opacity. These paths change global GL state as
 * they go, so each ends by putting back or switching off what it touched.
 */
#include "render/mesh3d.h"

#include <cstring>

#include "core/guest.h"
#include "platform/gx/gxstandin.h"
#include "render/gl.h"
#include "render/mesh3d_data.h"
#include "render/texture.h"

namespace {

// The sets start after the 16-byte record and its 4-byte ids, so two lights put them at offset 24.
// The full light count is used here, not the count capped at 8, because each id takes up room.
u8* Sets(Mesh3d* mesh) { return reinterpret_cast<u8*>(mesh + 1) + 4u * mesh->numExtLights; }

}  // namespace

void Mesh3d_SetPtrs(Mesh3d* mesh) {
  if (mesh->flags & kMesh3dExtLights) {
    mesh->extLightIds = reinterpret_cast<be_u32*>(mesh + 1);
    mesh->colourSet = Sets(mesh);
  } else {
    mesh->extLightIds = nullptr;
    mesh->colourSet = nullptr;
  }
}

void Mesh3d_SetPtrsMeshData(Mesh3d*) {}

Mesh3dData* Mesh3d_Data(Mesh3d* mesh) {
  Mesh3dData* data = mesh ? mesh->meshData.get() : nullptr;
  return Mesh3dData_IsResolved(data) ? data : nullptr;
}

const u8* Mesh3d_ColourSet(Mesh3d* mesh) {
  Mesh3dData* data = Mesh3d_Data(mesh);
  if (!data || !(mesh->flags & kMesh3dExtLights)) return nullptr;
  const u32 n = mesh->numExtLights < 8 ? mesh->numExtLights : 8;
  // The mask is the index of the set, so a bit at or above n would point past the last one. With 2
  // lights, masks 0 to 3 pass; mask 2 with 100 vertices lies 2 * 100 * 4 = 800 bytes into the
  // sets.
  if (mesh->extLightMask >> n) return nullptr;  // a mask without a set
  return Sets(mesh) + (u64)mesh->extLightMask * data->numVerts * 4;
}

void Mesh3d_SetExtLightState(Mesh3d* mesh, u32 light, bool on) {
  if (!(mesh->flags & kMesh3dExtLights) || light >= 8 || light >= mesh->numExtLights) return;
  const u8 old = mesh->extLightMask;
  const u8 mask = on ? (u8)(old | 1u << light) : (u8)(old & ~(1u << light));
  // Setting a light to the state it already has must not raise the changed flag.
  if (mask == old) return;
  mesh->flags |= kMesh3dExtLightChanged;
  mesh->extLightMask = mask;
  // The new mask has to be stored first, since Mesh3d_ColourSet reads it. The address becomes null
  // while the mesh data is not resolved.
  mesh->colourSet = const_cast<u8*>(Mesh3d_ColourSet(mesh));
}

V_t* Mesh3d_Nrm(Mesh3d* mesh) {
  Mesh3dData* data = Mesh3d_Data(mesh);
  return data ? reinterpret_cast<V_t*>(data->normals.get()) : nullptr;
}

u32 Mesh3d_NumElements(Mesh3d* mesh) {
  const Mesh3dData* data = mesh ? mesh->meshData.get() : nullptr;
  return data ? (u32)data->numVerts : 0;
}

bool Mesh3d_hasNormals(Mesh3d* mesh) {
  Mesh3dData* data = Mesh3d_Data(mesh);
  return data && (data->flags & kMesh3dDataKind) >= kMesh3dKindLit;
}

// ---- Drawing -----------------------------------------------------------------------------------

namespace {

void SetFog(bool on) { on ? glEnable(kGLFog) : glDisable(kGLFog); }
void SetCull(const Mesh3dGroup& g) {
  (g.material & kMesh3dGrpDoubleSided) ? glDisable(kGLCullFace) : glEnable(kGLCullFace);
}

void DepthOffset(const Mesh3dGroup& g) {
  const f32 offset = g.depthOffset;
  // A zero offset switches the state off explicitly, so a group does not inherit the offset of the
  // one before it. An offset of 0.5 gives a factor of -5.
  if (offset != 0.0f) {
    glEnable(kGLCameraOffset);
    glPolygonOffset(-10.0f * offset, 1.0f);
  } else {
    glDisable(kGLCameraOffset);
  }
}

void DrawGroup(const Mesh3dData* d, const Mesh3dGroup& g) {
  // firstIndex counts 16-bit indices, not bytes.
  Mesh3d_DrawElements(d->flags, g.numIndices, d->indices.get() + (u32)g.firstIndex);
}

void Unit(u32 unit) {
  // The texture state and the coordinate array have separate unit selectors; both move together so
  // that later calls address the same unit.
  glActiveTexture(unit);
  glClientActiveTexture(unit);
}

// The state every drawing of groups leaves behind.
void EndGroups(bool fogWasOn) {
  glDisable(kGLBlend);
  glDisable(kGLTexture2D);
  glDisable(kGLAlphaTest);
  glDisable(kGLCameraOffset);
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  glDepthMask(1);
  SetFog(fogWasOn);
}

}  // namespace

void Mesh3d_DrawElements(u32 flags, u32 count, const u16* indices) {
  if (count) glDrawElements((flags & kMesh3dDataStrips) ? GX_PRIM_TRIANGLESTRIP : GX_PRIM_TRIANGLES, count, 0, indices);
}

// Sets the state for one group but draws nothing. The caller draws afterwards and must turn the
// depth test back on for a group with kMesh3dGrpNoDepth.
void Mesh3dGrp_Render(Mesh3dGroup* group, bool fogWasOn, const u8* colour) {
  const Mesh3dGroup& g = *group;
  const u32 material = g.material;
  glEnable(kGLTexture2D);
  glBindTexture(kGLTexture2D, g.texName);
  DepthOffset(g);
  SetCull(g);
  const f32 fixed = glGetFixedAlphaEXT();
  const f32 opacity = g.opacity;
  // A fixed alpha of -1 means none is set; other values replace the group's opacity. With opacity
  // 0.5 and a fixed alpha of 0.25 the group is drawn at 0.25.
  const f32 a = fixed != -1.0f ? fixed : opacity;
  // Both conditions are needed: a fixed alpha of exactly 1 still takes the blended path, where the
  // caller's blend function may apply.
  if (opacity == 1.0f && fixed == -1.0f) {
    glDisable(kGLBlend);
    glDepthMask(1);
    glEnable(kGLAlphaTest);
    if (fogWasOn) glEnable(kGLFog);
    if (material & kMesh3dGrpNoDepth) {
      glDepthMask(0);
      glDisable(kGLDepthTest);
    }
  } else {
    // Read before blending is enabled below, or the default case could not tell whether the caller
    // had it on.
    const bool blendWasOn = glIsEnabled(kGLBlend);
    glEnable(kGLBlend);
    glDepthMask(doForceDepthWriteEXT() ? 1 : 0);
    glDisable(kGLAlphaTest);
    switch (material & kMesh3dGrpBlendMask) {
      case kMesh3dGrpAdditive:
        glBlendFunc(GX_BL_SRCALPHA, GX_BL_ONE);
        if (fogWasOn) glDisable(kGLFog);
        break;
      case kMesh3dGrpDarken:
        glBlendFunc(GX_BL_ZERO, GX_BL_INVCLR);
        break;
      default:
        // Under a fixed alpha with blending already on, the caller's blend function stays.
        if (fixed == -1.0f || !blendWasOn) glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
        break;
    }
  }
  const u8 white[3] = {255, 255, 255};
  const u8* rgb = (material & kMesh3dGrpWhite) ? white : colour;
  const u8 c[4] = {rgb[0], rgb[1], rgb[2], _gl_FloatToByte(a * 255.0f)};
  glColor4ubv(c);
}

void Mesh3d_RenderElements(Mesh3d* mesh) {
  const Mesh3dData* d = Mesh3d_Data(mesh);
  if (!d) return;
  const bool fogWasOn = glIsEnabled(kGLFog);
  u8 colour[4];
  // Each base group overwrites the current colour, so the starting one is kept for tinting the
  // groups and is restored at the end.
  std::memcpy(colour, __gl.vertex.color, 4);
  Mesh3dGroup* groups = d->groups;
  Mesh3dGroup* pending = nullptr;
  u32 layers = 0;
  // A base group is held back until the next base or the end of the list, because the layers that
  // follow it must be set up on their units before it is drawn. For base, layer, layer, base, the
  // first draw uses units 0 to 2 and the second only unit 0.
  const auto drawPending = [&](bool last) {
    if (!pending) return;
    Unit(0);
    Mesh3dGrp_Render(pending, fogWasOn, colour);
    DrawGroup(d, *pending);
    if (pending->material & kMesh3dGrpNoDepth) glEnable(kGLDepthTest);
    // Clears the layer units so that the next base group is not drawn with them. The texture
    // matrices are reset only after the last draw. glMatrixMode picks the active unit's stack, so
    // Unit(u) must come first.
    for (u32 u = layers; u >= 1; --u) {
      Unit(u);
      glDisable(kGLTexGenS);
      glDisable(kGLTexGenS + 1);
      glTexEnvi(0, 0, TEV_MODULATE);
      glDisable(kGLTexture2D);
      if (last) {
        glMatrixMode(kGLTexture);
        glLoadIdentity();
        glMatrixMode(kGLModelView);
      }
    }
    layers = 0;
  };
  for (u32 i = 0; i < d->numGroups; ++i) {
    Mesh3dGroup& g = groups[i];
    const u16 type = g.type;
    if (type == kMesh3dGrpBase) {
      drawPending(false);
      pending = &g;
    } else if (type == kMesh3dGrpLayer && pending && layers < 2) {
      // Extra layers on the texture units above 0, textured through generated coordinates.
      Unit(++layers);
      glEnable(kGLTexGenS);
      glEnable(kGLTexGenS + 1);
      glEnable(kGLTexture2D);
      glBindTexture(kGLTexture2D, g.texName);
      glTexGeni(0, 0, 2);
      glTexGeni(1, 0, 2);
      glTexEnvi(0, 0, TEV_DECAL);
    }
  }
  drawPending(true);
  // Undoes the colour of the last group, so that the caller's next draw starts from the colour it
  // had set.
  glColor4ubv(colour);
  Unit(0);
  glEnable(kGLCullFace);
  EndGroups(fogWasOn);
}

void Mesh3d_Render(Mesh3d* mesh) {
  Mesh3dData* d = Mesh3d_Data(mesh);
  if (!d) return;
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  const f32 u = d->texOffset[0], v = d->texOffset[1];
  // The same test guards the push and the pop, which keeps the texture stack balanced.
  const bool offset = u != 0.0f || v != 0.0f;
  if (offset) {
    glMatrixMode(kGLTexture);
    glPushMatrix();
    glTranslatef(u, v, 0.0f);
    glMatrixMode(kGLModelView);
  }
  // Must run before the groups are drawn, as it writes the texture names they bind.
  Mesh3dData_TexAnimUpdate(d);
  glVertexPointer(3, 6, 0, d->positions.get());
  const u32 kind = d->flags & kMesh3dDataKind;
  if (kind == kMesh3dKindPrelit) {
    // Without colour sets the current colour stands in.
    if (const u8* colours = Mesh3d_ColourSet(mesh)) {
      glColorPointer(4, 0, 0, colours);
      glEnableClientState(kGLColorArray);
    }
  } else if (kind >= kMesh3dKindLit) {
    if (kind == kMesh3dKindLitColourMat) {
      glEnable(kGLColorMaterial);
      glColorMaterial(3, 257);
    }
    glNormalPointer(6, 0, d->normals.get());
    glEnableClientState(kGLNormalArray);
    glEnable(kGLLighting);
  }
  if (d->texCoords.addr()) {
    glTexCoordPointer(2, 6, 0, d->texCoords.get());
    glEnableClientState(kGLTexCoordArray);
  }
  // The mesh's own arrays: its transformed vertices may be kept from one frame to the next.
  GXStandIn_SetStaticArrays(true);
  Mesh3d_RenderElements(mesh);
  GXStandIn_SetStaticArrays(false);
  // Switched off whichever kind was drawn, so a following mesh of another kind does not read these
  // arrays. Lighting is also left off, even if the caller had it on.
  glDisableClientState(kGLNormalArray);
  glDisableClientState(kGLColorArray);
  glDisableClientState(kGLTexCoordArray);
  glDisable(kGLLighting);
  glDisable(kGLColorMaterial);
  if (offset) {
    glMatrixMode(kGLTexture);
    glPopMatrix();
    glMatrixMode(kGLModelView);
  }
}

void Mesh3d_RenderInstanceList(Mesh3d* mesh, u32 n, const Mtx_t* matrices) {
  for (u32 i = 0; i < n; ++i) {
    // The matrices go on the current stack, so the caller must have the modelview selected. If the
    // stack is full the push is refused and the pop absorbed: the instance is drawn under the
    // matrix already there, and the stack stays balanced.
    glPushMultMatrixf(matrices[i].m);
    Mesh3d_Render(mesh);
    glPopMatrix();
  }
}

void Mesh3d_RenderProjectiveTexture(Mesh3d* mesh, const Mtx_t* projection, const Mtx_t* world) {
  const Mesh3dData* d = Mesh3d_Data(mesh);
  if (!d) return;
  // Coordinate i is generated from row i of the projection's transpose.
  f32 t[16];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) t[4 * r + c] = projection->m[4 * c + r];
  for (u32 i = 0; i < 4; ++i) {
    glEnable(kGLTexGenS + i);
    glTexGenfv(i, 2, &t[4 * i]);
    glTexGeni(i, 0, 0);
  }
  glPushMultMatrixf(world->m);
  glVertexPointer(3, 6, 0, d->positions.get());
  // Shadow-map mode covers just these draws. The groups' textures, blending and culling are not
  // applied; only their depth offsets and index ranges count.
  glSetShadowMapRenderEXT(2, world->m);
  Mesh3dGroup* groups = d->groups;
  for (u32 i = 0; i < d->numGroups; ++i) {
    DepthOffset(groups[i]);
    DrawGroup(d, groups[i]);
  }
  glSetShadowMapRenderEXT(0, nullptr);
  glPopMatrix();
  for (u32 i = 0; i < 4; ++i) glDisable(kGLTexGenS + i);
  glDisable(kGLCameraOffset);
}

void Mesh3d_RenderAlpha_v(Mesh3d* mesh, const V_t* positions, const V_t* normals, f32 alpha, u32 flags) {
  Mesh3dData* d = Mesh3d_Data(mesh);
  if (!d) return;
  glVertexPointer(3, 6, 0, positions ? static_cast<const void*>(positions) : d->positions.get());
  bool lit = false;
  // The mesh data's own normals decide whether lighting is used. Normals passed by the caller are
  // ignored when the mesh data has none.
  if (d->normals.addr()) {
    glNormalPointer(6, 0, normals ? static_cast<const void*>(normals) : d->normals.get());
    glEnableClientState(kGLNormalArray);
    // Remembers whether lighting was off, so that a caller who had it on finds it still on
    // afterwards.
    lit = !glIsEnabled(kGLLighting);
    glEnable(kGLLighting);
  }
  if (const u8* colours = Mesh3d_ColourSet(mesh)) {
    glColorPointer(4, 0, 0, colours);
    glEnableClientState(kGLColorArray);
  }
  if (d->texCoords.addr()) {
    glTexCoordPointer(2, 6, 0, d->texCoords.get());
    glEnableClientState(kGLTexCoordArray);
  }
  Mesh3d_RenderAlpha_Elements(mesh, alpha, flags);
  glDisableClientState(kGLNormalArray);
  glDisableClientState(kGLColorArray);
  glDisableClientState(kGLTexCoordArray);
  if (lit) glDisable(kGLLighting);
}

void Mesh3d_RenderAlpha_Elements(Mesh3d* mesh, f32 alpha, u32) {
  const Mesh3dData* d = Mesh3d_Data(mesh);
  if (!d) return;
  const bool fogWasOn = glIsEnabled(kGLFog);
  Mesh3dGroup* groups = d->groups;
  f32 a = alpha;
  for (u32 i = 0; i < d->numGroups; ++i) {
    const Mesh3dGroup& g = groups[i];
    if (const u32 name = g.texName) {
      glEnable(kGLTexture2D);
      glBindTexture(kGLTexture2D, name);
    } else {
      glDisable(kGLTexture2D);
    }
    SetCull(g);
    // With alpha 0.99 the first group is blended at 1.0 without depth writes, and the second and
    // later ones are drawn opaque with depth writes. With 0.5 every group is blended.
    if (a != 1.0f) {
      // Nearly opaque counts as opaque from here on; this group still goes through blending.
      if (a > 0.988f) a = 1.0f;
      glEnable(kGLBlend);
      glDepthMask(0);
      glDisable(kGLAlphaTest);
      switch (g.material & kMesh3dGrpBlendMask) {
        case kMesh3dGrpAdditive:
          glBlendFunc(GX_BL_ONE, GX_BL_ONE);
          if (fogWasOn) glDisable(kGLFog);
          glColor4f(1.0f, 1.0f, 1.0f, a);
          break;
        case kMesh3dGrpDarken:
          glBlendFunc(GX_BL_ZERO, GX_BL_INVCLR);
          glColor4f(1.0f, 1.0f, 1.0f, a);
          break;
        default:
          glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
          // Here the opacity travels in the blend colour, while the additive and darken cases put
          // it in the vertex colour.
          glBlendColorEXT(1.0f, 1.0f, 1.0f, a);
          break;
      }
    } else {
      glDisable(kGLBlend);
      glDepthMask(1);
      glEnable(kGLAlphaTest);
      // An additive group may have turned fog off before the opacity was rounded up to 1.
      if (fogWasOn) glEnable(kGLFog);
      glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    }
    DrawGroup(d, g);
  }
  EndGroups(fogWasOn);
}
