// The relationship window: one relationship of the current character, the
// record on which the character window's relationships table stands.
#pragma once

#include "dataset/dataset.h"
#include "forms/form.h"
#include "workbench/components.h"

namespace plotkit {

class TRelForm : public TForm {
  Q_OBJECT

 public:
  TRelForm();
  ~TRelForm() override;

  TDataSource* DataSource1;  // bound to the character window's Relationships at creation

  void FormClose(QObject* Sender, TCloseAction& Action);
  void FormCreate(QObject* Sender);
  void FormDeactivate(QObject* Sender);

 private:
  TComponentList components_;
};

extern TRelForm* RelForm;

}  // namespace plotkit
