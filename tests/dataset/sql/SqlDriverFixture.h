// The SQL driver over the SQL engine's real libraries and the SQL test database of the
// engine's tests, built here through the library's binding of the record engine. A small
// stand-in for the SQL session loads the engine through the driver's binding and logs in to
// the database's directories.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dataset/sql/SqlErrs.h"
#include "dataset/sql/SqlIntrf.h"
#include "dataset/sql/SqlStmt.h"
#include "dataset/sql/SqlTable.h"
#include "tests/binding/EngineErrorsOf.h"
#include "tests/dataset/support/TestSession.h"
#include "tests/engines_sql/SqlDatabase.h"
#include "tests/platform/TempRegistry.h"

namespace sqldriver {

class SqlDriverTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // A statement made as the SQL database makes one (the fixture's client id).
  TObjectPtr<TSSQLSqlStmt> Statement(const std::string& text, int16_t value = 0);
  // Runs the statement's text and hands its result cursor over.
  TObjectPtr<TBaseTable> Run(TSqlStmt& stmt);
  // Runs the statement and reads its result's first column (a 4-byte integer) row by row.
  std::vector<int32_t> Ids(TSqlStmt& stmt);
  // Rows are padded to the length of PROC.DDF's records.
  void AddProcedure(const std::string& name, const std::string& text);
  // PROC.DDF made again, empty, with records of rowLength bytes.
  void RemakeProcedures(uint16_t rowLength);
  // The registry file of the test (HKEY_LOCAL_MACHINE) gets these sections.
  void WriteRegistry(const std::string& sections);
  // The records of a file of the database, in key 0 order.
  std::vector<std::string> Records(const std::string& file);
  // From another process (a child that has the record engine to itself): the status of
  // reading record `id` of `file` by key 0 with a no-wait lock.
  int LockedElsewhere(const std::string& file, uint32_t id);

  // Set before SetUp by tests that need them otherwise: the dictionary in its own folder
  // (else beside the record files), and a login of the engine to the test database.
  bool dictionaryFolder_ = true;
  bool logIn_ = true;
  std::string dir_;
  std::string dictionary_;
  TRegistryRoot registryRoot_;  // the library's
  uint8_t clientId_[16] = {'S', 'Q', 'L', 'T'};
  size_t procRowLength_ = TBtrSqlProcTable::kProcRowSize;  // of PROC.DDF's records

 private:
  test_support::TempDir temp_{"sqldriver"};
  test_support::TempRegistry registry_{temp_.File("hklm.reg")};
};

// The database as a directory opened by name sees it: the directory holds its dictionary,
// and the engine is not logged in (the databases log in themselves).
class SqlDirectoryTest : public SqlDriverTest {
 protected:
  SqlDirectoryTest() {
    dictionaryFolder_ = false;
    logIn_ = false;
  }
};

// Builds the SQL test database in `dir` (the dictionary in `dictionary`, a directory ending
// with "/") through the binding of the record engine, which must be loaded.
void BuildTestDatabase(const std::string& dir, const std::string& dictionary);

// The SQL status of the EScalableSQLEngineError `f` raises (ADD_FAILURE and 0 when it
// raises another or none); EOF gives 9.
int16_t SqlStatusOf(const std::function<void()>& f);
// The DBI code of the EQueltEngineError `f` raises (0 when none).
using test_support::CodeOf;

}  // namespace sqldriver
