// The relationship window: one relationship of the current character, the
// record on which the character window's relationships table stands. The
// related person is picked from the current story's characters.
#pragma once

#include "dataset/dataset.h"
#include "forms/dbcontrols.h"
#include "forms/form.h"
#include "workbench/components.h"

namespace plotkit {

class TRelForm : public TForm {
  Q_OBJECT

 public:
  TRelForm();
  ~TRelForm() override;

  TDBNavigator* DBNavigator1;
  TLabel* TextRel;  // the character whose relationships are shown, as of the last activation
  TBevel* Bevel1;
  TLabel* LabelPerson2;
  TDBComboBox* BoxPerson2;
  TLabel* LabelType;
  TDBComboBox* BoxType;
  TLabel* LabelGeneralDescription;
  TDBMemo* MemoGeneralDescription;
  TLabel* LabelChangeDuringStory;
  TDBMemo* MemoChangeDuringStory;

  TDataSource* DataSource1;  // bound to the character window's Relationships at creation

  void FormClose(QObject* Sender, TCloseAction& Action);
  void FormCreate(QObject* Sender);
  void BoxPerson2DropDown(QObject* Sender);
  void FormDeactivate(QObject* Sender);
  void FormActivate(QObject* Sender);

 private:
  void MakeLayout();

  TComponentList components_;
};

extern TRelForm* RelForm;

}  // namespace plotkit
