// Reading the CDX files another xBase engine made, and writing the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "cdx_test_util.h"
#include "table/cdx.h"
#include "table/keyexpr.h"

namespace plotkit::table {
namespace {

using testing::DbfBytes;
using testing::ScratchDir;

struct FixtureTag {
  const char* dbf;
  const char* cdx;
  const char* tag;
  const char* expression;
  char keyType;
  int keyLength;
  const char* linkColumn;
};

const FixtureTag kTags[] = {
    {"CHAR.DBF", "CHAR.CDX", "STORYCHARA", "STORY", 'N', 8, "STORY"},
    {"SCENE.DBF", "SCENE.CDX", "STORYSCENE", "STR(STORY,10)+STR(NUMBER,10)", 'C', 20, "STORY"},
    {"relation.dbf", "relation.cdx", "CHARREL", "PERSON1", 'N', 8, "PERSON1"},
};

double numberAt(const DbfBytes& db, const std::string& record, const char* column) {
  for (const Field& f : db.fields) {
    if (f.name == column) return std::atof(record.substr(static_cast<size_t>(f.offset), static_cast<size_t>(f.length)).c_str());
  }
  ADD_FAILURE() << "no column " << column;
  return 0;
}

// The key each record must have, computed from the column values as xBase
// defines the expression.
std::string expectedKey(const FixtureTag& t, const DbfBytes& db, const std::string& record) {
  if (t.keyType == 'N') return testing::numberKey(numberAt(db, record, t.linkColumn));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%10.0f%10.0f", numberAt(db, record, "STORY"), numberAt(db, record, "NUMBER"));
  return buf;
}

class FixtureTags : public ::testing::TestWithParam<FixtureTag> {};

TEST_P(FixtureTags, TagHoldsEveryRecordInKeyThenRecordOrder) {
  const FixtureTag& t = GetParam();
  ScratchDir dir;
  std::filesystem::copy_file(testing::fixture("foreign-small", t.cdx), dir / t.cdx);
  std::filesystem::permissions(dir / t.cdx, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  DbfBytes db = testing::readDbf(testing::fixture("foreign-small", t.dbf));

  auto cdx = CdxFile::open(File::open(dir / t.cdx), db.fields);
  ASSERT_EQ(cdx->tags().size(), 1u);
  CdxTag* tag = cdx->tag(t.tag);
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(cdx->tag("storyChara") != nullptr, std::string(t.tag) == "STORYCHARA");  // any case
  TagInfo info = tag->info();
  EXPECT_EQ(info.name, t.tag);
  EXPECT_EQ(info.keyExpression, t.expression);
  EXPECT_EQ(info.keyType, t.keyType);
  EXPECT_EQ(info.keyLength, t.keyLength);
  EXPECT_FALSE(info.descending);
  EXPECT_FALSE(info.unique);
  ASSERT_GE(info.linkField, 0);
  EXPECT_EQ(db.fields[static_cast<size_t>(info.linkField)].name, t.linkColumn);

  std::vector<IndexEntry> want;
  for (size_t r = 0; r < db.records.size(); ++r) {
    want.push_back({expectedKey(t, db, db.records[r]), static_cast<uint32_t>(r + 1)});
    EXPECT_EQ(tag->keyFor(db.records[r]), want.back().key) << "record " << r + 1;
  }
  std::sort(want.begin(), want.end(), [](const IndexEntry& a, const IndexEntry& b) {
    return a.key != b.key ? a.key < b.key : a.recno < b.recno;
  });
  std::vector<IndexEntry> got = testing::allEntries(*tag);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].key, want[i].key) << i;
    EXPECT_EQ(got[i].recno, want[i].recno) << i;
  }
  EXPECT_TRUE(tag->checkStructure().empty());

  // Backwards, and the count of one link value.
  std::vector<IndexEntry> back;
  for (auto it = tag->last(); it->valid(); it->prior()) back.push_back(it->entry());
  std::reverse(back.begin(), back.end());
  ASSERT_EQ(back.size(), want.size());
  for (size_t i = 0; i < back.size(); ++i) EXPECT_EQ(back[i].recno, want[i].recno);
  Cursor::ScopeValue one;
  one.number = 1;
  std::string prefix = tag->key().scopePrefix(one);
  uint64_t ones = 0;
  for (const auto& r : db.records) ones += numberAt(db, r, t.linkColumn) == 1 ? 1 : 0;
  EXPECT_EQ(tag->countPrefix(prefix), ones);
  auto it = tag->seek(prefix);
  ASSERT_TRUE(it->valid());
  EXPECT_EQ(numberAt(db, db.records[it->entry().recno - 1], t.linkColumn), 1);
}

INSTANTIATE_TEST_SUITE_P(Foreign, FixtureTags, ::testing::ValuesIn(kTags),
                         [](const auto& info) { return std::string(info.param.tag); });

// Made from the same records, our file matches the other engine's nodes byte
// for byte: the tag directory's leaf and the tag's leaf with its record,
// duplicate and trailing counts.
TEST(CdxBytes, NewIndexPacksLeavesLikeTheOtherEngine) {
  for (const FixtureTag& t : kTags) {
    SCOPED_TRACE(t.cdx);
    ScratchDir dir;
    DbfBytes db = testing::readDbf(testing::fixture("foreign-small", t.dbf));
    std::string theirs = testing::readAll(testing::fixture("foreign-small", t.cdx));
    for (bool oneByOne : {false, true}) {
      std::filesystem::path p = dir / (oneByOne ? "a.cdx" : "b.cdx");
      {
        TagSpec tagDef;
        tagDef.name = t.tag;
        tagDef.key = t.expression;
        auto cdx = CdxFile::create(File::create(p), db.fields, {tagDef});
        CdxTag* tag = cdx->tags().front();
        std::vector<IndexEntry> entries;
        for (size_t r = 0; r < db.records.size(); ++r) {
          std::string key = *tag->keyFor(db.records[r]);
          if (oneByOne) {
            tag->insert(key, static_cast<uint32_t>(r + 1));
          } else {
            entries.push_back({key, static_cast<uint32_t>(r + 1)});
          }
        }
        if (!oneByOne) tag->rebuild(entries);
      }
      std::string ours = testing::readAll(p);
      ASSERT_EQ(ours.size(), theirs.size());
      EXPECT_EQ(ours.substr(0x400, 512), theirs.substr(0x400, 512)) << "directory leaf";
      EXPECT_EQ(ours.substr(0xA00, 512), theirs.substr(0xA00, 512)) << "tag leaf";
      // Tag header: root, key length, options, order, expression pool.
      EXPECT_EQ(ours.substr(0x600, 4), theirs.substr(0x600, 4));
      EXPECT_EQ(ours.substr(0x60C, 3), theirs.substr(0x60C, 3));
      EXPECT_EQ(ours.substr(0x600 + 502, 10), theirs.substr(0x600 + 502, 10));
      EXPECT_EQ(ours.substr(0x800, 512), theirs.substr(0x800, 512));
      EXPECT_EQ(ours.substr(0, 16).substr(12), theirs.substr(0, 16).substr(12)) << "directory options";
    }
  }
}

}  // namespace
}  // namespace plotkit::table
