// What a session draws of the persons and of the ground under them, watched by SessionWatch over
// every frame of a running mission or title world, from what the frame truly drew (the render
// bins' objects as they are drawn):
// - a person drawn where no ground is drawn under it: its feet in the view, and no drawn mesh of
//   the level (an object of the world grid) whose box holds its feet across the ground and
//   reaches down to 0.5 over them or lower. The player's own person (the camera may lag a cell
//   behind it) and a person in a vehicle (drawn with the vehicle) aside;
// - a person popping up: drawn in a frame after two frames in which it stood in the view,
//   nearer than the haze's far end, over drawn ground, and was not drawn (one frame for the
//   culling of a person coming into the view to catch up), hidden by no one (a script's hiding);
// - a person counted as seen though not drawn: in the view, no drawn ground under its feet, and
//   not flagged as out of view (the AI's time off screen and removal off screen go by the flag);
// - a person drawn wholly transparent for more than 2 s: its blob shadow alone on the ground;
// - the ground under the hero not drawn: while a mission runs and the hero stands on its feet
//   within a cell of the grid's current cell (the camera trailing it may stand a cell behind for
//   a moment), a mesh of the level whose box holds its feet across the ground (0.1 inside) with
//   its top within 0.3 under to 0.1 over them is drawn. A long piece is listed in every cell it
//   reaches.
// A frame the watch did not see drawn (a test set its own hook for it) is left out.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "anim/characterdesc.h"
#include "components/presentation/meshcomponent.h"
#include "core/qornfrustum.h"
#include "core/qornisect.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "person/personsimmgr.h"
#include "player/playermgr.h"
#include "render/gl.h"
#include "render/mesh3d.h"
#include "render/mesh3d_data.h"
#include "render/renderobjbin.h"
#include "render/varnis.h"
#include "resources/cellstr.h"
#include "resources/citymgr.h"
#include "resources/mesh3dstr.h"

class DrawnWatch {
 public:
  static constexpr float kGroundOver = 0.5f;     // drawn ground reaching down to this far over the feet is under them
  static constexpr float kPavedInside = 0.1f;    // the hero's feet this far inside a piece stand on it
  static constexpr float kPavedUnder = 0.3f;     // a piece's top this far under the feet bears them
  static constexpr float kPavedOver = 0.1f;      // or this far over them
  static constexpr int kHiddenFrames = 2;
  static constexpr float kInvisibleTime = 2.0f;
  static constexpr size_t kMostKept = 100000;

  DrawnWatch() = default;
  DrawnWatch(const DrawnWatch&) = delete;
  DrawnWatch& operator=(const DrawnWatch&) = delete;
  ~DrawnWatch() {
    if (ObjBin_pDrawnHook == &Drawn) ObjBin_pDrawnHook = Seen().next;
  }

  // The frame just run; its drawing was seen when the hook was in place through it (one drawing
  // since the last frame watched: another watch may look at the same drawing).
  // `mission`: a mission runs (the title world's first frames come in under its fade).
  void Observe(int frame, float dt, bool mission) {
    mDt = dt;
    Frame& seen = Seen();
    const bool drawnSeen = ObjBin_pDrawnHook == &Drawn && seen.drawings == mDrawingsSeen + 1 && frame == mLastFrame + 1;
    mLastFrame = frame;
    mDrawingsSeen = seen.drawings;
    seen.consumed = true;
    if (ObjBin_pDrawnHook != &Drawn) {
      seen.next = ObjBin_pDrawnHook;
      ObjBin_pDrawnHook = &Drawn;
    }
    if (drawnSeen) {
      std::sort(seen.callbacks.begin(), seen.callbacks.end());
      Ground();
      if (mission) Hero(frame);
      Persons(frame);
    } else {
      mPersons.clear();
    }
  }

  std::string Figures() const {
    char line[320];
    std::snprintf(line, sizeof line,
                  "persons drawn %d, drawn where no ground is %d, popping up %d, unseen counted as seen %d, drawn "
                  "transparent over 2 s %d; frames of the hero on a piece %d, the piece undrawn %d",
                  mPersonsDrawn, mOffGround.frames, mPopUps.frames, mSeenUndrawn.frames, mInvisible.frames, mPavedFrames,
                  mUnpaved.frames);
    return line;
  }

  std::string Report() const {
    return Line(mOffGround, "a person drawn where no ground is drawn under it") +
           Line(mPopUps, "a person popping up in the view on drawn ground nearer than the haze") +
           Line(mSeenUndrawn, "a person in the view not drawn for its ground, counted as seen") +
           Line(mInvisible, "a person drawn wholly transparent for more than 2 s (its shadow alone)") +
           Line(mUnpaved, "the ground under the hero not drawn");
  }

  int PavedFrames() const { return mPavedFrames; }
  // Whether a point lies more than a cell beyond the grid's current cell across the ground (the
  // cells beside it each as wide as it, and the tolerance by which a cell holds what lies just
  // outside its planes).
  static bool BeyondTheCellsBeside(const V_t& p) {
    const CityMgrPub* grid = CityMgrPub_GetCityMgr();
    const CityGridCell* cell = grid ? grid->mpMgr->mpCurrentCell : nullptr;
    if (!cell) return false;
    float lo[3] = {-1e30f, -1e30f, -1e30f}, hi[3] = {1e30f, 1e30f, 1e30f};
    const be_f32* planes = cell->planes;
    for (u32 i = 0; i < cell->numPlanes; ++i)
      for (int k = 0; k < 3; ++k) {
        const float n = planes[4 * i + k], d = planes[4 * i + 3];
        if (n > 0.5f) hi[k] = d;
        if (n < -0.5f) lo[k] = -d;
      }
    const float at[3] = {p.x, p.y, p.z};
    for (int k : {0, 2})
      if (at[k] < lo[k] - (hi[k] - lo[k]) - kCityCellTolerance || at[k] > hi[k] + (hi[k] - lo[k]) + kCityCellTolerance)
        return true;
    return false;
  }

  int PersonsDrawn() const { return mPersonsDrawn; }

 private:
  struct MeshDrawn {
    const Mesh3d* mesh;
    float x, y, z;
  };
  // The objects of the last drawing: a drawing after the last watched frame starts afresh.
  struct Frame {
    void (*next)(const ObjBin*, const RenderObj*) = nullptr;
    bool consumed = true, inside = false;
    unsigned drawings = 0;
    std::vector<const void*> callbacks;
    std::vector<MeshDrawn> meshes;
  };
  static Frame& Seen() {
    static Frame frame;
    return frame;
  }
  static void Drawn(const ObjBin* bin, const RenderObj* obj) {
    Frame& f = Seen();
    if (f.inside) return;  // a hook this one calls calls it back
    // A drawing after a watched frame starts afresh, and so do frames not watched (a menu, the
    // title) past what is kept.
    if (f.consumed || f.callbacks.size() + f.meshes.size() > kMostKept) {
      f.consumed = false;
      ++f.drawings;
      f.callbacks.clear();
      f.meshes.clear();
    }
    if (obj->kind == kRenderObjMesh) f.meshes.push_back({obj->m.mesh, obj->m.mtx.m[12], obj->m.mtx.m[13], obj->m.mtx.m[14]});
    if (obj->kind == kRenderObjCallback) f.callbacks.push_back(obj->cb.data);
    f.inside = true;
    if (f.next) f.next(bin, obj);
    f.inside = false;
  }
  static bool CalledBack(const void* data) {
    const auto& c = Seen().callbacks;
    return std::binary_search(c.begin(), c.end(), data);
  }

  // A mesh of the level: its box across the ground and its top, and whether the frame drew it
  // (as its mesh under its object's matrix, or, lit by the level's lights, by its callback).
  struct Piece {
    float lo[2], hi[2], bottom, top;
    bool drawn;
  };
  void Ground() {
    mPieces.clear();
    const auto& meshes = Seen().meshes;
    for (ComponentContainer* c = ComponentContainerMgr::GetFirstContainer(); c; c = c->GetNext()) {
      if (!c->GetCityInstance()) continue;
      auto* mc = static_cast<MeshComponent*>(c->GetComponentByType(MeshComponent::kType));
      const Mesh3dStr* mesh = mc ? mc->mpMesh : nullptr;
      if (!mesh || !mesh->Is(StreamDataEntry::kReady) || !mesh->Mesh3d() || !mesh->Mesh3d()->meshData.get()) continue;
      const Mesh3dData* d = mesh->Mesh3d()->meshData.get();
      Piece p = {{1e30f, 1e30f}, {-1e30f, -1e30f}, 1e30f, -1e30f, false};
      for (int corner = 0; corner < 8; ++corner) {
        V_t local = {d->box[12], d->box[13], d->box[14]}, world;
        for (int a = 0; a < 3; ++a) {
          const float s = (corner >> a & 1 ? 1.0f : -1.0f) * d->box[4 * a + 3];
          local.x += s * d->box[4 * a], local.y += s * d->box[4 * a + 1], local.z += s * d->box[4 * a + 2];
        }
        Mtx_MulV(c->GetWorldMtx(), &local, &world);
        p.lo[0] = std::min(p.lo[0], world.x), p.hi[0] = std::max(p.hi[0], world.x);
        p.lo[1] = std::min(p.lo[1], world.z), p.hi[1] = std::max(p.hi[1], world.z);
        p.bottom = std::min(p.bottom, world.y);
        p.top = std::max(p.top, world.y);
      }
      const Mtx_t* m = c->GetWorldMtx();
      p.drawn = CalledBack(mc) || std::any_of(meshes.begin(), meshes.end(), [&](const MeshDrawn& k) {
                  return k.mesh == mesh->Mesh3d() && std::fabs(k.x - m->m[12]) < 1e-3f && std::fabs(k.y - m->m[13]) < 1e-3f &&
                         std::fabs(k.z - m->m[14]) < 1e-3f;
                });
      mPieces.push_back(p);
    }
  }
  static bool Holds(const Piece& p, const V_t& at, float inside) {
    return at.x >= p.lo[0] + inside && at.x <= p.hi[0] - inside && at.z >= p.lo[1] + inside && at.z <= p.hi[1] - inside;
  }
  bool DrawnGroundUnder(const V_t& feet) const {
    return std::any_of(mPieces.begin(), mPieces.end(),
                       [&](const Piece& p) { return p.drawn && Holds(p, feet, 0.0f) && p.bottom <= feet.y + kGroundOver; });
  }

  static bool OnItsFeet(const PersonSim* p) {
    return p->mState == PersonSim::kStateIdle || p->mState == PersonSim::kStateRun;
  }

  void Hero(int frame) {
    const PersonSim* hero = PlayerMgr::GetPersonSim(0);
    if (!hero || !OnItsFeet(hero) || !CityMgrPub_GetCityMgr() || BeyondTheCellsBeside(hero->mPos)) return;
    bool paved = false, undrawn = false;
    for (const Piece& p : mPieces) {
      if (!Holds(p, hero->mPos, kPavedInside) || p.top < hero->mPos.y - kPavedUnder || p.top > hero->mPos.y + kPavedOver)
        continue;
      paved = true;
      undrawn = undrawn || !p.drawn;
    }
    mPavedFrames += paved;
    if (undrawn) Note(&mUnpaved, frame, hero->mPos, "the hero");
  }

  static V_t Feet(const PersonSim* p) { return {p->mMtx.m[12], p->mMtx.m[13], p->mMtx.m[14]}; }
  static bool InView(const V_t& at) {
    Sphere s = {at, 0.0f};
    const int r = Frustum_x_Sphere(&Varnis_ScreenFrustum, &s);
    return r == 1 || r == 2;
  }
  // Nearer than the haze's far end (anywhere without the haze).
  static bool NearerThanTheHaze(const V_t& at) {
    if (!glIsEnabled(kGLFog) || __gl.fog.end <= 0.0f) return true;
    return Corvanth::Math::Length(Corvanth::Math::Sub(at, Varnis_CamEye)) < __gl.fog.end;
  }

  struct Seen2 {
    const PersonSim* person;
    int hiddenInView;  // the frames in a row it stood in view over drawn ground, undrawn
    float invisible;   // how long it has been drawn wholly transparent
  };
  void Persons(int frame) {
    const PersonSim* hero = PlayerMgr::GetPersonSim(0);
    std::vector<Seen2> now;
    if (PersonSimMgr* mgr = PersonSimMgr::mpMgr)
      for (const auto& pool : mgr->maPools)
        for (int i = 0; pool.mpSlots && i < pool.mCapacity; ++i) {
          const PersonSimMgr::Slot& slot = pool.mpSlots[i];
          const PersonSim* p = slot.mInUse ? slot.mpPerson : nullptr;
          if (!p || !p->mActive || !p->mpDesc || p == hero || p->mState == PersonSim::kStateVehicle || p->mpVehicle)
            continue;
          const V_t feet = Feet(p);
          const bool drawn = CalledBack(p), ground = DrawnGroundUnder(feet), inView = InView(feet);
          mPersonsDrawn += drawn;
          if (drawn && inView && !ground) Note(&mOffGround, frame, feet, Name(p));
          if (!drawn && inView && !ground && !p->Is(PSF_CULLED) && !p->Is(PSF_NEVERCULL))
            Note(&mSeenUndrawn, frame, feet, Name(p));
          const auto last = std::find_if(mPersons.begin(), mPersons.end(), [&](const Seen2& s) { return s.person == p; });
          const int before = last != mPersons.end() ? last->hiddenInView : 0;
          if (drawn && before >= kHiddenFrames) Note(&mPopUps, frame, feet, Name(p));
          const bool hidden = !drawn && !p->Is(PSF_DONTRENDER) && inView && ground && NearerThanTheHaze(feet);
          const float invisible = drawn && p->GetAlpha() <= 0.0f ? (last != mPersons.end() ? last->invisible : 0.0f) + mDt : 0.0f;
          if (invisible > kInvisibleTime) Note(&mInvisible, frame, feet, Name(p));
          now.push_back({p, hidden ? before + 1 : 0, invisible});
        }
    mPersons.swap(now);
  }

  static std::string Name(const PersonSim* p) {
    const CharacterDesc* d = p->mpCharDesc;
    return d ? std::string(d->name, strnlen(d->name, sizeof d->name)) : std::string("a person");
  }

  struct Finding {
    int frames = 0, first = -1, last = -1;
    V_t at{};
    std::string who;
  };
  static void Note(Finding* f, int frame, const V_t& at, const std::string& who) {
    if (f->first < 0) f->first = frame, f->at = at, f->who = who;
    if (f->last != frame) ++f->frames;
    f->last = frame;
  }
  static std::string Line(const Finding& f, const char* what) {
    if (f.first < 0) return "";
    char line[400];
    std::snprintf(line, sizeof line, "%s: %d frames from frame %d to %d; first %s at %.2f %.2f %.2f\n", what, f.frames,
                  f.first, f.last, f.who.c_str(), f.at.x, f.at.y, f.at.z);
    return line;
  }

  std::vector<Piece> mPieces;
  std::vector<Seen2> mPersons;
  int mPersonsDrawn = 0, mPavedFrames = 0, mLastFrame = -2;
  unsigned mDrawingsSeen = 0;
  Finding mOffGround, mPopUps, mSeenUndrawn, mInvisible, mUnpaved;
  float mDt = 0.0f;
};
