// Pack and the table's self-check.
#include <algorithm>
#include <cstring>
#include <set>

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

// Every record's key in the tag exactly once (one record of each key value
// for a unique tag), nothing else, in the tag's order.
void checkTag(Table::Impl& t, CdxTag& tag, std::vector<std::string>& problems) {
  const TagInfo info = tag.info();
  const std::string where = t.cdx->file().name() + ": tag " + info.name + ": ";
  // The tree's own problems name the file and the tag already.
  for (auto& p : tag.checkStructure()) problems.push_back(p.starts_with(where) ? p : where + p);
  std::vector<IndexEntry> inTag;
  for (auto it = tag.first(); it->valid(); it->next()) {
    inTag.push_back(it->entry());
    if (inTag.size() > uint64_t{t.count} + 1) break;
  }
  for (size_t i = 1; i < inTag.size(); ++i) {
    const auto& a = inTag[i - 1];
    const auto& b = inTag[i];
    const bool wrong = info.descending ? a.key < b.key : b.key < a.key;
    if (wrong || (a.key == b.key && (info.unique || (!info.descending && b.recno <= a.recno)))) {
      problems.push_back(where + "entries for records " + std::to_string(a.recno) + " and " +
                         std::to_string(b.recno) + " are out of order");
      break;
    }
  }
  std::vector<std::optional<std::string>> expected(t.count + 1);
  t.forEachRecord([&](uint32_t r, std::string_view rec) { expected[r] = tag.keyFor(rec); });
  std::vector<int> seen(t.count + 1, 0);
  for (const auto& e : inTag) {
    if (e.recno < 1 || e.recno > t.count) {
      problems.push_back(where + "an entry names record " + std::to_string(e.recno) + ", which does not exist");
      continue;
    }
    if (!expected[e.recno] || *expected[e.recno] != e.key) {
      problems.push_back(where + "the entry of record " + std::to_string(e.recno) + " has a wrong key");
      continue;
    }
    if (++seen[e.recno] == 2) {
      problems.push_back(where + "record " + std::to_string(e.recno) + " has more than one entry");
    }
  }
  std::set<std::string> keys;
  if (info.unique) {
    for (const auto& e : inTag) keys.insert(e.key);
  }
  for (uint32_t r = 1; r <= t.count && problems.size() < 100; ++r) {
    if (!expected[r] || seen[r] != 0) continue;
    // A unique tag holds one record of each key value.
    if (info.unique && keys.count(*expected[r])) continue;
    problems.push_back(where + "record " + std::to_string(r) + " has no entry");
  }
}

// The keys a tag gets from the records that stay, numbered as after the pack.
std::vector<IndexEntry> keysOf(Table::Impl& t, CdxTag& tag) {
  std::vector<IndexEntry> out;
  uint32_t live = 0;
  t.forEachRecord([&](uint32_t, std::string_view bytes) {
    if (bytes[0] == '*') return;
    ++live;
    if (auto key = tag.keyFor(bytes)) out.push_back({std::move(*key), live});
  });
  return out;
}

}  // namespace

void Table::pack() {
  auto& t = *impl_;
  t.checkWritable();
  const auto dbfTemp = tempOf(t.path);
  const std::filesystem::path fptPath = t.memo ? t.memo->file().path() : std::filesystem::path();
  const auto fptTemp = t.memo ? tempOf(fptPath) : std::filesystem::path();
  const std::filesystem::path cdxPath = t.cdx ? t.cdx->file().path() : std::filesystem::path();
  const auto cdxTemp = t.cdx ? tempOf(cdxPath) : std::filesystem::path();
  auto removeTemps = [&] {
    File::remove(dbfTemp);
    if (t.memo) File::remove(fptTemp);
    if (t.cdx) File::remove(cdxTemp);
  };
  removeTemps();
  ++t.generation;

  std::optional<File> newDbf;
  std::optional<MemoFile> newMemo;
  std::unique_ptr<CdxFile> newCdx;
  std::vector<TagSpec> specs;
  // A tag is filled from the old one in its order (pack keeps the records'
  // order, so the entries stay in order under the new numbers), checked
  // against the count and fingerprints of the keys the records give. A unique
  // tag, whose entries depend on which records remain, is built from the keys.
  std::vector<bool> fromKeys;
  std::vector<uint64_t> keyCount, keySum;
  std::vector<std::vector<IndexEntry>> entries;
  std::vector<uint32_t> dropped;  // deleted records, ascending
  uint32_t live = 0;
  try {
    newDbf = File::create(dbfTemp);
    if (t.memo) newMemo = MemoFile::create(File::create(fptTemp), t.memo->blockSize());
    if (t.cdx) {
      for (auto* tag : t.tags()) {
        const TagInfo info = tag->info();
        specs.push_back({info.name, info.keyExpression, info.forExpression, info.descending, info.unique});
        fromKeys.push_back(info.unique);
      }
      newCdx = CdxFile::create(File::create(cdxTemp), t.fields, specs, t.codePage);
      entries.resize(specs.size());
      keyCount.assign(specs.size(), 0);
      keySum.assign(specs.size(), 0);
    }
    std::string head(t.headerLength, '\0');
    t.dbf.readExact(0, head.data(), head.size());
    BufferedOut records(*newDbf, t.headerLength);
    std::optional<BufferedOut> memos;
    uint32_t nextBlock = newMemo ? newMemo->nextFree() : 0;
    if (newMemo) memos.emplace(newMemo->file(), uint64_t{nextBlock} * newMemo->blockSize());

    t.forEachRecord([&](uint32_t recno, std::string_view bytes) {
      if (bytes[0] == '*') {
        dropped.push_back(recno);
        return;
      }
      std::string rec(bytes);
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
      if (newCdx) {
        const auto tags = newCdx->tags();
        for (size_t k = 0; k < tags.size(); ++k) {
          auto key = tags[k]->keyFor(rec);
          if (!key) continue;
          if (fromKeys[k]) {
            entries[k].push_back({std::move(*key), live});
          } else {
            ++keyCount[k];
            keySum[k] += tags[k]->entryHash(*key, live);
          }
        }
      }
    });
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
    if (newCdx) {
      const auto renumber = [&](uint32_t old) -> uint32_t {
        if (old < 1 || old > t.count) return 0;
        const auto at = std::lower_bound(dropped.begin(), dropped.end(), old);
        if (at != dropped.end() && *at == old) return 0;
        return old - static_cast<uint32_t>(at - dropped.begin());
      };
      newCdx->beginChange();
      const auto oldTags = t.tags();
      auto tags = newCdx->tags();
      bool filled = true;
      for (size_t k = 0; k < tags.size() && filled; ++k) {
        if (!fromKeys[k]) filled = tags[k]->fillFrom(*oldTags[k], renumber, keyCount[k], keySum[k]);
      }
      if (!filled) {
        // The old index does not match the table: every tag from the keys.
        newCdx.reset();
        File::remove(cdxTemp);
        newCdx = CdxFile::create(File::create(cdxTemp), t.fields, specs, t.codePage);
        newCdx->beginChange();
        tags = newCdx->tags();
        for (size_t k = 0; k < tags.size(); ++k) {
          if (!fromKeys[k]) {
            fromKeys[k] = true;
            entries[k] = keysOf(t, *tags[k]);
          }
        }
      }
      for (size_t k = 0; k < tags.size(); ++k) {
        if (fromKeys[k]) tags[k]->rebuild(std::move(entries[k]));
      }
      newCdx->commitChange();
    }
    // Rule 12 of the journal: the new files are durable, their names too,
    // before the renames are recorded.
    newDbf->sync();
    if (newMemo) newMemo->file().sync();
    if (newCdx) newCdx->file().sync();
    File::syncFolder(t.path.parent_path());
  } catch (...) {
    newDbf.reset();
    newMemo.reset();
    newCdx.reset();
    try {
      removeTemps();
    } catch (...) {
    }
    throw;
  }

  // The new files are complete: from here the renames go through to the end,
  // now or at the next open. The old files leave the journal first, with
  // what the folder's commit to come holds of them written.
  try {
    Journal::Renames renames;
    if (newMemo) renames.emplace_back(fptTemp, fptPath);
    if (newCdx) renames.emplace_back(cdxTemp, cdxPath);
    renames.emplace_back(dbfTemp, t.path);
    t.journal->detach(t.dbf);
    if (t.memo) t.journal->detach(t.memo->file());
    if (t.cdx) t.journal->detach(t.cdx->file());
    t.journal->beginRenames(renames);
    if (newMemo) newMemo->file().renameTo(fptPath);
    if (newCdx) newCdx->file().renameTo(cdxPath);
    newDbf->renameTo(t.path);
    t.journal->endRenames();
  } catch (...) {
    t.broken = true;
    throw;
  }
  t.forgetCached();
  t.dbf = std::move(*newDbf);
  t.journal->attach(t.dbf);
  if (newMemo) {
    t.memo = std::move(*newMemo);
    t.journal->attach(t.memo->file());
  }
  if (newCdx) {
    t.cdx = std::move(newCdx);
    ++t.indexVersion;
    t.journal->attach(t.cdx->file());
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
  t.forEachRecord([&](uint32_t r, std::string_view bytes) {
    if (problems.size() >= 100) return;
    const std::string rec(bytes);
    const std::string where = name + ": record " + std::to_string(r) + ": ";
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
        } catch (const TableError&) {
          problems.push_back(where + "column " + f.name + " holds a damaged memo pointer");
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
  });
  for (auto* tag : t.tags()) checkTag(t, *tag, problems);
  for (auto& p : problems) p = printableMessage(p);
  return problems;
}

}  // namespace plotkit::table
