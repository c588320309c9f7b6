// thpbuild <movie.txt> <output.thp>: writes the movie that the text describes (see
// tools/thpwriter.h).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/thpwriter.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: thpbuild <movie.txt> <output.thp>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "thpbuild: cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  // Picture files named in the text are looked up from the folder of the text.
  const std::string base = std::filesystem::path(argv[1]).parent_path().string();
  thpwriter::Movie movie;
  std::vector<u8> bytes;
  std::string error;
  // A bare file name has an empty parent path. ParseText puts a slash after base, so without the
  // "." a picture a.png would become /a.png.
  if (!thpwriter::ParseText(text.str(), base.empty() ? "." : base, &movie, &error) ||
      !thpwriter::Write(movie, &bytes, &error)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  std::error_code ec;
  // The error code is not looked at: a bare output name has no folder to create, and a folder that
  // could not be made shows when the file fails to open.
  std::filesystem::create_directories(std::filesystem::path(argv[2]).parent_path(), ec);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
  if (!out) {
    std::fprintf(stderr, "thpbuild: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
