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

// ---- Interpreter ----------------------------------------------------------------------------


#define VM_INLINE __attribute__((always_inline))

// Runs the decoded code of a script function in the current frame. The code was checked
// when the function was made and the frame when the call was pushed, so registers are
// addressed without further tests; the closing RETURN stops code that runs off its end.
// Calls of script functions that can go ahead run in this same loop: the callee's frame
// keeps where its caller goes on, and the callee's code runs until its return brings it back.
//
// The handlers follow the table of vmops.h. Each ends in its own indirect jump to the
// handler of the instruction it goes on to, which the branch predictor learns per handler;
// the compiler must not merge them into one. Three steps go on to the next handler:
//   NEXT(n)      past n entries, to an instruction that reads no number at hand;
//   GO_ON(n)     past n entries, the number at hand kept for a chained instruction;
//   JUMP(d)      a jump taken: one step of the budget, then d bytes on.
// The number at hand is not cleared on the way (no instruction reads it but one chained
// to the instruction that left it, see ChainArithmetic): clearing it took an instruction
// at every step, more than keeping it across the calls of a few handlers costs. RA, RB
// and RC are the registers the instruction's fields name.
#if defined(__GNUC__) && !defined(__clang__)
#define VM_SEPARATE_DISPATCH __attribute__((optimize("no-crossjumping", "no-gcse")))
#else
#define VM_SEPARATE_DISPATCH
#endif
VM_SEPARATE_DISPATCH void VM::Execute(VMObject* fn, int result) {
  static void* const kDispatch[NUM_DECODED_OPS] = {
#define VM_OP_HANDLER(op, operands, fuses, span, unstored, jumps, handler, lean) &&handler,
      VM_DECODED_OPS(VM_OP_HANDLER)
#undef VM_OP_HANDLER
  };
  static void* const kLeanDispatch[NUM_DECODED_OPS] = {
#define VM_OP_LEAN(op, operands, fuses, span, unstored, jumps, handler, lean) &&lean,
      VM_DECODED_OPS(VM_OP_LEAN)
#undef VM_OP_LEAN
  };
  // The forms of the field instructions by the kind of place where the field lay last
  // (see FindField and ChooseForm): none, the table's slot, the parent's slot, the parent's
  // entry, the table's entry, the slot a new field took (SETFIELD), any slot (GETFIELD).
  static const void* const kGetFieldForms[kPlaceKinds] = {
      &&op_getfield,       &&getfield_slot, &&getfield_parent_slot, &&getfield_parent_entry,
      &&getfield_entry,    &&op_getfield,   &&getfield_slots,
  };
  // A GETFIELD whose MOVE to a local follows (n is the local + 1): a hit runs the MOVE.
  static const void* const kGetFieldMoveForms[kPlaceKinds] = {
      &&op_getfield,          &&getfield_move_slot, &&getfield_move_parent_slot, &&getfield_move_parent_entry,
      &&getfield_move_entry,  &&op_getfield,        &&getfield_move_slots,
  };
  // A GETFIELD whose CALL follows (OP_GETFIELD_CALL): a hit goes on to the call.
  static const void* const kGetFieldCallForms[kPlaceKinds] = {
      &&op_getfield,          &&getfield_call_slot, &&getfield_call_parent_slot, &&getfield_call_parent_entry,
      &&getfield_call_entry,  &&op_getfield,        &&getfield_call_slots,
  };
  static const void* const kSetFieldForms[kPlaceKinds] = {
      &&op_setfield,       &&setfield_slot,   &&setfield_parent_slot, &&setfield_parent_entry,
      &&setfield_entry,    &&setfield_append, &&op_setfield,
  };
  // A SETFIELD of the number at hand (see ChainArithmetic) stores it from the register.
  static const void* const kSetFieldHandForms[kPlaceKinds] = {
      &&op_setfield,            &&setfield_hand_slot, &&setfield_hand_parent_slot, &&setfield_hand_parent_entry,
      &&setfield_hand_entry,    &&setfield_append,    &&op_setfield,
  };
  // OP_GETFIELD_GO by the instruction after it (see GoesOnFromField): a field in its slot
  // goes straight on to that instruction's handler; the other places as a plain GETFIELD.
  struct GoForm {
    u8 next;
    const void* slot;
  };
  static const GoForm kGoForms[] = {
      {VM::GETINDEX, &&getfield_go_getindex}, {VM::MOVE, &&getfield_go_move},
      {OP_ADD_B, &&getfield_go_add_b},        {OP_SUB_B, &&getfield_go_sub_b},
      {OP_MUL_B, &&getfield_go_mul_b},        {OP_DIV_B, &&getfield_go_div_b},
      {OP_KA_LT_H, &&getfield_go_ka_lt_h},    {OP_KB_LT_H, &&getfield_go_kb_lt_h},
      {OP_KA_GT_H, &&getfield_go_ka_gt_h},    {OP_KB_GT_H, &&getfield_go_kb_gt_h},
  };
  // A GETFIELD whose field is operand A of the arithmetic after the GETFIELD_GO that
  // follows it (a.x + b.y): by that arithmetic, the form that runs all three when both
  // fields lie in their slots (see getfield_pair).
  struct PairForm {
    u8 op;
    const void* slot;   // the form of the GETFIELD
    const void* then;   // the slot form of the GETFIELD_GO into the arithmetic
  };
  static const PairForm kPairForms[] = {
      {OP_ADD_B, &&getfield_pair_add, &&getfield_go_add_b},
      {OP_SUB_B, &&getfield_pair_sub, &&getfield_go_sub_b},
      {OP_MUL_B, &&getfield_pair_mul, &&getfield_go_mul_b},
      {OP_DIV_B, &&getfield_pair_div, &&getfield_go_div_b},
  };
  if (!fn) {
    gHandlers = kDispatch;
    gLeanHandlers = kLeanDispatch;
    return;
  }
  // The number at hand: the result of the last arithmetic, for the instruction chained to
  // it (see ChainArithmetic).
  __m128 carry = _mm_setzero_ps();
  Ins* ip = gDecoded[fn->index]->Code();
  VarType* R = mpStack;
  CallFrame* frame = &maCallStack[mvCallStackPos];
  frame->resume = nullptr;
  frame->result = result;
  frame->base = mvBase;

#define GO_ON(n)                \
  do {                          \
    ip += (n);                  \
    goto* ip->handler;          \
  } while (0)
#define NEXT(n) GO_ON(n)
#define JUMP(distance)                                                          \
  do {                                                                          \
    if (!TakeStep()) goto stop;                                                 \
    ip = reinterpret_cast<Ins*>(reinterpret_cast<char*>(ip) + (s32)(distance)); \
    NEXT(0);                                                                    \
  } while (0)
#define RA R[ip->a]
#define RB R[ip->b]
#define RC R[ip->c]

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
  // FORNEXT's step of a table that holds its fields itself: the next slot in the walk
  // order made for as many slots as it has (see NextField), from what the iterator's
  // record keeps of that order (see WalkRest), or the end of the walk past its last slot.
  // kWalkNot: the walk is no such walk, or the table changed since the record was made
  // (generalStep takes it).
  auto slotStep = [&]() VM_INLINE -> int {
    const u64 i = ObjectIndexOf(WholeValue(RA), TYPE_ITERATOR);
    if (__builtin_expect(i >= (u64)kNumObjects, 0)) return kWalkNot;
    VMObject* const it = &maObjects[i];
    if (__builtin_expect(it->kind != KIND_ITERATOR, 0)) return kWalkNot;
    // The table walked (keyPlace, the parent's index), its block's address held in a
    // register for the reads of its head, key and value. The iterator keeps a walk order
    // only while its walk is on the table's slots (walkHead; see VMObject).
    const TableBlock* tb = &maTables[it->keyPlace];
    __asm__("" : "+r"(tb));
    if (__builtin_expect(SlotWalkHead(tb) != it->walkHead, 0)) return kWalkNot;
    const u32 rest = it->walkOrder, slot = rest & 15u;
    if (slot >= (u32)kTableSlots) {
      it->iter.entry = kNoEntry;
      it->iter.nextBucket = kTableBuckets;
      Put(&RA, TYPE_NIL, 0);
      Put(&RB, TYPE_NIL, 0);
      return kWalkOver;
    }
    it->walkOrder = rest >> 4;
    it->iter.entry = (u16)(slot | kSlotMark);
    it->iter.key = tb->keys[slot];
    RB = tb->values[slot];
    return kWalkOn;
  };
  // FORNEXT's step of any walk. (A walk that goes on over slots, of a table that took
  // fields since the copy of its order was made, goes on from a new copy: see Step.)
  auto generalStep = [&]() {
    VMObject* it = ObjectOf(WholeVar(RA));
    if (!it || it->kind != KIND_ITERATOR) {
      gFaultIp = ip;
      Error("Can't step a value of type '%s' as an iterator", TypeName(RA.type));
      Put(&RA, TYPE_NIL, 0);
      Put(&RB, TYPE_NIL, 0);
    } else {
      Step(it, &RA, &RB);
    }
  };
  // FOREACH: the iterator of a walk over RB's fields into RA, and the first field's value
  // into RC; nil in both when there is none. True when the walk takes its first slot here
  // (RA then holds the iterator).
  auto beginWalk = [&]() VM_INLINE -> bool {
    gFaultIp = ip;
    VMObject* t = TableOf(WholeVar(RB));
    VMObject* it = nullptr;
    if (!t) {
      Error("Can't iterate over a value of type '%s'", TypeName(RB.type));
    } else if (ip->n) {
      // An iterator nothing but this loop names (see MarkPrivateIterators): the one it
      // made last serves again once its walk is over, while it lives.
      if (ip->k2 < (u32)kNumObjects) {
        VMObject* const last = &maObjects[ip->k2];
        if (last->kind == KIND_ITERATOR && last->born == ip->k && last->locks == 0 && last->iter.entry == kNoEntry &&
            last->iter.nextBucket == kTableBuckets) {
          it = last;
          it->iter.nextBucket = 0;
        }
      }
      if (!it) {
        it = NewIterator();
        if (it) {
          ip->k2 = it->index;
          ip->k = it->born;
        }
      }
    } else {
      it = NewIterator();
    }
    if (!it) {
      Put(&RA, TYPE_NIL, 0);
      Put(&RC, TYPE_NIL, 0);
      return false;
    }
    if (VMObject* const walked = it->parent; walked != t) {
      Hold(t);
      if (walked) Release(walked);
      it->parent = t;
      it->keyPlace = t->index;  // the table's index, for FORNEXT's steps of its slots
    }
    Put(&RA, TYPE_ITERATOR, it->index);
    if (TableBlock* const tb = t->table; gFast && tb->mode == kSlots && tb->slots != 0) {
      // The first field of a table that holds its fields itself, as Step finds it: the
      // first slot of the walk order.
      const u32 order = tb->walkSlots == tb->slots ? tb->walkOrder : WalkOrderOf(tb), slot = order & 15u;
      it->walkOrder = WalkRest(order, tb->slots, 0);
      it->walkHead = SlotWalkHead(tb);
      it->iter.entry = (u16)(slot | kSlotMark);
      it->iter.nextBucket = (u16)(tb->slots << 4);
      it->iter.key = tb->keys[slot];
      RC = tb->values[slot];
      return true;
    }
    Step(it, &RA, &RC);
    return false;
  };
  // The operands of an order test, either of them maybe the number at hand.
  auto numberA = [&]() VM_INLINE { return ip->n & kCarryA ? carry : LoadNumber(RA); };
  auto numberB = [&]() VM_INLINE { return ip->n & kCarryB ? carry : LoadNumber(RB); };
  // LT and GT: the type of operand A decides between texts and numbers.
  auto less = [&]() VM_INLINE -> u32 {
    return RA.type != TYPE_STRING ? (u32)Below(numberA(), numberB()) : (u32)(Order(&RA, &RB) == -1);
  };
  auto greater = [&]() VM_INLINE -> u32 {
    return RA.type != TYPE_STRING ? (u32)Above(numberA(), numberB()) : (u32)(Order(&RA, &RB) == 1);
  };
  // The value of a whole-number key of a table without parent from its array (see
  // ArrayOf); false when the array does not hold it.
  auto arrayValue = [&](u64 table, __m128 key, const VarType*& value) VM_INLINE -> bool {
    const u64 i = TableIndexOf(table);
    if (i >= (u64)kNumObjects) return false;
    const ArrayView& a = gArrays[i];
    // The slot of a whole number (see NumberSlot): fractions, -0, negative numbers and
    // NaN convert back to other bits or give slots past any capacity.
    const u32 slot = (u32)_mm_cvttss_si32(key);
    const u32 keyBits = (u32)_mm_cvtsi128_si32(_mm_castps_si128(key));
    if (__builtin_expect(slot < a.cap, 1)) {
      if (VM::FloatBits((float)(s32)slot) != keyBits) return false;
      value = &a.values[slot];
      return true;
    }
    // A list a table without parent holds itself, made in order: the whole number n in
    // slot n - 1. (A slot that holds the key itself holds its field, whatever number the
    // key is; unused slots, and those of a table whose fields are entries, hold kNoKey,
    // which is no number's key.)
    TableBlock& tb = maTables[i];
    const u32 s = slot - 1;
    if (s >= (u32)kTableSlots || tb.keys[s] != keyBits || tb.parent != kNoParent) return false;
    value = &tb.values[s];
    return true;
  };
  // GETINDEX's result into its register, and into local k when a MOVE follows (n): true
  // then, and the MOVE is run.
  auto putIndexed = [&](const VarType& v) VM_INLINE -> bool {
    RC = v;
    if (!ip->n) return false;
    R[(s32)ip->k] = RC;
    return true;
  };
  // GETINDEX by a string whose key is known, of a table without parent (both values read
  // whole): its field where the string found it last, or in the table's slots or entries;
  // nil when the table has none. Null when the general way is to look.
  auto indexByString = [&](u64 table, u64 key) VM_INLINE -> const VarType* {
    const u64 s = ObjectIndexOf(key, TYPE_STRING);
    TableBlock* const t = TableBlockOf(table);
    if (s >= (u64)kNumObjects || !t || t->mode == kNoTable || t->parent != kNoParent) return nullptr;
    VMObject& k = maObjects[s];
    if (!KeyKnown(k)) return nullptr;
    const VarType* const v = FindByString(t, IndexOf(t), k);
    return v ? v : &kNilValue;
  };
  // SETINDEX into the array of a table without parent, at a whole-number key; false when
  // the array does not serve (the general store then makes room, or collects when full).
  auto storeInArray = [&](__m128 key) VM_INLINE -> bool {
    const u64 t = TableIndexOf(WholeValue(RA));
    if (t >= (u64)kNumObjects) return false;
    const ArrayView& a = gArrays[t];
    // The slot of a whole number (see NumberSlot): fractions, -0, negative numbers and
    // NaN convert back to other bits or give slots past any capacity.
    const u32 slot = (u32)_mm_cvttss_si32(key);
    const u32 keyBits = (u32)_mm_cvtsi128_si32(_mm_castps_si128(key));
    if (slot >= a.cap || VM::FloatBits((float)(s32)slot) != keyBits) return false;
    VarType* const value = &a.values[slot];
    const bool atHand = ip->n & kValueAtHand;
    const u64 bits = atHand ? NumberValue(carry) : WholeValue(RC);
    u16* const entries = a.Entries();
    if (entries[slot] == kNoEntry) {
      // A new field, keyed by the whole number; its value lies in the array, where nil
      // stands until now.
      if (!FieldRoom()) return false;
      TableBlock* const tb = &maTables[t];
      AddArrayField(tb, entries, (u32)a.cap, slot, keyBits);
      if (atHand || !HoldsLock((s16)bits)) {
        __builtin_memcpy(value, &bits, 8);
        return true;
      }
      tb->chains->arrayObjects = 1;
      StoreLocked(value, &RC);
      return true;
    }
    const u64 old = WholeValue(*value);
    if (!((int)HoldsLock((s16)bits) | (int)HoldsLock((s16)old))) {
      __builtin_memcpy(value, &bits, 8);
      return true;
    }
    if (HoldsLock((s16)bits)) maTables[t].chains->arrayObjects = 1;
    StoreLocked(value, &RC);
    return true;
  };
  // A field store of the number at hand over the value at v: a number over a value that
  // holds no lock straight from the register, the rest as any store (the frame holds the
  // number too).
  auto storeNumberAtHand = [&](VarType* v) VM_INLINE {
    if (__builtin_expect(!HoldsLock((s16)WholeValue(*v)), 1))
      StoreNumber(v, carry);
    else
      StoreLocked(v, &RB);
  };
  // Arithmetic into a temporary moved on to a local (RC then R[k]); returns the bits
  // telling whether a JMP follows the MOVE.
  auto moveSum = [&](__m128 sum, bool temporary = true) VM_INLINE -> u8 {
    carry = sum;
    if (temporary) StoreNumber(&RC, sum);
    StoreNumber(&R[(s32)ip->k], sum);
    return ip->n;
  };

  NEXT(0);

  // ---- Loads and moves ----
op_nop:
  NEXT(1);
op_load:
  // LOADNIL, LOADBOOL, LOADNUM, LOADUDATA. Leaves the number at hand alone (see ChainArithmetic).
  StoreConstant(R, ip);
  GO_ON(1);
op_loadstr:
  loadString(ip, &RA);
  NEXT(1);
op_move:
  RB = RA;
  NEXT(1);
op_getglobal : {
  const VarType* g = FindVar(ip->k);
  RA = g ? *g : kNilValue;
  NEXT(1);
}
op_setglobal:
  SetVar(ip->k, &RA);
  NEXT(1);
op_copyglobal : {
  const VarType* g = GetVar(ip->k);
  const VarType v = g ? *g : kNilValue;
  SetVar(ip->k2, &v);
  NEXT(1);
}

  // ---- Arithmetic: the result is stored and kept at hand ----
op_add:
  carry = _mm_add_ss(LoadNumber(RA), LoadNumber(RB));
  StoreNumber(&RC, carry);
  GO_ON(1);
op_sub:
  carry = _mm_sub_ss(LoadNumber(RA), LoadNumber(RB));
  StoreNumber(&RC, carry);
  GO_ON(1);
op_mul:
  carry = _mm_mul_ss(LoadNumber(RA), LoadNumber(RB));
  StoreNumber(&RC, carry);
  GO_ON(1);
op_div:
  carry = _mm_div_ss(LoadNumber(RA), LoadNumber(RB));
  StoreNumber(&RC, carry);
  GO_ON(1);

  // ---- Strings ----
op_concat:
  gFaultIp = ip;
  SetObject(&RC, MakeConcat(&RA, &RB));
  NEXT(1);
op_join : {
  // A chain of CONCATs (see JoinConcats): its constant loads run, its texts are taken in
  // order, then one string of them all is made.
  gFaultIp = ip;
  const char* texts[kJoinParts];
  int lengths[kJoinParts];
  char numbers[kJoinParts][64];
  int parts = 0, total = 0;
  Ins* const end = ip + ip->n;
  s16 to = 0;
  for (Ins* x = ip; x < end; ++x) {
    const u8 op = x != ip ? x->op : x->op == OP_JOIN ? (u8)CONCAT : (u8)x->b;
    // (Tests, not a switch: a jump table would take an indirect jump of its own.)
    if (op == LOADSTR) {
      loadString(x, &R[x->a]);
      continue;
    }
    if (op != CONCAT) {
      StoreConstant(R, x);
      continue;
    }
    if (parts == 0) {
      total += lengths[parts] = ValueText(&R[x->a], numbers[parts], &texts[parts]);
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
      CopyShort(out, texts[i], lengths[i]);
      out += lengths[i];
    }
    *out = 0;
    joined->length = (u32)total;
    joined->measured = 1;
  }
  SetObject(&R[to], joined);
  ip = end;
  NEXT(0);
}

  // ---- Tests ----
op_not:
  StoreBool(&RB, TruthOf(RA) ? 0u : 1u);
  NEXT(1);
op_eq:
  StoreBool(&RC, EqualWhole(WholeValue(RA), WholeValue(RB)));
  NEXT(1);
op_ne:
  // (Of two strings, the signed comparison of their texts.)
  Put(&RC, TYPE_BOOLEAN, NotEqual(WholeVar(RA), WholeVar(RB)));
  NEXT(1);
op_lt:
  StoreBool(&RC, less());
  // A test that falls through may leave operand A at hand (kKeepA).
  if (ip->n & kKeepA) {
    carry = numberA();
    GO_ON(1);
  }
  NEXT(1);
op_gt:
  StoreBool(&RC, greater());
  if (ip->n & kKeepA) {
    carry = numberA();
    GO_ON(1);
  }
  NEXT(1);
op_and:
  StoreBool(&RC, TruthOf(RA) && TruthOf(RB));
  NEXT(1);
op_or:
  StoreBool(&RC, TruthOf(RA) || TruthOf(RB));
  NEXT(1);

  // ---- Tables ----
op_newtable:
  gFaultIp = ip;
  SetObject(&RA, NewTable(nullptr));
  NEXT(1);
op_getfield : {
  // The general way, which chooses the form that looks where the field lay. With a MOVE
  // to a local after it, it runs that too; otherwise it keeps the number of what it read
  // at hand, for chained arithmetic and tests.
  const VarType t = WholeVar(RA);
  gFaultIp = ip;
  const VMObject* table = GetTable(&t);
  const VarType* v = nullptr;
  if (!table) {
    Error("Can't read field '%s' of a value of type '%s'", NameText(ip->k), TypeName(t.type));
  } else {
    u32 place;
    v = FindField(table, ip->k, &place);
    const void* const* forms = kGetFieldForms;
    const void* slotForm = nullptr;
    if (ip->op == OP_GETFIELD_CALL) {
      forms = kGetFieldCallForms;
    } else if (ip->n) {
      forms = kGetFieldMoveForms;
    } else if (ip->op == OP_GETFIELD_GO) {
      for (const GoForm& go : kGoForms)
        if (go.next == ip[1].op) slotForm = go.slot;
    } else if (ip[1].op == OP_GETFIELD_GO && ip[1].b != ip->b && ip[2].a == ip->b) {
      // (A GETFIELD_GO is never the last instruction.)
      for (const PairForm& pair : kPairForms)
        if (pair.op == ip[2].op) slotForm = pair.slot;
    }
    ChooseForm(ip, place, forms, slotForm);
  }
  const VarType& found = v ? *v : kNilValue;
  RB = found;
  if (ip->n) {
    R[ip->n - 1] = RB;
    NEXT(2);
  }
  carry = LoadNumber(found);
  GO_ON(1);
}
  // The forms of GETFIELD (see ChooseForm); a miss goes the general way.
getfield_slot:
  if (const VarType* v = SlotField(WholeValue(RA), ip)) {
    RB = *v;
    carry = LoadNumber(*v);
    GO_ON(1);
  }
  goto op_getfield;
getfield_parent_slot:
  if (const VarType* v = ParentSlotField(WholeValue(RA), ip)) {
    RB = *v;
    carry = LoadNumber(*v);
    GO_ON(1);
  }
  goto op_getfield;
getfield_parent_entry:
  if (const VarType* v = ParentEntryField(WholeValue(RA), ip)) {
    RB = *v;
    carry = LoadNumber(*v);
    GO_ON(1);
  }
  goto op_getfield;
getfield_entry:
  if (const VarType* v = EntryField(WholeValue(RA), ip)) {
    RB = *v;
    carry = LoadNumber(*v);
    GO_ON(1);
  }
  goto op_getfield;
getfield_slots:
  if (const VarType* v = SlotsField(WholeValue(RA), ip)) {
    RB = *v;
    carry = LoadNumber(*v);
    GO_ON(1);
  }
  goto op_getfield;
  // The forms with the MOVE to a local after them.
getfield_move_slot:
  if (const VarType* v = SlotField(WholeValue(RA), ip)) {
    const u64 value = WholeValue(*v);
    __builtin_memcpy(&RB, &value, 8);
    __builtin_memcpy(&R[ip->n - 1], &value, 8);
    NEXT(2);
  }
  goto op_getfield;
getfield_move_parent_slot:
  if (const VarType* v = ParentSlotField(WholeValue(RA), ip)) {
    const u64 value = WholeValue(*v);
    __builtin_memcpy(&RB, &value, 8);
    __builtin_memcpy(&R[ip->n - 1], &value, 8);
    NEXT(2);
  }
  goto op_getfield;
getfield_move_parent_entry:
  if (const VarType* v = ParentEntryField(WholeValue(RA), ip)) {
    const u64 value = WholeValue(*v);
    __builtin_memcpy(&RB, &value, 8);
    __builtin_memcpy(&R[ip->n - 1], &value, 8);
    NEXT(2);
  }
  goto op_getfield;
getfield_move_entry:
  if (const VarType* v = EntryField(WholeValue(RA), ip)) {
    const u64 value = WholeValue(*v);
    __builtin_memcpy(&RB, &value, 8);
    __builtin_memcpy(&R[ip->n - 1], &value, 8);
    NEXT(2);
  }
  goto op_getfield;
getfield_move_slots:
  if (const VarType* v = SlotsField(WholeValue(RA), ip)) {
    const u64 value = WholeValue(*v);
    __builtin_memcpy(&RB, &value, 8);
    __builtin_memcpy(&R[ip->n - 1], &value, 8);
    NEXT(2);
  }
  goto op_getfield;
  // The forms of OP_GETFIELD_CALL: a hit goes on to the call.
getfield_call_slot:
  if (const VarType* v = SlotField(WholeValue(RA), ip)) {
    RB = *v;
    ++ip;
    goto op_call;
  }
  goto op_getfield;
getfield_call_parent_slot:
  if (const VarType* v = ParentSlotField(WholeValue(RA), ip)) {
    RB = *v;
    ++ip;
    goto op_call;
  }
  goto op_getfield;
getfield_call_parent_entry:
  if (const VarType* v = ParentEntryField(WholeValue(RA), ip)) {
    RB = *v;
    ++ip;
    goto op_call;
  }
  goto op_getfield;
getfield_call_entry:
  if (const VarType* v = EntryField(WholeValue(RA), ip)) {
    RB = *v;
    ++ip;
    goto op_call;
  }
  goto op_getfield;
getfield_call_slots:
  if (const VarType* v = SlotsField(WholeValue(RA), ip)) {
    RB = *v;
    ++ip;
    goto op_call;
  }
  goto op_getfield;
  // The forms of OP_GETFIELD_GO for a field in its slot: as getfield_slot, then the next
  // instruction's handler, named here rather than looked up.
getfield_go_getindex:
  if (const VarType* v = SlotField(WholeValue(RA), ip)) {
    // The key read goes on to the GETINDEX in hand: a string's field at once.
    const u64 key = WholeValue(*v);
    __builtin_memcpy(&RB, &key, 8);
    ++ip;
    if (const VarType* field = indexByString(WholeValue(RA), key)) {
      if (putIndexed(*field)) NEXT(2);
      carry = LoadNumber(*field);
      GO_ON(1);
    }
    goto op_getindex;
  }
  goto op_getfield;
getfield_go_move:
  if (const VarType* v = SlotField(WholeValue(RA), ip)) {
    RB = *v;
    ++ip;
    goto op_move;
  }
  goto op_getfield;
getfield_go_add_b:
  if (const VarType* v = SlotField(WholeValue(RA), ip)) {
    RB = *v;
    carry = LoadNumber(*v);
    ++ip;
    goto op_add_b;
  }
  goto op_getfield;
getfield_go_sub_b:
  if (const VarType* v = SlotField(WholeValue(RA), ip)) {
    RB = *v;
    carry = LoadNumber(*v);
    ++ip;
    goto op_sub_b;
  }
  goto op_getfield;
getfield_go_mul_b:
  if (const VarType* v = SlotField(WholeValue(RA), ip)) {
    RB = *v;
    carry = LoadNumber(*v);
    ++ip;
    goto op_mul_b;
  }
  goto op_getfield;
getfield_go_div_b:
  if (const VarType* v = SlotField(WholeValue(RA), ip)) {
    RB = *v;
    carry = LoadNumber(*v);
    ++ip;
    goto op_div_b;
  }
  goto op_getfield;
getfield_go_ka_lt_h:
  if (const VarType* v = SlotField(WholeValue(RA), ip)) {
    RB = *v;
    carry = LoadNumber(*v);
    ++ip;
    goto op_ka_lt_h;
  }
  goto op_getfield;
getfield_go_kb_lt_h:
  if (const VarType* v = SlotField(WholeValue(RA), ip)) {
    RB = *v;
    carry = LoadNumber(*v);
    ++ip;
    goto op_kb_lt_h;
  }
  goto op_getfield;
getfield_go_ka_gt_h:
  if (const VarType* v = SlotField(WholeValue(RA), ip)) {
    RB = *v;
    carry = LoadNumber(*v);
    ++ip;
    goto op_ka_gt_h;
  }
  goto op_getfield;
getfield_go_kb_gt_h:
  if (const VarType* v = SlotField(WholeValue(RA), ip)) {
    RB = *v;
    carry = LoadNumber(*v);
    ++ip;
    goto op_kb_gt_h;
  }
  goto op_getfield;

  // The pair forms (see kPairForms): the GETFIELD, the GETFIELD_GO after it and their
  // arithmetic, each field from its slot, the first one's number kept in a register for
  // the arithmetic instead of read back from the frame; the values go into the frame as
  // the three would store them. When the second field is not in its slot, the first
  // instruction runs alone.
#define VM_FIELD_PAIR(label, op, arith)                                            \
  label:                                                                           \
  if (const VarType* v = SlotField(WholeValue(RA), ip)) {                          \
    const u64 first = WholeValue(*v);                                              \
    const __m128 a = LoadNumber(*v);                                               \
    __builtin_memcpy(&RB, &first, 8);                                              \
    Ins* const y = ip + 1;                                                         \
    if (y->handler == kPairForms[op].then)                                         \
      if (const VarType* w = SlotField(WholeValue(R[y->a]), y)) {                  \
        const u64 second = WholeValue(*w);                                         \
        __builtin_memcpy(&R[y->b], &second, 8);                                    \
        carry = arith(a, LoadNumber(*w));                                          \
        StoreNumber(&R[ip[2].c], carry);                                           \
        GO_ON(3);                                                                  \
      }                                                                            \
    carry = a;                                                                     \
    GO_ON(1);                                                                      \
  }                                                                                \
  goto op_getfield;
  VM_FIELD_PAIR(getfield_pair_add, 0, _mm_add_ss)
  VM_FIELD_PAIR(getfield_pair_sub, 1, _mm_sub_ss)
  VM_FIELD_PAIR(getfield_pair_mul, 2, _mm_mul_ss)
  VM_FIELD_PAIR(getfield_pair_div, 3, _mm_div_ss)
#undef VM_FIELD_PAIR

  // GETINDEX: a whole-number key of a table without parent straight from the array, the
  // key read from the frame or (OP_GETINDEX_K) the number at hand; otherwise the general
  // lookup. With a MOVE to a local after it (n), it runs that; otherwise it keeps the
  // number of what it read at hand.
op_getindex_k:
  if (const VarType* v; arrayValue(WholeValue(RA), carry, v)) {
    if (putIndexed(*v)) NEXT(2);
    carry = LoadNumber(*v);
    GO_ON(1);
  }
  goto getindex_general;
  // A counted loop summing an array (see FuseSumLoops): its GETINDEX_K, ADD_MOVE_B or
  // SUB_MOVE_B and FORLOOP, round after round, with the counter (at hand as the loop comes
  // in) and the sum kept in registers between rounds; every store of the three is made as
  // they make it. Nothing the round runs stores into a table, so the array stays where it
  // is. A key the array does not hold goes the GETINDEX_K's way, with the counter at hand.
op_sum_loop : {
  const u64 t = TableIndexOf(WholeValue(RA));
  if (t >= (u64)kNumObjects) goto op_getindex_k;
  Ins* const add = ip + 1;
  Ins* const loop = ip + 3;
  const ArrayView a = gArrays[t];
  const bool subtract = add->op == OP_SUB_MOVE_B;
  const bool addLean = kLeanDispatch[add->op] != kDispatch[add->op] && add->handler == kLeanDispatch[add->op];
  const bool loopLean = loop->handler == kLeanDispatch[OP_FORLOOP];
  VarType* const read = &RC;
  VarType* const temporary = &R[add->c];
  VarType* const local = &R[add->a];
  VarType* const counter = &R[loop->b];
  const __m128 limit = LoadNumber(R[loop->c]);
  const __m128 step = ConstantNumber(loop);
  __m128 i = carry;
  __m128 sum = LoadNumber(*local);
  for (;;) {
    const u32 slot = (u32)_mm_cvttss_si32(i);
    if (__builtin_expect(slot >= a.cap || VM::FloatBits((float)(s32)slot) != (u32)_mm_cvtsi128_si32(_mm_castps_si128(i)), 0)) {
      carry = i;
      goto op_getindex_k;
    }
    // GETINDEX_K
    const VarType* const v = &a.values[slot];
    const u64 value = WholeValue(*v);
    __builtin_memcpy(read, &value, 8);
    // ADD_MOVE_B or SUB_MOVE_B
    sum = subtract ? _mm_sub_ss(sum, LoadNumber(*v)) : _mm_add_ss(sum, LoadNumber(*v));
    if (!addLean) StoreNumber(temporary, sum);
    StoreNumber(local, sum);
    // FORLOOP
    if (!loopLean) StoreConstant(R, loop);
    i = _mm_add_ss(i, step);
    StoreNumber(counter, i);
    if (!TakeStep()) goto stop;
    if (__builtin_expect(Above(i, limit), 0)) {
      if (!loopLean) StoreBool(&R[(s8)loop->n], 1);
      ip = loop;
      JUMP(ip[1].k2);
    }
    if (!loopLean) StoreBool(&R[(s8)loop->n], 0);
  }
}
op_getindex:
  if (__builtin_expect(RB.type == TYPE_NUMBER, 1)) {
    if (const VarType* v; arrayValue(WholeValue(RA), LoadNumber(RB), v)) {
      if (putIndexed(*v)) NEXT(2);
      carry = LoadNumber(*v);
      GO_ON(1);
    }
  }
getindex_general : {
  if (const VarType* field = indexByString(WholeValue(RA), WholeValue(RB))) {
    if (putIndexed(*field)) NEXT(2);
    carry = LoadNumber(*field);
    GO_ON(1);
  }
  TableBlock* const t = TableBlockOf(WholeValue(RA));
  gFaultIp = ip;
  if (!t || t->mode == kNoTable) {
    Error("Can't index a value of type '%s'", TypeName(RA.type));
    if (putIndexed(kNilValue)) NEXT(2);
    carry = LoadNumber(kNilValue);
    GO_ON(1);
  }
  const VarType* v = FindValue(t, KeyOf(WholeVar(RB)));
  const VarType& found = v ? *v : kNilValue;
  if (putIndexed(found)) NEXT(2);
  carry = LoadNumber(found);
  GO_ON(1);
}
op_setfield : {
  // The general way, which chooses the form that looks where the field lay.
  const VarType t = WholeVar(RA);
  gFaultIp = ip;
  VMObject* table = GetTable(&t);
  if (!table) {
    Error("Can't write field '%s' of a value of type '%s'", NameText(ip->k), TypeName(t.type));
    NEXT(1);
  }
  u32 place;
  StoreField(table, ip->k, &RB, &place);
  ChooseForm(ip, place, ip->n & kValueAtHand ? kSetFieldHandForms : kSetFieldForms);
  NEXT(1);
}
  // The forms of SETFIELD (see ChooseForm); a miss goes the general way. The forms of a
  // store of the number at hand take it from the register (the frame holds it too, for
  // the general way).
#define VM_SETFIELD_FORM(label, find, store)      \
  label:                                          \
  if (VarType* v = find(WholeValue(RA), ip)) {    \
    store;                                        \
    NEXT(1);                                      \
  }                                               \
  goto op_setfield;
  VM_SETFIELD_FORM(setfield_slot, SlotField, StoreLocked(v, &RB))
  VM_SETFIELD_FORM(setfield_parent_slot, ParentSlotField, StoreLocked(v, &RB))
  VM_SETFIELD_FORM(setfield_parent_entry, ParentEntryField, StoreLocked(v, &RB))
  VM_SETFIELD_FORM(setfield_entry, EntryField, StoreLocked(v, &RB))
  VM_SETFIELD_FORM(setfield_hand_slot, SlotField, storeNumberAtHand(v))
  VM_SETFIELD_FORM(setfield_hand_parent_slot, ParentSlotField, storeNumberAtHand(v))
  VM_SETFIELD_FORM(setfield_hand_parent_entry, ParentEntryField, storeNumberAtHand(v))
  VM_SETFIELD_FORM(setfield_hand_entry, EntryField, storeNumberAtHand(v))
#undef VM_SETFIELD_FORM
setfield_append:
  if (TableBlock* tb = AppendField(WholeValue(RA), ip)) {
    AppendSlot(tb, ip->k, 1ull << ip->c, &RB);
    NEXT(1);
  }
  goto op_setfield;
  // SETINDEX: as GETINDEX, into the array when it serves.
op_setindex:
  if (RB.type == TYPE_NUMBER && storeInArray(LoadNumber(RB))) NEXT(1);
  goto setindex_general;
op_setindex_k:
  if (storeInArray(carry)) NEXT(1);
setindex_general : {
  gFaultIp = ip;
  TableBlock* const tb = TableBlockOf(WholeValue(RA));
  if (!tb || tb->mode == kNoTable) {
    Error("Can't index a value of type '%s'", TypeName(RA.type));
    NEXT(1);
  }
  // A string key whose key is known, of a table without parent: its field where the
  // string found it last (see FindByString).
  if (const u64 s = ObjectIndexOf(WholeValue(RB), TYPE_STRING); s < (u64)kNumObjects && tb->parent == kNoParent) {
    const VMObject& key = maObjects[s];
    if (KeyKnown(key)) {
      if (VarType* const v = KeyPlaceField(tb, IndexOf(tb), key)) {
        StoreLocked(v, &RC);
        NEXT(1);
      }
    }
  }
  const u32 key = KeyOf(WholeVar(RB));
  // A table without parent that holds its fields itself: the key's slot, or the next.
  if (tb->mode == kSlots && tb->parent == kNoParent) {
    const u64 bit = KeyBit(key);
    if (const u32 found = (tb->keyBits & bit) ? SlotsHolding(tb, key) : 0) {
      StoreLocked(&tb->values[__builtin_ctz(found)], &RC);
      NEXT(1);
    }
    if (tb->slots < kTableSlots && FieldRoom()) {
      AppendSlot(tb, key, bit, &RC);
      NEXT(1);
    }
  } else if (tb->mode == kEntries && tb->parent == kNoParent && ArraySlot(key) < 0) {
    // A key no array holds, of a table without parent whose fields are entries: its
    // entry, when it has one.
    const u16 e = FindOwnEntry(tb, key);
    if (e != kNoEntry) {
      StoreLocked(&Entry(e)->value, &RC);
      NEXT(1);
    }
  }
  u32 place;
  StoreField(&maObjects[IndexOf(tb)], key, &RC, &place);
  NEXT(1);
}
op_foreach:
  beginWalk();
  NEXT(1);
op_foreach_loop : {
  // FOREACH fused with the loop's first test of the iterator's register: on into the
  // body, or to the exit (a step). Its usual way first: the iterator only this loop names,
  // its last walk over, takes up another table that holds its fields itself, with the
  // walk order of as many slots as it holds, while both tables hold other locks too
  // (beginWalk does the same, and every other case). (Only a FOREACH whose iterator nothing
  // else names, n, keeps the one it made last in k2.) The iterator holds the table it
  // walked last, so that table lives: with the lock the new one takes first, the two may
  // be the same.
  const u64 t = TableIndexOf(WholeValue(RB));
  const u32 last = ip->k2;
  if (t < (u64)kNumObjects && last < (u32)kNumObjects) {
    VMObject* table = &maObjects[t];
    VMObject* it = &maObjects[last];
    TableBlock* tb = &maTables[t];
    __asm__("" : "+r"(table), "+r"(it), "+r"(tb));
    VMObject* const walked = it->parent;
    u32 state;  // the iterator's entry and its place in the walk, as one word
    static_assert(offsetof(VMObject, iter.nextBucket) == offsetof(VMObject, iter.entry) + 2);
    __builtin_memcpy(&state, &it->iter.entry, 4);
    if (table->kind == KIND_TABLE && it->kind == KIND_ITERATOR && it->born == ip->k && it->locks == 0 &&
        state == (kNoEntry | (u32)kTableBuckets << 16) && walked &&
        (u16)(table->locks - 1) < (u16)(kMaxLocks - 1) && (u16)(walked->locks - 2) < (u16)(kMaxLocks - 2) &&
        SlotWalkHead(tb) == SlotsHead(tb->walkSlots) && tb->walkSlots != 0 && gFast) {
      ++table->locks;
      --walked->locks;
      it->parent = table;
      it->keyPlace = (u16)t;
      Put(&RA, TYPE_ITERATOR, last);
      const u32 order = tb->walkOrder, slot = order & 15u;
      it->walkOrder = WalkRest(order, tb->walkSlots, 0);
      it->walkHead = SlotsHead(tb->walkSlots);
      state = (slot | kSlotMark) | (u32)tb->walkSlots << 20;
      __builtin_memcpy(&it->iter.entry, &state, 4);
      it->iter.key = tb->keys[slot];
      RC = tb->values[slot];
      NEXT(2);
    }
  }
  if (beginWalk() || TruthOf(RA)) NEXT(2);
  ++ip;
  JUMP(ip->k);
}
op_fornext:
  // (The plain paths, without the fast ones, take every step the general way.)
  if (!gFast || !slotStep()) generalStep();
  NEXT(1);
op_fornext_loop : {
  // FORNEXT fused with the JMP back to the loop's test (a step) and the test of the
  // iterator's register: on into the body, or out (a step more).
  const int stepped = slotStep();
  if (stepped == kWalkOn) {
    if (!TakeStep()) goto stop;
    ip = reinterpret_cast<Ins*>(reinterpret_cast<char*>(ip) + (s32)ip->k);
    NEXT(0);
  }
  if (stepped == kWalkOver && __builtin_expect(gSteps >= 2, 1)) {
    // The walk is over: the jump back and the test's jump out, two steps.
    gSteps -= 2;
    ip = reinterpret_cast<Ins*>(reinterpret_cast<char*>(ip) + (s32)ip->k2);
    NEXT(0);
  }
  if (stepped == kWalkNot) generalStep();
  if (!TakeStep()) goto stop;
  if (TruthOf(RA)) {
    ip = reinterpret_cast<Ins*>(reinterpret_cast<char*>(ip) + (s32)ip->k);
    NEXT(0);
  }
  JUMP(ip->k2);
}

  // ---- Jumps and calls ----
op_jmp:
  JUMP(ip->k);
op_jmp_keep:
  // The jump back to a loop that begins with the number at hand (see ChainArithmetic).
  if (!TakeStep()) goto stop;
  ip = reinterpret_cast<Ins*>(reinterpret_cast<char*>(ip) + (s32)ip->k);
  GO_ON(0);
op_jmpif:
  if (TruthOf(RA)) JUMP(ip->k);
  NEXT(1);
op_jmpifnot:
  if (!TruthOf(RA)) JUMP(ip->k);
  NEXT(1);
op_getglobal_call : {
  const VarType* g = FindVar(ip->k);
  RA = g ? *g : kNilValue;
  ++ip;
  goto op_call;
}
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
    VMObject* const callee = &maObjects[i];
    if (Decoded* const calleeCode = gDecoded[i]) {
      if (gSteps > 0 && mvCallStackPos + 1 < kCallDepth &&
          (u32)(newBase - calleeCode->minBase) < calleeCode->bases) {
        --gSteps;
        CallFrame* const caller = frame;
        ++mvCallStackPos;
        frame = caller + 1;
        frame->function = callee;
        frame->line = -1;
        frame->top = FrameTop(caller->top, newBase, calleeCode->regHigh);
        frame->birth = gBirths;
        frame->resume = ip + 1;
        frame->result = abs;
        frame->base = newBase;
        // (No hold of the callee: the collector keeps what a running call runs; see
        // InLiveRegisters.)
        mvBase = newBase;
        mpStack = R = maFullStack + newBase;
        fn = callee;
        ip = calleeCode->Code();
        NEXT(0);
      }
    } else if (callee->kind == KIND_FUNCTION) {
      // A native whose call goes ahead: as CallFunction calls it, without its checks.
      const Function* const f = callee->func;
      if (f->native && gSteps > 0 && mvCallStackPos + 1 < kCallDepth && f->valid && newBase + f->regLow >= 0 &&
          newBase + f->regHigh <= kStackSize) {
        --gSteps;
        CallFrame& nf = maCallStack[++mvCallStackPos];
        nf.function = callee;
        nf.line = -1;
        nf.top = FrameTop(frame->top, newBase, ip->n > f->regHigh ? ip->n : f->regHigh);
        nf.birth = gBirths;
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
        NEXT(1);
      }
    }
  }
  const VarType called = __builtin_bit_cast(VarType, calledBits);
  VMObject* callee = GetFunction(&called);
  if (!callee) {
    gFaultIp = ip;
    Error("Can't call a value of type '%s'", TypeName(RA.type));
    if (res != -1) Put(&R[res], TYPE_NIL, 0);
    NEXT(1);
  }
  gFaultIp = ip;  // a refused call reports this line
  CallFunction(callee, ip->b, ip->n, res);
  NEXT(1);
}
op_return:
  if (frame->result != -1) Put(&maFullStack[frame->result], TYPE_NIL, 0);
  goto leave;
op_retval:
  if (frame->result != -1) maFullStack[frame->result] = RA;
  goto leave;
stop:
  if (frame->result != -1) Put(&maFullStack[frame->result], TYPE_NIL, 0);
leave:
  if (!frame->resume) return;
  {
    ip = static_cast<Ins*>(const_cast<void*>(frame->resume));
    --mvCallStackPos;
    --frame;
    fn = frame->function;
    mvBase = frame->base;
    mpStack = R = maFullStack + frame->base;
    NEXT(0);
  }
op_line:
  frame->line = (s32)ip->k;
  NEXT(1);

  // ---- Tests fused with the jump on their result ----
op_lt_j : {
  const u32 r = less();
  StoreBool(&RC, r);
  if (r == (ip->n & kJumpOnTrue)) JUMP(ip->k);
  if (ip->n & kKeepA) {
    carry = numberA();
    GO_ON(2);
  }
  NEXT(2);
}
op_gt_j : {
  const u32 r = greater();
  StoreBool(&RC, r);
  if (r == (ip->n & kJumpOnTrue)) JUMP(ip->k);
  if (ip->n & kKeepA) {
    carry = numberA();
    GO_ON(2);
  }
  NEXT(2);
}
op_eq_j : {
  const u32 r = EqualWhole(WholeValue(RA), WholeValue(RB));
  StoreBool(&RC, r);
  if (r == (ip->n & kJumpOnTrue)) JUMP(ip->k);
  NEXT(2);
}
op_ne_j : {
  const u32 r = NotEqual(WholeVar(RA), WholeVar(RB));
  Put(&RC, TYPE_BOOLEAN, r);
  if ((r != 0) == (ip->n & kJumpOnTrue)) JUMP(ip->k);
  NEXT(2);
}
  // Two numbers from the frame, nothing at hand, the jump's sense in the form; a string as
  // operand A goes the general way.
op_lt_jt : {
  if (RA.type == TYPE_STRING) goto op_lt_j;
  const bool r = Below(LoadNumber(RA), LoadNumber(RB));
  StoreBool(&RC, r);
  if (r) JUMP(ip->k);
  NEXT(2);
}
op_lt_jf : {
  if (RA.type == TYPE_STRING) goto op_lt_j;
  const bool r = Below(LoadNumber(RA), LoadNumber(RB));
  StoreBool(&RC, r);
  if (!r) JUMP(ip->k);
  NEXT(2);
}
op_gt_jt : {
  if (RA.type == TYPE_STRING) goto op_gt_j;
  const bool r = Above(LoadNumber(RA), LoadNumber(RB));
  StoreBool(&RC, r);
  if (r) JUMP(ip->k);
  NEXT(2);
}
op_gt_jf : {
  if (RA.type == TYPE_STRING) goto op_gt_j;
  const bool r = Above(LoadNumber(RA), LoadNumber(RB));
  StoreBool(&RC, r);
  if (!r) JUMP(ip->k);
  NEXT(2);
}
op_not_j : {
  const u32 r = TruthOf(RA) ? 0u : 1u;
  StoreBool(&RB, r);
  if (r == ip->n) JUMP(ip->k);
  NEXT(2);
}
op_and_j : {
  const u32 r = TruthOf(RA) && TruthOf(RB);
  StoreBool(&RC, r);
  if (r == ip->n) JUMP(ip->k);
  NEXT(2);
}
op_or_j : {
  const u32 r = TruthOf(RA) || TruthOf(RB);
  StoreBool(&RC, r);
  if (r == ip->n) JUMP(ip->k);
  NEXT(2);
}

  // ---- a >= b, a <= b: a comparison and NOT of it (into k2), maybe the jump on that ----
  // The lean forms leave the comparison's own result out.
op_lt_not : {
  const u32 r = less();
  StoreBool(&RC, r);
  StoreBool(&R[(s32)ip->k2], r ^ 1);
  if (ip->n & kKeepA) {
    carry = numberA();
    GO_ON(2);
  }
  NEXT(2);
}
op_lt_not_lean : {
  const u32 r = less();
  StoreBool(&R[(s32)ip->k2], r ^ 1);
  if (ip->n & kKeepA) {
    carry = numberA();
    GO_ON(2);
  }
  NEXT(2);
}
op_gt_not : {
  const u32 r = greater();
  StoreBool(&RC, r);
  StoreBool(&R[(s32)ip->k2], r ^ 1);
  if (ip->n & kKeepA) {
    carry = numberA();
    GO_ON(2);
  }
  NEXT(2);
}
op_gt_not_lean : {
  const u32 r = greater();
  StoreBool(&R[(s32)ip->k2], r ^ 1);
  if (ip->n & kKeepA) {
    carry = numberA();
    GO_ON(2);
  }
  NEXT(2);
}
op_lt_not_j : {
  const u32 r = less();
  StoreBool(&RC, r);
  StoreBool(&R[(s32)ip->k2], r ^ 1);
  if ((r == 0) == (ip->n & kJumpOnTrue)) JUMP(ip->k);
  if (ip->n & kKeepA) {
    carry = numberA();
    GO_ON(3);
  }
  NEXT(3);
}
op_lt_not_j_lean : {
  const u32 r = less();
  StoreBool(&R[(s32)ip->k2], r ^ 1);
  if ((r == 0) == (ip->n & kJumpOnTrue)) JUMP(ip->k);
  if (ip->n & kKeepA) {
    carry = numberA();
    GO_ON(3);
  }
  NEXT(3);
}
op_gt_not_j : {
  const u32 r = greater();
  StoreBool(&RC, r);
  StoreBool(&R[(s32)ip->k2], r ^ 1);
  if ((r == 0) == (ip->n & kJumpOnTrue)) JUMP(ip->k);
  if (ip->n & kKeepA) {
    carry = numberA();
    GO_ON(3);
  }
  NEXT(3);
}
op_gt_not_j_lean : {
  const u32 r = greater();
  StoreBool(&R[(s32)ip->k2], r ^ 1);
  if ((r == 0) == (ip->n & kJumpOnTrue)) JUMP(ip->k);
  if (ip->n & kKeepA) {
    carry = numberA();
    GO_ON(3);
  }
  NEXT(3);
}

  // ---- A comparison into RC, then AND or OR of it with R[k2] and the jump (the next
  // entry holds the AND's or OR's own fields and jump); where it falls through onto a
  // MOVE (kMoveFollows), it runs it ----
op_lt_and_j : {
  const u32 r = less();
  StoreBool(&RC, r);
  const u32 v = r && TruthOf(R[(s32)ip->k2]);
  const u8 moves = ip->n & kMoveFollows;
  ++ip;
  StoreBool(&RC, v);
  if (v == ip->n) JUMP(ip->k);
  ip += 2;
  if (moves) {
    RB = RA;
    ++ip;
  }
  NEXT(0);
}
op_gt_and_j : {
  const u32 r = greater();
  StoreBool(&RC, r);
  const u32 v = r && TruthOf(R[(s32)ip->k2]);
  const u8 moves = ip->n & kMoveFollows;
  ++ip;
  StoreBool(&RC, v);
  if (v == ip->n) JUMP(ip->k);
  ip += 2;
  if (moves) {
    RB = RA;
    ++ip;
  }
  NEXT(0);
}
op_lt_or_j : {
  const u32 r = less();
  StoreBool(&RC, r);
  const u32 v = r || TruthOf(R[(s32)ip->k2]);
  const u8 moves = ip->n & kMoveFollows;
  ++ip;
  StoreBool(&RC, v);
  if (v == ip->n) JUMP(ip->k);
  ip += 2;
  if (moves) {
    RB = RA;
    ++ip;
  }
  NEXT(0);
}
op_gt_or_j : {
  const u32 r = greater();
  StoreBool(&RC, r);
  const u32 v = r || TruthOf(R[(s32)ip->k2]);
  const u8 moves = ip->n & kMoveFollows;
  ++ip;
  StoreBool(&RC, v);
  if (v == ip->n) JUMP(ip->k);
  ip += 2;
  if (moves) {
    RB = RA;
    ++ip;
  }
  NEXT(0);
}
  // The same in the usual shape (see FuseCode): the number at hand against a number from
  // the frame, AND, the jump on false, the MOVE after it; a string goes the general way.
op_lt_and_jf_a : {
  if (RA.type == TYPE_STRING) goto op_lt_and_j;
  const u32 r = Below(carry, LoadNumber(RB));
  StoreBool(&RC, r);
  const u32 v = r && TruthOf(R[(s32)ip->k2]);
  ++ip;
  StoreBool(&RC, v);
  if (!v) JUMP(ip->k);
  ip += 2;
  RB = RA;
  NEXT(1);
}
op_gt_and_jf_a : {
  if (RA.type == TYPE_STRING) goto op_gt_and_j;
  const u32 r = Above(carry, LoadNumber(RB));
  StoreBool(&RC, r);
  const u32 v = r && TruthOf(R[(s32)ip->k2]);
  ++ip;
  StoreBool(&RC, v);
  if (!v) JUMP(ip->k);
  ip += 2;
  RB = RA;
  NEXT(1);
}

  // ---- Arithmetic with an operand at hand (see ChainArithmetic) ----
op_add_a:
  carry = _mm_add_ss(carry, LoadNumber(RB));
  StoreNumber(&RC, carry);
  GO_ON(1);
op_add_b:
  carry = _mm_add_ss(LoadNumber(RA), carry);
  StoreNumber(&RC, carry);
  GO_ON(1);
op_sub_a:
  carry = _mm_sub_ss(carry, LoadNumber(RB));
  StoreNumber(&RC, carry);
  GO_ON(1);
op_sub_b:
  carry = _mm_sub_ss(LoadNumber(RA), carry);
  StoreNumber(&RC, carry);
  GO_ON(1);
op_mul_a:
  carry = _mm_mul_ss(carry, LoadNumber(RB));
  StoreNumber(&RC, carry);
  GO_ON(1);
op_mul_b:
  carry = _mm_mul_ss(LoadNumber(RA), carry);
  StoreNumber(&RC, carry);
  GO_ON(1);
op_div_a:
  carry = _mm_div_ss(carry, LoadNumber(RB));
  StoreNumber(&RC, carry);
  GO_ON(1);
op_div_b:
  carry = _mm_div_ss(LoadNumber(RA), carry);
  StoreNumber(&RC, carry);
  GO_ON(1);

  // ---- Arithmetic moved on to a local, maybe then the JMP: the jump keeps the result at
  // hand where the loop begins with it (kJumpKeeps) ----
#define VM_ARITH_MOVE(label, ...)               \
  label : {                                     \
    const u8 jumps = moveSum(__VA_ARGS__);      \
    ip += 2;                                    \
    if (__builtin_expect(jumps != 0, 0)) {      \
      if (jumps & kJumpKeeps) goto op_jmp_keep; \
      goto op_jmp;                              \
    }                                           \
    GO_ON(0);                                   \
  }
  VM_ARITH_MOVE(op_add_move, _mm_add_ss(LoadNumber(RA), LoadNumber(RB)))
  VM_ARITH_MOVE(op_add_move_lean, _mm_add_ss(LoadNumber(RA), LoadNumber(RB)), false)
  VM_ARITH_MOVE(op_add_move_a, _mm_add_ss(carry, LoadNumber(RB)))
  VM_ARITH_MOVE(op_add_move_a_lean, _mm_add_ss(carry, LoadNumber(RB)), false)
  VM_ARITH_MOVE(op_add_move_b, _mm_add_ss(LoadNumber(RA), carry))
  VM_ARITH_MOVE(op_add_move_b_lean, _mm_add_ss(LoadNumber(RA), carry), false)
  VM_ARITH_MOVE(op_sub_move, _mm_sub_ss(LoadNumber(RA), LoadNumber(RB)))
  VM_ARITH_MOVE(op_sub_move_lean, _mm_sub_ss(LoadNumber(RA), LoadNumber(RB)), false)
  VM_ARITH_MOVE(op_sub_move_a, _mm_sub_ss(carry, LoadNumber(RB)))
  VM_ARITH_MOVE(op_sub_move_a_lean, _mm_sub_ss(carry, LoadNumber(RB)), false)
  VM_ARITH_MOVE(op_sub_move_b, _mm_sub_ss(LoadNumber(RA), carry))
  VM_ARITH_MOVE(op_sub_move_b_lean, _mm_sub_ss(LoadNumber(RA), carry), false)
#undef VM_ARITH_MOVE

  // ---- LOADNUM, then the next entry's instruction, which reads the constant from its
  // register ----
op_k_lt_j:
  StoreConstant(R, ip);
  ++ip;
  goto op_lt_j;
op_k_gt_j:
  StoreConstant(R, ip);
  ++ip;
  goto op_gt_j;
op_k_lt:
  StoreConstant(R, ip);
  ++ip;
  goto op_lt;
op_k_gt:
  StoreConstant(R, ip);
  ++ip;
  goto op_gt;
op_k_lt_not:
  StoreConstant(R, ip);
  ++ip;
  goto op_lt_not;
op_k_gt_not:
  StoreConstant(R, ip);
  ++ip;
  goto op_gt_not;
op_k_lt_not_j:
  StoreConstant(R, ip);
  ++ip;
  goto op_lt_not_j;
op_k_gt_not_j:
  StoreConstant(R, ip);
  ++ip;
  goto op_gt_not_j;

  // ---- LOADNUM, then arithmetic computing with the constant (see DirectConstants) on the
  // next entry's fields: each form stores the constant into its register, then runs its
  // lean form ----
op_ka_add:
  StoreConstant(R, ip);
op_ka_add_lean:
  carry = _mm_add_ss(ConstantNumber(ip), LoadNumber(R[ip[1].b]));
  StoreNumber(&R[ip[1].c], carry);
  GO_ON(2);
op_kb_add:
  StoreConstant(R, ip);
op_kb_add_lean:
  carry = _mm_add_ss(LoadNumber(R[ip[1].a]), ConstantNumber(ip));
  StoreNumber(&R[ip[1].c], carry);
  GO_ON(2);
op_kb_add_setindex:
  // The same, then the SETINDEX_K keyed by the sum (see FuseAddStores).
  StoreConstant(R, ip);
op_kb_add_setindex_lean:
  carry = _mm_add_ss(LoadNumber(R[ip[1].a]), ConstantNumber(ip));
  StoreNumber(&R[ip[1].c], carry);
  ip += 2;
  goto op_setindex_k;
op_ka_add_h:
  StoreConstant(R, ip);
op_ka_add_h_lean:
  carry = _mm_add_ss(ConstantNumber(ip), carry);
  StoreNumber(&R[ip[1].c], carry);
  GO_ON(2);
op_kb_add_h:
  StoreConstant(R, ip);
op_kb_add_h_lean:
  carry = _mm_add_ss(carry, ConstantNumber(ip));
  StoreNumber(&R[ip[1].c], carry);
  GO_ON(2);
op_ka_sub:
  StoreConstant(R, ip);
op_ka_sub_lean:
  carry = _mm_sub_ss(ConstantNumber(ip), LoadNumber(R[ip[1].b]));
  StoreNumber(&R[ip[1].c], carry);
  GO_ON(2);
op_kb_sub:
  StoreConstant(R, ip);
op_kb_sub_lean:
  carry = _mm_sub_ss(LoadNumber(R[ip[1].a]), ConstantNumber(ip));
  StoreNumber(&R[ip[1].c], carry);
  GO_ON(2);
op_ka_sub_h:
  StoreConstant(R, ip);
op_ka_sub_h_lean:
  carry = _mm_sub_ss(ConstantNumber(ip), carry);
  StoreNumber(&R[ip[1].c], carry);
  GO_ON(2);
op_kb_sub_h:
  StoreConstant(R, ip);
op_kb_sub_h_lean:
  carry = _mm_sub_ss(carry, ConstantNumber(ip));
  StoreNumber(&R[ip[1].c], carry);
  GO_ON(2);
op_ka_mul:
  StoreConstant(R, ip);
op_ka_mul_lean:
  carry = _mm_mul_ss(ConstantNumber(ip), LoadNumber(R[ip[1].b]));
  StoreNumber(&R[ip[1].c], carry);
  GO_ON(2);
op_kb_mul:
  StoreConstant(R, ip);
op_kb_mul_lean:
  carry = _mm_mul_ss(LoadNumber(R[ip[1].a]), ConstantNumber(ip));
  StoreNumber(&R[ip[1].c], carry);
  GO_ON(2);
op_ka_mul_h:
  StoreConstant(R, ip);
op_ka_mul_h_lean:
  carry = _mm_mul_ss(ConstantNumber(ip), carry);
  StoreNumber(&R[ip[1].c], carry);
  GO_ON(2);
op_kb_mul_h:
  StoreConstant(R, ip);
op_kb_mul_h_lean:
  carry = _mm_mul_ss(carry, ConstantNumber(ip));
  StoreNumber(&R[ip[1].c], carry);
  GO_ON(2);
op_ka_div:
  StoreConstant(R, ip);
op_ka_div_lean:
  carry = _mm_div_ss(ConstantNumber(ip), LoadNumber(R[ip[1].b]));
  StoreNumber(&R[ip[1].c], carry);
  GO_ON(2);
op_kb_div:
  StoreConstant(R, ip);
op_kb_div_lean:
  carry = _mm_div_ss(LoadNumber(R[ip[1].a]), ConstantNumber(ip));
  StoreNumber(&R[ip[1].c], carry);
  GO_ON(2);
op_ka_div_h:
  StoreConstant(R, ip);
op_ka_div_h_lean:
  carry = _mm_div_ss(ConstantNumber(ip), carry);
  StoreNumber(&R[ip[1].c], carry);
  GO_ON(2);
op_kb_div_h:
  StoreConstant(R, ip);
op_kb_div_h_lean:
  carry = _mm_div_ss(carry, ConstantNumber(ip));
  StoreNumber(&R[ip[1].c], carry);
  GO_ON(2);
  // The same moved on to a local (see ADD_MOVE).
op_ka_add_move:
  StoreConstant(R, ip);
op_ka_add_move_lean : {
  const __m128 sum = _mm_add_ss(ConstantNumber(ip), LoadNumber(R[ip[1].b]));
  ++ip;
  const u8 jumps = moveSum(sum);
  ip += 2;
  if (jumps & kJumpKeeps) goto op_jmp_keep;
  if (jumps) goto op_jmp;
  GO_ON(0);
}
op_kb_add_move:
  StoreConstant(R, ip);
op_kb_add_move_lean : {
  const __m128 sum = _mm_add_ss(LoadNumber(R[ip[1].a]), ConstantNumber(ip));
  ++ip;
  const u8 jumps = moveSum(sum);
  ip += 2;
  if (jumps & kJumpKeeps) goto op_jmp_keep;
  if (jumps) goto op_jmp;
  GO_ON(0);
}
op_ka_add_move_h:
  StoreConstant(R, ip);
op_ka_add_move_h_lean : {
  const __m128 sum = _mm_add_ss(ConstantNumber(ip), carry);
  ++ip;
  const u8 jumps = moveSum(sum);
  ip += 2;
  if (jumps & kJumpKeeps) goto op_jmp_keep;
  if (jumps) goto op_jmp;
  GO_ON(0);
}
op_kb_add_move_h:
  StoreConstant(R, ip);
op_kb_add_move_h_lean : {
  const __m128 sum = _mm_add_ss(carry, ConstantNumber(ip));
  ++ip;
  const u8 jumps = moveSum(sum);
  ip += 2;
  if (jumps & kJumpKeeps) goto op_jmp_keep;
  if (jumps) goto op_jmp;
  GO_ON(0);
}
op_ka_sub_move:
  StoreConstant(R, ip);
op_ka_sub_move_lean : {
  const __m128 sum = _mm_sub_ss(ConstantNumber(ip), LoadNumber(R[ip[1].b]));
  ++ip;
  const u8 jumps = moveSum(sum);
  ip += 2;
  if (jumps & kJumpKeeps) goto op_jmp_keep;
  if (jumps) goto op_jmp;
  GO_ON(0);
}
op_kb_sub_move:
  StoreConstant(R, ip);
op_kb_sub_move_lean : {
  const __m128 sum = _mm_sub_ss(LoadNumber(R[ip[1].a]), ConstantNumber(ip));
  ++ip;
  const u8 jumps = moveSum(sum);
  ip += 2;
  if (jumps & kJumpKeeps) goto op_jmp_keep;
  if (jumps) goto op_jmp;
  GO_ON(0);
}
op_ka_sub_move_h:
  StoreConstant(R, ip);
op_ka_sub_move_h_lean : {
  const __m128 sum = _mm_sub_ss(ConstantNumber(ip), carry);
  ++ip;
  const u8 jumps = moveSum(sum);
  ip += 2;
  if (jumps & kJumpKeeps) goto op_jmp_keep;
  if (jumps) goto op_jmp;
  GO_ON(0);
}
op_kb_sub_move_h:
  StoreConstant(R, ip);
op_kb_sub_move_h_lean : {
  const __m128 sum = _mm_sub_ss(carry, ConstantNumber(ip));
  ++ip;
  const u8 jumps = moveSum(sum);
  ip += 2;
  if (jumps & kJumpKeeps) goto op_jmp_keep;
  if (jumps) goto op_jmp;
  GO_ON(0);
}

  // ---- LOADNUM, then a comparison with the constant (see DirectConstants). With the
  // constant as operand A the test is of numbers; with it as operand B, operand A's type
  // decides, and a string goes the general way (with the constant stored first). The
  // forms with NOT also store its complement where the NOT puts it; their lean forms leave
  // the comparison's own result out. A test that falls through may leave operand A at hand.
op_ka_lt:
  StoreConstant(R, ip);
op_ka_lt_lean : {
  const __m128 k = ConstantNumber(ip++);
  StoreBool(&RC, Below(k, LoadNumber(RB)));
  if (ip->n & kKeepA) {
    carry = k;
    GO_ON(1);
  }
  NEXT(1);
}
op_kb_lt:
  StoreConstant(R, ip);
op_kb_lt_lean : {
  const __m128 k = ConstantNumber(ip++);
  if (RA.type == TYPE_STRING) {
    StoreConstant(R, ip - 1);
    goto op_lt;
  }
  const __m128 a = LoadNumber(RA);
  StoreBool(&RC, Below(a, k));
  if (ip->n & kKeepA) {
    carry = a;
    GO_ON(1);
  }
  NEXT(1);
}
op_ka_lt_h:
  StoreConstant(R, ip);
op_ka_lt_h_lean : {
  const __m128 k = ConstantNumber(ip++);
  StoreBool(&RC, Below(k, carry));
  if (ip->n & kKeepA) {
    carry = k;
    GO_ON(1);
  }
  NEXT(1);
}
op_kb_lt_h:
  StoreConstant(R, ip);
op_kb_lt_h_lean : {
  const __m128 k = ConstantNumber(ip++);
  if (RA.type == TYPE_STRING) {
    StoreConstant(R, ip - 1);
    goto op_lt;
  }
  StoreBool(&RC, Below(carry, k));
  if (ip->n & kKeepA) GO_ON(1);
  NEXT(1);
}
op_ka_gt:
  StoreConstant(R, ip);
op_ka_gt_lean : {
  const __m128 k = ConstantNumber(ip++);
  StoreBool(&RC, Above(k, LoadNumber(RB)));
  if (ip->n & kKeepA) {
    carry = k;
    GO_ON(1);
  }
  NEXT(1);
}
op_kb_gt:
  StoreConstant(R, ip);
op_kb_gt_lean : {
  const __m128 k = ConstantNumber(ip++);
  if (RA.type == TYPE_STRING) {
    StoreConstant(R, ip - 1);
    goto op_gt;
  }
  const __m128 a = LoadNumber(RA);
  StoreBool(&RC, Above(a, k));
  if (ip->n & kKeepA) {
    carry = a;
    GO_ON(1);
  }
  NEXT(1);
}
op_ka_gt_h:
  StoreConstant(R, ip);
op_ka_gt_h_lean : {
  const __m128 k = ConstantNumber(ip++);
  StoreBool(&RC, Above(k, carry));
  if (ip->n & kKeepA) {
    carry = k;
    GO_ON(1);
  }
  NEXT(1);
}
op_kb_gt_h:
  StoreConstant(R, ip);
op_kb_gt_h_lean : {
  const __m128 k = ConstantNumber(ip++);
  if (RA.type == TYPE_STRING) {
    StoreConstant(R, ip - 1);
    goto op_gt;
  }
  StoreBool(&RC, Above(carry, k));
  if (ip->n & kKeepA) GO_ON(1);
  NEXT(1);
}
op_ka_lt_not : {
  StoreConstant(R, ip);
  const __m128 k = ConstantNumber(ip++);
  const u32 r = Below(k, LoadNumber(RB));
  StoreBool(&RC, r);
  StoreBool(&R[(s32)ip->k2], r ^ 1);
  if (ip->n & kKeepA) {
    carry = k;
    GO_ON(2);
  }
  NEXT(2);
}
op_ka_lt_not_lean : {
  const __m128 k = ConstantNumber(ip++);
  StoreBool(&R[(s32)ip->k2], Below(k, LoadNumber(RB)) ^ 1);
  if (ip->n & kKeepA) {
    carry = k;
    GO_ON(2);
  }
  NEXT(2);
}
op_kb_lt_not : {
  StoreConstant(R, ip);
  const __m128 k = ConstantNumber(ip++);
  if (RA.type == TYPE_STRING) goto op_lt_not;
  const __m128 a = LoadNumber(RA);
  const u32 r = Below(a, k);
  StoreBool(&RC, r);
  StoreBool(&R[(s32)ip->k2], r ^ 1);
  if (ip->n & kKeepA) {
    carry = a;
    GO_ON(2);
  }
  NEXT(2);
}
op_kb_lt_not_lean : {
  const __m128 k = ConstantNumber(ip++);
  if (RA.type == TYPE_STRING) {
    StoreConstant(R, ip - 1);
    goto op_lt_not;
  }
  const __m128 a = LoadNumber(RA);
  StoreBool(&R[(s32)ip->k2], Below(a, k) ^ 1);
  if (ip->n & kKeepA) {
    carry = a;
    GO_ON(2);
  }
  NEXT(2);
}
op_ka_lt_not_h : {
  StoreConstant(R, ip);
  const __m128 k = ConstantNumber(ip++);
  const u32 r = Below(k, carry);
  StoreBool(&RC, r);
  StoreBool(&R[(s32)ip->k2], r ^ 1);
  if (ip->n & kKeepA) {
    carry = k;
    GO_ON(2);
  }
  NEXT(2);
}
op_ka_lt_not_h_lean : {
  const __m128 k = ConstantNumber(ip++);
  StoreBool(&R[(s32)ip->k2], Below(k, carry) ^ 1);
  if (ip->n & kKeepA) {
    carry = k;
    GO_ON(2);
  }
  NEXT(2);
}
op_kb_lt_not_h : {
  StoreConstant(R, ip);
  const __m128 k = ConstantNumber(ip++);
  if (RA.type == TYPE_STRING) goto op_lt_not;
  const u32 r = Below(carry, k);
  StoreBool(&RC, r);
  StoreBool(&R[(s32)ip->k2], r ^ 1);
  if (ip->n & kKeepA) GO_ON(2);
  NEXT(2);
}
op_kb_lt_not_h_lean : {
  const __m128 k = ConstantNumber(ip++);
  if (RA.type == TYPE_STRING) {
    StoreConstant(R, ip - 1);
    goto op_lt_not;
  }
  StoreBool(&R[(s32)ip->k2], Below(carry, k) ^ 1);
  if (ip->n & kKeepA) GO_ON(2);
  NEXT(2);
}
op_ka_gt_not : {
  StoreConstant(R, ip);
  const __m128 k = ConstantNumber(ip++);
  const u32 r = Above(k, LoadNumber(RB));
  StoreBool(&RC, r);
  StoreBool(&R[(s32)ip->k2], r ^ 1);
  if (ip->n & kKeepA) {
    carry = k;
    GO_ON(2);
  }
  NEXT(2);
}
op_ka_gt_not_lean : {
  const __m128 k = ConstantNumber(ip++);
  StoreBool(&R[(s32)ip->k2], Above(k, LoadNumber(RB)) ^ 1);
  if (ip->n & kKeepA) {
    carry = k;
    GO_ON(2);
  }
  NEXT(2);
}
op_kb_gt_not : {
  StoreConstant(R, ip);
  const __m128 k = ConstantNumber(ip++);
  if (RA.type == TYPE_STRING) goto op_gt_not;
  const __m128 a = LoadNumber(RA);
  const u32 r = Above(a, k);
  StoreBool(&RC, r);
  StoreBool(&R[(s32)ip->k2], r ^ 1);
  if (ip->n & kKeepA) {
    carry = a;
    GO_ON(2);
  }
  NEXT(2);
}
op_kb_gt_not_lean : {
  const __m128 k = ConstantNumber(ip++);
  if (RA.type == TYPE_STRING) {
    StoreConstant(R, ip - 1);
    goto op_gt_not;
  }
  const __m128 a = LoadNumber(RA);
  StoreBool(&R[(s32)ip->k2], Above(a, k) ^ 1);
  if (ip->n & kKeepA) {
    carry = a;
    GO_ON(2);
  }
  NEXT(2);
}
op_ka_gt_not_h : {
  StoreConstant(R, ip);
  const __m128 k = ConstantNumber(ip++);
  const u32 r = Above(k, carry);
  StoreBool(&RC, r);
  StoreBool(&R[(s32)ip->k2], r ^ 1);
  if (ip->n & kKeepA) {
    carry = k;
    GO_ON(2);
  }
  NEXT(2);
}
op_ka_gt_not_h_lean : {
  const __m128 k = ConstantNumber(ip++);
  StoreBool(&R[(s32)ip->k2], Above(k, carry) ^ 1);
  if (ip->n & kKeepA) {
    carry = k;
    GO_ON(2);
  }
  NEXT(2);
}
op_kb_gt_not_h : {
  StoreConstant(R, ip);
  const __m128 k = ConstantNumber(ip++);
  if (RA.type == TYPE_STRING) goto op_gt_not;
  const u32 r = Above(carry, k);
  StoreBool(&RC, r);
  StoreBool(&R[(s32)ip->k2], r ^ 1);
  if (ip->n & kKeepA) GO_ON(2);
  NEXT(2);
}
op_kb_gt_not_h_lean : {
  const __m128 k = ConstantNumber(ip++);
  if (RA.type == TYPE_STRING) {
    StoreConstant(R, ip - 1);
    goto op_gt_not;
  }
  StoreBool(&R[(s32)ip->k2], Above(carry, k) ^ 1);
  if (ip->n & kKeepA) GO_ON(2);
  NEXT(2);
}

  // ---- LOADNUM, then a comparison with the constant and the jump on its result (the
  // compiler makes the forms with the other operand at hand, _H, for jumps on a false
  // result only). A string as operand A goes the general way, with the constant stored.
op_ka_lt_jt:
  StoreConstant(R, ip);
op_ka_lt_jt_lean : {
  const __m128 k = ConstantNumber(ip++);
  const bool r = Below(k, LoadNumber(RB));
  StoreBool(&RC, r);
  if (r) JUMP(ip->k);
  NEXT(2);
}
op_ka_lt_jf:
  StoreConstant(R, ip);
op_ka_lt_jf_lean : {
  const __m128 k = ConstantNumber(ip++);
  const bool r = Below(k, LoadNumber(RB));
  StoreBool(&RC, r);
  if (!r) JUMP(ip->k);
  NEXT(2);
}
op_ka_gt_jt:
  StoreConstant(R, ip);
op_ka_gt_jt_lean : {
  const __m128 k = ConstantNumber(ip++);
  const bool r = Above(k, LoadNumber(RB));
  StoreBool(&RC, r);
  if (r) JUMP(ip->k);
  NEXT(2);
}
op_ka_gt_jf:
  StoreConstant(R, ip);
op_ka_gt_jf_lean : {
  const __m128 k = ConstantNumber(ip++);
  const bool r = Above(k, LoadNumber(RB));
  StoreBool(&RC, r);
  if (!r) JUMP(ip->k);
  NEXT(2);
}
op_kb_lt_jt:
  StoreConstant(R, ip);
op_kb_lt_jt_lean : {
  const __m128 k = ConstantNumber(ip++);
  if (RA.type == TYPE_STRING) {
    StoreConstant(R, ip - 1);
    goto op_lt_j;
  }
  const bool r = Below(LoadNumber(RA), k);
  StoreBool(&RC, r);
  if (r) JUMP(ip->k);
  NEXT(2);
}
op_kb_lt_jf:
  StoreConstant(R, ip);
op_kb_lt_jf_lean : {
  const __m128 k = ConstantNumber(ip++);
  if (RA.type == TYPE_STRING) {
    StoreConstant(R, ip - 1);
    goto op_lt_j;
  }
  const bool r = Below(LoadNumber(RA), k);
  StoreBool(&RC, r);
  if (!r) JUMP(ip->k);
  NEXT(2);
}
op_kb_gt_jt:
  StoreConstant(R, ip);
op_kb_gt_jt_lean : {
  const __m128 k = ConstantNumber(ip++);
  if (RA.type == TYPE_STRING) {
    StoreConstant(R, ip - 1);
    goto op_gt_j;
  }
  const bool r = Above(LoadNumber(RA), k);
  StoreBool(&RC, r);
  if (r) JUMP(ip->k);
  NEXT(2);
}
op_kb_gt_jf:
  StoreConstant(R, ip);
op_kb_gt_jf_lean : {
  const __m128 k = ConstantNumber(ip++);
  if (RA.type == TYPE_STRING) {
    StoreConstant(R, ip - 1);
    goto op_gt_j;
  }
  const bool r = Above(LoadNumber(RA), k);
  StoreBool(&RC, r);
  if (!r) JUMP(ip->k);
  NEXT(2);
}
op_ka_lt_jf_h:
  StoreConstant(R, ip);
op_ka_lt_jf_h_lean : {
  const __m128 k = ConstantNumber(ip++);
  const bool r = Below(k, carry);
  StoreBool(&RC, r);
  if (!r) JUMP(ip->k);
  NEXT(2);
}
op_ka_gt_jf_h:
  StoreConstant(R, ip);
op_ka_gt_jf_h_lean : {
  const __m128 k = ConstantNumber(ip++);
  const bool r = Above(k, carry);
  StoreBool(&RC, r);
  if (!r) JUMP(ip->k);
  NEXT(2);
}
op_kb_lt_jf_h:
  StoreConstant(R, ip);
op_kb_lt_jf_h_lean : {
  const __m128 k = ConstantNumber(ip++);
  if (RA.type == TYPE_STRING) {
    StoreConstant(R, ip - 1);
    goto op_lt_j;
  }
  const bool r = Below(carry, k);
  StoreBool(&RC, r);
  if (!r) JUMP(ip->k);
  NEXT(2);
}
op_kb_gt_jf_h:
  StoreConstant(R, ip);
op_kb_gt_jf_h_lean : {
  const __m128 k = ConstantNumber(ip++);
  if (RA.type == TYPE_STRING) {
    StoreConstant(R, ip - 1);
    goto op_gt_j;
  }
  const bool r = Above(carry, k);
  StoreBool(&RC, r);
  if (!r) JUMP(ip->k);
  NEXT(2);
}

  // ---- The step and test of a counted loop (see FuseForLoop): i = i + k (its constant
  // loaded into the step's register first), the jump back, then the test i > m into t
  // and the jump out when it holds. The test's result is stored as a constant on each
  // way; the lean form leaves it and the step's register out. ----
op_forloop : {
  StoreConstant(R, ip);
  VarType* const i = &RB;
  const __m128 v = _mm_add_ss(LoadNumber(*i), ConstantNumber(ip));
  StoreNumber(i, v);
  if (!TakeStep()) goto stop;
  if (__builtin_expect(Above(v, LoadNumber(RC)), 0)) {
    StoreBool(&R[(s8)ip->n], 1);
    JUMP(ip[1].k2);
  }
  StoreBool(&R[(s8)ip->n], 0);
  // The body may begin with the counter at hand (see ChainArithmetic).
  carry = v;
  ip = reinterpret_cast<Ins*>(reinterpret_cast<char*>(ip) + (s32)ip[1].k);
  GO_ON(0);
}
op_forloop_lean : {
  VarType* const i = &RB;
  const __m128 v = _mm_add_ss(LoadNumber(*i), ConstantNumber(ip));
  StoreNumber(i, v);
  if (!TakeStep()) goto stop;
  if (__builtin_expect(Above(v, LoadNumber(RC)), 0)) JUMP(ip[1].k2);
  carry = v;
  ip = reinterpret_cast<Ins*>(reinterpret_cast<char*>(ip) + (s32)ip[1].k);
  GO_ON(0);
}

  // ---- Two loads or moves in a row (see PairMoves): the second's fields are those of the
  // entry after this one ----
op_move_move:
  RB = RA;
  R[ip[1].b] = R[ip[1].a];
  NEXT(2);
op_move_loadnum:
  RB = RA;
  StoreConstant(R, ip + 1);
  NEXT(2);
op_loadnum_move:
  StoreConstant(R, ip);
  R[ip[1].b] = R[ip[1].a];
  NEXT(2);
op_loadnum_loadnum:
  // Leaves the number at hand alone, as LOADNUM does.
  StoreConstant(R, ip);
  StoreConstant(R, ip + 1);
  GO_ON(2);
op_loadnil_loadnil:
  StoreConstant(R, ip);
  StoreConstant(R, ip + 1);
  NEXT(2);

#undef NEXT
#undef GO_ON
#undef JUMP
#undef RA
#undef RB
#undef RC
}
