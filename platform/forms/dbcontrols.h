// Data-aware controls: each shows a field (or the records) of a data source
// and writes what the user changes back through its data link.
//
// Typing, a paste, a cut or a pick first puts the data set into edit state
// (an empty one into insert state); the text reaches its field when the
// control loses the focus or the record is posted.
#pragma once

#include <QAbstractTableModel>
#include <QLabel>
#include <QTableView>
#include <QVector>
#include <memory>
#include <set>

#include "dataset/dataset.h"
#include "forms/controls.h"

class QToolButton;

namespace plotkit {

class EInvalidOperation : public Exception {
 public:
  using Exception::Exception;
};

// The field link of a single-field control, with the common wiring.
class TFieldControlLink : public TFieldDataLink {
 public:
  TDataSource* DataSource() const { return TFieldDataLink::DataSource(); }
  // Begins an edit for a change of the user's; false when none may be made.
  bool BeginChange();
  // The user changed the control's text.
  void Changed();
  // Writes the pending text on leaving the control; on an error the control
  // keeps the focus with its text selected and the error goes on.
  void Leave(QWidget* control, const std::function<void()>& selectAll);
};

// What every single-field control offers over its field link.
template <class Link>
class TFieldControl {
 public:
  TDataSource* DataSource() const { return link_.DataSource(); }
  void SetDataSource(TDataSource* source) { link_.SetDataSource(source); }
  QString DataField() const { return link_.FieldName(); }
  void SetDataField(const QString& name) { link_.SetFieldName(name); }
  TField* Field() const { return link_.Field(); }
  Link& DataLink() { return link_; }

 protected:
  Link link_;
};

class TDBEdit : public TEdit, public TFieldControl<TFieldControlLink> {
  Q_OBJECT
 public:
  explicit TDBEdit(QWidget* parent);

 protected:
  bool BeginUserChange() override;
  void UserChanged() override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void Load();
};

// A data-aware memo. With a load limit set, a stored text longer than it is
// not loaded: when such a record becomes current, EInvalidOperation "Text
// greater than 32K" goes to the step that moved the data set, and the memo
// shows nothing and takes no input (it is read-only) until another record is
// shown. The refused text is never written back.
class TDBMemo : public TMemo, public TFieldControl<TFieldControlLink> {
  Q_OBJECT
 public:
  explicit TDBMemo(QWidget* parent);
  int LoadLimit() const { return loadLimit_; }
  void SetLoadLimit(int characters) { loadLimit_ = characters; }
  // False while a text beyond the load limit is refused.
  bool Loaded() const { return loaded_; }

 protected:
  bool BeginUserChange() override;
  void UserChanged() override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void Load();
  // Whether the memo shows `value`: compared with the text last loaded while
  // the document has not changed since, else with the document's text.
  bool Shows(const QString& value) const;
  int loadLimit_ = 0;
  bool loaded_ = true;
  TBookmark refused_;  // the record whose text was refused
  QString shown_;      // the text last loaded
  int shownRevision_ = -1;  // the document's revision just after that load
};

// An editable combo box over a text field; opening its list also begins an
// edit of the record shown, before OnDropDown runs. Over a data set without
// a record, opening the list begins nothing; picking an entry then begins
// the new record, as typing does.
class TDBComboBox : public TComboBox, public TFieldControl<TFieldControlLink> {
  Q_OBJECT
 public:
  explicit TDBComboBox(QWidget* parent, TComboBoxStyle style = csDropDown);

 protected:
  bool BeginUserChange(bool dropDown) override;
  void UserChanged() override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void Load();
};

// A field's text, read only.
class TDBText : public QLabel, public TControl, public TFieldControl<TFieldDataLink> {
  Q_OBJECT
 public:
  explicit TDBText(QWidget* parent);

 private:
};

enum TNavigateBtn { nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel,
                    nbRefresh };
using TButtonSet = std::set<TNavigateBtn>;

// Record navigator. A click runs the button's action (Delete first asks
// "Delete record?"), then OnClick, also after a declined delete; a failed
// action ends the click before OnClick.
class TDBNavigator : public QWidget, public TControl {
  Q_OBJECT
 public:
  explicit TDBNavigator(QWidget* parent);
  ~TDBNavigator() override;
  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* source);
  const TButtonSet& VisibleButtons() const { return visible_; }
  void SetVisibleButtons(const TButtonSet& buttons);
  bool ConfirmDelete() const { return confirmDelete_; }
  void SetConfirmDelete(bool confirm) { confirmDelete_ = confirm; }
  // The button's Qt widget (for tests and layout).
  QToolButton* Button(TNavigateBtn button) const;
  // Runs a button as a click would.
  void BtnClick(TNavigateBtn button);

  std::function<void(QObject* Sender, TNavigateBtn Button)> OnClick;

 private:
  class Link;
  void UpdateButtons();
  std::unique_ptr<Link> link_;
  QVector<QToolButton*> buttons_;
  TButtonSet visible_;
  bool confirmDelete_ = true;
};

enum TDBGridOption : unsigned {
  dgEditing = 1u << 0, dgAlwaysShowEditor = 1u << 1, dgTitles = 1u << 2, dgIndicator = 1u << 3,
  dgColumnResize = 1u << 4, dgColLines = 1u << 5, dgRowLines = 1u << 6, dgTabs = 1u << 7,
  dgRowSelect = 1u << 8, dgAlwaysShowSelection = 1u << 9, dgConfirmDelete = 1u << 10,
  dgCancelOnExit = 1u << 11
};
using TDBGridOptions = unsigned;

// A grid of the data set's records: the visible fields in field order, each
// titled by its display label, widths in characters. Rows are selected
// whole and no cell is edited in place; the keys still change the table:
// Insert begins a record, Down on the last row appends one, Up from an
// untouched new row and Escape cancel, Ctrl+Delete deletes after "Delete
// record?"; an untouched new row is dropped when the grid loses the focus.
class TDBGrid : public QTableView, public TControl {
  Q_OBJECT
 public:
  explicit TDBGrid(QWidget* parent);
  ~TDBGrid() override;
  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* source);
  TDBGridOptions Options() const { return options_; }
  void SetOptions(TDBGridOptions options);
  // The row of the current record; -1 when none.
  int CurrentRow() const;
  int RowCount() const;
  // The text shown in a cell.
  QString CellText(int row, int column) const;
  // Reads the records again (normally done on the data set's notice).
  void Reload();

  TNotifyEvent OnDblClick;
  TKeyEvent OnKeyDown;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  class Link;
  class Model;
  friend class Link;
  void ScheduleReload();
  void ShowCurrent();
  void GoToRow(int row);
  void DeleteCurrent();
  void CancelUntouchedInsert();
  std::unique_ptr<Link> link_;
  Model* model_;
  TDBGridOptions options_ = dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines |
                            dgRowLines | dgTabs | dgConfirmDelete | dgCancelOnExit;
  bool reloadPending_ = false;
  int currentColumn_ = 0;
};

}  // namespace plotkit
