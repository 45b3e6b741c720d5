// The story window's controls: the top strip and the notebook's five pages,
// one function each. Every data-aware control shows the stories table
// (DataSource1) unless another data source is named. Each control takes its
// label's caption (or its page's name, where it fills a page without a
// label) as its accessible name.
#include <QFont>
#include <QVBoxLayout>

#include "resources/images.h"
#include "workbench/storyform.h"

namespace plotkit {

namespace {

// Hands back the pointer it was given, so that a control can be created, named and stored in its
// member in one expression. The name is converted as Latin-1.
template <class Control>
Control* Named(Control* control, const char* name) {
  control->setObjectName(QString::fromLatin1(name));
  return control;
}

// Suits controls that show a single column, since it needs both SetDataSource and SetDataField.
// The navigator and the grid work on a whole table and are given their data source directly.
template <class Control>
void Bind(Control* control, TDataSource* source, const char* column) {
  control->SetDataSource(source);
  control->SetDataField(QString::fromLatin1(column));
}

// The control must exist before its label, because the label is tied to it through
// SetFocusControl. On the main page each label stands 16 pixels above its control, for example 8
// over 24 and 56 over 72.
TLabel* LabelFor(QWidget* page, const char* name, const char* caption, QWidget* control, int left,
                 int top) {
  auto* label = Named(new TLabel(page, QString::fromLatin1(caption)), name);
  label->move(left, top);
  label->adjustSize();
  label->SetFocusControl(control);
  return label;
}

// A control that fills its page.
void FillPage(QWidget* page, QWidget* control) {
  // The layout belongs to the page and from then on sets the control's geometry, so callers give
  // no bounds. A widget holds one layout only: call this once for a page.
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(control);
  // The page must already bear its object name here; a name set later does not reach the control.
  control->setAccessibleName(page->objectName());
}

// A memo that fills its page, with a vertical scroll bar and the pop-up menu.
TDBMemo* PageMemo(QWidget* page, const char* name, TDataSource* source, const char* column,
                  TPopupMenu* popup) {
  auto* memo = Named(new TDBMemo(page), name);
  Bind(memo, source, column);
  memo->SetScrollBars(ssVertical);
  memo->SetPopupMenu(popup);
  FillPage(page, memo);
  return memo;
}

}  // namespace

void TStoryForm::LayOutTopStrip(QWidget* strip) {
  strip->setFixedHeight(29);
  DBNavigator1 = Named(new TDBNavigator(strip), "DBNavigator1");
  DBNavigator1->SetDataSource(DataSource1);
  // Seven buttons in a width of 175 leave 25 pixels for each. DBNavigator1Click turns to the page
  // "Main" for each of them except nbPost.
  DBNavigator1->SetVisibleButtons({nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbPost});
  DBNavigator1->SetBounds(2, 2, 175, 25);
  DBNavigator1->setAccessibleName(QStringLiteral("Navigator"));

  DBText2 = Named(new TDBText(strip), "DBText2");
  Bind(DBText2, DataSource1, "NAME");
  DBText2->SetBounds(184, 6, 240, 17);
  // font() is worked on as a copy, so the bold setting takes effect only when it is set back.
  QFont title = DBText2->font();
  title.setBold(true);
  DBText2->setFont(title);
}

void TStoryForm::LayOutMainPage(QWidget* page) {
  EditName = Named(new TDBEdit(page), "EditName");
  Bind(EditName, DataSource1, "NAME");
  EditName->SetBounds(8, 24, 300, 24);
  EditName->SetPopupMenu(PopupMenu1);
  LabelName = LabelFor(page, "LabelName", "Name", EditName, 8, 8);

  BoxCategory = Named(new TDBComboBox(page), "BoxCategory");
  Bind(BoxCategory, DataSource1, "CATEGORY");
  for (const char* category : {"Action-adventure", "Suspense thriller", "Comedy", "Drama", "Love story",
                               "Science fiction", "Horror", "Western"})
    BoxCategory->Items().Add(QString::fromLatin1(category));
  BoxCategory->SetBounds(8, 72, 180, 24);
  LabelCategory = LabelFor(page, "LabelCategory", "Category", BoxCategory, 8, 56);

  MemoConcept = Named(new TDBMemo(page), "MemoConcept");
  Bind(MemoConcept, DataSource1, "CONCEPT");
  MemoConcept->SetScrollBars(ssNone);
  // Two lines of text plus 10 pixels: a line spacing of 16 gives a height of 42.
  MemoConcept->SetBounds(8, 120, 400, 2 * MemoConcept->fontMetrics().lineSpacing() + 10);
  MemoConcept->SetPopupMenu(PopupMenu1);
  LabelConcept = LabelFor(page, "LabelConcept", "Concept", MemoConcept, 8, 104);
  LabelConcept->SetHint(QStringLiteral("This is where you express your story idea in a single sentence"));

  // The hero row follows the memo's height, which depends on the font. With a memo 42 high it
  // starts at 120 + 42 + 24 = 186, and its label at 170.
  const int heroTop = MemoConcept->Top() + MemoConcept->Height() + 24;
  // No items are added here, unlike the fixed categories: BoxHeroDropDown fills the list from the
  // characters table.
  BoxHero = Named(new TDBComboBox(page), "BoxHero");
  Bind(BoxHero, DataSource1, "HERO");
  BoxHero->SetBounds(8, heroTop, 250, 24);
  LabelHero = LabelFor(page, "LabelHero", "Main character", BoxHero, 8, heroTop - 16);
  LabelHero->SetHint(QStringLiteral("The hero of the story"));

  Image1 = Named(new TImage(page), "Image1");
  Image1->SetPicture(ProgramPicture(QStringLiteral("hero")));
  Image1->setAlignment(Qt::AlignCenter);
  // The box ends at 8 + 250 = 258, so the picture stands 4 pixels to its right, at the same
  // height.
  Image1->SetBounds(262, heroTop, 24, 24);
  Image1->setAccessibleName(QStringLiteral("Main character picture"));
}

void TStoryForm::LayOutOutlinePage(QWidget* page) {
  MemoOutline = PageMemo(page, "MemoOutline", DataSource1, "OUTLINE", PopupMenu1);
}

// Laid out like the outline.
void TStoryForm::LayOutNotesPage(QWidget* page) {
  MemoNotes = PageMemo(page, "MemoNotes", DataSource1, "NOTES", PopupMenu1);
}

void TStoryForm::LayOutCharactersPage(QWidget* page) {
  DBGrid1 = Named(new TDBGrid(page), "DBGrid1");
  DBGrid1->SetDataSource(DataSource2);
  DBGrid1->SetOptions(dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines |
                      dgTabs | dgRowSelect | dgConfirmDelete | dgCancelOnExit);
  FillPage(page, DBGrid1);
}

void TStoryForm::LayOutScenesPage(QWidget* page) {
  BoxScenes = Named(new TListBox(page), "BoxScenes");
  // RefreshSceneList and MoveScene select a scene by its number less 1, so the lines must stand in
  // number order. The padding in SceneLine gives sorted text that order up to 999: "  9" comes
  // before " 10", as a blank sorts before a digit.
  BoxScenes->SetSorted(true);
  // A fixed pitch, so that the numbers and locations stand in columns.
  QFont courier(QStringLiteral("Courier"));
  // Steers the choice of a substitute font where Courier is not installed.
  courier.setStyleHint(QFont::TypeWriter);
  courier.setFixedPitch(true);
  courier.setPixelSize(11);
  BoxScenes->setFont(courier);
  BoxScenes->SetBounds(8, 22, 300, 220);
  BoxScenes->setAccessibleName(page->objectName());

  // Places the "Location" heading over its column: a scene's line has three characters of number
  // and three blanks before the location, hence six digit widths. With a digit 7 pixels wide the
  // heading stands at 12 + 42 = 54. This must change together with SceneLine.
  const int digit = QFontMetrics(courier).horizontalAdvance(QLatin1Char('0'));
  Label4 = Named(new TLabel(page, QStringLiteral("#")), "Label4");
  Label4->move(12, 6);
  Label4->adjustSize();
  Label5 = Named(new TLabel(page, QStringLiteral("Location")), "Label5");
  Label5->move(12 + 6 * digit, 6);
  Label5->adjustSize();

  ButtonMoveUp = Named(new TButton(page, QStringLiteral("Move &Up")), "ButtonMoveUp");
  ButtonMoveUp->SetBounds(316, 22, 89, 25);
  ButtonMoveUp->SetTabStop(false);
  ButtonMoveDown = Named(new TButton(page, QStringLiteral("Move &Down")), "ButtonMoveDown");
  ButtonMoveDown->SetBounds(316, 54, 89, 25);
  ButtonMoveDown->SetTabStop(false);
  // Both start disabled, as no scene is selected yet; UpdateMoveButtons enables them according to
  // the selected line.
  ButtonMoveUp->SetEnabled(false);
  ButtonMoveDown->SetEnabled(false);
}

}  // namespace plotkit
