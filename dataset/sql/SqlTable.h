// The SQL engine's cursors. TBtrSqlBaseTable reads the result rows of a statement through
// the statement's engine cursor; rows are laid out as a 2-byte prefix, the columns at the
// lengths the engine describes, then 4 bytes. TBtrSqlAggTable serves results that have no
// positions of their own by counting rows. TBtrSqlProcTable lists the stored procedures of
// a dictionary (PROC.DDF), TSSQLDatabaseTable the databases a session can open: registry
// aliases, then the engine's local and remote databases ("@" + name).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dataset/btrieve/BtrTable.h"
#include "dataset/core/BseListTable.h"
#include "dataset/core/DatabaseDesc.h"

class TBtrSqlBaseTable : public TBtrBaseTable {
 public:
  static constexpr uint16_t kBookmarkSize = 100;

  // The statement owns the cursor id; the result cursor only reads through it.
  TBtrSqlBaseTable(TBapiListItem* statement, const void* clientId, uint16_t cursorId,
                   TQueltCollection* collection);

  void GetProp(uint32_t id, void* value, uint16_t maxLength, uint16_t& length) override;  // 1
  void SetProp(uint32_t id, intptr_t value) override;                                     // 2
  void CheckProp(uint32_t id, intptr_t value) override;                                   // 3
  uint16_t GetBookmarkSize() override;                                                    // 16
  void EngineFirst() override;                                                            // 21
  void EngineLast() override;                                                             // 22
  void EngineNext() override;                                                             // 23
  void EnginePrior() override;                                                            // 24
  void WriteField(TFieldCacheItem* item, void* record, const void* source) override;      // 29
  void OpenCursor() override;                                                             // 33
  void GetFieldDescription(uint16_t number, uint16_t flags, TFieldDesc& descriptor,
                           uint16_t& localType, uint16_t& localSize) override;            // 41
  void GetBookmark(void* bookmark) override;                                              // 46
  void SetToBookmark(const void* bookmark) override;                                      // 47
  void SetToBookmarkLocked(const void* bookmark, void* record, int32_t lock) override;    // 48
  void InsertRecord(int32_t lock, void* record) override;                                 // 70
  void ModifyRecord(void* record, bool releaseLock) override;                             // 72
  void DeleteRecord(void* record) override;                                               // 73
  void ReadBlock(uint32_t& count, void* buffer) override;                                 // 75
  void WriteBlock(uint32_t& count, void* buffer) override;                                // 76
  void GetCursorProps(TCursorProps& props) override;                                      // 79

  uint16_t CursorId() const { return cursorId_; }
  uint8_t CursorOption() const { return cursorOption_; }
  bool MemoAtEnd() const { return memoAtEnd_; }
  // The statement has just run its text: the next open reads the result it left.
  void MarkExecuted() { executed_ = true; }
  // 2 + the columns' lengths + 4; describes every column on first use.
  uint16_t RowSize();
  // The number of result columns; describes every column on first use.
  uint16_t ColumnCount();

 protected:
  // _XQLFetch of one row into the current record buffer.
  void FetchRow(uint16_t option);

 private:
  struct Column {
    uint16_t Type, Length, Decimals;
    std::string Name;
  };
  // The engine's description of column `number` (1-based), kept after the first call.
  const Column& DescribeColumn(uint16_t number);
  void Describe();
  // Copies the bookmark's position into `into` (length word and its bytes), refusing one
  // that does not fit `capacity`.
  static void CopyBookmark(const void* bookmark, void* into, size_t capacity);

  uint16_t cursorId_;
  uint8_t cursorOption_ = 0;
  bool memoAtEnd_ = false;
  bool executed_ = false;
  std::vector<Column> columns_;  // as described so far
  bool described_ = false;       // every column is in columns_
  uint16_t rowSize_ = 0;
  std::vector<uint8_t> positionScratch_;
};

class TBtrSqlAggTable : public TBtrSqlBaseTable {
 public:
  using TBtrSqlBaseTable::TBtrSqlBaseTable;

  uint16_t GetBookmarkSize() override;                                                    // 16
  void EngineFirst() override;                                                            // 21
  void EngineLast() override;                                                             // 22
  void EngineNext() override;                                                             // 23
  void EnginePrior() override;                                                            // 24
  void OpenCursor() override;                                                             // 33
  void GetBookmark(void* bookmark) override;                                              // 46
  void SetToBookmark(const void* bookmark) override;                                      // 47
  void SetToBookmarkLocked(const void* bookmark, void* record, int32_t lock) override;    // 48

  int32_t RowNumber() const { return rowNumber_; }

 private:
  int32_t rowNumber_ = 0;
  int32_t lastRow_ = 0;  // the number of rows, 0 until known
  std::vector<uint8_t> rowScratch_;
};

class TBtrSqlProcTable : public TBtrTable {
 public:
  static constexpr uint16_t kProcRowSize = 1061;
  static constexpr uint16_t kProcNameSize = 29;
  static constexpr uint16_t kProcEntrySize = 73;
  static constexpr uint16_t kProcNameMax = 64;

  TBtrSqlProcTable(TBapiListItem* database, const void* clientId, int32_t value1,
                   int32_t value2, int32_t value3, const std::string& dictionaryDirectory,
                   TQueltCollection* collection);
  // Names the cursor's file: the dictionary's PROC.DDF with the dictionary owner.
  void AfterConstruction() override;

  void OpenCursor() override;                                                             // 33
  // Each call reads the next procedure; `record`, when given, gets its 73-byte entry with
  // the name.
  void GetRecord(int32_t lock, void* record, TRecProps* props) override;                  // 57

  int32_t Value(int i) const { return values_[i]; }

 private:
  int32_t values_[3];
  std::string fileName_;
  std::vector<uint8_t> row_;
};

// One database of the list: its descriptor, copied whole.
class TDBListObject : public TObject {
 public:
  explicit TDBListObject(const TDatabaseDesc& desc) : Desc(desc) {}
  TDatabaseDesc Desc;
};

class TSSQLDatabaseTable : public TBaseTable {
 public:
  // registryRoot and aliasCollection are the session's (either may be nullptr).
  TSSQLDatabaseTable(TBapiListItem* session, const TRegistryRoot* registryRoot,
                     TQueltCollection* aliasCollection, TQueltCollection* collection);

  uint16_t GetPhysicalRecordSize() override;                                              // 14
  void CreateHook() override;                                                             // 19
  void GetNextRecord(int32_t lock, void* record, TRecProps* props) override;              // 54

  TQueltCollection& DatabaseEntries() { return *entries_; }

 private:
  void AddRegistryAliases();
  void AddSqlDatabases(bool remote);

  TObjectPtr<TQueltCollection> entries_;
  const TRegistryRoot* registryRoot_;
  TQueltCollection* aliasCollection_;
  int32_t position_ = 0;
};
