// The batch read: many records in one call, for readers of this module (the SQL engine's
// scans) that would otherwise pay one engine call per record. It is no operation of
// BTRCALL/BTRCALLID: the library exports it under its own name (kBatchReadSymbol), and a
// caller that loads the engine at run time looks it up with dlsym and goes on with single
// reads when it is missing.
//
// Contract. A batch is the sequence of single reads a caller would make: the first with
// `operation` (a read of BTRCALL, lock bias included: Get Equal, Get Greater, Get Greater
// or Equal, Get Less, Get Less or Equal, Get First, Get Last, Get Next, Get Previous on key
// `keyNumber`, or Step First, Step Last, Step Next, Step Previous), each later one with
// Get Next / Step Next, or Get Previous / Step Previous, in the direction the first one
// walks (Less, Less or Equal, Last, Previous and Step Last walk backwards). Every one of
// them behaves as that single read would on the same client and position block: the same
// lock taken (a single-record bias leaves only the last record returned locked, a
// multiple-record bias locks every one), the same records seen (a transaction's own
// uncommitted changes; other clients' commits as a single read sees them), and the
// position block left on the last record returned, with the key buffer holding its key,
// so that a single Get Next, Get Position or Update goes on from there. Each call reads
// the file as it stands when the call begins: no scan of an earlier call goes on into it.
//
// Records land in `dataBuffer` (capacity `*dataLength` bytes) one after another, each as
// a BatchEntry (native byte order, no alignment: copy it out) followed by its bytes;
// `*dataLength` becomes the bytes used and `*recordCount` the records returned. The batch
// stops before a record when `maxRecords` were returned (0: no limit but the buffer) or
// the record does not fit whole in the room left (status 0 either way), at the end of
// the file (status 9, the records before it returned), and before any record a single
// read would refuse or make wait (status 0 with the records before it: the next call
// meets the refusal, or waits, as a single read would). With no record returned, the
// status is that of the first read, and nothing changed (no lock, no position); a first
// record that does not fit whole answers 22 (22 is never a partial record here).
// Key-only reads and every other operation answer 1.
//
// Going on from an earlier record. With `from` given, `operation` is Get Next or Get
// Previous on key `keyNumber` with that key's value in `keyBuffer`, or Step Next or Step
// Previous, and the first read goes on from where a block stood after it read the record
// at position `*from` holding that key value: along the key from that value's entry (on a
// key with duplicates, from that record's place among them), physically from that
// position. The record need not hold that value any longer, nor be there at all: the
// reads go on as they would from a block that stood on it when it did (the way a single
// read goes on after its record was changed or deleted through another block). Should no
// record be returned, the block keeps its own position, as above. Any other operation
// with `from` answers 1; a key buffer too short for the key answers 21.
//
// A filter (optional; physical reads only, Step First, Last, Next and Previous: with a key
// read it answers 1) tests each record the batch reads before it is returned. A record it
// fails is skipped: not returned, but passed over as a single read would pass it (the
// position moves onto it; no lock, no key). A read that locks (its bias, or its
// transaction's) ignores the filter and returns every record, so that a filter never
// changes what is locked. With a filter the position block is left on the last record
// returned or skipped, at the end of the file too (status 9), and with `from` too, even
// when none was returned; a call also stops, with status 0 and perhaps no record, after
// skipping a bounded number of records, so that no call holds the engine long: the caller
// goes on with Step Next or Step Previous. The filter runs under the engine's lock and
// must not call the engine.
#pragma once

#include <time.h>

#include <cstdint>

namespace btrieve {

// How old a state of its file any read may show: a scan runs in the state it began in
// for this long at most, and a caller that keeps a batch's records to hand out later
// hands them out for this long at most after it asked for the batch (ScanFresh), and
// then reads again: what it hands out is never older than a single read's.
constexpr int64_t kScanFreshMs = 50;

// The scan clock, by which both the engine and its callers age what they read: the
// milliseconds of the system's coarse monotonic clock, a few nanoseconds a reading (read
// once a call, never once a record). A reading lags the time by up to the clock's step.
inline uint32_t ScanClockNow() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<uint32_t>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

// How long a state stays fresh by the clock's readings: kScanFreshMs less the most a
// reading may lag the time (the clock's step, and the millisecond a reading drops).
inline const uint32_t kScanFreshReadMs = [] {
  struct timespec step{};
  ::clock_getres(CLOCK_MONOTONIC_COARSE, &step);
  const int64_t lag = step.tv_sec * 1000 + (step.tv_nsec + 999999) / 1000000 + 1;
  return static_cast<uint32_t>(lag < kScanFreshMs ? kScanFreshMs - lag : 0);
}();

// Whether a state of the file taken after the reading `since` is still fresh at the
// reading `now`.
inline bool ScanFresh(uint32_t since, uint32_t now) { return now - since < kScanFreshReadMs; }

// The header of each record in the batch's buffer.
struct BatchEntry {
  uint32_t position;  // the record's position, as Get Position gives it
  uint32_t length;    // the record's bytes that follow
};
static_assert(sizeof(BatchEntry) == 8);

// The test of a filter: true keeps the record (`length` bytes at `record`, valid only
// during the call).
struct BatchFilter {
  bool (*accept)(void* context, const uint8_t* record, uint32_t length);
  void* context;
};

// `clientId`: the 16-byte client id of BTRCALLID, or null for the calling process's
// client (BTRCALL's). `from`: null, or the record to go on from (see above). `filter`:
// null, or the filter above.
using BatchReadFn = int16_t (*)(uint16_t operation, void* positionBlock, void* dataBuffer,
                                uint32_t* dataLength, void* keyBuffer, uint8_t keyLength,
                                int8_t keyNumber, void* clientId, uint16_t maxRecords,
                                uint16_t* recordCount, const uint32_t* from, const BatchFilter* filter);

inline constexpr const char* kBatchReadSymbol = "BtrBatchRead";

}  // namespace btrieve
