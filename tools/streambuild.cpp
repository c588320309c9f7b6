// streambuild type <description.txt> <output.wii>
//   writes the per-type stream file of the records that the "vaps" text describes
//   (see tools/vapstext.h for the format);
// streambuild dupl <layout.txt> <output_s.wii> <type>=<stream file.wii>...
//   writes the duplicated-data file that the layout describes (see
//   tools/streamwriter.h), copying the records from the per-type files.
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "tools/streamwriter.h"
#include "tools/vapstext.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: streambuild type <description.txt> <output.wii>\n"
               "       streambuild dupl <layout.txt> <output_s.wii> <type>=<stream file.wii>...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Usage();
  const std::string mode = argv[1];
  std::string text;
  if (!vaps::ReadWholeFile(argv[2], &text)) {
    std::fprintf(stderr, "streambuild: cannot read %s\n", argv[2]);
    return 1;
  }
  vaps::ByteVec out;
  std::string error;
  if (mode == "type" && argc == 4) {
    vaps::ByteVec blob;
    if (!vaps::BuildFromText(text, &blob, &error) || !vaps::StreamFileFromBlob(blob, &out, &error)) {
      std::fprintf(stderr, "%s: %s\n", argv[2], error.c_str());
      return 1;
    }
  } else if (mode == "dupl") {
    std::map<uint32_t, vaps::ByteVec> sources;
    for (int i = 4; i < argc; ++i) {
      const std::string arg = argv[i];
      const size_t eq = arg.find('=');
      std::string bytes;
      if (eq == std::string::npos || eq == 0 || !vaps::ReadWholeFile(arg.c_str() + eq + 1, &bytes)) {
        std::fprintf(stderr, "streambuild: cannot read the stream file of %s\n", argv[i]);
        return 1;
      }
      sources[(uint32_t)std::strtoul(arg.substr(0, eq).c_str(), nullptr, 0)] =
          vaps::ByteVec(bytes.begin(), bytes.end());
    }
    if (!vaps::BuildDuplFromText(text, sources, &out, &error)) {
      std::fprintf(stderr, "%s: %s\n", argv[2], error.c_str());
      return 1;
    }
  } else {
    return Usage();
  }
  std::ofstream file(argv[3], std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(out.data()), (std::streamsize)out.size());
  if (!file) {
    std::fprintf(stderr, "streambuild: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
