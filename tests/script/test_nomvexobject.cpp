// Engine objects in scripts: the script table, its lifetime, activation, GetThis and
// the natives that ask about objects; class tables.
#include "tests/script/scriptmgrtestutil.h"

namespace {

// A script-visible class with one method, "poke", that counts on the object.
class Widget : public NomvexObject {
 public:
  static constexpr int kTypeCrc = (int)CrcLower("widget");
  int pokes = 0;
  int IsNomvexType(int crc) override { return crc == kTypeCrc || NomvexObject::IsNomvexType(crc); }
  VM::VMObject* GetNomvexClass() override {
    return sClass.Get(
        [](VM::VMObject* table) { DScriptMgr::AddClassFunction(table, "poke", "widget_poke", 1, &DPoke, nullptr); });
  }
  static void DestroyNomvexClass() { sClass.Destroy(); }
  static void DPoke(int, int result) {
    Widget* w = static_cast<Widget*>(GetThis(kTypeCrc));
    if (!w) return;
    ++w->pokes;
    VM::ReturnNumber(result, (float)w->pokes);
  }
  static NomvexClassTable sClass;
};
NomvexClassTable Widget::sClass;

// A class without a class table.
class Plain : public NomvexObject {};

class Nomvex : public ScriptMgrTest {
 protected:
  void TearDown() override {
    Widget::DestroyNomvexClass();
    ScriptMgrTest::TearDown();
  }
  static VM::VarType Poke(VM::VMObject* table) {
    VM::VMObject* poke = VM::GetFunction(VM::GetTableVar(table, Str_Crc32("poke")));
    EXPECT_NE(poke, nullptr);
    VM::mpStack[0] = Obj(table);
    VM::mpStack[kResultSlot] = Udata(kUntouched);
    DScriptMgr::Call(poke, 1, kResultSlot);
    return VM::mpStack[kResultSlot];
  }
};

TEST_F(Nomvex, TableLivesOnAfterTheObject) {
  Widget* w = new Widget;
  ASSERT_NE(w, nullptr);
  VM::VMObject* table = w->GetNomvexTable();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(w->GetNomvexTable(), table);
  EXPECT_EQ(table->locks, 1);  // one lock, however often asked
  EXPECT_EQ(table->parent, w->GetNomvexClass());
  const VM::VarType field = Field(table, "_nomvexobject");
  EXPECT_EQ(field.type, VM::TYPE_USERDATA);
  EXPECT_EQ(field.payload, toGuest(w));

  // A script keeps the table in a global; the object dies.
  const VM::VarType v = Obj(table);
  VM::SetVar(Str_Crc32("keep"), &v);
  EXPECT_EQ(CallGlobal("iscreated", {v}).payload, 1u);
  EXPECT_EQ(Number(Poke(table)), 1.0f);
  delete w;
  VM::CollectGarbage();
  EXPECT_EQ(table->kind, VM::KIND_TABLE);
  EXPECT_EQ(table->locks, 1);
  const VM::VarType gone = CallGlobal("iscreated", {v});
  EXPECT_EQ(gone.type, VM::TYPE_BOOLEAN);
  EXPECT_EQ(gone.payload, 0u);
  EXPECT_EQ(Field(table, "_nomvexobject").type, VM::TYPE_USERDATA);
  EXPECT_EQ(Field(table, "_nomvexobject").payload, 0u);
  EXPECT_EQ(Poke(table).payload, kUntouched);  // the method finds no object and does nothing
  // Letting go of the global deletes the table at once.
  const VM::VarType nil = Nil();
  VM::SetVar(Str_Crc32("keep"), &nil);
  EXPECT_EQ(table->kind, VM::KIND_FREE);

  // A table that only the object held goes with the object.
  Plain* p = new Plain;
  VM::VMObject* own = p->GetNomvexTable();
  EXPECT_EQ(own->parent, nullptr);
  delete p;
  EXPECT_EQ(own->kind, VM::KIND_FREE);
}

TEST_F(Nomvex, ActivationShowsAndHidesTheObject) {
  Widget* w = new Widget;
  w->NomvexDeactivate();  // makes the table first
  VM::VMObject* table = w->GetNomvexTable();
  ASSERT_NE(table, nullptr);
  VM::VarType v = Obj(table);
  EXPECT_FALSE(NomvexObject::IsCreated(&v));
  EXPECT_EQ(NomvexObject::GetThis(&v, Widget::kTypeCrc), nullptr);
  w->NomvexActivate();
  EXPECT_TRUE(NomvexObject::IsCreated(&v));
  EXPECT_EQ(NomvexObject::GetThis(&v, Widget::kTypeCrc), w);
  EXPECT_EQ(w->GetNomvexTable(), table);
  delete w;
}

TEST_F(Nomvex, GetThisFindsOnlyTheRightObject) {
  Widget* w = new Widget;
  Plain* p = new Plain;
  VM::VarType wt = Obj(w->GetNomvexTable());
  VM::VarType pt = Obj(p->GetNomvexTable());
  EXPECT_EQ(NomvexObject::GetThis(&wt, Widget::kTypeCrc), w);
  EXPECT_EQ(NomvexObject::GetThis(&wt, NomvexObject::kTypeCrc), w);  // a base type
  EXPECT_EQ(NomvexObject::GetThis(&wt, 0), w);                       // no type named
  EXPECT_EQ(console.Text(), "");

  // The wrong class: reported, null.
  EXPECT_EQ(NomvexObject::GetThis(&pt, Widget::kTypeCrc), nullptr);
  EXPECT_TRUE(console.Contains("not of the script type"));
  // A plain table carrying a copied or made-up field is no object.
  VM::VMObject* fake = VM::NewTable(nullptr);
  VM::VarType ft = Obj(fake);
  for (u32 address : {toGuest(w), 0x1234u}) {
    const VM::VarType f = Udata(address);
    VM::SetTableVar(fake, NomvexObject::kObjectField, &f);
    EXPECT_TRUE(NomvexObject::IsCreated(&ft));
    EXPECT_EQ(NomvexObject::GetThis(&ft, 0), nullptr);
  }
  // Nor is anything that is not a table.
  for (VM::VarType other : {Nil(), Num(1), Udata(toGuest(w)), Str("w")}) {
    EXPECT_FALSE(NomvexObject::IsCreated(&other));
    EXPECT_EQ(NomvexObject::GetThis(&other, 0), nullptr);
  }
  delete w;
  delete p;
}

TEST_F(Nomvex, TypeQueryNatives) {
  Plain* p = new Plain;
  const VM::VarType t = Obj(p->GetNomvexTable());
  struct Case {
    VM::VarType arg;
    u32 created, table, userdata;
  };
  const Case cases[] = {
      {Nil(), 0, 0, 0}, {t, 1, 1, 0}, {Obj(VM::NewTable(nullptr)), 0, 1, 0}, {Udata(5), 0, 0, 1}, {Num(0), 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg.type);
    const VM::VarType r[3] = {CallGlobal("iscreated", {c.arg}), CallGlobal("istable", {c.arg}),
                              CallGlobal("isuserdata", {c.arg})};
    for (const VM::VarType& v : r) EXPECT_EQ(v.type, VM::TYPE_BOOLEAN);
    EXPECT_EQ(r[0].payload, c.created);
    EXPECT_EQ(r[1].payload, c.table);
    EXPECT_EQ(r[2].payload, c.userdata);
  }
  // Without an argument the answer is false.
  EXPECT_EQ(CallGlobal("iscreated").payload, 0u);
  delete p;
}

TEST_F(Nomvex, ClassTableIsMadeOnceAndHoldsTheMethods) {
  Widget* a = new Widget;
  Widget* b = new Widget;
  VM::VMObject* cls = a->GetNomvexClass();
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(b->GetNomvexClass(), cls);
  EXPECT_EQ(cls->locks, 1);
  EXPECT_EQ(Global("widget_poke"), nullptr);  // no global for a class method
  VM::VMObject* poke = VM::GetFunction(VM::GetTableVar(cls, Str_Crc32("poke")));
  ASSERT_NE(poke, nullptr);
  EXPECT_EQ(poke->func->name, Str_Crc32("widget_poke"));
  // Each object's method acts on its own object.
  Poke(a->GetNomvexTable());
  Poke(b->GetNomvexTable());
  Poke(b->GetNomvexTable());
  EXPECT_EQ(a->pokes, 1);
  EXPECT_EQ(b->pokes, 2);
  // Misuse is reported.
  EXPECT_EQ(DScriptMgr::AddClassFunction(nullptr, "m", "x_m", 0, &Widget::DPoke, nullptr), nullptr);
  EXPECT_TRUE(console.Contains("DScriptMgr::AddClassFunction - Error"));
  delete a;
  delete b;
  Widget::DestroyNomvexClass();
  EXPECT_EQ(cls->kind, VM::KIND_FREE);
}

}  // namespace
