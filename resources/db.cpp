/*
 * Free functions forward to the one Database and the one StringMgr held by the object behind
 * DB_pDB. A queued file name is first turned into its disc name, then handed to the Database with
 * the caller's callback. Language files take the same path: a name is registered in a slot,
 * DB_SetLanguage queues it, and the callback fills the string table from which DB_GetString reads.
 * DB_New has to come first, since until then the functions have nothing to act on.
 */
#include "resources/db.h"

#include <cstring>
#include <new>

#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "platform/os/os.h"
#include "resources/stringmgr.h"

DBSingleton* DB_pDB = nullptr;

namespace {

// Names that contain one of these are read as they are; every other name is a data
// set and gets ".wii" appended.
constexpr const char* kKnownExtensions[] = {".at",  ".ddf", ".cnf",   ".ds",  ".txt", ".cre",
                                            ".lmc", ".tpl", ".brsar", ".arc", ".csv"};
constexpr char kDatasetSuffix[] = ".wii";

Database* Db() { return DB_pDB ? DB_pDB->mpDatabase : nullptr; }

}  // namespace

DBSingleton::DBSingleton(DBDatasetFn fixup, DBDatasetFn fixdown)
    : mpDatabase(Database_New(fixup, fixdown)), mpStrings(new StringMgr(128, 2000)) {
  // Zeroed slots read as empty names, which is how DB_SetLanguage recognises a language without a
  // file.
  std::memset(mLanguageFiles, 0, sizeof mLanguageFiles);
}

DBSingleton::~DBSingleton() {
  // The string table outlives the data base here, so LoadStringFileCB would still find mpStrings
  // during this call.
  Database_Delete(mpDatabase);
  delete mpStrings;
}

// Works through DB_pDB and ignores both the database and user arguments. The size test keeps the
// four-byte read inside the buffer; a shorter file is parsed as text. The buffer is freed even
// when there is no table to fill.
void DBSingleton::LoadStringFileCB(Database*, void* data, unsigned int size, void*) {
  if (DB_pDB && DB_pDB->mpStrings && data) {
    if (size >= 4 && be_load<u32>(data) == kCompiledTextMagic)
      DB_pDB->mpStrings->LoadStrings2Mem(data, size);
    else
      DB_pDB->mpStrings->ParseStrings2Mem(data, size);
  }
  Mem_Free(data);
}

void DB_New(DBDatasetFn fixup, DBDatasetFn fixdown) {
  if (DB_pDB) return;
  DB_pDB = new (std::nothrow) DBSingleton(fixup, fixdown);
  if (DB_pDB && !DB_pDB->mpDatabase) {
    OSReport("DB_New: the file data base could not be made\n");
    delete DB_pDB;
    DB_pDB = nullptr;
  }
}

void DB_Delete() {
  delete DB_pDB;
  DB_pDB = nullptr;
}

void DB_DiscName(char* out, const char* name) {
  const size_t len = std::strlen(name);
  std::memcpy(out, name, len + 1);
  // The match may lie anywhere in the name: "a.atlas" contains ".at" and stays unchanged, while
  // "city" becomes "city.wii".
  for (const char* ext : kKnownExtensions)
    if (std::strstr(name, ext)) return;
  // Starts on the copied terminator and writes five bytes, the suffix with its own terminator.
  std::memcpy(out + len, kDatasetSuffix, sizeof kDatasetSuffix);
}

void DB_QFile(int group, const char* name, DBFileCallback callback, void* user) {
  if (!Db() || !name) return;
  // Bounds the name so that it, the suffix and the terminator fit in disc below.
  if (std::strlen(name) >= kDBNameSize) {
    OSReport("DB_QFile: name longer than %u characters: %s\n", kDBNameSize - 1, name);
    return;
  }
  char disc[kDBNameSize + sizeof kDatasetSuffix];
  DB_DiscName(disc, name);
  Database_QFile(Db(), group, disc, callback, user);
}

u32 DB_Pending() { return Database_Pending(Db()); }
void DB_Flush(int group) { Database_Flush(Db(), group); }
void DB_Callback(int type, DBRecordFn fn, void* user) { Database_Callback(Db(), type, fn, user); }

// The literals in these look-ups are the section numbers of dataset.h, for instance 3 for
// kSectionMeshes, so both must change together.
void* DB_GetTex(u32 crc) { return Database_Find(Db(), 0, crc); }
void* DB_GetMesh3d(u32 crc) { return Database_Find(Db(), 3, crc); }
void* DB_GetCityGrid(u32 crc) { return Database_Find(Db(), 5, crc); }
void* DB_GetICS(u32 crc) { return Database_Find(Db(), 6, crc); }
void* DB_GetCar(u32 crc) { return Database_Find(Db(), 7, crc); }
void* DB_GetAnimTrack(u32 crc) { return Database_Find(Db(), 9, crc); }
void* DB_GetBones(u32 crc) { return Database_Find(Db(), 12, crc); }
void* DB_GetSkelAnim(u32 crc) { return Database_Find(Db(), 13, crc); }
void* DB_GetInstance(u32 crc) { return Database_Find(Db(), 14, crc); }
void* DB_GetLimbs(u32 crc) { return Database_Find(Db(), 17, crc); }
void* DB_GetSkin4Rom(u32 crc) { return Database_Find(Db(), 22, crc); }

int DB_GetAnimTrackAll(unsigned crc, int max, const AnimTrack** out) {
  return Database_FindAll(Db(), 9, crc, max, reinterpret_cast<void**>(const_cast<AnimTrack**>(out)));
}

void DB_AddFontset(int group, Fontset* set) { Database_AddFontset(Db(), group, set); }
Fontset* DB_GetFont(const char* name) { return Database_FindFont(Db(), Str_Crc32(name)); }
Fontset* DB_GetFont(int crc) { return Database_FindFont(Db(), (u32)crc); }

void DB_RegisterExtension(const char* ext, DBExtensionHandler handler, void* user) {
  Database_RegisterExtension(Db(), ext, handler, user);
}

void DB_RegisterLanguageFile(TextLanguage_t lang, const char* name) {
  if (!DB_pDB || !name) return;
  if (lang < 0 || lang >= kDBLanguageSlots) {
    OSReport("DB_RegisterLanguageFile: no slot %d (%s)\n", (int)lang, name);
    return;
  }
  char* slot = DB_pDB->mLanguageFiles[lang];
  std::strncpy(slot, name, kDBLanguageNameSize - 1);
  // strncpy leaves no terminator when the name fills the 31 bytes; a longer name is cut there.
  slot[kDBLanguageNameSize - 1] = 0;
}

void DB_SetLanguage(TextLanguage_t lang) {
  if (!DB_pDB || lang < 0 || lang >= kDBLanguageSlots) return;
  char* name = DB_pDB->mLanguageFiles[lang];
  // The table's texts change when the callback gets the loaded file, not in this function.
  if (name[0]) DB_QFile(kDBPersistentGroup, name, DBSingleton::LoadStringFileCB, name);
}

const char* DB_GetString(unsigned id) {
  if (!DB_pDB || !DB_pDB->mpStrings) return nullptr;
  return DB_pDB->mpStrings->GetString(id);
}

int DB_GetStringUnicode(unsigned id, unsigned short* out) {
  const char* s = DB_GetString(id);
  if (!s || !out) return 0;
  // One code unit per byte: the texts are single-byte, and each byte value is its
  // own character (control bytes such as button glyphs included).
  int n = 0;
  // The u8 cast prevents sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9. Stopping at
  // kStringLineMax - 1 leaves room for the terminator.
  for (; s[n] && n < (int)kStringLineMax - 1; ++n) out[n] = (u8)s[n];
  out[n] = 0;
  return n;
}
