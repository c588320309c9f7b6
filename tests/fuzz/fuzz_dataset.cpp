// Data-set loading, index lookup and fix-up over arbitrary bytes: the input is laid
// over as a data set and as a single record array, and every record that loading
// accepted is read through its accessors.
#include <cstring>
#include <initializer_list>

#include "anim/cs_skelanim.h"
#include "core/qornheap.h"
#include "platform/os/os.h"
#include "render/mesh3d_data.h"
#include "resources/citygrid.h"
#include "resources/dataset.h"
#include "resources/havokdata.h"
#include "resources/rominstance.h"
#include "resources/texrom.h"

namespace {

// Volatile, so the reads folded into it count as observable and the compiler cannot drop them.
volatile u32 gSink;

// Reads one byte at a time, so a range that runs outside its buffer is met at the exact byte and p
// needs no alignment.
void Touch(const void* p, u32 n) {
  const u8* b = static_cast<const u8*>(p);
  for (u32 i = 0; i < n; ++i) gSink = gSink + b[i];
}

const DatasetRenderCalls kCalls = {
    [](TexRom* t, u32) { Touch(TexRom_MipMapImage(t, 0), TexRom_MipMapSizeofLevel(t, 0)); },
    [](TexRom* t, u32) { Touch(t, sizeof(TexRom)); },
    Mesh3dData_Resolve,
    [](Mesh3d*) {},
    [](Mesh3d*) {},
};

// Walks the meshes in order. Each starts with a kind word and its header follows directly, hence
// kind + 1. The next kind word is found from the current header, so each branch has to step with
// its own header type.
void ReadHavok(void* blob) {
  HavokDataHeader* h = HavokData_GetHeader(blob);
  be_u32* kind = HavokData_GetFirstMesh(h);
  for (u32 m = 0; m < h->numMeshes; ++m) {
    if (*kind == kHavokMeshSoup) {
      auto* soup = reinterpret_cast<HavokDataSoupHeader*>(kind + 1);
      for (u32 t = 0; t < soup->numTris; ++t) {
        be_u16* tri = HavokDataSoup_GetTri(soup, t);
        // A triangle is three 16-bit vertex indices, and each vertex is read as 12 bytes.
        for (int k = 0; k < 3; ++k) Touch(HavokDataSoup_GetVert(soup, tri[k]), 12);
      }
      Touch(HavokDataSoup_GetMOPPCode(soup), soup->moppSize);
      kind = HavokData_GetNextMesh(soup);
    } else {
      auto* hull = reinterpret_cast<HavokDataHullHeader*>(kind + 1);
      for (u32 g = 0; g < hull->numFourVerts; ++g) Touch(HavokDataHull_GetFourVert(hull, g), 48);
      for (u32 p = 0; p < hull->numPlanes; ++p) Touch(HavokDataHull_GetPlane(hull, p), 16);
      kind = HavokData_GetNextMesh(hull);
    }
  }
}

// A list is a count word followed by that many words: a count of 3 touches 4 + 4 * 3 = 16 bytes.
// Null means the record has no such list.
void ReadList(const be_u32* list) {
  if (list) Touch(list, 4 + 4 * (u32)list[0]);
}

// Runs for records of every section, so the mesh and ICS lookups also get keys that belong to
// other sections. Adding the results to the sink uses them without following the pointers.
int ReadRecord(void* record, u32 key, u32 size, void* user) {
  Dataset* ds = static_cast<Dataset*>(user);
  Touch(record, size);
  gSink = gSink + toGuest(Dataset_Find(ds, kSectionMeshes, key)) + toGuest(Dataset_GetICS(ds, key));
  return 1;
}

// The section index arrives through user and alone decides which type the record is cast to, so it
// must be that of the array being walked.
int ReadTyped(void* record, u32 key, u32, void* user) {
  const s32 section = *static_cast<s32*>(user);
  switch (section) {
    case kSectionInstances: {
      auto* ri = static_cast<RomInstance*>(record);
      gSink = gSink + RomInstance_MeshName(ri) + RomInstance_IcsName(ri);
      ReadList(RomInstance_Children(ri));
      ReadList(RomInstance_LightMeshes(ri));
      ReadList(RomInstance_ReflectionMeshes(ri));
      if (be_u32* cell = RomInstance_CellInfo(ri)) Touch(cell, 8);
      gSink = gSink + (RomInstance_Components(ri) != nullptr) + (RomInstance_Camera(ri) != nullptr);
      break;
    }
    case kSectionGrid:
      gSink = gSink + toGuest(GridDefinition_FindInstanceIndex(static_cast<GridDefinition*>(record), key));
      break;
    case kSectionCollision:
      ReadHavok(record);
      break;
    case kSectionTextures:
      Touch(TexRom_MipMapImage(static_cast<TexRom*>(record), 0),
            TexRom_MipMapSizeofLevel(static_cast<TexRom*>(record), 0));
      break;
    case kSectionSkelAnims: {
      auto* anim = static_cast<SkelAnim*>(record);
      for (u32 i = 0; i < SkelAnim_NumAnims(anim); ++i)
        for (const AnimTrack* t : {SkelAnim_PosAnim(anim, i), SkelAnim_RotAnim(anim, i), SkelAnim_ScaleAnim(anim, i)})
          if (t) Touch(t, AnimTrack_Sizeof(t));
      break;
    }
    default:
      break;
  }
  return 1;
}

// The order matters: raw bytes and key lookups first, then the fix-up, then the typed accessors on
// fixed-up records, and the fix-down last.
void ExerciseDataset(Dataset* ds) {
  for (s32 s = 0; s < kDatasetSections; ++s) {
    VarArray* va = ds->sections[s];
    if (!va) continue;
    VarArray_Call(va, ReadRecord, ds);
    void* out[8];
    u32 index[8];
    for (s32 i = 0; i < va->count; ++i) {
      u32 key;
      VarArray_Element(va, i, &key, nullptr);
      // The key comes from the array itself, so there is a match to find. The limit of 8 is the
      // size of both out and index.
      VarArray_FindAll(va, key, 8, out, index);
      s32 next = i;
      VarArray_FindNext(va, &next, key, nullptr);
    }
  }
  Dataset_Fixup(ds, nullptr);
  for (s32 s = 0; s < kDatasetSections; ++s)
    if (ds->sections[s]) VarArray_Call(ds->sections[s], ReadTyped, &s);
  Dataset_Fixdown(ds, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    OSInit();
    Mem_InitMainHeaps();
    OSSetReportQuiet(true);
    Dataset_SetRenderCalls(&kCalls);
    return true;
  }();
  (void)ready;
  // Inputs over 1 MiB are skipped, which also keeps the casts of size to u32 exact.
  if (size > (1u << 20)) return 0;

  // The alignment is a power of two, so 7 asks for 128 bytes. Empty input still gets a one-byte
  // block.
  u8* blob = static_cast<u8*>(_Mem_AllocAlign(size ? (u32)size : 1, 7));
  if (!blob) return 0;
  if (size) std::memcpy(blob, data, size);
  Dataset* ds = Dataset_New();
  if (Dataset_NewROM(ds, blob, (u32)size)) {
    ExerciseDataset(ds);
  } else {
    // A refused blob still belongs to this function. An accepted one goes with the data set, so
    // freeing it here too would be a double free.
    Mem_Free(blob);
  }
  Dataset_Delete(ds);

  // The same bytes as one array whose data area need not be there (a stream index).
  blob = static_cast<u8*>(_Mem_AllocAlign(size ? (u32)size : 1, 7));
  if (!blob) return 0;
  // Copied afresh from the input, since the first blob has been handed over and may have been
  // changed by the fix-up.
  if (size) std::memcpy(blob, data, size);
  if (VarArray* va = VarArray_NewROM(blob, (u32)size, 1)) {
    void* out[8];
    for (s32 i = 0; i < va->count; ++i) {
      u32 key, recordSize;
      VarArray_Element(va, i, &key, &recordSize);
      VarArray_Find(va, key, &recordSize);
      // Flipping the low bit asks for a neighbouring key, 7 for 6, which is often absent. No index
      // array is passed this time.
      VarArray_FindAll(va, key ^ 1, 8, out, nullptr);
    }
    VarArray_Delete(va);
  } else {
    Mem_Free(blob);
  }
  return 0;
}
