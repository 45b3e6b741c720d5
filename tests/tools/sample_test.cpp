// Sample stories: numbering, links, and the shape of the scene texts, on new
// tables and on tables another program made.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "table/table.h"
#include "tool_test_util.h"

namespace plotkit::tools::testing {
namespace {

using table::Cursor;
using table::Record;
using table::Table;

double numberOf(const Table& t, const Record& r, const char* column) {
  auto value = r.getNumber(t.findField(column));
  return value ? *value : -1e300;
}
std::string textOf(const Table& t, const Record& r, const char* column) {
  int field = t.findField(column);
  return t.fields()[field].type == 'M' ? r.getMemo(field) : r.getString(field);
}

// The recnos of one scope of a tag, in tag order.
std::vector<uint32_t> scopeWalk(Table& t, const std::string& tag, double value) {
  Cursor cursor(t);
  cursor.setOrder(tag);
  cursor.setScope(Cursor::ScopeValue{value, ""});
  std::vector<uint32_t> recnos;
  for (bool more = cursor.first(); more; more = cursor.next()) recnos.push_back(cursor.recno());
  return recnos;
}

std::string upperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// A scene's text: CR LF lines; a cue is a tab and one of the story's
// characters' short names in capitals, maybe with " (CONT'D)", and the next
// line is its dialogue; there is action too.
void expectSceneText(const std::string& text, const std::set<std::string>& cueNames) {
  EXPECT_GE(text.size(), 400u);
  EXPECT_LE(text.size(), 700u);
  std::vector<std::string> lines = splitLines(text, "\r\n");
  int cues = 0, actions = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "a lone CR or LF in " << line;
    EXPECT_FALSE(line.empty());
    if (!line.empty() && line[0] == '\t') {
      ++cues;
      std::string name = line.substr(1);
      const std::string contd = " (CONT'D)";
      if (name.size() > contd.size() && name.compare(name.size() - contd.size(), contd.size(), contd) == 0)
        name.resize(name.size() - contd.size());
      EXPECT_TRUE(cueNames.count(name)) << "cue " << line;
      ASSERT_LT(i + 1, lines.size()) << "a cue without dialogue at the end";
      EXPECT_NE(lines[i + 1][0], '\t');
      ++i;  // the dialogue
    } else {
      ++actions;
    }
  }
  EXPECT_GT(cues, 0);
  EXPECT_GT(actions, 0);
}

struct Tables {
  std::unique_ptr<Table> stories, chars, scenes, relations;
  explicit Tables(const fs::path& dir)
      : stories(Table::open(findFile(dir, "STORY.DBF"))),
        chars(Table::open(findFile(dir, "CHAR.DBF"))),
        scenes(Table::open(findFile(dir, "SCENE.DBF"))),
        relations(Table::open(findFile(dir, "relation.dbf"))) {}
};

// Checks the stories from recno firstStory on, each with scenesEach scenes.
void expectSampleStories(const fs::path& dir, uint32_t firstStory, uint32_t firstChar, int scenesEach) {
  Tables t(dir);
  const std::string charTag = t.chars->tags().at(0).name;
  const std::string sceneTag = t.scenes->tags().at(0).name;
  const std::string relationTag = t.relations->tags().at(0).name;
  uint32_t expectedCharNumber = firstChar;
  for (uint32_t recno = firstStory; recno <= t.stories->recordCount(); ++recno) {
    SCOPED_TRACE("story record " + std::to_string(recno));
    Record story = t.stories->read(recno);
    const double number = numberOf(*t.stories, story, "NUMBER");
    EXPECT_EQ(number, recno) << "a story's number is the physical record count plus one";
    EXPECT_FALSE(textOf(*t.stories, story, "NAME").empty());
    EXPECT_FALSE(textOf(*t.stories, story, "CONCEPT").empty());

    std::map<std::string, double> charByName;
    std::set<std::string> cueNames;
    for (uint32_t c : scopeWalk(*t.chars, charTag, number)) {
      Record character = t.chars->read(c);
      EXPECT_EQ(numberOf(*t.chars, character, "NUMBER"), c);
      EXPECT_EQ(c, expectedCharNumber++) << "characters are appended in order";
      EXPECT_EQ(numberOf(*t.chars, character, "STORY"), number);
      std::string alias = textOf(*t.chars, character, "ALIAS");
      EXPECT_FALSE(alias.empty());
      EXPECT_FALSE(textOf(*t.chars, character, "ROLE").empty());
      EXPECT_FALSE(textOf(*t.chars, character, "PHYS_DESC").empty());
      cueNames.insert(upperAscii(alias));
      charByName[textOf(*t.chars, character, "NAME")] = numberOf(*t.chars, character, "NUMBER");
    }
    ASSERT_GE(charByName.size(), 2u) << "a story has several characters with distinct names";
    EXPECT_TRUE(charByName.count(textOf(*t.stories, story, "HERO"))) << "the hero is one of them";

    int relationships = 0;
    for (const auto& [name, person1] : charByName) {
      for (uint32_t r : scopeWalk(*t.relations, relationTag, person1)) {
        ++relationships;
        Record relation = t.relations->read(r);
        std::string other = textOf(*t.relations, relation, "PERSON2");
        EXPECT_TRUE(charByName.count(other)) << other << " is a character of the story";
        EXPECT_NE(other, name) << "related to another character";
        EXPECT_FALSE(textOf(*t.relations, relation, "TYPE").empty());
      }
    }
    EXPECT_GT(relationships, 0);

    std::vector<double> sceneNumbers;
    for (uint32_t s : scopeWalk(*t.scenes, sceneTag, number)) {
      Record scene = t.scenes->read(s);
      sceneNumbers.push_back(numberOf(*t.scenes, scene, "NUMBER"));
      EXPECT_FALSE(textOf(*t.scenes, scene, "LOCATION").empty());
      expectSceneText(textOf(*t.scenes, scene, "TEXT"), cueNames);
    }
    std::vector<double> expected;
    for (int n = 1; n <= scenesEach; ++n) expected.push_back(n);
    EXPECT_EQ(sceneNumbers, expected);
  }
  for (Table* table : {t.stories.get(), t.chars.get(), t.scenes.get(), t.relations.get()})
    EXPECT_TRUE(table->check().empty()) << table->path();
}

TEST(TableMakerSample, DefaultsToOneStoryOfEightScenes) {
  TempDir dir;
  createTables(dir.path());
  ToolRun run = runTool({"sample", dir.path().string()});
  ASSERT_EQ(run.code, 0) << run.err;
  expectSampleStories(dir.path(), 1, 1, 8);
  EXPECT_EQ(Table::open(dir / "STORY.DBF")->recordCount(), 1u);
  EXPECT_EQ(Table::open(dir / "SCENE.DBF")->recordCount(), 8u);
}

TEST(TableMakerSample, NumbersCountDeletedRecordsAndLinksHold) {
  TempDir dir;
  createTables(dir.path());
  ToolRun run = runTool({"sample", dir.path().string(), "--stories", "3", "--scenes", "5"});
  ASSERT_EQ(run.code, 0) << run.err;
  expectSampleStories(dir.path(), 1, 1, 5);

  uint32_t charsBefore;
  {
    Tables t(dir.path());
    t.stories->setDeleted(2, true);
    t.chars->setDeleted(1, true);
    charsBefore = t.chars->recordCount();
  }
  run = runTool({"sample", dir.path().string(), "--scenes", "2", "--stories", "2"});
  ASSERT_EQ(run.code, 0) << run.err;
  // Deleted records still count: the next story is number 4, not 3.
  expectSampleStories(dir.path(), 4, charsBefore + 1, 2);
  EXPECT_EQ(Table::open(dir / "STORY.DBF")->recordCount(), 5u);
}

// After a pack the count + 1 can be a stored story's (or character's)
// number: a new one then takes one above the highest number in the file, so
// that it never inherits the stored one's characters, scenes or relationships.
TEST(TableMakerSample, NumbersStayFreeAfterAPack) {
  TempDir dir;
  createTables(dir.path());
  ASSERT_EQ(runTool({"sample", dir.path().string(), "--stories", "3", "--scenes", "2"}).code, 0);
  {
    Tables t(dir.path());
    t.stories->setDeleted(1, true);  // story 1 goes; stories 2 and 3 remain, count 2
    t.stories->pack();
    t.chars->setDeleted(1, true);  // character 1 goes; 2 to 12 remain, count 11
    t.chars->pack();
  }
  ASSERT_EQ(runTool({"sample", dir.path().string(), "--stories", "2", "--scenes", "2"}).code, 0);
  Tables t(dir.path());
  std::vector<double> storyNumbers, charNumbers;
  for (uint32_t r = 1; r <= t.stories->recordCount(); ++r)
    storyNumbers.push_back(numberOf(*t.stories, t.stories->read(r), "NUMBER"));
  for (uint32_t r = 1; r <= t.chars->recordCount(); ++r)
    charNumbers.push_back(numberOf(*t.chars, t.chars->read(r), "NUMBER"));
  // Count 2 + 1 = 3 is taken: 4; then count 3 + 1 = 4 is taken: 5.
  EXPECT_EQ(storyNumbers, (std::vector<double>{2, 3, 4, 5}));
  // Count 11 + 1 = 12 is taken: 13, then 14, 15, 16; then count 15 + 1 = 16
  // is taken: 17, and so on.
  std::vector<double> expected;
  for (int n = 2; n <= 20; ++n) expected.push_back(n);
  EXPECT_EQ(charNumbers, expected);
  const std::string charTag = t.chars->tags().at(0).name;
  const std::string sceneTag = t.scenes->tags().at(0).name;
  for (double story : storyNumbers) {
    EXPECT_EQ(scopeWalk(*t.chars, charTag, story).size(), 4u) << "story " << story;
    EXPECT_EQ(scopeWalk(*t.scenes, sceneTag, story).size(), 2u) << "story " << story;
  }
}

TEST(TableMakerSample, NoScenesAtAll) {
  TempDir dir;
  createTables(dir.path());
  ASSERT_EQ(runTool({"sample", dir.path().string(), "--stories", "2", "--scenes", "0"}).code, 0);
  expectSampleStories(dir.path(), 1, 1, 0);
  EXPECT_EQ(Table::open(dir / "SCENE.DBF")->recordCount(), 0u);
}

// Tables another program made, with their own key expressions and tag names:
// new stories follow on, the old records stay as they were.
TEST(TableMakerSample, AddsToForeignTables) {
  TempDir dir;
  for (const auto& entry : fs::directory_iterator(PLOTKIT_FIXTURES_DIR "/foreign-small")) {
    fs::copy_file(entry.path(), dir / entry.path().filename().string());
    fs::permissions(dir / entry.path().filename().string(), fs::perms::owner_read | fs::perms::owner_write);
  }
  ToolRun before = runTool({"dump", dir.path().string()});
  ASSERT_EQ(before.code, 0) << before.err;
  uint32_t stories, chars;
  {
    Tables t(dir.path());
    stories = t.stories->recordCount();
    chars = t.chars->recordCount();
  }
  ToolRun run = runTool({"sample", dir.path().string(), "--stories", "2", "--scenes", "3"});
  ASSERT_EQ(run.code, 0) << run.err;
  expectSampleStories(dir.path(), stories + 1, chars + 1, 3);
  ToolRun check = runTool({"check", dir.path().string()});
  EXPECT_EQ(check.code, 0) << check.err;

  // Every old record is still there, unchanged, at its place.
  ToolRun after = runTool({"dump", dir.path().string()});
  ASSERT_EQ(after.code, 0) << after.err;
  std::set<std::string> afterLines;
  for (const std::string& line : splitLines(after.out)) afterLines.insert(line);
  for (const std::string& line : splitLines(before.out)) EXPECT_TRUE(afterLines.count(line)) << line;
}

}  // namespace
}  // namespace plotkit::tools::testing

namespace plotkit::tools::testing {
namespace {

// A table without one of the columns: refused before anything is written.
TEST(TableMakerSample, RefusesTablesThatLackAColumn) {
  TempDir dir;
  createTables(dir.path());
  fs::remove(dir / "SCENE.DBF");
  fs::remove(dir / "SCENE.FPT");
  fs::remove(dir / "SCENE.CDX");
  Table::create(dir / "SCENE.DBF",
                {{"NUMBER", 'N', 10, 0, 0}, {"LOCATION", 'C', 50, 0, 0}, {"STORY", 'N', 10, 0, 0}},
                {{"StoryScene", "STR(STORY,10)+STR(NUMBER,10)", "", false, false}});
  ToolRun run = runTool({"sample", dir.path().string()});
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("OUTLINE"), std::string::npos) << run.err;
  Tables t(dir.path());
  for (Table* table : {t.stories.get(), t.chars.get(), t.scenes.get(), t.relations.get()})
    EXPECT_EQ(table->recordCount(), 0u) << table->path();
}

}  // namespace
}  // namespace plotkit::tools::testing
