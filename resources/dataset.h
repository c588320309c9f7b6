// Data sets: a loaded ".wii" blob whose records are themselves record arrays (the
// sections), collected by section number and used in place. A fix-up pass turns the
// names and indices stored in the records into addresses once the blob is loaded.
#pragma once
#include "core/node.h"
#include "core/types.h"
#include "resources/vararray.h"

struct Mesh3d;
struct Mesh3dData;
struct TexRom;

constexpr s32 kDatasetSections = 25;

// Section numbers with a reader in the engine.
enum : s32 {
  kSectionTextures = 0,
  kSectionMeshes = 3,
  kSectionMeshData = 4,
  kSectionGrid = 5,
  kSectionCollision = 6,
  kSectionCars = 7,
  kSectionAnimTracks = 9,
  kSectionBones = 12,
  kSectionSkelAnims = 13,
  kSectionInstances = 14,
  kSectionCallbackOnly = 15,
  kSectionLimbs = 17,
  kSectionSkins = 22,
};

struct Dataset {
  Node_t node;
  VarArray* container;                   // the blob's own array; owns the blob
  VarArray* sections[kDatasetSections];  // by section number; null when absent
};

bool Data_isDataset(const void* data);
Dataset* Dataset_New();
// Lays the data set over a blob of `size` bytes. Every header, index, record range
// and section number is checked first, and so are the records that the fix-up
// rewrites or walks; a bad blob gets a console line, nothing is built and 0 is
// returned, and the blob stays the caller's. On success the data set owns the blob.
int Dataset_NewROM(Dataset* ds, void* blob, u32 size);
void Dataset_Delete(Dataset* ds);

void* Dataset_Find(Dataset* ds, s32 section, u32 key);
s32 Dataset_FindAll(Dataset* ds, s32 section, u32 key, s32 max, void** out);
Mesh3d* Dataset_GetMesh3d(Dataset* ds, u32 crc);
void* Dataset_GetICS(Dataset* ds, u32 crc);
// out = a, b and c joined, cut to fit `outSize` bytes with the terminator.
void Dataset_GenName(char* out, u32 outSize, const char* a, const char* b, const char* c);

void Dataset_Fixup(Dataset* ds, void* user);
void Dataset_Fixdown(Dataset* ds, void* user);

// The renderer lies above the data sets: it hands its texture and mesh functions to
// the fix-up when it opens. Calls not installed are skipped.
struct DatasetRenderCalls {
  void (*addTexRom)(TexRom* t, u32 name);
  void (*removeTex)(TexRom* t, u32 name);
  bool (*mesh3dDataResolve)(Mesh3dData* data, u32 size);
  void (*mesh3dSetPtrs)(Mesh3d* mesh);
  void (*mesh3dSetPtrsMeshData)(Mesh3d* mesh);
};
// Copies the table; null removes every call.
void Dataset_SetRenderCalls(const DatasetRenderCalls* calls);
