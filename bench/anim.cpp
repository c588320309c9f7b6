// Skinning benchmark, one core: Skin4_Xform over the skins of 16 near persons per frame
// (40 bones each, 2,000 vertices each) in the two-bone format with normals (3) and the
// one-bone format without (4). Each row gives the vertices per second, the time of one
// frame of 16 skins and, beside it, the same work done vertex by vertex through the
// engine's general matrix routines (Mtx_MulV, Mtx_MulV3, V_Norm), measured in the same
// run, with the ratio of the two.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "anim/skin_4.h"
#include "core/qornheap.h"
#include "platform/os/os.h"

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

template <class F>
double BestFrame(F frame) {
  double best = 1e30;
  for (int trial = 0; trial < 7; ++trial) {
    const int frames = 20;
    const auto t0 = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; ++f) frame();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / frames;
    best = std::min(best, s);
  }
  return best;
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
  std::printf("%-8s %12s %14s %14s %7s\n", "format", "Mvertices/s", "ms / 16 skins", "reference ms", "ratio");
  for (u8 format : {(u8)3, (u8)4}) {
    std::vector<Skin4*> skins;
    for (u32 p = 0; p < kPersons; ++p) skins.push_back(Skin4_New(MakeSkin(format), invBind.data()));
    const double ours = BestFrame([&] {
      for (Skin4* s : skins) Skin4_Xform(s, kBones, bones.data(), pos.data(), nrm.data());
    });
    const double ref = BestFrame([&] {
      for (Skin4* s : skins) Reference(s, bones.data(), pos.data(), nrm.data());
    });
    const double verts = (double)kPersons * kVerts;
    std::printf("%-8d %12.1f %14.3f %14.3f %7.2f\n", format, verts / ours / 1e6, ours * 1e3, ref * 1e3, ref / ours);
    for (Skin4* s : skins) {
      Mem_Free(const_cast<Skin4Rom*>(s->rom));
      Skin4_Delete(s);
    }
  }
  return 0;
}
