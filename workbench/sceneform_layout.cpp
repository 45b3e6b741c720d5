// The scene window's controls: the top strip with the navigator and the
// title line, and the notebook's pages "Main", "Notes" and "Text".
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <utility>

#include "workbench/fieldcontrols.h"
#include "workbench/sceneform.h"

namespace plotkit {

namespace {

// The window's font, which its text memo also sets on itself.
QFont SceneFont() {
  QFont font(QStringLiteral("MS Sans Serif"));
  // Sized in pixels, not points, so the text keeps its height whatever the screen's logical
  // resolution.
  font.setPixelSize(11);
  return font;
}

}  // namespace

// The pages come first because the naming, menu and binding steps below use the control pointers
// that the page functions set; run earlier, they would read uninitialised members.
void TSceneForm::LayOut() {
  setFont(SceneFont());
  QWidget* client = ClientArea();
  auto* strip = new QWidget(client);
  LayOutTopStrip(strip);
  TabbedNotebook1 = new TTabbedNotebook(client);
  LayOutMainPage(TabbedNotebook1->AddPage(QStringLiteral("Main")));
  LayOutNotesPage(TabbedNotebook1->AddPage(QStringLiteral("Notes")));
  LayOutTextPage(TabbedNotebook1->AddPage(QStringLiteral("Text")));
  auto* layout = new QVBoxLayout(client);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(strip);
  // The stretch factor gives the notebook the height left over, while the strip keeps its own.
  layout->addWidget(TabbedNotebook1, 1);

  const std::pair<QObject*, const char*> names[] = {
      {TabbedNotebook1, "TabbedNotebook1"}, {DBNavigator1, "DBNavigator1"}, {MemoNotes, "MemoNotes"},
      {DBText3, "DBText3"},                 {Label1, "Label1"},             {Label2, "Label2"},
      {MemoText, "MemoText"},               {EditLocation, "EditLocation"}, {TextNumber, "TextNumber"},
      {Label3, "Label3"},                   {EditNumber, "EditNumber"},     {MemoOutline, "MemoOutline"}};
  for (const auto& [component, name] : names) component->setObjectName(QString::fromLatin1(name));

  // The list's type is spelled out because it mixes edits and memos, from which a plain braced
  // list could not deduce one pointer type.
  for (TControl* control : std::initializer_list<TControl*>{EditLocation, EditNumber, MemoOutline, MemoNotes, MemoText})
    control->SetPopupMenu(PopupMenu1);

  // The text memo hears of the scenes table last: when it refuses a stored
  // text, the error it raises reaches the step that moved the table after
  // the window's other controls have shown the scene.
  for (TDBEdit* edit : {EditLocation, EditNumber}) edit->SetDataSource(DataSource1);
  for (TDBMemo* memo : {MemoOutline, MemoNotes}) memo->SetDataSource(DataSource1);
  for (TDBText* text : {TextNumber, DBText3}) text->SetDataSource(DataSource1);
  MemoText->SetDataSource(DataSource1);
}

// The navigator takes DataSource1 at once; the two texts get only their field names here and are
// bound at the end of LayOut.
void TSceneForm::LayOutTopStrip(QWidget* strip) {
  DBNavigator1 = NewRecordNavigator(strip, DataSource1);
  DBNavigator1->setAccessibleName(QStringLiteral("Navigator"));
  TextNumber = new TDBText(strip);
  TextNumber->SetDataField(QStringLiteral("NUMBER"));
  TextNumber->setMinimumWidth(30);
  DBText3 = new TDBText(strip);
  DBText3->SetDataField(QStringLiteral("LOCATION"));
  auto* layout = new QHBoxLayout(strip);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  layout->addWidget(DBNavigator1);
  layout->addWidget(TextNumber);
  // The location takes the width that the navigator and the number leave.
  layout->addWidget(DBText3, 1);
}

void TSceneForm::LayOutMainPage(QWidget* page) {
  // The controls of this page are made before their labels, because NewFieldLabel is handed the
  // control each label belongs to. They carry field names only; LayOut attaches the data source.
  EditLocation = new TDBEdit(page);
  EditLocation->SetDataField(QStringLiteral("LOCATION"));
  EditNumber = new TDBEdit(page);
  EditNumber->SetDataField(QStringLiteral("NUMBER"));
  EditNumber->setFixedWidth(48);
  MemoOutline = new TDBMemo(page);
  MemoOutline->SetDataField(QStringLiteral("OUTLINE"));

  // The labels above their controls, placed by the page's grid.
  Label1 = NewFieldLabel(page, "Location", "Where the scene takes place", EditLocation, QRect());
  Label3 = NewFieldLabel(page, "#", nullptr, EditNumber, QRect());
  Label2 = NewFieldLabel(page, "Outline", "General description of what happens in the scene", MemoOutline, QRect());

  auto* layout = new QGridLayout(page);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setVerticalSpacing(2);
  layout->addWidget(Label1, 0, 0);
  layout->addWidget(Label3, 0, 1);
  layout->addWidget(EditLocation, 1, 0);
  layout->addWidget(EditNumber, 1, 1);
  // Row 2 holds nothing but this spacer, which sets the outline off from the fields above.
  layout->addItem(new QSpacerItem(0, 6), 2, 0);
  layout->addWidget(Label2, 3, 0, 1, 2);
  layout->addWidget(MemoOutline, 4, 0, 1, 2);
  // Row 4 and column 0 take the extra space: the outline grows both ways, and the location widens
  // while the number box stays 48 wide.
  layout->setRowStretch(4, 1);
  layout->setColumnStretch(0, 1);
}

void TSceneForm::LayOutNotesPage(QWidget* page) {
  MemoNotes = new TDBMemo(page);
  MemoNotes->SetDataField(QStringLiteral("NOTES"));
  // The page has no label, so this name is what tells a screen reader which field the memo holds.
  MemoNotes->setAccessibleName(QStringLiteral("Notes"));
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(MemoNotes);
}

void TSceneForm::LayOutTextPage(QWidget* page) {
  MemoText = new TDBMemo(page);
  MemoText->SetDataField(QStringLiteral("TEXT"));
  MemoText->setAccessibleName(QStringLiteral("Text"));
  // A font set on the memo itself stays when the window's font is changed later; an inherited one
  // would follow it.
  MemoText->setFont(SceneFont());
  // Both limits share one constant and must stay equal: with a higher entry limit, a text could be
  // typed and stored that the memo then refuses to show. A line of 10 characters with its break
  // uses 12 of the 32767.
  MemoText->SetMaxLength(TextLimit);
  MemoText->SetLoadLimit(TextLimit);
  // Tab goes into the text instead of moving the focus, so a cue's leading tab can also be typed
  // by hand.
  MemoText->SetWantTabs(true);
  MemoText->SetWantReturns(true);
  MemoText->SetScrollBars(ssVertical);
  MemoText->SetWordWrap(true);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(MemoText);
}

}  // namespace plotkit
