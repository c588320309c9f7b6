// Object pool, lock counting and collection, globals and tables.
#include <algorithm>
#include <vector>

#include "core/mempool.h"
#include "core/qornheap.h"
#include "tests/script/vmtestutil.h"

namespace {

constexpr u32 kT = CrcExact("t");

TEST_F(VMTest, FreshMachineState) {
  EXPECT_EQ(FreeObjects(), VM::kNumObjects);
  EXPECT_EQ(VM::mnTempObjects, 0);
  EXPECT_EQ(VM::mvCallStackPos, -1);
  EXPECT_EQ(VM::mnSafeStackIndex, 0);
  EXPECT_EQ(VM::mpStack, VM::maFullStack);
  VM::VMObject* first = VM::NewObject();
  EXPECT_EQ(VM::ObjectIndex(first), 2559);
  EXPECT_EQ(VM::ObjectIndex(VM::NewObject()), 2558);
  EXPECT_EQ(first->locks, 0);
  EXPECT_EQ(first->tempIndex, 0);
  EXPECT_EQ(VM::mnTempObjects, 2);
}

TEST_F(VMTest, LockingMovesObjectsOutOfTheTemporaryList) {
  VM::VMObject* a = VM::NewString("a");
  VM::VMObject* b = VM::NewString("b");
  VM::VMObject* c = VM::NewString("c");
  VM::LockObject(a);  // c takes a's place in the list
  EXPECT_EQ(a->tempIndex, -1);
  EXPECT_EQ(c->tempIndex, 0);
  EXPECT_EQ(VM::mavTempObjects[0], VM::ObjectIndex(c));
  EXPECT_EQ(VM::mnTempObjects, 2);
  VM::LockObject(a);
  EXPECT_EQ(a->locks, 2);
  VM::CollectGarbage();
  EXPECT_EQ(b->kind, VM::KIND_FREE);
  EXPECT_EQ(c->kind, VM::KIND_FREE);
  EXPECT_EQ(a->kind, VM::KIND_STRING);
  VM::UnlockObject(a);
  EXPECT_EQ(a->kind, VM::KIND_STRING);
  VM::UnlockObject(a);  // the last lock deletes at once
  EXPECT_EQ(a->kind, VM::KIND_FREE);
  EXPECT_EQ(FreeObjects(), VM::kNumObjects);
  // Unlocking a temporary is refused rather than corrupting the lists.
  VM::VMObject* d = VM::NewString("d");
  VM::UnlockObject(d);
  EXPECT_TRUE(console.Contains("holds no lock"));
  EXPECT_EQ(d->kind, VM::KIND_STRING);
  EXPECT_EQ(d->tempIndex, 0);
}

TEST_F(VMTest, TableLifetimeFollowsItsHolders) {
  // An unreferenced new table goes with the next collection.
  WordAsm make;
  make.NewTable(0).RetVal(0);
  VM::VMObject* fn = make.Define("make");
  const VM::VarType t1 = Run(fn);
  ASSERT_EQ(t1.type, VM::TYPE_TABLE);
  VM::CollectGarbage();
  EXPECT_EQ(VM::maObjects[t1.payload].kind, VM::KIND_FREE);
  EXPECT_EQ(VM::mpTablePool->NumFree(), VM::kNumTables);

  // Stored in a global it survives; overwriting the global deletes it at once.
  const VM::VarType t2 = Run(fn);
  VM::SetVar(kT, &t2);
  VM::CollectGarbage();
  EXPECT_EQ(VM::maObjects[t2.payload].kind, VM::KIND_TABLE);
  EXPECT_EQ(VM::maObjects[t2.payload].locks, 1);
  const VM::VarType five = Num(5);
  VM::SetVar(kT, &five);
  EXPECT_EQ(VM::maObjects[t2.payload].kind, VM::KIND_FREE);

  // Two fields give two locks; clearing one keeps the table.
  VM::VMObject* holder = VM::NewTable(nullptr);
  VM::LockObject(holder);
  const VM::VarType t3 = Run(fn);
  VM::SetTableVar(holder, 1, &t3);
  VM::SetTableVar(holder, 2, &t3);
  EXPECT_EQ(VM::maObjects[t3.payload].locks, 2);
  const VM::VarType nil = Nil();
  VM::SetTableVar(holder, 1, &nil);
  VM::CollectGarbage();
  EXPECT_EQ(VM::maObjects[t3.payload].kind, VM::KIND_TABLE);
  // Storing the value a field already holds keeps it.
  VM::SetTableVar(holder, 2, &t3);
  EXPECT_EQ(VM::maObjects[t3.payload].locks, 1);
  // Deleting the holder unlocks its fields, which cascades.
  VM::UnlockObject(holder);
  EXPECT_EQ(VM::maObjects[t3.payload].kind, VM::KIND_FREE);
  EXPECT_EQ(VM::mpTableEntryPool->NumFree(), VM::kNumTableEntries);
}

TEST_F(VMTest, ParentIsReadAndWrittenFirst) {
  VM::VMObject* cls = VM::NewTable(nullptr);
  VM::LockObject(cls);
  VM::VMObject* obj = VM::NewTable(cls);
  VM::LockObject(obj);
  const u32 m = CrcExact("m"), own = CrcExact("own");
  const VM::VarType one = Num(1), two = Num(2), four = Num(4);
  VM::SetTableVar(obj, m, &one);  // the instance's own m, stored before the class had one
  VM::SetTableVar(cls, m, &two);
  VM::SetTableVar(obj, own, &four);
  EXPECT_EQ(VM::BitsFloat(VM::GetTableVar(obj, m)->payload), 2.0f);
  EXPECT_EQ(VM::BitsFloat(VM::GetTableVar(obj, own)->payload), 4.0f);
  EXPECT_EQ(VM::GetTableVar(cls, own), nullptr);

  // A script writing obj.m changes the class table.
  WordAsm as;
  as.LoadNum(1, 3).SetField(0, 1, "m").GetField(0, 2, "m").RetVal(2);
  const VM::VarType r = Run(as.Make("write"), {Obj(obj)});
  EXPECT_EQ(VM::BitsFloat(r.payload), 3.0f);
  EXPECT_EQ(VM::BitsFloat(VM::GetTableVar(cls, m)->payload), 3.0f);
  int ownCount = 0;
  VM::TableCall(
      obj,
      [](int key, VM::VarType* v, void* n) {
        if ((u32)key == CrcExact("m")) {
          EXPECT_EQ(VM::BitsFloat(v->payload), 1.0f);
        }
        ++*static_cast<int*>(n);
      },
      &ownCount);
  EXPECT_EQ(ownCount, 2);
}

TEST_F(VMTest, FlushVarsDropsAScriptsFunctionsAndPlainValues) {
  const u32 script = Str_Crc32("level1.ds"), other = Str_Crc32("other.ds");
  WordAsm body;
  body.Return();
  body.Define("fa", 0, script);
  body.Define("fb", 0, other);
  const VM::VarType five = Num(5), yes = Bool(1), tbl = Table(), text = Str("keep"), ud = Udata(9), nil = Nil();
  VM::SetVar(CrcExact("five"), &five);
  VM::SetVar(CrcExact("yes"), &yes);
  VM::SetVar(CrcExact("nothing"), &nil);
  VM::SetVar(CrcExact("tbl"), &tbl);
  VM::SetVar(CrcExact("text"), &text);
  VM::SetVar(CrcExact("ud"), &ud);

  // The console's form: only the functions.
  VM::FlushVars((int)other, 1);
  EXPECT_EQ(VM::GetVar(CrcExact("fa"))->type, VM::TYPE_FUNCTION);
  EXPECT_EQ(VM::GetVar(CrcExact("fb"))->type, VM::TYPE_NIL);
  EXPECT_NE(VM::GetVar(CrcExact("five")), nullptr);

  VM::FlushVars((int)script, 0);
  EXPECT_NE(VM::GetVar(CrcExact("fa")), nullptr);  // kept, holding nil
  EXPECT_EQ(VM::GetVar(CrcExact("fa"))->type, VM::TYPE_NIL);
  EXPECT_EQ(VM::GetVar(CrcExact("five")), nullptr);
  EXPECT_EQ(VM::GetVar(CrcExact("yes")), nullptr);
  EXPECT_EQ(VM::GetVar(CrcExact("nothing")), nullptr);
  EXPECT_EQ(VM::GetVar(CrcExact("tbl"))->type, VM::TYPE_TABLE);
  EXPECT_EQ(Text(*VM::GetVar(CrcExact("text"))), "keep");
  EXPECT_EQ(VM::GetVar(CrcExact("ud"))->payload, 9u);
  EXPECT_EQ(VM::GetVar(CrcExact("fb")), nullptr);  // a nil global by now
  VM::CollectGarbage();
  EXPECT_EQ(VM::mpTablePool->NumFree(), VM::kNumTables - 1);
}

TEST_F(VMTest, FullEntryPoolRefusesNewKeysOnly) {
  VM::VMObject* t = VM::NewTable(nullptr);
  VM::LockObject(t);
  for (u32 k = 0; k < (u32)VM::kNumTableEntries; ++k) {
    const VM::VarType v = Num((float)k);
    VM::SetTableVar(t, k * 7919u, &v);
  }
  EXPECT_EQ(VM::mpTableEntryPool->NumFree(), 0);
  EXPECT_FALSE(console.Contains("Couldn't allocate"));
  for (u32 k = 0; k < (u32)VM::kNumTableEntries; k += 97)
    ASSERT_EQ(VM::BitsFloat(VM::GetTableVar(t, k * 7919u)->payload), (float)k);

  WordAsm as;
  as.LoadNum(1, -1).SetField(0, 1, "new").LoadNum(2, 0).Abc(VM::SETINDEX, 0, 2, 1).GetField(0, 3, "new").RetVal(3);
  const VM::VarType r = Run(as.Make("full"), {Obj(t)});
  EXPECT_EQ(console.Count("Couldn't allocate memory for table key"), 1);
  EXPECT_EQ(r.type, VM::TYPE_NIL);
  EXPECT_EQ(VM::BitsFloat(VM::GetTableVar(t, 0)->payload), -1.0f);  // key 0 * 7919 existed

  // Releasing the table returns every entry, and the index forgets them.
  VM::UnlockObject(t);
  EXPECT_EQ(VM::mpTableEntryPool->NumFree(), VM::kNumTableEntries);
  VM::VMObject* u = VM::NewTable(nullptr);
  EXPECT_EQ(VM::GetTableVar(u, 0), nullptr);
}

// A table holds its first few fields itself; they count against the entry pool all the
// same, so a field can be stored exactly when the pool would have an entry for it.
TEST_F(VMTest, FieldsTablesHoldThemselvesCountAgainstTheEntryPool) {
  std::vector<VM::VMObject*> tables;
  for (int i = 0; i < VM::kNumTableEntries / VM::kTableSlots; ++i) {
    VM::VMObject* t = VM::NewTable(nullptr);
    VM::LockObject(t);
    tables.push_back(t);
    for (u32 k = 0; k < (u32)VM::kTableSlots; ++k) {
      const VM::VarType v = Num((float)k);
      VM::SetTableVar(t, 1000 + k, &v);
    }
  }
  EXPECT_EQ(VM::mpTableEntryPool->NumFree(), VM::kNumTableEntries);  // none taken from the pool
  EXPECT_FALSE(console.Contains("Couldn't allocate"));
  // No room for one field more, in a table with room in its slots or without.
  const VM::VarType one = Num(1);
  VM::VMObject* fresh = VM::NewTable(nullptr);
  VM::LockObject(fresh);
  VM::SetTableVar(fresh, 5, &one);
  EXPECT_EQ(VM::GetTableVar(fresh, 5), nullptr);
  VM::SetTableVar(tables[0], 5, &one);
  EXPECT_EQ(VM::GetTableVar(tables[0], 5), nullptr);
  EXPECT_TRUE(console.Contains("Couldn't allocate memory for table key"));
  // Existing fields still change; a freed table makes room again.
  VM::SetTableVar(tables[3], 1002, &one);
  EXPECT_EQ(VM::BitsFloat(VM::GetTableVar(tables[3], 1002)->payload), 1.0f);
  VM::UnlockObject(tables[1]);
  VM::SetTableVar(tables[0], 5, &one);
  VM::SetTableVar(fresh, 5, &one);
  EXPECT_NE(VM::GetTableVar(tables[0], 5), nullptr);
  EXPECT_NE(VM::GetTableVar(fresh, 5), nullptr);
  EXPECT_EQ(VM::mpTableEntryPool->NumFree(), VM::kNumTableEntries - VM::kTableSlots - 1);  // tables[0]'s entries
  VM::UnlockObject(fresh);
  for (VM::VMObject* t : tables)
    if (t != tables[1]) VM::UnlockObject(t);
  EXPECT_EQ(VM::mpTableEntryPool->NumFree(), VM::kNumTableEntries);
  EXPECT_EQ(FreeObjects(), VM::kNumObjects);
}

// Lookups go through an index beside the buckets; freeing tables, small ones entry by
// entry and large ones by rebuilding the index, must leave every other table findable.
TEST_F(VMTest, FieldsStayFindableAsOtherTablesGo) {
  struct Case {
    int bigSize;
  } cases[] = {{10}, {255}, {256}, {3000}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.bigSize);
    VM::VMObject* keep = VM::NewTable(nullptr);
    VM::LockObject(keep);
    VM::VMObject* big = VM::NewTable(keep);  // a parent held by the freed table
    VM::LockObject(big);
    VM::VMObject* inner = VM::NewTable(nullptr);
    for (int i = 0; i < k.bigSize; ++i) {
      const VM::VarType v = Num((float)i);
      VM::SetTableVar(big, VM::FloatBits((float)i), &v);
      if (i % 7 == 0) VM::SetTableVar(keep, VM::FloatBits((float)i) + 1, &v);  // nearby keys
    }
    const VM::VarType in = Obj(inner);
    VM::SetTableVar(big, 0xABCDEF, &in);  // freed in the cascade
    const VM::VarType text = Str("x");
    VM::SetTableVar(inner, 5, &text);
    VM::UnlockObject(big);
    EXPECT_EQ(inner->kind, VM::KIND_FREE);
    for (int i = 0; i < k.bigSize; i += 7)
      ASSERT_EQ(VM::BitsFloat(VM::GetTableVar(keep, VM::FloatBits((float)i) + 1)->payload), (float)i) << i;
    const VM::VMObject* again = VM::NewTable(nullptr);
    EXPECT_EQ(VM::GetTableVar(again, VM::FloatBits(3.0f)), nullptr);
    VM::UnlockObject(keep);
    VM::CollectGarbage();
    EXPECT_EQ(VM::mpTableEntryPool->NumFree(), VM::kNumTableEntries);
    EXPECT_EQ(FreeObjects(), VM::kNumObjects);
  }
}

// Keys of whole numbers are found through a per-table map that grows as a table fills;
// which way a key is found never changes what it finds or the order of iteration.
TEST_F(VMTest, WholeNumberKeysKeepTheirMeaningAndOrder) {
  VM::VMObject* t = VM::NewTable(nullptr);
  VM::LockObject(t);
  std::vector<u32> inserted;
  auto set = [&](u32 key, float value) {
    const VM::VarType v = Num(value);
    if (!VM::GetTableVar(t, key)) inserted.push_back(key);
    VM::SetTableVar(t, key, &v);
  };
  // A far key first (too sparse for the map), then a run that grows the map past it;
  // keys that look like whole numbers but are not; a userdata with a number's bits.
  set(VM::FloatBits(1000.0f), 1000);
  for (int i = 0; i < 1200; i += 2) set(VM::FloatBits((float)i), (float)i);
  set(VM::FloatBits(-0.0f), -1);
  set(VM::FloatBits(2.5f), 2.5f);
  set(VM::FloatBits(4096.0f), 4096);
  set(VM::FloatBits(1e9f), 1e9f);
  set(0x3F800001, 7);  // just above 1.0
  const VM::VarType ud = Udata(VM::FloatBits(3.0f));
  VM::SetTableVar(t, VM::MakeTableKey(&ud), &ud);  // the key of the number 3
  inserted.push_back(VM::FloatBits(3.0f));
  for (int i = 0; i < 1200; i += 2) set(VM::FloatBits((float)i), (float)i + 0.5f);  // overwrite

  for (int i = 0; i < 1200; ++i) {
    const VM::VarType* v = VM::GetTableVar(t, VM::FloatBits((float)i));
    if (i == 1000 || i % 2 == 0)
      ASSERT_EQ(VM::BitsFloat(v->payload), (float)i + 0.5f) << i;
    else if (i == 3)
      ASSERT_EQ(v->type, VM::TYPE_USERDATA);
    else
      ASSERT_EQ(v, nullptr) << i;
  }
  EXPECT_EQ(VM::BitsFloat(VM::GetTableVar(t, VM::FloatBits(-0.0f))->payload), -1.0f);
  EXPECT_EQ(VM::BitsFloat(VM::GetTableVar(t, VM::FloatBits(4096.0f))->payload), 4096.0f);
  EXPECT_EQ(VM::BitsFloat(VM::GetTableVar(t, 0x3F800001)->payload), 7.0f);
  EXPECT_EQ(VM::GetTableVar(t, VM::FloatBits(1201.0f)), nullptr);

  // Iteration: bucket key mod 17 from 0 to 16, newest first within a bucket.
  std::vector<u32> expect;
  for (u32 b = 0; b < 17; ++b)
    for (auto it = inserted.rbegin(); it != inserted.rend(); ++it)
      if (*it % 17 == b) expect.push_back(*it);
  std::vector<u32> seen;
  VM::TableCall(
      t, [](int key, VM::VarType*, void* out) { static_cast<std::vector<u32>*>(out)->push_back((u32)key); }, &seen);
  EXPECT_EQ(seen, expect);

  // A child finds (and writes) whole-number fields of its parent first.
  VM::VMObject* child = VM::NewTable(t);
  const VM::VarType nine = Num(9);
  VM::SetTableVar(child, VM::FloatBits(10.0f), &nine);
  EXPECT_EQ(VM::BitsFloat(VM::GetTableVar(t, VM::FloatBits(10.0f))->payload), 9.0f);
  VM::SetTableVar(child, VM::FloatBits(11.0f), &nine);
  EXPECT_EQ(VM::GetTableVar(t, VM::FloatBits(11.0f)), nullptr);
  EXPECT_EQ(VM::BitsFloat(VM::GetTableVar(child, VM::FloatBits(11.0f))->payload), 9.0f);

  VM::CollectGarbage();
  VM::UnlockObject(t);
  EXPECT_EQ(VM::mpTableEntryPool->NumFree(), VM::kNumTableEntries);

  // A table whose fields are all whole-number keys lets go of the objects it holds.
  VM::VMObject* list = VM::NewTable(nullptr);
  VM::LockObject(list);
  const VM::VarType text = Str("held"), inner = Table();
  for (int i = 0; i < 40; ++i) VM::SetTableVar(list, VM::FloatBits((float)i), i % 2 ? &text : &inner);
  EXPECT_EQ(VM::GetObject(&text)->locks, 20);
  VM::UnlockObject(list);
  EXPECT_EQ(VM::maObjects[text.payload].kind, VM::KIND_FREE);
  EXPECT_EQ(VM::maObjects[inner.payload].kind, VM::KIND_FREE);
  EXPECT_EQ(VM::mpTableEntryPool->NumFree(), VM::kNumTableEntries);
  EXPECT_EQ(FreeObjects(), VM::kNumObjects);

  VM::VMObject* fresh = VM::NewTable(nullptr);
  EXPECT_EQ(VM::GetTableVar(fresh, VM::FloatBits(2.0f)), nullptr);
  EXPECT_EQ(VM::GetTableVar(fresh, VM::FloatBits(1e9f)), nullptr);
}

TEST_F(VMTest, PoolLimitsReportAndGiveNil) {
  for (int i = 0; i < VM::kNumTables; ++i) ASSERT_NE(VM::NewTable(nullptr), nullptr);
  EXPECT_EQ(VM::NewTable(nullptr), nullptr);
  EXPECT_TRUE(console.Contains("tables are in use"));
  while (VM::mnFreeObjects > 0) VM::NewObject();
  EXPECT_EQ(VM::NewString("x"), nullptr);
  EXPECT_TRUE(console.Contains("script objects are in use"));

  VM::CollectGarbage();
  WordAsm as;
  as.NewTable(0).RetVal(0);
  VM::VMObject* fn = as.Make("newtable");
  // Running code collects a full pool first; objects that engine code locked stay.
  while (VM::mnFreeObjects > 0) VM::LockObject(VM::NewObject());
  EXPECT_EQ(Run(fn).type, VM::TYPE_NIL);
}

// Values kept alive by the machine's own holds: a constant string needs its function's
// code, a table its parent, an iterator its table.
TEST_F(VMTest, InternalHoldsKeepReferencedObjects) {
  WordAsm as;
  as.LoadStr(0, "hello").RetVal(0);
  as.Define("greet");
  const VM::VarType s = Run(VM::GetFunction(VM::GetVar(CrcExact("greet"))));
  VM::SetVar(CrcExact("s"), &s);
  const VM::VarType nil = Nil();
  VM::SetVar(CrcExact("greet"), &nil);  // the script is unloaded
  VM::CollectGarbage();
  EXPECT_EQ(Text(*VM::GetVar(CrcExact("s"))), "hello");
  VM::SetVar(CrcExact("s"), &nil);
  VM::CollectGarbage();
  EXPECT_EQ(FreeObjects(), VM::kNumObjects);

  VM::VMObject* cls = VM::NewTable(nullptr);
  VM::LockObject(cls);
  const VM::VarType method = Num(8);
  VM::SetTableVar(cls, CrcExact("m"), &method);
  VM::VMObject* obj = VM::NewTable(cls);
  VM::LockObject(obj);
  VM::UnlockObject(cls);  // the class goes away while an instance lives
  EXPECT_EQ(cls->kind, VM::KIND_TABLE);
  EXPECT_EQ(VM::BitsFloat(VM::GetTableVar(obj, CrcExact("m"))->payload), 8.0f);
  VM::UnlockObject(obj);
  VM::CollectGarbage();
  EXPECT_EQ(cls->kind, VM::KIND_FREE);

  // A loop whose body drops the only lock on the table it walks.
  VM::VMObject* t = VM::NewTable(nullptr);
  for (u32 k = 0; k < 40; ++k) {
    const VM::VarType v = Str("field");
    VM::SetTableVar(t, k, &v);
  }
  const VM::VarType tv = Obj(t);
  VM::SetVar(kT, &tv);
  WordAsm loop;
  WordAsm::Label top = loop.NewLabel(), end = loop.NewLabel();
  loop.GetGlobal(0, "t").ForEach(1, 0, 2).LoadNil(0).LoadNum(3, 0).LoadNum(4, 1);
  loop.Bind(top);
  loop.JmpIfNot(1, end).SetGlobal(0, "t").Abc(VM::ADD, 3, 4, 3).ForNext(1, 2).Jmp(top);
  loop.Bind(end);
  loop.RetVal(3);
  const VM::VarType count = Run(loop.Make("walk"));
  EXPECT_EQ(VM::BitsFloat(count.payload), 40.0f);
  EXPECT_EQ(t->kind, VM::KIND_TABLE);  // held by the iterator until collected
  VM::CollectGarbage();
  EXPECT_EQ(t->kind, VM::KIND_FREE);
  EXPECT_EQ(VM::mpTableEntryPool->NumFree(), VM::kNumTableEntries);
}

// A collection while calls run frees a temporary no register names, and with it a
// table only it held; a table it held that a register names loses its last lock on the
// way and stays, a temporary.
int gTablesFreedByCollect = 0;
TEST_F(VMTest, ACollectionDuringCallsKeepsWhatRegistersNameOfWhatItFrees) {
  VM::VMObject* collect = VM::NewFunction(Str_Crc32("collect"), 0, [](int, int result) {
    const int before = VM::mpTablePool->NumFree();
    VM::CollectGarbage();
    gTablesFreedByCollect = VM::mpTablePool->NumFree() - before;
    VM::ReturnNil(result);
  }, nullptr);
  VM::SetVarFunction(Str_Crc32("collect"), collect);
  WordAsm as;
  as.NewTable(0).LoadNum(5, 7).SetField(0, 5, "x");            // kept = {x = 7}
  as.NewTable(1).SetField(1, 0, "child").NewTable(2).SetField(1, 2, "other");  // {child = kept, other = {}}
  as.LoadNil(2).LoadNil(1);                                    // no register names the parent or other
  as.GetGlobal(3, "collect").Call(3, 4, 0, -1).RetVal(0);
  gTablesFreedByCollect = 0;
  const VM::VarType kept = Run(as.Make("grow"));
  EXPECT_EQ(gTablesFreedByCollect, 2);  // the parent and other
  ASSERT_NE(VM::GetTable(&kept), nullptr);
  EXPECT_EQ(VM::BitsFloat(VM::GetTableVar(VM::GetTable(&kept), CrcExact("x"))->payload), 7.0f);
  VM::CollectGarbage();
  EXPECT_EQ(VM::mpTableEntryPool->NumFree(), VM::kNumTableEntries);
}

// Freed short texts wait for the next text of their size, and the heap has them all back
// once it runs short: a text as big as all the room there was before fits.
TEST_F(VMTest, FreedTextsServeAgainAndGoBackWhenTheHeapRunsShort) {
  const u32 room = Heap_FreeBytes(VM::mpHeap);
  std::vector<char*> texts;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 600; ++i) {
      VM::VMObject* s = VM::NewString(1 + i % 130);
      ASSERT_NE(s, nullptr);
      s->text[0] = 0;
      if (round == 0) texts.push_back(s->text);
    }
    VM::CollectGarbage();
  }
  // The second round's texts were the first round's blocks.
  EXPECT_LT(Heap_FreeBytes(VM::mpHeap), room);
  VM::VMObject* again = VM::NewString(17);
  EXPECT_NE(std::find(texts.begin(), texts.end(), again->text), texts.end());
  VM::CollectGarbage();
  VM::VMObject* big = VM::NewString((int)room - 4096);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(Heap_Of(big->text), VM::mpHeap);
}

TEST_F(VMTest, AllocatesFromItsOwnHeap) {
  WordAsm as;
  as.Return();
  const std::vector<int> code = as.Code();
  Heap* other = Heap_NewInMem1(64 * 1024, "caller heap", 3);
  Mem_SetHeap(other);
  const u32 before = Heap_FreeBytes(other);
  VM::VMObject* s = VM::NewString("text");
  const VM::VarType v = Obj(s);
  VM::SetVar(CrcExact("g1"), &v);
  VM::SetVar(CrcExact("g2"), &v);
  VM::VMObject* fn = VM::NewFunction(CrcExact("f"), 0, code.data(), (int)code.size(), 0);
  VM::VMObject* t = VM::NewTable(nullptr);
  VM::SetTableVar(t, 1, &v);
  Mem_SetHeap(nullptr);
  EXPECT_EQ(Heap_FreeBytes(other), before);
  EXPECT_EQ(Heap_Of(s->text), VM::mpHeap);
  EXPECT_EQ(Heap_Of(fn->func), VM::mpHeap);
  EXPECT_EQ(Heap_Of(VM::GetVar(CrcExact("g1"))), VM::mpHeap);
  Heap_Delete(other);
}

}  // namespace

// A field instruction that found a method in a class keeps finding the class's current
// value, for every instance, and a plain table's own field.
TEST_F(VMTest, FieldReadsThroughTheClassStayRight) {
  const u32 m = CrcExact("m");
  VM::VMObject* cls = VM::NewTable(nullptr);
  VM::LockObject(cls);
  VM::VMObject* obj = VM::NewTable(cls);
  VM::LockObject(obj);
  const VM::VarType own = Num(5), eight = Num(8), nine = Num(9), three = Num(3);
  VM::SetTableVar(obj, m, &own);  // the class has no m yet: the instance's own field
  VM::SetTableVar(cls, m, &eight);
  WordAsm as;
  as.GetField(0, 1, "m").RetVal(1);
  VM::VMObject* fn = as.Make("getm", 1);
  EXPECT_EQ(Run(fn, {Obj(obj)}).payload, eight.payload);
  EXPECT_EQ(Run(fn, {Obj(obj)}).payload, eight.payload);
  VM::SetTableVar(cls, m, &nine);
  EXPECT_EQ(Run(fn, {Obj(obj)}).payload, nine.payload);
  VM::VMObject* other = VM::NewTable(cls);
  VM::LockObject(other);
  EXPECT_EQ(Run(fn, {Obj(other)}).payload, nine.payload);
  VM::VMObject* plain = VM::NewTable(nullptr);
  VM::LockObject(plain);
  VM::SetTableVar(plain, m, &three);
  EXPECT_EQ(Run(fn, {Obj(plain)}).payload, three.payload);
  EXPECT_EQ(Run(fn, {Obj(obj)}).payload, nine.payload);
  VM::UnlockObject(other);
  VM::UnlockObject(obj);
  VM::UnlockObject(plain);
  VM::UnlockObject(cls);
}
