// The data dictionary of a database as the dataset library and the SQL engine read it:
// FILE.DDF (a row per table), FIELD.DDF (a row per field) and INDEX.DDF (a row per key
// segment), made from table descriptions. The dictionary describes its own three files too,
// flagged as system tables, so that a reader that opens them by name finds them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/CreateRecord.h"

namespace btrtools {

// The owner name that protects the dictionary files.
extern const char* const kDictionaryOwner;
// FILE.DDF's flag of the dictionary's own tables.
constexpr uint8_t kSystemTable = 0x10;

struct DictField {
  std::string name;  // at most 20 characters
  uint8_t type;      // the engine's extended type code
  uint16_t offset;   // 0-based
  uint16_t size;
  uint8_t decimals = 0;
};

struct DictTable {
  std::string name;      // at most 20 characters
  std::string location;  // the record file; without a directory it lies beside the dictionary
  uint16_t recordLength = 0;
  std::vector<DictField> fields;
  std::vector<Key> keys;
  uint8_t flags = 0;
};

// Rows of the three files, the table rows in order with file ids 1, 2, ...; field ids run on
// across the tables. An index row names the field that begins where its segment does (0 when
// none does).
struct DictionaryRows {
  std::vector<std::string> files, fields, indexes;
};
DictionaryRows MakeDictionaryRows(const std::vector<DictTable>& tables);

std::string FileRow(int16_t fileId, const std::string& name, const std::string& location,
                    uint8_t flags = 0);
std::string FieldRow(uint16_t fieldId, int16_t fileId, const std::string& name, uint8_t type,
                     uint16_t offset, uint16_t size, uint8_t decimals = 0);
std::string IndexRow(int16_t fileId, uint16_t fieldId, uint16_t keyNumber, uint16_t part,
                     uint16_t flags);

// FILE.DDF, FIELD.DDF and INDEX.DDF as tables: their rows, keys and fields. Their Create
// records are CreateRecord(t.recordLength, t.keys).
std::vector<DictTable> DictionarySystemTables();

}  // namespace btrtools
