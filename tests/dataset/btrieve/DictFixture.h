// A small Btrieve database for the driver's tests: the four dictionary files, protected by
// the library's owner name, and the data files they describe, all made through the record
// engine's own create and insert operations in a directory of the test's own.
//
//   Types     types.dat      one field of each dictionary type, keys of every kind
//   Memos     memos.dat      a variable-length table whose last field is a memo
//   Wide      sub/wide.dat   a 255-byte key (the longest the engine's key buffer holds)
//   Counters  counters.dat   an autoincrement key, binary-format reals and a raw lvar field
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dataset/btrieve/BtrConv.h"
#include "dataset/btrieve/BtrTable.h"
#include "tests/binding_twinbtr/EngineFiles.h"

namespace dict_test {

inline constexpr const char* kOwner = "..VX....";
// The byte a FILE.DDF record longer than its 97-byte row is filled with past the row.
inline constexpr uint8_t kFileRecordTail = 0xA5;

// One field as FIELD.DDF describes it, with an optional FIELDEXT.DDF type.
struct Field {
  const char* name;
  uint8_t type;
  uint16_t offset;
  uint16_t size;
  uint8_t decimals = 0;
  uint8_t extType = 0;  // 0: none
};

struct Table {
  int16_t fileId;
  const char* name;
  const char* location;  // as FILE.DDF holds it
  uint8_t flags;
  uint16_t recordLength;
  std::vector<Field> fields;
  std::vector<btrtools::Segment> keys;
  std::vector<std::string> collations = {};
  uint16_t fileFlags = 0;  // 1: variable-length records
};

// Field numbers of Types (1-based, in dictionary order).
enum TypesField : uint16_t {
  fId = 1, fName, fLName, fZName, fAmount, fRate, fPrice, fFee, fBorn, fAt, fActive, fCount,
  fUns, fCode, fStamp, fTiny, fNumeric, fTimestamp,
};
inline constexpr uint16_t kTypesLength = 140;

// One record of Types, by value.
struct TypesRow {
  int32_t id;
  std::string name, lname, zname;
  double amount, rate, price, fee;
  int32_t bornDay;   // day number (blank when 0)
  int32_t atMSecs;
  bool active;
  int16_t count;
  uint16_t uns;
  std::string code;
  double stampMSecs;
  double numeric = 0;
  double timestampMSecs = 0;
};

// Field numbers of Counters. The lvar field is not the last one: a memo-typed last field
// makes the record end at its text, and an lvar holds bytes, zeros among them.
enum CountersField : uint16_t { cId = 1, cScore, cRatio, cData, cLabel };
inline constexpr uint16_t kCountersLength = 50;
inline constexpr uint16_t kLVarSize = 24;

struct CountersRow {
  int32_t id;
  double score;  // 4-byte binary-format real
  double ratio;  // 8-byte binary-format real
  std::array<uint8_t, kLVarSize> data;
  std::string label;
};

std::vector<Table> Tables();
const Table& TableNamed(const std::string& name);
std::vector<TypesRow> TypesRows();
// The record image of a row, written with the library's own codecs.
std::vector<uint8_t> TypesImage(const TypesRow& row);
std::vector<CountersRow> CountersRows();
std::vector<uint8_t> CountersImage(const CountersRow& row);

// Builds the whole database in dir (which must exist): dictionary and data files, the FILE.DDF
// rows fileRowLength bytes long (the row's own 97, then zeros).
void Build(const std::string& dir, uint16_t fileRowLength = 97);
// Adds a table to a database Build made: its dictionary rows and its empty data file.
void AddTable(const std::string& dir, const Table& table);
// Inserts a record image into a file (the engine's insert; the owner is given for the
// dictionary files).
void Insert(const std::string& path, const std::vector<uint8_t>& image, const char* owner);
// Every record of a file, in key 0 order (physical order for a file without keys).
std::vector<std::vector<uint8_t>> ReadAll(const std::string& path, const char* owner);

// Gives an open cursor the table's fields the way the database does: each dictionary row
// (with its extension type) through the cursor's descriptor slot into its field cache.
void GiveFields(TBtrTable& cursor, const Table& table);

}  // namespace dict_test
