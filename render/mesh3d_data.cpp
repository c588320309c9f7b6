#include "render/mesh3d_data.h"

// Placeholder until the mesh renderer: nothing reads the run-time fields yet.
void Mesh3dData_Resolve(Mesh3dData*) {}
