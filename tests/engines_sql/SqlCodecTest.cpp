// Field types the main fixture lacks, read as SQL values and written back: a value read
// and written again gives the image it came from.
#include <cstring>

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

}  // namespace
}  // namespace sqltest
