// The test view's text: its title and a caption wrapped over two lines, through the text
// manager, drawn by the frame's text pass.
#pragma once

// Adds the text pass to the test view (after TestView_Start).
void TestText_Start();
