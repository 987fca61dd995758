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
// so that a single Get Next, Get Position or Update goes on from there.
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
#pragma once

#include <cstdint>

namespace btrieve {

// The header of each record in the batch's buffer.
struct BatchEntry {
  uint32_t position;  // the record's position, as Get Position gives it
  uint32_t length;    // the record's bytes that follow
};
static_assert(sizeof(BatchEntry) == 8);

// `clientId`: the 16-byte client id of BTRCALLID, or null for the calling process's
// client (BTRCALL's).
using BatchReadFn = int16_t (*)(uint16_t operation, void* positionBlock, void* dataBuffer,
                                uint32_t* dataLength, void* keyBuffer, uint8_t keyLength,
                                int8_t keyNumber, void* clientId, uint16_t maxRecords,
                                uint16_t* recordCount);

inline constexpr const char* kBatchReadSymbol = "BtrBatchRead";

}  // namespace btrieve
