// The scrolling credits. For now the text store that the data base's ".cre" handler fills,
// and the scroller's life as the game flow drives it: it draws nothing yet and is done once
// it has run for kRunTime seconds.
#pragma once

struct Input;

class ScrollCredits {
 public:
  // The scroller, made once; Destroy frees it and the text.
  static void Create();
  static void Destroy();
  static void Update(Input* input, float dt);
  // True once every line has left the screen (without a scroller: at once).
  static int IsDone();
  static void Render();

  static ScrollCredits* mpSC;  // null while no scroller exists
  static constexpr float kRunTime = 30.0f;
  float mTime = 0.0f;  // seconds run

  // Copies size bytes of a credits text; reading starts at its beginning.
  static void LoadCredits(const char* text, unsigned size);
  // Frees the stored text.
  static void Unload();

  static char* mpText;
  static const char* mpRead;  // read position
  static const char* mpEnd;   // mpText + size
};

// Registers the credits descriptor type (none yet: the scroller has no settings so far).
void ScrollCreditsDesc_Register();
