// The scene's text control: a stored text comes back exactly as stored
// (lone CR, lone LF and CR LF alike), and typing, pasting and loading share
// one limit of 32767 characters, a line break counting two.
#include <QToolButton>

#include "forms/dialogs.h"
#include "scene_fixture.h"

namespace plotkit::testing {
namespace {

class SceneTextTest : public SceneTest {
 protected:
  static void Click(TNavigateBtn button) { SceneForm->DBNavigator1->Button(button)->click(); }
  // The text as the screenplay writer reads it: its length, then a copy.
  static QString TextThroughBuffer() {
    const int length = SceneForm->MemoText->GetTextLen();
    std::vector<QChar> buffer(length + 1);
    const int copied = SceneForm->MemoText->GetTextBuf(buffer.data(), length + 1);
    EXPECT_EQ(copied, length);
    return QString(buffer.data(), copied);
  }
};

TEST_F(SceneTextTest, StoredTextsComeBackAsStoredWhateverTheirLineBreaks) {
  const std::vector<std::string> texts = {
      "Rain.\r\n\tJOE \r\nCoffee.",
      "lone CR\rinside",
      "lone LF\ninside",
      "\r\n\r\n\n\r\r\n",
      "\tJOE \n(beat)\rWhat?\r\n",
      "",
  };
  MakeStory({}, texts);
  StartOnText();
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i);
    if (i > 0) Click(nbNext);
    const QString stored = QString::fromLatin1(texts[i].c_str());
    EXPECT_EQ(SceneForm->MemoText->Text(), stored);
    EXPECT_EQ(TextThroughBuffer(), stored);
  }
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();

  // Typing in a scene keeps its other line breaks as they were.
  Click(nbFirst);
  Click(nbNext);
  SceneForm->MemoText->setFocus();
  SceneForm->MemoText->moveCursor(QTextCursor::End);
  QTest::keyClicks(SceneForm->MemoText, " now");
  EXPECT_EQ(StoryForm->Scenes->State(), dsEdit);
  Click(nbNext);  // posts the scene
  EXPECT_EQ(StoryForm->Scenes->State(), dsBrowse);
  ShutDown();
  EXPECT_EQ(Memos("SCENE.DBF", "TEXT")[1], "lone CR\rinside now");
  EXPECT_EQ(Memos("SCENE.DBF", "TEXT")[4], texts[4]);
}

TEST_F(SceneTextTest, TypingAndPastingStopAtTheLimitAndWhatTheyLeaveLoadsAgain) {
  // 32760 characters, the last two a line break.
  MakeStory({}, {std::string(32758, 'x') + "\r\n", "short"});
  StartOnText();
  TDBMemo* memo = SceneForm->MemoText;
  EXPECT_EQ(memo->Text().size(), 32760);
  memo->moveCursor(QTextCursor::End);
  QTest::keyClicks(memo, "abcde");  // 32765
  QTest::keyClick(memo, Qt::Key_Return);  // 32767
  QTest::keyClick(memo, Qt::Key_F);       // refused
  EXPECT_EQ(memo->Text().size(), 32767);
  EXPECT_TRUE(memo->Text().endsWith("\r\nabcde\r\n"));
  Click(nbNext);
  Click(nbPrior);
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
  EXPECT_TRUE(memo->Loaded());
  EXPECT_EQ(memo->Text().size(), 32767);

  // A paste takes what fits.
  memo->moveCursor(QTextCursor::End);
  QTest::keyClick(memo, Qt::Key_Backspace);  // the line break: 32765
  Clipboard()->SetAsText("12345");
  memo->PasteFromClipboard();
  EXPECT_TRUE(memo->Text().endsWith("abcde12"));
  EXPECT_EQ(memo->Text().size(), 32767);
  Click(nbNext);
  Click(nbPrior);
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
  EXPECT_EQ(memo->Text().size(), 32767);
}

TEST_F(SceneTextTest, AStoredTextBeyondTheLimitIsRefusedShownEmptyAndLeftAsStored) {
  struct Case {
    int length;
    bool refused;
  } cases[] = {{32758, false}, {32759, false}, {32767, false}, {32768, true}, {40000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::filesystem::remove_all(folder_ / "db");
    std::filesystem::create_directories(folder_ / "db");
    std::filesystem::current_path(folder_ / "db");
    errors_.clear();
    // Line breaks inside count two each.
    std::string text = "\tJOE \r\n" + std::string(c.length - 9, 'y') + "\r\n";
    MakeStory({}, {"first", text, "third"});
    StartOnText();
    Click(nbNext);
    TDBMemo* memo = SceneForm->MemoText;
    if (!c.refused) {
      EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
      EXPECT_EQ(memo->Text(), QString::fromLatin1(text.c_str()));
      ShutDown();
      continue;
    }
    EXPECT_EQ(errors_.join("|"), "Text greater than 32K.");
    // The move took place; the rest of the window shows the scene.
    EXPECT_EQ(StoryForm->ScenesNUMBER->AsInteger(), 2);
    EXPECT_EQ(SceneForm->EditLocation->Text(), "Place 2");
    EXPECT_EQ(memo->Text(), "");
    EXPECT_TRUE(memo->isReadOnly());
    memo->setFocus();
    QTest::keyClicks(memo, "typed");
    Clipboard()->SetAsText("pasted");
    memo->PasteFromClipboard();
    EXPECT_EQ(memo->Text(), "");
    EXPECT_EQ(StoryForm->Scenes->State(), dsBrowse);
    // A change elsewhere in the scene is stored; the text stays as it was.
    SceneForm->EditLocation->setFocus();
    QTest::keyClicks(SceneForm->EditLocation, " B");
    Click(nbPost);
    EXPECT_EQ(StoryForm->ScenesLOCATION->AsString(), "Place 2 B");
    // Each time it becomes current it is refused again; other scenes show.
    Click(nbNext);
    EXPECT_TRUE(memo->Loaded());
    EXPECT_FALSE(memo->isReadOnly());
    EXPECT_EQ(memo->Text(), "third");
    Click(nbPrior);
    EXPECT_EQ(errors_.join("|"), "Text greater than 32K.|Text greater than 32K.");
    ShutDown();
    EXPECT_EQ(Memos("SCENE.DBF", "TEXT")[1], text);
    EXPECT_EQ(Memos("SCENE.DBF", "LOCATION")[1], "Place 2 B");
  }
}

TEST_F(SceneTextTest, AStoryWhoseFirstSceneIsBeyondTheLimitStartsWithTheErrorAndRunsOn) {
  MakeStory({}, {std::string(32768, 'q'), "second"});
  StartUp();
  EXPECT_EQ(errors_.join("|"), "Text greater than 32K.");
  EXPECT_EQ(SceneForm->WindowState(), wsMinimized);
  EXPECT_EQ(SceneForm->EditLocation->Text(), "Place 1");
  EXPECT_FALSE(SceneForm->MemoText->Loaded());
  SceneForm->BringForward();
  Click(nbNext);
  EXPECT_EQ(SceneForm->MemoText->Text(), "second");
  EXPECT_EQ(errors_.size(), 1);
}

}  // namespace
}  // namespace plotkit::testing
