// What no session should ever show, watched over every frame a session test plays while the
// mission or the title world runs (the session tests' fixture, bootfixture.h, runs it):
// - two vehicle bodies, or a vehicle body and a person's, overlapping by more than 0.2 while
//   one of them moves (a vehicle's body is its body mesh's box, a person's an upright round of
//   its proxy's radius, 1.8 high; a person riding, entering or leaving the vehicle is aboard);
// - a vehicle or a person more than 0.5 above anything under it for more than 2 s, outside a
//   state that holds it up by design: a person's jump, fall, hang, climb, swing on a rope, zip
//   line or ride (in a vehicle, or held to a moving object), an airplane's flight (with a
//   rider). The ground is looked at every 0.1 s with a ray down, while a mission runs (the
//   title world has no bodies) and where the world grid has its cells in;
// - a vehicle or a person more than 0.1 below the ground under it (what a ray down from a unit
//   over its origin meets first, wherever there is ground: a cell streamed out has none) with
//   nothing under its origin to stand on (within 0.25: what the ray met over a body that stands
//   on the floor is in the body's own shape, such as a crate it was put into), outside a state
//   that holds a person to a wall or a rope (a hang, a climb, a swing, a zip line, a ride, held
//   to a moving object), looked at with the ground;
// - an agent standing still (within 0.5 of where it stopped) for more than 20 s (a cycle of the
//   town's light) while it means to move: in a movement, road walking, crossing, driving or
//   vehicle entry action, or between the tries of a plan whose last action was one;
// - a walker (an agent walking the sidewalks or crossing at an intersection) more than 0.3
//   onto a carriageway (between a section's kerbs, or inside an intersection's outline) and as
//   far from every crossing (a walker the hero touched, or that stepped out of a car's way,
//   within the last 2 s is the hero's or the car's doing, pushedaside.h): the line between two
//   waiting points a walker walks (to the next corner, or round a corner), widened by the
//   offset of up to 1.5 along x and along z that a walker adds to its waiting points, and by
//   the reach within which a walker takes a point as reached (1, from where it starts its walk
//   to the next point, to none at that point);
// - a walker more than 0.3 onto the road as the level draws it (where its topmost paving is
//   asphalt, drawnroad.h) and as far from every crossing;
// - a walker standing (within 0.5 of one place) for more than 8 s against a body (what a ray
//   out from its middle meets within 0.15 of its round) or another walker (their rounds within
//   0.15 of each other), outside a crossing's wait (crossing, within reach of a waiting point);
//   against another walker, for more than 5 s (two walkers pass each other, or the one behind
//   waits by the crossing as a crosser);
// - a person on its feet (standing, walking or running) more than 0.05 above the ground under
//   it for more than 0.5 s: the gap between the round at the bottom of its proxy and the
//   ground's plane where a ray down from over its feet meets it, looked at with the ground;
// - an agent standing for more than 12 s in a movement (a move to a point), or a walker for
//   more than 20 s (standwatch.h);
// - a person drawn where no ground is drawn under it, popping up in the view on drawn ground,
//   counted as seen though not drawn or drawn wholly transparent; the ground under the hero not
//   drawn (drawnwatch.h);
// - the view's eye jumping between two frames without a cut the game counted, or two cuts
//   within 0.5 s (camerawatch.h);
// - a rail airplane in flight facing more than 10 degrees off the way its rail goes on
//   (railflightwatch.h);
// - a vehicle that nobody rides or drives (no person in a seat, no agent's vehicle, not the
//   player's) moving more than 0.2 in a frame: a car left parked or an airplane left empty
//   stands where it was left. A vehicle is watched from frame to frame while the same object
//   holds it (the level's car or airplane object, or the crowd's agent): one the pool hands
//   out anew, as to an object streamed back in, which puts it at its spot in the level, is
//   new to the watch in that frame.
// Each finding names the bodies, the frames it was seen in and where it was worst. Nothing is
// allocated in a frame that notes nothing new (the game's heaps are slow to fill).
//
// A check is a row of kChecks (what its figure and its findings say) and its own part of
// Observe, measuring with Measure and noting with Note.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ai/actionsmove.h"
#include "ai/actionsroad.h"
#include "ai/actionsvehicle.h"
#include "ai/ainpc.h"
#include "ai/aispatialmgr.h"
#include "ai/maparea.h"
#include "ai/mapcellmgr.h"
#include "ai/maproad.h"
#include "anim/characterdesc.h"
#include "core/qorncrc32.h"
#include "core/qornmath.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "person/personsimmgr.h"
#include "physics/havokphysics.h"
#include "player/player.h"
#include "player/playermgr.h"
#include "player/vehicle.h"
#include "resources/aimapstr.h"
#include "resources/citymgr.h"
#include "tests/game/threads/camerawatch.h"
#include "tests/game/threads/drawnroad.h"
#include "tests/game/threads/drawnwatch.h"
#include "tests/game/threads/pushedaside.h"
#include "tests/game/threads/railflightwatch.h"
#include "tests/game/threads/standwatch.h"

class SessionWatch {
 public:
  static constexpr float kOverlap = 0.2f;
  static constexpr float kFigureHeight = 1.8f;
  static constexpr float kMoved = 0.002f;  // a frame's step that counts as moving
  static constexpr float kAbove = 0.5f;
  static constexpr float kHangTime = 2.0f;
  static constexpr float kGroundEvery = 0.1f;
  static constexpr float kBelow = 0.1f;
  static constexpr float kBelowProbe = 1.0f;  // the ray down starts this far over the origin
  static constexpr float kStandReach = 0.25f;  // what lies this far under a body's origin bears it
  static constexpr float kStillTime = 20.0f;
  static constexpr float kStillReach = 0.5f;
  static constexpr float kOntoCarriageway = 0.3f;
  static constexpr float kCrossingReach = 1.5f;
  static constexpr float kWaitReached = 1.0f;  // a walker within this of its waiting point is there
  static constexpr float kOntoDrawnRoad = 0.3f;
  static constexpr float kHeldTime = 8.0f;
  static constexpr float kHeldByWalkerTime = 5.0f;
  static constexpr float kHeldReach = 0.5f;
  static constexpr float kAgainst = 0.15f;   // a body or a walker this near a walker's round touches it
  static constexpr float kAgainstAfter = 0.5f;  // a walker standing this long is looked round
  static constexpr float kFeetAbove = 0.05f;
  static constexpr float kFeetTime = 0.5f;
  static constexpr float kAdriftStep = 0.2f;

  // One frame of dt seconds, after it ran; `frame` names it in the findings. `bodies`: the
  // world has its bodies (a mission runs).
  void Observe(int frame, float dt, bool bodies) {
    mFrame = frame;
    CollectVehicles();
    CollectPersons();
    WatchOverlaps();
    mSinceGround += dt;
    if (mSinceGround >= kGroundEvery - 1e-4f) {
      WatchGround(mSinceGround, bodies);
      mSinceGround = 0.0f;
    }
    mPushes.Observe(dt);
    WatchAgents(dt);
    mDrawn.Observe(frame, dt, bodies);
    mView.Observe(frame, dt);
    mRails.Observe(frame);
  }

  // The most each check measured over the session, whether past its limit or not (the deepest
  // overlap of two vehicle bodies, the longest time something hung in the air, ...), each with
  // its frame.
  std::string Figures() const {
    std::string out;
    for (int w = 0; w < kWhatCount; ++w) {
      char line[160];
      std::snprintf(line, sizeof line, "%s%s %.2f (frame %d)", w ? "; " : "", kChecks[w].figure, mMost[w].value,
                    mMost[w].frame);
      out += line;
    }
    return out + "; " + mStands.Figures() + "; " + mDrawn.Figures() + "; " + mView.Figures() + "; " + mRails.Figures();
  }

  const DrawnWatch& Drawn() const { return mDrawn; }

  // A line for each finding ("" when none).
  std::string Report() const {
    std::string out;
    for (const auto& [key, f] : mFindings) {
      char line[640];
      std::snprintf(line, sizeof line, "%s: %s: %d frames from frame %d to %d; worst %.2f at frame %d, at %.2f %.2f %.2f; %s\n",
                    kChecks[std::get<0>(key)].finding, f.who.c_str(), f.frames, f.first, f.last, f.worst, f.worstFrame, f.at.x,
                    f.at.y, f.at.z, f.detail.c_str());
      out += line;
    }
    if (mDrawnRoad && !mDrawnRoad->Fault().empty()) out += "the drawn road unread: " + mDrawnRoad->Fault() + "\n";
    return out + mStands.Report() + mDrawn.Report() + mView.Report() + mRails.Report();
  }

  // The checks, in the order of kChecks.
  enum What {
    kBodies,
    kVehicleAndPerson,
    kHanging,
    kBelowGround,
    kStill,
    kOnCarriageway,
    kOnDrawnRoad,
    kHeld,
    kHeldByWalker,
    kFeet,
    kAdrift,
    kWhatCount
  };

 private:
  struct Check {
    const char* figure;   // what the most measured is, in the figures' line
    const char* finding;  // what each finding is
  };
  static constexpr Check kChecks[kWhatCount] = {
      {"deepest two vehicle bodies", "vehicle bodies overlap"},
      {"deepest a vehicle body and a person's", "a vehicle body and a person's overlap"},
      {"longest in the air (s)", "more than 0.5 above anything under it for more than 2 s"},
      {"deepest below the ground", "more than 0.1 below the ground under it"},
      {"longest agent still (s)", "an agent standing still for more than 20 s in a movement or crossing action"},
      {"farthest walker onto a carriageway", "a walker more than 0.3 onto a carriageway outside a crossing"},
      {"farthest walker onto the drawn road", "a walker more than 0.3 onto the drawn road outside a crossing"},
      {"longest walker against a body or another walker (s)",
       "a walker standing more than 8 s against a body or another walker outside a crossing's wait"},
      {"longest walker held against another walker (s)",
       "a walker standing more than 5 s against another walker outside a crossing's wait"},
      {"highest a person's feet above its ground for 0.5 s",
       "a person's feet more than 0.05 above the ground it walks on for more than 0.5 s"},
      {"farthest a vehicle nobody rides or drives moved in a frame",
       "a vehicle nobody rides or drives moving more than 0.2 in a frame"},
  };

  struct Box {
    Vehicle* vehicle = nullptr;
    int kind = 0, slot = 0;
    V_t centre{}, axis[3]{}, half{};
    float bottom = 0.0f, top = 0.0f;
    bool moving = false, airplane = false, ridden = false;
  };
  struct Body {
    PersonSim* person = nullptr;
    AiNpc* agent = nullptr;
    bool moving = false;
  };
  struct Finding {
    std::string who, detail;
    int first = -1, last = -1, frames = 0, worstFrame = -1;
    float worst = -1e9f;
    V_t at{};
  };
  struct Most {
    float value = 0.0f;
    int frame = -1;
  };
  void Measure(What what, float value) {
    if (value > mMost[what].value) mMost[what] = {value, mFrame};
  }

  struct Still {
    V_t anchor{};
    float time = 0.0f;
    bool moves = false;
  };
  // A walker standing: where, how long, and whether against something meanwhile (a body by its
  // name, or another walker).
  struct Held {
    V_t anchor{};
    float time = 0.0f;
    bool against = false, walker = false;
    u32 body = 0;
  };
  // A person's gap over its ground, the last samples (one every kGroundEvery, the newest at
  // count - 1 round the ring).
  static constexpr int kFeetSamples = (int)(kFeetTime / kGroundEvery + 0.5f) + 1;
  struct Feet {
    float gap[kFeetSamples]{};
    int count = 0;
  };

  // Values by key for the bodies of a frame: the last frame's are looked up while the next
  // frame's are put, then Turn makes the next the last (the memory is kept for the frame after).
  // The bodies come in the same order frame after frame: a lookup tries the entry after the
  // last one found first.
  template <class K, class V>
  struct FrameTable {
    std::vector<std::pair<K, V>> last, next;
    mutable size_t hint = 0;
    const V* Find(K k) const {
      for (size_t n = 0, i = hint; n < last.size(); ++n, i = i + 1 < last.size() ? i + 1 : 0)
        if (last[i].first == k) {
          hint = i + 1 < last.size() ? i + 1 : 0;
          return &last[i].second;
        }
      return nullptr;
    }
    void Put(K k, const V& v) { next.emplace_back(k, v); }
    void Turn() {
      last.swap(next);
      next.clear();
      hint = 0;
    }
  };

  // ---- Names

  static std::string Format(const char* f, float a, float b, float c) {
    char text[96];
    std::snprintf(text, sizeof text, f, a, b, c);
    return text;
  }
  // An object of the level by its name's CRC (an instance of the level's text), or the CRC.
  std::string Named(u32 crc) {
    if (mNames.empty()) {
      std::ifstream in(std::string(Z_SOURCE_DIR) + "/disc/sources/levels/testgrid/testgrid.txt");
      std::string word, name;
      while (in >> word)
        if (word == "instance" && in >> name) mNames[Str_Crc32(name.c_str())] = name;
    }
    const auto found = mNames.find(crc);
    if (found != mNames.end()) return found->second;
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", crc);
    return hex;
  }
  std::string NameOf(const Box& b) {
    std::string name = b.kind == 0 ? "a traffic car" : b.airplane ? "the airplane" : "the car";
    if (b.kind != 0 && b.vehicle->mName) name += " " + Named(b.vehicle->mName);
    return name + " (pool kind " + std::to_string(b.kind) + " slot " + std::to_string(b.slot) + ")";
  }
  std::string NameOf(const Body& b) {
    if (b.person == PlayerMgr::GetPersonSim(0)) return "the hero";
    const CharacterDesc* d = b.person->mpCharDesc;
    std::string name = d ? std::string(d->name, strnlen(d->name, sizeof d->name)) : std::string("a person");
    if (b.agent) {
      static constexpr const char* kKinds[] = {"agent", "pedestrian", "fare", "traffic driver", "owned agent"};
      name += std::string(" (") + kKinds[std::min<int>(b.agent->mPopKind, 4)];
      if (b.agent->mVars.mNameId) name += " " + Named(b.agent->mVars.mNameId);
      name += ")";
    }
    return name;
  }

  // Notes a finding about the bodies a and b in this frame: who() names them the first time,
  // detail() says more where it was worst.
  template <class Who, class Detail>
  void Note(What what, const void* a, const void* b, float value, const V_t& at, Who who, Detail detail) {
    const auto key = std::make_tuple((int)what, a, b);
    auto it = mFindings.find(key);
    if (it == mFindings.end()) {
      it = mFindings.emplace(key, Finding{}).first;
      it->second.who = who();
      it->second.first = mFrame;
    }
    Finding& f = it->second;
    if (f.last != mFrame) ++f.frames;
    f.last = mFrame;
    if (value > f.worst) {
      f.worst = value;
      f.worstFrame = mFrame;
      f.at = at;
      f.detail = detail();
    }
  }

  // ---- The bodies of the frame

  void CollectVehicles() {
    mBoxes.clear();
    // The vehicles driven: the agents' (a driver getting in or out too) and the player's;
    // and who holds each: the agent, or the level's object by its component.
    mDriven.clear();
    mHolders.clear();
    ForEachActiveAgent([&](AiNpc* a) {
      if (!a->mVars.mpVehicle) return;
      mDriven.push_back(a->mVars.mpVehicle);
      mHolders.emplace_back(a->mVars.mpVehicle, Holder{a, 0});
    });
    for (ComponentFactory* f :
         {static_cast<ComponentFactory*>(&gCarCompFact), static_cast<ComponentFactory*>(&gAirplaneCompFact)})
      for (int d = 0; d < kComponentDepths; ++d)
        for (Component* c = f->First(d); c; c = c->mpNext)
          if (Vehicle* v = static_cast<VehicleComponent*>(c)->mpVehicle)
            mHolders.emplace_back(v, Holder{c, c->mpContainer ? c->mpContainer->GetName() : 0});
    if (const Player* player = PlayerMgr::GetPlayer(0); player && player->mpVehicle)
      mDriven.push_back(player->mpVehicle);
    if (VehicleMgr* mgr = VehicleMgr::mpMgr)
      for (int kind = 0; kind < VehicleMgr::kKinds; ++kind)
        for (int i = 0; i < mgr->maCapacity[kind] && i < VehicleMgr::kMaxSlots; ++i) {
          const VehicleMgr::Slot& slot = mgr->maSlots[kind][i];
          if (!slot.inUse || !slot.vehicle) continue;
          const VehicleLook* look = nullptr;
          Box b;
          if (auto* car = dynamic_cast<Car*>(slot.vehicle)) look = &car->mLook;
          if (auto* plane = dynamic_cast<Airplane*>(slot.vehicle)) {
            look = &plane->mLook;
            b.airplane = true;
          }
          V_t centre, half;
          if (!look || !look->GetBox(&centre, &half)) continue;
          const Mtx_t& m = *slot.vehicle->GetMtx();
          b.vehicle = slot.vehicle;
          b.kind = kind;
          b.slot = i;
          for (int r = 0; r < 3; ++r) b.axis[r] = Corvanth::Math::MtxRow(m, r);
          b.half = half;
          Mtx_MulV(&m, &centre, &b.centre);
          const float up = std::fabs(b.axis[0].y) * half.x + std::fabs(b.axis[1].y) * half.y + std::fabs(b.axis[2].y) * half.z;
          b.bottom = b.centre.y - up;
          b.top = b.centre.y + up;
          const V_t pos = slot.vehicle->GetPosition();
          Holder holder;
          for (const auto& [v, h] : mHolders)
            if (v == slot.vehicle) holder = h;
          const LastVehicle* was = mVehicleLast.Find(slot.vehicle);
          const V_t* last = was && was->holder == holder ? &was->at : nullptr;
          const float step = last ? Corvanth::Math::Length(Corvanth::Math::Sub(pos, *last)) : 0.0f;
          b.moving = step > kMoved;
          for (int seat = 0; seat < slot.vehicle->GetNumSeats(); ++seat) b.ridden |= slot.vehicle->GetOccupant(seat) != nullptr;
          if (!b.ridden && std::find(mDriven.begin(), mDriven.end(), slot.vehicle) == mDriven.end()) {
            Measure(kAdrift, step);
            if (step > kAdriftStep)
              Note(kAdrift, slot.vehicle, nullptr, step, pos, [&] { return NameOf(b); },
                   [&] { return "from " + Format("%.2f %.2f %.2f", last->x, last->y, last->z); });
          }
          mVehicleLast.Put(slot.vehicle, LastVehicle{pos, holder});
          mBoxes.push_back(b);
        }
    mVehicleLast.Turn();
  }

  template <class F>
  static void ForEachActiveAgent(F f) {
    AiSpatialMgr* m = AiSpatialMgr::spAiSpatialMgr;
    for (int i = 0; m && i < m->mActiveCount; ++i)
      if (AiNpc* a = m->mapActive[i]) f(a);
  }

  void CollectPersons() {
    mBodies.clear();
    ForEachActiveAgent([&](AiNpc* a) {
      if (a->mVars.mpPerson) mAgentOf.Put(a->mVars.mpPerson, a);
    });
    mAgentOf.Turn();
    if (PersonSimMgr* mgr = PersonSimMgr::mpMgr)
      for (const auto& pool : mgr->maPools)
        for (int i = 0; pool.mpSlots && i < pool.mCapacity; ++i) {
          const PersonSimMgr::Slot& slot = pool.mpSlots[i];
          PersonSim* p = slot.mInUse ? slot.mpPerson : nullptr;
          if (!p || !p->mActive || !p->mpDesc || p->Is(PSF_FROZEN)) continue;
          AiNpc* const* agent = mAgentOf.Find(p);
          const V_t* last = mPersonLast.Find(p);
          mBodies.push_back(
              {p, agent ? *agent : nullptr, last && Corvanth::Math::Length(Corvanth::Math::Sub(p->mPos, *last)) > kMoved});
          mPersonLast.Put(p, p->mPos);
        }
    mPersonLast.Turn();
  }

  // ---- Bodies into each other

  // How deep two boxes reach into each other: the least overlap along the axes that may part
  // them (0 or less: apart).
  static float Overlap(const Box& a, const Box& b) {
    using namespace Corvanth::Math;
    const V_t d = Sub(b.centre, a.centre);
    const float ha[3] = {a.half.x, a.half.y, a.half.z}, hb[3] = {b.half.x, b.half.y, b.half.z};
    float least = 1e9f;
    const auto test = [&](V_t axis) {
      const float len = Length(axis);
      if (len < 1e-4f) return true;
      axis = Scale(axis, 1.0f / len);
      float ra = 0.0f, rb = 0.0f;
      for (int i = 0; i < 3; ++i) {
        ra += std::fabs(Dot(a.axis[i], axis)) * ha[i];
        rb += std::fabs(Dot(b.axis[i], axis)) * hb[i];
      }
      least = std::min(least, ra + rb - std::fabs(Dot(d, axis)));
      return least > 0.0f;
    };
    for (int i = 0; i < 3; ++i)
      if (!test(a.axis[i]) || !test(b.axis[i])) return least;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        if (!test(Cross(a.axis[i], b.axis[j]))) return least;
    return least;
  }

  // How deep a person's round reaches into a box. An upright box (a car on level ground):
  // across (in the box's ground plane) and up (the person's height against the box's), the
  // lesser. A tilted one (a banking, climbing or diving airplane), whose upright extent
  // reaches far beyond its body at any one point: the least of how deep the two reach into
  // each other along the axes that may part them (the box's own, the upright one and those
  // square to both), never less than how deep they truly reach.
  static float Overlap(const Box& b, const PersonSim* p) {
    using namespace Corvanth::Math;
    if (b.axis[1].y < 0.9999f) return TiltedOverlap(b, p);
    const float up = std::min(p->mPos.y + kFigureHeight, b.top) - std::max(p->mPos.y, b.bottom);
    if (up <= 0.0f) return up;
    const V_t d = Sub(p->mPos, b.centre);
    const float r = p->mpDesc->objectProxyradius;
    const float dx = std::fabs(Dot(d, b.axis[0])) - b.half.x, dz = std::fabs(Dot(d, b.axis[2])) - b.half.z;
    const float across =
        dx <= 0.0f && dz <= 0.0f ? r + std::min(-dx, -dz) : r - std::hypot(std::max(dx, 0.0f), std::max(dz, 0.0f));
    return std::min(across, up);
  }

  static float TiltedOverlap(const Box& b, const PersonSim* p) {
    using namespace Corvanth::Math;
    const float r = p->mpDesc->objectProxyradius, hh = 0.5f * kFigureHeight;
    const V_t d = Sub(Add(p->mPos, V_t{0.0f, hh, 0.0f}), b.centre);
    const float h[3] = {b.half.x, b.half.y, b.half.z};
    float least = 1e9f;
    const auto test = [&](V_t axis) {
      const float len = Length(axis);
      if (len < 1e-4f) return;
      axis = Scale(axis, 1.0f / len);
      float rb = 0.0f;
      for (int i = 0; i < 3; ++i) rb += std::fabs(Dot(b.axis[i], axis)) * h[i];
      const float rp = hh * std::fabs(axis.y) + r * std::sqrt(std::max(0.0f, 1.0f - axis.y * axis.y));
      least = std::min(least, rb + rp - std::fabs(Dot(d, axis)));
    };
    const V_t up = {0.0f, 1.0f, 0.0f};
    test(up);
    test(V_t{d.x, 0.0f, d.z});
    for (int i = 0; i < 3; ++i) {
      test(b.axis[i]);
      test(Cross(b.axis[i], up));
    }
    return least;
  }

  // The person rides, enters or leaves the vehicle.
  static bool Aboard(const Body& p, const Box& b) {
    if (p.person->mState == PersonSim::kStateVehicle) return true;
    if (p.agent && p.agent->mVars.mpVehicle == b.vehicle) return true;
    const Player* player = PlayerMgr::GetPlayer(0);
    return player && player->mpVehicle == b.vehicle && p.person == PlayerMgr::GetPersonSim(0);
  }

  void WatchOverlaps() {
    for (size_t i = 0; i < mBoxes.size(); ++i) {
      const Box& a = mBoxes[i];
      for (size_t j = i + 1; j < mBoxes.size(); ++j) {
        const Box& b = mBoxes[j];
        if (!a.moving && !b.moving) continue;
        const Box& mover = a.moving ? a : b;
        const Box& other = a.moving ? b : a;
        const float depth = Overlap(a, b);
        Measure(kBodies, depth);
        if (depth > kOverlap)
          Note(kBodies, a.vehicle, b.vehicle, depth, mover.centre, [&] { return NameOf(a) + " and " + NameOf(b); },
               [&] {
                 return "the moving one's middle given; the other's at " +
                        Format("%.2f %.2f %.2f", other.centre.x, other.centre.y, other.centre.z) +
                        (other.moving ? " (moving too)" : " (standing)");
               });
      }
      for (const Body& p : mBodies) {
        if ((!a.moving && !p.moving) || Aboard(p, a)) continue;
        const float depth = Overlap(a, p.person);
        Measure(kVehicleAndPerson, depth);
        if (depth > kOverlap)
          Note(kVehicleAndPerson, a.vehicle, p.person, depth, p.person->mPos,
               [&] { return NameOf(a) + " and " + NameOf(p); },
               [&] {
                 return "the person's place given; the vehicle's middle at " +
                        Format("%.2f %.2f %.2f", a.centre.x, a.centre.y, a.centre.z) +
                        (a.moving ? " (moving)" : " (standing)") + ", the person's state " +
                        std::to_string(p.person->mState);
               });
      }
    }
  }

  // ---- Hanging in the air

  // The person's state holds it to a wall, a ledge or a rope, or in a vehicle, where its origin
  // may stand under what is beside or over it.
  static bool HeldToSomething(const PersonSim* p) {
    switch (p->mState) {
      case PersonSim::kStateLedge:
      case PersonSim::kStateClimb:
      case PersonSim::kStateClimbJump:
      case PersonSim::kStateSwing:
      case PersonSim::kStateZipLine:
      case PersonSim::kStateVehicle:
        return true;
      default:
        return p->Is(PSF_ATTACHED);
    }
  }

  // The person's state holds it up by design: a jump, a fall, a hang, a climb, a swing on a
  // rope, a zip line, a ride.
  static bool HeldUp(const PersonSim* p) {
    switch (p->mState) {
      case PersonSim::kStateAir:
      case PersonSim::kStateJump:
      case PersonSim::kStateJumpAttack:
      case PersonSim::kStateAirStomp:
      case PersonSim::kStateWallJump:
        return true;
      default:
        return HeldToSomething(p);
    }
  }

  // The height of the first thing a ray straight down from `from` to the height `to` meets
  // (false: nothing).
  static bool FirstDown(const V_t& from, float to, u32 filter, float* height) {
    const V_t end = {from.x, to, from.z};
    float fraction = 0.0f;
    V_t normal{};
    hkRigidBody* body = nullptr;
    if (!HavokPhysics::DoRayCast(&from, &end, filter, &fraction, &normal, &body)) return false;
    *height = from.y + (to - from.y) * fraction;
    return true;
  }
  // The height of what lies under a point within `below` of it (false: nothing).
  static bool GroundUnder(const V_t& at, float below, u32 filter, float* height) {
    return FirstDown({at.x, at.y + 0.3f, at.z}, at.y - below, filter, height);
  }
  // How far a point lies under the ground it stands on: the first thing a ray down from
  // kBelowProbe over it meets, less the point's height (0 or less: nothing there, or on or under
  // the point). A point more than kBelow under what the ray meets that still has something under
  // it to stand on (within kStandReach under it, or up to kBelow over it) stands on that: what
  // the ray met is then in the body's own shape (a crate or a trampoline the body was put into,
  // the ray running up the body's middle), not ground it sank into, and the figure is how far it
  // lies under that.
  static float DepthUnderGround(const V_t& at, u32 filter) {
    float ground = 0.0f, feet = 0.0f;
    if (!FirstDown({at.x, at.y + kBelowProbe, at.z}, at.y, filter, &ground)) return 0.0f;
    if (ground - at.y > kBelow && FirstDown({at.x, at.y + kBelow, at.z}, at.y - kStandReach, filter, &feet))
      return feet - at.y;
    return ground - at.y;
  }
  template <class Who, class Detail>
  void Below(const void* body, float depth, const V_t& at, Who who, Detail detail) {
    Measure(kBelowGround, depth);
    if (depth > kBelow) Note(kBelowGround, body, nullptr, depth, at, who, detail);
  }

  // How far over what lies under it a point is (within 50), for the findings.
  static std::string Height(const V_t& at, u32 filter) {
    float ground = 0.0f;
    return GroundUnder(at, 50.0f, filter, &ground) ? Format("%.2f over what is under it", at.y - ground, 0, 0)
                                                    : std::string("nothing under it within 50");
  }

  // The time the body has hung so far; past kHangTime a finding.
  template <class Who, class Detail>
  void Hang(const void* body, bool hanging, float dt, const V_t& at, Who who, Detail detail) {
    if (!hanging) return;
    const float* was = mHung.Find(body);
    const float t = (was ? *was : 0.0f) + dt;
    mHung.Put(body, t);
    Measure(kHanging, t);
    if (t > kHangTime) Note(kHanging, body, nullptr, t, at, who, detail);
  }

  void WatchGround(float dt, bool bodies) {
    const CityMgrPub* grid = CityMgrPub_GetCityMgr();
    if (bodies && HavokPhysics::GetWorld() && grid) {
      const auto filter = [](const char* layer) {
        return HavokPhysics::GetCollisionFilter(HavokPhysics::Crc32ToCollisionLayer(Str_Crc32(layer)), 0);
      };
      const u32 person = filter("layer_player"), wheel = filter("layer_wheel");
      float ground = 0.0f;
      for (const Body& p : mBodies) {
        const V_t& at = p.person->mPos;
        Hang(p.person, grid->HasWorldAt(&at) && !HeldUp(p.person) && !GroundUnder(at, kAbove, person, &ground), dt, at,
             [&] { return NameOf(p); },
             [&] { return "the person's state " + std::to_string(p.person->mState) + ", " + Height(at, person); });
        if (!HeldToSomething(p.person))
          Below(p.person, DepthUnderGround(at, person), at, [&] { return NameOf(p); },
                [&] { return "the person's state " + std::to_string(p.person->mState); });
        WatchFeet(p, person);
      }
      for (const Box& b : mBoxes) {
        const V_t under = {b.centre.x, b.bottom, b.centre.z};
        const bool flying = b.airplane && b.ridden;
        Hang(b.vehicle, grid->HasWorldAt(&under) && !flying && !GroundUnder(under, kAbove, wheel, &ground), dt, under,
             [&] { return NameOf(b); },
             [&] {
               return std::string("its underside given; ") + (b.ridden ? "ridden" : "no rider") +
                      (b.moving ? ", moving, " : ", standing, ") + Height(under, wheel);
             });
        const V_t origin = b.vehicle->GetPosition();
        Below(b.vehicle, DepthUnderGround(origin, wheel), origin, [&] { return NameOf(b); },
              [&] {
                return std::string("its origin given; ") + (b.ridden ? "ridden" : "no rider") +
                       (b.moving ? ", moving" : ", standing");
              });
      }
    }
    mHung.Turn();  // what stands on something, or is gone from play, starts again at 0
    mFeet.Turn();  // a person off its feet, or gone from play, starts again
  }

  // ---- Feet on the ground

  // The person stands, walks or runs on its own feet.
  static bool OnItsFeet(const PersonSim* p) {
    return (p->mState == PersonSim::kStateIdle || p->mState == PersonSim::kStateRun) && !HeldToSomething(p);
  }
  // How far the round at the bottom of the person's proxy stands off the ground under it: off
  // the plane of what a ray down from over its feet meets, the least of a ray under its middle
  // and four round it (one on a ledge's edge stands on the ledge); false when none meets ground
  // within a unit.
  static bool FeetGap(const PersonSim* p, u32 filter, float* gap) {
    const float r = p->mpDesc->objectProxyradius;
    const V_t centre = {p->mPos.x, p->mPos.y + r, p->mPos.z};
    const auto ray = [&](float dx, float dz, float* g) {
      const V_t from = {p->mPos.x + dx, p->mPos.y + 0.3f, p->mPos.z + dz}, to = {from.x, p->mPos.y - 1.0f, from.z};
      float fraction = 0.0f;
      V_t n{};
      hkRigidBody* body = nullptr;
      if (!HavokPhysics::DoRayCast(&from, &to, filter, &fraction, &n, &body) || n.y <= 0.0f) return false;
      const V_t hit = {from.x, from.y + (to.y - from.y) * fraction, from.z};
      *g = Corvanth::Math::Dot(Corvanth::Math::Sub(centre, hit), n) - r;
      return true;
    };
    bool found = ray(0.0f, 0.0f, gap);
    if (found && *gap <= kFeetAbove) return true;
    const float a = 0.7f * r;
    const float round[4][2] = {{a, 0.0f}, {-a, 0.0f}, {0.0f, a}, {0.0f, -a}};
    for (const auto& d : round) {
      float g = 0.0f;
      if (ray(d[0], d[1], &g) && (!found || g < *gap)) *gap = g, found = true;
    }
    return found;
  }
  // The gap the person has kept over its ground through the last kFeetTime (the least of the
  // samples since): past kFeetAbove a finding.
  void WatchFeet(const Body& b, u32 filter) {
    float gap = 0.0f;
    if (!OnItsFeet(b.person) || !FeetGap(b.person, filter, &gap)) return;
    const Feet* was = mFeet.Find(b.person);
    Feet f = was ? *was : Feet{};
    f.gap[f.count++ % kFeetSamples] = gap;
    mFeet.Put(b.person, f);
    if (f.count < kFeetSamples) return;
    const float kept = *std::min_element(f.gap, f.gap + kFeetSamples);
    Measure(kFeet, kept);
    if (kept > kFeetAbove)
      Note(kFeet, b.person, nullptr, kept, b.person->mPos, [&] { return NameOf(b); },
           [&] { return "the person's state " + std::to_string(b.person->mState); });
  }

  // ---- Agents

  // The action moves the agent: a movement (walking, running away, jumping to a point), a road
  // walk or crossing, a drive, or the walk to a vehicle to enter it.
  static bool Moves(ActionBase* a) {
    return dynamic_cast<MovMoveTo*>(a) || dynamic_cast<ActionDirectMoveTo*>(a) || dynamic_cast<MovJumpTo*>(a) ||
           dynamic_cast<MacroMoveToFace*>(a) || Walks(a) || dynamic_cast<MovDriveTo*>(a) ||
           dynamic_cast<ActionDriveSection*>(a) || dynamic_cast<MovEnterVehicle*>(a);
  }
  static bool Walks(ActionBase* a) {
    return dynamic_cast<ActionWalkRoad*>(a) || dynamic_cast<ActionWalkIntersection*>(a) ||
           dynamic_cast<MovWalkSectionFrom*>(a);
  }
  static const char* ActionName(ActionBase* a) {
    if (!a) return "none (between tries)";
    if (dynamic_cast<ActionWalkIntersection*>(a)) return "crossing (ActionWalkIntersection)";
    if (dynamic_cast<ActionWalkRoad*>(a)) return "road walk (ActionWalkRoad)";
    if (dynamic_cast<MovWalkSectionFrom*>(a)) return "walk away (MovWalkSectionFrom)";
    if (dynamic_cast<ActionDriveSection*>(a)) return "section drive (ActionDriveSection)";
    if (dynamic_cast<MovDriveTo*>(a)) return "drive (MovDriveTo)";
    if (dynamic_cast<MovEnterVehicle*>(a)) return "vehicle entry (MovEnterVehicle)";
    return "movement";
  }

  void WatchAgents(float dt) {
    CollectRoads();
    ForEachActiveAgent([&](AiNpc* a) {
      PersonSim* p = a->mVars.mpPerson;
      Vehicle* v = a->mVars.mpVehicle;
      const bool inVehicle = v && (!p || p->mState == PersonSim::kStateVehicle);
      if (!p && !inVehicle) return;
      const V_t at = inVehicle ? v->GetPosition() : p->mPos;
      ActionBase* current = a->mGoalMgr.mPlan.mpCurrent;
      const Still* was = mStill.Find(a);
      Still s = was ? *was : Still{at};
      s.moves = current ? Moves(current) : s.moves;
      if (!s.moves || Corvanth::Math::Length(Corvanth::Math::Sub(at, s.anchor)) > kStillReach) {
        s.anchor = at;
        s.time = 0.0f;
      } else {
        s.time += dt;
      }
      mStill.Put(a, s);
      Measure(kStill, s.time);
      const Body body{p, a, false};
      if (s.time > kStillTime)
        Note(kStill, a, nullptr, s.time, at, [&] { return p ? NameOf(body) : std::string("an agent's vehicle"); },
             [&] { return std::string("its action ") + ActionName(current) + (inVehicle ? ", in its vehicle" : ""); });
      if (p && !inVehicle && Walks(current)) {
        WatchWalker(body, current);
        WatchHeld(a, body, current, dt);
      } else if (const Held* held = current ? nullptr : mHeld.Find(a)) {
        mHeld.Put(a, *held);  // between a plan's tries the walk goes on
      }
      mStands.Observe(
          mFrame, dt, a, at, current, current && Walks(current),
          [&] { return p ? NameOf(body) : std::string("an agent's vehicle"); },
          [&] { return std::string(ActionName(current)) + (inVehicle ? ", in its vehicle" : ""); });
    });
    mStill.Turn();
    mHeld.Turn();
    mStands.Turn(mFrame);
  }

  // ---- Walkers on the carriageway

  // The distance in x and z from p to the segment a b.
  static float ToSegment(const V_t& p, const V_t& a, const V_t& b) {
    const float abx = b.x - a.x, abz = b.z - a.z, apx = p.x - a.x, apz = p.z - a.z;
    const float len = abx * abx + abz * abz;
    const float t = len > 0.0f ? std::clamp((apx * abx + apz * abz) / len, 0.0f, 1.0f) : 0.0f;
    return std::hypot(apx - t * abx, apz - t * abz);
  }

  // The carriageways and crossings of the road maps in play, in the world's frame: made anew
  // when the road maps in play change.
  struct Area {
    int n = 0;  // corners
    V_t corner[5]{};
    float lo[2]{}, hi[2]{};  // the box round it in x and z
    bool section = false;    // a section's segment: its kerbs are the edges 0-3 and 1-2
    float y = 0.0f;
  };
  struct Band {
    V_t a{}, b{};
  };

  void CollectRoads() {
    mRoads.clear();
    const MapCellMgr* m = MapCellMgr::spMapCellMgr;
    for (int i = 0; m && i < m->mNumBlocks; ++i) {
      const AiMapStr* e = m->mpBlocks[i];
      if (!e || !e->Is(StreamDataEntry::kResolved) || e->mEmpty) continue;
      const auto* block = static_cast<const AiMapHeader*>(e->GetData());
      MapRoadData* road = block ? block->road.get() : nullptr;
      if (road && road->inUse != 0) mRoads.push_back(road);
    }
    if (mRoads == mShapedRoads) return;
    mShapedRoads = mRoads;
    mAreas.clear();
    mBands.clear();
    for (const MapRoadData* road : mRoads) Shape(road);
  }

  static V_t IntersectionPoint(const MapRoadIntersection* x, const MapRoadPoint& local) {
    Mtx_t m;
    for (int i = 0; i < 16; ++i) m.m[i] = x->mtx[i];
    const V_t in = {local.x, local.y, local.z};
    V_t out;
    Mtx_MulV(&m, &in, &out);
    return out;
  }

  void AddArea(const V_t* corners, int n, bool section) {
    Area a;
    a.n = n;
    a.section = section;
    a.y = corners[0].y;
    a.lo[0] = a.lo[1] = 1e9f;
    a.hi[0] = a.hi[1] = -1e9f;
    for (int k = 0; k < n; ++k) {
      a.corner[k] = corners[k];
      a.lo[0] = std::min(a.lo[0], corners[k].x), a.hi[0] = std::max(a.hi[0], corners[k].x);
      a.lo[1] = std::min(a.lo[1], corners[k].z), a.hi[1] = std::max(a.hi[1], corners[k].z);
    }
    mAreas.push_back(a);
  }

  // A section's segments between its kerbs; an intersection's outline, and its crossings: the
  // ways a walker walks between its waiting points (round a corner between its two points,
  // across to the next corner from this corner's point that faces it to the next corner's
  // point that faces back; a corner without a crossing has one point).
  void Shape(const MapRoadData* road) {
    for (u32 i = 0; i < MapRoad_NumSections(road); ++i) {
      const MapRoadSection* s = MapRoad_Section(road, i);
      for (u32 j = 0; s && j + 1 < s->numPoints; ++j) {
        const V_t quad[4] = {MapRoad_Point(road, s->innerMinus, j), MapRoad_Point(road, s->innerPlus, j),
                             MapRoad_Point(road, s->innerPlus, j + 1), MapRoad_Point(road, s->innerMinus, j + 1)};
        AddArea(quad, 4, true);
      }
    }
    for (u32 i = 0; i < road->numIntersections; ++i) {
      const MapRoadIntersection* x = MapRoad_Intersection(road, i);
      const MapRoadTrackBlock* t = x ? MapRoad_TrackBlock(road, x) : nullptr;
      const int c = t ? std::min<int>(t->numCorners, 5) : 0;
      if (c < 3) continue;
      V_t outline[5];
      for (int k = 0; k < c; ++k) outline[k] = IntersectionPoint(x, t->corners[k]);
      AddArea(outline, c, false);
      const auto has = [&](int k) { return ((u32)t->waitMask >> (15 + k) & 1) != 0; };
      const auto at = [&](int k) { return IntersectionPoint(x, t->waits[k]); };
      for (int s = 0; s < c; ++s) {
        if (!has(2 * s)) continue;
        if (!has(2 * s + 1)) {
          mBands.push_back({at(2 * s), at(2 * s)});
          continue;
        }
        mBands.push_back({at(2 * s), at(2 * s + 1)});
        const int n = (s + 1) % c;
        const int from = (t->facing >> s & 1) ? 2 * s : 2 * s + 1;
        const int to = has(2 * n + 1) && (t->facing >> n & 1) ? 2 * n + 1 : 2 * n;
        if (has(to)) mBands.push_back({at(from), at(to)});
      }
    }
  }

  // How far p lies onto a carriageway: past the nearer kerb of a section's segment, or inside
  // an intersection's outline (0 when on none).
  float OntoCarriageway(const V_t& p) const {
    float onto = 0.0f;
    for (const Area& a : mAreas) {
      if (p.x < a.lo[0] || p.x > a.hi[0] || p.z < a.lo[1] || p.z > a.hi[1] || std::fabs(p.y - a.y) >= 2.0f ||
          Point_in_Poly(&p, a.corner, a.n) > 0.0f)
        continue;
      float edge = 1e9f;
      if (a.section)
        edge = std::min(ToSegment(p, a.corner[0], a.corner[3]), ToSegment(p, a.corner[1], a.corner[2]));
      else
        for (int k = 0; k < a.n; ++k) edge = std::min(edge, ToSegment(p, a.corner[k], a.corner[(k + 1) % a.n]));
      onto = std::max(onto, edge);
    }
    return onto;
  }

  // How far p lies from the crossings (0 inside one): a walker aims at a waiting point moved
  // by its own offset, up to 1.5 along x and along z, and keeps the offset from one point to
  // the next; it takes a point as reached within kWaitReached of it and walks on to the next
  // from where it stands. So a crossing from a to b is the line between them widened by that
  // square, and by a round that shrinks from kWaitReached at the start to nothing at the end
  // (either end: a crossing is walked both ways).
  float ToCrossing(const V_t& p) const {
    float best = 1e9f;
    for (const Band& band : mBands) {
      if (ToSegment(p, band.a, band.b) - kCrossingReach * 1.4143f - kWaitReached >= best) continue;
      // The distance to the square moved to a point of the line, less the round there.
      const auto square = [&](float t) {
        const float dx = std::max(std::fabs(p.x - (band.a.x + t * (band.b.x - band.a.x))) - kCrossingReach, 0.0f);
        const float dz = std::max(std::fabs(p.z - (band.a.z + t * (band.b.z - band.a.z))) - kCrossingReach, 0.0f);
        return std::hypot(dx, dz);
      };
      // Over each half of the line the round shrinks evenly away from its end, so the distance
      // less the round is convex there: a search of thirds finds its least.
      for (int half = 0; half < 2; ++half) {
        const auto off = [&](float t) { return square(t) - kWaitReached * (half ? t : 1.0f - t); };
        float lo = 0.5f * half, hi = lo + 0.5f;
        for (int i = 0; i < 20; ++i) {
          const float m1 = lo + (hi - lo) / 3.0f, m2 = hi - (hi - lo) / 3.0f;
          if (off(m1) <= off(m2))
            hi = m2;
          else
            lo = m1;
        }
        best = std::min({best, off(lo), off(0.5f * half), off(0.5f * half + 0.5f)});
      }
    }
    return std::max(best, 0.0f);
  }

  void WatchWalker(const Body& w, ActionBase* current) {
    if (mPushes.Lately(w.person)) return;  // shouldered aside by the hero, or out of a car's way
    const V_t& p = w.person->mPos;
    float onto = OntoCarriageway(p);
    if (onto > 0.0f) onto = std::min(onto, ToCrossing(p));
    Measure(kOnCarriageway, onto);
    if (onto > kOntoCarriageway)
      Note(kOnCarriageway, w.person, nullptr, onto, p, [&] { return NameOf(w); },
           [&] { return std::string("its action ") + ActionName(current); });
    if (!mDrawnRoad)
      mDrawnRoad = std::make_unique<DrawnRoad>(std::string(Z_SOURCE_DIR) + "/disc/sources/levels/testgrid/testgrid.txt");
    float drawn = mDrawnRoad->Onto(p.x, p.z);
    if (drawn > 0.0f) drawn = std::min(drawn, ToCrossing(p));
    Measure(kOnDrawnRoad, drawn);
    if (drawn > kOntoDrawnRoad)
      Note(kOnDrawnRoad, w.person, nullptr, drawn, p, [&] { return NameOf(w); },
           [&] { return std::string("its action ") + ActionName(current); });
  }

  // ---- Walkers held up

  // A crossing walker within reach of a waiting point waits there (for the light, or its turn).
  bool WaitsToCross(ActionBase* current, const V_t& p) const {
    if (!dynamic_cast<ActionWalkIntersection*>(current)) return false;
    constexpr float kReach = kCrossingReach * 1.4143f + kWaitReached;
    for (const Band& band : mBands)
      for (const V_t& w : {band.a, band.b})
        if (std::hypot(p.x - w.x, p.z - w.z) < kReach) return true;
    return false;
  }

  // Whether the walker touches another walker (their rounds within kAgainst) or a body (what a
  // ray out from its middle, 0.5 up, meets within kAgainst of its round, one ray every eighth of
  // a turn); the body's name into *h.
  bool Against(const Body& w, Held* h) const {
    const PersonSim* p = w.person;
    const float r = p->mpDesc->objectProxyradius;
    for (const Body& o : mBodies) {
      if (o.person == p || !o.agent || !Walks(o.agent->mGoalMgr.mPlan.mpCurrent)) continue;
      const float reach = r + o.person->mpDesc->objectProxyradius + kAgainst;
      if (std::hypot(o.person->mPos.x - p->mPos.x, o.person->mPos.z - p->mPos.z) < reach &&
          std::fabs(o.person->mPos.y - p->mPos.y) < kFigureHeight) {
        h->walker = true;
        return true;
      }
    }
    const u32 filter = HavokPhysics::GetCollisionFilter(HavokPhysics::Crc32ToCollisionLayer(Str_Crc32("layer_ai")), 0);
    const V_t from = {p->mPos.x, p->mPos.y + 0.5f, p->mPos.z};
    for (int k = 0; k < 8; ++k) {
      const float a = 0.785398f * (float)k, reach = r + kAgainst;
      const V_t to = {from.x + reach * std::cos(a), from.y, from.z + reach * std::sin(a)};
      float fraction = 0.0f;
      V_t n{};
      hkRigidBody* body = nullptr;
      if (HavokPhysics::DoRayCast(&from, &to, filter, &fraction, &n, &body) && body) {
        h->body = (u32)HavokPhysics::GetObjectName(body);
        return true;
      }
    }
    return false;
  }

  // The time the walker has stood within kHeldReach of one place outside a crossing's wait;
  // once it has stood against something there, measured, and past kHeldTime a finding.
  void WatchHeld(AiNpc* a, const Body& w, ActionBase* current, float dt) {
    const V_t& p = w.person->mPos;
    const Held* was = mHeld.Find(a);
    Held h = was ? *was : Held{p};
    if (WaitsToCross(current, p) || Corvanth::Math::Length(Corvanth::Math::Sub(p, h.anchor)) > kHeldReach)
      h = Held{p};
    else
      h.time += dt;
    if (!h.against && h.time >= kAgainstAfter) h.against = Against(w, &h);
    mHeld.Put(a, h);
    if (!h.against) return;
    Measure(kHeld, h.time);
    if (h.walker) {
      Measure(kHeldByWalker, h.time);
      if (h.time > kHeldByWalkerTime)
        Note(kHeldByWalker, w.person, nullptr, h.time, h.anchor, [&] { return NameOf(w); },
             [&] { return std::string("its action ") + ActionName(current); });
    }
    if (h.time > kHeldTime)
      Note(kHeld, w.person, nullptr, h.time, h.anchor, [&] { return NameOf(w); },
           [&] {
             return std::string("its action ") + ActionName(current) + ", against " +
                    (h.walker ? std::string("another walker") : h.body ? Named(h.body) : std::string("a body"));
           });
  }

  int mFrame = 0;
  float mSinceGround = 0.0f;
  std::vector<Box> mBoxes;
  std::vector<Vehicle*> mDriven;
  std::vector<Body> mBodies;
  std::vector<MapRoadData*> mRoads, mShapedRoads;  // the road maps in play; those shaped below
  std::vector<Area> mAreas;
  std::vector<Band> mBands;
  // Who holds a vehicle: its agent, or its object's component with the object's name.
  struct Holder {
    const void* who = nullptr;
    u32 name = 0;
    bool operator==(const Holder&) const = default;
  };
  struct LastVehicle {
    V_t at{};
    Holder holder;
  };
  std::vector<std::pair<const Vehicle*, Holder>> mHolders;
  FrameTable<const void*, LastVehicle> mVehicleLast;
  FrameTable<const void*, V_t> mPersonLast;
  FrameTable<const void*, AiNpc*> mAgentOf;
  FrameTable<const void*, float> mHung;
  FrameTable<const void*, Still> mStill;
  FrameTable<const void*, Held> mHeld;
  FrameTable<const void*, Feet> mFeet;
  std::unique_ptr<DrawnRoad> mDrawnRoad;  // read when the first walker is seen
  std::map<std::tuple<int, const void*, const void*>, Finding> mFindings;
  Most mMost[kWhatCount];
  StandWatch mStands;  // agents standing in a movement, walkers standing
  DrawnWatch mDrawn;   // persons and the ground as drawn
  CameraWatch mView;   // the eye the picture is drawn from
  RailFlightWatch mRails;  // the rail airplanes in flight
  PushedAside mPushes;  // the persons the hero touched or a car stepped aside lately
  std::map<u32, std::string> mNames;
};
