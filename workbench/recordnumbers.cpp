#include "workbench/recordnumbers.h"

#include <cmath>
#include <limits>

#include "dataset/ttable.h"

namespace plotkit {

namespace {

// A stored number as a field's whole-number read gives it: rounded to the
// nearest whole number, a half to even, in 32 bits.
int32_t WholeNumber(double value) {
  const double rounded = std::nearbyint(value);
  if (rounded >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  if (rounded <= static_cast<double>(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(rounded);
}

}  // namespace

void TRecordNumbers::Add(int32_t number) {
  used_.insert(number);
  if (!any_ || number > highest_) highest_ = number;
  any_ = true;
}

void TRecordNumbers::CatchUp(const TTable& table, const TField& number) {
  const uint32_t records = table.PhysicalCount();
  if (!known_ || table_ != &table || records < records_) {
    used_.clear();
    any_ = false;
    highest_ = 0;
    records_ = 0;
  }
  for (const std::optional<double>& value : table.FileNumbers(number, records_ + 1))
    Add(value ? WholeNumber(*value) : 0);
  records_ = records;
  table_ = &table;
  known_ = true;
}

int32_t TRecordNumbers::NextNumber(const TTable& table, const TField& number) {
  CatchUp(table, number);
  // The count, in 32 bits as the count component gives it.
  const int32_t candidate = static_cast<int32_t>(records_) + 1;
  if (used_.count(candidate) == 0) return candidate;
  return highest_ + 1;
}

}  // namespace plotkit
