// check and dump on tables they cannot write. The tests run as root, which
// writes whatever the permission bits say, so the tables are made read-only
// for real: through a read-only bind mount of their folder, else by running
// the command as an unprivileged user. Skipped when neither is possible.
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "table/file.h"
#include "table/table.h"
#include "tool_test_util.h"

namespace plotkit::tools::testing {
namespace {

using table::Table;

// Runs the command line on a folder it cannot write.
class ReadOnlyFolder {
 public:
  // Makes `dir` read-only for the commands run through run(); false when this
  // machine offers no way.
  bool make(const fs::path& dir) {
    dir_ = dir;
    if (::mount(dir.c_str(), view_.path().c_str(), nullptr, MS_BIND, nullptr) == 0) {
      if (::mount(nullptr, view_.path().c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0) {
        mounted_ = true;
        return true;
      }
      ::umount(view_.path().c_str());
    }
    // An unprivileged user, who may read the files but write neither them
    // nor the folder.
    if (::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) == 0 && fs::exists(toolPath())) {
      fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
      fs::permissions(dir, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
      for (const auto& entry : fs::directory_iterator(dir)) {
        fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
      }
      asUser_ = true;
      return true;
    }
    return false;
  }
  ~ReadOnlyFolder() {
    if (mounted_) ::umount(view_.path().c_str());
    if (asUser_) fs::permissions(dir_, fs::perms::owner_all);
  }

  ToolRun run(const std::string& command) {
    if (mounted_) return runTool({command, view_.path().string()});
    // The built command as user nobody; its two streams through files.
    TempDir out;
    fs::permissions(out.path(), fs::perms::all);
    const std::string o = (out / "out").string(), e = (out / "err").string();
    const std::string line = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups '" + toolPath().string() +
                             "' " + command + " '" + dir_.string() + "' >'" + o + "' 2>'" + e + "'";
    const int status = std::system(line.c_str());
    ToolRun run;
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = readFile(o);
    run.err = readFile(e);
    return run;
  }

 private:
  static fs::path toolPath() { return fs::path(PLOTKIT_BINARY_DIR) / "tools" / "plotkit-tables"; }
  fs::path dir_;
  TempDir view_;
  bool mounted_ = false;
  bool asUser_ = false;
};

class ReadOnlyTables : public ::testing::Test {
 protected:
  void SetUp() override {
    createTables(dir.path());
    ASSERT_EQ(runTool({"sample", dir.path().string(), "--stories", "2"}).code, 0);
  }
  TempDir dir;
};

TEST_F(ReadOnlyTables, CheckAndDumpReadThemAndChangeNothing) {
  const ToolRun writable = runTool({"dump", dir.path().string()});
  ASSERT_EQ(writable.code, 0);
  const auto before = snapshotFolder(dir.path());
  ReadOnlyFolder folder;
  if (!folder.make(dir.path())) GTEST_SKIP() << "no read-only bind mount and no unprivileged user here";

  const ToolRun check = folder.run("check");
  EXPECT_EQ(check.code, 0) << check.err;
  EXPECT_EQ(check.err, "");
  EXPECT_EQ(splitLines(check.out).size(), 4u) << check.out;
  const ToolRun dump = folder.run("dump");
  EXPECT_EQ(dump.code, 0) << dump.err;
  EXPECT_EQ(dump.out, writable.out);
  EXPECT_TRUE(snapshotFolder(dir.path()) == before);
}

// A crash left changes in a journal: read-only, check says so and fails;
// where it can write, check writes them into the table first, as ever.
TEST_F(ReadOnlyTables, AJournalWaitingIsReportedNotReplayed) {
  // The files as a crash in the middle of writing a change leaves them: a
  // change whose writes into the table fail after its journal has it.
  TempDir crashed;
  uint32_t recordsBefore = 0;
  for (uint64_t failAt = 1; failAt < 64 && !Table::journalWaits(crashed / "SCENE.DBF"); ++failAt) {
    for (const auto& entry : fs::directory_iterator(crashed.path())) fs::remove(entry.path());
    for (const auto& entry : fs::directory_iterator(dir.path())) fs::copy(entry.path(), crashed / entry.path().filename().string());
    auto scenes = Table::open(crashed / "SCENE.DBF");
    recordsBefore = scenes->recordCount();
    table::FaultInjection::failWriteAfter(failAt);
    try {
      table::Record r = scenes->blank();
      r.setNumber(scenes->findField("STORY"), 2);
      r.setNumber(scenes->findField("NUMBER"), 99);
      scenes->append(r);
      scenes->commit();
      scenes.reset();
    } catch (const table::TableError&) {
    }
    scenes.reset();  // still failing: the close writes nothing either
    table::FaultInjection::off();
  }
  ASSERT_TRUE(Table::journalWaits(crashed / "SCENE.DBF")) << "no write left a journal behind";

  const auto before = snapshotFolder(crashed.path());
  {
    ReadOnlyFolder folder;
    if (!folder.make(crashed.path())) GTEST_SKIP() << "no read-only bind mount and no unprivileged user here";
    const ToolRun check = folder.run("check");
    EXPECT_EQ(check.code, 1);
    EXPECT_EQ(splitLines(check.err).size(), 1u) << check.err;
    EXPECT_NE(check.err.find("journal"), std::string::npos) << check.err;
    const ToolRun dump = folder.run("dump");
    EXPECT_EQ(dump.code, 1);
    EXPECT_NE(dump.err.find("journal"), std::string::npos) << dump.err;
    EXPECT_TRUE(snapshotFolder(crashed.path()) == before);
  }
  const ToolRun recovered = runTool({"check", crashed.path().string()});
  EXPECT_EQ(recovered.code, 0) << recovered.err;
  EXPECT_GE(Table::open(crashed / "SCENE.DBF")->recordCount(), recordsBefore);
}

}  // namespace
}  // namespace plotkit::tools::testing
