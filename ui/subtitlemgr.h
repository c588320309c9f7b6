// The subtitles of one spoken text at a time (so far what the game flow and the voice lines
// ask of it: its life, start and stop, its frame, its drawing switch and the layout flag).
#pragma once

class SubtitleMgr {
 public:
  static void Create();
  static void Destroy();
  static void DestroyNomvexClass();
  // Starts the text of that string key (its lines come with the subtitle display).
  static void Start(int textId);
  static void Stop();
  static void Update(float dt);
  // Queues the drawing of the current line when enabled is not 0.
  static void Render(int enabled);

  static SubtitleMgr* mpMgr;  // null until Create

  int mnLines = 0;
  int mCurrentLine = -1;  // -1: none shown
  float mLineTimer = 0.0f;
  int mWideLayout = 0;  // raised by the game flow before each update
  int mTextId = 0;      // the text started last
  int mnUpdates = 0;    // frames updated
  int mnRenders = 0;    // drawings asked for while a line was current and enabled
};
