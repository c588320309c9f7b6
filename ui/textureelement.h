// The texture element of the overlay (so far what the overlay's destruction needs of it: the release of
// its class table).
#pragma once

class TextureElement {
 public:
  static void DestroyNomvexClass() {}
};
