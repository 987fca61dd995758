/*
 * Implements the field cache: each item adds itself to its cache when built and removes itself
 * when destroyed, and each of these, like a rename, bumps the generation that name lookups check.
 * Load asks the cursor for the descriptor of every field past the cached count, up to the one
 * requested, so item positions match field numbers. Rebind points all items at one record buffer
 * and resets their status. The modified flag is copied with memcpy, so a status block at any
 * alignment works.
 */
#include "dataset/core/BseFieldCache.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "binding/BseErrs.h"
#include "classlib/SysUtils.h"
#include "dataset/core/BseTable.h"
#include "formats/Unaligned.h"

namespace {
constexpr int kModifiedOffset = 4;  // of the modified flag within a status block

}  // namespace

TFieldCacheItem::TFieldCacheItem(TQueltFieldCache* cache, uint16_t localSize, uint16_t localType,
                                 uint16_t fieldNumber, const TFieldDesc& descriptor)
    : TCollectionItem(cache), desc_(descriptor) {
  desc_.FieldNumber = fieldNumber;
  desc_.LocalType = localType;
  desc_.LocalSize = localSize;
  if (cache) cache->Joined(this);
}

TFieldCacheItem::~TFieldCacheItem() {
  if (auto* cache = static_cast<TQueltFieldCache*>(Collection())) cache->Left(this);
}

std::string_view TFieldCacheItem::NameView() const {
  return std::string_view(desc_.FieldName, strnlen(desc_.FieldName, sizeof desc_.FieldName));
}

void TFieldCacheItem::SetFieldName(const std::string& name) {
  std::memset(desc_.FieldName, 0, sizeof desc_.FieldName);
  // Copies at most one byte less than the array, so the memset above leaves a terminating zero.
  std::memcpy(desc_.FieldName, name.data(), std::min(name.size(), sizeof desc_.FieldName - 1));
  // Bumps the generation so names resolved earlier are looked up again.
  if (auto* cache = static_cast<TQueltFieldCache*>(Collection())) cache->Renamed();
}

void TFieldCacheItem::SetModified(bool modified) {
  if (!status_) return;
  int32_t flag = modified ? -1 : 0;
  std::memcpy(status_ + kModifiedOffset, &flag, sizeof flag);
}

bool TFieldCacheItem::IsModified() const {
  if (!status_) return false;
  int32_t flag;
  std::memcpy(&flag, status_ + kModifiedOffset, sizeof flag);
  return flag != 0;
}

TQueltFieldCache::~TQueltFieldCache() { Clear(); }

// An item joins the collection at its end, and leaves it from wherever it stands.
void TQueltFieldCache::Joined(TFieldCacheItem* item) {
  items_.push_back(item);
  ++generation_;
}

void TQueltFieldCache::Left(TFieldCacheItem* item) {
  const auto at = std::find(items_.rbegin(), items_.rend(), item);
  // std::next(at).base() turns the reverse iterator into the forward iterator of the same element.
  if (at != items_.rend()) items_.erase(std::next(at).base());
  ++generation_;
}

TFieldCacheItem* TQueltFieldCache::Load(int number) {
  if (number < 1 || !cursor_) RaiseEngineError(DBIERR_INVALIDRECSTRUCT);
  // Fields load in order: every number up to the one asked for is fetched once.
  TFieldCacheItem* item = nullptr;
  // Example: with 2 cached and number 5, fields 3, 4 and 5 load and item 5 is returned; a number
  // already cached runs no loop and returns nullptr.
  for (int n = Count() + 1; n <= number; ++n) {
    TFieldDesc desc{};
    uint16_t localType = 0;
    uint16_t localSize = 0;
    cursor_->GetFieldDescription(static_cast<uint16_t>(n), 0, desc, localType, localSize);
    item = new TFieldCacheItem(this, localSize, localType, static_cast<uint16_t>(n), desc);
  }
  return item;
}

void TQueltFieldCache::Rebind(void* record) {
  for (TFieldCacheItem* item : items_) {
    item->Bind(record);
    // Bind comes first: both setters write through the status pointer it sets.
    item->SetModified(false);
    item->SetBlank(true);
  }
}

uint16_t TQueltFieldCache::FieldNumberByName(std::string_view name) const {
  for (const TFieldCacheItem* item : items_)
    if (SameText(item->NameView(), name)) return item->FieldNumber();
  return 0;
}
