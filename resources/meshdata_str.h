// Stream entries of mesh data blocks (stream type 2). A block requests the textures
// its groups and its texture-animation table name, holding one reference on each,
// and becomes ready once every named texture is ready; the meshes waiting for it are
// then called back.
#pragma once
#include "resources/streamdataentry.h"

struct Mesh3dData;
class TexRomStr;

class Mesh3dDataStr : public StreamDataEntry {
 public:
  static constexpr int kMaxTextures = 16;
  static constexpr int kMaxAnimTextures = 32;

  // The shared entry of the block, or null when the record is found nowhere.
  static Mesh3dDataStr* Create(unsigned crc, int cityData, unsigned priority);
  ~Mesh3dDataStr() override;

  void Resolve(int reloaded) override;
  void OnSuspend() override;
  void OnResume() override;

  // With t: t's name becomes the texture of the group (-1: every group); 0 when t is
  // not resolved. Without: every group's texture whose entry is resolved is named
  // again. 1 otherwise.
  int ForceResolveTextures(TexRomStr* t, int group);

  // Called by each texture as it becomes ready (entry kStreamReloadedEntry after a
  // read-back, null from Resolve itself): the block is ready once all are.
  static void TextureResolveCallBack(StreamDataEntry* entry, void* meshData);

  ::Mesh3dData* Mesh3dData() const { return static_cast<::Mesh3dData*>(mpData); }
  int GetNumTextures() const { return mNumTextures; }
  int GetNumAnimTextures() const { return mNumAnimTextures; }
  TexRomStr* GetTexture(int i) const { return mpTextures[i]; }
  TexRomStr* GetAnimTexture(int i) const { return mpAnimTextures[i]; }

 private:
  Mesh3dDataStr(unsigned crc, int cityData, unsigned priority);
  // Takes the named textures; 1 when some of them is not ready yet (a callback waits).
  int TakeTextures();
  void DeleteData();
  bool TexturesReady() const;

  u16 mNumTextures;
  u16 mNumAnimTextures;
  TexRomStr* mpTextures[kMaxTextures];
  TexRomStr* mpAnimTextures[kMaxAnimTextures];
};
