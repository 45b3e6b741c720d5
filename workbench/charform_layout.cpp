// The character window's layout: the title row over the notebook, and the
// notebook's five pages. Within a page the tab order is the order in which
// the controls are listed.
#include <QVBoxLayout>

#include "workbench/charform.h"
#include "workbench/fieldcontrols.h"

namespace plotkit {

namespace {

// Column of the labels and of the controls on the labelled pages.
constexpr int kLabelLeft = 8;
// Labels end at 8 + 124 = 132, four pixels short of the controls at 136.
constexpr int kLabelWidth = 124;
constexpr int kControlLeft = 136;
// Controls end at 136 + 276 = 412, inside the width of 437 that FormCreate gives the window.
constexpr int kControlWidth = 276;
constexpr int kEditHeight = 22;
// Room for the navigator that NewRecordNavigator makes: 25 high from y = 4, it ends at 29 and
// leaves 4 below.
constexpr int kTitleRowHeight = 33;

// Centres a label 16 high on a one-line control: 3 above, 16 and 3 below make kEditHeight, 22.
// Beside a taller memo the label stays level with its top.
QRect LabelAt(int top) { return QRect(kLabelLeft, top + 3, kLabelWidth, 16); }
QRect ControlAt(int top, int height = kEditHeight) { return QRect(kControlLeft, top, kControlWidth, height); }

// A control that fills its page.
void FillPage(QWidget* page, QWidget* control) {
  // Constructed with the page as parent, the layout installs itself there and from then on sets
  // the control's geometry, so bounds given to the control earlier do not matter.
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addWidget(control);
}

// A memo without a label that fills its page; it is named after the page.
TDBMemo* PageMemo(QWidget* page, TDataSource* source, const char* column, const char* pageName) {
  // The empty rectangle does not last: the layout that FillPage installs sizes the memo.
  TDBMemo* memo = NewFieldMemo(page, source, column, QRect());
  // Without a label there is no caption to serve as the accessible name, so it is set here.
  memo->setAccessibleName(QString::fromLatin1(pageName));
  FillPage(page, memo);
  return memo;
}

}  // namespace

void TCharForm::MakeTitleRow() {
  QWidget* client = ClientArea();
  auto* strip = new QWidget(client);
  strip->setFixedHeight(kTitleRowHeight);
  DBNavigator1 = NewRecordNavigator(strip, DataSource1);
  DBNavigator1->OnClick = [this](QObject* s, TNavigateBtn b) { DBNavigator1Click(s, b); };

  // Starts at 188, clear of the navigator, which ends at 4 + 175 = 179. It is bound to the same
  // column as EditName.
  DBText2 = NewFieldControl<TDBText>(strip, DataSource1, "NAME", QRect(188, 8, 240, 18));
  // font() gives the widget's font as const, so a copy is changed and set back.
  QFont bold = DBText2->font();
  bold.setBold(true);
  DBText2->setFont(bold);

  TabbedNotebook1 = new TTabbedNotebook(client);
  // The constructor fetches the pages by these exact strings, so a page name has to change in both
  // places.
  for (const char* page : {"Main", "Motivation", "Background", "Notes", "Relationships"})
    TabbedNotebook1->AddPage(QString::fromLatin1(page));
  FillClientArea(this, strip, TabbedNotebook1);
}

// Rows are placed by hand: a one-line row takes 22 plus a gap of 4, giving tops 8, 34, 60, 86 and
// 112, and a memo row takes 48 plus 6, giving 166 and 220. A new height means moving the rows
// below it, and a control and its label must keep the same top.
void TCharForm::MakeMainPage(QWidget* page) {
  EditName = NewFieldControl<TDBEdit>(page, DataSource1, "NAME", ControlAt(8));
  // The control is made before its label, since the label is given it as its focus target.
  LabelName = NewFieldLabel(page, "Full name", nullptr, EditName, LabelAt(8));

  EditAlias = NewFieldControl<TDBEdit>(page, DataSource1, "ALIAS", ControlAt(34));
  LabelAlias = NewFieldLabel(page, "Short name", "Optional shorthand name - used in scenes", EditAlias, LabelAt(34));

  BoxRole = NewFieldControl<TDBComboBox>(page, DataSource1, "ROLE", ControlAt(60));
  for (const char* role : {"Main character", "Nemesis", "Romance", "Reflection", "Secondary character"})
    BoxRole->Items().Add(QString::fromLatin1(role));
  LabelRole = NewFieldLabel(page, "Role", "How the character relates to the main character", BoxRole, LabelAt(60));

  EditPhysicaldescription = NewFieldControl<TDBEdit>(page, DataSource1, "PHYS_DESC", ControlAt(86));
  LabelPhysicaldescription =
      NewFieldLabel(page, "Physical description",
                    "The physical makeup of the character.  Age, sex, appearance, disabilities, etc",
                    EditPhysicaldescription, LabelAt(86));

  // Column names in a DBF hold at most ten characters, hence PERSONALIT here and OUTER_MOTI and
  // the like on the Motivation page.
  MemoPersonality = NewFieldMemo(page, DataSource1, "PERSONALIT", ControlAt(112, 48));
  LabelPersonality = NewFieldLabel(page, "Personality", "How the character acts.  Intelligence, emotional makeup, etc",
                                   MemoPersonality, LabelAt(112));

  MemoChangeDuringStory = NewFieldMemo(page, DataSource1, "CHANGE", ControlAt(166, 48));
  LabelChangeDuringStory = NewFieldLabel(page, "Change during story", "The character development during the story",
                                         MemoChangeDuringStory, LabelAt(166));

  EditOccupation = NewFieldControl<TDBEdit>(page, DataSource1, "OCCUPATION", ControlAt(220));
  LabelOccupation = NewFieldLabel(
      page, "Occupation",
      "What the character does for a living.  Doesn't have to be a job:  can be student, unemployed, etc",
      EditOccupation, LabelAt(220));

  SetTabOrder({EditName, EditAlias, BoxRole, EditPhysicaldescription, MemoPersonality, MemoChangeDuringStory,
               EditOccupation});
}

// Four memos 60 high with gaps of 6: tops 8, 74, 140 and 206, the last ending at 266.
void TCharForm::MakeMotivationPage(QWidget* page) {
  MemoOuterMotivation = NewFieldMemo(page, DataSource1, "OUTER_MOTI", ControlAt(8, 60));
  LabelOuterMotivation = NewFieldLabel(page, "Outer motivation",
                                       "What the character wants to achieve by the end of the story",
                                       MemoOuterMotivation, LabelAt(8));
  MemoOuterConflict = NewFieldMemo(page, DataSource1, "OUTER_CONF", ControlAt(74, 60));
  LabelOuterConflict = NewFieldLabel(page, "Outer conflict",
                                     "What stands in the way of the character achieving his outer motivation",
                                     MemoOuterConflict, LabelAt(74));
  MemoInnerMotivation = NewFieldMemo(page, DataSource1, "INNER_MOTI", ControlAt(140, 60));
  LabelInnerMotivation = NewFieldLabel(page, "Inner motivation",
                                       "Why the character wants to achieve the outer motivation",
                                       MemoInnerMotivation, LabelAt(140));
  MemoInnerConflict = NewFieldMemo(page, DataSource1, "INNER_CONF", ControlAt(206, 60));
  LabelInnerConflict = NewFieldLabel(page, "Inner conflict",
                                     "What stands in the way of the character achieving his inner motivation",
                                     MemoInnerConflict, LabelAt(206));
  SetTabOrder({MemoOuterMotivation, MemoOuterConflict, MemoInnerMotivation, MemoInnerConflict});
}

void TCharForm::MakeBackgroundPage(QWidget* page) {
  MemoBackground = PageMemo(page, DataSource1, "BACKGROUND", "Background");
}

void TCharForm::MakeNotesPage(QWidget* page) { MemoNotes = PageMemo(page, DataSource1, "NOTES", "Notes"); }

void TCharForm::MakeRelationshipsPage(QWidget* page) {
  DBGrid1 = new TDBGrid(page);
  DBGrid1->setAccessibleName(QStringLiteral("Relationships"));
  DBGrid1->SetOptions(dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines | dgTabs |
                      dgRowSelect | dgConfirmDelete | dgCancelOnExit);
  // DataSource2 must exist by now, which is why the constructor makes it before the pages. Of the
  // fields added to its table, TYPE and PERSON2 are left visible; the others are made hidden.
  DBGrid1->SetDataSource(DataSource2);
  // A double click on the grid leads to the relationship window, which DBGrid1DblClick brings
  // forward.
  DBGrid1->OnDblClick = [this](QObject* s) { DBGrid1DblClick(s); };
  FillPage(page, DBGrid1);
}

}  // namespace plotkit
