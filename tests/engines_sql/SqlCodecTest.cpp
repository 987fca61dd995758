// Field types the main fixture lacks, read as SQL values and written back: a value read
// and written again gives the image it came from.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "formats/Unaligned.h"
#include "tests/engines_sql/SqlFixture.h"

namespace sqltest {
namespace {

using namespace sqlengine;
using enginetest::CreateRecord;
using enginetest::Seg;

constexpr size_t kLength = 52;

std::string KindsRecord() {
  std::string rec(kLength, '\0');
  const char bfloat4[] = {0, 0, 0x40, char(0x81)};                  // 1.5
  const char bfloat8[] = {0, 0, 0, 0, 0, 0, char(0x80), char(0x82)};  // -2.0
  const int64_t currency = 12345678;                                 // 1234.5678
  const uint64_t stamp = 638452308304000000ull;                      // 2024-03-05 10:20:30.400
  const uint16_t unsignedValue = 65000;
  std::memcpy(rec.data() + 0, bfloat4, 4);
  std::memcpy(rec.data() + 4, bfloat8, 8);
  std::memcpy(rec.data() + 12, &currency, 8);
  std::memcpy(rec.data() + 20, &stamp, 8);
  std::memcpy(rec.data() + 28, "\x05hello", 6);
  std::memcpy(rec.data() + 38, &unsignedValue, 2);
  rec[40] = 0x29;  // bits 0, 3 and 5
  std::memcpy(rec.data() + 41, "01234-", 6);
  std::memcpy(rec.data() + 47, Packed("12345", 4).data(), 4);
  rec[51] = char(0xFF);
  return rec;
}

class SqlCodecTest : public SqlTest {
 protected:
  void SetUp() override {
    SqlTest::SetUp();
    AddTable(7, "kinds", "kinds.dat", CreateRecord(kLength, {{Seg{39, 2, 0x1, 14}}}),
             {{"B4", 9, 0, 4}, {"B8", 9, 4, 8}, {"CUR", 19, 12, 8}, {"TS", 20, 20, 8}, {"LS", 10, 28, 10},
              {"U2", 14, 38, 2}, {"F0", 16, 40, 1, 0}, {"F3", 16, 40, 1, 3}, {"NS", 17, 41, 6, 2},
              {"MON", 6, 47, 4, 2}, {"I1", 1, 51, 1}},
             {KindsRecord()});
    ASSERT_EQ(Login(), 0);
  }
  void Run(const std::string& text, int16_t expect = 0) {
    const uint16_t cursor = Compile(text);
    EXPECT_EQ(Api().exec(cursor), expect) << text;
  }
};

TEST_F(SqlCodecTest, ValuesReadAsTheirTypesSay) {
  EXPECT_EQ(Query("SELECT U2 FROM kinds WHERE B4 = 1.5 AND B8 = -2 AND CUR = 1234.5678 "
                  "AND TS = '2024-03-05 10:20:30.400' AND LS = 'hello' AND U2 = 65000 AND F0 = 1 AND F3 = 1 "
                  "AND NS = -12.34 AND MON = 123.45 AND I1 = -1")
                .size(),
            1u);
  EXPECT_EQ(Query("SELECT U2 FROM kinds WHERE F0 = 0 OR typeof(TS) <> 'text' OR typeof(NS) <> 'real'").size(), 0u);
}

TEST_F(SqlCodecTest, RowsCarryTheFieldImages) {
  const auto rows = Query("SELECT * FROM kinds");
  ASSERT_EQ(rows.size(), 1u);
  const std::string rec = KindsRecord();
  const size_t offsets[] = {0, 4, 12, 20, 28, 38, 40, 40, 41, 47, 51};
  for (size_t i = 0; i < columns_.size(); ++i) {
    const std::string expected = rec.substr(offsets[i], columns_[i].length);
    if (columns_[i].type == 16) {  // a bit column holds its own bit only
      const uint8_t bit = static_cast<uint8_t>(1u << columns_[i].decimals);
      EXPECT_EQ(static_cast<uint8_t>(rows[0].Image(i)[0]), static_cast<uint8_t>(expected[0]) & bit) << i;
    } else {
      EXPECT_EQ(rows[0].Image(i), expected) << columns_[i].name;
    }
  }
}

TEST_F(SqlCodecTest, WritingValuesBackKeepsTheRecord) {
  Run("UPDATE kinds SET B4 = B4, B8 = B8, CUR = CUR, TS = TS, LS = LS, U2 = U2, F0 = F0, F3 = F3, NS = NS, "
      "MON = MON, I1 = I1");
  EXPECT_EQ(Records("kinds.dat").at(0), KindsRecord());
  Run("UPDATE kinds SET F0 = 0, NS = 5.5, LS = 'bye', TS = '2000-01-01 00:00:00.000'");
  const std::string rec = Records("kinds.dat").at(0);
  EXPECT_EQ(rec[40], 0x28);  // bit 0 cleared, bits 3 and 5 kept
  EXPECT_EQ(rec.substr(41, 6), "00550+");
  EXPECT_EQ(rec.substr(28, 4), "\x03" "bye");
  EXPECT_EQ(Query("SELECT TS FROM kinds WHERE TS = '2000-01-01 00:00:00.000'").size(), 1u);
  // Values that do not fit their field are refused.
  for (const char* set : {"U2 = -1", "U2 = 65536", "I1 = 128", "LS = 'much too long'", "NS = 123456",
                          "TS = 'not a time'", "MON = 'abc'"})
    Run(std::string("UPDATE kinds SET ") + set, kBadValue);
  EXPECT_EQ(Records("kinds.dat").at(0), rec);
}

TEST_F(SqlCodecTest, LookupsAlongTheSegmentsOfAKeyFindEveryRow) {
  // Key 0 is A then B; key 1 is B alone, after the two segments of key 0.
  auto pair = [](int32_t a, int32_t b) {
    std::string rec(8, '\0');
    std::memcpy(rec.data(), &a, 4);
    std::memcpy(rec.data() + 4, &b, 4);
    return rec;
  };
  AddTable(8, "pairs", "pairs.dat",
           CreateRecord(8, {{Seg{1, 4, 0, 1}, Seg{5, 4, 0, 1}}, {Seg{5, 4, 0x1, 1}}}),
           {{"A", 1, 0, 4}, {"B", 1, 4, 4}}, {pair(1, 10), pair(1, 20), pair(2, 10)});
  ASSERT_EQ(Api().logout(), 0);  // the table came after the login
  ASSERT_EQ(Login(), 0);
  struct Case {
    const char* where;
    size_t rows;
  } cases[] = {{"A = 1", 2}, {"A = 2", 1}, {"B = 10", 2}, {"B = 20", 1}, {"B = 30", 0}};
  for (const Case& c : cases)
    EXPECT_EQ(Query(std::string("SELECT A FROM pairs WHERE ") + c.where).size(), c.rows) << c.where;
}

TEST_F(SqlCodecTest, WholeNumbersAndFloatsReadAtEveryWidth) {
  // A variable-length file: ID, I1, I2 and I4 are the fixed part, the others follow, and a record cut
  // short inside them reads its missing bytes as zero.
  constexpr size_t kWhole = 29;
  auto numbers = [](int16_t id, int8_t i1, int16_t i2, int32_t i4, int64_t i8, float f4, double f8) {
    std::string rec(kWhole, '\0');
    std::memcpy(rec.data(), &id, 2);
    std::memcpy(rec.data() + 2, &i1, 1);
    std::memcpy(rec.data() + 3, &i2, 2);
    std::memcpy(rec.data() + 5, &i4, 4);
    std::memcpy(rec.data() + 9, &i8, 8);
    std::memcpy(rec.data() + 17, &f4, 4);
    std::memcpy(rec.data() + 21, &f8, 8);
    return rec;
  };
  std::string shortRecord = numbers(3, -7, -2, -3, -4, -1.5f, -2.25);
  shortRecord.resize(11);  // I8 holds its low two bytes only; F4 and F8 are missing
  AddTable(9, "nums", "nums.dat", CreateRecord(9, {{Seg{1, 2, 0, 1}}}, btrieve::kFileVariableLength),
           {{"ID", 1, 0, 2}, {"I1", 1, 2, 1}, {"I2", 1, 3, 2}, {"I4", 1, 5, 4}, {"I8", 1, 9, 8},
            {"F4", 2, 17, 4}, {"F8", 2, 21, 8}},
           {numbers(1, -1, -300, -70000, -5000000000000, -1.5f, -2.25),
            numbers(2, 100, 300, 70000, 5000000000000, 0.5f, 1e300), shortRecord});
  ASSERT_EQ(Api().logout(), 0);  // the table came after the login
  ASSERT_EQ(Login(), 0);
  // Tested by the scan's filter inside the engine as well as by SQLite: a value read wrong
  // there drops the row.
  struct Case {
    const char* where;
    int64_t id;
  } cases[] = {{"I1 = -1 AND I2 = -300 AND I4 = -70000 AND I8 = -5000000000000 AND F4 = -1.5 AND F8 = -2.25", 1},
               {"I1 = 100 AND I2 = 300 AND I4 = 70000 AND I8 = 5000000000000 AND F4 = 0.5 AND F8 = 1e300", 2},
               {"I1 = -7 AND I2 = -2 AND I4 = -3 AND I8 = 65532 AND F4 = 0 AND F8 = 0", 3}};
  for (const Case& c : cases) {
    const auto rows = Query(std::string("SELECT ID FROM nums WHERE ") + c.where);
    ASSERT_EQ(rows.size(), 1u) << c.where;
    EXPECT_EQ(rows[0].Int(0), c.id) << c.where;
  }
  // The columns' own values, handed out as computed ones.
  const auto rows = Query("SELECT I1 + I2 + I4 + I8, F4 + F8 FROM nums ORDER BY ID");
  ASSERT_EQ(rows.size(), 3u);
  const int64_t wholes[] = {-1 - 300 - 70000 - 5000000000000, 100 + 300 + 70000 + 5000000000000, -7 - 2 - 3 + 65532};
  const double reals[] = {-3.75, 1e300, 0};
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].Int(0), wholes[i]) << i;
    double real;
    const std::string image = rows[i].Image(1);
    ASSERT_EQ(image.size(), 8u);
    std::memcpy(&real, image.data(), 8);
    EXPECT_EQ(real, reals[i]) << i;
  }
}


// Unsigned fields of every width from 1 to 8 bytes, each at its largest value, with its top
// bit set, and small. ID is a 2-byte integer key.
constexpr size_t kWidesLength = 38;
constexpr size_t kWideOffsets[] = {2, 3, 5, 8, 12, 17, 23, 30};  // of U1 ... U8

std::string WideRecord(int16_t id, int kind) {
  std::string rec(kWidesLength, '\0');
  std::memcpy(rec.data(), &id, 2);
  for (size_t n = 1; n <= 8; ++n) {
    const uint64_t top = uint64_t{1} << (8 * n - 1);
    const uint64_t value = kind == 0 ? top | (top - 1) : kind == 1 ? top : n;
    unaligned::StoreLittle(reinterpret_cast<uint8_t*>(rec.data()) + kWideOffsets[n - 1], n, value);
  }
  return rec;
}

class SqlUnsignedTest : public SqlCodecTest {
 protected:
  void SetUp() override {
    SqlCodecTest::SetUp();
    AddTable(10, "wides", "wides.dat", CreateRecord(kWidesLength, {{Seg{1, 2, 0, 1}}}),
             {{"ID", 1, 0, 2}, {"U1", 14, 2, 1}, {"U2", 14, 3, 2}, {"U3", 14, 5, 3}, {"U4", 14, 8, 4},
              {"U5", 14, 12, 5}, {"U6", 14, 17, 6}, {"U7", 14, 23, 7}, {"U8", 14, 30, 8}},
             {WideRecord(1, 0), WideRecord(2, 1), WideRecord(3, 2)});
    ASSERT_EQ(Api().logout(), 0);  // the table came after the login
    ASSERT_EQ(Login(), 0);
  }
  // The stored image of field Un of record `rec`.
  static std::string Stored(const std::string& rec, size_t n) { return rec.substr(kWideOffsets[n - 1], n); }
};

TEST_F(SqlUnsignedTest, FetchedRowsCarryEveryStoredValue) {
  const auto records = Records("wides.dat");
  ASSERT_EQ(records.size(), 3u);
  // Whole rows of the table (writable) and the columns alone (values made by SQL).
  const auto rows = Query("SELECT * FROM wides ORDER BY ID");
  ASSERT_EQ(rows.size(), 3u);
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t n = 1; n <= 8; ++n) EXPECT_EQ(rows[r].Image(n), Stored(records[r], n)) << "row " << r << " U" << n;
  for (size_t n = 1; n <= 8; ++n) {
    const auto alone = Query("SELECT U" + std::to_string(n) + " FROM wides ORDER BY ID");
    ASSERT_EQ(alone.size(), 3u);
    for (size_t r = 0; r < alone.size(); ++r) EXPECT_EQ(alone[r].Image(0), Stored(records[r], n)) << "row " << r << " U" << n;
  }
  // The values compare as the numbers they are.
  EXPECT_EQ(Query("SELECT ID FROM wides WHERE U3 = 16777215 AND U5 = 549755813888 AND U7 = 7").size(), 0u);
  EXPECT_EQ(Query("SELECT ID FROM wides WHERE U3 = 16777215 AND U5 = 1099511627775 AND U7 = 72057594037927935").size(), 1u);
  EXPECT_EQ(Query("SELECT ID FROM wides WHERE U3 = 8388608 AND U5 = 549755813888 AND U7 = 36028797018963968").size(), 1u);
  EXPECT_EQ(Query("SELECT ID FROM wides WHERE U8 = '18446744073709551615'").size(), 1u);
}

TEST_F(SqlUnsignedTest, TakesTheValuesItsFieldsHold) {
  const auto before = Records("wides.dat");
  Run("UPDATE wides SET U1 = U1, U2 = U2, U3 = U3, U4 = U4, U5 = U5, U6 = U6, U7 = U7, U8 = U8");
  EXPECT_EQ(Records("wides.dat"), before);
  Run("INSERT INTO wides (ID) VALUES (4)");  // every field left out
  Run("INSERT INTO wides (ID, U3, U5, U7, U8) VALUES (5, 16777215, 1099511627775, 72057594037927935, "
      "'18446744073709551615')");
  Run("INSERT INTO wides (ID, U8) VALUES (6, 9223372036854775808.0)");
  const auto after = Records("wides.dat");
  ASSERT_EQ(after.size(), 6u);
  EXPECT_EQ(after[3], std::string("\x04\0", 2) + std::string(kWidesLength - 2, '\0'));
  EXPECT_EQ(Stored(after[4], 3), Stored(before[0], 3));
  EXPECT_EQ(Stored(after[4], 5), Stored(before[0], 5));
  EXPECT_EQ(Stored(after[4], 7), Stored(before[0], 7));
  EXPECT_EQ(Stored(after[4], 8), Stored(before[0], 8));
  EXPECT_EQ(Stored(after[5], 8), Stored(before[1], 8));
  // A value past a field's largest is refused, not cut.
  for (const char* set : {"U3 = 16777216", "U5 = 1099511627776", "U7 = 72057594037927936", "U3 = -1",
                          "U8 = 18446744073709551616.0"})
    Run(std::string("UPDATE wides SET ") + set + " WHERE ID = 3", kBadValue);
  EXPECT_EQ(Records("wides.dat"), after);
}

// Unsigned values past what an INTEGER holds order, and so sort, group and aggregate, as
// the numbers they are, above every INTEGER; they compare with numbers as numbers.
TEST_F(SqlUnsignedTest, ValuesPastTheLargestIntegerOrderAsTheirNumbers) {
  // Beside 2^64 - 1, 2^63 and 8 (IDs 1 to 3): values of 19 and 20 digits, the largest
  // INTEGER, zero, and 2^64 - 1 again.
  Run("INSERT INTO wides (ID, U8) VALUES (4, '9999999999999999999'), (5, '10000000000000000000'), "
      "(6, 9223372036854775807), (7, 0), (8, '18446744073709551615'), (9, '12345678901234567890')");
  std::vector<std::pair<uint64_t, int64_t>> byValue;  // (U8, ID) of every record
  for (const std::string& rec : Records("wides.dat")) {
    int16_t id;
    std::memcpy(&id, rec.data(), 2);
    byValue.emplace_back(unaligned::LoadLittle(reinterpret_cast<const uint8_t*>(rec.data()) + kWideOffsets[7], 8),
                         id);
  }
  ASSERT_EQ(byValue.size(), 9u);
  std::sort(byValue.begin(), byValue.end());
  auto ids = [](const std::vector<Row>& rows) {
    std::vector<int64_t> out;
    for (const Row& row : rows) out.push_back(row.Int(0));
    return out;
  };
  auto order = [&](bool down) {
    auto pairs = byValue;
    std::sort(pairs.begin(), pairs.end(), [&](const auto& a, const auto& b) {
      return a.first != b.first ? (down ? a.first > b.first : a.first < b.first) : a.second < b.second;
    });
    std::vector<int64_t> out;
    for (const auto& [value, id] : pairs) out.push_back(id);
    return out;
  };
  auto idsWith = [&](uint64_t value) {
    std::vector<int64_t> out;
    for (const auto& [v, id] : byValue)
      if (v == value) out.push_back(id);
    return out;
  };
  const uint64_t largest = byValue.back().first, smallestPast = uint64_t{1} << 63;
  struct Case {
    const char* query;
    std::vector<int64_t> ids;
  } cases[] = {
      {"SELECT ID FROM wides ORDER BY U8, ID", order(false)},
      {"SELECT ID FROM wides ORDER BY U8 DESC, ID", order(true)},
      {"SELECT ID FROM wides WHERE U8 = (SELECT MAX(U8) FROM wides) ORDER BY ID", idsWith(largest)},
      {"SELECT ID FROM wides WHERE U8 = (SELECT MIN(U8) FROM wides WHERE U8 > 9223372036854775807) ORDER BY ID",
       idsWith(smallestPast)},
      {"SELECT ID FROM wides WHERE U8 = (SELECT MIN(U8) FROM wides) ORDER BY ID", idsWith(0)},
      {"SELECT ID FROM wides WHERE U8 BETWEEN 9223372036854775807.0 AND 1.1e19 ORDER BY U8", {2, 4, 5}},
      {"SELECT MIN(ID) FROM wides GROUP BY U8 ORDER BY MAX(U8)", {7, 3, 6, 2, 4, 5, 9, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(ids(Query(c.query)), c.ids) << c.query;
  // Each group of equal values once, in their order, with its count.
  const auto groups = Query("SELECT U8, COUNT(*) FROM wides GROUP BY U8 ORDER BY U8");
  std::map<uint64_t, int64_t> counts;
  for (const auto& [value, id] : byValue) ++counts[value];
  ASSERT_EQ(groups.size(), counts.size());
  auto group = groups.begin();
  for (const auto& [value, count] : counts) {
    EXPECT_EQ(unaligned::LoadLittle(reinterpret_cast<const uint8_t*>(group->Image(0).data()), 8), value);
    EXPECT_EQ(group->Int(1), count);
    ++group;
  }
}

// Values set into whole-number fields as SQLite's own INTEGER columns take them: text that
// reads as a number (blanks around it allowed) and reals without a fraction, up to the
// field's limits; anything else is refused.
TEST_F(SqlCodecTest, WholeNumbersFromTextAndRealsConvertAsSqlDoes) {
  AddTable(11, "longs", "longs.dat", CreateRecord(20, {{Seg{1, 2, 0, 1}}}),
           {{"ID", 1, 0, 2}, {"I2", 1, 2, 2}, {"I8", 1, 4, 8}, {"U8", 14, 12, 8}}, {std::string(20, '\0')});
  ASSERT_EQ(Api().logout(), 0);  // the table came after the login
  ASSERT_EQ(Login(), 0);
  struct Case {
    const char* field;
    const char* value;
    int16_t status;
    uint64_t stored;  // the field's bits
  } cases[] = {
      {"I2", "'7 '", 0, 7},
      {"I2", "' 8'", 0, 8},
      {"I2", "'5.0'", 0, 5},
      {"I2", "'1e3'", 0, 1000},
      {"I2", "'-12'", 0, uint16_t(-12)},
      {"I2", "'5.5'", kBadValue, 0},
      {"I2", "'7x'", kBadValue, 0},
      {"I2", "32768.0", kBadValue, 0},
      {"I8", "9.22e18", 0, 9220000000000000000u},
      {"I8", "-9.22e18", 0, uint64_t(-9220000000000000000)},
      {"I8", "9223372036854774784.0", 0, 9223372036854774784u},  // the largest double below 2^63
      {"I8", "-9223372036854775808.0", 0, uint64_t(INT64_MIN)},
      {"I8", "9223372036854775808.0", kBadValue, 0},
      {"I8", "'9223372036854775807'", 0, uint64_t(INT64_MAX)},
      {"I8", "'9223372036854775808'", kBadValue, 0},
      {"U8", "9.22e18", 0, 9220000000000000000u},
      {"U8", "1.8e19", 0, 18000000000000000000u},
      {"U8", "' 18446744073709551614'", 0, 18446744073709551614u},
      {"U8", "18446744073709551616.0", kBadValue, 0},
      {"U8", "-1", kBadValue, 0},
  };
  const std::map<std::string, std::pair<size_t, size_t>> fields = {{"I2", {2, 2}}, {"I8", {4, 8}}, {"U8", {12, 8}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " = " + c.value);
    Run("UPDATE longs SET I2 = 0, I8 = 0, U8 = 0");
    Run(std::string("UPDATE longs SET ") + c.field + " = " + c.value, c.status);
    const auto [offset, width] = fields.at(c.field);
    const std::string rec = Records("longs.dat").at(0);
    EXPECT_EQ(unaligned::LoadLittle(reinterpret_cast<const uint8_t*>(rec.data()) + offset, width), c.stored);
  }
}

// A row updated through the cursor: what the caller left as it was fetched keeps its stored
// bytes, also where the row cannot show them (a float that is not a number, text after its
// end, the bits of a byte no column shows).
TEST_F(SqlCodecTest, ARowUpdateKeepsWhatItLeavesAsFetched) {
  constexpr size_t kOddLength = 24;
  std::string rec(kOddLength, '\0');
  const uint64_t nan = 0x7FF8DEADBEEF0001ull;  // a NaN with a payload
  std::memcpy(rec.data() + 2, &nan, 8);
  std::memcpy(rec.data() + 10, "\xEF\xCD\xAB", 3);  // U3 = 0xABCDEF
  rec[13] = 0x29;                                    // bits 0, 3 and 5; B0 and B3 show two
  std::memcpy(rec.data() + 14, "ab\0xyz", 6);
  AddTable(12, "odd", "odd.dat", CreateRecord(kOddLength, {{Seg{1, 2, 0, 1}}}),
           {{"ID", 1, 0, 2}, {"F8", 2, 2, 8}, {"U3", 14, 10, 3}, {"B0", 16, 13, 1, 0}, {"B3", 16, 13, 1, 3},
            {"S", 0, 14, 6}, {"V", 1, 20, 4}},
           {rec});
  ASSERT_EQ(Api().logout(), 0);
  ASSERT_EQ(Login(), 0);
  const uint16_t cursor = Compile("SELECT * FROM odd");
  ASSERT_EQ(Api().exec(cursor), 0);
  Describe(cursor);
  Row row = FetchOne(cursor, kFetchFirst);
  // The row carries the stored images; a bit column its own bit.
  EXPECT_EQ(row.Image(1), rec.substr(2, 8));
  EXPECT_EQ(row.Image(2), rec.substr(10, 3));
  EXPECT_EQ(row.Image(3), "\x01");
  EXPECT_EQ(row.Image(4), "\x08");
  EXPECT_EQ(row.Image(5), rec.substr(14, 6));

  struct Case {
    size_t column;
    std::string value;
    size_t offset;       // where the record changes
    std::string stored;  // to what
  } cases[] = {
      {6, std::string("\x07\0\0\0", 4), 20, std::string("\x07\0\0\0", 4)},
      {4, std::string(1, '\0'), 13, "\x21"},  // B3 cleared, bits 0 and 5 kept
      {3, std::string(1, '\0'), 13, "\x20"},
      {3, "\x01", 13, "\x21"},
      {5, "cd    ", 14, "cd    "},
  };
  uint16_t fieldCount = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    std::string changed = row.bytes;
    std::memcpy(changed.data() + columns_[c.column].offset, c.value.data(), c.value.size());
    int32_t count = 1;
    ASSERT_EQ(Api().update(cursor, &fieldCount, "*.*", &count, changed.data()), 0);
    rec.replace(c.offset, c.stored.size(), c.stored);
    EXPECT_EQ(Records("odd.dat").at(0), rec);
    row = FetchOne(cursor, kFetchCurrent);
    EXPECT_EQ(row.Image(1), rec.substr(2, 8));  // the row shows the record as written
  }
}

}  // namespace
}  // namespace sqltest
