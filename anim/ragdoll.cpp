/*
 * Turns a character into up to eleven rigid bodies held together by constraints, and carries poses
 * both ways between them and the skeleton. The constructor builds from a parsed descriptor or else
 * from the built-in rows, and gets bodies only if RagDoll_SetPhysicsCalls ran before. Place fixes
 * two matrices per piece: SetBoneVels drives bodies towards a pose with one, MapToBoneMtx writes
 * the pose from the bodies with the other. Update narrows the joint limits over the blend time
 * and, with a descriptor, drops the pieces marked as hit. The XML reader at the end prepares
 * descriptors, with joint vectors already in body space.
 */
#include "anim/ragdoll.h"

#include <cmath>
#include <cstring>

#include "anim/animmtx.h"
#include "anim/cs_skelanim.h"
#include "core/qorncrc32.h"
#include "core/xmlparse.h"
#include "objects/componentcontainer.h"
#include "objects/surfacepropertiescomponent.h"
#include "platform/os/os.h"
#include "resources/descmgr.h"

// The index of a name is the piece number: ReadPiece returns it and descriptor bodies are stored
// under it, so the order has to match kPieceBoneTypes and the rows of maPieceInfo.
const char* const RagdollDesc_apzBodies[kRagDollPieces] = {
    "pelvis",     "body",       "head",       "upperarm_l", "upperarm_r", "lowerarm_l",
    "lowerarm_r", "upperleg_l", "upperleg_r", "lowerleg_l", "lowerleg_r",
};

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kHalfPi = 1.5707963f;
// Where a blending cone starts.
constexpr float kConeStart = 1.7453f;
// The bone types of the pieces.
constexpr int kPieceBoneTypes[kRagDollPieces] = {31, 33, 1, 38, 57, 39, 58, 75, 93, 76, 94};
// Entries 7 and 9 of kPieceBoneTypes; the constructor compares these two bones to tell a bent
// knee.
constexpr int kBoneLeftThigh = 75, kBoneLeftCalf = 76;

// Holds the caller's pointer, not a copy, so the table must stay valid while rag dolls use it.
// While it is null the constructor returns before it makes a body.
const RagDollPhysicsCalls* gCalls = nullptr;

// ---- Matrices (row vectors: a x b applies a first) ---------------------------------------

Mtx_t Mul(const Mtx_t& a, const Mtx_t& b) {
  Mtx_t r;
  Anim_MtxMul(&r, &a, &b);
  return r;
}

Mtx_t Inverse(const Mtx_t& m) {
  Mtx_t r;
  Mtx_Inverse(&r, &m);
  return r;
}

// A frame from its z and x axes and its origin: rows x, z x x, z, origin.
Mtx_t Frame(const V_t& z, const V_t& x, const V_t& origin) {
  // The axes must be perpendicular and of length 1, or the frame is no pure rotation. For z = (0,
  // 1, 0) and x = (0, 0, 1) this gives y = (1, 0, 0).
  const V_t y = Corvanth::Math::Cross(z, x);
  return Mtx_t{{x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, origin.x, origin.y, origin.z, 1}};
}

// Rows 0 to 2 are the axes of a frame and row 3 its origin, as Frame lays them out.
V_t Row(const Mtx_t& m, int r) { return V_t{m.m[4 * r], m.m[4 * r + 1], m.m[4 * r + 2]}; }
V_t Point(const Mtx_t& m, const V_t& p) {
  V_t r;
  Mtx_MulV(&m, &p, &r);
  return r;
}
V_t Direction(const Mtx_t& m, const V_t& d) {
  V_t r;
  Mtx_MulV3(&m, &d, &r);
  return r;
}

hkVector4 Hk(const V_t& v) { return hkVector4{v.x, v.y, v.z, 0.0f}; }

// The engine's quaternion of a body (the kit keeps its conjugate).
Q_t EngineRotation(const hkRigidBody* body) {
  const hkQuaternion q = body->getRotation();
  return Q_t{-q.x, -q.y, -q.z, q.w};
}

// The kit's rotation of a matrix: the conjugate of its normalised quaternion.
hkQuaternion KitRotation(const Mtx_t& m) {
  Q_t q;
  Q_Mtx(&q, &m);
  const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  // Written as a negated test so that a NaN length, like a zero one, gives the identity instead of
  // being divided by.
  if (!(len > 0.0f)) return hkQuaternion::identity();
  return hkQuaternion{-q.x / len, -q.y / len, -q.z / len, q.w / len};
}

// The bone of a bone type in the skeleton, or -1.
int BoneOf(int type, const short* boneTypeToBone, u32 numBones) {
  // The type is checked before it indexes the map and the entry afterwards, so a negative entry or
  // one past the bone count also gives -1. Callers take -1 as a piece without a bone and skip it.
  if (!boneTypeToBone || type < 0 || (u32)type >= kSkelBoneTypes) return -1;
  const int bone = boneTypeToBone[type];
  return bone >= 0 && (u32)bone < numBones ? bone : -1;
}

// std::fmin drops a NaN operand, so NaN comes out as 1. In Update a blend time of 0 divides to
// infinity or NaN, and both give the full limits.
float Clamp01(float v) { return std::fmax(0.0f, std::fmin(1.0f, v)); }
float Lerp(float from, float to, float s) { return from + s * (to - from); }

void SetRagdollLimits(hkConstraintInstance* c, float cone, float twistMin, float twistMax, float planeMin,
                      float planeMax) {
  // The slot is null when the joint was not built or went away with a removed piece. The cast
  // below is unchecked: it relies on mapRagdolls being filled with hkRagdollConstraintData alone,
  // as mapHinges is with hinge data.
  if (!c) return;
  auto* d = static_cast<hkRagdollConstraintData*>(c->getData());
  d->setConeAngularLimit(cone);
  d->setTwistMinAngularLimit(twistMin);
  d->setTwistMaxAngularLimit(twistMax);
  d->setPlaneMinAngularLimit(planeMin);
  d->setPlaneMaxAngularLimit(planeMax);
}

void SetHingeLimits(hkConstraintInstance* c, float minAngle, float maxAngle) {
  if (!c) return;
  auto* d = static_cast<hkLimitedHingeConstraintData*>(c->getData());
  d->setMinAngularLimit(minAngle);
  d->setMaxAngularLimit(maxAngle);
}

// A piece index of a stored row, or -1 when the row names none.
int PieceOf(u32 stored) { return stored < (u32)kRagDollPieces ? (int)stored : -1; }
// Caps a stored count at the number of slots, so a count of 20 reads as 11 and the loops over rows
// stay inside mapRagdolls and mapHinges.
u32 StoredCount(u32 stored) { return stored < (u32)kRagDollPieces ? stored : (u32)kRagDollPieces; }

}  // namespace

// ---- Built-in pieces --------------------------------------------------------------------------

namespace {

constexpr V_t kUp = {0, 1, 0}, kDown = {0, -1, 0}, kLeft = {1, 0, 0}, kRight = {-1, 0, 0}, kFwd = {0, 0, 1};
// Straight down tilted by 30 degrees towards kFwd (cos 30 = 0.866, sin 30 = 0.5). It stays
// perpendicular to the thigh's x axis (1, 0, 0), as Frame needs.
constexpr V_t kThighJointZ = {0, -0.866f, 0.5f};
// In degrees: twist -5 to 5, plane -5 to 65, cone 80, in the order in which SetLimits reads
// limits[0] to limits[4].
constexpr float kArmLimits[5] = {-0.0873f, 0.0873f, -0.0873f, 1.1345f, 1.3963f};

// A row whose joint frame shares the bone frame's x axis.
constexpr RagDollPieceInfo Piece(V_t z, V_t x, V_t origin, V_t jointZ, V_t jointOrigin, V_t pivot, int box, float a,
                                 float b, float c, int boneType, int parent, int kind, float l0, float l1, float l2,
                                 float l3, float l4, float friction) {
  return RagDollPieceInfo{z,   x,         origin,   jointZ, x,    jointOrigin,          pivot,
                          box, {a, b, c}, boneType, parent, kind, {l0, l1, l2, l3, l4}, friction};
}

}  // namespace

// Frames and pivots are in the model space of the bind pose. Size holds the full edges of a box,
// or the segment length and radius of a capsule. A ragdoll joint's limits are twist min and max,
// plane min and max, then cone; a hinge uses the first two as min and max. Each parent has a lower
// index than its child: BuildFromRows needs the parent's body to exist already, and
// RemoveRigidBody searches upwards for children.
constexpr RagDollPieceInfo maPieceInfo[kRagDollPieces] = {
    // pelvis
    Piece(kUp, kFwd, {0, 1.07f, 0}, kUp, {0, 1.07f, 0}, {0, 1, 0}, 1, 0.25f, 0.3f, 0.2f, 31, -1, kRagJointRagdoll, 0, 0,
          0, 0, 0, 0.1f),
    // body
    Piece(kUp, kFwd, {0, 1.32f, 0}, kUp, {0, 1.32f, 0}, {0, 1.2f, 0}, 1, 0.25f, 0.3f, 0.2f, 33, 0, kRagJointRagdoll,
          -0.0873f, 0.0873f, -1.5708f, 1.5708f, 0.2618f, 0.1f),
    // head
    Piece(kUp, kFwd, {0, 1.6f, 0}, kUp, {0, 1.6f, 0}, {0, 1.6f, 0}, 0, 0.1f, 0.1f, 0, 1, 1, kRagJointRagdoll, -0.0873f,
          0.0873f, -0.3491f, 1.5708f, 0.3491f, 50.0f),
    // upperarm_l
    Piece(kLeft, kFwd, {0.35f, 1.45f, 0}, kLeft, {0.35f, 1.45f, 0}, {0.2f, 1.45f, 0}, 0, 0.3f, 0.05f, 0, 38, 1,
          kRagJointRagdoll, kArmLimits[0], kArmLimits[1], kArmLimits[2], kArmLimits[3], kArmLimits[4], 0.1f),
    // upperarm_r
    Piece(kRight, kFwd, {-0.35f, 1.45f, 0}, kRight, {-0.35f, 1.45f, 0}, {-0.2f, 1.45f, 0}, 0, 0.3f, 0.05f, 0, 57, 1,
          kRagJointRagdoll, kArmLimits[0], kArmLimits[1], kArmLimits[2], kArmLimits[3], kArmLimits[4], 0.1f),
    // lowerarm_l
    Piece(kLeft, kUp, {0.6f, 1.45f, 0}, kLeft, {0.6f, 1.45f, 0}, {0.45f, 1.45f, 0}, 0, 0.3f, 0.05f, 0, 39, 3,
          kRagJointHinge, -1.3963f, -0.1745f, 0, 0, 0, 0.1f),
    // lowerarm_r
    Piece(kRight, kUp, {-0.6f, 1.45f, 0}, kRight, {-0.6f, 1.45f, 0}, {-0.45f, 1.45f, 0}, 0, 0.3f, 0.05f, 0, 58, 4,
          kRagJointHinge, 0.1745f, 1.3963f, 0, 0, 0, 0.1f),
    // upperleg_l
    Piece(kDown, kLeft, {0.1f, 0.7f, 0}, kThighJointZ, {0.1f, 0.78f, 0.1f}, {0.1f, 0.95f, 0}, 0, 0.4f, 0.08f, 0, 75, 0,
          kRagJointRagdoll, -0.0873f, 0.0873f, -0.0436f, 0.7854f, 0.9599f, 0.1f),
    // upperleg_r
    Piece(kDown, kLeft, {-0.1f, 0.7f, 0}, kThighJointZ, {-0.1f, 0.78f, 0.1f}, {-0.1f, 0.95f, 0}, 0, 0.4f, 0.08f, 0, 93,
          0, kRagJointRagdoll, -0.0873f, 0.0873f, -0.7854f, 0.0436f, 0.9599f, 0.1f),
    // lowerleg_l
    Piece(kDown, kLeft, {0.1f, 0.3f, 0}, kDown, {0.1f, 0.38f, 0.2f}, {0.1f, 0.6f, 0.2f}, 0, 0.4f, 0.07f, 0, 76, 7,
          kRagJointHinge, 0.1745f, 1.7453f, 0, 0, 0, 0.1f),
    // lowerleg_r
    Piece(kDown, kLeft, {-0.1f, 0.3f, 0}, kDown, {-0.1f, 0.38f, 0.2f}, {-0.1f, 0.6f, 0.2f}, 0, 0.4f, 0.07f, 0, 94, 8,
          kRagJointHinge, 0.1745f, 1.7453f, 0, 0, 0, 0.1f),
};

namespace {

// The crouched rows: the standing ones with wider hips and knees.
struct CrouchedRows {
  RagDollPieceInfo rows[kRagDollPieces];
  // rows() zeroes the array before the loop assigns it, because before C++20 a constexpr
  // constructor has to initialise its members.
  constexpr CrouchedRows() : rows() {
    for (int i = 0; i < kRagDollPieces; ++i) rows[i] = maPieceInfo[i];
    // Slot 4 is the cone limit: the hips go from 55 degrees (0.9599) to 80 (1.3963).
    rows[kRagUpperLegL].limits[4] = rows[kRagUpperLegR].limits[4] = 1.3963f;
    for (int leg : {kRagLowerLegL, kRagLowerLegR}) {
      // Slots 0 and 1 are the hinge's min and max: the knees go from 10 to 100 degrees to -90 to
      // 90.
      rows[leg].limits[0] = -1.5708f;
      rows[leg].limits[1] = 1.5708f;
    }
  }
};

constexpr CrouchedRows kCrouched;

}  // namespace

// An array cannot be initialised from another array, so the rows are listed one by one. A new
// piece needs an entry here too, or its crouched row would be all zero.
constexpr RagDollPieceInfo maCrouchedConstraints[kRagDollPieces] = {
    kCrouched.rows[0], kCrouched.rows[1], kCrouched.rows[2], kCrouched.rows[3], kCrouched.rows[4],  kCrouched.rows[5],
    kCrouched.rows[6], kCrouched.rows[7], kCrouched.rows[8], kCrouched.rows[9], kCrouched.rows[10],
};

// ---- Physics calls ----------------------------------------------------------------------------

void RagDoll_SetPhysicsCalls(const RagDollPhysicsCalls* calls) { gCalls = calls; }

// ---- Kit objects --------------------------------------------------------------------------------

RagDollAction::RagDollAction(hkRigidBody* torso, int strongDamping)
    : hkUnaryAction(torso), mStrongDamping(strongDamping) {}

// Slows the torso with a drag that comes in bands: none up to speed 2, then -1 or -5 times mass
// times velocity up to speed 4, and -5 or -30 times above that, the larger with strong damping.
// With the mass in the force, the slowing does not depend on the mass: at a horizontal speed of 5
// with strong damping it is 30 * 5 = 150 per second squared.
void RagDollAction::applyAction(const hkStepInfo& stepInfo) {
  hkRigidBody* torso = static_cast<hkRigidBody*>(getEntity());
  if (!torso) return;
  const hkVector4 v = torso->getLinearVelocity();
  const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  const float m = torso->getMass();
  float k = 0.0f;
  if (speed > 4.0f)
    k = mStrongDamping ? -30.0f * m : -5.0f * m;
  else if (speed > 2.0f)
    k = mStrongDamping ? -5.0f * m : -m;
  const hkVector4 w = torso->getAngularVelocity();
  const float spin = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
  // Unlike k, this factor is not scaled by the mass, so how quickly the spin dies down depends on
  // the body's inertia.
  float t = 0.0f;
  if (spin > 4.0f)
    t = -25.0f;
  else if (spin > 1.5f)
    t = -5.0f;
  // Leaving before activate() lets a slow torso come to rest; waking it in each step would keep it
  // from ever being deactivated.
  if (k == 0.0f && t == 0.0f) return;
  torso->activate();
  // The force acts on x and z alone, so a fall is not braked. The vertical speed still counts when
  // the band is chosen: a fast fall brings the strong sideways drag.
  if (k != 0.0f) torso->getMotion()->applyForce(stepInfo.m_deltaTime, hkVector4{v.x * k, 0.0f, v.z * k, 0.0f});
  if (t != 0.0f) torso->getMotion()->applyTorque(stepInfo.m_deltaTime, hkVector4{w.x * t, w.y * t, w.z * t, 0.0f});
}

void TestPhantomCallbackShape::phantomEnterEvent(const hkCollidable*, const hkCollidable* other, const void*) {
  // Runs when something enters the sensing sphere of a piece. The pointer is null once the piece
  // was removed or the rag doll destroyed, and the event is then dropped. The tests below let only
  // fixed or keyframed bodies without kCarProperty count, which leaves out the rag doll's own
  // pieces, as AddBody makes them dynamic.
  if (!mpRagDoll || !other) return;
  if (other->getBroadPhaseHandle()->getType() != hkWorldObject::BROAD_PHASE_ENTITY) return;
  const hkRigidBody* body = hkGetRigidBody(other);
  if (!body || !body->isFixedOrKeyframed() || body->hasProperty(kCarProperty)) return;
  mpRagDoll->SetHit(mPiece);
}

// ---- Construction -------------------------------------------------------------------------------

RagDoll::RagDoll(RagdollDesc_t* desc, const Mtx_t* world, BoneArray* skeleton, const Mtx_t* boneMtx,
                 const short* boneTypeToBone, int strongDamping, int finishLayer, hkCollisionListener* listener)
    : mpDesc(desc),
      mpAction(nullptr),
      mLimitTimer(0.0f),
      mCrouched(0),
      mCollisionGroup(0),
      mHandedPos{world->m[12], world->m[13], world->m[14]} {
  // Every slot gets a defined value first: the constructor can return early without bodies, and
  // the per-frame methods and the destructor then work on these nulls.
  for (int i = 0; i < kRagDollPieces; ++i) {
    mapBodies[i] = nullptr;
    mapHinges[i] = mapRagdolls[i] = nullptr;
    mapSensors[i] = nullptr;
    maHit[i] = 0;
    maBoneTypes[i] = kPieceBoneTypes[i];
    maParents[i] = -1;
    Corvanth::Math::Identity(&maBoneFromPiece[i]);
    Corvanth::Math::Identity(&maPieceFromBone[i]);
  }
  const u32 numBones = skeleton && boneMtx ? BoneArray_NumBones(skeleton) : 0;

  // A left knee bent by 90 degrees or more.
  const int thigh = BoneOf(kBoneLeftThigh, boneTypeToBone, numBones);
  const int calf = BoneOf(kBoneLeftCalf, boneTypeToBone, numBones);
  // Row 2 is a bone's z axis. A knee bent by 60 degrees gives a dot product of 0.5 and counts as
  // standing, one of 90 degrees gives 0 and counts as crouched. The result is kept because
  // SetLimits must later read the same table that the build used.
  if (thigh >= 0 && calf >= 0)
    mCrouched = Corvanth::Math::Dot(Row(boneMtx[thigh], 2), Row(boneMtx[calf], 2)) <= 0.0f ? 1 : 0;

  hkWorld* hk = gCalls && gCalls->world ? gCalls->world() : nullptr;
  if (!hk || numBones == 0 || !gCalls->createRigidBody) return;
  mCollisionGroup = gCalls->newCollisionGroup ? gCalls->newCollisionGroup() : 0;
  // The group goes above bit 15, so group 3 adds 0x30000 to the layer. All pieces of one rag doll
  // share this filter value.
  const u32 filter = (mCollisionGroup << 16) | (finishLayer ? kFinishLayer : kLayer);

  Mtx_t* invBind = new Mtx_t[numBones];
  if (!invBind) {
    OSReport("RagDoll - Error, no room for %u bind matrices; the body stays without physics\n", numBones);
    return;
  }
  BoneArray_MakeInvMtx(skeleton, 0.0f, invBind);
  if (mpDesc)
    BuildFromDesc(world, skeleton, boneMtx, invBind, boneTypeToBone, filter, listener);
  else
    BuildFromRows(mCrouched ? maCrouchedConstraints : maPieceInfo, world, skeleton, boneMtx, invBind, boneTypeToBone,
                  filter, listener);
  // Place has multiplied each piece's entry into maPieceFromBone, so nothing needs the table after
  // the build.
  delete[] invBind;

  // The action damps the body piece, so it can be made only after the build, and not at all when
  // that piece has no bone. The rag doll keeps its own reference, which the destructor gives up.
  if (mapBodies[kRagBody]) {
    mpAction = new RagDollAction(mapBodies[kRagBody], strongDamping);
    hk->addAction(mpAction);
  }
}

hkRigidBody* RagDoll::AddBody(int piece, hkShape* solid, float sensorRadius, const Mtx_t* m, u32 filter, float mass,
                              float friction, float restitution, float linearDamping, float angularDamping,
                              const V_t* inertia, const V_t* centreOfMass, hkCollisionListener* listener) {
  // Takes over the caller's reference to solid: it is released below, once the list shape or the
  // body holds the shape.
  hkShape* shape = solid;
  if (piece >= kRagHead) {
    // The sensing sphere: a bounding volume whose child reports what touches it.
    hkSphereShape* sphere = new hkSphereShape(std::fmax(sensorRadius - 0.03f, 0.02f));
    TestPhantomCallbackShape* sense = new TestPhantomCallbackShape(this, piece);
    hkBvShape* bv = new hkBvShape(sphere, sense);
    hkShape* parts[2] = {solid, bv};
    shape = new hkListShape(parts, 2);
    mapSensors[piece] = sense;
    // Each new shape starts with one reference of its own, and the shape around it holds another,
    // so the local ones are dropped here. mapSensors therefore holds a bare pointer that is good
    // only while the body keeps its shape.
    sphere->removeReference();
    sense->removeReference();
    bv->removeReference();
    solid->removeReference();
  }
  hkRigidBody* body = gCalls->createRigidBody(shape, m, filter, hkMotion::MOTION_DYNAMIC, mass, friction, restitution,
                                              linearDamping, angularDamping, inertia, centreOfMass);
  shape->removeReference();
  if (!body) return nullptr;
  if (gCalls->setSurface)
    gCalls->setSurface(body, SurfacePropertiesComponent::FromComponentContainer(
                                 ComponentContainerMgr::GetSingleInstance((int)kSurface)));
  hkPropertyValue self;
  self.setPtr(this);
  body->setProperty(kProperty, self);
  if (listener) body->addCollisionListener(listener);
  hkWorld* hk = gCalls->world();
  if (hk) hk->addEntity(body);
  mapBodies[piece] = body;
  return body;
}

void RagDoll::Place(int piece, const Mtx_t* frame, const Mtx_t* world, const Mtx_t* boneMtx, const Mtx_t* invBind,
                    int bone) {
  // The frame is in bind-pose model space; the inverse bind matrix takes it into the bone's space,
  // where it stays the same in any pose. The target then goes from piece to bone to model to
  // world. In the bind pose itself the bone matrix cancels the inverse, which leaves frame x
  // world.
  maPieceFromBone[piece] = Mul(*frame, invBind[bone]);
  // Undoes the step above; MapToBoneMtx gets from a body back to its bone with it.
  maBoneFromPiece[piece] = Inverse(maPieceFromBone[piece]);
  hkRigidBody* body = mapBodies[piece];
  if (!body) return;
  const Mtx_t target = Mul(Mul(maPieceFromBone[piece], boneMtx[bone]), *world);
  body->setPositionAndRotation(hkVector4{target.m[12], target.m[13], target.m[14], 0.0f}, KitRotation(target));
}

hkConstraintInstance* RagDoll::AddConstraint(hkRigidBody* a, hkRigidBody* b, hkConstraintData* data) {
  // The new constraint belongs to the rag doll and is released by RemoveRigidBody or the
  // destructor. It holds its own reference to the data, so the one from creating the data is
  // dropped.
  hkConstraintInstance* c = new hkConstraintInstance(a, b, data, hkConstraintInstance::PRIORITY_PSI);
  data->removeReference();
  // The body has a world only if AddBody could add it to one; otherwise the constraint is kept but
  // not simulated.
  if (hkWorld* hk = a->getWorld()) hk->addConstraint(c);
  return c;
}

void RagDoll::BuildFromRows(const RagDollPieceInfo* rows, const Mtx_t* world, const BoneArray* skeleton,
                            const Mtx_t* boneMtx, const Mtx_t* invBind, const short* boneTypeToBone, u32 filter,
                            hkCollisionListener* listener) {
  // Each round makes a body in its joint frame, joins it to its parent, which an earlier round
  // made, and then moves it to its bone's present pose. The move leaves the joint alone, because
  // its vectors are relative to the bodies.
  const u32 numBones = BoneArray_NumBones(skeleton);
  Mtx_t joint[kRagDollPieces];
  for (int i = 0; i < kRagDollPieces; ++i) {
    const RagDollPieceInfo& r = rows[i];
    maBoneTypes[i] = r.boneType;
    maParents[i] = r.parent;
    const int bone = BoneOf(r.boneType, boneTypeToBone, numBones);
    // A piece whose bone is missing is left out. Its children then fail the mapBodies[p] test
    // below and stay unjoined.
    if (bone < 0) continue;

    hkShape* solid;
    float sensor;
    if (r.isBox) {
      solid = new hkBoxShape(hkVector4{0.5f * r.size[0], 0.5f * r.size[1], 0.5f * r.size[2], 0.0f});
      sensor = std::fmin(r.size[0], std::fmin(r.size[1], r.size[2]));
    } else {
      // size[0] runs between the centres of the two round ends and size[1] is the radius: an upper
      // leg with 0.4 and 0.08 spans -0.2 to 0.2 on z and is 0.56 long from end to end.
      const float half = 0.5f * r.size[0];
      solid = new hkCapsuleShape(hkVector4{0, 0, -half, 0}, hkVector4{0, 0, half, 0}, r.size[1]);
      sensor = r.size[1];
    }
    // bind is where the piece sits on its bone, joint the frame in which its constraint vectors
    // are expressed. The two differ only in the four leg rows.
    const Mtx_t bind = Frame(r.boneZ, r.boneX, r.boneOrigin);
    joint[i] = Frame(r.jointZ, r.jointX, r.jointOrigin);
    const Mtx_t at = Mul(joint[i], *world);
    hkRigidBody* body =
        AddBody(i, solid, sensor, &at, filter, 5.0f, 0.2f, 0.0f, 0.0f, 0.0f, nullptr, nullptr, listener);

    const int p = r.parent;
    // p < i also makes sure that joint[p] was filled by an earlier round.
    if (body && p >= 0 && p < i && mapBodies[p]) {
      // The pivot and axes are given in model space, and each body needs them in its own joint
      // frame. The left elbow pivot (0.45, 1.45, 0) becomes (0, 0, -0.15) for the forearm, whose
      // origin is at x = 0.6, and (0, 0, 0.1) for the upper arm at x = 0.35.
      const Mtx_t ic = Inverse(joint[i]), ip = Inverse(joint[p]);
      const V_t z = Row(joint[i], 2), x = Row(joint[i], 0);
      const hkVector4 pivotI = Hk(Point(ic, r.pivot)), pivotP = Hk(Point(ip, r.pivot));
      const hkVector4 zi = Hk(Direction(ic, z)), zp = Hk(Direction(ip, z));
      const hkVector4 xi = Hk(Direction(ic, x)), xp = Hk(Direction(ip, x));
      if (r.jointKind == kRagJointHinge) {
        hkLimitedHingeConstraintData* d = new hkLimitedHingeConstraintData();
        d->setInBodySpace(pivotI, pivotP, zi, zp, xi, xp);
        d->setMinAngularLimit(-kPi);
        d->setMaxAngularLimit(kPi);
        d->setMaxFrictionTorque(r.friction);
        mapHinges[i] = AddConstraint(body, mapBodies[p], d);
      } else {
        hkRagdollConstraintData* d = new hkRagdollConstraintData();
        d->setInBodySpace(pivotI, pivotP, xi, xp, zi, zp);
        // The limits start wide open because the pose the bodies are about to be placed in may lie
        // outside the row's limits, and tight ones would jerk the pieces. SetLimits narrows them
        // over the blend time.
        d->setConeAngularLimit(kPi);
        d->setTwistMinAngularLimit(-kHalfPi);
        d->setTwistMaxAngularLimit(kHalfPi);
        d->setPlaneMinAngularLimit(-kHalfPi);
        d->setPlaneMaxAngularLimit(kHalfPi);
        d->setMaxFrictionTorque(r.friction);
        mapRagdolls[i] = AddConstraint(body, mapBodies[p], d);
      }
    }
    Place(i, &bind, world, boneMtx, invBind, bone);
  }
}

void RagDoll::BuildFromDesc(const Mtx_t* world, const BoneArray* skeleton, const Mtx_t* boneMtx, const Mtx_t* invBind,
                            const short* boneTypeToBone, u32 filter, hkCollisionListener* listener) {
  // ConvertToBodySpace already put the joint vectors into the bodies' frames, so they are passed
  // on as stored. All bodies are made before the first joint, since a joint row can name any two
  // pieces.
  const u32 numBones = BoneArray_NumBones(skeleton);
  const RagdollDesc_t& d = *mpDesc;
  Mtx_t frame[kRagDollPieces];
  int bones[kRagDollPieces];
  for (int i = 0; i < kRagDollPieces; ++i) {
    bones[i] = BoneOf(maBoneTypes[i], boneTypeToBone, numBones);
    // frame[i] stays unset for such a piece, which is why the last loop tests bones[i] again
    // before it calls Place.
    if (bones[i] < 0) continue;
    const RagdollBodyRow& row = d.bodies[i];
    const V_t half = row.halfExtents.get();
    hkShape* solid;
    float sensor;
    if (row.isBox) {
      solid = new hkBoxShape(Hk(half));
      sensor = std::fmin(half.x, std::fmin(half.y, half.z));
    } else {
      // The descriptor gives no other shape: a ball.
      solid = new hkSphereShape(0.1f);
      sensor = 0.1f;
    }
    const Q_t q = row.rotation.get();
    const V_t p = row.position.get();
    Mtx_QV(&frame[i], &q, &p);
    const Mtx_t at = Mul(frame[i], *world);
    const V_t inertia = row.inertia.get(), com = row.centreOfMass.get();
    AddBody(i, solid, sensor, &at, filter, row.mass, row.friction, row.restitution, row.linearDamping,
            row.angularDamping, &inertia, &com, listener);
  }

  // Joints whose two bodies exist; the lower-numbered piece is the parent.
  auto joined = [this](u32 storedA, u32 storedB, int* a, int* b) {
    *a = PieceOf(storedA);
    *b = PieceOf(storedB);
    // A joint of a piece with itself is dropped too. That covers a row with two unknown names, as
    // ReadPiece gives piece 0 for both.
    if (*a < 0 || *b < 0 || *a == *b || !mapBodies[*a] || !mapBodies[*b]) return false;
    // RemoveRigidBody counts on parents having the lower index. A row with lowerarm_l (5) and
    // upperarm_l (3) gives maParents[5] = 3 whichever is named first. If a piece is the higher one
    // in several joints, the last joint sets its parent.
    const int lo = *a < *b ? *a : *b, hi = *a < *b ? *b : *a;
    maParents[hi] = lo;
    return true;
  };
  const u32 numRagdoll = StoredCount(d.numRagdollConstraints);
  for (u32 j = 0; j < numRagdoll; ++j) {
    const RagdollConstraintRow& r = d.ragdollConstraints[j];
    int a, b;
    if (!joined(r.bodyA, r.bodyB, &a, &b)) continue;
    hkRagdollConstraintData* data = new hkRagdollConstraintData();
    data->setInBodySpace(Hk(r.pivotA.get()), Hk(r.pivotB.get()), Hk(r.planeA.get()), Hk(r.planeB.get()),
                         Hk(r.twistA.get()), Hk(r.twistB.get()));
    data->setConeAngularLimit(kPi);
    data->setTwistMinAngularLimit(-kHalfPi);
    data->setTwistMaxAngularLimit(kHalfPi);
    data->setPlaneMinAngularLimit(-kHalfPi);
    data->setPlaneMaxAngularLimit(kHalfPi);
    data->setMaxFrictionTorque(r.friction);
    // The slot is the number of the descriptor row, not of a piece as in BuildFromRows. SetLimits
    // reads the slots back in the same way.
    mapRagdolls[j] = AddConstraint(mapBodies[a], mapBodies[b], data);
  }
  const u32 numHinge = StoredCount(d.numHingeConstraints);
  for (u32 j = 0; j < numHinge; ++j) {
    const RagdollHingeRow& r = d.hingeConstraints[j];
    int a, b;
    if (!joined(r.bodyA, r.bodyB, &a, &b)) continue;
    hkLimitedHingeConstraintData* data = new hkLimitedHingeConstraintData();
    data->setInBodySpace(Hk(r.pivotA.get()), Hk(r.pivotB.get()), Hk(r.axleA.get()), Hk(r.axleB.get()),
                         Hk(r.perpA2.get()), Hk(r.perpB.get()));
    data->setMinAngularLimit(-kPi);
    data->setMaxAngularLimit(kPi);
    data->setMaxFrictionTorque(r.friction);
    mapHinges[j] = AddConstraint(mapBodies[a], mapBodies[b], data);
  }

  for (int i = 0; i < kRagDollPieces; ++i)
    if (bones[i] >= 0) Place(i, &frame[i], world, boneMtx, invBind, bones[i]);
}

RagDoll::~RagDoll() {
  // The sensors are cut off first, so that an overlap event raised while the bodies are taken out,
  // or by a shape that something else still holds, does not reach a rag doll being destroyed.
  for (TestPhantomCallbackShape* s : mapSensors)
    if (s) s->mpRagDoll = nullptr;
  if (mpAction) {
    if (hkWorld* hk = mpAction->getWorld()) hk->removeAction(mpAction);
    mpAction->removeReference();
    mpAction = nullptr;
  }
  // Constraints go before the bodies they join. Each object is asked for its world, as it may not
  // be in one, and then loses the rag doll's reference.
  for (int i = 0; i < kRagDollPieces; ++i) {
    for (hkConstraintInstance** slot : {&mapHinges[i], &mapRagdolls[i]}) {
      hkConstraintInstance* c = *slot;
      *slot = nullptr;
      if (!c) continue;
      if (hkWorld* hk = c->getWorld()) hk->removeConstraint(c);
      c->removeReference();
    }
  }
  for (hkRigidBody*& body : mapBodies) {
    if (!body) continue;
    if (hkWorld* hk = body->getWorld()) hk->removeEntity(body);
    body->removeReference();
    body = nullptr;
  }
}

// ---- Per frame ----------------------------------------------------------------------------------

void RagDoll::SetLimits(float s) {
  // s runs from 0, wide open, to 1, the limits of the row. With a descriptor the slots follow its
  // constraint rows, so the built-in tables are not used.
  if (mpDesc) {
    const RagdollDesc_t& d = *mpDesc;
    const u32 numRagdoll = StoredCount(d.numRagdollConstraints);
    for (u32 j = 0; j < numRagdoll; ++j) {
      const RagdollConstraintRow& r = d.ragdollConstraints[j];
      SetRagdollLimits(mapRagdolls[j], Lerp(kConeStart, r.coneMin, s), Lerp(-kHalfPi, r.twistMin, s),
                       Lerp(kHalfPi, r.twistMax, s), Lerp(-kHalfPi, r.planeMin, s), Lerp(kHalfPi, r.planeMax, s));
    }
    const u32 numHinge = StoredCount(d.numHingeConstraints);
    for (u32 j = 0; j < numHinge; ++j) {
      const RagdollHingeRow& r = d.hingeConstraints[j];
      SetHingeLimits(mapHinges[j], Lerp(-kPi, r.minAngle, s), Lerp(kPi, r.maxAngle, s));
    }
    return;
  }
  const RagDollPieceInfo* rows = mCrouched ? maCrouchedConstraints : maPieceInfo;
  for (int i = 0; i < kRagDollPieces; ++i) {
    // Both setters are called for every piece, and the one whose slot is null returns at once. The
    // joint kind thus decides whether l[0] and l[1] are hinge angles or twist limits. The upper
    // limit of a standing knee, 1.7453, is at s = 0.5 halfway from pi: about 2.443.
    const float* l = rows[i].limits;
    SetHingeLimits(mapHinges[i], Lerp(-kPi, l[0], s), Lerp(kPi, l[1], s));
    SetRagdollLimits(mapRagdolls[i], Lerp(kConeStart, l[4], s), Lerp(-kHalfPi, l[0], s), Lerp(kHalfPi, l[1], s),
                     Lerp(-kHalfPi, l[2], s), Lerp(kHalfPi, l[3], s));
  }
}

void RagDoll::Update(float dt) {
  const float blend = BlendTime();
  // The step that passes the blend time still runs, with s clamped to 1, so the final limits are
  // set exactly once. With a blend time of 1 and steps of 0.4 the timer reads 0.4, 0.8 and 1.2, s
  // is 0.4, 0.8 and 1, and later frames skip this.
  if (mLimitTimer <= blend) {
    mLimitTimer += dt;
    SetLimits(Clamp01(mLimitTimer / blend));
  }
  // Pieces come off only when the rag doll has a descriptor; with the built-in rows a hit changes
  // nothing.
  if (!mpDesc) return;
  for (int i = 0; i < kRagDollPieces; ++i)
    if (mapBodies[i] && maHit[i]) RemoveRigidBody(i);
}

// Takes the children off first, each with its own children: removing upperarm_l (3) also removes
// lowerarm_l (5).
void RagDoll::RemoveRigidBody(int piece) {
  if (piece < 0 || piece >= kRagDollPieces) return;
  // Parents come before their children, so this ends.
  for (int j = piece + 1; j < kRagDollPieces; ++j)
    if (maParents[j] == piece) RemoveRigidBody(j);
  hkRigidBody* body = mapBodies[piece];
  if (!body) return;
  // All slots are searched because a descriptor's constraints are stored by row, so the piece
  // number does not tell where its joints are.
  for (int s = 0; s < kRagDollPieces; ++s) {
    for (hkConstraintInstance** slot : {&mapHinges[s], &mapRagdolls[s]}) {
      hkConstraintInstance* c = *slot;
      if (!c || c->getEntityA() != body) continue;
      *slot = nullptr;
      if (hkWorld* hk = c->getWorld()) hk->removeConstraint(c);
      c->removeReference();
    }
  }
  mapBodies[piece] = nullptr;
  // Cut off before the body leaves the world, since the sensor goes away with the body's shape and
  // must not report to the rag doll any more.
  if (TestPhantomCallbackShape* s = mapSensors[piece]) s->mpRagDoll = nullptr;
  mapSensors[piece] = nullptr;
  if (hkWorld* hk = body->getWorld()) hk->removeEntity(body);
  body->removeReference();
}

void RagDoll::MapToBoneMtx(const Mtx_t* world, BoneArray* pose, Mtx_t* boneMtx, const short* boneTypeToBone, float) {
  // Writes the simulated bodies back into the pose: a bone with a body gets a new local rotation
  // and position, then every bone gets its matrix in model space. It goes through the bones in
  // order because each one builds on its parent's new matrix.
  if (!world || !pose || !boneMtx) return;
  const u32 n = BoneArray_NumBones(pose);
  int pieceOfBone[kRagDollPieces];
  for (int i = 0; i < kRagDollPieces; ++i)
    pieceOfBone[i] = mapBodies[i] ? BoneOf(maBoneTypes[i], boneTypeToBone, n) : -1;
  for (u32 b = 0; b < n; ++b) {
    SkelBone* bone = BoneArray_Bone(pose, b);
    // Parents come first in the array, so boneMtx[parent] already holds this pass's value. A
    // parent index that is not below the bone's own counts as no parent.
    const bool hasParent = bone->parent != kSkelBoneNoParent && bone->parent < b;
    int piece = -1;
    for (int i = 0; i < kRagDollPieces && piece < 0; ++i)
      if (pieceOfBone[i] == (int)b) piece = i;
    if (piece >= 0) {
      // Body positions are in world space but boneMtx is in model space, so the parent's matrix is
      // taken into the world before the two are compared.
      const Mtx_t parentWorld = hasParent ? Mul(boneMtx[bone->parent], *world) : *world;
      const hkRigidBody* body = mapBodies[piece];
      const hkVector4 at = body->getPosition();
      const Q_t q = EngineRotation(body);
      const V_t p = {at.x, at.y, at.z};
      Mtx_t bodyMtx;
      Mtx_QV(&bodyMtx, &q, &p);
      // maBoneFromPiece x body is the bone in the world, the reverse of what Place does. The
      // inverse takes the parent off again: with no rotation, a bone at x = 5 under a parent at x
      // = 2 gets a local x of 3.
      const Mtx_t local = Mul(Mul(maBoneFromPiece[piece], bodyMtx), Inverse(parentWorld));
      Q_t lq;
      Q_Mtx(&lq, &local);
      bone->rot.x = lq.x, bone->rot.y = lq.y, bone->rot.z = lq.z, bone->rot.w = lq.w;
      bone->pos.x = local.m[12], bone->pos.y = local.m[13], bone->pos.z = local.m[14];
    }
    // Bones without a body keep the local values they had and so follow their parent. The scale is
    // not applied.
    const Q_t q = bone->rot.get();
    const V_t p = bone->pos.get();
    Mtx_t local;
    Mtx_QV(&local, &q, &p);
    boneMtx[b] = hasParent ? Mul(local, boneMtx[bone->parent]) : local;
  }
}

void RagDoll::SetBoneVels(const Mtx_t* world, const V_t* velocity, const Mtx_t* boneMtx, const short* boneTypeToBone,
                          float dt) {
  if (!world || !boneMtx) return;
  // Steps shorter than 0.02 count as 0.02, so the factor is at most 50. This keeps a very small or
  // zero dt from giving huge velocities.
  const float inv = 1.0f / std::fmax(dt, 0.02f);
  for (int i = 0; i < kRagDollPieces; ++i) {
    hkRigidBody* body = mapBodies[i];
    if (!body) continue;
    // The bones of the pose this rag doll was built on.
    const int bone = BoneOf(maBoneTypes[i], boneTypeToBone, 0xFFFFFFFFu);
    if (bone < 0) continue;
    const Mtx_t target = Mul(Mul(maPieceFromBone[i], boneMtx[bone]), *world);
    // Gives the body the velocities that carry it to the target within that time instead of moving
    // it there, so it goes on with the motion of the animation.
    hkKeyFrameUtility::applyHardKeyFrame(hkVector4{target.m[12], target.m[13], target.m[14], 0.0f}, KitRotation(target),
                                         inv, body);
    body->activate();
    // Comes after the key frame, which overwrites the velocity. An impulse of velocity times mass
    // changes the velocity by exactly the given amount, whatever the piece weighs.
    if (velocity) {
      const float m = body->getMass();
      body->applyLinearImpulse(hkVector4{velocity->x * m, velocity->y * m, velocity->z * m, 0.0f});
    }
  }
}

void RagDoll::GetPos(V_t* out) const {
  // Falls back from the pelvis to the body piece and then to the origin of the world matrix given
  // to the constructor. A rag doll without physics thus has a position, but one that does not
  // move.
  const hkRigidBody* body = mapBodies[kRagPelvis] ? mapBodies[kRagPelvis] : mapBodies[kRagBody];
  if (!body) {
    *out = mHandedPos;
    return;
  }
  const hkVector4 p = body->getPosition();
  *out = V_t{p.x, p.y, p.z};
}

// ---- The descriptor ---------------------------------------------------------------------------

namespace {

enum : u32 {
  kRagKeyRagdoll = 0,
  kRagKeyBody = 1,
  kRagKeyRagdollConstraint = 2,
  kRagKeyHingeConstraint = 3,
  // The closing tag is a keyword of its own so that the loop in RagdollDesc_XML can stop at the
  // end of this rag doll.
  kRagKeyRagdollEnd = 4,
};

const XMLKeyword aRagdollKeywords[] = {
    {kRagKeyRagdoll, "ragdoll"},
    {kRagKeyBody, "body"},
    {kRagKeyRagdollConstraint, "ragdollconstraint"},
    {kRagKeyHingeConstraint, "hingeconstraint"},
    {kRagKeyRagdollEnd, "/ragdoll"},
    {XML_KEYWORD_END, nullptr},
};

float ReadF(XML* xml, const char* name) {
  // Starts at 0, so a value the reader does not write comes out as 0; Read3 does the same for each
  // component.
  f32 v = 0.0f;
  XML_Tag1f(xml, name, &v);
  return v;
}
void Read3(XML* xml, const char* name, be_V* out) {
  f32 v[3] = {0, 0, 0};
  XML_Tag3f(xml, name, v);
  out->x = v[0], out->y = v[1], out->z = v[2];
}
// A piece by its exact name; an unknown name gives the pelvis.
u32 ReadPiece(XML* xml, const char* attribute) {
  char text[XML_BUFFER_SIZE];
  text[0] = 0;
  XML_Tag1z(xml, attribute, text, false);
  for (u32 i = 0; i < (u32)kRagDollPieces; ++i)
    if (std::strcmp(text, RagdollDesc_apzBodies[i]) == 0) return i;
  return 0;
}

void ReadBody(XML* xml, RagdollDesc_t* desc) {
  // The name picks the slot, so bodies may come in any order, and a second body of the same name
  // overwrites the first.
  RagdollBodyRow& row = desc->bodies[ReadPiece(xml, "name")];
  row.mass = ReadF(xml, "mass");
  row.linearDamping = ReadF(xml, "lineardamping");
  row.angularDamping = ReadF(xml, "angulardamping");
  row.friction = ReadF(xml, "friction");
  row.restitution = ReadF(xml, "restitution");
  Read3(xml, "position", &row.position);
  f32 q[4] = {0, 0, 0, 0};
  XML_Tag4f(xml, "rotation", q);
  row.rotation.x = q[0], row.rotation.y = q[1], row.rotation.z = q[2], row.rotation.w = q[3];
  Read3(xml, "inertia", &row.inertia);
  Read3(xml, "centreofmass", &row.centreOfMass);
  static const char* const kRows[4] = {"transform1", "transform2", "transform3", "transform4"};
  // The XML gives three numbers per row; the fourth column is filled in as 0, 0, 0, 1 to make a
  // full matrix whose last row is the origin.
  for (int r = 0; r < 4; ++r) {
    f32 v[3] = {0, 0, 0};
    XML_Tag3f(xml, kRows[r], v);
    for (int c = 0; c < 3; ++c) row.transform[4 * r + c] = v[c];
    row.transform[4 * r + 3] = r == 3 ? 1.0f : 0.0f;
  }
  int box = 0;
  XML_Tag1b(xml, "isbox", &box);
  row.isBox = box ? 1u : 0u;
  Read3(xml, "halfextents", &row.halfExtents);
}

void ReadRagdollConstraint(XML* xml, RagdollConstraintRow* r) {
  // The vectors are stored as the XML gives them; ConvertToBodySpace rewrites them once the
  // transforms of both bodies are known. The same holds for hinges.
  r->bodyA = ReadPiece(xml, "bodya");
  r->bodyB = ReadPiece(xml, "bodyb");
  Read3(xml, "pivota", &r->pivotA);
  Read3(xml, "pivotb", &r->pivotB);
  Read3(xml, "planea", &r->planeA);
  Read3(xml, "planeb", &r->planeB);
  Read3(xml, "twista", &r->twistA);
  Read3(xml, "twistb", &r->twistB);
  r->coneMin = ReadF(xml, "conemin");
  r->planeMin = ReadF(xml, "planemin");
  r->planeMax = ReadF(xml, "planemax");
  r->twistMin = ReadF(xml, "twistmin");
  r->twistMax = ReadF(xml, "twistmax");
  r->friction = ReadF(xml, "friction");
}

void ReadHingeConstraint(XML* xml, RagdollHingeRow* r) {
  r->bodyA = ReadPiece(xml, "bodya");
  r->bodyB = ReadPiece(xml, "bodyb");
  Read3(xml, "pivota", &r->pivotA);
  Read3(xml, "pivotb", &r->pivotB);
  Read3(xml, "axlea", &r->axleA);
  Read3(xml, "axleb", &r->axleB);
  Read3(xml, "perpa1", &r->perpA1);
  Read3(xml, "perpa2", &r->perpA2);
  Read3(xml, "perpb", &r->perpB);
  r->minAngle = ReadF(xml, "minangle");
  r->maxAngle = ReadF(xml, "maxangle");
  r->friction = ReadF(xml, "friction");
}

void ToPoint(const Mtx_t& t, be_V* v) {
  const V_t r = Point(t, v->get());
  v->x = r.x, v->y = r.y, v->z = r.z;
}
void ToDirection(const Mtx_t& t, be_V* v) {
  const V_t r = Direction(t, v->get());
  v->x = r.x, v->y = r.y, v->z = r.z;
}

// Bodies into their frames, and the joints' vectors into the bodies' frames.
void ConvertToBodySpace(RagdollDesc_t* desc) {
  Mtx_t inverse[kRagDollPieces];
  for (int i = 0; i < kRagDollPieces; ++i) {
    RagdollBodyRow& row = desc->bodies[i];
    Mtx_t transform;
    for (int k = 0; k < 16; ++k) transform.m[k] = row.transform[k];
    const Q_t q = row.rotation.get();
    const V_t p = row.position.get();
    Mtx_t placed;
    Mtx_QV(&placed, &q, &p);
    // The body's frame becomes transform x placed, and vectors given relative to placed are
    // multiplied by the inverse of transform. The two cancel, since v x inverse(transform) x
    // transform x placed = v x placed, so each pivot and axis stays where it was in the model.
    const Mtx_t m = Mul(transform, placed);
    Q_t mq;
    Q_Mtx(&mq, &m);
    row.rotation.x = mq.x, row.rotation.y = mq.y, row.rotation.z = mq.z, row.rotation.w = mq.w;
    row.position.x = m.m[12], row.position.y = m.m[13], row.position.z = m.m[14];
    // Kept for every piece, because the joint loops below look it up by piece number.
    inverse[i] = Inverse(transform);
    ToPoint(inverse[i], &row.centreOfMass);
  }
  for (u32 j = 0, n = StoredCount(desc->numRagdollConstraints); j < n; ++j) {
    RagdollConstraintRow& r = desc->ragdollConstraints[j];
    const int a = PieceOf(r.bodyA), b = PieceOf(r.bodyB);
    if (a < 0 || b < 0) continue;
    // Each side's vectors use the inverse of their own body. Pivots are converted as points and
    // axes as directions.
    ToPoint(inverse[a], &r.pivotA);
    ToPoint(inverse[b], &r.pivotB);
    ToDirection(inverse[a], &r.planeA);
    ToDirection(inverse[a], &r.twistA);
    ToDirection(inverse[b], &r.planeB);
    ToDirection(inverse[b], &r.twistB);
  }
  for (u32 j = 0, n = StoredCount(desc->numHingeConstraints); j < n; ++j) {
    RagdollHingeRow& r = desc->hingeConstraints[j];
    const int a = PieceOf(r.bodyA), b = PieceOf(r.bodyB);
    if (a < 0 || b < 0) continue;
    ToPoint(inverse[a], &r.pivotA);
    ToPoint(inverse[b], &r.pivotB);
    ToDirection(inverse[a], &r.axleA);
    ToDirection(inverse[a], &r.perpA1);
    ToDirection(inverse[a], &r.perpA2);
    ToDirection(inverse[b], &r.axleB);
    ToDirection(inverse[b], &r.perpB);
  }
}

}  // namespace

int RagdollDesc_XML(XML* xml, void* record) {
  RagdollDesc_t* desc = static_cast<RagdollDesc_t*>(record);
  char name[XML_BUFFER_SIZE];
  XML_Tag1z(xml, "name", name, true);
  // The CRC of the name is returned as the record's id.
  const u32 id = Str_Crc32(name);
  // The rows are appended one at a time and these counts are the next free index, so they have to
  // start at 0.
  desc->numRagdollConstraints = 0;
  desc->numHingeConstraints = 0;
  // A rag doll written as one empty element has no rows.
  if (xml->opened > xml->closed) {
    while (XML_GetRow(xml, aRagdollKeywords)) {
      const u32 row = xml->rowId;
      if (row == kRagKeyRagdollEnd) break;
      if (xml->opened <= xml->closed && row == XML_KEYWORD_NONE) continue;  // a child's closing tag
      switch (row) {
        case kRagKeyBody:
          ReadBody(xml, desc);
          break;
        case kRagKeyRagdollConstraint: {
          const u32 n = desc->numRagdollConstraints;
          // Further rows are dropped once all slots are taken; the count also never exceeds the
          // constraint slots of a RagDoll.
          if (n >= (u32)kRagDollPieces) break;
          ReadRagdollConstraint(xml, &desc->ragdollConstraints[n]);
          desc->numRagdollConstraints = n + 1;
          break;
        }
        case kRagKeyHingeConstraint: {
          const u32 n = desc->numHingeConstraints;
          if (n >= (u32)kRagDollPieces) break;
          ReadHingeConstraint(xml, &desc->hingeConstraints[n]);
          desc->numHingeConstraints = n + 1;
          break;
        }
        default:
          break;
      }
      // Rows of a known keyword end where they are read; any other section is skipped.
      if (xml->opened > xml->closed && (row == XML_KEYWORD_NONE || row == kRagKeyRagdoll)) XML_SkipSection(xml);
    }
  }
  // Done after the last row because a joint may stand before the bodies it names, and its vectors
  // need their transforms. It must run just once per record, as a second pass would apply the
  // transforms again.
  ConvertToBodySpace(desc);
  return (int)id;
}

void Ragdoll_FlipEndian(void*) {}

void RagdollDesc_Register() {
  // RagdollDesc_XML casts the record it is given to RagdollDesc_t, so the size registered here has
  // to be that of the same struct.
  DescMgr::RegisterType((int)kRagdollDescType, "ragdoll", RagdollDesc_XML, nullptr, (int)sizeof(RagdollDesc_t), nullptr,
                        0, Ragdoll_FlipEndian);
}
