/*
 * Runs scripts for the engine: binds natives, loads compiled or source scripts, queues calls, runs
 * timers and saves tables. Create makes the machine, the call queue and the timer list and must
 * come first; Destroy releases timers and queued calls before the machine, because both hold locks
 * on its objects. Each Update advances the clock and the timers, which only queue their calls,
 * then empties the queue. NomvexObject ties a C++ object to a script table: the object's address
 * is both a field and the table's owner, and GetThis leads natives back to it.
 */
#include "script/dscriptmgr.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "core/dynarray.h"
#include "core/guest.h"
#include "core/qorncrc32.h"
#include "core/qornqueue.h"
#include "core/qornrand.h"
#include "core/reversecrc32mgr.h"
#include "platform/os/os.h"
#include "resources/db_fix.h"
#include "script/intermediate.h"

// ---- State ----------------------------------------------------------------------------------

Queue* DScriptMgr::mpDelayedCallQueue = nullptr;
DynArray* DScriptMgr::mpTimerFuncs = nullptr;
u32 DScriptMgr::mvTimestamp = 0;
u32 DScriptMgr::mvScriptChanges = 0;
// These three pass SaveTable's buffer, its size and the write position to SaveField, which runs as
// a callback. They belong to one SaveTable at a time; the buffer pointer is null between saves.
char* DScriptMgr::mpSaveBuffer = nullptr;
s32 DScriptMgr::mvSaveBufferSize = 0;
s32 DScriptMgr::mvSavePos = 0;

const u32 NomvexObject::kObjectField = CrcExact("_nomvexobject");

namespace {

constexpr u32 kFieldX = CrcExact("x");
constexpr u32 kFieldY = CrcExact("y");
constexpr u32 kFieldZ = CrcExact("z");
constexpr u32 kFieldAngle = CrcExact("angle");
static_assert(kFieldX == 0x8CDC1683 && kFieldY == 0xFBDB2615 && kFieldZ == 0x62D277AF && kFieldAngle == 0x00814509);
constexpr float kDegToRad = 0.017453292f;

const VM::VarType kNil = VM::MakeValue(VM::TYPE_NIL, 0);

void RegisterName(const char* name) {
  if (!name || !*name) return;
  Corvanth::ReverseCrc32Mgr::Instance()->Add(name);
  VM::NoteName(Str_Crc32(name), name);
}

const char* NameText(u32 crc) { return Corvanth::ReverseCrc32Mgr::Instance()->Get(Corvanth::Crc32::FromValue(crc)); }

// Argument i of the running native; nil when it was not passed.
const VM::VarType* Arg(int nargs, int i) { return i < nargs ? &VM::mpStack[i] : &kNil; }

bool IsNumber(const VM::VarType* v) { return v->type == VM::TYPE_NUMBER; }

// A float truncated toward zero into the 32-bit range (NaN gives 0).
s32 Truncate(float f) {
  if (!(f == f)) return 0;
  // As a float this limit rounds up to 2147483648, one past INT_MAX, and whatever passes both
  // tests fits the cast, which C++ leaves undefined for values out of range. 3e9 gives INT_MAX,
  // -2.7 gives -2.
  if (f >= 2147483647.0f) return INT_MAX;
  if (f <= -2147483648.0f) return INT_MIN;
  return (s32)f;
}

bool HoldsLock(const VM::VarType& v) {
  return v.type == VM::TYPE_STRING || v.type == VM::TYPE_TABLE || v.type == VM::TYPE_FUNCTION;
}

}  // namespace

// ---- NomvexObject -----------------------------------------------------------------------------

NomvexObject::NomvexObject() : mpNomvexTable(nullptr), mnNomvexGeneration(0) {}

NomvexObject::~NomvexObject() { ClrNomvexTable(); }

void NomvexObject::InitNomvexFields(VM::VMObject* table) { VM::SetTableUserdata(table, kObjectField, this); }

int NomvexObject::IsNomvexType(int typeCrc) { return typeCrc == kTypeCrc; }

VM::VMObject* NomvexObject::GetNomvexClass() { return nullptr; }

VM::VMObject* NomvexObject::GetNomvexTable() {
  // The kept pointer counts only while the machine is the one that made the table. After a new
  // machine the stale pointer is dropped without an unlock, since its table went with the old
  // machine, and a new table is made.
  if (mpNomvexTable && mnNomvexGeneration == VM::mnGeneration) return mpNomvexTable;
  mpNomvexTable = nullptr;
  if (!VM::IsCreated()) return nullptr;
  VM::VMObject* table = VM::NewTable(GetNomvexClass());
  if (!table) return nullptr;
  VM::LockObject(table);
  mpNomvexTable = table;
  mnNomvexGeneration = VM::mnGeneration;
  // The owner mark is the second half of the link: GetThis accepts the object field only if it
  // equals the owner, and copying the field into another table doesn't bring the owner along.
  VM::SetTableOwner(table, toGuest(this));
  InitNomvexFields(table);
  return table;
}

void NomvexObject::ClrNomvexTable() {
  VM::VMObject* table = mpNomvexTable;
  mpNomvexTable = nullptr;
  // A table of a machine that is gone went with it.
  if (!table || !VM::IsCreated() || mnNomvexGeneration != VM::mnGeneration) return;
  // Cleared before the unlock because a script may still hold the table: afterwards IsCreated
  // gives 0 for it and GetThis gives null instead of a deleted object.
  VM::SetTableUserdata(table, kObjectField, nullptr);
  VM::SetTableOwner(table, 0);
  VM::UnlockObject(table);
}

// Hides or shows the object without giving up its table. While the field is empty GetThis returns
// null for that table, but the owner mark and the lock stay, so NomvexActivate only has to write
// the field again.
void NomvexObject::SetObjectField(bool alive) {
  VM::VMObject* table = GetNomvexTable();
  if (table) VM::SetTableUserdata(table, kObjectField, alive ? this : nullptr);
}

void NomvexObject::NomvexActivate() { SetObjectField(true); }

void NomvexObject::CallLaterWithTable(VM::VMObject* function) {
  if (!function || !VM::IsCreated() || !DScriptMgr::IsCreated()) return;
  // The table is written to the first slot past the running native's arguments only as a carrier:
  // DelayedCall copies and locks the value, so the slot may be used again at once. The room check
  // must come before the write.
  const int base = VM::mnSafeStackIndex;
  if (VM::mvBase + base + 1 > VM::kStackSize) return;
  VM::VMObject* table = GetNomvexTable();
  if (!table) return;
  VM::SetObject(&VM::mpStack[base], table);
  DScriptMgr::DelayedCall(function, 1, base);
}

void NomvexObject::NomvexDeactivate() { SetObjectField(false); }

int NomvexObject::IsCreated(const VM::VarType* value) {
  if (!value) return 0;
  const VM::VMObject* table = VM::GetTable(value);
  if (!table) return 0;
  const VM::VarType* field = VM::GetTableVar(table, kObjectField);
  return field && field->payload != 0 ? 1 : 0;
}

NomvexObject* NomvexObject::GetThis(const VM::VarType* value, int typeCrc) {
  const VM::VMObject* table = value ? VM::GetTable(value) : nullptr;
  if (!table) return nullptr;
  const VM::VarType* field = VM::GetTableVar(table, kObjectField);
  if (!field || field->type != VM::TYPE_USERDATA || field->payload == 0) return nullptr;
  // Only the object's own table leads to it: a script may copy the field elsewhere or
  // write any number into it.
  if (VM::GetTableOwner(table) != field->payload) return nullptr;
  // A typeCrc of 0 accepts any object. With a type given, the object itself answers through
  // IsNomvexType, where a derived class such as TimerFunction also accepts its base's type;
  // DDestroy rests its static_cast on this answer.
  NomvexObject* obj = fromGuest<NomvexObject>(field->payload);
  if (obj && typeCrc != 0 && !obj->IsNomvexType(typeCrc)) {
    VM::Error("NomvexObject::GetThis - Error, the object is not of the script type 0x%08x", (u32)typeCrc);
    return nullptr;
  }
  return obj;
}

NomvexObject* NomvexObject::GetThis(int typeCrc) { return GetThis(&VM::mpStack[0], typeCrc); }

void NomvexObject::DIsCreated(int nargs, int result) { VM::ReturnBool(result, IsCreated(Arg(nargs, 0))); }

void NomvexObject::DIsTable(int nargs, int result) { VM::ReturnBool(result, Arg(nargs, 0)->type == VM::TYPE_TABLE); }

void NomvexObject::DIsUserdata(int nargs, int result) {
  VM::ReturnBool(result, Arg(nargs, 0)->type == VM::TYPE_USERDATA);
}

VM::VMObject* NomvexClassTable::Get(Fill fill) {
  if (mpTable && mnGeneration == VM::mnGeneration) return mpTable;
  mpTable = nullptr;
  if (!VM::IsCreated()) return nullptr;
  VM::VMObject* table = VM::NewTable(nullptr);
  if (!table) return nullptr;
  VM::LockObject(table);
  mpTable = table;
  mnGeneration = VM::mnGeneration;
  if (fill) fill(table);
  return table;
}

void NomvexClassTable::Destroy() {
  VM::VMObject* table = mpTable;
  mpTable = nullptr;
  if (table && VM::IsCreated() && mnGeneration == VM::mnGeneration) VM::UnlockObject(table);
}

// ---- TimerFunction ---------------------------------------------------------------------------

namespace {
NomvexClassTable gTimerClass;
}  // namespace

TimerFunction::TimerFunction(VM::VMObject* function, float period, int loops)
    : mPeriod(period), mElapsed(0.0f), mLoops(loops), mFinished(0), mpFunction(function) {
  // The timer's own lock keeps the function alive even if its global is replaced or unloaded; the
  // destructor gives it back, so timers must be deleted before the machine goes.
  VM::LockObject(mpFunction);
}

TimerFunction::~TimerFunction() {
  if (VM::IsCreated()) VM::UnlockObject(mpFunction);
}

int TimerFunction::IsNomvexType(int typeCrc) { return typeCrc == kTypeCrc || NomvexObject::IsNomvexType(typeCrc); }

VM::VMObject* TimerFunction::GetNomvexClass() {
  return gTimerClass.Get([](VM::VMObject* table) {
    DScriptMgr::AddClassFunction(table, "destroy", "timer_destroy", 1, &TimerFunction::DDestroy, nullptr);
  });
}

void TimerFunction::DestroyNomvexClass() { gTimerClass.Destroy(); }

void TimerFunction::DDestroy(int, int result) {
  TimerFunction* timer = static_cast<TimerFunction*>(GetThis(kTypeCrc));
  // Only marks the timer. The list in mpTimerFuncs still names it, so the next Update takes it out
  // and deletes it, without firing it again.
  if (timer) timer->mFinished = 1;
  VM::ReturnNil(result);
}

// ---- Life -------------------------------------------------------------------------------------

void DScriptMgr::Create() {
  if (IsCreated()) Destroy();
  ++mvScriptChanges;
  VM::Create();
  mpDelayedCallQueue = Queue_New(kMaxDelayedCalls, (int)sizeof(DelayCall));
  mpTimerFuncs = DynArray_New((int)sizeof(TimerFunction*));
  if (!mpDelayedCallQueue || !mpTimerFuncs) OSPanic(__FILE__, __LINE__, "DScriptMgr::Create: out of memory\n");
  mvTimestamp = 0;
  RegisterName("_nomvexobject");

  AddFunction("print", -1, &DPrint, nullptr);
  AddFunction("random", 0, &DRandom, nullptr);
  AddFunction("irandom", 1, &DIRandom, nullptr);
  AddFunction("timestamp", 0, &DTimestamp, nullptr);
  AddFunction("crc32", 1, &DCrc32, nullptr);
  AddFunction("vdist", 2, &DVDist, nullptr);
  AddFunction("mod", 2, &DMod, nullptr);
  AddFunction("fmod", 2, &DFMod, nullptr);
  AddFunction("createtimer", 3, &DCreateTimer, nullptr);
  AddFunction("nomvex_printstats", 0, &DPrintStats, nullptr);
  AddFunction("nomvex_resetstats", 0, &DResetStats, nullptr);
  AddFunction("nomvex_printallvars", 0, &DPrintAllVars, nullptr);
  AddFunction("iscreated", 1, &NomvexObject::DIsCreated, nullptr);
  AddFunction("istable", 1, &NomvexObject::DIsTable, nullptr);
  AddFunction("isuserdata", 1, &NomvexObject::DIsUserdata, nullptr);

  // Script files the data base loads come here from now on.
  DBFix_Loaders.loadScript = &LoadScript;
}

void DScriptMgr::Destroy() {
  if (!IsCreated()) return;
  ++mvScriptChanges;
  if (DBFix_Loaders.loadScript == &LoadScript) DBFix_Loaders.loadScript = nullptr;
  TimerFunction::DestroyNomvexClass();
  // Must run before the queue, the list and the machine go: releasing a call or a timer unlocks
  // objects in the machine. Queued calls are released without being run.
  Flush();
  DynArray_Delete(mpTimerFuncs);
  mpTimerFuncs = nullptr;
  Queue_Delete(mpDelayedCallQueue);
  mpDelayedCallQueue = nullptr;
  VM::Destroy();
}

void DScriptMgr::DeleteTimers() {
  // Each timer leaves the list before it is deleted, so the list never names a
  // deleted timer.
  while (DynArray_NumElements(mpTimerFuncs) > 0) {
    const int last = DynArray_NumElements(mpTimerFuncs) - 1;
    TimerFunction* timer = *static_cast<TimerFunction**>(DynArray_Element(mpTimerFuncs, last));
    DynArray_Remove(mpTimerFuncs, last);
    delete timer;
  }
}

void DScriptMgr::Flush() {
  if (!IsCreated()) return;
  DelayCall call;
  while (Queue_Get(mpDelayedCallQueue, &call)) ReleaseDelayedCall(call);
  DeleteTimers();
}

// ---- Update -----------------------------------------------------------------------------------

void DScriptMgr::Update(float dt) {
  if (!IsCreated()) return;
  const float ms = 1000.0f * dt;
  // Only whole milliseconds count: a dt of 0.0167 adds 16. The cap is the largest float below 2 to
  // the 32nd, so the cast stays in range; a NaN or negative dt fails the first test and adds
  // nothing.
  if (ms >= 1.0f) mvTimestamp += ms < 4294967040.0f ? (u32)ms : 0xFFFFFF00u;

  for (int i = 0; i < DynArray_NumElements(mpTimerFuncs);) {
    TimerFunction* timer = *static_cast<TimerFunction**>(DynArray_Element(mpTimerFuncs, i));
    timer->mElapsed += dt;
    // At most one call per update, with the surplus kept: a period of 0.5 and 0.6 elapsed queues
    // one call and leaves 0.1. One loop left ends the timer, more count down, and 0 or less goes
    // on until the timer is destroyed.
    if (timer->mElapsed > timer->mPeriod && !timer->mFinished) {
      QueueCall(timer->mpFunction, 0, nullptr);
      timer->mElapsed -= timer->mPeriod;
      if (timer->mLoops == 1)
        timer->mFinished = 1;
      else if (timer->mLoops > 1)
        --timer->mLoops;
    }
    if (timer->mFinished) {
      // The last timer moves into this place and is updated next.
      DynArray_Remove(mpTimerFuncs, i);
      // The call queued just above survives this, because QueueCall took its own lock on the
      // function.
      delete timer;
      continue;
    }
    ++i;
  }

  // Run after the walk, so a script that creates timers can't change the list while it is being
  // stepped through.
  ExecuteDelayedCalls();
}

// ---- Delayed calls ----------------------------------------------------------------------------

int DScriptMgr::QueueCall(VM::VMObject* function, int nargs, const VM::VarType* args) {
  // Returns 1 once the call is stored and 0 when it is dropped. All checks come before the first
  // lock, so a dropped call leaves nothing to release.
  if (!IsCreated()) return 0;
  if (!function || function->kind != VM::KIND_FUNCTION) {
    VM::Error("DScriptMgr::DelayedCall - Error, the value to call isn't a function");
    return 0;
  }
  if (nargs < 0 || nargs > kMaxDelayedArgs) {
    OSReport("DScriptMgr::DelayedCall - Error, %d arguments (at most %d), call dropped\n", nargs, kMaxDelayedArgs);
    return 0;
  }
  if (mpDelayedCallQueue->count >= kMaxDelayedCalls) {
    OSReport("DScriptMgr::DelayedCall - Error, all %d queued calls are taken, call of '%s' dropped\n", kMaxDelayedCalls,
             NameText(function->func->name));
    return 0;
  }
  DelayCall call;
  std::memset(&call, 0, sizeof call);
  call.nargs = nargs;
  call.function = function;
  VM::LockObject(function);
  for (int i = 0; i < nargs; ++i) {
    VM::VarType v = args[i];
    if (HoldsLock(v)) {
      // A value naming an object that no longer exists is passed as nil.
      if (VM::VMObject* o = VM::GetObject(&v))
        VM::LockObject(o);
      else
        v = kNil;
    }
    call.args[i] = v;
  }
  Queue_Put(mpDelayedCallQueue, &call);
  return 1;
}

int DScriptMgr::DelayedCall(VM::VMObject* function, int nargs, int first) {
  if (!IsCreated()) return 0;
  // Slots count from the running frame, the limit from the start of the stack. With mvBase 10,
  // first 2 and nargs 3 the call reads slots 12 to 14, so 15 must not exceed kStackSize. With no
  // arguments first is not looked at.
  const int abs = VM::mvBase + first;
  if (nargs > 0 && (first < 0 || abs < 0 || abs + nargs > VM::kStackSize)) {
    OSReport("DScriptMgr::DelayedCall - Error, arguments %d to %d lie outside the value stack, call dropped\n", first,
             first + nargs - 1);
    return 0;
  }
  return QueueCall(function, nargs, nargs > 0 ? &VM::mpStack[first] : nullptr);
}

int DScriptMgr::DelayedCall(u32 name, int nargs, int first) {
  if (!IsCreated()) return 0;
  // The name is looked up now, not when the call runs: giving the global another function later
  // does not change a call already queued.
  const VM::VarType* v = VM::GetVar(name);
  VM::VMObject* function = v ? VM::GetFunction(v) : nullptr;
  if (!function) {
    VM::Error("DScriptMgr::DelayedCall - Error, function '%s' could not be found or isn't a valid function\n",
              NameText(name));
    return 0;
  }
  return DelayedCall(function, nargs, first);
}

// The counterpart of QueueCall's locks. Every entry taken from the queue must pass through here
// exactly once, run or not.
void DScriptMgr::ReleaseDelayedCall(DelayCall& call) {
  VM::UnlockObject(call.function);
  for (int i = 0; i < call.nargs; ++i) VM::DecreaseObjectRef(&call.args[i]);
}

void DScriptMgr::RunDelayedCall(DelayCall& call) {
  // The arguments go where engine code may build a call: slot 0 outside natives,
  // past the running native's own arguments inside one.
  const int base = VM::mnSafeStackIndex;
  if (VM::mvBase + base + call.nargs <= VM::kStackSize) {
    for (int i = 0; i < call.nargs; ++i) VM::mpStack[base + i] = call.args[i];
    VM::Call(call.function, base, call.nargs, -1);
  } else {
    VM::Error("DScriptMgr::ExecuteDelayedCalls - Error, no room on the value stack for the call of '%s'",
              NameText(call.function->func->name));
  }
  ReleaseDelayedCall(call);
}

// Runs until the queue is empty, so a call queued by one of these functions also runs in this
// pass. Each entry leaves the queue before it runs, which frees its place for such calls.
void DScriptMgr::ExecuteDelayedCalls() {
  if (!IsCreated()) return;
  DelayCall call;
  while (Queue_Get(mpDelayedCallQueue, &call)) RunDelayedCall(call);
}

// ---- Binding and calling ------------------------------------------------------------------------

VM::VMObject* DScriptMgr::AddFunction(const char* name, int nargs, VM::Native native, void* userdata) {
  if (!name || !*name || !native) {
    VM::Error("DScriptMgr::AddFunction - Error, a native needs a name and a function");
    return nullptr;
  }
  const u32 crc = Str_Crc32(name);
  RegisterName(name);
  VM::VMObject* fn = VM::NewFunction(crc, nargs, native, userdata);
  if (fn) VM::SetVarFunction(crc, fn);
  return fn;
}

VM::VMObject* DScriptMgr::AddClassFunction(VM::VMObject* table, const char* method, const char* fullName, int nargs,
                                           VM::Native native, void* userdata) {
  if (!table || table->kind != VM::KIND_TABLE || !method || !*method || !fullName || !native) {
    VM::Error("DScriptMgr::AddClassFunction - Error, method '%s' needs a class table, a name and a function",
              method ? method : "");
    return nullptr;
  }
  RegisterName(method);
  RegisterName(fullName);
  VM::VMObject* fn = VM::NewFunction(Str_Crc32(fullName), nargs, native, userdata);
  if (!fn) return nullptr;
  VM::VarType v;
  VM::SetObject(&v, fn);
  // The method name is the key scripts use, the full name is the function's own: the timer's
  // function is found under destroy but named timer_destroy, so reports can tell methods of
  // different classes apart.
  VM::SetTableVar(table, Str_Crc32(method), &v);
  return fn;
}

// The arguments must already stand in the slots from 0 up. Inside a native those slots hold the
// native's own arguments; CallWithArgs places its copies past them instead.
void DScriptMgr::Call(u32 name, int nargs, int result) { VM::Call(name, 0, nargs, result); }

void DScriptMgr::Call(VM::VMObject* function, int nargs, int result) { VM::Call(function, 0, nargs, result); }

namespace {
// The first free slot for nargs arguments, or -1 (reported) when the stack is full.
int ArgsBase(int nargs) {
  if (!VM::IsCreated()) return -1;
  const int base = VM::mnSafeStackIndex;
  if (nargs < 0 || VM::mvBase + base + nargs > VM::kStackSize) {
    VM::Error("DScriptMgr::CallWithArgs - Error, no room on the value stack for %d arguments", nargs);
    return -1;
  }
  return base;
}
}  // namespace

void DScriptMgr::CallWithArgs(u32 name, const VM::VarType* args, int nargs) {
  const int base = ArgsBase(nargs);
  if (base < 0) return;
  for (int i = 0; i < nargs; ++i) VM::mpStack[base + i] = args[i];
  VM::Call(name, base, nargs, -1);
}

void DScriptMgr::CallWithArgs(VM::VMObject* function, const VM::VarType* args, int nargs) {
  const int base = ArgsBase(nargs);
  if (base < 0) return;
  for (int i = 0; i < nargs; ++i) VM::mpStack[base + i] = args[i];
  VM::Call(function, base, nargs, -1);
}

// ---- Loading ------------------------------------------------------------------------------------

int DScriptMgr::LoadScript(const char* data, int size, const char* name) {
  if (!VM::IsCreated()) {
    OSReport("DScriptMgr::LoadScript - Error, no virtual machine for '%s'\n", name ? name : "");
    return 0;
  }
  if (!name) name = "";
  RegisterName(name);
  ++mvScriptChanges;
  const u32 script = Str_Crc32(name);
  // Null data or a negative size becomes an empty script. Text is the fallback: only data that
  // begins with the image magic is taken as compiled, so anything else goes to the compiler.
  if (!data || size < 0) size = 0;
  if (size >= 4 && be_load<u32>(data) == kImageMagic)
    return DefineImage(reinterpret_cast<const u8*>(data), size, script, name);
  return CompileSource(data ? data : "", size, script, name);
}

// Checks the whole image, makes every function and checks its code, and only then
// stores them in their globals: a bad image defines nothing.
int DScriptMgr::DefineImage(const u8* data, int size, u32 script, const char* name) {
  const char* why = nullptr;
  const u32 count = size >= (int)sizeof(ScriptImageHeader) ? be_load<u32>(data + 4) : 0;
  // Dividing the bytes left by the block size can't overflow, as multiplying a huge count could.
  // The count must also fit the machine's free objects, so a hopeless image is refused before any
  // function is made.
  if (size < (int)sizeof(ScriptImageHeader))
    why = "it is shorter than its header";
  else if (count > (u32)(size - 8) / sizeof(ScriptImageFunction))
    why = "it holds fewer bytes than its function count needs";
  else if (count > (u32)VM::mnFreeObjects)
    why = "it holds more functions than the machine has objects left";

  // The functions made so far: temporaries until the image has passed.
  struct Made {
    u32 name;
    VM::VMObject* fn;
  };
  Made* made = nullptr;
  if (!why && count > 0) {
    made = static_cast<Made*>(::operator new(sizeof(Made) * count, std::nothrow));
    if (!made) why = "there is no memory to load it";
  }
  u32 done = 0;
  size_t offset = sizeof(ScriptImageHeader);
  for (; !why && done < count; ++done) {
    if (offset + sizeof(ScriptImageFunction) > (size_t)size) {
      why = "a function block runs past its end";
      break;
    }
    const auto* block = reinterpret_cast<const ScriptImageFunction*>(data + offset);
    const u32 words = block->words;
    offset += sizeof(ScriptImageFunction);
    // offset is at most size here, so the subtraction can't wrap, and the division avoids an
    // overflow: 10 bytes left allow 2 words.
    if (words > ((size_t)size - offset) / 4) {
      why = "a function's code runs past its end";
      break;
    }
    VM::VMObject* fn = VM::NewFunction(block->name, (int)(s32)block->params.get(),
                                       reinterpret_cast<const int*>(data + offset), (int)words, (int)script);
    offset += (size_t)words * 4;
    if (!fn) {
      why = "the machine has no room for its functions";
      break;
    }
    made[done] = {block->name, fn};
    const VM::Function* f = fn->func;
    if (!f->valid || f->regLow < 0 || f->regHigh > VM::kStackSize) {
      why = "a function's code is invalid";
      // The break skips the loop's own increment, so the function just made has to be counted here
      // or the clean-up below would miss it.
      ++done;
      break;
    }
  }
  if (why) {
    OSReport("DScriptMgr::LoadScript - Error, compiled script '%s' refused: %s\n", name, why);
    for (u32 i = 0; i < done; ++i) VM::DeleteObject(made[i].fn);
    ::operator delete(made);
    return 0;
  }
  for (u32 i = 0; i < count; ++i) VM::SetVarFunction(made[i].name, made[i].fn);
  ::operator delete(made);
  return 1;
}

int DScriptMgr::CompileSource(const char* data, int size, u32 script, const char* name) {
  // The compiler hands over every function only once the whole script compiled.
  const int ok = Script_Compile(
      data, size, script,
      [](const char* fnName, VM::VMObject* fn, void*) {
        RegisterName(fnName);
        VM::SetVarFunction(Str_Crc32(fnName), fn);
      },
      nullptr);
  if (!ok) {
    if (const int line = Script_ErrorLine())
      OSReport("DScriptMgr::LoadScript - Error, script '%s' did not compile, first error at line %d\n", name, line);
    else
      OSReport("DScriptMgr::LoadScript - Error, script '%s' did not compile\n", name);
  }
  return ok;
}

void DScriptMgr::UnloadScript(const char* name, int functionsOnly) {
  ++mvScriptChanges;
  // Script ids are the CRC of the name, as LoadScript passes it when making functions, so the name
  // must be the one the script was loaded with.
  if (IsCreated()) VM::FlushVars((int)Str_Crc32(name), functionsOnly);
}

// ---- Saved tables -------------------------------------------------------------------------------

namespace {

void PutRecord(char* at, u32 key, u8 kind, u32 payload) {
  SavedTableRecord r;
  std::memset(&r, 0, sizeof r);
  r.key = key;
  r.kind = kind;
  r.payload = payload;
  std::memcpy(at, &r, sizeof r);
}

// Only booleans and numbers are saved; other types are passed over without a report. A field that
// would leave no room for the end record is dropped too: a buffer of three records takes two
// fields and the end.
void SaveField(int key, VM::VarType* value, void*) {
  u8 kind;
  if (value->type == VM::TYPE_BOOLEAN)
    kind = DScriptMgr::kSavedBoolean;
  else if (value->type == VM::TYPE_NUMBER)
    kind = DScriptMgr::kSavedNumber;
  else
    return;
  // The record and the end record must both still fit.
  if (DScriptMgr::mvSavePos + 2 * DScriptMgr::kSavedRecordSize > DScriptMgr::mvSaveBufferSize) return;
  PutRecord(DScriptMgr::mpSaveBuffer + DScriptMgr::mvSavePos, (u32)key, kind, value->payload);
  DScriptMgr::mvSavePos += DScriptMgr::kSavedRecordSize;
}

}  // namespace

int DScriptMgr::SaveTable(VM::VMObject* table, char* buffer, int size) {
  if (!buffer || size < kSavedRecordSize) {
    OSReport("DScriptMgr::SaveTable - Error, a buffer of %d bytes can't hold a saved table\n", size);
    // With room for a word but not a record, a zero word is written, which LoadTable accepts as
    // the end of an empty table.
    if (buffer && size >= 4) std::memset(buffer, 0, 4);
    return buffer && size >= 4 ? 4 : 0;
  }
  mpSaveBuffer = buffer;
  mvSaveBufferSize = size;
  mvSavePos = 0;
  if (table && table->kind == VM::KIND_TABLE) VM::TableCall(table, &SaveField, nullptr);
  PutRecord(buffer + mvSavePos, 0, kSavedEnd, 0);
  mvSavePos += kSavedRecordSize;
  const int written = mvSavePos;
  mpSaveBuffer = nullptr;
  return written;
}

VM::VMObject* DScriptMgr::LoadTable(const char* buffer, int size) {
  if (!IsCreated()) return nullptr;
  VM::VMObject* table = VM::NewTable(nullptr);
  if (!table) return nullptr;
  if (!buffer) size = 0;
  int offset = 0;
  bool ended = false;
  // Only the key word has to fit at first, because a bare zero word may close the data. Running
  // out without an end is reported, yet the table with the fields read so far is returned.
  while (offset + 4 <= size) {
    const u32 key = be_load<u32>(buffer + offset);
    if (offset + kSavedRecordSize > size) {
      // A bare zero word closes a table too.
      ended = key == 0;
      break;
    }
    SavedTableRecord r;
    std::memcpy(&r, buffer + offset, sizeof r);
    offset += kSavedRecordSize;
    // The kind is tested before the key, so a field whose key is 0 still loads and doesn't end the
    // table.
    if (r.kind == kSavedBoolean || r.kind == kSavedNumber) {
      const VM::VarType v = VM::MakeValue(r.kind == kSavedNumber ? VM::TYPE_NUMBER : VM::TYPE_BOOLEAN, r.payload);
      VM::SetTableVar(table, key, &v);
    } else if (key == 0) {
      ended = true;
      break;
    } else {
      OSReport("DScriptMgr::LoadTable - Error, field 0x%08x has the unknown kind %d, skipped\n", key, r.kind);
    }
  }
  if (!ended) OSReport("DScriptMgr::LoadTable - Error, the saved table has no end within its %d bytes\n", size);
  return table;
}

// ---- Position records ---------------------------------------------------------------------------

VM::VMObject* DScriptMgr::PosAngle2Table(const V_t* pos, float angle) {
  // The angle is stored as given, but Table2PosAngle takes the field as degrees and gives radians:
  // a stored 90 comes back as about 1.5708. Without a position the table stays empty, angle
  // included.
  VM::VMObject* table = VM::NewTable(nullptr);
  if (!table || !pos) return table;
  VM::VarType v;
  VM::SetNumber(&v, pos->x);
  VM::SetTableVar(table, kFieldX, &v);
  VM::SetNumber(&v, pos->y);
  VM::SetTableVar(table, kFieldY, &v);
  VM::SetNumber(&v, pos->z);
  VM::SetTableVar(table, kFieldZ, &v);
  VM::SetNumber(&v, angle);
  VM::SetTableVar(table, kFieldAngle, &v);
  return table;
}

namespace {
// A number field of the table; 0 when absent or not a number.
float NumberField(const VM::VMObject* table, u32 key, bool* missing) {
  const VM::VarType* v = VM::GetTableVar(table, key);
  if (v && v->type == VM::TYPE_NUMBER) return VM::BitsFloat(v->payload);
  *missing = true;
  return 0.0f;
}
}  // namespace

void DScriptMgr::Table2PosAngle(const VM::VMObject* table, V_t* pos, float* angle) {
  // Either output may be null and is then skipped; one that is given is set in every case, to 0
  // where the table has no number for it.
  if (!table || table->kind != VM::KIND_TABLE) {
    VM::Error("DScriptMgr::Table2PosAngle - Error, the position isn't a table");
    if (pos) *pos = V_t{0.0f, 0.0f, 0.0f};
    if (angle) *angle = 0.0f;
    return;
  }
  if (pos) {
    bool missing = false;
    pos->x = NumberField(table, kFieldX, &missing);
    pos->y = NumberField(table, kFieldY, &missing);
    pos->z = NumberField(table, kFieldZ, &missing);
    if (missing) VM::Error("DScriptMgr::Table2PosAngle - Error, the position lacks a number x, y or z; 0 taken");
  }
  if (angle) {
    bool missing = false;
    *angle = NumberField(table, kFieldAngle, &missing) * kDegToRad;
  }
}

// ---- Built-in natives -----------------------------------------------------------------------------

void DScriptMgr::DPrint(int, int result) { VM::ReturnNil(result); }

void DScriptMgr::DRandom(int, int result) {
  const s32 r = QornRand_Rand();
  // r % 10001 runs up to 10000, so 1 itself can come up: r = 12501 leaves 2500 and gives 0.25.
  VM::ReturnNumber(result, 0.0001f * (float)(r % 10001));
}

void DScriptMgr::DIRandom(int nargs, int result) {
  const VM::VarType* a = Arg(nargs, 0);
  if (!IsNumber(a)) {
    VM::Error("Syntax is irandom(max)");
    return;
  }
  const s32 n = Truncate(VM::BitsFloat(a->payload));
  if (n < 1) {
    VM::Error("Parameter to irandom, must be a integer greater than 0");
    return;
  }
  const s32 r = QornRand_Rand();
  // The result lies between 1 and n. Below 11 the draw is first taken modulo 11 * n and then
  // divided by 11, so it doesn't rest on r's remainder by n alone: for n = 3, r = 40 leaves 7 and
  // gives 1, r = 58 leaves 25 and gives 3.
  const s32 value = n >= 11 ? r % n + 1 : r % (11 * n) / 11 + 1;
  VM::ReturnNumber(result, (float)value);
}

void DScriptMgr::DTimestamp(int, int result) { VM::ReturnNumber(result, (float)mvTimestamp / 1000.0f); }

void DScriptMgr::DCrc32(int nargs, int result) {
  const char* text = VM::GetString(Arg(nargs, 0));
  if (!text) {
    VM::Error("DScriptMgr::DCrc32, Error, syntax is crc32(\"name\")");
    return;
  }
  // The lower-cased text is hashed in pieces, so any length fits.
  u32 crc = 0;
  char piece[256];
  // qorncrc32 takes the CRC so far, so the pieces chain into the CRC of the whole text: 600
  // characters go as 256, 256 and 88. Only A to Z are lowered.
  for (size_t n = std::strlen(text); n > 0;) {
    const size_t len = n < sizeof piece ? n : sizeof piece;
    for (size_t i = 0; i < len; ++i) {
      const char c = text[i];
      piece[i] = (c >= 'A' && c <= 'Z') ? (char)(c + 0x20) : c;
    }
    crc = qorncrc32(crc, piece, (u32)len);
    text += len;
    n -= len;
  }
  VM::VarType v;
  // Returned as userdata because a number is a float with 24 significant bits and would lose part
  // of a 32-bit CRC.
  VM::SetUserdata(&v, crc);
  VM::ReturnValue(result, v);
}

void DScriptMgr::DVDist(int nargs, int result) {
  const VM::VMObject* a = VM::GetTable(Arg(nargs, 0));
  const VM::VMObject* b = VM::GetTable(Arg(nargs, 1));
  if (!a || !b) {
    VM::Error("DScriptMgr::DVDist, Error, syntax is vdist(vector1, vector2)");
    return;
  }
  V_t p, q;
  Table2PosAngle(a, &p, nullptr);
  Table2PosAngle(b, &q, nullptr);
  const float dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
  VM::ReturnNumber(result, std::sqrt(dx * dx + dy * dy + dz * dz));
}

void DScriptMgr::DMod(int nargs, int result) {
  const VM::VarType* a = Arg(nargs, 0);
  const VM::VarType* b = Arg(nargs, 1);
  if (!IsNumber(a) || !IsNumber(b)) VM::Error("DScriptMgr::DMod, Error, syntax is mod(number, number)");
  const s32 x = Truncate(VM::BitsFloat(a->payload));
  const s32 y = Truncate(VM::BitsFloat(b->payload));
  // Both cases are undefined for the integer % operator: a zero divisor, and INT_MIN by -1, whose
  // quotient doesn't fit.
  if (y == 0 || (x == INT_MIN && y == -1)) {
    VM::Error("DScriptMgr::DMod, Error, mod(%d, %d) can't be computed, 0 given", (int)x, (int)y);
    VM::ReturnNumber(result, 0.0f);
    return;
  }
  // Fractions were cut off first and the sign follows the first operand: mod(7.9, 3.5) is 7 % 3 =
  // 1, mod(-7, 3) is -1.
  VM::ReturnNumber(result, (float)(x % y));
}

void DScriptMgr::DFMod(int nargs, int result) {
  const VM::VarType* a = Arg(nargs, 0);
  const VM::VarType* b = Arg(nargs, 1);
  if (!IsNumber(a) || !IsNumber(b)) VM::Error("DScriptMgr::DFMod, Error, syntax is fmod(number, number)");
  VM::ReturnNumber(result, std::fmod(VM::BitsFloat(a->payload), VM::BitsFloat(b->payload)));
}

void DScriptMgr::DCreateTimer(int nargs, int result) {
  VM::VMObject* fn = VM::GetFunction(Arg(nargs, 0));
  const VM::VarType* period = Arg(nargs, 1);
  const VM::VarType* loops = Arg(nargs, 2);
  if (!fn || !IsNumber(period) || !IsNumber(loops)) {
    VM::Error("ScriptMgr::DCreateTimer, Error, syntax is createtimer(function, period, loopcount)");
    return;
  }
  if (!IsCreated()) return;
  TimerFunction* timer =
      new (std::nothrow) TimerFunction(fn, VM::BitsFloat(period->payload), Truncate(VM::BitsFloat(loops->payload)));
  if (!timer) {
    VM::Error("ScriptMgr::DCreateTimer, Error, no memory for a timer");
    return;
  }
  // From here the list owns the timer, so a script may drop the returned table and the timer still
  // runs. Until the add succeeds it belongs to this function, which deletes it on failure.
  if (!DynArray_Add(mpTimerFuncs, &timer)) {
    VM::Error("ScriptMgr::DCreateTimer, Error, no memory for a timer");
    delete timer;
    return;
  }
  VM::VarType v;
  VM::SetObject(&v, timer->GetNomvexTable());
  VM::ReturnValue(result, v);
}

void DScriptMgr::DPrintStats(int, int) { VM::PrintStats(); }

void DScriptMgr::DResetStats(int, int) { VM::ResetStats(); }

void DScriptMgr::DPrintAllVars(int, int) {
  VM::VarCall([](int, VM::VarType*, void*) {}, nullptr);
}
