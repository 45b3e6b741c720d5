// The engine's one road to the disk: an open file, locked exclusively, read
// and written at offsets. Every write of the engine goes through write(), so
// tests can make the Nth write fail (FaultInjection) and check what a crash or
// a power cut at that moment leaves behind. The journal that makes changes
// whole is in journal.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace plotkit::table {

class Journal;
struct JournalFileState;

class File {
 public:
  enum class Mode { ReadWrite, ReadOnly };
  // Opens an existing file and takes an exclusive lock on it (an open file
  // description lock, so a second open in this process conflicts too).
  // Throws TableError naming the file when it is missing or already locked.
  static File open(const std::filesystem::path& path, Mode mode = Mode::ReadWrite);
  // Creates a new file; fails when it exists.
  static File create(const std::filesystem::path& path);
  // Opens the file, creating it when missing.
  static File openOrCreate(const std::filesystem::path& path);
  // Like open(), but nullopt when there is no file of that name.
  static std::optional<File> openIfThere(const std::filesystem::path& path, Mode mode = Mode::ReadWrite);
  static std::optional<File> openIfThere(std::filesystem::path&& path, Mode mode = Mode::ReadWrite);
  // Opens an existing file for writing; nullopt when another holds its lock.
  static std::optional<File> openIfFree(const std::filesystem::path& path);
  // Removes a file by name (counted as a write by FaultInjection); false when
  // it was not there.
  static bool remove(const std::filesystem::path& path);
  // Gives a file another name (counted as a write by FaultInjection).
  static void rename(const std::filesystem::path& from, const std::filesystem::path& to);

  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  ~File();

  bool isOpen() const { return fd_ >= 0; }
  const std::filesystem::path& path() const { return path_; }
  // The file's name without its folder (a path's last part, read off its characters).
  std::string name() const {
    const std::string& p = path_.native();
    return p.substr(p.find_last_of('/') + 1);
  }
  uint64_t size() const;

  // Reads up to n bytes at offset; returns the count read (short at the end).
  size_t read(uint64_t offset, void* buf, size_t n) const;
  // Reads exactly n bytes or throws TableError ("... is truncated").
  void readExact(uint64_t offset, void* buf, size_t n) const;
  // Writes all bytes or throws TableError.
  void write(uint64_t offset, const void* buf, size_t n);
  void write(uint64_t offset, std::string_view bytes) { write(offset, bytes.data(), bytes.size()); }
  void truncate(uint64_t size);
  // Makes the file's bytes durable (fdatasync); throws TableError when the
  // system says they may not be.
  void sync();
  // Makes the creations, renames and removals in a folder durable.
  static void syncFolder(const std::filesystem::path& dir);
  void close();
  // Gives the open file another name (replacing a file of that name); the
  // lock stays. Counted as a write by FaultInjection.
  void renameTo(const std::filesystem::path& path);

  // The journal's own road to the disk: no journal in between.
  size_t readDirect(uint64_t offset, void* buf, size_t n) const;
  void writeDirect(uint64_t offset, const void* buf, size_t n);
  void truncateDirect(uint64_t size);
  uint64_t sizeDirect() const;

  // While the file belongs to its folder's journal, writes and truncations
  // are held by the journal and reach the disk at Journal::commit(); reads
  // see them.
  void setJournal(Journal* journal, JournalFileState* state) {
    journal_ = journal;
    journalState_ = state;
  }
  Journal* journal() const { return journal_; }

 private:
  friend class Journal;
  friend struct FileFactory;
  int fd_ = -1;
  std::filesystem::path path_;
  // The file's size as this object last saw or made it (the file is locked:
  // no one else changes it); unknown after a write or cut that failed.
  static constexpr uint64_t kUnknownSize = ~uint64_t{0};
  mutable uint64_t knownSize_ = kUnknownSize;
  Journal* journal_ = nullptr;
  JournalFileState* journalState_ = nullptr;
};

// Test hook: makes the Nth write from now (1-based) fail, and every write after
// it, as if the process had died at that moment. 0 turns it off. Syncs,
// creations, renames and removals count as writes too.
//
// How the process dies: Kill leaves every write before the failing one in the
// files (the operating system has them); Torn also lets the failing write
// reach the disk up to the end of its first 512-byte sector. The power cuts
// keep only what a sync made durable: PowerLoss loses every write not yet
// synced (a file's bytes since its last sync, a folder's creations, renames
// and removals since its last sync); PowerReorder loses every other one of
// them, as a disk that wrote some of its cache and not the rest. A power cut
// reaches the disk at powerCut(), once the dead process's objects are gone.
struct FaultInjection {
  enum class Crash { Kill, Torn, PowerLoss, PowerReorder };
  static void failWriteAfter(uint64_t n, Crash how = Crash::Kill);
  static void off();  // drops what a power cut would undo, without undoing it
  static uint64_t writesSoFar();  // counted while armed
  static bool failed();           // the failing write has been reached
  // The file the failing write was meant for (empty before it).
  static std::string failedFile();
  // Undoes, on the disk, what the power cut loses; then off().
  static void powerCut();
  // While on, syncs do not wait for the disk: the fault layer alone says
  // what they made durable (tests that crash thousands of times).
  static void simulateSyncs(bool on);
};

}  // namespace plotkit::table
