#include "workbench/charform.h"

#include "workbench/components.h"
#include "workbench/relform.h"
#include "workbench/storyform.h"

namespace plotkit {

TCharForm* CharForm = nullptr;

TCharForm::TCharForm()
    : TRecordForm(QStringLiteral("Character"), QStringLiteral("character")), TPopupEditMenu(this) {
  Relationships = NewTable(components_, QStringLiteral("Relationships"), QStringLiteral("relation.dbf"), QStringLiteral("CharRel"), DataSource1);
  RelationshipsTYPE = AddStringField(Relationships, "TYPE", 20, FieldOptions().Width(20));
  RelationshipsDESCRIP = AddStringField(Relationships, "DESCRIP", 255, FieldOptions().Hidden());
  RelationshipsCHANGE = AddStringField(Relationships, "CHANGE", 255, FieldOptions().Hidden());
  RelationshipsPERSON1 = AddFloatField(Relationships, "PERSON1", FieldOptions().Hidden());
  RelationshipsPERSON2 =
      AddStringField(Relationships, "PERSON2", 30, FieldOptions().Label("RELATED PERSON").Width(30));
  DataSource2 = NewDataSource(components_, QStringLiteral("DataSource2"), Relationships);

  MakeTitleRow();
  MakeMainPage(TabbedNotebook1->Page(QStringLiteral("Main")));
  MakeMotivationPage(TabbedNotebook1->Page(QStringLiteral("Motivation")));
  MakeBackgroundPage(TabbedNotebook1->Page(QStringLiteral("Background")));
  MakeNotesPage(TabbedNotebook1->Page(QStringLiteral("Notes")));
  MakeRelationshipsPage(TabbedNotebook1->Page(QStringLiteral("Relationships")));

  for (TControl* control : std::initializer_list<TControl*>{
           EditName, EditAlias, EditPhysicaldescription, EditOccupation, MemoPersonality, MemoChangeDuringStory,
           MemoOuterMotivation, MemoOuterConflict, MemoInnerMotivation, MemoInnerConflict, MemoBackground,
           MemoNotes}) {
    control->SetPopupMenu(PopupMenu1);
  }

  OnCreate = [this](QObject* s) { FormCreate(s); };
}

void TCharForm::FormCreate(QObject*) {
  Relationships->Open();
  SetLeft(81);
  SetTop(35);
  SetWidth(437);
  SetHeight(378);
  TabbedNotebook1->SetActivePage(QStringLiteral("Main"));
  DataSource1->SetDataSet(StoryForm->Chars);
  SetWindowState(wsMinimized);
}

void TCharForm::DBNavigator1Click(QObject*, TNavigateBtn Button) {
  if (Button != nbPost) TabbedNotebook1->SetActivePage(QStringLiteral("Main"));
}

void TCharForm::DBGrid1DblClick(QObject*) { plotkit::BringForward(RelForm); }

}  // namespace plotkit
