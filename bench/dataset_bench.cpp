// The data-set layer over the story tables: the walks the story window makes
// over a story's scenes, moves of the owner that move its details, and the
// counts that number new records.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <unistd.h>

#include "dataset/apollo.h"
#include "dataset/ttable.h"
#include "tools/story_tables.h"
#include "tests/support/scratch_folder.h"

namespace {

using namespace plotkit;

// Stories with their scenes, made once per scene count, in a folder of its own.
struct Database {
  explicit Database(int scenes) {
    dir = folder.path();
    tools::createTables(dir);
    tools::addSamples(dir, tools::SampleOptions{4, scenes});
    previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    env.SetDeleted(true);
    stories.SetTableName("STORY.DBF");
    storyNumber = new TFloatField(&stories);
    storyNumber->SetFieldName("NUMBER");
    source.SetDataSet(&stories);
    scenes_.SetTableName("SCENE.DBF");
    scenes_.SetIndexName("StoryScene");
    scenes_.SetMasterSource(&source);
    scenes_.SetMasterFields("NUMBER");
    sceneNumber = new TFloatField(&scenes_);
    sceneNumber->SetFieldName("NUMBER");
    sceneSource.SetDataSet(&scenes_);
    apollo.SetDataSource(&sceneSource);
    stories.Open();
    scenes_.Open();
  }
  ~Database() {
    scenes_.Close();
    stories.Close();
    std::filesystem::current_path(previous);
  }
  testing::ScratchFolder folder{"plotkit-dataset-bench"};
  std::filesystem::path dir, previous;
  TApolloEnv env;
  TTable stories, scenes_;
  TDataSource source, sceneSource;
  TFloatField* storyNumber;
  TFloatField* sceneNumber;
  TApollo apollo;
};

// The scene list's rebuild: a walk of the story's scenes under suspended
// refresh, back to the scene it started on.
void BM_SceneWalk(benchmark::State& state) {
  Database db(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    db.scenes_.DisableControls();
    TBookmark mark = db.scenes_.GetBookmark();
    int sum = 0;
    db.scenes_.First();
    while (!db.scenes_.EOF()) {
      sum += db.sceneNumber->AsInteger();
      db.scenes_.Next();
    }
    db.scenes_.GotoBookmark(mark);
    db.scenes_.FreeBookmark(mark);
    db.scenes_.EnableControls();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SceneWalk)->Arg(10)->Arg(100)->Arg(1000);

// A move of the stories, which moves the scenes to the new story's first scene.
void BM_OwnerMove(benchmark::State& state) {
  Database db(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    db.stories.Next();
    if (db.stories.EOF()) db.stories.First();
    benchmark::DoNotOptimize(db.sceneNumber->AsInteger());
  }
}
BENCHMARK(BM_OwnerMove)->Arg(10)->Arg(1000);

// The count that numbers a new scene.
void BM_SceneCount(benchmark::State& state) {
  Database db(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(db.apollo.Count());
}
BENCHMARK(BM_SceneCount)->Arg(10)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
