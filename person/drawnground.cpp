/*
 * Turns the mesh boxes of the objects in view into world-space footprints and answers whether a
 * point has one beneath it. The overload taking the grid refills one static list when the grid or
 * its frame count changes, and Under then scans that list linearly.
 */
#include "person/drawnground.h"

#include <algorithm>

#include "components/presentation/meshcomponent.h"
#include "core/qornmath.h"
#include "objects/componentcontainer.h"
#include "render/mesh3d.h"
#include "render/mesh3d_data.h"
#include "resources/citymgr.h"
#include "resources/mesh3dstr.h"

DrawnGround::Footprint DrawnGround::Of(const Mtx_t& world, const float box[15]) {
  Footprint f = {{1e30f, 1e30f}, {-1e30f, -1e30f}, 1e30f};
  for (int corner = 0; corner < 8; ++corner) {
    V_t local = {box[12], box[13], box[14]}, at;
    for (int a = 0; a < 3; ++a) {
      // Bits 0 to 2 of corner choose the sign along each axis: corner 5 (binary 101) goes plus on
      // axes 0 and 2 and minus on axis 1.
      const float s = (corner >> a & 1 ? 1.0f : -1.0f) * box[4 * a + 3];
      local.x += s * box[4 * a], local.y += s * box[4 * a + 1], local.z += s * box[4 * a + 2];
    }
    Mtx_MulV(&world, &local, &at);
    f.lo[0] = std::min(f.lo[0], at.x), f.hi[0] = std::max(f.hi[0], at.x);
    f.lo[1] = std::min(f.lo[1], at.z), f.hi[1] = std::max(f.hi[1], at.z);
    f.bottom = std::min(f.bottom, at.y);
  }
  return f;
}

bool DrawnGround::Under(const V_t& p) const {
  for (const Footprint& f : mPrints)
    if (p.x >= f.lo[0] && p.x <= f.hi[0] && p.z >= f.lo[1] && p.z <= f.hi[1] && f.bottom <= p.y + kOver) return true;
  return false;
}

const DrawnGround& DrawnGround::Of(const CityMgrPub* grid) {
  static DrawnGround ground;
  static const CityMgrPub* gatheredFor = nullptr;
  static u32 gatheredAt = 0;
  // The reference handed out is to shared storage, so its contents change with the next gathering.
  if (grid == gatheredFor && grid->FramesRendered() == gatheredAt) return ground;
  gatheredFor = grid;
  gatheredAt = grid->FramesRendered();
  ground.Clear();
  grid->ForEachObjectInView(
      [](ComponentContainer* object, void*) {
        auto* mc = static_cast<MeshComponent*>(object->GetComponentByType(MeshComponent::kType));
        const Mesh3dStr* mesh = mc ? mc->mpMesh : nullptr;
        // An object without a mesh component, or whose mesh data is not ready yet, adds no
        // footprint.
        if (!mesh || !mesh->Is(StreamDataEntry::kReady) || !mesh->Mesh3d() || !mesh->Mesh3d()->meshData.get()) return;
        float box[15];
        for (int k = 0; k < 15; ++k) box[k] = mesh->Mesh3d()->meshData.get()->box[k];
        ground.Add(Of(*object->GetWorldMtx(), box));
      },
      nullptr);
  return ground;
}
