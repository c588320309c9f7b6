// The level builder's cell lists: where each instance reaches, what each cell's views list,
// each cell's complete lists and what it loads and releases when it is entered.
#include "tools/levelbuilder.h"

#include <algorithm>
#include <cmath>

namespace vaps {
namespace levelbuild {

void AddOnce(std::vector<uint32_t>& list, uint32_t key) {
  if (std::find(list.begin(), list.end(), key) == list.end()) list.push_back(key);
}

bool Holds(const std::vector<uint32_t>& list, uint32_t key) {
  return std::find(list.begin(), list.end(), key) != list.end();
}

void Builder::MakeLists() {
  // A resident texture is in the level's data set, loaded with it: no cell lists it.
  auto addTexture = [&](Cell& c, const std::string& t) {
    if (!mResident.count(t)) AddOnce(c.lists[kTextures], NameKey(t));
  };
  auto physicalOf = [&](const Cell& c) {
    std::vector<const Cell*> physical = {&c};
    for (uint32_t i = 0; i < c.physical; ++i) physical.push_back(FindCell(c.neighbours[i]));
    return physical;
  };
  // Every cell an instance reaches lists it, not only the one that holds its origin: a long
  // piece (a street's paving) is drawn wherever the viewer stands beside any part of it. The
  // grid keeps one object for it however many cells list it (its use count counts them).
  std::vector<Vec> reachLo(mInstances.size()), reachHi(mInstances.size());
  for (size_t row = 0; row < mInstances.size(); ++row)
    if (mInstances[row].parent.empty()) ReachOf(mInstances[row], &reachLo[row], &reachHi[row]);
  // Across the ground the reach lies in the cell by more than the cell's edge; upright, what
  // stands on the cell's floor or hangs from its ceiling is in it.
  auto reaches = [&](const Cell& c, size_t row) {
    for (int k = 0; k < 3; ++k) {
      const float lo = reachLo[row][k], hi = reachHi[row][k];
      if (k == 1 ? lo > c.hi[k] || hi < c.lo[k] : lo >= c.hi[k] || hi <= c.lo[k]) return false;
    }
    return true;
  };
  for (Cell& c : mCells) {
    c.reached.clear();
    for (size_t row = 0; row < mInstances.size(); ++row) {
      if (!mInstances[row].parent.empty()) continue;  // it stands in its maker's frame
      if (reaches(c, row) || std::find(c.instances.begin(), c.instances.end(), row) != c.instances.end())
        c.reached.push_back(row);
    }
  }
  // What a cell's views list: what is seen from it, what reaches into it and what reaches
  // into its physical neighbours.
  for (Cell& c : mCells) {
    c.seen.clear();
    for (const Cell* p : physicalOf(c))
      for (size_t row : p->reached)
        if (std::find(c.seen.begin(), c.seen.end(), row) == c.seen.end()) c.seen.push_back(row);
  }
  // Every physical cell creates what its views list, so standing in a cell needs the
  // instances seen from it and from each of its physical neighbours.
  for (Cell& c : mCells) {
    AddOnce(c.lists[kCells], NameKey(c.name));
    for (const std::string& n : c.neighbours) AddOnce(c.lists[kCells], NameKey(n));
    for (const Cell* p : physicalOf(c))
      for (size_t seenRow : p->seen) {
        // A maker's pieces (and theirs) are loaded with it, for it to make them.
        std::vector<size_t> rows = {seenRow};
        for (size_t k = 0; k < rows.size(); ++k)
          rows.insert(rows.end(), mInstances[rows[k]].pieces.begin(), mInstances[rows[k]].pieces.end());
        for (size_t row : rows) {
          const Instance& inst = mInstances[row];
          AddOnce(c.lists[kInstances], NameKey(inst.name));
          if (!inst.shape.empty()) AddOnce(c.lists[kCollision], NameKey(inst.shape));
          if (!inst.mesh.empty()) {
            AddOnce(c.lists[kMeshes], NameKey(inst.mesh));
            AddOnce(c.lists[kMeshData], NameKey(inst.mesh + "_data"));
            addTexture(c, mMeshes.at(inst.mesh).texture);
            for (const std::string& f : mMeshes.at(inst.mesh).frames) addTexture(c, f);
          }
          for (const std::string& t : inst.textures) addTexture(c, t);
          auto icon = mIcons.find(inst.archetype);
          if (icon != mIcons.end()) addTexture(c, icon->second);
        }
      }
  }
  mEntries.assign(mCells.size(), {});
  for (size_t e = 0; e < mCells.size(); ++e)
    for (uint32_t i = 0; i < mCells[e].physical; ++i) mEntries[mCellIndex[mCells[e].neighbours[i]]].push_back(e);
  // Stepping into a cell without diff data loads nothing: the cells it is entered from
  // hold what it needs beforehand.
  for (size_t i = 0; i < mCells.size(); ++i) {
    if (!(mCells[i].flags & kNoDiffData)) continue;
    for (size_t e : mEntries[i])
      for (uint32_t k = 0; k < kCellRecordLists; ++k)
        for (uint32_t key : mCells[i].lists[k]) AddOnce(mCells[e].lists[k], key);
  }
}

void Builder::BoxOf(const Instance& inst, Vec* lo, Vec* hi) const {
  *lo = {-0.5f, -0.5f, -0.5f}, *hi = {0.5f, 0.5f, 0.5f};
  if (!inst.shape.empty()) *lo = mShapes.at(inst.shape).lo, *hi = mShapes.at(inst.shape).hi;
  if (inst.hasBox) *lo = inst.boxLo, *hi = inst.boxHi;
}

void Builder::ReachOf(const Instance& inst, Vec* lo, Vec* hi) const {
  Vec boxLo, boxHi;
  BoxOf(inst, &boxLo, &boxHi);
  if (!inst.mesh.empty()) {
    const Mesh& m = mMeshes.at(inst.mesh);
    Vec meshLo = m.lo, meshHi = m.hi;
    if (m.kind == Mesh::kSoup) meshLo = mShapes.at(m.soup).lo, meshHi = mShapes.at(m.soup).hi;
    if (m.kind == Mesh::kDome) meshLo = {-m.radius, -m.radius, -m.radius}, meshHi = {m.radius, m.radius, m.radius};
    // Its mesh, and its box unless that is only the unit cube of what has none.
    const bool ownBox = inst.hasBox || !inst.shape.empty();
    for (int k = 0; k < 3; ++k) {
      boxLo[k] = ownBox ? std::min(boxLo[k], meshLo[k]) : meshLo[k];
      boxHi[k] = ownBox ? std::max(boxHi[k], meshHi[k]) : meshHi[k];
    }
  }
  // Turned by its yaw about +y (as its record's orientation turns it): x cos a - z sin a,
  // x sin a + z cos a.
  const double a = inst.yaw * 3.14159265358979 / 180.0, cosA = std::cos(a), sinA = std::sin(a);
  Vec low = {0, 0, 0}, high = {0, 0, 0};
  for (int corner = 0; corner < 8; ++corner) {
    const double x = corner & 1 ? boxHi[0] : boxLo[0], y = corner & 2 ? boxHi[1] : boxLo[1],
                 z = corner & 4 ? boxHi[2] : boxLo[2];
    const Vec p = {(float)(x * cosA - z * sinA), (float)y, (float)(x * sinA + z * cosA)};
    for (int k = 0; k < 3; ++k) {
      low[k] = corner ? std::min(low[k], p[k]) : p[k];
      high[k] = corner ? std::max(high[k], p[k]) : p[k];
    }
  }
  // A turn sweeps each corner round a circle about the axis: along each world axis, the
  // circle's centre give or take its radius times the sine of the angle to the axis.
  if (inst.turn) {
    const double ax = inst.turnAxis[0], ay = inst.turnAxis[1], az = inst.turnAxis[2];
    const double len = std::sqrt(ax * ax + ay * ay + az * az), u[3] = {ax / len, ay / len, az / len};
    for (int corner = 0; corner < 8; ++corner) {
      const double c[3] = {corner & 1 ? boxHi[0] : boxLo[0], corner & 2 ? boxHi[1] : boxLo[1],
                           corner & 4 ? boxHi[2] : boxLo[2]};
      const double along = c[0] * u[0] + c[1] * u[1] + c[2] * u[2];
      const double radius = std::sqrt(std::max(0.0, c[0] * c[0] + c[1] * c[1] + c[2] * c[2] - along * along));
      for (int k = 0; k < 3; ++k) {
        const double reach = radius * std::sqrt(std::max(0.0, 1.0 - u[k] * u[k]));
        low[k] = std::min(low[k], (float)(along * u[k] - reach));
        high[k] = std::max(high[k], (float)(along * u[k] + reach));
      }
    }
  }
  for (int k = 0; k < 3; ++k) {
    const float by = inst.slide ? inst.slideBy[k] : 0.0f;
    (*lo)[k] = inst.pos[k] + low[k] + std::min(by, 0.0f);
    (*hi)[k] = inst.pos[k] + high[k] + std::max(by, 0.0f);
  }
}

}  // namespace levelbuild
}  // namespace vaps
