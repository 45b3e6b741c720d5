// The numbers of new stories and characters. A new record's number is the
// physical record count of its table + 1 while no record of the file
// (deleted ones included) bears that number, else one above the highest
// number in the file. Before a pack the count + 1 is always free, so this is
// the count + 1 then; after a pack it keeps a new story from taking the
// number of a stored one, and with it that story's characters and scenes.
//
// The tables have no tag on NUMBER: the numbers in use are read from the
// file once, at the first new record, and kept up to date from then on by
// reading only the records added since (a record's number never changes once
// stored); a file that lost records (a pack) is read again whole.
#pragma once

#include <cstdint>
#include <unordered_set>

namespace plotkit {

class TField;
class TTable;

class TRecordNumbers {
 public:
  // The number for a new record of `table`, whose numbers `number` reads.
  int32_t NextNumber(const TTable& table, const TField& number);

 private:
  void CatchUp(const TTable& table, const TField& number);
  void Add(int32_t number);

  bool known_ = false;
  const TTable* table_ = nullptr;
  uint32_t records_ = 0;  // the physical count the set was brought up to
  std::unordered_set<int32_t> used_;
  int32_t highest_ = 0;
  bool any_ = false;
};

}  // namespace plotkit
