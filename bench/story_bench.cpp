// The story window's actions on large tables, the program running offscreen:
// 2,000 sample stories of 100 scenes (200,000 scenes), and beside them stories
// of 999 scenes with 200 characters of 5 relationships each, and a story of
// 500 characters. Each timed action runs as the user's would: the handler,
// then the events it left queued (the grid's reload), then the commit of the
// change to disk that the program makes when its loop is about to wait.
//
// The base tables are made once (about half a minute) in
// $PLOTKIT_BENCH_TABLES/story, else $TMPDIR/plotkit-bench-tables/story, and
// copied for each benchmark.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/mainform.h"
#include "app/startprogram.h"
#include "dataset/ttable.h"
#include "forms/application.h"
#include "story_tables.h"
#include "table/table.h"
#include "tests/support/scratch_folder.h"
#include "workbench/charform.h"
#include "workbench/sceneform.h"
#include "workbench/storyform.h"

namespace {

namespace fs = std::filesystem;
using namespace plotkit;

// Also the fixed iteration count of BM_DeleteLongStory, which deletes one long story each time.
constexpr int kLongStories = 3;      // "Long 1" .. "Long 3": numbers 2001 .. 2003
constexpr int kLongScenes = 999;
constexpr int kLongCharacters = 200;
constexpr int kRelationsEach = 5;
// Must stay above the last long story's number, 2000 + kLongStories: with 4 long stories, "Long 4"
// would also take 2004.
constexpr int kCrowdedNumber = 2004;  // "Crowded": 500 characters, no scenes
constexpr int kCrowdedCharacters = 500;

// One application serves every Program in the process and is never deleted. argc and argv are
// static because Qt keeps referring to them for as long as the application lives.
TApplication& BenchApplication() {
  static int argc = 1;
  static char name[] = "plotkit_story_bench";
  static char* argv[] = {name, nullptr};
  static TApplication* application = [] {
    // Must come before the constructor, where Qt picks its platform; a value already in the
    // environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new TApplication(argc, argv);
  }();
  return *application;
}

// Returns the folder of the base tables, making it first if needed. A folder without the "done"
// marker is taken as half made and built again from nothing. One with the marker is reused as it
// is, so after changing the counts above or the filling below, delete the folder by hand.
fs::path BaseTables() {
  const char* root = getenv("PLOTKIT_BENCH_TABLES");
  const fs::path dir = (root != nullptr ? fs::path(root) : fs::temp_directory_path() / "plotkit-bench-tables") / "story";
  if (fs::exists(dir / "done")) return dir;
  fs::remove_all(dir);
  tools::createTables(dir);
  tools::addSamples(dir, {2000, 100});
  auto stories = table::Table::open(dir / "STORY.DBF");
  auto chars = table::Table::open(dir / "CHAR.DBF");
  auto scenes = table::Table::open(dir / "SCENE.DBF");
  auto relations = table::Table::open(dir / "relation.dbf");
  // Sets a column by name, choosing the setter: numbers by the C++ type of the value, memo or
  // plain string by the field's type in the table. The first test is if constexpr because the
  // setters for text would not compile with a number, nor setNumber with a string.
  const auto put = [](table::Table& t, table::Record& r, const char* column, auto value) {
    const int f = t.findField(column);
    if constexpr (std::is_arithmetic_v<decltype(value)>) r.setNumber(f, value);
    else if (t.fields()[f].type == 'M') r.setMemo(f, value);
    else r.setString(f, value);
  };
  // One pass adds 54 characters, so the text stops growing after ten passes, at 540.
  std::string text;
  while (text.size() < 500) text += "\tVERA\r\nWe leave at first light, with or without him.\r\n";
  const auto addStory = [&](int number, const std::string& name) {
    table::Record story = stories->blank();
    put(*stories, story, "NUMBER", number);
    put(*stories, story, "NAME", name);
    stories->append(story);
  };
  const auto addCharacter = [&](int story, int index) {
    table::Record c = chars->blank();
    // Numbers run on through all stories instead of starting again at 1 in each, because a
    // relationship names its first person by this number alone, without a story.
    const double number = chars->recordCount() + 1;
    put(*chars, c, "NUMBER", number);
    put(*chars, c, "STORY", story);
    put(*chars, c, "NAME", "Person " + std::to_string(index));
    put(*chars, c, "ALIAS", "P" + std::to_string(index));
    chars->append(c);
    return number;
  };
  for (int s = 1; s <= kLongStories; ++s) {
    const int number = 2000 + s;
    addStory(number, "Long " + std::to_string(s));
    for (int c = 1; c <= kLongCharacters; ++c) {
      const double person = addCharacter(number, c);
      for (int r = 1; r <= kRelationsEach; ++r) {
        table::Record rel = relations->blank();
        put(*relations, rel, "PERSON1", person);
        // The first person is linked by number, the second by name. Person 1 gets Persons 3 to 7;
        // Person 199 wraps round to Persons 1 to 5. The distance is 2 to 6 places, so nobody is
        // related to himself.
        put(*relations, rel, "PERSON2", "Person " + std::to_string((c + r) % kLongCharacters + 1));
        put(*relations, rel, "TYPE", "friend");
        relations->append(rel);
      }
    }
    for (int n = 1; n <= kLongScenes; ++n) {
      table::Record scene = scenes->blank();
      put(*scenes, scene, "NUMBER", n);
      put(*scenes, scene, "STORY", number);
      put(*scenes, scene, "LOCATION", "Place " + std::to_string(n));
      put(*scenes, scene, "TEXT", text);
      scenes->append(scene);
    }
  }
  addStory(kCrowdedNumber, "Crowded");
  for (int c = 1; c <= kCrowdedCharacters; ++c) addCharacter(kCrowdedNumber, c);
  // The tables are closed before the marker is written, so that "done" stands only beside finished
  // files.
  stories.reset();
  chars.reset();
  scenes.reset();
  relations.reset();
  std::ofstream(dir / "done") << "made\n";
  return dir;
}

// The program started on a copy of the base tables, on the named story.
class Program {
 public:
  // The order matters: the tables, the settings file, the current folder, XDG_CONFIG_HOME and the
  // message hook must all be in place before the windows are created, since start-up works from
  // them.
  explicit Program(const std::string& story) : folder_("plotkit-story-bench") {
    BenchApplication();
    for (const auto& entry : fs::directory_iterator(BaseTables()))
      if (entry.path().filename() != "done") fs::copy_file(entry.path(), folder_ / entry.path().filename().string());
    fs::create_directories(folder_ / "config");
    std::ofstream(folder_ / "config" / "Plotkit.INI") << "[Settings]\nStory=" << story << "\n";
    previous_ = fs::current_path();
    fs::current_path(folder_.path());
    setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
    TApplication::MessageBoxHook = [this](const TMessageBoxRequest& request) {
      // The delete confirmation is expected and just answered with Ok. Any other message is
      // answered the same way, so that the run does not hang on a dialog, but is kept for Failed;
      // a later one replaces an earlier one.
      if (request.Text != "Delete record?") error = request.Text.toStdString();
      return QMessageBox::Ok;
    };
    CreateProgramWindows();
    MainForm->SetVisible(true);
    MainForm->Show();
    StoryForm->BringForward();
    // Keeps the work that start-up left queued out of the first timed iteration.
    Settle();
  }
  // The windows go first, while their folder is still current and the hook can still catch a
  // message. The hook holds this object's address, so it must be cleared before the object is
  // gone; folder_ is destroyed only after this body, when the process has left it.
  ~Program() {
    Application->DestroyForms();
    QApplication::processEvents();
    TApplication::MessageBoxHook = nullptr;
    fs::current_path(previous_);
  }
  // What follows a user's action before the program waits again: the queued
  // events, then the commit.
  static void Settle() {
    QApplication::processEvents();
    // Comes after the events, so that changes made by queued handlers fall into the same commit.
    TTable::CommitAll();
  }
  // Called after the timing loop; on true the caller returns without adding its counters.
  bool Failed(benchmark::State& state) const {
    if (error.empty()) return false;
    state.SkipWithError(error.c_str());
    return true;
  }
  std::string error;

 private:
  testing::ScratchFolder folder_;
  fs::path previous_;
};

void Report(benchmark::State& state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in kilobytes. It is the peak of the whole process, so benchmarks run
  // earlier count in it; filter for one benchmark to see its own.
  state.counters["maxRSS_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Puts the scenes table on scene `number` by a click on its line.
void ClickScene(int number) {
  QListWidget* box = StoryForm->BoxScenes;
  // The number padded to three places, then three spaces: 50 gives " 50   ", which cannot match
  // the line of scene 500. If no line matches, nothing is clicked.
  const QString wanted = QString::number(number).rightJustified(3, QLatin1Char(' ')) + QStringLiteral("   ");
  for (int i = 0; i < box->count(); ++i) {
    if (!box->item(i)->text().startsWith(wanted)) continue;
    // Events run before the scroll so that the list is laid out, and after it so that the item's
    // rectangle is where the click will land.
    QApplication::processEvents();
    box->scrollToItem(box->item(i), QAbstractItemView::PositionAtCenter);
    QApplication::processEvents();
    QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, box->visualItemRect(box->item(i)).center());
    return;
  }
}

void BM_MoveUpAndDown(benchmark::State& state) {
  Program program("Long 1");
  StoryForm->TabbedNotebook1->SetActivePage("Scenes");
  ClickScene(500);
  Program::Settle();
  // Up and down in turn bring the scene back after every two iterations, so it stays near the
  // middle of the list and never reaches an end, however many iterations run.
  bool up = true;
  for (auto _ : state) {
    (up ? StoryForm->ButtonMoveUp : StoryForm->ButtonMoveDown)->Click();
    Program::Settle();
    up = !up;
  }
  if (program.Failed(state)) return;
  state.counters["scenes"] = StoryForm->Apollo3->Count();
  Report(state);
}
BENCHMARK(BM_MoveUpAndDown)->Unit(benchmark::kMillisecond);

void BM_ClickInSceneList(benchmark::State& state) {
  Program program("Long 1");
  StoryForm->TabbedNotebook1->SetActivePage("Scenes");
  QListWidget* box = StoryForm->BoxScenes;
  box->scrollToItem(box->item(500), QAbstractItemView::PositionAtCenter);
  QApplication::processEvents();
  // Rows 499 and 501 lie on either side of the centred row 500, so both are in view. Their
  // positions are taken once, which holds only while the clicks do not scroll the list. Switching
  // between them makes each click a change of scene.
  const QPoint lines[] = {box->visualItemRect(box->item(499)).center(), box->visualItemRect(box->item(501)).center()};
  int i = 0;
  for (auto _ : state) {
    QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, lines[i++ % 2]);
    Program::Settle();
  }
  if (program.Failed(state)) return;
  Report(state);
}
BENCHMARK(BM_ClickInSceneList)->Unit(benchmark::kMillisecond);

// The first scene of the story each time: every later scene is renumbered.
void BM_DeleteFirstScene(benchmark::State& state) {
  Program program("Long 1");
  for (auto _ : state) {
    StoryForm->Scenes->First();
    Guard([] { StoryForm->Scenes->Delete(); });
    Program::Settle();
  }
  if (program.Failed(state)) return;
  state.counters["scenes_left"] = StoryForm->Apollo3->Count();
  Report(state);
}
// The count is fixed because each iteration uses up a scene: ten of 999 leave the list nearly as
// long as it began.
BENCHMARK(BM_DeleteFirstScene)->Unit(benchmark::kMillisecond)->Iterations(10);

// The navigator's Delete on a story of 999 scenes and 200 characters with 5
// relationships each.
void BM_DeleteLongStory(benchmark::State& state) {
  Program program("Long 1");
  int story = 1;
  for (auto _ : state) {
    // The search for the next long story, and what it leaves queued, is not timed; only the click
    // and its settling are.
    state.PauseTiming();
    StoryForm->Stories->First();
    while (!StoryForm->Stories->EOF() && StoryForm->StoriesNAME->AsString() != QStringLiteral("Long %1").arg(story))
      StoryForm->Stories->Next();
    Program::Settle();
    state.ResumeTiming();
    // The button asks "Delete record?", which the hook in Program answers with Ok.
    StoryForm->DBNavigator1->Button(nbDelete)->click();
    Program::Settle();
    ++story;
  }
  if (program.Failed(state)) return;
  Report(state);
}
// One iteration for each long story in the copy; a further one would find no story of the name it
// looks for.
BENCHMARK(BM_DeleteLongStory)->Unit(benchmark::kMillisecond)->Iterations(kLongStories);

void BM_HeroDropDown500(benchmark::State& state) {
  Program program("Crowded");
  for (auto _ : state) {
    StoryForm->BoxHero->showPopup();
    StoryForm->BoxHero->hidePopup();
    Program::Settle();
    state.PauseTiming();
    // Drops any edit that the list left open on the story, untimed, so that each round starts from
    // the same state.
    StoryForm->Stories->Cancel();
    Program::Settle();
    state.ResumeTiming();
  }
  if (program.Failed(state)) return;
  state.counters["entries"] = StoryForm->BoxHero->count();
  Report(state);
}
BENCHMARK(BM_HeroDropDown500)->Unit(benchmark::kMillisecond);

// Next and Prior in turn, between two of the sample stories.
void BM_NavigatorNextPrior(benchmark::State& state) {
  Program program("The Quiet Harbour");
  // Starting with Next and then alternating keeps the table on the same two neighbours, so the
  // walk never runs to the end of the stories.
  bool next = true;
  for (auto _ : state) {
    StoryForm->DBNavigator1->Button(next ? nbNext : nbPrior)->click();
    Program::Settle();
    next = !next;
  }
  if (program.Failed(state)) return;
  Report(state);
}
BENCHMARK(BM_NavigatorNextPrior)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
