// Shared fixture of the overlay element tests: a fresh script manager and an overlay per
// test, an element class of the tests' own with the shared methods, and helpers that run
// compiled script text against an element.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "core/qorncrc32.h"
#include "tests/script/scriptmgrtestutil.h"
#include "ui/overlay.h"
#include "ui/overlayelement.h"

// An element that counts its drawings; its class table holds only the shared methods.
class TestElement : public OverlayElement {
 public:
  static constexpr int kTypeCrc = (int)0x7E57E1E7;
  TestElement(float x, float y, float height, float width, int layer = 1)
      : OverlayElement(nullptr, x, y, height, width, layer) {}
  int IsNomvexType(int crc) override { return crc == kTypeCrc || OverlayElement::IsNomvexType(crc); }
  VM::VMObject* GetNomvexClass() override {
    return sClass.Get([](VM::VMObject* table) { AddBaseNomvexFunctions(table, "testelement"); });
  }
  static void DestroyNomvexClass() { sClass.Destroy(); }
  void RenderElement() override { ++renders; }
  int renders = 0;
  static inline NomvexClassTable sClass;
};

class ElementTest : public ScriptMgrTest {
 protected:
  void SetUp() override {
    ScriptMgrTest::SetUp();
    Overlay::Create();
    ASSERT_NE(Overlay::mpOverlay, nullptr);
    Overlay::mpOverlay->mState = 1;  // in game
  }
  void TearDown() override {
    Overlay::Destroy();
    TestElement::DestroyNomvexClass();
    ScriptMgrTest::TearDown();
  }

  // A new element entered in its layer, its table in the global "e".
  TestElement* Make(float x, float y, float height, float width, int layer = 1) {
    TestElement* e = new TestElement(x, y, height, width, layer);
    EXPECT_NE(e, nullptr);
    EXPECT_EQ(Overlay::AddElement(e), 1);
    const VM::VarType v = Obj(e->GetNomvexTable());
    VM::SetVar(Str_Crc32("e"), &v);
    return e;
  }

  // Compiles the statements as the body of a function and runs it.
  void Run(const std::string& body) {
    const std::string name = "f" + std::to_string(++mScripts);
    const std::string text = "function " + name + "() " + body + " end";
    ASSERT_EQ(DScriptMgr::LoadScript(text.data(), (int)text.size(), (name + ".ds").c_str()), 1) << body;
    DScriptMgr::Call(Str_Crc32(name.c_str()), 0, -1);
  }
  // The value the script expression gives.
  VM::VarType Eval(const std::string& expr) {
    Run("r = " + expr);
    const VM::VarType* r = Global("r");
    return r ? *r : Nil();
  }
  float EvalNumber(const std::string& expr) { return Number(Eval(expr)); }

  // Updates the element for a number of 60 Hz frames.
  static constexpr float kFrame = 1.0f / 60.0f;
  static void Frames(OverlayElement* e, int frames, int menuActive = 0) {
    for (int i = 0; i < frames; ++i) e->Update(nullptr, kFrame, menuActive);
  }

  int mScripts = 0;
};
