// The structural compound index (CDX): a tag directory whose entries each
// lead to a compact index tag (header, key and FOR expression pools, interior
// nodes, compact leaf nodes with record-number / duplicate-count /
// trailing-count packing, sibling links, free node list).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "table/file.h"
#include "table/keyexpr.h"
#include "table/table.h"

namespace plotkit::table {

class CdxTag;

class CdxFile {
 public:
  // Takes an opened, locked CDX file; checks its headers but never scans.
  // Throws TableError naming the file for a damaged or foreign one. Every
  // write goes through File::write, so the table's journal sees it. The
  // table's code page mark decides what UPPER() in a key raises.
  static std::unique_ptr<CdxFile> open(File file, const std::vector<Field>& fields, uint8_t codePageMark = 0);
  // Creates a new CDX with the given tags, all empty; refuses to replace a
  // file.
  static std::unique_ptr<CdxFile> create(File file, const std::vector<Field>& fields,
                                         const std::vector<TagSpec>& tags, uint8_t codePageMark = 0);
  ~CdxFile();

  const std::filesystem::path& path() const;
  std::vector<CdxTag*> tags();
  CdxTag* tag(std::string_view name);  // without regard to case; nullptr

  File& file();
  // Called by the table around one logical change (inside its journal
  // change): commitChange writes the nodes the change dirtied.
  void beginChange();
  void commitChange();
  // Drops cached nodes (after a rollback or a pack).
  void invalidate();

  struct Impl;

 private:
  explicit CdxFile(std::unique_ptr<Impl>);
  std::unique_ptr<Impl> impl_;
};

// One entry of a tag in key order.
struct IndexEntry {
  std::string key;  // key bytes, keyLength() long
  uint32_t recno = 0;
};

class CdxTag {
 public:
  virtual ~CdxTag() = default;
  virtual TagInfo info() const = 0;
  virtual const KeyExpression& key() const = 0;
  virtual int keyLength() const = 0;
  // Key bytes for a record (raw DBF record bytes); nullopt when the record
  // fails the FOR expression and so has no entry.
  virtual std::optional<std::string> keyFor(std::string_view record) const = 0;

  virtual void insert(const std::string& key, uint32_t recno) = 0;
  virtual void remove(const std::string& key, uint32_t recno) = 0;
  // Replaces every entry (pack, rebuild). Entries need not be sorted.
  virtual void rebuild(std::vector<IndexEntry> entries) = 0;
  // An order-free fingerprint of one entry: summed over a set of entries, it
  // tells that set from another.
  virtual uint64_t entryHash(std::string_view key, uint32_t recno) const = 0;
  // Fills this tag, which must be empty, with the entries of `from` in its
  // order, each record renumbered (to 0: left out), holding one node per
  // level. True when the entries kept were in strict tag order, `count` of
  // them, with fingerprints summing to `hash`; false otherwise, and the tag is
  // then unusable (build the file again).
  virtual bool fillFrom(CdxTag& from, const std::function<uint32_t(uint32_t)>& renumber, uint64_t count,
                        uint64_t hash) = 0;

  // Iteration in tag order (descending tags: their own order). A position is
  // opaque; an invalid one is past the end or before the start.
  class Iterator {
   public:
    virtual ~Iterator() = default;
    virtual bool valid() const = 0;
    virtual const IndexEntry& entry() const = 0;
    virtual void next() = 0;
    virtual void prior() = 0;
  };
  virtual std::unique_ptr<Iterator> first() = 0;
  virtual std::unique_ptr<Iterator> last() = 0;
  // First entry in tag order whose key is >= key (prefix compare when key is
  // shorter than the key length).
  virtual std::unique_ptr<Iterator> seek(std::string_view key) = 0;
  // Positioned exactly on (key, recno); invalid when absent.
  virtual std::unique_ptr<Iterator> find(std::string_view key, uint32_t recno) = 0;
  // Count of entries whose key starts with prefix.
  virtual uint64_t countPrefix(std::string_view prefix) = 0;

  // Structural checks of this tag (node links, order, counts); problems found.
  virtual std::vector<std::string> checkStructure() = 0;
};

}  // namespace plotkit::table
