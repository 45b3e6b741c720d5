#include "workbench/sceneform.h"

#include "workbench/components.h"
#include "workbench/storyform.h"

namespace plotkit {

TSceneForm* SceneForm = nullptr;

TSceneForm::TSceneForm() : TRecordForm(QStringLiteral("Scene"), QStringLiteral("scene")) {
  TabbedNotebook1 = new TTabbedNotebook(ClientArea());
  for (const char* page : {"Main", "Notes", "Text"})
    TabbedNotebook1->AddPage(QString::fromLatin1(page));
  FillClientArea(this, TabbedNotebook1);

  OnCreate = [this](QObject* s) { FormCreate(s); };
}

void TSceneForm::FormCreate(QObject*) {
  SetLeft(43);
  SetTop(19);
  SetHeight(377);
  SetWidth(436);
  TabbedNotebook1->SetActivePage(QStringLiteral("Main"));
  DataSource1->SetDataSet(StoryForm->Scenes);
  SetWindowState(wsMinimized);
}

}  // namespace plotkit
