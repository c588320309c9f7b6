#include "player/playermgr.h"

V_t* PlayerMgr::GetVel(int) { return nullptr; }

void PlayerInputDesc_Register() {}
void PlayerDesc_Register() {}
void PlayerMgrDesc_Register() {}
void WeaponDesc_Register() {}
void SeekerFumeDesc_Register() {}
void BaseCamDesc_Register() {}
void RailCamDesc_Register() {}
void FixedCamDesc_Register() {}
void CamFPSDesc_Register() {}
void Camera3rdPersonDesc_Register() {}
void CarDesc_Register() {}
void CarSimDesc_Register() {}
void AirplaneDesc_Register() {}
void AirplaneSimDesc_Register() {}
void TorvoObjectMgrDesc_Register() {}
