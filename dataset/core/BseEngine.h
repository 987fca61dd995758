// TVirtEng: the one door between the dataset components and the engine objects. Components
// hold opaque handles (session, database and cursor pointers) and call an operation here,
// which forwards to one virtual operation of the object and turns an engine error
// (EQueltEngineError and its family) into a 16-bit DBI result code, 0 for success. The entry
// of the last failure is kept on an error stack of 10 for the components to read. Exceptions
// of any other class pass unchanged.
//
// Handles are checked: a missing session, database or cursor gives DBIERR_INVALIDHNDL, or
// DBIERR_INVALIDPARAM in the generic property operations, and never reaches the object.
#pragma once

#include <cstdint>
#include <string>

#include "binding/BseErrs.h"
#include "dataset/core/BseDatabase.h"
#include "dataset/core/BseList.h"
#include "dataset/core/BseSession.h"
#include "dataset/core/BseTable.h"

// The texts GetErrorEntry and FindErrorText write hold at most this many characters and a
// terminator.
inline constexpr int kErrorTextMax = 260;

// What GetObjectFromObject is asked for.
inline constexpr int32_t kObjectSession = 2;

class TVirtEng : public TBapiListItem {
 public:
  static constexpr uint32_t kPropEngine = 0xFF070002;
  static constexpr uint16_t kErrorStackCapacity = 10;

  // engineClass makes every session of this facade. The two further arguments are the
  // component's (a number and its environment record) and are not used.
  TVirtEng(TBapiListItemClass engineClass, TBapiListItem* owner, TQueltCollection* collection,
           intptr_t unused1 = 0, const void* unused2 = nullptr);
  ~TVirtEng() override;
  // The list-item base, then the first session (no name, no directory); its failure is
  // captured like any other and leaves no current session.
  void AfterConstruction() override;
  void BeforeDestruction() override;

  void GetProp(uint32_t id, void* value, uint16_t maxLength, uint16_t& length) override;
  void SetProp(uint32_t id, intptr_t value) override;

  // Session operations; the target is the current session unless one is named.
  uint16_t CreateSession(const char* name, TBaseSession*& session, const char* directory);
  uint16_t CloseSession(TBaseSession* session);
  uint16_t SetCurrentSession(TBaseSession* session);
  uint16_t GetCurrentSession(TBaseSession*& session);
  // name is cleaned first (a bracketed group in front is dropped; with neither name nor
  // type, the optional parameter PATH supplies it and is cleaned in the value buffer).
  uint16_t OpenDatabase(const char* name, const char* dbType, int32_t openMode,
                        int32_t shareMode, const char* password, uint16_t paramCount,
                        const TFieldDesc* paramDescs, void* paramValues,
                        TBaseDatabase*& database);
  uint16_t NativeToAnsi(char* dst, uint32_t& result, uint16_t length, const char* src);
  uint16_t AnsiToNative(char* dst, uint32_t& result, uint16_t length, const char* src);
  uint16_t RegisterSessionCallback(int32_t type, intptr_t data, void* function, uint16_t size);
  uint16_t GetSessionInfo(TSessionInfo& info);
  uint16_t AddAlias(const char* alias, const char* driverType, const char* paramText,
                    int32_t flag);
  uint16_t RemoveAlias(const char* alias, int32_t flag, int32_t number);
  uint16_t OpenConfigTree(const char* path, TBaseTable*& cursor);
  uint16_t SetPrivateDirectory(const char* directory);

  // Database operations.
  uint16_t CloseDatabase(TBaseDatabase*& database);
  uint16_t OpenTable(TBaseDatabase* database, const char* tableName, const TTableOpenArgs& args,
                     TBaseTable*& cursor);
  uint16_t OpenFieldList(TBaseDatabase* database, const char* tableName, const char* tableType,
                         bool physicalTypes, TBaseTable*& cursor);
  uint16_t OpenIndexList(TBaseDatabase* database, const char* tableName, const char* tableType,
                         TBaseTable*& cursor);
  uint16_t OpenTableDescription(TBaseDatabase* database, const char* tableName,
                                const char* tableType, TBaseTable*& cursor);
  uint16_t SetDirectory(TBaseDatabase* database, const char* path);

  // Cursor operations: each passes its arguments to the cursor slot of the same name.
  uint16_t CloseCursor(TBaseTable*& cursor);
  uint16_t BeginCachedUpdates(TBaseTable*& cursor);
  uint16_t EndCachedUpdates(TBaseTable*& cursor);
  uint16_t AddFilter(TBaseTable* cursor, uintptr_t clientData, uint16_t priority,
                     bool canAbort, const void* expression, TFilterCallback callback,
                     TFilterListItem*& handle);
  uint16_t DropFilter(TBaseTable* cursor, TFilterListItem* handle);
  uint16_t ActivateFilter(TBaseTable* cursor, TFilterListItem* handle);
  uint16_t DeactivateFilter(TBaseTable* cursor, TFilterListItem* handle);
  uint16_t CloneCursor(TBaseTable* cursor, bool readOnly, bool unidirectional,
                       TBaseTable*& clone);
  // Plain calls: an engine error passes to the caller.
  void SetToBegin(TBaseTable* cursor);
  void SetToEnd(TBaseTable* cursor);
  uint16_t SetToCursor(TBaseTable* destination, TBaseTable* source);
  uint16_t GetBookmark(TBaseTable* cursor, void* bookmark);
  uint16_t SetToBookmark(TBaseTable* cursor, const void* bookmark);
  uint16_t CompareBookmarks(TBaseTable* cursor, const void* first, const void* second,
                            int16_t& result);
  uint16_t GetNextRecord(TBaseTable* cursor, int32_t lock, void* record, TRecProps* props);
  // An end of file from the cursor is given as BOF.
  uint16_t GetPriorRecord(TBaseTable* cursor, int32_t lock, void* record, TRecProps* props);
  uint16_t GetRecord(TBaseTable* cursor, int32_t lock, void* record, TRecProps* props);
  // The dataset's key search: the record whose key matches the one built from `key` (a record
  // image holding the key fields, or a key image with keyItself) is read into `record`.
  uint16_t GetRecordForKey(TBaseTable* cursor, bool keyItself, uint16_t fieldCount,
                           uint16_t length, const void* key, void* record);
  uint16_t GetValidityCheck(TBaseTable* cursor);
  uint16_t ReleaseRecordLock(TBaseTable* cursor, int32_t which);
  uint16_t InitRecord(TBaseTable* cursor, void* record);
  uint16_t InsertRecord(TBaseTable* cursor, int32_t lock, void* record);
  uint16_t AppendRecord(TBaseTable* cursor, void* record);
  uint16_t ModifyRecord(TBaseTable* cursor, void* record, bool releaseLock);
  uint16_t DeleteRecord(TBaseTable* cursor, void* record);
  uint16_t ReadBlock(TBaseTable* cursor, uint32_t& count, void* buffer);
  uint16_t SetToSeqNo(TBaseTable* cursor, uint32_t seqNo);
  uint16_t GetCursorProps(TBaseTable* cursor, TCursorProps& props);
  uint16_t GetRecordCount(TBaseTable* cursor, uint32_t& count);
  uint16_t GetExactRecordCount(TBaseTable* cursor, uint32_t& count);
  uint16_t ForceReread(TBaseTable* cursor);
  uint16_t ForceRecordReread(TBaseTable* cursor, void* record);
  uint16_t SetRange(TBaseTable* cursor, bool keyItself, uint16_t startFieldCount,
                    uint16_t startLength, const void* startKey, bool startInclusive,
                    uint16_t endFieldCount, uint16_t endLength, const void* endKey,
                    bool endInclusive);
  uint16_t ResetRange(TBaseTable* cursor);
  uint16_t SwitchToIndex(TBaseTable* cursor, const char* indexName, const char* tagName,
                         uint16_t indexNumber, bool stayOnRecord);
  uint16_t ExtractKey(TBaseTable* cursor, const void* record, void* key);
  uint16_t GetIndexDescription(TBaseTable* cursor, uint16_t indexNumber,
                               TIndexDesc& descriptor);
  uint16_t GetIndexDescriptions(TBaseTable* cursor, TIndexDesc* descriptors,
                                uint16_t capacity);
  uint16_t GetFieldDescriptions(TBaseTable* cursor, TFieldDesc* descriptors,
                                uint16_t capacity);
  uint16_t OpenBlob(TBaseTable* cursor, void* record, uint16_t fieldNumber, int32_t mode);
  uint16_t GetBlobSize(TBaseTable* cursor, void* record, uint16_t fieldNumber, uint32_t& size);
  uint16_t GetBlob(TBaseTable* cursor, void* record, uint16_t fieldNumber, uint32_t offset,
                   uint32_t length, void* destination, uint32_t& read);
  uint16_t PutBlob(TBaseTable* cursor, void* record, uint16_t fieldNumber, uint32_t offset,
                   uint32_t length, const void* source);
  uint16_t TruncateBlob(TBaseTable* cursor, void* record, uint16_t fieldNumber,
                        uint32_t length);
  uint16_t FreeBlob(TBaseTable* cursor, void* record, uint16_t fieldNumber);
  uint16_t GetField(TBaseTable* cursor, uint16_t fieldNumber, void* record, void* destination,
                    bool& blank);
  uint16_t PutField(TBaseTable* cursor, uint16_t fieldNumber, void* record,
                    const void* source);
  uint16_t VerifyField(TBaseTable* cursor, uint16_t fieldNumber, void* record, bool& blank);

  // Generic operations.
  uint16_t GetObjectProp(TBapiListItem* object, uint32_t id, void* buffer, uint16_t size,
                         uint16_t& length);
  uint16_t SetObjectProp(TBapiListItem* object, uint32_t id, intptr_t value);
  uint16_t GetObjectFromObject(TBapiListItem* object, int32_t kind, TBapiListItem*& result);
  uint16_t RegisterCursorCallback(TBaseTable* cursor, int32_t type, intptr_t data,
                                  void* function);
  uint16_t UnregisterCursorCallback(TBaseTable* cursor, int32_t type);
  // Entry index (1 = newest) of the error stack as text (at most kErrorTextMax characters,
  // buffer holds kErrorTextMax + 1 bytes); its code, or 0 with nothing written when there is
  // no such entry.
  uint16_t GetErrorEntry(uint16_t index, int32_t& nativeCode, char* buffer);
  // The text of the newest entry with code; 0 when found, else code with the buffer empty.
  uint16_t FindErrorText(uint16_t code, char* buffer);

  TBaseSession* CurrentSession() const { return current_; }
  TQueltCollection& Sessions() { return *sessions_; }
  TErrorStack& ErrorStack() { return errors_; }

 private:
  // Runs op; an engine error is captured on the error stack and its code returned.
  template <class Op>
  uint16_t Guard(Op op) {
    try {
      op();
      return 0;
    } catch (const EQueltEngineError& e) {
      return Capture(e);
    }
  }
  uint16_t Capture(const EQueltEngineError& e);
  // The current session, or INVALIDHNDL.
  TBaseSession& Current() {
    if (!current_) CheckHandle(current_);
    return *current_;
  }

  TBapiListItemClass engineClass_;
  TErrorStack errors_{kErrorStackCapacity};
  TObjectPtr<TQueltCollection> sessions_;
  TBaseSession* current_ = nullptr;
  uint32_t engineProperty_ = 0;
};

namespace facade {
// A handle made usable, or INVALIDHNDL: nil, or an object already gone (a database that
// closed took its cursors with it).
template <class T>
T& Checked(T* object) {
  CheckLiveHandle(object);
  return *object;
}
}  // namespace facade

// The operations a walk makes for every record and every field it reads are compiled into
// their callers, so that the facade's frame is not paid once more on top of the cursor's.
inline uint16_t TVirtEng::NativeToAnsi(char* dst, uint32_t& result, uint16_t length, const char* src) {
  return Guard([&] { Current().OemToAnsi(dst, result, length, src); });
}

inline uint16_t TVirtEng::AnsiToNative(char* dst, uint32_t& result, uint16_t length, const char* src) {
  return Guard([&] { Current().AnsiToOem(dst, result, length, src); });
}

inline uint16_t TVirtEng::GetBookmark(TBaseTable* cursor, void* bookmark) {
  return Guard([&] { facade::Checked(cursor).GetBookmark(bookmark); });
}

inline uint16_t TVirtEng::GetNextRecord(TBaseTable* cursor, int32_t lock, void* record, TRecProps* props) {
  return Guard([&] { facade::Checked(cursor).GetNextRecord(lock, record, props); });
}

inline uint16_t TVirtEng::GetRecord(TBaseTable* cursor, int32_t lock, void* record, TRecProps* props) {
  return Guard([&] { facade::Checked(cursor).GetRecord(lock, record, props); });
}

inline uint16_t TVirtEng::GetField(TBaseTable* cursor, uint16_t fieldNumber, void* record, void* destination,
                                   bool& blank) {
  return Guard([&] { facade::Checked(cursor).GetField(fieldNumber, record, destination, blank); });
}

// Database name cleaning before OpenDatabase and OpenConfigTree: a "[Group] " prefix (from '['
// through ']' and the one character after it) is dropped.
std::string CleanDatabaseName(const char* name);
