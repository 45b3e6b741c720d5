#include "forms/application.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QTextBrowser>
#include <new>
#include <stdexcept>
#include <utility>
#include <QUrl>
#include <QtGlobal>

#include "dataset/exceptions.h"
#include "dataset/ttable.h"
#include "forms/form.h"

namespace plotkit {

TApplication* Application = nullptr;
std::function<QMessageBox::StandardButton(const TMessageBoxRequest&)> TApplication::MessageBoxHook;

namespace {

// The last line of defence: an exception from anything dispatched through
// the event loop (a raw slot a program connected itself) is shown, never
// lets Qt unwind.
class GuardedQtApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    bool result = false;
    if (IsRightPress(event)) {
      if (auto* widget = qobject_cast<QWidget*>(receiver)) {
        // A right click opens a pop-up menu; the focus stays where it was.
        std::vector<std::pair<QPointer<QWidget>, Qt::FocusPolicy>> saved;
        for (QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
          if (w->focusPolicy() & Qt::ClickFocus) {
            saved.emplace_back(w, w->focusPolicy());
            w->setFocusPolicy(static_cast<Qt::FocusPolicy>(w->focusPolicy() & ~Qt::ClickFocus));
          }
          if (w->isWindow()) break;
        }
        Guard([&] { result = QApplication::notify(receiver, event); });
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
          if (it->first) it->first->setFocusPolicy(it->second);
        }
        return result;
      }
    }
    Guard([&] { result = QApplication::notify(receiver, event); });
    return result;
  }

 private:
  static bool IsRightPress(const QEvent* event) {
    return (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) &&
           static_cast<const QMouseEvent*>(event)->button() == Qt::RightButton;
  }
};

// Short-cuts of a window's main menu act wherever the focus lies in the
// window, before the focused control sees the key, unless the pop-up menu of
// that control has the key itself.
class MenuKeyFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::ShortcutOverride) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    for (QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
      auto* control = dynamic_cast<TControl*>(w);
      if (control != nullptr) {
        if (control->PopupMenu() != nullptr && control->PopupMenu()->FindShortCut(key) != nullptr) return false;
        break;
      }
    }
    auto* window = qobject_cast<QMainWindow*>(widget->window());
    if (window == nullptr || window->menuWidget() == nullptr) return false;
    const QKeySequence pressed(key->keyCombination());
    return HasShortCut(window->menuWidget()->actions(), pressed);
  }

 private:
  static bool HasShortCut(const QList<QAction*>& actions, const QKeySequence& pressed) {
    for (const QAction* action : actions) {
      if (!action->isEnabled() || !action->isVisible()) continue;
      if (!action->shortcut().isEmpty() && action->shortcut().matches(pressed) == QKeySequence::ExactMatch) {
        return true;
      }
      if (action->menu() != nullptr && HasShortCut(action->menu()->actions(), pressed)) return true;
    }
    return false;
  }
};

QString MessageOf(const std::exception& e) {
  if (const auto* ours = dynamic_cast<const Exception*>(&e)) return ours->Message();
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return QStringLiteral("Out of memory");
  return QString::fromUtf8(e.what());
}

// The error box's text: the message, then a period unless it ends with one.
QString ErrorBoxText(const std::exception& e) {
  QString text = MessageOf(e);
  if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
  return text;
}

}  // namespace

void HandleException(const std::exception& e) noexcept {
  try {
    if (Application) {
      Application->ShowException(e);
    } else {
      qWarning("%s", e.what());
    }
  } catch (...) {
    qWarning("exception while reporting an exception");
  }
}

void HandleUnknownException() noexcept {
  HandleException(std::runtime_error("Unknown error"));
}

TApplication::TApplication(int& argc, char** argv) {
  if (QCoreApplication::instance() == nullptr) ownQt_ = std::make_unique<GuardedQtApplication>(argc, argv);
  if (auto* gui = qobject_cast<QApplication*>(QCoreApplication::instance())) {
    gui->setQuitOnLastWindowClosed(false);
    gui->installEventFilter(new MenuKeyFilter(gui));
    QObject::connect(gui, &QApplication::focusChanged, gui, [](QWidget*, QWidget* now) {
      if (TForm* form = TForm::Of(now)) form->NoteFocus(now);
    });
  }
  // What the program changed is committed whenever it is about to wait for
  // the user: its message loop, or a modal dialog's, about to block.
  if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
    commitHook_ = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock,
                                   [] { Guard([] { TTable::CommitAll(); }); });
  }
  TTable::SetNoticeHandler([](const QString& notice) {
    if (Application) Application->MessageBox(notice, Application->Title().left(63), QMessageBox::Warning, QMessageBox::Ok);
  });
  Application = this;
}

TApplication::~TApplication() {
  DestroyForms();
  Guard([] { TTable::CommitAll(); });
  QObject::disconnect(commitHook_);
  TTable::SetNoticeHandler(nullptr);
  delete helpViewer_.data();
  if (Application == this) Application = nullptr;
}

QString TApplication::Title() const {
  if (!title_.isEmpty()) return title_;
  return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

void TApplication::SetTitle(const QString& title) { title_ = title; }

void TApplication::Register(TForm* form, std::function<void()> clearReference) {
  forms_.push_back(Entry{form, form, std::move(clearReference)});
}

void TApplication::Created(TForm* form) {
  Guard([form] { form->RunCreate(); });
  if (form != MainForm()) form->ShowIfVisible();
}

TForm* TApplication::MainForm() const {
  for (const auto& entry : forms_) {
    if (entry.form) return entry.raw;
  }
  return nullptr;
}

std::vector<TForm*> TApplication::Forms() const {
  std::vector<TForm*> result;
  for (const auto& entry : forms_) {
    if (entry.form) result.push_back(entry.raw);
  }
  return result;
}

void TApplication::Run() {
  TForm* main = MainForm();
  if (main != nullptr && !terminated_) {
    main->SetVisible(true);
    main->Show();
    QCoreApplication::exec();
  }
  DestroyForms();
}

void TApplication::Terminate() {
  terminated_ = true;
  QCoreApplication::quit();
}

void TApplication::DestroyForms() {
  destroying_ = true;
  while (!forms_.empty()) {
    Entry entry = std::move(forms_.back());
    forms_.pop_back();
    if (entry.form) {
      TForm* form = entry.raw;
      Guard([form] { form->RunDestroy(); });
      QWidget* outer = form->SubWindow() ? static_cast<QWidget*>(form->SubWindow()) : form;
      delete outer;
    }
    if (entry.clearReference) entry.clearReference();
  }
  destroying_ = false;
  terminated_ = false;
}

QMessageBox::StandardButton TApplication::MessageBox(const QString& text, const QString& caption,
                                                     QMessageBox::Icon icon,
                                                     QMessageBox::StandardButtons buttons) {
  if (MessageBoxHook) return MessageBoxHook(TMessageBoxRequest{caption, text, icon, buttons});
  QMessageBox box(icon, caption, text, buttons, QApplication::activeWindow());
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

void TApplication::ShowException(const std::exception& e) {
  MessageBox(ErrorBoxText(e), Title().left(63), QMessageBox::Critical,
             QMessageBox::Ok);
}

QString TApplication::FindHelpFile() const {
  if (helpFile_.isEmpty()) return QString();
  const QFileInfo given(helpFile_);
  if (given.isAbsolute()) return given.isFile() ? given.absoluteFilePath() : QString();
  const QString name = QFileInfo(helpFile_).fileName();
  const QString exeDir = QCoreApplication::applicationDirPath();
  QStringList folders{exeDir, exeDir + QStringLiteral("/../share/plotkit"),
                      exeDir + QStringLiteral("/../share/Plotkit")};
#ifdef PLOTKIT_DATA_DIR
  folders.append(QStringLiteral(PLOTKIT_DATA_DIR));
#endif
  for (const QString& folder : folders) {
    QDir dir(folder);
    if (!dir.exists()) continue;
    if (dir.exists(name)) return dir.absoluteFilePath(name);
    // The name may be spelt in another case on a case-sensitive file system.
    for (const QString& entry : dir.entryList(QDir::Files)) {
      if (entry.compare(name, Qt::CaseInsensitive) == 0) return dir.absoluteFilePath(entry);
    }
  }
  return QString();
}

bool TApplication::HelpCommand(int command, long /*data*/) {
  if (command == HELP_QUIT) {
    if (helpViewer_) helpViewer_->close();
    return true;
  }
  if (command != HELP_CONTENTS) return false;
  if (!helpViewer_) {
    helpViewer_ = new QTextBrowser();
    helpViewer_->setAttribute(Qt::WA_DeleteOnClose, false);
    helpViewer_->setOpenExternalLinks(true);
    helpViewer_->resize(600, 500);
  }
  helpViewer_->setWindowTitle(Title() + QStringLiteral(" Help"));
  const QString path = FindHelpFile();
  if (path.isEmpty()) {
    helpViewer_->setHtml(QStringLiteral("<p>The help file \"%1\" could not be found.</p>")
                             .arg(helpFile_.toHtmlEscaped()));
  } else {
    helpViewer_->setSource(QUrl::fromLocalFile(path), QTextDocument::HtmlResource);
    helpViewer_->scrollToAnchor(QStringLiteral("contents"));
  }
  helpViewer_->show();
  helpViewer_->raise();
  helpViewer_->activateWindow();
  return true;
}

}  // namespace plotkit
