// Helpers shared by the engine's tests: a scratch folder and byte images.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"

namespace plotkit::table::testing {

class TempDir : public plotkit::testing::ScratchFolder {
 public:
  TempDir() : ScratchFolder("plotkit-table") {}
};

inline std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Copies a folder's files, writable, into dir.
inline void copyFolder(const std::filesystem::path& from, const std::filesystem::path& dir) {
  for (const auto& e : std::filesystem::directory_iterator(from)) {
    const auto to = dir / e.path().filename();
    std::filesystem::copy_file(e.path(), to, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(to, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
}

inline void putLE(std::string& s, size_t at, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void putBE(std::string& s, size_t at, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) s[at + i] = static_cast<char>((v >> (8 * (n - 1 - i))) & 0xFF);
}

struct ColumnImage {
  std::string name;
  char type;
  int length;
  int decimals = 0;
};

// A DBF byte image laid out as the published structure: 32-byte header,
// 32-byte column descriptors with zero offsets, 0x0D, (the 263-byte backlink
// for the Visual FoxPro versions), then the records and the 0x1A end mark.
inline std::string dbfImage(uint8_t version, const std::vector<ColumnImage>& cols,
                            const std::vector<std::string>& records, uint8_t codePage = 0x03,
                            uint8_t flags = 0) {
  const bool vfp = version == 0x30 || version == 0x31 || version == 0x32;
  const size_t headerLength = 32 + 32 * cols.size() + 1 + (vfp ? 263 : 0);
  int recordLength = 1;
  for (const auto& c : cols) recordLength += c.length;
  std::string s(headerLength, '\0');
  s[0] = static_cast<char>(version);
  s[1] = 126, s[2] = 12, s[3] = 26;
  putLE(s, 4, static_cast<uint32_t>(records.size()), 4);
  putLE(s, 8, static_cast<uint32_t>(headerLength), 2);
  putLE(s, 10, static_cast<uint32_t>(recordLength), 2);
  s[28] = static_cast<char>(flags);
  s[29] = static_cast<char>(codePage);
  for (size_t i = 0; i < cols.size(); ++i) {
    const size_t d = 32 + 32 * i;
    s.replace(d, cols[i].name.size(), cols[i].name);
    s[d + 11] = cols[i].type;
    s[d + 16] = static_cast<char>(cols[i].length);
    s[d + 17] = static_cast<char>(cols[i].decimals);
  }
  s[32 + 32 * cols.size()] = 0x0D;
  for (const auto& r : records) s += r;
  s += '\x1A';
  return s;
}

// An FPT image: 512-byte header, then the given memos each in whole blocks.
// Returns the image; blocks receives each memo's first block.
inline std::string fptImage(uint32_t blockSize, const std::vector<std::string>& memos,
                            std::vector<uint32_t>* blocks = nullptr, bool padLast = true) {
  std::string s(512, '\0');
  uint32_t next = (512 + blockSize - 1) / blockSize;
  s.resize(size_t{next} * blockSize, '\0');
  for (size_t i = 0; i < memos.size(); ++i) {
    if (blocks) blocks->push_back(next);
    std::string m(8, '\0');
    putBE(m, 0, 1, 4);
    putBE(m, 4, static_cast<uint32_t>(memos[i].size()), 4);
    m += memos[i];
    const uint32_t n = static_cast<uint32_t>((m.size() + blockSize - 1) / blockSize);
    if (padLast || i + 1 < memos.size()) m.resize(size_t{n} * blockSize, '\0');
    s += m;
    next += n;
  }
  putBE(s, 0, next, 4);
  putBE(s, 6, blockSize, 2);
  return s;
}

}  // namespace plotkit::table::testing
