// The character window: one character of the current story, the record on
// which the story window's characters table stands. It owns the
// relationships table.
#pragma once

#include "dataset/dataset.h"
#include "dataset/ttable.h"
#include "forms/form.h"
#include "workbench/components.h"

namespace plotkit {

class TCharForm : public TForm {
  Q_OBJECT

 public:
  TCharForm();
  ~TCharForm() override;

  TTabbedNotebook* TabbedNotebook1;
  TDataSource* DataSource1;  // bound to the story window's Chars at creation

  TTable* Relationships;
  TStringField* RelationshipsTYPE;
  TStringField* RelationshipsDESCRIP;
  TStringField* RelationshipsCHANGE;
  TFloatField* RelationshipsPERSON1;
  TStringField* RelationshipsPERSON2;
  TDataSource* DataSource2;  // Relationships

  void FormCreate(QObject* Sender);
  void FormClose(QObject* Sender, TCloseAction& Action);
  void FormDeactivate(QObject* Sender);

 private:
  TComponentList components_;
};

extern TCharForm* CharForm;

}  // namespace plotkit
