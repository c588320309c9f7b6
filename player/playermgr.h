// The player manager (so far what the engine asks of it and the least a level needs to be
// played: the hero's person, run by the stick and jumping on A) and the registration of the
// player's descriptor types.
#pragma once
#include "core/qornmath.h"
#include "core/types.h"
#include "player/playerinput.h"

class Player;
class PersonSim;
struct Cam;
struct Input;

// The hero's records: the "person" "hero" on the "character" "hero_body" (one name table
// holds the records of every type).
constexpr u32 kHeroPerson = 0x51CE6E86;     // CRC-32 of "hero"
constexpr u32 kHeroCharacter = 0x5B4369F4;  // CRC-32 of "hero_body"

// What a player asks of its person. The person manager hands these over while it exists
// (PlayerMgr::SetPersonCalls); without them a player has no person.
struct PlayerPersonCalls {
  // A physical person of the player pool from the "person" and "character" records, named
  // "player", standing at pos facing angle; null when it cannot be made.
  PersonSim* (*create)(const V_t* pos, float angle, u32 person, u32 character, int spline, void* playerInput);
  // Gives the person back to its manager.
  void (*release)(PersonSim* person);
  // The wanted movement (length: the share of full speed), the facing (radians; below 0:
  // kept) and a jump.
  void (*steer)(PersonSim* person, const V_t* move, float angle, int jump);
  // Where the person's feet are and its velocity.
  void (*place)(const PersonSim* person, V_t* pos, V_t* vel);
};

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
  // A new player in the first free slot, with the hero's person (kHeroPerson on
  // kHeroCharacter, from the player pool, physical) standing at start and
  // facing mStartAngle; without start, or when the person cannot be made (a console line
  // says why), the player has no person. Null when both slots are taken or there is no
  // manager.
  static Player* CreatePlayer(const V_t* start, int car, int airplane, const void* playerDesc, int spline);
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
  // The facing of the next player created (radians about the up axis; 0 faces +x, pi/2
  // +z), set from the start marker before creation.
  float mStartAngle = 0.0f;

  // What the placeholder was asked, for its callers' tests.
  int mInitCameraCalls = 0;
  int mUpdateGameStateCalls = 0;
  int mCustomizationCalls = 0;
  int mLastCustomization = -1;
};

// One player: its person, its input and its place.
class Player {
 public:
  // Steers the person by the controller: the stick moves it (its length the share of full
  // speed, up along mForward, right along mRight) and turns it where it moves, a newly
  // pressed A jumps. Keeps mPos and mVel the person's.
  void Update(Input* input, float dt);

  PersonSim* mpPersonSim = nullptr;
  V_t mForward = {0, 0, 1};  // the start marker's forward axis, on the ground
  V_t mRight = {1, 0, 0};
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
