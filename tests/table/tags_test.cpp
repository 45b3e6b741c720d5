// The table with its structural index: tags kept right by every change, used
// for the cursor's order and scope, checked against the table.
#include <algorithm>
#include <cstdio>
#include <numeric>

#include <gtest/gtest.h>

#include "cdx_test_util.h"
#include "table/table.h"
#include "table/table_impl.h"
#include "table_test_util.h"

namespace plotkit::table {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

std::unique_ptr<Table> makeScenes(const TempDir& dir) {
  return Table::create(dir / "SCENE.DBF",
                       {{"NUMBER", 'N', 10, 0}, {"LOCATION", 'C', 20, 0}, {"TEXT", 'M', 10, 0},
                        {"STORY", 'N', 10, 0}},
                       {{"StoryScene", "STR(STORY,10)+STR(NUMBER,10)", "", false, false}});
}

uint32_t addScene(Table& t, int story, int number, const std::string& location) {
  Record r = t.blank();
  r.setNumber(0, number);
  r.setString(1, location);
  r.setNumber(3, story);
  return t.append(r);
}

Cursor::ScopeValue story(int n) { return {double(n), ""}; }

std::vector<std::string> walk(Cursor& c, const Table& t) {
  std::vector<std::string> seen;
  for (bool ok = c.first(); ok; ok = c.next()) seen.push_back(t.read(c.recno()).getString(1));
  return seen;
}

using Names = std::vector<std::string>;

TEST(Tags, ScopeWalksOneStoryInKeyOrder) {
  TempDir dir;
  auto t = makeScenes(dir);
  ASSERT_EQ(t->tags().size(), 1u);
  EXPECT_EQ(t->tag("storyscene")->linkField, 3);
  addScene(*t, 2, 2, "b2");
  addScene(*t, 1, 1, "a1");
  addScene(*t, 2, 1, "b1");
  addScene(*t, 3, 1, "c1");
  addScene(*t, 2, 3, "b3");
  Cursor c(*t);
  c.setOrder("StoryScene");
  EXPECT_EQ(walk(c, *t), (Names{"a1", "b1", "b2", "b3", "c1"}));
  c.setScope(story(2));
  EXPECT_EQ(walk(c, *t), (Names{"b1", "b2", "b3"}));
  EXPECT_EQ(c.count(), 3u);
  EXPECT_TRUE(c.last());
  EXPECT_EQ(t->read(c.recno()).getString(1), "b3");
  EXPECT_FALSE(c.next());
  EXPECT_TRUE(c.eof());
  EXPECT_EQ(t->read(c.recno()).getString(1), "b3");
  EXPECT_TRUE(c.prior());
  EXPECT_EQ(t->read(c.recno()).getString(1), "b2");
  EXPECT_FALSE(c.go(2));  // story 1's scene lies outside
  EXPECT_TRUE(c.go(1));
  EXPECT_EQ(t->read(c.recno()).getString(1), "b2");
  c.setScope(story(9));
  EXPECT_FALSE(c.first());
  EXPECT_EQ(c.count(), 0u);
  c.setScope(story(3));
  EXPECT_EQ(walk(c, *t), (Names{"c1"}));
  EXPECT_TRUE(t->check().empty());
}

TEST(Tags, EveryChangeKeepsTheTagRight) {
  TempDir dir;
  auto t = makeScenes(dir);
  for (int i = 1; i <= 4; ++i) addScene(*t, 1, i, "s" + std::to_string(i));
  Cursor c(*t);
  c.setOrder("StoryScene");
  c.setScope(story(1));
  c.setHideDeleted(true);

  // Move scene 4 to the front: its key changes.
  Record r = t->read(4);
  r.setNumber(0, 0);
  t->update(r);
  EXPECT_EQ(walk(c, *t), (Names{"s4", "s1", "s2", "s3"}));
  // Deleted records stay in the tag and are hidden.
  t->setDeleted(2, true);
  EXPECT_EQ(walk(c, *t), (Names{"s4", "s1", "s3"}));
  EXPECT_EQ(c.count(), 3u);
  EXPECT_TRUE(t->check().empty());
  t->setDeleted(2, false);
  EXPECT_EQ(c.count(), 4u);
  t->setDeleted(1, true);
  // Move to another story.
  Record moved = t->read(3);
  moved.setNumber(3, 2);
  t->update(moved);
  EXPECT_EQ(walk(c, *t), (Names{"s4", "s2"}));
  EXPECT_TRUE(t->check().empty());

  t->pack();
  EXPECT_EQ(t->recordCount(), 3u);
  EXPECT_EQ(walk(c, *t), (Names{"s4", "s2"}));
  c.setScope(story(2));
  EXPECT_EQ(walk(c, *t), (Names{"s3"}));
  EXPECT_TRUE(t->check().empty());
  t.reset();
  t = Table::open(dir / "SCENE.DBF");
  EXPECT_TRUE(t->check().empty());
  Cursor again(*t);
  again.setOrder("StoryScene");
  EXPECT_EQ(walk(again, *t), (Names{"s4", "s2", "s3"}));
}

// Pack builds each tag anew: over thousands of entries (tags of several
// levels), ascending, descending and unique, and from the records' keys when
// the old index no longer matches them.
TEST(Tags, PackRebuildsLargeTagsAndRepairsAStaleIndex) {
  struct Row {
    int number;
    std::string place;
  };
  TempDir dir;
  std::vector<Row> rows;
  {
    auto t = Table::create(dir / "PLACES.DBF", {{"NUMBER", 'N', 10, 0}, {"LOCATION", 'C', 20, 0}},
                           {{"ByNumber", "STR(NUMBER,10)", "", false, false},
                            {"PlaceDown", "LOCATION", "", true, false},
                            {"Places", "LOCATION", "", false, true}});
    for (int i = 1; i <= 3000; ++i) {
      Record r = t->blank();
      const Row row{(i * 7919) % 3001, "PLACE " + std::to_string((i * 31) % 97)};
      r.setNumber(0, row.number);
      r.setString(1, row.place);
      t->append(r);
      rows.push_back(row);
    }
  }
  // Record 5 gets another number behind the index's back.
  std::string dbf = readFile(dir / "PLACES.DBF");
  const size_t header = static_cast<uint8_t>(dbf[8]) | static_cast<uint8_t>(dbf[9]) << 8;
  const size_t length = static_cast<uint8_t>(dbf[10]) | static_cast<uint8_t>(dbf[11]) << 8;
  dbf.replace(header + 4 * length + 1, 10, "      5000");
  writeFile(dir / "PLACES.DBF", dbf);
  rows[4].number = 5000;

  for (bool stale : {true, false}) {
    SCOPED_TRACE(stale ? "stale index" : "matching index");
    auto t = Table::open(dir / "PLACES.DBF");
    EXPECT_EQ(t->check().empty(), !stale);
    std::vector<Row> kept;
    for (uint32_t r = 1; r <= t->recordCount(); ++r) {
      if (r % 7 == 3) {
        t->setDeleted(r, true);
      } else {
        kept.push_back(rows[r - 1]);
      }
    }
    t->pack();
    rows = kept;
    EXPECT_EQ(t->check(), std::vector<std::string>{});

    auto order = [&](const char* tag) {
      std::vector<std::string> seen;
      Cursor c(*t);
      c.setOrder(tag);
      for (bool ok = c.first(); ok; ok = c.next()) {
        const Record rec = t->read(c.recno());
        seen.push_back(rec.getString(1) + "/" + std::to_string(static_cast<int>(*rec.getNumber(0))));
      }
      return seen;
    };
    std::vector<size_t> idx(rows.size());
    auto label = [&](size_t i) { return rows[i].place + "/" + std::to_string(rows[i].number); };
    std::vector<std::string> want;
    std::iota(idx.begin(), idx.end(), size_t{0});
    std::sort(idx.begin(), idx.end(), [&](size_t a, size_t b) { return rows[a].number < rows[b].number; });
    for (size_t i : idx) want.push_back(label(i));
    EXPECT_EQ(order("ByNumber"), want);
    std::iota(idx.begin(), idx.end(), size_t{0});
    std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) { return rows[a].place > rows[b].place; });
    want.clear();
    for (size_t i : idx) want.push_back(label(i));
    EXPECT_EQ(order("PlaceDown"), want);
    std::iota(idx.begin(), idx.end(), size_t{0});
    std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) { return rows[a].place < rows[b].place; });
    want.clear();
    for (size_t k = 0; k < idx.size(); ++k) {
      if (k == 0 || rows[idx[k]].place != rows[idx[k - 1]].place) want.push_back(label(idx[k]));
    }
    EXPECT_EQ(order("Places"), want);
  }
}

TEST(Tags, CursorFollowsChangesMadeUnderIt) {
  TempDir dir;
  auto t = makeScenes(dir);
  for (int i = 1; i <= 3; ++i) addScene(*t, 1, i, "s" + std::to_string(i));
  Cursor c(*t);
  c.setOrder("StoryScene");
  ASSERT_TRUE(c.first());
  ASSERT_TRUE(c.next());  // on s2
  addScene(*t, 1, 0, "s0");
  EXPECT_TRUE(c.next());
  EXPECT_EQ(t->read(c.recno()).getString(1), "s3");
  // The current record's key changes under the cursor: it keeps its place in
  // the order by the record's old key.
  EXPECT_TRUE(c.prior());
  EXPECT_EQ(t->read(c.recno()).getString(1), "s2");
  Record r = t->read(c.recno());
  r.setNumber(0, 9);
  t->update(r);
  EXPECT_TRUE(c.next());
  EXPECT_EQ(t->read(c.recno()).getString(1), "s3");
  EXPECT_TRUE(c.next());
  EXPECT_EQ(t->read(c.recno()).getString(1), "s2");
}

TEST(Tags, SeekFindsTheFirstKeyAtOrAfter) {
  TempDir dir;
  auto t = Table::create(dir / "N.DBF", {{"NAME", 'C', 10, 0}, {"N", 'N', 5, 0}},
                         {{"NAME", "UPPER(NAME)", "", false, false}, {"N", "N", "", false, false}});
  for (auto [name, n] : std::vector<std::pair<std::string, int>>{{"carol", 30}, {"Alice", 10}, {"bob", 20}}) {
    Record r = t->blank();
    r.setString(0, name);
    r.setNumber(1, n);
    t->append(r);
  }
  Cursor c(*t);
  c.setOrder("name");
  EXPECT_TRUE(c.seek({std::nullopt, "BO"}));
  EXPECT_EQ(t->read(c.recno()).getString(0), "bob");
  EXPECT_FALSE(c.seek({std::nullopt, "BZ"}));
  c.setOrder("N");
  EXPECT_TRUE(c.seek({20.0, ""}));
  EXPECT_EQ(t->read(c.recno()).getString(0), "bob");
  EXPECT_FALSE(c.seek({25.0, ""}));
  EXPECT_EQ(t->read(c.recno()).getString(0), "carol");  // the next key
  EXPECT_TRUE(t->check().empty());
}

// The same name gives the key another xBase engine gives on a table without a
// code page, and the declared page's capitals on a table that declares one.
TEST(Tags, UpperInAKeyFollowsTheTablesCodePage) {
  struct Case {
    uint8_t mark;
    std::string key;
  };
  const Case cases[] = {{0x00, "L\xF8VAAS \xE9"}, {0x03, "L\xD8VAAS \xC9"}};
  for (const auto& c : cases) {
    TempDir dir;
    auto t = Table::create(dir / "C.DBF", {{"NAME", 'C', 10, 0}},
                           {{"NAME", "UPPER(NAME)", "", false, false}}, c.mark);
    Record r = t->blank();
    r.setString(0, "L\xF8vaas \xE9");
    t->append(r);
    t.reset();
    t = Table::open(dir / "C.DBF");
    auto entries = testing::allEntries(*t->impl().cdx->tag("NAME"));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].key, c.key + std::string(10 - c.key.size(), ' ')) << int(c.mark);
    EXPECT_TRUE(t->check().empty());
  }
}

// A whole key of a composite tag: STR(STORY,10)+STR(NUMBER,10).
std::string sceneKey(int story, int number) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%10d%10d", story, number);
  return buf;
}

TEST(Tags, SeekKeyFindsAWholeKeyOrTheNextVisibleOne) {
  TempDir dir;
  auto t = makeScenes(dir);
  for (auto [story, number] : std::vector<std::pair<int, int>>{{2, 1}, {1, 3}, {1, 1}, {2, 7}, {1, 2}}) {
    addScene(*t, story, number, "s" + std::to_string(story) + "." + std::to_string(number));
  }
  Cursor c(*t);
  EXPECT_THROW(c.seekKey(sceneKey(1, 1)), TableError);  // natural order
  c.setOrder("StoryScene");
  c.setHideDeleted(true);
  const auto at = [&] { return t->read(c.recno()).getString(1); };
  struct Case {
    std::string key;
    bool found;
    std::string lands;
  };
  for (const Case& k : std::vector<Case>{
           {sceneKey(1, 2), true, "s1.2"},
           {sceneKey(2, 7), true, "s2.7"},
           {sceneKey(1, 4), false, "s2.1"},              // the next key
           {sceneKey(2, 1).substr(0, 10), true, "s2.1"},  // a prefix: the story
       }) {
    EXPECT_EQ(c.seekKey(k.key), k.found) << k.key;
    EXPECT_EQ(at(), k.lands) << k.key;
  }
  EXPECT_FALSE(c.seekKey(sceneKey(3, 0)));  // past the last key: the position stays
  EXPECT_EQ(at(), "s2.1");
  // A deleted record's key is passed over; a scope keeps the seek within it.
  t->setDeleted(5, true);  // s1.2
  EXPECT_FALSE(c.seekKey(sceneKey(1, 2)));
  EXPECT_EQ(at(), "s1.3");
  c.setScope(Cursor::ScopeValue{1.0, ""});
  EXPECT_TRUE(c.seekKey(sceneKey(1, 1)));
  EXPECT_FALSE(c.seekKey(sceneKey(2, 1)));
  EXPECT_FALSE(c.seekKey(sceneKey(1, 4)));
}

TEST(Tags, SeekKeyRefusesANumericTag) {
  TempDir dir;
  auto t = Table::create(dir / "N.DBF", {{"N", 'N', 5, 0}}, {{"N", "N", "", false, false}});
  Cursor c(*t);
  c.setOrder("N");
  EXPECT_THROW(c.seekKey("1"), TableError);
}

// Records come from small cached pages of the file and a scope's visible
// count from delete marks cached a run of records at a time: both must agree
// with the file through every kind of change. The scenes of three stories
// interleave, so that a story's records lie in every page and run.
TEST(Tags, CachedRecordsAndMarksAgreeWithTheFileThroughChanges) {
  TempDir dir;
  auto t = makeScenes(dir);
  for (int n = 1; n <= 70; ++n) {
    for (int s = 1; s <= 3; ++s) addScene(*t, s, n, "s" + std::to_string(s) + "." + std::to_string(n));
  }
  Cursor c(*t);
  c.setOrder("StoryScene");
  c.setHideDeleted(true);
  const auto expectAgreement = [&](const std::string& when) {
    t->commit();
    const std::string dbf = testing::readFile(dir / "SCENE.DBF");
    const uint32_t header = 32 + 4 * 32 + 1, length = 51;
    std::vector<uint32_t> live(4, 0);
    for (uint32_t r = t->recordCount(); r >= 1; --r) {  // backwards: every read misses the read-ahead
      const Record rec = t->read(r);
      ASSERT_EQ(rec.bytes(), dbf.substr(header + (r - 1) * length, length)) << when << ", record " << r;
      live[static_cast<size_t>(*rec.getNumber(3))] += !rec.deleted();
    }
    for (int s = 1; s <= 3; ++s) {
      c.setScope(story(s));
      EXPECT_EQ(c.count(), live[s]) << when << ", story " << s;
      EXPECT_EQ(walk(c, *t).size(), live[s]) << when << ", story " << s;
    }
  };
  expectAgreement("as made");
  for (uint32_t r : {1u, 2u, 33u, 64u, 65u, 210u}) t->setDeleted(r, true);
  expectAgreement("after deletes");
  t->setDeleted(33, false);
  Record changed = t->read(100);
  changed.setString(1, "moved");
  changed.setNumber(3, 1);
  t->update(changed);
  expectAgreement("after a recall and an update");
  addScene(*t, 2, 71, "new");  // into the last run, whose marks are cached
  t->setDeleted(addScene(*t, 2, 72, "new"), true);
  expectAgreement("after appends");
  t->pack();
  expectAgreement("after pack");
  EXPECT_TRUE(t->check().empty());
}

// A closing table hands its cached pages' memory to the next table opened:
// that table reads its own file, never what the other one had cached, and a
// table opened again reads what its file holds now.
TEST(Tags, ATableOpenedAfterAnotherClosedReadsItsOwnRecords) {
  TempDir first, second;
  for (const auto* dir : {&first, &second}) {
    auto t = makeScenes(*dir);
    for (int n = 1; n <= 40; ++n) addScene(*t, dir == &first ? 1 : 2, n, dir == &first ? "first" : "second");
  }
  const auto expectFileBytes = [](TempDir& dir) {
    auto t = Table::open(dir / "SCENE.DBF");
    const std::string dbf = testing::readFile(dir / "SCENE.DBF");
    const uint32_t header = 32 + 4 * 32 + 1, length = 51;
    for (uint32_t r = t->recordCount(); r >= 1; --r) {
      ASSERT_EQ(t->read(r).bytes(), dbf.substr(header + (r - 1) * length, length)) << dir.path() << ", record " << r;
    }
  };
  expectFileBytes(first);
  expectFileBytes(second);
  expectFileBytes(first);
  // Changed while closed, behind the engine's back.
  std::string dbf = testing::readFile(first / "SCENE.DBF");
  dbf.replace(32 + 4 * 32 + 1 + 1, 5, "other");
  testing::writeFile(first / "SCENE.DBF", dbf);
  expectFileBytes(first);
}

// A closed index leaves its nodes' memory to the next index read: that
// index's nodes hold its own keys only, in a tree of another depth and key
// length, and it takes changes and checks clean afterwards.
TEST(Tags, AnIndexOpenedAfterAnotherClosedReadsItsOwnNodes) {
  TempDir wide, narrow;
  {
    auto t = makeScenes(wide);
    for (int n = 1; n <= 400; ++n) addScene(*t, n % 7, n, "w" + std::to_string(n));
    Cursor c(*t);
    c.setOrder("StoryScene");
    c.setScope(story(3));
    EXPECT_EQ(walk(c, *t).size(), 57u);
  }
  auto t = Table::create(narrow / "N.DBF", {{"CODE", 'C', 3, 0}, {"NAME", 'C', 8, 0}},
                         {{"CODE", "CODE", "", false, false}});
  std::vector<std::string> want;
  for (int n = 30; n >= 1; --n) {
    Record r = t->blank();
    char code[4];
    std::snprintf(code, sizeof code, "%03d", n);
    r.setString(0, code);
    r.setString(1, "n" + std::to_string(n));
    t->append(r);
  }
  t.reset();
  t = Table::open(narrow / "N.DBF");
  for (int n = 1; n <= 30; ++n) want.push_back("n" + std::to_string(n));
  Cursor c(*t);
  c.setOrder("CODE");
  EXPECT_EQ(walk(c, *t), want);
  Record r = t->blank();
  r.setString(0, "000");
  r.setString(1, "n0");
  t->append(r);
  want.insert(want.begin(), "n0");
  EXPECT_EQ(walk(c, *t), want);
  EXPECT_TRUE(t->check().empty());
}

TEST(Tags, CheckFindsATagThatNoLongerMatchesTheTable) {
  TempDir dir;
  auto t = makeScenes(dir);
  addScene(*t, 1, 1, "a");
  addScene(*t, 1, 2, "b");
  t.reset();
  // Change a key column behind the engine's back.
  std::string dbf = testing::readFile(dir / "SCENE.DBF");
  const size_t at = dbf.size() - 1 - 51 + 1 + 40;  // record 2, STORY
  ASSERT_EQ(dbf.substr(at, 10), "         1");
  dbf.replace(at, 10, "         7");
  testing::writeFile(dir / "SCENE.DBF", dbf);
  t = Table::open(dir / "SCENE.DBF");
  const auto problems = t->check();
  ASSERT_FALSE(problems.empty());
  EXPECT_NE(problems[0].find("STORYSCENE"), std::string::npos) << problems[0];
}

TEST(Tags, ForeignIndexesReadAndStayRight) {
  TempDir dir;
  testing::copyFolder(PLOTKIT_FIXTURES_DIR "/foreign-small", dir.path());
  auto chars = Table::open(dir / "CHAR.DBF");
  ASSERT_TRUE(chars->tag("StoryChara"));
  EXPECT_TRUE(chars->check().empty());
  const int storyField = chars->findField("STORY");
  const int nameField = chars->findField("NAME");
  Cursor c(*chars);
  c.setOrder("StoryChara");
  c.setHideDeleted(true);
  // Every story's characters, as the scope shows them, are those whose STORY matches.
  uint32_t total = 0;
  for (int s = 0; s <= 5; ++s) {
    c.setScope(story(s));
    uint32_t n = 0;
    for (bool ok = c.first(); ok; ok = c.next(), ++n) {
      EXPECT_EQ(chars->read(c.recno()).getNumber(storyField), s);
    }
    EXPECT_EQ(c.count(), n);
    total += n;
  }
  c.setScope(std::nullopt);
  EXPECT_EQ(total, c.count());

  Record added = chars->blank();
  added.setString(nameField, "Newcomer");
  added.setNumber(storyField, 1);
  const uint32_t recno = chars->append(added);
  chars->setDeleted(1, true);
  EXPECT_TRUE(chars->check().empty());
  chars.reset();
  chars = Table::open(dir / "CHAR.DBF");
  EXPECT_TRUE(chars->check().empty());
  Cursor again(*chars);
  again.setOrder("StoryChara");
  again.setScope(story(1));
  EXPECT_TRUE(again.go(recno));

  for (const char* other : {"SCENE.DBF", "relation.dbf"}) {
    auto t = Table::open(dir / other);
    EXPECT_EQ(t->tags().size(), 1u) << other;
    EXPECT_TRUE(t->check().empty()) << other;
  }
}

TEST(Tags, MissingIndexOrBadTagIsRefusedByName) {
  TempDir dir;
  makeScenes(dir).reset();
  std::filesystem::remove(dir / "SCENE.CDX");
  try {
    Table::open(dir / "SCENE.DBF");
    ADD_FAILURE() << "opened without its index";
  } catch (const TableError& e) {
    EXPECT_NE(std::string(e.what()).find("SCENE.CDX"), std::string::npos) << e.what();
  }
  // An index cut short.
  std::filesystem::remove(dir / "SCENE.DBF");
  std::filesystem::remove(dir / "SCENE.FPT");
  makeScenes(dir).reset();
  const std::string cdx = testing::readFile(dir / "SCENE.CDX");
  for (size_t keep : {size_t{0}, size_t{100}, cdx.size() / 2}) {
    testing::writeFile(dir / "SCENE.CDX", cdx.substr(0, keep));
    try {
      auto t = Table::open(dir / "SCENE.DBF");
      Cursor c(*t);
      c.setOrder("StoryScene");
      c.first();
      ADD_FAILURE() << "an index of " << keep << " bytes was accepted";
    } catch (const TableError& e) {
      EXPECT_NE(std::string(e.what()).find("SCENE.CDX"), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(Table::create(dir / "X.DBF", {{"A", 'C', 2, 0}}, {{"T", "NOSUCH", "", false, false}}), TableError);
  EXPECT_FALSE(std::filesystem::exists(dir / "X.DBF"));
}

// A walk with deleted records hidden reads each unknown mark with its record;
// a count reads the marks of whole runs of records. Whatever came first, and
// after marks change, both see the same records: three stories of 40 scenes
// interleaved in the file (so that every run of marks holds all three), story
// 2's scenes with numbers divisible by 3 deleted.
TEST(Tags, WalkAndCountAgreeOnHiddenRecordsWhateverReadTheMarksFirst) {
  TempDir dir;
  {
    auto t = makeScenes(dir);
    for (int n = 1; n <= 40; ++n) {
      for (int s = 1; s <= 3; ++s) {
        const uint32_t recno = addScene(*t, s, n, std::to_string(s) + "-" + std::to_string(n));
        if (s == 2 && n % 3 == 0) t->setDeleted(recno, true);
      }
    }
    t->commit();
  }
  Names shown;
  for (int n = 1; n <= 40; ++n) {
    if (n % 3 != 0) shown.push_back("2-" + std::to_string(n));
  }
  for (const bool walkFirst : {true, false}) {
    SCOPED_TRACE(walkFirst ? "walk first" : "count first");
    auto t = Table::open(dir / "SCENE.DBF");
    Cursor c(*t);
    c.setOrder("StoryScene");
    c.setHideDeleted(true);
    c.setScope(story(2));
    if (walkFirst) {
      EXPECT_EQ(walk(c, *t), shown);
      EXPECT_EQ(c.count(), 27u);
    } else {
      EXPECT_EQ(c.count(), 27u);
      EXPECT_EQ(walk(c, *t), shown);
    }
    // Marks that change after they were read: scene 2-3 comes back, 2-4
    // goes (scene s-n is record (n - 1) * 3 + s).
    t->setDeleted(8, false);
    t->setDeleted(11, true);
    Names changed = shown;
    changed.insert(changed.begin() + 2, "2-3");
    changed.erase(std::find(changed.begin(), changed.end(), "2-4"));
    if (walkFirst) {
      EXPECT_EQ(walk(c, *t), changed);
      EXPECT_EQ(c.count(), 27u);
    } else {
      EXPECT_EQ(c.count(), 27u);
      EXPECT_EQ(walk(c, *t), changed);
    }
    t->setDeleted(8, true);  // as it was, for the next round
    t->setDeleted(11, false);
    t->commit();
  }
}

}  // namespace
}  // namespace plotkit::table
