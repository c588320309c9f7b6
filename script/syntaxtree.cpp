#include "script/syntaxtree.h"

#include <cstring>

#include "core/dynarray.h"
#include "platform/os/os.h"
#include "script/symboltable.h"

namespace {

// The indent of a node's fields' contents: three blanks more. Falls back to the
// same indent when memory runs out (the dump is a debugging aid).
class Deeper {
 public:
  explicit Deeper(const char* indent) {
    const size_t n = std::strlen(indent);
    mpText = new char[n + 4];
    if (mpText) {
      std::memcpy(mpText, indent, n);
      std::memcpy(mpText + n, "   ", 4);
    }
    mpUse = mpText ? mpText : indent;
  }
  ~Deeper() { delete[] mpText; }
  Deeper(const Deeper&) = delete;
  Deeper& operator=(const Deeper&) = delete;
  operator const char*() const { return mpUse; }

 private:
  char* mpText;
  const char* mpUse;
};

void PrintHeading(const char* indent, const char* text) { OSReport("%s%s\n", indent, text); }

// A label line followed by the node dumped three blanks deeper.
void Field(const char* indent, const char* label, SyntaxTreeNode* node) {
  OSReport("%s%s\n", indent, label);
  if (node) node->Print(Deeper(indent));
}

// A label line that ends with the symbol's name in quotes.
void SymbolField(const char* indent, const char* label, const Symbol* symbol) {
  OSReport("%s%s%s'\n", indent, label, symbol ? symbol->GetName() : "");
}

void PrintSymbols(const char* indent, DynArray* symbols) {
  if (!symbols) return;
  for (int i = 0; i < DynArray_NumElements(symbols); ++i)
    SymbolField(indent, "name='", *static_cast<Symbol**>(DynArray_Element(symbols, i)));
}

}  // namespace

void SyntaxTree::Flush() {
  delete mpRoot;
  mpRoot = nullptr;
}

// ---- Lists -------------------------------------------------------------------

NodeListNode::NodeListNode() : mpNodes(DynArray_New(sizeof(SyntaxTreeNode*))) {}

NodeListNode::~NodeListNode() {
  if (!mpNodes) return;
  for (int i = 0; i < DynArray_NumElements(mpNodes); ++i) delete GetNode(i);
  DynArray_Delete(mpNodes);
}

int NodeListNode::AddNode(SyntaxTreeNode* node) {
  if (!node) return 1;
  if (!mpNodes || !DynArray_Add(mpNodes, &node)) return 0;
  Above(node);
  return 1;
}

int NodeListNode::GetNumNodes() { return mpNodes ? DynArray_NumElements(mpNodes) : 0; }

SyntaxTreeNode* NodeListNode::GetNode(int i) const {
  void* p = mpNodes ? DynArray_Element(mpNodes, i) : nullptr;
  return p ? *static_cast<SyntaxTreeNode**>(p) : nullptr;
}

void NodeListNode::PrintNodes(const char* indent) {
  for (int i = 0; i < GetNumNodes(); ++i) GetNode(i)->Print(indent);
}

void NodeListNode::Print(const char* indent) { PrintNodes(indent); }

void ProgramNode::Print(const char* indent) {
  PrintHeading(indent, "Program");
  PrintNodes(Deeper(indent));
}

void StatementListNode::Print(const char* indent) {
  PrintHeading(indent, "Statement List");
  PrintNodes(Deeper(indent));
}

void ExpListNode::Print(const char* indent) {
  PrintHeading(indent, "Expression List");
  PrintNodes(Deeper(indent));
}

void TableInitListNode::Print(const char* indent) {
  PrintHeading(indent, "Table Init List");
  PrintNodes(Deeper(indent));
}

// ---- Functions ---------------------------------------------------------------

ParamListNode::ParamListNode() : mpSymbols(DynArray_New(sizeof(Symbol*))) {}

ParamListNode::~ParamListNode() {
  if (mpSymbols) DynArray_Delete(mpSymbols);
}

int ParamListNode::AddSymbol(Symbol* symbol) { return mpSymbols && DynArray_Add(mpSymbols, &symbol); }

void ParamListNode::Print(const char* indent) { PrintSymbols(indent, mpSymbols); }

FunctionNode::FunctionNode(Symbol* name, SyntaxTreeNode* params, SyntaxTreeNode* body)
    : mpName(name), mpParams(params), mpBody(body), mpLocals(DynArray_New(sizeof(Symbol*))) {
  Above(params);
  Above(body);
}

FunctionNode::~FunctionNode() {
  delete mpParams;
  delete mpBody;
  if (mpLocals) DynArray_Delete(mpLocals);
}

int FunctionNode::SetLocals(int count, Symbol** symbols) {
  if (count <= 0) return 1;
  if (!mpLocals || !DynArray_Grow(mpLocals, count)) return 0;
  for (int i = 0; i < count; ++i)
    if (!DynArray_Add(mpLocals, &symbols[i])) return 0;
  return 1;
}

void FunctionNode::Print(const char* indent) {
  PrintHeading(indent, "Function");
  SymbolField(indent, " Symbol: name='", mpName);
  Field(indent, " Parameter List:", mpParams);
  OSReport("%s Locals:\n", indent);
  PrintSymbols(Deeper(indent), mpLocals);
  Field(indent, " Body:", mpBody);
}

// ---- Statements --------------------------------------------------------------

TableInitNode::TableInitNode(Symbol* field, SyntaxTreeNode* value) : mpField(field), mpValue(value) { Above(value); }

TableInitNode::~TableInitNode() { delete mpValue; }

void TableInitNode::Print(const char* indent) {
  PrintHeading(indent, "Table Init");
  SymbolField(indent, " Dest Identifier: name='", mpField);
  Field(indent, " Src Expression:", mpValue);
}

AssignStatementNode::AssignStatementNode(SyntaxTreeNode* dest, SyntaxTreeNode* src) : mpDest(dest), mpSrc(src) {
  Above(dest);
  Above(src);
}

AssignStatementNode::~AssignStatementNode() {
  delete mpDest;
  delete mpSrc;
}

void AssignStatementNode::Print(const char* indent) {
  PrintHeading(indent, "Assign Statement");
  Field(indent, " Dest Expression:", mpDest);
  Field(indent, " Src Expression:", mpSrc);
}

IfStatementNode::IfStatementNode(SyntaxTreeNode* cond, SyntaxTreeNode* thenList, SyntaxTreeNode* elsePart)
    : mpCond(cond), mpThen(thenList), mpElse(elsePart) {
  Above(cond);
  Above(thenList);
  Above(elsePart);
}

IfStatementNode::~IfStatementNode() {
  delete mpCond;
  delete mpThen;
  delete mpElse;
}

void IfStatementNode::Print(const char* indent) {
  PrintHeading(indent, "If Statement");
  Field(indent, " Expression:", mpCond);
  Field(indent, " Then:", mpThen);
  Field(indent, " Else:", mpElse);
}

WhileStatementNode::WhileStatementNode(SyntaxTreeNode* cond, SyntaxTreeNode* body) : mpCond(cond), mpBody(body) {
  Above(cond);
  Above(body);
}

WhileStatementNode::~WhileStatementNode() {
  delete mpCond;
  delete mpBody;
}

void WhileStatementNode::Print(const char* indent) {
  PrintHeading(indent, "While Statement");
  Field(indent, " Expression:", mpCond);
  Field(indent, " Block:", mpBody);
}

RepeatStatementNode::RepeatStatementNode(SyntaxTreeNode* body, SyntaxTreeNode* cond) : mpBody(body), mpCond(cond) {
  Above(body);
  Above(cond);
}

RepeatStatementNode::~RepeatStatementNode() {
  delete mpBody;
  delete mpCond;
}

void RepeatStatementNode::Print(const char* indent) {
  PrintHeading(indent, "Repeat Statement");
  Field(indent, " Block:", mpBody);
  Field(indent, " Expression:", mpCond);
}

ForStatementNode::ForStatementNode(Symbol* index, Symbol* maxIndex, SyntaxTreeNode* start, SyntaxTreeNode* end,
                                   SyntaxTreeNode* body)
    : mpIndex(index), mpMaxIndex(maxIndex), mpStart(start), mpEnd(end), mpBody(body) {
  Above(start);
  Above(end);
  Above(body);
}

ForStatementNode::~ForStatementNode() {
  delete mpStart;
  delete mpEnd;
  delete mpBody;
}

void ForStatementNode::Print(const char* indent) {
  PrintHeading(indent, "For Statement");
  SymbolField(indent, " Index: name='", mpIndex);
  SymbolField(indent, " Max Index: name='", mpMaxIndex);
  Field(indent, " Start Expression:", mpStart);
  Field(indent, " End Expression:", mpEnd);
  Field(indent, " Block:", mpBody);
}

ForEachStatementNode::ForEachStatementNode(Symbol* var, Symbol* iterator, SyntaxTreeNode* table, SyntaxTreeNode* body)
    : mpVar(var), mpIterator(iterator), mpTable(table), mpBody(body) {
  Above(table);
  Above(body);
}

ForEachStatementNode::~ForEachStatementNode() {
  delete mpTable;
  delete mpBody;
}

void ForEachStatementNode::Print(const char* indent) {
  PrintHeading(indent, "ForEach Statement");
  SymbolField(indent, " Index: name='", mpVar);
  SymbolField(indent, " Iterator: name='", mpIterator);
  Field(indent, " Table Expression:", mpTable);
  Field(indent, " Block:", mpBody);
}

SwitchStatementNode::SwitchStatementNode(SyntaxTreeNode* exp, SyntaxTreeNode* cases, Symbol* value)
    : mpExp(exp), mpCases(cases), mpValue(value) {
  Above(exp);
  Above(cases);
}

SwitchStatementNode::~SwitchStatementNode() {
  delete mpExp;
  delete mpCases;
}

void SwitchStatementNode::Print(const char* indent) {
  PrintHeading(indent, "Switch Statement");
  Field(indent, " Expression:", mpExp);
  Field(indent, " Case Blocks:", mpCases);
}

CaseBlockNode::CaseBlockNode(SyntaxTreeNode* value, SyntaxTreeNode* statements)
    : mpValue(value), mpStatements(statements) {
  Above(value);
  Above(statements);
}

CaseBlockNode::~CaseBlockNode() {
  delete mpValue;
  delete mpStatements;
}

void CaseBlockNode::Print(const char* indent) {
  PrintHeading(indent, "Case Block");
  Field(indent, " Expression:", mpValue);
  Field(indent, " Statement Block:", mpStatements);
}

ReturnStatementNode::ReturnStatementNode(SyntaxTreeNode* exp) : mpExp(exp) { Above(exp); }

ReturnStatementNode::~ReturnStatementNode() { delete mpExp; }

void ReturnStatementNode::Print(const char* indent) {
  PrintHeading(indent, "Return Statement");
  Field(indent, " Expression:", mpExp);
}

// ---- Calls and variables -----------------------------------------------------

FunctionCallNode::FunctionCallNode(SyntaxTreeNode* function, SyntaxTreeNode* args)
    : mpFunction(function), mpArgs(args) {
  Above(function);
  Above(args);
}

FunctionCallNode::~FunctionCallNode() {
  delete mpFunction;  // a method call's object goes with it
  delete mpArgs;
}

void FunctionCallNode::Print(const char* indent) {
  PrintHeading(indent, "Function Call");
  Field(indent, " Variable:", mpFunction);
  Field(indent, " This:", mpObject);
  Field(indent, " Expression List:", mpArgs);
}

void IdentifierVarNode::Print(const char* indent) {
  PrintHeading(indent, "Identifier Variable");
  SymbolField(indent, " Identifier: name='", mpSymbol);
}

TableIndexVarNode::TableIndexVarNode(SyntaxTreeNode* table, Symbol* field)
    : mpTable(table), mpKey(nullptr), mpField(field) {
  Above(table);
}

TableIndexVarNode::TableIndexVarNode(SyntaxTreeNode* table, SyntaxTreeNode* key)
    : mpTable(table), mpKey(key), mpField(nullptr) {
  Above(table);
  Above(key);
}

TableIndexVarNode::~TableIndexVarNode() {
  delete mpTable;
  delete mpKey;
}

void TableIndexVarNode::Print(const char* indent) {
  PrintHeading(indent, "Table Index Variable");
  Field(indent, " Table Expression:", mpTable);
  if (mpKey)
    Field(indent, " Index:", mpKey);
  else
    SymbolField(indent, " Identifier: name='", mpField);
}

// ---- Expressions -------------------------------------------------------------

void NilExpNode::Print(const char* indent) { PrintHeading(indent, "Nil expression"); }

void BoolExpNode::Print(const char* indent) {
  PrintHeading(indent, "Bool expression");
  OSReport("%s Value: %s\n", indent, mValue ? "true" : "false");
}

void FloatExpNode::Print(const char* indent) {
  PrintHeading(indent, "Float expression");
  OSReport("%s float: value='%g'\n", indent, mpConstant ? (double)mpConstant->GetFloat() : 0.0);
}

void StringExpNode::Print(const char* indent) { SymbolField(indent, " String: name='", mpConstant); }

void UserdataExpNode::Print(const char* indent) {
  PrintHeading(indent, "Userdata expression");
  OSReport("%s userdata: value='%u'\n", indent, mpConstant ? (unsigned)mpConstant->GetValue() : 0u);
}

NewTableExpNode::NewTableExpNode(SyntaxTreeNode* entries) : mpEntries(entries) { Above(entries); }

NewTableExpNode::~NewTableExpNode() { delete mpEntries; }

void NewTableExpNode::Print(const char* indent) {
  PrintHeading(indent, "New Table Expression");
  Field(indent, " Table Init List:", mpEntries);
}

NotExpNode::NotExpNode(SyntaxTreeNode* operand) : mpOperand(operand) { Above(operand); }

NotExpNode::~NotExpNode() { delete mpOperand; }

void NotExpNode::Print(const char* indent) {
  PrintHeading(indent, "Not expression");
  if (mpOperand) mpOperand->Print(Deeper(indent));
}

BinaryOpExpNode::BinaryOpExpNode(SyntaxTreeNode* left, SyntaxTreeNode* right) : mpLeft(left), mpRight(right) {
  Above(left);
  Above(right);
}

BinaryOpExpNode::~BinaryOpExpNode() {
  delete mpLeft;
  delete mpRight;
}

void BinaryOpExpNode::Print(const char* indent) {
  PrintHeading(indent, Heading());
  Field(indent, " Node1:", mpLeft);
  Field(indent, " Node2:", mpRight);
}
