/*
 * Wraps POSIX file descriptors under whole-file locks and puts a fault layer beneath the
 * operations that change the disk. Size, read, write and truncate go to the journal when one is
 * attached, otherwise to their Direct counterparts, which make the system calls. A change first
 * passes countWrite, which may throw; when a power cut is being simulated, the way to take it back
 * is also recorded in gUndo. The syncs mark such records durable, and powerCut undoes from the
 * rest, latest first. The fault state is global, so one count and one undo list span the files of
 * the process.
 */
#include "table/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "table/journal.h"
#include "table/table.h"

namespace plotkit::table {

namespace fs = std::filesystem;

// --- The fault layer -----------------------------------------------------------
//
// While armed, every write, sync, creation, rename and removal is counted; the
// Nth and all after it fail. For a power cut the layer also remembers, for each
// write not yet synced, the bytes it replaced, so that powerCut() can put them
// back, and for each change of a folder not yet synced how to take it back.

namespace {

uint64_t gFailAt = 0;  // 0: off
// Moves only while armed, and counts the attempts that fail as well.
uint64_t gWrites = 0;
FaultInjection::Crash gCrash = FaultInjection::Crash::Kill;
std::string gFailedFile;
bool gSimulateSyncs = false;

// While armed, or asked to, the fault layer itself decides what a sync made durable.
bool realSyncs() { return gFailAt == 0 && !gSimulateSyncs; }

// With Crash::Kill or Crash::Torn nothing is recorded and gUndo stays empty; what reached the file
// simply stays there.
bool tracking() {
  return gFailAt != 0 && (gCrash == FaultInjection::Crash::PowerLoss || gCrash == FaultInjection::Crash::PowerReorder);
}

// One change that a simulated power cut may take back. Data entries identify the file by device
// and inode, because a rename may give it another path before the cut; the folder entries work by
// path.
struct Undo {
  enum class Kind { Data, Create, Rename, Remove } kind = Kind::Data;
  dev_t dev = 0;
  ino_t ino = 0;
  fs::path path;  // Data: where the file was; Create/Remove: the file; Rename: the old name
  fs::path to;    // Rename: the new name
  uint64_t offset = 0;
  uint64_t length = 0;  // Data: the bytes written
  std::string old;      // Data: the bytes replaced; Rename/Remove: the file that went
  bool hadOld = false;  // Rename: a file of the new name was replaced
  uint64_t oldSize = 0;
  bool synced = false;
};
// Kept in the order the changes were made, which powerCut relies on. A sync marks entries and
// leaves them in place.
std::vector<Undo> gUndo;

// Counts one write; throws when it is the failing one or comes after it.
void countWrite(const fs::path& path) {
  if (gFailAt == 0) return;
  ++gWrites;
  // With gFailAt at 3, two writes pass, the third throws and leaves its file name in gFailedFile,
  // and a fourth throws too but does not replace that name.
  if (gWrites >= gFailAt) {
    if (gWrites == gFailAt) gFailedFile = path.filename().string();
    throw TableError(path.filename().string() + ": write failed (injected fault)");
  }
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string wholeFile(const fs::path& path) {
  std::string bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char buf[65536];
  for (ssize_t r; (r = ::read(fd, buf, sizeof buf)) > 0;) bytes.append(buf, static_cast<size_t>(r));
  ::close(fd);
  return bytes;
}

void putWholeFile(const fs::path& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (!bytes.empty() && ::pwrite(fd, bytes.data(), bytes.size(), 0) < 0) {
  }
  ::close(fd);
}

// Has to run before the change it records, while the bytes about to be replaced are still in the
// file.
void rememberData(int fd, const fs::path& path, uint64_t offset, uint64_t length) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return;
  Undo u;
  u.kind = Undo::Kind::Data;
  u.dev = st.st_dev;
  u.ino = st.st_ino;
  u.path = path;
  u.offset = offset;
  u.length = length;
  u.oldSize = static_cast<uint64_t>(st.st_size);
  // Only bytes below the old end exist to be saved. Writing 20 bytes at offset 90 of a 100-byte
  // file saves 10; undoing puts those 10 back and cuts the file to 100. A write that starts at or
  // past the end saves none and is undone by the size alone.
  if (offset < u.oldSize) {
    u.old.resize(static_cast<size_t>(std::min<uint64_t>(length, u.oldSize - offset)));
    const ssize_t r = ::pread(fd, u.old.data(), u.old.size(), static_cast<off_t>(offset));
    u.old.resize(r > 0 ? static_cast<size_t>(r) : 0);
  }
  gUndo.push_back(std::move(u));
}

// A file that goes (removed, or replaced by a rename) takes its writes with
// it: its number may come back for a new file, whose bytes they never were.
void forgetWritesOf(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return;
  for (auto& u : gUndo) {
    if (u.kind == Undo::Kind::Data && u.dev == st.st_dev && u.ino == st.st_ino) u.synced = true;
  }
}

// For a removal or a rename this comes before the system call, since the content of the file that
// goes is read here.
void rememberFolder(Undo::Kind kind, const fs::path& path, const fs::path& to = {}) {
  if (kind == Undo::Kind::Remove) forgetWritesOf(path);
  if (kind == Undo::Kind::Rename) forgetWritesOf(to);
  Undo u;
  u.kind = kind;
  u.path = path;
  u.to = to;
  std::error_code ec;
  if (kind == Undo::Kind::Remove) u.old = wholeFile(path);
  if (kind == Undo::Kind::Rename && fs::exists(to, ec)) {
    u.hadOld = true;
    u.old = wholeFile(to);
  }
  gUndo.push_back(std::move(u));
}

// The name the file (dev, ino) has now in the folder where it was written.
fs::path findInode(const Undo& u) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(u.path.parent_path(), ec)) {
    struct stat st {};
    if (::stat(e.path().c_str(), &st) == 0 && st.st_dev == u.dev && st.st_ino == u.ino) return e.path();
  }
  // An empty path tells undoData that the file is no longer in that folder, and it then leaves the
  // entry alone.
  return {};
}

struct Range {
  uint64_t from, to;
};

// Puts back the bytes a lost write replaced, except where a later write that
// the disk kept lies over them.
void undoData(const Undo& u, const std::vector<Range>& keptLater, bool sizeKept) {
  const fs::path now = findInode(u);
  if (now.empty()) return;
  const int fd = ::open(now.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  // Walks the saved bytes in pieces that lie wholly inside or wholly outside a kept range. With 10
  // bytes saved from offset 0 and a kept range of 4 to 6, it writes 0 to 4, skips 4 to 6 and
  // writes 6 to 10. Each end lies beyond its start, so the loop moves on.
  for (uint64_t i = 0; i < u.old.size();) {
    const uint64_t at = u.offset + i;
    uint64_t end = u.offset + u.old.size();
    bool covered = false;
    for (const auto& r : keptLater) {
      if (r.from <= at && at < r.to) {
        covered = true;
        end = std::min(end, r.to);
      } else if (r.from > at) {
        end = std::min(end, r.from);
      }
    }
    if (!covered && ::pwrite(fd, u.old.data() + i, end - at, static_cast<off_t>(at)) < 0) break;
    i = end - u.offset;
  }
  // Cuts off what the lost write appended, or gives a truncated file its length back. When a later
  // write to the same file was kept, its size stays too.
  if (!sizeKept && ::ftruncate(fd, static_cast<off_t>(u.oldSize)) != 0) {
  }
  ::close(fd);
}

void undoFolder(const Undo& u) {
  std::error_code ec;
  switch (u.kind) {
    case Undo::Kind::Create:
      fs::remove(u.path, ec);
      break;
    case Undo::Kind::Rename:
      // The moved file goes back to its old name first; that frees the new name for the content
      // the rename had replaced.
      fs::rename(u.to, u.path, ec);
      if (u.hadOld) putWholeFile(u.to, u.old);
      break;
    case Undo::Kind::Remove:
      putWholeFile(u.path, u.old);
      break;
    case Undo::Kind::Data:
      break;
  }
}

// Reads errno, so nothing that may change it can come between the failed call and this one.
std::string sysError(const fs::path& path, const char* what) {
  return path.filename().string() + ": " + what + ": " + std::strerror(errno);
}

// Takes the lock; false when another holds it (the descriptor stays open).
// A whole-file lock of the open file description (flock): a second open in
// this process conflicts too, and so does another xBase program that opens
// the table exclusively the same way.
bool tryLockWhole(int fd, const fs::path& path, bool write) {
  // Readers share the lock and a writer excludes everyone else. LOCK_NB makes a conflict return at
  // once instead of waiting.
  if (::flock(fd, (write ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return true;
  const int err = errno;
  if (err == EWOULDBLOCK || err == EAGAIN) return false;
  ::close(fd);
  // Closing may have changed errno, and sysError reports from it.
  errno = err;
  throw TableError(sysError(path, "cannot lock"));
}

// Opens and locks; nullopt (when asked) or TableError when another holds the lock.
int openFd(const fs::path& path, int flags, bool write, bool failWhenLocked, uint64_t* size = nullptr,
           bool missingIsNone = false) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) {
    // Returning -1 here means the file is missing; further down it means the lock is held. A
    // caller that sets missingIsNone and also failWhenLocked can therefore tell the two apart,
    // since the second case throws.
    if (errno == ENOENT && missingIsNone) return -1;
    if (errno == ENOENT) throw TableError(path.filename().string() + ": the file does not exist");
    if (errno == EISDIR) throw TableError(path.filename().string() + ": not a regular file");
    if (errno == EEXIST) throw TableError(path.filename().string() + ": the file already exists");
    throw TableError(sysError(path, "cannot open"));
  }
  struct stat st {};
  // A folder opens for reading without an error, so the kind is checked on the descriptor before
  // anything is locked.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw TableError(path.filename().string() + ": not a regular file");
  }
  if (size) *size = static_cast<uint64_t>(st.st_size);
  if (!tryLockWhole(fd, path, write)) {
    ::close(fd);
    if (failWhenLocked) {
      throw TableError(path.filename().string() +
                       ": the file is already open (locked by this or another program)");
    }
    return -1;
  }
  return fd;
}

}  // namespace

// --- File -------------------------------------------------------------------

struct FileFactory {
  // Takes over a descriptor that openFd has already opened and locked; from here on the File
  // closes it. Without a size, the first sizeDirect asks the system.
  static File make(int fd, fs::path path, uint64_t size = File::kUnknownSize) {
    File f;
    f.fd_ = fd;
    f.path_ = std::move(path);
    f.knownSize_ = size;
    return f;
  }
};

File File::open(const fs::path& path, Mode mode) {
  const bool write = mode == Mode::ReadWrite;
  uint64_t size = kUnknownSize;
  const int fd = openFd(path, write ? O_RDWR : O_RDONLY, write, true, &size);
  return FileFactory::make(fd, path, size);
}

// The explicit copy is an rvalue and so picks the overload below; passing path itself would call
// this function again without end.
std::optional<File> File::openIfThere(const fs::path& path, Mode mode) { return openIfThere(fs::path(path), mode); }

// The path is moved only after openFd has succeeded, because openFd needs it for its messages.
std::optional<File> File::openIfThere(fs::path&& path, Mode mode) {
  const bool write = mode == Mode::ReadWrite;
  uint64_t size = kUnknownSize;
  const int fd = openFd(path, write ? O_RDWR : O_RDONLY, write, true, &size, true);
  if (fd < 0) return std::nullopt;
  return FileFactory::make(fd, std::move(path), size);
}

// Gives nullopt only when another holds the lock; a missing file still throws.
std::optional<File> File::openIfFree(const fs::path& path) {
  const int fd = openFd(path, O_RDWR, true, false);
  if (fd < 0) return std::nullopt;
  return FileFactory::make(fd, path);
}

File File::create(const fs::path& path) {
  // Counted before the file is made, so an injected fault leaves no new file behind. The undo
  // entry comes after openFd has succeeded: O_EXCL refuses an existing file, and an entry for a
  // refused creation would make powerCut remove that file.
  countWrite(path);
  File f = FileFactory::make(openFd(path, O_RDWR | O_CREAT | O_EXCL, true, true), path);
  if (tracking()) rememberFolder(Undo::Kind::Create, path);
  return f;
}

File File::openOrCreate(const fs::path& path) {
  std::error_code ec;
  // Asked before opening, since afterwards the file exists either way. Opening a file that was
  // already there is not a change and is not counted.
  const bool fresh = !fs::exists(path, ec);
  if (fresh) countWrite(path);
  File f = FileFactory::make(openFd(path, O_RDWR | O_CREAT, true, true), path);
  if (fresh && tracking()) rememberFolder(Undo::Kind::Create, path);
  return f;
}

// A missing file returns false without being counted; false also comes back when the unlink itself
// fails.
bool File::remove(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return false;
  countWrite(path);
  if (tracking()) rememberFolder(Undo::Kind::Remove, path);
  return ::unlink(path.c_str()) == 0;
}

void File::rename(const fs::path& from, const fs::path& to) {
  countWrite(to);
  if (tracking()) rememberFolder(Undo::Kind::Rename, from, to);
  if (::rename(from.c_str(), to.c_str()) != 0) throw TableError(sysError(to, "cannot rename"));
}

File::File(File&& other) noexcept
    : fd_(other.fd_),
      path_(std::move(other.path_)),
      knownSize_(other.knownSize_),
      journal_(other.journal_),
      journalState_(other.journalState_) {
  // The source gives up the descriptor, so its destructor does not close the file and drop the
  // lock that now belongs here.
  other.fd_ = -1;
  other.knownSize_ = kUnknownSize;
  other.journal_ = nullptr;
  other.journalState_ = nullptr;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // The file held so far is closed, and its lock released, before the other's descriptor
    // replaces it.
    close();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    knownSize_ = other.knownSize_;
    other.knownSize_ = kUnknownSize;
    journal_ = other.journal_;
    journalState_ = other.journalState_;
    other.fd_ = -1;
    other.journal_ = nullptr;
    other.journalState_ = nullptr;
  }
  return *this;
}

File::~File() { close(); }

void File::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  knownSize_ = kUnknownSize;
}

// The size is asked of the system once and then kept, until a write or truncation sets it anew or
// close forgets it.
uint64_t File::sizeDirect() const {
  if (knownSize_ != kUnknownSize) return knownSize_;
  struct stat st {};
  if (fstat(fd_, &st) != 0) throw TableError(sysError(path_, "cannot read the size"));
  knownSize_ = static_cast<uint64_t>(st.st_size);
  return knownSize_;
}

// Reads on after short reads and interruptions; a count below n means the end of the file was
// reached.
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
  // Done before countWrite, which throws for this very write; hence the comparison with gWrites +
  // 1.
  if (gFailAt != 0 && gCrash == FaultInjection::Crash::Torn && gWrites + 1 == gFailAt) {
    // The dying write reaches the disk up to the end of its first sector.
    const size_t part = static_cast<size_t>(std::min<uint64_t>(n, (offset / 512 + 1) * 512 - offset));
    if (::pwrite(fd_, buf, part, static_cast<off_t>(offset)) < 0) {
    }
  }
  // The kept size is dropped before anything can throw, so after a failed write the next
  // sizeDirect asks the system how far the file really reaches. On success it is worked out: from
  // 100, writing 20 bytes at 90 gives 110, and at 10 it stays 100.
  const uint64_t sizeBefore = knownSize_;
  knownSize_ = kUnknownSize;
  countWrite(path_);
  if (tracking()) rememberData(fd_, path_, offset, n);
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
  if (sizeBefore != kUnknownSize) knownSize_ = std::max<uint64_t>(sizeBefore, offset + n);
}

void File::truncateDirect(uint64_t size) {
  knownSize_ = kUnknownSize;
  countWrite(path_);
  // The length reaches to the largest 64-bit value without overflowing when the offset is added,
  // so the entry covers everything from the new end on.
  if (tracking()) rememberData(fd_, path_, size, ~uint64_t{0} - size);
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    throw TableError(sysError(path_, "cannot change the size"));
  }
  knownSize_ = size;
}

void File::sync() {
  // A closed file is passed over and does not count as a write.
  if (fd_ < 0) return;
  countWrite(path_);
  if (realSyncs() && ::fdatasync(fd_) != 0) throw TableError(sysError(path_, "cannot make the file durable"));
  if (tracking()) {
    struct stat st {};
    if (fstat(fd_, &st) == 0) {
      for (auto& u : gUndo) {
        // Matched by inode, so writes made under an earlier name of this file are covered as well.
        if (u.kind == Undo::Kind::Data && u.dev == st.st_dev && u.ino == st.st_ino) u.synced = true;
      }
    }
  }
}

void File::syncFolder(const fs::path& dir) {
  const fs::path folder = dir.empty() ? fs::path(".") : dir;
  countWrite(folder / ".");
  // With syncs simulated and no power cut tracked, there is nothing to flush or to mark.
  if (!realSyncs() && !tracking()) return;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw TableError(sysError(folder, "cannot open the folder"));
  const int r = realSyncs() ? ::fsync(fd) : 0;
  const int err = errno;
  ::close(fd);
  if (r != 0) {
    errno = err;
    throw TableError(sysError(folder, "cannot make the folder durable"));
  }
  if (tracking()) {
    std::error_code ec;
    const fs::path canon = fs::weakly_canonical(folder, ec);
    for (auto& u : gUndo) {
      // Both paths are made canonical so that different spellings of one folder match. A rename is
      // matched by the folder of its old name.
      if (u.kind != Undo::Kind::Data && fs::weakly_canonical(u.path.parent_path(), ec) == canon) u.synced = true;
    }
  }
}

// The path changes only once the rename has succeeded. The descriptor stays on the same file, so
// the lock is kept.
void File::renameTo(const fs::path& path) {
  rename(path_, path);
  path_ = path;
}

uint64_t File::size() const { return journal_ ? journal_->sizeOf(*this) : sizeDirect(); }

size_t File::read(uint64_t offset, void* buf, size_t n) const {
  if (journal_) return journal_->read(*this, offset, static_cast<char*>(buf), n);
  return readDirect(offset, buf, n);
}

// For callers that need all n bytes: a short read becomes an error here.
void File::readExact(uint64_t offset, void* buf, size_t n) const {
  if (read(offset, buf, n) != n) throw TableError(name() + ": the file is truncated");
}

void File::write(uint64_t offset, const void* buf, size_t n) {
  if (journal_) return journal_->write(*this, offset, static_cast<const char*>(buf), n);
  writeDirect(offset, buf, n);
}

void File::truncate(uint64_t size) {
  if (journal_) return journal_->truncate(*this, size);
  truncateDirect(size);
}

// --- FaultInjection -------------------------------------------------------------

void FaultInjection::failWriteAfter(uint64_t n, Crash how) {
  // Arming starts a fresh count and undo list; an n of 0 leaves the layer off.
  gFailAt = n;
  gWrites = 0;
  gCrash = how;
  gFailedFile.clear();
  gUndo.clear();
}

// Leaves gFailedFile as it is, so failedFile still answers after a powerCut, while failed turns
// false. The simulateSyncs setting stays as well.
void FaultInjection::off() {
  gFailAt = 0;
  gWrites = 0;
  gUndo.clear();
}

uint64_t FaultInjection::writesSoFar() { return gWrites; }

void FaultInjection::simulateSyncs(bool on) { gSimulateSyncs = on; }

bool FaultInjection::failed() { return gFailAt != 0 && gWrites >= gFailAt; }

std::string FaultInjection::failedFile() { return gFailedFile; }

void FaultInjection::powerCut() {
  // Latest first: a change lost takes back what it did, a change kept stays.
  std::vector<std::pair<std::pair<dev_t, ino_t>, Range>> kept;
  std::vector<std::pair<dev_t, ino_t>> sizeKept;
  size_t unsynced = 0;
  for (auto u = gUndo.rbegin(); u != gUndo.rend(); ++u) {
    if (u->synced) continue;
    // PowerLoss loses every unsynced change. Otherwise every second one is lost, starting with the
    // latest: of A, B and C made in that order, C and A are lost and B is kept.
    const bool lose = gCrash == Crash::PowerLoss || unsynced++ % 2 == 0;
    const auto id = std::make_pair(u->dev, u->ino);
    if (u->kind != Undo::Kind::Data) {
      if (lose) undoFolder(*u);
      continue;
    }
    if (!lose) {
      // Older writes are visited after this one, so their undoing has to spare this range and the
      // size this write left.
      kept.push_back({id, {u->offset, u->offset + u->length}});
      sizeKept.push_back(id);
      continue;
    }
    std::vector<Range> over;
    for (const auto& [k, r] : kept) {
      if (k == id) over.push_back(r);
    }
    std::sort(over.begin(), over.end(), [](const Range& a, const Range& b) { return a.from < b.from; });
    undoData(*u, over, std::find(sizeKept.begin(), sizeKept.end(), id) != sizeKept.end());
  }
  off();
}

}  // namespace plotkit::table
