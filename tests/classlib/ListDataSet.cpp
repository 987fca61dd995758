/*
 * Implements the in-memory dataset: rows are byte images kept in a vector, each with an id and a
 * map of blob contents, and pos_ indexes the row the cursor stands on. The base class calls
 * GetRecord to fill a record buffer by copying a row image and stamping the row id and bookmark
 * flag after it. The Internal* methods move pos_ and store edits back into rows_. Field reads and
 * writes go through RecordBufferForState, which picks the buffer that the current dataset state
 * exposes. BlobStream collects blob writes in pendingBlobs_, which a post moves into the row and
 * which edit, insert and cancel discard.
 */
#include "tests/classlib/ListDataSet.h"

#include <algorithm>
#include <cstring>

namespace testing_db {

namespace {
// Bytes after the calculated-fields area: a 4-byte row id, then a 1-byte bookmark flag.
constexpr int kInfoSize = 5;  // row id, bookmark flag
}

// Reads and writes one blob of the active record; what it writes is kept for the post.
class TListDataSet::BlobStream : public TMemoryStream {
 public:
  // A write mode is allowed only in edit or insert, and its stream starts empty; read mode
  // preloads the field's contents and rewinds to position 0.
  BlobStream(TListDataSet& dataSet, TBlobField& field, TBlobStreamMode mode)
      : dataSet_(dataSet), field_(field), mode_(mode) {
    if (mode != bmRead) {
      if (dataSet.State() != dsEdit && dataSet.State() != dsInsert)
        DatabaseError(dbmsg::NotEditing, &dataSet);
      return;
    }
    std::string contents;
    // A blob already written in this edit reads back from pendingBlobs_. Otherwise the contents
    // come from the stored row whose id the current buffer holds, and stay empty when there is no
    // buffer or no such row.
    if (field.Modified()) {
      contents = dataSet.pendingBlobs_[field.FieldName()];
    } else if (uint8_t* buffer = dataSet.RecordBufferForState()) {
      const int index = dataSet.IndexOfId(dataSet.InfoId(buffer));
      if (index >= 0) contents = dataSet.rows_[static_cast<size_t>(index)].blobs[field.FieldName()];
    }
    Write(contents.data(), static_cast<int32_t>(contents.size()));
    SetPosition(0);
  }
  // A write stream publishes its bytes when destroyed. They replace the pending blob, the column's
  // presence byte becomes 1 unless the bytes are empty, and the field is flagged modified before a
  // field-change event is sent.
  ~BlobStream() override {
    if (mode_ == bmRead) return;
    dataSet_.pendingBlobs_[field_.FieldName()] = Bytes();
    uint8_t* buffer = dataSet_.ActiveBuffer();
    buffer[dataSet_.ColumnOffset(field_.FieldNo())] = Bytes().empty() ? 0 : 1;
    field_.SetModified(true);
    dataSet_.DataEvent(deFieldChange, reinterpret_cast<intptr_t>(&field_));
  }

 private:
  TListDataSet& dataSet_;
  TBlobField& field_;
  TBlobStreamMode mode_;
};

TListDataSet::TListDataSet(TComponent* owner, std::vector<ColumnDef> columns)
    : TDataSet(owner), columns_(std::move(columns)) {
  for (size_t i = 0; i < columns_.size(); ++i) {
    offsets_.push_back(recordSize_);
    recordSize_ += 1 + ColumnDataSize(static_cast<int>(i));
  }
}

// Held as a plain member, the dataset is not torn down by an owner: close it here, where
// its own operations still answer.
TListDataSet::~TListDataSet() {
  // Skipped when the component is already being destroyed, so BeforeDestruction is not run a
  // second time.
  if (!(ComponentState() & csDestroying)) BeforeDestruction();
}

// Bytes a column holds after its presence byte. Strings and fixed chars add a terminator to their
// size. Blob columns hold nothing in the image, because their contents live in the row's blob map.
// Types not listed take 4.
int TListDataSet::ColumnDataSize(int index) const {
  const ColumnDef& c = columns_.at(static_cast<size_t>(index));
  switch (c.type) {
    case ftString:
    case ftFixedChar: return c.size + 1;
    case ftSmallint:
    case ftWord: return 2;
    case ftLargeint:
    case ftFloat:
    case ftCurrency:
    case ftDateTime: return 8;
    case ftBytes: return c.size;
    case ftBlob:
    case ftMemo:
    case ftGraphic: return 0;
    default: return 4;
  }
}

// The id follows the calculated-fields area, so its offset moves with CalcFieldsSize.
int32_t TListDataSet::InfoId(uint8_t* buffer) const {
  int32_t id;
  std::memcpy(&id, buffer + recordSize_ + CalcFieldsSize(), 4);
  return id;
}

void TListDataSet::SetInfoId(uint8_t* buffer, int32_t id) const {
  std::memcpy(buffer + recordSize_ + CalcFieldsSize(), &id, 4);
}

// The flag byte follows the 4-byte id and is the last of the kInfoSize bytes.
uint8_t& TListDataSet::InfoFlag(uint8_t* buffer) const {
  return buffer[recordSize_ + CalcFieldsSize() + 4];
}

int32_t TListDataSet::BufferId(uint8_t* buffer) const { return InfoId(buffer); }

// Linear search that returns -1 when no row has the id; callers either raise record-not-found on
// -1 or leave the cursor as it is.
int TListDataSet::IndexOfId(int32_t id) const {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].id == id) return static_cast<int>(i);
  return -1;
}

// --- rows behind the dataset's back --------------------------------------------------

void TListDataSet::WriteImage(std::vector<uint8_t>& image, int column, const Variant& value) {
  uint8_t* p = image.data() + offsets_[static_cast<size_t>(column)];
  // A null or empty value only clears the presence byte and leaves the old data bytes in place.
  if (VarIsEmptyOrNull(value)) {
    p[0] = 0;
    return;
  }
  p[0] = 1;
  const ColumnDef& c = columns_[static_cast<size_t>(column)];
  auto put = [&](auto v) { std::memcpy(p + 1, &v, sizeof v); };
  switch (c.type) {
    case ftString: {
      // The text is cut to the column size and zeroed through the terminator, so 'abcdef' in a
      // size-4 column stores 'abcd' followed by a zero byte.
      const std::string s = VarToStr(value).substr(0, static_cast<size_t>(c.size));
      std::memset(p + 1, 0, static_cast<size_t>(c.size + 1));
      std::memcpy(p + 1, s.data(), s.size());
      break;
    }
    case ftSmallint: put(static_cast<int16_t>(VarToInt(value))); break;
    case ftWord: put(static_cast<uint16_t>(VarToInt(value))); break;
    case ftLargeint: put(static_cast<int64_t>(VarToInt(value))); break;
    case ftFloat:
    case ftCurrency: put(VarToReal(value)); break;
    case ftBoolean: put(static_cast<int32_t>(VarToBool(value) ? -1 : 0)); break;
    // Dates are stored as the time stamp's day number, which is the form the field buffer uses.
    case ftDate: put(DateTimeToTimeStamp(VarToReal(value)).Date); break;
    // Blob columns get only the presence byte here; AddRow keeps their text in the row's blob map.
    case ftBlob:
    case ftMemo:
    case ftGraphic: break;
    default: put(static_cast<int32_t>(VarToInt(value))); break;
  }
}

// Ids come from nextId_ and are only ever incremented, so a removed row's bookmark never matches a
// later row. Values beyond the column count are ignored, and columns without a value stay null.
int32_t TListDataSet::AddRow(const std::vector<Variant>& values) {
  Row row{nextId_++, std::vector<uint8_t>(static_cast<size_t>(recordSize_), 0), {}};
  for (size_t i = 0; i < values.size() && i < columns_.size(); ++i) {
    WriteImage(row.image, static_cast<int>(i), values[i]);
    const TFieldType type = columns_[i].type;
    if ((type == ftBlob || type == ftMemo || type == ftGraphic) && !VarIsEmptyOrNull(values[i]))
      row.blobs[columns_[i].name] = VarToStr(values[i]);
  }
  rows_.push_back(std::move(row));
  return rows_.back().id;
}

// An unknown id is ignored. Removing a row before the cursor lowers pos_ by one, so pos_ still
// points at the same row.
void TListDataSet::RemoveRow(int32_t id) {
  const int index = IndexOfId(id);
  if (index < 0) return;
  rows_.erase(rows_.begin() + index);
  if (pos_ > index) --pos_;
}

std::vector<int32_t> TListDataSet::RowIds() const {
  std::vector<int32_t> ids;
  for (const Row& row : rows_) ids.push_back(row.id);
  return ids;
}

// The column name is matched case-insensitively. Blob columns answer from the blob map; other
// columns decode the image, and types not listed are read as a 32-bit integer.
Variant TListDataSet::Stored(int32_t id, const std::string& column) const {
  const int index = IndexOfId(id);
  if (index < 0) return Variant::Null();
  for (size_t i = 0; i < columns_.size(); ++i) {
    if (!SameText(columns_[i].name, column)) continue;
    const Row& row = rows_[static_cast<size_t>(index)];
    const uint8_t* p = row.image.data() + offsets_[i];
    const TFieldType type = columns_[i].type;
    if (type == ftBlob || type == ftMemo || type == ftGraphic) {
      auto it = row.blobs.find(columns_[i].name);
      return it == row.blobs.end() ? Variant::Null() : Variant::FromString(it->second);
    }
    if (!p[0]) return Variant::Null();
    auto get = [&](auto v) {
      std::memcpy(&v, p + 1, sizeof v);
      return v;
    };
    switch (type) {
      case ftString: return Variant::FromString(reinterpret_cast<const char*>(p + 1));
      case ftSmallint: return Variant::FromInteger(get(int16_t{}));
      case ftFloat:
      case ftCurrency: return Variant::FromDouble(get(double{}));
      case ftBoolean: return Variant::FromBool(get(int32_t{}) != 0);
      default: return Variant::FromInteger(get(int32_t{}));
    }
  }
  return Variant::Null();
}

// --- record buffers ------------------------------------------------------------------

uint8_t* TListDataSet::AllocRecordBuffer() {
  // The trailing () zero-fills the buffer, so a fresh record reads as all null and carries id 0.
  return new uint8_t[static_cast<size_t>(recordSize_ + CalcFieldsSize() + kInfoSize)]();
}

void TListDataSet::FreeRecordBuffer(uint8_t*& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

// A bookmark is the row id copied out of the buffer, four bytes as set by SetBookmarkSize in
// InternalOpen.
void TListDataSet::GetBookmarkData(uint8_t* buffer, void* data) {
  const int32_t id = InfoId(buffer);
  std::memcpy(data, &id, 4);
}

void TListDataSet::SetBookmarkData(uint8_t* buffer, const void* data) {
  int32_t id;
  std::memcpy(&id, data, 4);
  SetInfoId(buffer, id);
}
TBookmarkFlag TListDataSet::GetBookmarkFlag(uint8_t* buffer) { return static_cast<TBookmarkFlag>(InfoFlag(buffer)); }
void TListDataSet::SetBookmarkFlag(uint8_t* buffer, TBookmarkFlag flag) { InfoFlag(buffer) = flag; }

// Clears every presence byte so all data fields read null; id 0 matches no row, because ids start
// at 1.
void TListDataSet::InternalInitRecord(uint8_t* buffer) {
  std::memset(buffer, 0, static_cast<size_t>(recordSize_));
  SetInfoId(buffer, 0);
}

// Clears only the calculated-fields area; the image and the info bytes stay as they are.
void TListDataSet::ClearCalcFields(uint8_t* buffer) {
  std::memset(buffer + recordSize_, 0, static_cast<size_t>(CalcFieldsSize()));
}

// The handler runs only while filtering or searching, and only when one is set. dsFilter with
// filterBuffer_ makes field reads inside the handler see this buffer, and the earlier state is
// restored whether the handler returns or throws.
bool TListDataSet::Accepts(uint8_t* buffer) {
  if (!(Filtered() || searching_) || !OnFilterRecord()) return true;
  const TDataSetState saved = SetTempState(dsFilter);
  filterBuffer_ = buffer;
  bool accept = true;
  try {
    OnFilterRecord()(*this, accept);
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
  return accept;
}

// Steps p in the direction of mode, skipping rejected rows, until a row is accepted or an end is
// passed. Passing an end parks pos_ at -1 or at the row count and reports BOF or EOF. gmCurrent
// reports an error instead, and also when the current row is rejected. Example: with three rows
// and pos_ at 2, gmNext tries p=3, sets pos_ to 3 and returns grEOF.
TGetResult TListDataSet::GetRecord(uint8_t* buffer, TGetMode mode, bool) {
  ++getRecordCalls;
  const auto count = static_cast<int32_t>(rows_.size());
  int32_t p = pos_;
  for (;;) {
    if (mode == gmNext) ++p;
    if (mode == gmPrior) --p;
    if (p < 0) {
      pos_ = -1;
      return mode == gmCurrent ? grError : grBOF;
    }
    if (p >= count) {
      pos_ = count;
      return mode == gmCurrent ? grError : grEOF;
    }
    const Row& row = rows_[static_cast<size_t>(p)];
    std::memcpy(buffer, row.image.data(), static_cast<size_t>(recordSize_));
    SetInfoId(buffer, row.id);
    InfoFlag(buffer) = bfCurrent;
    if (!Accepts(buffer)) {
      if (mode == gmCurrent) return grError;
      continue;
    }
    pos_ = p;
    // Calculated fields are filled only for an accepted row, after pos_ has moved onto it.
    GetCalcFields(buffer);
    return grOK;
  }
}

// --- cursor --------------------------------------------------------------------------

void TListDataSet::InternalInitFieldDefs() {
  // Logs the call for the tests, then rebuilds the definitions from the columns; only string,
  // bytes and fixed-char columns pass their size.
  cursorDefsLog += "I";
  FieldDefs().Clear();
  for (const ColumnDef& c : columns_) {
    const int size = (c.type == ftString || c.type == ftBytes || c.type == ftFixedChar) ? c.size : 0;
    FieldDefs().Add(c.name, c.type, size);
  }
}

// Marks the definitions stale so that every open reads them again, then creates default fields and
// binds them. failOpen raises after all of this, while the cursor is already marked open.
void TListDataSet::InternalOpen() {
  ++cursorOpens;
  open_ = true;
  pos_ = -1;
  SetBookmarkSize(4);
  FieldDefs().Updated = false;
  FieldDefs().Update();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  if (failOpen) DatabaseError("cursor refused", this);
}

// Fields are unbound before the default fields are destroyed; fields that were not created by
// default remain after the close.
void TListDataSet::InternalClose() {
  ++cursorCloses;
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  open_ = false;
}

// Moves pos_ to the row whose id the buffer holds; an id with no row leaves pos_ unchanged.
void TListDataSet::InternalSetToRecord(uint8_t* buffer) {
  ++setToRecordCalls;
  const int index = IndexOfId(InfoId(buffer));
  if (index >= 0) pos_ = index;
}

// The bookmark of a removed row raises record-not-found.
void TListDataSet::InternalGotoBookmark(const void* bookmark) {
  int32_t id;
  std::memcpy(&id, bookmark, 4);
  const int index = IndexOfId(id);
  if (index < 0) DatabaseError(dbmsg::RecordNotFound, this);
  pos_ = index;
}

// The new row takes the buffer image, the pending blobs and a fresh id. A bfInserted buffer goes
// before the row whose id it holds, a bfBOF buffer goes first, and any other buffer goes last. The
// cursor then moves onto the new row.
void TListDataSet::InternalAddRecord(uint8_t* buffer, bool append) {
  Row row{nextId_++, std::vector<uint8_t>(buffer, buffer + recordSize_), pendingBlobs_};
  pendingBlobs_.clear();
  int at = static_cast<int>(rows_.size());
  if (!append && GetBookmarkFlag(buffer) == bfInserted) {
    const int before = IndexOfId(InfoId(buffer));
    if (before >= 0) at = before;
  } else if (!append && GetBookmarkFlag(buffer) == bfBOF) {
    at = 0;
  }
  rows_.insert(rows_.begin() + at, std::move(row));
  pos_ = at;
}

// The base post runs first. failPost then raises once and clears itself, so a retry goes through.
// An edit overwrites the image of the row named by the buffer's id and merges the pending blobs
// into that row. An insert adds a row, appending when the buffer is flagged bfEOF.
void TListDataSet::InternalPost() {
  TDataSet::InternalPost();
  if (failPost) {
    failPost = false;
    DatabaseError("post refused", this);
  }
  uint8_t* buffer = ActiveBuffer();
  if (State() == dsEdit) {
    const int index = IndexOfId(InfoId(buffer));
    if (index < 0) DatabaseError(dbmsg::RecordNotFound, this);
    Row& row = rows_[static_cast<size_t>(index)];
    std::memcpy(row.image.data(), buffer, static_cast<size_t>(recordSize_));
    for (auto& [name, contents] : pendingBlobs_) row.blobs[name] = contents;
    pendingBlobs_.clear();
    return;
  }
  InternalAddRecord(buffer, GetBookmarkFlag(buffer) == bfEOF);
}

// After the erase, pos_ indexes the row that followed, or the row count when the last row was
// deleted.
void TListDataSet::InternalDelete() {
  if (pos_ < 0 || pos_ >= static_cast<int32_t>(rows_.size())) DatabaseError(dbmsg::RecordNotFound, this);
  rows_.erase(rows_.begin() + pos_);
}

// --- field values --------------------------------------------------------------------

uint8_t* TListDataSet::RecordBufferForState() {
  // Browse on an empty dataset has no record. dsOldValue refills a private buffer from the stored
  // row on each call, so old values are the last posted ones and not the edited buffer; that
  // buffer is allocated once and then reused.
  switch (State()) {
    case dsBrowse:
    case dsBlockRead: return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert:
    case dsNewValue: return ActiveBuffer();
    case dsCalcFields: return CalcBuffer();
    case dsFilter: return filterBuffer_;
    case dsOldValue: {
      const int index = IsEmpty() ? -1 : IndexOfId(InfoId(ActiveBuffer()));
      if (index < 0) return nullptr;
      if (!oldBuffer_) oldBuffer_.reset(AllocRecordBuffer());
      std::memcpy(oldBuffer_.get(), rows_[static_cast<size_t>(index)].image.data(),
                  static_cast<size_t>(recordSize_));
      return oldBuffer_.get();
    }
    default: return nullptr;
  }
}

// Data fields (FieldNo > 0) sit in the image at their column offset, and calculated fields at
// their Offset past the image. A cleared presence byte means null. A null target buffer only tests
// whether a value is present.
bool TListDataSet::GetFieldData(TField* field, void* buffer) {
  uint8_t* record = RecordBufferForState();
  if (!record) return false;
  const uint8_t* p = field->FieldNo() > 0 ? record + ColumnOffset(field->FieldNo())
                                          : record + recordSize_ + field->Offset();
  if (!p[0]) return false;
  if (buffer) std::memcpy(buffer, p + 1, static_cast<size_t>(field->DataSize()));
  return true;
}

// Data fields can be written in edit, insert, new-value and internal-calc states; there they
// refuse read-only fields and run Validate first. Calculated fields can also be written in
// dsCalcFields. A null buffer writes null. Writes made during calculation or in dsNewValue send no
// field-change event.
void TListDataSet::SetFieldData(TField* field, const void* buffer) {
  const TDataSetState state = State();
  if (state != dsEdit && state != dsInsert && state != dsCalcFields && state != dsNewValue &&
      state != dsInternalCalc)
    DatabaseError(dbmsg::NotEditing, this);
  uint8_t* record = RecordBufferForState();
  uint8_t* p;
  if (field->FieldNo() > 0) {
    if (state == dsCalcFields) DatabaseError(dbmsg::NotEditing, this);
    if (field->ReadOnly()) DatabaseErrorFmt(dbmsg::FieldReadOnly, {field->DisplayName()});
    field->Validate(buffer);
    p = record + ColumnOffset(field->FieldNo());
  } else {
    p = record + recordSize_ + field->Offset();
  }
  p[0] = buffer ? 1 : 0;
  if (buffer) std::memcpy(p + 1, buffer, static_cast<size_t>(field->DataSize()));
  if (state != dsCalcFields && state != dsNewValue)
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
}

// The reference dynamic_cast throws std::bad_cast when the field is not a TBlobField.
std::unique_ptr<TStream> TListDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  return std::make_unique<BlobStream>(*this, dynamic_cast<TBlobField&>(*field), mode);
}

// --- bookmarks, counts, searches -------------------------------------------------------

bool TListDataSet::BookmarkValid(const void* bookmark) {
  // A bookmark is valid only while the dataset is open and a row with its id still exists.
  if (!bookmark || !open_) return false;
  int32_t id;
  std::memcpy(&id, bookmark, 4);
  return IndexOfId(id) >= 0;
}

// A null bookmark sorts after a non-null one, and two nulls are equal. Other bookmarks compare by
// their rows' current positions, not by their ids.
int TListDataSet::CompareBookmarks(const void* bookmark1, const void* bookmark2) {
  if (!bookmark1 || !bookmark2) return bookmark1 ? -1 : (bookmark2 ? 1 : 0);
  int32_t a, b;
  std::memcpy(&a, bookmark1, 4);
  std::memcpy(&b, bookmark2, 4);
  const int ia = IndexOfId(a), ib = IndexOfId(b);
  return ia < ib ? -1 : (ia > ib ? 1 : 0);
}

// Unfiltered, the result is the row count. Filtered, each row image is copied into a scratch
// buffer and counted when the filter accepts it.
int TListDataSet::GetRecordCount() {
  CheckActive();
  if (!Filtered()) return RowCount();
  std::unique_ptr<uint8_t[]> scratch(AllocRecordBuffer());
  int count = 0;
  for (const Row& row : rows_) {
    std::memcpy(scratch.get(), row.image.data(), static_cast<size_t>(recordSize_));
    if (Accepts(scratch.get())) ++count;
  }
  return count;
}

// Only records flagged bfCurrent have a number: the row's 1-based position in rows_, whatever the
// filter.
int TListDataSet::GetRecNo() {
  CheckActive();
  uint8_t* buffer = State() == dsCalcFields ? CalcBuffer() : (IsEmpty() ? nullptr : ActiveBuffer());
  if (!buffer || GetBookmarkFlag(buffer) != bfCurrent) return -1;
  return IndexOfId(InfoId(buffer)) + 1;
}

void TListDataSet::SetRecNo(int value) {
  CheckBrowseMode();
  // Ignored when filtered, because the dataset is then not sequenced, when outside 1..RowCount, or
  // when already on that record. Otherwise pos_ is set and Resync rebuilds the buffers around it.
  if (!IsSequenced() || value < 1 || value > RowCount() || value == RecNo()) return;
  DoBeforeScroll();
  pos_ = value - 1;
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}

void TListDataSet::SetFiltered(bool value) {
  if (!Active()) {
    TDataSet::SetFiltered(value);
    return;
  }
  // While the dataset is active it is first checked into browse mode, and after the change the
  // cursor goes back to the first record the new filter accepts.
  CheckBrowseMode();
  TDataSet::SetFiltered(value);
  First();
}

// Brings pos_ to the active record, then takes a single GetRecord step with the filter applied.
// With restart, pos_ is first parked before the first row or after the last. searching_ is cleared
// whether the step returns or throws.
bool TListDataSet::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  UpdateCursorPos();
  CursorPosChanged();
  // The filter judges the search even while the dataset shows every record.
  searching_ = true;
  TGetResult result;
  try {
    if (restart) pos_ = goForward ? -1 : static_cast<int32_t>(rows_.size());
    result = GetRecord(TempBuffer(), goForward ? gmNext : gmPrior, false);
  } catch (...) {
    searching_ = false;
    throw;
  }
  searching_ = false;
  if (result != grOK) return false;
  Resync(rmExact | rmCenter);
  DoAfterScroll();
  return true;
}

// Each row is copied into the temp buffer, and dsFilter exposes it so that a field's Value reads
// that row. With one key field, keyValues is the key itself; with several, it is an array indexed
// by field. Null matches only null. Other values compare as text, uppercased for case-insensitive
// matching, and for partial keys on string fields the value is cut to the key's length, so 'Smith'
// matches 'Sm'.
int TListDataSet::FindMatch(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) {
  std::vector<TField*> fields;
  GetFieldList(fields, keyFields);
  uint8_t* buffer = TempBuffer();
  for (size_t r = 0; r < rows_.size(); ++r) {
    std::memcpy(buffer, rows_[r].image.data(), static_cast<size_t>(recordSize_));
    SetInfoId(buffer, rows_[r].id);
    const TDataSetState saved = SetTempState(dsFilter);
    filterBuffer_ = buffer;
    bool match = true;
    try {
      for (size_t i = 0; i < fields.size() && match; ++i) {
        const Variant key = fields.size() == 1 ? keyValues : VarArrayItem(keyValues, static_cast<int>(i));
        const Variant value = fields[i]->Value();
        if (VarIsNull(key) || VarIsNull(value)) {
          match = VarIsNull(key) && VarIsNull(value);
          continue;
        }
        std::string a = VarToStr(value), b = VarToStr(key);
        if (options & loCaseInsensitive) a = UpperCase(a), b = UpperCase(b);
        if ((options & loPartialKey) && fields[i]->DataType() == ftString) a = a.substr(0, b.size());
        match = a == b;
      }
    } catch (...) {
      RestoreState(saved);
      throw;
    }
    RestoreState(saved);
    if (match) return static_cast<int>(r);
  }
  return -1;
}

// The cursor moves, and after-scroll fires, only when a row matches.
bool TListDataSet::Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  const int index = FindMatch(keyFields, keyValues, options);
  if (index < 0) return false;
  pos_ = index;
  Resync(rmExact | rmCenter);
  DoAfterScroll();
  return true;
}

// Searches case-sensitively on whole values without moving the cursor. On a match,
// TempRecordValues reads the temp buffer, which FindMatch left holding the matched row.
Variant TListDataSet::Lookup(const std::string& keyFields, const Variant& keyValues,
                             const std::string& resultFields) {
  CheckBrowseMode();
  CursorPosChanged();
  const int index = FindMatch(keyFields, keyValues, 0);
  if (index < 0) return Variant::Null();
  return TempRecordValues(resultFields);
}

}  // namespace testing_db
