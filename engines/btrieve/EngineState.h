// The engine's state between calls: clients, their connections to files, and the
// cursors (opens) through which they call.
//
// A client is the calling process (BTRCALL) or a 16-byte client id (BTRCALLID). Each
// client has one connection per file it opened (Conn), shared by its opens of that file;
// every open is a cursor whose handle lives in the caller's position block (a slot and a
// serial, so a stale or forged block names no cursor). A connection is the client's
// SQLite connection and lock file handle for the file: its record locks (RecordLocks.h)
// and its part in the client's transaction (Transactions.h) live here. The engine's
// mutex, taken by every call and by the reaper thread, guards all of it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engines/btrieve/RecordFile.h"

namespace btrieve {

constexpr size_t kClientIdSize = 16;

struct Client;
struct Conn;

// One open of a file by a client.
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
  // A step of a walk leaves the image unset (`imageFromSeen`): the image is the key's
  // image of `seen` at `pos`, derived only when a search needs it (SettleImage) or
  // before `seen` changes. A walk that goes on needs none.
  int key = -1;
  std::string image;
  bool imageFromSeen = false;
  // The record's bytes as this cursor last read or wrote them: an Update or Delete finds
  // out (80) when the record changed since, by another client or (under a lock too) by
  // the settling of a multi-file commit that died.
  // The buffer is reused, so a warm cursor does not allocate for it.
  bool hasSeen = false;
  std::string seen;
  uint64_t seenStamp = 0;  // the file's ViewStamp when `seen` was taken
  // The file's state when a read delivered `seen` (unknown for bytes the cursor wrote):
  // while the file is still in it, a Get Direct of the record is answered from `seen`,
  // and an Update or Delete takes `seen` as the record without reading it again.
  RecordFile::ReadState seenState;
};

// A single-record lock and the cursor that took it.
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
  // The layout version the cursors' key numbers and images belong to (see ForgetKeys).
  int64_t keysLayout = 0;
  bool inTransaction = false;  // the file's write transaction belongs to the client's
  bool fileLocked = false;     // an exclusive transaction holds the whole file
  // Record locks of this connection; the byte lock stays while any of them holds it.
  // One per cursor; two while a read holds a new one and has not returned its record.
  std::vector<SingleLock> single;
  std::unordered_map<uint32_t, Cursor*> multiple;
  std::unordered_set<uint32_t> transaction;       // records changed in the transaction
  bool busyWriter = false;                        // the transaction changed too many to count
  // The busy writer found no other client's record lock once it held its byte; none can
  // appear before its transaction ends (see the top of RecordLocks.cpp).
  bool othersLockNothing = false;
  // A locked read found the file free of other clients' whole-file holds while the
  // connection held a record lock, and it has held one ever since; see FileHoldsRuledOut.
  bool fileFreeSeen = false;
};

// A client: the calling process, or one client id of it.
struct Client {
  uint8_t id[kClientIdSize] = {};
  bool process = false;
  std::string directory;
  bool inTransaction = false;
  bool exclusiveTransaction = false;
  uint16_t transactionBias = 0;
  std::vector<std::unique_ptr<Conn>> conns;
};

// Everything the engine keeps; cursors by slot, a freed slot reused by the next open.
struct Engine {
  std::vector<std::unique_ptr<Client>> clients;  // never removed while the engine lives
  Client* lastClient = nullptr;                   // the client of the last call
  std::vector<std::unique_ptr<Cursor>> slots;
  std::vector<uint32_t> freeSlots;
  uint64_t nextSerial = 1;
};

}  // namespace btrieve
