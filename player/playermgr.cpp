#include "player/playermgr.h"

#include <cmath>
#include <new>

#include "components/presentation/flockcomponent.h"
#include "render/rainmgr.h"
#include "core/input.h"
#include "platform/os/os.h"

namespace {

const PlayerPersonCalls* sPersonCalls = nullptr;

// The hero's person at pos facing angle, or null with a console line.
PersonSim* MakeHero(const V_t& pos, float angle, int spline, PlayerInput* input) {
  if (!sPersonCalls) {
    OSReport("PlayerMgr::CreatePlayer - no person manager, the player has no person\n");
    return nullptr;
  }
  PersonSim* p = sPersonCalls->create(&pos, angle, kHeroPerson, kHeroCharacter, spline, input);
  if (!p)
    OSReport("PlayerMgr::CreatePlayer - no person \"hero\" on the body \"hero_body\" (no such record, or the player "
             "pool is full), the player has no person\n");
  return p;
}

}  // namespace

PlayerMgr* PlayerMgr::mpMgr = nullptr;

V_t* PlayerMgr::GetVel(int player) {
  Player* p = GetPlayer(player);
  return p ? &p->mVel : nullptr;
}

void PlayerMgr::Create() {
  if (!mpMgr) mpMgr = new (std::nothrow) PlayerMgr;
  if (!mpMgr) return;
  RainMgr_pPlayerVel = &GetVel;
  FlockComponent_pPlayerPos = &GetPos;
}

void PlayerMgr::Destroy() {
  if (!mpMgr) return;
  RainMgr_pPlayerVel = nullptr;
  FlockComponent_pPlayerPos = nullptr;
  for (int i = 0; i < kMaxPlayers; ++i) DestroyPlayer(i);
  delete mpMgr;
  mpMgr = nullptr;
}

void PlayerMgr::Update(void* input1, void* input2, float dt) {
  if (!mpMgr) return;
  for (int i = 0; i < kMaxPlayers; ++i)
    if (Player* p = mpMgr->mapPlayers[i]) p->Update(static_cast<Input*>(i == 0 ? input1 : input2), dt);
}

void PlayerMgr::Render() {}

Player* PlayerMgr::CreatePlayer(const V_t* start, int, int, const void*, int spline) {
  if (!mpMgr) return nullptr;
  for (int i = 0; i < kMaxPlayers; ++i) {
    if (mpMgr->mapPlayers[i]) continue;
    Player* p = new (std::nothrow) Player;
    if (!p) return nullptr;
    p->mIndex = i;
    const float angle = mpMgr->mStartAngle;
    p->mForward = {std::cos(angle), 0.0f, std::sin(angle)};
    p->mRight = {std::sin(angle), 0.0f, -std::cos(angle)};
    if (start) {
      p->mPos = *start;
      p->mpPersonSim = MakeHero(*start, angle, spline, &p->mInput);
    }
    mpMgr->mapPlayers[i] = p;
    ++mpMgr->mNumPlayers;
    return p;
  }
  return nullptr;
}

void PlayerMgr::DestroyPlayer(int n) {
  if (!mpMgr || n < 0 || n >= kMaxPlayers || !mpMgr->mapPlayers[n]) return;
  if (PersonSim* person = mpMgr->mapPlayers[n]->mpPersonSim; person && sPersonCalls) sPersonCalls->release(person);
  delete mpMgr->mapPlayers[n];
  mpMgr->mapPlayers[n] = nullptr;
  --mpMgr->mNumPlayers;
}

void PlayerMgr::SetPersonCalls(const PlayerPersonCalls* calls) {
  sPersonCalls = calls;
  if (!calls && mpMgr)
    for (Player* p : mpMgr->mapPlayers)
      if (p) p->mpPersonSim = nullptr;
}

void PlayerMgr::InitCamera() {
  if (mpMgr) ++mpMgr->mInitCameraCalls;
}

V_t* PlayerMgr::GetPos(int n) {
  Player* p = GetPlayer(n);
  return p ? &p->mPos : nullptr;
}

PersonSim* PlayerMgr::GetPersonSim(int n) {
  Player* p = GetPlayer(n);
  return p ? p->mpPersonSim : nullptr;
}

Player* PlayerMgr::GetPlayer(int n) {
  if (!mpMgr || n < 0 || n >= kMaxPlayers) return nullptr;
  return mpMgr->mapPlayers[n];
}

Cam* PlayerMgr::GetVarnisCamera() { return mpMgr ? mpMgr->mpVarnisCamera : nullptr; }

int PlayerMgr::IsDead() {
  Player* p = GetPlayer(0);
  return p && p->mHealth <= 0.0f ? 1 : 0;
}

float PlayerMgr::GetHealth() {
  Player* p = GetPlayer(0);
  return p ? p->mHealth : 0.0f;
}

void PlayerMgr::UpdateGameState() {
  if (mpMgr) ++mpMgr->mUpdateGameStateCalls;
}

void PlayerMgr::CustomizationSetup(int n) {
  if (!mpMgr) return;
  ++mpMgr->mCustomizationCalls;
  mpMgr->mLastCustomization = n;
}

void Player::Update(Input* input, float dt) {
  mInput.SetInput(input);
  mInput.Update(dt);
  if (!mpPersonSim || !sPersonCalls) return;
  V_t move = {0, 0, 0};
  float angle = -1.0f;
  int jump = 0;
  if (input && input->connected) {
    // The stick's y axis is down positive.
    const float x = input->axes[0].cur, y = -input->axes[1].cur;
    move = {mForward.x * y + mRight.x * x, 0.0f, mForward.z * y + mRight.z * x};
    const float length = std::sqrt(move.x * move.x + move.z * move.z);
    if (length > 1.0f) move = {move.x / length, 0.0f, move.z / length};
    if (length > 0.0f) {
      angle = std::atan2(move.z, move.x);
      if (angle < 0.0f) angle += 6.2831853f;
    }
    jump = (input->pressed & kInputA) != 0;
  }
  sPersonCalls->steer(mpPersonSim, &move, angle, jump);
  sPersonCalls->place(mpPersonSim, &mPos, &mVel);
}

void PlayerMgrDesc_Register() {}
void RailCamDesc_Register() {}
