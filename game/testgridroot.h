// The test grid's walk, a development root of the debug chooser: it loads the test disc's
// streamed level "data/levels/testgrid/testgrid" through the data base in the level group
// with its archetypes, scripts and the birds' mesh, registers the level's stream files, makes the world
// grid over the level's grid definition, starts it in the first cell, and every frame
// moves its camera along a fixed path across the grid and back, feeding the grid the
// camera's look point. The grid's objects are made and updated as the world makes them.
// Lamps glow and light what is near them: the walk loads the halo descriptors (unless
// they are loaded already) and makes the halo and dynamic-light managers that the world
// has not made, updates and draws the halos, and destroys what it made; so with the tree
// manager that the tree objects register their trees with.
// Main thread only.
#pragma once
#include "core/qornmath.h"
#include "core/types.h"
#include "game/unittestmgr.h"
#include "render/camera.h"

class CityMgrPub;
struct GridDefinition;

class TestGridRoot : public UnittestRoot {
 public:
  enum State : u32 { kLoading = 0, kWalking = 1, kFailed = 2, kStopped = 3 };
  static constexpr const char* kPath = "data/levels/testgrid";
  static constexpr const char* kFile = "testgrid";
  static constexpr const char* kArchetypes = "data/objects/testgrid.at";
  static constexpr const char* kScripts = "data/scripts/testgrid.ds";
  static constexpr const char* kHalos = "data/scripts/halo.ddf";
  // The flock's bird mesh (a data set: the flock finds its meshes by name).
  static constexpr const char* kBirds = "data/objects/birds";
  // The "halodesc" record of the lit lamp by the start.
  static constexpr const char* kLampHalo = "testgrid_lamp";
  static constexpr int kLevelGroup = 20;
  static constexpr float kSpeed = 5.0f;  // units a second along the path
  static constexpr int kNumWaypoints = 5;
  // The path: from the start cell's centre across the grid to the far corner and back.
  static const V_t kWaypoints[kNumWaypoints];

  TestGridRoot();

  UnittestRoot* Create() override;
  // Drains the grid, releases the level and the world's managers.
  void Destroy() override;
  // While loading: waits for the level; then moves along the path by kSpeed x dt and runs
  // the grid and the objects for one frame. A dt of 0 runs a frame in place.
  void Update(float dt) override;
  void Render() override;
  Cam* GetCamera() override { return &mCam; }
  int IsDone() override { return 0; }

  // Where the camera looks (the point the grid streams around).
  const V_t& Position() const { return mPos; }
  // The distance walked along the path, and the path's length (there and back).
  float Walked() const { return mWalked; }
  static float PathLength();
  // The point at a distance along the path (clamped to its ends).
  static V_t PathPoint(float distance);

  State mState = kStopped;
  CityMgrPub* mpCity = nullptr;
  GridDefinition* mpGrid = nullptr;
  V_t mPos = {0, 0, 0};
  V_t mDir = {1, 0, 0};
  float mWalked = 0.0f;
  Cam mCam = {};
  f32 mSavedAmbient[3] = {};  // the ambient light before the walk
  bool mOwnsHalos = false;   // the walk made the halo manager
  bool mOwnsLights = false;  // the walk made the dynamic lights
  bool mOwnsTrees = false;   // the walk made the tree manager
};

// The one walk root (registered by Game_RegisterRoots).
extern TestGridRoot gTestGridRoot;
