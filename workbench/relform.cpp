#include "workbench/relform.h"

#include "workbench/charform.h"
#include "workbench/components.h"

namespace plotkit {

TRelForm* RelForm = nullptr;

TRelForm::TRelForm() : TRecordForm(QStringLiteral("Relationship"), QStringLiteral("relationship")) {
  OnCreate = [this](QObject* s) { FormCreate(s); };
}

void TRelForm::FormCreate(QObject*) {
  SetLeft(189);
  SetTop(51);
  SetWidth(369);
  SetHeight(349);
  DataSource1->SetDataSet(CharForm->Relationships);
  SetWindowState(wsMinimized);
}

}  // namespace plotkit
