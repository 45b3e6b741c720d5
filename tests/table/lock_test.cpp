#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "table/file.h"
#include "table/table.h"
#include "table_test_util.h"

namespace plotkit::table {
namespace {

using testing::readFile;
using testing::TempDir;

TEST(Locking, SecondOpenInThisProcessIsRefusedByName) {
  TempDir dir;
  auto t = Table::create(dir / "L.DBF", {{"A", 'C', 2, 0}, {"B", 'M', 10, 0}});
  const std::string before = readFile(dir / "L.DBF");
  try {
    Table::open(dir / "L.DBF");
    ADD_FAILURE() << "second open accepted";
  } catch (const TableError& e) {
    EXPECT_NE(std::string(e.what()).find("L.DBF"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("already open"), std::string::npos) << e.what();
  }
  EXPECT_EQ(readFile(dir / "L.DBF"), before);
  t.reset();
  EXPECT_NO_THROW(Table::open(dir / "L.DBF"));
}

TEST(Locking, AMemoFileHeldElsewhereStopsTheOpen) {
  TempDir dir;
  Table::create(dir / "L.DBF", {{"B", 'M', 10, 0}}).reset();
  File held = File::open(dir / "L.FPT");
  try {
    Table::open(dir / "L.DBF");
    ADD_FAILURE() << "open accepted";
  } catch (const TableError& e) {
    EXPECT_NE(std::string(e.what()).find("L.FPT"), std::string::npos) << e.what();
  }
  held.close();
  // The failed open released what it had locked.
  EXPECT_NO_THROW(Table::open(dir / "L.DBF"));
}

// Other xBase programs open a table exclusively by a whole-file lock of
// their open file (flock): each side refuses the table the other holds, and
// a program that only reads is refused too.
TEST(Locking, TablesHeldByAnotherXbaseProgramAreRefusedAndOursAreRespected) {
  TempDir dir;
  Table::create(dir / "L.DBF", {{"A", 'C', 2, 0}, {"B", 'M', 10, 0}}).reset();
  for (const char* file : {"L.DBF", "L.FPT"}) {
    const int held = ::open((dir / file).c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    EXPECT_THROW(Table::open(dir / "L.DBF"), TableError) << file;
    EXPECT_THROW(Table::open(dir / "L.DBF", Table::Access::ReadOnly), TableError) << file;
    ::close(held);
  }
  auto t = Table::open(dir / "L.DBF");
  for (const char* file : {"L.DBF", "L.FPT"}) {
    const int other = ::open((dir / file).c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    EXPECT_NE(::flock(other, LOCK_SH | LOCK_NB), 0) << file;
    ::close(other);
  }
  t.reset();
  const int after = ::open((dir / "L.DBF").c_str(), O_RDWR);
  EXPECT_EQ(::flock(after, LOCK_EX | LOCK_NB), 0);
  ::close(after);
}

TEST(Locking, AnotherProcessIsRefused) {
  TempDir dir;
  auto t = Table::create(dir / "L.DBF", {{"A", 'C', 2, 0}});
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 2;
    try {
      Table::open(dir / "L.DBF");
      code = 0;
    } catch (const TableError& e) {
      code = std::string(e.what()).find("L.DBF") != std::string::npos ? 1 : 3;
    } catch (...) {
    }
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
}  // namespace plotkit::table
