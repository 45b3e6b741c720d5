// Values through a table made here: every column type's round trip and limit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <iterator>

#include "table/table.h"
#include "table_test_util.h"

namespace plotkit::table {
namespace {

using testing::readFile;
using testing::TempDir;

std::vector<Field> columns() {
  return {
      {"NAME", 'C', 10, 0},
      {"NUMBER", 'N', 5, 0},
      {"PRICE", 'N', 8, 2},
      {"NOTES", 'M', 10, 0},
  };
}

// Appends records 1 to count of columns(): NAME the prefix and the number,
// NUMBER the number, NOTES memo(number).
void appendNumbered(Table& t, int count, const std::string& prefix, const std::function<std::string(int)>& memo) {
  for (int i = 1; i <= count; ++i) {
    Record r = t.blank();
    r.setString(0, prefix + std::to_string(i));
    r.setNumber(1, i);
    r.setMemo(3, memo(i));
    t.append(r);
  }
}

TEST(Values, CharacterIsPaddedReadBackTrimmedAndCut) {
  TempDir dir;
  auto t = Table::create(dir / "T.DBF", columns());
  const std::pair<std::string, std::string> cases[] = {
      {"Ann", "Ann"},
      {"  lead", "  lead"},                 // leading blanks stay
      {"   ", ""},                          // blanks only read as empty
      {"", ""},
      {"exactly10!", "exactly10!"},
      {"far longer than ten", "far longer"},  // cut to the width
  };
  for (const auto& [in, out] : cases) {
    Record r = t->blank();
    r.setString(0, in);
    const uint32_t recno = t->append(r);
    EXPECT_EQ(t->read(recno).getString(0), out) << in;
    EXPECT_EQ(t->read(recno).bytes().substr(1, 10), (out + std::string(10, ' ')).substr(0, 10)) << in;
  }
  t.reset();
  t = Table::open(dir / "T.DBF");
  EXPECT_EQ(t->read(6).getString(0), "far longer");
  EXPECT_TRUE(t->check().empty());
}

TEST(Values, NumbersAreRightAlignedWithinWidthAndDecimals) {
  TempDir dir;
  auto t = Table::create(dir / "T.DBF", columns());
  struct Case {
    int field;
    double value;
    std::string text;
  };
  const Case cases[] = {
      {1, 42, "   42"}, {1, -7, "   -7"}, {1, 99999, "99999"}, {1, 0, "    0"},
      {2, 3.14159, "    3.14"}, {2, -12.5, "  -12.50"}, {2, 99999.99, "99999.99"},
      {1, 2.5, "    3"}, {1, -2.5, "   -3"}, {2, 0.125, "    0.13"}, {1, -0.2, "    0"},
  };
  for (const auto& c : cases) {
    Record r = t->blank();
    r.setNumber(c.field, c.value);
    const uint32_t recno = t->append(r);
    const Record back = t->read(recno);
    const Field& f = t->fields()[c.field];
    EXPECT_EQ(back.bytes().substr(f.offset, f.length), c.text) << c.value;
    EXPECT_DOUBLE_EQ(*back.getNumber(c.field), std::stod(c.text)) << c.value;
  }
  Record blank = t->blank();
  t->append(blank);
  EXPECT_EQ(t->read(t->recordCount()).getNumber(1), std::nullopt);
  EXPECT_EQ(t->read(t->recordCount()).getString(1), "");
}

// N columns written by other programs hold any text: each reads as strtod
// reads it trimmed, whether the in-place parse takes it or not.
TEST(Values, NumberTextFromOtherProgramsReadsAsStrtodReadsIt) {
  TempDir dir;
  const std::string texts[] = {"      42", "   -3.50", "  +5    ", "  1.5e2 ", "    .25 ", "    -0  ",
                               "    0x1F", " 12abc  ", "    .   ", "   1e999", "   inf  ", "   -    ",
                               "   0.1  ", " 1234.56", "-0.0001 ", "    5.  ", "   -.5  ", "99999999",
                               "  1.2.3 ", "  --5   ", "   5-   ", "  -0.00 ", "0.300001", "   - 5  "};
  {
    auto t = Table::create(dir / "T.DBF", {{"N", 'N', 8, 2}});
    for (size_t i = 0; i < std::size(texts); ++i) {
      Record r = t->blank();
      t->append(r);
    }
  }
  std::string dbf = readFile(dir / "T.DBF");
  const size_t header = 32 + 32 + 1, length = 9;
  for (size_t i = 0; i < std::size(texts); ++i) dbf.replace(header + i * length + 1, 8, texts[i]);
  testing::writeFile(dir / "T.DBF", dbf);
  auto t = Table::open(dir / "T.DBF");
  for (size_t i = 0; i < std::size(texts); ++i) {
    std::string trimmed = texts[i];
    trimmed.erase(0, trimmed.find_first_not_of(' '));
    trimmed.erase(trimmed.find_last_not_of(' ') + 1);
    char* end = nullptr;
    const double v = std::strtod(trimmed.c_str(), &end);
    const bool number = end != trimmed.c_str() && *end == '\0';
    const auto got = t->read(static_cast<uint32_t>(i + 1)).getNumber(0);
    ASSERT_EQ(got.has_value(), number) << texts[i];
    if (got) {
      EXPECT_EQ(*got, v) << texts[i];
      EXPECT_EQ(std::signbit(*got), std::signbit(v)) << texts[i];
    }
  }
}

// Records read one after another share nothing: one kept while others are
// read and dropped keeps its bytes, values and memo, and a record read after
// one that was changed and dropped reads as the table has it.
TEST(Values, ARecordKeptWhileOthersAreReadAndDroppedKeepsItsOwnValues) {
  TempDir dir;
  auto t = Table::create(dir / "T.DBF", columns());
  appendNumbered(*t, 20, "name", [](int i) { return "memo of " + std::to_string(i); });
  t->commit();
  Record kept = t->read(3);
  EXPECT_EQ(kept.getMemo(3), "memo of 3");
  const std::string keptBytes = kept.bytes();
  Record copy = kept;
  for (uint32_t n = 1; n <= 20; ++n) {
    Record r = t->read(n);
    EXPECT_EQ(r.getString(0), "name" + std::to_string(n));
    EXPECT_EQ(r.getNumber(1), n);
    EXPECT_EQ(r.getMemo(3), "memo of " + std::to_string(n));
  }
  EXPECT_EQ(kept.bytes(), keptBytes);
  EXPECT_EQ(kept.getString(0), "name3");
  EXPECT_EQ(kept.getMemo(3), "memo of 3");
  // A record without a memo, read after one whose memo was read.
  Record none = t->blank();
  const uint32_t noMemo = t->append(none);
  {
    Record before = t->read(20);
    EXPECT_EQ(before.getMemo(3), "memo of 20");
  }
  EXPECT_EQ(t->read(noMemo).getMemo(3), "");
  {
    Record moved = std::move(copy);
    EXPECT_EQ(moved.getMemo(3), "memo of 3");
  }
  {
    Record changed = t->read(5);
    changed.setString(0, "changed");
    changed.setMemo(3, "not stored");
  }
  Record fresh = t->read(5);
  EXPECT_EQ(fresh.getString(0), "name5");
  EXPECT_EQ(fresh.getMemo(3), "memo of 5");
  // A change not yet committed is what the next read sees.
  fresh.setString(0, "renamed");
  t->update(fresh);
  EXPECT_EQ(t->read(5).getString(0), "renamed");
  EXPECT_EQ(kept.getString(0), "name3");
}

TEST(Values, NumberThatDoesNotFitIsRefusedAndNothingChanges) {
  TempDir dir;
  auto t = Table::create(dir / "T.DBF", columns());
  Record r = t->blank();
  r.setNumber(1, 12);
  t->append(r);
  const std::string before = readFile(dir / "T.DBF");
  const std::pair<int, double> cases[] = {{1, 100000}, {1, -10000}, {2, 100000}, {2, -1e300}};
  for (auto [field, value] : cases) {
    Record changed = t->read(1);
    const std::string bytes = changed.bytes();
    try {
      changed.setNumber(field, value);
      ADD_FAILURE() << value << " was accepted";
    } catch (const TableError& e) {
      EXPECT_NE(std::string(e.what()).find(t->fields()[field].name), std::string::npos) << e.what();
    }
    EXPECT_EQ(changed.bytes(), bytes);
  }
  Record text = t->read(1);
  EXPECT_THROW(text.setString(1, "12abc"), TableError);
  EXPECT_EQ(readFile(dir / "T.DBF"), before);
  EXPECT_EQ(t->read(1).getNumber(1), 12);
}

// The FPT's next free block, from its header.
uint32_t nextFree(const std::filesystem::path& fpt) {
  const std::string h = readFile(fpt);
  return (uint32_t(uint8_t(h[0])) << 24) | (uint32_t(uint8_t(h[1])) << 16) |
         (uint32_t(uint8_t(h[2])) << 8) | uint8_t(h[3]);
}

class MemoBlocks : public ::testing::TestWithParam<uint32_t> {};

TEST_P(MemoBlocks, MemosRoundTripAcrossBlocksReuseOrGrow) {
  const uint32_t bs = GetParam();
  TempDir dir;
  auto t = Table::create(dir / "T.DBF", columns(), {}, 0x03, bs);
  const auto fpt = dir / "T.FPT";
  const uint32_t first = (512 + bs - 1) / bs;
  t->commit();
  EXPECT_EQ(nextFree(fpt), first);

  const std::string longText(3 * bs + 17, 'x');  // runs over four blocks
  Record r = t->blank();
  r.setMemo(3, longText);
  t->append(r);
  const uint32_t afterFirst = first + (8 + longText.size() + bs - 1) / bs;
  t->commit();
  EXPECT_EQ(nextFree(fpt), afterFirst);
  EXPECT_EQ(readFile(fpt).size(), uint64_t(afterFirst) * bs);  // last block padded
  EXPECT_EQ(t->read(1).getMemo(3), longText);
  EXPECT_EQ(t->read(1).getString(3), longText);

  // Shorter text: stays in its blocks.
  Record shorter = t->read(1);
  shorter.setMemo(3, "short");
  t->update(shorter);
  t->commit();
  EXPECT_EQ(nextFree(fpt), afterFirst);
  EXPECT_EQ(t->read(1).getMemo(3), "short");

  // Longer than its blocks: new blocks at the end.
  const std::string longer(5 * bs, 'y');
  Record grown = t->read(1);
  grown.setMemo(3, longer);
  t->update(grown);
  t->commit();
  EXPECT_EQ(nextFree(fpt), afterFirst + (8 + longer.size() + bs - 1) / bs);
  EXPECT_EQ(t->read(1).getMemo(3), longer);

  // Empty memo: no blocks.
  Record none = t->blank();
  none.setMemo(3, "");
  t->append(none);
  EXPECT_EQ(t->read(2).getMemo(3), "");

  t.reset();
  t = Table::open(dir / "T.DBF");
  EXPECT_EQ(t->read(1).getMemo(3), longer);
  EXPECT_TRUE(t->check().empty());
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, MemoBlocks, ::testing::Values(64u, 512u, 33u));

TEST(Values, UpdateKeepsMemosItDidNotChangeAndTheDeletedMark) {
  TempDir dir;
  auto t = Table::create(dir / "T.DBF", columns());
  Record r = t->blank();
  r.setString(0, "one");
  r.setMemo(3, "kept memo");
  t->append(r);
  t->setDeleted(1, true);
  Record again = t->read(1);
  again.setString(0, "two");
  t->update(again);
  EXPECT_EQ(t->read(1).getString(0), "two");
  EXPECT_EQ(t->read(1).getMemo(3), "kept memo");
  EXPECT_TRUE(t->read(1).deleted());
  t->setDeleted(1, false);
  EXPECT_FALSE(t->read(1).deleted());
}

TEST(Values, NewTableHasThePublishedLayout) {
  TempDir dir;
  Table::create(dir / "T.DBF", columns(), {}, 0x03).reset();
  Table::create(dir / "PLAIN.DBF", {{"A", 'C', 3, 0}}).reset();
  const std::string memo = readFile(dir / "T.DBF");
  EXPECT_EQ(uint8_t(memo[0]), 0xF5);
  EXPECT_EQ(uint8_t(memo[29]), 0x03);
  EXPECT_EQ(uint8_t(memo[8]) | uint8_t(memo[9]) << 8, 32 + 4 * 32 + 1);
  EXPECT_EQ(uint8_t(memo[10]), 1 + 10 + 5 + 8 + 10);
  EXPECT_EQ(memo[32 + 4 * 32], '\x0D');
  EXPECT_EQ(memo.back(), '\x1A');
  EXPECT_EQ(memo.substr(32 + 3 * 32, 5), std::string("NOTES"));
  EXPECT_EQ(memo[32 + 3 * 32 + 11], 'M');
  const std::string plain = readFile(dir / "PLAIN.DBF");
  EXPECT_EQ(uint8_t(plain[0]), 0x03);
  EXPECT_FALSE(std::filesystem::exists(dir / "PLAIN.FPT"));
  EXPECT_THROW(Table::create(dir / "T.DBF", columns()), TableError);
}

TEST(Values, OtherColumnTypesAreNamedAndNotWritten) {
  const std::pair<char, std::string> cases[] = {
      {'C', "Character"}, {'N', "Numeric"}, {'M', "Memo"},     {'D', "Date"},
      {'L', "Logical"},   {'F', "Float"},   {'I', "Integer"},  {'B', "Double"},
      {'Y', "Currency"},  {'T', "DateTime"}, {'G', "General"}, {'P', "Picture"},
      {'V', "Varchar"},   {'Q', "Varbinary"}, {'W', "Blob"},
  };
  for (const auto& [type, name] : cases) {
    Field f;
    f.type = type;
    EXPECT_EQ(f.typeName(), name);
  }
  TempDir dir;
  auto t = Table::create(dir / "T.DBF", {{"WHEN", 'D', 8, 0}, {"OK", 'L', 1, 0}});
  Record r = t->blank();
  EXPECT_THROW(r.setString(0, "20260101"), TableError);
  EXPECT_THROW(r.setNumber(1, 1), TableError);
}

TEST(Values, PackDropsDeletedRecordsAndCompactsMemos) {
  TempDir dir;
  auto t = Table::create(dir / "T.DBF", columns());
  appendNumbered(*t, 6, "rec", [](int i) { return std::string(100 * i, char('a' + i)); });
  t->setDeleted(2, true);
  t->setDeleted(5, true);
  t->setDeleted(3, true);
  t->setDeleted(3, false);  // recalled
  t->commit();
  const auto fptSize = readFile(dir / "T.FPT").size();
  t->pack();
  ASSERT_EQ(t->recordCount(), 4u);
  const int kept[] = {1, 3, 4, 6};
  for (int i = 0; i < 4; ++i) {
    const Record r = t->read(i + 1);
    EXPECT_EQ(r.getString(0), "rec" + std::to_string(kept[i]));
    EXPECT_EQ(r.getMemo(3), std::string(100 * kept[i], char('a' + kept[i])));
    EXPECT_FALSE(r.deleted());
  }
  EXPECT_LT(readFile(dir / "T.FPT").size(), fptSize);
  EXPECT_TRUE(t->check().empty());
  // Still locked, still writable, and whole after a reopen.
  EXPECT_THROW(Table::open(dir / "T.DBF"), TableError);
  Record more = t->blank();
  more.setMemo(3, "after pack");
  t->append(more);
  t.reset();
  EXPECT_FALSE(std::filesystem::exists(dir / "T.DBF.pack"));
  t = Table::open(dir / "T.DBF");
  EXPECT_EQ(t->recordCount(), 5u);
  EXPECT_EQ(t->read(5).getMemo(3), "after pack");
  EXPECT_EQ(t->read(4).getMemo(3), std::string(600, 'g'));
  EXPECT_TRUE(t->check().empty());
}

}  // namespace
}  // namespace plotkit::table
