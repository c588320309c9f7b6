// The script classes of presentation components that the game flow sets up and lets go of.
#pragma once

class ParamParticlesComponent {
 public:
  static void RegisterNomvexFunctions() { ++sRegistered; }
  static inline int sRegistered = 0;  // how often (until the class is built)
};

class UVScrollComponent {
 public:
  static void DestroyNomvexClass() { ++sDestroyed; }
  static inline int sDestroyed = 0;
};
