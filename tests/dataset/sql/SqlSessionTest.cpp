// The SQL session over the real engines: its databases log in to the SQL engine through the
// libraries the session loads and run statements whose rows are read as cursors; its alias
// list holds the SQL engine's databases beside the registry aliases; the database type rule;
// alias parameters; and the libraries unloaded by the last session.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "dataset/core/BseEngine.h"
#include "dataset/sql/SqlSession.h"
#include "tests/dataset/sql/AliasNames.h"
#include "tests/dataset/sql/SqlDriverFixture.h"

namespace sqldriver {
namespace {

// The database is a directory with its dictionary beside the files, and the fixture does not log
// in. Every test works through a facade whose current session must be a TBtrSqlSession.
class SqlSessionTest : public SqlDirectoryTest {
 protected:
  // The SQL engine is unloaded so tests can see when the session loads it. DbNamesUnavailable is
  // process-wide and some tests set it, so it is cleared here and in TearDown.
  void SetUp() override {
    SqlDirectoryTest::SetUp();
    if (HasFatalFailure()) return;
    // The fixture has loaded the SQL libraries for its own use; the session loads them anew.
    UnloadSqlEngine();
    DbNamesUnavailable = false;
    facade = MakeObject<TVirtEng>(&CreateListItem<TBtrSqlSession>, nullptr, nullptr);
    TBaseSession* current = nullptr;
    ASSERT_EQ(facade->GetCurrentSession(current), 0);
    // The cast yields null for any other session type, which the ASSERT below rejects.
    session = dynamic_cast<TBtrSqlSession*>(current);
    ASSERT_NE(session, nullptr);
  }
  void TearDown() override {
    // The facade and its sessions go first, so anything they loaded is released before the base
    // TearDown logs out and unloads the engines.
    facade.reset();
    DbNamesUnavailable = false;
    SqlDirectoryTest::TearDown();
  }

  // A failed open is reported with EXPECT and leaves db null, so callers ASSERT on the returned
  // pointer.
  TBtrSqlDatabase* Open(const std::string& name) {
    TBaseDatabase* db = nullptr;
    EXPECT_EQ(facade->OpenDatabase(name.c_str(), nullptr, 0, 0, nullptr, 0, nullptr, nullptr, db), 0)
        << name;
    return dynamic_cast<TBtrSqlDatabase*>(db);
  }
  // Ids reads the first column as 4-byte integers until end of file.
  std::vector<int32_t> Select(TBtrSqlDatabase* db, const std::string& text) {
    TSqlStmt* stmt = nullptr;
    db->TextStatement(text.c_str(), stmt);
    return Ids(*stmt);
  }
  void WriteAlias(const std::string& name) {
    WriteRegistry("[HKEY_LOCAL_MACHINE\\Software\\Quelt\\Btrieve\\Aliases\\" + name +
                  "]\r\n\"PhysicalName\"=\"" + dir_ + "\"\r\n\r\n");
  }

  TObjectPtr<TVirtEng> facade;
  // This pointer is not owned; the facade owns the session.
  TBtrSqlSession* session = nullptr;
};

TEST_F(SqlSessionTest, ADatabaseLoggedInThroughTheSessionReadsStatementRowsAsACursor) {
  // The database is opened by its directory path. The SQL libraries stay unloaded until the first
  // statement, which also logs in.
  TBtrSqlDatabase* db = Open(dir_);
  ASSERT_NE(db, nullptr);
  EXPECT_STREQ(db->Descriptor().Name, "Btrieve (FILE.DDF)");
  EXPECT_EQ(std::memcmp(db->ClientId(), session->ClientId(), 16), 0);
  EXPECT_FALSE(session->SqlLibrariesLoaded()) << "nothing of SQL until a statement needs it";
  EXPECT_EQ(Select(db, "SELECT ID FROM clients ORDER BY ID"), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_TRUE(db->LoggedIn());
  EXPECT_TRUE(session->SqlLibrariesLoaded());
  EXPECT_TRUE(session->DatabasesMade());
}

TEST_F(SqlSessionTest, AliasListHoldsTheSqlEnginesDatabasesAndTheRegistryAliases) {
  // SetUp pointed the environment at this file, so the engine lists SALES, and the alias list
  // shows it as "@SALES".
  std::ofstream(Path("sqlnames.ini")) << "[Local]\nSALES=" << dir_ << "\n";
  WriteAlias("FIXTURE");
  const std::vector<std::string> names = AliasNames(*session);
  EXPECT_NE(std::find(names.begin(), names.end(), "FIXTURE"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "@SALES"), names.end());
  EXPECT_FALSE(DbNamesUnavailable);
  // An SQL engine's database opens by its name and logs in by it.
  TBtrSqlDatabase* db = Open("@SALES");
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(Select(db, "SELECT ID FROM fees WHERE CLIENT = 2"), (std::vector<int32_t>{3}));
}

TEST_F(SqlSessionTest, OnceTheSqlEngineIsFoundMissingTheRegistryAliasesAreListed) {
  std::ofstream(Path("sqlnames.ini")) << "[Local]\nSALES=" << dir_ << "\n";
  WriteAlias("FIXTURE");
  // The lowercase "fixture" below still opens the alias FIXTURE.
  DbNamesUnavailable = true;  // what a missing or unusable engine left behind
  EXPECT_EQ(AliasNames(*session), (std::vector<std::string>{"FIXTURE"}));
  EXPECT_FALSE(session->SqlLibrariesLoaded()) << "the engine is not asked again";
  TBtrSqlDatabase* db = Open("fixture");
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(Select(db, "SELECT ID FROM clients WHERE ID = 2"), (std::vector<int32_t>{2}));
}

// Traced through the cases: the type "@LOCAL" is kept when the directory holds USER.DDF, when the
// flag is 1, or when the name begins with '@'. Otherwise it becomes "STANDARD". "BTRIEVE" becomes
// "STANDARD" even with USER.DDF present.
TEST_F(SqlSessionTest, DatabaseTypeOfAnSqlEngineDatabaseStaysWhereItsDictionaryIs) {
  const std::string withUsers = dir_ + "/users/";
  std::filesystem::create_directories(withUsers);
  std::ofstream(withUsers + "USER.DDF") << "";
  const std::string without = dir_ + "/";
  struct Case {
    const char* name;
    const char* type;
    std::string directory;
    int32_t flag;
    const char* expected;
  } cases[] = {
      {"SALES", "@LOCAL", withUsers, 0, "@LOCAL"},
      {"SALES", "@LOCAL", without, 0, "STANDARD"},
      {"SALES", "@LOCAL", without, 1, "@LOCAL"},  // the base rule leaves a flagged type
      {"@SALES", "@LOCAL", without, 0, "@LOCAL"},
      {"SALES", "BTRIEVE", withUsers, 0, "STANDARD"},
  };
  for (const Case& c : cases) {
    // The descriptor is zeroed so the copied texts are terminated and the other fields are zero.
    TDatabaseDesc desc = {};
    std::strcpy(desc.Name, c.name);
    std::strcpy(desc.DbType, c.type);
    std::strcpy(desc.PhysicalName, c.directory.c_str());
    session->SetDatabaseType(c.flag, desc);
    EXPECT_STREQ(desc.DbType, c.expected) << c.name << " " << c.type << " " << c.directory;
  }
}

TEST_F(SqlSessionTest, DatabaseWithoutParametersTakesTheAliasConfiguration) {
  // The alias carries a USER NAME parameter that a database created without parameters takes.
  ASSERT_EQ(facade->AddAlias("MVSQL", "", "USER NAME:\"carol\";", 0), 0);
  TDatabaseDesc desc = {};
  std::strcpy(desc.Name, "MVSQL");
  std::strcpy(desc.PhysicalName, (dir_ + "/").c_str());
  TBaseDatabase* db = nullptr;
  session->CreateDatabase(desc, TDatabaseOpenArgs{}, db);
  ASSERT_NE(db, nullptr);
  EXPECT_STREQ(db->UserName(), "carol");
  // Parameters given by the caller win.
  TFieldDesc param = {};
  std::strcpy(param.FieldName, "USER NAME");
  // The length 5 covers "dave" and its terminator.
  param.FieldLength = 5;
  char values[8] = "dave";
  TDatabaseOpenArgs args;
  args.ParamCount = 1;
  args.ParamDescs = &param;
  args.ParamValues = values;
  TBaseDatabase* given = nullptr;
  session->CreateDatabase(desc, args, given);
  EXPECT_STREQ(given->UserName(), "dave");
}

// Both sessions load the libraries. Closing one leaves the engine loaded; resetting the facade
// closes the last session and unloads it.
TEST_F(SqlSessionTest, LastSessionUnloadsTheSqlLibraries) {
  TBaseSession* other = nullptr;
  ASSERT_EQ(facade->CreateSession(nullptr, other, nullptr), 0);
  ASSERT_TRUE(static_cast<TBtrSqlSession*>(other)->LoadSqlLibraries());
  ASSERT_TRUE(session->LoadSqlLibraries());
  ASSERT_EQ(facade->CloseSession(other), 0);
  EXPECT_TRUE(IsSqlEngineLoaded()) << "another session still uses the SQL engine";
  facade.reset();
  EXPECT_FALSE(IsSqlEngineLoaded());
}

}  // namespace
}  // namespace sqldriver
