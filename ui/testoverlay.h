// The test view's overlay: the test disc's front end over the courtyard, driven as the game
// flow drives the overlay. Once the front-end script ("data/scripts/frontend.ds") and every
// other queued file (the string table among them) are in, a test view pass creates the
// overlay, marks its world active and calls the script's HUD builder; from then on, every
// frame after the scene, it updates the overlay with both players' inputs and queues its
// drawing. On its 45th frame it opens the main menu, whose root function (named by the
// "overlay" record of "data/scripts/universe.ddf") builds the menu page on its first call.
//
// Main thread only.
#pragma once
#include "core/types.h"

class Overlay;

// The frame whose update opens the main menu (counted from 1, the overlay's first update).
constexpr int kTestOverlayMenuFrame = 45;
// The front-end script on the disc and its HUD builder.
extern const char kTestOverlayScript[];
extern const char kTestOverlayHUDFunc[];

// Adds the pass to the test view (call after TestView_Start; a second call starts afresh,
// the overlay this view made destroyed); the pass waits for the front-end script, which the
// game's start-up (or TestOverlay_Boot) queues. False when the view has no room for the pass.
bool TestOverlay_Start();
// The frames the pass has driven the overlay (0 until it has started it).
int TestOverlay_Frames();
// The overlay the pass made, while it lives; null before it starts and once something else
// has destroyed it (the pass then leaves the overlay alone).
Overlay* TestOverlay_Overlay();
// Destroys the overlay the pass made (when it still lives); the pass makes no other.
void TestOverlay_Stop();
// Brings up what the game's start-up gives the overlay where no game job runs (the reference
// pictures' test, the benchmark), after TestMeshes_Boot: the script manager, the overlay's
// descriptor types with "data/scripts/universe.ddf", the English string table and the
// script, then TestOverlay_Start, running the update jobs until the script is in. False when
// the files did not come in.
bool TestOverlay_Boot();
