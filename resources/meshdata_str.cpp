/*
 * Makes a mesh data block usable once the textures it names are. Resolve has the renderer check
 * the block, then TakeTextures asks for each texture by name and hangs TextureResolveCallBack on
 * those not ready yet; the call that finds none outstanding marks the block ready and tells the
 * waiting meshes. Suspending releases the textures and resuming takes them again. The flags
 * kResolved and kReady together say whether callbacks may be outstanding, so the order in which
 * they change matters.
 */
#include "resources/meshdata_str.h"

#include <cstring>

#include "core/guest.h"
#include "platform/os/os.h"
#include "render/mesh3d_data.h"
#include "resources/streamreaders.h"
#include "resources/texromstr.h"

namespace {

constexpr u32 kHasAnimTextures = 0x40;  // first word of the block

}  // namespace

Mesh3dDataStr::Mesh3dDataStr(unsigned crc, int cityData, unsigned priority)
    : StreamDataEntry(crc, kStreamMesh3dData, cityData, priority),
      mNumTextures(0),
      mNumAnimTextures(0),
      mpTextures(),
      mpAnimTextures() {}

Mesh3dDataStr* Mesh3dDataStr::Create(unsigned crc, int cityData, unsigned priority) {
  if (StreamDataEntry* found = Share(crc, kStreamMesh3dData, cityData)) return static_cast<Mesh3dDataStr*>(found);
  Mesh3dDataStr* e = static_cast<Mesh3dDataStr*>(Keep(new Mesh3dDataStr(crc, cityData, priority)));
  // No textures are taken for a data set's block, so both counts stay 0 and there is nothing to
  // release later.
  if (e && e->Is(kFromDataset)) e->SetFlags(kLoaded | kResolved | kReady);
  return e;
}

Mesh3dDataStr::~Mesh3dDataStr() {
  // After a suspend the textures are gone but kReady can still be set, so a second DeleteData
  // would remove the texture animation twice.
  if (!Is(kSuspended)) DeleteData();
}

int Mesh3dDataStr::TakeTextures() {
  const StreamReaderRenderCalls& r = StreamReaders_RenderCalls();
  ::Mesh3dData* data = Mesh3dData();
  u32 names[kMaxTextures] = {};
  u32 animNames[kMaxAnimTextures] = {};
  int n = r.mesh3dDataGetTexNames ? r.mesh3dDataGetTexNames(data, kMaxTextures, names) : 0;
  if (data->numGroups > kMaxTextures)
    OSReport("Mesh3dDataStr: %08x has %u groups, the textures of the first %d are used\n", mCrc, (u32)data->numGroups,
             kMaxTextures);
  int na = r.mesh3dDataGetTexAnimIDs ? r.mesh3dDataGetTexAnimIDs(data, animNames, kMaxAnimTextures) : 0;
  // The count returned can exceed the room given, so it is cut before it serves as an array bound.
  if (na > kMaxAnimTextures) {
    OSReport("Mesh3dDataStr: %08x has %d animation textures, the first %d are used\n", mCrc, na, kMaxAnimTextures);
    na = kMaxAnimTextures;
  }
  mNumTextures = (u16)(n < 0 ? 0 : n);
  mNumAnimTextures = (u16)(na < 0 ? 0 : na);

  int pending = 0;
  const unsigned key = toGuest(this);
  auto take = [&](u32 name) -> TexRomStr* {
    // A name of 0 leaves its slot empty instead of closing the gap, so slots keep the numbering of
    // the names: A, 0, B fill slots 0 and 2.
    if (name == 0) return nullptr;
    TexRomStr* t = TexRomStr::Create(name, 0, mPriority);
    if (t && !t->Is(kReady)) {
      t->AddReadyCallback(TextureResolveCallBack, this, key);
      pending = 1;
    }
    return t;
  };
  for (int i = 0; i < kMaxTextures; ++i) mpTextures[i] = i < mNumTextures ? take(names[i]) : nullptr;
  for (int i = 0; i < kMaxAnimTextures; ++i) mpAnimTextures[i] = i < mNumAnimTextures ? take(animNames[i]) : nullptr;
  if (mNumAnimTextures) data->flags |= kHasAnimTextures;
  return pending;
}

void Mesh3dDataStr::Resolve(int reloaded) {
  const StreamReaderRenderCalls& r = StreamReaders_RenderCalls();
  ::Mesh3dData* data = Mesh3dData();
  if (reloaded) {
    if (!Is(kResolved)) return;
    // The bytes were read again, so the renderer has to resolve them anew and the animation flag
    // set by TakeTextures must be put back; the texture references are kept.
    if (r.mesh3dDataResolve) r.mesh3dDataResolve(data, mSize);
    TextureResolveCallBack(kStreamReloadedEntry, this);
    if (mNumAnimTextures) data->flags |= kHasAnimTextures;
    return;
  }
  if (!data || Is(kFromDataset)) return;  // a data set's block is fixed and ready
  if (mSize < sizeof(::Mesh3dData)) {
    OSReport("Mesh3dDataStr: mesh data %08x is cut short (%u bytes), not used\n", mCrc, mSize);
    return;
  }
  // A bad block is named by the renderer's check.
  if (r.mesh3dDataResolve && !r.mesh3dDataResolve(data, mSize)) {
    OSReport("Mesh3dDataStr: mesh data %08x not used\n", mCrc);
    return;
  }
  const int pending = TakeTextures();
  SetFlags(kResolved);
  if (!pending) TextureResolveCallBack(nullptr, this);
}

// Empty slots are passed over, so a group with no texture, or one whose texture was not found,
// does not hold the block back.
bool Mesh3dDataStr::TexturesReady() const {
  for (int i = 0; i < mNumTextures; ++i)
    if (mpTextures[i] && !mpTextures[i]->Is(kReady)) return false;
  for (int i = 0; i < mNumAnimTextures; ++i)
    if (mpAnimTextures[i] && !mpAnimTextures[i]->Is(kReady)) return false;
  return true;
}

void Mesh3dDataStr::TextureResolveCallBack(StreamDataEntry* entry, void* user) {
  Mesh3dDataStr* self = static_cast<Mesh3dDataStr*>(user);
  if (!self->TexturesReady()) return;
  // Two groups naming one texture call back twice: the block is ready once.
  if (entry != kStreamReloadedEntry && self->Is(kReady)) return;
  const StreamReaderRenderCalls& r = StreamReaders_RenderCalls();
  if (entry != kStreamReloadedEntry && self->mNumAnimTextures && r.texAnimAdd) r.texAnimAdd(self->Mesh3dData());
  self->SetFlags(kReady);
  self->OnObjectReadyToUse();
}

void Mesh3dDataStr::DeleteData() {
  const StreamReaderRenderCalls& r = StreamReaders_RenderCalls();
  if (mNumAnimTextures && Is(kReady) && r.texAnimRemove) r.texAnimRemove(Mesh3dData());
  // Callbacks can be outstanding only between resolved and ready; they are withdrawn before each
  // reference is dropped, so that no texture calls a block that is gone.
  const bool waiting = Is(kResolved) && !Is(kReady);
  const unsigned key = toGuest(this);
  auto release = [&](TexRomStr*& t) {
    if (!t) return;
    if (waiting) t->DeleteResolveCallback(key);
    t->Delete(0);
    t = nullptr;
  };
  for (TexRomStr*& t : mpTextures) release(t);
  for (TexRomStr*& t : mpAnimTextures) release(t);
}

void Mesh3dDataStr::OnSuspend() { DeleteData(); }

void Mesh3dDataStr::OnResume() {
  if (Is(kFromDataset)) return;
  // The released textures may have died meanwhile: they are asked for again by name.
  ClearFlags(kReady);
  // With kReady cleared, the callback runs its full course again and registers the texture
  // animation that DeleteData removed.
  if (!TakeTextures()) TextureResolveCallBack(nullptr, this);
}

int Mesh3dDataStr::ForceResolveTextures(TexRomStr* t, int group) {
  const StreamReaderRenderCalls& r = StreamReaders_RenderCalls();
  if (t) {
    if (!t->Is(kResolved)) return 0;
    if (r.mesh3dDataSetTexID) r.mesh3dDataSetTexID(Mesh3dData(), t->GetCrc(), group);
    return 1;
  }
  // Entries that are resolved but not yet ready count too; animation textures are left alone.
  for (int i = 0; i < mNumTextures; ++i) {
    TexRomStr* e = mpTextures[i];
    if (e && e->Is(kResolved) && r.mesh3dDataSetTex) r.mesh3dDataSetTex(Mesh3dData(), i, e->GetCrc());
  }
  return 1;
}
