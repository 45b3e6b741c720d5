// The engine's one road to the disk: an open file, locked exclusively, read
// and written at offsets. Every write of the engine goes through write(), so
// tests can make the Nth write fail (FaultInjection) and check what a crash at
// that moment leaves behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <memory>
#include <string_view>
#include <vector>

namespace plotkit::table {

class Journal;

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
  // Removes a file by name (counted as a write by FaultInjection); false when
  // it was not there.
  static bool remove(const std::filesystem::path& path);

  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  ~File();

  bool isOpen() const { return fd_ >= 0; }
  const std::filesystem::path& path() const { return path_; }
  std::string name() const { return path_.filename().string(); }
  uint64_t size() const;

  // Reads up to n bytes at offset; returns the count read (short at the end).
  size_t read(uint64_t offset, void* buf, size_t n) const;
  // Reads exactly n bytes or throws TableError ("... is truncated").
  void readExact(uint64_t offset, void* buf, size_t n) const;
  // Writes all bytes or throws TableError.
  void write(uint64_t offset, const void* buf, size_t n);
  void write(uint64_t offset, std::string_view bytes) { write(offset, bytes.data(), bytes.size()); }
  void truncate(uint64_t size);
  void sync();
  void close();
  // Gives the open file another name (replacing a file of that name); the
  // lock stays. Counted as a write by FaultInjection.
  void renameTo(const std::filesystem::path& path);

  // The journal's own road to the disk: no journal in between.
  size_t readDirect(uint64_t offset, void* buf, size_t n) const;
  void writeDirect(uint64_t offset, const void* buf, size_t n);
  void truncateDirect(uint64_t size);
  uint64_t sizeDirect() const;

  // While a journal change is open, writes and truncations of this file are
  // held by the journal and reach the disk at Journal::commit().
  void setJournal(Journal* journal) { journal_ = journal; }
  Journal* journal() const { return journal_; }

 private:
  friend class Journal;
  friend struct FileFactory;
  int fd_ = -1;
  std::filesystem::path path_;
  Journal* journal_ = nullptr;
};

// Makes one logical change of a table (append, update, delete mark) reach its
// files all or nothing: the bytes the change writes (and the sizes files are
// cut to) go to the journal file as one record, after the records of the
// changes before it. The files get the bytes later, many changes at once (a
// checkpoint), when the journal or the held bytes grow past a bound, before a
// write that bypasses the journal, and at close; until then reads see them
// through the journal. Opening a table whose journal holds records writes
// them again in order, which is harmless for those already written; a torn
// last record is ignored (its change never reached the files).
class Journal {
 public:
  // The journal file beside the table, named after the table's file with
  // ".journal" added ("STORY.DBF.journal"): created on first use, removed
  // when the table closes cleanly.
  explicit Journal(std::filesystem::path path);
  ~Journal();
  void attach(File& file);
  void detach(File& file);
  void begin();
  void commit();
  void rollback();  // drops the held writes of an open change
  // Writes the changes held since the last checkpoint to their files.
  void flush();
  bool active() const;
  const std::filesystem::path& path() const;
  // Finishes the change the journal records, if it holds one; true when it did.
  static bool recover(const std::filesystem::path& journalPath,
                      const std::vector<File*>& files);
  // True when a commit broke off halfway: the files stay as they are until
  // the next open finishes the change.
  bool broken() const;

  // Replacing whole files (pack): the new files are complete under their
  // temporary names before beginRenames records the renames to come;
  // endRenames empties the journal once they are done. An interrupted set of
  // renames is finished by recoverRenames (the journal's table not yet open).
  using Renames = std::vector<std::pair<std::filesystem::path, std::filesystem::path>>;
  void beginRenames(const Renames& renames);
  void endRenames();
  static bool recoverRenames(const std::filesystem::path& journalPath);
  struct Impl;

 private:
  friend class File;
  std::unique_ptr<Impl> impl_;
};

// Test hook: makes the Nth write from now (1-based) fail, and every write after
// it, as if the process had died at that moment. 0 turns it off.
struct FaultInjection {
  static void failWriteAfter(uint64_t n);
  static void off();
  static uint64_t writesSoFar();  // counted while armed
};

}  // namespace plotkit::table
