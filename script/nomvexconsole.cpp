// The script console.
#include "script/nomvexconsole.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/console.h"
#include "core/input.h"
#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "core/qornsys_wii.h"
#include "core/reversecrc32mgr.h"
#include "platform/pad/padhost.h"
#include "render/gl.h"
#include "render/gltextmgr.h"
#include "render/rendermgr.h"
#include "script/dscriptmgr.h"
#include "script/vm.h"

// Runs a one-instance, on-screen command line for the scripting machine. Update takes one key per
// call and edits the current row, and Return passes that row to RunLine, which compiles it as a
// script, calls it and unloads it. Tab completes the word at the row's end from the virtual
// machine's globals or tables, building the new row in member buffers that the CollectMatch
// callback fills. Create must come first, since the static entry points do nothing visible while
// mpConsole is null. Render queues a callback that draws the panel from the same text console.
NomvexConsole* NomvexConsole::mpConsole = nullptr;

namespace {

constexpr unsigned kConsoleBin = 17;
// Heights grow upward, so rows are placed by subtracting from kTop. kTextX is one column in from
// the left edge: 32 + 6.4 = 38.4.
constexpr f32 kLeft = 32.0f, kTop = 456.0f, kColumnW = 6.4f, kRowH = 16.8f, kTextX = 38.4f;
// RunLine writes this name into the script text and also calls it by CRC, so both uses must stay
// the same.
constexpr const char* kFunctionName = "_console";
constexpr const char* kScriptName = "_console_id";

// Appends text to a buffer of NomvexConsole::kTextSize bytes, cut to fit.
void Append(char* buf, const char* text, size_t n) {
  // buf must already be terminated, because the write position is its current length. One byte is
  // kept back for the terminator, and a full buffer is left as it is.
  const size_t have = std::strlen(buf);
  if (have + 1 >= NomvexConsole::kTextSize) return;
  const size_t room = NomvexConsole::kTextSize - 1 - have;
  if (n > room) n = room;
  std::memcpy(buf + have, text, n);
  buf[have + n] = 0;
}

void CollectMatch(int key, VM::VarType*, void* user);

}  // namespace

// ---- Life ----------------------------------------------------------------------------------

void NomvexConsole::Create(int build) {
  if (mpConsole) return;
  Console* text = Console_New(kRows, kColumns, kHistory);
  // A failed text console skips this allocation, so the single null test below covers both
  // failures.
  void* mem = text ? _Mem_Alloc(sizeof(NomvexConsole)) : nullptr;
  if (!mem) {
    OSReport("NomvexConsole::Create: out of memory\n");
    if (text) Console_Delete(text);
    return;
  }
  NomvexConsole* c = new (mem) NomvexConsole{};
  c->mpText = text;
  c->mBuild = build;
  // Set before the greeting, because Print drops its text while this is null.
  mpConsole = c;
  DScriptMgr::AddFunction("cprint", 1, DPrint, nullptr);
  Print("Welcome to The Nomvex magical console interface\n");
  Print("your link to the future...\n");
  Print("\n");
  Print("\n");
}

void NomvexConsole::Destroy() {
  NomvexConsole* c = mpConsole;
  if (!c) return;
  // Must run while mpConsole is still set: Show works through it, and turning off is what clears
  // the frozen flag on the inputs.
  if (Console_isOn(c->mpText)) Show(false);
  Console_Delete(c->mpText);
  c->~NomvexConsole();
  Mem_Free(c);
  mpConsole = nullptr;
}

void NomvexConsole::Print(const char* text) {
  if (mpConsole && text) Console_Print(mpConsole->mpText, text);
}

bool NomvexConsole::IsOn() { return mpConsole && Console_isOn(mpConsole->mpText); }

void NomvexConsole::Show(bool on) {
  NomvexConsole* c = mpConsole;
  // Repeated calls with the same state return here, so the input state is wiped only on a real
  // change to on.
  if (!c || on == Console_isOn(c->mpText)) return;
  if (on) {
    c->mpText->flags |= CONSOLE_SHOWN;
  } else {
    Console_TurnOff(c->mpText);
  }
  for (Input* in : Sys_Inputs) {
    if (!in) continue;
    if (on) {
      in->flags |= kInputFrozen;
      // Empties everything recorded for the pad as it is frozen, so no press from before opening
      // stays in the record. Closing only clears the flag.
      in->held = in->pressed = in->repeat = in->recent = in->released = in->raw = in->prevRaw = 0;
      for (InputAxis& a : in->axes) a = InputAxis{};
      for (f32& v : in->analog) v = 0.0f;
      for (f32& v : in->polar) v = 0.0f;
      for (u32& r : in->recentRing) r = 0;
    } else {
      in->flags &= ~kInputFrozen;
    }
  }
  PadHost_SetKeyboardTyping(on);
}

void NomvexConsole::DPrint(int nargs, int result) {
  if (nargs >= 1 && VM::mpStack[0].type == VM::TYPE_STRING) {
    Print(VM::GetString(&VM::mpStack[0]));
    Print("\n");
  } else {
    VM::Error("cprint: only takes string arguments");
  }
  // Nil is returned on the error path too.
  VM::ReturnNil(result);
}

// ---- Input ---------------------------------------------------------------------------------

void NomvexConsole::Update(float dt) {
  NomvexConsole* c = mpConsole;
  if (!c) return;
  // Stored before the early returns, so the frame rate shown stays current even without a
  // keyboard.
  c->mFrameTime = dt;
  const Keyboard* kb = Sys_Keyboard;
  if (!kb || (kb->keys[kKeyBlock] & kKeyHeld) || !Console_isOn(c->mpText)) return;
  const u8 code = kb->flags;
  if (!(kb->keys[code] & kKeyPressed)) return;
  if (code == kKeyBack)
    Console_DelKey(c->mpText);
  else if (code >= 32 && code <= 127)
    Console_AddKey(c->mpText, (char)code);
  else if (code == kKeyLineFeed || code == kKeyReturn)
    c->RunLine();
  else if (code == kKeyHistoryUp)
    Console_HistoryUp(c->mpText);
  else if (code == kKeyHistoryDown)
    Console_HistoryDown(c->mpText);
  else if (code == kKeyTab)
    c->Complete();
}

void NomvexConsole::RunLine() {
  char text[kTextSize];
  // The row is copied before the newline key is added below, while it is still the current one. A
  // row "x = 1" becomes "function _console() x = 1 end".
  const int n = std::snprintf(text, sizeof text, "function %s() %s end", kFunctionName, Console_CurrentRow(mpText));
  Console_AddKey(mpText, '\n');
  // A length of sizeof text or more means snprintf cut the line, which would lose the closing
  // "end"; such a row is reported and not loaded.
  if (n < 0 || n >= (int)sizeof text || !DScriptMgr::LoadScript(text, n, kScriptName)) {
    Print("*** ERROR ***\n");
    return;
  }
  DScriptMgr::Call(Str_Crc32(kFunctionName), 0, -1);
  DScriptMgr::UnloadScript(kScriptName, 1);
}

// ---- Completion ----------------------------------------------------------------------------

namespace {

void CollectMatch(int key, VM::VarType*, void* user) {
  NomvexConsole* c = static_cast<NomvexConsole*>(user);
  // Keys are name CRCs, so only names the reverse table knows can be offered. An empty word
  // matches every known name.
  const char* name = Corvanth::ReverseCrc32Mgr::Instance()->Find(Corvanth::Crc32::FromValue((u32)key));
  if (!name || std::strncmp(name, c->mWord, std::strlen(c->mWord)) != 0) return;
  if (c->mMatchCount > 0) {
    // Comparing with the previous match alone is enough, since it already shares the first
    // mCommonLength characters with all earlier ones. GetName then GetNode gives 4, and a
    // following GetTime lowers it to 3.
    int same = 0;
    while (same < c->mCommonLength && name[same] && name[same] == c->mMatch[same]) ++same;
    c->mCommonLength = same;
    NomvexConsole::Print(c->mPrefix);
    // Prints the previous match, not the new one, so a lone match is never listed; Complete prints
    // the last.
    NomvexConsole::Print(c->mMatch);
    NomvexConsole::Print("\n");
  } else {
    c->mCommonLength = (int)std::strlen(name);
  }
  std::snprintf(c->mMatch, sizeof c->mMatch, "%s", name);
  if (c->mCommonLength >= NomvexConsole::kTextSize) c->mCommonLength = NomvexConsole::kTextSize - 1;
  ++c->mMatchCount;
}

}  // namespace

void NomvexConsole::Complete() {
  std::snprintf(mWord, sizeof mWord, "%s", Console_CurrentRow(mpText));
  Console_SetCurrentRow(mpText, "");
  mPrefix[0] = 0;
  // What stands before the last separator is kept as it is.
  for (const char sep : {' ', '"', '\'', '(', ')', ',', '='}) {
    // Each pass moves text up to the separator from mWord to mPrefix. "print(foo.ba" leaves the
    // prefix "print(" and the word "foo.ba".
    const char* last = std::strrchr(mWord, sep);
    if (!last) continue;
    Append(mPrefix, mWord, (size_t)(last + 1 - mWord));
    std::memmove(mWord, last + 1, std::strlen(last + 1) + 1);
  }
  // Into the tables named before each '.' or ':'.
  VM::VMObject* table = nullptr;
  while (const char* dot = std::strpbrk(mWord, ".:")) {
    char part[kTextSize];
    const size_t n = (size_t)(dot - mWord);
    std::memcpy(part, mWord, n);
    part[n] = 0;
    const VM::VarType* v = table ? VM::GetTableVar(table, Str_Crc32(part)) : VM::GetVar(Str_Crc32(part));
    VM::VMObject* found = v && v->type == VM::TYPE_TABLE ? VM::GetTable(v) : nullptr;
    // An unknown or non-table name stops the descent with its dot still in mWord, so the search
    // uses the last table found, or the globals if none was.
    if (!found) break;
    table = found;
    Append(mPrefix, mWord, n + 1);
    std::memmove(mWord, dot + 1, std::strlen(dot + 1) + 1);
  }
  mMatchCount = 0;
  mCommonLength = 0;
  if (table) {
    VM::TableCall(table, CollectMatch, this);
    if (table->parent) VM::TableCall(table->parent, CollectMatch, this);
  } else {
    VM::VarCall(CollectMatch, this);
  }
  if (mMatchCount > 1) {
    Print(mPrefix);
    Print(mMatch);
    Print("\n");
  }
  char row[kTextSize];
  std::snprintf(row, sizeof row, "%s", mPrefix);
  // One match gives the whole name, several give their shared beginning, and none puts the typed
  // word back.
  if (mMatchCount > 0)
    Append(row, mMatch, (size_t)mCommonLength);
  else
    Append(row, mWord, std::strlen(mWord));
  Console_SetCurrentRow(mpText, row);
}

// ---- Drawing -------------------------------------------------------------------------------

void NomvexConsole::Render() {
  if (mpConsole) RenderObj_AddCB(kConsoleBin, 0, RenderCB, mpConsole, nullptr);
}

void NomvexConsole::RenderCB(void* data) {
  NomvexConsole* c = static_cast<NomvexConsole*>(data);
  if (!c || !Console_isOn(c->mpText)) return;
  const int rows = Console_NumRows(c->mpText), columns = Console_NumColumns(c->mpText);
  // With 30 rows the bottom edge is 456 - 16.8 * 25 = 36.
  const f32 x0 = kLeft, x1 = kLeft + kColumnW * (f32)columns, y0 = kTop, y1 = kTop - kRowH * (f32)(rows - 5);

  GL_PushOrtho();
  glDisable(kGLDepthTest);
  glDepthMask(0);
  glEnable(kGLBlend);
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  glColor4f(0.0f, 0.0f, 0.0f, 0.85f);
  glBegin(GX_PRIM_TRIANGLES);
  glVertex3f(x0, y0, 0.0f);
  glVertex3f(x0, y1, 0.0f);
  glVertex3f(x1, y0, 0.0f);
  glVertex3f(x0, y1, 0.0f);
  glVertex3f(x1, y1, 0.0f);
  glVertex3f(x1, y0, 0.0f);
  glEnd();
  glDisable(kGLBlend);
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  glBegin(GX_PRIM_LINESTRIP);
  glVertex3f(x0, y0, 0.0f);
  glVertex3f(x1, y0, 0.0f);
  glVertex3f(x1, y1, 0.0f);
  glVertex3f(x0, y1, 0.0f);
  glVertex3f(x0, y0, 0.0f);
  glEnd();
  const f32 separator = kTop - 1.5f * kRowH;
  glBegin(GX_PRIM_LINES);
  glVertex3f(x0, separator, 0.0f);
  glVertex3f(x1, separator, 0.0f);
  glEnd();

  // Frames per second from the last time step (none before the first update).
  const int fps = c->mFrameTime > 0.001f ? (int)(1.0f / c->mFrameTime) : 0;
  glTextMgr::print(kTextX, 447.6f, 0.4f, 0.9f, 0.4f, 1.0f, 1, "console v0.2, Dec  6 2007, 11:09:27, build %d, fps %d",
                   c->mBuild, fps);
  f32 y = 414.0f;
  // y ends one row below the last history line, where the prompt goes. With 30 rows, 21 lines run
  // from 414 down to 78 and the prompt sits at 61.2.
  for (int i = 8; i <= rows - 2; ++i, y -= kRowH)
    glTextMgr::printText(kTextX, y, 0.9f, 0.9f, 0.9f, 1.0f, 1, Console_Row(c->mpText, i));
  glTextMgr::print(kTextX, y, 0.9f, 0.9f, 0.9f, 1.0f, 1, "> %s#", Console_CurrentRow(c->mpText));

  glEnable(kGLDepthTest);
  glDepthMask(1);
  GL_PopOrtho();
  glTextMgr::Render(nullptr);
}
