// The in-world menu ("menu"): a grid of items on an object (a row of buttons on a
// machine, a board of switches) that the hero opens, moves a highlight over with its
// direction input, selects from and closes. The menu draws nothing itself: every
// highlight, unhighlight and selection is a message to its own object (and, with
// "sendtochildren", its children), which the object's event script and components show.
// Scripts enable and disable single items (class "menu": "enableitem", "disableitem").
//
// Item i sits at row i / columns, column i mod columns; the select list gives the items,
// the highlight and unhighlight lists run parallel to it (an item beyond a shorter list
// sends nothing there). A grid that does not fit its items is read as one row of all
// items (with a console line); a menu without items only opens and closes.
//
// Saved form (big-endian): the on flag, the current item, then one word per item (the
// item's enabled flag).
//
// Main thread only.
#pragma once
#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "objects/component.h"
#include "objects/components.h"

class MenuComponent : public Component {
 public:
  static constexpr int kType = 0x7D053A93;             // "menu"
  static constexpr int kTypeCrc = 0x4B6FA1A1;          // "menucomponent"
  static constexpr u32 kParamBytes = 68;
  static constexpr int kNumParams = 17;
  // Parameter keys and where they lie in the block (big-endian).
  static constexpr u32 kKeyIsActive = 0x8DDAF3EE, kAtIsActive = 0;
  static constexpr u32 kKeyCreateMsg = 0x750F694A, kAtCreateMsg = 4;
  static constexpr u32 kKeyDestroyMsg = 0xA3911CA7, kAtDestroyMsg = 8;
  static constexpr u32 kKeyStartedMsg = 0xA5781D44, kAtStartedMsg = 12;
  static constexpr u32 kKeyEndedMsg = 0xF26257B1, kAtEndedMsg = 16;
  static constexpr u32 kKeyCloseMsg = 0x6AFAED44, kAtCloseMsg = 20;
  static constexpr u32 kKeyNumRows = 0x5767ECF5, kAtNumRows = 24;
  static constexpr u32 kKeyNumColumns = 0xECDC708C, kAtNumColumns = 28;
  static constexpr u32 kKeyWrap = 0x86AB5833, kAtWrap = 32;
  static constexpr u32 kKeyDefaultItem = 0x3FE1C4E4, kAtDefaultItem = 36;
  static constexpr u32 kKeyKeepSelection = 0xFD29C2C1, kAtKeepSelection = 40;
  static constexpr u32 kKeyMaxSelections = 0x861FEA5C, kAtMaxSelections = 44;
  static constexpr u32 kKeySendToChildren = 0x03D1D8E2, kAtSendToChildren = 48;
  static constexpr u32 kKeyActivateText = 0x9226145B, kAtActivateText = 52;
  static constexpr u32 kKeyHighlightMsgs = 0x579910B7, kAtHighlightMsgs = 56;
  static constexpr u32 kKeyUnhighlightMsgs = 0xFCDCDE30, kAtUnhighlightMsgs = 60;
  static constexpr u32 kKeySelectMsgs = 0x710D71B2, kAtSelectMsgs = 64;
  // The hero's prompt: 0 in data becomes the default text; kNoPrompt shows none.
  static constexpr u32 kDefaultActivateText = 0x97B72CF8;
  static constexpr u32 kNoPrompt = 0x0688A1E8;
  // The hero's direction bits.
  static constexpr u32 kDirPrevRow = 0x40000000, kDirNextRow = 0x10000000;
  static constexpr u32 kDirPrevColumn = 0x80000000, kDirNextColumn = 0x20000000;

  // params: a block of kParamBytes to copy, or null for zeros.
  MenuComponent(int name, ComponentContainer* container, const void* params);
  ~MenuComponent() override;

  int GetType() override { return kType; }
  int IsNomvexType(int typeCrc) override;
  VM::VMObject* GetNomvexClass() override;
  void LoadParams(const ComponentHeader* first, int reused) override;
  // Counts the items, checks the grid, enables every item and marks the trigger as usable.
  void Init() override;
  void Message(int msg) override;
  int PersistenceSize() override { return 8 + 4 * mNumItems; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // Opens the menu: the current item highlighted, every other one unhighlighted.
  void StartSelection();
  // Closes it: every item unhighlighted, the ended message, the closed flag.
  void StopSelection();
  // Moves the highlight by the direction bits (0: nothing).
  void UpdateDirInput(int dirbits);
  // Selects the current item; closes the menu after the last allowed selection.
  void ActivateSelection();
  // The current item's highlight or unhighlight message (the argument is not used).
  void Highlight(int);
  void Unhighlight(int);
  void UnhighlightAll();
  // Moves a disabled current item on to the next enabled one, wrapping.
  void FindEnabledItem();
  // Whether the item is enabled (0 for one outside the items).
  int IsItemEnabled(int item) const;

  // The script class ("enableitem", "disableitem"), made on first use; let go when the
  // game ends.
  static void DestroyNomvexClass();
  static void DEnableItem(int nargs, int result);
  static void DDisableItem(int nargs, int result);

  u32 Param(u32 at) const { return be_load<u32>(mParams + at); }
  s32 ParamS(u32 at) const { return be_load<s32>(mParams + at); }
  // The hero's prompt text key.
  u32 GetActivateText() const { return Param(kAtActivateText); }
  int IsClosed() const { return mClosed; }

  s32 mOn = 0;
  s32 mCurrent = 0;
  s32 mClosed = 0;
  s32 mSelections = 0;
  s32 mNumItems = 0;
  s32 mNumRows = 0;     // the grid as checked by Init
  s32 mNumColumns = 0;
  u8* mpEnabled = nullptr;  // one byte per item, owned
  u8 mParams[kParamBytes];

 private:
  // Sends a message (0 sends nothing) to the own object.
  void Send(u32 msg);
  // The message of a list for an item (0 beyond the list's end).
  u32 ListMsg(u32 at, int item) const;
  static void SetItem(int nargs, int result, int enable);
};
static_assert(MenuComponent::kType == (int)CrcLower("menu"));
static_assert(MenuComponent::kTypeCrc == (int)CrcLower("menucomponent"));

class MenuComponentFactory : public ComponentFactory {
 public:
  // Pre-registers the factory.
  MenuComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};

extern ComponentStructDescEntry aMenuComponentStructDesc[MenuComponent::kNumParams];
