// The structural compound index: reading, searching and maintaining the
// compact B-trees of a CDX file.
//
// File layout. Offset 0 holds the header of the tag directory, itself a
// compact index whose keys are the tag names (10 characters, blank padded)
// and whose record numbers are the offsets of the tags' headers. Every header
// is 1024 bytes: root node and free list (little-endian), key length, option
// bits (1 unique, 8 FOR clause, 0x20 compact, 0x40 compound), the sort order at
// 502 and the expression pool from 512. Nodes are 512 bytes:
//
//   interior: attributes, key count, left and right siblings, then entries of
//             key + record number + child offset (both numbers big-endian).
//             An entry's key and record number are those of the child's last
//             entry.
//   leaf:     attributes, key count, siblings, free space, record-number mask,
//             duplicate and trailing count masks, their bit widths, bytes per
//             entry; then the packed entries (record number, count of leading
//             bytes shared with the previous key, count of trailing filler
//             bytes) growing upwards, while the remaining key bytes are stored
//             from the node's end downwards.
//
// In memory a node is kept decoded (keys back to back, record numbers and
// children in arrays); it is packed again when written. Modified nodes stay
// in the cache until the change commits; clean ones are evicted beyond a
// bound.
#include "table/cdx.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace plotkit::table {

namespace {

constexpr uint32_t kNodeSize = 512;
constexpr uint32_t kHeaderSize = 1024;
// What an open reads of the file in one piece: the header, the tag directory
// and the headers of the first tags.
constexpr size_t kOpeningBytes = 8192;
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr size_t kLeafArea = kNodeSize - 24;
constexpr size_t kInteriorArea = kNodeSize - 12;
constexpr int kMaxDepth = 32;
constexpr size_t kCacheLimit = 4096;  // per tag: about 3 MB, a whole tag of 200,000 number keys
constexpr int kTagNameLength = 10;
constexpr int kMaxKeyLength = 240;

constexpr uint8_t kOptUnique = 0x01;
constexpr uint8_t kOptFor = 0x08;
constexpr uint8_t kOptCompact = 0x20;
constexpr uint8_t kOptCompound = 0x40;
constexpr uint8_t kOptDirectory = 0x80;

uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t rd32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
uint32_t rd32be(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
void wr16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void wr32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void wr32be(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

int bitsOf(uint32_t v) { return static_cast<int>(std::bit_width(v)); }

std::string hex(uint64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
  return buf;
}

std::string upperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

// Copies n bytes between ranges that do not overlap; the few bytes of a
// packed key's parts without a call for most of them.
inline void copyShort(char* dst, const char* src, size_t n) {
  if (n > 16) {
    std::memcpy(dst, src, n);
  } else if (n >= 8) {
    uint64_t a, b;
    std::memcpy(&a, src, 8);
    std::memcpy(&b, src + n - 8, 8);
    std::memcpy(dst, &a, 8);
    std::memcpy(dst + n - 8, &b, 8);
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, src, 4);
    std::memcpy(&b, src + n - 4, 4);
    std::memcpy(dst, &a, 4);
    std::memcpy(dst + n - 4, &b, 4);
  } else {
    for (size_t i = 0; i < n; ++i) dst[i] = src[i];
  }
}

std::string rtrim(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
  return std::string(s.substr(0, n));
}

struct Node {
  uint32_t offset = 0;
  bool leaf = true;
  bool dirty = false;
  bool onDisk = false;     // read from the file and not modified since
  uint16_t attributes = 0; // as read
  uint16_t freeField = 0;  // leaf: free space as read
  size_t freeFound = 0;    // leaf: free space the packed entries leave
  // leaf: the key bytes its packed entries kept when this code last wrote it;
  // valid while the node is not dirty.
  bool storedKnown = false;
  size_t stored = 0;
  uint32_t left = kNone, right = kNone;
  std::string keys;             // count * key length bytes
  std::vector<uint32_t> recs;   // record numbers
  std::vector<uint32_t> kids;   // interior: child offsets
  uint64_t lastUse = 0;

  int count() const { return static_cast<int>(recs.size()); }
};

struct Pos {
  uint32_t leaf = kNone;
  int idx = 0;
  bool valid() const { return leaf != kNone; }
};

struct Step {
  Node* node;
  int idx;
};

// Leaf packing parameters for a node's content.
struct Packing {
  int dupBits = 0;
  int recBits = 0;
  int bytes = 3;
};

}  // namespace

// Nodes of a closed index, kept with their buffers for the nodes the next
// index opened reads: a program that opens tables one after another reads a
// few nodes each time. A few dozen are kept.
constexpr size_t kSpareNodes = 32;
std::vector<std::unique_ptr<Node>>& spareNodes() {
  static std::vector<std::unique_ptr<Node>> spare;
  return spare;
}

std::unique_ptr<Node> takeNode() {
  auto& spare = spareNodes();
  if (spare.empty()) return std::make_unique<Node>();
  std::unique_ptr<Node> n = std::move(spare.back());
  spare.pop_back();
  std::string keys = std::move(n->keys);
  std::vector<uint32_t> recs = std::move(n->recs), kids = std::move(n->kids);
  *n = Node{};
  keys.clear();
  recs.clear();
  kids.clear();
  n->keys = std::move(keys);
  n->recs = std::move(recs);
  n->kids = std::move(kids);
  return n;
}

void keepNode(std::unique_ptr<Node> n) {
  auto& spare = spareNodes();
  if (spare.size() < kSpareNodes) spare.push_back(std::move(n));
}

// One compact B-tree: a tag, or the tag directory.
class CdxTree {
 public:
  // what: "tag NAME" or "tag directory", after the file's name in messages.
  CdxTree(CdxFile::Impl* owner, std::string what, uint32_t header, int keyLen, char keyType, bool descending,
       bool unique)
      : owner_(owner),
        what_(std::move(what)),
        header_(header),
        keyLen_(keyLen),
        fill_(keyType == 'C' ? ' ' : '\0'),
        descending_(descending),
        unique_(unique) {}
  CdxTree(const CdxTree&) = delete;
  CdxTree& operator=(const CdxTree&) = delete;
  ~CdxTree() {
    for (auto& [off, n] : cache_) keepNode(std::move(n));
  }

  [[noreturn]] void damaged(const std::string& what) const { throw TableError(label() + ": " + what); }
  std::string label() const;

  int keyLen() const { return keyLen_; }
  char fill() const { return fill_; }
  uint32_t header() const { return header_; }
  uint32_t root() const { return root_; }
  uint64_t version() const { return version_; }
  // Counts the times cached nodes were dropped: a Node& held across public
  // operations is good while both this and version() stay the same.
  uint64_t evictions() const { return evictions_; }

  void readHeader();
  void takeHeader(const uint8_t* h);  // from the header's bytes, read already
  void setRootAndFree(uint32_t root, uint32_t freeHead) {
    root_ = root;
    free_ = freeHead;
  }

  // Node access. Pointers stay good until trim(), which runs only at the
  // start of a public operation.
  Node& node(uint32_t off);
  void touch(Node& n) {
    if (!n.dirty) {
      n.dirty = true;
      dirtyList_.push_back(n.offset);
    }
  }
  Node& newNode(bool leaf);
  Node& newNodeAt(uint32_t off) {
    auto n = std::make_unique<Node>();
    n->offset = off;
    touch(*n);
    Node& ref = *n;
    cache_[off] = std::move(n);
    return ref;
  }
  void freeNode(Node& n);
  uint32_t nextFree(uint32_t off);
  bool isFree(uint32_t off);
  void trim();
  void dropCache() {
    cache_.clear();
    dirtyList_.clear();
    ++version_;
    ++evictions_;
  }
  void flush();

  std::string_view keyAt(const Node& n, int i) const {
    return std::string_view(n.keys).substr(static_cast<size_t>(i) * keyLen_, static_cast<size_t>(keyLen_));
  }
  int cmpKey(std::string_view a, std::string_view b) const {
    int c = std::memcmp(a.data(), b.data(), static_cast<size_t>(keyLen_));
    return descending_ ? -c : c;
  }
  void checkOrder(const Node& n) const;
  int cmpEntry(std::string_view ka, uint32_t ra, std::string_view kb, uint32_t rb) const {
    int c = cmpKey(ka, kb);
    if (c != 0) return c;
    return ra < rb ? -1 : ra > rb ? 1 : 0;
  }
  // Compares the first prefix.size() bytes of a key with prefix.
  int cmpPrefix(std::string_view key, std::string_view prefix) const {
    size_t n = std::min(prefix.size(), static_cast<size_t>(keyLen_));
    int c = n ? std::memcmp(key.data(), prefix.data(), n) : 0;
    return descending_ ? -c : c;
  }

  // Searching. firstNot: the first index from `from` on where before(i)
  // no longer holds (before must be true on a leading run only).
  template <class Before>
  static int firstNot(const Node& n, int from, Before before) {
    int lo = from, hi = n.count();
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      if (before(mid)) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  }
  Pos firstPos();
  Pos lastPos();
  Pos seekPrefix(std::string_view prefix);
  Pos lowerBound(std::string_view key, uint32_t rec, std::vector<Step>* path);
  Pos advance(Pos p, const IndexEntry& cur, bool forward);
  void load(Pos p, IndexEntry& e) { loadFrom(node(p.leaf), p.idx, e); }
  // As load, from a node at hand (an iterator's leaf): the key is copied
  // over the one e holds, without a new string.
  void loadFrom(Node& n, int idx, IndexEntry& e) {
    n.lastUse = ++clock_;
    const char* k = n.keys.data() + static_cast<size_t>(idx) * keyLen_;
    if (e.key.size() == static_cast<size_t>(keyLen_)) {
      std::memcpy(e.key.data(), k, static_cast<size_t>(keyLen_));
    } else {
      e.key.assign(k, static_cast<size_t>(keyLen_));
    }
    e.recno = n.recs[static_cast<size_t>(idx)];
  }
  uint64_t countPrefix(std::string_view prefix);

  // Changes.
  void insert(std::string key, uint32_t rec);
  bool remove(std::string key, uint32_t rec);
  void rebuild(std::vector<IndexEntry> entries);
  // Filling an empty tree from entries in tag order: each node is written as
  // soon as it is full, so only one node per level is held. buildAdd is false
  // when an entry is not after the one before it.
  void buildBegin();
  bool buildAdd(std::string key, uint32_t rec);
  void buildFinish();
  std::vector<std::string> check();

  // Packing.
  Packing packing(const Node& n) const;
  size_t leafUsed(const Node& n) const;
  // leafUsed of a leaf written last by flush, after one key went in at pos.
  size_t usedAfterInsert(const Node& n, int pos) const;
  // A packed key's leading bytes shared with the previous key and its
  // trailing filler bytes (the shared run never reaches into the filler).
  std::pair<size_t, size_t> counts(const char* k, const char* prev) const {
    const size_t kl = static_cast<size_t>(keyLen_);
    size_t trail = 0;
    size_t dup = 0;
    if constexpr (std::endian::native == std::endian::little) {
      // Eight bytes at a time: the first differing byte is the lowest set
      // byte of the XOR going forwards, the highest going backwards.
      const uint64_t fill8 = 0x0101010101010101ull * static_cast<uint8_t>(fill_);
      while (trail + 8 <= kl) {
        uint64_t w;
        std::memcpy(&w, k + kl - trail - 8, 8);
        const uint64_t x = w ^ fill8;
        if (x) {
          trail += static_cast<size_t>(std::countl_zero(x)) / 8;
          goto trailDone;
        }
        trail += 8;
      }
      while (trail < kl && k[kl - 1 - trail] == fill_) ++trail;
    trailDone:
      if (!prev) return {0, trail};
      const size_t lim = kl - trail;
      while (dup + 8 <= lim) {
        uint64_t a, b;
        std::memcpy(&a, k + dup, 8);
        std::memcpy(&b, prev + dup, 8);
        const uint64_t x = a ^ b;
        if (x) return {dup + static_cast<size_t>(std::countr_zero(x)) / 8, trail};
        dup += 8;
      }
      while (dup < lim && prev[dup] == k[dup]) ++dup;
      return {dup, trail};
    }
    while (trail < kl && k[kl - 1 - trail] == fill_) ++trail;
    if (prev) {
      size_t lim = kl - trail;
      while (dup < lim && prev[dup] == k[dup]) ++dup;
    }
    return {dup, trail};
  }
  bool fits(const Node& n) const {
    return n.leaf ? leafUsed(n) <= kLeafArea
                  : static_cast<size_t>(n.count()) * (static_cast<size_t>(keyLen_) + 8) <= kInteriorArea;
  }
  int interiorMax() const { return static_cast<int>(kInteriorArea / (static_cast<size_t>(keyLen_) + 8)); }
  void encode(const Node& n, uint8_t* out) const;
  void decode(const uint8_t* buf, Node& n) const;

 private:
  void checkOffset(uint32_t off, const char* what) const;
  Node& descendEdge(bool leftmost);
  void fixKeysUp(std::vector<Step>& path, size_t level);
  void split(std::vector<Step>& path, size_t level);
  void afterRemove(std::vector<Step>& path, size_t level);
  bool tryMerge(std::vector<Step>& path, size_t level);
  void unlink(Node& n);
  void setParentKey(Node& parent, int idx, const Node& child) {
    int last = child.count() - 1;
    std::memcpy(parent.keys.data() + static_cast<size_t>(idx) * keyLen_, keyAt(child, last).data(),
                static_cast<size_t>(keyLen_));
    parent.recs[static_cast<size_t>(idx)] = child.recs[static_cast<size_t>(last)];
    touch(parent);
  }
  void collectOld(uint32_t off, int depth, std::vector<uint32_t>& out, std::unordered_set<uint32_t>& seen);
  struct BuildLevel {
    Node node;
    size_t stored = 0;   // leaf: key bytes the packed entries keep
    uint32_t maxRec = 0;
  };
  void buildPush(size_t level, std::string_view key, uint32_t rec, uint32_t kid);
  void buildWrite(const Node& n);
  std::string keyOf(std::string key) const {
    key.resize(static_cast<size_t>(keyLen_), fill_);
    return key;
  }

  CdxFile::Impl* owner_;
  std::string what_;
  uint32_t header_;
  int keyLen_;
  char fill_;
  bool descending_;
  bool unique_;
  uint32_t root_ = kNone;
  uint32_t free_ = kNone;
  bool headerDirty_ = false;
  std::unordered_map<uint32_t, std::unique_ptr<Node>> cache_;
  std::vector<uint32_t> dirtyList_;  // offsets of the nodes touched since the last flush
  size_t trimAt_ = kCacheLimit;
  uint64_t clock_ = 0;
  uint64_t version_ = 0;
  uint64_t evictions_ = 0;
  std::vector<BuildLevel> build_;
  uint32_t buildFirst_ = kNone;  // the empty root's node, used for the first leaf
};

struct CdxFile::Impl {
  File file;
  std::vector<Field> fields;
  uint32_t fileEnd = 0;
  int changeDepth = 0;
  std::unique_ptr<CdxTree> directory;
  std::vector<std::unique_ptr<CdxTag>> tags;
  // While the file opens: its first bytes, read in one piece, which hold the
  // header, the tag directory and mostly the tags' headers (in a buffer of
  // the open's own).
  std::string_view opening;

  std::string name() const { return file.name(); }
  // Up to n bytes at off, from the opening bytes when they hold them.
  size_t read(uint64_t off, void* buf, size_t n) const {
    if (off + n <= opening.size()) {
      std::memcpy(buf, opening.data() + off, n);
      return n;
    }
    return file.read(off, buf, n);
  }
  void resetEnd() { resetEnd(file.size()); }
  void resetEnd(uint64_t size) {
    fileEnd = static_cast<uint32_t>((size + kNodeSize - 1) / kNodeSize * kNodeSize);
  }
  uint32_t allocate() {
    uint32_t off = fileEnd;
    if (off > 0xFFFFFFFFu - 2 * kNodeSize) throw TableError(name() + ": the index file is full");
    fileEnd += kNodeSize;
    return off;
  }
  void afterChange();
  void flushAll();
  void trimAll();
};

namespace {

// ---------------------------------------------------------------------------
// A tag of the file.

class Tag final : public CdxTag {
 public:
  Tag(CdxFile::Impl* owner, TagInfo info, KeyExpression expr, uint32_t header)
      : owner_(owner),
        info_(std::move(info)),
        expr_(std::move(expr)),
        tree_(owner, "tag " + info_.name, header, info_.keyLength, info_.keyType,
              info_.descending, info_.unique) {}

  CdxTree& tree() { return tree_; }

  TagInfo info() const override { return info_; }
  const KeyExpression& key() const override { return expr_; }
  int keyLength() const override { return info_.keyLength; }
  std::optional<std::string> keyFor(std::string_view record) const override {
    return encodeKey(expr_.evaluate(record), info_.keyLength);
  }

  void insert(const std::string& key, uint32_t recno) override {
    owner_->trimAll();
    tree_.insert(key, recno);
    owner_->afterChange();
  }
  void remove(const std::string& key, uint32_t recno) override {
    owner_->trimAll();
    if (!tree_.remove(key, recno) && !info_.unique) {
      owner_->afterChange();
      tree_.damaged("holds no entry for record " + std::to_string(recno) +
                    " (the index does not match the table; packing the table rebuilds it)");
    }
    owner_->afterChange();
  }
  void rebuild(std::vector<IndexEntry> entries) override {
    owner_->trimAll();
    tree_.rebuild(std::move(entries));
    owner_->afterChange();
  }
  uint64_t entryHash(std::string_view key, uint32_t recno) const override {
    // FNV-1a over the padded key, then the record number, finished by a mixer.
    uint64_t h = 0xCBF29CE484222325ull;
    const size_t kl = static_cast<size_t>(info_.keyLength);
    for (size_t i = 0; i < kl; ++i) {
      h = (h ^ static_cast<uint8_t>(i < key.size() ? key[i] : tree_.fill())) * 0x100000001B3ull;
    }
    h ^= uint64_t{recno} * 0x9E3779B97F4A7C15ull;
    h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
    return h ^ (h >> 31);
  }
  bool fillFrom(CdxTag& from, const std::function<uint32_t(uint32_t)>& renumber, uint64_t count,
                uint64_t hash) override {
    owner_->trimAll();
    tree_.buildBegin();
    uint64_t seen = 0, sum = 0;
    bool inOrder = true;
    for (auto it = from.first(); it->valid() && inOrder; it->next()) {
      const IndexEntry& e = it->entry();
      const uint32_t recno = renumber(e.recno);
      if (recno == 0) continue;
      ++seen;
      sum += entryHash(e.key, recno);
      inOrder = tree_.buildAdd(e.key, recno);
    }
    tree_.buildFinish();
    owner_->afterChange();
    return inOrder && seen == count && sum == hash;
  }

  // Keeps the leaf it stands in, so that a step within it costs no lookup of
  // the node; the leaf is looked up again once the tag changed or the cache
  // dropped nodes.
  class Iter final : public Iterator {
   public:
    Iter(Tag& tag, Pos p) : tag_(tag), pos_(p) {
      version_ = tag_.tree_.version();
      if (pos_.valid()) enter();
    }
    bool valid() const override { return pos_.valid(); }
    const IndexEntry& entry() const override { return cur_; }
    void next() override { move(true); }
    void prior() override { move(false); }

   private:
    // Takes the entry at pos_ and its leaf.
    void enter() {
      CdxTree& t = tag_.tree_;
      leaf_ = &t.node(pos_.leaf);
      evictions_ = t.evictions();
      t.loadFrom(*leaf_, pos_.idx, cur_);
    }

    void move(bool forward) {
      if (!pos_.valid()) return;
      CdxTree& t = tag_.tree_;
      // A step within the leaf loads no node, so the cache needs no trim.
      if (version_ == t.version() && evictions_ == t.evictions()) {
        const int idx = pos_.idx + (forward ? 1 : -1);
        if (idx >= 0 && idx < leaf_->count()) {
          pos_.idx = idx;
          t.loadFrom(*leaf_, idx, cur_);
          return;
        }
      }
      tag_.owner_->trimAll();
      if (version_ != t.version()) {
        // The tag changed under us: find our entry again (or the place it had).
        Pos p = t.lowerBound(cur_.key, cur_.recno, nullptr);
        version_ = t.version();
        if (!p.valid()) {
          pos_ = forward ? Pos{} : t.lastPos();
          if (pos_.valid()) enter();
          return;
        }
        IndexEntry at;
        t.load(p, at);
        const bool ours = at.recno == cur_.recno && at.key == cur_.key;
        pos_ = p;
        enter();
        // Forward, the entry after ours is the next one; back, step from it.
        if (!ours && forward) return;
      }
      pos_ = t.advance(pos_, cur_, forward);
      if (pos_.valid()) enter();
    }

    Tag& tag_;
    Pos pos_;
    IndexEntry cur_;
    uint64_t version_ = 0;
    Node* leaf_ = nullptr;     // pos_'s node, while evictions_ is the tree's
    uint64_t evictions_ = 0;
  };

  std::unique_ptr<Iterator> first() override {
    owner_->trimAll();
    return std::make_unique<Iter>(*this, tree_.firstPos());
  }
  std::unique_ptr<Iterator> last() override {
    owner_->trimAll();
    return std::make_unique<Iter>(*this, tree_.lastPos());
  }
  std::unique_ptr<Iterator> seek(std::string_view key) override {
    owner_->trimAll();
    return std::make_unique<Iter>(*this, tree_.seekPrefix(key));
  }
  std::unique_ptr<Iterator> find(std::string_view key, uint32_t recno) override {
    owner_->trimAll();
    std::string k(key);
    k.resize(static_cast<size_t>(info_.keyLength), tree_.fill());
    Pos p = tree_.lowerBound(k, recno, nullptr);
    if (p.valid()) {
      IndexEntry e;
      tree_.load(p, e);
      if (e.recno != recno || e.key != k) p = Pos{};
    }
    return std::make_unique<Iter>(*this, p);
  }
  uint64_t countPrefix(std::string_view prefix) override {
    owner_->trimAll();
    return tree_.countPrefix(prefix);
  }
  std::vector<std::string> checkStructure() override {
    owner_->trimAll();
    return tree_.check();
  }

 private:
  friend class Iter;
  CdxFile::Impl* owner_;
  TagInfo info_;
  KeyExpression expr_;
  CdxTree tree_;
};

Tag& asTag(CdxTag& t) { return static_cast<Tag&>(t); }

}  // namespace

void CdxFile::Impl::afterChange() {
  if (changeDepth == 0) flushAll();
}

void CdxFile::Impl::flushAll() {
  for (auto& t : tags) asTag(*t).tree().flush();
  if (directory) directory->flush();
}

void CdxFile::Impl::trimAll() {
  for (auto& t : tags) asTag(*t).tree().trim();
}

// ---------------------------------------------------------------------------
// Nodes: reading, packing, the cache.

void CdxTree::readHeader() {
  uint8_t h[16];
  if (owner_->file.read(header_, h, sizeof h) != sizeof h) damaged("the header at " + hex(header_) + " is cut off");
  takeHeader(h);
}

void CdxTree::takeHeader(const uint8_t* h) {
  root_ = rd32(h);
  free_ = rd32(h + 4);
  if (free_ == 0) free_ = kNone;
  checkOffset(root_, "root node");
}

std::string CdxTree::label() const { return owner_->name() + ": " + what_; }

void CdxTree::checkOffset(uint32_t off, const char* what) const {
  if (off == kNone || off % kNodeSize != 0 || off < kHeaderSize ||
      static_cast<uint64_t>(off) + kNodeSize > owner_->fileEnd) {
    damaged(std::string(what) + " offset " + hex(off) + " is not a node of the file");
  }
}

Node& CdxTree::node(uint32_t off) {
  auto it = cache_.find(off);
  if (it != cache_.end()) {
    it->second->lastUse = ++clock_;
    return *it->second;
  }
  checkOffset(off, "node");
  uint8_t buf[kNodeSize];
  if (owner_->read(off, buf, kNodeSize) != kNodeSize) damaged("the node at " + hex(off) + " is cut off");
  auto n = takeNode();
  n->offset = off;
  decode(buf, *n);
  n->onDisk = true;
  n->lastUse = ++clock_;
  Node& ref = *n;
  cache_.emplace(off, std::move(n));
  return ref;
}

Node& CdxTree::newNode(bool leaf) {
  uint32_t off = kNone;
  if (free_ != kNone) {
    if (isFree(free_)) {
      off = free_;
      free_ = nextFree(off);
    } else {
      free_ = kNone;  // a list that leads into used nodes is dropped, not followed
    }
    headerDirty_ = true;
  }
  if (off == kNone) off = owner_->allocate();
  auto n = std::make_unique<Node>();
  n->offset = off;
  n->leaf = leaf;
  touch(*n);
  n->lastUse = ++clock_;
  Node& ref = *n;
  cache_[off] = std::move(n);
  return ref;
}

// Whether a node on the free list really is a freed node: one this session
// freed, or on disk an empty interior node (what a freed node is written as).
bool CdxTree::isFree(uint32_t off) {
  if (off % kNodeSize != 0 || off < kHeaderSize || static_cast<uint64_t>(off) + kNodeSize > owner_->fileEnd) {
    return false;
  }
  auto it = cache_.find(off);
  if (it != cache_.end()) {
    const Node& n = *it->second;  // freed here (0xFFFF), or written as free (0) since
    return (n.attributes == 0xFFFF || n.attributes == 0) && !n.leaf && n.recs.empty();
  }
  uint8_t h[4];
  return owner_->file.read(off, h, sizeof h) == sizeof h && rd16(h) == 0 && rd16(h + 2) == 0;
}

uint32_t CdxTree::nextFree(uint32_t off) {
  uint32_t next;
  auto it = cache_.find(off);
  if (it != cache_.end()) {
    next = it->second->left;
  } else {
    uint8_t h[12];
    if (owner_->file.read(off, h, sizeof h) != sizeof h) damaged("the free node at " + hex(off) + " is cut off");
    next = rd32(h + 4);
  }
  return next == 0 ? kNone : next;
}

// A freed node is kept as an empty node whose left link chains the free list.
void CdxTree::freeNode(Node& n) {
  n.keys.clear();
  n.recs.clear();
  n.kids.clear();
  n.leaf = false;
  n.attributes = 0xFFFF;  // marks it free in memory
  n.left = free_;
  n.right = kNone;
  touch(n);
  n.onDisk = false;
  free_ = n.offset;
  headerDirty_ = true;
}

void CdxTree::trim() {
  if (cache_.size() <= trimAt_) return;
  std::vector<std::pair<uint64_t, uint32_t>> clean;
  for (const auto& [off, n] : cache_) {
    if (!n->dirty) clean.emplace_back(n->lastUse, off);
  }
  size_t excess = cache_.size() - kCacheLimit * 3 / 4;
  if (clean.size() > excess) {
    std::nth_element(clean.begin(), clean.begin() + static_cast<long>(excess), clean.end());
    clean.resize(excess);
  }
  for (const auto& [use, off] : clean) cache_.erase(off);
  if (!clean.empty()) ++evictions_;
  // Modified nodes stay until the change commits; look again only once the
  // cache has grown well past them.
  trimAt_ = std::max(kCacheLimit, cache_.size() * 2);
}

void CdxTree::flush() {
  std::sort(dirtyList_.begin(), dirtyList_.end());
  dirtyList_.erase(std::unique(dirtyList_.begin(), dirtyList_.end()), dirtyList_.end());
  std::vector<Node*> dirty;
  for (uint32_t off : dirtyList_) {
    auto it = cache_.find(off);
    if (it != cache_.end() && it->second->dirty) dirty.push_back(it->second.get());
  }
  dirtyList_.clear();
  trimAt_ = kCacheLimit;
  uint8_t buf[kNodeSize];
  // Nodes first, then the header that points to them.
  for (Node* n : dirty) {
    encode(*n, buf);
    owner_->file.write(n->offset, buf, kNodeSize);
    n->dirty = false;
    n->attributes = rd16(buf);
    n->freeField = rd16(buf + 12);
    n->freeFound = n->freeField;
    n->storedKnown = n->leaf;
    if (n->leaf) n->stored = kLeafArea - n->freeField - static_cast<size_t>(n->count()) * buf[23];
  }
  if (headerDirty_) {
    uint8_t h[8];
    wr32(h, root_);
    wr32(h + 4, free_ == kNone ? 0 : free_);
    owner_->file.write(header_, h, sizeof h);
    headerDirty_ = false;
  }
}

Packing CdxTree::packing(const Node& n) const {
  Packing p;
  p.dupBits = bitsOf(static_cast<uint32_t>(keyLen_));
  uint32_t maxRec = 0;
  for (uint32_t r : n.recs) maxRec = std::max(maxRec, r);
  int need = bitsOf(maxRec) + 2 * p.dupBits;
  p.bytes = std::max(3, (need + 7) / 8);
  p.recBits = std::min(32, p.bytes * 8 - 2 * p.dupBits);
  return p;
}

size_t CdxTree::leafUsed(const Node& n) const {
  const size_t kl = static_cast<size_t>(keyLen_);
  size_t stored = 0;
  const char* prev = nullptr;
  for (int i = 0; i < n.count(); ++i) {
    const char* k = n.keys.data() + static_cast<size_t>(i) * kl;
    auto [dup, trail] = counts(k, prev);
    stored += kl - dup - trail;
    prev = k;
  }
  return stored + static_cast<size_t>(n.count()) * static_cast<size_t>(packing(n).bytes);
}

size_t CdxTree::usedAfterInsert(const Node& n, int pos) const {
  const size_t kl = static_cast<size_t>(keyLen_);
  auto keptOf = [&](int i, int prev) {
    auto [dup, trail] = counts(n.keys.data() + static_cast<size_t>(i) * kl,
                               prev >= 0 ? n.keys.data() + static_cast<size_t>(prev) * kl : nullptr);
    return kl - dup - trail;
  };
  size_t stored = n.stored + keptOf(pos, pos - 1);
  if (pos + 1 < n.count()) stored = stored - keptOf(pos + 1, pos - 1) + keptOf(pos + 1, pos);
  return stored + static_cast<size_t>(n.count()) * static_cast<size_t>(packing(n).bytes);
}

void CdxTree::encode(const Node& n, uint8_t* out) const {
  std::memset(out, 0, kNodeSize);
  if (n.attributes == 0xFFFF && !n.leaf && n.recs.empty()) {  // a free node
    wr32(out + 4, n.left);
    wr32(out + 8, kNone);
    return;
  }
  uint16_t attr = static_cast<uint16_t>((n.leaf ? 2 : 0) | (n.offset == root_ ? 1 : 0));
  wr16(out, attr);
  wr16(out + 2, static_cast<uint32_t>(n.count()));
  wr32(out + 4, n.left);
  wr32(out + 8, n.right);
  const size_t kl = static_cast<size_t>(keyLen_);
  if (!n.leaf) {
    uint8_t* p = out + 12;
    for (int i = 0; i < n.count(); ++i) {
      std::memcpy(p, n.keys.data() + static_cast<size_t>(i) * kl, kl);
      wr32be(p + kl, n.recs[static_cast<size_t>(i)]);
      wr32be(p + kl + 4, n.kids[static_cast<size_t>(i)]);
      p += kl + 8;
    }
    return;
  }
  Packing pk = packing(n);
  uint32_t recMask = pk.recBits >= 32 ? 0xFFFFFFFFu : ((1u << pk.recBits) - 1);
  uint32_t cntMask = (1u << pk.dupBits) - 1;
  wr32(out + 14, recMask);
  out[18] = static_cast<uint8_t>(cntMask);
  out[19] = static_cast<uint8_t>(cntMask);
  out[20] = static_cast<uint8_t>(pk.recBits);
  out[21] = static_cast<uint8_t>(pk.dupBits);
  out[22] = static_cast<uint8_t>(pk.dupBits);
  out[23] = static_cast<uint8_t>(pk.bytes);
  size_t end = kNodeSize;
  uint8_t* entry = out + 24;
  const char* prev = nullptr;
  for (int i = 0; i < n.count(); ++i) {
    const char* k = n.keys.data() + static_cast<size_t>(i) * kl;
    auto [dup, trail] = counts(k, prev);
    size_t stored = kl - dup - trail;
    end -= stored;
    std::memcpy(out + end, k + dup, stored);
    uint64_t v = static_cast<uint64_t>(n.recs[static_cast<size_t>(i)]) |
                 (static_cast<uint64_t>(dup) << pk.recBits) |
                 (static_cast<uint64_t>(trail) << (pk.recBits + pk.dupBits));
    for (int b = 0; b < pk.bytes; ++b) entry[b] = static_cast<uint8_t>(v >> (8 * b));
    entry += pk.bytes;
    prev = k;
  }
  wr16(out + 12, static_cast<uint32_t>(end - static_cast<size_t>(entry - out)));
}

void CdxTree::decode(const uint8_t* buf, Node& n) const {
  // The words of a message, made only when there is one to give.
  const auto at = [&n] { return "the node at " + hex(n.offset); };
  n.attributes = rd16(buf);
  int count = rd16(buf + 2);
  n.left = rd32(buf + 4);
  n.right = rd32(buf + 8);
  if (n.attributes > 3) damaged(at() + " has unknown attributes " + hex(n.attributes));
  n.leaf = (n.attributes & 2) != 0;
  const size_t kl = static_cast<size_t>(keyLen_);
  n.recs.resize(static_cast<size_t>(count));
  if (!n.leaf) {
    if (static_cast<size_t>(count) * (kl + 8) > kInteriorArea) damaged(at() + " claims " + std::to_string(count) + " keys");
    n.keys.resize(static_cast<size_t>(count) * kl);
    n.kids.resize(static_cast<size_t>(count));
    const uint8_t* p = buf + 12;
    for (int i = 0; i < count; ++i) {
      std::memcpy(n.keys.data() + static_cast<size_t>(i) * kl, p, kl);
      n.recs[static_cast<size_t>(i)] = rd32be(p + kl);
      n.kids[static_cast<size_t>(i)] = rd32be(p + kl + 4);
      p += kl + 8;
    }
    checkOrder(n);
    return;
  }
  n.freeField = rd16(buf + 12);
  uint32_t recMask = rd32(buf + 14);
  uint32_t dupMask = buf[18], trailMask = buf[19];
  int recBits = buf[20], dupBits = buf[21], trailBits = buf[22], bytes = buf[23];
  if (bytes < 1 || bytes > 8 || recBits > 32 || recBits + dupBits + trailBits > bytes * 8) {
    damaged(at() + " has an impossible entry packing");
  }
  size_t table = static_cast<size_t>(count) * static_cast<size_t>(bytes);
  if (table > kLeafArea) damaged(at() + " claims " + std::to_string(count) + " keys");
  // Every key starts as filler, so that an entry's trailing filler needs no
  // writing of its own.
  n.keys.assign(static_cast<size_t>(count) * kl, fill_);
  size_t end = kNodeSize;
  size_t floor = 24 + table;
  const uint64_t entryMask = bytes == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * bytes)) - 1;
  for (int i = 0; i < count; ++i) {
    uint64_t v = 0;
    const size_t from = 24 + static_cast<size_t>(i) * static_cast<size_t>(bytes);
    if constexpr (std::endian::native == std::endian::little) {
      if (from + 8 <= kNodeSize) {
        std::memcpy(&v, buf + from, 8);
        v &= entryMask;
      } else {
        for (int b = 0; b < bytes; ++b) v |= static_cast<uint64_t>(buf[from + b]) << (8 * b);
      }
    } else {
      for (int b = 0; b < bytes; ++b) v |= static_cast<uint64_t>(buf[from + b]) << (8 * b);
    }
    uint32_t rec = static_cast<uint32_t>(v & recMask);
    size_t dup = static_cast<size_t>((v >> recBits) & dupMask);
    size_t trail = static_cast<size_t>((v >> (recBits + dupBits)) & trailMask);
    if (dup + trail > kl || (i == 0 && dup != 0)) damaged(at() + ": entry " + std::to_string(i + 1) + " does not decode");
    size_t stored = kl - dup - trail;
    if (end < floor + stored) damaged(at() + ": its keys overrun the entry table");
    end -= stored;
    char* k = n.keys.data() + static_cast<size_t>(i) * kl;
    copyShort(k, k - kl, dup);
    copyShort(k + dup, reinterpret_cast<const char*>(buf) + end, stored);
    n.recs[static_cast<size_t>(i)] = rec;
    // In order after the key before it (as checkOrder checks): the two share
    // their first dup bytes, so the byte after those mostly decides.
    if (i > 0 && dup < kl) {
      const char* prev = k - kl;
      const auto before = static_cast<unsigned char>(prev[dup]), here = static_cast<unsigned char>(k[dup]);
      const bool wrong = before == here ? cmpKey(std::string_view(prev, kl), std::string_view(k, kl)) > 0
                                        : (before > here) != descending_;
      if (wrong) damaged(at() + " holds its keys out of order");
    }
  }
  n.freeFound = end - floor;
}

// A node whose keys are out of order would send a search, and the change
// made at its end, to the wrong place.
void CdxTree::checkOrder(const Node& n) const {
  for (int i = 1; i < n.count(); ++i) {
    if (cmpKey(keyAt(n, i - 1), keyAt(n, i)) > 0) damaged("the node at " + hex(n.offset) + " holds its keys out of order");
  }
}

// ---------------------------------------------------------------------------
// Searching.

Node& CdxTree::descendEdge(bool leftmost) {
  Node* n = &node(root_);
  for (int depth = 0; !n->leaf; ++depth) {
    if (depth > kMaxDepth || n->count() == 0) damaged("the tree below " + hex(root_) + " is malformed");
    n = &node(leftmost ? n->kids.front() : n->kids.back());
  }
  return *n;
}

Pos CdxTree::firstPos() {
  Node& n = descendEdge(true);
  if (n.count() > 0) return Pos{n.offset, 0};
  IndexEntry none;
  return n.right == kNone ? Pos{} : advance(Pos{n.offset, -1}, none, true);
}

Pos CdxTree::lastPos() {
  Node& n = descendEdge(false);
  if (n.count() > 0) return Pos{n.offset, n.count() - 1};
  IndexEntry none;
  return n.left == kNone ? Pos{} : advance(Pos{n.offset, 0}, none, false);
}

Pos CdxTree::lowerBound(std::string_view key, uint32_t rec, std::vector<Step>* path) {
  if (path) path->clear();
  Node* n = &node(root_);
  for (int depth = 0;; ++depth) {
    if (depth > kMaxDepth) damaged("the tree below " + hex(root_) + " is too deep (a cycle?)");
    int lo = firstNot(*n, 0, [&](int i) { return cmpEntry(keyAt(*n, i), n->recs[static_cast<size_t>(i)], key, rec) < 0; });
    if (n->leaf) {
      if (path) path->push_back(Step{n, lo});
      if (lo < n->count()) return Pos{n->offset, lo};
      if (path || n->right == kNone) return path ? Pos{n->offset, lo} : Pos{};
      IndexEntry none;
      return advance(Pos{n->offset, lo - 1}, none, true);
    }
    if (n->count() == 0) damaged("the interior node at " + hex(n->offset) + " is empty");
    if (lo == n->count()) lo = n->count() - 1;
    if (path) path->push_back(Step{n, lo});
    n = &node(n->kids[static_cast<size_t>(lo)]);
  }
}

Pos CdxTree::seekPrefix(std::string_view prefix) {
  Node* n = &node(root_);
  for (int depth = 0;; ++depth) {
    if (depth > kMaxDepth) damaged("the tree below " + hex(root_) + " is too deep (a cycle?)");
    int lo = firstNot(*n, 0, [&](int i) { return cmpPrefix(keyAt(*n, i), prefix) < 0; });
    if (n->leaf) {
      if (lo < n->count()) return Pos{n->offset, lo};
      if (n->right == kNone) return Pos{};
      IndexEntry none;
      Pos p = advance(Pos{n->offset, n->count() - 1}, none, true);
      return p;
    }
    if (n->count() == 0) damaged("the interior node at " + hex(n->offset) + " is empty");
    if (lo == n->count()) return Pos{};
    n = &node(n->kids[static_cast<size_t>(lo)]);
  }
}

// The next or previous entry; crossing to a sibling leaf checks that the
// order goes on, so that damaged links can never make a walk go round.
Pos CdxTree::advance(Pos p, const IndexEntry& cur, bool forward) {
  Node* n = &node(p.leaf);
  int idx = p.idx + (forward ? 1 : -1);
  if (idx >= 0 && idx < n->count()) return Pos{n->offset, idx};
  const size_t bound = owner_->fileEnd / kNodeSize + 1;
  for (size_t steps = 0;; ++steps) {
    uint32_t next = forward ? n->right : n->left;
    if (next == kNone) return Pos{};
    if (steps > bound) damaged("the sibling links from " + hex(p.leaf) + " go round");
    uint32_t from = n->offset;
    n = &node(next);
    if (!n->leaf || (forward ? n->left : n->right) != from) {
      damaged("the sibling links of the nodes at " + hex(from) + " and " + hex(next) + " do not agree");
    }
    if (n->count() == 0) continue;
    int at = forward ? 0 : n->count() - 1;
    if (!cur.key.empty()) {
      int c = cmpEntry(keyAt(*n, at), n->recs[static_cast<size_t>(at)], cur.key, cur.recno);
      if (forward ? c <= 0 : c >= 0) damaged("the keys of the nodes at " + hex(from) + " and " + hex(next) + " are out of order");
    }
    return Pos{n->offset, at};
  }
}

uint64_t CdxTree::countPrefix(std::string_view prefix) {
  Pos p = seekPrefix(prefix);
  uint64_t count = 0;
  IndexEntry cur;
  while (p.valid()) {
    Node& n = node(p.leaf);
    if (cmpPrefix(keyAt(n, p.idx), prefix) != 0) break;
    if (cmpPrefix(keyAt(n, n.count() - 1), prefix) == 0) {
      count += static_cast<uint64_t>(n.count() - p.idx);
      cur.key.assign(keyAt(n, n.count() - 1));
      cur.recno = n.recs.back();
      p = advance(Pos{n.offset, n.count() - 1}, cur, true);
      continue;
    }
    int lo = firstNot(n, p.idx, [&](int i) { return cmpPrefix(keyAt(n, i), prefix) <= 0; });
    count += static_cast<uint64_t>(lo - p.idx);
    break;
  }
  return count;
}

// ---------------------------------------------------------------------------
// Changes.

void CdxTree::fixKeysUp(std::vector<Step>& path, size_t level) {
  for (size_t l = level; l > 0; --l) {
    Node& parent = *path[l - 1].node;
    int idx = path[l - 1].idx;
    Node& child = *path[l].node;
    if (child.count() == 0) return;
    setParentKey(parent, idx, child);
    if (idx != parent.count() - 1) return;
  }
}

void CdxTree::insert(std::string key, uint32_t rec) {
  key = keyOf(std::move(key));
  if (unique_) {
    Pos p = seekPrefix(key);
    if (p.valid() && cmpKey(keyAt(node(p.leaf), p.idx), key) == 0) return;
  }
  std::vector<Step> path;
  lowerBound(key, rec, &path);
  Node& leaf = *path.back().node;
  int pos = path.back().idx;
  if (pos < leaf.count() && leaf.recs[static_cast<size_t>(pos)] == rec && keyAt(leaf, pos) == key) return;
  const bool storedKnown = leaf.leaf && !leaf.dirty && leaf.storedKnown;
  leaf.keys.insert(static_cast<size_t>(pos) * keyLen_, key);
  leaf.recs.insert(leaf.recs.begin() + pos, rec);
  touch(leaf);
  ++version_;
  if (pos == leaf.count() - 1) fixKeysUp(path, path.size() - 1);
  // A leaf as last written needs only the new key and its neighbours
  // repacked to know whether it still fits.
  const bool fitsNow = storedKnown ? usedAfterInsert(leaf, pos) <= kLeafArea : fits(leaf);
  if (!fitsNow) split(path, path.size() - 1);
}

void CdxTree::split(std::vector<Step>& path, size_t level) {
  Node& n = *path[level].node;
  const size_t kl = static_cast<size_t>(keyLen_);
  int total = n.count();
  // Cut where both halves fit, as near the middle as possible.
  int cut = total / 2;
  if (n.leaf) {
    Node a, b;
    a.leaf = b.leaf = true;
    auto both = [&](int m) {
      a.keys.assign(n.keys, 0, static_cast<size_t>(m) * kl);
      a.recs.assign(n.recs.begin(), n.recs.begin() + m);
      b.keys.assign(n.keys, static_cast<size_t>(m) * kl, std::string::npos);
      b.recs.assign(n.recs.begin() + m, n.recs.end());
      return fits(a) && fits(b);
    };
    bool found = false;
    for (int d = 0; d < total && !found; ++d) {
      for (int m : {total / 2 - d, total / 2 + d}) {
        if (m >= 1 && m < total && both(m)) {
          cut = m;
          found = true;
          break;
        }
      }
    }
    if (!found) damaged("a leaf cannot be split");
  }
  Node& r = newNode(n.leaf);
  r.keys.assign(n.keys, static_cast<size_t>(cut) * kl, std::string::npos);
  r.recs.assign(n.recs.begin() + cut, n.recs.end());
  if (!n.leaf) r.kids.assign(n.kids.begin() + cut, n.kids.end());
  n.keys.resize(static_cast<size_t>(cut) * kl);
  n.recs.resize(static_cast<size_t>(cut));
  if (!n.leaf) n.kids.resize(static_cast<size_t>(cut));
  r.left = n.offset;
  r.right = n.right;
  if (n.right != kNone) {
    Node& after = node(n.right);
    after.left = r.offset;
    touch(after);
  }
  n.right = r.offset;
  touch(n);
  if (level == 0) {
    Node& top = newNode(false);
    top.keys.append(keyAt(n, n.count() - 1));
    top.recs.push_back(n.recs.back());
    top.kids.push_back(n.offset);
    top.keys.append(keyAt(r, r.count() - 1));
    top.recs.push_back(r.recs.back());
    top.kids.push_back(r.offset);
    root_ = top.offset;
    headerDirty_ = true;
    return;
  }
  Node& parent = *path[level - 1].node;
  int idx = path[level - 1].idx;
  // The parent's entry for n keeps its key for r (r ends where n ended).
  parent.keys.insert(static_cast<size_t>(idx + 1) * kl, keyAt(r, r.count() - 1));
  parent.recs.insert(parent.recs.begin() + idx + 1, r.recs.back());
  parent.kids.insert(parent.kids.begin() + idx + 1, r.offset);
  setParentKey(parent, idx, n);
  if (!fits(parent) || parent.count() > interiorMax()) split(path, level - 1);
}

bool CdxTree::remove(std::string key, uint32_t rec) {
  key = keyOf(std::move(key));
  std::vector<Step> path;
  lowerBound(key, rec, &path);
  Node& leaf = *path.back().node;
  int pos = path.back().idx;
  if (pos >= leaf.count() || leaf.recs[static_cast<size_t>(pos)] != rec || keyAt(leaf, pos) != key) return false;
  leaf.keys.erase(static_cast<size_t>(pos) * keyLen_, static_cast<size_t>(keyLen_));
  leaf.recs.erase(leaf.recs.begin() + pos);
  touch(leaf);
  ++version_;
  afterRemove(path, path.size() - 1);
  return true;
}

void CdxTree::unlink(Node& n) {
  if (n.left != kNone) {
    Node& l = node(n.left);
    l.right = n.right;
    touch(l);
  }
  if (n.right != kNone) {
    Node& r = node(n.right);
    r.left = n.left;
    touch(r);
  }
}

// After entries left the node at path[level]: keep the parent's key right,
// free an emptied node, merge a thin node with a neighbour, shorten the tree
// when the root keeps a single child.
void CdxTree::afterRemove(std::vector<Step>& path, size_t level) {
  Node& n = *path[level].node;
  if (level == 0) {
    Node* r = &n;
    for (int depth = 0; !r->leaf && r->count() == 1 && depth < kMaxDepth; ++depth) {
      Node& child = node(r->kids.front());
      root_ = child.offset;
      touch(child);  // its root mark changes
      headerDirty_ = true;
      freeNode(*r);
      r = &child;
    }
    if (!r->leaf && r->count() == 0) {
      r->leaf = true;
      r->kids.clear();
      touch(*r);
    }
    path.clear();
    return;
  }
  Node& parent = *path[level - 1].node;
  int idx = path[level - 1].idx;
  if (n.count() == 0) {
    unlink(n);
    freeNode(n);
    const size_t kl = static_cast<size_t>(keyLen_);
    parent.keys.erase(static_cast<size_t>(idx) * kl, kl);
    parent.recs.erase(parent.recs.begin() + idx);
    parent.kids.erase(parent.kids.begin() + idx);
    touch(parent);
    if (idx == parent.count() && parent.count() > 0) {
      path[level - 1].idx = idx - 1;
      path.resize(level);
      if (level - 1 > 0) fixKeysUp(path, level - 1);
    }
    path.resize(level);
    afterRemove(path, level - 1);
    return;
  }
  if (parent.recs[static_cast<size_t>(idx)] != n.recs.back() || keyAt(parent, idx) != keyAt(n, n.count() - 1)) {
    fixKeysUp(path, level);
  }
  if (tryMerge(path, level)) {
    path.resize(level);
    afterRemove(path, level - 1);
  }
}

bool CdxTree::tryMerge(std::vector<Step>& path, size_t level) {
  Node& n = *path[level].node;
  Node& parent = *path[level - 1].node;
  int idx = path[level - 1].idx;
  bool thin = n.leaf ? leafUsed(n) < kLeafArea / 4 : n.count() < interiorMax() / 4;
  if (!thin || parent.count() < 2) return false;
  int li = idx + 1 < parent.count() ? idx : idx - 1;  // merge the pair (li, li + 1)
  Node& a = node(parent.kids[static_cast<size_t>(li)]);
  Node& b = node(parent.kids[static_cast<size_t>(li + 1)]);
  if (a.leaf != b.leaf) damaged("the nodes at " + hex(a.offset) + " and " + hex(b.offset) + " differ in kind");
  Node joined;
  joined.leaf = a.leaf;
  joined.keys = a.keys + b.keys;
  joined.recs = a.recs;
  joined.recs.insert(joined.recs.end(), b.recs.begin(), b.recs.end());
  if (!fits(joined) || (!a.leaf && joined.count() > interiorMax())) return false;
  a.keys = std::move(joined.keys);
  a.recs = std::move(joined.recs);
  if (!a.leaf) a.kids.insert(a.kids.end(), b.kids.begin(), b.kids.end());
  touch(a);
  unlink(b);
  freeNode(b);
  const size_t kl = static_cast<size_t>(keyLen_);
  // a now ends where b ended: its entry takes b's key, b's entry goes.
  std::memcpy(parent.keys.data() + static_cast<size_t>(li) * kl, parent.keys.data() + static_cast<size_t>(li + 1) * kl, kl);
  parent.recs[static_cast<size_t>(li)] = parent.recs[static_cast<size_t>(li + 1)];
  parent.keys.erase(static_cast<size_t>(li + 1) * kl, kl);
  parent.recs.erase(parent.recs.begin() + li + 1);
  parent.kids.erase(parent.kids.begin() + li + 1);
  touch(parent);
  path[level - 1].idx = li;
  return true;
}

void CdxTree::collectOld(uint32_t off, int depth, std::vector<uint32_t>& out, std::unordered_set<uint32_t>& seen) {
  if (depth > kMaxDepth || !seen.insert(off).second) return;
  out.push_back(off);
  Node& n = node(off);
  if (n.leaf || n.kids.empty()) return;
  std::vector<uint32_t> kids = n.kids;
  if (node(kids.front()).leaf) {  // a level of leaves: their offsets are all we need
    for (uint32_t k : kids) {
      if (seen.insert(k).second) out.push_back(k);
    }
    return;
  }
  for (uint32_t k : kids) collectOld(k, depth + 1, out, seen);
}

void CdxTree::rebuild(std::vector<IndexEntry> entries) {
  const size_t kl = static_cast<size_t>(keyLen_);
  for (auto& e : entries) e.key = keyOf(std::move(e.key));
  std::sort(entries.begin(), entries.end(), [this](const IndexEntry& a, const IndexEntry& b) {
    return cmpEntry(a.key, a.recno, b.key, b.recno) < 0;
  });
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [this](const IndexEntry& a, const IndexEntry& b) {
                              return cmpKey(a.key, b.key) == 0 && (unique_ || a.recno == b.recno);
                            }),
                entries.end());

  // The old tree's nodes and free list are used again, in file order.
  std::vector<uint32_t> reuse;
  std::unordered_set<uint32_t> seen;
  try {
    collectOld(root_, 0, reuse, seen);
    for (uint32_t f = free_; f != kNone && reuse.size() < owner_->fileEnd / kNodeSize;) {
      checkOffset(f, "free node");
      if (!seen.insert(f).second) break;
      reuse.push_back(f);
      f = nextFree(f);
    }
  } catch (const TableError&) {
    // A damaged old tree is simply left behind.
  }
  std::sort(reuse.begin(), reuse.end());
  cache_.clear();
  dirtyList_.clear();
  ++version_;
  ++evictions_;
  free_ = kNone;
  headerDirty_ = true;
  size_t nextReuse = 0;
  auto place = [&](bool leaf) -> Node& {
    uint32_t off = nextReuse < reuse.size() ? reuse[nextReuse++] : owner_->allocate();
    auto n = std::make_unique<Node>();
    n->offset = off;
    n->leaf = leaf;
    touch(*n);
    Node& ref = *n;
    cache_[off] = std::move(n);
    return ref;
  };

  // Leaves, filled left to right.
  std::vector<Node*> level;
  const int dupBits = bitsOf(static_cast<uint32_t>(keyLen_));
  size_t i = 0;
  do {
    Node& leaf = place(true);
    size_t stored = 0;
    uint32_t maxRec = 0;
    const char* prev = nullptr;
    while (i < entries.size()) {
      const char* k = entries[i].key.data();
      auto [dup, trail] = counts(k, prev);
      uint32_t mr = std::max(maxRec, entries[i].recno);
      int bytes = std::max(3, (bitsOf(mr) + 2 * dupBits + 7) / 8);
      size_t used = stored + kl - dup - trail + static_cast<size_t>(leaf.count() + 1) * static_cast<size_t>(bytes);
      if (used > kLeafArea) break;
      stored += kl - dup - trail;
      maxRec = mr;
      leaf.keys.append(entries[i].key);
      leaf.recs.push_back(entries[i].recno);
      prev = k;
      ++i;
    }
    if (!level.empty()) {
      level.back()->right = leaf.offset;
      leaf.left = level.back()->offset;
    }
    level.push_back(&leaf);
  } while (i < entries.size());

  // Interior levels, children shared out evenly.
  const size_t maxKids = static_cast<size_t>(interiorMax());
  while (level.size() > 1) {
    size_t parents = (level.size() + maxKids - 1) / maxKids;
    std::vector<Node*> up;
    size_t k = 0;
    for (size_t p = 0; p < parents; ++p) {
      size_t take = (level.size() - k) / (parents - p);
      Node& in = place(false);
      for (size_t j = 0; j < take; ++j, ++k) {
        Node& c = *level[k];
        in.keys.append(keyAt(c, c.count() - 1));
        in.recs.push_back(c.recs.back());
        in.kids.push_back(c.offset);
      }
      if (!up.empty()) {
        up.back()->right = in.offset;
        in.left = up.back()->offset;
      }
      up.push_back(&in);
    }
    level = std::move(up);
  }
  root_ = level.front()->offset;
  // Whatever is left of the old nodes goes onto the free list.
  for (size_t r = reuse.size(); r > nextReuse; --r) {
    Node& f = place(false);
    freeNode(f);
  }
}

void CdxTree::buildBegin() {
  Node& r = node(root_);
  if (!r.leaf || r.count() != 0) damaged("is not empty, so it cannot be filled in order");
  buildFirst_ = root_;
  dropCache();
  build_.clear();
  root_ = kNone;
  free_ = kNone;
  headerDirty_ = true;
}

void CdxTree::buildWrite(const Node& n) {
  uint8_t buf[kNodeSize];
  encode(n, buf);
  owner_->file.write(n.offset, buf, kNodeSize);
}

void CdxTree::buildPush(size_t level, std::string_view key, uint32_t rec, uint32_t kid) {
  const size_t kl = static_cast<size_t>(keyLen_);
  auto fresh = [&](uint32_t offset, uint32_t left) {
    build_[level] = BuildLevel{};
    Node& n = build_[level].node;
    n.leaf = level == 0;
    n.offset = offset;
    n.left = left;
  };
  // A leaf's cost of one more entry: the key bytes it keeps, and whether it fits.
  auto leafRoom = [&](const BuildLevel& b) {
    const Node& n = b.node;
    const char* prev = n.count() ? n.keys.data() + n.keys.size() - kl : nullptr;
    auto [dup, trail] = counts(key.data(), prev);
    const size_t stored = kl - dup - trail;
    const uint32_t mr = std::max(b.maxRec, rec);
    const int bytes = std::max(3, (bitsOf(mr) + 2 * bitsOf(static_cast<uint32_t>(keyLen_)) + 7) / 8);
    const bool fits = b.stored + stored + static_cast<size_t>(n.count() + 1) * static_cast<size_t>(bytes) <= kLeafArea;
    return std::pair{stored, fits};
  };
  if (build_.size() <= level) {
    build_.emplace_back();
    uint32_t off = buildFirst_;
    buildFirst_ = kNone;
    fresh(off != kNone ? off : owner_->allocate(), kNone);
  }
  const bool room = build_[level].node.leaf ? leafRoom(build_[level]).second
                                            : build_[level].node.count() < interiorMax();
  if (!room) {
    // The node is full: it goes to the disk and to its parent, and a new one
    // takes its place on this level.
    const uint32_t next = owner_->allocate();
    Node& full = build_[level].node;
    full.right = next;
    const std::string last(keyAt(full, full.count() - 1));
    const uint32_t lastRec = full.recs.back();
    const uint32_t off = full.offset;
    buildWrite(full);
    buildPush(level + 1, last, lastRec, off);
    fresh(next, off);
  }
  BuildLevel& b = build_[level];
  if (b.node.leaf) b.stored += leafRoom(b).first;
  b.node.keys.append(key.data(), kl);
  b.node.recs.push_back(rec);
  if (!b.node.leaf) b.node.kids.push_back(kid);
  b.maxRec = std::max(b.maxRec, rec);
}

bool CdxTree::buildAdd(std::string key, uint32_t rec) {
  key = keyOf(std::move(key));
  if (!build_.empty() && build_[0].node.count() > 0) {
    const Node& n = build_[0].node;
    const int c = cmpKey(keyAt(n, n.count() - 1), key);
    if (c > 0 || (c == 0 && (unique_ || n.recs.back() >= rec))) return false;
  }
  buildPush(0, key, rec, kNone);
  return true;
}

void CdxTree::buildFinish() {
  if (build_.empty()) {  // no entries: the empty root stays
    root_ = buildFirst_;
    buildFirst_ = kNone;
    ++version_;
    return;
  }
  for (size_t level = 0; level < build_.size(); ++level) {
    if (level + 1 == build_.size() && build_[level].node.left == kNone) {
      root_ = build_[level].node.offset;
      buildWrite(build_[level].node);
      break;
    }
    const Node& n = build_[level].node;
    const std::string last(keyAt(n, n.count() - 1));
    const uint32_t lastRec = n.recs.back();
    const uint32_t off = n.offset;
    buildPush(level + 1, last, lastRec, off);
    buildWrite(build_[level].node);
  }
  build_.clear();
  ++version_;
}

std::vector<std::string> CdxTree::check() {
  std::vector<std::string> problems;
  auto problem = [&](const std::string& what) { problems.push_back(label() + ": " + what); };
  try {
    std::unordered_set<uint32_t> seen;
    std::vector<uint32_t> levelNodes{root_};
    bool haveLast = false;
    std::string lastKey;
    uint32_t lastRec = 0;
    for (int depth = 0; !levelNodes.empty(); ++depth) {
      if (depth > kMaxDepth) {
        problem("the tree is deeper than " + std::to_string(kMaxDepth) + " levels");
        break;
      }
      std::vector<uint32_t> below;
      bool leafLevel = false;
      for (size_t i = 0; i < levelNodes.size(); ++i) {
        uint32_t off = levelNodes[i];
        if (!seen.insert(off).second) {
          problem("the node at " + hex(off) + " is reached twice");
          return problems;
        }
        Node& n = node(off);
        const std::string at = "node " + hex(off);
        if (i == 0) leafLevel = n.leaf;
        if (n.leaf != leafLevel) problem(at + ": leaves and interior nodes mixed on one level");
        if (n.onDisk && !n.dirty) {
          bool rootBit = (n.attributes & 1) != 0;
          if (rootBit != (off == root_)) problem(at + ": its root mark is wrong");
          if (n.leaf && n.freeField != n.freeFound) problem(at + ": its free space count is wrong");
        }
        uint32_t wantLeft = i == 0 ? kNone : levelNodes[i - 1];
        uint32_t wantRight = i + 1 == levelNodes.size() ? kNone : levelNodes[i + 1];
        if (n.left != wantLeft) problem(at + ": left sibling " + hex(n.left) + ", expected " + hex(wantLeft));
        if (n.right != wantRight) problem(at + ": right sibling " + hex(n.right) + ", expected " + hex(wantRight));
        if (n.count() == 0 && off != root_) problem(at + ": empty");
        if (!fits(n)) problem(at + ": overfull");
        for (int k = 0; k + 1 < n.count(); ++k) {
          int c = cmpEntry(keyAt(n, k), n.recs[static_cast<size_t>(k)], keyAt(n, k + 1), n.recs[static_cast<size_t>(k + 1)]);
          if (c >= 0) problem(at + ": keys " + std::to_string(k + 1) + " and " + std::to_string(k + 2) + " out of order");
          if (n.leaf && unique_ && cmpKey(keyAt(n, k), keyAt(n, k + 1)) == 0) problem(at + ": a key twice in a unique tag");
        }
        if (n.leaf && n.count() > 0) {
          if (haveLast) {
            int c = cmpEntry(lastKey, lastRec, keyAt(n, 0), n.recs[0]);
            if (c >= 0 || (unique_ && cmpKey(lastKey, keyAt(n, 0)) == 0)) problem(at + ": its first key is not after the previous leaf's last");
          }
          haveLast = true;
          lastKey.assign(keyAt(n, n.count() - 1));
          lastRec = n.recs.back();
        }
        if (!n.leaf) {
          std::vector<uint32_t> kids = n.kids;
          std::string keys = n.keys;
          std::vector<uint32_t> recs = n.recs;
          for (size_t k = 0; k < kids.size(); ++k) {
            Node& c = node(kids[k]);
            std::string_view ik = std::string_view(keys).substr(k * static_cast<size_t>(keyLen_), static_cast<size_t>(keyLen_));
            if (c.count() > 0 && (keyAt(c, c.count() - 1) != ik || c.recs.back() != recs[k])) {
              problem(at + ": entry " + std::to_string(k + 1) + " does not match the last key of node " + hex(kids[k]));
            }
            below.push_back(kids[k]);
          }
        }
      }
      levelNodes = std::move(below);
    }
    // The free list: in the file, off the tree, no repeats.
    for (uint32_t f = free_; f != kNone;) {
      if (f % kNodeSize != 0 || f < kHeaderSize || static_cast<uint64_t>(f) + kNodeSize > owner_->fileEnd) {
        problem("free list entry " + hex(f) + " lies outside the file");
        break;
      }
      if (!seen.insert(f).second) {
        problem("free list entry " + hex(f) + " is in use or listed twice");
        break;
      }
      f = nextFree(f);
    }
  } catch (const TableError& e) {
    problems.push_back(e.what());
  }
  return problems;
}

// ---------------------------------------------------------------------------
// The file.

namespace {

struct HeaderFields {
  uint32_t root = 0;
  int keyLen = 0;
  uint8_t options = 0;
  bool descending = false;
  std::string keyExpr;
  std::string forExpr;
};

HeaderFields parseHeader(const uint8_t* h) {
  HeaderFields f;
  f.root = rd32(h);
  f.keyLen = rd16(h + 12);
  f.options = h[14];
  f.descending = rd16(h + 502) != 0;
  size_t forLen = rd16(h + 506);
  size_t keyPool = rd16(h + 510);
  auto cstr = [&](size_t at, size_t len) {
    std::string s;
    for (size_t i = at; i < kHeaderSize && i < at + len && h[i] != 0; ++i) s.push_back(static_cast<char>(h[i]));
    return s;
  };
  f.keyExpr = cstr(512, std::min<size_t>(keyPool, 512));
  if (forLen > 1 && 512 + keyPool < kHeaderSize) f.forExpr = cstr(512 + keyPool, forLen);
  return f;
}

std::string makeHeader(uint32_t root, int keyLen, uint8_t options, bool descending, const std::string& keyExpr,
                       const std::string& forExpr) {
  std::string h(kHeaderSize, '\0');
  auto* p = reinterpret_cast<uint8_t*>(h.data());
  wr32(p, root);
  wr32(p + 4, 0);
  wr16(p + 12, static_cast<uint32_t>(keyLen));
  p[14] = options;
  p[15] = 1;
  wr16(p + 502, descending ? 1 : 0);
  size_t keyPool = keyExpr.size() + 1;
  size_t forPool = forExpr.size() + 1;
  wr16(p + 504, static_cast<uint32_t>(keyPool + (forExpr.empty() ? 0 : forPool)));
  wr16(p + 506, static_cast<uint32_t>(forPool));
  wr16(p + 510, static_cast<uint32_t>(keyPool));
  std::memcpy(p + 512, keyExpr.data(), keyExpr.size());
  if (!forExpr.empty()) std::memcpy(p + 512 + keyPool, forExpr.data(), forExpr.size());
  return h;
}

// The tag's description from its header; refuses what this engine cannot
// keep right.
TagInfo describe(const std::string& file, const std::string& name, const HeaderFields& h, const std::vector<Field>& fields,
                 uint8_t codePageMark, std::optional<KeyExpression>& expr) {
  const std::string who = file + ": tag " + name + ": ";
  if (!(h.options & kOptCompact)) throw TableError(who + "not a compact index tag");
  if (!h.forExpr.empty() || (h.options & kOptFor)) {
    throw TableError(who + "FOR expression \"" + h.forExpr + "\" is not supported");
  }
  try {
    expr = KeyExpression::compile(h.keyExpr, fields, codePageMark);
  } catch (const TableError& e) {
    throw TableError(who + e.what());
  }
  TagInfo info;
  info.name = name;
  info.keyExpression = h.keyExpr;
  info.descending = h.descending;
  info.unique = (h.options & kOptUnique) != 0;
  info.keyType = expr->resultType();
  info.keyLength = expr->resultLength();
  info.linkField = expr->firstField();
  if (h.keyLen >= 0 && h.keyLen != info.keyLength) {
    throw TableError(who + "key expression \"" + h.keyExpr + "\" gives keys of " + std::to_string(info.keyLength) +
                     " bytes, the tag holds keys of " + std::to_string(h.keyLen));
  }
  return info;
}

}  // namespace

CdxFile::CdxFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CdxFile::~CdxFile() = default;

std::unique_ptr<CdxFile> CdxFile::open(File file, const std::vector<Field>& fields, uint8_t codePageMark) {
  auto impl = std::make_unique<Impl>();
  impl->file = std::move(file);
  impl->fields = fields;
  Impl& im = *impl;
  const std::string name = im.name();
  uint64_t size = im.file.size();
  if (size < kHeaderSize + kNodeSize) throw TableError(name + ": too short to be a compound index");
  if (size > 0xFFFFFFFFull) throw TableError(name + ": too large to be a compound index");
  im.resetEnd(size);
  char opening[kOpeningBytes];
  im.opening = std::string_view(
      opening, im.file.read(0, opening, static_cast<size_t>(std::min<uint64_t>(size, kOpeningBytes))));
  uint8_t h[kHeaderSize];
  if (im.read(0, h, kHeaderSize) != kHeaderSize) throw TableError(name + ": too short to be a compound index");
  HeaderFields dir = parseHeader(h);
  if ((dir.options & (kOptCompact | kOptCompound)) != (kOptCompact | kOptCompound) || dir.keyLen != kTagNameLength) {
    throw TableError(name + ": not a compound index (header options " + hex(dir.options) + ", key length " +
                     std::to_string(dir.keyLen) + ")");
  }
  im.directory = std::make_unique<CdxTree>(&im, "tag directory", 0, kTagNameLength, 'C', false, false);
  im.directory->takeHeader(h);
  std::vector<std::pair<std::string, uint32_t>> entries;
  for (Pos p = im.directory->firstPos(); p.valid();) {
    IndexEntry e;
    im.directory->load(p, e);
    entries.emplace_back(rtrim(e.key), e.recno);
    if (entries.size() > im.fileEnd / kHeaderSize) throw TableError(name + ": the tag directory is damaged");
    p = im.directory->advance(p, e, true);
  }
  for (const auto& [tagName, off] : entries) {
    if (tagName.empty()) throw TableError(name + ": the tag directory holds a nameless tag");
    if (off % kNodeSize != 0 || off < kHeaderSize || static_cast<uint64_t>(off) + kHeaderSize > im.fileEnd) {
      throw TableError(name + ": tag " + tagName + ": its header offset " + hex(off) + " lies outside the file");
    }
    uint8_t th[kHeaderSize];
    if (im.read(off, th, kHeaderSize) != kHeaderSize) im.file.readExact(off, th, kHeaderSize);
    HeaderFields hf = parseHeader(th);
    std::optional<KeyExpression> expr;
    TagInfo info = describe(name, tagName, hf, fields, codePageMark, expr);
    auto tag = std::make_unique<Tag>(&im, info, std::move(*expr), off);
    tag->tree().takeHeader(th);
    im.tags.push_back(std::move(tag));
  }
  im.opening = {};  // from here on the file's bytes may change
  return std::unique_ptr<CdxFile>(new CdxFile(std::move(impl)));
}

std::unique_ptr<CdxFile> CdxFile::create(File file, const std::vector<Field>& fields, const std::vector<TagSpec>& tags,
                                         uint8_t codePageMark) {
  const std::string name = file.name();
  if (file.size() != 0) throw TableError(name + ": already exists");
  if (tags.empty()) throw TableError(name + ": a compound index needs at least one tag");
  // Check every tag before writing anything.
  std::vector<std::string> names;
  std::vector<TagInfo> infos;
  for (const TagSpec& t : tags) {
    std::string upper = upperAscii(t.name);
    bool ok = !upper.empty() && upper.size() <= static_cast<size_t>(kTagNameLength) &&
              (std::isalpha(static_cast<unsigned char>(upper[0])) || upper[0] == '_');
    for (char c : upper) ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
    if (!ok) throw TableError(name + ": tag name \"" + t.name + "\" must be 1 to 10 letters, digits or _");
    if (std::find(names.begin(), names.end(), upper) != names.end()) throw TableError(name + ": tag " + upper + " twice");
    names.push_back(upper);
    HeaderFields hf;
    hf.keyLen = -1;  // follows from the expression
    hf.keyExpr = t.key;
    hf.forExpr = t.forExpr;
    hf.descending = t.descending;
    hf.options = kOptCompact | kOptCompound | (t.unique ? kOptUnique : 0);
    std::optional<KeyExpression> expr;
    infos.push_back(describe(name, upper, hf, fields, codePageMark, expr));
    if (infos.back().keyLength > kMaxKeyLength) throw TableError(name + ": tag " + upper + ": its key is too long");
  }

  auto impl = std::make_unique<Impl>();
  impl->file = std::move(file);
  impl->fields = fields;
  Impl& im = *impl;
  im.fileEnd = kHeaderSize;
  uint32_t dirRoot = im.allocate();
  im.file.write(0, makeHeader(dirRoot, kTagNameLength, kOptCompact | kOptCompound | kOptDirectory, false, "", ""));
  im.directory = std::make_unique<CdxTree>(&im, "tag directory", 0, kTagNameLength, 'C', false, false);
  im.directory->setRootAndFree(dirRoot, kNone);
  {
    Node& r = im.directory->newNodeAt(dirRoot);
    (void)r;
  }
  for (size_t i = 0; i < tags.size(); ++i) {
    uint32_t header = im.allocate();
    im.allocate();
    uint32_t root = im.allocate();
    const TagSpec& t = tags[i];
    uint8_t options = kOptCompact | kOptCompound | (t.unique ? kOptUnique : 0);
    im.file.write(header, makeHeader(root, infos[i].keyLength, options, t.descending, t.key, ""));
    CdxTree tree(&im, "tag " + names[i], header, infos[i].keyLength, infos[i].keyType, t.descending, t.unique);
    tree.setRootAndFree(root, kNone);
    tree.newNodeAt(root);
    tree.flush();
    im.directory->insert(names[i], header);
  }
  im.directory->flush();
  File f = std::move(im.file);
  return open(std::move(f), fields, codePageMark);
}

const std::filesystem::path& CdxFile::path() const { return impl_->file.path(); }

std::vector<CdxTag*> CdxFile::tags() {
  std::vector<CdxTag*> out;
  for (auto& t : impl_->tags) out.push_back(t.get());
  return out;
}

CdxTag* CdxFile::tag(std::string_view name) {
  // Looked up on every move of a cursor: compared in place, without copies.
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  for (auto& t : impl_->tags) {
    const std::string& have = t->info().name;
    if (have.size() == name.size() &&
        std::equal(have.begin(), have.end(), name.begin(), [&](char a, char b) { return upper(a) == upper(b); })) {
      return t.get();
    }
  }
  return nullptr;
}

File& CdxFile::file() { return impl_->file; }

void CdxFile::beginChange() { ++impl_->changeDepth; }

void CdxFile::commitChange() {
  if (impl_->changeDepth > 0) --impl_->changeDepth;
  if (impl_->changeDepth == 0) impl_->flushAll();
}

void CdxFile::invalidate() {
  Impl& im = *impl_;
  im.changeDepth = 0;
  im.resetEnd();
  im.directory->dropCache();
  im.directory->readHeader();
  for (auto& t : im.tags) {
    CdxTree& tree = asTag(*t).tree();
    tree.dropCache();
    tree.readHeader();
  }
}

}  // namespace plotkit::table
