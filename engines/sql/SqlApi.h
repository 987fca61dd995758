// The SQL engine's published interface: the entry points of "WSSQL32.DLL" and
// "WDBNM32.DLL" (here libwssql32.so and libwdbnm32.so), the statuses they return and the
// byte layouts they exchange. Callers bind the entry points at run time by these names;
// the declarations here give the argument shapes.
#pragma once

#include <cstddef>
#include <cstdint>

#define SQL_EXPORT extern "C" __attribute__((visibility("default")))

namespace sqlengine {

// Statuses. 0 and 9 are the usual success and end of rows; record-engine statuses
// (1-162, such as 5 duplicate key or 84 record locked) pass through unchanged.
constexpr int16_t kOk = 0;
constexpr int16_t kEndOfRows = 9;
constexpr int16_t kLoginSwitched = 51;    // only through the login test switch
constexpr int16_t kFewerRows = -109;      // some, but fewer rows than asked, were fetched
constexpr int16_t kNoEngine = 200;        // the record engine cannot be loaded
constexpr int16_t kBadCursor = 201;       // no such cursor id
constexpr int16_t kNotLoggedIn = 202;     // no database is logged in
constexpr int16_t kAlreadyLoggedIn = 203; // another database is logged in
constexpr int16_t kUnknownDatabase = 204; // no such database name or directory
constexpr int16_t kLoginRefused = 205;    // the names file refuses the user or password
constexpr int16_t kBadDictionary = 206;   // the dictionary files cannot be read
constexpr int16_t kBufferTooShort = 207;  // a buffer is missing or shorter than one row
constexpr int16_t kNoStatement = 208;     // the cursor has no compiled statement
constexpr int16_t kNotExecuted = 209;     // the cursor's statement has not been run
constexpr int16_t kReadOnlyResult = 210;  // the result is not one table's SELECT *
constexpr int16_t kNoSuchProcedure = 211; // EXEC names no stored procedure
constexpr int16_t kNoCurrentRow = 212;    // a write or lock needs a current row
constexpr int16_t kBadPosition = 213;     // a position the result does not hold
constexpr int16_t kNotSupported = 214;    // an entry point or option this engine does not offer
constexpr int16_t kTooManyCursors = 215;  // every cursor id is in use
constexpr int16_t kBadArgument = 216;     // a missing or malformed argument
constexpr int16_t kSyntaxError = 501;     // SQLite refused the statement text
constexpr int16_t kValueNotSet = 502;     // a variable has no value at execute
constexpr int16_t kBadValue = 503;        // a value does not fit its column or variable
constexpr int16_t kStatementFailed = 504; // running the statement failed
constexpr int16_t kNoSuchVariable = 505;  // XQLSubst names a variable the statement lacks
constexpr int16_t kNoSuchColumn = 804;    // a column number past the last column

// XQLVersion record: "XVER", the 16-bit record length 22 at offset 4, the 16-bit major
// version at offset 12 and the minor version at offset 14.
constexpr size_t kVersionRecordSize = 22;
constexpr size_t kVersionMajorOffset = 12;
constexpr size_t kVersionMinorOffset = 14;

// A fetched row: a 16-bit prefix (the row size), the columns one after the other at
// their described lengths, then 4 bytes: the record's position for a one-table SELECT *,
// else 0.
constexpr size_t kRowPrefixSize = 2;
constexpr size_t kRowSuffixSize = 4;

// A row position (xFetch option 5 writes it, option 256 reads it): a 16-bit length (4)
// and the 0-based row number in the result. Buffers for positions hold 100 bytes.
constexpr size_t kPositionSize = 100;
constexpr uint16_t kPositionLength = 4;

// _XQLFetch and xFetch options.
constexpr uint16_t kFetchCurrent = 0, kFetchFirst = 1, kFetchNext = 2, kFetchPrior = 3,
                   kFetchLast = 4, kFetchReadPosition = 5, kFetchGoTo = 256, kFetchLock = 1024;

// Stored procedures: PROC.DDF rows of 1061 bytes, the name blank- or zero-padded in the
// first 29 bytes, the statement text zero-terminated (or blank-padded) after it.
constexpr size_t kProcRowSize = 1061;
constexpr size_t kProcNameSize = 29;

// Database names: at most 19 characters, handed out in zero-filled 20-byte buffers.
constexpr size_t kDatabaseNameSize = 20;

}  // namespace sqlengine

// "WSSQL32.DLL": the entry points the dataset library calls.
//
// _XQLLogin takes "@NAME" (a database of the names file, see NamesFile.h) or a data
// directory and a dictionary directory ("\" or "/", trailing separator optional; an empty
// dictionary directory is the data directory). One login at a time; the environment
// variable MAROVELL_SQL_LOGIN_STATUS, when set to a non-zero status, is what every login
// returns (for tests of the caller's handling of 51 and 205).
//
// _XQLCompile takes SQLite's SQL, one statement, or one of "START TRANSACTION",
// "COMMIT WORK", "ROLLBACK WORK" (record-engine transactions of the SQL engine's client)
// or "EXEC name" (the text of stored procedure `name` in PROC.DDF). Variables are named
// parameters ("@QVAR0000", "@name").
//
// XQLSubst value texts (up to their #0): TRUE or FALSE (1 or 0); an integer; a number
// with "."; a date "YYYY-MM-DD", a time "HH:MM[:SS[.mmm]]", or both separated by a blank
// (a date with the time 00:00:00.000 is the date alone), compared as the columns give
// them; anything else is text. A variable without a value makes XQLExec fail (502).
//
// _XQLFetch option 1024 (and xFetch 256 + 1024) also locks the row's record, for a
// writable result (a one-table SELECT *); rows of other results stand for no record
// and are fetched without a lock. xInsert, xUpdate and xRemove take only the field
// list "*.*" with a count of 1; xInsert reads row count x row size bytes, each row's
// columns at their described offsets (the prefix word is not needed and may be the row
// size or the offset of a note column); the row written becomes current, and after
// xRemove the cursor stands between the rows around the removed one.
SQL_EXPORT int16_t _XQLCursor(uint16_t* cursorId);
SQL_EXPORT int16_t _XQLCompile(uint16_t cursorId, uint16_t* length, const char* text);
SQL_EXPORT int16_t _XQLFree(uint16_t cursorId);
SQL_EXPORT int16_t XQLExec(uint16_t cursorId);
SQL_EXPORT int16_t _XQLFetch(uint16_t cursorId, uint16_t option, uint16_t* bufferLength,
                             char* buffer, int32_t* rowCount, int16_t spare1, int16_t spare2);
SQL_EXPORT int16_t XQLDescribe(uint16_t cursorId, uint16_t column, uint16_t* type,
                               uint16_t* length, uint16_t* decimals, uint16_t* displayWidth,
                               uint16_t* nameLength, char* name);
SQL_EXPORT int16_t XQLSubst(uint16_t cursorId, uint16_t count, uint16_t nameLength,
                            const char* name, uint16_t valueLength, const char* value);
SQL_EXPORT int16_t XQLVersion(void* versionRecord);
SQL_EXPORT int16_t xFetch(uint16_t cursorId, uint16_t* bufferLength, uint16_t option,
                          int32_t* rowCount, int32_t* value, char* buffer);
SQL_EXPORT int16_t xInsert(uint16_t cursorId, uint16_t* fieldCount, const char* fieldList,
                           int32_t* rowCount, char* buffer);
SQL_EXPORT int16_t xUpdate(uint16_t cursorId, uint16_t* fieldCount, const char* fieldList,
                           int32_t* rowCount, char* buffer);
SQL_EXPORT int16_t xRemove(uint16_t cursorId, uint16_t* fieldCount, const char* fieldList,
                           int32_t* rowCount);
SQL_EXPORT int16_t xReset(uint16_t* value);
SQL_EXPORT int16_t _XQLLogin(const char* user, const char* password, const char* database,
                             const char* dictionaryPath, const char* server, int16_t flags);
SQL_EXPORT int16_t _XQLLogout(void);

// "WDBNM32.DLL".
SQL_EXPORT int16_t SQLGetCountDatabaseNames(uint16_t* count);
SQL_EXPORT int16_t SQLGetCountRemoteDatabaseNames(uint16_t* count);
SQL_EXPORT int16_t SQLGetDatabaseNames(uint16_t* bufferLength, char* buffer);
SQL_EXPORT int16_t SQLGetRemoteDatabaseNames(uint16_t* bufferLength, char* buffer);
SQL_EXPORT int16_t SQLUnloadDBNames(void);
