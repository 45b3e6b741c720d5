// The character window: one character of the current story, the record on
// which the story window's characters table stands. It owns the
// relationships table.
#pragma once

#include "dataset/dataset.h"
#include "dataset/ttable.h"
#include "workbench/recordform.h"

namespace plotkit {

class TCharForm : public TRecordForm {
  Q_OBJECT

 public:
  TCharForm();

  TTabbedNotebook* TabbedNotebook1;

  TTable* Relationships;
  TStringField* RelationshipsTYPE;
  TStringField* RelationshipsDESCRIP;
  TStringField* RelationshipsCHANGE;
  TFloatField* RelationshipsPERSON1;
  TStringField* RelationshipsPERSON2;
  TDataSource* DataSource2;  // Relationships

  void FormCreate(QObject* Sender);
};

extern TCharForm* CharForm;

}  // namespace plotkit
