#include "workbench/sceneform.h"

#include "workbench/components.h"
#include "workbench/storyform.h"

namespace plotkit {

TSceneForm* SceneForm = nullptr;

TSceneForm::TSceneForm() {
  SetUpRecordWindow(this, QStringLiteral("Scene"), QStringLiteral("scene"));

  DataSource1 = NewDataSource(components_, QStringLiteral("DataSource1"), nullptr);
  TabbedNotebook1 = new TTabbedNotebook(ClientArea());
  for (const char* page : {"Main", "Notes", "Text"})
    TabbedNotebook1->AddPage(QString::fromLatin1(page));
  FillClientArea(this, TabbedNotebook1);

  OnCreate = [this](QObject* s) { FormCreate(s); };
  OnClose = [this](QObject* s, TCloseAction& a) { FormClose(s, a); };
  OnDeactivate = [this](QObject* s) { FormDeactivate(s); };
}

TSceneForm::~TSceneForm() { DestroyControls(this); }

void TSceneForm::FormCreate(QObject*) {
  SetLeft(43);
  SetTop(19);
  SetHeight(377);
  SetWidth(436);
  TabbedNotebook1->SetActivePage(QStringLiteral("Main"));
  DataSource1->SetDataSet(StoryForm->Scenes);
  SetWindowState(wsMinimized);
}

void TSceneForm::FormClose(QObject*, TCloseAction&) { PostPendingChanges(DataSource1); }

void TSceneForm::FormDeactivate(QObject*) { PostPendingChanges(DataSource1); }

}  // namespace plotkit
