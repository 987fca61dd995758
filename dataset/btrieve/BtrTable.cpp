#include "dataset/btrieve/BtrTable.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>

#include "binding/BseUtils.h"
#include "binding/BseErrs.h"
#include "binding/BtrErrs.h"
#include "classlib/SysUtils.h"
#include "dataset/btrieve/BtrConvRead.h"
#include "formats/Unaligned.h"
#include "engines/btrieve/BtrApi.h"

bool BtrConcurrentTransactions = false;

namespace {

using unaligned::Load;
using unaligned::Store;

namespace ops = btrieve::ops;
using btrconv::TextLength;
using btrieve::kKeyAltCollation;
using btrieve::kKeyCaseInsensitive;
using btrieve::kKeyDescending;
using btrieve::kKeyDuplicates;
using btrieve::kKeyExtendedType;
using btrieve::kKeyModifiable;
using btrieve::kKeySegmented;

constexpr int kMaxKeySpecs = 119;
constexpr int kPercentScale = 10000;
constexpr size_t kCollationTable = 9;  // the table follows the mark byte and the 8-byte name
constexpr uint8_t kNoEngineType = 0xFF;

// Statistics layout read here (the rest is TWinBtr's).
constexpr size_t kSpecPosition = offsetof(btrieve::KeySpecImage, position);
constexpr size_t kSpecLength = offsetof(btrieve::KeySpecImage, length);
constexpr size_t kSpecFlags = offsetof(btrieve::KeySpecImage, flags);
constexpr size_t kSpecExtType = offsetof(btrieve::KeySpecImage, extType);

const char* FindNoCase(std::string_view text, std::string_view word, size_t& at) {
  const std::string upper = UpperCase(text);
  at = upper.find(word);
  return at == std::string::npos ? nullptr : text.data() + at;
}

// The text after `word` up to the next ";" or the end, at most `max` characters; empty
// when the word is not there. found says whether it is.
std::string SuffixValue(std::string_view name, std::string_view word, size_t max, bool& found) {
  size_t at = 0;
  found = FindNoCase(name, word, at) != nullptr;
  if (!found) return {};
  std::string_view rest = name.substr(at + word.size());
  rest = rest.substr(0, rest.find(';'));
  return std::string(rest.substr(0, max));
}

int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

uint8_t Fold(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c; }

// Compares two byte texts, mapped through the collation when given and folded when asked;
// a text that is a prefix of the other sorts first.
int CompareTexts(const uint8_t* a, size_t na, const uint8_t* b, size_t nb, bool fold,
                 const uint8_t* collation) {
  const size_t n = std::min(na, nb);
  for (size_t i = 0; i < n; ++i) {
    uint8_t x = a[i], y = b[i];
    if (fold) {
      x = Fold(x);
      y = Fold(y);
    }
    if (collation) {
      x = collation[kCollationTable + x];
      y = collation[kCollationTable + y];
    }
    if (x != y) return x < y ? -1 : 1;
  }
  return na == nb ? 0 : na < nb ? -1 : 1;
}

// Reads a stored image as the logical value T for the compares; a value that cannot be read
// counts as 0.
template <class T>
T ImageAs(TFieldCacheItem* item, const void* image) {
  T value{};
  int16_t blank = 0;
  try {
    ReadBtrieveValue(item->LocalType(), item->LocalSize(), item->FieldUnits2(), blank, &value,
                     image, item->FieldLength());
  } catch (const EQueltEngineError&) {
    return T{};
  }
  return value;
}

template <class T>
int CompareAs(TFieldCacheItem* item, const void* a, const void* b) {
  const T x = ImageAs<T>(item, a), y = ImageAs<T>(item, b);
  return x < y ? -1 : y < x ? 1 : 0;
}

}  // namespace

// ---- names --------------------------------------------------------------------------------

TTableNameParts SplitTableName(std::string_view name) {
  TTableNameParts parts;
  bool found = false;
  parts.Owner = SuffixValue(name, ";OWNER:", kOwnerNameMax, found);
  parts.Resource = SuffixValue(name, ";RES:", kTableNameMax, parts.HasResource);
  parts.Name = std::string(name.substr(0, name.find(';')));
  return parts;
}

uint16_t IndexNameToKeyNumber(std::string_view name) {
  size_t i = 0;
  while (i < name.size() && name[i] == ' ') ++i;
  uint32_t number = 0;
  size_t digits = 0;
  while (i < name.size() && name[i] >= '0' && name[i] <= '9' && digits < 5) {
    number = number * 10 + static_cast<uint32_t>(name[i] - '0');
    ++i;
    ++digits;
  }
  if (digits == 0 || number > 0xFFFF) RaiseEngineError(DBIERR_INVALIDINDEXNAME);
  return static_cast<uint16_t>(number);
}

// ---- TBtrBaseTable ------------------------------------------------------------------------

TBtrBaseTable::TBtrBaseTable(TBapiListItem* owner, const void* clientId, int32_t shareMode,
                             int32_t openMode, const char* tableName, const char* fileName,
                             TQueltCollection* collection)
    : TBaseTable(owner, shareMode, openMode, tableName, fileName, collection) {
  if (clientId) {
    std::memcpy(clientId_, clientId, sizeof clientId_);
    hasClientId_ = true;
  }
}

void TBtrBaseTable::SetFileName(const char* name) {
  if (!name) return;
  TTableNameParts parts = SplitTableName(std::string_view(name, strnlen(name, 1024)));
  owner_ = parts.Owner;
  hasResource_ = parts.HasResource;
  resourceName_ = parts.Resource;
  TBaseTable::SetFileName(parts.Name.c_str());
}

void TBtrBaseTable::ConvertFieldOut(uint16_t localType, uint16_t localSize, int16_t storedScale,
                                    uint16_t, const void* source, void* stored) {
  WriteBtrieveValue(localType, localSize, storedScale, stored, source);
}

namespace {

// A blank field's destination is cleared. A blank blob would clear 255 bytes; the caller's
// buffer for a field holds its value, which for a memo is the field's length, so the fill
// stays inside that.
[[gnu::noinline]] void ClearBlankValue(const TFieldCacheItem* item, void* destination) {
  uint16_t fill = BlankFillSize(item->FieldType(), item->FieldLength());
  if (item->FieldType() == fldBLOB) fill = std::min<uint16_t>(fill, item->FieldLength());
  std::memset(destination, 0, fill);
}

// Slot 28's work for an item bound to the record, compiled into GetField as well: each field
// a walk reads comes here.
[[gnu::always_inline]] inline void ReadBoundField(const TFieldCacheItem* item, void* destination, bool& blank) {
  int16_t flag = -1;
  btrconv::Read(item->LocalType(), item->LocalSize(), item->FieldUnits2(), flag, destination,
                item->FieldPtr(), item->FieldLength());
  blank = flag != 0;
  if (blank && destination) [[unlikely]]
    ClearBlankValue(item, destination);
}

}  // namespace

void TBtrBaseTable::ReadField(TFieldCacheItem* item, void* record, void* destination, bool& blank) {
  if (!record) RaiseEngineError(DBIERR_INVALIDPARAM);
  if (item->Record() != record) item->Bind(record);
  ReadBoundField(item, destination, blank);
}

void TBtrBaseTable::GetField(uint16_t fieldNumber, void* record, void* destination, bool& blank) {
  // A walk reads fields already cached, of the common types, into the caller's buffer, and
  // nearly all hold a value: that read keeps a frame without the general steps' calls. Any
  // other read, a blank value included, is read again from the start by the general steps.
  TFieldCacheItem* item = record && destination ? FieldCache().Cached(fieldNumber) : nullptr;
  if (item) [[likely]] {
    item->Bind(record);
    int16_t flag = 0;
    if (btrconv::ReadCommon(item->LocalType(), item->LocalSize(), flag, destination, item->FieldPtr()) &&
        flag == 0) [[likely]] {
      blank = false;
      item->SetBlank(false);
      return;
    }
  }
  GetFieldApart(fieldNumber, record, destination, blank);
}

void TBtrBaseTable::GetFieldApart(uint16_t fieldNumber, void* record, void* destination, bool& blank) {
  // The Btrieve cursors' own field read, without the virtual call: no driver below this one
  // reads its fields otherwise (ReadField is final). GetFieldWith hands the item bound to
  // the record.
  GetFieldWith(fieldNumber, record, destination, blank,
               [](TFieldCacheItem* item, void*, void* to, bool& isBlank) { ReadBoundField(item, to, isBlank); });
}

void TBtrBaseTable::WriteField(TFieldCacheItem* item, void* record, const void* source) {
  if (source) {
    TBaseTable::WriteField(item, record, source);
    return;
  }
  item->Bind(record);
  std::memset(item->FieldPtr(), 0, item->LocalSize());
}

int32_t TBtrBaseTable::CompareValues(uint16_t type, TFieldCacheItem* item, uint16_t length,
                                     bool caseInsensitive, const void* first,
                                     const void* second) {
  return CompareImages(type, item, length, caseInsensitive, first, second, nullptr);
}

int32_t TBtrBaseTable::CompareKeyImages(uint16_t type, TFieldCacheItem* item, uint16_t length,
                                        bool caseInsensitive, const void* first,
                                        const void* second, const uint8_t* collation) {
  const auto* a = static_cast<const uint8_t*>(first);
  const auto* b = static_cast<const uint8_t*>(second);
  const uint16_t btrType = item->LocalType();
  switch (type) {
    case fldZSTRING:
      if (btrType == btLString) {
        const size_t max = length > 0 ? length - 1u : 0u;
        return CompareTexts(a + 1, std::min<size_t>(a[0], max), b + 1, std::min<size_t>(b[0], max),
                            caseInsensitive, collation);
      }
      if (collation || caseInsensitive)
        return CompareTexts(a, TextLength(a, length), b, TextLength(b, length), caseInsensitive,
                            collation);
      break;
    case fldDATE:
      if (btrType == btDate && length >= 4) {
        if (int r = Sign(Load<uint16_t>(a + 2) - Load<uint16_t>(b + 2))) return r;
        if (int r = Sign(a[1] - b[1])) return r;
        return Sign(a[0] - b[0]);
      }
      return CompareAs<int32_t>(item, a, b);
    case fldTIME:
      if (btrType == btTime && length >= 4) {
        for (int i = 3; i >= 0; --i)
          if (int r = Sign(a[i] - b[i])) return r;
        return 0;
      }
      return CompareAs<int32_t>(item, a, b);
    case fldFLOAT:
      return CompareAs<double>(item, a, b);
    default:
      break;
  }
  return TBaseTable::CompareValues(type, item, length, caseInsensitive, first, second);
}

const void* TBtrBaseTable::BookmarkToKey(const void* bookmark) {
  if (!bookmark) RaiseEngineError(DBIERR_INVALIDPARAM);
  return static_cast<const uint8_t*>(bookmark) + 4;
}

void TBtrBaseTable::CompareBookmarks(const void* first, const void* second, int16_t& result) {
  if (!first || !second) RaiseEngineError(DBIERR_INVALIDPARAM);
  const uint32_t a = Load<uint32_t>(static_cast<const uint8_t*>(first));
  const uint32_t b = Load<uint32_t>(static_cast<const uint8_t*>(second));
  if (a != 0 && b != 0 && a == b) {
    result = 0;
    return;
  }
  TBaseTable::CompareBookmarks(first, second, result);
  if (result == 0 && !CurrentIndex().Unique && a != 0 && b != 0) result = a < b ? -1 : 1;
}

TFieldCacheItem* TBtrBaseTable::MemoItem(void* record, uint16_t fieldNumber) {
  if (!record) RaiseEngineError(DBIERR_INVALIDPARAM);
  TFieldCacheItem* item = FieldCache().Item(fieldNumber);
  if (item->FieldSubType() != fldstMEMO) RaiseEngineError(DBIERR_INVALIDPARAM);
  item->Bind(record);
  return item;
}

void TBtrBaseTable::OpenBlob(void*, uint16_t fieldNumber, int32_t) {
  if (FieldCache().Item(fieldNumber)->FieldType() != fldBLOB) RaiseEngineError(DBIERR_NOTABLOB);
}

void TBtrBaseTable::GetBlobSize(void* record, uint16_t fieldNumber, uint32_t& size) {
  TFieldCacheItem* item = MemoItem(record, fieldNumber);
  size = static_cast<uint32_t>(TextLength(item->FieldPtr(), item->FieldLength()));
}

void TBtrBaseTable::GetBlob(void* record, uint16_t fieldNumber, uint32_t offset,
                            uint32_t length, void* destination, uint32_t& read) {
  read = 0;
  if (length == 0 || !destination) RaiseEngineError(DBIERR_INVALIDPARAM);
  TFieldCacheItem* item = MemoItem(record, fieldNumber);
  if (offset >= item->FieldLength()) RaiseEngineError(DBIERR_INVALIDBLOBOFFSET);
  std::memset(destination, 0, length);
  const uint8_t* text = item->FieldPtr() + offset;
  read = static_cast<uint32_t>(std::min<size_t>(TextLength(text, item->FieldLength() - offset), length));
  std::memcpy(destination, text, read);
  RaiseEngineError(DBIERR_ENDOFBLOB);
}

void TBtrBaseTable::PutBlob(void* record, uint16_t fieldNumber, uint32_t offset,
                            uint32_t length, const void* source) {
  TFieldCacheItem* item = MemoItem(record, fieldNumber);
  if (offset >= item->FieldLength()) RaiseEngineError(DBIERR_INVALIDBLOBOFFSET);
  // The text and its terminator stay inside the field.
  length = std::min<uint32_t>(length, item->FieldLength() - offset - 1u);
  uint8_t* at = item->FieldPtr() + offset;
  if (source)
    std::memmove(at, source, length);
  else
    std::memset(at, 0, length);
  at[length] = 0;
  if (MemoLast() && fieldNumber == FieldCache().Count()) AdjustVariableLength(item);
}

uint16_t TBtrBaseTable::GetVariableLength() { return 0; }
void TBtrBaseTable::SetVariableLength(uint16_t) {}

void TBtrBaseTable::AdjustVariableLength(TFieldCacheItem* memo) {
  const size_t text = TextLength(memo->FieldPtr(), memo->FieldLength());
  const size_t length = memo->Desc().FieldOffset + (text == 0 ? 0 : text + 1);
  SetVariableLength(static_cast<uint16_t>(length));
}

uint8_t TBtrBaseTable::EngineKeyType(uint16_t number) {
  if (number < engineKeyTypes_.size() && engineKeyTypes_[number] != kNoEngineType)
    return engineKeyTypes_[number];
  return static_cast<uint8_t>(FieldCache().Item(number)->LocalType());
}

void TBtrBaseTable::SetEngineKeyType(uint16_t number, uint8_t type) {
  if (engineKeyTypes_.size() <= number) engineKeyTypes_.resize(number + 1u, kNoEngineType);
  engineKeyTypes_[number] = type;
}

// ---- TBtrTable: buffers and life -----------------------------------------------------------

uint32_t TBtrTable::GetWorkBufferSize() { return kFileRowSize; }

void* TBtrTable::GetRecordBuffer() { return btr_->DataBuffer(); }

void TBtrTable::SetRecordBuffer(void* record) {
  TBaseTable::SetRecordBuffer(record);
  // The caller's buffer holds a whole record of the size the cursor's properties gave.
  btr_->SetDataBuffer(record, btr_->BufferSize());
}

// The size the cursor's records are given in: the Btrieve record length, grown to the
// fields' extent for a variable-length tail. The length of the last read is
// GetVariableLength; taking it here would make every record buffer as short as the last
// record read.
uint16_t TBtrTable::GetPhysicalRecordSize() { return btr_->BufferSize(); }

uint16_t TBtrTable::GetBookmarkSize() { return kBtrBookmarkSize; }

void TBtrTable::CreateHook() { btr_ = std::make_unique<TWinBtr>(ClientId()); }

void TBtrTable::DestroyHook() {
  if (!btr_) return;
  try {
    CloseCursor();
  } catch (const EQueltEngineError&) {
  }
  btr_.reset();
}

void TBtrTable::EngineFirst() { btr_->GetFirst(); }
void TBtrTable::EngineLast() { btr_->GetLast(); }
void TBtrTable::EngineNext() { btr_->GetNext(); }
void TBtrTable::EnginePrior() { btr_->GetPrevious(); }

int32_t TBtrTable::CompareValues(uint16_t type, TFieldCacheItem* item, uint16_t length,
                                 bool caseInsensitive, const void* first, const void* second) {
  return CompareImages(type, item, length, caseInsensitive, first, second,
                       altCollation_ ? collation_ : nullptr);
}

int8_t TBtrTable::EngineOpenMode() {
  if (ShareMode() == 1) return btrOpenExclusive;
  if (OpenMode() == 1) return btrOpenReadOnly;
  return btrOpenNormal;
}

void TBtrTable::OpenCursor() {
  TBaseTable::OpenCursor();
  SetState(csClosed);
  const std::string path = GetPath();
  btr_->Open(path.c_str(), OwnerName().c_str(), EngineOpenMode());
  SetState(csOpened);
}

void TBtrTable::CloseCursor() {
  TBaseTable::CloseCursor();
  try {
    btr_->Close();
  } catch (const EBtrieveEngineError& e) {
    if (e.Status() != btrieve::kFileNotOpen) throw;
  }
  inTransaction_ = false;
}

void TBtrTable::GetFieldDescription(uint16_t number, uint16_t, TFieldDesc& descriptor,
                                    uint16_t& localType, uint16_t& localSize) {
  TFieldDDFRow row;
  std::memcpy(&row, &descriptor, sizeof row);
  // A row of no size describes no field: the cache asks past the fields the dictionary gave.
  if (row.Size == 0) RaiseEngineError(DBIERR_INVALIDRECSTRUCT);
  FieldDescFromDictRow(row, number, descriptor);
  localType = row.DataType;
  localSize = row.Size;
  SetMemoLast(descriptor.FieldSubType == fldstMEMO);
}

// ---- bookmarks ------------------------------------------------------------------------------

void TBtrTable::GetBookmark(void* bookmark) {
  // The position and the key buffer fill the whole bookmark; the position reads 0 until
  // the engine has answered.
  static_assert(kBtrBookmarkSize == 4 + TWinBtr::kKeyBufferSize);
  auto* b = static_cast<uint8_t*>(bookmark);
  Store<uint32_t>(b, 0);
  std::memcpy(b + 4, btr_->KeyBuffer(), TWinBtr::kKeyBufferSize);
  Store<uint32_t>(b, btr_->GetPosition());
}

void TBtrTable::SetToBookmark(const void* bookmark) {
  if (!bookmark) RaiseEngineError(DBIERR_INVALIDPARAM);
  const auto* b = static_cast<const uint8_t*>(bookmark);
  const uint32_t position = Load<uint32_t>(b);
  if (position != 0) {
    try {
      btr_->GetDirectOwn(position);
      std::memcpy(btr_->KeyBuffer(), b + 4, TWinBtr::kKeyBufferSize);
      SetState(csOnRecord);
      return;
    } catch (const EBtrieveEngineError&) {
      // The record is gone: the nearest by the saved key takes its place.
    }
  }
  void* record = btr_->OwnBuffer();
  const uint16_t length = CurrentIndex().KeyLength;
  // Only a search that runs off the end hands over to the next one; any other failure (a
  // closed file, a lock) is the answer.
  try {
    SearchKey(smGreaterEqual, true, record, b + 4, length, 0);
  } catch (const EQueltEngineError& e) {
    if (!SearchFoundNothing(e)) throw;
    try {
      SearchKey(smLessEqual, true, record, b + 4, length, 0);
    } catch (const EQueltEngineError& again) {
      if (!SearchFoundNothing(again)) throw;
      SetToBegin();
      return;
    }
  }
  SetState(csOnRecord);
}

void TBtrTable::SetToBookmarkLocked(const void* bookmark, void* record, int32_t lock) {
  if (!bookmark) RaiseEngineError(DBIERR_INVALIDPARAM);
  const auto* b = static_cast<const uint8_t*>(bookmark);
  const uint32_t position = Load<uint32_t>(b);
  SetRecordBuffer(record);
  if (lock == 1) btr_->LockNextRead();
  try {
    btr_->GetDirect(position);
    std::memcpy(btr_->KeyBuffer(), b + 4, TWinBtr::kKeyBufferSize);
  } catch (const EBtrieveEngineError&) {
    if (lock == 0) {
      SetToKey(2, true, b + 4, 0, 0);
      return;
    }
    SetRecordBuffer(record);
    btr_->GetDirect(position);
    throw;
  }
}

// ---- key searches ---------------------------------------------------------------------------

void TBtrTable::FillSegment(int index, uint8_t* at, bool highest) {
  const TBtrKeySegment& s = segments_[index];
  const uint16_t n = s.Length;
  const uint8_t type = (s.Flags & kKeyExtendedType) ? s.ExtType : static_cast<uint8_t>(btString);
  std::memset(at, highest ? 0xFF : 0x00, n);
  auto putSigned = [&](bool high) {
    // Little-endian two's complement: the highest is 7F in the top byte, the lowest 80.
    std::memset(at, high ? 0xFF : 0x00, n);
    at[n - 1] = high ? 0x7F : 0x80;
  };
  switch (type) {
    case btInteger:
    case btAutoInc:
    case btCurrency:
      if (n > 0) putSigned(highest);
      break;
    case btFloat:
      if (n == 4) Store<float>(at, highest ? FLT_MAX : -FLT_MAX);
      else if (n == 8) Store<double>(at, highest ? DBL_MAX : -DBL_MAX);
      break;
    case btDecimal:
    case btMoney:
      // All nines; the sign nibble says which end.
      if (n > 0) {
        std::memset(at, 0x99, n);
        at[n - 1] = highest ? 0x9F : 0x9D;
      }
      break;
    case btNumeric:
    case btNumericSA:
      if (n > 0) {
        std::memset(at, '9', n);
        at[n - 1] = highest ? '9' : 'R';
      }
      break;
    case btNumericSTS:
      if (n > 0) {
        std::memset(at, '9', n);
        at[n - 1] = highest ? '+' : '-';
      }
      break;
    default:
      break;  // strings, dates, times, unsigned values: bytes order them
  }
}

void TBtrTable::ExtractKey(const void* record, void* key, uint16_t fieldCount, uint16_t length) {
  if (!record || !key) RaiseEngineError(DBIERR_INVALIDPARAM);
  // Only what the segments fill and the terminator after them are copied out.
  uint8_t built[TWinBtr::kKeyBufferSize];
  uint16_t count = fieldCount;
  if (count == 0) count = length != 0 ? 1 : segmentCount_;
  count = std::min(count, segmentCount_);
  const auto* rec = static_cast<const uint8_t*>(record);
  size_t at = 0;
  for (uint16_t i = 0; i < count; ++i) {
    const TBtrKeySegment& s = segments_[i];
    size_t n = s.Length;
    if (length != 0 && i + 1 == count) n = std::min<size_t>(n, length > at ? length - at : 0);
    // The key and its terminator fit the engine's key buffer.
    n = std::min(n, TWinBtr::kKeyBufferSize - 1 - at);
    if (s.RawPosition != 0) {
      std::memcpy(built + at, rec + s.RawPosition - 1, n);
    } else {
      TFieldCacheItem* item = FieldCache().Item(CurrentIndex().KeyFields[i]);
      // The segment's own bytes start cleared: a blank or failed value leaves them so.
      uint8_t image[TWinBtr::kKeyBufferSize];
      const uint16_t imageLength = std::min<uint16_t>(s.Length, sizeof image);
      std::memset(image, 0, imageLength);
      try {
        const size_t size = std::max<size_t>({item->FieldLength(), item->LocalSize(), 8}) + 1;
        if (fieldScratch_.size() < size) fieldScratch_.resize(size);
        std::memset(fieldScratch_.data(), 0, size);
        bool blank = false;
        ReadField(item, const_cast<void*>(record), fieldScratch_.data(), blank);
        if (!blank)
          WriteBtrieveValue(item->LocalType(), imageLength, item->FieldUnits2(), image,
                            fieldScratch_.data());
      } catch (const EBtrieveEngineError&) {
        std::memset(image, 0, imageLength);
      }
      std::memcpy(built + at, image, n);
    }
    at += n;
  }
  built[at] = 0;
  std::memcpy(key, built, at + 1);
}

void TBtrTable::BuildSearchKey(bool keyItself, const void* record, const void* key,
                                   uint16_t length, uint16_t fieldCount, bool passEqual) {
  std::memset(key_, 0, sizeof key_);
  uint16_t keyLength = length != 0 ? length : CurrentIndex().KeyLength;
  if (keyLength == 0 || keyLength > TWinBtr::kKeyBufferSize) keyLength = TWinBtr::kKeyBufferSize;
  if (keyItself) {
    if (!key) RaiseEngineError(DBIERR_INVALIDPARAM);
    std::memcpy(key_, key, std::min<size_t>(keyLength, TWinBtr::kKeyBufferSize - 1));
    return;
  }
  // Without keyItself the key is a record that holds the key's fields.
  ExtractKey(key ? key : record, key_, fieldCount, length);
  // Segments past those given: the stored image at one end of each segment's order, so
  // that the given segments decide.
  if (fieldCount != 0 && fieldCount < segmentCount_) {
    size_t at = 0;
    for (uint16_t i = 0; i < fieldCount; ++i) at += segments_[i].Length;
    for (uint16_t i = fieldCount; i < segmentCount_; ++i) {
      const uint16_t n = segments_[i].Length;
      if (at + n >= TWinBtr::kKeyBufferSize) break;
      FillSegment(i, key_ + at, segments_[i].Descending != passEqual);
      at += n;
    }
  }
}

void TBtrTable::RunKeySearch(uint16_t op, uint16_t givenLength, void* record) {
  // The key searched is kept only where the check after the search looks at it.
  uint8_t searched[TWinBtr::kKeyBufferSize];
  if (op == ops::kGetGreaterOrEqual && givenLength != 0) std::memcpy(searched, key_, sizeof searched);
  SetRecordBuffer(record);
  // The whole key buffer goes to the engine: past a partial key it holds zeros, never the
  // rest of the key searched or found before.
  btr_->ClearKey(TWinBtr::kKeyBufferSize);
  btr_->KeyOp(op, key_, TWinBtr::kKeyBufferSize, btr_->KeyNumber());
  CheckKeySearch(op, givenLength != 0, searched, givenLength);
  SetState(csOnRecord);
}

bool TBtrTable::SamePrefix(const uint8_t* found, const uint8_t* searched, size_t length) const {
  length = std::min(length, TWinBtr::kKeyBufferSize);
  size_t at = 0;
  // Each segment compares as the engine orders it: folded when it ignores case, mapped when
  // it sorts by the key's collating sequence.
  for (uint16_t i = 0; i < segmentCount_ && at < length; ++i) {
    const size_t n = std::min<size_t>(segments_[i].Length, length - at);
    const bool fold = segments_[i].Flags & kKeyCaseInsensitive;
    const uint8_t* collation = altCollation_ && (segments_[i].Flags & kKeyAltCollation) ? collation_ : nullptr;
    if (CompareTexts(found + at, n, searched + at, n, fold, collation) != 0) return false;
    at += n;
  }
  return at >= length || std::memcmp(found + at, searched + at, length - at) == 0;
}

void TBtrTable::CheckKeySearch(uint16_t op, bool partial, const uint8_t* key, uint16_t length) {
  if (op != ops::kGetGreaterOrEqual || !partial) return;
  if (!SamePrefix(btr_->KeyBuffer(), key, length)) RaiseBtrieveError(btrieve::kKeyNotFound);
}

uint16_t TBtrTable::PartialKeyLength(uint16_t length, uint16_t fieldCount) {
  if (length != 0) return length < CurrentIndex().KeyLength ? length : 0;
  if (fieldCount == 0 || fieldCount >= segmentCount_) return 0;
  uint16_t given = 0;
  for (uint16_t i = 0; i < fieldCount; ++i) given = static_cast<uint16_t>(given + segments_[i].Length);
  return given;
}

void TBtrTable::SeekKey(bool keyItself, void* record, const void* key, uint16_t length,
                        uint16_t fieldCount) {
  // A partial key is the given length, or the length of the segments given.
  const uint16_t given = length != 0 ? length : PartialKeyLength(0, fieldCount);
  BuildSearchKey(keyItself, record, key, length, fieldCount, false);
  RunKeySearch(given ? ops::kGetGreaterOrEqual : ops::kGetEqual, given, record);
}

void TBtrTable::SearchKey(uint16_t searchMode, bool keyItself, void* record, const void* key,
                          uint16_t length, uint16_t fieldCount) {
  uint16_t op = ops::kGetEqual;
  switch (searchMode) {
    case smGreaterEqual: op = ops::kGetGreaterOrEqual; break;
    case smGreater: op = ops::kGetGreater; break;
    case smLess: op = ops::kGetLess; break;
    case smLessEqual: op = ops::kGetLessOrEqual; break;
    default: break;
  }
  // Greater and less-or-equal pass every record that starts with the given segments, so
  // the rest of their key is the top of its order; the other modes stop before them.
  const bool passEqual = searchMode == smGreater || searchMode == smLessEqual;
  BuildSearchKey(keyItself, record, key, length, fieldCount, passEqual);
  RunKeySearch(op, rangeStartSearch_ ? 0 : PartialKeyLength(length, fieldCount),
               record ? record : btr_->OwnBuffer());
}

void TBtrTable::GotoFirst() {
  rangeStartSearch_ = true;
  try {
    TBtrBaseTable::GotoFirst();
  } catch (...) {
    rangeStartSearch_ = false;
    throw;
  }
  rangeStartSearch_ = false;
}

// ---- indexes --------------------------------------------------------------------------------

namespace {

// Appends text to the index name, which never runs past its field.
void AppendName(TIndexDesc& d, std::string_view text) {
  const size_t at = strnlen(d.Name, sizeof d.Name);
  const size_t n = std::min(text.size(), sizeof d.Name - 1 - at);
  std::memcpy(d.Name + at, text.data(), n);
  d.Name[at + n] = '\0';
}

}  // namespace

void TBtrTable::DescribeKey(uint16_t keyNumber, TIndexDesc& d,
                            std::array<TBtrKeySegment, kMaxKeyFields>& segments) {
  std::memset(&d, 0, sizeof d);
  segments.fill(TBtrKeySegment{});
  if (!btr_->IsOpen()) RaiseBtrieveErrorKey(btrieve::kFileNotOpen, TableName());
  btr_->Stat();
  const uint8_t* stat = btr_->StatBuffer();
  std::snprintf(d.Name, sizeof d.Name, "%2d - ", keyNumber);
  const int keyCount = btr_->KeyCount();
  int key = 0;
  for (int spec = 0; spec < kMaxKeySpecs && key <= keyNumber && key < keyCount; ++spec) {
    const uint8_t* s = stat + TWinBtr::kKeySpecOffset + TWinBtr::kKeySpecSize * spec;
    if (s + TWinBtr::kKeySpecSize > stat + TWinBtr::kStatBufferSize) break;
    const uint16_t flags = Load<uint16_t>(s + kSpecFlags);
    if (key == keyNumber) {
      const uint16_t position = Load<uint16_t>(s + kSpecPosition);
      const uint16_t length = Load<uint16_t>(s + kSpecLength);
      if (d.KeyFieldCount == kMaxKeyFields)
        RaiseEngineErrorContext(DBIERR_INVALIDINDEXSTRUCT, "Table: " + TableName());
      TFieldDesc field{};
      TBtrKeySegment& seg = segments[d.KeyFieldCount];
      bool raw = false;
      try {
        GetFieldDescriptionAt(position, length, field);
      } catch (const EQueltEngineError&) {
        try {
          GetFieldDescriptionAt(static_cast<uint16_t>(position + 1), length, field);
        } catch (const EQueltEngineError&) {
          const TFieldCacheItem* after = nullptr;
          for (int i = 1; i <= FieldCache().Count() && !after; ++i)
            if (FieldCache().Cached(i)->Desc().FieldOffset >= position) after = FieldCache().Cached(i);
          if (!after) RaiseEngineErrorContext(DBIERR_INVALIDIDXDESC, "Table: " + TableName());
          field = after->Desc();
          raw = true;
          seg.RawPosition = position;
        }
      }
      seg.Length = length;
      seg.LogicalType = field.FieldType;
      seg.Flags = flags;
      seg.ExtType = s[kSpecExtType];
      seg.Descending = flags & kKeyDescending;
      d.IndexNumber = keyNumber;
      d.Primary = keyNumber == 0 ? 1 : 0;
      d.Maintained = 1;
      d.KeyFields[d.KeyFieldCount] = field.FieldNumber;
      d.DescendingFields[d.KeyFieldCount] = seg.Descending ? 1 : 0;
      ++d.KeyFieldCount;
      d.KeyLength = static_cast<uint16_t>(d.KeyLength + length);
      if (!(flags & kKeyDuplicates)) d.Unique = 1;
      if (d.KeyFieldCount == 1 && (flags & kKeyDescending)) d.Descending = 1;
      if (flags & kKeyCaseInsensitive) d.CaseInsensitive = 1;
      if (d.KeyFieldCount > 1) AppendName(d, "+");
      if (raw) AppendName(d, ">");
      AppendName(d, std::string_view(field.FieldName, strnlen(field.FieldName, sizeof field.FieldName)));
    }
    if (!(flags & kKeySegmented)) ++key;
  }
  if (d.KeyFieldCount == 0) {
    std::memset(&d, 0, sizeof d);
    RaiseEngineError(DBIERR_NOSUCHINDEX);
  }
}

void TBtrTable::GetIndexDescription(uint16_t indexNumber, TIndexDesc& descriptor) {
  // Outside an index listing, number 0 asks for the key the cursor reads by (the
  // dataset's index information follows the current index this way).
  const uint16_t key = indexNumber == 0 && !ListingIndexes()
                           ? static_cast<uint16_t>(btr_->KeyNumber())
                           : indexNumber;
  std::array<TBtrKeySegment, kMaxKeyFields> segments;
  DescribeKey(key, descriptor, segments);
}

void TBtrTable::LoadCurrentIndex(uint16_t keyNumber) {
  DescribeKey(keyNumber, CurrentIndex(), segments_);
  segmentCount_ = CurrentIndex().KeyFieldCount;
  for (int i = 0; i < kMaxKeyFields; ++i) {
    TKeySegment& k = KeySegment(i);
    k = TKeySegment{};
    if (i >= segmentCount_) continue;
    k.Descending = segments_[i].Descending;
    // A segment that covers only part of a field compares over its own length.
    TFieldCacheItem* item = FieldCache().Item(CurrentIndex().KeyFields[i]);
    if (segments_[i].RawPosition != 0 || item->LocalSize() != segments_[i].Length) {
      k.Override = true;
      k.LocalType = item->LocalType();
      k.LocalSize = segments_[i].Length;
    }
  }
}

void TBtrTable::ResolveIndexName(const char* name, uint16_t& indexNumber, char* nameBuffer) {
  if (!name) RaiseEngineError(DBIERR_INVALIDPARAM);
  if (std::strchr(name, '@')) {
    TBaseTable::ResolveIndexName(name, indexNumber, nameBuffer);
    return;
  }
  indexNumber = IndexNameToKeyNumber(name);
  if (nameBuffer) {
    const size_t n = std::min<size_t>(std::strlen(name), 31);
    std::memcpy(nameBuffer, name, n);
    nameBuffer[n] = '\0';
  }
}

void TBtrTable::SwitchToIndex(const char* indexName, const char*, uint16_t indexNumber,
                              bool stayOnRecord) {
  uint16_t key = indexNumber;
  if (indexName && *indexName) ResolveIndexName(indexName, key, nullptr);
  uint8_t bookmark[kBtrBookmarkSize];
  if (stayOnRecord) {
    try {
      GetBookmark(bookmark);
    } catch (const EBtrieveEngineError&) {
      RaiseEngineError(DBIERR_NOCURRREC);
    }
  }
  ResetRange();
  if (key >= btr_->KeyCount())
    RaiseBtrieveErrorKey(btrieve::kInvalidKeyNumber, std::to_string(key));
  btr_->SetKeyNumber(static_cast<int8_t>(key));
  altCollation_ = btr_->KeyHasAltCollation();
  if (altCollation_) btr_->GetAltCollation(collation_);
  LoadCurrentIndex(key);
  if (stayOnRecord)
    SetToBookmark(bookmark);
  else
    SetState(csOpened);
}

void TBtrTable::AddIndex(const TIndexDesc& descriptor, bool) {
  const uint16_t count = descriptor.KeyFieldCount;
  if (count == 0 || count > kMaxKeyFields)
    RaiseEngineErrorContext(DBIERR_INVALIDINDEXSTRUCT, "Table: " + TableName());
  uint8_t specs[kMaxKeyFields * TWinBtr::kKeySpecSize] = {};
  for (uint16_t i = 0; i < count; ++i) {
    const uint16_t number = descriptor.KeyFields[i];
    TFieldCacheItem* item = FieldCache().Item(number);
    uint8_t* s = specs + i * TWinBtr::kKeySpecSize;
    // Typed keys order by value only when the engine knows the segment's type.
    uint16_t flags = kKeyModifiable | kKeyExtendedType;
    if (i + 1 < count) flags |= kKeySegmented;
    if (!descriptor.Unique) flags |= kKeyDuplicates;
    if (descriptor.Descending) flags |= kKeyDescending;
    if (descriptor.CaseInsensitive) flags |= kKeyCaseInsensitive;
    Store<uint16_t>(s + kSpecPosition, static_cast<uint16_t>(item->Desc().FieldOffset + 1));
    Store<uint16_t>(s + kSpecLength, item->LocalSize());
    Store<uint16_t>(s + kSpecFlags, flags);
    s[kSpecExtType] = EngineKeyType(number);
  }
  btr_->CreateIndex(specs, count, descriptor.IndexNumber);
}

void TBtrTable::DropIndex(const char* indexName, const char*, uint16_t indexNumber) {
  uint16_t key = indexNumber;
  if (indexName && *indexName) ResolveIndexName(indexName, key, nullptr);
  btr_->DropIndex(static_cast<int8_t>(key));
}

// ---- writes, locks, transactions ------------------------------------------------------------

void TBtrTable::SetReadLock(int32_t mode) {
  if (mode == 1) btr_->LockNextRead();
}

void TBtrTable::ReleaseLocks() { btr_->Unlock(); }

void TBtrTable::BeginCursorTransaction(bool asked) {
  if (!asked) return;
  if (inTransaction_) RaiseBtrieveError(btrieve::kFileLocked);
  btr_->BeginTransaction(BtrConcurrentTransactions);
  inTransaction_ = true;
}

void TBtrTable::EndCursorTransaction(bool asked) {
  if (!asked || !inTransaction_) return;
  btr_->EndTransaction();
  inTransaction_ = false;
}

void TBtrTable::PrepareWrite(void* record) {
  if (!record) RaiseEngineError(DBIERR_INVALIDPARAM);
  SetRecordBuffer(record);
  // A record whose last field is a memo is written up to the end of the memo's text.
  if (MemoLast() && FieldCache().Count() > 0) {
    TFieldCacheItem* memo = FieldCache().Item(FieldCache().Count());
    memo->Bind(record);
    AdjustVariableLength(memo);
  }
}

void TBtrTable::InsertRecord(int32_t lock, void* record) {
  PrepareWrite(record);
  btr_->Insert();
  SetState(csOnRecord);
  if (lock == 1) RereadCurrent(0, record);
}

void TBtrTable::ModifyRecord(void* record, bool releaseLock) {
  PrepareWrite(record);
  btr_->Update();
  if (!releaseLock) RereadCurrent(0, record);
}

void TBtrTable::DeleteRecord(void* record) {
  SetRecordBuffer(record ? record : btr_->OwnBuffer());
  btr_->Delete();
  SetState(csBetween);
}

// ---- counts, positions, properties ----------------------------------------------------------

void TBtrTable::GetSeqNo(uint32_t& seqNo) {
  int32_t percent = 0;
  btr_->FindPercentage(true, percent);
  const int32_t count = btr_->RecordCount();
  int64_t n = static_cast<int64_t>(static_cast<double>(percent) / kPercentScale * count);
  n = std::min<int64_t>(n, count);
  seqNo = static_cast<uint32_t>(n + 1);
}

void TBtrTable::SetToSeqNo(uint32_t seqNo) {
  const int32_t count = btr_->RecordCount();
  int32_t percent = kPercentScale;
  if (count > 0 && static_cast<int64_t>(seqNo) < count)
    percent = static_cast<int32_t>(static_cast<double>(kPercentScale) / count * seqNo);
  btr_->GetByPercentage(true, percent);
  SetState(csOnRecord);
}

void TBtrTable::GetCursorProps(TCursorProps& props) {
  TBaseTable::GetCursorProps(props);
  const std::string name = GetFileName();
  const size_t n = std::min(name.size(), sizeof props.Name - 1);
  std::memcpy(props.Name, name.data(), n);
  uint16_t btrLength = 0;
  btr_->GetRecordLength(btrLength);
  uint16_t recordSize = props.RecordSize;
  if (btrLength < recordSize) {
    // The engine keeps a fixed-length record's own length: a field past it would take
    // values that are never stored.
    if (!btr_->VariableLength()) RaiseEngineErrorContext(DBIERR_INVALIDRECSTRUCT, "Table: " + GetFileName());
    btr_->SetBufferSize(recordSize);
  } else {
    recordSize = btrLength;
  }
  props.RecordSize = recordSize;
  if (!HasFieldStatus()) props.RecordBufferSize = recordSize;
  SetPhysicalRecordSize(recordSize);
  props.IndexCount = btr_->KeyCount();
  int16_t pageSize = 0;
  btr_->GetPageSize(pageSize);
  props.BlockSize = static_cast<uint16_t>(pageSize);
}

void TBtrTable::GetRecordCount(uint32_t& count) {
  count = static_cast<uint32_t>(std::max<int32_t>(btr_->RecordCount(), 0));
}

uint32_t TBtrTable::GetPhysicalPosition() { return btr_->GetPosition(); }

void TBtrTable::ReadAtPosition(uint32_t position) {
  btr_->GetDirectOwn(position);
  SetState(csOnRecord);
}

uint16_t TBtrTable::GetVariableLength() { return btr_->DataLength(); }

void TBtrTable::SetVariableLength(uint16_t length) { btr_->SetDataLength(length); }
