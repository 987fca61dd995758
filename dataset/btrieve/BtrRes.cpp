/*
 * Reads a field list kept as an RCDATA resource of the module into a cursor's field cache, and
 * offers those fields as a list cursor. TResourceCursor walks the resource bytes front to back and
 * raises INVALIDRECSTRUCT, naming the resource, on any read past its end. ReadFields uses it to
 * skip the header, check the version, then add one field cache item per record until the
 * terminator text. TResFieldListTable runs the reader after construction, does not open when the
 * cache stayed empty, and hands out descriptors by a 1-based counter.
 */
#include "dataset/btrieve/BtrRes.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "binding/BseErrs.h"
#include "classlib/Dialogs.h"
#include "classlib/SysUtils.h"
#include "classlib/ui/Forms.h"
#include "dataset/btrieve/BtrTable.h"

namespace {

constexpr int kFieldNameMax = 31;
// The version text and its zero take at least this many bytes: "2" with its zero is 2 bytes, yet 5
// are skipped.
constexpr size_t kVersionSkip = 5;  // "0002" and its terminator

// Reads a resource front to back; every read past its end is a clear error.
class TResourceCursor {
 public:
  TResourceCursor(const uint8_t* data, size_t size, const std::string& name)
      : data_(data), size_(size), name_(name) {}

  void Fail(const char* what) const {
    RaiseEngineErrorContext(DBIERR_INVALIDRECSTRUCT, "Resource [" + name_ + "] " + what);
  }
  void Skip(size_t n) {
    // The test is n > size_ - at_ rather than at_ + n > size_ so the sum cannot overflow; at_
    // never passes size_.
    if (n > size_ - at_) Fail("is cut short");
    at_ += n;
  }
  uint8_t Byte() {
    if (at_ >= size_) Fail("is cut short");
    return data_[at_++];
  }
  uint16_t Word() {
    const uint8_t low = Byte();
    // low is read into its own variable first, because two Byte() calls in one expression would
    // run in no fixed order; the first byte is the low one.
    return static_cast<uint16_t>(low | Byte() << 8);
  }
  std::string_view Bytes(size_t n) {
    if (n > size_ - at_) Fail("is cut short");
    std::string_view s(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return s;
  }
  // The zero-terminated text at the current position, without moving.
  std::string_view PeekText() const {
    // The search covers only the bytes left, so text without a zero fails here; at the very end it
    // searches zero bytes and fails.
    const void* zero = std::memchr(data_ + at_, 0, size_ - at_);
    if (!zero) Fail("has no terminator");
    return std::string_view(reinterpret_cast<const char*>(data_ + at_),
                            static_cast<const uint8_t*>(zero) - (data_ + at_));
  }

 private:
  const uint8_t* data_;
  size_t size_;
  // A reference to the caller's string: the cursor must not outlive it.
  const std::string& name_;
  size_t at_ = 0;
};

bool IsNumber(std::string_view s) {
  // At most 9 digits, so the value fits an int before StrToInt.
  if (s.empty() || s.size() > 9) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool TTblResReader::ReadFields(const std::string& name) {
  platform::ResourceHandle found = platform::FindResource(instance_, name, platform::RT_RCDATA);
  if (!found) return false;
  platform::ResourceHandle loaded = platform::LoadResource(instance_, found);
  const uint8_t* data = platform::LockResource(loaded);
  if (!data) return false;
  TResourceCursor in(data, platform::SizeofResource(instance_, loaded), name);
  // The first byte is the header's length; the header itself is never read.
  in.Skip(in.Byte());
  const std::string_view versionText = in.PeekText();
  if (!IsNumber(versionText)) in.Fail("has no version number");
  const int version = static_cast<int>(StrToInt(versionText));
  in.Skip(std::max(kVersionSkip, versionText.size() + 1));
  if (version == 1) {
    MessageDlg("Error - Resource [" + name + "] " + " in old format. Re-compile with RESKNIT.EXE",
               mtError, mbOK);
    Application().Terminate();
    return false;
  }
  if (version != 2) return false;
  TQueltFieldCache& cache = cursor_->FieldCache();
  // Records are read until the text at the position equals "ABCD"; a resource without it ends in a
  // cut-short or no-terminator failure.
  while (in.PeekText() != kTerminator) {
    TFieldDesc desc{};
    desc.FieldNumber = in.Word();
    const std::string_view fieldName = in.Bytes(in.Byte());
    // desc starts zeroed, so a name cut to 31 bytes is still followed by zeros.
    std::memcpy(desc.FieldName, fieldName.data(), std::min<size_t>(fieldName.size(), kFieldNameMax));
    desc.FieldType = in.Word();
    desc.FieldSubType = in.Word();
    desc.FieldUnits1 = static_cast<int16_t>(in.Word());
    desc.FieldUnits2 = static_cast<int16_t>(in.Word());
    desc.FieldOffset = in.Word();
    desc.FieldLength = in.Word();
    const uint16_t btrieveType = in.Word();
    const uint16_t btrieveLength = in.Word();
    new TFieldCacheItem(&cache, btrieveLength, btrieveType, desc.FieldNumber, desc);
  }
  return true;
}

TResFieldListTable::TResFieldListTable(TBapiListItem* database, const char* tableName,
                                       TQueltCollection* collection)
    : TBaseTable(database, 0, 0, tableName, nullptr, collection) {
  resourceName_ = SplitTableName(tableName ? tableName : "").Resource;
}

void TResFieldListTable::AfterConstruction() {
  TBaseTable::AfterConstruction();
  // With a missing resource, nothing is added to the cache, so OpenCursor then refuses the list.
  found_ = TTblResReader(this).ReadFields(resourceName_);
}

void TResFieldListTable::OpenCursor() {
  CheckParam(FieldCache().Count() > 0 ? this : nullptr);
  TBaseTable::OpenCursor();
}

void TResFieldListTable::GetNextRecord(int32_t, void* record, TRecProps*) {
  // nextField_ starts at 1: with 3 fields the calls deliver 1, 2 and 3, and the fourth raises EOF.
  if (nextField_ > FieldCache().Count()) RaiseEOF();
  if (!record) RaiseEngineError(DBIERR_INVALIDPARAM);
  const TFieldDesc& desc = FieldCache().Cached(nextField_)->Desc();
  std::memcpy(record, &desc, sizeof desc);
  ++nextField_;
  SetState(csOnRecord);
}

void TResFieldListTable::GetRecordCount(uint32_t& count) {
  count = static_cast<uint32_t>(FieldCache().Count());
}

uint16_t TResFieldListTable::GetPhysicalRecordSize() { return sizeof(TFieldDesc); }
