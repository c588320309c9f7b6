/*
 * Tests how a save banner is put together: 160 bytes of header and texts, a 24576-byte banner
 * image and eight 4608-byte icons, 61600 bytes in all. One fixture makes its own string table and
 * texture palettes, hands heap copies of them to the manager and compares the finished banner byte
 * by byte. A plain test covers the header writer alone. Another fixture parses descriptors from
 * XML and ends by building a banner from the test disc's files. Buffers start out filled with
 * 0xEE, so a byte the code leaves unwritten cannot pass for a zero.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/job.h"
#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "platform/gx/gx.h"
#include "platform/nand/nand.h"
#include "platform/tpl/tpl.h"
#include "resources/db.h"
#include "resources/descmgr.h"
#include "resources/stringmgr.h"
#include "save/mcmgr_wii.h"
#include "save/savegame_include.h"
#include "tests/support/consolecapture.h"
#include "tools/tplwriter.h"

namespace {

typedef std::vector<u8> Bytes;

// Binary mode keeps the bytes as they are on the disc. A file that cannot be opened gives an empty
// vector and no failure here, so it shows only in the checks its caller makes.
Bytes ReadDisc(const std::string& name) {
  std::ifstream in(std::string(Z_TEST_DISC) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  const std::string text = s.str();
  return Bytes(text.begin(), text.end());
}

// A copy of the bytes in a block of the current heap, as the file data base delivers files.
void* HeapCopy(const Bytes& bytes) {
  // The caller does not free this block: SetupBannerData takes it over, as Build checks.
  void* p = _Mem_Alloc(u32(bytes.size()));
  std::memcpy(p, bytes.data(), bytes.size());
  return p;
}

// Palette files of textures whose texels are distinct per texture.
Bytes Palette(int count, int width, int height, int seed) {
  std::vector<tplwriter::Image> images(count);
  for (int i = 0; i < count; ++i) {
    images[i].width = u16(width);
    images[i].height = u16(height);
    images[i].format = GX_TF_RGB5A3;
    // The product is unsigned, so it wraps in 32 bits without overflow. The texture index adds 77
    // per image, which keeps equal positions in two textures apart.
    for (int t = 0; t < width * height; ++t)
      images[i].texels.push_back(u32(t * 2654435761u + i * 77 + seed) | 0xFF000000u);
  }
  Bytes file;
  std::string error;
  EXPECT_TRUE(tplwriter::Write(images, &file, &error)) << error;
  return file;
}

// Texels of texture i as the palette stores them. Binding takes writable bytes, so it works on a
// copy and the caller's palette stays fit for later comparisons. A texture without data gives an
// empty vector, which is why callers check the size where a match of two empty results would
// mislead.
Bytes Texture(const Bytes& palette, u32 i) {
  Bytes copy = palette;
  const TPLDescriptor t = TPLGet(TPLBind(copy.data(), u32(copy.size())), i);
  return t.data ? Bytes(t.data, t.data + t.size) : Bytes();
}

// Reads one 32-unit text field (64 bytes) up to its zero. A field without a terminator gives all
// 32 units, so a result of 31 shows that the terminator is there.
std::u16string Utf16At(const Bytes& banner, u32 offset) {
  std::u16string s;
  for (u32 i = 0; i < 32; ++i) {
    const u16 c = be_load<u16>(banner.data() + offset + 2 * i);
    if (!c) break;
    s += char16_t(c);
  }
  return s;
}

// Supplies a valid descriptor, strings and palettes; a test changes what it wants to vary before
// it calls Build, which reads them afresh each time.
class BannerTest : public testing::Test {
 protected:
  void SetUp() override {
    JobLib_Flush();
    DB_New(nullptr, nullptr);
    ASSERT_NE(DB_pDB, nullptr);
    // A name line followed by its text line. The descriptor refers to a text by the CrcLower of
    // its name, so the names here and in the CrcLower calls must match.
    const std::string strings = "TITLE\nZendrabo Quest\nCOMMENT\nTwo slots used\nLONG\n" + std::string(40, 'L') + "\n";
    DB_pDB->mpStrings->ParseStrings2Mem(strings.data(), u32(strings.size()));
    mDesc.title = CrcLower("TITLE");
    mDesc.comments = CrcLower("COMMENT");
    mDesc.iconCount = 3;
    mDesc.iconSpeed = 2;
    mBannerFile = Palette(1, 192, 64, 1);
    mIconFile = Palette(8, 48, 48, 2);
  }
  void TearDown() override {
    DB_Delete();
    JobLib_Flush();
  }

  // Runs SetupBannerData on fresh heap copies. The free size is taken before the copies are made,
  // so equality afterwards means both palettes were given back, damaged ones included.
  Bytes Build() {
    Bytes banner(kBannerFileSize, 0xEE);
    const u32 heapFree = Heap_FreeBytes(Mem_pCore1Heap);
    mMgr.mpDesc = &mDesc;
    mMgr.mpBannerTexture = HeapCopy(mBannerFile);
    mMgr.mBannerTextureSize = u32(mBannerFile.size());
    mMgr.mpIconTexture = HeapCopy(mIconFile);
    mMgr.mIconTextureSize = u32(mIconFile.size());
    mMgr.SetupBannerData(banner.data());
    EXPECT_EQ(mMgr.mpBannerTexture, nullptr);  // both palettes freed
    EXPECT_EQ(mMgr.mpIconTexture, nullptr);
    EXPECT_EQ(Heap_FreeBytes(Mem_pCore1Heap), heapFree);
    return banner;
  }

  McMgrWiiDesc mDesc{};
  McMgr_Wii mMgr;
  Bytes mBannerFile, mIconFile;
};

TEST_F(BannerTest, TextsTexturesAndZeroes) {
  const Bytes banner = Build();
  ASSERT_EQ(banner.size(), 61600u);
  EXPECT_EQ(be_load<u32>(banner.data()), kNANDBannerTag);
  EXPECT_EQ(be_load<u32>(banner.data() + 4), 0u);
  EXPECT_EQ(Utf16At(banner, 32), u"Zendrabo Quest");
  EXPECT_EQ(Utf16At(banner, 96), u"Two slots used");
  EXPECT_EQ(be_load<u16>(banner.data() + 32), u16('Z'));  // big-endian
  const Bytes bannerImage = Texture(mBannerFile, 0);
  ASSERT_EQ(bannerImage.size(), 24576u);
  EXPECT_EQ(Bytes(banner.begin() + 160, banner.begin() + 24736), bannerImage);
  for (u32 i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    // Icons follow the banner image without gaps: icon 2 starts at 24736 + 2 * 4608 = 33952.
    const auto at = banner.begin() + 24736 + 4608 * i;
    const Bytes icon = Texture(mIconFile, i);
    ASSERT_EQ(icon.size(), 4608u);
    EXPECT_EQ(Bytes(at, at + 4608), i < 3 ? icon : Bytes(4608, 0));  // unused icons stay 0
  }
  // Every byte outside the texts, the speed word and the images is 0.
  for (u32 i = 10; i < 160; ++i) {
    const bool text = (i >= 32 && i < 32 + 2 * 14) || (i >= 96 && i < 96 + 2 * 14);
    EXPECT_TRUE(text || banner[i] == 0) << i;
  }
  EXPECT_EQ(be_load<u16>(banner.data() + 8), 0x2Au);  // speed 2 for icons 0-2, bits 6 and 7 clear
}

TEST_F(BannerTest, SpeedWordByIconCount) {
  struct Case {
    s32 count;
    u32 speed;
    u16 word;
  };
  // Each icon has two bits, icon i at bit 2 * i, and a clear pair after the last icon ends the
  // list. For the last case the low halves of the value shifted by 0, 2 and 4 are 0x990F, 0x643C
  // and 0x90F0; ORed they give 0xFDFF, and clearing bits 6 and 7 leaves 0xFD3F.
  const Case cases[] = {
      {3, 2, 0x002A},
      {8, 1, 0x5555},  // no end mark
      {1, 3, 0x0003},
      {3, 0x4B0B990F, 0xFD3F},  // ORed unmasked: later icons' bits are set too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    mDesc.iconCount = c.count;
    mDesc.iconSpeed = c.speed;
    EXPECT_EQ(be_load<u16>(Build().data() + 8), c.word);
  }
}

TEST_F(BannerTest, BadDataLeavesItsBytesZero) {
  ConsoleCapture console;
  // A title longer than the field keeps a terminator; a count past 8 stops at 8; a
  // palette with too few textures and a damaged palette are skipped.
  mDesc.title = CrcLower("LONG");
  mDesc.iconCount = 40;
  mDesc.iconSpeed = 1;
  // Five textures against a clamped count of eight: icons 0 to 4 are copied and 5 to 7 stay zero.
  mIconFile = Palette(5, 48, 48, 3);
  // Spoils the start of the file, so that it is no longer recognised as a palette.
  mBannerFile[0] ^= 0xFF;
  const Bytes banner = Build();
  EXPECT_EQ(Utf16At(banner, 32), std::u16string(31, u'L'));
  EXPECT_EQ(be_load<u16>(banner.data() + 32 + 62), 0);
  EXPECT_EQ(Bytes(banner.begin() + 160, banner.begin() + 24736), Bytes(24576, 0));
  for (u32 i = 0; i < 8; ++i) {
    const auto at = banner.begin() + 24736 + 4608 * i;
    EXPECT_EQ(Bytes(at, at + 4608), i < 5 ? Texture(mIconFile, i) : Bytes(4608, 0)) << i;
  }
  // The speed word follows the clamped count, not the textures found: all eight pairs hold 1,
  // although three icons are missing.
  EXPECT_EQ(be_load<u16>(banner.data() + 8), 0x5555);
  EXPECT_TRUE(console.Contains("icon count 40"));
  EXPECT_TRUE(console.Contains("icon texture 5 missing"));
  EXPECT_TRUE(console.Contains("not a texture palette"));

  // No descriptor and no palettes: only the tag.
  mMgr.mpDesc = nullptr;
  // Build has left both palette pointers null, so clearing the descriptor removes the last input.
  Bytes empty(kBannerFileSize, 0xEE);
  mMgr.SetupBannerData(empty.data());
  Bytes expected(kBannerFileSize, 0);
  be_store<u32>(expected.data(), kNANDBannerTag);
  EXPECT_EQ(empty, expected);
}

TEST(NANDBanner, HeaderLayout) {
  // The header takes 160 bytes; the 40 after it are there to catch a write past its end.
  Bytes banner(200, 0xEE);
  // 0x263A has two different non-zero bytes, so a wrong byte order would show.
  const u16 title[] = {'A', 0x263A, 0};
  // Forty units with no terminator, more than the field holds. Unit 31, the last one copied, is
  // 'a' + 5, and here no zero is forced into the field's end.
  u16 comment[40];
  for (int i = 0; i < 40; ++i) comment[i] = u16('a' + i % 26);
  NANDInitBanner(banner.data(), 5, title, comment);
  EXPECT_EQ(Bytes(banner.begin(), banner.begin() + 8), (Bytes{'Z', 'B', 'N', 'R', 0, 0, 0, 5}));
  EXPECT_EQ(Bytes(banner.begin() + 32, banner.begin() + 36), (Bytes{0, 'A', 0x26, 0x3A}));
  EXPECT_EQ(Bytes(banner.begin() + 36, banner.begin() + 96), Bytes(60, 0));
  EXPECT_EQ(be_load<u16>(banner.data() + 96 + 62), u16('a' + 31 % 26));  // 32 units, no more
  EXPECT_EQ(Bytes(banner.begin() + 8, banner.begin() + 32), Bytes(24, 0));
  EXPECT_EQ(Bytes(banner.begin() + 160, banner.end()), Bytes(40, 0xEE));  // only the header is written
}

// The manager must exist before the descriptor type is registered with it, and each test gets a
// new one, so descriptors do not carry over.
class DescTest : public testing::Test {
 protected:
  void SetUp() override {
    DescMgr::Create(kDescMgrHeapSize);
    McMgr_WiiDesc_Register();
  }
  void TearDown() override { DescMgr::Destroy(); }
};

// An element without attributes shows the defaults, a full one shows the parsing. Speed and flags
// are kept as the CrcLower of their text, not as small numbers, so the speed reaching the banner
// may have bits set far above the first pair.
TEST_F(DescTest, DefaultsAndAttributes) {
  const std::string text =
      "<?xml version=\"1.0\"?>\n<descriptors>\n<mcmgr_wii name=\"plain\"/>\n"
      "<mcmgr_wii name=\"full\"><text title=\"T\" comments=\"C\"/><files banner_tpl=\"b\" icon_tpl=\"i\"/>"
      "<misc icon_count=\"5\" icon_speed=\"fast\" flags=\"x\"/></mcmgr_wii>\n</descriptors>\n";
  DescMgr::AddXML(text.data(), int(text.size()), 1);
  const McMgrWiiDesc* plain = static_cast<const McMgrWiiDesc*>(DescMgr::FindName("plain", kMcMgrWiiDescType));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->title, 0u);
  EXPECT_EQ(plain->iconCount, 1);
  EXPECT_EQ(plain->iconSpeed, 0x4B0B990Fu);
  EXPECT_EQ(plain->flags, 0x97C7FC66u);
  const McMgrWiiDesc* full = static_cast<const McMgrWiiDesc*>(DescMgr::FindName("full", kMcMgrWiiDescType));
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(full->title, CrcLower("t"));
  EXPECT_EQ(full->comments, CrcLower("c"));
  EXPECT_EQ(full->bannerTpl, CrcLower("b"));
  EXPECT_EQ(full->iconTpl, CrcLower("i"));
  EXPECT_EQ(full->iconCount, 5);
  EXPECT_EQ(full->iconSpeed, CrcLower("fast"));
  EXPECT_EQ(full->flags, CrcLower("x"));
  ASSERT_NE(DescMgr::GetType(kMcMgrWiiDescType), nullptr);
  // Seven fields of four bytes each.
  EXPECT_EQ(DescMgr::GetType(kMcMgrWiiDescType)->size, 28u);
  EXPECT_EQ(DescMgr::GetType(kMcMgrWiiDescType)->entryCount, 10);
}

TEST_F(DescTest, TestDiscBannerFiles) {
  const Bytes ddf = ReadDisc("data/scripts/mcmgr_wii.ddf");
  DescMgr::AddXML(reinterpret_cast<const char*>(ddf.data()), int(ddf.size()), 1);
  const McMgrWiiDesc* desc = static_cast<const McMgrWiiDesc*>(DescMgr::FindName("mcmgr_wii", -1));
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(desc->iconCount, 3);

  for (const char* lang : {"us", "de", "sp", "fr", "it", "du"}) {
    SCOPED_TRACE(lang);
    // A new table for each language, so a text missing from one file cannot be answered by the
    // file before it.
    StringMgr strings(64, 200);
    const Bytes text = ReadDisc(std::string("data/scripts/wiistr") + lang + ".txt");
    strings.ParseStrings2Mem(text.data(), u32(text.size()));
    EXPECT_STREQ(strings.GetString(desc->title), "Zendrabo");
    const std::string comment = strings.GetString(desc->comments);
    EXPECT_GT(comment.size(), 0u);
    // At most 31 characters, which leaves room for the terminator in the 32-unit field.
    EXPECT_LT(comment.size(), 32u);
  }

  struct Case {
    const char* name;
    u32 count;
    u16 width, height;
    u32 size;
  };
  // Both formats take two bytes a texel: 192 * 64 * 2 = 24576 and 48 * 48 * 2 = 4608, the sizes
  // the banner sets aside.
  for (const Case& c :
       {Case{"data/icons/wii_banner.tpl", 1, 192, 64, 24576}, Case{"data/icons/wii_icons.tpl", 8, 48, 48, 4608}}) {
    SCOPED_TRACE(c.name);
    Bytes file = ReadDisc(c.name);
    const TPLPalette* palette = TPLBind(file.data(), u32(file.size()));
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->header.count, c.count);
    for (u32 i = 0; i < c.count; ++i) {
      const TPLDescriptor t = TPLGet(palette, i);
      EXPECT_EQ(t.width, c.width);
      EXPECT_EQ(t.height, c.height);
      EXPECT_EQ(t.format, GX_TF_RGB5A3);
      EXPECT_EQ(t.size, c.size);
      if (i > 0) {
        EXPECT_NE(std::memcmp(t.data, TPLGet(palette, 0).data, c.size), 0);  // the icons differ
      }
    }
  }

  // The banner the disc's files give.
  JobLib_Flush();
  // This fixture makes no data base of its own, and SetupBannerData looks its texts up in one.
  DB_New(nullptr, nullptr);
  ASSERT_NE(DB_pDB, nullptr);
  const Bytes text = ReadDisc("data/scripts/wiistrus.txt");
  DB_pDB->mpStrings->ParseStrings2Mem(text.data(), u32(text.size()));
  const Bytes bannerFile = ReadDisc("data/icons/wii_banner.tpl"), iconFile = ReadDisc("data/icons/wii_icons.tpl");
  McMgr_Wii mgr;
  mgr.mpDesc = desc;
  mgr.mpBannerTexture = HeapCopy(bannerFile);
  mgr.mBannerTextureSize = u32(bannerFile.size());
  mgr.mpIconTexture = HeapCopy(iconFile);
  mgr.mIconTextureSize = u32(iconFile.size());
  Bytes banner(kBannerFileSize, 0xEE);
  mgr.SetupBannerData(banner.data());
  // The banner is finished and owns its bytes, so the data base can go before the checks; a failed
  // check then leaves nothing behind.
  DB_Delete();
  JobLib_Flush();
  EXPECT_EQ(Utf16At(banner, 32), u"Zendrabo");
  EXPECT_EQ(Utf16At(banner, 96), u"Saved adventures");
  EXPECT_EQ(Bytes(banner.begin() + 160, banner.begin() + 24736), Texture(bannerFile, 0));
  EXPECT_EQ(Bytes(banner.begin() + 24736 + 2 * 4608, banner.begin() + 24736 + 3 * 4608), Texture(iconFile, 2));
  // The disc's palette has eight icons but the descriptor counts three, so the last five places
  // stay zero.
  EXPECT_EQ(Bytes(banner.begin() + 24736 + 3 * 4608, banner.end()), Bytes(5 * 4608, 0));
  EXPECT_EQ(be_load<u16>(banner.data() + 8), 0xFD3F);  // the default speed value over three icons
}

}  // namespace
