// Symbols of the script compiler and the per-script symbol table.
//
// Every name and value the compiler handles is a Symbol: source identifiers,
// literals, named constants, and the temporaries, argument slots and fixed
// constants of code generation. A script has one flat name space; whether a
// variable is local is decided per function when code is generated.
#pragma once
#include "core/types.h"

struct DynArray;
struct HashTab;

class Symbol {
 public:
  enum Kind {
    kVariable = 0,  // an identifier of the source (global, parameter, local, function name)
    kNil = 1,
    kBoolean = 2,
    kNumber = 3,
    kString = 4,
    kUserdata = 5,
    kTemporary = 6,
    kArgument = 7,
  };

  // Copies the name. When the copy cannot be allocated GetName() is null and the
  // symbol must be deleted unused.
  Symbol(int kind, const char* name, int line);
  ~Symbol();
  Symbol(const Symbol&) = delete;
  Symbol& operator=(const Symbol&) = delete;

  // Replaces the text of a string symbol by a copy; 0 when it cannot be allocated
  // (the symbol then holds no text).
  int SetStringValue(const char* text);

  // A variable without register and without constant link: reached by the CRC of its name.
  bool IsGlobalVar() const { return mKind == kVariable && mRegister < 0 && !mpConstant; }

  const char* GetName() const { return mpName; }
  int GetKind() const { return mKind; }
  int GetLine() const { return mLine; }

  f32 GetFloat() const { return mValue.f; }
  void SetFloat(f32 v) { mValue.f = v; }
  // Userdata value, or a boolean's 1 or 0.
  u32 GetValue() const { return mValue.u; }
  void SetValue(u32 v) { mValue.u = v; }
  // The text of a string symbol (null for every other kind).
  const char* GetString() const { return mKind == kString ? mValue.s : nullptr; }

  // Named constants: the literal this variable stands for.
  Symbol* GetConstant() const { return mpConstant; }
  void SetConstant(Symbol* literal) { mpConstant = literal; }

  // Frame register given by code generation, -1 when none.
  int GetRegister() const { return mRegister; }
  void SetRegister(int r) { mRegister = r; }

 private:
  char* mpName;
  union {
    f32 f;
    u32 u;
    char* s;  // owned
  } mValue;
  int mKind;
  int mLine;
  Symbol* mpConstant;
  int mRegister;
};

// The symbols of one script, found by the CRC of their name (case-sensitive). The
// table owns its symbols.
class SymbolTable {
 public:
  SymbolTable() = default;
  ~SymbolTable() { Flush(); }
  SymbolTable(const SymbolTable&) = delete;
  SymbolTable& operator=(const SymbolTable&) = delete;

  // Enters the symbol under the CRC of its name; a symbol already under that CRC is
  // replaced for lookups but stays owned by the table (syntax-tree nodes may still
  // point at it). Returns 0 when memory ran out: the symbol was not taken.
  int Add(Symbol* symbol);
  Symbol* Get(const char* name) const;
  Symbol* Get(u32 crc) const;
  // Deletes every symbol; the table can be used again.
  void Flush();

 private:
  static constexpr u32 kBuckets = 251;
  static void DeleteEntry(HashTab* table, u32 key, void* value, void* user);

  HashTab* mpTable = nullptr;
  DynArray* mpReplaced = nullptr;  // symbols no longer reachable by name
};
