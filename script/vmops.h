// The instructions of decoded code (see vmdecode.h): every opcode the decoder writes, in
// one table from which the opcode numbers, the interpreter's dispatch table and the
// decoder's facts about each instruction are all made, so none can lack an entry.
//
// Columns:
//   op        the opcode is OP_<op>; the first 36 are the word code's own (VM::Opcode)
//   operands  what the instruction's fields hold
//   fuses     the word-code instructions it runs, its own first: a fused instruction
//             stands on the entry of the first, and every other keeps its own entry, so
//             a jump onto any of them runs that one alone
//   span      how many entries its usual path runs (0: it varies)
//   unstored  the entries among them whose register write the lean form leaves out, one
//             bit each (bit i: entry i of the span); 0 when it has no lean form
//   jumps     1 when k holds a jump: the decoder turns its target into a distance
//   handler   the interpreter's label that runs it
//   lean      the label of its lean form, which the decoder takes where every write the
//             lean form leaves out is dead (see MarkDeadStores); the handler when none
//
// Kept in the order of the families below; the decoder names opcodes only, never their
// numbers or their order.
#pragma once
#include "script/vm.h"

// clang-format off
#define VM_WORD_OPS(X)                                                                               \
  X(NOP,        "-",                                   "NOP",        1, 0, 0, op_nop,        op_nop)        \
  X(LOADNIL,    "a: register",                         "LOADNIL",    1, 0, 0, op_load,    op_load)    \
  X(LOADBOOL,   "a: register; k: the boolean",         "LOADBOOL",   1, 0, 0, op_load,   op_load)   \
  X(LOADNUM,    "a: register; k2, k: the value",       "LOADNUM",    1, 0, 0, op_load,    op_load)    \
  X(LOADSTR,    "a: register; k: word of the text; k2: the string made last", "LOADSTR", 1, 0, 0, op_loadstr, op_loadstr) \
  X(LOADUDATA,  "a: register; k: the value",           "LOADUDATA",  1, 0, 0, op_load,  op_load)  \
  X(MOVE,       "a: from; b: to",                      "MOVE",       1, 0, 0, op_move,       op_move)       \
  X(GETGLOBAL,  "a: to; k: name",                      "GETGLOBAL",  1, 0, 0, op_getglobal,  op_getglobal)  \
  X(SETGLOBAL,  "a: from; k: name",                    "SETGLOBAL",  1, 0, 0, op_setglobal,  op_setglobal)  \
  X(COPYGLOBAL, "k: from; k2: to",                     "COPYGLOBAL", 1, 0, 0, op_copyglobal, op_copyglobal) \
  X(ADD,        "a, b: operands; c: result",           "ADD",        1, 0, 0, op_add,        op_add)        \
  X(SUB,        "a, b: operands; c: result",           "SUB",        1, 0, 0, op_sub,        op_sub)        \
  X(MUL,        "a, b: operands; c: result",           "MUL",        1, 0, 0, op_mul,        op_mul)        \
  X(DIV,        "a, b: operands; c: result",           "DIV",        1, 0, 0, op_div,        op_div)        \
  X(CONCAT,     "a, b: operands; c: result",           "CONCAT",     1, 0, 0, op_concat,     op_concat)     \
  X(NOT,        "a: operand; b: result",               "NOT",        1, 0, 0, op_not,        op_not)        \
  X(EQ,         "a, b: operands; c: result",           "EQ",         1, 0, 0, op_eq,         op_eq)         \
  X(NE,         "a, b: operands; c: result",           "NE",         1, 0, 0, op_ne,         op_ne)         \
  X(LT,         "a, b: operands; c: result; n: operands at hand", "LT", 1, 0, 0, op_lt,      op_lt)         \
  X(GT,         "a, b: operands; c: result; n: operands at hand", "GT", 1, 0, 0, op_gt,      op_gt)         \
  X(AND,        "a, b: operands; c: result",           "AND",        1, 0, 0, op_and,        op_and)        \
  X(OR,         "a, b: operands; c: result",           "OR",         1, 0, 0, op_or,         op_or)         \
  X(NEWTABLE,   "a: register",                         "NEWTABLE",   1, 0, 0, op_newtable,   op_newtable)   \
  X(GETFIELD,   "a: table; b: to; c: key bit; k: key; k2: place; n: the local + 1 when a MOVE follows", "GETFIELD", 1, 0, 0, op_getfield, op_getfield) \
  X(GETINDEX,   "a: table; b: key; c: to; n: 1 when a MOVE to local k follows", "GETINDEX", 1, 0, 0, op_getindex, op_getindex) \
  X(SETFIELD,   "a: table; b: value; c: key bit; k: key; k2: place; n: value at hand", "SETFIELD", 1, 0, 0, op_setfield, op_setfield) \
  X(SETINDEX,   "a: table; b: key; c: value; n: value at hand", "SETINDEX", 1, 0, 0, op_setindex, op_setindex) \
  X(FOREACH,    "a: iterator; b: table; c: value",     "FOREACH",    1, 0, 0, op_foreach,    op_foreach)    \
  X(FORNEXT,    "a: iterator; b: value",               "FORNEXT",    1, 0, 0, op_fornext,    op_fornext)    \
  X(JMP,        "k: distance",                         "JMP",        1, 0, 1, op_jmp,        op_jmp)        \
  X(JMPIF,      "a: tested; k: distance",              "JMPIF",      1, 0, 1, op_jmpif,      op_jmpif)      \
  X(JMPIFNOT,   "a: tested; k: distance",              "JMPIFNOT",   1, 0, 1, op_jmpifnot,   op_jmpifnot)   \
  X(CALL,       "a: function; b: base; n: arguments; k: result; c: 1 when k2 holds the line", "CALL", 1, 0, 0, op_call, op_call) \
  X(RETURN,     "-",                                   "RETURN",     1, 0, 0, op_return,     op_return)     \
  X(RETVAL,     "a: value",                            "RETVAL",     1, 0, 0, op_retval,     op_retval)     \
  X(LINE,       "k: line",                             "LINE",       1, 0, 0, op_line,       op_line)

// The fused instructions. Every test that ends in a jump takes one step of the budget
// when the jump is taken, as the jump it runs would.
#define VM_FUSED_OPS(X)                                                                              \
  /* A test and the jump on its result: n bit kJumpOnTrue, the jump's sense; k: its distance. */   \
  X(LT_J,   "as LT; k: distance",                      "LT, JMPIF or JMPIFNOT",  2, 0, 1, op_lt_j,   op_lt_j)    \
  X(GT_J,   "as GT; k: distance",                      "GT, JMPIF or JMPIFNOT",  2, 0, 1, op_gt_j,   op_gt_j)    \
  X(EQ_J,   "as EQ; k: distance",                      "EQ, JMPIF or JMPIFNOT",  2, 0, 1, op_eq_j,   op_eq_j)    \
  X(NE_J,   "as NE; k: distance",                      "NE, JMPIF or JMPIFNOT",  2, 0, 1, op_ne_j,   op_ne_j)    \
  /* LT_J and GT_J of two numbers from the frame (a string goes the way of LT_J). */             \
  X(LT_JT,  "as LT_J, jumps on true",                  "LT, JMPIF",              2, 0, 1, op_lt_jt,  op_lt_jt)   \
  X(LT_JF,  "as LT_J, jumps on false",                 "LT, JMPIFNOT",           2, 0, 1, op_lt_jf,  op_lt_jf)   \
  X(GT_JT,  "as GT_J, jumps on true",                  "GT, JMPIF",              2, 0, 1, op_gt_jt,  op_gt_jt)   \
  X(GT_JF,  "as GT_J, jumps on false",                 "GT, JMPIFNOT",           2, 0, 1, op_gt_jf,  op_gt_jf)   \
  X(NOT_J,  "as NOT; k: distance",                     "NOT, JMPIF or JMPIFNOT", 2, 0, 1, op_not_j,  op_not_j)   \
  X(AND_J,  "as AND; k: distance",                     "AND, JMPIF or JMPIFNOT", 2, 0, 1, op_and_j,  op_and_j)   \
  X(OR_J,   "as OR; k: distance",                      "OR, JMPIF or JMPIFNOT",  2, 0, 1, op_or_j,   op_or_j)    \
  /* a >= b and a <= b: a comparison into c and NOT of it into k2. */                            \
  X(LT_NOT,   "as LT; k2: the NOT's result",           "LT, NOT",                2, 1, 0, op_lt_not,   op_lt_not_lean)   \
  X(GT_NOT,   "as GT; k2: the NOT's result",           "GT, NOT",                2, 1, 0, op_gt_not,   op_gt_not_lean)   \
  X(LT_NOT_J, "as LT_NOT; k: distance",                "LT, NOT, JMPIF or JMPIFNOT", 3, 1, 1, op_lt_not_j, op_lt_not_j_lean) \
  X(GT_NOT_J, "as GT_NOT; k: distance",                "GT, NOT, JMPIF or JMPIFNOT", 3, 1, 1, op_gt_not_j, op_gt_not_j_lean) \
  /* A comparison into c, AND or OR of it with R[k2] (the next entry's fields and jump). */      \
  X(LT_AND_J, "as LT; k2: the other operand; n bit kMoveFollows", "LT, AND, JMPIF or JMPIFNOT", 3, 0, 0, op_lt_and_j, op_lt_and_j) \
  X(GT_AND_J, "as LT_AND_J",                           "GT, AND, JMPIF or JMPIFNOT", 3, 0, 0, op_gt_and_j, op_gt_and_j) \
  X(LT_OR_J,  "as LT_AND_J",                           "LT, OR, JMPIF or JMPIFNOT",  3, 0, 0, op_lt_or_j,  op_lt_or_j)  \
  X(GT_OR_J,  "as LT_AND_J",                           "GT, OR, JMPIF or JMPIFNOT",  3, 0, 0, op_gt_or_j,  op_gt_or_j)  \
  /* The usual loop test: operand A at hand, AND, the jump on false, then the MOVE after. */     \
  X(LT_AND_JF_A, "as LT_AND_J",                        "LT, AND, JMPIFNOT, MOVE",    4, 0, 0, op_lt_and_jf_a, op_lt_and_jf_a) \
  X(GT_AND_JF_A, "as LT_AND_J",                        "GT, AND, JMPIFNOT, MOVE",    4, 0, 0, op_gt_and_jf_a, op_gt_and_jf_a) \
  /* Arithmetic with operand A or B the number at hand (see ChainArithmetic). */                 \
  X(ADD_A,  "as ADD",                                  "ADD",                    1, 0, 0, op_add_a,  op_add_a)   \
  X(ADD_B,  "as ADD",                                  "ADD",                    1, 0, 0, op_add_b,  op_add_b)   \
  X(SUB_A,  "as SUB",                                  "SUB",                    1, 0, 0, op_sub_a,  op_sub_a)   \
  X(SUB_B,  "as SUB",                                  "SUB",                    1, 0, 0, op_sub_b,  op_sub_b)   \
  X(MUL_A,  "as MUL",                                  "MUL",                    1, 0, 0, op_mul_a,  op_mul_a)   \
  X(MUL_B,  "as MUL",                                  "MUL",                    1, 0, 0, op_mul_b,  op_mul_b)   \
  X(DIV_A,  "as DIV",                                  "DIV",                    1, 0, 0, op_div_a,  op_div_a)   \
  X(DIV_B,  "as DIV",                                  "DIV",                    1, 0, 0, op_div_b,  op_div_b)   \
  /* Arithmetic into a temporary moved on to local k; n: bit 0 a JMP follows, kJumpKeeps. The  \
     lean forms leave the temporary unwritten. */                                              \
  X(ADD_MOVE,   "as ADD; k: the local; n: the JMP after", "ADD, MOVE (, JMP)",   2, 1, 0, op_add_move,   op_add_move_lean)   \
  X(ADD_MOVE_A, "as ADD_MOVE",                         "ADD, MOVE (, JMP)",      2, 1, 0, op_add_move_a, op_add_move_a_lean) \
  X(ADD_MOVE_B, "as ADD_MOVE",                         "ADD, MOVE (, JMP)",      2, 1, 0, op_add_move_b, op_add_move_b_lean) \
  X(SUB_MOVE,   "as ADD_MOVE",                         "SUB, MOVE (, JMP)",      2, 1, 0, op_sub_move,   op_sub_move_lean)   \
  X(SUB_MOVE_A, "as ADD_MOVE",                         "SUB, MOVE (, JMP)",      2, 1, 0, op_sub_move_a, op_sub_move_a_lean) \
  X(SUB_MOVE_B, "as ADD_MOVE",                         "SUB, MOVE (, JMP)",      2, 1, 0, op_sub_move_b, op_sub_move_b_lean) \
  /* LOADNUM, then the next entry's instruction reading the constant from its register. */       \
  X(K_LT_J,     "as LOADNUM",                          "LOADNUM, LT, JMPIF or JMPIFNOT",      3, 0, 0, op_k_lt_j,     op_k_lt_j)     \
  X(K_GT_J,     "as LOADNUM",                          "LOADNUM, GT, JMPIF or JMPIFNOT",      3, 0, 0, op_k_gt_j,     op_k_gt_j)     \
  X(K_LT,       "as LOADNUM",                          "LOADNUM, LT",                         2, 0, 0, op_k_lt,       op_k_lt)       \
  X(K_GT,       "as LOADNUM",                          "LOADNUM, GT",                         2, 0, 0, op_k_gt,       op_k_gt)       \
  X(K_LT_NOT,   "as LOADNUM",                          "LOADNUM, LT, NOT",                    3, 0, 0, op_k_lt_not,   op_k_lt_not)   \
  X(K_GT_NOT,   "as LOADNUM",                          "LOADNUM, GT, NOT",                    3, 0, 0, op_k_gt_not,   op_k_gt_not)   \
  X(K_LT_NOT_J, "as LOADNUM",                          "LOADNUM, LT, NOT, JMPIF or JMPIFNOT", 4, 0, 0, op_k_lt_not_j, op_k_lt_not_j) \
  X(K_GT_NOT_J, "as LOADNUM",                          "LOADNUM, GT, NOT, JMPIF or JMPIFNOT", 4, 0, 0, op_k_gt_not_j, op_k_gt_not_j) \
  /* LOADNUM, then arithmetic computing with the constant itself (see DirectConstants): KA as  \
     operand A, KB as operand B; the other from the frame or, _H, the number at hand. The lean  \
     forms leave the constant's register unwritten. */                                           \
  X(KA_ADD,   "as LOADNUM",  "LOADNUM, ADD", 2, 1, 0, op_ka_add,   op_ka_add_lean)   \
  X(KB_ADD,   "as LOADNUM",  "LOADNUM, ADD", 2, 1, 0, op_kb_add,   op_kb_add_lean)   \
  X(KA_ADD_H, "as LOADNUM",  "LOADNUM, ADD", 2, 1, 0, op_ka_add_h, op_ka_add_h_lean) \
  X(KB_ADD_H, "as LOADNUM",  "LOADNUM, ADD", 2, 1, 0, op_kb_add_h, op_kb_add_h_lean) \
  X(KA_SUB,   "as LOADNUM",  "LOADNUM, SUB", 2, 1, 0, op_ka_sub,   op_ka_sub_lean)   \
  X(KB_SUB,   "as LOADNUM",  "LOADNUM, SUB", 2, 1, 0, op_kb_sub,   op_kb_sub_lean)   \
  X(KA_SUB_H, "as LOADNUM",  "LOADNUM, SUB", 2, 1, 0, op_ka_sub_h, op_ka_sub_h_lean) \
  X(KB_SUB_H, "as LOADNUM",  "LOADNUM, SUB", 2, 1, 0, op_kb_sub_h, op_kb_sub_h_lean) \
  X(KA_MUL,   "as LOADNUM",  "LOADNUM, MUL", 2, 1, 0, op_ka_mul,   op_ka_mul_lean)   \
  X(KB_MUL,   "as LOADNUM",  "LOADNUM, MUL", 2, 1, 0, op_kb_mul,   op_kb_mul_lean)   \
  X(KA_MUL_H, "as LOADNUM",  "LOADNUM, MUL", 2, 1, 0, op_ka_mul_h, op_ka_mul_h_lean) \
  X(KB_MUL_H, "as LOADNUM",  "LOADNUM, MUL", 2, 1, 0, op_kb_mul_h, op_kb_mul_h_lean) \
  X(KA_DIV,   "as LOADNUM",  "LOADNUM, DIV", 2, 1, 0, op_ka_div,   op_ka_div_lean)   \
  X(KB_DIV,   "as LOADNUM",  "LOADNUM, DIV", 2, 1, 0, op_kb_div,   op_kb_div_lean)   \
  X(KA_DIV_H, "as LOADNUM",  "LOADNUM, DIV", 2, 1, 0, op_ka_div_h, op_ka_div_h_lean) \
  X(KB_DIV_H, "as LOADNUM",  "LOADNUM, DIV", 2, 1, 0, op_kb_div_h, op_kb_div_h_lean) \
  /* The same moved on to a local (as ADD_MOVE, from the next entry on); the lean forms leave  \
     the constant's register unwritten. */                                                      \
  X(KA_ADD_MOVE,   "as LOADNUM", "LOADNUM, ADD, MOVE (, JMP)", 3, 1, 0, op_ka_add_move,   op_ka_add_move_lean)   \
  X(KB_ADD_MOVE,   "as LOADNUM", "LOADNUM, ADD, MOVE (, JMP)", 3, 1, 0, op_kb_add_move,   op_kb_add_move_lean)   \
  X(KA_ADD_MOVE_H, "as LOADNUM", "LOADNUM, ADD, MOVE (, JMP)", 3, 1, 0, op_ka_add_move_h, op_ka_add_move_h_lean) \
  X(KB_ADD_MOVE_H, "as LOADNUM", "LOADNUM, ADD, MOVE (, JMP)", 3, 1, 0, op_kb_add_move_h, op_kb_add_move_h_lean) \
  X(KA_SUB_MOVE,   "as LOADNUM", "LOADNUM, SUB, MOVE (, JMP)", 3, 1, 0, op_ka_sub_move,   op_ka_sub_move_lean)   \
  X(KB_SUB_MOVE,   "as LOADNUM", "LOADNUM, SUB, MOVE (, JMP)", 3, 1, 0, op_kb_sub_move,   op_kb_sub_move_lean)   \
  X(KA_SUB_MOVE_H, "as LOADNUM", "LOADNUM, SUB, MOVE (, JMP)", 3, 1, 0, op_ka_sub_move_h, op_ka_sub_move_h_lean) \
  X(KB_SUB_MOVE_H, "as LOADNUM", "LOADNUM, SUB, MOVE (, JMP)", 3, 1, 0, op_kb_sub_move_h, op_kb_sub_move_h_lean) \
  /* LOADNUM, then a comparison with the constant (a string as operand A goes the general     \
     way); the lean forms leave the constant's register unwritten, and those with NOT the      \
     comparison's own result too. */                                                            \
  X(KA_LT,   "as LOADNUM",    "LOADNUM, LT",  2, 1, 0, op_ka_lt,   op_ka_lt_lean)   \
  X(KB_LT,   "as LOADNUM",    "LOADNUM, LT",  2, 1, 0, op_kb_lt,   op_kb_lt_lean)   \
  X(KA_LT_H, "as LOADNUM",    "LOADNUM, LT",  2, 1, 0, op_ka_lt_h, op_ka_lt_h_lean) \
  X(KB_LT_H, "as LOADNUM",    "LOADNUM, LT",  2, 1, 0, op_kb_lt_h, op_kb_lt_h_lean) \
  X(KA_GT,   "as LOADNUM",    "LOADNUM, GT",  2, 1, 0, op_ka_gt,   op_ka_gt_lean)   \
  X(KB_GT,   "as LOADNUM",    "LOADNUM, GT",  2, 1, 0, op_kb_gt,   op_kb_gt_lean)   \
  X(KA_GT_H, "as LOADNUM",    "LOADNUM, GT",  2, 1, 0, op_ka_gt_h, op_ka_gt_h_lean) \
  X(KB_GT_H, "as LOADNUM",    "LOADNUM, GT",  2, 1, 0, op_kb_gt_h, op_kb_gt_h_lean) \
  X(KA_LT_NOT,   "as LOADNUM", "LOADNUM, LT, NOT", 3, 3, 0, op_ka_lt_not,   op_ka_lt_not_lean)   \
  X(KB_LT_NOT,   "as LOADNUM", "LOADNUM, LT, NOT", 3, 3, 0, op_kb_lt_not,   op_kb_lt_not_lean)   \
  X(KA_LT_NOT_H, "as LOADNUM", "LOADNUM, LT, NOT", 3, 3, 0, op_ka_lt_not_h, op_ka_lt_not_h_lean) \
  X(KB_LT_NOT_H, "as LOADNUM", "LOADNUM, LT, NOT", 3, 3, 0, op_kb_lt_not_h, op_kb_lt_not_h_lean) \
  X(KA_GT_NOT,   "as LOADNUM", "LOADNUM, GT, NOT", 3, 3, 0, op_ka_gt_not,   op_ka_gt_not_lean)   \
  X(KB_GT_NOT,   "as LOADNUM", "LOADNUM, GT, NOT", 3, 3, 0, op_kb_gt_not,   op_kb_gt_not_lean)   \
  X(KA_GT_NOT_H, "as LOADNUM", "LOADNUM, GT, NOT", 3, 3, 0, op_ka_gt_not_h, op_ka_gt_not_h_lean) \
  X(KB_GT_NOT_H, "as LOADNUM", "LOADNUM, GT, NOT", 3, 3, 0, op_kb_gt_not_h, op_kb_gt_not_h_lean) \
  /* LOADNUM, then a comparison with the constant and the jump; JT on true, JF on false. */     \
  X(KA_LT_JT, "as LOADNUM", "LOADNUM, LT, JMPIF",    3, 1, 0, op_ka_lt_jt, op_ka_lt_jt_lean) \
  X(KA_LT_JF, "as LOADNUM", "LOADNUM, LT, JMPIFNOT", 3, 1, 0, op_ka_lt_jf, op_ka_lt_jf_lean) \
  X(KA_GT_JT, "as LOADNUM", "LOADNUM, GT, JMPIF",    3, 1, 0, op_ka_gt_jt, op_ka_gt_jt_lean) \
  X(KA_GT_JF, "as LOADNUM", "LOADNUM, GT, JMPIFNOT", 3, 1, 0, op_ka_gt_jf, op_ka_gt_jf_lean) \
  X(KB_LT_JT, "as LOADNUM", "LOADNUM, LT, JMPIF",    3, 1, 0, op_kb_lt_jt, op_kb_lt_jt_lean) \
  X(KB_LT_JF, "as LOADNUM", "LOADNUM, LT, JMPIFNOT", 3, 1, 0, op_kb_lt_jf, op_kb_lt_jf_lean) \
  X(KB_GT_JT, "as LOADNUM", "LOADNUM, GT, JMPIF",    3, 1, 0, op_kb_gt_jt, op_kb_gt_jt_lean) \
  X(KB_GT_JF, "as LOADNUM", "LOADNUM, GT, JMPIFNOT", 3, 1, 0, op_kb_gt_jf, op_kb_gt_jf_lean) \
  X(KA_LT_JF_H, "as LOADNUM", "LOADNUM, LT, JMPIFNOT", 3, 1, 0, op_ka_lt_jf_h, op_ka_lt_jf_h_lean) \
  X(KA_GT_JF_H, "as LOADNUM", "LOADNUM, GT, JMPIFNOT", 3, 1, 0, op_ka_gt_jf_h, op_ka_gt_jf_h_lean) \
  X(KB_LT_JF_H, "as LOADNUM", "LOADNUM, LT, JMPIFNOT", 3, 1, 0, op_kb_lt_jf_h, op_kb_lt_jf_h_lean) \
  X(KB_GT_JF_H, "as LOADNUM", "LOADNUM, GT, JMPIFNOT", 3, 1, 0, op_kb_gt_jf_h, op_kb_gt_jf_h_lean) \
  /* Loops. FORLOOP stands on the step's LOADNUM: a: the step's register, b: the counter, c:   \
     the limit, n: the test's register, k2, k: the step; the ADD's entry holds the distances to \
     the body (k) and the exit (k2). The lean form leaves the step's register and the test's   \
     result unwritten. FORNEXT_LOOP: as FORNEXT; k: distance to the body, k2: to the exit. */  \
  X(FORLOOP,      "see above",      "LOADNUM, ADD, JMP, GT, JMPIF", 0, 3, 0, op_forloop, op_forloop_lean) \
  X(FORNEXT_LOOP, "see above",      "FORNEXT, JMP, JMPIFNOT",       0, 0, 0, op_fornext_loop, op_fornext_loop) \
  /* FOREACH, then the loop's first test of its iterator (the JMPIFNOT's fields are its own). */ \
  X(FOREACH_LOOP, "as FOREACH",     "FOREACH, JMPIFNOT",            2, 0, 0, op_foreach_loop, op_foreach_loop) \
  /* A counted loop that sums an array, for i = a, b do s = s + t[i] end: it stands on the    \
     body's GETINDEX_K (fields as it), which the ADD_MOVE_B or SUB_MOVE_B accumulating in its  \
     operand A and the FORLOOP follow (see FuseSumLoops); each round runs them all. */          \
  X(SUM_LOOP, "as GETINDEX_K", "GETINDEX, ADD or SUB, MOVE, LOADNUM, ADD, JMP, GT, JMPIF", 0, 0, 0, op_sum_loop, op_sum_loop) \
  /* Tables. */                                                                                 \
  X(GETINDEX_K,    "as GETINDEX: the key at hand",   "GETINDEX",     1, 0, 0, op_getindex_k,    op_getindex_k)    \
  X(SETINDEX_K,    "as SETINDEX: the key at hand",   "SETINDEX",     1, 0, 0, op_setindex_k,    op_setindex_k)    \
  /* KB_ADD, then the SETINDEX_K keyed by its sum, t[i + 1] = v (see FuseAddStores); the lean  \
     form leaves the constant's register unwritten, as KB_ADD's. */                            \
  X(KB_ADD_SETINDEX, "as LOADNUM", "LOADNUM, ADD, SETINDEX", 3, 1, 0, op_kb_add_setindex, op_kb_add_setindex_lean) \
  X(GETFIELD_GO,   "as GETFIELD; goes on into the next entry's handler", "GETFIELD", 1, 0, 0, op_getfield, op_getfield) \
  X(GETFIELD_CALL, "as GETFIELD",                    "GETFIELD, CALL", 2, 0, 0, op_getfield, op_getfield)        \
  X(GETGLOBAL_CALL, "as GETGLOBAL",                  "GETGLOBAL, CALL", 2, 0, 0, op_getglobal_call, op_getglobal_call) \
  /* A chain of CONCATs and constant loads made into one string (see JoinConcats): n: its    \
     entries; JOIN_LOAD begins with a constant load whose opcode is in b. */                  \
  X(JOIN,      "n: entries",            "CONCAT, ... CONCAT",         0, 0, 0, op_join, op_join) \
  X(JOIN_LOAD, "n: entries; b: the load", "a load, ... CONCAT",       0, 0, 0, op_join, op_join) \
  /* Two loads or moves in a row (see PairMoves): the second's fields are its own entry's. */ \
  X(MOVE_MOVE,          "as MOVE",    "MOVE, MOVE",       2, 0, 0, op_move_move,          op_move_move)          \
  X(MOVE_LOADNUM,       "as MOVE",    "MOVE, LOADNUM",    2, 0, 0, op_move_loadnum,       op_move_loadnum)       \
  X(LOADNUM_MOVE,       "as LOADNUM", "LOADNUM, MOVE",    2, 0, 0, op_loadnum_move,       op_loadnum_move)       \
  X(LOADNUM_LOADNUM,    "as LOADNUM", "LOADNUM, LOADNUM", 2, 0, 0, op_loadnum_loadnum,    op_loadnum_loadnum)    \
  X(LOADNIL_LOADNIL,    "as LOADNIL", "LOADNIL, LOADNIL", 2, 0, 0, op_loadnil_loadnil,    op_loadnil_loadnil)
// clang-format on

#define VM_DECODED_OPS(X) VM_WORD_OPS(X) VM_FUSED_OPS(X)

namespace vmi {

enum : u8 {
#define VM_OP_ENUM(op, ...) OP_##op,
  VM_DECODED_OPS(VM_OP_ENUM)
#undef VM_OP_ENUM
  NUM_DECODED_OPS
};

// The word code's opcodes are the first rows, in their order.
#define VM_OP_SAME(op, ...) static_assert((int)OP_##op == (int)VM::op);
VM_WORD_OPS(VM_OP_SAME)
#undef VM_OP_SAME
static_assert((int)OP_LINE + 1 == (int)VM::NUM_OPCODES);

// A row of the table.
struct OpInfo {
  const char* name;
  const char* operands;
  const char* fuses;
  u8 span;
  u8 unstored;
  u8 jumps;
  const char* handler;
  const char* lean;
};

inline constexpr OpInfo kOps[NUM_DECODED_OPS] = {
#define VM_OP_INFO(op, operands, fuses, span, unstored, jumps, handler, lean) \
  {#op, operands, fuses, span, unstored, jumps, #handler, #lean},
    VM_DECODED_OPS(VM_OP_INFO)
#undef VM_OP_INFO
};

}  // namespace vmi
