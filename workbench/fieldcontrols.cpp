/*
 * Builds the memos, labels and navigator of the record windows and chains their tab order.
 * NewFieldMemo adds its settings to what NewFieldControl makes. Controls come before labels, which
 * point at them, and SetTabOrder comes last, once its controls exist.
 */
#include "workbench/fieldcontrols.h"

namespace plotkit {

TDBMemo* NewFieldMemo(QWidget* parent, TDataSource* source, const char* column, const QRect& bounds) {
  TDBMemo* memo = NewFieldControl<TDBMemo>(parent, source, column, bounds);
  memo->SetWordWrap(true);
  memo->SetScrollBars(ssNone);
  return memo;
}

TLabel* NewFieldLabel(QWidget* parent, const char* caption, const char* hint, QWidget* control,
                      const QRect& bounds) {
  auto* label = new TLabel(parent, QString::fromUtf8(caption));
  label->setGeometry(bounds);
  if (hint != nullptr) label->SetHint(QString::fromUtf8(hint));
  label->SetFocusControl(control);
  return label;
}

TDBNavigator* NewRecordNavigator(QWidget* parent, TDataSource* source) {
  auto* navigator = new TDBNavigator(parent);
  navigator->setGeometry(4, 4, 175, 25);
  navigator->SetVisibleButtons({nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbPost});
  navigator->SetDataSource(source);
  return navigator;
}

void SetTabOrder(std::initializer_list<QWidget*> controls) {
  QWidget* previous = nullptr;
  // Qt links controls in pairs, so A, B, C becomes A to B, then B to C; a list of fewer than two
  // changes nothing.
  for (QWidget* control : controls) {
    if (previous != nullptr) QWidget::setTabOrder(previous, control);
    previous = control;
  }
}

}  // namespace plotkit
