// The table maker: makes the four tables of a story database, fills them with
// sample stories, checks and dumps them. Used by the plotkit-tables command and
// by tests that need tables to work on.
//
// Everything goes through the table engine's public interface, so the maker
// works on tables that another program made, whatever their tags' keys are.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "table/table.h"

namespace plotkit::tools {

// One of the four tables as the maker creates it.
struct TableLayout {
  std::string fileName;  // "STORY.DBF", "CHAR.DBF", "SCENE.DBF", "relation.dbf"
  std::vector<table::Field> fields;
  std::vector<table::TagSpec> tags;
  // The files a new table of this layout consists of (the DBF first).
  std::vector<std::string> fileNames() const;
};

// The layouts of the stories, characters, scenes and relationships tables, in
// that order.
const std::vector<TableLayout>& storyTableLayouts();

// The layout of the story table of that file name (without regard to case);
// nullptr for another table.
const TableLayout* layoutOf(const std::filesystem::path& dbf);

// The columns of the layout that the table lacks or holds with another kind
// of value (a memo column must be a memo, a text column text or a memo, a
// number a number), one problem each; other widths and extra columns are
// fine.
std::vector<std::string> columnProblems(const table::Table& table, const TableLayout& layout);

// The entry of dir whose name equals name without regard to case; empty when
// there is none.
std::filesystem::path findFile(const std::filesystem::path& dir, std::string_view name);

// Makes the four tables in dir (made when missing). Refuses, before writing
// anything, when any of their files exists already: throws table::TableError.
void createTables(const std::filesystem::path& dir);

struct SampleOptions {
  int stories = 1;
  int scenesPerStory = 8;
};

// Appends sample stories to the four tables in dir, each with its characters,
// their relationships and its scenes, numbered as the workbench numbers new
// records. Every table is checked whole first: a damaged one is refused
// (table::TableError) before anything is written to any of them.
void addSamples(const std::filesystem::path& dir, const SampleOptions& options);

// Opens a table for checking or dumping: for reading only when its files or
// folder cannot be written (a journal waiting to be replayed then refuses it),
// else as usual, which recovers it first.
std::unique_ptr<table::Table> openToRead(const std::filesystem::path& dbf);

// A message about a table that names its file: as it is when it starts with
// the name of one of the table's files, else after the table's name.
std::string aboutTable(const std::filesystem::path& dbf, const std::string& message);

// The problems of a table, whole (as check finds them), as one line: the
// first problem and a count of the rest; empty when it is sound.
std::string problemLine(const std::filesystem::path& dbf, const std::vector<std::string>& problems);

// Checks every table present in dir; writes one line to err for each damaged
// table or one that does not open. Returns true when every table is sound.
// No table at all counts as a failure.
bool checkTables(const std::filesystem::path& dir, std::ostream& out, std::ostream& err);

// Writes every record of every table present in dir, deleted ones included:
// one line per record, "FILE<TAB>RECNO<TAB>MARK" then "<TAB>NAME=value" per
// column in the table's column order. MARK is "*" for a deleted record and
// "-" for a live one. Values are UTF-8, with backslash, CR, LF and tab written
// as \\ \r \n \t. Returns false when dir holds no table.
bool dumpTables(const std::filesystem::path& dir, std::ostream& out);

// Escapes a value for the dump.
std::string escapeDumpValue(std::string_view text);

// The command line: args without the program name. Returns the exit code:
// 0 when all is well, 1 when a check fails or a file is refused (one line on
// err says why), 2 for a usage error (with the usage line on err).
int runTableTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace plotkit::tools
