// The scrolling credits. For now only the text store that the data base's ".cre"
// handler fills.
#pragma once

class ScrollCredits {
 public:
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
