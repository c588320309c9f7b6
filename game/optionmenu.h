// A small menu widget of development builds: a list of entries drawn on the screen and moved
// through with a remote. An entry either opens a nested list (kind 0) or is an action whose
// identifier the list returns (kind 1). The owner's init callback may turn a nested list into a
// page of its own (an update and a render function); a page ends when its update returns a
// button mask.
//
// A kind-0 entry with a positive scale is a value entry: its nested list holds the values, one
// row per step; moving through it changes the value (the changed callback), accept keeps it (the
// accept callback) and back drops it (the cancel callback), both closing the list.
//
// Labels are string-table texts keyed by the entries' identifiers (the CRC-32 of a string key);
// an identifier without a text shows as its number. Main thread only.
#pragma once
#include "core/types.h"

struct Input;
struct OptionMenu;

struct OptionEntry {
  u32 id;                    // identifier: CRC-32 of the label's string key
  s32 kind;                  // kOptionOpen or kOptionAction
  const OptionEntry* table;  // the nested list of a kind-0 entry
  s32 count;                 // its rows
  f32 scale;                 // value entries: the value's range
  f32 step;                  // value entries: the change per row
};

constexpr s32 kOptionOpen = 0, kOptionAction = 1;

// Page functions: the update returns 0 while the page stays, or the button mask that ended it.
typedef int (*OptionPageUpdateFn)(OptionMenu* menu, float dt);
typedef void (*OptionPageRenderFn)(OptionMenu* menu);
// Called when a list is made: returns its first selected row, and may install a page.
typedef int (*OptionInitFn)(OptionMenu* menu, OptionMenu* parent, void* user, OptionPageUpdateFn* update,
                            OptionPageRenderFn* render);
// A list's selection changed to a row.
typedef void (*OptionChangedFn)(OptionMenu* menu, int row);
// A nested list was left with accept or back.
typedef void (*OptionDoneFn)(OptionMenu* menu);

struct OptionMenu {
  f32 anim[2];  // [0] the selection's animated position, [1] seconds the list has shown
  OptionMenu* parent;
  s32 selected;
  s32 count;
  const OptionEntry* table;
  f32 (*rows)[3];  // per row: animated position and two display values
  OptionMenu* child;
  OptionInitFn init;
  OptionChangedFn changed;
  OptionDoneFn ok;
  OptionDoneFn cancel;
  void* user;
  OptionPageUpdateFn pageUpdate;
  OptionPageRenderFn pageRender;
  Input* input;
  u32 prevMask, nextMask, acceptMask, backMask;
};

// Makes a list over count rows of table (null with a console line when out of memory or given
// no rows and no page). The init callback's answer, clamped to the rows, is the selection.
OptionMenu* OptionMenu_New(OptionMenu* parent, int count, const OptionEntry* table, OptionInitFn init,
                           OptionChangedFn changed, OptionDoneFn ok, OptionDoneFn cancel, void* user, Input* input);
// Runs the open child, else the page, else the list's navigation. Returns 0 while the list is
// open, the identifier of an action entry chosen (in it or in an open child), or -1 when back
// closed a top list.
int OptionMenu_Update(OptionMenu* menu, float dt);
// Draws the open child instead when there is one, else the page or the rows, and the prompt.
void OptionMenu_Render(OptionMenu* menu);
// Frees the list, its rows and every open child.
void OptionMenu_Delete(OptionMenu* menu);
// The entry of the list's selected row, or null.
const OptionEntry* OptionMenu_Selected(const OptionMenu* menu);
