/*
 * Keeps a hash table from a mesh data block's address to the block and, on each world update,
 * passes the frame time to every entry. Create has to come first: without the manager or its table
 * the other calls do nothing and the count reads 0.
 */
#include "render/texanimmgr.h"

#include "core/guest.h"
#include "core/hashfixed.h"
#include "core/qorndbg.h"
#include "render/mesh3d_data.h"

TexAnimMgr* TexAnimMgr::mpMgr = nullptr;

void TexAnimMgr::Create() {
  if (mpMgr) return;
  mpMgr = new TexAnimMgr;
  mpMgr->mpTable = HashFixed_New(kBuckets, kMaxBlocks);
}

void TexAnimMgr::Destroy() {
  if (!mpMgr) return;
  if (mpMgr->mpTable) HashFixed_Delete(mpMgr->mpTable);
  delete mpMgr;
  mpMgr = nullptr;
}

void TexAnimMgr::Add(Mesh3dData* data) {
  if (!mpMgr || !mpMgr->mpTable || !data) return;
  HashFixed* table = mpMgr->mpTable;
  const u32 key = toGuest(data);
  if (HashFixed_Find(table, key)) return;
  HashFixed_Insert(table, key, data);
  // The insert's own result is not used; a second lookup tells whether the block went in.
  if (!HashFixed_Find(table, key))
    DbgPrintf("TexAnimMgr: table full (%u blocks), mesh data %08x not animated\n", kMaxBlocks, key);
}

void TexAnimMgr::Remove(Mesh3dData* data) {
  if (!mpMgr || !mpMgr->mpTable || !data) return;
  HashFixed_Remove(mpMgr->mpTable, toGuest(data));
}

void TexAnimMgr::Update(float dt) {
  if (!mpMgr || !mpMgr->mpTable) return;
  // The callback captures nothing, so dt reaches it by address through the user argument.
  HashFixed_Call(
      mpMgr->mpTable,
      [](HashFixed*, u32, void* value, void* user) {
        Mesh3dData_Update(static_cast<Mesh3dData*>(value), *static_cast<const float*>(user));
      },
      &dt);
}

unsigned TexAnimMgr::NumBlocks() { return mpMgr && mpMgr->mpTable ? HashFixed_NumEntries(mpMgr->mpTable) : 0; }
