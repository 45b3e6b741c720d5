#include "table/file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <chrono>

#include "table/table.h"

namespace plotkit::table {

namespace {

uint64_t gFailAt = 0;  // 0: off
uint64_t gWrites = 0;

// Every change to the disk passes here first.
void countWrite(const std::filesystem::path& path) {
  if (gFailAt == 0) return;
  ++gWrites;
  if (gWrites >= gFailAt) {
    throw TableError(path.filename().string() + ": write failed (injected fault)");
  }
}

std::string sysError(const std::filesystem::path& path, const char* what) {
  return path.filename().string() + ": " + what + ": " + std::strerror(errno);
}

void lockWhole(int fd, const std::filesystem::path& path, bool write) {
  struct flock fl {};
  fl.l_type = write ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  if (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    const int err = errno;
    ::close(fd);
    if (err == EAGAIN || err == EACCES) {
      throw TableError(path.filename().string() +
                       ": the file is already open (locked by this or another program)");
    }
    errno = err;
    throw TableError(sysError(path, "cannot lock"));
  }
}

File openFd(const std::filesystem::path& path, int flags, bool write);

}  // namespace

// --- File -------------------------------------------------------------------

struct FileFactory {
  static File make(int fd, const std::filesystem::path& path) {
    File f;
    f.fd_ = fd;
    f.path_ = path;
    return f;
  }
};

namespace {
File openFd(const std::filesystem::path& path, int flags, bool write) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == ENOENT) throw TableError(path.filename().string() + ": the file does not exist");
    if (errno == EEXIST) throw TableError(path.filename().string() + ": the file already exists");
    throw TableError(sysError(path, "cannot open"));
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw TableError(path.filename().string() + ": not a regular file");
  }
  lockWhole(fd, path, write);
  return FileFactory::make(fd, path);
}
}  // namespace

File File::open(const std::filesystem::path& path, Mode mode) {
  const bool write = mode == Mode::ReadWrite;
  return openFd(path, write ? O_RDWR : O_RDONLY, write);
}

File File::create(const std::filesystem::path& path) {
  countWrite(path);
  return openFd(path, O_RDWR | O_CREAT | O_EXCL, true);
}

File File::openOrCreate(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) countWrite(path);
  return openFd(path, O_RDWR | O_CREAT, true);
}

bool File::remove(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return false;
  countWrite(path);
  return ::unlink(path.c_str()) == 0;
}

File::File(File&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), journal_(other.journal_) {
  other.fd_ = -1;
  other.journal_ = nullptr;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    journal_ = other.journal_;
    other.fd_ = -1;
    other.journal_ = nullptr;
  }
  return *this;
}

File::~File() { close(); }

void File::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

uint64_t File::sizeDirect() const {
  struct stat st {};
  if (fstat(fd_, &st) != 0) throw TableError(sysError(path_, "cannot read the size"));
  return static_cast<uint64_t>(st.st_size);
}

size_t File::readDirect(uint64_t offset, void* buf, size_t n) const {
  size_t done = 0;
  auto* p = static_cast<char*>(buf);
  while (done < n) {
    const ssize_t r = ::pread(fd_, p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      throw TableError(sysError(path_, "read failed"));
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return done;
}

void File::writeDirect(uint64_t offset, const void* buf, size_t n) {
  countWrite(path_);
  size_t done = 0;
  const auto* p = static_cast<const char*>(buf);
  while (done < n) {
    const ssize_t r = ::pwrite(fd_, p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      throw TableError(sysError(path_, "write failed"));
    }
    done += static_cast<size_t>(r);
  }
}

void File::truncateDirect(uint64_t size) {
  countWrite(path_);
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    throw TableError(sysError(path_, "cannot change the size"));
  }
}

void File::sync() {
  if (fd_ >= 0) ::fdatasync(fd_);
}

void File::renameTo(const std::filesystem::path& path) {
  countWrite(path);
  if (::rename(path_.c_str(), path.c_str()) != 0) {
    throw TableError(sysError(path, "cannot rename"));
  }
  path_ = path;
}

// --- Journal ------------------------------------------------------------------

namespace {

constexpr uint32_t kJournalMagic = 0x344A4B50;  // "PKJ4"
// The same records with the one-lane checksum, as an earlier version wrote
// them; an open still finishes such a journal.
constexpr uint32_t kJournalMagicV3 = 0x334A4B50;  // "PKJ3"
// Held changes reach the files once the journal or the held bytes grow past these.
constexpr uint64_t kJournalLimit = 1u << 20;
constexpr uint64_t kHeldLimit = 1u << 19;
// The journal file is this long and mapped into memory: a record is copied
// into the page cache without a system call.
constexpr uint64_t kJournalMapped = 2u << 20;
constexpr uint32_t kRenameMagic = 0x31524B50;   // "PKR1"

constexpr uint64_t kMix = 0xFF51AFD7ED558CCDull;

inline uint64_t load64(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}
inline uint64_t mixWord(uint64_t h, uint64_t w) {
  h = (h ^ w) * kMix;
  return (h << 29) | (h >> 35);
}

// Mixes the words from i on and the short tail into h, folded to 32 bits.
uint32_t finishChecksum(uint64_t h, const char* data, size_t i, size_t n) {
  for (; i + 8 <= n; i += 8) h = mixWord(h, load64(data + i));
  uint64_t tail = 0;
  std::memcpy(&tail, data + i, n - i);
  h = (h ^ tail) * 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return static_cast<uint32_t>(h ^ (h >> 32));
}

// The record's checksum: a multiply-rotate hash over 8-byte words, folded to
// 32 bits. It tells a torn or stale record from a whole one.
uint32_t checksumOneLane(const char* data, size_t n) {
  return finishChecksum(0x9E3779B97F4A7C15ull ^ n, data, 0, n);
}

// The same hash run in four independent lanes over 32-byte blocks, so the
// multiplies overlap instead of waiting on each other; the lanes are folded
// together before the last words and the tail.
uint32_t checksum(const char* data, size_t n) {
  uint64_t h0 = 0x9E3779B97F4A7C15ull ^ n, h1 = 0xC2B2AE3D27D4EB4Full ^ n;
  uint64_t h2 = 0x165667B19E3779F9ull ^ n, h3 = 0x85EBCA77C2B2AE63ull ^ n;
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    h0 = mixWord(h0, load64(data + i));
    h1 = mixWord(h1, load64(data + i + 8));
    h2 = mixWord(h2, load64(data + i + 16));
    h3 = mixWord(h3, load64(data + i + 24));
  }
  uint64_t h = mixWord(mixWord(mixWord(h0, h1), h2), h3);
  return finishChecksum(h, data, i, n);
}

void put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put64(std::string& s, uint64_t v) {
  for (int i = 0; i < 8; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}
  bool get(uint64_t& v, int bytes) {
    if (s_.size() - pos_ < static_cast<size_t>(bytes)) return false;
    v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(static_cast<uint8_t>(s_[pos_ + i])) << (8 * i);
    pos_ += bytes;
    return true;
  }
  bool take(std::string_view& out, uint64_t n) {
    if (s_.size() - pos_ < n) return false;
    out = s_.substr(pos_, n);
    pos_ += n;
    return true;
  }

 private:
  std::string_view s_;
  size_t pos_ = 0;
};

// One file's part of a change: where its size ends up and the bytes written.
struct FileRedo {
  std::string name;
  bool truncates = false;
  uint64_t truncateTo = 0;
  std::vector<std::pair<uint64_t, std::string_view>> runs;
};

struct RedoRecord {
  uint64_t length = 0;
  uint64_t epoch = 0;
  uint64_t seq = 0;
  std::vector<FileRedo> files;
};

// Parses the journal record at the start of data; nullopt when it is partial,
// foreign or damaged. The runs point into data.
std::optional<RedoRecord> parseRecord(std::string_view data) {
  Reader r(data);
  uint64_t magic = 0, length = 0;
  if (!r.get(magic, 4) || (magic != kJournalMagic && magic != kJournalMagicV3)) return std::nullopt;
  if (!r.get(length, 4) || length < 28 || length > data.size()) return std::nullopt;
  const uint32_t stored = [&] {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(data[length - 4 + i])) << (8 * i);
    return v;
  }();
  const uint32_t sum = magic == kJournalMagic ? checksum(data.data(), length - 4)
                                              : checksumOneLane(data.data(), length - 4);
  if (sum != stored) return std::nullopt;
  Reader body(data.substr(0, length - 4));
  RedoRecord rec;
  rec.length = length;
  uint64_t count = 0;
  body.get(magic, 4);
  body.get(length, 4);
  if (!body.get(rec.epoch, 8) || !body.get(rec.seq, 4) || !body.get(count, 4)) return std::nullopt;
  std::vector<FileRedo>& redo = rec.files;
  for (uint64_t i = 0; i < count; ++i) {
    FileRedo f;
    uint64_t nameLen, truncates, runs;
    std::string_view name;
    if (!body.get(nameLen, 2) || !body.take(name, nameLen) || !body.get(truncates, 1) ||
        !body.get(f.truncateTo, 8) || !body.get(runs, 4)) {
      return std::nullopt;
    }
    f.name = std::string(name);
    f.truncates = truncates != 0;
    for (uint64_t k = 0; k < runs; ++k) {
      uint64_t off, len;
      std::string_view bytes;
      if (!body.get(off, 8) || !body.get(len, 4) || !body.take(bytes, len)) return std::nullopt;
      f.runs.emplace_back(off, bytes);
    }
    redo.push_back(std::move(f));
  }
  return rec;
}

// Writes a recorded change again: the same bytes at the same places, so doing
// it twice, or over a half-done first attempt, ends in the same files.
void applyRedo(const std::vector<FileRedo>& redo, const std::vector<File*>& files) {
  for (const auto& r : redo) {
    File* target = nullptr;
    for (File* f : files) {
      if (f && f->isOpen() && f->name() == r.name) target = f;
    }
    if (!target) throw TableError(r.name + ": the journal holds a change of this file, which is not open");
    if (r.truncates) target->truncateDirect(r.truncateTo);
    for (const auto& [off, bytes] : r.runs) target->writeDirect(off, bytes.data(), bytes.size());
  }
}

}  // namespace

struct Journal::Impl {
  struct Held {
    std::map<uint64_t, std::string> runs;  // disjoint, not adjacent-merged
    std::optional<uint64_t> truncateTo;
    bool touched = false;
  };
  std::filesystem::path path;
  File file;
  std::vector<File*> files;
  std::map<const File*, Held> held;     // the open change
  std::map<const File*, Held> pending;  // changes in the journal, not yet in the files
  uint64_t pendingBytes = 0;
  std::map<const File*, uint64_t> knownSize;  // sizes on disk, kept between changes
  // Epochs count up from the clock's nanoseconds at open: a later session's
  // epochs lie past every epoch an earlier one could have reached.
  uint64_t epoch = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  uint32_t seq = 0;        // the next record's number within the epoch
  uint64_t journalEnd = 0;  // where the next record goes

  void forget(const File& f) { knownSize.erase(&f); }
  bool active = false;
  bool failed = false;  // a write to the files broke off: keep the journal for recovery
  // The journal file may hold whole records. Replaying them is harmless while
  // nothing else has written to the files since; a write outside a change
  // first writes the held changes and empties the journal (retire).
  bool live = false;

  uint64_t diskSize(const File& f) {
    auto it = knownSize.find(&f);
    if (it != knownSize.end()) return it->second;
    const uint64_t s = f.sizeDirect();
    knownSize[&f] = s;
    return s;
  }

  // Writes new bytes over the held runs. A write that extends or lies within
  // one run and reaches no other is copied in place (appends grow one run);
  // otherwise it merges every run it overlaps or touches.
  static void holdInto(Held& h, uint64_t offset, const char* data, size_t n) {
    if (n == 0) return;
    h.touched = true;
    const uint64_t end = offset + n;
    auto it = h.runs.upper_bound(offset);
    if (it != h.runs.begin()) {
      auto prev = std::prev(it);
      const uint64_t prevEnd = prev->first + prev->second.size();
      if (prevEnd >= offset && (it == h.runs.end() || it->first > end)) {
        if (end > prevEnd) prev->second.resize(end - prev->first);
        std::memcpy(prev->second.data() + (offset - prev->first), data, n);
        return;
      }
      if (prevEnd >= offset) it = prev;
    }
    uint64_t start = offset, last = end;
    std::vector<std::map<uint64_t, std::string>::iterator> gone;
    while (it != h.runs.end() && it->first <= last) {
      start = std::min(start, it->first);
      last = std::max(last, it->first + it->second.size());
      gone.push_back(it);
      ++it;
    }
    std::string merged(last - start, '\0');
    for (auto g : gone) merged.replace(g->first - start, g->second.size(), g->second);
    merged.replace(offset - start, n, data, n);
    for (auto g : gone) h.runs.erase(g);
    h.runs.emplace(start, std::move(merged));
  }

  static void truncateInto(Held& h, uint64_t size) {
    h.touched = true;
    for (auto it = h.runs.begin(); it != h.runs.end();) {
      if (it->first >= size) {
        it = h.runs.erase(it);
      } else {
        if (it->first + it->second.size() > size) it->second.resize(size - it->first);
        ++it;
      }
    }
    h.truncateTo = size;
  }

  void hold(File& f, uint64_t offset, const char* data, size_t n) { holdInto(held[&f], offset, data, n); }
  void holdTruncate(File& f, uint64_t size) { truncateInto(held[&f], size); }

  const Held* heldOf(const File& f) const {
    if (!active) return nullptr;
    auto it = held.find(&f);
    return it == held.end() ? nullptr : &it->second;
  }
  const Held* pendingOf(const File& f) const {
    auto it = pending.find(&f);
    return it == pending.end() ? nullptr : &it->second;
  }
  // Whether a record of the journal's current epoch writes into [from, to).
  bool overlapsPending(const File& f, uint64_t from, uint64_t to) const {
    const Held* p = pendingOf(f);
    if (!p) return false;
    if (p->truncateTo && *p->truncateTo < to) return true;
    auto it = p->runs.lower_bound(to);
    if (it == p->runs.begin()) return false;
    --it;
    return it->first + it->second.size() > from;
  }

  void clear() {
    held.clear();
    active = false;
  }

  void ensureFile() {
    if (!file.isOpen()) file = File::openOrCreate(path);
  }

  char* mapped = nullptr;
  bool mapTried = false;
  ~Impl() { unmap(); }
  void unmap() {
    if (mapped) ::munmap(mapped, kJournalMapped);
    mapped = nullptr;
  }
  // Puts a record at journalEnd: through the mapping when it fits there.
  void put(const std::string& rec) {
    ensureFile();
    if (!mapTried) {
      // The blocks are reserved first, so that a full disk fails here and
      // not as a fault on a store into the mapping; without them, records
      // are written as usual.
      mapTried = true;
      countWrite(path);
      if (::posix_fallocate(file.fd_, 0, kJournalMapped) == 0) {
        void* m = ::mmap(nullptr, kJournalMapped, PROT_READ | PROT_WRITE, MAP_SHARED, file.fd_, 0);
        if (m != MAP_FAILED) mapped = static_cast<char*>(m);
      }
    }
    if (mapped && journalEnd + rec.size() <= kJournalMapped) {
      countWrite(path);
      std::memcpy(mapped + journalEnd, rec.data(), rec.size());
      return;
    }
    file.writeDirect(journalEnd, rec.data(), rec.size());
  }

  // The held changes go to the files; the next record starts the journal
  // anew (a new epoch, so the records behind it no longer count).
  void checkpoint() {
    if (!pending.empty()) {
      try {
        // Files in reverse order of attachment (the table's file last), each
        // from its end towards its header.
        for (auto fit = files.rbegin(); fit != files.rend(); ++fit) {
          const Held* p = pendingOf(**fit);
          if (!p) continue;
          uint64_t size = diskSize(**fit);
          if (p->truncateTo) {
            (*fit)->truncateDirect(*p->truncateTo);
            size = *p->truncateTo;
          }
          for (auto r = p->runs.rbegin(); r != p->runs.rend(); ++r) {
            (*fit)->writeDirect(r->first, r->second.data(), r->second.size());
            size = std::max<uint64_t>(size, r->first + r->second.size());
          }
          knownSize[*fit] = size;
        }
      } catch (...) {
        failed = true;  // the next open writes them from the journal
        knownSize.clear();
        throw;
      }
      pending.clear();
      pendingBytes = 0;
    }
    if (journalEnd != 0) {
      journalEnd = 0;
      seq = 0;
      ++epoch;
    }
  }

  void invalidate() {
    const char zero[4] = {0, 0, 0, 0};
    file.writeDirect(0, zero, 4);
    live = false;
  }

  // Before a write that bypasses the journal.
  void retire() {
    checkpoint();
    if (!live) return;
    ensureFile();
    invalidate();
  }
};

Journal::Journal(std::filesystem::path path) : impl_(std::make_unique<Impl>()) {
  impl_->path = std::move(path);
}

Journal::~Journal() {
  if (!impl_->failed && !impl_->active) {
    try {
      impl_->checkpoint();
    } catch (...) {
      // The journal stays and the next open finishes the writes.
    }
  }
  for (File* f : impl_->files) {
    if (f && f->journal() == this) f->setJournal(nullptr);
  }
  impl_->unmap();
  if (impl_->file.isOpen() && !impl_->failed && !impl_->active) {
    impl_->file.close();
    try {
      File::remove(impl_->path);
    } catch (const TableError&) {
      // The file stays; it holds no change, so the next open ignores it.
    }
  }
}

const std::filesystem::path& Journal::path() const { return impl_->path; }

void Journal::attach(File& file) {
  if (std::find(impl_->files.begin(), impl_->files.end(), &file) == impl_->files.end()) {
    impl_->files.push_back(&file);
  }
  impl_->forget(file);
  file.setJournal(this);
}

void Journal::detach(File& file) {
  if (impl_->pendingOf(file)) impl_->checkpoint();
  impl_->forget(file);
  impl_->files.erase(std::remove(impl_->files.begin(), impl_->files.end(), &file), impl_->files.end());
  if (file.journal() == this) file.setJournal(nullptr);
}

void Journal::begin() {
  impl_->held.clear();
  impl_->active = true;
}

bool Journal::active() const { return impl_->active; }

void Journal::rollback() { impl_->clear(); }

void Journal::commit() {
  Impl& im = *impl_;
  if (!im.active) return;
  if (im.held.empty()) {
    im.clear();
    return;
  }
  // A change of one small write within one disk sector of a file, over bytes
  // no record in the journal touches, needs no record: a crash leaves it
  // wholly done or not at all, and a replay of the journal leaves it alone.
  if (im.held.size() == 1) {
    auto& [f, h] = *im.held.begin();
    if (h.runs.size() == 1 && !h.truncateTo) {
      const auto& [off, bytes] = *h.runs.begin();
      const uint64_t end = off + bytes.size();
      if (end <= im.diskSize(*f) && off / 512 == (end - 1) / 512 && !im.overlapsPending(*f, off, end)) {
        for (File* target : im.files) {
          if (target != f) continue;
          try {
            target->writeDirect(off, bytes.data(), bytes.size());
          } catch (...) {
            im.clear();
            throw;
          }
          im.clear();
          return;
        }
      }
    }
  }
  // The record: for every touched file the size it is cut to, if any, and
  // the bytes the change writes. It follows the records of the changes since
  // the last checkpoint; the files get the bytes later, many changes at once.
  size_t need = 32;
  for (const auto& [f, h] : im.held) {
    need += 32 + f->name().size();
    for (const auto& run : h.runs) need += 12 + run.second.size();
  }
  // A record that would run past the mapped journal starts a new epoch.
  if (im.journalEnd + need > kJournalMapped && im.journalEnd != 0) {
    try {
      im.checkpoint();
    } catch (...) {
      im.clear();
      throw;
    }
  }
  std::string rec;
  rec.reserve(need);
  put32(rec, kJournalMagic);
  put32(rec, 0);  // length, filled below
  put64(rec, im.epoch);
  put32(rec, im.seq);
  put32(rec, 0);  // file count, filled below
  uint32_t count = 0;
  for (File* f : im.files) {
    const Impl::Held* h = im.heldOf(*f);
    if (!h) continue;
    const std::string name = f->name();
    rec += static_cast<char>(name.size() & 0xFF);
    rec += static_cast<char>((name.size() >> 8) & 0xFF);
    rec += name;
    rec += static_cast<char>(h->truncateTo ? 1 : 0);
    put64(rec, h->truncateTo.value_or(0));
    put32(rec, static_cast<uint32_t>(h->runs.size()));
    for (const auto& [off, bytes] : h->runs) {
      put64(rec, off);
      put32(rec, static_cast<uint32_t>(bytes.size()));
      rec += bytes;
    }
    ++count;
  }
  const uint32_t length = static_cast<uint32_t>(rec.size() + 4);
  for (int i = 0; i < 4; ++i) {
    rec[4 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    rec[20 + i] = static_cast<char>((count >> (8 * i)) & 0xFF);
  }
  put32(rec, checksum(rec.data(), rec.size()));

  try {
    // Whatever part of it lands, the file may now hold records.
    im.live = true;
    im.put(rec);
  } catch (...) {
    im.clear();  // the change never happened; the next record goes to the same place
    throw;
  }
  im.journalEnd += rec.size();
  ++im.seq;
  bool truncates = false;
  for (File* f : im.files) {
    auto it = im.held.find(f);
    if (it == im.held.end()) continue;
    Impl::Held& p = im.pending[f];
    if (it->second.truncateTo) {
      truncates = true;
      Impl::truncateInto(p, *it->second.truncateTo);
    }
    for (const auto& [off, bytes] : it->second.runs) {
      Impl::holdInto(p, off, bytes.data(), bytes.size());
      im.pendingBytes += bytes.size();
    }
  }
  im.clear();
  if (truncates || im.journalEnd > kJournalLimit || im.pendingBytes > kHeldLimit) im.checkpoint();
}

void Journal::flush() { impl_->checkpoint(); }

bool Journal::recover(const std::filesystem::path& journalPath, const std::vector<File*>& files) {
  std::error_code ec;
  if (!std::filesystem::exists(journalPath, ec)) return false;
  File j = File::open(journalPath);
  const uint64_t size = j.sizeDirect();
  if (size < 28) return false;
  std::string data(size, '\0');
  data.resize(j.readDirect(0, data.data(), size));
  // The records of one epoch, numbered from 0, up to the first that is
  // missing, torn or of another epoch; each is written again in turn.
  std::string_view rest(data);
  uint64_t epoch = 0, seq = 0;
  bool any = false;
  while (auto rec = parseRecord(rest)) {
    if (rec->seq != seq || (any && rec->epoch != epoch)) break;
    epoch = rec->epoch;
    any = true;
    ++seq;
    applyRedo(rec->files, files);
    rest.remove_prefix(rec->length);
  }
  if (!any) return false;
  const char zero[4] = {0, 0, 0, 0};
  j.writeDirect(0, zero, 4);
  return true;
}

bool Journal::broken() const { return impl_->failed; }

void Journal::beginRenames(const Renames& renames) {
  Impl& im = *impl_;
  std::string rec;
  put32(rec, kRenameMagic);
  put32(rec, 0);
  put32(rec, static_cast<uint32_t>(renames.size()));
  for (const auto& [from, to] : renames) {
    for (const auto* p : {&from, &to}) {
      const std::string name = p->filename().string();
      put32(rec, static_cast<uint32_t>(name.size()));
      rec += name;
    }
  }
  const uint32_t length = static_cast<uint32_t>(rec.size() + 4);
  for (int i = 0; i < 4; ++i) rec[4 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  put32(rec, checksumOneLane(rec.data(), rec.size()));
  im.checkpoint();
  im.ensureFile();
  im.live = true;
  im.file.writeDirect(0, rec.data(), rec.size());
}

void Journal::endRenames() {
  impl_->ensureFile();
  impl_->invalidate();
}

bool Journal::recoverRenames(const std::filesystem::path& journalPath) {
  std::error_code ec;
  if (!std::filesystem::exists(journalPath, ec)) return false;
  File j = File::open(journalPath);
  const uint64_t size = j.sizeDirect();
  if (size < 16) return false;
  std::string data(std::min<uint64_t>(size, 1u << 20), '\0');  // a set of renames is short
  data.resize(j.readDirect(0, data.data(), data.size()));
  Reader r(data);
  uint64_t magic = 0, length = 0, count = 0;
  if (!r.get(magic, 4) || magic != kRenameMagic || !r.get(length, 4) || length < 16 ||
      length > data.size()) {
    return false;
  }
  uint32_t stored = 0;
  for (int i = 0; i < 4; ++i) stored |= static_cast<uint32_t>(static_cast<uint8_t>(data[length - 4 + i])) << (8 * i);
  if (checksumOneLane(data.data(), length - 4) != stored) return false;
  if (!r.get(count, 4)) return false;
  const auto dir = journalPath.parent_path();
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t n1, n2;
    std::string_view from, to;
    if (!r.get(n1, 4) || !r.take(from, n1) || !r.get(n2, 4) || !r.take(to, n2)) return false;
    const auto src = dir / std::string(from);
    if (std::filesystem::exists(src, ec)) {
      countWrite(src);
      if (::rename(src.c_str(), (dir / std::string(to)).c_str()) != 0) {
        throw TableError(sysError(src, "cannot rename"));
      }
    }
  }
  const char zero[4] = {0, 0, 0, 0};
  j.writeDirect(0, zero, 4);
  return true;
}

// --- File reads and writes through the journal ---------------------------------

namespace {
uint64_t endOf(const Journal::Impl::Held& h) {
  return h.runs.empty() ? 0 : h.runs.rbegin()->first + h.runs.rbegin()->second.size();
}

// Copies the runs' bytes that fall in [offset, offset + n) over p.
void overlay(const Journal::Impl::Held& h, uint64_t offset, char* p, size_t n) {
  auto it = h.runs.upper_bound(offset);
  if (it != h.runs.begin()) --it;
  for (; it != h.runs.end() && it->first < offset + n; ++it) {
    const uint64_t end = it->first + it->second.size();
    if (end <= offset) continue;
    const uint64_t from = std::max(it->first, offset);
    const uint64_t to = std::min(end, offset + n);
    std::memcpy(p + (from - offset), it->second.data() + (from - it->first), to - from);
  }
}
}  // namespace

uint64_t File::size() const {
  if (!journal_) return sizeDirect();
  Journal::Impl& im = *journal_->impl_;
  uint64_t s = im.diskSize(*this);
  if (const auto* p = im.pendingOf(*this)) {
    if (p->truncateTo) s = *p->truncateTo;
    s = std::max(s, endOf(*p));
  }
  if (const auto* h = im.heldOf(*this)) {
    if (h->truncateTo) s = *h->truncateTo;
    s = std::max(s, endOf(*h));
  }
  return s;
}

size_t File::read(uint64_t offset, void* buf, size_t n) const {
  const Journal::Impl::Held* p = nullptr;
  const Journal::Impl::Held* h = nullptr;
  if (journal_) {
    p = journal_->impl_->pendingOf(*this);
    h = journal_->impl_->heldOf(*this);
  }
  if (!p && !h) return readDirect(offset, buf, n);
  const uint64_t fileSize = size();
  if (offset >= fileSize) return 0;
  n = static_cast<size_t>(std::min<uint64_t>(n, fileSize - offset));
  auto* out = static_cast<char*>(buf);
  // The disk's bytes up to the first cut, then the held changes over them in order.
  uint64_t diskEnd = journal_->impl_->diskSize(*this);
  if (p && p->truncateTo) diskEnd = std::min(diskEnd, *p->truncateTo);
  if (h && h->truncateTo) diskEnd = std::min(diskEnd, *h->truncateTo);
  size_t got = offset < diskEnd ? readDirect(offset, out, static_cast<size_t>(std::min<uint64_t>(n, diskEnd - offset))) : 0;
  std::memset(out + got, 0, n - got);
  if (p) {
    const uint64_t cut = h && h->truncateTo ? *h->truncateTo : ~uint64_t{0};
    if (offset < cut) overlay(*p, offset, out, static_cast<size_t>(std::min<uint64_t>(n, cut - offset)));
  }
  if (h) overlay(*h, offset, out, n);
  return n;
}

void File::readExact(uint64_t offset, void* buf, size_t n) const {
  if (read(offset, buf, n) != n) throw TableError(name() + ": the file is truncated");
}

void File::write(uint64_t offset, const void* buf, size_t n) {
  if (journal_ && journal_->active()) {
    journal_->impl_->hold(*this, offset, static_cast<const char*>(buf), n);
    return;
  }
  if (journal_) {
    journal_->impl_->retire();
    journal_->impl_->forget(*this);
  }
  writeDirect(offset, buf, n);
}

void File::truncate(uint64_t size) {
  if (journal_ && journal_->active()) {
    journal_->impl_->holdTruncate(*this, size);
    return;
  }
  if (journal_) {
    journal_->impl_->retire();
    journal_->impl_->forget(*this);
  }
  truncateDirect(size);
}

// --- FaultInjection -------------------------------------------------------------

void FaultInjection::failWriteAfter(uint64_t n) {
  gFailAt = n;
  gWrites = 0;
}

void FaultInjection::off() {
  gFailAt = 0;
  gWrites = 0;
}

uint64_t FaultInjection::writesSoFar() { return gWrites; }

}  // namespace plotkit::table
