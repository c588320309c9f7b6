/*
 * Turns the instruction lists of parsed script functions into word code for the virtual machine,
 * and drives the whole way from source text to function objects. The parser fills a shared tree
 * and symbol table, from which instructions are collected per function; each function is then
 * given registers, gets nil loads for locals that might be read too early, and is emitted in two
 * passes so that jumps find their targets. Registers are kept in the symbols themselves, and
 * temporaries and argument slots are shared by all functions, so they must be released before the
 * next function is compiled. The first error stops the compile, and no function is handed out.
 */
#include "script/intermediate.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/bigendian.h"
#include "core/dynarray.h"
#include "core/qorncrc32.h"
#include "platform/os/os.h"
#include "script/flexlexer.h"
#include "script/parse.h"
#include "script/symboltable.h"
#include "script/syntaxtree.h"

namespace {

// Registers beyond the frame's own F: three scratch registers, then the 16
// argument slots. Every register must fit the 8-bit fields.
constexpr int kScratchRegisters = 3;
constexpr int kLastRegister = 255;
// The highest argument slot must still be register 255. With 16 slots F may be at most 255 - 3 -
// 16 + 1 = 237: scratch registers 237 to 239, argument slots 240 to 255.
constexpr int kMaxFrame = kLastRegister - kScratchRegisters - IntermediateCode::kNumParams + 1;

// The field ranges of an instruction word.
constexpr s32 kXMin = -(1 << 23), kXMax = (1 << 23) - 1;
// This field carries either a register or the target of a conditional jump, so JMPIF and JMPIFNOT
// reach no further than word 32767, while JMP uses the wider X range.
constexpr s32 kHMin = -32768, kHMax = 32767;
// Tighter than kLastRegister: a result or stored value named in this field must be in registers 0
// to 127, although a frame may be larger. A function can therefore pass the frame check and still
// fail on one instruction.
constexpr int kCMax = 127;

// A compile error on the console: the function, the line when known, the reason.
void CompileMessage(const char* function, int line, const char* format, va_list args) {
  // A longer reason is cut to 255 characters; the console line is still ended properly, because
  // the newline is added afterwards.
  char text[256];
  std::vsnprintf(text, sizeof text, format, args);
  if (line >= 0)
    OSReport("Compile error in function '%s', line %d: %s\n", function ? function : "?", line, text);
  else
    OSReport("Compile error in function '%s': %s\n", function ? function : "?", text);
}

// Declared apart from its definition to carry the format check: argument 3 is the format, and the
// values start at argument 4.
void CompileMessage(const char* function, int line, const char* format, ...) OS_PRINTF_LIKE(3, 4);
void CompileMessage(const char* function, int line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  CompileMessage(function, line, format, args);
  va_end(args);
}

// Globals and fields are known to the word code only by this CRC, the same one MakeFunctions gives
// a function for its name. A missing name gives 0.
u32 NameCrc(const Symbol* s) { return s && s->GetName() ? Str_Crc32(s->GetName()) : 0; }

// The word code of the operators that map one to one.
u32 BinaryOpcode(int kind) {
  switch (kind) {
    case IOP_ADD:
      return VM::ADD;
    case IOP_SUB:
      return VM::SUB;
    case IOP_MUL:
      return VM::MUL;
    case IOP_DIV:
      return VM::DIV;
    case IOP_CONCAT:
      return VM::CONCAT;
    case IOP_EQ:
      return VM::EQ;
    case IOP_NE:
      return VM::NE;
    case IOP_LT:
      return VM::LT;
    case IOP_GT:
      return VM::GT;
    case IOP_AND:
      return VM::AND;
    // Only IOP_OR gets here, because Compile passes in just the kinds listed in its operator
    // group. A new operator needs its own case, or it would silently become OR.
    default:
      return VM::OR;
  }
}

// The operands an instruction reads and writes as values (a field name is neither).
struct Roles {
  Symbol* reads[3] = {};
  Symbol* writes[2] = {};
  bool endsStraightLine = false;  // control may not go on with the next instruction
};

// ClearLocals relies on this table to tell which locals may be read before they are set, so it
// must agree with what IntOpcode::Compile does with s1, s2 and s3. A read left out here could let
// a local start with whatever its register held before.
Roles RolesOf(const IntOpcode* op) {
  Roles r;
  switch (op->kind) {
    case IOP_MOVE:
    case IOP_NOT:
      r.reads[0] = op->s1;
      r.writes[0] = op->s2;
      break;
    case IOP_NEWTABLE:
      r.writes[0] = op->s1;
      break;
    case IOP_GETFIELD:
      r.reads[0] = op->s1;
      r.writes[0] = op->s3;
      break;
    case IOP_SETFIELD:
      r.reads[0] = op->s1;
      r.reads[1] = op->s3;
      break;
    case IOP_SETINDEX:
      r.reads[0] = op->s1;
      r.reads[1] = op->s2;
      r.reads[2] = op->s3;
      break;
    case IOP_FOREACH:
      r.reads[0] = op->s2;
      r.writes[0] = op->s1;
      r.writes[1] = op->s3;
      break;
    // The loop state in s1 is both read and written, as the step advances it in place.
    case IOP_FORNEXT:
      r.reads[0] = op->s1;
      r.writes[0] = op->s1;
      r.writes[1] = op->s2;
      break;
    case IOP_JMP:
      r.endsStraightLine = true;
      break;
    case IOP_JMPIF:
    case IOP_JMPIFNOT:
    case IOP_RETURN:
      r.reads[0] = op->s1;
      r.endsStraightLine = true;
      break;
    case IOP_CALL:
      r.reads[0] = op->s1;
      r.writes[0] = op->s3;
      break;
    // A label does not end the straight run. Every jump lies behind that run, so whoever jumps
    // back to the label has already passed through the code before it.
    case IOP_LINE:
    case IOP_LABEL:
      break;
    default:  // the operators and GETINDEX: two operands, a result
      if (op->kind < IOP_NUM_KINDS) {
        r.reads[0] = op->s1;
        r.reads[1] = op->s2;
        r.writes[0] = op->s3;
      }
      break;
  }
  return r;
}

}  // namespace

// ---- IntOpcode --------------------------------------------------------------------

IntOpcode::IntOpcode(int k, Symbol* a, Symbol* b, Symbol* c) : kind(k), s1(a), s2(b), s3(c) {}

IntOpcode::IntOpcode(int k, int n, Symbol* a, Symbol* b, Symbol* c) : kind(k), s1(a), s2(b), s3(c), integer(n) {}

IntOpcode::IntOpcode(int k, IntOpcode* t, Symbol* a) : kind(k), s1(a), target(t) {}

// The count goes on even when there is no room, but nothing is written past the end; the recorded
// failure makes Compile return -1, so the inflated count is never used.
void IntOpcode::Put(u32 word) {
  if (mWords < mRoom)
    mpOut[mWords] = (int)word;
  else
    Fail(kFitsNot, 0);
  ++mWords;
}

// Keeps the first failure only. Later ones in the same instruction tend to follow from it, as when
// a missing scratch register leads to a register out of range.
void IntOpcode::Fail(int why, int value) {
  if (mFailure) return;
  mFailure = why;
  mFailureValue = value;
}

// The range checks record a failure and still return a value, so encoding runs on to the end of
// the instruction; Compile then rejects the result as a whole.
u32 IntOpcode::FieldX(s32 x) {
  if (x < kXMin || x > kXMax) Fail(kFieldRange, x);
  return (u32)x;
}

u32 IntOpcode::FieldReg(int r) {
  if (r < 0 || r > kLastRegister) Fail(kFieldRange, r);
  return (u32)r;
}

u32 IntOpcode::FieldC(int r) {
  if (r < 0 || r > kCMax) Fail(kFieldRange, r);
  return (u32)r;
}

u32 IntOpcode::FieldH(s32 h) {
  if (h < kHMin || h > kHMax) Fail(kFieldRange, h);
  return (u32)h;
}

// The register an operand is read from: its own, or the next scratch register
// after a load.
int IntOpcode::GetSymbolAsIndex(Symbol* s) {
  // A null operand has no register either, so it takes a scratch register and is loaded as nil.
  if (s && s->GetRegister() >= 0) return s->GetRegister();
  if (mScratch >= mScratchEnd) {
    Fail(kNoScratch, 0);
    return mScratch;
  }
  const int r = mScratch++;
  GetSymbolToIndex(s, r);
  return r;
}

// One instruction that puts the operand's value into register r.
void IntOpcode::GetSymbolToIndex(Symbol* s, int r) {
  // MOVE names its source in the A field and its destination in H, so the destination is not bound
  // by the 127 limit of C.
  if (s && s->GetRegister() >= 0) {
    Put(VM::MakeWordAH(VM::MOVE, FieldReg(s->GetRegister()), FieldH(r)));
    return;
  }
  // Globals take two words, the instruction and the CRC of the name. They are tested before
  // constants, so a global is read when the code runs and not replaced by a literal here.
  if (s && s->IsGlobalVar()) {
    Put(VM::MakeWordX(VM::GETGLOBAL, FieldX(r)));
    Put(NameCrc(s));
    return;
  }
  // A named constant stands for its literal.
  for (int hops = 0; s && s->GetKind() == Symbol::kVariable && s->GetConstant() && hops < 8; ++hops)
    s = s->GetConstant();
  switch (s ? s->GetKind() : Symbol::kNil) {
    case Symbol::kNumber:
      Put(VM::MakeWordX(VM::LOADNUM, FieldX(r)));
      Put(VM::FloatBits(s->GetFloat()));
      break;
    case Symbol::kUserdata:
      Put(VM::MakeWordX(VM::LOADUDATA, FieldX(r)));
      Put(s->GetValue());
      break;
    case Symbol::kBoolean:
      Put(VM::MakeWordAH(VM::LOADBOOL, FieldReg(r), FieldH((s32)s->GetValue())));
      break;
    case Symbol::kString: {
      // The text follows the instruction: its bytes, a NUL and zero padding to the
      // next word, each word read big-endian.
      Put(VM::MakeWordX(VM::LOADSTR, FieldX(r)));
      // The loop includes the position of the NUL, so there is always at least one zero byte.
      // "abc" fills one word with its NUL, "abcd" needs a second word that is all zero, and an
      // empty string gives one zero word.
      const char* text = s->GetString() ? s->GetString() : "";
      const size_t n = std::strlen(text);
      for (size_t at = 0; at <= n; at += 4) {
        u8 bytes[4] = {};
        for (size_t i = 0; i < 4 && at + i < n; ++i) bytes[i] = (u8)text[at + i];
        Put(be_load<u32>(bytes));
      }
      break;
    }
    default:  // nil, and anything that holds no value
      Put(VM::MakeWordX(VM::LOADNIL, FieldX(r)));
      break;
  }
}

// The register a result goes to: the symbol's own, or a scratch register that
// SetSymbolEnd stores into the global afterwards.
int IntOpcode::SetSymbolBegin(Symbol* s) {
  // A result whose symbol is null or has neither a register nor a global still needs a place to
  // go. It gets a scratch register, and SetSymbolEnd then drops the value.
  if (s && s->GetRegister() >= 0) return s->GetRegister();
  if (mScratch >= mScratchEnd) {
    Fail(kNoScratch, 0);
    return mScratch;
  }
  return mScratch++;
}

// Must follow the instruction that fills r, with the same symbol that was given to SetSymbolBegin.
// For a symbol with its own register it emits nothing.
void IntOpcode::SetSymbolEnd(Symbol* s, int r) {
  if (s && s->GetRegister() < 0 && s->IsGlobalVar()) {
    Put(VM::MakeWordX(VM::SETGLOBAL, FieldX(r)));
    Put(NameCrc(s));
  }
}

// Operands are loaded before the result register is chosen, so each gets a different scratch
// register. For g = g + 1 with a global g and a frame of 10, g goes to 10, the literal to 11 and
// the sum to 12: GETGLOBAL, LOADNUM and SETGLOBAL take two words each and ADD one, seven in all.
void IntOpcode::Binary(u32 op) {
  const int a = GetSymbolAsIndex(s1);
  const int b = GetSymbolAsIndex(s2);
  const int c = SetSymbolBegin(s3);
  Put(VM::MakeWordABC(op, FieldReg(a), FieldReg(b), (s32)FieldC(c)));
  SetSymbolEnd(s3, c);
}

// Starts from a clean state on every call, because Emit runs it twice on each instruction. Both
// runs must give the same number of words, so no case may let its length depend on a jump target.
// Returns that number, or -1 with the reason kept in mFailure.
int IntOpcode::Compile(int* out, int room, int scratchBase) {
  mpOut = out;
  mRoom = room;
  mWords = 0;
  mScratch = scratchBase;
  mScratchEnd = scratchBase + kScratchRegisters;
  mFailure = 0;
  mFailureValue = 0;
  switch (kind) {
    case IOP_MOVE:
      // A destination with its own register is loaded directly, without a scratch register. Only a
      // store into a global goes through one, unless the source already has a register.
      if (s2 && s2->GetRegister() >= 0) {
        GetSymbolToIndex(s1, s2->GetRegister());
      } else if (s2 && s2->IsGlobalVar()) {
        const int r = GetSymbolAsIndex(s1);
        Put(VM::MakeWordX(VM::SETGLOBAL, FieldX(r)));
        Put(NameCrc(s2));
      }
      // Anything else is a named constant: storing into it does nothing.
      break;
    case IOP_ADD:
    case IOP_SUB:
    case IOP_MUL:
    case IOP_DIV:
    case IOP_CONCAT:
    case IOP_EQ:
    case IOP_NE:
    case IOP_LT:
    case IOP_GT:
    case IOP_AND:
    case IOP_OR:
      Binary(BinaryOpcode(kind));
      break;
    case IOP_GETINDEX:
      Binary(VM::GETINDEX);
      break;
    case IOP_NOT: {
      const int a = GetSymbolAsIndex(s1);
      const int h = SetSymbolBegin(s2);
      Put(VM::MakeWordAH(VM::NOT, FieldReg(a), FieldH(h)));
      SetSymbolEnd(s2, h);
      break;
    }
    case IOP_NEWTABLE: {
      const int x = SetSymbolBegin(s1);
      Put(VM::MakeWordX(VM::NEWTABLE, FieldX(x)));
      SetSymbolEnd(s1, x);
      break;
    }
    case IOP_GETFIELD: {
      const int a = GetSymbolAsIndex(s1);
      const int h = SetSymbolBegin(s3);
      Put(VM::MakeWordAH(VM::GETFIELD, FieldReg(a), FieldH(h)));
      Put(NameCrc(s2));
      SetSymbolEnd(s3, h);
      break;
    }
    case IOP_SETFIELD: {
      const int a = GetSymbolAsIndex(s1);
      const int h = GetSymbolAsIndex(s3);
      Put(VM::MakeWordAH(VM::SETFIELD, FieldReg(a), FieldH(h)));
      Put(NameCrc(s2));
      break;
    }
    // The worst case for loads: a global table with a literal key and a literal value uses all
    // three scratch registers. An instruction with a fourth such operand would fail with
    // kNoScratch.
    case IOP_SETINDEX: {
      const int a = GetSymbolAsIndex(s1);
      const int b = GetSymbolAsIndex(s2);
      const int c = GetSymbolAsIndex(s3);
      Put(VM::MakeWordABC(VM::SETINDEX, FieldReg(a), FieldReg(b), (s32)FieldC(c)));
      break;
    }
    case IOP_FOREACH: {
      // The table is loaded first, since its load has to stand before the FOREACH word. Key and
      // value registers are picked afterwards, and values meant for globals are stored behind the
      // instruction, on every path that falls through it.
      const int b = GetSymbolAsIndex(s2);
      const int a = SetSymbolBegin(s1);
      const int c = SetSymbolBegin(s3);
      Put(VM::MakeWordABC(VM::FOREACH, FieldReg(a), FieldReg(b), (s32)FieldC(c)));
      SetSymbolEnd(s1, a);
      SetSymbolEnd(s3, c);
      break;
    }
    case IOP_FORNEXT: {
      const int a = GetSymbolAsIndex(s1);
      const int h = SetSymbolBegin(s2);
      Put(VM::MakeWordAH(VM::FORNEXT, FieldReg(a), FieldH(h)));
      SetSymbolEnd(s2, h);
      break;
    }
    // Targets are absolute word positions from the start of the function. They are right only in
    // Emit's second pass, as a label further down has no recorded offset during the first.
    case IOP_JMP:
      Put(VM::MakeWordX(VM::JMP, FieldX(target ? target->wordOffset : 0)));
      break;
    case IOP_JMPIF:
    case IOP_JMPIFNOT: {
      const int a = GetSymbolAsIndex(s1);
      Put(VM::MakeWordAH(kind == IOP_JMPIF ? VM::JMPIF : VM::JMPIFNOT, FieldReg(a),
                         FieldH(target ? target->wordOffset : 0)));
      break;
    }
    case IOP_CALL: {
      const int a = GetSymbolAsIndex(s1);
      // The base is the first argument slot, which can lie above 127, so it goes in the B field
      // with its full 0 to 255 range. Without s2 the base is -1, which fails the range check: even
      // a call without arguments must name a slot.
      const int base = s2 ? s2->GetRegister() : -1;
      const int result = s3 ? SetSymbolBegin(s3) : -1;
      Put(VM::MakeWordABC(VM::CALL, FieldReg(a), FieldReg(base), (s32)FieldReg(integer)));
      // The result register has a word of its own, free of the field limits; -1 means the value is
      // not wanted.
      Put((u32)result);
      if (s3) SetSymbolEnd(s3, result);
      break;
    }
    case IOP_RETURN:
      if (s1)
        Put(VM::MakeWordX(VM::RETVAL, FieldX(GetSymbolAsIndex(s1))));
      else
        Put(VM::RETURN);
      break;
    case IOP_LINE:
      Put(VM::MakeWordX(VM::LINE, FieldX(integer)));
      break;
    default:  // labels, and kinds that make no code
      break;
  }
  return mFailure ? -1 : mWords;
}

// ---- IntermediateFunction ----------------------------------------------------------

IntermediateFunction::IntermediateFunction(Symbol* name, DynArray* params, DynArray* locals)
    : mpName(name),
      mNumParams(params ? DynArray_NumElements(params) : 0),
      mNumLocals(locals ? DynArray_NumElements(locals) : 0),
      mpSymbols(DynArray_New(sizeof(Symbol*))) {
  if (!mpSymbols) return;
  // The function keeps its own list of symbol pointers, parameters first and then locals, so the
  // caller's arrays are not needed later. The symbols are not owned. If any step fails the list is
  // dropped, and Frame then returns null for every index.
  bool ok = mNumParams + mNumLocals == 0 || DynArray_Grow(mpSymbols, mNumParams + mNumLocals);
  for (int i = 0; ok && i < mNumParams; ++i) ok = DynArray_Add(mpSymbols, DynArray_Element(params, i));
  for (int i = 0; ok && i < mNumLocals; ++i) ok = DynArray_Add(mpSymbols, DynArray_Element(locals, i));
  if (!ok) {
    DynArray_Delete(mpSymbols);
    mpSymbols = nullptr;
  }
}

IntermediateFunction::~IntermediateFunction() {
  for (IntOpcode* op = mpFirst; op;) {
    IntOpcode* next = op->next;
    delete op;
    op = next;
  }
  delete[] mpCode;
  if (mpSymbols) DynArray_Delete(mpSymbols);
}

// The function owns the instruction from here on and deletes it in its destructor. Clearing next
// keeps the list ended whatever the instruction was linked to before.
void IntermediateFunction::Append(IntOpcode* op) {
  op->next = nullptr;
  if (mpLast)
    mpLast->next = op;
  else
    mpFirst = op;
  mpLast = op;
}

const char* IntermediateFunction::GetName() const { return mpName ? mpName->GetName() : nullptr; }

Symbol* IntermediateFunction::Frame(int i) const {
  void* p = mpSymbols ? DynArray_Element(mpSymbols, i) : nullptr;
  return p ? *static_cast<Symbol**>(p) : nullptr;
}

// Registers run from 0: parameters, locals, then temporaries in the order the code first mentions
// them. With 2 parameters, 3 locals and 2 temporaries used, the temporaries get 5 and 6 and the
// frame size is 7. Temporaries must arrive with register -1, or one left over from another
// function would keep its old register and not be counted.
int IntermediateFunction::AllocateStack() {
  int next = 0;
  // A name listed twice (declared local twice, or a parameter also declared local)
  // ends with the later register.
  for (int i = 0; i < mNumParams + mNumLocals; ++i)
    if (Symbol* s = Frame(i)) s->SetRegister(next++);
  for (IntOpcode* op = mpFirst; op; op = op->next) {
    Symbol* operands[3] = {op->s1, op->s2, op->s3};
    for (Symbol* s : operands)
      if (s && s->GetKind() == Symbol::kTemporary && s->GetRegister() < 0) s->SetRegister(next++);
  }
  mFrameSize = next;
  return next;
}

// A local is left alone when, on the straight run of code from the function's start
// to its first jump or return, its first use stores into it: nothing can read it
// before then. Every other local the code uses is set to nil first.
int IntermediateFunction::ClearLocals(Symbol* nilSymbol) {
  if (mNumLocals <= 0) return 1;
  enum : u8 { kUsed = 1, kDecided = 2, kNeedsNil = 4 };
  u8* state = new (std::nothrow) u8[mNumLocals];
  if (!state) return 0;
  std::memset(state, 0, (size_t)mNumLocals);
  // Finds a local by its register, so AllocateStack must have run. Parameters and globals give a
  // negative index and temporaries are of another kind; all of these yield null.
  auto slot = [&](const Symbol* s) -> u8* {
    if (!s || s->GetKind() != Symbol::kVariable) return nullptr;
    const int i = s->GetRegister() - mNumParams;
    return i >= 0 && i < mNumLocals ? &state[i] : nullptr;
  };
  bool straight = true;
  for (IntOpcode* op = mpFirst; op; op = op->next) {
    const Roles roles = RolesOf(op);
    // Reads are handled before writes, as the machine needs the operands first. If x = x + 1 is
    // the first use of x, it counts as a read and x gets its nil.
    for (Symbol* s : roles.reads)
      if (u8* st = slot(s)) {
        *st |= kUsed;
        if (straight && !(*st & kDecided)) *st |= kDecided | kNeedsNil;
      }
    for (Symbol* s : roles.writes)
      if (u8* st = slot(s)) {
        *st |= kUsed;
        if (straight) *st |= kDecided;
      }
    if (roles.endsStraightLine) straight = false;
  }
  IntOpcode* head = nullptr;
  IntOpcode* tail = nullptr;
  int ok = 1;
  for (int i = 0; i < mNumLocals && ok; ++i) {
    // Stored into first gives kUsed | kDecided = 3 and is skipped, as is 0 for a local never used.
    // Read first gives 7, and a first use behind a jump leaves 1, since nothing can be proved
    // there; both get a nil load.
    if (!(state[i] & kUsed) || (state[i] & (kDecided | kNeedsNil)) == kDecided) continue;
    IntOpcode* op = new (std::nothrow) IntOpcode(IOP_MOVE, nilSymbol, Frame(mNumParams + i), nullptr);
    if (!op) {
      ok = 0;
      break;
    }
    if (tail)
      tail->next = op;
    else
      head = op;
    tail = op;
  }
  // Up to this point the function's own list is untouched, so a failure only has to delete the new
  // instructions.
  delete[] state;
  if (!ok) {
    while (head) {
      IntOpcode* next = head->next;
      delete head;
      head = next;
    }
    return 0;
  }
  // The nil loads go in front of everything, including the first line mark, and so run once on
  // entry and not again when a loop jumps back.
  if (head) {
    tail->next = mpFirst;
    mpFirst = head;
    if (!mpLast) mpLast = tail;
  }
  return 1;
}

// One pass over the instructions into buffer; the first records every word
// offset. Returns the word count, or -1 after a console line.
int IntermediateFunction::Emit(int* buffer, bool first) {
  int at = 0;
  int line = -1;
  for (IntOpcode* op = mpFirst; op; op = op->next) {
    if (first) op->wordOffset = at;
    if (op->kind == IOP_LINE) line = op->integer;
    // Scratch registers start right after the frame, and the room left shrinks with every
    // instruction, so the buffer cannot be overrun.
    const int n = op->Compile(buffer + at, kMaxWords - at, mFrameSize);
    if (n >= 0) {
      at += n;
      continue;
    }
    switch (op->GetFailure()) {
      case IntOpcode::kFitsNot:
        CompileMessage(GetName(), -1, "the code is longer than %d words", kMaxWords);
        break;
      case IntOpcode::kFieldRange:
        // The same failure has three meanings, told apart by the kind of instruction: a line
        // number too large for its field, a jump target too far away, or a register out of reach.
        if (op->kind == IOP_LINE)
          CompileMessage(GetName(), -1, "line %d is beyond the last line word code can record", op->integer);
        else if (op->kind == IOP_JMP || op->kind == IOP_JMPIF || op->kind == IOP_JMPIFNOT)
          CompileMessage(GetName(), line, "a jump to word %d is too far", op->target ? op->target->wordOffset : 0);
        else
          CompileMessage(GetName(), line, "register %d is beyond the range of its instruction (too many locals)",
                         op->GetFailureValue());
        break;
      default:
        CompileMessage(GetName(), line, "an instruction needs more than %d scratch registers", kScratchRegisters);
        break;
    }
    return -1;
  }
  return at;
}

int IntermediateFunction::Compile() {
  delete[] mpCode;
  mpCode = nullptr;
  mNumWords = 0;
  int* buffer = new (std::nothrow) int[kMaxWords];
  if (!buffer) {
    CompileMessage(GetName(), -1, "out of memory");
    return 0;
  }
  // Jumps to labels not yet reached take offset 0 on the first pass; no size
  // depends on a target, so the second pass keeps every position.
  int words = Emit(buffer, true);
  // A JMP at word 0 to a label at word 12 is first written with target 0 and then rewritten with
  // 12. A forward jump that is too far is therefore noticed only in this pass.
  if (words >= 0) words = Emit(buffer, false);
  if (words >= 0) {
    // Code without words still gets a block of one int, so that a non-null mpCode alone means
    // success in the return below.
    mpCode = new (std::nothrow) int[words > 0 ? words : 1];
    if (mpCode) {
      std::memcpy(mpCode, buffer, (size_t)words * sizeof(int));
      mNumWords = words;
    } else {
      CompileMessage(GetName(), -1, "out of memory");
    }
  }
  delete[] buffer;
  return mpCode != nullptr;
}

// A register of 0 or more makes an operand count as a value in the frame, so stale numbers must
// not outlive the compile of this function.
void IntermediateFunction::ReleaseStack() {
  for (int i = 0; i < mNumParams + mNumLocals; ++i)
    if (Symbol* s = Frame(i)) s->SetRegister(-1);
}

// ---- IntermediateCode ----------------------------------------------------------------

namespace {

Symbol* NewCodeSymbol(int kind, const char* name) {
  Symbol* s = new (std::nothrow) Symbol(kind, name, -1);
  // A symbol that has no name after construction is treated like a failed allocation.
  if (s && !s->GetName()) {
    delete s;
    s = nullptr;
  }
  return s;
}

}  // namespace

IntermediateCode::IntermediateCode() : mpFunctions(DynArray_New(sizeof(IntermediateFunction*))) {
  bool ok = mpFunctions != nullptr;
  char name[16];
  for (int i = 0; i < kNumTemps; ++i) {
    std::snprintf(name, sizeof name, "_t%d", i);
    // The allocation stands before ok in the condition, so it happens even after a failure and
    // every slot gets a value, null at worst, which the destructor can delete.
    ok = (mapTemps[i] = NewCodeSymbol(Symbol::kTemporary, name)) && ok;
  }
  for (int i = 0; i < kNumParams; ++i) {
    std::snprintf(name, sizeof name, "_p%d", i);
    ok = (mapParams[i] = NewCodeSymbol(Symbol::kArgument, name)) && ok;
  }
  mpNil = NewCodeSymbol(Symbol::kNil, "_nil");
  mpTrue = NewCodeSymbol(Symbol::kBoolean, "_true");
  mpFalse = NewCodeSymbol(Symbol::kBoolean, "_false");
  mpOne = NewCodeSymbol(Symbol::kNumber, "_one");
  ok = ok && mpNil && mpTrue && mpFalse && mpOne;
  if (mpTrue) mpTrue->SetValue(1);
  if (mpFalse) mpFalse->SetValue(0);
  if (mpOne) mpOne->SetFloat(1.0f);
  if (!ok) Error("out of memory");
}

IntermediateCode::~IntermediateCode() {
  for (int i = 0; i < GetNumFunctions(); ++i) delete GetFunction(i);
  if (mpFunctions) DynArray_Delete(mpFunctions);
  delete mpCurrent;
  for (Symbol* s : mapTemps) delete s;
  for (Symbol* s : mapParams) delete s;
  delete mpNil;
  delete mpTrue;
  delete mpFalse;
  delete mpOne;
}

void IntermediateCode::Error(const char* format, ...) {
  // Only the first error is shown: the rest tend to follow from it.
  if (!mError) {
    va_list args;
    va_start(args, format);
    CompileMessage(mpCurrent ? mpCurrent->GetName() : nullptr, mLine, format, args);
    va_end(args);
  }
  mError = true;
}

void IntermediateCode::StartFunction(Symbol* name, DynArray* params, DynArray* locals) {
  // A function that was started but never ended is thrown away here.
  delete mpCurrent;
  mpCurrent = new (std::nothrow) IntermediateFunction(name, params, locals);
  if (mpCurrent && !mpCurrent->IsValid()) {
    delete mpCurrent;
    mpCurrent = nullptr;
  }
  mTempCounter = 0;
  mParamCounter = 0;
  mLine = -1;
  if (!mpCurrent) Error("out of memory");
}

void IntermediateCode::EndFunction() {
  if (!mpCurrent) return;
  // The array stores the pointer, hence the address of mpCurrent. On success the array's list owns
  // the function; on failure it is deleted at once.
  if (!mpFunctions || !DynArray_Add(mpFunctions, &mpCurrent)) {
    Error("out of memory");
    delete mpCurrent;
  }
  mpCurrent = nullptr;
}

// Takes ownership in every case. Null counts as a failed allocation, so callers can pass the
// result of a non-throwing new directly. A call uses up its argument slots, so the next argument
// starts again at _p0.
void IntermediateCode::Add(IntOpcode* op) {
  if (!op) {
    Error("out of memory");
    return;
  }
  if (!mpCurrent) {
    delete op;
    return;
  }
  if (op->kind == IOP_CALL) mParamCounter = 0;
  if (op->kind == IOP_LINE) mLine = op->integer;
  mpCurrent->Append(op);
}

IntOpcode* IntermediateCode::NewLabel() {
  IntOpcode* label = new (std::nothrow) IntOpcode(IOP_LABEL, nullptr, nullptr, nullptr);
  if (!label) Error("out of memory");
  return label;
}

// When the temporaries run out, the last one is handed out again so that translation can go on;
// the code would be wrong, but the recorded error keeps Compile from emitting it.
Symbol* IntermediateCode::GetNewTemp() {
  if (mTempCounter >= kNumTemps) {
    Error("a statement needs more than %d temporaries", kNumTemps);
    return mapTemps[kNumTemps - 1];
  }
  return mapTemps[mTempCounter++];
}

Symbol* IntermediateCode::GetNewParam() {
  if (mParamCounter >= kNumParams) {
    Error("a call needs more than %d argument slots", kNumParams);
    return mapParams[kNumParams - 1];
  }
  return mapParams[mParamCounter++];
}

// Looks at the next free slot without taking it: after two calls of GetNewParam this is _p2.
Symbol* IntermediateCode::GetCurrentParam() {
  if (mParamCounter >= kNumParams) {
    Error("a call needs more than %d argument slots", kNumParams);
    return mapParams[kNumParams - 1];
  }
  return mapParams[mParamCounter];
}

int IntermediateCode::GetNumFunctions() const { return mpFunctions ? DynArray_NumElements(mpFunctions) : 0; }

IntermediateFunction* IntermediateCode::GetFunction(int i) const {
  void* p = mpFunctions ? DynArray_Element(mpFunctions, i) : nullptr;
  return p ? *static_cast<IntermediateFunction**>(p) : nullptr;
}

// The code is emitted exactly as translated.
void IntermediateCode::Optimize() {}

void IntermediateCode::ReleaseTemps() {
  for (Symbol* s : mapTemps)
    if (s) s->SetRegister(-1);
  for (Symbol* s : mapParams)
    if (s) s->SetRegister(-1);
}

int IntermediateCode::Compile() {
  if (mError) return 0;
  for (int i = 0; i < GetNumFunctions() && !mError; ++i) {
    IntermediateFunction* f = GetFunction(i);
    // The order matters: argument slots are placed from the frame size, ClearLocals needs the
    // registers and adds instructions, and only then can words be emitted. For a frame of 5 the
    // scratch registers are 5 to 7 and the argument slots begin at 8.
    const int frame = f->AllocateStack();
    if (frame > kMaxFrame) {
      CompileMessage(f->GetName(), -1, "%d parameters, locals and temporaries are more than the %d a frame holds",
                     frame, kMaxFrame);
      mError = true;
    } else {
      for (int p = 0; p < kNumParams; ++p) mapParams[p]->SetRegister(frame + kScratchRegisters + p);
      if (!f->ClearLocals(mpNil)) {
        CompileMessage(f->GetName(), -1, "out of memory");
        mError = true;
      } else if (!f->Compile()) {
        mError = true;
      }
    }
    // Runs after a failure too, so no symbol keeps a register.
    f->ReleaseStack();
    ReleaseTemps();
  }
  return !mError;
}

// ---- Compiling a source text ----------------------------------------------------------

namespace {

// Makes the script function objects of compiled code and hands them out; all or
// nothing.
int MakeFunctions(const IntermediateCode& code, u32 script, ScriptFunctionSink sink, void* user) {
  const int count = code.GetNumFunctions();
  // A source without functions compiles successfully and the sink is not called.
  if (count == 0) return 1;
  VM::VMObject** made = new (std::nothrow) VM::VMObject*[count];
  if (!made) {
    OSReport("Compile error, out of memory\n");
    return 0;
  }
  int ok = 1;
  for (int i = 0; i < count && ok; ++i) {
    const IntermediateFunction* f = code.GetFunction(i);
    // The machine keeps code as a compiled image stores it: big-endian words.
    const int words = f->GetNumWords();
    int* image = new (std::nothrow) int[words > 0 ? words : 1];
    made[i] = nullptr;
    if (image) {
      for (int w = 0; w < words; ++w) be_store<u32>(&image[w], (u32)f->GetCode()[w]);
      made[i] = VM::NewFunction(Str_Crc32(f->GetName()), f->GetNumParams(), image, words, (int)script);
      delete[] image;
    }
    // Covers both a failed buffer and a refusal by the machine, since made[i] was set to null
    // before either was tried.
    if (!made[i]) {
      OSReport("Compile error in function '%s': no room for it in the virtual machine\n", f->GetName());
      ok = 0;
    }
  }
  // Objects made before a failure are temporaries, which the next collection frees.
  if (ok)
    for (int i = 0; i < count; ++i) sink(code.GetFunction(i)->GetName(), made[i], user);
  delete[] made;
  return ok;
}

struct MakeContext {
  u32 script;
  ScriptFunctionSink sink;
  void* user;
};

}  // namespace

// Null data or a negative size is compiled as empty text. Lexer, tree and symbol table are reached
// through globals, so compiles cannot be nested: a sink that started another would empty the
// tables its own code still points into.
int Script_CompileCode(const char* data, int size, CompiledCodeSink sink, void* user) {
  if (!data || size < 0) size = 0;
  Script_ResetCompiler();
  int ok = 0;
  MyLexer* lexer = new (std::nothrow) MyLexer(data ? data : "", size);
  if (lexer) {
    pMyLexer = lexer;
    const int parsed = yyparse();
    pMyLexer = nullptr;
    // Both tests are needed, because a generated parser that recovers from a syntax error still
    // returns 0.
    if (parsed == 0 && !isParseError) {
      IntermediateCode* code = new (std::nothrow) IntermediateCode;
      if (!code) {
        OSReport("Compile error, out of memory\n");
      } else if (!code->HasError()) {
        dparser_tree.CreateIntermediate(code);
        code->Optimize();
        ok = code->Compile() && sink(*code, user);
      }
      delete code;
    }
  } else {
    OSReport("Compile error, out of memory\n");
  }
  delete lexer;
  // Emptied only after the code is deleted, since its functions and instructions hold plain
  // pointers to symbols.
  dparser_tree.Flush();
  dparser_st.Flush();
  return ok;
}

int Script_Compile(const char* data, int size, u32 script, ScriptFunctionSink sink, void* user) {
  if (!VM::IsCreated()) {
    OSReport("Compile error, the virtual machine does not exist\n");
    return 0;
  }
  // The context can live on the stack because the sink is called before Script_CompileCode
  // returns. The lambda captures nothing, so that it converts to a plain function pointer.
  MakeContext ctx{script, sink, user};
  return Script_CompileCode(
      data, size,
      [](const IntermediateCode& code, void* u) {
        const MakeContext* c = static_cast<const MakeContext*>(u);
        return MakeFunctions(code, c->script, c->sink, c->user);
      },
      &ctx);
}

void Script_ResetCompiler() {
  mylineno = 1;
  nConstantsCounter = 0;
  nLocalsCounter = 0;
  dparser_tree.Flush();
  dparser_st.Flush();
  isParseError = 0;
  nParseErrorLine = 0;
}

// Stays valid after a failed compile until the next reset. It reports syntax errors only: running
// out of memory or registers gives 0. Without a recorded line, the line the lexer had reached is
// used.
int Script_ErrorLine() { return isParseError ? (int)(nParseErrorLine > 0 ? nParseErrorLine : mylineno) : 0; }
