/*
 * Picks the animation that answers a move under a weapon type, weapon action and mood, and
 * prepares the bone data needed to play and blend it. AnimTableDesc_Register hands the XML readers
 * to the descriptor registry; they fill fixed-size records that refer to animations and masks by
 * CRC, and the fix-up then swaps mask CRCs for descriptors. AnimTableMgr::GetAnimTable turns a
 * record into a hashed AnimTable, whose GetAnimData joins the entry found with the static move and
 * transition data. AnimTableMgr also caches mask weights and bone translations for its callers.
 * Its getters return null until Create has run, and Destroy frees what they handed out.
 */
#include "anim/animtable.h"

#include <cstring>
#include <new>

#include "anim/cs_skelanim.h"
#include "core/guest.h"
#include "core/qornrand.h"
#include "platform/os/os.h"

// The position of a name is its move number, stored in a u8 and used as the row of
// AnimTable_avMoves, so a new move goes at the same place in both arrays and kAnimNumMoves must
// follow. Too few names would leave null pointers at the end, which IndexOf would pass to strcmp.
// "default" must stay first: 0 is both the result for an unknown name and the last fall-back of
// GetAnimData.
const char* const AnimTable::mazMoves[kAnimNumMoves] = {
    "default",
    "idle",
    "spawn",
    "turnleft",
    "turnright",
    "walkfwd",
    "walkbwd",
    "walkleft",
    "walkright",
    "runfwd",
    "runbwd",
    "runleft",
    "runright",
    "jump",
    "jumpfwd",
    "jumpdouble",
    "fall",
    "fallfar",
    "fallveryfar",
    "deadfall",
    "land",
    "landwalk",
    "landrun",
    "landhard",
    "landveryhard",
    "landglide",
    "hitfront",
    "hitback",
    "hitleft",
    "hitright",
    "airhit",
    "damage",
    "diveleft",
    "diveright",
    "bumpedleft",
    "bumpedright",
    "caropenenterleft",
    "caropenenterright",
    "caropenexitleft",
    "caropenexitright",
    "carenterleft",
    "carenterright",
    "carexitleft",
    "carexitright",
    "carcloseenterleft",
    "carcloseenterright",
    "carcloseexitleft",
    "carcloseexitright",
    "carswitchtoleft",
    "carswitchtoright",
    "caridleleft",
    "caridleright",
    "carsteer",
    "carsteerreverse",
    "alertin",
    "alert",
    "alertout",
    "fire",
    "shockwaveattack",
    "randomidle",
    "glide",
    "morphin",
    "slingshotfly",
    "slingshotholdshort",
    "slingshotholdmedium",
    "slingshotholdlong",
    "slingshotstepin",
    "slingshotstepbackshort",
    "slingshotstepbackmedium",
    "slingshotstepbacklong",
    "slingshotstepforwardmedium",
    "slingshotstepforwardlong",
    "slingshotstepbackall",
    "grapplepulledloop",
    "grappleretract",
    "monitoridle",
    "monitortalk",
    "deathwater",
    "deathtemptation",
    "deathback",
    "hitlaser",
    "hitmelee",
    "hitmeleeback",
    "hitroll",
    "hitswing",
    "deploycapehorizontal",
    "deploycapevertical",
    "undeploycape",
    "meleeattack1",
    "meleeattack1_out",
    "meleeattack2",
    "meleeattack2_out",
    "meleeattack3",
    "meleeattack3_out",
    "airattack",
    "rangedattack_charge",
    "rangedattack_release",
    "weapon_sheathe",
    "weapon_unsheathe",
    "spinattack1",
    "spinattack2",
    "spinattack3",
    "dizzy",
    "dizzyair",
    "dizzyland",
    "dizzylandhard",
    "magicattack",
    "capeglide",
    "capemorphin",
    "capedeploycapehorizontal",
    "capedeploycapevertical",
    "capeundeploycape",
    "airplaneopenenterleft",
    "airplaneopenenterright",
    "airplaneopenexitleft",
    "airplaneopenexitright",
    "airplaneenterleft",
    "airplaneenterright",
    "airplaneexitleft",
    "airplaneexitright",
    "airplanecloseenterleft",
    "airplanecloseenterright",
    "airplanecloseexitleft",
    "airplanecloseexitright",
    "airplaneswitchtoleft",
    "airplaneswitchtoright",
    "airplaneidleleft",
    "airplaneidleright",
    "airplanesteer",
    "airplanesteerreverse",
    "pushbox_in",
    "pushbox_forward",
    "pushbox_right",
    "pushbox_backward",
    "pushbox_left",
    "pushbox_idle",
    "pushbox_out",
    "zipline_in",
    "zipline",
    "zipline_out",
    "climb_idle",
    "climb_left_idle",
    "climb_right_idle",
    "climb_in",
    "climb_down",
    "climb_left",
    "climb_right",
    "climb_up",
    "climb_jump_away",
    "climb_jump_down",
    "climb_jump_left",
    "climb_jump_right",
    "climb_jump_up",
    "dodge_roll_fwd",
    "ledge_idle",
    "ledge_in",
    "ledge_jump_away",
    "ledge_jump_down",
    "ledge_jump_left",
    "ledge_jump_right",
    "ledge_jump_up",
    "ledge_move_left",
    "ledge_move_right",
    "ledge_pullup",
    "ledge_downgrab",
    "swing_swing",
    "swing_in",
    "swing_down",
    "swing_idle",
    "swing_rotate_left",
    "swing_rotate_right",
    "swing_up",
    "airstomp_in",
    "airstomp_down",
    "airstomp_out",
    "airstomp_out_enemy",
    "airstomp_in_diag",
    "airstomp_down_diag",
    "airstomp_out_diag",
    "airstomp_out_diag_enemy",
    "conjure",
    "stunned",
    "walljump_in",
    "walljump_stall",
    "walljump_jump",
    "walljump_fall",
    "chargerun_in",
    "chargerun_charging",
    "chargerun_run",
    "chargerun_out",
    "chargerun_hit",
    "chargerun_hit2",
    "crouch_idle",
    "knockback",
    "trampolinejump",
    "grapplein",
    "grapple",
    "grapplewon",
    "grapplelost",
    "throw",
};

// Columns are move class, loop and hold. For example walkfwd, move 5, is {1, 1, 0}: class 1,
// looping, no hold. The class is a row and column number of AnimTable_avTransitions, so it must
// stay below kAnimNumMoveClasses, and classes 1 and 2 also turn on speedScaled in GetAnimData.
const s32 AnimTable_avMoves[kAnimNumMoves][3] = {
    {0, 1, 0},   // default
    {0, 1, 0},   // idle
    {0, 0, 0},   // spawn
    {0, 1, 0},   // turnleft
    {0, 1, 0},   // turnright
    {1, 1, 0},   // walkfwd
    {1, 1, 0},   // walkbwd
    {1, 1, 0},   // walkleft
    {1, 1, 0},   // walkright
    {2, 1, 0},   // runfwd
    {2, 1, 0},   // runbwd
    {2, 1, 0},   // runleft
    {2, 1, 0},   // runright
    {8, 0, 0},   // jump
    {8, 0, 0},   // jumpfwd
    {8, 0, 0},   // jumpdouble
    {9, 1, 0},   // fall
    {9, 1, 0},   // fallfar
    {9, 1, 0},   // fallveryfar
    {9, 1, 0},   // deadfall
    {5, 0, 0},   // land
    {6, 0, 0},   // landwalk
    {7, 0, 0},   // landrun
    {5, 0, 0},   // landhard
    {5, 0, 0},   // landveryhard
    {5, 0, 0},   // landglide
    {13, 0, 0},  // hitfront
    {13, 0, 0},  // hitback
    {13, 0, 0},  // hitleft
    {13, 0, 0},  // hitright
    {8, 0, 0},   // airhit
    {13, 0, 0},  // damage
    {0, 0, 0},   // diveleft
    {0, 0, 0},   // diveright
    {0, 0, 0},   // bumpedleft
    {0, 0, 0},   // bumpedright
    {10, 0, 0},  // caropenenterleft
    {10, 0, 0},  // caropenenterright
    {10, 0, 0},  // caropenexitleft
    {10, 0, 0},  // caropenexitright
    {10, 0, 0},  // carenterleft
    {10, 0, 0},  // carenterright
    {10, 0, 0},  // carexitleft
    {10, 0, 0},  // carexitright
    {10, 0, 0},  // carcloseenterleft
    {10, 0, 0},  // carcloseenterright
    {10, 0, 0},  // carcloseexitleft
    {10, 0, 0},  // carcloseexitright
    {10, 0, 0},  // carswitchtoleft
    {10, 0, 0},  // carswitchtoright
    {10, 0, 0},  // caridleleft
    {10, 0, 0},  // caridleright
    {10, 0, 1},  // carsteer
    {10, 0, 1},  // carsteerreverse
    {0, 0, 0},   // alertin
    {0, 1, 0},   // alert
    {0, 0, 0},   // alertout
    {0, 0, 0},   // fire
    {12, 0, 0},  // shockwaveattack
    {0, 0, 0},   // randomidle
    {0, 1, 0},   // glide
    {8, 0, 0},   // morphin
    {0, 1, 0},   // slingshotfly
    {0, 1, 0},   // slingshotholdshort
    {0, 1, 0},   // slingshotholdmedium
    {0, 1, 0},   // slingshotholdlong
    {0, 0, 0},   // slingshotstepin
    {0, 0, 0},   // slingshotstepbackshort
    {0, 0, 0},   // slingshotstepbackmedium
    {0, 0, 0},   // slingshotstepbacklong
    {0, 0, 0},   // slingshotstepforwardmedium
    {0, 0, 0},   // slingshotstepforwardlong
    {0, 1, 1},   // slingshotstepbackall
    {0, 1, 0},   // grapplepulledloop
    {0, 0, 0},   // grappleretract
    {0, 1, 0},   // monitoridle
    {0, 1, 0},   // monitortalk
    {9, 0, 0},   // deathwater
    {11, 0, 0},  // deathtemptation
    {11, 0, 0},  // deathback
    {0, 0, 0},   // hitlaser
    {12, 0, 0},  // hitmelee
    {12, 0, 0},  // hitmeleeback
    {12, 0, 0},  // hitroll
    {12, 0, 0},  // hitswing
    {5, 0, 0},   // deploycapehorizontal
    {5, 0, 0},   // deploycapevertical
    {8, 0, 0},   // undeploycape
    {0, 0, 0},   // meleeattack1
    {0, 0, 0},   // meleeattack1_out
    {0, 0, 0},   // meleeattack2
    {0, 0, 0},   // meleeattack2_out
    {0, 0, 0},   // meleeattack3
    {0, 0, 0},   // meleeattack3_out
    {0, 0, 0},   // airattack
    {0, 1, 0},   // rangedattack_charge
    {0, 0, 0},   // rangedattack_release
    {0, 0, 0},   // weapon_sheathe
    {0, 0, 0},   // weapon_unsheathe
    {0, 0, 0},   // spinattack1
    {0, 0, 0},   // spinattack2
    {0, 0, 0},   // spinattack3
    {0, 0, 0},   // dizzy
    {0, 1, 0},   // dizzyair
    {5, 0, 0},   // dizzyland
    {5, 0, 0},   // dizzylandhard
    {0, 0, 0},   // magicattack
    {0, 1, 0},   // capeglide
    {0, 0, 0},   // capemorphin
    {13, 0, 0},  // capedeploycapehorizontal
    {13, 0, 0},  // capedeploycapevertical
    {13, 0, 0},  // capeundeploycape
    {10, 0, 0},  // airplaneopenenterleft
    {10, 0, 0},  // airplaneopenenterright
    {10, 0, 0},  // airplaneopenexitleft
    {10, 0, 0},  // airplaneopenexitright
    {10, 0, 0},  // airplaneenterleft
    {10, 0, 0},  // airplaneenterright
    {10, 0, 0},  // airplaneexitleft
    {10, 0, 0},  // airplaneexitright
    {10, 0, 0},  // airplanecloseenterleft
    {10, 0, 0},  // airplanecloseenterright
    {10, 0, 0},  // airplanecloseexitleft
    {10, 0, 0},  // airplanecloseexitright
    {10, 0, 0},  // airplaneswitchtoleft
    {10, 0, 0},  // airplaneswitchtoright
    {10, 0, 0},  // airplaneidleleft
    {10, 0, 0},  // airplaneidleright
    {10, 0, 1},  // airplanesteer
    {10, 0, 1},  // airplanesteerreverse
    {8, 0, 0},   // pushbox_in
    {0, 1, 0},   // pushbox_forward
    {0, 1, 0},   // pushbox_right
    {0, 1, 0},   // pushbox_backward
    {0, 1, 0},   // pushbox_left
    {0, 1, 0},   // pushbox_idle
    {8, 0, 0},   // pushbox_out
    {8, 0, 0},   // zipline_in
    {0, 1, 0},   // zipline
    {8, 0, 0},   // zipline_out
    {0, 1, 0},   // climb_idle
    {0, 1, 0},   // climb_left_idle
    {0, 1, 0},   // climb_right_idle
    {1, 0, 0},   // climb_in
    {1, 1, 0},   // climb_down
    {1, 1, 0},   // climb_left
    {1, 1, 0},   // climb_right
    {1, 1, 0},   // climb_up
    {8, 0, 0},   // climb_jump_away
    {8, 0, 0},   // climb_jump_down
    {8, 0, 0},   // climb_jump_left
    {8, 0, 0},   // climb_jump_right
    {8, 0, 0},   // climb_jump_up
    {0, 0, 0},   // dodge_roll_fwd
    {0, 1, 0},   // ledge_idle
    {0, 0, 0},   // ledge_in
    {8, 0, 0},   // ledge_jump_away
    {8, 0, 0},   // ledge_jump_down
    {8, 0, 0},   // ledge_jump_left
    {8, 0, 0},   // ledge_jump_right
    {8, 0, 0},   // ledge_jump_up
    {0, 1, 0},   // ledge_move_left
    {0, 1, 0},   // ledge_move_right
    {0, 0, 0},   // ledge_pullup
    {0, 0, 0},   // ledge_downgrab
    {1, 1, 0},   // swing_swing
    {0, 0, 0},   // swing_in
    {1, 1, 0},   // swing_down
    {0, 1, 0},   // swing_idle
    {0, 1, 0},   // swing_rotate_left
    {0, 1, 0},   // swing_rotate_right
    {1, 1, 0},   // swing_up
    {0, 0, 0},   // airstomp_in
    {0, 1, 0},   // airstomp_down
    {0, 0, 0},   // airstomp_out
    {0, 0, 0},   // airstomp_out_enemy
    {0, 0, 0},   // airstomp_in_diag
    {0, 1, 0},   // airstomp_down_diag
    {0, 0, 0},   // airstomp_out_diag
    {0, 0, 0},   // airstomp_out_diag_enemy
    {0, 0, 0},   // conjure
    {0, 1, 0},   // stunned
    {8, 0, 0},   // walljump_in
    {0, 1, 0},   // walljump_stall
    {8, 0, 0},   // walljump_jump
    {9, 0, 0},   // walljump_fall
    {0, 0, 0},   // chargerun_in
    {0, 1, 0},   // chargerun_charging
    {2, 1, 0},   // chargerun_run
    {0, 0, 0},   // chargerun_out
    {0, 0, 0},   // chargerun_hit
    {0, 0, 0},   // chargerun_hit2
    {0, 1, 0},   // crouch_idle
    {0, 0, 0},   // knockback
    {14, 0, 0},  // trampolinejump
    {0, 0, 0},   // grapplein
    {0, 0, 0},   // grapple
    {0, 1, 0},   // grapplewon
    {0, 0, 0},   // grapplelost
    {0, 0, 0},   // throw
};

// The index becomes the second-lowest byte of an AnimTable key. "default" at 0 is the value
// GetAnimData falls back to when no entry names the weapon type itself, which makes it different
// from "noweapon" at 1.
const char* const AnimTable::mazWeaponTypes[kAnimNumWeaponTypes] = {
    "default", "noweapon", "onehanded", "twohanded", "shotgun", "akimbo", "grenade", "knife", "uzi",
};
// "default" at 0 is the fall-back action, while "nofire" is a value of its own that matches only
// entries written for it.
const char* const AnimTable::mazWeaponActions[kAnimNumWeaponActions] = {"default", "nofire", "firing"};
// The index goes into the top byte of the key. With 7 moods the highest key stays below 2^31, so
// the signed modulo that picks a bucket gives no negative index.
const char* const AnimTable::mazMoods[kAnimNumMoods] = {"default", "cautious", "afraid", "aggressive",
                                                        "shocked", "alert",    "raining"};

// Rows are the class being left, columns the class being entered, so the table is not symmetric.
// Walk to run (1 to 2) gives 2 and keeps the phase of the step. Land to idle (5 to 0) gives 1 and
// lets the landing finish, but land to walk (5 to 1) gives 3 and cuts it short.
const s32 AnimTable_avTransitions[kAnimNumMoveClasses][kAnimNumMoveClasses] = {
    {0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},  //
    {3, 0, 2, 3, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},  //
    {3, 2, 0, 3, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},  //
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},  //
    {3, 2, 2, 3, 0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},  //
    {1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},  //
    {3, 1, 1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},  //
    {3, 1, 1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},  //
    {3, 3, 3, 3, 3, 3, 3, 3, 0, 1, 3, 3, 3, 3, 3},  //
    {3, 3, 3, 3, 3, 3, 3, 3, 3, 0, 3, 3, 3, 3, 3},  //
    {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 1, 3},  //
    {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 0, 3, 3, 3},  //
    {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},  //
    {1, 1, 1, 1, 1, 3, 3, 3, 3, 1, 3, 3, 3, 3, 3},  //
    {3, 3, 3, 3, 3, 3, 3, 3, 3, 1, 3, 3, 3, 3, 3},  //
};

// The order defines the number stored in a capsule's zone, since ZoneField passes this array as
// the names of an enum field.
const char* Character_mazCollisionZones[kCollisionZones] = {"none", "body", "head", "leg", "arm"};

namespace {

// Gives SkelBone_StringToType the unsigned result that DescriptorEntry::convert is assigned here.
// A negative type keeps its bits through the cast.
unsigned BoneTypeOf(const char* name) { return (unsigned)SkelBone_StringToType(name); }

// The empty braces zero the members not set here, so the helpers below add only what their kind of
// field needs.
DescriptorEntry Field(u32 kind, u32 offset, const char* name) {
  DescriptorEntry e{};
  e.kind = kind;
  e.offset = offset;
  e.name = name;
  return e;
}

// Describes the repeated "capsule" children: count is the capacity of the array, countOffset the
// place of the record's own counter, and length the distance from one capsule to the next.
DescriptorEntry CapsuleList() {
  DescriptorEntry e = Field(kDescGroup, offsetof(CharacterCollisionDesc, capsules), "capsule");
  e.count = kCollisionMaxCapsules;
  e.countOffset = offsetof(CharacterCollisionDesc, count);
  e.length = sizeof(CharacterCollisionCapsule);
  return e;
}

// The bone is written as a name in the XML but kept as a type number, hence the converting kind.
// The offset counts from the start of a capsule, not of the whole record.
DescriptorEntry BoneField() {
  DescriptorEntry e = Field(kDescConverted, offsetof(CharacterCollisionCapsule, bone), "bone");
  e.convert = BoneTypeOf;
  return e;
}

// For an enum field, count is the number of names and not a number of array elements as in
// CapsuleList.
DescriptorEntry ZoneField() {
  DescriptorEntry e = Field(kDescEnum, offsetof(CharacterCollisionCapsule, zone), "zone");
  e.names = Character_mazCollisionZones;
  e.count = kCollisionZones;
  return e;
}

}  // namespace

// The first entry describes the group and its offset is taken in CharacterCollisionDesc; the other
// five describe one capsule and their offsets are taken in CharacterCollisionCapsule. When adding
// a field, raise kCharCollisionEntries too, because that count is also handed to RegisterType.
const DescriptorEntry aCharacterCollisionDescriptor[kCharCollisionEntries] = {
    CapsuleList(),
    BoneField(),
    Field(kDescFloat, offsetof(CharacterCollisionCapsule, length), "length"),
    Field(kDescFloat, offsetof(CharacterCollisionCapsule, radius), "radius"),
    Field(kDescFloat, offsetof(CharacterCollisionCapsule, offset), "offset"),
    ZoneField(),
};

// Descriptors ---------------------------------------------------------------------

namespace {

// These ids come back in xml->rowId when XML_GetRow meets the matching word. The closing tag is a
// keyword of its own so that ReadRows can tell the end of the element from the end of a child.
enum : u32 { kKeySet, kKeyAnimTableEnd };
const XMLKeyword aKeywords[] = {{kKeySet, "set"}, {kKeyAnimTableEnd, "/animtable"}, {XML_KEYWORD_END, nullptr}};
enum : u32 { kKeyMask, kKeyBlendMaskEnd };
const XMLKeyword aBlendMaskKeywords[] = {
    {kKeyMask, "mask"}, {kKeyBlendMaskEnd, "/characterblendmask"}, {XML_KEYWORD_END, nullptr}};

// The index of the name in the table; 0 ("default") when it is not there.
int IndexOf(const char* name, const char* const* table, int count) {
  // The comparison is exact, so upper and lower case count as different. The first match wins.
  for (int i = 0; i < count; ++i)
    if (std::strcmp(name, table[i]) == 0) return i;
  return 0;
}

// Reads the rows of an element up to its closing keyword, handing each row of the
// row keyword to fn; rows of other elements are skipped.
template <typename Fn>
void ReadRows(XML* xml, const XMLKeyword* keywords, u32 rowKey, u32 endKey, Fn fn) {
  if (xml->opened <= xml->closed) return;  // one empty element: no rows
  while (XML_GetRow(xml, keywords)) {
    const u32 row = xml->rowId;
    // Stops at the element's own closing tag, so that the rows after it are left for the code that
    // reads the rest of the file.
    if (row == endKey) break;
    // Must come before the skip below: a closing tag opens no section, so there is nothing to pass
    // over.
    if (xml->opened <= xml->closed && row == XML_KEYWORD_NONE) continue;  // a child's closing tag
    // fn may return early without harm to the position in the file, because the check after it is
    // what moves past the children of the row.
    if (row == rowKey) fn();
    // More opened than closed tags means the row still has content. Skipping it keeps nested rows
    // from being taken for rows of this element.
    if (xml->opened > xml->closed) XML_SkipSection(xml);
  }
}

}  // namespace

// Two types come with their own reader, while "charactercollision" passes a field table in its
// place. Only "animtable" needs a fix-up, as its entries refer to descriptors of another type.
void AnimTableDesc_Register() {
  DescMgr::RegisterType((int)kAnimTableDescType, "animtable", AnimTableDesc_ParseXML, AnimTableDesc_Fixup,
                        sizeof(AnimTableDesc), nullptr, 0, nullptr);
  DescMgr::RegisterType((int)kCharacterCollisionType, "charactercollision", nullptr, nullptr,
                        sizeof(CharacterCollisionDesc), aCharacterCollisionDescriptor, kCharCollisionEntries, nullptr);
  DescMgr::RegisterType((int)kCharacterBlendMaskType, "characterblendmask", CharacterBlendMaskDesc_XML, nullptr,
                        sizeof(CharacterBlendMaskDesc), nullptr, 0, nullptr);
}

// Each "set" row that names an animation appends one entry. The key parts live outside the row
// function, so a row may leave out what it shares with the one before: after move="walkfwd"
// weapontype="onehanded", a row with only mood="afraid" is filed under walkfwd, onehanded, afraid.
int AnimTableDesc_ParseXML(XML* xml, void* record) {
  AnimTableDesc* desc = static_cast<AnimTableDesc*>(record);
  char name[XML_BUFFER_SIZE];
  XML_Tag1z(xml, "name", name, true);
  int key[4] = {0, 0, 0, 0};  // move, weapon type, weapon action, mood: kept from the row before
  ReadRows(xml, aKeywords, kKeySet, kKeyAnimTableEnd, [&] {
    static const char* const kParts[4] = {"move", "weapontype", "weaponaction", "mood"};
    static const char* const* const kTables[4] = {AnimTable::mazMoves, AnimTable::mazWeaponTypes,
                                                  AnimTable::mazWeaponActions, AnimTable::mazMoods};
    static const int kCounts[4] = {kAnimNumMoves, kAnimNumWeaponTypes, kAnimNumWeaponActions, kAnimNumMoods};
    char text[XML_BUFFER_SIZE], anim[XML_BUFFER_SIZE], maskAnim[XML_BUFFER_SIZE], mask[XML_BUFFER_SIZE];
    // Only a part that is present replaces the kept value. This runs before the test for an
    // animation, so a row without one adds no entry but still sets the key for the rows that
    // follow.
    for (int p = 0; p < 4; ++p)
      if (XML_Tag1z(xml, kParts[p], text, true)) key[p] = IndexOf(text, kTables[p], kCounts[p]);
    // An empty name would make an entry that reads as an empty slot of its chain.
    const bool hasAnim = XML_Tag1z(xml, "anim", anim, true) && anim[0];
    XML_Tag1z(xml, "maskanim", maskAnim, true);
    XML_Tag1z(xml, "mask", mask, true);
    f32 velocity = 1.0f, blendTime = 0.0f;
    // The default is set again on failure, so the result does not depend on what the reader leaves
    // in the variable.
    if (!XML_Tag1f(xml, "velocity", &velocity)) velocity = 1.0f;
    if (!XML_Tag1f(xml, "blendtime", &blendTime)) blendTime = 0.0f;
    int rekick = 0, aiming = 0;
    XML_Tag1b(xml, "randomrekick", &rekick);
    XML_Tag1b(xml, "maskaiming", &aiming);
    const u32 n = desc->count;
    if (!hasAnim) return;
    // The record has a fixed size, so further rows are reported and dropped while parsing goes on.
    // The kept key parts are still updated by the dropped rows.
    if (n >= (u32)kAnimTableMaxEntries) {
      OSReport("animtable %s: more than %d moves, the row of move %d (%s) is dropped\n", name, kAnimTableMaxEntries,
               key[0], anim);
      return;
    }
    AnimTableDescEntry& e = desc->entries[n];
    // The parts fit a byte because the largest table, the moves, has 200 names.
    e.move = (u8)key[0];
    e.weaponType = (u8)key[1];
    e.weaponAction = (u8)key[2];
    e.mood = (u8)key[3];
    e.anim = Str_Crc32(anim);
    e.maskAnim = Str_Crc32(maskAnim);
    // Until the fix-up runs, this pointer field holds a CRC and must not be followed.
    e.mask.setAddr(Str_Crc32(mask));
    e.velocity = velocity;
    // For example a blendtime of 6 frames gives 30 / 6 = 5 per second, a fade of 0.2 s. Zero is
    // kept as 0, which means no cross-fade, instead of being divided by.
    e.blendRate = blendTime != 0.0f ? 30.0f / blendTime : 0.0f;  // the time is in frames of 1/30 s
    e.randomRekick = (s8)(rekick != 0);
    e.maskAiming = (s8)(aiming != 0);
    // The count is raised last, once the entry is filled.
    desc->count = n + 1;
  });
  return (int)Str_Crc32(name);
}

// Has to run before an AnimTable is built from the record, because the constructor copies the mask
// pointers into its nodes.
void AnimTableDesc_Fixup(void* record) {
  AnimTableDesc* desc = static_cast<AnimTableDesc*>(record);
  // The count comes from stored data, so it is limited to the size of the array before it is used
  // as a loop bound.
  const u32 n = desc->count < (u32)kAnimTableMaxEntries ? (u32)desc->count : (u32)kAnimTableMaxEntries;
  for (u32 i = 0; i < n; ++i) {
    const u32 v = desc->entries[i].mask.addr();
    // Zero is no reference, so there is nothing to look up and the pointer stays null.
    if (!v) continue;
    desc->entries[i].mask = static_cast<CharacterBlendMaskDesc*>(DescMgr::FindRef(v, (int)kCharacterBlendMaskType));
  }
}

// Collects pairs of bone type and weight in file order. Types are used instead of bone indices, so
// one mask can serve skeletons whose bones are ordered differently; AnimTableMgr::GetMask does the
// mapping.
int CharacterBlendMaskDesc_XML(XML* xml, void* record) {
  CharacterBlendMaskDesc* desc = static_cast<CharacterBlendMaskDesc*>(record);
  char name[XML_BUFFER_SIZE];
  XML_Tag1z(xml, "name", name, true);
  // Copies at most 63 characters, which leaves the last byte of the 64 as the terminating zero.
  std::memcpy(desc->name, name, strnlen(name, sizeof desc->name - 1));  // the record comes zeroed
  ReadRows(xml, aBlendMaskKeywords, kKeyMask, kKeyBlendMaskEnd, [&] {
    char bone[XML_BUFFER_SIZE];
    f32 value = 0.0f;
    // A row needs both the bone and the weight; with one missing it is skipped and takes up no
    // slot.
    if (!XML_Tag1z(xml, "bone", bone, true) || !XML_Tag1f(xml, "value", &value)) return;
    const int type = SkelBone_StringToType(bone);
    const s32 n = desc->count;
    // Skips a bone name that has no type, and rows past the 64 slots. The two arrays share the
    // index n, so they must be filled together.
    if (type < 0 || n >= kBlendMaskMaxBones) return;
    desc->boneTypes[n] = (s16)type;
    desc->weights[n] = value;
    desc->count = n + 1;
  });
  // The id is the CRC of the name as read, not of the copy cut to 63 characters.
  return (int)Str_Crc32(name);
}

// Tables ----------------------------------------------------------------------------

AnimTable::AnimTable(const AnimTableDesc* desc) {
  // The parentheses zero the head nodes. That matters because an anim of 0 marks a head as empty
  // and a null next ends its chain.
  mBuckets = new Node[kAnimTableBuckets]();
  // A null descriptor gives an empty table, and a count above the capacity is cut to 70.
  const u32 n = desc && desc->count < (u32)kAnimTableMaxEntries ? (u32)desc->count
                : desc                                          ? (u32)kAnimTableMaxEntries
                                                                : 0u;
  for (u32 i = 0; i < n; ++i) {
    const AnimTableDescEntry& e = desc->entries[i];
    const u32 key = MakeKey(e.move, e.weaponType, e.weaponAction, e.mood);
    // For example walkfwd (5), onehanded (2), firing (2), default mood is key 0x00020205 = 131589,
    // and 131589 % 251 = 65. Different keys can land in the same bucket, so the node keeps its
    // full key.
    Node* node = &mBuckets[(s32)key % kAnimTableBuckets];
    while (node->next) node = node->next;
    // The first entry of a bucket goes into the head itself; later ones are linked at the tail.
    // Entries with equal keys are all kept, in descriptor order, and become the candidates
    // SearchHash chooses from.
    if (node->anim != 0) {
      node->next = new Node();
      node = node->next;
    }
    node->key = key;
    node->anim = e.anim;
    node->maskAnim = e.maskAnim;
    // The node points at the descriptor and holds no copy, so the descriptor must outlive the
    // table.
    node->mask = e.mask.get();
    node->velocity = e.velocity;
    node->blendRate = e.blendRate;
    node->randomRekick = e.randomRekick;
    node->maskAiming = e.maskAiming;
  }
}

AnimTable::~AnimTable() {
  for (int b = 0; b < kAnimTableBuckets; ++b) {
    // Starts at next because the heads belong to the array freed at the end; only the linked nodes
    // were allocated one by one.
    Node* node = mBuckets[b].next;
    while (node) {
      Node* next = node->next;
      delete node;
      node = next;
    }
  }
  delete[] mBuckets;
}

// Walks one bucket, collects the nodes whose full key matches and draws one of them. Entries with
// the same key are thus variants of one move, each about equally likely; a variant past the tenth
// is not reached.
const AnimTable::Node* AnimTable::SearchHash(int move, int weaponType, int weaponAction, int mood) const {
  const u32 key = MakeKey(move, weaponType, weaponAction, mood);
  const Node* found[kAnimTableMaxCandidates];
  int count = 0;
  // The test on anim ends the walk at once on an empty head, whose zero key would otherwise match
  // a request for key 0.
  for (const Node* node = &mBuckets[(s32)key % kAnimTableBuckets]; node && node->anim != 0; node = node->next) {
    if (node->key != key) continue;
    found[count++] = node;
    if (count == kAnimTableMaxCandidates) break;
  }
  if (count == 0) return nullptr;
  // A single match returns without drawing a random number, so it does not advance the random
  // sequence.
  if (count == 1) return found[0];
  return found[(u32)QornRand_Rand() % (u32)count];
}

// The entry found supplies the animation, mask, velocity and blend rate, while class, loop and
// hold come from the move asked for, even if a fall-back entry answered. The fields playTime,
// startCallback and startCallbackData are not touched.
int AnimTable::GetAnimData(AnimData* out, int move, int weaponType, int weaponAction, int mood, int previousMoveClass,
                           int /*previousWeaponAction*/) const {
  // Ordered from most to least specific: mood is given up first, then the weapon action, then the
  // weapon type, and last the move itself. An entry for the right weapon type with default action
  // and mood therefore beats one for the default weapon type that matches both action and mood.
  // Parts that are already 0 only make some keys repeat.
  const int keys[9][4] = {
      {move, weaponType, weaponAction, mood},
      {move, weaponType, weaponAction, 0},
      {move, weaponType, 0, mood},
      {move, weaponType, 0, 0},
      {move, 0, weaponAction, mood},
      {move, 0, weaponAction, 0},
      {move, 0, 0, mood},
      {move, 0, 0, 0},
      {0, 0, 0, 0},
  };
  // The move data is read by the move number: a number past the table has no entry.
  if ((unsigned)move >= (unsigned)kAnimNumMoves) return 0;
  const Node* node = nullptr;
  // Stops at the first key that has an entry, so candidates of different keys are not mixed in the
  // random choice.
  for (int k = 0; k < 9 && !node; ++k) node = SearchHash(keys[k][0], keys[k][1], keys[k][2], keys[k][3]);
  if (!node || !out) return 0;
  const s32* data = AnimTable_avMoves[move];
  const s32 moveClass = data[0];
  out->anim = node->anim;
  out->maskAnim = node->maskAnim;
  out->mask = node->mask;
  out->moveClass = moveClass;
  out->weaponAction = weaponAction;
  // The unsigned comparison also catches negative values: a previous class of -1, for instance,
  // fails it and yields transition 0.
  out->transition = (unsigned)previousMoveClass < (unsigned)kAnimNumMoveClasses
                        ? AnimTable_avTransitions[previousMoveClass][moveClass]
                        : 0;
  // After a move of class 12, such as hitmelee or shockwaveattack, the next animation starts
  // without a cross-fade, whatever its entry says.
  out->blendRate = previousMoveClass == 12 ? 0.0f : node->blendRate;
  out->loop = data[1];
  out->speedScaled = moveClass == 1 || moveClass == 2;
  out->hold = data[2];
  out->randomRekick = node->randomRekick;
  out->maskAiming = node->maskAiming;
  out->velocity = node->velocity;
  // Records the key that was asked for, not the fall-back that matched, so the same request gives
  // the same key whichever entry answers.
  out->key = MakeKey(move, weaponType, weaponAction, mood);
  return 1;
}

// The manager ---------------------------------------------------------------------

AnimTableMgr* AnimTableMgr::mpMgr = nullptr;

// Calling it again keeps the existing manager. If the allocation fails the pointer stays null, and
// the getters then return null.
void AnimTableMgr::Create() {
  if (!mpMgr) mpMgr = new (std::nothrow) AnimTableMgr();
}

// The slots hold plain pointers, so what they own is freed before the manager itself. Tables,
// weights and translations obtained earlier are invalid afterwards; clearing mpMgr lets Create
// start again.
void AnimTableMgr::Destroy() {
  AnimTableMgr* m = mpMgr;
  if (!m) return;
  for (int i = 0; i < m->mNumTables; ++i) delete m->mTables[i].table;
  for (int i = 0; i < m->mNumMasks; ++i) delete[] m->mMasks[i].weights;
  for (int i = 0; i < m->mNumTranslations; ++i) delete[] m->mTranslations[i].table;
  delete m;
  mpMgr = nullptr;
}

// The cache is searched before the limit is checked, so tables already built are still found when
// it is full. A failed request is not remembered, so an id whose descriptor turns up later can
// still succeed. The manager owns the table returned.
AnimTable* AnimTableMgr::GetAnimTable(int id) {
  AnimTableMgr* m = mpMgr;
  if (!m) return nullptr;
  for (int i = 0; i < m->mNumTables; ++i)
    if (m->mTables[i].id == (u32)id) return m->mTables[i].table;
  if (m->mNumTables >= kMaxTables) return nullptr;
  const AnimTableDesc* desc = static_cast<const AnimTableDesc*>(DescMgr::FindID((u32)id, (int)kAnimTableDescType));
  if (!desc) return nullptr;
  AnimTable* table = new AnimTable(desc);
  m->mTables[m->mNumTables++] = {table, (u32)id};
  return table;
}

// Expands a mask's list of types into an array indexed by bone. The cache goes by mask and
// bone-type hash, not by skeleton pointer, so skeletons with the same hash share one array, which
// callers must not free.
const f32* AnimTableMgr::GetMask(const CharacterBlendMaskDesc* mask, const BoneArray* skeleton) {
  AnimTableMgr* m = mpMgr;
  if (!m || !mask || !skeleton) return nullptr;
  const u32 hash = BoneArray_BoneTypesHash(skeleton);
  for (int i = 0; i < m->mNumMasks; ++i)
    if (m->mMasks[i].mask == mask && m->mMasks[i].hash == hash) return m->mMasks[i].weights;
  if (m->mNumMasks >= kMaxMasks) return nullptr;
  const u32 bones = BoneArray_NumBones(skeleton);
  // Zeroed, so bones the mask does not list get weight 0. A skeleton without bones still gets one
  // element.
  f32* weights = new f32[bones ? bones : 1]();
  const s32 rows = mask->count < kBlendMaskMaxBones ? (s32)mask->count : kBlendMaskMaxBones;
  for (s32 r = 0; r < rows; ++r) {
    const u32 type = (u16)(s16)mask->boneTypes[r];
    for (u32 b = 0; b < bones; ++b) {
      if (BoneArray_Bone(skeleton, b)->type != type) continue;
      // Only the first bone of the type gets the weight. If two rows name the same type, the later
      // one overwrites the earlier.
      weights[b] = mask->weights[r];
      break;
    }
  }
  m->mMasks[m->mNumMasks++] = {weights, mask, hash};
  return weights;
}

// bones takes priority over anim, and with both null the side stands for the list of bone types.
// The animation's count is capped at kSkelAnimMaxBones.
u32 AnimTableMgr::Side::Count() const {
  if (bones) return BoneArray_NumBones(bones);
  if (anim) return SkelAnim_NumAnims(anim) < kSkelAnimMaxBones ? SkelAnim_NumAnims(anim) : kSkelAnimMaxBones;
  return kSkelBoneTypes;
}

// i must be below Count(). With neither pointer set, the index is itself the type, which is how a
// table indexed by type is made.
s32 AnimTableMgr::Side::Type(u32 i) const {
  if (bones) return BoneArray_Bone(bones, i)->type;
  if (anim) return (s32)SkelAnim_BoneType(anim, i);
  return (s32)i;
}

// Works on mSource and mTarget, which the caller sets just before; they are shared, so two calls
// must not overlap. The hashes alone decide a cache hit, so both sides are read only when a table
// is built. Source types 7, 3, 9 against target types 3, 9, 3 give -1, 0, 1.
const s16* AnimTableMgr::CreateTranslationTable(u32 sourceHash, u32 targetHash) {
  for (int i = 0; i < mNumTranslations; ++i)
    if (mTranslations[i].source == sourceHash && mTranslations[i].target == targetHash) return mTranslations[i].table;
  if (mNumTranslations >= kMaxTranslations) return nullptr;
  const u32 n = mSource.Count(), targets = mTarget.Count();
  s16* table = new s16[n ? n : 1];
  for (u32 i = 0; i < n; ++i) {
    const s32 type = mSource.Type(i);
    // Stays -1 when the target has no bone of this type, so callers must test an entry before
    // using it as an index.
    table[i] = -1;
    for (u32 j = 0; j < targets; ++j) {
      if (mTarget.Type(j) != type) continue;
      table[i] = (s16)j;
      // Stopping here keeps the lowest matching index when several target bones share a type.
      break;
    }
  }
  mTranslations[mNumTranslations++] = {sourceHash, targetHash, table};
  return table;
}

const s16* AnimTableMgr::GetTypesToBoneTranslationTable(const BoneArray* skeleton, const char* /*skeletonName*/) {
  AnimTableMgr* m = mpMgr;
  if (!m || !skeleton) return nullptr;
  // An empty source stands for the bone types themselves, and 0 takes the place of its hash in the
  // cache key.
  m->mSource = {};
  m->mTarget = {skeleton, nullptr};
  return m->CreateTranslationTable(0, BoneArray_BoneTypesHash(skeleton));
}

// The direction matters: the result is indexed by bones of skeleton and holds bones of other. The
// reverse mapping is a separate table with its own cache slot.
const s16* AnimTableMgr::GetTranslationTable(const BoneArray* skeleton, const BoneArray* other) {
  AnimTableMgr* m = mpMgr;
  if (!m || !skeleton || !other) return nullptr;
  m->mSource = {skeleton, nullptr};
  m->mTarget = {other, nullptr};
  return m->CreateTranslationTable(BoneArray_BoneTypesHash(skeleton), BoneArray_BoneTypesHash(other));
}

// Indexed by skeleton bone, giving the position among the animation's own bones, so -1 marks a
// bone that the animation does not drive.
const s16* AnimTableMgr::GetTranslationTable(const BoneArray* skeleton, const SkelAnim* anim) {
  AnimTableMgr* m = mpMgr;
  if (!m || !skeleton || !anim) return nullptr;
  m->mSource = {skeleton, nullptr};
  m->mTarget = {nullptr, anim};
  return m->CreateTranslationTable(BoneArray_BoneTypesHash(skeleton), SkelAnim_BoneTypesHash(anim));
}
