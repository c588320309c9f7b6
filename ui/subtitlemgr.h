// The subtitles of one spoken text at a time. A string-table text is split into timed
// lines at its markers: "{n}" ends a line after n seconds of its own; "[n]" gives the line
// an absolute end (n seconds after the first line began) and lets the text go on in the
// same line; text after the last marker lasts 15 seconds. The current line is drawn at the
// bottom of the screen, its characters revealed over the line's time.
//
// Voice lines and scripts ("subtitlemgr:start('text_id')") start it; the game flow creates
// it, updates it with the world and queues its drawing while the subtitles option is on.
// Main thread only.
#pragma once
#include "core/types.h"

struct Fontset;

class SubtitleMgr {
 public:
  static constexpr int kMaxLines = 16;
  static constexpr int kLineChars = 512;  // terminator included
  static constexpr f32 kDefaultTime = 15.0f;

  struct Line {
    f32 time;  // seconds from the line's start; 0 or less: shown until Stop or the next Start
    char text[kLineChars];
  };

  // Makes the manager (line count 0, no line shown, the in-game font) and the script global
  // "subtitlemgr"; nothing when it exists.
  static void Create();
  static void Destroy();
  // Lets go of the script class table.
  static void DestroyNomvexClass();
  // Splits the text of the string id into lines and shows the first. A text that makes no
  // line leaves what was shown.
  static void Start(int textId);
  static void Stop();
  static void Update(float dt);
  // Queues the drawing of the current line when enabled is not 0.
  static void Render(int enabled);
  static void RenderCB(void* data);

  // "subtitlemgr:start(id)".
  static void DStart(int nargs, int result);

  static SubtitleMgr* mpMgr;  // null until Create

  int mnLines = 0;
  Line maLines[kMaxLines];
  Fontset* mpFont = nullptr;
  int mCurrentLine = -1;  // -1: none shown
  float mLineTimer = 0.0f;
  int mWideLayout = 0;  // raised by the game flow before each update: the wider text block
};
