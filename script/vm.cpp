// The script machine's objects, global variables, error reports and value helpers (see
// vm.h). Its tables are in vmtables.cpp, the check and decoded copy of code in
// vmdecode.cpp, the interpreter in vminterp.cpp and calls in vmcalls.cpp; what they
// share is in vminternal.h.
#include "script/vm.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/guest.h"
#include "core/heapsizes.h"
#include "core/mempool.h"
#include "core/qorncrc32.h"
#include "core/qornhash.h"
#include "core/qornheap.h"
#include "core/reversecrc32mgr.h"
#include "platform/os/ostime.h"
#include "script/vmdecode.h"
#include "script/vminternal.h"

using namespace vmi;

// ---- State ---------------------------------------------------------------------------

VM::VMObject VM::maObjects[VM::kNumObjects];
VM::TableBlock VM::maTables[VM::kNumObjects];
u16 VM::mavFreeObjects[VM::kNumObjects];
s32 VM::mnFreeObjects = 0;
u16 VM::mavTempObjects[VM::kNumObjects];
s32 VM::mnTempObjects = 0;
MemPool* VM::mpTablePool = nullptr;
MemPool* VM::mpTableEntryPool = nullptr;
HashTab* VM::mpVars = nullptr;
VM::VarType VM::maFullStack[VM::kStackSize + VM::kStackGuard];
s32 VM::mvBase = 0;
VM::VarType* VM::mpStack = VM::maFullStack;
VM::CallFrame VM::maCallStack[VM::kCallDepth];
s32 VM::mvCallStackPos = -1;
s32 VM::mnSafeStackIndex = 0;
Heap* VM::mpHeap = nullptr;
char VM::macErrorBuffer[VM::kErrorBufferSize];
u32 VM::mnGeneration = 0;

const char* const VM::apzTypes[8] = {"Nil", "Boolean", "Number", "String", "Table", "Function", "Userdata", "Iterator"};

namespace {

constexpr const char* kHeapName = "VM Heap";

// Names of scripts and functions noted by NoteName, so error reports can name them;
// fixed room, no allocation. Longer names are cut.
struct NameSlot {
  u32 crc;
  char text[28];
};
constexpr u32 kNameSlots = 1024;
NameSlot gNames[kNameSlots];

const char* NoteText(u32 crc) {
  for (u32 i = (crc * 0x9E3779B9u) >> 22, n = 0; n < kNameSlots; i = (i + 1) & (kNameSlots - 1), ++n) {
    if (!gNames[i].text[0]) return nullptr;
    if (gNames[i].crc == crc) return gNames[i].text;
  }
  return nullptr;
}

struct FlushContext {
  u32 script;
  int functionsOnly;
};

struct VarCallContext {
  VM::VarCallback callback;
  void* userdata;
};

}  // namespace

namespace vmi {

// Whether a register in use by a running call names the object, or a running call runs it.
bool InLiveRegisters(u16 index) {
  const int top = LiveTop();
  for (int i = 0; i < top; ++i) {
    const VM::VarType& v = VM::maFullStack[i];
    if (v.payload == index && NamesObject(v.type)) return true;
  }
  for (int i = 0; i <= VM::mvCallStackPos; ++i)
    if (const VM::VMObject* fn = VM::maCallStack[i].function; fn && fn->index == index) return true;
  return false;
}

const char* NameText(u32 crc) {
  const char* text = NoteText(crc);
  // A noted text is cut to its slot: the whole name, when the lookup has it.
  if (!text || std::strlen(text) == sizeof gNames[0].text - 1)
    if (const char* whole = Corvanth::ReverseCrc32Mgr::Instance()->Find(Corvanth::Crc32::FromValue(crc))) return whole;
  if (text) return text;
  return Corvanth::ReverseCrc32Mgr::Instance()->Get(Corvanth::Crc32::FromValue(crc));
}

// A value about to be stored where it holds a lock: its object locked, or nil when the
// object no longer exists.
__attribute__((noinline)) VM::VarType LockObjectOf(VM::VarType v) {
  if (VM::VMObject* o = VM::GetObject(&v)) {
    VM::LockObject(o);
    return v;
  }
  return VM::MakeValue(VM::TYPE_NIL, 0);
}

}  // namespace vmi

// ---- Errors --------------------------------------------------------------------------

namespace {

// Where the running code stands, for an error report: the script and function of the
// innermost script call and its line when known, and the native it called, if any.
void ErrorPlace(char* out, size_t size) {
  out[0] = 0;
  if (VM::mvCallStackPos < 0) return;
  const VM::VMObject* native = nullptr;
  for (int i = VM::mvCallStackPos; i >= 0; --i) {
    const VM::CallFrame& frame = VM::maCallStack[i];
    const VM::VMObject* fn = frame.function;
    if (!fn || fn->kind != VM::KIND_FUNCTION || !fn->func) continue;
    if (fn->func->native) {
      if (!native) native = fn;
      continue;
    }
    s32 line = frame.line;
    if (i == VM::mvCallStackPos && gFaultIp) {
      Decoded* d = gDecoded[fn->index];
      const Ins* ip = static_cast<const Ins*>(gFaultIp);
      if (d && ip >= d->Code() && ip < d->Code() + d->count) line = d->Lines()[ip - d->Code()];
    }
    int n =
        std::snprintf(out, size, " (script '%s', function '%s'", NameText(fn->func->script), NameText(fn->func->name));
    if (n > 0 && (size_t)n < size && line >= 0) n += std::snprintf(out + n, size - (size_t)n, ", line %d", (int)line);
    if (n > 0 && (size_t)n < size && native)
      n += std::snprintf(out + n, size - (size_t)n, ", calling '%s'", NameText(native->func->name));
    if (n > 0 && (size_t)n < size) std::snprintf(out + n, size - (size_t)n, ")");
    return;
  }
  if (native) std::snprintf(out, size, " (native '%s')", NameText(native->func->name));
}

}  // namespace

namespace {

// A script that fails every frame would fill the console with one line: each failing place
// (the line's text) has its line printed once, then is counted, and its count is printed at
// most once a second while the repeats go on. The places are held in a table of fixed size: a
// place that has not failed for a second gives its room to a new one (its count printed
// first). While every room holds a place that failed within the last second, the lines of
// further places are counted together, one of them printed with that count at most once a
// second. So the console gets at most a line per place and a line per place and second,
// whatever the number of places.
struct RepeatedLine {
  char text[VM::kErrorBufferSize + 256];
  OSTime lastPrinted;
  OSTime lastSeen;
  u32 hash;  // of the text; the room is free while its text is empty
  u32 unprinted;
};
constexpr int kRepeatedLines = 128;
RepeatedLine gRepeated[kRepeatedLines];
// Lines of the places that found no room: how many went unprinted, and when one last was.
u32 gOverflowUnprinted = 0;
OSTime gOverflowPrinted = 0;
bool gOverflowEver = false;

u32 LineHash(const char* line) {
  u32 h = 2166136261u;
  for (const unsigned char* p = (const unsigned char*)line; *p; ++p) h = (h ^ *p) * 16777619u;
  return h;
}

void PrintCount(const RepeatedLine& r) {
  if (r.text[0] && r.unprinted) OSReport("%s ... repeated %u times\n", r.text, r.unprinted);
}

void PrintErrorLine(const char* line) {
  const OSTime now = OSGetTime();
  const u32 hash = LineHash(line);
  RepeatedLine* room = nullptr;  // a free room, else the one whose place failed longest ago
  for (RepeatedLine& r : gRepeated) {
    if (!r.text[0]) {
      if (!room || room->text[0]) room = &r;
      continue;
    }
    if (r.hash == hash && std::strcmp(r.text, line) == 0) {
      r.lastSeen = now;
      ++r.unprinted;
      if (now - r.lastPrinted >= (OSTime)OS_TIMER_CLOCK) {
        PrintCount(r);
        r.unprinted = 0;
        r.lastPrinted = now;
      }
      return;
    }
    if (!room || (room->text[0] && r.lastSeen < room->lastSeen)) room = &r;
  }
  if (room->text[0] && now - room->lastSeen < (OSTime)OS_TIMER_CLOCK) {
    // Every room is in use by a place still failing.
    if (gOverflowEver && now - gOverflowPrinted < (OSTime)OS_TIMER_CLOCK) {
      ++gOverflowUnprinted;
      return;
    }
    if (gOverflowUnprinted)
      OSReport("%s (and %u more lines from places not followed)\n", line, gOverflowUnprinted);
    else
      OSReport("%s\n", line);
    gOverflowUnprinted = 0;
    gOverflowPrinted = now;
    gOverflowEver = true;
    return;
  }
  PrintCount(*room);
  std::snprintf(room->text, sizeof room->text, "%s", line);
  room->hash = hash;
  room->lastPrinted = room->lastSeen = now;
  room->unprinted = 0;
  OSReport("%s\n", line);
}

}  // namespace

void VM::Error(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(macErrorBuffer, sizeof macErrorBuffer, format, ap);
  va_end(ap);
  // The message keeps its own text; the console line adds where the code stood.
  char place[256];
  ErrorPlace(place, sizeof place);
  size_t n = std::strlen(macErrorBuffer);
  const bool newline = n > 0 && macErrorBuffer[n - 1] == '\n';
  if (newline) --n;
  char line[kErrorBufferSize + 256];
  std::snprintf(line, sizeof line, "%.*s%s", (int)n, macErrorBuffer, place);
  PrintErrorLine(line);
}

void VM::CodePlace(char* out, size_t size) {
  if (out && size) ErrorPlace(out, size);
}

void VM::ForgetRepeatedErrors() {
  for (const RepeatedLine& r : gRepeated) PrintCount(r);
  if (gOverflowUnprinted) OSReport("... and %u more error lines from places not followed\n", gOverflowUnprinted);
  std::memset(gRepeated, 0, sizeof gRepeated);
  gOverflowUnprinted = 0;
  gOverflowPrinted = 0;
  gOverflowEver = false;
}

void VM::ForEachName(const VMObject* function, void (*fn)(u32 name, void* user), void* user) {
  if (function && function->kind == KIND_FUNCTION) vmi::ForEachName(function->func, fn, user);
}

void VM::ForEachMessageTest(const VMObject* function, void (*fn)(u32 name, void* user), void* user) {
  if (function && function->kind == KIND_FUNCTION) vmi::ForEachMessageTest(function->func, fn, user);
}

void VM::NoteName(u32 crc, const char* text) {
  if (!text || !*text) return;
  for (u32 i = (crc * 0x9E3779B9u) >> 22, n = 0; n < kNameSlots; i = (i + 1) & (kNameSlots - 1), ++n) {
    NameSlot& slot = gNames[i];
    if (slot.text[0] && slot.crc != crc) continue;
    slot.crc = crc;
    std::snprintf(slot.text, sizeof slot.text, "%s", text);
    return;
  }
}

// ---- Life ----------------------------------------------------------------------------

void VM::Create() {
  if (mpHeap) Destroy();
  ForgetRepeatedErrors();
  mpHeap = Heap_NewInMem2(HeapSize_Get(kHeapName), kHeapName, 3);
  if (!mpHeap) OSPanic(__FILE__, __LINE__, "VM::Create: no memory for the script heap\n");
  for (int i = 0; i < kNumObjects; ++i) {
    VMObject& o = maObjects[i];
    o.kind = KIND_FREE;
    o.locks = 0;
    o.tempIndex = -1;
    o.index = (u16)i;
    o.parent = nullptr;
    o.data = nullptr;
    mavFreeObjects[i] = (u16)i;
  }
  mnFreeObjects = kNumObjects;
  mnTempObjects = 0;
  {
    HeapScope scope(mpHeap);
    mpVars = HashTab_New(kGlobalBuckets);
    // Blocks of a power of two bytes are told apart by a shift.
    static_assert(sizeof(TableChains) <= 128);
    mpTablePool = new (std::nothrow) MemPool(kNumTables, 128);
    mpTableEntryPool = new (std::nothrow) MemPool(kNumTableEntries, (int)sizeof(TableEntry));
  }
  if (!mpVars || !mpTablePool || !mpTablePool->Blocks() || !mpTableEntryPool || !mpTableEntryPool->Blocks())
    OSPanic(__FILE__, __LINE__, "VM::Create: the script heap is too small for the pools\n");
  gEntryBase = mpTableEntryPool->Blocks();
  for (TableBlock& tb : maTables) {
    tb.mode = kNoTable;
    tb.slots = 0;
    tb.walkSlots = kNoWalkOrder;
    tb.count = 0;
    tb.keyBits = 0;
    ClearSlots(&tb);
    tb.parent = kNoParent;
    tb.chains = nullptr;
  }
  gHeldFields = 0;
  for (u64& s : gIndex) s = kIndexEmpty;
  for (ArrayView& a : gArrays) a = {nullptr, 0};
  for (VarCacheLine& l : gVarCache) l = {0, nullptr};
  std::memset(maFullStack, 0, sizeof maFullStack);
  mvBase = 0;
  mpStack = maFullStack;
  mvCallStackPos = -1;
  mnSafeStackIndex = 0;
  ++mnGeneration;
  if (!gHandlers) Execute(nullptr, -1);
}

namespace {

// Texts of strings come and go by the thousand (joins, numbers turned into text), and the
// machine's heap looks through all its free blocks for the best one at each allocation:
// short texts come in blocks of a few sizes (multiples of 16 bytes up to 128), and up to
// a few hundred blocks of each size that were freed wait for the next text of that size,
// while the heap has room enough besides (see kTextRoom).
constexpr u32 kTextStep = 16;
constexpr int kTextSizes = 8;
constexpr int kTextsKept = 512;
char* gKeptTexts[kTextSizes][kTextsKept];
int gKeptCount[kTextSizes];
// Per object: the size of its text's block (1 to kTextSizes, in steps), 0 for a text of
// another size.
u8 gTextSize[VM::kNumObjects];

// Gives the kept blocks back to the heap.
void ReleaseKeptTexts() {
  for (int c = 0; c < kTextSizes; ++c)
    while (gKeptCount[c] > 0) Heap_Free(gKeptTexts[c][--gKeptCount[c]]);
}

// Blocks are kept only while the heap has this much room besides: near its end it has
// every block that is free, as without the kept ones.
constexpr u32 kTextRoom = 1 << 20;
static_assert(kTextRoom >= kTextSizes * kTextsKept * kTextSizes * kTextStep);  // (more than they hold)

// A block for a text of size bytes from the heap; when the heap is near its end, the kept
// blocks go back to it first.
char* HeapText(Heap* heap, u32 size) {
  if (Heap_FreeBytes(heap) < size + kTextRoom) ReleaseKeptTexts();
  return static_cast<char*>(Heap_Alloc(heap, size));
}

}  // namespace

void VM::Destroy() {
  if (!mpHeap) return;
  ForgetRepeatedErrors();
  for (VMObject& o : maObjects) {
    std::free(gDecoded[o.index]);
    gDecoded[o.index] = nullptr;
    if (o.kind == KIND_STRING) {
      Heap_Free(o.text);
    } else if (o.kind == KIND_FUNCTION && o.func) {
      Heap_Free(o.func->code);
      Heap_Free(o.func);
    }
    o.kind = KIND_FREE;
    o.locks = 0;
    o.tempIndex = -1;
    o.parent = nullptr;
    o.data = nullptr;
  }
  mnFreeObjects = 0;
  mnTempObjects = 0;
  HashTab_Call(
      mpVars, [](HashTab*, u32, void* value, void*) { Heap_Free(value); }, nullptr);
  HashTab_Delete(mpVars);
  mpVars = nullptr;
  ReleaseKeptTexts();
  for (VarCacheLine& l : gVarCache) l = {0, nullptr};
  for (ArrayView& a : gArrays) a = {nullptr, 0};
  delete mpTableEntryPool;
  delete mpTablePool;
  mpTableEntryPool = nullptr;
  mpTablePool = nullptr;
  gEntryBase = nullptr;
  Heap_Delete(mpHeap);
  mpHeap = nullptr;
  mvBase = 0;
  mpStack = maFullStack;
  mvCallStackPos = -1;
  mnSafeStackIndex = 0;
}

// ---- Objects ---------------------------------------------------------------------------

VM::VMObject* VM::NewObject() {
  // While calls run, a full pool is collected before giving up (see CollectGarbage).
  if (mnFreeObjects <= 0 && mvCallStackPos >= 0) CollectGarbage();
  if (mnFreeObjects <= 0) {
    Error("VM::NewObject - Error, all %d script objects are in use", kNumObjects);
    return nullptr;
  }
  const u16 i = mavFreeObjects[--mnFreeObjects];
  VMObject* o = &maObjects[i];
  o->kind = KIND_STRING;
  o->hashed = 0;
  o->measured = 0;
  o->ordered = 0;
  o->keyPlace = kNoEntry;
  o->born = gBirths++;
  o->locks = 0;
  o->tempIndex = (s16)mnTempObjects;
  o->parent = nullptr;
  o->data = nullptr;
  mavTempObjects[mnTempObjects++] = i;
  ++gListed;
  return o;
}


VM::VMObject* VM::NewString(int size) {
  if (size < 1) size = 1;
  const u32 steps = ((u32)size + kTextStep - 1) / kTextStep;
  char* text = nullptr;
  if (steps <= (u32)kTextSizes && gKeptCount[steps - 1] > 0)
    text = gKeptTexts[steps - 1][--gKeptCount[steps - 1]];
  else
    text = HeapText(mpHeap, steps <= (u32)kTextSizes ? steps * kTextStep : (u32)size);
  if (!text) {
    Error("VM::NewString - Error, no memory for a text of %d bytes", size);
    return nullptr;
  }
  VMObject* o = NewObject();
  if (!o) {
    FreeText(text, steps <= (u32)kTextSizes ? steps : 0);
    return nullptr;
  }
  o->kind = KIND_STRING;
  o->text = text;
  gTextSize[o->index] = (u8)(steps <= (u32)kTextSizes ? steps : 0);
  return o;
}

void VM::FreeText(char* text, u32 steps) {
  if (steps - 1 < (u32)kTextSizes && gKeptCount[steps - 1] < kTextsKept && Heap_FreeBytes(mpHeap) >= kTextRoom)
    gKeptTexts[steps - 1][gKeptCount[steps - 1]++] = text;
  else
    Heap_Free(text);
}

VM::VMObject* VM::NewString(const char* text) {
  if (!text) text = "";
  const size_t n = std::strlen(text);
  VMObject* o = NewString((int)n + 1);
  if (!o) return nullptr;
  std::memcpy(o->text, text, n + 1);
  o->length = (u32)n;
  o->measured = 1;
  return o;
}

VM::VMObject* VM::NewTable(VMObject* parent) {
  if (parent && parent->kind != KIND_TABLE) {
    Error("VM::NewTable - Error, a parent of type '%s' is not a table", parent->kind == KIND_FREE ? "free" : "object");
    parent = nullptr;
  }
  TableChains* chains = static_cast<TableChains*>(mpTablePool->AllocDataPage());
  if (!chains && mvCallStackPos >= 0) {
    CollectGarbage();
    chains = static_cast<TableChains*>(mpTablePool->AllocDataPage());
  }
  if (!chains) {
    Error("VM::NewTable - Error, all %d tables are in use", kNumTables);
    return nullptr;
  }
  VMObject* o = NewObject();
  if (!o) {
    mpTablePool->DeletePage(chains);
    return nullptr;
  }
  TableBlock* tb = &maTables[o->index];
  tb->keyBits = 0;
  tb->chains = chains;
  tb->count = 0;
  tb->slots = 0;
  tb->walkSlots = kNoWalkOrder;
  ClearSlots(tb);
  tb->parent = parent ? parent->index : kNoParent;
  chains->owner = 0;
  // Without the shortcuts, fields are entries from the start, all in the shared index.
  tb->mode = gFast ? kSlots : kEntries;
  InitChains(chains, !gFast);
  o->kind = KIND_TABLE;
  o->table = tb;
  if (parent) {
    Hold(parent);
    o->parent = parent;
  }
  return o;
}

VM::VMObject* VM::NewIterator() {
  VMObject* o = NewObject();
  if (!o) return nullptr;
  o->kind = KIND_ITERATOR;
  o->iter.entry = kNoEntry;
  o->iter.nextBucket = 0;
  o->walkHead = kNoWalkHead;  // no copy of a walk order
  o->keyPlace = 0;
  return o;
}

VM::VMObject* VM::NewFunction(u32 name, int params, const int* code, int words, int script) {
  if (words < 0 || (words > 0 && !code)) {
    Error("VM::NewFunction - Error, function '%s' has no code", NameText(name));
    words = 0;
  }
  Function* f = static_cast<Function*>(Heap_Alloc(mpHeap, sizeof(Function)));
  u32* copy = static_cast<u32*>(Heap_Alloc(mpHeap, ((u32)words + 1) * 4));
  VMObject* o = f && copy ? NewObject() : nullptr;
  if (!o) {
    if (!f || !copy) Error("VM::NewFunction - Error, no memory for function '%s'", NameText(name));
    Heap_Free(copy);
    Heap_Free(f);
    return nullptr;
  }
  if (words > 0) std::memcpy(copy, code, (size_t)words * 4);
  copy[words] = __builtin_bswap32((u32)RETURN);
  f->name = name;
  f->params = params;
  f->words = words;
  f->code = copy;
  f->native = nullptr;
  f->userdata = nullptr;
  f->script = (u32)script;
  const int bad = CheckCode(f);
  f->valid = bad < 0;
  o->kind = KIND_FUNCTION;
  o->func = f;
  if (bad >= 0) {
    Error("VM::NewFunction - Error, function '%s' has invalid code at word %d", NameText(name), bad);
  } else if (!(gDecoded[o->index] = DecodeCode(f))) {
    Error("VM::NewFunction - Error, no memory for function '%s'", NameText(name));
    DeleteObject(o);
    return nullptr;
  }
  return o;
}

VM::VMObject* VM::NewFunction(u32 name, int nargs, Native native, void* userdata) {
  Function* f = static_cast<Function*>(Heap_Alloc(mpHeap, sizeof(Function)));
  VMObject* o = f ? NewObject() : nullptr;
  if (!o) {
    if (!f) Error("VM::NewFunction - Error, no memory for function '%s'", NameText(name));
    Heap_Free(f);
    return nullptr;
  }
  f->name = name;
  f->params = nargs;
  f->words = 0;
  f->code = nullptr;
  f->native = native;
  f->userdata = userdata;
  f->script = 0;
  f->regLow = 0;
  f->regHigh = 1;
  f->valid = 1;
  o->kind = KIND_FUNCTION;
  o->func = f;
  return o;
}

void VM::LockObject(VMObject* o) {
  if (!o || o->kind == KIND_FREE) return;
  if (o->locks == 0 && o->tempIndex >= 0) Unlist(o);
  if (o->locks < kMaxLocks) ++o->locks;
}

void VM::UnlockObject(VMObject* o) {
  if (!o || o->kind == KIND_FREE) return;
  if (o->locks <= 0) {
    Error("VM::UnlockObject - Error, object %d holds no lock", ObjectIndex(o));
    return;
  }
  if (o->locks == kMaxLocks) return;
  if (--o->locks > 0) return;
  if (mvCallStackPos >= 0 && (gCollectLive ? gCollectLive[o->index] : InLiveRegisters(o->index))) {
    o->tempIndex = (s16)mnTempObjects;
    mavTempObjects[mnTempObjects++] = o->index;
    ++gListed;
    return;
  }
  FreeObject(o);
}

void VM::DeleteObject(VMObject* o) {
  if (!o || o->kind == KIND_FREE) return;
  if (o->locks > 0) {
    Error("VM::DeleteObject - Error, object %d is still locked %d times", ObjectIndex(o), o->locks);
    return;
  }
  if (o->tempIndex >= 0) Unlist(o);
  FreeObject(o);
}

// Releases what the object owns and puts it on the free stack. The object is neither
// locked nor (any longer) a listed temporary.
void VM::FreeObject(VMObject* o) {
  const u32 self = (u32)ObjectIndex(o);
  VMObject* parent = o->parent;
  switch (o->kind) {
    case KIND_STRING:
      FreeText(o->text, gTextSize[self]);
      break;
    case KIND_TABLE:
      FreeTable(o);
      break;
    case KIND_FUNCTION:
      std::free(gDecoded[self]);
      gDecoded[self] = nullptr;
      if (o->func) {
        Heap_Free(o->func->code);
        Heap_Free(o->func);
      }
      break;
    default:  // constant strings and iterators own nothing
      break;
  }
  o->kind = KIND_FREE;
  o->locks = 0;
  o->tempIndex = -1;
  o->parent = nullptr;
  o->data = nullptr;
  mavFreeObjects[mnFreeObjects++] = (u16)self;
  if (parent) Release(parent);
}

void VM::CollectGarbage() {
  // While calls run, the temporaries their registers name stay (listed again from the
  // front of the list), and so does whatever engine code may hold (see gBirths).
  static bool live[kNumObjects];
  const int top = LiveTop();
  const bool running = mvCallStackPos >= 0;
  u32 outer = 0, native = 0;
  bool inNative = false;
  if (running) {
    std::memset(live, 0, sizeof live);
    for (int i = 0; i < top; ++i) {
      const VarType& v = maFullStack[i];
      if (NamesObject(v.type) && v.payload < (u32)kNumObjects) live[v.payload] = true;
    }
    outer = maCallStack[0].birth;
    for (int i = 0; i <= mvCallStackPos; ++i) {
      const VMObject* fn = maCallStack[i].function;
      if (!fn) continue;
      live[fn->index] = true;  // (the interpreter's calls take no hold of what they run)
      if (!inNative && fn->kind == KIND_FUNCTION && fn->func->native) {
        inNative = true;
        native = maCallStack[i].birth;
      }
    }
  }
  // Deleting a temporary may turn further objects into temporaries (a constant
  // string's function, a table's parent); they go in the same pass. Objects whose last
  // lock goes on the way stay when the registers name them, as told by live.
  if (running) gCollectLive = live;
  int kept = 0;
  for (int i = 0; i < mnTempObjects; ++i) {
    const u16 index = mavTempObjects[i];
    VMObject* o = &maObjects[index];
    if (o->kind == KIND_FREE || o->tempIndex != i) continue;
    if (running && (live[index] || BornBefore(o->born, outer) || (inNative && !BornBefore(o->born, native)))) {
      o->tempIndex = (s16)kept;
      mavTempObjects[kept++] = index;
      continue;
    }
    o->tempIndex = -1;
    FreeObject(o);
  }
  mnTempObjects = kept;
  gCollectLive = nullptr;
}

void VM::DecreaseObjectRef(const VarType* v) {
  if (!HoldsLock(v->type)) return;
  if (VMObject* o = GetObject(v)) UnlockObject(o);
}

// ---- Values ---------------------------------------------------------------------------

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

// A number as "%f" prints it, six decimals rounded half to even, worked out from the
// float's bits in whole numbers; returns the length, or 0 for the numbers it leaves to
// printf (infinities, NaN, and magnitudes of 2^43 and above).
int FixedText(u32 bits, char (&buf)[64]) {
  const u32 exponent = bits >> 23 & 0xFF;
  if (exponent == 0xFF || exponent >= 127 + 43) return 0;
  // The magnitude is m * 2^e exactly; n = round(magnitude * 10^6).
  const u64 m = exponent ? (bits & 0x7FFFFF) | 0x800000 : bits & 0x7FFFFF;
  const int e = (exponent ? (int)exponent : 1) - 127 - 23;
  u64 n;
  if (e >= 0) {
    n = m * 1000000 << e;
  } else if (e < -44) {
    n = 0;  // below half a millionth
  } else {
    const u64 p = m * 1000000, s = (u64)-e;
    const u64 rest = p & ((1ull << s) - 1), half = 1ull << (s - 1);
    n = p >> s;
    if (rest > half || (rest == half && (n & 1))) ++n;
  }
  char digits[24];
  int len = 0;
  for (u64 k = n; len < 7 || k; k /= 10) {
    if (len == 6) digits[len++] = '.';
    digits[len++] = (char)('0' + k % 10);
  }
  int out = 0;
  if (bits >> 31) buf[out++] = '-';
  while (len) buf[out++] = digits[--len];
  buf[out] = 0;
  return out;
}

}  // namespace

namespace vmi {

// The text of a value for CONCAT; returns its length.
int ValueText(const VM::VarType* v, char (&buf)[64], const char** out) {
  // (Tests, not a switch: the joins of a line meet strings and numbers in turn, which one
  // indirect jump would mispredict.)
  if (v->type == VM::TYPE_STRING) {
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
  if (v->type == VM::TYPE_NUMBER) {
    const double x = VM::BitsFloat(v->payload);
    const double t = std::trunc(x);
    // x - trunc(x) is fmod(x, 1.0) exactly (and NaN for infinities and NaN).
    if (std::fabs(x - t) < 0.01) {
      const int i = t >= 2147483647.0 ? INT_MAX : t <= -2147483648.0 ? INT_MIN : (int)t;
      *out = buf;
      return IntText(i, buf);
    }
    *out = buf;
    if (const int n = FixedText(v->payload, buf); n > 0) return n;
    const int n = std::snprintf(buf, sizeof buf, "%f", x);
    return n < (int)sizeof buf ? n : (int)sizeof buf - 1;
  }
  switch (v->type) {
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

// Whether two values are equal (EQ).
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

namespace {

// The first eight bytes of a string's text as one big-endian number, zero past the text's
// end, by object index (for the strings whose `ordered` is set): texts whose prefixes
// differ are ordered as their prefixes are. A text never changes once made, so each
// string's prefix is worked out once, when it is first ordered.
u64 gOrderPrefix[VM::kNumObjects];

u64 OrderPrefix(VM::VMObject& o) {
  if (o.ordered) return gOrderPrefix[o.index];
  const u8* t = reinterpret_cast<const u8*>(o.text ? o.text : "");
  u64 p = 0;
  for (int i = 0; i < 8 && t[i]; ++i) p |= (u64)t[i] << (56 - 8 * i);
  gOrderPrefix[o.index] = p;
  o.ordered = 1;
  return p;
}

}  // namespace

// LT and GT: -1, 0 or 1 as a < b, a == b, a > b; 2 when the pair is unordered.
int Order(const VM::VarType* a, const VM::VarType* b) {
  if (a->type == VM::TYPE_STRING) {
    // Two strings of the pool (what GetString checks, once for both).
    if (b->type != VM::TYPE_STRING || a->payload >= (u32)VM::kNumObjects || b->payload >= (u32)VM::kNumObjects)
      return 2;
    VM::VMObject& oa = VM::maObjects[a->payload];
    VM::VMObject& ob = VM::maObjects[b->payload];
    if (oa.kind > VM::KIND_CONST_STRING || ob.kind > VM::KIND_CONST_STRING) return 2;
    // As strcmp compares (unsigned bytes): the first eight bytes at once, then the rest.
    const u64 pa = OrderPrefix(oa), pb = OrderPrefix(ob);
    if (pa != pb) return pa < pb ? -1 : 1;
    // The same first eight bytes: the same texts when they end there.
    if ((u8)pa == 0) return 0;
    const u8* x = reinterpret_cast<const u8*>(oa.text) + 8;
    const u8* y = reinterpret_cast<const u8*>(ob.text) + 8;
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

}  // namespace vmi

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

// ---- Globals ----------------------------------------------------------------------------

void VM::SetVar(u32 name, const VarType* value) {
  if (VarType* slot = FindVar(name)) {
    StoreLocked(slot, value);
    return;
  }
  VarType* slot = static_cast<VarType*>(Heap_Alloc(mpHeap, sizeof(VarType)));
  if (!slot) {
    Error("VM::SetVar - Error, no memory for global '%s'", NameText(name));
    return;
  }
  const u32 before = HashTab_NumEntries(mpVars);
  {
    HeapScope scope(mpHeap);
    HashTab_Insert(mpVars, name, slot);
  }
  if (HashTab_NumEntries(mpVars) == before) {
    Heap_Free(slot);
    Error("VM::SetVar - Error, no memory for global '%s'", NameText(name));
    return;
  }
  *slot = MakeValue(TYPE_NIL, 0);
  StoreLocked(slot, value);
}

VM::VarType* VM::GetVar(u32 name) { return FindVar(name); }

void VM::SetVarFunction(u32 name, VMObject* fn) {
  VarType v;
  SetObject(&v, fn && fn->kind == KIND_FUNCTION ? fn : nullptr);
  SetVar(name, &v);
}

void VM::VarCall(VarCallback callback, void* userdata) {
  VarCallContext ctx{callback, userdata};
  HashTab_Call(
      mpVars,
      [](HashTab*, u32 key, void* value, void* user) {
        const VarCallContext* c = static_cast<const VarCallContext*>(user);
        c->callback((int)key, static_cast<VarType*>(value), c->userdata);
      },
      &ctx);
}

void VM::FlushVars(int script, int functionsOnly) {
  FlushContext ctx{(u32)script, functionsOnly};
  HashTab_Call(
      mpVars,
      [](HashTab*, u32 key, void* value, void* user) {
        const FlushContext* c = static_cast<const FlushContext*>(user);
        VarType* v = static_cast<VarType*>(value);
        if (v->type == TYPE_FUNCTION) {
          const VMObject* fn = GetFunction(v);
          if (fn && fn->func->script == c->script) {
            const VarType nil = MakeValue(TYPE_NIL, 0);
            StoreLocked(v, &nil);
          }
        } else if (!c->functionsOnly && (v->type == TYPE_NIL || v->type == TYPE_BOOLEAN || v->type == TYPE_NUMBER)) {
          HashTab_Remove(mpVars, key);
          ForgetVar(key);
          Heap_Free(v);
        }
      },
      &ctx);
}

