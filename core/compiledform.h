// The compiled form of every text data file (descriptors, archetypes, strings,
// scripts) begins with this big-endian word; loaders pick their reader by it.
#pragma once
#include "core/types.h"

constexpr u32 kCompiledFormMagic = 0x1BADBABEu;
