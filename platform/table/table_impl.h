// The table's inner state, shared by the table, its records and cursors.
#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "table/cdx.h"
#include "table/file.h"
#include "table/journal.h"
#include "table/memo.h"
#include "table/table.h"

namespace plotkit::table {

// A few pages of the table file, so that walking records costs no read each.
class PageCache {
 public:
  static constexpr uint32_t kPageSize = 16384;
  static constexpr int kPages = 16;
  // Copies n bytes at offset; false when they lie past what the file holds.
  bool read(const File& file, uint64_t offset, char* out, size_t n);
  // Puts written bytes into the pages that hold them (or that they extend).
  void patch(uint64_t offset, std::string_view bytes);
  void clear();

 private:
  struct Page {
    uint64_t index = ~uint64_t{0};
    uint64_t lastUse = 0;
    std::string bytes;
  };
  Page* fetch(const File& file, uint64_t index);
  Page pages_[kPages];
  uint64_t tick_ = 0;
};

struct Table::Impl {
  std::filesystem::path path;
  File dbf;
  std::optional<MemoFile> memo;
  std::unique_ptr<CdxFile> cdx;  // the structural index, when the table has one

  uint8_t version = 0x03;
  uint8_t flags = 0;
  uint8_t codePage = 0;
  uint32_t count = 0;
  uint32_t headerLength = 0;
  uint32_t recordLength = 0;
  std::vector<Field> fields;
  std::optional<uint32_t> deletedCount;  // known once counted, then kept
  bool broken = false;                    // a failed pack left the files to recovery
  bool readOnly = false;                  // opened with Access::ReadOnly
  uint64_t generation = 0;                // counts changes, so cursors know to look again
  mutable PageCache cache;

  // The folder's journal, shared with the other tables open there; the
  // table's files are attached to it while the table is open.
  std::shared_ptr<Journal> journal;

  std::string name() const { return path.filename().string(); }
  uint64_t offsetOf(uint32_t recno) const {
    return uint64_t{headerLength} + uint64_t{recno - 1} * recordLength;
  }
  std::string readBytes(uint32_t recno) const;
  void readAt(uint64_t offset, char* out, size_t n) const;
  // The cache takes the bytes at once; a change that fails clears it.
  void writeDbf(uint64_t offset, std::string_view bytes) {
    dbf.write(offset, bytes);
    cache.patch(offset, bytes);
  }
  bool isDeleted(uint32_t recno) const;
  uint32_t countDeleted();
  void checkWritable() const;
  uint32_t memoPointer(const std::string& bytes, const Field& f) const;
  void setMemoPointer(std::string& bytes, const Field& f, uint32_t block) const;
  // Calls fn(recno, record bytes) for every record, reading in large pieces.
  template <typename Fn>
  void forEachRecord(Fn&& fn) const {
    const uint32_t perChunk = std::max<uint32_t>(1, (1u << 20) / recordLength);
    std::string chunk;
    for (uint32_t r = 1; r <= count; r += perChunk) {
      const uint32_t k = std::min(perChunk, count - r + 1);
      chunk.resize(uint64_t{k} * recordLength);
      dbf.readExact(offsetOf(r), chunk.data(), chunk.size());
      for (uint32_t i = 0; i < k; ++i) {
        fn(r + i, std::string_view(chunk).substr(uint64_t{i} * recordLength, recordLength));
      }
    }
  }
  std::vector<CdxTag*> tags() const { return cdx ? cdx->tags() : std::vector<CdxTag*>{}; }
  CdxTag* tag(std::string_view name) const { return cdx && !name.empty() ? cdx->tag(name) : nullptr; }
};

// Memo-like columns keep a block number in the record.
bool isMemoType(char type);
// Binary columns read as zero bytes when blank.
bool isBinaryType(char type, int length);

}  // namespace plotkit::table
