// libFuzzer target: a table with its memo file and its structural index from
// one input. Two little-endian 16-bit lengths (the table's, the memo file's)
// come first; then the table's bytes, the memo file's, and the index's.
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
  if (size < 4) return 0;
  size_t dbfLength = data[0] | (size_t{data[1]} << 8);
  size_t fptLength = data[2] | (size_t{data[3]} << 8);
  data += 4;
  size -= 4;
  if (dbfLength > size) dbfLength = size;
  if (fptLength > size - dbfLength) fptLength = size - dbfLength;
  const auto dir = folder();
  std::error_code ec;
  for (const char* name : {"plotkit.journal", "F.DBF.pack", "F.FPT.pack", "F.CDX.pack"}) {
    std::filesystem::remove(dir / name, ec);
  }
  put(dir / "F.DBF", data, dbfLength);
  put(dir / "F.FPT", data + dbfLength, fptLength);
  put(dir / "F.CDX", data + dbfLength + fptLength, size - dbfLength - fptLength);
  plotkit::table::readEverything(dir / "F.DBF");
  return 0;
}
