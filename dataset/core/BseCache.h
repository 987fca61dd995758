// TBaseCacheTable: the cursor a dataset works through while it caches its updates. It wraps
// another cursor (the base): reads and positioning pass to the base, while inserts,
// modifications and deletions go into a change log (a TMemTable) whose entries carry the
// base record's bookmark, the new image and the update kind. Fetches lay a logged image over
// the base record and hide records whose kind the update-kind mask leaves out. Applying sends
// the log to the base; committing and cancelling discard it.
//
// The base's BeginCachedUpdates makes one; EndCachedUpdates hands the base back and frees
// the wrapper. The base itself is never freed here.
#pragma once

#include <cstdint>
#include <vector>

#include "dataset/core/BseMemTable.h"
#include "dataset/core/BseTable.h"

// ApplyCachedUpdates commands.
enum TCacheCommand : int32_t {
  ccCommit = 0,         // forget every change: the caller is done with the log
  ccCancel = 1,         // forget every change
  ccCancelCurrent = 2,  // forget the change of the current record
  ccPrepare = 3,        // send the changes to the base
};

class TBaseCacheTable : public TBaseTable {
 public:
  // Property ids (their low 16 bits).
  static constexpr uint32_t kPropUpdateMask = 3;     // 1 byte, read and write
  static constexpr uint32_t kPropKeepBaseImage = 4;  // write: fetches show the base's image
  static constexpr uint32_t kPropLogCount = 5;       // 4 bytes, read
  static constexpr uint8_t kDefaultMask = kShowModified | kShowInserted | kShowUnmodified;

  // Takes the base's open and share modes, owner and collection.
  explicit TBaseCacheTable(TBaseTable* base);

  TBaseTable* Base() const { return base_; }
  TMemTable* ChangeLog() const { return log_.get(); }

  void GetProp(uint32_t id, void* value, uint16_t maxLength, uint16_t& length) override;  // 1
  void SetProp(uint32_t id, intptr_t value) override;                                     // 2
  void CheckProp(uint32_t id, intptr_t value) override;                                   // 3

  // Passed to the base.
  std::string GetFileName() override;                                    // 9
  void SetFileName(const char* name) override;                           // 10
  std::string GetPath() override;                                        // 11
  void SetPath(const std::string& path) override;                        // 12
  uint16_t GetPhysicalRecordSize() override;                             // 14
  // The base's as well: callers size their record buffers by it, and the base fetches into
  // them and the log's images are copied back into them.
  uint16_t GetRecordBufferSize() override;                               // 15
  uint16_t GetBookmarkSize() override;                                   // 16
  void GetFieldDescriptionAt(uint16_t position, uint16_t length,
                             TFieldDesc& descriptor) override;           // 17
  uint16_t GetSearchMode(bool inclusive, bool forward) override;         // 18
  void CreateHook() override;                                            // 19
  void DestroyHook() override;                                           // 20
  void EngineFirst() override;                                           // 21
  void EngineLast() override;                                            // 22
  void EngineNext() override;                                            // 23
  void EnginePrior() override;                                           // 24
  void ReadField(TFieldCacheItem* item, void* record, void* destination,
                 bool& blank) override;                                  // 28
  void WriteField(TFieldCacheItem* item, void* record, const void* source) override;  // 29
  void Hook30() override;                                                // 30
  void GetRecordShape(uint16_t& fieldCount, uint16_t& recordSize) override;  // 32
  void OpenCursor() override;                                            // 33
  void CloseCursor() override;                                           // 34
  void CloneCursor(bool readOnly, bool unidirectional, TBaseTable*& cursor) override;  // 38
  void Reserved39() override;                                            // 39
  void Reserved40() override;                                            // 40
  void GetFieldDescription(uint16_t number, uint16_t flags, TFieldDesc& descriptor,
                           uint16_t& localType, uint16_t& localSize) override;  // 41
  void GetFieldDescriptions(TFieldDesc* descriptors, uint16_t capacity) override;  // 42
  void SetToBegin() override;                                            // 43
  void SetToEnd() override;                                              // 44
  void GetBookmark(void* bookmark) override;                             // 46
  void SetToBookmark(const void* bookmark) override;                     // 47
  void SetToBookmarkLocked(const void* bookmark, void* record, int32_t lock) override;  // 48
  void CompareBookmarks(const void* first, const void* second, int16_t& result) override;  // 50
  void AfterFetch(TRecProps* props) override;                            // 53
  void SeekKey(bool keyItself, void* record, const void* key, uint16_t length,
               uint16_t fieldCount) override;                            // 59
  void GetValidityCheck() override;                                      // 60
  void Reserved61() override;                                            // 61
  void BeginCursorTransaction(bool asked) override;                      // 62
  void EndCursorTransaction(bool asked) override;                        // 63
  void ReleaseLock(int32_t which) override;                              // 65
  void Reserved66() override;                                            // 66
  void Reserved67(int16_t& value) override;                              // 67
  void Reserved68(int32_t& value) override;                              // 68
  void InitRecord(void* record) override;                                // 69
  void ClearDeletedFlag() override;                                      // 74
  void GetSeqNo(uint32_t& seqNo) override;                               // 77
  void SetToSeqNo(uint32_t seqNo) override;                              // 78
  void GetCursorProps(TCursorProps& props) override;                     // 79
  void ReadAtPosition(uint32_t position) override;                       // 83
  void Hook84() override;                                                // 84
  void ForceReread() override;                                           // 85
  void Reserved87() override;                                            // 87
  void Reserved88() override;                                            // 88
  void SetRange(bool keyItself, uint16_t startFieldCount, uint16_t startLength,
                const void* startKey, bool startInclusive, uint16_t endFieldCount,
                uint16_t endLength, const void* endKey, bool endInclusive) override;  // 89
  void ResetRange() override;                                            // 90
  void CompareKeys(const void* key, const void* otherKey, uint16_t fieldCount,
                   uint16_t partialLength, int16_t& result) override;   // 91
  void SetToKey(uint16_t searchCondition, bool keyItself, const void* key, uint16_t length,
                uint16_t fieldCount) override;                           // 94
  void SearchKey(uint16_t searchMode, bool keyItself, void* record, const void* key,
                 uint16_t length, uint16_t fieldCount) override;         // 95
  void ExtractRecordKey(const void* record, void* key) override;         // 96
  void ExtractKey(const void* record, void* key, uint16_t fieldCount,
                  uint16_t length) override;                             // 97
  void GetIndexDescription(uint16_t indexNumber, TIndexDesc& descriptor) override;  // 98
  void GetIndexDescriptions(TIndexDesc* descriptors, uint16_t capacity) override;  // 99
  void Reserved100() override;                                           // 100
  void Reserved101() override;                                           // 101
  void EmptyTableExclusive() override;                                   // 103
  void AddIndex(const TIndexDesc& descriptor, bool flag) override;       // 104
  void DropIndex(const char* indexName, const char* tagName, uint16_t indexNumber) override;  // 105
  void SetReadLock(int32_t mode) override;                               // 110
  void GetTagArea(void*& area) override;                                 // 112
  void OpenBlob(void* record, uint16_t fieldNumber, int32_t mode) override;         // 113
  void GetBlobSize(void* record, uint16_t fieldNumber, uint32_t& size) override;    // 114
  void GetBlob(void* record, uint16_t fieldNumber, uint32_t offset, uint32_t length,
               void* destination, uint32_t& read) override;              // 115
  void PutBlob(void* record, uint16_t fieldNumber, uint32_t offset, uint32_t length,
               const void* source) override;                             // 116
  void TruncateBlob(void* record, uint16_t fieldNumber, uint32_t length) override;  // 117
  void FreeBlob(void* record, uint16_t fieldNumber) override;            // 118
  void Reserved119() override;                                           // 119
  void Reserved120() override;                                           // 120
  void GetField(uint16_t fieldNumber, void* record, void* destination, bool& blank) override;  // 121
  void PutField(uint16_t fieldNumber, void* record, const void* source) override;  // 122
  void VerifyField(uint16_t fieldNumber, void* record, bool& blank) override;      // 123
  void AddFilter(uintptr_t clientData, uint16_t priority, bool canAbort, const void* expression,
                 TFilterCallback callback, TFilterListItem*& handle) override;  // 125
  void DropFilter(TFilterListItem* handle) override;                     // 126
  void ActivateFilter(TFilterListItem* handle) override;                 // 127
  void DeactivateFilter(TFilterListItem* handle) override;               // 128
  void GetFilterInfo(TFilterListItem* handle, uint16_t filterId, uint16_t seqNo,
                     TFilterInfo& info) override;                        // 129

  // Fetches through the base that skip what the mask hides.
  void GotoFirst() override;                                             // 51
  void GotoLast() override;                                              // 52
  void GetNextRecord(int32_t lock, void* record, TRecProps* props) override;   // 54
  void GetPriorRecord(int32_t lock, void* record, TRecProps* props) override;  // 55
  // A current record the mask hides raises NOCURRREC.
  void GetRecord(int32_t lock, void* record, TRecProps* props) override;  // 57

  // Changes go to the log.
  void InsertRecord(int32_t lock, void* record) override;                // 70
  void AppendRecord(void* record) override;                              // 71
  void ModifyRecord(void* record, bool releaseLock) override;            // 72
  void DeleteRecord(void* record) override;                              // 73

  // What the log makes visible, counted or read in a block: logged records as the mask shows
  // them, inserted ones counted. Block writes go to the log record by record, and a forced
  // re-read lays the logged image over the base's record (the base rules of both, here).
  void ReadBlock(uint32_t& count, void* buffer) override;                // 75
  void GetRecordCount(uint32_t& count) override;                         // 80
  void GetExactRecordCount(uint32_t& count) override;                    // 81

  // No index switch while caching (NOSUCHINDEX).
  void SwitchToIndex(const char* indexName, const char* tagName, uint16_t indexNumber,
                     bool stayOnRecord) override;                        // 93
  // No cache inside a cache.
  void BeginCachedUpdates(TBaseTable*& cursor) override;                 // 106
  // cursor becomes the base and this cursor is freed: nothing may touch it afterwards.
  void EndCachedUpdates(TBaseTable*& cursor) override;                   // 107
  void ApplyCachedUpdates(int32_t command) override;                     // 108
  void GetChangeLog(TBaseTable*& log) override;                          // 109

  // 136: whether the base's current record, just fetched into record, is shown; when it is,
  // its logged image (unless the base image is asked for) is laid over record and props
  // (when given) get its entry's record properties, zeros for a record without one.
  virtual bool IsVisible(void* record, TRecProps* props);

 private:
  TBaseCacheTable(TBaseTable* base, const TCursorProps& baseProps);
  // The base's current bookmark in the scratch buffer.
  const uint8_t* BaseBookmark();
  // Gives the base this cursor's record buffer, when it has one; the buffer the base fetches
  // into.
  void* HandBufferToBase();
  // True when the log neither hides nor changes any record of the base.
  bool ShowsBaseAsIs();
  // What the base counted (baseCount) as this cursor shows it.
  uint32_t VisibleCount(uint32_t baseCount);

  TBaseTable* base_;
  TObjectPtr<TMemTable> log_;
  uint8_t mask_ = kDefaultMask;
  bool keepBaseImage_ = false;
  std::vector<uint8_t> bookmark_;  // the base's bookmark size
};
