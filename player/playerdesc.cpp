/*
 * Describes the player's data records as tables of fields and registers them with the descriptor
 * manager. Each row ties a name used in the files to an offset in a struct from playerdesc.h, with
 * a kind and a default value. The two registration functions at the end pass each table on with
 * its record's size and row count. The tables are constant and hold no loaded data.
 */
#include "player/playerdesc.h"

#include <cstddef>

#include "player/playermgr.h"
#include "resources/descmgr.h"

namespace {

constexpr auto Group = DescGroupEntry;
constexpr auto Float = DescFloatEntry;
constexpr auto Word = DescWordEntry;
// For fields that hold a name as its CRC; the default of 0 applies unless a row gives another.
constexpr DescriptorEntry Name(u32 offset, const char* name, u32 value = 0) {
  return Word(kDescCrc, offset, name, value);
}

#define P(field) (u32) offsetof(PlayerDesc, field)
// Rows belong to the group above them, which keeps equal names apart: "Radius" is hammerRadius
// under hammerthrow and listenerRadius under listener. The rows after the aimcurve list are
// offsets within one point: points start at byte 36 and take 8 bytes, so the third point's
// response is at 36 + 16 + 4 = 56.
const DescriptorEntry kPlayerFields[] = {
    Group("person"),
    Name(P(personDesc), "persondesc"),
    Name(P(charDesc), "chardesc"),
    Name(P(animDesc), "animdesc"),
    Group("face"),
    Float(P(turnSpeed), "turnspeed", 5.0f),
    Float(P(angleThreshold), "anglethreshold", 0.610865f),
    Group("movement"),
    Float(P(acc), "acc", 1000.0f),
    Float(P(dec), "dec", 1000.0f),
    Float(P(aimFactor), "aimfactor", 0.5f),
    DescListEntry("aimcurve", P(aimCurve), sizeof(PlayerAimCurvePoint), 10, P(aimCurveCount)),
    Float((u32)offsetof(PlayerAimCurvePoint, input), "input", 0.0f),
    Float((u32)offsetof(PlayerAimCurvePoint, response), "response", 0.0f),
    Group("plunger"),
    Name(P(plungerMesh), "mesh"),
    Name(P(plungerRopeTex), "ropetex"),
    Group("pickuptotals"),
    Word(kDescInt, P(notes), "notes", 0),
    Word(kDescInt, P(sheetMusic), "sheetmusic", 0),
    Word(kDescInt, P(kids), "kids", 0),
    Group("randomidle"),
    Float(P(randomIdleBaseTime), "basetime", 15.0f),
    Float(P(randomIdleVariance), "variance", 5.0f),
    Group("vosetup"),
    Name(P(voSetupFunction), "function"),
    Group("Input"),
    Name(P(moveAdjustment), "moveadjustment"),
    Group("Life"),
    Name(P(lifeCount), "lifecount", 1),
    Group("hammerthrow"),
    Name(P(hammerEnterText), "EnterText"),
    Name(P(hammerExitText), "ExitText"),
    Float(P(hammerThreshold), "Threshold", 3.14f),
    Float(P(hammerRadius), "Radius", 8.0f),
    Group("listener"),
    Float(P(listenerRadius), "Radius", 3.0f),
    Group("VundStomp"),
    Word(kDescBool, P(doVundStomp), "DoVundStomp", 0),
    Float(P(rideAcceleration), "Acceleration", 0.0f),
    Float(P(rideIdleSpeed), "IdleSpeed", 0.0f),
};
#undef P

#define S(field) (u32) offsetof(StruggleGraphicDesc, field)
#define E(field) (u32) offsetof(StruggleGraphicEntry, field)
// S offsets count from the record, E offsets from one 20-byte array entry: the second entry's xpos
// is at 20 + 20 + 4 = 44.
const DescriptorEntry kStruggleGraphicFields[] = {
    Group("data"),
    Float(S(tint), "tint", 0.6f),
    Float(S(alpha), "alpha", 0.6f),
    Float(S(hiTint), "hitint", 1.0f),
    Float(S(hiAlpha), "hialpha", 1.0f),
    DescListEntry("array", S(array), sizeof(StruggleGraphicEntry), 2, S(count)),
    Name(E(texture), "texture"),
    Float(E(xpos), "xpos", 0.0f),
    Float(E(ypos), "ypos", 0.0f),
    Float(E(width), "width", 0.0f),
    Float(E(height), "height", 0.0f),
};
#undef E
#undef S

#define T(field) (u32) offsetof(TorvoObjectsDesc, field)
// The list elements are bare 4-byte CRCs with no struct around them, hence element size 4 and
// "name" at offset 0.
const DescriptorEntry kTorvoObjectsFields[] = {
    DescListEntry("heavyobject", T(heavyObjects), 4, 32, T(heavyCount)),
    Name(0, "name"),
    DescListEntry("energyobject", T(energyObjects), 4, 32, T(energyCount)),
    Name(0, "name"),
};
#undef T

template <size_t N>
int Count(const DescriptorEntry (&)[N]) {
  return (int)N;
}

}  // namespace

// Sizes and counts are taken from the structs and tables, so a new field needs its member and its
// row, with the size assert in playerdesc.h still holding.
void PlayerDesc_Register() {
  DescMgr::RegisterType((int)kPlayerDescType, "player", nullptr, nullptr, (int)sizeof(PlayerDesc), kPlayerFields,
                        Count(kPlayerFields), nullptr);
  DescMgr::RegisterType((int)kStruggleGraphicDescType, "strugglegraphic", nullptr, nullptr,
                        (int)sizeof(StruggleGraphicDesc), kStruggleGraphicFields, Count(kStruggleGraphicFields),
                        nullptr);
}

void TorvoObjectMgrDesc_Register() {
  DescMgr::RegisterType((int)kTorvoObjectsDescType, "torvoobjects", nullptr, nullptr, (int)sizeof(TorvoObjectsDesc),
                        kTorvoObjectsFields, Count(kTorvoObjectsFields), nullptr);
}
