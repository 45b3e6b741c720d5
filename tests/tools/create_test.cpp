// Making the four tables: their columns, tags and files, and refusing to
// replace anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "table/table.h"
#include "tool_test_util.h"

namespace plotkit::tools::testing {
namespace {

using table::Table;

struct Column {
  const char* name;
  char type;
  int length;  // 0: any (memo columns)
};

struct ExpectedTable {
  const char* file;
  uint8_t version;
  std::vector<Column> columns;
  const char* tag;       // nullptr: no tag
  const char* linkColumn;
  char keyType;
};

const std::vector<ExpectedTable>& expectedTables() {
  static const std::vector<ExpectedTable> tables{
      {"STORY.DBF", 0xF5,
       {{"NAME", 'C', 50}, {"CATEGORY", 'C', 20}, {"CONCEPT", 'M', 0}, {"OUTLINE", 'M', 0},
        {"NOTES", 'M', 0}, {"NUMBER", 'N', 10}, {"HERO", 'C', 30}},
       nullptr, nullptr, 0},
      {"CHAR.DBF", 0xF5,
       {{"NUMBER", 'N', 10}, {"NAME", 'C', 30}, {"ALIAS", 'C', 20}, {"ROLE", 'C', 30},
        {"PHYS_DESC", 'C', 100}, {"PERSONALIT", 'C', 255}, {"OCCUPATION", 'C', 50},
        {"CHANGE", 'C', 100}, {"BACKGROUND", 'M', 0}, {"OUTER_MOTI", 'C', 100},
        {"OUTER_CONF", 'C', 100}, {"INNER_MOTI", 'C', 100}, {"INNER_CONF", 'C', 100},
        {"NOTES", 'M', 0}, {"STORY", 'N', 10}},
       "StoryChara", "STORY", 'N'},
      {"SCENE.DBF", 0xF5,
       {{"NUMBER", 'N', 10}, {"LOCATION", 'C', 50}, {"OUTLINE", 'M', 0}, {"NOTES", 'M', 0},
        {"TEXT", 'M', 0}, {"STORY", 'N', 10}},
       "StoryScene", "STORY", 'C'},
      {"relation.dbf", 0x03,
       {{"TYPE", 'C', 20}, {"DESCRIP", 'C', 255}, {"CHANGE", 'C', 255}, {"PERSON1", 'N', 10},
        {"PERSON2", 'C', 30}},
       "CharRel", "PERSON1", 'N'},
  };
  return tables;
}

const std::vector<std::string> kAllFiles{"STORY.DBF", "STORY.FPT", "CHAR.DBF",    "CHAR.FPT",
                                         "CHAR.CDX",  "SCENE.DBF", "SCENE.FPT",   "SCENE.CDX",
                                         "relation.dbf", "relation.cdx"};

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::set<std::string> filesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

TEST(TableMakerCreate, MakesTheFourTablesWithTheirColumnsTagsAndFiles) {
  TempDir dir;
  createTables(dir.path());

  std::set<std::string> upperNames;
  for (const std::string& name : filesIn(dir.path())) upperNames.insert(upper(name));
  std::set<std::string> expectedNames;
  for (const std::string& name : kAllFiles) expectedNames.insert(upper(name));
  EXPECT_EQ(upperNames, expectedNames);
  EXPECT_TRUE(fs::exists(dir / "relation.dbf")) << "the relationships table's name is lower case";

  for (const ExpectedTable& expected : expectedTables()) {
    SCOPED_TRACE(expected.file);
    auto table = Table::open(dir / expected.file);
    EXPECT_EQ(table->version(), expected.version);
    EXPECT_EQ(table->codePageMark(), 0x03) << "declares Windows-1252";
    EXPECT_EQ(table->recordCount(), 0u);
    const auto& fields = table->fields();
    ASSERT_EQ(fields.size(), expected.columns.size());
    int offset = 1;
    for (size_t i = 0; i < fields.size(); ++i) {
      SCOPED_TRACE(expected.columns[i].name);
      EXPECT_EQ(fields[i].name, expected.columns[i].name);
      EXPECT_EQ(fields[i].type, expected.columns[i].type);
      if (expected.columns[i].length != 0) {
        EXPECT_EQ(fields[i].length, expected.columns[i].length);
      }
      EXPECT_EQ(fields[i].decimals, 0);
      EXPECT_EQ(fields[i].offset, offset);
      offset += fields[i].length;
    }
    auto tags = table->tags();
    if (!expected.tag) {
      EXPECT_TRUE(tags.empty());
      continue;
    }
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(upper(tags[0].name), upper(expected.tag));
    EXPECT_EQ(tags[0].linkField, table->findField(expected.linkColumn));
    EXPECT_EQ(tags[0].keyType, expected.keyType);
    EXPECT_TRUE(tags[0].forExpression.empty());
    EXPECT_FALSE(tags[0].descending);
    EXPECT_FALSE(tags[0].unique);
    EXPECT_TRUE(table->check().empty());
  }
}

// Any one file of the tables already there, whatever the case of its name:
// nothing is made and the file keeps its bytes.
TEST(TableMakerCreate, RefusesWhenAnyOfTheFilesExists) {
  std::vector<std::string> present = kAllFiles;
  present.push_back("story.fpt");
  present.push_back("Scene.Cdx");
  present.push_back("RELATION.DBF");
  for (const std::string& name : present) {
    SCOPED_TRACE(name);
    TempDir dir;
    writeFile(dir / name, "not a table");
    ToolRun run = runTool({"create", dir.path().string()});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(name), std::string::npos) << run.err;
    EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{name});
    EXPECT_EQ(readFile(dir / name), "not a table");
  }
}

TEST(TableMakerCreate, MakesAMissingFolder) {
  TempDir dir;
  fs::path nested = dir / "a" / "b";
  createTables(nested);
  EXPECT_TRUE(fs::exists(nested / "SCENE.CDX"));
}

// A story's scenes come in ascending numeric NUMBER, zero and negative numbers
// and the extremes of a 10-digit column included, and only that story's.
TEST(TableMakerCreate, SceneTagOrdersAStorysScenesByNumber) {
  TempDir dir;
  createTables(dir.path());
  auto scenes = Table::open(dir / "SCENE.DBF");
  const int number = scenes->findField("NUMBER");
  const int story = scenes->findField("STORY");
  struct Scene {
    double story, number;
  };
  const std::vector<Scene> appended{
      {7, 3},   {7, -1},  {-2, 5}, {7, 10},          {7, 0},  {8, -4},         {7, -20},
      {7, 2},   {-2, -5}, {7, -3}, {7, 9999999999.0}, {70, 1}, {7, -999999999.0}, {7, 1},
      {-2, 0},  {7, -10}, {7, -2}, {0, 3},            {7, 99}, {7, 100},        {7, 9}};
  for (const Scene& s : appended) {
    table::Record record = scenes->blank();
    record.setNumber(story, s.story);
    record.setNumber(number, s.number);
    scenes->append(record);
  }
  for (double which : {7.0, -2.0, 0.0, 8.0, 70.0, 5.0}) {
    SCOPED_TRACE(which);
    std::vector<double> expected;
    for (const Scene& s : appended)
      if (s.story == which) expected.push_back(s.number);
    std::sort(expected.begin(), expected.end());

    table::Cursor cursor(*scenes);
    cursor.setOrder("StoryScene");
    cursor.setScope(table::Cursor::ScopeValue{which, ""});
    EXPECT_EQ(cursor.count(), expected.size());
    std::vector<double> walked;
    for (bool more = cursor.first(); more; more = cursor.next())
      walked.push_back(*scenes->read(cursor.recno()).getNumber(number));
    EXPECT_EQ(walked, expected);
  }
}

}  // namespace
}  // namespace plotkit::tools::testing
