// The character and relationship windows over a story of 500 characters, one
// of which has 50 relationships: opening the related-person list (which
// reads every character of the story), and moving the story window's
// characters grid onto that character, with the character window (on its
// relationships page) and the relationship window shown and following.
// Runs offscreen.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QKeyEvent>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/mainform.h"
#include "app/startprogram.h"
#include "bench/bench_application.h"
#include "forms/application.h"
#include "story_tables.h"
#include "table/table.h"
#include "tests/support/scratch_folder.h"
#include "workbench/charform.h"
#include "workbench/relform.h"
#include "workbench/storyform.h"

namespace {

using namespace plotkit;
using bench::BenchApplication;
using bench::EnterProgramFolder;
using bench::LeaveProgramFolder;

constexpr int kCharacters = 500;
constexpr int kBusy = 250;  // the character with the relationships
constexpr int kRelationships = 50;

// One story of kCharacters characters; character kBusy has kRelationships
// relationships, each naming another character.
class Database {
 public:
  Database() {
    const std::filesystem::path& dir = folder_.path();
    tools::createTables(dir);
    {
      auto stories = table::Table::open(dir / "STORY.DBF");
      table::Record story = stories->blank();
      story.setString(stories->findField("NAME"), "Crowd");
      story.setNumber(stories->findField("NUMBER"), 1);
      stories->append(story);
    }
    {
      auto chars = table::Table::open(dir / "CHAR.DBF");
      for (int n = 1; n <= kCharacters; ++n) {
        table::Record c = chars->blank();
        c.setNumber(chars->findField("NUMBER"), n);
        c.setString(chars->findField("NAME"), "Character " + std::to_string(n));
        c.setNumber(chars->findField("STORY"), 1);
        chars->append(c);
      }
    }
    {
      auto relations = table::Table::open(dir / "relation.dbf");
      for (int n = 1; n <= kRelationships; ++n) {
        table::Record r = relations->blank();
        r.setNumber(relations->findField("PERSON1"), kBusy);
        r.setString(relations->findField("PERSON2"), "Character " + std::to_string(n));
        r.setString(relations->findField("TYPE"), "Acquaintance");
        relations->append(r);
      }
    }
    std::filesystem::create_directories(dir / "config");
    std::ofstream(dir / "config" / "Plotkit.INI") << "[Settings]\nStory=Crowd\n";
  }
  const std::filesystem::path& dir() const { return folder_.path(); }

 private:
  testing::ScratchFolder folder_{"plotkit-charwindows"};
};

// The program started on the database, the story window's characters page
// and both windows shown, the characters table on `character`.
class Program {
 public:
  Program(const Database& database, int character) {
    BenchApplication();
    previous_ = EnterProgramFolder(database.dir(), error);
    CreateProgramWindows();
    MainForm->SetVisible(true);
    MainForm->Show();
    BringForward(CharForm);
    CharForm->TabbedNotebook1->SetActivePage(QStringLiteral("Relationships"));
    BringForward(RelForm);
    BringForward(StoryForm);
    StoryForm->TabbedNotebook1->SetActivePage(QStringLiteral("Characters"));
    StoryForm->Chars->First();
    StoryForm->Chars->MoveBy(character - 1);
    QApplication::processEvents();
  }
  ~Program() {
    Application->DestroyForms();
    QApplication::processEvents();
    LeaveProgramFolder(previous_);
  }

  QString error;

 private:
  std::filesystem::path previous_;
};

const Database& TheDatabase() {
  static Database database;
  return database;
}

void PressKey(QWidget* widget, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &release);
}

void BM_RelatedPersonListOpens(benchmark::State& state) {
  Program program(TheDatabase(), kBusy);
  BringForward(RelForm);
  QApplication::processEvents();
  TDBComboBox* box = RelForm->BoxPerson2;
  box->setFocus();
  for (auto _ : state) {
    box->showPopup();
    state.PauseTiming();
    if (box->Items().Count() != kCharacters) state.SkipWithError("the list is not full");
    box->hidePopup();
    QApplication::processEvents();
    state.ResumeTiming();
  }
  if (!program.error.isEmpty()) state.SkipWithError(program.error.toStdString().c_str());
  state.counters["characters"] = kCharacters;
}

// Down in the story window's grid, onto the character with the relationships:
// the grid, the character window's fields and relationships grid and the
// relationship window follow before the time stops.
void BM_NextCharacterOntoFiftyRelationships(benchmark::State& state) {
  Program program(TheDatabase(), kBusy - 1);
  TDBGrid* grid = StoryForm->DBGrid1;
  grid->setFocus();
  for (auto _ : state) {
    PressKey(grid, Qt::Key_Down);
    QApplication::processEvents();
    state.PauseTiming();
    if (CharForm->DBGrid1->RowCount() != kRelationships) state.SkipWithError("the relationships are not shown");
    PressKey(grid, Qt::Key_Up);
    QApplication::processEvents();
    state.ResumeTiming();
  }
  if (!program.error.isEmpty()) state.SkipWithError(program.error.toStdString().c_str());
  state.counters["relationships"] = kRelationships;
}

BENCHMARK(BM_RelatedPersonListOpens)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NextCharacterOntoFiftyRelationships)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
