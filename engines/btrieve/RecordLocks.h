// Record locks: what a read with a lock bias takes, what a transaction holds on the
// records it changed, and what a change must test first. The protocol is argued at the
// top of RecordLocks.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "engines/btrieve/EngineState.h"
#include "engines/btrieve/RecordFile.h"

namespace btrieve {

// Internal to a locked read: the record changed between finding it and locking it, so
// the read is asked again from the same currency.
constexpr int16_t kReadAgain = -1;

// Takes the lock `bias` asks for on the record a read found (in `hit`), through `cur`.
// A record newly locked is read again under the lock; when it went away or left the
// entry `image` of `key` it was found under, the answer is kReadAgain and no lock stays.
// The file's read is released whenever the answer is not kOk.
int16_t LockFound(Cursor& cur, int key, const std::string* image, uint16_t bias, Hit& hit);

// A read with the lock bias `bias` returns the record at `pos` through `cur`: a new
// single-record lock replaces the cursor's earlier one only now, so that a read that
// returns no record (none found, or none that fits) keeps the lock it had.
void LockReturned(Cursor& cur, uint16_t bias, uint32_t pos);

// Whether the connection holds the record's lock, for any of its cursors or reasons.
bool ConnHolds(const Conn& conn, uint32_t pos);

// Releases the cursor's single and/or multiple locks (only those on `*pos` when given).
void ReleaseCursorLocks(Conn& conn, const Cursor* cur, bool single, bool multiple,
                        const uint32_t* pos = nullptr);
// Releases every record lock of the connection, its transaction's included.
void ReleaseAllLocks(Conn& conn);

// Before a change of the record at `pos`: 84 when another client's lock refuses it.
// Inside a transaction the lock that keeps the changed record is taken here; `claimed`
// tells that it was, so that a change that fails lets it go again (DropClaim).
int16_t ClaimForChange(Cursor& cur, uint32_t pos, bool& claimed);
void DropClaim(Conn& conn, uint32_t pos);
// After a change inside a transaction: the record stays locked until it ends.
void HoldForTransaction(Cursor& cur, uint32_t pos);

}  // namespace btrieve
