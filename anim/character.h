// The body of a person or creature: skeletons, skins and meshes on up to four levels
// of detail (level 3 is a camera-facing billboard), five texture slots, the blend tree
// that the animation requests drive, bone matrices, skinning on the processor,
// collision capsules for hit tests and the hand-over to a rag doll.
//
// Persons ask for moves by key (move, weapon type, weapon action, mood); the requests
// wait in a ring of ten and start once their skeletal animations are in memory. Four
// layers play at once: the main animation, a mask animation over chosen bones, a
// one-shot mask override and a one-shot additive animation; a cross-fade at the root
// freezes the last pose and fades to the new one.
//
// Main thread only. The owner calls Loaded until IsLoaded, Update once a frame and
// Render from its render callback.
#pragma once
#include "anim/animtable.h"
#include "anim/notetrack.h"
#include "core/qornmath.h"
#include "core/types.h"

class AnimTreeAdder;
class AnimTreeMasker;
class AnimTreeSkelAnim;
class AnimTreeTransition;
class AnimTreeWeaponAim;
class Mesh3dStr;
class RagDoll;
class SkinMesh;
class TexRomStr;
class hkCollisionListener;
struct BoneArray;
struct CharacterDesc;
struct CharacterCollisionDesc;
struct Limbs;
struct Mesh3d;
struct Skin4;
struct Skin4Rom;
struct SkelAnim;

// What a move-data callback is told of the call that queued a request.
struct MoveData_t {
  s32 move;  // -1 for explicit animations
  s32 weaponType;
  s32 weaponAction;
  s32 mood;
};

class Character {
 public:
  typedef void (*StartCallback)(Character* character, void* data, SkelAnim* main);
  typedef void (*MoveDataCallback)(void* data, const AnimTable::AnimData* queued, MoveData_t* call);

  static constexpr int kLevels = 4;
  static constexpr int kBillboardLevel = 3;
  static constexpr int kTextureSlots = 5;
  static constexpr int kRing = 10;
  static constexpr u32 kMaxBones = 64;

  struct Level {
    Mesh3dStr* mesh;
    const Skin4Rom* skinData;
    Skin4* skin;
    const Limbs* limbs;
    const BoneArray* skeleton;
    const s16* boneTypes;  // bone type to bone index, 239 entries
    Mtx_t* invBind;
    Mtx_t* boneMtx;
    Mtx_t* markerMtx;
    BoneArray* pose;
    BoneArray* temps[2];
  };

  Character(const CharacterDesc* desc, int animTableId, const char* skeletonName, NoteCallback noteCB, void* noteData,
            int textureSet);
  ~Character();
  Character(const Character&) = delete;
  Character& operator=(const Character&) = delete;

  // Streaming ---------------------------------------------------------------------
  void Loaded();
  bool IsLoaded() const;
  void SetUp();
  void AllocVertexBuffer();
  Character* CreateDamageCharacter(const char* skeletonName);

  // Level of detail, drawing and looks --------------------------------------------
  void SetLod(int level);
  Mesh3d* GetMesh(int level) const;
  void Render(const Mtx_t* world);
  void RenderLimbs(const Mtx_t* world);
  void RenderDebug() {}
  void PrintHistory() {}
  float GetAlpha() const { return mAlpha; }
  void SetAlpha(float alpha) { mAlpha = alpha; }
  void ChangeTextureIndex(int index);
  int BlendTexture(u32 sourceCrc, u32 targetCrc, u32 paletteSection);
  bool IsSavedTexResolved() const;
  u32 GetGender() const;

  // Animation ---------------------------------------------------------------------
  void Update(const Mtx_t* world, float dt, float groundSpeed, int skipBones);
  int PlayAnim(int move, int weaponType, int weaponAction, int mood, float playTime, StartCallback cb, void* cbData,
               MoveDataCallback moveCB, void* moveData);
  // The explicit form: 1 when the request is queued, 0 when refused (a frozen body, a full
  // queue, or the looping animation already asked for last).
  int PlayAnim(u32 anim, u32 maskAnim, const CharacterBlendMaskDesc* mask, float playTime, StartCallback cb,
               void* cbData, float blendRate, int loop, MoveDataCallback moveCB, void* moveData);
  int SyncAnim(u32 anim, float playTime, const AnimTable::AnimData* record, StartCallback cb, void* cbData);
  void CancelLoadingAnim();
  void PlayMaskOverrideAnim(u32 anim, const CharacterBlendMaskDesc* mask, float blendRate, StartCallback cb,
                            void* cbData);
  void PlayMaskOverrideAnim(int move, int weaponType, int weaponAction, int mood, const CharacterBlendMaskDesc* mask,
                            StartCallback cb, void* cbData);
  void StopMaskOverrideAnim();
  void CancelLoadingMaskOverrideAnim();
  void PlayAddAnim(u32 anim);
  u32 GetAnimFromTable(int move, int weaponType, int weaponAction, int mood) const;
  bool HasAnimInTable(int move) const;
  void ChangeAnimTable(int id);
  int GetNotesMainAnim() const;
  int GetNotesMaskAnim() const;
  float GetAnimTime() const;
  void SetAnimTime(float time);
  float GetAnimDuration() const;
  void SetWeaponAim(int leftArm, int rightArm, float armAngle, float leftForeArmAngle, float rightForeArmAngle);
  void ReleaseAllAnimsAndLockPose();

  // The cache's callbacks (the character is the user pointer).
  static void MainAnimCB(void* character, SkelAnim* anim);
  static void MaskAnimCB(void* character, SkelAnim* anim);
  static void MaskOverrideAnimCB(void* character, SkelAnim* anim);
  static void AddAnimCB(void* character, SkelAnim* anim);

  // Physics and hit tests ---------------------------------------------------------
  void ActivateRagDoll(const Mtx_t* world, const V_t* velocity, int strongDamping, int finishLayer,
                       hkCollisionListener* listener);
  int IntersectSegmentCapsules(const Mtx_t* world, const V_t* start, const V_t* end, float* param, int* zone,
                               V_t* normal) const;
  void GetCapsulePosition(V_t* out, int zone) const;
  void GetBloodCoordinates(int location, float* u, float* v) const;

  // Read by the owner and its tests.
  const CharacterDesc* GetDesc() const { return mpDesc; }
  AnimTable* GetAnimTable() const { return mpAnimTable; }
  int GetTextureSet() const { return mTextureSet; }
  int GetLod() const { return mCurLod; }
  const Level& GetLevel(int i) const { return mLevels[i]; }
  TexRomStr* GetTexture(int slot) const { return mapTextures[slot]; }
  TexRomStr* GetBillboardTexture() const { return mpBillboard; }
  SkinMesh* GetSkinMesh() const { return mpSkinMesh; }
  Mesh3d* GetBoundMesh() const { return mpBoundMesh; }
  float* GetPositions(int i) const { return mapPositions[i]; }
  int GetPositionIndex() const { return mPositionIndex; }
  RagDoll* GetRagDoll() const { return mpRagDoll; }
  bool IsFrozen() const { return mbFrozen; }
  int GetFirst() const { return mFirst; }
  int GetLast() const { return mLast; }
  int GetPlaying() const { return mPlaying; }
  const AnimTable::AnimData& GetRequest(int i) const { return maRequests[i]; }
  AnimTreeSkelAnim* GetMainLeaf() const { return mpMainLeaf; }
  AnimTreeSkelAnim* GetMaskLeaf() const { return mpMaskLeaf; }
  AnimTreeSkelAnim* GetAddLeaf() const { return mpAddLeaf; }
  AnimTreeMasker* GetMasker() const { return mpMasker; }
  AnimTreeTransition* GetTransition() const { return mpTransition; }
  bool IsOverrideActive() const { return mbOverrideActive; }
  bool IsAddActive() const { return mbAddActive; }

  // Written by the person simulation.
  int mbHoldPose = 0;
  float mfHoldTime = 0.0f;

 private:
  // One layer's references on the cache: the CRC held (0 none) and the animation once given.
  struct AnimRef {
    u32 crc;
    SkelAnim* anim;
    bool held;  // the cache gave a reference (it may still be on its way)
  };

  const CharacterCollisionDesc* Capsules() const;
  // The bone matrices and bone-type table capsules use: the current level's, or level
  // 2's on the billboard level.
  const Level* CapsuleLevel() const;
  bool CapsuleAxis(int i, const Level* level, V_t* p0, V_t* axis) const;
  void AllocBuffers();
  void DropOversizedSkins();
  void PointTreeAt(int level);
  void ReleaseLayers();
  void PoseLevel(int level, bool markers);
  void Release(AnimRef* ref, void (*cb)(void*, SkelAnim*));
  void Request(AnimRef* ref, u32 crc, void (*cb)(void*, SkelAnim*));
  int NextSlot() const { return (mLast + 1) % kRing; }
  bool RingFull() const { return NextSlot() == (mFirst + kRing) % kRing; }
  bool MainAtEnd() const;
  bool PosedLastUpdate() const { return mLastPosed == mCurLod; }
  void StartNext();
  void Enter();
  void Accept(int target, const AnimTable::AnimData& record, float playTime, StartCallback cb, void* cbData,
              MoveDataCallback moveCB, void* moveData, const MoveData_t& call);

  const CharacterDesc* mpDesc;
  int mAnimTableId;
  AnimTable* mpAnimTable;
  int mTextureSet;
  NoteCallback mpNoteCB;
  void* mpNoteData;

  Level mLevels[kLevels];
  int mCurLod = 0;
  int mReqLod = 0;
  int mLastPosed = -1;

  TexRomStr* mapTextures[kTextureSlots] = {};
  TexRomStr* mpBillboard = nullptr;

  SkinMesh* mpSkinMesh = nullptr;
  Mesh3d* mpBoundMesh = nullptr;  // what the skinned mesh draws, and from which buffer
  float* mpBoundPositions = nullptr;
  float* mapPositions[2] = {};
  int mPositionIndex = 0;
  u32 mPositionElements = 0;
  float mAlpha = 1.0f;
  u32 mRenderFlags = 0;

  // The request ring.
  AnimTable::AnimData maRequests[kRing];
  int mFirst = -1;
  int mLast = -1;
  int mPlaying = -1;

  AnimRef mMainPending = {}, mMainPlaying = {};
  AnimRef mMaskPending = {}, mMaskPlaying = {};
  const SkelAnim* mpSavedMaskAnim = nullptr;
  const CharacterBlendMaskDesc* mpSavedMask = nullptr;
  AnimRef mOverridePending = {}, mOverridePlaying = {};
  const CharacterBlendMaskDesc* mpOverrideMask = nullptr;
  StartCallback mpOverrideCB = nullptr;
  void* mpOverrideCBData = nullptr;
  float mOverrideBlendRate = 0.0f;
  bool mbOverrideActive = false;
  AnimRef mAddPending = {}, mAddPlaying = {};
  bool mbAddActive = false;
  bool mbFrozen = false;

  // The blend tree.
  AnimTreeSkelAnim* mpMainLeaf = nullptr;
  AnimTreeSkelAnim* mpMaskLeaf = nullptr;
  AnimTreeSkelAnim* mpAddLeaf = nullptr;
  AnimTreeMasker* mpMasker = nullptr;
  AnimTreeWeaponAim* mpWeaponAim = nullptr;
  AnimTreeAdder* mpAdder = nullptr;
  AnimTreeTransition* mpTransition = nullptr;

  RagDoll* mpRagDoll = nullptr;
  const CharacterCollisionDesc* mpCollision = nullptr;
};
