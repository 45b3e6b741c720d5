// The table engine: FoxPro DBF tables with their FPT memo file and structural
// CDX index, read and written in the published formats.
//
// This header is the engine's whole public face; the data-set layer uses
// nothing else. Text crosses this boundary as bytes in the table's code page
// (see codepage.h); numbers as doubles.
//
// Standard C++ only: no Qt here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace plotkit::table {

// Every failure of the engine. The message names the file and says what is
// wrong ("CHAR.CDX: tag StoryChara: key expression ..."), on one line: control
// characters and bytes that are not UTF-8 (a file's raw bytes quoted in it)
// are shown escaped, as \n or \x1B.
class TableError : public std::runtime_error {
 public:
  explicit TableError(const std::string& message);
};

// A message made fit for one line, as TableError keeps its own.
std::string printableMessage(const std::string& text);

// One column as the DBF header describes it.
struct Field {
  std::string name;   // as stored, upper case, at most 10 characters
  char type = 'C';    // the descriptor's letter: C N M, or any other published one
  int length = 0;     // width in bytes within the record
  int decimals = 0;
  int offset = 0;     // byte offset within the record (0 is the deleted mark)
  std::string typeName() const;  // "Character", "Numeric", "Memo", "Date", ...
};

// A tag of the structural index, as the data-set layer sees it.
struct TagInfo {
  std::string name;           // as stored in the tag directory
  std::string keyExpression;  // e.g. "STR(STORY,10)+STR(NUMBER,10)"
  std::string forExpression;  // empty when none
  bool descending = false;
  bool unique = false;
  char keyType = 'C';         // 'C' character key, 'N' numeric key
  int keyLength = 0;
  int linkField = -1;         // index into Table::fields() of the first column the key reads
};

// A tag to make with a new table.
struct TagSpec {
  std::string name;
  std::string key;      // key expression
  std::string forExpr;  // empty for none
  bool descending = false;
  bool unique = false;
};

class Table;

// A copy of one record, or a new record not yet stored. Reading and writing
// values never touches the files; Table::append / Table::update store it.
class Record {
 public:
  Record() = default;
  Record(const Record&) = default;
  Record(Record&&) noexcept = default;
  Record& operator=(const Record&) = default;
  Record& operator=(Record&&) noexcept = default;
  // Leaves its buffer to the next record this thread reads, so that a walk
  // that reads a record, looks at it and drops it allocates nothing.
  ~Record();

  uint32_t recno() const { return recno_; }  // 0 for a record not yet stored
  bool deleted() const;

  // C: the bytes without trailing blanks (blanks only read as empty).
  // N: the number's text, trimmed. M: the memo text.
  std::string getString(int field) const;
  // N: the value; nullopt for a blank value. Other types: nullopt.
  std::optional<double> getNumber(int field) const;
  // M: the memo text (read from the FPT file on first use).
  std::string getMemo(int field) const;

  // C: cut to the width, filled with blanks. N: parsed as a number.
  // M: the memo text.
  void setString(int field, std::string_view bytes);
  // N: right-aligned decimal text within width and decimals; a value that
  // does not fit throws TableError and leaves the record unchanged.
  // nullopt writes blanks.
  void setNumber(int field, std::optional<double> value);
  void setMemo(int field, std::string text);

  // The raw record bytes (deleted mark first), for dumps and tests.
  const std::string& bytes() const { return bytes_; }

 private:
  friend class Table;
  friend class Cursor;
  const Table* table_ = nullptr;
  uint32_t recno_ = 0;
  std::string bytes_;
  struct PendingMemo {
    int field;
    std::string text;
    bool changed = false;  // set by setMemo, cleared once stored
  };
  mutable std::vector<PendingMemo> memos_;  // memo texts read or set
  struct Spare;  // the buffers a dropped record leaves (see ~Record)
};

class Cursor;

class Table {
 public:
  // Opens the DBF, its FPT (when the table has memo columns) and its
  // structural CDX (when the header says it has one), each locked
  // exclusively. The companions are found whatever the case of their names.
  // A missing file, a damaged or foreign one, or a file already open (in this
  // process or another) throws TableError naming it.
  //
  // ReadOnly opens the files for reading only (shared locks), for files or
  // folders that cannot be written; every change then throws. It never
  // recovers: a table whose journal still holds changes to replay is refused.
  enum class Access { ReadWrite, ReadOnly };
  static std::unique_ptr<Table> open(const std::filesystem::path& dbf, Access access = Access::ReadWrite);
  // True when a crash left changes in the table's journal, to be written at
  // the next open for writing.
  static bool journalWaits(const std::filesystem::path& dbf);
  // Makes a new table: the DBF (Visual FoxPro-compatible FoxPro 2.x layout,
  // version 0xF5 when it has memo columns, else 0x03), an FPT when a column
  // is a memo, a structural CDX holding the tags when there are any. Field
  // offsets are computed. Refuses to replace any existing file. Returns the
  // table open. memoBlockSize: the FPT's block size.
  static std::unique_ptr<Table> create(const std::filesystem::path& dbf,
                                       const std::vector<Field>& fields,
                                       const std::vector<TagSpec>& tags = {},
                                       uint8_t codePageMark = 0x03,
                                       uint32_t memoBlockSize = 64);
  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  const std::filesystem::path& path() const;
  uint8_t version() const;        // the header's first byte
  uint8_t codePageMark() const;   // the language driver byte (29)
  const std::vector<Field>& fields() const;
  int findField(std::string_view name) const;  // without regard to case; -1 when missing
  uint32_t recordCount() const;   // physical count from the header, deleted ones included

  // The structural index's tags (none when the table has no CDX).
  std::vector<TagInfo> tags() const;
  std::optional<TagInfo> tag(std::string_view name) const;  // without regard to case

  Record read(uint32_t recno) const;  // 1-based; throws for a number out of range
  Record blank() const;               // a new record: blanks, no memo

  // Store a record; every tag is kept right. append returns the new recno.
  uint32_t append(Record& record);
  void update(Record& record);
  void setDeleted(uint32_t recno, bool deleted);  // delete mark and recall

  // Drops the deleted records, compacts the memo file, rebuilds every tag.
  void pack();

  // Commits every change made since the last commit to the tables open in
  // this table's folder: the changes are journaled and made durable, then
  // written into the table files, all or none (see journal.cpp). Until then
  // the table's own reads see them and the files do not; a close commits too.
  // A commit that fails leaves the tables refusing changes until they are
  // opened again; the next open finishes what the journal holds.
  void commit();

  // Verifies the files and every tag against the table; the problems found,
  // empty when all is sound.
  std::vector<std::string> check() const;

  struct Impl;
  Impl& impl() const { return *impl_; }

 private:
  explicit Table(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  friend class Cursor;
  friend class Record;
};

// Commits the changes of every open table, folder by folder (Table::commit).
void commitAll();
// Whether some open table holds changes not yet committed.
bool changesPending();
// Where the engine's notices go: one line each, naming the file (a journal
// found after a crash that does not belong to the tables, a damaged journal).
// Without a handler they are kept until takeNotices().
void setNoticeHandler(std::function<void(const std::string&)> handler);
std::vector<std::string> takeNotices();

// A position in a table: natural order or a tag's order, optionally within a
// scope (the key range of one value of the tag's link column), with deleted
// records hidden when asked. Cursors see each other's writes.
class Cursor {
 public:
  explicit Cursor(Table& table);
  ~Cursor();
  Cursor(Cursor&&) noexcept;

  // "" for natural (record-number) order. Unknown tag: TableError.
  void setOrder(std::string_view tag);
  // The scope for one value of the order's link column; nullopt for none.
  // A numeric link column takes a number, a character one the bytes.
  struct ScopeValue {
    std::optional<double> number;
    std::string text;
  };
  void setScope(std::optional<ScopeValue> value);
  void setHideDeleted(bool hide);

  // Moves; each returns false when there is no such record (then eof() or
  // bof() is true and, for next/prior, the position stays on the last/first).
  bool first();
  bool last();
  bool next();
  bool prior();
  // Positions on recno, in the current order (its key is looked up); false
  // when that record is hidden or outside the scope.
  bool go(uint32_t recno);
  // Moves to the first visible entry whose key is >= the key of value (a
  // character value without its trailing blanks, as a prefix). True when
  // that entry's key starts with the sought key; false when it does not (the
  // cursor then stands on that later entry) or when there is none (eof, the
  // position unchanged).
  bool seek(const ScopeValue& value);
  // As seek, for the whole key that `record` has in the current order: true
  // when the first visible entry at or after that key has exactly that key.
  bool seekKeyOf(const Record& record);
  // As seek, for a key of a character tag given as its bytes, whole or a
  // prefix (STR(STORY,10)+STR(NUMBER,10) takes twenty, as the expression
  // gives them). A numeric tag: TableError.
  bool seekKey(std::string_view key);

  bool eof() const;
  bool bof() const;
  uint32_t recno() const;  // 0 when there is no current record

  // Records within the scope, deleted ones excluded when hidden. Does not
  // move the cursor.
  uint32_t count() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace plotkit::table
