// Generate Screenplay on a story of many long scenes, beside a walk of the
// same scenes with the scene window's navigator: both move the scenes table
// from scene to scene and load each text into the scene window's text
// control; the command also lays the text out and writes it. Runs offscreen.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/mainform.h"
#include "app/startprogram.h"
#include "bench/bench_application.h"
#include "forms/application.h"
#include "forms/dialogs.h"
#include "story_tables.h"
#include "table/table.h"
#include "tests/support/scratch_folder.h"
#include "workbench/sceneform.h"
#include "workbench/storyform.h"

namespace {

using namespace plotkit;

using bench::BenchApplication;
using bench::EnterProgramFolder;
using bench::LeaveProgramFolder;

// About `length` characters of scene text: action, then cues with their
// dialogue, lines ended by CR LF.
std::string SceneText(size_t length, int seed) {
  static const char* const kNames[] = {"MARTHA", "DANIEL", "VERA"};
  std::string text;
  for (int line = seed; text.size() < length; ++line) {
    if (line % 3 == 0) {
      text += "The lamp flickers, steadies, flickers again; somewhere below a gull screams.\r\n\r\n";
    } else {
      text += '\t';
      text += kNames[line % 3];
      if (line % 4 == 0) text += " (CONT'D)";
      text += "\r\nYou said you would be back before dark, and here we are at midnight.\r\n";
    }
  }
  text.resize(length);
  return text;
}

// One story of `scenes` scenes of 10,000 characters each, in a folder of its
// own, with the program started on it.
class Program {
 public:
  explicit Program(int scenes) {
    BenchApplication();
    dir_ = folder_.path();
    tools::createTables(dir_);
    {
      auto stories = table::Table::open(dir_ / "STORY.DBF");
      table::Record story = stories->blank();
      story.setString(stories->findField("NAME"), "The Long Night");
      story.setNumber(stories->findField("NUMBER"), 1);
      stories->append(story);
      auto table = table::Table::open(dir_ / "SCENE.DBF");
      for (int i = 1; i <= scenes; ++i) {
        table::Record scene = table->blank();
        scene.setNumber(table->findField("NUMBER"), i);
        scene.setString(table->findField("LOCATION"), "int. diner - night");
        scene.setMemo(table->findField("TEXT"), SceneText(10000, i));
        scene.setNumber(table->findField("STORY"), 1);
        table->append(scene);
      }
    }
    previous_ = EnterProgramFolder(dir_, error_);
    TSaveDialog::ExecuteHook = [this](TSaveDialog& dialog) {
      dialog.SetFileName(QString::fromStdString((dir_ / "out.rtf").string()));
      return true;
    };
    CreateProgramWindows();
    MainForm->SetVisible(true);
    MainForm->Show();
    QApplication::processEvents();
  }
  ~Program() {
    Application->DestroyForms();
    QApplication::processEvents();
    TSaveDialog::ExecuteHook = nullptr;
    LeaveProgramFolder(previous_);
  }
  const QString& Error() const { return error_; }
  std::filesystem::path Output() const { return dir_ / "out.rtf"; }

 private:
  testing::ScratchFolder folder_{"plotkit-screenplay"};
  std::filesystem::path dir_, previous_;
  QString error_;
};

// The resident set in kilobytes.
long ResidentKilobytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void BM_WriteScreenplay(benchmark::State& state) {
  Program program(static_cast<int>(state.range(0)));
  StoryForm->WriteScreenplay();  // the first run touches the tables' files
  const long before = ResidentKilobytes();
  for (auto _ : state) {
    StoryForm->WriteScreenplay();
    if (!program.Error().isEmpty()) {
      state.SkipWithError(program.Error().toStdString().c_str());
      break;
    }
  }
  state.counters["rss_growth_kb"] = static_cast<double>(ResidentKilobytes() - before);
  state.counters["file_mb"] = static_cast<double>(std::filesystem::file_size(program.Output())) / 1e6;
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_NavigatorWalk(benchmark::State& state) {
  Program program(static_cast<int>(state.range(0)));
  TDBNavigator* navigator = SceneForm->DBNavigator1;
  for (auto _ : state) {
    navigator->BtnClick(nbFirst);
    for (int i = 1; i < state.range(0); ++i) navigator->BtnClick(nbNext);
    if (!program.Error().isEmpty()) {
      state.SkipWithError(program.Error().toStdString().c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_WriteScreenplay)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NavigatorWalk)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
