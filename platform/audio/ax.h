// Audio voice library stand-in (only what is used so far).
#pragma once

void AXQuit();
