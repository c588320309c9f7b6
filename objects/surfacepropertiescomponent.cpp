/*
 * Chooses and plays the sound for two surfaces that meet, and gives the world matrix of a grapple
 * point. FromComponentContainer finds the component that speaks for an object;
 * LookupAndPlayCollisionSounds then lets each side search its own sound rows for the other's
 * surface id and sends the result through gPlay. The parameter block may belong to someone else
 * until LoadParams swaps in a private copy. The static factories announce themselves at program
 * start, and their Create registers the types and block layouts.
 */
#include "objects/surfacepropertiescomponent.h"

#include <cstring>
#include <new>

#include "core/crc32.h"
#include "core/guest.h"
#include "core/vector3.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "sound/soundmgr.h"

// Null is set before any constructor runs, so the factory objects further down can store
// themselves here at program start without being overwritten.
SurfacePropertiesComponentFactory* SurfacePropertiesComponentFactory::mpFactory = nullptr;
SurfaceRefComponentFactory* SurfaceRefComponentFactory::mpFactory = nullptr;

namespace {

// The offsets are bytes into the parameter block and need not rise from entry to entry. The 12 in
// the kParamTable entry is the size of one row, three words. LoadParams fills blocks by this table
// and Create registers it, so both see the same layout.
ComponentStructDescEntry gSurfaceTable[SurfacePropertiesComponent::kNumParams] = {
    {0xF0576111, kParamMarker, 0, 0, nullptr, 0}, {0x9E296102, kParamInt, 28, 0, nullptr, 0},
    {0x2901EB63, kParamInt, 32, 0, nullptr, 0},   {0xF0B753C4, kParamInt, 36, 0, nullptr, 0},
    {0x5E172924, kParamInt, 40, 0, nullptr, 0},   {0x2FD4AB25, kParamInt, 44, 0, nullptr, 0},
    {0x6FFEAFF4, kParamInt, 48, 0, nullptr, 0},   {0xF52F49C8, kParamFloat, 52, 0, nullptr, 0},
    {0x0D054473, kParamInt, 56, 0, nullptr, 0},   {0x8CB3373D, kParamInt, 60, 0, nullptr, 0},
    {0x39946666, kParamInt, 72, 0, nullptr, 0},   {0xE358D2BB, kParamFloat, 76, 0, nullptr, 0},
    {0xCD810045, kParamFloat, 80, 0, nullptr, 0}, {0xCB11814B, kParamInt, 84, 0, nullptr, 0},
    {0x1548EF48, kParamInt, 88, 0, nullptr, 0},   {0x5EA3E2C3, kParamFloat, 92, 0, nullptr, 0},
    {0xE68B2DCD, kParamInt, 96, 0, nullptr, 0},   {0x19ECE58E, kParamInt, 100, 0, nullptr, 0},
    {0x8ED1DEEE, kParamInt, 104, 0, nullptr, 0},  {0x07985FC1, kParamInt, 108, 0, nullptr, 0},
    {0x4AB7CA81, kParamInt, 112, 0, nullptr, 0},  {0x910DD990, kParamInt, 116, 0, nullptr, 0},
    {0xA5727B0A, kParamInt, 128, 0, nullptr, 0},  {0xF12306F1, kParamTable, 132, 0, nullptr, 12},
    {0x0F41A206, kParamInt, 120, 0, nullptr, 0},  {0x2E7BB9E3, kParamInt, 64, 0, nullptr, 0},
    {0x8130018A, kParamInt, 68, 0, nullptr, 0},   {0xE9075CF0, kParamInt, 124, 0, nullptr, 0},
};
static_assert(sizeof gSurfaceTable / sizeof gSurfaceTable[0] == SurfacePropertiesComponent::kNumParams);

ComponentStructDescEntry gSurfaceRefTable[] = {
    {SurfaceRefComponent::kKeyArchetype, kParamInt, 0, 0, nullptr, 0},
};

SurfacePropertiesComponentFactory gSurfaceFactory;
SurfaceRefComponentFactory gSurfaceRefFactory;

// Without a sound manager the sound is dropped silently.
void PlayWithSoundMgr(u32 sound, const V_t& position) {
  using Corvanth::Sound::SoundMgrSingleton;
  if (SoundMgrSingleton::IsCreated())
    SoundMgrSingleton::Instance()->Play(Corvanth::Crc32::FromValue(sound), Corvanth::Math::Vector3(position));
}

// Never null, so PlayCollisionSound calls it without a test; SetPlayFn keeps it so by putting this
// default back.
SurfacePropertiesComponent::PlayFn gPlay = PlayWithSoundMgr;

// a x b for row vectors (p' = p x a x b).
void MulMtx(Mtx_t* out, const Mtx_t& a, const Mtx_t& b) {
  // The product is built aside and copied at the end, so out may be the same matrix as a or b.
  Mtx_t r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) s += a.m[i * 4 + k] * b.m[k * 4 + j];
      r.m[i * 4 + j] = s;
    }
  *out = r;
}

}  // namespace

SurfacePropertiesComponent::~SurfacePropertiesComponent() {
  // A block that came in through the constructor is not this component's to free; only the copy
  // made by LoadParams is.
  if (mOwnsParams) delete[] mpParams;
}

// Parameters are written to a fresh copy, never to the block in use, which others may be reading.
// The copy starts from the present values, so a parameter that the list does not name keeps its
// value, also over several loads.
void SurfacePropertiesComponent::LoadParams(const ComponentHeader* first, int) {
  u8* copy = new u8[kParamBytes];
  if (mpParams)
    std::memcpy(copy, mpParams, kParamBytes);
  else
    std::memset(copy, 0, kParamBytes);
  // Freed only after the copy is taken, since a second load copies from this very block.
  if (mOwnsParams) delete[] mpParams;
  mpParams = copy;
  mOwnsParams = 1;
  Component_InitStruct(copy, first, kNumParams, gSurfaceTable);
}

// Without a block every word reads as 0, so Rows is then asked to resolve address 0.
u32 SurfacePropertiesComponent::Word(u32 at) const { return mpParams ? be_load<u32>(mpParams + at) : 0; }

const SurfaceSoundRow* SurfacePropertiesComponent::Rows(u32* count) const {
  *count = 0;
  const u32 at = Word(kAtSounds);
  // The header is checked by itself first, because the count must be read from it before the
  // length of the whole list is known.
  if (!Guest_IsValidRange(at, sizeof(ComponentListHeader))) return nullptr;
  const ComponentListHeader* list = fromGuest<const ComponentListHeader>(at);
  // The range test multiplies in 32 bits and can wrap: with rows of 12 bytes, a count of
  // 0x15555556 gives 8. The second test, by division, catches those counts, so both are needed.
  const u32 n = list->count;
  // A count that would reach past console memory is data gone wrong: no rows.
  if (!Guest_IsValidRange(at, (u32)sizeof(ComponentListHeader) + n * (u32)sizeof(SurfaceSoundRow)) ||
      n > (0xFFFFFFFFu - sizeof(ComponentListHeader)) / sizeof(SurfaceSoundRow))
    return nullptr;
  *count = n;
  return reinterpret_cast<const SurfaceSoundRow*>(list->Items());
}

// Finds the row for the surface with the highest minimum that the strength still reaches. With
// minimums 0, 0.3 and 0.7, a strength of 0.5 picks the 0.3 row. The rows may be in any order; of
// two equal minimums the earlier wins. The result is -1 when no row fits.
int SurfacePropertiesComponent::GetMaterialIndex(unsigned int surface, float strength) const {
  u32 n;
  const SurfaceSoundRow* rows = Rows(&n);
  int best = -1;
  float bestMinimum = 0.0f;
  for (u32 i = 0; i < n; ++i) {
    const float minimum = rows[i].minimum;
    if ((u32)rows[i].surface != surface || minimum > strength) continue;
    // The test for best < 0 takes the first fitting row even if its minimum is 0 or less, which
    // the comparison alone would turn down.
    if (best < 0 || minimum > bestMinimum) {
      best = (int)i;
      bestMinimum = minimum;
    }
  }
  return best;
}

unsigned int SurfacePropertiesComponent::GetSound(int surface) const {
  // Asks at strength 1.0, so a row with a higher minimum is never returned here. No fitting row
  // gives sound 0.
  const int i = GetMaterialIndex((u32)surface, 1.0f);
  if (i < 0) return 0;
  u32 n;
  return Rows(&n)[i].sound;
}

void SurfacePropertiesComponent::PlayCollisionSound(int surface, float strength, const V_t& position) const {
  const int i = GetMaterialIndex((u32)surface, strength);
  if (i < 0) return;
  u32 n;
  // The index came from the same rows a moment before, so it is in range and Rows cannot be null
  // here.
  gPlay(Rows(&n)[i].sound, position);
}

void SurfacePropertiesComponent::GetGrappleMtx(Mtx_t* out) const {
  // Without a parameter block these stand for no offset and no rotation, and the result is the
  // container's own matrix.
  V_t p = {0, 0, 0};
  Q_t q = {0, 0, 0, 1};
  if (mpParams) {
    const be_f32* f = reinterpret_cast<const be_f32*>(mpParams + kAtGrapple);
    p = V_t{f[0], f[1], f[2]};
    q = Q_t{f[3], f[4], f[5], f[6]};
  }
  Mtx_t local;
  Mtx_QV(&local, &q, &p);
  // With row vectors the local matrix comes first: a point is moved by the grapple offset, then
  // into the world. An offset of (1,0,0) in an unrotated, unscaled container at (10,0,0) ends at
  // (11,0,0). Without a container the result stays local.
  if (mpContainer)
    MulMtx(out, local, *mpContainer->GetWorldMtx());
  else
    *out = local;
}

void SurfacePropertiesComponent::LookupAndPlayCollisionSounds(const SurfacePropertiesComponent* a,
                                                              const SurfacePropertiesComponent* b, float strength,
                                                              const V_t& position) {
  if (!a || !b) return;
  // Surfaces 3 and 5 may give two sounds, a's row for 5 and b's row for 3. Two surfaces of id 3
  // play only b's row, so the same pairing is not heard twice.
  if (a->GetSurfaceId() != b->GetSurfaceId()) a->PlayCollisionSound((int)b->GetSurfaceId(), strength, position);
  b->PlayCollisionSound((int)a->GetSurfaceId(), strength, position);
}

// Tries the object's own component, then the archetype named by its SurfaceRefComponent, then the
// default surface, which also serves a null container. In the last two cases the component belongs
// to a container shared by many objects, not to c, so its grapple matrix is not that of c.
SurfacePropertiesComponent* SurfacePropertiesComponent::FromComponentContainer(ComponentContainer* c) {
  if (c) {
    if (Component* own = c->GetComponentByType(kType)) return static_cast<SurfacePropertiesComponent*>(own);
  }
  // Hashed once, on the first call that gets this far.
  static const u32 kDefault = Corvanth::Crc32(kDefaultSurface);
  u32 archetype = kDefault;
  if (c) {
    if (Component* ref = c->GetComponentByType(SurfaceRefComponent::kType))
      archetype = static_cast<SurfaceRefComponent*>(ref)->GetArchetype();
  }
  // The result can still be null, when there is no such instance or it lacks this component;
  // LookupAndPlayCollisionSounds accepts that.
  ComponentContainer* shared = ComponentContainerMgr::GetSingleInstance((int)archetype);
  return shared ? static_cast<SurfacePropertiesComponent*>(shared->GetComponentByType(kType)) : nullptr;
}

void SurfacePropertiesComponent::SetPlayFn(PlayFn fn) { gPlay = fn ? fn : PlayWithSoundMgr; }

SurfacePropertiesComponentFactory::SurfacePropertiesComponentFactory() {
  mpFactory = this;
  ComponentFactoryMgr::PreRegister(this);
}

void SurfacePropertiesComponentFactory::Create() {
  ComponentFactory::Create();
  // Registers the factory under the type, then the block's size and layout, which code that knows
  // only the type number looks up through ArchetypeMgr.
  ComponentFactoryMgr::Register(SurfacePropertiesComponent::kType, this);
  ArchetypeMgr::RegisterComponent(SurfacePropertiesComponent::kType, (int)SurfacePropertiesComponent::kParamBytes,
                                  gSurfaceTable, SurfacePropertiesComponent::kNumParams);
}

Component* SurfacePropertiesComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  // Running out of memory gives null instead of an exception. The constructor takes only the
  // block, so name and container are filled in afterwards.
  SurfacePropertiesComponent* s = new (std::nothrow) SurfacePropertiesComponent(params);
  if (!s) return nullptr;
  s->mName = (u32)name;
  s->mpContainer = container;
  return s;
}

SurfaceRefComponent::SurfaceRefComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  // Copied into the component itself, so LoadParams can write in place and no ownership flag is
  // needed.
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void SurfaceRefComponent::LoadParams(const ComponentHeader* first, int) {
  // The 1 is the number of entries in gSurfaceRefTable, and Create passes the same number; a new
  // entry must change both.
  Component_InitStruct(mParams, first, 1, gSurfaceRefTable);
}

SurfaceRefComponentFactory::SurfaceRefComponentFactory() {
  mpFactory = this;
  ComponentFactoryMgr::PreRegister(this);
}

void SurfaceRefComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(SurfaceRefComponent::kType, this);
  ArchetypeMgr::RegisterComponent(SurfaceRefComponent::kType, (int)SurfaceRefComponent::kParamBytes, gSurfaceRefTable,
                                  1);
}

Component* SurfaceRefComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) SurfaceRefComponent(name, container, params);
}
