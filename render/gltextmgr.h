// The text manager: screen text in one of two font slots, queued during the frame (print) and
// drawn in the frame's text pass, or drawn at once inside a render callback (printNow). Positions
// are in the 640 x 480 screen space with y up.
//
// Up to 100 items are queued per frame; an item cycles free -> active (print) -> drawn (text pass)
// -> free (next text pass). Formatted texts are cut at 1,023 characters and a queued item keeps 63
// of them: a longer one is counted, and told on the console (once while the same text comes
// again and again). Wrapped lines are printed as they are, never as a format.
#pragma once
#include <cstdarg>

#include "core/types.h"

struct Fontset;
struct FontPage;
struct TexStr;

class glTextBase {
 public:
  // Bits 0-3 horizontal (1 left, 2 right, other values centred), bits 4-7 vertical (0x10 top,
  // 0x20 bottom, other values centred).
  typedef u32 AlignFlags_t;

  void SetAlignment(AlignFlags_t flags) { mAlign = flags; }

  f32 mMtx[16];  // identity; elements 12 to 14 hold the position
  f32 mScale[2];
  AlignFlags_t mAlign;
  f32 mColour[4];
  TexStr* mpTexStr;
  char mText[64];
};

class glTextMgr {
 public:
  static constexpr int kItems = 100;
  static constexpr int kLines = 16;
  static constexpr int kLineChars = 128;
  static constexpr int kFormatChars = 1024;

  static void Create();
  static void Destroy();
  static void SetScale(f32 x, f32 y);
  static void GetScale(f32& x, f32& y);
  // Puts a font set into the last empty slot of 0 and 1 (null or a set already in a slot:
  // nothing), so the first font added takes slot 1.
  static void AddFont(Fontset* set);
  // Selects the slot holding the set (unchanged when neither does), or slot 0 or 1.
  static void SetFont(Fontset* set);
  static void SetFont(int slot);

  static void print(f32 x, f32 y, f32 r, f32 g, f32 b, f32 a, u32 align, const char* format, ...)
      __attribute__((format(printf, 8, 9)));
  static void printWrap(f32 x, f32 y, f32 lineStep, f32 width, f32 r, f32 g, f32 b, f32 a, u32 align,
                        const char* format, ...) __attribute__((format(printf, 10, 11)));
  // Draws at once: only inside a render callback. Slot 0 draws in the capitals style.
  static void printNow(f32 x, f32 y, f32 r, f32 g, f32 b, f32 a, u32 align, const char* format, ...)
      __attribute__((format(printf, 8, 9)));
  static void printWrapNow(f32 x, f32 y, f32 lineStep, f32 width, f32 r, f32 g, f32 b, f32 a, u32 align,
                           const char* format, ...) __attribute__((format(printf, 10, 11)));
  // Wraps and draws the page of linesPerPage lines that the time falls in: with n lines, the page
  // from line i shows while duration * i / n <= time < duration * (i + linesPerPage) / n.
  static void printWrapNowWithTime(f32 x, f32 y, f32 lineStep, f32 width, f32 r, f32 g, f32 b, f32 a, u32 align,
                                   int linesPerPage, f32 duration, f32 time, const char* format, ...)
      __attribute__((format(printf, 13, 14)));
  // The plain-text forms of print and printNow: the text is not a format.
  static void printText(f32 x, f32 y, f32 r, f32 g, f32 b, f32 a, u32 align, const char* text);
  static void printNowText(f32 x, f32 y, f32 r, f32 g, f32 b, f32 a, u32 align, const char* text);

  // The widest line of the text in the current font (backslash escapes as the drawing reads them).
  static f32 CalcWidth(const char* text, f32 scale);
  static f32 CalcHeight(f32 scale);
  // Wraps the text to width into the line buffers; returns the number of lines (at most 16).
  static int WordWrap(const char* text, f32 width);
  static int WrappedLines();
  static const char* WrappedLine(int i);

  // The text pass: a render callback (bin 16); draws only while slot 0 holds a font set.
  static void Render(void* data);

  // State, for callers that need to look.
  static bool Exists() { return mpMgr != nullptr; }
  static int CurrentSlot();
  static Fontset* SlotFont(int slot);
  static TexStr* SlotTexStr(int slot);
  static int FreeCount();
  static int ActiveCount();
  static int DrawnCount();
  // Active item i in queue order, or null.
  static const glTextBase* ActiveItem(int i);
  // Item i of the last text pass, in the order drawn, or null.
  static const glTextBase* DrawnItem(int i);
  // The queued texts that were longer than an item holds, since the program started or the
  // count was reset (it outlives the manager).
  static int CutItems();
  static void ResetCutItems();

 private:
  struct Slot {
    Fontset* font;
    FontPage* page;
    f32 texW, texH;
    TexStr* str;
  };

  static glTextMgr* Get();
  static void Queue(f32 x, f32 y, f32 r, f32 g, f32 b, f32 a, u32 align, const char* text);
  static void DrawNow(f32 x, f32 y, f32 r, f32 g, f32 b, f32 a, u32 align, const char* text);
  static void DrawItem(glTextBase* item);
  // Formats, wraps and queues or draws the lines; linesPerPage 0: every line, otherwise the page
  // the time falls in (a negative count shows nothing).
  static void WrapV(f32 x, f32 y, f32 lineStep, f32 width, f32 r, f32 g, f32 b, f32 a, u32 align, bool now,
                    int linesPerPage, f32 duration, f32 time, const char* format, va_list args);
  static void WrapAndDraw(f32 x, f32 y, f32 lineStep, f32 width, f32 r, f32 g, f32 b, f32 a, u32 align, int first,
                          int count, bool now);

  static glTextMgr* mpMgr;
  static int msCutItems;
  // The names of the texts cut short that were told on the console (the last kCutsTold, each
  // once: a page drawing them every frame says each once).
  static constexpr int kCutsTold = 16;
  static u32 msCutsTold[kCutsTold];
  static int msCutsToldCount;

  Slot mSlots[2];
  int mCurrent;
  f32 mScale[2];
  glTextBase* mpItems;
  glTextBase* mFree[kItems];
  glTextBase* mActive[kItems];
  glTextBase* mDrawn[kItems];
  int mFreeCount, mActiveCount, mDrawnCount;
  char (*mpLines)[kLineChars];
  int mLineCount;
};
