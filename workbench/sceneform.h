// The scene window: one scene of the current story, the record on which the
// story window's scenes table stands.
#pragma once

#include "dataset/dataset.h"
#include "workbench/recordform.h"

namespace plotkit {

class TSceneForm : public TRecordForm {
  Q_OBJECT

 public:
  TSceneForm();

  TTabbedNotebook* TabbedNotebook1;

  void FormCreate(QObject* Sender);
};

extern TSceneForm* SceneForm;

}  // namespace plotkit
