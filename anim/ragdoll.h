// The rag doll: a character's body handed to the physics world. Eleven rigid bodies
// (pelvis, torso, head, upper and lower arms, upper and lower legs) joined by rag-doll
// and limited-hinge constraints are placed on the character's pose and fed back into its
// bone matrices every frame. The bodies come from a "ragdoll" descriptor or, when the
// character names none, from built-in rows (standing, or crouched when the left knee is
// bent by 90 degrees or more). The joint limits start wide open and close to their
// targets within 0.2 s (0.4 s crouched); a damping action on the torso slows a body that
// slides or spins fast. With a descriptor, a limb whose sensing sphere touches fixed or
// key-framed scenery is cut off with everything hanging from it.
//
// The physics layer lies above the animation library (its locomotion asks the rag doll
// where it is): it hands over the world and the body services through
// RagDoll_SetPhysicsCalls. Without them, or without a world, a rag doll has no bodies:
// it keeps the pose it was handed and answers the place it was handed.
//
// Main thread only. The damping action and the sensing spheres run inside the world's
// step; a cut happens in the next Update.
#pragma once
#include "anim/animkeys.h"
#include "core/bigendian.h"
#include "core/qornmath.h"
#include "core/types.h"
#include "platform/physkit/hkworld.h"

struct BoneArray;
struct XML;
class SurfacePropertiesComponent;
class RagDoll;

constexpr int kRagDollPieces = 11;

// The pieces, in this order.
enum RagDollPiece {
  kRagPelvis = 0,
  kRagBody = 1,
  kRagHead = 2,
  kRagUpperArmL = 3,
  kRagUpperArmR = 4,
  kRagLowerArmL = 5,
  kRagLowerArmR = 6,
  kRagUpperLegL = 7,
  kRagUpperLegR = 8,
  kRagLowerLegL = 9,
  kRagLowerLegR = 10,
};

// The names the descriptor uses for the pieces.
extern const char* const RagdollDesc_apzBodies[kRagDollPieces];

// ---- The "ragdoll" descriptor (stored big-endian) ----------------------------------------

constexpr u32 kRagdollDescType = 0x74A28C4F;  // "ragdoll"

struct RagdollBodyRow {
  be_f32 mass;
  be_f32 linearDamping;
  be_f32 angularDamping;
  be_f32 friction;
  be_f32 restitution;
  be_V position;
  be_Q rotation;
  be_V inertia;
  be_V centreOfMass;
  be_f32 transform[16];  // by rows; applies before the rotation and position
  be_u32 isBox;
  be_V halfExtents;
};
static_assert(sizeof(RagdollBodyRow) == 152);
static_assert(offsetof(RagdollBodyRow, position) == 20 && offsetof(RagdollBodyRow, rotation) == 32);
static_assert(offsetof(RagdollBodyRow, inertia) == 48 && offsetof(RagdollBodyRow, centreOfMass) == 60);
static_assert(offsetof(RagdollBodyRow, transform) == 72 && offsetof(RagdollBodyRow, isBox) == 136);
static_assert(offsetof(RagdollBodyRow, halfExtents) == 140);

struct RagdollConstraintRow {
  be_u32 bodyA, bodyB;  // pieces
  be_V pivotA, pivotB;
  be_V planeA, planeB;
  be_V twistA, twistB;
  be_f32 coneMin, planeMin, planeMax, twistMin, twistMax;  // radians
  be_f32 friction;
};
static_assert(sizeof(RagdollConstraintRow) == 104);
static_assert(offsetof(RagdollConstraintRow, planeA) == 32 && offsetof(RagdollConstraintRow, twistA) == 56);
static_assert(offsetof(RagdollConstraintRow, coneMin) == 80 && offsetof(RagdollConstraintRow, friction) == 100);

struct RagdollHingeRow {
  be_u32 bodyA, bodyB;  // pieces
  be_V pivotA, pivotB;
  be_V axleA, axleB;
  be_V perpA1, perpA2;  // perpA1 is kept and not used
  be_V perpB;
  be_f32 minAngle, maxAngle;  // radians
  be_f32 friction;
};
static_assert(sizeof(RagdollHingeRow) == 104);
static_assert(offsetof(RagdollHingeRow, axleA) == 32 && offsetof(RagdollHingeRow, perpA1) == 56);
static_assert(offsetof(RagdollHingeRow, perpB) == 80 && offsetof(RagdollHingeRow, minAngle) == 92);

struct RagdollDesc_t {
  RagdollBodyRow bodies[kRagDollPieces];  // row = piece
  be_u32 numRagdollConstraints;           // 0 to 11
  RagdollConstraintRow ragdollConstraints[kRagDollPieces];
  be_u32 numHingeConstraints;  // 0 to 11
  RagdollHingeRow hingeConstraints[kRagDollPieces];
};
static_assert(sizeof(RagdollDesc_t) == 3968);
static_assert(offsetof(RagdollDesc_t, numRagdollConstraints) == 1672);
static_assert(offsetof(RagdollDesc_t, ragdollConstraints) == 1676);
static_assert(offsetof(RagdollDesc_t, numHingeConstraints) == 2820);
static_assert(offsetof(RagdollDesc_t, hingeConstraints) == 2824);

// Reads one "ragdoll" descriptor into a zero-filled record; returns its name CRC.
int RagdollDesc_XML(XML* xml, void* record);
// Registers the type "ragdoll".
void RagdollDesc_Register();
// The records are kept in their stored byte order: nothing to swap.
void Ragdoll_FlipEndian(void* record);

// ---- The built-in pieces ----------------------------------------------------------------

// One piece's row: frames in the character's bind space (y up, the left side at +x).
struct RagDollPieceInfo {
  V_t boneZ, boneX, boneOrigin;     // the piece's frame; its y axis is z x x
  V_t jointZ, jointX, jointOrigin;  // the frame of the joint's rest and the first placement
  V_t pivot;                        // the joint's pivot
  int isBox;
  float size[3];  // a box's full extents, or a capsule's length and radius
  int boneType;
  int parent;     // -1: none
  int jointKind;  // 0 rag doll, 1 hinge
  // Rag doll: twist min, twist max, plane min, plane max, cone. Hinge: min and max angle.
  float limits[5];
  float friction;  // the joint's maximum friction torque
};

enum { kRagJointRagdoll = 0, kRagJointHinge = 1 };

extern const RagDollPieceInfo maPieceInfo[kRagDollPieces];
extern const RagDollPieceInfo maCrouchedConstraints[kRagDollPieces];

// ---- What the physics layer hands over ----------------------------------------------------

struct RagDollPhysicsCalls {
  hkWorld* (*world)();
  u32 (*newCollisionGroup)();
  // A body with one reference, not in the world, placed by the matrix.
  hkRigidBody* (*createRigidBody)(hkShape* shape, const Mtx_t* m, u32 filterInfo, hkMotion::MotionType motion,
                                  float mass, float friction, float restitution, float linearDamping,
                                  float angularDamping, const V_t* inertiaDiagonal, const V_t* centreOfMass);
  void (*setSurface)(hkWorldObject* object, const SurfacePropertiesComponent* surface);
};
// Installs the calls (null: none).
void RagDoll_SetPhysicsCalls(const RagDollPhysicsCalls* calls);

// ---- Kit objects of the rag doll ------------------------------------------------------------

// Slows the torso of a body that slides or spins fast, every step.
class RagDollAction : public hkUnaryAction {
 public:
  RagDollAction(hkRigidBody* torso, int strongDamping);
  void applyAction(const hkStepInfo& stepInfo) override;
  hkAction* clone() const override { return nullptr; }

  int mStrongDamping;
};

// The sensing sphere of a piece: marks the piece hit when it touches a fixed or
// key-framed body that is not a car.
class TestPhantomCallbackShape : public hkPhantomCallbackShape {
 public:
  // The type key of the car component, under which a car body carries its component.
  static constexpr u32 kCarProperty = 0x773DE69D;

  TestPhantomCallbackShape(RagDoll* owner, int piece) : mpRagDoll(owner), mPiece(piece) {}
  void phantomEnterEvent(const hkCollidable* phantom, const hkCollidable* other, const void* input) override;
  void phantomLeaveEvent(const hkCollidable*, const hkCollidable*) override {}

  RagDoll* mpRagDoll;
  int mPiece;
};

// ---- The rag doll ---------------------------------------------------------------------------

class RagDoll {
 public:
  // Under this key every body carries its rag doll.
  static constexpr u32 kProperty = 0x74A28C4F;  // "ragdoll"
  // The surface container of rag dolls.
  static constexpr u32 kSurface = 0x359BF1A2;
  // Layers of a doll, and of one that should only meet the finishing walls.
  static constexpr u32 kLayer = 10, kFinishLayer = 11;

  // Builds the bodies on the pose given by the model-space bone matrices and the
  // character's world matrix; skeleton is the bind pose, boneTypeToBone maps a bone type
  // to a bone (-1: none); the listener (may be null) is added to every body.
  RagDoll(RagdollDesc_t* desc, const Mtx_t* world, BoneArray* skeleton, const Mtx_t* boneMtx,
          const short* boneTypeToBone, int strongDamping, int finishLayer, hkCollisionListener* listener);
  // Takes the action, the constraints and the bodies out of the world and lets them go.
  ~RagDoll();
  RagDoll(const RagDoll&) = delete;
  RagDoll& operator=(const RagDoll&) = delete;

  // Blends the limits during the first 0.2 s (0.4 s crouched); with a descriptor, cuts
  // off the pieces that were hit.
  void Update(float dt);
  // Writes the pose and the model-space bone matrices (one per bone of the pose) from the
  // bodies; bones without a body keep their local pose and ride on their parents. The
  // offset is not used.
  void MapToBoneMtx(const Mtx_t* world, BoneArray* pose, Mtx_t* boneMtx, const short* boneTypeToBone, float offset);
  // Gives each body the velocity that carries it to the pose boneMtx in dt seconds, plus
  // velocity.
  void SetBoneVels(const Mtx_t* world, const V_t* velocity, const Mtx_t* boneMtx, const short* boneTypeToBone,
                   float dt);
  // Where the body is: the pelvis body's position, else the torso's, else (no bodies) the
  // place the rag doll was handed.
  void GetPos(V_t* out) const;
  // Removes a piece and every piece hanging from it.
  void RemoveRigidBody(int piece);

  // For the sensing spheres, the tests and the debug views.
  void SetHit(int piece) {
    if (piece >= 0 && piece < kRagDollPieces) maHit[piece] = 1;
  }
  int IsHit(int piece) const { return maHit[piece]; }
  hkRigidBody* GetBody(int piece) const { return mapBodies[piece]; }
  hkConstraintInstance* GetHinge(int slot) const { return mapHinges[slot]; }
  hkConstraintInstance* GetRagdollConstraint(int slot) const { return mapRagdolls[slot]; }
  int GetParent(int piece) const { return maParents[piece]; }
  int IsCrouched() const { return mCrouched; }
  float GetLimitTimer() const { return mLimitTimer; }
  u32 GetCollisionGroup() const { return mCollisionGroup; }
  RagDollAction* GetAction() const { return mpAction; }
  // Seconds over which the limits close.
  float BlendTime() const { return mCrouched ? 0.4f : 0.2f; }

 private:
  void BuildFromRows(const RagDollPieceInfo* rows, const Mtx_t* world, const BoneArray* skeleton, const Mtx_t* boneMtx,
                     const Mtx_t* invBind, const short* boneTypeToBone, u32 filter, hkCollisionListener* listener);
  void BuildFromDesc(const Mtx_t* world, const BoneArray* skeleton, const Mtx_t* boneMtx, const Mtx_t* invBind,
                     const short* boneTypeToBone, u32 filter, hkCollisionListener* listener);
  // The body of piece i on the shape, entered into the world; null without one.
  hkRigidBody* AddBody(int piece, hkShape* solid, float sensorRadius, const Mtx_t* m, u32 filter, float mass,
                       float friction, float restitution, float linearDamping, float angularDamping, const V_t* inertia,
                       const V_t* centreOfMass, hkCollisionListener* listener);
  // Piece-from-bone from the piece's bind frame, and the body moved onto the pose.
  void Place(int piece, const Mtx_t* frame, const Mtx_t* world, const Mtx_t* boneMtx, const Mtx_t* invBind, int bone);
  hkConstraintInstance* AddConstraint(hkRigidBody* a, hkRigidBody* b, hkConstraintData* data);
  void SetLimits(float s);

  RagdollDesc_t* mpDesc;
  RagDollAction* mpAction;
  hkRigidBody* mapBodies[kRagDollPieces];
  Mtx_t maBoneFromPiece[kRagDollPieces];
  Mtx_t maPieceFromBone[kRagDollPieces];
  hkConstraintInstance* mapHinges[kRagDollPieces];
  hkConstraintInstance* mapRagdolls[kRagDollPieces];
  TestPhantomCallbackShape* mapSensors[kRagDollPieces];  // not referenced: the bodies' shapes hold them
  u8 maHit[kRagDollPieces];
  int maBoneTypes[kRagDollPieces];
  int maParents[kRagDollPieces];
  float mLimitTimer;
  int mCrouched;
  u32 mCollisionGroup;
  V_t mHandedPos;  // the world matrix's place at the hand-over
};
