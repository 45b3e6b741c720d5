// The folder's journal: what the engine promises about the tables of one
// folder, and how it keeps the promise.
//
// A commit is what the program changed in the folder's tables between two
// waits for the user. The files are cut into pages of 512 bytes; a page is
// one sector of the disk.
//
// Rules (cited in the code and the tests as "rule N"):
//
//  1. A commit reaches all the tables it changes or none of them, after a
//     crash or a power cut too: the folder has one journal, and a commit is
//     one run of frames in it, closed by a commit frame.
//  2. Every page a commit touches is journaled once, with its final bytes
//     and the checksum of its bytes before the commit; the commit frame holds
//     every touched file's size before and after.
//  3. A commit's frames are made durable (fdatasync of the journal) before
//     any byte of the commit goes into a table file. That sync is the one a
//     commit waits for; nothing else of a call waits on the disk.
//  4. Right after its sync, the commit is written into the table files. No
//     byte goes into a table file in any other way, so between commits the
//     files agree with each other and any xBase program can read them; only
//     the commit's own writing is a window in which they do not, and the
//     next open completes it.
//  5. The table files are made durable before the journal space that holds
//     their commits is reused or removed: at a checkpoint (the journal grown
//     past kCheckpointAt), when a table closes, and after a recovery.
//  6. The memory a commit holds is bounded: beyond kMemoryBudget its pages
//     go into the journal ahead of the commit frame and are read back from
//     there.
//  7. A call that fails before its commit takes back its own writes and
//     nothing else. A commit that fails breaks the journal: the tables take
//     no more changes until they are opened again, and the next open writes
//     whatever the journal holds whole.
//  8. A journal is replayed only over the files it belongs to: when every
//     page it touches holds the bytes from before its first commit or after
//     one of its commits, and every file's size is one the journal records
//     between them. Otherwise nothing is written: it is set aside under a
//     name that says so and the files open as they are, with one notice.
//  9. Replay writes the commits up to the last whole one. A torn end (a
//     commit whose frames never all reached the disk) is ignored. A damaged
//     frame followed by a later whole commit is not a torn end: it is
//     reported, and the journal is set aside as damaged.
// 10. A completed commit is never undone: replay writes only the bytes after
//     a commit, over pages that rule 8 found before or after it.
// 11. After a recovery no journal is left: the files are made durable, then
//     the journal is removed. The journal reserves no space ahead; the
//     folder is synced after the journal file is made and after it goes.
// 12. Pack's new files are durable before the renames are recorded in the
//     journal, the record is durable before the renames are made, and the
//     folder is synced after them; the next open finishes recorded renames.
#include "table/journal.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "table/table.h"

namespace plotkit::table {

struct JournalFileState;

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kPage = 512;
constexpr uint32_t kHead = 32;
constexpr uint32_t kSlot = kPage + kHead;          // one frame of a page
constexpr uint32_t kPageMagic = 0x504A4B50;        // "PKJP"
constexpr uint32_t kCommitMagic = 0x434A4B50;      // "PKJC"
constexpr uint32_t kRenameMagic = 0x524A4B50;      // "PKJR"
constexpr uint64_t kMemoryBudget = 1u << 20;       // rule 6
constexpr uint64_t kCheckpointAt = 4u << 20;       // rule 5
constexpr size_t kRun = 256u << 10;                // bytes per write into a table file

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

// A multiply-rotate hash over 8-byte words in four lanes, folded to 32 bits:
// it tells a torn, stale or damaged frame from a whole one, and one state of
// a page from another.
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
  for (; i + 8 <= n; i += 8) h = mixWord(h, load64(data + i));
  uint64_t tail = 0;
  std::memcpy(&tail, data + i, n - i);
  h = (h ^ tail) * 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return static_cast<uint32_t>(h ^ (h >> 32));
}

void put(char* p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
uint64_t get(const char* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(static_cast<uint8_t>(p[i])) << (8 * i);
  return v;
}

// A commit's fingerprint of its page frames, whatever order they were written in.
uint64_t frameDigest(uint32_t sum, uint64_t slot) { return mixWord(sum, slot + 1) | 1; }

uint64_t clockEpoch() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

// The zero-padded bytes of one page as the file holds them.
void readPage(const File& f, uint64_t fileSize, uint32_t no, char* out) {
  std::memset(out, 0, kPage);
  const uint64_t at = uint64_t{no} * kPage;
  if (at < fileSize) f.readDirect(at, out, static_cast<size_t>(std::min<uint64_t>(kPage, fileSize - at)));
}

struct Notices {
  Journal::NoticeHandler handler;
  std::vector<std::string> kept;
};
Notices& notices() {
  static Notices n;
  return n;
}
void notify(const std::string& text) {
  if (text.empty()) return;
  if (notices().handler) {
    notices().handler(text);
  } else {
    notices().kept.push_back(text);
  }
}

// The journals this process has open: one per folder.
std::vector<std::weak_ptr<Journal>>& registry() {
  static std::vector<std::weak_ptr<Journal>> r;
  return r;
}

// A folder as the system knows it, whatever the spelling of its name
// (relative, through a link); nullopt when it cannot be asked.
struct FolderId {
  dev_t dev;
  ino_t ino;
  bool operator==(const FolderId&) const = default;
};
std::optional<FolderId> folderIdOf(const fs::path& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return std::nullopt;
  return FolderId{st.st_dev, st.st_ino};
}

// A free name for a journal set aside: the journal's name and the reason.
fs::path asideName(const fs::path& path, const std::string& why) {
  fs::path p = path;
  p += "." + why;
  std::error_code ec;
  for (int i = 2; fs::exists(p, ec); ++i) {
    p = path;
    p += "." + why + "." + std::to_string(i);
  }
  return p;
}

}  // namespace

// A page of a table file held by the open commit.
struct JournalPage {
  uint32_t beforeSum = 0;
  uint32_t frameSum = 0;
  int64_t slot = -1;               // its frame in the journal, once written there
  std::unique_ptr<char[]> bytes;   // null while it lies only in the journal
  uint64_t changeStamp = 0;        // the call whose undo copy it has
};

struct JournalFileState {
  File* file = nullptr;
  std::string name;
  uint64_t diskSize = 0;    // what the file holds
  uint64_t size = 0;        // with the open commit
  int index = -1;           // within the open commit's files
  bool unsynced = false;    // written since its last sync
  uint64_t sizeStamp = 0;   // the call whose undo has its size
  std::unordered_map<uint32_t, JournalPage> pages;
};

struct Journal::Impl {
  fs::path dir;
  // The journal file's name, made when it is first needed: most opens
  // never write a journal.
  const fs::path& path() {
    if (path_.empty()) path_ = dir / Journal::kFileName;
    return path_;
  }
  fs::path path_;
  // The folder's identity, asked for once another table opens while this
  // journal lives (a program that opens one table at a time never asks).
  std::optional<FolderId> id;
  bool idAsked = false;
  const std::optional<FolderId>& folderId() {
    if (!idAsked) id = folderIdOf(dir);
    idAsked = true;
    return id;
  }
  File file;  // the journal file, once made
  std::map<const File*, std::unique_ptr<JournalFileState>> files;
  std::vector<JournalFileState*> order;  // the open commit's files
  uint64_t pageCount = 0;
  uint64_t memoryBytes = 0;
  uint64_t epoch = clockEpoch();
  uint32_t seq = 0;
  uint64_t nextSlot = 0;  // the first slot after the frames written so far
  bool broken = false;

  // The open call's undo (rule 7).
  bool changing = false;
  uint64_t changeStamp = 0;
  size_t orderAtChange = 0;
  struct PageUndo {
    JournalFileState* f;
    uint32_t no;
    size_t at;  // its bytes before the call in undoBytes; npos: the page was not in the commit
  };
  std::string undoBytes;
  // Page buffers given back, for the next pages the commit takes.
  std::vector<std::unique_ptr<char[]>> spare;
  std::unique_ptr<char[]> newPage() {
    if (spare.empty()) return std::unique_ptr<char[]>(new char[kPage]);
    auto p = std::move(spare.back());
    spare.pop_back();
    return p;
  }
  void givePage(std::unique_ptr<char[]>& p) {
    if (!p) return;
    if (spare.size() < kMemoryBudget / kPage) spare.push_back(std::move(p));
    p.reset();
  }
  struct SizeUndo {
    JournalFileState* f;
    uint64_t size;
  };
  std::vector<PageUndo> pageUndo;
  std::vector<SizeUndo> sizeUndo;

  static JournalFileState& state(const File& f) { return *f.journalState_; }

  void ensureFile() {
    if (file.isOpen()) return;
    std::error_code ec;
    const bool fresh = !fs::exists(path(), ec);
    file = File::openOrCreate(path());
    if (!fresh) file.truncateDirect(0);
    if (fresh) File::syncFolder(dir);  // rule 11
  }

  void loadFromJournal(JournalPage& p) {
    p.bytes = newPage();
    file.readDirect(static_cast<uint64_t>(p.slot) * kSlot + kHead, p.bytes.get(), kPage);
    memoryBytes += kPage;
  }

  JournalPage& touch(JournalFileState& f, uint32_t no) {
    auto [it, fresh] = f.pages.try_emplace(no);
    JournalPage& p = it->second;
    if (fresh) {
      if (f.index < 0) {
        f.index = static_cast<int>(order.size());
        order.push_back(&f);
      }
      p.bytes = newPage();
      readPage(*f.file, f.diskSize, no, p.bytes.get());
      p.beforeSum = checksum(p.bytes.get(), kPage);
      ++pageCount;
      memoryBytes += kPage;
      if (changing) pageUndo.push_back({&f, no, std::string::npos});
      p.changeStamp = changeStamp;
      return p;
    }
    if (!p.bytes) loadFromJournal(p);
    if (changing && p.changeStamp != changeStamp) {
      pageUndo.push_back({&f, no, undoBytes.size()});
      undoBytes.append(p.bytes.get(), kPage);
      p.changeStamp = changeStamp;
    }
    return p;
  }

  void noteSize(JournalFileState& f) {
    if (changing && f.sizeStamp != changeStamp) {
      sizeUndo.push_back({&f, f.size});
      f.sizeStamp = changeStamp;
    }
  }

  void makePageFrame(const JournalFileState& f, uint32_t no, JournalPage& p, char* out) const {
    put(out, kPageMagic, 4);
    put(out + 8, epoch, 8);
    put(out + 16, seq, 4);
    put(out + 20, static_cast<uint64_t>(f.index), 2);
    put(out + 22, 0, 2);
    put(out + 24, no, 4);
    put(out + 28, p.beforeSum, 4);
    std::memcpy(out + kHead, p.bytes.get(), kPage);
    p.frameSum = checksum(out + 8, kSlot - 8);
    put(out + 4, p.frameSum, 4);
  }

  // Writes the frames of the pages held in memory into the journal: a page
  // written before goes to its own frame again, the others after the last
  // frame. With release, their memory is given back (rule 6).
  void writeFrames(bool release) {
    ensureFile();
    std::string batch;
    uint64_t batchStart = nextSlot;
    auto flushBatch = [&] {
      if (!batch.empty()) file.writeDirect(batchStart * kSlot, batch.data(), batch.size());
      batch.clear();
      batchStart = nextSlot;
    };
    char frame[kSlot];
    for (JournalFileState* f : order) {
      for (auto& [no, p] : f->pages) {
        if (!p.bytes) continue;
        makePageFrame(*f, no, p, frame);
        if (p.slot >= 0) {
          file.writeDirect(static_cast<uint64_t>(p.slot) * kSlot, frame, kSlot);
        } else {
          p.slot = static_cast<int64_t>(nextSlot++);
          batch.append(frame, kSlot);
          if (batch.size() >= kRun) flushBatch();
        }
        if (release) {
          givePage(p.bytes);
          memoryBytes -= kPage;
        }
      }
    }
    flushBatch();
  }

  std::string commitFrame(uint64_t digest) const {
    std::string body(40, '\0');
    for (const JournalFileState* f : order) {
      char n[2];
      put(n, f->name.size(), 2);
      body.append(n, 2);
      body += f->name;
      char sizes[16];
      put(sizes, f->diskSize, 8);
      put(sizes + 8, f->size, 8);
      body.append(sizes, 16);
    }
    const uint64_t slots = (body.size() + kSlot - 1) / kSlot;
    body.resize(slots * kSlot, '\0');
    put(body.data(), kCommitMagic, 4);
    put(body.data() + 8, epoch, 8);
    put(body.data() + 16, seq, 4);
    put(body.data() + 20, slots, 4);
    put(body.data() + 24, pageCount, 4);
    put(body.data() + 28, order.size(), 4);
    put(body.data() + 32, digest, 8);
    put(body.data() + 4, checksum(body.data() + 8, body.size() - 8), 4);
    return body;
  }

  // The commit's pages go into one file, in order, in runs (rule 4).
  void writeInto(JournalFileState& f) {
    std::vector<uint32_t> nos;
    nos.reserve(f.pages.size());
    for (const auto& [no, p] : f.pages) nos.push_back(no);
    std::sort(nos.begin(), nos.end());
    std::string run;
    uint64_t runStart = 0;
    auto flush = [&] {
      if (!run.empty()) f.file->writeDirect(runStart, run.data(), run.size());
      run.clear();
    };
    for (uint32_t no : nos) {
      const uint64_t at = uint64_t{no} * kPage;
      if (at >= f.size) break;
      if (!run.empty() && (runStart + run.size() != at || run.size() >= kRun)) flush();
      if (run.empty()) runStart = at;
      JournalPage& p = f.pages[no];
      const size_t take = static_cast<size_t>(std::min<uint64_t>(kPage, f.size - at));
      if (p.bytes) {
        run.append(p.bytes.get(), take);
      } else {
        const size_t was = run.size();
        run.resize(was + take);
        file.readDirect(static_cast<uint64_t>(p.slot) * kSlot + kHead, run.data() + was, take);
      }
    }
    flush();
    if (f.size < f.diskSize || f.file->sizeDirect() != f.size) f.file->truncateDirect(f.size);
    f.diskSize = f.size;
    f.unsynced = true;
  }

  void clearCommit() {
    for (JournalFileState* f : order) {
      for (auto& [no, p] : f->pages) givePage(p.bytes);
      f->pages.clear();
      f->index = -1;
      f->size = f->diskSize;
    }
    order.clear();
    pageCount = 0;
    memoryBytes = 0;
  }

  void commit() {
    if (broken || order.empty() || changing) return;
    try {
      // Rule 3: the frames, then the commit frame, then the sync.
      writeFrames(false);
      uint64_t digest = 0;
      for (const JournalFileState* f : order) {
        for (const auto& [no, p] : f->pages) digest += frameDigest(p.frameSum, static_cast<uint64_t>(p.slot));
      }
      const std::string close = commitFrame(digest);
      file.writeDirect(nextSlot * kSlot, close.data(), close.size());
      nextSlot += close.size() / kSlot;
      file.sync();
    } catch (...) {
      broken = true;
      throw;
    }
    try {
      for (JournalFileState* f : order) writeInto(*f);
    } catch (...) {
      broken = true;  // rule 7: the next open writes it from the journal
      throw;
    }
    clearCommit();
    ++seq;
    if (nextSlot * kSlot >= kCheckpointAt) checkpoint();
  }

  // Rule 5: the files durable, then the journal's space reused.
  void checkpoint() {
    if (broken || !order.empty()) return;
    try {
      for (auto& [f, s] : files) {
        if (s->unsynced) s->file->sync();
        s->unsynced = false;
      }
      if (file.isOpen() && nextSlot != 0) file.truncateDirect(0);
    } catch (...) {
      broken = true;
      throw;
    }
    nextSlot = 0;
    seq = 0;
    ++epoch;
  }
};

// --- The folder's journal -------------------------------------------------------

Journal::Journal(fs::path dir) : impl_(std::make_unique<Impl>()) { impl_->dir = std::move(dir); }

Journal::~Journal() {
  Impl& im = *impl_;
  for (auto& [f, s] : im.files) {
    if (s->file->journal() == this) s->file->setJournal(nullptr, nullptr);
  }
  if (!im.broken) {
    try {
      im.commit();
      im.checkpoint();
    } catch (...) {
      // The journal stays and the next open finishes it.
    }
  }
  if (im.file.isOpen()) {
    im.file.close();
    if (!im.broken) {
      try {
        File::remove(im.path());
        File::syncFolder(im.dir);  // rule 11
      } catch (const TableError&) {
        // It holds nothing the files lack; the next open finds that out.
      }
    }
  }
  std::erase_if(registry(), [](const std::weak_ptr<Journal>& w) { return w.expired(); });
}

std::shared_ptr<Journal> Journal::forFolder(const fs::path& dirIn) {
  static const fs::path dot(".");
  const fs::path& given = dirIn.empty() ? dot : dirIn;
  fs::path dir = given.is_absolute() ? given : fs::absolute(given);
  auto& r = registry();
  std::erase_if(r, [](const std::weak_ptr<Journal>& w) { return w.expired(); });
  // Another table of the folder is open: its journal, found by the folder's
  // identity (or, where the system cannot tell it, by the same name).
  std::optional<FolderId> id;
  if (!r.empty()) {
    id = folderIdOf(given);
    for (const auto& weak : r) {
      auto alive = weak.lock();
      if (!alive) continue;
      Impl& im = *alive->impl_;
      if (id ? im.folderId() == id : im.dir == dir) return alive;
    }
  }
  const std::string notice = recover(dir);
  std::shared_ptr<Journal> j(new Journal(std::move(dir)));
  if (!r.empty()) {
    j->impl_->id = id;
    j->impl_->idAsked = true;
  }
  r.push_back(j);
  notify(notice);
  return j;
}

void Journal::commitAll() {
  std::vector<std::shared_ptr<Journal>> alive;
  for (auto& weak : registry()) {
    if (auto j = weak.lock()) alive.push_back(std::move(j));
  }
  std::exception_ptr first;
  for (auto& j : alive) {
    try {
      j->commit();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

bool Journal::anyPending() {
  for (auto& weak : registry()) {
    if (auto j = weak.lock(); j && j->pending()) return true;
  }
  return false;
}

void Journal::setNoticeHandler(NoticeHandler handler) { notices().handler = std::move(handler); }

std::vector<std::string> Journal::takeNotices() { return std::exchange(notices().kept, {}); }

void Journal::notice(const std::string& text) { notify(text); }

const fs::path& Journal::path() const { return impl_->path(); }

void Journal::attach(File& file) {
  auto& slot = impl_->files[&file];
  slot = std::make_unique<JournalFileState>();
  slot->file = &file;
  slot->name = file.name();
  slot->diskSize = slot->size = file.sizeDirect();
  file.setJournal(this, slot.get());
}

void Journal::detach(File& file) {
  Impl& im = *impl_;
  auto it = im.files.find(&file);
  if (it == im.files.end()) return;
  std::exception_ptr failed;
  try {
    im.commit();
    im.checkpoint();
  } catch (...) {
    failed = std::current_exception();
  }
  // A file the open commit still holds pages of (a broken journal) leaves it
  // with them: the next open finishes them from the journal.
  JournalFileState* s = it->second.get();
  if (s->index >= 0) {
    im.order.erase(std::remove(im.order.begin(), im.order.end(), s), im.order.end());
    for (size_t i = 0; i < im.order.size(); ++i) im.order[i]->index = static_cast<int>(i);
  }
  if (file.journal() == this) file.setJournal(nullptr, nullptr);
  im.files.erase(it);
  if (failed) std::rethrow_exception(failed);
}

void Journal::beginChange() {
  Impl& im = *impl_;
  im.changing = true;
  ++im.changeStamp;
  im.orderAtChange = im.order.size();
  im.pageUndo.clear();
  im.sizeUndo.clear();
  im.undoBytes.clear();
}

void Journal::endChange() {
  Impl& im = *impl_;
  im.changing = false;
  im.pageUndo.clear();
  im.sizeUndo.clear();
  im.undoBytes.clear();
  if (im.memoryBytes > kMemoryBudget && !im.broken) {
    try {
      im.writeFrames(true);
    } catch (...) {
      im.broken = true;
      throw;
    }
  }
}

void Journal::rollbackChange() {
  Impl& im = *impl_;
  for (auto u = im.pageUndo.rbegin(); u != im.pageUndo.rend(); ++u) {
    auto it = u->f->pages.find(u->no);
    if (it == u->f->pages.end()) continue;
    if (u->at == std::string::npos) {
      if (it->second.bytes) im.memoryBytes -= kPage;
      im.givePage(it->second.bytes);
      u->f->pages.erase(it);
      --im.pageCount;
    } else {
      std::memcpy(it->second.bytes.get(), im.undoBytes.data() + u->at, kPage);
    }
  }
  for (auto u = im.sizeUndo.rbegin(); u != im.sizeUndo.rend(); ++u) u->f->size = u->size;
  for (size_t i = im.orderAtChange; i < im.order.size(); ++i) im.order[i]->index = -1;
  im.order.resize(im.orderAtChange);
  im.pageUndo.clear();
  im.sizeUndo.clear();
  im.undoBytes.clear();
  im.changing = false;
}

bool Journal::inChange() const { return impl_->changing; }
void Journal::commit() { impl_->commit(); }
bool Journal::pending() const { return !impl_->order.empty() && !impl_->broken; }
bool Journal::broken() const { return impl_->broken; }

void Journal::beginRenames(const Renames& renames) {
  Impl& im = *impl_;
  im.commit();
  im.checkpoint();
  std::string body(24, '\0');
  for (const auto& [from, to] : renames) {
    for (const auto* p : {&from, &to}) {
      const std::string name = p->filename().string();
      char n[2];
      put(n, name.size(), 2);
      body.append(n, 2);
      body += name;
    }
  }
  const uint64_t slots = (body.size() + kSlot - 1) / kSlot;
  body.resize(slots * kSlot, '\0');
  put(body.data(), kRenameMagic, 4);
  put(body.data() + 8, im.epoch, 8);
  put(body.data() + 16, slots, 4);
  put(body.data() + 20, renames.size(), 4);
  put(body.data() + 4, checksum(body.data() + 8, body.size() - 8), 4);
  try {
    im.ensureFile();
    im.file.writeDirect(0, body.data(), body.size());
    im.file.sync();  // rule 12
  } catch (...) {
    im.broken = true;
    throw;
  }
  im.nextSlot = slots;
}

void Journal::endRenames() {
  Impl& im = *impl_;
  try {
    File::syncFolder(im.dir);  // rule 12
    im.file.truncateDirect(0);
  } catch (...) {
    im.broken = true;
    throw;
  }
  im.nextSlot = 0;
  ++im.epoch;
}

// --- Reads and writes through the journal ----------------------------------------

uint64_t Journal::sizeOf(const File& file) const { return impl_->state(file).size; }

size_t Journal::read(const File& file, uint64_t offset, char* out, size_t n) const {
  const JournalFileState& f = impl_->state(file);
  if (offset >= f.size) return 0;
  n = static_cast<size_t>(std::min<uint64_t>(n, f.size - offset));
  if (f.pages.empty()) {
    const size_t got = file.readDirect(offset, out, n);
    if (got < n) std::memset(out + got, 0, n - got);
    return n;
  }
  size_t done = 0;
  while (done < n) {
    const uint64_t at = offset + done;
    const uint32_t no = static_cast<uint32_t>(at / kPage);
    const size_t within = static_cast<size_t>(at % kPage);
    auto it = f.pages.find(no);
    if (it != f.pages.end()) {
      const size_t take = std::min<size_t>(n - done, kPage - within);
      const JournalPage& p = it->second;
      if (p.bytes) {
        std::memcpy(out + done, p.bytes.get() + within, take);
      } else {
        impl_->file.readDirect(static_cast<uint64_t>(p.slot) * kSlot + kHead + within, out + done, take);
      }
      done += take;
      continue;
    }
    // The pages the commit does not hold, up to the next one it does, from the file.
    uint32_t end = no + 1;
    const uint32_t lastNo = static_cast<uint32_t>((offset + n - 1) / kPage);
    while (end <= lastNo && !f.pages.count(end)) ++end;
    const size_t take =
        static_cast<size_t>(std::min<uint64_t>(offset + n, uint64_t{end} * kPage) - at);
    const size_t got = at < f.diskSize ? file.readDirect(at, out + done, take) : 0;
    std::memset(out + done + got, 0, take - got);
    done += take;
  }
  return n;
}

void Journal::write(File& file, uint64_t offset, const char* data, size_t n) {
  Impl& im = *impl_;
  JournalFileState& f = im.state(file);
  im.noteSize(f);
  size_t done = 0;
  while (done < n) {
    const uint64_t at = offset + done;
    const size_t within = static_cast<size_t>(at % kPage);
    const size_t take = std::min<size_t>(n - done, kPage - within);
    JournalPage& p = im.touch(f, static_cast<uint32_t>(at / kPage));
    std::memcpy(p.bytes.get() + within, data + done, take);
    done += take;
  }
  f.size = std::max<uint64_t>(f.size, offset + n);
}

void Journal::truncate(File& file, uint64_t size) {
  Impl& im = *impl_;
  JournalFileState& f = im.state(file);
  im.noteSize(f);
  if (f.index < 0) {  // the commit carries the new size even without a page
    f.index = static_cast<int>(im.order.size());
    im.order.push_back(&f);
  }
  // Held pages past the new end read as zeros, as the file's would.
  std::vector<uint32_t> nos;
  for (const auto& [no, p] : f.pages) {
    if (uint64_t{no} * kPage + kPage > size) nos.push_back(no);
  }
  if (size % kPage != 0 && size < f.size) nos.push_back(static_cast<uint32_t>(size / kPage));
  for (uint32_t no : nos) {
    JournalPage& p = im.touch(f, no);
    const uint64_t at = uint64_t{no} * kPage;
    const size_t from = size > at ? static_cast<size_t>(size - at) : 0;
    std::memset(p.bytes.get() + from, 0, kPage - from);
  }
  f.size = size;
}

// --- Recovery ------------------------------------------------------------------

namespace {

struct FramePage {
  uint16_t file;
  uint32_t no;
  uint32_t beforeSum;
  uint32_t afterSum;
  uint64_t slot;
  uint32_t frameSum;
};

struct FrameCommit {
  struct FileSizes {
    std::string name;
    uint64_t before, after;
  };
  std::vector<FileSizes> files;
  std::vector<FramePage> pages;
};

enum class FrameKind { Invalid, Page, Commit, Rename };

struct Frame {
  FrameKind kind = FrameKind::Invalid;
  uint64_t epoch = 0;
  uint32_t seq = 0;
  uint64_t slots = 1;
  uint32_t sum = 0;
  std::string bytes;  // the frame, all its slots
};

// Reads the frame at slot; Invalid when it is torn, stale, damaged or absent.
Frame readFrame(const File& j, uint64_t slot, uint64_t slotCount) {
  Frame fr;
  fr.bytes.resize(kSlot);
  if (j.readDirect(slot * kSlot, fr.bytes.data(), kSlot) != kSlot) return fr;
  const uint32_t magic = static_cast<uint32_t>(get(fr.bytes.data(), 4));
  const uint32_t stored = static_cast<uint32_t>(get(fr.bytes.data() + 4, 4));
  fr.epoch = get(fr.bytes.data() + 8, 8);
  if (magic == kPageMagic) {
    fr.seq = static_cast<uint32_t>(get(fr.bytes.data() + 16, 4));
    if (checksum(fr.bytes.data() + 8, kSlot - 8) == stored) fr.kind = FrameKind::Page, fr.sum = stored;
    return fr;
  }
  if (magic != kCommitMagic && magic != kRenameMagic) return fr;
  const uint64_t slots = get(fr.bytes.data() + (magic == kCommitMagic ? 20 : 16), 4);
  if (slots < 1 || slot + slots > slotCount) return fr;
  fr.bytes.resize(slots * kSlot);
  if (j.readDirect(slot * kSlot, fr.bytes.data(), fr.bytes.size()) != fr.bytes.size()) return fr;
  if (checksum(fr.bytes.data() + 8, fr.bytes.size() - 8) != stored) return fr;
  fr.slots = slots;
  fr.seq = magic == kCommitMagic ? static_cast<uint32_t>(get(fr.bytes.data() + 16, 4)) : 0;
  fr.kind = magic == kCommitMagic ? FrameKind::Commit : FrameKind::Rename;
  return fr;
}

// The names a frame lists after its fixed part: (name, and for a commit its
// two sizes) until count are read; false when they run past the frame.
bool readNames(const std::string& b, size_t at, uint64_t count, bool sizes,
               std::vector<FrameCommit::FileSizes>& out) {
  for (uint64_t i = 0; i < count; ++i) {
    if (at + 2 > b.size()) return false;
    const size_t len = static_cast<size_t>(get(b.data() + at, 2));
    at += 2;
    if (at + len + (sizes ? 16 : 0) > b.size()) return false;
    FrameCommit::FileSizes f{b.substr(at, len), 0, 0};
    at += len;
    if (sizes) {
      f.before = get(b.data() + at, 8);
      f.after = get(b.data() + at + 8, 8);
      at += 16;
    }
    if (f.name.empty() || f.name.find('/') != std::string::npos || f.name == "." || f.name == "..") return false;
    out.push_back(std::move(f));
  }
  return true;
}

void finishRenames(const fs::path& dir, const Frame& fr) {
  std::vector<FrameCommit::FileSizes> names;
  if (!readNames(fr.bytes, 24, 2 * get(fr.bytes.data() + 20, 4), false, names)) return;
  std::error_code ec;
  for (size_t i = 0; i + 1 < names.size(); i += 2) {
    const fs::path from = dir / names[i].name;
    if (!fs::exists(from, ec)) continue;
    File moving = File::open(from);
    moving.renameTo(dir / names[i + 1].name);
  }
}

std::string plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string Journal::recover(const fs::path& dir) {
  {
    // Mostly there is none: asked by name before a path is made of it.
    std::string name = dir.native();
    if (!name.empty() && name.back() != '/') name += '/';
    name += kFileName;
    struct stat st;
    if (::stat(name.c_str(), &st) != 0) return {};
  }
  const fs::path path = dir / kFileName;
  std::error_code ec;
  std::optional<File> opened = File::openIfFree(path);
  if (!opened) return {};  // its owner has the folder open and is alive
  File j = std::move(*opened);
  const uint64_t slotCount = j.sizeDirect() / kSlot;

  // Rule 12: renames recorded and not all made.
  if (slotCount > 0) {
    const Frame first = readFrame(j, 0, slotCount);
    if (first.kind == FrameKind::Rename) {
      finishRenames(dir, first);
      File::syncFolder(dir);
      j.close();
      File::remove(path);
      File::syncFolder(dir);
      return {};
    }
  }

  // Rule 9: the whole commits of one epoch, in order.
  std::vector<FrameCommit> commits;
  std::vector<FramePage> open;
  std::optional<uint64_t> epoch;
  uint64_t slot = 0;
  bool stopped = false;
  while (slot < slotCount) {
    const Frame fr = readFrame(j, slot, slotCount);
    if (fr.kind == FrameKind::Invalid || fr.kind == FrameKind::Rename || (epoch && fr.epoch != *epoch) ||
        fr.seq != commits.size()) {
      stopped = true;
      break;
    }
    epoch = fr.epoch;
    if (fr.kind == FrameKind::Page) {
      open.push_back({static_cast<uint16_t>(get(fr.bytes.data() + 20, 2)),
                      static_cast<uint32_t>(get(fr.bytes.data() + 24, 4)),
                      static_cast<uint32_t>(get(fr.bytes.data() + 28, 4)),
                      checksum(fr.bytes.data() + kHead, kPage), slot, fr.sum});
      ++slot;
      continue;
    }
    FrameCommit c;
    uint64_t digest = 0;
    for (const auto& p : open) digest += frameDigest(p.frameSum, p.slot);
    const bool whole = get(fr.bytes.data() + 24, 4) == open.size() && get(fr.bytes.data() + 32, 8) == digest &&
                       readNames(fr.bytes, 40, get(fr.bytes.data() + 28, 4), true, c.files) &&
                       std::all_of(open.begin(), open.end(), [&](const FramePage& p) { return p.file < c.files.size(); });
    if (!whole) {
      stopped = true;
      break;
    }
    c.pages = std::move(open);
    open.clear();
    commits.push_back(std::move(c));
    slot += fr.slots;
  }
  // A commit after the one where the journal stopped making sense: the
  // journal is damaged there, not torn (that commit's sync had returned).
  bool damaged = false;
  if (stopped) {
    for (uint64_t s = slot + 1; s < slotCount && !damaged; ++s) {
      const Frame fr = readFrame(j, s, slotCount);
      damaged = fr.kind == FrameKind::Commit && (!epoch || fr.epoch == *epoch) && fr.seq > commits.size();
    }
  }
  if (commits.empty() && !damaged) {
    j.close();
    File::remove(path);
    File::syncFolder(dir);
    return {};
  }

  // Rule 8: every page and size the journal touches as it left them.
  std::string mismatch;
  std::map<std::string, File> targets;
  struct Chain {
    std::set<uint32_t> sums;
    uint64_t finalSlot = 0;
  };
  std::map<std::pair<std::string, uint32_t>, Chain> pages;
  std::map<std::string, std::pair<uint64_t, uint64_t>> sizeRange;  // min, max
  std::map<std::string, uint64_t> finalSize;
  for (const auto& c : commits) {
    for (const auto& f : c.files) {
      auto [it, fresh] = sizeRange.try_emplace(f.name, std::min(f.before, f.after), std::max(f.before, f.after));
      if (!fresh) {
        it->second.first = std::min({it->second.first, f.before, f.after});
        it->second.second = std::max({it->second.second, f.before, f.after});
      }
      finalSize[f.name] = f.after;
    }
    for (const auto& p : c.pages) {
      auto [it, fresh] = pages.try_emplace({c.files[p.file].name, p.no});
      if (fresh) it->second.sums.insert(p.beforeSum);
      it->second.sums.insert(p.afterSum);
      it->second.finalSlot = p.slot;
    }
  }
  for (const auto& [name, range] : sizeRange) {
    const fs::path target = dir / name;
    if (!fs::exists(target, ec)) {
      mismatch = name + " is missing";
      break;
    }
    File f = File::open(target);
    const uint64_t size = f.sizeDirect();
    if (size < range.first || size > range.second) {
      mismatch = name + " has another size";
      break;
    }
    targets.emplace(name, std::move(f));
  }
  char page[kPage];
  if (mismatch.empty()) {
    for (const auto& [key, chain] : pages) {
      File& f = targets.at(key.first);
      readPage(f, f.sizeDirect(), key.second, page);
      if (!chain.sums.count(checksum(page, kPage))) {
        mismatch = key.first + " was changed after it";
        break;
      }
    }
  }

  if (mismatch.empty()) {
    // Rule 10: the bytes after the last commit of each page, then rule 11.
    for (const auto& [key, chain] : pages) {
      const uint64_t at = uint64_t{key.second} * kPage;
      const uint64_t size = finalSize.at(key.first);
      if (at >= size) continue;
      j.readDirect(chain.finalSlot * kSlot + kHead, page, kPage);
      targets.at(key.first).writeDirect(at, page, static_cast<size_t>(std::min<uint64_t>(kPage, size - at)));
    }
    for (auto& [name, f] : targets) {
      if (f.sizeDirect() != finalSize.at(name)) f.truncateDirect(finalSize.at(name));
      f.sync();
    }
  }
  targets.clear();
  j.close();
  const std::string journalName = path.filename().string();
  std::string notice;
  if (damaged) {
    const fs::path aside = asideName(path, "damaged");
    File::rename(path, aside);
    notice = journalName + ": the journal left by an interrupted session is damaged after its " +
             plural(commits.size(), "whole commit", "whole commits") + "; " +
             (commits.empty()      ? std::string("nothing of it was written")
              : mismatch.empty() ? std::string("those were written again")
                                 : "nothing of it was written (" + mismatch + ")") +
             "; the journal is kept as " + aside.filename().string();
  } else if (!mismatch.empty()) {
    const fs::path aside = asideName(path, "not-replayed");
    File::rename(path, aside);
    notice = journalName + ": the journal left by an interrupted session does not belong to these tables (" +
             mismatch + "); it was not replayed, the tables open as they are, and it is kept as " +
             aside.filename().string();
  } else {
    File::remove(path);
  }
  File::syncFolder(dir);
  return notice;
}

}  // namespace plotkit::table
