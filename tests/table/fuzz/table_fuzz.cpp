// libFuzzer target: a table and its memo file from one input. The first two
// bytes give the table's length (little-endian); the table's bytes follow,
// then the memo file's.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "../table_reader.h"

namespace {

const std::filesystem::path& folder() {
  static const std::filesystem::path dir = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "plotkit-fuzz-XXXXXX").string();
    return std::filesystem::path(mkdtemp(tmpl.data()));
  }();
  return dir;
}

void put(const std::filesystem::path& p, const uint8_t* data, size_t n) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t dbfLength = data[0] | (size_t{data[1]} << 8);
  data += 2;
  size -= 2;
  if (dbfLength > size) dbfLength = size;
  const auto dir = folder();
  std::error_code ec;
  for (const char* name : {"F.DBF.journal", "F.DBF.pack", "F.FPT.pack"}) std::filesystem::remove(dir / name, ec);
  put(dir / "F.DBF", data, dbfLength);
  put(dir / "F.FPT", data + dbfLength, size - dbfLength);
  plotkit::table::readEverything(dir / "F.DBF");
  return 0;
}
