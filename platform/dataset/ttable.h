// A data set over one table file of the table engine, with an optional index
// order and a master-detail link to an owner data source.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "dataset/dataset.h"

namespace plotkit::table {
class Table;
class Cursor;
class Record;
}  // namespace plotkit::table

namespace plotkit {

enum TTableType { ttDefault, ttSXNTX, ttSXFOX, ttSXNSX };

class TTable : public TDataset {
 public:
  TTable();
  ~TTable() override;

  TTableType TableType() const { return tableType_; }
  void SetTableType(TTableType type) { tableType_ = type; }
  // The table file's name; a name without directory lies in the current
  // directory.
  const QString& TableName() const { return tableName_; }
  void SetTableName(const QString& name);
  // The tag that orders the records; empty for record order.
  const QString& IndexName() const { return indexName_; }
  void SetIndexName(const QString& name);
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool exclusive) { exclusive_ = exclusive; }

  // The owner: the detail shows only the records whose link column (the
  // first column of the tag's key) equals the owner's MasterFields value.
  TDataSource* MasterSource() const;
  void SetMasterSource(TDataSource* source);
  const QString& MasterFields() const { return masterFields_; }
  void SetMasterFields(const QString& fields);

  // Records the table shows now (within the scope, deleted ones hidden when
  // the environment says so), and all records in the file.
  uint32_t VisibleCount() const;
  uint32_t PhysicalCount() const;
  // The values of a numeric field in the file's records from record `from`
  // (counted from 1) to the last, deleted ones included, in record order; a
  // blank value is nullopt. The data set does not move.
  std::vector<std::optional<double>> FileNumbers(const TField& field, uint32_t from = 1) const;
  // The field's column holds whole numbers only: a numeric column without
  // decimals.
  bool WholeNumberColumn(const TField& field) const;
  // Removes the deleted records from the files, then rereads.
  void Pack();
  // Takes the deletion mark off the current record, then rereads.
  void Recall();
  // Applies the environment's deleted-records setting to every open table.
  static void ApplyEnvironmentToAll();
  // Commits everything posted and deleted since the last commit, in every
  // open table: journaled and made durable, then written into the table
  // files, all of it or none. The program calls it whenever it is about to
  // wait for the user. A failure raises EDatabaseError; the tables then take
  // no more changes until they are opened again.
  static void CommitAll();
  // Where the engine's notices go (a journal found after a crash that was
  // not replayed); one line each.
  static void SetNoticeHandler(std::function<void(const QString&)> handler);

  // The engine's table while open (for the table tools and tests).
  table::Table* EngineTable() const;

 protected:
  void InternalOpen() override;
  void InternalClose() override;
  bool InternalFirst() override;
  bool InternalLast() override;
  bool InternalNext() override;
  bool InternalPrior() override;
  bool InternalHasRecord() const override;
  void InternalInsert() override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalRefresh() override;
  uint32_t InternalBookmark() const override;
  bool InternalGotoBookmark(uint32_t recno) override;
  bool InternalFindKey(const TKeyValues& values) override;
  void InitNewRecord() override;
  std::optional<double> GetNumber(const TField& field) const override;
  QString GetText(const TField& field) const override;
  void PutNumber(const TField& field, std::optional<double> value) override;
  void PutText(const TField& field, const QString& value) override;
  bool FieldIsNull(const TField& field) const override;

 private:
  class MasterLink;
  friend class MasterLink;
  void MasterChanged();
  int WantedScope(double& value) const;
  void ApplyScope();
  void LoadCurrent();

  TTableType tableType_ = ttDefault;
  QString tableName_;
  QString indexName_;
  bool exclusive_ = false;
  QString masterFields_;
  std::unique_ptr<MasterLink> masterLink_;

  struct Engine;
  std::unique_ptr<Engine> engine_;
};

}  // namespace plotkit
