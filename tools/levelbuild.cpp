// levelbuild <description.txt> <output folder> [<archetypes.at> ...] [<script.ds> ...]
//   writes the level the description names (see tools/levelwriter.h) into the folder:
//   "<name>.wii" (its data set) and its stream files "<name>_r.wii" ... "<name>_s.wii". With
//   the game's archetype files (their text form), every instance's archetype must be in them
//   and its "set" and "add" are checked against its archetype's components; with the game's
//   scripts (their source text) as well, every message its components send must be heard.
#include <cstdio>
#include <fstream>

#include "tools/levelwriter.h"

namespace {

bool Write(const std::string& path, const vaps::ByteVec& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
  return (bool)file;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: levelbuild <description.txt> <output folder> [<archetypes.at> ...] [<script.ds> ...]\n");
    return 2;
  }
  std::string text;
  if (!vaps::ReadWholeFile(argv[1], &text)) {
    std::fprintf(stderr, "levelbuild: cannot read %s\n", argv[1]);
    return 1;
  }
  vaps::LevelArchetypes archetypes;
  std::string error;
  for (int i = 3; i < argc; ++i) {
    std::string contents;
    if (!vaps::ReadWholeFile(argv[i], &contents)) {
      std::fprintf(stderr, "levelbuild: cannot read %s\n", argv[i]);
      return 1;
    }
    const std::string file = argv[i];
    const bool script = file.size() > 3 && file.compare(file.size() - 3, 3, ".ds") == 0;
    if (!(script ? vaps::ReadLevelScript(contents, file, &archetypes, &error)
                 : vaps::ReadLevelArchetypes(contents, file, &archetypes, &error))) {
      std::fprintf(stderr, "levelbuild: %s\n", error.c_str());
      return 1;
    }
  }
  vaps::LevelFiles level;
  if (!vaps::BuildLevel(text, &level, &error, argc > 3 ? &archetypes : nullptr)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  const std::string base = std::string(argv[2]) + "/" + level.name;
  bool ok = Write(base + ".wii", level.dataset);
  for (const auto& s : level.streams) ok = ok && Write(base + s.first + ".wii", s.second);
  if (!ok) {
    std::fprintf(stderr, "levelbuild: cannot write the files of %s\n", base.c_str());
    return 1;
  }
  return 0;
}
