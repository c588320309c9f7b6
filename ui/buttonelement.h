// A clickable rectangle of the pointer menus (so far what the overlay's button list needs
// of it).
#pragma once

class ButtonElement {
 public:
  virtual ~ButtonElement() {}
  static void DestroyNomvexClass() {}
};
