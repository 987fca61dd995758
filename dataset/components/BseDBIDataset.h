// TqlDBIDataset: the library's dataset base. It presents one open cursor of the engine through
// the class library's dataset interface, and reaches that cursor only through the engine
// facade (TVirtEng), whose non-zero results become ETDBEngineError through CheckEngineResult.
//
// Record buffer: the cursor's record image, the calculated-fields area, one cached string
// per blob field, the record information (number, update status, bookmark flag) and the
// cursor's bookmark of the record, in that order. Key buffers (lookup, ranges, saved) are an
// 8-byte header and one record image each.
//
// The component classes (session-bound datasets, the table) fill the slots that supply the
// engine and create the cursor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classlib/Db.h"
#include "classlib/DbFilter.h"
#include "dataset/components/BseCompUtils.h"
#include "dataset/core/BseEngine.h"
#include "dataset/core/BseFilter.h"
#include "dataset/core/CursorProps.h"
#include "dataset/core/FieldDesc.h"
#include "dataset/core/RecProps.h"

class TqlSession;
class TqlSessionlist;
class TqlDBIDataset;

// Applies one cached update for a dataset; the table component publishes it.
class TTDataSetUpdateObject : public TComponent {
 public:
  using TComponent::TComponent;
  virtual TDataSet* GetDataSet() = 0;
  virtual void SetDataSet(TDataSet* dataSet) = 0;
  virtual void Apply(TCachedUpdateKind kind) = 0;
};

#pragma pack(push, 1)
// The record information area of a record buffer.
struct TDBIRecInfo {
  int32_t RecordNumber;
  uint8_t UpdateStatus;  // TUpdateStatus
  uint8_t BookmarkFlag;  // TBookmarkFlag
  uint8_t Unused[2];
};
// The header in front of each key buffer's record image.
struct TDBIKeyHeader {
  uint8_t Modified;
  uint8_t Exclusive;  // the range end point is excluded
  uint8_t Unused[2];
  int32_t FieldCount;
};
// What the cached-update callback works on. The record pointers never leave the process, so
// they are full-width.
struct TDBIUpdateBuffer {
  uint16_t ErrorCode;
  int32_t Operation;  // 1 modify, 2 insert, 3 delete
  uint16_t RecordSize;
  uint8_t* NewRecord;
  uint8_t* OldRecord;
};
#pragma pack(pop)
static_assert(sizeof(TDBIRecInfo) == 8);
static_assert(offsetof(TDBIRecInfo, BookmarkFlag) == 5);
static_assert(sizeof(TDBIKeyHeader) == 8);
static_assert(offsetof(TDBIKeyHeader, FieldCount) == 4);
static_assert(offsetof(TDBIUpdateBuffer, RecordSize) == 6);
static_assert(offsetof(TDBIUpdateBuffer, NewRecord) == 8);

// Which key buffer.
enum TDBIKeyIndex : int { kiLookup = 0, kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd, kiSave, kiCount };

// The cursor property ids the dataset reads and sets.
inline constexpr uint32_t kCurPropMaxFieldId = 0x0005000F;
inline constexpr uint32_t kCurPropHiddenFields = 0x04050004;
inline constexpr uint32_t kCurPropObjectType = 0x00050011;
inline constexpr uint32_t kCurPropNativeName = 0x00050010;
// The cursor base knows "between records" by its bare number (0x00050014 in the engine's
// full numbering), so it is sent as the cursors know it.
inline constexpr uint32_t kCurPropBetweenRecords = TBaseTable::kPropBetweenRecords;
inline constexpr uint32_t kCurPropOldRecord = 0x05050004;

inline constexpr int kBlockBufferSize = 0x6000;

class TqlDBIDataset : public TDataSet {
 public:
  using TUpdateErrorEvent =
      std::function<void(TDataSet&, EDatabaseError&, TCachedUpdateKind, TUpdateAction&)>;
  using TUpdateRecordEvent = std::function<void(TDataSet&, TCachedUpdateKind, TUpdateAction&)>;

  explicit TqlDBIDataset(TComponent* owner);
  ~TqlDBIDataset() override;
  // Takes its session list (a slot the component classes fill).
  void AfterConstruction() override;
  // Closes through the base, then lets go of the update object.
  void BeforeDestruction() override;

  TBaseTable* Handle() const { return handle_; }

  // --- new slots ---
  virtual TVirtEng* Engine() = 0;
  virtual void SetSessionList() = 0;
  virtual TqlSession* DefaultSession() = 0;
  virtual TBaseTable* CreateHandle() { return nullptr; }
  virtual void DestroyHandle();
  virtual void DestroyLookupCursor() {}
  virtual TBaseTable* GetLookupCursor(const std::string& keyFields, bool caseInsensitive);
  virtual void PrepareCursor() {}

  // --- field data, blobs, bookmarks ---
  bool GetFieldData(TField* field, void* buffer) override;
  // Final: the by-field form reads a data field with its work without a further virtual call.
  bool GetFieldData(int fieldNo, void* buffer) final;
  void SetFieldData(TField* field, const void* buffer) override;
  int GetBlobFieldData(int fieldNo, std::string& buffer) override;
  void CloseBlob(TField* field) override;
  std::string ReadBlobCache(TField* field, uint8_t* recordBuffer) const;
  void WriteBlobCache(TField* field, uint8_t* recordBuffer, const std::string& value);
  int Translate(const char* source, char* dest, bool toOem) override;
  std::string GetFieldFullName(TField* field) override;
  bool BookmarkValid(const void* bookmark) override;
  int CompareBookmarks(const void* bookmark1, const void* bookmark2) override;
  bool GetCurrentRecord(uint8_t* buffer) override;

  // --- navigation, editing, searches ---
  bool IsSequenced() override;
  void SetRecNo(int value) override;
  void Post() override;
  void Cancel() override;
  bool GetIsIndexField(TField* field) override;
  bool Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) override;
  Variant Lookup(const std::string& keyFields, const Variant& keyValues,
                 const std::string& resultFields) override;
  // Passed on from every move, so it stays in the caller.
  void DataEvent(TDataEvent event, intptr_t info) override {
    if (event == deParentScroll) [[unlikely]] {
      ParentScrolled(info);
      return;
    }
    TDataSet::DataEvent(event, info);
  }

  // --- index keys and ranges (the table component builds on these) ---
  void ReadIndexInfo();
  void ChangeIndex(const char* indexName, const char* tagName);
  TField* IndexFieldByPosition(int position);
  void AssignIndexField(int position, const TField& value);
  bool ApplyKeyRange();
  bool ClearKeyRange();
  void SetLinkRange(const std::vector<TField*>& masterFields);
  void PostKeyBuffer(bool commit);
  bool FieldsMatchIndex(const std::vector<TField*>& fields, bool caseInsensitive) const;
  int IndexFieldCount() const { return indexFieldCount_; }
  uint16_t KeySize() const { return keySize_; }

  // --- filters, cached updates ---
  void SetFilterText(const std::string& value) override;
  void SetFiltered(bool value) override;
  void SetFilterOptions(TFilterOptions value) override;
  void SetOnFilterRecord(TFilterRecordEvent handler) override;
  bool CachedUpdates() const { return cachedUpdates_; }
  void SetCachedUpdates(bool value);
  TTDataSetUpdateObject* UpdateObject() const { return updateObject_; }
  void SetUpdateObject(TTDataSetUpdateObject* value);
  const TUpdateErrorEvent& OnUpdateError() const { return onUpdateError_; }
  void SetOnUpdateError(TUpdateErrorEvent handler);
  TUpdateRecordEvent OnUpdateRecord;
  TUpdateStatus UpdateStatus() override;
  Variant GetStateFieldValue(TDataSetState state, TField* field) override;
  void SetStateFieldValue(TDataSetState state, TField* field, const Variant& value) override;
  bool NeedsUpdateCallback() const;
  bool NeedsUpdateHandler() const;
  // Runs with the update buffer filled; gives the callback's result code.
  int32_t UpdateCallback();
  // The engine's questions about constraints; DBIERR_NA when a request is not answered.
  uint16_t ConstraintRequest(int32_t request, void* info);
  TDBIUpdateBuffer* UpdateBuffer() const { return updateBuffer_; }

  // --- block reading ---
  void SetBlockReadSize(int value) override;

 protected:
  // --- the class library's slots ---
  void OpenCursor(bool infoQuery) override;
  void CloseCursor() override;
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  void InternalHandleException() override;
  bool IsCursorOpen() override { return handle_ != nullptr; }
  uint8_t* AllocRecordBuffer() override;
  void FreeRecordBuffer(uint8_t*& buffer) override;
  TGetResult GetRecord(uint8_t* buffer, TGetMode mode, bool doCheck) override;
  int GetRecordSize() override { return recordSize_; }
  void InitRecord(uint8_t* buffer) override;
  void InternalInitRecord(uint8_t* buffer) override;
  void ClearCalcFields(uint8_t* buffer) override;
  void GetBookmarkData(uint8_t* buffer, void* data) override;
  TBookmarkFlag GetBookmarkFlag(uint8_t* buffer) override;
  void SetBookmarkFlag(uint8_t* buffer, TBookmarkFlag flag) override;
  void SetBookmarkData(uint8_t* buffer, const void* data) override;
  void InternalGotoBookmark(const void* bookmark) override;
  void InternalSetToRecord(uint8_t* buffer) override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalEdit() override;
  void InternalInsert() override;
  void InternalPost() override;
  void InternalAddRecord(uint8_t* buffer, bool append) override;
  void InternalDelete() override;
  void InternalCancel() override;
  void InternalRefresh() override;
  bool GetCanModify() override;
  int GetRecordCount() override;
  int GetRecNo() override;
  bool FindRecord(bool restart, bool goForward) override;
  void BlockReadNext() override;

  // --- shared steps ---
  void ComputeBufferLayout(bool freshProps);
  // Browsing is the state nearly every field read comes in, so it is answered here.
  bool RecordBufferForState(uint8_t*& buffer) {
    if (State() != dsBrowse) return StateRecordBuffer(buffer);
    buffer = IsEmpty() ? nullptr : ActiveBuffer();
    return buffer != nullptr;
  }
  bool StateRecordBuffer(uint8_t*& buffer);
  // GetFieldData by number (defined with, and used only by, the two GetFieldData forms).
  inline bool ReadFieldData(int fieldNo, void* buffer);
  // ReadFieldData in any state but browsing, or from a block.
  [[gnu::noinline]] bool ReadFieldDataApart(int fieldNo, void* buffer);
  // GetFieldData of a calculated or lookup field.
  [[gnu::noinline]] bool ReadCalculatedField(TField* field, void* buffer);
  TDBIRecInfo& Info(uint8_t* buffer) const { return *reinterpret_cast<TDBIRecInfo*>(buffer + infoOffset_); }
  // Every record read clears the cache, which most tables (without blobs) do not have.
  void ClearBlobCache(uint8_t* buffer) {
    if (BlobFieldCount() > 0) ClearBlobSlots(buffer);
  }
  void ClearBlobSlots(uint8_t* buffer);
  // Facade result check with this dataset's engine.
  // Every field read is checked: a call that succeeded does not look for its engine.
  void Check(uint16_t code) {
    if (code != 0) CheckFailed(code);
  }
  [[noreturn]] void CheckFailed(uint16_t code);
  // Field definitions from the cursor's descriptors (recursive for object types).
  void AddFieldDef(const std::vector<TFieldDesc>& descriptors, size_t& index, TFieldDefs& defs,
                   const TBits& required, int& fieldId);
  void AllocateKeyBuffers();
  void ReleaseKeyBuffers();
  uint8_t* ResetKeyBuffer(uint8_t* buffer);
  TDBIKeyHeader& KeyHeader(TDBIKeyIndex index) const {
    return *reinterpret_cast<TDBIKeyHeader*>(keyBuffers_[index]);
  }
  uint8_t* KeyBuffer(TDBIKeyIndex index) const { return keyBuffers_[index]; }
  // Makes a key buffer the one edited in the key state (as the table's key searches do).
  void SetCurrentKeyBuffer(TDBIKeyIndex index) { keyBuffer_ = keyBuffers_[index]; }
  bool LocateRecord(const std::string& keyFields, const Variant& keyValues,
                    TLocateOptions options, bool synchronise);
  TFilterListItem* MakeLookupFilter(const std::vector<TField*>& fields, const Variant& values,
                                    uint16_t priority, TLocateOptions options);
  TFilterListItem* MakeExpressionFilter(const std::string& text, TFilterOptions options,
                                        uint16_t priority);
  TFilterListItem* MakeCallbackFilter(uint16_t priority);
  static int32_t FilterCallback(uintptr_t clientData, void* record, int32_t reserved);
  void EnableFilters();
  void DisableFilters();
  void ReplaceFilter(TFilterListItem*& filter, TFilterListItem* replacement);
  void ApplyFilterText(const std::string& text, TFilterOptions options);
  void PrepareUpdateBuffers(bool make);
  void InstallUpdateCallback(bool install);
  uint8_t* ReadOldRecord();
  // Frees the buffers, recomputes the layout from fresh cursor properties and makes them
  // again; a failure leaves the dataset closed.
  void RebuildBuffers(bool keyBuffers);

  TDBIKeyHeader* CurrentKeyHeader() const { return reinterpret_cast<TDBIKeyHeader*>(keyBuffer_); }
  TFilterListItem* ExpressionFilter() const { return exprFilter_; }
  TFilterListItem* CallbackFilter() const { return funcFilter_; }
  uint8_t* BlockBuffer() const { return blockBuffer_.get(); }
  int BlockCapacity() const { return blockCapacity_; }
  int BookmarkOffset() const { return bookmarkOffset_; }
  int RecordBufferSize() const { return recBufSize_; }

 private:
  // A master moved: the dataset goes to its first record, then passes the event on as any
  // other (a frame DataEvent's common case does without).
  [[gnu::noinline]] void ParentScrolled(intptr_t info);
  // The blob stream works on the record buffers and the blob cache of its dataset.
  friend class TqlBlobStream;

  TBaseTable* handle_ = nullptr;
  TRecProps recProps_ = {};
  TFilterListItem* exprFilter_ = nullptr;
  TFilterListItem* funcFilter_ = nullptr;
  uint8_t* filterBuffer_ = nullptr;
  uint16_t indexFieldMap_[16] = {};
  bool expIndex_ = false;
  bool caseInsIndex_ = false;
  bool cachedUpdates_ = false;
  bool inUpdateCallback_ = false;
  bool canModify_ = false;
  bool cacheBlobs_ = true;
  uint16_t keySize_ = 0;
  TDBIUpdateBuffer* updateBuffer_ = nullptr;
  std::unique_ptr<TqlDBICallback> updateCallback_;
  uint8_t* keyBuffers_[kiCount] = {};
  uint8_t* keyBuffer_ = nullptr;
  uint8_t recordNumbering_ = 0;
  int32_t indexFieldCount_ = 0;
  // The areas of a record buffer add up past 16 bits when the record image alone nears 64 KB.
  uint32_t recordSize_ = 0;
  uint32_t bookmarkOffset_ = 0;
  uint32_t infoOffset_ = 0;
  uint32_t blobCacheOffset_ = 0;
  uint32_t recBufSize_ = 0;
  bool constraintsRegistered_ = false;
  int32_t blockCapacity_ = 0;
  int32_t blockIndex_ = 0;
  int32_t blockCount_ = 0;
  int32_t blockTotal_ = 0;
  std::unique_ptr<uint8_t[]> blockBuffer_;
  uint32_t parentPosition_ = 0;
  TTDataSetUpdateObject* updateObject_ = nullptr;
  TUpdateErrorEvent onUpdateError_;
  std::vector<uint8_t> scratch_;  // the record a bookmark check reads into
};
