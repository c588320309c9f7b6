// The scene record and the camera globals.
#include "render/scene.h"

#include <cmath>

#include "core/qornheap.h"
#include "render/gl.h"
#include "render/object.h"
#include "render/varnis.h"

void (*Scene::vpSceneRenderSetupFunc)(Scene* scene) = nullptr;

namespace {

constexpr f32 kDegToRad = 0.017453292f;
constexpr f32 kClipExtent = 1632.0f;  // pixels: the extent the clip frustum covers
constexpr f32 kQuarterPi = 0.7853982f;

// Takes next before the delete, since the node cannot be relied on afterwards. The loop stops at
// the node whose next is null, the list's end marker, which is not an object. The cast needs the
// links at the start of ObjectHead.
void DeleteObjects(List_t* list) {
  for (Node_t* n = list->head; n->next;) {
    Node_t* next = n->next;
    ObjectHead_Delete(reinterpret_cast<ObjectHead*>(n));
    n = next;
  }
}

}  // namespace

Scene* Scene_New(Cam* cam) {
  Scene* scene = static_cast<Scene*>(_Mem_Alloc(sizeof(Scene)));
  if (!scene) return nullptr;
  Scene_Init(scene);
  // Set after Scene_Init, which clears the camera; the globals made there came from the scene's
  // own camera and are built again.
  scene->camera = cam;
  Scene_UpdateCam(scene);
  return scene;
}

// Empties the lists without deleting their nodes, so a scene in use must go through Scene_Flush.
void Scene_Init(Scene* scene) {
  List_Init(&scene->objectsA);
  List_Init(&scene->objectsB);
  List_Init(&scene->callbacks);
  scene->dt = 0.0f;
  scene->flags = 0x700;
  scene->ambient[0] = scene->ambient[1] = scene->ambient[2] = 0.2f;
  scene->ambientIntensity = 1.0f;
  scene->fogColor[0] = 1.0f;
  scene->fogColor[1] = 0.8235294f;
  scene->fogColor[2] = 0.5490196f;
  scene->fogColor[3] = 1.0f;
  scene->fogStart = 20.0f;
  scene->fogEnd = 300.0f;
  for (f32& c : scene->overlayColor) c = 0.0f;
  Cam_Init(&scene->ownCamera, 0.0f, 0.0f, 0.0f);
  scene->ownCamera.distance = 100.0f;
  scene->ownCamera.rotY = -kQuarterPi;
  scene->ownCamera.fromVertical = kQuarterPi;
  scene->camera = nullptr;
  // The viewport and the cull distance are in place before the camera globals are made from them
  // (a fresh record holds no values yet).
  scene->vpX = 0;
  scene->vpY = 0;
  scene->vpW = 640;
  scene->vpH = 480;
  scene->cullDistance = 300.0f;
  Scene_UpdateCam(scene);
}

// The scene keeps the pointer and does not free the camera, which must outlive its use here.
void Scene_SetCamera(Scene* scene, Cam* cam) {
  scene->camera = cam;
  Scene_UpdateCam(scene);
}

// GL gets the viewport at once, but the clip frustum follows only at the next Scene_UpdateCam.
void Scene_SetViewport(Scene* scene, s32 x, s32 y, s32 w, s32 h) {
  scene->vpX = x;
  scene->vpY = y;
  scene->vpW = w;
  scene->vpH = h;
  glViewport(x, y, (u32)w, (u32)h);
}

void Scene_SetDefaultLighting(Scene*) {}

// The globals are shared by all scenes, so the last scene updated decides them, including the eye
// that render sort keys are measured from.
void Scene_UpdateCam(Scene* scene) {
  Cam* cam = scene->camera ? scene->camera : &scene->ownCamera;
  Varnis_CamFovY = cam->fovY;
  Varnis_CamFovX = cam->fovY * cam->aspect;
  Cam_Perspective(cam, &Varnis_PerspMtx);
  Cam_Mtx(cam, &Varnis_WorldToCamMtx, &Varnis_CamToWorldMtx);
  Varnis_CamEye = cam->eye;
  Varnis_CamLook = cam->look;

  const f32 d = scene->cullDistance;
  // Half the width at distance d: a 90 degree angle and d = 300 give 300.
  const f32 w = d * std::tan(0.5f * kDegToRad * Varnis_CamFovX);
  const f32 h = d * std::tan(0.5f * kDegToRad * Varnis_CamFovY);
  Frustum_Init(&Varnis_ScreenFrustum, &Varnis_CamToWorldMtx, d, w, h);
  // Widens the screen frustum by pixel ratio, 2.55 across and 3.4 down at 640 by 480. The viewport
  // sides must not be 0.
  Frustum_Init(&Varnis_ClipFrustum, &Varnis_CamToWorldMtx, d, w * kClipExtent / (f32)scene->vpW,
               h * kClipExtent / (f32)scene->vpH);
}

void Scene_Update(Scene* scene, f32 dt) {
  scene->dt = dt;
  // Done before the objects update, so they see this frame's camera.
  Scene_UpdateCam(scene);
  ObjectList_Update(&scene->objectsA, dt);
  ObjectList_Update(&scene->objectsB, dt);
}

void Scene_Flush(Scene* scene) {
  DeleteObjects(&scene->objectsA);
  DeleteObjects(&scene->objectsB);
  for (Node_t* n = scene->callbacks.head; n->next;) {
    Node_t* next = n->next;
    Scene_RemoveCallback(reinterpret_cast<SceneCallback*>(n));
    n = next;
  }
  // Restores the defaults too, so the scene is back on its own camera.
  Scene_Init(scene);
}

// The flush also leaves the camera globals at the default camera until another scene updates them.
void Scene_Delete(Scene* scene) {
  Scene_Flush(scene);
  Mem_Free(scene);
}

SceneCallback* Scene_AddCallback(Scene* scene, SceneCallbackFunc func, void* user) {
  SceneCallback* cb = static_cast<SceneCallback*>(_Mem_Alloc(sizeof(SceneCallback)));
  if (!cb) return nullptr;
  cb->func = func;
  cb->user = user;
  List_AddTail(&scene->callbacks, &cb->links);
  return cb;
}

// Unlinks before freeing, and needs no scene. Scene_Flush frees callbacks as well, so a pointer
// kept from Scene_AddCallback is dead after it.
void Scene_RemoveCallback(SceneCallback* cb) {
  Node_Remove(&cb->links);
  Mem_Free(cb);
}
