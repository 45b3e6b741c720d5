// A crash after any single write: the files reopen, pass the check, and hold
// every change that had finished before the one being written; that one is
// either wholly there or not at all.
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "table/file.h"
#include "table/table.h"
#include "table_test_util.h"

namespace plotkit::table {
namespace {

using testing::TempDir;

using Step = std::function<void(Table&)>;

void appendOne(Table& t, const std::string& name, int n, const std::string& memo) {
  Record r = t.blank();
  r.setString(0, name);
  r.setNumber(1, n);
  if (!memo.empty()) r.setMemo(2, memo);
  t.append(r);
}

void setMemo(Table& t, uint32_t recno, const std::string& memo) {
  Record r = t.read(recno);
  r.setMemo(2, memo);
  t.update(r);
}

std::vector<Step> workload() {
  return {
      [](Table& t) { appendOne(t, "Ann", 1, "first memo"); },
      [](Table& t) { appendOne(t, "Bob", 2, std::string(300, 'b')); },
      [](Table& t) { setMemo(t, 1, std::string(200, 'a')); },  // new blocks
      [](Table& t) {
        Record r = t.read(2);
        r.setNumber(1, -5);  // a new key: moves to the front
        t.update(r);
      },
      [](Table& t) { setMemo(t, 2, "shorter"); },              // its own blocks
      [](Table& t) { t.setDeleted(1, true); },
      [](Table& t) { appendOne(t, "Cid", 3, ""); },
      [](Table& t) { t.setDeleted(1, false); },
      [](Table& t) {
        Record r = t.read(3);
        r.setString(0, "Cyd");
        r.setNumber(1, 33);
        r.setMemo(2, "late memo");
        t.update(r);
      },
      [](Table& t) { t.setDeleted(2, true); },
      [](Table& t) { t.pack(); },
  };
}

// The table's content: each record's bytes with its memo texts in place of the pointers.
std::vector<std::string> snapshot(Table& t) {
  std::vector<std::string> rows;
  for (uint32_t r = 1; r <= t.recordCount(); ++r) {
    const Record rec = t.read(r);
    rows.push_back(rec.bytes().substr(0, t.fields()[2].offset) + "|" + rec.getMemo(2));
  }
  Cursor c(t);
  c.setOrder("BYNUMBER");
  std::string order = "order:";
  for (bool ok = c.first(); ok; ok = c.next()) order += " " + std::to_string(c.recno());
  rows.push_back(order);
  return rows;
}

std::unique_ptr<Table> makeTable(const TempDir& dir) {
  return Table::create(dir / "F.DBF", {{"NAME", 'C', 8, 0}, {"N", 'N', 6, 0}, {"TEXT", 'M', 10, 0}},
                       {{"BYNUMBER", "STR(N,6)+NAME", "", false, false}});
}

TEST(CrashSafety, EveryWriteOfTheWorkloadCanFail) {
  const auto steps = workload();
  std::vector<std::vector<std::string>> states;
  uint64_t total = 0;
  {
    TempDir dir;
    auto t = makeTable(dir);
    states.push_back(snapshot(*t));
    FaultInjection::failWriteAfter(std::numeric_limits<uint64_t>::max());
    for (const auto& step : steps) {
      step(*t);
      states.push_back(snapshot(*t));
    }
    t.reset();  // the close writes what the journal still holds
    total = FaultInjection::writesSoFar();
    FaultInjection::off();
  }
  ASSERT_GT(total, steps.size());

  for (uint64_t n = 1; n <= total; ++n) {
    SCOPED_TRACE("write " + std::to_string(n) + " of " + std::to_string(total) + " fails");
    TempDir dir;
    size_t done = 0;
    {
      auto t = makeTable(dir);
      FaultInjection::failWriteAfter(n);
      try {
        for (const auto& step : steps) {
          step(*t);
          ++done;
        }
      } catch (const TableError&) {
      }
      // Nothing more reaches the disk (the close included): the process is gone.
    }
    FaultInjection::off();
    auto t = Table::open(dir / "F.DBF");
    EXPECT_EQ(t->check(), std::vector<std::string>{});
    const auto now = snapshot(*t);
    // The change under way is finished at the open once its journal record
    // was whole, and absent otherwise.
    if (done + 1 < states.size() && now == states[done + 1]) continue;
    EXPECT_EQ(now, states[done]) << "after " << done << " steps";
    // The table takes changes again.
    appendOne(*t, "Zed", 9, "after");
    EXPECT_EQ(t->check(), std::vector<std::string>{});
  }
}

TEST(CrashSafety, AFailedChangeLeavesTheOpenTableAsItWas) {
  TempDir dir;
  auto t = makeTable(dir);
  appendOne(*t, "Ann", 1, "memo");
  // The first write of the change (its journal record) fails: nothing changes.
  FaultInjection::failWriteAfter(1);
  EXPECT_THROW(appendOne(*t, "Bob", 2, "other"), TableError);
  FaultInjection::off();
  EXPECT_EQ(t->recordCount(), 1u);
  appendOne(*t, "Cid", 3, "third");
  EXPECT_EQ(t->recordCount(), 2u);
  EXPECT_EQ(t->read(2).getMemo(2), "third");
  EXPECT_TRUE(t->check().empty());
  EXPECT_TRUE(std::filesystem::exists(dir / "F.DBF.journal"));
  t.reset();
  EXPECT_FALSE(std::filesystem::exists(dir / "F.DBF.journal"));  // a clean close removes it
}

// Changes reach the files in batches; a process that dies before they do,
// or while they are under way, leaves them in the journal for the next open.
TEST(CrashSafety, ChangesHeldInTheJournalReachTheFilesAtTheNextOpen) {
  for (uint64_t failing : {1, 2, 3, 4}) {
    SCOPED_TRACE("write " + std::to_string(failing) + " of the close fails");
    TempDir dir;
    {
      auto t = makeTable(dir);
      appendOne(*t, "Ann", 1, "memo");
      Record r = t->read(1);
      r.setString(0, "Changed");
      r.setMemo(2, std::string(500, 'm'));
      t->update(r);
      appendOne(*t, "Bob", 2, "");
      FaultInjection::failWriteAfter(failing);
      t.reset();
      FaultInjection::off();
    }
    ASSERT_TRUE(std::filesystem::exists(dir / "F.DBF.journal"));
    auto t = Table::open(dir / "F.DBF");
    ASSERT_EQ(t->recordCount(), 2u);
    EXPECT_EQ(t->read(1).getString(0), "Changed");
    EXPECT_EQ(t->read(1).getMemo(2), std::string(500, 'm'));
    EXPECT_EQ(t->read(2).getString(0), "Bob");
    EXPECT_TRUE(t->check().empty());
  }
}

// Enough changes to fill the journal several times over: each time the files
// get the changes and the journal starts again from its beginning, over the
// older records, which must not count any more. Appends of one size to a table
// without tags make the new records end where an older one begins.
TEST(CrashSafety, AJournalThatStartedAgainRecoversOnlyItsNewRecords) {
  TempDir dir;
  constexpr uint32_t kCount = 700;
  {
    auto t = Table::create(dir / "F.DBF", {{"NAME", 'C', 8, 0}, {"TEXT", 'M', 10, 0}});
    for (uint32_t i = 1; i <= kCount; ++i) {
      Record r = t->blank();
      r.setString(0, "S" + std::to_string(1000 + i));
      r.setMemo(1, std::string(3000, char('a' + i % 26)));
      t->append(r);
    }
    FaultInjection::failWriteAfter(1);
    t.reset();
    FaultInjection::off();
  }
  auto t = Table::open(dir / "F.DBF");
  ASSERT_EQ(t->recordCount(), kCount);
  for (uint32_t r = 1; r <= kCount; ++r) {
    const Record rec = t->read(r);
    ASSERT_EQ(rec.getString(0), "S" + std::to_string(1000 + r));
    ASSERT_EQ(rec.getMemo(1), std::string(3000, char('a' + r % 26))) << r;
  }
  EXPECT_TRUE(t->check().empty());
}

// A change larger than the journal's usual size (a memo of megabytes) goes
// to the journal all the same, between smaller ones, and comes back from it.
TEST(CrashSafety, AChangeLargerThanTheJournalComesBackFromIt) {
  TempDir dir;
  const std::string big(3u << 20, 'B');
  {
    auto t = makeTable(dir);
    appendOne(*t, "Ann", 1, "small");
    appendOne(*t, "Bob", 2, big);
    appendOne(*t, "Cid", 3, "after");
    FaultInjection::failWriteAfter(1);
    t.reset();
    FaultInjection::off();
  }
  auto t = Table::open(dir / "F.DBF");
  ASSERT_EQ(t->recordCount(), 3u);
  EXPECT_EQ(t->read(1).getMemo(2), "small");
  EXPECT_EQ(t->read(2).getMemo(2), big);
  EXPECT_EQ(t->read(3).getMemo(2), "after");
  EXPECT_TRUE(t->check().empty());
}

// The journal keeps the last change's record after its writes. A later write
// that bypasses the journal (a delete mark within one sector) must not be
// undone by that record when the process dies before a clean close.
TEST(CrashSafety, AnOldJournalRecordDoesNotOverwriteALaterMark) {
  TempDir dir;
  {
    auto t = makeTable(dir);
    appendOne(*t, "Ann", 1, "memo");
    Record r = t->read(1);
    r.setString(0, "Renamed");
    t->update(r);
    t->setDeleted(1, true);
    // The clean close's removal of the journal fails: the process is gone.
    FaultInjection::failWriteAfter(1);
    t.reset();
    FaultInjection::off();
  }
  auto t = Table::open(dir / "F.DBF");
  EXPECT_TRUE(t->read(1).deleted());
  EXPECT_EQ(t->read(1).getString(0), "Renamed");
  EXPECT_TRUE(t->check().empty());
}

}  // namespace
}  // namespace plotkit::table
