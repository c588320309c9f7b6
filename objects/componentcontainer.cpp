#include "objects/componentcontainer.h"

#include <cstring>

#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "objects/archetypes.h"
#include "objects/component.h"
#include "objects/components.h"
#include "objects/persistencemgr.h"
#include "platform/os/os.h"
#include "resources/citygrid.h"
#include "resources/citymgr.h"
#include "resources/factorymgr.h"
#include "resources/icsstr.h"
#include "resources/rominstance.h"
#include "resources/rominstancestr.h"

static_assert(ComponentContainer::kTypeCrc == (int)CrcExact("componentcontainer"));

namespace {

// out = a x b (row vectors: a's transform followed by b's). out may be a or b.
void MtxMul(Mtx_t* out, const Mtx_t* a, const Mtx_t* b) {
  Mtx_t r;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col)
      r.m[4 * row + col] = a->m[4 * row] * b->m[col] + a->m[4 * row + 1] * b->m[4 + col] +
                           a->m[4 * row + 2] * b->m[8 + col] + a->m[4 * row + 3] * b->m[12 + col];
  *out = r;
}

void CityLock(CityGridInstance* inst, int n) {
  CityMgrPub* pub = CityMgrPub_GetCityMgr();
  if (!inst || !pub) return;
  for (; n > 0; --n) pub->LockObject(inst);
  for (; n < 0; ++n) pub->UnlockObject(inst);
}

}  // namespace

// ---- Construction ------------------------------------------------------------------------------

ComponentContainer::ComponentContainer(const Mtx_t* m, Archetype* archetype, RomInstanceStr* rom,
                                       CityGridInstance* city, int name, ComponentContainer* parent,
                                       int deleteWhenUnlocked, int persistent, int globalSave,
                                       unsigned int persistenceId)
    : mName((u32)name),
      mpArchetype(archetype),
      mLocalMtx(*m),
      mpRomInstance(rom),
      mpCityInstance(city),
      mPersistenceId(persistenceId),
      mDepth(0),
      mLockCount(0),
      mCityLockCount(0),
      mFlags(kRenderingEnabled | kCreateChildren),
      mpParent(parent),
      mpNextSibling(nullptr),
      mpFirstChild(nullptr),
      mpPrev(nullptr),
      mpNext(nullptr),
      mBusy(0),
      mbDeletePending(0) {
  if (rom) rom->AddRef();
  if (parent) {
    MtxMul(&mWorldMtx, &mLocalMtx, &parent->mWorldMtx);
    int depth = parent->mDepth + 1;
    if (depth > kMaxDepth) {
      OSReport("ComponentContainer - Error, container %08x lies deeper than %d levels\n", mName, kMaxDepth);
      depth = kMaxDepth;
    }
    mDepth = (s8)depth;
  } else {
    mWorldMtx = mLocalMtx;
  }
  if (deleteWhenUnlocked) mFlags |= kDeleteWhenUnlocked;
  if (persistent) mFlags |= kPersistent;
  if (globalSave) mFlags |= kGlobalSave;
}

ComponentContainer::~ComponentContainer() {
  if (mpRomInstance) mpRomInstance->Delete(0);
  mpRomInstance = nullptr;
}

ComponentContainerGeneral::ComponentContainerGeneral(const Mtx_t* m, Archetype* archetype, RomInstanceStr* rom,
                                                     CityGridInstance* city, int name, ComponentContainer* parent,
                                                     int deleteWhenUnlocked, int persistent, int globalSave,
                                                     unsigned int persistenceId)
    : ComponentContainer(m, archetype, rom, city, name, parent, deleteWhenUnlocked, persistent, globalSave,
                         persistenceId),
      mNumComponents(0),
      mpComponents(nullptr) {
  Init(RomInstance_ComponentChain(GetRomInstance()));
}

ComponentContainerGeneral::~ComponentContainerGeneral() { DestroyComponents(); }

void ComponentContainerGeneral::Init(const ComponentHeader* first) {
  Component* made[kMaxComponents];
  u32 count = 0;
  bool full = false;
  auto add = [&](Component* c) {
    if (!c) return false;
    if (count == kMaxComponents) {
      if (!full)
        OSReport("ComponentContainerGeneral - Error, container %08x has more than %d components\n", mName,
                 kMaxComponents);
      full = true;
      delete c;
      return false;
    }
    made[count++] = c;
    return true;
  };

  if (mpArchetype) {
    const int entries =
        mpArchetype->numComponents < kArchetypeMaxComponents ? mpArchetype->numComponents : kArchetypeMaxComponents;
    for (int i = 0; i < entries; ++i) {
      const ArchetypeComponent& e = mpArchetype->components[i];
      add(ComponentFactoryMgr::CreateComponent((int)e.name, (int)e.type, this, e.params));
    }
  }

  for (const ComponentHeader* h = first; h; h = ComponentHeader_Next(h)) {
    if (h->kind != 0) continue;
    const u32 name = h->name;
    const int type = (int)be_load<u32>(ComponentHeader_Data(h));
    Component* c = nullptr;
    int reused = 0;
    for (u32 i = 0; i < count; ++i) {
      if ((u32)made[i]->GetName() == name) {
        c = made[i];
        reused = 1;
        break;
      }
    }
    if (!c) {
      c = ComponentFactoryMgr::CreateComponent((int)name, type, this, nullptr);
      if (!add(c)) continue;
    }
    if (c->GetType() == type) c->LoadParams(ComponentHeader_Next(h), reused);
  }

  if (count) {
    mpComponents = static_cast<Component**>(_Mem_Alloc(count * sizeof(Component*)));
    if (!mpComponents) {
      OSReport("ComponentContainerGeneral - Error, no room for the components of %08x\n", mName);
      for (u32 i = 0; i < count; ++i) delete made[i];
      count = 0;
    } else {
      std::memcpy(mpComponents, made, count * sizeof(Component*));
    }
  }
  mNumComponents = count;

  for (u32 i = 0; i < mNumComponents; ++i) {
    mpComponents[i]->Init();
    if (mpComponents[i]->IsChildrenCreatedAtStartup() == 0) mFlags &= ~kCreateChildren;
  }
}

int ComponentContainerGeneral::GetNumComponents() { return (int)mNumComponents; }

Component* ComponentContainerGeneral::GetComponent(unsigned int i) {
  return i < mNumComponents ? mpComponents[i] : nullptr;
}

void ComponentContainerGeneral::DestroyComponents() {
  Component** components = mpComponents;
  const u32 count = mNumComponents;
  mpComponents = nullptr;
  mNumComponents = 0;
  for (u32 i = 0; i < count; ++i) delete components[i];
  Mem_Free(components);
}

void ComponentContainerGeneral::PreDelete() {
  ComponentContainer::PreDelete();
  DestroyComponents();
}

// ---- Base operations ----------------------------------------------------------------------------

int ComponentContainer::GetNumComponents() { return 0; }

Component* ComponentContainer::GetComponent(unsigned int) { return nullptr; }

int ComponentContainer::PersistenceSize() {
  int size = 0;
  const int n = GetNumComponents();
  for (int i = 0; i < n; ++i) size += GetComponent(i)->PersistenceSize();
  return size;
}

void* ComponentContainer::PersistenceLoad(void* p) {
  const int n = GetNumComponents();
  for (int i = 0; i < n; ++i) p = GetComponent(i)->PersistenceLoad(p);
  return p;
}

void* ComponentContainer::PersistenceSave(void* p) {
  const int n = GetNumComponents();
  for (int i = 0; i < n; ++i) p = GetComponent(i)->PersistenceSave(p);
  return p;
}

void ComponentContainer::PersistenceReset() {
  const int n = GetNumComponents();
  for (int i = 0; i < n; ++i) GetComponent(i)->PersistenceReset();
}

PersistenceMgr* ComponentContainer::GetPersistenceStore(u32* key) const {
  return Persistence_StoreFor(mName, (mFlags & kGlobalSave) != 0, key);
}

Component* ComponentContainer::GetComponentByName(int name) {
  const int n = GetNumComponents();
  for (int i = 0; i < n; ++i)
    if (GetComponent(i)->GetName() == name) return GetComponent(i);
  return nullptr;
}

Component* ComponentContainer::GetComponentByType(int type) {
  const int n = GetNumComponents();
  for (int i = 0; i < n; ++i)
    if (GetComponent(i)->GetType() == type) return GetComponent(i);
  return nullptr;
}

int ComponentContainer::GetAllComponentsByType(int type, Component** out, int max) {
  int found = 0;
  const int n = GetNumComponents();
  for (int i = 0; i < n && found < max; ++i)
    if (GetComponent(i)->GetType() == type) out[found++] = GetComponent(i);
  return found;
}

int ComponentContainer::IsDead() {
  const int n = GetNumComponents();
  for (int i = 0; i < n; ++i)
    if (!GetComponent(i)->IsDead()) return 0;
  return 1;
}

int ComponentContainer::IsMovable() {
  for (ComponentContainer* c = this; c; c = c->mpParent)
    if (c->mFlags & kMovable) return 1;
  return 0;
}

const RomInstance* ComponentContainer::GetRomInstance() const {
  return mpRomInstance ? mpRomInstance->RomInstance() : nullptr;
}

// ---- Per frame ----------------------------------------------------------------------------------

void ComponentContainer::UpdateCompMtx() {
  if (mFlags & kMtxUpToDate) return;
  mFlags |= kMtxUpToDate;
  if (mpParent)
    MtxMul(&mWorldMtx, &mLocalMtx, &mpParent->mWorldMtx);
  else
    mWorldMtx = mLocalMtx;
}

void ComponentContainer::Update(float) {
  mFlags &= ~kMtxUpToDate;
  const u32 script = mpArchetype ? mpArchetype->updateScript : 0;
  if (script) {
    BusyScope busy(this);
    CallScript(script, 0, 0);
  }
}

void ComponentContainer::CallScript(u32 function, int withMsg, int msg) {
  if (!VM::IsCreated()) return;
  VM::VMObject* table = GetNomvexTable();
  if (!table) return;
  // Arguments go past those of a running native, as natives may call in here.
  const int base = VM::mnSafeStackIndex;
  const int nargs = withMsg ? 2 : 1;
  if (VM::mvBase + base + nargs > VM::kStackSize) {
    VM::Error("ComponentContainer - Error, no room on the value stack to call a script of %08x", mName);
    return;
  }
  VM::SetObject(&VM::mpStack[base], table);
  if (withMsg) VM::SetUserdata(&VM::mpStack[base + 1], (u32)msg);
  VM::Call(function, base, nargs, -1);
}

void ComponentContainer::SendMsg(int msg, int recurse) {
  if (msg == 0) return;
  BusyScope busy(this);
  const int n = GetNumComponents();
  for (int i = 0; i < n; ++i) GetComponent(i)->Message(msg);
  const u32 script = mpArchetype ? mpArchetype->eventScript : 0;
  if (script) CallScript(script, 1, msg);
  if (!recurse) return;
  for (ComponentContainer* c = mpFirstChild; c;) {
    ComponentContainer* next;
    {
      // The child stays alive until its next link has been read.
      BusyScope hold(c);
      c->SendMsg(msg, recurse);
      next = c->mpNextSibling;
    }
    c = next;
  }
}

int ComponentContainer::Render(int n) {
  int r = 0;
  const int count = GetNumComponents();
  for (int i = 0; i < count; ++i) r |= GetComponent(i)->Render(n);
  for (ComponentContainer* c = mpFirstChild; c; c = c->mpNextSibling) r |= c->Render(n);
  if (r == 0)
    mFlags |= kNothingRendered;
  else
    mFlags &= ~kNothingRendered;
  return (r & 2) ? 2 : (r & 1);
}

void ComponentContainer::EnableRendering(int on) {
  if (on)
    mFlags |= kRenderingEnabled;
  else
    mFlags &= ~kRenderingEnabled;
  SendMsg(on ? kMsgRenderingOn : kMsgRenderingOff, 1);
}

void ComponentContainer::EnableOcclusion(int on) {
  for (ComponentContainer* c = this; c; c = c->mpParent) {
    if (c->mpCityInstance) {
      if (CityMgrPub* pub = CityMgrPub_GetCityMgr()) pub->SetObjectDynamicState(c->mpCityInstance, !on);
      return;
    }
  }
}

void ComponentContainer::Beam(const Mtx_t* m) {
  if (mpParent)
    MtxMul(&mWorldMtx, m, &mpParent->mWorldMtx);
  else
    mWorldMtx = *m;
  const int n = GetNumComponents();
  for (int i = 0; i < n; ++i) GetComponent(i)->Beam(m);
  for (ComponentContainer* c = mpFirstChild; c; c = c->mpNextSibling) c->Beam(m);
}

// ---- Locks and deletion ---------------------------------------------------------------------------

void ComponentContainer::AddCityLocks(ComponentContainer* from, int n) {
  for (ComponentContainer* c = from; c; c = c->mpParent) {
    c->mCityLockCount += n;
    CityLock(c->mpCityInstance, n);
  }
}

void ComponentContainer::LockCityInst(int n) { AddCityLocks(this, n); }

void ComponentContainer::UnlockCityInst(int n) { AddCityLocks(this, -n); }

void ComponentContainer::Lock() {
  if (mLockCount == kMaxLocks) {
    OSReport("ComponentContainer::Lock - Error, container %08x is already locked %u times\n", mName, kMaxLocks);
    return;
  }
  ++mLockCount;
  AddCityLocks(this, 1);
}

int ComponentContainer::Release() {
  if (mLockCount == 0) {
    OSReport("ComponentContainer::Release - Error, container %08x is not locked\n", mName);
    return 0;
  }
  --mLockCount;
  AddCityLocks(this, -1);
  if (mLockCount == 0 && (mFlags & kDeleteWhenUnlocked)) return Delete();
  return 0;
}

void ComponentContainer::UnlockByCityMgrNoDelete() {
  if (mLockCount == 0) {
    OSReport("ComponentContainer::UnlockByCityMgrNoDelete - Error, container %08x is not locked\n", mName);
    return;
  }
  --mLockCount;
}

int ComponentContainer::Delete() {
  if (mBusy) {
    mbDeletePending = 1;
    return 1;
  }
  ComponentContainerMgr::PreDeleteContainer(this);
  delete this;
  return 1;
}

void ComponentContainer::Leave() {
  if (--mBusy != 0 || !mbDeletePending) return;
  mbDeletePending = 0;
  // A lock taken meanwhile keeps the container.
  if (mLockCount == 0 && (mFlags & kDeleteWhenUnlocked)) Delete();
}

int ComponentContainer::DropOwnerLock(ComponentContainer* child) {
  child->mFlags &= ~kOwnedByParent;
  if (child->mLockCount == 0) {
    OSReport("ComponentContainer - Error, owned container %08x holds no lock of its parent\n", child->mName);
    return 0;
  }
  --child->mLockCount;
  if (child->mLockCount == 0 && (child->mFlags & kDeleteWhenUnlocked)) return child->Delete();
  return 0;
}

void ComponentContainer::Detach() {
  ComponentContainer* parent = mpParent;
  if (!parent) return;
  AddCityLocks(parent, -mCityLockCount);
  for (ComponentContainer** link = &parent->mpFirstChild; *link; link = &(*link)->mpNextSibling) {
    if (*link == this) {
      *link = mpNextSibling;
      break;
    }
  }
  mpNextSibling = nullptr;
  mpParent = nullptr;
  MtxMul(&mLocalMtx, &mLocalMtx, &parent->mWorldMtx);
}

void ComponentContainer::DeleteChildren() {
  while (ComponentContainer* c = mpFirstChild) {
    c->Detach();
    if (c->mFlags & kOwnedByParent) DropOwnerLock(c);
  }
  mFlags &= ~kChildrenMade;
}

void ComponentContainer::PreDelete() {
  if (!mpParent) return;
  Detach();
  if (mFlags & kOwnedByParent) {
    // Already being deleted: only the count goes.
    mFlags &= ~kOwnedByParent;
    if (mLockCount) --mLockCount;
  }
}

void ComponentContainer::CreateChildren() {
  if (mFlags & kChildrenMade) return;
  const RomInstance* record = GetRomInstance();
  if (!record) return;
  mFlags |= kChildrenMade;
  const be_u32* children = RomInstance_Children(record);
  const u32 n = children ? (u32)children[0] : 0;
  if (n && mDepth >= kMaxDepth) {
    OSReport("ComponentContainer::CreateChildren - Error, container %08x lies too deep for children\n", mName);
    return;
  }
  for (u32 i = 0; i < n; ++i) {
    RomInstanceStr* entry = RomInstanceStr::Create(children[1 + i], 0, 0);
    if (!entry) continue;
    if (entry->RomInstance()) {
      ComponentContainer* child = ComponentContainerMgr::CreateContainer(
          entry, nullptr, (mFlags & kDeleteWhenUnlocked) != 0, (mFlags & kPersistent) != 0, this, 0, 0);
      if (child) {
        child->mFlags |= kOwnedByParent;
        child->mpNextSibling = mpFirstChild;
        mpFirstChild = child;
      }
    }
    entry->Delete(0);
  }
}

int ComponentContainer::AddChild(ComponentContainer* child, int ownedByParent, int localSpace) {
  for (ComponentContainer* c = this; c; c = c->mpParent) {
    if (c == child) {
      VM::Error(
          "ComponentContainer::AddChild - Error, container %08x can't become a child of itself or of its "
          "own descendants",
          child->mName);
      return 0;
    }
  }
  BusyScope busy(child);
  const Mtx_t local = child->mLocalMtx;
  if (child->mpParent) {
    child->Detach();
    if (child->mFlags & kOwnedByParent) {
      child->mFlags &= ~kOwnedByParent;
      if (child->mLockCount) --child->mLockCount;
    }
    if (localSpace) child->mLocalMtx = local;
  }
  child->mpNextSibling = mpFirstChild;
  mpFirstChild = child;
  child->mpParent = this;
  AddCityLocks(this, child->mCityLockCount);
  if (ownedByParent) {
    if (child->mLockCount == kMaxLocks) {
      OSReport("ComponentContainer::AddChild - Error, container %08x is already locked %u times\n", child->mName,
               kMaxLocks);
    } else {
      child->mFlags |= kOwnedByParent;
      ++child->mLockCount;
    }
  }
  if (!localSpace) {
    Mtx_t inverse;
    Mtx_FastInverse(&inverse, &mWorldMtx);
    MtxMul(&child->mLocalMtx, &child->mLocalMtx, &inverse);
  }
  // Moved away from an owner and owned by no one now: it may have lost its last lock.
  if (child->mLockCount == 0 && (child->mFlags & kDeleteWhenUnlocked)) child->Delete();
  return 1;
}

int ComponentContainer::RemoveChild(ComponentContainer* child) {
  if (child->mpParent != this) {
    VM::Error("ComponentContainer::RemoveChild - Error, container %08x is not a child of %08x", child->mName, mName);
    return 0;
  }
  child->Detach();
  if (child->mFlags & kOwnedByParent) DropOwnerLock(child);
  return 1;
}

// ---- Scripts ------------------------------------------------------------------------------------

namespace {
NomvexClassTable gContainerClass;

const VM::VarType kNilArg = VM::MakeValue(VM::TYPE_NIL, 0);
const VM::VarType* Arg(int nargs, int i) { return i < nargs ? &VM::mpStack[i] : &kNilArg; }

ComponentContainer* This() {
  return static_cast<ComponentContainer*>(NomvexObject::GetThis(ComponentContainer::kTypeCrc));
}

struct Method {
  const char* name;
  const char* global;
  int nargs;
  VM::Native native;
};
const Method kMethods[] = {
    {"name", "componentcontainer_name", -1, &ComponentContainer::DName},
    {"message", "componentcontainer_message", -1, &ComponentContainer::DMessage},
    {"release", "componentcontainer_release", 1, &ComponentContainer::DRelease},
    {"addchild", "componentcontainer_addchild", 4, &ComponentContainer::DAddChild},
    {"removechild", "componentcontainer_removechild", 2, &ComponentContainer::DRemoveChild},
    {"isattached", "componentcontainer_isattached", 1, &ComponentContainer::DIsAttached},
    {"getposition", "componentcontainer_getposition", 1, &ComponentContainer::DGetPosition},
};
}  // namespace

void ComponentContainer::InitNomvexFields(VM::VMObject* table) {
  NomvexObject::InitNomvexFields(table);
  const int n = GetNumComponents();
  for (int i = 0; i < n; ++i) {
    Component* c = GetComponent(i);
    VM::VMObject* componentTable = c->GetNomvexTable();
    if (!componentTable) continue;
    VM::VarType v;
    VM::SetObject(&v, componentTable);
    VM::SetTableVar(table, (u32)c->GetName(), &v);
  }
}

int ComponentContainer::IsNomvexType(int typeCrc) { return typeCrc == kTypeCrc || NomvexObject::IsNomvexType(typeCrc); }

VM::VMObject* ComponentContainer::GetNomvexClass() { return GetClass(); }

VM::VMObject* ComponentContainer::GetClass() {
  return gContainerClass.Get([](VM::VMObject* table) {
    for (const Method& m : kMethods) {
      DScriptMgr::AddClassFunction(table, m.name, m.global, m.nargs, m.native, nullptr);
      DScriptMgr::AddFunction(m.global, m.nargs, m.native, nullptr);
    }
  });
}

void ComponentContainer::DestroyNomvexClass() { gContainerClass.Destroy(); }

void ComponentContainer::DName(int nargs, int result) {
  ComponentContainer* c = This();
  if (!c) return VM::ReturnNil(result);
  const VM::VarType* parentFlag = Arg(nargs, 1);
  if (parentFlag->type == VM::TYPE_BOOLEAN && parentFlag->payload && c->mpParent) c = c->mpParent;
  VM::ReturnValue(result, VM::MakeValue(VM::TYPE_USERDATA, c->mName));
}

void ComponentContainer::DMessage(int nargs, int result) {
  ComponentContainer* c = This();
  if (!c) return VM::ReturnNil(result);
  const VM::VarType* msg = Arg(nargs, 1);
  const VM::VarType* recurse = Arg(nargs, 2);
  if (nargs == 2 && msg->type == VM::TYPE_USERDATA)
    c->SendMsg((int)msg->payload, 0);
  else if (nargs == 3 && msg->type == VM::TYPE_USERDATA && recurse->type == VM::TYPE_BOOLEAN)
    c->SendMsg((int)msg->payload, (int)recurse->payload);
  else
    VM::Error("Syntax is container:message('msg')");
  VM::ReturnNil(result);
}

void ComponentContainer::DRelease(int, int result) {
  if (ComponentContainer* c = This()) c->Release();
  VM::ReturnNil(result);
}

void ComponentContainer::DAddChild(int nargs, int result) {
  ComponentContainer* c = This();
  if (!c) return VM::ReturnNil(result);
  const VM::VarType* child = Arg(nargs, 1);
  const VM::VarType* owned = Arg(nargs, 2);
  const VM::VarType* local = Arg(nargs, 3);
  if (nargs != 4 || child->type != VM::TYPE_TABLE || owned->type != VM::TYPE_BOOLEAN ||
      local->type != VM::TYPE_BOOLEAN) {
    VM::Error("Syntax is container:addchild(child, isownedbyparent, islocalspace)");
    return VM::ReturnNil(result);
  }
  // A table of another kind of object is reported by GetThis.
  if (ComponentContainer* obj = static_cast<ComponentContainer*>(GetThis(child, kTypeCrc)))
    c->AddChild(obj, (int)owned->payload, (int)local->payload);
  VM::ReturnNil(result);
}

void ComponentContainer::DRemoveChild(int nargs, int result) {
  ComponentContainer* c = This();
  if (!c) return VM::ReturnNil(result);
  const VM::VarType* child = Arg(nargs, 1);
  if (nargs != 2 || child->type != VM::TYPE_TABLE) {
    VM::Error("Syntax is container:removechild(child)");
    return VM::ReturnNil(result);
  }
  if (ComponentContainer* obj = static_cast<ComponentContainer*>(GetThis(child, kTypeCrc))) c->RemoveChild(obj);
  VM::ReturnNil(result);
}

void ComponentContainer::DIsAttached(int, int result) {
  ComponentContainer* c = This();
  VM::ReturnBool(result, c && c->mpParent ? 1 : 0);
}

void ComponentContainer::DGetPosition(int, int result) {
  ComponentContainer* c = This();
  if (!c) return VM::ReturnNil(result);
  const V_t pos = {c->mWorldMtx.m[12], c->mWorldMtx.m[13], c->mWorldMtx.m[14]};
  VM::VMObject* table = DScriptMgr::PosAngle2Table(&pos, 0.0f);
  if (!table) return VM::ReturnNil(result);
  VM::VarType v;
  VM::SetObject(&v, table);
  VM::ReturnValue(result, v);
}

// ---- Manager (placeholder) ------------------------------------------------------------------------

ComponentContainer* ComponentContainerMgr::mpContainerList = nullptr;
ContainerKind ComponentContainerMgr_aPreRegistered[kContainerKindsMax];
int ComponentContainerMgr_nPreRegistered;

void ComponentContainerMgr::Create() { FactoryMgr::SetCreateContainer(CreateContainer); }

void ComponentContainerMgr::AddToList(ComponentContainer* c) {
  c->mpPrev = nullptr;
  c->mpNext = mpContainerList;
  if (mpContainerList) mpContainerList->mpPrev = c;
  mpContainerList = c;
}

ComponentContainer* ComponentContainerMgr::CreateContainer(RomInstanceStr* rom, CityGridInstance* city,
                                                           int deleteWhenUnlocked, int persistenceAllowed,
                                                           ComponentContainer* parent, unsigned int persistenceId,
                                                           int archetypeOverride) {
  const RomInstance* record = rom ? rom->RomInstance() : nullptr;
  if (!record) return nullptr;
  const u32 archetypeName = archetypeOverride ? (u32)archetypeOverride : (u32)record->archetype;
  Archetype* a = ArchetypeMgr::Find((int)archetypeName);
  if (!a) return nullptr;
  if (parent && parent->GetDepth() >= ComponentContainer::kMaxDepth) {
    OSReport("ComponentContainerMgr::CreateContainer - Error, %08x would lie deeper than %d levels\n",
             (u32)record->name, ComponentContainer::kMaxDepth);
    return nullptr;
  }
  const int persistent = persistenceAllowed && Archetype_IsPersistent(a);
  const Q_t q = {record->rot[0], record->rot[1], record->rot[2], record->rot[3]};
  const V_t p = {record->pos[0], record->pos[1], record->pos[2]};
  Mtx_t m;
  Mtx_QV(&m, &q, &p);
  ComponentContainer* c =
      new ComponentContainerGeneral(&m, a, rom, city, (int)(u32)record->name, parent, deleteWhenUnlocked, persistent,
                                    Archetype_IsGlobalSave(a), persistenceId);
  if (!c) return nullptr;
  // The grid's (or the parent's) lock: the count alone.
  ++c->mLockCount;
  u32 key = 0;
  PersistenceMgr* store = persistent ? c->GetPersistenceStore(&key) : nullptr;
  void* block = store ? store->Load(key) : nullptr;
  if (block)
    c->PersistenceLoad(block);
  else
    c->PersistenceReset();
  AddToList(c);
  if (c->GetFlags() & ComponentContainer::kCreateChildren) c->CreateChildren();
  return c;
}

void ComponentContainerMgr::PreDeleteContainer(ComponentContainer* c) {
  if (c->GetFlags() & ComponentContainer::kPersistent) {
    const int size = c->PersistenceSize();
    u32 key = 0;
    PersistenceMgr* store = size > 0 ? c->GetPersistenceStore(&key) : nullptr;
    if (void* block = store ? store->Save(key, (u32)size) : nullptr) c->PersistenceSave(block);
  }
  c->DeleteChildren();
  c->PreDelete();
  if (c->mpPrev) c->mpPrev->mpNext = c->mpNext;
  if (c->mpNext) c->mpNext->mpPrev = c->mpPrev;
  if (mpContainerList == c) mpContainerList = c->mpNext;
  c->mpPrev = c->mpNext = nullptr;
}

void ComponentContainerMgr::PreRegisterFactory(int name, ComponentContainerFactory* factory) {
  if (ComponentContainerMgr_nPreRegistered >= kContainerKindsMax) {
    OSReport("ComponentContainerMgr: container kind %08x refused, %d kinds are registered already\n", (u32)name,
             kContainerKindsMax);
    return;
  }
  ComponentContainerMgr_aPreRegistered[ComponentContainerMgr_nPreRegistered++] = {(u32)name, factory};
}

ComponentContainerFactory* ComponentContainerMgr::FindFactory(int name) {
  for (int i = 0; i < ComponentContainerMgr_nPreRegistered; ++i)
    if (ComponentContainerMgr_aPreRegistered[i].name == (u32)name)
      return ComponentContainerMgr_aPreRegistered[i].factory;
  return nullptr;
}

int ComponentContainerMgr::FindFactoryName(const ComponentContainerFactory* factory) {
  if (!factory) return 0;
  for (int i = 0; i < ComponentContainerMgr_nPreRegistered; ++i)
    if (ComponentContainerMgr_aPreRegistered[i].factory == factory)
      return (int)ComponentContainerMgr_aPreRegistered[i].name;
  return 0;
}

namespace {
const ComponentContainerMgr::PhysicsCalls* sPhysics = nullptr;
}  // namespace

void ComponentContainerMgr::SetPhysicsCalls(const PhysicsCalls* calls) { sPhysics = calls; }

void ComponentContainerMgr::DeletePhysical(hkRigidBody* body, IcsStr* collision, int removeFromWorld) {
  if (body) {
    if (!sPhysics) {
      OSReport("ComponentContainerMgr::DeletePhysical - no physics world, body %p kept\n", (void*)body);
    } else {
      if (removeFromWorld) sPhysics->removeFromWorld(body);
      sPhysics->removeReference(body);
    }
  }
  if (collision) collision->Delete(0);
}
