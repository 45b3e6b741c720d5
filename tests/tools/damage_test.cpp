// Damaged tables: sample refuses them before it writes to any table, check
// names the file in one line, and neither changes a byte of any file.
#include <gtest/gtest.h>

#include <functional>

#include "table/table.h"
#include "tool_test_util.h"

namespace plotkit::tools::testing {
namespace {

using table::Table;

void patch(const fs::path& file, size_t at, const std::string& bytes) {
  std::string data = readFile(file);
  ASSERT_LE(at + bytes.size(), data.size()) << file;
  data.replace(at, bytes.size(), bytes);
  writeFile(file, data);
}

std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  return s;
}

std::string be32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
  return s;
}

uint32_t le32At(const std::string& data, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t{static_cast<unsigned char>(data[at + static_cast<size_t>(i)])} << (8 * i);
  return v;
}

// The offset of a column's descriptor in a DBF header.
size_t descriptorOf(const std::string& dbf, const std::string& column) {
  for (size_t at = 32; at + 32 <= dbf.size() && dbf[at] != 0x0D; at += 32) {
    if (dbf.compare(at, column.size() + 1, column + '\0') == 0) return at;
  }
  ADD_FAILURE() << "no column " << column;
  return 0;
}

// Two sample stories in the four tables, as the maker makes them.
class DamagedTables : public ::testing::Test {
 protected:
  void SetUp() override {
    createTables(dir.path());
    ASSERT_EQ(runTool({"sample", dir.path().string(), "--stories", "2"}).code, 0);
  }
  fs::path at(const std::string& name) const { return dir / name; }
  TempDir dir;
};

struct Damage {
  const char* what;
  std::function<void(const fs::path& dir)> apply;
  const char* file;       // the file the message names first
  const char* mentions;   // and what else it says
};

const std::vector<Damage>& damages() {
  static const std::vector<Damage> list{
      {"the header counts one record less",
       [](const fs::path& d) {
         const std::string dbf = readFile(d / "CHAR.DBF");
         patch(d / "CHAR.DBF", 4, le32(le32At(dbf, 4) - 1));
       },
       "CHAR.DBF", "more records than its header counts"},
      {"an index node zeroed",
       [](const fs::path& d) {
         // The last node of the file: the scene tag's leaf, holding every key.
         const size_t size = fs::file_size(d / "SCENE.CDX");
         patch(d / "SCENE.CDX", size - 512, std::string(512, '\0'));
       },
       "SCENE.CDX", "STORYSCENE"},
      {"a memo column's type letter changed to N",
       [](const fs::path& d) {
         patch(d / "SCENE.DBF", descriptorOf(readFile(d / "SCENE.DBF"), "TEXT") + 11, "N");
       },
       "SCENE.DBF", "TEXT"},
      {"the memo file's next free block beyond its end",
       [](const fs::path& d) {
         const uint64_t blocks = fs::file_size(d / "STORY.FPT") / 64;
         patch(d / "STORY.FPT", 0, be32(static_cast<uint32_t>(blocks + 1000)));
       },
       "STORY.FPT", "next free block"},
      {"the memo file's next free block at 0xFFFFFFFF",
       [](const fs::path& d) { patch(d / "STORY.FPT", 0, be32(0xFFFFFFFFu)); },
       "STORY.FPT", "4294967295"},
      {"a structural index the header does not name",
       [](const fs::path& d) {
         const std::string dbf = readFile(d / "CHAR.DBF");
         patch(d / "CHAR.DBF", 28, std::string(1, static_cast<char>(dbf[28] & ~0x01)));
       },
       "CHAR.CDX", "CHAR.DBF"},
      {"a tag's expression holding a line feed, an escape and a bell",
       [](const fs::path& d) {
         const std::string cdx = readFile(d / "relation.cdx");
         const size_t at = cdx.find("PERSON1");
         ASSERT_NE(at, std::string::npos);
         patch(d / "relation.cdx", at + 2, "\n\x1B\a");
       },
       "relation.cdx", "\\n\\x1B\\x07"},
  };
  return list;
}

// One line, naming the file, holding no byte that does not print.
void expectOneLine(const std::string& err, const std::string& file, const std::string& mentions) {
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  EXPECT_NE(err.find(file), std::string::npos) << err;
  EXPECT_NE(err.find(mentions), std::string::npos) << err;
  for (size_t i = 0; i + 1 < err.size(); ++i) {
    const auto c = static_cast<unsigned char>(err[i]);
    EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << int(c) << " in " << err;
  }
}

TEST_F(DamagedTables, SampleRefusesThemBeforeWritingAndCheckNamesTheFile) {
  const auto pristine = snapshotFolder(dir.path());
  for (const Damage& damage : damages()) {
    SCOPED_TRACE(damage.what);
    for (const auto& [name, bytes] : pristine) writeFile(at(name), bytes);
    damage.apply(dir.path());
    const auto damaged = snapshotFolder(dir.path());

    ToolRun sample = runTool({"sample", dir.path().string()});
    EXPECT_EQ(sample.code, 1);
    expectOneLine(sample.err, damage.file, damage.mentions);
    EXPECT_TRUE(snapshotFolder(dir.path()) == damaged) << "sample changed a file";

    ToolRun check = runTool({"check", dir.path().string()});
    EXPECT_EQ(check.code, 1);
    expectOneLine(check.err, damage.file, damage.mentions);
    EXPECT_EQ(check.err.find(std::string(damage.file) + ": " + damage.file), std::string::npos) << check.err;
    EXPECT_TRUE(snapshotFolder(dir.path()) == damaged) << "check changed a file";
  }
}

// Three damaged records: the first is named, the rest counted, in one line;
// the other tables are reported sound.
TEST_F(DamagedTables, CheckGivesTheFirstProblemAndCountsTheRest) {
  const std::string dbf = readFile(at("SCENE.DBF"));
  const uint32_t header = le32At(dbf, 8) & 0xFFFF;
  const uint32_t length = le32At(dbf, 10) & 0xFFFF;
  for (uint32_t recno : {2u, 5u, 7u}) patch(at("SCENE.DBF"), header + (recno - 1) * length, "#");
  ToolRun check = runTool({"check", dir.path().string()});
  EXPECT_EQ(check.code, 1);
  EXPECT_EQ(check.err, "SCENE.DBF: record 2: the deleted mark is damaged (and 2 more problems)\n");
  EXPECT_EQ(splitLines(check.out).size(), 3u) << check.out;
}

// The table that fails is the last one sample would write: the first three
// got nothing either.
TEST_F(DamagedTables, ARefusalOfOneTableWritesNothingToTheOthers) {
  const auto before = snapshotFolder(dir.path());
  const std::string dbf = readFile(at("relation.dbf"));
  patch(at("relation.dbf"), 4, le32(le32At(dbf, 4) - 1));
  ToolRun sample = runTool({"sample", dir.path().string(), "--stories", "3"});
  EXPECT_EQ(sample.code, 1);
  auto after = snapshotFolder(dir.path());
  after.erase("relation.dbf");
  auto expected = before;
  expected.erase("relation.dbf");
  EXPECT_TRUE(after == expected);
}

}  // namespace
}  // namespace plotkit::tools::testing
