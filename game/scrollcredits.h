// The scrolling credits: lines of a plain-text credits file (".cre") that move up the screen
// over a translucent background while the credits world runs behind them.
//
// A credits text is 8-bit text, one line per "\n". Within a line a backslash starts a
// two-character code: "\h" header line (header font and size), "\l" left-aligned, "\r"
// right-aligned, "\\" a literal backslash; any other code is dropped with its backslash.
// Codes may stand anywhere and combine; a line without "\l" or "\r" is centred. A line is
// decoded only when it enters the screen, into one of 27 slots of 256 characters; a longer
// line is cut at 255 characters (the rest of that line is skipped), and a backslash that ends
// a line is dropped.
//
// The look comes from the "scrollcredits" record of the same-named type: colours (0-255,
// divided by 255 when the scroller reads them), the background's opacity, the text file, the
// speed in screen heights a second, the alignment positions, the fade band at the bottom and
// top of the screen, and the fonts and scales of normal and header lines.
//
// Screen coordinates are those of the 640 x 480 orthographic projection, y up. Main thread only.
#pragma once
#include "core/bigendian.h"
#include "core/types.h"

struct Input;

// The "scrollcredits" record (stored big-endian, 144 bytes).
struct ScrollCreditsDesc {
  be_f32 textColor[3];  // 0-255
  be_f32 bgColor[3];    // 0-255
  be_f32 bgAlpha;
  char filename[64];
  be_f32 scrollRate;  // screen heights a second
  be_f32 leftAlignX;
  be_f32 rightAlignX;
  be_f32 fadeInStartY;
  be_f32 fadeInEndY;
  be_f32 fadeOutStartY;
  be_f32 fadeOutEndY;
  be_u32 normal;  // font name CRC
  be_f32 normalSizeX;
  be_f32 normalSizeY;
  be_u32 header;  // font name CRC
  be_f32 headerSizeX;
  be_f32 headerSizeY;
};
static_assert(sizeof(ScrollCreditsDesc) == 144);
static_assert(offsetof(ScrollCreditsDesc, bgAlpha) == 24 && offsetof(ScrollCreditsDesc, filename) == 28);
static_assert(offsetof(ScrollCreditsDesc, scrollRate) == 92 && offsetof(ScrollCreditsDesc, fadeOutEndY) == 116);
static_assert(offsetof(ScrollCreditsDesc, normal) == 120 && offsetof(ScrollCreditsDesc, header) == 132);
static_assert(offsetof(ScrollCreditsDesc, headerSizeY) == 140);

constexpr u32 kScrollCreditsDescType = 0x304C95BB;  // CRC-32 of "scrollcredits"

class ScrollCredits {
 public:
  static constexpr int kLines = 27;
  static constexpr int kLineChars = 256;
  static constexpr int kDataGroup = 10;
  static constexpr u32 kRenderBin = 15;
  // Line flags.
  static constexpr u32 kLeft = 1, kRight = 2, kHeader = 4;

  struct Line {
    u32 flags;
    char text[kLineChars];
    f32 y;
  };

  // Makes the scroller once: reads the "scrollcredits" record (the defaults, with a console
  // line, when there is none), queues its credits file in data group 10 and lays the slots
  // out from y 480 down, 19.2 apart.
  static void Create();
  // Frees the text and the scroller.
  static void Destroy();
  // Scrolls by dt seconds (nothing before the text has arrived). The controller is not read.
  static void Update(Input* input, float dt);
  // True once more than 27 blank lines followed the text (every text line has left the
  // screen); true without a scroller.
  static int IsDone();
  // Queues the drawing in render bin 15.
  static void Render();
  static void RenderCB(void* data);

  // Copies size bytes of a credits text (the data base frees its own buffer afterwards);
  // reading starts at its beginning.
  static void LoadCredits(const char* text, unsigned size);
  // Frees the stored text.
  static void Unload();

  // Decodes the line that starts at *read (up to the next "\n" or end) into line, and moves
  // *read past its line feed.
  static void DecodeLine(const char** read, const char* end, Line* line);
  // The opacity of a line at height y by the fade band.
  f32 Opacity(f32 y) const;

  static ScrollCredits* mpSC;  // null while no scroller exists
  static char* mpText;
  static const char* mpRead;  // read position
  static const char* mpEnd;   // mpText + size

  // The record's values, colours already divided by 255.
  f32 mTextColor[3];
  f32 mBgColor[3];
  f32 mBgAlpha;
  f32 mLeftAlignX, mRightAlignX;
  f32 mFadeInStartY, mFadeInEndY, mFadeOutStartY, mFadeOutEndY;
  u32 mNormalFont, mHeaderFont;
  f32 mNormalSize[2], mHeaderSize[2];

  Line maLines[kLines];
  f32 mRecycleY = 480.0f;     // a slot at or above this height takes the next line
  f32 mNegSpacing = -19.2f;   // a recycled slot goes this far below the slot before it
  f32 mStepTime = 0.0f;       // seconds per one-unit step (0: the text does not move)
  f32 mSpacing = 19.2f;
  f32 mAccumulator = 0.0f;    // seconds not yet stepped
  int mEndCount = 0;          // blank lines added after the text ran out

 private:
  void Recycle(int slot);
};

// Registers the "scrollcredits" descriptor type.
void ScrollCreditsDesc_Register();
