// Stream entries of placed meshes (stream type 1). A mesh requests its mesh data
// block, holding one reference on it, and becomes ready once the block is ready.
// The drawing helpers do nothing (and cull everything away) until then.
#pragma once
#include "resources/streamdataentry.h"

struct Frustum6;
struct Mesh3d;
struct Mtx_t;
class Mesh3dDataStr;
class TexRomStr;

struct RomInstance;

class Mesh3dStr : public StreamDataEntry {
 public:
  static constexpr u32 kBinTranslucent = 11;  // where bins 6 and 9 go for a translucent mesh

  // The shared entry of the mesh, or null when the record is found nowhere.
  static Mesh3dStr* Create(unsigned crc, int cityData, unsigned priority);
  // The mesh a component asks for: the one named crc, or with crc 0 the mesh its rom instance
  // names; null when there is neither.
  static Mesh3dStr* CreateNamedOr(unsigned crc, const RomInstance* ri);
  ~Mesh3dStr() override;

  void Resolve(int reloaded) override;
  void OnSuspend() override;
  void OnResume() override;

  // 0 outside, 1 inside, 2 crossing the clip frustum: the mesh data's bounding
  // sphere (radius scaled by m's largest axis), then its box, against the camera.
  int Cull(const Mtx_t* m) const;
  // The same sphere with its radius unscaled, then the box, against f.
  int CullAgainstFrustum6(const Mtx_t* m, const Frustum6* f) const;
  // Queues the mesh in a render bin with its matrix; 0 when not ready.
  int RenderDelayed(const Mtx_t* m, unsigned bin, unsigned key);
  // Draws the mesh now (under m when given); 0 when not ready.
  int RenderNow(const Mtx_t* m);
  // When set, told of every mesh drawn at once under a world matrix (what a frame draws
  // outside the bins, for the tests).
  static void (*spDrawnNowHook)(::Mesh3d* mesh, const Mtx_t* world);
  int ForceResolveTextures(TexRomStr* t, int group);

  // The mesh data block became ready (entry kStreamReloadedEntry after a read-back).
  static void MeshDataResolveCallBack(StreamDataEntry* entry, void* mesh);

  ::Mesh3d* Mesh3d() const { return static_cast<::Mesh3d*>(mpData); }
  Mesh3dDataStr* GetMeshData() const { return mpMeshData; }

 private:
  Mesh3dStr(unsigned crc, int cityData, unsigned priority);
  void ReleaseMeshData();
  // Whether the colour sets fit the record for the vertex count of the ready mesh data;
  // when not, says so and leaves the mesh without mesh data.
  bool ColourSetsFit();
  void AddExtLights();
  void RemoveExtLights();

  Mesh3dDataStr* mpMeshData;
  u32 mMeshDataCrc;  // asked for again by name on a resume
};
