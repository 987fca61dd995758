// The engine's calls: clients, open files, currency, record locks and transactions on
// top of the record files (RecordFile).
//
// A client is the calling process (BTRCALL) or a 16-byte client id (BTRCALLID). Each
// client has one connection per file it opened (Conn), shared by its opens of that
// file; every open is a cursor whose handle lives in the caller's position block. Locks
// are byte locks on the file's lock file taken through the client's connection, so they
// conflict between clients of one process as between processes and vanish with a dead
// process. A transaction belongs to the client: each file it changes joins with a
// SQLite write transaction of its own, ended together (MultiCommit when several files
// changed). One mutex serialises every call.
#include "engines/btrieve/BtrEngine.h"

#include <pthread.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engines/btrieve/BtrLayout.h"
#include "engines/btrieve/LockFile.h"
#include "engines/btrieve/MultiCommit.h"
#include "engines/btrieve/RecordFile.h"
#include "engines/btrieve/TestPoints.h"
#include "platform/Paths.h"

namespace btrieve {
namespace {

// The waiting lock biases retry this long, every kLockRetryMs, without holding the
// engine's mutex in between (so the holder, even in this process, can let go).
constexpr int kLockWaitMs = 2000;
constexpr int kLockRetryMs = 5;
// A transaction locks the records it changes one by one up to this many per file; past
// that it locks them all at once (the kernel's lock list is searched on every lock call,
// so thousands of byte locks would make each call slow).
constexpr size_t kTransactionRecordLocks = 256;
constexpr size_t kClientIdSize = 16;
constexpr size_t kOwnerMax = 8;

// The published operation codes and lock biases.
using namespace ops;
using namespace bias;

// What a lock bias asks for.
enum LockKind : uint8_t { kSingle, kMultiple };

struct Client;
struct Conn;

struct Cursor {
  uint32_t slot = 0;
  uint64_t serial = 0;
  Client* client = nullptr;
  Conn* conn = nullptr;
  bool readOnly = false;
  bool exclusive = false;
  // Physical currency: the record last reached (it may since have been deleted).
  bool hasPosition = false;
  bool onRecord = false;
  uint32_t pos = 0;
  // Logical currency: key number and the entry image of the record last reached by key.
  int key = -1;
  std::string image;
  // The record's bytes as this cursor last read or wrote them: an Update or Delete finds
  // out (80) when the record changed since, by another client or (under a lock too) by
  // the settling of a multi-file commit that died.
  // The buffer is reused, so a warm cursor does not allocate for it.
  bool hasSeen = false;
  std::string seen;
  uint64_t seenStamp = 0;  // the file's ViewStamp when `seen` was taken
};

struct SingleLock {
  uint32_t pos;
  Cursor* owner;
};

// One client's connection to one file, shared by that client's opens of the file.
struct Conn {
  std::unique_ptr<RecordFile> file;
  dev_t dev = 0;
  ino_t ino = 0;
  int cursors = 0;
  int exclusiveCursors = 0;
  bool inTransaction = false;  // the file's write transaction belongs to the client's
  bool fileLocked = false;     // an exclusive transaction holds the whole file
  // Record locks of this connection; the byte lock stays while any of them holds it.
  std::vector<SingleLock> single;                 // at most one per cursor
  std::unordered_map<uint32_t, Cursor*> multiple;
  std::unordered_set<uint32_t> transaction;       // records changed in the transaction
  bool busyWriter = false;                        // the transaction changed too many to count
  // A locked read found the file free of other clients' whole-file holds while the
  // connection held a record lock, and it has held one ever since; see FileHoldsRuledOut.
  bool fileFreeSeen = false;
};

struct Client {
  uint8_t id[kClientIdSize] = {};
  bool process = false;
  std::string directory;
  bool inTransaction = false;
  bool exclusiveTransaction = false;
  uint16_t transactionBias = 0;
  std::vector<std::unique_ptr<Conn>> conns;
};

struct Engine {
  std::vector<std::unique_ptr<Client>> clients;
  std::vector<std::unique_ptr<Cursor>> slots;
  std::vector<uint32_t> freeSlots;
  uint64_t nextSerial = 1;
};

// What one call asks for, decoded once.
struct Request {
  uint16_t op = 0;
  uint16_t bias = 0;
  bool keyOnly = false;
  bool concurrent = false;
  void* posBlock = nullptr;
  uint8_t* data = nullptr;
  uint16_t* dataLength = nullptr;
  uint8_t* key = nullptr;
  uint8_t keyLength = 0;
  int8_t keyNumber = 0;

  size_t capacity() const { return data && dataLength ? *dataLength : 0; }
  void SetLength(size_t n) const {
    if (dataLength) *dataLength = static_cast<uint16_t>(n);
  }
  std::string KeyText() const {
    return key ? std::string(reinterpret_cast<const char*>(key), ::strnlen(reinterpret_cast<const char*>(key), keyLength))
               : std::string();
  }
};

pthread_mutex_t gMutex = PTHREAD_MUTEX_INITIALIZER;
Engine* gEngine = nullptr;
// State a forked child inherited: its connections belong to the parent and must be
// neither used nor closed here, so it is parked, still reachable.
std::vector<Engine*>* gInherited = nullptr;

bool gReaperRunning = false;

// Ends scans left running by readers that stopped walking, so no connection keeps an
// old view of its file (and the file's log from being reset) for long.
void* Reaper(void*) {
  for (;;) {
    struct timespec ts{0, kScanFreshMs * 1000000L};
    ::nanosleep(&ts, nullptr);
    pthread_mutex_lock(&gMutex);
    if (gEngine)
      for (auto& c : gEngine->clients)
        for (auto& conn : c->conns) conn->file->ReleaseStaleScan();
    pthread_mutex_unlock(&gMutex);
  }
  return nullptr;
}

void StartReaper() {
  if (gReaperRunning) return;
  pthread_t t;
  if (pthread_create(&t, nullptr, Reaper, nullptr) == 0) {
    pthread_detach(t);
    gReaperRunning = true;
  }
}

// No fork happens while any thread (the reaper included) is inside the engine, and so
// inside SQLite, whose internal mutexes a child would otherwise inherit locked.
void BeforeFork() { pthread_mutex_lock(&gMutex); }
void ParentAfterFork() { pthread_mutex_unlock(&gMutex); }

void AfterFork() {
  gReaperRunning = false;  // threads do not survive a fork
  ReloadPausePoints();      // a test may set the child's own
  pthread_mutex_init(&gMutex, nullptr);
  if (!gEngine) return;
  if (!gInherited) gInherited = new std::vector<Engine*>;
  gInherited->push_back(gEngine);
  gEngine = nullptr;
}

pthread_once_t gForkHandler = PTHREAD_ONCE_INIT;

Engine& TheEngine() {
  pthread_once(&gForkHandler, [] { pthread_atfork(BeforeFork, ParentAfterFork, AfterFork); });
  if (!gEngine) gEngine = new Engine;
  StartReaper();
  return *gEngine;
}

// ---------------------------------------------------------------- clients and cursors

Client& FindClient(Engine& e, const uint8_t* id) {
  for (auto& c : e.clients) {
    if (id ? (!c->process && std::memcmp(c->id, id, kClientIdSize) == 0) : c->process) return *c;
  }
  auto c = std::make_unique<Client>();
  c->process = id == nullptr;
  if (id) std::memcpy(c->id, id, kClientIdSize);
  e.clients.push_back(std::move(c));
  return *e.clients.back();
}

Cursor* FindCursor(Engine& e, Client& client, const void* posBlock) {
  if (!posBlock) return nullptr;
  PositionHandle h;
  std::memcpy(&h, posBlock, sizeof h);
  if (h.magic != kPositionMagic || h.slot >= e.slots.size()) return nullptr;
  Cursor* c = e.slots[h.slot].get();
  if (!c || c->serial != h.serial || c->client != &client) return nullptr;
  return c;
}

Cursor& NewCursor(Engine& e, Client& client, Conn& conn, void* posBlock) {
  uint32_t slot;
  if (!e.freeSlots.empty()) {
    slot = e.freeSlots.back();
    e.freeSlots.pop_back();
  } else {
    slot = static_cast<uint32_t>(e.slots.size());
    e.slots.emplace_back();
  }
  auto c = std::make_unique<Cursor>();
  c->slot = slot;
  c->serial = e.nextSerial++;
  c->client = &client;
  c->conn = &conn;
  e.slots[slot] = std::move(c);
  PositionHandle h{kPositionMagic, slot, e.slots[slot]->serial};
  std::memset(posBlock, 0, kPositionBlockSize);
  std::memcpy(posBlock, &h, sizeof h);
  ++conn.cursors;
  return *e.slots[slot];
}

// ---------------------------------------------------------------- record locks

uint64_t RecordByte(uint32_t pos) { return kRecordLockBase + pos; }

bool ConnHolds(const Conn& conn, uint32_t pos) {
  for (const SingleLock& l : conn.single)
    if (l.pos == pos) return true;
  return conn.multiple.count(pos) || conn.transaction.count(pos);
}

bool HoldsAnyRecord(const Conn& conn) {
  return !conn.single.empty() || !conn.multiple.empty() || !conn.transaction.empty();
}

void DropByteIfFree(Conn& conn, uint32_t pos) {
  if (!ConnHolds(conn, pos)) conn.file->locks().Unlock(RecordByte(pos), 1);
  if (!HoldsAnyRecord(conn)) conn.fileFreeSeen = false;
}

// Releases the cursor's single and/or multiple locks (only those on `*pos` when given).
void ReleaseCursorLocks(Conn& conn, const Cursor* cur, bool single, bool multiple,
                        const uint32_t* pos = nullptr) {
  if (single) {
    for (size_t i = 0; i < conn.single.size();) {
      const SingleLock l = conn.single[i];
      if (l.owner != cur || (pos && l.pos != *pos)) {
        ++i;
        continue;
      }
      conn.single.erase(conn.single.begin() + static_cast<std::ptrdiff_t>(i));
      DropByteIfFree(conn, l.pos);
    }
  }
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

void ReleaseAllLocks(Conn& conn) {
  conn.single.clear();
  conn.multiple.clear();
  conn.transaction.clear();
  conn.fileFreeSeen = false;
  conn.file->locks().Unlock(kRecordLockBase, 1ull << 32);
  if (conn.busyWriter) conn.file->locks().Unlock(kBusyWriterByte, 1);
  conn.busyWriter = false;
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

// A lock taken by a read with a lock bias.
int16_t TakeLock(Cursor& cur, uint32_t pos, LockKind kind) {
  Conn& conn = *cur.conn;
  LockFile& lf = conn.file->locks();
  const bool ruledOut = FileHoldsRuledOut(conn);
  // A test made while a record lock is held stays true as long as one is (see above).
  const bool testUnderLock = !ruledOut && HoldsAnyRecord(conn);
  if (!ruledOut)
    if (int16_t st = ReadRefusedByFile(conn)) return st;
  if (kind == kSingle) {
    for (const SingleLock& l : conn.single)
      if (l.owner == &cur && l.pos == pos) return kOk;
  } else if (conn.multiple.count(pos)) {
    return kOk;
  }
  if (!ConnHolds(conn, pos) && !lf.Lock(RecordByte(pos), 1, true)) return kRecordLocked;
  if (testUnderLock) conn.fileFreeSeen = true;
  if (kind == kSingle) {
    ReleaseCursorLocks(conn, &cur, true, false);  // a new single lock replaces the old one
    conn.single.push_back({pos, &cur});
  } else {
    conn.multiple.emplace(pos, &cur);
  }
  return kOk;
}

// Inside a transaction a changed record stays locked against other clients until the
// transaction ends, so nobody reads it with a lock and then overwrites it.
void HoldForTransaction(Cursor& cur, uint32_t pos) {
  Conn& conn = *cur.conn;
  if (!cur.client->inTransaction || conn.busyWriter || conn.transaction.count(pos)) return;
  LockFile& lf = conn.file->locks();
  if (conn.transaction.size() >= kTransactionRecordLocks) {
    conn.busyWriter = lf.Lock(kBusyWriterByte, 1, false);
    return;
  }
  if (ConnHolds(conn, pos) || lf.Lock(RecordByte(pos), 1, true)) conn.transaction.insert(pos);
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

// ---------------------------------------------------------------- transactions

// The first use of a file inside an exclusive transaction locks the whole file.
int16_t JoinExclusive(Client& client, Conn& conn) {
  if (!client.inTransaction || !client.exclusiveTransaction || conn.fileLocked) return kOk;
  LockFile& lf = conn.file->locks();
  if (lf.HeldElsewhere(kRecordLockBase, 1ull << 32, true) || !lf.Lock(kFileLockByte, 1, true))
    return kFileLocked;
  conn.fileLocked = true;
  return kOk;
}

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

// Runs one change of a file: inside the client's transaction, or as a transaction of
// its own.
template <typename Change>
int16_t Write(Engine& e, Cursor& cur, Change change) {
  Client& client = *cur.client;
  Conn& conn = *cur.conn;
  RecordFile& f = *conn.file;
  if (cur.readOnly) return kAccessDenied;
  if (int16_t st = JoinExclusive(client, conn)) return st;
  if (!f.inWrite()) {
    // Checked once per write transaction: while it is open nobody else writes the file.
    if (!conn.fileLocked && f.locks().HeldElsewhere(kFileLockByte, 1, true)) return kFileLocked;
    if (WriterInProcess(e, client, conn)) return kFileLocked;
    PausePoint("write-begin");
    if (int16_t st = BeginSettled(f)) return st;
  }
  if (client.inTransaction) {
    if (!conn.inTransaction) {
      f.TrackChanges(true);
      conn.inTransaction = true;
    }
    return change(f);
  }
  int16_t st = change(f);
  if (st == kOk) return f.Commit();
  f.Rollback();
  return st;
}

void CloseConnIfIdle(Client& client, Conn& conn) {
  if (conn.cursors > 0 || conn.inTransaction) return;
  auto& v = client.conns;
  v.erase(std::remove_if(v.begin(), v.end(), [&](auto& c) { return c.get() == &conn; }), v.end());
}

void EndTransaction(Client& client) {
  for (auto& conn : client.conns) {
    conn->inTransaction = false;
    conn->file->TrackChanges(false);
    ReleaseAllLocks(*conn);
    if (conn->fileLocked) conn->file->locks().Unlock(kFileLockByte, 1);
    conn->fileLocked = false;
  }
  client.inTransaction = false;
  client.exclusiveTransaction = false;
  client.transactionBias = 0;
  for (size_t i = client.conns.size(); i-- > 0;) CloseConnIfIdle(client, *client.conns[i]);
}

// After the client's transaction was undone, its cursors' views may show changes that
// no longer exist; a view that cannot be trusted is not checked.
void ForgetViews(const Client& client) {
  if (!gEngine) return;
  for (auto& c : gEngine->slots)
    if (c && c->client == &client) c->hasSeen = false;
}

int16_t AbortTransaction(Client& client) {
  if (!client.inTransaction) return kNoTransaction;
  for (auto& conn : client.conns)
    if (conn->inTransaction) conn->file->Rollback();
  ForgetViews(client);
  EndTransaction(client);
  return kOk;
}

int16_t CommitTransaction(Client& client) {
  if (!client.inTransaction) return kNoTransaction;
  std::vector<RecordFile*> files;
  for (auto& conn : client.conns)
    if (conn->inTransaction) files.push_back(conn->file.get());
  int16_t st = files.size() > 1 ? CommitFiles(files) : files.empty() ? kOk : files[0]->Commit();
  if (st != kOk) {
    for (RecordFile* f : files) f->Rollback();
    ForgetViews(client);
  }
  EndTransaction(client);
  return st;
}

// ---------------------------------------------------------------- currency and reads

void CopyKeyOut(const Request& r, RecordFile& f, int key, const Hit& hit) {
  if (key < 0 || !r.key) return;
  f.ExtractKey(key, hit.data, hit.size, r.key, r.keyLength);
}

// Internal to a locked read: the record changed between finding it and locking it.
constexpr int16_t kReadAgain = -1;
constexpr int kReadAttempts = 8;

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
  if (int16_t st = LockForRead(cur, pos, bias)) {
    f.Release();
    return st;
  }
  // Inside the file's own write transaction the record was found in the newest state
  // there is: nobody else commits the file, nor settles a dead commit in it, until the
  // transaction ends.
  if (held || f.inWrite()) return kOk;
  static thread_local std::string now;
  const int16_t st = f.ReadAt(pos, hit);
  const bool moved = st == kInvalidRecordAddress ||
                     (st == kOk && key >= 0 && image &&
                      (!f.RecordImage(key, hit.data, hit.size, pos, now) || now != *image));
  if (st == kOk && !moved) return kOk;
  f.Release();
  ReleaseCursorLocks(*cur.conn, &cur, true, true, &pos);
  return moved ? kReadAgain : st;
}

// Delivers a found record: lock, data, key value, currency.
int16_t Deliver(const Request& r, Cursor& cur, int key, const std::string* image, Hit hit,
                bool walking = false) {
  RecordFile& f = *cur.conn->file;
  const uint16_t bias = r.bias ? r.bias : cur.client->inTransaction ? cur.client->transactionBias : 0;
  if (bias)
    if (int16_t st = LockFound(cur, key, image, bias, hit)) return st;
  int16_t st = kOk;
  if (!r.keyOnly) {
    const size_t n = std::min(hit.size, r.capacity());
    if (n) std::memcpy(r.data, hit.data, n);
    r.SetLength(n);
    if (n < hit.size) st = kDataBufferTooShort;
  }
  CopyKeyOut(r, f, key, hit);
  cur.hasPosition = cur.onRecord = true;
  cur.pos = hit.pos;
  cur.seen.assign(reinterpret_cast<const char*>(hit.data), hit.size);
  cur.hasSeen = true;
  cur.seenStamp = f.ViewStamp();
  if (image) {
    cur.key = key;
    cur.image = *image;
  } else if (key >= 0 && f.RecordImage(key, hit.data, hit.size, hit.pos, cur.image)) {
    cur.key = key;
  } else {
    cur.key = -1;
  }
  if (!walking) f.Release();  // a walk keeps its scan running for the next step
  return st;
}

int16_t CheckKeyNumber(RecordFile& f, int key) {
  if (f.ValidKey(key)) return kOk;
  f.RefreshLayout();
  return f.ValidKey(key) ? kOk : kInvalidKeyNumber;
}

// The logical position on `key` for Get Next / Get Previous: the last entry reached on
// that key, or the entry of the current record.
int16_t CurrentImage(Cursor& cur, int key) {
  if (cur.key == key && !cur.image.empty()) return kOk;
  if (!cur.onRecord) return kInvalidPositioning;
  RecordFile& f = *cur.conn->file;
  Hit hit;
  int16_t st = f.ReadAt(cur.pos, hit);
  if (st == kOk && !f.RecordImage(key, hit.data, hit.size, hit.pos, cur.image)) st = kInvalidPositioning;
  f.Release();
  if (st) return st == kInvalidRecordAddress ? kInvalidPositioning : st;
  cur.key = key;
  return kOk;
}

thread_local std::string tBound;  // search bound scratch, reused across calls

int16_t GetByKey(const Request& r, Cursor& cur) {
  RecordFile& f = *cur.conn->file;
  const int key = r.keyNumber;
  if (int16_t st = CheckKeyNumber(f, key)) return st;
  Seek how;
  const std::string* bound = &tBound;
  switch (r.op) {
    case kGetFirst: how = Seek::kFirst; bound = nullptr; break;
    case kGetLast: how = Seek::kLast; bound = nullptr; break;
    case kGetNext:
    case kGetPrevious: {
      if (int16_t st = CurrentImage(cur, key)) return st;
      static thread_local std::string next;
      Hit hit;
      const Seek dir = r.op == kGetNext ? Seek::kGreater : Seek::kLess;
      if (int16_t st = f.Walk(&cur, key, dir, cur.image, 0, next, hit)) return st;
      return Deliver(r, cur, key, &next, hit, true);
    }
    default: {
      if (!r.key || r.keyLength < f.KeyLength(key) || !f.BufferImage(key, r.key, r.keyLength, tBound))
        return kKeyBufferTooShort;
      // Bounds on the value alone: below every position, or above every position.
      const bool after = r.op == kGetGreater || r.op == kGetLessOrEqual;
      if (after) tBound.append(f.SuffixLength(key), '\xFF');
      how = r.op == kGetEqual || r.op == kGetGreaterOrEqual ? Seek::kGreaterOrEqual
            : r.op == kGetGreater                          ? Seek::kGreater
            : r.op == kGetLess                             ? Seek::kLess
                                                           : Seek::kLessOrEqual;
      break;
    }
  }
  const size_t valueSize = tBound.size();
  static thread_local std::string found;
  Hit hit;
  int16_t st = f.SeekKey(key, how, bound, found, hit);
  if (st == kEndOfFile && r.op == kGetEqual) st = kKeyNotFound;
  if (st) return st;
  if (r.op == kGetEqual &&
      (found.size() != valueSize + f.SuffixLength(key) ||
       std::memcmp(found.data(), tBound.data(), valueSize) != 0)) {
    f.Release();
    return kKeyNotFound;
  }
  return Deliver(r, cur, key, &found, hit);
}

int16_t Step(const Request& r, Cursor& cur) {
  RecordFile& f = *cur.conn->file;
  Seek how = r.op == kStepFirst ? Seek::kFirst
             : r.op == kStepLast ? Seek::kLast
             : r.op == kStepNext ? Seek::kGreater
                                 : Seek::kLess;
  Hit hit;
  if (how == Seek::kFirst || how == Seek::kLast) {
    if (int16_t st = f.SeekPhysical(how, cur.pos, hit)) return st;
    return Deliver(r, cur, -1, nullptr, hit);
  }
  if (!cur.hasPosition) return kInvalidPositioning;
  static const std::string none;
  static thread_local std::string unused;
  if (int16_t st = f.Walk(&cur, -1, how, none, cur.pos, unused, hit)) return st;
  return Deliver(r, cur, -1, nullptr, hit, true);
}

int16_t GetDirect(const Request& r, Cursor& cur) {
  if (r.capacity() < 4) return kDataBufferTooShort;
  uint32_t pos;
  std::memcpy(&pos, r.data, 4);
  RecordFile& f = *cur.conn->file;
  Hit hit;
  if (int16_t st = f.ReadAt(pos, hit)) return st;
  return Deliver(r, cur, f.ValidKey(r.keyNumber) ? r.keyNumber : -1, nullptr, hit);
}

int16_t GetPosition(const Request& r, Cursor& cur) {
  if (!cur.onRecord) return kInvalidPositioning;
  if (r.capacity() < 4) return kDataBufferTooShort;
  std::memcpy(r.data, &cur.pos, 4);
  r.SetLength(4);
  return kOk;
}

// Percentages run from 0 to 10000 over the records in key order (or physical order
// for key number -1). Find rounds up and Get rounds down, so a record's percentage
// leads back to that record whenever the file has at most 10000 records.
constexpr uint64_t kWhole = 10000;

int16_t GetByPercentage(const Request& r, Cursor& cur) {
  if (r.capacity() < 4) return kDataBufferTooShort;
  uint32_t pct;
  std::memcpy(&pct, r.data, 4);
  if (pct > kWhole) return kInvalidOperation;
  RecordFile& f = *cur.conn->file;
  const bool physical = r.keyNumber == -1;
  if (!physical)
    if (int16_t st = CheckKeyNumber(f, r.keyNumber)) return st;
  uint64_t n = 0;
  if (int16_t st = physical ? f.CountPhysical(nullptr, n) : f.CountKey(r.keyNumber, nullptr, n)) return st;
  if (n == 0) return kEndOfFile;
  const uint64_t index = std::min<uint64_t>(pct * n / kWhole, n - 1);
  static thread_local std::string found;
  Hit hit;
  int16_t st = physical ? f.NthPhysical(index, hit) : f.NthByKey(r.keyNumber, index, found, hit);
  if (st) return st;
  return Deliver(r, cur, physical ? -1 : r.keyNumber, physical ? nullptr : &found, hit);
}

int16_t FindPercentage(const Request& r, Cursor& cur) {
  if (r.capacity() < 4) return kDataBufferTooShort;
  RecordFile& f = *cur.conn->file;
  uint64_t before = 0, total = 0;
  if (r.keyNumber == -1) {
    uint32_t pos;
    std::memcpy(&pos, r.data, 4);
    Hit hit;
    if (int16_t st = f.ReadAt(pos, hit)) return st;
    f.Release();
    if (int16_t st = f.CountPhysical(&pos, before)) return st;
    if (int16_t st = f.CountPhysical(nullptr, total)) return st;
  } else {
    if (int16_t st = CheckKeyNumber(f, r.keyNumber)) return st;
    if (!r.key || r.keyLength < f.KeyLength(r.keyNumber) ||
        !f.BufferImage(r.keyNumber, r.key, r.keyLength, tBound))
      return kKeyBufferTooShort;
    if (int16_t st = f.CountKey(r.keyNumber, &tBound, before)) return st;
    if (int16_t st = f.CountKey(r.keyNumber, nullptr, total)) return st;
    if (total == 0) return kEndOfFile;
  }
  const uint32_t pct = static_cast<uint32_t>(std::min<uint64_t>(kWhole, (before * kWhole + total - 1) / total));
  std::memcpy(r.data, &pct, 4);
  r.SetLength(4);
  return kOk;
}

// ---------------------------------------------------------------- changes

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
  return lf.HeldElsewhere(RecordByte(pos), 1, true) ? kRecordLocked : kOk;
}

void DropClaim(Conn& conn, uint32_t pos) {
  conn.transaction.erase(pos);
  DropByteIfFree(conn, pos);
}

// What the record must still hold for a change through `cur` to go ahead: the bytes the
// cursor last read or wrote (nothing to check when that view is unknown). A lock is no
// reason to skip the check: settling a multi-file commit that died puts records back
// by position, under any lock, and a change built on what it undid must not land.
const std::string* Seen(const Cursor& cur) { return cur.hasSeen ? &cur.seen : nullptr; }

// The client's own change through `by` is no change "since read" for its other cursors
// on that record: they see the new bytes (`data`), or after a delete nothing to check.
void ShareOwnChange(Engine& e, const Cursor& by, const uint8_t* data, size_t size) {
  for (auto& c : e.slots) {
    if (!c || c.get() == &by || c->conn != by.conn || !c->hasSeen || c->pos != by.pos) continue;
    c->hasSeen = data != nullptr;
    c->seenStamp = 0;
    if (data) c->seen.assign(reinterpret_cast<const char*>(data), size);
  }
}


int16_t Insert(Engine& e, const Request& r, Cursor& cur) {
  if (!r.data || r.capacity() == 0) return kDataBufferTooShort;
  uint32_t pos = 0;
  const size_t length = r.capacity();
  int16_t st = Write(e, cur, [&](RecordFile& f) { return f.Insert(r.data, length, pos); });
  if (st) return st;
  RecordFile& f = *cur.conn->file;
  cur.hasPosition = cur.onRecord = true;
  cur.pos = pos;
  cur.seen.assign(reinterpret_cast<const char*>(r.data), f.StoredSize(length));
  cur.hasSeen = true;
  cur.seenStamp = f.ViewStamp();
  cur.key = -1;
  const int key = r.keyNumber;
  if (f.ValidKey(key) && f.RecordImage(key, r.data, length, pos, cur.image)) {
    cur.key = key;
    if (r.key) f.ExtractKey(key, r.data, length, r.key, r.keyLength);
  }
  return kOk;
}

int16_t Update(Engine& e, const Request& r, Cursor& cur) {
  if (!cur.onRecord) return kInvalidPositioning;
  if (!r.data || r.capacity() == 0) return kDataBufferTooShort;
  const uint32_t pos = cur.pos;
  bool claimed = false;
  if (int16_t st = ClaimForChange(cur, pos, claimed)) return st;
  const size_t length = r.capacity();
  const std::string* seen = Seen(cur);
  int16_t st =
      Write(e, cur, [&](RecordFile& f) { return f.Update(pos, r.data, length, seen, cur.seenStamp); });
  if (st) {
    if (claimed) DropClaim(*cur.conn, pos);
    return st;
  }
  HoldForTransaction(cur, pos);
  ReleaseCursorLocks(*cur.conn, &cur, true, false);
  RecordFile& f = *cur.conn->file;
  cur.seen.assign(reinterpret_cast<const char*>(r.data), f.StoredSize(length));
  cur.hasSeen = true;
  ShareOwnChange(e, cur, r.data, cur.seen.size());
  cur.seenStamp = f.ViewStamp();
  const int key = cur.key >= 0 ? cur.key : r.keyNumber;
  cur.key = -1;
  if (f.ValidKey(key) && f.RecordImage(key, r.data, length, pos, cur.image)) cur.key = key;
  return kOk;
}

int16_t Delete(Engine& e, Cursor& cur) {
  if (!cur.onRecord) return kInvalidPositioning;
  const uint32_t pos = cur.pos;
  bool claimed = false;
  if (int16_t st = ClaimForChange(cur, pos, claimed)) return st;
  const std::string* seen = Seen(cur);
  int16_t st = Write(e, cur, [&](RecordFile& f) { return f.Delete(pos, seen, cur.seenStamp); });
  if (st) {
    if (claimed) DropClaim(*cur.conn, pos);
    return st;
  }
  HoldForTransaction(cur, pos);
  ReleaseCursorLocks(*cur.conn, &cur, true, true, &pos);
  ShareOwnChange(e, cur, nullptr, 0);
  cur.hasSeen = false;
  // Next and Previous continue from where the record stood.
  cur.onRecord = false;
  return kOk;
}

// Key number -1 releases the multiple-record lock on the position in the data buffer,
// -2 every multiple-record lock of the cursor, any other number its single-record lock.
int16_t Unlock(const Request& r, Cursor& cur) {
  Conn& conn = *cur.conn;
  if (r.keyNumber == -1) {
    if (r.capacity() < 4) return kDataBufferTooShort;
    uint32_t pos;
    std::memcpy(&pos, r.data, 4);
    ReleaseCursorLocks(conn, &cur, false, true, &pos);
  } else if (r.keyNumber == -2) {
    ReleaseCursorLocks(conn, &cur, false, true);
  } else {
    ReleaseCursorLocks(conn, &cur, true, false);
  }
  return kOk;
}

// ---------------------------------------------------------------- files

std::string ResolvePath(const Client& client, const std::string& name) {
  std::string path = name;
  for (char& ch : path)
    if (ch == '\\') ch = '/';
  if (!path.empty() && path[0] != '/' && !client.directory.empty()) path = client.directory + "/" + path;
  return platform::MapPath(path);
}

void Invalidate(void* posBlock) {
  if (posBlock) std::memset(posBlock, 0, sizeof(PositionHandle));
}

int16_t Open(Engine& e, Client& client, const Request& r) {
  if (!r.posBlock) return kIoError;
  const std::string name = r.KeyText();
  if (name.empty()) return kInvalidFileName;
  const std::string path = ResolvePath(client, name);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return kFileNotFound;
  const int mode = r.keyNumber;
  const bool exclusive = mode == -4;
  Conn* conn = nullptr;
  for (auto& c : client.conns)
    if (c->dev == st.st_dev && c->ino == st.st_ino) conn = c.get();
  std::unique_ptr<Conn> fresh;
  if (!conn) {
    fresh = std::make_unique<Conn>();
    // A file busy with another writer while its schema is read is waited for.
    if (int16_t s = RecordFile::Open(path, fresh->file)) return s == kFileLocked ? kWaitForCommit : s;
    fresh->dev = st.st_dev;
    fresh->ino = st.st_ino;
    conn = fresh.get();
  }
  const size_t ownerLength = r.data ? ::strnlen(reinterpret_cast<const char*>(r.data), r.capacity()) : 0;
  const std::string owner(r.data ? reinterpret_cast<const char*>(r.data) : "", std::min(ownerLength, kOwnerMax));
  bool ownerReadOnly = false;
  if (int16_t s = conn->file->CheckOwner(owner, ownerReadOnly)) return s;
  LockFile& lf = conn->file->locks();
  if (exclusive && !lf.Lock(kOpenLockByte, 1, true)) return kIncompatibleMode;
  if (!exclusive && conn->exclusiveCursors == 0 && !lf.Lock(kOpenLockByte, 1, false)) return kFileLocked;
  if (fresh) {
    // A multi-file commit that died half-way is settled before anyone reads the file;
    // another writer keeping the file busy meanwhile makes the open wait and try again.
    if (int16_t s = RecoverFile(*fresh->file)) return s == kFileLocked ? kWaitForCommit : s;
    client.conns.push_back(std::move(fresh));
  }
  Cursor& cur = NewCursor(e, client, *conn, r.posBlock);
  cur.exclusive = exclusive;
  cur.readOnly = mode == -2 || ownerReadOnly || conn->file->readOnly();
  if (exclusive) ++conn->exclusiveCursors;
  return kOk;
}

void CloseCursor(Engine& e, Cursor& cur) {
  Conn& conn = *cur.conn;
  Client& client = *cur.client;
  ReleaseCursorLocks(conn, &cur, true, true);
  if (cur.exclusive && --conn.exclusiveCursors == 0) conn.file->locks().Lock(kOpenLockByte, 1, false);
  --conn.cursors;
  e.freeSlots.push_back(cur.slot);
  e.slots[cur.slot].reset();
  CloseConnIfIdle(client, conn);
}

void ResetClient(Engine& e, Client& client) {
  AbortTransaction(client);
  for (auto& slot : e.slots)
    if (slot && slot->client == &client) CloseCursor(e, *slot);
  client.directory.clear();
}

int16_t Create(Client& client, const Request& r) {
  const std::string name = r.KeyText();
  if (name.empty()) return kInvalidFileName;
  FileLayout layout;
  if (int16_t st = ParseCreateRecord(r.data, r.capacity(), layout)) return st;
  return RecordFile::Create(ResolvePath(client, name), layout, r.keyNumber != -1);
}

int16_t Stat(const Request& r, Cursor& cur) {
  if (!r.data) return kDataBufferTooShort;
  size_t full = 0;
  const size_t capacity = r.capacity();
  if (int16_t st = cur.conn->file->Stat(r.data, capacity, full)) return st;
  r.SetLength(std::min(full, capacity));
  return full > capacity ? kDataBufferTooShort : kOk;
}

void ForgetKeys(Conn& conn, Engine& e) {
  for (auto& slot : e.slots)
    if (slot && slot->conn == &conn) slot->key = -1;
}

int16_t ChangeLayout(Engine& e, Cursor& cur, const Request& r) {
  if (cur.client->inTransaction) return kOperationNotAllowed;
  const auto number = static_cast<uint8_t>(r.keyNumber);
  int16_t st;
  switch (r.op) {
    case kCreateIndex:
      st = Write(e, cur, [&](RecordFile& f) {
        return f.AddKey(number & 0x80 ? number & 0x7F : -1, r.data, r.capacity());
      });
      break;
    case kDropIndex:
      st = Write(e, cur, [&](RecordFile& f) { return f.DropKey(number & 0x7F); });
      break;
    case kSetOwner: {
      const std::string owner = r.data ? std::string(reinterpret_cast<const char*>(r.data),
                                                     ::strnlen(reinterpret_cast<const char*>(r.data), r.capacity()))
                                       : std::string();
      if (owner != r.KeyText() || owner.size() > kOwnerMax) return kInvalidOwner;
      st = Write(e, cur, [&](RecordFile& f) { return f.SetOwner(owner, r.keyNumber); });
      break;
    }
    default:
      st = Write(e, cur, [&](RecordFile& f) { return f.ClearOwner(); });
      break;
  }
  ForgetKeys(*cur.conn, e);
  return st;
}

int16_t Directory(Client& client, const Request& r) {
  if (r.op == kSetDirectory) {
    const std::string dir = ResolvePath(client, r.KeyText());
    struct stat st;
    if (dir.empty() || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kDirectoryError;
    client.directory = dir;
    return kOk;
  }
  std::string dir = client.directory;
  if (dir.empty()) {
    char buf[4096];
    if (!::getcwd(buf, sizeof buf)) return kDirectoryError;
    dir = buf;
  }
  if (!r.key || dir.size() + 1 > r.keyLength) return kKeyBufferTooShort;
  std::memcpy(r.key, dir.c_str(), dir.size() + 1);
  return kOk;
}

int16_t Version(const Request& r) {
  if (r.capacity() < 5) return kDataBufferTooShort;
  const uint16_t version = 6, revision = 15;
  std::memcpy(r.data, &version, 2);
  std::memcpy(r.data + 2, &revision, 2);
  r.data[4] = 'L';
  r.SetLength(5);
  return kOk;
}

int16_t BeginTransaction(Client& client, const Request& r) {
  if (client.inTransaction) return kTransactionActive;
  if (r.bias != 0 && r.bias != kMultipleWait && r.bias != kMultipleNoWait && r.bias != kSingleWait &&
      r.bias != kSingleNoWait)
    return kInvalidOperation;
  client.inTransaction = true;
  client.exclusiveTransaction = !r.concurrent;
  client.transactionBias = r.bias;
  return kOk;
}

bool Decode(uint16_t raw, Request& r) {
  r.concurrent = raw >= kConcurrent;
  if (raw >= 2 * kConcurrent) return false;
  raw %= kConcurrent;
  r.bias = static_cast<uint16_t>(raw / kSingleWait * kSingleWait);
  r.op = raw % kSingleWait;
  if (r.op >= kGetEqual + kKeyOnly && r.op <= kGetLast + kKeyOnly) {
    r.op -= kKeyOnly;
    r.keyOnly = true;
  }
  if (r.concurrent && r.op != kBeginTransaction) return false;
  const bool known = r.op <= kDropIndex || (r.op >= kStepFirst && r.op <= kStepPrevious) ||
                     r.op == kGetByPercentage || r.op == kFindPercentage;
  if (!known || r.op == 16) return false;
  const bool lockable = (r.op >= kGetEqual && r.op <= kGetLast) || r.op == kGetDirect || r.op == kStepNext ||
                        (r.op >= kStepFirst && r.op <= kStepPrevious) || r.op == kGetByPercentage ||
                        r.op == kBeginTransaction;
  return r.bias == 0 || (lockable && r.bias <= kMultipleNoWait);
}

// A read is asked again, from the same currency, when its record changed under its new
// lock, when it met a key layout another connection gave the file since (the cursors'
// key positions belong to the old one and are dropped), or when it found what a
// multi-file commit that died half-way left in the file (settled first).
template <typename ReadOp>
int16_t Read(Engine& e, Cursor& cur, ReadOp read) {
  int16_t st = kOk;
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    st = read();
    if (st == kLayoutChanged) {
      if (int16_t reload = cur.conn->file->RefreshLayout()) return reload;
      ForgetKeys(*cur.conn, e);
    } else if (st == kRecoverFirst) {
      // Rows of a committer still alive stay: what it changed may yet be undone, so the
      // read waits for the commit to end (or its committer to die) and is asked again.
      bool live = false;
      const int16_t settle = RecoverFile(*cur.conn->file, &live);
      if (settle == kFileLocked || (settle == kOk && live)) return kWaitForCommit;
      if (settle) return settle;
    } else if (st != kReadAgain) {
      return st;
    }
  }
  return st == kLayoutChanged ? kIoError : kRecordLocked;  // others keep changing it
}

int16_t Dispatch(Engine& e, Client& client, Request& r) {
  switch (r.op) {
    case kOpen: return Open(e, client, r);
    case kCreate: return Create(client, r);
    case kSetDirectory:
    case kGetDirectory: return Directory(client, r);
    case kBeginTransaction: return BeginTransaction(client, r);
    case kEndTransaction: return CommitTransaction(client);
    case kAbortTransaction: return AbortTransaction(client);
    case kVersion: return Version(r);
    case kStop:
    case kReset: ResetClient(e, client); return kOk;
    default: break;
  }
  Cursor* cur = FindCursor(e, client, r.posBlock);
  if (!cur) return kFileNotOpen;
  if (r.op != kClose)
    if (int16_t st = JoinExclusive(client, *cur->conn)) return st;
  switch (r.op) {
    case kClose:
      CloseCursor(e, *cur);
      Invalidate(r.posBlock);
      return kOk;
    case kInsert: return Insert(e, r, *cur);
    case kUpdate: return Update(e, r, *cur);
    case kDelete: return Delete(e, *cur);
    case kGetEqual:
    case kGetNext:
    case kGetPrevious:
    case kGetGreater:
    case kGetGreaterOrEqual:
    case kGetLess:
    case kGetLessOrEqual:
    case kGetFirst:
    case kGetLast: return Read(e, *cur, [&] { return GetByKey(r, *cur); });
    case kStat: return Read(e, *cur, [&] { return Stat(r, *cur); });
    case kGetPosition: return GetPosition(r, *cur);
    case kGetDirect: return Read(e, *cur, [&] { return GetDirect(r, *cur); });
    case kStepNext:
    case kStepFirst:
    case kStepLast:
    case kStepPrevious: return Read(e, *cur, [&] { return Step(r, *cur); });
    case kUnlock: return Unlock(r, *cur);
    case kSetOwner:
    case kClearOwner:
    case kCreateIndex:
    case kDropIndex: return ChangeLayout(e, *cur, r);
    case kGetByPercentage: return Read(e, *cur, [&] { return GetByPercentage(r, *cur); });
    case kFindPercentage: return Read(e, *cur, [&] { return FindPercentage(r, *cur); });
    default: return kInvalidOperation;
  }
}

int16_t Call(const uint8_t* clientId, uint16_t op, void* posBlock, void* data, uint16_t* dataLength,
             void* key, uint8_t keyLength, int8_t keyNumber) {
  Request r;
  r.posBlock = posBlock;
  r.data = static_cast<uint8_t*>(data);
  r.dataLength = dataLength;
  r.key = static_cast<uint8_t*>(key);
  r.keyLength = key ? keyLength : 0;
  r.keyNumber = keyNumber;
  if (!Decode(op, r)) return kInvalidOperation;
  const bool waits = r.op != kBeginTransaction && (r.bias == kSingleWait || r.bias == kMultipleWait);
  // Measured on the clock (from the first refusal, so a call that goes through pays
  // nothing for it): a try can itself wait, as a busy file waits for its writer.
  int64_t until = -1;
  for (;;) {
    pthread_mutex_lock(&gMutex);
    Engine& e = TheEngine();
    const int16_t st = Dispatch(e, FindClient(e, clientId), r);
    pthread_mutex_unlock(&gMutex);
    // A refused read changed nothing, so it can simply be asked again. Any call waits for
    // a multi-file commit in progress: from outside, the commit is one step.
    const bool again = st == kWaitForCommit || (waits && (st == kRecordLocked || st == kFileLocked));
    if (!again) return st;
    const int64_t now = NowMs();
    if (until < 0) until = now + kLockWaitMs;
    else if (now >= until) return st == kWaitForCommit ? kFileLocked : st;
    if (st == kWaitForCommit) PausePoint("commit-wait");
    struct timespec ts{0, kLockRetryMs * 1000000L};
    ::nanosleep(&ts, nullptr);
  }
}

}  // namespace
}  // namespace btrieve

int16_t BTRCALL(uint16_t operation, void* positionBlock, void* dataBuffer, uint16_t* dataLength,
                void* keyBuffer, uint8_t keyLength, int8_t keyNumber) {
  return btrieve::Call(nullptr, operation, positionBlock, dataBuffer, dataLength, keyBuffer, keyLength,
                       keyNumber);
}

int16_t BTRCALLID(uint16_t operation, void* positionBlock, void* dataBuffer, uint16_t* dataLength,
                  void* keyBuffer, uint8_t keyLength, int8_t keyNumber, void* clientId) {
  if (!clientId) return btrieve::kInvalidOperation;
  return btrieve::Call(static_cast<const uint8_t*>(clientId), operation, positionBlock, dataBuffer,
                       dataLength, keyBuffer, keyLength, keyNumber);
}

int16_t WBTRVINIT(const char*) { return btrieve::kOk; }

int16_t WBTRVSTOP(void) {
  using namespace btrieve;
  pthread_mutex_lock(&gMutex);
  if (gEngine) {
    for (auto& c : gEngine->clients) ResetClient(*gEngine, *c);
    delete gEngine;
    gEngine = nullptr;
  }
  pthread_mutex_unlock(&gMutex);
  return kOk;
}
