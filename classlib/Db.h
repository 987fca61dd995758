// The class library's dataset base, TDataSet: states, opening and closing a cursor, the ring
// of record buffers, navigation, editing, bookmarks, calculated and lookup fields, filters as
// properties, searches and the data events its data sources pass on.
//
// A descendant supplies the cursor through the Internal* operations and the record-buffer
// operations (AllocRecordBuffer, GetRecord, the bookmark accessors ...); the base decides
// when to call them. Buffers: BufferCount buffers hold the records a data link shows, one
// more (TempBuffer) receives the record being fetched. The active buffer is the current
// record; CurrentRecord names the buffer the cursor sits on (-1 when unknown), so the
// cursor is moved back to the active record (UpdateCursorPos) before it is used.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "classlib/Classes.h"
#include "classlib/Component.h"
#include "classlib/DbFields.h"
#include "classlib/DbTypes.h"
#include "classlib/Variants.h"

class TDataSource;

// Bookmark bytes as a dataset hands them out; empty stands for no bookmark.
using TBookmark = std::string;

class TDataSet : public TComponent {
 public:
  using TNotifyEvent = std::function<void(TDataSet&)>;
  using TErrorEvent = std::function<void(TDataSet&, EDatabaseError&, TDataAction&)>;
  using TFilterRecordEvent = std::function<void(TDataSet&, bool& accept)>;

  explicit TDataSet(TComponent* owner);
  ~TDataSet() override;
  // Closes the dataset while its overrides still answer.
  void BeforeDestruction() override;

  // --- state and lifecycle ---
  TDataSetState State() const { return state_; }
  bool Active() const { return state_ != dsInactive; }
  // While a form sets the stored properties (csLoading) the value waits for Loaded.
  void SetActive(bool value);
  void Loaded() override;
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  // "Cannot perform this operation on a closed dataset" / "... on an open dataset".
  void CheckActive() const {
    if (state_ == dsInactive) ClosedError();
  }
  void CheckInactive() const;
  // Posts or cancels a pending edit and posts a key edit. Every move asks first, so the
  // browsing case stays in the caller.
  void CheckBrowseMode() {
    CheckActive();
    DataEvent(deCheckBrowseMode, 0);
    if (state_ == dsEdit || state_ == dsInsert || state_ == dsSetKey) EndEditing();
  }
  bool Modified() const { return modified_; }
  bool CanModify() { return GetCanModify(); }

  // --- navigation ---
  void First();
  void Last();
  void Next();
  void Prior();
  int MoveBy(int distance);
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const { return activeRecord_ >= recordCount_; }
  int RecNo() { return GetRecNo(); }
  virtual void SetRecNo(int) {}
  int RecordCount() { return GetRecordCount(); }
  virtual bool IsSequenced() { return true; }
  void Resync(TResyncMode mode);
  void CursorPosChanged() { currentRecord_ = -1; }
  void UpdateCursorPos();
  // The buffer of the current record for the record-reading operations; false when none.
  virtual bool GetCurrentRecord(uint8_t* buffer);

  // --- editing ---
  void Insert();
  void Append();
  void Edit();
  virtual void Post();
  virtual void Cancel();
  void Delete();
  void Refresh();
  void InsertRecord(const std::vector<Variant>& values);
  void AppendRecord(const std::vector<Variant>& values);
  // Assigns the values to the first fields in order; an Empty variant leaves a field alone.
  void SetFields(const std::vector<Variant>& values);
  void UpdateRecord();
  void ClearFields();

  // --- bookmarks ---
  int BookmarkSize() const { return bookmarkSize_; }
  void SetBookmarkSize(int size) { bookmarkSize_ = size; }
  bool BookmarkAvailable();
  // The current record's bookmark, empty when none is available.
  TBookmark GetBookmark();
  TBookmark Bookmark() { return GetBookmark(); }
  void GotoBookmark(const TBookmark& bookmark);
  void SetBookmark(const TBookmark& bookmark) { GotoBookmark(bookmark); }
  virtual bool BookmarkValid(const void* bookmark);
  // -1, 0 or 1; nullptr stands for no bookmark.
  virtual int CompareBookmarks(const void* bookmark1, const void* bookmark2);

  // --- fields ---
  TFields& Fields() { return fields_; }
  const TFields& Fields() const { return fields_; }
  int FieldCount() const { return fields_.Count(); }
  TFieldDefs& FieldDefs() { return *fieldDefs_; }
  TCheckConstraints& Constraints() { return constraints_; }
  TField* FindField(const std::string& name) const { return fields_.FindField(name); }
  TField* FieldByName(const std::string& name) const { return fields_.FieldByName(name); }
  TField* FieldByNumber(int fieldNo) const { return fields_.FieldByNumber(fieldNo); }
  // The fields named in a ';'-separated list, in order; raises for a missing one.
  void GetFieldList(std::vector<TField*>& list, const std::string& fieldNames) const;
  // The same list, kept from the previous call with the same names while the dataset's
  // fields stay as they were, so that a search run again and again looks its fields up
  // once. The list handed out stays as it is while its holder keeps it, whatever later
  // calls (a search run from inside another one) ask for.
  std::shared_ptr<const std::vector<TField*>> KeptFieldList(const std::string& fieldNames);
  // The value of one field, or an array of the values of several (';'-separated).
  Variant FieldValues(const std::string& fieldNames) const;
  void SetFieldValues(const std::string& fieldNames, const Variant& value);
  bool DefaultFields() const { return defaultFields_; }
  bool AutoCalcFields = true;
  // Object fields shown as trees, and arrays kept sparse: kept for the drivers' field setup.
  bool ObjectView = false;
  bool SparseArrays = false;
  int CalcFieldsSize() const { return calcFieldsSize_; }
  int BlobFieldCount() const { return blobFieldCount_; }

  virtual bool GetFieldData(TField* field, void* buffer);
  virtual bool GetFieldData(int fieldNo, void* buffer);
  virtual void SetFieldData(TField* field, const void* buffer);
  // Bytes read into the array (grown as needed); the base reads the field's blob stream.
  virtual int GetBlobFieldData(int fieldNo, std::string& buffer);
  // The stream over a blob field of the current record; the base has none (nullptr).
  virtual std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode);
  virtual void CloseBlob(TField*) {}
  // Converts a zero-terminated text between the native and ANSI character sets; gives the
  // length. The base copies.
  virtual int Translate(const char* source, char* dest, bool toOem);
  virtual std::string GetFieldFullName(TField* field);
  virtual Variant GetStateFieldValue(TDataSetState state, TField* field);
  virtual void SetStateFieldValue(TDataSetState state, TField* field, const Variant& value);
  virtual bool GetIsIndexField(TField*) { return false; }
  virtual TUpdateStatus UpdateStatus() { return usUnmodified; }

  // --- filters and searches ---
  const std::string& Filter() const { return filterText_; }
  bool Filtered() const { return filtered_; }
  TFilterOptions FilterOptions() const { return filterOptions_; }
  const TFilterRecordEvent& OnFilterRecord() const { return onFilterRecord_; }
  virtual void SetFilterText(const std::string& value) { filterText_ = value; }
  virtual void SetFiltered(bool value) { filtered_ = value; }
  virtual void SetFilterOptions(TFilterOptions value) { filterOptions_ = value; }
  virtual void SetOnFilterRecord(TFilterRecordEvent handler) { onFilterRecord_ = std::move(handler); }
  bool FindFirst() { return found_ = FindRecord(true, true); }
  bool FindLast() { return found_ = FindRecord(true, false); }
  bool FindNext() { return found_ = FindRecord(false, true); }
  bool FindPrior() { return found_ = FindRecord(false, false); }
  bool Found() const { return found_; }
  virtual bool Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options);
  virtual Variant Lookup(const std::string& keyFields, const Variant& keyValues,
                         const std::string& resultFields);

  // --- block reading ---
  int BlockReadSize() const { return blockReadSize_; }
  // Above 0 the dataset reads ahead in blocks (state dsBlockRead) and moves forward only.
  virtual void SetBlockReadSize(int value);

  // --- data sources and links ---
  virtual TDataSource* GetDataSource() { return nullptr; }
  // The master fields and this dataset's fields that a master-detail link pairs; none here.
  virtual void GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields) {
    masterFields.clear();
    detailFields.clear();
  }
  // True when the data source leads, through masters, back to this dataset.
  bool IsLinkedTo(TDataSource* dataSource);
  void DisableControls() { ++disableCount_; }
  void EnableControls();
  bool ControlsDisabled() const { return disableCount_ > 0; }
  // Every move sends events, which a dataset without data sources only looks at: that case
  // stays in the caller (the descendants' overrides pass on to here).
  virtual void DataEvent(TDataEvent event, intptr_t info) {
    // An event that concerns the dataset or a listener leaves, so that the looking keeps no
    // frame of its own.
    if (OwnsDataEvent(event) || PassesDataEvents()) [[unlikely]]
      DeliverDataEvent(event, info);
  }
  // Recomputes the number of buffers from the data links' needs.
  void UpdateBufferCount();
  int BufferCount() const { return bufferCount_; }
  int ActiveRecord() const { return activeRecord_; }
  int BufferedRecordCount() const { return recordCount_; }

  // --- field and index definitions ---
  // Builds the field definitions: from the open cursor, or by opening it for that alone.
  virtual void InitFieldDefs();
  virtual void UpdateIndexDefs() {}
  // A field or index definition was changed by the dataset's user.
  virtual void DefChanged(TObject* /*sender*/) {}
  // While one lives the dataset reads its definitions from its source: what changes in them
  // then mirrors the source and is no edit of the user's.
  class TDefsReading {
   public:
    explicit TDefsReading(TDataSet& dataSet) : dataSet_(dataSet) { ++dataSet_.defsReading_; }
    ~TDefsReading() { --dataSet_.defsReading_; }
    TDefsReading(const TDefsReading&) = delete;
    TDefsReading& operator=(const TDefsReading&) = delete;

   private:
    TDataSet& dataSet_;
  };
  // The definition collections announce each change here; DefChanged hears of the user's.
  void NotifyDefChanged(TObject* sender) {
    if (defsReading_ == 0) DefChanged(sender);
  }

  // --- events ---
  TNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeInsert, AfterInsert,
      BeforeEdit, AfterEdit, BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete,
      AfterDelete, BeforeScroll, AfterScroll, OnCalcFields, OnNewRecord;
  TErrorEvent OnDeleteError, OnEditError, OnPostError;

 protected:
  friend class TDataSource;
  friend class TField;

  // --- what a descendant supplies ---
  virtual uint8_t* AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(uint8_t*& buffer) = 0;
  virtual void GetBookmarkData(uint8_t* buffer, void* data) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(uint8_t* buffer) = 0;
  virtual void SetBookmarkFlag(uint8_t* buffer, TBookmarkFlag flag) = 0;
  virtual void SetBookmarkData(uint8_t* buffer, const void* data) = 0;
  virtual TGetResult GetRecord(uint8_t* buffer, TGetMode mode, bool doCheck) = 0;
  virtual int GetRecordSize() = 0;
  virtual void InternalAddRecord(uint8_t* buffer, bool append) = 0;
  virtual void InternalClose() = 0;
  virtual void InternalDelete() = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalGotoBookmark(const void* bookmark) = 0;
  virtual void InternalHandleException() = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual void InternalInitRecord(uint8_t* buffer) = 0;
  virtual void InternalLast() = 0;
  virtual void InternalOpen() = 0;
  // The base checks the required fields.
  virtual void InternalPost();
  virtual void InternalSetToRecord(uint8_t* buffer) = 0;
  virtual bool IsCursorOpen() = 0;
  virtual void InternalCancel() {}
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  virtual void InternalRefresh() {}

  // --- overridable steps ---
  virtual void OpenCursor(bool infoQuery);
  virtual void CloseCursor();
  virtual void InitRecord(uint8_t* buffer);
  virtual void ClearCalcFields(uint8_t*) {}
  virtual void CalculateFields(uint8_t* buffer);
  virtual bool GetCanModify() { return true; }
  virtual int GetRecordCount() { return -1; }
  virtual int GetRecNo() { return -1; }
  virtual bool FindRecord(bool restart, bool goForward);
  virtual void BlockReadNext() { MoveBy(1); }
  virtual void DoOnNewRecord();
  virtual void CreateFields();
  virtual void DestroyFields();
  // Binds the fields to the definitions (true) or releases them (false); computes the
  // calculated-fields area and numbers the blob fields.
  virtual void BindFields(bool binding);

  // --- machinery for descendants ---
  uint8_t* ActiveBuffer() const { return buffers_.empty() ? nullptr : buffers_[static_cast<size_t>(activeRecord_)]; }
  uint8_t* TempBuffer() const { return buffers_.empty() ? nullptr : buffers_[static_cast<size_t>(recordCount_)]; }
  uint8_t* CalcBuffer() const { return calcBuffer_; }
  uint8_t* Buffer(int index) const { return buffers_.at(static_cast<size_t>(index)); }
  int CurrentRecord() const { return currentRecord_; }
  TDataSetState SetTempState(TDataSetState state);
  void RestoreState(TDataSetState state);
  void SetState(TDataSetState state);
  void SetModified(bool value) { modified_ = value; }
  // Sizes the list of record buffers (BufferCount + 1 when open, 0 to free them).
  void SetBufListSize(int size);
  void ClearBuffers();
  // Every record read asks for its calculated fields, which most datasets do not have.
  void GetCalcFields(uint8_t* buffer) {
    if (calcFieldsSize_ != 0 || internalCalcFields_) RunCalcFields(buffer);
  }
  // The values of the named fields of the record in TempBuffer, its calculated fields
  // computed first: what Lookup gives once a descendant has fetched the record there.
  Variant TempRecordValues(const std::string& fieldNames);
  void FreeFieldBuffers();
  void CheckCanModify();
  void CheckRequiredFields();
  void DoBeforeScroll() { Fire(BeforeScroll); }
  void DoAfterScroll() { Fire(AfterScroll); }
  bool InternalCalcFields() const { return internalCalcFields_; }

 private:
  void Fire(const TNotifyEvent& event) {
    if (event) event(*this);
  }
  void DoInternalOpen();
  [[noreturn]] void ClosedError() const;
  // CheckBrowseMode's end of an edit: posted or cancelled (a key edit posted).
  void EndEditing();
  void OpenCursorComplete();
  void SetBufferCount(int count);
  void ActivateBuffers();
  void MoveBuffer(int from, int to) {
    // A dataset without controls keeps one record and its spare: each step swaps the two.
    if (to == from + 1 || from == to + 1)
      std::swap(buffers_[static_cast<size_t>(from)], buffers_[static_cast<size_t>(to)]);
    else if (from != to)
      RotateBuffers(from, to);
  }
  void RotateBuffers(int from, int to);
  void RunCalcFields(uint8_t* buffer);
  // Every fetch asks first, and the cursor mostly stands there already: that answer stays in
  // the caller.
  void SetCurrentRecord(int index) {
    if (currentRecord_ != index) [[unlikely]]
      MoveCursorTo(index);
  }
  // Puts the cursor on the record of buffer `index`.
  void MoveCursorTo(int index);
  // Defined with the moves that use it, and compiled into each of them.
  inline bool GetNextRecord();
  bool GetPriorRecord();
  int GetNextRecords();
  int GetPriorRecords();
  void BeginInsertAppend();
  void EndInsertAppend();
  void AddRecord(const std::vector<Variant>& values, bool append);
  // Runs a cursor operation, offering its EDatabaseError to the error event (retry, abort).
  void CheckOperation(const std::function<void()>& operation, const TErrorEvent& errorEvent);
  void UpdateCalcFields();
  void AddDataSource(TDataSource* source);
  static bool OwnsDataEvent(TDataEvent event) { return event == deFieldChange || event == dePropertyChange; }
  bool PassesDataEvents() const { return disableCount_ == 0 && !dataSources_.empty(); }
  // DataEvent's work: the dataset's own, then the data sources' (the first may change
  // whether there are any).
  [[gnu::noinline]] void DeliverDataEvent(TDataEvent event, intptr_t info);
  // What the dataset itself does on a field or property change.
  void OwnDataEvent(TDataEvent event, intptr_t info);
  // Hands the event to each data source.
  void PassDataEvent(TDataEvent event, intptr_t info);
  void RemoveDataSource(TDataSource* source);

  TDataSetState state_ = dsInactive;
  TFields fields_;
  // KeptFieldList's list, its names and the version of the fields it was found in.
  std::shared_ptr<const std::vector<TField*>> keptFields_;
  std::string keptFieldNames_;
  uint64_t keptFieldsVersion_ = 0;
  std::unique_ptr<TFieldDefs> fieldDefs_;
  TCheckConstraints constraints_;
  std::vector<uint8_t*> buffers_;
  int bufferCount_ = 0;
  int recordCount_ = 0;
  int activeRecord_ = 0;
  int currentRecord_ = -1;
  bool bof_ = true;
  bool eof_ = true;
  bool modified_ = false;
  bool defaultFields_ = false;
  bool internalOpenComplete_ = false;
  bool internalCalcFields_ = false;
  bool found_ = false;
  bool streamedActive_ = false;
  uint8_t* calcBuffer_ = nullptr;
  int calcFieldsSize_ = 0;
  int blobFieldCount_ = 0;
  int bookmarkSize_ = 0;
  int blockReadSize_ = 0;
  int disableCount_ = 0;
  int defsReading_ = 0;
  std::string filterText_;
  bool filtered_ = false;
  TFilterOptions filterOptions_ = 0;
  TFilterRecordEvent onFilterRecord_;
  std::vector<TDataSource*> dataSources_;
};

inline bool TField::GetData(void* buffer) const {
  if (validating_ || !dataSet_) return GetDataApart(buffer);
  return dataSet_->GetFieldData(const_cast<TField*>(this), buffer);
}
