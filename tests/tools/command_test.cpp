// The command line: dump's text form, check, and the exit codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "table/codepage.h"
#include "table/table.h"
#include "tool_test_util.h"

namespace plotkit::tools::testing {
namespace {

using table::Record;
using table::Table;

TEST(TableMakerDump, EveryRecordWithItsMarkAndEscapedValues) {
  TempDir dir;
  createTables(dir.path());
  {
    auto stories = Table::open(dir / "STORY.DBF");
    Record first = stories->blank();
    first.setString(stories->findField("NAME"), "  Two leading blanks");
    first.setMemo(stories->findField("CONCEPT"), "line one\r\nline two\r\n");
    first.setMemo(stories->findField("NOTES"), "tab\there \\ back");
    first.setNumber(stories->findField("NUMBER"), 12);
    first.setString(stories->findField("HERO"), *table::fromUtf8("Zoë Dubé", 1252));
    stories->append(first);
    Record second = stories->blank();
    second.setString(stories->findField("CATEGORY"), "Drama");
    second.setNumber(stories->findField("NUMBER"), -3);
    stories->append(second);
    stories->setDeleted(1, true);

    auto relations = Table::open(dir / "relation.dbf");
    Record relation = relations->blank();
    relation.setString(relations->findField("TYPE"), "Rival");
    relation.setNumber(relations->findField("PERSON1"), 2);
    relation.setString(relations->findField("PERSON2"), "Vera Lenz   ");
    relations->append(relation);
  }
  ToolRun run = runTool({"dump", dir.path().string()});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out,
            "STORY.DBF\t1\t*\tNAME=  Two leading blanks\tCATEGORY=\t"
            "CONCEPT=line one\\r\\nline two\\r\\n\tOUTLINE=\tNOTES=tab\\there \\\\ back\t"
            "NUMBER=12\tHERO=Zoë Dubé\n"
            "STORY.DBF\t2\t-\tNAME=\tCATEGORY=Drama\tCONCEPT=\tOUTLINE=\tNOTES=\tNUMBER=-3\tHERO=\n"
            "relation.dbf\t1\t-\tTYPE=Rival\tDESCRIP=\tCHANGE=\tPERSON1=2\tPERSON2=Vera Lenz\n");
}

TEST(TableMakerCheck, SoundTablesPass) {
  TempDir dir;
  createTables(dir.path());
  ASSERT_EQ(runTool({"sample", dir.path().string(), "--stories", "2", "--scenes", "3"}).code, 0);
  ToolRun run = runTool({"check", dir.path().string()});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  for (const char* name : {"STORY.DBF", "CHAR.DBF", "SCENE.DBF", "relation.dbf"})
    EXPECT_NE(run.out.find(name), std::string::npos) << name;
}

// Damage to any file of a table fails the check and names the file's table.
TEST(TableMakerCheck, DamagedTablesFail) {
  struct Damage {
    const char* what;
    const char* file;
    std::function<void(std::string&)> apply;
  };
  const std::vector<Damage> damages{
      {"record count beyond the file", "SCENE.DBF",
       [](std::string& b) { b[4] = static_cast<char>(b[4] + 1); }},
      {"index cut short", "CHAR.CDX", [](std::string& b) { b.resize(b.size() / 2); }},
      {"index node overwritten", "SCENE.CDX",
       [](std::string& b) { std::fill(b.begin() + 1024, b.end(), '\x5A'); }},
      {"memo file cut short", "STORY.FPT", [](std::string& b) { b.resize(100); }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    TempDir dir;
    createTables(dir.path());
    ASSERT_EQ(runTool({"sample", dir.path().string(), "--stories", "2", "--scenes", "4"}).code, 0);
    std::string bytes = readFile(dir / damage.file);
    damage.apply(bytes);
    writeFile(dir / damage.file, bytes);
    ToolRun run = runTool({"check", dir.path().string()});
    EXPECT_EQ(run.code, 1);
    std::string table = std::string(damage.file).substr(0, std::string(damage.file).find('.'));
    EXPECT_NE(run.err.find(table), std::string::npos) << run.err;
  }
}

TEST(TableMakerCommandLine, ExitCodes) {
  TempDir empty;
  const std::string dir = empty.path().string();
  struct Case {
    std::vector<std::string> args;
    int code;
  };
  const std::vector<Case> cases{
      {{}, 2},
      {{"create"}, 2},
      {{"frobnicate", dir}, 2},
      {{"create", dir, "extra"}, 2},
      {{"check", dir, "extra"}, 2},
      {{"dump", dir, "extra"}, 2},
      {{"sample", dir, "--stories"}, 2},
      {{"sample", dir, "--stories", "x"}, 2},
      {{"sample", dir, "--stories", "-1"}, 2},
      {{"sample", dir, "--scenes", "3x"}, 2},
      {{"sample", dir, "--frames", "3"}, 2},
      {{"sample", dir}, 1},
      {{"check", dir}, 1},
      {{"dump", dir}, 1},
      {{"check", dir + "/missing"}, 1},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    ToolRun run = runTool(c.args);
    EXPECT_EQ(run.code, c.code);
    EXPECT_EQ(run.out, "");
    if (c.code == 2) {
      EXPECT_NE(run.err.find("usage: plotkit-tables"), std::string::npos) << run.err;
    } else {
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
  }
}

}  // namespace
}  // namespace plotkit::tools::testing
