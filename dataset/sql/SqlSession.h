// TBtrSqlSession: the Btrieve session that also reaches the SQL engine. Its databases are SQL
// databases (Btrieve databases that log in to the SQL engine on their first statement); it
// loads the SQL engine's libraries for them, lists the SQL engine's databases besides the
// registry aliases while the engine is usable, and unloads the libraries when the last
// session goes.
#pragma once

#include "dataset/btrieve/BtrSession.h"
#include "dataset/sql/SqlDb.h"

// The file whose presence marks a directory as an SQL engine's dictionary.
inline constexpr const char* kSqlUserDictionary = "USER.DDF";

class TBtrSqlSession : public TBtrSession, public TSqlLibraryLoader {
 public:
  using TBtrSession::TBtrSession;
  // The Btrieve session's destruction; then, when this session loaded the SQL libraries, it
  // was the last session of its collection and this is the main thread, they are unloaded.
  void BeforeDestruction() override;

  // A type beginning with '@' (an SQL engine's database) stays when the database is named
  // with '@' or its directory holds USER.DDF; any other type follows the base rule.
  void SetDatabaseType(int32_t flag, TDatabaseDesc& descriptor) override;    // 9
  // Without optional parameters, those of the alias's configuration record are used.
  void CreateDatabase(const TDatabaseDesc& descriptor, const TDatabaseOpenArgs& args,
                      TBaseDatabase*& database) override;                  // 18
  // The SQL engine's databases and the registry aliases while the engine is usable; once it
  // is found missing or unusable, the registry aliases alone for the rest of the process.
  void OpenAliasList(TBaseTable*& cursor) override;                        // 22

  bool LoadSqlLibraries() override;
  bool SqlLibrariesLoaded() const { return sqlLoaded_; }

 private:
  bool sqlLoaded_ = false;
};
