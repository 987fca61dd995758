/*
 * Implements a dataset over an engine cursor handle reached through Engine(): InternalOpen sizes
 * buffers and builds field definitions from the cursor's properties, and every read, write, move,
 * filter and range goes to the engine with handle_. Each record buffer holds the cursor's record,
 * then the calculated-field area, a blob cache of string pointers, a TDBIRecInfo and the bookmark,
 * as ComputeBufferLayout places them. Key buffers put a TDBIKeyHeader before a record image and
 * serve SetKey, ranges and master links. With cached updates the engine's per-record callback
 * reaches UpdateCallback, which calls OnUpdateRecord, the update object or OnUpdateError.
 * ConstraintRequest answers the engine's questions about defaults and constraints.
 */
#include "dataset/components/BseDBIDataset.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "binding/BseErrs.h"
#include "formats/Unaligned.h"
#include "classlib/ui/Forms.h"
#include "dataset/components/BseEngineErrors.h"
#include "dataset/components/BseHourglass.h"
#include "dataset/core/IndexDesc.h"

namespace {

// The code of an update the callback aborted.
constexpr uint16_t kCodeUpdateAborted = 0x3306;
// Compared with the high byte of an engine code (code >> 8), so every code of that category counts
// as record not found.
constexpr uint8_t kCategoryNotFound = 0x22;

// The class-library field type of each logical type a cursor describes.
constexpr TFieldType kTypeMap[24] = {
    ftUnknown, ftString,   ftDate,    ftBlob,     ftBoolean, ftSmallint, ftInteger, ftFloat,
    ftBCD,     ftBytes,    ftTime,    ftDateTime, ftWord,    ftInteger,  ftUnknown, ftVarBytes,
    ftUnknown, ftUnknown,  ftLargeint, ftLargeint, ftADT,    ftArray,    ftReference, ftDataSet,
};

// Blob subtypes 22 to 36.
constexpr TFieldType kBlobTypeMap[15] = {
    ftMemo, ftBlob, ftFmtMemo, ftParadoxOle, ftGraphic, ftDBaseOle, ftTypedBinary, ftBlob,
    ftBlob, ftBlob, ftBlob,    ftMemo,       ftBlob,    ftBlob,     ftBlob,
};

// A blob cache slot holds a pointer at whatever address the record buffer's layout gives it,
// so it is read and written by copy.
uint8_t* BlobSlot(uint8_t* buffer, int blobCacheOffset, int slot) {
  // E.g. with blobCacheOffset 120 and 8-byte pointers, slot 2 starts at byte 136.
  return buffer + blobCacheOffset + static_cast<size_t>(slot) * sizeof(std::string*);
}

// Update actions to the callback's result codes.
constexpr int32_t kActionCodes[5] = {2, 2, 7, 8, 6};

}  // namespace

TqlDBIDataset::TqlDBIDataset(TComponent* owner) : TDataSet(owner) { cacheBlobs_ = true; }

TqlDBIDataset::~TqlDBIDataset() = default;

void TqlDBIDataset::AfterConstruction() {
  TDataSet::AfterConstruction();
  SetSessionList();
}

void TqlDBIDataset::BeforeDestruction() {
  TDataSet::BeforeDestruction();
  // The block buffer is freed, and the update object is detached, which also clears its dataset
  // link when that link points here.
  blockBuffer_.reset();
  SetUpdateObject(nullptr);
}

void TqlDBIDataset::CheckFailed(uint16_t code) { RaiseEngineResult(Engine(), code); }

// ---------------------------------------------------------------------------------------
// Opening and closing

void TqlDBIDataset::OpenCursor(bool infoQuery) {
  // A null handle is turned into ENoResultSet after the hourglass timer is freed, and the base
  // open never runs.
  handle_ = CreateHandle();
  if (!handle_) {
    FreeHourglassTimer();
    throw ENoResultSet("Error creating cursor handle");
  }
  TDataSet::OpenCursor(infoQuery);
}

void TqlDBIDataset::CloseCursor() {
  TDataSet::CloseCursor();
  if (handle_) {
    // The record lock is released before the cursor is closed; handle_ becomes null, so a second
    // CloseCursor skips this step.
    DestroyHandle();
    handle_ = nullptr;
  }
  parentPosition_ = 0;
}

void TqlDBIDataset::DestroyHandle() {
  TVirtEng* engine = Engine();
  engine->ReleaseRecordLock(handle_, 0);
  engine->CloseCursor(handle_);
}

TBaseTable* TqlDBIDataset::GetLookupCursor(const std::string&, bool) { return nullptr; }

void TqlDBIDataset::InternalOpen() {
  TVirtEng* engine = Engine();
  if (cachedUpdates_) Check(engine->BeginCachedUpdates(handle_));
  // A cursor that cannot describe itself has no record size to build buffers from.
  TCursorProps props;
  Check(engine->GetCursorProps(handle_, props));
  recordSize_ = props.RecordBufferSize;
  SetBookmarkSize(props.BookmarkSize);
  // Modifiable only for open mode 0 on a cursor that is not a temporary table; GetCanModify can
  // still be true through an update handler.
  canModify_ = props.OpenMode == 0 && props.TempTable == 0;
  bool hasConstraints = Constraints().Count() > 0;
  for (TField* field : Fields()) hasConstraints = hasConstraints || field->HasConstraints();
  // The constraints callback is registered only when a dataset or field constraint exists and the
  // dataset can be modified; this is passed as its client data.
  constraintsRegistered_ = hasConstraints && GetCanModify();
  if (constraintsRegistered_)
    Check(engine->RegisterCursorCallback(handle_, kCallbackConstraints,
                                         reinterpret_cast<intptr_t>(this), nullptr));
  recordNumbering_ = static_cast<uint8_t>(props.SeqNumMode);
  // Updated is reset so Update reads the definitions from the new cursor instead of keeping
  // earlier ones.
  FieldDefs().Updated = false;
  FieldDefs().Update();
  ReadIndexInfo();
  // Fields are created and bound before the layout is computed, because ComputeBufferLayout takes
  // CalcFieldsSize and BlobFieldCount from them.
  if (DefaultFields()) CreateFields();
  BindFields(true);
  ComputeBufferLayout(false);
  if (cachedUpdates_) {
    // The update buffers come after the layout because they are sized by recBufSize_.
    PrepareUpdateBuffers(true);
    InstallUpdateCallback(NeedsUpdateCallback());
  }
  // Key buffers need recordSize_, which was set above.
  AllocateKeyBuffers();
  engine->SetToBegin(handle_);
  PrepareCursor();
  // Filters are built even when Filtered is false, so turning filtering on later only activates
  // them.
  if (!Filter().empty()) exprFilter_ = MakeExpressionFilter(Filter(), FilterOptions(), 0);
  if (OnFilterRecord()) funcFilter_ = MakeCallbackFilter(1);
  if (Filtered()) EnableFilters();
}

void TqlDBIDataset::InternalClose() {
  // The filter items are only forgotten here; nothing is dropped from the cursor.
  exprFilter_ = nullptr;
  funcFilter_ = nullptr;
  ReleaseKeyBuffers();
  if (cachedUpdates_) {
    InstallUpdateCallback(false);
    PrepareUpdateBuffers(false);
    if (constraintsRegistered_) Engine()->UnregisterCursorCallback(handle_, kCallbackConstraints);
    Engine()->EndCachedUpdates(handle_);
  }
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  // Index information is reset so a reopen starts with none until ReadIndexInfo runs again.
  indexFieldCount_ = 0;
  keySize_ = 0;
  expIndex_ = false;
  caseInsIndex_ = false;
  canModify_ = false;
}

void TqlDBIDataset::InternalHandleException() { Application().HandleException(); }

void TqlDBIDataset::ComputeBufferLayout(bool freshProps) {
  // freshProps rereads record and bookmark sizes; RebuildBuffers asks for this after an index or
  // cached-updates switch.
  if (freshProps) {
    TCursorProps props;
    Check(Engine()->GetCursorProps(handle_, props));
    SetBookmarkSize(props.BookmarkSize);
    recordSize_ = props.RecordBufferSize;
  }
  // E.g. a 100-byte record, 20 bytes of calculated fields, two blob fields with 8-byte pointers
  // and a 4-byte bookmark: blob cache at 120, info at 136, bookmark at 136 + sizeof(TDBIRecInfo),
  // total 4 bytes beyond that.
  blobCacheOffset_ = recordSize_ + static_cast<uint32_t>(CalcFieldsSize());
  infoOffset_ = blobCacheOffset_ + static_cast<uint32_t>(BlobFieldCount() * sizeof(std::string*));
  bookmarkOffset_ = infoOffset_ + static_cast<uint32_t>(sizeof(TDBIRecInfo));
  recBufSize_ = bookmarkOffset_ + static_cast<uint32_t>(BookmarkSize());
}

// ---------------------------------------------------------------------------------------
// Field definitions

void TqlDBIDataset::InternalInitFieldDefs() {
  TVirtEng* engine = Engine();
  TCursorProps props;
  Check(engine->GetCursorProps(handle_, props));
  int count = props.FieldCount;
  int hidden = 0;
  // Hidden fields are asked for only when FieldDefs wants them and the engine accepts the
  // property; the rise in field count is the number of hidden fields.
  const bool askHidden =
      FieldDefs().HiddenFields && engine->SetObjectProp(handle_, kCurPropHiddenFields, 1) == 0;
  if (askHidden) {
    Check(engine->GetCursorProps(handle_, props));
    hidden = props.FieldCount - count;
    count = props.FieldCount;
  }
  try {
    int32_t maxId = 0;
    uint16_t length = 0;
    // A failed read leaves maxId 0, and the bit set is then sized by the field count; e.g. maxId 0
    // and 8 fields gives 9 bits, so ids 1..8 index it.
    if (engine->GetObjectProp(handle_, kCurPropMaxFieldId, &maxId, sizeof maxId, length) != 0)
      maxId = 0;
    TBits required;
    required.SetSize(maxId < 1 ? count + 1 : maxId + 1);
    // The facade's validity-check call names no check to read; a cursor with checks gives
    // its answer as a code, and no check is ever described to the dataset.
    for (int i = 1; i <= props.ValidityCheckCount; ++i) Check(engine->GetValidityCheck(handle_));
    std::vector<TFieldDesc> descriptors(static_cast<size_t>(count));
    if (count > 0)
      Check(engine->GetFieldDescriptions(handle_, descriptors.data(), static_cast<uint16_t>(count)));
    FieldDefs().Clear();
    size_t index = 0;
    int fieldId = 1;
    while (index < descriptors.size()) AddFieldDef(descriptors, index, FieldDefs(), required, fieldId);
  } catch (...) {
    // The hidden-fields property is turned off on failure as well, so the cursor is not left
    // showing hidden fields.
    if (askHidden) engine->SetObjectProp(handle_, kCurPropHiddenFields, 0);
    throw;
  }
  if (askHidden) {
    engine->SetObjectProp(handle_, kCurPropHiddenFields, 0);
    // The hidden fields are the last ones; e.g. 10 fields rising to 12 flags items 10 and 11, and
    // the bounds skip items FieldDefs does not have.
    for (int i = count - hidden; i < count && i >= 0 && i < FieldDefs().Count(); ++i)
      FieldDefs().Items(i)->Attributes |= faHiddenCol;
  }
}

void TqlDBIDataset::AddFieldDef(const std::vector<TFieldDesc>& descriptors, size_t& index,
                                TFieldDefs& defs, const TBits& required, int& fieldId) {
  // The copy advances the shared index, which the recursive calls for child fields keep moving.
  TFieldDesc desc = descriptors[index++];
  char converted[sizeof desc.FieldName] = {};
  // The last byte stays zero, so a name filling the whole array still ends inside it.
  std::memcpy(converted, desc.FieldName, sizeof desc.FieldName - 1);
  Translate(converted, converted, false);
  const std::string base = converted;
  std::string name = base;
  // Duplicate names get a numeric suffix: a second "ID" becomes "ID_1", or "ID_2" when "ID_1" is
  // taken too.
  for (int k = 1; defs.IndexOf(name) >= 0; ++k) name = Format("%s_%d", {base, k});
  TFieldType type = desc.FieldType < 24 ? kTypeMap[desc.FieldType] : ftUnknown;
  int size = 0;
  int precision = 0;
  bool isRequired = fieldId < required.Size() && required.Bits(fieldId);
  switch (desc.FieldType) {
    // For these types the size is FieldUnits1; a zero size makes the type unknown, and subtype 31
    // makes it ftFixedChar.
    case 1: case 9: case 15: case 20: case 21: case 22:
      if (desc.FieldSubType == 31) type = ftFixedChar;
      if (desc.FieldUnits1 == 0) type = ftUnknown;
      else size = desc.FieldUnits1;
      break;
    case 5: case 12:
      // Length 1 gives ftSmallint, length 2 keeps the mapped type (ftSmallint or ftWord), and any
      // other length is unknown.
      if (desc.FieldLength == 1) type = ftSmallint;
      else if (desc.FieldLength != 2) type = ftUnknown;
      break;
    case 6:
      if (desc.FieldSubType == 29) {
        // An autoinc field is never marked required, even when its required bit is set.
        type = ftAutoInc;
        isRequired = false;
      }
      break;
    case 7:
      if (desc.FieldSubType == 21) type = ftCurrency;
      break;
    case 8:
      // E.g. FieldUnits1 18 and FieldUnits2 -4 give precision 18 and size 4.
      size = std::abs(desc.FieldUnits2);
      precision = desc.FieldUnits1;
      break;
    case 3:
      size = desc.FieldUnits1;
      // Subtypes 22..36 index the blob table from 0; e.g. subtype 24 gives ftFmtMemo.
      if (desc.FieldSubType >= 22 && desc.FieldSubType <= 36) type = kBlobTypeMap[desc.FieldSubType - 22];
      break;
    default:
      break;
  }
  TFieldDef* def = defs.AddFieldDef();
  // fieldId rises once for each definition, children included, so ids follow depth-first order.
  def->FieldNo = fieldId++;
  def->Name = name;
  def->DataType = type;
  def->Size = size;
  def->Precision = precision;
  if (isRequired) def->Attributes |= faRequired;
  if (desc.Rights == 1) def->Attributes |= faReadonly;
  def->InternalCalcField = desc.Calculated != 0;
  // Object types: no Btrieve or SQL cursor of this library describes ADT or array fields,
  // so these branches only serve a cursor that does.
  if (type == ftADT) {
    if (desc.FieldSubType == 35) def->Attributes |= faUnNamed;
    // The ADT takes the next FieldUnits1 descriptors as its children and stops early at the end of
    // the list.
    for (int i = 0; i < desc.FieldUnits1 && index < descriptors.size(); ++i)
      AddFieldDef(descriptors, index, def->ChildDefs(), required, fieldId);
  } else if (type == ftArray && index < descriptors.size()) {
    int childId = fieldId;
    // The array's single element descriptor is renamed "name[0]" on a copy, so the caller's vector
    // keeps its names; the child takes a local id, and fieldId skips FieldUnits2 ids, e.g. from 5
    // to 8 for 3.
    std::vector<TFieldDesc> renamed(descriptors);
    std::string child = std::string(desc.FieldName) + "[0]";
    std::memset(renamed[index].FieldName, 0, sizeof renamed[index].FieldName);
    std::memcpy(renamed[index].FieldName, child.data(),
                std::min(child.size(), sizeof renamed[index].FieldName - 1));
    AddFieldDef(renamed, index, def->ChildDefs(), required, childId);
    fieldId += desc.FieldUnits2;
  }
}

// ---------------------------------------------------------------------------------------
// Record buffers

uint8_t* TqlDBIDataset::AllocRecordBuffer() {
  // Zero-filled, so blob cache slots start null and the calculated presence bytes start cleared.
  auto* buffer = new uint8_t[recBufSize_];
  std::memset(buffer, 0, recBufSize_);
  return buffer;
}

void TqlDBIDataset::FreeRecordBuffer(uint8_t*& buffer) {
  if (!buffer) return;
  // Cached blob strings are freed while the buffer is still valid, before its memory goes.
  ClearBlobCache(buffer);
  delete[] buffer;
  buffer = nullptr;
}

void TqlDBIDataset::ClearBlobSlots(uint8_t* buffer) {
  for (int i = 0; i < BlobFieldCount(); ++i) {
    uint8_t* slot = BlobSlot(buffer, blobCacheOffset_, i);
    delete unaligned::Load<std::string*>(slot);
    // The slot is set to null, so a second clear deletes nothing twice.
    unaligned::Store<std::string*>(slot, nullptr);
  }
}

void TqlDBIDataset::ClearCalcFields(uint8_t* buffer) {
  // Zeroing also clears each calculated field's presence byte, so these fields read as null until
  // set.
  std::memset(buffer + recordSize_, 0, static_cast<size_t>(CalcFieldsSize()));
}

void TqlDBIDataset::InitRecord(uint8_t* buffer) {
  TDataSet::InitRecord(buffer);
  ClearBlobCache(buffer);
  TDBIRecInfo& info = Info(buffer);
  info.UpdateStatus = usInserted;
  info.BookmarkFlag = bfInserted;
  // A new record has no record number yet, marked by -1.
  info.RecordNumber = -1;
}

void TqlDBIDataset::InternalInitRecord(uint8_t* buffer) { Engine()->InitRecord(handle_, buffer); }

void TqlDBIDataset::ParentScrolled(intptr_t info) {
  // The detail dataset moves to its first record before passing the parent-scroll event on.
  First();
  TDataSet::DataEvent(deParentScroll, info);
}

TGetResult TqlDBIDataset::GetRecord(uint8_t* buffer, TGetMode mode, bool doCheck) {
  TVirtEng* engine = Engine();
  uint16_t code = 0;
  switch (mode) {
    case gmCurrent: code = engine->GetRecord(handle_, 0, buffer, &recProps_); break;
    case gmNext: code = engine->GetNextRecord(handle_, 0, buffer, &recProps_); break;
    case gmPrior: code = engine->GetPriorRecord(handle_, 0, buffer, &recProps_); break;
  }
  switch (code) {
    case 0: {
      TDBIRecInfo& info = Info(buffer);
      // Only the low byte of UpdateKind is kept as the record's update status.
      info.UpdateStatus = static_cast<uint8_t>(recProps_.UpdateKind & 0xFF);
      info.BookmarkFlag = bfCurrent;
      info.RecordNumber = -1;
      ClearBlobCache(buffer);
      GetCalcFields(buffer);
      // The bookmark is stored at bookmarkOffset_, where InternalSetToRecord and GetBookmarkData
      // read it.
      Check(engine->GetBookmark(handle_, buffer + bookmarkOffset_));
      return grOK;
    }
    case DBIERR_BOF: return grBOF;
    case DBIERR_EOF: return grEOF;
    default:
      // With doCheck false any other code becomes grError without raising.
      if (doCheck) Check(code);
      return grError;
  }
}

bool TqlDBIDataset::GetCurrentRecord(uint8_t* buffer) {
  // Only a current record of a non-empty dataset can be reread; an inserted one is not in the
  // cursor yet, and UpdateCursorPos first moves the cursor to the active record.
  if (IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return false;
  UpdateCursorPos();
  return Engine()->GetRecord(handle_, 0, buffer, nullptr) == 0;
}

bool TqlDBIDataset::StateRecordBuffer(uint8_t*& buffer) {
  switch (State()) {
    case dsEdit: case dsInsert: buffer = ActiveBuffer(); break;
    // The key record begins after the header; there is none while no key buffer is selected.
    case dsSetKey: buffer = keyBuffer_ ? keyBuffer_ + sizeof(TDBIKeyHeader) : nullptr; break;
    case dsCalcFields: buffer = CalcBuffer(); break;
    case dsFilter: buffer = filterBuffer_; break;
    case dsNewValue:
      // Inside the update callback new and old values come from the update buffer; outside it the
      // new value is the active record and the old one is read from the cursor.
      buffer = inUpdateCallback_ ? updateBuffer_->NewRecord : ActiveBuffer();
      break;
    case dsOldValue:
      buffer = inUpdateCallback_ ? updateBuffer_->OldRecord : ReadOldRecord();
      break;
    case dsBlockRead:
      // E.g. 200-byte records and blockIndex_ 3 give offset 600.
      buffer = blockBuffer_ ? blockBuffer_.get() + static_cast<size_t>(recordSize_) * blockIndex_ : nullptr;
      break;
    default: buffer = nullptr; break;
  }
  return buffer != nullptr;
}

int TqlDBIDataset::GetRecordCount() {
  CheckActive();
  uint32_t count = 0;
  // The exact count is preferred, then the engine's count, and -1 when both fail.
  if (Engine()->GetExactRecordCount(handle_, count) == 0) return static_cast<int>(count);
  if (Engine()->GetRecordCount(handle_, count) != 0) return -1;
  return static_cast<int>(count);
}

int TqlDBIDataset::GetRecNo() {
  CheckActive();
  uint8_t* buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  return buffer ? Info(buffer).RecordNumber : -1;
}

void TqlDBIDataset::SetRecNo(int value) {
  CheckBrowseMode();
  // Only cursors with record numbering mode 1 move by number; an unchanged value or a failed
  // SetToSeqNo leaves the position alone.
  if (recordNumbering_ != 1 || value == RecNo()) return;
  if (Engine()->SetToSeqNo(handle_, static_cast<uint32_t>(value)) == 0) Resync(rmCenter);
}

bool TqlDBIDataset::IsSequenced() { return recordNumbering_ == 1 && !Filtered(); }

// ---------------------------------------------------------------------------------------
// Block reading

void TqlDBIDataset::SetBlockReadSize(int value) {
  if (value == BlockReadSize()) return;
  if (value < 1) {
    // A size below 1 turns block reading off and resynchronises from the cursor's position.
    TDataSet::SetBlockReadSize(value);
    CursorPosChanged();
    Resync(0);
    return;
  }
  // A record must fit the block whatever its size, and a cursor without records has no
  // block to read.
  if (recordSize_ == 0) DatabaseError(dbmsg::RecordSizeZero, this);
  UpdateCursorPos();
  TVirtEng* engine = Engine();
  engine->SetObjectProp(handle_, kCurPropBetweenRecords, 0);
  const int recordSize = static_cast<int>(recordSize_);
  // The buffer always holds at least one record; e.g. if it held 109 records of 300 bytes, a size
  // of 50 gives capacity 50 and 500 gives 109, and std::max keeps at least 1.
  const int bufferSize = std::max<int>(kBlockBufferSize, recordSize);
  if (!blockBuffer_) blockBuffer_ = std::make_unique<uint8_t[]>(static_cast<size_t>(bufferSize));
  // The library's cursors read on from the record they stand on, so the first block would
  // lose the current record: the cursor steps back before it (to the start at the first).
  if (!IsEmpty() && engine->GetPriorRecord(handle_, 0, blockBuffer_.get(), nullptr) != 0)
    engine->SetToBegin(handle_);
  blockCapacity_ = std::max(1, std::min(value, bufferSize / recordSize));
  // blockIndex_ and blockCount_ both equal the capacity, so the BlockReadNext below takes its read
  // branch and loads the first block.
  blockIndex_ = blockCapacity_;
  blockCount_ = blockCapacity_;
  blockTotal_ = 0;
  TDataSet::SetBlockReadSize(value);
  BlockReadNext();
}

void TqlDBIDataset::BlockReadNext() {
  // Steps inside the block first; a block shorter than capacity means the end was reached, so Last
  // runs; e.g. capacity 10 and a second read of 4 records ends after index 3.
  if (blockIndex_ < blockCount_ - 1) {
    ++blockIndex_;
  } else if (blockCount_ < blockCapacity_) {
    Last();
  } else {
    uint32_t count = static_cast<uint32_t>(blockCapacity_);
    const uint16_t code = Engine()->ReadBlock(handle_, count, blockBuffer_.get());
    if (code != 0 && code != DBIERR_EOF) Check(code);
    blockCount_ = static_cast<int32_t>(count);
    // An empty read at the end also goes to Last; blockTotal_ counts every record read.
    if (count == 0 && code == DBIERR_EOF) Last();
    blockTotal_ += static_cast<int32_t>(count);
    blockIndex_ = 0;
  }
  // Calculated fields of the block record are computed into TempBuffer, which ReadCalculatedField
  // reads in dsBlockRead.
  if (CalcFieldsSize() > 0) GetCalcFields(TempBuffer());
  DataEvent(deDataSetScroll, -1);
}

// ---------------------------------------------------------------------------------------
// Field data

// The by-number read, compiled into the by-field form as well: every field read of a walk
// comes here. Only the browsing read without block reads stays in the caller; a read in any
// other state or from a block, and a calculated field, leave it, so that the walk's read
// keeps a small frame.
[[gnu::always_inline]] inline bool TqlDBIDataset::ReadFieldData(int fieldNo, void* buffer) {
  if (State() != dsBrowse || BlockReadSize() >= 1) [[unlikely]]
    return ReadFieldDataApart(fieldNo, buffer);
  uint8_t* record = IsEmpty() ? nullptr : ActiveBuffer();
  if (!record) return false;
  bool blank = true;
  Check(Engine()->GetField(handle_, static_cast<uint16_t>(fieldNo), record, buffer, blank));
  return !blank;
}

bool TqlDBIDataset::ReadFieldDataApart(int fieldNo, void* buffer) {
  TVirtEng* engine = Engine();
  bool blank = true;
  // Without block reading the state's buffer is used and errors raise; a block read instead
  // returns false on any engine error.
  if (BlockReadSize() < 1) {
    uint8_t* record = nullptr;
    if (!RecordBufferForState(record)) return false;
    Check(engine->GetField(handle_, static_cast<uint16_t>(fieldNo), record, buffer, blank));
    return !blank;
  }
  uint8_t* record = blockBuffer_.get() + static_cast<size_t>(recordSize_) * blockIndex_;
  return engine->GetField(handle_, static_cast<uint16_t>(fieldNo), record, buffer, blank) == 0 && !blank;
}

bool TqlDBIDataset::GetFieldData(int fieldNo, void* buffer) { return ReadFieldData(fieldNo, buffer); }

bool TqlDBIDataset::GetFieldData(TField* field, void* buffer) {
  // Field numbers below 1 are not in the cursor's record and are stored in the calculated area
  // after recordSize_.
  if (field->FieldNo() >= 1) [[likely]] return ReadFieldData(field->FieldNo(), buffer);
  return ReadCalculatedField(field, buffer);
}

bool TqlDBIDataset::ReadCalculatedField(TField* field, void* buffer) {
  uint8_t* record = nullptr;
  if (State() == dsBlockRead) record = TempBuffer();
  else if (!RecordBufferForState(record)) return false;
  if (!record) return false;
  switch (State()) {
    case dsBrowse: case dsEdit: case dsInsert: case dsCalcFields: case dsBlockRead: {
      const uint8_t* value = record + recordSize_ + field->Offset();
      // Each calculated value is one presence byte followed by DataSize bytes; e.g. Offset 10 puts
      // the flag at recordSize_ + 10 and the value from recordSize_ + 11. A null buffer only tests
      // for a value.
      if (value[0] == 0) return false;
      if (buffer) std::memcpy(buffer, value + 1, static_cast<size_t>(field->DataSize()));
      return true;
    }
    default:
      // A filter or key record has no calculated values: they read as null rather than
      // claiming a value nobody wrote.
      return false;
  }
}

void TqlDBIDataset::SetFieldData(TField* field, const void* buffer) {
  const TDataSetState state = State();
  switch (state) {
    // Writes are allowed only in these states; any other raises NotEditing.
    case dsEdit: case dsInsert: case dsSetKey: case dsCalcFields: case dsFilter:
    case dsNewValue: case dsInternalCalc:
      break;
    default:
      DatabaseError(dbmsg::NotEditing, this);
  }
  // In key mode only physical fields are allowed, and only index fields when the index has any;
  // with no index fields any physical field may be set.
  if (state == dsSetKey &&
      (field->FieldNo() < 0 || (indexFieldCount_ > 0 && !field->IsIndexField())))
    DatabaseErrorFmt(dbmsg::NotIndexField, {field->DisplayName()}, this);
  uint8_t* record = nullptr;
  RecordBufferForState(record);
  if (!record) DatabaseError(dbmsg::NotEditing, this);
  if (field->FieldNo() < 1) {
    uint8_t* value = record + recordSize_ + field->Offset();
    // Writing null clears only the presence byte and leaves the old value bytes in place.
    value[0] = buffer != nullptr;
    if (buffer) std::memcpy(value + 1, buffer, static_cast<size_t>(field->DataSize()));
  } else {
    // Physical fields cannot be written while calculated fields are being computed.
    if (state == dsCalcFields) DatabaseError(dbmsg::NotEditing, this);
    if (field->ReadOnly() && state != dsSetKey && state != dsFilter)
      DatabaseErrorFmt(dbmsg::FieldReadOnly, {field->DisplayName()});
    field->Validate(buffer);
    if (field->FieldKind() != fkInternalCalc) {
      TVirtEng* engine = Engine();
      const auto number = static_cast<uint16_t>(field->FieldNo());
      // The engine checks the value only when constraints are registered, the field has some, and
      // the state is edit or insert.
      if (constraintsRegistered_ && field->HasConstraints() && (state == dsEdit || state == dsInsert)) {
        bool blank = false;
        Check(engine->VerifyField(handle_, number, const_cast<void*>(buffer), blank));
      }
      Check(engine->PutField(handle_, number, record, buffer));
    }
  }
  // Calculated, filter and new-value writes send no field-change event.
  if (state != dsCalcFields && state != dsFilter && state != dsNewValue)
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
}

int TqlDBIDataset::GetBlobFieldData(int fieldNo, std::string& buffer) {
  // Errors raise only when BlockReadSize is 0; a block read, or a negative size, returns 0 on
  // failure.
  const bool raise = BlockReadSize() == 0;
  uint8_t* record = nullptr;
  if (BlockReadSize() > 0) record = blockBuffer_.get() + static_cast<size_t>(recordSize_) * blockIndex_;
  else if (!RecordBufferForState(record)) return 0;
  TVirtEng* engine = Engine();
  const auto number = static_cast<uint16_t>(fieldNo);
  // A blob that cannot be opened reads as empty, without an error.
  if (engine->OpenBlob(handle_, record, number, 1) != 0) return 0;
  int result = 0;
  uint32_t size = 0;
  uint16_t code = engine->GetBlobSize(handle_, record, number, size);
  if (code == 0 && size > 0) {
    // The buffer grows to 1.25 times the blob size and never shrinks, e.g. 1000 bytes gives 1250;
    // the return value, not buffer.size(), gives the bytes read.
    if (buffer.size() < size) buffer.resize(static_cast<size_t>(std::trunc(size * 1.25)));
    uint32_t read = 0;
    code = engine->GetBlob(handle_, record, number, 0, size, buffer.data(), read);
    // A read that reaches the end of the blob says so; the bytes are there all the same.
    if (code == DBIERR_ENDOFBLOB) code = 0;
    if (code == 0) result = static_cast<int>(read);
  }
  // The blob is freed whether the read worked or not, before any raise.
  engine->FreeBlob(handle_, record, number);
  if (raise) Check(code);
  return result;
}

void TqlDBIDataset::CloseBlob(TField* field) {
  Engine()->FreeBlob(handle_, ActiveBuffer(), static_cast<uint16_t>(field->FieldNo()));
}

std::string TqlDBIDataset::ReadBlobCache(TField* field, uint8_t* recordBuffer) const {
  const auto* cached =
      unaligned::Load<std::string*>(BlobSlot(recordBuffer, blobCacheOffset_, field->Offset()));
  return cached ? *cached : std::string();
}

void TqlDBIDataset::WriteBlobCache(TField* field, uint8_t* recordBuffer, const std::string& value) {
  // Only the active record caches blob values; writes for any other buffer are dropped.
  if (recordBuffer != ActiveBuffer()) return;
  uint8_t* slot = BlobSlot(recordBuffer, blobCacheOffset_, field->Offset());
  // An existing string is reused; a new one lives until ClearBlobSlots deletes it.
  if (auto* cached = unaligned::Load<std::string*>(slot))
    *cached = value;
  else
    unaligned::Store(slot, new std::string(value));
}

int TqlDBIDataset::Translate(const char* source, char* dest, bool toOem) {
  // Returns the full source length; the engine gets at most 0xFFFF characters, and an in-place
  // conversion keeps the terminator the source already has.
  const size_t length = std::strlen(source);
  uint32_t result = 0;
  TVirtEng* engine = Engine();
  const auto n = static_cast<uint16_t>(std::min<size_t>(length, 0xFFFF));
  if (toOem) engine->AnsiToNative(dest, result, n, source);
  else engine->NativeToAnsi(dest, result, n, source);
  if (source != dest) dest[length] = '\0';
  return static_cast<int>(length);
}

std::string TqlDBIDataset::GetFieldFullName(TField* field) {
  if (field->FieldNo() < 1) return TDataSet::GetFieldFullName(field);
  char text[1025] = {};
  const auto number = static_cast<uint16_t>(field->FieldNo());
  // The field number goes in the first two bytes as the request, the engine writes the name into
  // the same buffer, and the last byte is forced to zero.
  std::memcpy(text, &number, sizeof number);
  uint16_t length = 0;
  Check(Engine()->GetObjectProp(handle_, kCurPropNativeName, text, sizeof text - 1, length));
  text[sizeof text - 1] = '\0';
  Translate(text, text, false);
  return text;
}

// ---------------------------------------------------------------------------------------
// Bookmarks

TBookmarkFlag TqlDBIDataset::GetBookmarkFlag(uint8_t* buffer) {
  return static_cast<TBookmarkFlag>(Info(buffer).BookmarkFlag);
}

void TqlDBIDataset::SetBookmarkFlag(uint8_t* buffer, TBookmarkFlag flag) { Info(buffer).BookmarkFlag = flag; }

void TqlDBIDataset::GetBookmarkData(uint8_t* buffer, void* data) {
  std::memcpy(data, buffer + bookmarkOffset_, static_cast<size_t>(BookmarkSize()));
}

void TqlDBIDataset::SetBookmarkData(uint8_t* buffer, const void* data) {
  std::memcpy(buffer + bookmarkOffset_, data, static_cast<size_t>(BookmarkSize()));
}

void TqlDBIDataset::InternalGotoBookmark(const void* bookmark) {
  Check(Engine()->SetToBookmark(handle_, bookmark));
}

void TqlDBIDataset::InternalSetToRecord(uint8_t* buffer) { InternalGotoBookmark(buffer + bookmarkOffset_); }

int TqlDBIDataset::CompareBookmarks(const void* bookmark1, const void* bookmark2) {
  // Two null bookmarks are equal and a null one sorts after any other; without a handle all
  // bookmarks compare equal.
  if (!bookmark1 && !bookmark2) return 0;
  if (!bookmark1) return 1;
  if (!bookmark2) return -1;
  if (!handle_) return 0;
  int16_t result = 0;
  Check(Engine()->CompareBookmarks(handle_, bookmark1, bookmark2, result));
  // The engine's result 2 is reported as equal.
  return result == 2 ? 0 : result;
}

bool TqlDBIDataset::BookmarkValid(const void* bookmark) {
  if (!handle_ || !bookmark) return false;
  CursorPosChanged();
  TVirtEng* engine = Engine();
  if (engine->SetToBookmark(handle_, bookmark) != 0) return false;
  // The cursor's filters and range judge the record, so it must be read into something.
  scratch_.assign(recBufSize_, 0);
  return engine->GetRecord(handle_, 0, scratch_.data(), nullptr) == 0;
}

// ---------------------------------------------------------------------------------------
// Navigation and editing

void TqlDBIDataset::InternalFirst() { Engine()->SetToBegin(handle_); }

void TqlDBIDataset::InternalLast() { Engine()->SetToEnd(handle_); }

void TqlDBIDataset::InternalEdit() {
  // The record is read again into the active buffer, with 1 as the second argument unlike the
  // browse reads, and its blob cache is cleared so editing starts from the cursor's data.
  Check(Engine()->GetRecord(handle_, 1, ActiveBuffer(), nullptr));
  ClearBlobCache(ActiveBuffer());
}

void TqlDBIDataset::InternalInsert() {
  // The cursor is marked as standing between records for the insert, and CursorPosChanged makes
  // the next UpdateCursorPos move it again.
  Engine()->SetObjectProp(handle_, kCurPropBetweenRecords, 1);
  CursorPosChanged();
}

void TqlDBIDataset::InternalPost() {
  TDataSet::InternalPost();
  if (State() == dsEdit) Check(Engine()->ModifyRecord(handle_, ActiveBuffer(), true));
  else Check(Engine()->InsertRecord(handle_, 0, ActiveBuffer()));
}

void TqlDBIDataset::InternalAddRecord(uint8_t* buffer, bool append) {
  if (append) Check(Engine()->AppendRecord(handle_, buffer));
  else Check(Engine()->InsertRecord(handle_, 0, buffer));
}

void TqlDBIDataset::InternalDelete() {
  const uint16_t code = Engine()->DeleteRecord(handle_, nullptr);
  // Another user removed it first: it is gone either way.
  if (code != 0 && (code >> 8) != kCategoryNotFound) Check(code);
}

void TqlDBIDataset::InternalCancel() {
  // Only an edit locked the record in InternalEdit, so only an edit releases a lock.
  if (State() == dsEdit) Engine()->ReleaseRecordLock(handle_, 0);
}

void TqlDBIDataset::InternalRefresh() { Check(Engine()->ForceReread(handle_)); }

void TqlDBIDataset::Post() {
  TDataSet::Post();
  // When the base Post leaves the dataset in key mode, the key buffer is committed here.
  if (State() == dsSetKey) PostKeyBuffer(true);
}

void TqlDBIDataset::Cancel() {
  TDataSet::Cancel();
  if (State() == dsSetKey) PostKeyBuffer(false);
}

// The dataset can be modified through the cursor, or through an update handler under cached
// updates.
bool TqlDBIDataset::GetCanModify() { return canModify_ || NeedsUpdateHandler(); }

// ---------------------------------------------------------------------------------------
// Index keys and ranges

void TqlDBIDataset::ReadIndexInfo() {
  TIndexDesc desc;
  // Without an index description the index fields stay as they were reset.
  if (Engine()->GetIndexDescription(handle_, 0, desc) != 0) return;
  expIndex_ = desc.ExpressionIndex != 0;
  caseInsIndex_ = desc.CaseInsensitive != 0;
  if (!expIndex_) {
    // An expression index has no field map; otherwise at most 16 key fields are kept.
    indexFieldCount_ = std::min<int32_t>(desc.KeyFieldCount, 16);
    std::memcpy(indexFieldMap_, desc.KeyFields, sizeof indexFieldMap_);
  }
  keySize_ = desc.KeyLength;
}

void TqlDBIDataset::RebuildBuffers(bool keyBuffers) {
  try {
    if (keyBuffers) ReleaseKeyBuffers();
    // Buffers are emptied, the layout is recomputed from fresh properties and the list regrown
    // with one extra; on any failure the dataset is made inactive and its cursor closed.
    SetBufListSize(0);
    ComputeBufferLayout(true);
    SetBufListSize(BufferCount() + 1);
    if (keyBuffers) AllocateKeyBuffers();
  } catch (...) {
    SetState(dsInactive);
    CloseCursor();
    throw;
  }
}

void TqlDBIDataset::ChangeIndex(const char* indexName, const char* tagName) {
  ClearKeyRange();
  UpdateCursorPos();
  TVirtEng* engine = Engine();
  uint16_t code = engine->SwitchToIndex(handle_, indexName, tagName, 0, true);
  // When the switch fails for lack of a current record it is retried with false as the last
  // argument.
  if (code == DBIERR_NOCURRREC) code = engine->SwitchToIndex(handle_, indexName, tagName, 0, false);
  Check(code);
  // Index information is cleared before the rebuild and read back from the new index afterwards.
  keySize_ = 0;
  expIndex_ = false;
  caseInsIndex_ = false;
  indexFieldCount_ = 0;
  RebuildBuffers(false);
  ReadIndexInfo();
}

TField* TqlDBIDataset::IndexFieldByPosition(int position) {
  if (position < 0 || position >= indexFieldCount_) DatabaseError(dbmsg::FieldIndexError, this);
  // indexFieldMap_ holds field numbers; the definition at number - 1 supplies the name in the
  // error.
  const int number = indexFieldMap_[position];
  TField* field = FieldByNumber(number);
  if (!field) {
    const int defIndex = number - 1;
    const std::string name =
        defIndex >= 0 && defIndex < FieldDefs().Count() ? FieldDefs().Items(defIndex)->Name : std::string();
    DatabaseErrorFmt("Cannot access index field '%s'", {name}, this);
  }
  return field;
}

void TqlDBIDataset::AssignIndexField(int position, const TField& value) {
  IndexFieldByPosition(position)->Assign(value);
}

bool TqlDBIDataset::GetIsIndexField(TField* field) {
  if (field->FieldNo() < 1) return false;
  for (int i = 0; i < indexFieldCount_; ++i)
    if (indexFieldMap_[i] == field->FieldNo()) return true;
  return false;
}

uint8_t* TqlDBIDataset::ResetKeyBuffer(uint8_t* buffer) {
  // Header and record are zeroed, then the engine initialises the record part.
  std::memset(buffer, 0, recordSize_ + sizeof(TDBIKeyHeader));
  Engine()->InitRecord(handle_, buffer + sizeof(TDBIKeyHeader));
  return buffer;
}

void TqlDBIDataset::AllocateKeyBuffers() {
  try {
    for (uint8_t*& buffer : keyBuffers_) {
      // On any allocation failure the buffers already made are freed before the exception passes
      // on.
      buffer = new uint8_t[recordSize_ + sizeof(TDBIKeyHeader)]();
      ResetKeyBuffer(buffer);
    }
  } catch (...) {
    ReleaseKeyBuffers();
    throw;
  }
}

void TqlDBIDataset::ReleaseKeyBuffers() {
  for (uint8_t*& buffer : keyBuffers_) {
    delete[] buffer;
    buffer = nullptr;
  }
  // keyBuffer_ pointed into one of the freed buffers.
  keyBuffer_ = nullptr;
}

bool TqlDBIDataset::ApplyKeyRange() {
  const size_t size = recordSize_ + sizeof(TDBIKeyHeader);
  // An unchanged range makes no engine call and returns false.
  if (std::memcmp(keyBuffers_[kiRangeStart], keyBuffers_[kiCurRangeStart], size) == 0 &&
      std::memcmp(keyBuffers_[kiRangeEnd], keyBuffers_[kiCurRangeEnd], size) == 0)
    return false;
  TVirtEng* engine = Engine();
  // Each half holds a key and its terminator, so a key of any size (0 included) fits, and
  // never less than the cursors' key contract asks of a key buffer.
  const size_t half = std::max<size_t>(static_cast<size_t>(keySize_) + 1, kInlineKeySize);
  // Two keys, then the current range buffers as they were, for a range the cursor refuses.
  std::vector<uint8_t> work(2 * half + 2 * size, 0);
  auto extract = [&](TDBIKeyIndex index, uint8_t* into, uint8_t*& key) {
    key = nullptr;
    // A side that was never set has no key and leaves that end of the range open; it still counts
    // as usable.
    if (!KeyHeader(index).Modified) return true;
    if (engine->ExtractKey(handle_, keyBuffers_[index] + sizeof(TDBIKeyHeader), into) != 0) return false;
    key = into;
    return true;
  };
  uint8_t* startKey = nullptr;
  uint8_t* endKey = nullptr;
  const bool startUsable = extract(kiRangeStart, work.data(), startKey);
  const bool endUsable = extract(kiRangeEnd, work.data() + half, endKey);
  // Keys are used only when both sides extracted; otherwise the cursor reads key fields from the
  // records.
  const bool useKeys = startUsable && endUsable;
  uint8_t* previous = work.data() + 2 * half;
  std::memcpy(previous, keyBuffers_[kiCurRangeStart], size);
  std::memcpy(previous + size, keyBuffers_[kiCurRangeEnd], size);
  // The pending range becomes current before SetRange because record() reads the current buffers.
  std::memcpy(keyBuffers_[kiCurRangeStart], keyBuffers_[kiRangeStart], size);
  std::memcpy(keyBuffers_[kiCurRangeEnd], keyBuffers_[kiRangeEnd], size);
  // With both keys extracted the cursor copies them; otherwise it takes the key fields from
  // the records, which are the current range buffers: they stay as they are until the range
  // changes again.
  auto record = [&](TDBIKeyIndex index) -> uint8_t* {
    return KeyHeader(index).Modified ? keyBuffers_[index] + sizeof(TDBIKeyHeader) : nullptr;
  };
  const TDBIKeyHeader& start = KeyHeader(kiCurRangeStart);
  const TDBIKeyHeader& end = KeyHeader(kiCurRangeEnd);
  const uint16_t code = engine->SetRange(
      handle_, useKeys, static_cast<uint16_t>(start.FieldCount), 0,
      useKeys ? startKey : record(kiCurRangeStart), start.Exclusive == 0,
      static_cast<uint16_t>(end.FieldCount), 0, useKeys ? endKey : record(kiCurRangeEnd),
      end.Exclusive == 0);
  if (code != 0) {
    // Refused: the current range is still the one applied before, and the same range can
    // be applied again.
    std::memcpy(keyBuffers_[kiCurRangeStart], previous, size);
    std::memcpy(keyBuffers_[kiCurRangeEnd], previous + size, size);
    Check(code);
  }
  // The lookup cursor is dropped once the range changes.
  DestroyLookupCursor();
  return true;
}

bool TqlDBIDataset::ClearKeyRange() {
  // Without key buffers (a closed dataset) there is no range to clear.
  if (!keyBuffers_[kiCurRangeStart]) return false;
  if (!KeyHeader(kiCurRangeStart).Modified && !KeyHeader(kiCurRangeEnd).Modified) return false;
  Check(Engine()->ResetRange(handle_));
  ResetKeyBuffer(keyBuffers_[kiCurRangeStart]);
  ResetKeyBuffer(keyBuffers_[kiCurRangeEnd]);
  DestroyLookupCursor();
  return true;
}

void TqlDBIDataset::SetLinkRange(const std::vector<TField*>& masterFields) {
  const TDataSetState saved = SetTempState(dsSetKey);
  try {
    // The master values go into the range start, which is marked modified with one key field per
    // master field; the end is then copied from the start, so the range spans equal keys only.
    keyBuffer_ = ResetKeyBuffer(keyBuffers_[kiRangeStart]);
    CurrentKeyHeader()->Modified = 1;
    for (size_t i = 0; i < masterFields.size(); ++i)
      IndexFieldByPosition(static_cast<int>(i))->Assign(*masterFields[i]);
    CurrentKeyHeader()->FieldCount = static_cast<int32_t>(masterFields.size());
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
  std::memcpy(keyBuffers_[kiRangeEnd], keyBuffers_[kiRangeStart], recordSize_ + sizeof(TDBIKeyHeader));
}

void TqlDBIDataset::PostKeyBuffer(bool commit) {
  DataEvent(deCheckBrowseMode, 0);
  // Commit keeps the dataset's Modified flag in the header; cancel restores the buffer from
  // kiSave.
  if (commit) CurrentKeyHeader()->Modified = Modified();
  else std::memcpy(keyBuffer_, keyBuffers_[kiSave], recordSize_ + sizeof(TDBIKeyHeader));
  SetState(dsBrowse);
  DataEvent(deDataSetChange, 0);
}

bool TqlDBIDataset::FieldsMatchIndex(const std::vector<TField*>& fields, bool caseInsensitive) const {
  // The fields must be a prefix of the index fields, in order, with the same case sensitivity;
  // e.g. index fields 3, 5, 7 match fields 3 and 5 but not field 5 alone.
  if (caseInsensitive != caseInsIndex_ || static_cast<int>(fields.size()) > indexFieldCount_) return false;
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i]->FieldNo() != indexFieldMap_[i]) return false;
  return true;
}

// ---------------------------------------------------------------------------------------
// Searches

bool TqlDBIDataset::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  UpdateCursorPos();
  CursorPosChanged();
  TVirtEng* engine = Engine();
  // Filters are switched on for the search only when the user has them off, and switched off again
  // afterwards.
  const bool switchFilters = !Filtered();
  if (switchFilters) EnableFilters();
  uint16_t status = 0;
  try {
    // The record is read into the fetch buffer so that the filters judge a real record.
    if (goForward) {
      if (restart) engine->SetToBegin(handle_);
      status = engine->GetNextRecord(handle_, 0, TempBuffer(), nullptr);
    } else {
      if (restart) engine->SetToEnd(handle_);
      status = engine->GetPriorRecord(handle_, 0, TempBuffer(), nullptr);
    }
  } catch (...) {
    // A failed search leaves the filters as the user set them.
    if (switchFilters) {
      try {
        DisableFilters();
      } catch (...) {
      }
    }
    throw;
  }
  if (switchFilters) DisableFilters();
  // On a miss the cursor has still moved, and no after-scroll event follows the before-scroll one.
  if (status != 0) return false;
  Resync(rmExact | rmCenter);
  DoAfterScroll();
  return true;
}

TFilterListItem* TqlDBIDataset::MakeLookupFilter(const std::vector<TField*>& fields,
                                                 const Variant& values, uint16_t priority,
                                                 TLocateOptions options) {
  TFilterOptions filterOptions = foNoPartialCompare;
  if (options & loCaseInsensitive) filterOptions |= foCaseInsensitive;
  TFilterExpr expr(this, filterOptions);
  TFilterExpr::NodeId root = 0;
  TFilterExpr::NodeId last = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    const Variant& value = fields.size() == 1 ? values : VarArrayItem(values, static_cast<int>(i));
    last = expr.NewFieldCompare(fields[i], opEQ, value);
    // Each comparison is joined with AND to the tree so far: a, then b AND a, then c AND (b AND
    // a).
    root = i == 0 ? last : expr.NewBinaryNode(opAnd, last, root);
  }
  if (options & loPartialKey) {
    const Variant& value = fields.size() == 1 ? values : VarArrayItem(values, static_cast<int>(fields.size() - 1));
    // A partial key applies only to the last field, by the length of its value's text.
    expr.SetPartialLength(last, static_cast<uint16_t>(VarToStr(value).size()));
  }
  const std::vector<uint8_t> data = expr.GetFilterData(root);
  TFilterListItem* filter = nullptr;
  Check(Engine()->AddFilter(handle_, 0, priority, false, data.data(), nullptr, filter));
  return filter;
}

bool TqlDBIDataset::LocateRecord(const std::string& keyFields, const Variant& keyValues,
                                 TLocateOptions options, bool synchronise) {
  CheckBrowseMode();
  CursorPosChanged();
  uint8_t* buffer = TempBuffer();
  const std::shared_ptr<const std::vector<TField*>> kept = KeptFieldList(keyFields);
  const std::vector<TField*>& fields = *kept;
  const bool caseInsensitive = (options & loCaseInsensitive) != 0;
  TBaseTable* lookup = nullptr;
  if (!cachedUpdates_)
    lookup = FieldsMatchIndex(fields, caseInsensitive) ? handle_ : GetLookupCursor(keyFields, caseInsensitive);
  TVirtEng* engine = Engine();
  uint16_t status = 0xFFFF;
  if (lookup) {
    const TDataSetState saved = SetTempState(dsFilter);
    // In dsFilter with filterBuffer_ set, SetValue writes the key values into the temporary
    // buffer.
    filterBuffer_ = buffer;
    try {
      engine->InitRecord(lookup, buffer);
      for (size_t i = 0; i < fields.size(); ++i)
        fields[i]->SetValue(fields.size() == 1 ? keyValues : VarArrayItem(keyValues, static_cast<int>(i)));
      // A partial search on a text field as the last key field: that field counts by the
      // length of its text, not as a whole field.
      uint16_t fieldCount = static_cast<uint16_t>(fields.size());
      uint16_t partialLength = 0;
      // E.g. a single text field searched for "Sm": fieldCount becomes 0 and partialLength 2.
      if ((options & loPartialKey) && !fields.empty() && fields.back()->DataType() == ftString) {
        --fieldCount;
        partialLength = static_cast<uint16_t>(fields.back()->AsString().size());
      }
      status = engine->GetRecordForKey(lookup, false, fieldCount, partialLength, buffer, buffer);
    } catch (...) {
      RestoreState(saved);
      throw;
    }
    RestoreState(saved);
    // When synchronising, the dataset's cursor is moved to the record the lookup cursor found.
    if (status == 0 && synchronise && lookup != handle_) status = engine->SetToCursor(handle_, lookup);
    // A cursor that cannot read by key is searched with the lookup filter instead, so that
    // an existing record is found.
    if (status == 0 || (status >> 8) == kCategoryNotFound) return status == 0;
  }
  // The scan runs from the start with a priority 2 lookup filter, which is dropped again whatever
  // the result.
  engine->SetToBegin(handle_);
  TFilterListItem* filter = MakeLookupFilter(fields, keyValues, 2, options);
  engine->ActivateFilter(handle_, filter);
  status = engine->GetNextRecord(handle_, 0, buffer, nullptr);
  engine->DropFilter(handle_, filter);
  return status == 0;
}

bool TqlDBIDataset::Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) {
  DoBeforeScroll();
  const bool found = LocateRecord(keyFields, keyValues, options, true);
  if (found) {
    Resync(rmExact | rmCenter);
    DoAfterScroll();
  }
  return found;
}

Variant TqlDBIDataset::Lookup(const std::string& keyFields, const Variant& keyValues,
                              const std::string& resultFields) {
  // The lookup does not synchronise the cursor and uses no options, so the match is exact and
  // case-sensitive.
  if (!LocateRecord(keyFields, keyValues, 0, false)) return Variant::Null();
  return TempRecordValues(resultFields);
}

// ---------------------------------------------------------------------------------------
// Filters

TFilterListItem* TqlDBIDataset::MakeExpressionFilter(const std::string& text, TFilterOptions options,
                                                     uint16_t priority) {
  TExprParser parser(this, text, options);
  TFilterListItem* filter = nullptr;
  Check(Engine()->AddFilter(handle_, 0, priority, false, parser.FilterData().data(), nullptr, filter));
  return filter;
}

TFilterListItem* TqlDBIDataset::MakeCallbackFilter(uint16_t priority) {
  TFilterListItem* filter = nullptr;
  Check(Engine()->AddFilter(handle_, reinterpret_cast<uintptr_t>(this), priority, false, nullptr,
                            &TqlDBIDataset::FilterCallback, filter));
  return filter;
}

int32_t TqlDBIDataset::FilterCallback(uintptr_t clientData, void* record, int32_t) {
  auto* self = reinterpret_cast<TqlDBIDataset*>(clientData);
  const TDataSetState saved = self->SetTempState(dsFilter);
  self->filterBuffer_ = static_cast<uint8_t*>(record);
  bool accept = true;
  try {
    if (self->OnFilterRecord()) self->OnFilterRecord()(*self, accept);
  } catch (const std::exception&) {
    // After a std::exception the record is still judged by accept, true unless the handler changed
    // it before throwing.
    Application().HandleException();
  } catch (...) {
    // Anything else passes on, from the state the dataset was in.
    self->RestoreState(saved);
    throw;
  }
  self->RestoreState(saved);
  return accept ? 1 : 0;
}

void TqlDBIDataset::EnableFilters() {
  TVirtEng* engine = Engine();
  // A filter that will not activate is dropped, rebuilt and activated again, and this time a
  // failure raises.
  if (exprFilter_ && engine->ActivateFilter(handle_, exprFilter_) != 0) {
    engine->DropFilter(handle_, exprFilter_);
    exprFilter_ = MakeExpressionFilter(Filter(), FilterOptions(), 0);
    Check(engine->ActivateFilter(handle_, exprFilter_));
  }
  if (funcFilter_ && engine->ActivateFilter(handle_, funcFilter_) != 0) {
    engine->DropFilter(handle_, funcFilter_);
    funcFilter_ = MakeCallbackFilter(1);
    Check(engine->ActivateFilter(handle_, funcFilter_));
  }
}

void TqlDBIDataset::DisableFilters() {
  if (funcFilter_) Check(Engine()->DeactivateFilter(handle_, funcFilter_));
  if (exprFilter_) Check(Engine()->DeactivateFilter(handle_, exprFilter_));
}

void TqlDBIDataset::ReplaceFilter(TFilterListItem*& filter, TFilterListItem* replacement) {
  // When not filtered the new filter is only stored, for EnableFilters to activate.
  if (!Filtered()) {
    filter = replacement;
    return;
  }
  TVirtEng* engine = Engine();
  CursorPosChanged();
  DestroyLookupCursor();
  // The cursor is rewound before the filter swap.
  engine->SetToBegin(handle_);
  if (filter) engine->DropFilter(handle_, filter);
  filter = replacement;
  if (filter) engine->ActivateFilter(handle_, filter);
}

void TqlDBIDataset::ApplyFilterText(const std::string& text, TFilterOptions options) {
  if (Active()) {
    CheckBrowseMode();
    // The filter is rebuilt only when the text or options change; empty text removes it.
    if (text != Filter() || options != FilterOptions())
      ReplaceFilter(exprFilter_, text.empty() ? nullptr : MakeExpressionFilter(text, options, 0));
  }
  TDataSet::SetFilterText(text);
  TDataSet::SetFilterOptions(options);
  if (Active() && Filtered()) First();
}

void TqlDBIDataset::SetFilterText(const std::string& value) { ApplyFilterText(value, FilterOptions()); }

void TqlDBIDataset::SetFilterOptions(TFilterOptions value) { ApplyFilterText(Filter(), value); }

void TqlDBIDataset::SetFiltered(bool value) {
  if (!Active()) {
    TDataSet::SetFiltered(value);
    return;
  }
  CheckBrowseMode();
  // Filters switch only on a change, but First runs in either case.
  if (value != Filtered()) {
    DestroyLookupCursor();
    Engine()->SetToBegin(handle_);
    if (value) EnableFilters();
    else DisableFilters();
    TDataSet::SetFiltered(value);
  }
  First();
}

void TqlDBIDataset::SetOnFilterRecord(TFilterRecordEvent handler) {
  if (!Active()) {
    TDataSet::SetOnFilterRecord(std::move(handler));
    return;
  }
  CheckBrowseMode();
  const bool had = static_cast<bool>(OnFilterRecord());
  const bool has = static_cast<bool>(handler);
  // The callback filter is added or removed only when a handler appears or disappears.
  if (had != has) ReplaceFilter(funcFilter_, has ? MakeCallbackFilter(1) : nullptr);
  TDataSet::SetOnFilterRecord(std::move(handler));
  if (Filtered()) First();
}

// ---------------------------------------------------------------------------------------
// Cached updates

bool TqlDBIDataset::NeedsUpdateCallback() const {
  // The update callback is also needed for an error handler alone, unlike NeedsUpdateHandler,
  // which GetCanModify uses.
  return cachedUpdates_ && (onUpdateError_ || OnUpdateRecord || updateObject_);
}

bool TqlDBIDataset::NeedsUpdateHandler() const {
  return cachedUpdates_ && (OnUpdateRecord || updateObject_);
}

void TqlDBIDataset::SetCachedUpdates(bool value) {
  // While inactive or at design time the setting is only stored.
  if (!Active() || (ComponentState() & csDesigning)) {
    cachedUpdates_ = value;
    return;
  }
  if (value == cachedUpdates_) return;
  CheckBrowseMode();
  UpdateCursorPos();
  TVirtEng* engine = Engine();
  // The constraints callback is unregistered around the switch and registered again after it.
  if (constraintsRegistered_) engine->UnregisterCursorCallback(handle_, kCallbackConstraints);
  Check(value ? engine->BeginCachedUpdates(handle_) : engine->EndCachedUpdates(handle_));
  if (constraintsRegistered_)
    Check(engine->RegisterCursorCallback(handle_, kCallbackConstraints,
                                         reinterpret_cast<intptr_t>(this), nullptr));
  cachedUpdates_ = value;
  FreeFieldBuffers();
  // Buffers are rebuilt from fresh cursor properties, key buffers included.
  RebuildBuffers(true);
  PrepareUpdateBuffers(value);
  InstallUpdateCallback(NeedsUpdateCallback());
  Resync(0);
}

void TqlDBIDataset::PrepareUpdateBuffers(bool make) {
  if (make) {
    if (updateBuffer_) return;
    updateBuffer_ = new TDBIUpdateBuffer();
    updateBuffer_->NewRecord = new uint8_t[recBufSize_]();
    updateBuffer_->OldRecord = new uint8_t[recBufSize_]();
    updateBuffer_->RecordSize = static_cast<uint16_t>(recordSize_);  // the cursor gives it in 16 bits
  } else if (updateBuffer_) {
    delete[] updateBuffer_->NewRecord;
    delete[] updateBuffer_->OldRecord;
    delete updateBuffer_;
    updateBuffer_ = nullptr;
  }
}

void TqlDBIDataset::InstallUpdateCallback(bool install) {
  if (install) {
    // Never installed at design time, and never twice.
    if ((ComponentState() & csDesigning) || updateCallback_) return;
    updateCallback_ = std::make_unique<TqlDBICallback>(
        this, handle_, kCallbackCachedUpdates, updateBuffer_, sizeof(TDBIUpdateBuffer),
        [this](void*) { return UpdateCallback(); }, false);
  } else {
    updateCallback_.reset();
  }
}

int32_t TqlDBIDataset::UpdateCallback() {
  // However the callback ends, a raise from the error handler included, the new and old
  // values are the record's own again afterwards.
  struct TInCallback {
    bool& flag;
    explicit TInCallback(bool& f) : flag(f) { flag = true; }
    ~TInCallback() { flag = false; }
  } inCallback(inUpdateCallback_);
  TUpdateAction action = uaFail;
  // Operation is 1-based; the kind is 0-based.
  const auto kind = static_cast<TCachedUpdateKind>(updateBuffer_->Operation - 1);
  try {
    if (OnUpdateRecord) {
      OnUpdateRecord(*this, kind, action);
    } else if (updateObject_) {
      updateObject_->Apply(kind);
      action = uaApplied;
    } else {
      // With neither handler the engine's error code is raised, and the catch below handles it.
      RaiseEngineResult(Engine(), updateBuffer_->ErrorCode);
    }
  } catch (const Exception& e) {
    // The error code stays as the engine gave it: the library's own engine error is a
    // database error like any other, not the class library's engine error that carries a
    // code for the buffer.
    auto* databaseError = dynamic_cast<EDatabaseError*>(const_cast<Exception*>(&e));
    // A database error with an error handler lets the handler choose the action; anything else is
    // shown through the application and aborts.
    if (databaseError && onUpdateError_) {
      onUpdateError_(*this, *databaseError, kind, action);
    } else {
      Application().HandleException();
      action = uaAbort;
    }
  }
  if (action == uaAbort) updateBuffer_->ErrorCode = kCodeUpdateAborted;
  // The action selects one of five result codes.
  return kActionCodes[action];
}

TUpdateStatus TqlDBIDataset::UpdateStatus() {
  // Without cached updates every record reads as unmodified.
  if (!cachedUpdates_) return usUnmodified;
  uint8_t* buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  // A closed dataset has no record buffers, so no record to be changed.
  if (!buffer) return usUnmodified;
  return static_cast<TUpdateStatus>(Info(buffer).UpdateStatus);
}

Variant TqlDBIDataset::GetStateFieldValue(TDataSetState state, TField* field) {
  if (!cachedUpdates_) DatabaseError(dbmsg::NotInCachedUpdates, this);
  return TDataSet::GetStateFieldValue(state, field);
}

void TqlDBIDataset::SetStateFieldValue(TDataSetState state, TField* field, const Variant& value) {
  if (!cachedUpdates_) DatabaseError(dbmsg::NotInCachedUpdates, this);
  TDataSet::SetStateFieldValue(state, field, value);
}

uint8_t* TqlDBIDataset::ReadOldRecord() {
  if (!updateBuffer_) return nullptr;
  UpdateCursorPos();
  TVirtEng* engine = Engine();
  // Null when the engine refuses the old-record property; the property is turned off again on
  // every path after it was set.
  if (engine->SetObjectProp(handle_, kCurPropOldRecord, 1) != 0) return nullptr;
  try {
    Check(engine->GetRecord(handle_, 0, updateBuffer_->OldRecord, nullptr));
  } catch (...) {
    engine->SetObjectProp(handle_, kCurPropOldRecord, 0);
    throw;
  }
  engine->SetObjectProp(handle_, kCurPropOldRecord, 0);
  return updateBuffer_->OldRecord;
}

void TqlDBIDataset::SetOnUpdateError(TUpdateErrorEvent handler) {
  if (Active()) InstallUpdateCallback(NeedsUpdateCallback());
  onUpdateError_ = std::move(handler);
}

void TqlDBIDataset::SetUpdateObject(TTDataSetUpdateObject* value) {
  if (value == updateObject_) return;
  // The old object is detached only if it still points here; the new one is taken away from any
  // other dataset before it is bound.
  if (updateObject_ && updateObject_->GetDataSet() == this) updateObject_->SetDataSet(nullptr);
  updateObject_ = value;
  if (!value) return;
  auto* other = dynamic_cast<TqlDBIDataset*>(value->GetDataSet());
  if (other && other != this) other->SetUpdateObject(nullptr);
  value->SetDataSet(this);
}

uint16_t TqlDBIDataset::ConstraintRequest(int32_t request, void* info) {
  // The information record: a number, a field name, two text areas, two message areas and
  // the required flag.
  struct Areas {
    int32_t Number;
    char FieldName[32];
    char Text1[8193];
    char Text2[8193];
    char Message1[128];
    char Message2[128];
    int32_t Required;
  };
  auto* areas = static_cast<Areas*>(info);
  auto copy = [](char* into, size_t size, const std::string& text) {
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(into, text.data(), n);
    into[n] = '\0';
  };
  try {
    switch (request) {
      case 4: {
        // The field name is read up to its 32 bytes even without a terminator.
        TField* field = FindField(std::string(areas->FieldName, strnlen(areas->FieldName, 32)));
        if (!field || field->DefaultExpression.empty()) return DBIERR_NA;
        copy(areas->Text1, sizeof areas->Text1, field->DefaultExpression);
        return 0;
      }
      case 5: {
        TField* field = FindField(std::string(areas->FieldName, strnlen(areas->FieldName, 32)));
        // A field that is not required and has no constraint text gives DBIERR_NA.
        if (!field || !(field->Required() || !field->ImportedConstraint.empty() || !field->CustomConstraint.empty()))
          return DBIERR_NA;
        copy(areas->Text1, sizeof areas->Text1, field->ImportedConstraint);
        copy(areas->Text2, sizeof areas->Text2, field->CustomConstraint);
        copy(areas->Message1, sizeof areas->Message1, field->ConstraintErrorMessage);
        copy(areas->Message2, sizeof areas->Message2, field->ConstraintErrorMessage);
        // Required is -1 for true and 0 for false.
        areas->Required = field->Required() ? -1 : 0;
        return 0;
      }
      case 6: {
        const int item = areas->Number - 1;
        // Number is 1-based; e.g. 1 reads constraint 0.
        if (item < 0 || item >= Constraints().Count()) return DBIERR_NA;
        TCheckConstraint* constraint = Constraints().Items(item);
        copy(areas->Text1, sizeof areas->Text1, constraint->ImportedConstraint);
        copy(areas->Text2, sizeof areas->Text2, constraint->CustomConstraint);
        copy(areas->Message1, sizeof areas->Message1, constraint->ErrorMessage);
        copy(areas->Message2, sizeof areas->Message2, constraint->ErrorMessage);
        return 0;
      }
      case 7:
        areas->Number = Constraints().Count();
        return 0;
      default:
        return DBIERR_NA;
    }
  } catch (...) {
    // Any exception becomes DBIERR_NA instead of passing back into the engine.
    return DBIERR_NA;
  }
}
