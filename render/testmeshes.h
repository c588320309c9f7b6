// The test view's meshes: a lit cube with a palettised texture turning on a pre-lit floor, and an
// additive glow behind it, loaded from "data/meshes/meshtest.wii" through the file data base and
// drawn from the render bins in the lower right of the test view, lit from above and fogged
// toward the back by fog set 0.
#pragma once
#include "core/qornmath.h"
#include "core/types.h"

struct Mesh3d;

struct TestMeshes {
  Mesh3d* cube;
  Mesh3d* floor;
  Mesh3d* glow;
};

// Queues the data set (making the data base when there is none yet) and adds the test view's
// pass that draws the meshes once they are loaded. Call after TestView_Start.
void TestMeshes_Start();
// The three meshes from the loaded data sets; false while any is missing.
bool TestMeshes_Find(TestMeshes* out);
// Where a world point of the scene lands on the screen (y top-down); false behind the camera.
bool TestMeshes_Project(const V_t& p, int* x, int* y);
// Queues the scene with the cube turned by `angle` (radians) in the render bins: fog set 0, the
// floor and the cube in bin 6, the glow in bin 11, between the view's set-up (bin 5) and its end
// (bin 12). The render manager must exist; the frame's RenderMgr_Render draws them.
void TestMeshes_Queue(const TestMeshes& m, f32 angle);
