// The road as the level draws it: its paving (the instances of the archetype "town_paving":
// asphalt boxes and soups for the carriageways, stone flags for the sidewalks, chequers for the
// crossings), read from the level's text and laid on a grid of kCell squares. A point is on the
// drawn road where the topmost paving over it is asphalt; how far onto it, its distance from the
// nearest square that is not. Built once (its grid is the one thing it allocates); a paving
// instance it cannot place (a piece of another instance, or turned about anything but the
// upright axis) is named in Fault().
#pragma once

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

class DrawnRoad {
 public:
  static constexpr float kCell = 0.05f;
  static constexpr const char* kPaving = "town_paving";
  static constexpr const char* kAsphalt = "tex_asphalt";

  explicit DrawnRoad(const std::string& levelText) {
    Read(levelText);
    Lay();
  }

  // How far the point (x, z) lies onto the drawn road: 0 off it.
  float Onto(float x, float z) const {
    const int i = Column(x), j = Row(z);
    if (i < 0 || j < 0 || i >= mColumns || j >= mRows) return 0.0f;
    const float d = mDistance[(size_t)j * mColumns + i];
    return d > 0.0f ? std::max(d - 0.5f * kCell, 0.0f) : 0.0f;
  }
  // The topmost paving over the point is asphalt.
  bool OnRoad(float x, float z) const { return Onto(x, z) > 0.0f || Asphalt(x, z); }
  int AsphaltPieces() const { return mAsphaltPieces; }
  const std::string& Fault() const { return mFault; }

 private:
  // A flat piece of a mesh: its outline in x and z (convex, either way round) and its height.
  struct Piece {
    std::vector<float> x, z;
    float y = 0.0f;
  };
  struct Mesh {
    std::vector<Piece> pieces;
    std::string texture;
  };
  struct Placed {
    Piece piece;
    bool asphalt = false;
    float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
  };

  static Piece Rectangle(float x0, float z0, float x1, float z1, float y) {
    Piece p;
    p.x = {x0, x1, x1, x0};
    p.z = {z0, z0, z1, z1};
    p.y = y;
    return p;
  }

  void Read(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
      mFault = "no level text at " + path;
      return;
    }
    std::map<std::string, std::vector<Piece>> soups;
    std::map<std::string, Mesh> meshes;
    std::vector<std::vector<std::string>> instances;
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line.substr(0, line.find('#')));
      std::vector<std::string> w;
      for (std::string word; words >> word;) w.push_back(word);
      const auto num = [&](size_t i) { return i < w.size() ? std::stof(w[i]) : 0.0f; };
      if (w.size() >= 9 && w[0] == "soup" && w[2] == "block") {
        soups[w[1]].push_back(Rectangle(num(3), num(5), num(6), num(8), num(7)));
      } else if (w.size() >= 15 && w[0] == "soup" && w[2] == "quad") {
        Piece p;
        for (int k = 0; k < 4; ++k) {
          p.x.push_back(num(3 + 3 * k));
          p.z.push_back(num(5 + 3 * k));
          p.y = std::max(k ? p.y : -1e9f, num(4 + 3 * k));
        }
        soups[w[1]].push_back(p);
      } else if (w.size() >= 4 && w[0] == "mesh") {
        Mesh& m = meshes[w[1]];
        const auto texture = std::find(w.begin(), w.end(), "texture");
        if (texture != w.end() && texture + 1 != w.end()) m.texture = *(texture + 1);
        if (w[2] == "box" && w.size() >= 9)
          m.pieces.push_back(Rectangle(num(3), num(5), num(6), num(8), num(7)));
        else if (w[2] == "soup")
          m.pieces = soups[w[3]];
      } else if (w.size() >= 6 && w[0] == "instance" && w[2] == kPaving) {
        instances.push_back(w);
      }
    }
    for (const auto& w : instances) {
      const auto option = [&](const char* name) {
        const auto it = std::find(w.begin() + 6, w.end(), name);
        return it != w.end() && it + 1 != w.end() ? *(it + 1) : std::string();
      };
      const std::string mesh = option("mesh");
      if (mesh.empty()) continue;
      if (!option("piece").empty() || std::find(w.begin(), w.end(), "turn") != w.end()) {
        mFault += "the paving " + w[1] + " is a piece or turns; ";
        continue;
      }
      const float x = std::stof(w[3]), y = std::stof(w[4]), z = std::stof(w[5]);
      const std::string yawText = option("yaw");
      const float yaw = yawText.empty() ? 0.0f : std::stof(yawText) * 3.14159265f / 180.0f;
      const float c = std::cos(yaw), s = std::sin(yaw);
      const Mesh& m = meshes[mesh];
      for (const Piece& local : m.pieces) {
        Placed p;
        p.asphalt = m.texture == kAsphalt;
        p.piece.y = y + local.y;
        for (size_t k = 0; k < local.x.size(); ++k) {
          // A yaw turns +x towards +z (as the game turns an instance's record about +y).
          const float wx = x + c * local.x[k] - s * local.z[k], wz = z + s * local.x[k] + c * local.z[k];
          p.piece.x.push_back(wx);
          p.piece.z.push_back(wz);
          p.lo[0] = std::min(p.lo[0], wx), p.hi[0] = std::max(p.hi[0], wx);
          p.lo[1] = std::min(p.lo[1], wz), p.hi[1] = std::max(p.hi[1], wz);
        }
        mAsphaltPieces += p.asphalt ? 1 : 0;
        mPlaced.push_back(p);
      }
    }
  }

  static bool Inside(const Piece& p, float x, float z) {
    bool left = false, right = false;
    const size_t n = p.x.size();
    for (size_t k = 0; k < n; ++k) {
      const size_t l = (k + 1) % n;
      const float s = (x - p.x[k]) * (p.z[l] - p.z[k]) - (z - p.z[k]) * (p.x[l] - p.x[k]);
      left |= s > 1e-6f;
      right |= s < -1e-6f;
    }
    return !(left && right);
  }
  // The topmost paving over the point is asphalt.
  bool Asphalt(float x, float z) const {
    float top = -1e9f;
    bool asphalt = false;
    for (const Placed& p : mPlaced) {
      if (x < p.lo[0] || x > p.hi[0] || z < p.lo[1] || z > p.hi[1] || p.piece.y < top || !Inside(p.piece, x, z)) continue;
      top = p.piece.y;
      asphalt = p.asphalt;
    }
    return asphalt;
  }

  int Column(float x) const { return (int)std::floor((x - mX0) / kCell); }
  int Row(float z) const { return (int)std::floor((z - mZ0) / kCell); }

  // The grid over the paving with a square's margin of bare ground round it; each asphalt
  // square gets its distance from the nearest bare or paved-over one (centre to centre).
  void Lay() {
    float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
    for (const Placed& p : mPlaced)
      if (p.asphalt)
        for (int k = 0; k < 2; ++k) lo[k] = std::min(lo[k], p.lo[k]), hi[k] = std::max(hi[k], p.hi[k]);
    if (lo[0] > hi[0]) return;
    mX0 = lo[0] - 2 * kCell;
    mZ0 = lo[1] - 2 * kCell;
    mColumns = (int)std::ceil((hi[0] - mX0) / kCell) + 2;
    mRows = (int)std::ceil((hi[1] - mZ0) / kCell) + 2;
    // Squared distances in squares; every row has bare squares at its ends, so after the pass
    // along the rows each is finite. The pieces are laid from the lowest up, each over the
    // squares whose middles it holds.
    constexpr double kFar = 1e10;
    std::vector<double> f((size_t)mColumns * mRows, 0.0);
    std::vector<const Placed*> order;
    for (const Placed& p : mPlaced) order.push_back(&p);
    std::stable_sort(order.begin(), order.end(), [](const Placed* a, const Placed* b) { return a->piece.y < b->piece.y; });
    for (const Placed* p : order) {
      const int i0 = std::max(Column(p->lo[0]), 0), i1 = std::min(Column(p->hi[0]), mColumns - 1);
      const int j0 = std::max(Row(p->lo[1]), 0), j1 = std::min(Row(p->hi[1]), mRows - 1);
      for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i)
          if (Inside(p->piece, mX0 + (i + 0.5f) * kCell, mZ0 + (j + 0.5f) * kCell))
            f[(size_t)j * mColumns + i] = p->asphalt ? kFar : 0.0;
    }
    // The squared distance transform along the rows, then along the columns: each line's
    // lower envelope of the parabolas (q - r)^2 + f(r).
    const auto pass = [&](int count, int lines, auto at) {
      std::vector<double> g(count), bound(count + 1);
      std::vector<int> v(count);
      for (int line = 0; line < lines; ++line) {
        for (int q = 0; q < count; ++q) g[q] = f[at(line, q)];
        const auto meet = [&](int q, int r) { return ((g[q] + (double)q * q) - (g[r] + (double)r * r)) / (2.0 * (q - r)); };
        int k = 0;
        v[0] = 0;
        bound[0] = -kFar;
        bound[1] = kFar;
        for (int q = 1; q < count; ++q) {
          double s = meet(q, v[k]);
          while (s <= bound[k]) s = meet(q, v[--k]);
          v[++k] = q;
          bound[k] = s;
          bound[k + 1] = kFar;
        }
        k = 0;
        for (int q = 0; q < count; ++q) {
          while (bound[k + 1] < q) ++k;
          f[at(line, q)] = (double)(q - v[k]) * (q - v[k]) + g[v[k]];
        }
      }
    };
    pass(mColumns, mRows, [&](int row, int q) { return (size_t)row * mColumns + q; });
    pass(mRows, mColumns, [&](int column, int q) { return (size_t)q * mColumns + column; });
    mDistance.resize(f.size());
    for (size_t n = 0; n < f.size(); ++n) mDistance[n] = std::sqrt(f[n]) * kCell;
  }

  std::vector<Placed> mPlaced;
  std::vector<float> mDistance;
  float mX0 = 0.0f, mZ0 = 0.0f;
  int mColumns = 0, mRows = 0, mAsphaltPieces = 0;
  std::string mFault;
};
