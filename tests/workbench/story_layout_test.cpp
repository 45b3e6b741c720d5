// The story window as its layout makes it: settings, top strip, the five
// pages with their controls, labels, hints, lists and limits, the grid, the
// pop-up menu's carriers, the save dialog, the accessible names, and the
// bounds and page at start.
#include <QAccessible>
#include <QFontInfo>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QToolButton>

#include "story_fixture.h"

namespace plotkit::testing {
namespace {

// Adds nothing to the fixture. The type of its own gives these tests their own suite name, which
// TEST_F takes from the class.
class StoryLayoutTest : public StoryWindowTest {};

// Asks Qt's accessibility layer, so the tests see the name a screen reader would get. A widget
// without an interface yields an empty string, which fails a comparison instead of crashing the
// test. Qt owns the interface, so it is not deleted here.
QString AccessibleName(QWidget* widget) {
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget);
  return a != nullptr ? a->text(QAccessible::Name) : QString();
}

TEST_F(StoryLayoutTest, WindowStripAndPages) {
  StartWith({Story(1, "Alpha")});
  TStoryForm* f = StoryForm;
  EXPECT_EQ(f->Caption(), "Story");
  EXPECT_EQ(f->BorderIcons(), biMinimize);
  EXPECT_EQ(f->WindowState(), wsNormal);
  // Compared as one vector, so that a failure prints all four bounds together.
  EXPECT_EQ((std::vector<int>{f->Left(), f->Top(), f->Width(), f->Height()}), (std::vector<int>{3, 3, 434, 340}));
  EXPECT_EQ(f->TabbedNotebook1->Pages(), (QStringList{"Main", "Outline", "Notes", "Characters", "Scenes"}));
  EXPECT_EQ(f->TabbedNotebook1->ActivePage(), "Main");

  EXPECT_EQ(f->DBNavigator1->DataSource(), f->DataSource1);
  // The whole set is compared: Edit, Cancel and Refresh must be absent, not merely the others
  // present.
  EXPECT_EQ(f->DBNavigator1->VisibleButtons(),
            (TButtonSet{nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbPost}));
  EXPECT_TRUE(f->DBNavigator1->ConfirmDelete());
  EXPECT_EQ(f->DBText2->DataSource(), f->DataSource1);
  EXPECT_EQ(f->DBText2->DataField(), "NAME");
  EXPECT_EQ(f->DBText2->text(), "Alpha");
  // The strip stands above the notebook, the navigator at the left.
  EXPECT_LT(f->DBNavigator1->mapTo(f, QPoint()).y() + f->DBNavigator1->height(),
            f->TabbedNotebook1->mapTo(f, QPoint()).y() + 1);
  // Positions are mapped to the form because x() and y() count from a widget's own parent, and the
  // two controls need not share one.
  EXPECT_LT(f->DBNavigator1->mapTo(f, QPoint()).x(), f->DBText2->mapTo(f, QPoint()).x());

  // The close request of the title bar only minimises it.
  f->Close();
  EXPECT_EQ(f->WindowState(), wsMinimized);
}

TEST_F(StoryLayoutTest, MainPageControlsLabelsHintsAndLists) {
  StartWith({Story(1, "Alpha")});
  TStoryForm* f = StoryForm;
  // One line of page Main: a label, the control it names, and the column that control edits. An
  // empty hint means the label must have none.
  struct Row {
    TLabel* label;
    const char* caption;
    QWidget* control;
    const char* column;
    const char* hint;
  };
  // The order matters: the loop expects each control to stand lower than the one in the row
  // before.
  const Row rows[] = {
      {f->LabelName, "Name", f->EditName, "NAME", ""},
      {f->LabelCategory, "Category", f->BoxCategory, "CATEGORY", ""},
      {f->LabelConcept, "Concept", f->MemoConcept, "CONCEPT",
       "This is where you express your story idea in a single sentence"},
      {f->LabelHero, "Main character", f->BoxHero, "HERO", "The hero of the story"},
  };
  QWidget* page = f->TabbedNotebook1->Page("Main");
  // Starts below zero so that the first control may stand at y 0.
  int previousTop = -1;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.caption);
    EXPECT_EQ(r.label->Caption(), r.caption);
    EXPECT_EQ(r.label->Hint(), r.hint);
    // The hint belongs to the label alone; the control carries no tool tip even in the rows that
    // have a hint.
    EXPECT_EQ(r.control->toolTip(), "");
    // Label and control must both sit directly on the page, which also makes the y() values of the
    // rows comparable.
    EXPECT_EQ(r.label->parentWidget(), page);
    EXPECT_EQ(r.control->parentWidget(), page);
    EXPECT_EQ(AccessibleName(r.control), r.caption);
    EXPECT_GT(r.control->y(), previousTop) << "top to bottom";
    previousTop = r.control->y();
    // A cross-cast from the widget side to the data-aware base. If a control lacks that base, the
    // assertion ends the whole test, not just this row, before the null pointer is used.
    const auto* data = dynamic_cast<TFieldControl<TFieldControlLink>*>(r.control);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->DataSource(), f->DataSource1);
    EXPECT_EQ(data->DataField(), r.column);
  }
  EXPECT_EQ(f->EditName->maxLength(), 50);
  QStringList categories;
  for (int i = 0; i < f->BoxCategory->count(); ++i) categories << f->BoxCategory->itemText(i);
  EXPECT_EQ(categories, (QStringList{"Action-adventure", "Suspense thriller", "Comedy", "Drama", "Love story",
                                     "Science fiction", "Horror", "Western"}));
  EXPECT_TRUE(f->BoxCategory->isEditable());
  EXPECT_TRUE(f->BoxHero->isEditable());
  EXPECT_EQ(f->BoxHero->count(), 0) << "empty until first dropped down";
  EXPECT_EQ(f->MemoConcept->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(f->MemoConcept->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  // Two lines high.
  const int line = f->MemoConcept->fontMetrics().lineSpacing();
  // With a line spacing of 15, for example, heights from 30 to 54 pass: two full lines fit, and a
  // third with 10 pixels to spare does not.
  EXPECT_GE(f->MemoConcept->height(), 2 * line);
  EXPECT_LT(f->MemoConcept->height(), 3 * line + 10);

  // The hero picture stands just right of the hero box.
  EXPECT_FALSE(f->Image1->pixmap().isNull());
  EXPECT_EQ(f->Image1->parentWidget(), page);
  // The gap between box and picture may be 0 to 15 pixels.
  EXPECT_GE(f->Image1->x(), f->BoxHero->x() + f->BoxHero->width());
  EXPECT_LT(f->Image1->x(), f->BoxHero->x() + f->BoxHero->width() + 16);
  EXPECT_LT(std::abs(f->Image1->y() - f->BoxHero->y()), f->BoxHero->height());
}

TEST_F(StoryLayoutTest, OtherPagesGridAndSceneList) {
  StartWith({Story(1, "Alpha")}, {Character(1, 1, "Ann")});
  TStoryForm* f = StoryForm;
  for (auto [memo, column, pageName] : {std::tuple{f->MemoOutline, "OUTLINE", "Outline"},
                                        std::tuple{f->MemoNotes, "NOTES", "Notes"}}) {
    SCOPED_TRACE(column);
    EXPECT_EQ(memo->DataSource(), f->DataSource1);
    EXPECT_EQ(memo->DataField(), column);
    EXPECT_EQ(memo->parentWidget(), f->TabbedNotebook1->Page(pageName));
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(AccessibleName(memo), pageName);
  }

  EXPECT_EQ(f->DBGrid1->DataSource(), f->DataSource2);
  // Equality, not inclusion: an option added to the grid fails this as surely as one removed.
  EXPECT_EQ(f->DBGrid1->Options(), dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines |
                                       dgRowLines | dgTabs | dgRowSelect | dgConfirmDelete | dgCancelOnExit);
  // The test never turns to the grid's page, so it asks for the load itself before reading titles,
  // widths and cells.
  f->DBGrid1->Reload();
  QStringList titles;
  for (int c = 0; c < f->DBGrid1->model()->columnCount(); ++c)
    titles << f->DBGrid1->model()->headerData(c, Qt::Horizontal).toString();
  EXPECT_EQ(titles, (QStringList{"NAME", "ALIAS", "ROLE"}));
  // Widths in characters: 30, 12 and 16.
  const int w0 = f->DBGrid1->columnWidth(0), w1 = f->DBGrid1->columnWidth(1), w2 = f->DBGrid1->columnWidth(2);
  // The 8 fixed pixels come off each width first, so that only the part growing with the
  // characters is compared. At 7 pixels a character, the widths 218 and 92 give 210 / 84 = 2.5;
  // undivided by that step, 218 / 92 = 2.37 would miss the tolerance.
  EXPECT_NEAR(double(w0 - 8) / (w1 - 8), 30.0 / 12, 0.1);
  EXPECT_NEAR(double(w2 - 8) / (w1 - 8), 16.0 / 12, 0.1);
  EXPECT_EQ(f->DBGrid1->CellText(0, 0), "Ann");
  EXPECT_EQ(AccessibleName(f->DBGrid1), "Characters");

  QWidget* scenes = f->TabbedNotebook1->Page("Scenes");
  EXPECT_EQ(f->Label4->Caption(), "#");
  EXPECT_EQ(f->Label5->Caption(), "Location");
  EXPECT_LT(f->Label4->x(), f->Label5->x());
  EXPECT_LT(f->Label4->y(), f->BoxScenes->y());
  EXPECT_EQ(f->BoxScenes->parentWidget(), scenes);
  EXPECT_TRUE(f->BoxScenes->Sorted());
  EXPECT_EQ(f->BoxScenes->selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_EQ(f->BoxScenes->font().pixelSize(), 11);
  // QFontInfo tells of the font really in use, where QFont would only repeat the request. The
  // lines pad their numbers with blanks, so the columns align only in a fixed pitch.
  EXPECT_TRUE(QFontInfo(f->BoxScenes->font()).fixedPitch());
  EXPECT_EQ(AccessibleName(f->BoxScenes), "Scenes");
  EXPECT_EQ(f->ButtonMoveUp->Caption(), "Move &Up");
  EXPECT_EQ(f->ButtonMoveDown->Caption(), "Move &Down");
  // The accessible name drops the ampersand that marks the shortcut letter in the caption.
  EXPECT_EQ(AccessibleName(f->ButtonMoveUp), "Move Up");
  EXPECT_EQ(AccessibleName(f->ButtonMoveDown), "Move Down");
  EXPECT_FALSE(f->ButtonMoveUp->TabStop());
  EXPECT_FALSE(f->ButtonMoveDown->TabStop());
  // Right of the list, Up above Down.
  EXPECT_GE(f->ButtonMoveUp->x(), f->BoxScenes->x() + f->BoxScenes->width());
  EXPECT_LT(f->ButtonMoveUp->y(), f->ButtonMoveDown->y());
}

TEST_F(StoryLayoutTest, PopupMenuCarriersSaveDialogAndAccessibleNames) {
  StartWith({Story(1, "Alpha")});
  TStoryForm* f = StoryForm;
  // Must come first: with a null menu, the comparisons below would also pass for controls that
  // carry none.
  ASSERT_NE(f->PopupMenu1, nullptr);
  for (TControl* c : std::vector<TControl*>{f->EditName, f->MemoConcept, f->MemoOutline, f->MemoNotes})
    EXPECT_EQ(c->PopupMenu(), f->PopupMenu1) << c->Widget()->objectName().toStdString();
  // The two editable boxes belong here as well: being able to type in a control does not bring it
  // the menu.
  for (TControl* c : std::vector<TControl*>{f->BoxCategory, f->BoxHero, f->DBGrid1, f->BoxScenes, f->Image1,
                                            f->DBNavigator1, f->TabbedNotebook1, f->ButtonMoveUp})
    EXPECT_EQ(c->PopupMenu(), nullptr) << c->Widget()->objectName().toStdString();

  ASSERT_NE(f->SaveDialog1, nullptr);
  EXPECT_EQ(f->SaveDialog1->Filter(), "");
  EXPECT_EQ(f->SaveDialog1->DefaultExt(), "");
  EXPECT_EQ(f->SaveDialog1->Title(), "");

  // The navigator's buttons by name, in order.
  const char* names[] = {"First", "Prior", "Next", "Last", "Insert", "Delete", "Edit", "Post", "Cancel", "Refresh"};
  // The button's value is the index into names, so the array must keep the order of the
  // enumeration from nbFirst to nbRefresh. Buttons hidden in this window are checked too.
  for (int b = nbFirst; b <= nbRefresh; ++b)
    EXPECT_EQ(AccessibleName(f->DBNavigator1->Button(static_cast<TNavigateBtn>(b))), names[b]);
  // Every control a screen reader meets has a name.
  for (QWidget* w : f->findChildren<QWidget*>()) {
    // The search goes through all levels and also meets Qt's inner widgets, such as viewports,
    // which are not controls of the form and need no name.
    if (dynamic_cast<TControl*>(w) == nullptr) continue;
    if (w == f->DBText2) continue;  // a title line: its text is its name
    EXPECT_FALSE(AccessibleName(w).isEmpty()) << w->objectName().toStdString();
  }
  EXPECT_EQ(AccessibleName(f->Image1), "Main character picture");
}

}  // namespace
}  // namespace plotkit::testing
