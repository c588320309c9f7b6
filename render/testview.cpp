// The renderer's test view.
#include "render/testview.h"

#include "platform/os/os.h"
#include "render/gl.h"
#include "render/gltextmgr.h"
#include "render/rendermgr.h"
#include "render/scene.h"
#include "render/texture.h"
#include "render/wiiromfont.h"

namespace {

constexpr int kMaxPasses = 8;
constexpr u32 kTextBin = 16;

struct Pass {
  TestViewPassFn fn;
  void* user;
};
Pass sPasses[kMaxPasses];
int sPassCount = 0;
Scene* sScene = nullptr;  // seen through its own camera; the card is its render callback
bool sCardCovered = false;  // a pass draws the whole screen: no card

// A rectangle in screen space (640 x 480, y up), corners from the top left clockwise, each with
// its colour and texture coordinate.
void Rect(f32 x0, f32 y0, f32 x1, f32 y1, const f32 (*colors)[3]) {
  const f32 corners[4][4] = {{x0, y1, 0, 0}, {x1, y1, 1, 0}, {x1, y0, 1, 1}, {x0, y0, 0, 1}};
  glBegin(GX_PRIM_QUADS);
  for (int i = 0; i < 4; ++i) {
    glVertex_V3f_C3f_T2f(corners[i][0], corners[i][1], 0.0f, colors[i][0], colors[i][1], colors[i][2], corners[i][2],
                         corners[i][3]);
  }
  glEnd();
}

void DrawQuad() {
  static const f32 kCorners[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
  Rect(40.0f, 120.0f, 280.0f, 440.0f, kCorners);
}

// The default texture (8 x 8 texels) shown at 16 times its size, texel for texel.
void DrawDefaultTexture() {
  static const f32 kWhite[4][3] = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
  glEnable(kGLTexture2D);
  glBindTexture(kGLTexture2D, 0);
  glTexParameteri(kGLTexture2D, 43, GX_FILTER_NEAR);
  glTexParameteri(kGLTexture2D, 44, GX_FILTER_NEAR);
  Rect(472.0f, 312.0f, 600.0f, 440.0f, kWhite);
  glDisable(kGLTexture2D);
}

void DrawBorder() {
  glColor3f(1.0f, 1.0f, 1.0f);
  glBegin(GX_PRIM_LINESTRIP);
  glVertex3f(8.0f, 8.0f, 0.0f);
  glVertex3f(632.0f, 8.0f, 0.0f);
  glVertex3f(632.0f, 472.0f, 0.0f);
  glVertex3f(8.0f, 472.0f, 0.0f);
  glVertex3f(8.0f, 8.0f, 0.0f);
  glEnd();
}

void DrawCard() {
  const u8 cull = glIsEnabled(kGLCullFace), blend = glIsEnabled(kGLBlend);
  glDisable(kGLCullFace);
  glDisable(kGLBlend);
  GL_PushOrtho();
  DrawQuad();
  DrawDefaultTexture();
  DrawBorder();
  GL_PopOrtho();
  if (cull) glEnable(kGLCullFace);
  if (blend) glEnable(kGLBlend);

  // The console font draws straight through GX; the layer's state is sent again after it.
  static const char kTitle[] = "ZENDRABO";
  ROMFontPutsEx(40, 40, 0, kTitle, 560, sizeof kTitle - 1);
  wiigl_HomeMenu_Reset();
}

void DrawCardEntry(void*) { DrawCard(); }

// The card is an overlay: it goes to bin 17 and is drawn with the frame's bins, or at once when
// there is no render manager.
void QueueCard() {
  if (RenderMgr_pSingleton)
    RenderObj_AddCB(17, 0, DrawCardEntry, nullptr, nullptr);
  else
    DrawCard();
}

void DrawCardCallback(Scene*, void*) {
  if (!sCardCovered) QueueCard();
}

}  // namespace

void TestView_Start() {
  sPassCount = 0;
  sCardCovered = false;
  if (sScene)
    Scene_Flush(sScene);
  else
    sScene = Scene_New(nullptr);
  if (!sScene || !Scene_AddCallback(sScene, DrawCardCallback, nullptr))
    OSReport("TestView_Start: no memory for the scene; the card is drawn without it\n");
  InitROMFont();
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
}

bool TestView_AddPass(TestViewPassFn fn, void* user) {
  if (!fn || sPassCount == kMaxPasses) return false;
  sPasses[sPassCount++] = Pass{fn, user};
  return true;
}

Scene* TestView_Scene() { return sScene; }

void TestView_CoverCard() { sCardCovered = true; }

void TestView_Render(f32 dt) {
  if (sScene && !List_IsEmpty(&sScene->callbacks)) {
    Scene_SetViewport(sScene, 0, 0, 640, 480);
    Scene_Render(sScene);
  } else {
    QueueCard();
  }
  for (int i = 0; i < sPassCount; ++i) sPasses[i].fn(dt, sPasses[i].user);
}

void TestView_Frame(f32 dt) {
  // In the order of the game's frame: the text pass queued, fog fades, the scene, what the
  // frame queues, the bins.
  if (RenderMgr_pSingleton) RenderObj_AddCB(kTextBin, 2, glTextMgr::Render, nullptr, nullptr);
  RenderMgr_Update(dt);
  TestView_Render(dt);
  RenderMgr_Render();
}
