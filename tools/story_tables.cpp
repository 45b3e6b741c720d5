// Layouts of the four tables; making, checking and dumping them.
#include "story_tables.h"

#include <algorithm>
#include <cctype>
#include <ostream>
#include <system_error>

#include <unistd.h>

#include "table/codepage.h"

namespace plotkit::tools {

namespace fs = std::filesystem;
using table::Field;
using table::Table;
using table::TableError;
using table::TagSpec;

namespace {

Field charColumn(std::string name, int width) { return Field{std::move(name), 'C', width, 0, 0}; }
Field numberColumn(std::string name) { return Field{std::move(name), 'N', 10, 0, 0}; }
Field memoColumn(std::string name) { return Field{std::move(name), 'M', 10, 0, 0}; }

std::string lower(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

std::string withExtension(const std::string& dbfName, std::string_view extension) {
  std::string base = dbfName.substr(0, dbfName.rfind('.') + 1);
  bool upper = std::isupper(static_cast<unsigned char>(dbfName.back())) != 0;
  std::string ext(extension);
  for (char& c : ext)
    c = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c))
                                : std::tolower(static_cast<unsigned char>(c)));
  return base + ext;
}

// The tables present in dir, in the order of the layouts.
std::vector<fs::path> presentTables(const fs::path& dir) {
  std::vector<fs::path> result;
  for (const TableLayout& layout : storyTableLayouts()) {
    fs::path found = findFile(dir, layout.fileName);
    if (!found.empty()) result.push_back(found);
  }
  return result;
}

}  // namespace

std::vector<std::string> TableLayout::fileNames() const {
  std::vector<std::string> names{fileName};
  bool hasMemo = std::any_of(fields.begin(), fields.end(), [](const Field& f) { return f.type == 'M'; });
  if (hasMemo) names.push_back(withExtension(fileName, "fpt"));
  if (!tags.empty()) names.push_back(withExtension(fileName, "cdx"));
  return names;
}

const std::vector<TableLayout>& storyTableLayouts() {
  // Scenes of a story sort by their numeric NUMBER. STR() of a negative number
  // sorts wrong as text ("-5" after "3", "-10" after "-5"), so the second term
  // shifts every value a 10-digit column can hold (-999999999 .. 9999999999)
  // into 1 .. 10999999999 before it becomes 11 right-aligned digits.
  static const std::vector<TableLayout> layouts{
      {"STORY.DBF",
       {charColumn("NAME", 50), charColumn("CATEGORY", 20), memoColumn("CONCEPT"),
        memoColumn("OUTLINE"), memoColumn("NOTES"), numberColumn("NUMBER"), charColumn("HERO", 30)},
       {}},
      {"CHAR.DBF",
       {numberColumn("NUMBER"), charColumn("NAME", 30), charColumn("ALIAS", 20),
        charColumn("ROLE", 30), charColumn("PHYS_DESC", 100), charColumn("PERSONALIT", 255),
        charColumn("OCCUPATION", 50), charColumn("CHANGE", 100), memoColumn("BACKGROUND"),
        charColumn("OUTER_MOTI", 100), charColumn("OUTER_CONF", 100),
        charColumn("INNER_MOTI", 100), charColumn("INNER_CONF", 100), memoColumn("NOTES"),
        numberColumn("STORY")},
       {TagSpec{"StoryChara", "STORY", "", false, false}}},
      {"SCENE.DBF",
       {numberColumn("NUMBER"), charColumn("LOCATION", 50), memoColumn("OUTLINE"),
        memoColumn("NOTES"), memoColumn("TEXT"), numberColumn("STORY")},
       {TagSpec{"StoryScene", "STR(STORY,10)+STR(NUMBER+1000000000,11)", "", false, false}}},
      {"relation.dbf",
       {charColumn("TYPE", 20), charColumn("DESCRIP", 255), charColumn("CHANGE", 255),
        numberColumn("PERSON1"), charColumn("PERSON2", 30)},
       {TagSpec{"CharRel", "PERSON1", "", false, false}}},
  };
  return layouts;
}

const TableLayout* layoutOf(const fs::path& dbf) {
  for (const TableLayout& layout : storyTableLayouts()) {
    if (lower(layout.fileName) == lower(dbf.filename().string())) return &layout;
  }
  return nullptr;
}

std::vector<std::string> columnProblems(const Table& table, const TableLayout& layout) {
  std::vector<std::string> problems;
  const std::string name = table.path().filename().string();
  for (const Field& wanted : layout.fields) {
    const int field = table.findField(wanted.name);
    if (field < 0) {
      problems.push_back(name + ": no column " + wanted.name);
      continue;
    }
    const Field& have = table.fields()[field];
    const bool fits = wanted.type == 'M'   ? have.type == 'M'
                      : wanted.type == 'C' ? have.type == 'C' || have.type == 'M'
                                           : have.type == 'N' || have.type == 'F';
    if (!fits) {
      problems.push_back(name + ": column " + wanted.name + " is " + have.typeName() + ", not " +
                         Field{"", wanted.type}.typeName());
    }
  }
  return problems;
}

fs::path findFile(const fs::path& dir, std::string_view name) {
  std::error_code ec;
  if (fs::exists(dir / name, ec)) return dir / name;
  std::string wanted = lower(name);
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (lower(it->path().filename().string()) == wanted) return it->path();
  }
  return {};
}

void createTables(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw TableError(dir.string() + ": cannot make the folder: " + ec.message());
  for (const TableLayout& layout : storyTableLayouts()) {
    for (const std::string& name : layout.fileNames()) {
      fs::path existing = findFile(dir, name);
      if (!existing.empty())
        throw TableError(existing.string() + " exists already; no table was made");
    }
  }
  // The tables declare Windows-1252, so that UPPER() in a key raises its
  // accented letters too.
  constexpr uint8_t kWindows1252 = 0x03;
  for (const TableLayout& layout : storyTableLayouts())
    Table::create(dir / layout.fileName, layout.fields, layout.tags, kWindows1252);
}

namespace {

// The folder and every file of the table (whatever the case of its names) can
// be written.
bool writable(const fs::path& dbf) {
  const fs::path dir = dbf.parent_path().empty() ? fs::path(".") : dbf.parent_path();
  if (::access(dir.c_str(), W_OK) != 0) return false;
  const std::string stem = lower(dbf.stem().string());
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (lower(it->path().stem().string()) == stem && ::access(it->path().c_str(), W_OK) != 0) return false;
  }
  return true;
}

// When a crash left changes in the folder's journal and some table cannot be
// written there, the one line that says so; empty otherwise.
std::string journalLeftBehind(const fs::path& dir, const std::vector<fs::path>& tables) {
  if (tables.empty() || !Table::journalWaits(tables.front())) return {};
  if (std::all_of(tables.begin(), tables.end(), writable)) return {};
  return dir.string() + ": a crash left changes in the tables' journal, which only an open that can write "
                        "them finishes; the tables were not read";
}

}  // namespace

std::unique_ptr<Table> openToRead(const fs::path& dbf) {
  return Table::open(dbf, writable(dbf) ? Table::Access::ReadWrite : Table::Access::ReadOnly);
}

std::string aboutTable(const fs::path& dbf, const std::string& message) {
  const std::string stem = lower(dbf.stem().string()) + ".";
  if (lower(message.substr(0, stem.size())) == stem) return message;
  return dbf.filename().string() + ": " + message;
}

std::string problemLine(const fs::path& dbf, const std::vector<std::string>& problems) {
  if (problems.empty()) return {};
  std::string line = aboutTable(dbf, problems.front());
  if (problems.size() > 1) {
    line += " (and " + std::to_string(problems.size() - 1) + " more problem" + (problems.size() > 2 ? "s" : "") + ")";
  }
  return line;
}

bool checkTables(const fs::path& dir, std::ostream& out, std::ostream& err) {
  std::vector<fs::path> tables = presentTables(dir);
  if (tables.empty()) {
    err << dir.string() << ": no table to check\n";
    return false;
  }
  if (const std::string journal = journalLeftBehind(dir, tables); !journal.empty()) {
    err << journal << '\n';
    return false;
  }
  bool sound = true;
  for (const fs::path& path : tables) {
    try {
      auto table = openToRead(path);
      std::vector<std::string> problems = columnProblems(*table, *layoutOf(path));
      for (std::string& problem : table->check()) problems.push_back(std::move(problem));
      if (problems.empty()) {
        out << path.filename().string() << ": sound, " << table->recordCount() << " records\n";
      } else {
        err << problemLine(path, problems) << '\n';
        sound = false;
      }
    } catch (const TableError& e) {
      err << aboutTable(path, e.what()) << '\n';
      sound = false;
    }
  }
  return sound;
}

std::string escapeDumpValue(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\': result += "\\\\"; break;
      case '\r': result += "\\r"; break;
      case '\n': result += "\\n"; break;
      case '\t': result += "\\t"; break;
      default: result += c;
    }
  }
  return result;
}

bool dumpTables(const fs::path& dir, std::ostream& out) {
  std::vector<fs::path> tables = presentTables(dir);
  if (const std::string journal = journalLeftBehind(dir, tables); !journal.empty()) throw TableError(journal);
  for (const fs::path& path : tables) {
    auto table = openToRead(path);
    std::string name = path.filename().string();
    int codePage = table::codePageOfMark(table->codePageMark());
    if (codePage == 0) codePage = 1252;
    const std::vector<Field>& fields = table->fields();
    std::string line;
    for (uint32_t recno = 1; recno <= table->recordCount(); ++recno) {
      table::Record record = table->read(recno);
      line = name + '\t' + std::to_string(recno) + '\t' + (record.deleted() ? "*" : "-");
      for (size_t i = 0; i < fields.size(); ++i) {
        int field = static_cast<int>(i);
        std::string value = fields[i].type == 'M' ? record.getMemo(field) : record.getString(field);
        line += '\t';
        line += fields[i].name;
        line += '=';
        line += escapeDumpValue(table::toUtf8(value, codePage));
      }
      line += '\n';
      out << line;
    }
  }
  return !tables.empty();
}

}  // namespace plotkit::tools
