// Back end of the script compiler: intermediate code and word-code generation.
//
// The syntax tree appends intermediate instructions (IntOpcode) to one
// IntermediateFunction per script function inside an IntermediateCode. Compile()
// then gives every function a frame of registers and turns each instruction into
// the word code the virtual machine runs.
//
// Frame of a compiled function (P parameters, L locals, F registers in all):
//   0 .. P-1       the parameters, in declaration order
//   P .. P+L-1     the locals, in the order the parser collected them
//   P+L .. F-1     the temporaries the function uses, in order of first use
//   F .. F+2       scratch registers for loading globals and constants
//   F+3 .. F+18    the argument slots 0 to 15 of outgoing calls
//
// Limits of the word code (8-bit registers, signed 8-bit result registers, signed
// 16-bit conditional jump targets, the emission buffer, 512 temporaries per
// statement, 16 argument slots) are compile errors: a console line names the
// function and the script is not compiled.
#pragma once
#include "core/types.h"
#include "script/vm.h"

struct DynArray;
class Symbol;

enum IntOpKind {
  IOP_MOVE = 0,       // s1 source, s2 destination
  IOP_ADD = 1,        // s1, s2 operands, s3 result
  IOP_SUB = 2,        //
  IOP_MUL = 3,        //
  IOP_DIV = 4,        //
  IOP_CONCAT = 5,     //
  IOP_NOT = 6,        // s1 operand, s2 result
  IOP_EQ = 7,         // s1, s2 operands, s3 result
  IOP_NE = 8,         //
  IOP_LT = 9,         //
  IOP_GT = 10,        //
  IOP_AND = 11,       //
  IOP_OR = 12,        //
  IOP_NEWTABLE = 13,  // s1 result
  IOP_GETFIELD = 14,  // s1 table, s2 field name, s3 result
  IOP_SETFIELD = 15,  // s1 table, s2 field name, s3 value
  IOP_GETINDEX = 16,  // s1 table, s2 key, s3 result
  IOP_SETINDEX = 17,  // s1 table, s2 key, s3 value
  IOP_FOREACH = 18,   // s1 iterator, s2 table, s3 variable
  IOP_FORNEXT = 19,   // s1 iterator, s2 variable
  IOP_JMP = 20,       // target
  IOP_JMPIF = 21,     // s1 condition, target
  IOP_JMPIFNOT = 22,  // s1 condition, target
  IOP_CALL = 23,      // integer argument count, s1 function, s2 base argument slot, s3 result
  IOP_RETURN = 24,    // s1 value or null
  IOP_LINE = 25,      // integer line
  IOP_LABEL = 26,     // a position; no words
  IOP_NUM_KINDS = 27,
};

// One intermediate instruction.
class IntOpcode {
 public:
  IntOpcode(int kind, Symbol* s1, Symbol* s2, Symbol* s3);
  IntOpcode(int kind, int integer, Symbol* s1, Symbol* s2, Symbol* s3);
  // Jumps.
  IntOpcode(int kind, IntOpcode* target, Symbol* s1);
  IntOpcode(const IntOpcode&) = delete;
  IntOpcode& operator=(const IntOpcode&) = delete;

  // Why an instruction could not be written.
  enum Failure {
    kFitsNot = 1,     // the words do not fit the room given
    kFieldRange = 2,  // a register, jump target or line does not fit its field
    kNoScratch = 3,   // more than three operands needed loading
  };

  // Writes the instruction's words, with the loads and stores its operands need,
  // at out (room words available); scratchBase is the first scratch register F.
  // Returns the number of words (0 for a label and for unknown kinds), or -1 with
  // GetFailure() telling why.
  int Compile(int* out, int room, int scratchBase);
  int GetFailure() const { return mFailure; }
  // The value that did not fit its field (kFieldRange).
  int GetFailureValue() const { return mFailureValue; }

  IntOpcode* next = nullptr;
  int kind;
  Symbol* s1 = nullptr;
  Symbol* s2 = nullptr;
  Symbol* s3 = nullptr;
  int integer = 0;
  IntOpcode* target = nullptr;
  int wordOffset = 0;  // where the words start in the function's code

 private:
  void Put(u32 word);
  void Fail(int why, int value);
  u32 FieldX(s32 x);
  u32 FieldReg(int r);  // an 8-bit unsigned register field (A, B)
  u32 FieldC(int r);    // the signed 8-bit C field
  u32 FieldH(s32 h);    // the signed 16-bit H field
  int GetSymbolAsIndex(Symbol* s);
  void GetSymbolToIndex(Symbol* s, int r);
  int SetSymbolBegin(Symbol* s);
  void SetSymbolEnd(Symbol* s, int r);
  void Binary(u32 op);

  // Emission state.
  int* mpOut = nullptr;
  int mRoom = 0;
  int mWords = 0;
  int mScratch = 0;
  int mScratchEnd = 0;
  int mFailure = 0;
  int mFailureValue = 0;
};

// One script function: its frame symbols, its instructions and, once compiled,
// its word code.
class IntermediateFunction {
 public:
  // The longest code of one function, in words.
  static constexpr int kMaxWords = 11264;

  // params and locals: arrays of Symbol pointers (null for none). IsValid() is
  // false when memory ran out.
  IntermediateFunction(Symbol* name, DynArray* params, DynArray* locals);
  ~IntermediateFunction();
  IntermediateFunction(const IntermediateFunction&) = delete;
  IntermediateFunction& operator=(const IntermediateFunction&) = delete;
  bool IsValid() const { return mpSymbols != nullptr; }

  void Append(IntOpcode* op);

  const char* GetName() const;
  Symbol* GetNameSymbol() const { return mpName; }
  int GetNumParams() const { return mNumParams; }
  int GetNumLocals() const { return mNumLocals; }
  int GetFrameSize() const { return mFrameSize; }
  int GetNumWords() const { return mNumWords; }
  // The word code, one instruction or operand word per element in host order; a
  // string's bytes read big-endian, as the console stores them.
  const int* GetCode() const { return mpCode; }
  IntOpcode* GetFirst() const { return mpFirst; }

  // Gives the frame symbols, then the temporaries, their registers; returns F.
  int AllocateStack();
  // Sets to nil, when the function starts, every local the code may read before
  // it stores into it.
  int ClearLocals(Symbol* nilSymbol);
  // Emits the word code in two passes; 0 (after a console line) when a limit of
  // the word code is broken or memory ran out.
  int Compile();
  // Takes the registers of the frame symbols and the temporaries back.
  void ReleaseStack();

 private:
  Symbol* Frame(int i) const;
  int Emit(int* buffer, bool first);

  Symbol* mpName;
  int mNumParams;
  int mNumLocals;
  s32 mFrameSize = 0;
  DynArray* mpSymbols;  // of Symbol*: the parameters, then the locals
  IntOpcode* mpFirst = nullptr;
  IntOpcode* mpLast = nullptr;
  int mNumWords = 0;
  int* mpCode = nullptr;
};

// The intermediate code of one script: its finished functions and the symbols of
// code generation.
class IntermediateCode {
 public:
  static constexpr int kNumTemps = 512;
  static constexpr int kNumParams = 16;

  IntermediateCode();
  ~IntermediateCode();
  IntermediateCode(const IntermediateCode&) = delete;
  IntermediateCode& operator=(const IntermediateCode&) = delete;

  // Opens a function whose frame holds the parameters, then the locals.
  void StartFunction(Symbol* name, DynArray* params, DynArray* locals);
  // Closes the current function into the list of finished functions.
  void EndFunction();
  // Temporaries start again from the first one.
  void StartStatement() { mTempCounter = 0; }
  // Appends to the current function (taking the instruction); a call resets the
  // argument counter. A null instruction (no memory) is a compile error.
  void Add(IntOpcode* op);
  // A label to place later with Add; null (a compile error) when memory ran out.
  IntOpcode* NewLabel();

  Symbol* GetNewTemp();
  Symbol* GetNewParam();
  Symbol* GetCurrentParam();
  int GetParamCounter() const { return mParamCounter; }
  void SetParamCounter(int n) { mParamCounter = n; }

  Symbol* GetNil() const { return mpNil; }
  Symbol* GetBool(int value) const { return value ? mpTrue : mpFalse; }
  // The number 1.0.
  Symbol* GetOne() const { return mpOne; }

  int GetNumFunctions() const;
  IntermediateFunction* GetFunction(int i) const;

  // Leaves the code as translated.
  void Optimize();
  // Registers, word code and release, function by function; 0 when a function
  // breaks a limit or translation failed.
  int Compile();

  // A compile error: a console line, and the script is not compiled.
  void Error(const char* format, ...) OS_PRINTF_LIKE(2, 3);
  bool HasError() const { return mError; }

 private:
  void ReleaseTemps();

  DynArray* mpFunctions;  // of IntermediateFunction*, owned
  IntermediateFunction* mpCurrent = nullptr;
  int mTempCounter = 0;
  int mParamCounter = 0;
  int mLine = -1;  // of the statement being translated, for messages
  bool mError = false;
  Symbol* mapTemps[kNumTemps] = {};
  Symbol* mapParams[kNumParams] = {};
  Symbol* mpNil = nullptr;
  Symbol* mpTrue = nullptr;
  Symbol* mpFalse = nullptr;
  Symbol* mpOne = nullptr;
};

// Receives one compiled function: its name and a new script function object (a
// temporary of the virtual machine, held by nothing yet).
typedef void (*ScriptFunctionSink)(const char* name, VM::VMObject* fn, void* user);

// Compiles a script's source text (lexer, parser, translation and word code) and
// makes a script function object of every function in it, tagged with the script's
// name CRC, handed to sink in source order. Returns 1 on success; 0 when the text
// does not parse, breaks a limit of the word code, or the machine has no room for
// the functions; sink is then never called. The compiler's global state (symbol
// table, syntax tree, line and name counters) is reset first and flushed after.
int Script_Compile(const char* data, int size, u32 script, ScriptFunctionSink sink, void* user);

// The compiler without the virtual machine: runs it over a source text and hands the
// compiled code to sink, whose result it returns; 0 (sink not called) when the text
// does not compile. The compiler's global state is reset first and flushed after.
typedef int (*CompiledCodeSink)(const IntermediateCode& code, void* user);
int Script_CompileCode(const char* data, int size, CompiledCodeSink sink, void* user);

// The line of the last compile's first syntax error (where the parser stopped or
// began its recovery), or 0 when the text parsed.
int Script_ErrorLine();

// Puts the compiler's global state back to the start of a compile: line 1, name
// counters 0, no symbols, no syntax tree, no parse error.
void Script_ResetCompiler();
