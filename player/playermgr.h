// The player manager (so far what the engine asks of it) and the registration of the
// player's descriptor types.
#pragma once
#include "core/qornmath.h"

class PlayerMgr {
 public:
  // The velocity of that player's person (world units a second), or null when the player
  // does not exist (no player exists yet).
  static V_t* GetVel(int player);
};

// Descriptor types of the player side (none registered yet): input with its motion
// groups, player, player manager, weapons, homing fumes, the five camera kinds, the
// vehicles and "torvoobjects".
void PlayerInputDesc_Register();
void PlayerDesc_Register();
void PlayerMgrDesc_Register();
void WeaponDesc_Register();
void SeekerFumeDesc_Register();
void BaseCamDesc_Register();
void RailCamDesc_Register();
void FixedCamDesc_Register();
void CamFPSDesc_Register();
void Camera3rdPersonDesc_Register();
void CarDesc_Register();
void CarSimDesc_Register();
void AirplaneDesc_Register();
void AirplaneSimDesc_Register();
void TorvoObjectMgrDesc_Register();
