// A clickable rectangle of the pointer menus: invisible (menus draw their pictures with
// other elements and lay buttons over them), it tells a script function when a player's
// pointer enters or leaves it and calls another when the chosen remote button is pressed
// over it. The overlay keeps up to 20 buttons apart from its layers and updates them
// after the elements with the inputs of the players whose cursor is enabled. Scripts make
// them with the overlay's "addbutton" and drive them through the "buttonelement" class.
//
// Screen space is the overlay's: x 0..640 from the left, y 0..480 from the bottom.
//
// Main thread only.
#pragma once
#include "core/types.h"
#include "script/dscriptmgr.h"

struct Input;

class ButtonElement : public NomvexObject {
 public:
  static constexpr int kTypeCrc = (int)0xF6FCA65B;
  // Button choices: which remote button clicks; any other value never clicks.
  enum Choice { kChoiceA = 0, kChoiceB = 1, kChoiceZ = 2, kChoiceC = 3 };

  // hoverCrc, clickCrc: name CRCs of the script functions (0: none).
  ButtonElement(float x, float y, float width, float height, int hoverCrc, int clickCrc, int buttonChoice);
  // Lets go of the user data; the script table forgets the object.
  ~ButtonElement() override;

  int IsNomvexType(int typeCrc) override;
  VM::VMObject* GetNomvexClass() override;
  static void DestroyNomvexClass();

  // Either input may be null (that player's cursor is off); the time step is not read.
  void Update(Input* player1, Input* player2, float dt);
  // The user data becomes v (a script object in it is held by the button).
  void SetUserData(const VM::VarType& v);

  // ---- Script methods ----
  static void DSetEnabled(int nargs, int result);
  static void DRemove(int nargs, int result);
  static void DSetPos(int nargs, int result);
  static void DSetXPos(int nargs, int result);
  static void DSetYPos(int nargs, int result);
  static void DSetHeight(int nargs, int result);
  static void DSetWidth(int nargs, int result);
  static void DSetUserData(int nargs, int result);
  static void DSetCallbacks(int nargs, int result);

  f32 mX, mY;  // bottom-left corner
  f32 mWidth, mHeight;
  s32 mEnabled;  // 0: the pointers are ignored
  s32 mHovered;  // a pointer was over the button at the last update
  u32 mHoverFunc;
  u32 mClickFunc;
  s32 mButtonChoice;
  VM::VarType mUserData;  // nil when unset

 private:
  // The hover function with the number `left` (0 entered, 1 left) and the user data.
  void CallHover(int left);
};
