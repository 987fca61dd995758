// Writing through the SQL engine: "*.*" writes of a one-table SELECT *, SQL changes, the
// engine's transaction texts, and what another process sees of them at each step.
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/engines_sql/SqlFixture.h"

namespace sqltest {
namespace {

using namespace sqlengine;
using enginetest::Pos;
using enginetest::Station;

class SqlWriteTest : public SqlTest {
 protected:
  void SetUp() override {
    SqlTest::SetUp();
    ASSERT_EQ(Login(), 0);
  }

  // Runs `step` in a child process, which has the record engine to itself; returns its
  // exit code.
  static int InChild(const std::function<int()>& step) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(step());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // From another process: the status of reading fee `id` by key 0 with a no-wait lock.
  int LockFeeElsewhere(uint32_t id) {
    return InChild([&] {
      Station other;
      Pos pos;
      if (other.Open(pos, Path("fees.dat"))) return 100;
      std::string rec, key(reinterpret_cast<const char*>(&id), 4);
      return static_cast<int>(other.Get(btrieve::ops::kGetEqual + btrieve::bias::kSingleNoWait, pos, rec, key, 0));
    });
  }

  // From another process: how many fees there are.
  int FeesElsewhere() {
    return InChild([&] {
      Station other;
      Pos pos;
      if (other.Open(pos, Path("fees.dat"))) return 100;
      return static_cast<int>(Scan(other, pos, 0).size());
    });
  }

  void Run(const std::string& text, int16_t expect = 0) {
    const uint16_t cursor = Compile(text);
    EXPECT_EQ(Api().exec(cursor), expect) << text;
  }
};

TEST_F(SqlWriteTest, StarDotStarWritesReachTheRecordFile) {
  const uint16_t cursor = Compile("SELECT * FROM clients WHERE CODE = 'C001' ORDER BY ID");
  ASSERT_EQ(Api().exec(cursor), 0);
  const auto columns = Describe(cursor);
  ASSERT_EQ(columns.size(), 8u);
  Row row = FetchOne(cursor, kFetchFirst);
  EXPECT_EQ(row.Position(), 1u);  // a writable row carries its record's position
  const size_t rowSize = row.bytes.size();

  // Insert: a new client from the current row, with a zero ID for the engine to number.
  std::string fresh = row.bytes;
  const uint16_t noteOffset = static_cast<uint16_t>(columns[7].offset);
  std::memcpy(fresh.data(), &noteOffset, 2);  // the prefix word as the library sets it with a memo last
  std::memset(fresh.data() + columns[0].offset, 0, 4);
  std::memcpy(fresh.data() + columns[1].offset, "C009    ", 8);
  std::memset(fresh.data() + columns[7].offset, 0, 200);
  std::memcpy(fresh.data() + columns[7].offset, "a new note", 10);
  uint16_t fieldCount = 1;
  int32_t count = 1;
  ASSERT_EQ(Api().insert(cursor, &fieldCount, "*.*", &count, fresh.data()), 0);
  EXPECT_EQ(count, 1);
  row = FetchOne(cursor, kFetchCurrent);  // the written row is current, numbered
  EXPECT_EQ(row.Int(0), 4);
  EXPECT_EQ(row.Text(1), "C009");
  auto records = Records("clients.dat");
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[3].substr(4, 4), "C009");
  EXPECT_EQ(records[3].size(), 52u + 11u);  // the note stored to its end
  EXPECT_EQ(records[3].substr(52, 10), "a new note");

  // Update the first row.
  row = FetchOne(cursor, kFetchFirst);
  std::string changed = row.bytes;
  std::memcpy(changed.data() + columns[2].offset, "Smith Renamed\0", 14);
  count = 1;
  ASSERT_EQ(Api().update(cursor, &fieldCount, "*.*", &count, changed.data()), 0);
  EXPECT_EQ(FetchOne(cursor, kFetchCurrent).Text(2), "Smith Renamed");
  records = Records("clients.dat");
  EXPECT_STREQ(records[0].c_str() + 12, "Smith Renamed");
  EXPECT_EQ(records[0].substr(52, 10), "First note");  // the rest of the record kept

  // Remove the second row: the cursor stands between its neighbours.
  EXPECT_EQ(FetchOne(cursor, kFetchNext).Int(0), 4);
  EXPECT_EQ(FetchOne(cursor, kFetchNext).Int(0), 3);
  EXPECT_EQ(FetchOne(cursor, kFetchPrior).Int(0), 4);
  count = 1;
  ASSERT_EQ(Api().remove(cursor, &fieldCount, "*.*", &count), 0);
  FetchOne(cursor, kFetchCurrent, kEndOfRows);
  EXPECT_EQ(FetchOne(cursor, kFetchNext).Int(0), 3);
  EXPECT_EQ(FetchOne(cursor, kFetchPrior).Int(0), 1);
  records = Records("clients.dat");
  ASSERT_EQ(records.size(), 3u);
  for (const std::string& r : records) EXPECT_NE(r.substr(4, 4), "C009");
  EXPECT_EQ(rowSize, 2u + 252u + 4u);
}

TEST_F(SqlWriteTest, BlockInsertWritesEveryRowOrNone) {
  const uint16_t cursor = Compile("SELECT * FROM fees");
  ASSERT_EQ(Api().exec(cursor), 0);
  const auto columns = Describe(cursor);
  const Row model = FetchOne(cursor, kFetchFirst);
  const size_t rowSize = model.bytes.size();
  std::string rows = model.bytes + model.bytes;
  std::memset(rows.data() + columns[0].offset, 0, 4);  // numbered by the engine
  const uint32_t taken = 2;
  std::memcpy(rows.data() + rowSize + columns[0].offset, &taken, 4);  // a duplicate ID
  uint16_t fieldCount = 1;
  int32_t count = 2;
  EXPECT_EQ(Api().insert(cursor, &fieldCount, "*.*", &count, rows.data()), 5);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Records("fees.dat").size(), 3u);
  std::memset(rows.data() + rowSize + columns[0].offset, 0, 4);
  count = 2;
  EXPECT_EQ(Api().insert(cursor, &fieldCount, "*.*", &count, rows.data()), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(Records("fees.dat").size(), 5u);
}

TEST_F(SqlWriteTest, OtherResultsRefuseWrites) {
  const char* texts[] = {
      "SELECT NAME FROM clients",
      "SELECT * FROM clients c JOIN fees f ON f.CLIENT = c.ID",
      "SELECT COUNT(*) FROM fees",
      "SELECT ID, CODE, NAME, BALANCE, OPENED, ACTIVE, RATE, NOTES FROM clients",
  };
  for (const char* text : texts) {
    const uint16_t cursor = Compile(text);
    ASSERT_EQ(Api().exec(cursor), 0);
    Describe(cursor);
    Row row = FetchOne(cursor, kFetchFirst);
    uint16_t fieldCount = 1;
    int32_t count = 1;
    EXPECT_EQ(Api().insert(cursor, &fieldCount, "*.*", &count, row.bytes.data()), kReadOnlyResult) << text;
    EXPECT_EQ(Api().update(cursor, &fieldCount, "*.*", &count, row.bytes.data()), kReadOnlyResult) << text;
    EXPECT_EQ(Api().remove(cursor, &fieldCount, "*.*", &count), kReadOnlyResult) << text;
  }
  EXPECT_EQ(Records("clients.dat").size(), 3u);
  EXPECT_EQ(Records("fees.dat").size(), 3u);
}

TEST_F(SqlWriteTest, SqlChangesHappenWholeOrNotAtAll) {
  Run("UPDATE fees SET AMOUNT = AMOUNT + 1.25, HOURS = 7 WHERE CLIENT = 1");
  auto fees = Records("fees.dat");
  EXPECT_EQ(fees[0].substr(8, 5), Packed("10125", 5));
  EXPECT_EQ(fees[1].substr(8, 5), Packed("5175", 5));
  EXPECT_EQ(fees[2].substr(8, 5), Packed("1000", 5));
  EXPECT_EQ(fees[0].substr(19, 20), "0001234567890123456I");  // columns not set stay as they were

  // The second row repeats a unique ID: the first is not kept either.
  Run("INSERT INTO fees (ID, CLIENT, AMOUNT) VALUES (100, 1, 1.00), (1, 2, 2.00)", 5);
  EXPECT_EQ(Records("fees.dat").size(), 3u);
  Run("INSERT INTO fees (CLIENT, AMOUNT, SPENT) VALUES (2, 3.5, '08:15:00')");
  fees = Records("fees.dat");
  ASSERT_EQ(fees.size(), 4u);
  EXPECT_EQ(fees[3].substr(0, 4), std::string("\x04\0\0\0", 4));
  EXPECT_EQ(fees[3].substr(15, 4), std::string("\0\0\x0F\x08", 4));
  // A value that does not fit its field is refused, not cut.
  Run("UPDATE fees SET HOURS = 70000 WHERE ID = 1", kBadValue);
  Run("DELETE FROM fees WHERE CLIENT = 1");
  EXPECT_EQ(Records("fees.dat").size(), 2u);

  // Columns left out are blank in their type's way.
  Run("INSERT INTO clients (CODE) VALUES ('C005')");
  const auto clients = Records("clients.dat");
  ASSERT_EQ(clients.size(), 4u);
  EXPECT_EQ(clients[3].substr(4, 8), "C005    ");
  EXPECT_EQ(clients[3].substr(12, 21), std::string(21, '\0'));
  EXPECT_EQ(clients[3].substr(33, 6), Packed("0", 6));
  EXPECT_EQ(clients[3].size(), 53u);  // an empty note
}

// Every table has a hidden column of its whole record, as read: SQL reads it, never writes it.
TEST_F(SqlWriteTest, TheRecordColumnIsReadOnly) {
  const auto fees = Records("fees.dat");
  const auto rows = Query("SELECT hex(_record_) FROM fees WHERE ID = 1");
  ASSERT_EQ(rows.size(), 1u);
  std::string hex;
  for (unsigned char c : fees[0]) {
    char two[3];
    std::snprintf(two, sizeof two, "%02X", c);
    hex += two;
  }
  EXPECT_EQ(rows[0].Text(0), hex);
  EXPECT_EQ(Query("SELECT * FROM fees").at(0).bytes.size(), 2u + 39u + 4u);  // not one of SELECT *'s columns
  for (const char* text : {"UPDATE fees SET _record_ = x'00' WHERE ID = 1",
                           "UPDATE fees SET _record_ = (SELECT _record_ FROM fees WHERE ID = 2) WHERE ID = 1",
                           "UPDATE fees SET _record_ = x'00' FROM (SELECT 1 AS X) AS S WHERE fees.ID = S.X",
                           "INSERT INTO fees (CLIENT, _record_) VALUES (1, x'00')"})
    Run(text, kBadValue);
  EXPECT_EQ(Records("fees.dat"), fees);
  // The record as read is no change to it.
  Run("UPDATE fees SET _record_ = _record_, HOURS = HOURS");
  EXPECT_EQ(Records("fees.dat"), fees);
}

// RATE of each client, by ID, from the clients' records.
std::vector<double> Rates(const std::vector<std::string>& clients) {
  std::vector<double> rates;
  for (const std::string& rec : clients) {
    double rate;
    std::memcpy(&rate, rec.data() + 44, 8);
    rates.push_back(rate);
  }
  return rates;
}

// What `statement` makes of the clients' RATE when SQLite runs it over tables of its own
// that hold the same clients (ID, RATE) and fees (ID, CLIENT, HOURS).
std::vector<double> RatesSqliteGives(const std::vector<std::string>& clients, const std::vector<std::string>& fees,
                                     const std::string& statement) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  auto run = [&](const std::string& sql) {
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  };
  run("CREATE TABLE clients (ID INTEGER PRIMARY KEY, RATE REAL)");
  run("CREATE TABLE fees (ID INTEGER PRIMARY KEY, CLIENT INTEGER, HOURS INTEGER)");
  auto field = [](const std::string& rec, size_t offset, size_t n) {
    int32_t v = 0;
    std::memcpy(&v, rec.data() + offset, n);
    if (n == 2) v = static_cast<int16_t>(v);
    return std::to_string(v);
  };
  const std::vector<double> rates = Rates(clients);
  for (size_t i = 0; i < clients.size(); ++i) {
    char rate[40];
    std::snprintf(rate, sizeof rate, "%.17g", rates[i]);
    run("INSERT INTO clients VALUES (" + field(clients[i], 0, 4) + ", " + rate + ")");
  }
  for (const std::string& fee : fees)
    run("INSERT INTO fees VALUES (" + field(fee, 0, 4) + ", " + field(fee, 4, 4) + ", " + field(fee, 13, 2) + ")");
  run(statement);
  std::vector<double> out;
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT RATE FROM clients ORDER BY ID", -1, &stmt, nullptr), SQLITE_OK);
  while (stmt && sqlite3_step(stmt) == SQLITE_ROW) out.push_back(sqlite3_column_double(stmt, 0));
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

// UPDATE ... FROM computes each changed row whole (the hidden record column too, as read),
// and calls for a change of a row once for each row of the FROM clause it joins: the
// statements change what SQLite's own tables change, and nothing but RATE.
TEST_F(SqlWriteTest, UpdateFromChangesWhatSqliteChanges) {
  const char* statements[] = {
      "UPDATE clients SET RATE = 7 FROM (SELECT 2 AS X) AS S WHERE clients.ID = S.X",
      "UPDATE clients SET RATE = fees.HOURS FROM fees WHERE fees.CLIENT = clients.ID AND fees.ID = 3",
      "UPDATE clients SET RATE = RATE + 1 FROM fees WHERE fees.CLIENT = clients.ID",  // client 1 has two fees
      "UPDATE clients SET RATE = RATE * S.N FROM (SELECT CLIENT, SUM(HOURS) AS N FROM fees GROUP BY CLIENT) AS S "
      "WHERE S.CLIENT = clients.ID",
      "UPDATE clients SET RATE = -C.RATE FROM clients AS C WHERE C.ID = clients.ID AND C.RATE > 1",
  };
  const auto fees = Records("fees.dat");
  for (const char* statement : statements) {
    SCOPED_TRACE(statement);
    const auto before = Records("clients.dat");
    const std::vector<double> expected = RatesSqliteGives(before, fees, statement);
    ASSERT_NE(expected, Rates(before)) << "the case changes something";
    Run(statement);
    const auto after = Records("clients.dat");
    EXPECT_EQ(Rates(after), expected);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
      EXPECT_EQ(after[i].substr(0, 44), before[i].substr(0, 44)) << i;
      EXPECT_EQ(after[i].substr(52), before[i].substr(52)) << i;
    }
  }
  EXPECT_EQ(Records("fees.dat"), fees);
}

// Statements in one SQLite transaction (BEGIN ... COMMIT): each reads what those before it
// wrote, and changes it. A row a statement read, changed by a write of the session's own
// outside SQL (a fetched row written back), is changed by the next statement that reads it.
TEST_F(SqlWriteTest, StatementsOfOneSqliteTransactionChangeWhatTheyRead) {
  const auto before = Records("clients.dat");
  std::vector<double> rates = Rates(before);
  Run("BEGIN");
  for (int i = 0; i < 3; ++i) Run("UPDATE clients SET RATE = RATE + 1 WHERE ID > 0");
  Run("UPDATE clients SET RATE = RATE + 1 FROM fees WHERE fees.CLIENT = clients.ID");
  Run("DELETE FROM clients WHERE ID = 3");
  Run("INSERT INTO clients (CODE, RATE) VALUES ('C004', 4)");
  Run("UPDATE clients SET RATE = RATE * 2");
  Run("COMMIT");
  auto after = Records("clients.dat");
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(Rates(after), (std::vector<double>{(rates[0] + 4) * 2, (rates[1] + 4) * 2, 8}));

  // A row read by one statement and then written back through a cursor is the cursor's
  // write when the next statement reads it.
  Run("BEGIN");
  Run("UPDATE fees SET HOURS = HOURS + 1 WHERE ID = 3");
  const uint16_t cursor = Compile("SELECT * FROM fees ORDER BY ID");
  ASSERT_EQ(Api().exec(cursor), 0);
  Describe(cursor);
  const Row row = FetchOne(cursor, kFetchFirst);
  ASSERT_EQ(row.Int(0), 1);
  std::string changed = row.bytes;
  const int16_t hours = 40;
  std::memcpy(changed.data() + columns_[3].offset, &hours, 2);
  uint16_t fieldCount = 1;
  int32_t count = 1;
  ASSERT_EQ(Api().update(cursor, &fieldCount, "*.*", &count, changed.data()), 0);
  Run("UPDATE fees SET HOURS = HOURS + 1");
  Run("COMMIT");
  const auto fees = Records("fees.dat");
  ASSERT_EQ(fees.size(), 3u);
  int16_t stored[3];
  for (size_t i = 0; i < 3; ++i) std::memcpy(&stored[i], fees[i].data() + 13, 2);
  EXPECT_EQ(stored[0], 41);
  EXPECT_EQ(stored[1], 2);
  EXPECT_EQ(stored[2], 5);
}

// A field that has the record column's name is known to SQL by another.
TEST_F(SqlWriteTest, AFieldNamedAsTheRecordColumnIsRenamed) {
  AddTable(30, "named", "named.dat", enginetest::CreateRecord(6, {{enginetest::Seg{1, 2, 0, 1}}}),
           {{"ID", 1, 0, 2}, {"_RECORD_", 1, 2, 4}}, {std::string("\x01\0\x07\0\0\0", 6)});
  ASSERT_EQ(Api().logout(), 0);  // the table came after the login
  ASSERT_EQ(Login(), 0);
  const auto rows = Query("SELECT * FROM named");
  ASSERT_EQ(columns_.size(), 2u);
  EXPECT_EQ(columns_[1].name, "_RECORD__2");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Int(1), 7);
  Run("UPDATE named SET _RECORD__2 = 8");
  EXPECT_EQ(Query("SELECT _RECORD__2, length(_record_) FROM named").at(0).Int(0), 8);
}

TEST_F(SqlWriteTest, TransactionsCommitAndRollBackAsAnotherProcessSees) {
  Run("START TRANSACTION");
  Run("START TRANSACTION", 37);
  Run("INSERT INTO fees (CLIENT, AMOUNT) VALUES (1, 9.99)");
  EXPECT_EQ(FeesElsewhere(), 3);  // not yet committed
  Run("ROLLBACK WORK");
  EXPECT_EQ(FeesElsewhere(), 3);
  EXPECT_EQ(Records("fees.dat").size(), 3u);

  Run("start   transaction;");
  Run("INSERT INTO fees (CLIENT, AMOUNT) VALUES (1, 9.99)");
  Run("DELETE FROM fees WHERE ID = 3");
  Run("COMMIT WORK");
  EXPECT_EQ(FeesElsewhere(), 3);
  const auto fees = Records("fees.dat");
  ASSERT_EQ(fees.size(), 3u);
  EXPECT_EQ(fees[2].substr(8, 5), Packed("999", 5));
  Run("COMMIT WORK", 39);
}

// Point UPDATEs by key inside a transaction, of some rows several times (from the second
// change of a write on, the engine writes a record over its old bytes): another process
// sees none of them until the commit, a rollback leaves the file as it was, and a commit
// lands every one.
TEST_F(SqlWriteTest, PointUpdatesInATransactionRollBackAndCommitWhole) {
  // From another process: the sum of the fees' HOURS.
  auto hoursElsewhere = [&] {
    return InChild([&] {
      Station other;
      Pos pos;
      if (other.Open(pos, Path("fees.dat"))) return 255;
      int sum = 0;
      for (const std::string& rec : Scan(other, pos, 0)) {
        int16_t hours;
        std::memcpy(&hours, rec.data() + 13, 2);
        sum += hours;
      }
      return sum;
    });
  };
  auto hours = [&] {
    std::vector<int64_t> v;
    for (const Row& row : Query("SELECT HOURS FROM fees ORDER BY ID")) v.push_back(row.Int(0));
    return v;
  };
  const auto before = Records("fees.dat");
  ASSERT_EQ(hours(), (std::vector<int64_t>{2, 1, 3}));
  const uint16_t update = Compile("UPDATE fees SET HOURS = HOURS + 1 WHERE ID = @id");
  for (const char* end : {"ROLLBACK WORK", "COMMIT WORK"}) {
    SCOPED_TRACE(end);
    Run("START TRANSACTION");
    for (const char* id : {"1", "2", "1", "3", "1", "3"}) {
      ASSERT_EQ(Subst(update, "id", id), 0);
      ASSERT_EQ(Api().exec(update), 0) << id;
    }
    EXPECT_EQ(hours(), (std::vector<int64_t>{5, 2, 5}));
    EXPECT_EQ(hoursElsewhere(), 6);
    Run(end);
  }
  EXPECT_EQ(hours(), (std::vector<int64_t>{5, 2, 5}));
  EXPECT_EQ(hoursElsewhere(), 12);
  const auto after = Records("fees.dat");
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {  // nothing but HOURS changed
    EXPECT_EQ(after[i].substr(0, 13), before[i].substr(0, 13));
    EXPECT_EQ(after[i].substr(15), before[i].substr(15));
  }
}

TEST_F(SqlWriteTest, FetchWithLockHoldsTheRecordAgainstOthers) {
  const uint16_t cursor = Compile("SELECT * FROM fees ORDER BY ID");
  ASSERT_EQ(Api().exec(cursor), 0);
  Describe(cursor);
  EXPECT_EQ(LockFeeElsewhere(1), 0);
  Row row = FetchOne(cursor, kFetchFirst + kFetchLock);
  EXPECT_EQ(row.Int(0), 1);
  EXPECT_EQ(LockFeeElsewhere(1), 84);
  EXPECT_EQ(LockFeeElsewhere(2), 0);
  // Writing the row lets the lock go.
  uint16_t fieldCount = 1;
  int32_t count = 1;
  ASSERT_EQ(Api().update(cursor, &fieldCount, "*.*", &count, row.bytes.data()), 0);
  EXPECT_EQ(LockFeeElsewhere(1), 0);
}

}  // namespace
}  // namespace sqltest
