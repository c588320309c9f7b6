/*
 * Keeps three light slots that ease toward their targets and loads them into GL lights 0 to 2.
 * Update moves the current directions and colours; Render first has LightMgr choose at the kept
 * position, then loads the current values as they are. Targets set during a Render therefore show
 * only after the next Update.
 */
#include "render/lightstate.h"

#include <algorithm>

#include "render/gl.h"

namespace {

constexpr u32 kLightModelAmbient = 15, kLightDiffuse = 1, kLightPosition = 3;

V_t Xyz(const f32* v) { return V_t{v[0], v[1], v[2]}; }
void SetXyz(f32* out, const V_t& v) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
}

}  // namespace

LightState::LightState() {
  for (int i = 0; i < 3; ++i) {
    for (int c = 0; c < 4; ++c) mColour[i][c] = mTargetColour[i][c] = 0.0f;
    mDir[i][0] = mDir[i][1] = mDir[i][3] = 0.0f;
    mDir[i][2] = 1.0f;
    mTargetDir[i][0] = mTargetDir[i][1] = mTargetDir[i][3] = 0.0f;
    mTargetDir[i][2] = 1.0f;
  }
}

LightState::~LightState() = default;

void LightState::Update(const V_t* position, float dt) {
  // The step is capped so it cannot overshoot: a dt of 1/64 s covers half the gap, and 1/32 s or
  // more lands on the target.
  const f32 t = std::min(1.0f, 32.0f * dt);
  if (position) mPosition = *position;
  for (int i = 0; i < 3; ++i) {
    const V_t from = Xyz(mDir[i]), to = Xyz(mTargetDir[i]);
    V_t d;
    V_Slerp(&d, &from, &to, t);
    V_Norm(&d);
    SetXyz(mDir[i], d);
    for (int c = 0; c < 3; ++c) mColour[i][c] += t * (mTargetColour[i][c] - mColour[i][c]);
  }
  if (mBlendEnable[0] && mBlendEnable[1]) {
    mBlendParam += 0.3f * dt;
    V_Slerp(&mBlendVec, &mBlendVec, &mBlendTarget, mBlendParam);
    V_Norm(&mBlendVec);
  }
}

void LightState::Render() {
  LightMgr::SetLightState(this, &mPosition);
  glLightModelfv(kLightModelAmbient, mAmbient);
  for (u32 i = 0; i < 3; ++i) {
    mDir[i][3] = 0.0f;
    glLightfv(i, kLightPosition, mDir[i]);
    glLightfv(i, kLightDiffuse, mColour[i]);
    glEnable(i);
  }
}

void LightState::SetTargets(u32 n, const SortedLightWork::Entry* entries) {
  if (n == 0) {
    // Only the colour target goes to black. The direction target stays, so the light fades out
    // without swinging round.
    for (int s = 0; s < 3; ++s) {
      mTargetColour[s][0] = mTargetColour[s][1] = mTargetColour[s][2] = 0.0f;
      mpTarget[s] = nullptr;
    }
    return;
  }
  n = std::min(n, 3u);
  // Lights that already have a slot claim it before newcomers are placed; otherwise a newcomer
  // could take the slot and make both blend across. With A, B, C in the slots and D, C chosen, C
  // keeps slot 2, D takes slot 0 and slot 1 fades out.
  int slotOf[3] = {-1, -1, -1};
  bool kept[3] = {false, false, false};
  for (u32 e = 0; e < n; ++e) {
    for (int s = 0; s < 3; ++s) {
      if (!kept[s] && mpTarget[s] && mpTarget[s] == entries[e].light) {
        slotOf[e] = s;
        kept[s] = true;
        break;
      }
    }
  }
  for (u32 e = 0; e < n; ++e) {
    if (slotOf[e] >= 0) continue;
    for (int s = 0; s < 3; ++s) {
      if (!kept[s]) {
        slotOf[e] = s;
        kept[s] = true;
        break;
      }
    }
  }
  const SortedLightWork::Entry* bySlot[3] = {nullptr, nullptr, nullptr};
  for (u32 e = 0; e < n; ++e) bySlot[slotOf[e]] = &entries[e];
  for (int s = 0; s < 3; ++s) {
    const SortedLightWork::Entry* e = bySlot[s];
    if (!e) {
      mTargetColour[s][0] = mTargetColour[s][1] = mTargetColour[s][2] = 0.0f;
      mpTarget[s] = nullptr;
      continue;
    }
    V_t u;
    V_SetLength(&u, &e->direction, 1.0f);
    SetXyz(mTargetDir[s], u);
    mTargetDir[s][3] = 0.0f;
    for (int c = 0; c < 3; ++c) mTargetColour[s][c] = e->light->diffuse[c] * e->weight;
    mpTarget[s] = e->light;
  }
}

void LightState::SetAmbient(const f32* rgba) {
  for (int c = 0; c < 4; ++c) mAmbient[c] = rgba[c];
}
