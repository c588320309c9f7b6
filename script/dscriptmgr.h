// The script manager: the engine's front door to the scripting language. It makes and
// ends the virtual machine, loads script files (compiled images or source text),
// binds natives and class methods, calls script functions now or at the next update,
// runs script timers and keeps the millisecond clock of game time. It also converts
// script tables to and from saved buffers and position records.
//
// NomvexObject is the base through which an engine object becomes visible to scripts:
// it owns one script table whose parent is its class table (the bound methods) and
// whose "_nomvexobject" field holds the object's address, cleared when the object dies.
//
// Main thread only.
#pragma once
#include <cstddef>

#include "core/bigendian.h"
#include "core/compiledform.h"
#include "core/qornmath.h"
#include "core/types.h"
#include "script/vm.h"

struct Queue;
struct DynArray;

// ---- Stored forms ------------------------------------------------------------------------

// A compiled script image: this header, then `count` function blocks back to back, each
// a ScriptImageFunction followed by its `words` code words. Big-endian throughout.
struct ScriptImageHeader {
  be_u32 magic;  // 0x1BADBABE
  be_u32 count;
};
struct ScriptImageFunction {
  be_u32 name;    // Str_Crc32 of the function's name
  be_u32 params;  // declared parameters
  be_u32 words;   // code words that follow
};
static_assert(sizeof(ScriptImageHeader) == 8 && sizeof(ScriptImageFunction) == 12);

// One field of a saved script table.
struct SavedTableRecord {
  be_u32 key;
  u8 kind;  // 0 boolean, 1 number, 0xFF end of the table
  u8 pad[3];
  be_u32 payload;  // the boolean, or the number's float bits
};
static_assert(sizeof(SavedTableRecord) == 12 && offsetof(SavedTableRecord, kind) == 4 &&
              offsetof(SavedTableRecord, payload) == 8);

// ---- Engine objects in scripts ---------------------------------------------------------

class NomvexObject {
 public:
  // The script type of the base class.
  static constexpr int kTypeCrc = (int)0xE35E00DF;
  // Str_Crc32("_nomvexobject"): the field that holds the object's address.
  static const u32 kObjectField;

  NomvexObject();
  virtual ~NomvexObject();
  NomvexObject(const NomvexObject&) = delete;
  NomvexObject& operator=(const NomvexObject&) = delete;

  // Fills a freshly made script table; subclasses add their fields and call the base.
  virtual void InitNomvexFields(VM::VMObject* table);
  // Whether the object is of the script type with that CRC (its own or a base's).
  virtual int IsNomvexType(int typeCrc);
  // The class table that becomes the parent of the script table (null: none).
  virtual VM::VMObject* GetNomvexClass();

  // The script table, made (and locked by the object) on the first call; null when
  // the machine has no table left.
  VM::VMObject* GetNomvexTable();
  // Marks the table as belonging to no object and lets go of it.
  void ClrNomvexTable();
  // Calls the function later (from the delayed-call queue) with the object's script table
  // as its one argument; nothing without a function, a machine or a table.
  void CallLaterWithTable(VM::VMObject* function);
  // Shows the object to scripts again / hides it, keeping its table.
  void NomvexActivate();
  void NomvexDeactivate();

  // Whether the value is a table whose object is alive (false for nil and non-tables).
  static int IsCreated(const VM::VarType* value);
  // The live engine object behind a script table, or null. A non-zero typeCrc must
  // name a script type of the object; a mismatch is reported and gives null.
  static NomvexObject* GetThis(const VM::VarType* value, int typeCrc);
  // The same for argument 0 of the running native.
  static NomvexObject* GetThis(int typeCrc);

  // Natives "iscreated", "istable" and "isuserdata".
  static void DIsCreated(int nargs, int result);
  static void DIsTable(int nargs, int result);
  static void DIsUserdata(int nargs, int result);

 protected:
  VM::VMObject* mpNomvexTable;

 private:
  void SetObjectField(bool alive);
  u32 mnNomvexGeneration;  // the machine the table belongs to
};

// The one class table of a script-visible class: made on first use as a table
// without parent, locked for good and filled by the class; Destroy lets it go.
class NomvexClassTable {
 public:
  typedef void (*Fill)(VM::VMObject* table);
  VM::VMObject* Get(Fill fill);
  void Destroy();
  // Whether the table is made (and not let go).
  bool IsMade() const { return mpTable != nullptr; }

 private:
  VM::VMObject* mpTable = nullptr;
  u32 mnGeneration = 0;
};

// ---- Script timers ---------------------------------------------------------------------

// A script function called every period seconds of game time, made by "createtimer".
class TimerFunction : public NomvexObject {
 public:
  static constexpr int kTypeCrc = 0x1D953005;

  TimerFunction(VM::VMObject* function, float period, int loops);
  ~TimerFunction() override;
  int IsNomvexType(int typeCrc) override;
  VM::VMObject* GetNomvexClass() override;

  static void DestroyNomvexClass();
  // Method "destroy": the timer ends at the next update.
  static void DDestroy(int nargs, int result);

  f32 mPeriod;
  f32 mElapsed;
  s32 mLoops;  // 0 or less: endless
  s32 mFinished;
  VM::VMObject* mpFunction;  // locked for the timer's life
};

// ---- The manager -----------------------------------------------------------------------

class DScriptMgr {
 public:
  static constexpr u32 kImageMagic = kCompiledFormMagic;
  static constexpr int kMaxDelayedCalls = 100;
  static constexpr int kMaxDelayedArgs = 10;

  // One queued call. Object arguments and the function are locked while queued.
  struct DelayCall {
    s32 nargs;
    VM::VarType args[kMaxDelayedArgs];
    VM::VMObject* function;
  };

  static Queue* mpDelayedCallQueue;
  static DynArray* mpTimerFuncs;  // TimerFunction pointers
  static u32 mvTimestamp;         // milliseconds of game time since creation
  // Counts every change of the scripts' functions (a manager made or gone, a script loaded or
  // unloaded): what is gathered from the functions holds while it stays the same.
  static u32 mvScriptChanges;
  static char* mpSaveBuffer;
  static s32 mvSaveBufferSize;
  static s32 mvSavePos;

  static void Create();
  static void Destroy();
  static bool IsCreated() { return mpDelayedCallQueue != nullptr; }
  // Clock, timers, then every queued call (calls queued meanwhile included).
  static void Update(float dt);

  // A compiled image (first word 0x1BADBABE) or source text. Every function it holds
  // becomes a global; 1 on success, 0 (nothing defined) for a bad image or a script
  // that does not compile.
  static int LoadScript(const char* data, int size, const char* name);
  static void UnloadScript(const char* name, int functionsOnly);
  // Drops every queued call and every timer.
  static void Flush();

  // A native in the global of that name / in a class table under its method name.
  static VM::VMObject* AddFunction(const char* name, int nargs, VM::Native native, void* userdata);
  static VM::VMObject* AddClassFunction(VM::VMObject* table, const char* method, const char* fullName, int nargs,
                                        VM::Native native, void* userdata);

  // Calls with the arguments in the current frame's slots 0 to nargs - 1; result is a
  // register of the current frame or -1.
  static void Call(u32 name, int nargs, int result);
  static void Call(VM::VMObject* function, int nargs, int result);
  // Calls now with the given arguments, placed past those of a running native (natives
  // may call in here); a script error line and no call when the value stack has no room.
  static void CallWithArgs(u32 name, const VM::VarType* args, int nargs);
  static void CallWithArgs(VM::VMObject* function, const VM::VarType* args, int nargs);
  // Queues a call with the current frame's slots first to first + nargs - 1 (at most
  // 10); 1 when queued, 0 when refused (reported).
  static int DelayedCall(VM::VMObject* function, int nargs, int first);
  static int DelayedCall(u32 name, int nargs, int first);
  static void ExecuteDelayedCalls();

  // Saved tables: 12-byte big-endian records {key, kind (0 boolean, 1 number), three
  // zero bytes, payload} of the table's own boolean and number fields in field order,
  // closed by an end record {0, 0xFF, 0, 0, 0, 0}. SaveTable returns the bytes written.
  static constexpr u8 kSavedBoolean = 0;
  static constexpr u8 kSavedNumber = 1;
  static constexpr u8 kSavedEnd = 0xFF;
  static constexpr int kSavedRecordSize = 12;
  static int SaveTable(VM::VMObject* table, char* buffer, int size);
  // A new table (a temporary) of the records in the first size bytes; null when the
  // machine has no table left.
  static VM::VMObject* LoadTable(const char* buffer, int size);

  // Position records: fields x, y, z and angle (degrees in the table, radians out).
  static VM::VMObject* PosAngle2Table(const V_t* pos, float angle);
  static void Table2PosAngle(const VM::VMObject* table, V_t* pos, float* angle);
  static void PrintStats() {}

  // Built-in natives.
  static void DPrint(int nargs, int result);
  static void DRandom(int nargs, int result);
  static void DIRandom(int nargs, int result);
  static void DTimestamp(int nargs, int result);
  static void DCrc32(int nargs, int result);
  static void DVDist(int nargs, int result);
  static void DMod(int nargs, int result);
  static void DFMod(int nargs, int result);
  static void DCreateTimer(int nargs, int result);
  static void DPrintStats(int nargs, int result);
  static void DResetStats(int nargs, int result);
  static void DPrintAllVars(int nargs, int result);

 private:
  static int QueueCall(VM::VMObject* function, int nargs, const VM::VarType* args);
  static void RunDelayedCall(DelayCall& call);
  static void ReleaseDelayedCall(DelayCall& call);
  static void DeleteTimers();
  static int DefineImage(const u8* data, int size, u32 script, const char* name);
  static int CompileSource(const char* data, int size, u32 script, const char* name);
};
