// The animator component's script class (so far what the game flow lets go of at its end).
#pragma once

class AnimatorComponent {
 public:
  static void DestroyNomvexClass() { ++sDestroyed; }
  static inline int sDestroyed = 0;  // how often (until the class is built)
};
