/* Grammar of the Nomvex script language: an LALR(1) parser that builds the syntax
   tree of one script and enters its names and literals into the symbol table. */

%code requires {
#include "core/types.h"
class Symbol;
class SyntaxTreeNode;
}

%code top {
#include "script/parse.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

#include "platform/os/os.h"
#include "script/flexlexer.h"
#include "script/symboltable.h"
// The tokens above are global names; the word code's opcodes of the same names (FOREACH,
// RETURN, ...) live inside the machine's class.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#include "script/syntaxtree.h"
#pragma GCC diagnostic pop
}

%code {
namespace {

// Deeper trees are refused: their translation and deletion recurse once per level.
constexpr int kMaxTreeDepth = 8192;
// Generated names are "_const" or "_local" and at most five digits.
constexpr s32 kMaxNameCount = 99999;

// A compile error: a console line, and the script is not loaded.
void CompileError(const char* message) {
  OSReport("%s", message);
  yyerror(message);
}

void NoMemory() { CompileError("Parse error, out of memory!\n"); }

template <class T>
void DeleteIfNode(T value) {
  if constexpr (std::is_convertible_v<T, SyntaxTreeNode*> && !std::is_same_v<T, std::nullptr_t>) delete value;
}

// A new node that takes the nodes among args. On failure (no memory, or a tree too
// deep) everything handed over is deleted and the result is null.
template <class T, class... A>
T* Make(A... args) {
  T* node = new (std::nothrow) T(args...);
  if (!node) {
    (DeleteIfNode(args), ...);
    NoMemory();
    return nullptr;
  }
  if (node->GetDepth() > kMaxTreeDepth) {
    delete node;
    CompileError("Parse error, script nested too deeply!\n");
    return nullptr;
  }
  return node;
}

// A list node holding its first entry; on failure the entry is deleted too.
template <class T>
SyntaxTreeNode* MakeList(SyntaxTreeNode* first) {
  SyntaxTreeNode* list = Make<T>();
  if (list && !list->AddNode(first)) {
    delete list;
    list = nullptr;
    NoMemory();
  }
  if (!list) delete first;
  return list;
}

// A literal's symbol with a fresh "_const" name (not yet in the table).
Symbol* NewLiteral(int kind) {
  const char* name = MakeConstName();
  if (!name) {
    CompileError("Parse error, too many constants!\n");
    return nullptr;
  }
  Symbol* s = new (std::nothrow) Symbol(kind, name, mylineno);
  if (!s || !s->GetName()) {
    delete s;
    NoMemory();
    return nullptr;
  }
  return s;
}

// Enters a new symbol into the table; deletes it when that fails.
Symbol* Enter(Symbol* s) {
  if (!s) return nullptr;
  if (!dparser_st.Add(s)) {
    delete s;
    NoMemory();
    return nullptr;
  }
  return s;
}

// Builds a function and gives it the locals collected since the last one.
SyntaxTreeNode* MakeFunction(Symbol* name, SyntaxTreeNode* params, SyntaxTreeNode* body) {
  const int count = nLocalVars;
  nLocalVars = 0;
  SyntaxTreeNode* f = Make<FunctionNode>(name, params, body);
  if (f && !f->SetLocals(count, aLocalVars)) {
    delete f;
    NoMemory();
    return nullptr;
  }
  return f;
}

// Bison's message texts, in the wording of this parser.
const char* ParserText(const char* text) {
  static const char* const kMap[][2] = {
      {"syntax error", "parse error"},
      {"syntax error, unexpected %s", "parse error, unexpected %s"},
      {"syntax error, unexpected %s, expecting %s", "parse error, unexpected %s, expecting %s"},
      {"syntax error, unexpected %s, expecting %s or %s", "parse error, unexpected %s, expecting %s or %s"},
      {"syntax error, unexpected %s, expecting %s or %s or %s",
       "parse error, unexpected %s, expecting %s or %s or %s"},
      {"syntax error, unexpected %s, expecting %s or %s or %s or %s",
       "parse error, unexpected %s, expecting %s or %s or %s or %s"},
      {"memory exhausted", "parser stack overflow"},
  };
  for (const auto& m : kMap)
    if (std::strcmp(text, m[0]) == 0) return m[1];
  return text;
}

}  // namespace

#define YY_(Msgid) ParserText(Msgid)

/* A nonterminal's line is that of its first symbol; an empty one takes the line of
   the look-ahead token. */
#define YYLLOC_DEFAULT(Current, Rhs, N) \
  do {                                  \
    if (N)                              \
      (Current) = YYRHSLOC(Rhs, 1);     \
    else                                \
      (Current) = yylloc;               \
  } while (0)

/* Builds a node into dst, or gives up the parse. */
#define NEW(dst, T, ...)             \
  do {                               \
    (dst) = Make<T>(__VA_ARGS__);    \
    if (!(dst)) YYABORT;             \
  } while (0)

/* Appends child to list (which becomes dst), or gives up the parse. */
#define APPEND(dst, list, child)     \
  do {                               \
    if (!(list)->AddNode(child)) {   \
      delete (child);                \
      delete (list);                 \
      NoMemory();                    \
      YYABORT;                       \
    }                                \
    (dst) = (list);                  \
  } while (0)
}

%define api.header.include {"script/parse.tab.h"}
%define parse.error verbose
%locations
%expect 1

%union {
  char text[256];
  f32 number;
  u32 userdata;
  Symbol* symbol;
  SyntaxTreeNode* node;
}

%token ERROR_TOKEN 258
%token IF 259 THEN 260 ELSE 261 ELSEIF 262 WHILE 263 DO 264 REPEAT 265 UNTIL 266
%token FOR 267 FOREACH 268 FOR_IN 269 RETURN 270 FUNCTION 271 END 272
%token CONSTANT 273 LOCAL 274 SWITCH 275 CASE 276 NIL 277 TRUEVAL 278 FALSEVAL 279
%token ASSIGN 280 OR 281 AND 282 LT 283 GT 284 LTE 285 GTE 286 EQUAL 287 NOTEQUAL 288
%token CONCAT 289 NOT 290
%token <text> ID 291 STRING 292
%token <number> NUMBER 293
%token <userdata> USERDATA 294

%left OR AND
%left EQUAL NOTEQUAL LT GT LTE GTE
%left CONCAT
%left '+' '-'
%left '*' '/'
%precedence NOT

%type <symbol> identifier number userdata string
%type <node> program_list const_decl local_decl function param_list1 param_list statement_list statement
%type <node> assign_statement if_statement optional_else_statement while_statement repeat_statement
%type <node> for_statement foreach_statement switch_statement case_block_list case_block return_statement
%type <node> function_exp function_call class_function_call table_init_list table_init var exp_list exp

%destructor { delete $$; } <node>

%initial-action {
  nLocalVars = 0;
  @$.first_line = mylineno;
}

%%

program
  : program_list                { dparser_tree.SetRootNode($1); }
  ;

program_list
  : program_list function       { APPEND($$, $1, $2); }
  | program_list const_decl     { $$ = $1; (void)$2; }
  | %empty                      { NEW($$, ProgramNode); }
  ;

const_decl
  : CONSTANT identifier ASSIGN number    { $2->SetConstant($4); $$ = nullptr; }
  | CONSTANT identifier ASSIGN userdata  { $2->SetConstant($4); $$ = nullptr; }
  ;

local_decl
  : LOCAL identifier            { AddLocalVar($2); $$ = nullptr; }
  | local_decl ',' identifier   { AddLocalVar($3); $$ = $1; }
  ;

function
  : FUNCTION identifier '(' param_list ')' statement_list END
      { $$ = MakeFunction($2, $4, $6); if (!$$) YYABORT; }
  | identifier ASSIGN FUNCTION '(' param_list ')' statement_list END
      { $$ = MakeFunction($1, $5, $7); if (!$$) YYABORT; }
  ;

param_list1
  : param_list ',' identifier
      {
        if (!$1->AddSymbol($3)) { delete $1; NoMemory(); YYABORT; }
        $$ = $1;
      }
  | identifier
      {
        NEW($$, ParamListNode);
        if (!$$->AddSymbol($1)) { delete $$; NoMemory(); YYABORT; }
      }
  ;

param_list
  : param_list1
  | %empty                      { NEW($$, ParamListNode); }
  ;

statement_list
  : statement_list statement    { APPEND($$, $1, $2); }
  | %empty                      { NEW($$, StatementListNode); }
  ;

statement
  : assign_statement
  | if_statement
  | while_statement
  | repeat_statement
  | for_statement
  | foreach_statement
  | switch_statement
  | return_statement
  | function_call
  | class_function_call
  | local_decl
  | error                       { OSReport("Error statement\n"); $$ = nullptr; }
  ;

assign_statement
  : var ASSIGN exp
      { NEW($$, AssignStatementNode, $1, $3); $$->SetLine(@1.first_line); }
  | LOCAL identifier ASSIGN exp
      {
        AddLocalVar($2);
        SyntaxTreeNode* var = Make<IdentifierVarNode>($2);
        if (!var) { delete $4; YYABORT; }
        NEW($$, AssignStatementNode, var, $4);
        $$->SetLine(@1.first_line);
      }
  ;

if_statement
  : IF exp THEN statement_list optional_else_statement END
      { NEW($$, IfStatementNode, $2, $4, $5); $$->SetLine(@1.first_line); }
  ;

optional_else_statement
  : ELSE statement_list         { $$ = $2; }
  | ELSEIF exp THEN statement_list optional_else_statement
      { NEW($$, IfStatementNode, $2, $4, $5); $$->SetLine(@1.first_line); }
  | %empty                      { $$ = nullptr; }
  ;

while_statement
  : WHILE exp DO statement_list END
      { NEW($$, WhileStatementNode, $2, $4); $$->SetLine(@1.first_line); }
  ;

repeat_statement
  : REPEAT statement_list UNTIL exp
      { NEW($$, RepeatStatementNode, $2, $4); $$->SetLine(@1.first_line); }
  ;

for_statement
  : FOR identifier ASSIGN exp ',' exp DO statement_list END
      {
        AddLocalVar($2);
        Symbol* bound = CreateNewLocalVar();
        if (!bound) { delete $4; delete $6; delete $8; YYABORT; }
        NEW($$, ForStatementNode, $2, bound, $4, $6, $8);
        $$->SetLine(@1.first_line);
      }
  ;

foreach_statement
  : FOREACH identifier FOR_IN exp DO statement_list END
      {
        AddLocalVar($2);
        Symbol* iterator = CreateNewLocalVar();
        if (!iterator) { delete $4; delete $6; YYABORT; }
        NEW($$, ForEachStatementNode, $2, iterator, $4, $6);
        $$->SetLine(@1.first_line);
      }
  ;

switch_statement
  : SWITCH exp case_block_list END
      {
        Symbol* value = CreateNewLocalVar();
        if (!value) { delete $2; delete $3; YYABORT; }
        NEW($$, SwitchStatementNode, $2, $3, value);
        $$->SetLine(@1.first_line);
      }
  ;

case_block_list
  : case_block_list case_block  { APPEND($$, $1, $2); }
  | %empty                      { NEW($$, CaseBlockListNode); }
  ;

case_block
  : CASE exp statement_list END
      { NEW($$, CaseBlockNode, $2, $3); $$->SetLine(@1.first_line); }
  ;

return_statement
  : RETURN exp                  { NEW($$, ReturnStatementNode, $2); $$->SetLine(@1.first_line); }
  | RETURN                      { NEW($$, ReturnStatementNode, nullptr); $$->SetLine(@1.first_line); }
  ;

function_exp
  : var
  | function_call
  | class_function_call
  ;

function_call
  : function_exp '(' exp_list ')'
      {
        $1->SetNumRets(1);
        NEW($$, FunctionCallNode, $1, $3);
        $$->SetLine(@1.first_line);
      }
  ;

class_function_call
  : function_exp ':' identifier '(' exp_list ')'
      {
        /* The object is evaluated for the first argument and again to look the
           method up: one node, owned by the field lookup. */
        $1->SetNumRets(1);
        TableIndexVarNode* method = Make<TableIndexVarNode>($1, $3);
        if (!method) { delete $5; YYABORT; }
        FunctionCallNode* call = Make<FunctionCallNode>(method, $5);
        if (!call) YYABORT;
        call->SetObject($1);
        method->SetNumRets(1);
        call->SetLine(@1.first_line);
        $$ = call;
      }
  ;

table_init_list
  : table_init_list ',' table_init  { APPEND($$, $1, $3); }
  | table_init                  { $$ = MakeList<TableInitListNode>($1); if (!$$) YYABORT; }
  | %empty                      { NEW($$, TableInitListNode); }
  ;

table_init
  : identifier ASSIGN exp       { NEW($$, TableInitNode, $1, $3); }
  ;

var
  : identifier                  { NEW($$, IdentifierVarNode, $1); }
  | function_exp '.' identifier
      { $1->SetNumRets(1); NEW($$, TableIndexVarNode, $1, $3); }
  | function_exp '[' exp ']'
      { $1->SetNumRets(1); NEW($$, TableIndexVarNode, $1, $3); }
  ;

exp_list
  : exp_list ',' exp            { APPEND($$, $1, $3); }
  | exp                         { $$ = MakeList<ExpListNode>($1); if (!$$) YYABORT; }
  | %empty                      { NEW($$, ExpListNode); }
  ;

exp
  : NIL                         { NEW($$, NilExpNode); }
  | TRUEVAL                     { NEW($$, BoolExpNode, 1); }
  | FALSEVAL                    { NEW($$, BoolExpNode, 0); }
  | number                      { NEW($$, FloatExpNode, $1); }
  | userdata                    { NEW($$, UserdataExpNode, $1); }
  | string                      { NEW($$, StringExpNode, $1); }
  | exp '+' exp                 { NEW($$, AddExpNode, $1, $3); }
  | exp '-' exp                 { NEW($$, SubExpNode, $1, $3); }
  | exp '*' exp                 { NEW($$, MultExpNode, $1, $3); }
  | exp '/' exp                 { NEW($$, DivideExpNode, $1, $3); }
  | exp EQUAL exp               { NEW($$, EqualExpNode, $1, $3); }
  | exp NOTEQUAL exp            { NEW($$, NotEqualExpNode, $1, $3); }
  | exp LT exp                  { NEW($$, LessExpNode, $1, $3); }
  | exp GT exp                  { NEW($$, GreaterExpNode, $1, $3); }
  | exp LTE exp
      {
        /* a <= b is not (a > b) */
        SyntaxTreeNode* greater;
        NEW(greater, GreaterExpNode, $1, $3);
        NEW($$, NotExpNode, greater);
      }
  | exp GTE exp
      {
        /* a >= b is not (a < b) */
        SyntaxTreeNode* less;
        NEW(less, LessExpNode, $1, $3);
        NEW($$, NotExpNode, less);
      }
  | exp AND exp                 { NEW($$, AndExpNode, $1, $3); }
  | exp OR exp                  { NEW($$, OrExpNode, $1, $3); }
  | NOT exp                     { NEW($$, NotExpNode, $2); }
  | exp CONCAT exp              { NEW($$, ConcatExpNode, $1, $3); }
  | '(' exp ')'                 { $$ = $2; }
  | function_call               { $$ = $1; $$->SetNumRets(1); }
  | class_function_call         { $$ = $1; $$->SetNumRets(1); }
  | '{' table_init_list '}'     { NEW($$, NewTableExpNode, $2); }
  | var                         { $$ = $1; $$->SetNumRets(1); }
  ;

identifier
  : ID
      {
        $$ = dparser_st.Get($1);
        if (!$$) {
          Symbol* s = new (std::nothrow) Symbol(Symbol::kVariable, $1, mylineno);
          if (!s || !s->GetName()) { delete s; NoMemory(); YYABORT; }
          $$ = Enter(s);
          if (!$$) YYABORT;
        }
      }
  ;

number
  : NUMBER
      {
        Symbol* s = NewLiteral(Symbol::kNumber);
        if (s) s->SetFloat($1);
        $$ = Enter(s);
        if (!$$) YYABORT;
      }
  ;

userdata
  : USERDATA
      {
        Symbol* s = NewLiteral(Symbol::kUserdata);
        if (s) s->SetValue($1);
        $$ = Enter(s);
        if (!$$) YYABORT;
      }
  ;

string
  : STRING
      {
        Symbol* s = NewLiteral(Symbol::kString);
        if (s && !s->SetStringValue($1)) { delete s; s = nullptr; NoMemory(); }
        $$ = Enter(s);
        if (!$$) YYABORT;
      }
  ;

%%

SymbolTable dparser_st;
SyntaxTree dparser_tree;
MyLexer* pMyLexer = nullptr;
Symbol* aLocalVars[kMaxLocalVars];
s32 nLocalVars = 0;
s32 nConstantsCounter = 0;
s32 nLocalsCounter = 0;
int isParseError = 0;
s32 nParseErrorLine = 0;

int yylex() {
  const int token = pMyLexer ? pMyLexer->yylex() : 0;
  yylloc.first_line = mylineno;
  return token;
}

void yyerror(const char* message) {
  (void)message;
  if (!isParseError) nParseErrorLine = yylloc.first_line;
  isParseError = 1;
}

int AddLocalVar(Symbol* symbol) {
  if (nLocalVars >= kMaxLocalVars) {
    CompileError("Parse error, too many local variables!\n");
    return 0;
  }
  aLocalVars[nLocalVars++] = symbol;
  return 1;
}

namespace {

const char* MakeName(const char* prefix, s32& counter) {
  // The name buffer holds the six-character prefix and up to five digits.
  static char name[12];
  if (counter < 0 || counter >= kMaxNameCount) return nullptr;
  char text[32];
  std::snprintf(text, sizeof text, "%s%d", prefix, (int)++counter);
  std::memcpy(name, text, std::strlen(text) + 1);
  return name;
}

}  // namespace

const char* MakeConstName() { return MakeName("_const", nConstantsCounter); }
const char* MakeLocalName() { return MakeName("_local", nLocalsCounter); }

Symbol* CreateNewLocalVar() {
  const char* name = MakeLocalName();
  if (!name) {
    CompileError("Parse error, too many hidden local variables!\n");
    return nullptr;
  }
  Symbol* s = new (std::nothrow) Symbol(Symbol::kVariable, name, mylineno);
  if (!s || !s->GetName()) {
    delete s;
    NoMemory();
    return nullptr;
  }
  s = Enter(s);
  if (s) AddLocalVar(s);
  return s;
}
