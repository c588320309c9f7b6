// Rain.
#pragma once

// Registers the "rain" descriptor type (not registered yet).
void RainDesc_Register();
