/*
 * Methods of the SQL database. The constructor notes whether to read the alias's registry settings
 * and whether a password came with the open arguments, and AfterConstruction acts on the first.
 * Login loads the SQL libraries once through the session, then logs in to the engine. The
 * statement methods log in first and put each new statement in the database's statement
 * collection. BeginTransaction picks the SQL or Btrieve path from the login state and remembers it
 * in sqlTransaction_, so EndTransaction ends on the same path.
 */
#include "dataset/sql/SqlDb.h"

#include <strings.h>

#include <string>

#include "classlib/Registry.h"
#include "dataset/core/BseSession.h"
#include "dataset/sql/SqlErrs.h"
#include "dataset/sql/SqlIntrf.h"
#include "dataset/sql/SqlTable.h"

namespace {

// Login texts are cut to 260 characters and statement texts to 255.
constexpr size_t kLoginTextMax = 260;
constexpr size_t kStatementTextMax = 255;
constexpr uint16_t kMsgStatementKind = 9018;

// A null name never matches, and the comparison ignores case.
bool Same(const char* a, const char* b) { return a && strcasecmp(a, b) == 0; }

bool Contains(const char* text, const char* part) {
  return text && std::string_view(text).find(part) != std::string_view::npos;
}

}  // namespace

TBtrSqlDatabase::TBtrSqlDatabase(TBaseSession* session, TQueltCollection* collection,
                                 const TDatabaseDesc* descriptor, const TDatabaseOpenArgs& args,
                                 const void* clientId)
    : TBtrDatabase(session, collection, descriptor, args, clientId),
      statements_(new TQueltCollection()),
      readAlias_(args.ParamCount == 0),
      passwordGiven_(args.Password && *args.Password) {}

void TBtrSqlDatabase::AfterConstruction() {
  TBtrDatabase::AfterConstruction();
  if (readAlias_) ReadAliasSettings();
}

void TBtrSqlDatabase::ReadAliasSettings() {
  TBaseSession* session = Session();
  if (!session) return;
  TRegistry registry;
  registry.SetAccess(KEY_READ);
  if (!registry.OpenKeyReadOnly(session->AliasKey(Descriptor().Name))) return;
  // USER NAME is always set, to an empty string when the alias has no "User" value.
  TBaseDatabase::SetParam("USER NAME",
                          registry.ValueExists("User") ? registry.ReadString("User").c_str() : "");
  if (!passwordGiven_ && registry.ValueExists("Password"))
    SetPassword(registry.ReadString("Password").c_str());
}

void TBtrSqlDatabase::BeforeDestruction() {
  statements_.reset();
  TBtrDatabase::BeforeDestruction();
}

std::string TBtrSqlDatabase::TypeName() { return "SQL"; }

void TBtrSqlDatabase::SetParam(const char* name, const char* value) {
  // Unknown parameter names are ignored, and a null value becomes an empty string.
  if (Same(name, "User") || Same(name, "USER NAME"))
    TBaseDatabase::SetParam("USER NAME", value ? value : "");
  else if (Same(name, "Password"))
    SetPassword(value ? value : "");
}

void TBtrSqlDatabase::OpenTableList(bool extended, const char* pattern, bool systemTables,
                                    TBaseTable*& cursor) {
  cursor = nullptr;
  // An "@" name on a Btrieve-type database raises before any list opens, so the cursor stays null.
  if (Contains(Descriptor().Name, "@") && Contains(Descriptor().DbType, "BTRIEVE"))
    RaiseSqlError(kSqlNotBtrieveDatabase);
  TBtrDatabase::OpenTableList(extended, pattern, systemTables, cursor);
}

void TBtrSqlDatabase::OpenProcedureList(int32_t value1, int32_t value2, int32_t value3,
                                        TBaseTable*& cursor) {
  // Resetting first leaves the caller a null cursor if making the table raises.
  cursor = nullptr;
  cursor = OpenOrFree(NewObject<TBtrSqlProcTable>(this, ClientId(), value1, value2, value3,
                                                  std::string(Directory()), &Cursors()));
}

void TBtrSqlDatabase::BeginTransaction(int32_t isolation, void*& transaction) {
  // A second begin while a transaction runs raises DBIERR_ACTIVETRAN.
  if (TransactionState() == 1) RaiseEngineError(DBIERR_ACTIVETRAN);
  if (!LoggedIn()) {
    TBtrDatabase::BeginTransaction(isolation, transaction);
    sqlTransaction_ = false;
    return;
  }
  // The transaction handle of the SQL path is the database itself.
  transaction = this;
  RunText("START TRANSACTION");
  SetTransactionState(1);
  sqlTransaction_ = true;
}

void TBtrSqlDatabase::EndTransaction(void* transaction, int32_t mode) {
  // A transaction ends on the path it was begun on: a statement may have logged in since a
  // Btrieve transaction began, and its commit must still reach the record engine.
  if (!sqlTransaction_) {
    TBtrDatabase::EndTransaction(transaction, mode);
    return;
  }
  // Mode 2 rolls back; every other mode commits.
  RunText(mode == 2 ? "ROLLBACK WORK" : "COMMIT WORK");
  SetTransactionState(0);
  sqlTransaction_ = false;
}

void TBtrSqlDatabase::EnsureSqlLoaded() {
  if (sqlLoaded_) return;
  auto* loader = dynamic_cast<TSqlLibraryLoader*>(Session());
  // sqlLoaded_ is set only on success, so a failed load is tried again on the next call.
  if (!loader || !loader->LoadSqlLibraries()) RaiseSqlError(kSqlLibrariesMissing);
  sqlLoaded_ = true;
}

void TBtrSqlDatabase::Login() {
  if (LoggedIn()) return;
  EnsureSqlLoaded();
  std::string database;
  std::string dictionary;
  // An "@" name logs in by that name with an empty dictionary; otherwise the directory, such as
  // "/data/app", is both the database and the dictionary.
  if (Contains(Descriptor().Name, "@")) {
    database = std::string(Descriptor().Name).substr(0, kLoginTextMax);
  } else {
    database = std::string(Directory()).substr(0, kLoginTextMax);
    dictionary = database;
  }
  const int16_t status =
      sqlapi::XQLLogin(UserName(), Password(), database.c_str(), dictionary.c_str(), "", 0);
  switch (status) {
    case 0:
      SetLoggedIn(true);
      return;
    // The login stays unmarked, so the next Login tries again.
    case kSqlLoginIgnored:
      return;
    case kSqlLoginRefused:
      RaiseSqlErrorContext(status, UserName());
    default:
      RaiseSqlErrorContext(status, Directory());
  }
}

void TBtrSqlDatabase::Logout() {
  if (!LoggedIn()) return;
  // The flag is cleared before the engine call, so the database counts as logged out even if the
  // logout fails.
  SetLoggedIn(false);
  SqlCheck(sqlapi::XQLLogout());
}

void TBtrSqlDatabase::NewStatement(TSqlStmt*& statement) {
  statement = nullptr;
  EnsureSqlLoaded();
  statement = NewObject<TSSQLSqlStmt>(this, ClientId(), int16_t{0}, nullptr, &Statements());
}

void TBtrSqlDatabase::StatementOfKind(int32_t kind, const char* text, TSqlStmt*& statement,
                                      int16_t value) {
  // Only kind 2 is served; a statement passed in gets the new text and keeps its own value.
  if (kind != 2) RaiseNotSupported(kMsgStatementKind);
  Login();
  if (statement) {
    statement->SetText(text);
    return;
  }
  statement = NewObject<TSSQLSqlStmt>(this, ClientId(), value, text, &Statements());
}

void TBtrSqlDatabase::ProcedureStatement(const char* name, TSqlStmt*& statement) {
  statement = nullptr;
  Login();
  std::string text = "EXEC " + std::string(name ? name : "");
  // A 260-character name gives a 265-character text, which is cut to 255.
  if (text.size() > kStatementTextMax) text.resize(kStatementTextMax);
  statement = NewObject<TSSQLSqlStmt>(this, ClientId(), int16_t{1}, text.c_str(), &Statements());
}
