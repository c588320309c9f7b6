// The scene: the record through which the frame is looked at.
#pragma once
#include "core/types.h"
#include "render/camera.h"

struct Scene {
  f32 dt;
  u32 flags;
  s32 viewport[4];  // x, y, width, height
  f32 cullDistance;
  Cam* camera;  // null: the scene's own camera
  Cam ownCamera;
};

// A scene looking through cam (null: its own camera); null when the heap is exhausted.
Scene* Scene_New(Cam* cam);
void Scene_Delete(Scene* scene);
void Scene_SetDefaultLighting(Scene* scene);
void Scene_SetCamera(Scene* scene, Cam* cam);
void Scene_SetViewport(Scene* scene, int x, int y, int w, int h);
void Scene_Update(Scene* scene, f32 dt);
void Scene_Render(Scene* scene);
