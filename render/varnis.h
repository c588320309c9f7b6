// Renderer core.
#pragma once

// Hands the renderer's texture and mesh functions to the data-set fix-up, which lies
// below the renderer. The core does this when it opens.
void Varnis_InstallDatasetCalls();

// Hands the stream manager the texture-animation and external-light managers it
// makes and ends with itself.
void Varnis_InstallStreamCalls();

// The per-frame update of the renderer core.
void Varnis_Update(float dt);
