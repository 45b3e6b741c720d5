#include "workbench/relform.h"

#include "workbench/charform.h"
#include "workbench/components.h"
#include "workbench/storyform.h"

namespace plotkit {

TRelForm* RelForm = nullptr;

TRelForm::TRelForm() {
  SetUpRecordWindow(this, QStringLiteral("Relationship"), QStringLiteral("relationship"));

  DataSource1 = NewDataSource(components_, QStringLiteral("DataSource1"), nullptr);
  MakeLayout();

  OnCreate = [this](QObject* s) { FormCreate(s); };
  OnClose = [this](QObject* s, TCloseAction& a) { FormClose(s, a); };
  OnDeactivate = [this](QObject* s) { FormDeactivate(s); };
  OnActivate = [this](QObject* s) { FormActivate(s); };
}

TRelForm::~TRelForm() { DestroyControls(this); }

void TRelForm::FormClose(QObject*, TCloseAction&) { PostPendingChanges(DataSource1); }

void TRelForm::FormCreate(QObject*) {
  SetLeft(189);
  SetTop(51);
  SetWidth(369);
  SetHeight(349);
  DataSource1->SetDataSet(CharForm->Relationships);
  SetWindowState(wsMinimized);
}

void TRelForm::FormDeactivate(QObject*) { PostPendingChanges(DataSource1); }

void TRelForm::FormActivate(QObject*) {
  // A characters table that never opened has no current character: its name
  // reads as empty text.
  TextRel->SetCaption(StoryForm->Chars->Active() ? StoryForm->CharsNAME->AsString() : QString());
}

}  // namespace plotkit
