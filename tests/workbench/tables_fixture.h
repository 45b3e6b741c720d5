// Test tables for the workbench: the four tables of the story database made
// with the engine in the current folder, with a column swapped or dropped
// where a test needs a faulty file, and records added straight through the
// engine.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "story_tables.h"
#include "table/table.h"

namespace plotkit::testing {

using TableSpec = tools::TableLayout;

inline table::Field C(const char* name, int width) { return {name, 'C', width, 0}; }
inline table::Field N(const char* name, int width = 10, int decimals = 0) {
  return {name, 'N', width, decimals};
}

inline const std::vector<TableSpec>& AllSpecs() { return tools::storyTableLayouts(); }
inline TableSpec StoriesSpec() { return AllSpecs()[0]; }
inline TableSpec CharsSpec() { return AllSpecs()[1]; }
inline TableSpec ScenesSpec() { return AllSpecs()[2]; }
inline TableSpec RelationsSpec() { return AllSpecs()[3]; }

// The layout with the named column replaced (or removed, when `with` is empty).
inline TableSpec WithColumn(TableSpec layout, const std::string& name,
                            std::optional<table::Field> with) {
  for (auto it = layout.fields.begin(); it != layout.fields.end(); ++it) {
    if (it->name == name) {
      if (with)
        *it = *with;
      else
        layout.fields.erase(it);
      return layout;
    }
  }
  if (with) layout.fields.push_back(*with);
  return layout;
}

inline void MakeTable(const TableSpec& layout, const std::filesystem::path& dir = ".") {
  table::Table::create(dir / layout.fileName, layout.fields, layout.tags);
}

// Makes the four tables in dir, each from `replace` when it names its file.
inline void MakeTables(const std::filesystem::path& dir = ".",
                       const std::vector<TableSpec>& replace = {}) {
  for (TableSpec layout : AllSpecs()) {
    for (const TableSpec& r : replace)
      if (r.fileName == layout.fileName) layout = r;
    MakeTable(layout, dir);
  }
}

// Values of one record by column name: numbers as text ("7"), the rest as is.
using Values = std::map<std::string, std::string>;

inline void AppendRecords(const std::filesystem::path& dbf, const std::vector<Values>& records,
                          const std::vector<uint32_t>& deleted = {}) {
  auto t = table::Table::open(dbf);
  for (const Values& values : records) {
    table::Record r = t->blank();
    for (const auto& [name, value] : values) {
      int f = t->findField(name);
      if (f < 0) throw table::TableError("no column " + name);
      const table::Field& field = t->fields()[f];
      if (field.type == 'N')
        r.setNumber(f, std::stod(value));
      else if (field.type == 'M')
        r.setMemo(f, value);
      else
        r.setString(f, value);
    }
    t->append(r);
  }
  for (uint32_t recno : deleted) t->setDeleted(recno, true);
}

}  // namespace plotkit::testing
