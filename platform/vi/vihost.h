// Host side of the video stand-in: the SDL2 window that shows the external frame buffer, frame
// pacing, and PNG screenshots of the shown frame.
#pragma once
#include <string>
#include <vector>

#include "core/types.h"

// Opens a window (the picture scaled to it) unless headless. A window that cannot be opened
// leaves the program headless with a console line; returns whether a window is shown.
bool VIHost_Open(bool headless, const char* title);
void VIHost_Close();
bool VIHost_IsWindowOpen();
// True once the user asked to close the window.
bool VIHost_QuitRequested();

// 60 Hz pacing of VIWaitForRetrace: on by default while a window is shown; off for a fixed frame rate.
void VIHost_SetPacing(bool paced);

// Screenshots: with everyFrames 0 only VIHost_WriteScreenshot writes (to `path`); with everyFrames N,
// every Nth retrace also writes one, with a "%d" (or "%0Nd") in the path replaced by the retrace number.
void VIHost_SetScreenshot(const char* path, u32 everyFrames);
// Writes the shown frame to the screenshot path; false (with a console line) when that fails.
bool VIHost_WriteScreenshot();
std::string VIHost_ScreenshotName(const std::string& pattern, u32 frame);

// The frame as shown at the last retrace, as RGB bytes (black while the screen is blanked).
bool VIHost_GetShownFrame(std::vector<u8>* rgb, int* width, int* height);
bool VIHost_WritePng(const char* path, const u8* rgb, int width, int height);
// Reads a PNG file as RGB bytes (screenshots and reference pictures); false when it cannot.
bool VIHost_ReadPng(const char* path, std::vector<u8>* rgb, int* width, int* height);
bool VIHost_WriteShownFramePng(const char* path);
// YUYV 4:2:2 (Y0 U Y1 V) to RGB bytes.
void VIHost_DecodeXfb(const u8* xfb, int width, int height, u8* rgb);

// A host function run after every retrace, once the frame is shown (the launcher's frame
// boundary: host input, frame counting). Null: none.
typedef void (*VIHostRetraceHook)(u32 retraceCount);
void VIHost_SetRetraceHook(VIHostRetraceHook hook);
void VIHost_RunRetraceHook(u32 retraceCount);

// The TV format that VIGetTvFormat answers (NTSC unless set; tests).
void VIHost_SetTvFormat(u32 format);
u32 VIHost_GetTvFormat();

// Called by the video stand-in: waits for the next 60 Hz tick when pacing.
void VIHost_Pace();
// Called by the video stand-in at every retrace with what is now shown.
void VIHost_Retrace(const void* xfb, int width, int height, bool black, u32 gamma, u32 retraceCount);
