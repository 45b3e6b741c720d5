#include "workbench/sceneform.h"

#include "workbench/storyform.h"

namespace plotkit {

TSceneForm* SceneForm = nullptr;

TSceneForm::TSceneForm() : TRecordForm(QStringLiteral("Scene"), QStringLiteral("scene")), TPopupEditMenu(this) {
  LayOut();

  OnCreate = [this](QObject* s) { FormCreate(s); };
  DBNavigator1->OnClick = [this](QObject* s, TNavigateBtn b) { DBNavigator1Click(s, b); };
  MemoText->OnKeyDown = [this](QObject* s, std::uint16_t& k, TShiftState sh) { MemoTextKeyDown(s, k, sh); };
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

void TSceneForm::DBNavigator1Click(QObject*, TNavigateBtn Button) {
  if (Button != nbPost) TabbedNotebook1->SetActivePage(QStringLiteral("Main"));
}

}  // namespace plotkit
