// meshbuild <description.txt> <output>: writes the mesh data block or the placed-mesh
// record that the text describes (see tools/meshwriter.h for the format; its first
// statement, "meshdata" or "mesh", says which).
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tools/meshwriter.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: meshbuild <description.txt> <output>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "meshbuild: cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::string first;
  std::istringstream words(text.str());
  while (words >> first && first[0] == '#') std::getline(words, first);
  vaps::ByteVec bytes;
  std::string error;
  const bool ok = first == "mesh" ? vaps::BuildMeshFromText(text.str(), &bytes, &error)
                                  : vaps::BuildMeshDataFromText(text.str(), &bytes, &error);
  if (!ok) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
  if (!out) {
    std::fprintf(stderr, "meshbuild: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
