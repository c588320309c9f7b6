// The script classes of gameplay components that a level lets go of at its end.
#pragma once
#include "components/gameplay/healthcomponent.h"
#include "components/gameplay/heatcomponent.h"

class MenuComponent {
 public:
  static void DestroyNomvexClass() { ++sDestroyed; }
  static inline int sDestroyed = 0;
};
