// The check of script code and the decoded copy of it that the interpreter runs: fields
// taken apart, jumps as distances, and common sequences fused into one instruction.
#include "script/vmdecode.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/qorncrc32.h"
#include "core/qornheap.h"

using namespace vmi;

namespace {

inline u32 Fetch(const u32* code, int pc) { return __builtin_bswap32(code[pc]); }

// ---- Code check ------------------------------------------------------------------------

struct CodeCheck {
  s64 lo = 0;
  s64 hi = 0;
  void Reg(s64 r) {
    if (r < lo) lo = r;
    if (r + 1 > hi) hi = r + 1;
  }
};

// Register bounds far outside the stack are kept as this, so call checks cannot overflow.
constexpr s64 kRegisterBound = 1 << 20;

// Length in words of the instruction at pc (0 when it does not fit the code), noting
// the registers it touches.
int InstructionLength(const u32* code, int words, int pc, CodeCheck& c) {
  const u32 w = Fetch(code, pc);
  const s32 a = (s32)VM::WordA(w), b = (s32)VM::WordB(w), cc = VM::WordC(w);
  const s32 x = VM::WordX(w), h = VM::WordH(w);
  int len = 1;
  switch (VM::WordOp(w)) {
    case VM::LOADNIL:
    case VM::NEWTABLE:
    case VM::RETVAL:
      c.Reg(x);
      break;
    case VM::LOADNUM:
    case VM::LOADUDATA:
    case VM::GETGLOBAL:
    case VM::SETGLOBAL:
      c.Reg(x);
      len = 2;
      break;
    case VM::LOADSTR: {
      c.Reg(x);
      const char* text = reinterpret_cast<const char*>(code + pc + 1);
      const size_t room = (size_t)(words - pc - 1) * 4;
      const void* nul = std::memchr(text, 0, room);
      if (!nul) return 0;
      len = 1 + (int)(((const char*)nul - text + 4) / 4);
      break;
    }
    case VM::LOADBOOL:
    case VM::JMPIF:
    case VM::JMPIFNOT:
      c.Reg(a);
      break;
    case VM::MOVE:
    case VM::NOT:
    case VM::FORNEXT:
      c.Reg(a);
      c.Reg(h);
      break;
    case VM::GETFIELD:
    case VM::SETFIELD:
      c.Reg(a);
      c.Reg(h);
      len = 2;
      break;
    case VM::COPYGLOBAL:
      len = 3;
      break;
    case VM::ADD:
    case VM::SUB:
    case VM::MUL:
    case VM::DIV:
    case VM::CONCAT:
    case VM::EQ:
    case VM::NE:
    case VM::LT:
    case VM::GT:
    case VM::AND:
    case VM::OR:
    case VM::GETINDEX:
    case VM::SETINDEX:
    case VM::FOREACH:
      c.Reg(a);
      c.Reg(b);
      c.Reg(cc);
      break;
    case VM::CALL: {
      c.Reg(a);
      const s32 n = (s32)VM::WordCUnsigned(w);
      if (n > 0) {
        c.Reg(b);
        c.Reg((s64)b + n - 1);
      }
      len = 2;
      if (pc + 1 < words) {
        const s32 r = (s32)Fetch(code, pc + 1);
        if (r != -1) c.Reg(r);
      }
      break;
    }
    default:  // JMP, RETURN, LINE, and the words that do nothing
      break;
  }
  return pc + len <= words ? len : 0;
}

}  // namespace

// Checks a script function's code once: whole instructions, jumps onto instruction
// starts (or the end, where the closing RETURN word lies), and the register range.
// Returns the word where the check failed, or -1.
int vmi::CheckCode(VM::Function* f) {
  const int n = f->words;
  u8 local[1024];
  const size_t mapBytes = (size_t)n / 8 + 1;
  u8* starts = mapBytes <= sizeof local ? local : static_cast<u8*>(Heap_Alloc(VM::mpHeap, (u32)mapBytes));
  if (!starts) return 0;
  std::memset(starts, 0, mapBytes);
  CodeCheck c;
  int bad = -1;
  for (int pc = 0; pc < n && bad < 0;) {
    starts[pc >> 3] |= (u8)(1u << (pc & 7));
    const int len = InstructionLength(f->code, n, pc, c);
    if (len == 0) bad = pc;
    pc += len;
  }
  auto target = [&](s32 t) { return t >= 0 && t <= n && (t == n || (starts[t >> 3] >> (t & 7) & 1)); };
  for (int pc = 0; pc < n && bad < 0;) {
    const u32 w = Fetch(f->code, pc);
    const u32 op = VM::WordOp(w);
    if ((op == VM::JMP && !target(VM::WordX(w))) || ((op == VM::JMPIF || op == VM::JMPIFNOT) && !target(VM::WordH(w))))
      bad = pc;
    CodeCheck unused;
    pc += InstructionLength(f->code, n, pc, unused);
  }
  if (starts != local) Heap_Free(starts);
  f->regLow = (s32)(c.lo < -kRegisterBound ? -kRegisterBound : c.lo);
  f->regHigh = (s32)(c.hi > kRegisterBound ? kRegisterBound : c.hi);
  return bad;
}

void vmi::ForEachName(const VM::Function* f, void (*fn)(u32 name, void* user), void* user) {
  if (!f || f->native || !f->valid || !f->code) return;
  CodeCheck unused;
  for (int pc = 0, len = 0; pc < f->words; pc += len) {
    len = InstructionLength(f->code, f->words, pc, unused);
    if (len == 0) return;
    const u32 op = VM::WordOp(Fetch(f->code, pc));
    if (op == VM::LOADUDATA)
      fn(Fetch(f->code, pc + 1), user);
    else if (op == VM::LOADSTR)
      fn(Str_Crc32(reinterpret_cast<const char*>(f->code + pc + 1)), user);
  }
}

void vmi::ForEachMessageTest(const VM::Function* f, void (*fn)(u32 name, void* user), void* user) {
  if (!f || f->native || !f->valid || !f->code || f->params < 2) return;
  // The parameters are the frame's first registers; a constant is loaded into a scratch
  // register by the instruction just before the test that reads it.
  constexpr u32 kMessage = 1;
  CodeCheck unused;
  bool loaded = false;
  u32 reg = 0, value = 0;
  for (int pc = 0, len = 0; pc < f->words; pc += len) {
    len = InstructionLength(f->code, f->words, pc, unused);
    if (len == 0) return;
    const u32 w = Fetch(f->code, pc);
    const u32 op = VM::WordOp(w);
    if (op == VM::LOADUDATA || op == VM::LOADSTR) {
      loaded = true;
      reg = (u32)VM::WordX(w);
      value = op == VM::LOADUDATA ? Fetch(f->code, pc + 1) : Str_Crc32(reinterpret_cast<const char*>(f->code + pc + 1));
      continue;
    }
    if (loaded && (op == VM::EQ || op == VM::NE)) {
      const u32 a = VM::WordA(w), b = VM::WordB(w);
      if ((a == kMessage && b == reg) || (b == kMessage && a == reg)) fn(value, user);
    }
    loaded = false;
  }
}

namespace {

// A register field of the copy. Registers beyond 16 bits are clamped: the frame check of
// every call refuses code that names them, so such code never runs.
inline s16 Reg16(s32 r) { return (s16)(r < -32768 ? -32768 : r > 32767 ? 32767 : r); }

// The word a jump goes to, or -1 for other instructions.
inline s32 JumpTarget(u32 w) {
  const u32 op = VM::WordOp(w);
  if (op == VM::JMP) return VM::WordX(w);
  if (op == VM::JMPIF || op == VM::JMPIFNOT) return VM::WordH(w);
  return -1;
}

inline bool FallsThrough(u32 op) { return op != VM::JMP && op != VM::RETURN && op != VM::RETVAL; }

// What the decoder notes about each instruction.
enum : u8 {
  kTarget = 1,     // a jump lands here
  kLineKnown = 2,  // a CALL whose statement's line is known where it stands
  kReadsLine = 4,  // a CALL that leaves the frame's line as the code before set it
  kSetsLine = 8,   // a LINE, or a CALL that writes its known line
  kLiveIn = 16,    // a call that reads the line may follow before it is set again
  kLiveOut = 32,   // the same, after the instruction
  kKeep = 64,      // has an entry in the copy
};

// Which LINE instructions matter. A LINE stores the statement's line in the frame, where
// only what a call runs can see it (a native reading its caller's frame). A CALL that a
// LINE precedes in straight code (no jump lands in between) stores that line itself, so
// a LINE is needed only where a CALL without a line of its own may follow before the
// next LINE (kLiveOut). The code has m instructions; pcOf gives the first word of each
// (and pcOf[m] the closing RETURN word), nodeOf the instruction of each word that starts
// one. scratch holds 4 * m + 5 ints.
void MarkLines(const u32* code, int m, const int* pcOf, const int* nodeOf, u8* flags, s32* lines, int* scratch) {
  bool known = false;
  s32 line = 0;
  for (int i = 0; i < m; ++i) {
    const u32 w = Fetch(code, pcOf[i]);
    if (i == 0 || (flags[i] & kTarget)) known = false;
    if (VM::WordOp(w) == VM::CALL) {
      flags[i] |= known ? kLineKnown | kSetsLine : kReadsLine;
      lines[i] = line;
    } else if (VM::WordOp(w) == VM::LINE) {
      flags[i] |= kSetsLine;
      known = true;
      line = VM::WordX(w);
    }
  }
  // Predecessor lists, then a backward walk from each CALL that reads the line, up to
  // the instructions that set it.
  int* start = scratch;             // m + 2
  int* list = start + m + 2;        // 2 * (m + 1)
  int* stack = list + 2 * (m + 1);  // m + 1
  for (int i = 0; i <= m + 1; ++i) start[i] = 0;
  auto each = [&](int i, auto&& visit) {
    if (i == m) return;
    const u32 w = Fetch(code, pcOf[i]);
    if (FallsThrough(VM::WordOp(w))) visit(i + 1);
    const s32 t = JumpTarget(w);
    if (t >= 0) visit(nodeOf[t]);
  };
  for (int i = 0; i <= m; ++i) each(i, [&](int s) { ++start[s + 1]; });
  for (int i = 0; i <= m; ++i) start[i + 1] += start[i];
  for (int i = 0; i <= m; ++i) each(i, [&](int s) { list[start[s]++] = i; });
  for (int i = m; i >= 0; --i) start[i + 1] = start[i];
  start[0] = 0;
  int top = 0;
  for (int i = 0; i < m; ++i) {
    if (flags[i] & kReadsLine) {
      flags[i] |= kLiveIn;
      stack[top++] = i;
    }
  }
  while (top > 0) {
    const int x = stack[--top];
    for (int p = start[x]; p < start[x + 1]; ++p) {
      const int y = list[p];
      flags[y] |= kLiveOut;
      if (!(flags[y] & (kSetsLine | kLiveIn))) {
        flags[y] |= kLiveIn;
        stack[top++] = y;
      }
    }
  }
}

// The distance in bytes from instruction `from` of the copy to instruction `to`.
inline u32 Distance(u32 from, u32 to) { return (u32)(s32)(((s64)to - (s64)from) * (s64)sizeof(Ins)); }

// The step and test of a counted loop as the compiler writes it,
//   LOADNUM s, k; ADD i, s, i; JMP top   with   top: GT i, m, t; JMPIF t, exit,
// run as one instruction at the LOADNUM: a = s, b = i, c = m, n = t, k2 and k = the step
// as the LOADNUM has them. The distances to the instruction after the test, where the loop
// goes on, and to exit go in k and k2 of the ADD's entry, which ADD does not use.
// (Distances in bytes, as for jumps.)
bool FuseForLoop(Ins* d, int count, int j) {
  if (j + 2 >= count) return false;
  const Ins& add = d[j + 1];
  const Ins& jmp = d[j + 2];
  if (add.op != VM::ADD || jmp.op != VM::JMP) return false;
  const s32 s = d[j].a, i = add.a;
  if (add.b != s || add.c != i) return false;
  const u32 top = jmp.k;
  if (top + 2 >= (u32)count) return false;
  const Ins& test = d[top];
  const Ins& branch = d[top + 1];
  if ((test.op != VM::GT && test.op != OP_GT_J) || branch.op != VM::JMPIF) return false;
  const s32 m = test.b, t = test.c;
  if (test.a != i || branch.a != t) return false;
  if (t < -128 || t > 127 || s == i || s == m || s == t || i == m || i == t || m == t) return false;
  d[j].op = OP_FORLOOP;
  d[j].n = (u8)(s8)t;
  d[j].b = (s16)i;
  d[j].c = (s16)m;
  d[j + 1].k = Distance(j, top + 2);
  d[j + 1].k2 = Distance(j, branch.k);
  return true;
}

// A counted loop whose body reads an array at the counter and adds the value to (or takes
// it from) a local, for i = a, b do s = s + t[i] end, runs as one instruction at the body's
// GETINDEX_K (OP_SUM_LOOP), which keeps the counter and the sum in registers from round to
// round: each round still stores every register the three instructions store, in their
// order. Its body is the GETINDEX_K, with the key at hand and no MOVE after it, then the
// ADD_MOVE_B or SUB_MOVE_B whose operand B is the value read, whose operand A is the local
// it moves the result to and that no JMP follows, then the FORLOOP. The registers the round
// keeps (the counter, the limit, the table and the sum) are none that it writes otherwise.
// Runs once the lean forms are chosen: the round runs the forms its instructions have.
void FuseSumLoops(Ins* d, int count) {
  for (int j = 3; j + 1 < count; ++j) {
    const Ins& loop = d[j];
    if (loop.op != OP_FORLOOP || (s32)d[j + 1].k != (s32)Distance((u32)j, (u32)(j - 3))) continue;
    Ins& get = d[j - 3];
    const Ins& add = d[j - 2];
    if (get.op != OP_GETINDEX_K || get.n != 0 || (add.op != OP_ADD_MOVE_B && add.op != OP_SUB_MOVE_B)) continue;
    const s32 i = loop.b, m = loop.c, t = get.a, sum = add.a;
    if (add.n != 0 || add.b != get.c || (s32)add.k != sum || get.b != i) continue;
    const s32 kept[] = {i, m, t, sum};
    const s32 written[] = {get.c, add.c, loop.a, (s8)loop.n};
    bool ok = i != m && i != t && i != sum && m != t && m != sum && t != sum;
    for (s32 w : written)
      for (s32 r : kept) ok = ok && w != r;
    if (ok) get.op = OP_SUM_LOOP;
  }
}

// A store keyed by a sum of a constant, t[i + 1] = v: the KB_ADD goes straight on into
// the SETINDEX_K after it, which takes the sum at hand (OP_KB_ADD_SETINDEX).
void FuseAddStores(Ins* d, int count) {
  for (int j = 0; j + 2 < count; ++j)
    if (d[j].op == OP_KB_ADD && d[j + 2].op == OP_SETINDEX_K) d[j].op = OP_KB_ADD_SETINDEX;
}

// Whether the copy's instruction holds a jump target in k (an instruction index until
// DecodeCode turns it into a distance).
inline bool HoldsJump(u8 op) { return kOps[op].jumps != 0; }

// The register an instruction writes (-1: none; a fused instruction's entry names the
// first one, the entries after it the others), or -2 when it does more than read
// registers and tables and write registers: tests, jumps, arithmetic, moves and reads.
int Writes(const Ins& x) {
  switch (x.op) {
    case VM::JMPIF:
    case VM::JMPIFNOT:
      return -1;
    case VM::NOT:
    case OP_NOT_J:
      return x.b;
    case VM::LOADNUM:
      return x.a;
    case VM::MOVE:
    case VM::GETFIELD:
      return x.b;
    case VM::ADD:
    case VM::SUB:
    case VM::MUL:
    case VM::DIV:
    case OP_ADD_MOVE:
    case OP_SUB_MOVE:
    case VM::GETINDEX:
    case VM::LT:
    case VM::GT:
    case VM::EQ:
    case VM::NE:
    case VM::AND:
    case VM::OR:
    case OP_LT_J:
    case OP_GT_J:
    case OP_EQ_J:
    case OP_NE_J:
    case OP_AND_J:
    case OP_OR_J:
    case OP_LT_AND_J:
    case OP_GT_AND_J:
    case OP_LT_OR_J:
    case OP_GT_OR_J:
      return x.c;
    case OP_LT_NOT:
    case OP_GT_NOT:
    case OP_LT_NOT_J:
    case OP_GT_NOT_J:
      return x.c;  // and the NOT's register, which the NOT's own entry names
    default:
      return -2;
  }
}

// A GETINDEX or GETFIELD that repeats one a few instructions before it reads what the
// first one read when nothing in between changes tables (only tests, jumps, arithmetic,
// moves, reads and stores of other fields) or writes the table's, the key's or the first
// result's register: it becomes a MOVE of that result (while j >= 1 and t[j] > v do
// t[j + 1] = t[j] ...; p.x = p.x + p.vx p.vx = 0 - p.vx). Only where nothing jumps in
// between, so the first always ran.
void ReuseIndexReads(Ins* d, int count) {
  u8* const target = static_cast<u8*>(std::calloc((size_t)count + 1, 1));
  if (!target) return;
  for (int j = 0; j < count; ++j)
    if (HoldsJump(d[j].op) && d[j].k <= (u32)count) target[d[j].k] = 1;
  for (int j = 0; j < count; ++j) {
    const Ins& first = d[j];
    const bool index = first.op == VM::GETINDEX;
    if (!index && first.op != VM::GETFIELD) continue;
    // The table's register, the key's (GETINDEX) and the result's.
    const s16 table = first.a, key = index ? first.b : (s16)-1, out = index ? first.c : first.b;
    if (out == table || out == key) continue;
    for (int m = j + 1; m < count && m <= j + 12 && !target[m]; ++m) {
      Ins& x = d[m];
      if (x.op == first.op && x.a == table && (index ? x.b == key : x.k == first.k)) {
        const s16 to = index ? x.c : x.b;
        x = Ins{nullptr, (u8)VM::MOVE, 0, out, to, 0, 0, 0};
        break;
      }
      // A field stored under another name leaves the field read alone.
      if (!index && x.op == VM::SETFIELD && x.k != first.k) continue;
      const int written = Writes(x);
      if (written == -2 || written == table || written == key || written == out) break;
    }
  }
  std::free(target);
}

// Whether the copy's instruction is an addition or subtraction that moves its result on to a
// local.
bool MovesSum(u8 op) {
  switch (op) {
    case OP_ADD_MOVE:
    case OP_SUB_MOVE:
    case OP_ADD_MOVE_A:
    case OP_ADD_MOVE_B:
    case OP_SUB_MOVE_A:
    case OP_SUB_MOVE_B:
      return true;
    default:
      return false;
  }
}

// Whether the copy's instruction is a LOADNUM, on its own or as the first of a fused
// sequence.
bool LoadsNumber(u8 op) {
  switch (op) {
    case VM::LOADNUM:
    case OP_K_LT_J:
    case OP_K_GT_J:
    case OP_K_LT_NOT:
    case OP_K_GT_NOT:
    case OP_K_LT_NOT_J:
    case OP_K_GT_NOT_J:
    case OP_K_LT:
    case OP_K_GT:
      return true;
    default:
      return false;
  }
}

// Arithmetic whose operand is the result of the arithmetic before it takes that result
// from the processor's register instead of reading it back from the frame, where it
// was stored a moment ago: a chain of arithmetic waits for each result only once. Every
// arithmetic handler keeps its result at hand; the instruction that uses it must follow
// with nothing in between but LOADNUMs of other registers, and no jump may land on it or
// on those LOADNUMs, so the arithmetic before it has always just run. (Only LOADNUMs run
// between: they leave the result at hand.) target marks the instructions jumps land on.
void ChainArithmetic(Ins* d, int count, const u8* target) {
  // The register whose number an instruction leaves at hand; *number: it is sure to be
  // a number (arithmetic), not the number bits of any value (table reads).
  auto result = [](const Ins& x, bool* number) -> int {
    *number = false;
    switch (x.op) {
      case VM::GETINDEX:
      case OP_GETINDEX_K:
        return x.n ? INT_MIN : x.c;  // with a MOVE after it, nothing is kept
      case VM::GETFIELD:
        return x.n ? INT_MIN : x.b;
      default:
        break;
    }
    *number = true;
    switch (x.op) {
      case VM::ADD:
      case VM::SUB:
      case VM::MUL:
      case VM::DIV:
      case OP_ADD_A:
      case OP_ADD_B:
      case OP_SUB_A:
      case OP_SUB_B:
      case OP_MUL_A:
      case OP_MUL_B:
      case OP_DIV_A:
      case OP_DIV_B:
        return x.c;
      default:
        return INT_MIN;
    }
  };
  // Makes the instruction at q take register r from the number at hand, as far as it
  // can (number: r surely holds a number); false when it cannot.
  auto chain = [](Ins& x, int r, bool number) {
    switch (x.op) {
      case VM::LT:
      case VM::GT:
      case OP_LT_J:
      case OP_GT_J:
      case OP_LT_NOT:
      case OP_GT_NOT:
      case OP_LT_NOT_J:
      case OP_GT_NOT_J:
      case OP_LT_AND_J:
      case OP_GT_AND_J:
      case OP_LT_OR_J:
      case OP_GT_OR_J:
        if (x.a == r) x.n |= kCarryA;
        if (x.b == r) x.n |= kCarryB;
        return x.a == r || x.b == r;
      case VM::GETINDEX:
        if (!number || x.b != r || x.a == r) return false;
        x.op = OP_GETINDEX_K;
        return true;
      case VM::SETFIELD:
        // The value stored.
        if (!number || x.a == r || x.b != r) return false;
        x.n |= kValueAtHand;
        return true;
      case VM::SETINDEX:
        // The key, the value stored, or both.
        if (!number || x.a == r || (x.b != r && x.c != r)) return false;
        if (x.b == r) x.op = OP_SETINDEX_K;
        if (x.c == r) x.n |= kValueAtHand;
        return true;
      default:
        break;
    }
    // Arithmetic: its form with operand A or B at hand.
    static constexpr u8 kForms[][3] = {
        {VM::ADD, OP_ADD_A, OP_ADD_B},
        {VM::SUB, OP_SUB_A, OP_SUB_B},
        {VM::MUL, OP_MUL_A, OP_MUL_B},
        {VM::DIV, OP_DIV_A, OP_DIV_B},
        {OP_ADD_MOVE, OP_ADD_MOVE_A, OP_ADD_MOVE_B},
        {OP_SUB_MOVE, OP_SUB_MOVE_A, OP_SUB_MOVE_B},
    };
    const bool a = x.a == r;
    if (!a && x.b != r) return false;
    for (const auto& form : kForms) {
      if (x.op != form[0]) continue;
      x.op = a ? form[1] : form[2];
      return true;
    }
    return false;
  };
  // The instruction that would use what p leaves at hand, skipping LOADNUMs of other
  // registers; -1 when a jump lands on the way.
  auto user = [&](int from, int r) {
    int q = from;
    while (q < count && !target[q] && LoadsNumber(d[q].op) && d[q].a != r) ++q;
    return q >= count || target[q] ? -1 : q;
  };
  // A test that takes operand A from what is at hand can leave it there for the
  // instruction it falls through to (kKeepA), when it does not write that register.
  // first: the test; landing: the instruction it falls through to.
  auto passOn = [&](int first, int r, bool number) {
    Ins& x = d[first];
    int landing;
    switch (x.op) {
      case VM::LT:
      case VM::GT:
        landing = first + 1;
        break;
      case OP_LT_J:
      case OP_GT_J:
      case OP_LT_NOT:
      case OP_GT_NOT:
        landing = first + 2;
        break;
      case OP_LT_NOT_J:
      case OP_GT_NOT_J:
        landing = first + 3;
        break;
      default:
        return;
    }
    const bool notForm = x.op == OP_LT_NOT || x.op == OP_GT_NOT || x.op == OP_LT_NOT_J || x.op == OP_GT_NOT_J;
    if (!(x.n & kCarryA) || x.c == r || (notForm && (s32)x.k2 == r) || landing >= count) return;
    for (int k = first + 1; k <= landing; ++k)
      if (target[k]) return;
    const int q = user(landing, r);
    if (q >= 0 && chain(d[q], r, number)) x.n |= kKeepA;
  };
  // Chains: each instruction that leaves a number at hand, and the one after it that
  // uses it.
  auto follow = [&](int q, int r, bool number) {
    if (q >= 0 && chain(d[q], r, number)) passOn(q, r, number);
  };
  for (int p = 0; p + 1 < count; ++p) {
    bool number;
    const int r = result(d[p], &number);
    if (r == INT_MIN) continue;
    follow(user(p + 1, r), r, number);
  }
  // A counted loop's body begins with the counter at hand: the loop's step leaves it
  // there when it goes round, and the test before the first round when it falls through
  // into the body (kKeepA).
  u8* const body = static_cast<u8*>(std::calloc((size_t)count + 1, 1));
  if (!body) return;
  for (int j = 0; j < count; ++j) {
    if (d[j].op != OP_FORLOOP) continue;
    const int b = j + (s32)d[j + 1].k / (s32)sizeof(Ins);  // the body (see FuseForLoop)
    const int top = b - 2, i = d[j].b;
    if (b >= 0 && b < count) body[b] = 1;
    if (top < 0 || b >= count || d[top].op != OP_GT_J || d[top].a != i || target[top + 1] || target[b]) continue;
    const int q = user(b, i);
    if (q >= 0 && chain(d[q], i, true)) {
      d[top].n |= kKeepA;
      passOn(q, i, true);
    }
  }
  // The top of a loop whose every way in is arithmetic moved on to a local r, falling
  // through or followed by the jump back: the loop begins with r at hand (the jumps
  // back keep it, kJumpKeeps). Typically "local j = i - 1 while j >= 1 ... j = j - 1 end".
  for (int q = 2; q < count; ++q) {
    if (!target[q] || body[q] || !MovesSum(d[q - 2].op) || d[q - 2].n || target[q - 1]) continue;
    const s32 r = (s32)d[q - 2].k;  // the local the fall-through moved the result to
    bool ok = true;
    int ways = 0;
    for (int j = 0; j < count && ok; ++j) {
      if (!HoldsJump(d[j].op) || d[j].k != (u32)q) continue;
      ok = d[j].op == VM::JMP && j >= 2 && MovesSum(d[j - 2].op) && d[j - 2].n && (s32)d[j - 2].k == r &&
           !target[j - 1] && !target[j];
      ++ways;
    }
    if (!ok || ways == 0) continue;
    // The first user may stand at the top itself, a jump target.
    int q2 = q;
    while (q2 < count && (q2 == q || !target[q2]) && LoadsNumber(d[q2].op) && d[q2].a != r) ++q2;
    if (q2 >= count || (q2 != q && target[q2])) continue;
    if (!chain(d[q2], r, true)) continue;
    passOn(q2, r, true);
    for (int j = 0; j < count; ++j)
      if (HoldsJump(d[j].op) && d[j].k == (u32)q) d[j - 2].n |= kJumpKeeps;
  }
  std::free(body);
}

// A LOADNUM fused with the arithmetic after it computes with the constant itself, where
// the constant is one operand of the arithmetic and the other one is not the same
// register: the constant's register is still written, but the arithmetic does not wait
// for it, nor for a dispatch of its own.
void DirectConstants(Ins* d, int count) {
  // The constant forms by the instruction after the LOADNUM: KA takes the constant as
  // operand A, KB as operand B; the other operand from the frame, or with _H the number at
  // hand.
  struct Forms {
    u8 next;  // LT_J and GT_J (on a false result, kJumpOnTrue clear) for the jump forms
    u8 ka, kb, kaH, kbH;
  };
  // Arithmetic, by its plain form; its forms with operand A or B at hand take the _H
  // forms with the constant as the other operand.
  static constexpr Forms kArithmetic[] = {
      {VM::ADD, OP_KA_ADD, OP_KB_ADD, OP_KA_ADD_H, OP_KB_ADD_H},
      {VM::SUB, OP_KA_SUB, OP_KB_SUB, OP_KA_SUB_H, OP_KB_SUB_H},
      {VM::MUL, OP_KA_MUL, OP_KB_MUL, OP_KA_MUL_H, OP_KB_MUL_H},
      {VM::DIV, OP_KA_DIV, OP_KB_DIV, OP_KA_DIV_H, OP_KB_DIV_H},
      {OP_ADD_MOVE, OP_KA_ADD_MOVE, OP_KB_ADD_MOVE, OP_KA_ADD_MOVE_H, OP_KB_ADD_MOVE_H},
      {OP_SUB_MOVE, OP_KA_SUB_MOVE, OP_KB_SUB_MOVE, OP_KA_SUB_MOVE_H, OP_KB_SUB_MOVE_H},
  };
  // The forms of the same arithmetic with operand A or B at hand.
  static constexpr u8 kAtHand[][3] = {
      {VM::ADD, OP_ADD_A, OP_ADD_B},          {VM::SUB, OP_SUB_A, OP_SUB_B},
      {VM::MUL, OP_MUL_A, OP_MUL_B},          {VM::DIV, OP_DIV_A, OP_DIV_B},
      {OP_ADD_MOVE, OP_ADD_MOVE_A, OP_ADD_MOVE_B}, {OP_SUB_MOVE, OP_SUB_MOVE_A, OP_SUB_MOVE_B},
  };
  // Tests without a jump, by the marker of the LOADNUM before them (see FuseCode).
  static constexpr Forms kTests[] = {
      {OP_K_LT, OP_KA_LT, OP_KB_LT, OP_KA_LT_H, OP_KB_LT_H},
      {OP_K_GT, OP_KA_GT, OP_KB_GT, OP_KA_GT_H, OP_KB_GT_H},
      {OP_K_LT_NOT, OP_KA_LT_NOT, OP_KB_LT_NOT, OP_KA_LT_NOT_H, OP_KB_LT_NOT_H},
      {OP_K_GT_NOT, OP_KA_GT_NOT, OP_KB_GT_NOT, OP_KA_GT_NOT_H, OP_KB_GT_NOT_H},
  };
  static constexpr u8 kTestOf[][2] = {{OP_K_LT, VM::LT}, {OP_K_GT, VM::GT}, {OP_K_LT_NOT, OP_LT_NOT}, {OP_K_GT_NOT, OP_GT_NOT}};
  // Tests and jumps of two numbers from the frame, by test and the jump's sense; then the
  // same with the constant as operand A or B; then, jumping on a false result, with the
  // other operand at hand.
  struct JumpForms {
    u8 test;
    u8 onTrue, onFalse;
    u8 kaTrue, kaFalse, kbTrue, kbFalse;
    u8 kaFalseH, kbFalseH;
  };
  static constexpr JumpForms kJumps[] = {
      {OP_LT_J, OP_LT_JT, OP_LT_JF, OP_KA_LT_JT, OP_KA_LT_JF, OP_KB_LT_JT, OP_KB_LT_JF, OP_KA_LT_JF_H, OP_KB_LT_JF_H},
      {OP_GT_J, OP_GT_JT, OP_GT_JF, OP_KA_GT_JT, OP_KA_GT_JF, OP_KB_GT_JT, OP_KB_GT_JF, OP_KA_GT_JF_H, OP_KB_GT_JF_H},
  };
  // A test and jump whose operands both come from the frame and that keeps nothing at
  // hand.
  auto plainTest = [](const Ins& x) {
    return (x.op == OP_LT_J || x.op == OP_GT_J) && !(x.n & (kCarryA | kCarryB | kKeepA));
  };
  auto jumpForms = [](u8 test) -> const JumpForms& { return kJumps[test == OP_GT_J ? 1 : 0]; };
  for (int j = 0; j < count; ++j) {
    Ins& x = d[j];
    if (j + 1 < count) {
      const Ins& next = d[j + 1];
      const bool ka = next.a == x.a, kb = next.b == x.a;
      if (x.op == VM::LOADNUM) {
        for (int f = 0; f < (int)(sizeof kArithmetic / sizeof kArithmetic[0]); ++f) {
          const Forms& forms = kArithmetic[f];
          if (next.op == kAtHand[f][0] && ka != kb) x.op = ka ? forms.ka : forms.kb;
          if (next.op == kAtHand[f][2] && ka) x.op = forms.kaH;  // k op (number at hand)
          if (next.op == kAtHand[f][1] && kb) x.op = forms.kbH;  // (number at hand) op k
        }
      }
      // The other operand, the number at hand (the constant's own operand never is).
      const u8 carried = next.n & (kCarryA | kCarryB);
      const bool otherAtHand = carried == (ka ? kCarryB : kCarryA);
      if ((x.op == OP_K_LT_J || x.op == OP_K_GT_J) && ka != kb) {
        const JumpForms& forms = jumpForms(next.op);
        const bool onTrue = next.n & kJumpOnTrue;
        if (plainTest(next))
          x.op = ka ? (onTrue ? forms.kaTrue : forms.kaFalse) : (onTrue ? forms.kbTrue : forms.kbFalse);
        else if ((next.op == OP_LT_J || next.op == OP_GT_J) && otherAtHand && !(next.n & (kKeepA | kJumpOnTrue)))
          x.op = ka ? forms.kaFalseH : forms.kbFalseH;
      }
      for (int t = 0; t < 4; ++t)
        if (x.op == kTestOf[t][0] && next.op == kTestOf[t][1] && ka != kb && (!carried || otherAtHand)) {
          const Forms& forms = kTests[t];
          x.op = carried ? (ka ? forms.kaH : forms.kbH) : (ka ? forms.ka : forms.kb);
        }
    }
    if (plainTest(x)) x.op = x.n & kJumpOnTrue ? jumpForms(x.op).onTrue : jumpForms(x.op).onFalse;
  }
}

// The constant loads a join runs on its way (see JoinConcats).
inline bool LoadsConstant(u8 op) {
  return op == VM::LOADSTR || op == VM::LOADNUM || op == VM::LOADNIL || op == VM::LOADBOOL || op == VM::LOADUDATA;
}

// A chain of CONCATs, each adding to the string the one before made, as the compiler
// writes a .. b .. c, with the constant loads of its literals among them, runs as one
// instruction that makes only the last string, in one allocation of its length. The
// loads run as they stand, and every text is read where the chain would read it: a
// register the chain's CONCATs have not written. The strings the chain would have made
// on the way are not made: the registers that would have held them keep what they
// held. No jump may land inside the chain.
void JoinConcats(Ins* d, int count, const u8* target) {
  for (int j = 0; j < count; ++j) {
    if (!LoadsConstant(d[j].op) && d[j].op != VM::CONCAT) continue;
    // Registers the chain's CONCATs have written so far: read only as the next CONCAT's
    // operand A.
    s16 made[kJoinLength];
    int nMade = 0, end = j;
    auto madeBefore = [&](s16 r) {
      for (int i = 0; i < nMade; ++i)
        if (made[i] == r) return true;
      return false;
    };
    for (int q = j; q < count && q - j < kJoinLength && (q == j || !target[q]); ++q) {
      const Ins& x = d[q];
      if (LoadsConstant(x.op)) {
        if (madeBefore(x.a)) break;
        continue;
      }
      if (x.op != VM::CONCAT) break;
      // Operand A: the string the CONCAT before made, or for the first a text as B is.
      if (nMade > 0 ? x.a != made[nMade - 1] : madeBefore(x.a)) break;
      if (madeBefore(x.b) || (nMade > 0 && x.b == x.a)) break;
      made[nMade++] = x.c;
      end = q + 1;
    }
    if (nMade < 2) continue;
    if (d[j].op != VM::CONCAT) d[j].b = d[j].op;
    d[j].op = d[j].op == VM::CONCAT ? OP_JOIN : OP_JOIN_LOAD;
    d[j].n = (u8)(end - j);
    j = end - 1;
  }
}

// Two MOVEs, LOADNUMs or LOADNILs in a row, the second no jump's target, run as one
// instruction: a pair reads the second entry's fields and runs the two in order. Made
// last, over what the other fusions left plain, outside joins (whose instruction reads
// the entries inside it).
void PairMoves(Ins* d, int count, const u8* target) {
  static constexpr u8 kPairs[][3] = {
      {VM::MOVE, VM::MOVE, OP_MOVE_MOVE},          {VM::MOVE, VM::LOADNUM, OP_MOVE_LOADNUM},
      {VM::LOADNUM, VM::MOVE, OP_LOADNUM_MOVE},    {VM::LOADNUM, VM::LOADNUM, OP_LOADNUM_LOADNUM},
      {VM::LOADNIL, VM::LOADNIL, OP_LOADNIL_LOADNIL},
  };
  // A MOVE that the instruction before runs itself, going on past it: a pair there would
  // not run; one from the instruction after may.
  auto absorbed = [&](int j) {
    if (d[j].op != VM::MOVE || j == 0) return false;
    const Ins& x = d[j - 1];
    switch (x.op) {
      case VM::GETINDEX:
      case OP_GETINDEX_K:
      case VM::GETFIELD:
        return x.n != 0;
      default:
        if (MovesSum(x.op)) return true;
        break;
    }
    if (j < 3) return false;
    const u8 op = d[j - 3].op;
    return (op == OP_LT_AND_J || op == OP_GT_AND_J || op == OP_LT_OR_J || op == OP_GT_OR_J ||
            op == OP_LT_AND_JF_A || op == OP_GT_AND_JF_A) &&
           (d[j - 3].n & kMoveFollows);
  };
  for (int j = 0; j + 1 < count; ++j) {
    if (d[j].op == OP_JOIN || d[j].op == OP_JOIN_LOAD) {
      j += d[j].n - 1;
      continue;
    }
    if (target[j + 1] || absorbed(j)) continue;
    for (const auto& pair : kPairs) {
      if (d[j].op != pair[0] || d[j + 1].op != pair[1]) continue;
      d[j].op = pair[2];
      ++j;  // the second runs in the pair; it may not start another
      break;
    }
  }
}

// The instructions after a GETFIELD that its read from a slot goes on to directly: a
// key (t[o.k]), an operand at hand (o.a * o.b, o.n > 0) or a move of another register.
bool GoesOnFromField(u8 op) {
  switch (op) {
    case VM::GETINDEX:
    case VM::MOVE:
    case OP_ADD_B:
    case OP_SUB_B:
    case OP_MUL_B:
    case OP_DIV_B:
    case OP_KA_LT_H:
    case OP_KB_LT_H:
    case OP_KA_GT_H:
    case OP_KB_GT_H:
      return true;
    default:
      return false;
  }
}

// Fuses sequences (the copy's jumps still hold instruction indices).
void FuseCode(Ins* d, int count) {
  for (int j = 0; j + 1 < count; ++j) {
    Ins& x = d[j];
    const Ins& next = d[j + 1];
    switch (x.op) {
      case VM::LT:
      case VM::GT:
      case VM::EQ:
      case VM::NE:
        if ((next.op == VM::JMPIF || next.op == VM::JMPIFNOT) && next.a == x.c) {
          x.op = x.op == VM::LT ? OP_LT_J : x.op == VM::GT ? OP_GT_J : x.op == VM::EQ ? OP_EQ_J : OP_NE_J;
          x.n = next.op == VM::JMPIF;
          x.k = next.k;
        }
        break;
      case VM::ADD:
      case VM::SUB:
        if (next.op == VM::MOVE && next.a == x.c) {
          x.op = x.op == VM::ADD ? OP_ADD_MOVE : OP_SUB_MOVE;
          x.k = (u32)(s32)next.b;
          x.n = j + 2 < count && d[j + 2].op == VM::JMP;  // a loop's last statement
        }
        break;
      case VM::GETFIELD:
        // The field read into a temporary and moved on to a local: n is the local + 1.
        if (next.op == VM::MOVE && next.a == x.b && next.b >= 0 && next.b < 255) x.n = (u8)(next.b + 1);
        // A method read and called (t:m(...)).
        if (next.op == VM::CALL && next.a == x.b) x.op = OP_GETFIELD_CALL;
        break;
      case VM::GETGLOBAL:
        if (next.op == VM::CALL && next.a == x.a) x.op = OP_GETGLOBAL_CALL;
        break;
      case VM::GETINDEX:
        // Likewise: n is 1 and k the local.
        if (next.op == VM::MOVE && next.a == x.c) {
          x.n = 1;
          x.k = (u32)(s32)next.b;
        }
        break;
      case VM::NOT:
      case VM::AND:
      case VM::OR: {
        // The register the result lands in: NOT's is field H (b here), the others' C.
        const s16 out = x.op == VM::NOT ? x.b : x.c;
        if ((next.op == VM::JMPIF || next.op == VM::JMPIFNOT) && next.a == out) {
          x.op = x.op == VM::NOT ? OP_NOT_J : x.op == VM::AND ? OP_AND_J : OP_OR_J;
          x.n = next.op == VM::JMPIF;
          x.k = next.k;
        }
        break;
      }
      default:
        break;
    }
    if ((x.op == VM::LT || x.op == VM::GT) && next.op == VM::NOT && next.a == x.c) {
      const bool lt = x.op == VM::LT;
      x.k2 = (u32)(s32)next.b;
      const Ins* after = j + 2 < count ? &d[j + 2] : nullptr;
      if (after && (after->op == VM::JMPIF || after->op == VM::JMPIFNOT) && after->a == next.b) {
        x.op = lt ? OP_LT_NOT_J : OP_GT_NOT_J;
        x.n = after->op == VM::JMPIF;
        x.k = after->k;
      } else {
        x.op = lt ? OP_LT_NOT : OP_GT_NOT;
      }
    }
  }
  // A comparison whose result is an operand of the AND or OR and jump after it.
  for (int j = 0; j + 1 < count; ++j) {
    Ins& x = d[j];
    const Ins& next = d[j + 1];
    if ((x.op != VM::LT && x.op != VM::GT) || (next.op != OP_AND_J && next.op != OP_OR_J)) continue;
    if (next.a != x.c && next.b != x.c) continue;
    const bool lt = x.op == VM::LT;
    const bool both = next.op == OP_AND_J;
    x.op = lt ? (both ? OP_LT_AND_J : OP_LT_OR_J) : (both ? OP_GT_AND_J : OP_GT_OR_J);
    x.k2 = (u32)(s32)(next.a == x.c ? next.b : next.a);
  }
  for (int j = 0; j + 1 < count; ++j) {
    Ins& x = d[j];
    if (x.op != VM::LOADNUM || FuseForLoop(d, count, j)) continue;
    // The instruction after the LOADNUM, and the form of the pair.
    // (A LOADNUM before arithmetic stays one: DirectConstants finds it.)
    static constexpr u8 kLoadThen[][2] = {
        {OP_LT_NOT, OP_K_LT_NOT},     {OP_GT_NOT, OP_K_GT_NOT}, {OP_LT_NOT_J, OP_K_LT_NOT_J},
        {OP_GT_NOT_J, OP_K_GT_NOT_J}, {OP_LT_J, OP_K_LT_J},     {OP_GT_J, OP_K_GT_J},
        {VM::LT, OP_K_LT},            {VM::GT, OP_K_GT},
    };
    for (const auto& pair : kLoadThen)
      if (d[j + 1].op == pair[0]) x.op = pair[1];
  }
  if (u8* const target = static_cast<u8*>(std::calloc((size_t)count + 1, 1))) {
    for (int j = 0; j < count; ++j)
      if (HoldsJump(d[j].op) && d[j].k <= (u32)count) target[d[j].k] = 1;
    // A comparison with AND or OR and the jump that falls through onto a MOVE runs it
    // (while j >= 1 and t[j] > v do t[j + 1] = t[j], whose second t[j] is a MOVE).
    for (int j = 0; j + 3 < count; ++j) {
      const u8 op = d[j].op;
      if ((op == OP_LT_AND_J || op == OP_GT_AND_J || op == OP_LT_OR_J || op == OP_GT_OR_J) && d[j + 3].op == VM::MOVE)
        d[j].n |= kMoveFollows;
    }
    ChainArithmetic(d, count, target);
    JoinConcats(d, count, target);
    std::free(target);
  }
  DirectConstants(d, count);
  // Compound tests in the form for the usual shape.
  for (int j = 0; j + 1 < count; ++j) {
    Ins& x = d[j];
    if ((x.op == OP_LT_AND_J || x.op == OP_GT_AND_J) && (x.n & (kCarryA | kCarryB | kKeepA)) == kCarryA &&
        (x.n & kMoveFollows) && d[j + 1].op == OP_AND_J && d[j + 1].n == 0)
      x.op = x.op == OP_LT_AND_J ? OP_LT_AND_JF_A : OP_GT_AND_JF_A;
  }
  if (u8* const target = static_cast<u8*>(std::calloc((size_t)count + 1, 1))) {
    for (int j = 0; j < count; ++j)
      if (HoldsJump(d[j].op) && d[j].k <= (u32)count) target[d[j].k] = 1;
    PairMoves(d, count, target);
    std::free(target);
  }
  for (int j = 0; j + 1 < count; ++j)
    if (d[j].op == VM::GETFIELD && d[j].n == 0 && GoesOnFromField(d[j + 1].op)) d[j].op = OP_GETFIELD_GO;
  // The step of a foreach loop as the compiler writes it,
  //   FORNEXT a, b; JMP top   with   top: JMPIFNOT a, exit,
  // runs as one instruction at the FORNEXT: k = the distance to the instruction after the
  // test, where the loop goes on, k2 = the distance to exit.
  for (int j = 0; j + 1 < count; ++j) {
    Ins& x = d[j];
    if (x.op != VM::FORNEXT || d[j + 1].op != VM::JMP) continue;
    const u32 top = d[j + 1].k;
    if (top + 1 >= (u32)count || d[top].op != VM::JMPIFNOT || d[top].a != x.a) continue;
    x.op = OP_FORNEXT_LOOP;
    x.k = Distance((u32)j, top + 1);
    x.k2 = Distance((u32)j, d[top].k);
  }
  // Its beginning, FOREACH a; JMPIFNOT a, exit: the walk's first field goes straight on.
  for (int j = 0; j + 1 < count; ++j)
    if (d[j].op == VM::FOREACH && d[j + 1].op == VM::JMPIFNOT && d[j + 1].a == d[j].a) d[j].op = OP_FOREACH_LOOP;
}

// ---- Dead stores ------------------------------------------------------------------------
//
// A fused instruction may leave out a store of a value into a register (its lean form, see
// vmops.h) where the value is dead there: where nothing can read the register before it is
// written again. Nothing is left out on a guess; what counts as reading a register:
// - an instruction that reads it;
// - a CALL, which reads every register: a native may read its arguments and, by the calling
//   convention, the frame above them, and whatever the call runs may collect;
// - whatever may collect or drop a lock, which reads every register, since a collection
//   while calls run keeps what their registers name and an object losing its last lock
//   stays while a register names it: LOADSTR, CONCAT, NEWTABLE and FOREACH make objects;
//   SETFIELD, SETINDEX, SETGLOBAL and COPYGLOBAL store over values that may hold locks;
// - RETURN and RETVAL, which read every register: what a call leaves in its frame stays
//   there for its caller's natives and for calls that pass fewer arguments than they take.
// A value that any of these may read is stored exactly as without the analysis, so natives
// and the collector see the same registers. (A stop by the step budget, an aid for running
// untrusted code in tests that the game never sets, abandons the frame as it stands.)
//
// The analysis runs on the instructions as the code has them (the copy before fusion): a
// register is live after an instruction when some path from there reads it before writing
// it. Registers outside 0 to 255 are taken as always live.

struct RegSet {
  u64 bits[4];
  bool Has(int r) const { return r < 0 || r > 255 || (bits[r >> 6] >> (r & 63) & 1); }
  void Add(int r) {
    if (r >= 0 && r <= 255) bits[r >> 6] |= 1ull << (r & 63);
  }
  void Remove(int r) {
    if (r >= 0 && r <= 255) bits[r >> 6] &= ~(1ull << (r & 63));
  }
};

// What an instruction of the code reads and writes, as the analysis sees it.
struct Access {
  s16 reads[3];
  s16 writes[2];
  u8 nReads = 0, nWrites = 0;
  bool all = false;  // reads every register (before it writes its own)
};

Access AccessOf(const Ins& x) {
  Access r;
  auto read = [&](s16 reg) { r.reads[r.nReads++] = reg; };
  auto write = [&](s16 reg) { r.writes[r.nWrites++] = reg; };
  switch (x.op) {
    case VM::LOADNIL:
    case VM::LOADBOOL:
    case VM::LOADNUM:
    case VM::LOADUDATA:
    case VM::GETGLOBAL:
      write(x.a);
      break;
    case VM::LOADSTR:
    case VM::NEWTABLE:
      r.all = true;
      write(x.a);
      break;
    case VM::MOVE:
      read(x.a);
      write(x.b);
      break;
    case VM::SETGLOBAL:
      read(x.a);
      r.all = true;
      break;
    case VM::ADD:
    case VM::SUB:
    case VM::MUL:
    case VM::DIV:
    case VM::EQ:
    case VM::NE:
    case VM::LT:
    case VM::GT:
    case VM::AND:
    case VM::OR:
    case VM::GETINDEX:
      read(x.a);
      read(x.b);
      write(x.c);
      break;
    case VM::CONCAT:
      read(x.a);
      read(x.b);
      r.all = true;
      write(x.c);
      break;
    case VM::NOT:
    case VM::GETFIELD:
      read(x.a);
      write(x.b);
      break;
    case VM::SETFIELD:
      read(x.a);
      read(x.b);
      r.all = true;
      break;
    case VM::SETINDEX:
      read(x.a);
      read(x.b);
      read(x.c);
      r.all = true;
      break;
    case VM::FOREACH:
      read(x.b);
      r.all = true;
      write(x.a);
      write(x.c);
      break;
    case VM::FORNEXT:  // (it writes the iterator's register only at the end)
      read(x.a);
      write(x.b);
      break;
    case VM::JMPIF:
    case VM::JMPIFNOT:
      read(x.a);
      break;
    case VM::COPYGLOBAL:
    case VM::CALL:
    case VM::RETURN:
    case VM::RETVAL:
      r.all = true;
      break;
    default:  // NOP, JMP, LINE
      break;
  }
  return r;
}

// Marks the FOREACH instructions whose iterator's register nothing else reads but the
// loop's own tests and steps (n = 1): no instruction copies the iterator, passes it or
// returns it, and no call's frame reaches the register. Once such a walk is over, its
// step has set the register to nil and nothing names the iterator, so the FOREACH may
// take the same iterator up again for its next walk (see the interpreter).
void MarkPrivateIterators(Ins* d, int count) {
  for (int j = 0; j < count; ++j) {
    if (d[j].op != VM::FOREACH) continue;
    const s16 reg = d[j].a;
    bool alone = reg != d[j].b && reg != d[j].c;
    for (int i = 0; i < count && alone; ++i) {
      const Ins& x = d[i];
      if (i == j) continue;
      if ((x.op == VM::FORNEXT || x.op == VM::JMPIFNOT) && x.a == reg) {
        alone = x.op != VM::FORNEXT || x.b != reg;
        continue;
      }
      if (x.op == VM::CALL && (x.a == reg || reg >= x.b)) alone = false;
      const Access acc = AccessOf(x);
      for (int k = 0; k < acc.nReads; ++k)
        if (acc.reads[k] == reg) alone = false;
    }
    d[j].n = alone;
    d[j].k2 = kNoCache;  // the iterator it made last (k: when it was made)
  }
}

// The registers live after each instruction of the code (its jumps hold indices).
RegSet* LiveAfter(const Ins* code, int count) {
  RegSet* const out = static_cast<RegSet*>(std::calloc((size_t)count * 2, sizeof(RegSet)));
  if (!out) return nullptr;
  RegSet* const in = out + count;
  RegSet every;
  for (u64& b : every.bits) b = ~0ull;
  for (bool changed = true; changed;) {
    changed = false;
    for (int j = count - 1; j >= 0; --j) {
      const Ins& x = code[j];
      RegSet after{};
      auto join = [&](u32 s) {
        if (s < (u32)count)
          for (int w = 0; w < 4; ++w) after.bits[w] |= in[s].bits[w];
      };
      if (FallsThrough(x.op)) join((u32)j + 1);
      if (HoldsJump(x.op)) join(x.k);
      const Access a = AccessOf(x);
      RegSet before = after;
      if (a.all) {
        before = every;
      } else {
        for (int i = 0; i < a.nWrites; ++i) before.Remove(a.writes[i]);
        for (int i = 0; i < a.nReads; ++i) before.Add(a.reads[i]);
      }
      out[j] = after;
      if (std::memcmp(&before, &in[j], sizeof before) != 0) {
        in[j] = before;
        changed = true;
      }
    }
  }
  return out;
}

// The register an instruction of the code writes, or -1.
int WrittenBy(const Ins& x) {
  const Access a = AccessOf(x);
  return a.nWrites == 1 && !a.all ? a.writes[0] : -1;
}

// Marks the fused instructions whose lean form may run: every write it leaves out is dead
// after the last entry of its span, which reads that value, if at all, on its way.
void ChooseLeanForms(const Ins* d, const Ins* plain, int count, u8* lean) {
  RegSet* const live = LiveAfter(plain, count);
  if (!live) return;
  auto dead = [&](int written, int after) { return written >= 0 && !live[after].Has(written); };
  for (int j = 0; j < count; ++j) {
    const OpInfo& info = kOps[d[j].op];
    if (!info.unstored) continue;
    if (d[j].op == OP_FORLOOP) {
      // The step's register, which the ADD reads, and the test's result, which its JMPIF
      // reads (see FuseForLoop).
      const int top = (int)plain[j + 2].k;
      lean[j] = dead(plain[j].a, j + 1) && dead(plain[top].c, top + 1);
      continue;
    }
    const int last = j + info.span - 1;
    if (last >= count) continue;
    bool ok = true;
    for (int i = 0; i < info.span && ok; ++i)
      if (info.unstored >> i & 1) ok = dead(WrittenBy(plain[j + i]), last);
    lean[j] = ok;
  }
  std::free(live);
}

}  // namespace

// The decoded copy of checked code, or null when memory runs out.
Decoded* vmi::DecodeCode(const VM::Function* f) {
  const u32* code = f->code;
  const int words = f->words;
  int m = 0;
  for (int pc = 0; pc < words; ++m) {
    CodeCheck unused;
    pc += InstructionLength(code, words, pc, unused);
  }
  const size_t nodes = (size_t)m + 1;
  // Per word: its node. Per node: its word, its index in the copy, its line; the flags;
  // the line analysis' lists.
  int* nodeOf = static_cast<int*>(std::malloc(((size_t)words + 1 + nodes * 7 + 1) * sizeof(int) + nodes));
  if (!nodeOf) return nullptr;
  int* pcOf = nodeOf + words + 1;
  int* index = pcOf + nodes;
  s32* lines = index + nodes;
  int* scratch = lines + nodes;  // 4 * nodes + 1
  u8* flags = reinterpret_cast<u8*>(scratch + 4 * nodes + 1);
  for (int pc = 0; pc <= words; ++pc) nodeOf[pc] = -1;
  for (int i = 0, pc = 0; i < m; ++i) {
    pcOf[i] = pc;
    nodeOf[pc] = i;
    CodeCheck unused;
    pc += InstructionLength(code, words, pc, unused);
  }
  pcOf[m] = words;
  nodeOf[words] = m;
  std::memset(flags, 0, nodes);
  for (int i = 0; i < m; ++i) {
    const s32 t = JumpTarget(Fetch(code, pcOf[i]));
    if (t >= 0) flags[nodeOf[t]] |= kTarget;
  }
  MarkLines(code, m, pcOf, nodeOf, flags, lines, scratch);

  int count = 0;
  for (int i = 0; i < m; ++i) {
    const u32 op = VM::WordOp(Fetch(code, pcOf[i]));
    if ((op != VM::NOP && op < VM::NUM_OPCODES && op != VM::LINE) || (op == VM::LINE && (flags[i] & kLiveOut))) {
      flags[i] |= kKeep;
      index[i] = count++;
    }
  }
  index[m] = count++;  // the closing RETURN
  for (int i = m - 1; i >= 0; --i)
    if (!(flags[i] & kKeep)) index[i] = index[i + 1];

  Decoded* decoded =
      static_cast<Decoded*>(std::malloc(sizeof(Decoded) + (size_t)count * sizeof(Ins) + (size_t)count * sizeof(s32)));
  if (!decoded) {
    std::free(nodeOf);
    return nullptr;
  }
  decoded->count = count;
  decoded->regHigh = f->regHigh;
  Ins* const d = decoded->Code();
  s32* const lineOf = decoded->Lines();
  for (int j = 0; j < count; ++j) lineOf[j] = -1;
  // Statements follow each other in the code, each after its LINE: an instruction's line
  // is that of the last LINE before it.
  s32 sourceLine = -1;
  for (int i = 0; i < m; ++i) {
    const u32 w0 = Fetch(code, pcOf[i]);
    if (VM::WordOp(w0) == VM::LINE) sourceLine = VM::WordX(w0);
    if (!(flags[i] & kKeep)) continue;
    lineOf[index[i]] = sourceLine;
    const int pc = pcOf[i];
    const u32 w = Fetch(code, pc);
    Ins& x = d[index[i]];
    x = Ins{nullptr, (u8)VM::WordOp(w), 0, 0, 0, 0, 0, 0};
    switch (x.op) {
      case VM::LOADNIL:  // k2 and k: the value nil
      case VM::NEWTABLE:
      case VM::RETVAL:
        x.a = Reg16(VM::WordX(w));
        break;
      case VM::LOADNUM:
      case VM::LOADUDATA:
        x.k2 = (u16)(x.op == VM::LOADNUM ? VM::TYPE_NUMBER : VM::TYPE_USERDATA);
        [[fallthrough]];
      case VM::GETGLOBAL:
      case VM::SETGLOBAL:
        x.a = Reg16(VM::WordX(w));
        x.k = Fetch(code, pc + 1);
        break;
      case VM::LOADSTR:
        x.a = Reg16(VM::WordX(w));
        x.k = (u32)pc + 1;  // the text, inside the function's code
        x.k2 = kNoCache;    // the string made last
        break;
      case VM::LOADBOOL:
        x.a = (s16)VM::WordA(w);
        x.k2 = (u16)VM::TYPE_BOOLEAN;
        x.k = (u32)VM::WordH(w);
        break;
      case VM::GETFIELD:
      case VM::SETFIELD:
        x.k = Fetch(code, pc + 1);
        x.k2 = kNoCache;
        x.c = (s16)((x.k * 0x9E3779B9u) >> 26);  // the shift of the key's bit (see KeyBit)
        [[fallthrough]];
      case VM::MOVE:
      case VM::NOT:
      case VM::FORNEXT:
        x.a = (s16)VM::WordA(w);
        x.b = (s16)VM::WordH(w);
        break;
      case VM::COPYGLOBAL:
        x.k = Fetch(code, pc + 1);
        x.k2 = Fetch(code, pc + 2);
        break;
      case VM::JMP:
        x.k = (u32)index[nodeOf[VM::WordX(w)]];
        break;
      case VM::JMPIF:
      case VM::JMPIFNOT:
        x.a = (s16)VM::WordA(w);
        x.k = (u32)index[nodeOf[VM::WordH(w)]];
        break;
      case VM::CALL:
        x.a = (s16)VM::WordA(w);
        x.b = (s16)VM::WordB(w);
        x.n = (u8)VM::WordCUnsigned(w);
        x.k = Fetch(code, pc + 1);
        if (flags[i] & kLineKnown) {
          x.c = 1;
          x.k2 = (u32)lines[i];
        }
        break;
      case VM::LINE:
        x.k = (u32)VM::WordX(w);
        break;
      case VM::RETURN:
        break;
      default:  // the three-register instructions
        x.a = (s16)VM::WordA(w);
        x.b = (s16)VM::WordB(w);
        x.c = (s16)VM::WordC(w);
        break;
    }
  }
  d[count - 1] = Ins{nullptr, (u8)VM::RETURN, 0, 0, 0, 0, 0, 0};
  std::free(nodeOf);
  // Per instruction: whether it takes its lean form.
  u8* const lean = static_cast<u8*>(std::calloc((size_t)count, 1));
  if (gFast) {
    ReuseIndexReads(d, count);
    // The instructions as the code has them, for the analysis of dead stores.
    Ins* const plain = static_cast<Ins*>(std::malloc((size_t)count * sizeof(Ins)));
    if (plain) std::memcpy(plain, d, (size_t)count * sizeof(Ins));
    MarkPrivateIterators(d, count);
    FuseCode(d, count);
    if (plain && lean) ChooseLeanForms(d, plain, count, lean);
    std::free(plain);
    FuseSumLoops(d, count);
    FuseAddStores(d, count);
  }
  for (int j = 0; j < count; ++j)
    if (HoldsJump(d[j].op)) d[j].k = Distance((u32)j, d[j].k);
  for (int j = 0; j < count; ++j) d[j].handler = (lean && lean[j] ? gLeanHandlers : gHandlers)[d[j].op];
  std::free(lean);
  decoded->minBase = -f->regLow;
  const int maxBase = VM::kStackSize - f->regHigh;
  decoded->bases = maxBase >= decoded->minBase ? (u32)(maxBase - decoded->minBase + 1) : 0;
  return decoded;
}
