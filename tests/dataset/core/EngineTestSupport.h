// A session and database over in-memory tables, for driving the engine session, database and
// facade in tests. The tables a database can open are those of a catalogue the test fills;
// each open makes an in-memory cursor over the catalogue entry's rows, so that what a
// database does to its tables (empty them, add or drop indexes) is seen in the catalogue.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dataset/core/BseDatabase.h"
#include "dataset/core/BseEngine.h"
#include "dataset/core/BseListTable.h"
#include "dataset/core/BseMemTable.h"
#include "dataset/core/BseSession.h"
#include "tests/dataset/support/TestSession.h"
#include "tests/platform/TempRegistry.h"

namespace testing_engine {

// One table the test database knows.
struct TStoredTable {
  std::string Name;
  std::string Path;
  std::vector<TIndexDesc> Indexes;
  std::vector<int32_t> Ids;
  // What the database asked of it.
  int Opens = 0;
  int Emptied = 0;
  TTableOpenArgs LastArgs;
};

// The catalogue every test database opens from; tests fill it in SetUp.
std::vector<TStoredTable>& Catalog();
TStoredTable* FindStored(const char* name);
TIndexDesc MakeIndex(const char* name, uint16_t number);
// The catalogue's usual first table: FEES at /data/fees.dat, ids 1 to 3, with the given
// indexes.
TStoredTable FeesTable(std::vector<TIndexDesc> indexes);

// An in-memory cursor over a catalogue entry: an ID (32-bit) field per record.
class TTestTable : public TMemTable {
 public:
  TTestTable(TBapiListItem* database, TStoredTable& stored, const TTableOpenArgs& args,
             TQueltCollection* collection);

  void GetCursorProps(TCursorProps& props) override;
  void GetIndexDescription(uint16_t indexNumber, TIndexDesc& descriptor) override;
  void EmptyTableExclusive() override;
  void AddIndex(const TIndexDesc& descriptor, bool flag) override;
  void DropIndex(const char* indexName, const char* tagName, uint16_t indexNumber) override;

  TStoredTable& Stored() { return stored_; }
  bool Unidirectional() const { return unidirectional_; }

 private:
  TStoredTable& stored_;
  bool unidirectional_;
};

// Table names, one 261-byte record each.
class TNameListTable : public TBaseListTable {
 public:
  using TBaseListTable::TBaseListTable;
  uint16_t GetPhysicalRecordSize() override { return kTableNameMax + 1; }
};

class TTestDatabase : public TBaseDatabase {
 public:
  using TBaseDatabase::TBaseDatabase;

  // A table of the catalogue by name (the part before any ';'), or by path for a path;
  // NOSUCHTABLE for any other.
  void OpenTable(const char* tableName, const TTableOpenArgs& args,
                 TBaseTable*& cursor) override;
  void OpenTableList(bool extended, const char* pattern, bool systemTables,
                     TBaseTable*& cursor) override;
  void OpenFieldList(const char* tableName, const char* tableType, bool physicalTypes,
                     TBaseTable*& cursor) override;
};

class TTestSession : public dataset_test::TDriverSession<TTestDatabase> {
 public:
  using TDriverSession::TDriverSession;
};

// A session whose driver fails to start: its construction raises the engine status given by
// FailingStatus().
int16_t& FailingStatus();
class TFailingSession : public TTestSession {
 public:
  using TTestSession::TTestSession;
  void InstallRegistryRoot() override;
};

// A session of a driver that raises an error of another family than the engine's.
class TForeignErrorSession : public TTestSession {
 public:
  using TTestSession::TTestSession;
  void GetInfo(TSessionInfo& info) override;
};

}  // namespace testing_engine
