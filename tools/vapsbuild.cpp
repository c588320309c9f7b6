// vapsbuild <description.txt> <output.wii>: writes the "vaps" blob or data set that
// the text describes (see tools/vapstext.h for the format).
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tools/vapstext.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vapsbuild <description.txt> <output.wii>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "vapsbuild: cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  vaps::ByteVec blob;
  std::string error;
  if (!vaps::BuildFromText(text.str(), &blob, &error)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(blob.data()), (std::streamsize)blob.size());
  if (!out) {
    std::fprintf(stderr, "vapsbuild: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
