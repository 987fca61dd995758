#include "dataset/core/BseMemTable.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "binding/BseErrs.h"

namespace {

constexpr uint16_t kDefaultBookmarkSize = 4;
// Without a base cursor an entry's bookmark is a number in its first 32-bit word.
constexpr uint16_t kBookmarkNumberSize = sizeof(uint32_t);

uint32_t BookmarkNumber(const void* bookmark) {
  uint32_t number;
  std::memcpy(&number, bookmark, sizeof number);
  return number;
}

}  // namespace

uint16_t FieldLengthByType(const TFieldDesc& d) {
  int length;
  switch (d.FieldType) {
    case 1:  // string, with its terminator
      length = d.FieldUnits1 + 1;
      break;
    case 2: case 7: case 10: case 11:
      length = 8;
      break;
    case 4: case 5: case 12:
      length = 2;
      break;
    case 6: case 13:
      length = 4;
      break;
    case 8:  // the scale's magnitude
      length = std::abs(static_cast<int>(d.FieldUnits2));
      break;
    case 14:
      length = 10;
      break;
    default:
      length = d.FieldUnits1;
  }
  return static_cast<uint16_t>(std::clamp(length, 0, 0xFFFF));
}

// ---- TMemTableRecord ----------------------------------------------------------------------

TMemTableRecord::TMemTableRecord(TMemTable* table, uint16_t bookmarkSize, uint16_t recordSize,
                                 const void* bookmark, const void* record,
                                 TQueltCollection* collection)
    : TBapiListItem(table, collection), bookmarkSize_(bookmarkSize) {
  // Room for the number the table writes, whatever size the bookmarks have.
  const size_t room = std::max(bookmarkSize, kBookmarkNumberSize);
  bookmark_ = std::make_unique<uint8_t[]>(room);
  std::memset(bookmark_.get(), 0, room);
  if (bookmark) {
    std::memcpy(bookmark_.get(), bookmark, bookmarkSize);
    if (table && !table->BaseCursor()) table->NoteBookmarkNumber(BookmarkNumber(bookmark_.get()));
  } else {
    // Numbered by the table, never by the count: after a delete the count falls back to a
    // number a remaining entry still carries.
    uint32_t number = table ? table->NewBookmarkNumber()
                            : static_cast<uint32_t>(collection ? collection->Count() + 1 : 1);
    std::memcpy(bookmark_.get(), &number, sizeof number);
  }
  if (record && recordSize != 0) SetImage(record, recordSize);
}

void TMemTableRecord::AfterConstruction() {
  TBapiListItem::AfterConstruction();
  if (Collection()) props_.PhysicalRecNo = static_cast<uint32_t>(Collection()->Count());
}

void TMemTableRecord::SetImage(const void* record, uint16_t size) {
  if (!image_ || imageSize_ != size) {
    image_ = std::make_unique<uint8_t[]>(size);
    imageSize_ = size;
  }
  std::memcpy(image_.get(), record, size);
}

// ---- TCacheCollection ---------------------------------------------------------------------

const void* TCacheCollection::KeyOf(TObject* item) const {
  return static_cast<TMemTableRecord*>(item)->Bookmark();
}

int TCacheCollection::Compare(const void* key1, const void* key2) const {
  int16_t result = 0;
  try {
    table_->CompareBookmarks(key1, key2, result);
  } catch (const EQueltEngineError&) {
    return 1;
  }
  return result;
}

// ---- TMemTable ----------------------------------------------------------------------------

TMemTable::TMemTable(TBapiListItem* owner, TBaseTable* baseCursor, TFieldDesc* descriptors,
                     uint16_t bookmarkSize, uint16_t fieldCount, const char* fileName,
                     TQueltCollection* collection)
    : TBaseTable(owner, 0, 0, nullptr, fileName, collection),
      base_(baseCursor),
      pendingDescriptors_(descriptors),
      pendingFieldCount_(fieldCount),
      bookmarkSize_(bookmarkSize == 0 ? kDefaultBookmarkSize : bookmarkSize) {
  // Bookmarks the table numbers itself need their number's four bytes.
  if (!base_) bookmarkSize_ = std::max(bookmarkSize_, kBookmarkNumberSize);
}

void TMemTable::AfterConstruction() {
  TBaseTable::AfterConstruction();
  if (pendingFieldCount_ != 0 && !pendingDescriptors_) RaiseEngineError(DBIERR_INVALIDPARAM);
  uint32_t offset = 0;
  for (uint16_t i = 0; i < pendingFieldCount_; ++i) {
    TFieldDesc& d = pendingDescriptors_[i];
    if (d.FieldLength == 0) d.FieldLength = FieldLengthByType(d);
    if (offset + d.FieldLength > 0xFFFF)
      RaiseEngineErrorContext(DBIERR_INVALIDRECSTRUCT, "Table: " + GetFileName());
    d.FieldOffset = static_cast<uint16_t>(offset);
    offset += d.FieldLength;
    new TFieldCacheItem(&FieldCache(), 0, 0, static_cast<uint16_t>(i + 1), d);
  }
  pendingDescriptors_ = nullptr;
  uint16_t fieldCount = 0;
  uint16_t recordSize = 0;
  GetRecordShape(fieldCount, recordSize);
  SetPhysicalRecordSize(recordSize);
}

uint16_t TMemTable::GetBookmarkSize() { return bookmarkSize_; }

void TMemTable::CreateHook() { entries_.reset(new TCacheCollection(this)); }

void TMemTable::DestroyHook() {
  Unposition();
  entries_.reset();
}

uint16_t TMemTable::ImageSize() {
  return base_ ? base_->GetRecordBufferSize() : GetRecordBufferSize();
}

uint32_t TMemTable::NewBookmarkNumber() {
  lastBookmark_ = std::max<uint32_t>(lastBookmark_, static_cast<uint32_t>(Count())) + 1;
  return lastBookmark_;
}

void TMemTable::NoteBookmarkNumber(uint32_t number) {
  lastBookmark_ = std::max(lastBookmark_, number);
}

TMemTableRecord* TMemTable::RequireCurrent() const {
  if (!current_) RaiseEngineError(DBIERR_NOCURRREC);
  return current_;
}

void TMemTable::MakeCurrent(TMemTableRecord* entry) {
  current_ = entry;
  position_ = entries_->IndexOf(entry) + 1;
  afterDelete_ = false;
}

void TMemTable::Unposition() {
  current_ = nullptr;
  position_ = 0;
  afterDelete_ = false;
}

void TMemTable::FreeEntry(TMemTableRecord* entry) {
  if (entry == current_) current_ = nullptr;
  FreeObject(entry);
}

TMemTableRecord* TMemTable::NewEntry(const void* record, const void* bookmark) {
  return NewObject<TMemTableRecord>(this, bookmarkSize_, record ? ImageSize() : uint16_t{0},
                                    bookmark, record, entries_.get());
}

// ---- moves --------------------------------------------------------------------------------

void TMemTable::EngineFirst() {
  if (Count() == 0) RaiseEOF();
  position_ = 1;
  GetRecord(0, GetRecordBuffer(), nullptr);
}

void TMemTable::EngineLast() {
  if (Count() == 0) RaiseBOF();
  position_ = Count();
  GetRecord(0, GetRecordBuffer(), nullptr);
}

void TMemTable::EngineNext() {
  // After a delete the record that followed the deleted one already stands at the position.
  const int32_t next = afterDelete_ ? position_ : position_ + 1;
  if (next < 1 || next > Count()) RaiseEOF();
  position_ = next;
  try {
    GetRecord(0, GetRecordBuffer(), nullptr);
  } catch (...) {
    RaiseEOF();
  }
}

void TMemTable::EnginePrior() {
  if (position_ <= 1) RaiseBOF();
  --position_;
  try {
    GetRecord(0, GetRecordBuffer(), nullptr);
  } catch (...) {
    RaiseBOF();
  }
}

void TMemTable::GetRecord(int32_t, void* record, TRecProps* props) {
  if (Count() == 0) RaiseEOF();
  if (position_ == 0) position_ = 1;
  if (position_ > Count()) RaiseEOF();
  TMemTableRecord* entry = entries_->Entry(position_ - 1);
  if (!entry) RaiseEngineError(DBIERR_NOCURRREC);
  // The record is the caller's: without one there is nowhere to fetch to.
  if (!record) RaiseEngineError(DBIERR_INVALIDPARAM);
  current_ = entry;
  afterDelete_ = false;
  if (entry->Image()) std::memcpy(record, entry->Image(), entry->ImageSize());
  AfterFetch(props);
  SetState(csOnRecord);
}

void TMemTable::AfterFetch(TRecProps* props) {
  if (props && current_) *props = current_->Props();
}

// ---- fields -------------------------------------------------------------------------------

void TMemTable::ConvertFieldIn(uint16_t, uint16_t, int16_t, uint16_t storedLength,
                               const void* stored, void* destination, bool& blank) {
  blank = false;
  std::memcpy(destination, stored, storedLength);
}

void TMemTable::ConvertFieldOut(uint16_t, uint16_t, int16_t, uint16_t storedLength,
                                const void* source, void* stored) {
  if (source) std::memcpy(stored, source, storedLength);
}

// ---- bookmarks and sequence numbers -------------------------------------------------------

void TMemTable::GetBookmark(void* bookmark) {
  if (!bookmark) RaiseEngineError(DBIERR_INVALIDPARAM);
  std::memcpy(bookmark, RequireCurrent()->Bookmark(), bookmarkSize_);
}

TMemTableRecord* TMemTable::FindBookmark(const void* bookmark) {
  // Inserted entries carry no bookmark of a base record, so none is ever found by one.
  auto matches = [&](TMemTableRecord* entry) {
    return entries_->Compare(entry->Bookmark(), bookmark) == 0;
  };
  int index = 0;
  if (ordered_) {
    if (!entries_->Search(bookmark, index)) return nullptr;
  }
  for (; index < Count(); ++index) {
    TMemTableRecord* entry = entries_->Entry(index);
    if (matches(entry)) {
      if (entry->Kind() != ukInserted) return entry;
    } else if (ordered_) {
      return nullptr;  // past the run of equal bookmarks
    }
  }
  return nullptr;
}

bool TMemTable::SeekBookmark(const void* bookmark) {
  if (!bookmark) RaiseEngineError(DBIERR_INVALIDPARAM);
  TMemTableRecord* entry = FindBookmark(bookmark);
  if (!entry) return false;
  MakeCurrent(entry);
  SetState(csOnRecord);
  return true;
}

void TMemTable::SetToBookmark(const void* bookmark) {
  if (!SeekBookmark(bookmark)) RaiseEOF();
}

void TMemTable::SetToBookmarkLocked(const void* bookmark, void*, int32_t) {
  SetToBookmark(bookmark);
}

void TMemTable::CompareBookmarks(const void* first, const void* second, int16_t& result) {
  if (base_) {
    base_->CompareBookmarks(first, second, result);
    return;
  }
  if (!first || !second) RaiseEngineError(DBIERR_INVALIDPARAM);
  const auto a = static_cast<int32_t>(BookmarkNumber(first));
  const auto b = static_cast<int32_t>(BookmarkNumber(second));
  result = static_cast<int16_t>(a < b ? -1 : (a > b ? 1 : 0));
}

void TMemTable::GetSeqNo(uint32_t& seqNo) { seqNo = RequireCurrent()->Props().SeqNo; }

void TMemTable::SetToSeqNo(uint32_t seqNo) {
  for (int i = 0; i < Count(); ++i) {
    TMemTableRecord* entry = entries_->Entry(i);
    if (entry->Props().SeqNo == seqNo) {
      MakeCurrent(entry);
      return;
    }
  }
  RaiseEOF();
}

void TMemTable::GetRecordCount(uint32_t& count) { count = static_cast<uint32_t>(Count()); }

// ---- writing ------------------------------------------------------------------------------

void TMemTable::InsertRecord(int32_t, void* record) {
  if (!record) RaiseEngineError(DBIERR_INVALIDPARAM);
  const bool append = Count() == 0 || position_ == 0;
  TMemTableRecord* entry = NewEntry(record, nullptr);
  // The entry goes where the cursor stands, not where its bookmark sorts.
  entries_->Remove(entry);
  if (append || position_ > Count()) {
    entries_->AtInsert(Count(), entry);
  } else {
    entries_->AtInsert(position_ - 1, entry);
    // The current entry moved one place on; the position follows it, so that the next move
    // does not fetch it a second time.
    if (current_ && !afterDelete_) ++position_;
  }
  entry->SetKind(ukInserted);
  if (!InOrderAt(entries_->IndexOf(entry))) ordered_ = false;
}

bool TMemTable::InOrderAt(int index) const {
  const auto key = [&](int i) { return entries_->KeyOf(entries_->Items(i)); };
  if (index > 0 && entries_->Compare(key(index - 1), key(index)) > 0) return false;
  if (index + 1 < Count() && entries_->Compare(key(index), key(index + 1)) > 0) return false;
  return true;
}

void TMemTable::AppendRecord(void* record) {
  if (!record) RaiseEngineError(DBIERR_INVALIDPARAM);
  AddEntry(record, nullptr);
  // In a change log an appended record is a new record of the base, as an inserted one is,
  // and is sent to the base as one. Its bookmark, made here, names no record of the base,
  // so it must not be found by one either.
  if (base_) current_->SetKind(ukInserted);
}

void TMemTable::ModifyRecord(void* record, bool) { LogModify(record, nullptr); }

void TMemTable::DeleteRecord(void*) {
  TMemTableRecord* entry = RequireCurrent();
  position_ = entries_->IndexOf(entry) + 1;
  FreeEntry(entry);
  if (Count() == 0) ordered_ = true;
  afterDelete_ = true;
  SetState(csBetween);
}

void TMemTable::ClearDeletedFlag() { RequireCurrent()->Props().Deleted = 0; }

void TMemTable::EmptyTableExclusive() {
  Unposition();
  entries_->FreeAll();
  ordered_ = true;
  SetState(csOpened);
}

// ---- the change log -----------------------------------------------------------------------

bool IsKindShown(uint8_t mask, uint16_t kind) {
  switch (kind) {
    case ukModified:
      return (mask & kShowModified) != 0;
    case ukInserted:
      return (mask & kShowInserted) != 0;
    case ukDeleted:
      return (mask & kShowDeleted) != 0;
    default:
      return true;
  }
}

bool TMemTable::IsKindVisible(uint8_t mask, bool cached) {
  if (!cached) return (mask & kShowUnmodified) != 0;
  return IsKindShown(mask, RequireCurrent()->Kind());
}

void TMemTable::AddEntry(const void* record, const void* bookmark) {
  // Made current directly: fetching it would copy its image into the record buffer of the
  // last fetch, which a log that was never read from does not have.
  MakeCurrent(NewEntry(record, bookmark));
  SetState(csOnRecord);
}

TMemTableRecord* TMemTable::FindOrAdd(const void* record, const void* bookmark) {
  if (!SeekBookmark(bookmark)) AddEntry(record, bookmark);
  return current_;
}

void TMemTable::LogModify(const void* record, const void* bookmark) {
  if (!record) RaiseEngineError(DBIERR_INVALIDPARAM);
  TMemTableRecord* entry = bookmark ? FindOrAdd(record, bookmark) : RequireCurrent();
  entry->SetImage(record, ImageSize());
  entry->SetKind(ukModified);
}

void TMemTable::LogDelete(const void* record, const void* bookmark) {
  TMemTableRecord* entry = bookmark ? FindOrAdd(record, bookmark) : RequireCurrent();
  // A modified record that is then deleted keeps the image it was modified to.
  if (record && !entry->Image()) entry->SetImage(record, ImageSize());
  entry->SetKind(ukDeleted);
  entry->Props().Deleted = -1;
}

void TMemTable::ApplyLog() {
  if (!base_) RaiseEngineError(DBIERR_INVALIDHNDL);
  std::exception_ptr firstRefusal;
  for (int i = Count() - 1; i >= 0; --i) {
    TMemTableRecord* entry = entries_->Entry(i);
    // Applied entries already reached the base: sending one again would add an appended
    // record twice or refuse a delete of a record that is gone.
    if (!entry || entry->Applied()) continue;
    auto* image = const_cast<uint8_t*>(entry->Image());
    try {
      switch (entry->Kind()) {
        case ukModified:
          if (!image) RaiseEngineError(DBIERR_INVALIDPARAM);
          base_->SetToBookmark(entry->Bookmark());
          base_->Hook111(1);
          base_->ModifyRecord(image, true);
          break;
        case ukInserted:
          if (!image) RaiseEngineError(DBIERR_INVALIDPARAM);
          base_->AppendRecord(image);
          break;
        case ukDeleted:
          base_->SetToBookmark(entry->Bookmark());
          base_->DeleteRecord(image);
          break;
        default:
          break;
      }
    } catch (const EQueltEngineError&) {
      if (!firstRefusal) firstRefusal = std::current_exception();
      continue;
    }
    entry->SetApplied(true);
  }
  if (firstRefusal) std::rethrow_exception(firstRefusal);
}

void TMemTable::CommitLog() {
  // Applied or not: the apply has already raised its first refusal, so a caller that commits
  // has chosen to let the refused changes go.
  Unposition();
  for (int i = Count() - 1; i >= 0; --i)
    if (TMemTableRecord* entry = entries_->Entry(i)) FreeEntry(entry);
  ordered_ = true;
}
