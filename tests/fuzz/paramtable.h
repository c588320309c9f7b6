// A parameter table with one field of every code, under short names so that the fuzzers
// find them, for the targets that read parameter blocks (archetypes, property records).
#pragma once
#include "core/qorncrc32.h"
#include "objects/components.h"

namespace fuzzparams {

inline int CountItems(const ComponentListHeader* list) { return (int)(u32)list->count; }

inline ComponentStructDescEntry gAll[] = {
    {CrcLower("a"), kParamWord, 0, 0, nullptr, 0},
    {CrcLower("b"), kParamFloat, 4, 0, nullptr, 0},
    {CrcLower("c"), kParamInt, 8, 0, nullptr, 0},
    {CrcLower("d"), kParamVector, 12, 0, nullptr, 0},
    {CrcLower("e"), kParamWord4, 24, 0, nullptr, 0},
    {CrcLower("f"), kParamString, 28, 0, nullptr, 8},
    {CrcLower("g"), kParamList, 36, 0, nullptr, 4},
    {CrcLower("h"), kParamMarker, 40, 0, nullptr, 0},
    {CrcLower("i"), kParamBox, 68, 0, nullptr, 0},
    {CrcLower("j"), kParamTable, 92, 0, nullptr, 8},
    {CrcLower("k"), kParamFlag, 96, 0x6, nullptr, 0},
    {CrcLower("l"), kParamAngle, 100, 0, nullptr, 0},
    {CrcLower("m"), kParamCosAngle, 104, 0, nullptr, 0},
    {CrcLower("n"), kParamCosHalfAngle, 108, 0, nullptr, 0},
    {CrcLower("o"), kParamColour, 112, 0, nullptr, 0},
    {CrcLower("p"), kParamColourAlpha, 124, 0, nullptr, 0},
    {CrcLower("q"), kParamConverted, 140, 0, CountItems, 0},
    {CrcLower("r"), 17, 144, 0, nullptr, 0},
    {CrcLower("s"), kParamList, 148, 0, nullptr, 4},
};
constexpr int kAllCount = (int)(sizeof gAll / sizeof gAll[0]);
constexpr u32 kAllBlock = 152;
inline ComponentStructDescEntry gSmall[] = {{CrcLower("v"), kParamFloat, 0, 0, nullptr, 0}};
constexpr u32 kSmallBlock = 4;

}  // namespace fuzzparams
