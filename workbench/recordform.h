// What the scene, character and relationship windows share: an MDI child
// with the system menu and a minimise button (so a close request only
// minimises it), its own icon, visible and minimised from the start; and the
// close and deactivation steps, which post a pending insert or edit of the
// window's own main table, the one its DataSource1 shows, and nothing else
// (the character window posts its characters, never the relationships).
#pragma once

#include <QString>

#include "dataset/dataset.h"
#include "forms/componentlist.h"
#include "forms/form.h"

namespace plotkit {

class TRecordForm : public TForm {
  Q_OBJECT

 public:
  // `picture`: the name of one of the program's pictures, the window's icon.
  TRecordForm(const QString& caption, const QString& picture);
  ~TRecordForm() override;

  // The window's main table; bound to a shared table at creation.
  TDataSource* DataSource1;

  void FormClose(QObject* Sender, TCloseAction& Action);
  void FormDeactivate(QObject* Sender);

 protected:
  // The window's own non-visual components, destroyed after its controls.
  TComponentList components_;
};

}  // namespace plotkit
