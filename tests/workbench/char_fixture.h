// The character and relationship windows over a small story database: two
// stories, the first with three characters and their relationships, the
// second with one. Tables are made by the table maker and checked through the
// engine once the program has ended.
#pragma once

#include <QApplication>
#include <QTest>
#include <string>
#include <vector>

#include "program_fixture.h"

namespace plotkit::testing {

// A live record of a table, its columns by name: text without the blanks
// that fill it, numbers as whole numbers ("7").
using Row = Values;

// The live records of a table, in file order, with the named columns.
inline std::vector<Row> LiveRows(const char* file, const std::vector<std::string>& columns) {
  auto t = table::Table::open(file);
  std::vector<Row> rows;
  for (uint32_t recno = 1; recno <= t->recordCount(); ++recno) {
    const table::Record r = t->read(recno);
    if (r.deleted()) continue;
    Row row;
    for (const std::string& column : columns) {
      const int f = t->findField(column);
      if (t->fields()[f].type == 'N') {
        const auto value = r.getNumber(f);
        row[column] = value ? std::to_string(static_cast<long long>(*value)) : std::string();
      } else if (t->fields()[f].type == 'M') {
        row[column] = r.getMemo(f);
      } else {
        std::string text = r.getString(f);
        text.erase(text.find_last_not_of(' ') + 1);
        row[column] = text;
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// A text of `length` characters, none repeated within 62.
inline QString LongText(int length) {
  const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  return letters.repeated(length / letters.size() + 1).left(length);
}

inline std::vector<Row> Relationships() {
  return LiveRows("relation.dbf", {"PERSON1", "PERSON2", "TYPE", "DESCRIP", "CHANGE"});
}

class CharWindowsTest : public ProgramTest {
 protected:
  // Story 1 "Alpha": Jake (1), Rita (2), Vic (3); story 2 "Beta": Zed (4).
  // Jake knows Rita and Vic, Rita knows Jake, Zed knows Jake; Vic knows nobody.
  void MakeStories() {
    MakeTables();
    AppendRecords("STORY.DBF", {{{"NAME", "Alpha"}, {"NUMBER", "1"}}, {{"NAME", "Beta"}, {"NUMBER", "2"}}});
    AppendRecords("CHAR.DBF", {{{"NUMBER", "1"}, {"NAME", "Jake"}, {"STORY", "1"}},
                               {{"NUMBER", "2"}, {"NAME", "Rita"}, {"STORY", "1"}},
                               {{"NUMBER", "3"}, {"NAME", "Vic"}, {"STORY", "1"}},
                               {{"NUMBER", "4"}, {"NAME", "Zed"}, {"STORY", "2"}}});
    AppendRecords("relation.dbf", {{{"PERSON1", "1"}, {"PERSON2", "Rita"}, {"TYPE", "Friend"}},
                                   {{"PERSON1", "1"}, {"PERSON2", "Vic"}, {"TYPE", "Enemy"}},
                                   {{"PERSON1", "2"}, {"PERSON2", "Jake"}, {"TYPE", "Lover"}},
                                   {{"PERSON1", "4"}, {"PERSON2", "Jake"}, {"TYPE", "Co-worker"}}});
    WriteIni("[Settings]\nStory=Alpha\n");
  }

  // Starts the program on the stories of MakeStories, Alpha current.
  void StartOnStories() {
    MakeStories();
    StartUp();
    ASSERT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
    ASSERT_EQ(StoryForm->StoriesNAME->AsString(), "Alpha");
    // The user starts in the story window.
    Activate(StoryForm);
  }

  // Makes the character with this full name current in the characters table.
  static void GoToCharacter(const QString& name) {
    TDataset* chars = StoryForm->Chars;
    chars->First();
    while (!chars->EOF() && StoryForm->CharsNAME->AsString() != name) chars->Next();
    ASSERT_EQ(StoryForm->CharsNAME->AsString(), name);
  }

  static void Process() { QApplication::processEvents(); }

  // Brings a window forward as a double click would, and lets it take over.
  static void Activate(TForm* form) {
    BringForward(form);
    Process();
  }

  // Ends the program without the frame's close step, which would post every
  // table, so that the tables hold only what the windows stored; then they can
  // be read through the engine.
  void EndProgram() {
    ShutDown();
    ASSERT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
  }
};

}  // namespace plotkit::testing
