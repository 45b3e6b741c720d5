// Opening reads no more than the headers, so damage deeper in a file is met
// by the change that reads it: that change fails naming the file, and no byte
// of it reaches any file; the table stays open and usable.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "table/table.h"
#include "table_test_util.h"

namespace plotkit::table {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

std::map<std::string, std::string> filesOf(const TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) files[e.path().filename().string()] = readFile(e.path());
  return files;
}

// Three scenes of one story under a tag.
void makeScenes(const TempDir& dir) {
  auto t = Table::create(dir / "S.DBF", {{"STORY", 'N', 5, 0}, {"NUMBER", 'N', 5, 0}, {"TEXT", 'M', 10, 0}},
                         {{"ORDER", "STR(STORY,5)+STR(NUMBER,5)", "", false, false}});
  for (int n = 1; n <= 3; ++n) {
    Record r = t->blank();
    r.setNumber(0, 1);
    r.setNumber(1, n);
    r.setMemo(2, "scene " + std::to_string(n));
    t->append(r);
  }
}

void damageFile(const TempDir& dir, const std::string& name, size_t at, const std::string& bytes) {
  std::string data = readFile(dir / name);
  data.replace(at, bytes.size(), bytes);
  writeFile(dir / name, data);
}

struct Case {
  const char* what;
  std::function<void(const TempDir&)> damage;
  std::function<void(Table&)> change;
  const char* file;  // named by the failure
};

TEST(DamagedPages, AChangeThatReadsOneFailsAndWritesNothing) {
  const uint32_t header = 32 + 3 * 32 + 1, length = 1 + 5 + 5 + 10;
  const auto markOf2 = [&](const TempDir& d) { damageFile(d, "S.DBF", header + length, "#"); };
  // The tag's only leaf, the last node of the file.
  const auto zeroLeaf = [](const TempDir& d) {
    damageFile(d, "S.CDX", std::filesystem::file_size(d / "S.CDX") - 512, std::string(512, '\0'));
  };
  // The leaf's first key, stored last in the node, made "    1    9": now
  // above the keys after it.
  const auto disorderLeaf = [](const TempDir& d) {
    damageFile(d, "S.CDX", std::filesystem::file_size(d / "S.CDX") - 1, "9");
  };
  // A new NUMBER for a stored scene: a key change.
  const auto renumber = [](uint32_t recno) {
    return [recno](Table& t) {
      Record r = t.read(recno);
      r.setNumber(1, 7);
      t.update(r);
    };
  };
  const Case cases[] = {
      {"update over a damaged deleted mark", markOf2, renumber(2), "S.DBF"},
      {"delete mark over a damaged one", markOf2, [](Table& t) { t.setDeleted(2, true); }, "S.DBF"},
      {"append into a zeroed leaf", zeroLeaf,
       [](Table& t) {
         Record r = t.blank();
         r.setNumber(0, 1);
         r.setNumber(1, 4);
         r.setMemo(2, "scene 4");
         t.append(r);
       },
       "S.CDX"},
      {"key change in a zeroed leaf", zeroLeaf, renumber(1), "S.CDX"},
      {"key change in a leaf whose keys are out of order", disorderLeaf, renumber(3), "S.CDX"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    makeScenes(dir);
    c.damage(dir);
    const auto before = filesOf(dir);
    {
      auto t = Table::open(dir / "S.DBF");
      try {
        c.change(*t);
        ADD_FAILURE() << "the change went through";
      } catch (const TableError& e) {
        EXPECT_EQ(std::string(e.what()).rfind(std::string(c.file) + ": ", 0), 0u) << e.what();
      }
      // Still open: a record the damage does not touch reads as ever.
      EXPECT_EQ(t->read(3).getMemo(2), "scene 3");
      t->commit();
    }
    EXPECT_TRUE(filesOf(dir) == before);
  }
}

}  // namespace
}  // namespace plotkit::table
