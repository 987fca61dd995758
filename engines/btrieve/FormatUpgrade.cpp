// The rebuild of a first-format record file (one table per key, no stored counts) into
// the current format (the key images in the record's own row, the counts in mrv_file).
//
// The first open that may write such a file rebuilds it, in one SQLite write transaction
// taken before anything is read, so that two processes opening it at once rebuild it
// once: the second finds the current magic under the lock and leaves the file alone. The
// records keep their positions, and undo rows of a multi-file commit stay as they are
// (they hold whole records by position, whatever stores the keys), so a commit that died
// before the rebuild is settled after it as it would have been before. A file that may
// only be read is not opened (kAccessDenied): no read path here knows the first format.
// The counts are stored in a write of their own once the
// connection has loaded the new layout (StoreFirstCounts).
#include <cstring>
#include <string>
#include <vector>

#include "engines/btrieve/RecordFile.h"
#include "engines/btrieve/RecordSchema.h"

namespace btrieve {

// A file just rebuilt has no counts stored: they are counted once, here, so that no open
// or Stat after it counts them. Where that fails they stay unknown and are counted when
// asked for.
void RecordFile::StoreFirstCounts() {
  if (BeginWrite() != kOk) return;
  ForgetCounts();
  countsReady_ = true;
  Commit();  // a failed commit rolls back by itself
}

int16_t RecordFile::UpgradeFormat1() {
  if (readOnly_) return kAccessDenied;  // rebuilt by the first open that may write it
  sqlite3_stmt* s = nullptr;
  auto done = [&](int16_t st) {
    sqlite3_finalize(s);
    sqlite3_exec(db_, st == kOk ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    return st;
  };
  if (int16_t st = Exec("BEGIN IMMEDIATE")) return st;
  // Another process may have rebuilt it while this one waited for the lock.
  if (sqlite3_prepare_v2(db_, "SELECT magic,layout,tids FROM mrv_file WHERE id=1", -1, &s, nullptr) != SQLITE_OK ||
      sqlite3_step(s) != SQLITE_ROW)
    return done(kNotARecordFile);
  if (std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), kMagic) == 0) return done(kOk);
  FileLayout layout;
  const std::string bytes(static_cast<const char*>(sqlite3_column_blob(s, 1)),
                          static_cast<size_t>(sqlite3_column_bytes(s, 1)));
  const auto* tids = static_cast<const uint8_t*>(sqlite3_column_blob(s, 2));
  const size_t tidBytes = static_cast<size_t>(sqlite3_column_bytes(s, 2));
  if (!DecodeLayout(bytes, layout) || tidBytes != layout.keys.size() * 4) return done(kNotARecordFile);
  std::vector<int64_t> ids;
  for (size_t k = 0; k < layout.keys.size(); ++k) {
    int32_t id;
    std::memcpy(&id, tids + 4 * k, 4);
    ids.push_back(id);
  }
  // The key tables held the same images, the position suffix of keys with duplicates
  // included: they move into the columns as they stand.
  std::string sql = RecordTableSql("rec_upgrade", ids);
  sql += "; INSERT INTO rec_upgrade(pos,data) SELECT pos,data FROM rec;";
  for (int64_t id : ids) {
    const std::string column = ColumnName(id);
    sql += "UPDATE rec_upgrade SET ";
    sql += column;
    sql += "=t.img FROM ";
    sql += column;  // the old key table has the column's name
    sql += " AS t WHERE rec_upgrade.pos=t.pos; DROP TABLE ";
    sql += column;
    sql += ';';
  }
  // No counts stored yet (StoreFirstCounts).
  sql += "DROP TABLE rec; ALTER TABLE rec_upgrade RENAME TO rec; ALTER TABLE mrv_file ADD COLUMN counts BLOB;";
  for (size_t k = 0; k < ids.size(); ++k) {
    sql += IndexSql(ids[k], !MakeKeyDef(layout.keys[k], layout).duplicates());
    sql += ';';
  }
  sql += "UPDATE mrv_file SET magic='";
  sql += kMagic;
  sql += "' WHERE id=1;";
  sqlite3_finalize(s);
  s = nullptr;
  return done(Exec(sql));
}

}  // namespace btrieve
