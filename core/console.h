// A scrolling text console with an edit row and a command history. All of its
// memory comes from the heap current when it is made.
#pragma once
#include "core/types.h"

constexpr u32 CONSOLE_SHOWN = 0x80000000u;  // flags bit 31

// One row: its text lies directly behind the record.
struct ConsoleRow {
  int capacity;  // = columns
  int length;
  char* text;  // capacity + 1 bytes
};

struct Console {
  u32 flags;
  int numRows;
  int numColumns;
  ConsoleRow** rows;    // display order; the last is the edit row
  ConsoleRow* current;  // the edit row
  int historyLength;
  int historyCursor;
  int historyCount;
  char** history;  // historyLength buffers of columns + 1 bytes, oldest first
};

// Null when the sizes are not positive or the heap has no room.
Console* Console_New(int rows, int columns, int historyLength);
void Console_Delete(Console* con);

// Appends text to the edit row; a line break, or a full row, scrolls.
void Console_Print(Console* con, const char* text);
// A typed key: a line break stores the edit row in the history and scrolls; any other
// character is lower-cased and appended while the row has room.
void Console_AddKey(Console* con, char c);
// Removes the edit row's last character.
void Console_DelKey(Console* con);
void Console_AddHistory(Console* con, const char* text);
// Older entry into the edit row (the cursor stays at the oldest).
void Console_HistoryUp(Console* con);
// Newer entry into the edit row; past the newest the edit row is emptied.
void Console_HistoryDown(Console* con);

void Console_SetCurrentRow(Console* con, const char* text);
const char* Console_CurrentRow(const Console* con);
// Text of row i in display order, or null when i is out of range.
const char* Console_Row(const Console* con, int i);
int Console_NumRows(const Console* con);
int Console_NumColumns(const Console* con);
bool Console_isOn(const Console* con);
void Console_TurnOff(Console* con);
