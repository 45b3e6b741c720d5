// The save dialog, the clipboard and the confirmation question.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace plotkit {

// The save-file dialog: FileName proposes a name and holds the chosen one.
// With nothing set it offers no filter, adds no extension and does not ask
// before an existing file is replaced.
class TSaveDialog {
 public:
  explicit TSaveDialog(QWidget* owner = nullptr) : owner_(owner) {}
  QString FileName() const { return fileName_; }
  void SetFileName(const QString& name) { fileName_ = name; }
  QString Filter() const { return filter_; }
  void SetFilter(const QString& filter) { filter_ = filter; }
  QString DefaultExt() const { return defaultExt_; }
  void SetDefaultExt(const QString& ext) { defaultExt_ = ext; }
  QString Title() const { return title_; }
  void SetTitle(const QString& title) { title_ = title; }
  // Asks for a file; false when the user cancels (FileName then unchanged).
  bool Execute();

  // For tests: when set, called in place of the dialog. It may change the
  // file name and returns what Execute returns.
  static std::function<bool(TSaveDialog&)> ExecuteHook;

 private:
  QWidget* owner_;
  QString fileName_;
  QString filter_;
  QString defaultExt_;
  QString title_;
};

class TClipboard {
 public:
  // The clipboard's text; setting it first empties the clipboard of every
  // format.
  QString AsText() const;
  void SetAsText(const QString& text);
  void Clear();
};

TClipboard* Clipboard();

// Asks "Delete record?" with OK and Cancel; true on OK.
bool ConfirmDelete();

}  // namespace plotkit
