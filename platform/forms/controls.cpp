#include "forms/controls.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTabBar>
#include <QTextBlock>
#include <algorithm>

#include "forms/application.h"
#include "forms/form.h"

namespace plotkit {

// ---------------------------------------------------------------- keys

std::uint16_t VirtualKey(const QKeyEvent* event) {
#ifdef Q_OS_LINUX
  // The main keyboard's digit row is known by its physical keys, whatever
  // the layout makes them type: X keycodes 10 to 18 are the keys 1 to 9 and
  // 19 the key 0 (the kernel's key codes 2 to 11, plus 8).
  if (!(event->modifiers() & Qt::KeypadModifier)) {
    const quint32 scan = event->nativeScanCode();
    if (scan >= 10 && scan <= 18) return static_cast<std::uint16_t>(0x31 + (scan - 10));
    if (scan == 19) return 0x30;
  }
#endif
  const int key = event->key();
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<std::uint16_t>(0x41 + (key - Qt::Key_A));
  if (key >= Qt::Key_0 && key <= Qt::Key_9) {
    const int digit = key - Qt::Key_0;
    if (event->modifiers() & Qt::KeypadModifier) return static_cast<std::uint16_t>(VK_NUMPAD0 + digit);
    return static_cast<std::uint16_t>(0x30 + digit);
  }
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return static_cast<std::uint16_t>(VK_F1 + (key - Qt::Key_F1));
  switch (key) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    default: return 0;
  }
}

TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers) {
  TShiftState state = 0;
  if (modifiers & Qt::ShiftModifier) state |= ssShift;
  if (modifiers & Qt::AltModifier) state |= ssAlt;
  if (modifiers & Qt::ControlModifier) state |= ssCtrl;
  return state;
}

bool RunKeyDown(const TKeyEvent& handler, QObject* sender, QKeyEvent* event) {
  if (!handler) return true;
  std::uint16_t key = VirtualKey(event);
  if (key == 0) return true;
  handler(sender, key, ShiftStateOf(event->modifiers()));
  return key != 0;
}

namespace {

// Whether a key press would change the text of an edit control.
bool ChangesText(const QKeyEvent* event, bool tabs, bool returns) {
  if (event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Paste) ||
      event->matches(QKeySequence::Delete) || event->matches(QKeySequence::DeleteEndOfWord) ||
      event->matches(QKeySequence::DeleteStartOfWord) || event->matches(QKeySequence::DeleteEndOfLine) ||
      event->matches(QKeySequence::DeleteCompleteLine)) {
    return true;
  }
  switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
      return true;
    case Qt::Key_Tab:
      return tabs && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return returns;
    default:
      break;
  }
  if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
  const QString text = event->text();
  return !text.isEmpty() && text.at(0).isPrint();
}

// A memo's text and the document of its Qt text control. In the text, CR LF
// ends a line; in the document, a block does. A CR or an LF on its own ends
// no line: it is a character of the text like any other, and the document
// holds it as a character of its own (from the private-use area), so that
// the text comes back exactly as it was set, and its length in the document
// is its length in the text, a line break counting two.
constexpr QChar LoneCr(0xE00D);
constexpr QChar LoneLf(0xE00A);

QString ToDocument(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c == QLatin1Char('\r')) {
      if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
        out += QLatin1Char('\n');
        ++i;
      } else {
        out += LoneCr;
      }
    } else if (c == QLatin1Char('\n')) {
      out += LoneLf;
    } else {
      out += c;
    }
  }
  return out;
}

// The memo-text length of document text: a block break counts two.
int CrLfLength(const QString& raw) {
  return static_cast<int>(raw.size() + raw.count(QLatin1Char('\n')) + raw.count(QChar::ParagraphSeparator));
}

// The document's raw text (blocks separated by U+2029) as memo text.
QString FromDocument(const QString& raw) {
  // Written in place: a memo's text is read whole, as often as a walk of the
  // scenes makes it.
  QString out(CrLfLength(raw), Qt::Uninitialized);
  QChar* to = out.data();
  for (const QChar c : raw) {
    if (c == QChar::ParagraphSeparator || c == QLatin1Char('\n')) {
      *to++ = QLatin1Char('\r');
      *to++ = QLatin1Char('\n');
    } else if (c == LoneCr) {
      *to++ = QLatin1Char('\r');
    } else if (c == LoneLf) {
      *to++ = QLatin1Char('\n');
    } else {
      *to++ = c;
    }
  }
  return out;
}

// Text that comes in from the clipboard or a drop: every CR LF, CR, LF and
// Unicode line or paragraph separator is a line break there.
QString PastedLines(QString text) {
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  text.replace(QChar::LineSeparator, QLatin1Char('\n'));
  text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  return text;
}

// Text that goes out to the clipboard or a drag: line breaks as LF.
QString CopiedLines(const QString& raw) {
  QString out = raw;
  out.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  out.replace(LoneCr, QLatin1Char('\r'));
  out.replace(LoneLf, QLatin1Char('\n'));
  return out;
}

// Beside the plain text, a memo's copy carries its own text with every line
// break as it was, so that a lone CR or LF pasted into a memo stays one.
const QString MemoTextFormat = QStringLiteral("application/x-plotkit-memo-text");

// Carries a pop-up menu for a control: opens it on a right click, and lets
// its short-cuts act before the control sees the key.
class PopupCarrier : public QObject {
 public:
  PopupCarrier(QWidget* control, TPopupMenu* menu) : QObject(control), control_(control), menu_(menu) {}
  void SetMenu(TPopupMenu* menu) { menu_ = menu; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (menu_ == nullptr) return false;
    switch (event->type()) {
      case QEvent::ShortcutOverride:
        if (Matches(static_cast<QKeyEvent*>(event))) {
          event->accept();
          return true;
        }
        return false;
      case QEvent::KeyPress: {
        bool handled = false;
        Guard([&] { handled = menu_->IsShortCut(static_cast<QKeyEvent*>(event)); });
        return handled;
      }
      case QEvent::ContextMenu: {
        const QPoint pos = static_cast<QContextMenuEvent*>(event)->globalPos();
        Guard([&] { menu_->Popup(pos); });
        return true;
      }
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool Matches(const QKeyEvent* event) const { return menu_->FindShortCut(event) != nullptr; }

  QWidget* control_;
  TPopupMenu* menu_;
};

QPixmap CheckGlyph() {
  QPixmap glyph(16, 16);
  glyph.fill(Qt::transparent);
  QPainter painter(&glyph);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(QColor(0, 128, 0), 2.5);
  painter.setPen(pen);
  QPainterPath path;
  path.moveTo(2.5, 8.5);
  path.lineTo(6.5, 12.5);
  path.lineTo(13.5, 3.5);
  painter.drawPath(path);
  return glyph;
}

}  // namespace

// ---------------------------------------------------------------- TControl

bool TControl::Enabled() const { return self_->isEnabled(); }
void TControl::SetEnabled(bool enabled) { self_->setEnabled(enabled); }
bool TControl::Visible() const { return !self_->isHidden(); }
void TControl::SetVisible(bool visible) { self_->setVisible(visible); }
int TControl::Left() const { return self_->x(); }
int TControl::Top() const { return self_->y(); }
int TControl::Width() const { return self_->width(); }
int TControl::Height() const { return self_->height(); }
void TControl::SetLeft(int v) { self_->move(v, self_->y()); }
void TControl::SetTop(int v) { self_->move(self_->x(), v); }
void TControl::SetWidth(int v) { self_->resize(v, self_->height()); }
void TControl::SetHeight(int v) { self_->resize(self_->width(), v); }
void TControl::SetBounds(int left, int top, int width, int height) {
  self_->setGeometry(left, top, width, height);
}
void TControl::SetFocus() { self_->setFocus(Qt::OtherFocusReason); }
bool TControl::Focused() const { return self_->hasFocus(); }
bool TControl::TabStop() const { return self_->focusPolicy() & Qt::TabFocus; }
void TControl::SetTabStop(bool stop) {
  self_->setFocusPolicy(stop ? Qt::StrongFocus : Qt::ClickFocus);
}

void TControl::SetPopupMenu(TPopupMenu* menu) {
  popup_ = menu;
  if (carrier_ == nullptr) {
    auto* carrier = new PopupCarrier(self_, menu);
    carrier_ = carrier;
    self_->installEventFilter(carrier);
    if (auto* area = qobject_cast<QAbstractScrollArea*>(self_)) area->viewport()->installEventFilter(carrier);
  } else {
    static_cast<PopupCarrier*>(carrier_)->SetMenu(menu);
  }
}

// ---------------------------------------------------------------- TLabel

TLabel::TLabel(QWidget* parent, const QString& caption) : QLabel(caption, parent), TControl(this) {}

void TLabel::SetCaption(const QString& caption) {
  setText(caption);
  NameFocusControl();
}

void TLabel::SetFocusControl(QWidget* control) {
  setBuddy(control);
  NameFocusControl();
}

void TLabel::NameFocusControl() {
  QWidget* control = buddy();
  if (control == nullptr) return;
  QString name = text();
  // "&&" stands for one ampersand; a single one marks the access key.
  name.replace(QLatin1String("&&"), QString(QChar(0xFFFF)));
  name.remove(QLatin1Char('&'));
  name.replace(QChar(0xFFFF), QLatin1Char('&'));
  control->setAccessibleName(name);
}

// ---------------------------------------------------------------- TCustomEdit

long TCustomEdit::Perform(unsigned message, unsigned long /*wParam*/, long /*lParam*/) {
  switch (message) {
    case EM_UNDO:
      Undo();
      return 1;
    case WM_CUT:
      CutToClipboard();
      return 0;
    case WM_COPY:
      CopyToClipboard();
      return 0;
    case WM_PASTE:
      PasteFromClipboard();
      return 0;
    default:
      return 0;
  }
}

int TCustomEdit::GetTextBuf(QChar* buffer, int size) const {
  if (buffer == nullptr || size <= 0) return 0;
  const QString text = Text();
  const int count = std::min(static_cast<int>(text.size()), size - 1);
  std::copy_n(text.constData(), count, buffer);
  buffer[count] = QChar(0);
  return count;
}

bool TCustomEdit::KeyDown(QKeyEvent* event) { return RunKeyDown(OnKeyDown, Widget(), event); }

void TCustomEdit::TextChangedBy(QObject* sender) {
  if (!loading_) {
    modified_ = true;
    UserChanged();
  }
  if (OnChange) OnChange(sender);
}

// ---------------------------------------------------------------- TEdit

TEdit::TEdit(QWidget* parent) : QLineEdit(parent), TCustomEdit(this) {
  connect(this, &QLineEdit::textChanged, this, [this] { Guard([this] { TextChangedBy(this); }); });
}

void TEdit::SetText(const QString& text) {
  loading_ = true;
  setText(text);
  loading_ = false;
  modified_ = false;
}

void TEdit::CutToClipboard() {
  if (BeginUserChange()) cut();
}

void TEdit::CopyToClipboard() { copy(); }

void TEdit::PasteFromClipboard() {
  if (BeginUserChange()) paste();
}

void TEdit::Undo() { undo(); }

void TEdit::SetMaxLength(int length) {
  TCustomEdit::SetMaxLength(length);
  setMaxLength(length > 0 ? length : 32767);
}

void TEdit::SetReadOnly(bool readOnly) {
  TCustomEdit::SetReadOnly(readOnly);
  setReadOnly(readOnly);
}

void TEdit::keyPressEvent(QKeyEvent* event) {
  Guard([&] {
    if (!KeyDown(event)) return;
    if (ChangesText(event, false, false) && !BeginUserChange()) return;
    QLineEdit::keyPressEvent(event);
  });
}

void TEdit::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

void TEdit::dropEvent(QDropEvent* event) {
  Guard([&] {
    if (BeginUserChange()) QLineEdit::dropEvent(event);
  });
}

// ---------------------------------------------------------------- TMemo

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent), TCustomEdit(this) {
  setTabChangesFocus(true);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  connect(this, &QPlainTextEdit::textChanged, this, [this] { Guard([this] { TextChangedBy(this); }); });
}

QString TMemo::Text() const { return FromDocument(document()->toRawText()); }

void TMemo::SetText(const QString& text) {
  loading_ = true;
  setPlainText(ToDocument(text));
  loading_ = false;
  modified_ = false;
}

int TMemo::TextLength() const { return CrLfLength(document()->toRawText()); }

QString TMemo::SelText() const { return FromDocument(textCursor().selectedText()); }

void TMemo::CutToClipboard() {
  if (BeginUserChange()) cut();
}

void TMemo::CopyToClipboard() { copy(); }

void TMemo::PasteFromClipboard() {
  if (BeginUserChange()) paste();
}

void TMemo::Undo() { undo(); }

void TMemo::SetReadOnly(bool readOnly) {
  TCustomEdit::SetReadOnly(readOnly);
  setReadOnly(readOnly);
}

void TMemo::SetWantTabs(bool want) {
  wantTabs_ = want;
  setTabChangesFocus(!want);
}

void TMemo::SetScrollBars(TScrollStyle style) {
  setVerticalScrollBarPolicy(style == ssVertical || style == ssBoth ? Qt::ScrollBarAlwaysOn
                                                                      : Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(style == ssHorizontal || style == ssBoth ? Qt::ScrollBarAlwaysOn
                                                                          : Qt::ScrollBarAlwaysOff);
}

void TMemo::SetWordWrap(bool wrap) {
  setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void TMemo::InsertLimited(QString text) {
  if (maxLength_ > 0) {
    const int room = maxLength_ - TextLength() + CrLfLength(textCursor().selectedText());
    // Take as many characters as fit; a line break takes two.
    int used = 0;
    int keep = 0;
    while (keep < text.size()) {
      const int cost = text.at(keep) == QLatin1Char('\n') ? 2 : 1;
      if (used + cost > room) break;
      used += cost;
      ++keep;
    }
    if (keep < text.size()) {
      QApplication::beep();
      text.truncate(keep);
    }
  }
  if (text.isEmpty()) return;
  QTextCursor cursor = textCursor();
  cursor.insertText(text);
  setTextCursor(cursor);
}

void TMemo::keyPressEvent(QKeyEvent* event) {
  Guard([&] {
    if (!KeyDown(event)) return;
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (isReturn && !wantReturns_) {
      event->ignore();
      return;
    }
    if (ChangesText(event, wantTabs_, wantReturns_) && !BeginUserChange()) return;
    if (isReturn) {
      InsertLimited(QStringLiteral("\n"));
      ensureCursorVisible();
      return;
    }
    const QString text = event->text();
    const bool typed = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) && !text.isEmpty() &&
                       (text.at(0).isPrint() || (wantTabs_ && text == QLatin1String("\t")));
    if (typed && maxLength_ > 0) {
      InsertLimited(text);
      ensureCursorVisible();
      return;
    }
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) {
      // A key held with Ctrl or Alt types nothing: the text control sees
      // the key for its own commands (paste, moves), without its character.
      QKeyEvent command(event->type(), event->key(), event->modifiers(), event->nativeScanCode(),
                        event->nativeVirtualKey(), event->nativeModifiers(), QString(),
                        event->isAutoRepeat(), event->count());
      QPlainTextEdit::keyPressEvent(&command);
      event->setAccepted(command.isAccepted());
      return;
    }
    QPlainTextEdit::keyPressEvent(event);
  });
}

void TMemo::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

bool TMemo::canInsertFromMimeData(const QMimeData* source) const { return source->hasText(); }

QMimeData* TMemo::createMimeDataFromSelection() const {
  auto* data = new QMimeData();
  const QString selected = textCursor().selectedText();
  data->setText(CopiedLines(selected));
  data->setData(MemoTextFormat, FromDocument(selected).toUtf8());
  return data;
}

void TMemo::insertFromMimeData(const QMimeData* source) {
  Guard([&] {
    if (!source->hasText() || !BeginUserChange()) return;
    if (source->hasFormat(MemoTextFormat)) InsertLimited(ToDocument(QString::fromUtf8(source->data(MemoTextFormat))));
    else InsertLimited(PastedLines(source->text()));
  });
}

// ---------------------------------------------------------------- buttons

TButton::TButton(QWidget* parent, const QString& caption) : QPushButton(caption, parent), TControl(this) {
  setAutoDefault(false);
  connect(this, &QPushButton::clicked, this, [this] { Guard([this] { Click(); }); });
}

void TButton::Click() {
  if (modalResult_ != mrNone) {
    if (TForm* form = TForm::Of(this)) form->SetModalResult(modalResult_);
  }
  if (OnClick) OnClick(this);
}

TBitBtn::TBitBtn(QWidget* parent, TBitBtnKind kind) : TButton(parent) { SetKind(kind); }

void TBitBtn::SetKind(TBitBtnKind kind) {
  kind_ = kind;
  switch (kind) {
    case bkOK:
      setText(QStringLiteral("OK"));
      setIcon(QIcon(CheckGlyph()));
      SetDefault(true);
      SetModalResult(mrOk);
      break;
    case bkCancel:
      setText(QStringLiteral("Cancel"));
      SetCancel(true);
      SetModalResult(mrCancel);
      break;
    case bkYes:
      setText(QStringLiteral("&Yes"));
      SetDefault(true);
      SetModalResult(mrYes);
      break;
    case bkNo:
      setText(QStringLiteral("&No"));
      SetCancel(true);
      SetModalResult(mrNo);
      break;
    case bkHelp:
      setText(QStringLiteral("&Help"));
      break;
    case bkClose:
      setText(QStringLiteral("&Close"));
      break;
    case bkCustom:
      break;
  }
}

// ---------------------------------------------------------------- panels, bevels, images

TPanel::TPanel(QWidget* parent) : QFrame(parent), TControl(this) { Apply(); }

void TPanel::SetBevelInner(TPanelBevel bevel) {
  inner_ = bevel;
  Apply();
}

void TPanel::SetBevelOuter(TPanelBevel bevel) {
  outer_ = bevel;
  Apply();
}

void TPanel::Apply() {
  const int bevels = (inner_ != bvNone ? 1 : 0) + (outer_ != bvNone ? 1 : 0);
  if (bevels == 0) {
    setFrameShape(QFrame::NoFrame);
    return;
  }
  setFrameShape(QFrame::Panel);
  const TPanelBevel main = outer_ != bvNone ? outer_ : inner_;
  setFrameShadow(main == bvRaised ? QFrame::Raised : QFrame::Sunken);
  setLineWidth(bevels);
}

TBevel::TBevel(QWidget* parent, TBevelShape shape, TBevelStyle style)
    : QFrame(parent), TControl(this), shape_(shape), style_(style) {
  Apply();
}

void TBevel::SetShape(TBevelShape shape) {
  shape_ = shape;
  Apply();
}

void TBevel::SetStyle(TBevelStyle style) {
  style_ = style;
  Apply();
}

void TBevel::Apply() {
  switch (shape_) {
    case bsBox:
    case bsFrame:
      setFrameShape(QFrame::Box);
      break;
    case bsTopLine:
    case bsBottomLine:
      setFrameShape(QFrame::HLine);
      break;
    case bsLeftLine:
    case bsRightLine:
      setFrameShape(QFrame::VLine);
      break;
  }
  setFrameShadow(style_ == bsRaised ? QFrame::Raised : QFrame::Sunken);
}

TImage::TImage(QWidget* parent) : QLabel(parent), TControl(this) {}

void TImage::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) pressed_ = true;
  QLabel::mousePressEvent(event);
}

void TImage::mouseReleaseEvent(QMouseEvent* event) {
  const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  QLabel::mouseReleaseEvent(event);
  if (click) {
    Guard([this] {
      if (OnClick) OnClick(this);
    });
  }
}

// ---------------------------------------------------------------- TStrings

int TStrings::IndexOf(const QString& line) const {
  for (int i = 0; i < Count(); ++i) {
    if (Strings(i).compare(line, Qt::CaseInsensitive) == 0) return i;
  }
  return -1;
}

namespace {

[[noreturn]] void ListIndexError(int index) {
  throw EStringListError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

}  // namespace

// ---------------------------------------------------------------- TListBox

class TListBox::Lines : public TStrings {
 public:
  explicit Lines(TListBox* box) : box_(box) {}
  int Count() const override { return box_->count(); }
  QString Strings(int index) const override {
    if (index < 0 || index >= box_->count()) ListIndexError(index);
    return box_->item(index)->text();
  }
  int Add(const QString& line) override {
    if (box_->count() >= MaxLines) throw EStringListError(QStringLiteral("Unable to insert a line"));
    int at = box_->count();
    if (box_->sorted_) {
      // After every line that sorts before it or equal to it.
      int low = 0;
      int high = box_->count();
      while (low < high) {
        const int mid = (low + high) / 2;
        if (box_->item(mid)->text().compare(line, Qt::CaseInsensitive) <= 0) low = mid + 1;
        else high = mid;
      }
      at = low;
    }
    box_->insertItem(at, line);
    return at;
  }
  void Clear() override { box_->clear(); }

 private:
  TListBox* box_;
};

TListBox::TListBox(QWidget* parent)
    : QListWidget(parent), TControl(this), items_(std::make_unique<Lines>(this)) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformItemSizes(true);
}

TListBox::~TListBox() = default;

TStrings& TListBox::Items() { return *items_; }

void TListBox::Clear() { clear(); }

int TListBox::ItemIndex() const {
  const int row = currentRow();
  if (row < 0 || item(row) == nullptr || !item(row)->isSelected()) return -1;
  return row;
}

void TListBox::SetItemIndex(int index) {
  if (index == ItemIndex()) return;
  if (index < 0 || index >= count()) {
    clearSelection();
    setCurrentRow(-1);
    return;
  }
  setCurrentRow(index);
}

void TListBox::SetSorted(bool sorted) {
  sorted_ = sorted;
  if (sorted) {
    QStringList lines;
    for (int i = 0; i < count(); ++i) lines.append(item(i)->text());
    clear();
    for (const QString& line : lines) items_->Add(line);
  }
}

QItemSelectionModel::SelectionFlags TListBox::selectionCommand(const QModelIndex& index,
                                                               const QEvent* /*event*/) const {
  if (!index.isValid()) return QItemSelectionModel::NoUpdate;
  return QItemSelectionModel::ClearAndSelect;
}

template <class F>
void TListBox::ByUser(F&& f) {
  if (inUserEvent_) {  // a nested event of the same gesture
    f();
    return;
  }
  Guard([&] {
    const int before = ItemIndex();
    inUserEvent_ = true;
    try {
      f();
    } catch (...) {
      inUserEvent_ = false;
      throw;
    }
    inUserEvent_ = false;
    if (ItemIndex() != before && OnClick) OnClick(this);
  });
}

void TListBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;  // only the left button selects
  ByUser([&] { QListWidget::mousePressEvent(event); });
}

void TListBox::mouseMoveEvent(QMouseEvent* event) {
  ByUser([&] { QListWidget::mouseMoveEvent(event); });
}

void TListBox::mouseReleaseEvent(QMouseEvent* event) {
  ByUser([&] { QListWidget::mouseReleaseEvent(event); });
}

void TListBox::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;  // a double click is the left button's
  ByUser([&] { QListWidget::mouseDoubleClickEvent(event); });
  Guard([this] {
    if (OnDblClick) OnDblClick(this);
  });
}

void TListBox::keyPressEvent(QKeyEvent* event) {
  bool go = true;
  Guard([&] { go = RunKeyDown(OnKeyDown, this, event); });
  if (go) ByUser([&] { QListWidget::keyPressEvent(event); });
}

// ---------------------------------------------------------------- TComboBox

class TComboBox::Lines : public TStrings {
 public:
  explicit Lines(TComboBox* box) : box_(box) {}
  int Count() const override { return box_->count(); }
  QString Strings(int index) const override {
    if (index < 0 || index >= box_->count()) ListIndexError(index);
    return box_->itemText(index);
  }
  int Add(const QString& line) override {
    // Qt makes the first entry of an empty list current; a list box of ours
    // keeps its selection and text as they are.
    const bool noneSelected = box_->currentIndex() < 0;
    const QString text = box_->currentText();
    const bool loading = box_->loading_;
    box_->loading_ = true;
    box_->addItem(line);
    if (noneSelected && box_->currentIndex() >= 0) {
      box_->setCurrentIndex(-1);
      if (box_->isEditable()) box_->setEditText(text);
    }
    box_->loading_ = loading;
    return box_->count() - 1;
  }
  void Clear() override { box_->Clear(); }

 private:
  TComboBox* box_;
};

TComboBox::TComboBox(QWidget* parent, TComboBoxStyle style)
    : QComboBox(parent), TControl(this), items_(std::make_unique<Lines>(this)) {
  setEditable(style == csDropDown);
  setInsertPolicy(QComboBox::NoInsert);
  setDuplicatesEnabled(true);
  setMaxVisibleItems(8);
  setFocusPolicy(Qt::StrongFocus);
  if (QLineEdit* edit = lineEdit()) {
    setCompleter(nullptr);
    edit->installEventFilter(this);
    connect(edit, &QLineEdit::textEdited, this, [this] {
      Guard([this] {
        UserChanged();
        if (OnChange) OnChange(this);
      });
    });
  }
  connect(this, qOverload<int>(&QComboBox::activated), this, [this](int) {
    Guard([this] {
      UserChanged();
      if (OnChange) OnChange(this);
      if (OnClick) OnClick(this);
    });
  });
}

TComboBox::~TComboBox() = default;

TStrings& TComboBox::Items() { return *items_; }

void TComboBox::Clear() {
  const bool loading = loading_;
  loading_ = true;
  clear();
  if (isEditable()) setEditText(QString());
  loading_ = loading;
}

void TComboBox::SetItemIndex(int index) {
  const bool loading = loading_;
  loading_ = true;
  setCurrentIndex(index < count() ? index : -1);
  loading_ = loading;
}

void TComboBox::SetText(const QString& text) {
  const bool loading = loading_;
  loading_ = true;
  if (isEditable()) setEditText(text);
  else setCurrentIndex(findText(text, Qt::MatchFixedString));
  loading_ = loading;
}

int TComboBox::MaxLength() const { return lineEdit() ? lineEdit()->maxLength() : 0; }

void TComboBox::SetMaxLength(int length) {
  if (lineEdit()) lineEdit()->setMaxLength(length > 0 ? length : 32767);
}

bool TComboBox::BeginUserChange(bool /*dropDown*/) { return true; }

void TComboBox::showPopup() {
  const bool go = Guard([this] {
    BeginUserChange(true);
    if (OnDropDown) OnDropDown(this);
  });
  if (go) QComboBox::showPopup();
}

bool TComboBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lineEdit() && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    bool swallow = false;
    Guard([&] {
      if (!RunKeyDown(OnKeyDown, this, key)) {
        swallow = true;
        return;
      }
      if (ChangesText(key, false, false) && !BeginUserChange(false)) swallow = true;
    });
    return swallow;
  }
  return QComboBox::eventFilter(watched, event);
}

void TComboBox::wheelEvent(QWheelEvent* event) { event->ignore(); }

void TComboBox::keyPressEvent(QKeyEvent* event) {
  Guard([&] {
    const int key = event->key();
    const bool picks = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp ||
                       key == Qt::Key_PageDown || (!isEditable() && (key == Qt::Key_Home || key == Qt::Key_End));
    if (!isEditable()) {
      if (!RunKeyDown(OnKeyDown, this, event)) return;
    }
    if (picks && !(event->modifiers() & Qt::AltModifier) && !BeginUserChange(false)) return;
    QComboBox::keyPressEvent(event);
  });
}

// ---------------------------------------------------------------- TTabbedNotebook

TTabbedNotebook::TTabbedNotebook(QWidget* parent) : QTabWidget(parent), TControl(this) {
  setFocusPolicy(Qt::TabFocus);
  tabBar()->setFocusPolicy(Qt::TabFocus);
  // A click on a tab gives the notebook the focus, so that it is no longer
  // on the page being left.
  connect(tabBar(), &QTabBar::tabBarClicked, this, [this](int) { setFocus(Qt::MouseFocusReason); });
  connect(this, &QTabWidget::currentChanged, this, [this](int) {
    Guard([this] {
      if (OnChange) OnChange(this);
    });
  });
}

QWidget* TTabbedNotebook::AddPage(const QString& name) {
  auto* page = new QWidget();
  page->setObjectName(name);
  page->setAccessibleName(name);
  addTab(page, name);
  return page;
}

QWidget* TTabbedNotebook::Page(const QString& name) const {
  for (int i = 0; i < count(); ++i) {
    if (tabText(i) == name) return widget(i);
  }
  return nullptr;
}

QStringList TTabbedNotebook::Pages() const {
  QStringList names;
  for (int i = 0; i < count(); ++i) names.append(tabText(i));
  return names;
}

QString TTabbedNotebook::ActivePage() const { return currentIndex() >= 0 ? tabText(currentIndex()) : QString(); }

void TTabbedNotebook::SetActivePage(const QString& name) {
  for (int i = 0; i < count(); ++i) {
    if (tabText(i) == name) {
      ChangePage(i);
      return;
    }
  }
}

void TTabbedNotebook::SetPageIndex(int index) {
  if (index >= 0 && index < count()) ChangePage(index);
}

void TTabbedNotebook::ChangePage(int index) {
  if (index == currentIndex()) return;
  QWidget* left = currentWidget();
  QWidget* focused = QApplication::focusWidget();
  const bool focusOnLeft = left != nullptr && focused != nullptr && left->isAncestorOf(focused);
  if (focusOnLeft) setFocus(Qt::OtherFocusReason);
  setCurrentIndex(index);
  if (focusOnLeft) setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------- menus

TMenuItem::TMenuItem(const QString& caption, QMenu* parentMenu, QMenuBar* bar, QWidget* actionParent)
    : caption_(caption), actionParent_(actionParent) {
  if (bar != nullptr) {
    menu_ = new QMenu(caption, bar);
    bar->addMenu(menu_);
    action_ = menu_->menuAction();
    return;
  }
  if (parentMenu == nullptr) return;  // the root of a pop-up menu
  if (caption == QLatin1String("-")) {
    action_ = parentMenu->addSeparator();
    return;
  }
  action_ = new QAction(caption, actionParent);
  parentMenu->addAction(action_);
  QObject::connect(action_, &QAction::triggered, action_, [this] { Guard([this] { Click(); }); });
}

TMenuItem::~TMenuItem() = default;

QMenu* TMenuItem::Menu() {
  if (!menu_) {
    menu_ = new QMenu(actionParent_);
    if (action_) action_->setMenu(menu_);
  }
  return menu_;
}

TMenuItem* TMenuItem::Add(const QString& caption, const QString& shortCut) {
  auto item = std::make_unique<TMenuItem>(caption, Menu(), nullptr, actionParent_);
  if (!shortCut.isEmpty()) item->SetShortCut(QKeySequence(shortCut, QKeySequence::PortableText));
  items_.push_back(std::move(item));
  return items_.back().get();
}

QString TMenuItem::Caption() const { return caption_; }

void TMenuItem::SetCaption(const QString& caption) {
  caption_ = caption;
  if (action_) action_->setText(caption);
  if (menu_) menu_->setTitle(caption);
}

QKeySequence TMenuItem::ShortCut() const { return action_ ? action_->shortcut() : QKeySequence(); }

void TMenuItem::SetShortCut(const QKeySequence& shortCut) {
  if (action_) action_->setShortcut(shortCut);
}

bool TMenuItem::Visible() const { return action_ ? action_->isVisible() : true; }
void TMenuItem::SetVisible(bool visible) {
  if (!action_) return;
  action_->setVisible(visible);
  // Qt disables an action while it is hidden; shown again, it takes our flag.
  if (visible) action_->setEnabled(enabled_);
}
// Our own flag: Qt reports a hidden action as disabled, but a hidden menu and
// its items stay enabled.
bool TMenuItem::Enabled() const { return enabled_; }
void TMenuItem::SetEnabled(bool enabled) {
  enabled_ = enabled;
  if (action_) action_->setEnabled(enabled);
}

void TMenuItem::Click() {
  if (OnClick) OnClick(action_.data());
}

TMainMenu::TMainMenu(QWidget* owner) : QObject(owner), bar_(new QMenuBar(owner)) {}

TMainMenu::~TMainMenu() = default;

TMenuItem* TMainMenu::Add(const QString& caption) {
  items_.push_back(std::make_unique<TMenuItem>(caption, nullptr, bar_.data(), bar_.data()));
  return items_.back().get();
}

TPopupMenu::TPopupMenu(QWidget* owner)
    : QObject(owner), root_(std::make_unique<TMenuItem>(QString(), nullptr, nullptr, owner)) {}

TPopupMenu::~TPopupMenu() = default;

TMenuItem* TPopupMenu::Add(const QString& caption, const QString& shortCut) {
  TMenuItem* item = root_->Add(caption, shortCut);
  // The short-cuts act through the carrying control, not as window short-cuts.
  if (QAction* action = item->Action()) action->setShortcutContext(Qt::WidgetShortcut);
  return item;
}

QMenu* TPopupMenu::Menu() const { return root_->Menu(); }

void TPopupMenu::Popup(const QPoint& globalPos) {
  if (Count() > 0) Menu()->popup(globalPos);  // a menu without items does not open
}

TMenuItem* TPopupMenu::FindShortCut(const QKeyEvent* event) const {
  const QKeySequence pressed(event->keyCombination());
  for (int i = 0; i < Count(); ++i) {
    TMenuItem* item = Items(i);
    if (item->Enabled() && !item->ShortCut().isEmpty() &&
        item->ShortCut().matches(pressed) == QKeySequence::ExactMatch) {
      return item;
    }
  }
  return nullptr;
}

bool TPopupMenu::IsShortCut(const QKeyEvent* event) {
  TMenuItem* item = FindShortCut(event);
  if (item != nullptr) item->Click();
  return item != nullptr;
}

}  // namespace plotkit
