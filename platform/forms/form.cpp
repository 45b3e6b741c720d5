#include "forms/form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "dataset/exceptions.h"
#include "forms/application.h"

namespace plotkit {

std::function<void(TForm&)> TForm::ShowModalHook;

TForm::TForm() : QMainWindow(nullptr) {
  client_ = new QWidget(this);
  setCentralWidget(client_);
}

TForm::~TForm() {
  if (sub_ != nullptr) {
    sub_->removeEventFilter(this);
    sub_->deleteLater();  // the empty frame of a child deleted on its own
  }
}

TForm* TForm::Of(const QWidget* widget) {
  for (QWidget* w = const_cast<QWidget*>(widget); w != nullptr; w = w->parentWidget()) {
    if (auto* form = dynamic_cast<TForm*>(w)) return form;
  }
  return nullptr;
}

QWidget* TForm::ClientArea() const {
  return mdiArea_ != nullptr ? static_cast<QWidget*>(mdiArea_) : client_;
}

QWidget* TForm::Outer() const {
  return sub_ != nullptr ? static_cast<QWidget*>(sub_) : const_cast<TForm*>(this);
}

QString TForm::Caption() const { return windowTitle(); }

void TForm::SetCaption(const QString& caption) {
  setWindowTitle(caption);
  if (sub_ != nullptr) sub_->setWindowTitle(caption);
}

void TForm::SetFormStyle(TFormStyle style) {
  if (style == style_) return;
  if (style == fsMDIForm) {
    mdiArea_ = new QMdiArea(this);
    mdiArea_->setActivationOrder(QMdiArea::CreationOrder);
    setCentralWidget(mdiArea_);  // replaces the plain client area
    client_ = nullptr;
    connect(mdiArea_, &QMdiArea::subWindowActivated, this,
            [this](QMdiSubWindow* window) { OnAreaActivated(window); });
  } else if (style == fsMDIChild) {
    TForm* frame = Application != nullptr ? Application->MainForm() : nullptr;
    if (frame == nullptr || frame->mdiArea_ == nullptr) {
      throw EComponentError(QStringLiteral("Cannot create form. No MDI forms are currently active"));
    }
    const QRect bounds = geometry();
    sub_ = new QMdiSubWindow();
    sub_->setAttribute(Qt::WA_DeleteOnClose, false);
    sub_->setWidget(this);
    sub_->setWindowTitle(windowTitle());
    sub_->setWindowIcon(windowIcon());
    frame->mdiArea_->addSubWindow(sub_);
    sub_->hide();
    sub_->installEventFilter(this);
    if (boundsSet_) sub_->setGeometry(normalBounds_);
    else normalBounds_ = bounds;
    ApplyChildFlags();
  }
  style_ = style;
}

void TForm::ApplyChildFlags() {
  if (sub_ == nullptr) return;
  Qt::WindowFlags flags = Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  // Without a system menu a child shows no title-bar buttons at all.
  if (borderIcons_ & biSystemMenu) {
    flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (borderIcons_ & biMinimize) flags |= Qt::WindowMinimizeButtonHint;
    if (borderIcons_ & biMaximize) flags |= Qt::WindowMaximizeButtonHint;
  }
  const bool shown = !sub_->isHidden();
  sub_->setWindowFlags(flags);
  if (shown) sub_->show();
}

void TForm::SetBorderIcons(TBorderIcons icons) {
  borderIcons_ = icons;
  if (sub_ != nullptr) {
    ApplyChildFlags();
    return;
  }
  Qt::WindowFlags flags = windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  flags.setFlag(Qt::WindowSystemMenuHint, icons & biSystemMenu);
  flags.setFlag(Qt::WindowCloseButtonHint, icons & biSystemMenu);
  flags.setFlag(Qt::WindowMinimizeButtonHint, (icons & biSystemMenu) && (icons & biMinimize));
  flags.setFlag(Qt::WindowMaximizeButtonHint, (icons & biSystemMenu) && (icons & biMaximize));
  setWindowFlags(flags);
}

void TForm::SetBorderStyle(TFormBorderStyle style) {
  borderStyle_ = style;
  if (style == bsDialog && sub_ == nullptr) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  }
}

void TForm::SetIcon(const QIcon& icon) {
  setWindowIcon(icon);
  if (sub_ != nullptr) sub_->setWindowIcon(icon);
}

void TForm::SetMenu(TMainMenu* menu) {
  if (menu == nullptr) return;
  setMenuBar(menu->Bar());
  menu->Bar()->show();
}

TWindowState TForm::WindowState() const {
  const QWidget* outer = Outer();
  if (outer->isHidden()) return state_;
  if (outer->isMinimized()) return wsMinimized;
  if (outer->isMaximized()) return wsMaximized;
  return wsNormal;
}

void TForm::SetWindowState(TWindowState state) {
  state_ = state;
  QWidget* outer = Outer();
  if (outer->isHidden()) return;
  switch (state) {
    case wsMinimized:
      outer->showMinimized();
      break;
    case wsMaximized:
      outer->showMaximized();
      break;
    case wsNormal:
      if (outer->isMinimized() || outer->isMaximized()) {
        restoring_ = true;
        outer->showNormal();
        restoring_ = false;
        if (sub_ != nullptr && boundsSet_) sub_->setGeometry(normalBounds_);
      }
      break;
  }
}

QRect TForm::Bounds() const {
  if (sub_ != nullptr) {
    if (!sub_->isHidden() && (sub_->isMinimized() || sub_->isMaximized())) return normalBounds_;
    return sub_->geometry();
  }
  return QRect(pos(), frameGeometry().size());
}

void TForm::ApplyBounds(const QRect& bounds) {
  boundsSet_ = true;
  normalBounds_ = bounds;
  if (sub_ != nullptr) {
    if (!sub_->isHidden() && (sub_->isMinimized() || sub_->isMaximized())) return;
    sub_->setGeometry(bounds);
    return;
  }
  const QSize frameExtra = frameGeometry().size() - size();
  move(bounds.topLeft());
  resize(bounds.width() - frameExtra.width(), bounds.height() - frameExtra.height());
}

int TForm::Left() const { return Bounds().x(); }
int TForm::Top() const { return Bounds().y(); }
int TForm::Width() const { return Bounds().width(); }
int TForm::Height() const { return Bounds().height(); }

void TForm::SetLeft(int v) {
  EditBounds([v](QRect& r) { r.moveLeft(v); });
}
void TForm::SetTop(int v) {
  EditBounds([v](QRect& r) { r.moveTop(v); });
}
void TForm::SetWidth(int v) {
  EditBounds([v](QRect& r) { r.setWidth(v); });
}
void TForm::SetHeight(int v) {
  EditBounds([v](QRect& r) { r.setHeight(v); });
}

void TForm::SetBounds(int left, int top, int width, int height) {
  ApplyBounds(QRect(left, top, width, height));
}

int TForm::ClientWidth() const { return width(); }

int TForm::ClientHeight() const {
  const QWidget* bar = menuWidget();
  return height() - (bar != nullptr && !bar->isHidden() ? bar->sizeHint().height() : 0);
}

void TForm::SetClientWidth(int v) {
  const int extra = Width() - width();
  SetWidth(v + extra);
}

void TForm::SetClientHeight(int v) {
  const int extra = Height() - ClientHeight();
  SetHeight(v + extra);
}

bool TForm::Visible() const {
  if (!created_) return wantVisible_;
  return !Outer()->isHidden();
}

void TForm::SetVisible(bool visible) {
  wantVisible_ = visible;
  if (!created_) return;
  QWidget* outer = Outer();
  if (!visible) {
    outer->hide();
    return;
  }
  if (!outer->isHidden()) return;
  if (sub_ == nullptr && position_ == poScreenCenter) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      // Through the form's own bounds, which the first showing applies again.
      QRect r(QPoint(), boundsSet_ ? normalBounds_.size() : frameGeometry().size());
      r.moveCenter(screen->availableGeometry().center());
      ApplyBounds(r);
    }
  }
  switch (state_) {
    case wsMinimized:
      // A child first shown as an icon takes no activation: the active child
      // stays active.
      if (TForm* frame = Frame()) frame->KeepActiveChild([outer] { outer->showMinimized(); });
      else outer->showMinimized();
      break;
    case wsMaximized:
      outer->showMaximized();
      break;
    case wsNormal:
      if (mdiArea_ != nullptr) {
        // The frame's children keep their activation as the frame appears.
        KeepActiveChild([outer] { outer->show(); });
      } else {
        outer->show();
        // A child shown in its normal state becomes the active child.
        if (sub_ != nullptr && sub_->mdiArea() != nullptr) sub_->mdiArea()->setActiveSubWindow(sub_);
      }
      break;
  }
}

TForm* TForm::Frame() const {
  if (sub_ == nullptr || sub_->mdiArea() == nullptr) return nullptr;
  return qobject_cast<TForm*>(sub_->mdiArea()->parentWidget());
}

void TForm::KeepActiveChild(const std::function<void()>& show) {
  const bool outer = !keepingActiveChild_;
  keepingActiveChild_ = true;
  try {
    show();
    if (outer && mdiArea_ != nullptr && mdiArea_->activeSubWindow() != lastActiveChild_)
      mdiArea_->setActiveSubWindow(lastActiveChild_);
  } catch (...) {
    if (outer) keepingActiveChild_ = false;
    throw;
  }
  if (outer) keepingActiveChild_ = false;
}

void TForm::ShowIfVisible() {
  created_ = true;
  if (wantVisible_) {
    wantVisible_ = false;
    SetVisible(true);
  }
}

void TForm::Show() {
  created_ = true;
  SetVisible(true);
  Outer()->raise();
}

void TForm::Hide() { SetVisible(false); }

void TForm::BringForward() {
  created_ = true;
  SetVisible(true);
  SetWindowState(wsNormal);
  if (sub_ != nullptr) {
    if (QMdiArea* area = sub_->mdiArea()) area->setActiveSubWindow(sub_);
    sub_->raise();
  } else {
    raise();
    activateWindow();
  }
}

void BringForward(TForm* form) {
  if (form != nullptr) form->BringForward();
}

void TForm::Close() { Outer()->close(); }

bool TForm::RunClose(TCloseAction& action) {
  if (!Guard([&] {
        if (OnClose) OnClose(this, action);
      })) {
    return false;
  }
  return action != caNone;
}

void TForm::closeEvent(QCloseEvent* event) {
  event->ignore();
  if (Modal()) {
    if (modalResult_ == mrNone) SetModalResult(mrCancel);
    return;
  }
  TCloseAction action = caHide;
  if (!RunClose(action)) return;
  if (Application != nullptr && Application->MainForm() == this) {
    Application->Terminate();
    event->accept();
    return;
  }
  if (action == caMinimize) {
    SetWindowState(wsMinimized);
    return;
  }
  wantVisible_ = false;
  event->accept();
}

bool TForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched != sub_ || sub_ == nullptr) return QMainWindow::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::Close: {
      event->ignore();
      // A child with a minimise box is minimised, not closed.
      TCloseAction action = (borderIcons_ & biMinimize) ? caMinimize : caNone;
      if (!RunClose(action)) return true;
      if (action == caMinimize) {
        Guard([this] { SetWindowState(wsMinimized); });
      } else {
        Guard([this] { SetVisible(false); });
      }
      return true;
    }
    case QEvent::WindowStateChange: {
      const auto* change = static_cast<QWindowStateChangeEvent*>(event);
      const bool wasMinimized = change->oldState() & Qt::WindowMinimized;
      const bool nowNormal = !(sub_->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized));
      if (wasMinimized && nowNormal && boundsSet_ && !restoring_) {
        // Restored by the user: back to the bounds last set or held.
        const QRect target = normalBounds_;
        restoring_ = true;
        QTimer::singleShot(0, this, [this, target] {
          restoring_ = false;
          if (sub_ != nullptr && sub_->windowState() == Qt::WindowNoState) sub_->setGeometry(target);
        });
      }
      if (nowNormal) state_ = wsNormal;
      else if (sub_->windowState() & Qt::WindowMinimized) state_ = wsMinimized;
      else state_ = wsMaximized;
      break;
    }
    case QEvent::Move:
    case QEvent::Resize:
      if (!restoring_ && !sub_->isHidden() && sub_->windowState() == Qt::WindowNoState) {
        normalBounds_ = sub_->geometry();
        boundsSet_ = true;
      }
      break;
    default:
      break;
  }
  return QMainWindow::eventFilter(watched, event);
}

void TForm::PressButton(bool defaultButton) {
  for (TButton* button : findChildren<TButton*>()) {
    if (TForm::Of(button) != this) continue;
    const bool match = defaultButton ? button->Default() : button->Cancel();
    if (match && button->isVisible() && button->isEnabled()) {
      button->click();
      return;
    }
  }
}

void TForm::keyPressEvent(QKeyEvent* event) {
  Guard([&] {
    switch (event->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        PressButton(true);
        return;
      case Qt::Key_Escape:
        PressButton(false);
        return;
      default:
        QMainWindow::keyPressEvent(event);
    }
  });
}

// Tab and Shift+Tab move among the controls of this window only: a child
// window's tab order wraps round within it instead of running on into the
// other windows of the frame.
bool TForm::focusNextPrevChild(bool next) {
  if (sub_ == nullptr) return QMainWindow::focusNextPrevChild(next);
  QWidget* start = QApplication::focusWidget();
  if (start == nullptr || !isAncestorOf(start)) return QMainWindow::focusNextPrevChild(next);
  QWidget* w = start;
  while (true) {
    w = next ? w->nextInFocusChain() : w->previousInFocusChain();
    if (w == nullptr || w == start) return true;
    if (w != this && isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this) &&
        w->isEnabled() && w->focusProxy() == nullptr) {
      w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return true;
    }
  }
}

bool TForm::event(QEvent* event) {
  if (isWindow()) {
    if (event->type() == QEvent::WindowActivate) {
      Guard([this] { Activated(); });
    } else if (event->type() == QEvent::WindowDeactivate) {
      Guard([this] { Deactivated(); });
    }
  }
  return QMainWindow::event(event);
}

void TForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Bounds set before the first showing did not know the window frame yet;
  // give the window the outer size they asked for now that it is known.
  if (sub_ == nullptr && boundsSet_ && !outerSizeKept_ && !isMinimized() && !isMaximized()) {
    outerSizeKept_ = true;
    if (Bounds() != normalBounds_) ApplyBounds(normalBounds_);
  }
  Guard([this] {
    if (OnShow) OnShow(this);
  });
}

void TForm::hideEvent(QHideEvent* event) {
  QMainWindow::hideEvent(event);
  Guard([this] {
    if (OnHide) OnHide(this);
  });
}

void TForm::Activated() {
  if (active_) return;
  active_ = true;
  // The control set while the form was inactive takes the focus now. A child
  // being restored from an icon shows its controls only once its activation
  // is through, and its frame then takes the focus: the control takes it
  // from the frame then.
  if (QWidget* control = ActiveControl(); control != nullptr && !control->hasFocus()) {
    if (control->isVisible()) {
      control->setFocus(Qt::ActiveWindowFocusReason);
    } else {
      QTimer::singleShot(0, control, [this, control] {
        const QWidget* focus = QApplication::focusWidget();
        const bool elsewhere = focus != nullptr && focus != sub_ && isAncestorOf(focus);
        if (active_ && !elsewhere && control->isVisible()) control->setFocus(Qt::ActiveWindowFocusReason);
      });
    }
  }
  if (OnActivate) OnActivate(this);
}

void TForm::Deactivated() {
  if (!active_) return;
  active_ = false;
  if (OnDeactivate) OnDeactivate(this);
}

void TForm::OnAreaActivated(QMdiSubWindow* window) {
  if (keepingActiveChild_ || window == nullptr || window == lastActiveChild_) return;
  // A child destroyed at the program's end hands the activation to the next
  // one; the program is ending, so that one's activation step does not run.
  if (Application != nullptr && Application->DestroyingForms()) return;
  TForm* previous = lastActiveChild_ ? dynamic_cast<TForm*>(lastActiveChild_->widget()) : nullptr;
  lastActiveChild_ = window;
  if (previous != nullptr) Guard([previous] { previous->Deactivated(); });
  if (auto* next = dynamic_cast<TForm*>(window->widget())) {
    Guard([next] { next->Activated(); });
  }
}

void TForm::NoteFocus(QWidget* focused) {
  QWidget* control = focused;
  for (QWidget* w = focused; w != nullptr && w != this; w = w->parentWidget()) {
    if (dynamic_cast<TControl*>(w) != nullptr) {
      control = w;
      break;
    }
  }
  activeControl_ = control;
}

QWidget* TForm::ActiveControl() const {
  QWidget* control = activeControl_.data();
  if (control == nullptr || !isAncestorOf(control)) return nullptr;
  return control;
}

void TForm::SetActiveControl(QWidget* control) {
  activeControl_ = control;
  if (control == nullptr) return;
  const bool active = sub_ != nullptr ? (sub_->mdiArea() && sub_->mdiArea()->activeSubWindow() == sub_)
                                      : isActiveWindow();
  if (active || !created_) control->setFocus();
}

void TForm::RunCreate() {
  if (OnCreate) OnCreate(this);
}

void TForm::RunDestroy() {
  if (OnDestroy) OnDestroy(this);
}

void TForm::SetModalResult(int result) {
  modalResult_ = result;
  if (result != mrNone && modalLoop_ != nullptr) modalLoop_->quit();
}

int TForm::ShowModal() {
  modalResult_ = mrNone;
  setWindowModality(Qt::ApplicationModal);
  created_ = true;
  SetVisible(true);
  raise();
  activateWindow();
  for (;;) {
    if (ShowModalHook) {
      inModalHook_ = true;
      ShowModalHook(*this);
      inModalHook_ = false;
      if (modalResult_ == mrNone) modalResult_ = mrCancel;
    } else if (modalResult_ == mrNone) {
      QEventLoop loop;
      modalLoop_ = &loop;
      loop.exec(QEventLoop::DialogExec);
      modalLoop_ = nullptr;
      if (modalResult_ == mrNone) modalResult_ = mrCancel;  // the application is ending
    }
    TCloseAction action = caHide;
    const bool closes = RunClose(action);
    if (closes || ShowModalHook || (Application != nullptr && Application->Terminated())) break;
    if (action == caNone) modalResult_ = mrNone;
    else break;
  }
  SetVisible(false);
  setWindowModality(Qt::NonModal);
  return modalResult_;
}

void FillClientArea(TForm* form, QWidget* control) { FillClientArea(form, nullptr, control); }

void FillClientArea(TForm* form, QWidget* strip, QWidget* control) {
  auto* layout = new QVBoxLayout(form->ClientArea());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (strip != nullptr) layout->addWidget(strip);
  layout->addWidget(control, 1);
}

void DestroyControls(TForm* form) {
  const QList<QWidget*> controls =
      form->ClientArea()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  qDeleteAll(controls);
}

}  // namespace plotkit
