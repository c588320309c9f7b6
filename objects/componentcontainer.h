// Game objects and their manager.
//
// A ComponentContainer is a named, placed instance of an archetype: it owns components,
// has a local and a world matrix, sits in a parent and child hierarchy, counts the locks
// that keep it alive, remembers the rom instance and the world-grid instance it was
// built from, runs its archetype's update and event scripts and saves and restores its
// components' state. ComponentContainerGeneral is the ordinary kind, whose components
// come from the archetype's entries and the rom instance's property records.
//
// A container is destroyed when its last lock goes and it is marked delete-when-unlocked
// (or by the manager). While code runs on it (its update, its event script, a message
// its components handle) the destruction waits until the outermost of those returns.
#pragma once
#include "core/qornmath.h"
#include "core/types.h"
#include "script/dscriptmgr.h"

class RomInstanceStr;
class IcsStr;
class hkRigidBody;
struct RomInstance;
struct CityGridInstance;
struct Archetype;
struct ComponentHeader;
class Component;
class PersistenceMgr;

class ComponentContainer : public NomvexObject {
 public:
  // The container script type.
  static constexpr int kTypeCrc = (int)0xAB603D96;

  enum : u32 {
    kDeleteWhenUnlocked = 0x1,
    kPersistent = 0x2,
    kGlobalSave = 0x4,
    kOwnedByParent = 0x8,
    kChildrenMade = 0x10,
    kCreateChildren = 0x20,
    kMtxUpToDate = 0x40,
    kNothingRendered = 0x80,
    kMovable = 0x100,
    kRenderingEnabled = 0x200,
  };
  static constexpr int kMaxDepth = 15;
  static constexpr u32 kMaxLocks = 255;
  // Messages of EnableRendering.
  static constexpr int kMsgRenderingOn = 0x4C96481D;
  static constexpr int kMsgRenderingOff = 0x33547FFD;

  ComponentContainer(const Mtx_t* m, Archetype* archetype, RomInstanceStr* rom, CityGridInstance* city, int name,
                     ComponentContainer* parent, int deleteWhenUnlocked, int persistent, int globalSave,
                     unsigned int persistenceId);
  // Gives back the rom-instance reference.
  ~ComponentContainer() override;

  void InitNomvexFields(VM::VMObject* table) override;
  int IsNomvexType(int typeCrc) override;
  VM::VMObject* GetNomvexClass() override;

  // Once a frame from the manager: the world matrix becomes stale, the update script runs.
  virtual void Update(float dt);
  // Renders the components and the children: 2 when anything answered 2, else 1 when
  // anything drew, else 0.
  virtual int Render(int n);
  virtual int GetNumComponents();
  virtual Component* GetComponent(unsigned int i);
  virtual int PersistenceSize();
  virtual void* PersistenceLoad(void* p);
  virtual void* PersistenceSave(void* p);
  virtual void PersistenceReset();
  // Before destruction: detaches from the parent.
  virtual void PreDelete();

  // Delivers a message to the components, the event script and, with recurse, the
  // children (newest first) and theirs. Message 0 reaches no one.
  void SendMsg(int msg, int recurse);
  // SendMsg(msg, recurse) to each child in turn (newest first), as SendMsg with recurse
  // does after the container itself.
  void SendMsgToChildren(int msg, int recurse);

  // One more lock, passed on as a city lock to this container's and its ancestors'
  // world-grid instances.
  void Lock();
  // The reverse; a delete-when-unlocked container that loses its last lock is destroyed
  // (or, while code runs on it, when that code returns). 1 when that is so.
  int Release();
  // One lock less without any deletion (the world grid giving up its own lock).
  void UnlockByCityMgrNoDelete();
  // The city part of n locks, from this container upward.
  void LockCityInst(int n);
  void UnlockCityInst(int n);

  Component* GetComponentByName(int name);
  Component* GetComponentByType(int type);
  int GetAllComponentsByType(int type, Component** out, int max);
  int IsDead();
  int IsMovable();
  void EnableRendering(int on);
  void EnableOcclusion(int on);
  // The rom-instance record when its entry is resolved, else null.
  const RomInstance* GetRomInstance() const;

  // World = local x the parent's world, once a frame.
  void UpdateCompMtx();
  // Teleports the container, its components and its children.
  void Beam(const Mtx_t* m);
  // Makes the objects of the rom instance's child list (once).
  void CreateChildren();
  // Detaches every child; owned children lose the lock this container held on them.
  void DeleteChildren();

  // The store and key of this container's saved state.
  PersistenceMgr* GetPersistenceStore(u32* key) const;

  // Adds a child (first moving it out of another parent) / removes one of the children.
  // Refused (0) for this container itself or one of its ancestors.
  int AddChild(ComponentContainer* child, int ownedByParent, int localSpace);
  int RemoveChild(ComponentContainer* child);

  // The script class of containers (made once, locked until DestroyNomvexClass).
  static VM::VMObject* GetClass();
  static void DestroyNomvexClass();
  // Script methods, also bound as the globals "componentcontainer_<method>".
  static void DName(int nargs, int result);
  static void DMessage(int nargs, int result);
  static void DRelease(int nargs, int result);
  static void DAddChild(int nargs, int result);
  static void DRemoveChild(int nargs, int result);
  static void DIsAttached(int nargs, int result);
  static void DGetPosition(int nargs, int result);

  u32 GetName() const { return mName; }
  Archetype* GetArchetype() const { return mpArchetype; }
  const Mtx_t* GetLocalMtx() const { return &mLocalMtx; }
  const Mtx_t* GetWorldMtx() const { return &mWorldMtx; }
  void SetLocalMtx(const Mtx_t* m) { mLocalMtx = *m; }
  // For the components that drive the object: the world matrix until the next update.
  void SetWorldMtx(const Mtx_t* m) { mWorldMtx = *m; }
  RomInstanceStr* GetRomInstanceStr() const { return mpRomInstance; }
  CityGridInstance* GetCityInstance() const { return mpCityInstance; }
  u32 GetPersistenceId() const { return mPersistenceId; }
  int GetDepth() const { return mDepth; }
  int GetLockCount() const { return mLockCount; }
  int GetCityLockCount() const { return mCityLockCount; }
  u32 GetFlags() const { return mFlags; }
  void SetFlags(u32 f) { mFlags |= f; }
  void ClearFlags(u32 f) { mFlags &= ~f; }
  ComponentContainer* GetParent() const { return mpParent; }
  ComponentContainer* GetNextSibling() const { return mpNextSibling; }
  ComponentContainer* GetFirstChild() const { return mpFirstChild; }
  ComponentContainer* GetPrev() const { return mpPrev; }
  ComponentContainer* GetNext() const { return mpNext; }

 protected:
  // Destroys the container now, or when the code running on it returns.
  int Delete();
  // Drops the lock a parent held on an owned child; 1 when that destroyed the child.
  static int DropOwnerLock(ComponentContainer* child);

  u32 mName;
  Archetype* mpArchetype;
  Mtx_t mLocalMtx;
  Mtx_t mWorldMtx;
  RomInstanceStr* mpRomInstance;
  CityGridInstance* mpCityInstance;
  u32 mPersistenceId;
  s8 mDepth;
  u8 mLockCount;
  s32 mCityLockCount;  // the locks of the whole subtree: wider than a byte
  u32 mFlags;
  ComponentContainer* mpParent;
  ComponentContainer* mpNextSibling;
  ComponentContainer* mpFirstChild;
  ComponentContainer* mpPrev;
  ComponentContainer* mpNext;

 private:
  friend class ComponentContainerMgr;
  // Keeps the container alive while code runs on it.
  class BusyScope {
   public:
    explicit BusyScope(ComponentContainer* c) : mpContainer(c) { ++c->mBusy; }
    ~BusyScope() { mpContainer->Leave(); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

   private:
    ComponentContainer* mpContainer;
  };
  void Leave();
  // Adds n city locks (n < 0: removes -n) on `from` and its ancestors.
  static void AddCityLocks(ComponentContainer* from, int n);
  // Out of the parent's child list, the parent chain's city locks given back; the world
  // placement is kept.
  void Detach();
  // Calls a script function with the container's table (and the message) as arguments.
  void CallScript(u32 function, int withMsg, int msg);

  u16 mBusy;
  u8 mbDeletePending;
};

class ComponentContainerGeneral : public ComponentContainer {
 public:
  static constexpr int kMaxComponents = 32;

  ComponentContainerGeneral(const Mtx_t* m, Archetype* archetype, RomInstanceStr* rom, CityGridInstance* city, int name,
                            ComponentContainer* parent, int deleteWhenUnlocked, int persistent, int globalSave,
                            unsigned int persistenceId);
  // Destroys components that PreDelete did not (a container never pre-deleted).
  ~ComponentContainerGeneral() override;

  // Builds the components from the archetype's entries and the property records from
  // `first` on (null: none). A record that adds a component (a name none of the archetype's
  // has) is named with a console line, as a misspelt name when the archetype has a component
  // of that type; so is a parameter the records give one component twice (the last is
  // taken). The records' values go to the name census (objects/namecensus.h) before the
  // components' Init.
  void Init(const ComponentHeader* first);
  void InitComponents(const ComponentHeader* first);

  int GetNumComponents() override;
  Component* GetComponent(unsigned int i) override;
  // Detaches, then destroys the components.
  void PreDelete() override;

 private:
  void DestroyComponents();
  void ReportAddedComponent(u32 name, u32 type) const;
  // The records of one component (those after its kind-0 record h): their values to the name
  // census, a parameter given twice (given: the parameters of the object's records so far,
  // by component) with a line.
  static constexpr int kMaxGiven = 64;  // parameters of an object's records remembered
  struct Given {
    const Component* component;
    u32 param;
  };
  void NoteRecords(const Component* c, u32 type, const ComponentHeader* h, Given* given, int* numGiven) const;

  u32 mNumComponents;
  Component** mpComponents;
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

// The one owner of a level's game objects: creates containers (from an archetype, from a
// resident rom instance, once a rom instance has streamed in, for the world grid), updates
// them once a frame, deletes them when the lock and death rules say so, draws the roots,
// saves and restores their state, finds them by name and keeps one shared instance per
// archetype on request. Also the registry of container kinds and the script object
// "componentmgr".
//
// Deleting a container anywhere (its own script, another container's script, a parent
// letting go of its children) never disturbs a walk of the container list in progress:
// every walk registers its position, and taking a container out of the list moves the
// walks past it.
//
// Main thread only.
class ComponentContainerMgr {
 public:
  static constexpr int kMaxSingleInstances = 32;
  static constexpr int kMaxStreamingContainers = 32;
  // Sent (to the container and its descendants) to a container made by a deferred
  // creation without callback.
  static constexpr int kMsgStart = (int)0x9F79558F;

  typedef void (*CreateCallback)(void* userdata, ComponentContainer* c);

  struct SingleInstance {
    ComponentContainer* container;  // null when the archetype could not be made
    u32 archetype;
  };

  // A deferred creation waiting for its rom instance.
  struct StreamingContainer {
    Mtx_t m;                  // placement, copied at request time
    RomInstanceStr* request;  // one reference held; null when the name is unknown
    CreateCallback callback;  // null: the container gets the start message instead
    ComponentContainer* parent;
    s16 deleteWhenUnlocked;
    s16 persistenceAllowed;
    void* userdata;
  };

  // The physics layer lies above the object model: it hands over how a rigid body
  // leaves the physics world and how a reference on it is dropped.
  struct PhysicsCalls {
    void (*removeFromWorld)(hkRigidBody* body);
    void (*removeReference)(hkRigidBody* body);
    // The closest hit of the ray on a rigid body: 1 with the fraction and normal, else 0.
    int (*rayCast)(const V_t* from, const V_t* to, u32 filterInfo, float* fraction, V_t* normal);
  };

  static ComponentContainerMgr* mpMgr;
  static StreamingContainer mStreamingContainers[kMaxStreamingContainers];
  static s32 mNumStreamingContainers;

  // The manager of one level; makes the script object "componentmgr" when the script
  // machine exists.
  static void Create();
  // Lets go of the single instances, deletes every container whatever its locks, drops
  // the pending creations and the script classes.
  static void Destroy();

  // From an archetype: null when the archetype is unknown. The result is locked once for
  // the caller.
  static ComponentContainer* CreateContainer(const Mtx_t* m, int archetype, int deleteWhenUnlocked, int name,
                                             int persistenceAllowed, ComponentContainer* parent);
  // From a resolved rom instance (its archetype, name and property records).
  static ComponentContainer* CreateContainer(const Mtx_t* m, RomInstanceStr* rom, int deleteWhenUnlocked,
                                             int persistenceAllowed, ComponentContainer* parent);
  // Deferred until the rom instance of that name is resident. The callback then receives
  // the container with the creator's lock (null when creation failed). Without callback
  // the container gets the start message and loses the creation lock. When 32 creations
  // are pending the request is refused: the callback receives null at once.
  static void CreateContainer(int romName, const Mtx_t* m, int deleteWhenUnlocked, CreateCallback callback,
                              void* userdata, int persistenceAllowed, ComponentContainer* parent);
  // For the world grid and for child objects: placed by the record, locked by count only
  // (no city lock). A non-zero archetypeOverride replaces the record's archetype.
  static ComponentContainer* CreateContainer(RomInstanceStr* rom, CityGridInstance* city, int deleteWhenUnlocked,
                                             int persistenceAllowed, ComponentContainer* parent,
                                             unsigned int persistenceId, int archetypeOverride);

  // Once a frame after the component update: pending creations, then every container's
  // update and the deletion of those unlocked and marked or dead.
  static void Update(float dt);
  // Serves the pending creations whose rom instances are ready.
  static void UpdateInternalForCreateContainer();
  // Draws the root containers with rendering enabled that belong to no grid instance.
  static void Render();

  // The first half of every deletion: saves the state, deletes the children, pre-deletes
  // and takes the container out of the list. The caller then destroys it.
  static void PreDeleteContainer(ComponentContainer* c);

  // The newest container of that name, or null.
  static ComponentContainer* FindContainer(int name);
  // The shared instance of an archetype, made on first request (null when it cannot be
  // made, and then not tried again). At most 32 archetypes.
  static ComponentContainer* GetSingleInstance(int archetype);
  // Components of that type over all containers, newest container first; returns the count.
  static int GetAllComponentsByType(int type, Component** out, int max);

  // Drops every pending creation with this callback and userdata; their callbacks never run.
  static void CancelStreamingContainer(void* userdata, CreateCallback callback);
  // Deletes every unlocked container, pass after pass until none is left to delete, then
  // drops every pending creation without calling back.
  static void Flush();
  // A console line for each container made for a grid instance that is still alive.
  static void CheckCityContainersAreDead();

  // Every persistent container reads its saved state (or resets); others reset. A load may
  // delete containers (a reset that gives back the last lock of a container that goes when
  // unlocked, its own or another's): the walk goes on past them, and a container deleted by
  // its own load goes once its load is over.
  static void ForcePersistenceLoad();
  // Every persistent container with state writes it into its block.
  static void ForcePersistenceSave();

  // Registers a container kind under its name CRC; the 65th and later are refused with a
  // console line.
  static void PreRegisterFactory(int name, ComponentContainerFactory* factory);
  // The kind registered under that name (the first one), or null.
  static ComponentContainerFactory* FindFactory(int name);
  // The name a kind is registered under, or 0 (for tools that write archetypes back).
  static int FindFactoryName(const ComponentContainerFactory* factory);

  static void SetPhysicsCalls(const PhysicsCalls* calls);
  // A ray cast for components through the physics world: 0 (outputs untouched) without one.
  static int RayCast(const V_t* from, const V_t* to, u32 filterInfo, float* fraction, V_t* normal);
  // For physical components: takes the body out of the physics world (when asked) and
  // drops a reference on it, and drops a reference on the collision entry.
  static void DeletePhysical(hkRigidBody* body, IcsStr* collision, int removeFromWorld);

  // The newest container, or null (the list continues through GetNext).
  static ComponentContainer* GetFirstContainer() { return mpMgr ? mpMgr->mpContainerList : nullptr; }
  static int GetNumSingleInstances() { return mpMgr ? mpMgr->mnSingleInstances : 0; }

  // Script object "componentmgr": its class table, and the methods "create" and
  // "createfromrominstance" (also the globals "componentmgr_create" and
  // "componentmgr_createfromrominstance").
  static VM::VMObject* GetClass();
  static void DestroyNomvexClass();
  static void DCreate(int nargs, int result);
  static void DCreateFromRomInstance(int nargs, int result);

 private:
  // One walk of the container list in progress.
  struct Walk {
    ComponentContainer* current;  // null once it has left the list
    ComponentContainer* next;
    Walk* outer;
  };

  ComponentContainerMgr();
  ComponentContainerMgr(const ComponentContainerMgr&) = delete;
  ComponentContainerMgr& operator=(const ComponentContainerMgr&) = delete;

  // Builds a container of the archetype (through its kind when useKind), takes the
  // creator's lock (the count alone with countOnly), restores or resets its state, lists
  // it and makes its children.
  static ComponentContainer* Build(const Mtx_t* m, Archetype* a, RomInstanceStr* rom, CityGridInstance* city, int name,
                                   ComponentContainer* parent, int deleteWhenUnlocked, int persistent,
                                   unsigned int persistenceId, bool useKind, bool countOnly);
  static void AddToList(ComponentContainer* c);
  // A persistent container's state into its block (when it has any) / from its block,
  // or back to the start when there is none or it is not persistent.
  static void SaveState(ComponentContainer* c);
  static void LoadState(ComponentContainer* c);
  // Calls fn for every listed container, each kept alive while fn runs on it; containers
  // that fn deletes are passed over.
  static void ForEachListed(void (*fn)(ComponentContainer* c));
  // Destroys a listed container unless code is running on it; true when it was destroyed.
  static bool DeleteNow(ComponentContainer* c);
  // Gives up the grid's hold on an object whose grid instance nobody uses any more.
  static void ReleaseUnusedCityInstance(ComponentContainer* c);
  static void RemoveStreamingContainer(int i);
  static void DropStreamingContainers();
  static void BeginWalk(Walk* w);
  static ComponentContainer* StepWalk(Walk* w);
  static void EndWalk(Walk* w);

  ComponentContainer* mpContainerList;
  SingleInstance maSingleInstances[kMaxSingleInstances];
  s32 mnSingleInstances;
  Mtx_t mIdentity;
  Walk* mpWalks;  // the innermost walk in progress
};
