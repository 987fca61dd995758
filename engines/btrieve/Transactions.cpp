// A transaction belongs to the client, not to a cursor or a file: Begin Transaction only
// marks the client, and each file the transaction changes joins at its first change
// with a SQLite write transaction of its own on the client's connection (EnterWrite),
// tracked so that a multi-file commit can write its undo rows without reading the file
// again. End Transaction commits them together: one file commits alone, several through
// the all-or-nothing protocol of MultiCommit.cpp; any failure rolls every file back.
// Abort rolls them back. Either way the transaction's record locks go (RecordLocks.cpp).
//
// A write transaction begins only on a state no multi-file commit can still undo
// (BeginSettled), and never while another client holds the file: the write holds its
// kind's write byte (a single write's or a transaction's) shared until the write
// transaction ends, which an exclusive transaction holding the file refuses, and another
// client of this process writing the file is found in memory (its SQLite write lock would
// only make the write wait out the busy timeout). Once open, nobody else writes the file
// until it ends, so what a write looked up inside it (counts, highest values, records it
// read) stays true.
//
// An exclusive transaction locks each file it uses as a whole at first use
// (JoinExclusive): the file's byte, then both write bytes exclusively, refused while
// another client holds a record lock in it or writes it. Taking the write bytes is the
// test for writers, and a writer's taking its byte is its test for the exclusive hold: one
// lock call each, so a write and a join that meet never both go ahead, and no other
// client's change lands in a file while an exclusive transaction holds it.
//
// After a transaction was undone, the cursors' views of records (what an Update checks
// against) may show changes that no longer exist: they are forgotten, not trusted.
#include "engines/btrieve/Transactions.h"

#include <algorithm>
#include <vector>

#include "engines/btrieve/BtrApi.h"
#include "engines/btrieve/LockFile.h"
#include "engines/btrieve/MultiCommit.h"
#include "engines/btrieve/RecordLocks.h"
#include "engines/btrieve/TestPoints.h"

namespace btrieve {

using namespace bias;

namespace {

static_assert(kTransactionWriteByte == kSingleWriteByte + 1);

// The write bytes go first: the transaction's changes are settled, so writes may begin at
// once. The file's byte goes last, so that it alone tells whether the file is held: a
// join or a locked read meeting it finds the file held, and none takes the file's byte
// while the write bytes still stand (it would refuse other clients' locked reads until
// it found them, and then answer 85 as though a writer kept it off).
void LetFileGo(LockFile& lf) {
  lf.Unlock(kSingleWriteByte, 2);
  PausePoint("exclusive-leave");
  lf.Unlock(kFileLockByte, 1);
}

// Another client's write keeps an exclusive transaction off the file. A single write ends
// within its call, so it is waited for as a commit in progress is; a transaction's changes
// stand until it ends, however long that takes, so it is not. Nor waits a transaction that
// already holds another file: it would keep that file from everyone while it waits.
int16_t WriterKeepsOff(const Client& client, const LockFile& lf) {
  if (lf.HeldElsewhere(kTransactionWriteByte, 1, true)) return kFileLocked;
  const bool holdsAnother =
      std::any_of(client.conns.begin(), client.conns.end(), [](const auto& c) { return c->fileLocked; });
  return holdsAnother ? kFileLocked : kWaitForCommit;
}

}  // namespace

// The first use of a file inside an exclusive transaction locks the whole file. The file's
// byte is taken before other clients' record locks are looked for, as a locked read takes
// its record's byte before it tests the file's (RecordLocks.cpp): whichever of the two
// comes second sees the other, so they never both hold the file. Writers are kept off by
// the write bytes, taken in one call against theirs (see the top).
int16_t JoinExclusive(Client& client, Conn& conn) {
  if (!client.inTransaction || !client.exclusiveTransaction || conn.fileLocked) return kOk;
  LockFile& lf = conn.file->locks();
  if (!lf.Lock(kFileLockByte, 1, true)) return kFileLocked;
  PausePoint("exclusive-join");
  int16_t st = kOk;
  if (!lf.Lock(kSingleWriteByte, 2, true)) st = WriterKeepsOff(client, lf);
  else if (lf.HeldElsewhere(kRecordLockBase, 1ull << 32, true)) st = kFileLocked;
  if (st) {
    LetFileGo(lf);
    return st;
  }
  conn.fileLocked = true;
  // A scan the connection left running reads the file as it stood before the hold, and a
  // change committed since would be read back old: the transaction reads it afresh.
  conn.file->Release();
  return kOk;
}

namespace {

// Another client of this process writing the same file: a conflict found without
// waiting on the database.
bool WriterInProcess(Engine& e, const Client& self, const Conn& conn) {
  for (auto& c : e.clients) {
    if (c.get() == &self) continue;
    for (auto& other : c->conns)
      if (other->dev == conn.dev && other->ino == conn.ino && other->file->inWrite()) return true;
  }
  return false;
}

// The byte a write of the file holds while its write transaction is open.
uint64_t WriteByte(const Client& client) { return client.inTransaction ? kTransactionWriteByte : kSingleWriteByte; }

// Begins the file's write transaction on a state no multi-file commit can still undo.
// The look for undo rows comes once the write lock is held: a committer holds that lock
// from its first change of the file until it commits it, and its rows land with that
// commit, so no commit can slip in between the look and the write. Rows found are
// settled outside the writer's transaction (the begin, still empty, is let go first);
// rows of a committer still running make the write wait, since that commit may yet die.
int16_t BeginSettled(RecordFile& f) {
  for (int attempt = 0;; ++attempt) {
    if (int16_t st = f.BeginWrite()) return st;
    if (!f.HasUndo()) return kOk;
    f.Rollback();
    bool live = false;
    const int16_t st = attempt < 2 ? RecoverFile(f, &live) : kFileLocked;
    if (st == kFileLocked || live) return kWaitForCommit;
    if (st) return st;
  }
}

}  // namespace

int16_t EnterWrite(Engine& e, Cursor& cur) {
  Client& client = *cur.client;
  Conn& conn = *cur.conn;
  RecordFile& f = *conn.file;
  if (cur.readOnly) return kAccessDenied;
  if (int16_t st = JoinExclusive(client, conn)) return st;
  // The transaction's earlier changes of the file are gone: none of its later ones may land.
  if (f.WriteUndone()) return kIoError;
  if (!f.inWrite()) {
    // Once per write transaction: while it is open nobody else writes the file. An
    // exclusive transaction's own write needs no byte: it holds both.
    if (!conn.fileLocked && !f.locks().Lock(WriteByte(client), 1, false)) return kFileLocked;
    int16_t st = WriterInProcess(e, client, conn) ? kFileLocked : kOk;
    if (st == kOk) {
      PausePoint("write-begin");
      st = BeginSettled(f);
    }
    if (st) {
      if (!conn.fileLocked) f.locks().Unlock(WriteByte(client), 1);
      return st;
    }
  }
  if (client.inTransaction && !conn.inTransaction) {
    f.TrackChanges(true);
    conn.inTransaction = true;
  }
  return kOk;
}

int16_t LeaveWrite(Cursor& cur, int16_t st) {
  if (cur.client->inTransaction) return st;
  RecordFile& f = *cur.conn->file;
  if (st == kOk) {
    PausePoint("write-made");
    st = f.Commit();
  } else {
    f.Rollback();
  }
  f.locks().Unlock(kSingleWriteByte, 1);
  return st;
}

void CloseConnIfIdle(Client& client, Conn& conn) {
  // An exclusive transaction keeps a file it used, read only or not, until it ends: with
  // the connection its lock file would let the file go.
  if (conn.cursors > 0 || conn.inTransaction || conn.fileLocked) return;
  auto& v = client.conns;
  v.erase(std::remove_if(v.begin(), v.end(), [&](auto& c) { return c.get() == &conn; }), v.end());
}

namespace {

void EndTransaction(Client& client) {
  for (auto& conn : client.conns) {
    LockFile& lf = conn->file->locks();
    ReleaseAllLocks(*conn);
    if (conn->fileLocked) LetFileGo(lf);
    else if (conn->inTransaction) lf.Unlock(kTransactionWriteByte, 1);
    conn->inTransaction = false;
    conn->file->TrackChanges(false);
    conn->fileLocked = false;
  }
  client.inTransaction = false;
  client.exclusiveTransaction = false;
  client.transactionBias = 0;
  for (size_t i = client.conns.size(); i-- > 0;) CloseConnIfIdle(client, *client.conns[i]);
}

// After the client's transaction was undone, its cursors' views may show changes that
// no longer exist; a view that cannot be trusted is not checked.
void ForgetViews(Engine& e, const Client& client) {
  for (auto& c : e.slots)
    if (c && c->client == &client) c->hasSeen = false;
}

}  // namespace

int16_t AbortTransaction(Engine& e, Client& client) {
  if (!client.inTransaction) return kNoTransaction;
  for (auto& conn : client.conns)
    if (conn->inTransaction) conn->file->Rollback();
  ForgetViews(e, client);
  EndTransaction(client);
  return kOk;
}

int16_t CommitTransaction(Engine& e, Client& client) {
  if (!client.inTransaction) return kNoTransaction;
  std::vector<RecordFile*> files;
  for (auto& conn : client.conns)
    if (conn->inTransaction) files.push_back(conn->file.get());
  // A file whose write SQLite undid on its own lost part of the transaction: the rest
  // is undone too, before anything (counts, undo rows) is written outside a transaction.
  const bool undone = std::any_of(files.begin(), files.end(), [](RecordFile* f) { return f->WriteUndone(); });
  int16_t st = undone                ? kIoError
               : files.size() > 1   ? CommitFiles(files)
               : files.empty()      ? kOk
                                    : files[0]->Commit();
  if (st != kOk) {
    for (RecordFile* f : files) f->Rollback();
    ForgetViews(e, client);
  }
  EndTransaction(client);
  return st;
}

int16_t BeginTransaction(Client& client, uint16_t bias, bool concurrent) {
  if (client.inTransaction) return kTransactionActive;
  if (bias != 0 && bias != kMultipleWait && bias != kMultipleNoWait && bias != kSingleWait &&
      bias != kSingleNoWait)
    return kInvalidOperation;
  client.inTransaction = true;
  client.exclusiveTransaction = !concurrent;
  client.transactionBias = bias;
  return kOk;
}

}  // namespace btrieve
