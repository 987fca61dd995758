// One SQL statement of the SQL engine: its text rewritten into the engine's variable names,
// compiled on an engine cursor of its own, parameters bound by position, and run. Results
// are read through the cursors of SqlTable.h, which share the statement's engine cursor.
#pragma once

#include <cstdint>
#include <string>

#include "dataset/core/BseStmt.h"

class TSSQLSqlStmt : public TSqlStmt {
 public:
  static constexpr uint16_t kNoCursor = 0xFFFF;

  // clientId: the SQL database's 16-byte client id, handed on to result cursors (may be
  // nullptr). text may be nullptr.
  TSSQLSqlStmt(TBapiListItem* database, const void* clientId, int16_t value, const char* text,
               TQueltCollection* collection);

  // Releases the engine cursor; a failure to release it does not stop the destruction.
  void BeforeDestruction() override;

  void SetText(const char* text) override;                                           // 4
  void Prepare() override;                                                           // 6
  void Unprepare() override;                                                         // 7
  void BindParams(uint16_t count, const TFieldDesc* descriptors, const void* values) override;  // 8
  void Execute(TBaseTable** cursor) override;                                        // 9
  void Reserved10() override {}
  void Reserved11() override {}

  uint16_t CursorId() const { return cursorId_; }
  const void* ClientId() const { return clientId_; }

 private:
  uint16_t cursorId_ = kNoCursor;
  const void* clientId_;
};

// The statement text the engine is given: every ":" outside single-quoted literals becomes
// "@" and every "?" outside them the next variable "@QVAR0000", "@QVAR0001" ...
std::string RewriteSqlText(std::string_view text);

// The value text XQLSubst is given for a parameter of logical type `type` at `value`;
// empty for a type that has no text. Numbers, dates and times are written in fixed forms
// that do not depend on the locale: dates "YYYY-MM-DD", times "HH:MM:SS.mmm", numbers with
// "." as the decimal point. A string ends at its terminator or after `length` bytes (the
// parameter's field length).
std::string SqlParamText(uint16_t type, const void* value, size_t length);
