// levelbuild <description.txt> <output folder>
//   writes the level the description names (see tools/levelwriter.h) into the folder:
//   "<name>.wii" (its data set) and its stream files "<name>_r.wii" ... "<name>_s.wii".
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tools/levelwriter.h"

namespace {

bool Write(const std::string& path, const vaps::ByteVec& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
  return (bool)file;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: levelbuild <description.txt> <output folder>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "levelbuild: cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  vaps::LevelFiles level;
  std::string error;
  if (!vaps::BuildLevel(text.str(), &level, &error)) {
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
