// The list cursors: small read-only cursors that present lists as records and move forward
// only, through GetNextRecord. TBaseDBListTable lists the databases (aliases) a session keeps
// in its configuration records, TRegDBListTable adds those of the registry, and
// TBaseListTable delivers a fixed array of records (TIndexListTable: index descriptors).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "classlib/Classes.h"
#include "classlib/Registry.h"
#include "dataset/core/BseRights.h"
#include "dataset/core/BseTable.h"
#include "dataset/core/DatabaseDesc.h"

// Where a session's registry keys lie: a root key and the path below it.
struct TRegistryRoot {
  TRootKey RootKey = TRootKey::HKEY_LOCAL_MACHINE;
  std::string Path;  // at most 255 characters, such as "\Software\Quelt\Btrieve"
};

// The databases of a session's configuration records: each record whose node name holds
// "DB INFO" is one database, named by the node name after "\DATABASES\".
class TBaseDBListTable : public TBaseTable {
 public:
  // Read-only and exclusive; the database type is the file name and fills every record's
  // type. The registry root and the configuration records stay the session's (either may be
  // nullptr).
  TBaseDBListTable(TBapiListItem* owner, const TRegistryRoot* registryRoot,
                   const char* databaseType, TQueltCollection* configuration,
                   TQueltCollection* collection);

  // 20: closes the cursor.
  void DestroyHook() override;
  // 54: the next database into record (a TDatabaseDesc); EOF after the last.
  void GetNextRecord(int32_t lock, void* record, TRecProps* props) override;

 protected:
  const TRegistryRoot* RegistryRoot() const { return registryRoot_; }
  // The record zero-filled, with the database type in place.
  TDatabaseDesc& StartRecord(void* record);
  void RestartLists();

 private:
  const TRegistryRoot* registryRoot_;
  std::string databaseType_;  // at most 31 characters
  TQueltCollection* configuration_;
  int configurationNext_ = 0;
};

// The configuration's databases first, then those of the registry: each key below the
// root's "Aliases" key is one, with its "Description" and "PhysicalName".
class TRegDBListTable : public TBaseDBListTable {
 public:
  using TBaseDBListTable::TBaseDBListTable;

  // 33: reads the alias names; a cursor without a registry root raises NOSUCHTABLE.
  void OpenCursor() override;
  // 34: forgets the registry.
  void CloseCursor() override;
  // 54
  void GetNextRecord(int32_t lock, void* record, TRecProps* props) override;

  const TStringList& AliasNames() const { return aliases_; }

 private:
  std::string AliasesKey() const;

  TStringList aliases_;
  std::unique_ptr<TRightsRegistry> registry_;
  int registryNext_ = 0;
};

// A fixed array of records, each GetRecordBufferSize bytes, delivered once in order: the
// list does not rewind.
class TBaseListTable : public TBaseTable {
 public:
  // rows, when given, holds count records; they are copied once the record size is known.
  TBaseListTable(TBapiListItem* database, uint16_t count, const void* rows,
                 TQueltCollection* collection);
  void AfterConstruction() override;

  // 54: the next row into record; EOF after the last.
  void GetNextRecord(int32_t lock, void* record, TRecProps* props) override;

  uint16_t RowCount() const { return rowCount_; }

 private:
  const void* pendingRows_;  // the constructor's rows until AfterConstruction
  std::vector<uint8_t> rows_;
  uint16_t rowCount_;
  uint16_t nextRow_ = 0;
};

// An index list: each row is one 893-byte index descriptor.
class TIndexListTable : public TBaseListTable {
 public:
  using TBaseListTable::TBaseListTable;
  uint16_t GetPhysicalRecordSize() override;  // 14
};
