// The reads through a cursor as the engine's units share them: a call's request, decoded
// once, and the single reads the batch read (BatchRead.cpp) is made of. All of it runs
// under the engine's mutex (BtrEngine.cpp).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "engines/btrieve/BatchRead.h"
#include "engines/btrieve/EngineState.h"
#include "engines/btrieve/RecordFile.h"

namespace btrieve {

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
  // A read of a batch: a record that does not fit whole is not delivered (kNoRoom).
  bool whole = false;
  // A physical read of a filtered batch: the records the filter fails are skipped.
  RecordFile::WalkFilter* filter = nullptr;

  size_t capacity() const { return data && dataLength ? *dataLength : 0; }
  void SetLength(size_t n) const {
    if (dataLength) *dataLength = static_cast<uint16_t>(n);
  }
  std::string KeyText() const {
    return key ? std::string(reinterpret_cast<const char*>(key), ::strnlen(reinterpret_cast<const char*>(key), keyLength))
               : std::string();
  }
};

// Internal to a batch read: the record found does not fit whole in the room left, and
// nothing of it was delivered (no lock, no currency).
constexpr int16_t kNoRoom = -5;
// Internal to a filtered batch read: it skipped as many records as one call may.
constexpr int16_t kSkippedEnough = -6;
// The records a filtered batch skips at most in one call, so that a filter that keeps
// few does not hold the engine for long.
constexpr uint32_t kMostSkipped = 4096;

// The lock a read takes: its own bias, or else its transaction's.
inline uint16_t LockBias(const Request& r, const Cursor& cur) {
  return r.bias ? r.bias : cur.client->inTransaction ? cur.client->transactionBias : 0;
}

// The cursor's currency on a record a read delivered (`key` -1: read in physical order).
// Inlined: every read pays for it.
[[gnu::always_inline]] inline void Stand(const Request& r, Cursor& cur, int key, const std::string* image,
                                          const Hit& hit, bool walking) {
  RecordFile& f = *cur.conn->file;
  cur.hasPosition = cur.onRecord = true;
  cur.pos = hit.pos;
  // A batch's physical read keeps the bytes of its last record only, once it ends
  // (KeepLastSeen): a record read after it would replace them anyway.
  const bool later = r.whole && key < 0;
  if (later) {
    cur.seenState = f.LastReadState();
  } else if (hit.data != reinterpret_cast<const uint8_t*>(cur.seen.data())) {  // not the kept bytes
    cur.seen.assign(reinterpret_cast<const char*>(hit.data), hit.size);
    cur.seenState = f.LastReadState();
  }
  cur.hasSeen = !later;
  cur.seenStamp = f.ViewStamp();
  cur.imageFromSeen = !image && walking && key >= 0;
  if (image) {
    cur.key = key;
    cur.image = *image;
  } else if (cur.imageFromSeen || (key >= 0 && f.RecordImage(key, hit.data, hit.size, hit.pos, cur.image))) {
    cur.key = key;
  } else {
    cur.key = -1;
  }
}

// The cursor a call's position block names, or null.
Cursor* FindCursor(Engine& e, Client& client, const void* posBlock);
// 0 when the file has key `key`, after loading its key list again if need be.
int16_t CheckKeyNumber(RecordFile& f, int key);
// A read along a key or the physical order, asked again as a single read is.
int16_t ReadRecord(Engine& e, Cursor& cur, const Request& r);
// A batch's read after its first.
int16_t ReadOn(Engine& e, Cursor& cur, const Request& r);

// The batch read (BatchRead.h) through the cursor `batch` names: records into `out`,
// `used` bytes of it, `count` records.
int16_t ReadBatch(Engine& e, Client& client, const Request& batch, const uint32_t* from,
                  const BatchFilter* batchFilter, uint8_t* out, uint32_t capacity, uint16_t maxRecords,
                  uint32_t& used, uint16_t& count);

}  // namespace btrieve
