// The SQL database: a Btrieve database (dictionary tables, Btrieve transactions) that also
// logs in to the SQL engine on its first statement, makes statements, runs and lists stored
// procedures, and runs transactions as SQL statements while logged in. Names of the SQL
// engine's databases start with "@"; any other database logs in by its directory.
#pragma once

#include <cstdint>

#include "dataset/btrieve/BtrDatabase.h"
#include "dataset/sql/SqlStmt.h"

// What the SQL database needs of its session: loading the SQL engine's libraries.
class TSqlLibraryLoader {
 public:
  virtual ~TSqlLibraryLoader() = default;
  // False when the libraries cannot be loaded or the engine is not usable.
  virtual bool LoadSqlLibraries() = 0;
};

class TBtrSqlDatabase : public TBtrDatabase {
 public:
  // The session should be a TSqlLibraryLoader; without one the SQL libraries count as
  // missing.
  TBtrSqlDatabase(TBaseSession* session, TQueltCollection* collection,
                  const TDatabaseDesc* descriptor, const TDatabaseOpenArgs& args,
                  const void* clientId = nullptr);
  // Without optional parameters, the alias's "User" and "Password" from the registry.
  void AfterConstruction() override;
  // Frees the statements, then what the Btrieve database frees, and logs out.
  void BeforeDestruction() override;

  std::string TypeName() override;                                          // 4
  void SetParam(const char* name, const char* value) override;              // 8
  void OpenTableList(bool extended, const char* pattern, bool systemTables,
                     TBaseTable*& cursor) override;                         // 16
  void OpenProcedureList(int32_t value1, int32_t value2, int32_t value3,
                         TBaseTable*& cursor) override;                     // 26
  void BeginTransaction(int32_t isolation, void*& transaction) override;  // 45
  void EndTransaction(void* transaction, int32_t mode) override;          // 46
  void Login() override;                                                    // 49
  void Logout() override;                                                   // 50
  void NewStatement(TSqlStmt*& statement) override;                         // 54
  void StatementOfKind(int32_t kind, const char* text, TSqlStmt*& statement,
                       int16_t value) override;                             // 56
  void ProcedureStatement(const char* name, TSqlStmt*& statement) override;  // 58

  // Loads the SQL libraries through the session once; status 2103 when they are missing.
  void EnsureSqlLoaded();

  TQueltCollection& Statements() { return *statements_; }
  bool SqlLoaded() const { return sqlLoaded_; }
  // The running transaction was begun as an SQL statement (else on the Btrieve path).
  bool SqlTransaction() const { return sqlTransaction_; }

 private:
  void ReadAliasSettings();

  TObjectPtr<TQueltCollection> statements_;
  bool sqlLoaded_ = false;
  bool sqlTransaction_ = false;
  bool readAlias_;
  bool passwordGiven_;
};
