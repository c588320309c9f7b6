// Avoidance among the readers of the AI grid: once a frame, before the agents think, each
// moving agent looks along the way it wants to go for readers in its way, turns each into a
// blocked range of headings, merges the ranges, and when its heading is blocked takes the
// free edge of the blocking range (avoiding an edge that runs into a wall near it) as its
// avoidance direction, or holds still. The walking step steers along that direction while
// the agent's avoidance flag is set.
#include <cmath>
#include <numbers>

#include "ai/ainpc.h"
#include "ai/aispatialmgr.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTwoPi = 2.0f * kPi;
constexpr float kHalfPi = 0.5f * kPi;
constexpr float kClearance = 0.1f;        // kept between two readers' discs
constexpr float kHalfAngleGrow = 0.001f;  // added to the sine of a disc's half angle
constexpr float kHalfAngleMargin = 0.035f;
// A range edge whose heading differs from a wall's inward normal by more than this runs
// into the wall.
constexpr float kIntoWall = 1.6707964f;
constexpr float kStillSpeed = 0.01f;
constexpr float kDefaultLookahead = 2.0f;
constexpr int kMaxRanges = 16;

// A difference of headings brought once into [-pi, pi].
float Wrap(float a) {
  if (std::fabs(a) > kPi) a = (std::fabs(a) - kTwoPi) * (a >= 0.0f ? 1.0f : -1.0f);
  return a;
}
// A heading in (-2pi, 2pi) brought into [0, 2pi).
float Mod2Pi(float a) { return a < 0.0f ? a + kTwoPi : a; }
float Bearing(const V_t& v) { return std::atan2(v.z, v.x); }
// Once into [-pi, pi].
float Once(float a) { return a > kPi ? a - kTwoPi : a < -kPi ? a + kTwoPi : a; }

// The headings from low counter-clockwise to high, and whether stepping off either edge runs
// into a wall.
struct Range {
  float low, high;
  s16 lowBlocked, highBlocked;
};

// The ranges of one agent's pass: at most kMaxRanges kept, a disjoint one beyond them dropped.
struct Ranges {
  Range r[kMaxRanges + 1];
  int n = 0;
  bool wholeCircle = false;

  // Appends and merges; the ranges covering the whole circle say so.
  void Append(const Range& add) {
    r[n++] = add;
    for (int i = 0; i < n;) {
      int j = i + 1;
      for (; j < n; ++j)
        if (Merge(i, j)) break;
      if (j < n) {
        // j merged into i: the last range takes its slot, with j's side flags.
        const Range gone = r[j];
        r[j] = r[n - 1];
        r[j].lowBlocked |= gone.lowBlocked;
        r[j].highBlocked |= gone.highBlocked;
        --n;
        i = 0;
      } else {
        ++i;
      }
    }
    if (n > kMaxRanges) n = kMaxRanges;
  }

  // Whether j went into i.
  bool Merge(int i, int j) {
    Range& ri = r[i];
    const Range& rj = r[j];
    const float wi = Mod2Pi(ri.high - ri.low), wj = Mod2Pi(rj.high - rj.low);
    const float a = Mod2Pi(rj.low - ri.low), b = Mod2Pi(rj.high - ri.low);
    const float c = Mod2Pi(ri.low - rj.low), e = Mod2Pi(ri.high - rj.low);
    if (wi + wj > kTwoPi && a < wi && b < wi && c < wj && e < wj) {
      wholeCircle = true;
      return false;
    }
    if (wi > wj && a < wi && wj < e) return true;
    if (wi < wj && c < wj && wi < b) {
      ri.low = rj.low;
      ri.high = rj.high;
      return true;
    }
    bool merged = false;
    if (a < wi) {
      ri.high = rj.high;
      merged = true;
    }
    if (b < wi) {
      ri.low = rj.low;
      merged = true;
    }
    return merged;
  }
};

// Whether stepping off at the heading runs into one of the reader's walls.
void SideFlags(const AiSpatialReader* r, float low, float high, s16* lowBlocked, s16* highBlocked) {
  for (int k = 0; k < r->mEdgeCount; ++k) {
    const float e = Bearing(r->mEdges[k]);
    *lowBlocked = std::fabs(Wrap(e - low)) > kIntoWall;
    *highBlocked = std::fabs(Wrap(e - high)) > kIntoWall;
  }
}

// The headings obstacle q blocks for the agent of radius `radius` at p.
Range Blocked(AiSpatialReader* q, const V_t& p, float radius) {
  const V_t& at = *q->GetPosition();
  const V_t v = {at.x - p.x, at.y - p.y, at.z - p.z};
  const float c = Bearing(v);
  Range out = {c, c, 0, 0};
  const AiHullPoint* hull = q->GetHullPoints();
  const int points = hull ? q->GetNumOfHullPoints() : 0;
  if (points > 0) {
    const float angle = q->GetAngle();
    for (int i = 0; i < points; ++i) {
      const float d = hull[i].distance + radius + kClearance, a = angle + hull[i].angle;
      const float b = Bearing(V_t{v.x + d * std::cos(a), 0.0f, v.z + d * std::sin(a)});
      if (i == 0) {
        out.low = out.high = b;
        continue;
      }
      if (Wrap(c - b) > Wrap(c - out.low)) out.low = b;
      if (Wrap(c - b) < Wrap(c - out.high)) out.high = b;
    }
  } else {
    const float dist = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    const float reach = radius + q->GetRadius() + kClearance;
    const float half = std::asin(std::fmin(1.0f, reach / dist + kHalfAngleGrow)) + kHalfAngleMargin;
    out.low = Once(c - half);
    out.high = Once(c + half);
  }
  SideFlags(q, out.low, out.high, &out.lowBlocked, &out.highBlocked);
  return out;
}

bool DeadAgent(const AiSpatialReader* r) {
  return r->mKind == AiSpatialReader::kKindAgent && (static_cast<const AiNpc*>(r)->mFlags & AiNpc::kFlagDead);
}

// The avoidance pass of one agent.
void Avoid(AiNpc* a) {
  AiNpcVariables& vars = a->mVars;
  vars.mFlags &= (u16)~kAiVarAvoiding;
  if ((a->mFlags & AiNpc::kFlagInVehicle) || (vars.mFlags & kAiVarIgnoreAvoidance)) return;
  const V_t* at = a->GetPosition();
  if (!at) return;
  const V_t* vel = a->GetVelocity();
  const float speed = vel ? std::sqrt(vel->x * vel->x + vel->y * vel->y + vel->z * vel->z) : 0.0f;
  if (speed <= kStillSpeed && !(vars.mFlags & kAiVarHoldStill)) return;

  V_t d = vars.mMoveTargetDir;
  vars.mFlags &= (u16)~kAiVarHoldStill;
  const float h0 = Bearing(d);
  const V_t p = *at;
  const float radius = a->GetRadius();
  const float lookahead = vars.mpClass ? (float)vars.mpClass->lookahead : kDefaultLookahead;

  AiSpatialReader* candidates[AiSpatialMgr::kQueryMax];
  const u32 found = AiSpatialMgr::CollectCells(AiSpatialMgr::Cell(p.x), AiSpatialMgr::Cell(p.z), 1, candidates,
                                               AiSpatialMgr::kQueryMax);
  AiSpatialReader* obstacles[AiSpatialMgr::kQueryMax];
  int selected = 0;
  bool recorded = false;
  for (;;) {
    // New obstacles along d.
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const V_t dir = len > 0.0f ? V_t{d.x / len, d.y / len, d.z / len} : V_t{0, 0, 0};
    bool fresh = false;
    for (u32 i = 0; i < found; ++i) {
      AiSpatialReader* q = candidates[i];
      if (q == a || (q->mFlags & AiSpatialReader::kFlagSelected) || DeadAgent(q)) continue;
      const V_t* qa = q->GetPosition();
      if (!qa) continue;
      const V_t v = {qa->x - p.x, qa->y - p.y, qa->z - p.z};
      const float t = v.x * dir.x + v.y * dir.y + v.z * dir.z;
      const float r = radius + q->GetRadius() + kClearance;
      const float lineSq = v.x * v.x + v.y * v.y + v.z * v.z - t * t;
      if (!(lineSq < r * r) || !(t > 0.0f) || !(t < r + lookahead)) continue;
      q->mFlags |= AiSpatialReader::kFlagSelected;
      obstacles[selected++] = q;
      fresh = true;
    }
    if (selected == 0) break;

    // Their blocked ranges, merged.
    Ranges ranges;
    for (int i = 0; i < selected; ++i) ranges.Append(Blocked(obstacles[i], p, radius));
    if (ranges.wholeCircle) vars.mFlags |= kAiVarHoldStill;

    // The range holding the heading wanted.
    int k = 0;
    while (k < ranges.n && !(Mod2Pi(h0 - ranges.r[k].low) < Mod2Pi(ranges.r[k].high - ranges.r[k].low))) ++k;
    if (k == ranges.n) break;
    Range& rk = ranges.r[k];
    const float dl = std::fabs(Wrap(h0 - rk.low)), dh = std::fabs(Wrap(h0 - rk.high));
    s16 lowWall = 0, highWall = 0;
    for (int e = 0; e < a->mEdgeCount; ++e) {
      const float b = Bearing(a->mEdges[e]);
      lowWall |= (s16)(std::fabs(Wrap(b - rk.low)) > kIntoWall);
      highWall |= (s16)(std::fabs(Wrap(b - rk.high)) > kIntoWall);
    }
    rk.lowBlocked |= lowWall;
    rk.highBlocked |= highWall;

    const bool low = (dl < dh && !rk.lowBlocked) || (dl > dh && rk.highBlocked);
    if (low ? dl >= kHalfPi : (rk.highBlocked || dh >= kHalfPi)) {
      vars.mFlags |= kAiVarHoldStill;
      break;
    }
    const float heading = low ? rk.low : rk.high;
    d = {std::cos(heading), 0.0f, std::sin(heading)};
    recorded = true;
    if (!fresh || ranges.wholeCircle) break;
  }

  if (recorded) {
    vars.mAvoidDir = d;
    vars.mFlags |= kAiVarAvoiding;
  }
  for (int i = 0; i < selected; ++i) obstacles[i]->mFlags &= (u8)~AiSpatialReader::kFlagSelected;
}

}  // namespace

void AiSpatialMgr::CalculateFlockAdjustVel() {
  AiSpatialMgr* m = spAiSpatialMgr;
  if (!m) return;
  for (int i = 0; i < m->mActiveCount; ++i) Avoid(m->mapActive[i]);
}
