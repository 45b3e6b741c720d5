// Index key expressions: the small xBase expression language that real tags
// hold. Field names (with or without an alias prefix "A->" / "A."), + and -
// on numbers and strings, STR(n[,len[,dec]]), UPPER(), LEFT(), RIGHT(),
// SUBSTR(), TRIM(), RTRIM(), LTRIM(), ALLTRIM(), VAL(). Anything else is refused
// with an error naming the expression.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "table/table.h"

namespace plotkit::table {

struct KeyValue {
  char type = 'C';       // 'C' or 'N'
  std::string text;      // type 'C'
  double number = 0.0;   // type 'N'
};

class KeyExpression {
 public:
  // Throws TableError("expression: what is wrong") for anything outside the
  // language or naming a column the table lacks. UPPER() raises the letters
  // of the code page the table's mark names (see upperCaseTable).
  static KeyExpression compile(std::string_view text, const std::vector<Field>& fields,
                               uint8_t codePageMark = 0);

  const std::string& text() const;
  char resultType() const;        // 'C' or 'N'
  int resultLength() const;       // character result: its fixed width
  int firstField() const;         // index of the first column the expression reads; -1
  // Evaluate over a raw record (deleted mark first, as in the DBF).
  KeyValue evaluate(std::string_view record) const;
  // For a scope on the first column: the value of the leading term of the
  // expression when that column holds `value`, as key bytes (for a character
  // key the prefix every key of that value starts with; for a numeric key the
  // whole key). Throws TableError when the expression's first term reads
  // more than that column.
  std::string scopePrefix(const Cursor::ScopeValue& value) const;

  // A compiled expression never changes: copies share it.
  KeyExpression(const KeyExpression&);
  KeyExpression& operator=(const KeyExpression&);
  KeyExpression(KeyExpression&&) noexcept;
  KeyExpression& operator=(KeyExpression&&) noexcept;
  ~KeyExpression();
  struct Impl;

 private:
  explicit KeyExpression(std::shared_ptr<const Impl>);
  std::shared_ptr<const Impl> impl_;
};

// Key bytes as a compact index stores them: character keys padded with
// blanks to the key length; numeric keys as 8-byte big-endian doubles with
// the sign bit flipped (negative numbers: every bit flipped), so that bytes
// compare in numeric order.
std::string encodeKey(const KeyValue& value, int keyLength);

// xBase STR(): the number rounded (half away from zero) to `decimals` places,
// right-aligned in `length` characters; when it does not fit, decimals are
// given up first, then the result is `length` asterisks.
std::string xbaseStr(double value, int length, int decimals);

}  // namespace plotkit::table
