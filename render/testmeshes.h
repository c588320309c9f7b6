// The test view's courtyard: a data set of pre-lit, lit, cut-out, additive, darkening,
// translucent, layered and animated meshes ("data/scene/courtyard.wii", with the lamp's halo
// descriptor in "data/scene/courtyard.ddf"), loaded through the file data base and seen
// through the test view scene's fixed camera. Its lamp's external light is switched on (the
// left wall's warm colour set), the lamp has its halo and ground streak, and fog set 0 fades
// toward the far wall (from 20 to 120 units, reached at the render manager's fog speed).
#pragma once
#include "core/qornmath.h"
#include "core/types.h"

struct Cam;
struct Mesh3d;

struct TestMeshes {
  enum Part {
    kFloor,
    kWallLeft,
    kWallRight,
    kWallFar,
    kPillar,
    kCrate,
    kStatue,
    kLamppost,
    kFence,
    kBasin,
    kGlow,
    kShadow,
    kWindow,
    kParts
  };
  Mesh3d* part[kParts];
};

// The data set's and the descriptors' names on the disc (without extension for the data set).
extern const char kTestMeshesDataset[];
extern const char kTestMeshesDescriptors[];

// Queues the files (making the data base when there is none yet), points the test view's
// scene camera at the courtyard and adds the pass that draws it once it is loaded. Call after
// TestView_Start.
void TestMeshes_Start();
// The courtyard's meshes from the loaded data sets; false while any is missing.
bool TestMeshes_Find(TestMeshes* out);
// The fixed camera.
void TestMeshes_SetCamera(Cam* cam);
// Where a world point lands on the 640 x 480 screen (y top-down) through the fixed camera;
// false behind it.
bool TestMeshes_Project(const V_t& p, int* x, int* y);
// Sets the courtyard up once its meshes are found: the lamp's external light on, its halo
// (when the halo manager has, or can be made with, the lamp's descriptor), fog set 0 and the
// sky's colour. A second call does nothing.
void TestMeshes_Prepare(const TestMeshes& m);
// Queues the courtyard for one frame in the render bins, its animated water advanced by dt:
// the view's set-up (bin 5), the opaque meshes (bin 6), the translucent ones (bin 11) and the
// halo's passes. The render manager must exist.
void TestMeshes_Queue(const TestMeshes& m, f32 dt);
// Brings up what the game's start-up gives the courtyard where no game job runs (the
// reference picture's test, the frame benchmark): the disc read from `discDir`, the data base
// with the descriptor files, the render manager, the descriptor types "halodesc" and "font",
// the start-up files "data/global" and "data/scripts/wii.ddf" with the text fonts, then the
// test view with its text, courtyard and lights, running the update jobs until the courtyard
// is loaded. The GL layer must be up. False when the files did not come in.
bool TestMeshes_Boot(const char* discDir);
