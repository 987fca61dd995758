/*
 * Implements the TVirtEng facade. Most operations run their call inside Guard, which catches an
 * EQueltEngineError, records it on errors_ through Capture and returns its code. Sessions are made
 * by engineClass_ into the sessions_ collection, and current_ is the session that the session
 * operations forward to. Database and cursor handles are checked with Checked before any call
 * reaches them. GetErrorEntry and FindErrorText turn the newest stack entries back into text for
 * the components.
 */
#include "dataset/core/BseEngine.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "binding/BseUtils.h"

namespace {

// Codes a failure may never come back as: an engine status the status map sends to 0 (the
// SQL engine's completion notices) still arrived as a raised error, and the caller must not
// take it for success.
constexpr uint16_t kUnmappedFailure = DBIERR_OSUNKNOWNSRVERR;

using facade::Checked;

// The context field of an entry is shown as lines of kContextLine characters, up to kContextLines
// of them, so at most 512 context characters appear in the text.
constexpr size_t kContextLine = 128;
constexpr int kContextLines = 4;

}  // namespace

// Reads at most ShortStringMax characters, and a null name gives an empty string. The text is
// returned unchanged unless a '[' is followed later by a ']'. Example: "[Work] Orders" has open 0
// and close 5, so erase(0, min(7, 13) - 0 = 7) leaves "Orders". For "[Work]" alone, min(7, 6) caps
// the erase at the end, leaving "". The character after ']' is dropped whether or not it is a
// blank.
std::string CleanDatabaseName(const char* name) {
  std::string cleaned = name ? std::string(name, strnlen(name, ShortStringMax)) : std::string();
  const size_t open = cleaned.find('[');
  if (open == std::string::npos) return cleaned;
  const size_t close = cleaned.find(']', open);
  if (close == std::string::npos) return cleaned;
  // The group, its brackets and the one character after it (the blank before the name).
  cleaned.erase(open, std::min(close + 2, cleaned.size()) - open);
  return cleaned;
}

// The last two arguments are ignored. A null engineClass_ is accepted here, and every later
// CreateSession then fails with DBIERR_INVALIDHNDL.
TVirtEng::TVirtEng(TBapiListItemClass engineClass, TBapiListItem* owner,
                   TQueltCollection* collection, intptr_t, const void*)
    : TBapiListItem(owner, collection), engineClass_(engineClass) {}

TVirtEng::~TVirtEng() = default;

// sessions_ must exist before CreateSession, because the factory receives sessions_.get() as the
// collection for the new session. The returned code is dropped, and a failure is left on errors_.
void TVirtEng::AfterConstruction() {
  TBapiListItem::AfterConstruction();
  sessions_ = MakeObject<TQueltCollection>();
  TBaseSession* first = nullptr;
  CreateSession(nullptr, first, nullptr);
}

// current_ is dropped before the session collection is released, so it is never left pointing at a
// session of a released collection.
void TVirtEng::BeforeDestruction() {
  current_ = nullptr;
  sessions_.reset();
  TBapiListItem::BeforeDestruction();
}

// Only kPropEngine is answered here, from engineProperty_ as a uint32_t. Every other id goes to
// the list-item base.
void TVirtEng::GetProp(uint32_t id, void* value, uint16_t maxLength, uint16_t& length) {
  if (id == kPropEngine) {
    PutProp<uint32_t>(value, maxLength, length, engineProperty_);
    return;
  }
  TBapiListItem::GetProp(id, value, maxLength, length);
}

// The intptr_t value is truncated to 32 bits when stored.
void TVirtEng::SetProp(uint32_t id, intptr_t value) {
  if (id == kPropEngine) {
    engineProperty_ = static_cast<uint32_t>(value);
    return;
  }
  TBapiListItem::SetProp(id, value);
}

// ---- error capture ----------------------------------------------------------------------

uint16_t TVirtEng::Capture(const EQueltEngineError& e) {
  // The stack is cleared first, so after a failure it holds just this one entry, at index 1. A
  // nonzero engine code is returned as it is.
  errors_.Clear();
  errors_.PushError(e);
  if (e.ErrorCode() != 0) return e.ErrorCode();
  // The entry says what the caller is told.
  TErrorStackEntry entry;
  // The pushed entry is read back so that only its code and code name change. Its native code,
  // message and context stay as the engine gave them.
  errors_.GetEntry(1, entry);
  entry.errorCode = kUnmappedFailure;
  // The name is limited to sizeof(codeName) - 1 characters, so the zero fill before the copy
  // always leaves a terminator.
  const std::string name = DbiErrorName(kUnmappedFailure, sizeof(entry.codeName) - 1);
  std::memset(entry.codeName, 0, sizeof(entry.codeName));
  std::memcpy(entry.codeName, name.data(), name.size());
  // Clearing before the push replaces the entry instead of stacking a second one.
  errors_.Clear();
  errors_.Push(entry);
  return kUnmappedFailure;
}

// ---- sessions ---------------------------------------------------------------------------

uint16_t TVirtEng::CreateSession(const char* name, TBaseSession*& session,
                                 const char* directory) {
  // The out handle is nulled before anything can fail, so any failure leaves it null.
  session = nullptr;
  return Guard([&] {
    if (!engineClass_) RaiseEngineError(DBIERR_INVALIDHNDL);
    // The factory is given this facade as owner and sessions_ as the collection the new object
    // joins.
    TBapiListItem* made = engineClass_(this, sessions_.get(), name, directory);
    auto* madeSession = dynamic_cast<TBaseSession*>(made);
    // An object that is not a TBaseSession is freed and refused with DBIERR_INVALIDPARAM. current_
    // only moves on success.
    if (!madeSession) {
      FreeObject(made);
      RaiseEngineError(DBIERR_INVALIDPARAM);
    }
    current_ = madeSession;
    session = madeSession;
  });
}

// current_ is set to the closing session while it is freed. Afterwards the first session left in
// the collection becomes current.
uint16_t TVirtEng::CloseSession(TBaseSession* session) {
  return Guard([&] {
    // Only a session of this facade is closed: any other handle is refused before it is
    // freed.
    if (!session || sessions_->IndexOf(session) < 0) RaiseEngineError(DBIERR_INVALIDHNDL);
    current_ = session;
    FreeObject(session);
    current_ = nullptr;
    auto* first = dynamic_cast<TBaseSession*>(sessions_->At(0));
    // If At(0) yields no session, CheckHandle raises DBIERR_INVALIDHNDL and current_ stays null.
    // The session has already been freed by then.
    CheckHandle(first);
    current_ = first;
  });
}

// Checked raises DBIERR_INVALIDHNDL for a null or dead handle, leaving current_ as it was.
// Membership in sessions_ is not checked here, unlike in CloseSession.
uint16_t TVirtEng::SetCurrentSession(TBaseSession* session) {
  return Guard([&] {
    current_ = &Checked(session);
  });
}

// Unguarded, and it always returns 0. The session handed back is null when there is no current
// session.
uint16_t TVirtEng::GetCurrentSession(TBaseSession*& session) {
  session = current_;
  return 0;
}

uint16_t TVirtEng::OpenDatabase(const char* name, const char* dbType, int32_t openMode,
                                int32_t shareMode, const char* password, uint16_t paramCount,
                                const TFieldDesc* paramDescs, void* paramValues,
                                TBaseDatabase*& database) {
  // The out handle is nulled before the guarded call, so a failure leaves it null.
  database = nullptr;
  return Guard([&] {
    std::string cleaned;
    // Whenever a name or a type is given, the name alone is cleaned, and a null name becomes "".
    // Only when both are null is PATH looked for. The first parameter whose name matches
    // case-insensitively is cleaned and written back into paramValues. Without such a parameter
    // the name stays empty.
    if (name || dbType) {
      cleaned = CleanDatabaseName(name);
    } else if (paramDescs && paramValues) {
      for (uint16_t i = 0; i < paramCount; ++i) {
        if (strcasecmp(ParamNameOf(paramDescs[i]).c_str(), "PATH") != 0) continue;
        const std::string value = ParamValueOf(paramDescs[i], paramValues);
        cleaned = CleanDatabaseName(value.c_str());
        SetParamValue(paramDescs[i], paramValues, cleaned);
        break;
      }
    }
    TDatabaseOpenArgs args;
    args.DbType = dbType;
    args.OpenMode = openMode;
    args.ShareMode = shareMode;
    args.Password = password;
    args.ParamCount = paramCount;
    args.ParamDescs = paramDescs;
    args.ParamValues = paramValues;
    // Current() raises DBIERR_INVALIDHNDL when no session is current. cleaned outlives the call,
    // so its c_str() stays valid throughout.
    Current().OpenDatabase(cleaned.c_str(), args, database);
  });
}

uint16_t TVirtEng::RegisterSessionCallback(int32_t type, intptr_t data, void* function,
                                           uint16_t size) {
  return Guard([&] { Current().RegisterCallback(type, data, function, size); });
}

uint16_t TVirtEng::GetSessionInfo(TSessionInfo& info) {
  return Guard([&] { Current().GetInfoEx(info); });
}

uint16_t TVirtEng::AddAlias(const char* alias, const char* driverType, const char* paramText,
                            int32_t flag) {
  return Guard([&] { Current().AddAlias(alias, driverType, paramText, flag); });
}

uint16_t TVirtEng::RemoveAlias(const char* alias, int32_t flag, int32_t number) {
  return Guard([&] { Current().RemoveAlias(alias, flag, number); });
}

uint16_t TVirtEng::OpenConfigTree(const char* path, TBaseTable*& cursor) {
  cursor = nullptr;
  return Guard([&] {
    // The path gets the same "[Group] " stripping as a database name.
    const std::string cleaned = CleanDatabaseName(path);
    Current().OpenConfigTree(cleaned.c_str(), cursor);
  });
}

uint16_t TVirtEng::SetPrivateDirectory(const char* directory) {
  // With no current session this returns 0 and does nothing. The other session operations fail
  // with DBIERR_INVALIDHNDL instead.
  if (!current_) return 0;
  return Guard([&] { current_->SetPrivateDirectory(directory); });
}

// ---- databases --------------------------------------------------------------------------

uint16_t TVirtEng::CloseDatabase(TBaseDatabase*& database) {
  return Guard([&] {
    // The caller's handle is nulled only after the free succeeds. A refused handle is left as it
    // was.
    FreeObject(&Checked(database));
    database = nullptr;
  });
}

uint16_t TVirtEng::OpenTable(TBaseDatabase* database, const char* tableName,
                             const TTableOpenArgs& args, TBaseTable*& cursor) {
  cursor = nullptr;
  return Guard([&] { Checked(database).OpenTable(tableName, args, cursor); });
}

uint16_t TVirtEng::OpenFieldList(TBaseDatabase* database, const char* tableName,
                                 const char* tableType, bool physicalTypes,
                                 TBaseTable*& cursor) {
  cursor = nullptr;
  return Guard(
      [&] { Checked(database).OpenFieldList(tableName, tableType, physicalTypes, cursor); });
}

uint16_t TVirtEng::OpenIndexList(TBaseDatabase* database, const char* tableName,
                                 const char* tableType, TBaseTable*& cursor) {
  cursor = nullptr;
  return Guard([&] { Checked(database).OpenIndexList(tableName, tableType, cursor); });
}

uint16_t TVirtEng::OpenTableDescription(TBaseDatabase* database, const char* tableName,
                                        const char* tableType, TBaseTable*& cursor) {
  cursor = nullptr;
  return Guard([&] { Checked(database).OpenTableDescription(tableName, tableType, cursor); });
}

uint16_t TVirtEng::SetDirectory(TBaseDatabase* database, const char* path) {
  return Guard([&] { Checked(database).SetDirectory(path); });
}

// ---- cursors ----------------------------------------------------------------------------

uint16_t TVirtEng::CloseCursor(TBaseTable*& cursor) {
  return Guard([&] {
    // The cursor is closed before it is freed. If CloseCursor raises, the object is not freed and
    // the caller keeps its handle.
    Checked(cursor).CloseCursor();
    FreeObject(cursor);
    cursor = nullptr;
  });
}

// These two are unguarded, so a failure never reaches errors_.
void TVirtEng::SetToBegin(TBaseTable* cursor) { Checked(cursor).SetToBegin(); }
void TVirtEng::SetToEnd(TBaseTable* cursor) { Checked(cursor).SetToEnd(); }

uint16_t TVirtEng::GetPriorRecord(TBaseTable* cursor, int32_t lock, void* record,
                                  TRecProps* props) {
  const uint16_t code = Guard([&] { Checked(cursor).GetPriorRecord(lock, record, props); });
  // The mapping happens after Guard, so the stack entry still holds DBIERR_EOF while the caller
  // sees DBIERR_BOF. FindErrorText(DBIERR_BOF) therefore does not find that entry.
  return code == DBIERR_EOF ? DBIERR_BOF : code;
}

uint16_t TVirtEng::BeginCachedUpdates(TBaseTable*& cursor) {
  // The cursor is passed by reference, so the cursor slot can replace the caller's handle.
  return Guard([&] { Checked(cursor).BeginCachedUpdates(cursor); });
}

uint16_t TVirtEng::EndCachedUpdates(TBaseTable*& cursor) {
  return Guard([&] { Checked(cursor).EndCachedUpdates(cursor); });
}

uint16_t TVirtEng::AddFilter(TBaseTable* cursor, uintptr_t clientData, uint16_t priority, bool canAbort, const void* expression, TFilterCallback callback, TFilterListItem*& handle) {
  return Guard([&] { Checked(cursor).AddFilter(clientData, priority, canAbort, expression, callback, handle); });
}

uint16_t TVirtEng::DropFilter(TBaseTable* cursor, TFilterListItem* handle) {
  return Guard([&] { Checked(cursor).DropFilter(handle); });
}

uint16_t TVirtEng::ActivateFilter(TBaseTable* cursor, TFilterListItem* handle) {
  return Guard([&] { Checked(cursor).ActivateFilter(handle); });
}

uint16_t TVirtEng::DeactivateFilter(TBaseTable* cursor, TFilterListItem* handle) {
  return Guard([&] { Checked(cursor).DeactivateFilter(handle); });
}

uint16_t TVirtEng::CloneCursor(TBaseTable* cursor, bool readOnly, bool unidirectional, TBaseTable*& clone) {
  // clone is nulled first inside the guard, so it is null after any failure.
  return Guard([&] { clone = nullptr; Checked(cursor).CloneCursor(readOnly, unidirectional, clone); });
}

uint16_t TVirtEng::SetToCursor(TBaseTable* destination, TBaseTable* source) {
  // Only source is checked. destination goes to the source cursor as given.
  return Guard([&] { Checked(source).SetToCursor(destination); });
}

uint16_t TVirtEng::SetToBookmark(TBaseTable* cursor, const void* bookmark) {
  return Guard([&] { Checked(cursor).SetToBookmark(bookmark); });
}

uint16_t TVirtEng::CompareBookmarks(TBaseTable* cursor, const void* first, const void* second, int16_t& result) {
  return Guard([&] { Checked(cursor).CompareBookmarks(first, second, result); });
}

uint16_t TVirtEng::GetRecordForKey(TBaseTable* cursor, bool keyItself, uint16_t fieldCount,
                                   uint16_t length, const void* key, void* record) {
  // The cursor slot takes its arguments in another order: record before key, and length before
  // fieldCount.
  return Guard([&] { Checked(cursor).SeekKey(keyItself, record, key, length, fieldCount); });
}

uint16_t TVirtEng::GetValidityCheck(TBaseTable* cursor) {
  return Guard([&] { Checked(cursor).GetValidityCheck(); });
}

uint16_t TVirtEng::ReleaseRecordLock(TBaseTable* cursor, int32_t which) {
  return Guard([&] { Checked(cursor).ReleaseLock(which); });
}

uint16_t TVirtEng::InitRecord(TBaseTable* cursor, void* record) {
  return Guard([&] { Checked(cursor).InitRecord(record); });
}

uint16_t TVirtEng::InsertRecord(TBaseTable* cursor, int32_t lock, void* record) {
  return Guard([&] { Checked(cursor).InsertRecord(lock, record); });
}

uint16_t TVirtEng::AppendRecord(TBaseTable* cursor, void* record) {
  return Guard([&] { Checked(cursor).AppendRecord(record); });
}

uint16_t TVirtEng::ModifyRecord(TBaseTable* cursor, void* record, bool releaseLock) {
  return Guard([&] { Checked(cursor).ModifyRecord(record, releaseLock); });
}

uint16_t TVirtEng::DeleteRecord(TBaseTable* cursor, void* record) {
  return Guard([&] { Checked(cursor).DeleteRecord(record); });
}

uint16_t TVirtEng::ReadBlock(TBaseTable* cursor, uint32_t& count, void* buffer) {
  return Guard([&] { Checked(cursor).ReadBlock(count, buffer); });
}

uint16_t TVirtEng::SetToSeqNo(TBaseTable* cursor, uint32_t seqNo) {
  return Guard([&] { Checked(cursor).SetToSeqNo(seqNo); });
}

uint16_t TVirtEng::GetCursorProps(TBaseTable* cursor, TCursorProps& props) {
  return Guard([&] { Checked(cursor).GetCursorProps(props); });
}

uint16_t TVirtEng::GetRecordCount(TBaseTable* cursor, uint32_t& count) {
  return Guard([&] { Checked(cursor).GetRecordCount(count); });
}

uint16_t TVirtEng::GetExactRecordCount(TBaseTable* cursor, uint32_t& count) {
  return Guard([&] { Checked(cursor).GetExactRecordCount(count); });
}

uint16_t TVirtEng::ForceReread(TBaseTable* cursor) {
  return Guard([&] { Checked(cursor).ForceReread(); });
}

uint16_t TVirtEng::ForceRecordReread(TBaseTable* cursor, void* record) {
  return Guard([&] { Checked(cursor).ForceRecordReread(record); });
}

uint16_t TVirtEng::SetRange(TBaseTable* cursor, bool keyItself, uint16_t startFieldCount, uint16_t startLength, const void* startKey, bool startInclusive, uint16_t endFieldCount, uint16_t endLength, const void* endKey, bool endInclusive) {
  return Guard([&] { Checked(cursor).SetRange(keyItself, startFieldCount, startLength, startKey, startInclusive, endFieldCount, endLength, endKey, endInclusive); });
}

uint16_t TVirtEng::ResetRange(TBaseTable* cursor) {
  return Guard([&] { Checked(cursor).ResetRange(); });
}

uint16_t TVirtEng::SwitchToIndex(TBaseTable* cursor, const char* indexName, const char* tagName, uint16_t indexNumber, bool stayOnRecord) {
  return Guard([&] { Checked(cursor).SwitchToIndex(indexName, tagName, indexNumber, stayOnRecord); });
}

uint16_t TVirtEng::ExtractKey(TBaseTable* cursor, const void* record, void* key) {
  return Guard([&] { Checked(cursor).ExtractRecordKey(record, key); });
}

uint16_t TVirtEng::GetIndexDescription(TBaseTable* cursor, uint16_t indexNumber, TIndexDesc& descriptor) {
  return Guard([&] { Checked(cursor).GetIndexDescription(indexNumber, descriptor); });
}

uint16_t TVirtEng::GetIndexDescriptions(TBaseTable* cursor, TIndexDesc* descriptors, uint16_t capacity) {
  return Guard([&] { Checked(cursor).GetIndexDescriptions(descriptors, capacity); });
}

uint16_t TVirtEng::GetFieldDescriptions(TBaseTable* cursor, TFieldDesc* descriptors, uint16_t capacity) {
  return Guard([&] { Checked(cursor).GetFieldDescriptions(descriptors, capacity); });
}

uint16_t TVirtEng::OpenBlob(TBaseTable* cursor, void* record, uint16_t fieldNumber, int32_t mode) {
  return Guard([&] { Checked(cursor).OpenBlob(record, fieldNumber, mode); });
}

uint16_t TVirtEng::GetBlobSize(TBaseTable* cursor, void* record, uint16_t fieldNumber, uint32_t& size) {
  return Guard([&] { Checked(cursor).GetBlobSize(record, fieldNumber, size); });
}

uint16_t TVirtEng::GetBlob(TBaseTable* cursor, void* record, uint16_t fieldNumber, uint32_t offset, uint32_t length, void* destination, uint32_t& read) {
  return Guard([&] { Checked(cursor).GetBlob(record, fieldNumber, offset, length, destination, read); });
}

uint16_t TVirtEng::PutBlob(TBaseTable* cursor, void* record, uint16_t fieldNumber, uint32_t offset, uint32_t length, const void* source) {
  return Guard([&] { Checked(cursor).PutBlob(record, fieldNumber, offset, length, source); });
}

uint16_t TVirtEng::TruncateBlob(TBaseTable* cursor, void* record, uint16_t fieldNumber, uint32_t length) {
  return Guard([&] { Checked(cursor).TruncateBlob(record, fieldNumber, length); });
}

uint16_t TVirtEng::FreeBlob(TBaseTable* cursor, void* record, uint16_t fieldNumber) {
  return Guard([&] { Checked(cursor).FreeBlob(record, fieldNumber); });
}

uint16_t TVirtEng::PutField(TBaseTable* cursor, uint16_t fieldNumber, void* record, const void* source) {
  return Guard([&] { Checked(cursor).PutField(fieldNumber, record, source); });
}

uint16_t TVirtEng::VerifyField(TBaseTable* cursor, uint16_t fieldNumber, void* record, bool& blank) {
  return Guard([&] { Checked(cursor).VerifyField(fieldNumber, record, blank); });
}

// ---- generic ----------------------------------------------------------------------------

uint16_t TVirtEng::GetObjectProp(TBapiListItem* object, uint32_t id, void* buffer,
                                 uint16_t size, uint16_t& length) {
  // length is zeroed before the existence test. An unknown object gives DBIERR_INVALIDPARAM
  // without touching errors_.
  length = 0;
  if (!TBapiListItem::Exists(object)) return DBIERR_INVALIDPARAM;
  return Guard([&] { object->GetProp(id, buffer, size, length); });
}

uint16_t TVirtEng::SetObjectProp(TBapiListItem* object, uint32_t id, intptr_t value) {
  if (!TBapiListItem::Exists(object)) return DBIERR_INVALIDPARAM;
  return Guard([&] { object->SetProp(id, value); });
}

uint16_t TVirtEng::GetObjectFromObject(TBapiListItem* object, int32_t kind,
                                       TBapiListItem*& result) {
  result = nullptr;
  // Only kObjectSession is accepted. The answer is the object's Owner(), and its type is not
  // checked.
  if (kind != kObjectSession) return DBIERR_INVALIDPARAM;
  return Guard([&] { result = Checked(object).Owner(); });
}

// Cursor callbacks are not supported. DBIERR_NA is returned without touching errors_.
uint16_t TVirtEng::RegisterCursorCallback(TBaseTable*, int32_t, intptr_t, void*) {
  return DBIERR_NA;
}

uint16_t TVirtEng::UnregisterCursorCallback(TBaseTable*, int32_t) { return DBIERR_NA; }

uint16_t TVirtEng::GetErrorEntry(uint16_t index, int32_t& nativeCode, char* buffer) {
  TErrorStackEntry entry;
  // A missing index returns 0 and leaves nativeCode and buffer untouched.
  if (!errors_.GetEntry(index, entry)) return 0;
  nativeCode = entry.nativeCode;
  std::string text;
  // Empty pieces are skipped, and the rest are joined with CRLF. The order is the native message
  // (only with a nonzero native code), then "DBI Error Code = " and the code name (only with a
  // nonzero code), then the context lines.
  const auto addLine = [&text](std::string_view line) {
    if (line.empty()) return;
    if (!text.empty()) text += "\r\n";
    text += line;
  };
  if (entry.nativeCode != 0)
    addLine(std::string_view(entry.nativeMessage,
                             strnlen(entry.nativeMessage, sizeof(entry.nativeMessage))));
  if (entry.errorCode != 0)
    addLine("DBI Error Code = " +
            std::string(entry.codeName, strnlen(entry.codeName, sizeof(entry.codeName))));
  const size_t contextLength = strnlen(entry.context, sizeof(entry.context));
  // Example: a 300-character context gives lines of 128, 128 and 44 characters. With 600
  // characters the loop stops after four lines, at 512.
  for (int i = 0; i < kContextLines; ++i) {
    const size_t from = i * kContextLine;
    if (from >= contextLength) break;
    addLine(std::string_view(entry.context + from, std::min(kContextLine, contextLength - from)));
  }
  if (buffer) {
    // Longer text is cut at kErrorTextMax characters, and a terminator is always written after it.
    const size_t n = std::min<size_t>(text.size(), kErrorTextMax);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  return entry.errorCode;
}

uint16_t TVirtEng::FindErrorText(uint16_t code, char* buffer) {
  int32_t native = 0;
  // Entries are scanned from 1, the newest, upward. The buffer is emptied before each read, and
  // the first entry whose code equals code returns 0 with its text in place.
  for (uint16_t index = 1; index <= errors_.Count(); ++index) {
    if (buffer) buffer[0] = '\0';
    if (GetErrorEntry(index, native, buffer) == code) return 0;
  }
  // Reached with no match. The last entry read had already written its text, so the buffer is
  // emptied again.
  if (buffer) buffer[0] = '\0';
  return code;
}
