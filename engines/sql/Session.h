// One login: the dictionary it read, the in-memory SQLite connection with one virtual
// table per dictionary table, the record files behind them, and the record-engine
// transactions the SQL side runs.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engines/sql/Dictionary.h"
#include "engines/sql/RecordEngine.h"
#include "engines/sql/TableFile.h"

namespace sqlengine {

class Session {
 public:
  explicit Session(RecordEngine& engine) : engine_(engine) {}
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Reads the dictionary in `dictionaryDir` and declares its tables; both directories
  // end with "/". Returns a status.
  int16_t Open(const std::string& dataDir, const std::string& dictionaryDir);

  sqlite3* db() const { return db_; }
  RecordEngine& engine() const { return engine_; }
  const Dictionary& dictionary() const { return dictionary_; }
  TableFile& file(size_t tableIndex) { return *files_[tableIndex]; }
  // The file of the dictionary table named `name` (letter case ignored), or nullptr.
  TableFile* FileOf(const std::string& name);

  // A status met inside SQLite's callbacks, kept for the statement that runs them.
  void Fail(int16_t status) {
    if (!failure_) failure_ = status;
  }
  int16_t TakeFailure() {
    const int16_t st = failure_;
    failure_ = 0;
    return st;
  }

  // "START TRANSACTION", "COMMIT WORK", "ROLLBACK WORK".
  int16_t Begin();
  int16_t Commit();
  int16_t Rollback();
  bool inTransaction() const { return userTransaction_; }

  // A change made outside a transaction runs in one of its own, so it happens whole or
  // not at all: Enter begins it unless one runs already, Leave ends it.
  int16_t EnterChange();
  int16_t LeaveChange(bool commit);

  // The session's latest reading of the scan clock, by which rows read ahead are aged:
  // it is read at the start of each call, of each scan and of each batch read ahead, so
  // taking a row reads no clock, yet a call, or a scan begun inside a call (the inner
  // side of a join), that comes past the freshness bound after a batch was read finds
  // what is left of it stale.
  void ReadClock() { clock_ = btrieve::ScanClockNow(); }
  uint32_t clock() const { return clock_; }

 private:
  // A rollback takes back changes of any file.
  void NoteRollback();

  RecordEngine& engine_;
  Dictionary dictionary_;
  std::vector<std::unique_ptr<TableFile>> files_;
  sqlite3* db_ = nullptr;
  int16_t failure_ = 0;
  uint32_t clock_ = btrieve::ScanClockNow();
  bool userTransaction_ = false;
  int changeDepth_ = 0;
  bool changeTransaction_ = false;
};

}  // namespace sqlengine
