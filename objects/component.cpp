/*
 * Keeps live components in doubly linked lists, one per depth and factory, and drives their
 * per-frame update. Factories queue in a global array through PreRegister, and
 * ComponentFactoryMgr::Create later calls Create on those still in it. Register stores a factory
 * twice: in a hash table that CreateComponent searches by type, and in an array sorted by priority
 * that Update walks. A new component goes from its factory's CreateComponent to Add, and its
 * destructor takes it out of the list again.
 */
#include "objects/component.h"

#include <cstring>
#include <new>

#include "core/dynarray.h"
#include "core/qornhash.h"
#include "objects/componentcontainer.h"
#include "platform/os/os.h"

// Both globals are zero-initialised before any constructor runs, so factories in other source
// files can queue themselves in whatever order their constructors run.
ComponentFactory* Component_aPreRegistered[kComponentMaxPreRegistered];
int Component_nPreRegistered;

ComponentFactoryMgr* ComponentFactoryMgr::mpMgr = nullptr;

namespace {

constexpr int kUpdateListRoom = 128;

// Returns an index that is valid for maHeads whatever comes in: with 16 depths, -3 becomes 0 and
// 16 becomes 15.
int BoundDepth(int depth, const char* who) {
  if (depth >= 0 && depth < kComponentDepths) return depth;
  const int bounded = depth < 0 ? 0 : kComponentDepths - 1;
  OSReport("%s: depth %d is outside 0 to %d, the component goes to depth %d\n", who, depth, kComponentDepths - 1,
           bounded);
  return bounded;
}

}  // namespace

// ---------------------------------------------------------------------------
// Component

Component::Component() : mName(0), mpContainer(nullptr), mpPrev(nullptr), mpNext(nullptr) {}

// No list head needs adjusting, because the first real component's mpPrev is the head object
// itself. A component that was never linked has two null links and touches nothing.
Component::~Component() {
  if (mpPrev) mpPrev->mpNext = mpNext;
  if (mpNext) mpNext->mpPrev = mpPrev;
  mpPrev = mpNext = nullptr;
}

int Component::IsNomvexType(int typeCrc) { return typeCrc == kTypeCrc || NomvexObject::IsNomvexType(typeCrc); }
int Component::GetName() { return (int)mName; }
int Component::GetType() { return 0; }
void Component::LoadParams(const ComponentHeader*, int) {}
void Component::Init() {}
// The container test matters for components without one, such as list heads.
void Component::Update(float) {
  if (mpContainer) mpContainer->UpdateCompMtx();
}
int Component::Render(int) { return 0; }
void Component::Message(int) {}
int Component::IsDead() { return 1; }
int Component::IsChildrenCreatedAtStartup() { return 1; }
void Component::Beam(const Mtx_t*) {}
int Component::PersistenceSize() { return 0; }
// Returning p unchanged agrees with the size of 0 above: a class that saves nothing leaves the
// position in the saved data where it was. An override must keep the size and both returned
// addresses in step.
void* Component::PersistenceLoad(void* p) { return p; }
void* Component::PersistenceSave(void* p) { return p; }
void Component::PersistenceReset() {}

// ---------------------------------------------------------------------------
// ComponentFactory

ComponentFactory::ComponentFactory() {
  // Null marks a head as not made yet, which is what Create tests.
  for (Component*& h : maHeads) h = nullptr;
}

const char* Component::Where() const { return ComponentContainer_Where(mpContainer); }

// A factory that goes (one made for a while rather than for the program's life) leaves the
// pre-registered list, which a later manager would otherwise call through.
ComponentFactory::~ComponentFactory() {
  // The slot is emptied but not closed up, so the count stays and the slot still uses up one of
  // the 128 places. ComponentFactoryMgr::Create skips such null slots.
  for (int i = 0; i < Component_nPreRegistered; ++i)
    if (Component_aPreRegistered[i] == this) Component_aPreRegistered[i] = nullptr;
}

void ComponentFactory::Create() {
  for (Component*& h : maHeads) {
    if (h) continue;  // made by an earlier manager: the lists stay as they are
    // The head is a plain Component that serves as a sentinel and is itself never updated. If it
    // cannot be made the entry stays null, and Add, Update and First then treat that depth as
    // having no list.
    h = new (std::nothrow) Component;
    if (!h) OSReport("ComponentFactory::Create: no room for a list head\n");
  }
}

int ComponentFactory::GetPriority() { return 0; }

void ComponentFactory::Update(float dt, int depth) {
  if (depth < 0 || depth >= kComponentDepths || !maHeads[depth]) return;
  for (Component* c = maHeads[depth]->mpNext; c;) {
    // The component must still exist when its Update returns, since the next link is read from it
    // afterwards. One added meanwhile to a list not yet walked this frame, such as a deeper
    // depth's, is updated in the same frame.
    c->Update(dt);
    c = c->mpNext;
  }
}

void ComponentFactory::Add(Component* c, int depth) {
  depth = BoundDepth(depth, "ComponentFactory::Add");
  Component* head = maHeads[depth];
  if (!c || !head) return;
  // The old links are overwritten without unlinking, so c must not be in a list already.
  c->mpPrev = head;
  c->mpNext = head->mpNext;
  if (head->mpNext) head->mpNext->mpPrev = c;
  head->mpNext = c;
}

Component* ComponentFactory::First(int depth) const {
  if (depth < 0 || depth >= kComponentDepths || !maHeads[depth]) return nullptr;
  return maHeads[depth]->mpNext;
}

void ComponentFactory::CopyParams(void* block, const void* params, u32 size) {
  if (!block || size == 0) return;
  if (params)
    std::memcpy(block, params, size);
  else
    std::memset(block, 0, size);
}

// ---------------------------------------------------------------------------
// ComponentFactoryMgr

void ComponentFactoryMgr::PreRegister(ComponentFactory* factory) {
  if (Component_nPreRegistered >= kComponentMaxPreRegistered) {
    OSReport("ComponentFactoryMgr::PreRegister: %d factories are pre-registered already, one more refused\n",
             kComponentMaxPreRegistered);
    return;
  }
  Component_aPreRegistered[Component_nPreRegistered++] = factory;
}

void ComponentFactoryMgr::Create() {
  if (mpMgr) return;
  ComponentFactoryMgr* m = new (std::nothrow) ComponentFactoryMgr;
  if (!m) {
    OSReport("ComponentFactoryMgr: no room for the manager\n");
    return;
  }
  m->mpTypes = HashTab_New(kComponentFactoryBuckets);
  m->mpUpdateList = DynArray_New(sizeof(ComponentFactory*));
  // Grow is reached only when both tables exist. On failure whichever was made is freed and mpMgr
  // stays null, so Create can be tried again.
  if (!m->mpTypes || !m->mpUpdateList || !DynArray_Grow(m->mpUpdateList, kUpdateListRoom)) {
    OSReport("ComponentFactoryMgr: no room for the tables\n");
    if (m->mpTypes) HashTab_Delete(m->mpTypes);
    if (m->mpUpdateList) DynArray_Delete(m->mpUpdateList);
    delete m;
    return;
  }
  // Must be set before the factories are created, because Register does nothing while mpMgr is
  // null.
  mpMgr = m;
  for (int i = 0; i < Component_nPreRegistered; ++i)
    if (Component_aPreRegistered[i]) Component_aPreRegistered[i]->Create();
}

void ComponentFactoryMgr::Destroy() {
  ComponentFactoryMgr* m = mpMgr;
  if (!m) return;
  // Factories keep their list heads and the components linked to them, so a later Create carries
  // on with the same lists.
  mpMgr = nullptr;
  HashTab_Delete(m->mpTypes);
  DynArray_Delete(m->mpUpdateList);
  delete m;
}

void ComponentFactoryMgr::Register(int type, ComponentFactory* factory) {
  ComponentFactoryMgr* m = mpMgr;
  if (!m || !factory) return;
  // The insert counts as failed only if the table did not grow and a lookup does not give this
  // factory. Registering the same pair again therefore passes.
  const u32 before = m->mpTypes->numEntries;
  HashTab_Insert(m->mpTypes, (u32)type, factory);
  if (m->mpTypes->numEntries == before && HashTab_Find(m->mpTypes, (u32)type) != factory) {
    OSReport("ComponentFactoryMgr::Register: no room for type %08x\n", (u32)type);
    return;
  }
  DynArray* list = m->mpUpdateList;
  const int n = DynArray_NumElements(list);
  ComponentFactory** items = static_cast<ComponentFactory**>(list->data);
  for (int i = 0; i < n; ++i)
    if (items[i] == factory) return;  // one factory under two types updates once
  // This append only makes room at index n; the loop below finds the real place. The data pointer
  // is read again afterwards because growing may move the array.
  if (!DynArray_Add(list, &factory)) {
    OSReport("ComponentFactoryMgr::Register: no room in the update list for type %08x\n", (u32)type);
    return;
  }
  // Into place by descending priority, behind every factory of the same priority.
  items = static_cast<ComponentFactory**>(list->data);
  const int priority = factory->GetPriority();
  int i = n;
  // With priorities 5, 3, 3, 0 and a new 3, i starts at 4; the 0 moves up to index 4, and the loop
  // stops at the second 3, so the new factory lands at index 3.
  while (i > 0 && items[i - 1]->GetPriority() < priority) {
    items[i] = items[i - 1];
    --i;
  }
  items[i] = factory;
}

Component* ComponentFactoryMgr::CreateComponent(int name, int type, ComponentContainer* container, void* params) {
  ComponentFactory* f = FindFactory(type);
  if (!f) return nullptr;
  Component* c = f->CreateComponent(name, container, params);
  if (!c) return nullptr;
  // The manager does the linking, so a factory's CreateComponent must not call Add itself. A
  // component without a container goes to depth 0.
  f->Add(c, container ? container->GetDepth() : 0);
  return c;
}

void ComponentFactoryMgr::Update(float dt) {
  ComponentFactoryMgr* m = mpMgr;
  if (!m) return;
  // The count and array pointer are taken once for the whole pass, so no factory may be registered
  // during an update: Register can move the array or shift its entries.
  const int n = DynArray_NumElements(m->mpUpdateList);
  ComponentFactory** items = static_cast<ComponentFactory**>(m->mpUpdateList->data);
  for (int depth = 0; depth < kComponentDepths; ++depth)
    for (int i = 0; i < n; ++i) items[i]->Update(dt, depth);
}

ComponentFactory* ComponentFactoryMgr::FindFactory(int type) {
  return mpMgr ? static_cast<ComponentFactory*>(HashTab_Find(mpMgr->mpTypes, (u32)type)) : nullptr;
}

int ComponentFactoryMgr::NumFactories() { return mpMgr ? DynArray_NumElements(mpMgr->mpUpdateList) : 0; }

// An index holds only until the next Register, which may insert a factory ahead of it.
ComponentFactory* ComponentFactoryMgr::GetFactory(int i) {
  if (!mpMgr) return nullptr;
  ComponentFactory** f = static_cast<ComponentFactory**>(DynArray_Element(mpMgr->mpUpdateList, i));
  return f ? *f : nullptr;
}
