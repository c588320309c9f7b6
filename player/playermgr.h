// The player manager (so far what the engine asks of it and the least a level needs to be
// played: the hero at the start marker) and the registration of the player's descriptor
// types.
#pragma once
#include "core/qornmath.h"
#include "core/types.h"
#include "player/player.h"
#include "player/playerinput.h"

class BaseCamera;
class PersonSim;
struct Cam;
struct Input;

class PlayerMgr {
 public:
  static constexpr int kMaxPlayers = 2;

  // The velocity of that player's person (world units a second), or null when the player
  // does not exist.
  static V_t* GetVel(int player);

  // The manager of one level (a second Create does nothing); Destroy lets every player go.
  static void Create();
  static void Destroy();
  // Steers each player's person by its controller (input1 and input2: the `Input` records of
  // the first and second controllers, either may be null).
  static void Update(void* input1, void* input2, float dt);
  static void Render();
  // A new player in the first free slot from the "player" record of descriptorKey,
  // standing at start (the origin without one) and facing mStartAngle; when the person
  // cannot be made (a console line says why), the player has no person. Null when both
  // slots are taken or there is no manager.
  static Player* CreatePlayer(const V_t* start, int car, int airplane, int descriptorKey, int spline);
  // Lets the player go, and its person back to the person manager.
  static void DestroyPlayer(int n);
  // The person manager's calls (null when it goes: every player forgets its person, which
  // went with the manager).
  static void SetPersonCalls(const PlayerPersonCalls* calls);
  static void InitCamera();
  // The player's position, or null without player n.
  static V_t* GetPos(int n);
  static PersonSim* GetPersonSim(int n);
  static Player* GetPlayer(int n);
  // The current player camera (null: none yet).
  static BaseCamera* GetBaseCamera();
  // The current player camera's record, or null.
  static Cam* GetVarnisCamera();
  // 1 while a player has no control (dead, or held by a cut-scene).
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
  BaseCamera* mpCurrentCamera = nullptr;
  // The facing of the next player created (radians about the up axis; 0 faces +x, pi/2
  // +z), set from the start marker before creation.
  float mStartAngle = 0.0f;

  // What the placeholder was asked, for its callers' tests.
  int mInitCameraCalls = 0;
  int mUpdateGameStateCalls = 0;
  int mCustomizationCalls = 0;
  int mLastCustomization = -1;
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
