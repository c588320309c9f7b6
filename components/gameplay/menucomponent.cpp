/*
 * Keeps the state of a grid menu and reports each change as messages to its own object. Init sizes
 * the grid from the select list and allocates one enabled byte per item, and the other methods
 * rely on its counts, the saved form included. StartSelection opens the menu, UpdateDirInput moves
 * mCurrent over enabled items, ActivateSelection sends the item's message and may close the menu
 * through StopSelection. Script calls reach the same enabled bytes through SetItem. With items
 * present, mCurrent is kept within 0 to mNumItems - 1, because it indexes mpEnabled directly.
 */
#include "components/gameplay/menucomponent.h"

#include <cmath>
#include <new>

#include "components/gameplay/physicalcomponents.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/namecensus.h"
#include "platform/os/os.h"

ComponentStructDescEntry aMenuComponentStructDesc[MenuComponent::kNumParams] = {
    {MenuComponent::kKeyIsActive, kParamInt, MenuComponent::kAtIsActive, 0, nullptr, 0},
    {MenuComponent::kKeyCreateMsg, kParamInt, MenuComponent::kAtCreateMsg, 0, nullptr, 0},
    {MenuComponent::kKeyDestroyMsg, kParamInt, MenuComponent::kAtDestroyMsg, 0, nullptr, 0},
    {MenuComponent::kKeyStartedMsg, kParamInt, MenuComponent::kAtStartedMsg, 0, nullptr, 0},
    {MenuComponent::kKeyEndedMsg, kParamInt, MenuComponent::kAtEndedMsg, 0, nullptr, 0},
    {MenuComponent::kKeyCloseMsg, kParamInt, MenuComponent::kAtCloseMsg, 0, nullptr, 0},
    {MenuComponent::kKeyNumRows, kParamInt, MenuComponent::kAtNumRows, 0, nullptr, 0},
    {MenuComponent::kKeyNumColumns, kParamInt, MenuComponent::kAtNumColumns, 0, nullptr, 0},
    {MenuComponent::kKeyWrap, kParamInt, MenuComponent::kAtWrap, 0, nullptr, 0},
    {MenuComponent::kKeyDefaultItem, kParamInt, MenuComponent::kAtDefaultItem, 0, nullptr, 0},
    {MenuComponent::kKeyKeepSelection, kParamInt, MenuComponent::kAtKeepSelection, 0, nullptr, 0},
    {MenuComponent::kKeyMaxSelections, kParamInt, MenuComponent::kAtMaxSelections, 0, nullptr, 0},
    {MenuComponent::kKeySendToChildren, kParamInt, MenuComponent::kAtSendToChildren, 0, nullptr, 0},
    {MenuComponent::kKeyActivateText, kParamInt, MenuComponent::kAtActivateText, 0, nullptr, 0},
    {MenuComponent::kKeyHighlightMsgs, kParamList, MenuComponent::kAtHighlightMsgs, 0, nullptr, 4},
    {MenuComponent::kKeyUnhighlightMsgs, kParamList, MenuComponent::kAtUnhighlightMsgs, 0, nullptr, 4},
    {MenuComponent::kKeySelectMsgs, kParamList, MenuComponent::kAtSelectMsgs, 0, nullptr, 4},
};

namespace {

// Its constructor pre-registers the factory during static initialisation; the type and its
// parameter table are registered only once Create runs.
MenuComponentFactory gMenuCompFact;
NomvexClassTable gMenuClass;

constexpr u32 kInteractBit = 0x80;

// A script number as an item index (truncated; out-of-range values stay out of range).
int ItemIndex(float f) {
  // Written as a negated comparison so that NaN also gives -1, which SetItem rejects as below 0.
  if (!(f > -2147483648.0f)) return -1;
  // As a float this limit rounds up to 2147483648, which an int cannot hold, so the cast below
  // must not see it. The largest int that is returned instead is never below mNumItems, so SetItem
  // rejects it too. In range, 2.9 becomes 2.
  if (f >= 2147483647.0f) return 0x7FFFFFFF;
  return (int)f;
}

}  // namespace

MenuComponent::MenuComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

MenuComponent::~MenuComponent() { delete[] mpEnabled; }

int MenuComponent::IsNomvexType(int typeCrc) { return typeCrc == kTypeCrc || Component::IsNomvexType(typeCrc); }

VM::VMObject* MenuComponent::GetNomvexClass() {
  return gMenuClass.Get([](VM::VMObject* table) {
    DScriptMgr::AddClassFunction(table, "enableitem", "menu_enableitem", 2, &DEnableItem, nullptr);
    DScriptMgr::AddClassFunction(table, "disableitem", "menu_disableitem", 2, &DDisableItem, nullptr);
  });
}

void MenuComponent::DestroyNomvexClass() { gMenuClass.Destroy(); }

void MenuComponent::SetItem(int nargs, int result, int enable) {
  auto* m = static_cast<MenuComponent*>(NomvexObject::GetThis(kTypeCrc));
  if (m) {
    // The menu itself counts as the first argument of a colon call, so the item number is in slot
    // 1 and nargs must be at least 2.
    if (nargs < 2 || VM::mpStack[1].type != VM::TYPE_NUMBER) {
      VM::Error(enable ? "Error, syntax is menu:enableitem(number)\n" : "Error, syntax is menu:disableitem(number)\n");
    } else {
      const int item = ItemIndex(VM::GetNumber(&VM::mpStack[1]));
      if (item < 0 || item >= m->mNumItems) {
        VM::Error("Item number %d does not exist!\n", item);
      } else {
        m->mpEnabled[item] = enable ? 1 : 0;
        // Disabling the current item would leave the selection on it, so it moves on at once.
        // Enabling can move it as well, when the current item was disabled because no item was
        // enabled.
        m->FindEnabledItem();
      }
    }
  }
  // A call without a menu, or with a bad argument, also ends here and yields nil.
  VM::ReturnNil(result);
}

void MenuComponent::DEnableItem(int nargs, int result) { SetItem(nargs, result, 1); }
void MenuComponent::DDisableItem(int nargs, int result) { SetItem(nargs, result, 0); }

void MenuComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aMenuComponentStructDesc);
}

void MenuComponent::Init() {
  Component_CheckSends(this, "MenuComponent", mParams);
  s32 items = 0;
  const bool hasList = Component_List(Param(kAtSelectMsgs), &items) != nullptr;
  if (!hasList || items <= 0) {
    OSReport("MenuComponent::Init - menu %08x of %s has no select messages, it does nothing\n", mName, Where());
    items = 0;
  }
  s32 rows = ParamS(kAtNumRows), columns = ParamS(kAtNumColumns);
  // The product is taken in 64 bits so that large values cannot wrap round to a matching count:
  // 65536 by 65536 would be 0 in 32 bits. With 5 items, 2 rows of 3 columns give 6, so the grid
  // becomes 1 row of 5.
  if (items > 0 && (rows < 1 || columns < 1 || (s64)rows * columns != items)) {
    OSReport("MenuComponent::Init - menu %08x of %s: %d rows of %d columns do not hold its %d items, "
             "read as one row\n",
             mName, Where(), (int)rows, (int)columns, (int)items);
    rows = 1;
    columns = items;
  }
  s32 highlights = 0, unhighlights = 0;
  Component_List(Param(kAtHighlightMsgs), &highlights);
  Component_List(Param(kAtUnhighlightMsgs), &unhighlights);
  if (items > 0 && (highlights < items || unhighlights < items))
    OSReport("MenuComponent::Init - menu %08x of %s: %d highlight and %d unhighlight messages for %d items, "
             "the items beyond them send none\n",
             mName, Where(), (int)highlights, (int)unhighlights, (int)items);

  // Init may run again with another item count, so the old flags are released before the new array
  // is made.
  delete[] mpEnabled;
  mpEnabled = items > 0 ? new (std::nothrow) u8[(size_t)items] : nullptr;
  if (items > 0 && !mpEnabled) {
    OSReport("MenuComponent::Init - no memory for the %d items of menu %08x of %s, it does nothing\n", (int)items, mName,
             Where());
    // With the count at 0 the loops and index checks below never touch the null array.
    items = 0;
  }
  for (s32 i = 0; i < items; ++i) mpEnabled[i] = 1;
  mNumItems = items;
  mNumRows = items > 0 ? rows : 0;
  mNumColumns = items > 0 ? columns : 0;
  // The item set before may lie beyond the new count; 0 is also the resting value of an empty
  // menu.
  if (mCurrent < 0 || mCurrent >= mNumItems) mCurrent = 0;

  GameplayPhysics_MarkTrigger(this, "MenuComponent", kInteractBit);
  // The default is written into the parameter block itself, so GetActivateText needs no special
  // case. kNoPrompt is not 0 and passes through unchanged.
  if (Param(kAtActivateText) == 0) be_store<u32>(mParams + kAtActivateText, kDefaultActivateText);
}

// Checks against the length of this list and not mNumItems, since the highlight lists may be
// shorter than the select list. The 0 it then returns is dropped by Send.
u32 MenuComponent::ListMsg(u32 at, int item) const {
  s32 n = 0;
  const ComponentListHeader* list = Component_List(Param(at), &n);
  return list && item >= 0 && item < n ? (u32)list->Items()[item] : 0u;
}

void MenuComponent::Send(u32 msg) {
  if (msg && mpContainer) mpContainer->SendMsg((int)msg, ParamS(kAtSendToChildren));
}

void MenuComponent::StartSelection() {
  mClosed = 0;
  mSelections = 0;
  // Without `keepselection` each opening goes back to the default item, or to item 0 if the
  // default lies outside the items. Otherwise the item from the last time stays current.
  if (!Param(kAtKeepSelection)) {
    mCurrent = ParamS(kAtDefaultItem);
    if (mCurrent < 0 || mCurrent >= mNumItems) mCurrent = 0;
  }
  // Every item gets a message, not only the current one, so what is shown agrees with mCurrent
  // whatever was highlighted before. The started message follows once that is done.
  for (int i = 0; i < mNumItems; ++i) Send(ListMsg(i == mCurrent ? kAtHighlightMsgs : kAtUnhighlightMsgs, i));
  Send(Param(kAtStartedMsg));
}

void MenuComponent::StopSelection() {
  UnhighlightAll();
  Send(Param(kAtEndedMsg));
  mClosed = 1;
}

// Takes the highlight off the old item, steps in the given direction until an enabled item turns
// up, then highlights the result. If none turns up, mCurrent is unchanged and its highlight is
// sent again, which undoes the unhighlight.
void MenuComponent::UpdateDirInput(int dirbits) {
  if (dirbits == 0 || mNumItems <= 0) return;
  Unhighlight(0);
  const bool wrap = Param(kAtWrap) != 0;
  // One step along a row or column. The added count keeps the remainder from being negative: from
  // 0 by -1 with 3 cells, wrapping gives (-1 + 3) % 3 = 2, while without wrapping the value is
  // held at 0.
  auto step = [wrap](int v, int delta, int count) {
    v += delta;
    if (wrap) return ((v % count) + count) % count;
    return v < 0 ? 0 : (v > count - 1 ? count - 1 : v);
  };
  const u32 bits = (u32)dirbits;
  // The longer side is enough steps to pass every cell of one row or column, and it bounds the
  // search when all of them are disabled.
  const int tries = mNumRows > mNumColumns ? mNumRows : mNumColumns;
  int from = mCurrent;
  for (int t = 0; t < tries; ++t) {
    int row = from / mNumColumns, column = from % mNumColumns;
    if (bits & kDirPrevRow) row = step(row, -1, mNumRows);
    if (bits & kDirNextRow) row = step(row, 1, mNumRows);
    if (bits & kDirPrevColumn) column = step(column, -1, mNumColumns);
    if (bits & kDirNextColumn) column = step(column, 1, mNumColumns);
    // In a grid of 2 rows and 3 columns, item 4 is row 1, column 1; the next column gives 2 + 1 *
    // 3 = 5. If 5 is disabled and the menu wraps, the next try starts from 5 and gives item 3.
    const int candidate = column + row * mNumColumns;
    if (mpEnabled[candidate]) {
      mCurrent = candidate;
      break;
    }
    from = candidate;
  }
  Highlight(0);
}

void MenuComponent::ActivateSelection() {
  if (mNumItems <= 0) return;
  // Sent before the count is checked, so the object hears of the selection before the unhighlight
  // and ended messages of a closing menu.
  Send(ListMsg(kAtSelectMsgs, mCurrent));
  ++mSelections;
  const s32 most = ParamS(kAtMaxSelections);
  // A limit of 0 means no limit. With 2, the first selection leaves the menu open and the second
  // closes it; StartSelection sets the count back to 0.
  if (most != 0 && mSelections >= most) StopSelection();
}

void MenuComponent::Highlight(int) {
  if (mNumItems > 0) Send(ListMsg(kAtHighlightMsgs, mCurrent));
}

void MenuComponent::Unhighlight(int) {
  if (mNumItems > 0) Send(ListMsg(kAtUnhighlightMsgs, mCurrent));
}

void MenuComponent::UnhighlightAll() {
  for (int i = 0; i < mNumItems; ++i) Send(ListMsg(kAtUnhighlightMsgs, i));
}

void MenuComponent::FindEnabledItem() {
  if (mNumItems <= 0 || mpEnabled[mCurrent]) return;
  int item = mCurrent;
  // At most mNumItems steps, so with every item disabled it comes back round to where it began.
  // With 3 items, only item 1 enabled and 2 current, it goes 2, 0, 1.
  for (int i = 0; i < mNumItems && !mpEnabled[item]; ++i) item = (item + 1) % mNumItems;
  mCurrent = item;
}

int MenuComponent::IsItemEnabled(int item) const {
  return item >= 0 && item < mNumItems && mpEnabled[item] ? 1 : 0;
}

void MenuComponent::Message(int msg) {
  if ((u32)msg == Param(kAtCreateMsg))
    mOn = 1;
  else if ((u32)msg == Param(kAtDestroyMsg))
    mOn = 0;
  // Tested apart from the chain above, so one message can both switch the menu off and close it.
  if ((u32)msg == Param(kAtCloseMsg)) StopSelection();
}

// Init must have run before, because mNumItems decides how many words are read. With 3 items that
// is 8 + 12 = 20 bytes, the same as PersistenceSize gives.
void* MenuComponent::PersistenceLoad(void* p) {
  u8* b = static_cast<u8*>(p);
  mOn = be_load<s32>(b);
  mCurrent = be_load<s32>(b + 4);
  // A saved item outside the present grid falls back to 0 before it can index mpEnabled.
  if (mCurrent < 0 || mCurrent >= mNumItems) mCurrent = 0;
  for (int i = 0; i < mNumItems; ++i) mpEnabled[i] = be_load<s32>(b + 8 + 4 * i) != 0 ? 1 : 0;
  return b + 8 + 4 * mNumItems;
}

void* MenuComponent::PersistenceSave(void* p) {
  u8* b = static_cast<u8*>(p);
  be_store<s32>(b, mOn);
  be_store<s32>(b + 4, mCurrent);
  for (int i = 0; i < mNumItems; ++i) be_store<s32>(b + 8 + 4 * i, (s32)(s8)mpEnabled[i]);
  return b + 8 + 4 * mNumItems;
}

// The fresh start: the on flag and current item come from the parameters, and items disabled by
// scripts are enabled again.
void MenuComponent::PersistenceReset() {
  mOn = ParamS(kAtIsActive);
  mCurrent = ParamS(kAtDefaultItem);
  if (mCurrent < 0 || mCurrent >= mNumItems) mCurrent = 0;
  for (int i = 0; i < mNumItems; ++i) mpEnabled[i] = 1;
}

MenuComponentFactory::MenuComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void MenuComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(MenuComponent::kType, this);
  ArchetypeMgr::RegisterComponent(MenuComponent::kType, (int)MenuComponent::kParamBytes, aMenuComponentStructDesc,
                                  MenuComponent::kNumParams);
}

Component* MenuComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) MenuComponent(name, container, params);
}
