// Flat pictures in the level: the decal (a textured, coloured square in its container's
// plane, created, destroyed and faded out by messages) and the life rules it shares with
// the projected decal.
//
// Main thread only.
#pragma once
#include "core/qorncrc32.h"
#include "core/qornmath.h"
#include "objects/component.h"

// Alive or dead, and the fade-out that ends a decal's life.
struct DecalLife {
  u32 mAlive = 0;
  u32 mFadingOut = 0;
  u32 mFadingIn = 0;  // never set
  f32 mFadeTimer = 0.0f;

  void ResetFading() {
    mFadingOut = mFadingIn = 0;
    mFadeTimer = 0.0f;
  }
  // Timer / fade time while fading out, else 1. A fade of no length shows nothing.
  f32 FadeAlpha(f32 fadeTime) const;
  void Create(u32 fadeByItself, f32 fadeTime);
  void Destroy();
  // Only while alive.
  void FadeOut(f32 fadeTime);
  // A second fade-out during one starts from fade time less the time left.
  void StartFadeOut(f32 fadeTime);
  // The fade runs; its end kills the decal. A fade of no length ends at the first update.
  void Update(f32 dt, f32 fadeTime);
  void* Save(void* p) const;
  void* Load(void* p);
  void Reset(u32 fadeByItself, u32 aliveAtReset, f32 fadeTime);
};

// The messages, persistence and fade calls that the decal and the projected decal share;
// `Layout` gives where each one's parameter block keeps the words they read.
class DecalLifeComponent : public Component {
 public:
  struct Layout {
    u32 fadeByItself, createMsg, destroyMsg, fadeOutMsg, fadeTime, aliveAtReset;
  };
  DecalLifeComponent(const u8* params, const Layout& layout) : mpBlock(params), mLayout(layout) {}

  void Message(int msg) override;
  int IsDead() override { return mLife.mAlive ? 0 : 1; }
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override { return mLife.Load(p); }
  void* PersistenceSave(void* p) override { return mLife.Save(p); }
  void PersistenceReset() override;

  void ResetFading() { mLife.ResetFading(); }
  f32 GetFadeAlphaValue() const { return mLife.FadeAlpha(FadeTime()); }
  void OnCreateMessage() { mLife.Create(Param(mLayout.fadeByItself), FadeTime()); }
  void OnDestroyMessage() { mLife.Destroy(); }
  void OnFadeOutMessage() { mLife.FadeOut(FadeTime()); }
  f32 FadeTime() const;

  DecalLife mLife;

 private:
  u32 Param(u32 at) const;
  const u8* mpBlock;
  Layout mLayout;
};

class DecalComponent : public DecalLifeComponent {
 public:
  static constexpr int kType = (int)0xD41B234D;
  static constexpr u32 kParamBytes = 36;
  static constexpr u32 kBin = 11;
  // Parameter block offsets.
  enum : u32 {
    kFadeByItself = 0,
    kTexture = 4,
    kColour = 8,
    kCreateMsg = 12,
    kDestroyMsg = 16,
    kFadeOutMsg = 20,
    kFadeTime = 24,
    kSize = 28,
    kAliveAtReset = 32,
  };

  DecalComponent(int name, ComponentContainer* container, const void* params);
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override;
  void Update(float dt) override;
  // Queues the square in bin 11 (mode 0: draws at once). Returns 0 either way.
  int Render(int mode) override;
  static void RenderCallBack(DecalComponent* decal);

  u32 Word(u32 at) const;
  f32 Float(u32 at) const;

  f32 mColour[4] = {0, 0, 0, 0};
  u8 mParams[kParamBytes];
};

class DecalComponentFactory : public ComponentFactory {
 public:
  DecalComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};

// Red in bits 0-7 to alpha in bits 24-31, each / 255.
void Decal_UnpackColour(u32 word, f32 out[4]);
