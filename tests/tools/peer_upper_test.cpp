// UPPER() in index keys beside another xBase engine (its programs in the peer
// folder, when that folder is there): on tables without a code page mark both
// engines raise a to z only, so each accepts the other's keys.
#include <sys/wait.h>

#include <cstdio>

#include "table/table.h"
#include "tool_test_util.h"

namespace plotkit::tools {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::runTool;
using testing::TempDir;

const fs::path kPeerBin = fs::path(PLOTKIT_PEER_DIR) / "bin";

struct PeerRun {
  int code = -1;
  std::string output;
};

PeerRun runPeer(const std::string& program, const fs::path& dir, const std::string& more = "") {
  const std::string command = "'" + (kPeerBin / program).string() + "' '" + dir.string() + "' " + more + " 2>&1";
  PeerRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) run.output.append(buf, n);
  const int status = pclose(pipe);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class PeerUpper : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kPeerBin / "checkcdx")) GTEST_SKIP() << "no other xBase engine beside the repository";
  }
  TempDir dir;
};

// Its character tag is STR(STORY,10)+UPPER(NAME); the sample's surnames hold
// accented letters, which that engine leaves as they are.
TEST_F(PeerUpper, ItsCheckerAcceptsOurKeys) {
  ASSERT_EQ(runPeer("mkplot", dir.path(), "variant").code, 0);
  auto before = table::Table::open(dir / "CHAR.DBF");
  ASSERT_EQ(before->codePageMark(), 0);
  ASSERT_NE(before->tags().at(0).keyExpression.find("UPPER(NAME)"), std::string::npos);
  before.reset();
  ASSERT_EQ(runTool({"sample", dir.path().string(), "--stories", "3"}).code, 0);
  ASSERT_NE(readFile(dir / "CHAR.DBF").find("L\xF8vaas"), std::string::npos);
  const PeerRun check = runPeer("checkcdx", dir.path());
  EXPECT_EQ(check.code, 0) << check.output;
  EXPECT_NE(check.output.find("RESULT OK"), std::string::npos) << check.output;
}

// Our scenes under STR(STORY,10)+UPPER(LOCATION), then that engine's changes
// and pack, which builds every key again its own way; our check compares.
TEST_F(PeerUpper, OurCheckAcceptsItsKeys) {
  std::vector<table::Field> fields = storyTableLayouts()[2].fields;
  {
    auto scenes = table::Table::create(dir / "SCENE.DBF", fields,
                                       {{"StoryScene", "STR(STORY,10)+UPPER(LOCATION)", "", false, false}}, 0x00);
    const char* locations[] = {"ext. caf\xE9 - night", "int. l\xF8vaas house", "ext. stra\xDF" "e - day",
                               "int. hall"};
    for (int i = 0; i < 300; ++i) {
      table::Record r = scenes->blank();
      r.setNumber(scenes->findField("NUMBER"), i + 1);
      r.setNumber(scenes->findField("STORY"), 1 + i % 3);
      r.setString(scenes->findField("LOCATION"), locations[i % 4]);
      scenes->append(r);
    }
  }
  const PeerRun change = runPeer("hbchange", dir.path());
  ASSERT_EQ(change.code, 0) << change.output;
  auto scenes = table::Table::open(dir / "SCENE.DBF");
  EXPECT_EQ(scenes->check(), std::vector<std::string>{});
  EXPECT_NE(readFile(dir / "SCENE.DBF").find("caf\xE9"), std::string::npos);
}

}  // namespace
}  // namespace plotkit::tools
