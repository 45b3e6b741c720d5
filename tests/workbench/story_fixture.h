// The story window's tests: the four tables made and filled through the
// engine before start-up, and read back with the engine after the program
// has closed them, deleted records included.
#pragma once

#include <QListWidget>
#include <QToolButton>
#include <QTest>
#include <string>
#include <vector>

#include "program_fixture.h"

namespace plotkit::testing {

// One record of a table file: its number, its deletion mark and the named
// columns' values joined by blanks ("1 3 Harbour").
struct FileRow {
  uint32_t recno;
  bool deleted;
  std::string values;
};

inline std::string NumberText(double value) {
  std::string text = std::to_string(value);
  text.erase(text.find_last_not_of('0') + 1);
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// The named columns of every record of a table, in record order; a number
// as text ("7"), a blank number as "-".
inline std::vector<FileRow> ReadRows(const std::filesystem::path& dbf, const std::vector<std::string>& columns) {
  auto t = table::Table::open(dbf);
  std::vector<FileRow> rows;
  for (uint32_t recno = 1; recno <= t->recordCount(); ++recno) {
    table::Record r = t->read(recno);
    std::string values;
    for (const std::string& column : columns) {
      const int f = t->findField(column);
      if (f < 0) throw table::TableError("no column " + column);
      if (!values.empty()) values += ' ';
      const table::Field& field = t->fields()[f];
      if (field.type == 'N') {
        const auto number = r.getNumber(f);
        values += number ? NumberText(*number) : "-";
      } else if (field.type == 'M') {
        values += r.getMemo(f);
      } else {
        values += r.getString(f);
      }
    }
    rows.push_back({recno, r.deleted(), values});
  }
  return rows;
}

// The live records' values, in record order.
inline std::vector<std::string> Live(const std::vector<FileRow>& rows) {
  std::vector<std::string> live;
  for (const FileRow& row : rows)
    if (!row.deleted) live.push_back(row.values);
  return live;
}

// The deleted records' values, in record order.
inline std::vector<std::string> Deleted(const std::vector<FileRow>& rows) {
  std::vector<std::string> deleted;
  for (const FileRow& row : rows)
    if (row.deleted) deleted.push_back(row.values);
  return deleted;
}

inline Values Story(int number, const std::string& name, const std::string& hero = "") {
  return {{"NUMBER", std::to_string(number)}, {"NAME", name}, {"HERO", hero}};
}
inline Values Character(int story, int number, const std::string& name) {
  return {{"STORY", std::to_string(story)}, {"NUMBER", std::to_string(number)}, {"NAME", name}};
}
inline Values Scene(int story, int number, const std::string& location) {
  return {{"STORY", std::to_string(story)}, {"NUMBER", std::to_string(number)}, {"LOCATION", location}};
}
inline Values Relation(int person1, const std::string& person2, const std::string& type = "friend") {
  return {{"PERSON1", std::to_string(person1)}, {"PERSON2", person2}, {"TYPE", type}};
}

class StoryWindowTest : public ProgramTest {
 protected:
  // A table of cases runs each case in a fresh folder of its own.
  void FreshFolder() {
    std::filesystem::remove_all(folder_ / "db");
    std::filesystem::create_directories(folder_ / "db");
    std::filesystem::current_path(folder_ / "db");
  }

  // Makes the four tables and fills them, then starts the program.
  void StartWith(const std::vector<Values>& stories, const std::vector<Values>& characters = {},
                 const std::vector<Values>& scenes = {}, const std::vector<Values>& relations = {}) {
    MakeTables();
    if (!stories.empty()) AppendRecords("STORY.DBF", stories);
    if (!characters.empty()) AppendRecords("CHAR.DBF", characters);
    if (!scenes.empty()) AppendRecords("SCENE.DBF", scenes);
    if (!relations.empty()) AppendRecords("relation.dbf", relations);
    StartUp();
    ASSERT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
  }

  // A click on a button of the story window's navigator, as the user makes
  // it (an error goes to the error box).
  static void Press(TNavigateBtn button) { StoryForm->DBNavigator1->Button(button)->click(); }

  // The lines of the scene list, joined by '|' for readable failures.
  static std::string Lines() { return SceneLines().join('|').toStdString(); }
  static QStringList SceneLines() {
    QStringList lines;
    for (int i = 0; i < StoryForm->BoxScenes->count(); ++i) lines << StoryForm->BoxScenes->item(i)->text();
    return lines;
  }

  // A click on a line of the scene list, as the user makes it.
  static void ClickSceneLine(int line) {
    QListWidget* box = StoryForm->BoxScenes;
    QApplication::processEvents();  // the list's pending layout and scrolling first
    box->scrollToItem(box->item(line), QAbstractItemView::PositionAtCenter);
    QApplication::processEvents();
    const QRect rect = box->visualItemRect(box->item(line));
    ASSERT_TRUE(box->viewport()->rect().contains(rect.center())) << "line " << line << " not in view";
    ASSERT_EQ(box->indexAt(rect.center()).row(), line);
    QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, rect.center());
  }

  // The table files after the program has ended (and closed them).
  std::vector<FileRow> StoriesFile() { return ReadRows("STORY.DBF", {"NUMBER", "NAME", "HERO"}); }
  std::vector<FileRow> CharsFile() { return ReadRows("CHAR.DBF", {"STORY", "NUMBER", "NAME"}); }
  std::vector<FileRow> ScenesFile() { return ReadRows("SCENE.DBF", {"STORY", "NUMBER", "LOCATION"}); }
  std::vector<FileRow> RelationsFile() { return ReadRows("relation.dbf", {"PERSON1", "PERSON2"}); }
};

}  // namespace plotkit::testing
