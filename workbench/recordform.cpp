#include "workbench/recordform.h"

#include <QIcon>

#include "resources/images.h"
#include "workbench/components.h"

namespace plotkit {

TRecordForm::TRecordForm(const QString& caption, const QString& picture) {
  SetCaption(caption);
  SetFormStyle(fsMDIChild);
  SetBorderIcons(biSystemMenu | biMinimize);
  SetIcon(QIcon(ProgramPicture(picture)));
  SetVisible(true);
  SetWindowState(wsMinimized);

  DataSource1 = NewDataSource(components_, QStringLiteral("DataSource1"), nullptr);

  OnClose = [this](QObject* s, TCloseAction& a) { FormClose(s, a); };
  OnDeactivate = [this](QObject* s) { FormDeactivate(s); };
}

// The controls go before the data components they are bound to.
TRecordForm::~TRecordForm() { DestroyControls(this); }

// The close action stays as the platform set it: a child with a minimise
// button is minimised.
void TRecordForm::FormClose(QObject*, TCloseAction&) { PostPendingChanges(DataSource1); }

void TRecordForm::FormDeactivate(QObject*) { PostPendingChanges(DataSource1); }

}  // namespace plotkit
