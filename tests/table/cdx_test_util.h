// Helpers for the index tests: scratch folders, DBF bytes read directly, and
// small field lists.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "table/cdx.h"
#include "table/file.h"
#include "table/table.h"
#include "table_test_util.h"

namespace plotkit::table::testing {

// A scratch folder, removed with everything in it.
using ScratchDir = TempDir;

inline std::filesystem::path fixture(const std::string& set, const std::string& name) {
  return std::filesystem::path(PLOTKIT_FIXTURES_DIR) / set / name;
}

inline std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeAll(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::remove(p);
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A DBF read straight from its bytes: the columns (offsets computed, as the
// other engine leaves them at zero) and the raw records.
struct DbfBytes {
  std::vector<Field> fields;
  std::vector<std::string> records;  // record n at index n - 1
};

inline DbfBytes readDbf(const std::filesystem::path& p) {
  std::string d = readAll(p);
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(static_cast<uint8_t>(d[at]) | (static_cast<uint8_t>(d[at + 1]) << 8)); };
  auto u32 = [&](size_t at) { return u16(at) | (u16(at + 2) << 16); };
  DbfBytes out;
  uint32_t count = u32(4), headerLen = u16(8), recLen = u16(10);
  int offset = 1;
  for (size_t at = 32; at + 32 <= d.size() && d[at] != '\r'; at += 32) {
    Field f;
    f.name = std::string(d.c_str() + at, strnlen(d.c_str() + at, 11));
    f.type = d[at + 11];
    f.length = static_cast<uint8_t>(d[at + 16]);
    f.decimals = static_cast<uint8_t>(d[at + 17]);
    f.offset = offset;
    offset += f.length;
    out.fields.push_back(f);
  }
  for (uint32_t r = 0; r < count; ++r) out.records.push_back(d.substr(headerLen + r * recLen, recLen));
  return out;
}

inline Field field(const std::string& name, char type, int length, int offset, int decimals = 0) {
  Field f;
  f.name = name;
  f.type = type;
  f.length = length;
  f.offset = offset;
  f.decimals = decimals;
  return f;
}

// Sortable 8-byte form of a number, built from the IEEE layout directly.
inline std::string numberKey(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  bits = (bits >> 63) ? ~bits : (bits | (1ull << 63));
  std::string k(8, '\0');
  for (int i = 0; i < 8; ++i) k[static_cast<size_t>(i)] = static_cast<char>(bits >> (56 - 8 * i));
  return k;
}

inline std::vector<IndexEntry> allEntries(CdxTag& tag) {
  std::vector<IndexEntry> out;
  for (auto it = tag.first(); it->valid(); it->next()) out.push_back(it->entry());
  return out;
}

}  // namespace plotkit::table::testing
