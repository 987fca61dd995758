// Comparisons on fields that no key serves: the scan of the whole file tests them inside
// the record engine's batch read, and the rows are exactly those SQLite picks when it
// evaluates the same comparison itself on every row (inside a CASE, which no scan sees).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "tests/engines_sql/SqlFixture.h"

namespace sqltest {
namespace {

using namespace sqlengine;
using enginetest::CreateRecord;
using enginetest::Seg;
using enum btrieve::ExtType;

constexpr uint16_t kLength = 80;
constexpr int kRows = 48;
constexpr int kMany = 9000;

template <typename T>
void Put(std::string& rec, size_t offset, T value) {
  std::memcpy(rec.data() + offset, &value, sizeof value);
}

// Packed decimal of `digits` (as many as the field holds, 2n-1), sign nibble C or D.
void PutPacked(std::string& rec, size_t offset, size_t n, const std::string& digits, bool negative) {
  std::string d = std::string(2 * n - 1 - digits.size(), '0') + digits;
  for (size_t i = 0; i < n; ++i) {
    const int high = d[2 * i] - '0';
    const int low = i + 1 == n ? (negative ? 0xD : 0xC) : d[2 * i + 1] - '0';
    rec[offset + i] = static_cast<char>(high << 4 | low);
  }
}

std::string TableRow(int r) {
  std::string rec(kLength, '\0');
  Put<int32_t>(rec, 0, r + 1);
  Put<int32_t>(rec, 4, r * 37 % 41 - 20);
  Put<int16_t>(rec, 8, static_cast<int16_t>(r % 3 == 0 ? INT16_MIN + r : r * 7 % 23 - 11));
  const int64_t big = (int64_t{1} << 53) + 1;
  const int64_t i8[] = {big, -big, big - 2, INT64_MAX, INT64_MIN, 3, -3, 0};
  Put<int64_t>(rec, 10, i8[r % 8]);
  const uint64_t u8[] = {UINT64_MAX, uint64_t{1} << 63, 5, 0};
  Put<uint64_t>(rec, 18, u8[r % 4]);
  const double f8[] = {-0.0, 0.0, INFINITY, -INFINITY, std::nan(""), 0.1, 2.5, -2.5, 1e20, 9007199254740993.0, 3};
  Put<double>(rec, 26, f8[r % 11]);
  const float f4[] = {0.1f, -2.5f, 2.5f, 0.0f, -0.0f, 3.0f};
  Put<float>(rec, 34, f4[r % 6]);
  static const char* const kTexts[] = {"ab", "ab  ", "a", "b", "", "ab\0zz", " ab", "5", "abc", "-3"};
  const std::string text(kTexts[r % 10], r % 10 == 5 ? 5 : std::strlen(kTexts[r % 10]));
  std::memset(rec.data() + 38, ' ', 10);
  std::memcpy(rec.data() + 38, text.data(), text.size());
  std::memcpy(rec.data() + 48, text.data(), std::min<size_t>(text.size(), 7));
  const int date = r % 4;  // blank, 2001-02-03, 1999-12-31, 30 February
  const uint8_t dates[4][4] = {{0, 0, 0, 0}, {3, 2, 0xD1, 0x07}, {31, 12, 0xCF, 0x07}, {30, 2, 0xD0, 0x07}};
  std::memcpy(rec.data() + 56, dates[date], 4);
  PutPacked(rec, 60, 5, std::to_string(r * 1234 % 9000), r % 3 == 1);
  PutPacked(rec, 65, 10, r % 5 == 0 ? "1234567890123456789" : std::to_string(r * 7 - 100 < 0 ? 100 - r * 7 : r * 7 - 100),
            r * 7 < 100);
  rec[75] = static_cast<char>(r % 3);
  rec[76] = static_cast<char>(r % 4);
  return rec;
}

class SqlScanFilterTest : public SqlTest {
 protected:
  // The fields of the table, as the dictionary describes them.
  static std::vector<FieldDef> Fields() {
    return {
        {"ID", kAutoIncrement, 0, 4},  // the only key
        {"I4", kInteger, 4, 4},
        {"I2", kInteger, 8, 2},
        {"I8", kInteger, 10, 8},         // beyond what a double holds exactly
        {"U8", kUnsignedBinary, 18, 8},  // above the largest signed value: a real
        {"F8", kFloat, 26, 8},           // signed zero, infinities, not a number
        {"F4", kFloat, 34, 4},           // 0.1 as a float is not 0.1
        {"S10", kString, 38, 10},        // trailing blanks, a zero byte, digits
        {"Z8", kZstring, 48, 8},
        {"D4", kDate, 56, 4},            // blank (NULL), valid, and not a date (a blob)
        {"P5", kDecimal, 60, 5, 2},      // a real
        {"P10", kDecimal, 65, 10},       // an integer, or text past 18 digits
        {"L1", kLogical, 75, 1},
        {"B1", kBit, 76, 1},
    };
  }

  void SetUp() override {
    SqlTest::SetUp();
    std::vector<std::string> rows;
    for (int r = 0; r < kRows; ++r) rows.push_back(TableRow(r));
    AddTable(9, "filtered", "filtered.dat", CreateRecord(kLength, {{Seg{1, 4, btrieve::kKeyModifiable, kAutoIncrement}}}),
             Fields(), rows);
    // Far longer than what one call of the batch read skips.
    std::vector<std::string> many;
    for (int r = 0; r < kMany; ++r) {
      std::string rec(8, '\0');
      Put<int32_t>(rec, 4, r);
      many.push_back(rec);
    }
    AddTable(10, "long", "long.dat", CreateRecord(8, {{Seg{1, 4, btrieve::kKeyModifiable, kAutoIncrement}}}),
             {{"ID", kAutoIncrement, 0, 4}, {"N", kInteger, 4, 4}}, many);
    ASSERT_EQ(Login(), 0);
  }

  // Every row of `sql` (its parameters set from `values`, name and value), column
  // `column` of each as an integer, sorted: a statement without ORDER BY promises no order.
  std::vector<int64_t> Rows(const std::string& sql, const std::vector<std::pair<std::string, std::string>>& values = {},
                            size_t columns = 1) {
    uint16_t cursor = 0xFFFF;
    EXPECT_EQ(Api().cursor(&cursor), 0);
    uint16_t length = static_cast<uint16_t>(sql.size());
    std::vector<int64_t> out;
    bool ran = Api().compile(cursor, &length, sql.c_str()) == 0;
    for (const auto& [name, value] : values) ran = ran && Subst(cursor, name, value) == 0;
    if (ran && Api().exec(cursor) == 0) {
      Describe(cursor);
      int16_t st;
      for (auto rows = Fetch(cursor, kFetchFirst, 1, st); st == 0; rows = Fetch(cursor, kFetchNext, 1, st))
        for (const Row& r : rows)
          for (size_t c = 0; c < columns; ++c) out.push_back(r.Int(c) * (c ? 1000 : 1));
      EXPECT_EQ(st, kEndOfRows) << sql;
    } else {
      ADD_FAILURE() << "cannot run " << sql;
    }
    Api().free(cursor);
    if (columns == 2)  // pairs folded into one number each
      for (size_t i = 0; i + 1 < out.size(); i += 2) out[i / 2] = out[i] + out[i + 1];
    if (columns == 2) out.resize(out.size() / 2);
    std::sort(out.begin(), out.end());
    return out;
  }

  // The scan SQLite plans for the table in `statement`: "<idxNum>:<idxStr>".
  std::string PlanOf(const std::string& statement) {
    const std::string sql = "EXPLAIN QUERY PLAN " + statement;
    uint16_t cursor = 0xFFFF;
    EXPECT_EQ(Api().cursor(&cursor), 0);
    uint16_t length = static_cast<uint16_t>(sql.size());
    std::string plan;
    if (Api().compile(cursor, &length, sql.c_str()) == 0 && Api().exec(cursor) == 0) {
      Describe(cursor);
      int16_t st;
      auto rows = Fetch(cursor, kFetchFirst, 1, st);
      if (st == 0 && !rows.empty()) plan = rows[0].Text(3);
    }
    Api().free(cursor);
    const size_t at = plan.find("INDEX ");
    return at == std::string::npos ? std::string() : plan.substr(at + 6);
  }
  static bool Filtered(const std::string& plan) { return (std::atoi(plan.c_str()) & 4) != 0; }

  // The ids the comparison `where` picks, with the scan testing it, and with SQLite alone.
  void ExpectSameRows(const std::string& where, const std::vector<std::pair<std::string, std::string>>& values = {}) {
    EXPECT_EQ(Rows("SELECT ID FROM filtered WHERE " + where, values),
              Rows("SELECT ID FROM filtered WHERE CASE WHEN " + where + " THEN 1 ELSE 0 END = 1", values))
        << where;
  }
};

// Every comparison on every field, against values of each kind.
TEST_F(SqlScanFilterTest, ComparisonsPickTheRowsSqlitePicks) {
  const char* const ops[] = {"=", "<", "<=", ">", ">=", "<>"};
  const char* const values[] = {
      "-20", "-3", "0", "3", "5", "2.5", "-2.5", "0.1", "-0.0", "1e20", "-1e300",
      "9007199254740993", "9007199254740992.0", "9223372036854775807", "-9223372036854775808",
      "12.34", "1234567890123456789", "'5'", "'-3'", "'ab'", "'ab  '", "' ab'", "''", "'abc'",
      "'2001-02-03'", "'a'", "NULL", "x'01'"};
  for (const FieldDef& f : Fields()) {
    if (std::string(f.name) == "ID") continue;
    for (const char* op : ops) {
      const std::string where = std::string(f.name) + " " + op + " 3";
      EXPECT_TRUE(Filtered(PlanOf("SELECT ID FROM filtered WHERE " + where))) << where;
      for (const char* v : values) ExpectSameRows(std::string(f.name) + " " + op + " " + v);
    }
    ExpectSameRows(std::string(f.name) + " BETWEEN -3 AND 7");
    ExpectSameRows(std::string(f.name) + " > 'a' AND " + f.name + " < 'b'");
    ExpectSameRows(std::string(f.name) + " >= -2.5 AND " + f.name + " <> 0");
  }
}

// Values given as parameters, changed between runs of one statement.
TEST_F(SqlScanFilterTest, ParametersPickTheRowsSqlitePicks) {
  EXPECT_TRUE(Filtered(PlanOf("SELECT ID FROM filtered WHERE I4 < 1 AND S10 >= 'a' AND F8 <> 0")));
  const std::string where = "I4 < @n AND S10 >= @s AND F8 <> @r";
  const char* const numbers[] = {"-3", "7", "2.5", "'x'"};
  const char* const texts[] = {"a", "ab  ", "5", "2001-02-03", "-3"};
  const char* const reals[] = {"0", "2.5", "-0.0", "abc"};
  for (const char* n : numbers)
    for (const char* s : texts)
      for (const char* r : reals) ExpectSameRows(where, {{"n", n}, {"s", s}, {"r", r}});
}

// A join: the inner scan compares with a value of the outer row.
TEST_F(SqlScanFilterTest, ValuesOfAnOuterRowPickTheRowsSqlitePicks) {
  for (const char* on : {"a.I4 < b.I2", "a.S10 = b.Z8", "a.F8 >= b.P5", "a.I8 = b.I4 AND a.U8 > b.F4"}) {
    const std::string where = std::string("CASE WHEN ") + on + " THEN 1 ELSE 0 END = 1";
    EXPECT_EQ(Rows(std::string("SELECT a.ID, b.ID FROM filtered a, filtered b WHERE ") + on, {}, 2),
              Rows("SELECT a.ID, b.ID FROM filtered a, filtered b WHERE " + where, {}, 2))
        << on;
  }
}

// Comparisons the scan leaves to SQLite alone: another collation, LIKE, IN lists (one
// scan each), IS; the rows stay SQLite's.
TEST_F(SqlScanFilterTest, ComparisonsItCannotTestAreLeftToSqlite) {
  for (const char* where : {"S10 = 'AB' COLLATE NOCASE", "S10 LIKE 'a%'", "I4 IN (1, -3, 7)", "I4 IS 3",
                            "D4 IS NULL"}) {
    EXPECT_FALSE(Filtered(PlanOf(std::string("SELECT ID FROM filtered WHERE ") + where))) << where;
    ExpectSameRows(where);
  }
  // Beside a comparison it can test, the one it cannot is still SQLite's; so is the
  // range SQLite itself draws from a GLOB pattern, tested like any other comparison.
  for (const char* where : {"I4 > -10 AND S10 = 'AB' COLLATE NOCASE", "S10 GLOB 'a*'", "Z8 GLOB 'a?'"}) {
    EXPECT_TRUE(Filtered(PlanOf(std::string("SELECT ID FROM filtered WHERE ") + where))) << where;
    ExpectSameRows(where);
  }
}

// A file far longer than what one call of the batch read skips: comparisons that keep a
// few records, near its end too, still find each of them once.
TEST_F(SqlScanFilterTest, ALongFileKeepsEveryMatchOnce) {
  EXPECT_TRUE(Filtered(PlanOf("SELECT N FROM long WHERE N > 8990")));
  const std::vector<std::pair<const char*, std::vector<int64_t>>> cases = {
      {"N > 8990", {8991, 8992, 8993, 8994, 8995, 8996, 8997, 8998, 8999}},
      {"N = 4500 OR N = 8999", {4500, 8999}},
      {"N >= 100 AND N < 103", {100, 101, 102}},
      {"N < 0", {}},
  };
  for (const auto& [where, want] : cases) EXPECT_EQ(Rows(std::string("SELECT N FROM long WHERE ") + where), want) << where;
}

}  // namespace
}  // namespace sqltest
