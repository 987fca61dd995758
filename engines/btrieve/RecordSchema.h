// The SQL schema of a record file as the units of RecordFile share it: the magic texts
// that name its formats, the names of a key's column and index, the record table, the
// statements prepared per key, and what a connection keeps per key.
//
// A key's column and its index are named by the key's column id (kept in mrv_file.tids),
// not by its number: the id stays with the key when keys before it are dropped, so that
// dropping a key renames nothing. The record table keeps the key columns in front of the
// record, so that a key image is read without going through a long record's overflow
// pages.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engines/btrieve/RecordFile.h"

namespace btrieve {

// The magic text names the format: 1 kept one table per key, 2 keeps the key images in
// the record's own row.
inline constexpr const char* kMagicFormat1 = "MAROVELL-RECORD-FILE-1";
inline constexpr const char* kMagic = "MAROVELL-RECORD-FILE-2";

inline std::string ColumnName(int64_t id) {
  std::string name = std::to_string(id);
  name.insert(name.begin(), 'k');
  return name;
}

inline std::string IndexName(int64_t id) {
  std::string name = std::to_string(id);
  name.insert(name.begin(), 'i');
  return name;
}

inline std::string IndexSql(int64_t id, bool unique) {
  std::string sql = unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ";
  sql += IndexName(id);
  sql += " ON rec(";
  sql += ColumnName(id);
  sql += ')';
  return sql;
}

// The table of records named `name`, with a column for each key id in `ids`.
inline std::string RecordTableSql(const char* name, const std::vector<int64_t>& ids) {
  std::string sql = "CREATE TABLE ";
  sql += name;
  sql += "(pos INTEGER PRIMARY KEY";
  for (int64_t id : ids) {
    sql += ',';
    sql += ColumnName(id);
    sql += " BLOB";
  }
  sql += ", data BLOB NOT NULL)";
  return sql;
}

// Binds bytes the caller keeps until the statement is reset; an empty value is an empty
// blob, never NULL (NULL means "no entry" in a key column).
inline int BindBlob(Stmt& s, int index, const void* data, size_t size) {
  return sqlite3_bind_blob(s.get(), index, size ? data : "", static_cast<int>(size), SQLITE_STATIC);
}

// Statements per key (RecordFile::KeyStmt), prepared on first use.
enum KeyStmtId {
  kFirst, kLast, kGe, kGt, kLe, kLt, kNth, kProbe, kCount, kCountBelow, kAll, kScanGt, kScanLt,
  kValueEntries, kEqual, kEqualPos, kKeyStmtCount
};

struct RecordFile::Key {
  KeyDef def;
  std::string column;
  bool unique = false;
  bool modifiable = false;
  int autoSegment = -1;  // segment index of an autoincrement value, -1 none
  // The highest autoincrement value of the records with an entry, once looked up inside a
  // write transaction (nobody else changes the file until it ends), so that every insert
  // does not search for it again; forgotten when an entry holding it leaves.
  bool highestKnown = false;
  int64_t highest = 0;
  // Values of a key with duplicates, each with a number of entries it held at least when
  // the counts were last settled (see NoteHeld).
  std::map<std::string, int64_t, std::less<>> held;
  // The value the kEqual and kEqualPos statements search for, bound there once
  // (SeekUnique). Declared before the statements, so that it outlives them.
  std::string equalValue;
  Stmt stmts[kKeyStmtCount];
  // The key's value as one run of the record's bytes, where its segments follow each
  // other in the record in their order: copied out at once (ExtractKey). spanLength 0:
  // no such run. Set from `def` by FindSpan.
  size_t spanFrom = 0;
  size_t spanLength = 0;
  void FindSpan() {
    spanFrom = spanLength = 0;
    if (def.segments.empty() || def.segments[0].position < 1) return;
    const size_t from = def.segments[0].position - 1;
    size_t end = from;
    for (const SegmentSpec& seg : def.segments) {
      if (size_t{seg.position} - 1 != end) return;
      end += seg.length;
    }
    spanFrom = from;
    spanLength = end - from;
  }
};

}  // namespace btrieve
