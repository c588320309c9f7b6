// The mesh of a game object: the streamed mesh named by its parameters (or by its rom
// instance), culled against the view, shown and hidden by message, faded in and out with
// a message sent when a fade ends, lit by a light state of its own when the mesh has
// normals, and queued in a render bin chosen by a render-type name.
//
// Meshes are the most numerous components of a level, so several may share one parameter
// block (the archetype's, or a gfx container's embedded mesh) until property records give
// one a private copy, and the factory keeps two more lists per depth: once its mesh has
// loaded, a component that needs per-frame work moves to the updating list, any other to
// the resting list, where it is never updated again.
//
// Main thread only.
#pragma once
#include "core/qornmath.h"
#include "objects/component.h"

struct Frustum6;
class LightState;
class Mesh3dStr;

class MeshComponent : public Component {
 public:
  static constexpr int kType = (int)0xE16F3A56;
  static constexpr u32 kParamBytes = 56;
  static constexpr int kNumParams = 14;
  // Parameter offsets.
  enum : u32 {
    kAtVisible = 0,
    kAtShowMsg = 4,
    kAtHideMsg = 8,
    kAtMeshName = 12,
    kAtFadeOutMsg = 16,
    kAtFadeOutDoneMsg = 20,
    kAtFadeOutTime = 24,
    kAtFadeOutOnShow = 28,
    kAtFadeInMsg = 32,
    kAtFadeInDoneMsg = 36,
    kAtFadeInTime = 40,
    kAtFadeInOnShow = 44,
    kAtRenderType = 48,
    kAtStored = 52,
  };
  enum : u8 { kFadeNone = 0, kFadeIn = 1, kFadeOut = 2 };
  // Bins: plain meshes, fading meshes.
  static constexpr u32 kBinOpaque = 6, kBinFade = 11;

  // params: the creator's parameter block, shared (not copied) until LoadParams makes a
  // private copy; null reads as all zero.
  MeshComponent(int name, ComponentContainer* container, void* params);
  // Deletes the light state, lets go of the mesh and frees a private block.
  ~MeshComponent() override;
  MeshComponent(const MeshComponent&) = delete;
  MeshComponent& operator=(const MeshComponent&) = delete;

  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override;
  void Message(int msg) override;
  void Update(float dt) override;
  // 0: draws now and returns 1; else queues by render type and fade, returning the cull
  // value (0 outside, 1 inside, 2 crossing).
  int Render(int n) override;
  int IsDead() override { return mVisible ? 0 : 1; }
  // 4 bytes only when the mesh can be shown, hidden or faded out by message.
  int PersistenceSize() override;
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // Whether it has per-frame work: a light state, a fade message or fade on show, or a
  // movable container.
  int IsNeedUpdate();
  // The mesh exists and is ready to draw.
  int IsLoaded() const;
  int CullAgainstFrustum6(const Frustum6* f) const;
  void RenderNow();
  // Render-bin callbacks: lit drawing, and drawing at the fade's opacity.
  static void RenderInt(MeshComponent* c);
  static void RenderIntFade(MeshComponent* c);

  // A request for the named mesh, or (name 0) the one the object's rom instance names; null
  // without either. Also used by the blinking and rotating meshes.
  static Mesh3dStr* RequestMesh(u32 name, ComponentContainer* container);
  // The render type a name gives (0, 3, 4, 5, 7 or -1).
  static s8 RenderTypeOf(u32 name);
  // The opacity of the fade now (1 without a fade).
  float FadeAlpha() const;

  u32 W(u32 at) const;
  float F(u32 at) const;

  u8* mpParams;
  Mesh3dStr* mpMesh = nullptr;
  s8 mVisible = 1;
  u8 mFade = kFadeNone;
  u8 mOwnsParams = 0;
  s8 mRenderType = 0;
  float mFadeTimer = 0.0f;
  LightState* mpLightState = nullptr;

 private:
  // The fades a show starts (fade out, else fade in, when the parameters ask).
  void StartShowFades();
  const Mtx_t* WorldMtx() const;
};

class MeshComponentFactory : public ComponentFactory {
 public:
  MeshComponentFactory();
  ~MeshComponentFactory() override;
  // Registers the type and table, and makes the heads of the updating and resting lists.
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
  // The depth's new components (updated until their mesh has loaded, then moved to the
  // updating or the resting list), then the updating list.
  void Update(float dt, int depth) override;

  // The first component of a depth's updating (resting) list, or null.
  Component* FirstUpdating(int depth) const;
  Component* FirstResting(int depth) const;

  static MeshComponentFactory* mpFactory;

  Component* maUpdating[kComponentDepths];
  Component* maResting[kComponentDepths];
};
