// The check box element of the overlay (so far what the overlay's destruction needs of it: the release of
// its class table).
#pragma once

class CheckBoxElement {
 public:
  static void DestroyNomvexClass() {}
};
