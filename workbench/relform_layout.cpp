// The relationship window's layout: the navigator and the character's name
// over a rule, then the four fields in one column, each under its label, in
// tab order.
#include "workbench/fieldcontrols.h"
#include "workbench/relform.h"

namespace plotkit {

namespace {

constexpr int kLeft = 8;
constexpr int kBoxWidth = 170;   // about half the window
constexpr int kMemoWidth = 345;  // across the window
constexpr int kEditHeight = 22;
constexpr int kMemoHeight = 64;

QRect LabelAt(int top) { return QRect(kLeft, top, 200, 16); }

}  // namespace

void TRelForm::MakeLayout() {
  QWidget* client = ClientArea();
  DBNavigator1 = NewRecordNavigator(client, DataSource1);

  TextRel = new TLabel(client);
  TextRel->setGeometry(188, 8, 170, 18);
  TextRel->setTextFormat(Qt::PlainText);
  QFont bold = TextRel->font();
  bold.setBold(true);
  TextRel->setFont(bold);

  Bevel1 = new TBevel(client, bsTopLine);
  Bevel1->setGeometry(0, 34, 2000, 2);  // the rule runs across however wide the window is

  BoxPerson2 = NewFieldControl<TDBComboBox>(client, DataSource1, "PERSON2", QRect(kLeft, 60, kBoxWidth, kEditHeight));
  BoxPerson2->SetDropDownCount(8);
  BoxPerson2->OnDropDown = [this](QObject* s) { BoxPerson2DropDown(s); };
  LabelPerson2 = NewFieldLabel(client, "Related person", nullptr, BoxPerson2, LabelAt(42));

  BoxType = NewFieldControl<TDBComboBox>(client, DataSource1, "TYPE", QRect(kLeft, 106, kBoxWidth, kEditHeight));
  for (const char* type : {"Friend", "Lover", "Co-worker", "Roomate", "Classmate", "Neighbor", "Enemy", "Competitor",
                           "Acquaintance", "Wife", "Husband", "Sister", "Brother", "Mother", "Father", "Son",
                           "Daughter"})
    BoxType->Items().Add(QString::fromLatin1(type));
  BoxType->SetDropDownCount(17);
  LabelType = NewFieldLabel(client, "Type", nullptr, BoxType, LabelAt(88));

  MemoGeneralDescription =
      NewFieldMemo(client, DataSource1, "DESCRIP", QRect(kLeft, 152, kMemoWidth, kMemoHeight));
  LabelGeneralDescription =
      NewFieldLabel(client, "General description",
                    "A general description of the relationship, independent of the change during story",
                    MemoGeneralDescription, LabelAt(134));

  MemoChangeDuringStory = NewFieldMemo(client, DataSource1, "CHANGE", QRect(kLeft, 238, kMemoWidth, kMemoHeight));
  LabelChangeDuringStory = NewFieldLabel(client, "Change during story",
                                         "The evolution of the relationship during the story", MemoChangeDuringStory,
                                         LabelAt(220));

  SetTabOrder({BoxPerson2, BoxType, MemoGeneralDescription, MemoChangeDuringStory});
  // The first field has the focus when the window is first activated.
  SetActiveControl(BoxPerson2);
}

}  // namespace plotkit
