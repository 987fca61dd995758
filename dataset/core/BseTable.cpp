/*
 * The base cursor of the dataset library. It keeps a cursor state (closed, opened, before first,
 * after last, on a record, between records), and each fetch moves by that state through the
 * driver's engine moves. A fetched record is first checked against the key range, which raises BOF
 * or EOF outside it. It is then stepped past until every active filter accepts it. Field access
 * goes through the field cache bound to the caller's record. Counting, re-reading and emptying are
 * built from the fetch and bookmark calls, and most other slots raise not-supported until a driver
 * overrides them.
 */
#include "dataset/core/BseTable.h"

#include <algorithm>
#include <cstring>

#include "binding/BseErrs.h"
#include "classlib/SysUtils.h"
#include "classlib/ui/Forms.h"
#include "dataset/core/BseCache.h"
#include "dataset/core/BseCompare.h"
#include "dataset/core/BseDatabase.h"

namespace {

// A scratch buffer for one call: inline for the usual bookmark and key sizes, so that the
// engine calls that need one do not allocate. A Btrieve bookmark is a position and a whole
// key buffer (260 bytes), so the inline room is more than a key's.
class TInlineBuffer {
 public:
  // Sizes up to 2 * kInlineKeySize stay inside the object, and larger ones are allocated. In both
  // cases the requested bytes are zeroed before use.
  explicit TInlineBuffer(size_t size) {
    if (size > sizeof inline_) heap_ = std::make_unique<uint8_t[]>(size);
    data_ = heap_ ? heap_.get() : inline_;
    std::memset(data_, 0, size);
  }
  uint8_t* data() { return data_; }

 private:
  uint8_t inline_[2 * kInlineKeySize];
  std::unique_ptr<uint8_t[]> heap_;
  uint8_t* data_;
};

// Grows a cursor's own scratch buffer to size bytes (only ever up) and zero-fills it.
uint8_t* Scratch(std::vector<uint8_t>& buffer, size_t size) {
  // Never shrinks, so repeated calls reuse the largest allocation seen so far.
  if (buffer.size() < size) buffer.resize(size);
  if (size != 0) std::memset(buffer.data(), 0, size);  // a closed file has no record size
  return buffer.data();
}

// Copies a text into a fixed buffer of `size` bytes, cut to fit, null-terminated.
void CopyName(char* buffer, size_t size, std::string_view text) {
  // size - 1 leaves room for the terminator, so a 40-character name in the 32-byte index-name
  // buffer keeps 31 characters.
  size_t n = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

constexpr size_t kIndexNameBuffer = 32;  // ResolveIndexName's name buffer

// Marks the cursor as listing its indexes for one walk over the index numbers, so that
// number 0 means the first index and not the current one; cleared also on an exception.
class TListingMark {
 public:
  // The flag's earlier value is kept and put back, so a walk nested inside another listing leaves
  // the flag set when it ends.
  explicit TListingMark(bool& flag) : flag_(flag), before_(flag) { flag_ = true; }
  ~TListingMark() { flag_ = before_; }
  TListingMark(const TListingMark&) = delete;
  TListingMark& operator=(const TListingMark&) = delete;

 private:
  bool& flag_;
  bool before_;
};
constexpr int kYieldEvery = 16;          // records counted between two ProcessMessages
// How many delete passes EmptyTable makes before it reports that rows are left.
constexpr int kEmptyTableRuns = 5;

}  // namespace

TBaseTable::TBaseTable(TBapiListItem* owner, int32_t shareMode, int32_t openMode,
                       const char* tableName, const char* fileName, TQueltCollection* collection)
    : TBapiListItem(owner, collection),
      openMode_(openMode),
      shareMode_(shareMode),
      pendingTableName_(tableName),
      pendingFileName_(fileName) {}

TBaseTable::~TBaseTable() = default;

void TBaseTable::AfterConstruction() {
  TBapiListItem::AfterConstruction();
  // The pending texts are copied here, each cut to kTableNameMax characters. The pointers are then
  // dropped, so the caller's texts are not used after construction.
  state_ = csClosed;
  SetFileName(pendingFileName_);
  if (pendingTableName_)
    tableName_ = std::string(pendingTableName_, strnlen(pendingTableName_, kTableNameMax));
  pendingTableName_ = pendingFileName_ = nullptr;
  // The work buffer exists only when the driver reports a nonzero size. The base reports 0.
  if (uint32_t size = GetWorkBufferSize()) {
    workBuffer_ = std::make_unique<uint8_t[]>(size);
    std::memset(workBuffer_.get(), 0, size);
  }
  // The field cache and the filter list exist before CreateHook, so a driver's hook can use them.
  fieldCache_.reset(new TQueltFieldCache(this));
  filters_.reset(new TQueltCollection());
  CreateHook();
}

void TBaseTable::BeforeDestruction() {
  DestroyHook();
  TBapiListItem::BeforeDestruction();
}

// ---- properties -------------------------------------------------------------------------

void TBaseTable::GetProp(uint32_t id, void* value, uint16_t maxLength, uint16_t& length) {
  length = 0;
  // Unlike the statement, the whole id is matched here. Id 1 answers with length 0 and writes
  // nothing.
  switch (id) {
    case 0:
      PutProp<int16_t>(value, maxLength, length, 20);
      return;
    case 1:
      return;
    case 5:
      PutProp<int32_t>(value, maxLength, length, 0);
      return;
    default:
      TBapiListItem::GetProp(id, value, maxLength, length);
  }
}

void TBaseTable::SetProp(uint32_t id, intptr_t value) {
  // The value is ignored. The next fetch then steps from the current engine position, and
  // GetRecord tries the next record, then the prior.
  if (id == kPropBetweenRecords) {
    state_ = csBetween;
    return;
  }
  TBapiListItem::SetProp(id, value);
}

void TBaseTable::CheckProp(uint32_t id, intptr_t value) {
  // For ids 0 and 1, only a zero value is refused; any other value passes without being stored.
  if (id == 0 || id == 1) {
    if (value == 0) RaiseEngineError(DBIERR_NOTSUPPORTED);
    return;
  }
  TBapiListItem::CheckProp(id, value);
}

// ---- buffers, names and shape -----------------------------------------------------------

uint32_t TBaseTable::GetWorkBufferSize() { return 0; }
void* TBaseTable::GetInitRecord() { return initRecord_; }
void TBaseTable::SetInitRecord(void* record) { initRecord_ = record; }
std::string TBaseTable::GetFileName() { return fileName_; }

void TBaseTable::SetFileName(const char* name) {
  if (name) fileName_ = std::string(name, strnlen(name, kTableNameMax));
}

std::string TBaseTable::GetPath() { return path_; }

void TBaseTable::SetPath(const std::string& path) {
  // Trimmed first and only then cut, so surrounding spaces do not count toward kPathMax.
  path_ = Trim(path);
  if (path_.size() > kPathMax) path_.resize(kPathMax);
}

uint16_t TBaseTable::GetPhysicalRecordSize() { return physicalRecordSize_; }

uint16_t TBaseTable::GetRecordBufferSize() {
  uint16_t size = GetPhysicalRecordSize();
  // With field status, each cached field adds one status block and one extra byte is added. For a
  // 100-byte record with 5 fields the size is 100 + 5 * kStatusBlockSize + 1.
  if (HasFieldStatus())
    size = static_cast<uint16_t>(size + TFieldCacheItem::kStatusBlockSize * fieldCache_->Count() + 1);
  return size;
}

uint16_t TBaseTable::GetBookmarkSize() { return 256; }

uint16_t TBaseTable::RecordSize() {
  // The size is the furthest field end. Fields at offset 0 with length 4 and at offset 4 with
  // length 10 give 14. It is cached once nonzero; an empty cache gives 0 and is computed again
  // next time.
  if (recordSize_ == 0) {
    for (int i = 1; i <= fieldCache_->Count(); ++i) {
      const TFieldDesc& d = fieldCache_->Cached(i)->Desc();
      recordSize_ = std::max<uint16_t>(recordSize_, static_cast<uint16_t>(d.FieldOffset + d.FieldLength));
    }
  }
  return recordSize_;
}

void TBaseTable::GetRecordShape(uint16_t& fieldCount, uint16_t& recordSize) {
  fieldCount = static_cast<uint16_t>(fieldCache_->Count());
  if (fieldCount == 0) RaiseEngineError(DBIERR_INVALIDRECSTRUCT);
  recordSize = RecordSize();
}

void TBaseTable::GetFieldDescriptionAt(uint16_t position, uint16_t length, TFieldDesc& descriptor) {
  TFieldCacheItem* found = nullptr;
  for (int i = 1; i <= fieldCache_->Count(); ++i) {
    TFieldCacheItem* item = fieldCache_->Cached(i);
    // position is 1-based, so it is FieldOffset + 1. A field that also matches the length wins at
    // once. Otherwise the last field at that offset is used: asking for length 2 where fields of
    // lengths 4 and 8 share the offset returns the length-8 one.
    if (item->Desc().FieldOffset + 1 != position) continue;
    if (item->FieldLength() == length) {
      found = item;
      break;
    }
    found = item;  // the last at that position, unless one also has the length
  }
  if (!found) RaiseEngineErrorContext(DBIERR_INVALIDRECSTRUCT, "Table: " + GetFileName());
  descriptor = found->Desc();
}

uint16_t TBaseTable::GetSearchMode(bool inclusive, bool forward) {
  // Forward searches serve the range start and backward searches the range end. An inclusive bound
  // maps to the or-equal mode.
  if (forward) return inclusive ? smGreaterEqual : smGreater;
  return inclusive ? smLessEqual : smLess;
}

void TBaseTable::CreateHook() {}
void TBaseTable::DestroyHook() {}

// With no driver moves, the cursor behaves as an empty table: first and prior raise BOF, last and
// next raise EOF.
void TBaseTable::EngineFirst() { RaiseBOF(); }
void TBaseTable::EngineLast() { RaiseEOF(); }
void TBaseTable::EngineNext() { RaiseEOF(); }
void TBaseTable::EnginePrior() { RaiseBOF(); }

// ---- field access -------------------------------------------------------------------------

void TBaseTable::ConvertFieldIn(uint16_t, uint16_t, int16_t, uint16_t, const void*, void*,
                                bool& blank) {
  // The base copies nothing and reports the value as not blank; a driver does the conversion.
  blank = false;
}

void TBaseTable::ConvertFieldOut(uint16_t, uint16_t, int16_t, uint16_t, const void*, void*) {}

void TBaseTable::ReadField(TFieldCacheItem* item, void* record, void* destination, bool& blank) {
  if (!record) RaiseEngineError(DBIERR_INVALIDPARAM);
  // Binding points the cache item at this record, so IsBlank and FieldPtr read from it. A null
  // destination asks only whether the field is blank.
  item->Bind(record);
  blank = item->IsBlank();
  if (blank || !destination) return;
  ConvertFieldIn(item->LocalType(), item->LocalSize(), item->FieldUnits2(), item->FieldLength(),
                 item->FieldPtr(), destination, blank);
}

void TBaseTable::WriteField(TFieldCacheItem* item, void* record, const void* source) {
  item->Bind(record);
  ConvertFieldOut(item->LocalType(), item->LocalSize(), item->FieldUnits2(), item->FieldLength(),
                  source, item->FieldPtr());
}

void TBaseTable::Hook30() {}
bool TBaseTable::HasFieldStatus() { return false; }

void TBaseTable::GetField(uint16_t fieldNumber, void* record, void* destination, bool& blank) {
  GetFieldWith(fieldNumber, record, destination, blank,
               [this](TFieldCacheItem* item, void* at, void* to, bool& isBlank) { ReadField(item, at, to, isBlank); });
}

void TBaseTable::ReadBlankState(TFieldCacheItem* item, void* record, bool& blank) {
  if (HasFieldStatus()) {
    blank = item->IsBlank();
    return;
  }
  // The value is read only to learn whether it is blank; the scratch holds whichever of
  // the stored size, the local size and the width of the value read is largest.
  size_t size = std::max({item->FieldLength(), item->LocalSize(), LogicalWidth(item->FieldType())}) +
                size_t{1};
  // The value is read only for its blank state, and that state is stored on the item for later
  // checks.
  ReadField(item, record, Scratch(fieldScratch_, size), blank);
  item->SetBlank(blank);
}

void TBaseTable::PutField(uint16_t fieldNumber, void* record, const void* source) {
  TFieldCacheItem* item = BoundItem(fieldNumber, record);
  WriteField(item, record, source);
  item->SetModified(true);
  // A null source writes the field and marks it blank; either way the field counts as modified.
  item->SetBlank(source == nullptr);
}

void TBaseTable::VerifyField(uint16_t fieldNumber, void* record, bool& blank) {
  // A null destination makes GetField report only the blank state, with no conversion.
  GetField(fieldNumber, record, nullptr, blank);
}

void TBaseTable::InitRecord(void* record) {
  if (!record) RaiseEngineError(DBIERR_INVALIDPARAM);
  // The whole buffer, status area included, is zeroed. With field status the cache is then
  // rebound, so the status blocks belong to this record.
  std::memset(record, 0, GetRecordBufferSize());
  if (HasFieldStatus()) fieldCache_->Rebind(record);
  SetInitRecord(record);
}

// ---- open, close, reserved ----------------------------------------------------------------

void TBaseTable::OpenCursor() { state_ = csOpened; }
void TBaseTable::CloseCursor() { state_ = csClosed; }
void TBaseTable::Reserved35() { RaiseEngineError(DBIERR_NOTSUPPORTED); }
void TBaseTable::Reserved36() { RaiseEngineError(DBIERR_NOTSUPPORTED); }
void TBaseTable::Reserved37() { RaiseNotSupported(9059); }

void TBaseTable::CloneCursor(bool, bool unidirectional, TBaseTable*& cursor) {
  // A clone is the same table opened again through the owning database, so it gets the
  // driver's own cursor; a cursor without one, or whose owner is no database, cannot be
  // cloned.
  cursor = nullptr;
  auto* database = dynamic_cast<TBaseDatabase*>(Owner());
  if (!database) RaiseEngineError(DBIERR_INVALIDPARAM);
  TTableOpenArgs args;
  args.OpenMode = openMode_;
  args.ShareMode = shareMode_;
  args.Unidirectional = unidirectional;
  // Without a file name, the clone opens by the table name.
  const std::string name = GetFileName().empty() ? tableName_ : GetFileName();
  database->OpenTable(name.c_str(), args, cursor);
}

void TBaseTable::Reserved39() { RaiseEngineError(DBIERR_NA); }
void TBaseTable::Reserved40() { RaiseEngineError(DBIERR_NA); }

void TBaseTable::GetFieldDescription(uint16_t, uint16_t, TFieldDesc&, uint16_t&, uint16_t&) {
  RaiseNotSupported(9060);
}

void TBaseTable::GetFieldDescriptions(TFieldDesc* descriptors, uint16_t capacity) {
  if (!descriptors) RaiseEngineError(DBIERR_INVALIDPARAM);
  int count = std::min<int>(fieldCache_->Count(), capacity);
  for (int i = 0; i < count; ++i) descriptors[i] = fieldCache_->Cached(i + 1)->Desc();
}

// ---- positioning --------------------------------------------------------------------------

void TBaseTable::SetToBegin() { state_ = csBOF; }
void TBaseTable::SetToEnd() { state_ = csEOF; }

void TBaseTable::SetToCursor(TBaseTable* other) {
  if (!other) RaiseEngineError(DBIERR_INVALIDPARAM);
  // This cursor's bookmark is applied to other, so other moves to this cursor's position and this
  // cursor stays where it is.
  TInlineBuffer bookmark(GetBookmarkSize());
  GetBookmark(bookmark.data());
  other->SetToBookmark(bookmark.data());
}

void TBaseTable::GetBookmark(void*) { RaiseNotSupported(9040); }
void TBaseTable::SetToBookmark(const void*) { RaiseNotSupported(9041); }
void TBaseTable::SetToBookmarkLocked(const void*, void*, int32_t) { RaiseNotSupported(9073); }
// The base treats a bookmark as the key itself.
const void* TBaseTable::BookmarkToKey(const void* bookmark) { return bookmark; }

void TBaseTable::CompareBookmarks(const void* first, const void* second, int16_t& result) {
  const void* key1 = BookmarkToKey(first);
  const void* key2 = BookmarkToKey(second);
  if (!key1 || !key2) RaiseEngineError(DBIERR_INVALIDPARAM);
  int16_t r = 0;
  // Field count 0 with length 0 compares every key field of the current index, and the result is
  // folded to -1, 0 or 1.
  CompareKeys(key1, key2, 0, 0, r);
  result = static_cast<int16_t>(r < 0 ? -1 : (r > 0 ? 1 : 0));
}

void TBaseTable::GotoFirst() {
  // With a range start, the first record is the first key at or after the start (after it, when
  // exclusive). Otherwise it is the engine's first record.
  if (rangeStart_.KeyGiven) {
    SearchKey(GetSearchMode(rangeStart_.Inclusive, true), rangeStart_.KeyItself, recordBuffer_,
              rangeStart_.Key, rangeStart_.Length, rangeStart_.FieldCount);
  } else {
    EngineFirst();
  }
}

void TBaseTable::GotoLast() {
  if (rangeEnd_.KeyGiven) {
    SearchKey(GetSearchMode(rangeEnd_.Inclusive, false), rangeEnd_.KeyItself, recordBuffer_,
              rangeEnd_.Key, rangeEnd_.Length, rangeEnd_.FieldCount);
  } else {
    EngineLast();
  }
}

void TBaseTable::AfterFetch(TRecProps*) {}

// Every active filter must accept the record; inactive filters are skipped, and an empty list
// accepts.
bool TBaseTable::FiltersAccept(void* record) {
  for (int i = 0; i < filters_->Count(); ++i) {
    auto* filter = static_cast<TFilterListItem*>(filters_->Items(i));
    if (filter->Active() && !filter->Accepts(record)) return false;
  }
  return true;
}

// The range is checked again after each step. Walking past filtered records therefore ends with
// BOF or EOF at the range bound, not beyond it. The walk follows direction_, which the last fetch
// or search set.
void TBaseTable::AcceptRecord(void* record) {
  CheckRange(record);
  while (filtersActive_ && !FiltersAccept(record)) {
    SetRecordBuffer(record);
    if (direction_ == dirBackward)
      EnginePrior();
    else
      EngineNext();
    CheckRange(record);
  }
}

// Traced by state: an unpositioned cursor (csOpened) goes to the first record forward or the last
// backward. Before first, a backward fetch raises BOF and a forward fetch goes to the first
// record. After last, the reverse holds. On or between records, the engine steps.
[[gnu::always_inline]] inline void TBaseTable::Fetch(TCursorDirection direction, int32_t lock, void* record,
                                                     TRecProps* props) {
  const bool forward = direction == dirForward;
  direction_ = direction;
  SetRecordBuffer(record);
  switch (state_) {
    case csOpened:
      forward ? GotoFirst() : GotoLast();
      break;
    case csBOF:
      if (!forward) RaiseBOF();
      GotoFirst();
      break;
    case csEOF:
      if (forward) RaiseEOF();
      GotoLast();
      break;
    case csOnRecord:
    case csBetween:
      forward ? EngineNext() : EnginePrior();
      break;
    default:
      // A closed cursor, or any other state, raises the boundary error of the direction asked for.
      forward ? RaiseEOF() : RaiseBOF();
  }
  AcceptRecord(record);
  // On the record before the locked re-read, so that the re-read finds the cursor there
  // (from any other state it would fail, or fetch again for every record left).
  state_ = csOnRecord;
  // A nonzero lock re-reads the record through GetRecord, which in csOnRecord reads it again by
  // bookmark with the lock.
  if (lock != 0)
    GetRecord(lock, record, props);
  else
    AfterFetch(props);
}

void TBaseTable::GetNextRecord(int32_t lock, void* record, TRecProps* props) {
  Fetch(dirForward, lock, record, props);
}

void TBaseTable::GetPriorRecord(int32_t lock, void* record, TRecProps* props) {
  Fetch(dirBackward, lock, record, props);
}

void TBaseTable::RereadCurrent(int32_t lock, void* record) {
  // The cursor's own bookmark is taken and it is repositioned on it with the lock, so the record
  // is read afresh.
  TInlineBuffer bookmark(GetBookmarkSize());
  GetBookmark(bookmark.data());
  SetToBookmarkLocked(bookmark.data(), record, lock);
}

void TBaseTable::GetRecord(int32_t lock, void* record, TRecProps* props) {
  SetRecordBuffer(record);
  switch (state_) {
    case csOnRecord:
      try {
        RereadCurrent(lock, record);
        AcceptRecord(record);
      } catch (const EQueltEngineError&) {
        // Without an armed resync, a failed re-read gives up the lock it took when lock is 1 and
        // passes the error on. With an armed resync, the cursor restarts from the first record in
        // range.
        if (!resyncArmed_) {
          if (lock == 1) ReleaseLock(0);
          throw;
        }
        resyncArmed_ = false;
        state_ = csOpened;
        GetNextRecord(lock, record, props);
      }
      AfterFetch(props);
      return;
    case csBOF:
      RaiseEOF();
    case csEOF:
      RaiseBOF();
    // After the current record is gone, the cursor takes the next record. Failing that it takes
    // the prior one, and failing both it restarts from the first, which raises EOF when nothing is
    // left.
    case csBetween:
      try {
        GetNextRecord(lock, record, props);
      } catch (const EQueltEngineError&) {
        try {
          GetPriorRecord(lock, record, props);
        } catch (const EQueltEngineError&) {
          state_ = csOpened;
          GetNextRecord(lock, record, props);
        }
      }
      return;
    default:
      RaiseEngineError(DBIERR_NOCURRREC);
  }
}

void TBaseTable::GetRelativeRecord(int32_t count, int32_t lock, void* record, TRecProps* props) {
  if (count == 0) RaiseEngineError(DBIERR_INVALIDPARAM);
  // The count is widened to 64 bits before negation, so -2147483648 gives 2147483648 steps. Only
  // the last step takes the lock: a count of -3 makes three prior fetches, and only the third
  // locks.
  int64_t steps = count < 0 ? -int64_t{count} : count;
  for (int64_t i = 1; i <= steps; ++i) {
    int32_t stepLock = i == steps ? lock : 0;
    if (count > 0)
      GetNextRecord(stepLock, record, props);
    else
      GetPriorRecord(stepLock, record, props);
  }
}

void TBaseTable::SeekKey(bool, void*, const void*, uint16_t, uint16_t) {
  RaiseEngineError(DBIERR_INVALIDHNDL);
}
void TBaseTable::GetValidityCheck() { RaiseNotSupported(9042); }
void TBaseTable::Reserved61() { RaiseNotSupported(9043); }
void TBaseTable::BeginCursorTransaction(bool) { RaiseNotSupported(9044); }
void TBaseTable::EndCursorTransaction(bool) { RaiseNotSupported(9045); }
void TBaseTable::ReleaseLocks() {}
// The base has only one kind of lock release, so releasing one lock releases all.
void TBaseTable::ReleaseLock(int32_t) { ReleaseLocks(); }
void TBaseTable::Reserved66() { RaiseNotSupported(9046); }
void TBaseTable::Reserved67(int16_t& value) { value = 0; }
void TBaseTable::Reserved68(int32_t& value) { value = -1; }

// ---- writing --------------------------------------------------------------------------

void TBaseTable::InsertRecord(int32_t, void*) {}
void TBaseTable::AppendRecord(void* record) { InsertRecord(0, record); }
void TBaseTable::ModifyRecord(void*, bool) {}
void TBaseTable::DeleteRecord(void*) {}
void TBaseTable::ClearDeletedFlag() { RaiseNotSupported(9047); }

template <class Step>
void TBaseTable::ForEachBlockRecord(uint32_t& count, void* buffer, Step step) {
  // A request of 0 counts as 1. count says how many records were done, also when a step
  // ends the block by its exception.
  const uint32_t wanted = std::max<uint32_t>(count, 1);
  count = 0;
  if (!buffer) RaiseEngineError(DBIERR_INVALIDPARAM);
  // Records lie back to back at the record-buffer stride. With a 120-byte buffer, the third record
  // starts at byte 240.
  const size_t size = GetRecordBufferSize();
  auto* next = static_cast<uint8_t*>(buffer);
  while (count < wanted) {
    step(next + count * size);
    ++count;
  }
}

void TBaseTable::ReadBlock(uint32_t& count, void* buffer) {
  ForEachBlockRecord(count, buffer, [this](void* record) { GetNextRecord(0, record, nullptr); });
}

void TBaseTable::WriteBlock(uint32_t& count, void* buffer) {
  ForEachBlockRecord(count, buffer, [this](void* record) { InsertRecord(0, record); });
}

void TBaseTable::GetSeqNo(uint32_t&) { RaiseNotSupported(9048); }
void TBaseTable::SetToSeqNo(uint32_t) { RaiseNotSupported(9049); }

// ---- properties and counting ---------------------------------------------------------------

void TBaseTable::GetCursorProps(TCursorProps& props) {
  // Fields not set below stay 0. IndexCount in particular is 0 in the base, so
  // GetIndexDescriptions returns nothing.
  std::memset(&props, 0, sizeof props);
  uint16_t fieldCount = 0;
  uint16_t recordSize = 0;
  GetRecordShape(fieldCount, recordSize);
  props.FieldCount = fieldCount;
  props.RecordSize = recordSize;
  // Without field status, the buffer size reported is just the record size.
  props.RecordBufferSize = HasFieldStatus() ? GetRecordBufferSize() : recordSize;
  props.KeySize = currentIndex_.KeyLength;
  props.BookmarkSize = GetBookmarkSize();
  // Bookmarks are reported stable only in share mode 1, the mode EmptyTableExclusive opens with.
  props.BookmarkStable = shareMode_ == 1 ? -1 : 0;
  props.OpenMode = openMode_;
  props.ShareMode = shareMode_;
  props.SeqNumMode = -1;
  props.TranslateMode = 0;
  props.Unidirectional = -1;
  props.Rights = 255;
  props.FilterCount = static_cast<uint16_t>(filters_->Count());
}

void TBaseTable::GetRecordCount(uint32_t& count) {
  count = 0;
  // The count reads into its own scratch buffer, but GetNextRecord repoints recordBuffer_ at it.
  // Callers that need their own buffer set it again afterwards.
  uint8_t* record = Scratch(countScratch_, GetRecordBufferSize());
  TInlineBuffer bookmark(GetBookmarkSize());
  const TCursorState before = state_;
  bool saved = true;
  try {
    // A cursor that cannot give a bookmark is still counted; only the way its position is restored
    // differs.
    GetBookmark(bookmark.data());
  } catch (const EQueltEngineError&) {
    saved = false;
  }
  SetToBegin();
  try {
    for (;;) {
      GetNextRecord(0, record, nullptr);
      // With 40 records, messages are processed after the 16th and the 32nd.
      if (++count % kYieldEvery == 0) Application().ProcessMessages();
    }
  } catch (const EQueltEngineError& e) {
    // The walk ends only at a boundary or not-found error. Any other error passes on, and the
    // cursor is left where the walk stopped.
    if (!NoRecordLeft(e)) throw;
  }
  if (saved) {
    SetToBookmark(bookmark.data());
  } else {
    // Without a bookmark the cursor was not on a record it could name; it goes back to the
    // state it had (before first, after last, unpositioned), never left at the end.
    state_ = before == csOnRecord || before == csBetween ? csOpened : before;
  }
}

void TBaseTable::GetExactRecordCount(uint32_t& count) { GetRecordCount(count); }
uint32_t TBaseTable::GetPhysicalPosition() { NotSupported(9050); }
void TBaseTable::ReadAtPosition(uint32_t) { NotSupported(9051); }
void TBaseTable::Hook84() {}
// An armed resync lets the next failed re-read of the current record restart from the first record
// instead of raising. The flag is cleared when it is used.
void TBaseTable::ForceReread() { resyncArmed_ = true; }

void TBaseTable::ForceRecordReread(void* record) {
  ForceReread();
  GetRecord(0, record, nullptr);
}

void TBaseTable::Reserved87() { RaiseNotSupported(9024); }
void TBaseTable::Reserved88() { RaiseNotSupported(9052); }

// ---- key ranges and keys ------------------------------------------------------------------

uint16_t TBaseTable::CountGivenKeyFields(const uint8_t* key) {
  // A key field that reads blank is not part of the key given.
  uint16_t fields = currentIndex_.KeyFieldCount;  // copied: the record is packed
  fields = std::min<uint16_t>(fields, kMaxKeyFields);
  uint16_t given = fields;
  size_t position = 0;
  for (uint16_t i = 0; i < fields; ++i) {
    TFieldCacheItem* item = fieldCache_->Item(currentIndex_.KeyFields[i]);
    // A field that would run past the inline key's bytes ends the scan, and it and the fields
    // after it stay counted as given.
    if (position + item->LocalSize() > kInlineKeySize) break;
    bool blank = false;
    size_t size = std::max(item->FieldLength(), item->LocalSize()) + size_t{1};
    ConvertFieldIn(item->LocalType(), item->LocalSize(), item->FieldUnits2(), item->FieldLength(),
                   key + position, Scratch(fieldScratch_, size), blank);
    // Blank fields anywhere in the key are subtracted, not only trailing ones. With three fields
    // and the second blank, the result is 2.
    if (blank) --given;
    position += item->LocalSize();
  }
  return given;
}

void TBaseTable::SetRangeEnd(TRangeEnd& end, bool keyItself, uint16_t fieldCount, uint16_t length,
                             const void* key, bool inclusive) {
  // Every field starts cleared, so nothing is left from an earlier range. WholeKey is set only
  // when neither a field count nor a length is given.
  end = TRangeEnd{};
  end.KeyItself = keyItself;
  end.KeyGiven = key != nullptr;
  end.FieldCount = fieldCount;
  end.Length = length;
  end.Inclusive = inclusive;
  end.WholeKey = fieldCount == 0 && length == 0;
  if (!keyItself) {
    // For a record key only the pointer is kept. GotoFirst and GotoLast later search with it, so
    // that record must stay valid while the range is set.
    end.Key = static_cast<const uint8_t*>(key);
    return;
  }
  // The inline copy holds at most kInlineKeySize bytes, whatever the index claims.
  size_t keyLength = std::min<size_t>(currentIndex_.KeyLength, kInlineKeySize);
  if (key) std::memcpy(end.InlineKey, key, keyLength);
  end.Key = end.InlineKey;
  // With no field count given, the bound covers the non-blank key fields. If every field is blank,
  // the bound is dropped altogether.
  if (fieldCount == 0 && end.KeyGiven) {
    end.FieldCount = CountGivenKeyFields(end.InlineKey);
    if (end.FieldCount == 0) end.KeyGiven = false;
  }
}

uint8_t* TBaseTable::RangeKeyBuffer() {
  // The buffer is at least kInlineKeySize bytes, and one more than the key length: a 300-byte key
  // gives 301.
  size_t size = std::max<size_t>(kInlineKeySize, currentIndex_.KeyLength + size_t{1});
  if (rangeKey_.size() < size) rangeKey_.resize(size);
  return rangeKey_.data();
}

void TBaseTable::ActivateRangeEnd(TRangeEnd& end) {
  if (!end.KeyGiven || end.KeyItself) return;
  // Extracted at full length, kept to the inline copy's size.
  uint8_t* key = RangeKeyBuffer();
  try {
    ExtractKey(end.Key, key, end.FieldCount, end.Length);
  } catch (const EQueltEngineError&) {
    // If the key cannot be extracted from the record, that bound is dropped; SetRange itself does
    // not fail.
    end.KeyGiven = false;
    return;
  }
  // The buffer is never smaller than kInlineKeySize, so this copy stays inside it.
  std::memcpy(end.InlineKey, key, kInlineKeySize);
}

void TBaseTable::SetRange(bool keyItself, uint16_t startFieldCount, uint16_t startLength,
                          const void* startKey, bool startInclusive, uint16_t endFieldCount,
                          uint16_t endLength, const void* endKey, bool endInclusive) {
  ResetRange();
  RangeKeyBuffer();  // sized now, so that checking records allocates nothing
  // SetRangeEnd must run before ActivateRangeEnd, which relies on the KeyGiven and KeyItself it
  // sets.
  SetRangeEnd(rangeStart_, keyItself, startFieldCount, startLength, startKey, startInclusive);
  SetRangeEnd(rangeEnd_, keyItself, endFieldCount, endLength, endKey, endInclusive);
  ActivateRangeEnd(rangeStart_);
  ActivateRangeEnd(rangeEnd_);
  // When both bounds share a field count and length, CheckRangeGiven extracts the record's key
  // once for both.
  sameRangeKey_ = rangeStart_.KeyGiven && rangeEnd_.KeyGiven &&
                  rangeStart_.FieldCount == rangeEnd_.FieldCount &&
                  rangeStart_.Length == rangeEnd_.Length;
}

void TBaseTable::ResetRange() {
  rangeStart_.KeyGiven = false;
  rangeEnd_.KeyGiven = false;
  sameRangeKey_ = false;
}

void TBaseTable::CheckRange(const void* record) {
  // Every record fetched is checked, and most cursors have no range: that answer keeps no
  // frame of its own.
  if (rangeStart_.KeyGiven || rangeEnd_.KeyGiven) [[unlikely]]
    CheckRangeGiven(record);
}

void TBaseTable::CheckRangeGiven(const void* record) {
  uint8_t* key = RangeKeyBuffer();
  int16_t r = 0;
  if (rangeStart_.KeyGiven) {
    ExtractKey(record, key, rangeStart_.FieldCount, rangeStart_.Length);
    CompareKeys(key, rangeStart_.InlineKey, rangeStart_.FieldCount, rangeStart_.Length, r);
    // Below the start, or equal to an exclusive start, raises BOF. With an exclusive start of 10,
    // a record keyed 10 gives r == 0 and raises BOF.
    if (r < 0 || (r == 0 && !rangeStart_.Inclusive)) RaiseBOF();
  }
  if (rangeEnd_.KeyGiven) {
    // The key extracted for the start bound is reused when it has the end bound's shape.
    if (!sameRangeKey_ || !rangeStart_.KeyGiven)
      ExtractKey(record, key, rangeEnd_.FieldCount, rangeEnd_.Length);
    CompareKeys(key, rangeEnd_.InlineKey, rangeEnd_.FieldCount, rangeEnd_.Length, r);
    if (r > 0 || (r == 0 && !rangeEnd_.Inclusive)) RaiseEOF();
  }
}

void TBaseTable::CompareKeys(const void* key, const void* otherKey, uint16_t fieldCount,
                             uint16_t partialLength, int16_t& result) {
  if (!key) RaiseEngineError(DBIERR_INVALIDPARAM);
  // A null second key means the current record buffer.
  if (!otherKey) otherKey = recordBuffer_;
  if (!otherKey) RaiseEngineError(DBIERR_INVALIDPARAM);
  // Count 0 means the whole key, or one field when a partial length is given. With count 0 and
  // length 3, only the first 3 bytes of the first field are compared.
  if (fieldCount == 0) fieldCount = partialLength == 0 ? currentIndex_.KeyFieldCount : 1;
  fieldCount = std::min<uint16_t>(fieldCount, kMaxKeyFields);
  auto* a = static_cast<const uint8_t*>(key);
  auto* b = static_cast<const uint8_t*>(otherKey);
  result = 0;
  for (uint16_t i = 0; i < fieldCount; ++i) {
    TFieldCacheItem* item = fieldCache_->Item(currentIndex_.KeyFields[i]);
    const TKeySegment& segment = keySegments_[i];
    const uint16_t savedType = item->LocalType();
    uint16_t length = item->LocalSize();
    // The partial length applies to the last field compared. A segment override swaps in its own
    // type and size for this comparison only, and the field's type is put back even when
    // CompareValues throws.
    if (partialLength != 0 && i + 1 == fieldCount) {
      length = partialLength;
    } else if (segment.Override) {
      length = segment.LocalSize;
      item->SetLocalType(segment.LocalType);
    }
    int32_t r;
    try {
      r = CompareValues(item->FieldType(), item, length, false, a, b);
    } catch (...) {
      item->SetLocalType(savedType);
      throw;
    }
    item->SetLocalType(savedType);
    if (r != 0) {
      // A descending segment reverses that field's order before the result is folded to -1 or 1.
      if (segment.Descending) r = -r;
      result = static_cast<int16_t>(r < 0 ? -1 : 1);
      return;
    }
    // Both keys are packed field after field, so each moves on by the length just compared.
    a += length;
    b += length;
  }
}

void TBaseTable::ResolveIndexName(const char* name, uint16_t& indexNumber, char* nameBuffer) {
  if (!name) RaiseEngineError(DBIERR_INVALIDPARAM);
  std::string_view rest(name);
  if (rest.find('@') == std::string_view::npos) {
    // A name without '@' is taken as an index name as it stands, and indexNumber is left
    // unchanged.
    if (nameBuffer) CopyName(nameBuffer, kIndexNameBuffer, rest);
    return;
  }
  // "@A@@B@": names between '@' characters, consumed from the front.
  uint16_t fields[kMaxKeyFields] = {};
  int count = 0;
  while (rest.find('@') != std::string_view::npos) {
    std::string_view after = rest.substr(rest.find('@') + 1);
    std::string_view field = after.substr(0, after.find('@'));
    if (count == kMaxKeyFields) RaiseEngineError(DBIERR_INVALIDINDEXNAME);
    fields[count++] = fieldCache_->FieldNumberByName(field);
    // Each pass consumes "@name@". "@NAME@@CITY@" yields NAME, then CITY, and then nothing is
    // left.
    rest.remove_prefix(std::min(rest.size(), field.size() + 2));
  }
  if (count == 0) RaiseEngineError(DBIERR_INVALIDINDEXNAME);
  // Index descriptors from 0 up; past the last one the driver's error ends the search.
  // The walk counts as a listing: outside one a driver reads number 0 as the current
  // index, which would test that index in place of the first.
  TListingMark listing(listingIndexes_);
  for (uint32_t number = 0; number <= 0xFFFF; ++number) {
    TIndexDesc desc;
    GetIndexDescription(static_cast<uint16_t>(number), desc);
    // Fields {2,5} match an index keyed 2,5 but not 2,5,7 (the check below) nor one keyed on 2
    // alone (this check).
    if (desc.KeyFieldCount < count) continue;
    bool same = true;
    for (int i = 0; i < count && same; ++i) same = desc.KeyFields[i] == fields[i];
    if (!same) continue;
    // Keyed on exactly these fields: the place after them is empty (a full list of 16
    // has no place after it).
    if (count < kMaxKeyFields && desc.KeyFields[count] != 0) continue;
    indexNumber = static_cast<uint16_t>(number);
    if (nameBuffer) CopyName(nameBuffer, kIndexNameBuffer, std::string_view(desc.Name, strnlen(desc.Name, sizeof desc.Name)));
    return;
  }
  RaiseEngineError(DBIERR_NOSUCHINDEX);
}

void TBaseTable::SwitchToIndex(const char*, const char*, uint16_t, bool) { RaiseNotSupported(9053); }

void TBaseTable::SetToKey(uint16_t searchCondition, bool keyItself, const void* key,
                          uint16_t length, uint16_t fieldCount) {
  uint8_t* record = Scratch(keyScratch_, GetRecordBufferSize());
  // Condition 1 searches for a greater key and 2 for a greater-or-equal key; any other value
  // searches for an equal key.
  uint16_t mode = searchCondition == 1 ? smGreater : searchCondition == 2 ? smGreaterEqual : smEqual;
  try {
    SearchKey(mode, keyItself, record, key, length, fieldCount);
  } catch (const EQueltEngineError& e) {
    // Only condition 0 lets not-found pass on. For the other conditions, an empty search leaves
    // the cursor at the end.
    if (searchCondition == 0 || !SearchFoundNothing(e)) throw;
    // Nothing at or after the key: the cursor stands after the last record.
    SetToEnd();
    return;
  }
  // Forward, so the filter walk moves on from the found record and not back.
  direction_ = dirForward;
  AcceptRecord(record);
}

bool SearchFoundNothing(const EQueltEngineError& e) {
  // Boundary errors, plus the engine's record-not-found, count as nothing found; NoRecordLeft
  // applies the same test.
  return dynamic_cast<const EQueltBoundryError*>(&e) != nullptr ||
         e.ErrorCode() == DBIERR_RECNOTFOUND;
}

void TBaseTable::SearchKey(uint16_t, bool, void*, const void*, uint16_t, uint16_t) {
  RaiseEngineError(DBIERR_NA);
}

void TBaseTable::ExtractRecordKey(const void* record, void* key) { ExtractKey(record, key, 0, 0); }

void TBaseTable::ExtractKey(const void*, void*, uint16_t, uint16_t) { RaiseEngineError(DBIERR_NA); }

void TBaseTable::GetIndexDescription(uint16_t, TIndexDesc& descriptor) {
  // The descriptor comes back zeroed even though the call raises.
  std::memset(&descriptor, 0, sizeof descriptor);
  RaiseEngineError(DBIERR_INVALIDHNDL);
}

void TBaseTable::GetIndexDescriptions(TIndexDesc* descriptors, uint16_t capacity) {
  TCursorProps props;
  GetCursorProps(props);
  // With no indexes the call returns before checking the pointer, so a null array is accepted in
  // that case.
  if (props.IndexCount == 0) return;
  if (!descriptors) RaiseEngineError(DBIERR_INVALIDPARAM);
  TListingMark listing(listingIndexes_);
  uint16_t count = props.IndexCount;  // copied: the record is packed
  count = std::min(count, capacity);
  for (uint16_t i = 0; i < count; ++i) {
    std::memset(&descriptors[i], 0, sizeof descriptors[i]);
    GetIndexDescription(i, descriptors[i]);
  }
}

void TBaseTable::Reserved100() { RaiseEngineError(DBIERR_INVALIDHNDL); }
void TBaseTable::Reserved101() { RaiseEngineError(DBIERR_INVALIDHNDL); }

// ---- emptying -----------------------------------------------------------------------------

bool TBaseTable::NoRecordLeft(const EQueltEngineError& e) {
  return dynamic_cast<const EQueltBoundryError*>(&e) || e.ErrorCode() == DBIERR_RECNOTFOUND;
}

void TBaseTable::EmptyTableRun() {
  // Deletes from the front until no first record is left. Any other engine error (a lock,
  // say) passes to the caller rather than ending the run as if the table were empty.
  try {
    for (;;) {
      GotoFirst();
      // Each pass deletes the record GotoFirst read, so a range narrows the deleting to records
      // inside it.
      DeleteRecord(recordBuffer_);
      Application().ProcessMessages();
    }
  } catch (const EQueltEngineError& e) {
    if (!NoRecordLeft(e)) throw;
  }
}

void TBaseTable::EmptyTable() {
  // Up to five passes are made, with a recount after each. Rows still counted after the last pass
  // raise an error, after the cursor is put back before the first record.
  SetRecordBuffer(Scratch(emptyScratch_, GetRecordBufferSize()));
  uint32_t remaining = 0;
  for (int run = 0; run < kEmptyTableRuns; ++run) {
    EmptyTableRun();
    SetRecordBuffer(emptyScratch_.data());
    GetRecordCount(remaining);
    if (remaining == 0) break;
  }
  SetToBegin();
  if (remaining != 0) RaiseEngineErrorContext(DBIERR_INVALIDTABLEDELETE, "Table: " + GetFileName());
}

void TBaseTable::EmptyTableExclusive() {
  const int32_t savedShare = shareMode_;
  const bool wasClosed = state_ == csClosed;
  // Only a cursor that was open in another share mode is opened again afterwards. A closed cursor
  // is opened just for the emptying.
  const bool reopen = !wasClosed && savedShare != 1;
  TCursorProps props;
  if (wasClosed || savedShare != 1) {
    CloseCursor();
    shareMode_ = 1;
    OpenCursor();
  }
  // The share mode is put back and the cursor closed on both success and failure, so an error
  // still ends the exclusive open.
  auto restore = [&] {
    shareMode_ = savedShare;
    CloseCursor();
    if (reopen) {
      OpenCursor();
      GetCursorProps(props);
    }
  };
  try {
    GetCursorProps(props);
    EmptyTable();
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

void TBaseTable::AddIndex(const TIndexDesc&, bool) { RaiseNotSupported(9054); }
void TBaseTable::DropIndex(const char*, const char*, uint16_t) { RaiseNotSupported(9055); }

void TBaseTable::BeginCachedUpdates(TBaseTable*& cursor) {
  // The cache table is created with this cursor as its owner.
  cursor = NewObject<TBaseCacheTable>(this);
}

void TBaseTable::EndCachedUpdates(TBaseTable*&) { RaiseNotSupported(9056); }
void TBaseTable::ApplyCachedUpdates(int32_t) { RaiseNotSupported(9057); }
void TBaseTable::GetChangeLog(TBaseTable*&) { RaiseNotSupported(9058); }
void TBaseTable::SetReadLock(int32_t) {}
void TBaseTable::Hook111(int32_t) {}
void TBaseTable::GetTagArea(void*& area) { area = tagArea_; }

// ---- blobs --------------------------------------------------------------------------------

void TBaseTable::OpenBlob(void*, uint16_t, int32_t) { RaiseNotSupported(9061); }
void TBaseTable::GetBlobSize(void*, uint16_t, uint32_t&) { RaiseNotSupported(9062); }
void TBaseTable::GetBlob(void*, uint16_t, uint32_t, uint32_t, void*, uint32_t&) {
  RaiseNotSupported(9063);
}
void TBaseTable::PutBlob(void*, uint16_t, uint32_t, uint32_t, const void*) { RaiseNotSupported(9064); }

void TBaseTable::TruncateBlob(void* record, uint16_t fieldNumber, uint32_t length) {
  // Truncation is a write of length bytes at offset 0 with no source.
  PutBlob(record, fieldNumber, 0, length, nullptr);
}

void TBaseTable::FreeBlob(void*, uint16_t) {}
void TBaseTable::Reserved119() { RaiseNotSupported(9065); }
void TBaseTable::Reserved120() { RaiseNotSupported(9066); }

// ---- filters ------------------------------------------------------------------------------

void TBaseTable::UpdateFilterState() {
  // The flag is recomputed from every filter, so it is true while at least one is active.
  filtersActive_ = false;
  for (int i = 0; i < filters_->Count(); ++i)
    if (static_cast<TFilterListItem*>(filters_->Items(i))->Active()) filtersActive_ = true;
}

void TBaseTable::AddFilter(uintptr_t clientData, uint16_t priority, bool canAbort,
                           const void* expression, TFilterCallback callback,
                           TFilterListItem*& handle) {
  auto* filter = new TFilterListItem(this, callback, clientData, priority, canAbort, expression);
  filters_->Insert(filter);
  UpdateFilterState();
  // The handle is the filter object itself; CheckFilter later accepts it only while it is in this
  // cursor's list.
  handle = filter;
}

TFilterListItem* TBaseTable::CheckFilter(TFilterListItem* handle) {
  if (filters_->IndexOf(handle) < 0) RaiseEngineError(DBIERR_NOSUCHFILTER);
  return handle;
}

void TBaseTable::DropFilter(TFilterListItem* handle) {
  if (!handle) {
    // A null handle frees every filter. A handle not in the list is ignored here, whereas
    // activation raises for it.
    filters_->FreeAll();
  } else if (filters_->IndexOf(handle) >= 0) {
    filters_->Remove(handle);
    filters_->FreeItem(handle);
  }
  UpdateFilterState();
}

void TBaseTable::ActivateFilter(TFilterListItem* handle) {
  if (!handle) {
    for (int i = 0; i < filters_->Count(); ++i)
      static_cast<TFilterListItem*>(filters_->Items(i))->SetActive(true);
  } else {
    CheckFilter(handle)->SetActive(true);
  }
  // Set even when the list is empty; with no filters, FiltersAccept still accepts every record.
  filtersActive_ = true;
}

void TBaseTable::DeactivateFilter(TFilterListItem* handle) {
  if (!handle) {
    for (int i = 0; i < filters_->Count(); ++i)
      static_cast<TFilterListItem*>(filters_->Items(i))->SetActive(false);
    filtersActive_ = false;
    return;
  }
  // Deactivating a filter that is already inactive changes nothing.
  if (CheckFilter(handle)->Active()) {
    handle->SetActive(false);
    UpdateFilterState();
  }
}

void TBaseTable::GetFilterInfo(TFilterListItem* handle, uint16_t, uint16_t, TFilterInfo& info) {
  std::memset(&info, 0, sizeof info);
  if (!handle) {
    // A null handle reports the first filter as index 0, and zeros when there are no filters.
    if (filters_->Count() > 0)
      static_cast<TFilterListItem*>(filters_->Items(0))->FillInfo(0, info);
    return;
  }
  int index = filters_->IndexOf(CheckFilter(handle));
  handle->FillInfo(static_cast<uint16_t>(index), info);
}

void TBaseTable::Reserved130() { RaiseNotSupported(9067); }
void TBaseTable::Reserved131() { RaiseNotSupported(9068); }
void TBaseTable::Reserved132() { RaiseNotSupported(9069); }
void TBaseTable::Reserved133() { RaiseNotSupported(9070); }
void TBaseTable::Reserved134() { RaiseNotSupported(9071); }
void TBaseTable::Reserved135() { RaiseNotSupported(9072); }
