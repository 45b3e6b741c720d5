// The whole program over large tables, offscreen: 2,000 stories and about
// 200,000 scenes, one story of 999 scenes with 200 more characters of five
// relationships each. Start-up, moving between stories, the story window's
// Move Up/Down and scene list, the scene window's Next and cue shortcut, the
// hero and related-person drop-downs, Generate Screenplay of the long story
// beside a walk of its scenes, deleting a scene and the long story, and the
// program's peak memory on small tables, on these and on tables twice as
// large.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/mainform.h"
#include "app/startprogram.h"
#include "bench/bench_application.h"
#include "dataset/ttable.h"
#include "forms/application.h"
#include "forms/dialogs.h"
#include "story_tables.h"
#include "table/table.h"
#include "tests/support/scratch_folder.h"
#include "workbench/charform.h"
#include "workbench/relform.h"
#include "workbench/sceneform.h"
#include "workbench/storyform.h"

namespace {

using namespace plotkit;
using bench::BenchApplication;
using bench::EnterProgramFolder;
using bench::LeaveProgramFolder;

constexpr int kLongScenes = 999;
constexpr int kExtraCharacters = 200;
constexpr int kRelationshipsEach = 5;
const char* const kLongStory = "The Long Story";

// The tables: `stories` sample stories of `scenes` scenes, then, when
// `longStory`, one story of 999 scenes whose cast gains 200 characters of
// five relationships each. The settings file remembers the last story.
class Database {
 public:
  Database(int stories, int scenes, bool longStory) {
    const std::filesystem::path& dir = folder_.path();
    tools::createTables(dir);
    tools::addSamples(dir, {stories, scenes});
    if (longStory) AddLongStory(dir);
    std::string last = kLongStory;
    if (!longStory) {
      auto table = table::Table::open(dir / "STORY.DBF");
      last = table->read(table->recordCount()).getString(table->findField("NAME"));
    }
    std::filesystem::create_directories(dir / "config");
    std::ofstream(dir / "config" / "Plotkit.INI") << "[Settings]\nStory=" << last << "\n";
  }
  const std::filesystem::path& dir() const { return folder_.path(); }

  static const Database& Large() {
    static Database database(1999, 100, true);
    return database;
  }
  static const Database& Larger() {
    static Database database(3999, 100, true);
    return database;
  }
  static const Database& Small() {
    static Database database(3, 8, false);
    return database;
  }

 private:
  static void AddLongStory(const std::filesystem::path& dir) {
    tools::addSamples(dir, {1, kLongScenes});
    int64_t story = 0;
    {
      auto stories = table::Table::open(dir / "STORY.DBF");
      table::Record r = stories->read(stories->recordCount());
      r.setString(stories->findField("NAME"), kLongStory);
      stories->update(r);
      story = static_cast<int64_t>(r.getNumber(stories->findField("NUMBER")).value_or(0));
    }
    auto chars = table::Table::open(dir / "CHAR.DBF");
    auto relations = table::Table::open(dir / "relation.dbf");
    int64_t number = 0;
    for (uint32_t n = 1; n <= chars->recordCount(); ++n)
      number = std::max(number, static_cast<int64_t>(chars->read(n).getNumber(chars->findField("NUMBER")).value_or(0)));
    for (int i = 1; i <= kExtraCharacters; ++i) {
      table::Record c = chars->blank();
      c.setNumber(chars->findField("NUMBER"), number + i);
      c.setString(chars->findField("NAME"), "Passer-by Number " + std::to_string(i));
      c.setNumber(chars->findField("STORY"), story);
      chars->append(c);
      for (int k = 1; k <= kRelationshipsEach; ++k) {
        table::Record r = relations->blank();
        r.setNumber(relations->findField("PERSON1"), number + i);
        r.setString(relations->findField("PERSON2"),
                    "Passer-by Number " + std::to_string((i + k - 1) % kExtraCharacters + 1));
        r.setString(relations->findField("TYPE"), "Neighbour");
        relations->append(r);
      }
    }
  }

  testing::ScratchFolder folder_{"plotkit-program-bench"};
};

// The program started on a database, in its folder, every box answered with
// OK (so "Delete record?" is confirmed) and any other message kept as an
// error.
class Program {
 public:
  explicit Program(const Database& database) {
    BenchApplication();
    previous_ = EnterProgramFolder(database.dir(), error);
    // "Delete record?" is answered OK without counting as an error.
    TApplication::MessageBoxHook = [this](const TMessageBoxRequest& request) {
      if (request.Text != QLatin1String("Delete record?")) error = request.Text;
      return QMessageBox::Ok;
    };
  }
  ~Program() {
    if (started_) Stop();
    LeaveProgramFolder(previous_);
  }

  void Start() {
    CreateProgramWindows();
    MainForm->SetVisible(true);
    MainForm->Show();
    QApplication::processEvents();
    started_ = true;
  }
  void Stop() {
    Application->DestroyForms();
    QApplication::processEvents();
    started_ = false;
  }

  // The scene window forward on its text, the caret in it.
  static void SceneText() {
    SceneForm->BringForward();
    SceneForm->TabbedNotebook1->SetActivePage(QStringLiteral("Text"));
    SceneForm->MemoText->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
  }

  // A user action ends as the message loop ends it: events handled, then
  // the commit it makes before it waits.
  static void Idle() {
    QApplication::processEvents();
    TTable::CommitAll();
  }

  bool Failed(benchmark::State& state) const {
    if (error.isEmpty()) return false;
    state.SkipWithError(error.toStdString().c_str());
    return true;
  }

  QString error;

 private:
  std::filesystem::path previous_;
  bool started_ = false;
};

// A program started on the large tables for one benchmark, on the long
// story (the program starts on the story current when it last ended, which
// an earlier benchmark may have moved).
struct Running : Program {
  Running() : Program(Database::Large()) {
    Start();
    TTable* stories = StoryForm->Stories;
    if (StoryForm->StoriesNAME->AsString() != QLatin1String(kLongStory)) {
      for (stories->First(); !stories->EOF(); stories->Next())
        if (StoryForm->StoriesNAME->AsString() == QLatin1String(kLongStory)) break;
    }
    Idle();
  }
};

void BM_Startup(benchmark::State& state) {
  Program program(Database::Large());
  for (auto _ : state) {
    program.Start();
    state.PauseTiming();
    program.Stop();
    state.ResumeTiming();
    if (program.Failed(state)) break;
  }
}

// The story navigator's Next (First after the last story): the characters
// grid and scene list follow.
void BM_NextStory(benchmark::State& state) {
  Running program;
  StoryForm->TabbedNotebook1->SetActivePage(QStringLiteral("Scenes"));
  StoryForm->Stories->First();
  Program::Idle();
  QToolButton* next = StoryForm->DBNavigator1->Button(nbNext);
  for (auto _ : state) {
    state.PauseTiming();
    if (StoryForm->Stories->EOF()) StoryForm->Stories->First();
    Program::Idle();
    state.ResumeTiming();
    next->click();
    Program::Idle();
    if (program.Failed(state)) break;
  }
}

// The long story's scene list, scene 500 selected.
void OnLongStoryScenes() {
  StoryForm->TabbedNotebook1->SetActivePage(QStringLiteral("Scenes"));
  Program::Idle();
  StoryForm->BoxScenes->SetItemIndex(499);
  StoryForm->BoxScenesClick(StoryForm->BoxScenes);
  Program::Idle();
}

// Move Up then Move Down, each timed on its own.
void BM_MoveUpDown(benchmark::State& state) {
  Running program;
  OnLongStoryScenes();
  bool up = true;
  for (auto _ : state) {
    (up ? StoryForm->ButtonMoveUp : StoryForm->ButtonMoveDown)->Click();
    Program::Idle();
    up = !up;
    if (program.Failed(state)) break;
  }
}

// A click on a line of the long story's scene list, as the mouse makes it:
// the scenes table follows.
void BM_ClickSceneList(benchmark::State& state) {
  Running program;
  OnLongStoryScenes();
  QListWidget* box = StoryForm->BoxScenes;
  box->scrollToItem(box->item(499), QAbstractItemView::PositionAtCenter);
  Program::Idle();
  const int lines[] = {498, 500};
  int i = 0;
  for (auto _ : state) {
    const int line = lines[i++ % 2];
    QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, box->visualItemRect(box->item(line)).center());
    Program::Idle();
    if (program.Failed(state)) break;
    if (StoryForm->ScenesNUMBER->AsInteger() != line + 1) {
      state.SkipWithError("the click did not reach the scene list");
      break;
    }
  }
}

// The scene window's Next through the long story (First after the last).
void BM_NextScene(benchmark::State& state) {
  Running program;
  Program::SceneText();
  QToolButton* next = SceneForm->DBNavigator1->Button(nbNext);
  for (auto _ : state) {
    state.PauseTiming();
    if (StoryForm->Scenes->EOF()) StoryForm->Scenes->First();
    state.ResumeTiming();
    next->click();
    Program::Idle();
    if (program.Failed(state)) break;
  }
}

// Ctrl+1 to Ctrl+9 in the scene's text, the story having 200 characters
// more than the sample's cast.
void BM_CueShortcut(benchmark::State& state) {
  Running program;
  Program::SceneText();
  TDBMemo* memo = SceneForm->MemoText;
  int digit = 0;
  for (auto _ : state) {
    digit = digit % 9 + 1;
    if (memo->TextLength() > 400) {
      state.PauseTiming();
      memo->SetText(QString());
      state.ResumeTiming();
    }
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      QKeyEvent key(type, Qt::Key_0 + digit, Qt::ControlModifier, 9 + digit, 0, 0, QString(QChar('0' + digit)));
      QApplication::sendEvent(memo, &key);
    }
    QApplication::processEvents();
    if (program.Failed(state)) break;
  }
  memo->SetText(QString());  // the scene as it was
  StoryForm->Scenes->Cancel();
}

// A combo box's list opened (and closed outside the timing): its drop-down
// event fills it with every character of the long story.
void RunDropDown(benchmark::State& state, TDBComboBox* box) {
  for (auto _ : state) {
    box->showPopup();
    QApplication::processEvents();
    state.PauseTiming();
    box->hidePopup();
    QApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["characters"] = box->count();
}

// The story window's hero box.
void BM_HeroDropDown(benchmark::State& state) {
  Running program;
  StoryForm->TabbedNotebook1->SetActivePage(QStringLiteral("Main"));
  Program::Idle();
  RunDropDown(state, StoryForm->BoxHero);
}

// The relationship window's related-person box.
void BM_RelatedPersonDropDown(benchmark::State& state) {
  Running program;
  RelForm->BringForward();
  Program::Idle();
  RunDropDown(state, RelForm->BoxPerson2);
}

// File, Generate Screenplay on the long story, its file named in the folder
// of the tables.
void BM_GenerateScreenplay(benchmark::State& state) {
  Running program;
  const std::filesystem::path output = Database::Large().dir() / "long.rtf";
  TSaveDialog::ExecuteHook = [&output](TSaveDialog& dialog) {
    dialog.SetFileName(QString::fromStdString(output.string()));
    return true;
  };
  for (auto _ : state) {
    MainForm->GenerateScreenplay->Click();
    Program::Idle();
    if (program.Failed(state)) break;
  }
  TSaveDialog::ExecuteHook = nullptr;
  state.counters["file_kB"] = static_cast<double>(std::filesystem::file_size(output)) / 1e3;
}

// The same scenes walked with the scene window's navigator, First then Next
// to the last: the moves and text loads the command makes too, without the
// layout and the writing.
void BM_WalkLongStory(benchmark::State& state) {
  Running program;
  TDBNavigator* navigator = SceneForm->DBNavigator1;
  for (auto _ : state) {
    navigator->BtnClick(nbFirst);
    for (int i = 1; i < kLongScenes; ++i) navigator->BtnClick(nbNext);
    Program::Idle();
    if (program.Failed(state)) break;
  }
}

// The navigator's Delete in the scene window on the long story's tenth
// scene, confirmed: the scenes after it are numbered down. With the
// argument 1 the scene window is forward on its text, as where the user
// deletes a scene; with 0 it stays an icon.
void BM_DeleteScene(benchmark::State& state) {
  Running program;
  if (state.range(0) == 1) Program::SceneText();
  QToolButton* remove = SceneForm->DBNavigator1->Button(nbDelete);
  for (auto _ : state) {
    state.PauseTiming();
    StoryForm->Scenes->First();
    for (int i = 1; i < 10; ++i) StoryForm->Scenes->Next();
    Program::Idle();
    state.ResumeTiming();
    remove->click();
    Program::Idle();
    if (program.Failed(state)) break;
  }
}

// The long story deleted with the story navigator, confirmed: its scenes,
// its characters and their relationships go with it. Once, since it is gone
// afterwards: the last benchmark on the large tables.
void BM_DeleteLongStory(benchmark::State& state) {
  Running program;
  if (StoryForm->Stories->EOF()) {
    state.SkipWithError("the long story is gone");
    return;
  }
  for (auto _ : state) {
    StoryForm->DBNavigator1->Button(nbDelete)->click();
    Program::Idle();
    if (program.Failed(state)) break;
  }
}

// The highest resident set size of the process while the program starts,
// visits every story and walks a story's scenes in the scene window, and
// ends; the mark is reset first, to what the process holds with no program
// running.
long Kilobytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  }
  return 0;
}

void RunPeakMemory(benchmark::State& state, const Database& database) {
  Program program(database);
  program.Start();  // what the first start loads once (fonts, styles) kept out
  program.Stop();
  for (auto _ : state) {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = Kilobytes("VmRSS:");
    program.Start();
    for (StoryForm->Stories->First(); !StoryForm->Stories->EOF(); StoryForm->Stories->Next()) Program::Idle();
    StoryForm->Stories->Last();
    Program::SceneText();
    for (StoryForm->Scenes->First(); !StoryForm->Scenes->EOF(); StoryForm->Scenes->Next()) Program::Idle();
    program.Stop();
    state.counters["before_MB"] = before / 1024.0;
    state.counters["peak_MB"] = Kilobytes("VmHWM:") / 1024.0;
    if (program.Failed(state)) break;
  }
}

void BM_PeakMemorySmallTables(benchmark::State& state) { RunPeakMemory(state, Database::Small()); }
void BM_PeakMemoryLargeTables(benchmark::State& state) { RunPeakMemory(state, Database::Large()); }
void BM_PeakMemoryTwiceTheTables(benchmark::State& state) { RunPeakMemory(state, Database::Larger()); }

BENCHMARK(BM_PeakMemorySmallTables)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PeakMemoryLargeTables)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PeakMemoryTwiceTheTables)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Startup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NextStory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoveUpDown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClickSceneList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NextScene)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CueShortcut)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeroDropDown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RelatedPersonDropDown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenerateScreenplay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkLongStory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteScene)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_DeleteLongStory)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);

}  // namespace

BENCHMARK_MAIN();
