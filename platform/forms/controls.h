// The plain controls of a form: labels, edits and memos, buttons, panels,
// bevels, images, list and combo boxes, the tabbed notebook, menus, and the
// key codes of key-down events.
//
// Every control is a Qt widget (reach it directly where Qt offers more) and a
// TControl. Events are public std::function members named as the event; the
// sender is the control.
#pragma once

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QTabWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "dataset/exceptions.h"

class QKeyEvent;

namespace plotkit {

using TNotifyEvent = std::function<void(QObject* Sender)>;

// Shift state of a key or mouse event, a bit set.
enum TShift : unsigned { ssShift = 1, ssAlt = 2, ssCtrl = 4 };
using TShiftState = unsigned;
using TKeyEvent = std::function<void(QObject* Sender, std::uint16_t& Key, TShiftState Shift)>;

// Virtual-key codes.
enum : std::uint16_t {
  VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11,
  VK_MENU = 0x12, VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22,
  VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27,
  VK_DOWN = 0x28, VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_NUMPAD0 = 0x60, VK_F1 = 0x70
};

// The virtual-key code of a Qt key event: letters 0x41..0x5A, the main
// keyboard's digits 0x30..0x39 (known by the physical key where the event
// carries its scan code, so on every layout and with Shift too), the number
// pad's digits VK_NUMPAD0..; 0 for keys without one.
std::uint16_t VirtualKey(const QKeyEvent* event);
TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers);
// Runs a key-down handler for a Qt key event; false when it cleared the key.
bool RunKeyDown(const TKeyEvent& handler, QObject* sender, QKeyEvent* event);

// EInvalidCast "Invalid class typecast" unless `control` is null or a T.
template <class T, class W>
T* Cast(W* control) {
  if (control == nullptr) return nullptr;
  if (T* result = dynamic_cast<T*>(control)) return result;
  throw EInvalidCast(QStringLiteral("Invalid class typecast"));
}

class TPopupMenu;

// What every control of ours has besides its Qt widget.
class TControl {
 public:
  explicit TControl(QWidget* self) : self_(self) {}
  virtual ~TControl() = default;
  QWidget* Widget() const { return self_; }

  bool Enabled() const;
  void SetEnabled(bool enabled);
  bool Visible() const;
  void SetVisible(bool visible);
  int Left() const;
  int Top() const;
  int Width() const;
  int Height() const;
  void SetLeft(int v);
  void SetTop(int v);
  void SetWidth(int v);
  void SetHeight(int v);
  void SetBounds(int left, int top, int width, int height);
  void SetFocus();
  bool Focused() const;
  bool TabStop() const;
  void SetTabStop(bool stop);

  // The pop-up menu: opens on a right click, and its short-cuts act while
  // the focus is in this control, before the control sees the key.
  TPopupMenu* PopupMenu() const { return popup_; }
  void SetPopupMenu(TPopupMenu* menu);

 private:
  QWidget* self_;
  TPopupMenu* popup_ = nullptr;
  QObject* carrier_ = nullptr;
};

// A caption with an optional hint, shown as a tooltip while the mouse rests
// on the label.
class TLabel : public QLabel, public TControl {
  Q_OBJECT
 public:
  explicit TLabel(QWidget* parent, const QString& caption = QString());
  QString Caption() const { return text(); }
  void SetCaption(const QString& caption);
  QString Hint() const { return toolTip(); }
  void SetHint(const QString& hint) { setToolTip(hint); }
  // The control this label names: its mnemonic focuses it, and the control
  // takes the caption (without its access-key marks) as its accessible name.
  QWidget* FocusControl() const { return buddy(); }
  void SetFocusControl(QWidget* control);

 private:
  void NameFocusControl();
};

// The common base of single-line edits and memos: the clipboard and undo
// operations and the text. Line ends of Text() are CR LF.
class TCustomEdit : public TControl {
 public:
  using TControl::TControl;
  virtual QString Text() const = 0;
  virtual void SetText(const QString& text) = 0;
  // The length of Text(), found without building it where the control can.
  virtual int TextLength() const { return static_cast<int>(Text().size()); }
  virtual void CutToClipboard() = 0;
  virtual void CopyToClipboard() = 0;
  virtual void PasteFromClipboard() = 0;
  virtual void Undo() = 0;
  virtual QString SelText() const = 0;
  virtual void SelectAll() = 0;
  // The edit control's messages: EM_UNDO takes back the last change.
  long Perform(unsigned message, unsigned long wParam, long lParam);
  // Length of Text(), and Text() copied into a buffer of `size` characters,
  // zero-terminated; returns the characters copied.
  int GetTextLen() const { return TextLength(); }
  int GetTextBuf(QChar* buffer, int size) const;
  int MaxLength() const { return maxLength_; }
  virtual void SetMaxLength(int length) { maxLength_ = length; }
  bool ReadOnly() const { return readOnly_; }
  virtual void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
  bool Modified() const { return modified_; }
  void SetModified(bool modified) { modified_ = modified; }

  TNotifyEvent OnChange;
  TKeyEvent OnKeyDown;

 protected:
  // Called before the user changes the text (typing, paste, cut); returns
  // false to refuse the change. Data-aware edits begin an edit here.
  virtual bool BeginUserChange() { return !readOnly_; }
  // Called after the user changed the text.
  virtual void UserChanged() {}
  // Runs OnKeyDown; returns false when a handler cleared the key.
  bool KeyDown(QKeyEvent* event);

  // A change made by a text change of the user's (not by SetText).
  void TextChangedBy(QObject* sender);

  int maxLength_ = 0;
  bool readOnly_ = false;
  bool modified_ = false;
  bool loading_ = false;  // SetText in progress
};

constexpr unsigned EM_UNDO = 0x0417;
constexpr unsigned WM_CUT = 0x0300;
constexpr unsigned WM_COPY = 0x0301;
constexpr unsigned WM_PASTE = 0x0302;

class TEdit : public QLineEdit, public TCustomEdit {
  Q_OBJECT
 public:
  explicit TEdit(QWidget* parent);
  QString Text() const override { return text(); }
  void SetText(const QString& text) override;
  void CutToClipboard() override;
  void CopyToClipboard() override;
  void PasteFromClipboard() override;
  void Undo() override;
  QString SelText() const override { return selectedText(); }
  void SelectAll() override { selectAll(); }
  // 0: no limit of our own.
  void SetMaxLength(int length) override;
  void SetReadOnly(bool readOnly) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  // No menu of Qt's own: a right click opens the control's pop-up menu, if any.
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dropEvent(QDropEvent* event) override;
};

enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

// A multi-line edit. Text() and SetText() use CR LF line ends; a line break
// counts two characters against MaxLength. A CR or an LF on its own is no
// line break: it shows as a character, counts one and comes back from Text()
// as it was set. Text pasted or dropped in breaks its lines at CR LF, CR and
// LF alike; text copied out breaks them with LF, and pasted into a memo
// again it keeps its lone CRs and LFs.
class TMemo : public QPlainTextEdit, public TCustomEdit {
  Q_OBJECT
 public:
  explicit TMemo(QWidget* parent);
  QString Text() const override;
  void SetText(const QString& text) override;
  void CutToClipboard() override;
  void CopyToClipboard() override;
  void PasteFromClipboard() override;
  void Undo() override;
  QString SelText() const override;
  void SelectAll() override { selectAll(); }
  void SetReadOnly(bool readOnly) override;
  // The length of the text with CR LF line ends.
  int TextLength() const override;

  bool WantTabs() const { return wantTabs_; }
  void SetWantTabs(bool want);
  bool WantReturns() const { return wantReturns_; }
  void SetWantReturns(bool want) { wantReturns_ = want; }
  void SetScrollBars(TScrollStyle style);
  void SetWordWrap(bool wrap);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  // No menu of Qt's own: a right click opens the control's pop-up menu, if any.
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;
  QMimeData* createMimeDataFromSelection() const override;
  // Inserts text typed or pasted, cut to what MaxLength leaves room for.
  void InsertLimited(QString text);

 private:
  bool wantTabs_ = false;
  bool wantReturns_ = true;
};

class TButton : public QPushButton, public TControl {
  Q_OBJECT
 public:
  explicit TButton(QWidget* parent, const QString& caption = QString());
  QString Caption() const { return text(); }
  void SetCaption(const QString& caption) { setText(caption); }
  int ModalResult() const { return modalResult_; }
  void SetModalResult(int result) { modalResult_ = result; }
  // The default button is pressed by Enter anywhere in its form; the cancel
  // button by Escape.
  bool Default() const { return isDefault(); }
  void SetDefault(bool value) { setDefault(value); }
  bool Cancel() const { return cancel_; }
  void SetCancel(bool value) { cancel_ = value; }
  // Presses the button: sets its form's modal result, then runs OnClick.
  void Click();

  TNotifyEvent OnClick;

 private:
  int modalResult_ = 0;
  bool cancel_ = false;
};

enum TBitBtnKind { bkCustom, bkOK, bkCancel, bkHelp, bkYes, bkNo, bkClose };

class TBitBtn : public TButton {
  Q_OBJECT
 public:
  explicit TBitBtn(QWidget* parent, TBitBtnKind kind = bkCustom);
  TBitBtnKind Kind() const { return kind_; }
  // bkOK: caption "OK", a check-mark glyph, default button, modal result OK.
  void SetKind(TBitBtnKind kind);

 private:
  TBitBtnKind kind_ = bkCustom;
};

enum TPanelBevel { bvNone, bvLowered, bvRaised };

class TPanel : public QFrame, public TControl {
  Q_OBJECT
 public:
  explicit TPanel(QWidget* parent);
  void SetBevelInner(TPanelBevel bevel);
  void SetBevelOuter(TPanelBevel bevel);

 private:
  void Apply();
  TPanelBevel inner_ = bvNone;
  TPanelBevel outer_ = bvRaised;
};

enum TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine };
enum TBevelStyle { bsLowered, bsRaised };

class TBevel : public QFrame, public TControl {
  Q_OBJECT
 public:
  explicit TBevel(QWidget* parent, TBevelShape shape = bsBox, TBevelStyle style = bsLowered);
  void SetShape(TBevelShape shape);
  void SetStyle(TBevelStyle style);

 private:
  void Apply();
  TBevelShape shape_;
  TBevelStyle style_;
};

// A picture with a click.
class TImage : public QLabel, public TControl {
  Q_OBJECT
 public:
  explicit TImage(QWidget* parent);
  void SetPicture(const QPixmap& picture) { setPixmap(picture); }
  void SetStretch(bool stretch) { setScaledContents(stretch); }
  TNotifyEvent OnClick;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool pressed_ = false;
};

// A list of strings of a list or combo box.
class TStrings {
 public:
  virtual ~TStrings() = default;
  virtual int Count() const = 0;
  virtual QString Strings(int index) const = 0;
  // Appends a line (a sorted list puts it in its place); returns its index.
  virtual int Add(const QString& line) = 0;
  virtual void Clear() = 0;
  int IndexOf(const QString& line) const;
};

// A single-selection list box. OnClick runs when the user changes the
// selection with the mouse or the keyboard, never for a change made by code.
class TListBox : public QListWidget, public TControl {
  Q_OBJECT
 public:
  // A list box holds at most this many lines; one more fails with
  // EStringListError "Unable to insert a line".
  static constexpr int MaxLines = 32767;

  explicit TListBox(QWidget* parent);
  ~TListBox() override;
  TStrings& Items();
  void Clear();
  // The selected line, from 0; -1 when none.
  int ItemIndex() const;
  void SetItemIndex(int index);
  bool Sorted() const { return sorted_; }
  void SetSorted(bool sorted);

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TKeyEvent OnKeyDown;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // Once a line is selected, one stays selected: a click beside the lines
  // or with Ctrl does not take the selection away.
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                       const QEvent* event) const override;

 private:
  class Lines;
  friend class Lines;
  template <class F>
  void ByUser(F&& f);
  std::unique_ptr<Lines> items_;
  bool sorted_ = false;
  bool inUserEvent_ = false;
};

enum TComboBoxStyle { csDropDown, csDropDownList };

// An editable combo box (csDropDown) or a pick list (csDropDownList). Its
// list keeps the order in which it was filled.
class TComboBox : public QComboBox, public TControl {
  Q_OBJECT
 public:
  explicit TComboBox(QWidget* parent, TComboBoxStyle style = csDropDown);
  ~TComboBox() override;
  TStrings& Items();
  // Empties the text and the list.
  virtual void Clear();
  int ItemIndex() const { return currentIndex(); }
  void SetItemIndex(int index);
  QString Text() const { return currentText(); }
  void SetText(const QString& text);
  int DropDownCount() const { return maxVisibleItems(); }
  void SetDropDownCount(int count) { setMaxVisibleItems(count); }
  int MaxLength() const;
  void SetMaxLength(int length);

  // Runs before the list shows.
  TNotifyEvent OnDropDown;
  TNotifyEvent OnChange;
  TNotifyEvent OnClick;
  TKeyEvent OnKeyDown;

  void showPopup() override;

 protected:
  // Called before the user changes the text or picks an entry; returns false
  // to refuse. Called with `dropDown` when the list is about to open.
  virtual bool BeginUserChange(bool dropDown);
  virtual void UserChanged() {}
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool loading_ = false;

 private:
  class Lines;
  friend class Lines;
  std::unique_ptr<Lines> items_;
};

// Pages by name, with tabs in one row. The notebook takes the focus when a tab
// is clicked, and when its page changes while the focus lay on the page that
// is left.
class TTabbedNotebook : public QTabWidget, public TControl {
  Q_OBJECT
 public:
  explicit TTabbedNotebook(QWidget* parent);
  // Appends a page; returns the widget on which its controls go.
  QWidget* AddPage(const QString& name);
  QWidget* Page(const QString& name) const;
  QStringList Pages() const;
  QString ActivePage() const;
  // Shows the named page; an unknown name changes nothing.
  void SetActivePage(const QString& name);
  int PageIndex() const { return currentIndex(); }
  void SetPageIndex(int index);

  TNotifyEvent OnChange;

 private:
  void ChangePage(int index);
};

// A menu item (or a menu of items). The caption "-" makes a separator.
class TMenuItem {
 public:
  TMenuItem(const QString& caption, QMenu* parentMenu, QMenuBar* bar, QWidget* actionParent);
  ~TMenuItem();
  TMenuItem(const TMenuItem&) = delete;
  TMenuItem& operator=(const TMenuItem&) = delete;

  // Appends an item; `shortCut` in the text form "Ctrl+G", "Alt+F4", "F1".
  TMenuItem* Add(const QString& caption, const QString& shortCut = QString());
  int Count() const { return static_cast<int>(items_.size()); }
  TMenuItem* Items(int index) const { return items_.at(index).get(); }

  QString Caption() const;
  void SetCaption(const QString& caption);
  QKeySequence ShortCut() const;
  void SetShortCut(const QKeySequence& shortCut);
  bool Visible() const;
  void SetVisible(bool visible);
  bool Enabled() const;
  void SetEnabled(bool enabled);
  // Chooses the item as if clicked.
  void Click();

  QAction* Action() const { return action_; }
  QMenu* Menu();

  TNotifyEvent OnClick;

 private:
  QString caption_;
  bool enabled_ = true;
  QPointer<QAction> action_;
  QPointer<QMenu> menu_;
  QWidget* actionParent_;
  std::vector<std::unique_ptr<TMenuItem>> items_;
};

// The menu bar of a form (TForm::SetMenu). Owned by its owner widget.
class TMainMenu : public QObject {
 public:
  explicit TMainMenu(QWidget* owner);
  ~TMainMenu() override;
  TMenuItem* Add(const QString& caption);
  int Count() const { return static_cast<int>(items_.size()); }
  TMenuItem* Items(int index) const { return items_.at(index).get(); }
  QMenuBar* Bar() const { return bar_; }

 private:
  QPointer<QMenuBar> bar_;
  std::vector<std::unique_ptr<TMenuItem>> items_;
};

// A pop-up menu carried by controls (TControl::SetPopupMenu). Owned by its
// owner widget.
class TPopupMenu : public QObject {
 public:
  explicit TPopupMenu(QWidget* owner);
  ~TPopupMenu() override;
  TMenuItem* Add(const QString& caption, const QString& shortCut = QString());
  int Count() const { return root_->Count(); }
  TMenuItem* Items(int index) const { return root_->Items(index); }
  QMenu* Menu() const;
  // Opens the menu at a global position.
  void Popup(const QPoint& globalPos);
  // Runs the item whose short-cut the key is; false when none matches.
  bool IsShortCut(const QKeyEvent* event);
  TMenuItem* FindShortCut(const QKeyEvent* event) const;

 private:
  std::unique_ptr<TMenuItem> root_;
};

}  // namespace plotkit
