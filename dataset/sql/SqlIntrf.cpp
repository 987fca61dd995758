/*
 * Loads the SQL interface module and the database-name module on demand, binds their exports by
 * name into two pointer tables, and routes the sqlapi wrappers through those tables. LoadSqlEngine
 * and UnloadSqlEngine change the shared handles and tables under one mutex, while the wrappers
 * read the tables without it. Call turns an unbound entry into status 200 instead of a call.
 * CheckSqlEngineVersion loads the interface if needed, asks XQLVersion once per process and
 * records whether the major version matches. The enums name only the table slots the wrappers use,
 * and static_asserts tie each slot to its string in the name tables.
 */
#include "dataset/sql/SqlIntrf.h"

#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "classlib/Dialogs.h"

// The position of each name is its slot in SqlEntries, and binding stops at the first missing
// export, so a name the module lacks early in this list also leaves every later slot null,
// including slots that have wrappers.
constexpr const char* const SqlEntryNames[kSqlEntryCount] = {
    "_xGetSessionID", "_xPutSessionID", "_XQLCallback", "_xShareSessionID", "_XQLCursor",
    "_XQLCompile",    "XQLDescribe",    "XQLExec",      "_XQLFetch",        "XQLFormat",
    "_XQLFree",       "_XQLLogin",      "_XQLLogout",   "XQLSPUtility",     "XQLStatus",
    "_XQLStop",       "XQLSubst",       "XQLVersion",   "XQLConvert",       "XQLValidate",
    "XQLMask",        "xCompute",       "xDescribe",    "xMovefld",         "xFetch",
    "xField",         "xFree",          "xInsert",      "xJoin",            "xLogin",
    "xLogout",        "xNew",           "xOrder",       "xRemall",          "xRemove",
    "xReset",         "xRestrict",      "xStop",        "xTrans",           "xStore",
    "xRecall",        "xUpdate",        "xUpdall",      "xDD",              "xDDAttr",
    "xDDModify",      "xDDCreate",      "xDDDrop",      "xDDField",         "xDDFile",
    "xDDIndex",       "xDDPath",        "xDDView",      "xAccess",          "xPassword",
    "xSecurity",      "xUser",          "xChar",        "xVersion",         "xStatus",
    "xConvert",       "xValidate",      "xMask",
};

constexpr const char* const DbNamesEntryNames[kDbNamesEntryCount] = {
    "SQLGetCountDatabaseNames", "SQLGetCountRemoteDatabaseNames", "SQLGetDatabaseNames",
    "SQLGetRemoteDatabaseNames", "SQLUnloadDBNames",
};

// Both handles start at the not-loaded value, so the first LoadSqlEngine call does the actual
// loading.
platform::ModuleHandle SqlEngineModule = 32;
platform::ModuleHandle DbNamesModule = 32;
void* SqlEntries[kSqlEntryCount] = {};
void* DbNamesEntries[kDbNamesEntryCount] = {};
// Set when the name module cannot be loaded, and by the session once the engine proves unusable;
// once true, LoadSqlEngine no longer tries the name module, and nothing in this file sets it back.
bool DbNamesUnavailable = false;
// SqlVersionChecked makes the version check run once; SqlEngineAvailable keeps its answer, and
// UnloadSqlEngine resets neither.
bool SqlVersionChecked = false;
bool SqlEngineAvailable = false;

namespace {

// Positions of the entries the library calls, in the tables above.
enum SqlEntry : int {
  // Each value must equal the index of its export in SqlEntryNames; the static_assert below
  // compares them at compile time, so reordering the names without updating these values fails the
  // build instead of calling the wrong export.
  eXQLCursor = 4, eXQLCompile = 5, eXQLDescribe = 6, eXQLExec = 7, eXQLFetch = 8,
  eXQLFree = 10, eXQLLogin = 11, eXQLLogout = 12, eXQLSubst = 16, eXQLVersion = 17,
  exFetch = 24, exInsert = 27, exRemove = 34, exReset = 35, exUpdate = 41,
};
enum DbNamesEntry : int {
  eCountLocal = 0, eCountRemote = 1, eNextLocal = 2, eNextRemote = 3,
};

// constexpr so the static_asserts can run the comparison at compile time.
constexpr bool Named(const char* const* names, int index, std::string_view name) {
  return std::string_view(names[index]) == name;
}
static_assert(Named(SqlEntryNames, eXQLCursor, "_XQLCursor") &&
              Named(SqlEntryNames, eXQLCompile, "_XQLCompile") &&
              Named(SqlEntryNames, eXQLDescribe, "XQLDescribe") &&
              Named(SqlEntryNames, eXQLExec, "XQLExec") &&
              Named(SqlEntryNames, eXQLFetch, "_XQLFetch") &&
              Named(SqlEntryNames, eXQLFree, "_XQLFree") &&
              Named(SqlEntryNames, eXQLLogin, "_XQLLogin") &&
              Named(SqlEntryNames, eXQLLogout, "_XQLLogout") &&
              Named(SqlEntryNames, eXQLSubst, "XQLSubst") &&
              Named(SqlEntryNames, eXQLVersion, "XQLVersion") &&
              Named(SqlEntryNames, exFetch, "xFetch") && Named(SqlEntryNames, exInsert, "xInsert") &&
              Named(SqlEntryNames, exRemove, "xRemove") && Named(SqlEntryNames, exReset, "xReset") &&
              Named(SqlEntryNames, exUpdate, "xUpdate"));
static_assert(Named(DbNamesEntryNames, eCountLocal, "SQLGetCountDatabaseNames") &&
              Named(DbNamesEntryNames, eCountRemote, "SQLGetCountRemoteDatabaseNames") &&
              Named(DbNamesEntryNames, eNextLocal, "SQLGetDatabaseNames") &&
              Named(DbNamesEntryNames, eNextRemote, "SQLGetRemoteDatabaseNames"));

// Loading and releasing may be asked for from several threads; the entries are only ever
// seen complete or cleared.
std::mutex& LoadLock() {
  // A function-local static is constructed on first use, so the lock exists whatever the
  // initialisation order of globals in other files.
  static std::mutex lock;
  return lock;
}

// Binds the names in order. The first one that is missing is reported, and no name after it
// is looked up: its entry and every later one stay unbound, and a call through them is
// refused. The module stays loaded, so the report comes once per load.
bool BindInOrder(platform::ModuleHandle module, const char* dllName, const char* const* names,
                 void** entries, int count) {
  for (int i = 0; i < count; ++i) {
    // GetProcAddress returns null for an export the module does not have, which is what ends the
    // loop.
    entries[i] = platform::GetProcAddress(module, names[i]);
    if (entries[i]) continue;
    // The dialog is modal and is shown while LoadSqlEngine still holds the load lock, so every
    // other load or unload waits until the user closes it.
    MessageDlg(std::string("Error Loading Dynamic Function ") + names[i] + " from " + dllName,
               mtError, mbOK);
    return false;
  }
  return true;
}

// Loads one module and binds what it has; its handle, or 32 when it is missing. complete
// tells whether every name was found.
platform::ModuleHandle LoadModule(const char* dllName, const char* const* names, void** entries,
                                  int count, bool& complete) {
  complete = false;
  const platform::ModuleHandle module = platform::LoadLibrary(dllName);
  // Any handle at or below 32 counts as a failure; no entry is touched then, complete stays false,
  // and the caller sees the module as not loaded.
  if (module <= 32) return 32;
  // A partial bind still returns the real handle, so the module counts as loaded even though some
  // entries are null.
  complete = BindInOrder(module, dllName, names, entries, count);
  return module;
}

void ReleaseModule(platform::ModuleHandle& module, void** entries, int count) {
  // The entries are cleared before the module is freed, so afterwards neither table holds a
  // pointer into released code; a handle of 32 only clears the table.
  std::memset(entries, 0, sizeof(void*) * count);
  if (module > 32) platform::FreeLibrary(module);
  module = 32;
}

// The entry at `index`, as a function of the signature F (nullptr when not bound).
template <class F>
F Sql(int index) {
  // F must match the export's real signature: nothing checks it, and the cast only reinterprets
  // the stored address.
  return reinterpret_cast<F>(SqlEntries[index]);
}
template <class F>
F Names(int index) {
  return reinterpret_cast<F>(DbNamesEntries[index]);
}

// Calls the entry, or answers kSqlEngineNotLoaded when it is not bound.
template <class F, class... Args>
int16_t Call(F entry, Args... args) {
  // A missing module and a missing export give the same status, so a caller cannot tell the two
  // apart from the result.
  return entry ? entry(args...) : kSqlEngineNotLoaded;
}

}  // namespace

bool IsSqlEngineLoaded() { return SqlEngineModule > 32; }
bool IsDbNamesLoaded() { return DbNamesModule > 32; }

int16_t LoadSqlEngine() {
  std::lock_guard<std::mutex> guard(LoadLock());
  // An already loaded module is not bound again, so a partially bound interface stays partial
  // until UnloadSqlEngine, and the missing-export dialog appears once per load.
  if (IsSqlEngineLoaded()) return 0;
  bool complete = false;
  SqlEngineModule = LoadModule(kSqlEngineDll, SqlEntryNames, SqlEntries, kSqlEntryCount, complete);
  if (!IsSqlEngineLoaded()) return kSqlEngineNotLoaded;
  // The name module is tried only after every interface export was found, only while it is not
  // marked unavailable, and only if it is not already loaded; for example, a complete interface
  // with WDBNM32.DLL absent marks the service unavailable and the call still returns 0.
  if (complete && !DbNamesUnavailable && !IsDbNamesLoaded()) {
    DbNamesModule = LoadModule(kDbNamesDll, DbNamesEntryNames, DbNamesEntries,
                               kDbNamesEntryCount, complete);
    // Only a module that cannot be loaded at all marks the service unavailable; one that lacks
    // some exports stays loaded and its unbound entries answer 200.
    if (!IsDbNamesLoaded()) DbNamesUnavailable = true;
  }
  return 0;
}

int16_t UnloadSqlEngine() {
  std::lock_guard<std::mutex> guard(LoadLock());
  // The name module is released before the interface; both happen under the load lock, so a
  // concurrent LoadSqlEngine sees either both loaded or both gone.
  ReleaseModule(DbNamesModule, DbNamesEntries, kDbNamesEntryCount);
  ReleaseModule(SqlEngineModule, SqlEntries, kSqlEntryCount);
  return 0;
}

bool CheckSqlEngineVersion() {
  // The first call fixes the answer for the process: a false result is returned later without
  // retrying, and a true one without checking that the module is still loaded.
  if (SqlEngineAvailable || SqlVersionChecked) return SqlEngineAvailable;
  SqlVersionChecked = true;
  // The load's status is not needed here: whether the handle is now above 32 decides.
  if (!IsSqlEngineLoaded()) LoadSqlEngine();
  if (!IsSqlEngineLoaded()) return false;
  // The 22-byte version record starts with the tag "XVER" in bytes 0 to 3 and its own size, 22, as
  // a native 16-bit value in bytes 4 and 5; the engine fills the rest, and the major version is
  // read at offset 12.
  uint8_t record[22] = {};
  std::memcpy(record, "XVER", 4);
  const uint16_t size = sizeof record;
  std::memcpy(record + 4, &size, 2);
  // XQLVersion goes through its wrapper, so an unbound XQLVersion answers 200 and the engine
  // counts as unavailable.
  if (sqlapi::XQLVersion(record) == 0) {
    uint16_t major = 0;
    std::memcpy(&major, record + 12, 2);
    // Only an exact match counts: a major version of 4 makes the engine available, while 3 or 5
    // leaves it unavailable for the rest of the process.
    if (major == kSqlEngineMajorVersion) {
      SqlEngineAvailable = true;
      uint16_t zero = 0;
      // Runs once per process, and only for an engine of the matching version.
      sqlapi::xReset(&zero);
    }
  }
  return SqlEngineAvailable;
}

namespace sqlapi {

int16_t XQLCursor(uint16_t* cursorId) {
  return Call(Sql<int16_t (*)(uint16_t*)>(eXQLCursor), cursorId);
}

int16_t XQLCompile(uint16_t cursorId, uint16_t* length, const char* text) {
  return Call(Sql<int16_t (*)(uint16_t, uint16_t*, const char*)>(eXQLCompile), cursorId, length,
              text);
}

int16_t XQLFree(uint16_t cursorId) {
  return Call(Sql<int16_t (*)(uint16_t)>(eXQLFree), cursorId);
}

int16_t XQLExec(uint16_t cursorId) {
  return Call(Sql<int16_t (*)(uint16_t)>(eXQLExec), cursorId);
}

int16_t XQLFetch(uint16_t cursorId, uint16_t option, uint16_t* bufferLength, void* buffer,
                 int32_t* rowCount) {
  using F = int16_t (*)(uint16_t, uint16_t, uint16_t*, void*, int32_t*, int16_t, int16_t);
  // The export takes two more 16-bit arguments than this wrapper offers; they are always passed as
  // 0.
  return Call(Sql<F>(eXQLFetch), cursorId, option, bufferLength, buffer, rowCount,
              int16_t{0}, int16_t{0});
}

int16_t XQLDescribe(uint16_t cursorId, uint16_t column, uint16_t* type, uint16_t* length,
                    uint16_t* decimals, uint16_t* displayWidth, uint16_t* nameLength,
                    char* name) {
  using F = int16_t (*)(uint16_t, uint16_t, uint16_t*, uint16_t*, uint16_t*, uint16_t*,
                        uint16_t*, char*);
  return Call(Sql<F>(eXQLDescribe), cursorId, column, type, length, decimals, displayWidth,
              nameLength, name);
}

int16_t XQLSubst(uint16_t cursorId, uint16_t count, uint16_t nameLength, const char* name,
                 uint16_t valueLength, const char* value) {
  using F = int16_t (*)(uint16_t, uint16_t, uint16_t, const char*, uint16_t, const char*);
  return Call(Sql<F>(eXQLSubst), cursorId, count, nameLength, name, valueLength, value);
}

int16_t XQLVersion(void* versionRecord) {
  return Call(Sql<int16_t (*)(void*)>(eXQLVersion), versionRecord);
}

int16_t XQLLogin(const char* user, const char* password, const char* database,
                 const char* dictionaryPath, const char* server, int16_t flags) {
  using F = int16_t (*)(const char*, const char*, const char*, const char*, const char*, int16_t);
  return Call(Sql<F>(eXQLLogin), user, password, database, dictionaryPath, server, flags);
}

int16_t XQLLogout() { return Call(Sql<int16_t (*)()>(eXQLLogout)); }

int16_t xFetch(uint16_t cursorId, uint16_t* bufferLength, uint16_t option, int32_t* rowCount,
               int32_t* value, void* buffer) {
  using F = int16_t (*)(uint16_t, uint16_t*, uint16_t, int32_t*, int32_t*, void*);
  return Call(Sql<F>(exFetch), cursorId, bufferLength, option, rowCount, value, buffer);
}

int16_t xInsert(uint16_t cursorId, uint16_t* fieldCount, const char* fieldList,
                int32_t* rowCount, void* buffer) {
  using F = int16_t (*)(uint16_t, uint16_t*, const char*, int32_t*, void*);
  return Call(Sql<F>(exInsert), cursorId, fieldCount, fieldList, rowCount, buffer);
}

int16_t xUpdate(uint16_t cursorId, uint16_t* fieldCount, const char* fieldList,
                int32_t* rowCount, void* buffer) {
  using F = int16_t (*)(uint16_t, uint16_t*, const char*, int32_t*, void*);
  return Call(Sql<F>(exUpdate), cursorId, fieldCount, fieldList, rowCount, buffer);
}

int16_t xRemove(uint16_t cursorId, uint16_t* fieldCount, const char* fieldList,
                int32_t* rowCount) {
  using F = int16_t (*)(uint16_t, uint16_t*, const char*, int32_t*);
  return Call(Sql<F>(exRemove), cursorId, fieldCount, fieldList, rowCount);
}

int16_t xReset(uint16_t* value) { return Call(Sql<int16_t (*)(uint16_t*)>(exReset), value); }

int16_t SQLGetCountDatabaseNames(uint16_t* count) {
  // These four go through DbNamesEntries, so they answer 200 whenever the name module is not
  // loaded, even while the SQL interface is.
  return Call(Names<int16_t (*)(uint16_t*)>(eCountLocal), count);
}

int16_t SQLGetCountRemoteDatabaseNames(uint16_t* count) {
  return Call(Names<int16_t (*)(uint16_t*)>(eCountRemote), count);
}

int16_t SQLGetDatabaseNames(uint16_t* bufferLength, char* buffer) {
  return Call(Names<int16_t (*)(uint16_t*, char*)>(eNextLocal), bufferLength, buffer);
}

int16_t SQLGetRemoteDatabaseNames(uint16_t* bufferLength, char* buffer) {
  return Call(Names<int16_t (*)(uint16_t*, char*)>(eNextRemote), bufferLength, buffer);
}

}  // namespace sqlapi
