// The script parser: builds the syntax tree of one script and fills its symbol
// table. One parse runs at a time, on the globals below.
#pragma once
#include "core/types.h"
#include "script/parse.tab.h"  // token numbers, yylval, yylloc, yyparse()

class MyLexer;
class Symbol;
class SymbolTable;
class SyntaxTree;

constexpr int kMaxLocalVars = 64;

extern SymbolTable dparser_st;   // the script's symbols
extern SyntaxTree dparser_tree;  // the tree, rooted by the accepting rule
extern MyLexer* pMyLexer;        // the scanner yylex() reads from

// Local variables of the function being parsed, in declaration order.
extern Symbol* aLocalVars[kMaxLocalVars];
extern s32 nLocalVars;

// Counters of the generated "_const" and "_local" names; reset to 0 per compile.
extern s32 nConstantsCounter;
extern s32 nLocalsCounter;

// Set by yyerror: the script is not compiled.
extern int isParseError;
// The line of the first error since isParseError was last cleared.
extern s32 nParseErrorLine;

// The parser's token source: the current scanner's next token, with the line it ends on.
int yylex();
// Called once for each error; raises isParseError and notes the first error's line.
void yyerror(const char* message);

// Appends a local of the current function; 0 (and a compile error) when it already
// has kMaxLocalVars.
int AddLocalVar(Symbol* symbol);
// A hidden local of the current function (loop bound, iterator, switch value); null
// when memory or the name counter ran out.
Symbol* CreateNewLocalVar();
// "_const<n>" and "_local<n>" with the next count; null past 99999 in one script.
const char* MakeConstName();
const char* MakeLocalName();
