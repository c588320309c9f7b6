// The player manager (so far what the engine asks of it) and the registration of the
// player's descriptor types.
#pragma once
#include "core/qornmath.h"
#include "player/playerinput.h"

class Player;
class PersonSim;
struct Cam;

class PlayerMgr {
 public:
  static constexpr int kMaxPlayers = 2;

  // The velocity of that player's person (world units a second), or null when the player
  // does not exist.
  static V_t* GetVel(int player);

  // The manager of one level (a second Create does nothing); Destroy lets every player go.
  static void Create();
  static void Destroy();
  static void Update(void* input1, void* input2, float dt);
  static void Render();
  // A new player in the first free slot (its person comes with the player issue; until
  // then the caller may hand it one); null when both slots are taken or there is no
  // manager.
  static Player* CreatePlayer(const V_t* start, int car, int airplane, const void* playerDesc, int spline);
  static void DestroyPlayer(int n);
  static void InitCamera();
  // The player's position, or null without player n.
  static V_t* GetPos(int n);
  static PersonSim* GetPersonSim(int n);
  static Player* GetPlayer(int n);
  // The current player camera's record, or null.
  static Cam* GetVarnisCamera();
  static int IsDead();
  static float GetHealth();
  // Writes the players' persistent blocks.
  static void UpdateGameState();
  // Calls the mission's "player1create" or "player2create" with n.
  static void CustomizationSetup(int n);

  static PlayerMgr* mpMgr;  // null until Create

  Player* mapPlayers[kMaxPlayers] = {};
  int mNumPlayers = 0;
  int mFirst = 0;  // raised before player creation
  Cam* mpVarnisCamera = nullptr;  // the player cameras hand over their record once they exist

  // What the placeholder was asked, for its callers' tests.
  int mInitCameraCalls = 0;
  int mUpdateGameStateCalls = 0;
  int mCustomizationCalls = 0;
  int mLastCustomization = -1;
};

// One player: its person, its input and its place.
class Player {
 public:
  void Update(PlayerInput* input, float dt);

  PersonSim* mpPersonSim = nullptr;
  PlayerInput mInput;
  V_t mPos = {0, 0, 0};
  V_t mVel = {0, 0, 0};
  float mHealth = 1.0f;
  int mIndex = 0;
};

// Descriptor types of the player side (none registered yet; the input's are in
// playerinput.h, the vehicles' in player/vehicledesc.h): player, player manager, weapons,
// homing fumes, the five camera kinds and "torvoobjects".
void PlayerDesc_Register();
void PlayerMgrDesc_Register();
void WeaponDesc_Register();
void SeekerFumeDesc_Register();
void BaseCamDesc_Register();
void RailCamDesc_Register();
void FixedCamDesc_Register();
void CamFPSDesc_Register();
void Camera3rdPersonDesc_Register();
void TorvoObjectMgrDesc_Register();
