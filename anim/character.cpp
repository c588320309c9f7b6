/*
 * Runs an animated, skinned character with several levels of detail. The constructor builds the
 * poses and matrices of the levels and one blend tree that they share; Loaded starts the streamed
 * meshes and textures. Play requests go into a ring. Update steps to the next one and asks the
 * cache for its animations, and the cache's callbacks enter it into the tree when both its main
 * and mask animations are there. Update then evaluates the tree, unless a ragdoll or a frozen pose
 * replaces it, makes bone matrices and skins into one of two position buffers, which Render draws.
 */
#include "anim/character.h"

#include <cmath>
#include <cstring>
#include <new>

#include "anim/animtreeskelanim.h"
#include "anim/animtreetransition.h"
#include "anim/characterdesc.h"
#include "anim/cs_skelanim.h"
#include "anim/ragdoll.h"
#include "anim/skelanimcache.h"
#include "anim/skin_4.h"
#include "core/memdelay.h"
#include "core/qornheap.h"
#include "core/qornisect.h"
#include "core/qornrand.h"
#include "platform/os/os.h"
#include "render/gl.h"
#include "render/mesh3d.h"
#include "render/mesh3d_data.h"
#include "render/varnis.h"
#include "render/vu1skinmesh.h"
#include "resources/db.h"
#include "resources/descmgr.h"
#include "resources/mesh3dstr.h"
#include "resources/streammgr.h"
#include "resources/texrom.h"
#include "resources/texromstr.h"

using namespace Corvanth::Math;

namespace {

// These are exponents of two: 4 stands for 16 bytes, 5 for 32 and 6 for 64.
constexpr Align_t kAlign16 = 4;
constexpr Align_t kAlign32 = 5;
constexpr Align_t kAlign64 = 6;
// The time between the two poses from which ActivateRagDoll gives the bodies their velocities.
constexpr float kRagDollStep = 0.04f;
constexpr float kOverrideEndFade = 0.2f;

// Null means either that none were asked for or that memory ran out. The constructor therefore
// checks boneMtx and invBind but not markerMtx, which is rightly null for a skeleton without
// markers.
Mtx_t* NewMatrices(u32 n) {
  if (n == 0) return nullptr;
  Mtx_t* m = static_cast<Mtx_t*>(_Mem_AllocAlign(n * (u32)sizeof(Mtx_t), kAlign16));
  if (m)
    for (u32 i = 0; i < n; ++i) Identity(&m[i]);
  return m;
}

// Rows 0 to 2 are the axes and row 3 is the translation, elements 12 to 14.
V_t Row(const Mtx_t& m, int r) { return Vec(m.m[4 * r], m.m[4 * r + 1], m.m[4 * r + 2]); }

// The vertices a skin writes: two per record in the two-bone formats.
u32 SkinVertices(const Skin4Rom* rom) {
  const u32 n = rom->numVerts;
  // A format 2 skin of 600 records writes 1200 vertices. DropOversizedSkins compares this number,
  // not the record count, with the size of the buffers.
  return rom->format == 2 || rom->format == 3 ? 2 * n : n;
}

// Whether the texture of a ready entry has a palette where the palette copy writes:
// palettised, and, for a streamed record whose size is known, the two banks inside it.
bool HasPalette(const StreamDataEntry* e) {
  const TexRom* t = static_cast<const TexRom*>(e->GetData());
  if (!t || TexRom_BitsPerPixel(t) > 8) return false;
  if (e->Is(StreamDataEntry::kFromDataset)) return true;
  const u8* end = reinterpret_cast<const u8*>(TexRom_Palette(t) + 2 * kTexRomPaletteEntries);
  return end <= reinterpret_cast<const u8*>(t) + e->GetSize();
}

void SetFlag(u32& flags, u32 bit, bool on) {
  if (on)
    flags |= bit;
  else
    flags &= ~bit;
}

}  // namespace

// ---- Creation and destruction -------------------------------------------------------

Character::Character(const CharacterDesc* desc, int animTableId, const char* skeletonName, NoteCallback noteCB,
                     void* noteData, int textureSet)
    : mpDesc(desc),
      mAnimTableId(animTableId),
      mpAnimTable(AnimTableMgr::GetAnimTable(animTableId)),
      mTextureSet(textureSet),
      mpNoteCB(noteCB),
      mpNoteData(noteData) {
  std::memset(maRequests, 0, sizeof maRequests);
  // Levels skipped below keep null pointers, and the destructor, Loaded, Update and Render all
  // tell by those what a level has.
  std::memset(mLevels, 0, sizeof mLevels);
  mpCollision =
      static_cast<const CharacterCollisionDesc*>(DescMgr::FindID(desc->collision, (int)kCharacterCollisionType));

  const bool uselod = desc->uselod != 0;
  for (int l = 0; l < kLevels; ++l) {
    // The billboard level gets no skeleton or limbs here, and a character without uselod gets
    // level 0 alone.
    if (l == kBillboardLevel || (l > 0 && !uselod)) continue;
    Level& L = mLevels[l];
    const BoneArray* skel = static_cast<const BoneArray*>(DB_GetBones(desc->skeleton[l]));
    if (skel && BoneArray_NumBones(skel) > kMaxBones) {
      OSReport("Character::Character - skeleton %08x of level %d has %u bones, more than %u: level not used\n",
               (u32)desc->skeleton[l], l, BoneArray_NumBones(skel), kMaxBones);
      skel = nullptr;
    }
    // Limbs are taken even if the skeleton was refused. RenderLimbs then counts 0 bones, as there
    // is no pose, and skips every limb.
    if (desc->limbs[l] != 0) L.limbs = static_cast<const Limbs*>(DB_GetLimbs(desc->limbs[l]));
    if (!skel) continue;
    L.skeleton = skel;
    L.boneTypes = AnimTableMgr::GetTypesToBoneTranslationTable(skel, skeletonName);
    const u32 bones = BoneArray_NumBones(skel);
    L.boneMtx = NewMatrices(bones);
    L.invBind = NewMatrices(bones);
    if (L.invBind) BoneArray_MakeInvMtx(skel, 0.0f, L.invBind);
    L.markerMtx = NewMatrices(BoneArray_NumMarkers(skel));
    // The skeleton from the database is read and not written. The tree writes its result to pose,
    // and temps are its spare poses, so each level needs three clones.
    L.pose = BoneArray_Clone(skel);
    L.temps[0] = BoneArray_Clone(skel);
    L.temps[1] = BoneArray_Clone(skel);
    if (!L.boneMtx || !L.invBind || !L.pose || !L.temps[0] || !L.temps[1]) {
      OSReport("Character::Character - no memory for the poses of level %d\n", l);
      // Clearing the skeleton is enough to switch the level off for posing. Whatever was allocated
      // stays in the level, and the destructor frees it from there.
      L.skeleton = nullptr;
    }
  }

  void* skinMesh = _Mem_AllocAlign(sizeof(SkinMesh), kAlign64);
  // Built by placement new in memory aligned to 64 bytes, so the destructor has to call ~SkinMesh
  // itself and then free the block; a plain delete would not match.
  mpSkinMesh = skinMesh ? new (skinMesh) SkinMesh() : nullptr;

  // The tree is built from the leaves up: the masker joins main and mask, the weapon aim works on
  // the result, the adder brings in the add layer, and the transition at the root fades the whole.
  // The caller's note callback goes to the main leaf alone.
  mpMainLeaf = new AnimTreeSkelAnim(noteCB, noteData);
  mpMaskLeaf = new AnimTreeSkelAnim(nullptr, nullptr);
  mpAddLeaf = new AnimTreeSkelAnim(nullptr, nullptr);
  mpMasker = new AnimTreeMasker(mpMainLeaf, mpMaskLeaf);
  mpMasker->mFlags |= AnimTreeTwoChildren::kPassNotesA | AnimTreeTwoChildren::kPassNotesB;
  mpWeaponAim = new AnimTreeWeaponAim(mpMasker);
  mpAdder = new AnimTreeAdder(mpWeaponAim, mpAddLeaf);
  mpTransition = new AnimTreeTransition(mpAdder);
  PointTreeAt(0);
}

// The tree writes that level's working pose (none for a level without skeleton).
void Character::PointTreeAt(int level) {
  Level& L = mLevels[level];
  // For a null pose the transition's CalcBones returns 0. A change of level in the middle of a
  // fade also comes through here, which is why both spare poses belong to the level and not to the
  // tree.
  mpTransition->SetDestBones(L.skeleton ? L.pose : nullptr, L.temps, 2, nullptr);
}

// The main, mask and mask-override layers give their animations back.
void Character::ReleaseLayers() {
  Release(&mMainPending, MainAnimCB);
  Release(&mMainPlaying, MainAnimCB);
  Release(&mMaskPending, MaskAnimCB);
  Release(&mMaskPlaying, MaskAnimCB);
  Release(&mOverridePending, MaskOverrideAnimCB);
  Release(&mOverridePlaying, MaskOverrideAnimCB);
}

Character::~Character() {
  ReleaseLayers();
  Release(&mAddPending, AddAnimCB);
  Release(&mAddPlaying, AddAnimCB);
  // The nodes are deleted one by one, since the transition, for one, doesn't delete its child. The
  // layers above are released first, while the character they are registered with is still whole.
  delete mpMainLeaf;
  delete mpMaskLeaf;
  delete mpAddLeaf;
  delete mpMasker;
  delete mpWeaponAim;
  delete mpAdder;
  delete mpTransition;
  delete mpRagDoll;
  MemDelay_Free(mapPositions[0]);
  MemDelay_Free(mapPositions[1]);
  for (Level& L : mLevels) {
    // The skin was made from invBind, so it goes before that array is freed.
    if (L.skin) Skin4_Delete(L.skin);
    if (L.mesh) L.mesh->Delete(0);
    Mem_Free(L.invBind);
    Mem_Free(L.boneMtx);
    Mem_Free(L.markerMtx);
    if (L.pose) BoneArray_Delete(L.pose);
    for (BoneArray* t : L.temps)
      if (t) BoneArray_Delete(t);
  }
  if (mpSkinMesh) {
    mpSkinMesh->~SkinMesh();
    Mem_Free(mpSkinMesh);
  }
  for (TexRomStr* t : mapTextures)
    if (t) t->Delete(0);
  if (mpBillboard) mpBillboard->Delete(0);
}

// ---- Streaming ----------------------------------------------------------------------

void Character::Loaded() {
  // The level 0 mesh entry marks the work as done from the moment streaming starts; IsLoaded tells
  // when the data has arrived.
  if (mLevels[0].mesh) return;
  const bool uselod = mpDesc->uselod != 0;
  for (int l = 0; l < kLevels; ++l) {
    Level& L = mLevels[l];
    if (L.skinData || L.mesh) continue;
    if (l > 0 && !uselod) continue;
    if (l < kBillboardLevel) L.skinData = static_cast<const Skin4Rom*>(DB_GetSkin4Rom(mpDesc->mesh[l]));
    if (mpDesc->mesh[l] != 0) L.mesh = Mesh3dStr::Create(mpDesc->mesh[l], 0, 0);
    // A level without skeleton has no inverse bind matrices and is never skinned.
    if (!L.skin && L.mesh && L.skinData && L.invBind) {
      L.skin = Skin4_New(L.skinData, L.invBind);
      // AllocBuffers checks the skins that exist when it runs. A skin made after that has to be
      // checked here, or it could write past the buffers.
      if (mapPositions[0]) DropOversizedSkins();
    }
    // GetMesh gives null until the mesh is ready. If it is still streaming, Update makes the
    // buffers in a later frame.
    if (l == 0 && L.mesh && !mapPositions[0] && GetMesh(0)) AllocBuffers();
  }
  const int count = (int)mpDesc->numSkins;
  if (count <= 0) return;
  // With 3 skins, a set of -1 draws one at random, 2 stays as it is and 5 falls back to 0.
  if (mTextureSet < 0)
    mTextureSet = QornRand_Rand() % count;
  else if (mTextureSet >= count)
    mTextureSet = 0;
  const u32 slot = mpDesc->skinGroup[mTextureSet];
  if (slot < (u32)kTextureSlots && !mapTextures[slot])
    mapTextures[slot] = TexRomStr::Create(mpDesc->skinTexture[mTextureSet], 0, 0);
  if (!mpBillboard && uselod) mpBillboard = TexRomStr::Create(mpDesc->skinBillboard[mTextureSet], 0, 0);
}

// Looks at the level 0 mesh alone. GetMesh is stricter and also waits for the textures and the
// billboard.
bool Character::IsLoaded() const { return mLevels[0].mesh && mLevels[0].mesh->Is(StreamDataEntry::kReady); }

void Character::SetUp() {
  mpBoundMesh = mLevels[0].mesh ? mLevels[0].mesh->Mesh3d() : nullptr;
  mpBoundPositions = nullptr;
}

void Character::AllocVertexBuffer() {
  if (!mapPositions[0] && IsLoaded()) AllocBuffers();
}

// Both buffers at once: the update alternates between them from its first skinning.
void Character::AllocBuffers() {
  // The entry is used without a check, so level 0's mesh must be ready. Loaded, AllocVertexBuffer
  // and Update each test that before they call.
  Mesh3d* mesh = mLevels[0].mesh->Mesh3d();
  const u32 n = Mesh3d_NumElements(mesh);
  // Four floats per element: a mesh of 1000 elements needs 16000 bytes in each buffer.
  const u32 bytes = n * 16u;
  if (bytes == 0) return;
  float* a = static_cast<float*>(_Mem_AllocAlign(bytes, kAlign32));
  float* b = static_cast<float*>(_Mem_AllocAlign(bytes, kAlign32));
  // It is both buffers or none, because the rest of the code tests mapPositions[0] and takes the
  // second for granted. After a failure that pointer stays null and Update tries again.
  if (!a || !b) {
    OSReport("Character::AllocBuffers - no memory for two position buffers of %u bytes\n", bytes);
    Mem_Free(a);
    Mem_Free(b);
    return;
  }
  std::memset(a, 0, bytes);
  std::memset(b, 0, bytes);
  mapPositions[0] = a;
  mapPositions[1] = b;
  mPositionIndex = 0;
  mPositionElements = n;
  mpBoundMesh = mesh;
  mpBoundPositions = a;
  DropOversizedSkins();
}

// The buffers hold the level-0 mesh's vertices; a skin writing more would run past them.
void Character::DropOversizedSkins() {
  for (int l = 0; l < kBillboardLevel; ++l) {
    Level& L = mLevels[l];
    if (!L.skin || SkinVertices(L.skinData) <= mPositionElements) continue;
    OSReport(
        "Character::DropOversizedSkins - the skin of level %d writes %u vertices, the buffers hold %u: not skinned\n",
        l, SkinVertices(L.skinData), mPositionElements);
    Skin4_Delete(L.skin);
    L.skin = nullptr;
  }
}

Character* Character::CreateDamageCharacter(const char* skeletonName) {
  const u32 count = mpDesc->numDamage < (u32)kCharMaxDamage ? (u32)mpDesc->numDamage : (u32)kCharMaxDamage;
  if (count == 0) return nullptr;
  const CharacterDesc* d = mpDesc->damage[QornRand_Rand() % count].get();
  if (!d) return nullptr;
  // A texture set is an index into the skin list, so it carries over only if both lists have the
  // same length. Otherwise -1 lets Loaded pick one.
  const int set = d->numSkins == mpDesc->numSkins ? mTextureSet : -1;
  Character* c = new Character(d, mAnimTableId, skeletonName, mpNoteCB, mpNoteData, set);
  c->Loaded();
  return c;
}

// ---- Level of detail, drawing and looks ---------------------------------------------

void Character::SetLod(int level) {
  if (!mpDesc->uselod || mpRagDoll) return;
  if (level < 0 || level >= kLevels) return;
  // Only noted here. Update makes the switch at the start of a frame, so tree, pose and matrices
  // change level together. A ragdoll keeps level 0.
  mReqLod = level;
}

Mesh3d* Character::GetMesh(int level) const {
  if (level < 0 || level >= kLevels) return nullptr;
  const Mesh3dStr* mesh = mLevels[level].mesh;
  if (!mesh || !mesh->Is(StreamDataEntry::kReady)) return nullptr;
  // One texture still loading holds back the mesh of every level, for drawing and skinning alike.
  // Empty slots don't count.
  for (const TexRomStr* t : mapTextures)
    if (t && !t->Is(StreamDataEntry::kReady)) return nullptr;
  if (mpBillboard && !mpBillboard->Is(StreamDataEntry::kReady)) return nullptr;
  return mesh->Mesh3d();
}

void Character::Render(const Mtx_t* world) {
  Level& L = mLevels[mCurLod];
  if (Mesh3d* mesh = GetMesh(mCurLod)) {
    // A skinned body is drawn from the position buffer that Update filled last, under the world
    // matrix. A level without a skin takes the other branch and uses no position buffer.
    if (L.skin) {
      for (int i = 0; i < kTextureSlots; ++i)
        if (mapTextures[i]) L.mesh->ForceResolveTextures(mapTextures[i], i);
      glPushMultMatrixf(world->m);
      if (mapPositions[mPositionIndex] && mpSkinMesh) mpSkinMesh->Render(mesh, mAlpha, mRenderFlags);
      glPopMatrix();
    } else {
      if (mpBillboard) L.mesh->ForceResolveTextures(mpBillboard, -1);
      // Turned to the camera about the body's up axis.
      const V_t right = Row(Varnis_CamToWorldMtx, 0), up = Row(*world, 1), back = Cross(right, up);
      // Only the up axis and the position come from the world matrix, so the body's own heading
      // has no effect on the result.
      const Mtx_t m = {{right.x, right.y, right.z, 0, up.x, up.y, up.z, 0, back.x, back.y, back.z, 0, world->m[12],
                        world->m[13], world->m[14], 1}};
      glPushMultMatrixf(m.m);
      Mesh3d_Render(mesh);
      glPopMatrix();
    }
  }
  RenderLimbs(world);
}

void Character::RenderLimbs(const Mtx_t* world) {
  const Level& L = mLevels[mCurLod];
  if (!L.limbs) return;
  const u32 bones = L.pose ? BoneArray_NumBones(L.pose) : 0;
  glPushMultMatrixf(world->m);
  for (u32 i = 0, n = Limbs_NumLimbs(L.limbs); i < n; ++i) {
    const Limb* limb = Limbs_Limb(L.limbs, i);
    Mesh3d* mesh = limb->meshCrc != 0 ? static_cast<Mesh3d*>(DB_GetMesh3d(limb->meshCrc)) : nullptr;
    if (!mesh || limb->bone >= bones) continue;
    Mtx_t own;
    for (int k = 0; k < 16; ++k) own.m[k] = limb->mtx[k];
    // Each matrix is multiplied on the right, so a vertex goes through the limb's own matrix
    // first, then the bone's, then the world's. The inner push and pop keep one limb's matrices
    // from reaching the next.
    glPushMultMatrixf(L.boneMtx[(u32)limb->bone].m);
    glMultMatrixf(own.m);
    Mesh3d_Render(mesh);
    glPopMatrix();
  }
  glPopMatrix();
}

void Character::ChangeTextureIndex(int index) {
  // Callers count from 1: index 1 is set 0, and index 0 becomes -1 and is refused.
  const int set = index - 1;
  if (set < 0 || set >= (int)mpDesc->numSkins) {
    OSReport("Character::ChangeTextureIndex - no skin %d (%u skins)\n", index, (u32)mpDesc->numSkins);
    return;
  }
  const u32 slot = mpDesc->skinGroup[set];
  if (slot >= (u32)kTextureSlots) return;
  mTextureSet = set;
  if (mapTextures[slot]) mapTextures[slot]->Delete(0);
  // The new texture may have to stream in. Until it is ready GetMesh returns null, and the body is
  // neither drawn nor skinned.
  mapTextures[slot] = TexRomStr::Create(mpDesc->skinTexture[set], 0, 0);
  if (mLevels[mCurLod].mesh && mapTextures[slot])
    mLevels[mCurLod].mesh->ForceResolveTextures(mapTextures[slot], (int)slot);
}

int Character::BlendTexture(u32 sourceCrc, u32 targetCrc, u32 paletteSection) {
  // Nothing to copy, so this succeeds whether or not the texture is loaded.
  if (sourceCrc == targetCrc) return 1;
  const Mesh3dData* data = mpBoundMesh ? mpBoundMesh->meshData.get() : nullptr;
  if (!data || data->numGroups == 0) return 0;
  bool held = false;
  for (const TexRomStr* t : mapTextures) held = held || (t && t->GetCrc() == sourceCrc);
  if (!held) return 0;
  StreamDataEntry* from = StreamMgr::FindEntry(sourceCrc, kStreamTexture);
  StreamDataEntry* to = StreamMgr::FindEntry(targetCrc, kStreamTexture);
  // A texture still on its way gives 0 and changes nothing, so the caller can ask again later.
  if (!from || !to || !from->Is(StreamDataEntry::kReady) || !to->Is(StreamDataEntry::kReady)) return 0;
  if (!HasPalette(from) || !HasPalette(to)) return 0;
  int first = 0, count = 0;
  if (!GetPaletteSection(paletteSection, &first, &count)) return 0;
  // The body's texture takes the target's colours in that range.
  TexRom_Palettized_CopyPalette(static_cast<TexRom*>(from->GetData()), static_cast<TexRom*>(to->GetData()), first,
                                count);
  return 1;
}

bool Character::IsSavedTexResolved() const {
  // This asks for kResolved where GetMesh asks for kReady. With no texture held the answer is
  // true.
  for (const TexRomStr* t : mapTextures)
    if (t && !t->Is(StreamDataEntry::kResolved)) return false;
  return true;
}

u32 Character::GetGender() const { return mpDesc->gender; }

// ---- Poses ----------------------------------------------------------------------------

void Character::PoseLevel(int level, bool markers) {
  Level& L = mLevels[level];
  if (!L.skeleton) return;
  // The tree stays pointed at this level afterwards. A caller that poses other levels has to point
  // it back, as ReleaseAllAnimsAndLockPose does. No time passes here; the pose is for the tree's
  // present state.
  PointTreeAt(level);
  mpTransition->CalcBones(nullptr, 0);
  BoneArray_MakeMtx(L.pose, mpDesc->skeletonOffset, L.boneMtx, markers ? L.markerMtx : nullptr);
}

void Character::ActivateRagDoll(const Mtx_t* world, const V_t* velocity, int strongDamping, int finishLayer,
                                hkCollisionListener* listener) {
  if (mpRagDoll) return;
  Level& L = mLevels[0];
  // The ragdoll is built from L.boneMtx, which may be out of date or belong to a time when another
  // level was shown, so level 0 is posed afresh first.
  PoseLevel(0, false);
  RagdollDesc_t* desc =
      mpDesc->ragdoll != 0 ? static_cast<RagdollDesc_t*>(DescMgr::FindID(mpDesc->ragdoll, -1)) : nullptr;
  mpRagDoll = new RagDoll(desc, world, const_cast<BoneArray*>(L.skeleton), L.boneMtx, L.boneTypes, strongDamping,
                          finishLayer, listener);
  // The bodies move on as the animation would have over the next moment.
  mpTransition->Update(kRagDollStep);
  PoseLevel(0, false);
  // L.boneMtx now holds the pose one step later than the one the ragdoll was built from. Setting
  // the velocities before the second PoseLevel would leave no movement between the two.
  mpRagDoll->SetBoneVels(world, velocity, L.boneMtx, L.boneTypes, kRagDollStep);
  mCurLod = mReqLod = 0;
}

void Character::ReleaseAllAnimsAndLockPose() {
  // Update stops evaluating the tree once the pose is locked, yet the level of detail can still
  // change. Each level that has something to draw therefore gets its final matrices now.
  for (int l = 0; l < kLevels; ++l)
    if (mLevels[l].skin || mLevels[l].limbs) PoseLevel(l, true);
  PointTreeAt(mCurLod);
  mbFrozen = true;
  // The leaves let go of their animations before ReleaseLayers gives these back to the cache, and
  // after the loop above has taken the last poses from them.
  mpMainLeaf->SetAnim(nullptr);
  mpMaskLeaf->SetAnim(nullptr);
  ReleaseLayers();
}

// ---- Collision capsules -------------------------------------------------------------

const Character::Level* Character::CapsuleLevel() const { return &mLevels[mCurLod == kBillboardLevel ? 2 : mCurLod]; }

// Capsule i's start and axis (its length included) in the character's space; false
// when its bone is not in the skeleton.
bool Character::CapsuleAxis(int i, const Level* level, V_t* p0, V_t* axis) const {
  const CharacterCollisionCapsule& c = mpCollision->capsules[i];
  const s32 type = c.bone;
  if (!level->boneTypes || !level->boneMtx || type < 0 || (u32)type >= kSkelBoneTypes) return false;
  // The capsule names a bone type, and the table turns it into this skeleton's bone index,
  // negative if the skeleton has no such bone.
  const s16 bone = level->boneTypes[type];
  if (bone < 0 || (u32)bone >= BoneArray_NumBones(level->skeleton)) return false;
  const Mtx_t& m = level->boneMtx[bone];
  // The capsule runs along the bone's z axis. With an axis of length 1, offset 0.1 and length 0.4
  // put its ends 0.1 and 0.5 from the bone's origin.
  const V_t z = Row(m, 2);
  *p0 = Add(Row(m, 3), Scale(z, c.offset));
  *axis = Scale(z, c.length);
  return true;
}

int Character::IntersectSegmentCapsules(const Mtx_t* world, const V_t* start, const V_t* end, float* param, int* zone,
                                        V_t* normal) const {
  if (!mpCollision) return 0;
  Mtx_t inv;
  Mtx_FastInverse(&inv, world);
  V_t s, d;
  const V_t dir = Sub(*end, *start);
  // The start is a point and takes the translation too; the direction must only be turned, which
  // is why it has a call of its own.
  Mtx_MulV(&inv, start, &s);
  Mtx_MulV3(&inv, &dir, &d);
  // The billboard level has no bones, so level 2 stands in for it with the matrices it was last
  // given.
  const Level* level = CapsuleLevel();
  const int n = mpCollision->count < kCollisionMaxCapsules ? (int)mpCollision->count : kCollisionMaxCapsules;
  for (int i = 0; i < n; ++i) {
    V_t p0, axis;
    if (!CapsuleAxis(i, level, &p0, &axis)) continue;
    float ts = 0, tc = 0;
    const float r = mpCollision->capsules[i].radius;
    // The distance comes back squared: a radius of 0.5 is compared as 0.25. The first capsule
    // touched in the descriptor's order ends the search, even if a later one lies nearer the
    // start.
    if (Dist_SegmentSegment(&s, &d, &p0, &axis, &ts, &tc) > r * r) continue;
    if (param) *param = ts;
    if (zone) *zone = mpCollision->capsules[i].zone;
    if (normal) {
      // ts is a fraction of the segment and holds in either space, so the hit needs no transform.
      // The point on the capsule's axis was found in the character's space and does need one.
      const V_t hit = Add(*start, Scale(dir, ts));
      const V_t nearLocal = Add(p0, Scale(axis, tc));
      V_t nearWorld;
      Mtx_MulV(world, &nearLocal, &nearWorld);
      *normal = Sub(hit, nearWorld);
      V_Norm(normal);
    }
    return 1;
  }
  return 0;
}

void Character::GetCapsulePosition(V_t* out, int zone) const {
  *out = Vec(0, 0, 0);
  if (!mpCollision) return;
  const int n = mpCollision->count < kCollisionMaxCapsules ? (int)mpCollision->count : kCollisionMaxCapsules;
  for (int i = 0; i < n; ++i) {
    // The first capsule of the zone decides. The result is the middle of its axis in the
    // character's space, or the zero vector if the zone or the bone isn't found.
    if (mpCollision->capsules[i].zone != zone) continue;
    V_t p0, axis;
    if (CapsuleAxis(i, CapsuleLevel(), &p0, &axis)) *out = Add(p0, Scale(axis, 0.5f));
    return;
  }
}

void Character::GetBloodCoordinates(int, float* u, float* v) const {
  *u = 0.0f;
  *v = 0.0f;
}

// ---- Animation requests -------------------------------------------------------------

bool Character::MainAtEnd() const { return (mpMainLeaf->mFlags & AnimTreeSkelAnim::kEnd) != 0; }

void Character::Release(AnimRef* ref, void (*cb)(void*, SkelAnim*)) {
  // The cache is given the same callback and owner as in Request. The reference is cleared even if
  // nothing was held, so a second release does nothing.
  if (ref->held) SkelAnimCache::ReleaseAnim((int)ref->crc, cb, this);
  *ref = AnimRef{};
}

void Character::Request(AnimRef* ref, u32 crc, void (*cb)(void*, SkelAnim*)) {
  *ref = AnimRef{crc, nullptr, false};
  if (!crc) return;
  // The callback may run inside: the reference counts as held from here.
  ref->held = true;
  // If the callback runs inside this call, Enter has already moved the reference to the playing
  // one with held set. Marking it afterwards would leave that copy unmarked, and the animation
  // would not be given back.
  if (!SkelAnimCache::GetAnim((int)crc, cb, this)) ref->held = false;
}

void Character::Accept(int target, const AnimTable::AnimData& record, float playTime, StartCallback cb, void* cbData,
                       MoveDataCallback moveCB, void* moveData, const MoveData_t& call) {
  AnimTable::AnimData& r = maRequests[target];
  r = record;
  r.playTime = playTime;
  r.startCallback = cb;
  r.startCallbackData = cbData;
  // Moving mLast is what queues the request: Update starts the next one whenever mFirst and mLast
  // differ.
  mLast = target;
  // The callback gets the stored record itself and may change it before it is played, but only a
  // copy of the call's values.
  if (moveCB) {
    MoveData_t m = call;
    moveCB(moveData, &r, &m);
  }
}

int Character::PlayAnim(int move, int weaponType, int weaponAction, int mood, float playTime, StartCallback cb,
                        void* cbData, MoveDataCallback moveCB, void* moveData) {
  if (mbFrozen || !mpAnimTable || RingFull()) return 0;
  const MoveData_t call = {move, weaponType, weaponAction, mood};
  AnimTable::AnimData rec = {};
  int target = NextSlot();
  if (mLast >= 0) {
    // The table lookup depends on the request accepted last, which may still be waiting, not on
    // the one now playing.
    const AnimTable::AnimData& prev = maRequests[mLast];
    if (!mpAnimTable->GetAnimData(&rec, move, weaponType, weaponAction, mood, prev.moveClass, prev.weaponAction))
      return 0;
    // With mFirst 2 and mLast 5 the new request goes to slot 3, which also becomes mLast. Slots 4
    // and 5 then lie outside the queue.
    if (rec.transition == 3) {
      // Interrupts: every pending request is dropped.
      target = (mFirst + 1) % kRing;
    } else if (prev.key == rec.key && rec.transition != 1) {
      // A repeat of the same key is refused unless its request is the only one, has reached its
      // end and the record allows randomRekick.
      if (!(mFirst == mLast && MainAtEnd() && rec.randomRekick)) return 0;
    } else if (prev.loop && prev.key != rec.key && prev.anim == rec.anim && prev.maskAnim == rec.maskAnim) {
      return 0;
    }
  } else if (!mpAnimTable->GetAnimData(&rec, move, weaponType, weaponAction, mood, 0, 0)) {
    return 0;
  }
  Accept(target, rec, playTime, cb, cbData, moveCB, moveData, call);
  return 1;
}

int Character::PlayAnim(u32 anim, u32 maskAnim, const CharacterBlendMaskDesc* mask, float playTime, StartCallback cb,
                        void* cbData, float blendRate, int loop, MoveDataCallback moveCB, void* moveData) {
  if (mbFrozen) return 0;
  // Asking again for the loop requested last changes nothing, so a caller may do so every frame
  // without restarting it.
  if (loop && mLast >= 0 && maRequests[mLast].anim == anim) return 0;
  if (RingFull()) return 0;
  AnimTable::AnimData rec = {};
  rec.anim = anim;
  rec.maskAnim = maskAnim;
  rec.mask = mask;
  rec.blendRate = blendRate;
  rec.loop = loop;
  // Class 0 keeps Update from matching the speed to the ground, as it does for classes 1 and 2.
  rec.moveClass = 0;
  rec.weaponAction = 1;
  rec.transition = 3;
  rec.velocity = 1.0f;
  rec.key = 0xFFFFFFFFu;
  Accept((mFirst + 1) % kRing, rec, playTime, cb, cbData, moveCB, moveData, MoveData_t{-1, 0, 0, 0});
  return 1;
}

int Character::SyncAnim(u32 anim, float playTime, const AnimTable::AnimData* record, StartCallback cb, void* cbData) {
  if (mbFrozen || !record || RingFull()) return 0;
  AnimTable::AnimData copy = *record;
  // There is no test for repeats here: a record of kind 3 replaces what is waiting, and others
  // join the queue.
  const int target = mLast >= 0 && copy.transition == 3 ? (mFirst + 1) % kRing : NextSlot();
  copy.anim = anim;
  Accept(target, copy, playTime, cb, cbData, nullptr, nullptr, MoveData_t{});
  return 1;
}

void Character::CancelLoadingAnim() {
  // mFirst has already moved to the request being loaded, so it is not asked for again. Requests
  // further on keep their turn but lose their start callbacks.
  Release(&mMainPending, MainAnimCB);
  Release(&mMaskPending, MaskAnimCB);
  for (AnimTable::AnimData& r : maRequests) {
    r.startCallback = nullptr;
    r.startCallbackData = nullptr;
  }
}

void Character::PlayMaskOverrideAnim(u32 anim, const CharacterBlendMaskDesc* mask, float blendRate, StartCallback cb,
                                     void* cbData) {
  if (mbFrozen) return;
  Release(&mOverridePending, MaskOverrideAnimCB);
  // The mask, callback and blend rate have to be in place before Request, since a resident
  // animation calls MaskOverrideAnimCB at once.
  mpOverrideMask = mask;
  mpOverrideCB = cb;
  mpOverrideCBData = cbData;
  mOverrideBlendRate = blendRate;
  Request(&mOverridePending, anim, MaskOverrideAnimCB);
}

void Character::PlayMaskOverrideAnim(int move, int weaponType, int weaponAction, int mood,
                                     const CharacterBlendMaskDesc* mask, StartCallback cb, void* cbData) {
  if (mbFrozen || !mpAnimTable) return;
  AnimTable::AnimData rec = {};
  if (!mpAnimTable->GetAnimData(&rec, move, weaponType, weaponAction, mood, 0, 0) || rec.anim == 0) return;
  PlayMaskOverrideAnim(rec.anim, mask, rec.blendRate, cb, cbData);
}

void Character::StopMaskOverrideAnim() {
  if (mbFrozen) return;
  Release(&mOverridePending, MaskOverrideAnimCB);
  Release(&mOverridePlaying, MaskOverrideAnimCB);
  mpOverrideCB = nullptr;
  mpOverrideCBData = nullptr;
  if (!mbOverrideActive) return;
  // Enter keeps these saved values up to date during an override as well, so the mask of the
  // present request returns, not the one from before the override.
  mpMaskLeaf->SetAnim(mpSavedMaskAnim);
  mpMaskLeaf->mFlags |= AnimTreeSkelAnim::kLoop;
  mpMasker->SetMask(mpSavedMask);
  mbOverrideActive = false;
  // A fade starts from the output pose, so it makes sense only if the last Update wrote one.
  if (PosedLastUpdate()) mpTransition->StartTransition(kOverrideEndFade);
}

void Character::CancelLoadingMaskOverrideAnim() {
  // Drops only the override still loading; one already playing goes on.
  Release(&mOverridePending, MaskOverrideAnimCB);
  mpOverrideCB = nullptr;
  mpOverrideCBData = nullptr;
}

void Character::PlayAddAnim(u32 anim) {
  if (mbFrozen) return;
  Release(&mAddPending, AddAnimCB);
  Request(&mAddPending, anim, AddAnimCB);
}

u32 Character::GetAnimFromTable(int move, int weaponType, int weaponAction, int mood) const {
  AnimTable::AnimData rec = {};
  if (!mpAnimTable || !mpAnimTable->GetAnimData(&rec, move, weaponType, weaponAction, mood, 0, 0)) return 0;
  return rec.anim;
}

bool Character::HasAnimInTable(int move) const { return mpAnimTable && mpAnimTable->IsAnimInTable(move); }

void Character::ChangeAnimTable(int id) {
  mAnimTableId = id;
  // Accepted requests hold copies of their records, so the new table counts from the next lookup.
  mpAnimTable = AnimTableMgr::GetAnimTable(id);
}

int Character::GetNotesMainAnim() const { return mpRagDoll ? 0 : mpMasker->mNotesA; }

int Character::GetNotesMaskAnim() const { return mpMasker->mNotesB; }

float Character::GetAnimTime() const { return mpMainLeaf->mTime; }

void Character::SetAnimTime(float time) { mpMainLeaf->mTime = time; }

float Character::GetAnimDuration() const { return mpMainLeaf->GetDuration(); }

void Character::SetWeaponAim(int leftArm, int rightArm, float armAngle, float leftForeArmAngle,
                             float rightForeArmAngle) {
  mpWeaponAim->mLeftArm = leftArm;
  mpWeaponAim->mRightArm = rightArm;
  mpWeaponAim->mArmAngle = armAngle;
  mpWeaponAim->mLForeArmAngle = leftForeArmAngle;
  mpWeaponAim->mRForeArmAngle = rightForeArmAngle;
}

// ---- The cache's callbacks ----------------------------------------------------------

void Character::MainAnimCB(void* character, SkelAnim* anim) {
  Character* c = static_cast<Character*>(character);
  c->mMainPending.anim = anim;
  if (c->mMainPending.crc && !c->mMainPending.anim) return;
  // Main and mask can arrive in either order. Whichever comes last finds the other one present, or
  // not wanted, and enters the request.
  if (!c->mMaskPending.crc || c->mMaskPending.anim) c->Enter();
}

void Character::MaskAnimCB(void* character, SkelAnim* anim) {
  Character* c = static_cast<Character*>(character);
  c->mMaskPending.anim = anim;
  if (c->mMainPending.crc && !c->mMainPending.anim) return;
  if (!c->mMaskPending.crc || c->mMaskPending.anim) c->Enter();
}

void Character::MaskOverrideAnimCB(void* character, SkelAnim* anim) {
  Character* c = static_cast<Character*>(character);
  c->mbOverrideActive = true;
  c->mpMaskLeaf->SetAnim(anim);
  // Without the loop flag the animation can reach its end, which is Update's sign to stop the
  // override.
  c->mpMaskLeaf->mFlags &= ~(AnimTreeSkelAnim::kLoop | AnimTreeSkelAnim::kPaused);
  if (c->mOverrideBlendRate > 0.0f && c->PosedLastUpdate())
    c->mpTransition->StartTransition(1.0f / c->mOverrideBlendRate);
  c->mpMasker->SetMask(c->mpOverrideMask);
  if (c->mpOverrideCB) c->mpOverrideCB(c, c->mpOverrideCBData, anim);
  // The old override is released after the leaf has been given the new one. The pending reference
  // then moves over with its held mark, so it is released once, from its new place.
  c->Release(&c->mOverridePlaying, MaskOverrideAnimCB);
  c->mOverridePlaying = c->mOverridePending;
  c->mOverridePlaying.anim = anim;
  c->mOverridePending = AnimRef{};
  c->mpOverrideMask = nullptr;
  c->mpOverrideCB = nullptr;
  c->mpOverrideCBData = nullptr;
}

void Character::AddAnimCB(void* character, SkelAnim* anim) {
  Character* c = static_cast<Character*>(character);
  c->mbAddActive = true;
  c->mpAddLeaf->SetAnim(anim);
  c->mpAddLeaf->mFlags &= ~(AnimTreeSkelAnim::kLoop | AnimTreeSkelAnim::kPaused);
  c->Release(&c->mAddPlaying, AddAnimCB);
  c->mAddPlaying = c->mAddPending;
  c->mAddPlaying.anim = anim;
  c->mAddPending = AnimRef{};
}

// The request `first` enters the tree: its animations replace the playing ones.
void Character::Enter() {
  AnimTable::AnimData& r = maRequests[mFirst];
  Release(&mMainPlaying, MainAnimCB);
  Release(&mMaskPlaying, MaskAnimCB);
  mMainPlaying = mMainPending;
  mMaskPlaying = mMaskPending;
  mMainPending = AnimRef{};
  mMaskPending = AnimRef{};
  SkelAnim* main = mMainPlaying.anim;
  SkelAnim* mask = mMaskPlaying.anim;

  // The speed makes the animation last playTime: a duration of 9600 is 2, and with a playTime of 1
  // the speed is 2. A playTime of 0 means normal speed.
  mpMainLeaf->mSpeed = r.playTime != 0.0f && main ? (SkelAnim_Duration(main) / 4800.0f) / r.playTime : 1.0f;
  // A fade needs an earlier animation, a pose from the last update and a real change of animation.
  // A blend rate of 4 gives a fade of 0.25 seconds.
  if (mpMainLeaf->mpAnim && PosedLastUpdate() && r.blendRate > 0.0f &&
      (main != mpMainLeaf->mpAnim || mask != mpMaskLeaf->mpAnim))
    mpTransition->StartTransition(1.0f / r.blendRate);
  // Read before SetAnim puts the leaf on the new animation; a request of kind 2 gets it back
  // below.
  const float phase = mpMainLeaf->mTime;
  mpMainLeaf->SetAnim(main);
  SetFlag(mpMainLeaf->mFlags, AnimTreeSkelAnim::kLoop, r.loop != 0);
  mpMainLeaf->mFlags &= ~AnimTreeSkelAnim::kPaused;
  // Saved even while an override has the mask leaf, because StopMaskOverrideAnim restores the leaf
  // from here.
  mpSavedMaskAnim = mask;
  mpSavedMask = r.mask;
  if (!mbOverrideActive) {
    mpMaskLeaf->SetAnim(mask);
    mpMaskLeaf->mFlags |= AnimTreeSkelAnim::kLoop;
    mpMasker->SetMask(r.mask);
  }
  // A walk carries the phase of the run it follows.
  if (r.transition == 2) mpMainLeaf->mTime = phase;
  if (r.startCallback) r.startCallback(this, r.startCallbackData, main);
  mPlaying = mFirst;
}

// ---- The frame ------------------------------------------------------------------------

void Character::StartNext() {
  const int n = (mFirst + 1) % kRing;
  // A request of kind 1 waits for the end of the current animation.
  if (!MainAtEnd() && maRequests[n].transition == 1) return;
  // The queue moves on even if the previous request is still loading; its references are given
  // back and it doesn't enter the tree.
  Release(&mMainPending, MainAnimCB);
  Release(&mMaskPending, MaskAnimCB);
  mFirst = n;
  const AnimTable::AnimData& r = maRequests[n];
  // Both names are set before either request is made. Otherwise a main animation that calls back
  // at once would see no mask outstanding and enter without it.
  mMainPending = AnimRef{r.anim, nullptr, false};
  mMaskPending = AnimRef{r.maskAnim, nullptr, false};
  // A resident animation calls back at once: the request may enter here.
  if (r.anim) Request(&mMainPending, r.anim, MainAnimCB);
  if (r.maskAnim) Request(&mMaskPending, r.maskAnim, MaskAnimCB);
  // An animation the cache refused (found nowhere, said on the console) never arrives: the
  // request stays out of the tree, but whoever waits for its start hears of it at once, with
  // no animation (one of no length), instead of waiting for ever.
  if (r.anim && mMainPending.crc == r.anim && !mMainPending.held && !mMainPending.anim) {
    AnimTable::AnimData& refused = maRequests[n];
    if (StartCallback cb = refused.startCallback) {
      // Cleared before the call, so the start is reported once even if the callback uses the
      // character again.
      refused.startCallback = nullptr;
      cb(this, refused.startCallbackData, nullptr);
    }
  }
}

void Character::Update(const Mtx_t* world, float dt, float groundSpeed, int skipBones) {
  // The switch comes first, so that everything below works on the new level.
  if (mReqLod != mCurLod) {
    PointTreeAt(mReqLod);
    mCurLod = mReqLod;
  }
  for (int l = 0; l < kLevels; ++l) {
    Mesh3d* mesh = GetMesh(l);
    if (!mesh) continue;
    // Marks of a mesh skinned on the processor.
    if (Mesh3dData* data = mesh->meshData.get()) data->flags = data->flags | 0x40u;
    mesh->flags = (u16)(mesh->flags & ~0x10u);
  }
  if (!mapPositions[0] && IsLoaded()) AllocBuffers();

  Level& L = mLevels[mCurLod];
  if (mpRagDoll) {
    mpRagDoll->Update(dt);
    if (L.skeleton) mpRagDoll->MapToBoneMtx(world, L.pose, L.boneMtx, L.boneTypes, mpDesc->skeletonOffset);
    // The tree isn't updated in this state, so the notes of its last update would otherwise be
    // reported again every frame.
    mpMasker->mNotesA = mpMasker->mNotesB = 0;
  } else if (mbFrozen) {
    mpMasker->mNotesA = mpMasker->mNotesB = 0;
  } else {
    if (mFirst != mLast) StartNext();
    if (mPlaying >= 0) {
      AnimTable::AnimData& r = maRequests[mPlaying];
      r.hold = mbHoldPose;
      if (mbOverrideActive) {
        mpMaskLeaf->mFlags &= ~AnimTreeSkelAnim::kPaused;
        if (mpMaskLeaf->mFlags & AnimTreeSkelAnim::kEnd) StopMaskOverrideAnim();
      } else if (r.maskAiming) {
        // While aiming, the mask animation stands still on its first moment.
        mpMaskLeaf->mFlags |= AnimTreeSkelAnim::kPaused;
        mpMaskLeaf->mTime = 0.0f;
      } else {
        mpMaskLeaf->mFlags &= ~AnimTreeSkelAnim::kPaused;
      }
      if (mbAddActive && (mpAddLeaf->mFlags & AnimTreeSkelAnim::kEnd)) {
        Release(&mAddPending, AddAnimCB);
        Release(&mAddPlaying, AddAnimCB);
        mpAddLeaf->SetAnim(nullptr);
        mbAddActive = false;
      }
      // A record velocity of 2 at a ground speed of 3 plays at 1.5, which keeps the feet in step
      // with the ground. It replaces the speed that Enter set.
      if ((r.moveClass == 1 || r.moveClass == 2) && r.velocity > 0.0f) mpMainLeaf->mSpeed = groundSpeed / r.velocity;
      if (r.hold) {
        mpMainLeaf->mFlags |= AnimTreeSkelAnim::kPaused;
        // A hold time of 5 with a velocity of 2 leaves a remainder of 1, so the leaf is put at
        // 0.5. The result stays below 1 for hold times from 0 up.
        if (r.velocity > 0.0f) mpMainLeaf->mTime = std::fmod(mfHoldTime, r.velocity) / r.velocity;
      } else {
        mpMainLeaf->mFlags &= ~AnimTreeSkelAnim::kPaused;
      }
    }
    // Time moves on even if the bones are skipped, so ends and queued requests are still noticed
    // for a character that isn't posed.
    mpTransition->Update(dt);
    if (!skipBones && (L.skin || L.limbs) && L.skeleton) {
      mpTransition->CalcBones(nullptr, 0);
      BoneArray_MakeMtx(L.pose, mpDesc->skeletonOffset, L.boneMtx, L.markerMtx);
      mLastPosed = mCurLod;
    } else {
      // The output pose is now out of date, and this keeps the next animation from starting a fade
      // out of it.
      mLastPosed = -1;
    }
  }

  if (!skipBones && L.skin && L.skeleton && mapPositions[0] && mpSkinMesh && GetMesh(mCurLod)) {
    // Skinning goes to the buffer that wasn't written last, and Render then reads the same index.
    // Ragdolls and frozen poses come through here too, with the matrices they have.
    mPositionIndex ^= 1;
    mpSkinMesh->SetBoneMatrix(BoneArray_NumBones(L.pose), L.boneMtx, L.skin, mapPositions[mPositionIndex]);
  }
}
