// The folder's journal: the changes to every table open in one folder, made
// whole. Its rules are written at the top of journal.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "table/file.h"

namespace plotkit::table {

class Journal {
 public:
  // The journal file's name within the folder.
  static constexpr const char* kFileName = "plotkit.journal";

  // The journal of the folder dir, shared by the tables this process has open
  // there. The first table of a folder to open makes it, and first finishes
  // or sets aside what a journal left in the folder holds (recover()).
  static std::shared_ptr<Journal> forFolder(const std::filesystem::path& dir);
  // Commits every folder's changes (see commit()).
  static void commitAll();
  // Whether some folder holds changes not yet committed.
  static bool anyPending();
  // Where the engine's notices go (a journal set aside, a damaged journal);
  // without a handler they are kept for takeNotices().
  using NoticeHandler = std::function<void(const std::string&)>;
  static void setNoticeHandler(NoticeHandler handler);
  static std::vector<std::string> takeNotices();
  static void notice(const std::string& text);

  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  const std::filesystem::path& path() const;
  // A file of the folder's tables. attach reads its size; detach commits
  // what the folder holds and makes the file durable (it is about to close).
  void attach(File& file);
  void detach(File& file);

  // One call of the engine (an append, an update, a delete mark): its writes
  // join the commit to come when endChange is reached, and are taken back by
  // rollbackChange.
  void beginChange();
  void endChange();
  void rollbackChange();
  bool inChange() const;

  // Makes everything changed since the last commit durable and writes it
  // into the table files (rules 1 to 5). A failure leaves the journal broken.
  void commit();
  bool pending() const;
  // True when a commit failed: the tables take no more changes until they are
  // opened again, and the next open finishes what the journal holds.
  bool broken() const;

  // Replacing whole files (pack): the new files are complete and durable
  // under their temporary names before beginRenames commits and records the
  // renames to come; endRenames makes them durable and empties the journal.
  using Renames = std::vector<std::pair<std::filesystem::path, std::filesystem::path>>;
  void beginRenames(const Renames& renames);
  void endRenames();

  // Finishes what the journal of dir holds, when it belongs to the files
  // there; sets it aside otherwise. Returns the notice to give, empty when
  // there is none. Called by forFolder.
  static std::string recover(const std::filesystem::path& dir);

  // The journal's part of File's reads and writes.
  uint64_t sizeOf(const File& file) const;
  size_t read(const File& file, uint64_t offset, char* out, size_t n) const;
  void write(File& file, uint64_t offset, const char* data, size_t n);
  void truncate(File& file, uint64_t size);

  struct Impl;

 private:
  explicit Journal(std::filesystem::path dir);
  std::unique_ptr<Impl> impl_;
};

}  // namespace plotkit::table
