// The SQL interface ("WSSQL32.DLL"): one process-wide state behind one mutex, since no
// call names a session. It holds at most one login, the cursors by id, and the record
// engine with the SQL engine's own client id.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <exception>
#include <vector>

#include "engines/sql/NamesFile.h"
#include "engines/sql/RecordEngine.h"
#include "engines/sql/Session.h"
#include "engines/sql/SqlApi.h"
#include "engines/sql/SqlCursor.h"
#include "engines/sql/TextUtil.h"
#include "platform/Threads.h"

#ifndef SQL_ENGINE_MAJOR_VERSION
// The major version XQLVersion writes into the caller's record; a build may define its own before
// this point.
#define SQL_ENGINE_MAJOR_VERSION 4
#endif

namespace sqlengine {
namespace {

// A build that reads one record a call tests the path taken over an engine without the
// batch read.
#ifdef SQL_ENGINE_SINGLE_READS
constexpr bool kBatchRead = false;
#else
constexpr bool kBatchRead = true;
#endif
// A build that leaves the key layout version untold tests the path taken over an engine
// that does not tell it.
#ifdef SQL_ENGINE_WITHOUT_KEY_LAYOUT
constexpr bool kKeyLayout = false;
#else
constexpr bool kKeyLayout = true;
#endif

constexpr uint16_t kMinorVersion = 0;
// Ids run from 0 to 1023: once every slot below this count is taken, _XQLCursor refuses, so the
// cursor vector never grows past it.
constexpr size_t kMaxCursors = 1024;
constexpr const char* kVersionSignature = "XVER";
// Test switch: a non-zero status here is what every login returns.
constexpr const char* kLoginStatusVariable = "MAROVELL_SQL_LOGIN_STATUS";

// Each cursor keeps a reference to the session, so the cursors must be cleared before the session
// is reset, as _XQLLogout does.
struct State {
  platform::WordMutex mutex;
  RecordEngine engine;
  std::unique_ptr<Session> session;
  std::vector<std::unique_ptr<SqlCursor>> cursors;  // by id; empty slots are free
};

// A function-local static is initialised once even when the first calls arrive together, so every
// thread gets the same State.
State& TheState() {
  static State* state = new State;  // never destroyed: callers may run at process exit
  return *state;
}

// Runs `call` under the engine's mutex; an exception (running out of memory, a text
// too long for the library) is a status, never a crash of the caller.
template <typename Call>
int16_t Guarded(Call call) {
  State& s = TheState();
  std::lock_guard<platform::WordMutex> lock(s.mutex);
  // While logged in, the session reads its clock at the start of every call, even one that then
  // fails on its arguments.
  if (s.session) s.session->ReadClock();
  try {
    return call(s);
  } catch (const std::exception&) {
    return kStatementFailed;
  }
}

// An id past the vector or on a freed slot gives null, which WithCursor turns into kBadCursor.
SqlCursor* FindCursor(State& s, uint16_t id) {
  return id < s.cursors.size() ? s.cursors[id].get() : nullptr;
}

template <typename Call>
int16_t WithCursor(uint16_t id, Call call) {
  return Guarded([&](State& s) -> int16_t {
    SqlCursor* cursor = FindCursor(s, id);
    return cursor ? call(*cursor) : kBadCursor;
  });
}

// Backslashes become slashes and one trailing slash is ensured; "C:\data" becomes "C:/data/",
// while an empty path stays empty.
std::string Directory(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

// A database not starting with "@" is the data directory itself, and the dictionary sits there too
// unless one is given. An "@" name is looked up in the names file, without regard to case, and the
// first matching entry decides; "@Sales" matches an entry named "sales".
int16_t ResolveDatabase(const std::string& database, const std::string& dictionary, const std::string& user,
                        const std::string& password, std::string& dataDir, std::string& dictionaryDir) {
  if (database.empty()) return kUnknownDatabase;
  if (database[0] != '@') {
    dataDir = Directory(database);
    dictionaryDir = Directory(dictionary.empty() ? database : dictionary);
    return kOk;
  }
  const std::string wanted = Lower(database.substr(1));
  for (const DatabaseEntry& e : ReadNamesFile(NamesFilePath())) {
    if (Lower(e.name) != wanted) continue;
    // An entry with a user admits only that user (any case) with the exact password; an entry
    // without a user admits anyone.
    if (!e.user.empty() && (Lower(e.user) != Lower(user) || e.password != password)) return kLoginRefused;
    dataDir = Directory(e.dataDirectory);
    dictionaryDir = Directory(e.dictionaryDirectory);
    return kOk;
  }
  return kUnknownDatabase;
}

int16_t Login(State& s, const std::string& user, const std::string& password, const std::string& database,
              const std::string& dictionary) {
  // A set, non-zero number ends every login with that status, before even the already-logged-in
  // check; "0" or non-numeric text lets the login go on.
  if (const char* forced = std::getenv(kLoginStatusVariable))
    if (const int status = std::atoi(forced)) return static_cast<int16_t>(status);
  if (s.session) return kAlreadyLoggedIn;
  std::string dataDir, dictionaryDir;
  if (int16_t st = ResolveDatabase(database, dictionary, user, password, dataDir, dictionaryDir)) return st;
  // The engine is loaded only once the database has resolved.
  if (!s.engine.Load(kBatchRead, kKeyLayout)) return kNoEngine;
  auto session = std::make_unique<Session>(s.engine);
  if (int16_t st = session->Open(dataDir, dictionaryDir)) {
    session.reset();
    // A failed Open leaves no session and resets the engine, as a logout does, so a later login
    // starts over.
    s.engine.Reset();
    return st;
  }
  s.session = std::move(session);
  return kOk;
}

// A null string from the caller counts as empty, so a null database gives kUnknownDatabase.
std::string Text(const char* text) { return text ? text : ""; }

// At most `size` bytes of `text`, up to its first #0.
std::string_view Bounded(const char* text, size_t size) {
  // At most `size` bytes are read, so a text with no terminating zero is cut at `size`;
  // ("abc\0de", 6) gives "abc".
  return text ? std::string_view(text, ::strnlen(text, size)) : std::string_view();
}

// Writes accept only the field list "*.*" with a count of exactly one. A null count or list, or
// any other list, gets kNotSupported from the callers.
bool StarDotStar(const uint16_t* count, const char* fields) {
  return count && *count == 1 && fields && std::strcmp(fields, "*.*") == 0;
}

}  // namespace
}  // namespace sqlengine

using namespace sqlengine;

int16_t _XQLLogin(const char* user, const char* password, const char* database, const char* dictionaryPath,
                  const char*, int16_t) {
  return Guarded([&](State& s) {
    return Login(s, Text(user), Text(password), Text(database), Text(dictionaryPath));
  });
}

int16_t _XQLLogout(void) {
  return Guarded([](State& s) -> int16_t {
    if (!s.session) return kNotLoggedIn;
    // The cursors go first because each holds a reference to the session that is reset next.
    s.cursors.clear();
    s.session.reset();
    s.engine.Reset();  // an open transaction ends undone, the files close
    return kOk;
  });
}

int16_t _XQLCursor(uint16_t* cursorId) {
  return Guarded([&](State& s) -> int16_t {
    if (!cursorId) return kBadArgument;
    if (!s.session) return kNotLoggedIn;
    size_t id = 0;
    while (id < s.cursors.size() && s.cursors[id]) ++id;
    if (id >= kMaxCursors) return kTooManyCursors;
    // Here id equals the size, so the vector grows by exactly one slot.
    if (id == s.cursors.size()) s.cursors.emplace_back();
    s.cursors[id] = std::make_unique<SqlCursor>(*s.session);
    *cursorId = static_cast<uint16_t>(id);
    return kOk;
  });
}

int16_t _XQLFree(uint16_t cursorId) {
  return Guarded([&](State& s) -> int16_t {
    if (!FindCursor(s, cursorId)) return kBadCursor;
    s.cursors[cursorId].reset();
    return kOk;
  });
}

int16_t _XQLCompile(uint16_t cursorId, uint16_t* length, const char* text) {
  return WithCursor(cursorId, [&](SqlCursor& c) -> int16_t {
    if (!length || !text) return kBadArgument;
    // *length bounds the text, a zero byte before it ends the text early, and *length itself is
    // left unchanged.
    return c.Compile(std::string(Bounded(text, *length)));
  });
}

int16_t XQLExec(uint16_t cursorId) {
  return WithCursor(cursorId, [](SqlCursor& c) { return c.Exec(); });
}

// The last two arguments are ignored.
int16_t _XQLFetch(uint16_t cursorId, uint16_t option, uint16_t* bufferLength, char* buffer, int32_t* rowCount,
                  int16_t, int16_t) {
  return WithCursor(cursorId, [&](SqlCursor& c) { return c.Fetch(option, bufferLength, buffer, rowCount); });
}

int16_t XQLDescribe(uint16_t cursorId, uint16_t column, uint16_t* type, uint16_t* length, uint16_t* decimals,
                    uint16_t* displayWidth, uint16_t* nameLength, char* name) {
  return WithCursor(cursorId, [&](SqlCursor& c) -> int16_t {
    FieldShape shape;
    std::string text;
    if (int16_t st = c.Describe(column, shape, text)) return st;
    if (type) *type = shape.type;
    if (length) *length = shape.length;
    if (decimals) *decimals = shape.decimals;
    // The display width reported is the field's length.
    if (displayWidth) *displayWidth = shape.length;
    if (nameLength && name && *nameLength > 0) {
      // The name is cut to *nameLength - 1 bytes and zero-terminated, and *nameLength returns the
      // bytes copied. A 10-byte name into a buffer of 4 gives 3 bytes plus the zero, with
      // *nameLength = 3. A zero length or a null name reports 0 and writes nothing.
      const size_t n = std::min<size_t>(text.size(), *nameLength - 1u);
      std::memcpy(name, text.data(), n);
      name[n] = 0;
      *nameLength = static_cast<uint16_t>(n);
    } else if (nameLength) {
      *nameLength = 0;
    }
    return kOk;
  });
}

#ifndef SQL_ENGINE_WITHOUT_XQLSUBST
int16_t XQLSubst(uint16_t cursorId, uint16_t count, uint16_t nameLength, const char* name, uint16_t valueLength,
                 const char* value) {
  return WithCursor(cursorId, [&](SqlCursor& c) -> int16_t {
    // Only one variable can be bound per call.
    if (count != 1) return kNotSupported;
    std::string_view variable = Bounded(name, nameLength);
    // A leading "@" is dropped, so "@id" and "id" bind the same variable, while a name that is
    // only "@" is refused.
    if (!variable.empty() && variable[0] == '@') variable.remove_prefix(1);
    if (variable.empty()) return kBadArgument;
    return c.Subst(variable, Bounded(value, valueLength));
  });
}
#endif

// Runs without the mutex or a login, touching only the caller's record. The record must begin with
// the 4-byte signature and carry its own size as 16 bits at offset 4. A size below
// kVersionRecordSize gets kBufferTooShort before anything is written.
int16_t XQLVersion(void* versionRecord) {
  auto* record = static_cast<char*>(versionRecord);
  if (!record || std::memcmp(record, kVersionSignature, 4) != 0) return kBadArgument;
  uint16_t size;
  std::memcpy(&size, record + 4, 2);
  if (size < kVersionRecordSize) return kBufferTooShort;
  const uint16_t major = SQL_ENGINE_MAJOR_VERSION, minor = kMinorVersion;
  std::memcpy(record + kVersionMajorOffset, &major, 2);
  std::memcpy(record + kVersionMinorOffset, &minor, 2);
  return kOk;
}

int16_t xFetch(uint16_t cursorId, uint16_t* bufferLength, uint16_t option, int32_t* rowCount, int32_t*,
               char* buffer) {
  return WithCursor(cursorId, [&](SqlCursor& c) -> int16_t {
    // The lock bit is masked off only to pick the option. GoTo still receives the whole option
    // with its lock bit, and ReadPosition does not receive the option at all.
    switch (option & ~kFetchLock) {
      case kFetchReadPosition: return c.ReadPosition(bufferLength, buffer, rowCount);
      case kFetchGoTo: return c.GoTo(option, bufferLength, buffer, rowCount);
      default: return kNotSupported;
    }
  });
}

// Only a whole-row write reaches the cursor, which decides whether its result is writable.
int16_t xInsert(uint16_t cursorId, uint16_t* fieldCount, const char* fieldList, int32_t* rowCount, char* buffer) {
  return WithCursor(cursorId, [&](SqlCursor& c) -> int16_t {
    return StarDotStar(fieldCount, fieldList) ? c.Insert(buffer, rowCount) : kNotSupported;
  });
}

int16_t xUpdate(uint16_t cursorId, uint16_t* fieldCount, const char* fieldList, int32_t* rowCount, char* buffer) {
  return WithCursor(cursorId, [&](SqlCursor& c) -> int16_t {
    return StarDotStar(fieldCount, fieldList) ? c.Update(buffer, rowCount) : kNotSupported;
  });
}

int16_t xRemove(uint16_t cursorId, uint16_t* fieldCount, const char* fieldList, int32_t* rowCount) {
  return WithCursor(cursorId, [&](SqlCursor& c) -> int16_t {
    return StarDotStar(fieldCount, fieldList) ? c.Remove(rowCount) : kNotSupported;
  });
}

// Succeeds without taking the mutex or looking at its argument.
int16_t xReset(uint16_t*) { return kOk; }

// Entry points the dataset library never calls.
#define SQL_NOT_SUPPORTED(name) \
  SQL_EXPORT int16_t name(void) { return kNotSupported; }
// Each of these takes no arguments and returns kNotSupported.
SQL_NOT_SUPPORTED(_xGetSessionID)
SQL_NOT_SUPPORTED(_xPutSessionID)
SQL_NOT_SUPPORTED(_XQLCallback)
SQL_NOT_SUPPORTED(_xShareSessionID)
SQL_NOT_SUPPORTED(XQLFormat)
SQL_NOT_SUPPORTED(XQLSPUtility)
SQL_NOT_SUPPORTED(XQLStatus)
SQL_NOT_SUPPORTED(_XQLStop)
SQL_NOT_SUPPORTED(XQLConvert)
SQL_NOT_SUPPORTED(XQLValidate)
SQL_NOT_SUPPORTED(XQLMask)
SQL_NOT_SUPPORTED(xCompute)
SQL_NOT_SUPPORTED(xDescribe)
SQL_NOT_SUPPORTED(xMovefld)
SQL_NOT_SUPPORTED(xField)
SQL_NOT_SUPPORTED(xFree)
SQL_NOT_SUPPORTED(xJoin)
SQL_NOT_SUPPORTED(xLogin)
SQL_NOT_SUPPORTED(xLogout)
SQL_NOT_SUPPORTED(xNew)
SQL_NOT_SUPPORTED(xOrder)
SQL_NOT_SUPPORTED(xRemall)
SQL_NOT_SUPPORTED(xRestrict)
SQL_NOT_SUPPORTED(xStop)
SQL_NOT_SUPPORTED(xTrans)
SQL_NOT_SUPPORTED(xStore)
SQL_NOT_SUPPORTED(xRecall)
SQL_NOT_SUPPORTED(xUpdall)
SQL_NOT_SUPPORTED(xDD)
SQL_NOT_SUPPORTED(xDDAttr)
SQL_NOT_SUPPORTED(xDDModify)
SQL_NOT_SUPPORTED(xDDCreate)
SQL_NOT_SUPPORTED(xDDDrop)
SQL_NOT_SUPPORTED(xDDField)
SQL_NOT_SUPPORTED(xDDFile)
SQL_NOT_SUPPORTED(xDDIndex)
SQL_NOT_SUPPORTED(xDDPath)
SQL_NOT_SUPPORTED(xDDView)
SQL_NOT_SUPPORTED(xAccess)
SQL_NOT_SUPPORTED(xPassword)
SQL_NOT_SUPPORTED(xSecurity)
SQL_NOT_SUPPORTED(xUser)
SQL_NOT_SUPPORTED(xChar)
SQL_NOT_SUPPORTED(xVersion)
SQL_NOT_SUPPORTED(xStatus)
SQL_NOT_SUPPORTED(xConvert)
SQL_NOT_SUPPORTED(xValidate)
SQL_NOT_SUPPORTED(xMask)
