// Dynamic lights: the lights of light components and weapons in a spatial grid, and the
// choice of the three strongest near a lit object.
#pragma once
#include "core/qornheap.h"
#include "core/qornmath.h"
#include "core/types.h"
#include "render/hashgrid.h"

class LightState;

// Owned by its component or weapon; the grid holds only its address.
struct Light {
  u32 word;
  f32 position[4];  // x, y, z, w
  f32 ambient[4];
  f32 diffuse[4];  // alpha: the light's strength when lights are chosen
  f32 specular[4];
  f32 innerRadius;  // full weight inside
  f32 outerRadius;  // no weight beyond
};

void Light_Init(Light* light, f32 w, f32 x, f32 y, f32 z);

// The lights of the world, on a heap of their own.
struct ActiveLights {
  u32 heapSize;
  Heap* heap;  // "ActiveLights Heap", MEM2
  HashGrid* grid;
  u32 numLights;
};
extern ActiveLights* gpActiveLights;

// The mission's ambient colour (RGBA).
extern f32 global_ambient[4];

// Scratch of one choice of lights.
struct SortedLightWork {
  struct Entry {
    f32 distance;
    f32 weight;
    V_t direction;  // unit, from the query position toward the light
    Light* light;
  };
  f32 weakest;  // weight of the weakest chosen
  u32 weakestIndex;
  V_t position;
  V_t unused;
  u32 count;
  Entry entries[3];
};

class LightMgr {
 public:
  // Makes the set with a heap of kb KiB (nothing when it exists).
  static void Create(u32 kb);
  static void Destroy();
  // Insert, remove (at the light's stored position) or move a light; nothing without a set.
  static void AddLight(Light* light);
  static void RemoveLight(Light* light);
  // Moves the light to pos and stores pos with w = 1.
  static void UpdateLight(Light* light, const V_t* pos);
  // Chooses the state's target lights at pos and gives it the ambient colour.
  static void SetLightState(LightState* state, const V_t* pos);
  static f32* GetAmbientColorPtr() { return global_ambient; }

  // The weight of a light at distance d: 1 inside the inner radius, falling to 0 at the
  // outer one times the strength, 0 beyond.
  static f32 Weight(const Light* light, f32 d);
  // The choice of SetLightState into work (count 0 without a set).
  static void ChooseLights(SortedLightWork* work, const V_t* pos);
  // Offers one light to the choice.
  static void Consider(SortedLightWork* work, const SortedLightWork::Entry& entry);
};
