/*
 * Turns a data-set blob into one array per section and then patches the records in place so that
 * they refer to each other. Dataset_NewROM checks the container, its sections and their records
 * before anything is rewritten. Dataset_Fixup comes next and must run only once, since it replaces
 * name CRCs in the records with pointers. Dataset_Fixdown takes the textures back from the
 * renderer and belongs before Dataset_Delete, while the records still exist. Work that needs the
 * renderer goes through gRenderCalls.
 */
#include "resources/dataset.h"

#include <cstring>
#include <initializer_list>

#include "anim/animtrack.h"
#include "anim/cs_skelanim.h"
#include "anim/skin_4.h"
#include "core/qornheap.h"
#include "platform/os/os.h"
#include "platform/os/reportfile.h"
#include "render/mesh3d.h"
#include "render/mesh3d_data.h"
#include "resources/citygrid.h"
#include "resources/havokdata.h"
#include "resources/rominstance.h"
#include "resources/texrom.h"

namespace {

// Empty until Dataset_SetRenderCalls installs a set. Each function is tested before use, so a
// fix-up without a renderer skips those steps.
DatasetRenderCalls gRenderCalls = {};

// ---------------------------------------------------------------------------
// Checks of the records that the fix-up rewrites or walks, and of the collision
// data that the physics layer walks. Each returns null when the record is sound.

const char* CheckMinSize(u32 size, u32 need) { return size < need ? "record cut short" : nullptr; }

const char* CheckSkelAnim(const void* record, u32 size) {
  // The header has to fit before the bone count can be read from it. The count is then limited,
  // and the table size is computed in 64 bits so that the product cannot wrap.
  if (size < sizeof(SkelAnim)) return "skeletal animation cut short";
  const u32 n = SkelAnim_NumAnims(static_cast<const SkelAnim*>(record));
  if (n > kSkelAnimMaxBones) return "too many animated bones";
  if (sizeof(SkelAnim) + (u64)n * sizeof(SkelAnimBoneTracks) > size) return "bone tracks outside the record";
  return nullptr;
}

const char* CheckRecord(s32 section, const void* record, u32 size) {
  switch (section) {
    case kSectionTextures:
      return TexRom_Check(static_cast<const TexRom*>(record), size);
    case kSectionMeshes:
      return CheckMinSize(size, sizeof(Mesh3d));
    case kSectionGrid:
      return GridDefinition_Check(static_cast<const GridDefinition*>(record), size);
    case kSectionCollision:
      return HavokData_Check(record, size);
    case kSectionAnimTracks:
      return AnimTrack_Check(record, size);
    case kSectionBones:
      return BoneArray_Check(record, size);
    case kSectionSkelAnims:
      return CheckSkelAnim(record, size);
    case kSectionLimbs:
      return Limbs_Check(record, size);
    case kSectionInstances:
      return RomInstance_Check(static_cast<const RomInstance*>(record), size);
    case kSectionSkins:
      return Skin4Rom_Check(record, size);
    // Sections without a case pass here. Mesh data is one of them: its resolver is given the
    // record size, and Dataset_FixMesh3d compares that size with the header itself.
    default:
      return nullptr;
  }
}

// Builds the array of one section blob after checking it; null with the reason in
// *why when the blob is bad, null with *why unset when the record cannot be allocated.
VarArray* NewSection(void* blob, u32 size, const char** why) {
  if ((*why = VarArray_Check(blob, size))) return nullptr;
  const u32 type = static_cast<const VarArrayHeader*>(blob)->type;
  // Dataset_NewROM uses this number as an index into the sections array, so it has to be in range
  // before the array is built.
  if (type >= (u32)kDatasetSections) {
    *why = "section number out of range";
    return nullptr;
  }
  VarArray* va = VarArray_NewROM(blob, size, 0);
  if (!va) return nullptr;
  if ((*why = VarArray_CheckRecords(va, size))) {
    VarArray_Delete(va);
    return nullptr;
  }
  for (s32 i = 0; i < va->count; ++i) {
    u32 key, recordSize;
    void* record = VarArray_Element(va, i, &key, &recordSize);
    // One bad record rejects the section, and through *why the whole data set.
    if ((*why = CheckRecord((s32)type, record, recordSize))) {
      OSReport("Dataset: %s: section %u record %08x is bad\n", ReportFile_Name(), type, key);
      VarArray_Delete(va);
      return nullptr;
    }
  }
  return va;
}

// The sections lie inside the container's blob, so the container goes last. The pointers are
// cleared because Dataset_Delete comes through here again after a failed Dataset_NewROM.
void DeleteArrays(Dataset* ds) {
  for (s32 s = 0; s < kDatasetSections; ++s) {
    VarArray_Delete(ds->sections[s]);
    ds->sections[s] = nullptr;
  }
  VarArray_Delete(ds->container);
  ds->container = nullptr;
}

// ---------------------------------------------------------------------------
// Fix-up and fix-down rows. Each gets (record, key, size, data set) and returns 1
// so that the whole section is walked.

int Dataset_RegTex(void* record, u32 key, u32, void*) {
  if (gRenderCalls.addTexRom) gRenderCalls.addTexRom(static_cast<TexRom*>(record), key);
  return 1;
}

int Dataset_FreeTex(void* record, u32 key, u32, void*) {
  if (gRenderCalls.removeTex) gRenderCalls.removeTex(static_cast<TexRom*>(record), key);
  return 1;
}

int Dataset_FixMesh3dData(void* record, u32, u32 size, void*) {
  if (gRenderCalls.mesh3dDataResolve) gRenderCalls.mesh3dDataResolve(static_cast<Mesh3dData*>(record), size);
  return 1;
}

int Dataset_FixMesh3d(void* record, u32 key, u32 size, void* user) {
  Dataset* ds = static_cast<Dataset*>(user);
  Mesh3d* mesh = static_cast<Mesh3d*>(record);
  if (gRenderCalls.mesh3dSetPtrs) gRenderCalls.mesh3dSetPtrs(mesh);
  // The mesh-data field holds the mesh data's name CRC until here.
  VarArray* meshData = ds->sections[kSectionMeshData];
  u32 dataSize = 0;
  // Only this data set's own mesh data is searched; a CRC without a match leaves the mesh with a
  // null pointer.
  void* data = meshData ? VarArray_Find(meshData, mesh->meshData.addr(), &dataSize) : nullptr;
  // Drawing reads the colour sets by the mesh data's vertex count: a mesh whose sets do not
  // fit keeps no mesh data and draws nothing.
  if (data && dataSize >= sizeof(Mesh3dData)) {
    if (const char* why = Mesh3d_CheckColourSets(mesh, size, static_cast<Mesh3dData*>(data)->numVerts)) {
      OSReport("Dataset: %s: mesh %08x is bad (%s), not drawn\n", ReportFile_Name(), key, why);
      data = nullptr;
    }
  }
  // The CRC is overwritten here, so a second fix-up would search for an address instead of a name.
  mesh->meshData = static_cast<Mesh3dData*>(data);
  if (data && gRenderCalls.mesh3dSetPtrsMeshData) gRenderCalls.mesh3dSetPtrsMeshData(mesh);
  return 1;
}

void FixInstanceEntry(RomEntry* e, void* user) {
  Dataset* ds = static_cast<Dataset*>(user);
  const u32 tag = e->tag;
  // Entries with a higher tag, or with a length below 3, carry no reference to resolve and keep
  // their words.
  if (tag > kRomEntryCollision || (u32)e->length < 3) return;
  // The first word behind the entry header holds a CRC. The collision tag looks it up among the
  // collision records, lower tags among the meshes, and the word then receives the guest form of
  // the address found.
  be_u32* word0 = reinterpret_cast<be_u32*>(e + 1);
  void* found =
      tag == kRomEntryCollision ? Dataset_GetICS(ds, *word0) : static_cast<void*>(Dataset_GetMesh3d(ds, *word0));
  *word0 = toGuest(found);
}

int Dataset_FixInstance(void* record, u32, u32, void* user) {
  RomInstance* ri = static_cast<RomInstance*>(record);
  RomInstance_SetEntryPointers(ri);
  RomInstance_ForEachEntry(ri, FixInstanceEntry, user);
  return 1;
}

int Dataset_FixAnimTracks(void* record, u32, u32, void*) {
  AnimTrack_Prepare(static_cast<AnimTrack*>(record), 0.0f, 0.0f);
  return 1;
}

int Dataset_FixSkin4Rom(void* record, u32, u32, void*) {
  Skin4Rom_FixPtrs(static_cast<Skin4Rom*>(record));
  return 1;
}

// Bone records need no patching, so the row changes nothing.
int Dataset_FixBones(void*, u32, u32, void*) { return 1; }

// A track stored as an element index of section 9; null for none or out of range.
const AnimTrack* TrackOf(const Dataset* ds, u32 index) {
  const VarArray* tracks = ds->sections[kSectionAnimTracks];
  if (index == kSkelAnimNoTrack || !tracks) return nullptr;
  return static_cast<const AnimTrack*>(VarArray_Element(tracks, (s32)index, nullptr, nullptr));
}

int Dataset_FixBoneAnims(void* record, u32, u32, void* user) {
  const Dataset* ds = static_cast<const Dataset*>(user);
  SkelAnim* anim = static_cast<SkelAnim*>(record);
  // The index is read from the record before the track found for it is stored, here and for each
  // bone below.
  SkelAnim_SetNotetrack(anim, TrackOf(ds, SkelAnim_NotetrackOffset(anim)));
  // CheckSkelAnim has already made sure that this many bone tracks fit in the record.
  const u32 n = SkelAnim_NumAnims(anim);
  for (u32 i = 0; i < n; ++i) {
    SkelAnim_SetPosAnim(anim, i, TrackOf(ds, SkelAnim_PosAnimOffset(anim, i)));
    SkelAnim_SetRotAnim(anim, i, TrackOf(ds, SkelAnim_RotAnimOffset(anim, i)));
    SkelAnim_SetScaleAnim(anim, i, TrackOf(ds, SkelAnim_ScaleAnimOffset(anim, i)));
  }
  // Comes last, when the tracks of all bones are in place.
  SkelAnim_UpdateInterval(anim);
  return 1;
}

int Dataset_FixGrid(void* record, u32, u32, void*) {
  GridDefinition_SetPointers(static_cast<GridDefinition*>(record));
  return 1;
}

struct FixRow {
  s32 section;
  VarArrayCallFn fn;
};

// Rows run from top to bottom: mesh data is resolved before the meshes that link to it, and tracks
// are prepared before the skeletal animations that point to them.
const FixRow kFixup[] = {
    {kSectionTextures, Dataset_RegTex},
    {kSectionMeshData, Dataset_FixMesh3dData},
    {kSectionMeshes, Dataset_FixMesh3d},
    {kSectionInstances, Dataset_FixInstance},
    {kSectionAnimTracks, Dataset_FixAnimTracks},
    {kSectionSkins, Dataset_FixSkin4Rom},
    {kSectionBones, Dataset_FixBones},
    {kSectionSkelAnims, Dataset_FixBoneAnims},
    {kSectionGrid, Dataset_FixGrid},
};

// Textures are registered with the renderer under their key, so they have to be taken out again
// before the blob goes.
const FixRow kFixdown[] = {{kSectionTextures, Dataset_FreeTex}};

// Sections that the data set lacks are skipped. The data set itself is the user pointer, through
// which a row reaches the other sections.
template <size_t N>
void RunRows(Dataset* ds, const FixRow (&rows)[N]) {
  for (const FixRow& row : rows)
    if (VarArray* va = ds->sections[row.section]) VarArray_Call(va, row.fn, ds);
}

}  // namespace

// Loads four bytes in big-endian order, so the caller must have at least that many.
bool Data_isDataset(const void* data) { return be_load<u32>(data) == kVarArrayMagic; }

Dataset* Dataset_New() {
  Dataset* ds = static_cast<Dataset*>(_Mem_Alloc(sizeof(Dataset)));
  // Dataset_Delete relies on the zeroes: a null node.next means not linked in a list, and null
  // arrays mean nothing loaded yet.
  if (ds) std::memset(static_cast<void*>(ds), 0, sizeof(Dataset));
  return ds;
}

int Dataset_NewROM(Dataset* ds, void* blob, u32 size) {
  const char* why = VarArray_Check(blob, size);
  VarArray* container = why ? nullptr : VarArray_NewROM(blob, size, 0);
  if (container) why = VarArray_CheckRecords(container, size);
  // Two failures meet here: a bad blob, which is reported with its reason, and a failed
  // allocation, which leaves why null and prints nothing.
  if (!container || why) {
    if (why) OSReport("Dataset_NewROM: %s: bad data set (%s), not used\n", ReportFile_Name(), why);
    VarArray_Delete(container);
    return 0;
  }
  ds->container = container;
  for (s32 i = 0; i < container->count; ++i) {
    u32 key, sectionSize;
    void* section = VarArray_Element(container, i, &key, &sectionSize);
    VarArray* va = NewSection(section, sectionSize, &why);
    if (why) {
      OSReport("Dataset_NewROM: %s: bad section %08x (%s), data set not used\n", ReportFile_Name(), key, why);
      DeleteArrays(ds);
      return 0;
    }
    if (!va) continue;  // out of memory: left out, its records are not findable
    // When two sections carry the same number, the later one replaces the earlier.
    VarArray_Delete(ds->sections[va->type]);
    ds->sections[va->type] = va;
  }
  // Set only after all sections have been gone through. On the failure paths above the blob
  // therefore stays with the caller, and LoadDataset frees it.
  container->flags |= kVarArrayOwnsBlob;
  return 1;
}

void Dataset_Delete(Dataset* ds) {
  if (!ds) return;
  // Only a data set that is linked in a list has a successor to unlink from.
  if (ds->node.next) Node_Remove(&ds->node);
  DeleteArrays(ds);
  Mem_Free(ds);
}

void* Dataset_Find(Dataset* ds, s32 section, u32 key) {
  // A section that is out of range or not loaded counts as not found.
  if (section < 0 || section >= kDatasetSections || !ds->sections[section]) return nullptr;
  return VarArray_Find(ds->sections[section], key, nullptr);
}

s32 Dataset_FindAll(Dataset* ds, s32 section, u32 key, s32 max, void** out) {
  if (section < 0 || section >= kDatasetSections || !ds->sections[section]) return 0;
  return VarArray_FindAll(ds->sections[section], key, max, out, nullptr);
}

Mesh3d* Dataset_GetMesh3d(Dataset* ds, u32 crc) { return static_cast<Mesh3d*>(Dataset_Find(ds, kSectionMeshes, crc)); }

void* Dataset_GetICS(Dataset* ds, u32 crc) { return Dataset_Find(ds, kSectionCollision, crc); }

void Dataset_GenName(char* out, u32 outSize, const char* a, const char* b, const char* c) {
  // Without room for even the terminator, nothing is written.
  if (outSize == 0) return;
  u32 n = 0;
  // Joins the parts in order, passing over null ones, and stops one short of the size: with
  // outSize 8, "ab", "cde" and "fgh" give "abcdefg".
  for (const char* part : {a, b, c})
    for (const char* p = part; p && *p && n + 1 < outSize; ++p) out[n++] = *p;
  out[n] = 0;
}

void Dataset_Fixup(Dataset* ds, void*) { RunRows(ds, kFixup); }

void Dataset_Fixdown(Dataset* ds, void*) { RunRows(ds, kFixdown); }

// The set is copied, so the caller's record need not outlive the call. Null returns to the empty
// set.
void Dataset_SetRenderCalls(const DatasetRenderCalls* calls) { gRenderCalls = calls ? *calls : DatasetRenderCalls{}; }
