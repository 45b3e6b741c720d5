#include "workbench/relform.h"

#include "workbench/charform.h"
#include "workbench/components.h"
#include "workbench/storyform.h"

namespace plotkit {

TRelForm* RelForm = nullptr;

TRelForm::TRelForm() : TRecordForm(QStringLiteral("Relationship"), QStringLiteral("relationship")) {
  MakeLayout();
  OnCreate = [this](QObject* s) { FormCreate(s); };
  OnActivate = [this](QObject* s) { FormActivate(s); };
}

void TRelForm::FormCreate(QObject*) {
  SetLeft(189);
  SetTop(51);
  SetWidth(369);
  SetHeight(349);
  DataSource1->SetDataSet(CharForm->Relationships);
  SetWindowState(wsMinimized);
}

void TRelForm::FormActivate(QObject*) {
  // A characters table that never opened has no current character: its name
  // reads as empty text.
  TextRel->SetCaption(StoryForm->Chars->Active() ? StoryForm->CharsNAME->AsString() : QString());
}

}  // namespace plotkit
