// Record locks are byte locks on the file's lock file (LockFile), one byte per record
// position above kRecordLockBase, taken through the client's connection: so they conflict
// between clients of one process as between processes, and vanish with a dead process.
// A connection may hold one byte for several reasons at once (a cursor's single lock,
// any cursor's multiple locks, the transaction's hold on a record it changed); it keeps
// the reasons in memory and lets the byte go only when none is left.
//
// A read with a lock bias takes its lock after it found the record, and then reads the
// record again under the lock (LockFound): the record may have been found in a view
// older than the lock (a scan that runs on, or another process committing and letting
// go in between), and the holder would otherwise overwrite a change it never saw.
//
// Besides record locks, two bytes hold a whole file: an exclusive transaction's
// (kFileLockByte, refused with 85) and a transaction's that changed more records than it
// locks one by one (kBusyWriterByte, refused with 84). A locked read takes the record's
// byte first and then tests both, letting the byte go again when one is held: so a
// read that locks a record after the file's byte was taken always sees it (the test comes
// after the lock). FileHoldsRuledOut argues when the test can be skipped.
//
// A transaction holds every record it changes until it ends, so nobody reads it with a
// lock and then overwrites it; past kTransactionRecordLocks records in one file it takes
// the busy-writer byte instead (the kernel's lock list is searched on every lock call, so
// thousands of byte locks would make each call slow).
//
// Before a change, another client's lock on the record refuses it. A busy writer that
// found no other client's record lock once it held its byte (othersLockNothing) asks no
// more: a locked read that comes later takes its record's byte and then meets the
// busy-writer byte, and lets its byte go without having locked anything; any other hold
// of a record byte (a change's own, ClaimForChange and HoldForTransaction) belongs to a
// change, which needs the file's write transaction, and the busy writer holds it until
// it ends. So no other client can hold a record's lock while the busy writer changes it.
#include "engines/btrieve/RecordLocks.h"

#include "engines/btrieve/BtrApi.h"
#include "engines/btrieve/LockFile.h"
#include "engines/btrieve/TestPoints.h"

namespace btrieve {
namespace {

using namespace bias;

// A transaction locks the records it changes one by one up to this many per file; past
// that it locks them all at once.
constexpr size_t kTransactionRecordLocks = 256;

// What a lock bias asks for.
enum LockKind : uint8_t { kSingle, kMultiple };

uint64_t RecordByte(uint32_t pos) { return kRecordLockBase + pos; }

bool HoldsAnyRecord(const Conn& conn) {
  return !conn.single.empty() || !conn.multiple.empty() || !conn.transaction.empty();
}

void DropByteIfFree(Conn& conn, uint32_t pos) {
  if (!ConnHolds(conn, pos)) conn.file->locks().Unlock(RecordByte(pos), 1);
  if (!HoldsAnyRecord(conn)) conn.fileFreeSeen = false;
}

// Lets go of the cursor's single locks on the positions `drop` picks.
template <typename Pick>
void DropSingleLocks(Conn& conn, const Cursor* cur, Pick drop) {
  for (size_t i = 0; i < conn.single.size();) {
    const SingleLock l = conn.single[i];
    if (l.owner != cur || !drop(l.pos)) {
      ++i;
      continue;
    }
    conn.single.erase(conn.single.begin() + static_cast<std::ptrdiff_t>(i));
    DropByteIfFree(conn, l.pos);
  }
}

// Another client's hold on the whole file that refuses a locked read: its exclusive
// transaction (85) before its transaction that changed too many records to lock them
// one by one (84). The file's two bytes are adjacent, so the usual case (neither held)
// costs one lock test.
static_assert(kBusyWriterByte == kFileLockByte + 1);
int16_t ReadRefusedByFile(const Conn& conn) {
  const LockFile& lf = conn.file->locks();
  const uint64_t from = conn.fileLocked ? kBusyWriterByte : kFileLockByte;
  const uint64_t to = conn.busyWriter ? kFileLockByte : kBusyWriterByte;
  uint64_t at = 0;
  if (from > to || !lf.HeldElsewhere(from, to - from + 1, true, &at)) return kOk;
  if (at == kFileLockByte || (from == kFileLockByte && lf.HeldElsewhere(kFileLockByte, 1, true)))
    return kFileLocked;
  return kRecordLocked;
}

// Whether no other client can hold the file's whole-file bytes, without asking the lock
// file. An exclusive transaction takes the file only while nobody else holds a record
// lock, and a busy writer is inside the file's write transaction; so once a locked read
// found both free while the connection held a record lock, neither can appear as long as
// it keeps holding one and is itself inside the file's write transaction. A test made
// before the first lock proves nothing: between it and the lock an exclusive
// transaction could still take the file.
bool FileHoldsRuledOut(const Conn& conn) {
  return conn.fileFreeSeen && conn.file->inWrite() && HoldsAnyRecord(conn);
}

// A lock taken by a read with a lock bias. The record's byte is taken before the file's
// bytes are tested (see the top); a hold on the file answers before a refused record lock.
int16_t TakeLock(Cursor& cur, uint32_t pos, LockKind kind) {
  Conn& conn = *cur.conn;
  LockFile& lf = conn.file->locks();
  const bool ruledOut = FileHoldsRuledOut(conn);
  // A test made while a record lock is held stays true as long as one is (see above).
  const bool testUnderLock = !ruledOut && HoldsAnyRecord(conn);
  const bool held = ConnHolds(conn, pos);
  const bool locked = held || lf.Lock(RecordByte(pos), 1, true);
  PausePoint("record-locked");
  if (!ruledOut) {
    if (int16_t st = ReadRefusedByFile(conn)) {
      if (locked && !held) lf.Unlock(RecordByte(pos), 1);
      return st;
    }
  }
  if (!locked) return kRecordLocked;
  if (kind == kSingle) {
    for (const SingleLock& l : conn.single)
      if (l.owner == &cur && l.pos == pos) return kOk;
  } else if (conn.multiple.count(pos)) {
    return kOk;
  }
  if (testUnderLock) conn.fileFreeSeen = true;
  if (kind == kSingle) {
    conn.single.push_back({pos, &cur});  // the old one goes once the record is returned (LockReturned)
  } else {
    conn.multiple.emplace(pos, &cur);
  }
  return kOk;
}

int16_t LockForRead(Cursor& cur, uint32_t pos, uint16_t bias) {
  switch (bias) {
    case 0: return kOk;
    case kSingleWait:
    case kSingleNoWait: return TakeLock(cur, pos, kSingle);
    case kMultipleWait:
    case kMultipleNoWait: return TakeLock(cur, pos, kMultiple);
    default: return kInvalidOperation;
  }
}

}  // namespace

bool ConnHolds(const Conn& conn, uint32_t pos) {
  for (const SingleLock& l : conn.single)
    if (l.pos == pos) return true;
  return conn.multiple.count(pos) || conn.transaction.count(pos);
}

// Releases the cursor's single and/or multiple locks (only those on `*pos` when given).
void ReleaseCursorLocks(Conn& conn, const Cursor* cur, bool single, bool multiple, const uint32_t* pos) {
  if (single) DropSingleLocks(conn, cur, [pos](uint32_t p) { return !pos || p == *pos; });
  if (multiple) {
    for (auto it = conn.multiple.begin(); it != conn.multiple.end();) {
      if (it->second != cur || (pos && it->first != *pos)) {
        ++it;
        continue;
      }
      const uint32_t p = it->first;
      it = conn.multiple.erase(it);
      DropByteIfFree(conn, p);
    }
  }
}

void LockReturned(Cursor& cur, uint16_t bias, uint32_t pos) {
  if (bias == kSingleWait || bias == kSingleNoWait)
    DropSingleLocks(*cur.conn, &cur, [pos](uint32_t p) { return p != pos; });
}

void ReleaseAllLocks(Conn& conn) {
  conn.single.clear();
  conn.multiple.clear();
  conn.transaction.clear();
  conn.fileFreeSeen = false;
  conn.file->locks().Unlock(kRecordLockBase, 1ull << 32);
  if (conn.busyWriter) conn.file->locks().Unlock(kBusyWriterByte, 1);
  conn.busyWriter = false;
  conn.othersLockNothing = false;
}

// Inside a transaction a changed record stays locked against other clients until the
// transaction ends, so nobody reads it with a lock and then overwrites it.
void HoldForTransaction(Cursor& cur, uint32_t pos) {
  Conn& conn = *cur.conn;
  if (!cur.client->inTransaction || conn.busyWriter || conn.transaction.count(pos)) return;
  LockFile& lf = conn.file->locks();
  if (conn.transaction.size() >= kTransactionRecordLocks) {
    conn.busyWriter = lf.Lock(kBusyWriterByte, 1, false);
    // Asked once the byte is held: a record lock taken later meets the byte (see the top).
    conn.othersLockNothing = conn.busyWriter && !lf.HeldElsewhere(kRecordLockBase, 1ull << 32, true);
    return;
  }
  if (ConnHolds(conn, pos) || lf.Lock(RecordByte(pos), 1, true)) conn.transaction.insert(pos);
}

// A lock newly taken on a found record: the record may have been found in a view older
// than the lock (a scan that runs on, or another process committing and letting go in
// between), and the holder would then overwrite a change it never saw. So the record is
// read again under the lock; when it went away or left the key entry it was found
// under, the read has to be asked again.
int16_t LockFound(Cursor& cur, int key, const std::string* image, uint16_t bias,
                  Hit& hit) {
  RecordFile& f = *cur.conn->file;
  const uint32_t pos = hit.pos;
  const bool held = ConnHolds(*cur.conn, pos);
  PausePoint("record-found");
  if (int16_t st = LockForRead(cur, pos, bias)) {
    f.Release();
    return st;
  }
  // Inside the file's own write transaction the record was found in the newest state
  // there is: nobody else commits the file, nor settles a dead commit in it, until the
  // transaction ends.
  if (held || f.inWrite()) return kOk;
  static std::string now;  // scratch; the engine's mutex guards it
  const int16_t st = f.ReadAt(pos, hit);
  const bool moved = st == kInvalidRecordAddress ||
                     (st == kOk && key >= 0 && image &&
                      (!f.RecordImage(key, hit.data, hit.size, pos, now) || now != *image));
  if (st == kOk && !moved) return kOk;
  f.Release();
  ReleaseCursorLocks(*cur.conn, &cur, true, true, &pos);
  return moved ? kReadAgain : st;
}

// Before a change of the record at `pos`: another client's lock on it refuses the
// change (84). Inside a transaction the lock that keeps the changed record until the
// transaction ends is taken here, so one lock call both tests and takes it; `claimed`
// tells that it was, so that a change that fails lets it go again.
int16_t ClaimForChange(Cursor& cur, uint32_t pos, bool& claimed) {
  claimed = false;
  Conn& conn = *cur.conn;
  // A lock of this connection's own excludes every other holder.
  if (ConnHolds(conn, pos)) return kOk;
  LockFile& lf = conn.file->locks();
  if (cur.client->inTransaction && !conn.busyWriter && conn.transaction.size() < kTransactionRecordLocks) {
    if (!lf.Lock(RecordByte(pos), 1, true)) return kRecordLocked;
    conn.transaction.insert(pos);
    claimed = true;
    return kOk;
  }
  if (conn.busyWriter && conn.othersLockNothing && conn.file->inWrite()) return kOk;  // see the top
  return lf.HeldElsewhere(RecordByte(pos), 1, true) ? kRecordLocked : kOk;
}

void DropClaim(Conn& conn, uint32_t pos) {
  conn.transaction.erase(pos);
  DropByteIfFree(conn, pos);
}

}  // namespace btrieve
