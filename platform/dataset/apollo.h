// Record counts, pack and recall for the table behind a data source, and the
// engine settings that hold for every table.
#pragma once

#include <cstdint>

namespace plotkit {

class TDataSource;
class TTable;

class TApollo {
 public:
  TDataSource* DataSource() const { return dataSource_; }
  void SetDataSource(TDataSource* source) { dataSource_ = source; }

  // Records the table shows now: within its detail scope, deleted ones hidden.
  int32_t Count() const;
  // Every record in the table's file, deleted ones included.
  int32_t RecCount() const;
  // Removes the deleted records from the table's files, then rereads.
  void Pack();
  // Takes the deletion mark off the current record, then rereads.
  void Recall();

 private:
  TTable& Table() const;
  TDataSource* dataSource_ = nullptr;
};

class TApolloEnv {
 public:
  // Deleted records hidden, for every table of the program.
  bool Deleted() const;
  void SetDeleted(bool hide);

  static bool DeletedHidden();
};

}  // namespace plotkit
