// The database's data dictionary as the SQL engine reads it, through the record engine:
// FILE.DDF (one row per table), FIELD.DDF (the columns) and PROC.DDF (stored procedures).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engines/btrieve/BtrLayout.h"
#include "engines/sql/RecordEngine.h"
#include "engines/sql/TextUtil.h"

namespace sqlengine {

// Owner name that protects the dictionary files.
inline constexpr const char* kDictionaryOwner = "..VX....";

// Row sizes and offsets of the dictionary files.
constexpr size_t kFileRowSize = 97;
constexpr size_t kFileRowName = 2, kFileRowNameSize = 20;
constexpr size_t kFileRowLocation = 22, kFileRowLocationSize = 64;
constexpr size_t kFileRowFlags = 86;
constexpr uint8_t kSystemFileFlag = 0x10;
constexpr size_t kFieldRowSize = 32;
constexpr size_t kFieldRowFileId = 2, kFieldRowName = 4, kFieldRowNameSize = 20;
constexpr size_t kFieldRowType = 24, kFieldRowOffset = 25, kFieldRowLength = 27,
                 kFieldRowDecimals = 29;

// FIELD.DDF's type codes are the record engine's extended types, in the same order.
using enum btrieve::ExtType;

// The hidden column every table has besides its fields: the whole record as the statement
// read it (a BLOB). A field of that name is known to SQL by another (with "_2").
inline constexpr const char* kRecordColumn = "_record_";

struct Field {
  uint16_t id = 0;
  std::string name;  // as SQL knows the column (unique within its table)
  uint8_t type = 0;
  uint16_t offset = 0;
  uint16_t length = 0;
  uint8_t decimals = 0;
};

struct Table {
  int16_t fileId = 0;
  std::string name;
  std::string path;  // the record file
  std::vector<Field> fields;
};

class Dictionary {
 public:
  // Reads the tables of the dictionary in `dictionaryDir` (with a trailing "/"); table
  // locations without a directory lie in `dataDir`. Returns a status.
  int16_t Load(RecordEngine& engine, const std::string& dictionaryDir, const std::string& dataDir);

  const std::vector<Table>& tables() const { return tables_; }
  const Table* Find(const std::string& name) const;

  // The text of stored procedure `name` (letter case ignored) from PROC.DDF.
  int16_t Procedure(RecordEngine& engine, const std::string& name, std::string& text) const;

 private:
  // Calls `row` for every record of dictionary file `file`; returns a status (9 is the end).
  template <typename RowFn>
  int16_t Scan(RecordEngine& engine, const char* file, size_t rowSize, RowFn row) const;

  std::string dictionaryDir_;
  std::vector<Table> tables_;
};


}  // namespace sqlengine
