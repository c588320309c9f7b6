// Spent cartridge cases thrown out of weapons: a pool of 25 small bodies reused in turn,
// each drawn for 4 seconds after it was thrown and clinking when it lands hard enough.
// The game flow creates and destroys the pool with the world managers, updates it in
// the world update and queues its drawing in the world render.
#pragma once
#include "core/qornmath.h"
#include "core/types.h"
#include "platform/physkit/hkworld.h"

struct Mesh3d;

class CartridgeMgr {
 public:
  static constexpr int kPoolSize = 25;
  static constexpr float kLife = 4.0f;        // seconds a thrown case is drawn
  static constexpr float kClinkSpeed = 3.0f;  // contact speeds above it clink
  static constexpr u32 kFilterInfo = 9;       // "layer_debris"
  static constexpr u32 kRenderBin = 9, kRenderFlags = 2;

  struct Cartridge {
    hkRigidBody* mpBody;
    float mLife;   // seconds left to be drawn; runs below 0
    int mInWorld;  // added once, it stays in the world
  };

  // Plays the clink of a case that hits something hard enough.
  class CartridgeListener : public hkCollisionListener {
   public:
    void contactPointAddedCallback(hkContactPointAddedEvent& event) override;
    void contactPointConfirmedCallback(hkContactPointConfirmedEvent&) override {}
    void contactPointRemovedCallback(hkContactPointRemovedEvent&) override {}
  };

  // Builds the pool from the collision data "ics | convex | cartridge" and the mesh
  // "mesh | data | cartridge"; without the collision data there is no pool.
  static void Create();
  static void Destroy();
  // Throws the next case (the oldest, wherever it lies) from pos with vel.
  static void Add(const V_t* pos, const V_t* vel);
  static void Update(float dt);
  // Queues RenderCB.
  static void Render();
  // Draws the living cases as one instanced mesh.
  static void RenderCB(void* data);

  static int mnCartridges;    // 25 while the pool exists, else 0
  static int mvCartridgePos;  // the next case to throw
  static Cartridge* mpCartridges;
  static Mtx_t* mpCartridgeMtx;  // filled each drawing
  static Mesh3d* mpCartridgeMesh;
  static CartridgeListener* mpListener;
};
