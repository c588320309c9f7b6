// Skeletons, poses, limbs, bone types and markers: the records and their checks,
// sampling animations into poses, blending, masking, adding and the bone and marker
// matrices; the test disc's skeleton and animation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "anim/cs_skelanim.h"
#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "resources/dataset.h"
#include "tests/anim/tracktestutil.h"
#include "tests/resources/blobs.h"
#include "tests/support/consolecapture.h"

namespace {

// Plain values for one bone record, in the order SkeletonBytes writes them. parent is an index
// into the same bone list, with 255 for a bone that has no parent. A written bone takes 44 bytes:
// 16 for rot, 12 each for pos and scale, then parent, a zero byte and the 16-bit type.
struct BoneDesc {
  Q_t rot;
  V_t pos;
  V_t scale;
  u8 parent;
  u16 type;
};
// Values for one marker, placed relative to the bone it names by index. Written out it takes 32
// bytes, the last two of them zero.
struct MarkerDesc {
  Q_t rot;
  V_t pos;
  u8 bone;
  u8 id;
};

const Q_t kIdentity{0, 0, 0, 1};
const V_t kOne{1, 1, 1};

// Writes a bone array record by hand: a 12-byte header, then the bone records, then the marker
// records. Room is how many records the arrays hold and the count is how many are in use; a
// negative room means exactly as many as are given. The two are written separately and not
// compared here, so a test can build records whose spare slots or counts matter.
vaps::ByteVec SkeletonBytes(const std::vector<BoneDesc>& bones, const std::vector<MarkerDesc>& markers, int room = -1,
                            int markerRoom = -1, u32 hash = 0x1234) {
  const u16 nRoom = (u16)(room < 0 ? bones.size() : room);
  const u8 mRoom = (u8)(markerRoom < 0 ? markers.size() : markerRoom);
  vaps::Bytes b;
  b.U16(nRoom).U16((u16)bones.size()).U8(mRoom).U8((u8)markers.size()).Zeros(2).U32(hash);
  auto q = [&](const Q_t& r) { b.F32(r.x).F32(r.y).F32(r.z).F32(r.w); };
  auto v = [&](const V_t& p) { b.F32(p.x).F32(p.y).F32(p.z); };
  for (u32 i = 0; i < nRoom; ++i) {
    // Slots beyond the given bones are filled with a valid unused bone, so the markers start after
    // the whole room and not after the bones in use.
    const BoneDesc d = i < bones.size() ? bones[i] : BoneDesc{kIdentity, {}, kOne, 255, 0};
    q(d.rot);
    v(d.pos);
    v(d.scale);
    b.U8(d.parent).U8(0).U16(d.type);
  }
  for (u32 j = 0; j < mRoom; ++j) {
    const MarkerDesc d = j < markers.size() ? markers[j] : MarkerDesc{kIdentity, {}, 0, 0};
    q(d.rot);
    v(d.pos);
    b.U8(d.bone).U8(d.id).Zeros(2);
  }
  return b.bytes;
}

// A skeleton in console memory, as the data set would hold it.
struct Skeleton {
  explicit Skeleton(const vaps::ByteVec& v) : blob(v) {}
  // The record is used in place, so the pointer is only good while this Skeleton lives.
  BoneArray* get() const { return reinterpret_cast<BoneArray*>(blob.data()); }
  HeapBlob blob;
};

// root -> pelvis -> {spine, thigh}, with a marker on the spine.
std::vector<BoneDesc> Chain() {
  // Indices are 0 to 3, and each parent comes before its children, which BoneArray_Check insists
  // on. Positions are relative to the parent: with identity rotations the spine ends up at height
  // 1 + 0.5 = 1.5 and the thigh at (0.2, 1, 0).
  return {{kIdentity, {0, 0, 0}, kOne, 255, 30},
          {kIdentity, {0, 1, 0}, kOne, 0, 31},
          {kIdentity, {0, 0.5f, 0}, kOne, 1, 32},
          {kIdentity, {0.2f, 0, 0}, kOne, 1, 75}};
}

// Compares component by component, so q and -q count as different although they are the same
// rotation. The blend test relies on this to see which sign comes back.
void ExpectQ(const Q_t& q, const Q_t& want, float eps = 1e-5f) {
  EXPECT_NEAR(q.x, want.x, eps);
  EXPECT_NEAR(q.y, want.y, eps);
  EXPECT_NEAR(q.z, want.z, eps);
  EXPECT_NEAR(q.w, want.w, eps);
}
void ExpectV(const V_t& v, const V_t& want, float eps = 1e-5f) {
  EXPECT_NEAR(v.x, want.x, eps);
  EXPECT_NEAR(v.y, want.y, eps);
  EXPECT_NEAR(v.z, want.z, eps);
}
// Row r of a matrix held as four rows of four floats. Rows 0 to 2 are the bone's axes, with any
// scale in their length, and row 3 is its position.
V_t Row(const Mtx_t& m, int r) { return V_t{m.m[4 * r], m.m[4 * r + 1], m.m[4 * r + 2]}; }

// Overwrites a bone's transform in place and leaves parent and type alone, so the hierarchy stays
// valid.
void SetBone(BoneArray* b, u32 i, const Q_t& q, const V_t& p, const V_t& s) {
  SkelBone* bone = BoneArray_Bone(b, i);
  bone->rot.x = q.x, bone->rot.y = q.y, bone->rot.z = q.z, bone->rot.w = q.w;
  bone->pos.x = p.x, bone->pos.y = p.y, bone->pos.z = p.z;
  bone->scale.x = s.x, bone->scale.y = s.y, bone->scale.z = s.z;
}

// The test disc's data set, loaded and fixed up.
class DiscSkeleton : public testing::Test {
 protected:
  void SetUp() override {
    // Binary mode matters: the data set is raw bytes, and a text-mode read may alter them on some
    // platforms.
    std::ifstream in(std::string(Z_TEST_DISC) + "/data/anims/skeltest.wii", std::ios::binary);
    ASSERT_TRUE(in) << "the test disc's skeltest.wii is missing";
    std::stringstream s;
    s << in.rdbuf();
    const std::string bytes = s.str();
    mDs = LoadDataset(vaps::ByteVec(bytes.begin(), bytes.end()));
    ASSERT_NE(mDs, nullptr);
    Dataset_Fixup(mDs, nullptr);
    mSkel = static_cast<BoneArray*>(Dataset_Find(mDs, kSectionBones, CrcExact("skeltest")));
    mAnim = static_cast<SkelAnim*>(Dataset_Find(mDs, kSectionSkelAnims, CrcExact("skeltest_walk")));
    mLimbs = static_cast<Limbs*>(Dataset_Find(mDs, kSectionLimbs, CrcExact("skeltest_limbs")));
    // The tests use these pointers without checking them; a fatal failure here keeps the test body
    // from running.
    ASSERT_TRUE(mSkel && mAnim && mLimbs);
  }
  // Only the data set is deleted. The three record pointers were looked up in it and are not
  // released on their own.
  void TearDown() override { Dataset_Delete(mDs); }

  Dataset* mDs = nullptr;
  BoneArray* mSkel = nullptr;
  SkelAnim* mAnim = nullptr;
  Limbs* mLimbs = nullptr;
};

}  // namespace

TEST_F(DiscSkeleton, RecordsReadAsStored) {
  EXPECT_EQ(BoneArray_NumBones(mSkel), 4u);
  EXPECT_EQ(BoneArray_NumMarkers(mSkel), 2u);
  EXPECT_EQ(BoneArray_BoneTypesHash(mSkel), 0x5EB0A5E5u);
  EXPECT_STREQ(SkelBone_TypeToString(BoneArray_Bone(mSkel, 3)->type), "l thigh");
  EXPECT_EQ(BoneArray_Bone(mSkel, 2)->parent, 1);
  EXPECT_EQ(BoneArray_Marker(mSkel, 1)->bone, 3);
  EXPECT_EQ(BoneArray_Marker(mSkel, 1)->id, 34);
  // The cast turns the stored field into a plain float. The comparison is exact because the value
  // is only read back, not computed.
  EXPECT_EQ((f32)BoneArray_Marker(mSkel, 1)->pos.z, 0.3f);

  ASSERT_EQ(Limbs_NumLimbs(mLimbs), 1u);
  EXPECT_EQ((u32)Limbs_Limb(mLimbs, 0)->meshCrc, CrcExact("skeltest_hat"));
  EXPECT_EQ((u32)Limbs_Limb(mLimbs, 0)->bone, 2u);
  // Element 13 is 4 * 3 + 1, the y component of the translation row.
  EXPECT_EQ((f32)Limbs_Limb(mLimbs, 0)->mtx[13], 0.2f);

  EXPECT_STREQ(SkelAnim_Name(mAnim), "skeltest_walk");
  EXPECT_EQ(SkelAnim_StartTime(mAnim), 0.0f);
  EXPECT_EQ(SkelAnim_Duration(mAnim), 4800.0f);
  EXPECT_EQ(SkelAnim_BoneTypesHash(mAnim), 0x5EB0A5E5u);
  // The index counts the animation's own bones, not the skeleton's: type 75, the thigh, is
  // animated bone 2 here but bone 3 in the skeleton.
  EXPECT_EQ(SkelAnim_BoneType(mAnim, 2), 75u);
  ASSERT_NE(SkelAnim_Notetrack(mAnim), nullptr);
  EXPECT_EQ(SkelAnim_Notetrack(mAnim)->keyType, kKeyNote);
}

TEST_F(DiscSkeleton, AnimatingKeepsWhatTheAnimationDoesNotDrive) {
  // The test writes to a clone, which it owns and must hand to BoneArray_Delete.
  BoneArray* pose = BoneArray_Clone(mSkel);
  ASSERT_NE(pose, nullptr);
  // Distinct values on every bone, to see what is kept.
  const Q_t kept{0.6f, 0, 0, 0.8f};
  // Bone 2 is left as cloned, so its expected position below is the one from the skeleton itself.
  SetBone(pose, 0, kept, {5, 5, 5}, {3, 3, 3});
  SetBone(pose, 1, kept, {6, 6, 6}, {4, 4, 4});
  SetBone(pose, 3, kept, {7, 7, 7}, {5, 5, 5});
  // root -> animated bone 0, pelvis not driven, spine -> 1, thigh -> 2 (no tracks);
  // a fifth entry past the animated bones would be ignored the same way.
  const short translation[4] = {0, -1, 1, 2};
  // Zeroed before the first sampling and passed on to the next. Twelve is enough for a rotation,
  // position and scale track on each of the four bones.
  unsigned short cursors[12] = {};
  BoneArray_Animate(pose, mAnim, translation, 4800, cursors);

  // A quarter turn about y: the quaternion holds the sine and cosine of half the angle, and at 45
  // degrees both are sqrt(0.5).
  const Q_t quarter{0, std::sqrt(0.5f), 0, std::sqrt(0.5f)};
  const SkelBone* root = BoneArray_Bone(pose, 0);
  ExpectQ(root->rot.get(), quarter, 2e-4f);
  ExpectV(root->pos.get(), {0, 1, 2});
  ExpectV(root->scale.get(), kOne);  // no scale track

  const SkelBone* pelvis = BoneArray_Bone(pose, 1);  // translation -1
  ExpectQ(pelvis->rot.get(), kept);
  ExpectV(pelvis->pos.get(), {6, 6, 6});
  // A bone that is not driven keeps its scale too. This differs from a driven bone without a scale
  // track, whose scale is set to one.
  ExpectV(pelvis->scale.get(), {4, 4, 4});

  const SkelBone* spine = BoneArray_Bone(pose, 2);  // no position track
  ExpectQ(spine->rot.get(), quarter, 2e-4f);
  ExpectV(spine->pos.get(), {0, 0.5f, 0});
  ExpectV(spine->scale.get(), {2, 2, 2});

  const SkelBone* thigh = BoneArray_Bone(pose, 3);  // no tracks at all
  ExpectQ(thigh->rot.get(), kept);
  ExpectV(thigh->pos.get(), {7, 7, 7});
  // Being driven is enough to reset the scale from 5 to one, even with no tracks; a missing
  // rotation or position track leaves the old value.
  ExpectV(thigh->scale.get(), kOne);

  // Halfway, with the cursors carried on from the first call.
  BoneArray_AnimateFast(pose, mAnim, translation, 2400, cursors);
  ExpectV(BoneArray_Bone(pose, 0)->pos.get(), {0, 1, 1});
  ExpectV(BoneArray_Bone(pose, 2)->scale.get(), {1.5f, 1.5f, 1.5f});
  BoneArray_Delete(pose);
}

TEST(Skeleton, TranslationPastTheAnimatedBonesKeepsTheBone) {
  Skeleton skel(SkeletonBytes(Chain(), {}));
  std::vector<TestTrack> tracks;
  // Both keys hold the same value, so the bone must get (9, 9, 9) at any time between them.
  tracks.push_back(MakeTrack(kKeyLinV, 0, {{0, {9, 9, 9}}, {100, {9, 9, 9}}}));
  vaps::Bytes b;
  // The fixed part of the record is 216 bytes: 64 of name, two floats, four 32-bit fields and 128
  // bytes of bone types, of which one is used. The three words after it are the single animated
  // bone's track references.
  b.Text("one", 64).F32(0).F32(100).U32(1).U32(0).U32(0).U32(0).U16(30).Zeros(126);
  b.U32(0).U32(0).U32(0);
  vaps::ByteVec bytes = b.bytes;
  SkelAnim* anim = reinterpret_cast<SkelAnim*>(bytes.data());
  // The track lives outside the record, so both tracks and bytes have to outlive the
  // BoneArray_Animate call.
  SkelAnim_SetPosAnim(anim, 0, tracks[0].get());
  SkelAnim_SetRotAnim(anim, 0, nullptr);
  SkelAnim_SetScaleAnim(anim, 0, nullptr);
  SkelAnim_SetNotetrack(anim, nullptr);
  // There is one animated bone, so only entry 0 is valid. 1 is the first index past the end, 5 is
  // further out and 300 is beyond even the 64 animated bones a record may have.
  const short translation[4] = {0, 1, 5, 300};
  unsigned short cursors[12] = {};
  BoneArray_Animate(skel.get(), anim, translation, 50, cursors);
  ExpectV(BoneArray_Bone(skel.get(), 0)->pos.get(), {9, 9, 9});
  for (u32 i = 1; i < 4; ++i) ExpectV(BoneArray_Bone(skel.get(), i)->pos.get(), Chain()[i].pos);
}

TEST(Skeleton, BlendEndsGiveTheirPosesWhateverTheQuaternionSign) {
  // qb turns by 1 radian about y, as its components use the half angle 0.5. Its dot product with
  // qa is cos(0.5), which is positive; with the negated copy it is negative, so the blend must
  // flip one side to take the short way.
  const Q_t qa{0, 0, 0, 1}, qb{0, std::sin(0.5f), 0, std::cos(0.5f)};
  const Q_t negB{-qb.x, -qb.y, -qb.z, -qb.w};
  for (const Q_t& storedB : {qb, negB}) {
    Skeleton a(SkeletonBytes({{qa, {0, 0, 0}, kOne, 255, 1}, {qa, {1, 2, 3}, kOne, 0, 2}}, {}));
    Skeleton b(SkeletonBytes({{storedB, {2, 2, 2}, {3, 3, 3}, 255, 1}, {storedB, {3, 2, 1}, {2, 2, 2}, 0, 2}}, {}));
    Skeleton out(SkeletonBytes(Chain(), {}));
    BoneArray_Blend(out.get(), a.get(), b.get(), 0.0f);
    ExpectQ(BoneArray_Bone(out.get(), 1)->rot.get(), qa);
    ExpectV(BoneArray_Bone(out.get(), 1)->pos.get(), {1, 2, 3});
    ExpectV(BoneArray_Bone(out.get(), 1)->scale.get(), kOne);
    BoneArray_Blend(out.get(), a.get(), b.get(), 1.0f);
    ExpectQ(BoneArray_Bone(out.get(), 1)->rot.get(), qb);  // the same rotation as stored, on a's side
    ExpectV(BoneArray_Bone(out.get(), 1)->pos.get(), {3, 2, 1});
    ExpectV(BoneArray_Bone(out.get(), 1)->scale.get(), {2, 2, 2});
    BoneArray_Blend(out.get(), a.get(), b.get(), 0.5f);
    // Halfway between no turn and 1 radian is 0.5 radian, so the half angle is 0.25.
    ExpectQ(BoneArray_Bone(out.get(), 0)->rot.get(), {0, std::sin(0.25f), 0, std::cos(0.25f)});
    ExpectV(BoneArray_Bone(out.get(), 0)->pos.get(), {1, 1, 1});
    // A bone past out's room is not written (out has four, a two: only a's are blended).
    EXPECT_EQ(BoneArray_Bone(out.get(), 2)->pos.get().y, 0.5f);
  }
}

TEST(Skeleton, MaskAndAddTouchOnlyWhatTheyShould) {
  const Q_t qb{0, std::sin(0.5f), 0, std::cos(0.5f)};
  Skeleton a(SkeletonBytes(Chain(), {}));
  std::vector<BoneDesc> moved = Chain();
  // Every transform changes while parent and type are kept, so the two skeletons share one
  // hierarchy.
  for (BoneDesc& d : moved) d = {qb, {4, 4, 4}, {2, 2, 2}, d.parent, d.type};
  Skeleton b(SkeletonBytes(moved, {}));
  Skeleton out(SkeletonBytes(Chain(), {}));
  // One weight for each bone: 0 takes a's bone, 1 takes b's, and values between blend them.
  const float weights[4] = {0, 1, 0.5f, 0};
  BoneArray_Mask(out.get(), a.get(), b.get(), weights);
  ExpectV(BoneArray_Bone(out.get(), 0)->pos.get(), {0, 0, 0});
  ExpectV(BoneArray_Bone(out.get(), 1)->pos.get(), {4, 4, 4});
  ExpectQ(BoneArray_Bone(out.get(), 1)->rot.get(), qb);
  // Bone 2 has weight 0.5: y goes from 0.5 to 4, giving (0.5 + 4) / 2 = 2.25, while x and z go
  // from 0 to 4, giving 2.
  ExpectV(BoneArray_Bone(out.get(), 2)->pos.get(), {2, 2.25f, 2});
  ExpectV(BoneArray_Bone(out.get(), 2)->scale.get(), {1.5f, 1.5f, 1.5f});
  ExpectQ(BoneArray_Bone(out.get(), 2)->rot.get(), {0, std::sin(0.25f), 0, std::cos(0.25f)});
  ExpectV(BoneArray_Bone(out.get(), 3)->pos.get(), {0.2f, 0, 0});
  ExpectQ(BoneArray_Bone(out.get(), 3)->rot.get(), kIdentity);

  // Adding: rotation = a x b; positions and scales stay out's.
  BoneArray_Add(out.get(), b.get(), b.get());
  ExpectQ(BoneArray_Bone(out.get(), 0)->rot.get(), {0, std::sin(1.0f), 0, std::cos(1.0f)});
  ExpectV(BoneArray_Bone(out.get(), 0)->pos.get(), {0, 0, 0});
  ExpectV(BoneArray_Bone(out.get(), 1)->scale.get(), {2, 2, 2});

  BoneArray_CopyBones(out.get(), b.get());
  // Compares the whole records, so parent, type and the padding byte must be copied along with the
  // transforms.
  EXPECT_EQ(std::memcmp(BoneArray_Bone(out.get(), 0), BoneArray_Bone(b.get(), 0), 4 * sizeof(SkelBone)), 0);
}

TEST(Skeleton, OffsetLiftsBoneOneAndItsDescendantsAlongItsZ) {
  // Bone 1 turned a quarter about y: its z axis lies along -x, its x axis along z.
  const Q_t quarterY{0, std::sqrt(0.5f), 0, std::sqrt(0.5f)};
  std::vector<BoneDesc> bones = Chain();
  bones[0].pos = {0, 0, 1};
  bones[1].rot = quarterY;
  bones[3].scale = {2, 2, 2};
  Skeleton skel(SkeletonBytes(bones, {{kIdentity, {0, 0.1f, 0}, 2, 33}, {kIdentity, {1, 0, 0}, 3, 34}}));
  // The arrays are sized by hand to the four bones and two markers of this skeleton, and must grow
  // with it.
  Mtx_t plain[4], lifted[4], markers0[2], markers1[2], inv[4];
  BoneArray_MakeMtx(skel.get(), 0.0f, plain, markers0);
  BoneArray_MakeMtx(skel.get(), 0.1f, lifted, markers1);
  // The offset direction is bone 1's z axis after its parent's rotation, so it is read from the
  // finished matrix. Here it is (-1, 0, 0), and an offset of 0.1 moves things by -0.1 in x.
  const V_t z1 = Row(plain[1], 2);
  ExpectV(z1, {-1, 0, 0});
  // Bone 0 is above bone 1 in the hierarchy and must not move.
  ExpectV(Row(lifted[0], 3), Row(plain[0], 3));
  for (int i = 1; i < 4; ++i) {
    const V_t p = Row(plain[i], 3), q = Row(lifted[i], 3);
    // Bones 2 and 3 inherit the shift unrotated and unscaled: the thigh goes from (0, 1, 1.2) to
    // (-0.1, 1, 1.2).
    ExpectV(q, {p.x + 0.1f * z1.x, p.y + 0.1f * z1.y, p.z + 0.1f * z1.z});
  }
  for (int j = 0; j < 2; ++j) {
    const V_t p = Row(markers0[j], 3), q = Row(markers1[j], 3);
    // Both markers sit on descendants of bone 1, so they shift by the same amount, even the one on
    // the thigh with its scale of 2.
    ExpectV(q, {p.x + 0.1f * z1.x, p.y + 0.1f * z1.y, p.z + 0.1f * z1.z});
  }
  // Values: bone 0 at (0, 0, 1); bone 1 one up; the thigh 0.2 along bone 1's x (now z),
  // scaled by 2 in its own frame; its marker 1 along its x, which the scale doubles.
  ExpectV(Row(plain[1], 3), {0, 1, 1});
  ExpectV(Row(plain[3], 3), {0, 1, 1.2f});
  ExpectV(Row(plain[3], 0), {0, 0, 2});
  ExpectV(Row(markers0[1], 3), {0, 1, 3.2f});

  // The inverse bind matrices ignore the offset.
  BoneArray_MakeInvMtx(skel.get(), 0.1f, inv);
  for (int i = 0; i < 4; ++i) {
    for (int r = 0; r < 4; ++r) {
      float row[4];
      // Multiplies row r of the inverse by the bone's matrix built without offset, which must give
      // row r of the identity. The thigh's scale of 2 makes this stricter than a pure rotation
      // would: transposing the axes would leave 4 on the diagonal where 1 is wanted.
      Mtx_MulV4(&plain[i], &inv[i].m[4 * r], row);
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(row[c], r == c ? 1.0f : 0.0f, 1e-5f) << i << " " << r << " " << c;
    }
  }
}

TEST(Skeleton, CloneIsAlignedAndIndependent) {
  // Room for six bones and three markers with only four and one in use, so that a size taken from
  // the counts would show up as wrong.
  Skeleton skel(SkeletonBytes(Chain(), {{kIdentity, {0, 0.1f, 0}, 2, 33}}, 6, 3, 0xABCD));
  BoneArray* clone = BoneArray_Clone(skel.get());
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(clone) % 16, 0u);
  // The size follows the room: 12 + 264 + 96 = 372 bytes.
  EXPECT_EQ(BoneArray_Sizeof(clone), 12u + 6 * 44 + 3 * 32);
  EXPECT_EQ(std::memcmp(clone, skel.get(), BoneArray_Sizeof(clone)), 0);
  EXPECT_EQ(BoneArray_Marker(clone, 0)->bone, 2);  // after the six bones of room
  EXPECT_EQ(BoneArray_BoneTypesHash(clone), 0xABCDu);
  // Writing to the clone must not show in the source, which would mean the two share memory.
  BoneArray_Bone(clone, 0)->pos.x = 5.0f;
  EXPECT_EQ((f32)BoneArray_Bone(skel.get(), 0)->pos.x, 0.0f);
  BoneArray_Delete(clone);
}

TEST(Skeleton, BadRecordsAreRefused) {
  struct Row {
    const char* what;
    vaps::ByteVec bytes;
  };
  std::vector<BoneDesc> late = Chain();
  // Each bad record breaks one rule. Here bone 1 names a parent with a higher index than its own;
  // a parent has to come first in the array.
  late[1].parent = 2;
  std::vector<BoneDesc> self = Chain();
  self[2].parent = 2;
  std::vector<BoneDesc> badType = Chain();
  // 238 is the last type with a name, so 239 is the first bad one.
  badType[3].type = 239;
  vaps::ByteVec tooMany = SkeletonBytes(Chain(), {});
  // Byte 1 is the low byte of the 16-bit bone room, stored high byte first.
  tooMany[1] = 3;  // room for three, four in use
  vaps::ByteVec cut = SkeletonBytes(Chain(), {{kIdentity, {}, 0, 33}});
  // One byte short is enough: the markers' end, at 12 + 176 + 32 = 220, then lies outside the 219
  // bytes.
  cut.resize(cut.size() - 1);
  vaps::ByteVec markers = SkeletonBytes(Chain(), {{kIdentity, {}, 0, 33}});
  markers[5] = 2;  // two markers, room for one
  const std::vector<Row> rows = {
      {"parent after its child", SkeletonBytes(late, {})},
      {"its own parent", SkeletonBytes(self, {})},
      {"bone type past the names", SkeletonBytes(badType, {})},
      {"more bones than room", tooMany},
      {"record cut short", cut},
      {"more markers than room", markers},
      {"marker on a bone not in use", SkeletonBytes(Chain(), {{kIdentity, {}, 4, 33}}, 5)},
      {"header only", vaps::ByteVec(8, 0)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // The check returns null for a good record and something else for a bad one.
    EXPECT_NE(BoneArray_Check(r.bytes.data(), (u32)r.bytes.size()), nullptr);
    vaps::DatasetWriter w;
    w.Section(kSectionBones).Add(CrcExact("bad"), r.bytes);
    // Has to exist before the load to catch its output, and a new one for each row keeps earlier
    // messages out.
    ConsoleCapture console;
    EXPECT_EQ(LoadDataset(w.Build()), nullptr);
    EXPECT_TRUE(console.Contains("record")) << console.Text();
  }
  // The good case sits at the limits: the marker is on bone 3, the last in use, and both arrays
  // have spare room.
  const vaps::ByteVec good = SkeletonBytes(Chain(), {{kIdentity, {}, 3, 33}}, 6, 2);
  EXPECT_EQ(BoneArray_Check(good.data(), (u32)good.size()), nullptr);

  vaps::Bytes limbs;
  // A 16-byte header that claims two limbs of 80 bytes, followed by only one. The second block of
  // zeros below completes the 176 bytes and the same record passes.
  limbs.Zeros(2).U16(2).Zeros(12).Zeros(80);
  EXPECT_NE(Limbs_Check(limbs.bytes.data(), (u32)limbs.bytes.size()), nullptr);
  limbs.Zeros(80);
  EXPECT_EQ(Limbs_Check(limbs.bytes.data(), (u32)limbs.bytes.size()), nullptr);
}

TEST(Skeleton, StreamRecordsAreCheckedBeforeTheirOffsetsAreUsed) {
  const TestTrack t = MakeTrack(kKeyLinV, 0, {{0, {0, 0, 0}}, {160, {1, 1, 1}}});
  // Builds a stream record whose track fields are offsets from its start, with 0xFFFFFFFF for no
  // track. The same track bytes always follow the references, wherever the offsets point.
  auto record = [&](u32 pos, u32 rot, u32 note, u32 numAnims = 1) {
    vaps::Bytes b;
    b.Text("s", 64).F32(0).F32(0).U32(numAnims).U32(0).U32(note).U32(0).Zeros(128);
    for (u32 i = 0; i < numAnims; ++i) b.U32(pos).U32(rot).U32(0xFFFFFFFF);
    b.Raw(t.bytes);
    return b.bytes;
  };
  // The first byte after the 216-byte fixed part and one 12-byte reference, which is where the
  // track starts when there is one animated bone.
  const u32 at = 216 + 12;
  struct Row {
    const char* what;
    vaps::ByteVec bytes;
    bool good;
  };
  vaps::ByteVec cut = record(at, 0xFFFFFFFF, 0xFFFFFFFF);
  // The offset stays valid but the track's last four bytes are gone, so checking the start alone
  // would not be enough.
  cut.resize(cut.size() - 4);
  const std::vector<Row> rows = {
      {"tracks inside", record(at, at, 0xFFFFFFFF), true},
      {"offset past the end", record(at + 1000, 0xFFFFFFFF, 0xFFFFFFFF), false},
      {"track cut by the end", cut, false},
      {"note track offset past the end", record(at, 0xFFFFFFFF, 0x7FFFFFFF), false},
      {"track over the references", record(at - 12, 0xFFFFFFFF, 0xFFFFFFFF), false},
      {"track over the header", record(at, 64, 0xFFFFFFFF), false},
      {"more animated bones than 64", record(at, at, 0xFFFFFFFF, 65), false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(SkelAnim_CheckStream(r.bytes.data(), (u32)r.bytes.size()) == nullptr, r.good);
  }
}

TEST(Skeleton, UpdateIntervalSpansEveryTrack) {
  const TestTrack a = MakeTrack(kKeyLinV, 0, {{0, {0, 0, 0}}, {4800, {1, 1, 1}}});
  const TestTrack b = MakeTrack(kKeyLinQ14, 0, {{160, {0, 0, 0, 1}}, {4000, {0, 0, 0, 1}}});
  vaps::Bytes bytes;
  // The start and end times begin at 7 so that a value left unchanged would be noticed.
  bytes.Text("x", 64).F32(7).F32(7).U32(2).U32(0).U32(0).U32(0).Zeros(128).Zeros(24);
  SkelAnim* anim = reinterpret_cast<SkelAnim*>(bytes.bytes.data());
  for (u32 i = 0; i < 2; ++i) {
    SkelAnim_SetPosAnim(anim, i, nullptr);
    SkelAnim_SetScaleAnim(anim, i, nullptr);
  }
  SkelAnim_SetRotAnim(anim, 0, nullptr);
  SkelAnim_UpdateInterval(anim);
  // With no track to narrow it, the interval stays inverted, with its start far above its end.
  // Callers can't take start <= end for granted.
  EXPECT_EQ(SkelAnim_StartTime(anim), 1e7f);  // no tracks
  EXPECT_EQ((f32)anim->endTime, -1e7f);
  SkelAnim_SetPosAnim(anim, 0, a);
  SkelAnim_SetRotAnim(anim, 1, b);
  SkelAnim_UpdateInterval(anim);
  EXPECT_EQ(SkelAnim_StartTime(anim), 0.0f);
  // The result is the smallest start and the largest end: tracks over 0 to 4800 and 160 to 4000
  // give 0 to 4800. The tracks sit on different bones and in different slots, so both have to be
  // visited.
  EXPECT_EQ(SkelAnim_Duration(anim), 4800.0f);
}

TEST(SkelBoneNames, TypesAndMarkers) {
  struct Row {
    const char* text;
    int type;
  };
  // Matching is exact: a capital letter, a trailing space or an empty text gives -1. "unknown" is
  // a real name with type 0, so 0 does not mean that the lookup failed.
  const Row rows[] = {{"r upperarm", 57}, {"R upperarm", -1},  {"unknown", 0}, {"l backleg04", 238},
                      {"root", 30},       {"l upperarm ", -1}, {"", -1},       {"hood", 134}};
  for (const Row& r : rows) EXPECT_EQ(SkelBone_StringToType(r.text), r.type) << r.text;
  // The round trip also proves that no two types share a name, since a repeated one would come
  // back with the same number for both.
  for (int i = 0; i < (int)kSkelBoneTypes; ++i) EXPECT_EQ(SkelBone_StringToType(SkelBone_TypeToString(i)), i);
  char out[32];
  SkelBone_TypeToString2(75, out);
  EXPECT_STREQ(out, "l thigh");
  // Types just past either end, 239 and -1, are written as "unknown", the same text as type 0, so
  // such a type does not survive a round trip.
  SkelBone_TypeToString2(239, out);
  EXPECT_STREQ(out, "unknown");
  SkelBone_TypeToString2(-1, out);
  EXPECT_STREQ(out, "unknown");

  // The lookup takes the hash as a signed int, hence the casts; 0xDB5C44C2 becomes negative and
  // must still match.
  EXPECT_EQ(SkelMarker_GetSkelMarker((int)0x13CD95FD), 33);
  EXPECT_EQ(SkelMarker_GetSkelMarker((int)0x363BD6D8), 137);
  EXPECT_EQ(SkelMarker_GetSkelMarker((int)0xDB5C44C2), 65);
  // A hash that is not in the table gives 0, and so does a hash of 0; unlike the bone types, there
  // is no -1 here.
  EXPECT_EQ(SkelMarker_GetSkelMarker(0x12345678), 0);
  EXPECT_EQ(SkelMarker_GetSkelMarker(0), 0);
}
