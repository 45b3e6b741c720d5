// Key expressions evaluated over raw records, with the results xBase gives.
#include <gtest/gtest.h>

#include "cdx_test_util.h"
#include "table/keyexpr.h"

namespace plotkit::table {
namespace {

using testing::field;

// NAME C 10, STORY N 10, NUMBER N 5.2, CITY C 6
std::vector<Field> columns() {
  return {field("NAME", 'C', 10, 1), field("STORY", 'N', 10, 11), field("NUMBER", 'N', 6, 21, 2),
          field("CITY", 'C', 6, 27)};
}

std::string record(const std::string& name, const std::string& story, const std::string& number,
                   const std::string& city) {
  auto pad = [](std::string s, size_t n, bool right) {
    if (right) return std::string(n - s.size(), ' ') + s;
    s.resize(n, ' ');
    return s;
  };
  return " " + pad(name, 10, false) + pad(story, 10, true) + pad(number, 6, true) + pad(city, 6, false);
}

struct Case {
  const char* expr;
  const char* name;
  const char* story;
  const char* number;
  const char* want;  // character result, or the number's text for a numeric one
  int width;         // character result width; 0 for numeric
};

const Case kCases[] = {
    {"NAME", "Ann", "1", "1.00", "Ann       ", 10},
    {"upper(name)", "ann", "1", "1.00", "ANN       ", 10},
    {"A->NAME", "Bo", "1", "1.00", "Bo        ", 10},
    {"CHARS.NAME", "Bo", "1", "1.00", "Bo        ", 10},
    {"STR(STORY)", "", "42", "0", "        42", 10},
    {"STR(STORY,10)+STR(NUMBER,10)", "", "3", "12.00", "         3        12", 20},
    {"STR(STORY,5)", "", "-5", "0", "   -5", 5},
    {"STR(NUMBER,4)", "", "1", "2.50", "   3", 4},       // half rounds away from zero
    {"STR(NUMBER,4)", "", "1", "-2.50", "  -3", 4},
    {"STR(NUMBER,6,1)", "", "1", "2.45", "   2.5", 6},
    {"STR(NUMBER,3,2)", "", "1", "12.34", " 12", 3},     // decimals given up to fit
    {"STR(STORY,3)", "", "12345", "0", "***", 3},        // too wide: asterisks
    {"STR(NUMBER,3)", "", "1", "-0.40", "  0", 3},
    {"STR(STORY,4,0)", "", "0", "0", "   0", 4},
    {"LEFT(NAME,3)", "Abcdef", "1", "0", "Abc", 3},
    {"RIGHT(NAME,3)", "Abcdef", "1", "0", "   ", 3},     // the field's trailing blanks
    {"RIGHT(TRIM(NAME),3)", "Abcdef", "1", "0", "def", 3},
    {"SUBSTR(NAME,2,3)", "Abcdef", "1", "0", "bcd", 3},
    {"SUBSTR(NAME,5)", "Abcdef", "1", "0", "ef    ", 6},
    {"SUBSTR(NAME,9,5)", "Abcdefghij", "1", "0", "ij", 2},  // cut at the end
    {"SUBS(NAME,2,1)", "Abc", "1", "0", "b", 1},           // four-letter abbreviation
    {"TRIM(NAME)+CITY", "Ann", "1", "0", "AnnRome  ", 16},
    {"RTRIM(NAME)+\"/\"", "Ann", "1", "0", "Ann/", 11},
    {"LTRIM(NAME)", "  Ann", "1", "0", "Ann     ", 10},  // trailing blanks stay
    {"ALLTRIM(NAME)+'|'", "  Ann", "1", "0", "Ann|", 11},
    {"NAME-CITY", "Ann", "1", "0", "AnnRome         ", 16},  // blanks moved to the end
    {"NAME+CITY", "Ann", "1", "0", "Ann       Rome  ", 16},
    {"[x]+NAME", "Ann", "1", "0", "xAnn       ", 11},
    {"STORY", "", "7", "0", "7", 0},
    {"STORY+NUMBER*1", "", "7", "0", "", -1},  // refused below: no '*'
    {"STORY+NUMBER", "", "7", "1.50", "8.5", 0},
    {"STORY-(NUMBER+1)", "", "7", "1.50", "4.5", 0},
    {"-STORY", "", "7", "0", "-7", 0},
    {"VAL(NAME)", " 12.5abc", "", "0", "12.5", 0},
    {"VAL(NAME)", "abc", "", "0", "0", 0},
    {"VAL(NAME)+1", "-3", "", "0", "-2", 0},
    {"STORY", "", "", "0", "0", 0},  // a blank number reads as 0
};

TEST(KeyExpression, EvaluatesAsXbase) {
  const auto cols = columns();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.expr);
    if (c.width < 0) {
      EXPECT_THROW(KeyExpression::compile(c.expr, cols), TableError);
      continue;
    }
    KeyExpression e = KeyExpression::compile(c.expr, cols);
    KeyValue v = e.evaluate(record(c.name, c.story, c.number, "Rome"));
    if (c.width == 0) {
      EXPECT_EQ(e.resultType(), 'N');
      EXPECT_EQ(e.resultLength(), 8);
      EXPECT_DOUBLE_EQ(v.number, std::atof(c.want));
    } else {
      EXPECT_EQ(e.resultType(), 'C');
      EXPECT_EQ(e.resultLength(), c.width);
      EXPECT_EQ(v.text, c.want);
    }
  }
}

TEST(KeyExpression, RefusesWhatItCannotEvaluateAndSaysWhat) {
  const auto cols = columns();
  struct Bad {
    const char* expr;
    const char* mentions;
  } bad[] = {
      {"DTOS(NAME)", "DTOS"},        {"NOPE", "NOPE"},          {"NAME+STORY", "type mismatch"},
      {"STR(NAME)", "STR"},          {"STR(STORY,0)", "STR"},   {"LEFT(NAME,STORY)", "LEFT"},
      {"SUBSTR(NAME,0,2)", "SUBSTR"}, {"UPPER(NAME", "')'"},    {"", "empty"},
      {"NAME)", "unexpected"},       {"'abc", "not closed"},    {"NAME .AND. CITY", "AND"},
  };
  for (const Bad& b : bad) {
    try {
      KeyExpression::compile(b.expr, cols);
      ADD_FAILURE() << b.expr << " was accepted";
    } catch (const TableError& e) {
      std::string msg = e.what();
      EXPECT_NE(msg.find(b.mentions), std::string::npos) << msg;
      EXPECT_NE(msg.find(std::string("\"") + b.expr + "\""), std::string::npos) << msg;
    }
  }
  std::vector<Field> withDate = cols;
  withDate.push_back(field("BORN", 'D', 8, 33));
  EXPECT_THROW(KeyExpression::compile("BORN", withDate), TableError);
}

TEST(KeyExpression, FirstFieldAndScopePrefix) {
  const auto cols = columns();
  Cursor::ScopeValue three;
  three.number = 3;
  {
    KeyExpression e = KeyExpression::compile("STR(STORY,10)+STR(NUMBER,10)", cols);
    EXPECT_EQ(e.firstField(), 1);
    EXPECT_EQ(e.scopePrefix(three), "         3");
    Cursor::ScopeValue neg;
    neg.number = -12;
    EXPECT_EQ(e.scopePrefix(neg), "       -12");
  }
  {
    KeyExpression e = KeyExpression::compile("STORY", cols);
    EXPECT_EQ(e.firstField(), 1);
    EXPECT_EQ(e.scopePrefix(three), testing::numberKey(3));
  }
  {
    KeyExpression e = KeyExpression::compile("UPPER(CITY)+NAME", cols);
    EXPECT_EQ(e.firstField(), 3);
    Cursor::ScopeValue rome;
    rome.text = "Rome";
    EXPECT_EQ(e.scopePrefix(rome), "ROME  ");
  }
  EXPECT_THROW(KeyExpression::compile("STORY+NUMBER", cols).scopePrefix(three), TableError);
  EXPECT_THROW(KeyExpression::compile("STR(STORY+NUMBER,10)+NAME", cols).scopePrefix(three), TableError);
  EXPECT_EQ(KeyExpression::compile("'A'", cols).firstField(), -1);
}

// An expression compiled again for another table reads that table's
// columns and capitals: the same text over other widths, offsets and code
// pages gives that table's keys, whatever was compiled before it.
TEST(KeyExpression, TheSameTextCompiledForAnotherTableReadsThatTable) {
  const std::vector<Field> wide = {field("NAME", 'C', 10, 1), field("N", 'N', 6, 11)};
  const std::vector<Field> narrow = {field("N", 'N', 6, 1), field("NAME", 'C', 4, 7)};
  const std::string wideRecord = " \xE9" "abcdefghi     7";
  const std::string narrowRecord = "      7\xE9" "abc";
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(KeyExpression::compile("UPPER(NAME)+STR(N,6)", wide, 0x03).evaluate(wideRecord).text,
              "\xC9" "ABCDEFGHI     7");
    EXPECT_EQ(KeyExpression::compile("UPPER(NAME)+STR(N,6)", narrow, 0x03).evaluate(narrowRecord).text,
              "\xC9" "ABC     7");
    // Without a code page mark only a to z are raised.
    EXPECT_EQ(KeyExpression::compile("UPPER(NAME)+STR(N,6)", narrow, 0x00).evaluate(narrowRecord).text,
              "\xE9" "ABC     7");
    EXPECT_EQ(KeyExpression::compile("UPPER(NAME)+STR(N,6)", narrow, 0x03).resultLength(), 10);
    EXPECT_EQ(KeyExpression::compile("UPPER(NAME)+STR(N,6)", wide, 0x03).resultLength(), 16);
  }
}

TEST(KeyExpression, NumberKeysSortAsNumbers) {
  const double values[] = {-1e300, -1000.5, -2, -1, -0.25, 0, 0.25, 1, 2, 1000.5, 1e300};
  std::string prev;
  for (double v : values) {
    KeyValue k;
    k.type = 'N';
    k.number = v;
    std::string key = encodeKey(k, 8);
    ASSERT_EQ(key.size(), 8u);
    EXPECT_EQ(key, testing::numberKey(v));
    if (!prev.empty()) {
      EXPECT_LT(prev, key) << v;
    }
    prev = key;
  }
  KeyValue negZero;
  negZero.type = 'N';
  negZero.number = -0.0;
  EXPECT_EQ(encodeKey(negZero, 8), testing::numberKey(0.0));
  KeyValue text;
  text.text = "ab";
  EXPECT_EQ(encodeKey(text, 4), "ab  ");
  EXPECT_EQ(encodeKey(text, 1), "a");
}

}  // namespace
}  // namespace plotkit::table
