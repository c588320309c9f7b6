// The script virtual machine: every script object, every global variable, the
// value stack and the interpreter of word code.
//
// Values are 8 bytes: a 16-bit type, a reserved 16-bit word and a 32-bit payload.
// The payload of a string, table, function or iterator value is the index of its
// object in the fixed object pool; a userdata payload is a raw 32-bit value (for an
// engine object, its console address).
//
// Object lifetime is explicit. Every object starts as a temporary and is deleted by
// the next CollectGarbage unless something holds a lock on it: a global variable, a
// table field, engine code (LockObject / UnlockObject). Dropping the last lock
// deletes the object at once, unless a register of a running call still names it:
// then it becomes a temporary again, which no collection takes while the calls run.
// Besides those, the machine keeps a few locks of its own so nothing it still points
// at can go away: a running function is held for the duration of its call, a constant
// string holds the function whose code holds its text, a table holds its parent and
// an iterator holds its table. When one of these is dropped last, the object becomes
// a temporary again and goes with the next collection.
//
// Word code is kept as the compiled image stores it: 32-bit words, big-endian in
// memory, so the text of a LOADSTR lies inside the code as plain bytes. Every code
// array handed to NewFunction is read that way. What runs is a decoded copy the
// machine makes of checked code, in host memory (see vmdecode.h).
//
// Main thread only.
#pragma once
#include <cstdarg>
#include <cstddef>

#include "core/types.h"
#include "platform/os/os.h"

class MemPool;
struct HashTab;
struct Heap;

class VM {
 public:
  // ---- Values ----------------------------------------------------------------

  enum Type : s16 {
    TYPE_NIL = 0,
    TYPE_BOOLEAN = 1,
    TYPE_NUMBER = 2,
    TYPE_STRING = 3,
    TYPE_TABLE = 4,
    TYPE_FUNCTION = 5,
    TYPE_USERDATA = 6,
    TYPE_ITERATOR = 7,
  };

  struct VarType {
    s16 type;
    u16 reserved;
    u32 payload;
  };
  static_assert(sizeof(VarType) == 8);

  // Names of the value types, as messages print them.
  static const char* const apzTypes[8];
  static const char* TypeName(int type) { return (unsigned)type < 8 ? apzTypes[type] : "Unknown"; }

  // ---- Objects -----------------------------------------------------------------

  enum Kind : u8 {
    KIND_STRING = 0,        // owned text
    KIND_CONST_STRING = 1,  // text inside a function's code
    KIND_TABLE = 2,
    KIND_ITERATOR = 3,
    KIND_FUNCTION = 4,
    KIND_FREE = 0xFF,
  };

  typedef void (*Native)(int nargs, int result);

  struct TableBlock;
  struct TableChains;

  // A function: script code or a bound native.
  struct Function {
    u32 name;        // Str_Crc32 of the function's name
    s32 params;      // declared parameters (natives: the count given at binding, -1 any)
    s32 words;       // code words (0 for a native)
    u32* code;       // owned copy of the code, big-endian, followed by one RETURN word
    Native native;   // null for script functions
    void* userdata;  // given at binding
    u32 script;      // Str_Crc32 of the defining script's name (0 for natives)
    // Checked once when the function is made: the registers its code touches lie in
    // [regLow, regHigh), every jump lands on an instruction and every instruction is
    // whole. Code that fails the check is never run.
    s32 regLow;
    s32 regHigh;
    s32 valid;
  };

  struct VMObject {
    u8 kind;
    u8 hashed;      // strings: hash holds the key of the text (a text never changes once made)
    s16 locks;      // holders; 0 while the object is a temporary
    s16 tempIndex;  // position in the temporary list, -1 when locked or free
    u16 index;      // the object's own position in the pool
    union {
      u32 hash;       // strings: Str_Crc32 of the text, once hashed is set
      u32 walkOrder;  // iterators walking a table's slots: the rest of the walk (see below)
    };
    u32 born;  // the machine's count of objects made when this one was made
    union {
      u32 length;  // strings: the text's length, once measured is set
      // Iterators: the table's count of slots and its mode (the two bytes of the table
      // block, see vmi::SlotWalkHead) that walkOrder, the rest of the table's walk order
      // (see vmi::WalkRest), was taken for; kNoWalkHead when none is taken, which is no
      // table's. The interpreter's steps of a walk over slots take the next slot from it
      // while the table still holds that many (an iterator keeps the copy exactly while
      // its walk is on the slots of the table keyPlace names).
      u32 walkHead;
    };
    u8 measured;    // strings: length holds the length of the text
    u8 ordered;     // strings: the text's first bytes are at hand for ordering (see vmi::OrderPrefix)
    // Strings: where a GETINDEX or SETINDEX keyed by this string found its field last, a
    // slot or an entry (see vmi::KeyPlace); kNoEntry for nowhere yet. Iterators: the
    // object index of the table walked (the parent's), 0 before the first walk.
    u16 keyPlace;
    // Tables: the parent (class) table. Constant strings: the function whose code
    // holds the text. Iterators: the table walked.
    VMObject* parent;
    union {
      void* data;
      char* text;         // strings
      TableBlock* table;  // tables: maTables[index]
      Function* func;     // functions
      struct {
        // Current field, kNoEntry before the first step: an entry, or the field's
        // slot | kSlotMark while the table holds its fields itself.
        u16 entry;
        // Fields in entries: the next bucket to scan, 0 to 17. Fields in slots: the
        // number of slots the walk began with or last found in the table, times 16 (bits
        // 0-3 hold the place of the slot it found then in the walk order; see
        // TableBlock::walkOrder). 17 once the walk is over.
        u16 nextBucket;
        u32 key;  // the current field's key
      } iter;
    };
  };
  static_assert(sizeof(VMObject) == 40);

  // ---- Word code -----------------------------------------------------------------

  enum Opcode : u8 {
    NOP = 0,
    LOADNIL = 1,
    LOADBOOL = 2,
    LOADNUM = 3,
    LOADSTR = 4,
    LOADUDATA = 5,
    MOVE = 6,
    GETGLOBAL = 7,
    SETGLOBAL = 8,
    COPYGLOBAL = 9,
    ADD = 10,
    SUB = 11,
    MUL = 12,
    DIV = 13,
    CONCAT = 14,
    NOT = 15,
    EQ = 16,
    NE = 17,
    LT = 18,
    GT = 19,
    AND = 20,
    OR = 21,
    NEWTABLE = 22,
    GETFIELD = 23,
    GETINDEX = 24,
    SETFIELD = 25,
    SETINDEX = 26,
    FOREACH = 27,
    FORNEXT = 28,
    JMP = 29,
    JMPIF = 30,
    JMPIFNOT = 31,
    CALL = 32,
    RETURN = 33,
    RETVAL = 34,
    LINE = 35,
    NUM_OPCODES = 36,
  };

  // Fields of an instruction word (a host-order value).
  static constexpr u32 WordOp(u32 w) { return w & 0xFF; }
  static constexpr u32 WordA(u32 w) { return (w >> 8) & 0xFF; }
  static constexpr u32 WordB(u32 w) { return (w >> 16) & 0xFF; }
  static constexpr s32 WordC(u32 w) { return (s32)(s8)(u8)(w >> 24); }
  static constexpr u32 WordCUnsigned(u32 w) { return w >> 24; }
  static constexpr s32 WordX(u32 w) { return (s32)w >> 8; }
  static constexpr s32 WordH(u32 w) { return (s32)w >> 16; }
  // Instruction words from their fields.
  static constexpr u32 MakeWordABC(u32 op, u32 a, u32 b, s32 c) {
    return (op & 0xFF) | (a & 0xFF) << 8 | (b & 0xFF) << 16 | ((u32)c & 0xFF) << 24;
  }
  static constexpr u32 MakeWordX(u32 op, s32 x) { return (op & 0xFF) | ((u32)x & 0xFFFFFF) << 8; }
  static constexpr u32 MakeWordAH(u32 op, u32 a, s32 h) {
    return (op & 0xFF) | (a & 0xFF) << 8 | ((u32)h & 0xFFFF) << 16;
  }

  // ---- Fixed sizes -----------------------------------------------------------------

  static constexpr int kNumObjects = 2560;
  static constexpr int kNumTables = 1024;
  static constexpr int kNumTableEntries = 4096;
  static constexpr int kTableBuckets = 17;
  static constexpr int kGlobalBuckets = 251;
  static constexpr int kStackSize = 256;
  static constexpr int kCallDepth = 16;
  static constexpr int kErrorBufferSize = 516;
  static constexpr u16 kNoEntry = 0xFFFF;
  static constexpr u16 kFreedEntry = 0xFFFE;
  // A field of a table's array whose entry is not made yet: the entries of a table's
  // whole-number keys are made when a walk over the table needs them, each put in its
  // bucket where it would stand had it been made with the field.
  static constexpr u16 kPendingEntry = 0xFFFD;
  static constexpr u16 kSlotMark = 0x8000;
  // An iterator's walkHead while it keeps no copy of a walk order.
  static constexpr u32 kNoWalkHead = 0xFFFFFFFFu;
  // Fields a table holds itself before they move into entries of the entry pool.
  static constexpr int kTableSlots = 8;

  struct CallFrame {
    VMObject* function;
    s32 line;
    // The end of the registers in use by this call and every call below it (an
    // absolute slot): objects named there stay alive while the calls run.
    s32 top;
    u32 birth;  // the count of objects made when the call began
    // While the interpreter runs the call's code (see Execute): the caller's next
    // instruction when the caller's code runs in the same loop (null: the loop returns with
    // the call), the absolute slot of the call's result (-1: none) and the call's frame base.
    const void* resume;
    s32 result;
    s32 base;
  };

  // A table, one for each object of the pool (the table of object i is block i). A table
  // holds its first kTableSlots fields itself, keys and values in the order they were
  // made (slots). A field more moves them all into entries of the entry pool, chained in
  // the 17 buckets of its chains block (from the table pool, which every table takes one
  // of); from then on the fields are entries. Either way one bit per key hash tells keys
  // certainly missing (a key whose bit is clear is not in the table).
  // (What field reads look at comes first: a table of up to three fields reads one cache
  // line.)
  struct alignas(64) TableBlock {
    u16 count;   // fields
    u8 slots;    // fields held in keys and values; 0 once the fields are entries
    u8 mode;     // kNoTable, kSlots or kEntries
    u16 parent;  // object index of the parent table, kNoParent for none
    u8 walkSlots;  // the number of slots walkOrder is for; kNoWalkOrder: none made
    u8 pad;
    u32 keys[kTableSlots];
    VarType values[kTableSlots];
    u64 keyBits;
    TableChains* chains;
    // The order a walk visits the slots in (bucket by bucket, in each the newest field
    // first, as it visits entries), 4 bits a slot, the first in bits 0-3 and 0 past the
    // last: made by the first walk once the table has walkSlots slots.
    u32 walkOrder;
  };
  static constexpr u8 kNoWalkOrder = 0xFF;
  enum : u8 { kNoTable = 0, kSlots = 1, kEntries = 2 };
  static constexpr u16 kNoParent = 0xFFFF;
  // The key the unused slots of a table hold (a table may hold it in a slot in use too).
  static constexpr u32 kNoKey = 0xFFFFFFFFu;

  // The chains block of a table, from the table pool: the 17 bucket heads (entry indices)
  // once its fields are entries, and aids to lookup: a direct map from the keys of the
  // whole numbers 0 to arrayCap - 1 to their values and entries (the value of such a key
  // lives in the map, not in its entry, which may not be made yet), and, for a table of
  // more than a few dozen fields, the shared index of the machine, which finds every
  // other key (smaller tables walk the key's bucket).
  struct TableChains {
    u16 heads[kTableBuckets];
    u16 arrayCap;
    u16 arrayCount;  // fields whose values lie in the array
    u16 pending;     // of them, fields whose entries are not made yet
    u16 indexed;     // entries in the shared index
    u8 inIndex;   // the entries outside the array are in the shared index
    u8 arrayObjects;  // the array has held a value that holds a lock
    // The last two keys found through the shared index and their entries (kNoEntry:
    // unused). A table never loses an entry while it lives, so they stay right.
    u8 recentNext;
    u32 recentKey[2];
    u16 recentEntry[2];
    u32 owner;          // guest address of the engine object whose script table this is, or 0
    VarType* array;     // arrayCap values (nil where there is no such key); null while arrayCap is 0
    u16* arrayEntries;  // arrayCap entry indices (kNoEntry: no such key; kPendingEntry: not made yet)
    // arrayCap stamps: for a field whose entry is not made yet, its place among the
    // table's fields in the order they came (see VM::kPendingEntry).
    u16* arrayStamps;
  };

  // A table entry: 16 bytes from the entry pool.
  struct TableEntry {
    u16 next;   // next entry of the bucket, kNoEntry at the end
    u16 table;  // the object index of the table holding the entry; kFreedEntry once freed
    u32 key;
    VarType value;
  };
  static_assert(sizeof(TableEntry) == 16);

  // ---- State -------------------------------------------------------------------------

  static VMObject maObjects[kNumObjects];
  static TableBlock maTables[kNumObjects];
  static u16 mavFreeObjects[kNumObjects];
  static s32 mnFreeObjects;
  static u16 mavTempObjects[kNumObjects];
  static s32 mnTempObjects;
  static MemPool* mpTablePool;
  static MemPool* mpTableEntryPool;
  static HashTab* mpVars;
  // The value stack. A few guard slots follow the 256 usable ones, so a native that
  // reads an argument slot it was not given still reads inside the array.
  static constexpr int kStackGuard = 16;
  static VarType maFullStack[kStackSize + kStackGuard];
  static s32 mvBase;
  static VarType* mpStack;
  static CallFrame maCallStack[kCallDepth];
  static s32 mvCallStackPos;
  static s32 mnSafeStackIndex;
  // The heap every allocation of the machine comes from.
  static Heap* mpHeap;
  static char macErrorBuffer[kErrorBufferSize];
  // Counts the machine's lives, so holders of objects can tell a machine made since.
  static u32 mnGeneration;

  // ---- Life ------------------------------------------------------------------------

  static void Create();
  static void Destroy();
  static bool IsCreated() { return mpHeap != nullptr; }

  // ---- Objects -----------------------------------------------------------------------

  // Each maker returns null (after an error report) when a pool or the heap is full.
  // While calls run, a full object, table or table-entry pool is collected first; what
  // engine code made before the outermost call or since a running native began stays.
  static VMObject* NewObject();
  static VMObject* NewString(int size);
  static VMObject* NewString(const char* text);
  static VMObject* NewTable(VMObject* parent);
  static VMObject* NewIterator();
  // code: words big-endian in memory, as a compiled image holds them.
  static VMObject* NewFunction(u32 name, int params, const int* code, int words, int script);
  static VMObject* NewFunction(u32 name, int nargs, Native native, void* userdata);

  // Objects named by a register of a running call (its frame, the arguments it is
  // building) stay alive until the calls return: losing their last lock then makes
  // them temporaries, and a collection while calls run keeps them.
  static void LockObject(VMObject* obj);
  static void UnlockObject(VMObject* obj);
  static void DeleteObject(VMObject* obj);
  static void CollectGarbage();

  static int ObjectIndex(const VMObject* obj) { return obj->index; }
  // The object a string, table, function or iterator value names, or null (other
  // types, or an object that no longer is of that type).
  static VMObject* GetObject(const VarType* v);
  // The text of a string value, or null.
  static const char* GetString(const VarType* v);
  // The table of a table value, or null.
  static VMObject* GetTable(const VarType* v);
  // The function of a function value, or null.
  static VMObject* GetFunction(const VarType* v);
  static float GetNumber(const VarType* v);

  // ---- Globals -------------------------------------------------------------------------

  typedef void (*VarCallback)(int key, VarType* value, void* userdata);
  static void SetVar(u32 name, const VarType* value);
  static VarType* GetVar(u32 name);
  static void SetVarFunction(u32 name, VMObject* fn);
  static void VarCall(VarCallback callback, void* userdata);
  static void FlushVars(int script, int functionsOnly);

  // ---- Tables ----------------------------------------------------------------------------

  static VarType* GetTableVar(const VMObject* table, u32 key);
  static void SetTableVar(VMObject* table, u32 key, const VarType* value);
  static void SetTableUserdata(VMObject* table, u32 key, void* value);
  static void TableCall(VMObject* table, VarCallback callback, void* userdata);
  // The engine object a table belongs to, as a guest address (0: none). Only engine
  // code sets it; scripts cannot reach it, so it vouches for a table's
  // "_nomvexobject" field.
  static void SetTableOwner(VMObject* table, u32 owner);
  static u32 GetTableOwner(const VMObject* table);
  static u32 MakeTableKey(const VarType* value);
  static void TableGetNext(int iteratorSlot, int valueSlot);

  // ---- Frame and value helpers ----------------------------------------------------------

  static void SetNil(int n) { SetNil(&mpStack[n]); }
  static void SetBool(int n, int b) { SetBool(&mpStack[n], b); }
  static void SetNumber(int n, float f) { SetNumber(&mpStack[n], f); }
  static void SetString(int n, VMObject* s) { SetObject(&mpStack[n], s); }
  static int GetAsBool(int n) { return Truth(&mpStack[n]); }

  // Writes a whole value as one 8-byte store (a value written in two halves and read
  // back whole stalls the processor).
  static void Put(VarType* v, s16 type, u32 payload) {
    const u64 bits = (u64)(u16)type | (u64)payload << 32;
    __builtin_memcpy(v, &bits, 8);
  }
  static void SetNil(VarType* v) { Put(v, TYPE_NIL, 0); }
  static void SetBool(VarType* v, int b) { Put(v, TYPE_BOOLEAN, (u32)b); }
  static void SetNumber(VarType* v, float f) { Put(v, TYPE_NUMBER, FloatBits(f)); }
  static void SetUserdata(VarType* v, u32 value) { Put(v, TYPE_USERDATA, value); }
  // A string, table, function or iterator value naming obj (nil for null).
  static void SetObject(VarType* v, VMObject* obj);
  static bool IsVMObject(const VarType* v) { return v->type == TYPE_STRING || v->type == TYPE_TABLE; }
  static void DecreaseObjectRef(const VarType* v);
  // Truth: nil is false, a boolean is its payload, anything else is true.
  static int Truth(const VarType* v) { return v->type == TYPE_BOOLEAN ? (int)v->payload : v->type != TYPE_NIL; }

  static constexpr VarType MakeValue(s16 type, u32 payload) { return VarType{type, 0, payload}; }
  static u32 FloatBits(float f) { return __builtin_bit_cast(u32, f); }
  static float BitsFloat(u32 u) { return __builtin_bit_cast(float, u); }

  // Results of natives, on an absolute slot; nothing when the slot is -1.
  static void ReturnNil(int slot);
  static void ReturnNumber(int slot, float value);
  static void ReturnBool(int slot, int value);
  static void ReturnValue(int slot, const VarType& value);

  // ---- Calls -----------------------------------------------------------------------------

  static void Call(VMObject* fn, int base, int nargs, int result);
  static void Call(u32 name, int base, int nargs, int result);
  static void RunCode(const int* code, int result);
  static void* GetCurrentFunctionUserdata();

  // For tests: with false, what is made from then on takes none of the machine's
  // shortcuts, so the shortcuts can be checked against it: functions run every
  // instruction on its own through its general path, without remembering where fields
  // were found; tables find every field through the shared index; every `..` makes its
  // own string. What scripts compute is the same either way. On by default.
  static void SetFastPaths(bool on);

  // A bound on the work of script code, for running untrusted code in tests: every
  // call and every jump taken uses one step. Once the steps run out, the code stops
  // (each running function returns nil) and further calls are refused, until the
  // next SetStepBudget. A negative count means no bound (the default).
  static void SetStepBudget(s64 steps);
  static bool StepBudgetExhausted();

  // The error report of the whole script system: the message is formatted into
  // macErrorBuffer and written to the console, followed by where the running code
  // stands (script, function, line when known, the native it called); execution goes on.
  static void Error(const char* format, ...) OS_PRINTF_LIKE(1, 2);
  // Where the running code stands, as Error adds it to its line (" (script 's', function 'f',
  // line n, calling 'c')"; empty outside script code).
  static void CodePlace(char* out, size_t size);
  // Prints the counts of error lines held back as repeats and forgets every line (the VM's
  // creation and destruction do it).
  static void ForgetRepeatedErrors();
  // Notes the text of a script or function name, so error reports can name it.
  static void NoteName(u32 crc, const char* text);
  // Calls fn with each name a script function holds as a constant, in code order: its
  // 'quoted' names and the CRC-32 of its "texts" (none for null, a native or code that failed
  // its check).
  static void ForEachName(const VMObject* function, void (*fn)(u32 name, void* user), void* user);
  // Calls fn with each constant a script function of two or more parameters tests its second
  // against (msg == 'x', 'x' ~= msg): an event function's message is its second parameter, and
  // these are the messages it tells apart.
  static void ForEachMessageTest(const VMObject* function, void (*fn)(u32 name, void* user), void* user);
  static void PrintStats() {}
  static void ResetStats() {}

 private:
  static void Execute(VMObject* fn, int result);
  static void CallFunction(VMObject* fn, int base, int nargs, int result);
  __attribute__((noinline)) static void CallChecked(VMObject* fn, int base, int nargs, int result);
  static void EnterFrame(VMObject* fn, int newBase, int regHigh);
  static void LeaveFrame(int oldBase);
  static bool RefuseCall(VMObject* fn, int base, int nargs, int result, int* absResult);
  static void Hold(VMObject* obj);
  static void Unlist(VMObject* obj);
  static void Release(VMObject* obj);
  static void FreeObject(VMObject* obj);
  // Frees a string's text whose block is steps * 16 bytes (0: of another size).
  static void FreeText(char* text, u32 steps);
  static void FreeTable(VMObject* table);
  static VarType* StoreField(VMObject* table, u32 key, const VarType* value, u32* place);
  static u16 NewEntry(TableBlock* tb, u32 table, u32 key, const VarType* value);
  static bool EntryPoolFull();
  static VMObject* MakeConcat(const VarType* a, const VarType* b);
  static void Step(VMObject* it, VarType* iterReg, VarType* valueReg);
};

// The lookups of values run everywhere values are read: inline.
inline VM::VMObject* VM::GetObject(const VarType* v) {
  static constexpr u8 kKindOf[8] = {KIND_FREE,  KIND_FREE,     KIND_FREE, KIND_STRING,
                                    KIND_TABLE, KIND_FUNCTION, KIND_FREE, KIND_ITERATOR};
  if ((u16)v->type >= 8 || v->payload >= (u32)kNumObjects) return nullptr;
  const u8 want = kKindOf[v->type];
  if (want == KIND_FREE) return nullptr;
  VMObject* o = &maObjects[v->payload];
  const u8 k = o->kind;
  if (k == want || (want == KIND_STRING && k == KIND_CONST_STRING)) return o;
  return nullptr;
}

inline const char* VM::GetString(const VarType* v) {
  if (v->type != TYPE_STRING || v->payload >= (u32)kNumObjects) return nullptr;
  const VMObject* o = &maObjects[v->payload];
  if (o->kind != KIND_STRING && o->kind != KIND_CONST_STRING) return nullptr;
  return o->text ? o->text : "";
}

inline VM::VMObject* VM::GetTable(const VarType* v) {
  if (v->type != TYPE_TABLE || v->payload >= (u32)kNumObjects) return nullptr;
  VMObject* o = &maObjects[v->payload];
  return o->kind == KIND_TABLE ? o : nullptr;
}

inline VM::VMObject* VM::GetFunction(const VarType* v) {
  if (v->type != TYPE_FUNCTION || v->payload >= (u32)kNumObjects) return nullptr;
  VMObject* o = &maObjects[v->payload];
  return o->kind == KIND_FUNCTION ? o : nullptr;
}

inline void VM::SetObject(VarType* v, VMObject* o) {
  static constexpr s16 kTypeOf[5] = {TYPE_STRING, TYPE_STRING, TYPE_TABLE, TYPE_ITERATOR, TYPE_FUNCTION};
  if (!o || o->kind > KIND_FUNCTION) {
    SetNil(v);
    return;
  }
  *v = MakeValue(kTypeOf[o->kind], (u32)ObjectIndex(o));
}

inline float VM::GetNumber(const VarType* v) { return BitsFloat(v->payload); }

// The results of natives, which every native call writes: inline.
inline void VM::ReturnNil(int slot) {
  if ((u32)slot < (u32)kStackSize) SetNil(&maFullStack[slot]);
}

inline void VM::ReturnNumber(int slot, float value) {
  if ((u32)slot < (u32)kStackSize) SetNumber(&maFullStack[slot], value);
}

inline void VM::ReturnBool(int slot, int value) {
  if ((u32)slot < (u32)kStackSize) SetBool(&maFullStack[slot], value);
}

inline void VM::ReturnValue(int slot, const VarType& value) {
  if ((u32)slot < (u32)kStackSize) maFullStack[slot] = value;
}

inline u32 VM::GetTableOwner(const VMObject* table) {
  return table && table->kind == KIND_TABLE ? table->table->chains->owner : 0;
}
