// A memo whose text fills its last block to the byte: the file goes on past
// it, and memos of other programs laid out without that spare block are not
// overwritten when one of them is rewritten in place.
#include <gtest/gtest.h>

#include "table/table.h"
#include "table_test_util.h"

namespace plotkit::table {
namespace {

using testing::dbfImage;
using testing::fptImage;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

const std::vector<Field> kMemoColumns{{"TITLE", 'C', 10, 0, 0}, {"TEXT", 'M', 10, 0, 0}};

TEST(MemoFill, AMemoThatFillsItsBlockIsNotTheEndOfTheFile) {
  for (uint32_t bs : {64u, 512u}) {
    SCOPED_TRACE(bs);
    TempDir dir;
    auto t = Table::create(dir / "T.DBF", kMemoColumns, {}, 0x03, bs);
    const std::string exact(bs - 8, 'e');  // 8 bytes of block header, then the text
    Record r = t->blank();
    r.setMemo(1, exact);
    t->append(r);
    const uint64_t first = (512 + bs - 1) / bs;
    t->commit();
    EXPECT_GT(readFile(dir / "T.FPT").size(), (first + 1) * bs);
    // The same after a rewrite of that size and after pack.
    Record again = t->read(1);
    again.setMemo(1, std::string(2 * bs - 8, 'f'));
    t->update(again);
    EXPECT_EQ(t->read(1).getMemo(1), std::string(2 * bs - 8, 'f'));
    t->pack();
    const std::string fpt = readFile(dir / "T.FPT");
    EXPECT_GT(fpt.size(), (first + 2) * bs);
    EXPECT_EQ(t->read(1).getMemo(1), std::string(2 * bs - 8, 'f'));
    EXPECT_TRUE(t->check().empty());
  }
}

TEST(MemoFill, RewritingAnExactlyFullForeignMemoLeavesItsNeighbourAlone) {
  TempDir dir;
  std::vector<uint32_t> blocks;
  const std::string full(56, 'a');  // fills one 64-byte block exactly
  writeFile(dir / "T.FPT", fptImage(64, {full, "neighbour"}, &blocks));
  ASSERT_EQ(blocks[1], blocks[0] + 1);
  auto pointer = [](uint32_t block) {
    std::string text = std::to_string(block);
    return std::string(10 - text.size(), ' ') + text;
  };
  writeFile(dir / "T.DBF",
            dbfImage(0xF5, {{"TITLE", 'C', 10}, {"TEXT", 'M', 10}},
                     {" first     " + pointer(blocks[0]), " second    " + pointer(blocks[1])}));
  {
    auto t = Table::open(dir / "T.DBF");
    ASSERT_EQ(t->read(1).getMemo(1), full);
    Record r = t->read(1);
    r.setMemo(1, std::string(100, 'b'));  // more than the one block it has
    t->update(r);
  }
  auto t = Table::open(dir / "T.DBF");
  EXPECT_EQ(t->read(1).getMemo(1), std::string(100, 'b'));
  EXPECT_EQ(t->read(2).getMemo(1), "neighbour");
  EXPECT_TRUE(t->check().empty());
}

}  // namespace
}  // namespace plotkit::table
