// The scene's frame: camera matrices, the base render state, the objects, the callbacks and the
// full-screen overlay.
#include "render/gl.h"
#include "render/object.h"
#include "render/scene.h"
#include "render/varnis.h"

namespace {

// Draws a scene's frame: updates the camera, loads its matrices, sets the base state, then draws
// the two object lists, runs the callbacks and lays the overlay colour on top. The order matters:
// the matrices are loaded after the camera update, and the callbacks start with lighting off,
// after the objects. The overlay goes last, a blended quad in its own projection from 0 to 1000,
// and pops both matrices afterwards.
void DrawOverlay(const Scene* scene) {
  glMatrixMode(kGLProjection);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(0.0f, 1000.0f, 0.0f, 1000.0f, -1000.0f, 1000.0f);
  glMatrixMode(kGLModelView);
  glPushMatrix();
  glLoadIdentity();
  glDisable(kGLDepthTest);
  glDisable(kGLAlphaTest);
  glDisable(kGLTexture2D);
  glDisable(kGLCullFace);
  glDisable(kGLFog);
  glDepthMask(0);
  glEnable(kGLBlend);
  glBlendFunc(4, 5);
  glColor4fv(scene->overlayColor);
  glBegin(0x98);
  glVertex3f(0.0f, 0.0f, 0.0f);
  glVertex3f(1000.0f, 0.0f, 0.0f);
  glVertex3f(0.0f, 1000.0f, 0.0f);
  glVertex3f(1000.0f, 1000.0f, 0.0f);
  glEnd();
  glDisable(kGLBlend);
  glEnable(kGLCullFace);
  glEnable(kGLDepthTest);
  glDepthMask(1);
  glMatrixMode(kGLProjection);
  glPopMatrix();
  glMatrixMode(kGLModelView);
  glPopMatrix();
}

void RenderObjects(List_t* list) {
  // The list ends at a node whose next is null; that node is a terminator and is not drawn, so an
  // empty list still needs one.
  for (Node_t* n = list->head; n->next; n = n->next) ObjectHead_Render(reinterpret_cast<ObjectHead*>(n));
}

}  // namespace

void Scene_Render(Scene* scene) {
  Scene_UpdateCam(scene);
  glMatrixMode(kGLProjection);
  glLoadMatrixf(Varnis_PerspMtx.m);
  glMatrixMode(kGLModelView);
  glLoadMatrixf(Varnis_WorldToCamMtx.m);
  Varnis_vScreenW = (f32)scene->vpW;
  Varnis_vScreenH = (f32)scene->vpH;

  glEnable(kGLCullFace);
  // A setup hook replaces the default depth state entirely, so a hook that wants depth testing has
  // to set it up itself.
  if (Scene::vpSceneRenderSetupFunc) {
    Scene::vpSceneRenderSetupFunc(scene);
  } else {
    glEnable(kGLDepthTest);
    glDepthMask(1);
    glDepthFunc(3);
  }
  glAlphaFunc(4, 0.5f);
  glDisable(kGLAlphaTest);
  glTexEnvi(0, 0, 0);

  if (scene->flags & kSceneFog) {
    glFogfv(21, scene->fogColor);
    glFogf(18, scene->fogStart);
    glFogf(19, scene->fogEnd);
    glFogi(20, 1);
    glEnable(kGLFog);
  } else {
    glDisable(kGLFog);
  }

  Scene_LightSetup(scene);
  RenderObjects(&scene->objectsA);
  RenderObjects(&scene->objectsB);
  glDisable(kGLLighting);

  for (Node_t* n = scene->callbacks.head; n->next;) {
    Node_t* next = n->next;  // a callback may remove itself
    SceneCallback* cb = reinterpret_cast<SceneCallback*>(n);
    cb->func(scene, cb->user);
    n = next;
  }

  if (scene->flags & kSceneOverlay) DrawOverlay(scene);
}

void Scene_LightSetup(Scene* scene) {
  static const f32 kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  static const f32 kBlack[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  static const f32 kShininess[4] = {10.0f, 0.0f, 0.0f, 0.0f};
  glMaterialfv(3, 0, kWhite);
  glMaterialfv(3, 1, kWhite);
  glMaterialfv(3, 2, kWhite);
  glMaterialfv(3, 0x100, kBlack);
  glMaterialfv(3, 0x102, kShininess);
  const f32 k = scene->ambientIntensity;
  // The intensity scales the colour and is also the fourth component: colour 0.8, 0.4, 0.2 with
  // intensity 0.5 gives 0.4, 0.2, 0.1, 0.5.
  const f32 ambient[4] = {scene->ambient[0] * k, scene->ambient[1] * k, scene->ambient[2] * k, k};
  glLightModelfv(15, ambient);
  // Through the integer setter: the float one takes any name as the ambient colour.
  glLightModeli(13, 0);
  glLightModeli(14, 0);
  glDisable(kGLLighting);
}
