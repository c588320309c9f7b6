/*
 * Turns a loaded mesh record into something that can be culled and drawn. Resolve checks the
 * record, takes a reference on the shared mesh-data entry named in its meshData field, and leaves
 * MeshDataResolveCallBack to store the block's address there and mark the mesh ready once that
 * entry is ready. Suspending gives the reference back, and resuming asks for it again by the name
 * kept in mMeshDataCrc. Drawing goes through the function table from StreamReaders_RenderCalls,
 * whose members may be null and are tested before use.
 */
#include "resources/mesh3dstr.h"

#include <algorithm>
#include <cmath>

#include "core/guest.h"
#include "core/qornfrustum.h"
#include "platform/os/os.h"
#include "render/mesh3d.h"
#include "render/mesh3d_data.h"
#include "resources/meshdata_str.h"
#include "resources/rominstance.h"
#include "resources/streamreaders.h"

namespace {

// The radius grows by the longest of the matrix's three rows, compared as squares so that one root
// is enough: rows of length 1, 2 and 3 give 1, 4 and 9, and the radius is tripled. Without
// scaleRadius only the centre is transformed.
void BoundingSphere(const Mesh3dData* d, const Mtx_t* m, bool scaleRadius, Sphere* out) {
  const V_t centre = {d->sphere[0], d->sphere[1], d->sphere[2]};
  Mtx_MulV(m, &centre, &out->centre);
  float r = d->sphere[3];
  if (scaleRadius) {
    const float* a = m->m;
    const float l0 = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
    const float l1 = a[4] * a[4] + a[5] * a[5] + a[6] * a[6];
    const float l2 = a[8] * a[8] + a[9] * a[9] + a[10] * a[10];
    r *= std::sqrt(std::max(l0, std::max(l1, l2)));
  }
  out->radius = r;
}

// Each axis takes four floats, direction then extent, and the centre follows at 12; axis 1 is read
// from 4 to 6, with its extent at 7.
void Box(const Mesh3dData* d, const Mtx_t* m, OBB* out) {
  OBB box;
  for (int i = 0; i < 3; ++i) {
    box.axis[i].dir = {d->box[4 * i], d->box[4 * i + 1], d->box[4 * i + 2]};
    box.axis[i].extent = d->box[4 * i + 3];
  }
  box.centre = {d->box[12], d->box[13], d->box[14]};
  OBB_Transform(out, &box, m);
}

}  // namespace

Mesh3dStr::Mesh3dStr(unsigned crc, int cityData, unsigned priority)
    : StreamDataEntry(crc, kStreamMesh3d, cityData, priority), mpMeshData(nullptr), mMeshDataCrc(0) {}

Mesh3dStr* Mesh3dStr::Create(unsigned crc, int cityData, unsigned priority) {
  if (StreamDataEntry* found = Share(crc, kStreamMesh3d, cityData)) return static_cast<Mesh3dStr*>(found);
  Mesh3dStr* e = static_cast<Mesh3dStr*>(Keep(new Mesh3dStr(crc, cityData, priority)));
  if (e && e->Is(kFromDataset)) {
    e->SetFlags(kLoaded);
    e->ResolveEntry();
  }
  return e;
}

Mesh3dStr::~Mesh3dStr() {
  if (Is(kSuspended)) return;
  const bool ready = Is(kReady);
  ReleaseMeshData();
  if (ready) RemoveExtLights();
}

void Mesh3dStr::AddExtLights() {
  const StreamReaderRenderCalls& r = StreamReaders_RenderCalls();
  if (Mesh3d()->numExtLights != 0 && r.extLightAddMesh) r.extLightAddMesh(Mesh3d());
}

void Mesh3dStr::RemoveExtLights() {
  const StreamReaderRenderCalls& r = StreamReaders_RenderCalls();
  if (Mesh3d()->numExtLights != 0 && r.extLightRemoveMesh) r.extLightRemoveMesh(Mesh3d());
}

void Mesh3dStr::Resolve(int reloaded) {
  const StreamReaderRenderCalls& r = StreamReaders_RenderCalls();
  ::Mesh3d* mesh = Mesh3d();
  if (!mesh) return;
  if (Is(kFromDataset)) {
    if (!reloaded) SetFlags(kReady | kResolved);
    return;
  }
  // The fixed part is tested first, because flags and numExtLights lie inside it. With bit 0 of
  // flags set, the record must also hold four bytes per light, so three lights need 12 bytes past
  // the struct.
  if (mSize < sizeof(::Mesh3d) || ((mesh->flags & 1) && sizeof(::Mesh3d) + 4u * mesh->numExtLights > mSize)) {
    OSReport("Mesh3dStr: mesh %08x is cut short (%u bytes), not used\n", mCrc, mSize);
    return;
  }
  if (reloaded) {
    // The record was read again: its mesh-data field holds the name once more.
    if (!mpMeshData) return;
    // The reference from the first resolve is kept; only the pointers in the fresh record are set
    // again, and the lights are not added twice.
    if (r.mesh3dSetPtrs) r.mesh3dSetPtrs(mesh);
    mesh->meshData = mpMeshData->Mesh3dData();
    if (mpMeshData->Is(kReady) && ColourSetsFit()) SetFlags(kReady);
    return;
  }
  if (r.mesh3dSetPtrs) r.mesh3dSetPtrs(mesh);
  // The name must be saved before the callback overwrites this field with the block's address.
  mMeshDataCrc = mesh->meshData.addr();
  mpMeshData = Mesh3dDataStr::Create(mMeshDataCrc, 0, mPriority);
  if (mpMeshData) {
    // Not ready also when resolved: its textures may still be on their way.
    if (mpMeshData->Is(kReady)) {
      MeshDataResolveCallBack(mpMeshData, this);
    } else {
      mpMeshData->AddReadyCallback(MeshDataResolveCallBack, this, toGuest(this));
    }
  }
  SetFlags(kResolved);
}

void Mesh3dStr::MeshDataResolveCallBack(StreamDataEntry* entry, void* user) {
  Mesh3dStr* self = static_cast<Mesh3dStr*>(user);
  self->Mesh3d()->meshData = self->mpMeshData->Mesh3dData();
  if (!self->ColourSetsFit()) return;  // not ready: never drawn
  self->SetFlags(kReady);
  if (entry != kStreamReloadedEntry) self->AddExtLights();
}

// The check has to wait for the block, since it needs the vertex count. A mesh without mesh data
// passes and may become ready; Cull then returns 0 for it.
bool Mesh3dStr::ColourSetsFit() {
  ::Mesh3d* mesh = Mesh3d();
  const Mesh3dData* data = mesh->meshData;
  if (!data) return true;
  const char* why = Mesh3d_CheckColourSets(mesh, mSize, data->numVerts);
  if (!why) return true;
  OSReport("Mesh3dStr: mesh %08x is bad (%s), not used\n", mCrc, why);
  mesh->meshData = nullptr;
  return false;
}

void Mesh3dStr::ReleaseMeshData() {
  if (!mpMeshData) return;
  // Only a mesh that is resolved but not ready can have a callback waiting; it is withdrawn before
  // the reference goes, or the block could call a deleted mesh.
  if (Is(kResolved) && !Is(kReady)) mpMeshData->DeleteResolveCallback(toGuest(this));
  mpMeshData->Delete(0);
  mpMeshData = nullptr;
}

void Mesh3dStr::OnSuspend() {
  const bool ready = Is(kReady);
  // ReleaseMeshData reads kReady to tell whether a callback waits, so the flag is cleared only
  // after it.
  ReleaseMeshData();
  if (ready) RemoveExtLights();
  // The block may die while this mesh sleeps: the mesh is ready again only with it.
  ClearFlags(kReady);
}

void Mesh3dStr::OnResume() {
  if (!mMeshDataCrc) return;  // its mesh data was found nowhere
  mpMeshData = Mesh3dDataStr::Create(mMeshDataCrc, 0, mPriority);
  if (!mpMeshData) return;
  if (mpMeshData->Is(kReady)) {
    // Passing the block itself, not the reload marker, adds back the lights that OnSuspend
    // removed.
    MeshDataResolveCallBack(mpMeshData, this);
  } else {
    mpMeshData->AddReadyCallback(MeshDataResolveCallBack, this, toGuest(this));
  }
}

int Mesh3dStr::Cull(const Mtx_t* m) const {
  const StreamReaderRenderCalls& r = StreamReaders_RenderCalls();
  if (!Is(kReady) || !r.screenFrustum) return 0;
  const Mesh3dData* d = Mesh3d()->meshData;
  if (!d) return 0;
  Sphere s;
  BoundingSphere(d, m, true, &s);
  const int sphere = Frustum_x_Sphere(r.screenFrustum, &s);
  if (sphere != 1 && sphere != 2) return 0;
  OBB box;
  Box(d, m, &box);
  const int inScreen = Frustum_x_OBB(r.screenFrustum, &box);
  if (inScreen == 1) return 1;
  if (inScreen != 2) return 0;
  // A box crossing the screen frustum gives 2 only if it crosses the clip frustum too; with no
  // clip frustum set it gives 1.
  return (r.clipFrustum && Frustum_x_OBB(r.clipFrustum, &box) == 2) ? 2 : 1;
}

int Mesh3dStr::CullAgainstFrustum6(const Mtx_t* m, const Frustum6* f) const {
  if (!Is(kReady)) return 0;
  const Mesh3dData* d = Mesh3d()->meshData;
  if (!d) return 0;
  Sphere s;
  BoundingSphere(d, m, false, &s);
  const int sphere = Frustum6_x_Sphere(f, &s);
  if (sphere != 1 && sphere != 2) return 0;
  OBB box;
  Box(d, m, &box);
  return Frustum6_x_OBB(f, &box);
}

int Mesh3dStr::RenderDelayed(const Mtx_t* m, unsigned bin, unsigned key) {
  const StreamReaderRenderCalls& r = StreamReaders_RenderCalls();
  if (!Is(kReady)) return 0;
  const Mesh3dData* d = Mesh3d()->meshData;
  // A translucent mesh sent to bin 6 is queued in 11, while one sent to bin 7 stays there.
  if ((bin == 6 || bin == 9) && d && (d->flags & kMesh3dDataTranslucent)) bin = kBinTranslucent;
  if (r.renderObjAddMtx) r.renderObjAddMtx(bin, key, Mesh3d(), m);
  return 1;
}

void (*Mesh3dStr::spDrawnNowHook)(::Mesh3d* mesh, const Mtx_t* world) = nullptr;

int Mesh3dStr::RenderNow(const Mtx_t* m) {
  const StreamReaderRenderCalls& r = StreamReaders_RenderCalls();
  if (!Is(kReady)) return 0;
  if (m && spDrawnNowHook) spDrawnNowHook(Mesh3d(), m);
  if (m && r.pushMultMatrix) r.pushMultMatrix(m->m);
  if (r.mesh3dRender) r.mesh3dRender(Mesh3d());
  if (m && r.popMatrix) r.popMatrix();
  return 1;
}

int Mesh3dStr::ForceResolveTextures(TexRomStr* t, int group) {
  if (!Is(kReady) || !mpMeshData) return 0;
  return mpMeshData->ForceResolveTextures(t, group);
}

Mesh3dStr* Mesh3dStr::CreateNamedOr(unsigned crc, const RomInstance* ri) {
  // RomInstance_MeshName returns 0 when the instance names no mesh, which ends in null here.
  if (!crc && ri) crc = RomInstance_MeshName(ri);
  return crc ? Create(crc, 0, 0) : nullptr;
}
