// The script lexer: turns Nomvex source text into the parser's tokens.
//
// MyLexer reads the script from memory; the scanner class underneath is generated
// from flexlexer.l. Anything it cannot read becomes ERROR_TOKEN, which no grammar
// rule accepts.
#pragma once
#ifndef yyFlexLexerOnce
#include <FlexLexer.h>
#endif

#include "core/types.h"

class MyLexer : public yyFlexLexer {
 public:
  // The buffer is not copied and must outlive the lexer.
  MyLexer(const char* data, int size);

  // Hands the scanner the next min(remaining, max) bytes; 0 once everything was read.
  int LexerInput(char* buf, int max) override;
  // There is never a second input.
  int yywrap() override { return 1; }
  // Internal failures of the scanner (never caused by the input) stop the program.
  void LexerError(const char* msg) override;

 private:
  const char* mpData;
  int mSize;
  int mPos;
};

// The current source line, 1 for the first; the script manager resets it per compile.
extern s32 mylineno;
