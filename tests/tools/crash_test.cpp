// plotkit-tables sample killed at any moment: one commit per story, so the
// files as they lie hold whole stories (outside a commit's own writing into
// them), and the next open, plotkit-tables check included, finishes the story
// under way or leaves it out, and leaves no journal behind.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <limits>
#include <map>

#include "table/file.h"
#include "table/journal.h"
#include "tool_test_util.h"

namespace plotkit::tools::testing {
namespace {

using table::FaultInjection;

constexpr int kScenes = 6;

// Stories, characters, relationships and scenes in the folder.
std::array<uint32_t, 4> counts(const fs::path& dir) {
  std::array<uint32_t, 4> n{};
  const char* names[] = {"STORY.DBF", "CHAR.DBF", "relation.dbf", "SCENE.DBF"};
  for (int i = 0; i < 4; ++i) n[i] = table::Table::open(findFile(dir, names[i]))->recordCount();
  return n;
}

// Whole stories: each with its 4 characters, 4 relationships and its scenes.
void expectWholeStories(const fs::path& dir, uint32_t atLeast, uint32_t atMost) {
  const auto n = counts(dir);
  EXPECT_GE(n[0], atLeast);
  EXPECT_LE(n[0], atMost);
  EXPECT_EQ(n[1], 4 * n[0]);
  EXPECT_EQ(n[2], 4 * n[0]);
  EXPECT_EQ(n[3], kScenes * n[0]);
}

bool isTableFile(const std::string& name) {
  for (const auto& layout : storyTableLayouts()) {
    for (const auto& file : layout.fileNames()) {
      if (file == name) return true;
    }
  }
  return false;
}

void copyTablesOnly(const fs::path& from, const fs::path& to) {
  for (const auto& e : fs::directory_iterator(from)) {
    if (isTableFile(e.path().filename().string())) fs::copy_file(e.path(), to / e.path().filename());
  }
}

// The other xBase engine's checker, when its folder lies beside the sources.
fs::path peerChecker() {
  const fs::path p = fs::path(PLOTKIT_SOURCE_DIR) / ".." / "shared" / "peer" / "bin" / "checkcdx";
  std::error_code ec;
  return fs::exists(p, ec) ? p : fs::path();
}

std::string runPeer(const fs::path& checker, const fs::path& dir) {
  const std::string command = "'" + checker.string() + "' '" + dir.string() + "' 2>&1";
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t r; (r = fread(buf, 1, sizeof buf, pipe)) > 0;) output.append(buf, r);
    const int status = pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) output += "\n(exit " + std::to_string(status) + ")";
  }
  return output;
}

class SampleCrash : public ::testing::TestWithParam<FaultInjection::Crash> {};

// Three runs of `sample` adding two stories each, killed or cut off at every
// write, sync, rename and removal: every story of the runs that had ended is
// there, the stories under way whole or not at all, and one story of a run
// stays when the run dies after it (a commit per story).
TEST_P(SampleCrash, AtEveryWriteLeavesWholeStoriesAndNoJournalAfterTheCheck) {
  const FaultInjection::Crash how = GetParam();
  const bool power = how == FaultInjection::Crash::PowerLoss;
  // Crashed a hundred times: the fault layer says what a sync made durable.
  FaultInjection::simulateSyncs(true);
  constexpr int kRuns = 3;
  constexpr int kStoriesPerRun = 2;
  bool oneStoryOfARun = false;
  uint64_t total = 0;
  {
    TempDir dir;
    createTables(dir.path());
    addSamples(dir.path(), {1, kScenes});
    FaultInjection::failWriteAfter(std::numeric_limits<uint64_t>::max(), how);
    for (int run = 0; run < kRuns; ++run) addSamples(dir.path(), {kStoriesPerRun, kScenes});
    total = FaultInjection::writesSoFar();
    FaultInjection::off();
  }
  const fs::path peer = peerChecker();
  for (uint64_t n = 1; n <= total; ++n) {
    SCOPED_TRACE("write " + std::to_string(n) + " of " + std::to_string(total) + " fails");
    TempDir dir;
    createTables(dir.path());
    addSamples(dir.path(), {1, kScenes});
    FaultInjection::failWriteAfter(n, how);
    uint32_t done = 1;
    try {
      for (int run = 0; run < kRuns; ++run) {
        addSamples(dir.path(), {kStoriesPerRun, kScenes});
        done += kStoriesPerRun;
      }
    } catch (const table::TableError&) {
    }
    const std::string failed = FaultInjection::failedFile();
    if (power) {
      FaultInjection::powerCut();
    } else {
      FaultInjection::off();
    }
    if (!power && !isTableFile(failed)) {
      TempDir lying;
      copyTablesOnly(dir.path(), lying.path());
      if (!peer.empty()) {
        const std::string report = runPeer(peer, lying.path());
        EXPECT_NE(report.find("RESULT OK"), std::string::npos) << "as they lie: " << report;
      }
      const ToolRun check = runTool({"check", lying.path().string()});
      EXPECT_EQ(check.code, 0) << "as they lie: " << check.err;
      expectWholeStories(lying.path(), done, done + kStoriesPerRun);
    }
    const ToolRun check = runTool({"check", dir.path().string()});
    EXPECT_EQ(check.code, 0) << check.err;
    EXPECT_EQ(check.err, "");
    EXPECT_FALSE(fs::exists(dir / table::Journal::kFileName));
    expectWholeStories(dir.path(), done, done + kStoriesPerRun);
    oneStoryOfARun |= counts(dir.path())[0] == done + 1;
    if (!peer.empty()) {
      const std::string report = runPeer(peer, dir.path());
      EXPECT_NE(report.find("RESULT OK"), std::string::npos) << report;
    }
    if (::testing::Test::HasFailure()) break;
  }
  FaultInjection::simulateSyncs(false);
  EXPECT_TRUE(oneStoryOfARun);
}

INSTANTIATE_TEST_SUITE_P(Crashes, SampleCrash,
                         ::testing::Values(FaultInjection::Crash::Kill, FaultInjection::Crash::PowerLoss),
                         [](const auto& info) {
                           return std::string(info.param == FaultInjection::Crash::Kill ? "Kill" : "PowerLoss");
                         });

// A journal that does not belong to the tables: check says so on one line,
// fails, sets it aside and changes no table file.
TEST(CheckCommand, ReportsAJournalItDidNotReplay) {
  TempDir dir;
  createTables(dir.path());
  addSamples(dir.path(), {2, 2});
  std::map<std::string, std::string> before;
  for (const auto& e : fs::directory_iterator(dir.path())) before[e.path().filename().string()] = readFile(e.path());
  {
    // A journal left by a crash elsewhere, over tables that never held its changes.
    TempDir other;
    createTables(other.path());
    addSamples(other.path(), {1, 2});
    {
      auto scenes = table::Table::open(findFile(other.path(), "SCENE.DBF"));
      table::Record r = scenes->read(1);
      r.setString(scenes->findField("LOCATION"), "EDITED");
      scenes->update(r);
      scenes->commit();
      fs::copy_file(other / table::Journal::kFileName, dir / table::Journal::kFileName);
    }
  }
  const ToolRun check = runTool({"check", dir.path().string()});
  EXPECT_EQ(check.code, 1);
  const auto lines = splitLines(check.err);
  ASSERT_EQ(lines.size(), 1u) << check.err;
  EXPECT_NE(lines[0].find("plotkit.journal"), std::string::npos);
  EXPECT_NE(lines[0].find("not replayed"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / table::Journal::kFileName));
  for (const auto& [name, bytes] : before) EXPECT_EQ(readFile(dir / name), bytes) << name;
}

}  // namespace
}  // namespace plotkit::tools::testing
