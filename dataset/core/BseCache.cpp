/*
 * Wraps a base cursor so that a dataset can cache its updates. Reads, positioning and most other
 * calls pass straight to the base. Inserts, modifications and deletions go instead into a change
 * log, a TMemTable built in CreateHook and released in DestroyHook. Each fetch looks up the base's
 * current bookmark in that log. It then skips records that the update-kind mask hides, or lays the
 * logged image over the fetched buffer. Counts and block reads are corrected from the log.
 * ApplyCachedUpdates commits, cancels or applies the log, and EndCachedUpdates hands back the base
 * and frees this wrapper.
 */
#include "dataset/core/BseCache.h"

#include <cstring>

#include "binding/BseErrs.h"

namespace {

// Message id that BeginCachedUpdates passes to RaiseNotSupported when a cache is asked for inside
// a cache.
constexpr int kNestedCacheMessage = 9074;

// The base's properties; a base that cannot tell gives zeros (read-write, shared).
TCursorProps PropsOf(TBaseTable* base) {
  // The delegating constructor evaluates PropsOf before the target constructor calls
  // base->Owner(), so a null base raises INVALIDPARAM here instead of being dereferenced.
  if (!base) RaiseEngineError(DBIERR_INVALIDPARAM);
  TCursorProps props;
  try {
    // Only the engine's own error is caught. Any other exception from the base still ends
    // construction.
    base->GetCursorProps(props);
  } catch (const EQueltEngineError&) {
    std::memset(&props, 0, sizeof props);
  }
  return props;
}

}  // namespace

// The base's share and open modes are read once, here, and handed to TBaseTable.
TBaseCacheTable::TBaseCacheTable(TBaseTable* base) : TBaseCacheTable(base, PropsOf(base)) {}

// The file name is the base's (slots 9 and 10 pass to it), so none is kept here.
TBaseCacheTable::TBaseCacheTable(TBaseTable* base, const TCursorProps& baseProps)
    : TBaseTable(base->Owner(), baseProps.ShareMode, baseProps.OpenMode, nullptr, nullptr,
                 base->Collection()),
      base_(base) {}

// Builds the log with the base's field layout and bookmark size, so each entry can hold a whole
// base record and the bookmark of the base record it changes. Every method that touches log_
// depends on this having run.
void TBaseCacheTable::CreateHook() {
  TCursorProps props;
  base_->GetCursorProps(props);
  const uint16_t fieldCount = props.FieldCount;
  // One descriptor per field reported in the base's cursor properties; GetFieldDescriptions fills
  // exactly that many.
  std::vector<TFieldDesc> descriptors(fieldCount);
  base_->GetFieldDescriptions(descriptors.data(), fieldCount);
  const std::string fileName = base_->GetFileName();
  log_.reset(NewObject<TMemTable>(this, base_, descriptors.data(), base_->GetBookmarkSize(),
                                  fieldCount, fileName.c_str(), nullptr));
  // The scratch buffer that BaseBookmark fills is sized to the base's bookmark, the same size the
  // log keys its entries by.
  bookmark_.assign(base_->GetBookmarkSize(), 0);
  // Every create restores the default mask, discarding a mask set earlier through SetProp.
  mask_ = kDefaultMask;
}

// After this, log_ is empty, and the fetch, count, property and apply paths that use it must not
// run.
void TBaseCacheTable::DestroyHook() { log_.reset(); }

const uint8_t* TBaseCacheTable::BaseBookmark() {
  // The buffer is zeroed first, so any bytes the base does not write are zero rather than left
  // over from the previous bookmark.
  std::fill(bookmark_.begin(), bookmark_.end(), 0);
  base_->GetBookmark(bookmark_.data());
  // Points into bookmark_. The next call overwrites it, so callers use it at once.
  return bookmark_.data();
}

// ---- properties ---------------------------------------------------------------------------

void TBaseCacheTable::GetProp(uint32_t id, void* value, uint16_t maxLength, uint16_t& length) {
  // Stays zero if the base writes nothing for an id it does not handle.
  length = 0;
  // Only the low 16 bits pick the cache's own ids, and any other id goes to the base whole. For
  // example, 0x00010003 reads the mask, while 0x00010007 is forwarded as 0x00010007.
  switch (id & 0xFFFF) {
    case kPropUpdateMask:
      PutProp<uint8_t>(value, maxLength, length, mask_);
      return;
    case kPropLogCount:
      // The number of entries in the log, which counts every logged change whether or not the mask
      // shows it.
      PutProp<int32_t>(value, maxLength, length, log_->Count());
      return;
    default:
      base_->GetProp(id, value, maxLength, length);
  }
}

void TBaseCacheTable::SetProp(uint32_t id, intptr_t value) {
  switch (id & 0xFFFF) {
    case kPropUpdateMask:
      // Only the low byte of value is kept.
      mask_ = static_cast<uint8_t>(value);
      return;
    case kPropKeepBaseImage:
      // Any positive value turns it on; zero or a negative value turns it off.
      keepBaseImage_ = value > 0;
      return;
    default:
      base_->SetProp(id, value);
  }
}

// Every id is checked by the base, including the cache's own mask and image ids.
void TBaseCacheTable::CheckProp(uint32_t id, intptr_t value) { base_->CheckProp(id, value); }

// ---- fetching through the base ------------------------------------------------------------

bool TBaseCacheTable::IsVisible(void* record, TRecProps* props) {
  // Stays false when the lookup raises, so a record the base cannot bookmark is treated as one
  // without a log entry.
  bool cached = false;
  try {
    cached = log_->SeekBookmark(BaseBookmark());
  } catch (const EQueltEngineError&) {
    // A base that cannot name its record has no entry for it.
  }
  // The mask decides on the logged kind when there is an entry, and on whether unlogged records
  // are shown when there is not.
  if (!log_->IsKindVisible(mask_, cached)) return false;
  if (!cached) {
    // An unlogged record has no record properties of its own here, so the caller gets zeros.
    if (props) std::memset(props, 0, sizeof *props);
    return true;
  }
  // SeekBookmark succeeded, so the log is positioned on this record's entry.
  TMemTableRecord* entry = log_->CurrentEntry();
  // The image is a whole record buffer of the base, the size the caller's buffers have.
  if (!keepBaseImage_ && record && entry->Image())
    std::memcpy(record, entry->Image(), entry->ImageSize());
  if (props) *props = entry->Props();
  return true;
}

void* TBaseCacheTable::HandBufferToBase() {
  // The base fetches into the buffer of this cursor's running operation, not into the one
  // an earlier fetch handed it, which may be gone by now.
  if (void* record = GetRecordBuffer()) base_->SetRecordBuffer(record);
  // The buffer the base fetches into: this cursor's buffer when it has one, otherwise whatever
  // buffer the base held before.
  return base_->GetRecordBuffer();
}

// The base is positioned first. If its first record is hidden, GetNextRecord walks forward from
// there until a record shows.
void TBaseCacheTable::GotoFirst() {
  void* record = HandBufferToBase();
  base_->GotoFirst();
  // Lock 0 and no props: only the position and the record buffer are wanted.
  if (!IsVisible(record, nullptr)) GetNextRecord(0, record, nullptr);
}

// The mirror of GotoFirst: it walks backward from the base's last record while records are hidden.
void TBaseCacheTable::GotoLast() {
  void* record = HandBufferToBase();
  base_->GotoLast();
  if (!IsVisible(record, nullptr)) GetPriorRecord(0, record, nullptr);
}

void TBaseCacheTable::GetNextRecord(int32_t lock, void* record, TRecProps* props) {
  // The loop ends only when a fetched record is visible or the base's fetch raises. Each pass
  // refills record and props, so the values that remain belong to the visible record.
  do {
    base_->GetNextRecord(lock, record, props);
  } while (!IsVisible(record, props));
}

void TBaseCacheTable::GetPriorRecord(int32_t lock, void* record, TRecProps* props) {
  do {
    base_->GetPriorRecord(lock, record, props);
  } while (!IsVisible(record, props));
}

// Unlike the stepping fetches, this one does not move on past a hidden record. It reports that
// there is no current record.
void TBaseCacheTable::GetRecord(int32_t lock, void* record, TRecProps* props) {
  base_->GetRecord(lock, record, props);
  if (!IsVisible(record, props)) RaiseEngineError(DBIERR_NOCURRREC);
}

// ---- what the log makes visible, in bulk ---------------------------------------------------

bool TBaseCacheTable::ShowsBaseAsIs() {
  // Any entry in the log makes this false, even one whose kind the mask shows unchanged, because
  // that entry's image would still be laid over the base record.
  return log_->Count() == 0 && (mask_ & kShowUnmodified) != 0;
}

// The base's count, less the logged records of it that the mask hides, plus the inserted
// ones the base does not have yet: one pass over the log, not over the records.
uint32_t TBaseCacheTable::VisibleCount(uint32_t baseCount) {
  // When unlogged records are hidden, the base's count does not matter, and the count is built
  // from shown entries alone.
  const bool showsUnlogged = (mask_ & kShowUnmodified) != 0;
  // Signed and 64-bit, so decrements past zero do not wrap; the result is clamped at the end.
  int64_t count = showsUnlogged ? baseCount : 0;
  TCacheCollection& entries = log_->Entries();
  // One example: a mask with unmodified shown, baseCount 10, one modified entry and one unapplied
  // insert. The insert adds one (11), and the modified entry subtracts one (10), then adds one
  // back if IsKindShown accepts its kind (11).
  for (int i = 0; i < entries.Count(); ++i) {
    const TMemTableRecord* entry = entries.Entry(i);
    const uint16_t kind = entry->Kind();
    if (kind == ukInserted) {
      // Once applied it is a record of the base like any other, counted there.
      if (!entry->Applied() && (mask_ & kShowInserted)) ++count;
      continue;
    }
    // An applied deletion is no longer in baseCount, so subtracting it again would undercount.
    if (kind == ukDeleted && entry->Applied()) continue;  // gone from the base as well
    // A record of the base that fetches show through its entry.
    if (showsUnlogged) --count;
    if (IsKindShown(mask_, kind)) ++count;
  }
  // A negative total, from entries outnumbering the base's count, becomes zero.
  return count > 0 ? static_cast<uint32_t>(count) : 0;
}

void TBaseCacheTable::GetRecordCount(uint32_t& count) {
  uint32_t baseCount = 0;
  // The base is asked only when its unlogged records count, since VisibleCount ignores baseCount
  // otherwise.
  if (mask_ & kShowUnmodified) base_->GetRecordCount(baseCount);
  count = VisibleCount(baseCount);
}

void TBaseCacheTable::GetExactRecordCount(uint32_t& count) {
  uint32_t baseCount = 0;
  if (mask_ & kShowUnmodified) base_->GetExactRecordCount(baseCount);
  count = VisibleCount(baseCount);
}

// A block holds what fetches one by one would: a log with nothing to lay over or hide lets
// the base read its block its own (faster) way.
void TBaseCacheTable::ReadBlock(uint32_t& count, void* buffer) {
  if (ShowsBaseAsIs())
    base_->ReadBlock(count, buffer);
  else
    TBaseTable::ReadBlock(count, buffer);
}

// ---- changes into the log -----------------------------------------------------------------

void TBaseCacheTable::InsertRecord(int32_t lock, void* record) { log_->InsertRecord(lock, record); }
// Inserts and appends carry no base bookmark: the base has no record for them until the log is
// applied.
void TBaseCacheTable::AppendRecord(void* record) { log_->AppendRecord(record); }

void TBaseCacheTable::ModifyRecord(void* record, bool) {
  // The releaseLock flag is ignored. The entry is keyed by the base's current bookmark, so the
  // base must be positioned on the record being changed.
  log_->LogModify(record, BaseBookmark());
}

// Like ModifyRecord, this logs a deletion for the base's current record; the base itself is not
// touched.
void TBaseCacheTable::DeleteRecord(void* record) { log_->LogDelete(record, BaseBookmark()); }

// ---- the cache's own operations -----------------------------------------------------------

void TBaseCacheTable::SwitchToIndex(const char*, const char*, uint16_t, bool) {
  // Raised for every argument, so the base's index stays as it was for the whole caching session.
  RaiseEngineError(DBIERR_NOSUCHINDEX);
}

void TBaseCacheTable::BeginCachedUpdates(TBaseTable*&) { RaiseNotSupported(kNestedCacheMessage); }

void TBaseCacheTable::EndCachedUpdates(TBaseTable*& cursor) {
  // cursor is set before the free because nothing of this object may be read afterwards. The base
  // outlives the wrapper.
  cursor = base_;
  FreeObject(this);
}

void TBaseCacheTable::ApplyCachedUpdates(int32_t command) {
  switch (command) {
    // The log discards its entries without sending them to the base.
    case ccCommit:
      log_->CommitLog();
      return;
    case ccCancel:
      log_->EmptyTableExclusive();
      return;
    case ccCancelCurrent:
      try {
        // The entry is found by the base's current bookmark, so only a change to the record the
        // base is positioned on is forgotten.
        log_->SetToBookmark(BaseBookmark());
        // Deletes the log's current record, the entry just found, and not a record of the base.
        log_->DeleteRecord(nullptr);
      } catch (const EQueltEngineError&) {
        // The current record has no change to forget.
      }
      return;
    case ccPrepare:
      // The base receives the logged changes. VisibleCount then counts applied inserts through the
      // base and skips applied deletions.
      log_->ApplyLog();
      return;
    default:
      // Any command outside the four cases raises.
      RaiseEngineError(DBIERR_INVALIDPARAM);
  }
}

// The pointer stays owned by log_ and is valid only until DestroyHook.
void TBaseCacheTable::GetChangeLog(TBaseTable*& log) { log = log_.get(); }

// ---- passed to the base unchanged ---------------------------------------------------------

std::string TBaseCacheTable::GetFileName() { return base_->GetFileName(); }
void TBaseCacheTable::SetFileName(const char* name) {
  // The cursor base names the file while the cache is being made, before it has a base.
  if (base_) base_->SetFileName(name);
}
// From here on, each call forwards to the base unchanged. The log plays no part, so none of these
// see cached changes.
std::string TBaseCacheTable::GetPath() { return base_->GetPath(); }
void TBaseCacheTable::SetPath(const std::string& path) { base_->SetPath(path); }
uint16_t TBaseCacheTable::GetPhysicalRecordSize() { return base_->GetPhysicalRecordSize(); }
// Callers size their buffers by the base, matching the base's fetches and the images the log
// copies back.
uint16_t TBaseCacheTable::GetRecordBufferSize() { return base_->GetRecordBufferSize(); }
uint16_t TBaseCacheTable::GetBookmarkSize() { return base_->GetBookmarkSize(); }
void TBaseCacheTable::GetFieldDescriptionAt(uint16_t position, uint16_t length, TFieldDesc& d) {
  base_->GetFieldDescriptionAt(position, length, d);
}
uint16_t TBaseCacheTable::GetSearchMode(bool inclusive, bool forward) {
  return base_->GetSearchMode(inclusive, forward);
}
void TBaseCacheTable::EngineFirst() { base_->EngineFirst(); }
void TBaseCacheTable::EngineLast() { base_->EngineLast(); }
void TBaseCacheTable::EngineNext() { base_->EngineNext(); }
void TBaseCacheTable::EnginePrior() { base_->EnginePrior(); }
void TBaseCacheTable::ReadField(TFieldCacheItem* item, void* record, void* destination, bool& blank) {
  base_->ReadField(item, record, destination, blank);
}
void TBaseCacheTable::WriteField(TFieldCacheItem* item, void* record, const void* source) {
  base_->WriteField(item, record, source);
}
void TBaseCacheTable::Hook30() { base_->Hook30(); }
void TBaseCacheTable::GetRecordShape(uint16_t& fieldCount, uint16_t& recordSize) {
  base_->GetRecordShape(fieldCount, recordSize);
}
void TBaseCacheTable::OpenCursor() { base_->OpenCursor(); }
void TBaseCacheTable::CloseCursor() { base_->CloseCursor(); }
void TBaseCacheTable::CloneCursor(bool readOnly, bool unidirectional, TBaseTable*& cursor) {
  base_->CloneCursor(readOnly, unidirectional, cursor);
}
void TBaseCacheTable::Reserved39() { base_->Reserved39(); }
void TBaseCacheTable::Reserved40() { base_->Reserved40(); }
void TBaseCacheTable::GetFieldDescription(uint16_t number, uint16_t flags, TFieldDesc& descriptor,
                                          uint16_t& localType, uint16_t& localSize) {
  base_->GetFieldDescription(number, flags, descriptor, localType, localSize);
}
void TBaseCacheTable::GetFieldDescriptions(TFieldDesc* descriptors, uint16_t capacity) {
  base_->GetFieldDescriptions(descriptors, capacity);
}
void TBaseCacheTable::SetToBegin() { base_->SetToBegin(); }
void TBaseCacheTable::SetToEnd() { base_->SetToEnd(); }
// Bookmarks are the base's, the same form the log uses to key its entries.
void TBaseCacheTable::GetBookmark(void* bookmark) { base_->GetBookmark(bookmark); }
// Positions the base directly, with no mask check on the record reached.
void TBaseCacheTable::SetToBookmark(const void* bookmark) { base_->SetToBookmark(bookmark); }
void TBaseCacheTable::SetToBookmarkLocked(const void* bookmark, void* record, int32_t lock) {
  base_->SetToBookmarkLocked(bookmark, record, lock);
}
void TBaseCacheTable::CompareBookmarks(const void* first, const void* second, int16_t& result) {
  base_->CompareBookmarks(first, second, result);
}
void TBaseCacheTable::AfterFetch(TRecProps* props) { base_->AfterFetch(props); }
void TBaseCacheTable::SeekKey(bool keyItself, void* record, const void* key, uint16_t length,
                              uint16_t fieldCount) {
  base_->SeekKey(keyItself, record, key, length, fieldCount);
}
void TBaseCacheTable::GetValidityCheck() { base_->GetValidityCheck(); }
void TBaseCacheTable::Reserved61() { base_->Reserved61(); }
void TBaseCacheTable::BeginCursorTransaction(bool asked) { base_->BeginCursorTransaction(asked); }
void TBaseCacheTable::EndCursorTransaction(bool asked) { base_->EndCursorTransaction(asked); }
void TBaseCacheTable::ReleaseLock(int32_t which) { base_->ReleaseLock(which); }
void TBaseCacheTable::Reserved66() { base_->Reserved66(); }
void TBaseCacheTable::Reserved67(int16_t& value) { base_->Reserved67(value); }
void TBaseCacheTable::Reserved68(int32_t& value) { base_->Reserved68(value); }
void TBaseCacheTable::InitRecord(void* record) { base_->InitRecord(record); }
void TBaseCacheTable::ClearDeletedFlag() { base_->ClearDeletedFlag(); }
void TBaseCacheTable::GetSeqNo(uint32_t& seqNo) { base_->GetSeqNo(seqNo); }
void TBaseCacheTable::SetToSeqNo(uint32_t seqNo) { base_->SetToSeqNo(seqNo); }
// Returns the base's properties, including its field count, the same one CreateHook used to build
// the log.
void TBaseCacheTable::GetCursorProps(TCursorProps& props) { base_->GetCursorProps(props); }
void TBaseCacheTable::ReadAtPosition(uint32_t position) { base_->ReadAtPosition(position); }
void TBaseCacheTable::Hook84() { base_->Hook84(); }
// Goes to the base without consulting the log.
void TBaseCacheTable::ForceReread() { base_->ForceReread(); }
void TBaseCacheTable::Reserved87() { base_->Reserved87(); }
void TBaseCacheTable::Reserved88() { base_->Reserved88(); }
void TBaseCacheTable::SetRange(bool keyItself, uint16_t startFieldCount, uint16_t startLength,
                               const void* startKey, bool startInclusive, uint16_t endFieldCount,
                               uint16_t endLength, const void* endKey, bool endInclusive) {
  base_->SetRange(keyItself, startFieldCount, startLength, startKey, startInclusive,
                  endFieldCount, endLength, endKey, endInclusive);
}
void TBaseCacheTable::ResetRange() { base_->ResetRange(); }
void TBaseCacheTable::CompareKeys(const void* key, const void* otherKey, uint16_t fieldCount,
                                  uint16_t partialLength, int16_t& result) {
  base_->CompareKeys(key, otherKey, fieldCount, partialLength, result);
}
void TBaseCacheTable::SetToKey(uint16_t searchCondition, bool keyItself, const void* key,
                               uint16_t length, uint16_t fieldCount) {
  base_->SetToKey(searchCondition, keyItself, key, length, fieldCount);
}
void TBaseCacheTable::SearchKey(uint16_t searchMode, bool keyItself, void* record,
                                const void* key, uint16_t length, uint16_t fieldCount) {
  base_->SearchKey(searchMode, keyItself, record, key, length, fieldCount);
}
void TBaseCacheTable::ExtractRecordKey(const void* record, void* key) {
  base_->ExtractRecordKey(record, key);
}
void TBaseCacheTable::ExtractKey(const void* record, void* key, uint16_t fieldCount,
                                 uint16_t length) {
  base_->ExtractKey(record, key, fieldCount, length);
}
void TBaseCacheTable::GetIndexDescription(uint16_t indexNumber, TIndexDesc& descriptor) {
  base_->GetIndexDescription(indexNumber, descriptor);
}
void TBaseCacheTable::GetIndexDescriptions(TIndexDesc* descriptors, uint16_t capacity) {
  base_->GetIndexDescriptions(descriptors, capacity);
}
void TBaseCacheTable::Reserved100() { base_->Reserved100(); }
void TBaseCacheTable::Reserved101() { base_->Reserved101(); }
// Empties the base, not the log. Cancelling cached changes uses the log's own EmptyTableExclusive
// through ApplyCachedUpdates.
void TBaseCacheTable::EmptyTableExclusive() { base_->EmptyTableExclusive(); }
void TBaseCacheTable::AddIndex(const TIndexDesc& descriptor, bool flag) {
  base_->AddIndex(descriptor, flag);
}
void TBaseCacheTable::DropIndex(const char* indexName, const char* tagName, uint16_t indexNumber) {
  base_->DropIndex(indexName, tagName, indexNumber);
}
void TBaseCacheTable::SetReadLock(int32_t mode) { base_->SetReadLock(mode); }
void TBaseCacheTable::GetTagArea(void*& area) { base_->GetTagArea(area); }
void TBaseCacheTable::OpenBlob(void* record, uint16_t fieldNumber, int32_t mode) {
  base_->OpenBlob(record, fieldNumber, mode);
}
void TBaseCacheTable::GetBlobSize(void* record, uint16_t fieldNumber, uint32_t& size) {
  base_->GetBlobSize(record, fieldNumber, size);
}
void TBaseCacheTable::GetBlob(void* record, uint16_t fieldNumber, uint32_t offset,
                              uint32_t length, void* destination, uint32_t& read) {
  base_->GetBlob(record, fieldNumber, offset, length, destination, read);
}
void TBaseCacheTable::PutBlob(void* record, uint16_t fieldNumber, uint32_t offset,
                              uint32_t length, const void* source) {
  base_->PutBlob(record, fieldNumber, offset, length, source);
}
void TBaseCacheTable::TruncateBlob(void* record, uint16_t fieldNumber, uint32_t length) {
  base_->TruncateBlob(record, fieldNumber, length);
}
void TBaseCacheTable::FreeBlob(void* record, uint16_t fieldNumber) {
  base_->FreeBlob(record, fieldNumber);
}
void TBaseCacheTable::Reserved119() { base_->Reserved119(); }
void TBaseCacheTable::Reserved120() { base_->Reserved120(); }
// Reads from whatever buffer it is given. A logged image shows here only if a fetch through this
// cursor laid it over that buffer.
void TBaseCacheTable::GetField(uint16_t fieldNumber, void* record, void* destination, bool& blank) {
  base_->GetField(fieldNumber, record, destination, blank);
}
void TBaseCacheTable::PutField(uint16_t fieldNumber, void* record, const void* source) {
  base_->PutField(fieldNumber, record, source);
}
void TBaseCacheTable::VerifyField(uint16_t fieldNumber, void* record, bool& blank) {
  base_->VerifyField(fieldNumber, record, blank);
}
// Filters are installed on the base, and the handle returned is the base's.
void TBaseCacheTable::AddFilter(uintptr_t clientData, uint16_t priority, bool canAbort,
                                const void* expression, TFilterCallback callback,
                                TFilterListItem*& handle) {
  base_->AddFilter(clientData, priority, canAbort, expression, callback, handle);
}
void TBaseCacheTable::DropFilter(TFilterListItem* handle) { base_->DropFilter(handle); }
void TBaseCacheTable::ActivateFilter(TFilterListItem* handle) { base_->ActivateFilter(handle); }
void TBaseCacheTable::DeactivateFilter(TFilterListItem* handle) { base_->DeactivateFilter(handle); }
void TBaseCacheTable::GetFilterInfo(TFilterListItem* handle, uint16_t filterId, uint16_t seqNo,
                                    TFilterInfo& info) {
  base_->GetFilterInfo(handle, filterId, seqNo, info);
}
