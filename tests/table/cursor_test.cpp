#include <gtest/gtest.h>

#include "table/table.h"
#include "table_test_util.h"

namespace plotkit::table {
namespace {

using testing::TempDir;

// Records 1..n; those listed in deleted carry the mark.
std::unique_ptr<Table> makeTable(const TempDir& dir, int n, std::vector<uint32_t> deleted) {
  auto t = Table::create(dir / "C.DBF", {{"N", 'N', 5, 0}});
  for (int i = 1; i <= n; ++i) {
    Record r = t->blank();
    r.setNumber(0, i);
    t->append(r);
  }
  for (auto d : deleted) t->setDeleted(d, true);
  return t;
}

std::vector<uint32_t> forward(Cursor& c) {
  std::vector<uint32_t> seen;
  for (bool ok = c.first(); ok; ok = c.next()) seen.push_back(c.recno());
  return seen;
}

std::vector<uint32_t> backward(Cursor& c) {
  std::vector<uint32_t> seen;
  for (bool ok = c.last(); ok; ok = c.prior()) seen.push_back(c.recno());
  return seen;
}

TEST(Cursor, NaturalOrderShowsOrHidesDeletedRecords) {
  TempDir dir;
  auto t = makeTable(dir, 6, {1, 4, 6});
  Cursor c(*t);
  EXPECT_EQ(forward(c), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(c.count(), 6u);
  c.setHideDeleted(true);
  EXPECT_EQ(forward(c), (std::vector<uint32_t>{2, 3, 5}));
  EXPECT_TRUE(c.eof());
  EXPECT_EQ(c.recno(), 5u);  // stays on the last
  EXPECT_EQ(backward(c), (std::vector<uint32_t>{5, 3, 2}));
  EXPECT_TRUE(c.bof());
  EXPECT_EQ(c.recno(), 2u);
  EXPECT_EQ(c.count(), 3u);
  EXPECT_FALSE(c.go(4));
  EXPECT_EQ(c.recno(), 2u);
  EXPECT_TRUE(c.go(5));
  EXPECT_EQ(c.recno(), 5u);
  EXPECT_FALSE(c.go(99));
}

TEST(Cursor, SeesWritesAndKeepsItsCountRight) {
  TempDir dir;
  auto t = makeTable(dir, 3, {});
  Cursor c(*t);
  c.setHideDeleted(true);
  EXPECT_EQ(c.count(), 3u);
  t->setDeleted(2, true);
  EXPECT_EQ(c.count(), 2u);
  Record r = t->blank();
  t->append(r);
  EXPECT_EQ(c.count(), 3u);
  EXPECT_EQ(forward(c), (std::vector<uint32_t>{1, 3, 4}));
  t->setDeleted(2, false);
  EXPECT_EQ(c.count(), 4u);
  t->setDeleted(2, true);
  t->pack();
  EXPECT_EQ(c.count(), 3u);
  EXPECT_EQ(forward(c), (std::vector<uint32_t>{1, 2, 3}));
}

TEST(Cursor, EmptyOrAllHiddenHasNoRecord) {
  TempDir dir;
  auto t = makeTable(dir, 2, {1, 2});
  Cursor c(*t);
  c.setHideDeleted(true);
  EXPECT_FALSE(c.first());
  EXPECT_TRUE(c.eof());
  EXPECT_TRUE(c.bof());
  EXPECT_EQ(c.recno(), 0u);
  EXPECT_FALSE(c.last());
  EXPECT_EQ(c.count(), 0u);
  EXPECT_THROW(c.setOrder("NOSUCH"), TableError);
}

}  // namespace
}  // namespace plotkit::table
