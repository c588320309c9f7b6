// The data base's facade: DB_ functions acting on the one data base of the
// DBSingleton, which also holds the string table and the per-language string files.
// Every DB_ function does nothing and returns 0 (or null) while no data base exists.
#pragma once
#include "core/types.h"
#include "resources/database.h"

class StringMgr;
struct AnimTrack;
struct Fontset;

// Text languages (string files exist for English to Dutch).
enum TextLanguage_t : s32 {
  TEXT_LANGUAGE_ENGLISH = 0,
  TEXT_LANGUAGE_GERMAN = 1,
  TEXT_LANGUAGE_SPANISH = 2,
  TEXT_LANGUAGE_FRENCH = 3,
  TEXT_LANGUAGE_ITALIAN = 4,
  TEXT_LANGUAGE_DUTCH = 5,
  TEXT_LANGUAGE_DANISH = 6,
  TEXT_LANGUAGE_NORWEGIAN = 7,
  TEXT_LANGUAGE_FINNISH = 8,
  TEXT_LANGUAGE_SWEDISH = 9,
  TEXT_LANGUAGE_JAPANESE = 10,
};

constexpr int kDBLanguageSlots = 16;
constexpr u32 kDBLanguageNameSize = 32;  // at most 31 characters

class DBSingleton {
 public:
  DBSingleton(DBDatasetFn fixup, DBDatasetFn fixdown);
  ~DBSingleton();
  DBSingleton(const DBSingleton&) = delete;
  DBSingleton& operator=(const DBSingleton&) = delete;

  // Hands a language file to the string table by its first word and frees the buffer.
  static void LoadStringFileCB(Database* db, void* data, unsigned int size, void* user);

  Database* mpDatabase;
  StringMgr* mpStrings;
  char mLanguageFiles[kDBLanguageSlots][kDBLanguageNameSize];
};

extern DBSingleton* DB_pDB;

// Creates the data base once (a second call does nothing).
void DB_New(DBDatasetFn fixup, DBDatasetFn fixdown);
// Deletes the data base, its loader job and the string table.
void DB_Delete();
// Queues a file. Unless the name contains one of the known extensions (".at", ".ddf",
// ".cnf", ".ds", ".txt", ".cre", ".lmc", ".tpl", ".brsar", ".arc", ".csv"; the test
// is case-sensitive), ".wii" is appended to make the disc name.
void DB_QFile(int group, const char* name, DBFileCallback callback, void* user);
// The disc name DB_QFile reads for a name, into out (at least kDBNameSize + 4 bytes).
void DB_DiscName(char* out, const char* name);
u32 DB_Pending();
void DB_Flush(int group);
void DB_Callback(int type, DBRecordFn fn, void* user);

void* DB_GetTex(u32 crc);
void* DB_GetMesh3d(u32 crc);
void* DB_GetCityGrid(u32 crc);
void* DB_GetICS(u32 crc);
void* DB_GetCar(u32 crc);
void* DB_GetAnimTrack(u32 crc);
void* DB_GetBones(u32 crc);
void* DB_GetSkelAnim(u32 crc);
void* DB_GetInstance(u32 crc);
void* DB_GetLimbs(u32 crc);
void* DB_GetSkin4Rom(u32 crc);
int DB_GetAnimTrackAll(unsigned crc, int max, const AnimTrack** out);

void DB_AddFontset(int group, Fontset* set);
Fontset* DB_GetFont(const char* name);
Fontset* DB_GetFont(int crc);

void DB_RegisterExtension(const char* ext, DBExtensionHandler handler, void* user);
void DB_RegisterLanguageFile(TextLanguage_t lang, const char* name);
// Queues the language's string file in the persistent group; nothing for an empty slot.
void DB_SetLanguage(TextLanguage_t lang);
// The text of a string id; the empty text when absent (null only without a data base).
const char* DB_GetString(unsigned id);
// The same text as UTF-16, one unit per byte, terminator included. out holds
// kStringLineMax units. Returns the number of units before the terminator.
int DB_GetStringUnicode(unsigned id, unsigned short* out);
