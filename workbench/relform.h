// The relationship window: one relationship of the current character, the
// record on which the character window's relationships table stands.
#pragma once

#include "dataset/dataset.h"
#include "workbench/recordform.h"

namespace plotkit {

class TRelForm : public TRecordForm {
  Q_OBJECT

 public:
  TRelForm();


  void FormCreate(QObject* Sender);
};

extern TRelForm* RelForm;

}  // namespace plotkit
