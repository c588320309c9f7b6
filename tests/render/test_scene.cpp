// The renderer core: camera globals, the vertex heap, the scene record, its scene graph and the
// scene's frame.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "render/cameractrl.h"
#include "render/object.h"
#include "render/scene.h"
#include "render/varnis.h"
#include "render/vtxheap.h"
#include "tests/render/glfixture.h"

namespace {

// Drives a scene through its camera, update, render and flush calls, then reads the outcome from
// the Varnis camera globals, the __gl state, the recorded calls or the pixels. SceneTest makes one
// scene per test. The graph tests hang TestObj nodes into its lists, and their callbacks append to
// gEvents, so the order of the strings is the order of the walk. VtxHeapTest needs no scene: it
// works on the shared Varnis_VtxHeap, which both tests that allocate from it set up first.
f32 Dist(const V_t& a, const V_t& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Half width and half height of a frustum's far rectangle, from the corners its planes keep.
void HalfExtents(const Frustum& f, f32* w, f32* h) {
  *w = 0.5f * Dist(f.planes[1].corner, f.planes[2].corner);  // A to B
  *h = 0.5f * Dist(f.planes[2].corner, f.planes[3].corner);  // B to C
}

void ExpectV(const V_t& v, f32 x, f32 y, f32 z, f32 tol = 1e-3f) {
  EXPECT_NEAR(v.x, x, tol);
  EXPECT_NEAR(v.y, y, tol);
  EXPECT_NEAR(v.z, z, tol);
}

class SceneTest : public GLFixture {
 protected:
  void SetUp() override {
    GLFixture::SetUp();
    mScene = Scene_New(nullptr);
    ASSERT_NE(mScene, nullptr);
  }
  void TearDown() override {
    // TearDown also runs when the assertion in SetUp failed, and then there is no scene to delete.
    if (mScene) Scene_Delete(mScene);
    GLFixture::TearDown();
  }
  Scene* mScene = nullptr;
};

TEST_F(SceneTest, DefaultsAndTheCameraGlobals) {
  EXPECT_EQ(mScene->flags, 0x700u);
  EXPECT_EQ(mScene->vpW, 640);
  EXPECT_EQ(mScene->vpH, 480);
  EXPECT_FLOAT_EQ(mScene->cullDistance, 300.0f);
  EXPECT_EQ(mScene->camera, nullptr);
  EXPECT_TRUE(List_IsEmpty(&mScene->objectsA));
  EXPECT_TRUE(List_IsEmpty(&mScene->callbacks));

  // The plain product of the angles.
  EXPECT_NEAR(Varnis_CamFovX, 46.02f, 0.005f);
  EXPECT_FLOAT_EQ(Varnis_CamFovY, 34.516f);
  // The own camera: 100 units from the origin, a quarter turn from vertical, at -pi/4 about y.
  ExpectV(Varnis_CamEye, -50.0f, 70.7107f, 50.0f);
  ExpectV(Varnis_CamLook, 0, 0, 0);
  ExpectV(V_t{Varnis_CamToWorldMtx.m[12], Varnis_CamToWorldMtx.m[13], Varnis_CamToWorldMtx.m[14]}, -50.0f, 70.7107f,
          50.0f);
  EXPECT_FLOAT_EQ(Varnis_PerspMtx.m[14], -1.0f);

  f32 sw, sh, cw, ch;
  HalfExtents(Varnis_ScreenFrustum, &sw, &sh);
  HalfExtents(Varnis_ClipFrustum, &cw, &ch);
  // The far rectangle lies at the cull distance of 300, so its half width is 300 x tan(23.01
  // degrees), about 127.4, and its half height about 93.2. The factor 0.017453292 turns degrees
  // into radians.
  EXPECT_NEAR(sw, 300.0f * std::tan(0.5f * 0.017453292f * Varnis_CamFovX), 0.01f);
  EXPECT_NEAR(sh, 300.0f * std::tan(0.5f * 0.017453292f * 34.516f), 0.01f);
  // The clip frustum is wider than the screen's by these factors, measured on the far rectangles
  // and not on the angles.
  EXPECT_NEAR(cw / sw, 2.55f, 1e-4f);
  EXPECT_NEAR(ch / sh, 3.4f, 1e-4f);

  // The eye sees the look point.
  Sphere s = {V_t{0, 0, 0}, 1.0f};
  EXPECT_EQ(Frustum_x_Sphere(&Varnis_ScreenFrustum, &s), 1);
}

TEST_F(SceneTest, NullCameraMeansTheScenesOwn) {
  Cam other;
  // Cam_Init takes the look point; the eye starts 1000 units above it, hence y = 1006 below.
  Cam_Init(&other, 5, 6, 7);
  Scene_SetCamera(mScene, &other);
  ExpectV(Varnis_CamLook, 5, 6, 7);
  ExpectV(Varnis_CamEye, 5, 1006, 7);
  // The globals follow at once, without a render in between.
  Scene_SetCamera(mScene, nullptr);
  ExpectV(Varnis_CamLook, 0, 0, 0);
  ExpectV(Varnis_CamEye, -50.0f, 70.7107f, 50.0f);

  // Creating a scene also loads its camera into the globals, in place of those of mScene. The
  // scene keeps only the pointer, so the camera must outlive it.
  Scene* second = Scene_New(&other);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->camera, &other);
  ExpectV(Varnis_CamLook, 5, 6, 7);
  Scene_Delete(second);
}

// ---- Scene graph ----------------------------------------------------------------------------

std::vector<std::string> gEvents;

struct TestObj {
  // Must stay the first member: the callbacks get the address of the head and cast it back to
  // TestObj, and OnDelete frees that same address.
  ObjectHead head;
  const char* name;
  bool deleteSelf;
};

void OnUpdate(ObjectHead* o) {
  TestObj* t = reinterpret_cast<TestObj*>(o);
  gEvents.push_back(std::string("update ") + t->name);
  if (t->deleteSelf) {
    // During the node's own update this only sets kObjDeathRequested and returns, which is why o
    // and t may still be read below. Outside an update the same call kills the node at once.
    ObjectHead_Delete(o);
    // Still alive inside its callback.
    gEvents.push_back(std::string(t->name) + (o->flags & kObjDeathRequested ? " asked" : " gone"));
  }
}
// A node with an onDelete has to free its memory here; one without is freed by the kill itself.
// The name is read before the memory goes.
void OnDelete(ObjectHead* o) {
  gEvents.push_back(std::string("delete ") + reinterpret_cast<TestObj*>(o)->name);
  Mem_Free(o);
}
// Logs the depth of the modelview stack as well, which shows whether the node pushed a matrix of
// its own.
void OnRender(ObjectHead* o) {
  gEvents.push_back(std::string("render ") + reinterpret_cast<TestObj*>(o)->name + " " +
                    std::to_string(__gl.matrix.modelview->top));
}

ObjectHead* NewObj(const char* name, List_t* parent, u16 flags = kObjVisible | kObjDrawChildren) {
  TestObj* t = static_cast<TestObj*>(_Mem_Alloc(sizeof(TestObj)));
  // Clears everything not set below, such as block, components and deleteSelf; a stray pointer
  // there would be followed when the node dies.
  std::memset(t, 0, sizeof(*t));
  t->name = name;
  ObjectHead* o = &t->head;
  o->flags = flags;
  o->update = OnUpdate;
  o->onDelete = OnDelete;
  o->render = OnRender;
  o->rot = Q_t{0, 0, 0, 1};
  // The child list must be initialised before a node can be added to it. Adding at the tail below
  // keeps siblings in the order of their creation.
  List_Init(&o->children);
  List_AddTail(parent, &o->links);
  return o;
}

TEST_F(SceneTest, SceneGraphUpdatesDepthFirstAndDiesAfterItsCallback) {
  // The log is a global and may still hold the events of an earlier test.
  gEvents.clear();
  ObjectHead* a = NewObj("a", &mScene->objectsA);
  ObjectHead* a1 = NewObj("a1", &a->children);
  NewObj("a1x", &a1->children);
  NewObj("a2", &a->children);
  NewObj("b", &mScene->objectsB);
  Scene_Update(mScene, 0.25f);
  // A parent comes before its children, a child's whole branch before the next sibling, and list A
  // before list B.
  EXPECT_EQ(gEvents, (std::vector<std::string>{"update a", "update a1", "update a1x", "update a2", "update b"}));
  EXPECT_FLOAT_EQ(a1->dt, 0.25f);
  EXPECT_FLOAT_EQ(mScene->dt, 0.25f);

  // a1 asks for its death: it dies after its callback, with its child, which is not updated.
  gEvents.clear();
  reinterpret_cast<TestObj*>(a1)->deleteSelf = true;
  // Gives the dying node a block and two linked components, one with data and one with a null
  // pointer, so that its death has to cope with both.
  a1->block = _Mem_Alloc(40);
  a1->components = static_cast<ComponentList*>(_Mem_Alloc(sizeof(ComponentList)));
  ComponentListNode* c0 = static_cast<ComponentListNode*>(_Mem_Alloc(sizeof(ComponentListNode)));
  ComponentListNode* c1 = static_cast<ComponentListNode*>(_Mem_Alloc(sizeof(ComponentListNode)));
  *c0 = ComponentListNode{{&c1->links, nullptr}, _Mem_Alloc(16)};
  *c1 = ComponentListNode{{nullptr, &c0->links}, nullptr};
  a1->components->first = c0;
  Scene_Update(mScene, 0.5f);
  // The child a1x dies before its parent and without an update. The walk then goes on to a2, so
  // the next sibling is found although a1 has been freed.
  EXPECT_EQ(gEvents, (std::vector<std::string>{"update a", "update a1", "a1 asked", "delete a1x", "delete a1",
                                               "update a2", "update b"}));

  // Deleted outside its update, a node dies at once; the flush deletes the rest.
  gEvents.clear();
  // No update is running, so the death is immediate, children first. Node a1 is already gone, and
  // b is in the other list and stays for the flush.
  ObjectHead_Delete(a);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"delete a2", "delete a"}));
  gEvents.clear();
  Scene_Flush(mScene);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"delete b"}));
  EXPECT_TRUE(List_IsEmpty(&mScene->objectsA));
  EXPECT_TRUE(List_IsEmpty(&mScene->objectsB));
}

TEST_F(SceneTest, LocalMatrixIsRebuiltOnlyWhereItIsNotCurrent) {
  ObjectHead* o = NewObj("o", &mScene->objectsA);
  o->update = nullptr;
  o->pos = V_t{1, 2, 3};
  o->rot = Q_t{0, 0, 0, 1};
  // Both flags are clear in a new node, so this builds the whole matrix and sets them.
  ObjectHead_UpdateMtx(o);
  EXPECT_EQ(o->flags & (kObjTransCurrent | kObjRotCurrent), kObjTransCurrent | kObjRotCurrent);
  EXPECT_FLOAT_EQ(o->mtx.m[0], 1.0f);
  EXPECT_FLOAT_EQ(o->mtx.m[13], 2.0f);

  // Both current: nothing changes.
  o->pos = V_t{7, 8, 9};
  ObjectHead_UpdateMtx(o);
  EXPECT_FLOAT_EQ(o->mtx.m[12], 1.0f);
  // Rotation current: the translation only.
  o->flags &= (u16)~kObjTransCurrent;
  // Taken over, this half turn about y would make element 0 equal to 1 - 2 x 1 = -1; the 1
  // expected below shows that the rotation part was left alone.
  o->rot = Q_t{0, 1, 0, 0};  // half a turn, not taken
  ObjectHead_UpdateMtx(o);
  EXPECT_FLOAT_EQ(o->mtx.m[12], 7.0f);
  EXPECT_FLOAT_EQ(o->mtx.m[0], 1.0f);
  // Neither: the whole matrix.
  o->flags &= (u16) ~(kObjTransCurrent | kObjRotCurrent);
  ObjectHead_UpdateMtx(o);
  EXPECT_NEAR(o->mtx.m[0], -1.0f, 1e-6f);
  EXPECT_FLOAT_EQ(o->mtx.m[14], 9.0f);
}

TEST_F(SceneTest, RenderWalksVisibleNodesThroughTheMatrixStack) {
  gEvents.clear();
  ObjectHead* a = NewObj("a", &mScene->objectsA);
  // With kObjNoMatrix the node pushes nothing and draws at its parent's depth.
  ObjectHead* a1 = NewObj("a1", &a->children, kObjVisible | kObjDrawChildren | kObjNoMatrix);
  NewObj("a1x", &a1->children);
  NewObj("hidden", &a->children, 0);
  ObjectHead* b = NewObj("b", &mScene->objectsB, kObjVisible);  // children not drawn
  NewObj("b1", &b->children);
  Scene_AddCallback(
      mScene, [](Scene*, void* user) { gEvents.push_back(static_cast<const char*>(user)); }, (void*)"callback 1");
  Scene_AddCallback(
      mScene, [](Scene*, void* user) { gEvents.push_back(static_cast<const char*>(user)); }, (void*)"callback 2");
  Scene_Render(mScene);
  // Node a draws at depth 1, a1 stays there, and a1x pushes to 2; b is back at 1, so the pushes of
  // the first branch were undone. The callbacks run after both lists, in the order they were
  // added.
  EXPECT_EQ(gEvents, (std::vector<std::string>{"render a 1", "render a1 1", "render a1x 2", "render b 1", "callback 1",
                                               "callback 2"}));
  EXPECT_EQ(__gl.matrix.modelview->top, 0);
}

// ---- The frame's base state ----------------------------------------------------------------

TEST_F(SceneTest, RenderLeavesTheFramesBaseState) {
  // Sets these states to the opposite of what the render should leave, so that one it forgot would
  // show.
  glDisable(kGLCullFace);
  glDepthFunc(1);
  glDepthMask(0);
  glEnable(kGLAlphaTest);
  glEnable(kGLFog);
  Scene_SetViewport(mScene, 0, 0, 320, 240);
  Scene_Render(mScene);
  EXPECT_FLOAT_EQ(Varnis_vScreenW, 320.0f);
  EXPECT_FLOAT_EQ(Varnis_vScreenH, 240.0f);
  EXPECT_EQ(glIsEnabled(kGLCullFace), 1);
  EXPECT_EQ(glIsEnabled(kGLDepthTest), 1);
  EXPECT_EQ(__gl.depth.func, 3u);
  EXPECT_EQ(__gl.depth.writeEnabled, 1);
  EXPECT_EQ(__gl.alphaTest.func, 4u);
  EXPECT_EQ(__gl.alphaTest.ref, 127);
  EXPECT_EQ(glIsEnabled(kGLAlphaTest), 0);
  EXPECT_EQ(glIsEnabled(kGLFog), 0);
  EXPECT_EQ(glIsEnabled(kGLLighting), 0);
  EXPECT_EQ(__gl.texturing.stages[0].combineMode, (u32)TEV_MODULATE);
  EXPECT_EQ(__gl.lighting.ambient.r, 51);
  EXPECT_EQ(__gl.lighting.ambient.a, 255);
  EXPECT_EQ(__gl.matrix.mode, kGLModelView);
  EXPECT_EQ(__gl.matrix.projKind, (u32)GX_PROJ_PERSPECTIVE);

  // Scene fog.
  mScene->flags |= kSceneFog;
  Calls();
  Scene_Render(mScene);
  EXPECT_EQ(glIsEnabled(kGLFog), 1);
  EXPECT_EQ(__gl.fog.type, 2u);
  EXPECT_FLOAT_EQ(__gl.fog.start, 20.0f);
  EXPECT_FLOAT_EQ(__gl.fog.end, 300.0f);
  EXPECT_EQ(__gl.fog.color.g, 210);
  EXPECT_EQ(__gl.fog.color.b, 139);  // 0.5490196 x 255 truncated
  bool fogWritten = false;
  // rfind with position 0 can match only at the start of the string, which makes this a prefix
  // test; the remaining arguments are left open.
  for (const std::string& c : Calls()) fogWritten |= c.rfind("GXSetFog(2, 20, 300", 0) == 0;
  EXPECT_TRUE(fogWritten);

  // A set-up function takes the depth state over.
  mScene->flags &= ~kSceneFog;
  glDisable(kGLDepthTest);
  // With a function set, the scene leaves the depth test as it finds it: disabled above, and still
  // disabled afterwards.
  Scene::vpSceneRenderSetupFunc = [](Scene* s) { s->dt = 99.0f; };
  Scene_Render(mScene);
  // The pointer is static and shared by all scenes, so it must be cleared or later tests would
  // call this function too.
  Scene::vpSceneRenderSetupFunc = nullptr;
  EXPECT_FLOAT_EQ(mScene->dt, 99.0f);
  EXPECT_EQ(glIsEnabled(kGLDepthTest), 0);
  EXPECT_EQ(glIsEnabled(kGLFog), 0);
}

TEST_F(SceneTest, OverlayBlendsItsColourOverTheFrame) {
  mScene->flags |= kSceneOverlay;
  // Half-transparent red over black gives 255 x 0.5 = 127.5, hence 127 with a tolerance of 1.
  const f32 red[4] = {1.0f, 0.0f, 0.0f, 0.5f};
  std::memcpy(mScene->overlayColor, red, sizeof(red));
  for (int y = 0; y < 480; y += 60)
    for (int x = 0; x < 640; x += 80) GXStandIn_PokeColor(x, y, 0xFF000000);
  GXStandIn_PokeColor(320, 240, 0xFF000000);
  Scene_Render(mScene);
  // Red is the lowest byte of a pixel; green and blue are the next two and must stay 0.
  const u32 px = GXStandIn_PeekColor(320, 240);
  EXPECT_NEAR((int)(px & 0xFF), 127, 1);
  EXPECT_EQ((px >> 8) & 0xFFFF, 0u);
  // The grid starts at the corner (0, 0) and shows that the overlay covers the whole picture, not
  // just its middle.
  for (int y = 0; y < 480; y += 60)
    for (int x = 0; x < 640; x += 80) EXPECT_NEAR((int)(GXStandIn_PeekColor(x, y) & 0xFF), 127, 1) << x << "," << y;

  EXPECT_EQ(glIsEnabled(kGLBlend), 0);
  EXPECT_EQ(glIsEnabled(kGLDepthTest), 1);
  EXPECT_EQ(glIsEnabled(kGLCullFace), 1);
  EXPECT_EQ(__gl.depth.writeEnabled, 1);
  EXPECT_EQ(__gl.matrix.mode, kGLModelView);
  EXPECT_EQ(__gl.matrix.modelview->top, 0);
  EXPECT_EQ(__gl.matrix.projection->top, 0);
}

TEST_F(SceneTest, FlushStartsTheSceneAfresh) {
  Cam other;
  Cam_Init(&other, 1, 1, 1);
  Scene_SetCamera(mScene, &other);
  Scene_SetViewport(mScene, 10, 20, 320, 240);
  mScene->cullDistance = 400.0f;
  mScene->flags = 0x104;
  // The free size is taken before the callback and the node are allocated, so equality after the
  // flush means that both were given back.
  Heap* heap = Heap_Of(mScene);
  const u32 before = Heap_FreeBytes(heap);
  Scene_AddCallback(
      mScene, [](Scene*, void*) {}, nullptr);
  NewObj("x", &mScene->objectsA)->onDelete = nullptr;  // freed by the kill
  Scene_Flush(mScene);
  EXPECT_EQ(Heap_FreeBytes(heap), before);
  // The scene only lets go of the caller's camera and returns to its own, as the look point at the
  // end confirms.
  EXPECT_EQ(mScene->camera, nullptr);
  EXPECT_EQ(mScene->vpX, 0);
  EXPECT_EQ(mScene->vpW, 640);
  EXPECT_EQ(mScene->vpH, 480);
  EXPECT_FLOAT_EQ(mScene->cullDistance, 300.0f);
  EXPECT_EQ(mScene->flags, 0x700u);
  EXPECT_TRUE(List_IsEmpty(&mScene->callbacks));
  ExpectV(Varnis_CamLook, 0, 0, 0);
}

// ---- Vertex heap ----------------------------------------------------------------------------

class VtxHeapTest : public testing::Test {
 protected:
  void SetUp() override { Mem_InitMainHeaps(); }
  ConsoleCapture mCapture;
};

TEST_F(VtxHeapTest, OpenAllocatesInFourVertexStepsAndZeroesThePadding) {
  u8* base = static_cast<u8*>(Varnis_Open(0x25800));
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(Varnis_pVtxHeapBase, base);
  EXPECT_EQ(Varnis_vVtxHeapSize, 0x25800u);
  EXPECT_EQ(Varnis_VtxHeap.spare, 0u);
  // Fills the heap with a value other than 0, so that zeroed padding can be told from bytes nobody
  // wrote.
  std::memset(base, 0xFF, 0x25800);

  V_t* p = nullptr;
  // The second argument is the alignment as a power of two: 3 means 8 bytes, and 5 further down
  // means 32. Five vertices of 12 bytes are rounded up to eight, so 96 bytes are taken: 60 for the
  // caller and 36 of zeroed padding.
  VtxHeap_AllocV(5, 3, &p);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
  EXPECT_EQ(Varnis_VtxHeap.current - reinterpret_cast<u8*>(p), 96);
  const u8* bytes = reinterpret_cast<const u8*>(p);
  for (int i = 0; i < 60; ++i) ASSERT_EQ(bytes[i], 0xFF) << i;  // the five asked for are the caller's
  for (int i = 60; i < 96; ++i) ASSERT_EQ(bytes[i], 0) << i;
  Varnis_Update(0.02f);  // no rewind per frame
  V_t* q = nullptr;
  VtxHeap_AllocV(4, 5, &q);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % 32, 0u);
  EXPECT_GE(reinterpret_cast<u8*>(q), bytes + 96);
  Mem_Free(base);
}

TEST_F(VtxHeapTest, EndingExactlyAtTheEndWrapsAndTooLargeIsRefused) {
  // Room for 80 vertices of 12 bytes. Static, because the heap's globals still point here after
  // the test.
  alignas(32) static u8 block[960];
  VtxHeap_Init(block, sizeof(block));
  V_t* p = nullptr;
  VtxHeap_AllocV(76, 0, &p);  // 912 bytes
  EXPECT_EQ(reinterpret_cast<u8*>(p), block);
  // 912 + 48 = 960 is exactly the end, and that already counts as not fitting, so the allocation
  // starts over at the base. The high-water mark keeps the 912 reached before.
  VtxHeap_AllocV(4, 0, &p);  // would end at 960: wraps
  EXPECT_EQ(reinterpret_cast<u8*>(p), block);
  EXPECT_EQ(Varnis_VtxHeap.highWater, block + 912);
  EXPECT_EQ(Varnis_VtxHeap.current, block + 48);
  VtxHeap_AllocV(3, 0, &p);  // 4 vertices fit below the end
  EXPECT_EQ(reinterpret_cast<u8*>(p), block + 48);

  // 80 x 12 = 960 also ends exactly at the end, but after the wrap it is allowed; otherwise no
  // request could use the whole heap.
  VtxHeap_AllocV(80, 0, &p);  // the whole heap, after a wrap
  EXPECT_EQ(reinterpret_cast<u8*>(p), block);
  EXPECT_FALSE(mCapture.Contains("VtxHeap_AllocV"));
  // A refused request gives null and leaves the current position at 960, where the previous one
  // put it.
  VtxHeap_AllocV(81, 0, &p);  // 84 vertices: more than the heap
  EXPECT_EQ(p, nullptr);
  EXPECT_TRUE(mCapture.Contains("VtxHeap_AllocV"));
  EXPECT_EQ(Varnis_VtxHeap.current, block + 960);
  // Rounding this count up to a multiple of four overflows 32 bits and gives 0, which would look
  // like a request that fits; it must be refused as well.
  VtxHeap_AllocV(0xFFFFFFFFu, 0, &p);
  EXPECT_EQ(p, nullptr);
  VtxHeap_AllocV(4, 0, &p);
  EXPECT_EQ(reinterpret_cast<u8*>(p), block);
}

TEST_F(VtxHeapTest, ConstructorsGiveNullOnAnExhaustedHeap) {
  Heap* tiny = Heap_NewInMem1(1024, "tiny scene", 3);
  ASSERT_NE(tiny, nullptr);
  Mem_SetHeap(tiny);
  // Uses up the heap in steps of 8 bytes until an allocation fails. 200 x 8 = 1600 is more than
  // its 1024 bytes, so the failure comes before the loop's limit.
  for (int i = 0; i < 200 && _Mem_Alloc(8); ++i) {
  }
  EXPECT_EQ(Scene_New(nullptr), nullptr);
  EXPECT_EQ(Cam_New(0, 0, 0), nullptr);
  EXPECT_EQ(CamCtrl_New(nullptr, nullptr), nullptr);
  // Goes back to the default heap before the tiny one is deleted, so that later allocations don't
  // use a heap that is gone.
  Mem_SetHeap(nullptr);
  Heap_Delete(tiny);
}

}  // namespace
