// Render bins: one ordered list of queued draws, drawn and emptied once a frame.
#pragma once
#include "core/qornmath.h"
#include "core/types.h"

struct Mesh3d;
struct ObjBin;

typedef void (*RenderObjFn)(void* data);
typedef void (*ObjBinHook)(ObjBin* bin);

// One queued draw: a mesh under a world matrix (kind 0) or a callback with its data (kind 1).
struct RenderObj {
  u8 kind;
  u8 spare;   // 0
  u16 flags;  // the caller's flags; 0x2: still drawn in finishing-move mode
  f32 key;    // squared distance from the queued position to the eye; 0 without a position
  union {
    struct {
      Mesh3d* mesh;
      Mtx_t mtx;  // a copy of the world matrix
    } m;
    struct {
      RenderObjFn fn;
      void* data;
    } cb;
  };
};

constexpr u8 kRenderObjMesh = 0, kRenderObjCallback = 1;

// Bin flags.
constexpr u32 kObjBinSorted = 0x1, kObjBinAlwaysHooks = 0x2, kObjBinEnabled = 0x4, kObjBinProjection = 0x8;

struct ObjBin {
  u32 bin;
  u32 flags;
  u32 capacity;
  u32 count;
  u32 maxCount;  // the largest count seen
  RenderObj** objs;
  ObjBinHook pre;
  ObjBinHook post;
  u32 ticks;  // how long the last drawing of the bin took (diagnostics)
};

// A bin with room for `capacity` entries, allocated with its pointer array from the current heap;
// created enabled. Null when the heap is full.
ObjBin* ObjBin_New(u32 bin, u32 capacity, u32 flags, ObjBinHook pre, ObjBinHook post);
// Appends the entry; a full bin drops it. Returns whether it was taken.
bool ObjBin_Add(ObjBin* bin, RenderObj* obj);
// Far to near: larger keys first. The order of equal keys is not defined.
void ObjBin_Sort(ObjBin* bin);
// Draws the bin's entries between its hooks; with finishOnly only the entries flagged 0x2.
void ObjBin_Render(ObjBin* bin, u32 finishOnly);
// When set, told of every entry just before it is drawn (what a frame draws, for the tests).
extern void (*ObjBin_pDrawnHook)(const ObjBin* bin, const RenderObj* obj);
void ObjBin_Flush(ObjBin* bin);
