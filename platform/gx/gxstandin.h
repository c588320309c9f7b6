// Graphics stand-in controls and views that the console library itself does not have: the
// rasterising switch, the winding that faces the viewer, frame-buffer access and the call recorder.
#pragma once
#include <string>
#include <vector>

#include "core/types.h"

constexpr int kGXEfbWidth = 640;
constexpr int kGXEfbHeight = 480;

// Puts every GX state back to its power-on value and clears the frame buffer (tests).
void GXStandIn_Reset();

// Rasterising on (default) or off: off, primitives are taken and dropped (headless runs that need
// no picture); copies and clears still work.
void GXStandIn_SetRasterEnabled(bool on);
bool GXStandIn_IsRasterEnabled();

// Which screen-space winding (y down) is front-facing for the cull modes. Default: clockwise.
void GXStandIn_SetFrontFaceClockwise(bool clockwise);

// Embedded frame buffer. Colours are packed r | g << 8 | b << 16 | a << 24; alpha reads 255
// (the pixel format keeps no alpha).
u32 GXStandIn_PeekColor(int x, int y);
u32 GXStandIn_PeekZ(int x, int y);
// Every pixel's colour (as PeekColor reads it) and depth, row by row from the top left, into
// kGXEfbWidth x kGXEfbHeight values each (either may be null): one call for a whole frame.
void GXStandIn_ReadFrame(u32* colours, u32* depths);
void GXStandIn_PokeColor(int x, int y, u32 rgba);
void GXStandIn_PokeZ(int x, int y, u32 z);
// On: every display copy folds the frame's colours (red, green and blue of every pixel) into a
// hash, FNV-1a over the copies since it was switched on, so that two runs can show that a change
// of the rasteriser left every frame's pixels as they were. Switching it on starts the hash anew.
void GXStandIn_SetFrameHash(bool on);
u64 GXStandIn_FrameHash();

// The rasteriser's pixel loops are built for the baseline processor and again for one with AVX2,
// which is used where present. On: the baseline loops are used on any processor (tests compare them).
void GXStandIn_SetBaselinePixelLoops(bool on);

// Texture copies to RGBA8, IA8, I8 and Z8 from an even column within the frame take their whole
// tiles through vector loops (filtered and halved alike), unfiltered RGBA8 at full size with AVX2
// where present; the same bytes as pixel by pixel. Off: every texel pixel by pixel, or the
// baseline loops in place of AVX2 (tests compare them).
void GXStandIn_SetFastTextureCopies(bool on);
void GXStandIn_SetTextureCopyAvx2(bool on);

// Combiner programs the rasteriser recognises (the palettised modulate of two palettes, the YUV
// conversion of three planes) and intensity maps sampled through one coordinate are drawn through
// faster loops with the same pixels. Off: every program takes the general loop (tests
// compare them).
void GXStandIn_SetProgramShortcuts(bool on);
// A one-stage preset over a texture whose texels are all one (a blank texture for a flat fill)
// gives one colour wherever the rasterised colour is one: such triangles are drawn untextured in
// that colour, the same pixels. Off: they are textured as any (tests compare them).
void GXStandIn_SetFlatTexels(bool on);
// A rasterised colour that varies over a triangle by less than the loops' rounding (in perspective,
// a colour alike at the corners) is drawn as one colour, and an alpha test that every pixel of a
// triangle passes is left out: the same pixels. Off: neither (tests compare them).
void GXStandIn_SetSteadyColours(bool on);
// A one-stage preset modulating a texture by white (255 in every channel, alpha too: a sky, a
// mesh without lighting) gives the texels as they are, (t x 255) / 255 rounded being t: such
// triangles take the preset as replace, the same pixels. Off: they are modulated (tests compare
// them).
void GXStandIn_SetWhiteModulation(bool on);
// An untextured triangle of one colour blended by its alpha over the frame (one minus it), with
// neither depth, fog nor an alpha test (a dimmed panel), is blended in whole numbers as the
// textured overlay's loops blend, the same pixels as the float blend. Off: it takes the general
// loop (tests compare them).
void GXStandIn_SetFlatBlending(bool on);

// A backdrop (textured, with neither a depth test nor a depth update, nor blending: a sky) drawn
// over a frame just cleared is held back and drawn when anything first reads the frame's colours,
// only over the pixels that nothing wrote since: the same pixels, most of the sky's not drawn. On
// one rasterising thread with the AVX2 loops. Off: drawn at once (tests compare them).
void GXStandIn_SetLateBackdrop(bool on);
// Triangles of backdrops held back so far (counted as they are held).
u64 GXStandIn_HeldBackdropTriangles();

// Vertices are transformed, lit and projected four at a time in the lanes of vectors (the same
// values as one at a time). Off: one at a time (tests compare them).
void GXStandIn_SetVertexLanes(bool on);

// Rasterising threads (1 to 8): 1, the default, draws every triangle at once on the calling
// thread; more queue the triangles for as many worker threads, each drawing a band of the screen's
// rows first (the bands set again at each display copy from the time each took) and then rows of
// the others' bands that are left behind; the calling thread draws such rows too while it waits
// for the workers. The pictures are the same whatever the count. A change waits for the queued
// triangles first.
void GXStandIn_SetRasterThreads(int threads);
int GXStandIn_RasterThreads();

// Where the time of the rasterising threads went, since the last call (or since the threads were
// set): the calling thread's waits for the workers (at syncs, drawing rows left behind among them,
// and for parts of a shared job), and each worker's time drawing (its own band's rows or others')
// and waiting for something to draw, its band of the screen's rows, and
// the processor time its thread was given (less than drawing and waiting together where the
// machine ran other work on its core). With one thread there are no workers and no waits. Waits
// for the queued triangles first.
constexpr int kGXMaxRasterWorkers = 8;
struct GXRasterTimes {
  double seconds;      // since the last call
  double mainWaiting;  // the calling thread waiting for the workers (drawing rows left behind among them)
  int workers;
  double drawing[kGXMaxRasterWorkers], waiting[kGXMaxRasterWorkers], processor[kGXMaxRasterWorkers];
  int row0[kGXMaxRasterWorkers], row1[kGXMaxRasterWorkers];  // the band: rows row0 to row1 - 1
};
GXRasterTimes GXStandIn_TakeRasterTimes();

// On: the arrays of the whole primitives handed over next (GXStandIn_DrawIndexed) are a mesh's
// own, whose contents change only through a store from the data cache or a device's write (see
// OSStandIn_MemoryWritten). Their transformed vertices are then kept and drawn from again while
// everything they were made from stays as it was (the matrices, the projection, the viewport, the
// colour channels and lights, the texture-coordinate generator); those not drawn for a frame are
// dropped (the frames made with rasterising off do not count). Off by default and after
// GXStandIn_Reset.
void GXStandIn_SetStaticArrays(bool on);

// A whole primitive handed over at once by a caller that holds its vertices in the arrays
// registered with GXSetArray: the same as GXBegin(primitive, format, count), then for each vertex i
// the writes the vertex descriptor asks for, where every indexed attribute takes the index
// indices[i] (or (first + i) modulo 65,536 without indices) and a direct colour takes `rgba`
// (r | g << 8 | b << 16 | a << 24), then GXEnd. The recorder keeps the same records as for those
// calls. Only descriptors of 16-bit indices and direct colours are taken: for any other, nothing is
// done and false is returned, for the caller to send the writes one by one.
bool GXStandIn_DrawIndexed(u32 primitive, u32 format, u16 count, const u16* indices, u32 first, u32 rgba);

// Number of primitives and triangles that reached the rasteriser since the last reset.
u64 GXStandIn_TriangleCount();

// Number of vertices transformed since the last reset: those drawn from the vertices kept of static
// arrays (GXStandIn_SetStaticArrays) are not counted.
u64 GXStandIn_VerticesTransformed();

// Number of times the texture cache decoded a texture image since the last reset.
u64 GXStandIn_TextureDecodeCount();
// A texture of width x height expected to be decoded in some frame later (a copy of the whole
// frame): host memory for its decoded texels is set aside and mapped now, so that frame does
// not map it page by page. Kept across GXStandIn_Reset.
void GXStandIn_ReserveDecodedTexture(int width, int height);

// A decoded texture is decoded again only when new contents of its image reach memory as the
// texture unit sees it: a data-cache store (DCFlushRange, DCStoreRange), a device's write (a disc
// read) or a texture copy. The check, on by default in builds with assertions, also hashes each
// image once in every frame it is used and reports (once an image) a change made without a store,
// which is drawn as it was, as on the console. The bytes it hashed and the changes it found since
// the last reset, which puts the check back to its default.
void GXStandIn_SetTextureStoreCheck(bool on);
u64 GXStandIn_TextureBytesHashed();
u64 GXStandIn_UnstoredTextureChanges();

// Call recorder: while on, every GX call is kept as its name and its arguments as text, such as
// "GXSetZMode" and "1, 3, 0". Per-vertex writes are kept only when asked for.
struct GXCallRecord {
  const char* name;
  std::string args;
  std::string Text() const { return std::string(name) + "(" + args + ")"; }
};
// With primitives, every primitive whose vertices are all sent is kept as one more record,
// "GXPrimitive", whose arguments are the primitive code, the vertex count and each vertex as
// sent (before any transform): "0x98, 2: 1 2 0 / 0 1 / 0xFF8000FF; 3 4 0 / 1 1 / 0xFF8000FF",
// each vertex its position, its first texture coordinate and its first colour as RGBA.
void GXRecord_Start(bool withVertices = false, bool withPrimitives = false);
void GXRecord_Stop();
void GXRecord_Clear();
const std::vector<GXCallRecord>& GXRecord_Calls();
// Every call as "Name(args)".
std::vector<std::string> GXRecord_Texts();
// How many recorded calls have this name.
int GXRecord_Count(const char* name);

// Decodes a texture in the console's tiled layout into width x height RGBA texels (packed as
// above), top row first; colour-index formats use `tlut` (big-endian entries of tlutFormat).
bool GXStandIn_DecodeTexture(const void* image, int width, int height, u32 format, u32* out, const void* tlut = nullptr,
                             u32 tlutFormat = 0, u32 tlutEntries = 256);
