/*
 * Holds a console's text as an array of row pointers whose last entry is the row being edited.
 * Printed text and typed keys both go through Append into that row, and Scroll rotates the
 * pointers to give a fresh one. Finished command lines are copied into a ring of preallocated
 * history buffers, from which the cursor functions copy back into the edit row. After Console_New
 * nothing more is allocated, as rows and history buffers are reused.
 */
#include "core/console.h"

#include <cstring>

#include "core/qornheap.h"
#include "core/qornstring.h"

namespace {

ConsoleRow* NewRow(int columns) {
  // Record and text share one block, so a single free releases both; the extra byte is for the
  // terminator.
  ConsoleRow* row = (ConsoleRow*)_Mem_Alloc((u32)(sizeof(ConsoleRow) + columns + 1));
  if (!row) return nullptr;
  row->capacity = columns;
  row->length = 0;
  row->text = (char*)(row + 1);
  row->text[0] = 0;
  return row;
}

void SetRowText(ConsoleRow* row, const char* text) {
  int n = 0;
  if (text)
    while (n < row->capacity && text[n]) ++n;
  std::memcpy(row->text, text ? text : "", (size_t)n);
  row->text[n] = 0;
  row->length = n;
}

void Append(ConsoleRow* row, char c) {
  if (row->length >= row->capacity) return;
  row->text[row->length++] = c;
  row->text[row->length] = 0;
}

// The first row record moves to the end, emptied, and becomes the edit row.
void Scroll(Console* con) {
  ConsoleRow* first = con->rows[0];
  // Only pointers move: rows A, B, C become B, C, A, with A then emptied. With a single row
  // nothing moves and it is cleared in place.
  std::memmove(con->rows, con->rows + 1, sizeof(ConsoleRow*) * (size_t)(con->numRows - 1));
  con->rows[con->numRows - 1] = first;
  SetRowText(first, "");
  con->current = first;
}

}  // namespace

Console* Console_New(int rows, int columns, int historyLength) {
  if (rows < 1 || columns < 1 || historyLength < 0 || rows > 0xFFFF || columns > 0xFFFF || historyLength > 0xFFFF)
    return nullptr;
  Console* con = (Console*)_Mem_Alloc(sizeof(Console));
  if (!con) return nullptr;
  std::memset(con, 0, sizeof *con);
  con->numRows = rows;
  con->numColumns = columns;
  con->historyLength = historyLength;
  con->rows = (ConsoleRow**)_Mem_Alloc((u32)(sizeof(ConsoleRow*) * rows));
  con->history = historyLength ? (char**)_Mem_Alloc((u32)(sizeof(char*) * historyLength)) : nullptr;
  bool ok = con->rows && (historyLength == 0 || con->history);
  // The arrays are cleared before they are filled, so that Console_Delete finds null, not garbage,
  // in the places a failed allocation left unfilled.
  if (con->rows) std::memset(con->rows, 0, sizeof(ConsoleRow*) * rows);
  if (con->history) std::memset(con->history, 0, sizeof(char*) * historyLength);
  for (int i = 0; ok && i < rows; ++i) ok = (con->rows[i] = NewRow(columns)) != nullptr;
  for (int i = 0; ok && i < historyLength; ++i) {
    con->history[i] = (char*)_Mem_Alloc((u32)columns + 1);
    ok = con->history[i] != nullptr;
    if (ok) con->history[i][0] = 0;
  }
  if (!ok) {
    Console_Delete(con);
    return nullptr;
  }
  con->current = con->rows[rows - 1];
  return con;
}

void Console_Delete(Console* con) {
  if (!con) return;
  if (con->rows)
    for (int i = 0; i < con->numRows; ++i) Mem_Free(con->rows[i]);
  if (con->history)
    for (int i = 0; i < con->historyLength; ++i) Mem_Free(con->history[i]);
  Mem_Free(con->rows);
  Mem_Free(con->history);
  Mem_Free(con);
}

void Console_Print(Console* con, const char* text) {
  if (!text) return;
  for (; *text; ++text) {
    if (*text == '\r' || *text == '\n') {
      Scroll(con);
      continue;
    }
    Append(con->current, *text);
    // Scrolling as soon as the row fills leaves room for the next character. With 4 columns,
    // "abcd" followed by a line break therefore scrolls twice and leaves a blank row.
    if (con->current->length >= con->current->capacity) Scroll(con);
  }
}

void Console_AddKey(Console* con, char c) {
  if (c == '\r' || c == '\n') {
    // The line must be stored before Scroll, which makes another, emptied row current.
    Console_AddHistory(con, con->current->text);
    Scroll(con);
    return;
  }
  Append(con->current, Str_LowerChar(c));
}

void Console_DelKey(Console* con) {
  ConsoleRow* row = con->current;
  if (row->length > 0) row->text[--row->length] = 0;
}

void Console_AddHistory(Console* con, const char* text) {
  if (!text || !*text || con->historyLength == 0) return;
  // With a length of 3 and entries a, b, c, the buffers become b, c, a and the count 2; the new
  // text then overwrites a at index 2 and the count returns to 3.
  if (con->historyCount >= con->historyLength) {
    // Drop the oldest entry: the others move down one place and its buffer is reused.
    char* oldest = con->history[0];
    std::memmove(con->history, con->history + 1, sizeof(char*) * (size_t)(con->historyLength - 1));
    con->history[con->historyLength - 1] = oldest;
    con->historyCount = con->historyLength - 1;
  }
  char* entry = con->history[con->historyCount];
  int n = 0;
  while (n < con->numColumns && text[n]) ++n;
  std::memcpy(entry, text, (size_t)n);
  entry[n] = 0;
  con->historyCount++;
  // The cursor rests one past the newest entry, so the next Console_HistoryUp fetches that entry.
  con->historyCursor = con->historyCount;
}

void Console_HistoryUp(Console* con) {
  if (con->historyCursor > 0) con->historyCursor--;
  // Fails only when the history is empty, and the edit row then keeps its text.
  if (con->historyCursor < con->historyCount) SetRowText(con->current, con->history[con->historyCursor]);
}

void Console_HistoryDown(Console* con) {
  // A cursor equal to the count stands for the empty line after the newest entry: with 2 entries,
  // going from 1 to 2 clears the row.
  if (con->historyCursor < con->historyCount) con->historyCursor++;
  SetRowText(con->current, con->historyCursor < con->historyCount ? con->history[con->historyCursor] : "");
}

void Console_SetCurrentRow(Console* con, const char* text) { SetRowText(con->current, text); }
const char* Console_CurrentRow(const Console* con) { return con->current->text; }

const char* Console_Row(const Console* con, int i) {
  if (i < 0 || i >= con->numRows) return nullptr;
  return con->rows[i]->text;
}

int Console_NumRows(const Console* con) { return con->numRows; }
int Console_NumColumns(const Console* con) { return con->numColumns; }
bool Console_isOn(const Console* con) { return (con->flags & CONSOLE_SHOWN) != 0; }
void Console_TurnOff(Console* con) { con->flags &= ~CONSOLE_SHOWN; }
