#include "dataset/ttable.h"

#include <QList>
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "dataset/apollo.h"
#include "table/codepage.h"
#include "table/table.h"

namespace plotkit {

namespace {

// Every open table, so that the environment's deleted-records setting reaches
// the tables already open.
std::vector<TTable*>& LiveTables() {
  static std::vector<TTable*> tables;
  return tables;
}

// Runs an engine call; its failure becomes a data-set error with the
// engine's message.
template <class F>
auto CallEngine(F&& call) -> decltype(call()) {
  try {
    return call();
  } catch (const table::TableError& e) {
    throw EDatabaseError(QString::fromUtf8(e.what()));
  }
}

std::filesystem::path FindTableFile(const QString& name) {
  std::filesystem::path path(name.toStdString());
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) return path;
  // A file system that tells case apart: match the name without regard to it.
  const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  const QString wanted = QString::fromStdString(path.filename().string());
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const QString candidate = QString::fromStdString(entry.path().filename().string());
    if (candidate.compare(wanted, Qt::CaseInsensitive) == 0) return path.has_parent_path() ? dir / entry.path().filename() : entry.path().filename();
  }
  return path;
}

bool FieldFitsColumn(const TField& field, const table::Field& column) {
  switch (field.DataType()) {
    case ftString:
      return column.type == 'C' && column.length == field.Size();
    case ftFloat:
      // Without decimals, a column narrower than 5 digits is a 16-bit integer.
      return column.type == 'N' && (column.decimals > 0 || column.length >= 5);
    case ftBlob:
      return column.type == 'M';
    default:
      return false;
  }
}

}  // namespace

// The link to the owner's data source: the detail's scope follows it.
class TTable::MasterLink : public TDataLink {
 public:
  explicit MasterLink(TTable& detail) : detail_(detail) {}

 protected:
  void ActiveChanged() override { detail_.MasterChanged(); }
  void RecordChanged(TField* field) override {
    if (!field || field->FieldName().compare(detail_.masterFields_, Qt::CaseInsensitive) == 0)
      detail_.MasterChanged();
  }
  void CheckBrowseMode() override {
    if (detail_.Active()) detail_.CheckBrowseMode();
  }

 private:
  TTable& detail_;
};

struct TTable::Engine {
  std::unique_ptr<table::Table> table;
  std::optional<table::Cursor> cursor;
  table::Record record;  // the current record, or the pending one
  uint32_t current = 0;  // the current stored record; 0 for none
  int codePage = 1252;
  int linkColumn = -1;
  // The scope: all records, one owner value, or nothing (owner without a
  // current record).
  enum class Scope { All, Value, Nothing } scope = Scope::All;
  double scopeValue = 0;
  // Memo texts of stored records as last read, by record and column: a
  // stored memo changes only when its record is written through this table
  // (the file is open exclusively), which forgets that record's texts; a
  // pack forgets them all. Controls that follow the current record read its
  // memos again at every notice.
  struct MemoText {
    uint32_t recno;
    int column;
    QString text;
  };
  std::vector<MemoText> memos;
  bool memoWritten = false;  // a memo of the pending record was set

  const QString* CachedMemo(uint32_t recno, int column) const {
    for (const MemoText& m : memos)
      if (m.recno == recno && m.column == column) return &m.text;
    return nullptr;
  }
  void CacheMemo(uint32_t recno, int column, const QString& text) {
    if (memos.size() >= 16) memos.erase(memos.begin());
    memos.push_back({recno, column, text});
  }
  void ForgetMemos(uint32_t recno) {
    std::erase_if(memos, [recno](const MemoText& m) { return m.recno == recno; });
  }

  void Load() {
    current = cursor->recno();
    record = table->read(current);
  }

  // One move of the cursor. A move to an end that finds nothing leaves no
  // current record; a step that finds nothing stays where it was.
  bool Step(bool (table::Cursor::*move)(), bool toEnd) {
    if (toEnd ? scope == Scope::Nothing : current == 0) {
      current = 0;
      return false;
    }
    return CallEngine([&] {
      if (!((*cursor).*move)()) {
        if (toEnd) current = 0;
        return false;
      }
      Load();
      return true;
    });
  }
};

TTable::TTable() : masterLink_(std::make_unique<MasterLink>(*this)) {}

TTable::~TTable() {
  try {
    Close();
  } catch (...) {
  }
  masterLink_.reset();
  auto& live = LiveTables();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

void TTable::SetTableName(const QString& name) {
  if (Active()) throw EDatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
  tableName_ = name;
}

void TTable::SetIndexName(const QString& name) {
  if (!Active()) {
    indexName_ = name;
    return;
  }
  CheckBrowseMode();
  CallEngine([&] { engine_->cursor->setOrder(name.toStdString()); });
  indexName_ = name;
  First();
}

TDataSource* TTable::MasterSource() const { return masterLink_->DataSource(); }

void TTable::SetMasterSource(TDataSource* source) {
  if (source && source->DataSet() == this)
    throw EDatabaseError(QStringLiteral("Circular datalinks are not allowed"));
  masterLink_->SetDataSource(source);
}

void TTable::SetMasterFields(const QString& fields) {
  masterFields_ = fields;
  if (Active()) MasterChanged();
}

table::Table* TTable::EngineTable() const { return engine_ ? engine_->table.get() : nullptr; }

uint32_t TTable::VisibleCount() const {
  CheckActive();
  if (engine_->scope == Engine::Scope::Nothing) return 0;
  return CallEngine([&] { return engine_->cursor->count(); });
}

uint32_t TTable::PhysicalCount() const {
  CheckActive();
  return engine_->table->recordCount();
}

std::vector<std::optional<double>> TTable::FileNumbers(const TField& field, uint32_t from) const {
  CheckActive();
  return CallEngine([&] {
    std::vector<std::optional<double>> values;
    const uint32_t count = engine_->table->recordCount();
    if (field.FieldNo() < 0 || from > count) return values;
    values.reserve(count - std::max<uint32_t>(from, 1) + 1);
    for (uint32_t recno = std::max<uint32_t>(from, 1); recno <= count; ++recno)
      values.push_back(engine_->table->read(recno).getNumber(field.FieldNo()));
    return values;
  });
}

bool TTable::WholeNumberColumn(const TField& field) const {
  CheckActive();
  if (field.FieldNo() < 0) return false;
  const table::Field& column = engine_->table->fields()[field.FieldNo()];
  return column.type == 'N' && column.decimals == 0;
}

void TTable::ApplyEnvironmentToAll() {
  for (TTable* table : LiveTables())
    CallEngine([&] { table->engine_->cursor->setHideDeleted(TApolloEnv::DeletedHidden()); });
}

void TTable::CommitAll() {
  if (!table::changesPending()) return;
  CallEngine([] { table::commitAll(); });
}

void TTable::SetNoticeHandler(std::function<void(const QString&)> handler) {
  if (!handler) return table::setNoticeHandler(nullptr);
  table::setNoticeHandler([handler = std::move(handler)](const std::string& notice) {
    handler(QString::fromStdString(notice));
  });
}

void TTable::Pack() {
  CheckActive();
  CheckBrowseMode();
  CallEngine([&] {
    // The current record's number once the deleted records before it are gone.
    uint32_t keep = 0;
    if (engine_->current && !engine_->record.deleted()) {
      keep = 1;
      for (uint32_t recno = 1; recno < engine_->current; ++recno)
        if (!engine_->table->read(recno).deleted()) ++keep;
    }
    engine_->cursor.reset();
    engine_->current = 0;
    engine_->memos.clear();
    engine_->table->pack();
    engine_->cursor.emplace(*engine_->table);
    engine_->cursor->setHideDeleted(TApolloEnv::DeletedHidden());
    engine_->cursor->setOrder(indexName_.toStdString());
    engine_->current = keep;
  });
  ApplyScope();
  InternalRefresh();
  if (!InternalHasRecord()) InternalFirst();
  ResetFlags();
  DataEvent(deDataSetChange);
}

void TTable::Recall() {
  CheckActive();
  CheckBrowseMode();
  if (engine_->current == 0) return;
  CallEngine([&] { engine_->table->setDeleted(engine_->current, false); });
  Refresh();
}

// The scope the owner asks for now: all records without an open owner,
// nothing when the owner has no current record or no link value, else the
// records of the owner's value.
int TTable::WantedScope(double& value) const {
  value = 0;
  TDataset* owner = masterLink_->DataSet();
  if (!owner || !owner->Active()) return static_cast<int>(Engine::Scope::All);
  TField* field = owner->FindField(masterFields_);
  if (!field || owner->IsEmpty() || field->IsNull()) return static_cast<int>(Engine::Scope::Nothing);
  value = field->AsFloat();
  return static_cast<int>(Engine::Scope::Value);
}

void TTable::ApplyScope() {
  double value = 0;
  const auto scope = static_cast<Engine::Scope>(WantedScope(value));
  engine_->scope = scope;
  engine_->scopeValue = value;
  CallEngine([&] {
    if (scope == Engine::Scope::Value) {
      table::Cursor::ScopeValue key;
      key.number = value;
      engine_->cursor->setScope(key);
    } else {
      engine_->cursor->setScope(std::nullopt);
    }
  });
}

void TTable::MasterChanged() {
  if (!Active() || !engine_) return;
  double value = 0;
  const auto scope = static_cast<Engine::Scope>(WantedScope(value));
  if (scope == engine_->scope && (scope != Engine::Scope::Value || value == engine_->scopeValue)) return;
  CheckBrowseMode();
  ApplyScope();
  First();
}

void TTable::InternalOpen() {
  if (tableName_.isEmpty()) throw EDatabaseError(QStringLiteral("Missing TableName property"));
  auto engine = std::make_unique<Engine>();
  CallEngine([&] {
    engine->table = table::Table::open(FindTableFile(tableName_));
    engine->cursor.emplace(*engine->table);
    engine->cursor->setHideDeleted(TApolloEnv::DeletedHidden());
  });
  // Text is converted in the code page the header names; a page this program
  // cannot convert would show the text wrongly and write it back changed.
  const uint8_t mark = engine->table->codePageMark();
  engine->codePage = table::codePageOfMark(mark);
  if (engine->codePage == 0)
    throw EDatabaseError(QStringLiteral("%1: the table's code page (language driver 0x%2) is not supported")
                             .arg(tableName_)
                             .arg(QString::number(mark, 16).toUpper().rightJustified(2, u'0')));

  std::optional<table::TagInfo> tag;
  if (!indexName_.isEmpty()) {
    tag = CallEngine([&] { return engine->table->tag(indexName_.toStdString()); });
    if (!tag)
      throw EDatabaseError(QStringLiteral("%1: index tag '%2' not found").arg(tableName_, indexName_));
    CallEngine([&] { engine->cursor->setOrder(indexName_.toStdString()); });
  }
  if (MasterSource()) {
    if (!tag)
      throw EDatabaseError(QStringLiteral("%1: a detail table needs an index tag for its link").arg(tableName_));
    if (tag->linkField < 0 || tag->linkField >= static_cast<int>(engine->table->fields().size()))
      throw EDatabaseError(
          QStringLiteral("%1: index tag '%2' does not expose a link column").arg(tableName_, indexName_));
    engine->linkColumn = tag->linkField;
    const char type = engine->table->fields()[tag->linkField].type;
    if (type != 'N' && type != 'F')
      throw EDatabaseError(QStringLiteral("%1: the link column of index tag '%2' is not numeric").arg(tableName_, indexName_));
  }

  const auto& columns = engine->table->fields();
  if (HasPersistentFields()) {
    for (TField* field : Fields()) {
      const int column = engine->table->findField(field->FieldName().toStdString());
      if (column < 0) throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(field->FieldName()));
      if (!FieldFitsColumn(*field, columns[column]))
        throw EDatabaseError(QStringLiteral("Field '%1' is not of the expected type").arg(field->DisplayLabel()));
    }
    for (TField* field : Fields())
      SetFieldNo(field, engine->table->findField(field->FieldName().toStdString()));
  } else {
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
      const auto& column = columns[i];
      TField* field = nullptr;
      if (column.type == 'C') {
        auto* text = new TStringField();
        text->SetSize(column.length);
        field = text;
      } else if (column.type == 'N' || column.type == 'F') {
        field = new TFloatField();
      } else if (column.type == 'M') {
        field = new TBlobField();
      } else {
        continue;
      }
      field->SetFieldName(QString::fromStdString(column.name));
      AddDefaultField(field);
      SetFieldNo(field, i);
    }
  }
  engine_ = std::move(engine);
  try {
    ApplyScope();
  } catch (...) {
    InternalClose();
    throw;
  }
  LiveTables().push_back(this);
}

void TTable::InternalClose() {
  engine_.reset();
  auto& live = LiveTables();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

bool TTable::InternalFirst() { return engine_->Step(&table::Cursor::first, true); }
bool TTable::InternalLast() { return engine_->Step(&table::Cursor::last, true); }
bool TTable::InternalNext() { return engine_->Step(&table::Cursor::next, false); }
bool TTable::InternalPrior() { return engine_->Step(&table::Cursor::prior, false); }

bool TTable::InternalHasRecord() const { return engine_ && engine_->current != 0; }

void TTable::InternalInsert() {
  engine_->record = engine_->table->blank();
  engine_->memoWritten = false;
}

void TTable::InitNewRecord() {
  if (engine_->linkColumn < 0 || engine_->scope != Engine::Scope::Value) return;
  CallEngine([&] { engine_->record.setNumber(engine_->linkColumn, engine_->scopeValue); });
}

void TTable::InternalEdit() {
  CallEngine([&] { engine_->record = engine_->table->read(engine_->current); });
  engine_->memoWritten = false;
}

void TTable::InternalPost() {
  CallEngine([&] {
    uint32_t recno = 0;
    if (State() == dsInsert) {
      recno = engine_->table->append(engine_->record);
    } else {
      if (engine_->memoWritten) engine_->ForgetMemos(engine_->current);
      engine_->table->update(engine_->record);
      recno = engine_->current;
    }
    engine_->memoWritten = false;
    // The stored record stays current at its place in the order; when it no
    // longer belongs to the scope, the first record of the scope is.
    if (engine_->scope != Engine::Scope::Nothing && engine_->cursor->go(recno)) {
      engine_->Load();
    } else if (engine_->scope != Engine::Scope::Nothing && engine_->cursor->first()) {
      engine_->Load();
    } else {
      engine_->current = 0;
    }
  });
}

void TTable::InternalCancel() { InternalRefresh(); }

void TTable::InternalRefresh() {
  if (engine_->current == 0) return;
  CallEngine([&] {
    if (engine_->cursor->go(engine_->current)) {
      engine_->Load();
    } else if (engine_->scope != Engine::Scope::Nothing && engine_->cursor->first()) {
      engine_->Load();
    } else {
      engine_->current = 0;
    }
  });
}

void TTable::InternalDelete() {
  CallEngine([&] {
    auto& cursor = *engine_->cursor;
    const uint32_t doomed = engine_->current;
    cursor.go(doomed);
    uint32_t successor = 0;
    if (cursor.next()) {
      successor = cursor.recno();
    } else if (cursor.go(doomed) && cursor.prior()) {
      successor = cursor.recno();
    }
    engine_->table->setDeleted(doomed, true);
    if (!TApolloEnv::DeletedHidden()) successor = doomed;
    if (successor && cursor.go(successor)) {
      engine_->Load();
    } else if (cursor.first()) {
      engine_->Load();
    } else {
      engine_->current = 0;
    }
  });
}

uint32_t TTable::InternalBookmark() const { return engine_->current; }

bool TTable::InternalGotoBookmark(uint32_t recno) {
  if (engine_->scope == Engine::Scope::Nothing) return false;
  return CallEngine([&] {
    if (engine_->cursor->go(recno)) {
      engine_->Load();
      return true;
    }
    if (engine_->current) engine_->cursor->go(engine_->current);
    return false;
  });
}

bool TTable::InternalFindKey(const TKeyValues& values) {
  if (indexName_.isEmpty()) return TDataset::InternalFindKey(values);
  if (engine_->scope == Engine::Scope::Nothing) return false;
  return CallEngine([&] {
    table::Record like = engine_->table->blank();
    if (engine_->scope == Engine::Scope::Value && engine_->linkColumn >= 0)
      like.setNumber(engine_->linkColumn, engine_->scopeValue);
    for (const auto& [field, value] : values) {
      if (field->FieldNo() < 0) throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(field->FieldName()));
      like.setNumber(field->FieldNo(), value);
    }
    if (engine_->cursor->seekKeyOf(like)) {
      engine_->Load();
      return true;
    }
    if (engine_->current) engine_->cursor->go(engine_->current);
    return false;
  });
}

std::optional<double> TTable::GetNumber(const TField& field) const {
  if (!engine_ || field.FieldNo() < 0 || (State() != dsInsert && engine_->current == 0)) return std::nullopt;
  return CallEngine([&] { return engine_->record.getNumber(field.FieldNo()); });
}

QString TTable::GetText(const TField& field) const {
  if (!engine_ || field.FieldNo() < 0 || (State() != dsInsert && engine_->current == 0)) return QString();
  // A stored record's memo, unless the pending record's memos were set.
  const bool stored = State() == dsBrowse || (State() == dsEdit && !engine_->memoWritten);
  if (field.DataType() == ftBlob && stored) {
    if (const QString* text = engine_->CachedMemo(engine_->current, field.FieldNo())) return *text;
    const QString text = CallEngine([&] {
      return QString::fromStdString(table::toUtf8(engine_->record.getMemo(field.FieldNo()), engine_->codePage));
    });
    engine_->CacheMemo(engine_->current, field.FieldNo(), text);
    return text;
  }
  return CallEngine([&] {
    const std::string bytes = field.DataType() == ftBlob ? engine_->record.getMemo(field.FieldNo())
                                                         : engine_->record.getString(field.FieldNo());
    return QString::fromStdString(table::toUtf8(bytes, engine_->codePage));
  });
}

void TTable::PutNumber(const TField& field, std::optional<double> value) {
  CallEngine([&] { engine_->record.setNumber(field.FieldNo(), value); });
}

void TTable::PutText(const TField& field, const QString& value) {
  const auto bytes = table::fromUtf8(value.toStdString(), engine_->codePage);
  if (!bytes) {
    // Name the first character that the table's code page cannot hold.
    QString bad;
    for (const char32_t c : value.toUcs4()) {
      const QString one = QString::fromUcs4(&c, 1);
      if (!table::fromUtf8(one.toStdString(), engine_->codePage)) {
        bad = one;
        break;
      }
    }
    throw EDatabaseError(QStringLiteral("Field '%1' cannot hold the character '%2' in this table's code page")
                             .arg(field.DisplayName(), bad));
  }
  CallEngine([&] {
    if (field.DataType() == ftBlob) {
      engine_->record.setMemo(field.FieldNo(), *bytes);
      engine_->memoWritten = true;
    } else {
      engine_->record.setString(field.FieldNo(), *bytes);
    }
  });
}

bool TTable::FieldIsNull(const TField& field) const {
  if (field.DataType() == ftFloat) return !GetNumber(field);
  return GetText(field).isEmpty();
}

}  // namespace plotkit
