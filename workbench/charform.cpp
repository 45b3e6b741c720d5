#include "workbench/charform.h"

#include "workbench/components.h"
#include "workbench/storyform.h"

namespace plotkit {

TCharForm* CharForm = nullptr;

TCharForm::TCharForm() : TRecordForm(QStringLiteral("Character"), QStringLiteral("character")) {
  Relationships = NewTable(components_, QStringLiteral("Relationships"), QStringLiteral("relation.dbf"), QStringLiteral("CharRel"), DataSource1);
  RelationshipsTYPE = AddStringField(Relationships, "TYPE", 0, FieldOptions().Width(20));
  RelationshipsDESCRIP = AddStringField(Relationships, "DESCRIP", 255, FieldOptions().Hidden());
  RelationshipsCHANGE = AddStringField(Relationships, "CHANGE", 255, FieldOptions().Hidden());
  RelationshipsPERSON1 = AddFloatField(Relationships, "PERSON1", FieldOptions().Hidden());
  RelationshipsPERSON2 =
      AddStringField(Relationships, "PERSON2", 30, FieldOptions().Label("RELATED PERSON").Width(30));
  DataSource2 = NewDataSource(components_, QStringLiteral("DataSource2"), Relationships);

  TabbedNotebook1 = new TTabbedNotebook(ClientArea());
  for (const char* page : {"Main", "Motivation", "Background", "Notes", "Relationships"})
    TabbedNotebook1->AddPage(QString::fromLatin1(page));
  FillClientArea(this, TabbedNotebook1);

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

}  // namespace plotkit
