// The engine's calls: each is decoded once (Request), run under the engine's one mutex
// against the state in EngineState.h, and answered; a call refused for a lock or for a
// multi-file commit in progress is asked again, without the mutex, within the lock wait.
//
// Here are the files' opens and closes, currency (physical: the record last reached;
// logical: the key entry last reached) and the reads and changes through a cursor.
// Record locks are in RecordLocks.cpp, transactions in Transactions.cpp, the batch read
// in BatchRead.cpp, the records themselves in RecordFile. No read goes on in a scan older
// than kScanFreshMs, and a scan that a reader stopped walking is ended by the reaper
// thread before then, so no connection keeps an old view of its file for long.
// A forked child parks the state it inherited: those connections are its parent's.
#include "engines/btrieve/BtrEngine.h"

#include "engines/btrieve/BatchRead.h"
#include "engines/btrieve/KeyLayout.h"

#include <pthread.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engines/btrieve/BtrLayout.h"
#include "engines/btrieve/EngineReads.h"
#include "engines/btrieve/EngineState.h"
#include "engines/btrieve/LockFile.h"
#include "engines/btrieve/MultiCommit.h"
#include "engines/btrieve/RecordFile.h"
#include "engines/btrieve/RecordLocks.h"
#include "engines/btrieve/TestPoints.h"
#include "engines/btrieve/Transactions.h"
#include "platform/Paths.h"
#include "platform/Threads.h"

namespace btrieve {
namespace {

// The waiting lock biases retry this long, every kLockRetryMs, without holding the
// engine's mutex in between (so the holder, even in this process, can let go).
constexpr int kLockWaitMs = 2000;
constexpr int kLockRetryMs = 5;
constexpr size_t kOwnerMax = 8;

// The published operation codes and lock biases.
using namespace ops;
using namespace bias;

// The engine's mutex: every call takes and leaves it.
platform::WordMutex gMutex;
Engine* gEngine = nullptr;
// State a forked child inherited: its connections belong to the parent and must be
// neither used nor closed here, so it is parked, still reachable.
std::vector<Engine*>* gInherited = nullptr;

bool gReaperRunning = false;

// The reaper's period.
constexpr int64_t kReaperPeriodMs = kScanFreshMs / 2;

// Ends the scans readers left running before they age past kScanFreshMs, so that no
// connection keeps an old view of its file (or the file's log from being reset) for long
// while its reader makes no call. What reads show does not hang on it: a call that would
// go on in a scan too old begins a new one (AgeScan in Dispatch), so the bound holds
// however late this thread is scheduled.
void* Reaper(void*) {
  for (;;) {
    struct timespec ts{0, kReaperPeriodMs * 1000000L};
    ::nanosleep(&ts, nullptr);
    gMutex.lock();
    // A test holds the reaper back, as a machine that does not schedule it would.
    const bool stop = PauseDue("reaper");
    const uint32_t nextPass = ScanClockNow() + static_cast<uint32_t>(kReaperPeriodMs);
    if (gEngine && !stop)
      for (auto& c : gEngine->clients)
        for (auto& conn : c->conns) conn->file->AgeScan(nextPass);
    gMutex.unlock();
    if (stop) StopThread();
  }
  return nullptr;
}

// Without the reaper (no thread could be started), no scan outlives the call that ran it.
void EndScansWithoutReaper(Client& client) {
  if (gReaperRunning) return;
  for (auto& conn : client.conns) conn->file->Release();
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
void BeforeFork() { gMutex.lock(); }
void ParentAfterFork() { gMutex.unlock(); }

void AfterFork() {
  gReaperRunning = false;  // threads do not survive a fork
  ReloadPausePoints();      // a test may set the child's own
  gMutex.Reset();
  if (!gEngine) return;
  if (!gInherited) gInherited = new std::vector<Engine*>;
  gInherited->push_back(gEngine);
  gEngine = nullptr;
}

pthread_once_t gForkHandler = PTHREAD_ONCE_INIT;

Engine& TheEngine() {
  if (gEngine && gReaperRunning) [[likely]] return *gEngine;
  pthread_once(&gForkHandler, [] { pthread_atfork(BeforeFork, ParentAfterFork, AfterFork); });
  if (!gEngine) gEngine = new Engine;
  StartReaper();
  return *gEngine;
}

// ---------------------------------------------------------------- clients and cursors

bool IsClient(const Client& c, const uint8_t* id) {
  return id ? !c.process && std::memcmp(c.id, id, kClientIdSize) == 0 : c.process;
}

// A client other than the last call's: found among the others, or new. Kept apart from
// FindClient, whose every call would otherwise pay for this one's registers.
[[gnu::noinline]] Client& FindOtherClient(Engine& e, const uint8_t* id) {
  for (auto& c : e.clients)
    if (IsClient(*c, id)) return *(e.lastClient = c.get());
  auto c = std::make_unique<Client>();
  c->process = id == nullptr;
  if (id) std::memcpy(c->id, id, kClientIdSize);
  e.clients.push_back(std::move(c));
  return *(e.lastClient = e.clients.back().get());
}

// A caller makes its calls in runs, so the client of the last call is asked first.
Client& FindClient(Engine& e, const uint8_t* id) {
  if (e.lastClient && IsClient(*e.lastClient, id)) [[likely]] return *e.lastClient;
  return FindOtherClient(e, id);
}

// The cursors of `conn` drop their key positions: they belong to a key list the file no
// longer has, where a key number may name another key.
void ForgetKeys(Conn& conn, Engine& e) {
  for (auto& slot : e.slots)
    if (slot && slot->conn == &conn) slot->key = -1;
  conn.keysLayout = conn.file->LayoutVersion();
}

}  // namespace

Cursor* FindCursor(Engine& e, Client& client, const void* posBlock) {
  if (!posBlock) return nullptr;
  PositionHandle h;
  std::memcpy(&h, posBlock, sizeof h);
  if (h.magic != kPositionMagic || h.slot >= e.slots.size()) return nullptr;
  Cursor* c = e.slots[h.slot].get();
  if (!c || c->serial != h.serial || c->client != &client) return nullptr;
  // The connection may have loaded another key list since this cursor's last call, for a
  // call on another of its cursors (a key number only the new list has, a write begun).
  if (c->conn->keysLayout != c->conn->file->LayoutVersion()) [[unlikely]]
    ForgetKeys(*c->conn, e);
  return c;
}

namespace {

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

// ---------------------------------------------------------------- currency and reads

void CopyKeyOut(const Request& r, RecordFile& f, int key, const Hit& hit) {
  if (key < 0 || !r.key) return;
  f.ExtractKey(key, hit.data, hit.size, r.key, r.keyLength);
}

// A read is asked at most this many times when its record keeps changing under it.
constexpr int kReadAttempts = 8;
// Scratch reused across calls (the engine's mutex guards it), so reads do not allocate.
std::string gBound;   // a search bound
std::string gFound;   // the image of the entry a seek found
std::string gWalked;  // the image of the entry a locking walk found

// A walk's image, derived from the record it delivered (see Cursor::imageFromSeen): due
// before `seen` changes, and before a search starts from the cursor's position.
void SettleImage(Cursor& cur) {
  if (!cur.imageFromSeen) return;
  cur.imageFromSeen = false;
  RecordFile& f = *cur.conn->file;
  const auto* data = reinterpret_cast<const uint8_t*>(cur.seen.data());
  if (!f.ValidKey(cur.key) || !f.RecordImage(cur.key, data, cur.seen.size(), cur.pos, cur.image)) cur.key = -1;
}

// Delivers a found record: lock, data, key value, currency. A walking read along a key
// passes no image: the cursor derives it from the record only when it needs it.
int16_t Deliver(const Request& r, Cursor& cur, int key, const std::string* image, Hit hit,
                bool walking = false) {
  RecordFile& f = *cur.conn->file;
  const uint16_t bias = LockBias(r, cur);
  if (r.whole && hit.size > r.capacity()) {
    f.Release();
    return kNoRoom;
  }
  if (bias) {
    // The lock makes sure the record still holds the entry it was found under.
    if (walking && key >= 0 && !image && f.RecordImage(key, hit.data, hit.size, hit.pos, gWalked))
      image = &gWalked;
    if (int16_t st = LockFound(cur, key, image, bias, hit)) return st;
    // It grew before the lock: the lock goes again. Only a record read again under a new
    // lock can have grown, one the connection held on no cursor's behalf before this read
    // (a record it holds nobody else changes, and LockFound does not read it again), so
    // the cursor's locks on it are this read's alone.
    if (r.whole && hit.size > r.capacity()) {
      f.Release();
      ReleaseCursorLocks(*cur.conn, &cur, true, true, &hit.pos);
      return kNoRoom;
    }
    LockReturned(cur, bias, hit.pos);
  }
  int16_t st = kOk;
  if (!r.keyOnly) {
    const size_t n = std::min(hit.size, r.capacity());
    if (n) std::memcpy(r.data, hit.data, n);
    r.SetLength(n);
    if (n < hit.size) st = kDataBufferTooShort;
  }
  CopyKeyOut(r, f, key, hit);
  Stand(r, cur, key, image, hit, walking);
  // A walk keeps its scan running for the next step, unless a read under a new lock gave
  // it up: what that read leaves open no scan owns, and nothing would end it.
  if (!walking || !f.scanning()) f.Release();
  return st;
}

}  // namespace

int16_t CheckKeyNumber(RecordFile& f, int key) {
  if (f.ValidKey(key)) return kOk;
  f.RefreshLayout();
  return f.ValidKey(key) ? kOk : kInvalidKeyNumber;
}

namespace {

// The logical position on `key` for Get Next / Get Previous: the last entry reached on
// that key, or the entry of the current record.
int16_t CurrentImage(Cursor& cur, int key) {
  SettleImage(cur);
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

int16_t GetByKey(const Request& r, Cursor& cur) {
  RecordFile& f = *cur.conn->file;
  const int key = r.keyNumber;
  if (int16_t st = CheckKeyNumber(f, key)) return st;
  Seek how;
  const std::string* bound = &gBound;
  switch (r.op) {
    case kGetFirst: how = Seek::kFirst; bound = nullptr; break;
    case kGetLast: how = Seek::kLast; bound = nullptr; break;
    case kGetNext:
    case kGetPrevious: {
      const Seek dir = r.op == kGetNext ? Seek::kGreater : Seek::kLess;
      Hit hit;
      // A walk that goes on needs no image of the entry it stands on.
      if (cur.key == key && f.Continues(&cur, key, dir, cur.pos)) {
        if (int16_t st = f.WalkOn(hit)) return st;
      } else {
        if (int16_t st = CurrentImage(cur, key)) return st;
        if (int16_t st = f.Walk(&cur, key, dir, cur.image, cur.pos, hit)) return st;
      }
      return Deliver(r, cur, key, nullptr, hit, true);
    }
    default: {
      // A buffer shorter than the key has no image.
      if (!r.key || !f.BufferImage(key, r.key, r.keyLength, gBound)) return kKeyBufferTooShort;
      // Bounds on the value alone: below every position, or above every position.
      const bool after = r.op == kGetGreater || r.op == kGetLessOrEqual;
      if (after) gBound.append(f.SuffixLength(key), '\xFF');
      how = r.op == kGetEqual || r.op == kGetGreaterOrEqual ? Seek::kGreaterOrEqual
            : r.op == kGetGreater                          ? Seek::kGreater
            : r.op == kGetLess                             ? Seek::kLess
                                                           : Seek::kLessOrEqual;
      break;
    }
  }
  // On a unique key the entry equal to the value is the value's image itself.
  if (r.op == kGetEqual && f.SuffixLength(key) == 0) {
    Hit hit;
    const int16_t st = f.SeekUnique(key, gBound, hit);
    if (st) return st == kEndOfFile ? kKeyNotFound : st;
    return Deliver(r, cur, key, &gBound, hit);
  }
  const size_t valueSize = gBound.size();
  std::string& found = gFound;
  Hit hit;
  int16_t st = f.SeekKey(key, how, bound, found, hit);
  if (st == kEndOfFile && r.op == kGetEqual) st = kKeyNotFound;
  if (st) return st;
  if (r.op == kGetEqual &&
      (found.size() != valueSize + f.SuffixLength(key) ||
       std::memcmp(found.data(), gBound.data(), valueSize) != 0)) {
    f.Release();
    return kKeyNotFound;
  }
  return Deliver(r, cur, key, &found, hit);
}

// A record a filtered read skipped: the read passes over it as a read that delivers it
// would (currency, no data, no lock).
void PassOver(Cursor& cur, uint32_t pos) {
  cur.hasPosition = cur.onRecord = true;
  cur.pos = pos;
  cur.key = -1;
  cur.hasSeen = false;
  cur.imageFromSeen = false;
}

// True when the filter of a batch's physical read fails the record found, which the read
// then passes over.
bool Skips(RecordFile::WalkFilter* filter, Cursor& cur, const Hit& hit) {
  if (!filter || filter->accept(filter->context, hit.data, static_cast<uint32_t>(hit.size))) return false;
  PassOver(cur, hit.pos);
  ++filter->skipped;
  filter->passedOver = true;
  return true;
}

// Step Next (kGreater) or Step Previous (kLess) from the cursor's position, `filter` (if
// any) applied.
// Inlined: every Step Next and Step Previous pays for it.
[[gnu::always_inline]] inline int16_t StepOn(const Request& r, Cursor& cur, Seek how, RecordFile::WalkFilter* filter) {
  if (!cur.hasPosition) return kInvalidPositioning;
  static const std::string none;
  Hit hit;
  RecordFile& f = *cur.conn->file;
  if (filter) filter->untested = filter->skippedLast = false;
  const int16_t st = filter ? f.WalkKept(&cur, how, cur.pos, hit, *filter) : f.Walk(&cur, -1, how, none, cur.pos, hit);
  // At the end of the file the walk leaves the position on the last record it passed over;
  // a walk that failed otherwise is asked again (Read) and passes over them again.
  if (st == kEndOfFile && filter && filter->skippedLast) {
    PassOver(cur, filter->lastSkipped);
    filter->passedOver = true;
  }
  if (st) return st;
  // Past its bound the walk lets a record out untested, and the batch ends there.
  if (filter && filter->untested && Skips(filter, cur, hit)) return kSkippedEnough;
  return Deliver(r, cur, -1, nullptr, hit, true);
}

int16_t Step(const Request& r, Cursor& cur) {
  RecordFile& f = *cur.conn->file;
  Seek how = r.op == kStepFirst ? Seek::kFirst
             : r.op == kStepLast ? Seek::kLast
             : r.op == kStepNext ? Seek::kGreater
                                 : Seek::kLess;
  // A read that locks ignores the filter: what it locks stays what single reads lock.
  RecordFile::WalkFilter* filter = r.filter && !LockBias(r, cur) ? r.filter : nullptr;
  Hit hit;
  if (how == Seek::kFirst || how == Seek::kLast) {
    if (int16_t st = f.SeekPhysical(how, cur.pos, hit)) return st;
    if (!Skips(filter, cur, hit)) return Deliver(r, cur, -1, nullptr, hit);
    f.Release();
    how = how == Seek::kFirst ? Seek::kGreater : Seek::kLess;
  }
  return StepOn(r, cur, how, filter);
}

int16_t GetDirect(const Request& r, Cursor& cur) {
  if (r.capacity() < 4) return kDataBufferTooShort;
  uint32_t pos;
  std::memcpy(&pos, r.data, 4);
  RecordFile& f = *cur.conn->file;
  const int key = f.ValidKey(r.keyNumber) ? r.keyNumber : -1;
  // The record this cursor read last, while the file is still as it was then: its bytes
  // are those the cursor kept. A lock is taken (and the record read under it) as always.
  if (cur.hasSeen && cur.onRecord && pos == cur.pos && LockBias(r, cur) == 0 && f.StillAt(cur.seenState)) {
    const Hit kept{pos, reinterpret_cast<const uint8_t*>(cur.seen.data()), cur.seen.size()};
    return Deliver(r, cur, key, nullptr, kept);
  }
  Hit hit;
  if (int16_t st = f.ReadAt(pos, hit)) return st;
  return Deliver(r, cur, key, nullptr, hit);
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
  std::string& found = gFound;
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
        !f.BufferImage(r.keyNumber, r.key, r.keyLength, gBound))
      return kKeyBufferTooShort;
    if (int16_t st = f.CountKey(r.keyNumber, &gBound, before)) return st;
    if (int16_t st = f.CountKey(r.keyNumber, nullptr, total)) return st;
    if (total == 0) return kEndOfFile;
  }
  const uint32_t pct = static_cast<uint32_t>(std::min<uint64_t>(kWhole, (before * kWhole + total - 1) / total));
  std::memcpy(r.data, &pct, 4);
  r.SetLength(4);
  return kOk;
}

// ---------------------------------------------------------------- changes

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
    SettleImage(*c);  // its key position is the entry it read
    c->hasSeen = data != nullptr;
    c->seenStamp = 0;
    c->seenState = {};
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
  cur.seenState = {};  // as written, not as read
  cur.key = -1;
  cur.imageFromSeen = false;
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
      Write(e, cur, [&](RecordFile& f) { return f.Update(pos, r.data, length, seen, cur.seenStamp, &cur.seenState); });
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
  cur.seenState = {};  // as written, not as read
  const int key = cur.key >= 0 ? cur.key : r.keyNumber;
  cur.key = -1;
  cur.imageFromSeen = false;
  if (f.ValidKey(key) && f.RecordImage(key, r.data, length, pos, cur.image)) cur.key = key;
  return kOk;
}

int16_t Delete(Engine& e, Cursor& cur) {
  if (!cur.onRecord) return kInvalidPositioning;
  const uint32_t pos = cur.pos;
  bool claimed = false;
  if (int16_t st = ClaimForChange(cur, pos, claimed)) return st;
  const std::string* seen = Seen(cur);
  int16_t st = Write(e, cur, [&](RecordFile& f) { return f.Delete(pos, seen, cur.seenStamp, &cur.seenState); });
  if (st) {
    if (claimed) DropClaim(*cur.conn, pos);
    return st;
  }
  HoldForTransaction(cur, pos);
  ReleaseCursorLocks(*cur.conn, &cur, true, true, &pos);
  ShareOwnChange(e, cur, nullptr, 0);
  SettleImage(cur);  // Next and Previous go on from the entry the record had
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
    fresh->keysLayout = fresh->file->LayoutVersion();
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
  conn.file->EndScanOf(&cur);  // a cursor opened later in its place continues nothing
  ReleaseCursorLocks(conn, &cur, true, true);
  if (cur.exclusive && --conn.exclusiveCursors == 0) conn.file->locks().Lock(kOpenLockByte, 1, false);
  --conn.cursors;
  e.freeSlots.push_back(cur.slot);
  e.slots[cur.slot].reset();
  CloseConnIfIdle(client, conn);
}

void ResetClient(Engine& e, Client& client) {
  AbortTransaction(e, client);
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

bool Decode(uint16_t raw, Request& r) {
  r.concurrent = raw >= kConcurrent;
  if (raw < kSingleWait) [[likely]] {  // most calls: no bias, nothing to divide out
    r.bias = 0;
    r.op = raw;
  } else {
    if (raw >= 2 * kConcurrent) return false;
    raw %= kConcurrent;
    r.bias = static_cast<uint16_t>(raw / kSingleWait * kSingleWait);
    r.op = raw % kSingleWait;
  }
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

// A read along a key or the physical order: the reads a batch is made of.
bool WalkingRead(uint16_t op) {
  return (op >= kGetEqual && op <= kGetLast) || op == kStepNext || (op >= kStepFirst && op <= kStepPrevious);
}

}  // namespace

int16_t ReadRecord(Engine& e, Cursor& cur, const Request& r) {
  if (r.op >= kStepNext) return Read(e, cur, [&] { return Step(r, cur); });
  return Read(e, cur, [&] { return GetByKey(r, cur); });
}

// A batch's read after its first. A physical read that takes no lock goes straight on
// with the walk, and the whole way (ReadRecord) only when the walk has to be asked again.
int16_t ReadOn(Engine& e, Cursor& cur, const Request& r) {
  if ((r.op != kStepNext && r.op != kStepPrevious) || LockBias(r, cur)) return ReadRecord(e, cur, r);
  const int16_t st = StepOn(r, cur, r.op == kStepNext ? Seek::kGreater : Seek::kLess, r.filter);
  return st == kLayoutChanged || st == kRecoverFirst || st == kReadAgain ? ReadRecord(e, cur, r) : st;
}

namespace {

// The cursor the call's position block names; every call but Close on it joins the
// client's exclusive transaction, if one runs.
int16_t CallCursor(Engine& e, Client& client, const Request& r, Cursor*& cur) {
  cur = FindCursor(e, client, r.posBlock);
  if (!cur) return kFileNotOpen;
  return r.op == kClose ? kOk : JoinExclusive(client, *cur->conn);
}

int16_t Dispatch(Engine& e, Client& client, Request& r) {
  switch (r.op) {
    case kOpen: return Open(e, client, r);
    case kCreate: return Create(client, r);
    case kSetDirectory:
    case kGetDirectory: return Directory(client, r);
    case kBeginTransaction: return BeginTransaction(client, r.bias, r.concurrent);
    case kEndTransaction: return CommitTransaction(e, client);
    case kAbortTransaction: return AbortTransaction(e, client);
    case kVersion: return Version(r);
    case kStop:
    case kReset: ResetClient(e, client); return kOk;
    default: break;
  }
  Cursor* cur = nullptr;
  if (int16_t st = CallCursor(e, client, r, cur)) return st;
  switch (r.op) {
    case kClose:
      CloseCursor(e, *cur);
      Invalidate(r.posBlock);
      return kOk;
    case kInsert: return Insert(e, r, *cur);
    case kUpdate: return Update(e, r, *cur);
    case kDelete: return Delete(e, *cur);
    case kGetNext:
    case kGetPrevious:
    case kStepNext:
    case kStepPrevious: {
      // A scan too old to go on in is given up here, whether or not the reaper came by.
      RecordFile& f = *cur->conn->file;
      if (f.scanning()) f.AgeScan(ScanClockNow());
      return ReadRecord(e, *cur, r);
    }
    case kGetEqual:
    case kGetGreater:
    case kGetGreaterOrEqual:
    case kGetLess:
    case kGetLessOrEqual:
    case kGetFirst:
    case kGetLast:
    case kStepFirst:
    case kStepLast: return ReadRecord(e, *cur, r);
    case kStat: return Read(e, *cur, [&] { return Stat(r, *cur); });
    case kGetPosition: return GetPosition(r, *cur);
    case kGetDirect: return Read(e, *cur, [&] { return GetDirect(r, *cur); });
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

// One try of a call: `run(engine, client)` under the engine's mutex.
template <typename Run>
[[gnu::always_inline]] inline int16_t ServeOnce(const uint8_t* clientId, Run run) {
  gMutex.lock();
  Engine& e = TheEngine();
  Client& client = FindClient(e, clientId);
  const int16_t st = run(e, client);
  EndScansWithoutReaper(client);
  gMutex.unlock();
  return st;
}

// Runs `run(engine, client)` under the engine's mutex for the call `r`; a call refused
// for a lock its bias waits for, or for a multi-file commit in progress, is asked again,
// without the mutex, within the lock wait.
template <typename Run>
int16_t Serve(const uint8_t* clientId, const Request& r, Run run) {
  const bool waits = r.op != kBeginTransaction && (r.bias == kSingleWait || r.bias == kMultipleWait);
  // Measured on the clock (from the first refusal, so a call that goes through pays
  // nothing for it): a try can itself wait, as a busy file waits for its writer.
  int64_t until = -1;
  for (;;) {
    const int16_t st = ServeOnce(clientId, run);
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

bool DecodeCall(uint16_t op, void* posBlock, void* data, void* key, uint8_t keyLength, int8_t keyNumber,
                Request& r) {
  r.posBlock = posBlock;
  r.data = static_cast<uint8_t*>(data);
  r.key = static_cast<uint8_t*>(key);
  r.keyLength = key ? keyLength : 0;
  r.keyNumber = keyNumber;
  return Decode(op, r);
}

// Get Position only reads its cursor: it has no bias to decode, and waits only as an
// exclusive transaction's first use of a file that another client is writing. A walk that
// keeps a bookmark of each record makes it once a record.
[[gnu::noinline]] int16_t CallGetPosition(const uint8_t* clientId, void* posBlock, void* data,
                                          uint16_t* dataLength) {
  Request r;
  r.op = kGetPosition;
  r.posBlock = posBlock;
  r.data = static_cast<uint8_t*>(data);
  r.dataLength = dataLength;
  auto run = [&](Engine& e, Client& client) {
    Cursor* cur = nullptr;
    if (int16_t st = CallCursor(e, client, r, cur)) return st;
    return GetPosition(r, *cur);
  };
  const int16_t st = ServeOnce(clientId, run);
  return st == kWaitForCommit ? Serve(clientId, r, run) : st;
}

int16_t Call(const uint8_t* clientId, uint16_t op, void* posBlock, void* data, uint16_t* dataLength,
             void* key, uint8_t keyLength, int8_t keyNumber) {
  if (op == kGetPosition) return CallGetPosition(clientId, posBlock, data, dataLength);
  Request r;
  r.dataLength = dataLength;
  if (!DecodeCall(op, posBlock, data, key, keyLength, keyNumber, r)) return kInvalidOperation;
  return Serve(clientId, r, [&](Engine& e, Client& client) { return Dispatch(e, client, r); });
}

int16_t CallBatch(const uint8_t* clientId, uint16_t op, void* posBlock, void* data, uint32_t* dataLength,
                  void* key, uint8_t keyLength, int8_t keyNumber, uint16_t maxRecords, uint16_t* recordCount,
                  const uint32_t* from, const BatchFilter* filter) {
  if (recordCount) *recordCount = 0;
  const uint32_t capacity = dataLength ? *dataLength : 0;
  if (dataLength) *dataLength = 0;
  Request r;
  if (!recordCount || !DecodeCall(op, posBlock, data, key, keyLength, keyNumber, r) || r.keyOnly ||
      !WalkingRead(r.op) || (filter && (r.op < kStepNext || !filter->accept)))
    return kInvalidOperation;
  if (!data || !dataLength) return kDataBufferTooShort;
  uint32_t used = 0;
  const int16_t st = Serve(clientId, r, [&](Engine& e, Client& client) {
    return ReadBatch(e, client, r, from, filter, static_cast<uint8_t*>(data), capacity, maxRecords, used, *recordCount);
  });
  *dataLength = used;
  return st;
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

// The batch read (BatchRead.h); exported beside the entry points, declared here only.
extern "C" __attribute__((visibility("default"))) int16_t BtrBatchRead(
    uint16_t operation, void* positionBlock, void* dataBuffer, uint32_t* dataLength, void* keyBuffer,
    uint8_t keyLength, int8_t keyNumber, void* clientId, uint16_t maxRecords, uint16_t* recordCount,
    const uint32_t* from, const btrieve::BatchFilter* filter) {
  static_assert(std::is_same_v<decltype(&BtrBatchRead), btrieve::BatchReadFn>);
  return btrieve::CallBatch(static_cast<const uint8_t*>(clientId), operation, positionBlock, dataBuffer,
                            dataLength, keyBuffer, keyLength, keyNumber, maxRecords, recordCount, from, filter);
}

int16_t WBTRVINIT(const char*) { return btrieve::kOk; }

int16_t WBTRVSTOP(void) {
  using namespace btrieve;
  gMutex.lock();
  if (gEngine) {
    for (auto& c : gEngine->clients) ResetClient(*gEngine, *c);
    delete gEngine;
    gEngine = nullptr;
  }
  gMutex.unlock();
  return kOk;
}

// The key layout version (KeyLayout.h); exported beside the entry points, declared there
// only. A look at the cursor's connection, with no read: no call waits for it.
extern "C" __attribute__((visibility("default"))) int16_t BtrKeyLayout(void* positionBlock, void* clientId,
                                                                      int64_t* version) {
  using namespace btrieve;
  static_assert(std::is_same_v<decltype(&BtrKeyLayout), KeyLayoutFn>);
  if (!version) return kInvalidOperation;
  gMutex.lock();
  Engine& e = TheEngine();
  const Cursor* cur = FindCursor(e, FindClient(e, static_cast<const uint8_t*>(clientId)), positionBlock);
  if (cur) *version = cur->conn->file->LayoutVersion();
  gMutex.unlock();
  return cur ? kOk : kFileNotOpen;
}
