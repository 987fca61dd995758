/*
 * Implements the dataset base that the header declares. Public moves and edits first settle any
 * pending edit through CheckBrowseMode. Fetches go through GetNextRecord or GetPriorRecord, which
 * have the descendant's GetRecord fill the spare buffer at index recordCount_ and then rotate it
 * into the window. Most state changes end in DataEvent, which the data sources pass on to their
 * links. The buffer list and its counters (recordCount_, activeRecord_, currentRecord_) are shared
 * by every step. An edit begun by Insert, Append or Edit ends in Post or Cancel, and each of those
 * rebuilds the window with Resync.
 */
#include "classlib/Db.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "classlib/DbLinks.h"

TDataSet::TDataSet(TComponent* owner)
    : TComponent(owner), fields_(this), fieldDefs_(std::make_unique<TFieldDefs>(this)) {}

TDataSet::~TDataSet() {
  // Fields other components own stay with them, unbound; the dataset's own go with it.
  while (fields_.Count() > 0) {
    TField* field = fields_[fields_.Count() - 1];
    if (field->Owner() == this) {
      FreeObject(field);
    } else {
      field->dataSet_ = nullptr;
      fields_.Remove(field);
    }
  }
  for (TDataSource* source : dataSources_) source->DataSetGone();
}

void TDataSet::BeforeDestruction() {
  // Closed as destroying (no close events) while the owned fields still stand.
  MarkDestroying();
  SetActive(false);
  TComponent::BeforeDestruction();
}

// ---------------------------------------------------------------------------------------
// State and lifecycle

void TDataSet::Loaded() {
  TComponent::Loaded();
  // A form opens the dataset only once every stored property is in place.
  if (streamedActive_) SetActive(true);
}

void TDataSet::SetActive(bool value) {
  // While a form is loading, the wanted value is only stored; Loaded applies it later.
  if (ComponentState() & csLoading) {
    streamedActive_ = value;
    return;
  }
  if (Active() == value) return;
  if (value) {
    Fire(BeforeOpen);
    try {
      OpenCursor(false);
    } catch (...) {
      // A cursor that failed to open, at any step, leaves nothing open behind it.
      internalOpenComplete_ = false;
      OpenCursorComplete();
      throw;
    }
    OpenCursorComplete();
  } else {
    // During destruction no close events fire, because handlers could reach a half-destroyed
    // owner.
    const bool destroying = (ComponentState() & csDestroying) != 0;
    if (!destroying) Fire(BeforeClose);
    // The state drops to inactive, and its deUpdateState event goes out, before the cursor and
    // buffers are torn down.
    SetState(dsInactive);
    CloseCursor();
    if (!destroying) Fire(AfterClose);
  }
}

void TDataSet::OpenCursor(bool infoQuery) {
  if (infoQuery)
    InternalInitFieldDefs();
  else
    DoInternalOpen();
}

void TDataSet::DoInternalOpen() {
  // Records whether the dataset had no fields before the descendant opened, that is, whether the
  // fields in use are the default ones.
  defaultFields_ = FieldCount() == 0;
  InternalOpen();
  // This is set only after InternalOpen returns, so an exception there leaves it false and
  // SetActive closes again.
  internalOpenComplete_ = true;
  // Sizes the buffers and fetches the first window of records.
  UpdateBufferCount();
  bof_ = true;
}

void TDataSet::OpenCursorComplete() {
  if (internalOpenComplete_) {
    SetState(dsBrowse);
    Fire(AfterOpen);
    // AfterScroll fires only when the open fetched at least one record.
    if (!IsEmpty()) DoAfterScroll();
  } else {
    SetState(dsInactive);
    CloseCursor();
  }
}

void TDataSet::CloseCursor() {
  // Nothing is read any more, so block reading simply ends.
  blockReadSize_ = 0;
  internalOpenComplete_ = false;
  FreeFieldBuffers();
  ClearBuffers();
  // The record buffers are freed through the descendant before its InternalClose runs.
  SetBufListSize(0);
  InternalClose();
  // Resetting this to 0 matters for the next open. SetBufferCount returns early when the count is
  // unchanged, so a stale 1 would leave the reopened dataset with no buffers.
  bufferCount_ = 0;
  defaultFields_ = false;
}

void TDataSet::ClosedError() const { DatabaseError(dbmsg::DataSetClosed, this); }

void TDataSet::CheckInactive() const {
  if (state_ != dsInactive) DatabaseError(dbmsg::DataSetOpen, this);
}

void TDataSet::EndEditing() {
  switch (state_) {
    case dsEdit:
    case dsInsert:
      // Has the links write their pending values first. The edit is then posted only if something
      // changed, and an untouched insert is cancelled.
      UpdateRecord();
      if (modified_)
        Post();
      else
        Cancel();
      break;
    case dsSetKey:
      // In the base Post a key edit gets only UpdateRecord, because Post stops at its own
      // edit/insert check.
      Post();
      break;
    default:
      break;
  }
}

void TDataSet::SetState(TDataSetState state) {
  if (state_ == state) return;
  state_ = state;
  // Each real state change discards the modified flag. A temporary state change does the same in
  // SetTempState and RestoreState.
  modified_ = false;
  DataEvent(deUpdateState, 0);
}

TDataSetState TDataSet::SetTempState(TDataSetState state) {
  const TDataSetState old = state_;
  state_ = state;
  // Raising disableCount_ keeps data events from reaching the data sources while the temporary
  // state lasts. Every call must be matched by RestoreState.
  ++disableCount_;
  modified_ = false;
  return old;
}

void TDataSet::RestoreState(TDataSetState state) {
  state_ = state;
  --disableCount_;
  modified_ = false;
}

void TDataSet::CheckCanModify() {
  if (!GetCanModify()) DatabaseError(dbmsg::DataSetReadOnly, this);
}

// ---------------------------------------------------------------------------------------
// Record buffers

void TDataSet::SetBufListSize(int size) {
  // A negative size is treated as 0, which frees every buffer.
  const auto wanted = static_cast<size_t>(std::max(size, 0));
  while (buffers_.size() > wanted) {
    uint8_t* buffer = buffers_.back();
    buffers_.pop_back();
    FreeRecordBuffer(buffer);
  }
  // Growing appends fresh buffers from the descendant; shrinking above frees them from the end.
  buffers_.reserve(wanted);
  while (buffers_.size() < wanted) buffers_.push_back(AllocRecordBuffer());
}

void TDataSet::UpdateBufferCount() {
  if (!IsCursorOpen()) return;
  // There is at least one buffer even with no data sources, else the larger need of any source.
  int count = 1;
  for (TDataSource* source : dataSources_) count = std::max(count, source->MaxLinkBufferCount());
  SetBufferCount(count);
}

void TDataSet::SetBufferCount(int count) {
  if (bufferCount_ == count) return;
  if (bufferCount_ > count && recordCount_ > 0) {
    // Keep the active record inside the smaller window.
    const int drop = std::max(0, activeRecord_ - (count - 1));
    for (int i = 0; i < drop; ++i) MoveBuffer(0, recordCount_ - 1);
    activeRecord_ -= drop;
    if (currentRecord_ >= 0) currentRecord_ -= drop;
    recordCount_ = std::min(recordCount_, count);
    // When the cursor's buffer fell outside the new window, its position is marked unknown.
    if (currentRecord_ >= recordCount_ || currentRecord_ < 0) currentRecord_ = -1;
  }
  // The temporary buffer moves with the record count; it is the last slot in use.
  SetBufListSize(count + 1);
  bufferCount_ = count;
  // A dataset being destroyed only resizes; it fetches nothing.
  if (ComponentState() & csDestroying) return;
  GetNextRecords();
  // Near the end of the data the window is filled backwards. Each record added at the front pushes
  // the active index up by one.
  if (recordCount_ < bufferCount_) activeRecord_ += GetPriorRecords();
}

void TDataSet::ClearBuffers() {
  recordCount_ = 0;
  activeRecord_ = 0;
  currentRecord_ = -1;
  bof_ = true;
  eof_ = true;
}

void TDataSet::ActivateBuffers() {
  recordCount_ = 1;
  activeRecord_ = 0;
  bof_ = false;
  eof_ = false;
}

// Moves one buffer from `from` to `to` and shifts the ones between by a slot. Example: from 0 to 3
// turns [a b c d] into [b c d a].
void TDataSet::RotateBuffers(int from, int to) {
  uint8_t* buffer = buffers_[static_cast<size_t>(from)];
  if (from < to)
    std::rotate(buffers_.begin() + from, buffers_.begin() + from + 1, buffers_.begin() + to + 1);
  else
    std::rotate(buffers_.begin() + to, buffers_.begin() + from, buffers_.begin() + from + 1);
  buffers_[static_cast<size_t>(to)] = buffer;
}

void TDataSet::MoveCursorTo(int index) {
  uint8_t* buffer = buffers_[static_cast<size_t>(index)];
  // A buffer holding a fetched or inserted record is located by its own data. The BOF and EOF
  // markers send the cursor to the ends instead.
  switch (GetBookmarkFlag(buffer)) {
    case bfCurrent:
    case bfInserted: InternalSetToRecord(buffer); break;
    case bfBOF: InternalFirst(); break;
    case bfEOF: InternalLast(); break;
  }
  currentRecord_ = index;
}

void TDataSet::UpdateCursorPos() {
  if (recordCount_ > 0) SetCurrentRecord(activeRecord_);
}

[[gnu::always_inline]] inline bool TDataSet::GetNextRecord() {
  TGetMode mode = gmNext;
  // The cursor is first placed on the last buffered record; an empty window fetches from wherever
  // the cursor stands.
  if (recordCount_ > 0) {
    SetCurrentRecord(recordCount_ - 1);
    // In insert mode, when the last buffer is the active one and holds a fetched record, the fetch
    // asks for the cursor's current record rather than the next one.
    if (state_ == dsInsert && currentRecord_ == activeRecord_ &&
        GetBookmarkFlag(ActiveBuffer()) == bfCurrent)
      mode = gmCurrent;
  }
  // The record is read into the spare buffer, so a failed fetch leaves the window untouched and
  // only forgets the cursor's position.
  if (GetRecord(buffers_[static_cast<size_t>(recordCount_)], mode, true) != grOK) {
    CursorPosChanged();
    return false;
  }
  if (recordCount_ == 0)
    ActivateBuffers();
  else if (recordCount_ < bufferCount_)
    ++recordCount_;
  else
    MoveBuffer(0, recordCount_);
  currentRecord_ = recordCount_ - 1;
  return true;
}

bool TDataSet::GetPriorRecord() {
  if (recordCount_ > 0) SetCurrentRecord(0);
  if (GetRecord(buffers_[static_cast<size_t>(recordCount_)], gmPrior, true) != grOK) {
    CursorPosChanged();
    return false;
  }
  if (recordCount_ == 0) {
    ActivateBuffers();
  } else {
    // The new record becomes buffer 0. When the window is full the last record falls into the
    // spare slot and activeRecord_ is left for the caller to set; otherwise the active index
    // follows its record down.
    MoveBuffer(recordCount_, 0);
    if (recordCount_ < bufferCount_) {
      ++recordCount_;
      ++activeRecord_;
    }
  }
  currentRecord_ = 0;
  return true;
}

int TDataSet::GetNextRecords() {
  int count = 0;
  while (recordCount_ < bufferCount_ && GetNextRecord()) ++count;
  return count;
}

int TDataSet::GetPriorRecords() {
  int count = 0;
  while (recordCount_ < bufferCount_ && GetPriorRecord()) ++count;
  return count;
}

void TDataSet::Resync(TResyncMode mode) {
  CheckActive();  // a closed dataset has no buffers to fill
  // The spare buffer receives the record the cursor now stands on.
  uint8_t* temp = buffers_[static_cast<size_t>(recordCount_)];
  if (mode & rmExact) {
    CursorPosChanged();
    // In exact mode the cursor's position is forgotten first, and a missing record raises instead
    // of falling back to a neighbour.
    if (GetRecord(temp, gmCurrent, true) != grOK) DatabaseError(dbmsg::RecordNotFound, this);
  } else if (GetRecord(temp, gmCurrent, false) != grOK && GetRecord(temp, gmNext, false) != grOK &&
             GetRecord(temp, gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange, 0);
    return;
  }
  // Centring with 5 buffers fetches up to 2 records above the found one; without it, the found
  // record keeps its old row index.
  int count = (mode & rmCenter) ? (bufferCount_ - 1) / 2 : activeRecord_;
  MoveBuffer(recordCount_, 0);
  ActivateBuffers();
  currentRecord_ = 0;
  try {
    while (count > 0 && GetPriorRecord()) --count;
    GetNextRecords();
    GetPriorRecords();
  } catch (...) {
    // Links are told to redraw even when the fill fails partway.
    DataEvent(deDataSetChange, 0);
    throw;
  }
  DataEvent(deDataSetChange, 0);
}

bool TDataSet::GetCurrentRecord(uint8_t*) { return false; }

// ---------------------------------------------------------------------------------------
// Navigation

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    // ClearBuffers left currentRecord_ at -1 and recordCount_ at 0, so GetNextRecord fetches
    // straight from the position InternalFirst set.
    InternalFirst();
    GetNextRecord();
    GetNextRecords();
  } catch (...) {
    // bof_ is set after the fetches, because ActivateBuffers clears it; the failure path does the
    // same.
    bof_ = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  bof_ = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    // Mirrors First: the fetches run backwards from the end, and eof_ is set once they are done.
    InternalLast();
    GetPriorRecord();
    GetPriorRecords();
  } catch (...) {
    eof_ = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  eof_ = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

void TDataSet::Next() {
  // With block reading on, forward moves go to BlockReadNext.
  if (blockReadSize_ > 0)
    BlockReadNext();
  else
    MoveBy(1);
}

void TDataSet::Prior() { MoveBy(-1); }

// Returns the signed number of records actually moved; it stops short at either end and sets bof_
// or eof_.
int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int result = 0;
  DoBeforeScroll();
  // Already at the end in the direction of travel, nothing moves and the result is 0.
  if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
    bof_ = false;
    eof_ = false;
    const int oldRecordCount = recordCount_;
    int scrollBy = 0;
    auto finish = [&] {
      // A grown window needs a full redraw. Otherwise links scroll by the number of buffer shifts,
      // which is negative going forward.
      if (recordCount_ != oldRecordCount)
        DataEvent(deDataSetChange, 0);
      else
        DataEvent(deDataSetScroll, scrollBy);
    };
    try {
      for (; distance > 0; --distance, ++result) {
        if (activeRecord_ < recordCount_ - 1) {
          ++activeRecord_;
          continue;
        }
        // A fetch shifts the window only when it is full. Example: 3 full buffers, the active one
        // last, MoveBy(2) makes two fetches, scrollBy -2 and result 2.
        const int shift = recordCount_ < bufferCount_ ? 0 : 1;
        if (!GetNextRecord()) {
          eof_ = true;
          break;
        }
        scrollBy -= shift;
        activeRecord_ = recordCount_ - 1;
      }
      for (; distance < 0; ++distance, --result) {
        if (activeRecord_ > 0) {
          --activeRecord_;
          continue;
        }
        const int shift = recordCount_ < bufferCount_ ? 0 : 1;
        if (!GetPriorRecord()) {
          bof_ = true;
          break;
        }
        scrollBy += shift;
        activeRecord_ = 0;
      }
    } catch (...) {
      finish();
      DoAfterScroll();
      throw;
    }
    finish();
    DoAfterScroll();
  }
  return result;
}

// ---------------------------------------------------------------------------------------
// Editing

void TDataSet::InitRecord(uint8_t* buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  // Marks the buffer as a record that has not been posted, so BookmarkAvailable refuses it.
  SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::BeginInsertAppend() {
  // Any pending edit is settled before the modify check and the events run.
  CheckBrowseMode();
  CheckCanModify();
  Fire(BeforeInsert);
  DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    // When OnNewRecord fails, the window is rebuilt from the cursor's record and the new record's
    // buffer is dropped.
    SetCurrentRecord(activeRecord_);
    Resync(0);
    throw;
  }
  // Values set by OnNewRecord do not count as changes, so an untouched new record is cancelled
  // rather than posted by CheckBrowseMode.
  modified_ = false;
  DataEvent(deDataSetChange, 0);
  Fire(AfterInsert);
  DoAfterScroll();
}

void TDataSet::DoOnNewRecord() { Fire(OnNewRecord); }

void TDataSet::Insert() {
  BeginInsertAppend();
  // Taken before the buffers move, while the active buffer still holds the record the insert
  // stands before.
  const TBookmark oldCurrent = GetBookmark();
  // The spare buffer moves into the active slot. Example: [a b c] plus spare t, active 1, becomes
  // [a t b c]; with 3 buffers c is now the spare.
  MoveBuffer(recordCount_, activeRecord_);
  uint8_t* buffer = ActiveBuffer();
  InitRecord(buffer);
  // The new record carries the bookmark of the record it precedes, or the BOF marker when there is
  // none.
  if (recordCount_ == 0 || oldCurrent.empty())
    SetBookmarkFlag(buffer, bfBOF);
  else
    SetBookmarkData(buffer, oldCurrent.data());
  if (recordCount_ < bufferCount_) ++recordCount_;
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  ClearBuffers();
  // The new record takes buffer 0 with the EOF marker. The first prior fetch therefore moves the
  // cursor to the end via InternalLast, and the records fill in behind it while activeRecord_
  // follows the new one.
  uint8_t* buffer = buffers_[0];
  InitRecord(buffer);
  SetBookmarkFlag(buffer, bfEOF);
  recordCount_ = 1;
  bof_ = false;
  GetPriorRecords();
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Edit() {
  // A second Edit while already editing does nothing, and an empty dataset inserts instead.
  if (state_ == dsEdit || state_ == dsInsert) return;
  if (recordCount_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  Fire(BeforeEdit);
  CheckOperation([this] { InternalEdit(); }, OnEditError);
  // Refreshes the calculated fields of the record about to be edited.
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange, 0);
  Fire(AfterEdit);
}

void TDataSet::UpdateRecord() {
  if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey)
    DatabaseError(dbmsg::NotEditing, this);
  // Asks every link to write its control's value into the fields.
  DataEvent(deUpdateRecord, 0);
}

void TDataSet::Post() {
  UpdateRecord();
  // A key edit stops here, after its values were written.
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  Fire(BeforePost);
  // Retries or aborts through OnPostError, as CheckOperation describes.
  CheckOperation([this] { InternalPost(); }, OnPostError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  // The state returns to browse first, so Resync finds and shows the posted record.
  Resync(0);
  Fire(AfterPost);
}

void TDataSet::InternalPost() { CheckRequiredFields(); }

void TDataSet::CheckRequiredFields() {
  // Only stored data fields that are writable can fail. The first null one raises, naming its
  // display name.
  for (TField* field : fields_)
    if (field->Required() && !field->ReadOnly() && field->FieldKind() == fkData && field->IsNull())
      DatabaseErrorFmt(dbmsg::FieldRequired, {field->DisplayName()}, this);
}

void TDataSet::Cancel() {
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  Fire(BeforeCancel);
  // Only a cancelled insert changes which record is active, so only that case counts as a scroll.
  const bool scrollEvents = state_ == dsInsert;
  if (scrollEvents) DoBeforeScroll();
  // Puts the cursor back on the active record before the descendant cancels.
  UpdateCursorPos();
  InternalCancel();
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync(0);
  Fire(AfterCancel);
  if (scrollEvents) DoAfterScroll();
}

void TDataSet::Delete() {
  CheckActive();
  // Deleting an unposted record means cancelling it. In dsSetKey the call reaches Cancel, which
  // returns without doing anything.
  if (state_ == dsInsert || state_ == dsSetKey) {
    Cancel();
    return;
  }
  if (recordCount_ == 0) DatabaseError(dbmsg::DataSetEmpty, this);
  DataEvent(deCheckBrowseMode, 0);
  Fire(BeforeDelete);
  DoBeforeScroll();
  CheckOperation([this] { InternalDelete(); }, OnDeleteError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync(0);
  Fire(AfterDelete);
  DoAfterScroll();
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  UpdateCursorPos();
  try {
    InternalRefresh();
  } catch (...) {
    // The window is rebuilt whether or not the refresh succeeded.
    Resync(0);
    throw;
  }
  Resync(0);
}

void TDataSet::CheckOperation(const std::function<void()>& operation, const TErrorEvent& errorEvent) {
  // Loops while the error handler asks for neither failure nor abort, retrying the operation. The
  // cursor is put back on the active record before each attempt. Only EDatabaseError is offered to
  // the handler.
  for (;;) {
    try {
      UpdateCursorPos();
      operation();
      return;
    } catch (EDatabaseError& e) {
      TDataAction action = daFail;
      if (errorEvent) errorEvent(*this, e, action);
      if (action == daFail) throw;
      if (action == daAbort) throw EAbort("Operation aborted");
    }
  }
}

void TDataSet::SetFields(const std::vector<Variant>& values) {
  for (size_t i = 0; i < values.size(); ++i) {
    // The value at index i goes to field i, so Empty entries skip fields by position.
    if (values[i].VarType() == varEmpty) continue;
    fields_.Fields(static_cast<int>(i))->SetValue(values[i]);
  }
}

void TDataSet::ClearFields() {
  if (state_ != dsEdit && state_ != dsInsert) DatabaseError(dbmsg::NotEditing, this);
  DataEvent(deCheckBrowseMode, 0);
  InternalInitRecord(ActiveBuffer());
  if (state_ != dsSetKey) GetCalcFields(ActiveBuffer());
  DataEvent(deRecordChange, 0);
}

void TDataSet::AddRecord(const std::vector<Variant>& values, bool append) {
  // An exception from Append or Insert itself is not followed by Cancel, since no record was
  // entered then.
  if (append)
    Append();
  else
    Insert();
  try {
    SetFields(values);
    DataEvent(deCheckBrowseMode, 0);
    Fire(BeforePost);
    // InternalAddRecord takes the place of InternalPost, so the base's required-field check is not
    // run here.
    CheckOperation([&] { InternalAddRecord(ActiveBuffer(), append); }, OnPostError);
  } catch (...) {
    // Any failure after the insert began drops the new record.
    Cancel();
    throw;
  }
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync(0);
  Fire(AfterPost);
}

void TDataSet::InsertRecord(const std::vector<Variant>& values) { AddRecord(values, false); }
void TDataSet::AppendRecord(const std::vector<Variant>& values) { AddRecord(values, true); }

void TDataSet::FreeFieldBuffers() {
  for (TField* field : fields_) field->FreeBuffers();
}

// ---------------------------------------------------------------------------------------
// Bookmarks

bool TDataSet::BookmarkAvailable() {
  // Only a record fetched from the cursor has a bookmark; inserted records and the BOF/EOF markers
  // do not.
  return (state_ == dsBrowse || state_ == dsEdit || state_ == dsInsert) && !IsEmpty() &&
         GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
}

TBookmark TDataSet::GetBookmark() {
  if (!BookmarkAvailable()) return {};
  // With bookmarkSize_ at 0 the result is empty, which callers treat as no bookmark.
  TBookmark bookmark(static_cast<size_t>(bookmarkSize_), '\0');
  GetBookmarkData(ActiveBuffer(), bookmark.data());
  return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark.data());
  // Exact: a missing record raises. Centre: the record is placed mid-window.
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}

bool TDataSet::BookmarkValid(const void*) { return false; }
int TDataSet::CompareBookmarks(const void*, const void*) { return 0; }

// ---------------------------------------------------------------------------------------
// Fields

void TDataSet::CreateFields() {
  for (int i = 0; i < fieldDefs_->Count(); ++i) {
    TFieldDef* def = fieldDefs_->Items(i);
    // Definitions of unknown type get no field, and hidden columns only get one when the
    // definitions ask for them.
    if (def->DataType == ftUnknown) continue;
    if ((def->Attributes & faHiddenCol) && !fieldDefs_->HiddenFields) continue;
    def->CreateField(this);
  }
}

void TDataSet::DestroyFields() {
  while (fields_.Count() > 0) FreeObject(fields_[fields_.Count() - 1]);
}

void TDataSet::BindFields(bool binding) {
  // These totals are rebuilt from zero on every bind or unbind.
  calcFieldsSize_ = 0;
  blobFieldCount_ = 0;
  internalCalcFields_ = false;
  for (TField* field : fields_) {
    if (!binding) {
      // Unbinding resets only the numbers of fields that do not map to the cursor; data fields
      // keep theirs.
      if (field->fieldKind_ != fkData && field->fieldKind_ != fkInternalCalc) field->fieldNo_ = 0;
      continue;
    }
    if (field->fieldKind_ == fkCalculated || field->fieldKind_ == fkLookup) {
      field->fieldNo_ = -1;
      field->offset_ = calcFieldsSize_;
      // Each calculated or lookup field takes its data size plus one byte. Example: sizes 4 and 8
      // give offsets 0 and 5 and a total of 14.
      calcFieldsSize_ += field->DataSize() + 1;
      continue;
    }
    const int index = fieldDefs_->IndexOf(field->FieldName());
    if (index < 0) DatabaseErrorFmt(dbmsg::FieldNotFound, {field->DisplayName()}, this);
    TFieldDef* def = fieldDefs_->Items(index);
    if (def->DataType != field->DataType())
      DatabaseErrorFmt(dbmsg::FieldTypeMismatch,
                       {field->DisplayName(), FieldTypeName(field->DataType()),
                        FieldTypeName(def->DataType)},
                       this);
    // The cursor fills a field's buffer at the definition's size, so the two must agree.
    const bool sized = field->DataType() == ftString || field->DataType() == ftFixedChar ||
                       field->DataType() == ftBytes;
    if (sized && field->Size() != def->Size)
      DatabaseErrorFmt(dbmsg::FieldSizeMismatch, {field->DisplayName(), field->Size(), def->Size}, this);
    field->fieldNo_ = def->FieldNo;
    if (field->fieldKind_ == fkInternalCalc) internalCalcFields_ = true;
    if (field->DataType() == ftBlob || field->DataType() == ftMemo || field->DataType() == ftGraphic) {
      // For blob fields offset_ is a running index among the blob fields, not a byte position.
      field->offset_ = blobFieldCount_++;
    }
  }
}

void TDataSet::GetFieldList(std::vector<TField*>& list, const std::string& fieldNames) const {
  size_t start = 0;
  // Each ';'-separated piece is trimmed and empty pieces are skipped. Example: "Name; ;City;"
  // yields Name and City, and "" yields nothing.
  while (start <= fieldNames.size()) {
    size_t end = fieldNames.find(';', start);
    if (end == std::string::npos) end = fieldNames.size();
    const std::string name = Trim(fieldNames.substr(start, end - start));
    if (!name.empty()) list.push_back(FieldByName(name));
    start = end + 1;
  }
}

std::shared_ptr<const std::vector<TField*>> TDataSet::KeptFieldList(const std::string& fieldNames) {
  // The list is rebuilt when none is kept, when the fields' version moved, or when the names
  // differ. A rebuild makes a new list, so lists already handed out are never changed.
  if (!keptFields_ || keptFieldsVersion_ != fields_.Version() || keptFieldNames_ != fieldNames) {
    auto list = std::make_shared<std::vector<TField*>>();
    GetFieldList(*list, fieldNames);
    keptFields_ = std::move(list);
    keptFieldNames_ = fieldNames;
    keptFieldsVersion_ = fields_.Version();
  }
  return keptFields_;
}

Variant TDataSet::FieldValues(const std::string& fieldNames) const {
  std::vector<TField*> list;
  GetFieldList(list, fieldNames);
  // Exactly one name gives the plain value. Zero or several names give an array, empty when there
  // are none.
  if (list.size() == 1) return list[0]->Value();
  std::vector<Variant> values;
  values.reserve(list.size());
  for (TField* field : list) values.push_back(field->Value());
  return Variant::FromArray(std::move(values));
}

void TDataSet::SetFieldValues(const std::string& fieldNames, const Variant& value) {
  std::vector<TField*> list;
  GetFieldList(list, fieldNames);
  // A single field takes a scalar value whole; otherwise element i of the array goes to field i.
  if (list.size() == 1 && !VarIsArray(value)) {
    list[0]->SetValue(value);
    return;
  }
  for (size_t i = 0; i < list.size(); ++i) list[i]->SetValue(VarArrayItem(value, static_cast<int>(i)));
}

bool TDataSet::GetFieldData(TField*, void*) { return false; }
bool TDataSet::GetFieldData(int, void*) { return false; }
void TDataSet::SetFieldData(TField*, const void*) {}

int TDataSet::GetBlobFieldData(int fieldNo, std::string& buffer) {
  TField* field = FieldByNumber(fieldNo);
  // The result is 0 when no field has that number or no stream is given, as with the base
  // CreateBlobStream.
  if (!field) return 0;
  std::unique_ptr<TStream> stream = CreateBlobStream(field, bmRead);
  if (!stream) return 0;
  const int32_t size = stream->Size();
  // The string only grows, so a larger buffer keeps its old tail beyond the bytes read.
  if (static_cast<int32_t>(buffer.size()) < size) buffer.resize(static_cast<size_t>(size));
  return size > 0 ? stream->Read(buffer.data(), size) : 0;
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField*, TBlobStreamMode) { return nullptr; }

int TDataSet::Translate(const char* source, char* dest, bool) {
  const size_t length = std::strlen(source);
  // An in-place call copies nothing. The result leaves out the terminator, and toOem is not used.
  if (source != dest) std::memcpy(dest, source, length + 1);
  return static_cast<int>(length);
}

std::string TDataSet::GetFieldFullName(TField* field) { return field->FieldName(); }

Variant TDataSet::GetStateFieldValue(TDataSetState state, TField* field) {
  // Fields without stored data read as Null in any state.
  if (field->FieldKind() != fkData && field->FieldKind() != fkInternalCalc) return Variant::Null();
  // The field is read under the given state, and the old state comes back on both paths.
  const TDataSetState saved = SetTempState(state);
  try {
    Variant value = field->Value();
    RestoreState(saved);
    return value;
  } catch (...) {
    RestoreState(saved);
    throw;
  }
}

void TDataSet::SetStateFieldValue(TDataSetState state, TField* field, const Variant& value) {
  const TDataSetState saved = SetTempState(state);
  try {
    field->SetValue(value);
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
}

// ---------------------------------------------------------------------------------------
// Calculated and lookup fields

void TDataSet::RunCalcFields(uint8_t* buffer) {
  const TDataSetState saved = state_;
  // Unlike SetTempState, this leaves disableCount_ and modified_ as they were.
  state_ = dsCalcFields;
  try {
    CalculateFields(buffer);
  } catch (...) {
    state_ = saved;
    throw;
  }
  state_ = saved;
}

Variant TDataSet::TempRecordValues(const std::string& fieldNames) {
  const TDataSetState saved = SetTempState(dsCalcFields);
  try {
    CalculateFields(TempBuffer());
    Variant result = FieldValues(fieldNames);
    RestoreState(saved);
    return result;
  } catch (...) {
    RestoreState(saved);
    throw;
  }
}

void TDataSet::CalculateFields(uint8_t* buffer) {
  // Calculation runs against the given buffer for as long as this pass lasts.
  calcBuffer_ = buffer;
  // In dsInternalCalc only OnCalcFields runs: the calculated area is not cleared and no lookups
  // are made.
  if (state_ != dsInternalCalc) {
    ClearCalcFields(calcBuffer_);
    for (TField* field : fields_) {
      if (field->FieldKind() != fkLookup) continue;
      TDataSet* lookup = field->LookupDataSet;
      // Lookup fields whose lookup dataset is missing or closed keep their cleared value.
      if (!lookup || !lookup->Active()) continue;
      const Variant keys = FieldValues(field->KeyFields);
      field->SetValue(lookup->Lookup(field->LookupKeyFields, keys, field->LookupResultField));
    }
  }
  Fire(OnCalcFields);
}

void TDataSet::UpdateCalcFields() {
  if (state_ == dsSetKey) return;
  // Recalculates only while editing or inserting, with automatic calculation on and a calculated
  // area present.
  if (calcFieldsSize_ > 0 && AutoCalcFields && (state_ == dsEdit || state_ == dsInsert))
    GetCalcFields(ActiveBuffer());
}

// ---------------------------------------------------------------------------------------
// Filters, searches and block reads

bool TDataSet::FindRecord(bool, bool) { return false; }

bool TDataSet::Locate(const std::string&, const Variant&, TLocateOptions) { return false; }

Variant TDataSet::Lookup(const std::string&, const Variant&, const std::string&) {
  return Variant::Null();
}

void TDataSet::SetBlockReadSize(int value) {
  // A positive size needs an open dataset and enters dsBlockRead. Zero or less leaves dsBlockRead
  // for browse; any other state is kept.
  if (value > 0) {
    CheckActive();
    SetState(dsBlockRead);
  } else if (state_ == dsBlockRead) {
    SetState(dsBrowse);
  }
  blockReadSize_ = value;
}

// ---------------------------------------------------------------------------------------
// Data events and definitions

void TDataSet::DeliverDataEvent(TDataEvent event, intptr_t info) {
  if (OwnsDataEvent(event)) OwnDataEvent(event, info);
  if (PassesDataEvents()) PassDataEvent(event, info);
}

void TDataSet::OwnDataEvent(TDataEvent event, intptr_t info) {
  switch (event) {
    case deFieldChange: {
      // For field changes the info argument carries the TField pointer.
      auto* field = reinterpret_cast<TField*>(info);
      // Only fields with stored data mark the record modified. Calculated fields are recomputed
      // before the field's OnChange runs.
      if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) modified_ = true;
      UpdateCalcFields();
      if (field->OnChange) field->OnChange(*field);
      break;
    }
    case dePropertyChange:
      // A property change marks the field definitions as out of date.
      fieldDefs_->Updated = false;
      break;
    default:
      break;
  }
}

void TDataSet::PassDataEvent(TDataEvent event, intptr_t info) {
  // By index, without a copy: events come with every move. A handler that unlinks a data
  // source as it runs shortens the list under the loop, which the bound check follows.
  for (size_t i = 0; i < dataSources_.size(); ++i) dataSources_[i]->DataEvent(event, info);
}

void TDataSet::EnableControls() {
  // Calls beyond the matching DisableControls are ignored. Reaching zero sends one full change
  // event, so links redraw once.
  if (disableCount_ > 0 && --disableCount_ == 0) DataEvent(deDataSetChange, 0);
}

bool TDataSet::IsLinkedTo(TDataSource* dataSource) {
  // Walks from the data source's dataset to its master source and on, until a link is missing or
  // this dataset is found.
  while (dataSource) {
    TDataSet* dataSet = dataSource->DataSet();
    if (!dataSet) break;
    if (dataSet == this) return true;
    dataSource = dataSet->GetDataSource();
  }
  return false;
}

void TDataSet::AddDataSource(TDataSource* source) {
  dataSources_.push_back(source);
  // A new link may need more buffers, which are fetched at once when the dataset is open.
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* source) {
  dataSources_.erase(std::remove(dataSources_.begin(), dataSources_.end(), source), dataSources_.end());
  // While destroying, the buffer count is left alone, so no records are fetched.
  if (!(ComponentState() & csDestroying)) UpdateBufferCount();
}

void TDataSet::InitFieldDefs() {
  // While this lives, definition changes are not reported to DefChanged as user edits.
  TDefsReading reading(*this);
  if (IsCursorOpen()) {
    InternalInitFieldDefs();
    return;
  }
  try {
    // Opens the cursor only to read the definitions, then closes it again whether that worked or
    // failed.
    OpenCursor(true);
  } catch (...) {
    CloseCursor();
    throw;
  }
  CloseCursor();
}
