/*
 * Dumps, frees and translates the syntax tree of a script. Deleting a node deletes the nodes below
 * it but none of the symbols it points at, so those must stay alive while the tree is used. Print
 * walks the tree with a growing indent. CreateIntermediate walks it in execution order and appends
 * instructions to the code object: its return value hands a result up to the parent, while its
 * symbol argument hands a value to store, a table to fill or a switch value down to the child.
 */
#include "script/syntaxtree.h"

#include <cstring>
#include <new>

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
    // Room for the old indent, three blanks and the terminator: an indent of 3 characters takes 7
    // bytes and gives 6 blanks. The copy of 4 bytes below brings the terminator along.
    mpText = new (std::nothrow) char[n + 4];
    if (mpText) {
      std::memcpy(mpText, indent, n);
      std::memcpy(mpText + n, "   ", 4);
    }
    // In the fallback this is the caller's own pointer, so the indent passed in must outlive the
    // object. mpText stays null then, and the destructor frees nothing.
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
  // The temporary Deeper lives until the end of the full expression, so its text stays valid
  // through the whole nested Print. A null node leaves just the label line.
  if (node) node->Print(Deeper(indent));
}

// A label line that ends with the symbol's name in quotes.
void SymbolField(const char* indent, const char* label, const Symbol* symbol) {
  // The label brings the opening quote and the format adds the closing one: " Index: name='" with
  // a symbol named i prints " Index: name='i'". A null symbol prints an empty name.
  OSReport("%s%s%s'\n", indent, label, symbol ? symbol->GetName() : "");
}

void PrintSymbols(const char* indent, DynArray* symbols) {
  if (!symbols) return;
  for (int i = 0; i < DynArray_NumElements(symbols); ++i)
    SymbolField(indent, "name='", *static_cast<Symbol**>(DynArray_Element(symbols, i)));
}

}  // namespace

// Deleting the root takes the whole tree with it, since each node's destructor deletes its
// children. Clearing the pointer makes a second flush harmless.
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

// A null node counts as success and is not stored, so the list holds no null entries and its
// walkers can use GetNode(i) without a test. On 0 the node was not taken and still belongs to the
// caller.
int NodeListNode::AddNode(SyntaxTreeNode* node) {
  if (!node) return 1;
  if (!mpNodes || !DynArray_Add(mpNodes, &node)) return 0;
  Above(node);
  return 1;
}

int NodeListNode::GetNumNodes() { return mpNodes ? DynArray_NumElements(mpNodes) : 0; }

// The array stores pointers, so DynArray_Element gives the address of a slot and the node is one
// dereference further. No slot gives null.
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

// Only the array is freed: the symbols in it belong to the symbol table.
ParamListNode::~ParamListNode() {
  if (mpSymbols) DynArray_Delete(mpSymbols);
}

// Gives 0 when the constructor could not allocate the array or when the array could not take the
// symbol.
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

// Copies the pointers, so the caller can fill its own array again for the next function. Symbols
// are appended to those already held, and when an Add fails partway the earlier ones stay in
// mpLocals.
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

// The value expression is owned; the field symbol is not and is left to the symbol table.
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
  // Field writes its label even for a null node, so an if without an else part shows a bare "
  // Else:" line.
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

// Index and bound are symbols, not nodes, and therefore are not deleted here.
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

// The hidden local that holds the switch value is not part of the dump.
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
  // Stays a bare label when mpObject is null, as for a call that is not a method call.
  Field(indent, " This:", mpObject);
  Field(indent, " Expression List:", mpArgs);
}

void IdentifierVarNode::Print(const char* indent) {
  PrintHeading(indent, "Identifier Variable");
  SymbolField(indent, " Identifier: name='", mpSymbol);
}

// One of two forms: a field given by its symbol, with mpKey null. Print and CreateIntermediate
// tell the forms apart by testing mpKey alone.
TableIndexVarNode::TableIndexVarNode(SyntaxTreeNode* table, Symbol* field)
    : mpTable(table), mpKey(nullptr), mpField(field) {
  Above(table);
}

// The other form: the key is an expression evaluated at run time, and mpField stays null.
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

// This shows the name of the constant's symbol, not the text that GetString() returns.
void StringExpNode::Print(const char* indent) { SymbolField(indent, " String: name='", mpConstant); }

void UserdataExpNode::Print(const char* indent) {
  PrintHeading(indent, "Userdata expression");
  // The cast makes the argument match %u whichever integer type u32 stands for.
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
  // The title comes from Heading(), so this one dump serves different operators.
  PrintHeading(indent, Heading());
  Field(indent, " Node1:", mpLeft);
  Field(indent, " Node2:", mpRight);
}

// ---- Translation into intermediate code ---------------------------------------
//
// Each node appends its instructions to the current function while walking its
// children once, in the order they run, and returns the symbol that holds its
// value afterwards (null for statements). Temporaries come from the code object
// and start again with every statement.

namespace {

void Emit(IntermediateCode* code, int kind, Symbol* s1 = nullptr, Symbol* s2 = nullptr, Symbol* s3 = nullptr) {
  code->Add(new (std::nothrow) IntOpcode(kind, s1, s2, s3));
}

// The target may be a label that has not been added to the code yet, which is how forward jumps
// are made. The condition stays null for an unconditional jump.
void Jump(IntermediateCode* code, int kind, IntOpcode* target, Symbol* condition = nullptr) {
  code->Add(new (std::nothrow) IntOpcode(kind, target, condition));
}

// A missing node emits nothing and gives null, just like a node without a value. Callers that need
// an operand put GetNil() in its place.
Symbol* TranslateNode(SyntaxTreeNode* node, IntermediateCode* code, Symbol* symbol = nullptr) {
  return node ? node->CreateIntermediate(code, symbol) : nullptr;
}

}  // namespace

Symbol* NodeListNode::CreateIntermediate(IntermediateCode* code, Symbol* symbol) {
  // Every child gets the same symbol: the table for the entries of a constructor, the switch value
  // for case blocks. What the children return is dropped.
  for (int i = 0; i < GetNumNodes(); ++i) TranslateNode(GetNode(i), code, symbol);
  return nullptr;
}

Symbol* StatementListNode::CreateIntermediate(IntermediateCode* code, Symbol* symbol) {
  for (int i = 0; i < GetNumNodes(); ++i) {
    SyntaxTreeNode* statement = GetNode(i);
    // Temporaries may be handed out again from here on, so a construct that contains a statement
    // list cannot keep a value in a temporary across it. Loop bounds, iterators and switch values
    // therefore live in locals.
    code->StartStatement();
    code->Add(new (std::nothrow) IntOpcode(IOP_LINE, statement->GetLine(), nullptr, nullptr, nullptr));
    TranslateNode(statement, code, symbol);
  }
  return nullptr;
}

// The arguments of a call: each is evaluated, then copied into the next argument
// slot. A call among them starts its own arguments at the first slot not yet taken.
Symbol* ExpListNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  for (int i = 0; i < GetNumNodes(); ++i) {
    Symbol* value = TranslateNode(GetNode(i), code);
    // The slot is taken only after the argument has been evaluated. In f(a, g(b)), a goes to slot
    // 0; g then starts at slot 1, puts b there and gives the slot back; at last g's result is
    // moved from its temporary into slot 1.
    Emit(code, IOP_MOVE, value ? value : code->GetNil(), code->GetNewParam());
  }
  return nullptr;
}

Symbol* FunctionNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  code->StartFunction(mpName, mpParams ? mpParams->GetSymbolArray() : nullptr, mpLocals);
  TranslateNode(mpBody, code);
  // Every function ends by returning nil, even after a return of its own.
  Emit(code, IOP_RETURN);
  // Must come after the closing return, which still belongs to this function.
  code->EndFunction();
  return nullptr;
}

// An entry of a table constructor; symbol is the table.
Symbol* TableInitNode::CreateIntermediate(IntermediateCode* code, Symbol* symbol) {
  Symbol* value = TranslateNode(mpValue, code);
  // The operands are table, field, value. The table symbol is the temporary that NewTableExpNode
  // passed down through the entry list.
  Emit(code, IOP_SETFIELD, symbol, mpField, value ? value : code->GetNil());
  return nullptr;
}

// The source runs before anything of the destination, its table and key included.
Symbol* AssignStatementNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  Symbol* value = TranslateNode(mpSrc, code);
  // The value goes down as the symbol argument, and the destination emits the store itself. For
  // t[k] = v the order is v, t, k and then IOP_SETINDEX with t, k, v.
  TranslateNode(mpDest, code, value ? value : code->GetNil());
  return nullptr;
}

Symbol* IfStatementNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  Symbol* condition = TranslateNode(mpCond, code);
  // The label is only created here; its place in the code is fixed when it is added further down,
  // after the then part.
  IntOpcode* elseLabel = code->NewLabel();
  Jump(code, IOP_JMPIFNOT, elseLabel, condition);
  TranslateNode(mpThen, code);
  if (mpElse) {
    IntOpcode* endLabel = code->NewLabel();
    // Without this jump the then part would run on into the else part. The layout is: jump to else
    // if false, then part, jump to end, else label, else part, end label.
    Jump(code, IOP_JMP, endLabel);
    code->Add(elseLabel);
    TranslateNode(mpElse, code);  // a statement list, or the if of an elseif
    code->Add(endLabel);
  } else {
    code->Add(elseLabel);
  }
  return nullptr;
}

Symbol* WhileStatementNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  IntOpcode* top = code->NewLabel();
  IntOpcode* end = code->NewLabel();
  // The label stands before the condition, so the jump back evaluates the condition again on every
  // pass. A condition that is false at first skips the body altogether.
  code->Add(top);
  Symbol* condition = TranslateNode(mpCond, code);
  Jump(code, IOP_JMPIFNOT, end, condition);
  TranslateNode(mpBody, code);
  Jump(code, IOP_JMP, top);
  code->Add(end);
  return nullptr;
}

// The body runs at least once; the loop ends when the condition is true.
Symbol* RepeatStatementNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  IntOpcode* top = code->NewLabel();
  code->Add(top);
  TranslateNode(mpBody, code);
  Symbol* condition = TranslateNode(mpCond, code);
  // A single backward jump is enough: when the condition is true, execution simply falls out of
  // the loop.
  Jump(code, IOP_JMPIFNOT, top, condition);
  return nullptr;
}

// Both bounds are evaluated once, before either is stored; the bounds are
// inclusive and the step is always +1, so after the loop the index holds the first
// value above the bound.
Symbol* ForStatementNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  Symbol* start = TranslateNode(mpStart, code);
  Symbol* end = TranslateNode(mpEnd, code);
  Emit(code, IOP_MOVE, start ? start : code->GetNil(), mpIndex);
  // The bound is kept in a local because the body's statements start the temporaries again, while
  // the test at the top needs it on every pass.
  Emit(code, IOP_MOVE, end ? end : code->GetNil(), mpMaxIndex);
  IntOpcode* top = code->NewLabel();
  IntOpcode* done = code->NewLabel();
  code->Add(top);
  // This temporary is used up by the jump right below, before the body can reuse it. For bounds 1
  // and 3 the test lets 1, 2 and 3 through and stops at 4; for bounds 5 and 3 it stops at once and
  // the index stays 5.
  Symbol* beyond = code->GetNewTemp();
  Emit(code, IOP_GT, mpIndex, mpMaxIndex, beyond);
  Jump(code, IOP_JMPIF, done, beyond);
  TranslateNode(mpBody, code);
  // The index variable itself is counted up, so a body that assigns to it changes how many passes
  // follow.
  Emit(code, IOP_ADD, mpIndex, code->GetOne(), mpIndex);
  Jump(code, IOP_JMP, top);
  code->Add(done);
  return nullptr;
}

// The variable takes the table's values; the iterator register turns nil once they
// are exhausted, and so does the variable.
Symbol* ForEachStatementNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  Symbol* table = TranslateNode(mpTable, code);
  // This instruction fetches the first entry, ahead of the test. An empty table leaves the
  // iterator nil, and the body never runs.
  Emit(code, IOP_FOREACH, mpIterator, table ? table : code->GetNil(), mpVar);
  IntOpcode* top = code->NewLabel();
  IntOpcode* done = code->NewLabel();
  code->Add(top);
  // The iterator is tested, not the variable, so a body that sets the variable to nil or false
  // does not end the loop.
  Jump(code, IOP_JMPIFNOT, done, mpIterator);
  TranslateNode(mpBody, code);
  // The table is not an operand here: its symbol may be a temporary that the body has reused, so
  // the iterator has to carry the position.
  Emit(code, IOP_FORNEXT, mpIterator, mpVar);
  Jump(code, IOP_JMP, top);
  code->Add(done);
  return nullptr;
}

// The value is kept in a hidden local; every case whose value equals it runs, in
// order (there is no jump to the end after a case).
Symbol* SwitchStatementNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  Symbol* value = TranslateNode(mpExp, code);
  // The copy keeps the value steady while the cases run: their statements may reuse temporaries or
  // assign to the variable that was switched on.
  Emit(code, IOP_MOVE, value ? value : code->GetNil(), mpValue);
  TranslateNode(mpCases, code, mpValue);
  return nullptr;
}

// symbol: the switch value.
Symbol* CaseBlockNode::CreateIntermediate(IntermediateCode* code, Symbol* symbol) {
  Symbol* value = TranslateNode(mpValue, code);
  Symbol* equal = code->GetNewTemp();
  // The case value is an expression evaluated when its block is reached, so an earlier case that
  // ran can influence it. A mismatch jumps only past this block, to the next case.
  Emit(code, IOP_EQ, value ? value : code->GetNil(), symbol, equal);
  IntOpcode* next = code->NewLabel();
  Jump(code, IOP_JMPIFNOT, next, equal);
  TranslateNode(mpStatements, code);
  code->Add(next);
  return nullptr;
}

Symbol* ReturnStatementNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  Symbol* value = mpExp ? TranslateNode(mpExp, code) : nullptr;
  // A null operand stands for a return without an expression; an expression that gives no symbol
  // returns nil explicitly.
  if (mpExp && !value) value = code->GetNil();
  Emit(code, IOP_RETURN, value);
  return nullptr;
}

// The calling convention: the object (for a method call) and then the arguments
// are copied into consecutive argument slots from the first free one, which
// becomes the callee's frame; the function itself is evaluated after them. The
// result always lands in a temporary.
Symbol* FunctionCallNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  const int first = code->GetParamCounter();
  // Must be read before any slot is taken: it names the first free slot, where the callee's frame
  // will begin.
  Symbol* base = code->GetCurrentParam();
  int count = 0;
  if (mpObject) {
    // The object is evaluated here and again by the method lookup below.
    Symbol* object = TranslateNode(mpObject, code);
    Emit(code, IOP_MOVE, object ? object : code->GetNil(), code->GetNewParam());
    ++count;
  }
  if (mpArgs) {
    TranslateNode(mpArgs, code);
    // AddNode drops null nodes, so this number equals the slots that the list has just filled. A
    // method call with two arguments gives a count of 3, the object included.
    count += mpArgs->GetNumNodes();
  }
  // The argument slots are still taken at this point, so a call inside the function expression
  // uses slots beyond them and leaves the arguments intact.
  Symbol* function = TranslateNode(mpFunction, code);
  Symbol* result = code->GetNewTemp();
  code->Add(new (std::nothrow) IntOpcode(IOP_CALL, count, function ? function : code->GetNil(), base, result));
  // Gives back all slots of this call, so that an enclosing call continues with its next argument
  // at the slot where this one began.
  code->SetParamCounter(first);
  return result;
}

// Read: the variable itself, taken by the instruction that uses it. Written: a
// move of the value (which does nothing for a named constant).
Symbol* IdentifierVarNode::CreateIntermediate(IntermediateCode* code, Symbol* symbol) {
  // A nonzero mNumRets marks a read. No instruction is needed for it, and the caller gets the
  // variable's own symbol rather than a copy.
  if (mNumRets) return mpSymbol;
  Emit(code, IOP_MOVE, symbol ? symbol : code->GetNil(), mpSymbol);
  return nullptr;
}

// The table first, then (read) a new temporary or (written) the given value.
Symbol* TableIndexVarNode::CreateIntermediate(IntermediateCode* code, Symbol* symbol) {
  Symbol* table = TranslateNode(mpTable, code);
  if (!table) table = code->GetNil();
  // mNumRets decides the direction: nonzero loads the element into a new temporary, zero stores
  // the symbol passed in by the assignment.
  if (mNumRets) {
    Symbol* result = code->GetNewTemp();
    if (mpKey) {
      Symbol* key = TranslateNode(mpKey, code);
      Emit(code, IOP_GETINDEX, table, key ? key : code->GetNil(), result);
    } else {
      Emit(code, IOP_GETFIELD, table, mpField, result);
    }
    return result;
  }
  // When the caller hands over no symbol, nil is stored in the element.
  Symbol* value = symbol ? symbol : code->GetNil();
  if (mpKey) {
    Symbol* key = TranslateNode(mpKey, code);
    Emit(code, IOP_SETINDEX, table, key ? key : code->GetNil(), value);
  } else {
    Emit(code, IOP_SETFIELD, table, mpField, value);
  }
  return nullptr;
}

Symbol* NilExpNode::CreateIntermediate(IntermediateCode* code, Symbol*) { return code->GetNil(); }

Symbol* BoolExpNode::CreateIntermediate(IntermediateCode* code, Symbol*) { return code->GetBool(mValue); }

// Constants cost no instruction; their symbol is used directly as an operand.
Symbol* ConstExpNode::CreateIntermediate(IntermediateCode*, Symbol*) { return mpConstant; }

Symbol* NewTableExpNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  // The table's temporary is taken before the entries are translated, so temporaries needed by
  // their values come after it and the table stays valid until it is returned. A null entry list
  // leaves the new table empty.
  Symbol* table = code->GetNewTemp();
  Emit(code, IOP_NEWTABLE, table);
  TranslateNode(mpEntries, code, table);
  return table;
}

Symbol* NotExpNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  Symbol* value = TranslateNode(mpOperand, code);
  Symbol* result = code->GetNewTemp();
  Emit(code, IOP_NOT, value ? value : code->GetNil(), result);
  return result;
}

// Both operands are always evaluated, left first; AND and OR give booleans.
Symbol* BinaryOpExpNode::Translate(IntermediateCode* code, int kind) {
  // For a + b * 2 the left side gives the symbol a without any code, the right side multiplies
  // into a first temporary, and the sum goes into a second one.
  Symbol* left = TranslateNode(mpLeft, code);
  Symbol* right = TranslateNode(mpRight, code);
  Symbol* result = code->GetNewTemp();
  Emit(code, kind, left ? left : code->GetNil(), right ? right : code->GetNil(), result);
  return result;
}
