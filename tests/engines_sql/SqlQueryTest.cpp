// Reading through the SQL engine: queries over the record files, variables, the column
// descriptions and the moves of a cursor over its kept rows.
#include <atomic>
#include <cstring>
#include <thread>

#include "tests/engines_sql/SqlFixture.h"

namespace sqltest {
namespace {

using namespace sqlengine;

class SqlQueryTest : public SqlTest {
 protected:
  void SetUp() override {
    SqlTest::SetUp();
    ASSERT_EQ(Login(), 0);
  }
};

// Only the ACTIVE = 1 clients come back, and NAME DESC puts "Smith Again" first because 'A' sorts
// after '&'. So this one query checks both the filter and the ordering on text, while the eight
// columns cover every kind of field the clients file holds.
TEST_F(SqlQueryTest, WhereAndOrderByDecodeEveryFieldType) {
  const auto rows = Query("SELECT ID, CODE, NAME, BALANCE, OPENED, ACTIVE, RATE, NOTES FROM clients "
                          "WHERE ACTIVE = 1 ORDER BY NAME DESC");
  ASSERT_EQ(rows.size(), 2u);
  // Plain column references keep their field's type, length and image.
  ASSERT_EQ(columns_.size(), 8u);
  EXPECT_EQ(columns_[3].type, 5);
  EXPECT_EQ(columns_[3].length, 6);
  EXPECT_EQ(columns_[3].decimals, 2);
  EXPECT_EQ(columns_[7].type, 12);  // the note last, so a memo at the end is seen
  EXPECT_EQ(columns_[7].length, 200);
  EXPECT_EQ(columns_[2].name, "NAME");
  EXPECT_EQ(rows[0].Text(2), "Smith Again");
  EXPECT_EQ(rows[1].Text(2), "Smith & Sons");
  EXPECT_EQ(rows[1].Int(0), 1);
  EXPECT_EQ(rows[1].Text(1), "C001");
  EXPECT_EQ(rows[1].Image(3), Packed("123450", 6));
  EXPECT_EQ(rows[1].Image(4), std::string("\x05\x03\xE8\x07", 4));
  EXPECT_EQ(rows[1].Float(6), 1.5);
  EXPECT_EQ(rows[1].Text(7), "First note");
  EXPECT_EQ(rows[0].Image(4), std::string(4, '\0'));  // a blank date stays blank
  uint16_t prefix;
  // Each fetched row begins with a two-byte length that counts the whole row, prefix included.
  // Callers walking a buffer of several rows depend on this.
  std::memcpy(&prefix, rows[0].bytes.data(), 2);
  EXPECT_EQ(prefix, rows[0].bytes.size());
  EXPECT_EQ(rows[0].Position(), 0u);  // not a one-table SELECT *: no record behind a row
}

// Each WHERE compares a column with a literal in that column's own form: a decimal with a negative
// fraction, a date written as text, a blank date read as NULL, a LIKE on the note. Each count is
// what the fixture's clients give for it.
TEST_F(SqlQueryTest, ValuesCompareAsTheirTypes) {
  struct Case {
    const char* where;
    size_t rows;
  } cases[] = {
      {"BALANCE > 1000", 1}, {"BALANCE < 0", 1}, {"BALANCE = -20.25", 1}, {"OPENED = '2023-12-31'", 1},
      {"OPENED IS NULL", 1}, {"OPENED >= '2024-01-01'", 1}, {"CODE = 'C001'", 2}, {"RATE BETWEEN 1 AND 2", 1},
      {"NOTES LIKE 'Fir%'", 1}, {"NOTES = ''", 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Query(std::string("SELECT ID FROM clients WHERE ") + c.where).size(), c.rows) << c.where;
}

// A key lookup must agree with a plain scan. 1.0 and '1' find the CLIENT 1 rows, while 1.5, NULL
// and 99999999999 find none rather than a rounded or wrapped key. ORDER BY ID makes the lists
// comparable whatever order the key walk returns.
TEST_F(SqlQueryTest, LookupsAlongAKeyFindWhatAScanFinds) {
  struct Case {
    const char* where;
    std::vector<int64_t> ids;
  } cases[] = {
      {"CLIENT = 1", {1, 2}}, {"CLIENT = 2", {3}},   {"CLIENT = 9", {}},     {"CLIENT = 1.5", {}},
      {"CLIENT = 1.0", {1, 2}}, {"CLIENT = '1'", {1, 2}}, {"CLIENT = NULL", {}}, {"ID = 3", {3}},
      {"ID = 4", {}},          {"CLIENT = 99999999999", {}}, {"CLIENT IN (2, 1)", {1, 2, 3}},
  };
  for (const Case& c : cases) {
    std::vector<int64_t> ids;
    for (const Row& r : Query(std::string("SELECT ID FROM fees WHERE ") + c.where + " ORDER BY ID"))
      ids.push_back(r.Int(0));
    EXPECT_EQ(ids, c.ids) << c.where;
  }
}

// The WHERE walks the very field the UPDATE changes. Fees 1 and 2 must both move from client 1 to
// 2, so the result matches fee 3's existing 2. A row left at 1 would mean the walk lost its place
// after the first row moved.
TEST_F(SqlQueryTest, ChangingTheKeyFieldOfTheRowsFoundByIt) {
  const uint16_t cursor = Compile("UPDATE fees SET CLIENT = CLIENT + 1 WHERE CLIENT = 1");
  ASSERT_EQ(Api().exec(cursor), 0);
  std::vector<int64_t> clients;
  for (const Row& r : Query("SELECT CLIENT FROM fees ORDER BY ID")) clients.push_back(r.Int(0));
  EXPECT_EQ(clients, (std::vector<int64_t>{2, 2, 2}));
}

// The inner join drops client 3, who has no fees. COUNT(*) and SUM are described by their result
// types rather than a text default. For client 1 the two fees sum to 150.5 with 3 hours; client 2
// has one fee of 10.0.
TEST_F(SqlQueryTest, JoinCountAndSumGetRealTypes) {
  const auto rows = Query("SELECT c.NAME, COUNT(*), SUM(f.AMOUNT), SUM(f.HOURS) FROM clients c "
                          "JOIN fees f ON f.CLIENT = c.ID GROUP BY c.ID ORDER BY c.ID");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(columns_[1].type, 1);
  EXPECT_EQ(columns_[1].length, 8);
  EXPECT_EQ(columns_[2].type, 2);
  EXPECT_EQ(columns_[2].length, 8);
  EXPECT_EQ(rows[0].Text(0), "Smith & Sons");
  EXPECT_EQ(rows[0].Int(1), 2);
  EXPECT_DOUBLE_EQ(rows[0].Float(2), 150.5);
  EXPECT_EQ(rows[0].Int(3), 3);
  EXPECT_EQ(rows[1].Int(1), 1);
  EXPECT_DOUBLE_EQ(rows[1].Float(2), 10.0);
}

TEST_F(SqlQueryTest, TimesAndLongNumericsKeepTheirDigits) {
  // Concatenating with '' gives BIG in SQLite's text form. Its digits can be compared exactly with
  // the field's image, which a double could not hold.
  auto rows = Query("SELECT SPENT, BIG, BIG || '' AS DIGITS FROM fees ORDER BY ID");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Image(1), "0001234567890123456I");  // more digits than a double holds
  EXPECT_EQ(rows[0].Text(2), "123456789012345.69");
  EXPECT_EQ(rows[2].Image(1), "0000000000000000012}");
  EXPECT_EQ(rows[2].Text(2), "-1.2");
  rows = Query("SELECT ID FROM fees WHERE SPENT = '17:05:59.990'");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Int(0), 3);
  rows = Query("SELECT ID FROM fees WHERE SPENT IS NULL");  // a blank time
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Int(0), 2);
}

// The same variable name is bound afresh for each case. The value's form decides how it compares:
// TRUE and FALSE against the flag, a date with a zero time part against a date, a pattern under
// LIKE.
TEST_F(SqlQueryTest, VariablesTakeTheirValuesByForm) {
  struct Case {
    const char* where;
    const char* value;
    size_t rows;
  } cases[] = {
      {"ACTIVE = @QVAR0000", "TRUE", 2},        {"ACTIVE = @QVAR0000", "FALSE", 1},
      {"ID = @QVAR0000", "3", 1},               {"BALANCE > @QVAR0000", "-20.5", 3},
      {"OPENED = @QVAR0000", "2024-03-05", 1},  {"OPENED = @QVAR0000", "2024-03-05 00:00:00.000", 1},
      {"CODE = @QVAR0000", "C002", 1},          {"NAME LIKE @QVAR0000", "Smith%", 2},
  };
  for (const Case& c : cases) {
    const uint16_t cursor = Compile(std::string("SELECT ID FROM clients WHERE ") + c.where);
    ASSERT_EQ(Subst(cursor, "QVAR0000", c.value), 0);
    ASSERT_EQ(Api().exec(cursor), 0);
    Describe(cursor);
    int16_t st;
    // Asking for 10 rows covers every case's count, so the returned size is the match count.
    const auto rows = Fetch(cursor, kFetchFirst, 10, st);
    EXPECT_EQ(rows.size(), c.rows) << c.where << " " << c.value;
  }
  // A time variable compares with a time column.
  const uint16_t cursor = Compile("SELECT ID FROM fees WHERE SPENT = @at");
  ASSERT_EQ(Subst(cursor, "at", "09:30:00.500"), 0);
  ASSERT_EQ(Api().exec(cursor), 0);
  Describe(cursor);
  EXPECT_EQ(FetchOne(cursor, kFetchFirst).Int(0), 1);
}

// Only plain decimal integers bind as 8-byte integers (type 1). A leading zero, a fraction or a
// plus sign keeps the value as text (type 0), so its text is compared rather than its image.
TEST_F(SqlQueryTest, OnlyNumbersWrittenAsNumbersBindAsNumbers) {
  struct Case {
    const char* value;
    uint16_t type;
    std::string image;
  } cases[] = {
      {"12", 1, std::string("\x0C\0\0\0\0\0\0\0", 8)}, {"-7", 1, std::string("\xF9\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8)},
      {"0012", 0, "0012"}, {"1.50", 0, "1.50"}, {"+3", 0, "+3"}, {"C001", 0, "C001"},
  };
  for (const Case& c : cases) {
    const uint16_t cursor = Compile("SELECT @v AS V");
    ASSERT_EQ(Subst(cursor, "v", c.value), 0);
    ASSERT_EQ(Api().exec(cursor), 0);
    const auto columns = Describe(cursor);
    EXPECT_EQ(columns[0].type, c.type) << c.value;
    const Row row = FetchOne(cursor, kFetchFirst);
    EXPECT_EQ(c.type == 0 ? row.Text(0) : row.Image(0), c.image) << c.value;
  }
  // Text that reads as a number still finds it in a numeric column.
  const uint16_t cursor = Compile("SELECT ID FROM fees WHERE CLIENT = @v AND AMOUNT = @a");
  // As text, "0002" and "10.00" still match CLIENT 2 and AMOUNT 10 through column affinity, which
  // singles out fee 3.
  ASSERT_EQ(Subst(cursor, "v", "0002"), 0);
  ASSERT_EQ(Subst(cursor, "a", "10.00"), 0);
  ASSERT_EQ(Api().exec(cursor), 0);
  Describe(cursor);
  EXPECT_EQ(FetchOne(cursor, kFetchFirst).Int(0), 3);
}

// One cursor's variables over a run of substitutions, each followed by a run of the
// statement: a value replaces the one before whatever its form and length, a name given
// twice is still one variable, a refused call changes nothing, and a statement compiled
// again on the cursor has only its own variables, none of them set.
TEST_F(SqlQueryTest, SubstitutionsFollowTheLatestValueAndTheStatementCompiledLast) {
  const char* kFirst = "SELECT typeof(@a) || ':' || @a || ' ' || typeof(@b) || ':' || @b AS V";
  const char* kSecond = "SELECT typeof(@b) || ':' || @b || ' ' || typeof(@c) || ':' || @c AS V";
  struct Step {
    const char* compile;  // compiles this text on the cursor first, when given
    const char* name;     // as the caller passes it
    const char* value;
    uint16_t count;
    int16_t substStatus;
    int16_t execStatus;
    const char* row;  // the row a successful run gives
  } steps[] = {
      {kFirst, "a", "12", 1, 0, kValueNotSet, ""},
      {nullptr, "a", "13", 1, 0, kValueNotSet, ""},  // the same variable again: b still has no value
      {nullptr, "b", "C002xyz", 1, 0, 0, "integer:13 text:C002xyz"},
      {nullptr, "b", "C0", 1, 0, 0, "integer:13 text:C0"},
      {nullptr, "a", "1.5", 1, 0, 0, "real:1.5 text:C0"},
      {nullptr, "a", "TRUE", 1, 0, 0, "integer:1 text:C0"},
      {nullptr, "a", "2024-03-05 00:00:00.000", 1, 0, 0, "text:2024-03-05 text:C0"},
      {nullptr, "a", "123456789012345678", 1, 0, 0, "integer:123456789012345678 text:C0"},
      {nullptr, "a", "-9223372036854775808", 1, 0, 0, "integer:-9223372036854775808 text:C0"},
      {nullptr, "a", "9223372036854775808", 1, 0, 0, "real:9.22337203685478e+18 text:C0"},
      {nullptr, "a", "-0", 1, 0, 0, "integer:0 text:C0"},
      {nullptr, "a", "007", 1, 0, 0, "text:007 text:C0"},
      {nullptr, "a", "-", 1, 0, 0, "text:- text:C0"},
      {nullptr, "a", "7", 1, 0, 0, "integer:7 text:C0"},
      {nullptr, "@b", "x", 1, 0, 0, "integer:7 text:x"},
      {nullptr, "b", "y", 2, kNotSupported, 0, "integer:7 text:x"},
      {nullptr, "ab", "y", 1, kNoSuchVariable, 0, "integer:7 text:x"},
      {nullptr, "", "y", 1, kBadArgument, 0, "integer:7 text:x"},
      {kSecond, "a", "1", 1, kNoSuchVariable, kValueNotSet, ""},
      {nullptr, "c", "5", 1, 0, kValueNotSet, ""},  // b had a value only in the first statement
      {nullptr, "b", "y", 1, 0, 0, "text:y integer:5"},
      {kFirst, "b", "-3", 1, 0, kValueNotSet, ""},
      {nullptr, "a", "4", 1, 0, 0, "integer:4 integer:-3"},
  };
  // The cursor is allocated directly rather than through Compile. This lets the steps recompile
  // different texts on the same cursor.
  uint16_t cursor = 0xFFFF;
  ASSERT_EQ(Api().cursor(&cursor), 0);
  cursors_.push_back(cursor);
  int at = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "step " << at++ << ": " << s.name << " = " << s.value);
    if (s.compile) {
      // The statement length excludes the terminator, while subst below passes lengths that
      // include it.
      uint16_t length = static_cast<uint16_t>(std::strlen(s.compile));
      ASSERT_EQ(Api().compile(cursor, &length, s.compile), 0);
    }
    const std::string name = s.name, value = s.value;
    EXPECT_EQ(Api().subst(cursor, s.count, static_cast<uint16_t>(name.size() + 1), name.c_str(),
                          static_cast<uint16_t>(value.size() + 1), value.c_str()),
              s.substStatus);
    // A failing run is expected whenever a variable the statement names has no value yet. Those
    // steps skip the fetch, since there is no result.
    ASSERT_EQ(Api().exec(cursor), s.execStatus);
    if (s.execStatus) continue;
    Describe(cursor);
    EXPECT_EQ(FetchOne(cursor, kFetchFirst).Text(0), s.row);
  }
}

// The unset @other would make the OR true for every row if it read as NULL. The run must fail with
// kValueNotSet instead, and succeed once @other has a value.
TEST_F(SqlQueryTest, VariableWithoutValueIsAnErrorNotNull) {
  const uint16_t cursor = Compile("SELECT ID FROM clients WHERE CODE = @QVAR0000 OR @other IS NULL");
  ASSERT_EQ(Subst(cursor, "QVAR0000", "C001"), 0);
  EXPECT_EQ(Api().exec(cursor), kValueNotSet);
  EXPECT_EQ(Subst(cursor, "nosuch", "1"), kNoSuchVariable);
  ASSERT_EQ(Subst(cursor, "other", "x"), 0);
  EXPECT_EQ(Api().exec(cursor), 0);
}

// The kept rows are IDs 1 to 3. Stepping past either end gives kEndOfRows, and the next step in
// the other direction lands on the end row: Prior after the end gives 3, Next before the start
// gives 1.
TEST_F(SqlQueryTest, CursorMovesBothWaysOverKeptRows) {
  const uint16_t cursor = Compile("SELECT ID, NAME FROM clients ORDER BY ID");
  ASSERT_EQ(Api().exec(cursor), 0);
  Describe(cursor);
  EXPECT_EQ(FetchOne(cursor, kFetchNext).Int(0), 1);
  EXPECT_EQ(FetchOne(cursor, kFetchNext).Int(0), 2);
  EXPECT_EQ(FetchOne(cursor, kFetchCurrent).Int(0), 2);
  EXPECT_EQ(FetchOne(cursor, kFetchNext).Int(0), 3);
  FetchOne(cursor, kFetchNext, kEndOfRows);
  EXPECT_EQ(FetchOne(cursor, kFetchPrior).Int(0), 3);
  EXPECT_EQ(FetchOne(cursor, kFetchPrior).Int(0), 2);
  EXPECT_EQ(FetchOne(cursor, kFetchPrior).Int(0), 1);
  FetchOne(cursor, kFetchPrior, kEndOfRows);
  EXPECT_EQ(FetchOne(cursor, kFetchNext).Int(0), 1);
  EXPECT_EQ(FetchOne(cursor, kFetchLast).Int(0), 3);
  EXPECT_EQ(FetchOne(cursor, kFetchFirst).Int(0), 1);

  int16_t st;
  // Asking for 5 of 3 rows returns all three and reports kFewerRows rather than failing.
  auto rows = Fetch(cursor, kFetchFirst, 5, st);  // fewer rows than asked
  EXPECT_EQ(st, kFewerRows);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].Int(0), 3);
  rows = Fetch(cursor, kFetchNext, 2, st);  // none at all
  EXPECT_EQ(st, kEndOfRows);
  EXPECT_TRUE(rows.empty());
  // From the last row, a multi-row fetch runs backwards: 3, then 2.
  rows = Fetch(cursor, kFetchLast, 2, st);  // backwards from the last
  EXPECT_EQ(st, 0);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Int(0), 3);
  EXPECT_EQ(rows[1].Int(0), 2);

  // Running again starts the result over.
  ASSERT_EQ(Api().exec(cursor), 0);
  EXPECT_EQ(FetchOne(cursor, kFetchNext).Int(0), 1);
}

// The length offered is 2 * rowSize + 1, so two rows fit with one byte to spare. Three are asked
// for, two are returned with kFewerRows, and the length comes back as exactly two rows. The
// sentinel bytes from that offset on must stay untouched.
TEST_F(SqlQueryTest, FetchIntoABufferForFewerRowsFillsWhatFits) {
  const uint16_t cursor = Compile("SELECT ID FROM clients ORDER BY ID");
  ASSERT_EQ(Api().exec(cursor), 0);
  const size_t rowSize = 2 + 4 + 4;
  std::string buffer(rowSize * 2 + 3, '\x7F');
  uint16_t length = static_cast<uint16_t>(rowSize * 2 + 1);  // room for two rows and a bit
  int32_t count = 3;
  EXPECT_EQ(Api().fetch(cursor, kFetchFirst, &length, buffer.data(), &count, 0, 0), kFewerRows);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(length, rowSize * 2);
  EXPECT_EQ(buffer.substr(rowSize * 2), std::string(3, '\x7F'));  // nothing past the rows
}

TEST_F(SqlQueryTest, PositionsLeadBackToTheirRows) {
  // With ID DESC, two Next fetches leave the cursor on ID 2. Its position is read there, then the
  // cursor moves to the last row so that GoTo has to move it back.
  const uint16_t cursor = Compile("SELECT ID, NAME FROM clients ORDER BY ID DESC");
  ASSERT_EQ(Api().exec(cursor), 0);
  Describe(cursor);
  char position[kPositionSize];
  uint16_t length = sizeof position;
  int32_t count = 1, value = 0;
  // Before the first row there is no position.
  EXPECT_EQ(Api().xfetch(cursor, &length, kFetchReadPosition, &count, &value, position), 0);
  EXPECT_EQ(count, 0);
  FetchOne(cursor, kFetchNext);
  EXPECT_EQ(FetchOne(cursor, kFetchNext).Int(0), 2);
  length = sizeof position;
  count = 1;
  ASSERT_EQ(Api().xfetch(cursor, &length, kFetchReadPosition, &count, &value, position), 0);
  EXPECT_EQ(count, 1);
  uint16_t positionLength;
  std::memcpy(&positionLength, position, 2);
  EXPECT_LE(positionLength + 2u, kPositionSize);
  FetchOne(cursor, kFetchLast);

  std::string buffer(300, '\0');
  std::memcpy(buffer.data(), position, positionLength + 2u);
  length = static_cast<uint16_t>(buffer.size());
  count = 1;
  value = -1;
  // GoTo writes the row it reaches into the same buffer and sets length to that row's size. It
  // also makes that row current, so Next then gives 1, the row after 2 in descending order.
  ASSERT_EQ(Api().xfetch(cursor, &length, kFetchGoTo, &count, &value, buffer.data()), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ((Row{buffer.substr(0, length), &columns_}.Int(0)), 2);
  EXPECT_EQ(FetchOne(cursor, kFetchCurrent).Int(0), 2);
  EXPECT_EQ(FetchOne(cursor, kFetchNext).Int(0), 1);

  // A position past the result finds no row.
  const uint32_t far = 99;
  std::memcpy(buffer.data(), position, positionLength + 2u);
  // This puts 99 into the four bytes after the position's length prefix. With three rows in the
  // result that lies past the end, and GoTo reports count 0 without an error.
  std::memcpy(buffer.data() + 2, &far, 4);
  count = 1;
  length = static_cast<uint16_t>(buffer.size());
  EXPECT_EQ(Api().xfetch(cursor, &length, kFetchGoTo, &count, &value, buffer.data()), 0);
  EXPECT_EQ(count, 0);
}

// With two result columns, asking for the third is refused with kNoSuchColumn. MAX(NAME) is
// described as text of length 255, and its value "Smith Again" beats "Smith & Sons" because 'A'
// sorts after '&'.
TEST_F(SqlQueryTest, ColumnsPastTheLastAndComputedNames) {
  const uint16_t cursor = Compile("SELECT COUNT(*) AS N, MAX(NAME) FROM clients");
  ASSERT_EQ(Api().exec(cursor), 0);
  const auto columns = Describe(cursor);
  ASSERT_EQ(columns.size(), 2u);
  EXPECT_EQ(columns[0].name, "N");
  EXPECT_EQ(columns[1].type, 0);  // a text: a string of a fixed length
  EXPECT_EQ(columns[1].length, 255);
  uint16_t type, length, decimals, width, nameLength = 256;
  char name[256];
  EXPECT_EQ(Api().describe(cursor, 3, &type, &length, &decimals, &width, &nameLength, name), kNoSuchColumn);
  const Row row = FetchOne(cursor, kFetchFirst);
  EXPECT_EQ(row.Int(0), 3);
  EXPECT_EQ(row.Text(1), "Smith Again");
}

TEST_F(SqlQueryTest, ComputedColumnTakesTheKindOfItsFirstValueThatIsNotNull) {
  // Client 3 comes first and its MAX is NULL, since it has no fees. Even so, the column is
  // described as text (type 0) from the time values that follow. The NULL reads as an empty
  // string.
  const auto rows = Query("SELECT c.ID, MAX(f.SPENT) AS LATEST FROM clients c LEFT JOIN fees f ON f.CLIENT = c.ID "
                          "GROUP BY c.ID ORDER BY c.ID DESC");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(columns_[1].type, 0);
  EXPECT_EQ(rows[0].Text(1), "");  // client 3 has no fees
  EXPECT_EQ(rows[1].Text(1), "17:05:59.990");
  EXPECT_EQ(rows[2].Text(1), "09:30:00.500");
}

// Four threads run 20 rounds each, every round on its own cursor. Even-numbered threads count
// client 1's fees and expect 2; odd-numbered threads count client 2's and expect 1. Any failed
// call or wrong count is added to `wrong`.
TEST_F(SqlQueryTest, ThreadsShareTheEngineOneCallAtATime) {
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        uint16_t cursor;
        if (Api().cursor(&cursor)) {
          ++wrong;
          continue;
        }
        const std::string text = "SELECT COUNT(*) FROM fees WHERE CLIENT = " + std::to_string(t % 2 + 1);
        uint16_t length = static_cast<uint16_t>(text.size());
        char row[2 + 8 + 4];
        uint16_t size = sizeof row;
        int32_t count = 1;
        int64_t n = 0;
        if (Api().compile(cursor, &length, text.c_str()) || Api().exec(cursor) ||
            Api().fetch(cursor, kFetchFirst, &size, row, &count, 0, 0))
          ++wrong;
        // The count follows the row's two-byte length prefix.
        std::memcpy(&n, row + 2, 8);
        if (n != (t % 2 ? 1 : 2)) ++wrong;
        Api().free(cursor);
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
}

// The procedure is registered in upper case and called in lower case, so the name is matched
// without regard to case. The @min in its text is bound through the EXEC cursor; only one client's
// balance exceeds 5.
TEST_F(SqlQueryTest, StoredProcedureRunsItsText) {
  AddProcedure("RICHCLIENTS", "SELECT CODE, NAME FROM clients WHERE BALANCE > @min ORDER BY NAME");
  const uint16_t cursor = Compile("EXEC richclients");
  ASSERT_EQ(Subst(cursor, "min", "5"), 0);
  ASSERT_EQ(Api().exec(cursor), 0);
  Describe(cursor);
  int16_t st;
  const auto rows = Fetch(cursor, kFetchFirst, 5, st);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Text(1), "Smith & Sons");
  Compile("EXEC NOSUCH", kNoSuchProcedure);
}

}  // namespace
}  // namespace sqltest
