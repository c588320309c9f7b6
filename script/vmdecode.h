// The decoded copy of a script function's code that the interpreter runs, and the
// decoder that makes it (vmdecode.cpp).
#pragma once
#include "script/vminternal.h"

namespace vmi {

// ---- Decoded code ----------------------------------------------------------------------
//
// Once a function's code has passed the check, the machine runs it from a decoded copy
// of its own in host memory: one 16-byte instruction per instruction of the code, with
// its fields taken apart, its operand words at hand and jump targets turned into
// positions in the copy. Words that do nothing (NOP and the numbers above 35) are left
// out, and so is every LINE whose line no call can see (see MarkLines); a jump onto a
// word left out lands on the next instruction kept. Common sequences run as one
// instruction: the first instruction of the sequence gets an internal opcode whose
// handler does the work of the whole sequence, while the others keep their own entries,
// so a jump onto any of them still runs it alone.

struct Ins {
  const void* handler;  // where the interpreter runs the instruction
  u8 op;                // the word's opcode, or one of the internal ones below
  // CALL: the argument count. Fused tests: 1 when the jump is taken on a true result,
  // 0 on a false one. OP_FORLOOP: the test's result register.
  u8 n;
  // The register fields (CALL: c is 1 when k2 holds the line; GETFIELD and SETFIELD:
  // c is the shift of the key's bit, see KeyBit).
  s16 a, b, c;
  // The operand word, a name, a key; for jumps, the distance in bytes from this
  // instruction to the one the jump goes to.
  u32 k;
  // COPYGLOBAL: the second name. CALL: the line of the statement. GETFIELD, SETFIELD:
  // where the field lay last, for the instruction's form (see ChooseForm). OP_FORLOOP:
  // the distance to the loop's body.
  u32 k2;
};
static_assert(sizeof(Ins) == 24);

enum : u8 {
  OP_LT_J = VM::NUM_OPCODES,  // LT, then JMPIF / JMPIFNOT on its result
  OP_GT_J,                    // GT likewise
  OP_EQ_J,                    // EQ likewise
  OP_NE_J,                    // NE likewise
  OP_K_LT_J,                  // LOADNUM, then OP_LT_J
  OP_K_GT_J,                  // LOADNUM, then OP_GT_J
  OP_K_ADD,                   // LOADNUM, then ADD
  OP_K_SUB,                   // LOADNUM, then SUB
  OP_ADD_MOVE,                // ADD into a temporary, then a MOVE of it (k: the MOVE's target; n: a JMP follows)
  OP_FORLOOP,                 // the step and test of a counted loop, see FuseForLoop
  OP_SUB_MOVE,                // SUB into a temporary, then a MOVE of it (k, n as for OP_ADD_MOVE)
  OP_K_ADD_MOVE,              // LOADNUM, then OP_ADD_MOVE
  OP_K_SUB_MOVE,              // LOADNUM, then OP_SUB_MOVE
  OP_LT_NOT,                  // LT, then NOT of its result (k2: the NOT's target), as a >= b is
  OP_GT_NOT,                  // GT likewise (a <= b)
  OP_LT_NOT_J,                // OP_LT_NOT, then JMPIF / JMPIFNOT on the NOT's result
  OP_GT_NOT_J,                // OP_GT_NOT likewise
  OP_K_LT_NOT,                // LOADNUM, then OP_LT_NOT
  OP_K_GT_NOT,                // LOADNUM, then OP_GT_NOT
  OP_K_LT_NOT_J,              // LOADNUM, then OP_LT_NOT_J
  OP_K_GT_NOT_J,              // LOADNUM, then OP_GT_NOT_J
  OP_NOT_J,                   // NOT, then JMPIF / JMPIFNOT on its result
  OP_AND_J,                   // AND, then JMPIF / JMPIFNOT on its result
  OP_OR_J,                    // OR likewise
  OP_LT_AND_J,                // LT, then OP_AND_J with its result as one operand (k2: the other)
  OP_GT_AND_J,                // GT likewise
  OP_LT_OR_J,                 // LT, then OP_OR_J likewise
  OP_GT_OR_J,                 // GT, then OP_OR_J likewise
  OP_K_MUL,                   // LOADNUM, then MUL
  OP_K_DIV,                   // LOADNUM, then DIV
  // Arithmetic that takes one operand from the result of the arithmetic just before it,
  // still in a register of the processor (see ChainArithmetic): _A for operand A, _B for B.
  OP_ADD_A,
  OP_ADD_B,
  OP_SUB_A,
  OP_SUB_B,
  OP_MUL_A,
  OP_MUL_B,
  OP_DIV_A,
  OP_DIV_B,
  OP_ADD_MOVE_A,
  OP_ADD_MOVE_B,
  OP_SUB_MOVE_A,
  OP_SUB_MOVE_B,
  OP_GETINDEX_K,  // GETINDEX whose key is the result of the arithmetic just before
  OP_SETINDEX_K,  // SETINDEX likewise
  // LOADNUM and the arithmetic after it as one instruction that computes with the
  // constant (see DirectConstants): KA takes it as operand A, KB as operand B; the other
  // operand comes from the frame, or with _H it is the number at hand.
  OP_KA_ADD,
  OP_KB_ADD,
  OP_KA_ADD_H,
  OP_KB_ADD_H,
  OP_KA_SUB,
  OP_KB_SUB,
  OP_KA_SUB_H,
  OP_KB_SUB_H,
  OP_KA_MUL,
  OP_KB_MUL,
  OP_KA_MUL_H,
  OP_KB_MUL_H,
  OP_KA_DIV,
  OP_KB_DIV,
  OP_KA_DIV_H,
  OP_KB_DIV_H,
  OP_KA_ADD_MOVE,
  OP_KB_ADD_MOVE,
  OP_KA_ADD_MOVE_H,
  OP_KB_ADD_MOVE_H,
  OP_KA_SUB_MOVE,
  OP_KB_SUB_MOVE,
  OP_KA_SUB_MOVE_H,
  OP_KB_SUB_MOVE_H,
  // A chain of CONCATs and the constant loads among them joined into one string at once
  // (see JoinConcats): n is the number of instructions. OP_JOIN_LOAD: the first is a
  // constant load, whose own opcode is in b.
  OP_JOIN,
  OP_JOIN_LOAD,
  // OP_LT_J and OP_GT_J with both operands from the frame and nothing to keep at hand,
  // jumping on a true (JT) or false (JF) result; then the same after a LOADNUM of
  // operand A (KA) or B (KB), computing with the constant (see DirectConstants).
  OP_LT_JT,
  OP_LT_JF,
  OP_GT_JT,
  OP_GT_JF,
  OP_KA_LT_JT,
  OP_KA_LT_JF,
  OP_KA_GT_JT,
  OP_KA_GT_JF,
  OP_KB_LT_JT,
  OP_KB_LT_JF,
  OP_KB_GT_JT,
  OP_KB_GT_JF,
  OP_GETGLOBAL_CALL,  // GETGLOBAL of a function, then the CALL of it
  OP_K_LT,            // LOADNUM, then LT
  OP_K_GT,            // LOADNUM, then GT
  OP_GETFIELD_CALL,   // GETFIELD of a method, then the CALL of it
  // OP_KA_LT_JF, OP_KA_GT_JF, OP_KB_LT_JF and OP_KB_GT_JF where the other operand is
  // the number at hand (_H). (The compiler's jumps on a true result follow tests of two
  // registers only.)
  OP_KA_LT_JF_H,
  OP_KA_GT_JF_H,
  OP_KB_LT_JF_H,
  OP_KB_GT_JF_H,
  // OP_K_LT, OP_K_GT, OP_K_LT_NOT and OP_K_GT_NOT computing with the constant (see
  // DirectConstants): the constant as operand A (KA) or B (KB), the other operand from
  // the frame or, with _H, the number at hand.
  OP_KA_LT,
  OP_KB_LT,
  OP_KA_LT_H,
  OP_KB_LT_H,
  OP_KA_GT,
  OP_KB_GT,
  OP_KA_GT_H,
  OP_KB_GT_H,
  OP_KA_LT_NOT,
  OP_KB_LT_NOT,
  OP_KA_LT_NOT_H,
  OP_KB_LT_NOT_H,
  OP_KA_GT_NOT,
  OP_KB_GT_NOT,
  OP_KA_GT_NOT_H,
  OP_KB_GT_NOT_H,
  // Two loads or moves in a row run as one instruction (see PairMoves): the first's entry
  // gets the pair's opcode, the second keeps its own, whose fields the pair reads.
  // OP_LT_AND_J and OP_GT_AND_J with operand A at hand, jumping on a false result and
  // running the MOVE they fall onto (while j >= 1 and t[j] > v do t[j + 1] = t[j] ...).
  OP_LT_AND_JF_A,
  OP_GT_AND_JF_A,
  OP_MOVE_MOVE,
  OP_MOVE_LOADNUM,
  OP_LOADNUM_MOVE,
  OP_LOADNUM_LOADNUM,
  OP_LOADNIL_LOADNIL,
  // GETFIELD (no MOVE after it) followed by an instruction that takes its result, which
  // a read from the field's slot goes on to without a dispatch (see GoesOnFromField).
  OP_GETFIELD_GO,
  NUM_DECODED_OPS,
};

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
// Bit of Ins::n of a SETINDEX: the value stored is the number at hand.
constexpr u8 kValueAtHand = 16;
// Bit of Ins::n of a comparison fused with an AND or OR and its jump: where it falls
// through stands a MOVE, which it runs on its way.
constexpr u8 kMoveFollows = 32;

// The interpreter's handlers by opcode, which it hands out when it is run without a
// function (see VM::Create).
inline void* const* gHandlers = nullptr;

// The decoded copy of a function's code, after what calls of it need to know.
struct Decoded {
  // The frame bases a call may give the function: its registers stay inside the stack.
  s32 minBase;
  s32 maxBase;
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

// The most instructions a join covers, and the most texts it joins (its CONCATs and one).
constexpr int kJoinLength = 24;
constexpr int kJoinParts = kJoinLength + 1;

// Checks a script function's code once (see VM::Function); returns the word where the
// check failed, or -1.
int CheckCode(VM::Function* f);

// The decoded copy of checked code, or null when memory runs out.
Decoded* DecodeCode(const VM::Function* f);

}  // namespace vmi
