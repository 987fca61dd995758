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

  // The scan clock's reading at the start of the caller's running call (one reading a
  // call): rows read ahead are aged by the calls that hand them out, so a call that
  // would hand out rows read ahead more than the freshness bound before it reads them
  // again, and taking a row costs no reading of the clock.
  void StampCall() { callClock_ = btrieve::ScanClockNow(); }
  uint32_t callClock() const { return callClock_; }

 private:
  // A rollback takes back changes of any file.
  void NoteRollback();

  RecordEngine& engine_;
  Dictionary dictionary_;
  std::vector<std::unique_ptr<TableFile>> files_;
  sqlite3* db_ = nullptr;
  int16_t failure_ = 0;
  uint32_t callClock_ = btrieve::ScanClockNow();
  bool userTransaction_ = false;
  int changeDepth_ = 0;
  bool changeTransaction_ = false;
};

}  // namespace sqlengine
