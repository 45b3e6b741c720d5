// The scene window: one scene of the current story, the record on which the
// story window's scenes table stands.
#pragma once

#include "dataset/dataset.h"
#include "forms/form.h"
#include "workbench/components.h"

namespace plotkit {

class TSceneForm : public TForm {
  Q_OBJECT

 public:
  TSceneForm();
  ~TSceneForm() override;

  TTabbedNotebook* TabbedNotebook1;
  TDataSource* DataSource1;  // bound to the story window's Scenes at creation

  void FormCreate(QObject* Sender);
  void FormClose(QObject* Sender, TCloseAction& Action);
  void FormDeactivate(QObject* Sender);

 private:
  TComponentList components_;
};

extern TSceneForm* SceneForm;

}  // namespace plotkit
