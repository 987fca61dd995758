// The Btrieve database: one directory of Btrieve files described by its data dictionary
// (FILE.DDF, FIELD.DDF, INDEX.DDF and the library's own FIELDEXT.DDF). It resolves a table
// name or file name to its dictionary row and path, opens Btrieve cursors with their fields,
// lists tables and fields, drops and renames dictionary entries and runs transactions.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dataset/btrieve/BtrTable.h"
#include "dataset/core/BseDatabase.h"

// The library's owner name of the dictionary files.
inline constexpr const char* kDictionaryOwner = "..VX....";
// The status of a table the dictionary does not hold.
inline constexpr int16_t kStatusNoSuchTable = 204;

inline constexpr uint8_t kSystemTableFlag = 0x10;

// A buffer for a whole record of FILE.DDF open in `files`: the engine writes the file's own
// record length, of which a row is the first kFileRowSize bytes. A file whose records are
// shorter holds no rows: INVALIDRECSTRUCT.
std::vector<uint8_t> FileRowBuffer(TBtrTable& files);

// A dictionary row's text field without the blanks and control characters around it.
std::string DictText(const char* field, size_t width);

// directory + "/" (when missing) + the location's file name, or the location itself when it
// has a directory of its own.
std::string LocateFile(const std::string& location, const std::string& directory);

class TBtrDatabase;

// Resolves a table name (or file name) to its FILE.DDF row and the file's path; raises
// status 204 with the name when the dictionary does not hold it.
void ResolveTable(TBtrDatabase* database, TBaseTable* cursor, TFileDDFRow& row,
                  size_t maxPath, std::string& path, const char* tableName);

// Gives the cursor its fields: copied from another cursor open on the same table, else read
// from the dictionary for the file id.
void FillFieldCache(TBtrDatabase* database, TBtrTable* cursor, const char* tableName,
                    int16_t fileId);

class TBtrDatabase : public TBaseDatabase {
 public:
  // clientId: 16 bytes handed to every TWinBtr of this database, or nullptr.
  TBtrDatabase(TBaseSession* session, TQueltCollection* collection,
               const TDatabaseDesc* descriptor, const TDatabaseOpenArgs& args,
               const void* clientId = nullptr);

  std::string TypeName() override;                                          // 4
  void SetDirectory(const char* path) override;                             // 11
  void GetDirectory(char* buffer, uint16_t size) override;                  // 12
  void OpenTable(const char* tableName, const TTableOpenArgs& args,
                 TBaseTable*& cursor) override;                             // 15
  void OpenTableList(bool extended, const char* pattern, bool systemTables,
                     TBaseTable*& cursor) override;                         // 16
  void OpenFieldList(const char* tableName, const char* tableType, bool physicalTypes,
                     TBaseTable*& cursor) override;                         // 17
  void RenameTable(const char* oldName, const char* tableType, const char* newName) override;  // 41
  void DropTable(const char* name, const char* tableType) override;        // 42
  void BeginTransaction(int32_t isolation, void*& transaction) override;  // 45
  void EndTransaction(void* transaction, int32_t mode) override;          // 46

  const uint8_t* ClientId() const { return hasClientId_ ? clientId_ : nullptr; }
  // The database's directory with its separator.
  std::string DirectoryPath() const;
  // The name a dictionary file is opened by: directory, file, the owner suffix.
  std::string DictionaryName(const char* file) const;

 private:
  // A cursor on a dictionary file without fields: its records are the raw rows.
  TObjectPtr<TBtrTable> OpenRaw(const char* file);
  // The dictionary work of drop and rename in one engine transaction of its own, unless the
  // caller's transaction is already running.
  template <class Work>
  void InDictionaryTransaction(Work work);

  uint8_t clientId_[16] = {};
  bool hasClientId_ = false;
};

// The tables of a dictionary, one table descriptor each: name and file name (574 bytes,
// 626 with the extension).
class TBtrTblListTable : public TBtrTable {
 public:
  static constexpr uint16_t kDescSize = 574;
  static constexpr uint16_t kExtendedDescSize = 626;

  TBtrTblListTable(TBtrDatabase* database, bool extended, bool systemTables,
                   TQueltCollection* collection);
  // Refuses a FILE.DDF whose records are shorter than a row.
  void OpenCursor() override;                                              // 33
  // 140: the next FILE.DDF row, dictionary files skipped unless asked for.
  virtual void NextRow(TFileDDFRow& row);
  // 54: the next row as a table descriptor.
  void GetNextRecord(int32_t lock, void* record, TRecProps* props) override;
  uint16_t GetPhysicalRecordSize() override;  // 14

 private:
  bool extended_;
  bool systemTables_;
  std::vector<uint8_t> record_;  // one whole FILE.DDF record
};

// The fields of one table, one 62-byte field descriptor each, in dictionary order; a
// FIELDEXT.DDF type takes the place of the row's own.
class TBtrFieldListTable : public TBtrTable {
 public:
  TBtrFieldListTable(TBtrDatabase* database, int16_t fileId, TQueltCollection* collection);
  void AfterConstruction() override;
  void DestroyHook() override;

  // 140: the next FIELD.DDF row of the file id, with the extension's type in place;
  // rows of size 0 skipped. dictType receives the row's own type.
  virtual void NextRow(TFieldDDFRow& row, uint8_t& dictType);
  // 54
  void GetNextRecord(int32_t lock, void* record, TRecProps* props) override;
  uint16_t GetPhysicalRecordSize() override;  // 14
  // 80: counts the rest from the first row; the list then stands where it stood.
  void GetRecordCount(uint32_t& count) override;
  void CheckKeySearch(uint16_t, bool, const uint8_t*, uint16_t) override {}  // 139

 private:
  void Restart();

  int16_t fileId_;
  std::unique_ptr<TWinBtr> extension_;
  bool started_ = false;
  uint16_t delivered_ = 0;  // field numbers handed out so far
};
