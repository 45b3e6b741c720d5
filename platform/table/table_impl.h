// The table's inner state, shared by the table, its records and cursors.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "table/cdx.h"
#include "table/file.h"
#include "table/memo.h"
#include "table/table.h"

namespace plotkit::table {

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
  bool broken = false;                    // a failed write left the files to recovery
  uint64_t generation = 0;                // counts changes, so cursors know to look again

  // Declared last: detaches from the files above before they close.
  std::unique_ptr<Journal> journal;

  std::string name() const { return path.filename().string(); }
  uint64_t offsetOf(uint32_t recno) const {
    return uint64_t{headerLength} + uint64_t{recno - 1} * recordLength;
  }
  std::string readBytes(uint32_t recno) const;
  bool isDeleted(uint32_t recno) const;
  uint32_t countDeleted();
  void checkWritable() const;
  uint32_t memoPointer(const std::string& bytes, const Field& f) const;
  void setMemoPointer(std::string& bytes, const Field& f, uint32_t block) const;
  std::vector<CdxTag*> tags() const { return cdx ? cdx->tags() : std::vector<CdxTag*>{}; }
  CdxTag* tag(std::string_view name) const { return cdx && !name.empty() ? cdx->tag(name) : nullptr; }
};

// Memo-like columns keep a block number in the record.
bool isMemoType(char type);
// Binary columns read as zero bytes when blank.
bool isBinaryType(char type, int length);

}  // namespace plotkit::table
