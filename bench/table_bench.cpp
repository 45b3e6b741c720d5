// Table engine benchmarks over a story database of 2,000 stories with 100
// scenes each (200,000 scenes, ~500-byte texts), and a small one of 1,000
// stories with one scene each for seeks among few keys.
//
// The tables come from PLOTKIT_BENCH_TABLES (folders "big" and "small", made
// by bench/run.sh with plotkit-tables); without it they are made here, in a
// temporary folder, first. Benchmarks that change tables work on copies.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "story_tables.h"
#include "table/table.h"

namespace {

namespace fs = std::filesystem;
using plotkit::table::Cursor;
using plotkit::table::Record;
using plotkit::table::Table;

constexpr int kStories = 2000;
constexpr int kScenes = 100;
constexpr int kSmallStories = 1000;
constexpr const char* kSceneTag = "StoryScene";

fs::path makeTempDir(const char* what) {
  std::string pattern = (fs::temp_directory_path() / (std::string("plotkit-bench-") + what + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return pattern;
}

fs::path tablesRoot() {
  static const fs::path root = [] {
    if (const char* given = std::getenv("PLOTKIT_BENCH_TABLES")) return fs::path(given);
    fs::path made = makeTempDir("tables");
    std::fprintf(stderr, "making the benchmark tables in %s\n", made.c_str());
    plotkit::tools::createTables(made / "big");
    plotkit::tools::addSamples(made / "big", {kStories, kScenes});
    plotkit::tools::createTables(made / "small");
    plotkit::tools::addSamples(made / "small", {kSmallStories, 1});
    return made;
  }();
  return root;
}

fs::path bigTables() { return tablesRoot() / "big"; }
fs::path smallTables() { return tablesRoot() / "small"; }

// A working copy of a folder of tables, removed at the end.
class TableCopy {
 public:
  explicit TableCopy(const fs::path& from) : dir_(makeTempDir("copy")) {
    fs::copy(from, dir_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
  ~TableCopy() { fs::remove_all(dir_); }
  fs::path scenes() const { return plotkit::tools::findFile(dir_, "SCENE.DBF"); }

 private:
  fs::path dir_;
};

void reportPeakMemory(benchmark::State& state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["maxRSS_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Seconds per item, shown by the counter.
void perItem(benchmark::State& state, const char* name, double itemsPerIteration) {
  state.counters[name] = benchmark::Counter(itemsPerIteration * static_cast<double>(state.iterations()),
                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

Cursor::ScopeValue storyScope(int story) { return Cursor::ScopeValue{static_cast<double>(story), ""}; }

void BM_OpenScopeFirst(benchmark::State& state) {
  fs::path scenes = plotkit::tools::findFile(bigTables(), "SCENE.DBF");
  int story = 1;
  for (auto _ : state) {
    auto table = Table::open(scenes);
    Cursor cursor(*table);
    cursor.setOrder(kSceneTag);
    cursor.setScope(storyScope(story));
    cursor.setHideDeleted(true);
    benchmark::DoNotOptimize(cursor.first());
    story = story % kStories + 1;
  }
  reportPeakMemory(state);
}
BENCHMARK(BM_OpenScopeFirst)->Unit(benchmark::kMillisecond);

// Scope one story and walk its scenes, reading the fields (and the text).
void walkScenes(benchmark::State& state, bool withMemo) {
  auto table = Table::open(plotkit::tools::findFile(bigTables(), "SCENE.DBF"));
  const int number = table->findField("NUMBER");
  const int location = table->findField("LOCATION");
  const int text = table->findField("TEXT");
  Cursor cursor(*table);
  cursor.setOrder(kSceneTag);
  cursor.setHideDeleted(true);
  std::mt19937 random(42);
  size_t records = 0, bytes = 0;
  for (auto _ : state) {
    cursor.setScope(storyScope(static_cast<int>(random() % kStories) + 1));
    for (bool more = cursor.first(); more; more = cursor.next()) {
      Record record = table->read(cursor.recno());
      benchmark::DoNotOptimize(record.getNumber(number));
      bytes += record.getString(location).size();
      if (withMemo) bytes += record.getMemo(text).size();
      ++records;
    }
  }
  benchmark::DoNotOptimize(bytes);
  state.counters["per_record"] = benchmark::Counter(static_cast<double>(records),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  reportPeakMemory(state);
}
void BM_WalkStoryFields(benchmark::State& state) { walkScenes(state, false); }
void BM_WalkStoryWithText(benchmark::State& state) { walkScenes(state, true); }
BENCHMARK(BM_WalkStoryFields)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WalkStoryWithText)->Unit(benchmark::kMicrosecond);

// Seeks the first scene of random stories, as a lookup by the link column.
void seekAmong(benchmark::State& state, const fs::path& dir, int stories) {
  auto table = Table::open(plotkit::tools::findFile(dir, "SCENE.DBF"));
  Cursor cursor(*table);
  cursor.setOrder(kSceneTag);
  std::mt19937 random(7);
  std::vector<Cursor::ScopeValue> values;
  for (int i = 0; i < 4096; ++i) values.push_back(storyScope(static_cast<int>(random() % stories) + 1));
  size_t i = 0, found = 0;
  for (auto _ : state) found += cursor.seek(values[i++ & 4095]);
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
  reportPeakMemory(state);
}
void BM_Seek200000(benchmark::State& state) { seekAmong(state, bigTables(), kStories); }
void BM_Seek1000(benchmark::State& state) { seekAmong(state, smallTables(), kSmallStories); }
BENCHMARK(BM_Seek200000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Seek1000)->Unit(benchmark::kMicrosecond);

void BM_VisibleCount(benchmark::State& state) {
  auto table = Table::open(plotkit::tools::findFile(bigTables(), "SCENE.DBF"));
  Cursor cursor(*table);
  cursor.setOrder(kSceneTag);
  cursor.setHideDeleted(true);
  int story = 1;
  for (auto _ : state) {
    cursor.setScope(storyScope(story));
    benchmark::DoNotOptimize(cursor.count());
    story = story % kStories + 1;
  }
  reportPeakMemory(state);
}
BENCHMARK(BM_VisibleCount)->Unit(benchmark::kMicrosecond);

constexpr int kAppends = 10000;
void BM_Append10000(benchmark::State& state) {
  std::string text;
  while (text.size() < 500) text += "\tVERA\r\nWe leave at first light, with or without him.\r\n";
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = std::make_unique<TableCopy>(bigTables());
    auto table = Table::open(copy->scenes());
    const int number = table->findField("NUMBER"), story = table->findField("STORY");
    const int location = table->findField("LOCATION"), textField = table->findField("TEXT");
    state.ResumeTiming();
    for (int i = 0; i < kAppends; ++i) {
      Record record = table->blank();
      record.setNumber(story, kStories + 1 + i / kScenes);
      record.setNumber(number, i % kScenes + 1);
      record.setString(location, "EXT. HARBOUR WALL - NIGHT");
      record.setMemo(textField, text);
      table->append(record);
    }
    table->commit();
    state.PauseTiming();
    table.reset();
    copy.reset();
    state.ResumeTiming();
  }
  perItem(state, "per_append", kAppends);
  reportPeakMemory(state);
}
BENCHMARK(BM_Append10000)->Unit(benchmark::kMillisecond)->Iterations(2);

// The scenes of ten stories, in tag order.
std::vector<uint32_t> scenesOf(Table& table, int firstStory, int stories) {
  std::vector<uint32_t> recnos;
  Cursor cursor(table);
  cursor.setOrder(kSceneTag);
  for (int s = firstStory; s < firstStory + stories; ++s) {
    cursor.setScope(storyScope(s));
    for (bool more = cursor.first(); more; more = cursor.next()) recnos.push_back(cursor.recno());
  }
  return recnos;
}

constexpr int kChanges = 1000;
// Renumbers 1,000 scenes: each NUMBER moves, so each key moves in the tag.
void BM_Renumber1000(benchmark::State& state) {
  TableCopy copy(bigTables());
  auto table = Table::open(copy.scenes());
  const int number = table->findField("NUMBER");
  std::vector<uint32_t> recnos = scenesOf(*table, 500, kChanges / kScenes);
  double shift = 1000;
  for (auto _ : state) {
    for (uint32_t recno : recnos) {
      Record record = table->read(recno);
      record.setNumber(number, *record.getNumber(number) + shift);
      table->update(record);
    }
    table->commit();
    shift = -shift;
  }
  perItem(state, "per_change", kChanges);
  reportPeakMemory(state);
}
BENCHMARK(BM_Renumber1000)->Unit(benchmark::kMillisecond);

void BM_DeleteMark1000(benchmark::State& state) {
  TableCopy copy(bigTables());
  auto table = Table::open(copy.scenes());
  std::vector<uint32_t> recnos = scenesOf(*table, 800, kChanges / kScenes);
  bool deleted = true;
  for (auto _ : state) {
    for (uint32_t recno : recnos) table->setDeleted(recno, deleted);
    table->commit();
    deleted = !deleted;
  }
  perItem(state, "per_mark", kChanges);
  reportPeakMemory(state);
}
BENCHMARK(BM_DeleteMark1000)->Unit(benchmark::kMillisecond);

// One user action that adds one scene: the append and its commit, which
// journals the pages it touched, waits for one sync of the journal and writes
// the pages into the files.
void BM_CommitOneRecord(benchmark::State& state) {
  TableCopy copy(bigTables());
  auto table = Table::open(copy.scenes());
  const int number = table->findField("NUMBER"), story = table->findField("STORY");
  const int textField = table->findField("TEXT");
  std::string text;
  while (text.size() < 500) text += "\tVERA\r\nWe leave at first light, with or without him.\r\n";
  int i = 0;
  for (auto _ : state) {
    Record record = table->blank();
    record.setNumber(story, 700);
    record.setNumber(number, 1000 + i++);
    record.setMemo(textField, text);
    table->append(record);
    table->commit();
  }
  perItem(state, "per_commit", 1);
  reportPeakMemory(state);
}
BENCHMARK(BM_CommitOneRecord)->Unit(benchmark::kMicrosecond);

// One user action that deletes a story: the story, its characters, their
// relationships and its 100 scenes marked deleted in the four tables, then
// one commit for all of them.
void BM_DeleteStoryCascade(benchmark::State& state) {
  TableCopy copy(bigTables());
  const fs::path dir = copy.scenes().parent_path();
  auto stories = Table::open(plotkit::tools::findFile(dir, "STORY.DBF"));
  auto chars = Table::open(plotkit::tools::findFile(dir, "CHAR.DBF"));
  auto relations = Table::open(plotkit::tools::findFile(dir, "relation.dbf"));
  auto scenes = Table::open(copy.scenes());
  const int charNumber = chars->findField("NUMBER");
  Cursor charsOfStory(*chars), relationsOfChar(*relations), scenesOfStory(*scenes);
  charsOfStory.setOrder("StoryChara");
  relationsOfChar.setOrder("CharRel");
  scenesOfStory.setOrder(kSceneTag);
  int story = 1;
  uint64_t marks = 0;
  for (auto _ : state) {
    std::vector<uint32_t> doomed;
    stories->setDeleted(static_cast<uint32_t>(story), true);
    charsOfStory.setScope(storyScope(story));
    for (bool more = charsOfStory.first(); more; more = charsOfStory.next()) doomed.push_back(charsOfStory.recno());
    for (uint32_t c : doomed) {
      relationsOfChar.setScope(Cursor::ScopeValue{chars->read(c).getNumber(charNumber), ""});
      std::vector<uint32_t> rels;
      for (bool more = relationsOfChar.first(); more; more = relationsOfChar.next()) rels.push_back(relationsOfChar.recno());
      for (uint32_t r : rels) relations->setDeleted(r, true);
      chars->setDeleted(c, true);
      marks += rels.size() + 1;
    }
    scenesOfStory.setScope(storyScope(story));
    std::vector<uint32_t> sceneRecnos;
    for (bool more = scenesOfStory.first(); more; more = scenesOfStory.next()) sceneRecnos.push_back(scenesOfStory.recno());
    for (uint32_t r : sceneRecnos) scenes->setDeleted(r, true);
    marks += sceneRecnos.size() + 1;
    stories->commit();
    ++story;
  }
  state.counters["marks_per_cascade"] = static_cast<double>(marks) / static_cast<double>(state.iterations());
  perItem(state, "per_cascade", 1);
  reportPeakMemory(state);
}
BENCHMARK(BM_DeleteStoryCascade)->Unit(benchmark::kMillisecond)->Iterations(200);

// One commit far larger than the journal's memory budget: 100,000 scenes
// renumbered (each key moves in the tag), as deleting a story of many scenes
// renumbers the scenes behind it. Max RSS shows whether the commit's memory
// stays bounded (run it alone with a filter).
void BM_CommitLarge(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = std::make_unique<TableCopy>(bigTables());
    auto table = Table::open(copy->scenes());
    const int number = table->findField("NUMBER");
    state.ResumeTiming();
    for (uint32_t recno = 1; recno <= 100000; ++recno) {
      Record record = table->read(recno);
      record.setNumber(number, *record.getNumber(number) + 1000);
      table->update(record);
    }
    table->commit();
    state.PauseTiming();
    table.reset();
    copy.reset();
    state.ResumeTiming();
  }
  perItem(state, "per_change", 100000);
  reportPeakMemory(state);
}
BENCHMARK(BM_CommitLarge)->Unit(benchmark::kMillisecond)->Iterations(1);

// Packs the scenes table with 1,000 deleted scenes; the small one (1,000
// scenes, 10 deleted) shows whether pack's peak memory grows with the table
// (max RSS is the process's peak: run each alone with a filter).
void packScenes(benchmark::State& state, const fs::path& tables, int firstStory) {
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = std::make_unique<TableCopy>(tables);
    auto table = Table::open(copy->scenes());
    for (uint32_t recno : scenesOf(*table, firstStory, 10)) table->setDeleted(recno, true);
    state.ResumeTiming();
    table->pack();
    state.PauseTiming();
    table.reset();
    copy.reset();
    state.ResumeTiming();
  }
  reportPeakMemory(state);
}
void BM_Pack(benchmark::State& state) { packScenes(state, bigTables(), 1200); }
void BM_PackSmall(benchmark::State& state) { packScenes(state, smallTables(), 200); }
BENCHMARK(BM_Pack)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PackSmall)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
