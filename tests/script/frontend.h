// Runs the script front end over a text the way the script manager does, and
// writes syntax trees in a compact one-line form for comparisons.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "core/dynarray.h"
#include "script/flexlexer.h"
#include "script/intermediate.h"
#include "script/parse.h"
#include "script/symboltable.h"
#include "script/syntaxtree.h"

namespace frontend {

// A fresh compile state: line 1, counters 0, no symbols, no tree, no error.
inline void Reset() { Script_ResetCompiler(); }

// Parses the text; returns yyparse()'s result. The tree and the symbols stay in
// dparser_tree and dparser_st until the next Reset. Without reset the counters and
// the line number are taken as they are.
inline int Parse(const std::string& text, bool reset = true) {
  // Reset ends the life of the tree and symbols of the parse before, so nodes taken from
  // dparser_tree must not be used across two calls of Parse.
  if (reset) Reset();
  MyLexer* lexer = new MyLexer(text.data(), (int)text.size());
  // yyparse() takes no argument, so the lexer is handed over through this global. It must be set
  // before the parse and cleared afterwards, or it would point at a deleted lexer.
  pMyLexer = lexer;
  const int result = yyparse();
  pMyLexer = nullptr;
  delete lexer;
  return result;
}

// Parsed with no error reported.
inline bool Accepts(const std::string& text) { return Parse(text) == 0 && !isParseError; }

// One lexed token in a form that tests can write by hand, such as {ID, "x"}; the line may be left
// out because it has a default.
struct Token {
  int token;
  // Stays empty for the other tokens, such as keywords and operators, which the token number alone
  // identifies.
  std::string value;  // text of ID/STRING, "%g" of NUMBER, "%u" of USERDATA
  int line = 0;
  // The line takes no part in the comparison, so expected tokens need no line numbers; a test of
  // line counting must compare line itself.
  bool operator==(const Token& o) const { return token == o.token && value == o.value; }
};

// Every token of the text up to the end (0 not included).
inline std::vector<Token> Lex(const std::string& text) {
  // The line count is a global that outlives each lexer, so it starts again here; the rest of the
  // compile state is left alone.
  mylineno = 1;
  std::vector<Token> out;
  MyLexer lexer(text.data(), (int)text.size());
  // The bound ends the loop even if the lexer never reports the end; the result then holds the
  // first 100000 tokens.
  for (int guard = 0; guard < 100000; ++guard) {
    const int t = lexer.yylex();
    if (t == 0) break;
    char buf[300];
    buf[0] = 0;
    // yylval is shared by all tokens, so its content is copied out before the next yylex() call.
    // Text longer than 299 characters is cut to fit the buffer.
    if (t == ID || t == STRING) std::snprintf(buf, sizeof buf, "%s", yylval.text);
    if (t == NUMBER) std::snprintf(buf, sizeof buf, "%g", (double)yylval.number);
    if (t == USERDATA) std::snprintf(buf, sizeof buf, "%u", (unsigned)yylval.userdata);
    // mylineno is read after the token is complete, so this is the line the lexer has reached by
    // then.
    out.push_back({t, buf, mylineno});
  }
  return out;
}

inline std::string Sym(const Symbol* s) { return s ? s->GetName() : "?"; }

// A compact form of a subtree: (Kind children...), variables by name, literals by value.
inline std::string Tree(SyntaxTreeNode* n) {
  // A missing child still prints something, which keeps the positions fixed: a return node without
  // an expression gives "(return -)".
  if (!n) return "-";
  auto list = [](NodeListNode* l, const char* open, const char* close) {
    std::string s = open;
    for (int i = 0; i < l->GetNumNodes(); ++i) s += (i ? " " : "") + Tree(l->GetNode(i));
    return s + close;
  };
  // A null array counts as empty. The elements are Symbol pointers, so DynArray_Element yields a
  // pointer to a pointer.
  auto syms = [](DynArray* a) {
    std::string s;
    for (int i = 0; a && i < DynArray_NumElements(a); ++i)
      s += (i ? " " : "") + Sym(*static_cast<Symbol**>(DynArray_Element(a, i)));
    return s;
  };
  // ProgramNode is itself a NodeListNode, so it has to be tested first; otherwise a program would
  // print in square brackets like a plain list.
  if (auto* p = dynamic_cast<ProgramNode*>(n)) return list(p, "(program ", ")");
  if (auto* l = dynamic_cast<NodeListNode*>(n)) return list(l, "[", "]");
  // Parameters and locals get a pair of parentheses each, so a name moving from one group to the
  // other changes the text. GetParams() must not be null here, while the locals may be.
  if (auto* f = dynamic_cast<FunctionNode*>(n))
    return "(function " + Sym(f->GetName()) + " (" + syms(f->GetParams()->GetSymbolArray()) + ") (" +
           syms(f->GetLocals()) + ") " + Tree(f->GetBody()) + ")";
  if (auto* a = dynamic_cast<AssignStatementNode*>(n))
    return "(= " + Tree(a->GetDest()) + " " + Tree(a->GetSrc()) + ")";
  if (auto* i = dynamic_cast<IfStatementNode*>(n))
    return "(if " + Tree(i->GetCond()) + " " + Tree(i->GetThen()) + " " + Tree(i->GetElse()) + ")";
  if (auto* w = dynamic_cast<WhileStatementNode*>(n))
    return "(while " + Tree(w->GetCond()) + " " + Tree(w->GetBody()) + ")";
  if (auto* r = dynamic_cast<RepeatStatementNode*>(n))
    return "(repeat " + Tree(r->GetBody()) + " " + Tree(r->GetCond()) + ")";
  if (auto* f = dynamic_cast<ForStatementNode*>(n))
    return "(for " + Sym(f->GetIndex()) + " " + Sym(f->GetMaxIndex()) + " " + Tree(f->GetStart()) + " " +
           Tree(f->GetEnd()) + " " + Tree(f->GetBody()) + ")";
  if (auto* f = dynamic_cast<ForEachStatementNode*>(n))
    return "(foreach " + Sym(f->GetVar()) + " " + Sym(f->GetIterator()) + " " + Tree(f->GetTable()) + " " +
           Tree(f->GetBody()) + ")";
  if (auto* s = dynamic_cast<SwitchStatementNode*>(n))
    return "(switch " + Tree(s->GetExp()) + " " + Sym(s->GetValue()) + " " + Tree(s->GetCases()) + ")";
  if (auto* c = dynamic_cast<CaseBlockNode*>(n))
    return "(case " + Tree(c->GetValue()) + " " + Tree(c->GetStatements()) + ")";
  if (auto* r = dynamic_cast<ReturnStatementNode*>(n)) return "(return " + Tree(r->GetExp()) + ")";
  if (auto* c = dynamic_cast<FunctionCallNode*>(n)) {
    std::string s = "(call " + Tree(c->GetFunction());
    // Only a method call carries an object, so "this=" tells o:m(1) from a plain call with the
    // same arguments.
    if (c->GetObject()) s += " this=" + Tree(c->GetObject());
    return s + " " + Tree(c->GetArgs()) + ")";
  }
  if (auto* v = dynamic_cast<IdentifierVarNode*>(n)) return Sym(v->GetSymbol());
  // The key decides the form: with a key expression it is "(index t k)", without one the field
  // symbol is used, "(field t x)".
  if (auto* t = dynamic_cast<TableIndexVarNode*>(n)) {
    if (t->GetKey()) return "(index " + Tree(t->GetTable()) + " " + Tree(t->GetKey()) + ")";
    return "(field " + Tree(t->GetTable()) + " " + Sym(t->GetField()) + ")";
  }
  if (dynamic_cast<NilExpNode*>(n)) return "nil";
  if (auto* b = dynamic_cast<BoolExpNode*>(n)) return b->GetValue() ? "true" : "false";
  char buf[300];
  if (auto* f = dynamic_cast<FloatExpNode*>(n)) {
    // "%g" keeps six significant digits, so 1234567 prints as 1.23457e+06 and constants that
    // differ only beyond that look the same.
    std::snprintf(buf, sizeof buf, "%g", (double)f->GetConstant()->GetFloat());
    return buf;
  }
  // The quotes tell the text "1" from the number 1; characters inside the text are not escaped.
  if (auto* s = dynamic_cast<StringExpNode*>(n)) return "\"" + std::string(s->GetConstant()->GetString()) + "\"";
  if (auto* u = dynamic_cast<UserdataExpNode*>(n)) {
    std::snprintf(buf, sizeof buf, "#%x", (unsigned)u->GetConstant()->GetValue());
    return buf;
  }
  if (auto* t = dynamic_cast<NewTableExpNode*>(n)) return "(table " + Tree(t->GetEntries()) + ")";
  if (auto* t = dynamic_cast<TableInitNode*>(n)) return Sym(t->GetField()) + "=" + Tree(t->GetValue());
  if (auto* x = dynamic_cast<NotExpNode*>(n)) return "(Not " + Tree(x->GetOperand()) + ")";
  // The base class supplies the operands and the chain of casts only the name, so 1 + 2 gives
  // "(Add 1 2)". A binary node class absent from the chain prints "?" but still shows both
  // operands.
  if (auto* b = dynamic_cast<BinaryOpExpNode*>(n)) {
    const char* op = dynamic_cast<AddExpNode*>(n)        ? "Add"
                     : dynamic_cast<SubExpNode*>(n)      ? "Sub"
                     : dynamic_cast<MultExpNode*>(n)     ? "Mult"
                     : dynamic_cast<DivideExpNode*>(n)   ? "Divide"
                     : dynamic_cast<ConcatExpNode*>(n)   ? "Concat"
                     : dynamic_cast<EqualExpNode*>(n)    ? "Equal"
                     : dynamic_cast<NotEqualExpNode*>(n) ? "NotEqual"
                     : dynamic_cast<LessExpNode*>(n)     ? "Less"
                     : dynamic_cast<GreaterExpNode*>(n)  ? "Greater"
                     : dynamic_cast<AndExpNode*>(n)      ? "And"
                     : dynamic_cast<OrExpNode*>(n)       ? "Or"
                                                         : "?";
    return std::string("(") + op + " " + Tree(b->GetLeft()) + " " + Tree(b->GetRight()) + ")";
  }
  // Reached by node classes that no test above recognises; a new node class needs its own line, or
  // different trees may compare equal.
  return "<?>";
}

// The compact form of the whole parsed program.
inline std::string Program() { return Tree(dparser_tree.GetRootNode()); }

}  // namespace frontend
