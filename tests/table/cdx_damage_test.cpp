// Node splits and merges at every level, the free list, and damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "cdx_test_util.h"
#include "table/cdx.h"

namespace plotkit::table {
namespace {

using testing::field;
using testing::ScratchDir;

uint32_t le32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
  return v;
}
uint32_t be32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
  return v;
}
void putLe32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}
void putBe32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
}

// Levels of a tag's tree, followed in the file through each first child.
int depthOf(const std::string& file, uint32_t tagHeader, int keyLen) {
  uint32_t node = le32(file, tagHeader);
  for (int depth = 1; depth < 64; ++depth) {
    if (file[node] & 2) return depth;  // leaf
    node = be32(file, node + 12 + static_cast<size_t>(keyLen) + 4);
  }
  return -1;
}

std::string wideKey(int i) {
  std::string k = "KEY" + std::to_string(i * 7919 % 100003);
  k.resize(200, '.');  // no trailing blanks to compress: two keys fill a leaf
  return k;
}

// Keys of 200 bytes leave room for two per node, so a few hundred keys make a
// deep tree in which every insert and delete splits or merges somewhere.
TEST(CdxSplits, EveryLevelSplitsMergesAndReusesFreedNodes) {
  ScratchDir dir;
  std::vector<Field> cols{field("WIDE", 'C', 200, 1)};
  TagSpec tagDef;
  tagDef.name = "Wide";
  tagDef.key = "WIDE";
  std::filesystem::path p = dir / "w.cdx";
  auto cdx = CdxFile::create(File::create(p), cols, {tagDef});
  CdxTag& tag = *cdx->tags().front();
  std::vector<int> order(300);
  for (int i = 0; i < 300; ++i) order[static_cast<size_t>(i)] = i;
  std::mt19937 rng(7);
  std::shuffle(order.begin(), order.end(), rng);

  auto fill = [&] {
    for (size_t n = 0; n < order.size(); ++n) {
      tag.insert(wideKey(order[n]), static_cast<uint32_t>(order[n] + 1));
      auto problems = tag.checkStructure();
      ASSERT_TRUE(problems.empty()) << "after insert " << n << ": " << problems.front();
    }
  };
  ASSERT_NO_FATAL_FAILURE(fill());
  EXPECT_EQ(tag.countPrefix(""), 300u);
  std::string bytes = testing::readAll(p);
  EXPECT_GE(depthOf(bytes, 0x600, 200), 6);
  const auto sizeFull = std::filesystem::file_size(p);

  std::shuffle(order.begin(), order.end(), rng);
  for (size_t n = 0; n < order.size(); ++n) {
    tag.remove(wideKey(order[n]), static_cast<uint32_t>(order[n] + 1));
    auto problems = tag.checkStructure();
    ASSERT_TRUE(problems.empty()) << "after delete " << n << ": " << problems.front();
    if (n == 149) {
      EXPECT_EQ(tag.countPrefix(""), 150u);
    }
  }
  EXPECT_FALSE(tag.first()->valid());
  bytes = testing::readAll(p);
  EXPECT_EQ(depthOf(bytes, 0x600, 200), 1);
  EXPECT_NE(le32(bytes, 0x604), 0u) << "freed nodes are listed";
  EXPECT_THROW(tag.remove(wideKey(1), 2), TableError);  // no such entry

  // The same inserts again take their nodes from the free list.
  std::sort(order.begin(), order.end());
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  ASSERT_NO_FATAL_FAILURE(fill());
  EXPECT_EQ(std::filesystem::file_size(p), sizeFull);

  // A bulk load reuses the tree's nodes too, and leaves a sound tree.
  std::vector<IndexEntry> entries;
  for (int i = 0; i < 300; ++i) entries.push_back({wideKey(i), static_cast<uint32_t>(i + 1)});
  tag.rebuild(entries);
  EXPECT_TRUE(tag.checkStructure().empty());
  EXPECT_EQ(std::filesystem::file_size(p), sizeFull);
  EXPECT_EQ(tag.countPrefix("KEY"), 300u);
}

TEST(CdxRebuild, SortsDropsRepeatsAndKeepsTheFirstRecordOfAUniqueKey) {
  ScratchDir dir;
  std::vector<Field> cols{field("NAME", 'C', 4, 1)};
  TagSpec plain{"Plain", "NAME", "", false, false};
  TagSpec uniq{"Uniq", "NAME", "", false, true};
  TagSpec desc{"Desc", "NAME", "", true, false};
  auto cdx = CdxFile::create(File::create(dir / "r.cdx"), cols, {plain, uniq, desc});
  std::vector<IndexEntry> entries{{"b", 5}, {"a", 9}, {"b", 2}, {"a", 3}, {"c", 1}, {"b", 2}};
  for (CdxTag* t : cdx->tags()) t->rebuild(entries);
  auto listed = [](CdxTag& t) {
    std::string out;
    for (const IndexEntry& e : testing::allEntries(t)) out += e.key.substr(0, 1) + std::to_string(e.recno) + " ";
    return out;
  };
  EXPECT_EQ(listed(*cdx->tag("plain")), "a3 a9 b2 b5 c1 ");
  EXPECT_EQ(listed(*cdx->tag("UNIQ")), "a3 b2 c1 ");
  EXPECT_EQ(listed(*cdx->tag("Desc")), "c1 b2 b5 a3 a9 ");
  // A unique tag keeps the first record of a key; inserting another is a no-op.
  cdx->tag("uniq")->insert("a", 1);
  EXPECT_EQ(listed(*cdx->tag("UNIQ")), "a3 b2 c1 ");
  // Seek on a descending tag: the first entry at or after the key in its order.
  EXPECT_EQ(cdx->tag("desc")->seek("b")->entry().recno, 2u);
  EXPECT_EQ(cdx->tag("desc")->seek("bb")->entry().recno, 2u);  // "bb" would stand before "b"
  EXPECT_EQ(cdx->tag("desc")->seek("ab")->entry().recno, 3u);
  EXPECT_EQ(cdx->tag("desc")->countPrefix("b"), 2u);
  EXPECT_EQ(cdx->tag("plain")->find("b", 5)->entry().recno, 5u);
  EXPECT_FALSE(cdx->tag("plain")->find("b", 6)->valid());
}

TEST(CdxIterator, FollowsChangesMadeUnderIt) {
  ScratchDir dir;
  std::vector<Field> cols{field("N", 'N', 5, 1)};
  auto cdx = CdxFile::create(File::create(dir / "i.cdx"), cols, {TagSpec{"N", "N", "", false, false}});
  CdxTag& tag = *cdx->tags().front();
  auto key = [](int v) { return testing::numberKey(v); };
  for (int i = 1; i <= 1000; ++i) tag.insert(key(i), static_cast<uint32_t>(i));
  auto it = tag.seek(key(500));
  ASSERT_EQ(it->entry().recno, 500u);
  tag.remove(key(500), 500);
  tag.remove(key(501), 501);
  it->next();
  EXPECT_EQ(it->entry().recno, 502u);
  tag.remove(key(502), 502);
  it->prior();
  EXPECT_EQ(it->entry().recno, 499u);
}

// An iterator keeps its place when the node cache drops the leaf it stands
// in: a walk through a tag of more nodes than the cache keeps pushes out the
// leaf where an earlier iterator waits.
TEST(CdxIterator, KeepsItsPlaceWhenTheCacheDropsItsLeaf) {
  ScratchDir dir;
  std::vector<Field> cols{field("WIDE", 'C', 200, 1)};
  const std::filesystem::path p = dir / "big.cdx";
  constexpr int kEntries = 9000;  // two to a leaf: well past the cache's 4,096 nodes
  {
    auto cdx = CdxFile::create(File::create(p), cols, {TagSpec{"Wide", "WIDE", "", false, false}});
    std::vector<IndexEntry> entries;
    for (int i = 0; i < kEntries; ++i) entries.push_back({wideKey(i), static_cast<uint32_t>(i + 1)});
    cdx->tags().front()->rebuild(entries);
  }
  auto cdx = CdxFile::open(File::open(p), cols);
  CdxTag& tag = *cdx->tags().front();
  auto waiting = tag.first();
  const IndexEntry first = waiting->entry();
  int walked = 0;
  IndexEntry second;
  for (auto it = tag.first(); it->valid(); it->next()) {
    if (walked == 1) second = it->entry();
    ++walked;
  }
  EXPECT_EQ(walked, kEntries);
  EXPECT_EQ(waiting->entry().key, first.key);
  waiting->next();
  ASSERT_TRUE(waiting->valid());
  EXPECT_EQ(waiting->entry().key, second.key);
  EXPECT_EQ(waiting->entry().recno, second.recno);
  waiting->prior();
  EXPECT_EQ(waiting->entry().recno, first.recno);
}

// ---------------------------------------------------------------------------
// Damaged files: refused with the file named, never a crash or a hang.

// A leaf whose keys are out of order is checked as it is read: a walk gives
// the entries of the sound leaf before it, and is refused where it reaches
// the damaged one, each time (a refused node is not kept).
TEST(CdxDamage, ALeafWithKeysOutOfOrderIsRefusedEachTimeAWalkReachesIt) {
  struct Case {
    bool descending;
    char wrong;  // the byte that puts a key before the one ahead of it
  };
  for (const Case c : {Case{false, '\x01'}, Case{true, '\x7E'}}) {
    SCOPED_TRACE(c.descending ? "descending" : "ascending");
    ScratchDir dir;
    std::vector<Field> cols{field("NAME", 'C', 10, 1)};
    const std::filesystem::path p = dir / "order.cdx";
    {
      auto cdx = CdxFile::create(File::create(p), cols, {TagSpec{"B", "NAME", "", c.descending, false}});
      for (uint32_t r = 1; r <= 400; ++r) cdx->tag("B")->insert("N" + std::to_string(r * 31 % 1000), r);
    }
    std::string bytes = testing::readAll(p);
    uint32_t leaf = le32(bytes, 0x600);
    while (!(bytes[leaf] & 2)) leaf = be32(bytes, leaf + 12 + 10 + 4);
    const uint32_t firstCount = static_cast<uint8_t>(bytes[leaf + 2]) | (static_cast<uint8_t>(bytes[leaf + 3]) << 8);
    const uint32_t second = le32(bytes, leaf + 8);
    ASSERT_NE(second, 0xFFFFFFFFu);
    {
      // Sound as written: read back from the file, it walks to its end.
      auto cdx = CdxFile::open(File::open(p), cols);
      EXPECT_EQ(testing::allEntries(*cdx->tag("B")).size(), 400u);
    }
    // The first stored byte of a key after the leaf's first: the byte where
    // it parts from the key before it.
    const auto* node = reinterpret_cast<const uint8_t*>(bytes.data() + second);
    const int count = node[2] | (node[3] << 8), width = node[23];
    const int recBits = node[20], dupBits = node[21];
    size_t end = 512;
    bool damaged = false;
    for (int i = 0; i < count && !damaged; ++i) {
      uint64_t v = 0;
      for (int b = 0; b < width; ++b) v |= uint64_t{node[24 + i * width + b]} << (8 * b);
      const size_t dup = (v >> recBits) & node[18], trail = (v >> (recBits + dupBits)) & node[19];
      const size_t stored = 10 - dup - trail;
      end -= stored;
      if (i > 0 && stored > 0) {
        bytes[second + end] = c.wrong;
        damaged = true;
      }
    }
    ASSERT_TRUE(damaged);
    testing::writeAll(p, bytes);
    auto cdx = CdxFile::open(File::open(p), cols);
    for (int pass = 0; pass < 2; ++pass) {
      uint32_t seen = 0;
      try {
        for (auto it = cdx->tag("B")->first(); it->valid(); it->next()) ++seen;
        ADD_FAILURE() << "the walk went through";
      } catch (const TableError& e) {
        EXPECT_NE(std::string(e.what()).find("order.cdx: tag B: "), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("out of order"), std::string::npos) << e.what();
      }
      EXPECT_EQ(seen, firstCount) << "pass " << pass;
    }
  }
}

std::string sampleIndex(const ScratchDir& dir) {
  std::vector<Field> cols{field("NAME", 'C', 10, 1), field("NUM", 'N', 8, 11)};
  std::filesystem::path p = dir / "good.cdx";
  {
    auto cdx = CdxFile::create(File::create(p), cols, {TagSpec{"A", "NUM", "", false, false},
                                                      TagSpec{"B", "UPPER(NAME)", "", false, false}});
    for (uint32_t r = 1; r <= 400; ++r) {
      cdx->tag("A")->insert(testing::numberKey(r % 97), r);
      cdx->tag("B")->insert("N" + std::to_string(r * 31 % 1000), r);
    }
  }
  return testing::readAll(p);
}

// Everything a table does with an index; returns the errors seen.
std::vector<std::string> exercise(const std::filesystem::path& p) {
  std::vector<Field> cols{field("NAME", 'C', 10, 1), field("NUM", 'N', 8, 11)};
  std::vector<std::string> errors;
  auto guard = [&](const std::function<void()>& f) {
    try {
      f();
    } catch (const TableError& e) {
      errors.push_back(e.what());
    }
  };
  std::unique_ptr<CdxFile> cdx;
  guard([&] { cdx = CdxFile::open(File::open(p), cols); });
  if (!cdx) return errors;
  for (CdxTag* t : cdx->tags()) {
    guard([&] {
      int n = 0;
      for (auto it = t->first(); it->valid() && n < 100000; it->next()) ++n;
      EXPECT_LT(n, 100000) << "walk does not end";
    });
    guard([&] {
      int n = 0;
      for (auto it = t->last(); it->valid() && n < 100000; it->prior()) ++n;
      EXPECT_LT(n, 100000) << "walk does not end";
    });
    guard([&] { t->countPrefix(""); });
    guard([&] { t->seek("N5"); });
    guard([&] {
      for (const std::string& s : t->checkStructure()) errors.push_back(s);
    });
    guard([&] {  // enough to split nodes, taking them from the free list
      for (uint32_t r = 0; r < 300; ++r) t->insert(std::string(static_cast<size_t>(t->keyLength()), static_cast<char>('A' + r % 50)), 1000 + r);
    });
  }
  return errors;
}

TEST(CdxDamage, RefusedWithTheFileNamed) {
  ScratchDir dir;
  const std::string good = sampleIndex(dir);
  ASSERT_TRUE(exercise(dir / "good.cdx").empty());
  const uint32_t rootA = le32(good, 0x600);
  ASSERT_FALSE(good[rootA] & 2) << "tag A needs an interior root";
  const uint32_t firstLeafA = be32(good, rootA + 12 + 8 + 4);

  struct Damage {
    const char* what;
    std::function<void(std::string&)> apply;
  };
  const Damage damages[] = {
      {"cut short", [](std::string& b) { b.resize(700); }},
      {"cut inside the nodes", [](std::string& b) { b.resize(b.size() - 700); }},
      {"not an index", [](std::string& b) { std::fill(b.begin(), b.end(), '\x5A'); }},
      {"directory key length", [](std::string& b) { b[12] = 12; }},
      {"directory root outside", [](std::string& b) { putLe32(b, 0, 0x7FFFFE00); }},
      {"tag root outside", [](std::string& b) { putLe32(b, 0x600, 0x7FFFFE00); }},
      {"tag root unaligned", [](std::string& b) { putLe32(b, 0x600, 0xA01); }},
      {"tag header outside", [](std::string& b) { b[0x418] = '\x7F'; }},
      {"unknown function", [](std::string& b) {
         std::memcpy(&b[0x600 + 512], "FOO(NUM)", 9);
         b[0x600 + 510] = 9;
       }},
      {"key length differs", [](std::string& b) { b[0x600 + 12] = 9; }},
      {"key length zero", [](std::string& b) { b[0x600 + 12] = 0; }},
      {"child is its own parent", [rootA](std::string& b) { putBe32(b, rootA + 12 + 8 + 4, rootA); }},
      {"child outside", [rootA](std::string& b) { putBe32(b, rootA + 12 + 8 + 4, 0xFFFFF000); }},
      {"sibling loop", [firstLeafA](std::string& b) { putLe32(b, firstLeafA + 8, firstLeafA); }},
      {"sibling skips", [firstLeafA, &good](std::string& b) {
         uint32_t second = le32(good, firstLeafA + 8);
         putLe32(b, firstLeafA + 8, le32(good, second + 8));
       }},
      {"key count huge", [firstLeafA](std::string& b) { b[firstLeafA + 2] = '\xFF'; b[firstLeafA + 3] = '\xFF'; }},
      {"no bytes per entry", [firstLeafA](std::string& b) { b[firstLeafA + 23] = 0; }},
      {"counts overrun", [firstLeafA](std::string& b) { b[firstLeafA + 20] = 0; b[firstLeafA + 21] = 0; }},
      {"interior count huge", [rootA](std::string& b) { b[rootA + 2] = '\x7F'; }},
      {"free list into the tree", [rootA](std::string& b) { putLe32(b, 0x604, rootA); }},
      {"unknown attributes", [firstLeafA](std::string& b) { b[firstLeafA] = 9; }},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    std::string bytes = good;
    d.apply(bytes);
    testing::writeAll(dir / "bad.cdx", bytes);
    std::vector<std::string> errors = exercise(dir / "bad.cdx");
    ASSERT_FALSE(errors.empty());
    for (const std::string& e : errors) EXPECT_NE(e.find("bad.cdx"), std::string::npos) << e;
  }
  // The tag and its expression are named when the expression is refused.
  std::string bytes = good;
  std::memcpy(&bytes[0x600 + 512], "FOO(NUM)", 9);
  bytes[0x600 + 510] = 9;
  testing::writeAll(dir / "bad.cdx", bytes);
  std::vector<std::string> errors = exercise(dir / "bad.cdx");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("bad.cdx: tag A: "), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("FOO"), std::string::npos) << errors[0];
}

TEST(CdxCreate, RefusesBadTagsBeforeWritingAnything) {
  ScratchDir dir;
  std::vector<Field> cols{field("NAME", 'C', 10, 1)};
  const std::vector<TagSpec> bad[] = {
      {TagSpec{"TooLongName1", "NAME", "", false, false}},
      {TagSpec{"A", "NAME", "", false, false}, TagSpec{"a", "NAME", "", false, false}},
      {TagSpec{"A", "MISSING", "", false, false}},
      {TagSpec{"A", "NAME", "NAME = 'x'", false, false}},
      {},
  };
  for (const auto& tags : bad) {
    std::filesystem::path p = dir / "c.cdx";
    std::filesystem::remove(p);
    EXPECT_THROW(CdxFile::create(File::create(p), cols, tags), TableError);
    EXPECT_EQ(std::filesystem::file_size(p), 0u);
  }
}

}  // namespace
}  // namespace plotkit::table

namespace plotkit::table {
namespace {

// After a rolled-back change the table drops what the index held in memory:
// the tag reads as the file has it, and open positions find their way back.
TEST(CdxInvalidate, DropsUnwrittenChanges) {
  ScratchDir dir;
  std::vector<Field> cols{field("N", 'N', 5, 1)};
  auto cdx = CdxFile::create(File::create(dir / "v.cdx"), cols, {TagSpec{"N", "N", "", false, false}});
  CdxTag& tag = *cdx->tags().front();
  for (int i = 1; i <= 3000; ++i) tag.insert(testing::numberKey(i), static_cast<uint32_t>(i));
  const std::string before = testing::readAll(dir / "v.cdx");
  auto it = tag.seek(testing::numberKey(1500));
  cdx->beginChange();
  for (int i = 3001; i <= 9000; ++i) tag.insert(testing::numberKey(i), static_cast<uint32_t>(i));
  for (int i = 1; i <= 1000; ++i) tag.remove(testing::numberKey(i), static_cast<uint32_t>(i));
  std::vector<IndexEntry> rebuilt{{testing::numberKey(7), 7}};
  tag.rebuild(rebuilt);
  EXPECT_EQ(testing::readAll(dir / "v.cdx"), before);  // nothing written yet
  cdx->invalidate();
  EXPECT_TRUE(tag.checkStructure().empty());
  EXPECT_EQ(tag.countPrefix(""), 3000u);
  it->next();
  ASSERT_TRUE(it->valid());
  EXPECT_EQ(it->entry().recno, 1501u);
  // And the index goes on working from the file's state.
  tag.insert(testing::numberKey(0), 9999);
  EXPECT_EQ(tag.first()->entry().recno, 9999u);
  EXPECT_TRUE(tag.checkStructure().empty());
}

}  // namespace
}  // namespace plotkit::table
