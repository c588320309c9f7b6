// A small word-code assembler for tests: builds instruction words with labels for
// jumps and hands out the code big-endian, as the virtual machine keeps it.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "core/qorncrc32.h"
#include "script/vm.h"

// Collects instruction and operand words in host byte order through chained calls, then turns them
// into code the virtual machine can run. A jump may name a label before its place is known: it is
// emitted with target 0 and noted as a fixup, and the target is filled in only when the code is
// produced. Each label that a jump uses must therefore be bound before the code or a function is
// requested. Producing code leaves the collected words unchanged, so one assembler can make
// several functions.
class WordAsm {
 public:
  typedef int Label;

  Label NewLabel() {
    // -1 marks a label without a position; a jump to it would be encoded with -1 as its target.
    mLabels.push_back(-1);
    return (Label)mLabels.size() - 1;
  }
  // The position is a word index from the start of the code, operand words included.
  void Bind(Label l) { mLabels[l] = Here(); }
  int Here() const { return (int)mWords.size(); }

  WordAsm& Word(u32 w) {
    mWords.push_back(w);
    return *this;
  }

  WordAsm& LoadNil(int x) { return Word(VM::MakeWordX(VM::LOADNIL, x)); }
  WordAsm& LoadBool(int a, int h) { return Word(VM::MakeWordAH(VM::LOADBOOL, a, h)); }
  WordAsm& LoadNum(int x, float f) { return Word(VM::MakeWordX(VM::LOADNUM, x)).Word(VM::FloatBits(f)); }
  WordAsm& LoadUdata(int x, u32 v) { return Word(VM::MakeWordX(VM::LOADUDATA, x)).Word(v); }
  // The text's bytes, a NUL and zero padding to the next word.
  WordAsm& LoadStr(int x, const std::string& text) {
    Word(VM::MakeWordX(VM::LOADSTR, x));
    // Adding 4 before dividing leaves room for the NUL: 3 bytes take 1 word, 4 bytes take 2, and
    // an empty text still takes 1.
    const size_t words = (text.size() + 4) / 4;
    std::vector<u8> bytes(words * 4, 0);
    std::memcpy(bytes.data(), text.data(), text.size());
    // The first byte goes into the high bits, so that the swap in Code() puts the bytes back in
    // text order in memory.
    for (size_t i = 0; i < words; ++i)
      Word((u32)bytes[i * 4] << 24 | (u32)bytes[i * 4 + 1] << 16 | (u32)bytes[i * 4 + 2] << 8 | bytes[i * 4 + 3]);
    return *this;
  }
  WordAsm& Move(int a, int h) { return Word(VM::MakeWordAH(VM::MOVE, a, h)); }
  WordAsm& GetGlobal(int x, const char* name) { return Word(VM::MakeWordX(VM::GETGLOBAL, x)).Word(CrcOf(name)); }
  WordAsm& SetGlobal(int x, const char* name) { return Word(VM::MakeWordX(VM::SETGLOBAL, x)).Word(CrcOf(name)); }
  WordAsm& CopyGlobal(const char* from, const char* to) {
    return Word(VM::COPYGLOBAL).Word(CrcOf(from)).Word(CrcOf(to));
  }
  // ADD to OR, GETINDEX, SETINDEX, FOREACH.
  WordAsm& Abc(VM::Opcode op, int a, int b, int c) { return Word(VM::MakeWordABC(op, a, b, c)); }
  WordAsm& Not(int a, int h) { return Word(VM::MakeWordAH(VM::NOT, a, h)); }
  WordAsm& NewTable(int x) { return Word(VM::MakeWordX(VM::NEWTABLE, x)); }
  WordAsm& GetField(int a, int h, const char* field) {
    return Word(VM::MakeWordAH(VM::GETFIELD, a, h)).Word(CrcOf(field));
  }
  WordAsm& SetField(int a, int h, const char* field) {
    return Word(VM::MakeWordAH(VM::SETFIELD, a, h)).Word(CrcOf(field));
  }
  WordAsm& ForEach(int it, int table, int value) { return Abc(VM::FOREACH, it, table, value); }
  WordAsm& ForNext(int it, int value) { return Word(VM::MakeWordAH(VM::FORNEXT, it, value)); }
  WordAsm& Jmp(Label l) { return Jump(VM::JMP, 0, l, true); }
  WordAsm& JmpIf(int a, Label l) { return Jump(VM::JMPIF, a, l, false); }
  WordAsm& JmpIfNot(int a, Label l) { return Jump(VM::JMPIFNOT, a, l, false); }
  // result -1: no result.
  WordAsm& Call(int fn, int base, int nargs, int result) {
    // The result slot has a word of its own, where -1 becomes 0xFFFFFFFF.
    return Word(VM::MakeWordABC(VM::CALL, fn, base, nargs)).Word((u32)result);
  }
  WordAsm& Return() { return Word(VM::RETURN); }
  WordAsm& RetVal(int x) { return Word(VM::MakeWordX(VM::RETVAL, x)); }
  WordAsm& Line(int x) { return Word(VM::MakeWordX(VM::LINE, x)); }

  // The code, big-endian in memory.
  std::vector<int> Code() const {
    std::vector<int> out;
    for (size_t i = 0; i < mWords.size(); ++i) {
      u32 w = mWords[i];
      for (const Fixup& f : mFixups) {
        if (f.at != (int)i) continue;
        // The conditional form keeps its register: JMPIF on register 10 with a label at word 2
        // becomes 0x00020A1E.
        w = f.x ? VM::MakeWordX(VM::WordOp(w), mLabels[f.label])
                : VM::MakeWordAH(VM::WordOp(w), VM::WordA(w), mLabels[f.label]);
      }
      // Operand words are swapped too, number bits and name checksums included.
      out.push_back((int)__builtin_bswap32(w));
    }
    return out;
  }
  int Size() const { return (int)mWords.size(); }

  // A script function of this code (a temporary).
  VM::VMObject* Make(const char* name, int params = 0, u32 script = 0) const {
    const std::vector<int> code = Code();
    return VM::NewFunction(CrcOf(name), params, code.data(), (int)code.size(), (int)script);
  }
  // The same, stored in the global of its name.
  VM::VMObject* Define(const char* name, int params = 0, u32 script = 0) const {
    VM::VMObject* fn = Make(name, params, script);
    VM::SetVarFunction(CrcOf(name), fn);
    return fn;
  }

  static u32 CrcOf(const char* name) { return Str_Crc32(name); }

 private:
  struct Fixup {
    int at;
    Label label;
    // True if the target fills the whole X field (JMP), false if it shares the word with a
    // register.
    bool x;
  };
  WordAsm& Jump(VM::Opcode op, int a, Label l, bool x) {
    // Must come before Word(), while Here() is still the index of the jump itself.
    mFixups.push_back({Here(), l, x});
    return Word(x ? VM::MakeWordX(op, 0) : VM::MakeWordAH(op, a, 0));
  }

  std::vector<u32> mWords;
  std::vector<int> mLabels;
  std::vector<Fixup> mFixups;
};
