/*
 * Builds the in-memory test cursor. Helpers define the fixed field layout, the two indexes and
 * zero-filled record images. TArrayTable copies each Row into an image and serves the base's
 * primitive moves, bookmarks, key searches, inserts and deletes by a 1-based position in rows.
 * Load copies the row at a position into the current record buffer. Key searches compare keys
 * built by ExtractKey through the base's CompareKeys.
 */
#include "ArrayTable.h"

#include <algorithm>

#include "dataset/core/BseCompare.h"
#include "tests/dataset/support/FieldDescs.h"

namespace testing_core {

namespace {
TFieldDesc Field(uint16_t number, const char* name, uint16_t type, uint16_t offset,
                 uint16_t length) {
  return dataset_test::FieldDesc(name, type).Number(number).Place(offset, length).Local(type, length);
}
}  // namespace

std::vector<TFieldDesc> TestFields(bool withStatus) {
  std::vector<TFieldDesc> f = {
      Field(1, "ID", fldINT32, 0, 4),     Field(2, "NAME", fldZSTRING, 4, 12),
      Field(3, "SMALL", fldINT16, 16, 2), Field(4, "FLAG", fldBOOL, 18, 2),
      Field(5, "DAY", fldDATE, 20, 4),    Field(6, "MEMO", fldBLOB, 24, 300),
  };
  // Field i's status block sits 8 bytes apart past the physical record. For example, SMALL (i = 2)
  // is at 324 + 16 = 340.
  if (withStatus)
    for (size_t i = 0; i < f.size(); ++i)
      f[i].NullOffset = static_cast<uint16_t>(kRecordSize + 8 * i);
  return f;
}

std::vector<uint8_t> MakeRecord(const Row& row) {
  // The image holds the 324-byte record, six 8-byte status blocks and one more byte, all zeroed.
  // Unset fields therefore read as blank through ConvertFieldIn.
  std::vector<uint8_t> r(kRecordSize + 8 * 6 + 1, 0);
  std::memcpy(&r[0], &row.id, 4);
  // At most 11 name bytes are copied, so the 12-byte zstring always keeps a terminating zero.
  std::memcpy(&r[4], row.name.data(), std::min<size_t>(row.name.size(), 11));
  std::memcpy(&r[16], &row.small, 2);
  std::memcpy(&r[18], &row.flag, 2);
  std::memcpy(&r[20], &row.day, 4);
  return r;
}

int32_t IdOf(const void* record) {
  int32_t id;
  std::memcpy(&id, record, 4);
  return id;
}

std::vector<TIndexDesc> TestIndexes() {
  std::vector<TIndexDesc> x(2);
  std::memset(x.data(), 0, sizeof(TIndexDesc) * 2);
  std::strcpy(x[0].Name, "ById");
  x[0].KeyFieldCount = 1;
  x[0].KeyLength = 4;
  x[0].KeyFields[0] = 1;
  std::strcpy(x[1].Name, "ByIdSmall");
  x[1].IndexNumber = 1;
  x[1].KeyFieldCount = 2;
  x[1].KeyLength = 6;
  x[1].KeyFields[0] = 1;
  x[1].KeyFields[1] = 3;
  return x;
}

TArrayTable::TArrayTable(const std::vector<Row>& data, bool withStatus, int32_t shareMode,
                         TBapiListItem* owner)
    : TBaseTable(owner, shareMode, 0, "TESTTABLE", "test.dat", nullptr),
      indexes(TestIndexes()),
      withStatus_(withStatus),
      fields_(TestFields(withStatus)) {
  // Rows are stored in the order given, and searches assume that order is index 0's key order.
  for (const Row& row : data) rows.push_back(MakeRecord(row));
}

void TArrayTable::CreateHook() {
  SetPhysicalRecordSize(kRecordSize);
  // Loads the fields through GetFieldDescription, as a driver's cache fills.
  FieldCache().Item(static_cast<int>(fields_.size()));
  UseIndex(0);
}

void TArrayTable::UseIndex(int number) { CurrentIndex() = indexes.at(static_cast<size_t>(number)); }

void TArrayTable::OpenCursor() {
  ++opens;
  TBaseTable::OpenCursor();
}

void TArrayTable::CloseCursor() {
  ++closes;
  TBaseTable::CloseCursor();
}

void TArrayTable::Load(int pos) {
  position = pos;
  afterDelete_ = false;
  // Nothing is copied when no record buffer is set, but position still moves.
  if (void* record = GetRecordBuffer())
    std::memcpy(record, rows[static_cast<size_t>(pos - 1)].data(), GetPhysicalRecordSize());
}

void TArrayTable::EngineFirst() {
  if (rows.empty()) {
    // A refill adds row id 99 yet still raises EOF. The caller sees the table empty this time and
    // finds the row on its next First.
    if (refills > 0) {
      --refills;
      rows.push_back(MakeRecord({99, "", 0, 0, 0}));
    }
    RaiseEOF();
  }
  Load(1);
}

void TArrayTable::EngineLast() {
  if (rows.empty()) RaiseBOF();
  Load(static_cast<int>(rows.size()));
}

void TArrayTable::EngineNext() {
  if (position >= static_cast<int>(rows.size())) RaiseEOF();
  Load(position + 1);
}

void TArrayTable::EnginePrior() {
  // After a delete, position already names the row before the gap, so Prior reloads it rather than
  // stepping back. For example, deleting row 3 of 5 leaves position 2, and Prior loads row 2.
  if (afterDelete_ && position >= 1) return Load(position);
  if (position <= 1) RaiseBOF();
  Load(position - 1);
}

void TArrayTable::ConvertFieldIn(uint16_t, uint16_t, int16_t, uint16_t storedLength,
                                 const void* stored, void* destination, bool& blank) {
  // As a driver that shows empty values as blank.
  blank = IsAllZero(stored, storedLength);
  std::memcpy(destination, stored, storedLength);
}

void TArrayTable::ConvertFieldOut(uint16_t, uint16_t, int16_t, uint16_t storedLength,
                                  const void* source, void* stored) {
  // A null source stores zeros, which ConvertFieldIn reads back as blank.
  if (source)
    std::memcpy(stored, source, storedLength);
  else
    std::memset(stored, 0, storedLength);
}

void TArrayTable::ReadField(TFieldCacheItem* item, void* record, void* destination,
                            bool& blank) {
  ++fieldReads;
  TBaseTable::ReadField(item, record, destination, blank);
}

void TArrayTable::GetFieldDescription(uint16_t number, uint16_t, TFieldDesc& descriptor,
                                      uint16_t& localType, uint16_t& localSize) {
  // Field numbers run from 1, so fields_ is indexed by number minus 1.
  if (number < 1 || number > fields_.size()) RaiseEngineError(DBIERR_INVALIDRECSTRUCT);
  descriptor = fields_[number - 1];
  localType = descriptor.LocalType;
  localSize = descriptor.LocalSize;
}

void TArrayTable::GetBookmark(void* bookmark) {
  if (State() != csOnRecord || position < 1) RaiseEngineError(DBIERR_NOCURRREC);
  int32_t pos = position;
  std::memcpy(bookmark, &pos, 4);
}

void TArrayTable::SetToBookmark(const void* bookmark) {
  int32_t pos;
  std::memcpy(&pos, bookmark, 4);
  // An out-of-range bookmark ends as EOF, not as an engine error. The record buffer is not filled
  // here.
  if (pos < 1 || pos > static_cast<int>(rows.size())) RaiseEOF();
  position = pos;
  SetState(csOnRecord);
}

void TArrayTable::SetToBookmarkLocked(const void* bookmark, void* record, int32_t lock) {
  // This is checked before the lock counter, so a failing reread counts no locked read.
  if (rereadFails) RaiseEngineError(DBIERR_NOCURRREC);
  if (lock) ++lockedReads;
  SetRecordBuffer(record);
  SetToBookmark(bookmark);
  Load(position);
}

void TArrayTable::InsertRecord(int32_t, void* record) {
  // Inserts append at the end, outside key order, with the status area zeroed.
  std::vector<uint8_t> r(kRecordSize + 8 * 6 + 1, 0);
  std::memcpy(r.data(), record, kRecordSize);
  rows.push_back(r);
}

void TArrayTable::DeleteRecord(void*) {
  if (position < 1 || position > static_cast<int>(rows.size())) RaiseEngineError(DBIERR_NOCURRREC);
  int32_t id = IdOf(rows[static_cast<size_t>(position - 1)].data());
  if (id == failDeleteOfId) RaiseEngineError(DBIERR_LOCKED);
  rows.erase(rows.begin() + (position - 1));
  // Deleting row 1 leaves position 0. A following Prior then raises BOF because afterDelete_ needs
  // position 1 or more.
  position = std::max(0, position - 1);
  afterDelete_ = true;
  SetState(csBetween);
}

void TArrayTable::GetCursorProps(TCursorProps& props) {
  TBaseTable::GetCursorProps(props);
  props.IndexCount = static_cast<uint16_t>(indexes.size());
}

void TArrayTable::SearchKey(uint16_t searchMode, bool keyItself, void* record, const void* key,
                            uint16_t length, uint16_t fieldCount) {
  // Unused key bytes stay zero when the caller's key is shorter than the buffer.
  uint8_t wanted[kKeyBufferSize] = {};
  if (keyItself)
    std::memcpy(wanted, key, CurrentIndex().KeyLength);
  else
    ExtractKey(key, wanted, fieldCount, length);
  const int count = static_cast<int>(rows.size());
  auto order = [&](int pos) {
    uint8_t rowKey[kKeyBufferSize] = {};
    ExtractKey(rows[static_cast<size_t>(pos - 1)].data(), rowKey, 0, 0);
    int16_t r = 0;
    CompareKeys(rowKey, wanted, fieldCount, length, r);
    return r;
  };
  int found = 0;
  auto miss = [&] {
    if (missCode) RaiseEngineError(missCode);
  };
  // The less modes scan from the last row back, so the first match is the highest row below the
  // key. For example, with ids 1 to 5 and smLess 3, row 2 is found.
  if (searchMode == smLess || searchMode == smLessEqual) {
    for (int pos = count; pos >= 1 && !found; --pos)
      if (order(pos) < 0 || (searchMode == smLessEqual && order(pos) == 0)) found = pos;
    // A set missCode takes precedence over the boundary error.
    if (!found) miss(), RaiseBOF();
  } else {
    for (int pos = 1; pos <= count && !found; ++pos) {
      int16_t r = order(pos);
      if ((searchMode == smGreater && r > 0) || (searchMode == smGreaterEqual && r >= 0) ||
          (searchMode == smEqual && r == 0))
        found = pos;
    }
    if (!found) {
      miss();
      // A failed equal search is "record not found", while the greater modes end as EOF.
      if (searchMode == smEqual) RaiseEngineError(DBIERR_RECNOTFOUND);
      RaiseEOF();
    }
  }
  // The caller's record buffer is set before Load, so the found row lands in it.
  SetRecordBuffer(record);
  Load(found);
  SetState(csOnRecord);
}

void TArrayTable::ExtractKey(const void* record, void* key, uint16_t, uint16_t) {
  // As a driver does, the whole key length is written: what the fields leave is filled with
  // the highest value.
  std::memset(key, 0xFF, CurrentIndex().KeyLength);
  auto* out = static_cast<uint8_t*>(key);
  for (int i = 0; i < CurrentIndex().KeyFieldCount; ++i) {
    const TFieldDesc& d = fields_[CurrentIndex().KeyFields[i] - 1];
    std::memcpy(out, static_cast<const uint8_t*>(record) + d.FieldOffset, d.LocalSize);
    out += d.LocalSize;
  }
}

void TArrayTable::GetIndexDescription(uint16_t indexNumber, TIndexDesc& descriptor) {
  if (ListingIndexes()) listingSeen = true;
  // The descriptor is zeroed before any raise, so a failed lookup leaves it empty.
  std::memset(&descriptor, 0, sizeof descriptor);
  // failIndexAt is tested before the range check, so it raises even for an index that exists.
  if (indexNumber == failIndexAt || indexNumber >= indexes.size())
    RaiseEngineError(DBIERR_NOSUCHINDEX);
  descriptor = indexes[indexNumber];
}

}  // namespace testing_core
