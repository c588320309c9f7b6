// The script console: typed lines are wrapped into a script function, compiled, run and forgotten;
// Tab completes global names and table fields; scripts print into it with "cprint". It reads the
// keyboard record and draws itself as a translucent panel with its text console inside (render
// bin 17). Shown and hidden through the text console's own state.
#pragma once
#include "core/types.h"

struct Console;

class NomvexConsole {
 public:
  static constexpr int kRows = 30, kColumns = 90, kHistory = 20;
  static constexpr int kTextSize = 256;
  // Key codes of the keyboard record.
  static constexpr u8 kKeyBack = 8, kKeyTab = 9, kKeyLineFeed = 10, kKeyReturn = 13, kKeyBlock = 96,
                      kKeyHistoryUp = 229, kKeyHistoryDown = 231;
  // Key state bits: newly pressed or repeating; held.
  static constexpr u8 kKeyPressed = 0x08, kKeyHeld = 0x04;

  // Makes the console once and binds "cprint".
  static void Create(int build);
  static void Destroy();
  static void Print(const char* text);
  static bool IsOn();
  // Shows or hides the console. While it shows, the remotes' button, stick and axis words
  // stand still at zero and the host keyboard only types, so typed keys press no button.
  static void Show(bool on);
  static void Update(float dt);
  // Queues the drawing in render bin 17.
  static void Render();
  static void RenderCB(void* data);
  // "cprint": a string argument is printed with a line break.
  static void DPrint(int nargs, int result);

  static NomvexConsole* mpConsole;

  Console* mpText;
  f32 mFrameTime;
  int mBuild;
  int mMatchCount;
  char mMatch[kTextSize];
  char mWord[kTextSize];
  int mCommonLength;
  char mPrefix[kTextSize];

 private:
  void RunLine();
  void Complete();
};
