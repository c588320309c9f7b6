/*
 * Throws spent cases as rigid bodies that are made once and then reused in a ring. Create builds
 * the bodies from one shared shape, Add takes the slot at mvCartridgePos, launches its body and
 * restarts its life, and Update counts the lives down. Render queues RenderCB, which gathers the
 * matrices of the living cases for one instanced draw. Life governs the drawing alone: a thrown
 * body stays in the physics world until Destroy.
 */
#include "player/cartridgemgr.h"

#include <cmath>
#include <new>

#include "core/qorncrc32.h"
#include "physics/havokphysics.h"
#include "platform/os/os.h"
#include "render/mesh3d.h"
#include "render/rendermgr.h"
#include "resources/db.h"
#include "sound/soundmgr.h"

int CartridgeMgr::mnCartridges = 0;
int CartridgeMgr::mvCartridgePos = 0;
CartridgeMgr::Cartridge* CartridgeMgr::mpCartridges = nullptr;
Mtx_t* CartridgeMgr::mpCartridgeMtx = nullptr;
Mesh3d* CartridgeMgr::mpCartridgeMesh = nullptr;
CartridgeMgr::CartridgeListener* CartridgeMgr::mpListener = nullptr;

void CartridgeMgr::Create() {
  if (mpCartridges) return;  // the pool exists
  mvCartridgePos = 0;
  mnCartridges = 0;
  void* data = DB_GetICS(Str_Crc32("ics | convex | cartridge"));
  if (!data) {
    OSReport("CartridgeMgr::Create - no collision data \"ics | convex | cartridge\", no spent casings\n");
    return;
  }
  hkShape* shape = HavokPhysics::CreateShapeFromStream(data, nullptr, nullptr);
  if (!shape) {
    OSReport(
        "CartridgeMgr::Create - the collision data \"ics | convex | cartridge\" holds no shape, no spent casings\n");
    return;
  }
  mpCartridges = new (std::nothrow) Cartridge[kPoolSize];
  mpCartridgeMtx = new (std::nothrow) Mtx_t[kPoolSize];
  mpListener = new (std::nothrow) CartridgeListener;
  if (!mpCartridges || !mpCartridgeMtx || !mpListener) {
    OSReport("CartridgeMgr::Create - out of memory, no spent casings\n");
    shape->removeReference();
    // mnCartridges is still 0, so Destroy frees the arrays without reading the mpBody fields,
    // which new left unset.
    Destroy();
    return;
  }
  mpCartridgeMesh = static_cast<Mesh3d*>(DB_GetMesh3d(Str_Crc32("mesh | data | cartridge")));
  const V_t origin = {0, 0, 0};
  for (int i = 0; i < kPoolSize; ++i) {
    Cartridge& c = mpCartridges[i];
    c.mpBody = HavokPhysics::CreateRigidBody(shape, &origin, nullptr, kFilterInfo, hkMotion::MOTION_DYNAMIC, 0.02f,
                                             2.0f, 0.1f, 0.1f, 0.5f, nullptr, nullptr);
    // A body that could not be made leaves a null slot, which Add, RenderCB and Destroy skip.
    if (c.mpBody) c.mpBody->addCollisionListener(mpListener);
    c.mLife = 0.0f;
    c.mInWorld = 0;
  }
  shape->removeReference();
  // Set last, once the slots are filled, because the other methods loop up to this count.
  mnCartridges = kPoolSize;
}

void CartridgeMgr::Destroy() {
  if (mpCartridges) {
    for (int i = 0; i < mnCartridges; ++i) {
      hkRigidBody* body = mpCartridges[i].mpBody;
      if (!body) continue;
      if (hkWorld* world = body->getWorld()) world->removeEntity(body);
      body->removeReference();
    }
  }
  // The shared listener goes after the bodies it was added to.
  delete mpListener;
  mpListener = nullptr;
  delete[] mpCartridges;
  mpCartridges = nullptr;
  delete[] mpCartridgeMtx;
  mpCartridgeMtx = nullptr;
  mpCartridgeMesh = nullptr;
  mnCartridges = 0;
  mvCartridgePos = 0;
}

void CartridgeMgr::Add(const V_t* pos, const V_t* vel) {
  if (!mpCartridges || mnCartridges <= 0 || !pos || !vel) return;
  Cartridge& c = mpCartridges[mvCartridgePos];
  // Advances before the body is checked, so a null slot costs one throw and does not block the
  // ring. After slot 24 comes (24 + 1) % 25 = 0.
  mvCartridgePos = (mvCartridgePos + 1) % mnCartridges;
  hkRigidBody* body = c.mpBody;
  if (!body) return;
  if (!c.mInWorld) {
    hkWorld* world = HavokPhysics::GetWorld();
    if (!world) return;
    world->addEntity(body);
    c.mInWorld = 1;
  }
  body->setPosition(hkVector4{pos->x, pos->y, pos->z, 0.0f});
  // The body may have come to rest since its last throw, so it is woken before it gets the new
  // velocity.
  body->activate();
  body->setLinearVelocity(hkVector4{vel->x, vel->y, vel->z, 0.0f});
  c.mLife = kLife;
}

void CartridgeMgr::Update(float dt) {
  for (int i = 0; mpCartridges && i < mnCartridges; ++i) mpCartridges[i].mLife -= dt;
}

void CartridgeMgr::Render() { RenderObj_AddCB(kRenderBin, kRenderFlags, RenderCB, nullptr, nullptr); }

void CartridgeMgr::RenderCB(void*) {
  if (!mpCartridges || !mpCartridgeMtx) return;
  u32 n = 0;
  for (int i = 0; i < mnCartridges; ++i) {
    const Cartridge& c = mpCartridges[i];
    if (c.mLife <= 0.0f || !c.mpBody) continue;
    // The kit's rotation turns column vectors; the engine's row matrices take its conjugate.
    const hkQuaternion r = c.mpBody->getRotation();
    const Q_t q = {-r.x, -r.y, -r.z, r.w};
    const hkVector4 p = c.mpBody->getPosition();
    const V_t at = {p.x, p.y, p.z};
    // n counts the drawn cases alone, so the matrices are packed: if slots 3 and 7 live, they fill
    // entries 0 and 1.
    Mtx_QV(&mpCartridgeMtx[n++], &q, &at);
  }
  if (n > 0 && mpCartridgeMesh) Mesh3d_RenderInstanceList(mpCartridgeMesh, n, mpCartridgeMtx);
}

void CartridgeMgr::CartridgeListener::contactPointAddedCallback(hkContactPointAddedEvent& event) {
  // The size of the speed counts, not its sign: -3.5 clinks, exactly 3.0 does not.
  if (!(std::fabs(event.m_projectedVelocity) > kClinkSpeed) || !event.m_contactPoint) return;
  const hkVector4& p = event.m_contactPoint->getPosition();
  Corvanth::Sound::SoundMgrSingleton::Instance()->Play(Corvanth::Crc32("bullet_casing"),
                                                       Corvanth::Math::Vector3(p.x, p.y, p.z));
}
