/*
 * Holds the script compiler's symbols and finds them by the CRC of their name. A symbol owns
 * copies of its name and string text, and the table owns the symbols it accepts. Add moves a
 * displaced symbol to mpReplaced and Flush deletes both groups, so pointers to symbols are good
 * only until the flush.
 */
#include "script/symboltable.h"

#include <cstring>
#include <new>

#include "core/crc32.h"
#include "core/dynarray.h"
#include "core/qorncrc32.h"
#include "core/qornhash.h"
#include "core/reversecrc32mgr.h"

namespace {

char* CopyText(const char* text) {
  const size_t n = std::strlen(text) + 1;
  char* copy = new (std::nothrow) char[n];
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

}  // namespace

Symbol::Symbol(int kind, const char* name, int line)
    : mpName(CopyText(name ? name : "")), mKind(kind), mLine(line), mpConstant(nullptr), mRegister(-1) {
  mValue.s = nullptr;
}

Symbol::~Symbol() {
  delete[] mpName;
  if (mKind == kString) delete[] mValue.s;
}

int Symbol::SetStringValue(const char* text) {
  if (mKind != kString) return 0;
  delete[] mValue.s;
  mValue.s = CopyText(text ? text : "");
  return mValue.s != nullptr;
}

int SymbolTable::Add(Symbol* symbol) {
  if (!symbol || !symbol->GetName()) return 0;
  if (!mpTable) {
    mpTable = HashTab_New(kBuckets);
    if (!mpTable) return 0;
  }
  const u32 crc = Str_Crc32(symbol->GetName());
  Symbol* old = static_cast<Symbol*>(HashTab_Find(mpTable, crc));
  // Entering the same symbol twice changes nothing; otherwise it would sit in both the table and
  // mpReplaced, and Flush would delete it twice.
  if (old == symbol) return 1;
  if (old) {
    // The table keeps one symbol per CRC; the one it replaces lives on until the
    // flush, since nodes of the syntax tree may still refer to it.
    if (!mpReplaced) mpReplaced = DynArray_New(sizeof(Symbol*));
    if (!mpReplaced || !DynArray_Add(mpReplaced, &old)) return 0;
  }
  HashTab_Insert(mpTable, crc, symbol);
  // A second lookup shows whether the insert worked. On failure the entry just appended to
  // mpReplaced is taken off again, so that list names only symbols that were displaced.
  if (HashTab_Find(mpTable, crc) != symbol) {
    if (old) DynArray_Remove(mpReplaced, DynArray_NumElements(mpReplaced) - 1);
    return 0;
  }
  Corvanth::ReverseCrc32Mgr::Instance()->Add(Corvanth::Crc32::FromValue(crc), symbol->GetName());
  return 1;
}

Symbol* SymbolTable::Get(const char* name) const { return Get(Str_Crc32(name)); }

Symbol* SymbolTable::Get(u32 crc) const {
  if (!mpTable) return nullptr;
  return static_cast<Symbol*>(HashTab_Find(mpTable, crc));
}

void SymbolTable::DeleteEntry(HashTab*, u32, void* value, void*) { delete static_cast<Symbol*>(value); }

void SymbolTable::Flush() {
  if (mpTable) {
    HashTab_Call(mpTable, DeleteEntry, nullptr);
    HashTab_Delete(mpTable);
    mpTable = nullptr;
  }
  if (mpReplaced) {
    for (int i = 0; i < DynArray_NumElements(mpReplaced); ++i)
      delete *static_cast<Symbol**>(DynArray_Element(mpReplaced, i));
    DynArray_Delete(mpReplaced);
    mpReplaced = nullptr;
  }
}
