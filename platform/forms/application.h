// The application object: the program's forms, the message loop, the error
// box, the help viewer, and the one guard through which every handler that Qt
// calls runs.
#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTextBrowser>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QApplication;
class QWidget;

namespace plotkit {

class TForm;

// Hands an exception that reached a Qt boundary to the application object.
void HandleException(const std::exception& e) noexcept;
void HandleUnknownException() noexcept;

// Runs a handler called by Qt (slot, event override, event filter). An
// exception ends the handler and is shown in the application's error box.
// Returns true when the handler ran to its end.
template <class F>
bool Guard(F&& handler) noexcept {
  try {
    std::forward<F>(handler)();
    return true;
  } catch (const std::exception& e) {
    HandleException(e);
  } catch (...) {
    HandleUnknownException();
  }
  return false;
}

// A message box request, as handed to TApplication::MessageBoxHook.
struct TMessageBoxRequest {
  QString Caption;
  QString Text;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons Buttons = QMessageBox::Ok;
};

// Windows help commands understood by HelpCommand.
constexpr int HELP_CONTEXT = 0x0001;
constexpr int HELP_QUIT = 0x0002;
constexpr int HELP_CONTENTS = 0x0003;

class TApplication {
 public:
  // Creates the Qt application (or adopts one that exists) and makes this the
  // global Application.
  TApplication(int& argc, char** argv);
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // The error box's caption; when empty, the program's name. At most 63
  // characters of it show.
  QString Title() const;
  void SetTitle(const QString& title);
  QString HelpFile() const { return helpFile_; }
  void SetHelpFile(const QString& name) { helpFile_ = name; }

  // Makes a form of class T (its constructor builds its layout), stores it in
  // `reference`, runs its creation step (OnCreate) and shows it when its
  // layout made it visible. The first form created is the main form. An error
  // in the creation step is shown in the error box; the form exists all the
  // same.
  template <class T>
  void CreateForm(T*& reference) {
    T* form = new T();
    reference = form;
    Register(form, [&reference] { reference = nullptr; });
    Created(form);
  }

  // Shows the main form and runs the message loop until the application is
  // told to terminate; then destroys the forms in reverse order of creation.
  void Run();
  void Terminate();
  bool Terminated() const { return terminated_; }
  // Destroys every form made by CreateForm, last created first, running their
  // destroy steps, and clears their references.
  void DestroyForms();
  // True while DestroyForms runs: no form is activated then.
  bool DestroyingForms() const { return destroying_; }

  TForm* MainForm() const;
  std::vector<TForm*> Forms() const;

  // Shows the error box for an exception: its message, then a period unless
  // the message ends with one.
  void ShowException(const std::exception& e);
  // A message box titled `caption`; returns the button pressed.
  QMessageBox::StandardButton MessageBox(const QString& text, const QString& caption,
                                         QMessageBox::Icon icon,
                                         QMessageBox::StandardButtons buttons);

  // Opens the help viewer. HELP_CONTENTS shows the help file at its
  // contents; HELP_QUIT closes the viewer. Returns false for other commands.
  bool HelpCommand(int command, long data);
  QTextBrowser* HelpViewer() const { return helpViewer_; }
  // Where the help file was found; empty when it was not.
  QString FindHelpFile() const;

  // For tests: when set, called in place of every message box (the error box,
  // "Delete record?"); returns the button that counts as pressed.
  static std::function<QMessageBox::StandardButton(const TMessageBoxRequest&)> MessageBoxHook;

 private:
  struct Entry {
    QPointer<QWidget> form;
    TForm* raw;
    std::function<void()> clearReference;
  };
  void Register(TForm* form, std::function<void()> clearReference);
  void Created(TForm* form);

  std::unique_ptr<QApplication> ownQt_;
  QMetaObject::Connection commitHook_;
  QString title_;
  QString helpFile_;
  std::vector<Entry> forms_;
  bool terminated_ = false;
  bool destroying_ = false;
  QPointer<QTextBrowser> helpViewer_;
};

extern TApplication* Application;

}  // namespace plotkit
