// The slider element of the overlay (so far what the overlay's destruction needs of it: the release of
// its class table).
#pragma once

class SliderElement {
 public:
  static void DestroyNomvexClass() {}
};
