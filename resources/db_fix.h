// The file-kind handlers of the data base (".ddf", ".ds", ".at", ".cre") and the
// loaders they hand the files to.
//
// Descriptor files go straight to the descriptor registry. Scripts, archetypes and
// credits belong to subsystems built on top of the data base, so their loaders are
// installed here by those subsystems (or by the game start, which registers the
// handlers); a file that arrives while its loader is missing is reported and dropped.
// Every handler frees the file's buffer when it is done.
#pragma once
#include "resources/database.h"

void Dataset_ExtensionCB_ddf(const DBFileQEntry* entry, const char* ext, void* user);
void Dataset_ExtensionCB_ds(const DBFileQEntry* entry, const char* ext, void* user);
void Dataset_ExtensionCB_at(const DBFileQEntry* entry, const char* ext, void* user);
void Dataset_ExtensionCB_cre(const DBFileQEntry* entry, const char* ext, void* user);

struct DBFixLoaders {
  // DScriptMgr::LoadScript: tells compiled scripts from source text itself.
  int (*loadScript)(const char* data, int size, const char* name);
  // ArchetypeMgr::LoadFile (compiled) and ArchetypeMgr::ParseFile (text).
  void (*loadArchetypes)(const char* data, int length);
  void (*parseArchetypes)(const char* text, int length);
  // ScrollCredits::LoadCredits: copies the text.
  void (*loadCredits)(const char* text, unsigned size);
};
extern DBFixLoaders DBFix_Loaders;
