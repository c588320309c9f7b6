/*
 * Parses the text line by line into sections of records, each a growing byte buffer, and then
 * builds the blob or data set from them. Most statements append bytes to the open record, while
 * the lines of a track, meshdata or mesh block are gathered and handed to that kind's own writer
 * at their end. References between records are written as zero and patched after the last line,
 * since an index depends on the finished section. The first failure stops the parse, and the
 * caller's output is left alone.
 */
#include "tools/vapstext.h"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <sstream>

#include "tools/meshwriter.h"
#include "tools/trackwriter.h"

namespace vaps {
namespace {

struct ParsedRecord {
  uint32_t key;
  Bytes bytes;
};

struct ParsedArray {
  uint16_t alignment = 4;
  int64_t buckets = -1;
  uint32_t conversionId = 0;
  uint32_t word16 = 0;
  std::vector<ParsedRecord> records;
};

// An index statement waiting for its target. The array pointer stays valid because a std::map does
// not move its elements, but the record is held by number, as its vector moves when it grows.
struct IndexRef {
  ParsedArray* array;
  size_t record;
  size_t at;
  uint32_t section;
  std::string name;
  int line;
};

// An open entry or area; start is the offset in the record of its first header word, where "end"
// finds the length to patch.
struct Block {
  bool entry;  // else an area
  size_t start;
};

// Holds the state of one parse and never resets it, so each text needs a new Parser.
class Parser {
 public:
  bool Run(const std::string& text, ByteVec* out, std::string* error);

 private:
  // A later call replaces the message, so a caller can turn the number parser's complaint into the
  // statement's usage text.
  bool Fail(const std::string& msg) {
    std::ostringstream s;
    s << "line " << mLine << ": " << msg;
    mError = s.str();
    return false;
  }
  bool Statement(const std::vector<std::string>& t);
  bool Field(const std::vector<std::string>& t);
  bool Number(const std::string& s, uint64_t* v, bool allowNegative = true);
  bool Float(const std::string& s, float* v);
  bool EndRecord();
  bool BlockLine(const std::string& line, const std::vector<std::string>& t);
  ParsedArray& Current();
  // The pointer goes stale once another record is added, so it is fetched anew for each statement.
  Bytes* Rec() { return mRecord < 0 ? nullptr : &Current().records[mRecord].bytes; }

  enum class Mode { None, Dataset, Array } mMode = Mode::None;
  uint32_t mArrayType = 0;
  ParsedArray mContainer;  // the data set's container, or the single array
  std::map<uint32_t, ParsedArray> mSections;
  // Wider than the 32-bit section numbers, so that -1 cannot clash with one of them.
  int64_t mSection = -1;  // -1: the container
  int64_t mRecord = -1;
  // Entries and areas can nest; the innermost open one is last.
  std::vector<Block> mBlocks;
  std::vector<IndexRef> mRefs;
  // Inside a track, meshdata or mesh block: its kind, its first line and its text.
  enum class BlockKind { None, Track, MeshData, Mesh } mBlockKind = BlockKind::None;
  MeshVertexTable mMeshVertices;  // the mesh data blocks so far, by their record's key
  std::string mBlockName;
  int mBlockLine = 0;
  std::string mBlockText;
  int mLine = 0;
  std::string mError;
};

// Splits a line into words and "quoted" strings; false on an unterminated quote.
bool Tokens(const std::string& line, std::vector<std::string>* out) {
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      // Carriage returns count as blanks, so lines ending in CR LF read the same.
      ++i;
    } else if (c == '#') {
      // A comment starts at any # outside quotes, even right after a word; inside quotes the sign
      // is plain text.
      break;
    } else if (c == '"') {
      std::string s;
      ++i;
      while (i < line.size() && line[i] != '"') {
        // A backslash takes the next character as it is, which lets a string contain a quote or a
        // backslash.
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        s += line[i++];
      }
      if (i >= line.size()) return false;
      ++i;
      out->push_back(s);
    } else {
      const size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#') ++i;
      out->push_back(line.substr(start, i - start));
    }
  }
  return true;
}

// Looking a section up also creates it, with the default settings.
ParsedArray& Parser::Current() { return mSection < 0 ? mContainer : mSections[(uint32_t)mSection]; }

// Accepts what fits 32 bits, as decimal, 0x hex or octal with a leading 0. A negative number comes
// back as its 32-bit two's complement, so -1 is 0xFFFFFFFF, and Field's range checks rely on that.
bool Parser::Number(const std::string& s, uint64_t* v, bool allowNegative) {
  if (s.empty()) return Fail("number expected");
  errno = 0;
  char* end = nullptr;
  if (s[0] == '-') {
    if (!allowNegative) return Fail("negative number not allowed: " + s);
    const long long x = std::strtoll(s.c_str(), &end, 0);
    // No upper limit is needed, as the text starts with a minus. A lone "-" fails too, because
    // strtoll then stops at its first character.
    if (*end || errno || x < INT32_MIN) return Fail("bad number: " + s);
    *v = (uint64_t)(uint32_t)(int32_t)x;
    return true;
  }
  const unsigned long long x = std::strtoull(s.c_str(), &end, 0);
  if (*end || errno || x > 0xFFFFFFFFull) return Fail("bad number: " + s);
  *v = x;
  return true;
}

bool Parser::Float(const std::string& s, float* v) {
  char* end = nullptr;
  errno = 0;
  *v = std::strtof(s.c_str(), &end);
  // errno catches values out of range, such as 1e39, which strtof would return as infinity.
  if (s.empty() || *end || errno) return Fail("bad float: " + s);
  return true;
}

// Closes the open record, if there is one, and must come before any change of section or record: a
// block left open would otherwise have its length patched in the wrong bytes.
bool Parser::EndRecord() {
  if (mBlockKind != BlockKind::None) return Fail(mBlockName + " without end");
  if (!mBlocks.empty()) return Fail(mBlocks.back().entry ? "entry without end" : "area without end");
  mRecord = -1;
  return true;
}

// Collects the lines of a track, meshdata or mesh block; at its end the bytes its
// writer makes of them join the record.
bool Parser::BlockLine(const std::string& line, const std::vector<std::string>& t) {
  // Lines go in unchanged, blank ones and comments included, so that the writer's line numbers
  // still fit the text.
  if (t.empty() || t[0] != "end") {
    mBlockText += line + "\n";
    return true;
  }
  if (t.size() != 1) return Fail("end takes nothing");
  const BlockKind kind = mBlockKind;
  // The block is closed before its writer runs, so the lines after it are read as statements
  // again.
  mBlockKind = BlockKind::None;
  ByteVec bytes;
  std::string error;
  // Mesh data keep their vertices for the colour sets of the placed meshes after them.
  const uint32_t key = Current().records[mRecord].key;
  const bool built = kind == BlockKind::MeshData ? BuildMeshDataFromText(mBlockText, &bytes, &error, &mMeshVertices, key)
                     : kind == BlockKind::Mesh   ? BuildMeshFromText(mBlockText, &bytes, &error, &mMeshVertices)
                                                 : BuildTrackFromText(mBlockText, &bytes, &error);
  if (built) {
    Rec()->Raw(bytes);
    return true;
  }
  // The writer counts the block's lines from its first.
  if (error.compare(0, 5, "line ") == 0) {
    const size_t colon = error.find(": ");
    mLine = mBlockLine + std::atoi(error.c_str() + 5) - 1;
    if (colon != std::string::npos) error = error.substr(colon + 2);
  }
  return Fail(mBlockName + ": " + error);
}

bool Parser::Statement(const std::vector<std::string>& t) {
  const std::string& w = t[0];
  uint64_t v = 0;
  if (w == "dataset" || w == "array") {
    if (mMode != Mode::None) return Fail("'" + w + "' must come first, once");
    if (w == "array") {
      if (t.size() != 2 || !Number(t[1], &v, false)) return Fail("array <type>");
      mArrayType = (uint32_t)v;
    } else if (t.size() != 1) {
      return Fail("dataset takes nothing");
    }
    mMode = w == "dataset" ? Mode::Dataset : Mode::Array;
    return true;
  }
  if (mMode == Mode::None) return Fail("start with 'dataset' or 'array <type>'");
  if (w == "section") {
    if (mMode != Mode::Dataset) return Fail("sections belong to a data set");
    if (t.size() != 2 || !Number(t[1], &v, false)) return Fail("section <number>");
    if (!EndRecord()) return false;
    mSection = (int64_t)v;
    // Creates the section at once, so one without any records is still written.
    Current();
    return true;
  }
  if (w == "align" || w == "buckets" || w == "conversion" || w == "word16") {
    if (t.size() != 2 || !Number(t[1], &v, false)) return Fail(w + " <number>");
    if (!EndRecord()) return false;
    // Before the first section statement of a data set this is the container, so the same
    // statements set up either.
    ParsedArray& a = Current();
    if (w == "align") {
      if (v > 12) return Fail("alignment above 12");
      a.alignment = (uint16_t)v;
    } else if (w == "buckets") {
      a.buckets = (int64_t)v;
    } else if (w == "conversion") {
      a.conversionId = (uint32_t)v;
    } else {
      a.word16 = (uint32_t)v;
    }
    return true;
  }
  if (w == "record") {
    if (t.size() != 2) return Fail("record <name or key>");
    if (mMode == Mode::Dataset && mSection < 0) return Fail("records of a data set belong to a section");
    if (!EndRecord()) return false;
    uint32_t key;
    const char c = t[1][0];
    // A leading digit means the key itself is given; any other word is a name and is turned into
    // its key.
    if (c >= '0' && c <= '9') {
      if (!Number(t[1], &v, false)) return false;
      key = (uint32_t)v;
    } else {
      key = NameKey(t[1]);
    }
    ParsedArray& a = Current();
    a.records.push_back({key, Bytes()});
    mRecord = (int64_t)a.records.size() - 1;
    return true;
  }
  // Everything from here on appends to a record, so one must be open.
  if (!Rec()) return Fail("'" + w + "' outside a record");
  return Field(t);
}

bool Parser::Field(const std::vector<std::string>& t) {
  const std::string& w = t[0];
  Bytes& b = *Rec();
  uint64_t v = 0;
  if (w == "track") {
    if (t.size() != 2) return Fail("track <key type>");
    mBlockKind = BlockKind::Track;
    mBlockName = w;
    mBlockLine = mLine;
    // Puts the opening statement back as the first line, as the track writer expects a track
    // statement before all others.
    mBlockText = "track " + t[1] + "\n";
    return true;
  }
  if (w == "meshdata" || w == "mesh") {
    if (t.size() != 1) return Fail(w + " takes nothing");
    mBlockKind = w == "mesh" ? BlockKind::Mesh : BlockKind::MeshData;
    mBlockName = w;
    mBlockLine = mLine;
    mBlockText = w + "\n";
    return true;
  }
  if (w == "skin") {
    if (t.size() != 2) return Fail("skin <mesh data record>");
    auto it = mMeshVertices.find(NameKey(t[1]));
    // The vertices are stored when a meshdata block ends, so that record has to stand earlier in
    // the text.
    if (it == mMeshVertices.end()) return Fail("no mesh data '" + t[1] + "' before the skin");
    // Indices 0, 5, 10 and 15 are the diagonal, which makes this a 4 x 4 identity matrix.
    for (int i = 0; i < 16; ++i) b.F32(i % 5 == 0 ? 1.0f : 0.0f);
    // With the matrix this makes a 96-byte header, with the vertex count in it; the loop then adds
    // 32 bytes a vertex.
    b.U32(0).U8(5).Zeros(3).U32((uint32_t)it->second.size()).Zeros(20);
    for (const MeshVertex& x : it->second) {
      b.F32(x.pos[0]).F32(x.pos[1]).F32(x.pos[2]).U8((uint8_t)(x.bone * 4)).Zeros(3);
      b.F32(x.nrm[0]).F32(x.nrm[1]).F32(x.nrm[2]).Zeros(4);
    }
    return true;
  }
  if (w == "u8" || w == "u16" || w == "u32" || w == "s32") {
    if (t.size() < 2) return Fail(w + " <values...>");
    for (size_t i = 1; i < t.size(); ++i) {
      if (!Number(t[i], &v)) return false;
      // Signed and unsigned values are both let in: -128 arrives as 0xFFFFFF80 and passes, while
      // -129 is 0xFFFFFF7F and fails, as does 256.
      if (w == "u8" && v > 0xFF && v < 0xFFFFFF80u) return Fail("value out of range for u8: " + t[i]);
      if (w == "u16" && v > 0xFFFF && v < 0xFFFF8000u) return Fail("value out of range for u16: " + t[i]);
      if (w == "u8")
        b.U8((uint8_t)v);
      else if (w == "u16")
        b.U16((uint16_t)v);
      else
        b.U32((uint32_t)v);
    }
    return true;
  }
  if (w == "f32") {
    if (t.size() < 2) return Fail("f32 <values...>");
    for (size_t i = 1; i < t.size(); ++i) {
      float f;
      if (!Float(t[i], &f)) return false;
      b.F32(f);
    }
    return true;
  }
  if (w == "crc") {
    if (t.size() < 2) return Fail("crc <names...>");
    for (size_t i = 1; i < t.size(); ++i) b.U32(NameKey(t[i]));
    return true;
  }
  if (w == "text") {
    if (t.size() != 3 || !Number(t[1], &v, false) || v == 0 || v > 0x10000) return Fail("text <size> <string>");
    b.Text(t[2], (size_t)v);
    return true;
  }
  if (w == "zero" || w == "pad") {
    // The limit keeps a mistyped count from asking for gigabytes.
    if (t.size() != 2 || !Number(t[1], &v, false) || v > 0x1000000) return Fail(w + " <count>");
    if (w == "zero")
      b.Zeros((size_t)v);
    else
      b.Pad((size_t)v);
    return true;
  }
  if (w == "index") {
    if (mMode != Mode::Dataset) return Fail("index refers to a data set's section");
    if (t.size() != 3 || !Number(t[1], &v, false)) return Fail("index <section> <name>");
    // The offset is taken before the zero word is appended, so it points at the word that Run
    // fills in later.
    mRefs.push_back({&Current(), (size_t)mRecord, b.Size(), (uint32_t)v, t[2], mLine});
    b.U32(0);
    return true;
  }
  if (w == "entry") {
    if (t.size() != 2 || !Number(t[1], &v, false)) return Fail("entry <tag>");
    if (b.Size() % 4) return Fail("entry not at a word boundary");
    mBlocks.push_back({true, b.Size()});
    // The second word is a placeholder for the length, which "end" fills in.
    b.U32((uint32_t)v).U32(0);
    return true;
  }
  if (w == "area") {
    if (t.size() != 1) return Fail("area takes nothing");
    if (b.Size() % 4) return Fail("area not at a word boundary");
    mBlocks.push_back({false, b.Size()});
    b.U32(0);
    return true;
  }
  if (w == "end") {
    if (mBlocks.empty()) return Fail("end without entry or area");
    const Block blk = mBlocks.back();
    mBlocks.pop_back();
    // Padding comes before the length is worked out, so the division by 4 is exact. An entry
    // counts its two header words and an area leaves out its length word: around 12 bytes of
    // content, an entry stores 5 and an area 3.
    b.Pad(4);
    if (blk.entry)
      PutU32(b.bytes, blk.start + 4, (uint32_t)((b.Size() - blk.start) / 4));
    else
      PutU32(b.bytes, blk.start, (uint32_t)((b.Size() - blk.start - 4) / 4));
    return true;
  }
  return Fail("unknown statement '" + w + "'");
}

void ApplySettings(const ParsedArray& a, BlobWriter* w) {
  w->alignment = a.alignment;
  w->buckets = a.buckets;
  w->conversionId = a.conversionId;
  w->word16 = a.word16;
  for (const ParsedRecord& r : a.records) w->Add(r.key, r.bytes.bytes);
}

bool Parser::Run(const std::string& text, ByteVec* out, std::string* error) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    ++mLine;
    std::vector<std::string> t;
    if (!Tokens(line, &t)) {
      Fail("unterminated quote");
      break;
    }
    // Inside a block every line is passed on, even an empty one, to keep the line count right;
    // outside, empty lines are skipped.
    if (mBlockKind != BlockKind::None ? !BlockLine(line, t) : !t.empty() && !Statement(t)) break;
  }
  if (mError.empty() && mMode == Mode::None) Fail("nothing described");
  // Catches a block, entry or area still open when the text ends.
  if (mError.empty()) EndRecord();
  if (!mError.empty()) {
    *error = mError;
    return false;
  }

  // Element indices are known once every section is complete.
  std::map<uint32_t, BlobWriter> writers;
  // These writers serve just to look up element indices, which can depend on the settings and on
  // all the records of a section.
  for (const auto& [type, a] : mSections) ApplySettings(a, &writers.emplace(type, BlobWriter(type)).first->second);
  for (const IndexRef& r : mRefs) {
    auto it = writers.find(r.section);
    const int64_t i = it == writers.end() ? -1 : it->second.ElementIndexOfKey(NameKey(r.name));
    if (i < 0) {
      // Goes back to the line of the index statement, as the parse itself has reached the end of
      // the text.
      mLine = r.line;
      Fail("no record '" + r.name + "' in that section");
      *error = mError;
      return false;
    }
    // Patches the parsed record, not the writer. The sections are given to new writers below, so
    // the data set is built with the indices in place.
    PutU32(r.array->records[r.record].bytes.bytes, r.at, (uint32_t)i);
  }
  writers.clear();

  // A single array has no references to patch, since Field refuses index statements outside a data
  // set.
  if (mMode == Mode::Array) {
    BlobWriter w(mArrayType);
    ApplySettings(mContainer, &w);
    *out = w.Build();
    return true;
  }
  DatasetWriter ds;
  ApplySettings(mContainer, &ds.container);
  for (const auto& [type, a] : mSections) ApplySettings(a, &ds.Section(type));
  *out = ds.Build();
  return true;
}

}  // namespace

bool BuildFromText(const std::string& text, ByteVec* out, std::string* error) {
  Parser p;
  return p.Run(text, out, error);
}

}  // namespace vaps
