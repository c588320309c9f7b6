// The debug pause menu of the game flow's two debug states (so far what they ask of it: it is
// made with a controller and a mode, and answers that it was closed).
#pragma once

struct Input;

class PauseMenu {
 public:
  // mode 0: the debug pause, 1: the debug save.
  PauseMenu(Input* input, int mode) : mpInput(input), mMode(mode) {}
  // 0 while the menu is open, the identifier of the entry chosen, or -1 when it was closed.
  int Update(float dt);
  void Render();

  Input* mpInput;
  int mMode;
};
