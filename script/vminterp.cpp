// The interpreter of decoded script code, and the operations on values it runs.
#include <emmintrin.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/qorncrc32.h"
#include "script/vmdecode.h"
#include "script/vminternal.h"

using namespace vmi;

namespace {

// An integer as "%d" prints it; returns the length.
int IntText(int i, char (&buf)[64]) {
  char digits[12];
  int n = 0;
  u32 u = i < 0 ? 0u - (u32)i : (u32)i;
  do {
    digits[n++] = (char)('0' + u % 10);
    u /= 10;
  } while (u);
  int len = 0;
  if (i < 0) buf[len++] = '-';
  while (n) buf[len++] = digits[--n];
  buf[len] = 0;
  return len;
}

// The text of a value for CONCAT; returns its length.
int ValueText(const VM::VarType* v, char (&buf)[64], const char** out) {
  switch (v->type) {
    case VM::TYPE_STRING: {
      const char* s = VM::GetString(v);
      if (!s) {
        *out = "";
        return 0;
      }
      // A text never changes once made: its length is measured once.
      VM::VMObject& o = VM::maObjects[v->payload];
      if (!o.measured) {
        o.length = (u32)std::strlen(s);
        o.measured = 1;
      }
      *out = s;
      return (int)o.length;
    }
    case VM::TYPE_NUMBER: {
      const double x = VM::BitsFloat(v->payload);
      const double t = std::trunc(x);
      // x - trunc(x) is fmod(x, 1.0) exactly (and NaN for infinities and NaN).
      if (std::fabs(x - t) < 0.01) {
        const int i = t >= 2147483647.0 ? INT_MAX : t <= -2147483648.0 ? INT_MIN : (int)t;
        *out = buf;
        return IntText(i, buf);
      }
      const int n = std::snprintf(buf, sizeof buf, "%f", x);
      *out = buf;
      return n < (int)sizeof buf ? n : (int)sizeof buf - 1;
    }
    case VM::TYPE_NIL:
      *out = "nil";
      return 3;
    case VM::TYPE_BOOLEAN:
      *out = v->payload ? "true" : "false";
      return v->payload ? 4 : 5;
    case VM::TYPE_USERDATA:
      *out = buf;
      return std::snprintf(buf, sizeof buf, "0x%08x", v->payload);
    default:
      *out = VM::TypeName(v->type);
      return (int)std::strlen(*out);
  }
}

int Equal(const VM::VarType* a, const VM::VarType* b) {
  if (a->type != b->type) return 0;
  switch (a->type) {
    case VM::TYPE_NIL:
    case VM::TYPE_ITERATOR:
      return 1;
    case VM::TYPE_NUMBER:
      return VM::BitsFloat(a->payload) == VM::BitsFloat(b->payload);
    case VM::TYPE_STRING: {
      const char* sa = VM::GetString(a);
      const char* sb = VM::GetString(b);
      if (!sa || !sb || a->payload == b->payload) return a->payload == b->payload;
      // Texts whose keys differ differ. The key of a text that stays (a literal, or one
      // something holds) is worked out once for all its comparisons.
      VM::VMObject& oa = VM::maObjects[a->payload];
      VM::VMObject& ob = VM::maObjects[b->payload];
      auto known = [](VM::VMObject& o) {
        if (!o.hashed && (o.kind == VM::KIND_CONST_STRING || o.locks > 0)) {
          o.hash = Str_Crc32(o.text ? o.text : "");
          o.hashed = 1;
        }
        return o.hashed != 0;
      };
      if (known(oa) && known(ob) && oa.hash != ob.hash) return 0;
      return std::strcmp(sa, sb) == 0;
    }
    default:
      return a->payload == b->payload;
  }
}

// The signed byte-wise comparison of two texts (NE's payload for two strings).
int CompareSigned(const char* a, const char* b) {
  const s8* x = reinterpret_cast<const s8*>(a);
  const s8* y = reinterpret_cast<const s8*>(b);
  while (*x && *x == *y) ++x, ++y;
  return (int)*x - (int)*y;
}

// Two string values that are certainly unequal: both name strings whose keys are known
// and differ (Equal's answer, without its checks).
inline bool KnownUnequalStrings(const VM::VarType* a, const VM::VarType* b) {
  if (a->type != VM::TYPE_STRING || b->type != VM::TYPE_STRING || a->payload >= (u32)VM::kNumObjects ||
      b->payload >= (u32)VM::kNumObjects)
    return false;
  const VM::VMObject& oa = VM::maObjects[a->payload];
  const VM::VMObject& ob = VM::maObjects[b->payload];
  return oa.hashed && ob.hashed && oa.hash != ob.hash && oa.kind <= VM::KIND_CONST_STRING &&
         ob.kind <= VM::KIND_CONST_STRING;
}

// Equal's answer; only strings go through it (values of two types, nil, booleans,
// objects and numbers are told apart inline, as Equal tells them).
inline u32 EqualValues(const VM::VarType* a, const VM::VarType* b) {
  const s16 type = a->type;
  if (type != b->type) return 0;
  if (type == VM::TYPE_NUMBER) return VM::BitsFloat(a->payload) == VM::BitsFloat(b->payload);
  if (type == VM::TYPE_STRING) return KnownUnequalStrings(a, b) ? 0u : (u32)Equal(a, b);
  if (type == VM::TYPE_NIL || type == VM::TYPE_ITERATOR) return 1;
  return a->payload == b->payload;
}

// NE: for two strings, the signed comparison of their texts; else the complement of EQ.
inline u32 NotEqual(const VM::VarType* a, const VM::VarType* b) {
  const s16 type = a->type;
  if (type != b->type) return 1;
  if (type == VM::TYPE_NUMBER) return VM::BitsFloat(a->payload) != VM::BitsFloat(b->payload);
  if (type != VM::TYPE_STRING) return type == VM::TYPE_NIL || type == VM::TYPE_ITERATOR ? 0u : a->payload != b->payload;
  const char* sa = VM::GetString(a);
  const char* sb = sa ? VM::GetString(b) : nullptr;
  if (sa && sb) return a->payload == b->payload ? 0u : (u32)CompareSigned(sa, sb);
  return (u32)!Equal(a, b);
}

// LT and GT: -1, 0 or 1 as a < b, a == b, a > b; 2 when the pair is unordered.
int Order(const VM::VarType* a, const VM::VarType* b) {
  if (a->type == VM::TYPE_STRING) {
    // Two strings of the pool (what GetString checks, once for both).
    if (b->type != VM::TYPE_STRING || a->payload >= (u32)VM::kNumObjects || b->payload >= (u32)VM::kNumObjects)
      return 2;
    const VM::VMObject& oa = VM::maObjects[a->payload];
    const VM::VMObject& ob = VM::maObjects[b->payload];
    if (oa.kind > VM::KIND_CONST_STRING || ob.kind > VM::KIND_CONST_STRING) return 2;
    const char* sa = oa.text ? oa.text : "";
    const char* sb = ob.text ? ob.text : "";
    // As strcmp compares (unsigned bytes), without a call for the short texts of scripts.
    const u8* x = reinterpret_cast<const u8*>(sa);
    const u8* y = reinterpret_cast<const u8*>(sb);
    while (*x && *x == *y) ++x, ++y;
    const int c = (int)*x - (int)*y;
    return c < 0 ? -1 : c > 0;
  }
  const float x = VM::BitsFloat(a->payload);
  const float y = VM::BitsFloat(b->payload);
  if (x < y) return -1;
  if (x > y) return 1;
  return x == y ? 0 : 2;
}

inline u32 Less(const VM::VarType* a, const VM::VarType* b) {
  if (a->type != VM::TYPE_STRING) return VM::BitsFloat(a->payload) < VM::BitsFloat(b->payload);
  return Order(a, b) == -1;
}

inline u32 Greater(const VM::VarType* a, const VM::VarType* b) {
  if (a->type != VM::TYPE_STRING) return VM::BitsFloat(a->payload) > VM::BitsFloat(b->payload);
  return Order(a, b) == 1;
}

// kPlaceSlot: the table's own field in slot `place`, which its parent does not hide.
// (Unused slots hold kNoKey, which no instruction with this form looks for.)
inline VM::VarType* SlotField(u64 t, const Ins* ip) {
  const u64 i = TableIndexOf(t);
  if (i >= (u64)VM::kNumObjects) return nullptr;
  // The table's block, then its slot, from one address.
  char* const tb = reinterpret_cast<char*>(VM::maTables) + i * sizeof(VM::TableBlock);
  const u32 s = ip->k2;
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

// Sets a field instruction's form from where it found its field (see FindField). A
// GETFIELD that looked in one slot and missed looks in every slot from then on. The key
// kNoKey, which unused slots hold, is looked up the general way.
inline void ChooseForm(Ins* ip, u32 place, const void* const* forms) {
  if (!gFast) return;
  u32 kind = place >> 28;
  if (ip->k == VM::kNoKey && (kind == kPlaceSlot || kind == kPlaceParentSlot)) kind = kPlaceNone;
  if (kind == kPlaceSlot && ip->handler == forms[kPlaceSlot] && forms[kPlaceSlots] != forms[kPlaceNone])
    kind = kPlaceSlots;
  ip->handler = forms[kind];
  ip->k2 = place & 0x0FFFFFFF;
}

// The array of a table value read whole (see WholeValue): that of a table without parent
// (capacity 0 when it has none), or null for other values.
inline const ArrayView* ArrayOf(u64 t) {
  const u64 i = TableIndexOf(t);
  return i < (u64)VM::kNumObjects ? &gArrays[i] : nullptr;
}

// Value forms of the lookups, for values read whole from the frame (see WholeValue).
inline u32 KeyOf(VM::VarType v) { return vmi::KeyOf(&v); }
inline u32 EqualValues(VM::VarType a, VM::VarType b) { return EqualValues(&a, &b); }
inline u32 NotEqual(VM::VarType a, VM::VarType b) { return NotEqual(&a, &b); }
inline VM::VMObject* TableOf(VM::VarType v) { return VM::GetTable(&v); }
inline VM::VMObject* ObjectOf(VM::VarType v) { return VM::GetObject(&v); }

}  // namespace

// ---- Interpreter ----------------------------------------------------------------------------

VM::VMObject* VM::MakeConcat(const VarType* a, const VarType* b) {
  char ba[64], bb[64];
  const char *ta, *tb;
  const int la = ValueText(a, ba, &ta);
  const int lb = ValueText(b, bb, &tb);
  VMObject* s = NewString(la + lb + 1);
  if (!s) return nullptr;
  std::memcpy(s->text, ta, (size_t)la);
  std::memcpy(s->text + la, tb, (size_t)lb);
  s->text[la + lb] = 0;
  s->length = (u32)(la + lb);
  s->measured = 1;
  return s;
}

// Runs the decoded code of a script function in the current frame. The code was checked
// when the function was made and the frame when the call was pushed, so registers are
// addressed without further tests; the closing RETURN stops code that runs off its end.
// Calls of script functions that can go ahead run in this same loop: the caller's place
// is kept in `saved` and the callee's code runs until its return brings it back.
// Every handler ends in its own indirect jump, which the branch predictor learns per
// opcode; the compiler must not merge them into one.
#if defined(__GNUC__) && !defined(__clang__)
#define VM_SEPARATE_DISPATCH __attribute__((optimize("no-crossjumping", "no-gcse")))
#else
#define VM_SEPARATE_DISPATCH
#endif
VM_SEPARATE_DISPATCH void VM::Execute(VMObject* fn, int result) {
  static void* const kDispatch[NUM_DECODED_OPS] = {
      &&op_nop,        &&op_loadnil,   &&op_loadbool,   &&op_loadnum,  &&op_loadstr,  &&op_loadudata,  &&op_move,
      &&op_getglobal,  &&op_setglobal, &&op_copyglobal, &&op_add,      &&op_sub,      &&op_mul,        &&op_div,
      &&op_concat,     &&op_not,       &&op_eq,         &&op_ne,       &&op_lt,       &&op_gt,         &&op_and,
      &&op_or,         &&op_newtable,  &&op_getfield,   &&op_getindex, &&op_setfield, &&op_setindex,   &&op_foreach,
      &&op_fornext,    &&op_jmp,       &&op_jmpif,      &&op_jmpifnot, &&op_call,     &&op_return,     &&op_retval,
      &&op_line,       &&op_lt_j,      &&op_gt_j,       &&op_eq_j,     &&op_ne_j,     &&op_k_lt_j,     &&op_k_gt_j,
      &&op_k_add,      &&op_k_sub,     &&op_add_move,   &&op_forloop,  &&op_sub_move, &&op_k_add_move, &&op_k_sub_move,
      &&op_lt_not,     &&op_gt_not,    &&op_lt_not_j,   &&op_gt_not_j, &&op_k_lt_not, &&op_k_gt_not,   &&op_k_lt_not_j,
      &&op_k_gt_not_j, &&op_not_j,     &&op_and_j,      &&op_or_j,     &&op_lt_and_j, &&op_gt_and_j,   &&op_lt_or_j,
      &&op_gt_or_j,    &&op_k_mul,     &&op_k_div,      &&op_add_a,    &&op_add_b,    &&op_sub_a,      &&op_sub_b,
      &&op_mul_a,      &&op_mul_b,     &&op_div_a,      &&op_div_b,    &&op_add_move_a, &&op_add_move_b, &&op_sub_move_a,
      &&op_sub_move_b, &&op_getindex_k, &&op_setindex_k,
      &&op_ka_add,     &&op_kb_add,    &&op_ka_add_h,   &&op_kb_add_h, &&op_ka_sub,   &&op_kb_sub,     &&op_ka_sub_h,
      &&op_kb_sub_h,   &&op_ka_mul,    &&op_kb_mul,     &&op_ka_mul_h, &&op_kb_mul_h, &&op_ka_div,     &&op_kb_div,
      &&op_ka_div_h,   &&op_kb_div_h,  &&op_ka_add_move, &&op_kb_add_move, &&op_ka_add_move_h, &&op_kb_add_move_h,
      &&op_ka_sub_move, &&op_kb_sub_move, &&op_ka_sub_move_h, &&op_kb_sub_move_h, &&op_join, &&op_join_load,
      &&op_lt_jt,      &&op_lt_jf,     &&op_gt_jt,      &&op_gt_jf,    &&op_ka_lt_jt, &&op_ka_lt_jf,   &&op_ka_gt_jt,
      &&op_ka_gt_jf,   &&op_kb_lt_jt,  &&op_kb_lt_jf,   &&op_kb_gt_jt, &&op_kb_gt_jf, &&op_getglobal_call,
      &&op_k_lt,       &&op_k_gt,      &&op_getfield,
      &&op_ka_lt_jf_h, &&op_ka_gt_jf_h, &&op_kb_lt_jf_h, &&op_kb_gt_jf_h,
      &&op_ka_lt,      &&op_kb_lt,      &&op_ka_lt_h,    &&op_kb_lt_h,
      &&op_ka_gt,      &&op_kb_gt,      &&op_ka_gt_h,    &&op_kb_gt_h,
      &&op_ka_lt_not,  &&op_kb_lt_not,  &&op_ka_lt_not_h, &&op_kb_lt_not_h,
      &&op_ka_gt_not,  &&op_kb_gt_not,  &&op_ka_gt_not_h, &&op_kb_gt_not_h,
      &&op_lt_and_jf_a, &&op_gt_and_jf_a,
      &&op_move_move,  &&op_move_loadnum, &&op_loadnum_move, &&op_loadnum_loadnum, &&op_loadnil_loadnil,
      &&op_getfield,
  };
  // The forms of the field instructions by the kind of place (see FindField).
  static const void* const kGetFieldForms[kPlaceKinds] = {
      &&op_getfield,       &&op_getfield_slot, &&op_getfield_parent_slot, &&op_getfield_parent_entry,
      &&op_getfield_entry, &&op_getfield,      &&op_getfield_slots,
  };
  // The same for a GETFIELD whose MOVE to a local follows: a hit runs it.
  static const void* const kGetFieldMoveForms[kPlaceKinds] = {
      &&op_getfield,            &&op_getfield_move_slot, &&op_getfield_move_parent_slot,
      &&op_getfield_move_parent_entry, &&op_getfield_move_entry, &&op_getfield,
      &&op_getfield_move_slots,
  };
  // The same for a GETFIELD whose CALL follows (OP_GETFIELD_CALL): a hit goes on to it.
  static const void* const kGetFieldCallForms[kPlaceKinds] = {
      &&op_getfield,            &&op_getfield_call_slot, &&op_getfield_call_parent_slot,
      &&op_getfield_call_parent_entry, &&op_getfield_call_entry, &&op_getfield,
      &&op_getfield_call_slots,
  };
  static const void* const kSetFieldForms[kPlaceKinds] = {
      &&op_setfield,       &&op_setfield_slot,   &&op_setfield_parent_slot, &&op_setfield_parent_entry,
      &&op_setfield_entry, &&op_setfield_append, &&op_setfield,
  };
  static_assert(sizeof kDispatch / sizeof kDispatch[0] == NUM_DECODED_OPS);
  // OP_GETFIELD_GO's forms by the instruction after it (see GoesOnFromField): only a field
  // in its slot goes on directly.
#define GO_FORMS(name, label)                                                                   \
  static const void* const name[kPlaceKinds] = {                                                \
      &&op_getfield,       &&label,       &&op_getfield_parent_slot, &&op_getfield_parent_entry, \
      &&op_getfield_entry, &&op_getfield, &&op_getfield_slots,                                   \
  }
  GO_FORMS(kGoGetIndex, op_getfield_go_getindex);
  GO_FORMS(kGoMove, op_getfield_go_move);
  GO_FORMS(kGoAddB, op_getfield_go_add_b);
  GO_FORMS(kGoSubB, op_getfield_go_sub_b);
  GO_FORMS(kGoMulB, op_getfield_go_mul_b);
  GO_FORMS(kGoDivB, op_getfield_go_div_b);
  GO_FORMS(kGoKaLtH, op_getfield_go_ka_lt_h);
  GO_FORMS(kGoKbLtH, op_getfield_go_kb_lt_h);
  GO_FORMS(kGoKaGtH, op_getfield_go_ka_gt_h);
  GO_FORMS(kGoKbGtH, op_getfield_go_kb_gt_h);
#undef GO_FORMS
  auto goForms = [&](u8 next) -> const void* const* {
    switch (next) {
      case GETINDEX: return kGoGetIndex;
      case MOVE: return kGoMove;
      case OP_ADD_B: return kGoAddB;
      case OP_SUB_B: return kGoSubB;
      case OP_MUL_B: return kGoMulB;
      case OP_DIV_B: return kGoDivB;
      case OP_KA_LT_H: return kGoKaLtH;
      case OP_KB_LT_H: return kGoKbLtH;
      case OP_KA_GT_H: return kGoKaGtH;
      case OP_KB_GT_H: return kGoKbGtH;
      default: return kGetFieldForms;
    }
  };
  // Where a caller goes on once the function it called returns.
  struct Resume {
    Ins* ip;
    VMObject* fn;
    s32 result;
    s32 base;
  };
  if (!fn) {
    gHandlers = kDispatch;
    return;
  }
  Resume saved[kCallDepth];
  int depth = 0;
  // LOADSTR: a constant string of the text inside the running function's code. The
  // string the instruction made last serves again while it lives: it points at the same
  // text.
  auto loadString = [&](Ins* x, VarType* to) {
    const char* const text = reinterpret_cast<char*>(fn->func->code + x->k);
    if (x->k2 < (u32)kNumObjects && gFast) {
      const VMObject& last = maObjects[x->k2];
      if (last.kind == KIND_CONST_STRING && last.text == text) {
        Put(to, TYPE_STRING, x->k2);
        return;
      }
    }
    gFaultIp = x;
    VMObject* s = NewObject();
    if (s) {
      s->kind = KIND_CONST_STRING;
      s->text = const_cast<char*>(text);
      x->k2 = s->index;
      s->parent = fn;
      Hold(fn);
    }
    SetObject(to, s);
  };
  // The result of the last arithmetic, for the arithmetic chained to it.
  __m128 carry = _mm_setzero_ps();
  Ins* ip = gDecoded[fn->index]->Code();
  VarType* R = mpStack;
  CallFrame* frame = &maCallStack[mvCallStackPos];

// Every handler but the arithmetic's lets go of the result at hand as it goes on, so
// the compiler need not keep it across the calls those handlers make and can hold it
// in a register.
#define GO_ON() goto * ip->handler
#define DISPATCH()                \
  do {                            \
    carry = _mm_setzero_ps();     \
    GO_ON();                      \
  } while (0)
#define NEXT()  \
  do {          \
    ++ip;       \
    DISPATCH(); \
  } while (0)
#define JUMP(distance)                                                          \
  do {                                                                          \
    if (!TakeStep()) goto stop;                                                 \
    ip = reinterpret_cast<Ins*>(reinterpret_cast<char*>(ip) + (s32)(distance)); \
    DISPATCH();                                                                 \
  } while (0)
#define RA R[ip->a]
#define RB R[ip->b]
#define RC R[ip->c]

  DISPATCH();

op_nop:
  NEXT();
op_loadnil:
  Put(&RA, TYPE_NIL, 0);
  NEXT();
op_loadbool:
  Put(&RA, TYPE_BOOLEAN, ip->k);
  NEXT();
op_loadnum:
  // Leaves the number at hand alone (see ChainArithmetic).
  Put(&RA, TYPE_NUMBER, ip->k);
  ++ip;
  GO_ON();
op_loadstr:
  loadString(ip, &RA);
  NEXT();
op_loadudata:
  Put(&RA, TYPE_USERDATA, ip->k);
  NEXT();
op_move:
  RB = RA;
  NEXT();
  // Pairs (see PairMoves): the second's fields are those of the entry after this one.
op_move_move:
  RB = RA;
  R[ip[1].b] = R[ip[1].a];
  ip += 2;
  DISPATCH();
op_move_loadnum:
  RB = RA;
  Put(&R[ip[1].a], TYPE_NUMBER, ip[1].k);
  ip += 2;
  DISPATCH();
op_loadnum_move:
  Put(&RA, TYPE_NUMBER, ip->k);
  R[ip[1].b] = R[ip[1].a];
  ip += 2;
  DISPATCH();
op_loadnum_loadnum:
  // Leaves the number at hand alone, as LOADNUM does.
  Put(&RA, TYPE_NUMBER, ip->k);
  Put(&R[ip[1].a], TYPE_NUMBER, ip[1].k);
  ip += 2;
  GO_ON();
op_loadnil_loadnil:
  Put(&RA, TYPE_NIL, 0);
  Put(&R[ip[1].a], TYPE_NIL, 0);
  ip += 2;
  DISPATCH();
op_getglobal : {
  const VarType* g = FindVar(ip->k);
  RA = g ? *g : MakeValue(TYPE_NIL, 0);
  NEXT();
}
op_getglobal_call : {
  const VarType* g = FindVar(ip->k);
  RA = g ? *g : MakeValue(TYPE_NIL, 0);
  ++ip;
  goto op_call;
}
op_setglobal:
  SetVar(ip->k, &RA);
  NEXT();
op_copyglobal : {
  const VarType* g = GetVar(ip->k);
  const VarType v = g ? *g : MakeValue(TYPE_NIL, 0);
  SetVar(ip->k2, &v);
  NEXT();
}
  // Arithmetic: the result is stored and kept at hand for a chained instruction.
#define ARITH(fn, lhs, rhs)   \
  do {                        \
    carry = fn((lhs), (rhs)); \
    StoreNumber(&RC, carry);  \
    ++ip;                     \
    GO_ON();                  \
  } while (0)
  // Each arithmetic in its three forms: operands from the frame, or A or B at hand.
#define THREE_FORMS(form, plain, a, b, fn)  \
  plain:                                    \
  form(fn, LoadNumber(RA), LoadNumber(RB)); \
  a:                                        \
  form(fn, carry, LoadNumber(RB));          \
  b:                                        \
  form(fn, LoadNumber(RA), carry)
  THREE_FORMS(ARITH, op_add, op_add_a, op_add_b, _mm_add_ss);
  THREE_FORMS(ARITH, op_sub, op_sub_a, op_sub_b, _mm_sub_ss);
  THREE_FORMS(ARITH, op_mul, op_mul_a, op_mul_b, _mm_mul_ss);
  THREE_FORMS(ARITH, op_div, op_div_a, op_div_b, _mm_div_ss);
op_concat : {
  gFaultIp = ip;
  SetObject(&RC, MakeConcat(&RA, &RB));
  NEXT();
}
op_join:
op_join_load : {
  // A chain of CONCATs (see JoinConcats): its constant loads run, its texts are taken in
  // order, then one string of them all is made.
  gFaultIp = ip;
  const char* texts[kJoinParts];
  int lengths[kJoinParts];
  char numbers[kJoinParts][64];
  int parts = 0, total = 0;
  const Ins* const end = ip + ip->n;
  s16 to = 0;
  for (const Ins* x = ip; x < end; ++x) {
    const u8 op = x != ip ? x->op : x->op == OP_JOIN ? (u8)CONCAT : (u8)x->b;
    VarType* const a = &R[x->a];
    // (Tests, not a switch: a jump table would take an indirect jump of its own.)
    if (op != CONCAT) {
      if (op == LOADSTR)
        loadString(const_cast<Ins*>(x), a);
      else
        Put(a, op == LOADNUM ? TYPE_NUMBER : op == LOADBOOL ? TYPE_BOOLEAN : op == LOADUDATA ? TYPE_USERDATA : TYPE_NIL,
            op == LOADNIL ? 0u : x->k);
      continue;
    }
    if (parts == 0) {
      total += lengths[parts] = ValueText(a, numbers[parts], &texts[parts]);
      ++parts;
    }
    total += lengths[parts] = ValueText(&R[x->b], numbers[parts], &texts[parts]);
    ++parts;
    to = x->c;
  }
  VMObject* joined = NewString(total + 1);
  if (joined) {
    char* out = joined->text;
    for (int i = 0; i < parts; ++i) {
      std::memcpy(out, texts[i], (size_t)lengths[i]);
      out += lengths[i];
    }
    *out = 0;
    joined->length = (u32)total;
    joined->measured = 1;
  }
  SetObject(&R[to], joined);
  ip = const_cast<Ins*>(end);
  DISPATCH();
}
op_not:
  Put(&RB, TYPE_BOOLEAN, TruthOf(RA) ? 0u : 1u);
  NEXT();
op_eq:
  Put(&RC, TYPE_BOOLEAN, EqualValues(WholeVar(RA), WholeVar(RB)));
  NEXT();
op_ne:
  Put(&RC, TYPE_BOOLEAN, NotEqual(WholeVar(RA), WholeVar(RB)));
  NEXT();
  // Order tests; an operand may be the number at hand (see ChainArithmetic). The
  // operands' types are read from the frame, which only a branch waits for.
#define OPERAND_A (ip->n & kCarryA ? carry : LoadNumber(RA))
#define OPERAND_B (ip->n & kCarryB ? carry : LoadNumber(RB))
// (a < b as b > a: the greater-than test is false for NaN on every compiler.)
#define LESS() (RA.type != TYPE_STRING ? (u32)_mm_comigt_ss(OPERAND_B, OPERAND_A) : (u32)(Order(&RA, &RB) == -1))
#define GREATER() (RA.type != TYPE_STRING ? (u32)_mm_comigt_ss(OPERAND_A, OPERAND_B) : (u32)(Order(&RA, &RB) == 1))
  // A test that falls through may leave operand A at hand (kKeepA).
#define KEEP_A_AND_GO_ON(length) \
  do {                           \
    if (ip->n & kKeepA) {        \
      carry = OPERAND_A;         \
      ip += (length);            \
      GO_ON();                   \
    }                            \
    ip += (length);              \
    DISPATCH();                  \
  } while (0)
op_lt:
  Put(&RC, TYPE_BOOLEAN, LESS());
  KEEP_A_AND_GO_ON(1);
op_gt:
  Put(&RC, TYPE_BOOLEAN, GREATER());
  KEEP_A_AND_GO_ON(1);
op_and:
  Put(&RC, TYPE_BOOLEAN, TruthOf(RA) && TruthOf(RB));
  NEXT();
op_or:
  Put(&RC, TYPE_BOOLEAN, TruthOf(RA) || TruthOf(RB));
  NEXT();
op_newtable : {
  gFaultIp = ip;
  SetObject(&RA, NewTable(nullptr));
  NEXT();
}
// GETFIELD and GETINDEX go on with the MOVE of their result to a local when one follows
// (see FuseCode); otherwise they keep their result's number at hand for chained
// arithmetic and tests, read from where the value came from (src), not from the
// register just written.
#define READ_DONE(local, result, src) \
  do {                               \
    if (ip->n) {                     \
      (local) = (result);            \
      ip += 2;                       \
      DISPATCH();                    \
    }                                \
    carry = LoadNumber(src);         \
    ++ip;                            \
    GO_ON();                         \
  } while (0)
#define FIELD_DONE(src) READ_DONE(R[ip->n - 1], RB, src)
#define INDEX_DONE(src) READ_DONE(R[(s32)ip->k], RC, src)
op_getfield : {
  // The general way, which chooses the form that looks where the field lay.
  const VarType t = WholeVar(RA);
  gFaultIp = ip;
  const VMObject* table = GetTable(&t);
  if (!table) {
    Error("Can't read field '%s' of a value of type '%s'", NameText(ip->k), TypeName(t.type));
    Put(&RB, TYPE_NIL, 0);
    FIELD_DONE(kNilValue);
  }
  u32 place;
  const VarType* v = FindField(table, ip->k, &place);
  ChooseForm(ip, place,
             ip->op == OP_GETFIELD_CALL ? kGetFieldCallForms
             : ip->n                    ? kGetFieldMoveForms
             : ip->op == OP_GETFIELD_GO ? goForms(ip[1].op)
                                        : kGetFieldForms);
  if (!v) {
    Put(&RB, TYPE_NIL, 0);
    FIELD_DONE(kNilValue);
  }
  RB = *v;
  FIELD_DONE(*v);
}
  // (Chosen only for a GETFIELD without a MOVE after it: the number is kept at hand.)
#define FIELD_FORM(label, find)                       \
  label : {                                           \
    if (const VarType* v = find(WholeValue(RA), ip)) { \
      RB = *v;                                        \
      carry = LoadNumber(*v);                         \
      ++ip;                                           \
      GO_ON();                                        \
    }                                                 \
    goto op_getfield;                                 \
  }
  FIELD_FORM(op_getfield_slot, SlotField);
  FIELD_FORM(op_getfield_parent_slot, ParentSlotField);
  FIELD_FORM(op_getfield_parent_entry, ParentEntryField);
  FIELD_FORM(op_getfield_entry, EntryField);
  FIELD_FORM(op_getfield_slots, SlotsField);
#undef FIELD_FORM
  // The forms whose MOVE to a local follows (n is the local + 1).
#define FIELD_FORM(label, find)                        \
  label : {                                            \
    if (const VarType* v = find(WholeValue(RA), ip)) { \
      const u64 value = WholeValue(*v);                \
      __builtin_memcpy(&RB, &value, 8);                \
      __builtin_memcpy(&R[ip->n - 1], &value, 8);      \
      ip += 2;                                         \
      DISPATCH();                                      \
    }                                                  \
    goto op_getfield;                                  \
  }
  FIELD_FORM(op_getfield_move_slot, SlotField);
  FIELD_FORM(op_getfield_move_parent_slot, ParentSlotField);
  FIELD_FORM(op_getfield_move_parent_entry, ParentEntryField);
  FIELD_FORM(op_getfield_move_entry, EntryField);
  FIELD_FORM(op_getfield_move_slots, SlotsField);
#undef FIELD_FORM
#define FIELD_FORM(label, find)                       \
  label : {                                           \
    if (const VarType* v = find(WholeValue(RA), ip)) { \
      RB = *v;                                        \
      ++ip;                                           \
      goto op_call;                                   \
    }                                                 \
    goto op_getfield;                                 \
  }
  FIELD_FORM(op_getfield_call_slot, SlotField);
  FIELD_FORM(op_getfield_call_parent_slot, ParentSlotField);
  FIELD_FORM(op_getfield_call_parent_entry, ParentEntryField);
  FIELD_FORM(op_getfield_call_entry, EntryField);
  FIELD_FORM(op_getfield_call_slots, SlotsField);
#undef FIELD_FORM
  // OP_GETFIELD_GO's forms for a field in its slot: as op_getfield_slot, then the next
  // instruction's handler, named here rather than looked up.
#define FIELD_GO(label, next)                                 \
  label : {                                                   \
    if (const VarType* v = SlotField(WholeValue(RA), ip)) {   \
      RB = *v;                                                \
      carry = LoadNumber(*v);                                 \
      ++ip;                                                   \
      goto next;                                              \
    }                                                         \
    goto op_getfield;                                         \
  }
  FIELD_GO(op_getfield_go_getindex, op_getindex);
  FIELD_GO(op_getfield_go_move, op_move);
  FIELD_GO(op_getfield_go_add_b, op_add_b);
  FIELD_GO(op_getfield_go_sub_b, op_sub_b);
  FIELD_GO(op_getfield_go_mul_b, op_mul_b);
  FIELD_GO(op_getfield_go_div_b, op_div_b);
  FIELD_GO(op_getfield_go_ka_lt_h, op_ka_lt_h);
  FIELD_GO(op_getfield_go_kb_lt_h, op_kb_lt_h);
  FIELD_GO(op_getfield_go_ka_gt_h, op_ka_gt_h);
  FIELD_GO(op_getfield_go_kb_gt_h, op_kb_gt_h);
#undef FIELD_GO
  // A whole-number key of a table without parent: straight from the array.
#define INDEX_FROM_ARRAY(keyIsNumber, key)             \
  do {                                                 \
    if (!(keyIsNumber)) break;                         \
    const ArrayView* const a = ArrayOf(WholeValue(RA)); \
    if (!a) break;                                     \
    const u32 slot = NumberSlot(key);                  \
    if (slot >= a->cap) break;                         \
    const VarType& found = a->values[slot];            \
    RC = found;                                        \
    INDEX_DONE(found);                                 \
  } while (0)
  // GETINDEX and SETINDEX each have two entries into the array path: the key at hand
  // (the result of the arithmetic just before, see ChainArithmetic) or read from the
  // frame. Both go on to the general path when the array does not serve.
#define KEY_FORMS(atHand, fromFrame, general, arrayPath) \
  atHand:                                                \
  arrayPath(true, carry);                                \
  goto general;                                          \
  fromFrame:                                             \
  arrayPath(RB.type == TYPE_NUMBER, LoadNumber(RB))
  KEY_FORMS(op_getindex_k, op_getindex, op_getindex_general, INDEX_FROM_ARRAY);
op_getindex_general : {
  gFaultIp = ip;
  TableBlock* const t = TableBlockOf(WholeValue(RA));
  if (!t || t->mode == kNoTable) {
    Error("Can't index a value of type '%s'", TypeName(RA.type));
    Put(&RC, TYPE_NIL, 0);
    INDEX_DONE(kNilValue);
  }
  const VarType* v = FindValue(t, KeyOf(WholeVar(RB)));
  const VarType& found = v ? *v : kNilValue;
  RC = found;
  INDEX_DONE(found);
}
#undef FIELD_DONE
#undef INDEX_DONE
#undef READ_DONE
#undef INDEX_FROM_ARRAY
op_setfield : {
  // The general way, which chooses the form that looks where the field lay.
  const VarType t = WholeVar(RA);
  gFaultIp = ip;
  VMObject* table = GetTable(&t);
  if (!table) {
    Error("Can't write field '%s' of a value of type '%s'", NameText(ip->k), TypeName(t.type));
    NEXT();
  }
  u32 place;
  StoreField(table, ip->k, &RB, &place);
  ChooseForm(ip, place, kSetFieldForms);
  NEXT();
}
#define FIELD_FORM(label, find)                  \
  label : {                                      \
    if (VarType* v = find(WholeValue(RA), ip)) { \
      StoreLocked(v, &RB);                       \
      NEXT();                                    \
    }                                            \
    goto op_setfield;                            \
  }
  FIELD_FORM(op_setfield_slot, SlotField);
  FIELD_FORM(op_setfield_parent_slot, ParentSlotField);
  FIELD_FORM(op_setfield_parent_entry, ParentEntryField);
  FIELD_FORM(op_setfield_entry, EntryField);
#undef FIELD_FORM
op_setfield_append : {
  if (TableBlock* tb = AppendField(WholeValue(RA), ip)) {
    AppendSlot(tb, ip->k, 1ull << ip->c, &RB);
    NEXT();
  }
  goto op_setfield;
}
  // A whole-number key of a table without parent, inside its array.
#define STORE_IN_ARRAY(keyIsNumber, key)                                                  \
  do {                                                                                    \
    if (!(keyIsNumber)) break;                                                            \
    const u64 table = WholeValue(RA);                                                     \
    const ArrayView* const a = ArrayOf(table);                                            \
    if (!a) break;                                                                        \
    const u32 slot = NumberSlot(key);                                                     \
    if (slot >= a->cap) break;                                                            \
    VarType* const value = &a->values[slot];                                              \
    if (a->Entries()[slot] == kNoEntry) {                                                 \
      /* A new field, keyed by the whole number slot; its value lies in the array. */     \
      /* No room: the general store below collects and tries again. */                   \
      if (!FieldRoom()) break;                                                            \
      AddArrayField(&maTables[table >> 32], slot, FloatBits((float)slot));                \
    }                                                                                     \
    if (ip->n & kValueAtHand) {                                                           \
      const VarType old = WholeVar(*value);                                               \
      StoreNumber(value, carry);                                                          \
      if (HoldsLock(old.type)) DecreaseObjectRef(&old);                                   \
      NEXT();                                                                             \
    }                                                                                     \
    const u64 bits = WholeValue(RC);                                                      \
    if (!(HoldsLock((s16)bits) | HoldsLock(value->type))) {                               \
      __builtin_memcpy(value, &bits, 8);                                                  \
      NEXT();                                                                             \
    }                                                                                     \
    if (HoldsLock((s16)bits)) maTables[table >> 32].chains->arrayObjects = 1;             \
    StoreLocked(value, &RC);                                                              \
    NEXT();                                                                               \
  } while (0)
  KEY_FORMS(op_setindex_k, op_setindex, op_setindex_general, STORE_IN_ARRAY);
#undef KEY_FORMS
op_setindex_general : {
  gFaultIp = ip;
  TableBlock* const tb = TableBlockOf(WholeValue(RA));
  if (!tb || tb->mode == kNoTable) {
    Error("Can't index a value of type '%s'", TypeName(RA.type));
    NEXT();
  }
  const u32 key = KeyOf(WholeVar(RB));
  // A table without parent that holds its fields itself: the key's slot, or the next.
  if (tb->mode == kSlots && tb->parent == kNoParent) {
    const u64 bit = KeyBit(key);
    if (const u32 found = (tb->keyBits & bit) ? SlotsHolding(tb, key) : 0) {
      StoreLocked(&tb->values[__builtin_ctz(found)], &RC);
      NEXT();
    }
    if (tb->slots < kTableSlots && FieldRoom()) {
      AppendSlot(tb, key, bit, &RC);
      NEXT();
    }
  } else if (tb->mode == kEntries && tb->parent == kNoParent && ArraySlot(key) < 0) {
    // A key no array holds, of a table without parent whose fields are entries: its
    // entry, when it has one.
    const u16 e = FindOwnEntry(tb, key);
    if (e != kNoEntry) {
      StoreLocked(&Entry(e)->value, &RC);
      NEXT();
    }
  }
  u32 place;
  StoreField(&maObjects[IndexOf(tb)], key, &RC, &place);
  NEXT();
}
#undef STORE_IN_ARRAY
op_foreach : {
  gFaultIp = ip;
  VMObject* t = TableOf(WholeVar(RB));
  VMObject* it = nullptr;
  if (!t) {
    Error("Can't iterate over a value of type '%s'", TypeName(RB.type));
  } else {
    it = NewIterator();
  }
  if (!it) {
    Put(&RA, TYPE_NIL, 0);
    Put(&RC, TYPE_NIL, 0);
    NEXT();
  }
  Hold(t);
  it->parent = t;
  SetObject(&RA, it);
  Step(it, &RA, &RC);
  NEXT();
}
op_fornext : {
  // The next slot of a table that holds its fields itself, in the walk order made for
  // as many slots as it has (see NextField): straight from the iterator's record.
  if (const u64 i = ObjectIndexOf(WholeValue(RA), TYPE_ITERATOR); i < (u64)kNumObjects) {
    VMObject* const it = &maObjects[i];
    const VMObject* const t = it->parent;
    if (it->kind == KIND_ITERATOR && t) {
      const TableBlock* const tb = t->table;
      const u32 slots = tb->slots, at = it->iter.nextBucket;
      if (tb->mode == kSlots && (it->iter.entry & kSlotMark) && it->iter.entry != kNoEntry && at >> 4 == slots &&
          tb->walkSlots == slots && (at & 15u) + 1 < slots) {
        const u32 next = (at & 15u) + 1;
        const u32 slot = tb->walkOrder >> (4 * next) & 15u;
        it->iter.entry = (u16)(slot | kSlotMark);
        it->iter.nextBucket = (u16)(at + 1);
        it->iter.key = tb->keys[slot];
        RB = tb->values[slot];
        NEXT();
      }
    }
  }
  VMObject* it = ObjectOf(WholeVar(RA));
  if (!it || it->kind != KIND_ITERATOR) {
    gFaultIp = ip;
    Error("Can't step a value of type '%s' as an iterator", TypeName(RA.type));
    Put(&RA, TYPE_NIL, 0);
    Put(&RB, TYPE_NIL, 0);
    NEXT();
  }
  Step(it, &RA, &RB);
  NEXT();
}
op_jmp:
  JUMP(ip->k);
op_jmp_keep:
  // The jump back to a loop that begins with the number at hand (see ChainArithmetic).
  if (!TakeStep()) goto stop;
  ip = reinterpret_cast<Ins*>(reinterpret_cast<char*>(ip) + (s32)ip->k);
  GO_ON();
op_jmpif:
  if (TruthOf(RA)) JUMP(ip->k);
  NEXT();
op_jmpifnot:
  if (!TruthOf(RA)) JUMP(ip->k);
  NEXT();
op_call : {
  if (ip->c) frame->line = (s32)ip->k2;
  const s32 res = (s32)ip->k;
  const u64 calledBits = WholeValue(RA);
  const int newBase = mvBase + ip->b;
  const int abs = res == -1 ? -1 : mvBase + res;
  // A script function value (only those have decoded code) whose call goes ahead: it
  // runs here. Its code was checked with its result and argument registers, and its
  // frame when it was called: those lie inside the stack.
  if (const u64 i = ObjectIndexOf(calledBits, TYPE_FUNCTION); i < (u64)kNumObjects) {
    if (Decoded* const callee_code = gDecoded[i]; callee_code && gSteps > 0 && mvCallStackPos + 1 < kCallDepth &&
                                                  newBase >= callee_code->minBase && newBase <= callee_code->maxBase) {
      VMObject* const callee = &maObjects[i];
      --gSteps;
      saved[depth++] = Resume{ip + 1, fn, result, mvBase};
      const int below = frame->top;
      frame = &maCallStack[++mvCallStackPos];
      frame->function = callee;
      frame->line = -1;
      frame->top = FrameTop(below, newBase, callee_code->regHigh);
      frame->birth = gBirths;
      // A function calling itself is held already, by its own call: while the call it
      // makes runs, its own cannot end.
      if (callee != fn) Hold(callee);
      mvBase = newBase;
      mpStack = R = maFullStack + newBase;
      fn = callee;
      result = abs;
      ip = callee_code->Code();
      DISPATCH();
    }
  }
  const VarType called = __builtin_bit_cast(VarType, calledBits);
  VMObject* callee = GetFunction(&called);
  if (!callee) {
    gFaultIp = ip;
    Error("Can't call a value of type '%s'", TypeName(RA.type));
    if (res != -1) Put(&R[res], TYPE_NIL, 0);
    NEXT();
  }
  const Function* f = callee->func;
  if (!gDecoded[callee->index] && f->native && gSteps > 0 && mvCallStackPos + 1 < kCallDepth && f->valid && newBase + f->regLow >= 0 &&
             newBase + f->regHigh <= kStackSize) {
    // As CallFunction does, without its checks.
    --gSteps;
    CallFrame& nf = maCallStack[++mvCallStackPos];
    nf.function = callee;
    nf.line = -1;
    nf.top = FrameTop(frame->top, newBase, ip->n > f->regHigh ? ip->n : f->regHigh);
    nf.birth = gBirths;
    Hold(callee);
    const int oldBase = mvBase;
    mvBase = newBase;
    mpStack = maFullStack + newBase;
    const s32 safe = mnSafeStackIndex;
    mnSafeStackIndex = ip->n;
    f->native(ip->n, abs);
    mnSafeStackIndex = safe;
    mvBase = oldBase;
    mpStack = R;
    --mvCallStackPos;
    Release(callee);
    NEXT();
  }
  gFaultIp = ip;  // a refused call reports this line
  CallFunction(callee, ip->b, ip->n, res);
  NEXT();
}
op_return:
  if (result != -1) Put(&maFullStack[result], TYPE_NIL, 0);
  goto leave;
op_retval:
  if (result != -1) maFullStack[result] = RA;
  goto leave;
stop:
  if (result != -1) Put(&maFullStack[result], TYPE_NIL, 0);
leave:
  if (depth == 0) return;
  {
    VMObject* done = fn;
    const Resume& back = saved[--depth];
    mvBase = back.base;
    mpStack = R = maFullStack + back.base;
    frame = &maCallStack[--mvCallStackPos];
    ip = back.ip;
    fn = back.fn;
    result = back.result;
    if (done != fn) Release(done);  // (see the call: a function calling itself took no hold)
    DISPATCH();
  }
op_line:
  frame->line = (s32)ip->k;
  NEXT();

  // Fused sequences (see FuseCode).
  // A test and the conditional jump on its result.
#define TEST_JUMP(test)                             \
  do {                                              \
    const u32 r = (test);                           \
    Put(&RC, TYPE_BOOLEAN, r);                      \
    if ((r != 0) == (ip->n & kJumpOnTrue)) JUMP(ip->k); \
    KEEP_A_AND_GO_ON(2);                            \
  } while (0)
op_lt_j:
  TEST_JUMP(LESS());
op_gt_j:
  TEST_JUMP(GREATER());
  // The same for two numbers, in the forms that need no look at what is at hand, nor at
  // the jump's sense (a string as operand A goes the general way).
#define NUMBER_TEST_JUMP(general, test, lhs, rhs, onTrue) \
  do {                                                    \
    if (RA.type == TYPE_STRING) goto general;             \
    const bool r = test(lhs, rhs);                        \
    Put(&RC, TYPE_BOOLEAN, r ? 1u : 0u);                  \
    if (r == (onTrue)) JUMP(ip->k);                       \
    ip += 2;                                              \
    DISPATCH();                                           \
  } while (0)
#define LESS_THAN(a, b) _mm_comigt_ss((b), (a))
#define GREATER_THAN(a, b) _mm_comigt_ss((a), (b))
  // After a LOADNUM of the operand the constant is (see DirectConstants): the constant
  // is written to its register and taken straight from the instruction.
#define LOADED_CONSTANT(then)                                                  \
  do {                                                                         \
    const __m128 constant = _mm_castsi128_ps(_mm_cvtsi32_si128((int)ip->k)); \
    Put(&RA, TYPE_NUMBER, ip->k);                                              \
    ++ip;                                                                      \
    then;                                                                      \
  } while (0)
#define CONSTANT_TEST_JUMP(general, test, lhs, rhs, onTrue) LOADED_CONSTANT(NUMBER_TEST_JUMP(general, test, lhs, rhs, onTrue))
#define TEST_FORMS(op, general, test)                                                   \
  op_##op##_jt:                                                                         \
  NUMBER_TEST_JUMP(general, test, LoadNumber(RA), LoadNumber(RB), true);                \
  op_##op##_jf:                                                                         \
  NUMBER_TEST_JUMP(general, test, LoadNumber(RA), LoadNumber(RB), false);               \
  op_ka_##op##_jt:                                                                      \
  CONSTANT_TEST_JUMP(general, test, constant, LoadNumber(RB), true);                    \
  op_ka_##op##_jf:                                                                      \
  CONSTANT_TEST_JUMP(general, test, constant, LoadNumber(RB), false);                   \
  op_kb_##op##_jt:                                                                      \
  CONSTANT_TEST_JUMP(general, test, LoadNumber(RA), constant, true);                    \
  op_kb_##op##_jf:                                                                      \
  CONSTANT_TEST_JUMP(general, test, LoadNumber(RA), constant, false);                   \
  op_ka_##op##_jf_h:                                                                    \
  CONSTANT_TEST_JUMP(general, test, constant, carry, false);                            \
  op_kb_##op##_jf_h:                                                                    \
  CONSTANT_TEST_JUMP(general, test, carry, constant, false)
  TEST_FORMS(lt, op_lt_j, LESS_THAN);
  TEST_FORMS(gt, op_gt_j, GREATER_THAN);
#undef TEST_FORMS
#undef CONSTANT_TEST_JUMP
  // A test without a jump after a LOADNUM of one operand, computing with the constant;
  // the NOT forms also store the complement where the NOT puts it (as TEST_NOT does).
  // A string as operand A goes the general way.
#define CONSTANT_TEST(general, test, lhs, rhs, notForm)             \
  do {                                                              \
    if (RA.type == TYPE_STRING) goto general;                       \
    const __m128 left = (lhs);                                      \
    const u32 r = test(left, (rhs)) ? 1u : 0u;                      \
    Put(&RC, TYPE_BOOLEAN, r);                                      \
    if (notForm) Put(&R[(s32)ip->k2], TYPE_BOOLEAN, r ^ 1u);        \
    if (ip->n & kKeepA) {                                           \
      carry = left;                                                 \
      ip += (notForm) ? 2 : 1;                                      \
      GO_ON();                                                      \
    }                                                               \
    ip += (notForm) ? 2 : 1;                                        \
    DISPATCH();                                                     \
  } while (0)
#define CONSTANT_TEST_FORMS(op, general, test, notForm)                             \
  op_ka_##op:                                                                       \
  LOADED_CONSTANT(CONSTANT_TEST(general, test, constant, LoadNumber(RB), notForm)); \
  op_kb_##op:                                                                       \
  LOADED_CONSTANT(CONSTANT_TEST(general, test, LoadNumber(RA), constant, notForm)); \
  op_ka_##op##_h:                                                                   \
  LOADED_CONSTANT(CONSTANT_TEST(general, test, constant, carry, notForm));          \
  op_kb_##op##_h:                                                                   \
  LOADED_CONSTANT(CONSTANT_TEST(general, test, carry, constant, notForm))
  CONSTANT_TEST_FORMS(lt, op_lt, LESS_THAN, false);
  CONSTANT_TEST_FORMS(gt, op_gt, GREATER_THAN, false);
  CONSTANT_TEST_FORMS(lt_not, op_lt_not, LESS_THAN, true);
  CONSTANT_TEST_FORMS(gt_not, op_gt_not, GREATER_THAN, true);
#undef CONSTANT_TEST_FORMS
#undef CONSTANT_TEST
#undef LESS_THAN
#undef GREATER_THAN
#undef NUMBER_TEST_JUMP
op_eq_j:
  TEST_JUMP(EqualValues(WholeVar(RA), WholeVar(RB)));
op_ne_j:
  TEST_JUMP(NotEqual(WholeVar(RA), WholeVar(RB)));
#undef TEST_JUMP
  // LOADNUM, then the handler of the instruction after it.
#define LOAD_THEN(handler)        \
  do {                            \
    Put(&RA, TYPE_NUMBER, ip->k); \
    ++ip;                         \
    goto handler;                 \
  } while (0)
op_k_lt_j:
  LOAD_THEN(op_lt_j);
op_k_gt_j:
  LOAD_THEN(op_gt_j);
  // Arithmetic goes on through its own entry's handler, which may be chained.
#define LOAD_THEN_ENTRY()         \
  do {                            \
    Put(&RA, TYPE_NUMBER, ip->k); \
    ++ip;                         \
    GO_ON();                      \
  } while (0)
op_k_add:
op_k_sub:
op_k_mul:
op_k_div:
op_k_add_move:
op_k_sub_move:
  LOAD_THEN_ENTRY();
#undef LOAD_THEN_ENTRY
op_k_lt:
  LOAD_THEN(op_lt);
op_k_gt:
  LOAD_THEN(op_gt);
op_k_lt_not:
  LOAD_THEN(op_lt_not);
op_k_gt_not:
  LOAD_THEN(op_gt_not);
op_k_lt_not_j:
  LOAD_THEN(op_lt_not_j);
op_k_gt_not_j:
  LOAD_THEN(op_gt_not_j);
#undef LOAD_THEN
  // A comparison and NOT of its result, then maybe the jump on that.
#define TEST_NOT(test, jumps)                            \
  do {                                                   \
    const u32 r = (test);                                \
    Put(&RC, TYPE_BOOLEAN, r);                           \
    Put(&R[(s32)ip->k2], TYPE_BOOLEAN, !r);              \
    if (!jumps) KEEP_A_AND_GO_ON(2);                     \
    if ((r == 0) == (ip->n & kJumpOnTrue)) JUMP(ip->k);  \
    KEEP_A_AND_GO_ON(3);                                 \
  } while (0)
op_lt_not:
  TEST_NOT(LESS(), false);
op_gt_not:
  TEST_NOT(GREATER(), false);
op_lt_not_j:
  TEST_NOT(LESS(), true);
op_gt_not_j:
  TEST_NOT(GREATER(), true);
#undef TEST_NOT
  // A boolean result, then the conditional jump on it.
#define BOOL_JUMP(out, value)           \
  do {                                  \
    const u32 r = (value);              \
    Put(&out, TYPE_BOOLEAN, r);         \
    if ((r != 0) == ip->n) JUMP(ip->k); \
    ip += 2;                            \
    DISPATCH();                         \
  } while (0)
op_not_j:
  BOOL_JUMP(RB, TruthOf(RA) ? 0u : 1u);
op_and_j:
  BOOL_JUMP(RC, (u32)(TruthOf(RA) && TruthOf(RB)));
op_or_j:
  BOOL_JUMP(RC, (u32)(TruthOf(RA) || TruthOf(RB)));
#undef BOOL_JUMP
  // A comparison into RC, then AND or OR of it with R[k2] and the jump (the entry after
  // this one holds the AND's or OR's own fields and jump).
#define TEST_LOGIC_JUMP(test, op)                                  \
  do {                                                             \
    const u32 r = (test);                                          \
    Put(&RC, TYPE_BOOLEAN, r);                                     \
    const u32 v = (u32)((r != 0) op(TruthOf(R[(s32)ip->k2]) != 0)); \
    const u8 moves = ip->n & kMoveFollows;                         \
    ++ip;                                                          \
    Put(&RC, TYPE_BOOLEAN, v);                                     \
    if ((v != 0) == ip->n) JUMP(ip->k);                            \
    ip += 2;                                                       \
    if (moves) {                                                   \
      RB = RA;                                                     \
      ++ip;                                                        \
    }                                                              \
    DISPATCH();                                                    \
  } while (0)
op_lt_and_j:
  TEST_LOGIC_JUMP(LESS(), &&);
op_gt_and_j:
  TEST_LOGIC_JUMP(GREATER(), &&);
op_lt_or_j:
  TEST_LOGIC_JUMP(LESS(), ||);
op_gt_or_j:
  TEST_LOGIC_JUMP(GREATER(), ||);
#undef TEST_LOGIC_JUMP
  // The same in the usual shape (see FuseCode): the number at hand against a number from
  // the frame, AND, the jump on false, the MOVE after it; a string goes the general way.
#define NUMBER_LOGIC_JUMP(general, test)                          \
  do {                                                            \
    if (RA.type == TYPE_STRING) goto general;                     \
    const u32 r = test;                                           \
    Put(&RC, TYPE_BOOLEAN, r);                                    \
    const u32 v = (u32)(r && TruthOf(R[(s32)ip->k2]));            \
    ++ip;                                                         \
    Put(&RC, TYPE_BOOLEAN, v);                                    \
    if (!v) JUMP(ip->k);                                          \
    ip += 2;                                                      \
    RB = RA;                                                      \
    ++ip;                                                         \
    DISPATCH();                                                   \
  } while (0)
op_lt_and_jf_a:
  NUMBER_LOGIC_JUMP(op_lt_and_j, (u32)_mm_comigt_ss(LoadNumber(RB), carry));
op_gt_and_jf_a:
  NUMBER_LOGIC_JUMP(op_gt_and_j, (u32)_mm_comigt_ss(carry, LoadNumber(RB)));
#undef NUMBER_LOGIC_JUMP
#undef LESS
#undef GREATER
#undef OPERAND_A
#undef OPERAND_B
#undef KEEP_A_AND_GO_ON
  // Arithmetic into a temporary and its move on to a local, maybe then a JMP.
#define ARITH_MOVE(fn, lhs, rhs)          \
  do {                                    \
    carry = fn((lhs), (rhs));             \
    StoreNumber(&RC, carry);              \
    StoreNumber(&R[(s32)ip->k], carry);   \
    const u8 jumps = ip->n;               \
    ip += 2;                              \
    if (jumps & kJumpKeeps) goto op_jmp_keep; \
    if (jumps) goto op_jmp;               \
    GO_ON();                              \
  } while (0)
  THREE_FORMS(ARITH_MOVE, op_sub_move, op_sub_move_a, op_sub_move_b, _mm_sub_ss);
  THREE_FORMS(ARITH_MOVE, op_add_move, op_add_move_a, op_add_move_b, _mm_add_ss);
#undef THREE_FORMS
  // A LOADNUM and the arithmetic after it (see DirectConstants).
#define CONSTANT_FORMS(form, op, fn)                                \
  op_ka_##op:                                                       \
  LOADED_CONSTANT(form(fn, constant, LoadNumber(RB)));              \
  op_kb_##op:                                                       \
  LOADED_CONSTANT(form(fn, LoadNumber(RA), constant));              \
  op_ka_##op##_h:                                                   \
  LOADED_CONSTANT(form(fn, constant, carry));                       \
  op_kb_##op##_h:                                                   \
  LOADED_CONSTANT(form(fn, carry, constant))
  CONSTANT_FORMS(ARITH, add, _mm_add_ss);
  CONSTANT_FORMS(ARITH, sub, _mm_sub_ss);
  CONSTANT_FORMS(ARITH, mul, _mm_mul_ss);
  CONSTANT_FORMS(ARITH, div, _mm_div_ss);
  CONSTANT_FORMS(ARITH_MOVE, add_move, _mm_add_ss);
  CONSTANT_FORMS(ARITH_MOVE, sub_move, _mm_sub_ss);
#undef LOADED_CONSTANT
#undef CONSTANT_FORMS
#undef ARITH
#undef ARITH_MOVE
op_forloop : {
  // The step i = i + k (its constant loaded into s first), the jump back, then the test
  // i > m into t and the jump out when it holds.
  const u32 k = ip->k;
  Put(&RA, TYPE_NUMBER, k);
  VarType* const ri = &RB;
  const __m128 v = _mm_add_ss(LoadNumber(*ri), _mm_castsi128_ps(_mm_cvtsi32_si128((int)k)));
  StoreNumber(ri, v);
  if (!TakeStep()) goto stop;
  // (The test's result is stored on each way as a constant.)
  if (_mm_comigt_ss(v, LoadNumber(RC))) {
    Put(&R[(s8)ip->n], TYPE_BOOLEAN, 1);
    JUMP(ip[1].k2);
  }
  Put(&R[(s8)ip->n], TYPE_BOOLEAN, 0);
  // The body may begin with the counter at hand (see ChainArithmetic).
  carry = v;
  ip = reinterpret_cast<Ins*>(reinterpret_cast<char*>(ip) + (s32)ip->k2);
  GO_ON();
}

#undef GO_ON
#undef DISPATCH
#undef NEXT
#undef JUMP
#undef RA
#undef RB
#undef RC
}

