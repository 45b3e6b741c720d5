#include "workbench/sceneform.h"

#include "workbench/components.h"
#include "workbench/storyform.h"

namespace plotkit {

TSceneForm* SceneForm = nullptr;

TSceneForm::TSceneForm() {
  SetUpRecordWindow(this, QStringLiteral("Scene"), QStringLiteral("scene"));
  DataSource1 = NewDataSource(components_, QStringLiteral("DataSource1"), nullptr);
  LayOut();

  OnCreate = [this](QObject* s) { FormCreate(s); };
  OnClose = [this](QObject* s, TCloseAction& a) { FormClose(s, a); };
  OnDeactivate = [this](QObject* s) { FormDeactivate(s); };
  DBNavigator1->OnClick = [this](QObject* s, TNavigateBtn b) { DBNavigator1Click(s, b); };
  MemoText->OnKeyDown = [this](QObject* s, std::uint16_t& k, TShiftState sh) { MemoTextKeyDown(s, k, sh); };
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

void TSceneForm::DBNavigator1Click(QObject*, TNavigateBtn Button) {
  if (Button != nbPost) TabbedNotebook1->SetActivePage(QStringLiteral("Main"));
}

}  // namespace plotkit
