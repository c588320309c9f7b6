// Renderer core.
#pragma once

// Hands the renderer's texture and mesh functions to the data-set fix-up, which lies
// below the renderer. The core does this when it opens.
void Varnis_InstallDatasetCalls();
