// Forms: a window of the program. One class serves as the MDI frame (a main
// window holding the MDI area), as an MDI child (shown in a sub-window of the
// frame's area) and as a plain or modal window.
//
// Program windows derive from TForm and build their controls in their
// constructor (the layout), on ClientArea(). The application object runs the
// creation step (OnCreate) after it has stored the form's global reference.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <functional>

#include "forms/controls.h"

class QEventLoop;
class QMdiArea;
class QMdiSubWindow;

namespace plotkit {

enum TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog };
enum TPosition { poDesigned, poDefault, poScreenCenter };

// Border icons, combined as a bit set.
enum TBorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4 };
using TBorderIcons = unsigned;

// Modal results.
enum : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
             mrYes = 6, mrNo = 7 };

using TCloseEvent = std::function<void(QObject* Sender, TCloseAction& Action)>;

class TForm : public QMainWindow {
  Q_OBJECT

 public:
  TForm();
  ~TForm() override;

  // The widget on which the layout places the form's controls. For an MDI
  // frame this is the MDI area.
  QWidget* ClientArea() const;
  QMdiArea* MdiArea() const { return mdiArea_; }
  // The sub-window of an MDI child; null otherwise.
  QMdiSubWindow* SubWindow() const { return sub_; }

  QString Caption() const;
  void SetCaption(const QString& caption);

  TFormStyle FormStyle() const { return style_; }
  // Making a form an MDI child needs the main form to be an MDI frame:
  // EComponentError "Cannot create form. No MDI forms are currently active".
  void SetFormStyle(TFormStyle style);

  TBorderIcons BorderIcons() const { return borderIcons_; }
  void SetBorderIcons(TBorderIcons icons);
  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle style);
  void SetPosition(TPosition position) { position_ = position; }
  void SetMenu(TMainMenu* menu);
  // The window's icon, shown by a minimised child.
  void SetIcon(const QIcon& icon);

  TWindowState WindowState() const;
  void SetWindowState(TWindowState state);

  // Bounds: of the window on the screen, or of an MDI child within the
  // frame's client area. Bounds set while a child is minimised become the
  // bounds it is restored to.
  int Left() const;
  int Top() const;
  int Width() const;
  int Height() const;
  void SetLeft(int v);
  void SetTop(int v);
  void SetWidth(int v);
  void SetHeight(int v);
  void SetBounds(int left, int top, int width, int height);
  int ClientWidth() const;
  int ClientHeight() const;
  void SetClientWidth(int v);
  void SetClientHeight(int v);

  bool Visible() const;
  void SetVisible(bool visible);
  void Show();
  void Hide();
  // Requests the form to close: runs OnClose, then does what its action says.
  void Close();
  // Restores the window if it is minimised, shows it and puts it in front.
  void BringForward();

  // The control that has the focus, or had it when the form was last active.
  QWidget* ActiveControl() const;
  void SetActiveControl(QWidget* control);

  // Shows the form as a modal dialog and returns its modal result once a
  // button or SetModalResult ends it; closing it counts as mrCancel.
  int ShowModal();
  int ModalResult() const { return modalResult_; }
  void SetModalResult(int result);
  bool Modal() const { return modalLoop_ != nullptr || inModalHook_; }

  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;
  TCloseEvent OnClose;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;

  // For tests: when set, ShowModal calls it once the form is shown, in place
  // of running its own loop; the hook answers the dialog (clicks a button,
  // sets ModalResult). A form it leaves without a result ends as mrCancel.
  static std::function<void(TForm&)> ShowModalHook;

  // Called by the application object.
  void RunCreate();
  void RunDestroy();
  void ShowIfVisible();
  void NoteFocus(QWidget* control);
  void Activated();
  void Deactivated();

  // The form that holds a widget, if any.
  static TForm* Of(const QWidget* widget);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QWidget* Outer() const;
  // The MDI frame of a child; null for any other form.
  TForm* Frame() const;
  // Runs the close step; true when the form is to close (hide, minimise).
  bool RunClose(TCloseAction& action);
  void ApplyBounds(const QRect& bounds);
  template <class F>
  void EditBounds(F&& edit) {
    QRect r = Bounds();
    edit(r);
    ApplyBounds(r);
  }
  QRect Bounds() const;
  void ApplyChildFlags();
  void PressButton(bool defaultButton);
  void OnAreaActivated(QMdiSubWindow* window);
  // Of the MDI frame: runs `show` and leaves the active child as it was,
  // telling no child of the activations the area makes meanwhile.
  void KeepActiveChild(const std::function<void()>& show);

  QWidget* client_ = nullptr;
  QMdiArea* mdiArea_ = nullptr;
  QMdiSubWindow* sub_ = nullptr;
  QPointer<QMdiSubWindow> lastActiveChild_;
  bool keepingActiveChild_ = false;
  TFormStyle style_ = fsNormal;
  TBorderIcons borderIcons_ = biSystemMenu | biMinimize | biMaximize;
  TFormBorderStyle borderStyle_ = bsSizeable;
  TPosition position_ = poDesigned;
  TWindowState state_ = wsNormal;
  QRect normalBounds_;
  bool boundsSet_ = false;
  bool outerSizeKept_ = false;  // a top-level window's frame is known once shown
  bool wantVisible_ = false;
  bool created_ = false;
  bool restoring_ = false;
  bool active_ = false;
  QPointer<QWidget> activeControl_;
  int modalResult_ = mrNone;
  QEventLoop* modalLoop_ = nullptr;
  bool inModalHook_ = false;
};

// Restores a child window if minimised, shows it and puts it in front.
void BringForward(TForm* form);

// Lays `control` over the whole of the form's client area; with a `strip`,
// the strip across the top at its own height and `control` below it.
void FillClientArea(TForm* form, QWidget* control);
void FillClientArea(TForm* form, QWidget* strip, QWidget* control);
// Destroys the controls of the form's client area, before the data
// components they are bound to (a window's destructor calls it first).
void DestroyControls(TForm* form);

}  // namespace plotkit
