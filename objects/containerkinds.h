// Container kinds: plain scenery (a mesh, perhaps with a physical body and a surface
// reference) built with its components embedded in the container in a fixed order, their
// parameters taken from the archetype's entries by position; and the breakable collision
// container, a general container that breaks its breakable component while its collision
// listener reports a hit. An archetype selects a kind by name ("gfx", "physical",
// "physicalsurfaceref", "breakable_collision"); the kinds register themselves from static
// initialisers.
//
// An archetype of an embedded kind whose first entries are not the components the kind
// embeds is built as a general container instead, with a console line.
//
// Main thread only.
#pragma once
#include "components/gameplay/physicalcomponent.h"
#include "components/presentation/meshcomponent.h"
#include "objects/componentcontainer.h"
#include "objects/surfacepropertiescomponent.h"

class Mesh3dStr;
class BreakableComponent;
class CollisionListenerComponent;

#define Z_CONTAINER_ARGS                                                                       \
  const Mtx_t *m, Archetype *archetype, RomInstanceStr *rom, CityGridInstance *city, int name, \
      ComponentContainer *parent, int deleteWhenUnlocked, int persistent, int globalSave, unsigned int persistenceId

class GfxComponentContainer : public ComponentContainer {
 public:
  // The mesh from the archetype's entry 0; the light and reflection meshes the resolved
  // rom instance lists are requested and kept for the container's life.
  explicit GfxComponentContainer(Z_CONTAINER_ARGS);
  // Drops the mesh requests, then the mesh.
  ~GfxComponentContainer() override;

  int GetNumComponents() override { return 1; }
  Component* GetComponent(unsigned int) override { return &mMesh; }
  int PersistenceSize() override { return 0; }
  void* PersistenceLoad(void* p) override { return p; }
  void* PersistenceSave(void* p) override { return p; }
  void PersistenceReset() override { mMesh.PersistenceReset(); }

  MeshComponent mMesh;
  u32 mNumLightMeshes = 0;
  Mesh3dStr** mpLightMeshes = nullptr;
  u32 mNumReflectionMeshes = 0;
  Mesh3dStr** mpReflectionMeshes = nullptr;
};

class PhysicalComponentContainer : public GfxComponentContainer {
 public:
  // Adds the physical component from entry 1.
  explicit PhysicalComponentContainer(Z_CONTAINER_ARGS);

  int GetNumComponents() override { return 2; }
  Component* GetComponent(unsigned int i) override { return i == 0 ? static_cast<Component*>(&mMesh) : &mPhysical; }
  void PersistenceReset() override {
    GfxComponentContainer::PersistenceReset();
    mPhysical.PersistenceReset();
  }

  PhysicalComponent mPhysical;
};

class PhysicalSurfaceRefComponentContainer : public PhysicalComponentContainer {
 public:
  // Adds the surface reference from entry 2.
  explicit PhysicalSurfaceRefComponentContainer(Z_CONTAINER_ARGS);

  int GetNumComponents() override { return 3; }
  Component* GetComponent(unsigned int i) override {
    return i < 2 ? PhysicalComponentContainer::GetComponent(i) : &mSurfaceRef;
  }
  void PersistenceReset() override {
    PhysicalComponentContainer::PersistenceReset();
    mSurfaceRef.PersistenceReset();
  }

  SurfaceRefComponent mSurfaceRef;
};

class BreakableCollisionContainer : public ComponentContainerGeneral {
 public:
  // A general container that then finds its breakable and collision listener components
  // (a console line when one is missing).
  explicit BreakableCollisionContainer(Z_CONTAINER_ARGS);

  // While the listener's hit flag is set, breaks at the hit position; then the base update.
  void Update(float dt) override;
  void PreDelete() override;

  BreakableComponent* mpBreakable;
  CollisionListenerComponent* mpListener;
};

class GfxContainerFactory : public ComponentContainerFactory {
 public:
  GfxContainerFactory();
  ComponentContainer* Create(Z_CONTAINER_ARGS) override;
  int IsModificationAllowed() override { return 0; }
};

class PhysicalContainerFactory : public ComponentContainerFactory {
 public:
  PhysicalContainerFactory();
  ComponentContainer* Create(Z_CONTAINER_ARGS) override;
  int IsModificationAllowed() override { return 0; }
};

class PhysicalSurfaceRefContainerFactory : public ComponentContainerFactory {
 public:
  PhysicalSurfaceRefContainerFactory();
  ComponentContainer* Create(Z_CONTAINER_ARGS) override;
  int IsModificationAllowed() override { return 0; }
};

class BreakableCollisionFactory : public ComponentContainerFactory {
 public:
  BreakableCollisionFactory();
  ComponentContainer* Create(Z_CONTAINER_ARGS) override;
  int IsModificationAllowed() override { return 1; }
};

#undef Z_CONTAINER_ARGS
