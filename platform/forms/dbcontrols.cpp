#include "forms/dbcontrols.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

#include "forms/application.h"
#include "forms/dialogs.h"
#include "forms/form.h"

namespace plotkit {

namespace {

// Whether the focus leaves a control for another control of its form. A
// pop-up opening, the window losing activation or the focus going to another
// window leave the control its form's active one.
bool LeavesControl(const QFocusEvent* event, const QWidget* control) {
  if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason) return false;
  const QWidget* next = QApplication::focusWidget();
  if (next == nullptr) return false;
  // The control's own parts, its drop-down list among them, are the control.
  for (const QWidget* w = next; w != nullptr; w = w->parentWidget()) {
    if (w == control) return false;
  }
  return TForm::Of(next) == TForm::Of(control);
}

bool Editing(const TDataset* ds) { return ds != nullptr && (ds->State() == dsEdit || ds->State() == dsInsert); }

QString FieldText(const TFieldDataLink& link) {
  return link.Field() != nullptr ? link.Field()->AsString() : QString();
}

// Shows the record through `load`; in a minimised window, where nothing of it
// shows, once when the program next waits, however often the record moved
// meanwhile (a walk over a thousand records reloads such a control once).
// `follows` keeps a control loading at every notice all the same: one whose
// load can fail, which must be reported as its record becomes current.
std::function<void()> LoadWhenShown(QWidget* control, std::function<void()> load,
                                    std::function<bool()> follows = nullptr) {
  auto pending = std::make_shared<bool>(false);
  // The control's window, found at the first notice (the layout has placed
  // the control by then) and kept: a control does not change windows.
  return [control, load = std::move(load), follows = std::move(follows), pending,
          form = QPointer<TForm>()]() mutable {
    if (form.isNull()) form = TForm::Of(control);
    if (form != nullptr && form->SubWindow() != nullptr && form->WindowState() == wsMinimized &&
        !(follows && follows())) {
      if (*pending) return;
      *pending = true;
      QTimer::singleShot(0, control, [pending, load] {
        if (!*pending) return;
        *pending = false;
        Guard(load);
      });
      return;
    }
    *pending = false;
    load();
  };
}

// Wires a single-field control's link to the control.
template <class Control>
void Wire(TFieldControlLink& link, Control* control, std::function<void()> load,
          std::function<QString()> text, std::function<bool()> follows = nullptr) {
  link.OnDataChange = LoadWhenShown(control, std::move(load), std::move(follows));
  link.OnUpdateData = [&link, text = std::move(text)] {
    if (link.Field() != nullptr) link.Field()->SetAsString(text());
  };
  // The control of a field that must have a value: in a form that is not
  // the active one (its post failed as it lost activation) the control only
  // becomes the form's active control, and the focus stays where the user
  // took it.
  link.OnFocusControl = [control] {
    if (TForm* form = TForm::Of(control)) form->SetActiveControl(control);
    else control->setFocus(Qt::OtherFocusReason);
    return true;
  };
}

}  // namespace

// ---------------------------------------------------------------- field links

bool TFieldControlLink::BeginChange() { return CanModify() && Edit(); }

void TFieldControlLink::Changed() {
  if (Editing()) SetModified();
}

void TFieldControlLink::Leave(QWidget* control, const std::function<void()>& selectAll) {
  try {
    UpdateRecord();
  } catch (...) {
    selectAll();
    control->setFocus(Qt::OtherFocusReason);
    throw;
  }
}

// ---------------------------------------------------------------- TDBEdit

TDBEdit::TDBEdit(QWidget* parent) : TEdit(parent) {
  Wire(link_, this, [this] { Load(); }, [this] { return text(); });
}

void TDBEdit::Load() {
  const TField* field = Field();
  // The edit takes at most what its text field holds.
  if (maxLength_ == 0) {
    const int limit = field != nullptr && field->DataType() == ftString ? field->Size() : 32767;
    if (limit != maxLength()) setMaxLength(limit);  // setting it anew drops the selection
  }
  const QString value = FieldText(link_);
  if (value != text()) SetText(value);
  modified_ = false;
}

bool TDBEdit::BeginUserChange() { return !readOnly_ && link_.BeginChange(); }

void TDBEdit::UserChanged() { link_.Changed(); }

void TDBEdit::focusOutEvent(QFocusEvent* event) {
  TEdit::focusOutEvent(event);
  if (LeavesControl(event, this)) Guard([this] { link_.Leave(this, [this] { selectAll(); }); });
}

// ---------------------------------------------------------------- TDBMemo

TDBMemo::TDBMemo(QWidget* parent) : TMemo(parent) {
  // A memo with a load limit refuses a longer text as its record becomes
  // current, minimised or not.
  Wire(link_, this, [this] { Load(); }, [this] { return Text(); }, [this] { return loadLimit_ > 0; });
}

void TDBMemo::Load() {
  const QString value = FieldText(link_);
  if (loadLimit_ > 0 && value.size() > loadLimit_) {
    // Refused once each time the record becomes current: an edit, post or
    // cancel of the same record shows it again without a second error.
    const TDataset* ds = link_.DataSet();
    const TBookmark here = ds != nullptr && ds->Active() ? ds->GetBookmark() : TBookmark();
    const bool again = !loaded_ && here && here.recno == refused_.recno;
    loaded_ = false;
    refused_ = here;
    SetText(QString());
    setReadOnly(true);
    if (!again) throw EInvalidOperation(QStringLiteral("Text greater than 32K"));
    return;
  }
  if (!loaded_) setReadOnly(readOnly_);
  loaded_ = true;
  if (!Shows(value)) {
    SetText(value);
    shown_ = value;
    shownRevision_ = document()->revision();
  }
  modified_ = false;
}

bool TDBMemo::Shows(const QString& value) const {
  if (shownRevision_ == document()->revision()) return value == shown_;
  return value == Text();
}

bool TDBMemo::BeginUserChange() { return loaded_ && !readOnly_ && link_.BeginChange(); }

void TDBMemo::UserChanged() { link_.Changed(); }

void TDBMemo::focusOutEvent(QFocusEvent* event) {
  TMemo::focusOutEvent(event);
  if (LeavesControl(event, this)) Guard([this] { link_.Leave(this, [this] { selectAll(); }); });
}

// ---------------------------------------------------------------- TDBComboBox

TDBComboBox::TDBComboBox(QWidget* parent, TComboBoxStyle style) : TComboBox(parent, style) {
  Wire(link_, this, [this] { Load(); }, [this] { return currentText(); });
}

void TDBComboBox::Load() {
  const QString value = FieldText(link_);
  if (value != Text()) SetText(value);
}

bool TDBComboBox::BeginUserChange(bool dropDown) {
  // Opening the list edits the record shown; with none shown it begins no
  // new record (a pick does, in UserChanged).
  if (dropDown) {
    const TDataset* ds = link_.Active() ? link_.DataSet() : nullptr;
    if (ds == nullptr || ds->IsEmpty()) return true;
  }
  return link_.BeginChange();
}

void TDBComboBox::UserChanged() {
  if (!link_.Editing()) {
    // A pick from a list opened while no record was shown: the new record
    // begins now, and the pick is its text.
    const int picked = currentIndex();
    const QString text = currentText();
    if (!link_.BeginChange()) {
      Load();
      return;
    }
    if (currentText() != text) {
      SetItemIndex(picked);
      SetText(text);
    }
  }
  link_.Changed();
}

void TDBComboBox::focusOutEvent(QFocusEvent* event) {
  TComboBox::focusOutEvent(event);
  if (LeavesControl(event, this)) {
    Guard([this] {
      link_.Leave(this, [this] {
        if (lineEdit() != nullptr) lineEdit()->selectAll();
      });
    });
  }
}

// ---------------------------------------------------------------- TDBText

TDBText::TDBText(QWidget* parent) : QLabel(parent), TControl(this) {
  setTextFormat(Qt::PlainText);  // a value that looks like markup shows as it is
  link_.OnDataChange = LoadWhenShown(this, [this] { setText(FieldText(link_)); });
}

// ---------------------------------------------------------------- TDBNavigator

class TDBNavigator::Link : public TDataLink {
 public:
  explicit Link(TDBNavigator* navigator) : navigator_(navigator) {}

 protected:
  void ActiveChanged() override { navigator_->UpdateButtons(); }
  void EditingChanged() override { navigator_->UpdateButtons(); }
  void DataSetChanged() override { navigator_->UpdateButtons(); }
  void DataSetScrolled(int) override { navigator_->UpdateButtons(); }
  void RecordChanged(TField*) override { navigator_->UpdateButtons(); }

 private:
  TDBNavigator* navigator_;
};

TDBNavigator::TDBNavigator(QWidget* parent)
    : QWidget(parent), TControl(this), link_(std::make_unique<Link>(this)) {
  static const char* const glyphs[] = {"|\u25C0", "\u25C0", "\u25B6", "\u25B6|", "+",
                                       "\u2212",  "\u25B3", "\u2713", "\u2715", "\u21BB"};
  // What a screen reader calls each button.
  static const char* const names[] = {"First", "Prior", "Next",   "Last",   "Insert",
                                      "Delete", "Edit", "Post", "Cancel", "Refresh"};
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (int i = nbFirst; i <= nbRefresh; ++i) {
    auto* button = new QToolButton(this);
    button->setText(QString::fromUtf8(glyphs[i]));
    button->setAccessibleName(QString::fromLatin1(names[i]));
    button->setFocusPolicy(Qt::NoFocus);
    button->setMinimumWidth(25);
    const auto which = static_cast<TNavigateBtn>(i);
    connect(button, &QToolButton::clicked, this, [this, which] { Guard([this, which] { BtnClick(which); }); });
    layout->addWidget(button);
    buttons_.append(button);
  }
  setFocusPolicy(Qt::NoFocus);
  SetVisibleButtons({nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh});
}

TDBNavigator::~TDBNavigator() = default;

TDataSource* TDBNavigator::DataSource() const { return link_->DataSource(); }

void TDBNavigator::SetDataSource(TDataSource* source) {
  link_->SetDataSource(source);
  UpdateButtons();
}

void TDBNavigator::SetVisibleButtons(const TButtonSet& buttons) {
  visible_ = buttons;
  for (int i = 0; i < buttons_.size(); ++i) buttons_[i]->setVisible(buttons.count(static_cast<TNavigateBtn>(i)) > 0);
}

QToolButton* TDBNavigator::Button(TNavigateBtn button) const { return buttons_.value(button); }

void TDBNavigator::UpdateButtons() {
  const TDataset* ds = link_->Active() ? link_->DataSet() : nullptr;
  const bool active = ds != nullptr;
  const bool editing = Editing(ds);
  const bool up = active && !ds->BOF();
  const bool down = active && !ds->EOF();
  const bool enabled[] = {up,      up,      down,     down,    active,
                          active && !ds->IsEmpty(), active && !editing, editing, editing, active};
  for (int i = 0; i < buttons_.size(); ++i) buttons_[i]->setEnabled(enabled[i]);
}

void TDBNavigator::BtnClick(TNavigateBtn button) {
  TDataset* ds = link_->Active() ? link_->DataSet() : nullptr;
  if (ds != nullptr) {
    switch (button) {
      case nbFirst: ds->First(); break;
      case nbPrior: ds->Prior(); break;
      case nbNext: ds->Next(); break;
      case nbLast: ds->Last(); break;
      case nbInsert: ds->Insert(); break;
      case nbEdit: ds->Edit(); break;
      case nbPost: ds->Post(); break;
      case nbCancel: ds->Cancel(); break;
      case nbRefresh: ds->Refresh(); break;
      case nbDelete:
        if (!confirmDelete_ || plotkit::ConfirmDelete()) ds->Delete();
        break;
    }
  }
  if (OnClick) OnClick(this, button);
}

// ---------------------------------------------------------------- TDBGrid

// The rows the grid shows: the records of the data set's scope, and a
// pending new record at its place.
class TDBGrid::Model : public QAbstractTableModel {
 public:
  struct Row {
    TBookmark bookmark;
    QStringList cells;
    bool pending = false;
  };

  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows.size());
  }
  int columnCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : static_cast<int>(fields.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid()) return QVariant();
    return rows.at(index.row()).cells.value(index.column());
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (role != Qt::DisplayRole) return QVariant();
    if (orientation == Qt::Horizontal) {
      return section < static_cast<int>(fields.size()) ? fields.at(section)->DisplayLabel() : QVariant();
    }
    if (section != current) return QString();
    switch (state) {
      case dsInsert: return QStringLiteral("*");
      case dsEdit: return QStringLiteral("I");
      default: return QStringLiteral("\u25B6");
    }
  }

  QStringList CellsOfCurrentRecord() const {
    QStringList cells;
    for (const TField* field : fields) cells.append(field->AsString());
    return cells;
  }
  void Reset(std::vector<TField*> newFields, std::vector<Row> newRows) {
    beginResetModel();
    fields = std::move(newFields);
    rows = std::move(newRows);
    endResetModel();
  }
  void SetRow(int row, const QStringList& cells) {
    rows[row].cells = cells;
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
  }
  void InsertPending(int at, const QStringList& cells) {
    beginInsertRows(QModelIndex(), at, at);
    rows.insert(rows.begin() + at, Row{TBookmark(), cells, true});
    endInsertRows();
  }
  int PendingRow() const {
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
      if (rows[i].pending) return i;
    }
    return -1;
  }
  void SetCurrent(int row, TDataSetState newState) {
    current = row;
    state = newState;
    if (!rows.empty()) emit headerDataChanged(Qt::Vertical, 0, static_cast<int>(rows.size()) - 1);
  }

  std::vector<TField*> fields;
  std::vector<Row> rows;
  int current = -1;
  TDataSetState state = dsInactive;
};

class TDBGrid::Link : public TDataLink {
 public:
  explicit Link(TDBGrid* grid) : grid_(grid) {}
  bool reading = false;   // the grid walks the data set
  bool appending = false;  // the grid began the pending insert at the end

 protected:
  void ActiveChanged() override { Changed(); }
  void DataSetChanged() override { Changed(); }
  void DataSetScrolled(int) override {
    if (!reading) grid_->ShowCurrent();
  }
  void RecordChanged(TField*) override {
    if (reading) return;
    const int row = grid_->model_->current;
    if (row >= 0 && row < grid_->model_->rowCount() && Active()) {
      grid_->model_->SetRow(row, grid_->model_->CellsOfCurrentRecord());
    }
  }
  void EditingChanged() override {
    if (reading) return;
    TDataset* ds = DataSet();
    Model* model = grid_->model_;
    if (ds != nullptr && ds->State() == dsInsert && model->PendingRow() < 0) {
      const int at = appending ? model->rowCount() : std::max(0, std::min(model->current, model->rowCount()));
      model->InsertPending(at, model->CellsOfCurrentRecord());
      model->current = at;
    }
    appending = false;
    Changed();
  }

 private:
  void Changed() {
    if (reading) return;
    grid_->ScheduleReload();
    grid_->ShowCurrent();
  }
  TDBGrid* grid_;
};

TDBGrid::TDBGrid(QWidget* parent)
    : QTableView(parent), TControl(this), link_(std::make_unique<Link>(this)), model_(new Model()) {
  model_->setParent(this);
  setModel(model_);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setTabKeyNavigation(false);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setSectionsMovable(true);
  horizontalHeader()->setHighlightSections(false);
  SetOptions(options_);
}

TDBGrid::~TDBGrid() = default;

TDataSource* TDBGrid::DataSource() const { return link_->DataSource(); }

void TDBGrid::SetDataSource(TDataSource* source) {
  link_->SetDataSource(source);
  Reload();
}

void TDBGrid::SetOptions(TDBGridOptions options) {
  options_ = options;
  horizontalHeader()->setVisible(options & dgTitles);
  verticalHeader()->setVisible(options & dgIndicator);
  setShowGrid((options & dgColLines) || (options & dgRowLines));
  horizontalHeader()->setSectionResizeMode((options & dgColumnResize) ? QHeaderView::Interactive
                                                                        : QHeaderView::Fixed);
  horizontalHeader()->setSectionsMovable(options & dgColumnResize);
}

int TDBGrid::CurrentRow() const { return model_->current; }
int TDBGrid::RowCount() const { return model_->rowCount(); }

QString TDBGrid::CellText(int row, int column) const {
  return model_->data(model_->index(row, column), Qt::DisplayRole).toString();
}

void TDBGrid::ScheduleReload() {
  if (reloadPending_) return;
  reloadPending_ = true;
  QTimer::singleShot(0, this, [this] {
    reloadPending_ = false;
    Guard([this] { Reload(); });
  });
}

void TDBGrid::Reload() {
  TDataset* ds = link_->Active() ? link_->DataSet() : nullptr;
  if (ds == nullptr) {
    model_->Reset({}, {});
    model_->SetCurrent(-1, dsInactive);
    return;
  }
  std::vector<TField*> fields;
  for (TField* field : ds->Fields()) {
    if (field->Visible()) fields.push_back(field);
  }
  if (ds->ControlsDisabled()) return;  // told again when the controls come back
  if (ds->State() != dsBrowse) {
    // A pending record cannot be left to read the others: refresh its row.
    if (model_->fields != fields) model_->Reset(fields, model_->rows);
    ShowCurrent();
    return;
  }
  std::vector<Model::Row> rows;
  link_->reading = true;
  ds->DisableControls();
  TBookmark here = ds->GetBookmark();
  try {
    ds->First();
    while (!ds->EOF()) {
      Model::Row row;
      row.bookmark = ds->GetBookmark();
      for (const TField* field : fields) row.cells.append(field->AsString());
      rows.push_back(std::move(row));
      ds->Next();
    }
    ds->GotoBookmark(here);
  } catch (...) {
    ds->FreeBookmark(here);
    ds->EnableControls();
    link_->reading = false;
    throw;
  }
  ds->FreeBookmark(here);
  ds->EnableControls();
  link_->reading = false;
  const bool newColumns = model_->fields != fields;
  model_->Reset(fields, std::move(rows));
  if (newColumns) {
    const int charWidth = fontMetrics().averageCharWidth();
    for (int i = 0; i < static_cast<int>(fields.size()); ++i) {
      setColumnWidth(i, fields[i]->DisplayWidth() * charWidth + 8);
    }
  }
  ShowCurrent();
}

void TDBGrid::ShowCurrent() {
  TDataset* ds = link_->Active() ? link_->DataSet() : nullptr;
  if (ds == nullptr) return;
  int row = model_->current;
  const TDataSetState state = ds->State();
  if (state == dsInsert) {
    row = model_->PendingRow();
  } else if (state == dsBrowse) {
    row = -1;
    const TBookmark here = ds->GetBookmark();
    for (int i = 0; i < model_->rowCount(); ++i) {
      if (!model_->rows[i].pending && here && model_->rows[i].bookmark.recno == here.recno) row = i;
    }
    if ((row < 0 && here) || model_->PendingRow() >= 0) ScheduleReload();
  }
  model_->SetCurrent(row, state);
  if (row >= 0 && row < model_->rowCount()) {
    selectRow(row);
    setCurrentIndex(model_->index(row, std::min(currentColumn_, std::max(0, model_->columnCount() - 1))));
    scrollTo(model_->index(row, 0));
  } else {
    clearSelection();
  }
}

void TDBGrid::GoToRow(int row) {
  TDataset* ds = link_->Active() ? link_->DataSet() : nullptr;
  if (ds == nullptr || row < 0 || row >= model_->rowCount() || row == model_->current) return;
  const Model::Row& target = model_->rows[row];
  if (target.pending) return;
  ds->GotoBookmark(target.bookmark);
}

void TDBGrid::DeleteCurrent() {
  TDataset* ds = link_->Active() ? link_->DataSet() : nullptr;
  if (ds == nullptr || ds->IsEmpty()) return;
  if (!(options_ & dgConfirmDelete) || plotkit::ConfirmDelete()) ds->Delete();
}

void TDBGrid::CancelUntouchedInsert() {
  TDataset* ds = link_->Active() ? link_->DataSet() : nullptr;
  if (ds != nullptr && ds->State() == dsInsert && !ds->Modified()) ds->Cancel();
}

void TDBGrid::keyPressEvent(QKeyEvent* event) {
  Guard([&] {
    if (!RunKeyDown(OnKeyDown, this, event)) return;
    TDataset* ds = link_->Active() ? link_->DataSet() : nullptr;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool canEdit = options_ & dgEditing;
    const int lastColumn = std::max(0, model_->columnCount() - 1);
    auto down = [&] {
      if (ds->State() == dsInsert && !ds->Modified()) return;
      ds->Next();
      if (ds->EOF() && canEdit) {
        link_->appending = true;
        ds->Append();
      }
    };
    auto up = [&] {
      if (ds->State() == dsInsert && !ds->Modified()) ds->Cancel();
      else ds->Prior();
    };
    if (ds == nullptr) return;
    switch (event->key()) {
      case Qt::Key_Up: up(); break;
      case Qt::Key_Down: down(); break;
      case Qt::Key_PageUp: ds->MoveBy(-std::max(1, viewport()->height() / rowHeight(0) - 1)); break;
      case Qt::Key_PageDown: ds->MoveBy(std::max(1, viewport()->height() / rowHeight(0) - 1)); break;
      case Qt::Key_Home:
        if (ctrl) ds->First();
        else currentColumn_ = 0;
        break;
      case Qt::Key_End:
        if (ctrl) ds->Last();
        else currentColumn_ = lastColumn;
        break;
      case Qt::Key_Left: currentColumn_ = std::max(0, currentColumn_ - 1); break;
      case Qt::Key_Right: currentColumn_ = std::min(lastColumn, currentColumn_ + 1); break;
      case Qt::Key_Tab:
        if (currentColumn_ < lastColumn) {
          ++currentColumn_;
        } else {
          currentColumn_ = 0;
          down();
        }
        break;
      case Qt::Key_Backtab:
        if (currentColumn_ > 0) {
          --currentColumn_;
        } else {
          currentColumn_ = lastColumn;
          up();
        }
        break;
      case Qt::Key_Insert:
        if (canEdit && !ctrl) ds->Insert();
        break;
      case Qt::Key_Delete:
        if (ctrl) DeleteCurrent();
        break;
      case Qt::Key_Escape:
        if (Editing(ds)) ds->Cancel();
        break;
      default:
        event->ignore();
        return;
    }
    ShowCurrent();
  });
}

void TDBGrid::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;  // only the left button moves
  Guard([&] {
    setFocus(Qt::MouseFocusReason);
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid()) return;
    currentColumn_ = index.column();
    GoToRow(index.row());
    ShowCurrent();
  });
}

void TDBGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;  // a double click is the left button's
  Guard([this] {
    if (OnDblClick) OnDblClick(this);
  });
}

void TDBGrid::focusOutEvent(QFocusEvent* event) {
  QTableView::focusOutEvent(event);
  if ((options_ & dgCancelOnExit) && LeavesControl(event, this)) Guard([this] { CancelUntouchedInsert(); });
}

bool TDBGrid::focusNextPrevChild(bool next) {
  if (options_ & dgTabs) return false;  // Tab moves between the columns
  return QTableView::focusNextPrevChild(next);
}

}  // namespace plotkit
