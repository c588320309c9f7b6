// Placeholder frame loop of the launcher, until the game's run loop is hooked up: shows a cleared
// frame through GX and VI for a number of frames and writes the screenshot when asked.
#pragma once

struct PlaceholderFrameSettings {
  bool headless = false;
  int frames = -1;                   // -1: until the window is closed (headless: one frame)
  const char* screenshot = nullptr;  // PNG written at the end of the run
};

int PlaceholderFrames_Run(const PlaceholderFrameSettings& settings);
