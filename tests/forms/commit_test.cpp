// The program commits whenever it is about to wait for the user: its message
// loop, or a modal dialog's, about to block. What a handler changed reaches
// the table files then, and not before.
#include <gtest/gtest.h>

#include <QDialog>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "dataset/ttable.h"
#include "dataset/exceptions.h"
#include "table/file.h"
#include "table/table.h"
#include "forms_test_support.h"
#include "tests/support/scratch_folder.h"
#include "tools/story_tables.h"

namespace plotkit {
namespace {

using test::App;

class CommitTest : public ::testing::Test {
 protected:
  CommitTest() {
    App();
    tools::createTables(folder_.path());
    Stories.SetTableName(QString::fromStdString((folder_ / "STORY.DBF").string()));
    Name = new TStringField(&Stories);
    Name->SetFieldName("NAME");
    Name->SetSize(50);
    Stories.Open();
  }
  ~CommitTest() override { Stories.Close(); }

  // The record count in the header of STORY.DBF as the file holds it.
  uint32_t CountOnDisk() const {
    std::ifstream in(folder_ / "STORY.DBF", std::ios::binary);
    unsigned char h[8] = {};
    in.read(reinterpret_cast<char*>(h), 8);
    return h[4] | (h[5] << 8) | (h[6] << 16) | (static_cast<uint32_t>(h[7]) << 24);
  }

  // Runs a message loop that waits, as the program's does between events.
  static void WaitForTheUser() {
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
  }

  void AddStory(const QString& name) {
    Stories.Insert();
    Name->SetAsString(name);
    Stories.Post();
  }

  testing::ScratchFolder folder_{"plotkit-commit"};
  TTable Stories;
  TStringField* Name = nullptr;
};

TEST_F(CommitTest, WhatAHandlerPostedReachesTheFilesWhenTheLoopWaits) {
  AddStory("First");
  QCoreApplication::processEvents();  // events handled, but no wait
  EXPECT_EQ(CountOnDisk(), 0u);       // held until the program waits
  WaitForTheUser();
  EXPECT_EQ(CountOnDisk(), 1u);
  EXPECT_EQ(Stories.PhysicalCount(), 1u);
}

TEST_F(CommitTest, WorkBeforeAModalDialogReachesTheFilesBeforeItWaits) {
  uint32_t seenInDialog = 99;
  bool ran = false;
  QTimer::singleShot(0, [&] {
    AddStory("Before the question");
    QDialog question;
    QTimer::singleShot(10, &question, [&] {
      seenInDialog = CountOnDisk();
      question.accept();
    });
    question.exec();
    AddStory("After the answer");
    ran = true;
  });
  QTRY_VERIFY_WITH_TIMEOUT(ran, 5000);
  EXPECT_EQ(seenInDialog, 1u);
  WaitForTheUser();
  EXPECT_EQ(CountOnDisk(), 2u);
}

// A commit that fails at the wait (a full disk, an I/O error) is shown in the
// error box, once; the tables then take no more changes.
TEST_F(CommitTest, AFailedCommitIsShownInTheErrorBoxAndTheTablesRefuseChanges) {
  test::MessageBoxRecorder boxes;
  AddStory("Lost to the disk");
  table::FaultInjection::failWriteAfter(1);
  WaitForTheUser();
  WaitForTheUser();
  table::FaultInjection::off();
  ASSERT_EQ(boxes.requests.size(), 1u);
  EXPECT_EQ(boxes.requests[0].Icon, QMessageBox::Critical);
  EXPECT_TRUE(boxes.requests[0].Text.contains(QStringLiteral("write failed"))) << boxes.requests[0].Text.toStdString();
  EXPECT_THROW(AddStory("Refused"), EDatabaseError);
  Stories.Cancel();
}

// A journal found at the open that does not belong to the tables is set aside
// and said in one box; the table opens all the same.
TEST(CommitNotice, AJournalSetAsideIsShownInOneBox) {
  test::MessageBoxRecorder boxes;
  testing::ScratchFolder folder("plotkit-commit");
  tools::createTables(folder.path());
  {
    testing::ScratchFolder other("plotkit-commit");
    tools::createTables(other.path());
    tools::addSamples(other.path(), {1, 1});
    auto stories = table::Table::open(other / "STORY.DBF");
    table::Record r = stories->read(1);
    r.setString(stories->findField("NAME"), "Elsewhere");
    stories->update(r);
    stories->commit();
    std::filesystem::copy_file(other / "plotkit.journal", folder / "plotkit.journal");
  }
  TTable stories;
  stories.SetTableName(QString::fromStdString((folder / "STORY.DBF").string()));
  stories.Open();
  EXPECT_TRUE(stories.Active());
  ASSERT_EQ(boxes.requests.size(), 1u);
  EXPECT_EQ(boxes.requests[0].Icon, QMessageBox::Warning);
  EXPECT_TRUE(boxes.requests[0].Text.contains(QStringLiteral("not replayed"))) << boxes.requests[0].Text.toStdString();
  EXPECT_TRUE(std::filesystem::exists(folder / "plotkit.journal.not-replayed"));
  stories.Close();
}

}  // namespace
}  // namespace plotkit
