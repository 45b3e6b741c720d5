// Start-up to the running message loop, on empty tables and on large ones
// (2,000 stories, 200,000 scenes), the remembered story being the last in
// file order, so that the search walks every story. Runs offscreen.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/mainform.h"
#include "app/startprogram.h"
#include "bench/bench_application.h"
#include "forms/application.h"
#include "story_tables.h"
#include "table/table.h"
#include "tests/support/scratch_folder.h"

namespace {

using namespace plotkit;

using bench::BenchApplication;

// A folder with the four tables, filled with `stories` stories of `scenes`
// scenes each, its last story renamed so that only it bears the remembered
// name; the settings file beside it names that story.
class Database {
 public:
  Database(int stories, int scenes) {
    const std::filesystem::path& dir_ = folder_.path();
    tools::createTables(dir_);
    if (stories > 0) {
      tools::addSamples(dir_, {stories, scenes});
      auto table = table::Table::open(dir_ / "STORY.DBF");
      table::Record last = table->read(table->recordCount());
      last.setString(table->findField("NAME"), "The Last Story Of All");
      table->update(last);
    }
    std::filesystem::create_directories(dir_ / "config");
    std::ofstream(dir_ / "config" / "Plotkit.INI") << "[Settings]\nStory=The Last Story Of All\n";
  }
  const std::filesystem::path& dir() const { return folder_.path(); }

 private:
  testing::ScratchFolder folder_{"plotkit-startup"};
};

void RunStartup(benchmark::State& state, const Database& database) {
  BenchApplication();
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(database.dir());
  setenv("XDG_CONFIG_HOME", (database.dir() / "config").c_str(), 1);
  QString error;
  TApplication::MessageBoxHook = [&error](const TMessageBoxRequest& request) {
    error = request.Text;
    return QMessageBox::Ok;
  };
  for (auto _ : state) {
    CreateProgramWindows();
    MainForm->SetVisible(true);
    MainForm->Show();
    QApplication::processEvents();
    state.PauseTiming();
    Application->DestroyForms();
    QApplication::processEvents();
    state.ResumeTiming();
    if (!error.isEmpty()) {
      state.SkipWithError(error.toStdString().c_str());
      break;
    }
  }
  TApplication::MessageBoxHook = nullptr;
  std::filesystem::current_path(previous);
}

void BM_StartupEmptyTables(benchmark::State& state) {
  static Database database(0, 0);
  RunStartup(state, database);
}

void BM_StartupLargeTables(benchmark::State& state) {
  static Database database(2000, 100);
  RunStartup(state, database);
  state.counters["stories"] = 2000;
  state.counters["scenes"] = 200000;
}

BENCHMARK(BM_StartupEmptyTables)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupLargeTables)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
