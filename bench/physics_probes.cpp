// Ground probes of the physics world, one core: 64 persons each cast one ray 3 m down
// per frame (HavokPhysics::DoRayCast), over a level floor of collision data (a soup of
// 8,192 triangles and 64 box hulls in one list shape) with 128 loose boxes on it. The
// reference is the same 64 rays cast straight through the kit's world, measured in the
// same run; the world is stepped between frames and not timed.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "core/qornrand.h"
#include "physics/havokphysics.h"
#include "tools/collisionwriter.h"

namespace {

constexpr int kProbes = 64;
constexpr int kFrames = 600;
// Half the floor's side, so x and z run from -64 to 64. The wrap of the persons in main writes the
// same span as 64 and 128, and the two must change together.
constexpr float kHalf = 64.0f;

// Fills one soup with the wavy floor and adds 64 box hulls, then serialises both into the blob
// that main turns into a shape.
vaps::ByteVec LevelBlob() {
  vaps::CollisionData d;
  vaps::CollisionSoup floor;
  const int n = 64;  // 64 x 64 quads
  for (int z = 0; z <= n; ++z)
    for (int x = 0; x <= n; ++x) {
      const float fx = -kHalf + 2 * kHalf * x / n, fz = -kHalf + 2 * kHalf * z / n;
      floor.verts.push_back({fx, 0.2f * std::sin(fx * 0.3f) * std::cos(fz * 0.2f), fz});
    }
  for (int z = 0; z < n; ++z)
    for (int x = 0; x < n; ++x) {
      // Vertices lie in rows of n + 1 = 65, so x = 1, z = 2 gives a = 131, b = 132, c = 196, e =
      // 197. The highest index is 4224; 16 bits stop sufficing once n passes 255.
      const uint16_t a = (uint16_t)(z * (n + 1) + x), b = (uint16_t)(a + 1), c = (uint16_t)(a + n + 1),
                     e = (uint16_t)(c + 1);
      // Both triangles are wound so that their normals point up (+y).
      floor.tris.push_back({a, c, b});
      floor.tris.push_back({b, c, e});
    }
  d.soups.push_back(floor);
  for (int i = 0; i < 64; ++i) {
    const float x = -56.0f + 14.0f * (i % 8), z = -56.0f + 14.0f * (i / 8);
    // Each hull is 3 wide on a 14-unit grid, its top at 2, 3 or 4 by i % 3.
    d.hulls.push_back(vaps::BoxHull({x, 0, z}, {x + 3, (float)(2 + i % 3), z + 3}));
  }
  return vaps::CollisionBlob(d);
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main() {
  HavokPhysics::Create();
  hkWorld* world = HavokPhysics::GetWorld();
  vaps::ByteVec blob = LevelBlob();
  hkShape* level = HavokPhysics::CreateShapeFromStream(blob.data(), nullptr, nullptr, (u32)blob.size());
  const V_t origin = {0, 0, 0};
  hkRigidBody* ground = HavokPhysics::CreateRigidBody(level, &origin, nullptr, HavokPhysics::GetCollisionFilter(1, 0),
                                                      hkMotion::MOTION_FIXED, 0, 0.5f, 0, 0, 0, nullptr, nullptr);
  level->removeReference();
  world->addEntity(ground);
  ground->removeReference();
  hkBoxShape* box = new hkBoxShape(hkVector4{0.4f, 0.4f, 0.4f, 0});
  for (int i = 0; i < 128; ++i) {
    // The persons below draw from the same generator after these 256 draws, so a different number
    // of boxes also moves the persons.
    const V_t p = {-60.0f + (float)(QornRand_Rand() % 120), 1.0f + (float)(i % 4),
                   -60.0f + (float)(QornRand_Rand() % 120)};
    hkRigidBody* b = HavokPhysics::CreateRigidBody(box, &p, nullptr, HavokPhysics::GetCollisionFilter(5, 0),
                                                   hkMotion::MOTION_DYNAMIC, 1, 0.5f, 0.1f, 0, 0.05f, nullptr, nullptr);
    world->addEntity(b);
    b->removeReference();
  }
  // Dropped only after the loop, because all 128 bodies are made from this one shape.
  box->removeReference();

  V_t persons[kProbes];
  for (V_t& p : persons) p = {-60.0f + (float)(QornRand_Rand() % 120), 1.0f, -60.0f + (float)(QornRand_Rand() % 120)};
  const u32 filter = HavokPhysics::GetCollisionFilter(19, 0);

  double probes = 0, direct = 0;
  int hits = 0, directHits = 0;
  for (int frame = 0; frame < kFrames; ++frame) {
    HavokPhysics::Update(1.0f / 60.0f);
    // Adding 64 first keeps fmod's argument positive: x = 63.98 gives 128.03, wraps to 0.03 and
    // ends at -63.97, still over the floor.
    for (V_t& p : persons) p.x = std::fmod(p.x + 64.0f + 0.05f, 128.0f) - 64.0f;
    auto t0 = std::chrono::steady_clock::now();
    for (const V_t& p : persons) {
      // The floor stays within 0.2 of y = 0, so a ray from 1 down to -2 crosses it.
      const V_t to = {p.x, p.y - 3.0f, p.z};
      float fraction;
      V_t normal;
      hkRigidBody* body;
      hits += HavokPhysics::DoRayCast(&p, &to, filter, &fraction, &normal, &body);
    }
    auto t1 = std::chrono::steady_clock::now();
    for (const V_t& p : persons) {
      // Input and output are built anew for each ray inside the timed span, so the reference
      // includes their set-up.
      hkWorldRayCastInput in;
      in.m_from = hkVector4{p.x, p.y, p.z, 0};
      in.m_to = hkVector4{p.x, p.y - 3.0f, p.z, 0};
      in.m_filterInfo = filter;
      hkWorldRayCastOutput out;
      world->castRay(in, out);
      directHits += out.hasHit() ? 1 : 0;
    }
    auto t2 = std::chrono::steady_clock::now();
    probes += Seconds(t1 - t0);
    direct += Seconds(t2 - t1);
  }
  HavokPhysics::Destroy();

  std::printf("%-40s %12s %12s %8s\n", "physics ground probes (64 per frame)", "us/frame", "us/probe", "hits");
  // The totals are seconds over 600 frames: 0.06 s would print 100.00 us a frame and, over 38,400
  // rays, about 1.56 us a probe.
  std::printf("%-40s %12.2f %12.3f %8d\n", "HavokPhysics::DoRayCast", 1e6 * probes / kFrames,
              1e6 * probes / (kFrames * kProbes), hits);
  std::printf("%-40s %12.2f %12.3f %8d\n", "kit castRay (reference)", 1e6 * direct / kFrames,
              1e6 * direct / (kFrames * kProbes), directHits);
  std::printf("ratio DoRayCast / reference: %.2f\n", direct > 0 ? probes / direct : 0.0);
  return 0;
}
