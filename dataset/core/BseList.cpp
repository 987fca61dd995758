#include "dataset/core/BseList.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "binding/BseErrs.h"

namespace {
// GetProp of the root object names its failure with this message id.
constexpr int kUnknownPropMessage = 9125;

// Every list item alive in the process, in address order. Callers hold handles to these
// objects, and an object may go while a handle to it is still held (a database frees its
// cursors); the handle checks look here. The list grows only, so a process that has reached
// its number of objects allocates nothing more for them.
class TLiveItems {
 public:
  void Add(const TBapiListItem* item) {
    std::lock_guard<std::mutex> hold(lock_);
    items_.insert(std::lower_bound(items_.begin(), items_.end(), item), item);
  }
  void Remove(const TBapiListItem* item) {
    std::lock_guard<std::mutex> hold(lock_);
    const auto at = std::lower_bound(items_.begin(), items_.end(), item);
    if (at != items_.end() && *at == item) items_.erase(at);
    // Counted once the item is out of the list: a reader that saw the count before it may
    // still have found the item, and will look again.
    live_handles::gRemovals.fetch_add(1, std::memory_order_release);
  }
  bool Contains(const TBapiListItem* item) {
    std::lock_guard<std::mutex> hold(lock_);
    return std::binary_search(items_.begin(), items_.end(), item);
  }

 private:
  std::mutex lock_;
  std::vector<const TBapiListItem*> items_;
};

// Never destroyed: objects of static lifetime may leave after the list would have.
TLiveItems& LiveItems() {
  static TLiveItems* const live = new TLiveItems;
  return *live;
}

}  // namespace

namespace live_handles {
std::atomic<uint64_t> gRemovals{0};
constinit thread_local TLastLive tLastLive;

bool Lookup(const TBapiListItem* item, uint64_t removals) {
  if (!LiveItems().Contains(item)) return false;
  tLastLive = {item, removals};
  return true;
}
}  // namespace live_handles

TBapiListItem::TBapiListItem(TBapiListItem* owner, TQueltCollection* collection)
    : owner_(owner), collection_(collection) {
  LiveItems().Add(this);
}

TBapiListItem::TBapiListItem(TBapiListItem* owner, TQueltCollection* collection, const void*,
                             const void*)
    : TBapiListItem(owner, collection) {}

TBapiListItem::~TBapiListItem() {
  LiveItems().Remove(this);
  if (collection_) collection_->Remove(this);
}

void TBapiListItem::AfterConstruction() {
  if (collection_) collection_->Insert(this);
}

void TBapiListItem::GetProp(uint32_t, void*, uint16_t, uint16_t&) {
  RaiseNotSupported(kUnknownPropMessage);
}

void TBapiListItem::SetProp(uint32_t, intptr_t) {}
void TBapiListItem::CheckProp(uint32_t, intptr_t) {}

int TBapiListItem::Index() const {
  return collection_ ? collection_->IndexOf(this) : 0;
}

TQueltCollection::~TQueltCollection() { FreeAll(); }

void TQueltCollection::Insert(TObject* item) { items_.Add(item); }

TObject* TQueltCollection::At(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return Items(index);
}

void TQueltCollection::FreeAll() {
  // Items that belong to this collection remove themselves as they go; walking from the last
  // keeps the remaining indices valid. One whose destruction takes others with it may leave
  // the walk past the end, which only ends it.
  try {
    for (int i = Count() - 1; i >= 0; --i) {
      if (i >= Count()) continue;
      FreeItem(Items(i));
    }
  } catch (const EListError&) {
  }
  items_.Clear();
}

const void* TSortedCollection::KeyOf(TObject* item) const { return item; }

bool TSortedCollection::Search(const void* key, int& index) const {
  int lo = 0;
  int hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = Compare(KeyOf(Items(mid)), key);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        if (!Duplicates) lo = mid;
      }
    }
  }
  index = lo;
  return found;
}

void TSortedCollection::Insert(TObject* item) {
  int index = 0;
  if (!Search(KeyOf(item), index) || Duplicates) AtInsert(index, item);
}
