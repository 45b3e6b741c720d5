// Reads a table from end to end the way a user's session would: every record,
// every column, every memo, both directions of a cursor, and the check.
// Refusals (TableError) are the expected outcome for damaged files.
#pragma once

#include <filesystem>

#include "table/table.h"

namespace plotkit::table {

inline bool readEverything(const std::filesystem::path& dbf) {
  try {
    auto t = Table::open(dbf);
    const auto fields = t->fields().size();
    const uint32_t n = std::min<uint32_t>(t->recordCount(), 10000);
    for (uint32_t r = 1; r <= n; ++r) {
      const Record rec = t->read(r);
      for (size_t f = 0; f < fields; ++f) {
        try {
          rec.getString(static_cast<int>(f));
          rec.getNumber(static_cast<int>(f));
        } catch (const TableError&) {
        }
      }
    }
    Cursor c(*t);
    c.setHideDeleted(true);
    for (int i = 0, ok = c.first(); ok && i < 10000; ++i) ok = c.next();
    for (int i = 0, ok = c.last(); ok && i < 10000; ++i) ok = c.prior();
    c.count();
    t->check();
    return true;
  } catch (const TableError&) {
    return false;
  }
}

}  // namespace plotkit::table
