// The character viewer, the root "Character Unittest" of the debug chooser: it loads a small
// test level and the character files that the "charunittest" record names, then shows every
// "character" record one at a time, playing any skeletal animation (resident or streamed,
// optionally through a blend mask) or any entry of its animation table, with level-of-detail,
// transparency, wireframe and light controls. The keyboard drives it, the mouse orbits its
// camera, and the script console (toggled with the key left of 1) offers "bgcolor", "lodrange"
// and "printbones".
//
// Keys: space mode; up/down and left/right the animation (in the animation-table mode up/down
// the move, left/right the weapon type, '[' ']' the weapon action, ';' '\'' the mood); ',' '.'
// the character; 'm' the blend mask; 't' transparency; 'l' the level of detail; 'a' automatic
// level of detail; 'g' the gun; 'n' the number of guns; 'w' wireframe; 'v' rendering; '1' to
// '3' a light's direction towards the camera; 'h' the help. Main thread only.
#pragma once
#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "core/qornmath.h"
#include "core/types.h"
#include "game/unittestmgr.h"

class Character;
struct CamCtrl;
struct CharacterBlendMaskDesc;
struct CharacterDesc;
struct DynArray;
struct SkelAnim;

// The "charunittest" record (stored big-endian, 1,284 bytes): up to ten files to load.
struct CharUnitTestDesc {
  be_s32 numFiles;
  struct File {
    char name[64];
    u8 unused[64];
  } files[10];
};
static_assert(sizeof(CharUnitTestDesc) == 1284);
constexpr u32 kCharUnitTestType = CrcExact("charunittest");
static_assert(kCharUnitTestType == 0xCBD59A36);

// Registers the "charunittest" descriptor type.
void CharUnitTest_Register();

struct UTCharLight {
  V_t dir;
  f32 colour[3];
};

constexpr int kUTCharPositions = 200;
// The stands of the characters: the middle ten at z 10, the middle ten at z 8, the outer ten
// at z 10, the outer ten at z 8, then each row from z 6 down, its left half then its right.
extern const V_t* const gaPositions;
extern f32 gClearColor[3];
extern UTCharLight gaLights[3];

class UTChar : public UnittestRoot {
 public:
  static constexpr int kMaxCharacters = 200;
  static constexpr int kMaxAnims = 1024;
  static constexpr int kGroup = 10;
  static constexpr int kConsoleBuild = 333;
  static constexpr const char* kSkeleton = "skel_brumok_01_lod0";
  static constexpr const char* kCapeOwner = "character_skelvane";
  static constexpr const char* kCape = "character_skelvane_cape";
  enum Mode : int { kAllAnims = 0, kAnimTable = 1 };
  enum Step : int { kIdle = -1, kQueueLevel = 0, kWaitLevel = 1, kWaitFiles = 2, kRunning = 3 };

  struct CharEntry {
    const CharacterDesc* desc;
    V_t pos;
  };
  struct AnimEntry {
    SkelAnim* anim;  // null for a streamed animation
    u32 crc;
  };

  UTChar();

  UnittestRoot* Create() override;
  void Destroy() override;
  void Update(float dt) override;
  void Render() override;
  Cam* GetCamera() override { return mpCam; }
  int IsDone() override { return 0; }

  // Collects every "character" record but the cape (at most 200).
  void AddAll();
  // Shows the selected character (and the cape with its owner).
  void SwitchCharacters();
  // The loaded data sets' and the stream manager's animations, sorted by name.
  void CollectAnims();
  void CollectMasks();
  // One frame's keyboard commands (none while the console shows).
  void HandleKeys();
  // The level of detail for a squared camera distance.
  int AutoLod(float distanceSquared) const;
  // The shown character's name, or "" when there is none.
  const char* CharacterName() const;
  static void AddScriptFunctions();
  static void DBgColor(int nargs, int result);
  static void DLodRange(int nargs, int result);
  static void DPrintBones(int nargs, int result);
  static void RenderCB(void* self);
  static int AnimSortCB(const void* a, const void* b);

  Cam* mpCam = nullptr;
  CamCtrl* mpCamCtrl = nullptr;
  DynArray* mpChars = nullptr;  // CharEntry
  int mCurChar = 0;
  AnimEntry* mpAnims = nullptr;  // kMaxAnims
  int mNumAnims = 0;
  int mCurAnim = 0;
  DynArray* mpMasks = nullptr;  // const CharacterBlendMaskDesc*
  int mCurMask = -1;            // -1: no mask
  Character* mpCharacter = nullptr;
  Character* mpCape = nullptr;
  int mNumBones = 0;
  int mMode = kAllAnims;
  int mMove = 0, mWeaponType = 0, mWeaponAction = 0, mMood = 0;
  bool mAutoLod = true;
  int mLod = 0;
  int mGun = 0, mNumGuns = 0;
  bool mTransparent = false, mWireframe = false, mRendering = true, mHelp = false;
  float maLodRange[3] = {7.5f, 20.0f, 40.0f};
  int mStep = kIdle;
  Mtx_t mWorld = {};
};

// The one viewer (registered by Game_RegisterRoots).
extern UTChar gtheUTChar;
