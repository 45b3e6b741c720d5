#include "dataset/dataset.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plotkit {

namespace {

bool InEditModes(TDataSetState state) { return state == dsEdit || state == dsInsert; }

template <class T>
void Erase(std::vector<T*>& list, T* item) {
  list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

template <class T>
bool Contains(const std::vector<T*>& list, const T* item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

QString FormatNumber(double value) {
  if (value == std::floor(value) && std::fabs(value) < 1e15)
    return QString::number(static_cast<long long>(value));
  return QString::number(value, 'g', 15);
}

[[noreturn]] void InvalidInteger(const QString& text) {
  throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

int32_t RoundToInt32(double value, const QString& text) {
  const double rounded = std::nearbyint(value);  // an exact half goes to the even neighbour
  if (!(rounded >= std::numeric_limits<int32_t>::min() && rounded <= std::numeric_limits<int32_t>::max()))
    InvalidInteger(text);
  return static_cast<int32_t>(rounded);
}

std::optional<double> ParseNumber(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  bool ok = false;
  const double value = trimmed.toDouble(&ok);
  if (!ok) throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
  return value;
}

}  // namespace

// ---------------------------------------------------------------------------
// TField

TField::TField(TDataset* owner) { SetDataSet(owner); }

TField::~TField() {
  if (dataSet_) dataSet_->RemoveField(this);
}

void TField::SetFieldName(const QString& name) {
  if (dataSet_ && dataSet_->Active())
    throw EDatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
  fieldName_ = name;
}

void TField::SetDataSet(TDataset* dataSet) {
  if (dataSet == dataSet_) return;
  if ((dataSet && dataSet->Active()) || (dataSet_ && dataSet_->Active()))
    throw EDatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
  if (dataSet_) dataSet_->RemoveField(this);
  dataSet_ = dataSet;
  if (dataSet_) dataSet_->fields_.push_back(this);
}

int TField::DisplayWidth() const {
  if (displayWidth_ > 0) return displayWidth_;
  return DataType() == ftString ? Size() : 10;
}

void TField::CheckWritable() const {
  if (!dataSet_) throw EDatabaseError(QStringLiteral("Field '%1' has no dataset").arg(DisplayName()));
  dataSet_->CheckActive();
  if (readOnly_) throw EDatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(DisplayName()));
  dataSet_->CheckEditing();
}

QString TField::AsString() const {
  if (!dataSet_) return QString();
  dataSet_->CheckActive();
  if (DataType() == ftFloat) {
    const auto value = dataSet_->GetNumber(*this);
    return value ? FormatNumber(*value) : QString();
  }
  return dataSet_->GetText(*this);
}

void TField::SetAsString(const QString& value) {
  CheckWritable();
  if (DataType() == ftFloat)
    dataSet_->PutNumber(*this, ParseNumber(value));
  else
    dataSet_->PutText(*this, value);
  dataSet_->FieldWritten(this);
}

int32_t TField::AsInteger() const {
  if (!dataSet_) return 0;
  dataSet_->CheckActive();
  if (DataType() == ftFloat) {
    const auto value = dataSet_->GetNumber(*this);
    return value ? RoundToInt32(*value, FormatNumber(*value)) : 0;
  }
  const QString text = dataSet_->GetText(*this);
  if (text.trimmed().isEmpty()) return 0;
  bool ok = false;
  const int32_t value = text.trimmed().toInt(&ok);
  if (!ok) InvalidInteger(text);
  return value;
}

void TField::SetAsInteger(int32_t value) {
  CheckWritable();
  if (DataType() == ftFloat)
    dataSet_->PutNumber(*this, static_cast<double>(value));
  else
    dataSet_->PutText(*this, QString::number(value));
  dataSet_->FieldWritten(this);
}

double TField::AsFloat() const {
  if (!dataSet_) return 0;
  dataSet_->CheckActive();
  if (DataType() == ftFloat) return dataSet_->GetNumber(*this).value_or(0.0);
  return ParseNumber(dataSet_->GetText(*this)).value_or(0.0);
}

void TField::SetAsFloat(double value) {
  CheckWritable();
  if (DataType() == ftFloat)
    dataSet_->PutNumber(*this, value);
  else
    dataSet_->PutText(*this, FormatNumber(value));
  dataSet_->FieldWritten(this);
}

bool TField::IsNull() const {
  if (!dataSet_) return true;
  dataSet_->CheckActive();
  return dataSet_->FieldIsNull(*this);
}

void TField::Clear() {
  CheckWritable();
  if (DataType() == ftFloat)
    dataSet_->PutNumber(*this, std::nullopt);
  else
    dataSet_->PutText(*this, QString());
  dataSet_->FieldWritten(this);
}

// ---------------------------------------------------------------------------
// TDataset

TDataset::TDataset() = default;

TDataset::~TDataset() {
  for (TDataSource* source : std::vector<TDataSource*>(sources_)) {
    try {
      source->SetDataSet(nullptr);
    } catch (...) {
    }
  }
  for (TField* field : std::vector<TField*>(fields_)) {
    field->dataSet_ = nullptr;
    delete field;
  }
}

void TDataset::CheckActive() const {
  if (state_ == dsInactive)
    throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void TDataset::CheckEditing() const {
  if (!InEditModes(state_)) throw EDatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
}

void TDataset::SetState(TDataSetState state) {
  if (state_ == state) return;
  state_ = state;
  DataEvent(deUpdateState);
}

void TDataset::ResetFlags() {
  const bool empty = !InternalHasRecord();
  bof_ = empty;
  eof_ = empty;
}

void TDataset::AddDefaultField(TField* field) {
  field->SetDataSet(this);
  defaultFields_.push_back(field);
}

void TDataset::DestroyDefaultFields() {
  std::vector<TField*> made;
  made.swap(defaultFields_);
  for (TField* field : made) delete field;
}

void TDataset::UnbindFields() {
  for (TField* field : fields_) field->fieldNo_ = -1;
  DestroyDefaultFields();
}

void TDataset::RemoveField(TField* field) {
  Erase(fields_, field);
  Erase(defaultFields_, field);
}

TField* TDataset::FindField(const QString& fieldName) const {
  for (TField* field : fields_)
    if (field->FieldName().compare(fieldName, Qt::CaseInsensitive) == 0) return field;
  return nullptr;
}

TField* TDataset::FieldByName(const QString& fieldName) const {
  TField* field = FindField(fieldName);
  if (!field) throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(fieldName));
  return field;
}

bool TDataset::IsEmpty() const {
  CheckActive();
  return state_ != dsInsert && !InternalHasRecord();
}

void TDataset::Open() {
  if (Active()) return;
  if (BeforeOpen) BeforeOpen(this);
  try {
    InternalOpen();
  } catch (...) {
    UnbindFields();
    throw;
  }
  modified_ = false;
  bof_ = true;
  try {
    eof_ = !InternalFirst();
  } catch (...) {
    InternalClose();
    UnbindFields();
    throw;
  }
  SetState(dsBrowse);
  if (AfterOpen) AfterOpen(this);
}

void TDataset::Close() {
  if (!Active()) return;
  if (BeforeClose) BeforeClose(this);
  InternalClose();
  modified_ = false;
  bof_ = eof_ = true;
  SetState(dsInactive);
  UnbindFields();
  if (AfterClose) AfterClose(this);
}

void TDataset::First() { MoveToEnd(false); }
void TDataset::Last() { MoveToEnd(true); }

void TDataset::MoveToEnd(bool last) {
  CheckActive();
  Settle();
  if (BeforeScroll) BeforeScroll(this);
  const bool found = last ? InternalLast() : InternalFirst();
  bof_ = !last || !found;
  eof_ = last || !found;
  DataEvent(deDataSetChange);
  if (AfterScroll) AfterScroll(this);
}

void TDataset::Next() { MoveBy(1); }
void TDataset::Prior() { MoveBy(-1); }

int TDataset::MoveBy(int distance) {
  CheckActive();
  Settle();
  if (distance == 0 || (distance > 0 && eof_) || (distance < 0 && bof_)) return 0;
  if (BeforeScroll) BeforeScroll(this);
  int moved = 0;
  if (distance > 0) {
    bof_ = false;
    while (moved < distance) {
      if (!InternalNext()) {
        eof_ = true;
        break;
      }
      ++moved;
    }
  } else {
    eof_ = false;
    while (moved > distance) {
      if (!InternalPrior()) {
        bof_ = true;
        break;
      }
      --moved;
    }
  }
  if (moved != 0) DataEvent(deDataSetScroll, nullptr, moved);
  if (AfterScroll) AfterScroll(this);
  return moved;
}

void TDataset::Settle() {
  CheckActive();
  DataEvent(deCheckBrowseMode);
  CheckBrowseMode();
}

void TDataset::CheckBrowseMode() {
  CheckActive();
  if (InEditModes(state_)) {
    UpdateRecord();
    if (modified_)
      Post();
    else
      Cancel();
  }
}

void TDataset::UpdateRecord() {
  CheckActive();
  CheckEditing();
  DataEvent(deUpdateRecord);
}

void TDataset::Insert() {
  CheckActive();
  Settle();
  if (BeforeInsert) BeforeInsert(this);
  if (BeforeScroll) BeforeScroll(this);
  InternalInsert();
  SetState(dsInsert);
  try {
    InitNewRecord();
    if (OnNewRecord) OnNewRecord(this);
  } catch (...) {
    InternalCancel();
    modified_ = false;
    SetState(dsBrowse);
    DataEvent(deDataSetChange);
    throw;
  }
  modified_ = false;  // the values of a new record so far are its defaults
  bof_ = eof_ = false;
  DataEvent(deDataSetChange);
  if (AfterInsert) AfterInsert(this);
  if (AfterScroll) AfterScroll(this);
}

void TDataset::Edit() {
  CheckActive();
  if (InEditModes(state_)) return;
  if (!InternalHasRecord()) {
    Insert();
    return;
  }
  Settle();
  if (BeforeEdit) BeforeEdit(this);
  InternalEdit();
  modified_ = false;
  SetState(dsEdit);
  DataEvent(deRecordChange);
  if (AfterEdit) AfterEdit(this);
}

void TDataset::CheckRequiredFields() {
  for (TField* field : fields_) {
    if (field->Required() && !field->ReadOnly() && field->FieldNo() >= 0 && FieldIsNull(*field)) {
      DataEvent(deFocusControl, field);
      throw EDatabaseError(QStringLiteral("Field '%1' must have a value").arg(field->DisplayName()));
    }
  }
}

void TDataset::Post() {
  UpdateRecord();
  DataEvent(deCheckBrowseMode);
  if (BeforePost) BeforePost(this);
  CheckRequiredFields();
  InternalPost();
  modified_ = false;
  SetState(dsBrowse);
  ResetFlags();
  DataEvent(deDataSetChange);
  if (AfterPost) AfterPost(this);
}

void TDataset::Cancel() {
  CheckActive();
  if (!InEditModes(state_)) return;
  DataEvent(deCheckBrowseMode);
  if (BeforeCancel) BeforeCancel(this);
  InternalCancel();
  modified_ = false;
  SetState(dsBrowse);
  ResetFlags();
  DataEvent(deDataSetChange);
  if (AfterCancel) AfterCancel(this);
}

void TDataset::Delete() {
  CheckActive();
  if (state_ == dsInsert) {
    Cancel();
    return;
  }
  if (!InternalHasRecord())
    throw EDatabaseError(QStringLiteral("Cannot perform this operation on an empty dataset"));
  DataEvent(deCheckBrowseMode);
  if (BeforeDelete) BeforeDelete(this);
  if (BeforeScroll) BeforeScroll(this);
  // The record removed is the one current now, whatever the event did.
  if (state_ == dsInsert) InternalCancel();
  if (InternalHasRecord()) InternalDelete();
  modified_ = false;
  SetState(dsBrowse);
  ResetFlags();
  DataEvent(deDataSetChange);
  if (AfterDelete) AfterDelete(this);
  if (AfterScroll) AfterScroll(this);
}

void TDataset::Refresh() {
  Settle();
  InternalRefresh();
  ResetFlags();
  DataEvent(deDataSetChange);
}

TBookmark TDataset::GetBookmark() const {
  if (state_ == dsInactive || state_ == dsInsert || !InternalHasRecord()) return TBookmark();
  return TBookmark{InternalBookmark()};
}

void TDataset::GotoBookmark(const TBookmark& bookmark) {
  if (!bookmark) return;
  CheckActive();
  Settle();
  if (BeforeScroll) BeforeScroll(this);
  if (!InternalGotoBookmark(bookmark.recno)) throw EDatabaseError(QStringLiteral("Record not found"));
  bof_ = eof_ = false;
  DataEvent(deDataSetChange);
  if (AfterScroll) AfterScroll(this);
}

bool TDataset::FindKey(const TKeyValues& values) {
  CheckActive();
  Settle();
  if (BeforeScroll) BeforeScroll(this);
  if (!InternalFindKey(values)) return false;
  bof_ = eof_ = false;
  DataEvent(deDataSetChange);
  if (AfterScroll) AfterScroll(this);
  return true;
}

bool TDataset::InternalFindKey(const TKeyValues&) {
  throw EDatabaseError(QStringLiteral("%1: a search by key needs an index").arg(name_));
}

void TDataset::DisableControls() {
  if (disableCount_ == 0) disableState_ = state_;
  ++disableCount_;
}

void TDataset::EnableControls() {
  if (disableCount_ == 0) return;
  if (--disableCount_ > 0) return;
  if (disableState_ != state_) DataEvent(deUpdateState);
  if (disableState_ != dsInactive && state_ != dsInactive) DataEvent(deDataSetChange);
}

void TDataset::FieldWritten(TField* field) {
  modified_ = true;
  if (field->OnChange) field->OnChange(field);
  DataEvent(deFieldChange, field);
}

void TDataset::AttachSource(TDataSource* source) {
  if (!Contains(sources_, source)) sources_.push_back(source);
}

void TDataset::DetachSource(TDataSource* source) { Erase(sources_, source); }

void TDataset::DataEvent(TDataEvent event, TField* field, int info) {
  if (disableCount_ > 0) return;
  const std::vector<TDataSource*> sources = sources_;
  for (TDataSource* source : sources) {
    if (!Contains(sources_, source)) continue;
    if (event == deFocusControl) {
      for (TDataLink* link : std::vector<TDataLink*>(source->links_))
        if (Contains(source->links_, link) && link->FocusControl(field)) return;
      continue;
    }
    source->NotifyDataEvent(event, field, info);
  }
}

// ---------------------------------------------------------------------------
// TDataSource

TDataSource::~TDataSource() {
  // The links hear that their data set is gone; what they do about it cannot
  // stop the destruction.
  for (TDataLink* link : std::vector<TDataLink*>(links_)) {
    try {
      link->SetDataSource(nullptr);
    } catch (...) {
    }
  }
  if (dataSet_) dataSet_->DetachSource(this);
}

void TDataSource::SetDataSet(TDataset* dataSet) {
  if (dataSet == dataSet_) return;
  if (dataSet_) dataSet_->DetachSource(this);
  dataSet_ = dataSet;
  if (dataSet_) dataSet_->AttachSource(this);
  for (TDataLink* link : std::vector<TDataLink*>(links_)) {
    if (!Contains(links_, link)) continue;
    const bool wasActive = link->Active();
    link->UpdateState();
    if (wasActive && link->Active()) link->DataSetChanged();
  }
  if (OnStateChange) OnStateChange(this);
}

TDataSetState TDataSource::State() const { return dataSet_ ? dataSet_->State() : dsInactive; }

void TDataSource::Edit() {
  if (autoEdit_ && dataSet_ && dataSet_->State() == dsBrowse) dataSet_->Edit();
}

void TDataSource::AddLink(TDataLink* link) {
  if (!Contains(links_, link)) links_.push_back(link);
}

void TDataSource::RemoveLink(TDataLink* link) { Erase(links_, link); }

void TDataSource::NotifyDataEvent(TDataEvent event, TField* field, int info) {
  for (TDataLink* link : std::vector<TDataLink*>(links_))
    if (Contains(links_, link)) link->DataEvent(event, field, info);
  switch (event) {
    case deUpdateState:
      if (OnStateChange) OnStateChange(this);
      break;
    case deFieldChange:
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
      if (OnDataChange) OnDataChange(this, event == deFieldChange ? field : nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(this);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// TDataLink

TDataLink::~TDataLink() {
  if (dataSource_) dataSource_->RemoveLink(this);
}

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == dataSource_) return;
  if (dataSource_) dataSource_->RemoveLink(this);
  dataSource_ = source;
  if (dataSource_) dataSource_->AddLink(this);
  UpdateState();
}

TDataset* TDataLink::DataSet() const { return dataSource_ ? dataSource_->DataSet() : nullptr; }

bool TDataLink::Edit() {
  if (dataSource_) dataSource_->Edit();
  return editing_;
}

void TDataLink::UpdateRecord() {
  updating_ = true;
  try {
    UpdateData();
  } catch (...) {
    updating_ = false;
    throw;
  }
  updating_ = false;
}

void TDataLink::UpdateState() {
  const TDataSetState state = dataSource_ ? dataSource_->State() : dsInactive;
  const bool active = state != dsInactive;
  if (active != active_) {
    active_ = active;
    if (!active) editing_ = false;
    ActiveChanged();
  }
  const bool editing = active && InEditModes(state);
  if (editing != editing_) {
    editing_ = editing;
    EditingChanged();
  }
}

void TDataLink::DataEvent(TDataEvent event, TField* field, int info) {
  switch (event) {
    case deFieldChange:
      if (!updating_) RecordChanged(field);
      break;
    case deRecordChange:
      if (!updating_) RecordChanged(nullptr);
      break;
    case deDataSetChange:
      DataSetChanged();
      break;
    case deDataSetScroll:
      DataSetScrolled(info);
      break;
    case deUpdateRecord:
      UpdateRecord();
      break;
    case deUpdateState:
      UpdateState();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    case deFocusControl:
      FocusControl(field);
      break;
  }
}

// ---------------------------------------------------------------------------
// TFieldDataLink

void TFieldDataLink::SetFieldName(const QString& name) {
  if (name == fieldName_) return;
  fieldName_ = name;
  FindFieldObject();
  RecordChanged(nullptr);
}

void TFieldDataLink::FindFieldObject() {
  TDataset* dataSet = DataSet();
  field_ = (Active() && dataSet && !fieldName_.isEmpty()) ? dataSet->FindField(fieldName_) : nullptr;
}

bool TFieldDataLink::CanModify() const { return field_ && !field_->ReadOnly() && Active(); }

void TFieldDataLink::Reset() { RecordChanged(nullptr); }

void TFieldDataLink::ActiveChanged() {
  FindFieldObject();
  modified_ = false;
  if (OnActiveChange) OnActiveChange();
  if (OnDataChange) OnDataChange();
}

void TFieldDataLink::EditingChanged() {
  if (OnEditingChange) OnEditingChange();
}

void TFieldDataLink::RecordChanged(TField* field) {
  if (field && field != field_) return;
  modified_ = false;
  if (OnDataChange) OnDataChange();
}

void TFieldDataLink::UpdateData() {
  if (!modified_) return;
  if (field_ && OnUpdateData) OnUpdateData();
  modified_ = false;
}

bool TFieldDataLink::FocusControl(TField* field) {
  return field && field == field_ && OnFocusControl && OnFocusControl();
}

void PostPendingChanges(TDataSource* source) {
  if (!source || !source->DataSet()) return;
  const TDataSetState state = source->DataSet()->State();
  if (state == dsEdit || state == dsInsert) source->DataSet()->Post();
}

}  // namespace plotkit
