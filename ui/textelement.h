// The text element of the overlay: one text (a string-table text or a literal), word-wrapped
// into the element's width, in one of the text manager's two fonts, in a colour, with the
// alpha the element's fade and timer effects drive. Numbers are put into the text once at
// creation ("@" fields, ParseString) and up to four integers again at every draw (the text
// is then a printf format; conversions it cannot be given are drawn as they stand).
//
// The element's x and y are the text's anchor, its width the wrap width and its height the
// step between two lines, all in screen units. It draws at its own x and y: its effects
// give it their alpha only. Scripts change it through the "textelement" class.
//
// Main thread only.
#pragma once
#include "ui/overlayelement.h"

class TextElement : public OverlayElement {
 public:
  static constexpr int kTypeCrc = (int)0xADFF2049;
  static constexpr int kTextSize = 256;  // 255 bytes and the terminator
  static constexpr int kMaxArgs = 4;
  static constexpr int kMaxNumbers = 10;  // "@" fields name a number by one digit
  // Alignment values (the text manager's horizontal ones).
  enum Alignment { kCentred = 0, kLeft = 1, kRight = 2 };

  // A text of no text is empty; with numbers its "@" fields are filled in (ParseString);
  // longer texts are cut at 255 bytes. An alignment CRC outside the table means left.
  TextElement(float x, float y, int layer, const char* text, float width, float height, int alignmentCrc,
              float red, float green, float blue, int font, int numberCount, const float* numbers);
  ~TextElement() override;

  int IsNomvexType(int typeCrc) override;
  VM::VMObject* GetNomvexClass() override;
  static void DestroyNomvexClass();
  void RenderElement() override;

  // The alignment of an alignment CRC (0x66D24070 centred, 0x35D3B237 left, 0x4F518D24
  // right); other CRCs give left.
  static int AlignmentOf(int alignmentCrc);

  // Copies in into out (kTextSize bytes), each "@" field of six characters ("@", a digit d,
  // then a four-character format of exactly one floating-point conversion) replaced by
  // numbers[d] printed with that format. A field whose digit names no given number (d not
  // below numberCount), or whose format is not such a conversion, is copied as it stands.
  // The result is cut at 255 bytes.
  static void ParseString(char* out, const char* in, const float* numbers, int numberCount);

  // ---- Script methods ----
  static void DSetColor(int nargs, int result);
  static void DSetScale(int nargs, int result);
  static void DSetArgs(int nargs, int result);
  static void DGetFontHeight(int nargs, int result);
  static void DSetTempScale(int nargs, int result);
  static void DRestore(int nargs, int result);

  f32 mRed, mGreen, mBlue;
  f32 mScaleX, mScaleY;            // the scale the text is drawn at
  f32 mSavedScaleX, mSavedScaleY;  // the scale "restore" returns to
  s32 mAlignment;
  char mText[kTextSize];  // a printf format of the draw-time arguments
  s32 mFont;              // text manager font slot
  s32 mnArgs;             // draw-time arguments in use; above 4 nothing is drawn
  f32 mLineHeight;        // one line of the font at scale 1
  u32 maArgs[kMaxArgs];
};
