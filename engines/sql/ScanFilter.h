// The comparisons of a WHERE clause on the fields of a table that a scan of its whole
// file can test inside the record engine's batch read (BatchRead.h): the records that
// cannot match are skipped there instead of being handed up one by one.
//
// SQLite still tests every row it gets, so a test only has to be sound: it drops a record
// only where SQLite would find the comparison not true, on the value the column gives
// (FieldCodec), compared as SQLite compares it. Wherever that is not certain it keeps the
// record: a value of another kind than the compared one (text against a number, a number
// against text, blobs), text compared under a collation other than BINARY, an integer a
// double cannot hold exactly against a real, a real that is not a number.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engines/btrieve/BatchRead.h"
#include "engines/sql/Dictionary.h"
#include "engines/sql/FieldCodec.h"

namespace sqlengine {

class ScanFilter {
 public:
  ScanFilter() = default;
  ScanFilter(const ScanFilter&) = delete;
  ScanFilter& operator=(const ScanFilter&) = delete;

  // Marks in `info` the usable comparisons a filter can test (argvIndex from 1, never
  // omitted) and writes their plan, which Start reads, to `plan`; false when there is none.
  static bool Plan(const Table& table, sqlite3_index_info* info, std::string& plan);

  // Sets the tests from the plan and the values of its comparisons. Returns false when no
  // row can match (a comparison with NULL).
  bool Start(const Table& table, const char* plan, int argc, sqlite3_value** argv);

  // True when a test was set: filter() is then worth passing to the batch read.
  bool active() const { return !tests_.empty(); }
  const btrieve::BatchFilter* filter() const { return &filter_; }

  // False when the record (`length` bytes) cannot match.
  bool Accept(const uint8_t* record, size_t length);

 private:
  struct Test {
    FieldShape shape;
    uint16_t offset = 0;
    unsigned char op = 0;
    int type = SQLITE_NULL;  // of the value compared with
    int64_t integer = 0;
    double real = 0;
    std::string text;
  };
  static bool AcceptRecord(void* self, const uint8_t* record, uint32_t length);

  std::vector<Test> tests_;
  FieldScratch scratch_;
  btrieve::BatchFilter filter_{&AcceptRecord, this};
};

}  // namespace sqlengine
