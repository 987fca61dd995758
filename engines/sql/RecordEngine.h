// The record engine as the SQL engine reaches it: libwbtrv32.so loaded at run time like
// any client, every call through BTRCALLID with a client id of the SQL engine's own.
#pragma once

#include <cstdint>
#include <string>

#include "engines/btrieve/BtrApi.h"
#include "engines/btrieve/BatchRead.h"
#include "engines/btrieve/KeyLayout.h"

namespace sqlengine {

// Record operations the SQL engine issues, by their codes in the engine's interface.
enum RecordOp : uint16_t {
  kOpOpen = btrieve::ops::kOpen,
  kOpClose = btrieve::ops::kClose,
  kOpInsert = btrieve::ops::kInsert,
  kOpUpdate = btrieve::ops::kUpdate,
  kOpDelete = btrieve::ops::kDelete,
  kOpGetEqual = btrieve::ops::kGetEqual,
  kOpGetNext = btrieve::ops::kGetNext,
  kOpGetGreater = btrieve::ops::kGetGreater,
  kOpGetGreaterOrEqual = btrieve::ops::kGetGreaterOrEqual,
  kOpStat = btrieve::ops::kStat,
  kOpBeginTransaction = btrieve::ops::kBeginTransaction,
  kOpEndTransaction = btrieve::ops::kEndTransaction,
  kOpAbortTransaction = btrieve::ops::kAbortTransaction,
  kOpGetPosition = btrieve::ops::kGetPosition,
  kOpGetDirect = btrieve::ops::kGetDirect,
  kOpStepNext = btrieve::ops::kStepNext,
  kOpReset = btrieve::ops::kReset,
  kOpStepFirst = btrieve::ops::kStepFirst,
};
constexpr uint16_t kSingleNoWaitLock = btrieve::bias::kSingleNoWait;
constexpr size_t kClientIdSize = 16;

struct PositionBlock {
  uint8_t bytes[btrieve::kPositionBlockSize] = {};
};

class RecordEngine {
 public:
  // Loads the engine once; false when it cannot be found. `batchRead` false reads one
  // record a call even from an engine that has the batch read; `keyLayout` false leaves
  // the key layout version untold even by an engine that tells it.
  bool Load(bool batchRead = true, bool keyLayout = true);
  bool loaded() const { return call_ != nullptr; }

  int16_t Call(uint16_t op, PositionBlock* pos, void* data, uint16_t* length,
               void* key = nullptr, uint8_t keyLength = 0, int8_t keyNumber = 0);

  // The engine's batch read (BatchRead.h), when the loaded engine has one; else reads go
  // one record a call.
  bool batches() const { return batch_ != nullptr; }
  int16_t Batch(uint16_t op, PositionBlock* pos, void* data, uint32_t* length, void* key, uint8_t keyLength,
                int8_t keyNumber, uint16_t maxRecords, uint16_t* count, const uint32_t* from = nullptr,
                const btrieve::BatchFilter* filter = nullptr);

  // Whether the loaded engine tells the key layout version (KeyLayout.h), and the version
  // of the file `pos` is open on: false when it cannot tell.
  bool tellsKeyLayout() const { return keyLayout_ != nullptr; }
  bool KeyLayout(PositionBlock* pos, int64_t& version);

  // Opens `path` (owner name may be empty).
  int16_t Open(PositionBlock& pos, const std::string& path, const std::string& owner);
  int16_t Close(PositionBlock& pos);
  // Ends the SQL engine's client: closes its files, aborts its transaction.
  void Reset();

 private:
  using CallFn = int16_t (*)(uint16_t, void*, void*, uint16_t*, void*, uint8_t, int8_t, void*);
  CallFn call_ = nullptr;
  btrieve::BatchReadFn batch_ = nullptr;
  uint8_t clientId_[kClientIdSize] = {};
  btrieve::KeyLayoutFn keyLayout_ = nullptr;
};

}  // namespace sqlengine
