// What the level builder checks a level against: the game's archetype files (their text form,
// read as the game reads them) and the messages its scripts' event functions test for.
#include "tools/levelwriter.h"

#include <cctype>
#include <cstdlib>
#include <memory>

#include "core/compiledform.h"
#include "core/qorncrc32.h"
#include "core/xmlparse.h"
#include "objects/archetypes.h"
#include "objects/componentsends.h"
#include "platform/os/reportfile.h"

namespace vaps {

// Resolves a name to the one its archetype is stored under. A name that has an archetype is
// returned even if a rename for it exists. With renames a to b and b to c, and only c stored, a
// gives c. A name that leads nowhere comes back as the last name reached, so the caller still has
// to look it up. The step limit ends a circle of renames.
uint32_t LevelArchetypes::Find(uint32_t name) const {
  // Renames chain, as the game follows them (kArchetypeMaxRenames steps at most).
  for (int step = 0; step <= kArchetypeMaxRenames; ++step) {
    if (archetypes.count(name)) return name;
    auto it = renames.find(name);
    if (it == renames.end()) return name;
    name = it->second;
  }
  return name;
}

namespace {

// A row's attributes as written, white space run together, for telling two rows apart.
std::string RowText(const char* keyword, const char* attributes) {
  std::string out = keyword;
  // Starting with true puts one space between the keyword and the first attribute.
  bool space = true;
  for (const char* p = attributes; *p; ++p) {
    const bool blank = *p == ' ' || *p == '\t' || *p == '\r' || *p == '\n';
    if (blank) {
      space = true;
      continue;
    }
    if (space) out += ' ';
    out += *p;
    space = false;
  }
  while (!out.empty() && (out.back() == '/' || out.back() == ' ')) out.pop_back();
  // The closing slash is dropped with the blanks before it, so a row that closes itself has the
  // same text as one closed by an end row.
  return out;
}

// Whether two archetypes of a name give the same rows.
bool SameRows(const LevelArchetypes::Archetype& a, const LevelArchetypes::Archetype& b) {
  // File and line take no part, so the same archetype may stand in two files. Components must
  // match in order as well as in content.
  if (a.attributes != b.attributes || a.components.size() != b.components.size()) return false;
  for (size_t i = 0; i < a.components.size(); ++i) {
    const LevelArchetypes::Component& x = a.components[i];
    const LevelArchetypes::Component& y = b.components[i];
    if (x.name != y.name || x.type != y.type || x.rows != y.rows) return false;
  }
  return true;
}

}  // namespace

// Reads one file's rows into out, adding to what earlier calls stored there. Rows are handled in
// file order with the open archetype, component, parameter, list and table as state, and the first
// fault ends the reading. A parent's components are copied when the child's row is met, so the
// parent must have been read before it. On failure out keeps what was stored up to then.
bool ReadLevelArchetypes(const std::string& text, const std::string& file, LevelArchetypes* out, std::string* error) {
  if (text.size() >= 4 && GetU32(ByteVec(text.begin(), text.begin() + 4), 0) == kCompiledFormMagic) {
    *error = file + ": a compiled archetype file; the writer reads the text form";
    return false;
  }
  if (text.find("<archetypes") == std::string::npos) {
    *error = file + ": no <archetypes> in it, not an archetype file";
    return false;
  }
  enum : u32 {
    kArchetype,
    kArchetypeEnd,
    kComponent,
    kComponentEnd,
    kRename,
    kWord,   // a parameter row of one word
    kOther,  // another parameter row
    kList,
    kItem,
    kListEnd,
    kTable,
    kColumn,
    kCell,
    kColumnEnd,
    kTableEnd,
  };
  // Several keywords share an id because they are handled alike: the kWord rows give a word that
  // is kept in names, the kOther rows are kept only as text for comparison.
  static const XMLKeyword kRows[] = {{kArchetype, "archetype"},
                                     {kArchetypeEnd, "/archetype"},
                                     {kComponent, "component"},
                                     {kComponentEnd, "/component"},
                                     {kRename, "rename"},
                                     {kWord, "crc32"},
                                     {kWord, "int"},
                                     {kWord, "texture"},
                                     {kOther, "float"},
                                     {kOther, "bool"},
                                     {kOther, "color"},
                                     {kOther, "markpos"},
                                     {kOther, "markmtx"},
                                     {kOther, "boundbox"},
                                     {kOther, "vector"},
                                     {kOther, "string32"},
                                     {kList, "list"},
                                     {kItem, "item"},
                                     {kListEnd, "/list"},
                                     {kTable, "multilist"},
                                     {kColumn, "mllist"},
                                     {kCell, "mlitem"},
                                     {kColumnEnd, "/mllist"},
                                     {kTableEnd, "/multilist"},
                                     {XML_KEYWORD_END, nullptr}};
  // The reader's own lines (a row cut short, text outside a tag) name the file.
  ReportFileScope named(file.c_str());
  auto xml = std::make_unique<XML>();
  XML_Init(xml.get(), 1.0f, text.data(), (int)text.size());
  xml->flags = XML_FLAG_LOWERCASE;
  char name[XML_BUFFER_SIZE], other[XML_BUFFER_SIZE];
  // The open archetype, its own component rows' lines (by component) and parameter rows'
  // lines (by component and parameter), and the open component, parameter, list and table.
  std::unique_ptr<LevelArchetypes::Archetype> arch;
  uint32_t archName = 0;
  std::map<uint32_t, int> componentLines;
  std::map<std::pair<uint32_t, uint32_t>, int> paramLines;
  LevelArchetypes::Component* component = nullptr;
  uint32_t param = 0;
  bool list = false, table = false;
  int column = 0;
  bool crcColumn = false;
  std::string fault;
  // True when the row closes what it opens. No end row follows then, so the state must be ended at
  // once.
  auto closes = [&] { return xml->opened > 0 && xml->closed >= xml->opened; };
  // Uses arch, so it may be called only while an archetype is open.
  auto where = [&](int line) { return file + " line " + std::to_string(line) + ": archetype " + arch->name; };
  // A name a parameter row gives, and what the files' listeners hear.
  auto give = [&](int col, uint32_t word, const std::string& value) {
    // The column is -1 for a word outside a table. Only such words, when not zero, can count as
    // heard; table cells are just recorded.
    component->names[param].push_back({col, word, value});
    if (col < 0 && word && ComponentSend_Listens(component->type, param)) out->hears.insert(word);
  };
  // Stores the open archetype and resets the state, and does nothing harmful when none is open. A
  // repeat with the same rows replaces the stored one, so file and line then name the later place.
  // A repeat with other rows sets fault, which ends the row loop.
  auto close = [&] {
    if (arch) {
      auto old = out->archetypes.find(archName);
      if (old != out->archetypes.end() && !SameRows(old->second, *arch)) {
        fault = file + " line " + std::to_string(arch->line) + ": archetype " + arch->name +
                " is given again with other rows than in " + old->second.file + " line " +
                std::to_string(old->second.line) + " (the game takes the later one)";
        return;
      }
      out->archetypes[archName] = *arch;
    }
    arch.reset();
    component = nullptr;
    list = table = false;
  };
  while (fault.empty() && XML_GetRow(xml.get(), kRows)) {
    const int line = (int)xml->rowLine;
    switch (xml->rowId) {
      case kRename:
        XML_Tag1z(xml.get(), "from", name, true);
        XML_Tag1z(xml.get(), "to", other, true);
        // emplace keeps the first rename given for a name; later ones for it have no effect.
        out->renames.emplace(Str_NameCrc(name), Str_NameCrc(other));
        break;
      case kArchetype: {
        if (arch) break;
        arch = std::make_unique<LevelArchetypes::Archetype>();
        arch->file = file;
        arch->line = line;
        arch->attributes = RowText("", xml->attributes);
        // These hold only rows written in this archetype. Inherited components and parameters are
        // not in them, so a child may give those again without it counting as twice.
        componentLines.clear();
        paramLines.clear();
        XML_Tag1z(xml.get(), "name", name, true);
        XML_Tag1z(xml.get(), "parent", other, true);
        if (other[0]) {
          // The child starts from a copy of the parent's components, or from none if the parent is
          // not found. Its own name is joined to the parent's: parent base and name door are
          // stored under the key of base|door, and that joined text is what a grandchild gives as
          // its parent.
          auto parent = out->archetypes.find(out->Find(Str_Crc32(other)));
          if (parent != out->archetypes.end()) arch->components = parent->second.components;
          arch->name = std::string(other) + "|" + name;
          archName = Str_Crc32(arch->name.c_str());
        } else {
          arch->name = name;
          archName = Str_NameCrc(name);
        }
        if (closes()) close();
        break;
      }
      case kArchetypeEnd:
        close();
        break;
      case kComponent: {
        if (!arch || component) break;
        XML_Tag1z(xml.get(), "name", name, true);
        XML_Tag1z(xml.get(), "type", other, true);
        LevelArchetypes::Component c;
        c.name = Str_Crc32(name), c.type = Str_Crc32(other), c.nameText = name, c.typeText = other;
        // One of an inherited name is that component (the game ignores it with another type).
        LevelArchetypes::Component* known = nullptr;
        for (LevelArchetypes::Component& k : arch->components)
          if (k.name == c.name) known = &k;
        // component stays null here, so the parameter rows that follow are passed over up to the
        // component's end.
        if (known && known->type != c.type) break;
        if (componentLines.count(c.name)) {
          fault = where(line) + ": component " + name + " is given twice (first at line " +
                  std::to_string(componentLines[c.name]) + ")";
          break;
        }
        componentLines[c.name] = line;
        // A new component beyond the limit is not added; known stays null and its parameter rows
        // are skipped.
        if (!known && arch->components.size() < (size_t)kArchetypeMaxComponents) {
          arch->components.push_back(c);
          // The pointer goes into the vector and would not survive its growth. Nothing is appended
          // while a component is open, because a component row is then ignored.
          known = &arch->components.back();
        }
        component = closes() ? nullptr : known;
        break;
      }
      case kComponentEnd:
        component = nullptr;
        list = table = false;
        break;
      case kWord:
      case kOther:
      case kList:
      case kTable: {
        // Inside a list or table only item, column and cell rows count, so a parameter row there
        // is not taken as a new parameter.
        if (!component || list || table) break;
        XML_Tag1z(xml.get(), "name", name, true);
        param = Str_NameCrc(name);
        const auto key = std::make_pair(component->name, param);
        if (paramLines.count(key)) {
          fault = where(line) + ", component " + component->nameText + ": parameter " + name +
                  " is given twice (first at line " + std::to_string(paramLines[key]) + "; the game takes the last)";
          break;
        }
        paramLines[key] = line;
        // Replaces the inherited row and its names together, so nothing of the parent's value is
        // left beside the child's.
        component->rows[param] = RowText(xml->tag, xml->attributes);
        component->names[param].clear();
        if (xml->rowId == kWord) {
          XML_Tag1z(xml.get(), "value", other, true);
          // An int row's word is the number itself: value 5 gives 5, while a crc32 or texture row
          // gives the key of its text.
          if (std::string(xml->tag) == "int") {
            int v = 0;
            XML_Tag1i(xml.get(), "value", &v);
            give(-1, (uint32_t)v, other);
          } else {
            give(-1, Str_Crc32(other), other);
          }
        }
        list = xml->rowId == kList && !closes();
        table = xml->rowId == kTable && !closes();
        column = 0;
        break;
      }
      case kItem:
        if (!list) break;
        XML_Tag1z(xml.get(), "value", other, true);
        // Items are joined to the list's row text, so two lists that differ in one item differ in
        // SameRows.
        component->rows[param] += "|" + std::string(other);
        give(-1, Str_Crc32(other), other);
        break;
      case kListEnd:
        list = false;
        break;
      case kColumn:
        if (!table) break;
        XML_Tag1z(xml.get(), "type", other, true);
        crcColumn = std::string(other) == "crc32";
        component->rows[param] += "|" + RowText(xml->tag, xml->attributes);
        // Columns count from 0. A column that closes itself is counted here, any other at its end
        // row, so each is counted once.
        if (closes()) ++column;
        break;
      case kCell:
        if (!table) break;
        XML_Tag1z(xml.get(), "value", other, true);
        component->rows[param] += "|" + std::string(other);
        // Cells of other columns stay in the row text but give no name.
        if (crcColumn) give(column, Str_Crc32(other), other);
        break;
      case kColumnEnd:
        if (table) ++column;
        break;
      case kTableEnd:
        table = false;
        break;
      default:
        break;
    }
  }
  if (!fault.empty()) {
    *error = fault;
    return false;
  }
  return true;
}

// Works in two passes: the text is cut into words, then each comparison is looked at with the word
// on either side. The keys found are added to scriptHears, so several scripts can be read into the
// same out.
bool ReadLevelScript(const std::string& text, const std::string& file, LevelArchetypes* out, std::string* error) {
  if (text.size() >= 4 && GetU32(ByteVec(text.begin(), text.begin() + 4), 0) == kCompiledFormMagic) {
    *error = file + ": a compiled script; the writer reads the source text";
    return false;
  }
  // Set even if the script turns out to test no message, so an empty scriptHears alone does not
  // mean that no script was read.
  out->scriptsRead = true;
  // The words of the text: names, constants ('quoted' names, "texts", 0x keys) and the
  // operators and brackets between them, comments left out.
  struct Word {
    std::string text;
    bool constant = false;
    uint32_t key = 0;
  };
  std::vector<Word> words;
  auto hex = [](char c) { return std::isxdigit((unsigned char)c) != 0; };
  auto ident = [](char c) { return std::isalnum((unsigned char)c) || c == '_'; };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Quoted text is consumed whole further down, so two dashes inside a literal never start a
    // comment.
    if ((c == '-' || c == '/') && i + 1 < text.size() && text[i + 1] == c) {  // a comment to the line's end
      while (i < text.size() && text[i] != '\n') ++i;
      continue;
    }
    if (c == '\'' || c == '"') {
      // A literal runs to the next quote of the same kind, with no escapes. If there is none,
      // cutting stops and the words so far are still used.
      const size_t end = text.find(c, i + 1);
      if (end == std::string::npos) break;
      std::string literal = text.substr(i + 1, end - i - 1);
      // A 'quoted' name is the key of its lower-case text, a "text" the key of itself.
      if (c == '\'')
        for (char& ch : literal) ch = (char)std::tolower((unsigned char)ch);
      // 'Open' gives the key of open, "Open" the key of Open.
      words.push_back({literal, true, Str_Crc32(literal.c_str())});
      i = end;
      continue;
    }
    // Must come before the test for names, which accepts digits too and would make 0x1F a plain
    // word instead of a constant with key 31.
    if (c == '0' && i + 2 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') && hex(text[i + 2])) {
      size_t end = i + 2;
      while (end < text.size() && hex(text[end])) ++end;
      words.push_back({text.substr(i, end - i), true,
                       (uint32_t)std::strtoul(text.substr(i + 2, end - i - 2).c_str(), nullptr, 16)});
      // The loop's own step then lands on the first character after the word.
      i = end - 1;
      continue;
    }
    if (ident(c)) {
      size_t end = i;
      while (end < text.size() && ident(text[end])) ++end;
      words.push_back({text.substr(i, end - i)});
      i = end - 1;
      continue;
    }
    // Keeps a comparison as one word. A single = stays a word of its own, so assigning a constant
    // to the message is not taken for a test.
    if ((c == '=' || c == '~' || c == '!') && i + 1 < text.size() && text[i + 1] == '=') {
      words.push_back({text.substr(i, 2)});
      ++i;
      continue;
    }
    if (!std::isspace((unsigned char)c)) words.push_back({std::string(1, c)});
  }
  // An event script is called with its object and the message: "function f(self, msg)". The
  // constants it tests the message against (msg == 'x', 'x' ~= msg) are the messages it hears;
  // a constant it uses otherwise is no message heard.
  std::string message;  // the message's name in the function being read
  auto compares = [](const std::string& w) { return w == "==" || w == "~=" || w == "!="; };
  for (size_t i = 0; i < words.size(); ++i) {
    if (!words[i].constant && words[i].text == "function") {
      // Each function starts without a message name. One with fewer than two parameters leaves it
      // empty, and its comparisons are passed over.
      message.clear();
      size_t k = i + 1;
      while (k < words.size() && words[k].text != "(") ++k;
      // In function f(self, msg) k stands at the bracket, so k + 1 is self, k + 2 the comma and k
      // + 3 msg.
      if (k + 3 < words.size() && !words[k + 1].constant && words[k + 2].text == "," && !words[k + 3].constant)
        message = words[k + 3].text;
      continue;
    }
    if (message.empty() || !compares(words[i].text) || i == 0 || i + 1 >= words.size()) continue;
    const Word& a = words[i - 1];
    const Word& b = words[i + 1];
    // One side must be the message's name and the other a constant: msg == 'open' adds the key of
    // open, msg == other adds nothing.
    if (!a.constant && a.text == message && b.constant) out->scriptHears.insert(b.key);
    if (!b.constant && b.text == message && a.constant) out->scriptHears.insert(a.key);
  }
  return true;
}

}  // namespace vaps
