// texbuild [--dataset] <source.txt> <output>: builds a level-texture record from its text source
// (tools/texwriter.h); --dataset writes it as lines for the data-set builder's text instead.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tools/texwriter.h"

int main(int argc, char** argv) {
  // The flag counts only as the first of three arguments; with two arguments, a leading --dataset
  // is taken for the source path.
  bool dataset = argc == 4 && std::string(argv[1]) == "--dataset";
  if (argc != 3 && !dataset) {
    std::fprintf(stderr, "usage: texbuild [--dataset] <source.txt> <output>\n");
    return 2;
  }
  // Counting back from the end finds both paths with or without the flag before them.
  const char* inPath = argv[argc - 2];
  const char* outPath = argv[argc - 1];
  std::ifstream in(inPath);
  if (!in) {
    std::fprintf(stderr, "texbuild: cannot read %s\n", inPath);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  texw::Source src;
  std::vector<u8> record;
  std::string error;
  if (!texw::ParseSource(text.str(), &src, &error) || !texw::Build(src, &record, &error)) {
    std::fprintf(stderr, "texbuild: %s: %s\n", inPath, error.c_str());
    return 1;
  }
  // Opened only once the record is complete, so a faulty source leaves an earlier output file
  // untouched.
  std::ofstream out(outPath, std::ios::binary);
  if (dataset) {
    const std::string lines = texw::AsDatasetText(record);
    out.write(lines.data(), (std::streamsize)lines.size());
  } else {
    out.write(reinterpret_cast<const char*>(record.data()), (std::streamsize)record.size());
  }
  // A file that could not be opened is reported here too, since its stream is already in the
  // failed state.
  if (!out) {
    std::fprintf(stderr, "texbuild: cannot write %s\n", outPath);
    return 1;
  }
  return 0;
}
