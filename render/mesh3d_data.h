// Mesh data blocks: the shared, read-only geometry of a model (big-endian, used in
// place once resolved).
#pragma once

struct Mesh3dData;

// Fills the run-time address fields of a freshly loaded block.
void Mesh3dData_Resolve(Mesh3dData* data);
