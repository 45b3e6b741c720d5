// Index key expressions: parser and evaluator.
//
// The expression is parsed once into a small tree; every node knows its
// result type and, for a character result, its width (the longest text it can
// give), so that a tag's key length is known without a record.
#include "table/keyexpr.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

#include "table/codepage.h"

namespace plotkit::table {

namespace {

enum class Op {
  Field,
  Number,
  Text,
  Add,
  Sub,
  Neg,
  Str,
  Upper,
  Left,
  Right,
  Substr,
  Rtrim,
  Ltrim,
  Alltrim,
  Val,
};

struct Node {
  Op op = Op::Number;
  char type = 'N';  // 'C' or 'N'
  int width = 0;    // character result: its longest text
  int field = -1;   // Op::Field
  double number = 0.0;
  std::string text;
  const CaseTable* upper = nullptr;  // Op::Upper: the table's capitals
  int a = 0, b = 0, c = 0;  // integer arguments (STR, LEFT, RIGHT, SUBSTR)
  std::vector<std::unique_ptr<Node>> args;
};

std::string upperAsciiName(std::string s) {
  for (char& ch : s) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
  }
  return s;
}

std::string upperCase(std::string s, const CaseTable& upper) {
  for (char& ch : s) ch = static_cast<char>(upper[static_cast<unsigned char>(ch)]);
  return s;
}

std::string_view rtrimView(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

std::string_view ltrimView(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

// Reads a number the way xBase VAL() does: leading blanks, a sign, digits and
// one decimal point; whatever follows is ignored; no number gives 0.
double parseNumber(std::string_view s) {
  s = ltrimView(s);
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  size_t start = i;
  bool point = false;
  while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || (s[i] == '.' && !point))) {
    if (s[i] == '.') point = true;
    ++i;
  }
  if (i == start) return 0.0;
  std::string digits(s.substr(start, i - start));
  if (digits == ".") return 0.0;
  double v = 0.0;
  auto res = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (res.ec != std::errc()) return 0.0;
  return negative ? -v : v;
}

// Rounds half away from zero at `decimals` places, allowing for the binary
// representation of decimal fractions (2.675 is stored a hair below).
double roundHalfAway(double v, int decimals) {
  // The powers of ten a key's decimals take are exact doubles.
  static constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10,
                                       1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
  const double scale = decimals >= 0 && decimals < 19 ? kPowers[decimals] : std::pow(10.0, decimals);
  double x = std::fabs(v) * scale;
  const double y = x + 0.5 + x * 1e-15;
  // y is not negative: below 2^62 dropping the fraction is its floor.
  const double r = y < 4e18 ? static_cast<double>(static_cast<int64_t>(y)) : std::floor(y);
  return std::copysign(r / scale, v);
}

std::string formatFixed(double v, int decimals) {
  double r = roundHalfAway(v, decimals);
  if (r == 0.0) r = 0.0;  // no "-0"
  if (decimals == 0 && std::fabs(r) < 1e15) {
    // Whole numbers, the common key, without the printf machinery.
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(r));
    return std::string(buf, res.ptr);
  }
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, r);
  return buf;
}

}  // namespace

// STR(n, len, dec): right-aligned in len characters, rounded; when the whole
// part does not fit, decimals are given up first, then the result is all
// asterisks.
std::string xbaseStr(double v, int len, int dec) {
  if (len <= 0) return {};
  if (!std::isfinite(v)) return std::string(static_cast<size_t>(len), '*');
  for (int d = std::max(0, dec); d >= 0; --d) {
    std::string s = formatFixed(v, d);
    if (static_cast<int>(s.size()) <= len) {
      return std::string(static_cast<size_t>(len) - s.size(), ' ') + s;
    }
  }
  return std::string(static_cast<size_t>(len), '*');
}

namespace {

struct Value {
  char type = 'N';
  std::string text;
  double number = 0.0;
};

struct Override {
  int field = -1;
  const Value* value = nullptr;
};

class Parser {
 public:
  Parser(std::string_view text, const std::vector<Field>& fields, const CaseTable& upper)
      : s_(text), fields_(fields), upper_(upper) {}

  std::unique_ptr<Node> parseAll() {
    auto n = parseSum();
    skipBlanks();
    if (pos_ < s_.size()) fail("unexpected \"" + std::string(s_.substr(pos_)) + "\"");
    return n;
  }

  [[noreturn]] void fail(const std::string& what) const {
    throw TableError("key expression \"" + std::string(s_) + "\": " + what);
  }

 private:
  void skipBlanks() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }
  bool accept(char ch) {
    skipBlanks();
    if (pos_ < s_.size() && s_[pos_] == ch) {
      ++pos_;
      return true;
    }
    return false;
  }
  void expect(char ch) {
    if (!accept(ch)) {
      fail(pos_ < s_.size() ? "expected '" + std::string(1, ch) + "' before \"" +
                                  std::string(s_.substr(pos_)) + "\""
                            : "expected '" + std::string(1, ch) + "' at the end");
    }
  }

  std::unique_ptr<Node> parseSum() {
    auto left = parseUnary();
    for (;;) {
      skipBlanks();
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-') &&
          !(s_[pos_] == '-' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '>')) {
        char opch = s_[pos_++];
        auto right = parseUnary();
        if (left->type != right->type) fail("type mismatch around '" + std::string(1, opch) + "'");
        auto n = std::make_unique<Node>();
        n->op = opch == '+' ? Op::Add : Op::Sub;
        n->type = left->type;
        n->width = left->width + right->width;
        n->args.push_back(std::move(left));
        n->args.push_back(std::move(right));
        left = std::move(n);
      } else {
        return left;
      }
    }
  }

  std::unique_ptr<Node> parseUnary() {
    if (accept('-')) {
      auto operand = parseUnary();
      if (operand->type != 'N') fail("'-' before a character value");
      auto n = std::make_unique<Node>();
      n->op = Op::Neg;
      n->type = 'N';
      n->args.push_back(std::move(operand));
      return n;
    }
    if (accept('+')) {
      auto operand = parseUnary();
      if (operand->type != 'N') fail("'+' before a character value");
      return operand;
    }
    return parsePrimary();
  }

  int literalInt(const Node& n, const char* what) {
    if (n.op != Op::Number && !(n.op == Op::Neg && n.args[0]->op == Op::Number)) {
      fail(std::string(what) + " must be a number written in the expression");
    }
    double v = n.op == Op::Number ? n.number : -n.args[0]->number;
    if (!(std::fabs(v) <= 100000) || v != static_cast<double>(static_cast<int64_t>(v))) {
      fail(std::string(what) + " must be a whole number");
    }
    return static_cast<int>(v);
  }

  std::unique_ptr<Node> parsePrimary() {
    skipBlanks();
    if (pos_ >= s_.size()) fail("ends too early");
    char ch = s_[pos_];
    if (ch == '(') {
      ++pos_;
      auto n = parseSum();
      expect(')');
      return n;
    }
    if (ch == '"' || ch == '\'' || ch == '[') {
      char close = ch == '[' ? ']' : ch;
      size_t end = s_.find(close, pos_ + 1);
      if (end == std::string_view::npos) fail("a text literal is not closed");
      auto n = std::make_unique<Node>();
      n->op = Op::Text;
      n->type = 'C';
      n->text = std::string(s_.substr(pos_ + 1, end - pos_ - 1));
      n->width = static_cast<int>(n->text.size());
      pos_ = end + 1;
      return n;
    }
    if (std::isdigit(static_cast<unsigned char>(ch)) || ch == '.') {
      size_t start = pos_;
      while (pos_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '.')) ++pos_;
      std::string lit(s_.substr(start, pos_ - start));
      double v = 0.0;
      auto res = std::from_chars(lit.data(), lit.data() + lit.size(), v);
      if (res.ec != std::errc() || res.ptr != lit.data() + lit.size()) fail("bad number \"" + lit + "\"");
      auto n = std::make_unique<Node>();
      n->op = Op::Number;
      n->type = 'N';
      n->number = v;
      return n;
    }
    if (std::isalpha(static_cast<unsigned char>(ch)) || ch == '_') {
      std::string name = identifier();
      skipBlanks();
      if (accept('(')) return parseCall(name);
      // An alias prefix: "ALIAS->FIELD" or "ALIAS.FIELD".
      skipBlanks();
      if (pos_ + 1 < s_.size() && s_[pos_] == '-' && s_[pos_ + 1] == '>') {
        pos_ += 2;
        skipBlanks();
        name = identifier();
      } else if (pos_ + 1 < s_.size() && s_[pos_] == '.' &&
                 (std::isalpha(static_cast<unsigned char>(s_[pos_ + 1])) || s_[pos_ + 1] == '_')) {
        ++pos_;
        name = identifier();
      }
      return fieldNode(name);
    }
    fail("unexpected \"" + std::string(s_.substr(pos_)) + "\"");
  }

  std::string identifier() {
    size_t start = pos_;
    while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_')) ++pos_;
    if (start == pos_) fail("expected a name at \"" + std::string(s_.substr(pos_)) + "\"");
    return upperAsciiName(std::string(s_.substr(start, pos_ - start)));
  }

  std::unique_ptr<Node> fieldNode(const std::string& name) {
    for (size_t i = 0; i < fields_.size(); ++i) {
      if (upperAsciiName(fields_[i].name) == name) {
        const Field& f = fields_[i];
        auto n = std::make_unique<Node>();
        n->op = Op::Field;
        n->field = static_cast<int>(i);
        if (f.type == 'C') {
          n->type = 'C';
          n->width = f.length;
        } else if (f.type == 'N' || f.type == 'F') {
          n->type = 'N';
        } else {
          fail("column " + f.name + " of type " + std::string(1, f.type) + " cannot be part of a key");
        }
        return n;
      }
    }
    fail("no column " + name);
  }

  // xBase accepts a function name cut to four or more letters.
  static bool names(const std::string& written, const char* full) {
    size_t n = written.size();
    size_t fn = std::strlen(full);
    return n <= fn && (n >= 4 || n == fn) && std::strncmp(written.c_str(), full, n) == 0;
  }

  std::unique_ptr<Node> parseCall(const std::string& name) {
    std::vector<std::unique_ptr<Node>> args;
    if (!accept(')')) {
      do {
        args.push_back(parseSum());
      } while (accept(','));
      expect(')');
    }
    auto n = std::make_unique<Node>();
    auto needArgs = [&](size_t lo, size_t hi) {
      if (args.size() < lo || args.size() > hi) fail(name + "() takes " + std::to_string(lo) +
                                                      (lo == hi ? "" : " to " + std::to_string(hi)) +
                                                      " argument" + (hi == 1 ? "" : "s"));
    };
    auto needType = [&](size_t i, char type) {
      if (args[i]->type != type) fail(name + "() needs a " + (type == 'C' ? "character" : "numeric") + " argument");
    };
    if (names(name, "STR")) {
      needArgs(1, 3);
      needType(0, 'N');
      n->op = Op::Str;
      n->type = 'C';
      n->a = args.size() > 1 ? literalInt(*args[1], "STR() length") : 10;
      n->b = args.size() > 2 ? literalInt(*args[2], "STR() decimals") : 0;
      if (n->a < 1 || n->a > 255) fail("STR() length must be 1 to 255");
      if (n->b < 0) fail("STR() decimals must not be negative");
      n->width = n->a;
    } else if (names(name, "UPPER")) {
      needArgs(1, 1);
      needType(0, 'C');
      n->op = Op::Upper;
      n->upper = &upper_;
      n->type = 'C';
      n->width = args[0]->width;
    } else if (names(name, "LEFT") || names(name, "RIGHT")) {
      needArgs(2, 2);
      needType(0, 'C');
      n->op = names(name, "LEFT") ? Op::Left : Op::Right;
      n->type = 'C';
      n->a = std::max(0, literalInt(*args[1], name == "LEFT" ? "LEFT() length" : "RIGHT() length"));
      n->width = std::min(n->a, args[0]->width);
    } else if (names(name, "SUBSTR")) {
      needArgs(2, 3);
      needType(0, 'C');
      n->op = Op::Substr;
      n->type = 'C';
      n->a = literalInt(*args[1], "SUBSTR() start");
      if (n->a < 1) fail("SUBSTR() start must be 1 or more");
      int rest = std::max(0, args[0]->width - n->a + 1);
      n->b = args.size() > 2 ? literalInt(*args[2], "SUBSTR() length") : rest;
      if (n->b < 0) fail("SUBSTR() length must not be negative");
      n->width = std::min(n->b, rest);
    } else if (names(name, "TRIM") || names(name, "RTRIM") || names(name, "LTRIM") || names(name, "ALLTRIM")) {
      needArgs(1, 1);
      needType(0, 'C');
      n->op = names(name, "LTRIM") ? Op::Ltrim : names(name, "ALLTRIM") ? Op::Alltrim : Op::Rtrim;
      n->type = 'C';
      n->width = args[0]->width;
    } else if (names(name, "VAL")) {
      needArgs(1, 1);
      needType(0, 'C');
      n->op = Op::Val;
      n->type = 'N';
    } else {
      fail("unknown function " + name + "()");
    }
    n->args = std::move(args);
    return n;
  }

  std::string_view s_;
  const std::vector<Field>& fields_;
  const CaseTable& upper_;
  size_t pos_ = 0;
};

Value fieldValue(const Field& f, std::string_view record) {
  Value v;
  std::string_view raw;
  if (f.offset >= 0 && f.length > 0 && static_cast<size_t>(f.offset) < record.size()) {
    raw = record.substr(static_cast<size_t>(f.offset), static_cast<size_t>(f.length));
  }
  if (f.type == 'C') {
    v.type = 'C';
    v.text.assign(raw);
    v.text.resize(static_cast<size_t>(f.length), ' ');
  } else {
    v.type = 'N';
    v.number = parseNumber(raw);
  }
  return v;
}

Value eval(const Node& n, std::string_view record, const std::vector<Field>& fields, const Override& ov) {
  Value r;
  r.type = n.type;
  switch (n.op) {
    case Op::Field:
      if (n.field == ov.field && ov.value) return *ov.value;
      return fieldValue(fields[static_cast<size_t>(n.field)], record);
    case Op::Number:
      r.number = n.number;
      return r;
    case Op::Text:
      r.text = n.text;
      return r;
    case Op::Neg:
      r.number = -eval(*n.args[0], record, fields, ov).number;
      return r;
    case Op::Add:
    case Op::Sub: {
      Value a = eval(*n.args[0], record, fields, ov);
      Value b = eval(*n.args[1], record, fields, ov);
      if (n.type == 'N') {
        r.number = n.op == Op::Add ? a.number + b.number : a.number - b.number;
      } else if (n.op == Op::Add) {
        r.text = std::move(a.text) + b.text;
      } else {
        // "a - b": a's trailing blanks move to the end of the result.
        size_t total = a.text.size() + b.text.size();
        r.text = std::string(rtrimView(a.text)) + b.text;
        r.text.resize(total, ' ');
      }
      return r;
    }
    case Op::Str:
      r.text = xbaseStr(eval(*n.args[0], record, fields, ov).number, n.a, n.b);
      return r;
    case Op::Upper:
      r.text = upperCase(eval(*n.args[0], record, fields, ov).text, *n.upper);
      return r;
    case Op::Left: {
      std::string s = eval(*n.args[0], record, fields, ov).text;
      r.text = s.substr(0, std::min(s.size(), static_cast<size_t>(n.a)));
      return r;
    }
    case Op::Right: {
      std::string s = eval(*n.args[0], record, fields, ov).text;
      size_t k = std::min(s.size(), static_cast<size_t>(n.a));
      r.text = s.substr(s.size() - k);
      return r;
    }
    case Op::Substr: {
      std::string s = eval(*n.args[0], record, fields, ov).text;
      size_t start = static_cast<size_t>(n.a - 1);
      if (start < s.size()) r.text = s.substr(start, static_cast<size_t>(n.b));
      return r;
    }
    case Op::Rtrim:
      r.text = std::string(rtrimView(eval(*n.args[0], record, fields, ov).text));
      return r;
    case Op::Ltrim:
      r.text = std::string(ltrimView(eval(*n.args[0], record, fields, ov).text));
      return r;
    case Op::Alltrim:
      r.text = std::string(ltrimView(rtrimView(eval(*n.args[0], record, fields, ov).text)));
      return r;
    case Op::Val:
      r.number = parseNumber(eval(*n.args[0], record, fields, ov).text);
      return r;
  }
  return r;
}

void collectFields(const Node& n, std::vector<int>& out) {
  if (n.op == Op::Field) {
    out.push_back(n.field);
    return;
  }
  for (const auto& a : n.args) collectFields(*a, out);
}

}  // namespace

struct KeyExpression::Impl {
  std::string text;
  std::vector<Field> fields;
  std::unique_ptr<Node> root;
  int first = -1;
};

KeyExpression::KeyExpression(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
KeyExpression::KeyExpression(const KeyExpression&) = default;
KeyExpression& KeyExpression::operator=(const KeyExpression&) = default;
KeyExpression::KeyExpression(KeyExpression&&) noexcept = default;
KeyExpression& KeyExpression::operator=(KeyExpression&&) noexcept = default;
KeyExpression::~KeyExpression() = default;

namespace {

bool sameColumns(const std::vector<Field>& a, const std::vector<Field>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Field& x, const Field& y) {
    return x.name == y.name && x.type == y.type && x.length == y.length && x.decimals == y.decimals &&
           x.offset == y.offset;
  });
}

// The expressions compiled last, for the tables opened again and again in a
// session: each open compiles the keys of every tag of its index.
struct Compiled {
  std::shared_ptr<const KeyExpression::Impl> impl;
  uint8_t codePageMark;
};
constexpr size_t kCompiledKept = 16;
std::vector<Compiled>& compiledKept() {
  static std::vector<Compiled> kept;
  return kept;
}

}  // namespace

KeyExpression KeyExpression::compile(std::string_view text, const std::vector<Field>& fields,
                                     uint8_t codePageMark) {
  auto& kept = compiledKept();
  for (const Compiled& c : kept) {
    if (c.codePageMark == codePageMark && c.impl->text == text && sameColumns(c.impl->fields, fields)) {
      return KeyExpression(c.impl);
    }
  }
  auto impl = std::make_shared<Impl>();
  impl->text = std::string(text);
  impl->fields = fields;
  Parser parser(impl->text, impl->fields, upperCaseTable(codePageMark));
  if (rtrimView(ltrimView(text)).empty()) parser.fail("empty");
  impl->root = parser.parseAll();
  if (impl->root->type == 'C' && impl->root->width <= 0) parser.fail("gives an empty key");
  if (impl->root->type == 'C' && impl->root->width > 240) {
    parser.fail("gives a key of " + std::to_string(impl->root->width) + " characters (at most 240)");
  }
  std::vector<int> used;
  collectFields(*impl->root, used);
  impl->first = used.empty() ? -1 : used.front();
  if (kept.size() == kCompiledKept) kept.erase(kept.begin());
  kept.push_back({impl, codePageMark});
  return KeyExpression(std::move(impl));
}

const std::string& KeyExpression::text() const { return impl_->text; }
char KeyExpression::resultType() const { return impl_->root->type; }
int KeyExpression::resultLength() const { return impl_->root->type == 'N' ? 8 : impl_->root->width; }
int KeyExpression::firstField() const { return impl_->first; }

KeyValue KeyExpression::evaluate(std::string_view record) const {
  Value v = eval(*impl_->root, record, impl_->fields, Override{});
  KeyValue k;
  k.type = v.type;
  k.text = std::move(v.text);
  k.number = v.number;
  return k;
}

std::string KeyExpression::scopePrefix(const Cursor::ScopeValue& value) const {
  const Impl& im = *impl_;
  auto refuse = [&](const std::string& why) -> std::string {
    throw TableError("key expression \"" + im.text + "\": " + why);
  };
  if (im.first < 0) refuse("reads no column");
  // The leading term: the leftmost operand of the top-level chain of
  // concatenations (a numeric key is taken whole).
  const Node* term = im.root.get();
  if (term->type == 'C') {
    while ((term->op == Op::Add || term->op == Op::Sub) && term->type == 'C') term = term->args[0].get();
  }
  std::vector<int> used;
  collectFields(*term, used);
  for (int f : used) {
    if (f != im.first) refuse("its leading term reads more than column " + im.fields[static_cast<size_t>(im.first)].name);
  }
  const Field& f = im.fields[static_cast<size_t>(im.first)];
  Value v;
  if (f.type == 'C') {
    v.type = 'C';
    v.text = value.text.substr(0, std::min(value.text.size(), static_cast<size_t>(f.length)));
    v.text.resize(static_cast<size_t>(f.length), ' ');
  } else {
    v.type = 'N';
    v.number = value.number.value_or(0.0);
  }
  Value r = eval(*term, std::string_view(), im.fields, Override{im.first, &v});
  KeyValue k;
  k.type = r.type;
  k.number = r.number;
  k.text = std::move(r.text);
  if (k.type == 'N') return encodeKey(k, 8);
  if (term->op != Op::Rtrim && term->op != Op::Ltrim && term->op != Op::Alltrim) {
    k.text.resize(static_cast<size_t>(term->width), ' ');
  }
  return k.text;
}

std::string encodeKey(const KeyValue& value, int keyLength) {
  if (value.type == 'N') {
    double d = value.number == 0.0 ? 0.0 : value.number;  // -0 sorts as 0
    uint64_t bits = std::bit_cast<uint64_t>(d);
    bits = (bits & 0x8000000000000000ull) ? ~bits : (bits | 0x8000000000000000ull);
    std::string out(8, '\0');
    for (int i = 0; i < 8; ++i) out[static_cast<size_t>(i)] = static_cast<char>(bits >> (56 - 8 * i));
    out.resize(static_cast<size_t>(std::max(keyLength, 0)), '\0');
    return out;
  }
  std::string out = value.text;
  out.resize(static_cast<size_t>(std::max(keyLength, 0)), ' ');
  return out;
}

}  // namespace plotkit::table
