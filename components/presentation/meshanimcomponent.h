// A mesh animation: a list of meshes as frames. Each start makes it run in the one update
// right after it, drawing its current frame (the first mesh after a start) at a random
// roll about the view axis; it stops at the next update unless another start came in
// between. A weapon's muzzle flash is one: the weapon starts it on every shot and moves
// its object.
//
// Main thread only.
#pragma once
#include "core/qornmath.h"
#include "objects/component.h"

struct Mesh3d;

class MeshAnimComponent : public Component {
 public:
  static constexpr int kType = (int)0x9559F1E5;
  static constexpr u32 kParamBytes = 28;
  static constexpr int kNumParams = 7;
  static constexpr u32 kMaxFrames = 16;
  static constexpr int kMaxFrameSteps = 1024;  // frames stepped in one update at most
  static constexpr u32 kBin = 11;
  enum : u32 {
    kAtStartOnReset = 0,
    kAtStartMsg = 4,
    kAtStopMsg = 8,
    kAtMeshes = 12,  // guest address of a list of mesh names
    kAtFrameTime = 16,
    kAtRollRange = 20,
    kAtLoop = 24,
  };

  // params: a block of kParamBytes to copy, or null for zeros.
  MeshAnimComponent(int name, ComponentContainer* container, const void* params);
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  // Picks the roll, places the animation and looks up the frames (the first 16 of a
  // longer list, with a console line).
  void Init() override;
  void Message(int msg) override;
  void Update(float dt) override;
  // 0: draws now and returns 1; else queues the frame unless culled (2, or 0 when culled).
  int Render(int n) override;
  int IsDead() override { return mRunning ? 0 : 1; }
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // A start is ignored while a looping animation runs.
  void Start();
  void Stop();
  int IsOn() const { return mRunning; }
  // The queueing of Render during a finishing move (flags 2).
  int RenderFinishingMove();
  // Places the animation at its roll under the matrix of its moved object.
  void Place(const Mtx_t* objectMtx);
  static void RenderCB(MeshAnimComponent* c);
  void RenderInternal();

  u32 W(u32 at) const;
  float F(u32 at) const;

  u8 mParams[kParamBytes];
  Mtx_t mWorldMtx;
  Mtx_t mRollMtx;
  Mesh3d* mpFrames[kMaxFrames] = {};
  u32 mNumFrames = 0;
  u32 mFrame = 0;
  float mFrameTimer = 0.0f;
  int mRunning = 0;
  int mStartPending = 0;
  int mCulled = 1;

 private:
  int Queue(u32 flags);
};

class MeshAnimComponentFactory : public ComponentFactory {
 public:
  MeshAnimComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};
