// The database component over the facade: opening and closing, shared and temporary
// databases, the login and the session aliases its parameters make.
#include <cstring>

#include "ComponentsTestSupport.h"
#include "classlib/ui/ScriptedUi.h"
#include "dataset/components/BseEngineErrors.h"

namespace components_test {
namespace {

class DatabaseTest : public ComponentsTest {
 protected:
  void SetUp() override {
    ComponentsTest::SetUp();
    WriteRegistry(
        "[HKEY_LOCAL_MACHINE\\Software\\Quelt\\Btrieve\\Aliases\\SECURED]\r\n"
        "\"PhysicalName\"=\"" + Dir() + "\"\r\n\"User\"=\"scott\"\r\n\r\n");
  }
  // A database of the default session that opens without a login.
  TqlDatabase* Plain(const std::string& name) {
    TqlDatabase* db = NewDatabase(nullptr, {});
    db->SetDatabaseName(name);
    return db;
  }
  // One that asks for a login when its configuration names a user.
  TqlDatabase* Prompting(const std::string& name) {
    TqlDatabase* db = NewDatabase(nullptr, name);
    db->SetLoginPrompt(true);
    return db;
  }
  TBaseDatabase* Opened() { return TheWorld().lastOpened; }
};

// Setting read-only and exclusive before Open makes both the engine's open mode and share mode
// read 1. Opening starts the default session on the way. A lock count of 0 afterwards shows Open
// keeps no session lock held.
TEST_F(DatabaseTest, OpensTheEngineDatabaseWithItsModesAndClosesIt) {
  TqlDatabase* db = Plain(Dir());
  db->SetReadOnly(true);
  db->SetExclusive(true);
  db->Open();
  ASSERT_TRUE(db->Connected());
  EXPECT_TRUE(DefaultSession().Active());
  EXPECT_EQ(db->Handle(), Opened());
  EXPECT_EQ(Opened()->OpenModeValue(), 1);
  EXPECT_EQ(Opened()->ShareModeValue(), 1);
  EXPECT_FALSE(db->IsSQLBased());
  EXPECT_FALSE(db->SessionAlias());
  EXPECT_EQ(DefaultSession().LockCount(), 0);
  db->Close();
  EXPECT_FALSE(db->Connected());
  // The database opened the engine database itself, so Close frees it and no engine database
  // remains alive.
  EXPECT_EQ(TheWorld().databasesAlive, 0);
  FreeObject(db);
}

TEST_F(DatabaseTest, ATransactionContextIsHandedOverWithTheIsolationBits) {
  int context = 0;
  // The hook hands Open a non-null context and is cleared straight after Open, so only this open
  // sees a context.
  ObjectContextHook = [&] { return static_cast<void*>(&context); };
  TqlDatabase* db = Plain(Dir());
  db->Open();
  ObjectContextHook = nullptr;
  EXPECT_EQ(Opened()->OpenModeValue(), 256);  // read-write, isolation 1
  FreeObject(db);
}

// With no dataset attached, turning KeepConnection off closes the open database at once, without
// an explicit Close.
TEST_F(DatabaseTest, DroppingKeepConnectionClosesAnUnusedDatabase) {
  TqlDatabase* db = Plain(Dir());
  db->Open();
  db->SetKeepConnection(false);
  EXPECT_FALSE(db->Connected());
  FreeObject(db);
}

// The test world's databaseType is what the engine reports for the opened database. Any type other
// than the standard one makes IsSQLBased true. Once closed, it reads false again.
TEST_F(DatabaseTest, ADatabaseTypeOtherThanStandardIsSqlBased) {
  TheWorld().databaseType = "SSQL";
  TqlDatabase* db = Plain(Dir());
  db->Open();
  EXPECT_TRUE(db->IsSQLBased());
  db->Close();
  EXPECT_FALSE(db->IsSQLBased());
  FreeObject(db);
}

// An empty name fails only at Open. Once open, changing read-only, the name or the parameters
// raises the open-database error. The parameter count still at 0 shows the refused Add changed
// nothing.
TEST_F(DatabaseTest, MisuseIsReportedWithTheComponentsTexts) {
  TqlDatabase* db = Plain("");
  EXPECT_EQ(DatabaseErrorOf([&] { db->Open(); }), "Database name missing");
  db->SetDatabaseName(Dir());
  db->Open();
  const std::string open = "Cannot perform this operation on an open database";
  EXPECT_EQ(DatabaseErrorOf([&] { db->SetReadOnly(true); }), open);
  EXPECT_EQ(DatabaseErrorOf([&] { db->SetDatabaseName("other"); }), open);
  EXPECT_EQ(DatabaseErrorOf([&] { db->Params().Add("A=1"); }), open);
  EXPECT_EQ(db->Params().Count(), 0);
  // The twin has no name of its own, so the clash shows only when SetDatabaseName gives it the
  // open database's name. The message quotes that name.
  TqlDatabase* twin = Plain({});
  EXPECT_EQ(DatabaseErrorOf([&] { twin->SetDatabaseName(Dir()); }),
            "Duplicate database name '" + Dir() + "'");
  db->SetDesigning(true);  // at design time a change closes the database instead
  db->SetReadOnly(true);
  EXPECT_FALSE(db->Connected());
  FreeObject(twin);
  FreeObject(db);
}

// Both databases are marked shared before they are named. The second Open then reuses the first's
// engine database, so one handle serves both. databasesAlive counts engine databases and stays at
// 1 until the last holder closes.
TEST_F(DatabaseTest, SharedDatabasesOfOneNameShareOneEngineDatabase) {
  TqlDatabase* first = NewDatabase(nullptr, {});
  TqlDatabase* second = NewDatabase(nullptr, {});
  for (TqlDatabase* db : {first, second}) {
    db->SetHandleShared(true);
    db->SetDatabaseName(Dir());
  }
  first->Open();
  second->Open();
  EXPECT_EQ(first->Handle(), second->Handle());
  EXPECT_EQ(TheWorld().databasesAlive, 1);
  first->Close();  // the second still holds the handle
  EXPECT_EQ(TheWorld().databasesAlive, 1);
  EXPECT_TRUE(second->Connected());
  second->Close();
  EXPECT_EQ(TheWorld().databasesAlive, 0);
  FreeObject(first);
  FreeObject(second);
}

// Theirs belongs to the session named Other. Handing its handle to a database of the default
// session is refused and leaves that database disconnected.
TEST_F(DatabaseTest, AHandleOfAnotherSessionIsRefused) {
  TqlSession* other = NewSession(nullptr, "Other");
  TqlDatabase* theirs = NewDatabase(other, "theirs");
  theirs->SetDatabaseName(Dir());
  theirs->Open();
  TqlDatabase* mine = Plain("mine");
  EXPECT_EQ(DatabaseErrorOf([&] { mine->SetHandle(theirs->Handle()); }),
            "Database handle owned by a different session");
  EXPECT_FALSE(mine->Connected());
  // A handle of its own session is taken, and not freed by its Close.
  TqlDatabase* own = Plain(Dir() + "/sub");
  own->Open();
  mine->SetHandle(own->Handle());
  EXPECT_TRUE(mine->AcquiredHandle());
  // Closing mine leaves both engine databases alive, the count staying at 2, because the acquired
  // handle stays with own, which opened it.
  mine->Close();
  EXPECT_EQ(TheWorld().databasesAlive, 2);
  FreeObject(mine);
  FreeObject(own);
}

// With KeepConnections off, OpenDatabase makes one temporary database per name. A second
// OpenDatabase of the same name returns it and raises RefCount to 2. Each CloseDatabase drops one
// user.
TEST_F(DatabaseTest, TemporaryDatabasesLiveWhileUsedUnlessTheyKeepTheirConnection) {
  TqlSession& session = DefaultSession();
  session.SetKeepConnections(false);
  TqlDatabase* temp = session.OpenDatabase(Dir());
  EXPECT_TRUE(temp->Temporary());
  EXPECT_EQ(session.OpenDatabase(Dir()), temp);
  EXPECT_EQ(temp->RefCount(), 2);
  session.CloseDatabase(temp);
  EXPECT_EQ(session.DatabaseCount(), 1);
  session.CloseDatabase(temp);  // the last user: freed
  EXPECT_EQ(session.DatabaseCount(), 0);
  EXPECT_EQ(TheWorld().databasesAlive, 0);

  // With KeepConnections on, the last CloseDatabase leaves the temporary database connected at
  // RefCount 0 instead of freeing it.
  session.SetKeepConnections(true);
  TqlDatabase* kept = session.OpenDatabase(Dir());
  session.CloseDatabase(kept);
  EXPECT_TRUE(kept->Connected());
  EXPECT_EQ(kept->RefCount(), 0);
  // A component taking the name of an unused temporary database frees it.
  TqlDatabase* named = Plain(Dir());
  EXPECT_EQ(session.DatabaseCount(), 1);
  EXPECT_EQ(session.Databases(0), named);
  FreeObject(named);
}

TEST_F(DatabaseTest, AFailedOpenFreesATemporaryDatabase) {
  // OpenDatabase of an unknown alias raises the engine's unknown-database code, and the temporary
  // made for it is removed from the session.
  EXPECT_EQ(EngineCodeOf([&] { DefaultSession().OpenDatabase("NOSUCHALIAS"); }), DBIERR_UNKNOWNDB);
  EXPECT_EQ(DefaultSession().DatabaseCount(), 0);
}

// The scripted UI answers the next form by filling Password and pressing OK. The dialog names the
// alias and prefills the user from the alias's User value. The typed password reaches the engine,
// and the user is written to Params under USER NAME.
TEST_F(DatabaseTest, LoginDialogAsksForThePasswordOfTheAliasUser) {
  ui::ScopedScriptedUi ui;
  ui->FillAndClick({{"Password", "tiger"}}, "OK");
  TqlDatabase* db = Prompting("SECURED");
  db->Open();
  ASSERT_EQ(ui->forms().size(), 1u);
  EXPECT_EQ(ui->forms()[0].caption, "Database Login");
  EXPECT_EQ(ui->forms()[0].labels[0], "Database: SECURED");
  EXPECT_EQ(ui->forms()[0].edits[0], "scott");
  EXPECT_STREQ(Opened()->Password(), "tiger");
  EXPECT_EQ(db->Params().Values("USER NAME"), "scott");
  EXPECT_FALSE(db->SessionAlias());  // nothing differs from the alias
  FreeObject(db);
}

// Changing the user in the dialog makes the login differ from the alias. The database therefore
// opens through a session alias, which carries the new user to the engine.
TEST_F(DatabaseTest, ALoginAsAnotherUserOpensThroughASessionAlias) {
  ui::ScopedScriptedUi ui;
  ui->FillAndClick({{"UserName", "adams"}, {"Password", "pw"}}, "OK");
  TqlDatabase* db = Prompting("SECURED");
  db->Open();
  EXPECT_TRUE(db->SessionAlias());
  EXPECT_STREQ(Opened()->UserName(), "adams");
  EXPECT_EQ(db->Params().Values("USER NAME"), "adams");
  FreeObject(db);
}

// Cancel is reported as the cannot-connect error naming the database. A lock count of 0 shows that
// no session lock stays held on this path.
TEST_F(DatabaseTest, ACancelledLoginIsACannotConnect) {
  ui::ScopedScriptedUi ui;
  ui->Click("Cancel");
  TqlDatabase* db = Prompting("SECURED");
  EXPECT_EQ(DatabaseErrorOf([&] { db->Open(); }), "Cannot connect to database 'SECURED'");
  EXPECT_FALSE(db->Connected());
  EXPECT_EQ(DefaultSession().LockCount(), 0);
  FreeObject(db);
}

// With OnLogin set, no form is shown. The handler receives the login list already holding the
// alias user, and the PASSWORD it writes reaches the engine.
TEST_F(DatabaseTest, OnLoginTakesThePlaceOfTheDialog) {
  ui::ScopedScriptedUi ui;
  TqlDatabase* db = Prompting("SECURED");
  std::string userSeen;
  db->OnLogin = [&](TqlDatabase&, TStringList& login) {
    userSeen = login.Values("USER NAME");
    login.SetValues("PASSWORD", "fromHandler");
  };
  db->Open();
  EXPECT_EQ(userSeen, "scott");
  EXPECT_STREQ(Opened()->Password(), "fromHandler");
  EXPECT_TRUE(ui->forms().empty());
  FreeObject(db);
}

// The database name here is a path, so the configuration names no user and no prompt appears
// although LoginPrompt is on. The session alias lasts only while the database is open.
TEST_F(DatabaseTest, AConfigurationWithoutAUserNeverPrompts) {
  ui::ScopedScriptedUi ui;
  TqlDatabase* db = Prompting(Dir());
  db->SetAliasName("NOSUCH");  // no such alias key: an empty configuration
  db->Open();
  EXPECT_TRUE(db->Connected());
  EXPECT_TRUE(ui->forms().empty());
  EXPECT_TRUE(db->SessionAlias());  // the alias name differs from the database name
  db->Close();
  EXPECT_FALSE(db->SessionAlias());
  FreeObject(db);
}

// USER NAME matches the alias and PASSWORD is left out of the comparison, so no session alias is
// made. The password still reaches the engine.
TEST_F(DatabaseTest, APasswordParameterIsNeverAChangedParameter) {
  TqlDatabase* db = Plain("SECURED");
  db->Params().Add("USER NAME=scott");
  db->Params().Add("PASSWORD=tiger");
  db->Open();
  EXPECT_FALSE(db->SessionAlias());
  EXPECT_STREQ(Opened()->Password(), "tiger");  // without a prompt, from the parameters
  FreeObject(db);
}

// Parameters changed while closed take effect on the next Open. Opened() then names the newer
// engine database.
TEST_F(DatabaseTest, AReopenedDatabaseUsesTheNewUserAndPassword) {
  TqlDatabase* db = Plain("SECURED");
  db->Params().SetValues("USER NAME", "first");
  db->Params().SetValues("PASSWORD", "one");
  db->Open();
  EXPECT_STREQ(Opened()->UserName(), "first");
  db->Close();
  db->Params().SetValues("USER NAME", "second");
  db->Params().SetValues("PASSWORD", "two");
  db->Open();
  EXPECT_STREQ(Opened()->UserName(), "second");
  EXPECT_STREQ(Opened()->Password(), "two");
  FreeObject(db);
}

// A double quote in a value is refused while the driver text is built. This happens before any
// engine database is opened, and the message names the parameter.
TEST_F(DatabaseTest, AParameterWithAQuoteIsRefusedNamingIt) {
  TqlDatabase* db = Plain("SECURED");
  db->Params().SetValues("USER NAME", "o\"brien");
  const std::string message = DatabaseErrorOf([&] { db->Open(); });
  EXPECT_NE(message.find("USER NAME"), std::string::npos) << message;
  EXPECT_FALSE(db->Connected());
  EXPECT_EQ(TheWorld().databasesAlive, 0);
  FreeObject(db);
}

TEST_F(DatabaseTest, AnOpenThatFailsAfterTheEngineOpenLeavesNothingConnected) {
  TqlDatabase* db = Plain("SECURED");
  // A user other than the alias's scott forces a session alias, so the failing type read comes
  // after the engine open and the alias setup have both happened.
  db->Params().SetValues("USER NAME", "other");  // makes a session alias
  DefaultSession().SetActive(true);
  DefaultSession().SetConfigModeRaw(3);
  TheWorld().failTypeRead = true;
  // The failure must undo every step: no handle, no engine database, no session alias, and the raw
  // configuration mode back at 3 with no lock held. Clearing the fault then shows the same
  // database opens normally.
  EXPECT_EQ(EngineCodeOf([&] { db->Open(); }), DBIERR_SHAREDFILE);
  EXPECT_FALSE(db->Connected());
  EXPECT_EQ(db->Handle(), nullptr);
  EXPECT_EQ(TheWorld().databasesAlive, 0);
  EXPECT_FALSE(db->SessionAlias());
  EXPECT_EQ(DefaultSession().GetConfigModeRaw(), 3);
  EXPECT_EQ(DefaultSession().LockCount(), 0);
  TheWorld().failTypeRead = false;
  db->Open();
  EXPECT_TRUE(db->Connected());
  FreeObject(db);
}

// Close disconnects each attached dataset exactly once and detaches them all, leaving the database
// with no datasets.
TEST_F(DatabaseTest, ClosingDisconnectsTheDatasetsLastFirst) {
  TqlDatabase* db = Plain(Dir());
  db->Open();
  TTestDataset a(nullptr), b(nullptr);
  a.Attach(*db);
  b.Attach(*db);
  db->Close();
  EXPECT_EQ(a.disconnects, 1);
  EXPECT_EQ(b.disconnects, 1);
  EXPECT_EQ(db->DatasetCount(), 0);
  FreeObject(db);
}

// Session names match without regard to case, so "other" finds the session named Other. The
// database moves from the default session's list to the other's, and Open starts that session.
// Once the session is freed, a name matching no session fails only at the next Open.
TEST_F(DatabaseTest, SessionNameMovesTheDatabaseBetweenSessions) {
  TqlSession* other = NewSession(nullptr, "Other");
  TqlDatabase* db = Plain(Dir());
  EXPECT_EQ(db->Session(), &DefaultSession());
  db->SetSessionName("other");
  EXPECT_EQ(db->Session(), other);
  EXPECT_EQ(other->DatabaseCount(), 1);
  EXPECT_EQ(DefaultSession().DatabaseCount(), 0);
  db->Open();
  EXPECT_TRUE(other->Active());
  db->Close();
  FreeObject(other);  // the database hears of it and forgets the session
  EXPECT_EQ(db->Session(), nullptr);
  db->SetSessionName("nobody");
  EXPECT_EQ(DatabaseErrorOf([&] { db->Open(); }), "Invalid session name nobody");
  FreeObject(db);
}

TEST_F(DatabaseTest, LoadedOpensAStreamedConnection) {
  TqlDatabase* db = Plain(Dir());
  // While loading, SetConnected(true) only records the wish; the open happens when Loaded runs.
  db->BeginLoading();
  db->SetConnected(true);
  EXPECT_FALSE(db->Connected());
  db->Loaded();
  EXPECT_TRUE(db->Connected());
  FreeObject(db);
}

// LoginHandler is driven directly with a record naming the test directory. It answers 4, filling
// in an engine database and a CloseFlag of -1. The same record passed again is the close call. An
// unknown alias answers 2.
TEST_F(DatabaseTest, LoginCallbackHandsOverAnUnsharedHandle) {
  TqlLoginRecord record = {};
  std::strncpy(record.DatabaseName, Dir().c_str(), sizeof record.DatabaseName - 1);
  // The name must fit the fixed DatabaseName buffer, or strncpy would cut it and the lookup would
  // ask for another name.
  ASSERT_LT(Dir().size(), sizeof record.DatabaseName);
  EXPECT_EQ(DefaultSession().LoginHandler(record), 4);
  TBaseDatabase* handed = record.Database;
  int32_t closeFlag = record.CloseFlag;
  EXPECT_NE(handed, nullptr);
  EXPECT_EQ(closeFlag, -1);
  EXPECT_EQ(DefaultSession().LoginHandler(record), 4);  // the close call
  TqlLoginRecord unknown = {};
  std::strncpy(unknown.DatabaseName, "NOSUCHALIAS", sizeof unknown.DatabaseName - 1);
  EXPECT_EQ(DefaultSession().LoginHandler(unknown), 2);
}

}  // namespace
}  // namespace components_test
