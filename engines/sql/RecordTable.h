// The SQLite virtual table over one record file: a scan walks the file with the step
// operations, or one of its keys where the WHERE clause bounds that key (KeyWalk.h); a
// row's rowid is the record's 4-byte position, each column is a field decoded by its
// dictionary type. INSERT, UPDATE and DELETE write through the record
// engine, each statement in a transaction of its own unless one is running.
#pragma once

#include <sqlite3.h>

#include "engines/sql/Session.h"

namespace sqlengine {

inline constexpr const char* kRecordTableModule = "btrfile";

// Registers the module on the session's connection. Returns an SQLite result code.
int RegisterRecordTables(Session& session);

}  // namespace sqlengine
