#include "dataset/core/BseList.h"

#include "binding/BseErrs.h"

namespace {
// GetProp of the root object names its failure with this message id.
constexpr int kUnknownPropMessage = 9125;
}  // namespace

TBapiListItem::TBapiListItem(TBapiListItem* owner, TQueltCollection* collection)
    : owner_(owner), collection_(collection) {}

TBapiListItem::TBapiListItem(TBapiListItem* owner, TQueltCollection* collection, const void*,
                             const void*)
    : TBapiListItem(owner, collection) {}

TBapiListItem::~TBapiListItem() {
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
