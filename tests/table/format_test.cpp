// Files built by hand from the published structures, sound and damaged.
#include <gtest/gtest.h>

#include "table/table.h"
#include "table_test_util.h"

namespace plotkit::table {
namespace {

using testing::dbfImage;
using testing::fptImage;
using testing::putLE;
using testing::TempDir;
using testing::writeFile;

TEST(Format, ReadsAFoxBaseTableWithZeroFieldOffsets) {
  TempDir dir;
  writeFile(dir / "PEOPLE.DBF", dbfImage(0x03, {{"NAME", 'C', 6}, {"AGE", 'N', 3}, {"BORN", 'D', 8}},
                                         {" Ann    4119850101", "*Bob     720190505"}, 0x01));
  auto t = Table::open(dir / "PEOPLE.DBF");
  EXPECT_EQ(t->version(), 0x03);
  EXPECT_EQ(t->codePageMark(), 0x01);
  ASSERT_EQ(t->fields().size(), 3u);
  EXPECT_EQ(t->fields()[1].offset, 7);
  EXPECT_EQ(t->fields()[2].offset, 10);
  EXPECT_EQ(t->fields()[2].typeName(), "Date");
  EXPECT_EQ(t->recordCount(), 2u);
  EXPECT_EQ(t->read(1).getString(0), "Ann");
  EXPECT_EQ(t->read(1).getNumber(1), 41);
  EXPECT_EQ(t->read(1).getString(2), "19850101");
  EXPECT_TRUE(t->read(2).deleted());
  EXPECT_EQ(t->findField("age"), 1);
  EXPECT_EQ(t->findField("none"), -1);
  EXPECT_THROW(t->read(3), TableError);
  EXPECT_THROW(t->read(0), TableError);
  EXPECT_TRUE(t->check().empty());
}

std::string pointer10(uint32_t block) {
  std::string s = std::to_string(block);
  return std::string(10 - s.size(), ' ') + s;
}

std::string pointer4(uint32_t block) {
  std::string s(4, '\0');
  putLE(s, 0, block, 4);
  return s;
}

TEST(Format, ReadsMemosWithTextAndBinaryPointers) {
  struct Case {
    uint8_t version;
    int width;
    uint32_t blockSize;
  };
  for (const Case& c : {Case{0xF5, 10, 64}, Case{0x30, 4, 512}, Case{0x83, 10, 32}}) {
    TempDir dir;
    std::vector<uint32_t> blocks;
    // The other engine leaves the last block short; both must read.
    writeFile(dir / "M.FPT", fptImage(c.blockSize, {"first memo", std::string(700, 'z')}, &blocks, false));
    auto ptr = [&](uint32_t b) { return c.width == 4 ? pointer4(b) : pointer10(b); };
    const std::string blank = c.width == 4 ? std::string(4, '\0') : std::string(10, ' ');
    writeFile(dir / "M.DBF", dbfImage(c.version, {{"ID", 'N', 2}, {"TEXT", 'M', c.width}},
                                      {"  1" + ptr(blocks[0]), "  2" + ptr(blocks[1]), "  3" + blank}));
    auto t = Table::open(dir / "M.DBF");
    EXPECT_EQ(t->read(1).getMemo(1), "first memo") << int(c.version);
    EXPECT_EQ(t->read(2).getMemo(1), std::string(700, 'z'));
    EXPECT_EQ(t->read(3).getMemo(1), "");
    EXPECT_TRUE(t->check().empty());
    // A change after the last memo goes past it.
    Record r = t->read(3);
    r.setMemo(1, "third");
    t->update(r);
    EXPECT_EQ(t->read(3).getMemo(1), "third");
    EXPECT_EQ(t->read(2).getMemo(1), std::string(700, 'z'));
    EXPECT_TRUE(t->check().empty());
  }
}

// Opening must fail with the file's name and the fault, leaving it as it was.
void expectRefused(const std::filesystem::path& dbf, const std::string& file, const std::string& what) {
  const std::string before = testing::readFile(dbf);
  try {
    auto t = Table::open(dbf);
    // Some damage shows only when the record is read.
    for (uint32_t r = 1; r <= t->recordCount(); ++r) {
      const Record rec = t->read(r);
      for (size_t f = 0; f < t->fields().size(); ++f) rec.getString(static_cast<int>(f));
    }
    ADD_FAILURE() << dbf.filename() << " was accepted; expected " << what;
  } catch (const TableError& e) {
    const std::string msg = e.what();
    EXPECT_NE(msg.find(file), std::string::npos) << msg;
    EXPECT_NE(msg.find(what), std::string::npos) << msg;
  }
  EXPECT_EQ(testing::readFile(dbf), before);
}

TEST(Format, DamagedTablesAreRefusedByName) {
  const auto good = dbfImage(0x03, {{"NAME", 'C', 4}}, {" abcd", " efgh"});
  struct Case {
    std::string label;
    std::string bytes;
    std::string what;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", "", "too short"});
  cases.push_back({"header only", good.substr(0, 20), "too short"});
  {
    std::string s = good;
    s[0] = 'P';  // a text file, say
    cases.push_back({"foreign", s, "not a DBF table"});
  }
  {
    std::string s = good;
    putLE(s, 4, 1000, 4);
    cases.push_back({"count beyond the file", s, "truncated"});
  }
  {
    std::string s = good;
    putLE(s, 10, 9, 2);
    cases.push_back({"record length", s, "record length"});
  }
  {
    std::string s = good;
    putLE(s, 8, 60000, 2);
    cases.push_back({"header length", s, "header length"});
  }
  {
    std::string s = good;
    s[64] = 'X';
    cases.push_back({"no end mark", s, "end mark"});
  }
  {
    std::string s = good;
    s[32 + 11] = 'Z';
    cases.push_back({"unknown type", s, "unknown type"});
  }
  {
    std::string s = good;
    s[32 + 16] = 0;
    cases.push_back({"zero width", s, "width 0"});
  }
  {
    std::string s = good;
    s[32] = '\0';
    cases.push_back({"no name", s, "no name"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    writeFile(dir / "BAD.DBF", c.bytes);
    expectRefused(dir / "BAD.DBF", "BAD.DBF", c.what);
  }
}

TEST(Format, DamagedMemosAreRefusedByName) {
  TempDir dir;
  std::vector<uint32_t> blocks;
  std::string fpt = fptImage(64, {"fine", "long enough text"}, &blocks);
  testing::putBE(fpt, blocks[1] * 64 + 4, 1u << 20, 4);  // length past the end
  writeFile(dir / "M.FPT", fpt);
  writeFile(dir / "M.DBF", dbfImage(0xF5, {{"TEXT", 'M', 10}},
                                    {" " + pointer10(blocks[0]), " " + pointer10(blocks[1]),
                                     " " + pointer10(5000), " " + pointer10(2), "  12ab     "}));
  auto t = Table::open(dir / "M.DBF");
  EXPECT_EQ(t->read(1).getMemo(0), "fine");
  for (uint32_t r : {2u, 3u, 4u}) {
    try {
      t->read(r).getMemo(0);
      ADD_FAILURE() << "record " << r;
    } catch (const TableError& e) {
      EXPECT_NE(std::string(e.what()).find("M.FPT"), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(t->read(5).getMemo(0), TableError);
  EXPECT_EQ(t->check().size(), 4u);
  t.reset();

  // A missing or cut memo file stops the open.
  std::filesystem::remove(dir / "M.FPT");
  expectRefused(dir / "M.DBF", "M.FPT", "does not exist");
  writeFile(dir / "M.FPT", fpt.substr(0, 100));
  expectRefused(dir / "M.DBF", "M.FPT", "truncated");
  std::string zeroBlocks = fpt;
  zeroBlocks[6] = zeroBlocks[7] = 0;
  writeFile(dir / "M.FPT", zeroBlocks);
  expectRefused(dir / "M.DBF", "M.FPT", "block size");
}

TEST(Format, CompanionFilesAreFoundWhateverTheirCase) {
  TempDir dir;
  std::vector<uint32_t> blocks;
  writeFile(dir / "mixed.Fpt", fptImage(64, {"found"}, &blocks));
  writeFile(dir / "mixed.dbf", dbfImage(0xF5, {{"TEXT", 'M', 10}}, {" " + pointer10(blocks[0])}));
  auto t = Table::open(dir / "mixed.dbf");
  EXPECT_EQ(t->read(1).getMemo(0), "found");
}

TEST(Format, ForeignTablesOpenReadChangeAndCheck) {
  TempDir dir;
  testing::copyFolder(PLOTKIT_FIXTURES_DIR "/foreign-small", dir.path());
  auto story = Table::open(dir / "STORY.DBF");
  EXPECT_EQ(story->version(), 0xF5);
  const int name = story->findField("NAME");
  const int outline = story->findField("OUTLINE");
  ASSERT_GE(name, 0);
  ASSERT_GE(outline, 0);
  EXPECT_EQ(story->read(1).getString(name), "The Lighthouse Keeper");
  EXPECT_TRUE(story->check().empty());
  for (uint32_t r = 1; r <= story->recordCount(); ++r) story->read(r).getMemo(outline);

  Record r = story->read(1);
  r.setMemo(outline, "A new outline, long enough to need more than one block of the memo file.");
  story->update(r);
  Record added = story->blank();
  added.setString(name, "Added");
  added.setMemo(outline, "x");
  const uint32_t recno = story->append(added);
  EXPECT_TRUE(story->check().empty());
  story.reset();
  story = Table::open(dir / "STORY.DBF");
  EXPECT_EQ(story->read(1).getMemo(outline).substr(0, 14), "A new outline,");
  EXPECT_EQ(story->read(recno).getString(name), "Added");
  EXPECT_TRUE(story->check().empty());

  for (const char* other : {"CHAR.DBF", "SCENE.DBF", "relation.dbf"}) {
    auto t = Table::open(dir / other);
    EXPECT_GT(t->recordCount(), 0u) << other;
    EXPECT_TRUE(t->check().empty()) << other;
  }
}

}  // namespace
}  // namespace plotkit::table
