// The test view's lights and decals: two coloured dynamic lights circle the test meshes' cube
// and light it through a light state in place of the scene's own light, and three decals lie
// on the floor, drawn from render bin 9.
#pragma once

// Makes the light set and the decal manager when there are none, puts the lights and the
// decals in place and adds the test view's pass. Call after TestMeshes_Start.
void TestLights_Start();
