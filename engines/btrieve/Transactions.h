// A client's transactions and the write transaction of each file it changes. The
// protocol is argued at the top of Transactions.cpp.
#pragma once

#include <cstdint>

#include "engines/btrieve/EngineState.h"
#include "engines/btrieve/RecordFile.h"

namespace btrieve {

// Begin Transaction: `bias` is the lock bias its reads take by default, `concurrent`
// false for an exclusive transaction.
int16_t BeginTransaction(Client& client, uint16_t bias, bool concurrent);
int16_t CommitTransaction(Engine& e, Client& client);
int16_t AbortTransaction(Engine& e, Client& client);

// The first use of a file inside an exclusive transaction locks the whole file (85 when
// another client holds it or a record of it, or has a transaction that changed it open;
// kWaitForCommit while another client's single write of it is under way, unless the
// transaction already holds another file).
int16_t JoinExclusive(Client& client, Conn& conn);

// Closes a connection no cursor uses and no transaction holds (a transaction that changed
// its file, or an exclusive one that used it).
void CloseConnIfIdle(Client& client, Conn& conn);

// Opens (or joins) the write transaction of the cursor's file for one change.
int16_t EnterWrite(Engine& e, Cursor& cur);
// After the change answered `st`: a change outside the client's transaction commits (or
// is undone) on its own.
int16_t LeaveWrite(Cursor& cur, int16_t st);

// Runs one change of a file: inside the client's transaction, or as a transaction of
// its own.
template <typename Change>
int16_t Write(Engine& e, Cursor& cur, Change change) {
  if (int16_t st = EnterWrite(e, cur)) return st;
  return LeaveWrite(cur, change(*cur.conn->file));
}

}  // namespace btrieve
