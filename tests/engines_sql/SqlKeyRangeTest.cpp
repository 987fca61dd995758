// Comparisons on keyed fields: a scan walks a key only where the key orders the field's
// values as SQL does, and finds exactly the rows a scan of the whole file finds.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>

#include "tests/engines_sql/SqlFixture.h"

namespace sqltest {
namespace {

using namespace sqlengine;
using enginetest::CreateRecord;
using enginetest::Seg;
using enum btrieve::ExtType;

constexpr uint16_t kLength = 64;
constexpr int kRows = 64;

// The fields of the table, each under a key of its own but for H4, the second segment of
// G2's key. `keyed` says whether a walk along that key finds what SQL compares.
struct Field {
  const char* name;
  uint8_t type;
  uint16_t offset, length;
  bool keyed;
};
constexpr Field kFields[] = {
    {"ID", kAutoIncrement, 0, 4, true},   // unique
    {"I4", kInteger, 4, 4, true},
    {"I2D", kInteger, 8, 2, true},        // descending key
    {"I8", kInteger, 10, 8, true},
    {"U2", kUnsignedBinary, 18, 2, true},  // a plain binary key over an unsigned field
    {"F8", kFloat, 20, 8, true},
    {"F4D", kFloat, 28, 4, true},          // descending key
    {"N4", kInteger, 32, 4, false},        // a null key: records holding 0 are not in it
    {"S10", kString, 36, 10, false},       // SQL cuts the trailing blanks the key compares
    {"X4", kInteger, 46, 4, false},        // a string key over a signed number
    {"G2", kInteger, 50, 2, true},         // first segment of a key, then H4 descending
    {"H4", kInteger, 52, 4, false},
    {"Y4", kInteger, 56, 4, false},        // an unsigned binary key over a signed number
    {"L1", kLogical, 60, 1, false},
    {"B1", kBit, 61, 1, false},
};

std::string CreateTableRecord() {
  using btrieve::kKeyBinary;
  using btrieve::kKeyDescending;
  using btrieve::kKeyDuplicates;
  using btrieve::kKeyModifiable;
  using btrieve::kKeyNull;
  return CreateRecord(kLength, {
                                   {Seg{1, 4, kKeyModifiable, kAutoIncrement}},
                                   {Seg{5, 4, kKeyDuplicates | kKeyModifiable, kInteger}},
                                   {Seg{9, 2, kKeyDuplicates | kKeyModifiable | kKeyDescending, kInteger}},
                                   {Seg{11, 8, kKeyDuplicates, kInteger}},
                                   {Seg{19, 2, kKeyDuplicates | kKeyBinary, kString}},
                                   {Seg{21, 8, kKeyDuplicates, kFloat}},
                                   {Seg{29, 4, kKeyDuplicates | kKeyDescending, kFloat}},
                                   {Seg{33, 4, kKeyDuplicates | kKeyNull, kInteger}},
                                   {Seg{37, 10, kKeyDuplicates, kString}},
                                   {Seg{47, 4, kKeyDuplicates, kString}},
                                   {Seg{51, 2, kKeyDuplicates | kKeyModifiable, kInteger},
                                    Seg{53, 4, kKeyDuplicates | kKeyModifiable | kKeyDescending, kInteger}},
                                   {Seg{57, 4, kKeyDuplicates | kKeyBinary, kString}},
                                   {Seg{61, 1, kKeyDuplicates, kLogical}},
                                   {Seg{62, 1, kKeyDuplicates, kBit}},
                               });
}

template <typename T>
void Put(std::string& rec, size_t offset, T value) {
  std::memcpy(rec.data() + offset, &value, sizeof value);
}

// Rows whose values repeat, go below zero and reach each type's ends.
std::string TableRow(int r) {
  std::string rec(kLength, '\0');
  const bool low = r == kRows - 2, high = r == kRows - 1;
  Put<int32_t>(rec, 0, r + 1);
  Put<int32_t>(rec, 4, low ? INT32_MIN : high ? INT32_MAX : r * 37 % 41 - 20);
  Put<int16_t>(rec, 8, static_cast<int16_t>(low ? INT16_MIN : high ? INT16_MAX : r * 7 % 23 - 11));
  Put<int64_t>(rec, 10, low ? INT64_MIN : high ? INT64_MAX : (r * 13 % 29 - 14) * int64_t{1000000007});
  Put<uint16_t>(rec, 18, static_cast<uint16_t>(low ? 0 : high ? 65535 : r * 1103 % 65536));
  const double specials8[] = {-0.0, INFINITY, -INFINITY, 1e300, 0.1};
  Put<double>(rec, 20, r < 5 ? specials8[r] : (r * 11 % 31 - 15) * 0.5);
  const float specials4[] = {-0.0f, 0.1f, INFINITY, -3.4e38f, 2.5f};
  Put<float>(rec, 28, r < 5 ? specials4[r] : static_cast<float>(r * 5 % 17 - 8) * 0.25f);
  Put<int32_t>(rec, 32, r % 5 - 2);
  static const char* const kTexts[] = {"ab", "ab  ", "a", "b", "", "ab\0zz", " ab", "5", "abc"};
  const std::string text(kTexts[r % 9], r % 9 == 5 ? 5 : std::strlen(kTexts[r % 9]));
  std::memset(rec.data() + 36, ' ', 10);
  std::memcpy(rec.data() + 36, text.data(), text.size());
  Put<int32_t>(rec, 46, r * 37 % 41 - 20);
  Put<int16_t>(rec, 50, static_cast<int16_t>(r % 4 - 1));
  Put<int32_t>(rec, 52, r * 17 % 13 - 6);
  Put<int32_t>(rec, 56, r * 29 % 43 - 21);
  rec[60] = static_cast<char>(r % 3);
  rec[61] = static_cast<char>(r % 4);
  return rec;
}

// Built three times: over the SQL engine, over its build that reads one record a call, and
// over its build that does not ask the record engine's key layout version.
#ifndef KEY_RANGE_SUITE
#define KEY_RANGE_SUITE SqlKeyRangeTest
#endif

class KEY_RANGE_SUITE : public SqlTest {
 protected:
  void SetUp() override {
    SqlTest::SetUp();
    std::vector<FieldDef> fields;
    for (const Field& c : kFields) fields.push_back({c.name, c.type, c.offset, c.length});
    std::vector<std::string> rows;
    for (int r = 0; r < kRows; ++r) rows.push_back(TableRow(r));
    AddTable(9, "ranges", "ranges.dat", CreateTableRecord(), fields, rows);
    ASSERT_EQ(Login(), 0);
    CopyRows();
  }

  // Every row of `sql`, on a cursor freed afterwards; column `column` of each as text.
  std::vector<std::string> Rows(const std::string& sql, size_t column) {
    uint16_t cursor = 0xFFFF;
    EXPECT_EQ(Api().cursor(&cursor), 0);
    uint16_t length = static_cast<uint16_t>(sql.size());
    std::vector<std::string> out;
    if (Api().compile(cursor, &length, sql.c_str()) == 0 && Api().exec(cursor) == 0) {
      Describe(cursor);
      int16_t st;
      for (auto rows = Fetch(cursor, kFetchFirst, 1, st); st == 0; rows = Fetch(cursor, kFetchNext, 1, st))
        for (const Row& r : rows) out.push_back(columns_[column].type == kString ? r.Text(column) : std::to_string(r.Int(column)));
      EXPECT_EQ(st, kEndOfRows) << sql;
    } else {
      ADD_FAILURE() << "cannot run " << sql;
    }
    Api().free(cursor);
    return out;
  }

  // A copy of the rows a scan of the whole file reads, in a plain table whose columns keep
  // the fields' affinities, so that SQL compares the same values the same way.
  void CopyRows() {
    for (const char* step : {"DROP TABLE IF EXISTS temp.scanned", "CREATE TEMP TABLE scanned AS SELECT * FROM ranges"})
      ASSERT_EQ(Api().exec(Compile(step)), 0) << step;
  }

  // The ids of the rows `where` picks from `table`, in id order.
  std::vector<std::string> Ids(const std::string& where, const std::string& table = "ranges") {
    std::vector<std::string> ids = Rows("SELECT ID FROM " + table + " WHERE " + where, 0);
    std::sort(ids.begin(), ids.end(), [](const std::string& a, const std::string& b) { return std::stoll(a) < std::stoll(b); });
    return ids;
  }

  // The scan SQLite plans for `statement`: "<idxNum>:<idxStr>" of the virtual table.
  std::string PlanOf(const std::string& statement) {
    const std::vector<std::string> lines = Rows("EXPLAIN QUERY PLAN " + statement, 3);
    const size_t at = lines.empty() ? std::string::npos : lines[0].find("INDEX ");
    return at == std::string::npos ? std::string() : lines[0].substr(at + 6);
  }
  std::string Plan(const std::string& where) { return PlanOf("SELECT ID FROM ranges WHERE " + where); }

  static bool WalksAKey(const std::string& plan) { return (std::atoi(plan.c_str()) & 2) != 0; }

  // The records of `file` as the record engine reads them: of each, the 4-byte integers at
  // offsets 0 and 16 (the tables' ID and V), in order.
  std::vector<std::pair<int32_t, int32_t>> StoredIdsAndValues(const std::string& file) {
    std::vector<std::pair<int32_t, int32_t>> rows;
    enginetest::Pos pos;
    EXPECT_EQ(process_.Open(pos, file), 0);
    for (const std::string& rec : Scan(process_, pos, -1)) {
      int32_t id, v;
      std::memcpy(&id, rec.data(), 4);
      std::memcpy(&v, rec.data() + 16, 4);
      rows.emplace_back(id, v);
    }
    process_.Close(pos);
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  // Another client drops key `drop` of `file`, then, given the specs of one (`made`),
  // makes it, numbered `number`.
  void ChangeKeys(const std::string& file, int8_t drop, const std::string& made, int8_t number) {
    enginetest::Pos pos;
    ASSERT_EQ(process_.Open(pos, file), 0);
    ASSERT_EQ(process_.Simple(btrieve::ops::kDropIndex, pos, drop), 0);
    if (!made.empty()) {
      std::string specs = made, none;
      ASSERT_EQ(process_.Call(btrieve::ops::kCreateIndex, pos, specs, none, static_cast<int8_t>(0x80 | number)), 0);
    }
    EXPECT_EQ(process_.Close(pos), 0);
  }
};

// Every comparison on every field, with values of each kind: the rows equal those the same
// comparison picks from a copy of the whole file's rows.
TEST_F(KEY_RANGE_SUITE, ComparisonsFindWhatAWholeScanFinds) {
  const char* const ops[] = {"=", "<", "<=", ">", ">=", "<>"};
  const char* const values[] = {"-20",   "-1",    "0",        "1",         "3",    "2.5",  "-0.5",   "0.1",
                                "-32768", "65535", "1e20",     "-1e20",     "'5'",  "'-3'", "'abc'",  "NULL",
                                "'ab'",  "'ab  '", "2147483647", "-2147483648", "9223372036854775807", "x'01'"};
  size_t walked = 0;
  for (const Field& c : kFields) {
    for (const char* op : ops) {
      const std::string where = std::string(c.name) + " " + op + " 1";
            const bool walks = WalksAKey(Plan(where));
      EXPECT_EQ(walks, c.keyed && std::string(op) != "<>") << where << ": " << Plan(where);
      walked += walks;
      for (const char* v : values) {
        const std::string compared = std::string(c.name) + " " + op + " " + v;
        EXPECT_EQ(Ids(compared), Ids(compared, "scanned")) << compared;
      }
    }
    const std::string between = std::string(c.name) + " BETWEEN -3 AND 7";
    EXPECT_EQ(Ids(between), Ids(between, "scanned")) << between;
    EXPECT_EQ(WalksAKey(Plan(between)), c.keyed) << between;
    const std::string twoSided = std::string(c.name) + " > -2.5 AND " + c.name + " < 4";
    EXPECT_EQ(Ids(twoSided), Ids(twoSided, "scanned")) << twoSided;
  }
  EXPECT_GT(walked, 0u);
}

// "=" on the first segment of a key and a range on the second, which is descending.
TEST_F(KEY_RANGE_SUITE, EqualLeadingSegmentsThenARange) {
  struct Case {
    const char* where;
    const char* plan;  // "" for a scan of the file
  } cases[] = {
      {"G2 = 1", "=0,"},
      {"G2 = 1 AND H4 > 0", "=0,>1,"},
      {"G2 = 0 AND H4 BETWEEN -4 AND 2", "=0,g1,l1,"},
      {"G2 = -1 AND H4 <= -2", "=0,l1,"},
      {"G2 = 2 AND H4 = 3", "=0,=1,"},
      {"G2 = 2 AND H4 = 3.5", "=0,=1,"},
      {"G2 = 1.5 AND H4 > 0", "=0,>1,"},
      {"G2 = 'x' AND H4 > 0", "=0,>1,"},
      {"G2 >= 1 AND H4 > 0", "g0,"},
      {"G2 < 1", "<0,"},
      {"H4 > 0", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Ids(c.where), Ids(c.where, "scanned")) << c.where;
    const std::string plan = Plan(c.where);
    if (*c.plan) {
      EXPECT_TRUE(WalksAKey(plan)) << c.where << ": " << plan;
      EXPECT_EQ(plan.substr(plan.find(':') + 1), c.plan) << c.where;
    } else {
      EXPECT_FALSE(WalksAKey(plan)) << c.where << ": " << plan;
    }
  }
  EXPECT_FALSE(Ids("G2 = 1 AND H4 > 0").empty());
}

// Scans longer than any batch the engine is asked for read every record once, along the
// file and along a key.
TEST_F(KEY_RANGE_SUITE, LongScansReadEveryRecordOnce) {
  constexpr int kMany = 5000;
  std::vector<std::string> records;
  for (int i = 1; i <= kMany; ++i) {
    std::string rec(8, '\0');
    Put<int32_t>(rec, 0, i);
    Put<int32_t>(rec, 4, i % 7);
    records.push_back(rec);
  }
  AddTable(10, "many", "many.dat", CreateRecord(8, {{Seg{1, 4, 0, kInteger}}}),
           {{"N", kInteger, 0, 4}, {"M", kInteger, 4, 4}}, records);
  ASSERT_EQ(Api().logout(), 0);  // the table came after the login
  ASSERT_EQ(Login(), 0);
  struct Case {
    const char* where;
    int64_t count, sum;
  } cases[] = {
      {"1 = 1", kMany, int64_t{kMany} * (kMany + 1) / 2},
      {"N BETWEEN 100 AND 4900", 4801, int64_t{4801} * (100 + 4900) / 2},
      {"N > 10", kMany - 10, int64_t{kMany} * (kMany + 1) / 2 - 55},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> count = Rows(std::string("SELECT COUNT(*), SUM(N) FROM many WHERE ") + c.where, 0);
    const std::vector<std::string> sum = Rows(std::string("SELECT COUNT(*), SUM(N) FROM many WHERE ") + c.where, 1);
    ASSERT_EQ(count.size(), 1u);
    EXPECT_EQ(std::stoll(count[0]), c.count) << c.where;
    EXPECT_EQ(std::stoll(sum[0]), c.sum) << c.where;
  }
  EXPECT_TRUE(WalksAKey(PlanOf("SELECT N FROM many WHERE N > 10")));
}

// Changes of the one row a unique key or a position finds keep every other field of it,
// and leave every other row as it was.
TEST_F(KEY_RANGE_SUITE, ChangesOfOneRowFoundByAUniqueKey) {
  const std::string all = "SELECT ID, I4, I2D, I8, S10, G2, H4 FROM ranges ORDER BY +ID";
  auto table = [&] {
    std::vector<std::vector<std::string>> rows(7);
    for (size_t c = 0; c < rows.size(); ++c) rows[c] = Rows(all, c);
    return rows;
  };
  auto before = table();
  ASSERT_EQ(before[0].size(), size_t{kRows});
  const uint32_t position = Query("SELECT * FROM ranges WHERE ID = 9")[0].Position();
  const std::string changes[] = {
      "UPDATE ranges SET I4 = 777 WHERE ID = 5",
      "UPDATE ranges SET ID = 1005, H4 = -5 WHERE ID = 3",
      "DELETE FROM ranges WHERE ID = 7",
      "UPDATE ranges SET I2D = 99 WHERE rowid = " + std::to_string(position),
  };
  for (const std::string& change : changes) ASSERT_EQ(Api().exec(Compile(change)), 0) << change;
  EXPECT_TRUE(WalksAKey(Plan("ID = 5")));
  auto after = table();
  // The expected table: the rows before with the same changes made by hand.
  before[1][4] = "777";
  before[0][2] = "1005";
  before[6][2] = "-5";
  before[2][8] = "99";
  for (auto& column : before) column.erase(column.begin() + 6);
  for (auto& column : before) std::rotate(column.begin() + 2, column.begin() + 3, column.end());  // 1005 sorts last
  EXPECT_EQ(after, before);
}

// A compiled lookup and a compiled UPDATE by the unique key, each run again with new
// values: every run finds the row its value names, or none, and every UPDATE adds to the
// value another client wrote since the statement last ran.
TEST_F(KEY_RANGE_SUITE, PointStatementsRunAgainSeeNewValuesAndOtherClientsChanges) {
  const uint16_t lookup = Compile("SELECT ID, I4 FROM ranges WHERE ID = @id");
  struct Lookup {
    const char* value;  // as the caller substitutes it
    const char* found;  // the ID of the row, "" for none (the rows hold IDs 1 to kRows)
  } lookups[] = {
      {"5", "5"},   {"64", "64"}, {"65", ""}, {"0", ""},     {"-1", ""},   {"4294967301", ""},
      {"5.0", "5"}, {"7.5", ""},  {"0007", "7"}, {"1e1", "10"}, {"TRUE", "1"}, {"5", "5"},
  };
  for (const Lookup& c : lookups) {
    ASSERT_EQ(Subst(lookup, "id", c.value), 0) << c.value;
    ASSERT_EQ(Api().exec(lookup), 0) << c.value;
    Describe(lookup);
    int16_t st;
    std::vector<Row> rows = Fetch(lookup, kFetchFirst, 2, st);
    std::string found;
    for (const Row& r : rows) {
      if (!found.empty()) found += ',';
      found += std::to_string(r.Int(0));
    }
    EXPECT_EQ(found, c.found) << c.value;
    EXPECT_EQ(st, *c.found ? kFewerRows : kEndOfRows) << c.value;
  }

  const uint16_t update = Compile("UPDATE ranges SET I4 = I4 + 1 WHERE ID = @id");
  enginetest::Pos pos;
  ASSERT_EQ(process_.Open(pos, Path("ranges.dat")), 0);
  int32_t run = 0;
  for (int32_t id : {9, 20, 9, 9}) {
    std::string record, key(reinterpret_cast<const char*>(&id), 4);
    ASSERT_EQ(process_.Get(btrieve::ops::kGetEqual, pos, record, key, 0), 0) << id;
    const int32_t written = 1000 * id + ++run;
    std::memcpy(record.data() + 4, &written, 4);
    record[kLength - 1] = static_cast<char>(run);  // a byte no field covers, kept as it stands
    ASSERT_EQ(process_.Call(btrieve::ops::kUpdate, pos, record, key, 0), 0) << id;
    ASSERT_EQ(Subst(update, "id", std::to_string(id)), 0) << id;
    ASSERT_EQ(Api().exec(update), 0) << id;
    // The record as the other client left it, I4 one more: no field from an older image.
    std::string expected = record;
    const int32_t added = written + 1;
    std::memcpy(expected.data() + 4, &added, 4);
    ASSERT_EQ(process_.Get(btrieve::ops::kGetEqual, pos, record, key, 0), 0) << id;
    EXPECT_EQ(record, expected) << "run " << run << ", id " << id;
  }
  EXPECT_EQ(process_.Close(pos), 0);
  ASSERT_EQ(Subst(lookup, "id", "9"), 0);
  ASSERT_EQ(Api().exec(lookup), 0);
  EXPECT_EQ(FetchOne(lookup, kFetchFirst).Int(1), 9000 + run + 1);
}

// Compiled point statements inside a transaction: a lookup by the unique key sees the
// UPDATEs made before it in the transaction, a lookup by a key with duplicates finds every
// row with the value, the rollback takes the changes back, and another client sees what
// the commit wrote.
TEST_F(KEY_RANGE_SUITE, PointStatementsInATransactionSeeTheirOwnChanges) {
  const uint16_t lookup = Compile("SELECT ID, I4 FROM ranges WHERE ID = @id");
  const uint16_t update = Compile("UPDATE ranges SET I4 = I4 + 1000 WHERE ID = @id");
  const uint16_t byI4 = Compile("SELECT ID FROM ranges WHERE I4 = @v");
  const uint16_t begin = Compile("START TRANSACTION");
  auto i4Of = [&](int32_t id) -> int64_t {
    EXPECT_EQ(Subst(lookup, "id", std::to_string(id)), 0);
    EXPECT_EQ(Api().exec(lookup), 0);
    Describe(lookup);
    int16_t st;
    const std::vector<Row> rows = Fetch(lookup, kFetchFirst, 2, st);
    EXPECT_EQ(rows.size(), 1u) << id;
    EXPECT_EQ(st, kFewerRows) << id;
    return rows.empty() ? INT64_MIN : rows[0].Int(1);
  };
  auto idsWithI4 = [&](int64_t v) {
    EXPECT_EQ(Subst(byI4, "v", std::to_string(v)), 0);
    EXPECT_EQ(Api().exec(byI4), 0);
    Describe(byI4);
    std::vector<std::string> ids;
    int16_t st;
    for (auto rows = Fetch(byI4, kFetchFirst, 1, st); st == 0; rows = Fetch(byI4, kFetchNext, 1, st))
      for (const Row& r : rows) ids.push_back(std::to_string(r.Int(0)));
    EXPECT_EQ(st, kEndOfRows);
    std::sort(ids.begin(), ids.end(), [](const std::string& a, const std::string& b) { return std::stoll(a) < std::stoll(b); });
    return ids;
  };
  const int64_t i4At9 = i4Of(9), i4At20 = i4Of(20);
  ASSERT_GT(Ids("I4 = " + std::to_string(i4At9), "scanned").size(), 1u);  // a value some rows share
  for (const char* end : {"ROLLBACK WORK", "COMMIT WORK"}) {
    SCOPED_TRACE(end);
    ASSERT_EQ(Api().exec(begin), 0);
    for (int32_t id : {9, 20, 9}) {
      ASSERT_EQ(Subst(update, "id", std::to_string(id)), 0);
      ASSERT_EQ(Api().exec(update), 0) << id;
    }
    EXPECT_EQ(i4Of(9), i4At9 + 2000);
    EXPECT_EQ(i4Of(20), i4At20 + 1000);
    // Row 9 left the rows sharing its old value, and holds a value of its own now.
    std::vector<std::string> sharing = Ids("I4 = " + std::to_string(i4At9), "scanned");
    sharing.erase(std::find(sharing.begin(), sharing.end(), "9"));
    EXPECT_EQ(idsWithI4(i4At9), sharing);
    EXPECT_EQ(idsWithI4(i4At9 + 2000), std::vector<std::string>{"9"});
    ASSERT_EQ(Api().exec(Compile(end)), 0);
  }
  // The rollback took both changes back; the commit wrote them once.
  EXPECT_EQ(i4Of(9), i4At9 + 2000);
  EXPECT_EQ(i4Of(20), i4At20 + 1000);
  enginetest::Pos pos;
  ASSERT_EQ(process_.Open(pos, Path("ranges.dat")), 0);
  for (int32_t id : {9, 20}) {
    std::string record, key(reinterpret_cast<const char*>(&id), 4);
    ASSERT_EQ(process_.Get(btrieve::ops::kGetEqual, pos, record, key, 0), 0) << id;
    int32_t i4;
    std::memcpy(&i4, record.data() + 4, 4);
    EXPECT_EQ(i4, (id == 9 ? i4At9 + 2000 : i4At20 + 1000)) << id;
  }
  // The other client's commit between two runs of the lookup: the second run reads it.
  for (int32_t written : {-7, 12345}) {
    const int32_t id = 20;
    std::string record, key(reinterpret_cast<const char*>(&id), 4);
    ASSERT_EQ(process_.Get(btrieve::ops::kGetEqual, pos, record, key, 0), 0);
    std::memcpy(record.data() + 4, &written, 4);
    ASSERT_EQ(process_.Call(btrieve::ops::kUpdate, pos, record, key, 0), 0);
    EXPECT_EQ(i4Of(id), written);
  }
  EXPECT_EQ(process_.Close(pos), 0);
}

// Every run of a statement opens its scans of a table and closes them; each scan reads
// into a block of its own: after another statement's scan of the table closed, when one
// statement scans the table twice, and while a third statement's scan stands open.
TEST_F(KEY_RANGE_SUITE, ScansOfOneTableKeepBlocksOfTheirOwnOverRuns) {
  auto i4 = [](int32_t id) {
    int32_t v;
    std::memcpy(&v, TableRow(id - 1).data() + 4, 4);
    return v;
  };
  const uint16_t all = Compile("SELECT ID FROM ranges");
  const uint16_t single = Compile("SELECT I4 FROM ranges WHERE ID = @id");
  const uint16_t pair = Compile("SELECT a.ID, b.ID, a.I4, b.I4 FROM ranges AS a, ranges AS b WHERE a.ID = @x AND b.ID = @y");
  ASSERT_EQ(Api().exec(all), 0);
  std::vector<Column> allColumns = Describe(all);
  std::vector<int64_t> seen;
  auto readAll = [&](uint16_t option, int32_t count) {
    std::vector<Column> kept = columns_;
    columns_ = allColumns;
    int16_t st;
    for (const Row& r : Fetch(all, option, count, st)) seen.push_back(r.Int(0));
    columns_ = kept;
    return st;
  };
  ASSERT_EQ(readAll(kFetchFirst, 1), 0);
  const int32_t pairs[][2] = {{3, 40}, {40, 3}, {7, 7}, {64, 1}, {12, 13}};
  for (const auto& p : pairs) {
    SCOPED_TRACE(testing::Message() << p[0] << ", " << p[1]);
    ASSERT_EQ(Subst(single, "id", std::to_string(p[1])), 0);
    ASSERT_EQ(Api().exec(single), 0);
    Describe(single);
    EXPECT_EQ(FetchOne(single, kFetchFirst).Int(0), i4(p[1]));
    ASSERT_EQ(Subst(single, "id", std::to_string(p[0])), 0);  // closes the scan of the run before
    ASSERT_EQ(Subst(pair, "x", std::to_string(p[0])), 0);
    ASSERT_EQ(Subst(pair, "y", std::to_string(p[1])), 0);
    ASSERT_EQ(Api().exec(pair), 0);
    Describe(pair);
    const Row row = FetchOne(pair, kFetchFirst);
    EXPECT_EQ(row.Int(0), p[0]);
    EXPECT_EQ(row.Int(1), p[1]);
    EXPECT_EQ(row.Int(2), i4(p[0]));
    EXPECT_EQ(row.Int(3), i4(p[1]));
    ASSERT_EQ(readAll(kFetchNext, 1), 0);
  }
  EXPECT_EQ(readAll(kFetchNext, kRows), kFewerRows);
  std::sort(seen.begin(), seen.end());  // no ORDER BY: every row once, in any order
  std::vector<int64_t> expected(kRows);
  for (int r = 0; r < kRows; ++r) expected[r] = r + 1;
  EXPECT_EQ(seen, expected);
}

// An UPDATE that moves the key value it walks to a place further along the same walk
// changes each row once.
TEST_F(KEY_RANGE_SUITE, UpdateMovingTheWalkedKeyChangesEachRowOnce) {
  struct Case {
    const char* column;
    const char* change;
    const char* where;
    int64_t step;
  } cases[] = {
      {"I4", "I4 = I4 + 5", "I4 BETWEEN -20 AND 20", 5},
      {"I2D", "I2D = I2D - 3", "I2D > -30 AND I2D < 30", -3},  // descending: the walk goes down
      {"H4", "H4 = H4 - 1", "G2 = 1 AND H4 >= -6", -1},       // the second segment, descending
      {"ID", "ID = ID + 1000", "ID > 0", 1000},               // unique; the ids change last
  };
  for (const Case& c : cases) {
    const std::string order = " FROM ranges ORDER BY +ID";
    const std::vector<std::string> before = Rows(std::string("SELECT ") + c.column + order, 0);
    const std::vector<std::string> ids = Rows("SELECT ID" + order, 0);
    const std::vector<std::string> picked = Ids(c.where, "scanned");
    ASSERT_GT(picked.size(), 1u) << c.where;
    const std::string update = std::string("UPDATE ranges SET ") + c.change + " WHERE " + c.where;
    EXPECT_TRUE(WalksAKey(PlanOf(update))) << update << ": " << PlanOf(update);
    ASSERT_EQ(Api().exec(Compile(update)), 0) << update;
    const std::vector<std::string> after = Rows(std::string("SELECT ") + c.column + order, 0);
    ASSERT_EQ(after.size(), before.size());
    CopyRows();
    for (size_t i = 0; i < before.size(); ++i) {
      const bool chosen = std::find(picked.begin(), picked.end(), ids[i]) != picked.end();
      EXPECT_EQ(std::stoll(after[i]), std::stoll(before[i]) + (chosen ? c.step : 0)) << update << ", id " << ids[i];
    }
  }
}


// A position given as a value that is no whole number finds no record, and each record
// comes once: the rows equal those SQLite's own rowid finds in a table whose rowids are the
// records' positions.
TEST_F(KEY_RANGE_SUITE, PositionsFindOnlyTheRecordAWholeValueNames) {
  for (const char* step : {"DROP TABLE IF EXISTS temp.positioned", "CREATE TEMP TABLE positioned(ID INTEGER)",
                           "INSERT INTO temp.positioned(rowid, ID) SELECT rowid, ID FROM ranges"})
    ASSERT_EQ(Api().exec(Compile(step)), 0) << step;
  auto both = [&](const std::string& where) {
    // Ids() sorts and keeps duplicates: a record found twice shows twice.
    EXPECT_EQ(Ids(where), Ids(where, "positioned")) << where;
  };
  const char* const wheres[] = {
      "rowid = 1.5",       "rowid = '2x'",     "rowid IN (1.5, '1')", "rowid = 2",          "rowid = 2.0",
      "rowid = '2'",       "rowid = ' 3 '",    "rowid = '3.0'",       "rowid = '3e0'",      "rowid = x'03'",
      "rowid = -1",        "rowid = 0",        "rowid = 4294967297",  "rowid = NULL",       "rowid = '1e100'",
      "rowid IN (1, '1', 1.0, 2.5)",           "rowid = 9223372036854775807",               "rowid = 1e300",
      "rowid = 4.000000000000001",             "rowid IN (SELECT rowid FROM ranges WHERE ID < 4)",
  };
  for (const char* where : wheres) both(where);
  EXPECT_EQ(Ids("rowid = 2"), std::vector<std::string>{"2"});
  // Deletes and updates by such a position change what SQLite's would, and nothing more.
  for (const char* where : {"rowid = 1.5", "rowid = '2x'", "rowid = 3.25", "rowid = '4'"}) {
    for (const char* table : {"ranges", "temp.positioned"}) {
      const std::string change = std::string("DELETE FROM ") + table + " WHERE " + where;
      ASSERT_EQ(Api().exec(Compile(change)), 0) << change;
    }
    both("1 = 1");
  }
  EXPECT_EQ(Ids("ID < 6"), (std::vector<std::string>{"1", "2", "3", "5"}));
}

// A key that holds one field in more than one segment: "=" on that field walks the key and
// finds what the same comparison finds in a copy of the rows, as does every other
// comparison.
TEST_F(KEY_RANGE_SUITE, AKeyHoldingAFieldTwiceServesEqualComparisons) {
  using btrieve::kKeyDescending;
  using btrieve::kKeyDuplicates;
  constexpr int kTwiceRows = 40;
  std::vector<std::string> records;
  for (int r = 0; r < kTwiceRows; ++r) {
    std::string rec(14, '\0');
    Put<int32_t>(rec, 0, r % 7 - 3);
    Put<int16_t>(rec, 4, static_cast<int16_t>(r % 3));
    Put<int32_t>(rec, 6, r * 5 - 40);
    Put<int32_t>(rec, 10, r);
    records.push_back(rec);
  }
  AddTable(11, "twice", "twice.dat",
           CreateRecord(14, {{Seg{1, 4, kKeyDuplicates, kInteger}, Seg{1, 4, kKeyDuplicates | kKeyDescending, kInteger}},
                             {Seg{5, 2, kKeyDuplicates, kInteger}, Seg{1, 4, kKeyDuplicates, kInteger},
                              Seg{5, 2, kKeyDuplicates | kKeyDescending, kInteger}},
                             {Seg{7, 4, 0, kInteger}, Seg{7, 4, 0, kInteger}}}),
           {{"F", kInteger, 0, 4}, {"G", kInteger, 4, 2}, {"U", kInteger, 6, 4}, {"V", kInteger, 10, 4}}, records);
  ASSERT_EQ(Api().logout(), 0);  // the table came after the login
  ASSERT_EQ(Login(), 0);
  for (const char* step : {"DROP TABLE IF EXISTS temp.twicecopy", "CREATE TEMP TABLE twicecopy AS SELECT * FROM twice"})
    ASSERT_EQ(Api().exec(Compile(step)), 0) << step;
  auto ids = [&](const std::string& where, const std::string& table) {
    std::vector<std::string> v = Rows("SELECT V FROM " + table + " WHERE " + where, 0);
    std::sort(v.begin(), v.end());
    return v;
  };
  struct Case {
    const char* where;
    bool walks;
  } cases[] = {
      {"F = 2", true},          {"F = -3", true},        {"F = 2.0", true},        {"F = 2.5", true},
      {"F = '2'", true},        {"F = 9", true},         {"F IN (1, -1)", true},   {"F = 2 AND F > 0", true},
      {"G = 1 AND F = 0", true}, {"G = 2", true},        {"G = 1 AND F > 0", true}, {"U = 15", true},
      {"U = 15.0", true},       {"U = '-40'", true},     {"U = 16", true},         {"U = 15 AND V = 11", true},
      {"F > 1", true},          {"F BETWEEN -1 AND 1", true}, {"U < 0", true},     {"V = 3", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ids(c.where, "twice"), ids(c.where, "twicecopy")) << c.where;
    EXPECT_EQ(WalksAKey(PlanOf(std::string("SELECT V FROM twice WHERE ") + c.where)), c.walks) << c.where;
  }
  EXPECT_EQ(ids("U = 15", "twice"), std::vector<std::string>{"11"});
  EXPECT_EQ(ids("F = 2", "twice").size(), 5u);
  // A change found along such a key changes the rows the comparison picks.
  ASSERT_EQ(Api().exec(Compile("UPDATE twice SET V = V + 100 WHERE F = 2")), 0);
  ASSERT_EQ(Api().exec(Compile("UPDATE temp.twicecopy SET V = V + 100 WHERE F = 2")), 0);
  EXPECT_EQ(ids("1 = 1", "twice"), ids("1 = 1", "twicecopy"));
}

// Another client drops keys of a table and makes new ones while this session holds
// statements compiled over the old keys, and one in the middle of its walk. Every statement
// walks the key it planned for, under the number the file gives it now, or fails with a
// status and changes nothing; statements compiled again find every row.
TEST_F(KEY_RANGE_SUITE, StatementsFollowKeysAnotherClientDropsAndMakes) {
  using btrieve::kKeyDuplicates;
  constexpr int kKeyedRows = 30;
  std::vector<std::string> records;
  for (int r = 1; r <= kKeyedRows; ++r) {
    std::string rec(24, '\0');
    Put<int32_t>(rec, 0, r);                          // ID
    Put<int32_t>(rec, 4, r % 4);                      // C1
    Put<double>(rec, 8, (r % 10) * 25.0 - 40.0);      // F8
    Put<int32_t>(rec, 16, r * 10);                    // V
    Put<int32_t>(rec, 20, kKeyedRows + 1 - r);        // W: a record's W is another's ID
    records.push_back(rec);
  }
  // Key 0 over C1, key 1 over ID (unique), key 2 over F8.
  AddTable(12, "rekeyed", "rekeyed.dat",
           CreateRecord(24, {{Seg{5, 4, kKeyDuplicates, kInteger}},
                             {Seg{1, 4, 0, kInteger}},
                             {Seg{9, 8, kKeyDuplicates, kFloat}}}),
           {{"ID", kInteger, 0, 4}, {"C1", kInteger, 4, 4}, {"F8", kFloat, 8, 8}, {"V", kInteger, 16, 4},
            {"W", kInteger, 20, 4}},
           records);
  ASSERT_EQ(Api().logout(), 0);
  ASSERT_EQ(Login(), 0);
  const std::string file = Path("rekeyed.dat");
  // The rows as the file holds them, read with the record engine: ID and V.
  auto stored = [&] { return StoredIdsAndValues(file); };
  auto changeKeys = [&](int8_t drop, const std::string& made, int8_t number) { ChangeKeys(file, drop, made, number); };
  auto copy = [&] {
    for (const char* step : {"DROP TABLE IF EXISTS temp.rekeyedcopy", "CREATE TEMP TABLE rekeyedcopy AS SELECT * FROM rekeyed"})
      ASSERT_EQ(Api().exec(Compile(step)), 0) << step;
  };
  const char* const wheres[] = {"F8 BETWEEN 0 AND 100", "ID = 1", "ID = 7", "ID > 25", "C1 = 2", "F8 = 35",
                                "W = 3", "W > 27", "ID = 5 AND W = 26", "V = 60", "V < 0"};
  auto ids = [&](const std::string& where, const std::string& table) {
    std::vector<std::string> v = Rows("SELECT ID FROM " + table + " WHERE " + where, 0);
    std::sort(v.begin(), v.end(), [](const std::string& a, const std::string& b) { return std::stoll(a) < std::stoll(b); });
    return v;
  };
  // Statements compiled now, over the keys as they stand, run again after each change.
  std::vector<uint16_t> kept;
  for (const char* where : wheres) {
    kept.push_back(Compile(std::string("SELECT ID FROM rekeyed WHERE ") + where));
    EXPECT_EQ(Api().exec(kept.back()), 0) << where;
  }
  const uint16_t negate = Compile("UPDATE rekeyed SET V = -V WHERE ID = @id");
  ASSERT_EQ(Subst(negate, "id", "2"), 0);
  ASSERT_EQ(Api().exec(negate), 0);
  auto expected = stored();
  ASSERT_EQ(expected[1], (std::pair<int32_t, int32_t>{2, -20}));
  // A walk stands after its first row while the keys change.
  const uint16_t walking = Compile("SELECT ID FROM rekeyed WHERE F8 > -100");
  ASSERT_EQ(Api().exec(walking), 0);
  Describe(walking);
  std::vector<std::string> walked{std::to_string(FetchOne(walking, kFetchFirst).Int(0))};

  // Runs the UPDATE by ID, which changes the row it names or (`gone`: ID's key was dropped)
  // nothing, then every kept statement and its text compiled again: each finds the rows
  // the copy holds, or (a kept one whose key was dropped, in `dropped`) fails.
  auto check = [&](const std::string& stage, const std::set<std::string>& dropped, int32_t id) {
    const bool gone = dropped.count("ID = 1") != 0;
    SCOPED_TRACE(stage);
    ASSERT_EQ(Subst(negate, "id", std::to_string(id)), 0);
    const int16_t st = Api().exec(negate);
    const auto before = expected;
    for (auto& row : expected)
      if (row.first == id && st == 0) row.second = -row.second;
    EXPECT_EQ(stored(), expected) << "UPDATE of " << id << ": " << st;
    EXPECT_TRUE(st == 0 || gone) << st;
    if (st) {  // compiled again, it changes the row
      const uint16_t again = Compile("UPDATE rekeyed SET V = -V WHERE ID = " + std::to_string(id));
      ASSERT_EQ(Api().exec(again), 0);
      for (auto& row : expected)
        if (row.first == id) row.second = -row.second;
      EXPECT_EQ(stored(), expected);
    }
    copy();
    for (size_t i = 0; i < kept.size(); ++i) {
      const std::string want = testing::PrintToString(ids(wheres[i], "rekeyedcopy"));
      const bool keptMayFail = dropped.count(wheres[i]) != 0;
      const int16_t run = Api().exec(kept[i]);
      if (run == 0) {
        Describe(kept[i]);
        std::vector<std::string> got;
        int16_t fetched;
        for (auto rows = Fetch(kept[i], kFetchFirst, 1, fetched); fetched == 0; rows = Fetch(kept[i], kFetchNext, 1, fetched))
          for (const Row& r : rows) got.push_back(std::to_string(r.Int(0)));
        EXPECT_TRUE(fetched == kEndOfRows || (keptMayFail && fetched != 0)) << wheres[i] << ": " << fetched;
        std::sort(got.begin(), got.end(), [](const std::string& a, const std::string& b) { return std::stoll(a) < std::stoll(b); });
        if (fetched == kEndOfRows) {
          EXPECT_EQ(testing::PrintToString(got), want) << wheres[i];
        }
      } else {
        EXPECT_TRUE(keptMayFail) << wheres[i] << ": " << run;
      }
      EXPECT_EQ(testing::PrintToString(ids(wheres[i], "rekeyed")), want) << wheres[i];
    }
  };

  // The key below ID goes: ID is key 0 now, F8 key 1.
  changeKeys(0, "", 0);
  check("C1's key dropped", {}, 1);
  // Another statement found the keys changed; the walk goes on along F8's key.
  for (int16_t st; ; ) {
    const std::vector<Row> rows = Fetch(walking, kFetchNext, 1, st);
    for (const Row& r : rows) walked.push_back(std::to_string(r.Int(0)));
    if (st) {
      EXPECT_EQ(st, kEndOfRows);
      break;
    }
  }
  std::sort(walked.begin(), walked.end(), [](const std::string& a, const std::string& b) { return std::stoll(a) < std::stoll(b); });
  EXPECT_EQ(walked, ids("F8 > -100", "rekeyedcopy"));
  EXPECT_EQ(walked.size(), size_t{kKeyedRows});

  // F8's key (1) dropped and key 1 made again over W: as many keys as before.
  changeKeys(1, CreateRecord(24, {{Seg{21, 4, kKeyDuplicates, kInteger}}}).substr(16), 1);
  check("F8's key replaced by W's under its number", {"F8 BETWEEN 0 AND 100", "F8 = 35"}, 3);
  // ID's key (0) dropped and a unique key over V made (keys are made last): as many keys
  // as before, W's under ID's number. The UPDATE by ID compiled over ID's key must not
  // change the row whose W is the ID sought.
  changeKeys(0, CreateRecord(24, {{Seg{17, 4, btrieve::kKeyModifiable, kInteger}}}).substr(16), 1);
  check("ID's key replaced by a unique key over V", {"ID = 1", "ID = 7", "ID > 25", "ID = 5 AND W = 26"}, 4);
  EXPECT_TRUE(WalksAKey(PlanOf("SELECT ID FROM rekeyed WHERE W = 3")));
  EXPECT_TRUE(WalksAKey(PlanOf("SELECT ID FROM rekeyed WHERE V = 60")));
  EXPECT_FALSE(WalksAKey(PlanOf("SELECT ID FROM rekeyed WHERE ID = 3")));
}

// Another client drops and makes keys of a table, and inserts records, between the compile
// and the run of a statement, or while the statement stands in the middle of its walk, and
// no other statement of the session reads the table's keys in between: the session learns
// of it only from its own reads. Each statement returns what SQLite returns over the same
// rows, or fails with status 504 and changes nothing. A walk whose key the file still has
// goes on along it where the engine's batch read lets a walk go on from a record.
TEST_F(KEY_RANGE_SUITE, StatementsFollowKeysChangedUnseenByTheSession) {
#ifdef KEY_RANGE_WITHOUT_KEY_LAYOUT
  GTEST_SKIP() << "without the engine's key layout version a session reads a table's keys once a scan, "
                  "and a lookup by a unique key judges by the record it found";
#endif
  using btrieve::kKeyDuplicates;
#ifdef KEY_RANGE_SINGLE_READS
  constexpr bool kWalksGoOnFromARecord = false;
#else
  constexpr bool kWalksGoOnFromARecord = true;
#endif
  constexpr int kKeyedRows = 30;
  constexpr uint16_t kRecordLength = 24;
  // ID, C1, F8, V, W; W holds the ID.
  auto record = [](int32_t id, int32_t w) {
    std::string rec(kRecordLength, '\0');
    Put<int32_t>(rec, 0, id);
    Put<int32_t>(rec, 4, id % 4);
    Put<double>(rec, 8, (id % 10) * 25.0 - 40.0);
    Put<int32_t>(rec, 16, id * 10);
    Put<int32_t>(rec, 20, w);
    return rec;
  };
  const Seg c1{5, 4, kKeyDuplicates, kInteger}, id{1, 4, 0, kInteger}, w{21, 4, kKeyDuplicates, kInteger},
      f8{9, 8, kKeyDuplicates, kFloat}, v{17, 4, kKeyDuplicates, kInteger};
  struct Case {
    const char* statement;  // over table "keyed"
    bool midWalk;           // the change comes after the statement's first row
    int8_t dropped;         // the key dropped, of C1 (0), ID (1, unique), W (2) and F8 (3)
    bool makeV;             // then a key over V is made, last
    std::vector<int32_t> inserted;  // then records of these IDs are inserted
    bool keyKept;           // the statement's key is still there, under another number
  } cases[] = {
      // ID's number names W's key, which finds ID 7's record by its W; the other records
      // holding ID 7 are found by no key.
      {"SELECT ID FROM keyed WHERE ID = 7", false, 1, false, {7, 7}, false},
      {"UPDATE keyed SET V = -V WHERE ID = 7", false, 1, false, {7, 7}, false},
      // F8's number names V's key.
      {"SELECT ID FROM keyed WHERE F8 > -100", true, 0, true, {}, true},
      // F8's key dropped, its number given to V's.
      {"SELECT ID FROM keyed WHERE F8 > -100", true, 3, true, {}, false},
      // W's number names F8's key.
      {"SELECT ID FROM keyed WHERE W BETWEEN 5 AND 25", true, 1, false, {}, true},
  };
  std::vector<std::string> records;
  for (int r = 1; r <= kKeyedRows; ++r) records.push_back(record(r, r));
  for (size_t i = 0; i < std::size(cases); ++i)
    AddTable(static_cast<int16_t>(20 + i), "keyed" + std::to_string(i), "keyed" + std::to_string(i) + ".dat",
             CreateRecord(kRecordLength, {{c1}, {id}, {w}, {f8}}),
             {{"ID", kInteger, 0, 4}, {"C1", kInteger, 4, 4}, {"F8", kFloat, 8, 8}, {"V", kInteger, 16, 4},
              {"W", kInteger, 20, 4}},
             records);
  ASSERT_EQ(Api().logout(), 0);
  ASSERT_EQ(Login(), 0);

  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const std::string table = "keyed" + std::to_string(i), file = Path(table + ".dat");
    std::string statement = c.statement;
    statement.replace(statement.find("keyed"), 5, table);
    SCOPED_TRACE(statement);
    const bool select = statement.rfind("SELECT", 0) == 0;
    const std::string where = statement.substr(statement.find("WHERE ") + 6);
    ASSERT_TRUE(WalksAKey(PlanOf("SELECT ID FROM " + table + " WHERE " + where)));
    auto stored = [&] { return StoredIdsAndValues(file); };
    auto change = [&] {
      ChangeKeys(file, c.dropped, c.makeV ? CreateRecord(kRecordLength, {{v}}).substr(16) : "", 3);
      if (HasFatalFailure()) return;
      enginetest::Pos pos;
      ASSERT_EQ(process_.Open(pos, file), 0);
      for (size_t n = 0; n < c.inserted.size(); ++n)
        ASSERT_EQ(process_.Insert(pos, record(c.inserted[n], 100 * static_cast<int32_t>(n + 1) + c.inserted[n])), 0);
      EXPECT_EQ(process_.Close(pos), 0);
    };

    const uint16_t cursor = Compile(statement);
    std::vector<std::string> got;
    if (c.midWalk) {
      ASSERT_EQ(Api().exec(cursor), 0);
      Describe(cursor);
      got.push_back(std::to_string(FetchOne(cursor, kFetchFirst).Int(0)));
    }
    ASSERT_NO_FATAL_FAILURE(change());
    auto expected = stored();
    int16_t st = c.midWalk ? 0 : Api().exec(cursor);
    if (select && st == 0) {
      if (!c.midWalk) Describe(cursor);
      int16_t fetched;
      for (auto rows = Fetch(cursor, c.midWalk ? kFetchNext : kFetchFirst, 1, fetched); fetched == 0;
           rows = Fetch(cursor, kFetchNext, 1, fetched))
        for (const Row& r : rows) got.push_back(std::to_string(r.Int(0)));
      st = fetched == kEndOfRows ? 0 : fetched;
    }
    EXPECT_TRUE(st == 0 || st == kStatementFailed) << st;
    if (c.keyKept && kWalksGoOnFromARecord) {
      EXPECT_EQ(st, 0);
    }
    // An UPDATE changes every row it names, or none.
    const std::string updateAgain = "UPDATE " + table + " SET V = -V WHERE " + where;
    auto negate = [&] {
      for (auto& row : expected)
        if (row.first == std::stoi(where.substr(where.find("= ") + 2))) row.second = -row.second;
    };
    if (!select) {
      if (st == 0) negate();
      EXPECT_EQ(stored(), expected) << "status " << st;
      if (st) {  // compiled again, it changes them
        ASSERT_EQ(Api().exec(Compile(updateAgain)), 0);
        negate();
        EXPECT_EQ(stored(), expected);
      }
      continue;
    }
    EXPECT_EQ(stored(), expected);
    // What SQLite picks from a copy of the rows the file holds now.
    for (const std::string& step :
         {std::string("DROP TABLE IF EXISTS temp.keyedcopy"), "CREATE TEMP TABLE keyedcopy AS SELECT * FROM " + table})
      ASSERT_EQ(Api().exec(Compile(step)), 0) << step;
    const std::vector<std::string> want = Ids(where, "keyedcopy");
    EXPECT_GT(want.size(), 1u);
    if (st == 0) {
      std::sort(got.begin(), got.end(), [](const std::string& a, const std::string& b) { return std::stoll(a) < std::stoll(b); });
      EXPECT_EQ(got, want);
    }
    // Compiled again, the statement finds them over the keys as they are.
    EXPECT_EQ(Ids(where, table), want);
  }
}

// Another client drops a key of two segments ahead of a key with a collating sequence:
// the file's Stat is shorter, and what stood in the dropped segments' places is now the
// collating sequence. A statement walking the collated key follows it to its new number.
TEST_F(KEY_RANGE_SUITE, AKeyDroppedAheadOfACollatedKeyLeavesThatKeyAsItWas) {
  using btrieve::kKeyDuplicates;
  std::vector<std::string> records;
  for (int r = 1; r <= 20; ++r) {
    std::string rec(24, '\0');
    Put<int32_t>(rec, 0, r);      // ID
    Put<int32_t>(rec, 4, r % 5);  // C1
    rec.replace(8, 8, std::string(r % 2 ? "abc" : "ABD") + std::string(5, ' '));  // S
    Put<int32_t>(rec, 16, r * 10);  // V
    records.push_back(rec);
  }
  Seg text{9, 8, kKeyDuplicates | btrieve::kKeyAltCollation, kString};
  text.collation = 0;
  // Key 0 over ID and V, key 1 over C1 and S, S collated upper-case.
  AddTable(13, "collated", "collated.dat",
           CreateRecord(24, {{Seg{1, 4, 0, kInteger}, Seg{17, 4, 0, kInteger}}, {Seg{5, 4, kKeyDuplicates, kInteger}, text}},
                        0, {btrtools::Collation("UPPER", [](uint8_t b) -> uint8_t { return std::toupper(b); })}),
           {{"ID", kInteger, 0, 4}, {"C1", kInteger, 4, 4}, {"S", kString, 8, 8}, {"V", kInteger, 16, 4}}, records);
  ASSERT_EQ(Api().logout(), 0);
  ASSERT_EQ(Login(), 0);
  const char* const where = "C1 = 2";
  ASSERT_TRUE(WalksAKey(PlanOf(std::string("SELECT ID FROM collated WHERE ") + where)));
  const uint16_t kept = Compile(std::string("SELECT ID FROM collated WHERE ") + where);
  ASSERT_EQ(Api().exec(kept), 0);
  const std::vector<std::string> before = Ids(where, "collated");
  ASSERT_EQ(before, (std::vector<std::string>{"2", "7", "12", "17"}));
  ChangeKeys(Path("collated.dat"), 0, "", 0);
  EXPECT_EQ(Api().exec(kept), 0);
  Describe(kept);
  std::vector<std::string> after;
  for (int16_t st = 0; st == 0;) {
    const std::vector<Row> rows = Fetch(kept, after.empty() ? kFetchFirst : kFetchNext, 1, st);
    if (st == 0 && rows.size() == 1) after.push_back(std::to_string(rows[0].Int(0)));
  }
  std::sort(after.begin(), after.end(), [](const std::string& a, const std::string& b) { return std::stoll(a) < std::stoll(b); });
  EXPECT_EQ(after, before);
  EXPECT_EQ(Ids(where, "collated"), before);
}

}  // namespace
}  // namespace sqltest
