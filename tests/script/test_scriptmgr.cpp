// The script manager: timers, the clock, delayed calls, compiled images, saved tables,
// position records and the built-in natives.
#include <climits>
#include <cstring>

#include "core/dynarray.h"
#include "core/qornheap.h"
#include "core/qornqueue.h"
#include "core/qornrand.h"
#include "resources/db_fix.h"
#include "tests/script/scriptmgrtestutil.h"
#include "tools/scriptimage.h"

namespace {

// Natives that record their calls.
std::vector<std::string> gCalls;
void DNote(int nargs, int) {
  std::string s = "note";
  for (int i = 0; i < nargs; ++i) {
    const char* text = VM::GetString(&VM::mpStack[i]);
    s += " " + (text ? std::string(text) : std::to_string((int)VM::GetNumber(&VM::mpStack[i])));
  }
  gCalls.push_back(s);
}
// Queues "note" with its own argument plus one, so a chain runs inside one update.
void DChain(int nargs, int) {
  const float n = nargs > 0 ? VM::GetNumber(&VM::mpStack[0]) : 0.0f;
  gCalls.push_back("chain " + std::to_string((int)n));
  if (n >= 3) return;
  VM::SetNumber(VM::mnSafeStackIndex, n + 1);
  DScriptMgr::DelayedCall(Str_Crc32("chain"), 1, VM::mnSafeStackIndex);
}

class ScriptMgr : public ScriptMgrTest {
 protected:
  void SetUp() override {
    ScriptMgrTest::SetUp();
    gCalls.clear();
    DScriptMgr::AddFunction("note", -1, &DNote, nullptr);
    DScriptMgr::AddFunction("chain", 1, &DChain, nullptr);
  }
  static VM::VMObject* Fn(const char* name) { return VM::GetFunction(Global(name)); }
  static int Timers() { return DynArray_NumElements(DScriptMgr::mpTimerFuncs); }
};

TEST_F(ScriptMgr, TimerFiresOnItsPeriodAndEndsAfterItsLoops) {
  // createtimer(note, 1.0, 2) updated with 0.6 each frame: fires in updates 2 and 4.
  const VM::VarType table = CallGlobal("createtimer", {*Global("note"), Num(1.0f), Num(2)});
  ASSERT_EQ(table.type, VM::TYPE_TABLE);
  std::vector<int> fired, alive;
  for (int update = 1; update <= 5; ++update) {
    const size_t before = gCalls.size();
    DScriptMgr::Update(0.6f);
    if (gCalls.size() > before) fired.push_back(update);
    alive.push_back(Timers());
  }
  EXPECT_EQ(fired, (std::vector<int>{2, 4}));
  EXPECT_EQ(alive, (std::vector<int>{1, 1, 1, 0, 0}));
  // The timer's table outlives it and reads as gone.
  VM::VarType t = table;
  EXPECT_FALSE(NomvexObject::IsCreated(&t));
}

TEST_F(ScriptMgr, EndlessTimerStopsAfterItsDestroyMethod) {
  const VM::VarType table = CallGlobal("createtimer", {*Global("note"), Num(0.5f), Num(0)});
  ASSERT_EQ(table.type, VM::TYPE_TABLE);
  for (int i = 0; i < 10; ++i) DScriptMgr::Update(0.6f);
  EXPECT_EQ(gCalls.size(), 10u);
  EXPECT_EQ(Timers(), 1);

  // table:destroy(): the method lives in the timer class, found through the parent.
  VM::VMObject* t = VM::GetTable(&table);
  ASSERT_NE(t->parent, nullptr);
  VM::VMObject* destroy = VM::GetFunction(VM::GetTableVar(t, Str_Crc32("destroy")));
  ASSERT_NE(destroy, nullptr);
  EXPECT_EQ(destroy->func->name, Str_Crc32("timer_destroy"));
  EXPECT_EQ(VM::GetTableVar(t->parent, Str_Crc32("destroy"))->payload, (u32)VM::ObjectIndex(destroy));
  VM::mpStack[0] = table;
  DScriptMgr::Call(destroy, 1, -1);
  EXPECT_EQ(Timers(), 1);
  DScriptMgr::Update(0.6f);
  EXPECT_EQ(Timers(), 0);
  EXPECT_EQ(gCalls.size(), 10u);

  // Wrong arguments are reported and make no timer.
  const VM::VarType r = CallGlobal("createtimer", {Num(1), Num(1), Num(1)});
  EXPECT_EQ(r.payload, kUntouched);
  EXPECT_TRUE(console.Contains("syntax is createtimer(function, period, loopcount)"));
  EXPECT_EQ(Timers(), 0);
}

TEST_F(ScriptMgr, TimestampCountsWholeMilliseconds) {
  for (int i = 0; i < 3; ++i) DScriptMgr::Update(0.0166f);
  EXPECT_EQ(DScriptMgr::mvTimestamp, 48u);
  EXPECT_FLOAT_EQ(Number(CallGlobal("timestamp")), 0.048f);
  DScriptMgr::Update(0.0f);
  DScriptMgr::Update(-1.0f);  // a step back in time is taken as none
  EXPECT_EQ(DScriptMgr::mvTimestamp, 48u);
}

TEST_F(ScriptMgr, DelayedCallsRunAtTheNextUpdateInOrder) {
  // Arguments are taken from the frame when queued; an owned string survives a
  // collection while queued and is released once the call ran.
  VM::mpStack[3] = Str("a");
  VM::mpStack[4] = Num(2);
  const u32 text = VM::mpStack[3].payload;
  EXPECT_EQ(DScriptMgr::DelayedCall(Fn("note"), 2, 3), 1);
  VM::mpStack[5] = Num(1);
  EXPECT_EQ(DScriptMgr::DelayedCall(Str_Crc32("chain"), 1, 5), 1);
  VM::CollectGarbage();
  EXPECT_EQ(VM::maObjects[text].kind, VM::KIND_STRING);
  EXPECT_TRUE(gCalls.empty());

  DScriptMgr::Update(0.0f);
  // The chain queues itself inside its own delayed call: all of it runs now.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"note a 2", "chain 1", "chain 2", "chain 3"}));
  EXPECT_EQ(VM::maObjects[text].kind, VM::KIND_FREE);
  EXPECT_EQ(DScriptMgr::mpDelayedCallQueue->count, 0);

  // By a name that holds no function: reported, nothing queued.
  VM::VarType five = Num(5);
  VM::SetVar(Str_Crc32("five"), &five);
  EXPECT_EQ(DScriptMgr::DelayedCall(Str_Crc32("five"), 0, 0), 0);
  EXPECT_TRUE(console.Contains("DScriptMgr::DelayedCall - Error, function '"));
  EXPECT_EQ(DScriptMgr::mpDelayedCallQueue->count, 0);
}

TEST_F(ScriptMgr, DelayedCallsBeyondTheLimitsAreRefused) {
  VM::VMObject* note = Fn("note");
  for (int i = 0; i < DScriptMgr::kMaxDelayedCalls; ++i) {
    VM::mpStack[0] = Num((float)i);
    ASSERT_EQ(DScriptMgr::DelayedCall(note, 1, 0), 1);
  }
  // The 101st: refused with a console line, and it takes no lock.
  VM::mpStack[0] = Str("late");
  const u32 late = VM::mpStack[0].payload;
  EXPECT_EQ(DScriptMgr::DelayedCall(note, 1, 0), 0);
  EXPECT_TRUE(console.Contains("all 100 queued calls are taken"));
  EXPECT_EQ(VM::maObjects[late].locks, 0);
  // More than ten arguments.
  EXPECT_EQ(DScriptMgr::DelayedCall(note, 11, 0), 0);
  EXPECT_TRUE(console.Contains("11 arguments (at most 10)"));

  DScriptMgr::Update(0.0f);
  ASSERT_EQ(gCalls.size(), 100u);
  EXPECT_EQ(gCalls.front(), "note 0");
  EXPECT_EQ(gCalls.back(), "note 99");

  // Flush drops queued calls and releases what they held.
  VM::mpStack[0] = Str("dropped");
  const u32 dropped = VM::mpStack[0].payload;
  DScriptMgr::DelayedCall(note, 1, 0);
  EXPECT_EQ(VM::maObjects[dropped].locks, 1);
  DScriptMgr::Flush();
  EXPECT_EQ(VM::maObjects[dropped].kind, VM::KIND_FREE);
  DScriptMgr::Update(0.0f);
  EXPECT_EQ(gCalls.size(), 100u);
}

TEST_F(ScriptMgr, CompiledImageDefinesAndReplacesGlobals) {
  const std::vector<char> image = Image({{"f", 0, {0x00000021}}});  // f: RETURN
  ASSERT_EQ(Load(image), 1);
  VM::VMObject* first = Fn("f");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->func->script, Str_Crc32("test.ds"));
  EXPECT_EQ(CallGlobal("f").type, VM::TYPE_NIL);

  ASSERT_EQ(Load(image), 1);
  VM::VMObject* second = Fn("f");
  EXPECT_NE(second, nullptr);
  EXPECT_EQ(first->kind, VM::KIND_FREE);  // the replaced function lost its only lock
  EXPECT_EQ(CallGlobal("f").type, VM::TYPE_NIL);

  // Two functions, one calling the other; unloading the script clears both.
  WordAsm g;
  g.GetGlobal(0, "h").Call(0, 1, 0, 0).RetVal(0);
  WordAsm h;
  h.LoadNum(0, 42).RetVal(0);
  std::vector<u32> gw, hw;
  for (int w : g.Code()) gw.push_back(__builtin_bswap32((u32)w));
  for (int w : h.Code()) hw.push_back(__builtin_bswap32((u32)w));
  ASSERT_EQ(Load(Image({{"g", 0, gw}, {"h", 0, hw}}), "two.ds"), 1);
  EXPECT_EQ(Number(CallGlobal("g")), 42.0f);
  DScriptMgr::UnloadScript("two.ds", 0);
  EXPECT_EQ(Global("g")->type, VM::TYPE_NIL);
  EXPECT_EQ(Global("h")->type, VM::TYPE_NIL);
  EXPECT_EQ(Global("f")->type, VM::TYPE_FUNCTION);
}

TEST_F(ScriptMgr, DataBaseHandsScriptFilesToTheManager) {
  const std::vector<char> image = Image({{"fromdisc", 0, {0x00000021}}});
  DBFileQEntry entry{};
  std::strcpy(entry.name, "data/common.ds");
  entry.length = (u32)image.size();
  entry.buffer = _Mem_Alloc(entry.length);  // the handler frees it
  ASSERT_NE(entry.buffer, nullptr);
  std::memcpy(entry.buffer, image.data(), image.size());
  Dataset_ExtensionCB_ds(&entry, ".ds", nullptr);
  VM::VMObject* fn = Fn("fromdisc");
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn->func->script, Str_Crc32("data/common.ds"));
  // Once the manager is gone, the data base has nowhere to send scripts.
  DScriptMgr::Destroy();
  EXPECT_EQ(DBFix_Loaders.loadScript, nullptr);
  DScriptMgr::Create();
}

TEST_F(ScriptMgr, BadCompiledImagesDefineNothing) {
  const u32 kReturn = VM::RETURN;
  const u32 kJmpFar = VM::MakeWordX(VM::JMP, 5);
  const u32 kBigRegister = VM::MakeWordX(VM::LOADNIL, 300);
  const u32 kNegRegister = VM::MakeWordX(VM::LOADNIL, -1);
  const u32 kHalfLoadNum = VM::MakeWordX(VM::LOADNUM, 0);
  struct Case {
    const char* what;
    std::vector<char> bytes;
  };
  std::vector<Case> cases;
  auto good = Image({{"ok", 0, {kReturn}}});
  cases.push_back({"header only in part", std::vector<char>(good.begin(), good.begin() + 6)});
  cases.push_back({"code cut short", std::vector<char>(good.begin(), good.end() - 2)});
  auto many = good;
  be_store<u32>(&many[4], 0x40000000);  // a count that no size can hold
  cases.push_back({"huge count", many});
  auto longCode = good;
  be_store<u32>(&longCode[16], 0xFFFFFFFF);  // word count past the end
  cases.push_back({"huge word count", longCode});
  cases.push_back({"jump outside", Image({{"ok", 0, {kReturn}}, {"bad", 0, {kJmpFar, kReturn}}})});
  cases.push_back({"register past the stack", Image({{"ok", 0, {kReturn}}, {"bad", 0, {kBigRegister}}})});
  cases.push_back({"negative register", Image({{"ok", 0, {kReturn}}, {"bad", 0, {kNegRegister}}})});
  cases.push_back({"operand missing", Image({{"ok", 0, {kReturn}}, {"bad", 0, {kHalfLoadNum}}})});
  const int freeBefore = VM::mnFreeObjects;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    console.Clear();
    // An exact-size heap copy, so a read past the end is caught.
    std::vector<char> exact(c.bytes);
    EXPECT_EQ(Load(exact), 0);
    EXPECT_TRUE(console.Contains("compiled script 'test.ds' refused"));
    EXPECT_EQ(Global("ok"), nullptr);
    EXPECT_EQ(Global("bad"), nullptr);
    EXPECT_EQ(VM::mnFreeObjects, freeBefore);
  }
}

TEST_F(ScriptMgr, SavedTableKeepsBooleansAndNumbers) {
  VM::VMObject* t = VM::NewTable(nullptr);
  VM::LockObject(t);
  const VM::VarType n = Num(2.5f), b = Bool(1), s = Str("text");
  VM::SetTableVar(t, Str_Crc32("n"), &n);
  VM::SetTableVar(t, Str_Crc32("b"), &b);
  VM::SetTableVar(t, Str_Crc32("s"), &s);

  std::vector<char> buffer(64, (char)0xAA);
  const int used = DScriptMgr::SaveTable(t, buffer.data(), (int)buffer.size());
  EXPECT_EQ(used, 36);  // two records and the end record
  // Records in field order (bucket by bucket), big-endian, padding zeroed.
  std::vector<u8> bytes(buffer.begin(), buffer.begin() + used);
  const u32 k1 = be_load<u32>(&bytes[0]), k2 = be_load<u32>(&bytes[12]);
  EXPECT_EQ(k1 % 17 <= k2 % 17, true);
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(bytes[r * 12 + 5], 0);
    EXPECT_EQ(bytes[r * 12 + 6], 0);
    EXPECT_EQ(bytes[r * 12 + 7], 0);
  }
  const int nAt = k1 == Str_Crc32("n") ? 0 : 12;
  EXPECT_EQ(bytes[nAt + 4], DScriptMgr::kSavedNumber);
  EXPECT_EQ(be_load<u32>(&bytes[nAt + 8]), VM::FloatBits(2.5f));
  EXPECT_EQ(be_load<u32>(&bytes[24]), 0u);
  EXPECT_EQ(bytes[28], DScriptMgr::kSavedEnd);
  EXPECT_EQ((u8)buffer[36], 0xAA);

  VM::VMObject* back = DScriptMgr::LoadTable(buffer.data(), used);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->parent, nullptr);
  EXPECT_EQ(back->locks, 0);  // a temporary
  EXPECT_EQ(Number(Field(back, "n")), 2.5f);
  EXPECT_EQ(Field(back, "b").type, VM::TYPE_BOOLEAN);
  EXPECT_EQ(Field(back, "b").payload, 1u);
  EXPECT_EQ(Field(back, "s").type, VM::TYPE_NIL);
  EXPECT_FALSE(console.Contains("LoadTable"));
}

TEST_F(ScriptMgr, SavedTableWithKeyZeroKeepsEveryField) {
  // t[0] and t[""] both use key 0; t[0] lands in bucket 0 and is saved first.
  VM::VMObject* t = VM::NewTable(nullptr);
  VM::LockObject(t);
  for (u32 key : {0u, 17u, 34u, Str_Crc32("x")}) {
    const VM::VarType v = Num((float)key);
    VM::SetTableVar(t, key, &v);
  }
  char buffer[128];
  const int used = DScriptMgr::SaveTable(t, buffer, sizeof buffer);
  EXPECT_EQ(used, 5 * 12);
  VM::VMObject* back = DScriptMgr::LoadTable(buffer, used);
  int fields = 0;
  VM::TableCall(
      back, [](int, VM::VarType*, void* n) { ++*static_cast<int*>(n); }, &fields);
  EXPECT_EQ(fields, 4);
  for (u32 key : {0u, 17u, 34u, Str_Crc32("x")})
    EXPECT_EQ(VM::GetTableVar(back, key)->payload, VM::FloatBits((float)key));
}

TEST_F(ScriptMgr, SavedTableLimitsAreKept) {
  VM::VMObject* t = VM::NewTable(nullptr);
  VM::LockObject(t);
  for (u32 key = 1; key <= 5; ++key) {
    const VM::VarType v = Num((float)key);
    VM::SetTableVar(t, key, &v);
  }
  // A buffer with room for two records and the end keeps two fields.
  char small[40];
  EXPECT_EQ(DScriptMgr::SaveTable(t, small, sizeof small), 36);
  int fields = 0;
  VM::TableCall(
      DScriptMgr::LoadTable(small, 36), [](int, VM::VarType*, void* n) { ++*static_cast<int*>(n); }, &fields);
  EXPECT_EQ(fields, 2);

  // Loading reads only the bytes it is given: whole records of a cut buffer, and a
  // note that the end is missing.
  char full[128];
  const int used = DScriptMgr::SaveTable(t, full, sizeof full);
  ASSERT_EQ(used, 72);
  std::vector<char> cut(full, full + 30);  // exact size: a read past it is caught
  console.Clear();
  VM::VMObject* part = DScriptMgr::LoadTable(cut.data(), (int)cut.size());
  fields = 0;
  VM::TableCall(
      part, [](int, VM::VarType*, void* n) { ++*static_cast<int*>(n); }, &fields);
  EXPECT_EQ(fields, 2);
  EXPECT_TRUE(console.Contains("no end within its 30 bytes"));

  // An unknown kind is skipped, the rest is read.
  full[4] = 7;
  console.Clear();
  VM::VMObject* skipped = DScriptMgr::LoadTable(full, used);
  fields = 0;
  VM::TableCall(
      skipped, [](int, VM::VarType*, void* n) { ++*static_cast<int*>(n); }, &fields);
  EXPECT_EQ(fields, 4);
  EXPECT_TRUE(console.Contains("unknown kind 7"));
}

TEST_F(ScriptMgr, PositionRecords) {
  const V_t pos = {1.0f, 2.0f, 3.0f};
  VM::VMObject* t = DScriptMgr::PosAngle2Table(&pos, 90.0f);
  EXPECT_EQ(VM::GetTableVar(t, 0x8CDC1683)->payload, VM::FloatBits(1.0f));
  EXPECT_EQ(VM::GetTableVar(t, 0x00814509)->payload, VM::FloatBits(90.0f));
  V_t out;
  float angle = -1;
  DScriptMgr::Table2PosAngle(t, &out, &angle);
  EXPECT_EQ(out.x, 1.0f);
  EXPECT_EQ(out.y, 2.0f);
  EXPECT_EQ(out.z, 3.0f);
  EXPECT_EQ(angle, 1.5707964f);
  // No angle field: 0.
  VM::VMObject* bare = VM::NewTable(nullptr);
  const VM::VarType x = Num(4);
  VM::SetTableVar(bare, Str_Crc32("x"), &x);
  DScriptMgr::Table2PosAngle(bare, &out, &angle);
  EXPECT_EQ(angle, 0.0f);
  EXPECT_EQ(out.x, 4.0f);
  EXPECT_EQ(out.y, 0.0f);
  EXPECT_TRUE(console.Contains("lacks a number x, y or z"));
  // vdist of (1,2,3) and (4,6,3) is 5.
  const V_t other = {4.0f, 6.0f, 3.0f};
  EXPECT_EQ(Number(CallGlobal("vdist", {Obj(t), Obj(DScriptMgr::PosAngle2Table(&other, 0))})), 5.0f);
  EXPECT_EQ(CallGlobal("vdist", {Obj(t), Num(1)}).payload, kUntouched);
  EXPECT_TRUE(console.Contains("syntax is vdist(vector1, vector2)"));
}

TEST_F(ScriptMgr, ArithmeticNatives) {
  struct Case {
    const char* fn;
    float a, b;
    float expect;
    const char* error;  // null: none expected
  };
  const Case cases[] = {
      {"mod", -7, 3, -1, nullptr},
      {"mod", 7, -3, 1, nullptr},
      {"mod", 7.9f, 3.9f, 1, nullptr},  // truncated to 7 and 3
      {"mod", 5, 0, 0, "mod(5, 0) can't be computed"},
      {"mod", -2147483648.0f, -1, 0, "mod(-2147483648, -1) can't be computed"},
      {"mod", 1e20f, 7, (float)(INT_MAX % 7), nullptr},
      {"fmod", 7.5f, 2, 1.5f, nullptr},
      {"fmod", -7.5f, 2, -1.5f, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fn) + " " + std::to_string(c.a) + " " + std::to_string(c.b));
    console.Clear();
    EXPECT_EQ(Number(CallGlobal(c.fn, {Num(c.a), Num(c.b)})), c.expect);
    if (c.error)
      EXPECT_TRUE(console.Contains(c.error));
    else
      EXPECT_EQ(console.Text(), "");
  }
  // Not numbers: reported, and the payloads are still used.
  EXPECT_EQ(Number(CallGlobal("mod", {Bool(7), Num(3)})), 0.0f);
  EXPECT_TRUE(console.Contains("DScriptMgr::DMod, Error, syntax is mod(number, number)"));
  CallGlobal("fmod", {Nil()});
  EXPECT_TRUE(console.Contains("DScriptMgr::DFMod, Error, syntax is fmod(number, number)"));
}

TEST_F(ScriptMgr, RandomNatives) {
  QornRand_Seed(1234);
  for (int i = 0; i < 500; ++i) {
    const float r = Number(CallGlobal("random"));
    ASSERT_GE(r, 0.0f);
    ASSERT_LE(r, 1.0f);
    EXPECT_EQ(Number(CallGlobal("irandom", {Num(1)})), 1.0f);
    for (float n : {3.0f, 10.0f, 11.0f, 500.5f}) {
      const float v = Number(CallGlobal("irandom", {Num(n)}));
      ASSERT_EQ(v, (float)(int)v);
      ASSERT_GE(v, 1.0f);
      ASSERT_LE(v, (float)(int)n);
    }
  }
  // Errors leave the result as it was.
  EXPECT_EQ(CallGlobal("irandom", {Num(0)}).payload, kUntouched);
  EXPECT_TRUE(console.Contains("Parameter to irandom, must be a integer greater than 0"));
  EXPECT_EQ(CallGlobal("irandom", {Str("5")}).payload, kUntouched);
  EXPECT_TRUE(console.Contains("Syntax is irandom(max)"));
}

TEST_F(ScriptMgr, Crc32NativeHashesTheLowerCaseText) {
  const std::string longText(1000, 'D');
  struct Case {
    std::string text;
    u32 expect;
  };
  const Case cases[] = {
      {"Door", CrcLower("door")},
      {"door", CrcLower("door")},
      {"", 0},
      {longText, CrcLower(std::string(1000, 'd'))},
  };
  for (const Case& c : cases) {
    const VM::VarType r = CallGlobal("crc32", {Str(c.text.c_str())});
    EXPECT_EQ(r.type, VM::TYPE_USERDATA);
    EXPECT_EQ(r.payload, c.expect) << c.text.substr(0, 8);
  }
  EXPECT_EQ(CallGlobal("crc32", {Num(1)}).payload, kUntouched);
  EXPECT_TRUE(console.Contains("DScriptMgr::DCrc32, Error, syntax is crc32(\"name\")"));
}

TEST_F(ScriptMgr, BuiltInNativesAreBoundAsGlobals) {
  const char* names[] = {"print",
                         "random",
                         "irandom",
                         "timestamp",
                         "crc32",
                         "vdist",
                         "mod",
                         "fmod",
                         "createtimer",
                         "nomvex_printstats",
                         "nomvex_resetstats",
                         "nomvex_printallvars",
                         "iscreated",
                         "istable",
                         "isuserdata"};
  for (const char* name : names) {
    VM::VMObject* fn = VM::GetFunction(Global(name));
    ASSERT_NE(fn, nullptr) << name;
    EXPECT_NE(fn->func->native, nullptr);
    EXPECT_EQ(fn->func->name, Str_Crc32(name));
  }
  EXPECT_EQ(CallGlobal("print", {Str("x")}).type, VM::TYPE_NIL);
  for (const char* quiet : {"nomvex_printstats", "nomvex_resetstats", "nomvex_printallvars"})
    EXPECT_EQ(CallGlobal(quiet).payload, kUntouched) << quiet;
  EXPECT_EQ(console.Text(), "");
}

}  // namespace

namespace {

// Scripts loaded by the manager, from source text and from the compiled image of the
// same text: both must behave alike.
class ScriptLoad : public ScriptMgrTest, public testing::WithParamInterface<bool> {
 protected:
  int LoadText(const std::string& text, const char* name = "game.ds") {
    if (!GetParam()) return DScriptMgr::LoadScript(text.data(), (int)text.size(), name);
    std::vector<u8> image;
    if (!ScriptImage_Compile(text.data(), (int)text.size(), &image)) return 0;
    return DScriptMgr::LoadScript(reinterpret_cast<const char*>(image.data()), (int)image.size(), name);
  }
  static float GlobalNumber(const char* name) {
    const VM::VarType* v = Global(name);
    return v && v->type == VM::TYPE_NUMBER ? VM::BitsFloat(v->payload) : -12345.0f;
  }
  static u32 Flag(const char* name) {
    const VM::VarType* v = Global(name);
    return v && v->type == VM::TYPE_BOOLEAN ? v->payload : 99u;
  }
};

TEST_P(ScriptLoad, ScriptsUseTheNativesAndTimers) {
  ASSERT_EQ(LoadText(R"(
function tick()
  ticks = ticks + 1
end
function main()
  ticks = 0
  m = mod(-7, 3)
  f = fmod(7.5, 2)
  same = crc32("Door") == 'door'
  t = createtimer(tick, 1.0, 2)
  created = iscreated(t)
  ist = istable(t)
  isu = isuserdata('x')
  nothing = iscreated(nil)
end
function check()
  alive = iscreated(t)
end
)"),
            1);
  DScriptMgr::Call(Str_Crc32("main"), 0, -1);
  EXPECT_EQ(GlobalNumber("m"), -1.0f);
  EXPECT_EQ(GlobalNumber("f"), 1.5f);
  EXPECT_EQ(Flag("same"), 1u);
  EXPECT_EQ(Flag("created"), 1u);
  EXPECT_EQ(Flag("ist"), 1u);
  EXPECT_EQ(Flag("isu"), 1u);
  EXPECT_EQ(Flag("nothing"), 0u);
  for (int i = 0; i < 5; ++i) DScriptMgr::Update(0.6f);
  EXPECT_EQ(GlobalNumber("ticks"), 2.0f);
  // The timer is gone; the script's table of it stays readable.
  DScriptMgr::Call(Str_Crc32("check"), 0, -1);
  EXPECT_EQ(Flag("alive"), 0u);
  EXPECT_EQ(Global("t")->type, VM::TYPE_TABLE);
  EXPECT_EQ(console.Text(), "");
}

TEST_P(ScriptLoad, DelayedCallsAndSavedTablesFromScripts) {
  ASSERT_EQ(LoadText(R"(
function later(a, b)
  got = a .. b
end
function state()
  s = {}
  s.level = 3
  s.done = true
  s.name = "skipped"
  s[0] = 7
  return s
end
)"),
            1);
  VM::mpStack[0] = Str("x");
  VM::mpStack[1] = Num(5.0f);
  EXPECT_EQ(DScriptMgr::DelayedCall(Str_Crc32("later"), 2, 0), 1);
  DScriptMgr::Update(0.0f);
  ASSERT_NE(Global("got"), nullptr);
  EXPECT_EQ(std::string(VM::GetString(Global("got"))), "x5");

  DScriptMgr::Call(Str_Crc32("state"), 0, 0);
  char buffer[256];
  const int used = DScriptMgr::SaveTable(VM::GetTable(Global("s")), buffer, sizeof buffer);
  EXPECT_EQ(used, 4 * 12);
  VM::VMObject* back = DScriptMgr::LoadTable(buffer, used);
  EXPECT_EQ(VM::BitsFloat(Field(back, "level").payload), 3.0f);
  EXPECT_EQ(Field(back, "done").payload, 1u);
  EXPECT_EQ(Field(back, "name").type, VM::TYPE_NIL);
  EXPECT_EQ(VM::BitsFloat(VM::GetTableVar(back, 0)->payload), 7.0f);
}

TEST_P(ScriptLoad, ReloadReplacesAndUnloadClears) {
  ASSERT_EQ(LoadText("function f() return 1 end function g() return f() end"), 1);
  EXPECT_EQ(Number(CallGlobal("g")), 1.0f);
  ASSERT_EQ(LoadText("function f() return 2 end"), 1);
  EXPECT_EQ(Number(CallGlobal("g")), 2.0f);
  // A text that does not compile defines nothing and leaves the old functions.
  if (!GetParam()) {
    EXPECT_EQ(LoadText("function f() return 3 function broken( end"), 0);
    EXPECT_EQ(Number(CallGlobal("g")), 2.0f);
  }
  VM::VarType five = VM::MakeValue(VM::TYPE_NUMBER, VM::FloatBits(5.0f));
  VM::SetVar(Str_Crc32("kept"), &five);
  DScriptMgr::UnloadScript("game.ds", 1);  // functions only
  EXPECT_EQ(Global("f")->type, VM::TYPE_NIL);
  EXPECT_EQ(Global("kept")->type, VM::TYPE_NUMBER);
  DScriptMgr::UnloadScript("game.ds", 0);
  EXPECT_EQ(Global("kept"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(SourceAndImage, ScriptLoad, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& p) { return p.param ? "Image" : "Source"; });

}  // namespace

// ---- Object lifetime while scripts run, and error reports ----------------------------------------

namespace {

class ScriptRun : public ScriptMgrTest {
 protected:
  static int LoadText(const char* text, const char* name = "run.ds") {
    return DScriptMgr::LoadScript(text, (int)std::strlen(text), name);
  }
  static std::string GlobalText(const char* name) {
    const VM::VarType* v = Global(name);
    return v ? Text(*v) : "<none>";
  }
};

TEST_F(ScriptRun, ValuesInFlightOutliveTheirLastLock) {
  // f drops the only global holding a string or table that already sits in an
  // argument register of the call being built; h must still receive it.
  ASSERT_EQ(LoadText("function f() g = nil return 1 end\n"
                     "function h(a, b) return a end\n"
                     "function text() g = \"held\" .. 1 end\n"
                     "function table() g = {} g.v = 7 end\n"
                     "function main()\n"
                     "  text()\n"
                     "  r = h(g, f()) .. \"!\"\n"
                     "  table()\n"
                     "  local x = h(g, f())\n"
                     "  q = x.v\n"
                     "end\n"),
            1);
  const int before = FreeObjects();
  CallGlobal("main");
  EXPECT_EQ(GlobalText("r"), "held1!");
  EXPECT_EQ(Number(*Global("q")), 7.0f);
  // Once the calls are over they go with the next collection; r keeps its string.
  VM::CollectGarbage();
  EXPECT_EQ(FreeObjects(), before - 1);
  EXPECT_EQ(console.Text(), "");
}

TEST_F(ScriptRun, FullPoolIsCollectedWhileTheScriptRuns) {
  // Far more strings than the pool holds, made in one call: the pool is collected
  // when it runs full, and what the registers hold (the table in keep) stays.
  ASSERT_EQ(LoadText("function main()\n"
                     "  local keep = {}\n"
                     "  keep.v = 5\n"
                     "  local s\n"
                     "  for i = 1, 3000 do s = \"a\" .. i end\n"
                     "  r = s\n"
                     "  q = keep.v\n"
                     "end\n"),
            1);
  CallGlobal("main");
  EXPECT_EQ(GlobalText("r"), "a3000");
  EXPECT_EQ(Number(*Global("q")), 5.0f);
  EXPECT_FALSE(console.Contains("in use")) << console.Text();
}

// A native that makes three strings, the first held only by the native itself while it
// makes the others.
void DTwoTexts(int, int result) {
  VM::VMObject* a = VM::NewString("a");
  VM::VMObject* b = VM::NewString("b");
  VM::VMObject* both = VM::NewString(2 + 1);
  if (!a || !b || !both) return;
  std::snprintf(both->text, 3, "%s%s", a->text, b->text);
  VM::VarType v;
  VM::SetObject(&v, both);
  VM::ReturnValue(result, v);
}

TEST_F(ScriptRun, CollectionWhileCallsRunSparesWhatEngineCodeHolds) {
  DScriptMgr::AddFunction("twotexts", 0, &DTwoTexts, nullptr);
  // The loop leaves one object free, so the native's second string finds the pool full
  // while its first one is held only by the native.
  ASSERT_EQ(LoadText("function main(n)\n"
                     "  for i = 1, n do local s = \"x\" .. i end\n"
                     "  r = twotexts()\n"
                     "end\n"),
            1);
  // A temporary engine code made before the call.
  VM::VMObject* kept = VM::NewString("kept");
  const int loop = FreeObjects() - 2;  // the literal, and one left for the native
  CallGlobal("main", {Num((float)loop)});
  EXPECT_EQ(GlobalText("r"), "ab");
  EXPECT_EQ(kept->kind, VM::KIND_STRING);
  EXPECT_STREQ(kept->text, "kept");
  EXPECT_FALSE(console.Contains("in use")) << console.Text();

  // Tables: far more than the table pool holds, made in one call.
  ASSERT_EQ(LoadText("function tables() for i = 1, 3000 do local t = {} t.v = i end r = 1 end\n"), 1);
  CallGlobal("tables");
  EXPECT_EQ(Number(*Global("r")), 1.0f);
  EXPECT_FALSE(console.Contains("in use")) << console.Text();
}

TEST_F(ScriptRun, FullPoolThatCollectionCannotFreeNamesTheScript) {
  ASSERT_EQ(LoadText("function main()\n"
                     "  r = 1\n"
                     "  r = \"x\" .. 1\n"
                     "end\n",
                     "pool.ds"),
            1);
  std::vector<VM::VMObject*> held;
  while (VM::mnFreeObjects > 0) {
    held.push_back(VM::NewObject());
    VM::LockObject(held.back());
  }
  CallGlobal("main");
  EXPECT_EQ(Global("r")->type, VM::TYPE_NIL);
  EXPECT_TRUE(console.Contains("all 2560 script objects are in use (script 'pool.ds', function 'main', line 3)"))
      << console.Text();
  for (VM::VMObject* o : held) VM::UnlockObject(o);
}

TEST_F(ScriptRun, FullEntryPoolIsCollectedWhileTheScriptRuns) {
  // Ten lists of 1,000 entries, each dropped before the next is built: the entry pool
  // (4,096) is collected when it runs full. Kept alive in a global, they cannot all fit.
  ASSERT_EQ(LoadText("function lists(keep)\n"
                     "  sizes = {}\n"
                     "  for k = 1, 10 do\n"
                     "    local t = {}\n"
                     "    for i = 1, 1000 do\n"
                     "      t[i] = i\n"
                     "    end\n"
                     "    local n = 0\n"
                     "    foreach v in t do n = n + 1 end\n"
                     "    sizes[k] = n\n"
                     "    if keep then kept[k] = t end\n"
                     "  end\n"
                     "end\n"
                     "function drop() kept = {} end\n",
                     "lists.ds"),
            1);
  auto sizes = [&] {
    std::vector<float> out;
    VM::VMObject* t = VM::GetTable(Global("sizes"));
    for (int k = 1; t && k <= 10; ++k) {
      const VM::VarType* v = VM::GetTableVar(t, VM::FloatBits((float)k));
      out.push_back(v ? Number(*v) : -1.0f);
    }
    return out;
  };
  const std::vector<float> whole(10, 1000.0f);
  CallGlobal("drop");
  CallGlobal("lists", {Bool(0)});
  EXPECT_EQ(sizes(), whole);
  EXPECT_EQ(console.Text(), "");

  // Every list kept: one line for the whole call, naming where it failed.
  CallGlobal("lists", {Bool(1)});
  const std::vector<float> got = sizes();
  ASSERT_EQ(got.size(), 10u);
  EXPECT_EQ(got[0], 1000.0f);
  EXPECT_LT(got[9], 1000.0f);
  EXPECT_EQ(console.Count("Couldn't allocate memory for table key"), 1) << console.Text();
  EXPECT_EQ(console.Count("Couldn't allocate memory for table key (script 'lists.ds', function 'lists', line 6)\n"), 1)
      << console.Text();

  // The next frame: the lists let go, the same call gets every entry again.
  console.Clear();
  CallGlobal("drop");
  VM::CollectGarbage();
  CallGlobal("lists", {Bool(0)});
  EXPECT_EQ(sizes(), whole);
  EXPECT_EQ(console.Text(), "");
}

TEST_F(ScriptRun, FailedCompileNamesScriptAndLine) {
  struct Case {
    const char* what;
    const char* text;
    int line;
  };
  const Case cases[] = {
      {"an assignment outside any function", "function f() end\n\nx = 5\n", 3},
      {"a top-level local", "function f() end\nlocal a\n", 2},
      {"a const given a string", "const c = \"s\"\nfunction f() end\n", 1},
      {"a syntax error inside a function", "function f()\n  x = 1\n  y = = 2\nend\n", 3},
  };
  for (const Case& c : cases) {
    console.Clear();
    EXPECT_EQ(LoadText(c.text, "bad.ds"), 0) << c.what;
    const std::string line = "DScriptMgr::LoadScript - Error, script 'bad.ds' did not compile, first error at line " +
                             std::to_string(c.line) + "\n";
    EXPECT_EQ(console.Count(line), 1) << c.what << ": " << console.Text();
    EXPECT_EQ(Global("f"), nullptr) << c.what;
  }
  // The recovery inside a function keeps its own line too.
  EXPECT_TRUE(console.Contains("Error statement\n"));
}

TEST_F(ScriptRun, RuntimeErrorsNameFunctionAndLine) {
  ASSERT_EQ(LoadText("function main()\n"
                     "  local t\n"
                     "  r = mod(\"a\", 1)\n"
                     "  t.x = 1\n"
                     "end\n",
                     "rt.ds"),
            1);
  CallGlobal("main");
  EXPECT_TRUE(console.Contains("of a value of type 'Nil' (script 'rt.ds', function 'main', line 4)")) << console.Text();
  EXPECT_TRUE(
      console.Contains("syntax is mod(number, number) (script 'rt.ds', function 'main', line 3, calling 'mod')"))
      << console.Text();
}

}  // namespace

TEST(ScriptImageNames, AFunctionNamedByItsCrcIsStoredUnderThatCrc) {
  EXPECT_EQ(ScriptImage_NameCrc("crc_04f82eca"), 0x04F82ECAu);
  EXPECT_EQ(ScriptImage_NameCrc("crc_A1153CFE"), 0xA1153CFEu);
  // Anything else is an ordinary name.
  for (const char* name : {"crc_04f82ec", "crc_04f82ecax", "crc_04f82ecg", "crc04f82eca", "show"})
    EXPECT_EQ(ScriptImage_NameCrc(name), Str_Crc32(name)) << name;
}
