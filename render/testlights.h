// The test view's lights and decals: two coloured dynamic lights light the courtyard's lit
// meshes through a light state (which eases them in) with the ambient, and three decals lie on
// the floor, drawn from render bin 9.
#pragma once

// Makes the light set and the decal manager when there are none, puts the lights and the
// decals in place and adds the test view's pass. Call after TestMeshes_Start.
void TestLights_Start();
