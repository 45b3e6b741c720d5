// Data sets, field objects, data sources and data links.
//
// A data set is a cursor over records with one current record and a state:
//
//                 Open                       Edit (data set not empty)
//   dsInactive ----------> dsBrowse ---------------------------------> dsEdit
//       ^     <----------   |  ^  ^ <--------------------------------   |
//       |       Close       |  |  |   Post (stores) / Cancel (drops)    |
//       |                   |  |  |                                     |
//       |                   |  |  +-- Post / Cancel / Delete ---+       |
//       |       Insert, or  |  |                                |       |
//       |       Edit of an  v  |                                |       |
//       |       empty set  dsInsert <---------------------------+       |
//       |                                                               |
//       +---- Close from any state (a pending record is dropped) -------+
//
//   * Every move (First, Last, Next, Prior, MoveBy, GotoBookmark) and every
//     Insert or Edit from a pending state first settles the pending record:
//     Post when Modified, Cancel otherwise.
//   * Modified is set by every field write (even of the same value) and
//     cleared by Post, Cancel and the start of an edit or insert; the values a
//     new record receives from its owner link and from OnNewRecord do not
//     count.
//   * Delete of an unstored insert only cancels it. Otherwise BeforeDelete
//     runs first; an exception there leaves the record in place.
//   * Before a data set changes record or state it sends "check browse mode"
//     to its links: a detail table linked to it settles its own pending record
//     then. Merely settling a data set that is in browse state changes
//     nothing, in it or its details. After the owner moves, the detail's scope follows the owner's link
//     value (only when that value changed) and the detail stands on its first
//     record.
//   * DisableControls / EnableControls nest. While disabled no link hears of
//     anything (controls and detail scopes alike); when the count returns to
//     zero every link hears one "data set changed".
//
// Notifications run through one ordered observer list: the data set's data
// sources in the order they were bound, and for each its links in the order
// they were attached.
#pragma once

#include <QString>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "dataset/exceptions.h"

// The data sets' end flag is called EOF, as the program's code calls it; the C
// library's macro of that name gives way (use std::char_traits<char>::eof()).
#ifdef EOF
#undef EOF
#endif

namespace plotkit {

class TDataset;
class TDataSource;
class TDataLink;
class TField;

enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

enum TFieldType { ftUnknown, ftString, ftFloat, ftBlob };

// What a data set tells its data sources and their links.
enum TDataEvent {
  deFieldChange,       // a field's value was written (info: the field)
  deRecordChange,      // the current record's values changed as a whole
  deDataSetChange,     // the data set changed: reopened, first, last, refresh
  deDataSetScroll,     // the current record moved (info: the distance)
  deUpdateRecord,      // controls write their pending text into their fields
  deUpdateState,       // the state changed (active or editing)
  deCheckBrowseMode,   // the data set is about to change record or state
  deFocusControl,      // focus the control of a field (info: the field)
};

// A remembered record. Empty when nothing was remembered.
struct TBookmark {
  uint32_t recno = 0;
  bool IsNull() const { return recno == 0; }
  explicit operator bool() const { return recno != 0; }
};

// ---------------------------------------------------------------------------
// Field objects

class TField {
 public:
  // A field owned by the data set (which deletes it); nullptr for none.
  explicit TField(TDataset* owner = nullptr);
  virtual ~TField();
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  virtual TFieldType DataType() const = 0;

  // The component's own name ("CharsNAME").
  const QString& Name() const { return name_; }
  void SetName(const QString& name) { name_ = name; }

  // The column this field reads and writes, bound by name at Open.
  const QString& FieldName() const { return fieldName_; }
  void SetFieldName(const QString& name);

  TDataset* DataSet() const { return dataSet_; }
  void SetDataSet(TDataset* dataSet);

  // The label when one is set, else the field name.
  QString DisplayLabel() const { return displayLabel_.isEmpty() ? fieldName_ : displayLabel_; }
  void SetDisplayLabel(const QString& label) { displayLabel_ = label; }
  QString DisplayName() const { return DisplayLabel(); }
  bool HasDisplayLabel() const { return !displayLabel_.isEmpty(); }

  bool Required() const { return required_; }
  void SetRequired(bool required) { required_ = required; }
  bool Visible() const { return visible_; }
  void SetVisible(bool visible) { visible_ = visible; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }

  // Width in characters of the column that a grid shows; Size for text
  // fields, 10 for others, unless set.
  int DisplayWidth() const;
  void SetDisplayWidth(int width) { displayWidth_ = width; }

  // Characters a text field holds; 0 for the other kinds.
  virtual int Size() const { return 0; }

  // The column's index in the open table; -1 while unbound.
  int FieldNo() const { return fieldNo_; }

  // Values. Reading with no current record gives empty text, 0, null.
  // Writing needs the data set in edit or insert state.
  QString AsString() const;
  void SetAsString(const QString& value);
  // Signed 32 bits, rounded to the nearest whole number (a half to even);
  // 0 for a blank value or with no current record.
  int32_t AsInteger() const;
  void SetAsInteger(int32_t value);
  double AsFloat() const;
  void SetAsFloat(double value);
  bool IsNull() const;
  void Clear();

  // Runs when a value is written, before the controls hear of it.
  std::function<void(TField*)> OnChange;

 private:
  friend class TDataset;
  void CheckWritable() const;
  QString name_;
  QString fieldName_;
  QString displayLabel_;
  TDataset* dataSet_ = nullptr;
  bool required_ = false;
  bool visible_ = true;
  bool readOnly_ = false;
  int displayWidth_ = 0;
  int fieldNo_ = -1;
};

// A character column; Size is the column's width (20 when not set).
class TStringField : public TField {
 public:
  explicit TStringField(TDataset* owner = nullptr) : TField(owner) {}
  TFieldType DataType() const override { return ftString; }
  int Size() const override { return size_; }
  void SetSize(int size) { size_ = size; }

 private:
  int size_ = 20;
};

// A numeric column read as a floating-point value.
class TFloatField : public TField {
 public:
  explicit TFloatField(TDataset* owner = nullptr) : TField(owner) {}
  TFieldType DataType() const override { return ftFloat; }
};

// A memo column: its text.
class TBlobField : public TField {
 public:
  explicit TBlobField(TDataset* owner = nullptr) : TField(owner) {}
  TFieldType DataType() const override { return ftBlob; }
};

// ---------------------------------------------------------------------------
// Data sets

class TDataset {
 public:
  TDataset();
  virtual ~TDataset();
  TDataset(const TDataset&) = delete;
  TDataset& operator=(const TDataset&) = delete;

  const QString& Name() const { return name_; }
  void SetName(const QString& name) { name_ = name; }

  // Opening does nothing when open; every other operation on a closed data
  // set raises "Cannot perform this operation on a closed dataset".
  void Open();
  void Close();
  bool Active() const { return state_ != dsInactive; }
  void SetActive(bool active) { active ? Open() : Close(); }
  TDataSetState State() const { return state_; }

  void First();
  void Last();
  void Next();
  void Prior();
  // Moves by distance records; the distance actually moved.
  int MoveBy(int distance);
  bool EOF() const { return eof_; }
  bool BOF() const { return bof_; }
  // No current record (the scope holds no record and none is being inserted).
  bool IsEmpty() const;

  void Insert();
  void Append() { Insert(); }
  void Edit();
  void Post();
  void Cancel();
  void Delete();
  // Settles a pending insert or edit: posted when Modified (after the
  // controls wrote their text), cancelled otherwise. Nothing in browse state.
  void CheckBrowseMode();
  // Asks the controls to write their pending text into their fields.
  void UpdateRecord();
  // Rereads the current record and tells the controls.
  void Refresh();

  bool Modified() const { return modified_; }

  // Settles a pending record as a move does, then makes current the first
  // record of the scope, in the index's order, whose key is the key that a
  // record holding these values would have (the link column taken from the
  // owner, every other column blank): true when there is one. When there is
  // none the current record stays as it was.
  using TKeyValues = std::vector<std::pair<const TField*, double>>;
  bool FindKey(const TKeyValues& values);

  // Nothing is remembered when the data set is closed, empty or holds an
  // unstored new record (a record in edit state is remembered); going to an
  // empty bookmark does nothing. Going to a record no longer shown raises
  // "Record not found".
  TBookmark GetBookmark() const;
  void GotoBookmark(const TBookmark& bookmark);
  void FreeBookmark(TBookmark& bookmark) { bookmark = TBookmark(); }

  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disableCount_ > 0; }

  // Field objects in the order they were created (or, without persistent
  // fields, in the order of the columns).
  const std::vector<TField*>& Fields() const { return fields_; }
  TField* FindField(const QString& fieldName) const;
  // As FindField; raises "Field '%s' not found" when there is none.
  TField* FieldByName(const QString& fieldName) const;

  std::function<void(TDataset*)> BeforeOpen;
  std::function<void(TDataset*)> AfterOpen;
  std::function<void(TDataset*)> BeforeClose;
  std::function<void(TDataset*)> AfterClose;
  std::function<void(TDataset*)> BeforeInsert;
  std::function<void(TDataset*)> AfterInsert;
  std::function<void(TDataset*)> BeforeEdit;
  std::function<void(TDataset*)> AfterEdit;
  std::function<void(TDataset*)> BeforePost;
  std::function<void(TDataset*)> AfterPost;
  std::function<void(TDataset*)> BeforeCancel;
  std::function<void(TDataset*)> AfterCancel;
  std::function<void(TDataset*)> BeforeDelete;
  std::function<void(TDataset*)> AfterDelete;
  std::function<void(TDataset*)> BeforeScroll;
  std::function<void(TDataset*)> AfterScroll;
  std::function<void(TDataset*)> OnNewRecord;

  // Sends an event to every data source and its links; nothing while the
  // controls are disabled (EnableControls then sends one deDataSetChange).
  void DataEvent(TDataEvent event, TField* field = nullptr, int info = 0);

 protected:
  // What a concrete data set provides. Moves return false when there is no
  // such record; the position then stays where it was.
  virtual void InternalOpen() = 0;   // binds or creates the field objects
  virtual void InternalClose() = 0;
  virtual bool InternalFirst() = 0;
  virtual bool InternalLast() = 0;
  virtual bool InternalNext() = 0;
  virtual bool InternalPrior() = 0;
  virtual bool InternalHasRecord() const = 0;  // a stored record is current
  virtual void InternalInsert() = 0;           // a blank unstored record
  virtual void InternalEdit() = 0;             // copy of the current record
  virtual void InternalPost() = 0;             // store; the stored record is current
  virtual void InternalCancel() = 0;           // reread the current record
  virtual void InternalDelete() = 0;           // remove; current: next, else prior
  virtual void InternalRefresh() = 0;          // reread the current record
  virtual uint32_t InternalBookmark() const = 0;
  virtual bool InternalGotoBookmark(uint32_t recno) = 0;
  // Positions on the first record with the key of such values; false (the
  // position unchanged) when there is none.
  virtual bool InternalFindKey(const TKeyValues& values);
  // Runs in Insert before OnNewRecord (a detail fills its link column).
  virtual void InitNewRecord() {}

  // Field values of the current record buffer (the pending record in edit
  // and insert state).
  virtual std::optional<double> GetNumber(const TField& field) const = 0;
  virtual QString GetText(const TField& field) const = 0;
  virtual void PutNumber(const TField& field, std::optional<double> value) = 0;
  virtual void PutText(const TField& field, const QString& value) = 0;
  virtual bool FieldIsNull(const TField& field) const = 0;

  void CheckActive() const;
  // For the concrete data set's InternalOpen and InternalClose: field
  // objects made for the columns when the program made none ("default"
  // fields, destroyed at close), and the binding of a field to its column.
  bool HasPersistentFields() const { return !fields_.empty() && defaultFields_.empty(); }
  void AddDefaultField(TField* field);
  void DestroyDefaultFields();
  void SetFieldNo(TField* field, int no) { field->fieldNo_ = no; }
  // The end flags after the current record was set anew: both set when there
  // is none, both clear otherwise.
  void ResetFlags();

 private:
  friend class TField;
  friend class TDataSource;
  void SetState(TDataSetState state);
  // Before a change of record or state: the details settle, then this set.
  void Settle();
  void FieldWritten(TField* field);
  void CheckRequiredFields();
  void CheckEditing() const;
  void MoveToEnd(bool last);
  void UnbindFields();
  void RemoveField(TField* field);
  void AttachSource(TDataSource* source);
  void DetachSource(TDataSource* source);

  QString name_;
  TDataSetState state_ = dsInactive;
  bool bof_ = true;
  bool eof_ = true;
  bool modified_ = false;
  int disableCount_ = 0;
  TDataSetState disableState_ = dsInactive;
  std::vector<TField*> fields_;
  std::vector<TField*> defaultFields_;
  std::vector<TDataSource*> sources_;
};

// ---------------------------------------------------------------------------
// Data sources and links

class TDataSource {
 public:
  TDataSource() = default;
  ~TDataSource();
  TDataSource(const TDataSource&) = delete;
  TDataSource& operator=(const TDataSource&) = delete;

  const QString& Name() const { return name_; }
  void SetName(const QString& name) { name_ = name; }

  TDataset* DataSet() const { return dataSet_; }
  void SetDataSet(TDataset* dataSet);
  // The data set's state; dsInactive without a data set.
  TDataSetState State() const;
  // Typing in a control may start an edit.
  bool AutoEdit() const { return autoEdit_; }
  void SetAutoEdit(bool autoEdit) { autoEdit_ = autoEdit; }
  // Puts the data set in edit state (insert state when it is empty) when
  // AutoEdit allows and it is in browse state.
  void Edit();

  const std::vector<TDataLink*>& DataLinks() const { return links_; }

  std::function<void(TDataSource*)> OnStateChange;
  std::function<void(TDataSource*, TField*)> OnDataChange;
  std::function<void(TDataSource*)> OnUpdateData;

 private:
  friend class TDataset;
  friend class TDataLink;
  void NotifyDataEvent(TDataEvent event, TField* field, int info);
  void AddLink(TDataLink* link);
  void RemoveLink(TDataLink* link);

  QString name_;
  TDataset* dataSet_ = nullptr;
  bool autoEdit_ = true;
  std::vector<TDataLink*> links_;
};

// One observer of a data source. Override the notifications wanted.
class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return dataSource_; }
  void SetDataSource(TDataSource* source);
  TDataset* DataSet() const;
  // The data set is open.
  bool Active() const { return active_; }
  // The data set is in edit or insert state.
  bool Editing() const { return editing_; }
  // Starts an edit through the data source; true when the data set is now
  // in edit or insert state.
  bool Edit();
  // Asks the data set's controls to write their text (for this link too).
  void UpdateRecord();

  void DataEvent(TDataEvent event, TField* field, int info);

 protected:
  virtual void ActiveChanged() {}
  virtual void EditingChanged() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int /*distance*/) { DataSetChanged(); }
  // A field's value changed, or (nullptr) the whole record.
  virtual void RecordChanged(TField* /*field*/) {}
  virtual void UpdateData() {}
  virtual void CheckBrowseMode() {}
  // True when this link's control took the focus for the field.
  virtual bool FocusControl(TField* /*field*/) { return false; }

 private:
  friend class TDataSource;
  friend class TDataset;
  void UpdateState();
  TDataSource* dataSource_ = nullptr;
  bool active_ = false;
  bool editing_ = false;
  bool updating_ = false;
};

// A link to one field of a data source, for single-field controls.
class TFieldDataLink : public TDataLink {
 public:
  const QString& FieldName() const { return fieldName_; }
  void SetFieldName(const QString& name);
  // The field object, found by name when the data set is open.
  TField* Field() const { return field_; }
  bool CanModify() const;
  // The control holds text not yet written to the field.
  bool Modified() const { return modified_; }
  void SetModified() { modified_ = true; }
  // The control drops its pending text and shows the field's value again.
  void Reset();

  std::function<void()> OnDataChange;     // show the field's value
  std::function<void()> OnEditingChange;  // the data set's editing changed
  std::function<void()> OnUpdateData;     // write the pending text into Field()
  std::function<void()> OnActiveChange;
  // Take the focus; true when taken.
  std::function<bool()> OnFocusControl;

 protected:
  void ActiveChanged() override;
  void EditingChanged() override;
  void RecordChanged(TField* field) override;
  void UpdateData() override;
  bool FocusControl(TField* field) override;

 private:
  void FindFieldObject();
  QString fieldName_;
  TField* field_ = nullptr;
  bool modified_ = false;
};

// Posts the data source's data set when it is in edit or insert state.
void PostPendingChanges(TDataSource* source);

}  // namespace plotkit
