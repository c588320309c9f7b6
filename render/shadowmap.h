// Shadow maps: a light's view of a caster rendered as depth into texture 3 (capture), and the
// receivers of the projection bin drawn again with it projected onto them. No map is created
// in this game, so the table stays empty.
#pragma once
#include "core/qornmath.h"
#include "core/types.h"

constexpr u32 kShadowMapSize = 400;  // the shadow target, texture 3
constexpr u32 kShadowRampSize = 16;  // the depth ramp, texture 4
constexpr u32 kShadowMapMax = 30;

struct ShadowMap {
  Mtx_t lightView;
  Mtx_t projection;  // of the receivers
  u32 texName;
  u32 rendered;
  void* block;  // owned, freed with the map
  Mtx_t captureProjection;
};

extern ShadowMap* ShadowMapMgr_aMaps[kShadowMapMax];
extern u32 ShadowMapMgr_nMaps;
extern u32 ShadowMapMgr_areMapsRendered;

// Entry i of the table, or null.
ShadowMap* ShadowMapMgr_GetMap(u32 i);

// Around the drawing of a caster: the map's capture projection and light view, capture mode.
void ShadowMap_CreatePreRender(ShadowMap* map);
void ShadowMap_CreatePostRender(ShadowMap* map);
const Mtx_t* ShadowMap_GetProjectionMtx(const ShadowMap* map);
u32 ShadowMap_IsRendered(const ShadowMap* map);
// Takes the map out of the table, deletes its texture and frees it with its block.
void ShadowMap_Delete(ShadowMap* map);
