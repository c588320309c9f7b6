/*
 * Tests how chains of property records are turned into a component's parameter block. The chain
 * builder lays records end to end in big-endian form and marks the last one, Component_InitStruct
 * matches them by key against the shared descriptor table, and the block is read back at the
 * table's offsets. Captured console text shows which records were refused. Further tests damage
 * record distances and check that the chain is mended in place before it is walked, and that a
 * faulty descriptor table is reported.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "core/reversecrc32mgr.h"
#include "objects/components.h"
#include "resources/rominstance.h"
#include "tests/support/consolecapture.h"

namespace {

// Converter for the "sum" entry of the table. It gets the record's data as a list whose first word
// is the count, so the words 3, 10, 20, 30 give 60 and the count itself is not added.
int SumItems(const ComponentListHeader* list) {
  int sum = 0;
  for (u32 i = 0; i < list->count; ++i) sum += (int)(u32)list->Items()[i];
  return sum;
}

// A parameter block with a field of every code.
constexpr u32 kBlockSize = 148;
// Each row gives key, code, byte offset, flag mask, converter and capacity. The offsets must agree
// with the ones written out in the tests. The last field starts at 144 and takes 4 bytes, which is
// exactly the block size of 148, so a new row needs a larger block.
ComponentStructDescEntry gTable[] = {
    {CrcLower("w0"), kParamWord, 0, 0, nullptr, 0},
    {CrcLower("f"), kParamFloat, 4, 0, nullptr, 0},
    {CrcLower("i"), kParamInt, 8, 0, nullptr, 0},
    {CrcLower("v"), kParamVector, 12, 0, nullptr, 0},
    {CrcLower("w4"), kParamWord4, 24, 0, nullptr, 0},
    {CrcLower("s"), kParamString, 28, 0, nullptr, 8},
    {CrcLower("l"), kParamList, 36, 0, nullptr, 4},
    {CrcLower("mark"), kParamMarker, 40, 0, nullptr, 0},
    {CrcLower("box"), kParamBox, 68, 0, nullptr, 0},
    {CrcLower("t"), kParamTable, 92, 0, nullptr, 8},
    {CrcLower("flag"), kParamFlag, 96, 0x6, nullptr, 0},
    {CrcLower("angle"), kParamAngle, 100, 0, nullptr, 0},
    {CrcLower("cos"), kParamCosAngle, 104, 0, nullptr, 0},
    {CrcLower("coshalf"), kParamCosHalfAngle, 108, 0, nullptr, 0},
    {CrcLower("rgb"), kParamColour, 112, 0, nullptr, 0},
    {CrcLower("rgba"), kParamColourAlpha, 124, 0, nullptr, 0},
    {CrcLower("sum"), kParamConverted, 140, 0, SumItems, 0},
    {CrcLower("other"), 17, 144, 0, nullptr, 0},
};
constexpr unsigned kTableCount = sizeof gTable / sizeof gTable[0];

// Gives the raw word of a float, since records are built from words. The copy through memcpy
// avoids reading a float through a pointer of another type.
u32 Bits(f32 f) {
  u32 u;
  std::memcpy(&u, &f, 4);
  return u;
}

// Builds a chain of property records (in console memory, as rom data is).
class Chain {
 public:
  // A record of kind 0 starts a component and carries its type's key as data; kind 1 records after
  // it are that component's parameters.
  Chain& Component(const char* name, const char* type) { return Record(CrcLower(name), 0, {CrcLower(type)}); }
  Chain& Param(const char* name, std::vector<u32> words) { return Record(CrcLower(name), 1, words); }
  Chain& Text(const char* name, const char* text) {
    // Adding 4 before dividing leaves room for the terminator and rounds up to whole words: 11
    // characters give 15 / 4 = 3 words, 12 bytes with the final zero.
    std::vector<u32> words((std::strlen(text) + 4) / 4, 0);
    for (size_t i = 0; i <= std::strlen(text); ++i) reinterpret_cast<u8*>(words.data())[i] = (u8)text[i];
    // Stored byte for byte: undo the big-endian store of Record.
    for (u32& w : words) w = __builtin_bswap32(w);
    return Record(CrcLower(name), 1, words);
  }
  // Appends one record, an 8 byte header and its words, and stores the distance to the next record
  // as its size: one word gives 12, three words give 20. Growing the vector may move the bytes, so
  // header pointers taken earlier must not be used after another append.
  Chain& Record(u32 name, u8 kind, const std::vector<u32>& words) {
    const size_t at = bytes.size();
    bytes.resize(at + 8 + 4 * words.size());
    ComponentHeader* h = reinterpret_cast<ComponentHeader*>(bytes.data() + at);
    h->name = name;
    h->kind = kind;
    h->flags = 0;
    h->size = (u16)(8 + 4 * words.size());
    for (size_t i = 0; i < words.size(); ++i) be_store<u32>(bytes.data() + at + 8 + 4 * i, words[i]);
    // Kept as an offset, not a pointer, so that it stays right when the bytes move.
    starts.push_back(at);
    return *this;
  }
  // Finds a record by the order it was added, not by walking the sizes, so it still works after a
  // test has spoiled a distance.
  ComponentHeader* At(size_t i) { return reinterpret_cast<ComponentHeader*>(bytes.data() + starts[i]); }
  // Marks the last record; the first record.
  const ComponentHeader* Finish() {
    // Needs at least one record. Call it after the last append, because the mark ends the walk
    // there and the returned pointer would not survive a growing vector.
    At(starts.size() - 1)->flags = kComponentHeaderLast;
    return At(0);
  }
  std::vector<u8> bytes;
  std::vector<size_t> starts;
};

// Starts zeroed, so a field that no record reached reads as 0. The readers load big-endian, the
// order in which the fields are written.
struct Block {
  u8 b[kBlockSize] = {};
  u32 Word(u32 at) const { return be_load<u32>(b + at); }
  f32 Float(u32 at) const { return be_load<f32>(b + at); }
};

TEST(ComponentInitStruct, ConvertsEveryCodeFromItsRecordForm) {
  struct Case {
    const char* name;
    std::vector<u32> data;
    u32 offset;
    std::vector<f32> floats;  // expected floats at the offset, or
    std::vector<u32> words;   // expected words
    f32 tolerance = 1e-6f;
  };
  // Angles are given in degrees: 180 is stored as pi, "cos" of 60 as 0.5, and "coshalf" of 90 as
  // the cosine of 45. Colours are unpacked from the lowest byte up and divided by 255, so
  // 0x00FF8000 gives 0, 128/255 and 1. The "rgba" case has a wider tolerance because its expected
  // values are rounded to four places.
  const std::vector<Case> cases = {
      {"w0", {0xDEADBEEF}, 0, {}, {0xDEADBEEF}},
      {"f", {Bits(2.5f)}, 4, {2.5f}, {}},
      {"i", {0xFFFFFFFE}, 8, {}, {0xFFFFFFFE}},
      {"v", {Bits(1.0f), Bits(-2.0f), Bits(3.0f)}, 12, {1.0f, -2.0f, 3.0f}, {}},
      {"w4", {42}, 24, {}, {42}},
      {"mark", {Bits(1), Bits(2), Bits(3), Bits(0), Bits(0), Bits(0), Bits(1)}, 40, {1, 2, 3, 0, 0, 0, 1}, {}},
      {"box", {Bits(-1), Bits(-2), Bits(-3), Bits(1), Bits(2), Bits(3)}, 68, {-1, -2, -3, 1, 2, 3}, {}},
      {"angle", {Bits(180.0f)}, 100, {3.14159265f}, {}},
      {"cos", {Bits(60.0f)}, 104, {0.5f}, {}},
      {"coshalf", {Bits(90.0f)}, 108, {0.70710677f}, {}},
      {"rgb", {0x00FF8000}, 112, {0.0f, 128.0f / 255.0f, 1.0f}, {}},
      // Bytes 32, 64, 255 and 128 from the lowest byte up.
      {"rgba", {0x80FF4020}, 124, {0.1255f, 0.2510f, 1.0f, 0.5020f}, {}, 1e-4f},
      {"sum", {3, 10, 20, 30}, 140, {}, {60}},
      {"other", {7}, 144, {}, {7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Chain chain;
    chain.Param(c.name, c.data);
    Block block;
    Component_InitStruct(block.b, chain.Finish(), kTableCount, gTable);
    // A case fills either the floats or the words; the loop over the empty list does nothing.
    for (size_t k = 0; k < c.floats.size(); ++k)
      EXPECT_NEAR(block.Float(c.offset + 4 * (u32)k), c.floats[k], c.tolerance);
    for (size_t k = 0; k < c.words.size(); ++k) EXPECT_EQ(block.Word(c.offset + 4 * (u32)k), c.words[k]);
  }
}

TEST(ComponentInitStruct, FlagsTextAndListsInPlace) {
  Chain chain;
  // The order matters below: the list is record 2 and the table record 3, and the pointer checks
  // look them up by those numbers.
  chain.Param("flag", {0})
      .Text("s", "abcdefghijk")
      .Param("l", {2, CrcLower("a"), CrcLower("b")})
      .Param("t", {2, 1, 2, 3, 4});
  Block block;
  // All low bits are set first so that clearing can be seen: 0xFF without the mask 0x6 leaves
  // 0xF9.
  be_store<u32>(block.b + 96, 0xFF);
  Component_InitStruct(block.b, chain.Finish(), kTableCount, gTable);
  // Clearing takes exactly the mask bits.
  EXPECT_EQ(block.Word(96), 0xF9u);
  // The text is cut to its field.
  EXPECT_STREQ(reinterpret_cast<const char*>(block.b + 28), "abcdefg");
  // List fields point at the records' own data.
  const ComponentListHeader* l = fromGuest<ComponentListHeader>(block.Word(36));
  // Equal addresses prove that the list was not copied. The chain must therefore outlive any use
  // of the block's list fields.
  ASSERT_EQ(static_cast<const void*>(l), ComponentHeader_Data(chain.At(2)));
  EXPECT_EQ((u32)l->count, 2u);
  EXPECT_EQ((u32)l->Items()[1], CrcLower("b"));
  EXPECT_EQ(static_cast<const void*>(fromGuest<void>(block.Word(92))), ComponentHeader_Data(chain.At(3)));

  // Setting sets the mask bits only.
  Chain set;
  set.Param("flag", {1});
  // Starts with a bit outside the mask, which has to survive: 0x10 with 0x6 set gives 0x16.
  be_store<u32>(block.b + 96, 0x10);
  Component_InitStruct(block.b, set.Finish(), kTableCount, gTable);
  EXPECT_EQ(block.Word(96), 0x16u);
}

TEST(ComponentInitStruct, WalksToTheNextComponentAndTheLaterRecordWins) {
  Chain chain;
  // The unknown key between the two "f" records must not stop the walk, or the field would stay at
  // 1.0. The kind 0 record must stop it, or "i" would become 5.
  chain.Param("f", {Bits(1.0f)})
      .Param("unknown", {Bits(9.0f)})
      .Param("f", {Bits(2.0f)})
      .Component("next", "othertype")
      .Param("i", {5});
  Block block;
  Component_InitStruct(block.b, chain.Finish(), kTableCount, gTable);
  EXPECT_EQ(block.Float(4), 2.0f);
  EXPECT_EQ(block.Word(8), 0u);  // the next component's record is not read

  // A component whose kind-0 record ends the chain gets no records: the block keeps its values.
  be_store<u32>(block.b + 8, 3);
  // A null chain is accepted and changes nothing; the 3 stored before tells an untouched field
  // from one reset to zero.
  Component_InitStruct(block.b, nullptr, kTableCount, gTable);
  EXPECT_EQ(block.Word(8), 3u);
}

TEST(ComponentInitStruct, RecordsTooShortForTheirCodeAreSkipped) {
  Chain chain;
  chain
      .Param("mark", {Bits(1.0f), Bits(2.0f)})  // 8 of 28 bytes
      .Param("l", {1000, 1})                    // a list longer than its record
      .Param("f", {Bits(4.0f)});
  Block block;
  ConsoleCapture console;
  Component_InitStruct(block.b, chain.Finish(), kTableCount, gTable);
  // One line for "mark", which needs seven words and has two, and one for the list, whose count of
  // 1000 has a single word behind it. The "f" record after them is still applied.
  EXPECT_EQ(console.Count("carries too few bytes"), 2);
  EXPECT_EQ(block.Float(40), 0.0f);
  EXPECT_EQ(block.Word(36), 0u);
  EXPECT_EQ(block.Float(4), 4.0f);
}

// Records the block cannot take: each gets one line naming the record and why, and the field
// keeps what it held (here 0x11111111 in every word).
TEST(ComponentInitStruct, RecordsItCannotApplyGetALineAndLeaveTheField) {
  // These print as 7fc00000 and 7f800000 in the expected lines. Finite values can be refused too:
  // 1e30 is too large, and the words 3 and 0x8DDAF3EE read as floats far too close to zero.
  const f32 nan = std::nanf("");
  const f32 inf = INFINITY;
  const struct {
    const char* name;
    std::vector<u32> data;
    u32 offset;  // the field that stays as it was
    // Part of the expected console line. The word in brackets is the record's first data word,
    // even when a later one is at fault: "v" shows 3f800000, its valid 1.0, though the second word
    // is the NaN. A record without data shows 00000000.
    const char* line;
  } cases[] = {
      {"rnage", {Bits(2.0f)}, 4, "record 'rnage' (40000000) names no parameter of the component"},
      {"f", {Bits(nan)}, 4, "record 'f' (7fc00000) is no float a parameter holds"},
      {"f", {Bits(inf)}, 4, "record 'f' (7f800000) is no float a parameter holds"},
      {"f", {Bits(1e30f)}, 4, "is no float a parameter holds"},
      {"f", {3}, 4, "record 'f' (00000003) is no float a parameter holds"},       // "int 3" where a float goes
      {"f", {0x8DDAF3EE}, 4, "record 'f' (8ddaf3ee) is no float a parameter holds"},  // a name key there
      {"angle", {Bits(-inf)}, 100, "record 'angle' (ff800000) is no float a parameter holds"},
      {"cos", {Bits(nan)}, 104, "is no float a parameter holds"},
      {"v", {Bits(1.0f), Bits(nan), Bits(0.0f)}, 12, "record 'v' (3f800000) is no float a parameter holds"},
      {"mark", {0, 0, 0, 0, 0, 0, 7}, 40, "is no float a parameter holds"},
      {"flag", {Bits(nan)}, 96, "record 'flag' (7fc00000) is a flag's word other than 0 or 1"},
      {"flag", {5}, 96, "is a flag's word other than 0 or 1"},
      {"v", {Bits(1.0f)}, 12, "record 'v' (3f800000) carries too few bytes for its parameter"},
      {"i", {}, 8, "record 'i' (00000000) carries too few bytes for its parameter"},
  };
  // A record holds only the key of its name, so the names must be registered before the console
  // lines can spell them out.
  for (const char* name : {"rnage", "f", "angle", "cos", "v", "mark", "flag", "i"})
    Corvanth::ReverseCrc32Mgr::Instance()->Add(name);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Chain chain;
    // The valid "w4" record behind the refused one shows that the walk goes on.
    chain.Param(c.name, c.data).Param("w4", {9});
    Block block;
    std::memset(block.b, 0x11, sizeof block.b);
    ConsoleCapture console;
    Component_InitStruct(block.b, chain.Finish(), kTableCount, gTable);
    EXPECT_EQ(console.Count("Component_InitStruct: a parameter block: "), 1);
    EXPECT_EQ(console.Count(c.line), 1) << console.Text();
    EXPECT_EQ(console.Count(", not applied\n"), 1);
    EXPECT_EQ(block.Word(c.offset), 0x11111111u);
    EXPECT_EQ(block.Word(24), 9u);  // the next record is applied
  }
  // Floats a parameter holds, 0 and the flag's 0 and 1 are taken without a line.
  Chain good;
  // The near side of the limits: large, tiny and negative zero floats that must still be accepted.
  // The flag's 1 sets the mask bits in a zeroed block, giving 6.
  good.Param("f", {Bits(-1e10f)}).Param("angle", {Bits(1e-10f)}).Param("cos", {Bits(-0.0f)}).Param("flag", {1});
  Block block;
  ConsoleCapture console;
  Component_InitStruct(block.b, good.Finish(), kTableCount, gTable);
  EXPECT_EQ(console.Text(), "");
  EXPECT_EQ(block.Float(4), -1e10f);
  EXPECT_EQ(block.Word(96), 6u);
}

// The three records take 12 bytes each, so they start at 0, 12 and 24 in an area of 36. Record 1
// gets the bad distance and must become the last one, with its own data still readable.
TEST(ComponentHeaderChain, BadDistancesEndTheChainWhereTheyAre) {
  struct Case {
    const char* what;
    u16 badSize;  // distance of record 1
    bool reported;
  };
  const Case cases[] = {
      {"distance 0", 0, true},
      {"distance below a header", 6, true},
      {"distance past the area", 400, true},
      {"distance not a multiple of 4", 14, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Chain chain;
    chain.Param("f", {Bits(1.0f)}).Param("i", {7}).Param("w0", {9});
    // Finish finds the last record through the stored offsets, so spoiling this distance first
    // does not misplace the end mark.
    chain.At(1)->size = c.badSize;
    chain.Finish();
    ConsoleCapture console;
    // The check writes its repairs into the records themselves, which is why the bytes are passed
    // as writable and a second check stays silent.
    const ComponentHeader* first = ComponentHeader_CheckChain(chain.bytes.data(), (u32)chain.bytes.size());
    EXPECT_EQ(console.Contains("chain ended there"), c.reported);
    ASSERT_EQ(first, chain.At(0));
    EXPECT_TRUE(chain.At(1)->flags & kComponentHeaderLast);
    // The data of the ended record stays inside the area.
    EXPECT_LE(chain.starts[1] + chain.At(1)->size, chain.bytes.size());
    Block block;
    Component_InitStruct(block.b, first, kTableCount, gTable);
    EXPECT_EQ(block.Float(4), 1.0f);
    EXPECT_EQ(block.Word(8), 7u);
    // The "w0" record lies behind the cut, so its 9 never reaches the block.
    EXPECT_EQ(block.Word(0), 0u);
    // Checking again finds nothing more to mend.
    console.Clear();
    ComponentHeader_CheckChain(chain.bytes.data(), (u32)chain.bytes.size());
    EXPECT_EQ(console.Text(), "");
  }

  // Walking an unchecked chain never loops on a zero distance.
  Chain chain;
  chain.Param("f", {Bits(1.0f)}).Param("i", {7});
  // With distance 0 the next record would be this one again, so the step has to return null
  // instead.
  chain.At(0)->size = 0;
  ConsoleCapture console;
  EXPECT_EQ(ComponentHeader_Next(chain.At(0)), nullptr);
  EXPECT_TRUE(console.Contains("chain ended"));
  // Not even a header fits.
  EXPECT_EQ(ComponentHeader_CheckChain(chain.bytes.data(), 7), nullptr);
}

TEST(ComponentHeaderChain, RomInstanceChainIsCheckedAgainstItsEntry) {
  Chain chain;
  chain.Component("mesh", "mesh").Param("f", {Bits(3.0f)});
  chain.At(1)->size = 0x200;  // the last record claims more than its entry holds
  chain.Finish();
  // One buffer holds the instance header, one entry header and the records, in that order. Both
  // length fields count 4 byte words: entryWords covers what follows the instance header, and the
  // entry's length includes its own header.
  std::vector<u8> bytes(sizeof(RomInstance) + sizeof(RomEntry) + chain.bytes.size());
  RomInstance* ri = reinterpret_cast<RomInstance*>(bytes.data());
  ri->entryWords = (u32)(bytes.size() - sizeof(RomInstance)) / 4;
  RomEntry* e = reinterpret_cast<RomEntry*>(ri + 1);
  e->tag = kRomEntryComponents;
  e->length = (u32)(sizeof(RomEntry) + chain.bytes.size()) / 4;
  std::memcpy(e + 1, chain.bytes.data(), chain.bytes.size());
  const ComponentHeader* first = RomInstance_ComponentChain(ri);
  ASSERT_EQ(static_cast<const void*>(first), static_cast<const void*>(e + 1));
  const ComponentHeader* param = ComponentHeader_Next(first);
  ASSERT_NE(param, nullptr);
  // The claimed 0x200 bytes were cut back to the 12 the entry really holds for this record, which
  // leaves 4 after the 8 byte header.
  EXPECT_EQ(ComponentHeader_DataBytes(param), 4u);
  Block block;
  Component_InitStruct(block.b, param, kTableCount, gTable);
  EXPECT_EQ(block.Float(4), 3.0f);

  e->length = 2;  // an empty entry
  EXPECT_EQ(RomInstance_ComponentChain(ri), nullptr);
}

TEST(ComponentTable, FieldsOutsideTheBlockOrWithoutConverterAreFound) {
  // Null means that no bad entry was found. With one byte less, the field at 144 would end at 148
  // in a block of 147 and is reported.
  EXPECT_EQ(Component_CheckTable(kBlockSize, gTable, kTableCount), nullptr);
  EXPECT_NE(Component_CheckTable(kBlockSize - 1, gTable, kTableCount), nullptr);
  // Offset 0 fits the 4 byte block, so the missing converter alone makes this entry bad; likewise
  // the string entry below fails for its capacity of 0.
  ComponentStructDescEntry noConverter = {1, kParamConverted, 0, 0, nullptr, 0};
  EXPECT_NE(Component_CheckTable(4, &noConverter, 1), nullptr);
  ComponentStructDescEntry noCapacity = {1, kParamString, 0, 0, nullptr, 0};
  EXPECT_NE(Component_CheckTable(4, &noCapacity, 1), nullptr);
}

}  // namespace
