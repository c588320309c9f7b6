// The renderer core (its per-frame update, so far).
#pragma once

void Varnis_Update(float dt);
