// Table engine benchmarks on two layouts of a story database of 2,000 stories
// with 100 scenes each (200,000 scenes, ~500-byte texts):
//
// - clustered: made by our table maker, each story's scenes next to each
//   other in the file, and a small set of 1,000 stories with one scene each
//   for seeks among few keys. From PLOTKIT_BENCH_TABLES (folders "big" and
//   "small", made by bench/run.sh with plotkit-tables); without it they are
//   made here, in a temporary folder, first.
// - interleaved: the scenes of all stories interleaved in file order, as years
//   of work leave a user's tables; from PLOTKIT_BENCH_LARGE, a folder holding
//   SCENE.DBF (scene tag STR(STORY,10)+STR(NUMBER,10)) and SCENE1K.DBF, 1,000
//   scenes for the small seek (bench/compare.sh makes them with the other
//   engine). Registered only when the variable is set.
//
// Benchmarks that change tables work on copies of the scene files. On the
// interleaved layout a changing benchmark commits (flushes) once at its end,
// as the other engine's own benchmark does.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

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

// Where a layout's scene tables are and how its benchmarks run on them.
struct Layout {
  const char* name;
  std::function<fs::path()> scenes;       // SCENE.DBF of 200,000 scenes
  std::function<fs::path()> smallScenes;  // a scene table of 1,000 scenes
  bool commitAtEnd;                        // a changing benchmark flushes once at its end
  int packDeletes;                         // stories whose scenes pack finds deleted (besides those already)
  bool wholeKeys;                          // seeks whole keys, not stories
  int smallStories, smallNumbers;          // the keys of the small table: stories, scenes of each
};

fs::path sceneFile(const fs::path& dir, const char* name) {
  fs::path found = plotkit::tools::findFile(dir, name);
  if (found.empty()) {
    std::fprintf(stderr, "%s: no %s\n", dir.c_str(), name);
    std::exit(1);
  }
  return found;
}

std::vector<Layout> layouts() {
  std::vector<Layout> result;
  result.push_back({"clustered", [] { return sceneFile(tablesRoot() / "big", "SCENE.DBF"); },
                    [] { return sceneFile(tablesRoot() / "small", "SCENE.DBF"); }, false, 10, false, kSmallStories, 1});
  if (const char* large = std::getenv("PLOTKIT_BENCH_LARGE")) {
    const fs::path dir = large;
    result.push_back({"interleaved", [dir] { return sceneFile(dir, "SCENE.DBF"); },
                      [dir] { return sceneFile(dir, "SCENE1K.DBF"); }, true, 0, true, 10, 100});
  }
  return result;
}

// A working copy of one table's files (the DBF and its companions), removed
// at the end.
class TableCopy {
 public:
  explicit TableCopy(const fs::path& dbf) : dir_(makeTempDir("copy")) {
    const std::string stem = dbf.stem().string();
    for (const auto& entry : fs::directory_iterator(dbf.parent_path())) {
      if (entry.path().stem().string() == stem && entry.path().extension().string() != ".journal") {
        fs::copy_file(entry.path(), dir_ / entry.path().filename());
      }
    }
    dbf_ = dir_ / dbf.filename();
  }
  ~TableCopy() { fs::remove_all(dir_); }
  const fs::path& dbf() const { return dbf_; }

 private:
  fs::path dir_;
  fs::path dbf_;
};

void reportPeakMemory(benchmark::State& state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["maxRSS_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Seconds per item, shown by the counter.
void perItem(benchmark::State& state, const char* name, double items) {
  state.counters[name] = benchmark::Counter(items, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

Cursor::ScopeValue storyScope(int story) { return Cursor::ScopeValue{static_cast<double>(story), ""}; }

void openScopeFirst(benchmark::State& state, const Layout& layout) {
  const fs::path scenes = layout.scenes();
  int story = 638;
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

// Scope random stories and walk their scenes, reading the fields (and the text).
void walkScenes(benchmark::State& state, const Layout& layout, bool withMemo) {
  auto table = Table::open(layout.scenes());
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
  perItem(state, "per_record", static_cast<double>(records));
  reportPeakMemory(state);
}

// Seeks among the keys of a scene table, as the layout does: on the clustered
// one the first visible scene of random stories, a lookup by the link column;
// on the interleaved one whole keys (story and number) of random scenes, as the
// other engine's benchmark seeks them.
std::string sceneKey(int story, int number) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%10d%10d", story, number);
  return buf;
}

void seekAmong(benchmark::State& state, const Layout& layout, const fs::path& scenes, int stories, int numbers) {
  auto table = Table::open(scenes);
  Cursor cursor(*table);
  cursor.setOrder(kSceneTag);
  cursor.setHideDeleted(true);
  std::mt19937 random(7);
  std::vector<std::string> keys;
  std::vector<Cursor::ScopeValue> values;
  for (int i = 0; i < 4096; ++i) {
    const int story = static_cast<int>(random() % stories) + 1;
    if (layout.wholeKeys) {
      keys.push_back(sceneKey(story, static_cast<int>(random() % numbers) + 1));
    } else {
      values.push_back(storyScope(story));
    }
  }
  size_t i = 0, found = 0;
  if (layout.wholeKeys) {
    for (auto _ : state) found += cursor.seekKey(keys[i++ & 4095]);
  } else {
    for (auto _ : state) found += cursor.seek(values[i++ & 4095]);
  }
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
  reportPeakMemory(state);
}

void visibleCount(benchmark::State& state, const Layout& layout) {
  auto table = Table::open(layout.scenes());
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

constexpr int kAppends = 10000;
void append10000(benchmark::State& state, const Layout& layout) {
  std::string text;
  while (text.size() < 500) text += "\tVERA\r\nWe leave at first light, with or without him.\r\n";
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = std::make_unique<TableCopy>(layout.scenes());
    auto table = Table::open(copy->dbf());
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
    if (layout.commitAtEnd) table->flush();
    state.PauseTiming();
    table.reset();
    copy.reset();
    state.ResumeTiming();
  }
  perItem(state, "per_append", kAppends * static_cast<double>(state.iterations()));
  reportPeakMemory(state);
}

// The scenes of a run of stories, in tag order.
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
// Renumbers the scenes of ten stories: each NUMBER moves, so each key moves
// in the tag.
void renumber1000(benchmark::State& state, const Layout& layout) {
  TableCopy copy(layout.scenes());
  auto table = Table::open(copy.dbf());
  const int number = table->findField("NUMBER");
  std::vector<uint32_t> recnos = scenesOf(*table, 500, kChanges / kScenes);
  double shift = 1000;
  for (auto _ : state) {
    for (uint32_t recno : recnos) {
      Record record = table->read(recno);
      record.setNumber(number, *record.getNumber(number) + shift);
      table->update(record);
    }
    if (layout.commitAtEnd) table->flush();
    shift = -shift;
  }
  perItem(state, "per_change", static_cast<double>(recnos.size()) * static_cast<double>(state.iterations()));
  reportPeakMemory(state);
}

void deleteMark1000(benchmark::State& state, const Layout& layout) {
  TableCopy copy(layout.scenes());
  auto table = Table::open(copy.dbf());
  std::vector<uint32_t> recnos = scenesOf(*table, 800, kChanges / kScenes);
  bool deleted = true;
  for (auto _ : state) {
    for (uint32_t recno : recnos) table->setDeleted(recno, deleted);
    if (layout.commitAtEnd) table->flush();
    deleted = !deleted;
  }
  perItem(state, "per_mark", static_cast<double>(recnos.size()) * static_cast<double>(state.iterations()));
  reportPeakMemory(state);
}

// Packs the scenes table with the scenes of some stories deleted; the small
// table shows whether pack's peak memory grows with the table (max RSS is the
// process's peak: run each alone with a filter). Closing is timed too: it
// writes what pack left held.
void packScenes(benchmark::State& state, const fs::path& scenes, int firstStory, int stories) {
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = std::make_unique<TableCopy>(scenes);
    auto table = Table::open(copy->dbf());
    for (uint32_t recno : scenesOf(*table, firstStory, stories)) table->setDeleted(recno, true);
    table->flush();
    state.ResumeTiming();
    table->pack();
    table.reset();
    state.PauseTiming();
    copy.reset();
    state.ResumeTiming();
  }
  reportPeakMemory(state);
}

void registerBenchmarks() {
  for (const Layout& l : layouts()) {
    const std::string at = std::string("/") + l.name;
    std::vector<std::string> names;  // kept alive while registering
    auto name = [&](const char* what) { return (names.emplace_back(std::string(what) + at)).c_str(); };
    benchmark::RegisterBenchmark(name("BM_OpenScopeFirst"), [l](benchmark::State& s) { openScopeFirst(s, l); })
        ->Unit(benchmark::kMillisecond);
    // The first open in a process, as a program starting up meets it.
    benchmark::RegisterBenchmark(name("BM_OpenScopeFirstOnce"), [l](benchmark::State& s) { openScopeFirst(s, l); })
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark(name("BM_WalkStoryFields"), [l](benchmark::State& s) { walkScenes(s, l, false); })
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(name("BM_WalkStoryWithText"), [l](benchmark::State& s) { walkScenes(s, l, true); })
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(name("BM_Seek200000"), [l](benchmark::State& s) {
      seekAmong(s, l, l.scenes(), kStories, kScenes);
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(name("BM_Seek1000"), [l](benchmark::State& s) {
      seekAmong(s, l, l.smallScenes(), l.smallStories, l.smallNumbers);
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(name("BM_VisibleCount"), [l](benchmark::State& s) { visibleCount(s, l); })
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(name("BM_Append10000"), [l](benchmark::State& s) { append10000(s, l); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2);
    benchmark::RegisterBenchmark(name("BM_Renumber1000"), [l](benchmark::State& s) { renumber1000(s, l); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(name("BM_DeleteMark1000"), [l](benchmark::State& s) { deleteMark1000(s, l); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(name("BM_Pack"), [l](benchmark::State& s) {
      packScenes(s, l.scenes(), 1200, l.packDeletes);
    })->Unit(benchmark::kMillisecond)->Iterations(2);
    benchmark::RegisterBenchmark(name("BM_PackSmall"), [l](benchmark::State& s) {
      packScenes(s, l.smallScenes(), 200, l.packDeletes);
    })->Unit(benchmark::kMillisecond)->Iterations(2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  registerBenchmarks();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
