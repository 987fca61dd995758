// One cursor of the SQL interface: a compiled statement (SQLite's, or one of the
// engine's own transaction texts), its variables, and the rows of its result, kept as
// they are read so the cursor moves both ways and returns to a row by its position.
//
// A result is writable when it is one table's SELECT *: the engine then also asks for
// each row's rowid (the record's position), which the row carries in its last 4 bytes, and
// its record, from which the row's columns are made (FieldCodec's RowImage); xInsert,
// xUpdate and xRemove change the record file through the record engine, xUpdate and xRemove
// only while the record still holds what the row was fetched with.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engines/sql/FieldCodec.h"
#include "engines/sql/Session.h"

namespace sqlengine {

class SqlCursor {
 public:
  explicit SqlCursor(Session& session) : session_(session) {}
  ~SqlCursor();
  SqlCursor(const SqlCursor&) = delete;
  SqlCursor& operator=(const SqlCursor&) = delete;

  int16_t Compile(const std::string& text);
  // `name` without its "@"; `value` as the caller's text (the forms are in SqlApi.h).
  int16_t Subst(std::string_view name, std::string_view value);
  int16_t Exec();

  int16_t Fetch(uint16_t option, uint16_t* bufferLength, char* buffer, int32_t* rowCount);
  int16_t Describe(uint16_t column, FieldShape& shape, std::string& name);
  int16_t ReadPosition(uint16_t* bufferLength, char* buffer, int32_t* rowCount);
  int16_t GoTo(uint16_t option, uint16_t* bufferLength, char* buffer, int32_t* rowCount);

  int16_t Insert(const char* buffer, int32_t* rowCount);
  int16_t Update(const char* buffer, int32_t* rowCount);
  int16_t Remove(int32_t* rowCount);

 private:
  enum class Kind { kNone, kQuery, kBegin, kCommit, kRollback };
  struct Column {
    FieldShape shape;
    std::string name;
    size_t offset = 0;
    bool computed = false;
  };

  int16_t CompileText(const std::string& text, int depth);
  int VariableIndex(std::string_view name) const;
  void Clear();
  void TryWritable(const std::string& text);
  int16_t StepStatus(int rc);
  int16_t ReadUntilDescribed();
  void BuildColumns(const std::vector<sqlite3_value*>& sample);
  void AppendRow(sqlite3_value* const* values);
  void AppendCurrentRow();
  bool ReadMore();
  void ReadAll();
  bool HasRow(size_t index);
  bool MoveNext();
  bool MovePrior();
  int16_t LockCurrent();
  char* Row(size_t index) { return rows_.data() + index * rowSize_; }
  uint32_t RowPosition(size_t index);
  // Writes the fields of `row` into `record`; with `fetched`, only those that differ from it.
  void RowToRecord(const char* row, std::string& record, const char* fetched = nullptr) const;
  // The row of a writable result for the record at `pos` (`size` bytes).
  void RecordToRow(const uint8_t* record, size_t size, uint32_t pos, char* row) const;
  void RecordToRow(const std::string& record, uint32_t pos, char* row) const;
  // Reads the record of the current row (at `pos`) into record_ for its change; 80 when it
  // no longer holds what the row was fetched with, or is gone.
  int16_t ReadFetched(uint32_t pos);
  int16_t CheckWrite(int32_t* rowCount, bool needRow);

  Session& session_;
  Kind kind_ = Kind::kNone;
  sqlite3_stmt* stmt_ = nullptr;
  // By parameter index - 1: each parameter's name as SQLite gives it ("" for a bare "?"),
  // read once per compile so that a substitution looks its variable up without SQLite.
  std::vector<std::string> variables_;
  std::vector<bool> bound_;
  size_t unbound_ = 0;  // parameters of bound_ still without a value
  std::string value_;   // the value text being bound, kept so that binding allocates nothing
  TableFile* writable_ = nullptr;  // the table of a one-table SELECT *
  int resultColumns_ = 0;          // columns of the result, without the rowid
  std::vector<Column> columns_;
  bool described_ = false;
  size_t rowSize_ = 0;
  bool executed_ = false;
  bool stepped_ = false;  // stepped since its last reset: a new run or value resets it first
  bool done_ = false;
  int16_t readError_ = 0;
  std::string rows_;
  std::vector<sqlite3_value*> values_;  // the columns of the row being kept
  size_t rowCount_ = 0;
  // The current row, or, when not on a row, the gap before row `current_`.
  size_t current_ = 0;
  bool onRow_ = false;
  // Scratch buffers of the writes, kept so that a write allocates nothing.
  std::string record_;
  std::string added_;
  std::string fresh_;  // the current row made again from its record as it stands
};

}  // namespace sqlengine
