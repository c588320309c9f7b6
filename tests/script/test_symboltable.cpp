#include <gtest/gtest.h>

#include "core/qorncrc32.h"
#include "script/symboltable.h"

TEST(SymbolTable, NamesAreCaseSensitiveAndFoundByNameOrCrc) {
  SymbolTable table;
  EXPECT_EQ(table.Get("x"), nullptr);  // never used: no table yet
  table.Flush();                       // flushing an empty table does nothing

  auto* upper = new Symbol(Symbol::kVariable, "Speed", 3);
  auto* lower = new Symbol(Symbol::kVariable, "speed", 4);
  ASSERT_TRUE(table.Add(upper));
  ASSERT_TRUE(table.Add(lower));
  EXPECT_EQ(table.Get("Speed"), upper);
  EXPECT_EQ(table.Get("speed"), lower);
  EXPECT_EQ(table.Get(Str_Crc32("speed")), lower);
  EXPECT_EQ(upper->GetLine(), 3);
  EXPECT_EQ(upper->GetRegister(), -1);
  EXPECT_EQ(upper->GetConstant(), nullptr);

  // One symbol per CRC: a later symbol of the same name takes over the lookups, and
  // the earlier one stays valid until the flush.
  auto* again = new Symbol(Symbol::kNumber, "speed", 5);
  ASSERT_TRUE(table.Add(again));
  EXPECT_EQ(table.Get("speed"), again);
  EXPECT_STREQ(lower->GetName(), "speed");
  EXPECT_TRUE(table.Add(again));  // adding the same symbol twice changes nothing

  table.Flush();
  EXPECT_EQ(table.Get("Speed"), nullptr);
  // Usable again after a flush.
  ASSERT_TRUE(table.Add(new Symbol(Symbol::kVariable, "a", 1)));
  EXPECT_NE(table.Get("a"), nullptr);
}

TEST(Symbol, GlobalVariablesAndValues) {
  Symbol literal(Symbol::kNumber, "_const1", 1);
  literal.SetFloat(2.5f);
  EXPECT_EQ(literal.GetFloat(), 2.5f);
  EXPECT_EQ(literal.GetString(), nullptr);

  const struct {
    int kind;
    int reg;
    Symbol* link;
    bool global;
  } cases[] = {
      {Symbol::kVariable, -1, nullptr, true},
      {Symbol::kVariable, 0, nullptr, false},    // a local or parameter while compiled
      {Symbol::kVariable, -1, &literal, false},  // a named constant
      {Symbol::kNumber, -1, nullptr, false},
      {Symbol::kTemporary, -1, nullptr, false},
  };
  for (const auto& c : cases) {
    Symbol s(c.kind, "v", 1);
    s.SetRegister(c.reg);
    s.SetConstant(c.link);
    EXPECT_EQ(s.IsGlobalVar(), c.global) << c.kind << " " << c.reg;
  }

  Symbol text(Symbol::kString, "_const2", 1);
  EXPECT_STREQ(text.GetString(), nullptr);
  ASSERT_TRUE(text.SetStringValue("first"));
  ASSERT_TRUE(text.SetStringValue("second"));
  EXPECT_STREQ(text.GetString(), "second");
  Symbol notText(Symbol::kVariable, "x", 1);
  EXPECT_FALSE(notText.SetStringValue("x"));
}
