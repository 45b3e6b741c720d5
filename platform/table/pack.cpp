// Pack and the table's self-check.
#include <cstring>

#include "table/table.h"
#include "table/table_impl.h"

namespace plotkit::table {

namespace {

// Collects output and writes it in large pieces.
class BufferedOut {
 public:
  explicit BufferedOut(File& f, uint64_t at) : f_(f), at_(at) {}
  void add(std::string_view bytes) {
    buf_ += bytes;
    if (buf_.size() >= (1u << 20)) flush();
  }
  void flush() {
    if (buf_.empty()) return;
    f_.write(at_, buf_);
    at_ += buf_.size();
    buf_.clear();
  }

 private:
  File& f_;
  uint64_t at_;
  std::string buf_;
};

std::filesystem::path tempOf(const std::filesystem::path& p) {
  auto t = p;
  t += ".pack";
  return t;
}

}  // namespace

void Table::pack() {
  auto& t = *impl_;
  t.checkWritable();
  const auto dbfTemp = tempOf(t.path);
  const std::filesystem::path fptPath = t.memo ? t.memo->file().path() : std::filesystem::path();
  const auto fptTemp = t.memo ? tempOf(fptPath) : std::filesystem::path();
  File::remove(dbfTemp);
  if (t.memo) File::remove(fptTemp);

  std::optional<File> newDbf;
  std::optional<MemoFile> newMemo;
  uint32_t live = 0;
  try {
    newDbf = File::create(dbfTemp);
    if (t.memo) newMemo = MemoFile::create(File::create(fptTemp), t.memo->blockSize());
    std::string head(t.headerLength, '\0');
    t.dbf.readExact(0, head.data(), head.size());
    BufferedOut records(*newDbf, t.headerLength);
    std::optional<BufferedOut> memos;
    uint32_t nextBlock = newMemo ? newMemo->nextFree() : 0;
    if (newMemo) memos.emplace(newMemo->file(), uint64_t{nextBlock} * newMemo->blockSize());

    const uint32_t perChunk = std::max<uint32_t>(1, (1u << 20) / t.recordLength);
    std::string chunk;
    for (uint32_t r = 1; r <= t.count; r += perChunk) {
      const uint32_t k = std::min(perChunk, t.count - r + 1);
      chunk.resize(uint64_t{k} * t.recordLength);
      t.dbf.readExact(t.offsetOf(r), chunk.data(), chunk.size());
      for (uint32_t i = 0; i < k; ++i) {
        std::string rec = chunk.substr(uint64_t{i} * t.recordLength, t.recordLength);
        if (rec[0] == '*') continue;
        for (const auto& f : t.fields) {
          if (!isMemoType(f.type)) continue;
          const uint32_t block = t.memoPointer(rec, f);
          if (block == 0 || !t.memo) continue;
          uint32_t type = MemoFile::kTextType;
          const std::string text = t.memo->read(block, &type);
          if (text.empty()) {
            t.setMemoPointer(rec, f, 0);
            continue;
          }
          memos->add(newMemo->encode(text, type));
          t.setMemoPointer(rec, f, nextBlock);
          nextBlock += newMemo->blocksFor(text.size());
        }
        records.add(rec);
        ++live;
      }
    }
    records.add("\x1A");
    records.flush();
    for (int i = 0; i < 4; ++i) head[4 + i] = static_cast<char>((live >> (8 * i)) & 0xFF);
    newDbf->write(0, head);
    if (newMemo) {
      memos->flush();
      std::string next(4, '\0');
      for (int i = 0; i < 4; ++i) next[i] = static_cast<char>((nextBlock >> (8 * (3 - i))) & 0xFF);
      newMemo->file().write(0, next);
      newMemo->setNextFree(nextBlock);
    }
  } catch (...) {
    newDbf.reset();
    newMemo.reset();
    try {
      File::remove(dbfTemp);
      if (t.memo) File::remove(fptTemp);
    } catch (...) {
    }
    throw;
  }

  // The new files are complete: from here the renames go through to the end,
  // now or at the next open.
  try {
    Journal::Renames renames;
    if (newMemo) renames.emplace_back(fptTemp, fptPath);
    renames.emplace_back(dbfTemp, t.path);
    t.journal->beginRenames(renames);
    if (newMemo) newMemo->file().renameTo(fptPath);
    newDbf->renameTo(t.path);
    t.journal->endRenames();
  } catch (...) {
    t.broken = true;
    throw;
  }
  t.dbf = std::move(*newDbf);
  t.journal->attach(t.dbf);
  if (newMemo) {
    t.memo = std::move(*newMemo);
    t.journal->attach(t.memo->file());
  }
  t.count = live;
  t.deletedCount = 0;
}

std::vector<std::string> Table::check() const {
  auto& t = *impl_;
  std::vector<std::string> problems;
  const std::string name = t.name();
  const uint64_t size = t.dbf.size();
  const uint64_t need = uint64_t{t.headerLength} + uint64_t{t.count} * t.recordLength;
  if (size < need) {
    problems.push_back(name + ": the file is shorter than its header's " + std::to_string(t.count) + " records");
    return problems;
  }
  const uint32_t perChunk = std::max<uint32_t>(1, (1u << 20) / t.recordLength);
  std::string chunk;
  for (uint32_t r = 1; r <= t.count && problems.size() < 100; r += perChunk) {
    const uint32_t k = std::min(perChunk, t.count - r + 1);
    chunk.resize(uint64_t{k} * t.recordLength);
    t.dbf.readExact(t.offsetOf(r), chunk.data(), chunk.size());
    for (uint32_t i = 0; i < k; ++i) {
      const std::string rec = chunk.substr(uint64_t{i} * t.recordLength, t.recordLength);
      const std::string where = name + ": record " + std::to_string(r + i) + ": ";
      if (rec[0] != ' ' && rec[0] != '*') problems.push_back(where + "the deleted mark is damaged");
      for (const auto& f : t.fields) {
        if (f.type == 'N' || f.type == 'F') {
          const std::string text = rec.substr(f.offset, f.length);
          const auto b = text.find_first_not_of(' ');
          if (b == std::string::npos) continue;
          char* end = nullptr;
          const std::string value = text.substr(b);
          std::strtod(value.c_str(), &end);
          if (end == value.c_str() || (*end != '\0' && *end != ' ')) {
            problems.push_back(where + "column " + f.name + " holds no number");
          }
        } else if (isMemoType(f.type)) {
          uint32_t block = 0;
          try {
            block = t.memoPointer(rec, f);
          } catch (const TableError& e) {
            problems.push_back(where + e.what());
            continue;
          }
          if (block == 0) continue;
          if (!t.memo) {
            problems.push_back(where + "column " + f.name + " points into a missing memo file");
          } else if (auto p = t.memo->problem(block); !p.empty()) {
            problems.push_back(where + "column " + f.name + ": " + p);
          } else if (block >= t.memo->nextFree()) {
            problems.push_back(where + "column " + f.name + " points past the memo file's next free block");
          }
        }
      }
    }
  }
  return problems;
}

}  // namespace plotkit::table
