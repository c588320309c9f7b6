// Game objects and their manager.
//
// For now: the container fields the component update needs, the registry of container
// kinds (named by an archetype's "factory" attribute) and the world-grid creation hook.
#pragma once
#include "core/qornmath.h"
#include "core/types.h"
#include "script/dscriptmgr.h"

class RomInstanceStr;
struct CityGridInstance;
struct Archetype;

// A game object: components, placement and hierarchy. Placeholder until the object
// model's containers: a name, an archetype, a parent and the depth below the root.
class ComponentContainer : public NomvexObject {
 public:
  // Flag: the world matrix is up to date this frame.
  static constexpr u32 kFlagMatrixDone = 0x40;

  // A root (depth 0) or a child one level below its parent.
  ComponentContainer(Archetype* archetype, int name, ComponentContainer* parent);

  // Brings the world matrix up to date once a frame (the first component updated in a
  // frame calls it).
  void UpdateCompMtx();
  int GetDepth() const { return mnDepth; }

  u32 mName;
  Archetype* mpArchetype;
  ComponentContainer* mpParent;
  s8 mnDepth;
  u32 mFlags;
};

// A container kind: builds containers of its own class for archetypes that name it.
class ComponentContainerFactory {
 public:
  virtual ~ComponentContainerFactory() = default;
  virtual ComponentContainer* Create(const Mtx_t* m, Archetype* archetype, RomInstanceStr* rom, CityGridInstance* city,
                                     int name, ComponentContainer* parent, int deleteWhenUnlocked, int persistent,
                                     int globalSave, unsigned int persistenceId) = 0;
  // Whether the kind accepts component overrides from a rom instance.
  virtual int IsModificationAllowed() { return 1; }
};

constexpr int kContainerKindsMax = 64;

// The registered container kinds (filled by static initialisers before the manager exists).
struct ContainerKind {
  u32 name;
  ComponentContainerFactory* factory;
};
extern ContainerKind ComponentContainerMgr_aPreRegistered[kContainerKindsMax];
extern int ComponentContainerMgr_nPreRegistered;

class ComponentContainerMgr {
 public:
  // Placeholder until the object model: installs the world-grid creation below.
  static void Create();
  // A container for a world-grid instance or a child object; none yet.
  static ComponentContainer* CreateContainer(RomInstanceStr* rom, CityGridInstance* city, int deleteWhenUnlocked,
                                             int persistenceAllowed, ComponentContainer* parent,
                                             unsigned int persistenceId, int archetypeOverride);

  // Registers a container kind under its name CRC; the 65th and later are refused with a
  // console line.
  static void PreRegisterFactory(int name, ComponentContainerFactory* factory);
  // The kind registered under that name (the first one), or null.
  static ComponentContainerFactory* FindFactory(int name);
  // The name a kind is registered under, or 0 (for tools that write archetypes back).
  static int FindFactoryName(const ComponentContainerFactory* factory);
};
