#include "player/playermgr.h"

#include <cmath>
#include <new>

#include "components/gameplay/breakablecomponent.h"
#include "components/gameplay/objectlockcomponent.h"
#include "components/presentation/flockcomponent.h"
#include "render/rainmgr.h"
#include "platform/os/os.h"

PlayerMgr* PlayerMgr::mpMgr = nullptr;

V_t* PlayerMgr::GetVel(int player) {
  Player* p = GetPlayer(player);
  return p ? const_cast<V_t*>(p->GetVel()) : nullptr;
}

void PlayerMgr::Create() {
  if (!mpMgr) mpMgr = new (std::nothrow) PlayerMgr;
  if (!mpMgr) return;
  RainMgr_pPlayerVel = &GetVel;
  FlockComponent_pPlayerPos = &GetPos;
  BreakableComponent_pPlayerPos = &GetPos;
  ObjectLockComponent_pPlayerPos = &GetPos;
}

void PlayerMgr::Destroy() {
  if (!mpMgr) return;
  RainMgr_pPlayerVel = nullptr;
  FlockComponent_pPlayerPos = nullptr;
  BreakableComponent_pPlayerPos = nullptr;
  ObjectLockComponent_pPlayerPos = nullptr;
  for (int i = 0; i < kMaxPlayers; ++i) DestroyPlayer(i);
  delete mpMgr;
  mpMgr = nullptr;
}

void PlayerMgr::Update(void* input1, void* input2, float dt) {
  if (!mpMgr) return;
  for (int i = 0; i < kMaxPlayers; ++i)
    if (Player* p = mpMgr->mapPlayers[i]) p->Update(static_cast<Input*>(i == 0 ? input1 : input2), dt);
}

void PlayerMgr::Render() {
  if (!mpMgr) return;
  for (Player* p : mpMgr->mapPlayers)
    if (p) p->Render();
}

Player* PlayerMgr::CreatePlayer(const V_t* start, int, int, int descriptorKey, int spline) {
  if (!mpMgr) return nullptr;
  for (int i = 0; i < kMaxPlayers; ++i) {
    if (mpMgr->mapPlayers[i]) continue;
    // Rows right, up, forward, position; forward is the start angle's direction.
    const float angle = mpMgr->mStartAngle, c = std::cos(angle), s = std::sin(angle);
    const V_t at = start ? *start : V_t{0, 0, 0};
    const Mtx_t m = {{s, 0, -c, 0, 0, 1, 0, 0, c, 0, s, 0, at.x, at.y, at.z, 1}};
    Player* p = new (std::nothrow) Player(&m, descriptorKey, spline);
    if (!p) return nullptr;
    p->mIndex = i;
    mpMgr->mapPlayers[i] = p;
    ++mpMgr->mNumPlayers;
    return p;
  }
  return nullptr;
}

void PlayerMgr::DestroyPlayer(int n) {
  if (!mpMgr || n < 0 || n >= kMaxPlayers || !mpMgr->mapPlayers[n]) return;
  delete mpMgr->mapPlayers[n];
  mpMgr->mapPlayers[n] = nullptr;
  --mpMgr->mNumPlayers;
}

void PlayerMgr::SetPersonCalls(const PlayerPersonCalls* calls) {
  Player::SetPersonCalls(calls);
  if (!calls && mpMgr)
    for (Player* p : mpMgr->mapPlayers)
      if (p) p->mpPersonSim = nullptr;
}

void PlayerMgr::InitCamera() {
  if (mpMgr) ++mpMgr->mInitCameraCalls;
}

V_t* PlayerMgr::GetPos(int n) {
  Player* p = GetPlayer(n);
  return p ? const_cast<V_t*>(p->GetPos()) : nullptr;
}

PersonSim* PlayerMgr::GetPersonSim(int n) {
  Player* p = GetPlayer(n);
  return p ? p->mpPersonSim : nullptr;
}

Player* PlayerMgr::GetPlayer(int n) {
  if (!mpMgr || n < 0 || n >= kMaxPlayers) return nullptr;
  return mpMgr->mapPlayers[n];
}

BaseCamera* PlayerMgr::GetBaseCamera() { return mpMgr ? mpMgr->mpCurrentCamera : nullptr; }

Cam* PlayerMgr::GetVarnisCamera() { return mpMgr ? mpMgr->mpVarnisCamera : nullptr; }

int PlayerMgr::IsDead() {
  if (!mpMgr) return 0;
  for (Player* p : mpMgr->mapPlayers)
    if (p && p->mMode == kPlayerModeNoControl) return 1;
  return 0;
}

float PlayerMgr::GetHealth() {
  Player* p = GetPlayer(0);
  // A player without a person (none could be made) counts as unhurt.
  return p && p->mpPersonSim ? p->GetHealth() : (p ? 1.0f : 0.0f);
}

void PlayerMgr::UpdateGameState() {
  if (!mpMgr) return;
  ++mpMgr->mUpdateGameStateCalls;
  for (Player* p : mpMgr->mapPlayers)
    if (p) p->UpdateGameState();
}

void PlayerMgr::CustomizationSetup(int n) {
  if (!mpMgr) return;
  ++mpMgr->mCustomizationCalls;
  mpMgr->mLastCustomization = n;
}

void PlayerMgrDesc_Register() {}
void RailCamDesc_Register() {}
