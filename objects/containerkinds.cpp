/*
 * Builds containers whose components are members of the container object, plus a general container
 * that breaks on a hit. Static factories register themselves under the CRC of a kind name, and
 * Create compares the archetype's leading entries with the embedded types to choose between the
 * kind's class and the general container. The embedded classes derive from one another, so each
 * constructor in the chain sets up one more component and hands it to that component type's
 * factory when there is one.
 */
#include "objects/containerkinds.h"

#include <new>

#include "components/gameplay/breakablecomponent.h"
#include "components/gameplay/collisionlistenercomponent.h"
#include "core/qorncrc32.h"
#include "objects/archetypes.h"
#include "platform/os/os.h"
#include "resources/mesh3dstr.h"
#include "resources/rominstance.h"

// Z_CONTAINER_PASS must list these names in the same order: several are plain ints, so a swapped
// pair would still compile.
#define Z_CONTAINER_ARGS                                                                       \
  const Mtx_t *m, Archetype *archetype, RomInstanceStr *rom, CityGridInstance *city, int name, \
      ComponentContainer *parent, int deleteWhenUnlocked, int persistent, int globalSave, unsigned int persistenceId
#define Z_CONTAINER_PASS \
  m, archetype, rom, city, name, parent, deleteWhenUnlocked, persistent, globalSave, persistenceId

namespace {

GfxContainerFactory gGfxFactory;
PhysicalContainerFactory gPhysicalFactory;
PhysicalSurfaceRefContainerFactory gPhysicalSurfaceRefFactory;
BreakableCollisionFactory gBreakableCollisionFactory;

// The embedded components' types, in entry order.
constexpr int kEmbeddedTypes[] = {MeshComponent::kType, PhysicalComponent::kType, SurfaceRefComponent::kType};

void* EntryParams(Archetype* a, int i) { return a->components[i].params; }

// Takes the mesh requests of a list (count, then CRCs); none without a list.
Mesh3dStr** RequestMeshes(const be_u32* list, u32* count) {
  *count = 0;
  // Returning before the allocation leaves a null array with count 0, which DropMeshes accepts.
  if (!list || (u32)list[0] == 0) return nullptr;
  const u32 n = list[0];
  Mesh3dStr** meshes = new (std::nothrow) Mesh3dStr*[n];
  if (!meshes) return nullptr;
  // Word 0 is the count, so the CRCs start at word 1: a list of 2, A, B gives n = 2 and reads
  // list[1] and list[2].
  for (u32 i = 0; i < n; ++i) meshes[i] = Mesh3dStr::Create(list[1 + i], 0, 0);
  *count = n;
  return meshes;
}

void DropMeshes(Mesh3dStr** meshes, u32 count) {
  for (u32 i = 0; i < count; ++i)
    if (meshes[i]) meshes[i]->Delete(0);
  delete[] meshes;
}

// Whether the archetype's first entries are the components a kind embeds.
bool HasEmbeddedEntries(const Archetype* a, int needed, const char* kind) {
  bool ok = a && a->numComponents >= needed;
  // Entries are compared by position because the constructors take their parameters by index. With
  // needed = 2, entry 0 must be the mesh and entry 1 the physical component; a null or shorter
  // archetype has already cleared ok, so no entry is read.
  for (int i = 0; ok && i < needed; ++i) ok = (int)a->components[i].type == kEmbeddedTypes[i];
  if (!ok)
    OSReport(
        "Container kind \"%s\": archetype %08x does not begin with the %d components the kind embeds, built as a "
        "general container\n",
        kind, a ? a->name : 0u, needed);
  return ok;
}

}  // namespace

// Reads entry 0 without a check, so the archetype must have passed HasEmbeddedEntries first, as it
// does in the Create methods.
GfxComponentContainer::GfxComponentContainer(Z_CONTAINER_ARGS)
    : ComponentContainer(Z_CONTAINER_PASS), mMesh(MeshComponent::kType, this, EntryParams(archetype, 0)) {
  // Init comes before Add, so the factory is not handed a mesh that is still uninitialised.
  mMesh.Init();
  if (MeshComponentFactory::mpFactory) MeshComponentFactory::mpFactory->Add(&mMesh, GetDepth());
  if (const RomInstance* ri = GetRomInstance()) {
    mpLightMeshes = RequestMeshes(RomInstance_LightMeshes(ri), &mNumLightMeshes);
    mpReflectionMeshes = RequestMeshes(RomInstance_ReflectionMeshes(ri), &mNumReflectionMeshes);
  }
}

GfxComponentContainer::~GfxComponentContainer() {
  DropMeshes(mpLightMeshes, mNumLightMeshes);
  DropMeshes(mpReflectionMeshes, mNumReflectionMeshes);
  mpLightMeshes = mpReflectionMeshes = nullptr;
  mNumLightMeshes = mNumReflectionMeshes = 0;
}

// The base constructor has finished by the time mPhysical is built, so the mesh is already
// initialised and added. Virtual calls made during the base constructor still see one component;
// from this body on GetNumComponents gives 2.
PhysicalComponentContainer::PhysicalComponentContainer(Z_CONTAINER_ARGS)
    : GfxComponentContainer(Z_CONTAINER_PASS), mPhysical(PhysicalComponent::kType, this, EntryParams(archetype, 1)) {
  mPhysical.Init();
  if (PhysicalComponentFactory::mpFactory) PhysicalComponentFactory::mpFactory->Add(&mPhysical, GetDepth());
}

PhysicalSurfaceRefComponentContainer::PhysicalSurfaceRefComponentContainer(Z_CONTAINER_ARGS)
    : PhysicalComponentContainer(Z_CONTAINER_PASS),
      mSurfaceRef(SurfaceRefComponent::kType, this, EntryParams(archetype, 2)) {
  mSurfaceRef.Init();
  if (SurfaceRefComponentFactory::mpFactory) SurfaceRefComponentFactory::mpFactory->Add(&mSurfaceRef, GetDepth());
}

// The lookups run after the general base is constructed and can find only components it has made
// by then. A failed lookup stays null through the cast.
BreakableCollisionContainer::BreakableCollisionContainer(Z_CONTAINER_ARGS)
    : ComponentContainerGeneral(Z_CONTAINER_PASS),
      mpBreakable(static_cast<BreakableComponent*>(GetComponentByType(BreakableComponent::kType))),
      mpListener(static_cast<CollisionListenerComponent*>(GetComponentByType(CollisionListenerComponent::kType))) {
  if (!mpBreakable || !mpListener)
    OSReport("BreakableCollisionContainer: %08x lacks its %s component, it never breaks\n", mName,
             mpBreakable ? "collision listener" : "breakable");
}

void BreakableCollisionContainer::Update(float dt) {
  // Tested before the base update, so it acts on the hit flag as it stood when this update began.
  // Nothing here clears the flag.
  if (mpBreakable && mpListener && mpListener->mHit) mpBreakable->Break(&mpListener->mHitDirection);
  ComponentContainerGeneral::Update(dt);
}

void BreakableCollisionContainer::PreDelete() {
  // These pointers are borrowed, so they are forgotten rather than deleted. An Update after this
  // point skips the break test.
  mpBreakable = nullptr;
  mpListener = nullptr;
  ComponentContainerGeneral::PreDelete();
}

GfxContainerFactory::GfxContainerFactory() { ComponentContainerMgr::PreRegisterFactory((int)CrcLower("gfx"), this); }

ComponentContainer* GfxContainerFactory::Create(Z_CONTAINER_ARGS) {
  // The caller gets null when the allocation fails, in either branch.
  if (!HasEmbeddedEntries(archetype, 1, "gfx")) return new (std::nothrow) ComponentContainerGeneral(Z_CONTAINER_PASS);
  return new (std::nothrow) GfxComponentContainer(Z_CONTAINER_PASS);
}

PhysicalContainerFactory::PhysicalContainerFactory() {
  ComponentContainerMgr::PreRegisterFactory((int)CrcLower("physical"), this);
}

ComponentContainer* PhysicalContainerFactory::Create(Z_CONTAINER_ARGS) {
  if (!HasEmbeddedEntries(archetype, 2, "physical"))
    return new (std::nothrow) ComponentContainerGeneral(Z_CONTAINER_PASS);
  return new (std::nothrow) PhysicalComponentContainer(Z_CONTAINER_PASS);
}

PhysicalSurfaceRefContainerFactory::PhysicalSurfaceRefContainerFactory() {
  ComponentContainerMgr::PreRegisterFactory((int)CrcLower("physicalsurfaceref"), this);
}

ComponentContainer* PhysicalSurfaceRefContainerFactory::Create(Z_CONTAINER_ARGS) {
  if (!HasEmbeddedEntries(archetype, 3, "physicalsurfaceref"))
    return new (std::nothrow) ComponentContainerGeneral(Z_CONTAINER_PASS);
  return new (std::nothrow) PhysicalSurfaceRefComponentContainer(Z_CONTAINER_PASS);
}

BreakableCollisionFactory::BreakableCollisionFactory() {
  ComponentContainerMgr::PreRegisterFactory((int)CrcLower("breakable_collision"), this);
}

// Needs no entry check: the container finds its two components by type, so their position in the
// archetype does not matter.
ComponentContainer* BreakableCollisionFactory::Create(Z_CONTAINER_ARGS) {
  return new (std::nothrow) BreakableCollisionContainer(Z_CONTAINER_PASS);
}
