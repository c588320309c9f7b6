// The on-screen keyboard with which the player types a short name with the remote: the
// direction pad (or the Nunchuk stick) moves a highlight over a grid of 4 x 11 keys, A
// presses the highlighted key and the pointer highlights the key it is over. Scripts make
// it with "overlay:addkeyboard", start a prompt with "promptinput" and get the finished
// name (nil when cancelled) through a function of their own, called once per prompt.
//
// With the filter on, every name is tested against the current language's list of
// forbidden character sequences ("data/scripts/filt_us.txt" and its siblings), read when
// the prompt starts; the keyboard shows once the list is read, and a name holding one of
// them (or only spaces) is drawn in red and cannot be confirmed.
//
// The layout comes from the "virtualkeyboardelement" descriptor record. While a keyboard
// exists the pause menu cannot open. Main thread only.
#pragma once
#include "ui/overlayelement.h"

struct Database;
struct VirtualKeyboardDesc;

struct VirtualKeyboardElementKey {
  char character;  // what the key types; 0 for keys that type nothing
  u8 enabled;      // the key exists: it is drawn and the highlight can rest on it
  u8 special;      // drawn by the special-key rules, not in the letter grid
};

class VirtualKeyboardElement : public OverlayElement {
 public:
  static constexpr int kTypeCrc = (int)0xFD8A0B6E;
  static constexpr int kRows = 4;
  static constexpr int kColumns = 11;
  static constexpr int kKeys = kRows * kColumns;
  static constexpr int kTextSize = 64;  // names hold at most 63 characters
  static constexpr int kFilterGroup = 100;
  static constexpr int kLanguages = 10;
  static constexpr f32 kHighlightTime = 0.3f;
  // Label texts (string ids) of the keys drawn outside the letter grid.
  static constexpr u32 kSpaceLabel = 0x92EF64C1, kBackspaceLabel = 0xA9681211, kCapsLabel = 0x1E969EBE,
                       kDoneLabel = 0x02ED6595, kCancelLabel = 0x7CC27343;

  // The filter files by text language.
  static const char* const filter_files[kLanguages];
  // Every sound the keyboards play passes through here (the sound manager's Play by
  // name by default); a test may watch them.
  static void (*spPlaySound)(u32 nameCrc);

  // Hidden, not prompting, the highlight on Done; pausing is disabled while it exists.
  VirtualKeyboardElement(int layer, int texture, int secondTexture, float red, float green, float blue, int filter);
  // Turns both pointer cursors off, gives the menus back to player 1 and allows pausing.
  ~VirtualKeyboardElement() override;

  int IsNomvexType(int typeCrc) override;
  VM::VMObject* GetNomvexClass() override;
  static void DestroyNomvexClass();
  void RenderElement() override;
  void Update(Input* input, float dt, int menuActive) override;

  // Starts a prompt: an empty name of at most maxLength characters (63 at the most), the
  // highlight on Done, the menus driven by player 2 when secondPlayer is set. completion
  // (may be null) is called once with the result and held locked until then.
  void PromptInput(unsigned maxLength, VM::VMObject* completion, int promptTextId, int masked, int secondPlayer);
  // The completion of the filter file's load (user: the prompt's ticket).
  static void GetInputCB(Database* db, void* data, unsigned int size, void* user);
  // Reads the filter entries out of a filter file's text; false (with a console line naming
  // the file and no entries) for a text that is not a filter file or whose count is not a
  // decimal number.
  bool BuildFilterTable(const char* text, u32 size);
  // 1 when the current name is rejected, 0 when it is accepted.
  int SequenceFilter();
  // Draws one key and lets the pointer pick it.
  void RenderKey(int row, int column, float x, float y, float w, float h, const char* label, int texture);

  VirtualKeyboardElementKey& Key(int row, int column) { return maKeys[row * kColumns + column]; }

  // ---- Script methods ----
  static void DPromptInput(int nargs, int result);
  static void DGetInput(int nargs, int result);
  static void DIsOn(int nargs, int result);
  static void DSetTextureMode(int nargs, int result);
  static void DEnableCancel(int nargs, int result);

  s32 mFilter;
  const VirtualKeyboardDesc* mpDesc;  // null when the record is missing (nothing is drawn)
  s32 mRemembered[2];                 // row, column the highlight left last
  s32 mCurrent[2];                    // row, column of the highlight
  char mText[kTextSize];
  char mMaskedText[kTextSize];
  s32 mShift;
  s32 mOn;
  u32 mMaxLength;
  s32 mIsMasked;
  u32 mPromptText;
  VM::VMObject* mpCompletion;  // locked while held
  s32 mRejected;
  f32 maTextColour[3];
  f32 maRejectedColour[3];
  u32 mTexture;
  u32 mSecondTexture;
  s32 maPointer[2];  // the prompting player's pointer in screen pixels, -1 when off screen
  s32 mSecondPlayer;
  f32 maHighlight[kKeys];  // seconds left of each key's fading highlight
  s32 mTextureMode;
  u32 mnFilterEntries;
  u32 mFilterSize;
  char* mpFilter;  // the entries, each zero-terminated; null when none are loaded
  VirtualKeyboardElementKey maKeys[kKeys];

 private:
  void Play(const char* name);
  void MoveUp();
  void MoveDown();
  void MoveLeft();
  void MoveRight();
  void Press();
  // Ends the prompt and calls the completion function with the name (null: nil).
  void Complete(const char* name);
  void RemoveLast();
  void FreeFilter();
  // The filter file for console lines.
  const char* FilterFileName() const { return mpFilterFile ? mpFilterFile : "(unnamed)"; }
  void ReleaseCompletion();

  u32 mCompletionGeneration;  // the script machine the function belongs to

 public:
  u32 mTicket;  // the load's user value while this prompt's filter file is awaited; 0 none
  const char* mpFilterFile;  // the filter file asked for last (for console lines); null none
};
