// Syntax tree of a script: built bottom-up by the parser, translated once into
// intermediate code, then flushed. Nodes point at symbols of the symbol table but
// never own them.
//
// Ownership: a node deletes the child nodes it owns. A method call's object node
// belongs to the call's function expression (the field lookup on that object), so
// the call only refers to it. Nodes that take children (constructors, AddNode)
// take them whole: after the call the node owns them.
#pragma once
#include "core/types.h"
#include "script/intermediate.h"

struct DynArray;
class Symbol;

class SyntaxTreeNode {
 public:
  SyntaxTreeNode() = default;
  virtual ~SyntaxTreeNode() = default;
  SyntaxTreeNode(const SyntaxTreeNode&) = delete;
  SyntaxTreeNode& operator=(const SyntaxTreeNode&) = delete;

  // Debugging dump on the console, one line per heading, label or symbol.
  virtual void Print(const char* indent) { (void)indent; }
  // Appends the node's instructions to the current function of code and returns
  // the symbol holding its value (null when it has none).
  virtual Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) {
    (void)code;
    (void)symbol;
    return nullptr;
  }
  // List nodes: appends a child (a null child is ignored). Returns 0 when the child
  // could not be stored; the caller then still owns it.
  virtual int AddNode(SyntaxTreeNode* node) {
    (void)node;
    return 0;
  }
  // Parameter lists: appends a symbol; 0 when memory ran out.
  virtual int AddSymbol(Symbol* symbol) {
    (void)symbol;
    return 0;
  }
  virtual DynArray* GetSymbolArray() { return nullptr; }
  // Variables and calls: 1 when the node's value is read, 0 (default) when written.
  virtual void SetNumRets(int n) { (void)n; }
  virtual int GetNumNodes() { return 0; }
  // Functions: takes a copy of the first count local symbols; 0 when memory ran out.
  virtual int SetLocals(int count, Symbol** symbols) {
    (void)count;
    (void)symbols;
    return 0;
  }

  int GetLine() const { return mLine; }
  void SetLine(int line) { mLine = line; }
  // Height of the subtree below and including this node (a leaf is 1).
  int GetDepth() const { return mDepth; }

 protected:
  static int DepthOf(const SyntaxTreeNode* n) { return n ? n->mDepth : 0; }
  void Above(const SyntaxTreeNode* child) {
    if (DepthOf(child) >= mDepth) mDepth = DepthOf(child) + 1;
  }

  s32 mLine = -1;
  int mDepth = 1;
};

// The owner of one tree.
class SyntaxTree {
 public:
  SyntaxTree() = default;
  ~SyntaxTree() { Flush(); }
  SyntaxTree(const SyntaxTree&) = delete;
  SyntaxTree& operator=(const SyntaxTree&) = delete;

  void SetRootNode(SyntaxTreeNode* node) { mpRoot = node; }
  SyntaxTreeNode* GetRootNode() const { return mpRoot; }
  void CreateIntermediate(IntermediateCode* code) {
    if (mpRoot) mpRoot->CreateIntermediate(code, nullptr);
  }
  void Flush();

 private:
  SyntaxTreeNode* mpRoot = nullptr;
};

// ---- Lists -------------------------------------------------------------------

class NodeListNode : public SyntaxTreeNode {
 public:
  NodeListNode();
  ~NodeListNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;
  int AddNode(SyntaxTreeNode* node) override;
  int GetNumNodes() override;
  SyntaxTreeNode* GetNode(int i) const;

 protected:
  void PrintNodes(const char* indent);
  DynArray* mpNodes;  // of SyntaxTreeNode*, owned; null only when memory ran out
};

class ProgramNode : public NodeListNode {
 public:
  void Print(const char* indent) override;
};

class StatementListNode : public NodeListNode {
 public:
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;
};

class ExpListNode : public NodeListNode {
 public:
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;
};

class TableInitListNode : public NodeListNode {
 public:
  void Print(const char* indent) override;
};

class CaseBlockListNode : public NodeListNode {};

// ---- Functions ---------------------------------------------------------------

class ParamListNode : public SyntaxTreeNode {
 public:
  ParamListNode();
  ~ParamListNode() override;
  void Print(const char* indent) override;
  int AddSymbol(Symbol* symbol) override;
  DynArray* GetSymbolArray() override { return mpSymbols; }

 private:
  DynArray* mpSymbols;  // of Symbol*
};

class FunctionNode : public SyntaxTreeNode {
 public:
  FunctionNode(Symbol* name, SyntaxTreeNode* params, SyntaxTreeNode* body);
  ~FunctionNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;
  int SetLocals(int count, Symbol** symbols) override;

  Symbol* GetName() const { return mpName; }
  SyntaxTreeNode* GetParams() const { return mpParams; }
  SyntaxTreeNode* GetBody() const { return mpBody; }
  DynArray* GetLocals() const { return mpLocals; }

 private:
  Symbol* mpName;
  SyntaxTreeNode* mpParams;  // ParamListNode
  SyntaxTreeNode* mpBody;    // StatementListNode
  DynArray* mpLocals;        // of Symbol*
};

// ---- Statements --------------------------------------------------------------

class TableInitNode : public SyntaxTreeNode {
 public:
  TableInitNode(Symbol* field, SyntaxTreeNode* value);
  ~TableInitNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;
  Symbol* GetField() const { return mpField; }
  SyntaxTreeNode* GetValue() const { return mpValue; }

 private:
  Symbol* mpField;
  SyntaxTreeNode* mpValue;
};

class AssignStatementNode : public SyntaxTreeNode {
 public:
  AssignStatementNode(SyntaxTreeNode* dest, SyntaxTreeNode* src);
  ~AssignStatementNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;
  SyntaxTreeNode* GetDest() const { return mpDest; }
  SyntaxTreeNode* GetSrc() const { return mpSrc; }

 private:
  SyntaxTreeNode* mpDest;
  SyntaxTreeNode* mpSrc;
};

class IfStatementNode : public SyntaxTreeNode {
 public:
  // elsePart: a statement list, a nested IfStatementNode (elseif) or null.
  IfStatementNode(SyntaxTreeNode* cond, SyntaxTreeNode* thenList, SyntaxTreeNode* elsePart);
  ~IfStatementNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;
  SyntaxTreeNode* GetCond() const { return mpCond; }
  SyntaxTreeNode* GetThen() const { return mpThen; }
  SyntaxTreeNode* GetElse() const { return mpElse; }

 private:
  SyntaxTreeNode* mpCond;
  SyntaxTreeNode* mpThen;
  SyntaxTreeNode* mpElse;
};

class WhileStatementNode : public SyntaxTreeNode {
 public:
  WhileStatementNode(SyntaxTreeNode* cond, SyntaxTreeNode* body);
  ~WhileStatementNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;
  SyntaxTreeNode* GetCond() const { return mpCond; }
  SyntaxTreeNode* GetBody() const { return mpBody; }

 private:
  SyntaxTreeNode* mpCond;
  SyntaxTreeNode* mpBody;
};

class RepeatStatementNode : public SyntaxTreeNode {
 public:
  RepeatStatementNode(SyntaxTreeNode* body, SyntaxTreeNode* cond);
  ~RepeatStatementNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;
  SyntaxTreeNode* GetBody() const { return mpBody; }
  SyntaxTreeNode* GetCond() const { return mpCond; }

 private:
  SyntaxTreeNode* mpBody;
  SyntaxTreeNode* mpCond;
};

class ForStatementNode : public SyntaxTreeNode {
 public:
  ForStatementNode(Symbol* index, Symbol* maxIndex, SyntaxTreeNode* start, SyntaxTreeNode* end, SyntaxTreeNode* body);
  ~ForStatementNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;
  Symbol* GetIndex() const { return mpIndex; }
  Symbol* GetMaxIndex() const { return mpMaxIndex; }
  SyntaxTreeNode* GetStart() const { return mpStart; }
  SyntaxTreeNode* GetEnd() const { return mpEnd; }
  SyntaxTreeNode* GetBody() const { return mpBody; }

 private:
  Symbol* mpIndex;
  Symbol* mpMaxIndex;  // hidden local holding the bound
  SyntaxTreeNode* mpStart;
  SyntaxTreeNode* mpEnd;
  SyntaxTreeNode* mpBody;
};

class ForEachStatementNode : public SyntaxTreeNode {
 public:
  ForEachStatementNode(Symbol* var, Symbol* iterator, SyntaxTreeNode* table, SyntaxTreeNode* body);
  ~ForEachStatementNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;
  Symbol* GetVar() const { return mpVar; }
  Symbol* GetIterator() const { return mpIterator; }
  SyntaxTreeNode* GetTable() const { return mpTable; }
  SyntaxTreeNode* GetBody() const { return mpBody; }

 private:
  Symbol* mpVar;
  Symbol* mpIterator;  // hidden local
  SyntaxTreeNode* mpTable;
  SyntaxTreeNode* mpBody;
};

class SwitchStatementNode : public SyntaxTreeNode {
 public:
  SwitchStatementNode(SyntaxTreeNode* exp, SyntaxTreeNode* cases, Symbol* value);
  ~SwitchStatementNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;
  SyntaxTreeNode* GetExp() const { return mpExp; }
  SyntaxTreeNode* GetCases() const { return mpCases; }
  Symbol* GetValue() const { return mpValue; }

 private:
  SyntaxTreeNode* mpExp;
  SyntaxTreeNode* mpCases;  // CaseBlockListNode
  Symbol* mpValue;          // hidden local holding the switch value
};

class CaseBlockNode : public SyntaxTreeNode {
 public:
  CaseBlockNode(SyntaxTreeNode* value, SyntaxTreeNode* statements);
  ~CaseBlockNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;
  SyntaxTreeNode* GetValue() const { return mpValue; }
  SyntaxTreeNode* GetStatements() const { return mpStatements; }

 private:
  SyntaxTreeNode* mpValue;
  SyntaxTreeNode* mpStatements;
};

class ReturnStatementNode : public SyntaxTreeNode {
 public:
  explicit ReturnStatementNode(SyntaxTreeNode* exp);
  ~ReturnStatementNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;
  SyntaxTreeNode* GetExp() const { return mpExp; }

 private:
  SyntaxTreeNode* mpExp;  // null for a bare return
};

// ---- Calls and variables -----------------------------------------------------

class FunctionCallNode : public SyntaxTreeNode {
 public:
  FunctionCallNode(SyntaxTreeNode* function, SyntaxTreeNode* args);
  ~FunctionCallNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;
  void SetNumRets(int n) override { mNumRets = n; }
  // A method call's object: a node owned by the function expression.
  void SetObject(SyntaxTreeNode* object) { mpObject = object; }

  SyntaxTreeNode* GetFunction() const { return mpFunction; }
  SyntaxTreeNode* GetObject() const { return mpObject; }
  SyntaxTreeNode* GetArgs() const { return mpArgs; }
  int GetNumRets() const { return mNumRets; }

 private:
  SyntaxTreeNode* mpFunction;
  SyntaxTreeNode* mpObject = nullptr;  // not owned
  SyntaxTreeNode* mpArgs;              // ExpListNode
  int mNumRets = 0;
};

class IdentifierVarNode : public SyntaxTreeNode {
 public:
  explicit IdentifierVarNode(Symbol* symbol) : mpSymbol(symbol) {}
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;
  void SetNumRets(int n) override { mNumRets = n; }
  Symbol* GetSymbol() const { return mpSymbol; }
  int GetNumRets() const { return mNumRets; }

 private:
  Symbol* mpSymbol;
  int mNumRets = 0;
};

class TableIndexVarNode : public SyntaxTreeNode {
 public:
  TableIndexVarNode(SyntaxTreeNode* table, Symbol* field);
  TableIndexVarNode(SyntaxTreeNode* table, SyntaxTreeNode* key);
  ~TableIndexVarNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;
  void SetNumRets(int n) override { mNumRets = n; }

  SyntaxTreeNode* GetTable() const { return mpTable; }
  SyntaxTreeNode* GetKey() const { return mpKey; }
  Symbol* GetField() const { return mpField; }
  int GetNumRets() const { return mNumRets; }

 private:
  SyntaxTreeNode* mpTable;
  SyntaxTreeNode* mpKey;  // null when a field name is given
  Symbol* mpField;        // null when a key expression is given
  int mNumRets = 0;
};

// ---- Expressions -------------------------------------------------------------

class NilExpNode : public SyntaxTreeNode {
 public:
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;
};

class BoolExpNode : public SyntaxTreeNode {
 public:
  explicit BoolExpNode(int value) : mValue(value) {}
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;
  int GetValue() const { return mValue; }

 private:
  int mValue;
};

// A literal: its constant symbol.
class ConstExpNode : public SyntaxTreeNode {
 public:
  explicit ConstExpNode(Symbol* constant) : mpConstant(constant) {}
  // A literal emits nothing: the instruction that uses it loads the constant.
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;
  Symbol* GetConstant() const { return mpConstant; }

 protected:
  Symbol* mpConstant;
};

class FloatExpNode : public ConstExpNode {
 public:
  using ConstExpNode::ConstExpNode;
  void Print(const char* indent) override;
};

class StringExpNode : public ConstExpNode {
 public:
  using ConstExpNode::ConstExpNode;
  void Print(const char* indent) override;
};

class UserdataExpNode : public ConstExpNode {
 public:
  using ConstExpNode::ConstExpNode;
  void Print(const char* indent) override;
};

class NewTableExpNode : public SyntaxTreeNode {
 public:
  explicit NewTableExpNode(SyntaxTreeNode* entries);
  ~NewTableExpNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;
  SyntaxTreeNode* GetEntries() const { return mpEntries; }

 private:
  SyntaxTreeNode* mpEntries;  // TableInitListNode
};

class NotExpNode : public SyntaxTreeNode {
 public:
  explicit NotExpNode(SyntaxTreeNode* operand);
  ~NotExpNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;
  SyntaxTreeNode* GetOperand() const { return mpOperand; }

 private:
  SyntaxTreeNode* mpOperand;
};

class BinaryOpExpNode : public SyntaxTreeNode {
 public:
  BinaryOpExpNode(SyntaxTreeNode* left, SyntaxTreeNode* right);
  ~BinaryOpExpNode() override;
  void Print(const char* indent) override;
  SyntaxTreeNode* GetLeft() const { return mpLeft; }
  SyntaxTreeNode* GetRight() const { return mpRight; }

 protected:
  // The dump's heading of the operator.
  virtual const char* Heading() const = 0;
  // Left operand, right operand, then the instruction kind into a new temporary.
  Symbol* Translate(IntermediateCode* code, int kind);
  SyntaxTreeNode* mpLeft;
  SyntaxTreeNode* mpRight;
};

#define SCRIPT_BINARY_NODE(Name, Text, Kind)                                                               \
  class Name : public BinaryOpExpNode {                                                                    \
   public:                                                                                                 \
    using BinaryOpExpNode::BinaryOpExpNode;                                                                \
    Symbol* CreateIntermediate(IntermediateCode* code, Symbol*) override { return Translate(code, Kind); } \
                                                                                                           \
   protected:                                                                                              \
    const char* Heading() const override { return Text; }                                                  \
  };

SCRIPT_BINARY_NODE(AddExpNode, "Add expression", IOP_ADD)
SCRIPT_BINARY_NODE(SubExpNode, "Sub expression", IOP_SUB)
SCRIPT_BINARY_NODE(MultExpNode, "Mult expression", IOP_MUL)
SCRIPT_BINARY_NODE(DivideExpNode, "Divide expression", IOP_DIV)
SCRIPT_BINARY_NODE(ConcatExpNode, "Concatenate expression", IOP_CONCAT)
SCRIPT_BINARY_NODE(EqualExpNode, "Equal expression", IOP_EQ)
SCRIPT_BINARY_NODE(NotEqualExpNode, "Not Equal expression", IOP_NE)
SCRIPT_BINARY_NODE(LessExpNode, "Less expression", IOP_LT)
SCRIPT_BINARY_NODE(GreaterExpNode, "Greater expression", IOP_GT)
SCRIPT_BINARY_NODE(AndExpNode, "And expression", IOP_AND)
SCRIPT_BINARY_NODE(OrExpNode, "Or expression", IOP_OR)

#undef SCRIPT_BINARY_NODE
