// All-or-nothing commit of a transaction that changed several record files.
//
// Each record file is its own SQLite database and commits atomically on its own; what
// has to be added is that no client, and no crash, can ever see one file with the
// transaction and another without it for good. The protocol:
//
//   0. The committer picks a transaction id T and takes an exclusive lock on T's byte in
//      the lock file of the first file (the coordinator). The lock is an open-file-
//      description lock: it vanishes when the committer dies, and while it is held
//      nobody else acts on T.
//   1. Into each file's still open write transaction it writes undo rows (table mrv_undo):
//      for every record position the transaction changed, the record as it was before
//      (kept when the transaction first touched the position; it held the file's write
//      lock since before that touch, so nobody else committed the file in between and
//      the image is the last committed one), or none where there was none. The images
//      are packed many to a row (see PackUndo): a row per record would cost an insert
//      and a delete per changed record. Each row names the coordinator by its full path
//      (recovery may run in a process with another working directory).
//   2. It commits the files one after another and syncs each file's log. A file's
//      changes and its undo rows land together or not at all.
//   3. It writes the commit marker, a small file beside the coordinator, named by a
//      digest of the coordinator's path and by T (a name of fixed length, whatever the
//      length of the coordinator's), that lists the files: written and synced under a
//      temporary name, then renamed into place (and the directory synced), so that it
//      exists only whole. THIS IS THE COMMIT POINT.
//   4. It deletes T's undo rows from every file, then the marker; then drops the lock.
//
// A commit that fails without a crash (a full disk, an I/O error while committing a file,
// syncing its log or writing the marker) is undone before the call returns: the files not
// yet committed let their transactions go, and every file that did commit (one whose log
// then failed to sync included) is put back from its undo rows as settling would, while T's
// lock is still held. Where the disk refuses the undo as well, its rows stay and, with no
// marker, T is dead and uncommitted once the lock goes: every reader and writer settles it
// (or waits) before using the file, as the next open does, so nobody sees T meanwhile.
//
// Settling T (RecoverFile), for a file that holds T's rows:
//   - T's lock is held: its committer is alive and still inside steps 1-4; leave T.
//   - the marker exists: T reached its commit point, so every file committed; the undo
//     rows are stale and are deleted (here, and in every file the marker names, after
//     which the marker goes).
//   - no marker: T never reached its commit point; some files may have committed (and
//     carry undo rows), the others rolled back by themselves. The file is put back from
//     its undo rows (first every changed position is cleared, then the old records are
//     put back, so swapped unique values cannot collide) and the rows are deleted, in
//     one SQLite transaction of the file.
//
// Why it is safe after a crash: the marker exists only after every file committed (step
// 3 follows step 2), and undo rows stay in a file until the marker exists (step 4
// follows 3). So "rows present, marker absent, committer dead" always means "not
// committed anywhere for good", and every file holding T's changes also holds the rows
// to undo them. Each settling step is one SQLite transaction or a repeatable deletion,
// so a crash while settling leaves the state before it or after it, and the next look
// settles again. Two processes never settle T at once: each first takes T's lock.
//
// Why it is safe while other clients work on the files (the undo puts records back by
// position, so nobody may have built on T's changes, nor on a position T touched):
//   - Writers. A write transaction first takes the file's write lock (BEGIN IMMEDIATE)
//     and only then looks for undo rows. A committer holds that lock from its first
//     change of the file until it commits the file, and its rows land in that commit;
//     so a writer holding the lock that finds no rows writes on a state that no
//     unfinished commit can undo, and any later commit starts from what the writer
//     committed (its undo rows carry the writer's records as old images). A writer that
//     finds rows lets the lock go (its transaction is still empty), settles dead commits
//     on its connection outside any transaction of its own (recovery's own transaction
//     would otherwise be the writer's), and waits for live ones (85 past the engine's
//     lock wait). The look and the lock are one step; a look before the lock is not.
//   - Readers. A read looks for undo rows inside the snapshot it reads from. No rows
//     there: every multi-file commit the snapshot shows had passed its commit point
//     (rows leave a file only after the marker exists), so nothing read can still be
//     undone. Rows there: the read settles dead commits and waits for live ones, then
//     reads again (85 past the engine's lock wait). The look is skipped only while the
//     file's data version is the one last looked at and no rows were seen then: a
//     committer's death does not change the data version, rows once seen are looked at
//     on every read until they are gone.
//   - What a reader may see: files are read one snapshot at a time, so a reader can meet
//     a commit's first file before it and a later file after it, as for any commit by
//     another client between two reads; once it has seen T in one file it sees T in
//     every file it reads afterwards, and it never sees a change that is later undone.
//     A reader may wait, briefly, while a commit lies between its first file commit and
//     the forgetting of its rows.
//   - Updates and deletes compare the record with the bytes the client last read (with
//     or without a lock), so a change built on a record that moved meanwhile, by another
//     client or by settling a dead commit, is refused (80) rather than written.
//
// Tests reach the steps through fault points (BTRIEVE_COMMIT_FAULT=n ends the process at
// the n-th step of a commit, BTRIEVE_RECOVERY_FAULT=n of a recovery) and pause points
// (BTRIEVE_PAUSE; see TestPoints.h).
#include "engines/btrieve/MultiCommit.h"

#include <dirent.h>
#include <fcntl.h>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "engines/btrieve/LockFile.h"
#include "engines/btrieve/TestPoints.h"
#include "platform/ReplaceFile.h"

namespace btrieve {
namespace {

// Undo rows and the marker name files for processes with other working directories.
std::string FullPath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

// FNV-1a: a stable 64-bit digest of the coordinator's path, the same in every process.
uint64_t PathDigest(const std::string& path) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (const unsigned char c : path) h = (h ^ c) * 0x100000001b3ull;
  return h;
}

// Beside the coordinator (the rename that makes it whole stays within one directory), but
// named by a digest of the coordinator's path: a file name as long as the system allows
// would otherwise leave no room for the transaction id and the suffixes.
std::string MarkerPath(const std::string& coordinator, uint64_t txid) {
  const size_t slash = coordinator.rfind('/');
  const size_t dirLength = slash == std::string::npos ? 0 : slash + 1;
  char name[48];
  std::snprintf(name, sizeof name, ".%016llx.%016llx.commit", static_cast<unsigned long long>(PathDigest(coordinator)),
                static_cast<unsigned long long>(txid));
  return coordinator.substr(0, dirLength) + name;
}

uint64_t CommitLockByte(uint64_t txid) { return kCommitLockBase + txid % kCommitLockSpan; }

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The commit point. The marker is written and synced under a temporary name and renamed
// into place (the folder synced after), so a marker that exists is always whole and stays
// after a crash; it lists the files.
bool WriteMarker(const std::string& path, const std::vector<RecordFile*>& files, FaultPoints& faults) {
  std::string text;
  for (RecordFile* f : files) text += FullPath(f->path()) + "\n";
  return platform::ReplaceFile(path, [&](int fd) {
    const bool ok = platform::WriteAll(fd, text.data(), text.size());
    faults.Step();
    return ok;
  });
}

// A marker whose writer died before its rename leaves its temporary file (named after the
// marker) behind; it never became whole, so it goes.
void RemoveMarkerTemporaries(const std::string& marker) {
  const size_t slash = marker.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : marker.substr(0, slash + 1);
  const std::string prefix = marker.substr(slash == std::string::npos ? 0 : slash + 1) + ".tmp";
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (const dirent* e = ::readdir(d))
    if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) ::unlinkat(::dirfd(d), e->d_name, 0);
  ::closedir(d);
}

std::vector<std::string> MarkerFiles(const std::string& path) {
  std::vector<std::string> files;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) files.push_back(line);
  return files;
}

// A commit in the connections' synchronous mode is safe from a process crash but not yet
// on disk; before the marker may exist, every file's log must be.
bool SyncLog(const std::string& dataPath) {
  const int fd = ::open((dataPath + "-wal").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;  // checkpointed into the file already
  const bool ok = ::fdatasync(fd) == 0;
  ::close(fd);
  return ok;
}

// Deletes T's undo rows from the database `db` (one transaction of its own).
int16_t ForgetUndo(sqlite3* db, uint64_t txid) {
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(db, "DELETE FROM mrv_undo WHERE txid=?1", -1, &s, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_int64(s, 1, static_cast<int64_t>(txid));
    rc = sqlite3_step(s);
  }
  sqlite3_finalize(s);
  // Another writer of the file past the busy wait is a lock conflict (85), not an I/O error.
  return StatusOf(rc);
}

// Undo rows come in two forms. A row with a position holds that position's old record,
// or NULL where there was none (written by earlier builds; still settled). A row with
// position kPackedRow holds many positions, each as: position (4 bytes, little-endian),
// record length + 1 (4 bytes, little-endian; 0: no record stood there), the record.
constexpr int64_t kPackedRow = -1;
constexpr size_t kPackedHeader = 8;
// A packed row is closed once it holds this much, so that no single blob grows with the
// size of the transaction.
constexpr size_t kPackedRowBytes = 1 << 20;

void StoreU32(std::string& out, uint32_t v) {
  const char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
  out.append(b, 4);
}

uint32_t LoadU32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Step 1 for one file: the old image of every changed position, into its undo rows.
// The images were kept when the transaction first touched each position; the file's
// write lock was held from before that touch, so they are the last committed records.
int16_t WriteUndo(RecordFile& f, uint64_t txid, const std::string& coordinator) {
  std::vector<RecordFile::Touch> touches;
  f.FirstTouches(touches);
  sqlite3_stmt* write = nullptr;
  int rc = sqlite3_prepare_v2(f.db(), "INSERT INTO mrv_undo(txid,seq,coord,pos,data) VALUES(?1,?2,?3,?4,?5)", -1,
                              &write, nullptr);
  int64_t seq = 0;
  std::string packed;
  auto flush = [&] {
    sqlite3_bind_int64(write, 1, static_cast<int64_t>(txid));
    sqlite3_bind_int64(write, 2, seq++);
    sqlite3_bind_text(write, 3, coordinator.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int64(write, 4, kPackedRow);
    sqlite3_bind_blob(write, 5, packed.data(), static_cast<int>(packed.size()), SQLITE_STATIC);
    rc = sqlite3_step(write);
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
    sqlite3_reset(write);
    packed.clear();
  };
  for (size_t i = 0; rc == SQLITE_OK && i < touches.size(); ++i) {
    const RecordFile::Touch& t = touches[i];
    StoreU32(packed, t.pos);
    StoreU32(packed, t.hadRecord ? static_cast<uint32_t>(t.size) + 1 : 0);
    if (t.hadRecord) packed.append(reinterpret_cast<const char*>(f.OldImage(t)), t.size);
    if (packed.size() >= kPackedRowBytes || i + 1 == touches.size()) flush();
  }
  sqlite3_finalize(write);
  return StatusOf(rc);
}

// Calls `each(pos, record, size)` for every position in T's undo rows in the order they
// were written (`record` null where no record stood), until it answers other than kOk.
// The rows are copied out first: `each` runs statements of its own on the file.
template <typename F>
int16_t ForEachUndo(sqlite3_stmt* rows, uint64_t txid, F each) {
  sqlite3_bind_int64(rows, 1, static_cast<int64_t>(txid));
  std::string data;
  int16_t st = kOk;
  int rc = SQLITE_DONE;
  while (st == kOk && (rc = sqlite3_step(rows)) == SQLITE_ROW) {
    const int64_t pos = sqlite3_column_int64(rows, 0);
    const bool null = sqlite3_column_type(rows, 1) == SQLITE_NULL;
    data.assign(null ? "" : static_cast<const char*>(sqlite3_column_blob(rows, 1)),
                null ? 0 : static_cast<size_t>(sqlite3_column_bytes(rows, 1)));
    const auto* p = reinterpret_cast<const uint8_t*>(data.data());
    if (pos != kPackedRow) {
      st = each(static_cast<uint32_t>(pos), null ? nullptr : p, data.size());
      continue;
    }
    for (size_t at = 0; st == kOk && at < data.size();) {
      if (data.size() - at < kPackedHeader) return kIoError;  // a damaged row is no undo
      const uint32_t entryPos = LoadU32(p + at), stored = LoadU32(p + at + 4);
      at += kPackedHeader;
      const size_t size = stored ? stored - 1 : 0;
      if (data.size() - at < size) return kIoError;
      st = each(entryPos, stored ? p + at : nullptr, size);
      at += size;
    }
  }
  // A read of the rows that fails half-way must not pass for their end: the rows
  // would be forgotten with only part of the file put back.
  if (st == kOk && rc != SQLITE_DONE) st = StatusOf(rc) ? StatusOf(rc) : kIoError;
  sqlite3_reset(rows);
  return st;
}

// Puts `f` back as it was before T from its undo rows, and forgets them; one
// transaction.
int16_t RollBack(RecordFile& f, uint64_t txid, FaultPoints& faults) {
  if (int16_t st = f.BeginWrite()) return st;
  sqlite3_stmt* rows = nullptr;
  int16_t st = StatusOf(
      sqlite3_prepare_v2(f.db(), "SELECT pos,data FROM mrv_undo WHERE txid=?1 ORDER BY seq", -1, &rows, nullptr));
  for (int pass = 0; pass < 2 && st == kOk; ++pass) {
    st = ForEachUndo(rows, txid, [&](uint32_t pos, const uint8_t* record, size_t size) {
      int16_t done = kOk;
      if (pass == 0) done = f.RemoveAt(pos);
      else if (record) done = f.PutAt(pos, record, size);
      faults.Step();
      return done;
    });
  }
  sqlite3_finalize(rows);
  if (st == kOk) st = ForgetUndo(f.db(), txid);
  if (st == kOk) {
    faults.Step();
    return f.Commit();
  }
  f.Rollback();
  return st;
}

// A committed T: forget its undo rows here and in every file the marker names, then
// the marker. Rows left behind in a busy file are forgotten when that file recovers.
int16_t Settle(RecordFile& f, uint64_t txid, const std::string& marker, FaultPoints& faults) {
  if (int16_t st = ForgetUndo(f.db(), txid)) return st;
  faults.Step();
  bool all = true;
  for (const std::string& path : MarkerFiles(marker)) {
    if (path == FullPath(f.path())) continue;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
      sqlite3_busy_timeout(db, 100);
      all = ForgetUndo(db, txid) == kOk && all;
    } else {
      all = false;
    }
    sqlite3_close_v2(db);
    faults.Step();
  }
  if (all) ::unlink(marker.c_str());
  return kOk;
}

// A file whose undo failed for want of room in its log may well succeed once the log's
// pages are copied into the file (a checkpoint) and the log is written from its start again.
int16_t UndoFile(RecordFile& f, uint64_t txid) {
  FaultPoints none("");
  int16_t st = RollBack(f, txid, none);
  if (st == kOk || st == kFileLocked) return st;
  sqlite3_wal_checkpoint_v2(f.db(), "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  return RollBack(f, txid, none);
}

// A commit that failed before its commit point: the files not yet committed let their
// transactions go, the first `committed` are put back from their undo rows at once, so
// that the caller's failure leaves the files as before. A file whose undo fails too (a
// full disk refuses the undo's writes as well) keeps its rows, and with no marker they
// mean "not committed" to every reader and writer, which settles them (or waits) before
// using the file, and to the next open.
void UndoCommitted(const std::vector<RecordFile*>& files, size_t committed, uint64_t txid) {
  for (size_t j = committed; j < files.size(); ++j) files[j]->Rollback();
  for (size_t j = 0; j < committed; ++j) UndoFile(*files[j], txid);
}

uint64_t NewTransactionId() {
  static std::mt19937_64 rng(std::random_device{}() ^ (uint64_t{static_cast<uint32_t>(::getpid())} << 32));
  uint64_t id;
  do id = rng() >> 1;  // positive as a SQLite integer
  while (id == 0);
  return id;
}

}  // namespace

int16_t CommitFiles(const std::vector<RecordFile*>& files) {
  FaultPoints faults("BTRIEVE_COMMIT_FAULT");
  RecordFile& coord = *files[0];
  const std::string coordinator = FullPath(coord.path());
  uint64_t txid = 0;
  for (int tries = 0; tries < 8 && txid == 0; ++tries) {
    const uint64_t id = NewTransactionId();
    if (coord.locks().Lock(CommitLockByte(id), 1, true)) txid = id;
  }
  if (txid == 0) return kFileLocked;
  auto unlock = [&] { coord.locks().Unlock(CommitLockByte(txid), 1); };

  // 1. Undo rows into every file's open transaction.
  for (RecordFile* f : files) {
    if (int16_t st = WriteUndo(*f, txid, coordinator)) {
      unlock();
      return st;
    }
  }
  PausePoint("undo-written");
  faults.Step();
  // 2. Commit each file, synced. Files commit in order, so the first `committed` ones hold
  // T (one whose log did not sync included: its commit went through).
  size_t committed = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    int16_t st = files[i]->Commit();
    if (st == kOk) {
      committed = i + 1;
      if (!SyncLog(files[i]->path())) st = kIoError;
    }
    if (st != kOk) {
      UndoCommitted(files, committed, txid);
      unlock();
      return st;
    }
    PausePoint("file-committed");
    faults.Step();
  }
  // 3. The commit point.
  const std::string marker = MarkerPath(coordinator, txid);
  if (!WriteMarker(marker, files, faults)) {
    // A marker renamed into place whose folder did not sync must go before the undo; one
    // that cannot go stands for every reader and every recovery, so T committed after all.
    if (::unlink(marker.c_str()) == 0 || errno == ENOENT) {
      UndoCommitted(files, files.size(), txid);
      unlock();
      return kIoError;
    }
  }
  PausePoint("committed");
  faults.Step();
  // 4. Forget the undo rows, then the marker.
  bool all = true;
  for (RecordFile* f : files) {
    all = ForgetUndo(f->db(), txid) == kOk && all;
    faults.Step();
  }
  if (all) ::unlink(marker.c_str());
  faults.Step();
  unlock();
  return kOk;
}

int16_t RecoverFile(RecordFile& file, bool* live) {
  if (live) *live = false;
  // Inside the file's write transaction there is nothing to settle (its begin found no
  // rows, and nobody else commits the file meanwhile), and recovery's own transaction
  // would be the writer's: its commit would end the writer's transaction.
  if (file.inWrite()) return kOk;
  file.Release();
  sqlite3_stmt* probe = nullptr;
  if (sqlite3_prepare_v2(file.db(), "SELECT txid,coord FROM mrv_undo WHERE txid>?1 ORDER BY txid LIMIT 1", -1,
                         &probe, nullptr) != SQLITE_OK) {
    const int rc = sqlite3_errcode(file.db());
    sqlite3_finalize(probe);
    // A file without the table takes part in no multi-file commit.
    return rc == SQLITE_BUSY || rc == SQLITE_LOCKED ? kFileLocked : kOk;
  }
  FaultPoints faults("BTRIEVE_RECOVERY_FAULT");
  int16_t st = kOk;
  uint64_t after = 0;  // transactions up to this id were left to their living committers
  for (int round = 0; round < 1000 && st == kOk; ++round) {
    sqlite3_bind_int64(probe, 1, static_cast<int64_t>(after));
    const int rc = sqlite3_step(probe);
    if (rc != SQLITE_ROW) {
      st = rc == SQLITE_DONE ? kOk : StatusOf(rc);
      break;
    }
    const auto txid = static_cast<uint64_t>(sqlite3_column_int64(probe, 0));
    const std::string coordinator(reinterpret_cast<const char*>(sqlite3_column_text(probe, 1)));
    sqlite3_reset(probe);
    LockFile lock;
    if (!lock.Open(coordinator) || !lock.Lock(CommitLockByte(txid), 1, true)) {
      if (live) *live = true;
      after = txid;
      continue;
    }
    PausePoint("recovering");
    const std::string marker = MarkerPath(coordinator, txid);
    if (Exists(marker)) {
      st = Settle(file, txid, marker, faults);
    } else {
      RemoveMarkerTemporaries(marker);
      st = RollBack(file, txid, faults);
    }
  }
  sqlite3_finalize(probe);
  return st;
}

}  // namespace btrieve
