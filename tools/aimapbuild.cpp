// aimapbuild <description.txt> <output_a.wii>
//   writes the AI map stream file of the cells that the description holds (see
//   tools/aimapwriter.h for the format); a breach of the authoring rules names its line.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tools/aimapwriter.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: aimapbuild <description.txt> <output_a.wii>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "aimapbuild: cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  vaps::ByteVec out;
  std::string error;
  if (!aimap::BuildFromText(text.str(), &out, &error)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  std::ofstream file(argv[2], std::ios::binary);
  file.write(reinterpret_cast<const char*>(out.data()), (std::streamsize)out.size());
  if (!file) {
    std::fprintf(stderr, "aimapbuild: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
