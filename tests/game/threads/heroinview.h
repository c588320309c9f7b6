// Whether the player's camera sees the hero: the hero's chest (or its head) must lie in the
// picture, and the rays from the camera's eye to the hero's chest (and to the chest's sides,
// which only a bulky drawn mesh hides), and the same rays back (an eye inside a crate sees
// nothing but its inside), must meet nothing that stops the camera's rays (the "layer_camera"
// collision layer: walls, floors, crates, doors, cars and airplanes; not persons, triggers or
// zones), nor an opaque face of a mesh the frame drew (what is drawn without a shape, such as
// a hovering crate, hides the hero as well).
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "core/qorncrc32.h"
#include "game/cutsceneingame.h"
#include "game/unittestgame.h"
#include "person/personsim.h"
#include "physics/havokphysics.h"
#include "player/basecamera.h"
#include "player/player.h"
#include "player/playermgr.h"
#include "player/vehicle.h"
#include "render/camera.h"
#include "render/mesh3d.h"
#include "render/mesh3d_data.h"
#include "render/renderobjbin.h"
#include "resources/mesh3dstr.h"

// The name of a level object's CRC, found among the words of the test level's text (an
// instance's name, or an "each" statement's name with a cell's); its hexadecimal form when
// none matches.
inline std::string LevelObjectName(u32 crc) {
  // Looked up word by word when asked (a table of every name would be built in the game's
  // heaps, which are slow to fill with so many small blocks).
  std::ifstream in(std::string(Z_SOURCE_DIR) + "/disc/sources/levels/testgrid/testgrid.txt");
  std::string word;
  while (in >> word) {
    if (Str_Crc32(word.c_str()) == crc) return word;
    for (int x = 0; x < 10; ++x)
      for (int z = 0; z < 10; ++z) {
        const std::string each = word + "_cell_" + std::to_string(x) + "_" + std::to_string(z);
        if (Str_Crc32(each.c_str()) == crc) return each;
      }
  }
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", crc);
  return hex;
}

// Where a world point lands in the 640 x 480 picture seen through the camera (x to the
// right, y down), and how far in front of the eye along its view (depth); false when it lies
// behind the eye. The camera is not touched (its matrices are worked out on a copy: working
// them out may set the eye of an orbiting camera).
inline bool ScreenPoint(const Cam* cam, const V_t& p, float* x, float* y, float* depth = nullptr) {
  Cam copy = *cam;
  Mtx_t view, camToWorld, projection;
  Cam_Mtx(&copy, &view, &camToWorld);
  Cam_Perspective(&copy, &projection);
  const float* m = view.m;
  const float cx = p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12];
  const float cy = p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13];
  const float cz = p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14];
  if (!(cz < 0.0f)) return false;
  if (depth) *depth = -cz;
  *x = 320.0f * (1.0f + projection.m[0] * cx / -cz);
  *y = 240.0f * (1.0f - projection.m[5] * cy / -cz);
  return true;
}

// Where the ray from `from` to `to` first meets what stops the camera ("" when nothing does).
inline std::string CameraRayHit(const V_t& from, const V_t& to) {
  float fraction = 0.0f;
  V_t normal = {0, 0, 0};
  hkRigidBody* body = nullptr;
  const u32 filter = HavokPhysics::GetCollisionFilter(HavokPhysics::Crc32ToCollisionLayer(Str_Crc32("layer_camera")), 0);
  if (!HavokPhysics::DoRayCast(&from, &to, filter, &fraction, &normal, &body) || !body) return "";
  const hkVector4 at = body->getPosition();
  char text[256];
  std::snprintf(text, sizeof text, "%s (layer %s, at %.2f %.2f %.2f), %.2f along the ray",
                LevelObjectName((u32)HavokPhysics::GetObjectName(body)).c_str(),
                HavokPhysics::mapzLayers[HavokPhysics::GetCollisionFilterLayer(body->getCollidable()->getCollisionFilterInfo())], at.x,
                at.y, at.z, fraction);
  return text;
}

// The points of the hero the checks below aim at: its chest, and the chest's left and right
// edges as the camera sees them (a quarter unit to either side across the view); and the eye
// of the player's camera. False while there is no hero or no camera.
constexpr int kHeroViewPoints = 3;
inline const char* const kHeroViewPointNames[kHeroViewPoints] = {"chest", "left side", "right side"};
inline bool HeroViewPoints(V_t* eye, V_t (*points)[kHeroViewPoints], Cam** cam = nullptr) {
  const PersonSim* hero = PlayerMgr::GetPersonSim(0);
  BaseCamera* camera = PlayerMgr::GetBaseCamera();
  if (!hero || !camera || !camera->GetCamera()) return false;
  *eye = camera->GetCamera()->eye;
  const V_t& p = hero->mPos;
  float ax = p.z - eye->z, az = eye->x - p.x;  // across the view, level
  const float across = std::sqrt(ax * ax + az * az);
  if (across > 1e-4f) ax *= 0.25f / across, az *= 0.25f / across;
  (*points)[0] = {p.x, p.y + 1.3f, p.z};
  (*points)[1] = {p.x + ax, p.y + 1.3f, p.z + az};
  (*points)[2] = {p.x - ax, p.y + 1.3f, p.z - az};
  if (cam) *cam = camera->GetCamera();
  return true;
}

// A mesh at least this thick (half its box's least size) is bulky: it hides what is behind
// it, where a post, a rope or a board would only cross the hero.
constexpr float kBulky = 0.5f;

// Where the segment from `from` to `to` crosses an opaque face of a drawn mesh (a face turned
// towards `from`, as the picture culls the others, unless the face's group is drawn on both
// sides), more than 0.5 short of `to` (what touches the chest is the hero's own: a sword, a
// plunger); "" when it crosses none.
inline std::string DrawnMeshRayHit(Mesh3d* mesh, const Mtx_t& world, const char* how, const V_t& from, const V_t& to,
                                   bool bulkyOnly = false) {
  Mesh3dData* d = Mesh3d_Data(mesh);
  if (!d || (d->flags & kMesh3dDataTranslucent) || !d->positions.get() || !d->indices.get()) return "";
  if (bulkyOnly && std::min({std::fabs((float)d->box[3]), std::fabs((float)d->box[7]), std::fabs((float)d->box[11])}) < kBulky)
    return "";
  const float* m = world.m;
  const float* pos = d->positions.get();
  const u16* index = d->indices.get();
  const auto corner = [&](u16 i) {
    const float* v = pos + 3 * (size_t)i;
    return V_t{v[0] * m[0] + v[1] * m[4] + v[2] * m[8] + m[12], v[0] * m[1] + v[1] * m[5] + v[2] * m[9] + m[13],
               v[0] * m[2] + v[1] * m[6] + v[2] * m[10] + m[14]};
  };
  const auto sub = [](const V_t& a, const V_t& b) { return V_t{a.x - b.x, a.y - b.y, a.z - b.z}; };
  const auto cross = [](const V_t& a, const V_t& b) {
    return V_t{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  };
  const auto dot = [](const V_t& a, const V_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
  const V_t dir = sub(to, from);
  const float length = std::sqrt(dot(dir, dir));
  if (length < 1e-4f) return "";
  const bool strips = (d->flags & kMesh3dDataStrips) != 0;
  const Mesh3dGroup* groups = d->groups.get();
  for (u32 g = 0; groups && g < (u32)d->numGroups; ++g) {
    const Mesh3dGroup& group = groups[g];
    if ((u16)group.type != kMesh3dGrpBase || (float)group.opacity < 1.0f) continue;
    const bool bothSides = ((u32)group.material & kMesh3dGrpDoubleSided) != 0;
    const u32 first = (u16)group.firstIndex, count = (u16)group.numIndices;
    if (first + count > (u32)d->numIndices) continue;
    const u32 triangles = strips ? (count >= 3 ? count - 2 : 0) : count / 3;
    for (u32 t = 0; t < triangles; ++t) {
      u16 i0, i1, i2;
      if (strips) {
        i0 = index[first + t];
        i1 = index[first + t + 1 + (t & 1)];
        i2 = index[first + t + 2 - (t & 1)];
      } else {
        i0 = index[first + 3 * t];
        i1 = index[first + 3 * t + 1];
        i2 = index[first + 3 * t + 2];
      }
      if (i0 >= (u32)d->numVerts || i1 >= (u32)d->numVerts || i2 >= (u32)d->numVerts) continue;
      const V_t a = corner(i0), b = corner(i1), c = corner(i2);
      const V_t e1 = sub(b, a), e2 = sub(c, a);
      const V_t normal = cross(e1, e2);
      if (!bothSides && dot(normal, dir) >= 0.0f) continue;  // turned away from `from`
      // Moeller and Trumbore's test.
      const V_t p = cross(dir, e2);
      const float det = dot(e1, p);
      if (std::fabs(det) < 1e-9f) continue;
      const V_t s0 = sub(from, a);
      const float u = dot(s0, p) / det;
      if (u < 0.0f || u > 1.0f) continue;
      const V_t q = cross(s0, e1);
      const float v = dot(dir, q) / det;
      if (v < 0.0f || u + v > 1.0f) continue;
      const float along = dot(e2, q) / det;
      if (along <= 0.0f || along >= 1.0f || (1.0f - along) * length <= 0.5f) continue;
      char text[256];
      std::snprintf(text, sizeof text,
                    "a mesh drawn %s at %.2f %.2f %.2f (its box's half sizes %.2f %.2f %.2f, %s), %.2f along "
                    "the ray",
                    how, m[12], m[13], m[14], (float)d->box[3], (float)d->box[7], (float)d->box[11],
                    d->numVerts == 24 ? "a box" : (std::to_string((u32)d->numVerts) + " vertices").c_str(), along);
      return text;
    }
  }
  return "";
}

// The drawn meshes of a frame checked against the ray from the player's camera to the hero's
// chest as they are drawn (the frame's camera has moved by then). Arm() before a frame is run
// and Hit() after it; a test's own drawn-object hook is kept and still called.
class DrawnMeshView {
 public:
  static void Arm() {
    Self& s = Get();
    for (std::string& h : s.hit) h.clear();
    s.armed = true;
    s.pointsTaken = false;
    s.testHook = ObjBin_pDrawnHook;
    ObjBin_pDrawnHook = &Drawn;
    Mesh3dStr::spDrawnNowHook = &DrawnNow;
  }
  // What the frame drew between the eye and each point of the hero (HeroViewPoints; "" for
  // nothing); disarms.
  static std::array<std::string, kHeroViewPoints> Hit() {
    Self& s = Get();
    if (s.armed) ObjBin_pDrawnHook = s.testHook;
    Mesh3dStr::spDrawnNowHook = nullptr;
    s.armed = false;
    return s.hit;
  }

 private:
  struct Self {
    bool armed = false, pointsTaken = false, hasPoints = false;
    V_t eye{}, points[kHeroViewPoints]{};
    std::array<std::string, kHeroViewPoints> hit;
    void (*testHook)(const ObjBin*, const RenderObj*) = nullptr;
  };
  static Self& Get() {
    static Self self;
    return self;
  }
  static void Test(Mesh3d* mesh, const Mtx_t& world, const char* how) {
    Self& s = Get();
    if (!s.pointsTaken) {
      s.pointsTaken = true;
      s.hasPoints = HeroViewPoints(&s.eye, &s.points);
    }
    for (int i = 0; s.hasPoints && i < kHeroViewPoints; ++i)
      if (s.hit[i].empty()) s.hit[i] = DrawnMeshRayHit(mesh, world, how, s.eye, s.points[i], i > 0);
  }
  static void Drawn(const ObjBin* bin, const RenderObj* obj) {
    Self& s = Get();
    if (s.testHook) s.testHook(bin, obj);
    if (obj->kind != kRenderObjMesh) return;
    char how[24];
    std::snprintf(how, sizeof how, "in bin %u", (unsigned)bin->bin);
    Test(obj->m.mesh, obj->m.mtx, how);
  }
  static void DrawnNow(Mesh3d* mesh, const Mtx_t* world) { Test(mesh, *world, "at once"); }
};

// What hides the hero from the player's camera now; "" when the hero is in view or when the
// player's camera does not show the frame: outside the running mission, while a cut-scene
// films it, while the hero is dead, fallen below the ground (into a pit) or in a car's cabin
// (getting in, driving or getting out). The hero is hidden when its chest is out of the
// picture or hidden, or when a bulky mesh (a crate, not a post) hides another of its points
// (HeroViewPoints).
// `drawnHits` is what the frame drew between the eye and each point (DrawnMeshView).
inline std::string HeroHiddenBy(const std::array<std::string, kHeroViewPoints>& drawnHits = {}) {
  if (gtheUTGame.mState != UTGame::kRun || CutSceneInGameMgr::IsPlaying()) return "";
  const PersonSim* hero = PlayerMgr::GetPersonSim(0);
  const Player* player = PlayerMgr::GetPlayer(0);
  V_t eye, points[kHeroViewPoints];
  Cam* cam = nullptr;
  if (!hero || !player || !HeroViewPoints(&eye, &points, &cam) || !HavokPhysics::GetWorld()) return "";
  if (hero->mState == PersonSim::kStateDead || hero->mPos.y < -0.5f) return "";
  if (player->mpVehicle && !player->mpVehicle->GetRailAirplaneSim()) return "";  // getting in, driving, getting out
  char where[160];
  std::snprintf(where, sizeof where, "the hero's chest at %.2f %.2f %.2f seen from the eye at %.2f %.2f %.2f: ",
                points[0].x, points[0].y, points[0].z, eye.x, eye.y, eye.z);
  // In the picture: its chest, or at least its head (the chest just under the picture's edge),
  // inside the view's frustum (between its near and far planes as well as its sides).
  const auto inPicture = [&](const V_t& p, float* x, float* y) {
    float depth = 0.0f;
    return ScreenPoint(cam, p, x, y, &depth) && *x >= 0.0f && *x < 640.0f && *y >= 0.0f && *y < 480.0f &&
           depth >= cam->nearZ && (cam->farZ <= cam->nearZ || depth <= cam->farZ);
  };
  float x = 0.0f, y = 0.0f, hx = 0.0f, hy = 0.0f;
  if (!inPicture(points[0], &x, &y) && !inPicture({points[0].x, points[0].y + 0.5f, points[0].z}, &hx, &hy)) {
    char out[160];
    std::snprintf(out, sizeof out,
                  "out of the picture (at %.0f %.0f, looking at %.2f %.2f %.2f; the view from %.2f to %.2f deep)", x, y,
                  cam->look.x, cam->look.y, cam->look.z, cam->nearZ, cam->farZ);
    return where + std::string(out);
  }
  std::string hidden;
  int count = 0;
  for (int i = 0; i < kHeroViewPoints; ++i) {
    std::string hit;
    if (i == 0) hit = CameraRayHit(eye, points[i]);
    if (i == 0 && hit.empty()) hit = CameraRayHit(points[i], eye);
    if (hit.empty()) hit = drawnHits[i];
    if (hit.empty()) continue;
    ++count;
    if (hidden.empty()) hidden = std::string("its ") + kHeroViewPointNames[i] + " behind " + hit;
    if (i == 0) break;
  }
  if (hidden.empty()) return "";
  return where + hidden + (count > 1 ? " (and " + std::to_string(count - 1) + " more of its points)" : "");
}
