// The GL-style drawing layer over GX.
//
// The whole render state lives in one record, __gl. Setters compare the new value with the cached
// one and return at once when it is equal; otherwise they store it and write GX only while the
// feature it belongs to is enabled. Enabling a feature writes all of its current parameters, so a
// value changed while the feature was off reaches GX when it is switched on.
//
// Codes (comparison functions, blend factors, cull modes, primitive types, texture formats, fog
// types) are GX's own; only the capability numbers of glEnable and glDisable and the query and
// parameter names are the layer's.
#pragma once
#include "core/qornheap.h"
#include "core/types.h"
#include "platform/gx/gx.h"
#include "render/mtxstack.h"
#include "render/texobj.h"
#include "render/texture.h"
#include "render/texturestage.h"

struct HashTab;

// Bits of the mode word.
constexpr u32 kGLModeFog = 0x80, kGLModeShadowCapture = 0x2000, kGLModeShadowProject = 0x4000, kGLModeTexGen = 0x8000;

// Matrix modes.
constexpr u32 kGLModelView = 0, kGLProjection = 1, kGLTexture = 2;
// The same stacks under the numbers the game passes: 24 projection, 25 modelview.
constexpr u32 kGLProjectionAlt = 24, kGLModelViewAlt = 25;

struct GLState {
  // Heaps: native structures in MEM1, frame buffers in MEM2.
  Heap* heap1;
  Heap* heap2;

  struct AlphaTest {
    u8 enabled;
    u32 func;  // GX comparison
    u8 ref;
    f32 forcedAlpha;  // -1.0: none
    u8 forcedAlphaByte;
  } alphaTest;

  struct Blend {
    u8 enabled;
    u32 mode;  // GX blend mode
    u32 src, dst;
    GXColor stageColor;  // combiner register 2
    u32 logicOp;
    u8 logicOpEnabled;
  } blend;

  struct CameraOffset {
    f32 offset;
    u8 enabled;
  } cameraOffset;

  GXColor clearColor;
  u32 clipMode;

  struct CullFace {
    u8 enabled;
    u32 mode;
  } cullFace;

  struct Depth {
    u8 writeEnabled;
    u8 testEnabled;
    u32 func;
    u8 compBefore;  // depth compare before texturing
  } depth;

  u8 ditherEnabled;

  struct EffectBuffer {
    u32 copyBufferSize;
    void* copyBuffer[2];  // frame copies: texture names 1 and 2
    u8 acquired;          // the frame was grabbed this frame
    u32 technique;
    f32 strength;
    GXColor fadeColor;
    f32 blurAmount;
    u32 blurAlpha;
    s32 blurHistory;  // -1: no previous frame yet
  } effect;

  struct Fog {
    GXColor color;
    u32 type;
    f32 start, end;
    f32 nearZ, farZ;  // from the last perspective projection
  } fog;

  struct Lighting {
    GXColor ambient;
    u8 enabled;
    u32 mask;  // bit n: light n
    GXLightObj lights[8];
  } lighting;

  u8 lineWidth;  // sixths of a pixel

  struct Material {
    GXColor color;
    u8 colorMaterial;
  } material;

  struct Matrix {
    u8 invStale;       // the modelview changed since the normal matrix was made
    u8 normalPending;  // the normal matrix waits to be sent
    u32 mode;
    MatrixStack* current;
    MatrixStack* modelview;
    MatrixStack* projection;
    u32 projKind;  // GX_PROJ_PERSPECTIVE or GX_PROJ_ORTHOGRAPHIC
  } matrix;

  struct FrameBuffer {
    const GXRenderModeObj* renderMode;
    u32 pixelFormat, depthFormat;
    void* xfb;
    u8 copyPending;
    void* fifo;
    GXFifoObj* fifoObj;
  } frameBuffer;

  u8 colorUpdate;
  u8 alphaUpdate;

  struct ShadowSave {
    u32 viewport[4];  // of an open capture
    u32 scissor[4];
    void* rampImage;  // texture 4
    u32 rampBytes;
    void* targetImage;  // texture 3
    u32 targetBytes;
    f32 lightView[16];    // the modelview top at capture start
    f32 rampGen[3][4];    // depth to ramp coordinates
  } shadowSave;

  struct Texturing {
    u8 enabled;
    u8 colorSource;  // 1 current colour, 0 vertex colour
    u32 nameCounter;
    u32 activeUnit;
    u32 tevStages, texCoords;  // of the last flush
    f32 genMtx[9][3][4];       // texture-generation matrices
    f32 normalMtx[3][4];       // inverse transpose of the modelview top
    TextureStage_t stages[3];
    TextureObject_t* bound;
    GXColor paletteMask[2];  // konst colours 0 and 1
    HashTab* names;          // texture name -> TextureObject_t, 512 buckets on "WiiGL1"
    u32 swapSetLoaded;       // the swap-table set GX holds (the tables are shared by the units)
  } texturing;

  struct Rect {
    u32 x, y, w, h;  // y top-down
  };
  struct Scissor {
    u8 enabled;
    Rect rect;
  } scissor;
  Rect viewport;

  struct Vertex {
    u8 color[4];  // current vertex colour
    f32 normal[3];
    f32 texCoord[3][2];
    f32* stagePos;
    f32* stageNrm;
    u8* stageClr;
    f32* stageTex;
    u16 count;
    u32 primitive;
    const void* clientPos;
    const void* clientNrm;
    const void* clientClr;
    const void* clientTex;
    u8 clientBits;  // 1 normal, 2 colour, 4 texture coordinate
    const void* registered[4];
    u8 descBits;  // 128: unknown
  } vertex;

  u8 blackScreen;
  s32 blackCountdown;

  u32 mode;  // kGLMode* bits
};

extern GLState __gl;
// Depth-write override: set by the render bin that forces depth writes, read by mesh drawing.
extern u8 g_bForceDepthWrite;

// ---- Start-up and reset -----------------------------------------------------------------
// Creates the heaps and brings up the frame buffer and every render state. A second call starts
// the layer afresh: the heaps are made anew, and with them everything allocated from them.
void wiiglInit();
// Every state module to its default, written to GX.
void OpenGL_Reset();
// Writes the cached state back to GX after code that drove GX directly.
void wiigl_HomeMenu_Reset();

// ---- Capabilities and queries --------------------------------------------------------------
// The capabilities of glEnable, glDisable and glIsEnabled. Lights are kGLLight0 + 0 to 7; the
// camera offset pushes depths toward the viewer; kGLTexGenS switches generated texture
// coordinates (T, R and Q follow it). kGLTexture2D is also the texture target.
constexpr u32 kGLLight0 = 0, kGLCameraOffset = 9, kGLCullFace = 10, kGLLighting = 12, kGLFog = 16,
              kGLDepthTest = 22, kGLAlphaTest = 26, kGLDither = 29, kGLBlend = 30, kGLLogicOp = 31,
              kGLScissorTest = 33, kGLTexGenS = 36, kGLTexture2D = 40, kGLColorMaterial = 259;
void glEnable(u32 cap);
void glDisable(u32 cap);
u8 glIsEnabled(u32 cap);
void glGetIntegerv(u32 name, int* out);
void glGetFloatv(u32 name, f32* out);

// ---- Render state ---------------------------------------------------------------------------
void glAlphaFunc(u32 func, f32 ref);
// Save and restore the alpha-test enable, function and reference on a stack of four.
void glAlphaTestPushEXT();
void glAlphaTestPopEXT();
void glForceFixedAlphaEXT(f32 a);
f32 glGetFixedAlphaEXT();
void glBlendFunc(u32 src, u32 dst);
void glBlendColorEXT(f32 r, f32 g, f32 b, f32 a);
void glClearColor(f32 r, f32 g, f32 b, f32 a);
void glColorMask(u8 r, u8 g, u8 b, u8 a);
void glClear(u32 mask);
void glCullFace(u32 mode);
void glDepthFunc(u32 func);
void glDepthMask(u8 flag);
void glLineWidth(f32 w);
void glScissor(int x, int y, u32 w, u32 h);
void glViewport(int x, int y, u32 w, u32 h);
// The cached viewport with y bottom-up.
void glViewport4i_Get(int* out);
void glViewport4f_Get(f32* out);
void glForceDepthWriteEXT(u8 on);
u8 doForceDepthWriteEXT();

// ---- Matrices -------------------------------------------------------------------------------
// Matrices passed in are column-major (a Mtx_t as it is); the projection of glLoadMatrixf in
// projection mode is GX's row-major 4 x 4.
void glMatrixMode(u32 mode);
void glLoadIdentity();
void glLoadMatrixf(const f32* m);
void glMultMatrixf(const f32* m);
void glPushMultMatrixf(const f32* m);
void glPushMatrix();
void glPopMatrix();
void glTranslatef(f32 x, f32 y, f32 z);
void glScalef(f32 x, f32 y, f32 z);
// Replaces the projection top, whatever the matrix mode.
void glOrtho(f32 left, f32 right, f32 bottom, f32 top, f32 nearZ, f32 farZ);
// The 640 x 480 screen-space bracket: depth test and fog off inside; does not nest.
void GL_PushOrtho();
void GL_PopOrtho();
void glPolygonOffset(f32 factor, f32 units);

// ---- Fog, lights and material ---------------------------------------------------------------
// Fog: glFogi(20, mode) (1 linear, else the GX fog type itself), glFogf(18 start / 19 end),
// glFogfv(21, colour).
void glFogi(u32 name, u32 value);
void glFogf(u32 name, f32 value);
void glFogfv(u32 name, const f32* v);
// Light n (0-7): name 1 its colour, name 3 its direction, placed far along it through the
// modelview's normal matrix.
void glLightfv(u32 n, u32 name, const f32* v);
// Any name sets the light-model ambient colour.
void glLightModelfv(u32 name, const f32* v);
void glLightModeli(u32 name, s32 value);
// Face 1, name 1: the material colour.
void glMaterialfv(u32 face, u32 name, const f32* v);
// Name 258 (shininess) of faces 1 to 3 reads 0.
void glGetMaterialfv(u32 face, u32 name, f32* out);
void glMaterialf(u32 face, u32 name, f32 value);
void glColorMaterial(u32 face, u32 mode);

// ---- Module internals -----------------------------------------------------------------------
// A float colour or reference times 255, truncated, as its low byte.
u8 _gl_FloatToByte(f32 v);
// The EFB height of the render mode in use (the flip between bottom-up and top-down y).
int _gl_EfbHeight();

void _glAlphaTest_Init();
void _glAlphaTest_Set(u8 on);
u8 _glAlphaTest_IsEnabled();
// The alpha compare as the alpha-test flag has it, and where the depth compare runs.
void _glAlphaTest_Flush();
void _glBlend_Init();
void _glBlend_Set(bool on);
u8 _glBlend_IsEnabled();
void _glLogicOp_Set(bool on);
u8 _glLogicOp_IsEnabled();
// The blend mode as the blending and logic-operation flags have it.
void _glBlend_Flush();
void _glClearColor_Init();
void _glClip_Init();
void _glCullFace_Init();
void _glCullFace_Enable();
void _glCullFace_Disable();
u8 _glCullFace_IsEnabled();
void _glDepthTest_Init();
void _glDepthTest_Enable();
void _glDepthTest_Disable();
u8 _glDepthTest_IsEnabled();
void _glDepthPreTest_Enable();
void _glDepthPreTest_Disable();
void _glDither_Set(u8 on);
u8 _glDither_IsEnabled();
void _glLineWidth_Init();
void _glPointSize_Init();
void _glScissor_Init();
void _glScissor_Update(u8 on);
u8 _glScissor_IsEnabled();
void _glViewport_Init();

void _glMatrix_Init();
void _glCameraOffset_Set(bool on);
u8 _glCameraOffset_IsEnabled();
// Uploads before a draw, in this order.
void _glMatrix_UpdateProjection();
void _glMatrix_UpdateModelViewMtx();
void _glMatrix_UpdateModelViewInv();
void _glMatrix_Normal_UpdateMtx();
void _glMatrix_UpdateTextureMatrix();

// Texturing.
void _glTexturing_Init();
void _glTexturing_Enable();
void _glTexturing_Disable();
u8 _glTexturing_IsEnabled();
void _glTexGen_Enable();
void _glTexGen_Disable();
void _glTexturing_FlushColorVertex();
void _glTexturing_IndirectStagesInit();
void _glTexStageMgr_FlushBlendColor();
void _glTexturing_ColorMaskPalette_Init();
void _glTexStageMgr_FlushColorMask();
// Texture units: the stage colour before a draw, then the per-draw flush of every unit.
void _glTexStageMgr_ApplyVertexColor(u32 unit);
void _glTexStageMgr_ApplyCurrentColor(u32 unit);
void _glTexStageMgr_Flush();
void _glTexStageMgr_FlushTevState(u32 unit);
void glTexGenfv(u32 coord, u32 name, const f32* plane);
void glTexEnvi(u32 target, u32 name, int mode);
void glActiveTexture(u32 unit);
void glClientActiveTexture(u32 unit);

// Vertex arrays and immediate mode.
void _glVertexArray_Init();
void _glVertexArray_Reset();
void _glVertexBuffer_Reset();
void _glVertexFormat_Flush();

// Frame buffer and effects.
void _glEffectBuffer_Init();
// The motion-blur pass of the buffer swap.
void _glEffectBuffer_MotionBlur();

// ---- Immediate mode and vertex arrays ---------------------------------------------------------
// Primitive codes are GX's. Immediate mode collects up to 6,144 vertices per batch (longer
// primitives continue in a new batch) and waits for the graphics processor at glEnd; the array
// draws read the caller's arrays (host order) later, so those must stay unchanged until the frame
// is drawn. Every draw uses vertex format 0.
void glBegin(u32 primitive);
void glBeginEx(u32 primitive, u32, int);
void glVertex3f(f32 x, f32 y, f32 z);
void glVertex3fv(const f32* v);
void glColor4f(f32 r, f32 g, f32 b, f32 a);
void glColor3f(f32 r, f32 g, f32 b);
void glColor4fv(const f32* c);
void glColor4ubv(const u8* c);
// The active texture unit's current coordinate.
void glTexCoord2f(f32 s, f32 t);
void glVertex_V3f_C3f_T2f(f32 x, f32 y, f32 z, f32 r, f32 g, f32 b, f32 s, f32 t);
void glEnd();
void glEndEx();
// type: 0 bytes, 2 shorts, 6 floats.
void glVertexPointer(int size, u32 type, u32 stride, const void* data);
void glNormalPointer(u32 type, u32 stride, const void* data);
void glColorPointer(int size, u32 type, u32 stride, const void* data);
void glTexCoordPointer(int size, u32 type, u32 stride, const void* data);
// 1 normal, 2 colour, 4 texture-coordinate array (0, the vertex array, is always on); 8 stores
// drawn array ranges from the data cache.
constexpr u32 kGLVertexArray = 0, kGLNormalArray = 1, kGLColorArray = 2, kGLTexCoordArray = 4;
void glEnableClientState(u32 cap);
void glDisableClientState(u32 cap);
void glDrawArrays(u32 primitive, int first, u32 count);
void glDrawElements(u32 primitive, u32 count, u32 type, const u16* indices);

// ---- Full-screen effects -------------------------------------------------------------------
// Effect 1: the frame in greyscale, tinted by the current colour, laid over itself with opacity
// = strength. Effect 5: the gel filter. Other values do nothing.
void glFrameBufferEffectExt(int effect);
void glFrameBufferEffectSetStrengthExt(f32 strength);
void glFrameBufferEffectSetFadeColorExt(f32 r, f32 g, f32 b, f32 a);
void glFrameBufferEffectSetTechniqueExt(int technique);
// The previous frame laid over each frame with alpha 232 x amount; 0 switches it off.
void glSetMotionBlurExt(f32 amount);
// Copies the whole frame into texture 1 (bound afterwards).
void glEffectCopyFrameBufferEXT();
// Binds texture 1, copying the frame into it once per frame.
void glEffectAcquireFameBufferEXT();
// Runs at the start of every pre-retrace interrupt with a null argument; null removes it.
void glRegisterFrameCopyFuncEXT(void (*callback)(void*));

// Fog, lighting and material.
void _glFog_Init();
void _glFog_Enable();
void _glFog_Disable();
u8 _glFog_IsEnabled();
void _glLighting_Init();
void _glLighting_Enable();
void _glLighting_Disable();
u8 _glLighting_IsEnabled();
void _glLight_Add(u32 n);
void _glLight_Remove(u32 n);
// The colour and alpha channel controls as the lighting flag and the light mask have them.
void _glLighting_FlushChannels();
void _glMaterial_Init();
void _glColorMaterial_Enable();
void _glColorMaterial_Disable();
u8 _glColorMaterial_IsEnabled();

// Shadow maps: textures 3 and 4 and the capture and projection modes.
void _glShadowMap_Init();
// 1 begins a capture, 2 a projection under mtx, 0 ends either; other modes do nothing.
void glSetShadowMapRenderEXT(u32 mode, const f32* mtx);

// A float colour as bytes into `cached`; false when the bytes are unchanged.
bool _gl_StoreColor(GXColor* cached, const f32* v);
