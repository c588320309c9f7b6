// The decoded copy of a script function's code that the interpreter runs, and the
// decoder that makes it (vmdecode.cpp).
#pragma once
#include "script/vminternal.h"
#include "script/vmops.h"

namespace vmi {

// ---- Decoded code ----------------------------------------------------------------------
//
// Once a function's code has passed the check, the machine runs it from a decoded copy
// of its own in host memory: one 24-byte entry per instruction of the code, with its
// fields taken apart, its operand words at hand and jump targets turned into distances in
// the copy. Words that do nothing (NOP and the numbers above 35) are left out, and so is
// every LINE whose line no call can see (see MarkLines); a jump onto a word left out
// lands on the next instruction kept. Common sequences run as one instruction: the first
// instruction of the sequence gets an opcode of its own (see vmops.h, which lists them
// all) whose handler does the work of the whole sequence, while the others keep their own
// entries, so a jump onto any of them still runs it alone. Where a value a fused
// instruction stores is dead, its lean form leaves the store out (see vmdecode.cpp, Dead
// stores).

struct Ins {
  const void* handler;  // where the interpreter runs the instruction
  u8 op;                // its opcode (see vmops.h)
  // CALL: the argument count. Fused tests: 1 when the jump is taken on a true result,
  // 0 on a false one. OP_FORLOOP: the test's result register.
  u8 n;
  // The register fields (CALL: c is 1 when k2 holds the line; GETFIELD and SETFIELD:
  // c is the shift of the key's bit, see KeyBit).
  s16 a, b, c;
  // COPYGLOBAL: the second name. CALL: the line of the statement. GETFIELD, SETFIELD:
  // where the field lay last, for the instruction's form (see ChooseForm). Loads of a
  // nil, a boolean, a number or userdata: the value's type word, so k2 and k together
  // are the value as the frame holds it (see ConstantOf).
  u32 k2;
  // The operand word, a name, a key; for jumps, the distance in bytes from this
  // instruction to the one the jump goes to.
  u32 k;
};
static_assert(sizeof(Ins) == 24);

// The value a load of a constant (LOADNIL, LOADBOOL, LOADNUM, LOADUDATA) writes.
inline u64 ConstantOf(const Ins* x) {
  u64 v;
  __builtin_memcpy(&v, &x->k2, 8);
  return v;
}
static_assert(offsetof(Ins, k) == offsetof(Ins, k2) + 4);

constexpr u32 kNoCache = ~0u;

// Bits of Ins::n of a test: the jump is taken on a true result (fused tests and jumps);
// operand A or B is the number at hand (see ChainArithmetic).
constexpr u8 kJumpOnTrue = 1;
constexpr u8 kCarryA = 2;
constexpr u8 kCarryB = 4;
constexpr u8 kKeepA = 8;  // a test that falls through leaves operand A at hand
// Bit of Ins::n of an arithmetic moved on to a local and followed by a JMP: the jump
// keeps the result at hand (bit 0: the JMP follows).
constexpr u8 kJumpKeeps = 2;
// Bit of Ins::n of a SETINDEX or SETFIELD: the value stored is the number at hand.
constexpr u8 kValueAtHand = 16;
// Bit of Ins::n of a comparison fused with an AND or OR and its jump: where it falls
// through stands a MOVE, which it runs on its way.
constexpr u8 kMoveFollows = 32;

// The interpreter's handlers by opcode, and those of the lean forms (see vmops.h), which it
// hands out when it is run without a function (see VM::Create).
inline void* const* gHandlers = nullptr;
inline void* const* gLeanHandlers = nullptr;

// The decoded copy of a function's code, after what calls of it need to know.
struct Decoded {
  // The frame bases a call may give the function, its registers inside the stack: from
  // minBase on, `bases` of them (0: none).
  s32 minBase;
  u32 bases;
  s32 count;    // instructions of the copy
  s32 regHigh;  // the end of the registers the code touches (see VM::Function)
  Ins* Code() { return reinterpret_cast<Ins*>(this + 1); }
  // Per instruction of the copy, the source line of its statement (-1: unknown), for
  // error reports.
  s32* Lines() { return reinterpret_cast<s32*>(Code() + count); }
};
static_assert(sizeof(Decoded) % alignof(Ins) == 0);

// The decoded code of each script function object that passed the check, by object
// index; null for every other object.
inline Decoded* gDecoded[VM::kNumObjects];

// ---- Small steps of the handlers -------------------------------------------------------

// Writes the value of a load of a constant (see ConstantOf) into its register.
__attribute__((always_inline)) inline void StoreConstant(VM::VarType* frame, const Ins* x) {
  const u64 v = ConstantOf(x);
  __builtin_memcpy(&frame[x->a], &v, 8);
}

// The number a LOADNUM loads, in a vector register.
__attribute__((always_inline)) inline __m128 ConstantNumber(const Ins* x) { return _mm_castsi128_ps(_mm_cvtsi32_si128((int)x->k)); }

// A test's result as a boolean value, 0 or 1.
__attribute__((always_inline)) inline void StoreBool(VM::VarType* v, u32 b) {
  static constexpr u64 kBools[2] = {VM::TYPE_BOOLEAN, VM::TYPE_BOOLEAN | 1ull << 32};
  __builtin_memcpy(v, &kBools[b], 8);
}

// a < b and a > b of two numbers (the greater-than test is false for NaN on every compiler).
__attribute__((always_inline)) inline bool Below(__m128 a, __m128 b) { return _mm_comigt_ss(b, a); }
__attribute__((always_inline)) inline bool Above(__m128 a, __m128 b) { return _mm_comigt_ss(a, b); }

// ---- The forms of field instructions ---------------------------------------------------
//
// Each looks where the instruction found its field last (see Place in vminternal.h) and
// returns the field's value, or null when it is not there.

// kPlaceSlot: the table's own field in slot `place`, which its parent does not hide.
// (Unused slots hold kNoKey, which no instruction with this form looks for.)
inline VM::VarType* SlotField(u64 t, const Ins* ip) {
  const u64 i = TableIndexOf(t);
  if (i >= (u64)VM::kNumObjects) return nullptr;
  // The table's block, then its slot, from one address.
  char* const tb = reinterpret_cast<char*>(VM::maTables) + i * sizeof(VM::TableBlock);
  // (The slot widened first: one scaled address, not a product of its own.)
  const u64 s = ip->k2;
  static_assert(sizeof(VM::TableBlock) == 128);
  if (*reinterpret_cast<const u32*>(tb + offsetof(VM::TableBlock, keys) + s * 4) != ip->k ||
      !ParentLacks(reinterpret_cast<VM::TableBlock*>(tb), 1ull << ip->c))
    return nullptr;
  return reinterpret_cast<VM::VarType*>(tb + offsetof(VM::TableBlock, values) + s * 8);
}

// kPlaceSlots: an own field of a table that holds its fields itself, in whichever slot,
// or nil when it has no such field and no parent that might; for instructions that meet
// tables of more than one layout.
inline const VM::VarType* SlotsField(u64 t, const Ins* ip) {
  VM::TableBlock* tb = TableBlockOf(t);
  if (!tb || tb->mode != VM::kSlots || !ParentLacks(tb, 1ull << ip->c)) return nullptr;
  const u32 found = SlotsHolding(tb, ip->k);
  return found ? &tb->values[__builtin_ctz(found)] : &kNilValue;
}

// kPlaceParentSlot: slot `place & 0xFFFF` of the parent `place >> 16`.
inline VM::VarType* ParentSlotField(u64 t, const Ins* ip) {
  const VM::TableBlock* tb = TableBlockOf(t);
  if (!tb || tb->parent != ip->k2 >> 16) return nullptr;
  VM::TableBlock* pb = &VM::maTables[tb->parent];
  const u32 s = ip->k2 & 0xFFFF;
  return pb->keys[s] == ip->k ? &pb->values[s] : nullptr;
}

// kPlaceParentEntry: the entry `place & 0xFFFF` of the parent `place >> 16`.
inline VM::VarType* ParentEntryField(u64 t, const Ins* ip) {
  const VM::TableBlock* tb = TableBlockOf(t);
  if (!tb || tb->parent != ip->k2 >> 16) return nullptr;
  VM::TableEntry* e = Entry(ip->k2 & 0xFFFF);
  return e->table == tb->parent && e->key == ip->k ? &e->value : nullptr;
}

// kPlaceEntry: the entry `place & 0xFFFF` of the table `place >> 16`, which has no parent.
inline VM::VarType* EntryField(u64 t, const Ins* ip) {
  const u32 table = ip->k2 >> 16;
  if (TableIndexOf(t) != table || VM::maTables[table].parent != VM::kNoParent) return nullptr;
  VM::TableEntry* e = Entry(ip->k2 & 0xFFFF);
  return e->table == table && e->key == ip->k ? &e->value : nullptr;
}

// kPlaceAppend (SETFIELD): the table holds `place` fields in its slots, none of them the
// key, nor does its parent hold it, and there is room for a field more.
inline VM::TableBlock* AppendField(u64 t, const Ins* ip) {
  VM::TableBlock* tb = TableBlockOf(t);
  const u64 bit = 1ull << ip->c;
  if (!tb || tb->mode != VM::kSlots || tb->slots != ip->k2 || (tb->keyBits & bit) || !ParentLacks(tb, bit) ||
      !FieldRoom())
    return nullptr;
  return tb;
}

// Sets a field instruction's form from where it found its field (see FindField): the
// handler forms[kind], except that slotForm, when given, stands for forms[kPlaceSlot]. A
// GETFIELD that looked in one slot and missed looks in every slot from then on. The key
// kNoKey, which unused slots hold, is looked up the general way.
inline void ChooseForm(Ins* ip, u32 place, const void* const* forms, const void* slotForm = nullptr) {
  if (!gFast) return;
  const void* const slot = slotForm ? slotForm : forms[kPlaceSlot];
  u32 kind = place >> 28;
  if (ip->k == VM::kNoKey && (kind == kPlaceSlot || kind == kPlaceParentSlot)) kind = kPlaceNone;
  if (kind == kPlaceSlot && ip->handler == slot && forms[kPlaceSlots] != forms[kPlaceNone]) kind = kPlaceSlots;
  ip->handler = kind == kPlaceSlot ? slot : forms[kind];
  ip->k2 = place & 0x0FFFFFFF;
}

// The array of a table value read whole (see WholeValue): that of a table without parent
// (capacity 0 when it has none), or null for other values.
inline const ArrayView* ArrayOf(u64 t) {
  const u64 i = TableIndexOf(t);
  return i < (u64)VM::kNumObjects ? &gArrays[i] : nullptr;
}

// The most instructions a join covers, and the most texts it joins (its CONCATs and one).
constexpr int kJoinLength = 24;
constexpr int kJoinParts = kJoinLength + 1;

// Checks a script function's code once (see VM::Function); returns the word where the
// check failed, or -1.
int CheckCode(VM::Function* f);

// Calls fn with each name a function's code holds as a constant, in code order: the value
// of a LOADUDATA ('quoted' names) and the CRC-32 of the text of a LOADSTR; nothing for a
// native or for code that did not pass the check.
void ForEachName(const VM::Function* f, void (*fn)(u32 name, void* user), void* user);
// The constants the function's code tests its second parameter against (see VM::ForEachMessageTest).
void ForEachMessageTest(const VM::Function* f, void (*fn)(u32 name, void* user), void* user);

// The decoded copy of checked code, or null when memory runs out.
Decoded* DecodeCode(const VM::Function* f);

}  // namespace vmi
