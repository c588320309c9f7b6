// The renderer's test view: what a run shows until the game's own roots draw. Each frame, in the
// order of the game's frame, it advances the render manager's fog, renders its scene (the scene's
// own camera, the frame's base state), whose render callback queues a test card in render bin 17,
// runs the passes that other parts of the renderer have added, and draws the render bins. Without
// a render manager the card is drawn at once.
//
// Until a pass covers the screen (the courtyard, render/testmeshes.h), the card, on black: a quad
// with red, green, blue and white corners in the left half (immediate mode); the default texture
// pattern, 128 x 128 with nearest filtering, at the top right; a white line strip around the
// screen edge; "ZENDRABO" in the console font at the bottom left.
#pragma once
#include "core/types.h"

// A pass run every frame after the scene and before the render bins are drawn (dt: the frame time),
// with the GL layer as the scene left it: the scene camera's projection and view loaded, depth test
// on, culling on. A pass may draw at once or queue into the bins.
typedef void (*TestViewPassFn)(f32 dt, void* user);

// Sets the view up (the GL layer must be up); a second call starts it afresh without its passes.
void TestView_Start();
// Adds a pass; false when all 8 places are taken.
bool TestView_AddPass(TestViewPassFn fn, void* user);
struct Scene;
// The view's scene (null when there was no memory for it): it renders through its own camera
// each frame, and its render callback queues the card.
Scene* TestView_Scene();
// From the next frame on the card is no longer queued: a pass draws the whole screen (until
// the view starts afresh).
void TestView_CoverCard();
// Draws one frame as the game job does: the text manager's pass queued, the render manager's
// update, the scene, the passes in the order they were added, then the bins with the card. Call
// before the swap.
void TestView_Frame(f32 dt);
// The view's part of a frame whose render manager the caller runs (the game job: fog fades
// before, bins after): the scene and the passes, the card queued.
void TestView_Render(f32 dt);
