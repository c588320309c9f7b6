// The renderer's test view: what a run shows until the game's own roots draw. Each frame it renders
// its scene (the scene's own camera, the frame's base state) with a test card as the scene's render
// callback, then the passes that other parts of the renderer have added.
//
// The card, on black: a quad with red, green, blue and white corners in the left half (immediate
// mode); the default texture pattern, 128 x 128 with nearest filtering, at the top right; a white
// line strip around the screen edge; "ZENDRABO" in the console font at the bottom left.
#pragma once
#include "core/types.h"

// A pass drawn after the card every frame (dt: the frame time), with the GL layer as the scene left
// it: the scene camera's projection and view loaded, depth test on, culling on.
typedef void (*TestViewPassFn)(f32 dt, void* user);

// Sets the view up (the GL layer must be up); a second call starts it afresh without its passes.
void TestView_Start();
// Adds a pass; false when all 8 places are taken.
bool TestView_AddPass(TestViewPassFn fn, void* user);
struct Scene;
// The view's scene (null when there was no memory for it): it renders through its own camera
// each frame, and the card is its render callback.
Scene* TestView_Scene();
// Draws one frame: the scene with the card, then the passes in the order they were added. Call before the swap.
void TestView_Frame(f32 dt);
