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
// Benchmarks that change tables work on copies of the tables. A changing
// benchmark commits once at the end of each run of its changes, as the other
// engine's own benchmark does, timed apart (commit_ms); the cost of a commit
// as a user action makes it is measured by the commit of one record and of a
// story's delete cascade. Times are wall-clock (a commit waits for the disk).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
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
                    [] { return sceneFile(tablesRoot() / "small", "SCENE.DBF"); }, 10, false, kSmallStories, 1});
  if (const char* large = std::getenv("PLOTKIT_BENCH_LARGE")) {
    const fs::path dir = large;
    result.push_back({"interleaved", [dir] { return sceneFile(dir, "SCENE.DBF"); },
                      [dir] { return sceneFile(dir, "SCENE1K.DBF"); }, 0, true, 10, 100});
  }
  return result;
}

// A working copy of one table's files (the DBF and its companions), or of
// its whole folder, removed at the end.
class TableCopy {
 public:
  enum class What { Table, Folder };
  explicit TableCopy(const fs::path& dbf, What what = What::Table) : dir_(makeTempDir("copy")) {
    const std::string stem = dbf.stem().string();
    for (const auto& entry : fs::directory_iterator(dbf.parent_path())) {
      if (!entry.is_regular_file() || entry.path().extension().string() == ".journal") continue;
      if (what == What::Folder || entry.path().stem().string() == stem) {
        fs::copy_file(entry.path(), dir_ / entry.path().filename());
      }
    }
    dbf_ = dir_ / dbf.filename();
  }
  ~TableCopy() { fs::remove_all(dir_); }
  const fs::path& dbf() const { return dbf_; }
  const fs::path& dir() const { return dir_; }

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

// The commit at the end of a run of changes, timed apart from them: it
// syncs the journal, which the other engine's commit does not, and its cost
// is reported as commit_ms per run.
class EndCommit {
 public:
  void operator()(benchmark::State& state, Table& table) {
    state.PauseTiming();
    const auto start = std::chrono::steady_clock::now();
    table.commit();
    seconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.ResumeTiming();
  }
  void report(benchmark::State& state) const {
    state.counters["commit_ms"] = seconds_ * 1000 / static_cast<double>(state.iterations());
  }

 private:
  double seconds_ = 0;
};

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
  EndCommit commit;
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
    commit(state, *table);
    state.PauseTiming();
    table.reset();
    copy.reset();
    state.ResumeTiming();
  }
  perItem(state, "per_append", kAppends * static_cast<double>(state.iterations()));
  commit.report(state);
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
  EndCommit commit;
  for (auto _ : state) {
    for (uint32_t recno : recnos) {
      Record record = table->read(recno);
      record.setNumber(number, *record.getNumber(number) + shift);
      table->update(record);
    }
    commit(state, *table);
    shift = -shift;
  }
  perItem(state, "per_change", static_cast<double>(recnos.size()) * static_cast<double>(state.iterations()));
  commit.report(state);
  reportPeakMemory(state);
}

void deleteMark1000(benchmark::State& state, const Layout& layout) {
  TableCopy copy(layout.scenes());
  auto table = Table::open(copy.dbf());
  std::vector<uint32_t> recnos = scenesOf(*table, 800, kChanges / kScenes);
  bool deleted = true;
  EndCommit commit;
  for (auto _ : state) {
    for (uint32_t recno : recnos) table->setDeleted(recno, deleted);
    commit(state, *table);
    deleted = !deleted;
  }
  perItem(state, "per_mark", static_cast<double>(recnos.size()) * static_cast<double>(state.iterations()));
  commit.report(state);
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
    table->commit();
    state.ResumeTiming();
    table->pack();
    table.reset();
    state.PauseTiming();
    copy.reset();
    state.ResumeTiming();
  }
  reportPeakMemory(state);
}

// One user action that adds one scene: the append and its commit, which
// journals the pages it touched, waits for one sync of the journal and writes
// the pages into the files.
void commitOneRecord(benchmark::State& state, const Layout& layout) {
  TableCopy copy(layout.scenes());
  auto table = Table::open(copy.dbf());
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
  perItem(state, "per_commit", static_cast<double>(state.iterations()));
  reportPeakMemory(state);
}

// One user action that deletes a story: the story, its characters, their
// relationships and its 100 scenes marked deleted in the four tables, then
// one commit for all of them.
void deleteStoryCascade(benchmark::State& state, const Layout& layout) {
  TableCopy copy(layout.scenes(), TableCopy::What::Folder);
  const fs::path& dir = copy.dir();
  auto stories = Table::open(plotkit::tools::findFile(dir, "STORY.DBF"));
  auto chars = Table::open(plotkit::tools::findFile(dir, "CHAR.DBF"));
  auto relations = Table::open(plotkit::tools::findFile(dir, "relation.dbf"));
  auto scenes = Table::open(copy.dbf());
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
  perItem(state, "per_cascade", static_cast<double>(state.iterations()));
  reportPeakMemory(state);
}

// One commit far larger than the journal's memory budget: 100,000 scenes
// renumbered (each key moves in the tag), as deleting a story of many scenes
// renumbers the scenes behind it. Max RSS shows whether the commit's memory
// stays bounded (run it alone with a filter).
void commitLarge(benchmark::State& state, const Layout& layout) {
  constexpr uint32_t kLarge = 100000;
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = std::make_unique<TableCopy>(layout.scenes());
    auto table = Table::open(copy->dbf());
    const int number = table->findField("NUMBER");
    state.ResumeTiming();
    for (uint32_t recno = 1; recno <= kLarge; ++recno) {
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
  perItem(state, "per_change", kLarge * static_cast<double>(state.iterations()));
  reportPeakMemory(state);
}

void registerBenchmarks() {
  using benchmark::kMicrosecond;
  using benchmark::kMillisecond;
  using benchmark::State;
  for (const Layout& l : layouts()) {
    // Every benchmark is timed by the wall clock, its name followed by the layout's.
    const auto add = [&](const char* what, std::function<void(State&)> fn) {
      return benchmark::RegisterBenchmark((std::string(what) + "/" + l.name).c_str(),
                                          [fn](State& s) { fn(s); })
          ->UseRealTime();
    };
    add("BM_OpenScopeFirst", [l](State& s) { openScopeFirst(s, l); })->Unit(kMillisecond);
    // The first open in a process, as a program starting up meets it.
    add("BM_OpenScopeFirstOnce", [l](State& s) { openScopeFirst(s, l); })->Unit(kMicrosecond)->Iterations(1);
    add("BM_WalkStoryFields", [l](State& s) { walkScenes(s, l, false); })->Unit(kMicrosecond);
    add("BM_WalkStoryWithText", [l](State& s) { walkScenes(s, l, true); })->Unit(kMicrosecond);
    add("BM_Seek200000", [l](State& s) { seekAmong(s, l, l.scenes(), kStories, kScenes); })->Unit(kMicrosecond);
    add("BM_Seek1000", [l](State& s) { seekAmong(s, l, l.smallScenes(), l.smallStories, l.smallNumbers); })
        ->Unit(kMicrosecond);
    add("BM_VisibleCount", [l](State& s) { visibleCount(s, l); })->Unit(kMicrosecond);
    add("BM_Append10000", [l](State& s) { append10000(s, l); })->Unit(kMillisecond)->Iterations(2);
    add("BM_Renumber1000", [l](State& s) { renumber1000(s, l); })->Unit(kMillisecond);
    add("BM_DeleteMark1000", [l](State& s) { deleteMark1000(s, l); })->Unit(kMillisecond);
    add("BM_CommitOneRecord", [l](State& s) { commitOneRecord(s, l); })->Unit(kMicrosecond);
    add("BM_DeleteStoryCascade", [l](State& s) { deleteStoryCascade(s, l); })->Unit(kMillisecond)->Iterations(200);
    add("BM_CommitLarge", [l](State& s) { commitLarge(s, l); })->Unit(kMillisecond)->Iterations(1);
    add("BM_Pack", [l](State& s) { packScenes(s, l.scenes(), 1200, l.packDeletes); })
        ->Unit(kMillisecond)
        ->Iterations(2);
    add("BM_PackSmall", [l](State& s) { packScenes(s, l.smallScenes(), 200, l.packDeletes); })
        ->Unit(kMillisecond)
        ->Iterations(2);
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
