// The test view's text: its title through the text manager, drawn by the frame's text pass.
#pragma once

// Adds the text pass to the test view (after TestView_Start).
void TestText_Start();
