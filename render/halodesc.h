// The "halodesc" descriptor of light halos.
#pragma once
#include "core/types.h"

struct XML;

constexpr int kHaloDescSize = 56;

// The hooks of the descriptor type "halodesc": the record's key is the CRC of its name.
int HaloDesc_ParseXML(XML* xml, void* record);
void HaloDesc_FlipEndian(void* record);
