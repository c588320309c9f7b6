// Person simulation (so far only the registration of its descriptor types).
#pragma once

// Registers "person" and "personhair" (none registered yet).
void PersonSimDesc_Register();
