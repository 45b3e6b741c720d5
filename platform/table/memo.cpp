#include "table/memo.h"

#include "table/table.h"

namespace plotkit::table {

namespace {

uint32_t getBE32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void putBE32(std::string& s, size_t at, uint32_t v) {
  s[at] = static_cast<char>(v >> 24);
  s[at + 1] = static_cast<char>(v >> 16);
  s[at + 2] = static_cast<char>(v >> 8);
  s[at + 3] = static_cast<char>(v);
}

constexpr uint64_t kMaxMemo = 1u << 30;

}  // namespace

std::string MemoFile::emptyHeader(uint32_t blockSize) {
  std::string h(kHeaderSize, '\0');
  putBE32(h, 0, (kHeaderSize + blockSize - 1) / blockSize);
  h[6] = static_cast<char>((blockSize >> 8) & 0xFF);
  h[7] = static_cast<char>(blockSize & 0xFF);
  return h;
}

MemoFile MemoFile::open(File file) {
  unsigned char h[8];
  const uint64_t size = file.size();
  if (file.read(0, h, 8) != 8 || size < kHeaderSize) {
    throw TableError(file.name() + ": the memo file's header is truncated");
  }
  MemoFile m;
  m.blockSize_ = (uint32_t{h[6]} << 8) | h[7];
  if (m.blockSize_ == 0) throw TableError(file.name() + ": the memo file's block size is 0");
  const uint64_t used = (size + m.blockSize_ - 1) / m.blockSize_;
  uint64_t next = getBE32(h);
  // New memos would go there, over a gap as long as that (many gigabytes for
  // a damaged header).
  if (next > used) {
    throw TableError(file.name() + ": the next free block " + std::to_string(next) +
                     " in the memo file's header lies beyond its end (block " + std::to_string(used) + ")");
  }
  if (next < m.firstBlock()) next = m.firstBlock();
  // New memos go past everything the file holds, whatever its header says.
  if (next < used) next = used;
  if (next > 0xFFFFFFFFull) throw TableError(file.name() + ": the memo file is too large");
  m.nextFree_ = static_cast<uint32_t>(next);
  m.file_ = std::move(file);
  return m;
}

MemoFile MemoFile::create(File file, uint32_t blockSize) {
  if (blockSize == 0 || blockSize > 0xFFFF) {
    throw TableError(file.name() + ": memo block size " + std::to_string(blockSize) + " is not usable");
  }
  file.write(0, emptyHeader(blockSize));
  MemoFile m;
  m.blockSize_ = blockSize;
  m.nextFree_ = m.firstBlock();
  m.file_ = std::move(file);
  return m;
}

std::string MemoFile::problem(uint32_t block) const {
  const uint64_t at = uint64_t{block} * blockSize_;
  const uint64_t size = file_.size();
  if (block < firstBlock() || at + 8 > size) {
    return "memo block " + std::to_string(block) + " lies outside the memo file";
  }
  unsigned char h[8];
  if (file_.read(at, h, 8) != 8) return "memo block " + std::to_string(block) + " is truncated";
  const uint64_t length = getBE32(h + 4);
  if (length > kMaxMemo || length > size - at - 8) {
    return "the memo at block " + std::to_string(block) + " runs past the end of the memo file";
  }
  return {};
}

std::string MemoFile::read(uint32_t block, uint32_t* type) const {
  std::string text;
  read(block, text, type);
  return text;
}

void MemoFile::read(uint32_t block, std::string& text, uint32_t* type) const {
  // One read brings the block header and, for most memos, the whole text (a
  // scene's text is a few hundred bytes); a longer one takes a second read.
  const uint64_t at = uint64_t{block} * blockSize_;
  const uint64_t size = file_.size();
  char buf[1024];
  size_t got = 0;
  if (block >= firstBlock() && at + 8 <= size) {
    got = file_.read(at, buf, static_cast<size_t>(std::min<uint64_t>(size - at, sizeof buf)));
  }
  if (got < 8) throw TableError(file_.name() + ": " + problem(block));
  const auto* h = reinterpret_cast<const unsigned char*>(buf);
  const uint64_t length = getBE32(h + 4);
  if (length > kMaxMemo || length > size - at - 8) throw TableError(file_.name() + ": " + problem(block));
  if (type) *type = getBE32(h);
  // The text as read, the rest read on into the string.
  const size_t have = static_cast<size_t>(std::min<uint64_t>(length, got - 8));
  text.assign(buf + 8, have);
  if (have < length) {
    text.resize(static_cast<size_t>(length));
    file_.readExact(at + 8 + have, text.data() + have, length - have);
  }
}

std::string MemoFile::encode(std::string_view text, uint32_t type) const {
  std::string out(8, '\0');
  putBE32(out, 0, type);
  putBE32(out, 4, static_cast<uint32_t>(text.size()));
  out += text;
  out.resize(uint64_t{blocksFor(text.size())} * blockSize_, '\0');
  return out;
}

uint32_t MemoFile::write(uint32_t oldBlock, std::string_view text, uint32_t type) {
  if (text.empty()) return 0;
  if (text.size() > kMaxMemo) throw TableError(file_.name() + ": the memo is too long");
  const uint32_t need = blocksFor(text.size());
  if (oldBlock != 0 && problem(oldBlock).empty()) {
    unsigned char h[8];
    file_.readExact(uint64_t{oldBlock} * blockSize_, h, 8);
    if (8 + text.size() < spaceOf(getBE32(h + 4))) {
      std::string bytes = encode(text, type);
      bytes.resize(8 + text.size());  // the blocks are there already
      file_.write(uint64_t{oldBlock} * blockSize_, bytes);
      return oldBlock;
    }
  }
  const uint32_t block = nextFree_;
  if (uint64_t{block} + need > 0xFFFFFFFFull) throw TableError(file_.name() + ": the memo file is full");
  file_.write(uint64_t{block} * blockSize_, encode(text, type));
  nextFree_ = block + need;
  std::string head(4, '\0');
  putBE32(head, 0, nextFree_);
  file_.write(0, head);
  return block;
}

}  // namespace plotkit::table
