#include "physics/havokphysics.h"

#include "objects/componentcontainer.h"
#include "platform/os/consolemem.h"
#include "platform/os/os.h"
#include "resources/havokdata.h"

namespace {

hkWorld* sWorld = nullptr;

void RemoveBodyFromWorld(hkRigidBody* body) {
  if (hkWorld* world = HavokPhysics::GetWorld()) world->removeEntity(body);
}

void RemoveBodyReference(hkRigidBody* body) { body->removeReference(); }

}  // namespace

void hkReferencedObject::addReference() {
  if (m_memSizeAndFlags != 0) ++m_referenceCount;
}

void hkReferencedObject::removeReference() {
  if (m_memSizeAndFlags == 0) return;
  if (m_referenceCount <= 0) {
    OSReport("hkReferencedObject::removeReference - object %p has no reference left\n", (void*)this);
    return;
  }
  if (--m_referenceCount == 0) delete this;
}

hkWorld::~hkWorld() {
  while (m_entities) removeEntity(static_cast<hkEntity*>(m_entities));
}

hkEntity* hkWorld::addEntity(hkEntity* entity) {
  if (!entity || entity->m_world) return nullptr;
  entity->m_world = this;
  entity->m_prevInWorld = nullptr;
  entity->m_nextInWorld = m_entities;
  if (m_entities) m_entities->m_prevInWorld = entity;
  m_entities = entity;
  ++m_numEntities;
  entity->addReference();
  return entity;
}

bool hkWorld::removeEntity(hkEntity* entity) {
  if (!entity || entity->m_world != this) return false;
  if (entity->m_prevInWorld)
    entity->m_prevInWorld->m_nextInWorld = entity->m_nextInWorld;
  else
    m_entities = entity->m_nextInWorld;
  if (entity->m_nextInWorld) entity->m_nextInWorld->m_prevInWorld = entity->m_prevInWorld;
  entity->m_world = nullptr;
  entity->m_prevInWorld = entity->m_nextInWorld = nullptr;
  --m_numEntities;
  entity->removeReference();
  return true;
}

void HavokPhysics::Create() {
  if (!sWorld) {
    ConsoleMem::HostAllocScope host;
    sWorld = new hkWorld;
  }
  static const ComponentContainerMgr::PhysicsCalls calls = {RemoveBodyFromWorld, RemoveBodyReference};
  ComponentContainerMgr::SetPhysicsCalls(&calls);
}

void HavokPhysics::Destroy() {
  ComponentContainerMgr::SetPhysicsCalls(nullptr);
  if (sWorld) sWorld->removeReference();
  sWorld = nullptr;
}

hkWorld* HavokPhysics::GetWorld() { return sWorld; }

hkShape* HavokPhysics::CreateShapeFromStream(void* data, hkVector4* v, hkMatrix3* m) {
  if (!data) return nullptr;
  const HavokDataHeader* h = HavokData_GetHeader(data);
  if (v) *v = hkVector4{h->centre[0], h->centre[1], h->centre[2], 0.0f};
  if (m) {
    for (int c = 0; c < 3; ++c) m->col[c] = hkVector4{h->inertia[c], h->inertia[3 + c], h->inertia[6 + c], 0.0f};
  }
  ConsoleMem::HostAllocScope host;
  return new hkShape;
}
