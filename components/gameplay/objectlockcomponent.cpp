/*
 * Holds up to two locks on the owning object, one switched by messages and one by the player's
 * distance. Every change goes through Take and Give, which keep each flag in step with a lock
 * really held on the container. Because a release can delete the component in the middle of an
 * update, the factory's walks keep their next component in the static spWalkNext, which the
 * destructor moves along when that component dies.
 */
#include "components/gameplay/objectlockcomponent.h"

#include <new>

#include "objects/archetypes.h"
#include "objects/componentcontainer.h"

using namespace Corvanth::Math;

ComponentStructDescEntry aObjectLockComponentStructDesc[ObjectLockComponent::kNumParams] = {
    {ObjectLockComponent::kKeyIsActive, kParamInt, ObjectLockComponent::kAtIsActive, 0, nullptr, 0},
    {ObjectLockComponent::kKeyLockMessage, kParamInt, ObjectLockComponent::kAtLockMessage, 0, nullptr, 0},
    {ObjectLockComponent::kKeyUnlockMessage, kParamInt, ObjectLockComponent::kAtUnlockMessage, 0, nullptr, 0},
    {ObjectLockComponent::kKeyIsDistance, kParamInt, ObjectLockComponent::kAtIsDistance, 0, nullptr, 0},
    {ObjectLockComponent::kKeyCreateDist, kParamFloat, ObjectLockComponent::kAtCreateDist, 0, nullptr, 0},
    {ObjectLockComponent::kKeyDeleteDist, kParamFloat, ObjectLockComponent::kAtDeleteDist, 0, nullptr, 0},
    {ObjectLockComponent::kKeyCullDist, kParamFloat, ObjectLockComponent::kAtCullDist, 0, nullptr, 0},
    {ObjectLockComponent::kKeyCullTime, kParamFloat, ObjectLockComponent::kAtCullTime, 0, nullptr, 0},
};

V_t* (*ObjectLockComponent_pPlayerPos)(int player) = nullptr;
Component* ObjectLockComponentFactory::spWalkNext = nullptr;

namespace {

ObjectLockComponentFactory gObjectLockCompFact;

}  // namespace

ObjectLockComponent::ObjectLockComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

ObjectLockComponent::~ObjectLockComponent() {
  // Runs before the base class destructor, so mpNext can still be read here. If a walk has A
  // current and B next, and A's update deletes B, the walk goes on with the component after B.
  if (ObjectLockComponentFactory::spWalkNext == this) ObjectLockComponentFactory::spWalkNext = mpNext;
}

void ObjectLockComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aObjectLockComponentStructDesc);
}

void ObjectLockComponent::Take(u32& flag) {
  // A flag already set means the lock is held, so repeated requests never stack a second lock that
  // one Give could not undo.
  if (flag || !mpContainer) return;
  flag = 1;
  // The count is compared before and after because that is how a refused lock is noticed here.
  const int before = mpContainer->GetLockCount();
  mpContainer->Lock();
  // A refused lock (the object holds the most it can) is not ours to give back later.
  if (mpContainer->GetLockCount() == before) flag = 0;
}

int ObjectLockComponent::Give(u32& flag) {
  if (!flag || !mpContainer) return 0;
  // Cleared before the release, since the flag lives in the component that Release may delete;
  // this also stops a nested call from giving the same lock back twice.
  flag = 0;
  // May delete the object and this component: the last thing done here.
  return mpContainer->Release();
}

void ObjectLockComponent::MessageLock() { Take(messagelocked); }
int ObjectLockComponent::MessageUnlock() { return Give(messagelocked); }
void ObjectLockComponent::DistanceLock() { Take(distancelocked); }
int ObjectLockComponent::DistanceUnlock() { return Give(distancelocked); }

int ObjectLockComponent::ForceUnlock() {
  // While the message lock is held the object keeps a lock of ours, so giving back the
  // distance lock cannot delete it then.
  if (DistanceUnlock()) return 1;
  // Reached only when the first release left the object alive, so the component's members can
  // still be read.
  return MessageUnlock();
}

void ObjectLockComponent::Update(float dt) {
  Component::Update(dt);
  // A missing hook or player leaves the distance lock as it is rather than counting as far away.
  if (!Param(kAtIsDistance) || !mpContainer || !ObjectLockComponent_pPlayerPos) return;
  const V_t* player = ObjectLockComponent_pPlayerPos(0);
  if (!player) return;
  const Mtx_t* m = mpContainer->GetWorldMtx();
  // Elements 12 to 14 of the world matrix are the object's position, so the distance is taken from
  // its origin and not from its bounds.
  const float d = Length(Sub(*player, Vec(m->m[12], m->m[13], m->m[14])));
  culltimer = 0.0f;
  // Two distances keep the lock from flickering at one border. With createdist 50, deletedist 60
  // and a positive culltime, a player at 45 takes the lock, at 55 keeps it and at 65 gives it
  // back. Both comparisons are strict, so standing exactly on a border changes nothing.
  if (!distancelocked) {
    if (d < ParamF(kAtCreateDist)) DistanceLock();
  } else if (d > ParamF(kAtDeleteDist)) {
    DistanceUnlock();
  } else if (d > ParamF(kAtCullDist) && culltimer >= ParamF(kAtCullTime)) {
    DistanceUnlock();
  }
}

void ObjectLockComponent::Message(int msg) {
  // The flag is part of each test, so one key used for both messages works as a toggle: the first
  // such message locks and the next unlocks.
  if ((u32)msg == Param(kAtLockMessage) && !messagelocked)
    MessageLock();
  else if ((u32)msg == Param(kAtUnlockMessage) && messagelocked)
    MessageUnlock();
}

int ObjectLockComponent::IsDead() { return !messagelocked && !distancelocked; }

void ObjectLockComponent::MatchMessageLock(u32 want) {
  if (want && !messagelocked)
    MessageLock();
  else if (!want && messagelocked)
    MessageUnlock();
}

void* ObjectLockComponent::PersistenceLoad(void* p) {
  // Read before the match, which may delete this component; after it only the caller's pointer is
  // used.
  const u32 saved = be_load<u32>(p);
  MatchMessageLock(saved);
  return static_cast<u8*>(p) + 4;
}

void* ObjectLockComponent::PersistenceSave(void* p) {
  be_store<u32>(p, messagelocked);
  return static_cast<u8*>(p) + 4;
}

// A fresh start can also release: with isactive 0 a message lock still held is given back, which
// may delete the object.
void ObjectLockComponent::PersistenceReset() { MatchMessageLock(Param(kAtIsActive)); }

ObjectLockComponentFactory::ObjectLockComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void ObjectLockComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(ObjectLockComponent::kType, this);
  ArchetypeMgr::RegisterComponent(ObjectLockComponent::kType, (int)ObjectLockComponent::kParamBytes,
                                  aObjectLockComponentStructDesc, ObjectLockComponent::kNumParams);
}

Component* ObjectLockComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  // A failed allocation gives null here instead of an exception.
  return new (std::nothrow) ObjectLockComponent(name, container, params);
}

void ObjectLockComponentFactory::Update(float dt, int depth) {
  for (Component* c = First(depth); c;) {
    spWalkNext = c->mpNext;
    c->Update(dt);
    // Taken from the static and not from c, which may have been deleted by its own update.
    c = spWalkNext;
  }
  spWalkNext = nullptr;
}

void ObjectLockComponentFactory::ForceUnlock() {
  for (int depth = 0; depth < kComponentDepths; ++depth) {
    // The same walk as in Update, on the file's one factory because this function is static; each
    // release may delete the component it stands on or the next one.
    for (Component* c = gObjectLockCompFact.First(depth); c;) {
      spWalkNext = c->mpNext;
      static_cast<ObjectLockComponent*>(c)->ForceUnlock();
      c = spWalkNext;
    }
  }
  spWalkNext = nullptr;
}

void ObjectLockComponent_ForceUnlockAll() { ObjectLockComponentFactory::ForceUnlock(); }
