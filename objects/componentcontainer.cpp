/*
 * Keeps the tree of game objects, here called containers, from creation to deletion. The manager's
 * Build makes one, takes its creation lock, loads or resets its saved state, lists it and makes
 * its children. Each frame Update finishes streamed creations, then walks the list and deletes
 * unlocked containers that are dead or flagged for it. Deletion goes through PreDeleteContainer,
 * which saves state and unhooks children, parent, running walks and pending creations. Busy scopes
 * put off a deletion while code still runs on the container, and scripts reach these operations
 * through two class tables.
 */
#include "objects/componentcontainer.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "core/reversecrc32mgr.h"
#include "objects/archetypes.h"
#include "objects/component.h"
#include "objects/components.h"
#include "objects/namecensus.h"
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

const char* NameText(u32 crc) { return Corvanth::ReverseCrc32Mgr::Instance()->Get(Corvanth::Crc32::FromValue(crc)); }

// out = a x b (row vectors: a's transform followed by b's). out may be a or b.
void MtxMul(Mtx_t* out, const Mtx_t* a, const Mtx_t* b) {
  // The product is built in a local because callers such as Detach pass one matrix as both input
  // and output. Writing straight into out would overwrite entries that later sums still read.
  Mtx_t r;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col)
      r.m[4 * row + col] = a->m[4 * row] * b->m[col] + a->m[4 * row + 1] * b->m[4 + col] +
                           a->m[4 * row + 2] * b->m[8 + col] + a->m[4 * row + 3] * b->m[12 + col];
  *out = r;
}

// The sign of n gives the direction: 2 locks the instance twice, -2 skips the first loop and
// unlocks it twice, and 0 does nothing. Without an instance or a city manager nothing happens
// here, though AddCityLocks has already changed the container's own count.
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
  // The container takes a reference of its own, which the destructor gives back. That is why
  // CreateChildren and the streaming code can drop theirs as soon as the creation returns.
  if (rom) rom->AddRef();
  if (parent) {
    // The world matrix is right from the start, so components made in the derived constructor can
    // already use it. Only the child's side of the link is set here; CreateChildren puts the child
    // into the parent's list.
    MtxMul(&mWorldMtx, &mLocalMtx, &parent->mWorldMtx);
    int depth = parent->mDepth + 1;
    // Build turns down a parent that already lies at kMaxDepth, so this clamp serves constructions
    // that do not come through Build. It keeps the depth within the limit that CreateChildren
    // tests.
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
  // Runs after the base constructor has set matrices, parent and flags, which the components may
  // ask for. It also has to come before Build looks at kCreateChildren, because a component can
  // clear that flag.
  Init(RomInstance_ComponentChain(GetRomInstance()));
}

// PreDelete normally has destroyed the components by now. DestroyComponents leaves a count of zero
// behind, so this second call deletes no component twice.
ComponentContainerGeneral::~ComponentContainerGeneral() { DestroyComponents(); }

namespace {
u32 sWhereCalls = 0;    // ComponentContainer_Where calls so far
unsigned sWhereLines;   // the console's line count at the last of them
char sLevel[128];       // the level whose objects are made
}  // namespace

// Setting the same level again keeps the census, so lines already said about its records are not
// repeated. A null level counts as the empty name.
void ComponentContainer_SetLevel(const char* level) {
  // Another level: its names and the lines said about the last one's records go.
  if (std::strcmp(sLevel, level ? level : "") != 0) NameCensus::Forget();
  std::snprintf(sLevel, sizeof sLevel, "%s", level ? level : "");
}

namespace {
// A placed object (its rom instance's record, null for none) for console lines: "object 'name'"
// or, its name's text not known, "object <hex> at (x, y, z)", with " in level <level>" for a
// placed one.
void NameObject(char* out, size_t size, u32 name, const RomInstance* record, bool placed) {
  char level[sizeof sLevel + 16] = "";
  if (placed && sLevel[0]) std::snprintf(level, sizeof level, " in level %s", sLevel);
  if (const char* text = Corvanth::ReverseCrc32Mgr::Instance()->Find(Corvanth::Crc32::FromValue(name))) {
    std::snprintf(out, size, "object '%s'%s", text, level);
    return;
  }
  // The level's data keeps only the name's key: where the level placed it finds its line.
  char at[64] = "";
  if (record)
    std::snprintf(at, sizeof at, " at (%g, %g, %g)", (double)(f32)record->pos[0], (double)(f32)record->pos[1],
                  (double)(f32)record->pos[2]);
  std::snprintf(out, size, "object %08x%s%s", name, at, level);
}
}  // namespace

// Eight buffers are handed out in turn, so one console line can hold the results of several calls;
// the ninth call writes over the first text. The line count noted here lets Init tell whether a
// message printed right after the call named the object itself.
const char* ComponentContainer_Where(const ComponentContainer* c) {
  static char texts[8][256];
  if (!c) return "no object";
  char* out = texts[sWhereCalls++ % 8];
  sWhereLines = OSReportCount();
  char archetype[192];
  ArchetypeMgr::Where(c->GetArchetype(), archetype, sizeof archetype);
  char object[200];
  NameObject(object, sizeof object, c->GetName(), c->GetRomInstance(), c->GetRomInstanceStr() != nullptr);
  std::snprintf(out, sizeof texts[0], "%s of %s", object, archetype);
  return out;
}

void ComponentContainerGeneral::Init(const ComponentHeader* first) {
  // What the components say about their parameters is followed by a line naming the
  // object, its archetype and where that was written, unless each line named it itself (the
  // line after a call of ComponentContainer_Where names it).
  const unsigned lines = OSReportCount();
  // Example: the count stands at 10, a component calls ComponentContainer_Where and prints one
  // line. sWhereLines is 10 and now is 11, which is not above 10 + 1, so no line is added. One
  // more line that names nothing makes now 12, and the closing line is printed.
  const u32 named = sWhereCalls;
  InitComponents(first);
  const unsigned now = OSReportCount();
  if (now != lines && (sWhereCalls == named || now > sWhereLines + 1) && mpArchetype)
    OSReport("ComponentContainerGeneral: the lines above are about %s\n", ComponentContainer_Where(this));
}

// Works in three steps: components from the archetype's entries, then the level's records laid
// over them by component name, then Init on the finished set. Until the last step the components
// are held in a local array, since their number is not known before the records have been read.
void ComponentContainerGeneral::InitComponents(const ComponentHeader* first) {
  Component* made[kMaxComponents];
  u32 count = 0;
  bool full = false;
  // Takes over the component it is given: past kMaxComponents it deletes the component and returns
  // false, so the caller must not use the pointer afterwards. A null component is turned down
  // silently, and the limit is reported once for the container.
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
    // Clamped so that a count larger than the archetype's array does not read past its end.
    const int entries =
        mpArchetype->numComponents < kArchetypeMaxComponents ? mpArchetype->numComponents : kArchetypeMaxComponents;
    for (int i = 0; i < entries; ++i) {
      const ArchetypeComponent& e = mpArchetype->components[i];
      // The result is not looked at: an entry whose component cannot be made is left out and the
      // rest go on.
      add(ComponentFactoryMgr::CreateComponent((int)e.name, (int)e.type, this, e.params));
    }
  }

  Given given[kMaxGiven];
  int numGiven = 0;
  // A header of kind 0 opens a component, and the headers after it with other kinds are that
  // component's parameters. LoadParams reads those from the next header on, so this loop steps
  // over them.
  for (const ComponentHeader* h = first; h; h = ComponentHeader_Next(h)) {
    if (h->kind != 0) continue;
    const u32 name = h->name;
    if (ComponentHeader_DataBytes(h) < 4) {
      // No room for the type word: the record and its parameters are passed over.
      OSReport("ComponentContainerGeneral - Error, container %08x: component record %08x carries no type, skipped\n",
               mName, name);
      continue;
    }
    const int type = (int)be_load<u32>(ComponentHeader_Data(h));
    Component* c = nullptr;
    int reused = 0;
    // The name alone decides which component a record means. A match, whether it came from the
    // archetype or from an earlier record, is changed in place, and LoadParams is told so through
    // reused.
    for (u32 i = 0; i < count; ++i) {
      if ((u32)made[i]->GetName() == name) {
        c = made[i];
        reused = 1;
        break;
      }
    }
    const char* component = Corvanth::ReverseCrc32Mgr::Instance()->Get(Corvanth::Crc32::FromValue(name));
    if (!c) {
      if (!ComponentFactoryMgr::FindFactory(type)) {
        OSReport("ComponentContainerGeneral: %s: component '%s' is of type %s, which no component has: it and its "
                 "records are not applied\n",
                 ComponentContainer_Where(this), component,
                 Corvanth::ReverseCrc32Mgr::Instance()->Get(Corvanth::Crc32::FromValue((u32)type)));
        continue;
      }
      ReportAddedComponent(name, (u32)type);
      // Made without archetype parameters, since the archetype has no entry of this name; its
      // values come from the records read below.
      c = ComponentFactoryMgr::CreateComponent((int)name, type, this, nullptr);
      if (!add(c)) continue;
    }
    // Parameters belong to a type, so a record that names a component of another type is passed
    // over whole. The component itself stays with the values it has.
    if (c->GetType() != type) {
      OSReport("ComponentContainerGeneral: %s: component '%s' is of type %s, its record says %s: its records are not "
               "applied\n",
               ComponentContainer_Where(this), component,
               Corvanth::ReverseCrc32Mgr::Instance()->Get(Corvanth::Crc32::FromValue((u32)c->GetType())),
               Corvanth::ReverseCrc32Mgr::Instance()->Get(Corvanth::Crc32::FromValue((u32)type)));
      continue;
    }
    NoteRecords(c, (u32)type, h, given, &numGiven);
    // The record owner is shared state outside this object. It is set just for the length of
    // LoadParams and cleared straight after, so that it does not go on naming this container.
    Component_SetRecordOwner(this, name);
    c->LoadParams(ComponentHeader_Next(h), reused);
    Component_SetRecordOwner(nullptr, 0);
  }

  if (count) {
    // The final array has exactly count entries. If there is no memory for it the components are
    // deleted and the container lives on with none, which the count of 0 tells the rest of the
    // class.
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

  // Init runs only once the array and its count are in place, so a component may look up its
  // siblings by name or type from its own Init. A single component that answers 0 keeps Build from
  // making the container's children at startup.
  for (u32 i = 0; i < mNumComponents; ++i) {
    mpComponents[i]->Init();
    if (mpComponents[i]->IsChildrenCreatedAtStartup() == 0) mFlags &= ~kCreateChildren;
  }
}

// The key for the once-only test packs the object's name above the component's name in 64 bits.
// Multiplying by an odd constant is reversible, so different pairs are still different before the
// type and a constant of this report's own are mixed in.
void ComponentContainerGeneral::ReportAddedComponent(u32 name, u32 type) const {
  // A level may add components; one of a type the archetype has, under a name it lacks, is
  // most likely a misspelt name of that one. Said once a level for the object's record, however
  // often the object is made.
  if (!NameCensus::FirstReport((((u64)mName << 32 | name) * 0xC2B2AE3D27D4EB4Full) ^ type ^ 0xADDEDull)) return;
  const char* component = Component_NameText(name);
  const char* typeName = Component_NameText(type);
  const ArchetypeComponent* kin = nullptr;
  const int entries = !mpArchetype                                         ? 0
                      : mpArchetype->numComponents < kArchetypeMaxComponents ? mpArchetype->numComponents
                                                                             : kArchetypeMaxComponents;
  // Stops at the first archetype component of the same type, which is the one the message offers
  // as the name probably meant.
  for (int i = 0; i < entries && !kin; ++i)
    if (mpArchetype->components[i].type == type) kin = &mpArchetype->components[i];
  if (kin)
    OSReport("ComponentContainerGeneral: %s: its level's records add a second %s component, '%s', beside the "
             "archetype's '%s' (a misspelt name?); the records that follow go to the new one\n",
             ComponentContainer_Where(this), typeName, component, Component_NameText(kin->name));
  else
    OSReport("ComponentContainerGeneral: %s: its level's records add component '%s' of type %s, which its archetype "
             "has none of\n",
             ComponentContainer_Where(this), component, typeName);
}

void ComponentContainerGeneral::NoteRecords(const Component* c, u32 type, const ComponentHeader* h, Given* given,
                                            int* numGiven) const {
  // Covers the same run of records that LoadParams is given: from the header after h up to the
  // next one of kind 0 or the end of the chain.
  for (const ComponentHeader* r = ComponentHeader_Next(h); r && r->kind != 0; r = ComponentHeader_Next(r)) {
    // Only a record of exactly four bytes holds a single word, which is what the census takes.
    if (ComponentHeader_DataBytes(r) == 4) NameCensus::AddRecord(be_load<u32>(ComponentHeader_Data(r)), type, r->name);
    bool twice = false;
    // Pairs of component and parameter are compared, so two components may share a parameter name.
    // The list lasts over the whole chain, which also catches a repeat in a second block of
    // records for the same component.
    for (int k = 0; k < *numGiven && !twice; ++k) twice = given[k].component == c && given[k].param == r->name;
    if (!twice) {
      // With kMaxGiven pairs stored, further ones are not remembered and a repeat of those goes
      // unreported. The parameters are loaded all the same, as this list serves the messages only.
      if (*numGiven < kMaxGiven) given[(*numGiven)++] = Given{c, r->name};
      continue;
    }
    // Said once a level for the object's record, however often the object is made.
    if (!NameCensus::FirstReport((((u64)mName << 32 | c->mName) * 0x9E3779B97F4A7C15ull) ^ r->name ^ 0x7A1CEull))
      continue;
    OSReport(
        "ComponentContainerGeneral: %s: its level's records give component '%s' parameter '%s' twice: the last "
        "one is taken\n",
        ComponentContainer_Where(this), Component_NameText(c->mName), Component_NameText(r->name));
  }
}

int ComponentContainerGeneral::GetNumComponents() { return (int)mNumComponents; }

// The index is unsigned, so a negative one arrives as a huge number and gives null like any other
// index past the end.
Component* ComponentContainerGeneral::GetComponent(unsigned int i) {
  return i < mNumComponents ? mpComponents[i] : nullptr;
}

// The members are cleared before the first delete. A component destructor that asks the container
// for a sibling then finds none, instead of a pointer to one already deleted.
void ComponentContainerGeneral::DestroyComponents() {
  Component** components = mpComponents;
  const u32 count = mNumComponents;
  mpComponents = nullptr;
  mNumComponents = 0;
  for (u32 i = 0; i < count; ++i) delete components[i];
  Mem_Free(components);
}

// The base part leaves the parent first, while the components still exist. Destroying them here
// rather than in the destructor means their own destructors still meet a complete container.
void ComponentContainerGeneral::PreDelete() {
  ComponentContainer::PreDelete();
  DestroyComponents();
}

// ---- Base operations ----------------------------------------------------------------------------

int ComponentContainer::GetNumComponents() { return 0; }

Component* ComponentContainer::GetComponent(unsigned int) { return nullptr; }

// The saved block is the components' parts laid end to end in array order. Load and save hand each
// component the pointer that the one before it returned, so a change in component order or in one
// part's size shifts everything behind it.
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

// Stops when out is full, so a result equal to max may mean that there are more.
int ComponentContainer::GetAllComponentsByType(int type, Component** out, int max) {
  int found = 0;
  const int n = GetNumComponents();
  for (int i = 0; i < n && found < max; ++i)
    if (GetComponent(i)->GetType() == type) out[found++] = GetComponent(i);
  return found;
}

// A container with no components counts as dead, so the manager's Update removes it once it has no
// locks.
int ComponentContainer::IsDead() {
  const int n = GetNumComponents();
  for (int i = 0; i < n; ++i)
    if (!GetComponent(i)->IsDead()) return 0;
  return 1;
}

// Being movable passes down the tree: one movable ancestor is enough.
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
  // Update clears the flag each frame, and the first call after that does the work while later
  // ones return at once. The parent's world matrix is taken as it stands, so the parent has to be
  // brought up to date first if the child is to follow it in the same frame.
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
    // A script that gives up the container's last lock only marks it for deletion. The deletion
    // then takes place when this scope ends, which is why nothing may touch the members afterwards
    // and why the manager checks its walk after calling Update.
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
  // The container's table goes in as argument 0 and the message, if there is one, as argument 1.
  // With mnSafeStackIndex at 3 and a message, slots 3 and 4 are written and nargs is 2.
  const int nargs = withMsg ? 2 : 1;
  // Tested before the first slot is written. mvBase is added because the limit is that of the
  // whole stack, while base counts from the current mpStack.
  if (VM::mvBase + base + nargs > VM::kStackSize) {
    VM::Error("ComponentContainer - Error, no room on the value stack to call a script of %08x", mName);
    return;
  }
  VM::SetObject(&VM::mpStack[base], table);
  if (withMsg) VM::SetUserdata(&VM::mpStack[base + 1], (u32)msg);
  VM::Call(function, base, nargs, -1);
}

// The order is fixed: components in array order, then the archetype's event script, then the
// children if recurse is set. Message 0 stands for no message, so callers can pass an unset
// message parameter. The busy scope keeps the container alive until every step is done.
void ComponentContainer::SendMsg(int msg, int recurse) {
  if (msg == 0) return;
  BusyScope busy(this);
  const int n = GetNumComponents();
  for (int i = 0; i < n; ++i) GetComponent(i)->Message(msg);
  const u32 script = mpArchetype ? mpArchetype->eventScript : 0;
  if (script) CallScript(script, 1, msg);
  if (recurse) SendMsgToChildren(msg, recurse);
}

void ComponentContainer::SendMsgToChildren(int msg, int recurse) {
  if (msg == 0) return;
  BusyScope busy(this);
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

// The results of components and children are combined bit by bit, and bit 1 outranks bit 0 in the
// answer. A component returning 1 and a child returning 2 make r 3, and 2 is returned.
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

// The flag changes on this container alone, and the manager's Render tests it on roots. The rest
// of the tree learns of the change through the message.
void ComponentContainer::EnableRendering(int on) {
  if (on)
    mFlags |= kRenderingEnabled;
  else
    mFlags &= ~kRenderingEnabled;
  SendMsg(on ? kMsgRenderingOn : kMsgRenderingOff, 1);
}

void ComponentContainer::EnableOcclusion(int on) {
  // Finds the nearest container with a grid instance, starting with this one, since a child
  // usually has none of its own. Switching occlusion on switches the dynamic state off, hence the
  // negation.
  for (ComponentContainer* c = this; c; c = c->mpParent) {
    if (c->mpCityInstance) {
      if (CityMgrPub* pub = CityMgrPub_GetCityMgr()) pub->SetObjectDynamicState(c->mpCityInstance, !on);
      return;
    }
  }
}

void ComponentContainer::Beam(const Mtx_t* m) {
  // The given matrix takes the place of the local one in the product, but mLocalMtx keeps its
  // value. The next recomputation in UpdateCompMtx therefore starts from the old local placement
  // again.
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
  // A lock counts for the container and for its whole line of ancestors, so locking a child also
  // holds the grid instances its parents stand on. Locking a child once makes both its own and its
  // parent's mCityLockCount 1. The count is thus the total for a subtree, which Detach and
  // AddChild move between parents in one go.
  for (ComponentContainer* c = from; c; c = c->mpParent) {
    c->mCityLockCount += n;
    CityLock(c->mpCityInstance, n);
  }
}

void ComponentContainer::LockCityInst(int n) { AddCityLocks(this, n); }

void ComponentContainer::UnlockCityInst(int n) { AddCityLocks(this, -n); }

void ComponentContainer::Lock() {
  // At the limit the lock is refused and not counted. A caller that releases anyway would give
  // back a lock belonging to someone else.
  if (mLockCount == kMaxLocks) {
    OSReport("ComponentContainer::Lock - Error, container %08x is already locked %u times\n", mName, kMaxLocks);
    return;
  }
  ++mLockCount;
  AddCityLocks(this, 1);
}

// Returns 1 when the container has been deleted or is marked for it, and the caller must then let
// go of its pointer. The city locks are dropped first because the walk over the ancestors needs
// the parent links that deletion cuts.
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

// The counterpart of the countOnly lock in Build: that one took no city locks, so none are given
// back. Nothing is deleted here even at zero; a later Update or Flush of the manager does that.
void ComponentContainer::UnlockByCityMgrNoDelete() {
  if (mLockCount == 0) {
    OSReport("ComponentContainer::UnlockByCityMgrNoDelete - Error, container %08x is not locked\n", mName);
    return;
  }
  --mLockCount;
}

int ComponentContainer::Delete() {
  // While code further up the stack runs on this container, only a mark is left, and Leave acts on
  // it when the outermost busy scope ends. The result is 1 in both cases.
  if (mBusy) {
    mbDeletePending = 1;
    return 1;
  }
  ComponentContainerMgr::PreDeleteContainer(this);
  delete this;
  return 1;
}

void ComponentContainer::Leave() {
  // Scopes nest: with two open, the first to end takes mBusy from 2 to 1 and returns here, and
  // only the second goes on to the pending deletion.
  if (--mBusy != 0 || !mbDeletePending) return;
  mbDeletePending = 0;
  // A lock taken meanwhile keeps the container.
  if (mLockCount == 0 && (mFlags & kDeleteWhenUnlocked)) Delete();
}

// The parent's lock is a bare count, taken in AddChild or as the creation lock in CreateChildren,
// with no city locks behind it. So only mLockCount goes down here, unlike in Release. As there, a
// result of 1 means the child must not be used any more.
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
  // Takes the subtree's city locks off the whole line of former ancestors. The container keeps its
  // own count, so that AddChild can add the same number to the new parents.
  AddCityLocks(parent, -mCityLockCount);
  // Walking over the links rather than the containers lets the first child and later ones be taken
  // out by the same assignment.
  for (ComponentContainer** link = &parent->mpFirstChild; *link; link = &(*link)->mpNextSibling) {
    if (*link == this) {
      *link = mpNextSibling;
      break;
    }
  }
  mpNextSibling = nullptr;
  mpParent = nullptr;
  // The local matrix becomes local times the parent's world, so the container stays where it was
  // as a root. AddChild relies on this when it converts back to a new parent's space.
  MtxMul(&mLocalMtx, &mLocalMtx, &parent->mWorldMtx);
}

void ComponentContainer::DeleteChildren() {
  // Takes the first child each time, and Detach removes it from the list, so the loop ends.
  // Children that this container does not own live on as roots. The lock is dropped after
  // detaching because that may delete the child.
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
  // Set before any child is made, so that a second call from within the creation returns at once.
  // DeleteChildren clears it, after which the children can be made anew.
  mFlags |= kChildrenMade;
  const be_u32* children = RomInstance_Children(record);
  // The first word is the number of children and their rom instance names follow. A count of 2
  // means that words 1 and 2 are the names.
  const u32 n = children ? (u32)children[0] : 0;
  if (n && mDepth >= kMaxDepth) {
    OSReport("ComponentContainer::CreateChildren - Error, container %08x lies too deep for children\n", mName);
    return;
  }
  for (u32 i = 0; i < n; ++i) {
    RomInstanceStr* entry = RomInstanceStr::Create(children[1 + i], 0, 0);
    if (!entry) continue;
    if (entry->RomInstance()) {
      // The child inherits the deletion and persistence settings. This form of CreateContainer
      // counts one lock without city locks, and the flag set below turns that lock into the
      // parent's.
      ComponentContainer* child = ComponentContainerMgr::CreateContainer(
          entry, nullptr, (mFlags & kDeleteWhenUnlocked) != 0, (mFlags & kPersistent) != 0, this, 0, 0);
      if (child) {
        child->mFlags |= kOwnedByParent;
        // Children are put in front, so the list runs in the reverse of the record's order.
        child->mpNextSibling = mpFirstChild;
        mpFirstChild = child;
      }
    }
    entry->Delete(0);
  }
}

int ComponentContainer::AddChild(ComponentContainer* child, int ownedByParent, int localSpace) {
  // Walks from this container up to the root. Finding the child on the way means it is this
  // container or an ancestor, and linking it in would close a ring on which the loops over parents
  // do not end.
  for (ComponentContainer* c = this; c; c = c->mpParent) {
    if (c == child) {
      VM::Error(
          "ComponentContainer::AddChild - Error, container %08x can't become a child of itself or of its "
          "own descendants",
          child->mName);
      return 0;
    }
  }
  // Holds the child while its locks change hands. A deletion asked for at the end is carried out
  // when this scope closes on return.
  BusyScope busy(child);
  // Detach rewrites the local matrix to world placement, so the old value is kept for a caller who
  // wants it taken as it is under the new parent.
  const Mtx_t local = child->mLocalMtx;
  if (child->mpParent) {
    child->Detach();
    // The old owner's lock is taken off by hand, because DropOwnerLock could ask for the child's
    // deletion before the new parent has had the chance to lock it.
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
    // With no room for one more lock the child is still attached, but not as an owned one.
    if (child->mLockCount == kMaxLocks) {
      OSReport("ComponentContainer::AddChild - Error, container %08x is already locked %u times\n", child->mName,
               kMaxLocks);
    } else {
      child->mFlags |= kOwnedByParent;
      ++child->mLockCount;
    }
  }
  // At this point the local matrix holds the child's world placement, either as a root or after
  // Detach. Multiplying by the parent's inverse keeps the child in place: with an unturned parent
  // at x = 10 and the child at x = 12, the new local x is 2.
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
  // Detach leaves the child at its place in the world. If this parent held its last lock and the
  // child is flagged for deletion, the child is gone when this returns.
  child->Detach();
  if (child->mFlags & kOwnedByParent) DropOwnerLock(child);
  return 1;
}

// ---- Scripts ------------------------------------------------------------------------------------

namespace {
NomvexClassTable gContainerClass;

// An argument the script left out reads as nil, so the type tests in the natives turn it down
// without looking at a stack slot that was not passed.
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
// The counts include the container itself as argument 0, so addchild with three arguments of its
// own has 4. The two with -1 take a varying number and look at nargs themselves.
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

// Stores each component's script table in the container's under the component's name key.
// Components without a table are left out.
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
    // Every method is registered twice, as a member of the class and as a global function, both
    // leading to the same native.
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
  // Asked for the parent's name, a root container answers with its own.
  if (parentFlag->type == VM::TYPE_BOOLEAN && parentFlag->payload && c->mpParent) c = c->mpParent;
  VM::ReturnValue(result, VM::MakeValue(VM::TYPE_USERDATA, c->mName));
}

void ComponentContainer::DMessage(int nargs, int result) {
  ComponentContainer* c = This();
  if (!c) return VM::ReturnNil(result);
  const VM::VarType* msg = Arg(nargs, 1);
  const VM::VarType* recurse = Arg(nargs, 2);
  // The container counts as one argument: 2 means a message for it alone, 3 adds the flag that
  // sends the message on to the children.
  if (nargs == 2 && msg->type == VM::TYPE_USERDATA)
    c->SendMsg((int)msg->payload, 0);
  else if (nargs == 3 && msg->type == VM::TYPE_USERDATA && recurse->type == VM::TYPE_BOOLEAN)
    c->SendMsg((int)msg->payload, (int)recurse->payload);
  else
    VM::Error("Syntax is container:message('msg')");
  VM::ReturnNil(result);
}

void ComponentContainer::DRelease(int, int result) {
  // Gives back the lock that componentmgr's create functions left with the script. The container
  // may be gone after this, so it is not touched again.
  if (ComponentContainer* c = This()) c->Release();
  VM::ReturnNil(result);
}

void ComponentContainer::DAddChild(int nargs, int result) {
  ComponentContainer* c = This();
  if (!c) return VM::ReturnNil(result);
  const VM::VarType* child = Arg(nargs, 1);
  const VM::VarType* owned = Arg(nargs, 2);
  const VM::VarType* local = Arg(nargs, 3);
  // Both flags have to be given as booleans; there are no defaults. After an error the native
  // still returns nil, so the result slot is set.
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
  // With row vectors the translation lies in elements 12 to 14, and the world matrix gives the
  // position independent of the parent.
  const V_t pos = {c->mWorldMtx.m[12], c->mWorldMtx.m[13], c->mWorldMtx.m[14]};
  VM::VMObject* table = DScriptMgr::PosAngle2Table(&pos, 0.0f);
  if (!table) return VM::ReturnNil(result);
  VM::VarType v;
  VM::SetObject(&v, table);
  VM::ReturnValue(result, v);
}

// ---- Manager ------------------------------------------------------------------------------------

ComponentContainerMgr* ComponentContainerMgr::mpMgr = nullptr;
ComponentContainerMgr::StreamingContainer ComponentContainerMgr::mStreamingContainers[kMaxStreamingContainers];
s32 ComponentContainerMgr::mNumStreamingContainers = 0;
ContainerKind ComponentContainerMgr_aPreRegistered[kContainerKindsMax];
int ComponentContainerMgr_nPreRegistered;

namespace {

const ComponentContainerMgr::PhysicsCalls* gPhysics = nullptr;
NomvexClassTable gMgrClass;

// These two give the city grid plain functions to call. The unlock is the one that does not
// delete, so the grid can drop its lock without the container vanishing under it.
void UnlockForGrid(ComponentContainer* c) { c->UnlockByCityMgrNoDelete(); }
int RenderForGrid(ComponentContainer* c) { return c->Render(1); }
const CityMgrObjectCalls kCityObjectCalls = {&UnlockForGrid, &RenderForGrid, &ComponentContainerMgr::Flush,
                                             &ComponentContainerMgr::CheckCityContainersAreDead};


// Placement of a script-made object: a turn about y by a right angle less the table's
// angle, at the table's position.
void ScriptPlacement(const VM::VMObject* table, Mtx_t* m) {
  V_t pos;
  float angle = 0.0f;
  DScriptMgr::Table2PosAngle(table, &pos, &angle);
  // The constant is half of pi: an angle of 0 in the table gives a quarter turn, and an angle of
  // half pi gives none. The turn is written before the position because the callers pass an
  // uninitialised matrix and only elements 12 to 14 are set here.
  Mtx_EulerY(m, 1.5707964f - angle);
  m->m[12] = pos.x;
  m->m[13] = pos.y;
  m->m[14] = pos.z;
}

void ReturnTable(int result, VM::VMObject* table) {
  VM::VarType v;
  VM::SetObject(&v, table);
  VM::ReturnValue(result, v);
}

}  // namespace

ComponentContainerMgr::ComponentContainerMgr()
    : mpContainerList(nullptr), maSingleInstances(), mnSingleInstances(0), mpWalks(nullptr) {
  Corvanth::Math::Identity(&mIdentity);
}

void ComponentContainerMgr::Create() {
  if (mpMgr) return;
  mpMgr = new (std::nothrow) ComponentContainerMgr;
  if (!mpMgr) {
    OSReport("ComponentContainerMgr::Create - Error, no memory for the manager\n");
    return;
  }
  // The factory and city managers call back through these hooks, so they are set only once mpMgr
  // exists. Destroy takes them away again.
  FactoryMgr::SetCreateContainer(static_cast<FactoryMgr::CreateContainerFn>(&CreateContainer));
  CityMgrPub_SetObjectCalls(&kCityObjectCalls);
  if (VM::VMObject* cls = GetClass()) {
    // If the class or its table cannot be made, the manager works on without its script object.
    if (VM::VMObject* object = VM::NewTable(cls)) {
      VM::VarType v;
      VM::SetObject(&v, object);
      VM::SetVar(CrcExact("componentmgr"), &v);
    }
  }
}

void ComponentContainerMgr::Destroy() {
  ComponentContainerMgr* mgr = mpMgr;
  if (!mgr) return;
  for (int i = 0; i < mgr->mnSingleInstances; ++i) {
    ComponentContainer* c = mgr->maSingleInstances[i].container;
    // The slot is emptied before the lock is released, since the release may delete the container.
    mgr->maSingleInstances[i].container = nullptr;
    if (c) c->Release();
  }
  mgr->mnSingleInstances = 0;
  // Whatever is left goes regardless of locks and busy scopes, so no code may still be running on
  // a container when Destroy is called. PreDeleteContainer takes the container off the list, which
  // is what ends the loop.
  while (ComponentContainer* c = mgr->mpContainerList) {
    PreDeleteContainer(c);
    delete c;
  }
  // Creations still pending would otherwise outlive the level (and their parents).
  DropStreamingContainers();
  ComponentContainer::DestroyNomvexClass();
  DestroyNomvexClass();
  FactoryMgr::SetCreateContainer(nullptr);
  CityMgrPub_SetObjectCalls(nullptr);
  // Cleared only now because PreDeleteContainer reaches the list through it; without it the loop
  // above would keep finding the same first container.
  mpMgr = nullptr;
  delete mgr;
}

// ---- Creation ---------------------------------------------------------------------------------------

ComponentContainer* ComponentContainerMgr::Build(const Mtx_t* m, Archetype* a, RomInstanceStr* rom,
                                                 CityGridInstance* city, int name, ComponentContainer* parent,
                                                 int deleteWhenUnlocked, int persistent, unsigned int persistenceId,
                                                 bool useKind, bool countOnly) {
  if (!mpMgr) {
    OSReport("ComponentContainerMgr::CreateContainer - Error, no container manager for %08x\n", (u32)name);
    return nullptr;
  }
  // Checked before anything is built, so a refused container leaves no trace. This is the limit
  // that keeps the constructor's clamp out of use.
  if (parent && parent->GetDepth() >= ComponentContainer::kMaxDepth) {
    OSReport("ComponentContainerMgr::CreateContainer - Error, %08x would lie deeper than %d levels\n", (u32)name,
             ComponentContainer::kMaxDepth);
    return nullptr;
  }
  const int globalSave = Archetype_IsGlobalSave(a);
  ComponentContainer* c;
  // An archetype may bring its own container kind, made by its factory; without one, or when the
  // caller rules it out, the general container is used.
  if (useKind && a->factory)
    c = a->factory->Create(m, a, rom, city, name, parent, deleteWhenUnlocked, persistent, globalSave, persistenceId);
  else
    c = new (std::nothrow) ComponentContainerGeneral(m, a, rom, city, name, parent, deleteWhenUnlocked, persistent,
                                                     globalSave, persistenceId);
  if (!c) {
    OSReport("ComponentContainerMgr::CreateContainer - Error, no memory for container %08x\n", (u32)name);
    return nullptr;
  }
  // A new container starts with exactly one lock. Containers made from a record's own placement,
  // for the grid or as children, count it without locking city instances; for the others Lock
  // takes those too and the creator gives the lock back with Release.
  if (countOnly)
    ++c->mLockCount;
  else
    c->Lock();
  // The state is in place before the container is listed, so lookups do not find it half set up.
  // The children come last, after the components have had their say through kCreateChildren.
  LoadState(c);
  AddToList(c);
  if (c->mFlags & ComponentContainer::kCreateChildren) c->CreateChildren();
  return c;
}

// New containers go to the front. A walk under way moves towards the end and does not meet them
// until the next pass, and FindContainer returns the latest container of a name.
void ComponentContainerMgr::AddToList(ComponentContainer* c) {
  c->mpPrev = nullptr;
  c->mpNext = mpMgr->mpContainerList;
  if (c->mpNext) c->mpNext->mpPrev = c;
  mpMgr->mpContainerList = c;
}

ComponentContainer* ComponentContainerMgr::CreateContainer(const Mtx_t* m, int archetype, int deleteWhenUnlocked,
                                                           int name, int persistenceAllowed,
                                                           ComponentContainer* parent) {
  Archetype* a = ArchetypeMgr::Find(archetype);
  if (!a) return nullptr;
  // The name is what the saved state is filed under, so a container without one is not persistent,
  // whatever its archetype says.
  const int persistent = persistenceAllowed && name != 0 && Archetype_IsPersistent(a);
  return Build(m, a, nullptr, nullptr, name, parent, deleteWhenUnlocked, persistent, 0, true, false);
}

namespace {
// A placed object whose archetype no archetype file gave makes nothing: said once a level.
void ReportNoArchetype(const RomInstance* record, u32 archetype) {
  if (!NameCensus::FirstReport((((u64)(u32)record->name << 32 | archetype) * 0xD6E8FEB86659FD93ull) ^ 0xA2C4E7ull))
    return;
  char object[200];
  NameObject(object, sizeof object, record->name, record, true);
  OSReport(
      "ComponentContainerMgr::CreateContainer - %s: its archetype '%s' is in no archetype file read: no object "
      "is made\n",
      object, NameText(archetype));
}

// A kind that refuses component overrides is passed over for a record that carries some.
bool UseKind(const Archetype* a, const RomInstance* record) {
  return a->factory && (a->factory->IsModificationAllowed() || !RomInstance_ComponentChain(record));
}
}  // namespace

ComponentContainer* ComponentContainerMgr::CreateContainer(const Mtx_t* m, RomInstanceStr* rom, int deleteWhenUnlocked,
                                                           int persistenceAllowed, ComponentContainer* parent) {
  // The name, archetype and component records come from the rom instance, but the placement is the
  // caller's and the record's own position is ignored.
  const RomInstance* record = rom ? rom->RomInstance() : nullptr;
  if (!record) return nullptr;
  Archetype* a = ArchetypeMgr::Find((int)(u32)record->archetype);
  if (!a) {
    ReportNoArchetype(record, record->archetype);
    return nullptr;
  }
  const int persistent = persistenceAllowed && Archetype_IsPersistent(a);
  return Build(m, a, rom, nullptr, (int)(u32)record->name, parent, deleteWhenUnlocked, persistent, 0,
               UseKind(a, record), false);
}

ComponentContainer* ComponentContainerMgr::CreateContainer(RomInstanceStr* rom, CityGridInstance* city,
                                                           int deleteWhenUnlocked, int persistenceAllowed,
                                                           ComponentContainer* parent, unsigned int persistenceId,
                                                           int archetypeOverride) {
  const RomInstance* record = rom ? rom->RomInstance() : nullptr;
  if (!record) return nullptr;
  // An override replaces the archetype only; name, placement and component records are still those
  // of the rom instance.
  const u32 archetypeName = archetypeOverride ? (u32)archetypeOverride : (u32)record->archetype;
  Archetype* a = ArchetypeMgr::Find((int)archetypeName);
  if (!a) {
    ReportNoArchetype(record, archetypeName);
    return nullptr;
  }
  const int persistent = persistenceAllowed && Archetype_IsPersistent(a);
  // The record's rotation and position become the local matrix, so for a child they are relative
  // to the parent.
  const Q_t q = {record->rot[0], record->rot[1], record->rot[2], record->rot[3]};
  const V_t p = {record->pos[0], record->pos[1], record->pos[2]};
  Mtx_t m;
  Mtx_QV(&m, &q, &p);
  return Build(&m, a, rom, city, (int)(u32)record->name, parent, deleteWhenUnlocked, persistent, persistenceId,
               UseKind(a, record), true);
}

void ComponentContainerMgr::CreateContainer(int romName, const Mtx_t* m, int deleteWhenUnlocked,
                                            CreateCallback callback, void* userdata, int persistenceAllowed,
                                            ComponentContainer* parent) {
  // A full table refuses the request, and the callback is then called with null before this
  // function returns. Callers must be ready for an answer during the call itself.
  if (mNumStreamingContainers >= kMaxStreamingContainers) {
    OSReport("ComponentContainerMgr::CreateContainer - Error, %d creations are pending already, '%s' refused\n",
             kMaxStreamingContainers, NameText((u32)romName));
    if (callback) callback(userdata, nullptr);
    return;
  }
  // Only the request is placed here; the container is made in a later Update, once the rom
  // instance is ready. The matrix is copied, so the caller's need not last that long.
  RomInstanceStr* request = RomInstanceStr::Create((u32)romName, 0, 0);
  StreamingContainer& s = mStreamingContainers[mNumStreamingContainers++];
  s.m = *m;
  s.request = request;
  s.callback = callback;
  s.parent = parent;
  s.deleteWhenUnlocked = (s16)(deleteWhenUnlocked != 0);
  s.persistenceAllowed = (s16)(persistenceAllowed != 0);
  s.userdata = userdata;
}

void ComponentContainerMgr::RemoveStreamingContainer(int i) {
  // The last record fills the gap, so the table stays dense but its order changes. Removing record
  // 1 of 4 puts record 3 in its place and leaves 3. Loops that remove must look at index i again
  // or leave it for later.
  mStreamingContainers[i] = mStreamingContainers[--mNumStreamingContainers];
}

void ComponentContainerMgr::DropStreamingContainers() {
  while (mNumStreamingContainers > 0) {
    RomInstanceStr* request = mStreamingContainers[mNumStreamingContainers - 1].request;
    // The record is off the table before its request is let go, so the table does not list a
    // request that is already gone. The callbacks are not told.
    --mNumStreamingContainers;
    if (request) request->Delete(0);
  }
}

void ComponentContainerMgr::UpdateInternalForCreateContainer() {
  for (int i = 0; i < mNumStreamingContainers; ++i) {
    RomInstanceStr* request = mStreamingContainers[i].request;
    if (!request || !request->isReady()) continue;
    // Taken off the table first, so whatever the new object or the callback does to the
    // pending creations leaves this walk sound. The last record moves into the slot and
    // waits for the next frame.
    const StreamingContainer job = mStreamingContainers[i];
    RemoveStreamingContainer(i);
    ComponentContainer* c =
        CreateContainer(&job.m, job.request, job.deleteWhenUnlocked, job.persistenceAllowed, job.parent);
    // The container holds a reference of its own by now. If none was made, this drops the request
    // for good.
    job.request->Delete(0);
    if (job.callback) {
      // With a callback the new container is handed over with its creation lock still on, or null
      // if it could not be made. Without one nobody would release that lock, so it is released
      // here after the start message.
      job.callback(job.userdata, c);
    } else if (c && mpMgr) {
      // Its start handling may let go of the object; the creation lock then has nothing
      // left to release.
      Walk watch = {c, nullptr, mpMgr->mpWalks};
      mpMgr->mpWalks = &watch;
      c->SendMsg(kMsgStart, 1);
      mpMgr->mpWalks = watch.outer;
      if (watch.current) c->Release();
    }
  }
}

// ---- Per frame ------------------------------------------------------------------------------------

void ComponentContainerMgr::BeginWalk(Walk* w) {
  // Walks nest, for instance when a container's update causes a flush, and are chained from the
  // innermost outwards. PreDeleteContainer corrects all of them. The Walk lives in the caller's
  // frame, so EndWalk has to run before that frame ends.
  w->current = nullptr;
  w->next = mpMgr->mpContainerList;
  w->outer = mpMgr->mpWalks;
  mpMgr->mpWalks = w;
}

ComponentContainer* ComponentContainerMgr::StepWalk(Walk* w) {
  // The next container is noted before the current one is worked on, so the current one may be
  // deleted freely. Should the noted one be deleted instead, PreDeleteContainer moves the note on.
  w->current = w->next;
  if (w->current) w->next = w->current->mpNext;
  return w->current;
}

void ComponentContainerMgr::EndWalk(Walk* w) { mpMgr->mpWalks = w->outer; }

bool ComponentContainerMgr::DeleteNow(ComponentContainer* c) {
  // Code running on it further up the stack finishes first; a later pass takes it.
  if (c->mBusy) return false;
  PreDeleteContainer(c);
  delete c;
  return true;
}

void ComponentContainerMgr::ReleaseUnusedCityInstance(ComponentContainer* c) {
  CityGridInstance* inst = c->mpCityInstance;
  // An instance that is still in use is left alone; Update and Flush come by again.
  if (!inst || inst->useCount != 0) return;
  if (CityMgrPub* pub = CityMgrPub_GetCityMgr()) pub->DestroyCityInstance(inst);
}

void ComponentContainerMgr::Update(float dt) {
  if (!mpMgr) return;
  UpdateInternalForCreateContainer();
  // Tested a second time because a callback or start script run by the creations may have
  // destroyed the manager.
  if (!mpMgr) return;
  Walk w;
  BeginWalk(&w);
  while (ComponentContainer* c = StepWalk(&w)) {
    c->Update(dt);
    if (!w.current) continue;  // its update deleted it
    ReleaseUnusedCityInstance(c);
    // An unlocked container that is neither flagged nor dead stays in the world; Flush would take
    // it.
    if (c->mLockCount == 0 && ((c->mFlags & ComponentContainer::kDeleteWhenUnlocked) || c->IsDead())) DeleteNow(c);
  }
  EndWalk(&w);
}

void ComponentContainerMgr::Render() {
  if (!mpMgr) return;
  // Children are drawn by their parent's Render, and containers with a grid instance by the city
  // grid through RenderForGrid. Drawing either here would draw it twice.
  for (ComponentContainer* c = mpMgr->mpContainerList; c; c = c->mpNext)
    if (!c->mpCityInstance && !c->mpParent && (c->mFlags & ComponentContainer::kRenderingEnabled)) c->Render(1);
}

// ---- Deletion -------------------------------------------------------------------------------------

void ComponentContainerMgr::PreDeleteContainer(ComponentContainer* c) {
  // The state is saved first, while the components that write it still exist; PreDelete destroys
  // them. The children go before the container leaves its own parent.
  SaveState(c);
  c->DeleteChildren();
  c->PreDelete();
  if (ComponentContainerMgr* mgr = mpMgr) {
    // A container without a predecessor that is not the head was not in the list, and its links
    // must not be used to change it.
    if (c->mpPrev || mgr->mpContainerList == c) {
      for (Walk* w = mgr->mpWalks; w; w = w->outer) {
        // A null current tells the owner of the walk that its container is gone. For a list A, B,
        // C with the walk at A and B noted as next, deleting B moves the note to C.
        if (w->current == c) w->current = nullptr;
        if (w->next == c) w->next = c->mpNext;
      }
      if (c->mpPrev)
        c->mpPrev->mpNext = c->mpNext;
      else
        mgr->mpContainerList = c->mpNext;
      if (c->mpNext) c->mpNext->mpPrev = c->mpPrev;
    }
    // A shared instance let go of by someone else is not handed out again.
    for (int i = 0; i < mgr->mnSingleInstances; ++i)
      if (mgr->maSingleInstances[i].container == c) mgr->maSingleInstances[i].container = nullptr;
  }
  // A pending child of this container would be born with a dead parent: it is dropped as
  // if cancelled.
  for (int i = 0; i < mNumStreamingContainers;) {
    // The index moves on only when nothing was removed, as a removal puts the last record into
    // this slot.
    if (mStreamingContainers[i].parent != c) {
      ++i;
      continue;
    }
    RomInstanceStr* request = mStreamingContainers[i].request;
    RemoveStreamingContainer(i);
    if (request) request->Delete(0);
  }
  c->mpPrev = c->mpNext = nullptr;
}

void ComponentContainerMgr::CancelStreamingContainer(void* userdata, CreateCallback callback) {
  for (int i = 0; i < mNumStreamingContainers;) {
    const StreamingContainer& s = mStreamingContainers[i];
    if (s.callback != callback || s.userdata != userdata) {
      ++i;
      continue;
    }
    // Copied out first: s refers to the slot that the removal overwrites with the last record.
    // Both callback and userdata have to match, and the cancelled callback is not called.
    RomInstanceStr* request = s.request;
    RemoveStreamingContainer(i);  // the last record comes here and is looked at next
    if (request) request->Delete(0);
  }
}

void ComponentContainerMgr::CheckCityContainersAreDead() {
  for (ComponentContainer* c = GetFirstContainer(); c; c = c->GetNext()) {
    if (CityGridInstance* inst = c->GetCityInstance())
      OSReport("ComponentContainerMgr: container of grid instance %08x (%s) is still alive\n", (u32)inst->crc,
               NameText(inst->crc));
  }
}

void ComponentContainerMgr::Flush() {
  if (mpMgr) {
    // Deleting one container can take the last lock off another that the pass has already gone by,
    // so passes are repeated until one deletes nothing. Unlike Update, this takes unlocked
    // containers whether flagged or not. Locked and busy ones stay and do not keep the loop going.
    for (bool deleted = true; deleted;) {
      deleted = false;
      Walk w;
      BeginWalk(&w);
      while (ComponentContainer* c = StepWalk(&w)) {
        ReleaseUnusedCityInstance(c);
        if (c->mLockCount == 0 && DeleteNow(c)) deleted = true;
      }
      EndWalk(&w);
    }
  }
  DropStreamingContainers();
}

// ---- Queries ----------------------------------------------------------------------------------------

ComponentContainer* ComponentContainerMgr::FindContainer(int name) {
  if (!mpMgr) return nullptr;
  for (ComponentContainer* c = mpMgr->mpContainerList; c; c = c->mpNext)
    if (c->mName == (u32)name) return c;
  return nullptr;
}

ComponentContainer* ComponentContainerMgr::GetSingleInstance(int archetype) {
  ComponentContainerMgr* mgr = mpMgr;
  if (!mgr) return nullptr;
  // An archetype that was tried before gets the same answer again, which is null if its creation
  // failed or the shared container has since been deleted.
  for (int i = 0; i < mgr->mnSingleInstances; ++i)
    if (mgr->maSingleInstances[i].archetype == (u32)archetype) return mgr->maSingleInstances[i].container;
  if (mgr->mnSingleInstances >= kMaxSingleInstances) {
    OSReport("ComponentContainerMgr::GetSingleInstance - Error, %d single instances exist already, '%s' refused\n",
             kMaxSingleInstances, NameText((u32)archetype));
    return nullptr;
  }
  // The container has no name and is not persistent, and its creation lock stays with the manager
  // until Destroy. The room is tested again below because making this container may have led to
  // another single instance.
  ComponentContainer* c = CreateContainer(&mgr->mIdentity, archetype, 1, 0, 0, nullptr);
  // Kept also when nothing was made, so a missing archetype is not tried again.
  if (mgr->mnSingleInstances < kMaxSingleInstances)
    mgr->maSingleInstances[mgr->mnSingleInstances++] = {c, (u32)archetype};
  return c;
}

int ComponentContainerMgr::GetAllComponentsByType(int type, Component** out, int max) {
  if (!mpMgr) return 0;
  int n = 0;
  for (ComponentContainer* c = mpMgr->mpContainerList; c && n < max; c = c->mpNext)
    n += c->GetAllComponentsByType(type, out + n, max - n);
  return n;
}

// ---- Persistence ------------------------------------------------------------------------------------

void ComponentContainerMgr::SaveState(ComponentContainer* c) {
  if (!(c->mFlags & ComponentContainer::kPersistent)) return;
  // A container whose components save nothing gets no block. Otherwise the store hands out a block
  // of this size, and the components have to fill it just as PersistenceSize counted it.
  const int size = c->PersistenceSize();
  u32 key = 0;
  PersistenceMgr* store = size > 0 ? c->GetPersistenceStore(&key) : nullptr;
  if (void* block = store ? store->Save(key, (u32)size) : nullptr) c->PersistenceSave(block);
}

void ComponentContainerMgr::LoadState(ComponentContainer* c) {
  void* block = nullptr;
  if (c->mFlags & ComponentContainer::kPersistent) {
    u32 key = 0;
    if (PersistenceMgr* store = c->GetPersistenceStore(&key)) block = store->Load(key);
    // A block shorter than the components read (a cut save) is not read: they start afresh.
    const int size = block ? c->PersistenceSize() : 0;
    // Only a block that is too short is refused; a longer one is read as far as the components go.
    // Containers that are not persistent, have no block or had it refused all end in
    // PersistenceReset.
    if (size > 0 && PersistenceMgr::SizeOf(block) < (u32)size) {
      OSReport("ComponentContainerMgr - the saved state of '%s' (block %08x) has %u bytes, not %d: it starts afresh\n",
               NameText(c->mName), key, PersistenceMgr::SizeOf(block), size);
      block = nullptr;
    }
  }
  if (block)
    c->PersistenceLoad(block);
  else
    c->PersistenceReset();
}

void ComponentContainerMgr::ForEachListed(void (*fn)(ComponentContainer* c)) {
  if (!mpMgr) return;
  Walk w;
  // The walk stays valid whatever fn deletes, including the container noted as next.
  BeginWalk(&w);
  while (ComponentContainer* c = StepWalk(&w)) {
    // A deletion of c by fn waits until fn is done with it.
    ComponentContainer::BusyScope busy(c);
    fn(c);
  }
  EndWalk(&w);
}

void ComponentContainerMgr::ForcePersistenceSave() { ForEachListed(&SaveState); }

void ComponentContainerMgr::ForcePersistenceLoad() { ForEachListed(&LoadState); }

// ---- Container kinds --------------------------------------------------------------------------------

void ComponentContainerMgr::PreRegisterFactory(int name, ComponentContainerFactory* factory) {
  // The table is static and needs no manager, so kinds can be registered before Create. A name
  // registered twice takes two entries, and FindFactory returns the first.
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
  // Gives 0 for a null or unregistered factory, so 0 cannot serve as the name of a kind.
  if (!factory) return 0;
  for (int i = 0; i < ComponentContainerMgr_nPreRegistered; ++i)
    if (ComponentContainerMgr_aPreRegistered[i].factory == factory)
      return (int)ComponentContainerMgr_aPreRegistered[i].name;
  return 0;
}

// ---- Physical objects -------------------------------------------------------------------------------

void ComponentContainerMgr::SetPhysicsCalls(const PhysicsCalls* calls) { gPhysics = calls; }

int ComponentContainerMgr::RayCast(const V_t* from, const V_t* to, u32 filterInfo, float* fraction, V_t* normal) {
  // Without physics the answer is 0 and fraction and normal are left as they were, so callers must
  // look at the result first.
  if (!gPhysics || !gPhysics->rayCast) return 0;
  return gPhysics->rayCast(from, to, filterInfo, fraction, normal);
}

void ComponentContainerMgr::DeletePhysical(hkRigidBody* body, IcsStr* collision, int removeFromWorld) {
  if (body) {
    if (!gPhysics) {
      OSReport("ComponentContainerMgr::DeletePhysical - no physics world, body %p kept\n", (void*)body);
    } else {
      // The body leaves the world before its reference is dropped, as that may be the last one.
      // The collision resource is let go after the body.
      if (removeFromWorld) gPhysics->removeFromWorld(body);
      gPhysics->removeReference(body);
    }
  }
  if (collision) collision->Delete(0);
}

// ---- Script object "componentmgr" -------------------------------------------------------------------

VM::VMObject* ComponentContainerMgr::GetClass() {
  return gMgrClass.Get([](VM::VMObject* table) {
    DScriptMgr::AddClassFunction(table, "create", "componentmgr_create", 4, &DCreate, nullptr);
    DScriptMgr::AddClassFunction(table, "createfromrominstance", "componentmgr_createfromrominstance", 4,
                                 &DCreateFromRomInstance, nullptr);
    DScriptMgr::AddFunction("componentmgr_create", 4, &DCreate, nullptr);
    DScriptMgr::AddFunction("componentmgr_createfromrominstance", 4, &DCreateFromRomInstance, nullptr);
  });
}

void ComponentContainerMgr::DestroyNomvexClass() { gMgrClass.Destroy(); }

void ComponentContainerMgr::DCreate(int nargs, int result) {
  const VM::VarType* archetype = Arg(nargs, 1);
  // Argument 0 is the componentmgr object itself, so the script's own arguments start at 1.
  const VM::VMObject* position = VM::GetTable(Arg(nargs, 2));
  const VM::VarType* instantDelete = Arg(nargs, 3);
  if (archetype->type != VM::TYPE_USERDATA || !position || instantDelete->type != VM::TYPE_BOOLEAN) {
    VM::Error(
        "ComponentContainerMgr::DCreate - Error, Syntax is componentmgr:create('archetype', position, instantdelete) "
        "***\n");
    return;
  }
  Mtx_t m;
  ScriptPlacement(position, &m);
  // Name 0 and no persistence: objects made by scripts this way are not saved. The instantdelete
  // argument decides whether the container is deleted as soon as its last lock goes.
  ComponentContainer* c = CreateContainer(&m, (int)archetype->payload, (int)instantDelete->payload, 0, 0, nullptr);
  VM::VMObject* table = c ? c->GetNomvexTable() : nullptr;
  // On success the creation lock passes to the script, which gives it back with release. Without a
  // table the script has no way to do that, so the lock is released here.
  if (!table) {
    if (c) c->Release();
    VM::Error("ComponentContainerMgr::DCreate - Error, Couldn't create container, no space left in pool\n");
    return;
  }
  ReturnTable(result, table);
}

void ComponentContainerMgr::DCreateFromRomInstance(int nargs, int result) {
  const VM::VarType* name = Arg(nargs, 1);
  const VM::VMObject* position = VM::GetTable(Arg(nargs, 2));
  const VM::VarType* instantDelete = Arg(nargs, 3);
  if (name->type != VM::TYPE_USERDATA || !position || instantDelete->type != VM::TYPE_BOOLEAN) {
    VM::Error(
        "ComponentContainerMgr::DCreateFromRomInstance - Error, Syntax is "
        "componentmgr:createfromrominstance('name', position, instantdelete) ***\n");
    return;
  }
  RomInstanceStr* rom = RomInstanceStr::Create(name->payload, 0, 0);
  if (!rom) {
    VM::Error("ComponentContainerMgr::DCreateFromRomInstance - Error, couldn't find rom instance '%s'",
              NameText(name->payload));
    return;
  }
  // A native has to answer at once and cannot wait for loading, so the rom instance must be
  // resident before the script calls this.
  if (!rom->isReady()) {
    VM::Error("ComponentContainerMgr::DCreateFromRomInstance - Error, rom instance '%s' isn't resident yet\n",
              NameText(name->payload));
    rom->Delete(0);
    return;
  }
  Mtx_t m;
  ScriptPlacement(position, &m);
  // Only the placement comes from the script. The reference taken above is dropped right after,
  // whether or not a container was made to hold its own.
  ComponentContainer* c = CreateContainer(&m, rom, (int)instantDelete->payload, 0, nullptr);
  rom->Delete(0);
  VM::VMObject* table = c ? c->GetNomvexTable() : nullptr;
  if (!table) {
    if (c) c->Release();
    VM::Error(
        "ComponentContainerMgr::DCreateFromRomInstance - Error, Couldn't create container, no space left in pool\n");
    return;
  }
  ReturnTable(result, table);
}
