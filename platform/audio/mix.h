// Audio mixer stand-in (only what is used so far).
#pragma once

void MIXQuit();
