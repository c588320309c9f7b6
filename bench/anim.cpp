// Animation benchmarks, one core.
//
// Skinning: Skin4_Xform over the skins of 16 near persons per frame (40 bones each, 2,000
// vertices each) in the two-bone format with normals (3) and the one-bone format
// without (4). Each row gives the vertices per second, the time of one frame of 16
// skins and, beside it, the same work done vertex by vertex through the engine's
// general matrix routines (Mtx_MulV, Mtx_MulV3, V_Norm), their trials taken in turn, with
// the ratio of the two. The goal: in both formats the skinning at most 1.2 x the vertex by
// vertex way.
//
// Characters: 64 bodies of 40 bones, each playing a main and a mask animation (40
// animated bones each, a rotation key every 160 ticks) under a half-body blend mask,
// updated at 60 Hz without skinning (bones and bone matrices computed). Beside the
// frame time: the pose work of the frame that reads and writes the stored (big-endian)
// poses, the mask and the bone matrices, against the same work on host-order poses (their
// trials taken in turn), to tell what host-order working poses would save. The goal: the
// stored poses' work at most 2 x the host-order poses'.
//
// Animated objects: 200 rom-instance animations (a position, a rotation and a note
// track, keys every 480 ticks) advanced by AnimCtrl2::Update at 60 Hz (no peer, no goal).
//
// Rag dolls: four built-in rag dolls dropped onto a floor, the physics world stepped
// and each doll updated and mapped back into its bone matrices at 60 Hz over their first
// two seconds (falling, landing, settling): the step and the mapping (no peer, no goal).
//
// A clock-probe reading (bench/clockprobe.h) comes before the rows and another after them.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "anim/animctrl2.h"
#include "anim/animmtx.h"
#include "anim/animtable.h"
#include "anim/animtreeskelanim.h"
#include "anim/character.h"
#include "anim/characterdesc.h"
#include "anim/cs_skelanim.h"
#include "anim/ragdoll.h"
#include "anim/skelanimcache.h"
#include "anim/skin_4.h"
#include "bench/clockprobe.h"
#include "bench/goal.h"
#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "physics/havokphysics.h"
#include "platform/os/os.h"
#include "tests/anim/ragdolltestutil.h"
#include "tests/resources/streamrecords.h"
#include "tools/trackwriter.h"

namespace {

constexpr u32 kPersons = 16;
constexpr u32 kBones = 40;
constexpr u32 kVerts = 2000;

u32 gSeed = 12345;
float Rand() {
  gSeed = gSeed * 1664525u + 1013904223u;
  return (float)(gSeed >> 8) / 16777216.0f;
}

// A skin of the format over kVerts vertices in console memory.
Skin4Rom* MakeSkin(u8 format) {
  const u32 records = format == 3 ? kVerts / 2 : kVerts;
  const u32 size = sizeof(Skin4Rom) + records * Skin4_RecordSize(format);
  Skin4Rom* rom = static_cast<Skin4Rom*>(_Mem_AllocAlign(size, 5));
  std::memset(rom, 0, size);
  for (int i = 0; i < 16; ++i) rom->meshMtx[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  rom->format = format;
  rom->numVerts = records;
  Skin4Rom_FixPtrs(rom);
  u8* data = reinterpret_cast<u8*>(rom + 1);
  auto set3 = [](be_f32* p) {
    for (int k = 0; k < 3; ++k) p[k] = Rand() * 2.0f - 1.0f;
  };
  for (u32 i = 0; i < records; ++i) {
    if (format == 3) {
      Skin4Vtx2N* v = reinterpret_cast<Skin4Vtx2N*>(data) + i;
      v->v.mtxA1 = (u16)(64 * (u32)(Rand() * kBones)), v->v.mtxB1 = (u16)(64 * (u32)(Rand() * kBones));
      v->v.mtxA2 = (u16)(64 * (u32)(Rand() * kBones)), v->v.mtxB2 = (u16)(64 * (u32)(Rand() * kBones));
      set3(v->v.pos1), set3(v->v.pos2), set3(v->nrm1), set3(v->nrm2);
      const float w1 = Rand(), w2 = Rand();
      v->v.wA1 = w1, v->v.wB1 = 1.0f - w1, v->v.wA2 = w2, v->v.wB2 = 1.0f - w2;
    } else {
      Skin4Vtx1* v = reinterpret_cast<Skin4Vtx1*>(data) + i;
      v->bone = (u8)(4 * (u32)(Rand() * kBones));
      set3(v->pos);
    }
  }
  return rom;
}

// The same work, vertex by vertex, through the general routines.
void Reference(const Skin4* skin, const Mtx_t* bones, V_t* pos, V_t* nrm) {
  Mtx_t pal[kBones];
  for (u32 b = 0; b < kBones; ++b)  // the mesh matrix is the identity
    for (int r = 0; r < 4; ++r) Mtx_MulV4(&bones[b], &skin->invBind[b].m[4 * r], &pal[b].m[4 * r]);
  const u8* data = reinterpret_cast<const u8*>(skin->rom + 1);
  const u32 n = skin->rom->numVerts;
  for (u32 i = 0; i < n; ++i) {
    if (skin->rom->format == 3) {
      const Skin4Vtx2N* v = reinterpret_cast<const Skin4Vtx2N*>(data) + i;
      const be_u16* a[2] = {&v->v.mtxA1, &v->v.mtxA2};
      const be_u16* b[2] = {&v->v.mtxB1, &v->v.mtxB2};
      const be_f32* p[2] = {v->v.pos1, v->v.pos2};
      const be_f32* q[2] = {v->nrm1, v->nrm2};
      const float wa[2] = {v->v.wA1, v->v.wA2}, wb[2] = {v->v.wB1, v->v.wB2};
      for (int k = 0; k < 2; ++k) {
        const V_t bp{p[k][0], p[k][1], p[k][2]}, bn{q[k][0], q[k][1], q[k][2]};
        V_t pa, pb, na, nb;
        Mtx_MulV(&pal[*a[k] >> 6], &bp, &pa);
        Mtx_MulV(&pal[*b[k] >> 6], &bp, &pb);
        Mtx_MulV3(&pal[*a[k] >> 6], &bn, &na);
        Mtx_MulV3(&pal[*b[k] >> 6], &bn, &nb);
        pos[2 * i + k] = V_t{wa[k] * pa.x + wb[k] * pb.x, wa[k] * pa.y + wb[k] * pb.y, wa[k] * pa.z + wb[k] * pb.z};
        nrm[2 * i + k] = V_t{wa[k] * na.x + wb[k] * nb.x, wa[k] * na.y + wb[k] * nb.y, wa[k] * na.z + wb[k] * nb.z};
        V_Norm(&nrm[2 * i + k]);
      }
    } else {
      const Skin4Vtx1* v = reinterpret_cast<const Skin4Vtx1*>(data) + i;
      const V_t bp{v->pos[0], v->pos[1], v->pos[2]};
      Mtx_MulV(&pal[v->bone >> 2], &bp, &pos[i]);
    }
  }
}

// The seconds of one trial of 20 frames, a frame's.
template <class F>
double TrialFrame(F frame) {
  const int frames = 20;
  const auto t0 = std::chrono::steady_clock::now();
  for (int f = 0; f < frames; ++f) frame();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / frames;
}

// The best of 7 trials.
template <class F>
double BestFrame(F frame) {
  double best = 1e30;
  for (int trial = 0; trial < 7; ++trial) best = std::min(best, TrialFrame(frame));
  return best;
}

// The best of 7 trials of each, their trials taken in turn.
template <class A, class B>
void BestFramesInTurn(A a, B b, double* bestA, double* bestB) {
  *bestA = *bestB = 1e30;
  for (int trial = 0; trial < 7; ++trial) {
    *bestA = std::min(*bestA, TrialFrame(a));
    *bestB = std::min(*bestB, TrialFrame(b));
  }
}

constexpr double kGoalSkinOverReference = 1.2, kGoalStoredOverHost = 2.0;

// ---- Characters ------------------------------------------------------------------

constexpr u32 kCharacters = 64;
constexpr u32 kTicks = 4800;
constexpr u32 kKeyStep = 160;
constexpr u32 kSkelHash = 0xBE4C0040, kAnimHash = 0xBE4CA040;

s32 BoneType(u32 i) { return (s32)((i * 5) % kSkelBoneTypes); }

vaps::ByteVec RotationTrack(u32 seed) {
  vaps::TrackDesc d;
  d.type = kKeyLinQ14;
  for (u32 t = 0; t <= kTicks; t += kKeyStep) {
    const double a = 0.3 * std::sin(0.001 * t + seed);
    d.keys.push_back({(float)t, {0, std::sin(a), 0, std::cos(a)}});
  }
  vaps::ByteVec out;
  std::string error;
  if (!vaps::BuildTrack(d, &out, &error)) std::printf("track: %s\n", error.c_str());
  return out;
}

// The data set: a 40-bone chain, two animations of 40 rotation tracks and limbs (a
// level with limbs computes its bones).
bool AddCharacterData() {
  vaps::DatasetWriter w;
  for (u32 i = 0; i < 2 * kBones; ++i) w.Section(kSectionAnimTracks).Add(0x7000 + i, RotationTrack(i));
  vaps::Bytes skel;
  skel.U16(kBones).U16(kBones).U8(0).U8(0).Zeros(2).U32(kSkelHash);
  for (u32 i = 0; i < kBones; ++i)
    skel.F32(0)
        .F32(0)
        .F32(0)
        .F32(1)
        .F32(0)
        .F32(0.1f)
        .F32(0)
        .F32(1)
        .F32(1)
        .F32(1)
        .U8(i ? (u8)(i - 1) : 255)
        .U8(0)
        .U16((u16)BoneType(i));
  w.Section(kSectionBones).Add(CrcExact("bench_skel_lod0"), skel.bytes);
  for (u32 a = 0; a < 2; ++a) {
    vaps::Bytes anim;
    anim.Text(a ? "bench_aim" : "bench_run", 64).F32(0).F32(0).U32(kBones).U32(0).U32(0xFFFFFFFF).U32(kAnimHash);
    for (u32 i = 0; i < 64; ++i) anim.U16(i < kBones ? (u16)BoneType(i) : 0);
    for (u32 i = 0; i < kBones; ++i) anim.U32(0xFFFFFFFF).U32(a * kBones + i).U32(0xFFFFFFFF);
    w.Section(kSectionSkelAnims).Add(CrcExact(a ? "bench_aim" : "bench_run"), anim.bytes);
  }
  vaps::Bytes limbs;
  limbs.Zeros(2).U16(1).Zeros(12);
  for (int k = 0; k < 16; ++k) limbs.F32(k % 5 == 0 ? 1.0f : 0.0f);
  limbs.U32(0).U32(0).Zeros(8);
  w.Section(kSectionLimbs).Add(CrcExact("bench_limbs_lod0"), limbs.bytes);
  Dataset* ds = LoadDataset(w.Build());
  if (!ds) return false;
  Dataset_Fixup(ds, nullptr);
  DatabaseEntry* entry = DatabaseEntry_New(0, DB_ENTRY_DATASET, ds, "bench characters");
  if (!entry) return false;
  List_AddTail(&DB_pDB->mpDatabase->loaded, &entry->node);
  return true;
}

// A pose in host order.
struct HostBone {
  Q_t rot;
  V_t pos, scale;
  int parent;
};

// The mask and the bone matrices of one character on host-order poses: what the
// stored-order versions do, without the byte swaps.
void HostPoseWork(HostBone* out, const HostBone* a, const HostBone* b, const float* w, Mtx_t* mtx) {
  for (u32 i = 0; i < kBones; ++i) {
    if (w[i] == 0.0f) {
      out[i] = a[i];
    } else if (w[i] == 1.0f) {
      out[i] = b[i];
    } else {
      Q_t q = b[i].rot;
      Q_MakeClosest(&q, &a[i].rot);
      Q_Slerp(&out[i].rot, &a[i].rot, &q, w[i]);
      out[i].pos = Corvanth::Math::Add(a[i].pos, Corvanth::Math::Scale(Corvanth::Math::Sub(b[i].pos, a[i].pos), w[i]));
      out[i].scale = a[i].scale;
    }
  }
  for (u32 i = 0; i < kBones; ++i) {
    Mtx_t local;
    Mtx_QV(&local, &out[i].rot, &out[i].pos);
    const float sc[3] = {out[i].scale.x, out[i].scale.y, out[i].scale.z};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) local.m[4 * r + c] *= sc[r];
    if (a[i].parent >= 0)
      Anim_MtxMul(&mtx[i], &local, &mtx[a[i].parent]);
    else
      mtx[i] = local;
  }
}

void BenchCharacters() {
  StreamRecords stream;
  AnimTableMgr::Create();
  if (!AddCharacterData()) {
    std::printf("characters: the data set could not be made\n");
    return;
  }
  SkelAnimCache::Create();
  static CharacterBlendMaskDesc mask = {};
  mask.count = (s32)(kBones / 2);
  for (u32 i = 0; i < kBones / 2; ++i) {
    mask.boneTypes[i] = (s16)BoneType(kBones / 2 + i);
    mask.weights[i] = i % 4 == 0 ? 0.5f : 1.0f;
  }
  CharacterDesc desc;
  CharacterDesc_Init(&desc, "bench", "bench_limbs", "bench_skel", 0);
  std::vector<std::unique_ptr<Character>> chars;
  Mtx_t world;
  Corvanth::Math::Identity(&world);
  for (u32 i = 0; i < kCharacters; ++i) {
    chars.push_back(std::make_unique<Character>(&desc, 0, "bench_skel", nullptr, nullptr, 0));
    chars.back()->PlayAnim(CrcExact("bench_run"), CrcExact("bench_aim"), &mask, 0.0f, nullptr, nullptr, 0.0f, 1,
                           nullptr, nullptr);
    chars.back()->Update(&world, 0.013f * (float)i, 1.0f, 0);  // spread over the cycle
  }
  if (!chars[0]->GetMainLeaf()->mpAnim || !chars[0]->GetMaskLeaf()->mpAnim || !chars[0]->GetMasker()->mpWeights ||
      chars[0]->GetLevel(0).boneMtx == nullptr) {
    std::printf("characters: the animations did not reach the blend tree\n");
    return;
  }
  const double frame = BestFrame([&] {
    for (auto& c : chars) c->Update(&world, 1.0f / 60.0f, 1.0f, 0);
  });

  // The pose work of one frame: mask and bone matrices, stored order against host order.
  const Character::Level& L = chars[0]->GetLevel(0);
  const float* weights = AnimTableMgr::GetMask(&mask, L.pose);
  std::vector<Mtx_t> mtx(kBones);
  BoneArray* a = L.temps[0];
  BoneArray* b = L.temps[1];
  std::vector<HostBone> ha(kBones), hb(kBones), ho(kBones);
  for (u32 i = 0; i < kBones; ++i) {
    const SkelBone* s = BoneArray_Bone(a, i);
    ha[i] = hb[i] =
        HostBone{s->rot.get(), s->pos.get(), s->scale.get(), s->parent == kSkelBoneNoParent ? -1 : s->parent};
    hb[i].rot = BoneArray_Bone(b, i)->rot.get();
  }
  double stored, host;
  BestFramesInTurn(
      [&] {
        for (u32 i = 0; i < kCharacters; ++i) {
          BoneArray_Mask(L.pose, a, b, weights);
          BoneArray_MakeMtx(L.pose, 0.0f, mtx.data(), nullptr);
        }
      },
      [&] {
        for (u32 i = 0; i < kCharacters; ++i) HostPoseWork(ho.data(), ha.data(), hb.data(), weights, mtx.data());
      },
      &stored, &host);
  std::printf("\n%-22s %10s %18s %16s %7s\n", "characters", "ms/frame", "pose work, stored", "pose work, host",
              "ratio");
  std::printf("%-22s %10.3f %18.3f %16.3f %7.2f\n", "64 x 40 bones, 60 Hz", frame * 1e3, stored * 1e3, host * 1e3,
              stored / host);
  bench::GoalAtMost("the characters' pose work on the stored poses", kGoalStoredOverHost, "on host-order poses",
                    "the best of 7 trials of 20 frames each, taken in turn", stored / host);
  chars.clear();
  SkelAnimCache::Destroy();
  AnimTableMgr::Destroy();
}

// ---- Animated objects -------------------------------------------------------------

constexpr u32 kObjects = 200;

vaps::ByteVec ObjectTrack(u32 type, u32 seed) {
  vaps::TrackDesc d;
  d.type = type;
  for (u32 t = 0; t <= kTicks; t += 480) {
    const double a = 0.001 * t + seed;
    if (type == kKeyLinV)
      d.keys.push_back({(float)t, {std::sin(a), std::cos(a), 0.1 * a}});
    else if (type == kKeyLinQ)
      d.keys.push_back({(float)t, {0, std::sin(a / 2), 0, std::cos(a / 2)}});
    else if (t % 1440 == 0)
      d.keys.push_back({(float)t, {0, 0, 0, 0x80, 0, 0, 0, 0}});
  }
  vaps::ByteVec out;
  std::string error;
  if (!vaps::BuildTrack(d, &out, &error)) std::printf("track: %s\n", error.c_str());
  return out;
}

void BenchAnimatedObjects() {
  std::vector<vaps::ByteVec> tracks;
  std::vector<std::unique_ptr<AnimCtrl2>> objects;
  for (u32 i = 0; i < kObjects; ++i) {
    for (u32 type : {(u32)kKeyLinV, (u32)kKeyLinQ, (u32)kKeyNote}) tracks.push_back(ObjectTrack(type, i));
  }
  for (u32 i = 0; i < kObjects; ++i) {
    AnimStateRom state = {};
    state.start = 0;
    state.end = (float)kTicks;
    state.looping = 1;
    state.numTracks = 3;
    for (int k = 0; k < 3; ++k) state.tracks[k] = reinterpret_cast<AnimTrack*>(tracks[3 * i + k].data());
    objects.push_back(std::make_unique<AnimCtrl2>(&state, nullptr, nullptr));
    objects.back()->Play(0.0f);
    objects.back()->Update(0.013f * (float)i);  // spread over the interval
  }
  const double frame = BestFrame([&] {
    for (auto& o : objects) o->Update(1.0f / 60.0f);
  });
  std::printf("\n%-22s %10s\n", "animated objects", "ms/frame");
  std::printf("%-22s %10.3f\n", "200 x 3 tracks, 60 Hz", frame * 1e3);
}

// ---- Rag dolls -------------------------------------------------------------------------

void BenchRagDolls() {
  using ragdolltest::Body;
  double bestStep = 1e30, bestMap = 1e30;
  for (int trial = 0; trial < 5; ++trial) {
    HavokPhysics::Create();
    hkBoxShape* floorShape = new hkBoxShape(hkVector4{20, 0.5f, 20, 0}, 0.0f);
    const V_t floorAt = {0, -0.5f, 0};
    hkRigidBody* floor =
        HavokPhysics::CreateRigidBody(floorShape, &floorAt, nullptr, HavokPhysics::GetCollisionFilter(1, 0),
                                      hkMotion::MOTION_FIXED, 1, 0.8f, 0, 0, 0, nullptr, nullptr);
    floorShape->removeReference();
    HavokPhysics::GetWorld()->addEntity(floor);
    floor->removeReference();
    std::vector<std::unique_ptr<Body>> bodies;
    std::vector<std::unique_ptr<RagDoll>> dolls;
    std::vector<Mtx_t> worlds;
    for (int d = 0; d < 4; ++d) {
      bodies.push_back(std::make_unique<Body>());
      bodies.back()->Bend(ragdolltest::kSpine, 0.2f * (float)d);
      Mtx_t w;
      Corvanth::Math::Identity(&w);
      w.m[12] = 1.5f * (float)d, w.m[13] = 0.5f + 0.3f * (float)d;
      worlds.push_back(w);
      Body& b = *bodies.back();
      dolls.push_back(std::make_unique<RagDoll>(nullptr, &w, b.Bind(), b.mtx.data(), b.types, 0, 0, nullptr));
    }
    constexpr int kFrames = 120;
    double step = 0, map = 0;
    for (int f = 0; f < kFrames; ++f) {
      const auto t0 = std::chrono::steady_clock::now();
      HavokPhysics::Update(1.0f / 60.0f);
      const auto t1 = std::chrono::steady_clock::now();
      for (size_t d = 0; d < dolls.size(); ++d) {
        dolls[d]->Update(1.0f / 60.0f);
        dolls[d]->MapToBoneMtx(&worlds[d], bodies[d]->Working(), bodies[d]->mtx.data(), bodies[d]->types, 0.0f);
      }
      const auto t2 = std::chrono::steady_clock::now();
      step += std::chrono::duration<double>(t1 - t0).count();
      map += std::chrono::duration<double>(t2 - t1).count();
    }
    bestStep = std::min(bestStep, step / kFrames);
    bestMap = std::min(bestMap, map / kFrames);
    dolls.clear();
    HavokPhysics::Destroy();
  }
  std::printf("\n%-22s %10s %12s %10s\n", "rag dolls", "step ms", "map-back ms", "ms/frame");
  std::printf("%-22s %10.3f %12.3f %10.3f\n", "4 x 11 bodies, 60 Hz", bestStep * 1e3, bestMap * 1e3,
              (bestStep + bestMap) * 1e3);
}

}  // namespace

int main() {
  OSInit();
  Mem_InitMainHeaps();
  std::vector<Mtx_t> invBind(kBones), bones(kBones);
  for (u32 b = 0; b < kBones; ++b) {
    Mtx_Euler(&bones[b], Rand(), Rand(), Rand());
    bones[b].m[12] = Rand(), bones[b].m[13] = Rand(), bones[b].m[14] = Rand();
    Mtx_Euler(&invBind[b], Rand(), Rand(), Rand());
  }
  std::vector<V_t> pos(kVerts), nrm(kVerts);
  bench::PrintClockProbe("before");
  std::printf("%-8s %12s %14s %14s %7s\n", "format", "Mvertices/s", "ms / 16 skins", "reference ms", "ratio");
  double mostOverReference = 0.0;
  int mostAt = 0;
  for (u8 format : {(u8)3, (u8)4}) {
    std::vector<Skin4*> skins;
    for (u32 p = 0; p < kPersons; ++p) skins.push_back(Skin4_New(MakeSkin(format), invBind.data()));
    double ours, ref;
    BestFramesInTurn(
        [&] {
          for (Skin4* s : skins) Skin4_Xform(s, kBones, bones.data(), pos.data(), nrm.data());
        },
        [&] {
          for (Skin4* s : skins) Reference(s, bones.data(), pos.data(), nrm.data());
        },
        &ours, &ref);
    const double verts = (double)kPersons * kVerts;
    std::printf("%-8d %12.1f %14.3f %14.3f %7.2f\n", format, verts / ours / 1e6, ours * 1e3, ref * 1e3, ref / ours);
    if (ours / ref > mostOverReference) mostOverReference = ours / ref, mostAt = format;
    for (Skin4* s : skins) {
      Mem_Free(const_cast<Skin4Rom*>(s->rom));
      Skin4_Delete(s);
    }
  }
  const std::string what = "the skinning in both formats (most: format " + std::to_string(mostAt) + ")";
  bench::GoalAtMost(what.c_str(), kGoalSkinOverReference, "the same vertex by vertex",
                    "the best of 7 trials of 20 frames each, taken in turn", mostOverReference);
  BenchCharacters();
  BenchAnimatedObjects();
  BenchRagDolls();
  bench::PrintClockProbe("after");
  return 0;
}
