// Start-up: the seven windows in their order and the state of each when the
// message loop starts; the main menu; the about box and the pictures.
#include <QAction>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include "dataset/inifile.h"
#include "program_fixture.h"
#include "resources/images.h"

namespace plotkit::testing {
namespace {

class StartupTest : public ProgramTest {};

struct Bounds {
  int left, top, width, height;
  bool operator==(const Bounds&) const = default;
};

Bounds BoundsOf(const TForm* form) {
  return {form->Left(), form->Top(), form->Width(), form->Height()};
}

void PrintTo(const Bounds& b, std::ostream* os) {
  *os << b.left << "," << b.top << " " << b.width << "x" << b.height;
}

TEST_F(StartupTest, WindowsAreMadeInOrderAndStartInTheirStates) {
  MakeTables();
  AppendRecords("STORY.DBF", {{{"NAME", "Alpha"}, {"NUMBER", "1"}}});
  StartUp();
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();

  EXPECT_EQ(Application->Title(), "Plotkit");
  EXPECT_EQ(Application->HelpFile(), "PLOTKIT.HLP");
  const std::vector<TForm*> expected{MainForm, StoryForm, SceneForm, CharForm,
                                     RelForm,  AuthorInfoForm, AboutBox};
  for (TForm* form : expected) ASSERT_NE(form, nullptr);
  EXPECT_EQ(Application->Forms(), expected);
  EXPECT_EQ(Application->MainForm(), MainForm);

  // The frame: top-left corner, its layout's size, shown.
  EXPECT_EQ(MainForm->Caption(), "Plotkit");
  EXPECT_EQ(MainForm->FormStyle(), fsMDIForm);
  EXPECT_EQ(BoundsOf(MainForm), (Bounds{0, 0, 570, 477}));
  EXPECT_TRUE(MainForm->Visible());

  // The story window is the one child in its normal state.
  EXPECT_EQ(StoryForm->Caption(), "Story");
  EXPECT_EQ(StoryForm->FormStyle(), fsMDIChild);
  EXPECT_EQ(StoryForm->BorderIcons(), biMinimize);
  EXPECT_EQ(StoryForm->WindowState(), wsNormal);
  EXPECT_TRUE(StoryForm->Visible());
  EXPECT_EQ(BoundsOf(StoryForm), (Bounds{3, 3, 434, 340}));
  EXPECT_EQ(StoryForm->TabbedNotebook1->ActivePage(), "Main");

  struct Child {
    TForm* form;
    const char* caption;
    Bounds restored;
  };
  for (const Child& c : {Child{SceneForm, "Scene", {43, 19, 436, 377}},
                         Child{CharForm, "Character", {81, 35, 437, 378}},
                         Child{RelForm, "Relationship", {189, 51, 369, 349}}}) {
    SCOPED_TRACE(c.caption);
    EXPECT_EQ(c.form->Caption(), c.caption);
    EXPECT_EQ(c.form->FormStyle(), fsMDIChild);
    EXPECT_EQ(c.form->BorderIcons(), biSystemMenu | biMinimize);
    EXPECT_EQ(c.form->WindowState(), wsMinimized);
    EXPECT_TRUE(c.form->Visible());
  }
  EXPECT_EQ(SceneForm->TabbedNotebook1->ActivePage(), "Main");
  EXPECT_EQ(CharForm->TabbedNotebook1->ActivePage(), "Main");

  // The dialogs stay hidden until they are asked for.
  EXPECT_FALSE(AuthorInfoForm->Visible());
  EXPECT_FALSE(AboutBox->Visible());

  // Each window bound its data source to the table made by the one before.
  EXPECT_EQ(StoryForm->DataSource1->DataSet(), StoryForm->Stories);
  EXPECT_EQ(SceneForm->DataSource1->DataSet(), StoryForm->Scenes);
  EXPECT_EQ(CharForm->DataSource1->DataSet(), StoryForm->Chars);
  EXPECT_EQ(RelForm->DataSource1->DataSet(), CharForm->Relationships);
  EXPECT_TRUE(StoryForm->Stories->Active());
  EXPECT_TRUE(StoryForm->Chars->Active());
  EXPECT_TRUE(StoryForm->Scenes->Active());
  EXPECT_TRUE(CharForm->Relationships->Active());

  // The bounds set while minimised are where each child is restored.
  for (const Child& c : {Child{SceneForm, "Scene", {43, 19, 436, 377}},
                         Child{CharForm, "Character", {81, 35, 437, 378}},
                         Child{RelForm, "Relationship", {189, 51, 369, 349}}}) {
    SCOPED_TRACE(c.caption);
    BringForward(c.form);
    QApplication::processEvents();
    EXPECT_EQ(c.form->WindowState(), wsNormal);
    EXPECT_EQ(BoundsOf(c.form), c.restored);
  }
}

// The story window is the active child when the loop starts: the minimised
// windows made after it take no activation, so each runs its activation step
// when it is first brought forward.
TEST_F(StartupTest, TheStoryWindowIsActiveWhenTheLoopStarts) {
  MakeTables();
  AppendRecords("STORY.DBF", {{{"NAME", "Alpha"}, {"NUMBER", "1"}}});
  AppendRecords("CHAR.DBF", {{{"NUMBER", "1"}, {"NAME", "Jake"}, {"STORY", "1"}},
                             {{"NUMBER", "2"}, {"NAME", "Rita"}, {"STORY", "1"}}});
  StartUp();
  ASSERT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
  QMdiSubWindow* active = MainForm->MdiArea()->activeSubWindow();
  ASSERT_NE(active, nullptr);
  EXPECT_EQ(active->widget(), StoryForm);
  // Keys go to the story window, not to a window shown as an icon.
  QWidget* focus = QApplication::focusWidget();
  EXPECT_TRUE(focus != nullptr && StoryForm->isAncestorOf(focus));
  EXPECT_EQ(RelForm->TextRel->Caption(), "") << "set only by its activation";

  // The relationship window names the character current when it is first
  // brought forward, not the one current at start-up.
  int relActivations = 0;
  const auto previous = RelForm->OnActivate;
  RelForm->OnActivate = [&, previous](QObject* s) {
    ++relActivations;
    previous(s);
  };
  StoryForm->Chars->Last();
  BringForward(RelForm);
  QApplication::processEvents();
  EXPECT_EQ(relActivations, 1);
  EXPECT_EQ(RelForm->TextRel->Caption(), "Rita");
  EXPECT_EQ(MainForm->MdiArea()->activeSubWindow()->widget(), RelForm);
}

TEST_F(StartupTest, FrameStaysHiddenUntilTheMessageLoopStarts) {
  MakeTables();
  // Its layout places it elsewhere; creation moves it to the corner, hidden.
  CreateProgramWindows();
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
  EXPECT_FALSE(MainForm->Visible());
  EXPECT_EQ(BoundsOf(MainForm), (Bounds{0, 0, 570, 477}));
  bool shownInLoop = false;
  QTimer::singleShot(0, [&] {
    shownInLoop = MainForm->Visible();
    MainForm->Close();
  });
  Application->Run();
  EXPECT_TRUE(shownInLoop);
}

TEST_F(StartupTest, ClosingAChildWindowMakesItAnIcon) {
  MakeTables();
  StartUp();
  for (TForm* form : {(TForm*)StoryForm, (TForm*)SceneForm, (TForm*)CharForm, (TForm*)RelForm}) {
    SCOPED_TRACE(form->Caption().toStdString());
    BringForward(form);
    QApplication::processEvents();
    ASSERT_EQ(form->WindowState(), wsNormal);
    form->Close();
    QApplication::processEvents();
    EXPECT_EQ(form->WindowState(), wsMinimized);
    EXPECT_TRUE(form->Visible());
  }
  EXPECT_EQ(Application->Forms().size(), 7u);
  EXPECT_FALSE(Application->Terminated());
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
}

TEST_F(StartupTest, MainMenuHasItsItemsCaptionsAndShortCuts) {
  MakeTables();
  StartUp();
  TMainMenu* menu = MainForm->MainMenu1;
  ASSERT_EQ(menu->Count(), 4);
  EXPECT_EQ(menu->Items(0), MainForm->File1);
  EXPECT_EQ(menu->Items(1), MainForm->Settings1);
  EXPECT_EQ(menu->Items(2), MainForm->Database1);
  EXPECT_EQ(menu->Items(3), MainForm->Help2);

  struct Item {
    TMenuItem* item;
    const char* caption;
    const char* shortCut;
  };
  const Item items[] = {
      {MainForm->File1, "&File", ""},
      {MainForm->GenerateScreenplay, "&Generate Screenplay...", "Ctrl+G"},
      {MainForm->N1, "-", ""},
      {MainForm->Exit, "E&xit", "Alt+F4"},
      {MainForm->Settings1, "&Settings", ""},
      {MainForm->AuthorInfo1, "&Author Info...", "Ctrl+A"},
      {MainForm->Database1, "&Database", ""},
      {MainForm->Pack1, "&Pack", ""},
      {MainForm->Recall1, "&Recall", ""},
      {MainForm->Help2, "&Help", ""},
      {MainForm->Contents1, "&Contents", "F1"},
      {MainForm->N2, "-", ""},
      {MainForm->About1, "&About...", ""},
  };
  for (const Item& i : items) {
    SCOPED_TRACE(i.caption);
    EXPECT_EQ(i.item->Caption(), i.caption);
    EXPECT_EQ(i.item->ShortCut(), QKeySequence(QString::fromLatin1(i.shortCut)));
    EXPECT_TRUE(i.item->Enabled());
  }
  const std::vector<TMenuItem*> file{MainForm->GenerateScreenplay, MainForm->N1, MainForm->Exit};
  const std::vector<TMenuItem*> help{MainForm->Contents1, MainForm->N2, MainForm->About1};
  ASSERT_EQ(MainForm->File1->Count(), 3);
  ASSERT_EQ(MainForm->Help2->Count(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(MainForm->File1->Items(i), file[i]);
    EXPECT_EQ(MainForm->Help2->Items(i), help[i]);
  }
  ASSERT_EQ(MainForm->Settings1->Count(), 1);
  ASSERT_EQ(MainForm->Database1->Count(), 2);

  // The Database menu is there but hidden; the others show.
  EXPECT_FALSE(MainForm->Database1->Visible());
  EXPECT_TRUE(MainForm->File1->Visible());
  EXPECT_TRUE(MainForm->Settings1->Visible());
  EXPECT_TRUE(MainForm->Help2->Visible());
}

TEST_F(StartupTest, MenuCommandsReachTheirWindows) {
  MakeTables();
  StartUp();
  std::vector<TForm*> shown;
  TForm::ShowModalHook = [&shown](TForm& form) {
    shown.push_back(&form);
    form.SetModalResult(mrOk);
  };
  MainForm->AuthorInfo1->Action()->trigger();
  MainForm->About1->Action()->trigger();
  MainForm->AuthorInfo1->Action()->trigger();
  EXPECT_EQ(shown, (std::vector<TForm*>{AuthorInfoForm, AboutBox, AuthorInfoForm}));
  EXPECT_FALSE(AboutBox->Visible());

  // The short-cut acts from a control of a child window.
  shown.clear();
  MainForm->activateWindow();
  StoryForm->EditName->setFocus();
  QApplication::processEvents();
  QTest::keyClick(StoryForm->EditName, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(shown, (std::vector<TForm*>{AuthorInfoForm}));

  // The screenplay command asks for its file in the story window's save
  // dialog; cancelled, it writes nothing.
  std::vector<TSaveDialog*> asked;
  TSaveDialog::ExecuteHook = [&asked](TSaveDialog& dialog) {
    asked.push_back(&dialog);
    return false;
  };
  MainForm->GenerateScreenplay->Action()->trigger();
  TSaveDialog::ExecuteHook = nullptr;
  EXPECT_EQ(asked, std::vector<TSaveDialog*>{StoryForm->SaveDialog1});
  MainForm->Contents1->Action()->trigger();
  EXPECT_NE(Application->HelpViewer(), nullptr);
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();

  EXPECT_FALSE(Application->Terminated());
  MainForm->Exit->Action()->trigger();
  EXPECT_TRUE(Application->Terminated());
}

TEST_F(StartupTest, ProgramRunsUntilTheFrameClosesThenEndsWithZero) {
  MakeTables();
  AppendRecords("STORY.DBF", {{{"NAME", "Alpha"}, {"NUMBER", "1"}}, {{"NAME", "Beta"}, {"NUMBER", "2"}}});
  WriteIni("[Settings]\nStory=Alpha\n");
  bool frameShown = false;
  QString current;
  QTimer::singleShot(0, [&] {
    frameShown = MainForm->Visible();
    current = StoryForm->StoriesNAME->AsString();
    StoryForm->Stories->Next();
    MainForm->Close();
  });
  EXPECT_EQ(StartProgram(), 0);
  EXPECT_TRUE(frameShown);
  EXPECT_EQ(current, "Alpha");
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
  // Every window is gone, its reference cleared; the story window wrote the
  // story that was current at the end.
  EXPECT_TRUE(Application->Forms().empty());
  for (TForm* form : {(TForm*)MainForm, (TForm*)StoryForm, (TForm*)SceneForm, (TForm*)CharForm,
                      (TForm*)RelForm, (TForm*)AuthorInfoForm, (TForm*)AboutBox})
    EXPECT_EQ(form, nullptr);
  EXPECT_EQ(TIniFile(QStringLiteral("Plotkit.INI"))
                .ReadString(QStringLiteral("Settings"), QStringLiteral("Story"), QString()),
            "Beta");
}

TEST_F(StartupTest, AboutBoxLayout) {
  MakeTables();
  StartUp();
  EXPECT_EQ(AboutBox->Caption(), "About Plotkit");
  EXPECT_EQ(AboutBox->BorderStyle(), bsDialog);
  EXPECT_EQ(AboutBox->ClientWidth(), 253);
  EXPECT_EQ(AboutBox->ClientHeight(), 246);
  EXPECT_EQ(AboutBox->ProductName->Caption(), "Plotkit");
  EXPECT_EQ(AboutBox->Version->Caption(), "v1.0");
  EXPECT_TRUE(AboutBox->ProductName->font().bold());
  EXPECT_EQ(AboutBox->OKButton->Kind(), bkOK);
  EXPECT_EQ(AboutBox->OKButton->Caption(), "OK");
  EXPECT_EQ(AboutBox->OKButton->ModalResult(), mrOk);
  EXPECT_EQ(AboutBox->ActiveControl(), AboutBox->OKButton);
  EXPECT_TRUE(AboutBox->ProgramIcon->hasScaledContents());
  EXPECT_FALSE(AboutBox->ProgramIcon->pixmap().isNull());

  // Shown, it stands in the middle of the screen, at every showing.
  const QPoint middle = QGuiApplication::primaryScreen()->availableGeometry().center();
  std::vector<QPoint> centres;
  TForm::ShowModalHook = [&centres](TForm& form) {
    centres.push_back(QRect(form.Left(), form.Top(), form.Width(), form.Height()).center());
    form.SetModalResult(mrOk);
  };
  MainForm->About1->Action()->trigger();
  MainForm->About1->Action()->trigger();
  ASSERT_EQ(centres.size(), 2u);
  for (const QPoint& centre : centres) {
    EXPECT_LE(std::abs(centre.x() - middle.x()), 1) << centre.x() << " vs " << middle.x();
    EXPECT_LE(std::abs(centre.y() - middle.y()), 1) << centre.y() << " vs " << middle.y();
  }
}

TEST(HelpFile, LiesNextToTheProgramAndCoversItsTopics) {
  TestApplication();
  const std::filesystem::path help = std::filesystem::path(PLOTKIT_BINARY_DIR) / "app" / "PLOTKIT.HLP";
  ASSERT_TRUE(std::filesystem::exists(help));
  QTextDocument document;
  document.setHtml(QString::fromStdString(ReadFile(help)));
  const QString text = document.toPlainText();
  for (const char* topic : {"Contents", "Story window", "Scene window", "Character window",
                            "Relationship window", "STORY.DBF", "relation.dbf", "Ctrl+1",
                            "Generate Screenplay", "Plotkit.INI"})
    EXPECT_TRUE(text.contains(QString::fromLatin1(topic))) << topic;
}

int ColourCount(const QPixmap& pixmap) {
  const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) != 0) colours.insert(image.pixel(x, y));
  return colours.size();
}

TEST(Pictures, SizesAndSixteenColours) {
  TestApplication();
  struct Picture {
    const char* name;
    int size;
  };
  for (const Picture& p : {Picture{"program", 32}, Picture{"about", 48}, Picture{"story", 32},
                           Picture{"scene", 32}, Picture{"character", 32},
                           Picture{"relationship", 32}, Picture{"hero", 16}}) {
    SCOPED_TRACE(p.name);
    const QPixmap pixmap = ProgramPicture(QString::fromLatin1(p.name));
    ASSERT_FALSE(pixmap.isNull());
    EXPECT_EQ(pixmap.size(), QSize(p.size, p.size));
    EXPECT_LE(ColourCount(pixmap), 16);
  }
  EXPECT_TRUE(ProgramPicture(QStringLiteral("no such picture")).isNull());
  EXPECT_FALSE(MainIcon().isNull());
}

}  // namespace
}  // namespace plotkit::testing
