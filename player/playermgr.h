// The player manager: through it the rest of the game reaches the player. It makes and
// lets go of the hero at a level's start marker, owns the two player cameras (the rail
// camera, current by default, and the fixed camera) and the sound listener, runs each
// frame's order of camera, player, listener, mini-map and use prompts, keeps the lives and
// a shared health value, and is the script object "playermgr". It has two player slots;
// creating a player fills only the first.
#pragma once
#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "core/qornmath.h"
#include "core/types.h"
#include "player/player.h"
#include "player/playerinput.h"
#include "ui/overlay.h"

class BaseCamera;
class CameraFixed;
class CameraRail;
class PersonSim;
class Vehicle;
struct Cam;
struct Input;
struct RomInstance;
namespace Corvanth {
namespace Sound {
class SoundListener;
}
}  // namespace Corvanth

// The "playermgr" record. Only "lifecount" and, with more than one player, the colours are
// read; the colours are scaled to 0..1 when the record is loaded.
struct PlayerMgrDesc {
  be_f32 cameraInitPos[3];   // "camerainitpos"
  be_f32 p2RelativePos[3];   // "p2relativepos"
  be_f32 camFovRatio;        // "camfovratio"
  be_f32 createPlayerDis;    // "createplayerdis"
  be_s32 isDebugRender;      // "isdebugrender"
  be_s32 lifeCount;          // "lifecount"
  be_f32 p1Color[3];         // "p1color"
  be_f32 p2Color[3];         // "p2color"
};
static_assert(sizeof(PlayerMgrDesc) == 64);

constexpr u32 kPlayerMgrDescType = CrcLower("playermgr");

// What the manager asks of a player's person beyond the player's own calls; the person
// manager installs them (PlayerMgr::SetMgrPersonCalls).
struct PlayerMgrPersonCalls {
  // The person descriptor's "jumpspeed", "doublejumpspeed", the ground group's
  // "extragravity" and the speed "max".
  void (*cameraValues)(const PersonSim* person, float* jump, float* doubleJump, float* gravity, float* top);
  int (*isInZone)(const PersonSim* person, int zone);
  void (*addHealth)(PersonSim* person, float amount);
  void (*kill)(PersonSim* person, int cause);
  void (*setDontRender)(PersonSim* person, int on);
};

// The game flow's answer: the name of the mission's "player1create" (n 1) or "player2create"
// (n 2) function (0: none). Null: no function. (Whether a cut-scene plays and leaves the
// player in control the manager asks through the hero's Player_pCutSceneCalls.)
extern u32 (*PlayerMgr_pCustomizationFunction)(int n);

// The use prompts' message display: the prompt keys of the first player, one under the
// other, where the overlay's settings put them.
class PlayerInteractText : public Overlay::MessageDisplay {
 public:
  static constexpr f32 kLineStep = 24.0f;
  // The one instance, made on first use.
  static PlayerInteractText* Instance();
  void Update() override {}
  void RenderMessage(float alpha) override;
};

// How the prompts are drawn (the text manager's immediate print; tests may watch it).
extern void (*PlayerInteractText_pPrint)(f32 x, f32 y, f32 r, f32 g, f32 b, f32 a, u32 align, const char* text);

class PlayerMgr {
 public:
  static constexpr int kMaxPlayers = 2;
  static constexpr u32 kPersistKey = kPlayerMgrDescType;  // the block of the game store
  static constexpr int kPersistSize = 8;
  static constexpr u32 kFixedCamKey = 0x6A1B5ADC;  // 'fixedcam'
  static constexpr u32 kRailCamKey = 0xC595AD7E;   // 'railcam'
  static constexpr f32 kInitCameraStep = 0.2f;

  // The velocity of that player's person (world units a second), or null when the player
  // does not exist.
  static V_t* GetVel(int player);

  // The manager of one level (a second Create does nothing); Destroy lets every player go.
  static void Create();
  static void Destroy();
  // One frame: the current camera, the first player, the listener, the mini-map and the use
  // prompts (first and second: the `Input` records of the two controllers, either may be
  // null).
  static void Update(Input* first, Input* second, float dt);
  // The use prompts of the frame: while the player has something to use the overlay shows
  // them and its request count grows; otherwise the count falls back towards 0.
  static void UpdatePrompts(const Player* p);
  static void Render();
  static void SetDontRender(int on);
  // The hero at the start marker (its orientation and position; the origin without one)
  // from the "player" record of descriptorKey; createParam is the person's spline. With
  // the player come both cameras and the listener. Nothing (null) when the first slot is
  // taken or there is no manager. The second and third markers are not used.
  static Player* CreatePlayer(const RomInstance* start, const RomInstance* second, const RomInstance* third,
                              int descriptorKey, int createParam);
  // The same at a position, facing mpMgr->mStartAngle.
  static Player* CreatePlayer(const V_t* start, int, int, int descriptorKey, int createParam);
  // The cameras, the listener and the players go.
  static void DestroyPlayer();
  // Player n goes (the cameras and the listener too once no player is left).
  static void DestroyPlayer(int n);
  // The person manager's calls (null when it goes: every player forgets its person, which
  // went with the manager).
  static void SetPersonCalls(const PlayerPersonCalls* calls);
  static void SetMgrPersonCalls(const PlayerMgrPersonCalls* calls);
  // One update of the current camera without input, with dt 0.2.
  static void InitCamera();
  // The player's position, or null without player n; -1: the focus (while a player exists).
  static V_t* GetPos(int n);
  static PersonSim* GetPersonSim(int n);
  static Player* GetPlayer(int n);
  static Vehicle* GetVehicle(int n);
  // The current player camera (null: none).
  static BaseCamera* GetBaseCamera();
  // The current player camera's record, or null.
  static Cam* GetVarnisCamera();
  static CameraRail* GetRailCamera() { return mpMgr ? mpMgr->mpRailCamera : nullptr; }
  static CameraFixed* GetFixedCamera() { return mpMgr ? mpMgr->mpFixedCamera : nullptr; }
  // The cuts of the player's view so far (mViewCuts; 0 without the manager).
  static u32 ViewCuts() { return mpMgr ? mpMgr->mViewCuts : 0u; }
  static Corvanth::Sound::SoundListener* GetListener() { return mpMgr ? mpMgr->mpListener : nullptr; }
  // 1 while a player has no control (dead, or held by a cut-scene).
  static int IsDead();
  // The first player's health (0 without one), kept as the shared health.
  static float GetHealth();
  // Writes the manager's block and the players' blocks.
  static void UpdateGameState();
  // Calls the mission's "player1create" function with n.
  static void CustomizationSetup(int n);
  static int GetIntoVehicle(Vehicle* vehicle, int player);
  static void EnterCutsceneMode(const V_t* pos, float angle, int place, int player);
  static void ExitCutsceneMode(const V_t* pos, float angle, int place, int player);
  // What a recorded session compares: the first player's position, mode and person state
  // folded into crc.
  static u32 Checkpoint(u32 crc);

  // Script methods of "playermgr".
  static void DPlayer(int nargs, int result);
  static void DRemovePlayer2(int nargs, int result);
  static void DLockMovement(int nargs, int result);
  static void DUnlockMovement(int nargs, int result);
  static void DRailCam(int nargs, int result);
  static void DFixedCam(int nargs, int result);
  static void DSetCameraMode(int nargs, int result);
  static void DLockCamera(int nargs, int result);
  static void DUnlockCamera(int nargs, int result);
  static void DBeam(int nargs, int result);
  static void DKillAll(int nargs, int result);
  static void DAllPlayerInZone(int nargs, int result);
  static void DOnePlayerInZone(int nargs, int result);
  static void DAddHealth(int nargs, int result);
  static void DGetHealth(int nargs, int result);
  static void DAddLife(int nargs, int result);
  static void DGetLife(int nargs, int result);
  static void DestroyNomvexClass();

  static PlayerMgr* mpMgr;  // null until Create

  s32 mReserved = 0;
  s32 mLives = 1;
  s32 mNumPlayers = 0;
  V_t mFocus = {0, 0, 0};
  s32 mCameraLock = 0;
  f32 mHealth = 0.0f;
  const PlayerMgrDesc* mpDesc = nullptr;
  BaseCamera* mpCurrentCamera = nullptr;
  // The cuts of the player's view so far: new cameras, each switch of the camera in use, and
  // each cut the camera in use made in its update (its own count).
  u32 mViewCuts = 0;
  CameraRail* mpRailCamera = nullptr;
  CameraFixed* mpFixedCamera = nullptr;
  Corvanth::Sound::SoundListener* mpListener = nullptr;
  Player* mapPlayers[kMaxPlayers] = {};

  int mFirst = 0;  // raised by the game flow before player creation
  // The facing of a player made at a position (radians about the up axis; 0 faces +x,
  // pi/2 +z).
  float mStartAngle = 0.0f;

 private:
  PlayerMgr();
  ~PlayerMgr();
  Player* Make(const Mtx_t& start, int descriptorKey, int createParam);
  void MakeCameras(const Mtx_t& m);
  void DestroyCameras();
  void UpdateInternal(Input* first, Input* second, float dt);
};

// Descriptor types of the player side (the input's are in playerinput.h, the vehicles' in
// player/vehicledesc.h): player, player manager, weapons, homing fumes, the five camera
// kinds and "torvoobjects".
void PlayerDesc_Register();
void PlayerMgrDesc_Register();
void PlayerMgrDesc_Fixup(void* record);
void WeaponDesc_Register();
void SeekerFumeDesc_Register();
void BaseCamDesc_Register();
void RailCamDesc_Register();
void FixedCamDesc_Register();
void CamFPSDesc_Register();
void Camera3rdPersonDesc_Register();
void TorvoObjectMgrDesc_Register();
