#include "render/mesh3d.h"

// Placeholders until the mesh renderer: loading calls them, nothing reads the
// run-time fields yet.
void Mesh3d_SetPtrs(Mesh3d*) {}
void Mesh3d_SetPtrsMeshData(Mesh3d*) {}
