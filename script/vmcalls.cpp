// Calls of script functions and natives, and the bound on the work of script code.
#include "script/vmdecode.h"
#include "script/vminternal.h"

using namespace vmi;

// ---- Step budget ----------------------------------------------------------------------------

void VM::SetFastPaths(bool on) { gFast = on; }

void VM::SetStepBudget(s64 steps) { gSteps = steps < 0 ? kNoStepBound : steps; }

bool VM::StepBudgetExhausted() { return gSteps < 0; }

namespace vmi {

__attribute__((noinline, cold)) bool StepsUsedUp() {
  if (gSteps == -1) VM::Error("VM - Error, the script used up its step budget and was stopped");
  return false;
}

}  // namespace vmi

// ---- Calls --------------------------------------------------------------------------------

// Reports why a call can't be made. A result slot outside the stack only loses the
// result (true, with *absResult -1); anything else refuses the call, and the caller's
// result slot, when there is one, gets nil.
bool VM::RefuseCall(VMObject* fn, int base, int nargs, int result, int* absResult) {
  int abs = -1;
  if (result != -1) {
    abs = mvBase + result;
    if ((u32)abs >= (u32)kStackSize) {
      Error("VM::Call - Error, result register %d lies outside the value stack", result);
      abs = -1;
    }
  }
  *absResult = abs;
  const char* why = nullptr;
  const Function* f = fn->func;
  const int newBase = mvBase + base;
  if (gSteps < 0)
    why = "the step budget is used up";
  else if (mvCallStackPos + 1 >= kCallDepth)
    why = "calls nested too deep";
  else if (!f->valid)
    why = "its code is invalid";
  else if (nargs < 0 || newBase < 0 || newBase + nargs > kStackSize || newBase + f->regLow < 0 ||
           newBase + f->regHigh > kStackSize)
    why = "the frame lies outside the value stack";
  if (!why) return true;
  if (gSteps >= 0) Error("VM::Call - Error, can't call function '%s': %s", NameText(f->name), why);
  if (abs != -1) SetNil(&maFullStack[abs]);
  return false;
}

// A call's frame from engine code: pushed over the registers in use, its registers from newBase
// (regHigh of them), and taken off again with the caller's base put back.
inline void VM::EnterFrame(VMObject* fn, int newBase, int regHigh) {
  const int below = LiveTop();
  if (mvCallStackPos < 0) ++gOuterCalls;
  CallFrame& frame = maCallStack[++mvCallStackPos];
  frame.function = fn;
  frame.line = -1;
  frame.top = FrameTop(below, newBase, regHigh);
  frame.birth = gBirths;
  mvBase = newBase;
  mpStack = maFullStack + newBase;
}

inline void VM::LeaveFrame(int oldBase) {
  mvBase = oldBase;
  mpStack = maFullStack + oldBase;
  --mvCallStackPos;
}

void VM::CallFunction(VMObject* fn, int base, int nargs, int result) {
  const int oldBase = mvBase;
  const int newBase = oldBase + base;
  int abs = result == -1 ? -1 : oldBase + result;
  // Script code whose call goes ahead, as the interpreter's calls go: its decoded copy
  // (made only of checked code) tells the frame bases that keep its registers inside the
  // stack, and the call takes no hold of the function (the collector and a dropped last
  // lock keep what a running call runs; see InLiveRegisters).
  if (const Decoded* const code = gDecoded[fn->index];
      code && gSteps > 0 && mvCallStackPos + 1 < kCallDepth && (u32)(newBase - code->minBase) < code->bases &&
      (newBase | nargs) >= 0 && newBase + nargs <= kStackSize && (u32)(abs + 1) <= (u32)kStackSize) {
    --gSteps;
    EnterFrame(fn, newBase, code->regHigh);
    Execute(fn, abs);
    LeaveFrame(oldBase);
    return;
  }
  CallChecked(fn, base, nargs, result);
}

// CallFunction's general way: every call of a native, and every call refused.
void VM::CallChecked(VMObject* fn, int base, int nargs, int result) {
  const Function* f = fn->func;
  const int oldBase = mvBase;
  const int newBase = oldBase + base;
  int abs = result == -1 ? -1 : oldBase + result;
  // Natives count as touching register 0, so their frame starts inside the stack.
  if (__builtin_expect(!TakeStep() || mvCallStackPos + 1 >= kCallDepth || !f->valid || nargs < 0 || newBase < 0 ||
                           newBase + nargs > kStackSize || newBase + f->regLow < 0 ||
                           newBase + f->regHigh > kStackSize || abs < -1 || abs >= kStackSize,
                       0)) {
    if (!RefuseCall(fn, base, nargs, result, &abs)) return;
  }
  EnterFrame(fn, newBase, f->native ? (nargs > f->regHigh ? nargs : f->regHigh) : f->regHigh);
  Hold(fn);
  if (f->native) {
    const s32 safe = mnSafeStackIndex;
    mnSafeStackIndex = nargs;
    f->native(nargs, abs);
    mnSafeStackIndex = safe;
  } else {
    Execute(fn, abs);
  }
  LeaveFrame(oldBase);
  Release(fn);
}

void VM::Call(VMObject* fn, int base, int nargs, int result) {
  if (!fn || fn->kind != KIND_FUNCTION) {
    Error("VM::Call - Error, the value called isn't a function");
    const int abs = mvBase + result;
    if (result != -1 && (u32)abs < (u32)kStackSize) SetNil(&maFullStack[abs]);
    return;
  }
  CallFunction(fn, base, nargs, result);
}

void VM::Call(u32 name, int base, int nargs, int result) {
  const VarType* v = GetVar(name);
  VMObject* fn = v ? GetFunction(v) : nullptr;
  if (!fn) {
    Error("VM::Call - Error, function '%s' could not be found or isn't a valid function", NameText(name));
    const int abs = mvBase + result;
    if (result != -1 && (u32)abs < (u32)kStackSize) SetNil(&maFullStack[abs]);
    return;
  }
  Call(fn, base, nargs, result);
}

void VM::RunCode(const int* code, int result) {
  VMObject* fn = mvCallStackPos >= 0 ? maCallStack[mvCallStackPos].function : nullptr;
  if (!fn || fn->kind != KIND_FUNCTION || fn->func->native || reinterpret_cast<const int*>(fn->func->code) != code ||
      !fn->func->valid) {
    Error("VM::RunCode - Error, the code isn't that of the running function");
    return;
  }
  if ((u32)result >= (u32)kStackSize) result = -1;
  // The frame's fields for the interpreter, kept for a run of the same frame further out.
  CallFrame& frame = maCallStack[mvCallStackPos];
  const void* const resume = frame.resume;
  const s32 outerResult = frame.result, base = frame.base;
  Execute(fn, result);
  frame.resume = resume;
  frame.result = outerResult;
  frame.base = base;
}

void* VM::GetCurrentFunctionUserdata() {
  if (mvCallStackPos < 0) return nullptr;
  const VMObject* fn = maCallStack[mvCallStackPos].function;
  return fn->kind == KIND_FUNCTION ? fn->func->userdata : nullptr;
}

