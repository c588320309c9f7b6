// The script classes of gameplay components that a level lets go of at its end.
#pragma once

class HealthComponent {
 public:
  static void DestroyNomvexClass() { ++sDestroyed; }
  static inline int sDestroyed = 0;  // how often (until the class is built)
};

class MenuComponent {
 public:
  static void DestroyNomvexClass() { ++sDestroyed; }
  static inline int sDestroyed = 0;
};
