// Making the labelled data-aware controls of the record windows: each
// control bound to its column, each label naming its control (the caption
// is the control's accessible name) and carrying its hint.
#pragma once

#include <QRect>
#include <QString>
#include <initializer_list>

#include "dataset/dataset.h"
#include "forms/controls.h"
#include "forms/dbcontrols.h"

namespace plotkit {

// A data-aware control of class Control on `parent`, at `bounds`, showing
// `column` of `source`.
template <class Control>
Control* NewFieldControl(QWidget* parent, TDataSource* source, const char* column, const QRect& bounds) {
  auto* control = new Control(parent);
  control->setGeometry(bounds);
  control->SetDataSource(source);
  control->SetDataField(QString::fromLatin1(column));
  return control;
}

// A data-aware memo that wraps its words and has no scroll bars.
TDBMemo* NewFieldMemo(QWidget* parent, TDataSource* source, const char* column, const QRect& bounds);

// The label of `control`; `hint` is shown while the mouse rests on the
// label (none when null).
TLabel* NewFieldLabel(QWidget* parent, const char* caption, const char* hint, QWidget* control,
                      const QRect& bounds);

// A record navigator at the top left of `parent`, with the buttons First,
// Prior, Next, Last, Insert, Delete and Post.
TDBNavigator* NewRecordNavigator(QWidget* parent, TDataSource* source);

// The tab order of controls, in the order given.
void SetTabOrder(std::initializer_list<QWidget*> controls);

}  // namespace plotkit
