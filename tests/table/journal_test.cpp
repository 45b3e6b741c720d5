// The folder's journal (rules in platform/table/journal.cpp): commits whole
// across the tables of a folder, durable in the order the rules give, and a
// recovery that neither loses nor overwrites.
#include <functional>
#include <map>
#include <limits>

#include <gtest/gtest.h>

#include "table/file.h"
#include "table/table.h"
#include "table_test_util.h"

namespace plotkit::table {
namespace {

namespace fs = std::filesystem;
using testing::copyFolder;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

constexpr const char* kJournal = "plotkit.journal";

// Two tables of one folder, as a story and its scenes: F with a memo and a
// tag, G with a tag.
struct Folder {
  std::unique_ptr<Table> f, g;
  static Folder make(const fs::path& dir) {
    Folder d;
    d.f = Table::create(dir / "F.DBF", {{"NAME", 'C', 8, 0}, {"N", 'N', 6, 0}, {"TEXT", 'M', 10, 0}},
                        {{"BYNUMBER", "STR(N,6)+NAME", "", false, false}});
    d.g = Table::create(dir / "G.DBF", {{"OWNER", 'N', 6, 0}, {"LINE", 'C', 20, 0}},
                        {{"BYOWNER", "STR(OWNER,6)", "", false, false}});
    return d;
  }
  static Folder open(const fs::path& dir) {
    Folder d;
    d.f = Table::open(dir / "F.DBF");
    d.g = Table::open(dir / "G.DBF");
    return d;
  }
};

void appendF(Table& t, const std::string& name, int n, const std::string& memo) {
  Record r = t.blank();
  r.setString(0, name);
  r.setNumber(1, n);
  if (!memo.empty()) r.setMemo(2, memo);
  t.append(r);
}

void appendG(Table& t, int owner, const std::string& line) {
  Record r = t.blank();
  r.setNumber(0, owner);
  r.setString(1, line);
  t.append(r);
}

// A user action: several changes of both tables, then one commit.
using Action = std::function<void(Folder&)>;

std::vector<Action> workload() {
  return {
      [](Folder& d) {
        appendF(*d.f, "Ann", 1, "first memo");
        for (int i = 0; i < 3; ++i) appendG(*d.g, 1, "Ann's line " + std::to_string(i));
      },
      [](Folder& d) {
        appendF(*d.f, "Bob", 2, std::string(700, 'b'));
        appendG(*d.g, 2, "Bob's line");
        Record r = d.f->read(1);
        r.setMemo(2, std::string(300, 'a'));  // new blocks
        d.f->update(r);
      },
      [](Folder& d) {
        Record r = d.f->read(2);
        r.setNumber(1, -5);  // a new key: moves to the front
        d.f->update(r);
        Record s = d.g->read(4);
        s.setNumber(0, -5);
        d.g->update(s);
      },
      // A cascade: the story and its lines deleted together.
      [](Folder& d) {
        d.f->setDeleted(1, true);
        for (uint32_t r = 1; r <= 3; ++r) d.g->setDeleted(r, true);
      },
      [](Folder& d) { d.f->setDeleted(1, false); },
      [](Folder& d) {
        Record r = d.f->read(2);
        r.setString(0, "Bobby");
        r.setMemo(2, "shorter");  // its own blocks
        d.f->update(r);
        appendG(*d.g, 3, "late");
      },
      [](Folder& d) { d.g->pack(); },
      [](Folder& d) { appendF(*d.f, "Cid", 3, "after the pack"); },
  };
}

// A table's content: each record's bytes with its memo in place of the
// pointer, then the order of its tag.
void snapshotInto(Table& t, std::vector<std::string>& rows) {
  const int memo = t.findField("TEXT");
  for (uint32_t r = 1; r <= t.recordCount(); ++r) {
    const Record rec = t.read(r);
    rows.push_back(memo < 0 ? rec.bytes() : rec.bytes().substr(0, t.fields()[memo].offset) + "|" + rec.getMemo(memo));
  }
  Cursor c(t);
  c.setOrder(t.tags().front().name);
  std::string order = "order:";
  for (bool ok = c.first(); ok; ok = c.next()) order += " " + std::to_string(c.recno());
  rows.push_back(order);
}

std::vector<std::string> snapshot(Folder& d) {
  std::vector<std::string> rows;
  snapshotInto(*d.f, rows);
  rows.push_back("--");
  snapshotInto(*d.g, rows);
  return rows;
}

std::vector<std::string> problems(Folder& d) {
  auto p = d.f->check();
  for (auto& q : d.g->check()) p.push_back(q);
  return p;
}

bool isTableFile(const std::string& name) {
  return name == "F.DBF" || name == "F.FPT" || name == "F.CDX" || name == "G.DBF" || name == "G.CDX";
}

// The table files of dir, copied without the journal, as another program
// finds them before ours opens them again.
void copyTablesOnly(const fs::path& from, const fs::path& to) {
  for (const char* name : {"F.DBF", "F.FPT", "F.CDX", "G.DBF", "G.CDX"}) {
    fs::copy_file(from / name, to / name, fs::copy_options::overwrite_existing);
  }
}

using Crash = FaultInjection::Crash;

// The sweeps below crash hundreds of times; the fault layer says what a sync
// made durable, so they need not wait for the disk.
struct SimulatedSyncs {
  SimulatedSyncs() { FaultInjection::simulateSyncs(true); }
  ~SimulatedSyncs() { FaultInjection::simulateSyncs(false); }
};

class CrashAtEveryPoint : public ::testing::TestWithParam<Crash> {};

// Rules 1 to 5 and 9 to 11: whatever write, sync, rename or removal the
// process dies at (or the power goes at), the next open finds every commit
// that had returned, the one under way whole or not at all, sound tables, no
// notice and, once closed, no journal. Killed outside a commit's own writing
// into the files, the files as they lie already agree at a commit boundary.
TEST_P(CrashAtEveryPoint, OfAWorkloadOfTwoTables) {
  const SimulatedSyncs fast;
  const Crash how = GetParam();
  const auto actions = workload();
  std::vector<std::vector<std::string>> states;
  uint64_t total = 0;
  {
    TempDir dir;
    Folder d = Folder::make(dir.path());
    states.push_back(snapshot(d));
    FaultInjection::failWriteAfter(std::numeric_limits<uint64_t>::max(), how);
    for (const auto& action : actions) {
      action(d);
      d.f->commit();
      states.push_back(snapshot(d));
    }
    d = Folder();  // the close writes and removes the journal
    total = FaultInjection::writesSoFar();
    FaultInjection::off();
    EXPECT_FALSE(fs::exists(dir / kJournal));
  }
  ASSERT_GT(total, actions.size() * 3);
  takeNotices();

  for (uint64_t n = 1; n <= total + 1; ++n) {
    SCOPED_TRACE("write " + std::to_string(n) + " of " + std::to_string(total) + " fails");
    TempDir dir;
    size_t done = 0;
    std::string failedFile;
    {
      Folder d = Folder::make(dir.path());
      FaultInjection::failWriteAfter(n, how);
      try {
        for (const auto& action : actions) {
          action(d);
          d.f->commit();
          ++done;
        }
      } catch (const TableError&) {
      }
      failedFile = FaultInjection::failedFile();
      // Nothing more reaches the disk, the closes included: the process is gone.
    }
    if (how == Crash::PowerLoss || how == Crash::PowerReorder) {
      FaultInjection::powerCut();
    } else {
      FaultInjection::off();
    }
    if ((how == Crash::Kill || how == Crash::Torn) && !isTableFile(failedFile)) {
      TempDir lying;
      copyTablesOnly(dir.path(), lying.path());
      Folder asTheyLie = Folder::open(lying.path());
      EXPECT_EQ(problems(asTheyLie), std::vector<std::string>{}) << "as they lie";
      const auto now = snapshot(asTheyLie);
      EXPECT_TRUE(now == states[done] || (done + 1 < states.size() && now == states[done + 1]))
          << "as they lie, after " << done << " actions";
    }
    {
      Folder d = Folder::open(dir.path());
      EXPECT_EQ(problems(d), std::vector<std::string>{});
      const auto now = snapshot(d);
      EXPECT_TRUE(now == states[done] || (done + 1 < states.size() && now == states[done + 1]))
          << "after " << done << " actions";
      EXPECT_EQ(takeNotices(), std::vector<std::string>{});
      // The tables take changes again.
      appendF(*d.f, "Zed", 9, "after");
      appendG(*d.g, 9, "after");
      d.f->commit();
      EXPECT_EQ(problems(d), std::vector<std::string>{});
    }
    EXPECT_FALSE(fs::exists(dir / kJournal));
    if (::testing::Test::HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Crashes, CrashAtEveryPoint,
                         ::testing::Values(Crash::Kill, Crash::Torn, Crash::PowerLoss, Crash::PowerReorder),
                         [](const auto& info) {
                           switch (info.param) {
                             case Crash::Kill: return std::string("Kill");
                             case Crash::Torn: return std::string("TornWrite");
                             case Crash::PowerLoss: return std::string("PowerLoss");
                             default: return std::string("PowerLossOfEveryOtherWrite");
                           }
                         });

// Rules 1 and 4: the files get nothing of the changes before the commit, and
// all of them, in both tables, after it; the tables' own reads see them at once.
TEST(Commit, TheFilesGetTheChangesOfBothTablesAtTheCommitAndNotBefore) {
  TempDir dir;
  Folder d = Folder::make(dir.path());
  const std::string f = readFile(dir / "F.DBF"), g = readFile(dir / "G.DBF"), fpt = readFile(dir / "F.FPT");
  appendF(*d.f, "Ann", 1, "memo");
  appendG(*d.g, 1, "line");
  EXPECT_EQ(d.f->recordCount(), 1u);
  EXPECT_EQ(d.f->read(1).getMemo(2), "memo");
  EXPECT_EQ(readFile(dir / "F.DBF"), f);
  EXPECT_EQ(readFile(dir / "G.DBF"), g);
  EXPECT_EQ(readFile(dir / "F.FPT"), fpt);
  d.g->commit();  // any table of the folder commits the folder
  TempDir other;
  copyTablesOnly(dir.path(), other.path());
  Folder copy = Folder::open(other.path());
  EXPECT_EQ(snapshot(copy), snapshot(d));
  EXPECT_EQ(problems(copy), std::vector<std::string>{});
}

// The tables of a folder share its journal however the folder is named (by
// its path, through a link, relative to the working folder), and a table of
// another folder has a journal of its own: a commit through one table of a
// folder commits the folder, and only that folder.
TEST(Commit, TheTablesOfAFolderShareItsJournalWhateverTheFolderIsCalled) {
  TempDir dir, other, links;
  Folder::make(dir.path());
  Folder::make(other.path());
  fs::create_directory_symlink(dir.path(), links / "story");
  const std::string f0 = readFile(dir / "F.DBF"), g0 = readFile(dir / "G.DBF"), og0 = readFile(other / "G.DBF");
  // The first table opens while no other journal lives.
  auto f = Table::open(dir / "F.DBF");
  auto otherG = Table::open(other / "G.DBF");
  auto g = Table::open(links / "story" / "G.DBF");
  auto otherF = Table::open(fs::relative(other / "F.DBF"));
  appendF(*f, "Ann", 1, "memo");
  appendG(*otherG, 2, "elsewhere");
  g->commit();
  EXPECT_NE(readFile(dir / "F.DBF"), f0);
  EXPECT_EQ(readFile(dir / "G.DBF"), g0);
  EXPECT_EQ(readFile(other / "G.DBF"), og0);
  appendG(*g, 3, "linked");
  otherF->commit();
  EXPECT_NE(readFile(other / "G.DBF"), og0);
  EXPECT_EQ(readFile(dir / "G.DBF"), g0);
  f->commit();
  EXPECT_NE(readFile(dir / "G.DBF"), g0);
}

// Rule 11: the journal holds the commits since the last checkpoint, no more.
TEST(Commit, TheJournalTakesOnlyTheSpaceItsCommitsNeed) {
  TempDir dir;
  Folder d = Folder::make(dir.path());
  EXPECT_FALSE(fs::exists(dir / kJournal));
  appendF(*d.f, "Ann", 1, "memo");
  d.f->commit();
  // A record's page, the header's, a memo block's and the memo header's, an
  // index leaf and its tag header, and the commit frame: a few kilobytes.
  ASSERT_TRUE(fs::exists(dir / kJournal));
  EXPECT_LE(fs::file_size(dir / kJournal), 16u * 1024);
  d = Folder();
  EXPECT_FALSE(fs::exists(dir / kJournal));
}

// Rule 6: a commit far larger than the memory budget (a story of 999 scenes
// renumbered, as a delete cascade does) comes back whole, from the journal's
// frames, when the process dies as it is written into the files.
TEST(Commit, ALargeCommitIsReadBackFromTheJournal) {
  const SimulatedSyncs fast;
  const auto run = [](const fs::path& dir, uint64_t failAt) {
    Folder d = Folder::make(dir);
    for (int i = 1; i <= 999; ++i) appendG(*d.g, i, "scene " + std::to_string(i));
    appendF(*d.f, "Ann", 1, std::string(3u << 20, 'm'));
    d.f->commit();
    FaultInjection::failWriteAfter(failAt);
    for (int round = 0; round < 3; ++round) {
      for (uint32_t r = 1; r <= 999; ++r) {
        Record s = d.g->read(r);
        s.setNumber(0, 1000 * (round + 1) - static_cast<int>(r));
        s.setString(1, "renumbered " + std::to_string(round));
        d.g->update(s);
      }
    }
    EXPECT_EQ(d.g->read(1).getString(1), "renumbered 2");
    try {
      d.f->commit();
    } catch (const TableError&) {
    }
    const std::string failed = FaultInjection::failedFile();
    FaultInjection::off();
    return failed;
  };
  // The first write into a table file after the journal's sync fails.
  TempDir dir;
  std::string failed;
  for (uint64_t n = 1; !isTableFile(failed); ++n) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir.path())) fs::remove(e.path(), ec);
    failed = run(dir.path(), n);
    ASSERT_LT(n, 10000u);
  }
  Folder d = Folder::open(dir.path());
  EXPECT_EQ(problems(d), std::vector<std::string>{});
  for (uint32_t r = 1; r <= 999; ++r) {
    const Record s = d.g->read(r);
    ASSERT_EQ(s.getNumber(0), 3000 - static_cast<int>(r)) << r;
    ASSERT_EQ(s.getString(1), "renumbered 2");
  }
  EXPECT_EQ(d.f->read(1).getMemo(2), std::string(3u << 20, 'm'));
}

// Rule 7: a commit that fails before its journal is durable is lost and
// the tables refuse changes; one that fails after it is finished at the next
// open. Either way the open table's reads stay as they were.
TEST(Commit, AFailedCommitStopsChangesAndTheNextOpenFinishesWhatTheJournalHas) {
  const SimulatedSyncs fast;
  struct Case {
    const char* name;
    bool journalHasIt;
  };
  for (const Case c : {Case{"the journal's write", false}, Case{"the table's write", true}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string failed;
    for (uint64_t n = 1; failed.empty() || isTableFile(failed) != c.journalHasIt; ++n) {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(dir.path())) fs::remove(e.path(), ec);
      Folder d = Folder::make(dir.path());
      appendF(*d.f, "Ann", 1, "kept");
      d.f->commit();
      appendF(*d.f, "Bob", 2, "in the failing commit");
      FaultInjection::failWriteAfter(n);
      try {
        d.f->commit();
        failed = "none";
      } catch (const TableError&) {
        failed = FaultInjection::failedFile();
        FaultInjection::off();
        EXPECT_EQ(d.f->recordCount(), 2u);
        EXPECT_THROW(appendF(*d.f, "Cid", 3, ""), TableError);
        EXPECT_THROW(appendG(*d.g, 1, "refused"), TableError);
      }
      FaultInjection::off();
      ASSERT_LT(n, 100u);
    }
    Folder d = Folder::open(dir.path());
    EXPECT_EQ(d.f->recordCount(), c.journalHasIt ? 2u : 1u);
    EXPECT_EQ(d.f->read(1).getMemo(2), "kept");
    if (c.journalHasIt) {
      EXPECT_EQ(d.f->read(2).getMemo(2), "in the failing commit");
    }
    EXPECT_EQ(problems(d), std::vector<std::string>{});
    EXPECT_EQ(takeNotices(), std::vector<std::string>{});
  }
}

// Leaves dir as a process killed right after a commit's journal sync leaves
// it: the journal holds the commit of `action`, the files do not.
void crashInCommit(const fs::path& dir, const Action& before, const Action& action) {
  std::string failed;
  for (uint64_t n = 1; !isTableFile(failed); ++n) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir)) fs::remove(e.path(), ec);
    {
      Folder d = Folder::make(dir);
      before(d);
      d.f->commit();
      d = Folder();
      d = Folder::open(dir);
      action(d);
      FaultInjection::failWriteAfter(n);
      try {
        d.f->commit();
      } catch (const TableError&) {
      }
      failed = FaultInjection::failedFile();
    }
    FaultInjection::off();
    ASSERT_LT(n, 100u);
  }
  ASSERT_TRUE(fs::exists(dir / kJournal));
}

std::map<std::string, std::string> filesOf(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) files[e.path().filename().string()] = readFile(e.path());
  return files;
}

// Rule 8: a journal left by a crash is not replayed over files it does not
// belong to; the files open as they are, byte for byte, with one notice
// naming the journal, which is set aside under a name that says so.
TEST(Recovery, AJournalIsNotReplayedOverFilesItDoesNotBelongTo) {
  const SimulatedSyncs fast;
  const Action threeStories = [](Folder& d) {
    for (int i = 1; i <= 3; ++i) {
      appendF(*d.f, "S" + std::to_string(i), i, "story " + std::to_string(i));
      appendG(*d.g, i, "scene");
    }
  };
  const Action edit = [](Folder& d) {
    Record r = d.f->read(2);
    r.setString(0, "EDITED");
    d.f->update(r);
    appendG(*d.g, 2, "new scene");
  };
  struct Case {
    const char* name;
    std::function<void(const fs::path& dir)> meddle;
  };
  const std::vector<Case> cases = {
      {"the tables restored from an older backup",
       [](const fs::path& dir) {
         TempDir backup;
         Folder::make(backup.path());
         copyTablesOnly(backup.path(), dir);
       }},
      {"another program appended a record after the crash",
       [](const fs::path& dir) {
         std::string dbf = readFile(dir / "G.DBF");
         const uint32_t count = static_cast<uint8_t>(dbf[4]) + 1;
         dbf.pop_back();  // the end mark
         dbf += " " + std::string(6 - 1, ' ') + "7" + std::string(20, 'X') + "\x1A";
         testing::putLE(dbf, 4, count, 4);
         writeFile(dir / "G.DBF", dbf);
       }},
      {"the journal comes from another folder",
       [](const fs::path& dir) {
         TempDir other;
         Folder d = Folder::make(other.path());
         appendF(*d.f, "Other", 1, "another folder's story");
         d.f->commit();
         copyTablesOnly(other.path(), dir);
       }},
      {"a table the journal names is gone",
       [](const fs::path& dir) {
         fs::remove(dir / "G.DBF");
         fs::remove(dir / "G.CDX");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    crashInCommit(dir.path(), threeStories, edit);
    c.meddle(dir.path());
    auto before = filesOf(dir.path());
    const std::string journal = before.at(kJournal);
    before.erase(kJournal);
    takeNotices();
    try {
      Folder d = Folder::open(dir.path());
    } catch (const TableError&) {
      // The missing table is refused by name; the others open as they are.
    }
    const auto notices = takeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("plotkit.journal"), std::string::npos) << notices[0];
    EXPECT_NE(notices[0].find("not replayed"), std::string::npos) << notices[0];
    EXPECT_NE(notices[0].find("plotkit.journal.not-replayed"), std::string::npos) << notices[0];
    auto after = filesOf(dir.path());
    EXPECT_EQ(after.count(kJournal), 0u);
    EXPECT_EQ(after["plotkit.journal.not-replayed"], journal);
    after.erase("plotkit.journal.not-replayed");
    EXPECT_EQ(after, before);
  }
}

// Rules 8 and 10, the other way: over the files it belongs to, a journal is
// replayed, and a change that had completed stays done. The table files
// restored to the state before the commit count as its own.
TEST(Recovery, ACompletedEditIsNeverUndone) {
  TempDir dir;
  {
    Folder d = Folder::make(dir.path());
    appendF(*d.f, "ORIGINAL", 1, "memo");
    d.f->commit();
    appendF(*d.f, "Big", 2, std::string(5u << 20, 'x'));  // past a checkpoint
    d.f->commit();
    Record r = d.f->read(1);
    r.setString(0, "EDITED");
    d.f->update(r);
    d.f->commit();
    d.f->setDeleted(1, true);
    d.f->commit();
    // The process dies here: the copy holds what it leaves.
    TempDir killed;
    copyFolder(dir.path(), killed.path());
    d = Folder();
    fs::remove_all(dir.path());
    fs::copy(killed.path(), dir.path());
  }
  ASSERT_TRUE(fs::exists(dir / kJournal));
  Folder d = Folder::open(dir.path());
  EXPECT_EQ(d.f->read(1).getString(0), "EDITED");
  EXPECT_TRUE(d.f->read(1).deleted());
  EXPECT_EQ(problems(d), std::vector<std::string>{});
  EXPECT_EQ(takeNotices(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(dir / kJournal));  // rule 11: gone once recovered
}

// A journal beside one table, as the engine before the folder's journal kept
// them, is never replayed: it knew nothing of the files' states.
TEST(Recovery, AJournalOfTheEarlierEngineIsSetAside) {
  TempDir dir;
  Folder::make(dir.path());
  writeFile(dir / "F.DBF.journal", std::string("PKJ4") + std::string(60, '\x01'));
  auto before = filesOf(dir.path());
  takeNotices();
  Folder d = Folder::open(dir.path());
  const auto notices = takeNotices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("F.DBF.journal"), std::string::npos) << notices[0];
  EXPECT_NE(notices[0].find("not replayed"), std::string::npos) << notices[0];
  auto after = filesOf(dir.path());
  EXPECT_EQ(after["F.DBF.journal.not-replayed"], before["F.DBF.journal"]);
  after.erase("F.DBF.journal.not-replayed");
  before.erase("F.DBF.journal");
  EXPECT_EQ(after, before);
}

// The slots of the journal's frames: where each commit frame starts.
std::vector<size_t> commitFrames(const std::string& journal) {
  std::vector<size_t> at;
  for (size_t i = 0; i + 4 <= journal.size(); i += 544) {
    if (journal.compare(i, 4, "PKJC") == 0) at.push_back(i);
  }
  return at;
}

// Rule 9: one changed byte within the journal, before a later whole commit,
// is damage: reported, the journal set aside as damaged, and nothing that had
// been written into the files is lost. In a last commit that never reached
// the files, or with the journal cut short there, it is a torn end: ignored
// without a word.
TEST(Recovery, ADamagedJournalIsReportedAndATornEndIgnored) {
  struct Case {
    const char* name;
    std::function<void(std::string& journal)> damage;
    bool reported;
  };
  const std::vector<Case> cases = {
      {"a byte of a page in the second commit",
       [](std::string& j) { j[commitFrames(j)[0] + 544 + 100] ^= 0x20; }, true},
      {"a byte of the second commit frame", [](std::string& j) { j[commitFrames(j)[1] + 50] ^= 0x01; }, true},
      {"a byte of a page in the last commit",
       [](std::string& j) { j[commitFrames(j)[3] + 544 + 200] ^= 0x01; }, false},
      {"the last commit cut short", [](std::string& j) { j.resize(commitFrames(j).back() + 10); }, false},
  };
  // Five commits; the tables as they were after the fourth and after the fifth.
  TempDir four, five;
  std::vector<std::string> afterFour, afterFive;
  {
    TempDir dir;
    Folder d = Folder::make(dir.path());
    for (int i = 1; i <= 5; ++i) {
      appendF(*d.f, "S" + std::to_string(i), i, std::string(100 * i, 'a'));
      appendG(*d.g, i, "scene " + std::to_string(i));
      d.f->commit();
      if (i == 4) {
        afterFour = snapshot(d);
        copyTablesOnly(dir.path(), four.path());
      }
    }
    afterFive = snapshot(d);
    copyFolder(dir.path(), five.path());  // the process dies here
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    copyFolder(five.path(), dir.path());
    if (!c.reported) copyTablesOnly(four.path(), dir.path());
    std::string journal = readFile(dir / kJournal);
    ASSERT_EQ(commitFrames(journal).size(), 5u);
    c.damage(journal);
    writeFile(dir / kJournal, journal);
    takeNotices();
    Folder d = Folder::open(dir.path());
    EXPECT_EQ(snapshot(d), c.reported ? afterFive : afterFour);
    EXPECT_EQ(problems(d), std::vector<std::string>{});
    const auto notices = takeNotices();
    EXPECT_FALSE(fs::exists(dir / kJournal));
    if (!c.reported) {
      EXPECT_EQ(notices, std::vector<std::string>{});
      continue;
    }
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("damaged"), std::string::npos) << notices[0];
    EXPECT_EQ(readFile(dir / "plotkit.journal.damaged"), journal);
  }
}

// Rule 12: pack's renames, recorded and then cut off, are finished at the next
// open; killed before they were recorded, the old files stay.
TEST(Recovery, PackKilledAtEveryStepLeavesTheOldOrTheNewTable) {
  const SimulatedSyncs fast;
  std::vector<std::string> before, after;
  uint64_t total = 0;
  const auto prepare = [](Folder& d) {
    for (int i = 1; i <= 20; ++i) appendF(*d.f, "R" + std::to_string(i), i, std::string(50 + i, 'p'));
    for (uint32_t r = 1; r <= 20; r += 3) d.f->setDeleted(r, true);
    d.f->commit();
  };
  {
    TempDir dir;
    Folder d = Folder::make(dir.path());
    prepare(d);
    before = snapshot(d);
    FaultInjection::failWriteAfter(std::numeric_limits<uint64_t>::max());
    d.f->pack();
    total = FaultInjection::writesSoFar();
    FaultInjection::off();
    after = snapshot(d);
  }
  for (uint64_t n = 1; n <= total; ++n) {
    SCOPED_TRACE("write " + std::to_string(n) + " of the pack's " + std::to_string(total) + " fails");
    TempDir dir;
    {
      Folder d = Folder::make(dir.path());
      prepare(d);
      FaultInjection::failWriteAfter(n, Crash::PowerLoss);
      EXPECT_THROW(d.f->pack(), TableError);
    }
    FaultInjection::powerCut();
    Folder d = Folder::open(dir.path());
    const auto now = snapshot(d);
    EXPECT_TRUE(now == before || now == after);
    EXPECT_EQ(problems(d), std::vector<std::string>{});
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
}  // namespace plotkit::table
