// Components and component factories.
//
// A game object (ComponentContainer) is a bag of components. Every component class has
// one factory, a single static object, which creates its components and keeps them in
// 16 update lists, one per container depth. ComponentFactoryMgr registers every factory
// under the CRC-32 of its component type and runs the per-frame component update: depth
// by depth (parents before children), and within a depth factory by factory in
// descending priority (factories of equal priority keep their registration order).
//
// A factory's constructor pre-registers it (ComponentFactoryMgr::PreRegister) before
// main runs; ComponentFactoryMgr::Create then calls each pre-registered factory's
// Create, which makes its list heads, registers it and registers its parameter table
// with the archetype manager. The library that holds factories must be linked whole
// (z_library ... WHOLE) so that the linker keeps their static objects.
//
// Main thread only.
#pragma once
#include "core/qornmath.h"
#include "core/types.h"
#include "script/dscriptmgr.h"

class ComponentContainer;
struct ComponentHeader;
struct DynArray;
struct HashTab;

constexpr int kComponentDepths = 16;
constexpr int kComponentMaxPreRegistered = 128;
constexpr u32 kComponentFactoryBuckets = 251;

class Component : public NomvexObject {
 public:
  // The script type of components.
  static constexpr int kTypeCrc = 0x49FEA157;

  Component();
  // Unlinks the component from its update list.
  ~Component() override;

  int IsNomvexType(int typeCrc) override;

  virtual int GetName();
  // 0 here; every concrete class returns its type CRC.
  virtual int GetType();
  // Reads the component's property records (those after its kind-0 record).
  virtual void LoadParams(const ComponentHeader* first, int reused);
  // Called once when every component of the container exists and has its parameters.
  virtual void Init();
  // Brings the container's world matrix up to date.
  virtual void Update(float dt);
  // 0: nothing drawn; 1 or 2 when something was.
  virtual int Render(int n);
  virtual void Message(int msg);
  virtual int IsDead();
  // 0 stops the container from creating its child objects at creation.
  virtual int IsChildrenCreatedAtStartup();
  // The container was teleported.
  virtual void Beam(const Mtx_t* m);
  virtual int PersistenceSize();
  // Reads (writes) the saved state at p and returns the address after it.
  virtual void* PersistenceLoad(void* p);
  virtual void* PersistenceSave(void* p);
  virtual void PersistenceReset();

  // Names the component's object for console lines (ComponentContainer_Where).
  const char* Where() const;

  u32 mName;                        // CRC-32 name inside the container
  ComponentContainer* mpContainer;  // null only for list heads
  Component* mpPrev;
  Component* mpNext;
};

// Names a game object for console lines: "object 'name' of archetype 'a' (file line n)", the
// object's name CRC in hex when its text is not known; "no object" for null. The text stays
// valid until the eighth call after it.
const char* ComponentContainer_Where(const ComponentContainer* c);
// The level whose placed objects are being made ("<folder>/<file>"), named by
// ComponentContainer_Where for objects built from a rom instance; null or "" for none.
void ComponentContainer_SetLevel(const char* level);

class ComponentFactory {
 public:
  // Clears the list heads. A derived factory's constructor then pre-registers it.
  ComponentFactory();
  // The list heads stay allocated.
  virtual ~ComponentFactory();
  ComponentFactory(const ComponentFactory&) = delete;
  ComponentFactory& operator=(const ComponentFactory&) = delete;

  // Makes the 16 list heads (once). A derived factory then registers itself and its
  // parameter table.
  virtual void Create();
  // Allocates a component with its name, container and parameter block (a copy of
  // params, or zeros when params is null); the manager links it.
  virtual Component* CreateComponent(int name, ComponentContainer* container, void* params) = 0;
  virtual int GetPriority();
  // Updates the components of one depth, each from the list head on; the next link is
  // read after each call, so a component linked meanwhile waits for the next frame.
  virtual void Update(float dt, int depth);

  // Links a component at the front of the list of that depth (0 to 15; others are
  // bounded with a console line).
  void Add(Component* c, int depth);
  // The first component of a depth's list, or null.
  Component* First(int depth) const;

  // Fills a parameter block of `size` bytes from params, or with zeros for null.
  static void CopyParams(void* block, const void* params, u32 size);

  Component* maHeads[kComponentDepths];
};

// Filled by the factories' constructors before the manager exists.
extern ComponentFactory* Component_aPreRegistered[kComponentMaxPreRegistered];
extern int Component_nPreRegistered;

class ComponentFactoryMgr {
 public:
  // Appends a factory to the pre-registration list; the 129th and later are refused with
  // a console line.
  static void PreRegister(ComponentFactory* factory);
  // Makes the manager once (after the archetype manager) and creates every pre-registered
  // factory, then orders the update list by descending priority.
  static void Create();
  // Frees the type table, the update list and the manager; factories and components stay.
  static void Destroy();

  static void Register(int type, ComponentFactory* factory);
  // Creates a component through the factory of `type` and links it into the list of the
  // container's depth; null when no factory has that type or the factory made nothing.
  static Component* CreateComponent(int name, int type, ComponentContainer* container, void* params);
  // Every component, depth by depth, factory by factory.
  static void Update(float dt);

  static ComponentFactory* FindFactory(int type);
  static int NumFactories();
  static ComponentFactory* GetFactory(int i);  // in update order

  static ComponentFactoryMgr* mpMgr;

 private:
  ComponentFactoryMgr() = default;
  HashTab* mpTypes = nullptr;        // type CRC to factory
  DynArray* mpUpdateList = nullptr;  // ComponentFactory*, by descending priority
};
