#include "forms/dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>

#include "forms/application.h"

namespace plotkit {

std::function<bool(TSaveDialog&)> TSaveDialog::ExecuteHook;

bool TSaveDialog::Execute() {
  if (ExecuteHook) return ExecuteHook(*this);
  QFileDialog dialog(owner_, title_);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  if (!filter_.isEmpty()) dialog.setNameFilter(filter_);
  if (!defaultExt_.isEmpty()) dialog.setDefaultSuffix(defaultExt_);
  if (!fileName_.isEmpty()) dialog.selectFile(fileName_);
  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return false;
  fileName_ = files.first();
  return true;
}

QString TClipboard::AsText() const { return QGuiApplication::clipboard()->text(); }

void TClipboard::SetAsText(const QString& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(text);
}

void TClipboard::Clear() { QGuiApplication::clipboard()->clear(); }

TClipboard* Clipboard() {
  static TClipboard clipboard;
  return &clipboard;
}

bool ConfirmDelete() {
  const QString caption = QStringLiteral("Confirm");
  return Application->MessageBox(QStringLiteral("Delete record?"), caption, QMessageBox::Question,
                                 QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

}  // namespace plotkit
