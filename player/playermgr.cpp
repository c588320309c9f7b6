#include "player/playermgr.h"

#include <new>

#include "render/rainmgr.h"

PlayerMgr* PlayerMgr::mpMgr = nullptr;

V_t* PlayerMgr::GetVel(int player) {
  Player* p = GetPlayer(player);
  return p ? &p->mVel : nullptr;
}

void PlayerMgr::Create() {
  if (!mpMgr) mpMgr = new (std::nothrow) PlayerMgr;
  if (mpMgr) RainMgr_pPlayerVel = &GetVel;
}

void PlayerMgr::Destroy() {
  if (!mpMgr) return;
  RainMgr_pPlayerVel = nullptr;
  for (int i = 0; i < kMaxPlayers; ++i) DestroyPlayer(i);
  delete mpMgr;
  mpMgr = nullptr;
}

void PlayerMgr::Update(void* input1, void* input2, float dt) {
  if (!mpMgr) return;
  (void)input2;
  for (Player* p : mpMgr->mapPlayers)
    if (p) p->Update(static_cast<PlayerInput*>(input1), dt);
}

void PlayerMgr::Render() {}

Player* PlayerMgr::CreatePlayer(const V_t* start, int, int, const void*, int) {
  if (!mpMgr) return nullptr;
  for (int i = 0; i < kMaxPlayers; ++i) {
    if (mpMgr->mapPlayers[i]) continue;
    Player* p = new (std::nothrow) Player;
    if (!p) return nullptr;
    p->mIndex = i;
    if (start) p->mPos = *start;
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

void Player::Update(PlayerInput*, float) {}

void PlayerDesc_Register() {}
void PlayerMgrDesc_Register() {}
void WeaponDesc_Register() {}
void SeekerFumeDesc_Register() {}
void BaseCamDesc_Register() {}
void RailCamDesc_Register() {}
void FixedCamDesc_Register() {}
void CamFPSDesc_Register() {}
void Camera3rdPersonDesc_Register() {}
void TorvoObjectMgrDesc_Register() {}
