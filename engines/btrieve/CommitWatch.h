// Tells, without a read transaction, whether anybody committed to a file since a moment
// this connection noted: it looks at the header of the file's write-ahead log index (the
// "-shm" file beside it), which every connection, in any process, rewrites as it
// commits. The header's layout is SQLite's published file format (the WAL-index header:
// two copies of 48 bytes at the start of the file, the first written last); a commit
// always moves its frame count or, when the log starts over, its salts, and a recovery
// rewrites it, so a header that still holds every byte it held then means that nobody
// committed in between. Any other change of it (a recovery, a log reset) only counts as a
// commit, which costs a read but never shows a stale record.
//
// The header is read where the connection's own log index lies in memory, as SQLite's
// file interface hands it out (its first region, there once the connection has read):
// it stays there while the connection is open, and no file of its own is opened beside
// it (closing one would drop the locks SQLite holds on the file for this process).
#pragma once

#include <sqlite3.h>

#include <cstdint>

namespace btrieve {

class CommitWatch {
 public:
  // The header words compared: the first copy's twelve.
  static constexpr int kWords = 12;
  struct Mark {
    bool known = false;
    uint32_t words[kWords] = {};
  };

  // Finds the log index of the main file of `db`, once; false when it cannot (no log
  // index yet, or a header of another layout). Valid while `db` stays open.
  bool Attach(sqlite3* db);
  bool attached() const { return header_ != nullptr; }
  // The header as it stands now (unknown when not attached).
  Mark Now() const;
  // True only when the header still holds every word of `then`: nobody committed since.
  bool Unchanged(const Mark& then) const;

 private:
  const volatile uint32_t* header_ = nullptr;
  bool tried_ = false;
};

}  // namespace btrieve
