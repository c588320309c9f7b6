// The sky dome: one streamed mesh drawn round the camera behind everything else. It
// turns with the camera and never moves with it.
#pragma once
#include <cmath>

#include "core/types.h"

class Mesh3dStr;

// How near a sky may come: its inside at least this many times the near plane's distance from
// the eye, so that no face (nearer than its corners where it spans between them) meets the
// near plane, even in the corners of the view.
constexpr f32 kSkydomeNearFactor = 2.0f;

// How near and how far from the origin a mesh's bounding sphere (centre x y z, radius) reaches.
inline void Skydome_SphereReach(const f32 sphere[4], f32* inner, f32* outer) {
  const f32 offset = std::sqrt(sphere[0] * sphere[0] + sphere[1] * sphere[1] + sphere[2] * sphere[2]);
  *inner = sphere[3] - offset;
  *outer = sphere[3] + offset;
}

// Why a sky whose mesh lies from `inner` to `outer` away from the origin round which it is
// drawn is cut away by a camera of those clip distances (past the far plane, or too near for
// the near plane); null when the camera sees all of it. The game checks its sky with it and
// the level writer its domes, against the camera's own clip distances.
inline const char* Skydome_ReachFault(f32 inner, f32 outer, f32 nearZ, f32 farZ) {
  if (!(outer < farZ)) return "reaches past the far plane";
  if (!(inner >= kSkydomeNearFactor * nearZ)) return "comes nearer than twice the near plane's distance";
  return nullptr;
}

class Skydome {
 public:
  // Takes the mesh's stream entry (none when the record is found nowhere).
  explicit Skydome(u32 meshCrc);
  ~Skydome();
  Skydome(const Skydome&) = delete;
  Skydome& operator=(const Skydome&) = delete;

  // Queues the drawing (bin 2).
  void Render();
  // Once its mesh is ready to draw: true, with how near and how far its bounding sphere
  // reaches from the origin.
  bool Reach(f32* inner, f32* outer) const;
  static void RenderCB(void* sky);

  Mesh3dStr* mpMesh;
};
