// Placeholder of the scene: it keeps its fields and sets the viewport; the camera globals
// stay as they are.
#include "render/scene.h"

#include "core/qornheap.h"
#include "render/gl.h"

Scene* Scene_New(Cam* cam) {
  Scene* s = static_cast<Scene*>(_Mem_Alloc(sizeof(Scene)));
  if (!s) return nullptr;
  *s = Scene{};
  s->flags = 0x700;
  s->viewport[2] = 640;
  s->viewport[3] = 480;
  s->cullDistance = 300.0f;
  s->camera = cam;
  Cam_Init(&s->ownCamera, 0.0f, 0.0f, 0.0f);
  s->ownCamera.distance = 100.0f;
  return s;
}

void Scene_Delete(Scene* scene) { Mem_Free(scene); }

void Scene_SetDefaultLighting(Scene*) {}

void Scene_SetCamera(Scene* scene, Cam* cam) { scene->camera = cam; }

void Scene_SetViewport(Scene* scene, int x, int y, int w, int h) {
  scene->viewport[0] = x;
  scene->viewport[1] = y;
  scene->viewport[2] = w;
  scene->viewport[3] = h;
  glViewport(x, y, (u32)w, (u32)h);
}

void Scene_Update(Scene* scene, f32 dt) { scene->dt = dt; }

void Scene_Render(Scene*) {}
