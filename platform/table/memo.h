// The FPT memo file: a 512-byte header (next free block and block size, both
// big-endian), then blocks; each memo starts a block with its type and length
// (big-endian) and runs on over as many blocks as it needs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "table/file.h"

namespace plotkit::table {

class MemoFile {
 public:
  static constexpr uint32_t kHeaderSize = 512;
  static constexpr uint32_t kTextType = 1;

  // Checks the header; throws TableError naming the file when it is damaged.
  static MemoFile open(File file);
  // Writes the header of an empty memo file into a new file.
  static MemoFile create(File file, uint32_t blockSize);

  File& file() { return file_; }
  const File& file() const { return file_; }
  uint32_t blockSize() const { return blockSize_; }
  uint32_t nextFree() const { return nextFree_; }
  void setNextFree(uint32_t block) { nextFree_ = block; }

  // The memo at block (its type too when asked); TableError for a pointer
  // or a length that leads outside the file.
  std::string read(uint32_t block, uint32_t* type = nullptr) const;
  // As read, into text (whose buffer it reuses).
  void read(uint32_t block, std::string& text, uint32_t* type = nullptr) const;
  // Stores text: in the blocks of the memo at oldBlock when it still fits
  // there, else in new blocks at the end. Returns the memo's block, 0 for
  // an empty text. The header's next free block is written when it moved.
  uint32_t write(uint32_t oldBlock, std::string_view text, uint32_t type = kTextType);
  // The problem with the memo at block, or empty when it reads.
  std::string problem(uint32_t block) const;

  // The blocks a memo of that length takes when it is stored anew. A memo
  // never ends exactly at the end of its last block: one block more is taken
  // then, so that readers that go on to the block after such a memo (Perl's
  // XBase) find it in the file.
  uint32_t blocksFor(uint64_t length) const {
    return static_cast<uint32_t>((8 + length) / blockSize_ + 1);
  }
  // The bytes the blocks of a stored memo of that length hold.
  uint64_t spaceOf(uint64_t length) const {
    return (8 + length + blockSize_ - 1) / blockSize_ * blockSize_;
  }
  uint32_t firstBlock() const { return (kHeaderSize + blockSize_ - 1) / blockSize_; }
  // The header bytes of an empty file of that block size.
  static std::string emptyHeader(uint32_t blockSize);
  // A memo's bytes as stored: block header, text, padding to the block.
  std::string encode(std::string_view text, uint32_t type) const;

 private:
  File file_;
  uint32_t blockSize_ = 64;
  uint32_t nextFree_ = 8;
};

}  // namespace plotkit::table
