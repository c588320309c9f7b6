// Placeholder of the camera record: the defaults only.
#include "render/camera.h"

void Cam_Init(Cam* cam, f32 x, f32 y, f32 z) {
  *cam = Cam{};
  cam->look = {x, y, z};
  cam->distance = 1000.0f;
  cam->nearClip = 1.0f;
  cam->farClip = 4000.0f;
  cam->fovY = 34.516f;
}
