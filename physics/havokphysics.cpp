#include "physics/havokphysics.h"

#include "objects/componentcontainer.h"
#include "platform/os/consolemem.h"
#include "platform/os/os.h"
#include "resources/havokdata.h"
#include "resources/streamreaders.h"

namespace {

hkWorld* sWorld = nullptr;

void RemoveBodyFromWorld(hkRigidBody* body) {
  if (hkWorld* world = HavokPhysics::GetWorld()) world->removeEntity(body);
}

void RemoveBodyReference(hkRigidBody* body) { body->removeReference(); }

hkShape* ShapeFromStream(void* record, f32 vec[3], f32 diag[3]) {
  hkVector4 v{};
  hkMatrix3 m{};
  hkShape* shape = HavokPhysics::CreateShapeFromStream(record, &v, &m);
  vec[0] = v.x, vec[1] = v.y, vec[2] = v.z;
  diag[0] = m.col[0].x, diag[1] = m.col[1].y, diag[2] = m.col[2].z;
  return shape;
}

void RemoveShapeReference(hkShape* shape) { shape->removeReference(); }

}  // namespace

void HavokPhysics::Create() {
  if (!sWorld) {
    hkWorldCinfo info;
    info.setBroadPhaseWorldSize(5000.0f);
    sWorld = new hkWorld(info);
  }
  static const ComponentContainerMgr::PhysicsCalls calls = {RemoveBodyFromWorld, RemoveBodyReference};
  ComponentContainerMgr::SetPhysicsCalls(&calls);
  static const StreamReaderPhysicsCalls shapes = {ShapeFromStream, RemoveShapeReference};
  StreamReaders_SetPhysicsCalls(&shapes);
}

void HavokPhysics::Destroy() {
  ComponentContainerMgr::SetPhysicsCalls(nullptr);
  StreamReaders_SetPhysicsCalls(nullptr);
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
  return new hkSphereShape(1.0f);
}
