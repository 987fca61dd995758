// The field cache of a cursor: one item per field, holding the field's 62-byte descriptor
// (with the client-side type and size in its last two words) and the pointers that bind the
// field to one record buffer.
//
// Where a descriptor has a null offset, the record carries a status block for the field
// there: a 16-bit status word (0 has a value, -1 blank) and, 4 bytes after its start, a
// 32-bit modified flag (-1 modified, 0 not).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "classlib/Classes.h"
#include "dataset/core/FieldDesc.h"
#include "formats/Unaligned.h"

class TBaseTable;
class TQueltFieldCache;

class TFieldCacheItem : public TCollectionItem {
 public:
  static constexpr int kStatusBlockSize = 8;
  static constexpr int16_t kBlankStatus = -1;

  // Copies the descriptor, numbers it and keeps the local type and size in its last two
  // words; the item is appended to the cache.
  TFieldCacheItem(TQueltFieldCache* cache, uint16_t localSize, uint16_t localType,
                  uint16_t fieldNumber, const TFieldDesc& descriptor);
  ~TFieldCacheItem() override;

  const TFieldDesc& Desc() const { return desc_; }

  uint16_t FieldNumber() const { return desc_.FieldNumber; }
  std::string FieldName() const { return std::string(NameView()); }
  std::string_view NameView() const;
  // Keeps the first 31 characters.
  void SetFieldName(const std::string& name);
  uint16_t FieldType() const { return desc_.FieldType; }
  uint16_t FieldSubType() const { return desc_.FieldSubType; }
  int16_t FieldUnits1() const { return desc_.FieldUnits1; }
  int16_t FieldUnits2() const { return desc_.FieldUnits2; }
  uint16_t FieldLength() const { return desc_.FieldLength; }
  uint16_t LocalType() const { return desc_.LocalType; }
  uint16_t LocalSize() const { return desc_.LocalSize; }
  void SetLocalType(uint16_t type) { desc_.LocalType = type; }
  void SetLocalSize(uint16_t size) { desc_.LocalSize = size; }

  // Binds the item to a record (nullptr unbinds it). Every field read binds its item, so
  // this and the status accessors stay in the caller.
  void Bind(void* record) {
    record_ = record;
    if (!record) {
      field_ = status_ = nullptr;
      return;
    }
    auto* base = static_cast<uint8_t*>(record);
    field_ = base + desc_.FieldOffset;
    status_ = desc_.NullOffset ? base + desc_.NullOffset : nullptr;
  }
  void* Record() const { return record_; }
  uint8_t* FieldPtr() const { return field_; }
  // nullptr when the field has no status block.
  uint8_t* StatusPtr() const { return status_; }
  bool HasStatus() const { return status_ != nullptr; }

  // Blank only when the field has a status block that says so.
  bool IsBlank() const { return status_ && unaligned::Load<int16_t>(status_) == kBlankStatus; }
  // Both do nothing for a field without a status block.
  void SetBlank(bool blank) {
    if (status_) unaligned::Store<int16_t>(status_, blank ? kBlankStatus : int16_t{0});
  }
  void SetModified(bool modified);
  bool IsModified() const;

 private:
  TFieldDesc desc_;
  void* record_ = nullptr;
  uint8_t* field_ = nullptr;
  uint8_t* status_ = nullptr;
};

class TQueltFieldCache : public TCollection {
 public:
  explicit TQueltFieldCache(TBaseTable* cursor) : cursor_(cursor) {}
  // Frees the items while the cache can still hear them leave.
  ~TQueltFieldCache() override;

  TBaseTable* Cursor() const { return cursor_; }
  // The item of field `number`, loaded from the cursor (its GetFieldDescription) when not
  // cached yet, so fields are loaded in order 1, 2, 3 ... A number below 1, or a missing
  // field without a cursor, raises INVALIDRECSTRUCT.
  TFieldCacheItem* Item(int number) {
    TFieldCacheItem* item = Cached(number);
    return item ? item : Load(number);
  }
  // The cached item at 1-based position `number`, or nullptr. Every field read asks for
  // its item, so this is a plain index into the cache's own list of its items.
  TFieldCacheItem* Cached(int number) const {
    // A number below 1 wraps past every index, so that one comparison refuses it too.
    const size_t index = static_cast<size_t>(number) - 1;
    return index < items_.size() ? items_[index] : nullptr;
  }
  // Binds every item to the record, each unmodified and blank.
  void Rebind(void* record);
  // The number of the first field so named (without regard to case), 0 when none.
  uint16_t FieldNumberByName(std::string_view name) const;
  // Changes whenever an item comes, goes or is renamed: a field found by its name before
  // must be looked up again.
  uint32_t Generation() const { return generation_; }

 private:
  friend class TFieldCacheItem;
  TFieldCacheItem* Load(int number);
  void Joined(TFieldCacheItem* item);
  void Left(TFieldCacheItem* item);
  void Renamed() { ++generation_; }

  TBaseTable* cursor_;
  std::vector<TFieldCacheItem*> items_;  // the collection's items, in its order
  uint32_t generation_ = 0;
};
