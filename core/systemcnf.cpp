/*
 * Turns the text of a boot configuration into a SystemCnf. SystemCnf_Init has to run first,
 * because SystemCnf_Parse overwrites only the settings it finds and may print the saveId it leaves
 * in place. The parser lower-cases the buffer, then searches it once for the boot path and once
 * for the video mode, so their order in the text does not matter.
 */
#include "core/systemcnf.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/os/os.h"

namespace {

// The first occurrence of key in [text, end), or null.
const char* Find(const char* text, const char* end, const char* key) {
  const size_t n = std::strlen(key);
  // Comparing the bytes left with n keeps memcmp inside the text, which needs no terminating null;
  // a text shorter than the key gives null.
  for (const char* p = text; (size_t)(end - p) >= n; ++p)
    if (std::memcmp(p, key, n) == 0) return p;
  return nullptr;
}

struct RegionFormat {
  const char* region;
  const char* format;
};
const RegionFormat kRegions[] = {
    {"slps", "BISLPS-%05d"},
    {"slus", "BASLUS-%05d"},
    {"sles", "BESLES-%05d"},
    {"slpm", "BISLPM-%05d"},
};

}  // namespace

void SystemCnf_Init(SystemCnf* cnf) {
  cnf->id = 99999;
  std::snprintf(cnf->idText, sizeof cnf->idText, "%s", "99999");
  std::snprintf(cnf->region, sizeof cnf->region, "%s", "slps");
  std::snprintf(cnf->saveId, sizeof cnf->saveId, "BISLPS-%s", cnf->idText);
  std::snprintf(cnf->videoMode, sizeof cnf->videoMode, "%s", "ntsc");
}

void SystemCnf_Parse(SystemCnf* cnf, char* text, u32 length) {
  if (!cnf || !text) return;
  for (u32 i = 0; i < length; ++i)
    if (text[i] >= 'A' && text[i] <= 'Z') text[i] = (char)(text[i] - 'A' + 'a');
  const char* end = text + length;

  // Boot path: the boot file's name, such as slus_123.45;1, follows the device.
  if (const char* q = Find(text, end, "cdrom0:\\")) {
    // Past the 8 characters of the key, the name must have 11 more. In slus_123.45 the region is
    // at 0 to 3 and the digits are at 5 to 7 and 9 to 10, giving idText 12345 and saveId
    // BASLUS-12345.
    q += 8;
    if (end - q < 11) {
      OSReport("*** SYSTEM.CNF BOOT PATH IS CUT SHORT ***\n");
    } else {
      std::memcpy(cnf->region, q, 4);
      cnf->region[4] = 0;
      std::memcpy(cnf->idText, q + 5, 3);
      std::memcpy(cnf->idText + 3, q + 9, 2);
      cnf->idText[5] = 0;
      cnf->id = std::atoi(cnf->idText);
      const char* format = nullptr;
      for (const RegionFormat& r : kRegions)
        if (std::strcmp(cnf->region, r.region) == 0) format = r.format;
      if (format)
        std::snprintf(cnf->saveId, sizeof cnf->saveId, format, cnf->id);
      else
        OSReport("*** SYSTEM.CNF CONTAINS UNKNOWN COUNTRY CODE ***\n");
    }
  } else {
    OSReport("system.cnf: no boot path (cdrom0:\\); the save identifier stays %s\n", cnf->saveId);
  }

  if (const char* v = Find(text, end, "vmode")) {
    v += 5;
    while (v < end && (*v == ' ' || *v == '\t' || *v == '=')) ++v;
    // The length is tested first, so a value cut off by the end of the text is not read past it.
    const bool pal = end - v >= 3 && std::memcmp(v, "pal", 3) == 0;
    if (!pal && !(end - v >= 4 && std::memcmp(v, "ntsc", 4) == 0)) {
      const char* e = v;
      while (e < end && e - v < 16 && *e != '\n' && *e != '\r' && *e != 0) ++e;
      OSReport("system.cnf: video mode \"%.*s\" is neither pal nor ntsc; ntsc is used\n", (int)(e - v), v);
    }
    std::snprintf(cnf->videoMode, sizeof cnf->videoMode, "%s", pal ? "pal" : "ntsc");
  }
}
