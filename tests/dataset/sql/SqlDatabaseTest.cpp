// The SQL database over the real engine, opened by a small session that loads the engine:
// parameters and alias settings, login statuses, statements, stored procedures, and
// transactions on the SQL and the Btrieve path.
#include <cstring>
#include <fstream>
#include <vector>

#include "dataset/core/BseSession.h"
#include "dataset/sql/SqlDb.h"
#include "tests/dataset/sql/SqlDriverFixture.h"
#include "tests/dataset/support/TestSession.h"

namespace sqldriver {
namespace {

// The SQL session's part this database needs: the engine's libraries, loaded on demand.
class TSqlTestSession : public dataset_test::TTestRootSession, public TSqlLibraryLoader {
 public:
  using TTestRootSession::TTestRootSession;
  // Counts every call, refused ones too, so tests can see that loading is lazy and happens once;
  // with refuse set, it reports failure without touching the engine.
  bool LoadSqlLibraries() override {
    ++loads;
    return !refuse && LoadSqlEngine() == 0;
  }
  int loads = 0;
  bool refuse = false;
};

// Each test gets a fresh session named "SQL" on the test directory. The session is dropped before
// the directory fixture tears down.
class SqlDatabaseTest : public SqlDirectoryTest {
 protected:
  void SetUp() override {
    SqlDirectoryTest::SetUp();
    session_ = MakeObject<TSqlTestSession>(nullptr, nullptr, "SQL", dir_.c_str());
  }
  void TearDown() override {
    session_.reset();
    SqlDirectoryTest::TearDown();
  }

  // A database of the session: a directory, or "@name" of the engine's names file.
  TBtrSqlDatabase* Open(const std::string& name, const char* password = nullptr,
                        uint16_t paramCount = 0) {
    // Value-initialised, so the strncpy calls below, which copy at most size-1 bytes, always leave
    // a terminator.
    TDatabaseDesc d{};
    std::strncpy(d.Name, name.c_str(), sizeof d.Name - 1);
    // Only an "@name" passes through as the physical name; any other name, such as "MVSQL", gets
    // the test directory.
    const std::string physical = name[0] == '@' ? name : dir_;
    std::strncpy(d.PhysicalName, physical.c_str(), sizeof d.PhysicalName - 1);
    std::strcpy(d.DbType, "BTRIEVE");
    TDatabaseOpenArgs args;
    args.Password = password;
    TFieldDesc param{};
    char values[16] = "x";
    // With a count, one optional parameter "OTHER" = "x" is passed. The arrays it points to are
    // locals, valid only during the NewObject call.
    if (paramCount) {
      std::strcpy(param.FieldName, "OTHER");
      args.ParamCount = 1;
      args.ParamDescs = &param;
      args.ParamValues = values;
    }
    return NewObject<TBtrSqlDatabase>(session_.get(), &session_->Databases(), &d, args);
  }
  void WriteAlias(const std::string& name, const std::string& values) {
    // The values must already be lines in the registry file's format, each ending in "\r\n".
    WriteRegistry("[HKEY_LOCAL_MACHINE\\Software\\Quelt\\Btrieve\\Aliases\\" + name + "]\r\n" +
                  values);
  }
  // Returns whatever statement TextStatement creates; stmt starts null so a reused pointer is
  // never passed in.
  TSqlStmt* Text(TBtrSqlDatabase* db, const std::string& text) {
    TSqlStmt* stmt = nullptr;
    db->TextStatement(text.c_str(), stmt);
    return stmt;
  }

  TObjectPtr<TSqlTestSession> session_;
};

// The registry gives user "alice" and password "fromreg" to the alias MVSQL.
TEST_F(SqlDatabaseTest, ParametersAndAliasSettings) {
  WriteAlias("MVSQL", "\"User\"=\"alice\"\r\n\"Password\"=\"fromreg\"\r\n");
  TBtrSqlDatabase* db = Open("MVSQL");
  EXPECT_EQ(db->TypeName(), "SQL");
  EXPECT_STREQ(db->UserName(), "alice");
  EXPECT_STREQ(db->Password(), "fromreg");
  // A password given at opening is kept.
  EXPECT_STREQ(Open("MVSQL", "given")->Password(), "given");
  // With optional parameters the registry is not read.
  EXPECT_STREQ(Open("MVSQL", nullptr, 1)->UserName(), "");

  // The cases run in order on one database, so each expectation builds on the last. For example,
  // after "USER NAME" sets u3, "Password" p1 leaves the user at u3. Names match without regard to
  // case, "user name" counts as User, and "Other" changes neither.
  struct Case {
    const char* name;
    const char* value;
    const char* user;
    const char* password;
  } cases[] = {
      {"User", "u1", "u1", "fromreg"},      {"user name", "u2", "u2", "fromreg"},
      {"USER NAME", "u3", "u3", "fromreg"}, {"Password", "p1", "u3", "p1"},
      {"PASSWORD", "p2", "u3", "p2"},       {"Other", "x", "u3", "p2"},
  };
  for (const Case& c : cases) {
    db->SetParam(c.name, c.value);
    EXPECT_STREQ(db->UserName(), c.user) << c.name;
    EXPECT_STREQ(db->Password(), c.password) << c.name;
  }
  // A 40-character user name is cut to 31 characters.
  db->SetParam("User", std::string(40, 'n').c_str());
  EXPECT_EQ(std::string(db->UserName()), std::string(31, 'n'));
}

TEST_F(SqlDatabaseTest, ADirectoryLogsInAsDataAndDictionary) {
  TBtrSqlDatabase* db = Open(dir_);
  EXPECT_FALSE(db->LoggedIn());
  // Opening alone neither loads the libraries nor logs in.
  EXPECT_EQ(session_->loads, 0);  // nothing of SQL until it is needed
  db->Login();
  EXPECT_TRUE(db->LoggedIn());
  EXPECT_TRUE(db->SqlLoaded());
  db->Login();  // once logged in, nothing happens
  EXPECT_EQ(session_->loads, 1);
  auto* stmt = Text(db, "SELECT ID FROM clients ORDER BY ID");
  EXPECT_EQ(db->Statements().Count(), 1);
  EXPECT_EQ(Ids(*stmt), (std::vector<int32_t>{1, 2, 3}));
  db->Logout();
  EXPECT_FALSE(db->LoggedIn());
  // The engine has no login now: a new one for another database succeeds.
  EXPECT_EQ(sqlapi::XQLLogin("", "", dir_.c_str(), dictionary_.c_str(), "", 0), 0);
  sqlapi::XQLLogout();
}

TEST_F(SqlDatabaseTest, AnSqlDatabaseLogsInByItsName) {
  // The names file maps SALES to the test directory, which "@SALES" resolves through.
  std::ofstream(Path("sqlnames.ini")) << "[Local]\nSALES=" << dir_ << "\n";
  TBtrSqlDatabase* db = Open("@SALES");
  // The statement logs in by itself; no Login call is needed first.
  auto* stmt = Text(db, "SELECT ID FROM fees WHERE CLIENT = 2");
  EXPECT_TRUE(db->LoggedIn());
  EXPECT_EQ(Ids(*stmt), (std::vector<int32_t>{3}));
  // Its table list is the engine's, not a Btrieve dictionary's.
  TBaseTable* list = nullptr;
  // The engine refuses with status 285, and list is left null.
  EXPECT_EQ(SqlStatusOf([&] { db->OpenTableList(false, nullptr, false, list); }), 285);
  EXPECT_EQ(list, nullptr);
}

TEST_F(SqlDatabaseTest, LoginStatuses) {
  // Only the user and password in this entry are let in: anyone else gets status 205, with the
  // user name as the error's context.
  std::ofstream(Path("sqlnames.ini")) << "[Local]\nGUARDED=" << dir_ << ";;boss;secret\n";
  // 205: refused, with the user name.
  TBtrSqlDatabase* db = Open("@GUARDED");
  db->SetParam("User", "intruder");
  try {
    db->Login();
    FAIL();
  } catch (const EScalableSQLEngineError& e) {
    EXPECT_EQ(e.NativeCode(), 205);
    EXPECT_EQ(e.Context(), "intruder");
  }
  EXPECT_FALSE(db->LoggedIn());
  // Others: with the directory.
  TBtrSqlDatabase* missing = Open(dir_ + "/nowhere");
  // Open gave a plain name the test directory, so the physical name is overwritten to make the
  // login fail on a missing directory.
  std::strcpy(missing->Descriptor().PhysicalName, (dir_ + "/nowhere").c_str());
  try {
    missing->Login();
    FAIL();
  } catch (const EScalableSQLEngineError& e) {
    EXPECT_NE(e.NativeCode(), 0);
    EXPECT_EQ(e.Context(), dir_ + "/nowhere");
  }
  // 51: silent, still logged out, so the next statement tries again.
  ::setenv("MAROVELL_SQL_LOGIN_STATUS", "51", 1);
  // The environment variable makes this login report 51: no exception is thrown, and the database
  // stays logged out.
  TBtrSqlDatabase* quiet = Open(dir_);
  EXPECT_NO_THROW(quiet->Login());
  EXPECT_FALSE(quiet->LoggedIn());
  ::unsetenv("MAROVELL_SQL_LOGIN_STATUS");
  // With the variable gone, the statement's own login succeeds.
  Text(quiet, "SELECT ID FROM clients");
  EXPECT_TRUE(quiet->LoggedIn());
  // 0 with the right user.
  quiet->Logout();
  // "BOSS" is accepted against the entry's lower-case user.
  db->SetParam("User", "BOSS");
  db->SetParam("Password", "secret");
  db->Login();
  EXPECT_TRUE(db->LoggedIn());
}

TEST_F(SqlDatabaseTest, MissingLibrariesAreStatus2103) {
  // While refused, both Login and NewStatement fail with 2103 and nothing counts as loaded.
  session_->refuse = true;
  TBtrSqlDatabase* db = Open(dir_);
  EXPECT_EQ(SqlStatusOf([&] { db->Login(); }), 2103);
  TSqlStmt* stmt = nullptr;
  EXPECT_EQ(SqlStatusOf([&] { db->NewStatement(stmt); }), 2103);
  EXPECT_FALSE(db->SqlLoaded());
  session_->refuse = false;
  // Once the loader succeeds, the same call loads the libraries and registers a statement that has
  // no text yet.
  db->NewStatement(stmt);
  EXPECT_TRUE(db->SqlLoaded());
  EXPECT_FALSE(stmt->HasText());
  EXPECT_EQ(db->Statements().Count(), 1);
}

TEST_F(SqlDatabaseTest, StatementsOfKind2Only) {
  TBtrSqlDatabase* db = Open(dir_);
  TSqlStmt* stmt = nullptr;
  // Kind 1 is refused before any login is tried, as the next line checks.
  EXPECT_EQ(CodeOf([&] { db->StatementOfKind(1, "SELECT 1", stmt, 0); }), DBIERR_NOTSUPPORTED);
  EXPECT_FALSE(db->LoggedIn());
  db->StatementOfKind(2, "SELECT ID FROM clients WHERE ID = 1", stmt, 0);
  EXPECT_EQ(Ids(*stmt), (std::vector<int32_t>{1}));
  // An existing statement takes the new text.
  TSqlStmt* same = stmt;
  // Passing in the existing statement reuses it: the pointer is unchanged and the count stays 1.
  db->StatementOfKind(2, "SELECT ID FROM clients WHERE ID = 3", stmt, 0);
  EXPECT_EQ(stmt, same);
  EXPECT_EQ(Ids(*stmt), (std::vector<int32_t>{3}));
  // Freeing the database frees its statements.
  EXPECT_EQ(db->Statements().Count(), 1);
}

TEST_F(SqlDatabaseTest, StoredProceduresAreListedAndRun) {
  // The procedures are added out of order, but the list reads them back sorted.
  AddProcedure("BIGFEES", "SELECT ID FROM fees WHERE HOURS > 1 ORDER BY ID");
  AddProcedure("ALLFEES", "SELECT ID FROM fees ORDER BY ID");
  TBtrSqlDatabase* db = Open(dir_);
  TBaseTable* list = nullptr;
  db->OpenProcedureList(1, 2, 3, list);
  ASSERT_NE(list, nullptr);
  // The list is registered among the database's cursors.
  EXPECT_EQ(db->Cursors().IndexOf(list) >= 0, true);
  char entry[TBtrSqlProcTable::kProcEntrySize];
  std::vector<std::string> names;
  try {
    for (;;) {
      // GetRecord moves on by itself here: each call yields the next name at the start of entry,
      // until EOF.
      list->GetRecord(0, entry, nullptr);
      names.emplace_back(entry);
    }
  } catch (const EQueltEOFError&) {
  }
  EXPECT_EQ(names, (std::vector<std::string>{"ALLFEES", "BIGFEES"}));

  TSqlStmt* stmt = nullptr;
  // The statement's text is "EXEC " plus the name, and its Value is 1. An unknown name fails with
  // status 211.
  db->ProcedureStatement("BIGFEES", stmt);
  EXPECT_EQ(stmt->Text(), "EXEC BIGFEES");
  EXPECT_EQ(stmt->Value(), 1);
  EXPECT_EQ(Ids(*stmt), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(SqlStatusOf([&] { db->ProcedureStatement("NOSUCH", stmt); }), 211);
}

TEST_F(SqlDatabaseTest, SqlTransactionsCommitAndRollBack) {
  TBtrSqlDatabase* db = Open(dir_);
  db->Login();
  void* transaction = nullptr;
  // On a logged-in database the transaction is an SQL one, and the handle returned is the database
  // itself.
  db->BeginTransaction(0, transaction);
  EXPECT_EQ(transaction, db);
  EXPECT_TRUE(db->SqlTransaction());
  EXPECT_EQ(db->TransactionState(), 1);
  EXPECT_EQ(CodeOf([&] { db->BeginTransaction(0, transaction); }), DBIERR_ACTIVETRAN);
  db->RunText("UPDATE fees SET HOURS = 40 WHERE ID = 1");
  // Mode 2 rolls back, so the stored HOURS at byte 13 of the first record is still 2.
  db->EndTransaction(transaction, 2);  // rolled back
  EXPECT_EQ(db->TransactionState(), 0);
  int16_t hours;
  std::memcpy(&hours, Records("fees.dat")[0].data() + 13, 2);
  EXPECT_EQ(hours, 2);

  db->BeginTransaction(0, transaction);
  db->RunText("UPDATE fees SET HOURS = 41 WHERE ID = 1");
  db->EndTransaction(transaction, 7);  // any other mode commits
  std::memcpy(&hours, Records("fees.dat")[0].data() + 13, 2);
  EXPECT_EQ(hours, 41);
}

TEST_F(SqlDatabaseTest, ABtrieveTransactionEndsOnTheBtrievePath) {
  TBtrSqlDatabase* db = Open(dir_);
  void* transaction = nullptr;
  // Not logged in at this point, so the transaction goes down the Btrieve path.
  db->BeginTransaction(0, transaction);
  EXPECT_FALSE(db->SqlTransaction());
  // A record written in the Btrieve transaction.
  TBaseTable* fees = nullptr;
  db->OpenTable("fees", TTableOpenArgs{}, fees);
  TCursorProps props;
  fees->GetCursorProps(props);
  std::vector<uint8_t> record(props.RecordBufferSize, 0);
  const int32_t client = 9;
  std::memcpy(record.data() + 4, &client, 4);
  // The zeroed ID is numbered by the engine as 4, the next after the three fees.
  fees->InsertRecord(0, record.data());
  EXPECT_NE(LockedElsewhere("fees.dat", 4), 0);  // not committed yet
  // A statement logs in meanwhile.
  Text(db, "SELECT ID FROM clients");
  EXPECT_TRUE(db->LoggedIn());
  // Logging in during the transaction does not move it: it still ends on the Btrieve path and
  // commits, and record 4 is free to another process.
  db->EndTransaction(transaction, 0);
  EXPECT_EQ(db->TransactionState(), 0);
  EXPECT_EQ(LockedElsewhere("fees.dat", 4), 0);  // committed, seen by another process
}

}  // namespace
}  // namespace sqldriver
