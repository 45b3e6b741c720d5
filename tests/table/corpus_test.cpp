// Replays the damaged files of the corpus folder: each one opens and reads, or
// is refused with a TableError; none crashes or hangs.
#include <gtest/gtest.h>

#include "table/table.h"
#include "table_reader.h"
#include "table_test_util.h"

namespace plotkit::table {
namespace {

TEST(Corpus, DamagedFilesAreReadOrRefused) {
  const std::filesystem::path corpus = PLOTKIT_SOURCE_DIR "/tests/table/corpus";
  int tables = 0;
  for (const auto& e : std::filesystem::directory_iterator(corpus)) {
    if (e.path().extension() != ".dbf") continue;
    ++tables;
    SCOPED_TRACE(e.path().filename().string());
    testing::TempDir dir;
    for (const auto& c : std::filesystem::directory_iterator(corpus)) {
      if (c.path().stem() == e.path().stem()) {
        std::filesystem::copy_file(c.path(), dir / c.path().filename().string());
      }
    }
    EXPECT_NO_FATAL_FAILURE(readEverything(dir / e.path().filename().string()));
  }
  EXPECT_GT(tables, 0);
}

}  // namespace
}  // namespace plotkit::table
