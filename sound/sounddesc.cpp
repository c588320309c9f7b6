/*
 * Brings the sound descriptors into the game along two paths. The settings and cue-list types are
 * described by field tables and loaded as records, while the bank and sound lists have parsers of
 * their own that hand each row to the sound manager and give back only a name CRC. Both parsers
 * run on one shared row loop and differ in the callback they pass to it. A sound looks up its bank
 * once, when its definition is made, so the bank rows have to be parsed before the sounds that
 * name them.
 */
#include "sound/sounddesc.h"

#include "core/crc32.h"
#include "core/qorncrc32.h"
#include "core/reversecrc32mgr.h"
#include "platform/os/os.h"
#include "platform/os/reportfile.h"
#include "resources/descmgr.h"
#include "sound/soundmgr.h"

namespace Corvanth {
namespace Sound {

namespace {

constexpr DescriptorEntry Section(const char* tag) { return DescEntry(kDescGroup, 0, tag); }

// The capacity has to equal the size of the char array at the offset, such as 64 for a ducker's
// source and 32 for a group's category; nothing checks the two against each other.
constexpr DescriptorEntry Text(u32 offset, const char* name, u32 capacity) {
  DescriptorEntry e = DescEntry(kDescString, offset, name);
  e.length = capacity;
  return e;
}

constexpr DescriptorEntry NameCrc(u32 offset, const char* name) { return DescEntry(kDescCrc, offset, name); }

constexpr DescriptorEntry Number(u32 offset, const char* name, f32 value, f32 maximum, f32 step) {
  DescriptorEntry e = DescEntry(kDescFloat, offset, name);
  e.defaultFloat = value;
  e.maximum = maximum;
  e.step = step;
  return e;
}

constexpr DescriptorEntry Unsigned(u32 offset, const char* name, u32 value, f32 maximum) {
  DescriptorEntry e = DescEntry(kDescInt, offset, name);
  e.defaultWord = value;
  e.maximum = maximum;
  e.step = 1.0f;
  return e;
}

// The row keywords of the two parsers.
enum : u32 { kBankOpen = 0, kBankRow = 1, kBankClose = 2 };
// "/group" has an id of its own so that it counts as a known row, which the sound parser then
// ignores.
enum : u32 { kSoundsOpen = 0, kSoundsGroup = 1, kSoundRow = 2, kSoundsGroupEnd = 3, kSoundsClose = 4 };

// The descriptor's name from its opening row (lower-cased), entered for debug look-ups.
u32 DescriptorName(XML* xml) {
  char name[XML_BUFFER_SIZE];
  XML_Tag1z(xml, "name", name, true);
  ReverseCrc32Mgr::Instance()->Add(name);
  return Str_Crc32(name);
}

// Reads the rows of a descriptor element until its closing keyword (or the end of the
// text), handing every row of a known keyword but the opening one to row(). Other
// elements are skipped with their content.
template <class Row>
void ReadRows(XML* xml, const XMLKeyword* keywords, u32 open, u32 close, Row row) {
  // A descriptor written as one empty element has no rows.
  if (xml->opened <= xml->closed) return;
  while (XML_GetRow(xml, keywords)) {
    const u32 id = xml->rowId;
    if (id == close) return;
    if (id == XML_KEYWORD_NONE) {
      // Only an unknown element that is still open has content to skip. After an empty element or
      // a stray closing tag, skipping would run on into rows that belong to the list.
      if (xml->opened > xml->closed) XML_SkipSection(xml);
    } else if (id != open) {
      row(id);
    }
  }
}

}  // namespace

// Fields of a list element are given by their offset in the element, not in the whole record. The
// list limit of 10 matches the arrays in SoundSettingsDesc, and the count of 14 is repeated in the
// header and in SoundDesc_Register, so a new entry means changing all three.
const DescriptorEntry aSettingsDescriptor[14] = {
    Section("globalsettings"),
    Text(offsetof(SoundSettingsDesc, file), "file", 64),
    Section("banks"),
    Unsigned(offsetof(SoundSettingsDesc, soundBankMem), "soundbankmem", 0x7D000, 10485760.0f),
    DescListEntry("group", offsetof(SoundSettingsDesc, groups), sizeof(SoundSettingsGroup), 10,
         offsetof(SoundSettingsDesc, groupCount)),
    NameCrc(offsetof(SoundSettingsGroup, name), "name"),
    Text(offsetof(SoundSettingsGroup, category), "category", 32),
    Text(offsetof(SoundSettingsGroup, ps2group), "ps2group", 32),
    DescListEntry("ducker", offsetof(SoundSettingsDesc, duckers), sizeof(SoundSettingsDucker), 10,
         offsetof(SoundSettingsDesc, duckerCount)),
    Text(offsetof(SoundSettingsDucker, source), "source", 64),
    Text(offsetof(SoundSettingsDucker, dest), "dest", 64),
    Number(offsetof(SoundSettingsDucker, factor), "factor", 0.5f, 1.0f, 0.002f),
    Number(offsetof(SoundSettingsDucker, attack), "attack", 0.2f, 10.0f, 0.02f),
    Number(offsetof(SoundSettingsDucker, release), "release", 1.0f, 10.0f, 0.02f),
};

const DescriptorEntry aSoundBankDescriptor[3] = {
    DescListEntry("cue", offsetof(SoundBankDesc, cues), sizeof(SoundBankCue), 100, offsetof(SoundBankDesc, cueCount)),
    NameCrc(offsetof(SoundBankCue, name), "name"),
    Text(offsetof(SoundBankCue, file), "file", 32),
};

const XMLKeyword aBankKeywords[4] = {
    {kBankOpen, "sfxbanks"}, {kBankRow, "sfxbank"}, {kBankClose, "/sfxbanks"}, {XML_KEYWORD_END, nullptr}};

const XMLKeyword aSoundKeywords[6] = {{kSoundsOpen, "sounds"},   {kSoundsGroup, "group"},
                                      {kSoundRow, "sound"},      {kSoundsGroupEnd, "/group"},
                                      {kSoundsClose, "/sounds"}, {XML_KEYWORD_END, nullptr}};

void DummyFunc(void*) {}

// One console line for the first row of a list that the sound heap has no room for; the
// rows after it are passed over.
static void Refused(bool* full, const char* what, const char* name) {
  // The caller owns the flag, so the message comes once per parsed descriptor and not once per
  // run.
  if (*full) return;
  *full = true;
  OSReport("SoundMgr - %s: no room in the sound heap for %s '%s': it and the rows after it are refused\n",
           ReportFile_Name(), what, name);
}

int SfxBankDesc_ParseXML(XML* xml, void*) {
  const u32 crc = DescriptorName(xml);
  bool full = false;
  ReadRows(xml, aBankKeywords, kBankOpen, kBankClose, [xml, &full](u32 id) {
    if (id != kBankRow || full) return;
    char name[XML_BUFFER_SIZE], file[XML_BUFFER_SIZE];
    int streamed = 0, alwaysLoaded = 0;
    XML_Tag1z(xml, "name", name, true);
    XML_Tag1z(xml, "file", file, true);
    XML_Tag1b(xml, "streamed", &streamed);
    XML_Tag1b(xml, "alwaysloaded", &alwaysLoaded);
    ReverseCrc32Mgr::Instance()->Add(name);
    // A refusal sets full, which makes the callback return at its top for later rows. ReadRows
    // still walks on to the closing keyword, so the rest of the list is consumed.
    if (!SoundMgrSingleton::Instance()->AddBank(Crc32(name), streamed != 0, alwaysLoaded != 0, file))
      Refused(&full, "bank", name);
  });
  return (int)crc;
}

int SoundDesc_ParseXML(XML* xml, void*) {
  const u32 crc = DescriptorName(xml);
  // "/group" leaves the current group as it is.
  Crc32 group;
  bool full = false;
  ReadRows(xml, aSoundKeywords, kSoundsOpen, kSoundsClose, [xml, &group, &full](u32 id) {
    if (full) return;
    char text[XML_BUFFER_SIZE];
    if (id == kSoundsGroup) {
      XML_Tag1z(xml, "name", text, true);
      // The group is captured by reference and so stays in force for the rows that follow; sounds
      // ahead of the first group row get a default Crc32.
      group = Crc32(text);
      return;
    }
    if (id != kSoundRow) return;
    char name[XML_BUFFER_SIZE], bank[XML_BUFFER_SIZE], cue[XML_BUFFER_SIZE];
    f32 falloffStart = 0.0f, falloffEnd = 0.0f;
    int number = 0;
    XML_Tag1z(xml, "name", name, true);
    XML_Tag1z(xml, "bank", bank, true);
    XML_Tag1z(xml, "cue", cue, true);
    XML_Tag1z(xml, "file", text, true);  // read and not used
    // Overwrites the "file" text in the same buffer, so that text holds the subtitle when it is
    // hashed below. Swapping the two reads would pass on the file name instead.
    XML_Tag1z(xml, "subtitle", text, true);
    XML_Tag1f(xml, "falloffstart", &falloffStart);
    XML_Tag1f(xml, "falloffend", &falloffEnd);
    XML_Tag1i(xml, "id", &number);
    ReverseCrc32Mgr::Instance()->Add(name);
    ReverseCrc32Mgr::Instance()->Add(bank);
    ReverseCrc32Mgr::Instance()->Add(cue);
    // The arguments follow the order of SoundInfo's constructor, where the fifth is the streamed
    // flag: a cue "~wind" gives a streamed sound, "wind" one that is not.
    if (!SoundMgrSingleton::Instance()->AddSound(Crc32(name), (unsigned)number, group, Crc32(bank), cue[0] == '~', cue,
                                                 Crc32(text), falloffStart, falloffEnd))
      Refused(&full, "sound", name);
  });
  return (int)crc;
}

void SoundDesc_Register() {
  // The type id is the CRC of the tag, so both have to come from the same string. The two types
  // with parsers have no field table and a nominal record size of 1, since their data goes to the
  // sound manager.
  DescMgr::RegisterType((int)Str_Crc32(kSoundSettingsTag), kSoundSettingsTag, nullptr, nullptr,
                        sizeof(SoundSettingsDesc), aSettingsDescriptor, 14, nullptr);
  DescMgr::RegisterType((int)Str_Crc32("sfxbanks"), "sfxbanks", SfxBankDesc_ParseXML, nullptr, 1, nullptr, 0,
                        DummyFunc);
  DescMgr::RegisterType((int)Str_Crc32("sounds"), "sounds", SoundDesc_ParseXML, nullptr, 1, nullptr, 0, DummyFunc);
  DescMgr::RegisterType((int)Str_Crc32("soundbank"), "soundbank", nullptr, nullptr, sizeof(SoundBankDesc),
                        aSoundBankDescriptor, 3, nullptr);
}

}  // namespace Sound
}  // namespace Corvanth
