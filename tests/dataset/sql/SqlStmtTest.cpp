// Statements through the real SQL engine: the text rewrite, parameters of every bound type,
// running once, and the SQL statuses as errors.
#include <cstring>
#include <vector>

#include "classlib/DateUtils.h"
#include "tests/dataset/sql/SqlDriverFixture.h"

namespace sqldriver {
namespace {

TEST(SqlTextTest, VariablesAndNamesOutsideLiteralsOnly) {
  struct Case {
    const char* text;
    const char* engine;
  } cases[] = {
      {"SELECT * FROM t WHERE a = ? AND b = ':x' AND c = :y",
       "SELECT * FROM t WHERE a = @QVAR0000 AND b = ':x' AND c = @y"},
      // A "?" inside a literal is text: it neither changes nor takes a variable number.
      {"SELECT 'who?' FROM t WHERE a = ? AND b = ?",
       "SELECT 'who?' FROM t WHERE a = @QVAR0000 AND b = @QVAR0001"},
      {"SELECT 'it''s: ?' WHERE a = :p", "SELECT 'it''s: ?' WHERE a = @p"},
      // Growing past twice the text's length keeps every character.
      {"??", "@QVAR0000@QVAR0001"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(RewriteSqlText(c.text), c.engine) << c.text;
}

TEST(SqlTextTest, ParameterTextsAreLocaleFree) {
  const double date = EncodeDate(2024, 3, 5);
  const double time = EncodeTime(9, 30, 0, 500);
  const uint8_t yes = 1, no = 0;
  const int16_t i16 = -12;
  const int32_t i32 = -123456;
  const double f = 1.5;
  const uint16_t u16 = 65535;
  const uint32_t u32 = 4000000000u;
  const int64_t i64 = -9000000000LL;
  long double ext = 2.25L;
  uint8_t extImage[16] = {};
  std::memcpy(extImage, &ext, 10);
  // A string that fills its field has no terminator: the field's length ends it.
  const char filled[8] = {'S', 'm', 'i', 't', 'h', 'X', 'Y', 'Z'};
  struct Case {
    uint16_t type;
    const void* value;
    size_t length;
    const char* text;
  } cases[] = {
      {1, "Smith", 20, "Smith"},    {1, filled, 5, "Smith"},       {1, "Smith", 0, ""},
      {2, &date, 8, "2024-03-05"},  {4, &yes, 1, "TRUE"},          {4, &no, 1, "FALSE"},
      {5, &i16, 2, "-12"},          {6, &i32, 4, "-123456"},       {7, &f, 8, "1.5"},
      {8, extImage, 10, "2.25"},    {10, &time, 8, "09:30:00.500"}, {12, &u16, 2, "65535"},
      {13, &u32, 4, "4000000000"},  {14, extImage, 10, "2.25"},    {18, &i64, 8, "-9000000000"},
      {19, &i64, 8, "-9000000000"}, {3, &i32, 4, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SqlParamText(c.type, c.value, c.length), c.text) << c.type << " " << c.length;
}

class SqlStmtTest : public SqlDriverTest {
 protected:
  // The IDs of the rows `text` selects (first column, a 4-byte integer), with the one
  // parameter of `type` at `value`.
  std::vector<int32_t> Ids(const std::string& text, uint16_t type, const void* value,
                           size_t size) {
    auto stmt = Statement(text);
    TFieldDesc d{};
    d.FieldType = type;
    d.FieldOffset = 8;
    d.FieldLength = static_cast<uint16_t>(size);
    // Bytes after the field that are not the value's: a string that fills its field ends there.
    std::vector<uint8_t> values(8 + size + 16, 'Q');
    std::memcpy(values.data() + 8, value, size);
    stmt->BindParams(1, &d, values.data());
    return SqlDriverTest::Ids(*stmt);
  }
};

TEST_F(SqlStmtTest, ParametersOfEveryTypeSelectTheirRows) {
  using V = std::vector<int32_t>;
  const int16_t hours = 3;
  const int32_t id = 2;
  const double rate = 2.25;
  const double date = EncodeDate(2024, 3, 5);
  const double time = EncodeTime(9, 30, 0, 500);
  const uint8_t yes = 1;
  const uint16_t u16 = 3;
  const uint32_t u32 = 3;
  const int64_t i64 = 1;
  long double ext = 0.5L;
  uint8_t extImage[16] = {};
  std::memcpy(extImage, &ext, 10);
  EXPECT_EQ(Ids("SELECT ID FROM clients WHERE NAME = ?", 1, "Jones", 6), V{2});
  EXPECT_EQ(Ids("SELECT ID FROM clients WHERE NAME = ?", 1, "Jones", 5), V{2});
  EXPECT_EQ(Ids("SELECT ID FROM clients WHERE OPENED = ?", 2, &date, 8), V{1});
  EXPECT_EQ(Ids("SELECT ID FROM clients WHERE ACTIVE = ? ORDER BY ID", 4, &yes, 1), (V{1, 3}));
  EXPECT_EQ(Ids("SELECT ID FROM fees WHERE HOURS = ?", 5, &hours, 2), V{3});
  EXPECT_EQ(Ids("SELECT ID FROM clients WHERE ID = ?", 6, &id, 4), V{2});
  EXPECT_EQ(Ids("SELECT ID FROM clients WHERE RATE = ?", 7, &rate, 8), V{2});
  EXPECT_EQ(Ids("SELECT ID FROM clients WHERE RATE = ?", 14, extImage, 10), V{3});
  EXPECT_EQ(Ids("SELECT ID FROM fees WHERE SPENT = ?", 10, &time, 8), V{1});
  EXPECT_EQ(Ids("SELECT ID FROM fees WHERE ID = ?", 12, &u16, 2), V{3});
  EXPECT_EQ(Ids("SELECT ID FROM fees WHERE ID = ?", 13, &u32, 4), V{3});
  EXPECT_EQ(Ids("SELECT ID FROM fees WHERE CLIENT = ? ORDER BY ID", 18, &i64, 8), (V{1, 2}));
  // A literal "?" is left alone and the variable after it is still the first.
  EXPECT_EQ(Ids("SELECT ID FROM clients WHERE NAME <> 'who?' AND ID = ?", 6, &id, 4), V{2});
}

TEST_F(SqlStmtTest, NamedDescriptorsAreSkippedButCounted) {
  auto stmt = Statement("SELECT ID FROM clients WHERE ID = ? OR ID = ?");
  TFieldDesc d[2] = {};
  std::strcpy(d[0].FieldName, "named");
  d[0].FieldType = 6;
  d[1].FieldType = 6;
  d[1].FieldOffset = 4;
  const int32_t values[2] = {1, 3};
  stmt->BindParams(2, d, values);
  // The first variable got no value: the engine refuses to run.
  EXPECT_EQ(SqlStatusOf([&] { stmt->Execute(nullptr); }), 502);
}

TEST_F(SqlStmtTest, ExecuteWithACursorRunsAChangeOnce) {
  auto stmt = Statement("INSERT INTO fees (CLIENT, AMOUNT) VALUES (1, 9.99)");
  auto cursor = Run(*stmt);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(Records("fees.dat").size(), 4u);
  // Opening the result again is a new run.
  cursor->OpenCursor();
  EXPECT_EQ(Records("fees.dat").size(), 5u);
}

TEST_F(SqlStmtTest, ANewTextIsCompiledAgain) {
  auto stmt = Statement("SELECT ID FROM clients WHERE ID = 1");
  const uint16_t first = stmt->CursorId();
  EXPECT_NE(first, TSSQLSqlStmt::kNoCursor);
  stmt->SetText("SELECT ID FROM clients WHERE ID = 2");
  EXPECT_EQ(stmt->CursorId(), TSSQLSqlStmt::kNoCursor);
  auto cursor = Run(*stmt);
  std::vector<uint8_t> record(16);
  cursor->GetNextRecord(0, record.data(), nullptr);
  int32_t id;
  std::memcpy(&id, record.data() + 2, 4);
  EXPECT_EQ(id, 2);
}

TEST_F(SqlStmtTest, EngineStatusesBecomeErrors) {
  EXPECT_EQ(SqlStatusOf([&] { Statement("SELEKT nothing"); }), 501);
  auto stmt = Statement("SELECT ID FROM clients WHERE ID = ?");
  EXPECT_EQ(SqlStatusOf([&] { stmt->Execute(nullptr); }), 502);
  stmt->Unprepare();
  EXPECT_EQ(stmt->CursorId(), TSSQLSqlStmt::kNoCursor);
  // A statement without text has nothing to run.
  auto empty = Statement("");
  EXPECT_EQ(CodeOf([&] { empty->Execute(nullptr); }), DBIERR_INVALIDPARAM);
}

TEST(SqlErrorTest, ChecksAndRaises) {
  EXPECT_EQ(SqlCheck(0), 0);
  EXPECT_THROW(SqlCheck(9), EQueltEOFError);
  try {
    SqlCheck(-109);
    FAIL();
  } catch (const EScalableSQLEngineError& e) {
    EXPECT_EQ(e.NativeCode(), -109);  // the sign stays
    EXPECT_EQ(e.ErrorCode(), DBIERR_EOF);  // through the status map
  }
  try {
    RaiseSqlErrorContext(205, std::string(300, 'u'));
    FAIL();
  } catch (const EScalableSQLEngineError& e) {
    EXPECT_EQ(e.NativeCode(), 205);
    EXPECT_EQ(e.ErrorCode(), DBIERR_INVALIDPASSWORD);
    EXPECT_EQ(e.Context(), std::string(255, 'u'));
  }
  try {
    RaiseSqlError(804);
    FAIL();
  } catch (const EBtrieveEngineError& e) {  // an SQL error is a record engine error
    EXPECT_EQ(e.NativeCode(), 804);
    EXPECT_TRUE(e.Context().empty());
  }
}

}  // namespace
}  // namespace sqldriver
