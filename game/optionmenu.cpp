/*
 * Runs a chain of nested lists linked by their child pointers, where only the deepest one reads
 * the buttons and is drawn. OptionMenu_Update recurses down to it and hands the answer back up: an
 * action's id reaches the outermost caller unchanged, while -1 makes the parent delete that child
 * and stay open. What a nested list means comes from its parent's selected row, which cannot move
 * while the child is open. A top list that answers -1 is not freed here; its owner still has to
 * call OptionMenu_Delete.
 */
#include "game/optionmenu.h"

#include <cmath>
#include <new>

#include "core/input.h"
#include "platform/os/os.h"
#include "render/gltextmgr.h"
#include "resources/db.h"

namespace {

constexpr f32 kRowStep = 28.8f;      // pixels between rows
constexpr f32 kCentreY = 264.0f;     // the selected row's height
constexpr f32 kArcDepth = 0.0005f;   // how far rows bend away from x 320, per squared pixel
constexpr f32 kFollowRate = 10.0f;   // the selection's animated position closes in at this rate
constexpr f32 kPromptY = 48.0f;

u32 Pressed(const OptionMenu* m) { return m->input ? m->input->pressed : 0; }

}  // namespace

OptionMenu* OptionMenu_New(OptionMenu* parent, int count, const OptionEntry* table, OptionInitFn init,
                           OptionChangedFn changed, OptionDoneFn ok, OptionDoneFn cancel, void* user, Input* input) {
  if (count < 0) count = 0;  // a value list has rows but no table
  OptionMenu* m = new (std::nothrow) OptionMenu{};
  if (!m) {
    OSReport("OptionMenu_New: no memory for a list\n");
    return nullptr;
  }
  if (count > 0) {
    m->rows = new (std::nothrow) f32[count][3]{};
    if (!m->rows) {
      OSReport("OptionMenu_New: no memory for %d rows\n", count);
      delete m;
      return nullptr;
    }
  }
  m->parent = parent;
  m->count = count;
  m->table = table;
  m->init = init;
  m->changed = changed;
  m->ok = ok;
  m->cancel = cancel;
  m->user = user;
  m->input = input;
  // Set before init runs, so init can replace them. A nested list starts from these defaults too,
  // not from its parent's masks.
  m->prevMask = kInputLeft;
  m->nextMask = kInputRight;
  m->acceptMask = kInputA;
  m->backMask = kInputB;
  int selected = init ? init(m, parent, user, &m->pageUpdate, &m->pageRender) : 0;
  // With 11 rows, an answer of 15 becomes 10 and -3 becomes 0. The animated position starts on the
  // same row, so a new list opens in place instead of scrolling there from row 0.
  if (selected < 0 || count == 0) selected = 0;
  if (count > 0 && selected >= count) selected = count - 1;
  m->selected = selected;
  m->anim[0] = (f32)selected;
  for (int i = 0; i < count; ++i) {
    m->rows[i][0] = (f32)i;
    m->rows[i][1] = table ? table[i].scale : 0.0f;
    m->rows[i][2] = table ? table[i].step : 0.0f;
  }
  if (count == 0 && !m->pageUpdate) {
    OSReport("OptionMenu_New: a list with no rows and no page\n");
    delete m;
    return nullptr;
  }
  return m;
}

const OptionEntry* OptionMenu_Selected(const OptionMenu* menu) {
  // The null test lets callers pass a top list's parent. A value list has no table, so it has no
  // selected entry either.
  if (!menu || !menu->table || menu->selected < 0 || menu->selected >= menu->count) return nullptr;
  return &menu->table[menu->selected];
}

int OptionMenu_Update(OptionMenu* menu, float dt) {
  if (!menu) return -1;
  menu->anim[1] += dt;
  if (OptionMenu* child = menu->child) {
    const int answer = OptionMenu_Update(child, dt);
    if (answer != -1) return answer;
    OptionMenu_Delete(child);  // the child was closed with back
    menu->child = nullptr;
    // The press that closed the child ends here; the parent's own navigation waits for the next
    // update, so one B does not close two levels.
    return 0;
  }
  if (menu->pageUpdate) {
    const int mask = menu->pageUpdate(menu, dt);
    if (!mask) return 0;
    if (menu->parent) {
      // Accept wins when the mask holds both buttons. The callback runs while the page still
      // exists; the parent deletes it after the -1.
      if ((u32)mask & menu->acceptMask) {
        if (menu->ok) menu->ok(menu);
      } else if (menu->cancel) {
        menu->cancel(menu);
      }
    }
    return -1;
  }
  const u32 pressed = Pressed(menu);
  // The selection's animated position follows the selected row.
  const f32 k = dt > 0.0f ? 1.0f - std::exp(-kFollowRate * dt) : 0.0f;
  // The share depends on dt so that frame rate does not change the speed: 1/60 s closes about 15%
  // of the gap, and two such steps close as much as one of 1/30 s (about 28%).
  menu->anim[0] += ((f32)menu->selected - menu->anim[0]) * k;

  const int before = menu->selected;
  // Wraps at both ends: with 3 rows, previous from row 0 gives (0 + 2) % 3 = 2. The count is at
  // least 1 here, because OptionMenu_New refuses a list with neither rows nor a page.
  if (pressed & menu->prevMask) menu->selected = (menu->selected + menu->count - 1) % menu->count;
  if (pressed & menu->nextMask) menu->selected = (menu->selected + 1) % menu->count;
  if (menu->selected != before && menu->changed) menu->changed(menu, menu->selected);

  if (pressed & menu->acceptMask) {
    // A list of the values of its parent's entry takes the selected one and closes.
    const OptionEntry* owner = OptionMenu_Selected(menu->parent);
    if (owner && owner->scale > 0.0f) {
      if (menu->ok) menu->ok(menu);
      return -1;
    }
    if (!menu->table) return 0;
    const OptionEntry& e = menu->table[menu->selected];
    if (e.kind == kOptionAction) return (int)e.id;
    // If this fails, child stays null and the current list simply remains open.
    menu->child = OptionMenu_New(menu, e.count, e.table, menu->init, menu->changed, menu->ok,
                                 menu->cancel, menu->user, menu->input);
    return 0;
  }
  if (pressed & menu->backMask) {
    if (menu->parent && menu->cancel) menu->cancel(menu);
    return -1;
  }
  return 0;
}

void OptionMenu_Render(OptionMenu* menu) {
  if (!menu) return;
  if (menu->child) {
    OptionMenu_Render(menu->child);
    return;
  }
  if (menu->pageUpdate) {
    if (menu->pageRender) menu->pageRender(menu);
    glTextMgr::print(320.0f, kPromptY, 1, 1, 1, 1, 0, "\x02-cancel | \x01-select");
    return;
  }
  const OptionEntry* owner = OptionMenu_Selected(menu->parent);
  const bool values = owner && owner->scale > 0.0f;
  for (int i = 0; i < menu->count; ++i) {
    const f32 offset = (f32)i - menu->anim[0];
    // Later rows get smaller y values. Five rows past the selection, y is 264 - 144 = 120 and x is
    // 320 - 0.0005 * 144 * 144, about 309.6.
    const f32 y = kCentreY - offset * kRowStep;
    const f32 dy = y - kCentreY;
    const f32 x = 320.0f - kArcDepth * dy * dy;
    const bool selected = i == menu->selected;
    const f32 c = selected ? 1.0f : 0.5f;
    const u32 id = menu->table ? menu->table[i].id : 0;
    const char* label = id ? DB_GetString(id) : nullptr;
    if (values && !menu->table)
      glTextMgr::print(x, y, c, c, selected ? 0.4f : c, 1, 0, "%g", (double)((f32)i * owner->step));
    else if (label && *label)
      glTextMgr::print(x, y, c, c, selected ? 0.4f : c, 1, 0, "%s", label);
    else
      glTextMgr::print(x, y, c, c, selected ? 0.4f : c, 1, 0, "0x%08x", id);
  }
  glTextMgr::print(320.0f, kPromptY, 1, 1, 1, 1, 0, "\x02-back | \x01-select");
}

void OptionMenu_Delete(OptionMenu* menu) {
  // The child pointer is read before its owner is freed. A parent's link to the deleted list is
  // not cleared, so the caller must do that.
  while (menu) {
    OptionMenu* child = menu->child;
    delete[] menu->rows;
    delete menu;
    menu = child;
  }
}
