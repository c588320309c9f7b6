/*
 * Keeps the dynamic lights in a spatial grid on a heap of their own and picks the three strongest
 * for a position. SetLightState runs the search: ChooseLights visits the surrounding cells, each
 * light found is weighted by distance, and Consider keeps the best in a small work record. The
 * grid finds a light by its stored position, so a registered light must be moved through
 * UpdateLight.
 */
#include "render/lightmgr.h"

#include <new>

#include "core/guest.h"
#include "platform/os/os.h"
#include "render/lightstate.h"

ActiveLights* gpActiveLights = nullptr;
f32 global_ambient[4] = {0, 0, 0, 0};

namespace {

constexpr f32 kCellSize = 16.0f;

// The nine cells around the query position, in the order they are searched.
constexpr s8 kCells[9][2] = {{1, 1}, {0, 1}, {-1, 1}, {1, 0}, {0, 0}, {-1, 0}, {1, -1}, {0, -1}, {-1, -1}};

V_t PositionOf(const Light* light) { return V_t{light->position[0], light->position[1], light->position[2]}; }

// Height plays no part in choosing cells but does count in the distance here. A light out of reach
// has weight 0 and takes no entry.
void ConsiderLight(HashTab*, u32, void* value, void* user) {
  SortedLightWork* work = static_cast<SortedLightWork*>(user);
  Light* light = static_cast<Light*>(value);
  V_t u = Corvanth::Math::Sub(PositionOf(light), work->position);
  const f32 d = V_Norm(&u);
  const f32 weight = LightMgr::Weight(light, d);
  if (weight <= 0.0f) return;
  LightMgr::Consider(work, SortedLightWork::Entry{d, weight, u, light});
}

}  // namespace

// The parameter w comes first but is stored last, in position[3].
void Light_Init(Light* light, f32 w, f32 x, f32 y, f32 z) {
  light->word = 0;
  light->position[0] = x;
  light->position[1] = y;
  light->position[2] = z;
  light->position[3] = w;
  for (int i = 0; i < 4; ++i) light->ambient[i] = light->diffuse[i] = light->specular[i] = 1.0f;
  light->innerRadius = 5.0f;
  light->outerRadius = 10.0f;
}

void LightMgr::Create(u32 kb) {
  if (gpActiveLights) return;
  const u32 size = kb * 1024u;
  Heap* heap = Heap_NewInMem2(size, "ActiveLights Heap", 3);
  if (!heap) {
    OSReport("LightMgr::Create - no room for the light heap (%u bytes); no dynamic lights\n", size);
    return;
  }
  ActiveLights* set = new (std::nothrow) ActiveLights{size, heap, nullptr, 0};
  if (!set) {
    Heap_Delete(heap);
    return;
  }
  {
    // The scope makes the light heap current while the grid allocates; the set itself is made
    // outside it.
    HeapScope scope(heap);
    set->grid = new (std::nothrow) HashGrid(kCellSize, 64.0f, kCellSize);
  }
  gpActiveLights = set;
}

void LightMgr::Destroy() {
  ActiveLights* set = gpActiveLights;
  if (!set) return;
  // The global is cleared first, then the grid goes while its heap still exists, and the set last
  // because it holds the heap pointer.
  gpActiveLights = nullptr;
  {
    HeapScope scope(set->heap);
    delete set->grid;
  }
  Heap_Delete(set->heap);
  delete set;
}

void LightMgr::AddLight(Light* light) {
  if (!gpActiveLights || !gpActiveLights->grid || !light) return;
  const V_t pos = PositionOf(light);
  HeapScope scope(gpActiveLights->heap);
  // The light's address serves as its id, so adding it again in the same cell uses the same id.
  gpActiveLights->grid->Insert(&pos, toGuest(light), light);
  ++gpActiveLights->numLights;
}

void LightMgr::RemoveLight(Light* light) {
  if (!gpActiveLights || !gpActiveLights->grid || !light) return;
  const V_t pos = PositionOf(light);
  HeapScope scope(gpActiveLights->heap);
  gpActiveLights->grid->Remove(&pos, toGuest(light));
  if (gpActiveLights->numLights) --gpActiveLights->numLights;
}

void LightMgr::UpdateLight(Light* light, const V_t* pos) {
  if (!gpActiveLights || !gpActiveLights->grid || !light) return;
  const V_t from = PositionOf(light);
  {
    HeapScope scope(gpActiveLights->heap);
    // The move needs the old position to find the cell, so it comes before the new coordinates are
    // written.
    gpActiveLights->grid->Move(&from, pos, toGuest(light));
  }
  light->position[0] = pos->x;
  light->position[1] = pos->y;
  light->position[2] = pos->z;
  light->position[3] = 1.0f;
}

// With radii 5 and 10 and diffuse[3] = 1, a distance of 7.5 gives 0.5. The division is reached
// only when d lies between the radii, so the divisor is above 0. Inside the inner radius
// diffuse[3] is not applied.
f32 LightMgr::Weight(const Light* light, f32 d) {
  if (d < light->innerRadius) return 1.0f;
  if (d < light->outerRadius)
    return (1.0f - (d - light->innerRadius) / (light->outerRadius - light->innerRadius)) * light->diffuse[3];
  return 0.0f;
}

void LightMgr::Consider(SortedLightWork* work, const SortedLightWork::Entry& entry) {
  if (work->count < 3) {
    if (entry.weight < work->weakest) {
      work->weakest = entry.weight;
      work->weakestIndex = work->count;
    }
    work->entries[work->count++] = entry;
    return;
  }
  // On a tie the earlier light stays. With weights 0.9, 0.4 and 0.6 held, a 0.5 replaces the 0.4,
  // and the rescan finds the new entry weakest again.
  if (entry.weight <= work->weakest) return;
  work->entries[work->weakestIndex] = entry;
  work->weakestIndex = 0;
  work->weakest = work->entries[0].weight;
  for (u32 i = 1; i < 3; ++i) {
    if (work->entries[i].weight < work->weakest) {
      work->weakest = work->entries[i].weight;
      work->weakestIndex = i;
    }
  }
}

void LightMgr::ChooseLights(SortedLightWork* work, const V_t* pos) {
  // Starts above ordinary weights so that the first light becomes the weakest. The record is
  // filled before the grid test, so without a grid the caller still reads a count of 0.
  work->weakest = 1000.0f;
  work->weakestIndex = 0;
  work->position = *pos;
  work->unused = V_t{0, 0, 0};
  work->count = 0;
  if (!gpActiveLights || !gpActiveLights->grid) return;
  for (const auto& c : kCells) {
    const V_t cell{pos->x + kCellSize * c[0], pos->y, pos->z + kCellSize * c[1]};
    if (HashTab* table = gpActiveLights->grid->FindTable(&cell)) HashTab_Call(table, ConsiderLight, work);
  }
}

void LightMgr::SetLightState(LightState* state, const V_t* pos) {
  // Without a manager the state keeps its previous targets and ambient; with one but no lights
  // near, it is given a count of 0.
  if (!gpActiveLights || !state) return;
  SortedLightWork work;
  ChooseLights(&work, pos);
  state->SetTargets(work.count < 3 ? work.count : 3, work.entries);
  state->SetAmbient(global_ambient);
}
