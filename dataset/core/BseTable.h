// TBaseTable: the abstract engine cursor every table, list and in-memory cursor derives
// from. It owns the cursor state machine, the fetch sequence that applies key ranges and
// record filters over four primitive engine moves, field access through the field cache, key
// comparison, block reads, counting and the filter list. Drivers override the primitive
// operations; what they leave alone either works generically here or fails with a defined
// engine error (EQueltEngineError and its family, binding/BseErrs.h).
//
// The virtual operations are numbered "slots" in the order below; the engine facade and the
// drivers speak of them by number, so the order and the numbers in the comments are kept.
// Cursors are made with NewObject (AfterConstruction runs the set-up that calls overridden
// operations) and freed with FreeObject.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dataset/core/BseCompare.h"
#include "dataset/core/BseFieldCache.h"
#include "dataset/core/BseFilter.h"
#include "dataset/core/BseList.h"
#include "dataset/core/CursorProps.h"
#include "dataset/core/FieldDesc.h"
#include "dataset/core/IndexDesc.h"
#include "dataset/core/RecProps.h"

class EQueltEngineError;

// Position states of a cursor.
enum TCursorState : uint8_t {
  csOpened = 0,   // opened, not positioned
  csOnRecord = 1,
  csBOF = 2,      // before first, after SetToBegin
  csEOF = 3,      // after last, after SetToEnd
  csBetween = 4,  // between records
  csClosed = 5,
};

enum TCursorDirection : uint8_t { dirForward = 1, dirBackward = 2 };

// Search modes of SearchKey.
enum TSearchMode : uint16_t {
  smEqual = 0, smGreaterEqual = 1, smGreater = 2, smLess = 3, smLessEqual = 4,
};

// Whether a failed key search only found nothing: it ran off an end of the file or no key
// matched. Any other failure (a lock, a closed file) is a real error and must reach the caller.
bool SearchFoundNothing(const EQueltEngineError& e);

inline constexpr int kInlineKeySize = 256;
inline constexpr int kMaxKeySegments = 64;
inline constexpr int kTableNameMax = 260;
inline constexpr int kPathMax = 255;

// One end of a key range (268 bytes as the cursor keeps it; the pointer widens).
struct TRangeEnd {
  bool KeyItself = false;   // the key is in key form, not record form
  bool KeyGiven = false;
  uint16_t FieldCount = 0;
  uint16_t Length = 0;      // partial length
  const uint8_t* Key = nullptr;  // the inline copy when KeyItself, else the caller's record
  bool Inclusive = false;
  bool WholeKey = false;    // neither a field count nor a partial length was given
  uint8_t InlineKey[kInlineKeySize] = {};
};

// A key segment's overrides, filled by the drivers.
struct TKeySegment {
  bool Descending = false;
  bool Override = false;
  uint16_t LocalType = 0;
  uint16_t LocalSize = 0;
};

class TBaseTable : public TBapiListItem {
 public:
  // Property ids known here.
  static constexpr uint32_t kPropBetweenRecords = 20;

  TBaseTable(TBapiListItem* owner, int32_t shareMode, int32_t openMode, const char* tableName,
             const char* fileName, TQueltCollection* collection);
  ~TBaseTable() override;
  // State closed, modes, file name (slot 10), table name, work buffer, field cache, filter
  // list, then the create hook (slot 19).
  void AfterConstruction() override;
  // The destroy hook (slot 20).
  void BeforeDestruction() override;

  // Slots 1-3.
  void GetProp(uint32_t id, void* value, uint16_t maxLength, uint16_t& length) override;
  void SetProp(uint32_t id, intptr_t value) override;
  void CheckProp(uint32_t id, intptr_t value) override;

  virtual uint32_t GetWorkBufferSize();                                  // 4
  virtual void* GetRecordBuffer() { return recordBuffer_; }              // 5
  virtual void SetRecordBuffer(void* record) { recordBuffer_ = record; }  // 6
  virtual void* GetInitRecord();                                         // 7
  virtual void SetInitRecord(void* record);                              // 8
  virtual std::string GetFileName();                                     // 9
  virtual void SetFileName(const char* name);                            // 10 (nullptr ignored)
  virtual std::string GetPath();                                         // 11
  virtual void SetPath(const std::string& path);                         // 12
  virtual void CheckRange(const void* record);                           // 13
  virtual uint16_t GetPhysicalRecordSize();                              // 14
  virtual uint16_t GetRecordBufferSize();                                // 15
  virtual uint16_t GetBookmarkSize();                                    // 16
  virtual void GetFieldDescriptionAt(uint16_t position, uint16_t length,
                                     TFieldDesc& descriptor);            // 17
  virtual uint16_t GetSearchMode(bool inclusive, bool forward);          // 18
  virtual void CreateHook();                                             // 19
  virtual void DestroyHook();                                            // 20
  // 21-24: the primitive moves; they fetch into the current record buffer.
  virtual void EngineFirst();
  virtual void EngineLast();
  virtual void EngineNext();
  virtual void EnginePrior();
  virtual void ConvertFieldIn(uint16_t localType, uint16_t localSize, int16_t storedScale,
                              uint16_t storedLength, const void* stored, void* destination,
                              bool& blank);                              // 25
  virtual void ConvertFieldOut(uint16_t localType, uint16_t localSize, int16_t storedScale,
                               uint16_t storedLength, const void* source,
                               void* stored);                            // 26
  // -1, 0 or 1 as first compares with second. item is nullptr for filter operands.
  virtual int32_t CompareValues(uint16_t type, TFieldCacheItem*, uint16_t length,
                                bool caseInsensitive, const void* first,
                                const void* second) {                    // 27
    return CompareTypedValues(type, length, caseInsensitive, first, second);
  }
  virtual void ReadField(TFieldCacheItem* item, void* record, void* destination,
                         bool& blank);                                   // 28
  virtual void WriteField(TFieldCacheItem* item, void* record, const void* source);  // 29
  virtual void Hook30();                                                 // 30
  virtual bool HasFieldStatus();                                         // 31
  virtual void GetRecordShape(uint16_t& fieldCount, uint16_t& recordSize);  // 32
  virtual void OpenCursor();                                             // 33
  virtual void CloseCursor();                                            // 34
  virtual void Reserved35();                                             // 35
  virtual void Reserved36();                                             // 36
  virtual void Reserved37();                                             // 37
  virtual void CloneCursor(bool readOnly, bool unidirectional, TBaseTable*& cursor);  // 38
  virtual void Reserved39();                                             // 39
  virtual void Reserved40();                                             // 40
  virtual void GetFieldDescription(uint16_t number, uint16_t flags, TFieldDesc& descriptor,
                                   uint16_t& localType, uint16_t& localSize);  // 41
  // Writes at most `capacity` descriptors.
  virtual void GetFieldDescriptions(TFieldDesc* descriptors, uint16_t capacity);  // 42
  virtual void SetToBegin();                                             // 43
  virtual void SetToEnd();                                               // 44
  virtual void SetToCursor(TBaseTable* other);                           // 45
  virtual void GetBookmark(void* bookmark);                              // 46
  virtual void SetToBookmark(const void* bookmark);                      // 47
  virtual void SetToBookmarkLocked(const void* bookmark, void* record, int32_t lock);  // 48
  virtual const void* BookmarkToKey(const void* bookmark);               // 49
  virtual void CompareBookmarks(const void* first, const void* second, int16_t& result);  // 50
  virtual void GotoFirst();                                              // 51
  virtual void GotoLast();                                               // 52
  virtual void AfterFetch(TRecProps* props);                             // 53
  virtual void GetNextRecord(int32_t lock, void* record, TRecProps* props);   // 54
  virtual void GetPriorRecord(int32_t lock, void* record, TRecProps* props);  // 55
  virtual void RereadCurrent(int32_t lock, void* record);                // 56
  virtual void GetRecord(int32_t lock, void* record, TRecProps* props);  // 57
  virtual void GetRelativeRecord(int32_t count, int32_t lock, void* record,
                                 TRecProps* props);                      // 58
  // A key search from a record (keyItself false: the key's fields are read from `key`, or
  // from `record` when no key is given) or from a key image; the found record is read into
  // `record` and becomes the current record. Cursors without keys have no such search.
  virtual void SeekKey(bool keyItself, void* record, const void* key, uint16_t length,
                       uint16_t fieldCount);                             // 59
  // The facade's validity check of a field; cursors without checks do not support it.
  virtual void GetValidityCheck();                                       // 60
  virtual void Reserved61();                                             // 61
  // The cursor's own transaction; `asked` false does nothing.
  virtual void BeginCursorTransaction(bool asked);                       // 62
  virtual void EndCursorTransaction(bool asked);                         // 63
  virtual void ReleaseLocks();                                           // 64
  virtual void ReleaseLock(int32_t which);                               // 65
  virtual void Reserved66();                                             // 66
  virtual void Reserved67(int16_t& value);                               // 67
  virtual void Reserved68(int32_t& value);                               // 68
  virtual void InitRecord(void* record);                                 // 69
  virtual void InsertRecord(int32_t lock, void* record);                 // 70
  virtual void AppendRecord(void* record);                               // 71
  virtual void ModifyRecord(void* record, bool releaseLock);             // 72
  virtual void DeleteRecord(void* record);                               // 73
  // The current record's deleted flag is cleared (an in-memory table's); not supported by
  // cursors that delete for good.
  virtual void ClearDeletedFlag();                                       // 74
  virtual void ReadBlock(uint32_t& count, void* buffer);                 // 75
  virtual void WriteBlock(uint32_t& count, void* buffer);                // 76
  virtual void GetSeqNo(uint32_t& seqNo);                                // 77
  virtual void SetToSeqNo(uint32_t seqNo);                               // 78
  virtual void GetCursorProps(TCursorProps& props);                      // 79
  virtual void GetRecordCount(uint32_t& count);                          // 80
  virtual void GetExactRecordCount(uint32_t& count);                     // 81
  // The current record's physical position, and a direct read of the record at one.
  virtual uint32_t GetPhysicalPosition();                                // 82
  virtual void ReadAtPosition(uint32_t position);                        // 83
  virtual void Hook84();                                                 // 84
  virtual void ForceReread();                                            // 85
  virtual void ForceRecordReread(void* record);                          // 86
  virtual void Reserved87();                                             // 87
  virtual void Reserved88();                                             // 88
  virtual void SetRange(bool keyItself, uint16_t startFieldCount, uint16_t startLength,
                        const void* startKey, bool startInclusive, uint16_t endFieldCount,
                        uint16_t endLength, const void* endKey, bool endInclusive);  // 89
  virtual void ResetRange();                                             // 90
  // otherKey nullptr: the current record buffer.
  virtual void CompareKeys(const void* key, const void* otherKey, uint16_t fieldCount,
                           uint16_t partialLength, int16_t& result);    // 91
  // nameBuffer, when given, holds 32 bytes.
  virtual void ResolveIndexName(const char* name, uint16_t& indexNumber,
                                char* nameBuffer);                       // 92
  virtual void SwitchToIndex(const char* indexName, const char* tagName, uint16_t indexNumber,
                             bool stayOnRecord);                         // 93
  virtual void SetToKey(uint16_t searchCondition, bool keyItself, const void* key,
                        uint16_t length, uint16_t fieldCount);           // 94
  virtual void SearchKey(uint16_t searchMode, bool keyItself, void* record, const void* key,
                         uint16_t length, uint16_t fieldCount);          // 95
  virtual void ExtractRecordKey(const void* record, void* key);          // 96
  // key holds at least the current index's key length (and kInlineKeySize) bytes.
  virtual void ExtractKey(const void* record, void* key, uint16_t fieldCount,
                          uint16_t length);                              // 97
  virtual void GetIndexDescription(uint16_t indexNumber, TIndexDesc& descriptor);  // 98
  // Writes at most `capacity` descriptors.
  virtual void GetIndexDescriptions(TIndexDesc* descriptors, uint16_t capacity);  // 99
  virtual void Reserved100();                                            // 100
  virtual void Reserved101();                                            // 101
  virtual void EmptyTable();                                             // 102
  virtual void EmptyTableExclusive();                                    // 103
  virtual void AddIndex(const TIndexDesc& descriptor, bool flag);        // 104
  virtual void DropIndex(const char* indexName, const char* tagName,
                         uint16_t indexNumber);                          // 105
  virtual void BeginCachedUpdates(TBaseTable*& cursor);                  // 106
  virtual void EndCachedUpdates(TBaseTable*& cursor);                    // 107
  virtual void ApplyCachedUpdates(int32_t command);                      // 108
  virtual void GetChangeLog(TBaseTable*& log);                           // 109
  // Mode 1: the next read locks its record. Cursors without locks ignore it.
  virtual void SetReadLock(int32_t mode);                                // 110
  virtual void Hook111(int32_t value);                                   // 111
  virtual void GetTagArea(void*& area);                                  // 112
  virtual void OpenBlob(void* record, uint16_t fieldNumber, int32_t mode);          // 113
  virtual void GetBlobSize(void* record, uint16_t fieldNumber, uint32_t& size);     // 114
  virtual void GetBlob(void* record, uint16_t fieldNumber, uint32_t offset, uint32_t length,
                       void* destination, uint32_t& read);               // 115
  virtual void PutBlob(void* record, uint16_t fieldNumber, uint32_t offset, uint32_t length,
                       const void* source);                              // 116
  virtual void TruncateBlob(void* record, uint16_t fieldNumber, uint32_t length);  // 117
  virtual void FreeBlob(void* record, uint16_t fieldNumber);             // 118
  virtual void Reserved119();                                            // 119
  virtual void Reserved120();                                            // 120
  // destination nullptr: only the blank state is wanted.
  virtual void GetField(uint16_t fieldNumber, void* record, void* destination,
                        bool& blank);                                    // 121
  // source nullptr: the field becomes blank.
  virtual void PutField(uint16_t fieldNumber, void* record, const void* source);  // 122
  virtual void VerifyField(uint16_t fieldNumber, void* record, bool& blank);      // 123
  virtual void UpdateFilterState();                                      // 124
  virtual void AddFilter(uintptr_t clientData, uint16_t priority, bool canAbort,
                         const void* expression, TFilterCallback callback,
                         TFilterListItem*& handle);                      // 125
  virtual void DropFilter(TFilterListItem* handle);                      // 126
  virtual void ActivateFilter(TFilterListItem* handle);                  // 127
  virtual void DeactivateFilter(TFilterListItem* handle);                // 128
  virtual void GetFilterInfo(TFilterListItem* handle, uint16_t filterId, uint16_t seqNo,
                             TFilterInfo& info);                         // 129
  virtual void Reserved130();                                            // 130
  virtual void Reserved131();                                            // 131
  virtual void Reserved132();                                            // 132
  virtual void Reserved133();                                            // 133
  virtual void Reserved134();                                            // 134
  virtual void Reserved135();                                            // 135

  // State for drivers and tests.
  TCursorState State() const { return state_; }
  TCursorDirection Direction() const { return direction_; }
  int32_t ShareMode() const { return shareMode_; }
  int32_t OpenMode() const { return openMode_; }
  const std::string& TableName() const { return tableName_; }
  TQueltFieldCache& FieldCache() { return *fieldCache_; }
  TQueltCollection& FilterList() { return *filters_; }
  bool FiltersActive() const { return filtersActive_; }
  const TRangeEnd& RangeStart() const { return rangeStart_; }
  const TRangeEnd& RangeEnd() const { return rangeEnd_; }
  bool ResyncArmed() const { return resyncArmed_; }
  bool ListingIndexes() const { return listingIndexes_; }
  uint8_t* WorkBuffer() const { return workBuffer_.get(); }
  TIndexDesc& CurrentIndex() { return currentIndex_; }
  TKeySegment& KeySegment(int index) { return keySegments_[index]; }

 protected:
  void SetState(TCursorState state) { state_ = state; }
  void SetShareMode(int32_t mode) { shareMode_ = mode; }
  void SetOpenMode(int32_t mode) { openMode_ = mode; }
  void SetPhysicalRecordSize(uint16_t size) { physicalRecordSize_ = size; }
  // The record size: the largest field offset + length, computed on first use.
  uint16_t RecordSize();
  // GetField's steps around a field read: a driver whose ReadField is final hands its own,
  // so that each field a walk reads is read without a further virtual call.
  template <class Read>
  void GetFieldWith(uint16_t fieldNumber, void* record, void* destination, bool& blank, Read read) {
    TFieldCacheItem* item = BoundItem(fieldNumber, record);
    if (!destination) {
      ReadBlankState(item, record, blank);
      return;
    }
    read(item, record, destination, blank);
    item->SetBlank(blank);
  }
  // Applies the range and the filters to the record just fetched; a refused record is
  // stepped over in the last direction.
  void AcceptRecord(void* record);
  // Every active filter accepts the record.
  bool FiltersAccept(void* record);

 private:
  void SetRangeEnd(TRangeEnd& end, bool keyItself, uint16_t fieldCount, uint16_t length,
                   const void* key, bool inclusive);
  void ActivateRangeEnd(TRangeEnd& end);
  uint16_t CountGivenKeyFields(const uint8_t* key);
  // Defined with the moves that use it, and compiled into each of them.
  inline void Fetch(TCursorDirection direction, int32_t lock, void* record, TRecProps* props);
  template <class Step>
  void ForEachBlockRecord(uint32_t& count, void* buffer, Step step);
  void EmptyTableRun();
  // The error says there is no (further) record to fetch: an end of the records, or a key
  // search that found none (a range start with nothing at or after it).
  static bool NoRecordLeft(const EQueltEngineError& e);
  TFilterListItem* CheckFilter(TFilterListItem* handle);
  // GetField without a destination: only whether the field is blank.
  [[gnu::noinline]] void ReadBlankState(TFieldCacheItem* item, void* record, bool& blank);
  // Every field read and write asks for its item, so this stays in the caller.
  TFieldCacheItem* BoundItem(uint16_t fieldNumber, void* record) {
    if (!record) RaiseEngineError(DBIERR_INVALIDPARAM);
    TFieldCacheItem* item = fieldCache_->Item(fieldNumber);
    item->Bind(record);
    return item;
  }

  uint8_t tagArea_[4] = {};
  uint16_t recordSize_ = 0;  // 0 until computed
  uint16_t physicalRecordSize_ = 0;
  void* initRecord_ = nullptr;
  void* recordBuffer_ = nullptr;
  TCursorState state_ = csClosed;
  TCursorDirection direction_ = dirForward;
  TRangeEnd rangeStart_;
  TRangeEnd rangeEnd_;
  bool filtersActive_ = false;
  int32_t openMode_;
  int32_t shareMode_;
  std::unique_ptr<uint8_t[]> workBuffer_;
  TIndexDesc currentIndex_ = {};
  TKeySegment keySegments_[kMaxKeySegments];
  bool listingIndexes_ = false;
  TObjectPtr<TQueltFieldCache> fieldCache_;
  TObjectPtr<TQueltCollection> filters_;
  bool sameRangeKey_ = false;
  bool resyncArmed_ = false;
  std::string tableName_;
  std::string fileName_;
  std::string path_;
  const char* pendingTableName_;  // the constructor's names until AfterConstruction
  const char* pendingFileName_;
  // Scratch buffers, grown once and reused: each belongs to one operation, so that none is
  // reallocated under another that is still using it (a filter callback may read fields
  // while a count runs).
  std::vector<uint8_t> fieldScratch_;
  std::vector<uint8_t> countScratch_;
  std::vector<uint8_t> keyScratch_;
  std::vector<uint8_t> emptyScratch_;
  // Keys extracted from records for the range: as long as the index's key, at least
  // kInlineKeySize; sized when a range is set, so checking a record allocates nothing.
  std::vector<uint8_t> rangeKey_;
  uint8_t* RangeKeyBuffer();
  // CheckRange's work when a range end is given.
  [[gnu::noinline]] void CheckRangeGiven(const void* record);
};

// Opens a cursor just made. One that fails to open is freed before the failure passes on, so
// the caller holds an open cursor or none.
template <class T>
T* OpenOrFree(T* cursor) {
  try {
    cursor->OpenCursor();
  } catch (...) {
    FreeObject(cursor);
    throw;
  }
  return cursor;
}
