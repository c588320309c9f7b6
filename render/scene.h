// The scene: the camera the frame is seen through, the viewport, the frame's base render state,
// a small scene graph and a list of render callbacks.
#pragma once
#include "core/node.h"
#include "core/types.h"
#include "render/camera.h"

struct Scene;
typedef void (*SceneCallbackFunc)(Scene* scene, void* user);

struct SceneCallback {
  Node_t links;
  SceneCallbackFunc func;
  void* user;
};

// Scene flags.
constexpr u32 kSceneFog = 0x2;      // fog from the scene's own fog fields
constexpr u32 kSceneOverlay = 0x4;  // full-screen colour overlay over the frame

struct Scene {
  List_t objectsA;   // ObjectHead roots, updated and drawn
  List_t objectsB;   // more roots, updated and drawn after A
  List_t callbacks;  // SceneCallback, called by Scene_Render after the objects
  f32 dt;            // the last Scene_Update time step
  u32 flags;
  s32 vpX, vpY, vpW, vpH;
  f32 cullDistance;  // far distance of the frustum globals
  Cam* camera;       // null: the scene's own camera
  Cam ownCamera;
  f32 ambient[3];
  f32 ambientIntensity;  // multiplies the ambient colour; also its alpha
  f32 fogColor[4];
  f32 fogStart, fogEnd;
  f32 overlayColor[4];

  // When set, Scene_Render calls it in place of setting the default depth state.
  static void (*vpSceneRenderSetupFunc)(Scene* scene);
};

// A scene from the current heap looking through `cam` (null: its own camera); null when the heap
// is exhausted.
Scene* Scene_New(Cam* cam);
void Scene_Init(Scene* scene);
// Looks through `cam` from now on (null: the scene's own camera).
void Scene_SetCamera(Scene* scene, Cam* cam);
void Scene_SetViewport(Scene* scene, s32 x, s32 y, s32 w, s32 h);
void Scene_SetDefaultLighting(Scene* scene);
// The camera globals from the scene's camera.
void Scene_UpdateCam(Scene* scene);
void Scene_Update(Scene* scene, f32 dt);
// The frame's camera and base state into the GL layer, the objects, the callbacks and the overlay.
void Scene_Render(Scene* scene);
void Scene_LightSetup(Scene* scene);
// Deletes every object and callback and starts the scene afresh.
void Scene_Flush(Scene* scene);
void Scene_Delete(Scene* scene);

// A render callback at the end of the list, from the current heap; null when the heap is exhausted.
SceneCallback* Scene_AddCallback(Scene* scene, SceneCallbackFunc func, void* user);
void Scene_RemoveCallback(SceneCallback* cb);
