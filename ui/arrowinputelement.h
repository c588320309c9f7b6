// The arrow input element of the overlay (so far what the overlay's destruction needs of it: the release of
// its class table).
#pragma once

class ArrowInputElement {
 public:
  static void DestroyNomvexClass() {}
};
