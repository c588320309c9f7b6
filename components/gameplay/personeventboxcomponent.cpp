/*
 * Turns physics overlaps into object messages through flags. Message, load and reset only change
 * mActive; Update then makes or removes the phantom to match and sends what the listener has
 * flagged since the last update. One listener, kept by the factory, serves the boxes: it gets from
 * a phantom to its component through a pointer stored as a phantom property, so that pointer must
 * be gone before the component is. The parameters stay big-endian in mParams and are decoded at
 * each use.
 */
#include "components/gameplay/personeventboxcomponent.h"

#include <algorithm>
#include <new>

#include "components/gameplay/physicalcomponents.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/namecensus.h"
#include "platform/os/os.h"
#include "resources/rominstance.h"

using B = PersonEventBoxComponent;

// Set by the constructor of the factory object below and cleared by its destructor, so users test
// it for null.
PersonEventBoxComponentFactory* PersonEventBoxComponentFactory::mpFactory = nullptr;

ComponentStructDescEntry aPersonEventBoxComponentStructDesc[B::kNumParams] = {
    {B::kKeyIsActive, kParamInt, B::kAtIsActive, 0, nullptr, 0},
    {B::kKeyCreateMsg, kParamInt, B::kAtCreateMsg, 0, nullptr, 0},
    {B::kKeyDestroyMsg, kParamInt, B::kAtDestroyMsg, 0, nullptr, 0},
    {B::kKeyIsOnce, kParamInt, B::kAtIsOnce, 0, nullptr, 0},
    {B::kKeyIsAi, kParamInt, B::kAtIsAi, 0, nullptr, 0},
    {B::kKeyAiName, kParamInt, B::kAtAiName, 0, nullptr, 0},
    {B::kKeyHitMsg, kParamInt, B::kAtHitMsg, 0, nullptr, 0},
    {B::kKeyLeftMsg, kParamInt, B::kAtLeftMsg, 0, nullptr, 0},
};

namespace {
PersonEventBoxComponentFactory gPersonEventBoxFactory;
}  // namespace

// ---- The shared listener ----------------------------------------------------------------------

PersonEventBoxComponent* PersonEventBoxListener::BoxFor(const hkPhantom* phantom, const hkCollidable* body) {
  if (!phantom || !body) return nullptr;
  auto* box = static_cast<PersonEventBoxComponent*>(phantom->getProperty(B::kPropBox).getPtr());
  if (!box) return nullptr;
  const u32 name = box->Param(B::kAtAiName);
  // The name test needs both isai and a non-zero ainame. Otherwise any body the phantom reports
  // counts, and the phantom's collision layer is the only filter.
  if (box->Param(B::kAtIsAi) && name) {
    const hkCollidable* root = body->getRootCollidable();
    const hkWorldObject* owner = root ? root->getOwner() : nullptr;
    const GameplayPhysicsCalls* physics = GameplayPhysics();
    // The broad phase type is checked before the name is asked for, so other world objects, such
    // as phantoms, are turned away. Without the physics calls the name cannot be compared, and the
    // body does not count.
    if (!owner || !physics ||
        owner->getCollidable()->getBroadPhaseHandle()->getType() != hkWorldObject::BROAD_PHASE_ENTITY ||
        (u32)physics->getObjectName(owner) != name)
      return nullptr;
  }
  return box;
}

void PersonEventBoxListener::collidableAddedCallback(const hkCollidableAddedEvent& event) {
  if (B* box = BoxFor(event.m_phantom, event.m_collidable)) box->mEntered = 1;
}

void PersonEventBoxListener::collidableRemovedCallback(const hkCollidableRemovedEvent& event) {
  // A removal can be reported for a body that was never accepted as added; it must not count as an
  // exit.
  if (!event.m_collidableWasAdded) return;
  if (B* box = BoxFor(event.m_phantom, event.m_collidable)) box->mLeft = 1;
}

// ---- PersonEventBoxComponent ------------------------------------------------------------------

PersonEventBoxComponent::PersonEventBoxComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
  // Without a factory mpListener stays null, and CreatePhantom then makes a phantom that reports
  // nothing.
  if (PersonEventBoxComponentFactory::mpFactory)
    mpListener = PersonEventBoxComponentFactory::mpFactory->RequestListener();
}

PersonEventBoxComponent::~PersonEventBoxComponent() {
  hkAabbPhantom* p = mpPhantom;
  if (!p) return;
  mpPhantom = nullptr;
  // Nothing may find this component through the phantom any more.
  p->removeProperty(kPropBox);
  // Removal from the world can still fire overlap callbacks; with the property gone BoxFor returns
  // null and they do not touch the dying component.
  if (hkWorld* world = p->getWorld()) world->removePhantom(p);
  p->removeReference();
}

void PersonEventBoxComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aPersonEventBoxComponentStructDesc);
}

void PersonEventBoxComponent::Init() { Component_CheckSends(this, "PersonEventBoxComponent", mParams); }

// Only flips the flag; the phantom follows in Update. Creation is tested first, so if both
// parameters hold the same number the message switches the box on.
void PersonEventBoxComponent::Message(int msg) {
  if ((u32)msg == Param(kAtCreateMsg))
    mActive = 1;
  else if ((u32)msg == Param(kAtDestroyMsg))
    mActive = 0;
}

void PersonEventBoxComponent::Update(float dt) {
  Component::Update(dt);
  if (mActive && !mpPhantom)
    CreatePhantom();
  else if (!mActive && mpPhantom)
    DestroyPhantom();
  // The flag is cleared even when Hit sends nothing, so an entry held back by isonce does not wait
  // for later.
  if (mEntered) {
    Hit();
    mEntered = 0;
  }
  if (mLeft) {
    Left();
    mLeft = 0;
  }
}

// Turning the object can swap which corner is lower on an axis, hence the new minimum and maximum.
// With corners (-1, 0, -4) and (1, 2, 4), a quarter turn taking (x, y, z) to (z, y, -x) gives (-4,
// 0, 1) and (4, 2, -1), so the box is (-4, 0, -1) to (4, 2, 1).
void PersonEventBoxComponent::CalcMinMax(V_t* min, V_t* max) {
  V_t a = {0.0f, 0.0f, 0.0f}, b = {0.0f, 0.0f, 0.0f};
  if (const RomInstance* ri = mpContainer ? mpContainer->GetRomInstance() : nullptr) {
    a = V_t{ri->boxMin[0], ri->boxMin[1], ri->boxMin[2]};
    b = V_t{ri->boxMax[0], ri->boxMax[1], ri->boxMax[2]};
  }
  if (mpContainer) {
    const Mtx_t* m = mpContainer->GetWorldMtx();
    Mtx_MulV(m, &a, &a);
    Mtx_MulV(m, &b, &b);
  }
  *min = V_t{std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
  *max = V_t{std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
}

void PersonEventBoxComponent::CreatePhantom() {
  const GameplayPhysicsCalls* physics = GameplayPhysics();
  hkWorld* world = physics ? physics->getWorld() : nullptr;
  if (mpPhantom || !world) return;  // tried again at the next update
  V_t lo, hi;
  CalcMinMax(&lo, &hi);
  const hkAabb box = {ToHk(lo), ToHk(hi)};
  // The filter word of a layer in collision group 0 is the layer itself.
  mpPhantom = new hkAabbPhantom(box, Param(kAtIsAi) ? kLayerAi : kLayerPlayer);
  // The property and listener are set before addPhantom, because bodies already inside the box can
  // be reported while it is being added.
  hkPropertyValue self;
  self.setPtr(this);
  mpPhantom->setProperty(kPropBox, self);
  if (mpListener) mpPhantom->addPhantomOverlapListener(mpListener);
  world->addPhantom(mpPhantom);
}

// Unlike the destructor, this leaves the property in place, so an exit reported during the removal
// still sets mLeft and goes out in the same Update. The next CreatePhantom takes a fresh box from
// the object's current matrix.
void PersonEventBoxComponent::DestroyPhantom() {
  hkAabbPhantom* p = mpPhantom;
  if (!p) return;
  mpPhantom = nullptr;
  if (hkWorld* world = p->getWorld()) world->removePhantom(p);
  p->removeReference();
}

void PersonEventBoxComponent::Hit() {
  const u32 msg = Param(kAtHitMsg);
  if (!msg || (Param(kAtIsOnce) && mHitSent)) return;
  // Marked before sending, so whatever the message sets off already sees the entry as reported.
  mHitSent = 1;
  if (mpContainer) mpContainer->SendMsg((int)msg, 0);
}

void PersonEventBoxComponent::Left() {
  const u32 msg = Param(kAtLeftMsg);
  if (!msg || (Param(kAtIsOnce) && mLeftSent)) return;
  mLeftSent = 1;
  if (mpContainer) mpContainer->SendMsg((int)msg, 0);
}

// Reads the two words in the order PersistenceSave writes them and moves on by the 8 bytes
// PersistenceSize promises. Pending entries and exits belong to the state before the load and are
// dropped; the phantom catches up at the next Update.
void* PersonEventBoxComponent::PersistenceLoad(void* p) {
  const u32 active = be_load<u32>(p);
  const u32 hitSent = be_load<u32>(static_cast<u8*>(p) + 4);
  mActive = active != 0;
  mHitSent = (s32)hitSent;
  mEntered = 0;
  mLeft = 0;
  return static_cast<u8*>(p) + 8;
}

void* PersonEventBoxComponent::PersistenceSave(void* p) {
  be_store<u32>(p, (u32)mActive);
  be_store<u32>(static_cast<u8*>(p) + 4, (u32)mHitSent);
  return static_cast<u8*>(p) + 8;
}

void PersonEventBoxComponent::PersistenceReset() {
  // The constructor leaves mActive at 0; the isactive parameter takes effect here.
  mActive = Param(kAtIsActive) != 0;
  mHitSent = 0;
  mEntered = 0;
  mLeft = 0;
}

// ---- Factory ----------------------------------------------------------------------------------

PersonEventBoxComponentFactory::PersonEventBoxComponentFactory() {
  mpFactory = this;
  ComponentFactoryMgr::PreRegister(this);
}

PersonEventBoxComponentFactory::~PersonEventBoxComponentFactory() {
  // The listener was built by placement new in mListenerStore, so its destructor is called by hand
  // and nothing is deleted.
  if (mpListener) mpListener->~PersonEventBoxListener();
  mpListener = nullptr;
  // Clears the pointer only if it is still this factory's, so another factory made later keeps its
  // own.
  if (mpFactory == this) mpFactory = nullptr;
}

PersonEventBoxListener* PersonEventBoxComponentFactory::RequestListener() {
  if (!mpListener) mpListener = new (mListenerStore) PersonEventBoxListener;
  return mpListener;
}

void PersonEventBoxComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(PersonEventBoxComponent::kType, this);
  ArchetypeMgr::RegisterComponent(PersonEventBoxComponent::kType, (int)PersonEventBoxComponent::kParamBytes,
                                  aPersonEventBoxComponentStructDesc, PersonEventBoxComponent::kNumParams);
}

Component* PersonEventBoxComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  // Gives null when memory runs out, which the caller has to expect.
  return new (std::nothrow) PersonEventBoxComponent(name, container, params);
}
