// Animation tables: a character asks for a move under a weapon type, a weapon action
// and a mood, and its table answers with the animations to play, the blend mask, the
// cross-fade rate and the move's timing data. Tables are built from "animtable"
// descriptors; AnimTableMgr keeps the tables characters share, the per-skeleton
// weights of the "characterblendmask" descriptors and the tables that translate bone
// indices between skeletons and animations. The same registration adds the
// "charactercollision" descriptor of a character's hit capsules.
//
// Descriptor records are kept in the registry's stored layout (big-endian), the same
// bytes as a compiled ".ddf" file holds; an anim-table entry's mask holds a guest
// address once the registry's fix-up ran.
#pragma once
#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "core/types.h"
#include "core/xmlparse.h"
#include "resources/descmgr.h"

class Character;
struct BoneArray;
struct SkelAnim;

constexpr int kAnimTableMaxEntries = 70;
constexpr int kAnimTableBuckets = 251;
constexpr int kAnimTableMaxCandidates = 10;
constexpr int kAnimNumMoves = 200;
constexpr int kAnimNumWeaponTypes = 9;
constexpr int kAnimNumWeaponActions = 3;
constexpr int kAnimNumMoods = 7;
constexpr int kAnimNumMoveClasses = 15;
constexpr int kBlendMaskMaxBones = 64;
constexpr int kCollisionMaxCapsules = 16;
constexpr int kCollisionZones = 5;

struct CharacterBlendMaskDesc {
  char name[64];
  be_s32 count;  // at most 64
  be_s16 boneTypes[kBlendMaskMaxBones];
  be_f32 weights[kBlendMaskMaxBones];
};
static_assert(sizeof(CharacterBlendMaskDesc) == 452);
static_assert(offsetof(CharacterBlendMaskDesc, boneTypes) == 68);
static_assert(offsetof(CharacterBlendMaskDesc, weights) == 196);

struct AnimTableDescEntry {
  u8 move;
  u8 weaponType;
  u8 weaponAction;
  u8 mood;
  be_u32 anim;                          // CRC of the skeletal animation
  be_u32 maskAnim;                      // 0 = none
  be_ptr<CharacterBlendMaskDesc> mask;  // the CRC as read; the descriptor once fixed up
  be_f32 velocity;
  be_f32 blendRate;  // per second, 0 = no cross-fade
  s8 randomRekick;
  s8 maskAiming;
  u8 pad26[2];
};
static_assert(sizeof(AnimTableDescEntry) == 28);
static_assert(offsetof(AnimTableDescEntry, mask) == 12 && offsetof(AnimTableDescEntry, randomRekick) == 24);

struct AnimTableDesc {
  be_u32 count;
  AnimTableDescEntry entries[kAnimTableMaxEntries];
};
static_assert(sizeof(AnimTableDesc) == 1964);

struct CharacterCollisionCapsule {
  be_s32 bone;  // bone type
  be_f32 length;
  be_f32 radius;
  be_f32 offset;
  be_s32 zone;  // index into Character_mazCollisionZones
};
struct CharacterCollisionDesc {
  be_s32 count;
  CharacterCollisionCapsule capsules[kCollisionMaxCapsules];
};
static_assert(sizeof(CharacterCollisionDesc) == 324);

constexpr u32 kAnimTableDescType = CrcExact("animtable");
constexpr u32 kCharacterCollisionType = CrcExact("charactercollision");
constexpr u32 kCharacterBlendMaskType = CrcExact("characterblendmask");

extern const char* Character_mazCollisionZones[kCollisionZones];
constexpr int kCharCollisionEntries = 6;
extern const DescriptorEntry aCharacterCollisionDescriptor[kCharCollisionEntries];

// Move data: move class (0 to 14), loop, hold; one row per move.
extern const s32 AnimTable_avMoves[kAnimNumMoves][3];
// Transition kinds: [previous move class][new move class]. 0 nothing special, 1 wait
// for the end of the current animation, 2 keep its normalised phase, 3 interrupt.
extern const s32 AnimTable_avTransitions[kAnimNumMoveClasses][kAnimNumMoveClasses];

// Registers "animtable", "charactercollision" and "characterblendmask".
void AnimTableDesc_Register();
// The reader of an "animtable" element; returns the descriptor id, the CRC of its name.
int AnimTableDesc_ParseXML(XML* xml, void* record);
// Resolves the masks; running it again gives the same record.
void AnimTableDesc_Fixup(void* record);
// The reader of a "characterblendmask" element.
int CharacterBlendMaskDesc_XML(XML* xml, void* record);

class AnimTable {
 public:
  struct AnimData {
    u32 anim;
    u32 maskAnim;
    const CharacterBlendMaskDesc* mask;
    s32 moveClass;
    s32 weaponAction;
    s32 transition;
    f32 blendRate;
    s32 loop;
    s32 speedScaled;
    s32 hold;
    s32 randomRekick;
    s32 maskAiming;
    f32 velocity;
    f32 playTime;  // this and the callback are the caller's
    void (*startCallback)(Character* character, void* data, SkelAnim* main);
    void* startCallbackData;
    u32 key;  // the key asked for
  };

  struct Node {
    u32 key;
    u32 anim;
    u32 maskAnim;
    const CharacterBlendMaskDesc* mask;
    f32 velocity;
    f32 blendRate;
    s32 randomRekick;
    s32 maskAiming;
    Node* next;
  };

  explicit AnimTable(const AnimTableDesc* desc);
  ~AnimTable();
  AnimTable(const AnimTable&) = delete;
  AnimTable& operator=(const AnimTable&) = delete;

  // Fills out and returns nonzero when an entry answers one of the nine fall-back keys;
  // else leaves out as it is and returns 0.
  int GetAnimData(AnimData* out, int move, int weaponType, int weaponAction, int mood, int previousMoveClass,
                  int previousWeaponAction) const;
  // The entry for the exact key (one of the first ten of that key, picked at random
  // when several), or null.
  const Node* SearchHash(int move, int weaponType, int weaponAction, int mood) const;
  bool IsAnimInTable(int move) const { return SearchHash(move, 0, 0, 0) != nullptr; }

  static const char* Move2String(int i) { return mazMoves[i]; }
  static const char* WeaponType2String(int i) { return mazWeaponTypes[i]; }
  static const char* WeaponAction2String(int i) { return mazWeaponActions[i]; }
  static const char* Mood2String(int i) { return mazMoods[i]; }

  static u32 MakeKey(int move, int weaponType, int weaponAction, int mood) {
    return (u32)mood << 24 | (u32)weaponAction << 16 | (u32)weaponType << 8 | (u32)move;
  }

  static const char* const mazMoves[kAnimNumMoves];
  static const char* const mazWeaponTypes[kAnimNumWeaponTypes];
  static const char* const mazWeaponActions[kAnimNumWeaponActions];
  static const char* const mazMoods[kAnimNumMoods];

 private:
  Node* mBuckets;  // kAnimTableBuckets head nodes; a head whose anim is 0 is empty
};

class AnimTableMgr {
 public:
  static constexpr int kMaxTables = 20;
  static constexpr int kMaxMasks = 16;
  static constexpr int kMaxTranslations = 64;

  static void Create();
  static void Destroy();

  // The table of an "animtable" descriptor, built on first request; null when the
  // descriptor is missing or 20 tables are cached.
  static AnimTable* GetAnimTable(int id);
  // One weight per bone of the skeleton; null when 16 are cached.
  static const f32* GetMask(const CharacterBlendMaskDesc* mask, const BoneArray* skeleton);
  // For each of the 239 bone types, the first bone of that type, or -1.
  static const s16* GetTypesToBoneTranslationTable(const BoneArray* skeleton, const char* skeletonName);
  // For each bone of skeleton, the first bone of other (or animated bone of anim) of
  // the same type, or -1. Null when 64 tables are cached.
  static const s16* GetTranslationTable(const BoneArray* skeleton, const BoneArray* other);
  static const s16* GetTranslationTable(const BoneArray* skeleton, const SkelAnim* anim);

  static AnimTableMgr* mpMgr;

 private:
  struct TableSlot {
    AnimTable* table;
    u32 id;
  };
  struct MaskSlot {
    f32* weights;
    const CharacterBlendMaskDesc* mask;
    u32 hash;
  };
  struct TranslationSlot {
    u32 source;
    u32 target;
    s16* table;
  };
  // What the table being built translates: a skeleton's bones (or, without one, every
  // bone type) to another skeleton's bones or an animation's animated bones.
  struct Side {
    const BoneArray* bones;
    const SkelAnim* anim;
    u32 Count() const;
    s32 Type(u32 i) const;
  };

  const s16* CreateTranslationTable(u32 sourceHash, u32 targetHash);

  TableSlot mTables[kMaxTables] = {};
  int mNumTables = 0;
  MaskSlot mMasks[kMaxMasks] = {};
  int mNumMasks = 0;
  TranslationSlot mTranslations[kMaxTranslations] = {};
  int mNumTranslations = 0;
  Side mSource = {};
  Side mTarget = {};
};
