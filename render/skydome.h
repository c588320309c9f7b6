// The sky dome: one streamed mesh drawn round the camera behind everything else. It
// turns with the camera and never moves with it.
#pragma once
#include "core/types.h"

class Mesh3dStr;

class Skydome {
 public:
  // Takes the mesh's stream entry (none when the record is found nowhere).
  explicit Skydome(u32 meshCrc);
  ~Skydome();
  Skydome(const Skydome&) = delete;
  Skydome& operator=(const Skydome&) = delete;

  // Queues the drawing (bin 2).
  void Render();
  static void RenderCB(void* sky);

  Mesh3dStr* mpMesh;
};
