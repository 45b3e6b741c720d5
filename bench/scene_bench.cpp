// The scene window, offscreen, over a story of 999 scenes and 12 characters:
// moving to the next scene with the navigator (with and without a change to
// post and commit), a cue inserted by Ctrl+1 to Ctrl+9, and a key typed into
// a scene text of 30,000 characters.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QKeyEvent>
#include <QToolButton>
#include <filesystem>
#include <string>

#include "app/mainform.h"
#include "app/startprogram.h"
#include "dataset/ttable.h"
#include "bench/bench_application.h"
#include "forms/application.h"
#include "story_tables.h"
#include "table/table.h"
#include "tests/support/scratch_folder.h"
#include "workbench/sceneform.h"
#include "workbench/storyform.h"

namespace {

using namespace plotkit;

constexpr int kScenes = 999;
constexpr int kCharacters = 12;

using bench::BenchApplication;
using bench::EnterProgramFolder;
using bench::LeaveProgramFolder;

// One sample story of 999 scenes, with its cast made up to 12 characters;
// the program started on it, the scene window brought forward on its text.
class Program {
 public:
  Program() {
    BenchApplication();
    const std::filesystem::path& dir = folder_.path();
    tools::createTables(dir);
    tools::addSamples(dir, {1, kScenes});
    {
      auto chars = table::Table::open(dir / "CHAR.DBF");
      const uint32_t first = chars->recordCount() + 1;
      for (uint32_t n = first; n <= kCharacters; ++n) {
        table::Record r = chars->blank();
        r.setNumber(chars->findField("NUMBER"), n);
        r.setString(chars->findField("NAME"), "Extra Number " + std::to_string(n));
        r.setNumber(chars->findField("STORY"), 1);
        chars->append(r);
      }
    }
    previous_ = EnterProgramFolder(dir, error);
    CreateProgramWindows();
    MainForm->SetVisible(true);
    MainForm->Show();
    SceneForm->BringForward();
    SceneForm->TabbedNotebook1->SetActivePage(QStringLiteral("Text"));
    SceneForm->MemoText->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
  }
  ~Program() {
    Application->DestroyForms();
    QApplication::processEvents();
    LeaveProgramFolder(previous_);
  }

  static void Key(int key, Qt::KeyboardModifiers modifiers, quint32 scanCode, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, scanCode, 0, 0, text);
    QApplication::sendEvent(SceneForm->MemoText, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, scanCode, 0, 0, text);
    QApplication::sendEvent(SceneForm->MemoText, &release);
  }

  QString error;

 private:
  testing::ScratchFolder folder_{"plotkit-scene-bench"};
  std::filesystem::path previous_;
};

bool Failed(benchmark::State& state, const Program& program) {
  if (program.error.isEmpty()) return false;
  state.SkipWithError(program.error.toStdString().c_str());
  return true;
}

// The navigator's Next, as a click; from the last scene back to the first
// outside the timing, and the commit the message loop makes before it waits.
// With `change`, the scene's text is changed first, so that the move posts
// the scene and the commit writes it.
void RunNext(benchmark::State& state, bool change) {
  Program program;
  QToolButton* next = SceneForm->DBNavigator1->Button(nbNext);
  for (auto _ : state) {
    state.PauseTiming();
    if (StoryForm->Scenes->EOF()) StoryForm->Scenes->First();
    if (change) {
      SceneForm->TabbedNotebook1->SetActivePage(QStringLiteral("Text"));
      SceneForm->MemoText->setFocus(Qt::OtherFocusReason);
      Program::Key(Qt::Key_X, Qt::NoModifier, 53, QStringLiteral("x"));
    }
    state.ResumeTiming();
    next->click();
    QApplication::processEvents();
    TTable::CommitAll();  // as the message loop does before it waits
    if (Failed(state, program)) break;
  }
  state.counters["scenes"] = kScenes;
}

void BM_NextScene(benchmark::State& state) { RunNext(state, false); }
void BM_NextSceneAfterAChange(benchmark::State& state) { RunNext(state, true); }

// Ctrl+1 to Ctrl+9 in turn, each a cue of the story's twelve characters.
void BM_CueInsert(benchmark::State& state) {
  Program program;
  TDBMemo* memo = SceneForm->MemoText;
  int digit = 0;
  for (auto _ : state) {
    digit = digit % 9 + 1;
    if (memo->TextLength() > 320) {  // a line of cues
      state.PauseTiming();
      memo->SetText(QString());
      state.ResumeTiming();
    }
    Program::Key(Qt::Key_0 + digit, Qt::ControlModifier, 9 + digit, QString(QChar('0' + digit)));
    QApplication::processEvents();
    if (Failed(state, program)) break;
  }
  state.counters["characters"] = kCharacters;
}

// One key typed, as key repeat sends it, in the middle of a scene text of
// 30,000 characters in lines of about 60, the window showing it.
void BM_TypeIntoLongText(benchmark::State& state) {
  Program program;
  TDBMemo* memo = SceneForm->MemoText;
  QString text;
  const QString line = QStringLiteral("He looks out at the harbour, where the ferry is late again.\r\n");
  while (text.size() + line.size() <= 30000) text += line;
  text += QString(30000 - text.size(), QLatin1Char('.'));
  memo->SetText(text);
  QTextCursor cursor = memo->textCursor();
  cursor.setPosition(15000);
  memo->setTextCursor(cursor);
  QApplication::processEvents();
  int typed = 0;
  for (auto _ : state) {
    if (++typed % 700 == 0) {  // stay under the text's limit
      state.PauseTiming();
      memo->SetText(text);
      memo->setTextCursor(cursor);
      QApplication::processEvents();
      state.ResumeTiming();
    }
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 38, 0, 0, QStringLiteral("a"), typed > 1);
    QApplication::sendEvent(memo, &press);
    QApplication::processEvents();
    if (Failed(state, program)) break;
  }
}

BENCHMARK(BM_NextScene)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NextSceneAfterAChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CueInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeIntoLongText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
