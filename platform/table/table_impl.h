// The table's inner state, shared by the table, its records and cursors.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "table/cdx.h"
#include "table/file.h"
#include "table/journal.h"
#include "table/memo.h"
#include "table/table.h"

namespace plotkit::table {

// Small pages of the table file, so that walking records costs no read each
// while reading one record at a random place reads little more than the
// record: a record of a story whose scenes lie all over the file costs one
// short read, and a walk in file order reads ahead in large pieces. Direct
// mapped: page i lives in slot i % kSlots.
class PageCache {
 public:
  static constexpr uint32_t kPageSize = 128;
  static constexpr uint32_t kSlots = 2048;
  static constexpr uint32_t kReadAhead = 128;  // pages read at once once reads run on in order
  PageCache() = default;
  PageCache(const PageCache&) = delete;
  PageCache& operator=(const PageCache&) = delete;
  ~PageCache();
  // Copies n bytes at offset; false when they lie past what the file holds.
  bool read(const File& file, uint64_t offset, char* out, size_t n) {
    if (const char* held = find(offset, n)) {
      std::memcpy(out, held, n);
      return true;
    }
    return readPages(file, offset, out, n);
  }
  // The n bytes at offset (n > 0) when the cache holds them all, in pages
  // that lie side by side in the slots (a record mostly spans one or two);
  // nullptr when it does not. Reads nothing.
  const char* find(uint64_t offset, size_t n) const {
    if (!slots_ || n == 0) return nullptr;
    const uint64_t first = offset / kPageSize;
    const size_t within = static_cast<size_t>(offset % kPageSize);
    const size_t end = within + n;  // counted from the first page's start
    const size_t last = (end - 1) / kPageSize;
    const uint32_t slot = static_cast<uint32_t>(first % kSlots);
    if (slot + last >= kSlots) return nullptr;
    const uint64_t* held = slots_->held + slot;
    const uint32_t* length = slots_->length + slot;
    // Only the last page may be short, and then it must hold the end.
    for (size_t i = 0; i < last; ++i) {
      if (held[i] != tagOf(first + i) || length[i] != kPageSize) return nullptr;
    }
    if (held[last] != tagOf(first + last) || length[last] < end - last * kPageSize) return nullptr;
    return slots_->bytes + uint64_t{slot} * kPageSize + within;
  }
  // As find, reading the pages first when they are not here; nullptr when
  // the bytes would not lie side by side in the slots or the file does not
  // hold them all.
  const char* load(const File& file, uint64_t offset, size_t n) {
    if (const char* held = find(offset, n)) return held;
    uint64_t page = offset / kPageSize;
    const uint64_t last = (offset + n - 1) / kPageSize;
    while (page < last && slots_ && slots_->held[page % kSlots] == tagOf(page)) ++page;
    fetch(file, page, last);
    return find(offset, n);
  }
  // Puts written bytes into the pages that hold them (or that they extend).
  void patch(uint64_t offset, std::string_view bytes);
  void clear();

 private:
  static constexpr uint64_t kNone = ~uint64_t{0};
  // The slots, made at the first read rather than at open: an open that
  // reads one record touches a few of them only. A closing table leaves its
  // slots to the next one opened (one set is kept), so that a program
  // opening and closing tables does not map and unmap them each time.
  //
  // A slot holds page i when held[slot] == base + i + 1. Handing the slots on
  // (or forgetting what they hold) moves base on by kBaseStep rather than
  // clearing held: a value written under an earlier base matches no page of
  // the new one, since a page number stays far below kBaseStep. Only when
  // base comes round to 0 again is held cleared.
  static constexpr uint64_t kBaseStep = uint64_t{1} << 40;
  struct Slots {
    uint64_t base;
    uint64_t held[kSlots];   // base + the page a slot holds + 1; 0 for none
    uint32_t length[kSlots]; // its bytes that the file holds (short at the end)
    char bytes[uint64_t{kSlots} * kPageSize];
  };
  struct FreeSlots {
    void operator()(Slots* slots) const;
  };
  using SlotsPtr = std::unique_ptr<Slots, FreeSlots>;
  static SlotsPtr& spare();
  static SlotsPtr takeSlots();
  bool readPages(const File& file, uint64_t offset, char* out, size_t n);
  // Reads the pages from first on that are not here, up to last (and more
  // when reading runs on in order), in one read.
  void fetch(const File& file, uint64_t first, uint64_t last);
  uint64_t tagOf(uint64_t page) const { return slots_->base + page + 1; }
  static void forgetAll(Slots& slots);
  SlotsPtr slots_;
  uint64_t nextInOrder_ = kNone;  // the page after the last ones read
};

// The delete marks of runs of records, read a run at a time, so that counting
// a scope's visible records reads each run of the file once rather than each
// record on every count. Direct mapped: 16,384 runs of up to 32 records hold
// the marks of a table of half a million records in 192 KB at most, taken in
// chunks of 64 runs as they are first used (an open and a first record take
// one).
class MarkCache {
 public:
  static constexpr uint32_t kRuns = 16384;
  static constexpr uint32_t kChunkRuns = 64;
  static constexpr uint32_t kMaxPerRun = 32;
  void setRunLength(uint32_t records) { perRun_ = std::clamp<uint32_t>(records, 1, kMaxPerRun); }
  uint32_t perRun() const { return perRun_; }
  bool inUse() const { return inUse_; }
  // 1 deleted, 0 not, -1 not known.
  int lookup(uint32_t recno) const {
    const uint32_t i = recno - 1, run = i / perRun_, bit = uint32_t{1} << (i % perRun_);
    const Run* r = find(run);
    if (!r || r->run != run || !(r->known & bit)) return -1;
    return (r->deleted & bit) != 0;
  }
  // The marks of the run that starts at firstRecno, from its records' bytes;
  // a mark that is neither blank nor '*' is left unknown.
  void store(uint32_t firstRecno, const char* bytes, uint32_t records, uint32_t recordLength);
  // A record's mark as written.
  void patch(uint32_t recno, bool deleted);
  // A record's mark as read alone; its run's other marks stay known when
  // the run is the one held.
  void note(uint32_t recno, bool deleted) {
    const uint32_t i = recno - 1, run = i / perRun_, bit = uint32_t{1} << (i % perRun_);
    Run& r = at(run);
    if (r.run != run) r = Run{run, 0, 0};
    r.known |= bit;
    if (deleted) r.deleted |= bit; else r.deleted &= ~bit;
  }
  void clear();

 private:
  struct Run {
    uint32_t run = ~0u;
    uint32_t known = 0;    // a bit per record of the run
    uint32_t deleted = 0;
  };
  const Run* find(uint32_t run) const {
    const uint32_t slot = run % kRuns;
    const auto& chunk = chunks_[slot / kChunkRuns];
    return chunk ? &chunk[slot % kChunkRuns] : nullptr;
  }
  Run* find(uint32_t run) { return const_cast<Run*>(std::as_const(*this).find(run)); }
  // The slot of a run, its chunk made when it is not there yet.
  Run& at(uint32_t run) {
    const uint32_t slot = run % kRuns;
    auto& chunk = chunks_[slot / kChunkRuns];
    if (!chunk) chunk.reset(new Run[kChunkRuns]);
    inUse_ = true;
    return chunk[slot % kChunkRuns];
  }
  std::unique_ptr<Run[]> chunks_[kRuns / kChunkRuns];
  uint32_t perRun_ = kMaxPerRun;
  bool inUse_ = false;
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
  uint64_t indexVersion = 0;              // counts replacements of cdx, so cursors find their tag again
  mutable PageCache cache;
  mutable MarkCache marks;
  mutable std::string runBytes;  // the records of a run whose marks are being read

  // The folder's journal, shared with the other tables open there; the
  // table's files are attached to it while the table is open.
  std::shared_ptr<Journal> journal;

  std::string name() const {
    const std::string& p = path.native();
    return p.substr(p.find_last_of('/') + 1);
  }
  uint64_t offsetOf(uint32_t recno) const {
    return uint64_t{headerLength} + uint64_t{recno - 1} * recordLength;
  }
  std::string readBytes(uint32_t recno) const;
  // As readBytes, into out (whose buffer it reuses).
  void readInto(uint32_t recno, std::string& out) const;
  void readAt(uint64_t offset, char* out, size_t n) const;
  // The cache takes the bytes at once; a change that fails clears it.
  void writeDbf(uint64_t offset, std::string_view bytes) {
    dbf.write(offset, bytes);
    cache.patch(offset, bytes);
    if (marks.inUse()) patchMarks(offset, bytes);
  }
  void patchMarks(uint64_t offset, std::string_view bytes);
  // Forgets the cached bytes and marks, after a change failed or the files were replaced.
  void forgetCached() {
    cache.clear();
    marks.clear();
  }
  // Whether a record carries the delete mark. An unknown mark is read with
  // its record alone (a walk or a seek reads the record next), or with the
  // marks of its whole run (a count reads the marks of many records that
  // lie close together).
  enum class MarkRead { Record, Run };
  bool isDeleted(uint32_t recno, MarkRead how = MarkRead::Record) const;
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
