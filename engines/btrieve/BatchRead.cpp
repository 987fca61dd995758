// The batch read (BatchRead.h): the single reads of a batch, one after another into the
// caller's buffer, each record behind its entry. A physical run that takes no lock is
// copied out inside the walk's own step (CopyRun); a batch that goes on from an earlier
// record first stands where a block stood after reading it (StandAfter).
#include "engines/btrieve/BatchRead.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "engines/btrieve/BtrApi.h"
#include "engines/btrieve/EngineReads.h"
#include "engines/btrieve/RecordLocks.h"
#include "engines/btrieve/Transactions.h"

namespace btrieve {
namespace {

using namespace ops;

// The read that continues a batch begun with `op`: Next or Previous, on a key or in
// physical order, in the direction `op` walks.
uint16_t ContinuingRead(uint16_t op) {
  const bool backwards = op == kGetPrevious || op == kGetLess || op == kGetLessOrEqual || op == kGetLast ||
                         op == kStepLast || op == kStepPrevious;
  if (op >= kStepNext) return backwards ? kStepPrevious : kStepNext;
  return backwards ? kGetPrevious : kGetNext;
}

// The currency a batch read's `from` replaces, put back when the batch returns nothing.
struct Currency {
  bool hasPosition = false, onRecord = false, hasSeen = false;
  uint32_t pos = 0;
  int key = -1;
  std::string image;  // kept across calls (the engine's mutex guards it): no allocation
  bool imageFromSeen = false;
};
Currency gSavedCurrency;

void SwapCurrency(Cursor& cur, Currency& c) {
  std::swap(cur.hasPosition, c.hasPosition);
  std::swap(cur.onRecord, c.onRecord);
  std::swap(cur.hasSeen, c.hasSeen);
  std::swap(cur.pos, c.pos);
  std::swap(cur.key, c.key);
  cur.image.swap(c.image);
  std::swap(cur.imageFromSeen, c.imageFromSeen);
}

// Stands `cur` where it stood after reading the record at `from` holding the key value
// in the request's key buffer (BatchRead.h), the record itself left out of the currency:
// it may be gone. The cursor's own currency goes to gSavedCurrency.
int16_t StandAfter(Cursor& cur, const Request& r, uint32_t from) {
  const bool byKey = r.op == kGetNext || r.op == kGetPrevious;
  if (!byKey && r.op != kStepNext && r.op != kStepPrevious) return kInvalidOperation;
  RecordFile& f = *cur.conn->file;
  Currency& c = gSavedCurrency;
  c.hasPosition = true;
  c.onRecord = c.hasSeen = false;
  c.pos = from;
  c.key = -1;
  c.image.clear();
  c.imageFromSeen = false;
  if (byKey) {
    if (int16_t st = CheckKeyNumber(f, r.keyNumber)) return st;
    if (!r.key || r.keyLength < f.KeyLength(r.keyNumber) ||
        !f.EntryImage(r.keyNumber, r.key, r.keyLength, from, c.image))
      return kKeyBufferTooShort;
    c.key = r.keyNumber;
  }
  SwapCurrency(cur, c);
  return kOk;
}

// Puts back the currency StandAfter replaced when the batch returns no record and passes
// over none (records a filter passed over move the block on, as records returned do).
struct StandingBack {
  Cursor* cur = nullptr;
  const uint16_t& count;
  const RecordFile::WalkFilter& filter;
  ~StandingBack() {
    if (cur && count == 0 && !filter.passedOver) SwapCurrency(*cur, gSavedCurrency);
  }
};

// A batch reads the file as it stands when the call begins, and its scan ends with the
// call: a scan an earlier read left running may be near kScanFreshMs old already (and may
// stand on the record to go on from as it held another value), and a caller hands out a
// batch's records for a while after the call (BatchRead.h).
struct ScanEnd {
  RecordFile& file;
  explicit ScanEnd(RecordFile& f) : file(f) { f.Release(); }
  ~ScanEnd() { file.Release(); }
};

// At the end of a batch, the bytes of the last record its physical reads returned become
// the cursor's seen record, as the single read of it would have left them (Deliver).
struct KeepLastSeen {
  Cursor& cur;
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  uint32_t pos = 0;
  ~KeepLastSeen() {
    if (data && !cur.hasSeen && cur.onRecord && cur.pos == pos) {
      cur.seen.assign(reinterpret_cast<const char*>(data), length);
      cur.hasSeen = true;
    }
  }
};

// A batch's physical reads after its first, unfiltered and taking no lock, straight along
// the walk: each record copied out behind its entry inside the walk's own step
// (RecordFile::WalkInto), the cursor standing on the last record copied (Stand) once the
// run ends. Ends as the reads would: at `maxRecords`, before a record that does not fit
// (kNoRoom), at the end of the file, or with the status of a walk that did not go through,
// having copied nothing then.
struct CopiedRun {
  uint8_t* out;
  uint32_t capacity;
  uint16_t maxRecords;
  uint32_t used;
  uint16_t count;
  bool noRoom = false;
  const uint8_t* lastData = nullptr;
  uint32_t lastLength = 0;
  uint32_t lastPos = 0;

  static bool Take(void* context, uint32_t pos, const uint8_t* record, uint32_t length) {
    CopiedRun& run = *static_cast<CopiedRun*>(context);
    constexpr uint32_t kEntry = sizeof(BatchEntry);
    const uint32_t room = run.capacity - run.used;
    if (room <= kEntry || length > std::min<uint32_t>(room - kEntry, UINT16_MAX)) {
      run.noRoom = true;
      return false;
    }
    const BatchEntry entry{pos, length};
    uint8_t* at = run.out + run.used;
    std::memcpy(at, &entry, kEntry);
    if (length) std::memcpy(at + kEntry, record, length);
    run.used += kEntry + length;
    ++run.count;
    run.lastData = at + kEntry;
    run.lastLength = length;
    run.lastPos = pos;
    return run.maxRecords == 0 || run.count < run.maxRecords;
  }
};

int16_t CopyRun(Cursor& cur, const Request& r, Seek how, uint8_t* out, uint32_t capacity, uint16_t maxRecords,
                uint32_t& used, uint16_t& count, KeepLastSeen& last) {
  RecordFile& f = *cur.conn->file;
  CopiedRun run{out, capacity, maxRecords, used, count};
  const int16_t st = f.WalkInto(how, cur.pos, {&CopiedRun::Take, &run});
  if (st != kOk && st != kEndOfFile) return st;  // nothing of the walk counts
  if (run.count != count) {
    used = run.used;
    count = run.count;
    last.data = run.lastData;
    last.length = run.lastLength;
    last.pos = run.lastPos;
    cur.pos = run.lastPos;
    Stand(r, cur, -1, nullptr, Hit{run.lastPos, run.lastData, run.lastLength}, true);
  }
  return run.noRoom ? kNoRoom : st;
}

}  // namespace

// A batch read (BatchRead.h): single reads into `out`, each record behind its entry,
// until a limit, the end of the file or a read that does not go through.
int16_t ReadBatch(Engine& e, Client& client, const Request& batch, const uint32_t* from,
                  const BatchFilter* batchFilter, uint8_t* out, uint32_t capacity, uint16_t maxRecords,
                  uint32_t& used, uint16_t& count) {
  used = 0;
  count = 0;
  Cursor* cur = FindCursor(e, client, batch.posBlock);
  if (!cur) return kFileNotOpen;
  if (int16_t st = JoinExclusive(client, *cur->conn)) return st;
  Request r = batch;
  RecordFile::WalkFilter filter;
  if (batchFilter) {
    filter.accept = batchFilter->accept;
    filter.context = batchFilter->context;
    filter.most = kMostSkipped;
    r.filter = &filter;
  }
  const ScanEnd end{*cur->conn->file};
  if (from)
    if (int16_t st = StandAfter(*cur, r, *from)) return st;
  const StandingBack back{from ? cur : nullptr, count, filter};
  KeepLastSeen last{*cur};
  const uint16_t next = ContinuingRead(r.op);
  Request one = r;
  one.whole = true;
  uint16_t length = 0;
  one.dataLength = &length;
  const bool copyRun = (next == kStepNext || next == kStepPrevious) && !batchFilter && !LockBias(one, *cur);
  constexpr uint32_t kEntry = sizeof(BatchEntry);
  while (maxRecords == 0 || count < maxRecords) {
    if (count && copyRun) {
      one.op = next;
      const int16_t st =
          CopyRun(*cur, one, next == kStepNext ? Seek::kGreater : Seek::kLess, out, capacity, maxRecords, used, count, last);
      // A walk to be asked again goes the whole way (ReadRecord, below), which asks again.
      if (st != kLayoutChanged && st != kRecoverFirst && st != kReadAgain) return st == kEndOfFile ? st : kOk;
      if (maxRecords != 0 && count >= maxRecords) return kOk;
    }
    const uint32_t room = capacity - used;
    if (room <= kEntry) return count ? kOk : kDataBufferTooShort;
    one.data = out + used + kEntry;
    length = static_cast<uint16_t>(std::min<uint32_t>(room - kEntry, UINT16_MAX));
    const int16_t st = count ? ReadOn(e, *cur, one) : ReadRecord(e, *cur, one);
    if (st == kSkippedEnough) return kOk;
    if (st == kNoRoom) return count || filter.passedOver ? kOk : kDataBufferTooShort;
    if (st) return count == 0 || st == kEndOfFile ? st : kOk;
    const BatchEntry entry{cur->pos, length};
    std::memcpy(out + used, &entry, kEntry);
    last.data = out + used + kEntry;
    last.length = length;
    last.pos = cur->pos;
    used += kEntry + length;
    ++count;
    one.op = next;
    if (filter.untested) return kOk;  // past the filter's bound
  }
  return kOk;
}

}  // namespace btrieve
